"""The tirova command end to end, in process through ``tirova.cli.main(argv)``.

Expected figures come from the engine called directly with records built here
by hand (or from literal numbers), never from the command's own reading of the
input file: a fault in how a document reaches the engine must show up as a
difference. Two subprocess tests check the console script and ``python -m``.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import tirova
from tirova.cli import main

from rich_records import record_diff

ROOT = Path(__file__).resolve().parents[3]
EXAMPLES = ROOT / "examples"


def rec(cls, **fields):
    """A record built by hand: the type's defaults, then ``fields``."""
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record


def atm(altitude_masl=0.0, dry_bulb_temp_c=20.0):
    return rec(tirova.AtmosphericParams, altitude_masl=altitude_masl, dry_bulb_temp_c=dry_bulb_temp_c)


def fleet(*machines):
    f = tirova.DieselFleet()
    for m in machines:
        f.add_equipment(rec(tirova.DieselEquipment, **m))
    return f


def cli(capsys, *args, cwd=None):
    """(exit status, stdout, stderr) of ``tirova *args``."""
    old = os.getcwd()
    if cwd is not None:
        os.chdir(cwd)
    try:
        status = main([str(a) for a in args])
    finally:
        os.chdir(old)
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def ok(capsys, *args, **kw):
    status, out, err = cli(capsys, *args, **kw)
    assert status == 0, err
    return out


def ok_json(capsys, *args, **kw):
    return json.loads(ok(capsys, *args, "--format", "json", **kw))


def load(name):
    path = EXAMPLES / name
    if path.suffix == ".json":
        return json.loads(path.read_text())
    return tomllib.loads(path.read_text())


# ---------------------------------------------------------------------------
# The site air of a document reaches every zone that gives none of its own
# ---------------------------------------------------------------------------

SITE_DOC = """atmospheric = {{ altitude_masl = 4200.0 }}
[[zones]]
zone_name = "Frente"
[zones.input]
zone_type = "DevelopmentFace"
face_area_m2 = 16.0
personnel = {{ num_workers = 60 }}
{own}
[zones.measurement]
q_measured_m3min = 700.0
"""


def frente(atmospheric):
    return rec(tirova.VentilationInput, zone_type=tirova.ZoneType.DevelopmentFace, face_area_m2=16.0,
               personnel=rec(tirova.PersonnelParams, num_workers=60), atmospheric=atmospheric)


def test_document_site_air_reaches_a_zone_without_its_own(capsys, tmp_path):
    # 60 workers at 4200 msnm need 734 m3/min; computed at sea level they would get 276.
    governor = tirova.VentilationGovernor(tirova.RegulatoryConfig.peru())
    at_site = governor.calculate_total_demand(frente(atm(4200.0)))
    assert at_site.q_total_m3min == 734.0
    assert governor.calculate_total_demand(frente(atm(0.0))).q_total_m3min == 276.0

    mine = tmp_path / "mine.toml"
    mine.write_text(SITE_DOC.format(own=""))
    out = ok_json(capsys, "demand", mine)
    assert out["q_total_m3min"] == 734.0
    assert out["zones"][0]["demand"] == tirova.to_dict(at_site)
    pressure = tirova.calculate_pressure_kpa(4200.0)
    density = tirova.calculate_density_kg_m3(4200.0, 20.0)
    assert out["zones"][0]["site"] == {"altitude_masl": 4200.0, "barometric_pressure_kpa": pressure,
                                       "air_density_kg_m3": pytest.approx(density, rel=1e-12),
                                       "source": "document"}
    text = ok(capsys, "demand", mine)
    line = (f"  Aire de calculo : 4200 msnm, {pressure:.2f} kPa, {density:.4f} kg/m3 "
            "(atmospheric del documento)")
    assert line in text.splitlines() and "734.0 m3/min" in text

    survey = ok_json(capsys, "survey", mine)
    want = tirova.CoverageCalculator.analyze_survey(
        [rec(tirova.ZoneSurvey, zone_name="Frente", input=frente(atm(4200.0)),
             measurement=rec(tirova.ZoneMeasurement, q_measured_m3min=700.0))],
        tirova.RegulatoryConfig.peru())
    assert survey == tirova.to_dict(want)
    assert survey["zones"][0]["q_required_m3min"] == 734.0 and survey["compliant"] is False
    text = ok(capsys, "survey", mine)
    assert re.search(rf"\n  Frente\s+4200\s+{pressure:.2f}\s+{density:.4f}\s+atmospheric del documento\n",
                     text), text


@pytest.mark.parametrize("own, altitude, origin", [
    ("atmospheric = { altitude_masl = 3000.0, dry_bulb_temp_c = 10.0 }", 3000.0, "propio de la zona"),
    ("altitude_masl = 3000.0", 3000.0, "propio de la zona"),  # the older field counts as its own
])
def test_a_zone_keeps_its_own_air(capsys, tmp_path, own, altitude, origin):
    mine = tmp_path / "mine.toml"
    mine.write_text(SITE_DOC.format(own=own))
    temperature = 10.0 if "dry_bulb" in own else 20.0
    want = tirova.VentilationGovernor(tirova.RegulatoryConfig.peru()).calculate_total_demand(
        frente(atm(altitude, temperature)))
    out = ok_json(capsys, "demand", mine)
    assert out["zones"][0]["demand"] == tirova.to_dict(want)
    assert out["zones"][0]["site"]["source"] == "zone"
    assert out["zones"][0]["site"]["altitude_masl"] == altitude
    assert f"3000 msnm, {tirova.calculate_pressure_kpa(3000.0):.2f} kPa" in ok(capsys, "demand", mine)
    assert origin in ok(capsys, "demand", mine)


def test_without_any_site_a_zone_stays_at_the_default_sea_level(capsys, tmp_path):
    mine = tmp_path / "mine.toml"
    mine.write_text(SITE_DOC.format(own="").replace("atmospheric = { altitude_masl = 4200.0 }\n", ""))
    out = ok_json(capsys, "demand", mine)
    assert out["q_total_m3min"] == 276.0 and out["zones"][0]["site"]["source"] == "default"
    assert "0 msnm, 101.33 kPa" in ok(capsys, "demand", mine)
    assert "predeterminado: nivel del mar, 20 C" in ok(capsys, "demand", mine)


def test_demo_prints_the_air_of_every_zone(capsys):
    text = ok(capsys, "demo")
    assert len(re.findall(r"Aire de calculo : 4200 msnm, \d+\.\d\d kPa, 0\.\d{4} kg/m3 \(propio de la zona\)",
                          text)) == 3
    assert "Aire de calculo por zona" in text
    data = ok_json(capsys, "demo")
    assert [z["site"]["altitude_masl"] for z in data["demand"]["zones"]] == [4200.0] * 3


# ---------------------------------------------------------------------------
# Subcommands on the examples: key figures in text and json
# ---------------------------------------------------------------------------

def demand_example():
    """examples/demand.toml, built by hand."""
    face = rec(tirova.VentilationInput, zone_type=tirova.ZoneType.DevelopmentFace, face_area_m2=20.0,
               face_length_m=250.0, atmospheric=atm(2800.0, 16.0), leakage_factor=0.12,
               personnel=rec(tirova.PersonnelParams, num_workers=8,
                             activity=tirova.ActivityLevel.Moderate),
               diesel_fleet=fleet(
                   dict(name="LHD R1600", horsepower=270.0, availability=0.9, utilization=0.7,
                        emission_tier=tirova.EngineEmissionTier.Tier3),
                   dict(name="Camion AD30", horsepower=400.0, availability=0.85, utilization=0.6,
                        emission_tier=tirova.EngineEmissionTier.Tier4_Interim, has_dpf=True)),
               blasting_params=rec(tirova.BlastingParams, explosive_kg=45.0,
                                   explosive_type=tirova.ExplosiveType.ANFO, dilution_time_min=30.0))
    stope = rec(tirova.VentilationInput, zone_type=tirova.ZoneType.Stope, face_area_m2=14.0,
                face_length_m=80.0, safety_factor=1.15, atmospheric=atm(2750.0, 22.0),
                personnel=rec(tirova.PersonnelParams, num_workers=5),
                dust_params=rec(tirova.DustParams, dust_generation_rate_mg_s=35.0,
                                silica_content_percent=8.0))
    return [("Frente Rampa 2800", face), ("Tajo 2750-N", stope)]


def test_demand_reports_every_zone_and_the_total(capsys):
    governor = tirova.VentilationGovernor(tirova.RegulatoryConfig.chile())
    expected = [(name, governor.calculate_total_demand(inp)) for name, inp in demand_example()]
    out = ok_json(capsys, "demand", EXAMPLES / "demand.toml")
    assert out["standard"] == "DS132_Chile"
    assert [z["zone_name"] for z in out["zones"]] == [name for name, _ in expected]
    for got, (_name, want) in zip(out["zones"], expected):
        assert got["demand"] == tirova.to_dict(want)
    assert out["q_total_m3min"] == sum(r.q_total_m3min for _, r in expected)
    again = tirova.from_dict(tirova.VentilationDemandResult, out["zones"][0]["demand"])
    assert again.governing_factor == expected[0][1].governing_factor

    text = ok(capsys, "demand", EXAMPLES / "demand.toml")
    assert "DS 132" in text
    for name, r in expected:
        assert name in text
        assert f"{r.q_total_m3min:.1f} m3/min" in text
        assert r.governing_factor in text
    assert f"{sum(r.q_total_m3min for _, r in expected):.1f}" in text
    assert "2800 msnm" in text and "2750 msnm" in text


def survey_example():
    """examples/survey.toml, built by hand."""
    peru = tirova.ZoneType
    face = rec(tirova.ZoneSurvey, zone_name="Frente 3850",
               input=rec(tirova.VentilationInput, zone_type=peru.DevelopmentFace, face_area_m2=15.0,
                         atmospheric=atm(3850.0), personnel=rec(tirova.PersonnelParams, num_workers=10),
                         diesel_fleet=fleet(dict(name="Scoop 6 yd", horsepower=220.0,
                                                 availability=0.9, utilization=0.7))),
               measurement=rec(tirova.ZoneMeasurement, stations=[
                   rec(tirova.AirflowStation, station_id="E-1 ducto", area_m2=0.5, velocity_mps=9.0),
                   rec(tirova.AirflowStation, station_id="E-2 by-pass", area_m2=12.0,
                       velocity_mps=0.45)]))
    stope = rec(tirova.ZoneSurvey, zone_name="Tajo 3800",
                input=rec(tirova.VentilationInput, zone_type=peru.Stope, face_area_m2=12.0,
                          atmospheric=atm(3800.0), personnel=rec(tirova.PersonnelParams, num_workers=6)),
                measurement=rec(tirova.ZoneMeasurement, q_measured_m3min=250.0))
    ramp = rec(tirova.ZoneSurvey, zone_name="Rampa 3800-3850",
               input=rec(tirova.VentilationInput, zone_type=peru.Ramp, face_area_m2=18.0,
                         atmospheric=atm(3820.0), personnel=rec(tirova.PersonnelParams, num_workers=3),
                         diesel_fleet=fleet(dict(name="Volquete", horsepower=350.0, availability=0.9,
                                                 utilization=0.5))),
               measurement=rec(tirova.ZoneMeasurement, q_measured_m3min=1500.0))
    params = rec(tirova.CoverageParams, warning_margin=0.1, overventilation_factor=1.5,
                 anfo_or_blasting_agents=True)
    return [face, stope, ramp], params


def test_survey_reports_coverage_deficits_and_compliance(capsys):
    zones, params = survey_example()
    want = tirova.CoverageCalculator.analyze_survey(zones, tirova.RegulatoryConfig.peru(), params)
    out = ok_json(capsys, "survey", EXAMPLES / "survey.toml")
    assert out == tirova.to_dict(want)
    assert out["compliant"] is False and out["deficit_total_m3min"] > 0

    text = ok(capsys, "survey", EXAMPLES / "survey.toml")
    assert "NO CUMPLE" in text
    assert f"{want.q_required_total_m3min:.1f} m3/min" in text
    assert f"{want.q_measured_total_m3min:.1f} m3/min" in text
    for z in want.zones:
        assert z.zone_name in text
        assert re.search(rf"\n  {re.escape(z.zone_name)}\s+{z.demand.atmospheric.altitude_masl:.0f}\s+"
                         rf"{z.demand.atmospheric.pressure_kpa:.2f}\s+"
                         rf"{z.demand.atmospheric.air_density_kg_m3:.4f}\s+propio de la zona\n", text)
        if not z.compliant:
            assert "DEFICIT" in text and f"{z.deficit_m3min:.0f}" in text
    for w in want.warnings:
        assert w in text


def test_duct_reports_the_selected_diameter_and_every_option(capsys):
    duct = rec(tirova.DuctSizingParams, q_m3min=600.0, length_m=400.0,
               duct_lining=tirova.AirwayLining.DuctFlexibleSpiral, max_velocity_mps=20.0,
               available_pressure_pa=2500.0,
               singularities=[rec(tirova.AirwaySingularity, type=tirova.SingularityType.Bend90,
                                  shock_factor_x=0.3, description="codo a la galeria"),
                              rec(tirova.AirwaySingularity, type=tirova.SingularityType.Exit)])
    economics = rec(tirova.EconomicParams, energy_cost_per_kwh=0.11, duct_cost_per_m_per_m_diam=40.0,
                    operating_hours=7000.0, fan_efficiency=0.65)
    want = tirova.DuctSizingCalculator.calculate_full(duct, atm(3850.0, 15.0), economics)
    out = ok_json(capsys, "duct", EXAMPLES / "duct.toml")
    assert out == tirova.to_dict(want)
    assert want.feasible
    text = ok(capsys, "duct", EXAMPLES / "duct.toml")
    assert f"Diametro seleccionado : {want.selected_diameter_m:.2f} m" in text
    assert "SELECCIONADO" in text and want.selection_criterion in text
    assert len([line for line in text.splitlines() if line.strip().startswith("0.")]) >= 6


def network_example():
    """examples/network.toml's network, built by hand."""
    def branch(bid, a, b, **kw):
        return rec(tirova.NetworkBranch, branch_id=bid, from_node=a, to_node=b, **kw)

    def airway(aid, length, perimeter, area, lining):
        return rec(tirova.AirwayParams, airway_id=aid, length_m=length, perimeter_m=perimeter,
                   area_m2=area, lining=lining)

    lining = tirova.AirwayLining
    return rec(tirova.NetworkDefinition, branches=[
        branch("pique", "superficie", "base-pique",
               airway=airway("pique", 500.0, 20.0, 25.0, lining.Shotcrete)),
        branch("nivel-3850", "base-pique", "chimenea",
               airway=airway("nivel-3850", 900.0, 18.0, 20.0, lining.UnlinedTypical)),
        branch("nivel-3800", "base-pique", "chimenea", r_manual=0.08),
        branch("retorno", "chimenea", "superficie", r_manual=0.02, fan_pressure_pa=300.0),
    ])


def test_network_reports_each_branch_flow_and_direction(capsys):
    want = tirova.NetworkSolver.solve(network_example(), atm(3800.0, 15.0),
                                      rec(tirova.SolverParams, tolerance_m3min=0.5, max_iterations=200))
    out = ok_json(capsys, "network", EXAMPLES / "network.toml")
    assert out == tirova.to_dict(want)
    assert out["converged"] is True
    text = ok(capsys, "network", EXAMPLES / "network.toml")
    for b in want.branches:
        assert b.branch_id in text
        assert f"{abs(b.q_m3min):.1f}" in text
        assert (f"{b.from_node} -> {b.to_node}" if b.q_m3min >= 0 else f"{b.to_node} -> {b.from_node}") in text


def fan_curve(fan_id, points, rated=1.2):
    return rec(tirova.FanCurve, fan_id=fan_id, rated_density_kg_m3=rated,
               points=[rec(tirova.FanCurvePoint, q_m3min=q, pressure_pa=p) for q, p in points])


def fan_network_example():
    """examples/fan_network.json's network (network.toml's, without the fixed fan
    pressure), fan curve and fan parameters, built by hand."""
    net = network_example()
    branches = net.branches
    branches[-1].fan_pressure_pa = 0.0
    net.branches = branches
    curve = fan_curve("VP-300 axial", [(3000.0, 520.0), (5000.0, 600.0), (7000.0, 540.0),
                                       (9000.0, 380.0), (11000.0, 150.0)])
    params = rec(tirova.FanOperatingParams, stall_margin=0.15, under_relaxation=0.5, max_iterations=60)
    return net, curve, params


def _fan_in_network():
    net, curve, params = fan_network_example()
    return tirova.FanCalculator.operating_point_in_network(
        net, "retorno", curve, atm(3800.0, 15.0),
        rec(tirova.SolverParams, tolerance_m3min=0.5, max_iterations=200), params)


def test_fan_against_a_system_resistance(capsys):
    curve = fan_curve("VA-2500", [(1000.0, 2000.0), (2000.0, 2500.0), (3000.0, 2200.0), (4000.0, 1500.0)])
    want = tirova.FanCalculator.operating_point(curve, 0.5, atm(0.0, 20.0),
                                                rec(tirova.FanOperatingParams, stall_margin=0.1))
    out = ok_json(capsys, "fan", EXAMPLES / "fan.toml")
    assert out == tirova.to_dict(want)
    assert 3500 < out["q_m3min"] < 3700 and out["stall_ok"] is True and out["network"] is None
    text = ok(capsys, "fan", EXAMPLES / "fan.toml")
    assert f"{want.q_m3min:.1f} m3/min a {want.pressure_pa:.1f} Pa" in text
    assert f"{want.q_peak_m3min:.1f} m3/min" in text


def test_fan_inside_a_network_from_json_and_the_network_at_its_operating_point(capsys):
    want = _fan_in_network()
    out = ok_json(capsys, "fan", EXAMPLES / "fan_network.json")
    assert out == tirova.to_dict(want)
    assert out["converged"] is True and len(out["network"]["branches"]) == 4
    net = ok_json(capsys, "network", EXAMPLES / "fan_network.json")
    assert net == tirova.to_dict(want.network)
    text = ok(capsys, "network", EXAMPLES / "fan_network.json")
    assert "Ventilador de la red" in text and f"{want.q_m3min:.1f} m3/min" in text


def mine_network_example(area_norte=45.0, parallel_units=2):
    """examples/mine_network.toml's mine network, built by hand."""
    def branch(bid, a, b, **kw):
        return rec(tirova.MineNetworkBranch, branch_id=bid, from_node=a, to_node=b, **kw)

    def airway(aid, length, perimeter, area, lining):
        return rec(tirova.AirwayParams, airway_id=aid, length_m=length, perimeter_m=perimeter,
                   area_m2=area, lining=lining)

    lining = tirova.AirwayLining
    curve = fan_curve("VAX-84", [(3000.0, 2600.0), (5000.0, 2900.0), (7000.0, 2500.0), (9000.0, 1600.0)])
    return rec(tirova.MineNetwork, branches=[
        branch("bocamina-norte", "portal-norte", "J1",
               airway=airway("bocamina-norte", 600.0, 27.0, area_norte, lining.Shotcrete)),
        branch("bocamina-sur", "portal-sur", "J1", r_manual=0.02),
        branch("nivel-3900", "J1", "J2", airway=airway("nivel-3900", 1200.0, 26.0, 40.0, lining.UnlinedTypical)),
        branch("nivel-3850", "J1", "J3", r_manual=0.10, fixed_q_m3min=2400.0),
        branch("retorno-3900", "J2", "J4", r_manual=0.03),
        branch("retorno-3850", "J3", "J4", r_manual=0.04),
        branch("chimenea", "J4", "estacion", r_manual=0.01, nvp_pa=-60.0),
        branch("ventilador-principal", "estacion", "superficie-chimenea", r_manual=0.005),
    ], fans=[rec(tirova.MineNetworkFan, fan_id="VP-1", branch_id="ventilador-principal",
                 parallel_units=parallel_units, curve=curve)],
        nodes=[rec(tirova.MineNetworkNode, node_id=n, surface=True)
               for n in ("portal-norte", "portal-sur", "superficie-chimenea")])


def mine_params(max_iterations=50):
    return rec(tirova.MineNetworkSolverParams, node_tolerance_m3s=1e-6, pressure_tolerance_pa=1e-9,
               max_iterations=max_iterations)


def _mine_solve(site=None, network=None, params=None):
    return tirova.MineNetworkSolver.solve(network if network is not None else mine_network_example(),
                                          site if site is not None else atm(4200.0, 12.0),
                                          params if params is not None else mine_params())


def test_open_mine_network_is_solved_by_newton_by_default(capsys):
    data = load("mine_network.toml")
    path = EXAMPLES / "mine_network.toml"
    want = _mine_solve()
    assert want.converged and sum(n.fixed_pressure for n in want.nodes) == 3
    out = ok_json(capsys, "network", path)
    assert out == tirova.to_dict(want)
    assert ok_json(capsys, "network", path, "--method", "newton") == out
    again = tirova.from_dict(tirova.MineNetworkResult, out)
    assert record_diff(again, want) is None

    level = next(b for b in want.branches if b.fixed_quantity)
    raise_ = next(b for b in want.branches if b.nvp_pa != 0.0)
    fan = want.fans[0]
    assert level.q_m3min == 2400.0 and level.required_regulator_r_ns2m8 > 0
    assert fan.in_curve_range and fan.q_m3min * 2 == pytest.approx(want.branches[-1].q_m3min)

    text = ok(capsys, "network", path)
    assert text.startswith(data["title"] + "\n")
    assert "Metodo: Newton" in text
    for b in want.branches:
        assert re.search(rf"{b.branch_id}\s+{b.from_node} -> {b.to_node}\s+{b.r_ns2m8:.5g}\s+"
                         rf"{abs(b.q_m3min):.1f}\s+{abs(b.q_m3s):.2f}\s+{b.pressure_drop_pa:.1f}\s",
                         text), b.branch_id
    for n in want.nodes:
        kind = "superficie" if n.fixed_pressure else "interior"
        assert re.search(rf"\n  {n.node_id}\s+{n.pressure_pa:.1f}\s+{kind}\s", text), n.node_id
    assert re.search(rf"{fan.fan_id}\s+{fan.branch_id}\s+{fan.q_m3min:.1f}\s+{fan.pressure_pa:.1f}\s+"
                     rf"{fan.air_density_kg_m3:.4f}\s+{fan.density_factor:.4f}\s+si", text)
    assert f"{level.required_regulator_r_ns2m8:.5g}" in text
    assert f"{raise_.nvp_pa:.1f}" in text and f"{fan.pressure_pa:.1f}" in text
    assert f"Convergio                   : si ({want.iterations} iteraciones de Newton)" in text
    assert f"{want.max_node_residual_m3s:.3g} m3/s" in text
    assert f"{want.max_pressure_residual_pa:.3g} Pa" in text
    assert want.biblio_ref in text

    md = ok(capsys, "network", path, "--format", "markdown")
    assert "## Presiones de los nodos" in md and "| Nodo | Presion manometrica [Pa] |" in md


def test_newton_report_lists_warnings_and_reversed_flow(capsys, tmp_path):
    # A fan far below its catalogue and an airway too fast for Art. 248.
    text = (EXAMPLES / "mine_network.toml").read_text()
    text = text.replace("area_m2 = 45.0", "area_m2 = 9.0").replace("parallel_units = 2",
                                                                    "parallel_units = 6")
    mine = tmp_path / "mine.toml"
    mine.write_text(text)
    want = _mine_solve(network=mine_network_example(area_norte=9.0, parallel_units=6))
    assert want.warnings and any(b.warnings for b in want.branches)
    out = ok(capsys, "network", mine)
    assert "Advertencias de la red:" in out
    for w in want.warnings:
        assert f"    - {w}" in out
    reversed_net = tmp_path / "reversed.toml"
    reversed_net.write_text('[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "x"\nto_node = "s"\n'
                            'r_manual = 0.1\n[[mine_network.nodes]]\nnode_id = "s"\nsurface = true\n'
                            '[[mine_network.nodes]]\nnode_id = "x"\ninflow_m3min = -600.0\n')
    out = ok(capsys, "network", reversed_net)
    assert "s -> x (invertido)" in out and "600.0" in out


# ---------------------------------------------------------------------------
# Verdicts: a short zone under a complying global balance; results that are
# not solutions (exit status 3)
# ---------------------------------------------------------------------------

SHORT_ZONE_DOC = """[[zones]]
zone_name = "Frente"
[zones.input]
zone_type = "DevelopmentFace"
face_area_m2 = 16.0
personnel = {{ num_workers = 60 }}
[zones.measurement]
q_measured_m3min = {frente}
[[zones]]
zone_name = "Tajo"
[zones.input]
zone_type = "Stope"
face_area_m2 = 12.0
personnel = {{ num_workers = 4 }}
[zones.measurement]
q_measured_m3min = 900.0
"""


def _pair(text, label):
    """The value of the report line ``  <label> : <value>``."""
    found = re.search(rf"^  {re.escape(label)}\s*: (.*)$", text, re.MULTILINE)
    assert found, label
    return found.group(1)


@pytest.mark.parametrize("frente, zones_ok, verdict", [(200.0, "NO", "NO CUMPLE"), (300.0, "si", "CUMPLE")])
def test_survey_verdict_line_with_a_short_zone_under_a_complying_global_balance(capsys, tmp_path, frente,
                                                                                zones_ok, verdict):
    # At sea level 60 workers on a 16 m2 face need 276 m3/min (the face velocity
    # governs): 200 leave it 76 short while the mine as a whole has plenty.
    peru = tirova.RegulatoryConfig.peru()
    tajo = rec(tirova.VentilationInput, zone_type=tirova.ZoneType.Stope, face_area_m2=12.0,
               personnel=rec(tirova.PersonnelParams, num_workers=4))
    q_tajo = tirova.VentilationGovernor(peru).calculate_total_demand(tajo).q_total_m3min
    assert 276.0 + q_tajo < frente + 900.0
    mine = tmp_path / "mine.toml"
    mine.write_text(SHORT_ZONE_DOC.format(frente=frente))
    out = ok_json(capsys, "survey", mine)
    zones = [(z["zone_name"], z["q_required_m3min"], z["compliant"]) for z in out["zones"]]
    assert zones == [("Frente", 276.0, frente >= 276.0), ("Tajo", q_tajo, True)]
    assert (out["global_compliant"], out["all_zones_compliant"], out["compliant"]) == (
        True, zones_ok == "si", verdict == "CUMPLE")
    text = ok(capsys, "survey", mine)
    assert _pair(text, "Cumple cobertura global (Art. 252.f)") == "si"
    assert _pair(text, "Todas las zonas cubiertas (Art. 252.g)") == zones_ok
    assert f"  CUMPLIMIENTO                           : {verdict}" in text.splitlines()
    assert _pair(text, "Deficit global") == "0.0 m3/min"
    frente_row = next(line for line in text.splitlines() if line.startswith("  Frente "))
    if frente < 276.0:
        assert frente_row.split()[-2:] == ["76", "DEFICIT"]
    else:
        assert "DEFICIT" not in frente_row
    md = ok(capsys, "survey", mine, "--format", "markdown")
    assert f"| CUMPLIMIENTO | {verdict} |" in md.splitlines()


def test_newton_not_converged_is_reported_with_exit_status_3(capsys, tmp_path):
    text = (EXAMPLES / "mine_network.toml").read_text().replace("max_iterations = 50", "max_iterations = 1")
    mine = tmp_path / "mine.toml"
    mine.write_text(text)
    want = _mine_solve(params=mine_params(max_iterations=1))
    assert not want.converged and want.iterations == 1 and want.warnings
    status, out, err = cli(capsys, "network", mine, "--format", "json")
    assert (status, err) == (3, "") and json.loads(out) == tirova.to_dict(want)
    status, out, err = cli(capsys, "network", mine)
    assert (status, err) == (3, "")
    assert _pair(out, "Convergio") == "NO (1 iteraciones de Newton)"
    assert _pair(out, "Residuo de la ley de nudos") == f"{want.max_node_residual_m3s:.3g} m3/s"
    assert "Advertencias de la red:" in out
    for w in want.warnings:
        assert f"    - {w}" in out
    # The converged example exits 0 (as every other test here checks through ok()).
    assert cli(capsys, "network", EXAMPLES / "mine_network.toml")[0] == 0


@pytest.mark.parametrize("command, example, edit, field", [
    ("network", "network.toml", ("max_iterations = 200", "max_iterations = 1"), "converged"),
    ("fan", "fan_network.json", ('"max_iterations": 200', '"max_iterations": 1'), "converged"),
    ("fan", "fan.toml", ("r_system_ns2m8 = 0.5", "r_system_ns2m8 = 50.0"), "converged"),
])
def test_results_that_are_not_solutions_exit_with_status_3(capsys, tmp_path, command, example, edit, field):
    source = (EXAMPLES / example).read_text()
    assert edit[0] in source
    bad = tmp_path / example
    bad.write_text(source.replace(edit[0], edit[1]))
    status, out, err = cli(capsys, command, bad, "--format", "json")
    assert (status, err) == (3, "")
    assert json.loads(out)[field] is False
    status, out, err = cli(capsys, command, bad)
    assert (status, err) == (3, "") and _pair(out, "Convergio").startswith("NO")


def test_help_documents_the_exit_statuses(capsys):
    for args in ([], ["network"], ["fan"]):
        with pytest.raises(SystemExit):
            main([*args, "--help"])
        text = " ".join(capsys.readouterr().out.split())
        assert "3 the report is written but a network balance or fan operating point did not converge" in text


def test_closed_network_with_method_newton_uses_from_definition(capsys):
    want = tirova.MineNetworkSolver.solve(tirova.MineNetworkSolver.from_definition(network_example()),
                                          atm(3800.0, 15.0))
    path = EXAMPLES / "network.toml"
    out = ok_json(capsys, "network", path, "--method", "newton")
    assert out == tirova.to_dict(want)
    hc = ok_json(capsys, "network", path)
    assert hc == ok_json(capsys, "network", path, "--method", "hardy-cross")
    assert "mesh_count" in hc  # the default for a closed network stays Hardy Cross
    for a, b in zip(hc["branches"], out["branches"]):
        assert b["q_m3min"] == pytest.approx(a["q_m3min"], abs=4 * 0.5)
    text = ok(capsys, "network", path, "--method", "newton")
    assert "Red cerrada (sin nodos de superficie)" in text and "referencia" in text


def test_closed_network_with_its_fan_curve_by_newton(capsys):
    hc = _fan_in_network()
    out = ok_json(capsys, "network", EXAMPLES / "fan_network.json", "--method", "newton")
    assert out["converged"] is True and len(out["fans"]) == 1
    fan = out["fans"][0]
    assert fan["branch_id"] == "retorno" and fan["in_curve_range"] is True
    assert fan["q_m3min"] == pytest.approx(hc.q_m3min, rel=5e-3)
    assert fan["pressure_pa"] == pytest.approx(hc.pressure_pa, rel=5e-3)


def test_newton_ignores_a_fixed_pressure_on_the_curve_fan_branch(capsys, tmp_path):
    # As the Hardy Cross fan operating point does: the curve governs its branch.
    data = load("fan_network.json")
    plain = ok_json(capsys, "network", EXAMPLES / "fan_network.json", "--method", "newton")
    for b in data["network"]["branches"]:
        if b["branch_id"] == data["fan_branch_id"]:
            b["fan_pressure_pa"] = 500.0
    declared = tmp_path / "declared.json"
    declared.write_text(json.dumps(data))
    assert ok_json(capsys, "network", declared, "--method", "newton") == plain
    text = ok(capsys, "network", declared, "--method", "newton")
    assert (f"El fan_pressure_pa declarado en el ramal '{data['fan_branch_id']}' se ignora: lo gobierna "
            "la curva del ventilador.") in text


def test_config_table_overrides_single_values_of_the_preset(capsys, tmp_path):
    base = (EXAMPLES / "demand.toml").read_text()
    custom = tmp_path / "custom.toml"
    custom.write_text(base.replace('standard = "DS132_Chile"\n',
                                   'standard = "DS132_Chile"\n[config]\ndiesel_hp_factor = 4.0\n', 1))
    plain = ok_json(capsys, "demand", EXAMPLES / "demand.toml")
    changed = ok_json(capsys, "demand", custom)
    assert changed["standard"] == "DS132_Chile"
    before = plain["zones"][0]["demand"]["diesel"]
    after = changed["zones"][0]["demand"]["diesel"]
    assert (before["hp_factor_base"], after["hp_factor_base"]) == (
        tirova.RegulatoryConfig.chile().diesel_hp_factor, 4.0)


def test_demo_prints_the_full_audit(capsys):
    text = ok(capsys, "demo")
    for heading in ("Auditoria de ventilacion", "Demanda de ventilacion", "Balance de cobertura",
                    "Dimensionamiento de ducto", "Balance de la red", "Ventilador de la red"):
        assert heading in text
    for zone in ("Frente NV-4200", "Tajo 420-S", "Rampa principal"):
        assert zone in text
    data = ok_json(capsys, "demo")
    assert set(data) == {"title", "standard", "demand", "survey", "duct", "network", "fan"}
    assert data["fan"]["converged"] is True and data["survey"]["compliant"] is False
    assert data["duct"]["feasible"] is True
    assert [z["demand"]["q_total_m3min"] > 0 for z in data["demand"]["zones"]] == [True] * 3


def test_demo_input_is_a_valid_document_for_every_subcommand(capsys, tmp_path):
    mine = tmp_path / "mine.toml"
    ok(capsys, "demo", "--print-input", "--output", mine)
    assert mine.read_text().startswith("# Built-in example mine")
    for command in ("demand", "survey", "duct", "network", "fan"):
        ok(capsys, command, mine, "--format", "json")


def test_markdown_and_output_file(capsys, tmp_path):
    target = tmp_path / "report.md"
    assert ok(capsys, "survey", EXAMPLES / "survey.toml", "--format", "markdown", "--output", target) == ""
    md = target.read_text(encoding="utf-8")
    assert md.startswith("# Levantamiento semestral")
    assert "| Zona | Requerido [m3/min] |" in md and "|---|---:|" in md
    assert "**Advertencias:**" in md


def test_help_lists_the_subcommands(capsys):
    def help_of(*args):
        with pytest.raises(SystemExit) as exit_:
            main([*args, "--help"])
        assert exit_.value.code == 0
        return capsys.readouterr().out

    text = help_of()
    for command in ("demo", "demand", "survey", "duct", "network", "fan"):
        assert command in text
    assert "--format" in help_of("survey") and "--plot" in help_of("survey")
    assert "--method {newton,hardy-cross}" in help_of("network")
    assert "--method" not in help_of("fan")
    assert "--print-input" in help_of("demo")


# ---------------------------------------------------------------------------
# The console script and python -m (subprocess smoke tests)
# ---------------------------------------------------------------------------

def _child(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300)


def test_python_m_runs_the_command_line(capsys):
    proc = _child([sys.executable, "-m", "tirova", "fan", str(EXAMPLES / "fan.toml")])
    assert proc.returncode == 0 and proc.stdout == ok(capsys, "fan", EXAMPLES / "fan.toml")
    proc = _child([sys.executable, "-m", "tirova", "demand", str(EXAMPLES / "missing.toml")])
    assert proc.returncode == 2 and proc.stderr.endswith("missing.toml: file not found\n")


def test_console_script_matches_python_m(capsys):
    script = shutil.which("tirova", path=str(Path(sys.executable).parent))
    if script is None:
        pytest.skip("the tirova console script is not installed beside this interpreter")
    proc = _child([script, "fan", str(EXAMPLES / "fan.toml")])
    assert proc.returncode == 0 and proc.stdout == ok(capsys, "fan", EXAMPLES / "fan.toml")


# ---------------------------------------------------------------------------
# Bad input: one line naming the file, the key path and the problem; exit 2
# ---------------------------------------------------------------------------

# An open mine network (s and t at the surface) and a fan for it; the last table
# is branch "b", so that a key appended to MINE lands in it.
MINE = ('[[mine_network.nodes]]\nnode_id = "s"\nsurface = true\n'
        '[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\nr_manual = 0.1\n'
        '[[mine_network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "t"\nr_manual = 0.1\n')
FAN = ('[[mine_network.fans]]\nfan_id = "F"\nbranch_id = "a"\n'
       'curve = { points = [{ q_m3min = 100.0, pressure_pa = 300.0 }, { q_m3min = 200.0, pressure_pa = 200.0 }] }\n')
ZONE = '[[zones]]\nzone_name = "{name}"\n[zones.input]\npersonnel = {{num_workers = 5}}\n'
SITE = 'atmospheric = { altitude_masl = -5.0 }\n'

BAD = [
    ("missing.toml", None, "demand", "missing.toml: file not found"),
    ("syntax.toml", "zones = [\n", "demand", "syntax.toml: invalid TOML: "),
    ("syntax.json", '{"zones": [}', "survey", "syntax.json: invalid JSON: Expecting value: line 1"),
    ("top.json", "[1, 2]", "demand", "top.json: expected a table of keys at the top level, got a list"),
    ("key.toml", '[[zones]]\nzone_name = "A"\nfoo = 1\n', "demand",
     "key.toml: zones[0].foo: unknown key for ZoneSurvey (valid keys: zone_name, input, measurement)"),
    ("topkey.toml", 'zonez = []\n', "demand", "topkey.toml: zonez: unknown key (valid keys: title,"),
    ("type.toml", '[[zones]]\n[zones.input]\nface_area_m2 = "big"\n', "demand",
     "type.toml: zones[0].input.face_area_m2: expected a number, got string 'big'"),
    ("enum.toml", '[[zones]]\n[zones.input]\nzone_type = "Stop"\n', "demand",
     "enum.toml: zones[0].input.zone_type: unknown ZoneType member 'Stop' (expected one of: "
     "DevelopmentFace, Stope, Ramp, GeneralMine)"),
    ("std.toml", 'standard = "Chile"\n', "demand", "std.toml: standard: unknown RegulatoryStandard member 'Chile'"),
    ("conflict.toml", 'standard = "DS024_Peru"\n[config]\nstandard = "DS132_Chile"\n', "demand",
     "conflict.toml: config.standard: DS132_Chile contradicts the top-level standard DS024_Peru"),
    ("config.toml", '[config]\ndiesel_hp_factor = "high"\n', "demand",
     "config.toml: config.diesel_hp_factor: expected a number, got string 'high'"),
    ("absent.toml", 'title = "x"\n', "duct", "absent.toml: duct: missing (the duct command needs it)"),
    ("empty.toml", 'zones = []\n', "demand", "empty.toml: zones: the list is empty: give at least one zone"),
    ("fleet.toml", '[[zones]]\n[[zones.input.diesel_fleet.equipment]]\nname = "x"\nhorsepower = -5.0\n',
     "demand", "fleet.toml: zones[0].input.diesel_fleet.equipment[0]"),
    ("both.toml", 'r_system_ns2m8 = 0.5\nfan_branch_id = "f"\n[curve]\nfan_id = "x"\n'
                  '[[network.branches]]\nbranch_id = "f"\n', "fan",
     "both.toml: r_system_ns2m8: give either r_system_ns2m8 or network with fan_branch_id, not both"),
    ("nonet.toml", 'title = "x"\n', "network",
     "nonet.toml: network: missing (the network command needs network, or mine_network"),
    ("mtype.toml", MINE + '[[mine_network.fans]]\nparallel_units = "two"\n', "network",
     "mtype.toml: mine_network.fans[0].parallel_units: expected an integer, got string 'two'"),
]


def _one_error_line(status, out, err):
    assert status == 2 and out == ""
    assert "Traceback" not in err
    lines = err.splitlines()
    assert len(lines) == 1, err
    assert lines[0].startswith("tirova: error: ")
    return lines[0][len("tirova: error: "):]


@pytest.mark.parametrize("name, content, command, message", BAD, ids=[b[0] for b in BAD])
def test_bad_input_is_one_line_with_exit_status_2(capsys, tmp_path, name, content, command, message):
    if content is not None:
        (tmp_path / name).write_text(content, encoding="utf-8")
    line = _one_error_line(*cli(capsys, command, name, cwd=tmp_path))
    assert line.startswith(message), line


def _engine_reports_paths() -> bool:
    try:
        tirova.calculate_pressure_kpa(-1.0)
    except ValueError as exc:
        return hasattr(exc, "path")
    return False


ENGINE_PATHS = _engine_reports_paths()

# An engine ValueError keeps its text after the document key path of the value it
# is about. The path is the engine's own location joined to the document key of
# the call argument; with an engine that gives no location, it is the record of the
# whole call (the fallback column).
# (file, content, command, fallback path, document path (prefix), start of the text)
ENGINE_BAD = [
    ("engine.toml", ZONE.format(name="A") + ZONE.format(name="B") + 'face_area_m2 = -3.0\n', "demand",
     "zones[1].input", "zones[1].input.face_area_m2",
     "Error de dominio [Tirova]: El parametro 'face_area_m2' debe ser estrictamente positivo (> 0). "
     "Valor recibido: -3.000000."),
    ("inherit.toml", SITE + ZONE.format(name="A"), "demand", "zones[0].input", "atmospheric",
     "Error de dominio [Tirova]: "),
    ("own.toml", SITE + ZONE.format(name="A") + 'atmospheric = { altitude_masl = -7.0 }\n', "demand",
     "zones[0].input", "zones[0].input.atmospheric", "Error de dominio [Tirova]: "),
    ("sinherit.toml", SITE + ZONE.format(name="A") + '[zones.measurement]\nq_measured_m3min = 10.0\n',
     "survey", "zones", "atmospheric", "Error de dominio [Tirova]: "),
    ("meas.toml", ZONE.format(name="A") + '[zones.measurement]\nq_measured_m3min = 10.0\n'
     + ZONE.format(name="B"), "survey", "zones", "zones[1].measurement",
     "Error de dominio [Tirova]: ZoneMeasurement debe tener exactamente una fuente"),
    ("dup.toml", ZONE.format(name="A") + ZONE.format(name="A"), "survey", "zones", "zones[1].zone_name",
     "Error de dominio [Tirova]: nombre de zona duplicado"),
    ("cov.toml", '[coverage]\noverventilation_factor = 0.5\n[[zones]]\nzone_name = "A"\n', "survey",
     "zones", "coverage", "Error de dominio [Tirova]: "),
    ("dsite.toml", SITE + '[duct]\nq_m3min = 600.0\nlength_m = 400.0\n', "duct", "duct", "atmospheric",
     "Error de dominio [Tirova]: "),
    ("net.toml",
     '[[network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\nr_manual = 0.1\n'
     '[[network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "s"\n',
     # The Hardy Cross solver locates neither of these two yet: the whole network.
     "network", "network", "network",
     "Error de dominio [Tirova]: ramal 'b': la resistencia debe tener exactamente una fuente"),
    ("airway.toml",
     '[[network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\n'
     'airway = { length_m = -1.0, perimeter_m = 4.0, area_m2 = 1.0, lining = "Shotcrete" }\n'
     '[[network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "s"\nr_manual = 0.1\n',
     "network", "network", "network", "Error de dominio [Tirova]: "),
    ("curve.toml", 'r_system_ns2m8 = 0.5\n[curve]\npoints = [{ q_m3min = 100.0, pressure_pa = 10.0 }]\n',
     "fan", "curve", "curve",
     "Error de dominio [Tirova]: FanCurve requiere al menos 2 puntos de catalogo."),
    ("mfan.toml", MINE + FAN.replace('"a"', '"z"'), "network", "mine_network",
     "mine_network.fans[0].branch_id",
     "Error de dominio [Tirova]: ventilador 'F': el ramal 'z' no existe en la red."),
    ("mcurve.toml", MINE + FAN + FAN.replace('{ q_m3min = 200.0, pressure_pa = 200.0 }', ''), "network",
     "mine_network", "mine_network.fans[1].curve",
     "Error de dominio [Tirova]: FanCurve requiere al menos 2 puntos de catalogo."),
    ("munits.toml", MINE + FAN + "parallel_units = 0\n", "network", "mine_network",
     "mine_network.fans[0].parallel_units", "Error de dominio [Tirova]: "),
    ("mreg.toml", MINE + 'regulator_r_ns2m8 = -1.0\n', "network", "mine_network",
     "mine_network.branches[1].regulator_r_ns2m8", "Error de dominio [Tirova]: "),
    ("mfixed.toml", MINE + 'fixed_q_m3min = nan\n', "network", "mine_network",
     "mine_network.branches[1].fixed_q_m3min", "Error de dominio [Tirova]: "),
    ("mnode.toml", MINE + '[[mine_network.nodes]]\nnode_id = "q"\n', "network", "mine_network",
     "mine_network.nodes[1]", "Error de dominio [Tirova]: el nodo 'q' no pertenece a ningun ramal."),
    ("msurf.toml", MINE + '[[mine_network.nodes]]\nnode_id = "t"\nsurface = true\ninflow_m3min = 5.0\n',
     "network", "mine_network", "mine_network.nodes[1]",
     "Error de dominio [Tirova]: el nodo de superficie 't' no admite caudal impuesto"),
    ("mdup.toml", MINE + '[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "t"\nto_node = "s"\n'
                         'r_manual = 0.1\n', "network", "mine_network", "mine_network.branches[2]",
     "Error de dominio [Tirova]: branch_id duplicado: 'a'."),
    ("msrc.toml", MINE + 'airway = { length_m = 10.0 }\n', "network", "mine_network",
     "mine_network.branches[1]",
     "Error de dominio [Tirova]: ramal 'b': la resistencia debe tener exactamente una fuente"),
    ("mairway.toml", MINE.replace('r_manual = 0.1\n', 'airway = { length_m = -1.0 }\n', 1), "network",
     "mine_network", "mine_network.branches[0].airway", "Error de dominio [Tirova]: "),
    ("msite.toml", SITE + MINE + FAN, "network", "mine_network", "atmospheric", "Error de dominio [Tirova]: "),
    ("mparams.toml", MINE + '[mine_solver_params]\nmax_iterations = 0\n', "network", "mine_network",
     "mine_solver_params", "Error de dominio [Tirova]: "),
    ("mclosed.toml", MINE.replace('surface = true', 'inflow_m3min = 10.0'), "network", "mine_network",
     "mine_network", "Error de dominio [Tirova]: red cerrada (sin nodos de superficie)"),
]


def _within(path: str, prefix: str) -> bool:
    return path == prefix or (path.startswith(prefix) and path[len(prefix)] in ".[")


@pytest.mark.parametrize("name, content, command, fallback, where, text", ENGINE_BAD,
                         ids=[b[0] for b in ENGINE_BAD])
def test_engine_errors_name_the_document_path(capsys, tmp_path, name, content, command, fallback,
                                              where, text):
    (tmp_path / name).write_text(content, encoding="utf-8")
    line = _one_error_line(*cli(capsys, command, name, cwd=tmp_path))
    source, path, message = line.split(": ", 2)
    assert source == name
    assert message.startswith(text), line
    if ENGINE_PATHS:
        assert _within(path, where), line
    else:
        assert path == fallback, line
MINE_ARGS = {"network": "mine_network", "atm": "atmospheric", "params": "mine_solver_params"}
CLOSED_FAN = [("network.fans[0].curve", "curve", True), ("network.fans[0].branch_id", "fan_branch_id", False),
              ("network.fans", "curve", False)]


@pytest.mark.parametrize("engine_path, arguments, rewrites, expected", [
    ("network.branches[3].fixed_q_m3min", MINE_ARGS, [], "mine_network.branches[3].fixed_q_m3min"),
    ("network.fans[1].curve.points[4].q_m3min", MINE_ARGS, [], "mine_network.fans[1].curve.points[4].q_m3min"),
    ("atm.dry_bulb_temp_c", MINE_ARGS, [], "atmospheric.dry_bulb_temp_c"),
    ("params.max_iterations", MINE_ARGS, [], "mine_solver_params.max_iterations"),
    ("network", MINE_ARGS, [], "mine_network"),
    ("zones[2].input.duct_params.num_joints", {"zones": "zones"}, [], "zones[2].input.duct_params.num_joints"),
    # a zone that took the document's site air points at the document's atmospheric ...
    ("zones[2].input.atmospheric.altitude_masl", {"zones": "zones"},
     [("zones[2].input.atmospheric", "atmospheric", True)], "atmospheric.altitude_masl"),
    # ... and only that zone (zones[21] is not under zones[2])
    ("zones[21].input.atmospheric.altitude_masl", {"zones": "zones"},
     [("zones[2].input.atmospheric", "atmospheric", True)], "zones[21].input.atmospheric.altitude_masl"),
    ("input.atmospheric", {"input": "zones[0].input"}, [("zones[0].input.atmospheric", "atmospheric", True)],
     "atmospheric"),
    # the fan the command builds from [curve] and fan_branch_id on a closed network
    ("network.fans[0].curve.points[1].pressure_pa", {"network": "network"}, CLOSED_FAN,
     "curve.points[1].pressure_pa"),
    ("network.fans[0].branch_id", {"network": "network"}, CLOSED_FAN, "fan_branch_id"),
    ("network.fans[0].parallel_units", {"network": "network"}, CLOSED_FAN, "curve"),
    # no location, or one outside the call's arguments: the record of the whole call
    ("", MINE_ARGS, [], "FALLBACK"),
    ("definition.branches[0]", MINE_ARGS, [], "FALLBACK"),
])
def test_engine_paths_join_the_document_keys(engine_path, arguments, rewrites, expected):
    from tirova.runs import document_path
    assert document_path(engine_path, arguments, "FALLBACK", rewrites) == expected


@pytest.mark.parametrize("engine_path, expected", [
    ("network.branches[1].r_manual", "network.branches[1].r_manual"),
    ("params.length_m", "network"),         # not a field of the call's SolverParams
    ("network.branches[7].r_manual", "network"),  # no such branch
    ("network.branches[1].colour", "network"),
])
def test_an_engine_location_outside_the_call_arguments_is_not_trusted(engine_path, expected):
    from tirova import runs
    from tirova.documents import InputError, parse_document

    doc = parse_document({}, "mine.toml")
    network = tirova.from_dict(tirova.NetworkDefinition, {"branches": [{"branch_id": "a"}, {"branch_id": "b"}]})

    def solve(network, atm, params):
        exc = ValueError("Error de dominio [Tirova]: ...")
        exc.path = engine_path
        raise exc

    with pytest.raises(InputError) as error:
        runs._call(doc, {"network": "network", "atm": "atmospheric", "params": "solver_params"},
                   "network", solve, network=network, atm=tirova.AtmosphericParams(),
                   params=tirova.SolverParams())
    assert error.value.path == expected


@pytest.mark.parametrize("own, expected", [
    ("", "atmospheric.altitude_masl"),
    ("atmospheric = { altitude_masl = 1.0 }", "zones[0].input.atmospheric.altitude_masl"),
])
def test_engine_error_location_reaches_the_error_line(monkeypatch, capsys, tmp_path, own, expected):
    # An engine error that carries its location, as the engine raises it (a plain
    # ValueError with a `path`), through the whole command.
    import types
    from tirova import runs

    class Governor:
        def __init__(self, config):
            pass

        def calculate_total_demand(self, input):  # noqa: A002 - the engine's keyword
            exc = ValueError("Error de dominio [Tirova]: El parametro 'altitude_masl' ...")
            exc.path = "input.atmospheric.altitude_masl"
            raise exc

    monkeypatch.setattr(runs, "_core", types.SimpleNamespace(VentilationGovernor=Governor))
    mine = tmp_path / "mine.toml"
    mine.write_text(SITE_DOC.format(own=own))
    line = _one_error_line(*cli(capsys, "demand", mine))
    assert line == f"{mine}: {expected}: Error de dominio [Tirova]: El parametro 'altitude_masl' ..."


METHOD_ERRORS = [
    (str(EXAMPLES / "mine_network.toml"), "hardy-cross",
     "mine_network.toml: mine_network.nodes[0]: a surface node makes the network open, which Hardy "
     "Cross cannot solve: use --method newton (the default)"),
    ("inflow.toml", "hardy-cross",
     "inflow.toml: mine_network.nodes[0]: a nodal inflow makes the network open"),
    ("closed.toml", "hardy-cross",
     "closed.toml: mine_network: Hardy Cross solves the closed network of a [network] table only: use "
     "--method newton (the default) for a mine_network"),
    ("twice.toml", "newton",
     "twice.toml: mine_network: give either network (a closed network) or mine_network, not both"),
    ("twice.toml", None, "twice.toml: mine_network: give either network"),
    ("withcurve.toml", None,
     "withcurve.toml: fan_branch_id: a mine_network takes its fans in [[mine_network.fans]], not in curve and "
     "fan_branch_id"),
]
CLOSED = ('[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\nr_manual = 0.1\n'
          'fan_pressure_pa = 100.0\n'
          '[[mine_network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "s"\nr_manual = 0.1\n')


@pytest.mark.parametrize("name, method, message", METHOD_ERRORS)
def test_method_errors_are_one_line_with_exit_status_2(capsys, tmp_path, name, method, message):
    (tmp_path / "inflow.toml").write_text(
        CLOSED + '[[mine_network.nodes]]\nnode_id = "x"\ninflow_m3min = 5.0\n'
                 '[[mine_network.nodes]]\nnode_id = "s"\ninflow_m3min = -5.0\n')
    (tmp_path / "closed.toml").write_text(CLOSED)
    (tmp_path / "twice.toml").write_text((EXAMPLES / "network.toml").read_text() + CLOSED)
    (tmp_path / "withcurve.toml").write_text('fan_branch_id = "a"\n' + CLOSED)
    line = _one_error_line(*cli(capsys, "network", name, *(["--method", method] if method else []),
                                cwd=tmp_path))
    assert message in line


def test_closed_mine_network_solves_by_newton_and_bad_method_is_a_usage_error(capsys, tmp_path):
    (tmp_path / "closed.toml").write_text(CLOSED)
    out = ok_json(capsys, "network", "closed.toml", cwd=tmp_path)
    assert out["converged"] is True
    assert [b["q_m3min"] for b in out["branches"]] == [pytest.approx(60.0 * 500.0 ** 0.5)] * 2
    with pytest.raises(SystemExit) as exit_:
        main(["network", str(tmp_path / "closed.toml"), "--method", "loops"])
    assert exit_.value.code == 2 and "invalid choice: 'loops'" in capsys.readouterr().err


def test_unwritable_output_and_plot_targets_are_one_line_errors(capsys, tmp_path):
    blocker = tmp_path / "not-a-dir"
    blocker.write_text("x")
    line = _one_error_line(*cli(capsys, "fan", EXAMPLES / "fan.toml", "--output", blocker / "out.txt"))
    assert "cannot write the report" in line
    if "ASAN_OPTIONS" in os.environ:  # matplotlib loads numpy, not in the sanitized interpreter
        return
    pytest.importorskip("matplotlib")
    line = _one_error_line(*cli(capsys, "fan", EXAMPLES / "fan.toml", "--plot", blocker))
    assert "cannot create the plot directory" in line


@pytest.mark.parametrize("argv", [[], ["demand"], ["survey", "x.toml", "--format", "xml"]])
def test_usage_errors_exit_with_status_2(capsys, argv):
    with pytest.raises(SystemExit) as exit_:
        main(argv)
    assert exit_.value.code == 2 and "usage: tirova" in capsys.readouterr().err


def test_plot_without_matplotlib_is_a_one_line_error(monkeypatch, capsys, tmp_path):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.figure", None)
    assert main(["fan", str(EXAMPLES / "fan.toml"), "--plot", str(tmp_path)]) == 2
    captured = capsys.readouterr()
    assert captured.out == "" and list(tmp_path.iterdir()) == []
    assert captured.err == ("tirova: error: --plot needs matplotlib: install it with "
                            "pip install 'tirova[plot]'\n")
