"""`tirova network` with fan energy data: the fans' power, the air-power audit and the
annual energy in text, Markdown and JSON, from the document's [fan_energy]."""
import json

import pytest

import tirova
from tirova.documents import load_document

from test_cli import EXAMPLES, cli

EXAMPLE = EXAMPLES / "mine_energy.toml"


def engine_figures():
    doc = load_document(EXAMPLE)
    result = tirova.MineNetworkSolver.solve(doc.mine_network, doc.atmospheric, doc.mine_solver_params)
    audit = tirova.MineEnergyCalculator.audit(doc.mine_network, result, doc.mine_solver_params)
    annual = tirova.MineEnergyCalculator.annual(doc.mine_network, doc.atmospheric, doc.fan_energy,
                                                doc.mine_solver_params)
    return result, audit, annual


def test_json_carries_the_engine_records_unchanged(capsys):
    status, out, _ = cli(capsys, "network", EXAMPLE, "--format", "json")
    assert status == 0
    data = json.loads(out)
    result, audit, annual = engine_figures()
    assert data["fans"] == tirova.to_dict(result)["fans"]
    assert data["energy_audit"] == tirova.to_dict(audit)
    assert data["annual_energy"] == tirova.to_dict(annual)
    assert data["energy_audit"]["closed"] is True
    assert [p["name"] for p in data["annual_energy"]["periods"]] == [
        "turnos de produccion", "noche", "mantenimiento"]
    assert data["annual_energy"]["periods"][1]["fans"][0]["speed_ratio"] == 0.85


@pytest.mark.parametrize("fmt", ["text", "markdown"])
def test_report_shows_power_audit_and_annual_energy(capsys, fmt):
    status, out, _ = cli(capsys, "network", EXAMPLE, "--format", fmt)
    assert status == 0
    _, audit, annual = engine_figures()
    for heading in ("Energia de los ventiladores (todas las unidades)", "Potencia de aire: donde va",
                    "Energia anual de los ventiladores"):
        assert heading in out
    assert f"{annual.energy_kwh:,.2f}" in out and f"{annual.cost:,.2f}" in out
    assert f"{audit.input_kw:.2f} kW" in out
    assert "Identidad de energia cerrada" in out


def test_network_without_energy_data_reports_as_before(capsys):
    status, out, _ = cli(capsys, "network", EXAMPLES / "mine_network.toml", "--format", "json")
    assert status == 0
    data = json.loads(out)
    assert "energy_audit" not in data and "annual_energy" not in data
    status, text, _ = cli(capsys, "network", EXAMPLES / "mine_network.toml")
    assert "Potencia de aire" not in text


def test_bad_period_is_reported_at_its_document_path(capsys, tmp_path):
    text = EXAMPLE.read_text().replace("hours_per_year = 2190.0", "hours_per_year = -2190.0")
    path = tmp_path / "bad.toml"
    path.write_text(text)
    status, _, err = cli(capsys, "network", path)
    assert status != 0
    assert "fan_energy.periods[1].hours_per_year" in err
    assert "Error de dominio [Tirova]: " in err
