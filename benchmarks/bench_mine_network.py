"""Benchmark: Newton mine network solver vs the Hardy Cross solver vs EPANET's global
gradient solver, on the same networks in the same run.

    .venv/bin/pip install owa-epanet
    .venv/bin/python benchmarks/bench_mine_network.py [--quick]

Networks: square grids of n x n nodes (10x10 to 200x200) and the real mine networks A, B
and C of the mine ventilation network benchmark (changtian0509/mine-ventilation-network-
benchmark, CC BY 4.0; original mine data from the research project of Jinzhang Jia,
Liaoning Technical University). See bench_mine_network_models.py for how one network is
expressed for each solver. Prints a Markdown table; times are the best of several solves.
"""
import argparse
import ctypes
import sys
import time
import warnings

import tirova as t

import bench_mine_network_models as models

ATM = t.AtmosphericParams()


def best_time(fn, budget_s=0.3, max_reps=50, min_reps=3):
    best = float("inf")
    spent = 0.0
    reps = 0
    while reps < min_reps or (spent < budget_s and reps < max_reps):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best = min(best, dt)
        spent += dt
        reps += 1
    return best


def keep_heap():
    """Hold freed memory in the process: glibc returns the top of its heap to the system
    once a solve frees more than M_TRIM_THRESHOLD (128 KiB) there, and the next solve then
    faults every page of it in again (zeroed by the kernel). Whether a solve's memory ends
    at the top of the heap depends on what else was allocated meanwhile, so that cost
    comes and goes between runs. Applies to both solvers alike."""
    m_trim_threshold = -1  # malloc.h
    ctypes.CDLL(None).mallopt(m_trim_threshold, 1 << 30)


def run(name, branches, epanet_reps=3):
    mine = models.mine_network(branches)
    newton = t.MineNetworkSolver.solve(mine, ATM)
    t_newton = best_time(lambda: t.MineNetworkSolver.solve(mine, ATM))
    q_newton = {b.branch_id: b.q_m3s for b in newton.branches}

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # EPANET warns about the negative "heads" (Pa)
        ep = models.Epanet(branches)
        ep.solve()
        t_epanet = best_time(ep.solve, min_reps=epanet_reps)
        q_epanet = ep.flows()
        ep_iterations = ep.iterations()
        ep.close()

    definition = models.hardy_cross_definition(branches)
    hc = t.NetworkSolver.solve(definition, ATM)
    t_hc = best_time(lambda: t.NetworkSolver.solve(definition, ATM), budget_s=0.1, max_reps=3)
    hc_error = max(abs(b.q_m3min / 60.0 - q_newton[b.branch_id]) for b in hc.branches)

    agreement = max(abs(q_newton[k] - q_epanet[k]) for k in q_newton)
    nodes = newton.node_count
    return {
        "name": name, "nodes": nodes, "branches": newton.branch_count,
        "newton_it": newton.iterations, "newton_ok": newton.converged,
        "newton_ms": t_newton * 1e3, "epanet_it": ep_iterations, "epanet_ms": t_epanet * 1e3,
        "agree": agreement, "hc_ok": hc.converged, "hc_it": hc.iterations,
        "hc_ms": t_hc * 1e3, "hc_err": hc_error,
        "res_q": newton.max_node_residual_m3s, "res_p": newton.max_pressure_residual_pa,
    }


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="grids up to 30x30 only")
    ap.add_argument("--keep-heap", action="store_true",
                    help="hold freed memory in the process (glibc: no heap trimming), so that "
                         "no solve pays for faulting its memory in again")
    args = ap.parse_args(argv)
    if args.keep_heap:
        keep_heap()
    sizes = [10, 20, 30] if args.quick else [10, 20, 30, 50, 70, 100, 200]
    cases = [(f"grid {n}x{n}", models.grid(n)) for n in sizes]
    cases += [("A hongshagang_1", models.real_network("A_hongshagang_1")),
              ("B hongshagang_difficult", models.real_network("B_hongshagang_difficult")),
              ("C data_mine", models.real_network("C_data_mine"))]
    print("| network | nodes | branches | Newton it. | Newton ms | EPANET it. | EPANET ms "
          "| max abs(Q_Newton - Q_EPANET) m3/s | Hardy Cross (default) | HC ms "
          "| max abs(Q_HC - Q_Newton) m3/s |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|")
    failures = []
    for name, branches in cases:
        # EPANET's set-up grows faster than its solve: on the largest grid one solve
        # takes several seconds, and it is timed once after the first.
        r = run(name, branches, epanet_reps=1 if len(branches) > 50000 else 3)
        hc = f"{'converged' if r['hc_ok'] else 'NOT converged'}, {r['hc_it']} passes"
        print(f"| {r['name']} | {r['nodes']} | {r['branches']} | {r['newton_it']} "
              f"| {r['newton_ms']:.3f} | {r['epanet_it']} | {r['epanet_ms']:.3f} "
              f"| {r['agree']:.1e} | {hc} | {r['hc_ms']:.1f} | {r['hc_err']:.3g} |")
        sys.stdout.flush()
        if not r["newton_ok"] or r["newton_it"] > 30:
            failures.append(f"{name}: Newton {r['newton_it']} iterations, converged={r['newton_ok']}")
        if r["agree"] > 1e-6:
            failures.append(f"{name}: Newton and EPANET differ by {r['agree']:.3g} m3/s")
        if r["newton_ms"] > r["epanet_ms"]:
            failures.append(f"{name}: Newton slower than EPANET")
    for f in failures:
        print("TARGET MISSED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
