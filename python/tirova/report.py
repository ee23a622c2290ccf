"""Readable reports of the results: plain text for the terminal, Markdown for
documents, and JSON (the complete records, for other programs).

A report is built once as a list of blocks (headings, key-value lists, tables,
warnings) and then rendered in the chosen format. Figures are shown rounded
for reading; the JSON output keeps every value as the engine returned it.
"""

from __future__ import annotations

import json
import math
from dataclasses import dataclass, field
from typing import Any

from tirova.records import to_dict

__all__ = ["Report", "Heading", "Pairs", "Table", "Notes", "Text", "demand_report", "demand_json",
           "sum_demand", "survey_report", "duct_report", "hardy_cross_report", "network_fan_report",
           "mine_report", "fan_report", "render", "to_json", "requirement_report",
           "official_survey_section"]


# ---------------------------------------------------------------------------
# Blocks and rendering
# ---------------------------------------------------------------------------

def _md_cell(text: str) -> str:
    return text.replace("|", "\\|").replace("\n", " ")


@dataclass
class Heading:
    level: int
    text: str

    def text_lines(self, first: bool) -> list[str]:
        underline = ("=" if self.level == 1 else "-") * len(self.text)
        return ([] if first else [""]) + [self.text, underline]

    def markdown_lines(self) -> list[str]:
        return ["#" * self.level + " " + self.text]


@dataclass
class Pairs:
    """Label and value rows (a row whose value is None is left out when built by Report.pairs)."""

    rows: list[tuple[str, str]]

    def text_lines(self, first: bool) -> list[str]:
        width = max((len(k) for k, _ in self.rows), default=0)
        return [f"  {k.ljust(width)} : {v}" for k, v in self.rows]

    def markdown_lines(self) -> list[str]:
        return (["| Dato | Valor |", "|---|---|"]
                + [f"| {_md_cell(k)} | {_md_cell(v)} |" for k, v in self.rows])


@dataclass
class Table:
    """Columns with headers; ``align`` holds one letter per column, "r" for right-aligned."""

    headers: list[str]
    rows: list[list[str]]
    align: str = ""

    def _right(self, i: int) -> bool:
        return i < len(self.align) and self.align[i] == "r"

    def text_lines(self, first: bool) -> list[str]:
        widths = [len(h) for h in self.headers]
        for row in self.rows:
            widths = [max(w, len(c)) for w, c in zip(widths, row)]

        def fmt(cells):
            parts = [c.rjust(w) if self._right(i) else c.ljust(w)
                     for i, (c, w) in enumerate(zip(cells, widths))]
            return "  " + "  ".join(parts).rstrip()

        return ([fmt(self.headers), "  " + "  ".join("-" * w for w in widths)]
                + [fmt(row) for row in self.rows])

    def markdown_lines(self) -> list[str]:
        rule = "|" + "|".join("---:" if self._right(i) else "---"
                              for i in range(len(self.headers))) + "|"
        return (["| " + " | ".join(_md_cell(h) for h in self.headers) + " |", rule]
                + ["| " + " | ".join(_md_cell(c) for c in row) + " |" for row in self.rows])


@dataclass
class Notes:
    title: str
    items: list[str]

    def text_lines(self, first: bool) -> list[str]:
        return [f"  {self.title}:"] + [f"    - {item}" for item in self.items]

    def markdown_lines(self) -> list[str]:
        return [f"**{self.title}:**", ""] + [f"- {_md_cell(item)}" for item in self.items]


@dataclass
class Text:
    line: str

    def text_lines(self, first: bool) -> list[str]:
        return [f"  {self.line}"]

    def markdown_lines(self) -> list[str]:
        return [self.line]


Block = Heading | Pairs | Table | Notes | Text


@dataclass
class Report:
    blocks: list[Block] = field(default_factory=list)

    def heading(self, level: int, text: str) -> None:
        self.blocks.append(Heading(level, text))

    def pairs(self, rows: list[tuple[str, str | None]]) -> None:
        self.blocks.append(Pairs([(k, v) for k, v in rows if v is not None]))

    def table(self, headers: list[str], rows: list[list[str]], align: str = "") -> None:
        self.blocks.append(Table(headers, rows, align))

    def notes(self, title: str, items: list[str]) -> None:
        if items:
            self.blocks.append(Notes(title, list(items)))

    def text(self, line: str) -> None:
        self.blocks.append(Text(line))

    def extend(self, other: Report) -> None:
        self.blocks.extend(other.blocks)


def _render_text(report: Report) -> str:
    out: list[str] = []
    for block in report.blocks:
        out.extend(block.text_lines(not out))
    return "\n".join(out) + "\n"


def _render_markdown(report: Report) -> str:
    out: list[str] = []
    for block in report.blocks:
        if out and out[-1] != "":
            out.append("")
        out.extend(block.markdown_lines())
    return "\n".join(out).rstrip() + "\n"


def render(report: Report, fmt: str) -> str:
    if fmt == "markdown":
        return _render_markdown(report)
    return _render_text(report)


def _json_default(value: Any):
    raise TypeError(f"not JSON serialisable: {type(value).__name__}")


def to_json(data: Any) -> str:
    """JSON text of plain data; non-finite floats are written as NaN / Infinity
    (what Python's json module reads back)."""
    return json.dumps(data, indent=2, ensure_ascii=False, default=_json_default) + "\n"


# ---------------------------------------------------------------------------
# Number formats
# ---------------------------------------------------------------------------

def _num(x: float, decimals: int = 1) -> str:
    if x is None:
        return "-"
    if not math.isfinite(x):
        return str(x)
    return f"{x:.{decimals}f}"


def q(x: float) -> str:
    """Airflow in m3/min."""
    return f"{_num(x, 1)} m3/min"


def _yes(flag: bool) -> str:
    return "si" if flag else "NO"


def _pct(ratio: float) -> str:
    return f"{_num(ratio * 100.0, 1)} %" if math.isfinite(ratio) else str(ratio)


# ---------------------------------------------------------------------------
# Demand
# ---------------------------------------------------------------------------

_FACTORS = [
    ("Personal", "q_personnel_m3min", "personnel"),
    ("Equipo diesel", "q_diesel_m3min", "diesel"),
    ("Voladura", "q_blasting_m3min", "blasting"),
    ("Polvo", "q_dust_m3min", "dust"),
    ("Carga termica", "q_thermal_m3min", "thermal"),
]


_SITE_ORIGIN = {
    "zone": "propio de la zona",
    "document": "atmospheric del documento",
    "default": "predeterminado: nivel del mar, 20 C",
}


def _site(d: Any) -> tuple[str, str, str]:
    """Altitude, barometric pressure and air density a demand was computed at,
    as the engine reports them (its AtmosphericCorrections)."""
    atm = d.atmospheric if d is not None else None
    if atm is None:
        return "-", "-", "-"
    return _num(atm.altitude_masl, 0), _num(atm.pressure_kpa, 2), _num(atm.air_density_kg_m3, 4)


def _site_line(d: Any, origin: str | None) -> str:
    altitude, pressure, density = _site(d)
    text = f"{altitude} msnm, {pressure} kPa, {density} kg/m3"
    return f"{text} ({_SITE_ORIGIN[origin]})" if origin in _SITE_ORIGIN else text


def _origin(sites: list[str], i: int) -> str | None:
    return sites[i] if i < len(sites) else None


def _zone_demand(rep: Report, name: str, d: Any, origin: str | None, level: int = 2) -> None:
    rep.heading(level, f"Demanda: {name} ({d.zone_type.name})")
    rep.pairs([("Aire de calculo", _site_line(d, origin))])
    rows = []
    for label, attr, sub in _FACTORS:
        result = getattr(d, sub)
        if result is None:
            continue
        ref = getattr(result, "regulation_ref", "")
        rows.append([label, _num(getattr(d, attr)), ref])
    if rows:
        rep.table(["Factor", "Q [m3/min]", "Cita / criterio"], rows, "lr")
    rep.pairs([
        ("Factor gobernante", d.governing_factor),
        ("Q gobernante en el frente", q(d.q_governing_m3min)),
        ("Factor de seguridad aplicado", _num(d.safety_factor_applied, 2)),
        ("Fugas", q(d.q_leakage_m3min)),
        ("Q en el ventilador", q(d.q_at_fan_m3min)),
        ("Q total requerido", f"{q(d.q_total_m3min)} = {_num(d.q_total_m3s, 2)} m3/s = "
                              f"{_num(d.q_total_cfm, 0)} CFM"),
        ("Velocidad en el frente", f"{_num(d.velocity_at_face_mps, 3)} m/s "
                                   f"(seccion {_num(d.face_area_m2, 2)} m2; cumple: {_yes(d.velocity_ok)})"),
        ("Notas", d.notes or None),
    ])
    rep.notes("Advertencias", list(d.warnings))


def sum_demand(run: Any) -> float:
    total: float = sum(result.q_total_m3min for _name, result in run.zones)
    return total


def demand_report(run: Any, title: str | None = None) -> Report:
    """Report of a demand run (``zones``: (name, VentilationDemandResult) pairs, ``sites``)."""
    rep = Report()
    rep.heading(1, title or "Demanda de ventilacion")
    rep.pairs([("Norma", run.config.standard_name)])
    for i, (name, result) in enumerate(run.zones):
        _zone_demand(rep, name, result, _origin(run.sites, i))
    rep.heading(2, "Resumen de demanda")
    rows = [[name, r.zone_type.name, r.governing_factor, _num(r.q_total_m3min)]
            for name, r in run.zones]
    rows.append(["Total", "", "", _num(sum_demand(run))])
    rep.table(["Zona", "Tipo", "Gobierna", "Q total [m3/min]"], rows, "lllr")
    official = getattr(run, "official", None)
    if official is not None:
        _official_beside_demand(rep, official, sum_demand(run), len(run.zones),
                                getattr(run, "official_note", None))
    return rep


def _site_json(d: Any, origin: str | None) -> dict | None:
    atm = d.atmospheric
    if atm is None:
        return None
    return {"altitude_masl": atm.altitude_masl, "barometric_pressure_kpa": atm.pressure_kpa,
            "air_density_kg_m3": atm.air_density_kg_m3, "source": origin}


def demand_json(run: Any) -> dict:
    data = {
        "standard": run.config.standard.name,
        "zones": [{"zone_name": name, "site": _site_json(r, _origin(run.sites, i)),
                   "demand": to_dict(r)} for i, (name, r) in enumerate(run.zones)],
        "q_total_m3min": sum_demand(run),
    }
    official = getattr(run, "official", None)
    if official is not None:
        data["official_requirement"] = to_dict(official)
        data["larger"] = _larger_key(official.q_required_m3min, sum_demand(run))
    return data


# ---------------------------------------------------------------------------
# The regulation's own requirement of the mine
# ---------------------------------------------------------------------------

_OFFICIAL_TITLE = "Caudal de aire requerido segun el Anexo 38 (DS 024-2016-EM, mod. DS 023-2017-EM)"


def _fig(x: float) -> str:
    """An input figure as written: up to four decimals, trailing zeros dropped."""
    if not math.isfinite(x):
        return str(x)
    text = f"{x:.4f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def _q2(x: float) -> str:
    return f"{_num(x, 2)} m3/min"


def _total_line(q_m3min: float, q_m3s: float, q_cfm: float) -> str:
    return f"{_q2(q_m3min)} = {_num(q_m3s, 2)} m3/s = {_num(q_cfm, 0)} cfm"


_ALTITUDE_ORIGIN = {
    "zone": "propia de [requirement]",
    "document": "atmospheric del documento",
    "default": "predeterminada: nivel del mar",
}


def requirement_report(result: Any, title: str | None = None, site: str = "") -> Report:
    """The annex's calculation as it is presented: term by term, then the total.
    ``site`` says where the altitude of the workings came from (Document.requirement_site)."""
    rep = Report()
    rep.heading(1, title or _OFFICIAL_TITLE)
    altitude = next((i.value for t in result.terms if t.symbol == "QTr" for i in t.inputs
                     if i.symbol == "h"), None)
    origin = _ALTITUDE_ORIGIN.get(site)
    rep.pairs([
        ("Operacion", "con equipos con motor petrolero" if result.diesel_equipment
         else "sin equipos con motor petrolero"),
        ("Altitud de las labores", None if altitude is None else
         f"{_fig(altitude)} msnm" + (f" ({origin})" if origin else "")),
        ("Referencia", result.regulation_ref),
    ])
    for term in result.terms:
        rep.heading(2, f"{term.symbol}: {term.name}")
        rep.table(["Dato", "Descripcion", "Valor", "Unidad"],
                  [[i.symbol, i.name, _fig(i.value), i.unit] for i in term.inputs], "llrl")
        if term.symbol == "QEq" and result.machines:
            rep.table(["Equipo", "HP", "Dm", "Fu", "3 x HP x Dm x Fu [m3/min]"],
                      [[m.name, _fig(m.horsepower), _fig(m.availability), _fig(m.utilization),
                        _num(m.q_m3min, 2)] for m in result.machines], "lrrrr")
        rep.pairs([
            ("Formula", term.formula),
            ("Calculo", term.substitution),
            (term.symbol, _q2(term.q_m3min)),
            ("Articulo", term.regulation_ref),
        ])
    rep.heading(2, "Resumen")
    rep.table(["Termino", "Descripcion", "Q [m3/min]"],
              [[t.symbol, t.name, _num(t.q_m3min, 2)] for t in result.terms], "llr")
    rep.pairs([
        ("Gobierna", result.governing_term),
        ("Caudal requerido", _total_line(result.q_required_m3min, result.q_required_m3s,
                                         result.q_required_cfm)),
    ])
    rep.notes("Advertencias", list(result.warnings))
    return rep


def _larger_key(q_official: float, q_engineering: float) -> str:
    if q_official > q_engineering:
        return "official"
    if q_engineering > q_official:
        return "engineering"
    return "equal"


def _larger_text(q_official: float, q_engineering: float) -> str:
    key = _larger_key(q_official, q_engineering)
    if key == "equal":
        return "iguales"
    diff = abs(q_official - q_engineering)
    name = "requerimiento normativo (Anexo 38)" if key == "official" else "demanda de ingenieria"
    return f"{name}, por {_q2(diff)}"


def _official_rows(official: Any) -> tuple[str, str]:
    parts = ", ".join(f"{t.symbol} {_num(t.q_m3min, 2)}" for t in official.terms
                      if t.symbol not in ("QT1", "QTo"))
    return (_total_line(official.q_required_m3min, official.q_required_m3s,
                        official.q_required_cfm),
            f"gobierna {official.governing_term}; terminos: {parts}")


def _official_beside_demand(rep: Report, official: Any, q_engineering: float, zones: int,
                            note: str | None = None) -> None:
    rep.heading(2, "Requerimiento normativo y demanda de ingenieria")
    total, rests = _official_rows(official)
    rep.pairs([
        ("Requerimiento normativo (Anexo 38)", total),
        ("Se apoya en", rests),
        ("Referencia", official.regulation_ref),
        ("Demanda de ingenieria (gobernador)", _q2(q_engineering)),
        ("Se apoya en", f"suma de {zones} zona(s), cada una con su factor gobernante"),
        ("Mayor", _larger_text(official.q_required_m3min, q_engineering)),
        ("Nota", note),
    ])
    rep.notes("Advertencias del Anexo 38", list(official.warnings))


def official_survey_section(result: Any, official: Any, coverage: Any,
                            note: str | None = None) -> Report:
    """The survey's mine balance beside the annex's requirement (Art. 252)."""
    rep = Report()
    rep.heading(2, "Requerimiento normativo de la mina (Anexo 38)")
    total, rests = _official_rows(official)
    rep.pairs([
        ("Requerimiento normativo (Anexo 38)", total),
        ("Se apoya en", rests),
        ("Demanda de ingenieria (suma de zonas)", _q2(result.q_required_total_m3min)),
        ("Mayor", _larger_text(official.q_required_m3min, result.q_required_total_m3min)),
        ("Q medido total", _q2(coverage.q_measured_m3min)),
        ("Cobertura frente al Anexo 38", _pct(coverage.coverage_ratio)),
        ("Deficit frente al Anexo 38", _q2(coverage.deficit_m3min)),
        ("Cumple el requerimiento del Anexo 38 (Art. 252)", _yes(coverage.compliant)),
        ("Referencia", coverage.regulation_ref),
        ("Nota", note),
    ])
    rep.notes("Advertencias del Anexo 38", list(official.warnings))
    return rep


# ---------------------------------------------------------------------------
# Survey
# ---------------------------------------------------------------------------

def survey_report(result: Any, title: str | None = None, standard_name: str = "",
                  sites: list[str] | None = None) -> Report:
    rep = Report()
    rep.heading(1, title or "Balance de cobertura de la mina")
    rows = []
    for z in result.zones:
        state = "CUMPLE" if z.compliant else "DEFICIT"
        if z.compliant and z.near_deficit_warning:
            state = "cumple (justo)"
        if z.overventilated:
            state += ", sobre-ventilada"
        rows.append([z.zone_name, _num(z.q_required_m3min), _num(z.q_measured_m3min),
                     _pct(z.coverage_ratio), _num(z.deficit_m3min, 0) if z.deficit_m3min else "-",
                     state])
    rep.table(["Zona", "Requerido [m3/min]", "Medido [m3/min]", "Cobertura", "Deficit [m3/min]",
               "Estado"], rows, "lrrrrl")
    rep.heading(2, "Aire de calculo por zona")
    rep.table(["Zona", "Altitud [msnm]", "Presion barometrica [kPa]", "Densidad del aire [kg/m3]",
               "Origen"],
              [[z.zone_name, *_site(z.demand), _SITE_ORIGIN.get(_origin(sites or [], i) or "", "-")]
               for i, z in enumerate(result.zones)], "lrrrl")
    stations = [[z.zone_name, s.station_id, _num(s.area_m2, 2), _num(s.velocity_mpm, 1),
                 _num(s.q_station_m3min), "si" if s.velocity_ok else "NO"]
                for z in result.zones for s in z.stations]
    if stations:
        rep.heading(2, "Estaciones de aforo")
        rep.table(["Zona", "Estacion", "Area [m2]", "v [m/min]", "Q [m3/min]", "v en rango"],
                  stations, "llrrrl")
    rep.heading(2, "Balance global")
    rep.pairs([
        ("Norma", standard_name or None),
        ("Q requerido total", q(result.q_required_total_m3min)),
        ("Q medido total", q(result.q_measured_total_m3min)),
        ("Cobertura global", _pct(result.coverage_ratio)),
        ("Deficit global", q(result.deficit_total_m3min)),
        ("Cumple cobertura global (Art. 252.f)", _yes(result.global_compliant)),
        ("Todas las zonas cubiertas (Art. 252.g)", _yes(result.all_zones_compliant)),
        ("CUMPLIMIENTO", "CUMPLE" if result.compliant else "NO CUMPLE"),
        ("Referencia", result.regulation_ref),
    ])
    rep.notes("Advertencias", result.warnings)
    return rep


# ---------------------------------------------------------------------------
# Duct sizing
# ---------------------------------------------------------------------------

def duct_report(result: Any, params: Any, economic: bool, title: str | None = None) -> Report:
    rep = Report()
    rep.heading(1, title or "Dimensionamiento de ducto")
    rep.pairs([
        ("Caudal requerido", q(params.q_m3min)),
        ("Longitud", f"{_num(params.length_m, 1)} m"),
        ("Revestimiento", params.duct_lining.name),
        ("Seleccion", "economica (energia + capital)" if economic else "tecnica (menor viable)"),
    ])
    headers = ["D [m]", "v [m/s]", "R [Ns2/m8]", "dP [Pa]"]
    align = "rrrr"
    if economic:
        headers += ["Energia [USD/a]", "Capital [USD]", "Total [USD]"]
        align += "rrr"
    headers.append("Estado")
    align += "l"
    rows = []
    for o in result.options:
        row = [_num(o.diameter_m, 2), _num(o.velocity_mps, 2), f"{o.r_total:.5g}",
               _num(o.pressure_drop_pa, 1)]
        if economic:
            row += [_num(o.energy_cost, 0), _num(o.capital_cost, 0), _num(o.total_cost, 0)]
        state = "viable" if not o.rejection_reason else o.rejection_reason
        if result.feasible and o.diameter_m == result.selected_diameter_m:
            state = "SELECCIONADO"
        row.append(state)
        rows.append(row)
    rep.table(headers, rows, align)
    rep.pairs([
        ("Diametro seleccionado", f"{_num(result.selected_diameter_m, 2)} m" if result.feasible
         else "ninguno viable"),
        ("Criterio", result.selection_criterion),
        ("Referencia", result.biblio_ref),
    ])
    rep.notes("Advertencias", result.warnings)
    return rep


# ---------------------------------------------------------------------------
# Network and fan
# ---------------------------------------------------------------------------

def _network_body(rep: Report, net: Any) -> None:
    rows = []
    for b in net.branches:
        direction = f"{b.from_node} -> {b.to_node}" if b.q_m3min >= 0 else \
            f"{b.to_node} -> {b.from_node} (invertido)"
        rows.append([b.branch_id, direction, f"{b.r_ns2m8:.5g}", _num(abs(b.q_m3min)),
                     _num(b.pressure_drop_pa, 1), _num(b.fan_pressure_pa, 1),
                     _num(b.velocity_mps * 60.0, 1) if b.velocity_mps else "-"])
    rep.table(["Ramal", "Sentido del flujo", "R [Ns2/m8]", "Q [m3/min]", "dP [Pa]",
               "Ventilador [Pa]", "v [m/min]"], rows, "llrrrrr")
    rep.pairs([
        ("Nodos / mallas", f"{net.node_count} / {net.mesh_count}"),
        ("Convergio", f"{_yes(net.converged)} ({net.iterations} pasadas, residual "
                      f"{_num(net.max_residual_m3min, 3)} m3/min)"),
        ("Referencia", net.biblio_ref),
    ])
    # The balance repeats every branch warning in its own list, in branch order.
    rep.notes("Advertencias de la red", list(net.warnings))


def _fan_body(rep: Report, run: Any) -> None:
    r = run.result
    if run.r_system_ns2m8 is not None:
        against = f"resistencia de sistema {run.r_system_ns2m8:.5g} Ns2/m8"
    else:
        against = f"ramal '{run.fan_branch_id}' de la red"
    rep.pairs([
        ("Ventilador", r.fan_id or "(sin id)"),
        ("Opera contra", against),
        ("Densidad de sitio", f"{_num(r.air_density_kg_m3, 4)} kg/m3 (factor "
                              f"{_num(r.density_factor, 4)} sobre la curva)"),
        ("Punto de operacion", f"{q(r.q_m3min)} a {_num(r.pressure_pa, 1)} Pa"),
        ("Dentro del catalogo", _yes(r.in_curve_range)),
        ("Convergio", _yes(r.converged) + (f" ({r.iterations} balances de red)"
                                           if run.fan_branch_id else "")),
        ("Pico de la curva", f"{q(r.q_peak_m3min)} a {_num(r.pressure_peak_pa, 1)} Pa"),
        ("Margen de stall", f"{_pct(r.stall_margin_actual)} (requerido "
                            f"{_pct(run.params.stall_margin)}; ok: {_yes(r.stall_ok)})"),
        ("Referencia", r.biblio_ref),
    ])
    rep.notes("Advertencias del ventilador", r.warnings)


def _required_regulator(b: Any) -> str:
    """The regulator a fixed quantity needs; a seal for a fixed zero against a pressure."""
    if getattr(b, "requires_seal", False):
        return f"sello completo ({_num(abs(b.seal_pressure_pa), 1)} Pa)"
    r = b.required_regulator_r_ns2m8
    return f"{r:.5g}" if r else "-"


def _signed(x: float, decimals: int = 1) -> str:
    """A signed figure that may be absent: "-" for exactly zero, and no "-0.0"."""
    if x == 0.0:
        return "-"
    text = _num(x, decimals)
    return text.lstrip("-") if text.startswith("-") and float(text) == 0.0 else text


def _mine_body(rep: Report, run: Any, open_network: bool) -> None:
    r = run.result
    rows = []
    for b in r.branches:
        direction = f"{b.from_node} -> {b.to_node}" if b.q_m3min >= 0 else \
            f"{b.to_node} -> {b.from_node} (invertido)"
        rows.append([b.branch_id, direction, f"{b.r_ns2m8:.5g}", _num(abs(b.q_m3min)),
                     _num(abs(b.q_m3s), 2), _num(b.pressure_drop_pa, 1),
                     _signed(b.fan_pressure_pa), _signed(b.nvp_pa),
                     _num(b.velocity_mps * 60.0, 1) if b.velocity_mps else "-",
                     "si" if b.warnings else ""])
    rep.table(["Ramal", "Sentido del flujo", "R [Ns2/m8]", "Q [m3/min]", "Q [m3/s]", "dP [Pa]",
               "Ventilador [Pa]", "NVP [Pa]", "v [m/min]", "Advertencia"], rows, "llrrrrrrrl")
    fixed = [b for b in r.branches if b.fixed_quantity or b.regulator_r_ns2m8 > 0.0]
    if fixed:
        rep.heading(2, "Reguladores y caudales fijos")
        rep.table(["Ramal", "Caudal fijo", "Regulador declarado [Ns2/m8]",
                   "Regulador necesario [Ns2/m8]", "Refuerzo necesario [Pa]"],
                  [[b.branch_id, "si" if b.fixed_quantity else "no",
                    f"{b.regulator_r_ns2m8:.5g}" if b.regulator_r_ns2m8 else "-",
                    _required_regulator(b),
                    _num(b.required_booster_pa, 1) if b.required_booster_pa else "-"]
                   for b in fixed], "llrrr")
    fixed_kind = "superficie" if open_network else "referencia"
    rep.heading(2, "Presiones de los nodos")
    rep.table(["Nodo", "Presion manometrica [Pa]", "Tipo", "Caudal externo [m3/min]"],
              [[n.node_id, _num(n.pressure_pa, 1),
                fixed_kind if n.fixed_pressure else "interior", _signed(n.inflow_m3min)]
               for n in r.nodes], "lrlr")
    if r.fans:
        rep.heading(2, "Ventiladores (punto de operacion por unidad)")
        rep.table(["Ventilador", "Ramal", "Q [m3/min]", "Presion [Pa]", "Densidad [kg/m3]",
                   "Factor de densidad", "Dentro del catalogo"],
                  [[f.fan_id, f.branch_id, _num(f.q_m3min), _num(f.pressure_pa, 1),
                    _num(f.air_density_kg_m3, 4), _num(f.density_factor, 4),
                    _yes(f.in_curve_range)] for f in r.fans], "llrrrrl")
    _natural_section(rep, r)
    rep.heading(2, "Convergencia")
    rep.pairs([
        ("Nodos / ramales", f"{r.node_count} / {r.branch_count}"),
        ("Convergio", f"{_yes(r.converged)} ({r.iterations} iteraciones de Newton)"),
        ("Residuo de la ley de nudos", f"{r.max_node_residual_m3s:.3g} m3/s"),
        ("Residuo de presion de ramal", f"{r.max_pressure_residual_pa:.3g} Pa"),
        ("Referencia", r.biblio_ref),
    ])
    rep.notes("Notas", run.notes)
    # The result repeats every branch warning in its own list, in branch order.
    rep.notes("Advertencias de la red", list(r.warnings))


_MAX_LOOPS_SHOWN = 12


def _natural_section(rep: Report, r: Any) -> None:
    """The mine in space: branch columns of air with their natural pressure, the
    loops with the largest natural ventilation pressure, and lengths taken from
    the nodes' coordinates."""
    columns = [b for b in r.branches if b.has_elevation]
    from_nodes = [b for b in r.branches if b.length_from_nodes]
    if not columns and not from_nodes:
        return
    if columns:
        rep.heading(2, "Ventilacion natural (columnas de aire por ramal)")
        rep.table(["Ramal", "Desnivel [m]", "T aire [C]", "Densidad [kg/m3]",
                   "VN calculada [Pa]", "VN declarada [Pa]"],
                  [[b.branch_id, _num(b.rise_m, 1), _num(b.column_temp_c, 1),
                    _num(b.column_density_kg_m3, 4), _num(b.gravity_nvp_pa, 1), _signed(b.nvp_pa)]
                   for b in columns if b.rise_m != 0.0 or b.nvp_pa != 0.0], "lrrrrr")
        loops = sorted(r.natural_loops, key=lambda lp: -abs(lp.nvp_pa))[:_MAX_LOOPS_SHOWN]
        if loops:
            rep.heading(2, "Ventilacion natural por malla")
            rep.table(["Malla (ramales, - = en contra)", "Por superficie", "VN [Pa]",
                       "de ella calculada [Pa]"],
                      [[" ".join(("" if d > 0 else "-") + b for b, d in zip(lp.branch_ids,
                                                                           lp.directions)),
                        _yes(lp.through_surface), _num(lp.nvp_pa, 1), _num(lp.gravity_nvp_pa, 1)]
                       for lp in loops], "llrr")
            hidden = len(r.natural_loops) - len(loops)
            rep.text(f"{len(r.natural_loops)} mallas fundamentales"
                     + (f"; se muestran las {len(loops)} de mayor |VN|." if hidden else "."))
    if from_nodes:
        rep.text(f"Longitud tomada de las coordenadas de los nodos en {len(from_nodes)} "
                 "ramales: " + ", ".join(f"{b.branch_id} ({b.length_m:.1f} m)"
                                        for b in from_nodes[:20])
                 + (" ..." if len(from_nodes) > 20 else "") + ".")


def hardy_cross_report(net: Any, title: str | None = None) -> Report:
    """Report of a Hardy Cross balance (NetworkSolveResult)."""
    rep = Report()
    rep.heading(1, title or "Balance de la red (Hardy Cross)")
    _network_body(rep, net)
    return rep


def network_fan_report(run: Any, title: str | None = None) -> Report:
    """Report of `tirova network` with a catalogue fan: the balance at the fan's
    operating point, then the fan (``run`` is a FanRun inside a network)."""
    rep = Report()
    rep.heading(1, title or "Balance de la red (Hardy Cross)")
    rep.text(f"Red balanceada en el punto de operacion del ventilador "
             f"'{run.result.fan_id}' (ramal '{run.fan_branch_id}').")
    _network_body(rep, run.result.network)
    rep.heading(2, "Ventilador de la red")
    _fan_body(rep, run)
    return rep


def mine_report(run: Any, open_network: bool, title: str | None = None) -> Report:
    """Report of a Newton balance (``run``: MineNetworkResult, notes); an open
    network's fixed-pressure nodes are the surface, a closed one's the reference."""
    rep = Report()
    rep.heading(1, title or "Balance de la red (Newton)")
    if title:
        rep.text("Metodo: Newton (gradiente global sobre presiones nodales).")
    if not open_network:
        rep.text("Red cerrada (sin nodos de superficie): presiones relativas al nodo de "
                 "referencia (0 Pa).")
    _mine_body(rep, run, open_network)
    if getattr(run, "audit", None) is not None:
        fan_energy_body(rep, run)
    return rep


# ---------------------------------------------------------------------------
# Fan energy: power at the operating point, the air-power audit, annual energy
# ---------------------------------------------------------------------------

# Branches listed one by one in the audit table; the rest are summed in one row.
_AUDIT_BRANCHES = 12


def _kw(x: float | None) -> str:
    return "-" if x is None else _num(x, 2)


def _money(x: float | None) -> str:
    return "-" if x is None else f"{x:,.2f}"


def fan_energy_body(rep: Report, run: Any) -> None:
    """The fans' power, where the air power goes and, with periods, the annual energy."""
    r, audit = run.result, run.audit
    rep.heading(2, "Energia de los ventiladores (todas las unidades)")
    rep.table(["Ventilador", "Ramal", "N/N0", "Q por unidad [m3/s]", "Presion [Pa]", "Potencia de aire [kW]",
               "Eficiencia", "Potencia al eje [kW]", "Potencia de entrada [kW]"],
              [[f.fan_id, f.branch_id, f"{f.speed_ratio:.4g}", _num(f.q_m3min / 60.0, 2),
                _num(f.pressure_pa, 1), _kw(f.air_power_kw),
                "-" if f.efficiency is None else _pct(f.efficiency), _kw(f.shaft_power_kw),
                _kw(f.input_power_kw)] for f in r.fans], "llrrrrrrr")
    rep.heading(2, "Potencia de aire: donde va")
    rep.pairs([
        ("Ventiladores por curva", f"{_kw(audit.curve_fans_kw)} kW"),
        ("Ventiladores de presion fija", f"{_kw(audit.fixed_fans_kw)} kW"),
        ("Ventilacion natural", f"{_kw(audit.nvp_kw)} kW"),
        ("Nodos de intercambio (p x Q)", f"{_kw(audit.nodes_kw)} kW"),
        ("Refuerzos requeridos", f"{_kw(audit.boosters_kw)} kW"),
        ("Potencia aportada", f"{_kw(audit.input_kw)} kW"),
        ("Friccion", f"{_kw(audit.friction_kw)} kW"),
        ("Reguladores declarados", f"{_kw(audit.regulators_kw)} kW"),
        ("Reguladores requeridos", f"{_kw(audit.required_regulators_kw)} kW"),
        ("Potencia perdida", f"{_kw(audit.loss_kw)} kW"),
        ("Error de cierre", f"{audit.closure_error_kw:.3g} kW (relativo {audit.closure_relative:.3g}, "
                            f"cota {audit.closure_tolerance_kw:.3g} kW)"),
        ("Identidad de energia cerrada", _yes(audit.closed)),
        ("Referencia", audit.biblio_ref),
    ])
    ranked = sorted(audit.branches, key=lambda b: -(b.friction_kw + b.regulator_kw + max(b.control_kw, 0.0)))
    shown, rest = ranked[:_AUDIT_BRANCHES], ranked[_AUDIT_BRANCHES:]
    rows = [[b.branch_id, _num(b.q_m3s, 2), _kw(b.friction_kw), _kw(b.regulator_kw),
             _signed(b.control_kw, 2), _signed(b.curve_fans_kw + b.fixed_fan_kw, 2),
             _signed(b.nvp_kw, 2)] for b in shown]
    if rest:
        rows.append([f"resto ({len(rest)} ramales)", "",
                     _kw(sum(b.friction_kw for b in rest)), _kw(sum(b.regulator_kw for b in rest)),
                     _signed(sum(b.control_kw for b in rest), 2),
                     _signed(sum(b.curve_fans_kw + b.fixed_fan_kw for b in rest), 2),
                     _signed(sum(b.nvp_kw for b in rest), 2)])
    rep.table(["Ramal", "Q [m3/s]", "Friccion [kW]", "Regulador [kW]", "Caudal fijo [kW]",
               "Ventiladores [kW]", "NVP [kW]"], rows, "lrrrrrr")
    if audit.nodes:
        rep.table(["Nodo de intercambio", "Presion [Pa]", "Caudal entrante [m3/s]", "p x Q [kW]"],
                  [[n.node_id, _num(n.pressure_pa, 1), _num(n.inflow_m3s, 2), _signed(n.power_kw, 2)]
                   for n in audit.nodes], "lrrr")
    annual = getattr(run, "annual", None)
    if annual is not None:
        rep.heading(2, "Energia anual de los ventiladores")
        co2 = annual.co2_kg is not None or any(p.co2_kg is not None for p in annual.periods)
        headers = ["Periodo", "Horas [h/ano]", "Convergio", "Energia [kWh/ano]", "Costo [/ano]"]
        rows = [[p.name, _num(p.hours_per_year, 0), _yes(p.converged), _money(p.energy_kwh),
                 _money(p.cost)] + ([_money(p.co2_kg)] if co2 else []) for p in annual.periods]
        rep.table(headers + (["CO2 [kg/ano]"] if co2 else []), rows, "lrlrr" + ("r" if co2 else ""))
        rows = [[f.fan_id, _money(f.energy_kwh), _money(f.cost)] + ([_money(f.co2_kg)] if co2 else [])
                for f in annual.fans]
        rep.table(["Ventilador", "Energia [kWh/ano]", "Costo [/ano]"] + (["CO2 [kg/ano]"] if co2 else []),
                  rows, "lrr" + ("r" if co2 else ""))
        rep.pairs([
            ("Horas de operacion", f"{_num(annual.hours_per_year, 0)} h/ano"),
            ("Precio de la energia", f"{annual.price_per_kwh:g} /kWh"),
            ("Energia total", f"{_money(annual.energy_kwh)} kWh/ano"),
            ("Costo total", f"{_money(annual.cost)} /ano"),
            ("Emisiones", f"{_money(annual.co2_kg)} kg CO2/ano" if co2 else None),
            ("Referencia", annual.biblio_ref),
        ])
        rep.notes("Advertencias de energia anual", list(annual.warnings))
    rep.notes("Advertencias de energia", list(audit.warnings))


def fan_report(run: Any, title: str | None = None) -> Report:
    rep = Report()
    rep.heading(1, title or "Punto de operacion del ventilador")
    _fan_body(rep, run)
    if run.result.network is not None:
        rep.heading(2, "Red en el punto de operacion")
        _network_body(rep, run.result.network)
    return rep
