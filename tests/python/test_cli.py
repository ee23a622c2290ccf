"""The tirova command end to end, through a subprocess, on the shipped example files."""

import importlib.util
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

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def run(*args, cwd=None, module=True):
    cmd = [sys.executable, "-m", "tirova", *args] if module else list(args)
    env = os.environ.copy()
    if "--plot" in args and "ASAN_OPTIONS" in env:
        # LeakSanitizer's exit-time tracer crashes now and then once matplotlib is loaded.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    proc = subprocess.run(cmd, capture_output=True, text=True, cwd=cwd, env=env, timeout=300)
    return proc


def ok(*args, **kw):
    proc = run(*args, **kw)
    assert proc.returncode == 0, proc.stderr
    assert "Traceback" not in proc.stderr
    return proc.stdout


def load(name):
    path = EXAMPLES / name
    if path.suffix == ".json":
        return json.loads(path.read_text())
    return tomllib.loads(path.read_text())


def config_of(data):
    return tirova.RegulatoryConfig.for_standard(
        getattr(tirova.RegulatoryStandard, data.get("standard", "DS024_Peru")))


def site(data):
    return tirova.from_dict(tirova.AtmosphericParams, data.get("atmospheric", {}))


# ---------------------------------------------------------------------------
# Subcommands on the examples: key figures in text and json
# ---------------------------------------------------------------------------

def test_demand_reports_every_zone_and_the_total():
    data = load("demand.toml")
    governor = tirova.VentilationGovernor(config_of(data))
    expected = [(z["zone_name"],
                 governor.calculate_total_demand(tirova.from_dict(tirova.VentilationInput, z["input"])))
                for z in data["zones"]]
    out = json.loads(ok("demand", str(EXAMPLES / "demand.toml"), "--format", "json"))
    assert out["standard"] == "DS132_Chile"
    assert [z["zone_name"] for z in out["zones"]] == [name for name, _ in expected]
    for got, (_name, want) in zip(out["zones"], expected):
        assert got["demand"] == tirova.to_dict(want)
    assert out["q_total_m3min"] == sum(r.q_total_m3min for _, r in expected)
    again = tirova.from_dict(tirova.VentilationDemandResult, out["zones"][0]["demand"])
    assert again.governing_factor == expected[0][1].governing_factor

    text = ok("demand", str(EXAMPLES / "demand.toml"))
    assert "DS 132" in text
    for name, r in expected:
        assert name in text
        assert f"{r.q_total_m3min:.1f} m3/min" in text
        assert r.governing_factor in text
    assert f"{sum(r.q_total_m3min for _, r in expected):.1f}" in text


def test_survey_reports_coverage_deficits_and_compliance():
    data = load("survey.toml")
    zones = [tirova.from_dict(tirova.ZoneSurvey, z) for z in data["zones"]]
    params = tirova.from_dict(tirova.CoverageParams, data["coverage"])
    want = tirova.CoverageCalculator.analyze_survey(zones, config_of(data), params)
    out = json.loads(ok("survey", str(EXAMPLES / "survey.toml"), "-f", "json"))
    assert out == tirova.to_dict(want)
    assert out["compliant"] is False and out["deficit_total_m3min"] > 0

    text = ok("survey", str(EXAMPLES / "survey.toml"))
    assert "NO CUMPLE" in text
    assert f"{want.q_required_total_m3min:.1f} m3/min" in text
    assert f"{want.q_measured_total_m3min:.1f} m3/min" in text
    for z in want.zones:
        assert z.zone_name in text
        if not z.compliant:
            assert "DEFICIT" in text and f"{z.deficit_m3min:.0f}" in text
    for w in want.warnings:
        assert w in text


def test_duct_reports_the_selected_diameter_and_every_option():
    data = load("duct.toml")
    want = tirova.DuctSizingCalculator.calculate_full(
        tirova.from_dict(tirova.DuctSizingParams, data["duct"]), site(data),
        tirova.from_dict(tirova.EconomicParams, data["economics"]))
    out = json.loads(ok("duct", str(EXAMPLES / "duct.toml"), "--format", "json"))
    assert out == tirova.to_dict(want)
    assert want.feasible
    text = ok("duct", str(EXAMPLES / "duct.toml"))
    assert f"Diametro seleccionado : {want.selected_diameter_m:.2f} m" in text
    assert "SELECCIONADO" in text and want.selection_criterion in text
    assert len([line for line in text.splitlines() if line.strip().startswith("0.")]) >= 6


def test_network_reports_each_branch_flow_and_direction():
    data = load("network.toml")
    want = tirova.NetworkSolver.solve(tirova.from_dict(tirova.NetworkDefinition, data["network"]),
                                      site(data), tirova.from_dict(tirova.SolverParams,
                                                                   data["solver_params"]))
    out = json.loads(ok("network", str(EXAMPLES / "network.toml"), "--format", "json"))
    assert out == tirova.to_dict(want)
    assert out["converged"] is True
    text = ok("network", str(EXAMPLES / "network.toml"))
    for b in want.branches:
        assert b.branch_id in text
        assert f"{abs(b.q_m3min):.1f}" in text
        assert (f"{b.from_node} -> {b.to_node}" if b.q_m3min >= 0 else f"{b.to_node} -> {b.from_node}") in text


def _fan_in_network(data):
    return tirova.FanCalculator.operating_point_in_network(
        tirova.from_dict(tirova.NetworkDefinition, data["network"]), data["fan_branch_id"],
        tirova.from_dict(tirova.FanCurve, data["curve"]), site(data),
        tirova.from_dict(tirova.SolverParams, data["solver_params"]),
        tirova.from_dict(tirova.FanOperatingParams, data["fan_params"]))


def test_fan_against_a_system_resistance():
    data = load("fan.toml")
    want = tirova.FanCalculator.operating_point(
        tirova.from_dict(tirova.FanCurve, data["curve"]), data["r_system_ns2m8"], site(data),
        tirova.from_dict(tirova.FanOperatingParams, data["fan_params"]))
    out = json.loads(ok("fan", str(EXAMPLES / "fan.toml"), "--format", "json"))
    assert out == tirova.to_dict(want)
    assert 3500 < out["q_m3min"] < 3700 and out["stall_ok"] is True and out["network"] is None
    text = ok("fan", str(EXAMPLES / "fan.toml"))
    assert f"{want.q_m3min:.1f} m3/min a {want.pressure_pa:.1f} Pa" in text
    assert f"{want.q_peak_m3min:.1f} m3/min" in text


def test_fan_inside_a_network_from_json_and_the_network_at_its_operating_point():
    data = load("fan_network.json")
    want = _fan_in_network(data)
    out = json.loads(ok("fan", str(EXAMPLES / "fan_network.json"), "--format", "json"))
    assert out == tirova.to_dict(want)
    assert out["converged"] is True and len(out["network"]["branches"]) == 4
    net = json.loads(ok("network", str(EXAMPLES / "fan_network.json"), "--format", "json"))
    assert net == tirova.to_dict(want.network)
    text = ok("network", str(EXAMPLES / "fan_network.json"))
    assert "Ventilador de la red" in text and f"{want.q_m3min:.1f} m3/min" in text


def _mine_solve(data):
    return tirova.MineNetworkSolver.solve(
        tirova.from_dict(tirova.MineNetwork, data["mine_network"]), site(data),
        tirova.from_dict(tirova.MineNetworkSolverParams, data.get("mine_solver_params", {})))


def test_open_mine_network_is_solved_by_newton_by_default():
    data = load("mine_network.toml")
    path = str(EXAMPLES / "mine_network.toml")
    want = _mine_solve(data)
    assert want.converged and sum(n.fixed_pressure for n in want.nodes) == 3
    out = json.loads(ok("network", path, "--format", "json"))
    assert out == tirova.to_dict(want)
    assert json.loads(ok("network", path, "--method", "newton", "-f", "json")) == out
    again = tirova.from_dict(tirova.MineNetworkResult, out)
    assert tirova.records_equal(again, want)

    level = next(b for b in want.branches if b.fixed_quantity)
    raise_ = next(b for b in want.branches if b.nvp_pa != 0.0)
    fan = want.fans[0]
    assert level.q_m3min == 2400.0 and level.required_regulator_r_ns2m8 > 0
    assert fan.in_curve_range and fan.q_m3min * 2 == pytest.approx(want.branches[-1].q_m3min)

    text = ok("network", path)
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

    md = ok("network", path, "--format", "markdown")
    assert "## Presiones de los nodos" in md and "| Nodo | Presion manometrica [Pa] |" in md


def test_newton_report_lists_warnings_and_reversed_flow(tmp_path):
    # A fan far below its catalogue and an airway too fast for Art. 248.
    text = (EXAMPLES / "mine_network.toml").read_text()
    text = text.replace("area_m2 = 45.0", "area_m2 = 9.0").replace("parallel_units = 2",
                                                                    "parallel_units = 6")
    mine = tmp_path / "mine.toml"
    mine.write_text(text)
    want = _mine_solve(tomllib.loads(text))
    assert want.warnings and any(b.warnings for b in want.branches)
    out = ok("network", str(mine))
    assert "Advertencias de la red:" in out
    for w in want.warnings:
        assert f"    - {w}" in out
    reversed_net = tmp_path / "reversed.toml"
    reversed_net.write_text('[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "x"\nto_node = "s"\n'
                            'r_manual = 0.1\n[[mine_network.nodes]]\nnode_id = "s"\nsurface = true\n'
                            '[[mine_network.nodes]]\nnode_id = "x"\ninflow_m3min = -600.0\n')
    out = ok("network", str(reversed_net))
    assert "s -> x (invertido)" in out and "600.0" in out


def test_closed_network_with_method_newton_uses_from_definition():
    data = load("network.toml")
    definition = tirova.from_dict(tirova.NetworkDefinition, data["network"])
    want = tirova.MineNetworkSolver.solve(tirova.MineNetworkSolver.from_definition(definition),
                                          site(data))
    path = str(EXAMPLES / "network.toml")
    out = json.loads(ok("network", path, "--method", "newton", "--format", "json"))
    assert out == tirova.to_dict(want)
    hc = json.loads(ok("network", path, "--format", "json"))
    assert hc == json.loads(ok("network", path, "--method", "hardy-cross", "--format", "json"))
    assert "mesh_count" in hc  # the default for a closed network stays Hardy Cross
    tolerance = data["solver_params"]["tolerance_m3min"]
    for a, b in zip(hc["branches"], out["branches"]):
        assert b["q_m3min"] == pytest.approx(a["q_m3min"], abs=4 * tolerance)
    text = ok("network", path, "--method", "newton")
    assert "Red cerrada (sin nodos de superficie)" in text and "referencia" in text


def test_closed_network_with_its_fan_curve_by_newton():
    data = load("fan_network.json")
    hc = _fan_in_network(data)
    out = json.loads(ok("network", str(EXAMPLES / "fan_network.json"), "--method", "newton", "-f", "json"))
    assert out["converged"] is True and len(out["fans"]) == 1
    fan = out["fans"][0]
    assert fan["branch_id"] == data["fan_branch_id"] and fan["in_curve_range"] is True
    assert fan["q_m3min"] == pytest.approx(hc.q_m3min, rel=5e-3)
    assert fan["pressure_pa"] == pytest.approx(hc.pressure_pa, rel=5e-3)


def test_newton_ignores_a_fixed_pressure_on_the_curve_fan_branch(tmp_path):
    # As the Hardy Cross fan operating point does: the curve governs its branch.
    data = load("fan_network.json")
    plain = json.loads(ok("network", str(EXAMPLES / "fan_network.json"), "--method", "newton", "-f", "json"))
    for b in data["network"]["branches"]:
        if b["branch_id"] == data["fan_branch_id"]:
            b["fan_pressure_pa"] = 500.0
    declared = tmp_path / "declared.json"
    declared.write_text(json.dumps(data))
    assert json.loads(ok("network", str(declared), "--method", "newton", "-f", "json")) == plain
    text = ok("network", str(declared), "--method", "newton")
    assert (f"El fan_pressure_pa declarado en el ramal '{data['fan_branch_id']}' se ignora: lo gobierna "
            "la curva del ventilador.") in text


def test_config_table_overrides_single_values_of_the_preset(tmp_path):
    base = (EXAMPLES / "demand.toml").read_text()
    custom = tmp_path / "custom.toml"
    custom.write_text(base.replace('standard = "DS132_Chile"\n',
                                   'standard = "DS132_Chile"\n[config]\ndiesel_hp_factor = 4.0\n', 1))
    plain = json.loads(ok("demand", str(EXAMPLES / "demand.toml"), "-f", "json"))
    changed = json.loads(ok("demand", str(custom), "-f", "json"))
    assert changed["standard"] == "DS132_Chile"
    before = plain["zones"][0]["demand"]["diesel"]
    after = changed["zones"][0]["demand"]["diesel"]
    assert (before["hp_factor_base"], after["hp_factor_base"]) == (
        tirova.RegulatoryConfig.chile().diesel_hp_factor, 4.0)


def test_demo_prints_the_full_audit():
    text = ok("demo")
    for heading in ("Auditoria de ventilacion", "Demanda de ventilacion", "Balance de cobertura",
                    "Dimensionamiento de ducto", "Balance de la red", "Ventilador de la red"):
        assert heading in text
    for zone in ("Frente NV-4200", "Tajo 420-S", "Rampa principal"):
        assert zone in text
    data = json.loads(ok("demo", "--format", "json"))
    assert set(data) == {"title", "standard", "demand", "survey", "duct", "network", "fan"}
    assert data["fan"]["converged"] is True and data["survey"]["compliant"] is False
    assert data["duct"]["feasible"] is True
    assert [z["demand"]["q_total_m3min"] > 0 for z in data["demand"]["zones"]] == [True] * 3


def test_demo_input_is_a_valid_document_for_every_subcommand(tmp_path):
    mine = tmp_path / "mine.toml"
    ok("demo", "--print-input", "--output", str(mine))
    assert mine.read_text().startswith("# Built-in example mine")
    for command in ("demand", "survey", "duct", "network", "fan"):
        ok(command, str(mine), "--format", "json")


def test_markdown_and_output_file(tmp_path):
    target = tmp_path / "report.md"
    proc = run("survey", str(EXAMPLES / "survey.toml"), "--format", "markdown", "--output", str(target))
    assert proc.returncode == 0 and proc.stdout == ""
    md = target.read_text(encoding="utf-8")
    assert md.startswith("# Levantamiento semestral")
    assert "| Zona | Requerido [m3/min] |" in md and "|---|---:|" in md
    assert "**Advertencias:**" in md


def test_console_script_matches_python_m():
    script = shutil.which("tirova", path=str(Path(sys.executable).parent))
    if script is None:
        pytest.skip("the tirova console script is not installed beside this interpreter")
    assert ok(script, "fan", str(EXAMPLES / "fan.toml"), module=False) == ok("fan", str(EXAMPLES / "fan.toml"))


def test_help_lists_the_subcommands():
    text = ok("--help")
    for command in ("demo", "demand", "survey", "duct", "network", "fan"):
        assert command in text
    assert "--format" in ok("survey", "--help") and "--plot" in ok("survey", "--help")
    assert "--method {newton,hardy-cross}" in ok("network", "--help")
    assert "--method" not in ok("fan", "--help")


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
    ("engine.toml",
     '[[zones]]\nzone_name = "A"\n[zones.input]\npersonnel = {num_workers = 5}\n'
     '[[zones]]\nzone_name = "B"\n[zones.input]\nface_area_m2 = -3.0\npersonnel = {num_workers = 5}\n',
     "demand",
     "engine.toml: zones[1].input: Error de dominio [Tirova]: El parametro 'face_area_m2' debe ser "
     "estrictamente positivo (> 0). Valor recibido: -3.000000."),
    ("fleet.toml", '[[zones]]\n[[zones.input.diesel_fleet.equipment]]\nname = "x"\nhorsepower = -5.0\n',
     "demand", "fleet.toml: zones[0].input.diesel_fleet.equipment[0]: Error de dominio [Tirova]: "),
    ("meas.toml",
     '[[zones]]\nzone_name = "A"\n[zones.input]\npersonnel = {num_workers = 5}\n'
     '[zones.measurement]\nq_measured_m3min = 10.0\n'
     '[[zones]]\nzone_name = "B"\n[zones.input]\npersonnel = {num_workers = 5}\n',
     "survey", "meas.toml: zones[1].measurement: Error de dominio [Tirova]: ZoneMeasurement debe tener "
               "exactamente una fuente"),
    ("dup.toml",
     '[[zones]]\nzone_name = "A"\n[zones.input]\npersonnel = {num_workers = 5}\n'
     '[[zones]]\nzone_name = "A"\n[zones.input]\npersonnel = {num_workers = 5}\n',
     "survey", "dup.toml: zones[1].zone_name: Error de dominio [Tirova]: nombre de zona duplicado"),
    ("cov.toml", '[coverage]\noverventilation_factor = 0.5\n[[zones]]\nzone_name = "A"\n', "survey",
     "cov.toml: coverage: Error de dominio [Tirova]: "),
    ("net.toml",
     '[[network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\nr_manual = 0.1\n'
     '[[network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "s"\n',
     "network", "net.toml: network.branches[1]: Error de dominio [Tirova]: ramal 'b': la resistencia "
                "debe tener exactamente una fuente"),
    ("airway.toml",
     '[[network.branches]]\nbranch_id = "a"\nfrom_node = "s"\nto_node = "x"\n'
     'airway = { length_m = -1.0, perimeter_m = 4.0, area_m2 = 1.0, lining = "Shotcrete" }\n'
     '[[network.branches]]\nbranch_id = "b"\nfrom_node = "x"\nto_node = "s"\nr_manual = 0.1\n',
     "network", "airway.toml: network.branches[0].airway: Error de dominio [Tirova]: "),
    ("curve.toml", 'r_system_ns2m8 = 0.5\n[curve]\npoints = [{ q_m3min = 100.0, pressure_pa = 10.0 }]\n',
     "fan", "curve.toml: curve: Error de dominio [Tirova]: FanCurve requiere al menos 2 puntos de catalogo."),
    ("both.toml", 'r_system_ns2m8 = 0.5\nfan_branch_id = "f"\n[curve]\nfan_id = "x"\n'
                  '[[network.branches]]\nbranch_id = "f"\n', "fan",
     "both.toml: r_system_ns2m8: give either r_system_ns2m8 or network with fan_branch_id, not both"),
    ("nonet.toml", 'title = "x"\n', "network",
     "nonet.toml: network: missing (the network command needs network, or mine_network"),
    ("mfan.toml", MINE + FAN.replace('"a"', '"z"'), "network",
     "mfan.toml: mine_network.fans[0].branch_id: Error de dominio [Tirova]: ventilador 'F': el ramal "
     "'z' no existe en la red."),
    ("mcurve.toml", MINE + FAN + FAN.replace('{ q_m3min = 200.0, pressure_pa = 200.0 }', ''), "network",
     "mcurve.toml: mine_network.fans[1].curve: Error de dominio [Tirova]: FanCurve requiere al menos 2 "
     "puntos de catalogo."),
    ("munits.toml", MINE + FAN + "parallel_units = 0\n", "network",
     "munits.toml: mine_network.fans[0].parallel_units: Error de dominio [Tirova]: "),
    ("mreg.toml", MINE + 'regulator_r_ns2m8 = -1.0\n', "network",
     "mreg.toml: mine_network.branches[1].regulator_r_ns2m8: Error de dominio [Tirova]: "),
    ("mfixed.toml", MINE + 'fixed_q_m3min = nan\n', "network",
     "mfixed.toml: mine_network.branches[1].fixed_q_m3min: Error de dominio [Tirova]: "),
    ("mnode.toml", MINE + '[[mine_network.nodes]]\nnode_id = "q"\n', "network",
     "mnode.toml: mine_network.nodes[1].node_id: Error de dominio [Tirova]: el nodo 'q' no pertenece "
     "a ningun ramal."),
    ("msurf.toml", MINE + '[[mine_network.nodes]]\nnode_id = "t"\nsurface = true\ninflow_m3min = 5.0\n',
     "network", "msurf.toml: mine_network.nodes[1].inflow_m3min: Error de dominio [Tirova]: el nodo de "
                "superficie 't' no admite caudal impuesto"),
    ("mdup.toml", MINE + '[[mine_network.branches]]\nbranch_id = "a"\nfrom_node = "t"\nto_node = "s"\n'
                         'r_manual = 0.1\n', "network",
     "mdup.toml: mine_network.branches[2].branch_id: Error de dominio [Tirova]: branch_id duplicado: 'a'."),
    ("msrc.toml", MINE + 'airway = { length_m = 10.0 }\n', "network",
     "msrc.toml: mine_network.branches[1]: Error de dominio [Tirova]: ramal 'b': la resistencia debe "
     "tener exactamente una fuente"),
    ("mairway.toml", MINE.replace('r_manual = 0.1\n', 'airway = { length_m = -1.0 }\n', 1), "network",
     "mairway.toml: mine_network.branches[0].airway: Error de dominio [Tirova]: "),
    ("mparams.toml", MINE + '[mine_solver_params]\nmax_iterations = 0\n', "network",
     "mparams.toml: mine_solver_params: Error de dominio [Tirova]: "),
    ("mclosed.toml", MINE.replace('surface = true', 'inflow_m3min = 10.0'), "network",
     "mclosed.toml: mine_network.nodes: Error de dominio [Tirova]: red cerrada (sin nodos de superficie)"),
    ("mtype.toml", MINE + '[[mine_network.fans]]\nparallel_units = "two"\n', "network",
     "mtype.toml: mine_network.fans[0].parallel_units: expected an integer, got string 'two'"),
]


@pytest.mark.parametrize("name, content, command, message", BAD, ids=[b[0] for b in BAD])
def test_bad_input_is_one_line_with_exit_status_2(tmp_path, name, content, command, message):
    if content is not None:
        (tmp_path / name).write_text(content, encoding="utf-8")
    proc = run(command, name, cwd=tmp_path)
    assert proc.returncode == 2
    assert proc.stdout == ""
    assert "Traceback" not in proc.stderr
    lines = proc.stderr.splitlines()
    assert len(lines) == 1, proc.stderr
    assert lines[0].startswith("tirova: error: " + message), lines[0]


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
def test_method_errors_are_one_line_with_exit_status_2(tmp_path, name, method, message):
    (tmp_path / "inflow.toml").write_text(
        CLOSED + '[[mine_network.nodes]]\nnode_id = "x"\ninflow_m3min = 5.0\n'
                 '[[mine_network.nodes]]\nnode_id = "s"\ninflow_m3min = -5.0\n')
    (tmp_path / "closed.toml").write_text(CLOSED)
    (tmp_path / "twice.toml").write_text((EXAMPLES / "network.toml").read_text() + CLOSED)
    (tmp_path / "withcurve.toml").write_text('fan_branch_id = "a"\n' + CLOSED)
    proc = run("network", name, *(["--method", method] if method else []), cwd=tmp_path)
    assert proc.returncode == 2 and proc.stdout == ""
    lines = proc.stderr.splitlines()
    assert len(lines) == 1 and "Traceback" not in proc.stderr, proc.stderr
    assert lines[0].startswith("tirova: error: "), lines[0]
    assert message in lines[0]


def test_closed_mine_network_solves_by_newton_and_bad_method_is_a_usage_error(tmp_path):
    (tmp_path / "closed.toml").write_text(CLOSED)
    out = json.loads(ok("network", "closed.toml", "-f", "json", cwd=tmp_path))
    assert out["converged"] is True
    assert [b["q_m3min"] for b in out["branches"]] == [pytest.approx(60.0 * 500.0 ** 0.5)] * 2
    proc = run("network", "closed.toml", "--method", "loops", cwd=tmp_path)
    assert proc.returncode == 2 and "invalid choice: 'loops'" in proc.stderr


def test_unwritable_output_and_plot_targets_are_one_line_errors(tmp_path):
    blocker = tmp_path / "not-a-dir"
    blocker.write_text("x")
    proc = run("fan", str(EXAMPLES / "fan.toml"), "--output", str(blocker / "out.txt"))
    assert proc.returncode == 2 and "cannot write the report" in proc.stderr
    assert len(proc.stderr.splitlines()) == 1 and "Traceback" not in proc.stderr
    if importlib.util.find_spec("matplotlib") is None:
        return  # --plot without matplotlib has its own test
    proc = run("fan", str(EXAMPLES / "fan.toml"), "--plot", str(blocker))
    assert proc.returncode == 2 and "cannot create the plot directory" in proc.stderr


def test_usage_errors_exit_with_status_2():
    assert run().returncode == 2
    assert run("demand").returncode == 2
    assert run("survey", "x.toml", "--format", "xml").returncode == 2


def test_plot_without_matplotlib_is_a_one_line_error(monkeypatch, capsys, tmp_path):
    from tirova.cli import main
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.setitem(sys.modules, "matplotlib.figure", None)
    assert main(["fan", str(EXAMPLES / "fan.toml"), "--plot", str(tmp_path)]) == 2
    captured = capsys.readouterr()
    assert captured.out == "" and list(tmp_path.iterdir()) == []
    assert captured.err == ("tirova: error: --plot needs matplotlib: install it with "
                            "pip install 'tirova[plot]'\n")
