"""Input files of the ``tirova`` command: TOML or JSON documents of records.

One document layout serves every subcommand; each reads the keys it needs::

    title = "Mina ejemplo"            # optional, heads the report
    standard = "DS024_Peru"           # preset of RegulatoryConfig (or DS132_Chile)
    [config]                          # optional overrides of the preset (RegulatoryConfig fields)
    [coverage]                        # CoverageParams                   (survey)
    [[zones]]                         # ZoneSurvey: zone_name, input, measurement (demand, survey)
    [atmospheric]                     # AtmosphericParams of the site    (duct, network, fan)
    [duct]                            # DuctSizingParams                 (duct)
    [economics]                       # EconomicParams: economic choice  (duct, optional)
    [network]                         # NetworkDefinition: [[network.branches]] (network, fan)
    [solver_params]                   # SolverParams                     (network, fan)
    [mine_network]                    # MineNetwork: [[mine_network.branches]], [[mine_network.fans]],
                                      #   [[mine_network.nodes]] (network, Newton; open mines)
    [mine_solver_params]              # MineNetworkSolverParams          (network, Newton)
    [curve]                           # FanCurve: [[curve.points]]       (fan; network with a fan)
    [fan_params]                      # FanOperatingParams               (fan)
    fan_branch_id = "F1"              # branch of the network that holds the fan
    r_system_ns2m8 = 0.5              # or: a single system resistance   (fan)

Inside the tables every key is the record's own field name, enumerations are
given by member name (``zone_type = "Stope"``) and optional sub-records are
simply left out.
"""

from __future__ import annotations

import json
import tomllib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova.records import RecordError, _convert, _describe

__all__ = ["InputError", "Document", "DOCUMENT_KEYS", "load_document", "parse_document"]


class InputError(Exception):
    """A problem with an input file: ``source`` (the file), ``path`` (key path,
    may be empty) and ``problem``. ``str()`` is the one-line message."""

    def __init__(self, source: str, path: str, problem: str):
        self.source = source
        self.path = path
        self.problem = problem
        parts = [source] + ([path] if path else []) + [problem]
        super().__init__(": ".join(parts))


# key -> (kind, optional) in the records' own kind notation
DOCUMENT_KEYS: dict[str, Any] = {
    "title": "str",
    "standard": ("enum", _core.RegulatoryStandard),
    "config": ("record", _core.RegulatoryConfig),
    "coverage": ("record", _core.CoverageParams),
    "zones": ("list", ("record", _core.ZoneSurvey)),
    "atmospheric": ("record", _core.AtmosphericParams),
    "duct": ("record", _core.DuctSizingParams),
    "economics": ("record", _core.EconomicParams),
    "network": ("record", _core.NetworkDefinition),
    "solver_params": ("record", _core.SolverParams),
    "mine_network": ("record", _core.MineNetwork),
    "mine_solver_params": ("record", _core.MineNetworkSolverParams),
    "curve": ("record", _core.FanCurve),
    "fan_params": ("record", _core.FanOperatingParams),
    "fan_branch_id": "str",
    "r_system_ns2m8": "float",
}


@dataclass
class Document:
    """A parsed input document: the records it holds, by key (absent keys are None)."""

    source: str
    present: set[str] = field(default_factory=set)
    title: str | None = None
    standard: Any = None
    config: Any = None  # always a RegulatoryConfig after parsing
    coverage: Any = None
    zones: list | None = None
    atmospheric: Any = None
    duct: Any = None
    economics: Any = None
    network: Any = None
    solver_params: Any = None
    mine_network: Any = None
    mine_solver_params: Any = None
    curve: Any = None
    fan_params: Any = None
    fan_branch_id: str | None = None
    r_system_ns2m8: float | None = None

    def require(self, key: str, command: str):
        value = getattr(self, key)
        if key not in self.present or value is None:
            raise InputError(self.source, key, f"missing (the {command} command needs it)")
        return value

    def site(self):
        """The site atmosphere: the document's, or the default AtmosphericParams."""
        return self.atmospheric if self.atmospheric is not None else _core.AtmosphericParams()


def read_data(path: str | Path) -> Any:
    """The raw data of a TOML or JSON file (by suffix: .json is JSON, anything else TOML)."""
    source = str(path)
    p = Path(path)
    try:
        raw = p.read_bytes()
    except FileNotFoundError:
        raise InputError(source, "", "file not found") from None
    except IsADirectoryError:
        raise InputError(source, "", "is a directory, not a file") from None
    except OSError as exc:
        raise InputError(source, "", f"cannot read the file ({exc.strerror or exc})") from None
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise InputError(source, "", f"not UTF-8 text (byte {exc.start})") from None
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
        for key, value in data.items():
            if key not in DOCUMENT_KEYS:
                raise RecordError(key, "unknown key (valid keys: " + ", ".join(DOCUMENT_KEYS) + ")")
        for key, value in data.items():
            if key == "config":
                continue  # needs the standard first
            setattr(doc, key, _convert(DOCUMENT_KEYS[key], False, value, key))
            doc.present.add(key)
        doc.config = _resolve_config(data, doc)
    except RecordError as exc:
        raise InputError(source, exc.path, exc.problem) from None
    except RecursionError:
        raise InputError(source, "", "nested too deeply") from None
    return doc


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
