"""--plot writes real PNG figures of sensible size (skipped without matplotlib)."""

import importlib.util
import json
import os
import struct
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

if importlib.util.find_spec("matplotlib") is None:
    pytest.skip("matplotlib is not installed (pip install 'tirova[plot]')", allow_module_level=True)

ROOT = Path(__file__).resolve().parents[3]
EXAMPLES = ROOT / "examples"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def child_env():
    # matplotlib is only ever imported in child processes. Under the sanitizer
    # run, LeakSanitizer's exit-time tracer crashes now and then in a process
    # that loaded matplotlib and numpy, so the children skip leak detection
    # (memory errors are still caught); the figures are pure Python anyway.
    env = os.environ.copy()
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()
    assert data[:8] == PNG_SIGNATURE, f"{path.name} is not a PNG file"
    assert data[12:16] == b"IHDR"
    width, height = struct.unpack(">II", data[16:24])
    assert data[-12:-8] == b"\x00\x00\x00\x00" and data[-8:-4] == b"IEND", "truncated PNG"
    return width, height


def assert_figure(path: Path) -> None:
    assert path.is_file(), f"{path.name} was not written"
    width, height = png_size(path)
    assert 500 <= width <= 4000 and 400 <= height <= 4000, (path.name, width, height)
    assert path.stat().st_size > 15_000, f"{path.name} looks empty ({path.stat().st_size} bytes)"


def tirova(*args):
    proc = subprocess.run([sys.executable, "-m", "tirova", *args], capture_output=True, text=True,
                          env=child_env(), timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc


def python(code: str) -> str:
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=child_env(), timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


@pytest.mark.parametrize("command, example, figures", [
    ("demand", "demand.toml", ["demand.png"]),
    ("survey", "survey.toml", ["coverage.png"]),
    ("duct", "duct.toml", ["duct.png"]),
    ("network", "network.toml", ["network.png"]),
    ("network", "fan_network.json", ["network.png", "fan.png"]),
    ("network", "mine_network.toml", ["network.png"]),
    ("network", "mine_energy.toml", ["network.png", "energy.png"]),
    ("fan", "fan.toml", ["fan.png"]),
    ("fan", "fan_network.json", ["fan.png", "network.png"]),
    ("requirement", "requirement.toml", ["requirement.png"]),
    ("contaminants", "contaminants.toml", ["contaminants-network.png", "contaminants-time.png"]),
    ("plan", "plan.toml", ["plan.png"]),
])
def test_each_subcommand_writes_its_figures(tmp_path, command, example, figures):
    out = tmp_path / "figs" / "nested"  # created on demand
    proc = tirova(command, str(EXAMPLES / example), "--plot", str(out))
    assert sorted(p.name for p in out.iterdir()) == sorted(figures)
    for name in figures:
        assert_figure(out / name)
        assert f"figure written: {out / name}" in proc.stderr
    assert proc.stdout  # the report still goes to standard output


def test_demo_writes_every_figure(tmp_path):
    tirova("demo", "--plot", str(tmp_path), "--format", "json")
    names = sorted(p.name for p in tmp_path.iterdir())
    assert names == ["coverage.png", "demand.png", "duct.png", "fan.png", "network.png"]
    for name in names:
        assert_figure(tmp_path / name)


def test_figures_label_their_axes_with_units(tmp_path):
    out = python(f"""
        import json
        from pathlib import Path
        from tirova import plot, runs
        from tirova.cli import demo_document

        doc = demo_document()
        fan = runs.run_network(doc).fan
        labels = {{}}
        real_save = plot._save

        def capture(fig, path):
            ax = fig.axes[0]
            labels[Path(path).name] = [ax.get_xlabel(), ax.get_ylabel(), ax.get_title()]
            return real_save(fig, path)

        plot._save = capture
        out = Path({str(tmp_path)!r})
        plot.plot_fan(fan, out / "fan.png")
        plot.plot_coverage(runs.run_survey(doc).result, out / "coverage.png")
        plot.plot_network(fan.result.network, out / "network.png", fan_branch_id=fan.fan_branch_id)
        plot.plot_demand(runs.run_demand(doc).zones, out / "demand.png")
        plot.plot_duct(runs.run_duct(doc).result, doc.duct, out / "duct.png")
        print(json.dumps(labels))
    """)
    labels = json.loads(out)
    assert labels["fan.png"][:2] == ["Caudal Q [m3/min]", "Presion total del ventilador [Pa]"]
    assert labels["coverage.png"][1] == "Caudal [m3/min]"
    assert "[m3/min]" in labels["network.png"][0]
    assert labels["demand.png"][1] == "Caudal requerido [m3/min]"
    assert labels["duct.png"][:2] == ["Diametro del ducto [m]", "Caida de presion [Pa] (escala log)"]
    for name in labels:
        assert_figure(tmp_path / name)


def test_fan_without_intersection_and_a_reversed_branch_still_plot(tmp_path):
    out = python(f"""
        from pathlib import Path
        import tirova
        from tirova import plot, runs
        from tirova.cli import demo_document

        doc = demo_document()
        result = tirova.FanCalculator.operating_point(doc.curve, 50.0, doc.site(), doc.fan_params)
        assert result.q_m3min == 0.0  # the system is too resistive: no operating point
        run = runs.FanRun(result=result, curve=doc.curve, params=doc.fan_params,
                          r_system_ns2m8=50.0, fan_branch_id=None)
        out = Path({str(tmp_path)!r})
        plot.plot_fan(run, out / "fan.png")
        branches = doc.network.branches
        crosscut = branches[3]
        crosscut.from_node, crosscut.to_node = crosscut.to_node, crosscut.from_node
        branches[3] = crosscut
        doc.network.branches = branches
        net = runs.run_network(doc).result.network
        assert net.branches[3].q_m3min < 0  # drawn from to_node to from_node
        plot.plot_network(net, out / "network.png")
        print("ok")
    """)
    assert out.strip() == "ok"
    assert_figure(tmp_path / "fan.png")
    assert_figure(tmp_path / "network.png")


def test_newton_network_plot_shows_node_pressures(tmp_path):
    out = python(f"""
        import json
        from pathlib import Path
        from tirova import plot, runs
        from tirova.documents import load_document

        seen = {{}}
        real_save = plot._save

        def capture(fig, path):
            ax = fig.axes[0]
            seen[Path(path).name] = {{
                "title": ax.get_title(), "xlabel": ax.get_xlabel(),
                "bars": [a.get_ylabel() for a in fig.axes[1:]],
                "texts": [t.get_text() for t in ax.texts],
            }}
            return real_save(fig, path)

        plot._save = capture
        out = Path({str(tmp_path)!r})
        doc = load_document({str(EXAMPLES / "mine_network.toml")!r})
        run = runs.run_network(doc)
        plot.plot_network(run.result, out / "open.png")
        closed = load_document({str(EXAMPLES / "network.toml")!r})
        plot.plot_network(runs.run_network(closed, "newton").result, out / "closed.png")
        plot.plot_network(runs.run_network(closed).result, out / "hardy.png")
        seen["pressures"] = {{n.node_id: n.pressure_pa for n in run.result.nodes}}
        print(json.dumps(seen))
    """)
    seen = json.loads(out)
    open_ = seen["open.png"]
    assert open_["title"].startswith("Red balanceada (Newton, convergio")
    assert sorted(open_["bars"]) == ["Caudal |Q| [m3/min]", "Presion manometrica del nodo [Pa]"]
    for node, pressure in seen["pressures"].items():
        assert f"{node}\n{pressure:.0f} Pa" in open_["texts"]
    assert "[Pa]" in open_["xlabel"] and "[m3/min]" in open_["xlabel"]
    assert "Presion manometrica del nodo [Pa]" in seen["closed.png"]["bars"]
    hardy = seen["hardy.png"]
    assert "Hardy Cross" in hardy["title"] and hardy["bars"] == ["Caudal |Q| [m3/min]"]
    assert {"superficie", "base-pique", "chimenea"} <= set(hardy["texts"])  # bare node names
    for name in ("open.png", "closed.png", "hardy.png"):
        assert_figure(tmp_path / name)


def test_large_network_is_a_layered_schematic_with_bounded_labels(tmp_path):
    # A 15 x 15 grid (422 branches) hanging from one surface node: levels follow the
    # distance from the surface, every branch keeps its flow direction, node pressures
    # keep their colours, and the text stays within the label budget.
    out = python(f"""
        import json
        from pathlib import Path
        import numpy as np
        import tirova as t
        from tirova import plot

        n = 15
        branches = []
        def add(bid, a, b, r=0.02, fan=0.0):
            x = t.MineNetworkBranch()
            x.branch_id, x.from_node, x.to_node, x.r_manual, x.fan_pressure_pa = bid, a, b, r, fan
            branches.append(x)
        for i in range(n):
            for j in range(n):
                if j + 1 < n:
                    add(f"h{{i}}_{{j}}", f"n{{i}}_{{j}}", f"n{{i}}_{{j + 1}}", 0.01 + 0.001 * i)
                if i + 1 < n:
                    add(f"v{{i}}_{{j}}", f"n{{i}}_{{j}}", f"n{{i + 1}}_{{j}}", 0.01 + 0.001 * j)
        add("intake", "s", "n0_0", 0.002)
        add("fan", f"n{{n - 1}}_{{n - 1}}", "s", 0.002, 1500.0)
        net = t.MineNetwork()
        s = t.MineNetworkNode()
        s.node_id, s.surface = "s", True
        net.branches, net.nodes = branches, [s]
        result = t.MineNetworkSolver.solve(net, t.AtmosphericParams())

        seen = {{}}
        real_save = plot._save
        def capture(fig, path):
            ax = fig.axes[0]
            quiver = next(c for c in ax.collections if c.__class__.__name__ == "Quiver")
            scatters = [c for c in ax.collections if c.__class__.__name__ == "PathCollection"]
            seen.update(texts=[x.get_text() for x in ax.texts], u=quiver.U.tolist(), v=quiver.V.tolist(),
                        colours=len({{tuple(c) for s in scatters for c in s.get_facecolors()}}),
                        title=ax.get_title())
            return real_save(fig, path)
        plot._save = capture

        names = []
        for b in result.branches:
            for x in (b.from_node, b.to_node):
                if x not in names:
                    names.append(x)
        index = {{x: k for k, x in enumerate(names)}}
        xs, ys = plot._layout(names, [(index[b.from_node], index[b.to_node]) for b in result.branches],
                              [index["s"]])
        plot.plot_network(result, Path({str(tmp_path)!r}) / "grid.png")
        seen["levels"] = {{x: ys[index[x]] for x in ("s", "n0_0", "n0_1", "n1_1", "n7_7")}}
        seen["flows"] = [[ys[index[b.to_node]] - ys[index[b.from_node]], b.q_m3min] for b in result.branches]
        seen["branches"] = len(result.branches)
        print(json.dumps(seen))
    """)
    seen = json.loads(out)
    levels = seen["levels"]
    # s at the top; n0_0 and n14_14 one branch below it; then by distance
    assert levels["s"] == 1.0 > levels["n0_0"] > levels["n0_1"] > levels["n1_1"] > levels["n7_7"]
    # one direction mark per branch, pointing the way the air flows
    assert len(seen["u"]) == seen["branches"] == 422
    for (dy, q), v in zip(seen["flows"], seen["v"]):
        if abs(dy) > 1e-9:
            assert (v > 0) == ((dy > 0) == (q >= 0))
    assert seen["colours"] > 20  # node pressures are shown by colour
    assert "s\n0 Pa" in seen["texts"] and any(x.startswith("fan: ") for x in seen["texts"])
    assert len(seen["texts"]) <= 30
    assert "422 ramales" in seen["title"]
    assert_figure(tmp_path / "grid.png")
