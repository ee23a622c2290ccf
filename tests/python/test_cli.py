"""The tirova command end to end, through a subprocess, on the shipped example files."""

import importlib.util
import json
import os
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


# ---------------------------------------------------------------------------
# Bad input: one line naming the file, the key path and the problem; exit 2
# ---------------------------------------------------------------------------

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
