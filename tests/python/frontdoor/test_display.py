"""Notebook and terminal displays of records: HTML tables and short reprs."""

import html
import os
import subprocess
import sys
from html.parser import HTMLParser
from pathlib import Path

import pytest

import tirova
from tirova.documents import load_document
from tirova.records import record_types
from tirova.runs import MineRun

from rich_records import rich

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"
TYPE_NAMES = sorted(cls.__name__ for cls in record_types())


class _Checker(HTMLParser):
    """Collects tags and text; fails on an unbalanced tag."""

    VOID = {"br", "hr", "img"}

    def __init__(self):
        super().__init__()
        self.stack, self.tags, self.text = [], [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag not in self.VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        assert self.stack and self.stack.pop() == tag, f"unbalanced </{tag}>"

    def handle_data(self, data):
        self.text.append(data)


def _parse(markup):
    checker = _Checker()
    checker.feed(markup)
    checker.close()
    assert not checker.stack, f"unclosed tags {checker.stack}"
    return checker


@pytest.mark.parametrize("name", TYPE_NAMES)
def test_every_record_renders_balanced_html_and_a_short_repr(name):
    record = rich(getattr(tirova, name))
    page = _parse(record._repr_html_())
    assert page.tags[0] == "div" and "table" in page.tags
    text = "".join(page.text)
    assert name in text
    if hasattr(type(record), "warnings") and record.warnings:
        assert f"Advertencias ({len(record.warnings)})" in text
        assert all(w in text for w in record.warnings)
    if hasattr(type(record), "biblio_ref"):
        assert record.biblio_ref in text
    line = repr(record)
    assert "\n" not in line and len(line) < 400


def test_result_repr_and_html_show_key_figures_and_colours():
    run = MineRun.from_document(load_document(EXAMPLES / "mine_network.toml"))
    result = run.result
    assert repr(result).startswith(f"MineNetworkResult(converged=True, iterations={result.iterations}, ")
    assert "branches=[8], nodes=[8], fans=[1], warnings=[0]" in repr(result)
    page = result._repr_html_()
    assert "<summary>8 x MineBranchResult</summary>" in page
    # The list unfolds to a table of every branch with units in the headings.
    assert "<th>q_m3min [m3/min]</th>" in page
    assert all(f"<td>{b.branch_id}</td>" in page for b in result.branches)
    assert "m3/s" in page  # units beside the figures
    assert f"Referencia: {html.escape(result.biblio_ref)}" in page
    # A verdict that fails is red; warnings are coloured.
    station = rich(tirova.StationResult)
    assert not station.velocity_ok or "color:#15803d" in station._repr_html_()
    demand = rich(tirova.DuctOptionResult)
    assert "color:#b91c1c" in demand._repr_html_()  # rich() flips velocity_ok to False
    flagged = rich(tirova.MineNetworkResult)
    assert "color:#b45309" in flagged._repr_html_()


def test_user_text_is_escaped():
    hostile = '<script>alert("x")</script>&'
    branch = tirova.MineNetworkBranch()
    branch.branch_id = hostile
    branch.from_node, branch.to_node = "<b>a</b>", "b"
    result = tirova.from_dict(tirova.MineBranchResult, {
        **tirova.to_dict(rich(tirova.MineBranchResult)), "branch_id": hostile, "warnings": [hostile]})
    net = tirova.MineNetwork()
    net.branches = [branch]  # ids also in the unfolding table of a list
    for page in (branch._repr_html_(), result._repr_html_(), net._repr_html_()):
        assert "<script>" not in page and "<b>a" not in page
        assert html.escape(hostile) in page
        _parse(page)


def test_long_lists_are_cut_and_point_to_the_frame():
    branches = []
    for i in range(120):
        b = tirova.MineNetworkBranch()
        b.branch_id = f"b{i}"
        branches.append(b)
    net = tirova.MineNetwork()
    net.branches = branches
    page = net._repr_html_()
    _parse(page)
    assert "<td>b49</td>" in page and "<td>b50</td>" not in page
    assert "70 more: tirova.to_frame(record, &#x27;branches&#x27;)" in page


def test_input_records_keep_the_extension_repr():
    # The extension's own reprs are part of its behaviour; only results gain one.
    assert repr(tirova.PersonnelParams()).startswith("PersonnelParams(")
    assert repr(tirova.DuctParams()).startswith("<_tirova_core.DuctParams object")
    assert repr(tirova.MineNetwork()).startswith("<_tirova_core.MineNetwork object")
    assert "_repr_html_" in vars(tirova.MineNetwork)


def test_importing_tirova_loads_no_optional_dependency():
    # Frames, bars and figures import pandas, tqdm and matplotlib when first used.
    env = os.environ.copy()
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    code = ("import sys, tirova; print(sorted(m for m in ('pandas', 'numpy', 'tqdm', 'matplotlib') "
            "if m in sys.modules))")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "[]"
