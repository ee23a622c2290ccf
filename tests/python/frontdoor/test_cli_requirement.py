"""`tirova requirement`, and the annex's requirement beside the engineering demand in
`tirova demand` and `tirova survey`, in process through ``tirova.cli.main(argv)``.

Expected figures are hand arithmetic on the example's data (written out beside each
check) or the engine called directly on records built here, never the command's own
reading of the file.
"""

import json
import os
import tomllib
from pathlib import Path

import pytest

import tirova
from tirova.cli import main

from test_cli import cli

ROOT = Path(__file__).resolve().parents[3]
EXAMPLE = ROOT / "examples" / "requirement.toml"

# QTr = 5 x 315; QMa = 3200 x 0; QTe = 30 x 20.3 x 18;
# QEq = 3 x 250 x 0.8 x 0.75 + 3 x 400 x 0.9 x 0.5 + 3 x 100 x 0.8 x 0.5 = 450 + 540 + 120;
# QT1 = 1575 + 0 + 10962 + 1110 = 13647; QFu = 0.15 x 13647 = 2047.05; QTo = 15694.05.
TERMS = {"QTr": 1575.0, "QMa": 0.0, "QTe": 10962.0, "QEq": 1110.0, "QT1": 13647.0,
         "QFu": 2047.05, "QTo": 15694.05}
Q_TO = 15694.05
# 15694.05 / 60 = 261.5675 m3/s; 15694.05 x 35.3147 = 554230.67 cfm.
TOTAL_LINE = "  Caudal requerido : 15694.05 m3/min = 261.57 m3/s = 554231 cfm"


def ok(capsys, *args):
    status, out, err = cli(capsys, *args)
    assert status == 0, err
    return out


def write(tmp_path, text, name="mine.toml"):
    path = tmp_path / name
    path.write_text(text)
    return path


def without_requirement(tmp_path):
    """The example with its [requirement] table left out."""
    lines, skip = [], False
    for line in EXAMPLE.read_text().splitlines():
        if line.startswith("["):
            skip = line.strip() == "[requirement]"
        if not skip:
            lines.append(line)
    return write(tmp_path, "\n".join(lines) + "\n", "plain.toml")


def test_requirement_text_term_by_term_then_total(capsys):
    out = ok(capsys, "requirement", EXAMPLE)
    assert out.startswith("Requerimiento de aire - Mina San Lucas\n")
    for line in ["QTr: Caudal requerido por el numero de trabajadores",
                 "  Calculo  : QTr = 5 x 315 = 1575 m3/min",
                 "  Calculo  : QMa = 3200 x 0 = 0 m3/min",
                 "  Calculo  : QTe = 30 x 20.3 x 18 = 10962 m3/min",
                 "  Calculo  : QT1 = 1575 + 0 + 10962 + 1110 = 13647 m3/min",
                 "  Calculo  : QFu = 0.15 x 13647 = 2047.05 m3/min",
                 "  Calculo  : QTo = 13647 + 2047.05 = 15694.05 m3/min",
                 TOTAL_LINE]:
        assert line in out.splitlines(), line
    # The fleet machine by machine: 3 x 400 x 0.9 x 0.5 = 540.
    (row,) = [r for r in out.splitlines() if r.startswith("  Volquete 30 t ")]
    assert row.split()[-4:] == ["400", "0.9", "0.5", "540.00"]
    # Term by term in the annex's order, then the summary with the total.
    positions = [out.index(f"\n{s}: ") for s in TERMS] + [out.index("\nResumen\n")]
    assert positions == sorted(positions)
    assert "Anexo 38, lit. a) QTr = F x N; F segun la escala del Art. 247" in out


def test_requirement_json_is_the_complete_result(capsys):
    data = json.loads(ok(capsys, "requirement", EXAMPLE, "--format", "json"))
    assert [t["symbol"] for t in data["terms"]] == list(TERMS)
    for term in data["terms"]:
        assert term["q_m3min"] == pytest.approx(TERMS[term["symbol"]], rel=1e-14)
    assert data["q_required_m3min"] == pytest.approx(Q_TO, rel=1e-14)
    assert data["q_required_m3s"] == pytest.approx(261.5675, rel=1e-14)
    assert data["q_required_cfm"] == pytest.approx(Q_TO * 35.3147, rel=1e-14)
    again = tirova.from_dict(tirova.OfficialRequirementResult, data)
    assert again.governing_term == "QTo"


def test_requirement_markdown(capsys):
    out = ok(capsys, "requirement", EXAMPLE, "--format", "markdown")
    assert "## QTe: Caudal requerido por temperatura en las labores de trabajo" in out
    assert "| Vm | Velocidad minima segun la temperatura seca | 30 | m/min |" in out
    assert "| QTo | Caudal total para la operacion | 15694.05 |" in out


def engineering_total():
    """The governor's demand of the example's two zones, from records built here."""
    governor = tirova.VentilationGovernor(tirova.RegulatoryConfig.peru())
    face = tirova.VentilationInput()
    face.zone_type = tirova.ZoneType.DevelopmentFace
    face.face_area_m2 = 15.0
    face.atmospheric.altitude_masl = 3800.0
    face.personnel = tirova.PersonnelParams()
    face.personnel.num_workers = 10
    fleet = tirova.DieselFleet()
    fleet.add_equipment("Scoop 6 yd3", 250.0, 0.8, 0.75)
    face.diesel_fleet = fleet
    stope = tirova.VentilationInput()
    stope.zone_type = tirova.ZoneType.Stope
    stope.face_area_m2 = 12.0
    stope.atmospheric.altitude_masl = 3800.0
    stope.personnel = tirova.PersonnelParams()
    stope.personnel.num_workers = 6
    return sum(governor.calculate_total_demand(z).q_total_m3min for z in (face, stope))


def test_demand_shows_both_figures_and_the_larger(capsys, tmp_path):
    q_eng = engineering_total()
    assert q_eng < Q_TO
    out = ok(capsys, "demand", EXAMPLE)
    section = out[out.index("Requerimiento normativo y demanda de ingenieria"):]
    assert "  Requerimiento normativo (Anexo 38) : 15694.05 m3/min = 261.57 m3/s = 554231 cfm" \
        in section
    assert f"  Demanda de ingenieria (gobernador) : {q_eng:.2f} m3/min" in section
    assert (f"  Mayor                              : requerimiento normativo (Anexo 38), por "
            f"{Q_TO - q_eng:.2f} m3/min") in section
    assert "suma de 2 zona(s)" in section
    # Without the table the report is the same up to that section, which is all it adds.
    plain = ok(capsys, "demand", without_requirement(tmp_path))
    assert out.startswith(plain)
    assert "Anexo 38" not in plain
    data = json.loads(ok(capsys, "demand", EXAMPLE, "--format", "json"))
    plain_data = json.loads(ok(capsys, "demand", without_requirement(tmp_path), "--format", "json"))
    assert data.pop("larger") == "official"
    assert data.pop("official_requirement")["q_required_m3min"] == pytest.approx(Q_TO, rel=1e-14)
    assert data == plain_data


def test_survey_judges_the_measured_total_against_the_annex(capsys, tmp_path):
    out = ok(capsys, "survey", EXAMPLE)
    section = out[out.index("Requerimiento normativo de la mina (Anexo 38)"):]
    # Measured 9000 + 5000 = 14000 against 15694.05: 89.2 %, short by 1694.05 -> 1695.
    for line in ["  Q medido total                                  : 14000.00 m3/min",
                 "  Cobertura frente al Anexo 38                    : 89.2 %",
                 "  Deficit frente al Anexo 38                      : 1695.00 m3/min",
                 "  Cumple el requerimiento del Anexo 38 (Art. 252) : NO"]:
        assert line in section.splitlines(), line
    plain = ok(capsys, "survey", without_requirement(tmp_path))
    assert out.startswith(plain)
    data = json.loads(ok(capsys, "survey", EXAMPLE, "--format", "json"))
    coverage = data.pop("official_coverage")
    assert (coverage["compliant"], coverage["deficit_m3min"]) == (False, 1695.0)
    data.pop("official_requirement")
    assert data == json.loads(ok(capsys, "survey", without_requirement(tmp_path),
                                 "--format", "json"))


def test_another_standard_gets_the_annex_figure_with_a_note(capsys, tmp_path):
    text = EXAMPLE.read_text().replace('standard = "DS024_Peru"', 'standard = "DS132_Chile"')
    note = ("El Anexo 38 es del reglamento peruano (DS 024-2016-EM); la demanda de ingenieria de "
            "este documento sigue DS 132 Reglamento de Seguridad Minera (Chile).")
    for command in ("demand", "survey"):
        out = ok(capsys, command, write(tmp_path, text))
        assert any(line.startswith("  Nota ") and line.endswith(": " + note)
                   for line in out.splitlines()), command
        assert "15694.05 m3/min = 261.57 m3/s" in out, command
    assert note not in ok(capsys, "demand", EXAMPLE)


def test_survey_complies_when_the_measured_total_covers_it(capsys, tmp_path):
    text = EXAMPLE.read_text().replace("q_measured_m3min = 5000.0", "q_measured_m3min = 6694.05")
    out = ok(capsys, "survey", write(tmp_path, text))
    assert "  Cumple el requerimiento del Anexo 38 (Art. 252) : si" in out.splitlines()


@pytest.mark.parametrize("text, line", [
    ('title = "x"\n',
     "mine.toml: requirement: missing (the requirement command needs it)"),
    ("[requirement]\nworkers_largest_shift = 2.5\n",
     "mine.toml: requirement.workers_largest_shift: expected an integer, got float 2.5"),
    ("[requirement]\nworkers_largest_shift = 10\n",
     "mine.toml: requirement.equipment: Error de dominio [Tirova]: la operacion declara equipos "
     "con motor petrolero (diesel_equipment = true) pero la lista de equipos esta vacia; indique "
     "la flota o declare diesel_equipment = false."),
    ("[requirement]\nworkers_largest_shift = 10\n"
     "equipment = [{ name = 'A', horsepower = 100.0 }, { name = 'B', horsepower = -1.0 }]\n",
     "mine.toml: requirement.equipment[1].horsepower: Error de dominio [Tirova]: El parametro "
     "'horsepower [HP] del equipo 'B'' debe ser estrictamente positivo (> 0). Valor recibido: "
     "-1.000000. Verifique los datos de entrada del calculo de ventilacion."),
    ("[requirement]\nworkers_largest_shift = 10\nhot_levels = 2\ndiesel_equipment = false\n",
     "mine.toml: requirement.mean_area_m2: Error de dominio [Tirova]: El parametro "
     "'mean_area_m2 [m2]' debe ser estrictamente positivo (> 0). Valor recibido: 0.000000. "
     "Verifique los datos de entrada del calculo de ventilacion."),
])
def test_bad_requirement_is_a_located_one_line_error(capsys, tmp_path, text, line):
    old = os.getcwd()
    os.chdir(tmp_path)
    try:
        status, out, err = cli(capsys, "requirement", write(tmp_path, text).name)
    finally:
        os.chdir(old)
    assert (status, out) == (2, "")
    assert err == f"tirova: error: {line}\n"


SITE_ONLY = """atmospheric = {{ altitude_masl = {altitude} }}
[requirement]
workers_largest_shift = 60
equipment = [{{ name = "LHD", horsepower = 100.0 }}]
"""


def test_requirement_without_altitude_takes_the_site_air(capsys, tmp_path):
    # Above 4000 msnm the step is 6 m3/min per person: 6 x 60 = 360 (not 3 x 60 at sea level).
    out = ok(capsys, "requirement", write(tmp_path, SITE_ONLY.format(altitude=4200.0)))
    assert "  Calculo  : QTr = 6 x 60 = 360 m3/min" in out.splitlines()
    assert "  Altitud de las labores : 4200 msnm (atmospheric del documento)" in out.splitlines()
    # Its own altitude wins over the site's.
    own = SITE_ONLY.format(altitude=4200.0) + "altitude_masl = 1000.0\n"
    out = ok(capsys, "requirement", write(tmp_path, own))
    assert "  Calculo  : QTr = 3 x 60 = 180 m3/min" in out.splitlines()
    assert "  Altitud de las labores : 1000 msnm (propia de [requirement])" in out.splitlines()
    # A bad site altitude is reported where the document gave it.
    status, _out, err = cli(capsys, "requirement", write(tmp_path, SITE_ONLY.format(altitude=-5.0)))
    assert status == 2
    assert ": atmospheric.altitude_masl: Error de dominio [Tirova]: El parametro 'altitude_masl " \
           "[msnm]' no puede ser negativo. Valor recibido: -5.000000\n" in err


def test_demand_reports_a_bad_requirement_at_its_key(capsys, tmp_path):
    data = tomllib.loads(EXAMPLE.read_text())
    text = EXAMPLE.read_text().replace("hot_levels = 18", "hot_levels = -18")
    assert data["requirement"]["hot_levels"] == 18
    status, _out, err = cli(capsys, "demand", write(tmp_path, text))
    assert status == 2
    assert err.endswith("requirement.hot_levels: Error de dominio [Tirova]: El parametro "
                        "'hot_levels' no puede ser negativo. Valor recibido: -18\n")
