"""Input files of the ``tirova`` command: TOML or JSON documents of records.

One document layout serves every subcommand; each reads the keys it needs::

    title = "Mina ejemplo"            # optional, heads the report
    standard = "DS024_Peru"           # preset of RegulatoryConfig (or DS132_Chile)
    [config]                          # optional overrides of the preset (RegulatoryConfig fields)
    [coverage]                        # CoverageParams                   (survey)
    [[zones]]                         # ZoneSurvey: zone_name, input, measurement (demand, survey)
    [atmospheric]                     # AtmosphericParams of the site: every zone without its
                                      #   own air, duct, network, fan
    [duct]                            # DuctSizingParams                 (duct)
    [economics]                       # EconomicParams: economic choice  (duct, optional)
    [network]                         # NetworkDefinition: [[network.branches]] (network, fan)
    [solver_params]                   # SolverParams                     (network, fan)
    [mine_network]                    # MineNetwork: [[mine_network.branches]], [[mine_network.fans]],
                                      #   [[mine_network.nodes]] (network, Newton; open mines)
    [mine_network_tables]             # or: the MineNetwork as CSV tables: branches = "b.csv",
                                      #   nodes = "n.csv", fans = "f.csv" (paths relative to
                                      #   the document; see tirova.tables)
    [mine_solver_params]              # MineNetworkSolverParams          (network, Newton)
    [fan_energy]                      # MineEnergyParams: [[fan_energy.periods]], price in
                                      #   [fan_energy.economics], co2_kg_per_kwh (network, Newton)
    [curve]                           # FanCurve: [[curve.points]]       (fan; network with a fan)
    [fan_params]                      # FanOperatingParams               (fan)
    fan_branch_id = "F1"              # branch of the network that holds the fan
    r_system_ns2m8 = 0.5              # or: a single system resistance   (fan)
    [requirement]                     # OfficialRequirementInput: the mine's data for the
                                      #   regulation's own requirement (requirement; beside
                                      #   the engineering demand in demand and survey)
    [contaminants]                    # TransportModel: gas, sources, volumes, mixing volumes,
                                      #   blasts, monitored nodes (contaminants)
    [transport_params]                # TransportParams                  (contaminants)
    [plan]                            # the ventilation plan: zones on the mine network, variable-
                                      #   speed fans, periods (plan; see tirova.plan_run)
    [scenarios]                       # zones, contingency list, Monte Carlo settings (scenarios;
                                      #   see tirova.scenarios_run)

Inside the tables every key is the record's own field name, enumerations are
given by member name (``zone_type = "Stope"``) and optional sub-records are
simply left out.
"""

from __future__ import annotations

import copy
import json
import tomllib
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova.records import RecordError, _convert, _describe

__all__ = ["InputError", "Document", "KEYS", "DOCUMENT_KEYS", "SITE_OWN", "SITE_DOCUMENT", "SITE_DEFAULT",
           "load_document", "parse_document", "tables_document"]


class InputError(Exception):
    """A problem with an input file: ``source`` (the file), ``path`` (key path,
    may be empty) and ``problem``. ``str()`` is the one-line message."""

    def __init__(self, source: str, path: str, problem: str):
        self.source = source
        self.path = path
        self.problem = problem
        parts = [source] + ([path] if path else []) + [problem]
        super().__init__(": ".join(parts))


@dataclass(frozen=True)
class Key:
    """One top-level key of an input document: the record kind it holds (in the
    records' own kind notation) and the subcommands that read it."""

    kind: Any
    used_by: str


# Every top-level key, written once: parsing, the Document's attributes and the
# "unknown key" message all come from this table.
KEYS: dict[str, Key] = {
    "title": Key("str", "all"),
    "standard": Key(("enum", _core.RegulatoryStandard), "demand, survey"),
    "config": Key(("record", _core.RegulatoryConfig), "demand, survey"),
    "coverage": Key(("record", _core.CoverageParams), "survey"),
    "zones": Key(("list", ("record", _core.ZoneSurvey)), "demand, survey"),
    "atmospheric": Key(("record", _core.AtmosphericParams), "demand, survey, duct, network, fan"),
    "duct": Key(("record", _core.DuctSizingParams), "duct"),
    "economics": Key(("record", _core.EconomicParams), "duct"),
    "network": Key(("record", _core.NetworkDefinition), "network, fan"),
    "solver_params": Key(("record", _core.SolverParams), "network, fan"),
    "mine_network": Key(("record", _core.MineNetwork), "network"),
    "mine_solver_params": Key(("record", _core.MineNetworkSolverParams), "network"),
    "mine_network_tables": Key("tables", "network"),
    "fan_energy": Key(("record", _core.MineEnergyParams), "network"),
    "curve": Key(("record", _core.FanCurve), "fan, network"),
    "fan_params": Key(("record", _core.FanOperatingParams), "fan, network"),
    "fan_branch_id": Key("str", "fan, network"),
    "r_system_ns2m8": Key("float", "fan"),
    "requirement": Key(("record", _core.OfficialRequirementInput), "requirement, demand, survey"),
    "contaminants": Key(("record", _core.TransportModel), "contaminants"),
    "transport_params": Key(("record", _core.TransportParams), "contaminants"),
    "plan": Key(("table", None), "plan"),
    "scenarios": Key(("table", None), "scenarios"),
}

# key -> kind, for callers that only need the conversion
DOCUMENT_KEYS: dict[str, Any] = {name: key.kind for name, key in KEYS.items()}

# Where the air of a zone comes from (see Document.zone_sites).
SITE_OWN, SITE_DOCUMENT, SITE_DEFAULT = "zone", "document", "default"


@dataclass
class Document:
    """A parsed input document: the records it holds, by key.

    Every key of :data:`KEYS` reads as an attribute (``doc.zones``), None when
    the document does not give it. ``config`` is always a RegulatoryConfig
    after parsing. ``zone_sites[i]`` tells where zone ``i`` took its air from:
    ``"zone"`` (its own ``atmospheric`` or ``altitude_masl``), ``"document"``
    (the document's ``atmospheric``, copied into the zone) or ``"default"``
    (neither: the record's default, sea level). ``requirement_site`` says the
    same of the ``altitude_masl`` of ``requirement`` ("" without that table)."""

    source: str
    present: set[str] = field(default_factory=set)
    values: dict[str, Any] = field(default_factory=dict)
    zone_sites: list[str] = field(default_factory=list)
    requirement_site: str = ""
    tables: Any = None  # tirova.tables.NetworkTables the mine_network was read from

    def __getattr__(self, name: str) -> Any:
        if name in KEYS:
            return self.__dict__.get("values", {}).get(name)
        raise AttributeError(name)

    def __setattr__(self, name: str, value: Any) -> None:
        if name in KEYS:
            self.values[name] = value
        else:
            object.__setattr__(self, name, value)

    def require(self, key: str, command: str):
        value = self.values.get(key)
        if key not in self.present or value is None:
            raise InputError(self.source, key, f"missing (the {command} command needs it)")
        return value

    def option(self, key: str, default: Callable[[], Any]) -> Any:
        """The document's record for ``key``, or ``default()`` when it gives none."""
        value = self.values.get(key)
        return value if value is not None else default()

    def site(self):
        """The site atmosphere: the document's, or the default AtmosphericParams."""
        return self.option("atmospheric", _core.AtmosphericParams)


def read_text(path: str | Path, encoding: str = "utf-8") -> str:
    """The text of an input file; a missing, unreadable or non-UTF-8 file is a
    one-line InputError. ``encoding="utf-8-sig"`` also takes a byte-order mark."""
    source = str(path)
    try:
        raw = Path(path).read_bytes()
    except FileNotFoundError:
        raise InputError(source, "", "file not found") from None
    except IsADirectoryError:
        raise InputError(source, "", "is a directory, not a file") from None
    except OSError as exc:
        raise InputError(source, "", f"cannot read the file ({exc.strerror or exc})") from None
    try:
        return raw.decode(encoding)
    except UnicodeDecodeError as exc:
        raise InputError(source, "", f"not UTF-8 text (byte {exc.start})") from None


def read_data(path: str | Path) -> Any:
    """The raw data of a TOML or JSON file (by suffix: .json is JSON, anything else TOML)."""
    source = str(path)
    p = Path(path)
    text = read_text(p)
    if p.suffix.lower() == ".json":
        try:
            return json.loads(text)
        except json.JSONDecodeError as exc:
            raise InputError(source, "", f"invalid JSON: {exc}") from None
        except RecursionError:
            raise InputError(source, "", "invalid JSON: nested too deeply") from None
    try:
        return tomllib.loads(text)
    except tomllib.TOMLDecodeError as exc:
        raise InputError(source, "", f"invalid TOML: {exc}") from None
    except RecursionError:
        raise InputError(source, "", "invalid TOML: nested too deeply") from None


def parse_document(data: Any, source: str = "<data>") -> Document:
    """Build a Document from already loaded data (a dict)."""
    if not isinstance(data, dict):
        raise InputError(source, "", f"expected a table of keys at the top level, got {_describe(data)}")
    doc = Document(source=source)
    try:
        for key in data:
            if key not in KEYS:
                raise RecordError(key, "unknown key (valid keys: " + ", ".join(KEYS) + ")")
        for key, value in data.items():
            if key in ("config", "mine_network_tables"):
                continue  # needs the standard first; read from its files below
            setattr(doc, key, _convert(DOCUMENT_KEYS[key], False, value, key))
            doc.present.add(key)
        doc.config = _resolve_config(data, doc)
        if "mine_network_tables" in data:
            _read_network_tables(data["mine_network_tables"], doc)
        _inherit_site(data, doc)
        _inherit_requirement_altitude(data, doc)
    except RecordError as exc:
        raise InputError(source, exc.path, exc.problem) from None
    except RecursionError:
        raise InputError(source, "", "nested too deeply") from None
    return doc


_TABLE_KEYS = ("branches", "nodes", "fans")


def _read_network_tables(value: Any, doc: Document) -> None:
    """The document's mine_network from the CSV tables that [mine_network_tables]
    names (relative paths from the document's folder)."""
    key = "mine_network_tables"
    if "mine_network" in doc.present:
        raise RecordError(key, "give either mine_network or mine_network_tables, not both")
    if not isinstance(value, dict):
        raise RecordError(key, f"expected a table of file names, got {_describe(value)}")
    for name, path in value.items():
        if name not in _TABLE_KEYS:
            raise RecordError(f"{key}.{name}", "unknown key (valid keys: " + ", ".join(_TABLE_KEYS) + ")")
        if not isinstance(path, str) or not path:
            raise RecordError(f"{key}.{name}", f"expected a file name, got {_describe(path)}")
    if "branches" not in value:
        raise RecordError(key, "missing branches (the branches table is required)")
    from tirova.tables import read_tables
    base = Path(doc.source).parent
    files = {name: base / value[name] for name in _TABLE_KEYS if name in value}
    doc.tables = read_tables(files["branches"], files.get("nodes"), files.get("fans"))
    doc.mine_network = doc.tables.network
    doc.present.add("mine_network")
    doc.present.add(key)


def tables_document(branches: str | Path, nodes: str | Path | None = None,
                    fans: str | Path | None = None) -> Document:
    """A Document whose mine_network is read from CSV tables (the site air the default)."""
    from tirova.tables import read_tables
    doc = Document(source=str(branches))
    doc.config = _core.RegulatoryConfig.for_standard(_core.RegulatoryStandard.DS024_Peru)
    doc.tables = read_tables(branches, nodes, fans)
    doc.mine_network = doc.tables.network
    doc.present.add("mine_network")
    return doc


def _inherit_site(data: dict, doc: Document) -> None:
    """Give the document's ``atmospheric`` to every zone that states no air of its own.

    A zone states its own air with ``atmospheric`` or with the older
    ``altitude_masl`` of its input; either way it keeps it. The records' own
    default (sea level, 20 C) applies only when neither the zone nor the
    document gives the site."""
    zones = doc.values.get("zones")
    if not zones:
        return
    site = doc.values.get("atmospheric")
    sites = []
    for i, raw in enumerate(data.get("zones") or []):
        given = raw.get("input") if isinstance(raw, dict) else None
        if isinstance(given, dict) and ("atmospheric" in given or "altitude_masl" in given):
            sites.append(SITE_OWN)
        elif site is None:
            sites.append(SITE_DEFAULT)
        else:
            zone = zones[i]
            inp = zone.input
            inp.atmospheric = copy.copy(site)
            zone.input = inp
            sites.append(SITE_DOCUMENT)
    doc.zone_sites = sites


def _inherit_requirement_altitude(data: dict, doc: Document) -> None:
    """Give the site's altitude to a ``requirement`` that states none of its own
    (its flow per person steps with altitude); its own altitude is kept."""
    requirement = doc.values.get("requirement")
    if requirement is None:
        return
    site = doc.values.get("atmospheric")
    if "altitude_masl" in data["requirement"]:
        doc.requirement_site = SITE_OWN
    elif site is None:
        doc.requirement_site = SITE_DEFAULT
    else:
        requirement.altitude_masl = site.altitude_masl
        doc.requirement_site = SITE_DOCUMENT


def _resolve_config(data: dict, doc: Document):
    """`standard` selects the preset; a [config] table overrides some of its fields."""
    standard = doc.standard if "standard" in doc.present else None
    if "config" not in data:
        return _core.RegulatoryConfig.for_standard(
            standard if standard is not None else _core.RegulatoryStandard.DS024_Peru)
    config = data["config"]
    if isinstance(config, dict) and standard is not None:
        if "standard" in config:
            own = _convert(DOCUMENT_KEYS["standard"], False, config["standard"], "config.standard")
            if own != standard:
                raise RecordError("config.standard",
                                  f"{own.name} contradicts the top-level standard {standard.name}")
        else:
            config = {"standard": standard.name, **config}
    doc.present.add("config")
    return _convert(DOCUMENT_KEYS["config"], False, config, "config")


def load_document(path: str | Path) -> Document:
    """Read and check an input file; raises InputError with a one-line message."""
    return parse_document(read_data(path), str(path))
