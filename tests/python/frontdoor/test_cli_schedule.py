"""`tirova scenarios` with [scenarios.schedule]: the plan's periods end to end (report,
JSON against the Python API, figure) and input errors located in the document."""

import json
import math
import os
import tomllib
from pathlib import Path

import pytest

# The plan's optimum over two variable-speed fans uses scipy and the figure matplotlib,
# which load numpy: not in the sanitized interpreter (the engine tests of the schedule
# run there).
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="numpy: not run in the sanitized interpreter")

from tirova import scenarios as sc  # noqa: E402
from test_cli import cli  # noqa: E402
from test_cli_scenarios import _set  # noqa: E402
from tirova.documents import load_document  # noqa: E402
from tirova.plan_run import plan_from_document  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]
EXAMPLE = ROOT / "examples" / "schedule.toml"


def document(tmp_path, change=None):
    data = tomllib.loads(EXAMPLE.read_text())
    if change is not None:
        change(data)
    target = tmp_path / "programa.json"
    target.write_text(json.dumps(data))
    return target


def test_the_example_end_to_end(capsys, tmp_path):
    pytest.importorskip("matplotlib")
    status, out, err = cli(capsys, "scenarios", EXAMPLE, "--plot", tmp_path / "figs")
    assert status == 0, err
    assert "Programa por periodos del plan" in out and "Con los ajustes optimos del plan" in out
    row = next(line for line in out.splitlines()
               if line.startswith("  Voladura y limpieza  Rampa 600") and "NO" in line)
    assert row.split()[-1] == "NO" and "blasting (Q_Exp)" in row
    assert "Contingencias por periodo" in out and "ventilador detenido VP-1" in out
    assert sorted(p.name for p in (tmp_path / "figs").iterdir()) == ["contingency.png", "schedule.png"]
    md = tmp_path / "programa.md"
    assert cli(capsys, "scenarios", EXAMPLE, "--format", "markdown", "--output", md)[0] == 0
    assert "| Periodo | Zona | Requerido | Factor | Entregado |" in md.read_text(encoding="utf-8")


def test_json_is_the_python_api(capsys, tmp_path):
    status, out, err = cli(capsys, "scenarios", EXAMPLE, "--format", "json", "--threads", "1")
    assert status == 0, err
    data = json.loads(out)["schedule"]
    plan = plan_from_document(load_document(EXAMPLE))
    raw = tomllib.loads(EXAMPLE.read_text())
    api = sc.schedule(plan, speeds=raw["scenarios"]["schedule"]["speeds"], optimised=True,
                      contingency=raw["scenarios"]["contingency"], threads=2)
    assert data == json.loads(json.dumps(api.data()))
    assert [p["short"] for p in data["periods"]] == [[], ["Rampa 600"], []]
    assert all(p["compliant"] for p in data["optimised"])
    # Three distinct optima and the network as it stands, at two speeds: four batches.
    assert data["batch_calls"] == 4 and len(data["settings"]) == 5


def test_a_schedule_alone_takes_the_plans_zones(capsys, tmp_path):
    def only(d):
        d["scenarios"] = {"schedule": True}
    status, out, err = cli(capsys, "scenarios", document(tmp_path, only), "--format", "json")
    assert status == 0, err
    data = json.loads(out)
    assert set(data) == {"zones", "schedule"} and data["schedule"]["optimised"] is None
    assert [s["name"] for s in data["schedule"]["settings"]] == ["tal como esta"]


S = ("scenarios", "schedule")


@pytest.mark.parametrize("change, path, text", [
    (lambda d: d.pop("plan"), "scenarios.schedule", "needs a [plan]"),
    (_set(*S, "extra", value=1), "scenarios.schedule.extra", "unknown key"),
    (_set(*S, value=3), "scenarios.schedule", "expected a table"),
    (_set(*S, "optimised", value="si"), "scenarios.schedule.optimised", "expected true or false"),
    (_set(*S, "speeds", "Nada", value={"VP-1": 0.9}), "scenarios.schedule.speeds.Nada",
     "el periodo 'Nada' no esta en el plan"),
    (_set(*S, "speeds", "Noche", "X", value=0.9), "scenarios.schedule.speeds.Noche.X",
     "el ventilador 'X' no existe"),
    (_set(*S, "speeds", "Noche", "VP-1", value=math.nan), "scenarios.schedule.speeds.Noche.VP-1",
     "finito > 0; recibido nan"),
    (_set(*S, "speeds", "Noche", "VP-1", value="rapido"), "scenarios.schedule.speeds.Noche.VP-1",
     "expected a number"),
    (_set(*S, "speeds", "Noche", value=0.8), "scenarios.schedule.speeds.Noche", "expected a table"),
    (_set(*S, "contingency", value={"blocked": ["nada"]}),
     "scenarios.schedule.contingency.blocked[0]", "'nada' no existe"),
    (_set(*S, "contingency", value="si"), "scenarios.schedule.contingency", "expected true, false"),
    (_set("plan", "periods", value=[]), "plan.periods", "el plan no declara periodos"),
])
def test_input_errors_name_the_document_key(capsys, tmp_path, change, path, text):
    target = document(tmp_path, change)
    status, out, err = cli(capsys, "scenarios", target)
    assert status == 2 and out == ""
    assert f"{target}: {path}: " in err and text in err


def test_schedule_frames_carry_the_schedule_figures():
    pytest.importorskip("pandas")
    import tirova

    plan = plan_from_document(load_document(EXAMPLE))
    r = sc.schedule(plan, speeds={"Noche": {"VP-1": 0.8}}, optimised=True)
    tables = tirova.schedule_frames(r)
    assert {k: len(v) for k, v in tables.items()} == {"periods": 6, "zones": 18, "fans": 12}
    for label, periods in (("asked", r.periods), ("optimised", r.optimised)):
        for p in periods:
            assert tables["periods"].loc[(label, p.period), "energy [kWh]"] == p.energy_kwh
            for z in p.zones:
                row = tables["zones"].loc[(label, p.period, z.zone)]
                assert (row["delivered [m3/min]"], row["met"]) == (z.delivered_m3min, z.met)
            for f in p.fans:
                assert tables["fans"].loc[(label, p.period, f.fan_id), "power [kW]"] == f.power_kw
    with pytest.raises(TypeError, match="ScheduleResult"):
        tirova.schedule_frames(r.periods[0])
