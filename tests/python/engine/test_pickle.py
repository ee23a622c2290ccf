"""Pickling of every record: inputs, results, the configuration, the fleet and the governor."""

import concurrent.futures
import copy
import math
import pickle

import pytest

import tirova
from tirova.cli import demo_document
from tirova.records import record_types

from fan_energy_cases import fan_energy_samples
from scenario_cases import scenario_samples
from rich_records import record_diff


# An open mine with every feature of the Newton model: an airway and manual
# resistances, a regulator, a fixed quantity, a natural ventilation pressure, a
# catalogue fan with two units, surface nodes and a nodal outflow.
MINE_NETWORK = {
    "branches": [
        {"branch_id": "portal", "from_node": "sup-1", "to_node": "J1",
         "airway": {"airway_id": "portal", "length_m": 300.0, "perimeter_m": 20.0, "area_m2": 25.0,
                    "lining": "Shotcrete"}},
        {"branch_id": "rampa", "from_node": "sup-2", "to_node": "J1", "r_manual": 0.04},
        {"branch_id": "nivel-a", "from_node": "J1", "to_node": "J2", "r_manual": 0.08,
         "regulator_r_ns2m8": 0.05},
        {"branch_id": "nivel-b", "from_node": "J1", "to_node": "J2", "r_manual": 0.1,
         "fixed_q_m3min": 1500.0},
        {"branch_id": "chimenea", "from_node": "J2", "to_node": "J3", "r_manual": 0.01,
         "nvp_pa": -40.0},
        {"branch_id": "ventilador", "from_node": "J3", "to_node": "sup-3", "r_manual": 0.005},
    ],
    "fans": [{"fan_id": "VP-1", "branch_id": "ventilador", "parallel_units": 2,
              "curve": {"fan_id": "VAX", "points": [
                  {"q_m3min": 1000.0, "pressure_pa": 2000.0}, {"q_m3min": 2000.0, "pressure_pa": 2500.0},
                  {"q_m3min": 3000.0, "pressure_pa": 2200.0}, {"q_m3min": 4000.0, "pressure_pa": 1500.0}]}}],
    "nodes": [{"node_id": "sup-1", "surface": True}, {"node_id": "sup-2", "surface": True, "pressure_pa": 15.0},
              {"node_id": "sup-3", "surface": True}, {"node_id": "J2", "inflow_m3min": -200.0}],
}


def mine_network_samples(atm):
    net = tirova.from_dict(tirova.MineNetwork, MINE_NETWORK)
    params = tirova.MineNetworkSolverParams()
    params.node_tolerance_m3s, params.pressure_tolerance_pa, params.max_iterations = 1e-7, 1e-8, 40
    result = tirova.MineNetworkSolver.solve(net, atm, params)
    assert result.converged and result.branches[3].required_regulator_r_ns2m8 > 0
    return {
        "MineNetworkBranch": net.branches[3],
        "MineNetworkFan": net.fans[0],
        "MineNetworkNode": net.nodes[1],
        "MineNetwork": net,
        "MineNetworkSolverParams": params,
        "MineBranchResult": result.branches[3],
        "MineNodeResult": next(n for n in result.nodes if n.node_id == "sup-1"),
        "MineFanResult": result.fans[0],
        "MineNetworkResult": result,
        "MineNaturalLoop": space_network_result(atm).natural_loops[0],
    }


def transport_samples(atm):
    """Contaminant transport on the mine above: every kind of source, a stated
    volume, a mixing volume and a blast."""
    net = tirova.from_dict(tirova.MineNetwork, MINE_NETWORK)
    balance = tirova.MineNetworkSolver.solve(net, atm)
    model = tirova.from_dict(tirova.TransportModel, {
        "gas": "CO", "standard": "DS132_Chile", "limit_ppm": 30.0,
        "sources": [{"source_id": "diesel", "node_id": "J1", "mass_kg_s": 0.002,
                     "gas_density_kg_m3": 1.16, "start_s": 5.0, "duration_s": 400.0},
                    {"source_id": "fuga", "branch_id": "chimenea", "gas_m3s": 0.0007,
                     "start_s": 12.0}],
        "volumes": [{"branch_id": "rampa", "volume_m3": 4000.0},
                    {"branch_id": "nivel-a", "volume_m3": 2500.0}],
        "mixing_volumes": [{"node_id": "J2", "volume_m3": 1800.0},
                           {"node_id": "J3", "volume_m3": 900.0}],
        "blasts": [{"blast_id": "v1", "node_id": "J2", "time_s": 30.0,
                    "blasting_params": {"explosive_kg": 150.0, "explosive_type": "Emulsion",
                                        "dilution_time_min": 30.0, "face_area_m2": 16.0,
                                        "face_length_m": 90.0}},
                   {"blast_id": "v2", "node_id": "J3", "time_s": 60.0,
                    "blasting_params": {"explosive_kg": 90.0, "dilution_time_min": 30.0,
                                        "face_area_m2": 12.0, "face_length_m": 60.0}}],
        "monitor_nodes": ["J2", "sup-3"],
    })
    params = tirova.TransportParams()
    params.zero_flow_m3s, params.duration_s, params.output_step_s = 1e-8, 900.0, 30.0
    params.arrival_threshold_ppm = 0.01
    steady = tirova.TransportSolver.steady(net, balance, model, atm, params)
    transient = tirova.TransportSolver.transient(net, balance, model, atm, params)
    return {
        "ContaminantSource": model.sources[0],
        "BranchVolume": model.volumes[0],
        "MixingVolume": model.mixing_volumes[0],
        "BlastRelease": model.blasts[0],
        "TransportModel": model,
        "TransportParams": params,
        "TransportNodeResult": next(n for n in steady.nodes if n.node_id == "J3"),
        "TransportBranchResult": steady.branches[4],
        "SteadyTransportResult": steady,
        "TransientNodeResult": next(n for n in transient.nodes if n.node_id == "J3"),
        "TransientSeries": transient.series[0],
        "TransientTransportResult": transient,
    }


def space_network_result(atm):
    """Two shafts of different air temperature joined underground."""
    net = tirova.from_dict(tirova.MineNetwork, {
        "branches": [{"branch_id": "pique-1", "from_node": "s1", "to_node": "f1", "r_manual": 0.2,
                      "air_temp_c": 4.0},
                     {"branch_id": "galeria", "from_node": "f1", "to_node": "f2", "r_manual": 0.1,
                      "nvp_pa": 12.5},
                     {"branch_id": "pique-2", "from_node": "f2", "to_node": "s2", "r_manual": 0.3}],
        "nodes": [{"node_id": "s1", "surface": True, "x_m": 0.0, "y_m": 0.0, "z_m": 3000.0},
                  {"node_id": "f1", "x_m": 0.0, "y_m": 0.0, "z_m": 2600.0},
                  {"node_id": "f2", "x_m": 900.0, "y_m": 0.0, "z_m": 2600.0, "air_temp_c": 24.0},
                  {"node_id": "s2", "surface": True, "x_m": 900.0, "y_m": 5.0, "z_m": 3000.0,
                   "air_temp_c": 18.0}],
    })
    result = tirova.MineNetworkSolver.solve(net, atm)
    assert result.converged and len(result.natural_loops) == 1
    return result


def official_samples():
    """The regulation's own requirement of the mine: input, terms, machines, coverage."""
    inp = tirova.OfficialRequirementInput()
    inp.altitude_masl, inp.workers_largest_shift, inp.production_t_per_shift = 3800.0, 315, 3200.0
    inp.timber_consumption_pct, inp.dry_bulb_temp_c, inp.hot_levels = 30.0, 26.0, 18
    inp.mean_area_m2 = 20.3
    machine = tirova.DieselEquipment()
    machine.name, machine.horsepower, machine.availability, machine.utilization = "LHD", 250.0, 0.8, 0.75
    inp.equipment = [machine]
    result = tirova.calculate_official_requirement(inp)
    return {
        "OfficialRequirementInput": inp,
        "OfficialTermInput": result.terms[0].inputs[1],
        "OfficialRequirementTerm": result.terms[3],
        "OfficialMachineTerm": result.machines[0],
        "OfficialRequirementResult": result,
        "OfficialCoverageResult": tirova.evaluate_official_coverage(15000.0, result),
    }


def record_samples():
    """One instance of every record type, with non-default values where the
    example mine gives them (so that a swapped or dropped field shows)."""
    doc = demo_document()
    zones = doc.zones
    face = zones[0]
    stope = zones[1]
    atm = doc.atmospheric
    governor = tirova.VentilationGovernor(doc.config)
    face_demand = governor.calculate_total_demand(face.input)
    stope_demand = governor.calculate_total_demand(stope.input)
    survey = tirova.CoverageCalculator.analyze_survey(zones, doc.config, doc.coverage)
    duct = tirova.DuctSizingCalculator.calculate_full(doc.duct, atm, doc.economics)
    fan_net = tirova.FanCalculator.operating_point_in_network(
        doc.network, doc.fan_branch_id, doc.curve, atm, doc.solver_params, doc.fan_params)
    fan_alone = tirova.FanCalculator.operating_point(doc.curve, 0.02, atm, doc.fan_params)
    airway = doc.network.branches[-2].airway
    config = tirova.RegulatoryConfig(standard=tirova.RegulatoryStandard.DS132_Chile,
                                     min_flow_per_person_m3min=3.5, diesel_hp_factor_m3min=2.9,
                                     default_leakage_factor=0.2)
    samples = {
        "AtmosphericParams": face.input.atmospheric,
        "PersonnelParams": face.input.personnel,
        "DieselEquipment": face.input.diesel_fleet.__getstate__()[1][0],
        "BlastingParams": face.input.blasting_params,
        "DuctParams": face.input.duct_params,
        "DustParams": stope.input.dust_params,
        "ThermalParams": stope.input.thermal_params,
        "AtmosphericCorrections": face_demand.atmospheric,
        "PersonnelFlowResult": face_demand.personnel,
        "DieselFlowResult": face_demand.diesel,
        "BlastingFlowResult": face_demand.blasting,
        "LeakageFlowResult": face_demand.leakage,
        "DustFlowResult": stope_demand.dust,
        "ThermalFlowResult": stope_demand.thermal,
        "VentilationDemandResult": face_demand,
        "DieselFleet": face.input.diesel_fleet,
        "GasLimit": tirova.lmp_for(tirova.RegulatoryStandard.DS024_Peru, tirova.GasType.O2),
        "RegulatoryConfig": config,
        "VentilationInput": stope.input,
        "VentilationGovernor": tirova.VentilationGovernor(config),
        "AirflowStation": face.measurement.stations[1],
        "ZoneMeasurement": face.measurement,
        "CoverageParams": doc.coverage,
        "ZoneSurvey": face,
        "StationResult": survey.zones[0].stations[0],
        "ZoneCoverageResult": survey.zones[0],
        "MineCoverageResult": survey,
        "AirwaySingularity": doc.duct.singularities[0],
        "AirwayParams": airway,
        "DuctSizingParams": doc.duct,
        "EconomicParams": doc.economics,
        "NetworkBranch": doc.network.branches[0],
        "NetworkDefinition": doc.network,
        "SolverParams": doc.solver_params,
        "FanCurvePoint": doc.curve.points[1],
        "FanCurve": doc.curve,
        "FanOperatingParams": doc.fan_params,
        "FrictionFactorEntry": tirova.atkinson_friction_factors()[3],
        "ShockFactorEntry": tirova.shock_factors()[4],
        "AirwayResistanceResult": tirova.AtkinsonCalculator.calculate(airway, atm, 5000.0),
        "DuctOptionResult": duct.options[-1],
        "DuctSizingResult": duct,
        "BranchFlowResult": fan_net.network.branches[3],
        "NetworkSolveResult": fan_net.network,
        "FanOperatingResult": fan_net,
    }
    samples.update(mine_network_samples(atm))
    samples.update(official_samples())
    samples.update(fan_energy_samples(atm))
    samples.update(transport_samples(atm))
    samples.update(scenario_samples(atm))
    samples[MINE_AIRWAY] = samples["MineNetwork"].branches[0]
    samples[FAN_ALONE] = fan_alone
    samples[GAS_CO] = tirova.lmp_for(tirova.RegulatoryStandard.DS024_Peru, tirova.GasType.CO)
    return samples


FAN_ALONE = "FanOperatingResult (single resistance, network None)"
GAS_CO = "GasLimit (CO, floor None)"
MINE_AIRWAY = "MineNetworkBranch (airway, no fixed quantity)"
EXTRA = {FAN_ALONE, GAS_CO, MINE_AIRWAY}
TYPE_NAMES = sorted(cls.__name__ for cls in record_types())
# Names only at collection time: the records themselves live in a session
# fixture, so that nothing built from the extension outlives the test session.
SAMPLE_NAMES = TYPE_NAMES + [FAN_ALONE, GAS_CO, MINE_AIRWAY]


@pytest.fixture(scope="session")
def samples():
    return record_samples()


def test_samples_cover_every_record_type(samples):
    assert sorted(set(samples) - EXTRA) == TYPE_NAMES


@pytest.mark.parametrize("name", SAMPLE_NAMES)
@pytest.mark.parametrize("protocol", [2, pickle.DEFAULT_PROTOCOL, pickle.HIGHEST_PROTOCOL])
def test_round_trip_gives_same_type_and_equal_properties(samples, name, protocol):
    record = samples[name]
    again = pickle.loads(pickle.dumps(record, protocol=protocol))
    assert type(again) is type(record)
    assert again is not record
    assert record_diff(again, record) is None, name


def test_nested_optionals_lists_and_none_survive(samples):
    inp = pickle.loads(pickle.dumps(samples["VentilationInput"]))
    assert inp.personnel is not None and inp.personnel.num_workers == 6
    assert inp.diesel_fleet is None and inp.blasting_params is None
    assert inp.leakage_factor == 0.05 and inp.num_workers is None
    face = pickle.loads(pickle.dumps(samples["ZoneSurvey"]))
    assert face.input.diesel_fleet.size() == 2
    assert [s.station_id for s in face.measurement.stations] == ["E-01 salida ducto", "E-02 crucero"]
    assert face.measurement.q_measured_m3min is None
    fan = pickle.loads(pickle.dumps(samples["FanOperatingResult"]))
    assert fan.network is not None and len(fan.network.branches) == 8
    assert pickle.loads(pickle.dumps(samples[FAN_ALONE])).network is None
    mine = pickle.loads(pickle.dumps(samples["MineCoverageResult"]))
    assert mine.zones[1].demand.thermal.q_thermal == samples["MineCoverageResult"].zones[1].demand.thermal.q_thermal
    gas = pickle.loads(pickle.dumps(samples[GAS_CO]))
    assert gas.floor_min is None and gas.twa_8h == 25.0


def test_unpickled_mine_network_solves_to_the_same_result(samples):
    net = pickle.loads(pickle.dumps(samples["MineNetwork"]))
    assert net.branches[0].airway.area_m2 == 25.0 and net.branches[0].fixed_q_m3min is None
    assert net.branches[1].airway is None and net.branches[3].fixed_q_m3min == 1500.0
    assert net.fans[0].parallel_units == 2 and len(net.fans[0].curve.points) == 4
    assert [(n.node_id, n.surface) for n in net.nodes][-1] == ("J2", False)
    params = pickle.loads(pickle.dumps(samples["MineNetworkSolverParams"]))
    atm = demo_document().atmospheric
    again = tirova.MineNetworkSolver.solve(net, atm, params)
    assert record_diff(again, samples["MineNetworkResult"]) is None
    result = pickle.loads(pickle.dumps(samples["MineNetworkResult"]))
    assert [b.branch_id for b in result.branches] == [b["branch_id"] for b in MINE_NETWORK["branches"]]
    assert result.fans[0].q_m3min == samples["MineFanResult"].q_m3min


def test_unpickled_input_is_independent_of_the_original(samples):
    original = samples["ZoneSurvey"]
    clone = pickle.loads(pickle.dumps(original))
    clone.input.personnel.num_workers = 99
    clone.measurement.stations = []
    assert original.input.personnel.num_workers == 12
    assert len(original.measurement.stations) == 2
    deep = copy.deepcopy(original)
    deep.input.atmospheric.altitude_masl = 10.0
    assert original.input.atmospheric.altitude_masl == 4200.0


def test_unpickled_configuration_and_governor_compute_identically(samples):
    cfg = pickle.loads(pickle.dumps(samples["RegulatoryConfig"]))
    assert cfg.standard == tirova.RegulatoryStandard.DS132_Chile
    assert (cfg.min_flow_per_person, cfg.diesel_hp_factor, cfg.default_leakage_factor) == (3.5, 2.9, 0.2)
    inp = samples["ZoneSurvey"].input
    gov = samples["VentilationGovernor"]
    again = pickle.loads(pickle.dumps(gov))
    a, b = gov.calculate_total_demand(inp), again.calculate_total_demand(inp)
    assert record_diff(a, b) is None


RESULT_TYPES = [
    "AtmosphericCorrections", "PersonnelFlowResult", "DieselFlowResult", "BlastingFlowResult",
    "LeakageFlowResult", "DustFlowResult", "ThermalFlowResult", "VentilationDemandResult",
    "GasLimit", "StationResult", "ZoneCoverageResult", "MineCoverageResult",
    "FrictionFactorEntry", "ShockFactorEntry", "AirwayResistanceResult", "DuctOptionResult",
    "DuctSizingResult", "BranchFlowResult", "NetworkSolveResult", "FanOperatingResult",
    "MineBranchResult", "MineNodeResult", "MineFanResult", "MineNetworkResult",
    "MineNaturalLoop",
    "MineAuditFan", "MineAuditBranch", "MineAuditNode", "MineEnergyAudit",
    "MineFanPeriodEnergy", "MinePeriodEnergy", "MineFanAnnualEnergy", "MineAnnualEnergy",
    "MineScenarioResult",
]


@pytest.mark.parametrize("name", RESULT_TYPES)
def test_result_types_still_have_no_constructor(name):
    cls = getattr(tirova, name)
    with pytest.raises(TypeError, match="no constructor defined"):
        cls()
    assert "__setstate__" in cls.__dict__  # pickling added, constructor still absent


@pytest.mark.filterwarnings("ignore:nanobind. attempted to initialize")
def test_bad_state_is_a_type_error_and_live_records_refuse_setstate():
    blank = tirova.AirflowStation.__new__(tirova.AirflowStation)
    with pytest.raises(TypeError, match="expected a tuple of 4 items, got 3"):
        blank.__setstate__((1, "a", 1.0))
    with pytest.raises(TypeError, match="item 2 has the wrong type"):
        blank.__setstate__((1, "a", "wide", 1.0))
    with pytest.raises(TypeError):
        blank.__setstate__([1, "a", 1.0, 2.0])  # a list is not a state tuple
    live = tirova.AirflowStation()
    with pytest.raises(TypeError):
        live.__setstate__((1, "x", 1.0, 2.0))  # already initialised: refused, nothing rebuilt
    assert live.station_id == ""
    blank.__setstate__((1, "ok", 2.0, 3.0))
    assert (blank.station_id, blank.area_m2, blank.velocity_mps) == ("ok", 2.0, 3.0)


def test_fleet_state_is_revalidated_on_load():
    machine = tirova.DieselEquipment()
    machine.name, machine.horsepower = "bad", -1.0
    blank = tirova.DieselFleet.__new__(tirova.DieselFleet)
    with pytest.raises(ValueError, match="horsepower"):
        blank.__setstate__((1, [machine]))


def test_configuration_state_is_revalidated_on_load(samples):
    state = samples["RegulatoryConfig"].__getstate__()
    bad = state[:2] + (-1.0,) + state[3:]
    blank = tirova.RegulatoryConfig.__new__(tirova.RegulatoryConfig)
    with pytest.raises(ValueError):
        blank.__setstate__(bad)


def test_non_finite_values_round_trip():
    atm = tirova.AtmosphericParams()
    atm.barometric_pressure_kpa = math.nan
    atm.altitude_masl = math.inf
    again = pickle.loads(pickle.dumps(atm))
    assert math.isnan(again.barometric_pressure_kpa) and again.altitude_masl == math.inf


def _zone_demand(zone):
    cfg = tirova.RegulatoryConfig.peru()
    return tirova.VentilationGovernor(cfg).calculate_total_demand(zone.input)


def test_records_travel_to_worker_processes():
    zones = demo_document().zones
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        remote = list(pool.map(_zone_demand, zones))
    local = [_zone_demand(z) for z in zones]
    assert [type(r) for r in remote] == [tirova.VentilationDemandResult] * 3
    assert [record_diff(a, b) for a, b in zip(remote, local)] == [None] * 3
