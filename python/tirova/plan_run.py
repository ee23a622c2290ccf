"""``tirova plan FILE``: the ventilation plan of a document, checked and optimised.

The document holds the ``[mine_network]`` as ``tirova network`` reads it, the site
``[atmospheric]``, the ``standard`` (or ``[config]``), optionally ``[coverage]``,
``[mine_solver_params]`` and ``[economics]`` (its ``energy_cost_per_kwh`` prices
the energy), and a ``[plan]`` table::

    [plan]
    co2_kg_per_kwh = 0.4              # optional
    [[plan.zones]]
    name = "Tajeo 410"
    branches = ["t410"]               # parallel branches carrying the zone's air
    regulator = true                  # a regulator may go on its branch
    booster = false                   # a booster may go on its branch
    [plan.zones.input]                # VentilationInput, as [[zones]].input of `tirova demand`
    [[plan.fans]]                     # variable-speed fans
    fan_id = "F1"
    min_speed = 0.6
    max_speed = 1.1
    [[plan.periods]]                  # optional; none: one period of 8,760 h
    name = "Voladura"
    hours_per_year = 1460
    [plan.periods.zones."Tajeo 410"]  # a zone's VentilationInput in this period
"""

from __future__ import annotations

import argparse
import copy
from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova import plan as P, report as rpt
from tirova.documents import Document, InputError
from tirova.records import RecordError, _convert, _describe, to_dict

__all__ = ["PlanRun", "plan_from_document"]

_ZONE_KEYS = ("name", "branches", "input", "regulator", "booster")
_FAN_KEYS = ("fan_id", "min_speed", "max_speed")
_PERIOD_KEYS = ("name", "hours_per_year", "zones")
_PLAN_KEYS = ("zones", "fans", "periods", "co2_kg_per_kwh")


def _table(value: Any, path: str, keys: tuple[str, ...]) -> Mapping:
    if not isinstance(value, Mapping):
        raise RecordError(path, f"expected a table, got {_describe(value)}")
    for key in value:
        if key not in keys:
            raise RecordError(f"{path}.{key}", "unknown key (valid keys: " + ", ".join(keys) + ")")
    return value


def _list(value: Any, path: str) -> list:
    if not isinstance(value, list):
        raise RecordError(path, f"expected a list of tables, got {_describe(value)}")
    return value


def _zone_input(doc: Document, raw: Any, path: str) -> Any:
    """A VentilationInput; without air of its own it takes the document's site."""
    inp = _convert(("record", _core.VentilationInput), False, raw, path)
    own = isinstance(raw, Mapping) and ("atmospheric" in raw or "altitude_masl" in raw)
    if not own and doc.atmospheric is not None:
        inp.atmospheric = copy.copy(doc.atmospheric)
    return inp


def _zones(doc: Document, raw: Any) -> list[P.PlanZone]:
    out = []
    for i, z in enumerate(_list(raw, "plan.zones")):
        path = f"plan.zones[{i}]"
        z = _table(z, path, _ZONE_KEYS)
        for key in ("name", "branches", "input"):
            if key not in z:
                raise RecordError(f"{path}.{key}", "missing")
        out.append(P.PlanZone(
            _convert("str", False, z["name"], f"{path}.name"),
            _convert(("list", "str"), False, z["branches"], f"{path}.branches"),
            _zone_input(doc, z["input"], f"{path}.input"),
            _convert("bool", False, z.get("regulator", False), f"{path}.regulator"),
            _convert("bool", False, z.get("booster", False), f"{path}.booster")))
    return out


def _fans(raw: Any) -> list[P.FanSpeedRange]:
    out = []
    for i, f in enumerate(_list(raw, "plan.fans")):
        path = f"plan.fans[{i}]"
        f = _table(f, path, _FAN_KEYS)
        if "fan_id" not in f:
            raise RecordError(f"{path}.fan_id", "missing")
        out.append(P.FanSpeedRange(_convert("str", False, f["fan_id"], f"{path}.fan_id"),
                                   _convert("float", False, f.get("min_speed", 0.5), f"{path}.min_speed"),
                                   _convert("float", False, f.get("max_speed", 1.0), f"{path}.max_speed")))
    return out


def _periods(doc: Document, raw: Any) -> list[P.PlanPeriod]:
    out = []
    for i, p in enumerate(_list(raw, "plan.periods")):
        path = f"plan.periods[{i}]"
        p = _table(p, path, _PERIOD_KEYS)
        for key in ("name", "hours_per_year"):
            if key not in p:
                raise RecordError(f"{path}.{key}", "missing")
        zones = p.get("zones", {})
        if not isinstance(zones, Mapping):
            raise RecordError(f"{path}.zones", f"expected a table of zone inputs, got {_describe(zones)}")
        out.append(P.PlanPeriod(
            _convert("str", False, p["name"], f"{path}.name"),
            _convert("float", False, p["hours_per_year"], f"{path}.hours_per_year"),
            {str(k): _zone_input(doc, v, f"{path}.zones.{k}") for k, v in zones.items()}))
    return out


def plan_from_document(doc: Document) -> P.VentilationPlan:
    network = doc.require("mine_network", "plan")
    raw = doc.require("plan", "plan")
    try:
        raw = _table(raw, "plan", _PLAN_KEYS)
        if "zones" not in raw:
            raise RecordError("plan.zones", "missing")
        co2 = raw.get("co2_kg_per_kwh")
        plan = P.VentilationPlan(
            network, _zones(doc, raw["zones"]), config=doc.config, atmospheric=doc.site(),
            coverage=doc.coverage, fans=_fans(raw.get("fans", [])),
            periods=_periods(doc, raw.get("periods", [])),
            price_per_kwh=doc.economics.energy_cost_per_kwh if doc.economics is not None else 0.0,
            co2_kg_per_kwh=None if co2 is None else _convert("float", False, co2, "plan.co2_kg_per_kwh"),
            solver_params=doc.mine_solver_params)
    except RecordError as exc:
        raise InputError(doc.source, exc.path, exc.problem) from None
    return plan


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

@dataclass
class PlanRun:
    plan: P.VentilationPlan
    year: P.PlanYear

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> PlanRun:
        plan = plan_from_document(doc)
        try:
            year = P.plan_year(plan)
        except ValueError as exc:
            raise InputError(doc.source, "plan", str(exc)) from None
        return cls(plan, year)

    def report(self, title: str | None = None) -> rpt.Report:
        return plan_report(self, title)

    def data(self) -> dict:
        return plan_json(self)

    def figures(self) -> list:
        from tirova.runs import Figure

        def draw(path: Path) -> None:
            from tirova import plan_plot
            plan_plot.plot_plan(self, path)

        return [Figure("plan.png", draw)]

    def converged(self) -> bool:
        return all(o.check.converged and o.verified for o in self.year.periods)


def _kw(x: float) -> str:
    return f"{x:,.1f} kW"


def _kwh(x: float) -> str:
    return f"{x:,.0f} kWh"


def _check_section(rep: rpt.Report, check: P.PlanCheck, title: str) -> None:
    rep.heading(3, title)
    rows = []
    for z in check.zones:
        c = z.coverage
        rows.append([z.name, ", ".join(z.branches), rpt.q(z.q_required_m3min), z.governing_factor,
                     rpt.q(z.q_simulated_m3min), rpt._pct(c.coverage_ratio), rpt.q(c.deficit_m3min),
                     rpt._yes(c.compliant)])
    rep.table(["Zona", "Ramales", "Requerido", "Factor", "Simulado", "Cobertura", "Deficit", "Cumple"],
              rows, "llrlrrrl")
    rep.notes("Citas", [f"{z.name}: {z.citation}" for z in check.zones if z.citation])
    rep.notes("Velocidades fuera de rango", [v.text for v in check.velocities])
    rep.pairs([("Potencia de ventiladores", _kw(check.power_kw)),
               ("Cumplimiento de la mina", "CUMPLE" if check.compliant else "NO CUMPLE")])
    rep.notes("Avisos", check.warnings)


def _optimum_section(rep: rpt.Report, o: P.PlanOptimum) -> None:
    rep.heading(3, "Ajustes de minima potencia")
    rep.table(["Ventilador", "Velocidad N/N0", "Rango"],
              [[f.fan_id, f"{f.speed_ratio:.4f}", f"{f.min_speed:g} - {f.max_speed:g}"] for f in o.fans],
              "lrl")
    if o.zones:
        rep.table(["Zona", "Ramal", "Regulador [Ns2/m8]", "Caida [Pa]", "Apertura aprox. [m2]",
                   "Reforzador [Pa]"],
                  [[s.zone, s.branch_id, f"{s.regulator_r_ns2m8:.4g}", f"{s.regulator_pressure_pa:.1f}",
                    "-" if s.regulator_area_m2 is None else f"{s.regulator_area_m2:.2f}",
                    f"{s.booster_pa:.1f}"] for s in o.zones], "llrrrr")
    rep.pairs([("Potencia tal como esta", _kw(o.power_as_is_kw)),
               ("Potencia con los ajustes", _kw(o.power_kw)),
               ("Energia ahorrada en el periodo", _kwh(o.energy_saved_kwh) + " por ano"),
               ("Costo ahorrado", f"{o.cost_saved:,.2f} por ano"),
               ("Metodo", o.method), ("Optimalidad", o.optimality),
               ("Restricciones activas", ", ".join(o.binding) or "-"),
               ("Verificacion", ("CUMPLE: la red resuelta con los ajustes entrega todos los requerimientos"
                                 if o.verified else "FALLA: la red resuelta con los ajustes no entrega todo")
                + f" (margen minimo {o.min_margin_m3min:.2e} m3/min)")])
    _check_section(rep, o.check, "Zonas con los ajustes")


def plan_report(run: PlanRun, title: str | None = None) -> rpt.Report:
    rep = rpt.Report()
    rep.heading(1, title or "Plan de ventilacion")
    y = run.year
    rep.pairs([("Zonas", str(len(run.plan.zones))), ("Periodos", str(len(y.periods))),
               ("Ventiladores de velocidad variable",
                ", ".join(f.fan_id for f in run.plan.fans) or "ninguno")])
    for o in y.periods:
        rep.heading(2, f"Periodo {o.period} ({o.hours_per_year:g} h/ano)")
        _check_section(rep, o.as_is, "La mina tal como esta")
        _optimum_section(rep, o)
    rep.heading(2, "Ventilacion a demanda")
    rep.pairs([("Cada periodo en su optimo", _kwh(y.energy_on_demand_kwh) + f" ({y.cost_on_demand:,.2f})"),
               (f"Todo el ano con los ajustes de '{y.worst_period}'",
                _kwh(y.energy_worst_kwh) + f" ({y.cost_worst:,.2f})"),
               ("Ahorro", _kwh(y.energy_saved_kwh) + f" ({y.cost_saved:,.2f})"),
               ("CO2 evitado", None if y.co2_saved_kg is None else f"{y.co2_saved_kg:,.0f} kg")])
    rep.text("Fuente: " + y.reference)
    return rep


def _check_json(c: P.PlanCheck) -> dict:
    return {
        "period": c.period, "converged": c.converged, "compliant": c.compliant, "power_kw": c.power_kw,
        "zones": [{"name": z.name, "branches": z.branches, "q_required_m3min": z.q_required_m3min,
                   "q_simulated_m3min": z.q_simulated_m3min, "governing_factor": z.governing_factor,
                   "citation": z.citation, "coverage": to_dict(z.coverage)} for z in c.zones],
        "coverage": to_dict(c.coverage),
        "velocities": [vars(v) for v in c.velocities],
        "fans": [vars(f) for f in c.fans],
        "warnings": c.warnings,
        "network": to_dict(c.network),
    }


def plan_json(run: PlanRun) -> dict:
    y = run.year
    periods = []
    for o in y.periods:
        periods.append({
            "period": o.period, "hours_per_year": o.hours_per_year,
            "fans": [vars(f) for f in o.fans], "zones": [vars(s) for s in o.zones],
            "power_kw": o.power_kw, "power_as_is_kw": o.power_as_is_kw,
            "energy_saved_kwh": o.energy_saved_kwh, "cost_saved": o.cost_saved,
            "method": o.method, "optimality": o.optimality, "kkt_residual": o.kkt_residual,
            "binding": o.binding, "verified": o.verified, "min_margin_m3min": o.min_margin_m3min,
            "warnings": o.warnings, "as_is": _check_json(o.as_is), "check": _check_json(o.check)})
    return {"periods": periods, "worst_period": y.worst_period,
            "energy_on_demand_kwh": y.energy_on_demand_kwh, "energy_worst_kwh": y.energy_worst_kwh,
            "cost_on_demand": y.cost_on_demand, "cost_worst": y.cost_worst,
            "energy_saved_kwh": y.energy_saved_kwh, "cost_saved": y.cost_saved,
            "co2_saved_kg": y.co2_saved_kg, "reference": y.reference}
