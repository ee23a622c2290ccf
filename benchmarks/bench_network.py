"""Whole-solve benchmark of the network balance, through the Python module.

Builds synthetic closed networks itself (square grids with a return branch
carrying a fan, and a layered mine: shafts, levels of parallel drifts with
crosscuts, stopes, a main fan on the surface), solves each with the default
SolverParams and reports the time of NetworkSolver.solve and the peak memory
above the interpreter's. Every case runs in a fresh interpreter so that its
peak resident set size is its own.

    .venv/bin/python benchmarks/bench_network.py            # all cases
    .venv/bin/python benchmarks/bench_network.py --quick    # small grids only

The per-pass figures (ns per mesh term against a bare loop) come from the C++
benchmark, benchmarks/bench_network.cpp.
"""

from __future__ import annotations

import json
import resource
import subprocess
import sys
import time

CASES = ["grid:10", "grid:20", "grid:50", "grid:100", "mine:12:3:80"]


def _branch(tc, branch_id, from_node, to_node, r, fan=0.0):
    b = tc.NetworkBranch()
    b.branch_id = branch_id
    b.from_node = from_node
    b.to_node = to_node
    b.r_manual = r
    b.fan_pressure_pa = fan
    return b


def grid(tc, n):
    """n x n nodes, horizontal and vertical branches, a 2000 Pa return fan."""
    out = []
    for i in range(n):
        for j in range(n):
            if j + 1 < n:
                out.append(_branch(tc, f"h{i}_{j}", f"n{i}_{j}", f"n{i}_{j + 1}",
                                   0.02 + 0.001 * ((i * 7 + j * 3) % 11)))
            if i + 1 < n:
                out.append(_branch(tc, f"v{i}_{j}", f"n{i}_{j}", f"n{i + 1}_{j}",
                                   0.02 + 0.001 * ((i * 5 + j) % 13)))
    out.append(_branch(tc, "ret", f"n{n - 1}_{n - 1}", "n0_0", 0.005, 2000.0))
    return out


def mine(tc, levels, drifts, segments):
    """Layered mine: the same network as benchmarks/networks.hpp builds."""
    out = []

    def node(level, drift, station):
        return f"L{level}D{drift}S{station}"

    def add(kind, a, b, r, fan=0.0):
        out.append(_branch(tc, f"{kind}{len(out)}", a, b, r, fan))

    for lv in range(levels):
        intake_above = "shaft-in-collar" if lv == 0 else node(lv - 1, 0, 0)
        return_above = "shaft-out-collar" if lv == 0 else node(lv - 1, 0, segments)
        add("si", intake_above, node(lv, 0, 0), 0.002)
        add("so", node(lv, 0, segments), return_above, 0.002)
        for d in range(drifts):
            for s in range(segments):
                add("dr", node(lv, d, s), node(lv, d, s + 1), 0.01 + 0.002 * ((lv + d + s) % 5))
        for d in range(drifts - 1):
            for s in range(segments + 1):
                add("xc", node(lv, d, s), node(lv, d + 1, s), 0.05 + 0.01 * ((lv * 3 + s) % 4))
        if lv + 1 < levels:
            for s in range(1, segments, 2):
                add("st", node(lv + 1, drifts - 1, s), node(lv, drifts - 1, s),
                    0.3 + 0.05 * (s % 3))
    out.append(_branch(tc, "intake", "superficie", "shaft-in-collar", 0.001))
    out.append(_branch(tc, "main-fan", "shaft-out-collar", "superficie", 0.001, 2500.0))
    return out


def _peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def run_case(case):
    """Runs one case in this interpreter and returns its figures."""
    import _tirova_core as tc

    base = _peak_mb()  # the interpreter with the module loaded
    kind, *args = case.split(":")
    sizes = [int(a) for a in args]
    t0 = time.perf_counter()
    branches = grid(tc, *sizes) if kind == "grid" else mine(tc, *sizes)
    net = tc.NetworkDefinition()
    net.branches = branches
    build_s = time.perf_counter() - t0
    atm = tc.AtmosphericParams()
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        res = tc.NetworkSolver.solve(net, atm)
        best = min(best, time.perf_counter() - t0)
    name = f"grid {sizes[0]}x{sizes[0]}" if kind == "grid" else (
        f"mine {sizes[0]} lv x {sizes[1]} drifts x {sizes[2]}")
    return {
        "name": name, "branches": len(branches), "nodes": res.node_count,
        "meshes": res.mesh_count, "build_ms": build_s * 1e3, "solve_ms": best * 1e3,
        "passes": res.iterations, "converged": res.converged,
        "interp_mb": base, "peak_above_mb": _peak_mb() - base,
    }


def main(argv):
    if len(argv) > 1 and argv[1] == "--case":
        print(json.dumps(run_case(argv[2])))
        return 0
    cases = CASES[:2] if "--quick" in argv else CASES
    print("| network | branches | nodes | meshes | build network in Python ms | "
          "solve ms | passes | converged | peak MB above interpreter |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case in cases:
        out = subprocess.run([sys.executable, __file__, "--case", case], check=True,
                             capture_output=True, text=True).stdout
        r = json.loads(out)
        print(f"| {r['name']} | {r['branches']} | {r['nodes']} | {r['meshes']} | "
              f"{r['build_ms']:.1f} | {r['solve_ms']:.1f} | {r['passes']} | "
              f"{'yes' if r['converged'] else 'no'} | {r['peak_above_mb']:.1f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
