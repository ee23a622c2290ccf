"""The example notebook runs from start to end in a real Jupyter kernel.

Executed with nbclient (the maintained notebook runner) and ipykernel, the way a
reader runs it: from the examples folder, every cell in order. The kernel is a
child process with this interpreter and this environment (PYTHONPATH included),
so it imports the Tirova under test.
"""

import os
from pathlib import Path

import pytest

nbclient = pytest.importorskip("nbclient", reason="nbclient is not installed (pip install 'tirova[notebook]')")
import nbformat  # noqa: E402 - installed with nbclient

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"
NOTEBOOK = EXAMPLES / "mine_walkthrough.ipynb"


@pytest.fixture(scope="module")
def executed():
    nb = nbformat.read(NOTEBOOK, as_version=4)
    env = os.environ.copy()
    if "ASAN_OPTIONS" in env:
        # As for the figure subprocesses: the kernel loads numpy and matplotlib, under
        # which LeakSanitizer's exit-time tracer crashes now and then.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    env["MPLBACKEND"] = "module://matplotlib_inline.backend_inline"
    # The kernel's own log (its notice about local TCP sockets) stays out of the test output.
    client = nbclient.NotebookClient(nb, timeout=600, kernel_name="python3",
                                     extra_arguments=["--IPKernelApp.log_level=ERROR"],
                                     resources={"metadata": {"path": str(EXAMPLES)}})
    client.execute(env=env)
    return nb


def test_notebook_is_committed_without_outputs():
    # Outputs are made by running it; committed ones would go stale.
    nb = nbformat.read(NOTEBOOK, as_version=4)
    nbformat.validate(nb)
    code = [c for c in nb.cells if c.cell_type == "code"]
    assert code and all(not c.outputs and c.execution_count is None for c in code)


def test_every_cell_runs_and_shows_its_results(executed):
    outputs = [o for c in executed.cells if c.cell_type == "code" for o in c.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    stderr = "".join(o.text for o in outputs if o.output_type == "stream" and o.name == "stderr")
    assert "Warning" not in stderr, stderr
    html = [o.data["text/html"] for o in outputs if "text/html" in o.get("data", {})]
    # Results render as Tirova's HTML tables, frames as pandas tables.
    assert any('class="tirova-record"' in h and "MineNetworkResult" in h for h in html)
    assert any('class="tirova-record"' in h and "MineCoverageResult" in h for h in html)
    assert any("q_m3min [m3/min]" in h for h in html)
    images = [o for o in outputs if "image/png" in o.get("data", {})]
    assert len(images) >= 4  # coverage, network, sweep, plan
