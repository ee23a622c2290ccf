"""Records as pandas data frames, and mine networks built from data frames.

Every list-shaped result becomes a frame with one row per record: the columns
are the record's fields in declaration order, with the unit in the column name
(``q_m3min [m3/min]``), the record's id (``branch_id``, ``node_id``, ``fan_id``,
``zone_name``...) as the index, sub-records flattened into dotted columns
(``airway.length_m [m]``; all empty when an optional sub-record is absent),
enumerations as member names, and lists (warnings, shock singularities) as
Python lists in one cell. The columns come from the field table the extension
keeps for every record type (:func:`tirova.records.record_fields`), so a record
type added to the engine has its frame without code here.

``from_frame`` reads such a frame back into records through
:func:`tirova.from_dict`, so a bad cell is reported as a :class:`RecordError`
with its position (``branches[3].fixed_q_m3min``). Columns may be named with or
without their unit, but a unit that differs from the field's is refused (a
column in m3/s is never read as m3/min). An empty cell of an optional value
(``fixed_q_m3min``) means ``None``; a column left out keeps the field's default.

pandas is an optional dependency: ``pip install 'tirova[pandas]'``. Without it
the rest of Tirova works and these functions raise ImportError saying so.

    >>> import tirova
    >>> frames = tirova.network_frames(network)              # doctest: +SKIP
    >>> again = tirova.network_from_frames(**frames)         # doctest: +SKIP
    >>> tirova.records_equal(again, network)                 # doctest: +SKIP
    True
"""

from __future__ import annotations

import functools
import math
import re
from collections.abc import Iterable, Mapping
from numbers import Integral
from typing import Any

import _tirova_core as _core

from tirova.records import RecordError, from_dict, record_fields, record_types, to_dict

__all__ = [
    "to_frame", "frames", "from_frame", "network_frames", "network_from_frames",
    "hardy_cross_frame", "survey_frames", "duct_frame", "field_unit", "plan_frames", "series_frame",
    "schedule_frames",
]

INSTALL_HINT = "pip install 'tirova[pandas]'"


def _pandas():
    try:
        import pandas
    except ImportError as exc:
        raise ImportError(f"Tirova data frames need pandas, which is not installed: {INSTALL_HINT}") \
            from exc
    return pandas


# ---------------------------------------------------------------------------
# Units
# ---------------------------------------------------------------------------

# Field name suffix -> unit, as the engine names its fields; the longest suffix wins.
UNITS_BY_SUFFIX: dict[str, str] = {
    "_m3min": "m3/min", "_m3s": "m3/s", "_m3h": "m3/h", "_cfm": "cfm",
    "_pa": "Pa", "_kpa": "kPa", "_ns2m8": "Ns2/m8", "_kg_m3": "kg/m3", "_mg_m3": "mg/m3",
    "_mps": "m/s", "_mpm": "m/min", "_m2": "m2", "_m3": "m3", "_m": "m", "_km": "km",
    "_masl": "msnm", "_c": "C", "_kw": "kW", "_kwh": "kWh", "_w": "W",
    "_lph": "L/h", "_lpm": "L/min", "_mmh2o": "mmH2O", "_ppm": "ppm", "_pct": "%", "_usd": "USD",
    "_s": "s", "_min": "min",
    "_h": "h", "_kg": "kg", "_kg_s": "kg/s", "_j": "J", "_mj": "MJ",
}
_SUFFIXES = sorted(UNITS_BY_SUFFIX, key=len, reverse=True)
_DOC_UNIT = re.compile(r"\[([^\]\s;,]+)")
_UNIT_TOKEN = re.compile(r"^(?=.*[A-Za-z%])[A-Za-z0-9/%.*^()_-]{1,24}$")
_LABEL = re.compile(r"^(?P<name>.*?) \[(?P<unit>[^\]]*)\]$")


@functools.cache
def field_unit(cls: type, name: str) -> str | None:
    """The unit of a numeric field: from the name's suffix, else from the first
    ``[unit]`` of the field's docstring; None for a field without a unit."""
    kinds = {n: k for n, k, _o in record_fields(cls)}
    if kinds.get(name) not in ("float", "int", ("list", "float")):
        return None
    for suffix in _SUFFIXES:
        if name.endswith(suffix):
            return UNITS_BY_SUFFIX[suffix]
    prop = cls.__dict__.get(name)
    match = _DOC_UNIT.search(getattr(prop, "__doc__", None) or "")
    if match and _UNIT_TOKEN.match(match.group(1)) and "Tirova" not in match.group(1):
        return match.group(1)
    return None


# ---------------------------------------------------------------------------
# Columns of a record type
# ---------------------------------------------------------------------------

# Types whose dict form is not their field list: kept whole, as one cell.
_WHOLE = ("RegulatoryConfig", "DieselFleet", "VentilationGovernor")


class _Leaf:
    """One column: the key path into the record's dict form, its kind, whether
    the value is optional, and its unit."""

    def __init__(self, path: tuple[str, ...], kind: Any, optional: bool, unit: str | None):
        self.path = path
        self.kind = kind
        self.optional = optional  # the value itself may be None
        self.name = ".".join(path)
        self.unit = unit

    def label(self, units: bool) -> str:
        return f"{self.name} [{self.unit}]" if units and self.unit else self.name


def _flattened(kind: Any) -> bool:
    return isinstance(kind, tuple) and kind[0] == "record" and kind[1].__name__ not in _WHOLE


@functools.cache
def _leaves(cls: type, prefix: tuple[str, ...] = ()) -> tuple[_Leaf, ...]:
    out: list[_Leaf] = []
    for name, kind, optional in record_fields(cls):
        if _flattened(kind):
            out.extend(_leaves(kind[1], prefix + (name,)))
        else:
            out.append(_Leaf(prefix + (name,), kind, optional, field_unit(cls, name)))
    return tuple(out)


@functools.cache
def _groups(cls: type, prefix: tuple[str, ...] = ()) -> tuple[tuple[tuple[str, ...], bool], ...]:
    """Every flattened sub-record: (key path, optional), outermost first."""
    out: list[tuple[tuple[str, ...], bool]] = []
    for name, kind, optional in record_fields(cls):
        if _flattened(kind):
            out.append((prefix + (name,), optional))
            out.extend(_groups(kind[1], prefix + (name,)))
    return tuple(out)


def _id_field(cls: type) -> str | None:
    """The field that names a record: the first text field ending in ``_id``,
    else the first ending in ``_name`` (or ``name``)."""
    texts = [name for name, kind, _o in record_fields(cls) if kind == "str"]
    for name in texts:
        if name.endswith("_id"):
            return name
    for name in texts:
        if name.endswith("_name") or name == "name":
            return name
    return None


def _dtype(leaf: _Leaf, values: list) -> str | None:
    missing = any(v is None for v in values)
    if leaf.kind == "float":
        return "Float64" if leaf.optional else "float64"
    if leaf.kind == "int":
        return "Int64" if missing else "int64"
    if leaf.kind == "bool":
        return "boolean" if missing else "bool"
    return "object" if not isinstance(leaf.kind, str) or missing else None


# ---------------------------------------------------------------------------
# Records -> frames
# ---------------------------------------------------------------------------

def _dig(data: Any, path: tuple[str, ...]) -> Any:
    for key in path:
        if data is None:
            return None
        data = data[key]
    return data


def _record_list_fields(cls: type) -> list[str]:
    # Lists with a property (DieselFleet keeps its machines as state only).
    return [name for name, kind, _o in record_fields(cls)
            if hasattr(cls, name) and isinstance(kind, tuple) and kind[0] == "list"
            and isinstance(kind[1], tuple) and kind[1][0] == "record"]


def _records_frame(cls: type, records: list, units: bool, drop: Iterable[str] = ()):
    pd = _pandas()
    dropped = set(drop)
    leaves = [leaf for leaf in _leaves(cls) if leaf.name not in dropped]
    dicts = [to_dict(r) for r in records]
    columns = {}
    for leaf in leaves:
        values = [_dig(d, leaf.path) for d in dicts]
        dtype = _dtype(leaf, values)
        if leaf.kind == "float" and not leaf.optional:
            values = [math.nan if v is None else v for v in values]
        if dtype == "Float64":
            # Masked: an absent value is <NA>, a NaN stays a NaN (never read back as "absent").
            import numpy as np
            series = pd.arrays.FloatingArray(
                np.array([math.nan if v is None else v for v in values], dtype=np.float64),
                np.array([v is None for v in values], dtype=bool))
        elif dtype == "object":
            series = pd.Series(values, dtype=dtype)
        else:
            series = pd.array(values, dtype=dtype)
        columns[leaf.label(units)] = series
    frame = pd.DataFrame(columns, index=pd.RangeIndex(len(dicts)))
    key = _id_field(cls)
    if key is not None and key not in dropped:
        frame = frame.set_index(key)
    return frame


def to_frame(obj: Any, field: str | None = None, *, units: bool = True):
    """A data frame of records: one row per record, one column per field.

    ``obj`` is a list of records of one type, or a record: then ``field`` names
    its list of records to tabulate (``to_frame(result, "branches")``); without
    ``field`` a record with a single such list gives that list, and a record
    without any gives a one-row frame of itself. ``units=False`` leaves the
    units out of the column names.
    """
    if isinstance(obj, (list, tuple)):
        records = list(obj)
        types = {type(r) for r in records}
        if len(types) > 1:
            raise TypeError("to_frame(): the records are of different types: "
                            + ", ".join(sorted(t.__name__ for t in types)))
        if not records:
            raise TypeError("to_frame(): an empty list has no record type; pass the record "
                            "that holds it and the field name instead")
        item_cls = types.pop()
        if item_cls not in record_types():
            raise TypeError(f"to_frame(): {item_cls.__name__} is not a Tirova record")
        return _records_frame(item_cls, records, units)
    cls: type = type(obj)
    if cls not in record_types():
        raise TypeError(f"to_frame(): {cls.__name__} is not a Tirova record or a list of records")
    lists = _record_list_fields(cls)
    if field is None:
        if not lists:
            return _records_frame(cls, [obj], units)
        if len(lists) > 1:
            raise ValueError(f"to_frame(): {cls.__name__} holds several lists ({', '.join(lists)}); "
                             "name one (to_frame(result, 'branches')) or use tirova.frames()")
        field = lists[0]
    if field not in lists:
        raise ValueError(f"to_frame(): {cls.__name__} has no list of records named {field!r} "
                         f"(lists: {', '.join(lists) or 'none'})")
    inner: Any = {n: k for n, k, _o in record_fields(cls)}[field][1][1]
    return _records_frame(inner, list(getattr(obj, field)), units)


def frames(obj: Any, *, units: bool = True) -> dict[str, Any]:
    """Every list of records of ``obj`` as a data frame, by field name
    (``{"branches": ..., "nodes": ..., "fans": ...}`` for a MineNetworkResult)."""
    cls: type = type(obj)
    if cls not in record_types():
        raise TypeError(f"frames(): {cls.__name__} is not a Tirova record")
    return {name: to_frame(obj, name, units=units) for name in _record_list_fields(cls)}


# ---------------------------------------------------------------------------
# Frames -> records
# ---------------------------------------------------------------------------

def _missing(value: Any) -> bool:
    if value is None:
        return True
    if isinstance(value, float):
        return math.isnan(value)
    try:
        return bool(_pandas().isna(value)) if not isinstance(value, (list, tuple, dict, str)) else False
    except (TypeError, ValueError):
        return False


def _plain_cell(value: Any, leaf: _Leaf) -> Any:
    """A cell as the Python value from_dict checks (which converts ints to floats)."""
    if hasattr(value, "item") and not isinstance(value, (list, tuple, dict)):
        try:
            value = value.item()  # numpy scalar -> Python
        except (TypeError, ValueError):
            pass  # an array in a cell: from_dict names it as the wrong type
    if leaf.kind == "int" and isinstance(value, float) and value.is_integer():
        return int(value)  # an integer column that held an empty cell became float
    return value


def _columns(cls: type, frame: Any, where: str) -> tuple[dict[str, Any], set[str]]:
    """Leaf name -> column values (index included), checking names and units;
    and the columns of masked floats, whose NaN is a value and <NA> the empty cell
    (in a plain float column NaN is the only way to leave a cell empty)."""
    pd = _pandas()
    masked: set[str] = set()
    by_name = {leaf.name: leaf for leaf in _leaves(cls)}
    out: dict[str, Any] = {}
    index_name = frame.index.name
    if isinstance(index_name, str):
        found = _LABEL.match(index_name)
        name = found.group("name") if found else index_name
        if name in by_name:
            out[name] = list(frame.index)
    for label in frame.columns[frame.columns.duplicated()]:
        raise RecordError(where, f"column {label!r} given twice")
    for label in frame.columns:
        if not isinstance(label, str):
            raise RecordError(where, f"column names must be strings, got {label!r}")
        match = _LABEL.match(label)
        name, unit = (match.group("name"), match.group("unit")) if match else (label, None)
        leaf = by_name.get(name)
        if leaf is None:
            raise RecordError(where, f"unknown column {label!r} for {cls.__name__} "
                              f"(columns: {', '.join(lf.label(True) for lf in by_name.values())})")
        if unit is not None and unit != leaf.unit:
            raise RecordError(where, f"column {label!r}: {name} is in "
                              f"{leaf.unit or 'no unit'}, not {unit}")
        if name in out:
            raise RecordError(where, f"column {name!r} given twice")
        column = frame[label]
        if isinstance(column.dtype, (pd.Float32Dtype, pd.Float64Dtype)):
            masked.add(name)
            out[name] = [None if v is pd.NA else v for v in column.tolist()]
        else:
            out[name] = column.tolist()
    return out, masked


def _row_dict(cls: type, columns: Mapping[str, list], masked: set[str], i: int) -> dict:
    def empty(name: str) -> bool:
        value = columns[name][i]
        return value is None if name in masked else _missing(value)

    # An optional sub-record is absent when every one of its given cells is empty.
    absent = [path for path, optional in _groups(cls) if optional and all(
        empty(leaf.name) for leaf in _leaves(cls)
        if leaf.path[:len(path)] == path and leaf.name in columns)]
    data: dict = {}
    for leaf in _leaves(cls):
        if leaf.name not in columns:
            continue
        outer = next((p for p in absent if leaf.path[:len(p)] == p), None)
        path, value = (outer, None) if outer is not None else (leaf.path, columns[leaf.name][i])
        if outer is None:
            value = _cell(value, leaf, empty(leaf.name))
        node = data
        for key in path[:-1]:
            node = node.setdefault(key, {})
        node[path[-1]] = value
    return data


def _cell(value: Any, leaf: _Leaf, empty: bool) -> Any:
    if not empty:
        return _plain_cell(value, leaf)
    if leaf.optional:
        return None
    if leaf.kind == "float":
        return math.nan
    raise RecordError(leaf.name, "empty cell (only optional values may be left empty)")


def from_frame(cls: type, frame: Any, *, name: str | None = None) -> list:
    """The records of type ``cls`` that the rows of ``frame`` describe, in row order.

    Columns are field names, with or without their unit (``to_frame`` output
    reads back unchanged); the index is taken as the id field when it carries
    its name. ``name`` labels error paths (``branches[3].r_manual``).
    """
    pd = _pandas()
    if cls not in record_types():
        raise TypeError(f"from_frame(): {cls!r} is not a Tirova record type")
    where = name or cls.__name__
    if not isinstance(frame, pd.DataFrame):
        raise RecordError(where, f"expected a pandas DataFrame, got {type(frame).__name__}")
    columns, masked = _columns(cls, frame, where)
    out = []
    for i in range(len(frame)):
        path = f"{where}[{i}]"
        try:
            out.append(from_dict(cls, _row_dict(cls, columns, masked, i)))
        except RecordError as exc:
            raise RecordError(f"{path}.{exc.path}" if exc.path else path, exc.problem) from None
    return out


# ---------------------------------------------------------------------------
# Named helpers
# ---------------------------------------------------------------------------

def network_frames(network: Any, *, units: bool = True) -> dict[str, Any]:
    """A mine network, or its balance, as data frames.

    For a ``MineNetwork``: ``branches``, ``nodes``, ``fans`` (one row per fan,
    catalogue curve without its points) and ``fan_points`` (one row per curve
    point, indexed by ``fan_id`` and the point's number in its curve, from 0),
    which :func:`network_from_frames` reads back to the same network, bit for
    bit. For a ``MineNetworkResult``: ``branches``, ``nodes`` and ``fans``.
    """
    if isinstance(network, _core.MineNetworkResult):
        return frames(network, units=units)
    if not isinstance(network, _core.MineNetwork):
        raise TypeError(f"network_frames(): expected a MineNetwork or a MineNetworkResult, "
                        f"got {type(network).__name__}")
    pd = _pandas()
    fans = list(network.fans)
    curves = [list(f.curve.points) for f in fans]
    points = _records_frame(_core.FanCurvePoint, [p for c in curves for p in c], units)
    points.index = pd.MultiIndex.from_arrays(
        [pd.Index([f.fan_id for f, c in zip(fans, curves) for _p in c], dtype=object),
         pd.Index([k for c in curves for k in range(len(c))], dtype="int64")],
        names=["fan_id", "point"])
    return {
        "branches": _records_frame(_core.MineNetworkBranch, list(network.branches), units),
        "nodes": _records_frame(_core.MineNetworkNode, list(network.nodes), units),
        "fans": _records_frame(_core.MineNetworkFan, fans, units, drop=("curve.points",)),
        "fan_points": points,
    }


def _point_owners(table: Any) -> tuple[Any, list, list | None]:
    """The points table without its keys, the fan id of each row, and each row's
    point number when given (index level or column ``point``)."""
    names = [n for n in table.index.names if n is not None]
    if names:
        table = table.reset_index(level=[n for n in names if n in ("fan_id", "point")])
    if "fan_id" not in table.columns:
        raise RecordError("fan_points", "no fan_id (index or column) to match the points to their fans")
    owners = table.pop("fan_id").tolist()
    numbers = table.pop("point").tolist() if "point" in table.columns else None
    for j, number in enumerate(numbers or []):
        if isinstance(number, bool) or not isinstance(number, Integral):
            raise RecordError(f"fan_points[{j}].point", f"expected an integer, got {number!r}")
    return table.reset_index(drop=True), owners, numbers


def _curves_by_fan(owners: list, numbers: list | None, ids: list[str]) -> dict[str, list[list[int]]]:
    """Row numbers of each curve, per fan id in fan order. Rows of one fan id
    form one curve, or with point numbers, a new curve wherever the numbering
    starts again (fans that share an id, in their order in the fans frame)."""
    known = set(ids)
    curves: dict[str, list[list[int]]] = {fan_id: [] for fan_id in ids}
    last: dict[str, Any] = {}
    for j, owner in enumerate(owners):
        if owner not in known:
            raise RecordError(f"fan_points[{j}]", f"fan_id {owner!r} is not in the fans frame")
        number = None if numbers is None else numbers[j]
        restart = not curves[owner] or (number is not None and not number > last[owner])
        if restart:
            curves[owner].append([])
        curves[owner][-1].append(j)
        last[owner] = number
    for fan_id in known:
        wanted = ids.count(fan_id)
        if len(curves[fan_id]) > wanted or (len(curves[fan_id]) < wanted and curves[fan_id]):
            raise RecordError("fan_points", f"{wanted} fan(s) named {fan_id!r} but "
                              f"{len(curves[fan_id])} curve(s) of points: number the points of each "
                              "curve from 0 (index level or column 'point')")
    return curves


def network_from_frames(branches: Any, nodes: Any = None, fans: Any = None,
                        fan_points: Any = None) -> Any:
    """A ``MineNetwork`` from data frames of branches, nodes, fans and fan curve
    points (the shapes :func:`network_frames` gives; columns left out keep their
    defaults). ``fan_points`` rows are matched to fans by their ``fan_id``
    (index level or column) in row order; fans that share an id need the
    points numbered from 0 per curve (``point``), as ``network_frames`` writes."""
    pd = _pandas()
    net = _core.MineNetwork()
    net.branches = from_frame(_core.MineNetworkBranch, branches, name="branches")
    if nodes is not None:
        net.nodes = from_frame(_core.MineNetworkNode, nodes, name="nodes")
    if fans is None:
        if fan_points is not None and len(fan_points):
            raise RecordError("fan_points", "curve points given without the fans frame")
        return net
    fan_list = from_frame(_core.MineNetworkFan, fans, name="fans")
    if fan_points is not None:
        if not isinstance(fan_points, pd.DataFrame):
            raise RecordError("fan_points", f"expected a pandas DataFrame, got {type(fan_points).__name__}")
        table, owners, numbers = _point_owners(fan_points)
        points = from_frame(_core.FanCurvePoint, table, name="fan_points")
        curves = _curves_by_fan(owners, numbers, [f.fan_id for f in fan_list])
        taken: dict[str, int] = {}
        for fan in fan_list:
            k = taken.get(fan.fan_id, 0)
            taken[fan.fan_id] = k + 1
            rows = curves[fan.fan_id][k] if k < len(curves[fan.fan_id]) else []
            curve = fan.curve
            curve.points = [points[j] for j in rows]
            fan.curve = curve
    net.fans = fan_list
    return net


def hardy_cross_frame(obj: Any, *, units: bool = True):
    """The branches of a Hardy Cross balance (``NetworkSolveResult``) or of its
    input (``NetworkDefinition``) as a data frame indexed by ``branch_id``."""
    if not isinstance(obj, (_core.NetworkSolveResult, _core.NetworkDefinition)):
        raise TypeError(f"hardy_cross_frame(): expected a NetworkSolveResult or a NetworkDefinition, "
                        f"got {type(obj).__name__}")
    return to_frame(obj, "branches", units=units)


def survey_frames(result: Any, *, units: bool = True) -> dict[str, Any]:
    """A ventilation survey (``MineCoverageResult``) as ``zones`` (one row per
    zone, indexed by ``zone_name``) and ``stations`` (one row per airflow
    station, indexed by ``station_id``, with its zone in ``zone_name``)."""
    if not isinstance(result, _core.MineCoverageResult):
        raise TypeError(f"survey_frames(): expected a MineCoverageResult, got {type(result).__name__}")
    zones = list(result.zones)
    zone_frame = _records_frame(_core.ZoneCoverageResult, zones, units, drop=("stations",))
    owners = [z.zone_name for z in zones for _s in z.stations]
    stations = _records_frame(_core.StationResult, [s for z in zones for s in z.stations], units)
    stations.insert(0, "zone_name", _pandas().Series(owners, index=stations.index, dtype=object))
    return {"zones": zone_frame, "stations": stations}


def duct_frame(result: Any, *, units: bool = True):
    """The candidate diameters of a duct sizing (``DuctSizingResult.options``),
    one row per candidate in the order evaluated."""
    if not isinstance(result, _core.DuctSizingResult):
        raise TypeError(f"duct_frame(): expected a DuctSizingResult, got {type(result).__name__}")
    return to_frame(result, "options", units=units)


def plan_frames(plan: Any) -> dict[str, Any]:
    """A ventilation plan's results (``tirova.plan``: a ``PlanYear``, or one period's
    ``PlanOptimum``) as ``zones`` (indexed by period and zone: requirement, factor,
    citation, flow as the mine stands and with the settings, regulator and booster)
    and ``fans`` (indexed by period and fan: speed, range, power with the settings)."""
    from tirova import plan as _plan

    if isinstance(plan, _plan.PlanOptimum):
        optima = [plan]
    elif isinstance(plan, _plan.PlanYear):
        optima = list(plan.periods)
    else:
        raise TypeError(f"plan_frames(): expected a PlanYear or a PlanOptimum, got {type(plan).__name__}")
    pd = _pandas()
    zone_rows, zone_index, fan_rows, fan_index = [], [], [], []
    for o in optima:
        settings = {s.zone: s for s in o.zones}
        for before, after in zip(o.as_is.zones, o.check.zones):
            s = settings.get(after.name)
            zone_index.append((o.period, after.name))
            zone_rows.append({
                "branches": ", ".join(after.branches),
                "q_required [m3/min]": after.q_required_m3min,
                "governing_factor": after.governing_factor,
                "citation": after.citation,
                "q_as_is [m3/min]": before.q_simulated_m3min,
                "q_planned [m3/min]": after.q_simulated_m3min,
                "compliant": after.coverage.compliant,
                "regulator_r [Ns2/m8]": s.regulator_r_ns2m8 if s else None,
                "regulator_drop [Pa]": s.regulator_pressure_pa if s else None,
                "regulator_area [m2]": s.regulator_area_m2 if s else None,
                "booster [Pa]": s.booster_pa if s else None,
            })
        powers = {f.fan_id: f for f in o.check.fans}
        for f in o.fans:
            fan_index.append((o.period, f.fan_id))
            fan_rows.append({"speed_ratio": f.speed_ratio, "min_speed": f.min_speed,
                             "max_speed": f.max_speed, "power [kW]": powers[f.fan_id].power_kw,
                             "power_basis": powers[f.fan_id].basis})
    zones = pd.DataFrame(zone_rows, index=pd.MultiIndex.from_tuples(zone_index, names=["period", "zone"]))
    fans = pd.DataFrame(fan_rows, index=pd.MultiIndex.from_tuples(fan_index, names=["period", "fan_id"]))
    return {"zones": zones, "fans": fans}


def schedule_frames(result: Any) -> dict[str, Any]:
    """The mine through the plan's periods (``tirova.scenarios.schedule``) as ``periods``
    (indexed by settings and period: setting, hours, power, energy, compliant),
    ``zones`` (by settings, period and zone: requirement, factor, citation, delivered,
    met, deficit) and ``fans`` (by settings, period and fan: speed, operating point,
    power). ``settings`` is "asked" (as it stands, or the speeds given) or "optimised"
    (the plan's optimum)."""
    from tirova import scenarios as _scenarios

    if not isinstance(result, _scenarios.ScheduleResult):
        raise TypeError(f"schedule_frames(): expected a ScheduleResult, got {type(result).__name__}")
    pd = _pandas()
    rows: dict[str, list] = {"periods": [], "zones": [], "fans": []}
    index: dict[str, list] = {"periods": [], "zones": [], "fans": []}
    for label, periods in (("asked", result.periods), ("optimised", result.optimised or [])):
        for p in periods:
            index["periods"].append((label, p.period))
            rows["periods"].append({"setting": p.setting, "hours_per_year [h]": p.hours_per_year,
                                    "power [kW]": p.power_kw, "energy [kWh]": p.energy_kwh,
                                    "converged": p.converged, "compliant": p.compliant})
            for z in p.zones:
                index["zones"].append((label, p.period, z.zone))
                rows["zones"].append({"branches": ", ".join(z.branches),
                                      "required [m3/min]": z.required_m3min,
                                      "governing_factor": z.governing_factor, "citation": z.citation,
                                      "delivered [m3/min]": z.delivered_m3min, "met": z.met,
                                      "deficit [m3/min]": z.deficit_m3min,
                                      "coverage_ratio": z.coverage_ratio})
            for f in p.fans:
                index["fans"].append((label, p.period, f.fan_id))
                rows["fans"].append({"speed_ratio": f.speed_ratio, "q [m3/min]": f.q_m3min,
                                     "pressure [Pa]": f.pressure_pa, "air_power [kW]": f.air_power_kw,
                                     "input_power [kW]": f.input_power_kw, "power [kW]": f.power_kw,
                                     "power_basis": f.basis})
    names = {"periods": ["settings", "period"], "zones": ["settings", "period", "zone"],
             "fans": ["settings", "period", "fan_id"]}
    return {k: pd.DataFrame(rows[k], index=pd.MultiIndex.from_tuples(index[k], names=names[k]))
            for k in names}


def series_frame(result: Any):
    """The concentration series of a transient transport (``TransientTransportResult``):
    one row per output time (index ``time [s]``), one column per monitored node
    (``<node_id> [ppm]``)."""
    if not isinstance(result, _core.TransientTransportResult):
        raise TypeError(f"series_frame(): expected a TransientTransportResult, got {type(result).__name__}")
    pd = _pandas()
    index = pd.Index(list(result.times_s), name="time [s]")
    return pd.DataFrame({f"{s.node_id} [ppm]": list(s.concentration_ppm) for s in result.series}, index=index)
