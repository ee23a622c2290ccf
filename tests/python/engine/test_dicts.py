"""to_dict / from_dict: plain-data round trips and the key-path errors of bad data."""

import json
import math
import random

import pytest

import tirova
from tirova import RecordError, from_dict, to_dict
from tirova.records import record_fields, record_types

from rich_records import record_diff
from test_pickle import SAMPLE_NAMES, samples  # noqa: F401 - samples is a fixture


@pytest.mark.parametrize("name", SAMPLE_NAMES)
def test_json_round_trip_gives_an_equal_record(samples, name):  # noqa: F811
    record = samples[name]
    data = to_dict(record)
    text = json.dumps(data)
    again = from_dict(type(record), json.loads(text))
    assert type(again) is type(record)
    assert to_dict(again) == data
    assert record_diff(again, record) is None


def test_keys_are_the_field_names_in_declaration_order():
    for cls in record_types():
        if cls in (tirova.DieselFleet, tirova.VentilationGovernor):
            continue
        props = [k for k, v in cls.__dict__.items() if isinstance(v, property)]
        names = [name for name, _k, _o in record_fields(cls)]
        if cls is tirova.RegulatoryConfig:
            props.remove("standard_name")  # derived from the standard, not a field
        assert names == props, cls.__name__


def test_plain_values_enumerations_and_nesting(samples):  # noqa: F811
    d = to_dict(samples["ZoneSurvey"])
    assert d["zone_name"] == "Frente NV-4200"
    assert d["input"]["zone_type"] == "DevelopmentFace"
    assert d["input"]["personnel"] == {"num_workers": 12, "activity": "Heavy", "exposure_hours": 8.0}
    assert d["input"]["dust_params"] is None and d["input"]["leakage_factor"] is None
    assert [m["name"] for m in d["input"]["diesel_fleet"]["equipment"]] == ["Scoop ST-7", "Jumbo DD-311"]
    assert d["measurement"]["stations"][0] == {"station_id": "E-01 salida ducto", "area_m2": 0.64,
                                               "velocity_mps": 5.2}
    assert to_dict(samples["VentilationGovernor"])["config"]["standard"] == "DS132_Chile"


def test_input_records_start_from_their_defaults():
    inp = from_dict(tirova.VentilationInput, {"zone_type": "Stope", "personnel": {"num_workers": 4}})
    assert inp.zone_type == tirova.ZoneType.Stope
    assert inp.personnel.num_workers == 4 and inp.personnel.activity == tirova.ActivityLevel.Moderate
    assert inp.face_area_m2 == 12.0 and inp.blasting_params is None
    assert from_dict(tirova.VentilationInput, {"leakage_factor": None}).leakage_factor is None
    assert from_dict(tirova.AtmosphericParams, {"altitude_masl": 3000}).altitude_masl == 3000.0


def test_configuration_standard_selects_the_preset_and_keys_override():
    chile = from_dict(tirova.RegulatoryConfig, {"standard": "DS132_Chile"})
    assert to_dict(chile) == to_dict(tirova.RegulatoryConfig.chile())
    custom = from_dict(tirova.RegulatoryConfig, {"standard": "DS132_Chile", "diesel_hp_factor": 3.1})
    assert custom.diesel_hp_factor == 3.1
    assert custom.min_flow_per_person == tirova.RegulatoryConfig.chile().min_flow_per_person
    assert to_dict(from_dict(tirova.RegulatoryConfig, {})) == to_dict(tirova.RegulatoryConfig.peru())


def test_mine_network_optionals_and_nesting():
    net = from_dict(tirova.MineNetwork, {
        "branches": [{"branch_id": "a", "from_node": "s", "to_node": "x", "r_manual": 0.1,
                      "fixed_q_m3min": None},
                     {"branch_id": "b", "from_node": "x", "to_node": "s", "fixed_q_m3min": -600,
                      "airway": {"length_m": 100.0, "area_m2": 9.0}}],
        "fans": [{"branch_id": "a", "curve": {"points": [{"q_m3min": 100.0, "pressure_pa": 50.0}]}}],
        "nodes": [{"node_id": "s", "surface": True}],
    })
    a, b = net.branches
    assert a.fixed_q_m3min is None and a.airway is None
    assert b.fixed_q_m3min == -600.0 and isinstance(b.fixed_q_m3min, float)
    assert b.airway.area_m2 == 9.0 and b.airway.perimeter_m == tirova.AirwayParams().perimeter_m
    assert net.fans[0].parallel_units == 1 and net.fans[0].curve.points[0].pressure_pa == 50.0
    d = to_dict(net)
    assert list(d) == ["branches", "fans", "nodes"]
    assert d["branches"][0]["airway"] is None and d["branches"][0]["fixed_q_m3min"] is None
    assert d["nodes"] == [{"node_id": "s", "surface": True, "pressure_pa": 0.0, "inflow_m3min": 0.0,
                           "x_m": None, "y_m": None, "z_m": None, "air_temp_c": None}]


def test_fleet_accepts_a_bare_list_of_machines():
    fleet = from_dict(tirova.DieselFleet, [{"name": "LHD", "horsepower": 200.0}])
    assert fleet.size() == 1
    assert to_dict(fleet)["equipment"][0]["horsepower"] == 200.0


def test_non_finite_numbers_round_trip_through_json():
    atm = tirova.AtmosphericParams()
    atm.barometric_pressure_kpa = math.nan
    atm.dry_bulb_temp_c = -math.inf
    again = from_dict(tirova.AtmosphericParams, json.loads(json.dumps(to_dict(atm))))
    assert math.isnan(again.barometric_pressure_kpa) and again.dry_bulb_temp_c == -math.inf


@pytest.mark.parametrize("cls, data, path, problem", [
    (tirova.VentilationInput, {"zone_typ": "Stope"}, "zone_typ", "unknown key for VentilationInput"),
    (tirova.VentilationInput, {"zone_type": "Stop"}, "zone_type",
     "unknown ZoneType member 'Stop' (expected one of: DevelopmentFace, Stope, Ramp, GeneralMine)"),
    (tirova.VentilationInput, {"zone_type": 1}, "zone_type", "expected a ZoneType member name, got int 1"),
    (tirova.VentilationInput, {"face_area_m2": "12"}, "face_area_m2", "expected a number, got string '12'"),
    (tirova.VentilationInput, {"face_area_m2": True}, "face_area_m2", "expected a number, got boolean true"),
    (tirova.VentilationInput, {"personnel": {"num_workers": 4.5}}, "personnel.num_workers",
     "expected an integer, got float 4.5"),
    (tirova.VentilationInput, {"personnel": {"num_workers": 2**40}}, "personnel.num_workers",
     "integer out of range"),
    (tirova.VentilationInput, {"personnel": [1, 2]}, "personnel", "expected a table (PersonnelParams), got a list"),
    (tirova.VentilationInput, {"atmospheric": None}, "atmospheric", "got null"),
    (tirova.ZoneSurvey, {"input": {"diesel_fleet": {"equipment": [{"name": "x", "horsepower": -5.0}]}}},
     "input.diesel_fleet.equipment[0]", "Error de dominio [Tirova]: El parametro 'horsepower"),
    (tirova.ZoneSurvey, {"input": {"diesel_fleet": {"machines": []}}}, "input.diesel_fleet.machines",
     "unknown key for DieselFleet"),
    (tirova.ZoneMeasurement, {"stations": [{"station_id": "a"}, {"area_m2": "x"}]}, "stations[1].area_m2",
     "expected a number"),
    (tirova.ZoneMeasurement, {"stations": {"station_id": "a"}}, "stations", "expected a list of"),
    (tirova.DustParams, {"water_suppression": 1}, "water_suppression", "expected true or false, got int 1"),
    (tirova.AirwayParams, {"airway_id": 7}, "airway_id", "expected a string, got int 7"),
    (tirova.DuctSizingParams, {"diameters_m": [0.5, "0.6"]}, "diameters_m[1]", "expected a number"),
    (tirova.RegulatoryConfig, {"standard": "Peru"}, "standard", "unknown RegulatoryStandard member 'Peru'"),
    (tirova.RegulatoryConfig, {"standard_name": "x"}, "standard_name", "unknown key for RegulatoryConfig"),
    (tirova.RegulatoryConfig, {"min_flow_per_person": -1.0}, "", "Error de dominio [Tirova]"),
    (tirova.NetworkSolveResult, {"converged": True}, "", "missing key(s) for NetworkSolveResult: branches"),
    (tirova.AirflowStation, "E-1", "", "expected a table (AirflowStation), got string 'E-1'"),
    (tirova.MineNetworkBranch, {"fixed_q_m3min": "2400"}, "fixed_q_m3min",
     "expected a number, got string '2400'"),
    (tirova.MineNetwork, {"fans": [{"curve": {"points": [{"q_m3min": "a"}]}}]},
     "fans[0].curve.points[0].q_m3min", "expected a number"),
    (tirova.MineNetwork, {"nodes": [{"node_id": "s"}, {"surface": "yes"}]}, "nodes[1].surface",
     "expected true or false, got string 'yes'"),
    (tirova.MineNetwork, {"branches": {"branch_id": "a"}}, "branches", "expected a list of"),
    (tirova.MineNetworkResult, {"converged": True}, "",
     "missing key(s) for MineNetworkResult: branches, nodes, fans, iterations"),
])
def test_bad_data_names_the_key_path_and_the_problem(cls, data, path, problem):
    with pytest.raises(RecordError) as exc:
        from_dict(cls, data)
    assert exc.value.path == path
    assert problem in exc.value.problem
    assert isinstance(exc.value, ValueError)


def test_bad_data_never_changes_the_caller_data():
    data = {"zone_type": "Stope", "personnel": {"num_workers": 3}, "face_area_m2": "bad"}
    snapshot = json.dumps(data)
    with pytest.raises(RecordError):
        from_dict(tirova.VentilationInput, data)
    assert json.dumps(data) == snapshot


def test_non_records_are_rejected():
    with pytest.raises(TypeError):
        to_dict(tirova.CoverageCalculator)
    with pytest.raises(TypeError):
        to_dict({"a": 1})
    with pytest.raises(TypeError):
        from_dict(tirova.ZoneType, {})
    with pytest.raises(TypeError):
        from_dict(dict, {})



_KEYS = ["zone_type", "input", "personnel", "num_workers", "atmospheric", "altitude_masl",
         "diesel_fleet", "equipment", "horsepower", "stations", "branches", "airway",
         "singularities", "type", "x", "fans", "nodes", "curve", "fixed_q_m3min", "surface"]
_LEAVES = [None, True, False, 0, -3, 7, 2**40, 2**70, 0.5, -1e308, math.nan, math.inf, "", "Stope",
           "DS132_Chile", "Bend90", "\u00f1"]


def _random_data(rng, depth=0):
    roll = rng.random()
    if depth > 3 or roll < 0.35:
        return rng.choice(_LEAVES)
    if roll < 0.6:
        return [_random_data(rng, depth + 1) for _ in range(rng.randint(0, 3))]
    return {rng.choice(_KEYS): _random_data(rng, depth + 1) for _ in range(rng.randint(0, 4))}


@pytest.mark.parametrize("name", ["ZoneSurvey", "VentilationInput", "NetworkDefinition", "DieselFleet",
                                  "RegulatoryConfig", "FanOperatingResult", "MineNetwork",
                                  "MineNetworkResult"])
def test_arbitrary_data_gives_a_record_or_a_record_error(name):
    # A seeded fuzz (not hypothesis, whose global state would keep test data alive
    # past the extension's shutdown): every outcome is a record or a RecordError.
    cls = getattr(tirova, name)
    rng = random.Random(name)
    built = 0
    for _ in range(400):
        data = _random_data(rng)
        if rng.random() < 0.5:
            data = {"input" if cls is tirova.ZoneSurvey else rng.choice(_KEYS): data}
        try:
            record = from_dict(cls, data)
        except RecordError as exc:
            assert exc.problem
        else:
            built += 1
            assert type(record) is cls
            assert record_diff(from_dict(cls, to_dict(record)), record) is None
    assert built > 0 or cls in (tirova.FanOperatingResult, tirova.MineNetworkResult)
