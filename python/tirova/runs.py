"""The run types behind the ``tirova`` subcommands.

A run type is built from a parsed Document (``from_document``) by calling the
engine, and then knows how to present itself: its report blocks (``report``),
its JSON data (``data``) and its figures (``figures``). The command line only
loads, runs and emits; a new subcommand is a new run type plus its entry in
:data:`COMMANDS`.

An engine ``ValueError`` carries in its ``path`` attribute where the check
failed, as an access path that starts with the keyword name of the engine
call's argument (``network.branches[3].fixed_q_m3min``). Each engine call here
names the document key every argument came from, so the error is re-raised as
an InputError with the document's own key path
(``mine_network.branches[3].fixed_q_m3min``) and the engine's text unchanged.
A location that is empty, or that names no value inside the call's arguments,
gives the record of the whole call instead (``zones[1].input``, ``network``).
"""

from __future__ import annotations

import argparse
import re
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova import report as rpt
from tirova.documents import SITE_DOCUMENT, Document, InputError
from tirova.records import to_dict

__all__ = ["Figure", "Command", "COMMANDS", "METHODS", "DemandRun", "SurveyRun", "RequirementRun", "DuctRun",
           "HardyCrossRun", "FanRun", "NetworkFanRun", "MineRun", "DemoRun", "document_path",
           "run_demand", "run_survey", "run_duct", "run_network", "run_fan", "sum_demand",
           "is_open", "network_method", "run_requirement", "converged"]


@dataclass
class Figure:
    """A PNG figure of a run: its file name and the function that draws it to a path."""

    name: str
    draw: Callable[[Path], Any]


def _plots():
    from tirova import plot
    return plot


def _plan_run():
    from tirova import plan_run
    return plan_run


def _energy_plots():
    from tirova import energy_plot
    return energy_plot


# ---------------------------------------------------------------------------
# Engine errors: from the engine's argument path to the document's key path
# ---------------------------------------------------------------------------

_HEAD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def _under(path: str, prefix: str) -> bool:
    return path == prefix or (path.startswith(prefix) and path[len(prefix)] in ".[")


# (prefix, replacement, keep the rest of the path after the prefix)
Rewrite = tuple[str, str, bool]


def document_path(engine_path: str, arguments: Mapping[str, str], fallback: str,
                  rewrites: Sequence[Rewrite] = ()) -> str:
    """The document key path of an engine error.

    ``engine_path`` starts with the keyword name of the engine call's argument;
    ``arguments`` maps each argument to the document key it came from, and the
    rest of the path is kept. ``rewrites`` then move a sub-path that the
    document gave elsewhere (``zones[2].input.atmospheric`` copied from the
    document's ``atmospheric``), or replace it whole when the rest has no
    place in the document; the first matching prefix applies. A path that
    is empty or names no known argument gives ``fallback``: the record of the
    whole call."""
    head = _HEAD.match(engine_path or "")
    if head is None or head.group(0) not in arguments:
        return fallback
    path = arguments[head.group(0)] + engine_path[head.end():]
    for prefix, replacement, keep_rest in rewrites:
        if _under(path, prefix):
            return replacement + path[len(prefix):] if keep_rest else replacement
    return path


_STEP = re.compile(r"\.?([A-Za-z_][A-Za-z0-9_]*)|\[(\d+)\]")


def _resolves(path: str, values: Mapping[str, Any]) -> bool:
    """Whether ``path`` names a value inside the call's arguments ``values``: an
    engine location that does not is not passed on as the document's."""
    pos, first = 0, True
    node: Any = None
    while pos < len(path):
        step = _STEP.match(path, pos)
        if step is None:
            return False
        pos = step.end()
        name, index = step.groups()
        try:
            if first:
                node, first = values[name], False
            elif name is not None:
                node = getattr(node, name)
            else:
                node = node[int(index)]
        except (KeyError, AttributeError, IndexError, TypeError):
            return False
    return not first


def _call(doc: Document, arguments: Mapping[str, str], fallback: str, fn: Callable[..., Any],
          rewrites: Sequence[Rewrite] = (), **values: Any) -> Any:
    """``fn(**values)``; an engine ValueError becomes an InputError at its document path."""
    try:
        return fn(**values)
    except ValueError as exc:
        engine_path = getattr(exc, "path", "") or ""
        if not _resolves(engine_path, values):
            engine_path = ""
        path = document_path(engine_path, arguments, fallback, rewrites)
        raise InputError(doc.source, path, str(exc)) from None


def _inherited_sites(doc: Document, key: str = "zones") -> list[Rewrite]:
    """Rewrites that point the air of a zone that took the document's site at ``atmospheric``."""
    return [(f"{key}[{i}].input.atmospheric", "atmospheric", True)
            for i, site in enumerate(doc.zone_sites) if site == SITE_DOCUMENT]


# ---------------------------------------------------------------------------
# Demand and survey
# ---------------------------------------------------------------------------

@dataclass
class DemandRun:
    """Demand of every zone: (zone_name, VentilationDemandResult) pairs, and
    where each zone took its air from (Document.zone_sites)."""

    config: Any
    zones: list[tuple[str, Any]]
    sites: list[str] = field(default_factory=list)
    official: Any = None  # OfficialRequirementResult, when the document has [requirement]
    official_note: str | None = None  # said beside it when the document is not under DS 024

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> DemandRun:
        zones = doc.require("zones", "demand")
        if not zones:
            raise InputError(doc.source, "zones", "the list is empty: give at least one zone")
        governor = _core.VentilationGovernor(doc.config)
        inherited = _inherited_sites(doc)
        out = []
        for i, zone in enumerate(zones):
            where = f"zones[{i}].input"
            out.append((zone.zone_name, _call(doc, {"input": where, "config": "config"}, where,
                                              governor.calculate_total_demand, inherited,
                                              input=zone.input)))
        return cls(doc.config, out, list(doc.zone_sites), _official(doc), _official_note(doc))

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.demand_report(self, title)

    def data(self) -> dict:
        return rpt.demand_json(self)

    def figures(self) -> list[Figure]:
        return [Figure("demand.png", lambda p: _plots().plot_demand(self.zones, p))]


def sum_demand(run: DemandRun) -> float:
    return rpt.sum_demand(run)


@dataclass
class SurveyRun:
    """The coverage balance (MineCoverageResult) and where each zone took its air from."""

    result: Any
    standard_name: str
    sites: list[str] = field(default_factory=list)
    official: Any = None           # OfficialRequirementResult, with [requirement]
    official_coverage: Any = None  # OfficialCoverageResult: the measured total against it
    official_note: str | None = None

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> SurveyRun:
        zones = doc.require("zones", "survey")
        params = doc.option("coverage", _core.CoverageParams)
        result = _call(doc, {"zones": "zones", "config": "config", "params": "coverage"}, "zones",
                       _core.CoverageCalculator.analyze_survey, _inherited_sites(doc),
                       zones=zones, config=doc.config, params=params)
        official = _official(doc)
        coverage = None
        if official is not None:
            coverage = _core.evaluate_official_coverage(result.q_measured_total_m3min, official)
        return cls(result, doc.config.standard_name, list(doc.zone_sites), official, coverage,
                   _official_note(doc))

    def report(self, title: str | None = None) -> rpt.Report:
        rep = rpt.survey_report(self.result, title, self.standard_name, self.sites)
        if self.official is not None:
            rep.extend(rpt.official_survey_section(self.result, self.official,
                                                   self.official_coverage, self.official_note))
        return rep

    def data(self) -> dict:
        data = to_dict(self.result)
        if self.official is not None:
            data["official_requirement"] = to_dict(self.official)
            data["official_coverage"] = to_dict(self.official_coverage)
        return data

    def figures(self) -> list[Figure]:
        return [Figure("coverage.png", lambda p: _plots().plot_coverage(self.result, p))]


# ---------------------------------------------------------------------------
# The regulation's own requirement of the mine
# ---------------------------------------------------------------------------

def _official(doc: Document) -> Any:
    """The requirement of the document's [requirement] table, or None without one.
    A table without its own altitude_masl takes the site's (see documents)."""
    if "requirement" not in doc.present or doc.requirement is None:
        return None
    rewrites: list[Rewrite] = []
    if doc.requirement_site == SITE_DOCUMENT:
        rewrites = [("requirement.altitude_masl", "atmospheric.altitude_masl", False)]
    return _call(doc, {"input": "requirement"}, "requirement",
                 _core.calculate_official_requirement, rewrites, input=doc.requirement)


def _official_note(doc: Document) -> str | None:
    """A document under another standard still gets the Peruvian annex's figure, said so."""
    if doc.config.standard == _core.RegulatoryStandard.DS024_Peru:
        return None
    return (f"El Anexo 38 es del reglamento peruano (DS 024-2016-EM); la demanda de ingenieria "
            f"de este documento sigue {doc.config.standard_name}.")


@dataclass
class RequirementRun:
    """The mine's requirement by the regulation's own calculation
    (OfficialRequirementResult), term by term."""

    result: Any
    site: str = ""  # where the altitude came from (Document.requirement_site)

    @classmethod
    def from_document(cls, doc: Document,
                      _options: argparse.Namespace | None = None) -> RequirementRun:
        doc.require("requirement", "requirement")
        return cls(_official(doc), doc.requirement_site)

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.requirement_report(self.result, title, self.site)

    def data(self) -> dict:
        return to_dict(self.result)

    def figures(self) -> list[Figure]:
        return [Figure("requirement.png", lambda p: _plots().plot_requirement(self.result, p))]


# ---------------------------------------------------------------------------
# Duct sizing
# ---------------------------------------------------------------------------

@dataclass
class DuctRun:
    """A duct selection (DuctSizingResult) and the DuctSizingParams it answers."""

    result: Any
    params: Any
    economic: bool

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> DuctRun:
        duct = doc.require("duct", "duct")
        arguments = {"params": "duct", "atm": "atmospheric", "economics": "economics"}
        if doc.economics is not None:
            result = _call(doc, arguments, "duct", _core.DuctSizingCalculator.calculate_full,
                           params=duct, atm=doc.site(), economics=doc.economics)
        else:
            result = _call(doc, arguments, "duct", _core.DuctSizingCalculator.calculate,
                           params=duct, atm=doc.site())
        return cls(result, duct, doc.economics is not None)

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.duct_report(self.result, self.params, self.economic, title)

    def data(self) -> dict:
        return to_dict(self.result)

    def figures(self) -> list[Figure]:
        return [Figure("duct.png", lambda p: _plots().plot_duct(self.result, self.params, p))]


# ---------------------------------------------------------------------------
# Fans
# ---------------------------------------------------------------------------

_FAN_ARGS = {"curve": "curve", "r_system_ns2m8": "r_system_ns2m8", "atm": "atmospheric",
             "params": "fan_params", "network": "network", "fan_branch_id": "fan_branch_id",
             "solver_params": "solver_params"}


def _network_figure(net: Any, fan_branch_id: str | None = None) -> Figure:
    return Figure("network.png",
                  lambda p: _plots().plot_network(net, p, fan_branch_id=fan_branch_id))


@dataclass
class FanRun:
    """A fan operating point (`tirova fan`): against a single resistance or inside a network."""

    result: Any          # FanOperatingResult
    curve: Any           # FanCurve
    params: Any          # FanOperatingParams
    r_system_ns2m8: float | None
    fan_branch_id: str | None

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> FanRun:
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
                             "missing (the fan command needs r_system_ns2m8, or network with "
                             "fan_branch_id)")
        params = doc.option("fan_params", _core.FanOperatingParams)
        result = _call(doc, _FAN_ARGS, "curve", _core.FanCalculator.operating_point,
                       curve=curve, r_system_ns2m8=doc.r_system_ns2m8, atm=doc.site(), params=params)
        return cls(result, curve, params, doc.r_system_ns2m8, None)

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.fan_report(self, title)

    def data(self) -> dict:
        return to_dict(self.result)

    def figures(self) -> list[Figure]:
        figures = [Figure("fan.png", lambda p: _plots().plot_fan(self, p))]
        if self.result.network is not None:
            figures.append(_network_figure(self.result.network, self.fan_branch_id))
        return figures


def _fan_in_network(doc: Document) -> FanRun:
    params = doc.option("fan_params", _core.FanOperatingParams)
    result = _call(doc, _FAN_ARGS, "network", _core.FanCalculator.operating_point_in_network,
                   network=doc.network, fan_branch_id=doc.fan_branch_id, curve=doc.curve,
                   atm=doc.site(), solver_params=doc.option("solver_params", _core.SolverParams),
                   params=params)
    return FanRun(result, doc.curve, params, None, doc.fan_branch_id)


# ---------------------------------------------------------------------------
# Network: Hardy Cross (with or without a catalogue fan) and Newton
# ---------------------------------------------------------------------------

METHODS = ("newton", "hardy-cross")


@dataclass
class HardyCrossRun:
    """The Hardy Cross balance (NetworkSolveResult) of a closed network with fixed fan pressures."""

    result: Any
    fan: None = None

    @classmethod
    def from_document(cls, doc: Document) -> HardyCrossRun:
        result = _call(doc, {"network": "network", "atm": "atmospheric", "params": "solver_params"},
                       "network", _core.NetworkSolver.solve, network=doc.network, atm=doc.site(),
                       params=doc.option("solver_params", _core.SolverParams))
        return cls(result)

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.hardy_cross_report(self.result, title)

    def data(self) -> dict:
        return to_dict(self.result)

    def figures(self) -> list[Figure]:
        return [_network_figure(self.result)]


@dataclass
class NetworkFanRun:
    """`tirova network` on a closed network with a catalogue fan: the balance at
    the fan's operating point (Hardy Cross inside the fan's fixed point)."""

    fan: FanRun

    @property
    def result(self) -> Any:
        return self.fan.result

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.network_fan_report(self.fan, title)

    def data(self) -> dict:
        return to_dict(self.fan.result.network)

    def figures(self) -> list[Figure]:
        return [_network_figure(self.fan.result.network, self.fan.fan_branch_id),
                Figure("fan.png", lambda p: _plots().plot_fan(self.fan, p))]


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
    fan: None = None
    audit: Any = None    # MineEnergyAudit, when the fans carry energy data or [fan_energy] is given
    annual: Any = None   # MineAnnualEnergy, when [fan_energy] is given

    @classmethod
    def from_document(cls, doc: Document) -> MineRun:
        notes: list[str] = []
        rewrites: list[Rewrite] = []
        if "mine_network" in doc.present:
            for key in ("curve", "fan_branch_id"):
                if key in doc.present:
                    raise InputError(doc.source, key,
                                     "a mine_network takes its fans in [[mine_network.fans]], "
                                     "not in curve and fan_branch_id")
            network, key = doc.mine_network, "mine_network"
        else:
            network, key = _closed_as_mine_network(doc, notes), "network"
            # The converted model's only fan is the document's curve on fan_branch_id,
            # and its nodes are implied by the branches.
            rewrites = [("network.fans[0].curve", "curve", True),
                        ("network.fans[0].branch_id", "fan_branch_id", False),
                        ("network.fans[0].fan_id", "curve.fan_id", False),
                        ("network.fans", "curve", False), ("network.nodes", "network", False)]
        try:
            result = _call(doc, {"network": key, "atm": "atmospheric",
                                 "params": "mine_solver_params"},
                           key, _core.MineNetworkSolver.solve, rewrites, network=network,
                           atm=doc.site(),
                           params=doc.option("mine_solver_params", _core.MineNetworkSolverParams))
        except InputError as exc:
            # A network read from tables: the error's file, row and column.
            where = doc.tables.locate(exc.path) if doc.tables is not None else None
            if where is None:
                raise
            raise InputError(where[0], where[1], exc.problem) from None
        run = cls(result, network, key, notes)
        if "fan_energy" in doc.present or has_energy_data(network):
            run.audit, run.annual = _fan_energy(doc, network, key, result)
        return run

    def report(self, title: str | None = None) -> rpt.Report:
        return rpt.mine_report(self, is_open(self.network), title)

    def data(self) -> dict:
        out = to_dict(self.result)
        if self.audit is not None:
            out["energy_audit"] = to_dict(self.audit)
        if self.annual is not None:
            out["annual_energy"] = to_dict(self.annual)
        return out

    def figures(self) -> list[Figure]:
        if _has_coordinates(self.network):
            figures = [Figure("network_plan.png",
                              lambda p: _plots().plot_mine_plan(self.network, self.result, p)),
                       Figure("network_section.png",
                              lambda p: _plots().plot_mine_section(self.network, self.result, p))]
        else:
            figures = [_network_figure(self.result)]
        if self.audit is not None:
            figures.append(Figure("energy.png", lambda p: _energy_plots().plot_energy(self, p)))
        return figures


def has_energy_data(network) -> bool:
    """Whether a fan of the MineNetwork carries energy or speed data (efficiency or shaft
    power points, a constant or drive efficiency, a speed other than the catalogue's)."""
    for fan in network.fans:
        points = fan.curve.points
        if (fan.efficiency is not None or fan.drive_efficiency != 1.0 or fan.speed_ratio != 1.0
                or any(p.efficiency is not None or p.shaft_power_kw is not None for p in points)):
            return True
    return False


def _fan_energy(doc: Document, network: Any, key: str, result: Any) -> tuple[Any, Any]:
    """The air-power audit of the balance and, with [fan_energy], the annual energy."""
    params = doc.option("mine_solver_params", _core.MineNetworkSolverParams)
    audit = _call(doc, {"network": key, "params": "mine_solver_params"}, key,
                  _core.MineEnergyCalculator.audit, network=network, result=result, params=params)
    annual = None
    if "fan_energy" in doc.present:
        annual = _call(doc, {"network": key, "atm": "atmospheric", "energy": "fan_energy",
                             "params": "mine_solver_params"}, "fan_energy",
                       _core.MineEnergyCalculator.annual, network=network, atm=doc.site(),
                       energy=doc.fan_energy, params=params)
    return audit, annual


def _has_coordinates(network) -> bool:
    """Whether the network's nodes carry coordinates to draw it in space."""
    return any(n.x_m is not None and n.y_m is not None for n in network.nodes)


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


def _closed_as_mine_network(doc: Document, notes: list[str]):
    """The closed [network] as a MineNetwork; a [curve] with fan_branch_id becomes
    a curve-driven fan on that branch, which then ignores its fixed pressure (as
    the Hardy Cross fan operating point does)."""
    network = _call(doc, {"definition": "network"}, "network",
                    _core.MineNetworkSolver.from_definition, definition=doc.network)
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


def run_network(doc: Document, method: str | None = None):
    """The balance of the document's network by ``method`` ("newton",
    "hardy-cross" or None for the default, see :func:`network_method`): a
    MineRun (Newton), a NetworkFanRun (Hardy Cross with the document's fan
    curve on fan_branch_id) or a HardyCrossRun."""
    if network_method(doc, method) == "newton":
        return MineRun.from_document(doc)
    doc.require("network", "network")
    if doc.curve is not None:
        doc.require("fan_branch_id", "network (with a fan curve)")
        return NetworkFanRun(_fan_in_network(doc))
    return HardyCrossRun.from_document(doc)


# ---------------------------------------------------------------------------
# The demo: every calculation on one document
# ---------------------------------------------------------------------------

@dataclass
class DemoRun:
    """Demand, coverage, duct, network (and its fan) of the built-in example mine."""

    source: str
    title: str
    standard: Any
    demand: DemandRun
    survey: SurveyRun
    duct: DuctRun
    network: Any  # HardyCrossRun, NetworkFanRun or MineRun

    @classmethod
    def from_document(cls, doc: Document, _options: argparse.Namespace | None = None) -> DemoRun:
        return cls(doc.source, doc.title or "Mina de demostracion", doc.config.standard,
                   DemandRun.from_document(doc), SurveyRun.from_document(doc),
                   DuctRun.from_document(doc), run_network(doc))

    def report(self, title: str | None = None) -> rpt.Report:
        rep = rpt.Report()
        rep.heading(1, f"Auditoria de ventilacion: {title or self.title}")
        rep.pairs([("Datos", f"{self.source} (ver: tirova demo --print-input)")])
        for part in (self.demand, self.survey, self.duct, self.network):
            rep.extend(part.report())
        return rep

    def data(self) -> dict:
        fan = self.network.fan
        return {
            "title": self.title,
            "standard": self.standard.name,
            "demand": self.demand.data(),
            "survey": self.survey.data(),
            "duct": self.duct.data(),
            "network": self.network.data(),
            "fan": to_dict(fan.result) if fan is not None else None,
        }

    def figures(self) -> list[Figure]:
        return [f for part in (self.demand, self.survey, self.duct, self.network)
                for f in part.figures()]


def converged(run: Any) -> bool:
    """Whether every iterative calculation of ``run`` reached its result: the
    balance of a network (Hardy Cross or Newton, and the one inside a fan's
    fixed point) and a fan's operating point. Runs without one always have."""
    if isinstance(run, DemoRun):
        return converged(run.network)
    own = getattr(run, "converged", None)
    if callable(own):  # runs that judge their own calculations (the plan)
        return bool(own())
    if isinstance(run, (FanRun, NetworkFanRun, HardyCrossRun, MineRun)):
        return bool(run.result.converged)
    return True


# ---------------------------------------------------------------------------
# Commands: name -> run type
# ---------------------------------------------------------------------------

@dataclass
class Command:
    """A subcommand: its help text, how it builds its run from a document and
    options, and any options of its own (added to its argument parser)."""

    help: str
    build: Callable[[Document, argparse.Namespace], Any]
    options: Callable[[argparse.ArgumentParser], None] | None = None
    reads_file: bool = True


def _method_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--method", choices=METHODS, default=None,
                        help="newton (global gradient; the default for a [mine_network], which "
                             "may be open to the surface) or hardy-cross (the default for a "
                             "closed [network])")
    parser.add_argument("--nodes", metavar="CSV",
                        help="with a branches table as FILE (.csv): the nodes table")
    parser.add_argument("--fans", metavar="CSV",
                        help="with a branches table as FILE (.csv): the fan curve points table")
    parser.add_argument("--write-tables", metavar="DIR",
                        help="also write the mine network as CSV tables (branches.csv, "
                             "nodes.csv, fans.csv) into DIR")


def _print_input_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--print-input", action="store_true",
                        help="print the example mine's input file (TOML) and exit")


def _thread_count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = -1
    if not 0 <= value <= 1024:
        raise argparse.ArgumentTypeError(f"expected an integer from 0 to 1024, got {text!r}")
    return value


def _threads_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--threads", type=_thread_count, default=None, metavar="N",
                        help="engine threads (default: [scenarios] threads, else every hardware "
                             "thread)")


COMMANDS: dict[str, Command] = {
    "demo": Command("full audit of the built-in example mine", DemoRun.from_document,
                    _print_input_option, reads_file=False),
    "demand": Command("required airflow of every zone (ventilation governor)",
                      DemandRun.from_document),
    "survey": Command("coverage: measured against required airflow, per zone and mine",
                      SurveyRun.from_document),
    "duct": Command("duct diameter selection (technical, or economic with [economics])",
                    DuctRun.from_document),
    "network": Command("network balance: Hardy Cross for a closed network (with its fan, if any), "
                       "Newton for an open mine network",
                       lambda doc, options: run_network(doc, getattr(options, "method", None)),
                       _method_option),
    "fan": Command("fan operating point against a resistance or inside a network",
                   FanRun.from_document),
    "requirement": Command("the mine's required airflow as the regulation's annex calculates it "
                           "(term by term)", RequirementRun.from_document),
    "contaminants": Command("contaminants and blast fumes over the balanced mine network: steady "
                            "concentrations, air age, re-entry times",
                            lambda doc, options: _contaminants_run(doc, options)),
    "plan": Command("ventilation plan: every zone's requirement on the mine network, and the fan "
                    "speeds, regulators and boosters that meet them all at least power",
                    lambda doc, options: _plan_run().PlanRun.from_document(doc, options)),
    "scenarios": Command("many variants of the mine network: contingencies (each airway blocked, "
                         "door opened, fan tripped) and Monte Carlo resistance uncertainty, per zone",
                         lambda doc, options: _scenarios_run(doc, options), _threads_option),
}


def _scenarios_run(doc: Document, options: argparse.Namespace) -> Any:
    from tirova.scenarios_run import ScenariosRun
    return ScenariosRun.from_document(doc, options)


def _contaminants_run(doc: Document, options: argparse.Namespace) -> Any:
    from tirova.contaminants import ContaminantsRun
    return ContaminantsRun.from_document(doc, options)


# Shorthands for scripts and tests: each builds one run from a document.

def run_demand(doc: Document) -> DemandRun:
    return DemandRun.from_document(doc)


def run_survey(doc: Document) -> SurveyRun:
    return SurveyRun.from_document(doc)


def run_duct(doc: Document) -> DuctRun:
    return DuctRun.from_document(doc)


def run_fan(doc: Document) -> FanRun:
    return FanRun.from_document(doc)


def run_requirement(doc: Document) -> RequirementRun:
    return RequirementRun.from_document(doc)
