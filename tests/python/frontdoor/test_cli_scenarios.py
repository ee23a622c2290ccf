"""`tirova scenarios`, in process through ``tirova.cli.main(argv)``: the example's
report and JSON data against the Python API, figures and input errors."""

import json
import os
import tomllib
from pathlib import Path

import pytest

# The Monte Carlo draws with numpy and the figures load matplotlib: not in the sanitized
# interpreter (the batch engine's own tests run there).
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="numpy: not run in the sanitized interpreter")

import tirova
from tirova import scenarios as sc
from tirova.cli import main

from test_cli import cli

ROOT = Path(__file__).resolve().parents[3]
EXAMPLE = ROOT / "examples" / "scenarios.toml"


def ok(capsys, *args):
    status, out, err = cli(capsys, *args)
    assert status == 0, err
    return out


def small(tmp_path, change=None):
    data = tomllib.loads(EXAMPLE.read_text())
    data["scenarios"]["monte_carlo"]["samples"] = 40
    if change is not None:
        change(data)
    target = tmp_path / "escenarios.json"
    target.write_text(json.dumps(data))
    return data, target


def test_json_matches_the_python_api(capsys, tmp_path):
    raw, target = small(tmp_path)
    data = json.loads(ok(capsys, "scenarios", target, "--format", "json", "--threads", "2"))
    net = tirova.from_dict(tirova.MineNetwork, raw["mine_network"])
    atm = tirova.from_dict(tirova.AtmosphericParams, raw["atmospheric"])
    params = tirova.from_dict(tirova.MineNetworkSolverParams, raw["mine_solver_params"])
    zones = [sc.Zone(**z) for z in raw["scenarios"]["zones"]]
    cont = sc.contingency(net, atm, zones, doors=["nivel-3850"], params=params, threads=1)
    assert [c["name"] for c in data["contingency"]["cases"]] == [c.name for c in cont.cases]
    mc = sc.monte_carlo(net, atm, zones, [sc.Uncertainty(**u) for u in
                                          raw["scenarios"]["monte_carlo"]["uncertainties"]],
                        samples=40, seed=2026, params=params, threads=1)
    assert data["monte_carlo"]["flows_m3min"] == mc.flows_m3min.tolist()
    z = data["monte_carlo"]["zones"][0]
    assert z["percentiles_m3min"]["p50"] == mc.zones[0].percentiles_m3min[50.0]


def test_text_and_markdown_reports(capsys, tmp_path):
    _, target = small(tmp_path)
    out = ok(capsys, "scenarios", target)
    assert out.startswith("Escenarios - Mina Pallca")
    row = next(line for line in out.splitlines() if "bloqueo nivel-3900 " in line)
    assert row.split()[2:7] == ["ramal", "bloqueado", "si", "100.0", "%"]
    assert "Nivel 3900: 0.0 de 9600.0 m3/min (-100.0 %)" in row
    assert "Prob. de cumplir" in out and "Metropolis y Ulam (1949)" in out
    md_file = tmp_path / "e.md"
    ok(capsys, "scenarios", target, "--format", "markdown", "--output", md_file)
    md = md_file.read_text(encoding="utf-8")
    assert md.startswith("# Escenarios") and "| Caso | Tipo | Resuelto |" in md


def test_figures(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    _, target = small(tmp_path)
    out = tmp_path / "figs"
    ok(capsys, "scenarios", target, "--plot", out)
    assert sorted(p.name for p in out.iterdir()) == ["contingency.png", "zone_flows.png"]


def test_a_base_network_that_does_not_balance_exits_3(capsys, tmp_path):
    _, target = small(tmp_path, lambda d: d["mine_solver_params"].update(max_iterations=1))
    status, out, _ = cli(capsys, "scenarios", target)
    assert status == 3 and "NO convergio en 1 iteraciones" in out


def test_a_case_that_does_not_converge_is_listed_not_judged(capsys, tmp_path):
    # A return of almost no resistance beyond the door: opened, the balance overflows.
    def change(d):
        d["mine_network"]["branches"][5]["r_manual"] = 1e-300
    _, target = small(tmp_path, change)
    out = ok(capsys, "scenarios", target)
    assert "sin solucion: 0; sin convergencia: 1" in out
    row = next(line for line in out.splitlines() if line.lstrip().startswith("puerta abierta"))
    assert row.split()[5:8] == ["NO", "converge", "-"]
    assert "el balance no convergio" in row


@pytest.mark.parametrize("given", ["-1", "1025", "99999999999999999999", "dos"])
def test_threads_option_outside_its_range_is_a_usage_error(capsys, tmp_path, given):
    _, target = small(tmp_path)
    with pytest.raises(SystemExit) as exc:
        main(["scenarios", str(target), "--threads", given])
    assert exc.value.code == 2
    assert "argument --threads: expected an integer from 0 to 1024" in capsys.readouterr().err


def _set(*keys, value):
    def change(d):
        node = d
        for k in keys[:-1]:
            node = node[k]
        node[keys[-1]] = value
    return change


@pytest.mark.parametrize("change, path, text", [
    (lambda d: d.pop("scenarios"), "scenarios", "missing"),
    (_set("scenarios", "zones", value=[]), "scenarios.zones", "at least one zone"),
    (_set("scenarios", "zones", 0, "branches", value=["nada"]), "scenarios.zones[0].branches[0]",
     "el ramal 'nada' no existe"),
    (_set("scenarios", "zones", 0, "required_m3min", value=-5.0),
     "scenarios.zones[0].required_m3min", ">= 0"),
    (_set("scenarios", "zones", 0, "extra", value=1), "scenarios.zones[0].extra", "unknown key"),
    (_set("scenarios", "contingency", "fans", value=["X"]), "scenarios.contingency.fans[0]",
     "'X' no existe"),
    (_set("scenarios", "contingency", "blocked", value=5), "scenarios.contingency.blocked",
     "lista de ids"),
    (_set("scenarios", "contingency", "doors", value=[3]), "scenarios.contingency.doors[0]",
     "se esperaba un id"),
    (_set("scenarios", "monte_carlo", "uncertainties", 0, "branches", value=7),
     "scenarios.monte_carlo.uncertainties[0].branches", "lista de ramales"),
    (_set("scenarios", "monte_carlo", "samples", value=0), "scenarios.monte_carlo.samples",
     ">= 1"),
    (_set("scenarios", "monte_carlo", "uncertainties", 0, "distribution", value="beta"),
     "scenarios.monte_carlo.uncertainties[0].distribution", "desconocida"),
    (_set("scenarios", "threads", value=-2), "scenarios.threads", "[0, 1024]"),
    (_set("scenarios", "threads", value=2**63), "scenarios.threads", "[0, 1024]"),
    (lambda d: [d["scenarios"].pop("contingency"), d["scenarios"].pop("monte_carlo")],
     "scenarios", "nothing to run"),
])
def test_input_errors_name_the_document_key(capsys, tmp_path, change, path, text):
    _, target = small(tmp_path, change)
    status, out, err = cli(capsys, "scenarios", target)
    assert status == 2 and out == ""
    assert f"{target}: {path}: " in err and text in err


def test_zones_from_the_documents_ventilation_plan(capsys, tmp_path):
    data = tomllib.loads((ROOT / "examples" / "plan.toml").read_text())
    data["scenarios"] = {"contingency": {"blocked": [], "fans": "all"}}
    target = tmp_path / "plan_escenarios.json"
    target.write_text(json.dumps(data))
    out = json.loads(ok(capsys, "scenarios", target, "--format", "json"))
    names = [z["name"] for z in data["plan"]["zones"]]
    assert [z["name"] for z in out["zones"]] == names
    assert all(z["required_m3min"] > 0 for z in out["zones"])
    assert {c["kind"] for c in out["contingency"]["cases"]} == {"ventilador detenido"}
