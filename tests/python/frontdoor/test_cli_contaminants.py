"""`tirova contaminants`, in process through ``tirova.cli.main(argv)``: the report of
the example mine against the engine called directly, the JSON data, figures and
input errors."""

import json
import math
import tomllib
from pathlib import Path

import pytest

import tirova
from tirova.cli import main

from test_cli import cli
from tirova.contaminants import fume_path

ROOT = Path(__file__).resolve().parents[3]
EXAMPLE = ROOT / "examples" / "contaminants.toml"


def ok(capsys, *args):
    status, out, err = cli(capsys, *args)
    assert status == 0, err
    return out


def test_json_matches_the_engine_on_the_same_records(capsys):
    data = json.loads(ok(capsys, "contaminants", EXAMPLE, "--format", "json"))
    raw = tomllib.loads(EXAMPLE.read_text())
    net = tirova.from_dict(tirova.MineNetwork, raw["mine_network"])
    atm = tirova.from_dict(tirova.AtmosphericParams, raw["atmospheric"])
    balance = tirova.MineNetworkSolver.solve(net, atm)
    model = tirova.from_dict(tirova.TransportModel, raw["contaminants"])
    params = tirova.from_dict(tirova.TransportParams, raw["transport_params"])
    steady = tirova.TransportSolver.steady(net, balance, model, atm, params)
    transient = tirova.TransportSolver.transient(net, balance, model, atm, params)
    assert data["steady"] == json.loads(json.dumps(tirova.to_dict(steady)))
    assert data["transient"]["nodes"] == json.loads(json.dumps(tirova.to_dict(transient)["nodes"]))
    assert data["steady"]["mass_balance_closed"] and data["transient"]["mass_balance_closed"]
    # The blast: 180 kg of emulsion at 30 L CO/kg into 1200 m3 is 4500 ppm.
    face = next(n for n in data["transient"]["nodes"] if n["node_id"] == "FRENTE")
    assert face["peak_ppm"] == pytest.approx(180.0 * 30.0 / 1000.0 / 1200.0 * 1e6)
    zones = {z["node_id"]: z["fume_path"] for z in data["zones"]}
    assert zones["FRENTE"] == ["FRENTE", "N2", "superficie"]


def test_text_report_per_zone(capsys):
    out = ok(capsys, "contaminants", EXAMPLE)
    assert out.startswith("Humos de voladura - Mina Huaylla")
    assert "Limite de reingreso : 25.00 ppm (DS 024-2016-EM, Anexo 15, fila 33" in out
    assert "Ruta de los humos" in out and "FRENTE > N2 > superficie" in out
    assert "(cerrado)" in out and "NO cerrado" not in out


def test_markdown_report(capsys, tmp_path):
    target = tmp_path / "humos.md"
    ok(capsys, "contaminants", EXAMPLE, "--format", "markdown", "--output", target)
    md = target.read_text(encoding="utf-8")
    assert md.startswith("# Humos de voladura")
    assert "| Zona | C perm. [ppm] |" in md


@pytest.mark.parametrize("change, path, text", [
    (lambda d: d.pop("contaminants"), "contaminants", "missing"),
    (lambda d: d["contaminants"]["sources"][0].update(mass_kg_s=-1.0),
     "contaminants.sources[0].mass_kg_s", "no puede ser negativo"),
    (lambda d: d["contaminants"]["blasts"][0].update(node_id="X"),
     "contaminants.blasts[0].node_id", "'X' no existe"),
    (lambda d: d.setdefault("transport_params", {}).update(output_step_s=0.0),
     "transport_params.output_step_s", ""),
    (lambda d: d["contaminants"].update(unknown=1), "contaminants.unknown", "unknown"),
])
def test_input_errors_name_the_document_key(capsys, tmp_path, change, path, text):
    data = tomllib.loads(EXAMPLE.read_text())
    change(data)
    target = tmp_path / "bad.json"
    target.write_text(json.dumps(data))
    status, out, err = cli(capsys, "contaminants", target)
    assert status == 2 and out == ""
    assert f"{target}: {path}: " in err and text in err


def test_unconverged_balance_is_an_input_error(capsys, tmp_path):
    data = tomllib.loads(EXAMPLE.read_text())
    data["mine_solver_params"] = {"max_iterations": 1}
    target = tmp_path / "short.json"
    target.write_text(json.dumps(data))
    status, _out, err = cli(capsys, "contaminants", target)
    assert status == 2 and "did not converge" in err


def test_fume_path_follows_the_largest_outflow_and_stops_at_a_loop():
    net = tirova.from_dict(tirova.MineNetwork, {
        "branches": [
            {"branch_id": "in", "from_node": "S", "to_node": "A", "r_manual": 0.05,
             "fan_pressure_pa": 400.0},
            {"branch_id": "ab", "from_node": "A", "to_node": "B", "r_manual": 0.02,
             "fan_pressure_pa": 1200.0},
            {"branch_id": "ba", "from_node": "B", "to_node": "A", "r_manual": 0.01},
            {"branch_id": "out", "from_node": "B", "to_node": "S", "r_manual": 0.05}],
        "nodes": [{"node_id": "S", "surface": True}]})
    balance = tirova.MineNetworkSolver.solve(net, tirova.AtmosphericParams())
    steady = tirova.TransportSolver.steady(net, balance, tirova.TransportModel())
    q = {b.branch_id: b.q_m3s for b in balance.branches}
    assert q["ba"] > q["out"] > 0  # most of B's air goes back to A
    assert fume_path(steady, "B") == ["B", "A", "B (recirculacion)"]
    assert not math.isnan(steady.nodes[0].air_age_s)
