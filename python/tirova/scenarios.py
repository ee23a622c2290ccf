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
"""
from __future__ import annotations

import importlib
import math
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from typing import Any

import _tirova_core as core

__all__ = [
    "Zone", "ScenarioError", "zones_from_plan", "solve_scenarios", "ContingencyCase",
    "ContingencyResult", "contingency", "Uncertainty", "ZoneDistribution",
    "MonteCarloResult", "monte_carlo", "draw_multipliers",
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
    cases: list[ContingencyCase]  # ranked: no solution first, then by worst shortfall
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
    if isinstance(items, str):
        raise ScenarioError(label, f"se esperaba 'all' o una lista de ids; recibido {items!r}.")
    out = list(items)
    known_set = set(known)
    for k, x in enumerate(out):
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
    requirement, the cases ranked: variants with no solution first, then by the worst
    relative shortfall."""
    zones = list(zones)
    zone_idx = _check_zones(network, zones)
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
    base = core.MineScenario()
    base.name = "base"
    results = solve_scenarios(network, atm, [base] + [c[2] for c in cases], params=params,
                              threads=threads, client=client, progress=progress)
    base_res = results[0]
    base_flows = {z.name: _zone_flow(base_res.q_m3min, idx) for z, idx in zip(zones, zone_idx)}
    warnings = []
    if not base_res.converged:
        warnings.append("la red base no convergio: las comparaciones no son fiables.")
    out = []
    for (kind, target, s), r in zip(cases, results[1:]):
        flows = {z.name: _zone_flow(r.q_m3min, idx) for z, idx in zip(zones, zone_idx)} \
            if r.solved else {}
        out.append(ContingencyCase(
            name=s.name, kind=kind, target=target, solved=r.solved, converged=r.converged,
            error=r.error, zone_flows_m3min=flows,
            shortfalls=_shortfalls(flows, zones) if r.solved else [],
            removed_branches=list(r.removed_branches)))
    order = {id(c): k for k, c in enumerate(out)}
    out.sort(key=lambda c: (c.solved, -c.worst_deficit_fraction,
                            -sum(s.deficit_m3min for s in c.shortfalls), order[id(c)]))
    return ContingencyResult(zones, base_flows, _shortfalls(base_flows, zones), out,
                             warnings=warnings)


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
    if isinstance(u.branches, str) or not u.branches:
        raise ScenarioError(f"{path}.branches", "se esperaba una lista de ramales.")
    cols = []
    for j, b in enumerate(u.branches):
        if b not in index:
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
