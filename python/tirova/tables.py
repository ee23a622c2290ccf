"""Mine networks as plain tables: CSV files for branches, nodes and fan curve points.

A network kept in a spreadsheet runs as it is::

    branches.csv   one row per MineNetworkBranch
    nodes.csv      one row per MineNetworkNode            (optional)
    fans.csv       one row per fan curve point            (optional)

The columns are the records' own field names (see docs/network-tables.md for the
units); only the identifying ones are required, every other column is optional
and an empty cell means the field's default (None for an optional value). A
sub-record's fields are columns with its name as prefix (``airway.length_m``);
a branch has an airway when any of its ``airway.*`` cells is filled. A list of
sub-records that has no table of its own (``airway.singularities``) is one cell
of JSON. In ``fans.csv`` the rows of one ``fan_id`` are its curve points in
order; the fan's own columns (``branch_id``, ``parallel_units``, ``curve.*``)
may be given on its first row only, or repeated with the same value.

Every float is written with ``repr`` (the shortest text that reads back to the
same double), so ``read_tables(write_tables(network))`` gives the network back
bit for bit. A bad cell is an :class:`~tirova.documents.InputError` whose line
names the file, the row (as a spreadsheet numbers it: the header is row 1) and
the column.
"""

from __future__ import annotations

import csv
import enum
import io
import json
import re
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova.documents import InputError, read_text
from tirova.records import RecordError, _convert, record_fields, to_dict

__all__ = ["Column", "NetworkTables", "columns", "read_tables", "write_tables",
           "BRANCHES", "NODES", "FANS"]

BRANCHES, NODES, FANS = "branches.csv", "nodes.csv", "fans.csv"

# The columns that a table cannot do without.
_REQUIRED = {
    "branches": ("branch_id", "from_node", "to_node"),
    "nodes": ("node_id",),
    "fans": ("fan_id", "q_m3min", "pressure_pa"),
}


@dataclass(frozen=True)
class Column:
    """One column: its name, the field path inside the record (``("airway",
    "length_m")``), the field kind and whether the field is optional. ``group``
    is the optional sub-record the column belongs to ("" for none)."""

    name: str
    path: tuple[str, ...]
    kind: Any
    optional: bool
    group: str = ""


def _flatten(cls: type, prefix: tuple[str, ...] = (), group: str = "",
             skip: Iterable[str] = ()) -> list[Column]:
    out: list[Column] = []
    for name, kind, optional in record_fields(cls):
        path = prefix + (name,)
        dotted = ".".join(path)
        if dotted in skip:
            continue
        if isinstance(kind, tuple) and kind[0] == "record":
            out += _flatten(kind[1], path, group or (dotted if optional else ""), skip)
        else:
            out.append(Column(dotted, path, kind, optional, group))
    return out


def columns(table: str) -> list[Column]:
    """The columns of ``table`` ("branches", "nodes" or "fans"), in writing order.

    They follow the records' field tables, so a field the model gains is a column."""
    if table == "branches":
        return _flatten(_core.MineNetworkBranch)
    if table == "nodes":
        return _flatten(_core.MineNetworkNode)
    if table == "fans":
        fan = _flatten(_core.MineNetworkFan, skip=("curve.points",))
        names = {c.name for c in fan}
        points = []
        for c in _flatten(_core.FanCurvePoint):
            name = c.name if c.name not in names else "point." + c.name
            points.append(Column(name, ("curve", "points", "*") + c.path, c.kind, c.optional,
                                 "point"))
        return fan + points
    raise ValueError(f"unknown table {table!r} (expected branches, nodes or fans)")


# ---------------------------------------------------------------------------
# Cells
# ---------------------------------------------------------------------------

_TRUE, _FALSE = {"true", "1", "yes"}, {"false", "0", "no"}


def _cell_value(column: Column, text: str) -> Any:
    """The value of a filled cell (raises RecordError with the problem)."""
    kind = column.kind
    if kind == "str":
        return text
    stripped = text.strip()
    if kind == "float":
        try:
            return float(stripped)
        except ValueError:
            raise RecordError("", f"expected a number, got {text!r}") from None
    if kind == "int":
        try:
            value = int(stripped)
        except ValueError:
            raise RecordError("", f"expected an integer, got {text!r}") from None
        return _convert(kind, False, value, "")
    if kind == "bool":
        low = stripped.lower()
        if low in _TRUE:
            return True
        if low in _FALSE:
            return False
        raise RecordError("", f"expected true or false, got {text!r}")
    if kind[0] == "enum":
        return _convert(kind, False, stripped, "")
    # A list (of records or values): one cell of JSON.
    try:
        data = json.loads(stripped)
    except (json.JSONDecodeError, RecursionError):
        raise RecordError("", f"expected a JSON list, got {text!r}") from None
    return _convert(kind, False, data, "")


def _cell_text(value: Any) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, list):
        return json.dumps([to_dict(v) if hasattr(type(v), "_schema") else v for v in value],
                          ensure_ascii=False)
    return str(value)


# ---------------------------------------------------------------------------
# Reading
# ---------------------------------------------------------------------------

@dataclass
class NetworkTables:
    """A MineNetwork read from tables, and where each record came from: the
    file and spreadsheet row of ``branches[i]``, ``nodes[i]`` and of every fan
    and curve point, to place an engine error (:meth:`locate`)."""

    network: Any
    files: dict[str, str] = field(default_factory=dict)   # table -> file
    branch_rows: list[int] = field(default_factory=list)
    node_rows: list[int] = field(default_factory=list)
    fan_rows: list[list[int]] = field(default_factory=list)  # per fan: its point rows

    def locate(self, engine_path: str) -> tuple[str, str] | None:
        """(file, "row N, column C") of an engine error path inside the network
        (``network.branches[3].airway.length_m``), or None when it names no cell."""
        m = _LOCATION.match(engine_path or "")
        if m is None:
            return None
        table, index, rest = m.group("table"), int(m.group("index")), m.group("rest") or ""
        rest = rest.lstrip(".")
        if table == "branches" and index < len(self.branch_rows):
            row = self.branch_rows[index]
        elif table == "nodes" and index < len(self.node_rows):
            row = self.node_rows[index]
        elif table == "fans" and index < len(self.fan_rows):
            point = re.match(r"curve\.points\[(\d+)\]\.?(.*)", rest)
            rows = self.fan_rows[index]
            if point is not None and int(point.group(1)) < len(rows):
                row = rows[int(point.group(1))]
                rest = _point_column(point.group(2))
            elif rows:
                row = rows[0]
            else:
                return None
        else:
            return None
        rest = re.sub(r"\[\d+\].*", "", rest)  # inside a JSON cell: the cell
        place = f"row {row}" + (f", column {rest}" if rest else "")
        return self.files.get(table, table + ".csv"), place


_LOCATION = re.compile(r"^(?:[A-Za-z_]+\.)?(?P<table>branches|nodes|fans)\[(?P<index>\d+)\]"
                       r"(?P<rest>\..*)?$")


def _point_column(name: str) -> str:
    for c in columns("fans"):
        if c.group == "point" and c.path[3:] == tuple(name.split(".")):
            return c.name
    return name


def _open_rows(path: Path, table: str) -> tuple[list[str], list[tuple[int, list[str]]]]:
    """The header (checked against the table's columns) and the data rows with
    their spreadsheet row numbers; blank rows are skipped."""
    source = str(path)
    text = read_text(path, "utf-8-sig")
    reader = csv.reader(io.StringIO(text, newline=""))
    rows: list[tuple[int, list[str]]] = []
    header: list[str] | None = None
    try:
        for cells in reader:
            if header is None:
                header = cells
                continue
            if not any(c.strip() for c in cells):
                continue  # blank lines, as spreadsheets leave them
            rows.append((reader.line_num, cells))
    except csv.Error as exc:
        raise InputError(source, f"row {reader.line_num}", f"bad CSV: {exc}") from None
    if header is None:
        raise InputError(source, "", "empty file: expected a header row with the column names")
    header = [h.strip() for h in header]
    _check_header(source, table, header)
    for line, cells in rows:
        if len(cells) > len(header):
            raise InputError(source, f"row {line}",
                             f"{len(cells)} cells for {len(header)} columns")
    return header, rows


def _check_header(source: str, table: str, header: list[str]) -> None:
    known = {c.name for c in columns(table)}
    seen: set[str] = set()
    for i, name in enumerate(header):
        where = f"row 1, column {i + 1}"
        if name not in known:
            raise InputError(source, where, f"unknown column {name!r} (valid columns: "
                             + ", ".join(c.name for c in columns(table)) + ")")
        if name in seen:
            raise InputError(source, where, f"column {name!r} given twice")
        seen.add(name)
    for name in _REQUIRED[table]:
        if name not in seen:
            raise InputError(source, "row 1", f"missing column {name!r}")


def _fill(record: Any, column: Column, value: Any) -> None:
    """Set the field at ``column.path`` of ``record`` (sub-records created on the way)."""
    target = record
    parents = []
    for step in column.path[:-1]:
        sub = getattr(target, step)
        if sub is None:  # an optional sub-record not given yet
            sub = _record_type(type(target), step)()
        parents.append((target, step, sub))
        target = sub
    setattr(target, column.path[-1], value)
    for owner, step, sub in reversed(parents):
        setattr(owner, step, sub)  # views and copies alike end up stored


def _record_type(cls: type, name: str) -> type:
    for field_name, kind, _opt in record_fields(cls):
        if field_name == name:
            sub: type = kind[1]
            return sub
    raise KeyError(name)  # pragma: no cover - paths come from the field tables


def _read_records(path: Path, table: str, cls: type, key: str
                  ) -> list[tuple[int, dict[str, str], Any]]:
    """(row, cells by column, record) per data row of a branches or nodes table."""
    header, rows = _open_rows(path, table)
    by_name = {c.name: c for c in columns(table)}
    out = []
    for line, cells in rows:
        given = {name: cells[i] for i, name in enumerate(header) if i < len(cells)}
        record = cls()
        groups = {by_name[n].group for n, v in given.items() if v.strip() and by_name[n].group}
        for name, text in given.items():
            column = by_name[name]
            if column.group and column.group not in groups:
                continue  # the sub-record is not given
            if not text.strip() and column.kind != "str":
                continue  # the field's default (None for an optional value)
            try:
                value = _cell_value(column, text)
            except RecordError as exc:
                raise InputError(str(path), f"row {line}, column {name}", exc.problem) from None
            _fill(record, column, value)
        if not given.get(key, ""):
            raise InputError(str(path), f"row {line}, column {key}", "empty: every row needs one")
        out.append((line, given, record))
    return out


def read_tables(branches: str | Path, nodes: str | Path | None = None,
                fans: str | Path | None = None) -> NetworkTables:
    """Read a MineNetwork from its tables (``nodes`` and ``fans`` optional).

    Raises :class:`~tirova.documents.InputError` naming the file, row and column
    of the first bad cell. The engine checks the values when it solves; an engine
    error is placed in the tables by :meth:`NetworkTables.locate`."""
    tables = NetworkTables(_core.MineNetwork())
    tables.files["branches"] = str(branches)
    branch_records = _read_records(Path(branches), "branches", _core.MineNetworkBranch,
                                   "branch_id")
    tables.branch_rows = [line for line, _g, _r in branch_records]
    tables.network.branches = [r for _l, _g, r in branch_records]
    if nodes is not None:
        tables.files["nodes"] = str(nodes)
        node_records = _read_records(Path(nodes), "nodes", _core.MineNetworkNode, "node_id")
        tables.node_rows = [line for line, _g, _r in node_records]
        tables.network.nodes = [r for _l, _g, r in node_records]
    if fans is not None:
        tables.files["fans"] = str(fans)
        _read_fans(Path(fans), tables)
    return tables


def _read_fans(path: Path, tables: NetworkTables) -> None:
    header, rows = _open_rows(path, "fans")
    by_name = {c.name: c for c in columns("fans")}
    fans: dict[str, Any] = {}
    first_text: dict[str, dict[str, tuple[str, int]]] = {}
    points: dict[str, list[Any]] = {}
    point_rows: dict[str, list[int]] = {}
    for line, cells in rows:
        given = {name: cells[i] for i, name in enumerate(header) if i < len(cells)}
        fan_id = given.get("fan_id", "")
        if not fan_id:
            raise InputError(str(path), f"row {line}, column fan_id", "empty: every row needs one")
        if fan_id not in fans:
            fans[fan_id] = _core.MineNetworkFan()
            first_text[fan_id] = {}
            points[fan_id] = []
            point_rows[fan_id] = []
        fan = fans[fan_id]
        point = _core.FanCurvePoint()
        has_point = False
        for name, text in given.items():
            column = by_name[name]
            where = f"row {line}, column {name}"
            if column.group == "point":
                if not text.strip():
                    continue
                try:
                    value = _cell_value(column, text)
                except RecordError as exc:
                    raise InputError(str(path), where, exc.problem) from None
                setattr(point, column.path[-1], value)
                has_point = True
                continue
            _fan_cell(path, where, fan, fan_id, column, text, line, first_text[fan_id])
        if has_point:  # a row without any point cell only states the fan
            points[fan_id].append(point)
            point_rows[fan_id].append(line)
    out = []
    for fan_id, fan in fans.items():
        curve = fan.curve
        curve.points = points[fan_id]
        fan.curve = curve
        out.append(fan)
        tables.fan_rows.append(point_rows[fan_id])
    tables.network.fans = out


def _fan_cell(path: Path, where: str, fan: Any, fan_id: str, column: Column, text: str,
              line: int, first: dict[str, tuple[str, int]]) -> None:
    """A fan's own column: its first filled cell sets it; later ones must agree."""
    if not text.strip() and column.kind != "str" or (column.kind == "str" and text == ""):
        return
    before = first.get(column.name)
    if before is not None:
        if before[0] != text:
            raise InputError(str(path), where, f"fan {fan_id!r} already has {column.name} = "
                                               f"{before[0]!r} (row {before[1]})")
        return
    first[column.name] = (text, line)
    try:
        value = _cell_value(column, text)
    except RecordError as exc:
        raise InputError(str(path), where, exc.problem) from None
    _fill(fan, column, value)


# ---------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------

def _value_at(record: Any, path: Sequence[str]) -> Any:
    value = record
    for step in path:
        if value is None:
            return None
        value = getattr(value, step)
    return value


def _used_columns(table: str, records: list[Any]) -> list[Column]:
    """The required columns and every column some record fills away from its
    default; a sub-record's columns all go together once one record has it."""
    out = []
    defaults: dict[tuple[str, ...], Any] = {}
    groups_given = set()
    for c in columns(table):
        if c.group and c.group != "point":
            if any(_value_at(r, c.path[:len(c.group.split("."))]) is not None for r in records):
                groups_given.add(c.group)
    for c in columns(table):
        if c.name in _REQUIRED[table] or (c.group and c.group in groups_given):
            out.append(c)
            continue
        if c.group == "point":
            blank = _core.FanCurvePoint()
            if any(_differs(getattr(p, c.path[-1]), getattr(blank, c.path[-1]))
                   for r in records for p in r.curve.points):
                out.append(c)
            continue
        if c.path not in defaults:
            defaults[c.path] = _value_at(type(records[0])() if records else None, c.path)
        if any(_differs(_value_at(r, c.path), defaults[c.path]) for r in records):
            out.append(c)
    return out


def _differs(a: Any, b: Any) -> bool:
    if isinstance(a, float) and isinstance(b, float):
        return repr(a) != repr(b)  # NaN equals NaN, -0.0 differs from 0.0
    if isinstance(a, list) or isinstance(b, list):
        return _cell_text(a) != _cell_text(b)
    return bool(a != b) or type(a) is not type(b)


def _write(path: Path, used: list[Column], rows: Iterable[list[str]]) -> None:
    with open(path, "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow([c.name for c in used])
        writer.writerows(rows)


def write_tables(network: Any, directory: str | Path) -> dict[str, Path]:
    """Write ``network`` (a MineNetwork) as tables into ``directory`` (created if
    needed): branches.csv always, nodes.csv and fans.csv when it has nodes or
    fans. Returns the files written, by table name."""
    fans = network.fans
    ids = [fan.fan_id for fan in fans]
    for fan_id in ids:
        if not fan_id or ids.count(fan_id) > 1:
            # The rows of a fan are found by its id (checked before writing anything).
            raise ValueError(f"fans.csv needs one distinct, non-empty fan_id per fan; "
                             f"got {fan_id!r} {'empty' if not fan_id else 'more than once'}")
    out_dir = Path(directory)
    out_dir.mkdir(parents=True, exist_ok=True)
    written: dict[str, Path] = {}
    branches = network.branches
    used = _used_columns("branches", branches)
    written["branches"] = out_dir / BRANCHES
    _write(written["branches"], used,
           ([_cell_text(_value_at(b, c.path)) for c in used] for b in branches))
    nodes = network.nodes
    if nodes:
        used = _used_columns("nodes", nodes)
        written["nodes"] = out_dir / NODES
        _write(written["nodes"], used,
               ([_cell_text(_value_at(n, c.path)) for c in used] for n in nodes))
    if fans:
        used = _used_columns("fans", fans)
        written["fans"] = out_dir / FANS

        def fan_rows():
            for fan in fans:
                # A fan without points still gets a row (its point cells empty).
                for k, point in enumerate(fan.curve.points or [None]):
                    yield [_cell_text(getattr(point, c.path[-1]) if point is not None else None)
                           if c.group == "point"
                           else _cell_text(_value_at(fan, c.path) if k == 0 or c.name == "fan_id"
                                           else None)
                           for c in used]
        _write(written["fans"], used, fan_rows())
    return written
