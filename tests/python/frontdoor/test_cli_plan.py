"""`tirova plan`: the example plan through the command line, its JSON against the
Python API, the figure, and the document's errors with their key paths."""
import json
import os

import pytest

import tirova
from tirova import plan as P
from tirova.documents import load_document
from tirova.plan_run import plan_from_document

from test_cli import EXAMPLES, cli

EXAMPLE = EXAMPLES / "plan.toml"
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="two variable-speed fans: scipy loads numpy")


def test_json_is_the_plan_the_api_gives(capsys):
    status, out, _ = cli(capsys, "plan", EXAMPLE, "--format", "json")
    assert status == 0
    data = json.loads(out)
    year = P.plan_year(plan_from_document(load_document(EXAMPLE)))
    assert [p["period"] for p in data["periods"]] == ["Produccion", "Voladura y limpieza"]
    for got, o in zip(data["periods"], year.periods):
        assert got["verified"] is True and got["power_kw"] == o.power_kw
        assert [f["speed_ratio"] for f in got["fans"]] == [f.speed_ratio for f in o.fans]
        assert got["check"]["compliant"] is True
        assert got["check"]["coverage"] == tirova.to_dict(o.check.coverage)
        # A regulator is an opening smaller than its airway (14 m2 stopes), or none at all:
        # the critical path's is fully open.
        assert any(z["regulator_r_ns2m8"] == 0.0 and z["regulator_area_m2"] is None for z in got["zones"])
        assert all(z["regulator_area_m2"] is None or z["regulator_area_m2"] < 14.0 for z in got["zones"])
    assert data["energy_saved_kwh"] == year.energy_saved_kwh


@pytest.mark.parametrize("fmt", ["text", "markdown"])
def test_report_gives_requirements_settings_power_and_verification(capsys, fmt):
    status, out, _ = cli(capsys, "plan", EXAMPLE, "--format", fmt)
    assert status == 0
    for text in ("Tajeo 410", "diesel (Q_Eq)", "DS 024-2016-EM, Art. 246", "Ajustes de minima potencia",
                 "Verificacion", "CUMPLE: la red resuelta con los ajustes", "Ventilacion a demanda",
                 "blasting (Q_Exp)", "Art. 248"):
        assert text in out


@pytest.mark.parametrize("edit, path", [
    ('branches = ["tajeo-410"]', 'branches = "tajeo-410"'),
    ('name = "Rampa 600"', 'nombre = "Rampa 600"'),
    ('min_speed = 0.55\nmax_speed = 1.1\n\n[[plan.periods]]', 'min_speed = "x"\nmax_speed = 1.1\n\n[[plan.periods]]'),
])
def test_document_errors_name_their_key(capsys, tmp_path, edit, path):
    text = EXAMPLE.read_text(encoding="utf-8")
    assert edit in text
    bad = tmp_path / "bad.toml"
    bad.write_text(text.replace(edit, path, 1), encoding="utf-8")
    status, _, err = cli(capsys, "plan", bad)
    assert status == 2
    assert err.count("\n") == 1 and "plan." in err


def test_a_domain_error_of_the_plan_is_a_one_line_input_error(capsys, tmp_path):
    text = EXAMPLE.read_text(encoding="utf-8").replace('branches = ["rampa-600"]', 'branches = ["nada"]')
    bad = tmp_path / "bad.toml"
    bad.write_text(text, encoding="utf-8")
    status, _, err = cli(capsys, "plan", bad)
    assert status == 2 and "el ramal 'nada' no existe en la red" in err and err.count("\n") == 1


def test_plan_frames_carry_the_plan_figures():
    pytest.importorskip("pandas")
    year = P.plan_year(plan_from_document(load_document(EXAMPLE)))
    tables = tirova.plan_frames(year)
    zones, fans = tables["zones"], tables["fans"]
    assert list(zones.index.names) == ["period", "zone"] and len(zones) == 6
    for o in year.periods:
        for z in o.check.zones:
            row = zones.loc[(o.period, z.name)]
            assert row["q_required [m3/min]"] == z.q_required_m3min
            assert row["q_planned [m3/min]"] == z.q_simulated_m3min
        for f in o.fans:
            assert fans.loc[(o.period, f.fan_id), "speed_ratio"] == f.speed_ratio
    assert tirova.plan_frames(year.periods[0])["fans"].shape[0] == len(year.periods[0].fans)
    with pytest.raises(TypeError, match="PlanYear or a PlanOptimum"):
        tirova.plan_frames(year.periods[0].check)
