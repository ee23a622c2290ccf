"""Records as plain data: ``to_dict`` and ``from_dict`` for every record type.

A record becomes a dict whose keys are its own field names, in declaration
order; enumerations become their member names, sub-records nested dicts, lists
of records lists of dicts, and empty optional values ``None``. ``from_dict``
reads such a dict back (from JSON, TOML or Python) and checks every key and
value on the way, so that a bad input file is reported with the key path of
the offending value instead of a traceback::

    >>> import json, tirova
    >>> cfg = tirova.RegulatoryConfig.chile()
    >>> again = tirova.from_dict(tirova.RegulatoryConfig, json.loads(json.dumps(tirova.to_dict(cfg))))
    >>> again.diesel_hp_factor == cfg.diesel_hp_factor
    True

Three types keep private data and have a dict form of their own:
``RegulatoryConfig`` (its read-only properties except ``standard_name``; in
``from_dict`` the ``standard`` selects the preset and the other keys override
it), ``DieselFleet`` (``{"equipment": [DieselEquipment, ...]}``; a bare list
of machines is accepted too) and ``VentilationGovernor`` (``{"config": ...}``).
Result types have no constructor; ``from_dict`` rebuilds them through their
pickling state and needs every field. The fields of every record come from the
field table the extension keeps for its type (:func:`record_fields`).
"""

from __future__ import annotations

import enum
import functools
import math
from collections.abc import Mapping
from typing import Any

import _tirova_core as _core

__all__ = ["RecordError", "to_dict", "from_dict", "records_equal", "record_types", "record_fields"]


class RecordError(ValueError):
    """Bad data for a record: ``path`` is the key path of the value (``""`` for
    the top level), ``problem`` says what is wrong with it."""

    def __init__(self, path: str, problem: str):
        self.path = path
        self.problem = problem
        super().__init__(f"{path}: {problem}" if path else problem)


# ---------------------------------------------------------------------------
# Field introspection
# ---------------------------------------------------------------------------

# A field kind is one of: "float", "int", "bool", "str", ("enum", E),
# ("record", R), ("list", kind). `optional` says whether None is accepted.
# The extension gives each record type its field table as `_schema`, with the
# enumeration and record types by name; they are resolved here to the types.


def _resolve(kind):
    if isinstance(kind, str):
        return kind
    tag, inner = kind
    if tag == "list":
        return ("list", _resolve(inner))
    return (tag, getattr(_core, inner))


@functools.cache
def _constructible(cls: type) -> bool:
    try:
        cls()
    except TypeError:
        return False
    return True


@functools.cache
def record_fields(cls: type) -> tuple[tuple[str, Any, bool], ...]:
    """The fields of a record type in declaration order: (name, kind, optional).

    These are the items of the record's pickling state and the keys of its dict
    form (``DieselFleet``: ``equipment``; ``VentilationGovernor``: ``config``).
    """
    schema = cls.__dict__.get("_schema") if isinstance(cls, type) else None
    if schema is None:
        raise TypeError(f"record_fields(): {cls!r} is not a Tirova record type")
    return tuple((name, _resolve(kind), optional) for name, kind, optional in schema)


@functools.cache
def record_types() -> tuple[type, ...]:
    """Every record type of the module (inputs, results, configuration, fleet, governor)."""
    out = []
    for name in dir(_core):
        cls = getattr(_core, name)
        if not isinstance(cls, type) or issubclass(cls, enum.Enum) or name.startswith("_"):
            continue
        if "_schema" not in cls.__dict__:
            continue  # calculators and the types that do not travel
        out.append(cls)
    return tuple(out)


def _is_record(value: Any) -> bool:
    return type(value) in record_types()


# ---------------------------------------------------------------------------
# to_dict
# ---------------------------------------------------------------------------

def _plain(value: Any) -> Any:
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, list):
        return [_plain(v) for v in value]
    if _is_record(value):
        return to_dict(value)
    return value


def to_dict(record: Any) -> dict[str, Any]:
    """The record as a dict of plain values (JSON-ready), keys in field order.

    Floats stay floats, also when they are NaN or infinite (``json.dumps``
    writes them as ``NaN`` / ``Infinity``, which ``json.loads`` reads back).
    """
    cls = type(record)
    if cls not in record_types():
        raise TypeError(f"to_dict(): {cls.__module__}.{cls.__qualname__} is not a Tirova record")
    if cls is _core.DieselFleet:
        _version, machines = record.__getstate__()
        return {"equipment": [to_dict(m) for m in machines]}
    if cls is _core.VentilationGovernor:
        return {"config": to_dict(record.config)}
    return {name: _plain(getattr(record, name)) for name, _kind, _opt in record_fields(cls)}


# ---------------------------------------------------------------------------
# from_dict
# ---------------------------------------------------------------------------

def _join(path: str, key: str) -> str:
    return f"{path}.{key}" if path else key


def _describe(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return f"boolean {str(value).lower()}"
    if isinstance(value, (int, float)):
        return f"{type(value).__name__} {value!r}"
    if isinstance(value, str):
        shown = value if len(value) <= 40 else value[:37] + "..."
        return f"string {shown!r}"
    if isinstance(value, Mapping):
        return "a table"
    if isinstance(value, (list, tuple)):
        return "a list"
    return type(value).__name__


def _kind_name(kind) -> str:
    if kind == "float":
        return "a number"
    if kind == "int":
        return "an integer"
    if kind == "bool":
        return "true or false"
    if kind == "str":
        return "a string"
    if kind[0] == "enum":
        return f"a {kind[1].__name__} member name"
    if kind[0] == "record":
        return f"a table ({kind[1].__name__})"
    if kind[0] == "table":
        return "a table"
    return f"a list of {_kind_name(kind[1]).removeprefix('a ').removeprefix('an ')}s"


def _enum_member(cls: type, value: Any, path: str):
    if isinstance(value, cls):
        return value
    if isinstance(value, str):
        member = cls.__members__.get(value)
        if member is not None:
            return member
        names = ", ".join(cls.__members__)
        raise RecordError(path, f"unknown {cls.__name__} member {value!r} (expected one of: {names})")
    raise RecordError(path, f"expected {_kind_name(('enum', cls))}, got {_describe(value)}")


def _convert(kind, optional: bool, value: Any, path: str) -> Any:  # noqa: C901 - one branch per field kind
    if value is None:
        if optional:
            return None
        raise RecordError(path, f"expected {_kind_name(kind)}, got null")
    if kind == "float":
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise RecordError(path, f"expected a number, got {_describe(value)}")
        try:
            return float(value)
        except OverflowError:
            raise RecordError(path, f"number out of range: {value!r}") from None
    if kind == "int":
        if isinstance(value, bool) or not isinstance(value, int):
            raise RecordError(path, f"expected an integer, got {_describe(value)}")
        if not -2**31 <= value < 2**31:
            raise RecordError(path, f"integer out of range: {value}")
        return value
    if kind == "bool":
        if not isinstance(value, bool):
            raise RecordError(path, f"expected true or false, got {_describe(value)}")
        return value
    if kind == "str":
        if not isinstance(value, str):
            raise RecordError(path, f"expected a string, got {_describe(value)}")
        return value
    tag, inner = kind
    if tag == "table":  # a plain table, read by its own command
        if not isinstance(value, Mapping):
            raise RecordError(path, f"expected a table, got {_describe(value)}")
        return value
    if tag == "enum":
        return _enum_member(inner, value, path)
    if tag == "record":
        if isinstance(value, inner):
            return value
        return from_dict(inner, value, _path=path)
    # list
    if not isinstance(value, (list, tuple)):
        raise RecordError(path, f"expected {_kind_name(kind)}, got {_describe(value)}")
    return [_convert(inner, False, item, f"{path}[{i}]") for i, item in enumerate(value)]


def _check_mapping(cls: type, data: Any, path: str) -> Mapping:
    if not isinstance(data, Mapping):
        raise RecordError(path, f"expected a table ({cls.__name__}), got {_describe(data)}")
    for key in data:
        if not isinstance(key, str):
            raise RecordError(path, f"keys must be strings, got {_describe(key)}")
    return data


def _unknown_key(cls: type, key: str, path: str, valid) -> RecordError:
    return RecordError(_join(path, key),
                       f"unknown key for {cls.__name__} (valid keys: {', '.join(valid)})")


def _engine_error(path: str, exc: ValueError) -> RecordError:
    return RecordError(path, str(exc))


def _config_from_dict(data: Mapping, path: str):
    cls = _core.RegulatoryConfig
    fields = record_fields(cls)
    valid = [name for name, _k, _o in fields]
    for key in data:
        if key not in valid:
            raise _unknown_key(cls, key, path, valid)
    standard = _convert(fields[0][1], False, data.get("standard", "DS024_Peru"),
                        _join(path, "standard"))
    preset = cls.for_standard(standard)
    values = [standard]
    for name, kind, _opt in fields[1:]:
        if name in data:
            values.append(_convert(kind, False, data[name], _join(path, name)))
        else:
            values.append(getattr(preset, name))
    try:
        return cls(*values)
    except ValueError as exc:
        raise _engine_error(path, exc) from None


def _fleet_from_dict(data: Any, path: str):
    if isinstance(data, Mapping):
        _check_mapping(_core.DieselFleet, data, path)
        for key in data:
            if key != "equipment":
                raise _unknown_key(_core.DieselFleet, key, path, ["equipment"])
        machines = data.get("equipment", [])
        path = _join(path, "equipment")
    else:
        machines = data
    items = _convert(("list", ("record", _core.DieselEquipment)), False, machines, path)
    fleet = _core.DieselFleet()
    for i, machine in enumerate(items):
        try:
            fleet.add_equipment(machine)
        except ValueError as exc:
            raise _engine_error(f"{path}[{i}]", exc) from None
    return fleet


def from_dict(cls: type, data: Any, *, _path: str = "") -> Any:  # noqa: C901 - walks the field table
    """Build a record of type ``cls`` from a dict with its field names as keys.

    Input records start from their defaults, so any key may be left out;
    result records need every key. Enumerations are given by member name
    (``"Stope"``), sub-records as nested dicts, optional values as ``None``.
    Raises :class:`RecordError` (a ``ValueError``) naming the key path on an
    unknown key, a value of the wrong type, an unknown enumeration member or an
    engine validation error (such as a machine that ``DieselFleet`` rejects).
    """
    path = _path
    if cls not in record_types():
        raise TypeError(f"from_dict(): {cls!r} is not a Tirova record type")
    if cls is _core.DieselFleet:
        return _fleet_from_dict(data, path)
    _check_mapping(cls, data, path)
    if cls is _core.RegulatoryConfig:
        return _config_from_dict(data, path)
    if cls is _core.VentilationGovernor:
        for key in data:
            if key != "config":
                raise _unknown_key(cls, key, path, ["config"])
        config = _convert(("record", _core.RegulatoryConfig), False, data.get("config", {}),
                          _join(path, "config"))
        return cls(config)

    fields = record_fields(cls)
    by_name = {name: (kind, opt) for name, kind, opt in fields}
    for key in data:
        if key not in by_name:
            raise _unknown_key(cls, key, path, by_name)

    if _constructible(cls):
        record = cls()
        for key, value in data.items():
            kind, optional = by_name[key]
            converted = _convert(kind, optional, value, _join(path, key))
            try:
                setattr(record, key, converted)
            except TypeError as exc:  # pragma: no cover - the checks above match the binding
                raise RecordError(_join(path, key), str(exc)) from None
        return record

    # Result records: no constructor; rebuilt from their complete state.
    missing = [name for name in by_name if name not in data]
    if missing:
        raise RecordError(path, f"missing key(s) for {cls.__name__}: {', '.join(missing)}")
    state = (cls.__dict__["_state_version"],) + tuple(
        _convert(kind, opt, data[name], _join(path, name)) for name, kind, opt in fields)
    record = cls.__new__(cls)
    record.__setstate__(state)
    return record


def records_equal(a: Any, b: Any) -> bool:
    """Whether two records have the same type and equal fields (NaN equals NaN)."""
    return type(a) is type(b) and _same(to_dict(a), to_dict(b))


def _same(x: Any, y: Any) -> bool:
    if isinstance(x, float) and isinstance(y, float) and math.isnan(x) and math.isnan(y):
        return True
    if isinstance(x, dict) and isinstance(y, dict):
        return x.keys() == y.keys() and all(_same(x[k], y[k]) for k in x)
    if isinstance(x, list) and isinstance(y, list):
        return len(x) == len(y) and all(_same(p, q) for p, q in zip(x, y))
    return type(x) is type(y) and x == y
