"""The ``tirova scenarios`` command: contingency analysis and Monte Carlo sensitivity of
a [mine_network], from a [scenarios] table::

    [scenarios]
    threads = 0                       # engine threads (0: every hardware thread)
    [[scenarios.zones]]
    name = "Tajeo 1"
    branches = ["T1"]                 # the zone's flow: sum of |Q| over them
    required_m3min = 450.0            # no zones here and a [plan]: the plan's zones
    [scenarios.contingency]           # optional
    blocked = "all"                   # "all", or a list of branch ids (sealed in turn)
    doors = ["P1", "P2"]              # doors opened in turn (fixed quantity, regulator removed)
    fans = "all"                      # "all", or a list of curve fan ids (tripped in turn)
    [scenarios.monte_carlo]           # optional
    samples = 1000
    seed = 1
    [[scenarios.monte_carlo.uncertainties]]
    distribution = "lognormal"        # lognormal (sigma of ln f) | normal (sigma) | uniform (low, high)
    sigma = 0.15
    branches = ["T1", "R2"]           # left out: every branch
    shared = false                    # true: one factor per sample for all its branches
    [scenarios.schedule]              # optional, with a [plan]: every period of the plan
    optimised = true                  # also the settings `tirova plan` finds (default false)
    contingency = true                # the contingency cases judged in every period (default false)
    [scenarios.schedule.speeds.Voladura]
    VP-1 = 0.8                        # fan speeds N/N0 of a period (others as the network)

A zone may instead come from a ventilation plan; see ``tirova.scenarios.zones_from_plan``.
"""
from __future__ import annotations

import dataclasses
import math
from pathlib import Path
from typing import Any

from tirova import report as rpt, scenarios as sc
from tirova.documents import Document, InputError

__all__ = ["ScenariosRun", "parse_scenarios", "parse_schedule", "plot_schedule"]

_TOP = ("threads", "zones", "contingency", "monte_carlo", "schedule")
_ZONE = ("name", "branches", "required_m3min")
_CONT = ("blocked", "doors", "fans")
_MC = ("samples", "seed", "uncertainties")
_UNC = tuple(f.name for f in dataclasses.fields(sc.Uncertainty))
_SCHEDULE = ("speeds", "optimised", "contingency")


def _table(doc: Document, value: Any, path: str, keys: tuple[str, ...]) -> dict:
    if not isinstance(value, dict):
        raise InputError(doc.source, path, f"expected a table, got {type(value).__name__}")
    for k in value:
        if k not in keys:
            raise InputError(doc.source, f"{path}.{k}",
                             "unknown key (valid keys: " + ", ".join(keys) + ")")
    return value


def _list(doc: Document, value: Any, path: str) -> list:
    if not isinstance(value, list):
        raise InputError(doc.source, path, f"expected a list, got {type(value).__name__}")
    return value


def _int(doc: Document, table: dict, key: str, path: str, default: int) -> int:
    value = table.get(key, default)
    if isinstance(value, bool) or not isinstance(value, int):
        raise InputError(doc.source, f"{path}.{key}", f"expected an integer, got {value!r}")
    return value


def _zone(doc: Document, z: Any, k: int) -> sc.Zone:
    path = f"scenarios.zones[{k}]"
    z = _table(doc, z, path, _ZONE)
    for key in _ZONE:
        if key not in z:
            raise InputError(doc.source, f"{path}.{key}", "missing")
    if not isinstance(z["name"], str):
        raise InputError(doc.source, f"{path}.name", "expected a string")
    branches = _list(doc, z["branches"], f"{path}.branches")
    if not all(isinstance(b, str) for b in branches):
        raise InputError(doc.source, f"{path}.branches", "expected a list of branch ids")
    req = z["required_m3min"]
    if isinstance(req, bool) or not isinstance(req, (int, float)):
        raise InputError(doc.source, f"{path}.required_m3min", f"expected a number, got {req!r}")
    return sc.Zone(z["name"], list(branches), float(req))


def _monte_carlo(doc: Document, value: Any) -> dict:
    table = _table(doc, value, "scenarios.monte_carlo", _MC)
    uncs = []
    for k, u in enumerate(_list(doc, table.get("uncertainties", []),
                                "scenarios.monte_carlo.uncertainties")):
        path = f"scenarios.monte_carlo.uncertainties[{k}]"
        u = _table(doc, u, path, _UNC)
        if "distribution" not in u:
            raise InputError(doc.source, f"{path}.distribution", "missing")
        uncs.append(sc.Uncertainty(**u))
    if not uncs:
        raise InputError(doc.source, "scenarios.monte_carlo.uncertainties",
                         "missing (at least one uncertainty)")
    return {"samples": _int(doc, table, "samples", "scenarios.monte_carlo", 1000),
            "seed": _int(doc, table, "seed", "scenarios.monte_carlo", 0),
            "uncertainties": uncs}


def _plan_zones(doc: Document) -> list[sc.Zone]:
    """The zones of the document's ventilation plan, at the plan's own requirements."""
    from tirova.plan_run import plan_from_document

    plan = plan_from_document(doc)
    try:
        return sc.zones_from_plan(plan)
    except ValueError as exc:
        raise InputError(doc.source, "plan", str(exc)) from None


def parse_scenarios(doc: Document) -> tuple[int, list[sc.Zone], dict | None, dict | None]:
    """(threads, zones, contingency options, Monte Carlo options) of the [scenarios] table."""
    raw = _table(doc, doc.require("scenarios", "scenarios"), "scenarios", _TOP)
    threads = _int(doc, raw, "threads", "scenarios", 0)
    zones = [_zone(doc, z, k) for k, z in enumerate(_list(doc, raw.get("zones", []),
                                                          "scenarios.zones"))]
    if not zones and "zones" not in raw and "plan" in doc.present:
        zones = _plan_zones(doc)
    if not zones:
        raise InputError(doc.source, "scenarios.zones",
                         "missing (at least one zone, or a [plan] whose zones are taken)")
    cont = None
    if "contingency" in raw:
        cont = dict(_table(doc, raw["contingency"], "scenarios.contingency", _CONT))
        cont.setdefault("blocked", "all")
        cont.setdefault("fans", "all")
    mc = _monte_carlo(doc, raw["monte_carlo"]) if "monte_carlo" in raw else None
    if cont is None and mc is None and raw.get("schedule", False) is False:
        raise InputError(doc.source, "scenarios",
                         "nothing to run (give [scenarios.contingency], [scenarios.monte_carlo], "
                         "[scenarios.schedule] or several)")
    return threads, zones, cont, mc


def _speeds(doc: Document, speeds: Any, path: str) -> dict:
    """period -> {fan id: number}; the values' domain is the schedule's to check."""
    if not isinstance(speeds, dict):
        raise InputError(doc.source, path, f"expected a table, got {type(speeds).__name__}")
    for period, fans in speeds.items():
        if not isinstance(fans, dict):
            raise InputError(doc.source, f"{path}.{period}",
                             f"expected a table of fan speeds, got {type(fans).__name__}")
        for fid, v in fans.items():
            if isinstance(v, bool) or not isinstance(v, (int, float)):
                raise InputError(doc.source, f"{path}.{period}.{fid}", f"expected a number, got {v!r}")
    return speeds


def parse_schedule(doc: Document) -> dict | None:
    """The options of ``scenarios.schedule`` (``schedule = true`` or a table), or None."""
    raw = doc.require("scenarios", "scenarios")
    value = raw.get("schedule", False) if isinstance(raw, dict) else False
    if value is False:
        return None
    path = "scenarios.schedule"
    if value is True:
        value = {}
    table = _table(doc, value, path, _SCHEDULE)
    if "plan" not in doc.present:
        raise InputError(doc.source, path, "needs a [plan]: the periods, zones and requirements "
                                           "come from it")
    out: dict[str, Any] = {}
    optimised = table.get("optimised", False)
    if not isinstance(optimised, bool):
        raise InputError(doc.source, f"{path}.optimised", f"expected true or false, got {optimised!r}")
    out["optimised"] = optimised
    out["speeds"] = _speeds(doc, table.get("speeds", {}), f"{path}.speeds")
    cont = table.get("contingency", False)
    if cont is True and isinstance(raw.get("contingency"), dict):
        cont = dict(raw["contingency"])  # the cases of [scenarios.contingency]
    if isinstance(cont, dict):
        cont = dict(_table(doc, cont, f"{path}.contingency", _CONT))
    elif not isinstance(cont, bool):
        raise InputError(doc.source, f"{path}.contingency",
                         f"expected true, false or a table, got {cont!r}")
    out["contingency"] = cont
    return out


def _where(doc: Document, exc: sc.ScenarioError, prefix: str) -> InputError:
    path = exc.path
    for arg, key in (("zones", "scenarios.zones"), ("blocked", "scenarios.contingency.blocked"),
                     ("doors", "scenarios.contingency.doors"),
                     ("fans", "scenarios.contingency.fans"),
                     ("uncertainties", "scenarios.monte_carlo.uncertainties"),
                     ("samples", "scenarios.monte_carlo.samples"),
                     ("seed", "scenarios.monte_carlo.seed"), ("threads", "scenarios.threads")):
        if path == arg or path.startswith(arg + "[") or path.startswith(arg + "."):
            return InputError(doc.source, key + path[len(arg):],
                              str(exc).removeprefix("Error de dominio [Tirova]: "))
    return InputError(doc.source, prefix, str(exc))


def _case_detail(case: sc.ContingencyCase) -> str:
    """A contingency case in a report row: why it has no solution, or its zones short."""
    if not case.solved:
        return case.error.removeprefix("Error de dominio [Tirova]: ")
    if not case.converged and not case.shortfalls:
        return "el balance no convergio: sus caudales no se juzgan"
    return "; ".join(f"{z.zone}: {rpt._num(z.flow_m3min, 1)} de {rpt._num(z.required_m3min, 1)} "
                     f"m3/min (-{rpt._pct(z.deficit_fraction)})" for z in case.shortfalls)


@dataclasses.dataclass
class ScenariosRun:
    mine: Any  # runs.MineRun of the base network
    zones: list[sc.Zone]
    contingency: sc.ContingencyResult | None
    monte_carlo: sc.MonteCarloResult | None
    schedule: sc.ScheduleResult | None = None

    @classmethod
    def from_document(cls, doc: Document, options: Any = None) -> ScenariosRun:
        from tirova.runs import MineRun

        doc.require("mine_network", "scenarios")
        schedule = parse_schedule(doc)  # first: without a [plan] there are no zones either
        threads, zones, cont, mc = parse_scenarios(doc)
        override = getattr(options, "threads", None)
        if override is not None:
            threads = override
        mine = MineRun.from_document(doc)
        net, atm = mine.network, doc.site()
        params = doc.option("mine_solver_params", sc.core.MineNetworkSolverParams)
        try:
            c = sc.contingency(net, atm, zones, params=params, threads=threads, **cont) \
                if cont is not None else None
            m = sc.monte_carlo(net, atm, zones, params=params, threads=threads, **mc) \
                if mc is not None else None
        except sc.ScenarioError as exc:
            raise _where(doc, exc, "scenarios") from None
        except ValueError as exc:  # the engine's, for the threads
            raise InputError(doc.source, "scenarios.threads",
                             str(exc).removeprefix("Error de dominio [Tirova]: ")) from None
        return cls(mine, zones, c, m, _run_schedule(doc, schedule, threads))

    def converged(self) -> bool:
        """The base network and every setting of the schedule balanced: every case is
        judged against the base. A case that does not balance is one of the answers
        (reported per case), not a failure of the run."""
        return bool(self.mine.result.converged) and (
            self.schedule is None or all(s.converged for s in self.schedule.settings))

    # ---- report ----

    def report(self, title: str | None = None) -> rpt.Report:
        rep = rpt.Report()
        rep.heading(1, title or "Escenarios de la red de mina")
        base = self.mine.result
        rep.pairs([
            ("Red base", f"{base.branch_count} ramales, {base.node_count} nodos; Newton "
                         f"{'convergio' if base.converged else 'NO convergio'} en "
                         f"{base.iterations} iteraciones"),
            ("Zonas", ", ".join(f"{z.name} ({rpt._num(z.required_m3min, 1)} m3/min)"
                                for z in self.zones)),
        ])
        c = self.contingency
        if c is not None:
            rep.heading(2, "Contingencias")
            flows = c.base_zone_flows_m3min
            rep.pairs([("Caudal base por zona", ", ".join(
                f"{z}: {rpt._num(q, 1)} m3/min" for z, q in flows.items())),
                ("Casos", f"{len(c.cases)}; con zonas bajo requerimiento: "
                          f"{sum(1 for x in c.cases if x.shortfalls)}; sin solucion: "
                          f"{sum(1 for x in c.cases if not x.solved)}; sin convergencia: "
                          f"{sum(1 for x in c.cases if x.solved and not x.converged)}"),
                ("Metodo", c.biblio_ref)])
            rows = []
            for x in c.cases:
                if x.solved and x.converged and not x.shortfalls:
                    continue
                rows.append([x.name, x.kind, "no" if not x.solved else
                             ("si" if x.converged else "NO converge"),
                             rpt._pct(x.worst_deficit_fraction) if x.shortfalls else "-",
                             _case_detail(x)])
            if rows:
                rep.table(["Caso", "Tipo", "Resuelto", "Peor deficit", "Zonas bajo requerimiento"],
                          rows, "lllrl")
            else:
                rep.text("Ningun caso deja una zona bajo su requerimiento.")
            if c.warnings:
                rep.notes("Advertencias", c.warnings)
        m = self.monte_carlo
        if m is not None:
            rep.heading(2, "Sensibilidad (Monte Carlo)")
            rep.pairs([("Muestras", f"{m.samples} (semilla {m.seed}); convergieron "
                                    f"{m.converged_samples}"),
                       ("Metodo", m.biblio_ref)])
            rows = []
            for z in m.zones:
                rows.append([z.zone, rpt._num(z.required_m3min, 1),
                             rpt._num(m.base_zone_flows_m3min[z.zone], 1), rpt._num(z.mean_m3min, 1),
                             rpt._num(z.percentiles_m3min[5.0], 1),
                             rpt._num(z.percentiles_m3min[50.0], 1),
                             rpt._num(z.percentiles_m3min[95.0], 1),
                             f"{rpt._pct(z.probability_meeting)} +/- "
                             f"{rpt._pct(z.probability_std_error)}"])
            rep.table(["Zona", "Requerido", "Base", "Media", "P5", "P50", "P95",
                       "Prob. de cumplir"], rows, "lrrrrrrr")
            if m.warnings:
                rep.notes("Advertencias", m.warnings)
        if self.schedule is not None:
            schedule_report(rep, self.schedule)
        return rep

    def data(self) -> dict:
        out: dict[str, Any] = {"zones": [dataclasses.asdict(z) for z in self.zones]}
        if self.schedule is not None:
            out["schedule"] = self.schedule.data()
        if self.contingency is not None:
            out["contingency"] = dataclasses.asdict(self.contingency)
        if self.monte_carlo is not None:
            mc = dataclasses.asdict(self.monte_carlo)
            mc["flows_m3min"] = [[None if math.isnan(v) else v for v in row]
                                 for row in self.monte_carlo.flows_m3min.tolist()]
            for z in mc["zones"]:
                z["percentiles_m3min"] = {f"p{int(k)}": v for k, v in z["percentiles_m3min"].items()}
            out["monte_carlo"] = mc
        return out

    def figures(self) -> list[Any]:
        from tirova.runs import Figure

        out = []
        cont, mc = self.contingency, self.monte_carlo
        if cont is not None:
            out.append(Figure("contingency.png", lambda p: plot_contingency(cont, p)))
        if mc is not None:
            out.append(Figure("zone_flows.png", lambda p: plot_zone_flows(mc, p)))
        sched = self.schedule
        if sched is not None:
            out.append(Figure("schedule.png", lambda p: plot_schedule(sched, p)))
        return out


def plot_contingency(result: sc.ContingencyResult, path: str | Path, top: int = 25) -> Path:
    """The worst cases: each zone's shortfall [% of its requirement], stacked per case."""
    from tirova.plot import _figure, _save

    cases = [c for c in result.cases if c.shortfalls or not c.solved or not c.converged][:top]
    fig = _figure(9.0, max(3.0, 0.35 * len(cases) + 1.5))
    ax = fig.add_subplot()
    names = [c.name for c in cases]
    for zone in result.zones:
        ax.barh(names, [0.0 if not c.solved else
                        100.0 * next((s.deficit_fraction for s in c.shortfalls
                                      if s.zone == zone.name), 0.0) for c in cases],
                label=zone.name, alpha=0.6)
    for k, c in enumerate(cases):
        if not c.solved:
            ax.text(0.0, k, " sin solucion", va="center", fontsize=8)
        elif not c.converged and not c.shortfalls:
            ax.text(0.0, k, " no convergio", va="center", fontsize=8)
    ax.invert_yaxis()
    ax.set_xlabel("Deficit respecto del requerimiento [%]")
    ax.set_title("Contingencias: zonas bajo requerimiento")
    ax.grid(True, axis="x", alpha=0.3)
    if cases:
        ax.legend(fontsize=8)
    return _save(fig, path)


def plot_zone_flows(result: sc.MonteCarloResult, path: str | Path) -> Path:
    """Histogram of each zone's flow over the samples, with its requirement."""
    from tirova.plot import _figure, _save

    n = len(result.zones)
    fig = _figure(8.0, 2.6 * n + 0.8)
    axes = fig.subplots(n, 1, squeeze=False)[:, 0]
    for j, (ax, z) in enumerate(zip(axes, result.zones)):
        col = result.flows_m3min[:, j]
        col = col[~(col != col)]
        ax.hist(col, bins=40, color="tab:blue", alpha=0.7)
        ax.axvline(z.required_m3min, color="tab:red", label="requerido")
        ax.set_title(f"{z.zone}: P(cumple) = {z.probability_meeting:.1%}", fontsize=9)
        ax.set_xlabel("Caudal [m3/min]")
        ax.legend(fontsize=8)
    return _save(fig, path)


# ---------------------------------------------------------------------------
# The schedule: every period of the plan
# ---------------------------------------------------------------------------

def _run_schedule(doc: Document, options: dict | None, threads: int) -> sc.ScheduleResult | None:
    from tirova.plan_run import plan_from_document

    if options is None:
        return None
    plan = plan_from_document(doc)
    raw = doc.require("scenarios", "scenarios").get("schedule")
    own = isinstance(raw, dict) and isinstance(raw.get("contingency"), dict)
    cases = "scenarios.schedule.contingency" if own else "scenarios.contingency"
    try:
        return sc.schedule(plan, threads=threads, **options)
    except sc.ScenarioError as exc:
        path, detail = exc.path, str(exc).removeprefix("Error de dominio [Tirova]: ")
        for arg, key in (("speeds", "scenarios.schedule.speeds"),
                         ("optimised", "scenarios.schedule.optimised"),
                         ("contingency", cases), ("blocked", cases + ".blocked"),
                         ("doors", cases + ".doors"), ("fans", cases + ".fans"), ("plan", "plan")):
            if path == arg or path.startswith(arg + "[") or path.startswith(arg + "."):
                raise InputError(doc.source, key + path[len(arg):], detail) from None
        raise InputError(doc.source, "scenarios.schedule", detail) from None
    except ValueError as exc:  # the engine's, for the threads
        raise InputError(doc.source, "scenarios.threads",
                         str(exc).removeprefix("Error de dominio [Tirova]: ")) from None


def _kw(x: float) -> str:
    return "-" if x != x else f"{x:,.1f}"


def _periods_tables(rep: rpt.Report, periods: list[sc.SchedulePeriod]) -> None:
    rep.table(["Periodo", "Horas/ano", "Ajuste", "Potencia [kW]", "Energia [kWh/ano]",
               "Zonas bajo requerimiento"],
              [[p.period, f"{p.hours_per_year:g}", p.setting, _kw(p.power_kw),
                "-" if p.energy_kwh != p.energy_kwh else f"{p.energy_kwh:,.0f}",
                ", ".join(p.short) or "ninguna"] for p in periods], "lrlrrl")
    rows = []
    for p in periods:
        for z in p.zones:
            rows.append([p.period, z.zone, rpt.q(z.required_m3min), z.governing_factor,
                         rpt.q(z.delivered_m3min), rpt._pct(z.coverage_ratio),
                         rpt.q(z.deficit_m3min), "si" if z.met else "NO"])
    rep.table(["Periodo", "Zona", "Requerido", "Factor", "Entregado", "Cobertura", "Deficit",
               "Cumple"], rows, "llrlrrrl")
    rep.table(["Periodo", "Ventilador", "N/N0", "Caudal por unidad", "Presion [Pa]",
               "Potencia de entrada [kW]", "Potencia contada [kW]"],
              [[p.period, f.fan_id, f"{f.speed_ratio:.4f}", rpt.q(f.q_m3min), f"{f.pressure_pa:.1f}",
                "-" if f.input_power_kw is None else _kw(f.input_power_kw),
                f"{_kw(f.power_kw)} ({f.basis})"] for p in periods for f in p.fans], "llrrrrr")


def schedule_report(rep: rpt.Report, s: sc.ScheduleResult) -> None:
    """The report section of a schedule."""
    rep.heading(2, "Programa por periodos del plan")
    distinct = ", ".join(f"{x.name}: {', '.join(x.periods)}" for x in s.settings)
    rep.pairs([
        ("Periodos", f"{len(s.periods)} ({s.hours_per_year:,.0f} h/ano)"),
        ("Ajustes distintos", f"{len(s.settings)} ({distinct}); {s.scenarios_solved} balances en "
                              f"{s.batch_calls} lote(s) del motor"),
        ("Energia anual", f"{s.energy_kwh:,.0f} kWh"),
        ("Energia anual con los ajustes del plan", None if s.energy_optimised_kwh is None else
         f"{s.energy_optimised_kwh:,.0f} kWh (ahorro {s.energy_kwh - s.energy_optimised_kwh:,.0f} kWh)"),
        ("Metodo", s.biblio_ref)])
    rep.heading(3, "Con los ajustes de cada periodo")
    _periods_tables(rep, s.periods)
    if s.optimised is not None:
        rep.heading(3, "Con los ajustes optimos del plan")
        _periods_tables(rep, s.optimised)
        rep.notes("Reguladores y reforzadores del plan", [
            f"{x.name}: " + ", ".join([f"regulador {b} {r:.4g} Ns2/m8" for b, r in x.regulators.items() if r]
                                      + [f"reforzador {b} {p:.1f} Pa" for b, p in x.boosters.items()])
            for x in s.settings if x.kind == sc.OPTIMUM and (any(x.regulators.values()) or x.boosters)])
    if s.contingency:
        rep.heading(3, "Contingencias por periodo")
        rows = []
        for pc in s.contingency:
            for c in pc.cases:
                if c.solved and not c.shortfalls:
                    continue
                rows.append([pc.period, pc.setting, c.name,
                             "-" if not c.solved else rpt._pct(c.worst_deficit_fraction),
                             _case_detail(c)])
        if rows:
            rep.table(["Periodo", "Ajuste", "Caso", "Peor deficit", "Zonas bajo requerimiento"],
                      rows, "lllrl")
        else:
            rep.text("Ningun caso deja una zona bajo su requerimiento en ningun periodo.")
    citations = []
    for p in s.periods:
        citations += [f"{p.period} / {z.zone}: {z.citation}" for z in p.zones if z.citation]
    rep.notes("Citas", citations)
    rep.notes("Advertencias", s.warnings + [f"{x.name}: {w}" for x in s.settings for w in x.warnings])


def plot_schedule(result: sc.ScheduleResult, path: str | Path) -> Path:
    """Zones x periods: delivered / required flow, each short cell marked."""
    from matplotlib.colors import TwoSlopeNorm
    from matplotlib.patches import Rectangle

    from tirova.plot import _figure, _save

    panels = [("Con los ajustes de cada periodo", result.periods)]
    if result.optimised is not None:
        panels.append(("Con los ajustes optimos del plan", result.optimised))
    zones = [z.zone for z in result.periods[0].zones]
    periods = [p.period for p in result.periods]
    fig = _figure(max(6.0, 1.6 * len(periods) * len(panels) + 2.5), max(3.0, 0.55 * len(zones) + 1.8))
    axes = fig.subplots(1, len(panels), squeeze=False)[0]
    norm = TwoSlopeNorm(vmin=0.0, vcenter=1.0, vmax=2.0)
    image = None
    for ax, (title, rows) in zip(axes, panels):
        ratio = [[min(z.delivered_m3min / z.required_m3min, 2.0) if z.required_m3min > 0
                  and z.delivered_m3min == z.delivered_m3min else float("nan")
                  for z in (p.zones[j] for p in rows)] for j in range(len(zones))]
        image = ax.imshow(ratio, cmap="RdYlGn", norm=norm, aspect="auto")
        for j in range(len(zones)):
            for i, p in enumerate(rows):
                z = p.zones[j]
                text = f"{z.delivered_m3min:,.0f}\n/ {z.required_m3min:,.0f}"
                if not z.met:
                    ax.add_patch(Rectangle((i - 0.48, j - 0.48), 0.96, 0.96, fill=False,
                                           edgecolor="black", linewidth=2.0, hatch="//"))
                    text = "CORTO\n" + text
                ax.text(i, j, text, ha="center", va="center", fontsize=7,
                        fontweight="bold" if not z.met else "normal",
                        bbox=None if z.met else {"facecolor": "white", "alpha": 0.85, "pad": 1.5})
        ax.set_xticks(range(len(periods)))
        ax.set_xticklabels(periods, rotation=20, ha="right", fontsize=8)
        ax.set_yticks(range(len(zones)))
        ax.set_yticklabels(zones, fontsize=8)
        ax.set_title(title, fontsize=9)
    if image is not None:
        fig.colorbar(image, ax=list(axes), label="Entregado / requerido")
    fig.suptitle("Zonas por periodo: caudal entregado / requerido [m3/min] (CORTO: bajo su "
                 "requerimiento)",
                 fontsize=10)
    return _save(fig, path)
