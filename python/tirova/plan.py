"""The ventilation plan: every zone's cited requirement on the mine network, and the
settings that meet them all at least fan power.

A plan binds each working zone (a ``VentilationInput`` as the governor takes it) to
the branch, or parallel branches, of a ``MineNetwork`` that carry its air. The
requirement of a zone is the governor's total required flow for it (``q_total_m3min``:
at the fan intake, leakage included, rounded up), with its governing factor and the
article behind it.

``check_plan`` solves the network as it stands and judges every zone as a survey
would judge the mine (``CoverageCalculator.analyze_survey`` on the simulated flows:
same criteria, texts and citations), plus the Art. 248 velocity range on every
airway.

``optimise_plan`` finds the settings that deliver every requirement at least fan
power: the speed ratio of each variable-speed fan within its range, a regulator on
each zone branch where the plan allows one, a booster where it allows one. Method
(fixed-quantity formulation nested in the fan speeds): at given speeds, every
regulated zone is held at exactly its requirement as a fixed quantity, so that one
network balance gives the regulator (or booster) each needs; a speed set is feasible
when no zone that may not have a booster needs one and every unregulated zone gets
its requirement. With one variable-speed fan the optimum is the least feasible speed
(bisection: the duty at which the last regulator on the critical path opens fully, or
an unregulated zone reaches its requirement); with several, SLSQP (scipy) over the
speeds with the same constraints, reported with its first-order (KKT) residual.
Holding regulated zones at exactly their requirement is the classical least-power
regulation (McPherson 2009, Cap. 7 and Cap. 9: regulators on the free splits, none on
the critical path); it assumes that fan power falls as the system throttles, which
holds on the rising-power side of ordinary fan curves. Every setting is verified by
solving the network again with the regulators and boosters in place (no fixed
quantities): the flows must meet every requirement to the solver's tolerance and the
power reported is that balance's power.

Fan power is the shaft power of the fans (electrical input where a drive efficiency
below 1 is given) from their efficiency or power curves; a fan without them counts
its air power, and the result says so. A booster counts its air power p Q (its own
efficiency is not modelled).

Regulator opening: a thin plate orifice in an airway of area A, vena contracta
coefficient 0.61 and the sudden expansion after it (Borda-Carnot):
R_reg = rho / 2 (1 / (0.61 A_r) - 1 / A)^2, so A_r = A / (0.61 (1 + A sqrt(2 R_reg / rho)))
(Idelchik, Handbook of Hydraulic Resistance, diagram 4-9, thin-walled orifice;
McPherson 2009, Cap. 5). Approximate: valid for openings well below the airway area
(A_r / A < 0.5); without the airway's area, the limit of a large airway.
"""

from __future__ import annotations

import copy
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import Any

import _tirova_core as _core

__all__ = [
    "PlanZone", "FanSpeedRange", "PlanPeriod", "VentilationPlan",
    "ZoneCheck", "VelocityFinding", "PlanCheck",
    "ZoneSetting", "FanSetting", "PlanOptimum", "PlanYear",
    "check_plan", "optimise_plan", "plan_year", "zone_requirement",
]

PLAN_REF = (
    "Requerimiento por zona: gobernante de demanda (cita por factor); cobertura: "
    "DS 024-2016-EM, Art. 252 (analisis de cobertura); velocidades: Art. 248; red: "
    "gradiente global (Todini y Pilati, 1988); regulacion: caudal fijo en las zonas "
    "reguladas anidado en la velocidad de los ventiladores (leyes de afinidad, "
    "McPherson 2009, Cap. 10); apertura de regulador: orificio de placa delgada "
    "(contraccion 0.61, Borda-Carnot; Idelchik, diag. 4-9)")
CONTRACTION = 0.61
SECONDS_PER_MINUTE = 60.0
DOMAIN = "Error de dominio [Tirova]: "
BISECTION_STEPS = 60
# Zones are aimed at their requirement plus this many node tolerances of the solver
# (6e-4 m3/min at the default), so that the verifying balance delivers the requirement
# itself, as the coverage analysis compares it, and not a rounding below it.
TARGET_MARGIN = 10.0
# A required regulator that takes less than this fraction of its branch's pressure
# drop is the critical path's, fully open: the plan sets none.
OPEN_REGULATOR = 1e-6


def _error(message: str) -> ValueError:
    return ValueError(DOMAIN + message)


# ---------------------------------------------------------------------------
# The plan
# ---------------------------------------------------------------------------

@dataclass
class PlanZone:
    """A working zone: its governor input and the branches that carry its air.
    ``regulator``/``booster``: the plan allows one on the zone's branch (a zone with
    a control has exactly one branch)."""

    name: str
    branches: list[str]
    input: Any  # VentilationInput
    regulator: bool = False
    booster: bool = False


@dataclass
class FanSpeedRange:
    """A variable-speed curve fan: its speed ratio N / N_catalogue may go from
    ``min_speed`` to ``max_speed``."""

    fan_id: str
    min_speed: float = 0.5
    max_speed: float = 1.0


@dataclass
class PlanPeriod:
    """An operating period: its hours per year and the zones whose input changes
    (zone name -> VentilationInput)."""

    name: str
    hours_per_year: float
    zones: dict[str, Any] = field(default_factory=dict)


@dataclass
class VentilationPlan:
    network: Any                      # MineNetwork
    zones: list[PlanZone]
    config: Any = None                # RegulatoryConfig; None: DS 024 (Peru)
    atmospheric: Any = None           # AtmosphericParams of the site; None: default
    coverage: Any = None              # CoverageParams; None: default
    fans: list[FanSpeedRange] = field(default_factory=list)
    periods: list[PlanPeriod] = field(default_factory=list)  # none: one period, the year
    price_per_kwh: float = 0.0
    co2_kg_per_kwh: float | None = None
    solver_params: Any = None         # MineNetworkSolverParams

    def _config(self):
        return self.config if self.config is not None else _core.RegulatoryConfig.peru()

    def _atm(self):
        return self.atmospheric if self.atmospheric is not None else _core.AtmosphericParams()

    def _coverage(self):
        return self.coverage if self.coverage is not None else _core.CoverageParams()

    def _params(self):
        return self.solver_params if self.solver_params is not None else _core.MineNetworkSolverParams()

    def _periods(self) -> list[PlanPeriod]:
        return self.periods if self.periods else [PlanPeriod("Anual", 8760.0)]


def _finite(value: float, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise _error(f"{what} debe ser un numero finito (recibido {value!r}).")
    return float(value)


def _priced(energy_kwh: float, factor: float, what: str) -> float:
    """energy x price (or x emission factor), refused where it overflows."""
    value = energy_kwh * factor
    if not math.isfinite(value):
        raise _error(f"{what} ({energy_kwh:g} kWh x {factor:g}) desborda el rango de los numeros.")
    return value


def _validate(plan: VentilationPlan) -> None:  # noqa: C901 - one check per rule
    branch_ids = {b.branch_id for b in plan.network.branches}
    fan_ids = {f.fan_id for f in plan.network.fans}
    if not plan.zones:
        raise _error("El plan no tiene zonas.")
    names: set[str] = set()
    used: dict[str, str] = {}
    for k, z in enumerate(plan.zones):
        where = f"zona {k} ('{z.name}')"
        if not isinstance(z.name, str) or not isinstance(z.branches, (list, tuple)) \
                or not all(isinstance(b, str) for b in z.branches):
            raise TypeError(f"{where}: name es un texto y branches una lista de textos")
        if not isinstance(z.input, _core.VentilationInput):
            raise TypeError(f"{where}: input es un VentilationInput")
        if not z.name or z.name in names:
            raise _error(f"{where}: nombre vacio o repetido.")
        names.add(z.name)
        if not z.branches:
            raise _error(f"{where}: sin ramales.")
        for b in z.branches:
            if b not in branch_ids:
                raise _error(f"{where}: el ramal '{b}' no existe en la red.")
            if b in used:
                raise _error(f"{where}: el ramal '{b}' ya lleva el aire de la zona '{used[b]}'.")
            used[b] = z.name
        if (z.regulator or z.booster) and len(z.branches) != 1:
            raise _error(f"{where}: un regulador o reforzador va en un solo ramal "
                         f"(la zona tiene {len(z.branches)}).")
    seen: set[str] = set()
    for f in plan.fans:
        if f.fan_id not in fan_ids:
            raise _error(f"velocidad del ventilador '{f.fan_id}': no existe en la red.")
        if f.fan_id in seen:
            raise _error(f"velocidad del ventilador '{f.fan_id}': repetida.")
        seen.add(f.fan_id)
        lo = _finite(f.min_speed, f"min_speed de '{f.fan_id}'")
        hi = _finite(f.max_speed, f"max_speed de '{f.fan_id}'")
        if not 0.0 < lo <= hi:
            raise _error(f"velocidad del ventilador '{f.fan_id}': se requiere 0 < min_speed <= "
                         f"max_speed (recibido {lo!r}, {hi!r}).")
    periods: set[str] = set()
    for p in plan.periods:
        if not p.name or p.name in periods:
            raise _error(f"periodo '{p.name}': nombre vacio o repetido.")
        periods.add(p.name)
        if _finite(p.hours_per_year, f"horas del periodo '{p.name}'") < 0.0:
            raise _error(f"horas del periodo '{p.name}': no pueden ser negativas.")
        for zname in p.zones:
            if zname not in names:
                raise _error(f"periodo '{p.name}': la zona '{zname}' no esta en el plan.")
    if sum(p.hours_per_year for p in plan.periods) > 8784.0:
        raise _error("las horas de los periodos suman mas que un ano.")
    if _finite(plan.price_per_kwh, "price_per_kwh") < 0.0:
        raise _error("price_per_kwh no puede ser negativo.")
    if plan.co2_kg_per_kwh is not None and _finite(plan.co2_kg_per_kwh, "co2_kg_per_kwh") < 0.0:
        raise _error("co2_kg_per_kwh no puede ser negativo.")


# ---------------------------------------------------------------------------
# Requirements
# ---------------------------------------------------------------------------

_FACTOR_RESULTS = (("personnel", "personnel"), ("diesel", "diesel"), ("blasting", "blasting"),
                   ("dust", "dust"), ("thermal", "thermal"))


def zone_requirement(demand: Any) -> tuple[float, str, str]:
    """(requirement [m3/min], governing factor, citation) of a governor result."""
    refs = []
    for prefix, attr in _FACTOR_RESULTS:
        part = getattr(demand, attr)
        if part is None:
            continue
        if demand.governing_factor.startswith(prefix) or demand.governing_factor.startswith("summation"):
            refs.append(part.regulation_ref)
    return demand.q_total_m3min, demand.governing_factor, "; ".join(refs)


def _inputs(plan: VentilationPlan, period: PlanPeriod) -> list[Any]:
    return [period.zones.get(z.name, z.input) for z in plan.zones]


# ---------------------------------------------------------------------------
# Plan check
# ---------------------------------------------------------------------------

@dataclass
class ZoneCheck:
    name: str
    branches: list[str]
    q_required_m3min: float
    q_simulated_m3min: float
    governing_factor: str
    citation: str
    coverage: Any  # ZoneCoverageResult (same criteria and texts as a survey)


@dataclass
class VelocityFinding:
    branch_id: str
    velocity_mpm: float
    limit_mpm: float
    text: str


@dataclass
class FanPower:
    fan_id: str
    speed_ratio: float
    q_m3min: float
    pressure_pa: float
    power_kw: float
    basis: str  # "entrada", "eje" or "aire"


@dataclass
class PlanCheck:
    period: str
    converged: bool
    zones: list[ZoneCheck]
    coverage: Any  # MineCoverageResult
    velocities: list[VelocityFinding]
    fans: list[FanPower]
    power_kw: float
    compliant: bool
    warnings: list[str]
    network: Any  # MineNetworkResult
    reference: str = PLAN_REF


def _zone_flow(result: Any, branches: Sequence[str]) -> float:
    by_id = {b.branch_id: b for b in result.branches}
    return float(sum(abs(by_id[b].q_m3min) for b in branches))


def _fan_powers(network: Any, result: Any) -> tuple[list[FanPower], float, list[str]]:
    out, notes = [], []
    total = 0.0
    for fan, r in zip(network.fans, result.fans):
        if r.input_power_kw is not None and fan.drive_efficiency < 1.0:
            power, basis = r.input_power_kw, "entrada"
        elif r.shaft_power_kw is not None:
            power, basis = r.shaft_power_kw, "eje"
        else:
            power, basis = r.air_power_kw, "aire"
            notes.append(f"Ventilador '{fan.fan_id}': sin curva de eficiencia o potencia; "
                         "se cuenta su potencia de aire.")
        out.append(FanPower(fan.fan_id, r.speed_ratio, r.q_m3min, r.pressure_pa, power, basis))
        total += power
    return out, total, notes


def _velocity_findings(network: Any, result: Any, coverage: Any) -> list[VelocityFinding]:
    low = 25.0 if coverage.anfo_or_blasting_agents else coverage.min_velocity_mpm
    high = coverage.max_velocity_mpm
    out = []
    for b, r in zip(network.branches, result.branches):
        if b.airway is None:
            continue
        v = r.velocity_mps * SECONDS_PER_MINUTE
        if v < low:
            out.append(VelocityFinding(b.branch_id, v, low, f"Ramal '{b.branch_id}': velocidad {v:.1f} "
                                       f"m/min bajo el minimo de {low:g} m/min (DS 024-2016-EM, Art. 248)"))
        elif v > high:
            out.append(VelocityFinding(b.branch_id, v, high, f"Ramal '{b.branch_id}': velocidad {v:.1f} "
                                       f"m/min sobre el maximo de {high:g} m/min (DS 024-2016-EM, Art. 248)"))
    return out


def _check(plan: VentilationPlan, period: PlanPeriod, network: Any) -> PlanCheck:
    result = _core.MineNetworkSolver.solve(network, plan._atm(), plan._params())
    # The solver's velocity notes use its own range; the findings below use the plan's.
    warnings = [w for w in result.warnings if " fuera del rango " not in w]
    surveys = []
    for z, inp in zip(plan.zones, _inputs(plan, period)):
        s = _core.ZoneSurvey()
        s.zone_name = z.name
        s.input = inp
        m = _core.ZoneMeasurement()
        m.zone_name = z.name
        m.q_measured_m3min = _zone_flow(result, z.branches)
        s.measurement = m
        surveys.append(s)
    coverage = _core.CoverageCalculator.analyze_survey(surveys, plan._config(), plan._coverage())
    zones = []
    for z, zc in zip(plan.zones, coverage.zones):
        q, factor, citation = zone_requirement(zc.demand)
        zones.append(ZoneCheck(z.name, list(z.branches), q, zc.q_measured_m3min, factor, citation, zc))
    velocities = _velocity_findings(network, result, plan._coverage())
    fans, power, notes = _fan_powers(network, result)
    warnings += notes
    if not result.converged:
        warnings.append("La red NO convergio: el plan no puede juzgarse con estos caudales.")
    compliant = result.converged and coverage.compliant and not velocities
    return PlanCheck(period.name, result.converged, zones, coverage, velocities, fans, power,
                     compliant, warnings, result)


def check_plan(plan: VentilationPlan, period: str | None = None) -> PlanCheck:
    """Solves the network as it stands and judges every zone (see the module text)."""
    _validate(plan)
    return _check(plan, _period(plan, period), copy.deepcopy(plan.network))


def _period(plan: VentilationPlan, name: str | None) -> PlanPeriod:
    periods = plan._periods()
    if name is None:
        return periods[0]
    for p in periods:
        if p.name == name:
            return p
    raise _error(f"el periodo '{name}' no esta en el plan.")


# ---------------------------------------------------------------------------
# Optimal regulation
# ---------------------------------------------------------------------------

@dataclass
class ZoneSetting:
    zone: str
    branch_id: str
    regulator_r_ns2m8: float = 0.0
    regulator_pressure_pa: float = 0.0
    regulator_area_m2: float | None = None   # approximate opening (see the module text)
    booster_pa: float = 0.0


@dataclass
class FanSetting:
    fan_id: str
    speed_ratio: float
    min_speed: float
    max_speed: float


@dataclass
class PlanOptimum:
    period: str
    hours_per_year: float
    fans: list[FanSetting]
    zones: list[ZoneSetting]
    power_kw: float                 # of the verifying balance
    power_as_is_kw: float           # the plan as it stands
    energy_saved_kwh: float         # per year, this period's hours
    cost_saved: float
    method: str
    optimality: str                 # how the optimum is shown
    kkt_residual: float | None      # relative first-order residual (several fans)
    binding: list[str]              # requirements or bounds that bind
    verified: bool
    min_margin_m3min: float         # least delivered flow minus requirement (>= -node tolerance)
    check: PlanCheck                # the verifying balance, judged as a survey
    as_is: PlanCheck
    warnings: list[str]
    reference: str = PLAN_REF


@dataclass
class _Eval:
    result: Any
    power: float
    constraints: list[float]        # >= 0 when met (scaled)
    names: list[str]
    feasible: bool                  # every constraint met
    zones_ok: bool                  # every zone's constraint met (the catalogue aside)


class _Problem:
    """The fixed-quantity formulation of one period at given fan speeds."""

    def __init__(self, plan: VentilationPlan, period: PlanPeriod, as_is: PlanCheck):
        self.plan = plan
        self.params = plan._params()
        self.atm = plan._atm()
        self.requirements = {z.name: z.q_required_m3min for z in as_is.zones}
        self.tolerance_m3min = self.params.node_tolerance_m3s * SECONDS_PER_MINUTE
        self.base = copy.deepcopy(plan.network)
        self.index = {b.branch_id: k for k, b in enumerate(self.base.branches)}
        self.fan_index = {f.fan_id: k for k, f in enumerate(self.base.fans)}
        flows = {b.branch_id: b.q_m3min for b in as_is.network.branches}
        self.sign: dict[str, float] = {}
        branches = list(self.base.branches)
        for z in plan.zones:
            if not (z.regulator or z.booster):
                continue
            bid = z.branches[0]
            b = branches[self.index[bid]]
            sign = -1.0 if flows[bid] < 0.0 else 1.0
            if z.booster and sign < 0.0:
                raise _error(f"zona '{z.name}': el reforzador empuja de from_node a to_node y el aire "
                             f"del ramal '{bid}' va al reves; invierta el ramal.")
            self.sign[z.name] = sign
            b.regulator_r_ns2m8 = 0.0  # the plan sets the regulator
            b.fixed_q_m3min = sign * self.target(z.name)
            branches[self.index[bid]] = b
        self.base.branches = branches

        # One prepared network for every evaluation: a speed change re-solves it,
        # bit for bit as a cold solve of the changed network would.
        try:
            self.prepared = _core.MinePreparedNetwork(self.base, self.atm, self.params)
        except ValueError as exc:
            held = ", ".join(f"'{n}'" for n in self.sign)
            raise _error(f"las zonas reguladas ({held}), cada una en su requerimiento, no dejan una red "
                         f"resoluble: {str(exc).removeprefix(DOMAIN)}") from None

    def target(self, name: str) -> float:
        """The flow the plan aims at: the requirement plus TARGET_MARGIN node tolerances,
        so that the verifying balance delivers it whatever its rounding."""
        return float(self.requirements[name] + TARGET_MARGIN * self.tolerance_m3min)

    def network(self, speeds: dict[str, float]) -> Any:
        net = copy.deepcopy(self.base)
        fans = list(net.fans)
        for fid, s in speeds.items():
            f = fans[self.fan_index[fid]]
            f.speed_ratio = s
            fans[self.fan_index[fid]] = f
        net.fans = fans
        return net

    def evaluate(self, speeds: dict[str, float]) -> _Eval:
        for fid, s in speeds.items():
            self.prepared.set_fan_speed(fid, s)
        net = self.prepared.network
        result = self.prepared.solve()
        by_id = {b.branch_id: b for b in result.branches}
        constraints, names = [], []
        boosters = 0.0
        for z in self.plan.zones:
            req = self.requirements[z.name]
            if z.name in self.sign:
                b = by_id[z.branches[0]]
                if z.booster:
                    boosters += b.required_booster_pa * abs(b.q_m3s) / 1000.0
                    continue
                # Pressure to spare at the requirement: > 0 a regulator absorbs it.
                spare = b.required_regulator_r_ns2m8 * b.q_m3s * b.q_m3s - b.required_booster_pa
                scale = max(1.0, abs(b.pressure_drop_pa))
                constraints.append(spare / scale)
            else:
                constraints.append((_zone_flow(result, z.branches) - self.target(z.name)) / max(req, 1.0))
            names.append(z.name)
        # Every fan within its catalogue at its speed (the curve scaled by N).
        for fan, r in zip(net.fans, result.fans):
            n = fan.speed_ratio
            low, high = fan.curve.points[0].q_m3min * n, fan.curve.points[-1].q_m3min * n
            constraints.append(min(r.q_m3min - low, high - r.q_m3min) / high)
            names.append(f"catalogo de '{fan.fan_id}'")
        _, power, _ = _fan_powers(net, result)
        zoned = constraints[:len(constraints) - len(net.fans)]
        zones_ok = result.converged and all(c >= -1e-9 for c in zoned)
        feasible = zones_ok and all(c >= -1e-9 for c in constraints)
        return _Eval(result, power + boosters, constraints, names, feasible, zones_ok)


def _opening_area(airway: Any, r: float, rho: float) -> float | None:
    if r <= 0.0 or not math.isfinite(r):
        return None
    k = math.sqrt(2.0 * r / rho)
    if airway is None:
        return 1.0 / (CONTRACTION * k)
    area = airway.area_m2
    opening = area / (CONTRACTION * (1.0 + area * k))
    return opening if opening < area else None  # barely throttled: beyond the orifice model


def _settings(problem: _Problem, ev: _Eval, rho: float) -> list[ZoneSetting]:
    by_id = {b.branch_id: b for b in ev.result.branches}
    out = []
    for z in problem.plan.zones:
        if z.name not in problem.sign:
            continue
        bid = z.branches[0]
        b = by_id[bid]
        s = ZoneSetting(z.name, bid)
        drop = b.required_regulator_r_ns2m8 * b.q_m3s * b.q_m3s
        if z.regulator and drop > OPEN_REGULATOR * abs(b.pressure_drop_pa):
            s.regulator_r_ns2m8 = b.required_regulator_r_ns2m8
            s.regulator_pressure_pa = drop
            s.regulator_area_m2 = _opening_area(problem.base.branches[problem.index[bid]].airway,
                                                s.regulator_r_ns2m8, rho)
        elif b.required_booster_pa > 0.0 and z.booster:
            s.booster_pa = b.required_booster_pa
        out.append(s)
    return out


def _verify(plan: VentilationPlan, period: PlanPeriod, problem: _Problem, speeds: dict[str, float],
            settings: list[ZoneSetting]) -> tuple[PlanCheck, bool, float]:
    net = copy.deepcopy(plan.network)
    branches = list(net.branches)
    for s in settings:
        b = branches[problem.index[s.branch_id]]
        b.regulator_r_ns2m8 = s.regulator_r_ns2m8
        b.fan_pressure_pa = b.fan_pressure_pa + s.booster_pa
        branches[problem.index[s.branch_id]] = b
    net.branches = branches
    fans = list(net.fans)
    for fid, v in speeds.items():
        f = fans[problem.fan_index[fid]]
        f.speed_ratio = v
        fans[problem.fan_index[fid]] = f
    net.fans = fans
    check = _check(plan, period, net)
    margin = min(z.q_simulated_m3min - z.q_required_m3min for z in check.zones)
    # Every requirement met, to the solver's node tolerance.
    return check, check.converged and margin >= -problem.tolerance_m3min, margin


def _unreachable(problem: _Problem, ev: _Eval, speeds: dict[str, float]) -> ValueError:
    """The requirement that binds at the highest speeds and the most it can get there."""
    zones = len(ev.constraints) - len(problem.base.fans)
    worst = min(range(zones), key=lambda k: ev.constraints[k])
    name = ev.names[worst]
    zone = next(z for z in problem.plan.zones if z.name == name)
    net = problem.network(speeds)
    if zone.name in problem.sign:  # free it, the others held at their requirements
        branches = list(net.branches)
        b = branches[problem.index[zone.branches[0]]]
        b.fixed_q_m3min = None
        branches[problem.index[zone.branches[0]]] = b
        net.branches = branches
    result = _core.MineNetworkSolver.solve(net, problem.atm, problem.params)
    reach = _zone_flow(result, zone.branches)
    at = ", ".join(f"'{k}' {v:g}" for k, v in speeds.items()) or "las velocidades declaradas"
    return _error(f"el requerimiento de la zona '{name}' ({problem.requirements[name]:g} m3/min) no se "
                  f"alcanza: con los ventiladores a su velocidad maxima ({at}) y las demas zonas en su "
                  f"requerimiento, llega a {reach:.1f} m3/min.")


def _off_catalogue(ev: _Eval, speeds: dict[str, float]) -> ValueError:
    outside = [n.removeprefix("catalogo de ") for n, c in zip(ev.names, ev.constraints)
               if c < -1e-9 and n.startswith("catalogo de ")]
    at = ", ".join(f"'{k}' {v:g}" for k, v in speeds.items()) or "las declaradas"
    return _error("no hay ajuste que cumpla todos los requerimientos con los ventiladores dentro de su "
                  f"catalogo: a las velocidades ({at}) opera fuera de su catalogo {', '.join(outside)}.")


def _bisect(problem: _Problem, fan: FanSpeedRange) -> tuple[dict[str, float], _Eval, str]:
    lo, hi = fan.min_speed, fan.max_speed
    top = problem.evaluate({fan.fan_id: hi})
    if not top.zones_ok:
        raise _unreachable(problem, top, {fan.fan_id: hi})
    bottom = problem.evaluate({fan.fan_id: lo})
    if bottom.zones_ok:
        best, tight = bottom, f"velocidad minima de '{fan.fan_id}' ({lo:g})"
        hi = lo
    else:
        best = top
        for _ in range(BISECTION_STEPS):
            if hi - lo <= 1e-12 * hi:
                break
            mid = 0.5 * (lo + hi)
            ev = problem.evaluate({fan.fan_id: mid})
            if ev.zones_ok:
                hi, best = mid, ev
            else:
                lo = mid
        zones = len(best.constraints) - len(problem.base.fans)
        tight = f"zona '{best.names[min(range(zones), key=lambda k: best.constraints[k])]}'"
    if not best.feasible:
        raise _off_catalogue(best, {fan.fan_id: hi})
    return {fan.fan_id: hi}, best, tight


def _gradient(fn: Callable[[list[float]], float], x: list[float], lo: list[float],
              hi: list[float]) -> list[float]:
    out = []
    for k in range(len(x)):
        h = 1e-6 * max(1.0, abs(x[k]))
        a, b = x.copy(), x.copy()
        a[k] = max(lo[k], x[k] - h)
        b[k] = min(hi[k], x[k] + h)
        out.append((fn(b) - fn(a)) / (b[k] - a[k]))
    return out


def _slsqp(problem: _Problem,
           fans: list[FanSpeedRange]) -> tuple[dict[str, float], _Eval, float, list[str]]:
    try:
        import numpy as np
        from scipy.optimize import minimize
    except ImportError as exc:  # pragma: no cover - depends on the installation
        raise ImportError("La optimizacion con varios ventiladores usa scipy: "
                          "pip install 'tirova[plan]'") from exc
    ids = [f.fan_id for f in fans]
    lo = [f.min_speed for f in fans]
    hi = [f.max_speed for f in fans]
    cache: dict[tuple[float, ...], _Eval] = {}

    def ev(x: Sequence[float]) -> _Eval:
        key = tuple(float(v) for v in x)
        if key not in cache:
            cache[key] = problem.evaluate(dict(zip(ids, key)))
        return cache[key]

    top = ev(hi)
    if not top.zones_ok:
        raise _unreachable(problem, top, dict(zip(ids, hi)))
    scale = max(top.power, 1e-9)

    def objective(x: Sequence[float]) -> float:
        return ev(x).power / scale

    constraints = [{"type": "ineq", "fun": (lambda x, k=k: ev(x).constraints[k])}
                   for k in range(len(top.constraints))]
    run = minimize(objective, np.array(hi), method="SLSQP", bounds=list(zip(lo, hi)),
                   constraints=constraints, options={"maxiter": 200, "ftol": 1e-10, "eps": 1e-7})
    x = [min(max(float(v), a), b) for v, a, b in zip(run.x, lo, hi)]
    best = ev(x)
    if not best.feasible:  # back along the segment to the feasible top
        a, b = 0.0, 1.0
        for _ in range(40):
            m = 0.5 * (a + b)
            if ev([xi + m * (h - xi) for xi, h in zip(x, hi)]).feasible:
                b = m
            else:
                a = m
        x = [xi + b * (h - xi) for xi, h in zip(x, hi)]
        best = ev(x)
    if not best.feasible:
        raise _off_catalogue(best, dict(zip(ids, x)))
    residual, binding = _kkt(ev, x, lo, hi, fans, scale)
    return dict(zip(ids, x)), best, residual, binding


def _kkt(ev: Callable[[Sequence[float]], _Eval], x: list[float], lo: list[float], hi: list[float],
         fans: list[FanSpeedRange], scale: float) -> tuple[float, list[str]]:
    """First-order optimality at x: the relative residual of grad f = sum of
    multipliers >= 0 times the gradients of the active constraints and bounds
    (non-negative least squares), and what is active."""
    import numpy as np
    from scipy.optimize import nnls

    best = ev(x)
    grad_f = _gradient(lambda v: ev(v).power / scale, x, lo, hi)
    columns, binding = [], []
    for k, c in enumerate(best.constraints):
        if c <= 1e-6:
            def constraint(v: list[float], k: int = k) -> float:
                return ev(v).constraints[k]

            columns.append(_gradient(constraint, x, lo, hi))
            name = best.names[k]
            binding.append(name if name.startswith("catalogo de ") else f"zona '{name}'")
    for k, f in enumerate(fans):
        unit = [0.0] * len(x)
        if x[k] <= lo[k] * (1 + 1e-9):
            unit[k] = 1.0
            binding.append(f"velocidad minima de '{f.fan_id}'")
        elif x[k] >= hi[k] * (1 - 1e-9):
            unit[k] = -1.0
            binding.append(f"velocidad maxima de '{f.fan_id}'")
        else:
            continue
        columns.append(unit)
    g = np.array(grad_f)
    norm = float(np.linalg.norm(g))
    if norm == 0.0:
        return 0.0, binding
    if not columns:
        return 1.0, binding
    _, res = nnls(np.array(columns).T, g)
    return float(res) / norm, binding


def _optimise(plan: VentilationPlan, period: PlanPeriod) -> PlanOptimum:
    as_is = _check(plan, period, copy.deepcopy(plan.network))
    if not as_is.converged:
        raise _error(f"periodo '{period.name}': la red tal como esta no converge; no hay plan que optimizar.")
    problem = _Problem(plan, period, as_is)
    rho = _core.calculate_atmospheric_corrections(plan._atm()).air_density_kg_m3
    kkt: float | None = None
    if not plan.fans:
        speeds: dict[str, float] = {}
        best = problem.evaluate(speeds)
        if not best.zones_ok:
            raise _unreachable(problem, best, speeds)
        if not best.feasible:
            raise _off_catalogue(best, speeds)
        method = "Caudal fijo en las zonas reguladas a las velocidades declaradas (sin variables)"
        optimality = "Sin variables de velocidad: los reguladores requeridos son unicos."
        binding: list[str] = []
    elif len(plan.fans) == 1:
        speeds, best, tight = _bisect(problem, plan.fans[0])
        method = "Biseccion de la velocidad del ventilador sobre la formulacion de caudal fijo"
        optimality = (f"Exacto: la menor velocidad factible (ancho de la biseccion "
                      f"{plan.fans[0].max_speed * 1e-12:.1e} o {BISECTION_STEPS} pasos); la limita {tight}.")
        binding = [tight]
    else:
        speeds, best, kkt, binding = _slsqp(problem, plan.fans)
        method = "SLSQP (scipy.optimize) sobre las velocidades, con la formulacion de caudal fijo anidada"
        optimality = f"Residuo de primer orden (KKT) relativo {kkt:.2e}."
    settings = _settings(problem, best, rho)
    check, verified, margin = _verify(plan, period, problem, speeds, settings)
    warnings = list(check.warnings)
    if not verified:
        warnings.append("VERIFICACION FALLIDA: la red resuelta con estos ajustes no entrega todos los "
                        "requerimientos.")
    fan_settings = []
    for f in plan.network.fans:
        rng = next((r for r in plan.fans if r.fan_id == f.fan_id), None)
        s = speeds.get(f.fan_id, f.speed_ratio)
        fan_settings.append(FanSetting(f.fan_id, s, rng.min_speed if rng else s, rng.max_speed if rng else s))
    saved_kw = as_is.power_kw - check.power_kw
    energy = saved_kw * period.hours_per_year
    return PlanOptimum(period.name, period.hours_per_year, fan_settings, settings, check.power_kw,
                       as_is.power_kw, energy,
                       _priced(energy, plan.price_per_kwh, "price_per_kwh: el costo ahorrado"),
                       method, optimality, kkt,
                       binding, verified, margin, check, as_is, warnings)


def optimise_plan(plan: VentilationPlan, period: str | None = None) -> PlanOptimum:
    """The settings that meet every requirement of ``period`` at least fan power,
    verified by a balance with them in place (see the module text)."""
    _validate(plan)
    return _optimise(plan, _period(plan, period))


# ---------------------------------------------------------------------------
# Ventilation on demand over the year
# ---------------------------------------------------------------------------

@dataclass
class PlanYear:
    periods: list[PlanOptimum]
    worst_period: str
    energy_on_demand_kwh: float     # every period at its own optimum
    energy_worst_kwh: float         # all year at the worst period's settings
    cost_on_demand: float
    cost_worst: float
    energy_saved_kwh: float
    cost_saved: float
    co2_saved_kg: float | None
    reference: str = PLAN_REF


def plan_year(plan: VentilationPlan) -> PlanYear:
    """Every period at its own optimum against the whole year at the settings of the
    period that needs most power."""
    _validate(plan)
    optima = [_optimise(plan, p) for p in plan._periods()]
    worst = max(optima, key=lambda o: o.power_kw)
    hours = sum(o.hours_per_year for o in optima)
    on_demand = sum(o.power_kw * o.hours_per_year for o in optima)
    at_worst = worst.power_kw * hours
    saved = at_worst - on_demand
    co2 = (_priced(saved, plan.co2_kg_per_kwh, "co2_kg_per_kwh: las emisiones evitadas")
           if plan.co2_kg_per_kwh is not None else None)
    cost = "price_per_kwh: el costo del ano"
    return PlanYear(optima, worst.period, on_demand, at_worst,
                    _priced(on_demand, plan.price_per_kwh, cost),
                    _priced(at_worst, plan.price_per_kwh, cost), saved,
                    _priced(saved, plan.price_per_kwh, cost), co2)
