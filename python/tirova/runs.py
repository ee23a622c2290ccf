"""The calculations behind each ``tirova`` subcommand, on a parsed Document.

Each run returns the engine's result records. An engine ``ValueError`` is
re-raised as an InputError that keeps the engine's own text and adds the key
path of the record that caused it: the engine validates a whole call at once,
so the record is found by re-running the pieces of the call that the message
could come from.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Any, Callable, Iterable

import _tirova_core as _core

from tirova.documents import Document, InputError

__all__ = ["DemandRun", "FanRun", "run_demand", "run_survey", "run_duct", "run_network",
           "run_fan", "sum_demand"]


@dataclass
class DemandRun:
    """Demand of every zone: (zone_name, VentilationDemandResult) pairs."""

    config: Any
    zones: list[tuple[str, Any]]


@dataclass
class FanRun:
    """A fan operating point: against a single resistance or inside a network."""

    result: Any          # FanOperatingResult
    curve: Any           # FanCurve
    params: Any          # FanOperatingParams
    r_system_ns2m8: float | None
    fan_branch_id: str | None


def _raises_same(probe: Callable[[], Any], message: str) -> bool:
    try:
        probe()
    except ValueError as exc:
        return str(exc) == message
    except Exception:  # noqa: BLE001 - a probe that fails otherwise does not match
        return False
    return False


def _locate(message: str, probes: Iterable[tuple[str, Callable[[], Any]]], default: str) -> str:
    for path, probe in probes:
        if _raises_same(probe, message):
            return path
    return default


def _fail(doc: Document, path: str, exc: ValueError) -> InputError:
    return InputError(doc.source, path, str(exc))


def _probe_airway() -> Any:
    airway = _core.AirwayParams()
    airway.length_m, airway.perimeter_m, airway.area_m2 = 1.0, 4.0, 1.0
    airway.lining = _core.AirwayLining.SmoothLined
    return airway


def _atmosphere_probe(atm) -> tuple[str, Callable[[], Any]]:
    return ("atmospheric",
            lambda: _core.AtkinsonCalculator.calculate_resistance(_probe_airway(), atm))


# ---------------------------------------------------------------------------
# Demand and survey
# ---------------------------------------------------------------------------

def run_demand(doc: Document) -> DemandRun:
    zones = doc.require("zones", "demand")
    if not zones:
        raise InputError(doc.source, "zones", "the list is empty: give at least one zone")
    governor = _core.VentilationGovernor(doc.config)
    out = []
    for i, zone in enumerate(zones):
        try:
            out.append((zone.zone_name, governor.calculate_total_demand(zone.input)))
        except ValueError as exc:
            raise _fail(doc, f"zones[{i}].input", exc) from None
    return DemandRun(doc.config, out)


def sum_demand(run: DemandRun) -> float:
    return sum(result.q_total_m3min for _name, result in run.zones)


def run_survey(doc: Document):
    zones = doc.require("zones", "survey")
    params = doc.coverage if doc.coverage is not None else _core.CoverageParams()
    try:
        return _core.CoverageCalculator.analyze_survey(zones, doc.config, params)
    except ValueError as exc:
        raise _fail(doc, _survey_path(str(exc), zones, doc.config, params), exc) from None


def _survey_path(message: str, zones, config, params) -> str:
    def direct():
        m = _core.ZoneMeasurement()
        m.q_measured_m3min = 1.0
        _core.CoverageCalculator.compare_zone(1.0, m, params, config)

    if _raises_same(direct, message):
        return "coverage"
    if not zones:
        return "zones"
    if "GeneralMine" in message:
        for i, zone in enumerate(zones):
            if zone.input.zone_type == _core.ZoneType.GeneralMine:
                return f"zones[{i}].input.zone_type"
    seen: set[str] = set()
    for i, zone in enumerate(zones):
        if zone.zone_name in seen and f"'{zone.zone_name}'" in message:
            return f"zones[{i}].zone_name"
        seen.add(zone.zone_name)
    governor = _core.VentilationGovernor(config)
    for i, zone in enumerate(zones):
        try:
            demand = governor.calculate_total_demand(zone.input)
        except ValueError as exc:
            if str(exc) == message:
                return f"zones[{i}].input"
            continue
        if demand.q_total_m3min <= 0 and f"'{zone.zone_name}'" in message:
            return f"zones[{i}].input"
        if _raises_same(lambda: _core.CoverageCalculator.compare_zone(
                demand.q_total_m3min, zone.measurement, params, config), message):
            return f"zones[{i}].measurement"
    return "zones"


# ---------------------------------------------------------------------------
# Duct sizing
# ---------------------------------------------------------------------------

def run_duct(doc: Document):
    duct = doc.require("duct", "duct")
    atm = doc.site()
    try:
        if doc.economics is not None:
            return _core.DuctSizingCalculator.calculate_full(duct, atm, doc.economics)
        return _core.DuctSizingCalculator.calculate(duct, atm)
    except ValueError as exc:
        path = _locate(str(exc), [
            _atmosphere_probe(atm),
            ("duct", lambda: _core.DuctSizingCalculator.calculate(duct, atm)),
        ], "economics" if doc.economics is not None else "duct")
        raise _fail(doc, path, exc) from None


# ---------------------------------------------------------------------------
# Network and fans
# ---------------------------------------------------------------------------

_QUOTED = re.compile(r"'([^']*)'")


def _network_path(message: str, network, atm, key: str = "network") -> str:
    branches = network.branches
    probes = [_atmosphere_probe(atm)]
    for i, branch in enumerate(branches):
        if branch.airway is not None:
            probes.append((f"{key}.branches[{i}].airway",
                           lambda a=branch.airway: _core.AtkinsonCalculator.calculate_resistance(a, atm)))
    path = _locate(message, probes, "")
    if path:
        return path
    if "tolerance_m3min" in message or "max_iterations - Iteraciones maximas" in message:
        return "solver_params"
    if "branch_id/from_node/to_node" in message:
        for i, b in enumerate(branches):
            if not (b.branch_id and b.from_node and b.to_node):
                return f"{key}.branches[{i}]"
    quoted = _QUOTED.findall(message)
    if quoted:
        ids = [b.branch_id for b in branches]
        name = quoted[0]
        if "duplicado" in message:
            hits = [i for i, b in enumerate(ids) if b == name]
            if len(hits) > 1:
                return f"{key}.branches[{hits[1]}].branch_id"
        if name in ids:
            return f"{key}.branches[{ids.index(name)}]"
    if "la red no tiene ramales" in message:
        return f"{key}.branches"
    return key


def run_network(doc: Document):
    """The balance of the network: NetworkSolveResult, or, with a fan curve and
    its branch in the document, the FanRun whose result holds the balance at
    the fan's operating point."""
    network = doc.require("network", "network")
    if doc.curve is not None:
        doc.require("fan_branch_id", "network (with a fan curve)")
        return _fan_in_network(doc)
    atm = doc.site()
    solver = doc.solver_params if doc.solver_params is not None else _core.SolverParams()
    try:
        return _core.NetworkSolver.solve(network, atm, solver)
    except ValueError as exc:
        raise _fail(doc, _network_path(str(exc), network, atm), exc) from None


def _fan_path(message: str, doc: Document) -> str | None:
    if ("FanCurve" in message or "Presion del punto de catalogo" in message
            or "Caudal del punto de catalogo" in message or "rated_density_kg_m3" in message
            or "del ventilador '" in message):
        return "curve"
    if ("stall_margin" in message or "under_relaxation" in message
            or "Iteraciones del punto fijo" in message):
        return "fan_params"
    if "r_system_ns2m8" in message:
        return "r_system_ns2m8"
    if "fan_branch_id" in message:
        return "fan_branch_id"
    return None


def _fan_in_network(doc: Document) -> FanRun:
    atm = doc.site()
    solver = doc.solver_params if doc.solver_params is not None else _core.SolverParams()
    params = doc.fan_params if doc.fan_params is not None else _core.FanOperatingParams()
    try:
        result = _core.FanCalculator.operating_point_in_network(
            doc.network, doc.fan_branch_id, doc.curve, atm, solver, params)
    except ValueError as exc:
        path = _fan_path(str(exc), doc) or _network_path(str(exc), doc.network, atm)
        raise _fail(doc, path, exc) from None
    return FanRun(result, doc.curve, params, None, doc.fan_branch_id)


def run_fan(doc: Document) -> FanRun:
    curve = doc.require("curve", "fan")
    has_r = "r_system_ns2m8" in doc.present
    has_net = "network" in doc.present
    if has_r and has_net:
        raise InputError(doc.source, "r_system_ns2m8",
                         "give either r_system_ns2m8 or network with fan_branch_id, not both")
    if has_net:
        doc.require("fan_branch_id", "fan (in a network)")
        return _fan_in_network(doc)
    if not has_r:
        raise InputError(doc.source, "r_system_ns2m8",
                         "missing (the fan command needs r_system_ns2m8, or network with fan_branch_id)")
    atm = doc.site()
    params = doc.fan_params if doc.fan_params is not None else _core.FanOperatingParams()
    try:
        result = _core.FanCalculator.operating_point(curve, doc.r_system_ns2m8, atm, params)
    except ValueError as exc:
        path = _fan_path(str(exc), doc) or _locate(str(exc), [_atmosphere_probe(atm)], "curve")
        raise _fail(doc, path, exc) from None
    return FanRun(result, curve, params, doc.r_system_ns2m8, None)
