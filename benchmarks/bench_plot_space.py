"""Benchmark: time of the plan and section figures (`tirova network --plot` on a network
with coordinates) on large mine networks.

    .venv/bin/python benchmarks/bench_plot_space.py [--out DIR]

Networks: mines of `levels` levels, each an n x n grid of drifts 50 m apart whose
floors dip 1 m in 50, joined by raises at every fifth crossing, with an intake shaft
from the surface and a return raise with its main fan; every node has x, y, z and an
air temperature rising with depth (so every loop has a natural ventilation pressure).
Prints a Markdown table: the time to draw and write each figure (best of three), the
Newton solve excluded.
"""
import argparse
import pathlib
import sys
import tempfile
import time

import tirova as t
from tirova.plot import plot_mine_plan, plot_mine_section


def space_mine(n, levels):
    """(MineNetwork, AtmosphericParams) of a grid mine in space."""
    site = t.AtmosphericParams()
    site.altitude_masl, site.dry_bulb_temp_c = 4000.0, 0.0
    branches, nodes = [], []

    def add_node(node_id, x, y, z, temp, surface=False):
        node = t.MineNetworkNode()
        node.node_id, node.surface = node_id, surface
        node.x_m, node.y_m, node.z_m, node.air_temp_c = x, y, z, temp
        nodes.append(node)

    def add_branch(branch_id, a, b, r):
        x = t.MineNetworkBranch()
        x.branch_id, x.from_node, x.to_node, x.r_manual = branch_id, a, b, r
        branches.append(x)

    for k in range(levels):
        depth = 100.0 * (k + 1)
        for i in range(n):
            for j in range(n):
                add_node(f"n{k}_{i}_{j}", 50.0 * j, 50.0 * i, 4000.0 - depth - 1.0 * j,
                         6.0 + 0.02 * depth + 0.05 * (i + j))
                if j + 1 < n:
                    add_branch(f"h{k}_{i}_{j}", f"n{k}_{i}_{j}", f"n{k}_{i}_{j + 1}",
                               0.01 + 0.002 * ((i * 7 + j * 3) % 11))
                if i + 1 < n:
                    add_branch(f"v{k}_{i}_{j}", f"n{k}_{i}_{j}", f"n{k}_{i + 1}_{j}",
                               0.01 + 0.002 * ((i * 5 + j) % 13))
                if k + 1 < levels and i % 5 == 2 and j % 5 == 2:
                    add_branch(f"r{k}_{i}_{j}", f"n{k + 1}_{i}_{j}", f"n{k}_{i}_{j}", 0.02)
    add_node("collar", 0.0, 0.0, 4000.0, 0.0, surface=True)
    add_node("raise-top", 50.0 * (n - 1), 50.0 * (n - 1), 4010.0, 0.0, surface=True)
    for k in range(levels):
        add_branch(f"shaft{k}", "collar" if k == 0 else f"n{k - 1}_0_0", f"n{k}_0_0", 0.002)
    for k in range(levels - 1, 0, -1):
        add_branch(f"return{k}", f"n{k}_{n - 1}_{n - 1}", f"n{k - 1}_{n - 1}_{n - 1}", 0.002)
    add_branch("fan", f"n0_{n - 1}_{n - 1}", "raise-top", 0.002)
    branches[-1].fan_pressure_pa = 1500.0
    branches[levels].regulator_r_ns2m8 = 0.5  # a regulator on the first level
    network = t.MineNetwork()
    network.branches, network.nodes = branches, nodes
    return network, site


def case(name, n, levels, out):
    network, site = space_mine(n, levels)
    result = t.MineNetworkSolver.solve(network, site)
    times = {}
    for label, draw in (("plan", plot_mine_plan), ("section", plot_mine_section)):
        best = float("inf")
        for _ in range(3):
            t0 = time.perf_counter()
            draw(network, result, out / f"{name}_{label}.png")
            best = min(best, time.perf_counter() - t0)
        times[label] = best
    return {"name": name, "nodes": result.node_count, "branches": result.branch_count,
            "loops": len(result.natural_loops), "converged": result.converged, **times}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", help="directory for the figures (default: a temporary one)")
    args = ap.parse_args(argv)
    out = pathlib.Path(args.out or tempfile.mkdtemp(prefix="tirova-plot-space-"))
    out.mkdir(parents=True, exist_ok=True)
    print("| network | nodes | branches | loops | plan [s] | section [s] |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, n, levels in (("1 level 12x12", 12, 1), ("2 levels 28x28", 28, 2),
                            ("2 levels 40x40", 40, 2)):
        r = case(name.replace(" ", "_"), n, levels, out)
        print(f"| {name} | {r['nodes']} | {r['branches']} | {r['loops']} | {r['plan']:.2f} | "
              f"{r['section']:.2f} |", flush=True)
    print(f"\nFigures in {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
