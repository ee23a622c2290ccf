"""Many scenarios of one mine network: contingency analysis and Monte Carlo sensitivity.

Both run on the engine's batch solver (``MineScenarioSolver.solve_batch``): the base
network compiled, ordered and symbolically factorised once per thread, every variant
solved exactly, bit for bit, as its cold solve. ``client=`` sends the same work to a
Dask cluster in chunks of scenarios (one engine batch per task), so each task pays the
set-up once.

Zones are the working places whose air is checked: a name, the branches that carry
their air (the zone's flow is the sum of |Q| over them, as a ventilation plan measures
it) and the required flow [m3/min]. A ``VentilationPlan`` supplies them through
``zones_from_plan``.

Contingency: every airway blocked (sealed; see ``MineScenario``), every listed door
opened and every curve fan tripped, in turn; for each case the zones that fall below
their requirement and by how much, the cases ranked by the worst shortfall.

Monte Carlo (Metropolis and Ulam (1949); resistance uncertainty as a multiplicative
factor on R, McPherson (2009), sec. 7.4 on the accuracy of network survey data): each
``Uncertainty`` gives the branches it covers, a distribution (``lognormal``: ln f ~
N(0, sigma), median 1; ``normal``: f ~ N(1, sigma), a draw <= 0 is refused;
``uniform``: f ~ U(low, high)) and whether the branches share one draw per sample
(``shared``: a survey error common to a group) or draw independently. Every factor is
drawn up front from ``numpy.random.Generator(PCG64(seed))`` in a fixed order, so the
result depends on the seed alone, not on threads, chunks or workers. The probability of
meeting a requirement is the fraction of converged samples at or above it, reported
with its binomial standard error sqrt(p (1 - p) / n). Valid while the network's
structure holds: the factors scale resistances, they do not open or close airways.

Schedule: a ventilation plan's periods run in one call, each zone's requirement in the
period (the governor's, with its factor and article) against the flow delivered with the
period's settings, judged as ``check_plan`` judges it; fan power and the period's energy;
optionally fan speeds per period, the plan's optimum beside them and the contingency
cases judged per period. Periods that share a setting share one solve.
"""
from __future__ import annotations

import copy
import dataclasses
import importlib
import math
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass, field
from types import SimpleNamespace
from typing import Any

import _tirova_core as core

__all__ = [
    "Zone", "ScenarioError", "zones_from_plan", "solve_scenarios", "ContingencyCase",
    "ContingencyResult", "contingency", "Uncertainty", "ZoneDistribution",
    "MonteCarloResult", "monte_carlo", "draw_multipliers",
    "ScheduleZone", "ScheduleFan", "ScheduleSetting", "SchedulePeriod", "PeriodContingency",
    "ScheduleResult", "schedule",
]

CONTINGENCY_REF = ("Analisis de contingencias N-1 sobre la red de Newton (gradiente global): "
                   "cada ramal bloqueado, puerta abierta o ventilador detenido por turno")
MONTE_CARLO_REF = ("Metropolis y Ulam (1949), metodo de Monte Carlo; incertidumbre de "
                   "resistencias como factor multiplicativo, McPherson (2009), sec. 7.4")
DISTRIBUTIONS = ("lognormal", "normal", "uniform")
PERCENTILES = (5.0, 50.0, 95.0)
LOCAL_CHUNKS = 20  # engine batches in turn when a progress bar is shown
BLOCK_VALUES = 4_000_000  # resistance factors per block of Monte Carlo scenarios


class ScenarioError(ValueError):
    """A domain error of the scenario tools: ``path`` locates the bad value."""

    def __init__(self, path: str, detail: str):
        self.path = path
        super().__init__(f"Error de dominio [Tirova]: {detail}")


@dataclass
class Zone:
    """A working zone: the branches that carry its air and its required flow."""

    name: str
    branches: list[str]
    required_m3min: float


def _check_zones(network: Any, zones: Sequence[Zone]) -> list[list[int]]:
    index = {b.branch_id: i for i, b in enumerate(network.branches)}
    out: list[list[int]] = []
    seen: set[str] = set()
    for k, z in enumerate(zones):
        if not isinstance(z, Zone):
            raise ScenarioError(f"zones[{k}]", f"se esperaba una Zone, no {type(z).__name__}.")
        if z.name in seen:
            raise ScenarioError(f"zones[{k}].name", f"zona duplicada: '{z.name}'.")
        seen.add(z.name)
        req = z.required_m3min
        if isinstance(req, bool) or not isinstance(req, (int, float)) or not math.isfinite(req) \
                or req < 0:
            raise ScenarioError(f"zones[{k}].required_m3min",
                                f"el caudal requerido debe ser finito y >= 0; recibido {req!r}.")
        if isinstance(z.branches, str) or not z.branches:
            raise ScenarioError(f"zones[{k}].branches", "la zona necesita una lista de ramales.")
        idx = []
        for j, b in enumerate(z.branches):
            if b not in index:
                raise ScenarioError(f"zones[{k}].branches[{j}]",
                                    f"el ramal '{b}' no existe en la red.")
            idx.append(index[b])
        out.append(idx)
    return out


def zones_from_plan(plan: Any, period: str | None = None) -> list[Zone]:
    """The zones of a ``tirova.plan.VentilationPlan``, each required at the flow the plan
    itself requires of it in ``period`` (its name; None: the first): the governor's total
    for the zone's input (``q_total_m3min``, through ``tirova.plan.check_plan``)."""
    check = importlib.import_module("tirova.plan").check_plan(plan, period)
    return [Zone(z.name, list(z.branches), float(z.q_required_m3min)) for z in check.zones]


def _chunks(items: Sequence[Any], size: int) -> list[Sequence[Any]]:
    return [items[i:i + size] for i in range(0, len(items), size)]


def _solve_chunk(network: Any, atm: Any, scenarios: Sequence[Any], params: Any) -> list[Any]:
    """One task: an engine batch on one thread (the worker's cores run other tasks)."""
    batch = core.MineBatchParams()
    batch.threads = 1
    return core.MineScenarioSolver.solve_batch(network, atm, list(scenarios), params, batch)


MAX_THREADS = 1024  # as the engine's batch accepts


def solve_scenarios(network: Any, atm: Any, scenarios: Sequence[Any], params: Any = None,
                    threads: int = 0, client: Any = None, chunk_size: int | None = None,
                    progress: bool | None = None) -> list[Any]:
    """Every scenario's ``MineScenarioResult``, in order. Without ``client``: one engine
    batch on ``threads`` threads (0: all). With a ``dask.distributed.Client``: the
    network is scattered to the workers once and the scenarios go out in chunks of
    ``chunk_size`` (default: about four chunks per worker thread), one engine batch each."""
    from tirova.progress import bar, enabled, track

    params = params if params is not None else core.MineNetworkSolverParams()
    scenarios = list(scenarios)
    if isinstance(threads, bool) or not isinstance(threads, int) or not 0 <= threads <= MAX_THREADS:
        raise ScenarioError("threads", f"se esperaba un entero en [0, {MAX_THREADS}] (0: uno por "
                                       f"hilo del equipo); recibido {threads!r}.")
    if client is None:
        batch = core.MineBatchParams()
        batch.threads = threads
        if not enabled(progress) or len(scenarios) < 2 * LOCAL_CHUNKS:
            return core.MineScenarioSolver.solve_batch(network, atm, scenarios, params, batch)
        # With a bar: a few engine batches in turn (each result is its cold solve, so
        # cutting the list changes no figure; each batch re-does the set-up once).
        out: list[Any] = []
        size = math.ceil(len(scenarios) / LOCAL_CHUNKS)
        with bar(len(scenarios), "escenarios", progress, unit="esc") as shown:
            for k, chunk in enumerate(_chunks(scenarios, size)):
                try:
                    out.extend(core.MineScenarioSolver.solve_batch(network, atm, list(chunk),
                                                                   params, batch))
                except ValueError as exc:
                    raise _located(exc, k * size) from exc
                shown.update(len(chunk))
        return out

    if not scenarios:
        return []
    if chunk_size is None:
        slots = max(1, sum(client.nthreads().values()))
        chunk_size = max(1, math.ceil(len(scenarios) / (4 * slots)))
    if isinstance(chunk_size, bool) or not isinstance(chunk_size, int) or chunk_size < 1:
        raise ScenarioError("chunk_size", f"debe ser un entero >= 1; recibido {chunk_size!r}.")
    [net, air, par] = client.scatter([network, atm, params], broadcast=True, hash=False)
    futures = [client.submit(_solve_chunk, net, air, chunk, par, pure=False)
               for chunk in _chunks(scenarios, chunk_size)]
    results: list[Any] = []
    for k, fut in enumerate(track(futures, desc="escenarios", progress=progress, unit="lote")):
        try:
            results.extend(fut.result())
        except ValueError as exc:
            raise _located(exc, k * chunk_size) from exc
    return results


def _located(exc: ValueError, offset: int) -> ScenarioError:
    """The engine's error of a chunk of scenarios, located in the whole list."""
    path = getattr(exc, "path", "")
    if path.startswith("scenarios["):
        head, _, tail = path[len("scenarios["):].partition("]")
        path = f"scenarios[{int(head) + offset}]{tail}"
    return ScenarioError(path, str(exc).removeprefix("Error de dominio [Tirova]: "))


def _zone_flow(q: Sequence[float], idx: Sequence[int]) -> float:
    return float(sum(abs(q[i]) for i in idx))


# ---------------------------------------------------------------------------
# Contingency
# ---------------------------------------------------------------------------

@dataclass
class ZoneShortfall:
    zone: str
    flow_m3min: float
    required_m3min: float
    deficit_m3min: float  # required - flow, > 0
    deficit_fraction: float  # deficit / required (1 when the zone loses all its air)


@dataclass
class ContingencyCase:
    name: str
    kind: str  # "ramal bloqueado", "puerta abierta", "ventilador detenido"
    target: str  # the branch or fan id
    solved: bool
    converged: bool
    error: str
    zone_flows_m3min: dict[str, float]
    shortfalls: list[ZoneShortfall]  # worst first
    removed_branches: list[str]

    @property
    def worst_deficit_fraction(self) -> float:
        return self.shortfalls[0].deficit_fraction if self.shortfalls else 0.0


@dataclass
class ContingencyResult:
    zones: list[Zone]
    base_zone_flows_m3min: dict[str, float]
    base_shortfalls: list[ZoneShortfall]
    cases: list[ContingencyCase]  # ranked: no solution, not converged, then by worst shortfall
    biblio_ref: str = CONTINGENCY_REF
    warnings: list[str] = field(default_factory=list)


def _shortfalls(flows: dict[str, float], zones: Sequence[Zone]) -> list[ZoneShortfall]:
    out = []
    for z in zones:
        f = flows[z.name]
        if f < z.required_m3min:
            deficit = z.required_m3min - f
            out.append(ZoneShortfall(z.name, f, z.required_m3min, deficit,
                                     deficit / z.required_m3min))
    out.sort(key=lambda s: (-s.deficit_fraction, -s.deficit_m3min, s.zone))
    return out


def _ids(items: Iterable[str] | str | None, known: Sequence[str], label: str) -> list[str]:
    if items is None:
        return []
    if items == "all":
        return list(known)
    if not isinstance(items, (list, tuple)):
        raise ScenarioError(label, f"se esperaba 'all' o una lista de ids; recibido {items!r}.")
    out = list(items)
    known_set = set(known)
    for k, x in enumerate(out):
        if not isinstance(x, str):
            raise ScenarioError(f"{label}[{k}]", f"se esperaba un id (texto); recibido {x!r}.")
        if x not in known_set:
            raise ScenarioError(f"{label}[{k}]", f"'{x}' no existe en la red.")
    return out


def contingency(network: Any, atm: Any, zones: Sequence[Zone], *,
                blocked: Iterable[str] | str | None = "all",
                doors: Iterable[str] | None = None,
                fans: Iterable[str] | str | None = "all", params: Any = None,
                threads: int = 0, client: Any = None,
                progress: bool | None = None) -> ContingencyResult:
    """Each branch of ``blocked`` ("all": every branch) sealed, each door of ``doors``
    opened (its fixed quantity and regulator removed) and each curve fan of ``fans``
    ("all": every one) tripped, one at a time; per case the zones below their
    requirement, the cases ranked: variants with no solution first, then those whose
    balance did not converge, then by the worst relative shortfall."""
    zones = list(zones)
    zone_idx = _check_zones(network, zones)
    cases = _contingency_cases(network, blocked, doors, fans)
    base = core.MineScenario()
    base.name = "base"
    results = solve_scenarios(network, atm, [base] + [c[2] for c in cases], params=params,
                              threads=threads, client=client, progress=progress)
    base_res = results[0]
    base_flows = {z.name: _zone_flow(base_res.q_m3min, idx) for z, idx in zip(zones, zone_idx)}
    warnings = []
    if not base_res.converged:
        warnings.append("la red base no convergio: las comparaciones no son fiables.")
    out = [_judged(kind, target, s.name, r, zones, zone_idx)
           for (kind, target, s), r in zip(cases, results[1:])]
    return ContingencyResult(zones, base_flows, _shortfalls(base_flows, zones), _ranked(out),
                             warnings=warnings)


def _judged(kind: str, target: str, name: str, r: Any, zones: Sequence[Zone],
            zone_idx: Sequence[Sequence[int]]) -> ContingencyCase:
    """One case's result judged against the zones' requirements."""
    flows = {z.name: _zone_flow(r.q_m3min, idx) for z, idx in zip(zones, zone_idx)} \
        if r.solved else {}
    return ContingencyCase(
        name=name, kind=kind, target=target, solved=r.solved, converged=r.converged,
        error=r.error, zone_flows_m3min=flows,
        shortfalls=_shortfalls(flows, zones) if r.solved else [],
        removed_branches=list(r.removed_branches))


def _contingency_cases(network: Any, blocked: Iterable[str] | str | None,
                       doors: Iterable[str] | None,
                       fans: Iterable[str] | str | None) -> list[tuple[str, str, Any]]:
    """(kind, target, scenario) of every N-1 case, in the order blocked, doors, fans."""
    branch_ids = [b.branch_id for b in network.branches]
    fan_ids = [f.fan_id for f in network.fans]
    cases: list[tuple[str, str, Any]] = []
    for bid in _ids(blocked, branch_ids, "blocked"):
        s = core.MineScenario()
        s.name, s.blocked_branches = f"bloqueo {bid}", [bid]
        cases.append(("ramal bloqueado", bid, s))
    for bid in _ids(doors, branch_ids, "doors"):
        s = core.MineScenario()
        s.name, s.opened_branches = f"puerta abierta {bid}", [bid]
        cases.append(("puerta abierta", bid, s))
    for fid in _ids(fans, fan_ids, "fans"):
        s = core.MineScenario()
        s.name, s.fans_off = f"ventilador detenido {fid}", [fid]
        cases.append(("ventilador detenido", fid, s))
    return cases


def _ranked(cases: list[ContingencyCase]) -> list[ContingencyCase]:
    """No solution first, then the balances that did not converge (their flows are not
    figures to judge), then by the worst relative shortfall, then by the total
    shortfall; ties keep the order of the cases."""
    order = {id(c): k for k, c in enumerate(cases)}
    return sorted(cases, key=lambda c: (c.solved, c.converged, -c.worst_deficit_fraction,
                                        -sum(s.deficit_m3min for s in c.shortfalls), order[id(c)]))


# ---------------------------------------------------------------------------
# Monte Carlo
# ---------------------------------------------------------------------------

@dataclass
class Uncertainty:
    """Resistance uncertainty of some branches (None: every branch)."""

    distribution: str  # "lognormal" | "normal" | "uniform"
    branches: list[str] | None = None
    sigma: float = 0.1  # lognormal: sd of ln f; normal: sd of f
    low: float = 0.9  # uniform
    high: float = 1.1  # uniform
    shared: bool = False  # one draw per sample for all its branches


def _num(x: Any) -> bool:
    return not isinstance(x, bool) and isinstance(x, (int, float)) and math.isfinite(x)


def draw_multipliers(network: Any, uncertainties: Sequence[Uncertainty], samples: int,
                     seed: int) -> Any:
    """The (samples x branches) matrix of resistance factors, drawn up front from
    ``Generator(PCG64(seed))``: uncertainties in order, each drawing (samples, 1) when
    shared or (samples, its branches) otherwise; a branch under several multiplies them."""
    import numpy as np

    if isinstance(samples, bool) or not isinstance(samples, int) or samples < 1:
        raise ScenarioError("samples", f"debe ser un entero >= 1; recibido {samples!r}.")
    if isinstance(seed, bool) or not isinstance(seed, int) or seed < 0:
        raise ScenarioError("seed", f"debe ser un entero >= 0; recibido {seed!r}.")
    index = {b.branch_id: i for i, b in enumerate(network.branches)}
    rng = np.random.Generator(np.random.PCG64(seed))
    factors = np.ones((samples, len(index)))
    for k, u in enumerate(uncertainties):
        path = f"uncertainties[{k}]"
        if not isinstance(u, Uncertainty):
            raise ScenarioError(path, f"se esperaba una Uncertainty, no {type(u).__name__}.")
        cols = _columns(u, index, path)
        factors[:, cols] *= _draw(rng, u, (samples, 1 if u.shared else len(cols)), path)
    return factors


def _columns(u: Uncertainty, index: dict[str, int], path: str) -> list[int]:
    if u.distribution not in DISTRIBUTIONS:
        raise ScenarioError(f"{path}.distribution",
                            f"distribucion desconocida {u.distribution!r}; "
                            f"use una de {', '.join(DISTRIBUTIONS)}.")
    if u.branches is None:
        return list(range(len(index)))
    if not isinstance(u.branches, (list, tuple)) or not u.branches:
        raise ScenarioError(f"{path}.branches", "se esperaba una lista de ramales.")
    cols = []
    for j, b in enumerate(u.branches):
        if not isinstance(b, str) or b not in index:
            raise ScenarioError(f"{path}.branches[{j}]", f"el ramal '{b}' no existe en la red.")
        cols.append(index[b])
    return cols


def _draw(rng: Any, u: Uncertainty, shape: tuple[int, int], path: str) -> Any:
    if u.distribution == "uniform":
        if not (_num(u.low) and _num(u.high) and 0 < u.low <= u.high):
            raise ScenarioError(f"{path}.low", f"uniforme: se requiere 0 < low <= high; "
                                               f"recibidos {u.low!r}, {u.high!r}.")
        return rng.uniform(u.low, u.high, shape)
    if not (_num(u.sigma) and u.sigma >= 0):
        raise ScenarioError(f"{path}.sigma", f"sigma debe ser finito y >= 0; recibido {u.sigma!r}.")
    if u.distribution == "lognormal":
        import numpy as np

        return np.exp(rng.normal(0.0, u.sigma, shape))
    draw = rng.normal(1.0, u.sigma, shape)
    if (draw <= 0).any():
        raise ScenarioError(f"{path}.sigma", f"normal con sigma {u.sigma!r}: algun factor sorteado "
                                             "es <= 0; use lognormal para incertidumbres grandes.")
    return draw


@dataclass
class ZoneDistribution:
    zone: str
    required_m3min: float
    mean_m3min: float
    std_m3min: float
    percentiles_m3min: dict[float, float]  # 5, 50, 95
    min_m3min: float
    max_m3min: float
    probability_meeting: float
    probability_std_error: float


@dataclass
class MonteCarloResult:
    samples: int
    seed: int
    converged_samples: int
    zones: list[ZoneDistribution]
    flows_m3min: Any  # numpy array (samples x zones); NaN for a sample that failed
    base_zone_flows_m3min: dict[str, float]
    biblio_ref: str = MONTE_CARLO_REF
    warnings: list[str] = field(default_factory=list)


def monte_carlo(network: Any, atm: Any, zones: Sequence[Zone],
                uncertainties: Sequence[Uncertainty], samples: int = 1000, seed: int = 0,
                params: Any = None, threads: int = 0, client: Any = None,
                chunk_size: int | None = None,
                progress: bool | None = None) -> MonteCarloResult:
    """Zone flow distributions under resistance uncertainty (see the module doc)."""
    import numpy as np

    zones = list(zones)
    zone_idx = _check_zones(network, zones)
    factors = draw_multipliers(network, uncertainties, samples, seed)
    base = core.MineScenario()
    base.name = "base"
    [base_res] = solve_scenarios(network, atm, [base], params=params, threads=1)
    flows = np.full((samples, len(zones)), np.nan)
    converged = np.zeros(samples, dtype=bool)
    # Scenario records and their results are built block by block (the factors are
    # already drawn), so that memory stays bounded on large networks.
    block = max(1, BLOCK_VALUES // max(1, len(network.branches)))
    for start in range(0, samples, block):
        scenarios = []
        for k in range(start, min(samples, start + block)):
            s = core.MineScenario()
            s.name = f"muestra {k}"
            s.r_multipliers = factors[k].tolist()
            scenarios.append(s)
        results = solve_scenarios(network, atm, scenarios, params=params, threads=threads,
                                  client=client, chunk_size=chunk_size, progress=progress)
        for k, r in enumerate(results, start):
            if r.solved and r.converged:
                q = r.q_m3min
                converged[k] = True
                flows[k] = [_zone_flow(q, idx) for idx in zone_idx]
    n = int(converged.sum())
    warnings = []
    if n < samples:
        warnings.append(f"{samples - n} de {samples} muestras no convergieron; se excluyen de "
                        "las estadisticas.")
    out = []
    for j, z in enumerate(zones):
        col = flows[converged, j]
        if n:
            p = float(np.mean(col >= z.required_m3min))
            pct = {q: float(np.percentile(col, q)) for q in PERCENTILES}
            out.append(ZoneDistribution(z.name, z.required_m3min, float(col.mean()),
                                        float(col.std(ddof=1)) if n > 1 else 0.0, pct,
                                        float(col.min()), float(col.max()), p,
                                        math.sqrt(p * (1 - p) / n)))
        else:
            nan = float("nan")
            out.append(ZoneDistribution(z.name, z.required_m3min, nan, nan,
                                        {q: nan for q in PERCENTILES}, nan, nan, nan, nan))
    base_flows = {z.name: _zone_flow(base_res.q_m3min, idx) for z, idx in zip(zones, zone_idx)}
    return MonteCarloResult(samples, seed, n, out, flows, base_flows, warnings=warnings)


# ---------------------------------------------------------------------------
# Schedule: the mine through every period of a ventilation plan
# ---------------------------------------------------------------------------

SCHEDULE_REF = ("Programa de ventilacion por periodos del plan: requerimiento por zona del "
                "gobernante de demanda y juicio de cobertura (DS 024-2016-EM, Art. 252) sobre los "
                "caudales de la red de Newton (gradiente global) con los ajustes de cada periodo; "
                "velocidades por leyes de afinidad (McPherson 2009, Cap. 10); potencia del "
                "ventilador en su punto de operacion; energia = horas x potencia")
AS_IS = "tal como esta"
SPEEDS = "velocidades"
OPTIMUM = "optimo del plan"
STAND_R_NS2M8 = 1e-9  # the test branch of a fan on its own: any resistance > 0 will do


@dataclass
class ScheduleZone:
    """A zone in one period: its requirement as the plan states it and the flow the
    network delivers with the period's settings, judged as a survey would judge it."""

    zone: str
    branches: list[str]
    required_m3min: float
    governing_factor: str
    citation: str
    delivered_m3min: float  # sum of |Q| over its branches (NaN: no balance)
    met: bool  # delivered >= required
    deficit_m3min: float  # the survey's deficit (rounded up), 0 when met
    coverage_ratio: float  # delivered / required


@dataclass
class ScheduleFan:
    fan_id: str
    speed_ratio: float
    q_m3min: float  # one unit
    pressure_pa: float  # one unit, at site density
    air_power_kw: float  # all units
    input_power_kw: float | None  # electrical; None without efficiency or power data
    power_kw: float  # as the plan counts it (see basis)
    basis: str  # "entrada", "eje" or "aire" (no energy data: its air power)


@dataclass
class ScheduleSetting:
    """One distinct setting of the network, solved once for every period that uses it."""

    name: str
    kind: str  # "tal como esta", "velocidades" or "optimo del plan"
    speeds: dict[str, float]  # every curve fan's speed ratio N / N0
    regulators: dict[str, float]  # branch -> regulator [Ns2/m8] (the plan's optimum)
    boosters: dict[str, float]  # branch -> booster pressure [Pa] (the plan's optimum)
    periods: list[str]
    solved: bool
    converged: bool
    iterations: int
    max_node_residual_m3s: float
    max_pressure_residual_pa: float
    error: str
    warnings: list[str]


@dataclass
class SchedulePeriod:
    period: str
    hours_per_year: float
    setting: str  # ScheduleSetting.name
    converged: bool
    zones: list[ScheduleZone]
    fans: list[ScheduleFan]
    power_kw: float  # fans, as the plan counts them
    energy_kwh: float  # hours x power
    compliant: bool  # converged and every zone met

    @property
    def short(self) -> list[str]:
        return [z.zone for z in self.zones if not z.met]


@dataclass
class PeriodContingency:
    """The contingency cases of a period's setting judged against that period's
    requirements (the same solves serve every period that shares the setting)."""

    period: str
    setting: str
    base_shortfalls: list[ZoneShortfall]
    cases: list[ContingencyCase]  # ranked as in ``contingency``


@dataclass
class ScheduleResult:
    periods: list[SchedulePeriod]  # with the settings asked (as it stands, or speeds)
    optimised: list[SchedulePeriod] | None  # with the settings of ``plan_year``
    settings: list[ScheduleSetting]
    contingency: list[PeriodContingency]  # every period (then every optimised period)
    hours_per_year: float
    energy_kwh: float
    energy_optimised_kwh: float | None
    batch_calls: int  # engine batches (one per distinct network; see ``schedule``)
    scenarios_solved: int
    biblio_ref: str = SCHEDULE_REF
    warnings: list[str] = field(default_factory=list)

    def data(self) -> dict:
        """Plain data for JSON (no NaN: a figure without a balance is None)."""
        out: dict = _finite_or_none(dataclasses.asdict(self))
        for key in ("periods", "optimised"):
            for p, rec in zip(getattr(self, key) or [], out[key] or []):
                rec["short"] = p.short
        return out


def _finite_or_none(x: Any) -> Any:
    if isinstance(x, float):
        return x if math.isfinite(x) else None
    if isinstance(x, dict):
        return {k: _finite_or_none(v) for k, v in x.items()}
    if isinstance(x, list):
        return [_finite_or_none(v) for v in x]
    return x


def _speed_table(plan: Any, speeds: Any, names: list[str]) -> dict[str, dict[str, float]]:
    """The speeds mapping checked: period -> {fan: N / N0}, every value finite and > 0."""
    if speeds is None:
        return {}
    if not isinstance(speeds, Mapping):
        raise ScenarioError("speeds", "se esperaba un mapeo periodo -> {ventilador: velocidad}; "
                                      f"recibido {type(speeds).__name__}.")
    fans = {f.fan_id for f in plan.network.fans}
    out: dict[str, dict[str, float]] = {}
    for period, table in speeds.items():
        if period not in names:
            raise ScenarioError(f"speeds.{period}", f"el periodo '{period}' no esta en el plan "
                                                    f"(periodos: {', '.join(names)}).")
        if not isinstance(table, Mapping):
            raise ScenarioError(f"speeds.{period}", "se esperaba un mapeo ventilador -> velocidad; "
                                                    f"recibido {type(table).__name__}.")
        out[period] = {}
        for fid, v in table.items():
            if fid not in fans:
                raise ScenarioError(f"speeds.{period}.{fid}",
                                    f"el ventilador '{fid}' no existe en la red.")
            if not _num(v) or v <= 0:
                raise ScenarioError(f"speeds.{period}.{fid}",
                                    f"la velocidad N/N0 debe ser un numero finito > 0; recibido {v!r}.")
            out[period][fid] = float(v)
    return out


def _contingency_options(value: Any) -> dict | None:
    if value is None or value is False:
        return None
    if value is True:
        return {"blocked": "all", "doors": None, "fans": "all"}
    if not isinstance(value, Mapping):
        raise ScenarioError("contingency", "se esperaba True o un mapeo con blocked, doors y fans; "
                                           f"recibido {type(value).__name__}.")
    for key in value:
        if key not in ("blocked", "doors", "fans"):
            raise ScenarioError(f"contingency.{key}", "clave desconocida (validas: blocked, doors, "
                                                      "fans).")
    return {"blocked": value.get("blocked", "all"), "doors": value.get("doors"),
            "fans": value.get("fans", "all")}


@dataclass
class _Setting:
    """A distinct setting: its base network (key) and its fan speeds."""

    record: ScheduleSetting
    base: int  # index of its base network
    scenario: Any  # MineScenario of its speeds on the base
    result: Any = None
    cases: list[Any] = field(default_factory=list)


def _optimised_network(plan: Any, optimum: Any) -> tuple[Any, dict[str, float], dict[str, float]]:
    """The plan's network with a period's regulators and boosters in place, as the
    plan's own verification puts them (the regulator replaces the branch's)."""
    net = copy.deepcopy(plan.network)
    branches = list(net.branches)
    index = {b.branch_id: k for k, b in enumerate(branches)}
    regulators, boosters = {}, {}
    for s in optimum.zones:
        b = branches[index[s.branch_id]]
        b.regulator_r_ns2m8 = s.regulator_r_ns2m8
        b.fan_pressure_pa = b.fan_pressure_pa + s.booster_pa
        branches[index[s.branch_id]] = b
        regulators[s.branch_id] = s.regulator_r_ns2m8
        if s.booster_pa:
            boosters[s.branch_id] = s.booster_pa
    net.branches = branches
    return net, regulators, boosters


def _fan_on_stand(fan: Any, speed: float, q_branch_m3min: float, atm: Any, params: Any) -> Any:
    """The fan alone on a test branch held at its operating flow: the engine's own
    figures of the fan at that point (pressure, air, shaft and input power)."""
    stand = core.MineNetwork()
    b = core.MineNetworkBranch()
    b.branch_id, b.from_node, b.to_node = "ensayo", "entrada", "salida"
    b.r_manual, b.fixed_q_m3min = STAND_R_NS2M8, q_branch_m3min
    stand.branches = [b]
    nodes = []
    for n in ("entrada", "salida"):
        x = core.MineNetworkNode()
        x.node_id, x.surface = n, True
        nodes.append(x)
    stand.nodes = nodes
    f = copy.deepcopy(fan)
    f.branch_id, f.speed_ratio = "ensayo", speed
    stand.fans = [f]
    return core.MineNetworkSolver.solve(stand, atm, params).fans[0]


def _fans(network: Any, setting: _Setting, atm: Any, params: Any) -> tuple[list[ScheduleFan], float]:
    P = importlib.import_module("tirova.plan")
    r = setting.result
    index = {b.branch_id: k for k, b in enumerate(network.branches)}
    stands = []
    for fan in network.fans:
        speed = setting.record.speeds[fan.fan_id]
        try:
            stands.append(_fan_on_stand(fan, speed, r.q_m3min[index[fan.branch_id]], atm, params))
        except ValueError as exc:  # e.g. a reversed fan the curve cannot take
            raise ScenarioError("plan.network.fans", f"ventilador '{fan.fan_id}' en su punto de "
                                f"operacion: {str(exc).removeprefix('Error de dominio [Tirova]: ')}") \
                from None
    powers, total, _ = P._fan_powers(network, SimpleNamespace(fans=stands))
    # Why a fan counts its air power, in the engine's words (no energy data, or an
    # operating point off its catalogue).
    setting.record.warnings.extend(f"{s.power_note} Se cuenta su potencia de aire."
                                   for p, s in zip(powers, stands) if p.basis == "aire")
    out = [ScheduleFan(p.fan_id, setting.record.speeds[p.fan_id], q, pa, s.air_power_kw,
                       s.input_power_kw, p.power_kw, p.basis)
           for p, s, q, pa in zip(powers, stands, r.fan_q_m3min, r.fan_pressure_pa)]
    return out, total


def _period_zones(plan: Any, period: Any, flows: list[float]) -> list[ScheduleZone]:
    """The period's zones judged as ``check_plan`` judges them: the survey of the
    simulated flows (same criteria, requirements and citations)."""
    P = importlib.import_module("tirova.plan")
    surveys = []
    for z, inp, q in zip(plan.zones, P._inputs(plan, period), flows):
        s = core.ZoneSurvey()
        s.zone_name = z.name
        s.input = inp
        m = core.ZoneMeasurement()
        m.zone_name = z.name
        m.q_measured_m3min = q if math.isfinite(q) else 0.0
        s.measurement = m
        surveys.append(s)
    coverage = core.CoverageCalculator.analyze_survey(surveys, plan._config(), plan._coverage())
    out = []
    for z, zc, q in zip(plan.zones, coverage.zones, flows):
        req, factor, citation = P.zone_requirement(zc.demand)
        known = math.isfinite(q)
        out.append(ScheduleZone(z.name, list(z.branches), req, factor, citation, q,
                                known and zc.compliant, zc.deficit_m3min if known else req,
                                zc.coverage_ratio if known else math.nan))
    return out


def _plan_year(plan: Any, optimised: Any, names: list[str]) -> Any:
    """The ``PlanYear`` whose settings the schedule adds, or None."""
    P = importlib.import_module("tirova.plan")
    if optimised is True:
        try:
            return P.plan_year(plan)
        except ValueError as exc:
            raise ScenarioError("optimised", str(exc).removeprefix("Error de dominio [Tirova]: ")) \
                from None
    if isinstance(optimised, P.PlanYear):
        if [o.period for o in optimised.periods] != names:
            raise ScenarioError("optimised", "el PlanYear no es de este plan: sus periodos son "
                                f"{[o.period for o in optimised.periods]}, los del plan {names}.")
        return optimised
    if optimised is False or optimised is None:
        return None
    raise ScenarioError("optimised", "se esperaba True, False o un PlanYear; recibido "
                                     f"{type(optimised).__name__}.")


def _speed_error(exc: ValueError, mine: list[_Setting], cases: int) -> ValueError:
    """The engine's refusal of a fan speed, located at the speed asked (scenarios: the
    settings, then ``cases`` on each); any other error as the engine gave it."""
    path = getattr(exc, "path", "") or ""
    head, _, tail = path.partition("].fan_speed_ratios[")
    if not head.startswith("scenarios[") or not tail:
        return exc
    k, i = int(head[len("scenarios["):]), int(tail.partition("]")[0])
    setting = mine[k] if k < len(mine) else mine[(k - len(mine)) // max(1, cases)]
    fid = setting.scenario.fan_speed_ids[i]
    detail = str(exc).removeprefix("Error de dominio [Tirova]: ")
    return ScenarioError(f"speeds.{setting.record.periods[0]}.{fid}", detail)


class _Settings:
    """The distinct settings of a schedule, grouped by base network: (network, every
    fan's speed) is one solve, whatever the periods that use it."""

    def __init__(self, network: Any):
        self.bases: list[Any] = [network]
        self.keys: list[Any] = [()]
        self.settings: list[_Setting] = []
        self.by_key: dict[Any, _Setting] = {}

    def base(self, network: Any, key: Any) -> int:
        if key not in self.keys:
            self.keys.append(key)
            self.bases.append(network)
        return self.keys.index(key)

    def add(self, period: str, base: int, kind: str, speed: dict[str, float],
            regulators: dict[str, float], boosters: dict[str, float]) -> _Setting:
        net = self.bases[base]
        full = {f.fan_id: float(speed.get(f.fan_id, f.speed_ratio)) for f in net.fans}
        key = (base, tuple(full.values()))
        if key not in self.by_key:
            changed = [f.fan_id for f in net.fans if full[f.fan_id] != f.speed_ratio]
            s = core.MineScenario()
            s.fan_speed_ids = changed
            s.fan_speed_ratios = [full[f] for f in changed]
            label = OPTIMUM if kind == OPTIMUM else SPEEDS if changed else AS_IS
            s.name = AS_IS if label == AS_IS else f"{label} ({period})"
            record = ScheduleSetting(s.name, label, full, dict(regulators), dict(boosters), [],
                                     False, False, 0, 0.0, 0.0, "", [])
            self.by_key[key] = _Setting(record, base, s)
            self.settings.append(self.by_key[key])
        self.by_key[key].record.periods.append(period)
        return self.by_key[key]

    def solve(self, cases: list[tuple[str, str, Any]], atm: Any, params: Any,
              **batch: Any) -> tuple[int, int]:
        """One engine batch per base network: its settings, then every case on each.
        Returns (batches, scenarios solved)."""
        calls = solved = 0
        for b, net in enumerate(self.bases):
            mine = [s for s in self.settings if s.base == b]
            if not mine:
                continue
            scenarios = [s.scenario for s in mine]
            for s in mine:
                for _, _, case in cases:
                    v = copy.copy(case)
                    v.name = f"{case.name} | {s.record.name}"
                    v.fan_speed_ids = s.scenario.fan_speed_ids
                    v.fan_speed_ratios = s.scenario.fan_speed_ratios
                    scenarios.append(v)
            try:
                results = solve_scenarios(net, atm, scenarios, params=params, **batch)
            except ValueError as exc:
                raise _speed_error(exc, mine, len(cases)) from None
            calls += 1
            solved += len(scenarios)
            n = len(cases)
            for k, s in enumerate(mine):
                s.result = results[k]
                s.cases = results[len(mine) + k * n:len(mine) + (k + 1) * n]
                s.record.solved, s.record.converged = s.result.solved, s.result.converged
                s.record.iterations, s.record.error = s.result.iterations, s.result.error
                s.record.max_node_residual_m3s = s.result.max_node_residual_m3s
                s.record.max_pressure_residual_pa = s.result.max_pressure_residual_pa
                # The velocity range is the plan's to judge (``check_plan``), not the solver's.
                s.record.warnings.extend(w for w in s.result.warnings if " fuera del rango " not in w)
        return calls, solved

    def warnings(self) -> list[str]:
        out = []
        for s in self.settings:
            if not s.result.solved:
                out.append(f"'{s.record.name}': sin solucion ({s.result.error}).")
            elif not s.result.converged:
                out.append(f"'{s.record.name}': la red NO convergio; sus periodos no pueden "
                           "juzgarse con estos caudales.")
        return out


def schedule(plan: Any, *, speeds: Mapping[str, Mapping[str, float]] | None = None,
             optimised: Any = False, contingency: Any = None, threads: int = 0,
             client: Any = None, chunk_size: int | None = None,
             progress: bool | None = None) -> ScheduleResult:
    """The mine through every period of a ``tirova.plan.VentilationPlan``.

    For each period: every zone's requirement (the governor's total for the period's
    input, its governing factor and article, as ``check_plan`` states them), the flow
    the network delivers with the period's settings, met or short and by how much
    (the survey's judgement of the simulated flow, as ``check_plan`` judges it), each
    curve fan's operating point and power (electrical input where the fan has energy
    data; its air power otherwise, as the plan counts it) and the period's energy,
    hours x power.

    Settings: the network as it stands; ``speeds`` (period -> {fan_id: N / N0}) runs
    fans at other speeds in some periods. ``optimised`` (True, or a ``PlanYear``
    already computed) adds every period at the settings ``plan_year`` finds
    (regulators, boosters and speeds) next to the former. ``contingency`` (True, or
    a mapping of ``blocked``, ``doors`` and ``fans`` as ``contingency`` takes them)
    solves the N-1 cases once per distinct setting and judges them against each
    period's requirements.

    Periods that share a setting share one solve. Every setting of one network (the
    network as it stands at its speeds, and the contingency cases on them) goes to
    the engine in one batch; the engine's scenarios carry no regulators or boosters,
    so each distinct set of the plan's regulators and boosters is a batch of its own.
    ``threads``, ``client``, ``chunk_size`` and ``progress`` as in ``solve_scenarios``.
    Valid as the plan is: steady balances, one per period (no transition between
    periods), at the site density of the plan's atmosphere.
    """
    P = importlib.import_module("tirova.plan")
    if not isinstance(plan, P.VentilationPlan):
        raise TypeError(f"schedule(): se esperaba un VentilationPlan, no {type(plan).__name__}")
    try:
        P._validate(plan)
    except ValueError as exc:
        raise ScenarioError("plan", str(exc).removeprefix("Error de dominio [Tirova]: ")) from None
    if not plan.periods:
        raise ScenarioError("plan.periods", "el plan no declara periodos: el programa recorre los "
                                            "periodos del plan (declare al menos uno).")
    names = [p.name for p in plan.periods]
    table = _speed_table(plan, speeds, names)
    cont = _contingency_options(contingency)
    year = _plan_year(plan, optimised, names)
    atm, params = plan._atm(), plan._params()
    cases = _contingency_cases(plan.network, **cont) if cont is not None else []

    settings = _Settings(plan.network)
    asked = [settings.add(p.name, 0, AS_IS, table.get(p.name, {}), {}, {}) for p in plan.periods]
    best = []
    for o in (year.periods if year is not None else []):
        net, regulators, boosters = _optimised_network(plan, o)
        base = settings.base(net, (tuple(sorted(regulators.items())), tuple(sorted(boosters.items()))))
        best.append(settings.add(o.period, base, OPTIMUM, {f.fan_id: f.speed_ratio for f in o.fans},
                                 regulators, boosters))
    calls, solved = settings.solve(cases, atm, params, threads=threads, client=client,
                                   chunk_size=chunk_size, progress=progress)
    ranges = {f.fan_id: f for f in plan.fans}
    for x in settings.settings:
        if x.record.kind == SPEEDS:
            x.record.warnings.extend(
                f"Ventilador '{fid}': velocidad {v:g} fuera de su rango del plan "
                f"[{ranges[fid].min_speed:g}, {ranges[fid].max_speed:g}]."
                for fid, v in x.record.speeds.items()
                if fid in ranges and not ranges[fid].min_speed <= v <= ranges[fid].max_speed)

    index = {b.branch_id: k for k, b in enumerate(plan.network.branches)}
    zone_idx = [[index[b] for b in z.branches] for z in plan.zones]
    powered: dict[int, tuple[list[ScheduleFan], float]] = {}  # once per setting
    periods: list[SchedulePeriod] = []
    optimum: list[SchedulePeriod] = []
    judged: list[PeriodContingency] = []
    for group, out in ((asked, periods), (best, optimum)):
        for period, s in zip(plan.periods, group):
            r = s.result
            flows = [_zone_flow(r.q_m3min, idx) if r.solved else math.nan for idx in zone_idx]
            zones = _period_zones(plan, period, flows)
            if r.solved and id(s) not in powered:
                powered[id(s)] = _fans(settings.bases[s.base], s, atm, params)
            fans, power = powered[id(s)] if r.solved else ([], math.nan)
            ok = r.solved and r.converged
            out.append(SchedulePeriod(period.name, float(period.hours_per_year), s.record.name, ok,
                                      zones, fans, power, power * period.hours_per_year,
                                      ok and all(z.met for z in zones)))
            if cases:
                judged.append(_period_cases(period.name, s, zones, cases, zone_idx))
    return ScheduleResult(periods, optimum if year is not None else None,
                          [s.record for s in settings.settings], judged,
                          float(sum(p.hours_per_year for p in plan.periods)),
                          sum(p.energy_kwh for p in periods),
                          sum(p.energy_kwh for p in optimum) if year is not None else None,
                          calls, solved, warnings=settings.warnings())


def _period_cases(period: str, s: _Setting, zones: list[ScheduleZone],
                  cases: list[tuple[str, str, Any]],
                  zone_idx: list[list[int]]) -> PeriodContingency:
    required = [Zone(z.zone, z.branches, z.required_m3min) for z in zones]
    base = {z.zone: z.delivered_m3min for z in zones}
    judged = [_judged(kind, target, case.name, r, required, zone_idx)
              for (kind, target, case), r in zip(cases, s.cases)]
    return PeriodContingency(period, s.record.name,
                             _shortfalls(base, required) if s.result.solved else [],
                             _ranked(judged))
