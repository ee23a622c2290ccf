"""The field table of every record: its schema, and the layout version that starts its state."""

import enum
import pickle
import re

import pytest

import _tirova_core as tc
import tirova
from tirova import to_dict
from tirova.records import record_fields, record_types

from test_pickle import SAMPLE_NAMES, samples  # noqa: F401 - samples is a fixture


def _signature_kind(prop):
    """(kind, optional) as nanobind's own signature of the property getter shows it."""
    text = re.search(r"->\s*(.+?)\s*$", prop.fget.__nb_signature__[0][0]).group(1)
    optional = text.endswith(" | None")

    def kind(t):
        if t in ("float", "int", "bool", "str"):
            return t
        if t.startswith("list[") and t.endswith("]"):
            return ("list", kind(t[5:-1]))
        name = t.rsplit(".", 1)[-1]
        return ("enum" if issubclass(getattr(tc, name), enum.Enum) else "record", name)

    return kind(text.removesuffix(" | None")), optional


@pytest.mark.parametrize("cls", record_types(), ids=lambda c: c.__name__)
def test_schema_agrees_with_the_bound_properties(cls):
    """Kinds from the C++ member types against the type names nanobind gives the
    getters; optional fields against the defaults of input records."""
    try:
        default = cls()
    except TypeError:
        default = None  # results and the governor have no default instance
    for name, kind, optional in cls._schema:
        prop = cls.__dict__.get(name)
        if prop is None:
            assert cls is tc.DieselFleet and name == "equipment"  # state only, no property
            continue
        sig_kind, sig_optional = _signature_kind(prop)
        assert sig_kind == kind, (cls.__name__, name)
        if sig_optional:
            assert optional, (cls.__name__, name)
        if default is not None and cls is not tc.RegulatoryConfig:
            assert (getattr(default, name) is None) == optional, (cls.__name__, name)


@pytest.mark.parametrize("name", SAMPLE_NAMES)
def test_state_is_the_layout_version_then_one_item_per_field(samples, name):  # noqa: F811
    record = samples[name]
    state = record.__getstate__()
    fields = record_fields(type(record))
    assert state[0] == type(record)._state_version == LATEST and type(state[0]) is int
    assert len(state) == 1 + len(fields)
    # The dict form has the same fields, in the same order (the fleet and the
    # governor included).
    assert list(to_dict(record)) == [field_name for field_name, _k, _o in fields]


# The current layout version; states of every version from 1 up to it load.
LATEST = tc.AirflowStation._state_version
KNOWN = "1" if LATEST == 1 else f"1 to {LATEST}"


def _blank(cls):
    return cls.__new__(cls)


# (type, a state that is valid apart from its version)
def _valid_states():
    machine = tirova.DieselEquipment()
    machine.name, machine.horsepower = "Scoop", 250.0
    config = tirova.RegulatoryConfig.chile()
    return {
        "AirflowStation": (tc.AirflowStation, ("E-1", 2.0, 3.0)),
        "StationResult": (tc.StationResult, ("E-1", 2.0, 3.0, 180.0, 360.0, True, "")),
        "RegulatoryConfig": (tc.RegulatoryConfig, config.__getstate__()[1:]),
        "DieselFleet": (tc.DieselFleet, ([machine],)),
        "VentilationGovernor": (tc.VentilationGovernor, (config,)),
    }


@pytest.mark.parametrize("type_name", ["AirflowStation", "StationResult", "RegulatoryConfig",
                                       "DieselFleet", "VentilationGovernor"])
@pytest.mark.parametrize("version, shown", [(0, "0"), (LATEST + 1, str(LATEST + 1)), (-1, "-1"),
                                            (10**30, str(10**30)),
                                            ("1", "'1'"), (1.0, "1.0"), (True, "True"),
                                            (None, "None")])
def test_unknown_layout_version_is_a_value_error_and_builds_nothing(type_name, version, shown):
    cls, fields = _valid_states()[type_name]
    blank = _blank(cls)
    with pytest.raises(ValueError) as exc:
        blank.__setstate__((version,) + fields)
    assert str(exc.value) == (f"{type_name}.__setstate__(): invalid state: "
                              f"unknown layout version {shown} (known: {KNOWN})")
    blank.__setstate__((1,) + fields)  # still uninitialised: the current layout loads
    assert to_dict(pickle.loads(pickle.dumps(blank))) == to_dict(blank)


@pytest.mark.parametrize("cls, legacy, shown", [
    # States written before the layout version: their first field is taken as the version.
    (tc.AirflowStation, ("E-1", 2.0, 3.0), "'E-1'"),
    (tc.PersonnelParams, (12, tc.ActivityLevel.Heavy, 8.0), "12"),
    (tc.SolverParams, (0.01, 200), "0.01"),
    (tc.RegulatoryConfig, (tc.RegulatoryStandard.DS024_Peru,) + (1.0,) * 11,
     "RegulatoryStandard.DS024_Peru"),
])
def test_state_without_layout_version_is_refused_by_name(cls, legacy, shown):
    with pytest.raises(ValueError, match=re.escape(f"unknown layout version {shown} (known: {KNOWN})")):
        _blank(cls).__setstate__(legacy)


def test_empty_state_and_wrong_shapes_are_type_errors():
    blank = _blank(tc.AirflowStation)
    with pytest.raises(TypeError, match=r"AirflowStation.__setstate__\(\): invalid state: empty tuple"):
        blank.__setstate__(())
    with pytest.raises(TypeError, match="expected a tuple of 4 items, got 5"):
        blank.__setstate__((1, "E-1", 2.0, 3.0, 4.0))
    config = _blank(tc.RegulatoryConfig)
    with pytest.raises(TypeError, match="expected a tuple of 13 items, got 12"):
        config.__setstate__(tirova.RegulatoryConfig().__getstate__()[:-1])
    with pytest.raises(TypeError, match="item 1 has the wrong type"):
        config.__setstate__((1, "DS024_Peru") + (1.0,) * 11)
    governor = _blank(tc.VentilationGovernor)
    with pytest.raises(TypeError, match="item 1 has the wrong type"):
        governor.__setstate__((1, {"standard": "DS024_Peru"}))


def test_schema_is_private_and_names_types_the_package_resolves():
    for cls in record_types():
        assert "_schema" in cls.__dict__ and "_state_version" in cls.__dict__
        for (name, kind, optional), (name2, resolved, optional2) in zip(cls._schema,
                                                                       record_fields(cls)):
            assert (name, optional) == (name2, optional2)
            if isinstance(kind, tuple) and kind[0] in ("enum", "record"):
                assert resolved == (kind[0], getattr(tirova, kind[1]))
    assert [f[0] for f in record_fields(tc.DieselFleet)] == ["equipment"]
    assert record_fields(tc.VentilationGovernor) == (("config", ("record", tc.RegulatoryConfig),
                                                      False),)
    with pytest.raises(TypeError, match="not a Tirova record type"):
        record_fields(tc.AtkinsonCalculator)
