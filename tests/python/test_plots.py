"""--plot writes real PNG figures of sensible size (skipped without matplotlib)."""

import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("matplotlib")

import tirova as tv  # noqa: E402
from tirova import plot  # noqa: E402
from tirova.cli import demo_document  # noqa: E402
from tirova import runs  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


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
                          env=os.environ.copy(), timeout=300)
    assert proc.returncode == 0, proc.stderr
    return proc


@pytest.mark.parametrize("command, example, figures", [
    ("demand", "demand.toml", ["demand.png"]),
    ("survey", "survey.toml", ["coverage.png"]),
    ("duct", "duct.toml", ["duct.png"]),
    ("network", "network.toml", ["network.png"]),
    ("network", "fan_network.json", ["network.png", "fan.png"]),
    ("fan", "fan.toml", ["fan.png"]),
    ("fan", "fan_network.json", ["fan.png", "network.png"]),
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


def test_figures_label_their_axes_with_units(tmp_path, monkeypatch):
    doc = demo_document()
    fan = runs.run_network(doc)
    survey = runs.run_survey(doc)
    labels = {}

    real_save = plot._save

    def capture(fig, path):
        ax = fig.axes[0]
        labels[Path(path).name] = (ax.get_xlabel(), ax.get_ylabel(), ax.get_title())
        return real_save(fig, path)

    monkeypatch.setattr(plot, "_save", capture)
    plot.plot_fan(fan, tmp_path / "fan.png")
    plot.plot_coverage(survey, tmp_path / "coverage.png")
    plot.plot_network(fan.result.network, tmp_path / "network.png", fan_branch_id=fan.fan_branch_id)
    assert labels["fan.png"][:2] == ("Caudal Q [m3/min]", "Presion total del ventilador [Pa]")
    assert labels["coverage.png"][1] == "Caudal [m3/min]"
    assert "[m3/min]" in labels["network.png"][0]
    for name in labels:
        assert_figure(tmp_path / name)


def test_fan_without_intersection_and_a_reversed_branch_still_plot(tmp_path):
    doc = demo_document()
    too_resistive = runs.FanRun(
        result=tv.FanCalculator.operating_point(doc.curve, 50.0, doc.site(), doc.fan_params),
        curve=doc.curve, params=doc.fan_params, r_system_ns2m8=50.0, fan_branch_id=None)
    assert too_resistive.result.q_m3min == 0.0
    assert_figure(plot.plot_fan(too_resistive, tmp_path / "fan.png"))
    branches = doc.network.branches
    crosscut = branches[3]
    crosscut.from_node, crosscut.to_node = crosscut.to_node, crosscut.from_node
    branches[3] = crosscut
    doc.network.branches = branches
    net = runs.run_network(doc).result.network
    assert net.branches[3].q_m3min < 0  # drawn from to_node to from_node
    assert_figure(plot.plot_network(net, tmp_path / "network.png"))
