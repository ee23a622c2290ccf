"""The README and the documents show commands with lines of their output: each command,
run on the example it names, still prints every line shown ("..." stands for lines left
out)."""
import os
import shlex
from pathlib import Path

import pytest

# Several examples draw figures or run the plan's optimiser (matplotlib, scipy, numpy):
# not in the sanitized interpreter.
pytestmark = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                reason="numpy: not run in the sanitized interpreter")

from test_cli import cli  # noqa: E402

ROOT = Path(__file__).resolve().parents[3]


def shown_runs(page):
    """(command line, lines shown) of every `$ tirova ...` in the page's code blocks."""
    runs, inside = [], False
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            inside = not inside
        elif inside and line.startswith("$ tirova "):
            runs.append((line[2:], []))
        elif inside and runs and line.strip() not in ("", "..."):
            runs[-1][1].append(line.rstrip())
    return runs


PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
RUNS = [(page.name, command, shown) for page in PAGES for command, shown in shown_runs(page)]


def test_the_readme_shows_commands():
    assert sum(1 for page, _, _ in RUNS if page == "README.md") >= 10


@pytest.mark.parametrize("page, command, shown", RUNS, ids=[f"{p}: {c}" for p, c, _ in RUNS])
def test_a_shown_command_prints_what_it_shows(capsys, tmp_path, page, command, shown):
    args = shlex.split(command)[1:]
    if "--plot" in args:  # figures go to the test's folder, not the checkout
        k = args.index("--plot")
        args[k + 1] = str(tmp_path / "figures")
    status, out, err = cli(capsys, *args, cwd=ROOT)
    assert status == 0, err
    printed = {line.rstrip() for line in out.splitlines()}
    assert [line for line in shown if line not in printed] == []
