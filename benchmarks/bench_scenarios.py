"""Benchmark: Monte Carlo scenarios per second (lognormal factors on every resistance).

    .venv/bin/python benchmarks/bench_scenarios.py [samples]

Networks: real mine C (tests/data) and a 50 x 50 grid (4,902 branches). Ways to solve:
- loop: the single solve (MineNetworkSolver.solve) called in a Python loop on the
  changed network (the network edited in Python before each call, as a notebook does),
  and the solve calls alone (edits not counted);
- batch, 1 and 2 threads: MineScenarioSolver.solve_batch on the same samples;
- Dask: tirova.scenarios.solve_scenarios on a local cluster of two single-threaded
  worker processes, in chunks (one engine batch per task).
Checks that every batch and Dask figure equals the loop's solve bit for bit, then prints
a Markdown table: scenarios per second (best of three runs each) and the speed-up of the
1-thread batch per scenario.
"""
import sys
import time

import numpy as np

import tirova as t
from tirova import scenarios as sc

import bench_mine_network_models as models

ATM = t.AtmosphericParams()
REPEATS = 3


def scenarios_for(net, samples, seed=1):
    factors = sc.draw_multipliers(net, [sc.Uncertainty("lognormal", sigma=0.15)], samples, seed)
    out = []
    for k in range(samples):
        s = t.MineScenario()
        s.name, s.r_multipliers = f"muestra {k}", factors[k].tolist()
        out.append(s)
    return factors, out


def loop(net, factors, count):
    """The single solve in a Python loop: edit R, solve, read the flows. Also the solve
    calls alone, on networks edited beforehand."""
    base = [b.r_manual for b in net.branches]
    flows = []
    solve_only = 0.0
    t0 = time.perf_counter()
    for k in range(count):
        branches = net.branches
        for b, r, f in zip(branches, base, factors[k]):
            b.r_manual = r * f
        net.branches = branches
        t1 = time.perf_counter()
        result = t.MineNetworkSolver.solve(net, ATM)
        solve_only += time.perf_counter() - t1
        flows.append([b.q_m3min for b in result.branches])
    elapsed = time.perf_counter() - t0
    branches = net.branches
    for b, r in zip(branches, base):
        b.r_manual = r
    net.branches = branches
    return count / elapsed, count / solve_only, flows


def batch(net, scenarios, threads):
    b = t.MineBatchParams()
    b.threads = threads
    t0 = time.perf_counter()
    res = t.MineScenarioSolver.solve_batch(net, ATM, scenarios, batch=b)
    return len(scenarios) / (time.perf_counter() - t0), [r.q_m3min for r in res]


def dask(net, scenarios, client):
    sc.solve_scenarios(net, ATM, scenarios[:4], client=client, chunk_size=2)  # warm the workers
    t0 = time.perf_counter()
    res = sc.solve_scenarios(net, ATM, scenarios, client=client, progress=False)
    return len(scenarios) / (time.perf_counter() - t0), [r.q_m3min for r in res]


def main():
    samples = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    nets = [("C (mina real)", models.mine_network(models.real_network("C_data_mine")), samples),
            ("malla 50 x 50", models.mine_network(models.grid(50)), max(20, samples // 10))]
    try:
        from distributed import Client, LocalCluster
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    except ImportError:
        client = None
    print("| Red | Ramales | Escenarios | Bucle Python [esc/s] | solo solve [esc/s] | "
          "Lote 1 hilo [esc/s] | Lote 2 hilos [esc/s] | Dask 2 workers [esc/s] | "
          "Lote 1 hilo / bucle | Lote 1 hilo / solo solve |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, net, n in nets:
        factors, scenarios = scenarios_for(net, n)
        # Best of REPEATS runs of each (the machine may be shared).
        runs = [loop(net, factors, min(n, 40)) for _ in range(REPEATS)]
        loop_rate, solve_rate, loop_q = max(r[0] for r in runs), max(r[1] for r in runs), runs[0][2]
        one, q1 = max((batch(net, scenarios, 1) for _ in range(REPEATS)), key=lambda r: r[0])
        two, q2 = max((batch(net, scenarios, 2) for _ in range(REPEATS)), key=lambda r: r[0])
        assert q1 == q2 and [np.asarray(x).tobytes() for x in q1[:len(loop_q)]] == \
            [np.asarray(x).tobytes() for x in loop_q], "batch differs from the single solve"
        far = float("nan")
        if client is not None:
            far, qd = max((dask(net, scenarios, client) for _ in range(REPEATS)),
                          key=lambda r: r[0])
            assert qd == q1, "Dask differs from the batch"
        print(f"| {name} | {len(net.branches)} | {n} | {loop_rate:.0f} | {solve_rate:.0f} "
              f"| {one:.0f} | {two:.0f} | {far:.0f} | {one / loop_rate:.1f}x "
              f"| {one / solve_rate:.1f}x |")
    if client is not None:
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()
