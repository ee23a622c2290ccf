"""The calculations behind each ``tirova`` subcommand, on a parsed Document.

Each run returns the engine's result records. An engine ``ValueError`` is
re-raised as an InputError that keeps the engine's own text and adds the key
path of the record that caused it: the engine validates a whole call at once,
so the record is found by re-running the pieces of the call that the message
could come from.
"""

from __future__ import annotations

import copy
import math
import re
from dataclasses import dataclass
from typing import Any, Callable, Iterable

import _tirova_core as _core

from tirova.documents import Document, InputError

__all__ = ["DemandRun", "FanRun", "MineRun", "METHODS", "run_demand", "run_survey", "run_duct",
           "run_network", "run_fan", "sum_demand", "is_open", "network_method"]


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


def run_network(doc: Document, method: str | None = None):
    """The balance of the network by ``method`` ("newton", "hardy-cross" or None
    for the default, see :func:`network_method`).

    Hardy Cross gives a NetworkSolveResult, or, with a fan curve and its branch
    in the document, the FanRun whose result holds the balance at the fan's
    operating point. Newton gives a MineRun."""
    if network_method(doc, method) == "newton":
        return _run_newton(doc)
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


# ---------------------------------------------------------------------------
# Newton: open mine networks, and the closed network solved by Newton
# ---------------------------------------------------------------------------

METHODS = ("newton", "hardy-cross")


@dataclass
class MineRun:
    """A Newton balance: the MineNetworkResult and the MineNetwork it solved.

    ``key`` is the document key the model came from: "mine_network", or
    "network" for the closed network converted by ``from_definition`` (with
    the document's fan curve installed on ``fan_branch_id``, if any)."""

    result: Any          # MineNetworkResult
    network: Any         # MineNetwork
    key: str
    notes: list[str]


def is_open(network) -> bool:
    """Whether a MineNetwork is open: it has a surface node or a nodal inflow,
    which the closed network of the Hardy Cross solver cannot express."""
    return any(n.surface or n.inflow_m3min != 0.0 for n in network.nodes)


def network_method(doc: Document, method: str | None) -> str:
    """The method that balances the document's network.

    A ``mine_network`` is solved by Newton; a closed ``network`` by Hardy Cross
    unless ``method`` asks for Newton. Hardy Cross on a ``mine_network`` is an
    InputError (it cannot express surface nodes, nodal inflows, fan curves per
    branch, regulators, natural ventilation pressures or fixed quantities)."""
    if method is not None and method not in METHODS:
        raise InputError(doc.source, "", f"unknown method {method!r} (expected newton or hardy-cross)")
    has_mine = "mine_network" in doc.present and doc.mine_network is not None
    has_net = "network" in doc.present and doc.network is not None
    if has_mine and has_net:
        raise InputError(doc.source, "mine_network",
                         "give either network (a closed network) or mine_network, not both")
    if not has_mine and not has_net:
        raise InputError(doc.source, "network",
                         "missing (the network command needs network, or mine_network for a "
                         "mine network)")
    if has_net:
        return method or "hardy-cross"
    if method == "hardy-cross":
        for i, node in enumerate(doc.mine_network.nodes):
            if node.surface or node.inflow_m3min != 0.0:
                kind = "a surface node" if node.surface else "a nodal inflow"
                raise InputError(doc.source, f"mine_network.nodes[{i}]",
                                 f"{kind} makes the network open, which Hardy Cross cannot "
                                 "solve: use --method newton (the default)")
        raise InputError(doc.source, "mine_network",
                         "Hardy Cross solves the closed network of a [network] table only: "
                         "use --method newton (the default) for a mine_network")
    return "newton"


def _run_newton(doc: Document) -> MineRun:
    atm = doc.site()
    params = (doc.mine_solver_params if doc.mine_solver_params is not None
              else _core.MineNetworkSolverParams())
    notes: list[str] = []
    if "mine_network" in doc.present:
        for key in ("curve", "fan_branch_id"):
            if key in doc.present:
                raise InputError(doc.source, key,
                                 "a mine_network takes its fans in [[mine_network.fans]], "
                                 "not in curve and fan_branch_id")
        network, key = doc.mine_network, "mine_network"
    else:
        network, key = _closed_as_mine_network(doc, notes), "network"
    try:
        result = _core.MineNetworkSolver.solve(network, atm, params)
    except ValueError as exc:
        raise _fail(doc, _mine_network_path(str(exc), network, atm, key), exc) from None
    return MineRun(result, network, key, notes)


def _closed_as_mine_network(doc: Document, notes: list[str]):
    """The closed [network] as a MineNetwork; a [curve] with fan_branch_id becomes
    a curve-driven fan on that branch, which then ignores its fixed pressure (as
    the Hardy Cross fan operating point does)."""
    network = _core.MineNetworkSolver.from_definition(doc.network)
    if doc.curve is None:
        return network
    branch_id = doc.require("fan_branch_id", "network (with a fan curve)")
    fan = _core.MineNetworkFan()
    fan.fan_id = doc.curve.fan_id or branch_id
    fan.branch_id = branch_id
    fan.curve = doc.curve
    network.fans = [fan]
    branches = network.branches
    for b in branches:
        if b.branch_id == branch_id and b.fan_pressure_pa > 0.0:
            notes.append(f"El fan_pressure_pa declarado en el ramal '{branch_id}' se ignora: "
                         "lo gobierna la curva del ventilador.")
            b.fan_pressure_pa = 0.0
    network.branches = branches
    return network


_NEWTON_PARAMS = ("node_tolerance_m3s", "pressure_tolerance_pa", "Iteraciones maximas de Newton")
_BRANCH_FIELDS = (("regulator_r_ns2m8 [", "regulator_r_ns2m8"),
                  ("fan_pressure_pa [Pa] - Presion de ventilador", "fan_pressure_pa"),
                  ("nvp_pa [", "nvp_pa"), ("fixed_q_m3min [", "fixed_q_m3min"))
_CURVE_TEXTS = ("FanCurve", "Presion del punto de catalogo", "Caudal del punto de catalogo",
                "rated_density_kg_m3")


def _probe_solve(branch, atm, fans=()) -> None:
    """Solve a one-branch network between two surface nodes holding a copy of
    ``branch`` (and of ``fans``, moved onto it): the engine's own checks of that
    branch's fields and of those fans, on their own."""
    probe = copy.deepcopy(branch)
    probe.branch_id, probe.from_node, probe.to_node = "probe", "a", "b"
    net = _core.MineNetwork()
    net.branches = [probe]
    moved = []
    for fan in fans:
        fan = copy.deepcopy(fan)
        fan.branch_id = "probe"
        moved.append(fan)
    net.fans = moved
    ends = []
    for name in ("a", "b"):
        node = _core.MineNetworkNode()
        node.node_id, node.surface = name, True
        ends.append(node)
    net.nodes = ends
    _core.MineNetworkSolver.solve(net, atm)


def _plain_branch():
    branch = _core.MineNetworkBranch()
    branch.r_manual = 1.0
    return branch


def _mine_network_path(message: str, network, atm, key: str) -> str:
    """The key path of the MineNetwork record an engine message is about."""
    branches, fans, nodes = network.branches, network.fans, network.nodes
    probes = [_atmosphere_probe(atm)]
    for i, b in enumerate(branches):
        if b.airway is not None:
            probes.append((f"{key}.branches[{i}].airway",
                           lambda a=b.airway: _core.AtkinsonCalculator.calculate_resistance(a, atm)))
    path = _locate(message, probes, "")
    if path:
        return path
    if any(text in message for text in _NEWTON_PARAMS):
        return "mine_solver_params"
    curve_error = any(text in message for text in _CURVE_TEXTS)
    if curve_error or "parallel_units" in message:
        if key == "network":
            return "curve"
        for i, fan in enumerate(fans):
            if _raises_same(lambda f=fan: _probe_solve(_plain_branch(), atm, [f]), message):
                return f"{key}.fans[{i}]." + ("curve" if curve_error else "parallel_units")
        return f"{key}.fans"
    for text, name in _BRANCH_FIELDS:
        if text in message:
            for i, b in enumerate(branches):
                if _raises_same(lambda b=b: _probe_solve(b, atm), message):
                    return f"{key}.branches[{i}].{name}"
            return f"{key}.branches"
    for text, name in (("Presion del nodo de superficie", "pressure_pa"),
                       ("Caudal impuesto en el nodo", "inflow_m3min")):
        if text in message:
            for i, n in enumerate(nodes):
                if not math.isfinite(getattr(n, name)):
                    return f"{key}.nodes[{i}].{name}"
            return f"{key}.nodes"
    if "node_id no puede ser vacio" in message:
        return next((f"{key}.nodes[{i}].node_id" for i, n in enumerate(nodes) if not n.node_id),
                    f"{key}.nodes")
    if "branch_id/from_node/to_node" in message:
        return next((f"{key}.branches[{i}]" for i, b in enumerate(branches)
                     if not (b.branch_id and b.from_node and b.to_node)), f"{key}.branches")
    if "la red no tiene ramales" in message:
        return f"{key}.branches"
    if "red cerrada" in message:
        return f"{key}.nodes"
    quoted = _QUOTED.findall(message)
    if not quoted:
        return key
    name = quoted[0]
    node_ids = [n.node_id for n in nodes]
    branch_ids = [b.branch_id for b in branches]
    if message.startswith(_DOMAIN + "ventilador '") and len(quoted) > 1:
        if key == "network":
            return "fan_branch_id"
        for i, fan in enumerate(fans):
            if fan.fan_id == name and fan.branch_id == quoted[1]:
                return f"{key}.fans[{i}].branch_id"
        return f"{key}.fans"
    if "node_id duplicado" in message:
        hits = [i for i, n in enumerate(node_ids) if n == name]
        return f"{key}.nodes[{hits[1]}].node_id" if len(hits) > 1 else f"{key}.nodes"
    if "branch_id duplicado" in message:
        hits = [i for i, b in enumerate(branch_ids) if b == name]
        return f"{key}.branches[{hits[1]}].branch_id" if len(hits) > 1 else f"{key}.branches"
    if "el nodo de superficie '" in message and name in node_ids:
        return f"{key}.nodes[{node_ids.index(name)}].inflow_m3min"
    if "no pertenece a ningun ramal" in message and name in node_ids:
        return f"{key}.nodes[{node_ids.index(name)}].node_id"
    if "el nodo '" in message:
        return f"{key}.nodes[{node_ids.index(name)}]" if name in node_ids else key
    if "ramal '" in message and name in branch_ids:
        return f"{key}.branches[{branch_ids.index(name)}]"
    return key


_DOMAIN = "Error de dominio [Tirova]: "
