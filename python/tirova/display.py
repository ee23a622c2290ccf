"""How records show in a notebook and in a terminal.

Importing ``tirova`` gives every record type a ``_repr_html_`` (Jupyter and
other rich front ends call it): a compact table of the record's figures with
their units, its lists of records folded under their count (unfolding to a
table of their figures), verdicts in green or red, its warnings in colour and
its method citation (``biblio_ref``). Result records that have no ``repr`` of their
own also get a short one for the terminal::

    MineNetworkResult(converged=True, iterations=6, ..., branches=[8], nodes=[8], fans=[1], warnings=[0])

Input records keep the ``repr`` the extension gives them. Every text that may
come from the user (ids, names) is HTML-escaped. Both views are built from the
field table of the record type, so new records display without code here.
"""

from __future__ import annotations

import enum
import html
import math
from typing import Any

from tirova.records import record_fields, record_types

__all__ = ["record_html", "record_repr", "install"]

_MAX_SCALARS_IN_REPR = 6
_MAX_TEXT = 60
_MAX_LIST_ROWS = 50
_WARN_STYLE = "color:#b45309;font-weight:600"
_BAD_STYLE = "color:#b91c1c;font-weight:600"
_GOOD_STYLE = "color:#15803d"
# Verdicts whose False is a failure worth colouring (a claim the result makes).
_VERDICTS = ("converged", "compliant", "feasible", "verified", "closed", "in_curve_range",
             "velocity_ok", "pressure_ok")


def _unit(cls: type, name: str) -> str | None:
    from tirova.frames import field_unit  # frames imports pandas lazily, not at import
    return field_unit(cls, name)


def _number(value: float) -> str:
    if math.isnan(value) or math.isinf(value):
        return str(value)
    if value == 0.0 or 1e-3 <= abs(value) < 1e7:
        text = f"{value:.6g}"
    else:
        text = f"{value:.4e}"
    return text


def _short(value: Any) -> str:
    if isinstance(value, bool):
        return str(value)
    if isinstance(value, float):
        return _number(value)
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, str):
        return repr(value if len(value) <= _MAX_TEXT else value[:_MAX_TEXT - 3] + "...")
    if isinstance(value, list):
        return f"[{len(value)}]"
    if value is None:
        return "None"
    if type(value) in record_types():
        return type(value).__name__ + "(...)"
    return repr(value)


def _shown(cls: type) -> list[str]:
    # Fields with a property (DieselFleet keeps its machines as state only).
    return [name for name, _kind, _opt in record_fields(cls) if hasattr(cls, name)]


def record_repr(record: Any) -> str:
    """A one-line summary: the first scalar figures, then each list as its length."""
    cls = type(record)
    scalars: list[str] = []
    lists: list[str] = []
    for name in _shown(cls):
        if name == "biblio_ref":
            continue
        value = getattr(record, name)
        if isinstance(value, list):
            lists.append(f"{name}=[{len(value)}]")
        elif len(scalars) < _MAX_SCALARS_IN_REPR:
            scalars.append(f"{name}={_short(value)}")
        elif scalars[-1] != "...":
            scalars.append("...")
    return f"{cls.__name__}({', '.join(scalars + lists)})"


def _cell_html(cls: type, name: str, value: Any) -> str:
    if isinstance(value, bool):
        style = ""
        if name in _VERDICTS or name.endswith("_ok"):
            style = _GOOD_STYLE if value else _BAD_STYLE
        text = "si" if value else "no"
        return f'<span style="{style}">{text}</span>' if style else text
    if isinstance(value, float):
        unit = _unit(cls, name)
        return html.escape(_number(value) + (f" {unit}" if unit else ""))
    if isinstance(value, int):
        unit = _unit(cls, name)
        return html.escape(str(value) + (f" {unit}" if unit else ""))
    if isinstance(value, list):
        if value and type(value[0]) in record_types():
            return _list_html(name, value)
        if not value:
            return "&mdash;"
        return html.escape(", ".join(_short(v) for v in value[:8]) + (" ..." if len(value) > 8 else ""))
    if type(value) in record_types():
        return html.escape(record_repr(value) if "__repr__" not in type(value).__dict__ else repr(value))
    if isinstance(value, str):
        return html.escape(value if len(value) <= 200 else value[:197] + "...")
    return html.escape(_short(value))


def _list_html(name: str, items: list) -> str:
    """A list of records: its count, unfolding to a table of their plain fields."""
    cls: type = type(items[0])
    columns = [n for n, kind, _o in record_fields(cls)
               if hasattr(cls, n) and kind in ("float", "int", "bool", "str") and n != "biblio_ref"]
    head = "".join(f"<th>{html.escape(n)}{_unit_suffix(cls, n)}</th>" for n in columns)
    rows = "".join("<tr>" + "".join(f"<td>{_plain_html(cls, n, getattr(item, n))}</td>" for n in columns)
                   + "</tr>" for item in items[:_MAX_LIST_ROWS])
    more = ""
    if len(items) > _MAX_LIST_ROWS:
        more = (f"<div>{len(items) - _MAX_LIST_ROWS} more: tirova.to_frame(record, "
                f"{html.escape(repr(name))})</div>")
    return (f"<details><summary>{len(items)} x {html.escape(cls.__name__)}</summary>"
            f'<table style="border-collapse:collapse;font-size:90%"><tr>{head}</tr>{rows}</table>'
            f"{more}</details>")


def _unit_suffix(cls: type, name: str) -> str:
    unit = _unit(cls, name)
    return html.escape(f" [{unit}]") if unit else ""


def _plain_html(cls: type, name: str, value: Any) -> str:
    if isinstance(value, bool):
        return _cell_html(cls, name, value)
    if isinstance(value, float):
        return html.escape(_number(value))
    if isinstance(value, str):
        return html.escape(value if len(value) <= _MAX_TEXT else value[:_MAX_TEXT - 3] + "...")
    return html.escape(str(value))


def record_html(record: Any) -> str:
    """The record as a compact HTML table (figures, warnings, citation)."""
    cls = type(record)
    rows, warnings, citation = [], [], None
    for name in _shown(cls):
        value = getattr(record, name)
        if name == "biblio_ref":
            citation = value
            continue
        if name in ("warnings", "warning"):
            warnings.extend(value if isinstance(value, list) else ([value] if value else []))
            continue
        rows.append(f'<tr><th style="text-align:left;font-weight:normal">{html.escape(name)}</th>'
                    f'<td style="text-align:left">{_cell_html(cls, name, value)}</td></tr>')
    parts = [f'<div class="tirova-record"><strong>{html.escape(cls.__name__)}</strong>',
             f'<table style="border-collapse:collapse">{"".join(rows)}</table>']
    if warnings:
        items = "".join(f"<li>{html.escape(str(w))}</li>" for w in warnings)
        parts.append(f'<div style="{_WARN_STYLE}">Advertencias ({len(warnings)}):</div>'
                     f'<ul style="{_WARN_STYLE};margin-top:0">{items}</ul>')
    if citation:
        parts.append(f'<div style="font-size:85%;font-style:italic">Referencia: '
                     f'{html.escape(citation)}</div>')
    parts.append("</div>")
    return "".join(parts)


def _html_method(self: Any) -> str:
    return record_html(self)


def _repr_method(self: Any) -> str:
    return record_repr(self)


def install() -> None:
    """Attach the displays to every record type (idempotent)."""
    for cls in record_types():
        if "_repr_html_" not in cls.__dict__:
            setattr(cls, "_repr_html_", _html_method)  # noqa: B010 - extension types, no stubs
        # Input records are constructible and keep the repr the extension gives them.
        try:
            cls()
            constructible = True
        except TypeError:
            constructible = False
        if not constructible and "__repr__" not in cls.__dict__:
            setattr(cls, "__repr__", _repr_method)  # noqa: B010 - extension types, no stubs
