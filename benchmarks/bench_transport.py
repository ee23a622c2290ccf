"""Benchmark: contaminant transport over a balanced mine network.

    .venv/bin/python benchmarks/bench_transport.py [--quick]

Networks: square grids of n x n nodes (the 101 x 101 grid has 20,202 branches) and the
real mine networks A, B and C of the mine ventilation network benchmark (see
bench_mine_network_models.py). None of them gives airway areas and lengths, so every
branch is stated as a 16 m2 drift whose length follows from its resistance by
Atkinson's law (R = k L per / A^3 with k = 0.012 kg/m3 and per = 16 m, length kept
within [10, 3000] m). Each network is balanced by Newton once; then:

- steady: TransportSolver.steady with one source (0.01 m3/s of CO) at the blast node,
  best of several runs [ms];
- transient: a 100 kg ANFO blast (4 m3 of CO) into an 800 m3 face at the node of median
  air age, 2 hours at a 10 s output step, one run [s]; also its internal step (cut
  below 10 s only by a recirculation loop faster than that), the largest number of
  parcels left in a branch and the mass balance residuals (in brackets the part that the
  air balance's own node residuals explain; "closed" when the rest is within 1e-9 of the
  release).

A second table shows how the transient grows with the duration on one grid.
"""
import argparse
import statistics
import time

import tirova as t

import bench_mine_network_models as models

ATM = t.AtmosphericParams()
AREA_M2, PERIMETER_M, K_ATKINSON = 16.0, 16.0, 0.012


def best_time(fn, budget_s=0.5, max_reps=20):
    best, spent, reps = float("inf"), 0.0, 0
    while reps < 3 or (spent < budget_s and reps < max_reps):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best, spent, reps = min(best, dt), spent + dt, reps + 1
    return best


def volumes(branches):
    out = []
    for x in branches:
        length = min(max(x.r * AREA_M2 ** 3 / (K_ATKINSON * PERIMETER_M), 10.0), 3000.0)
        v = t.BranchVolume()
        v.branch_id, v.volume_m3 = x.bid, AREA_M2 * length
        out.append(v)
    return out


def prepare(branches):
    mine = models.mine_network(branches)
    balance = t.MineNetworkSolver.solve(mine, ATM)
    assert balance.converged
    model = t.TransportModel()
    model.volumes = volumes(branches)
    age = t.TransportSolver.steady(mine, balance, model)
    inner = sorted((n.air_age_s, n.node_id) for n in age.nodes
                   if not n.atmosphere and n.throughflow_m3s > 0)
    node = inner[len(inner) // 2][1]
    source = t.ContaminantSource()
    source.source_id, source.node_id, source.gas_m3s = "diesel", node, 0.01
    model.sources = [source]
    mixing = t.MixingVolume()
    mixing.node_id, mixing.volume_m3 = node, 800.0
    blasting = t.BlastingParams()
    blasting.explosive_kg, blasting.dilution_time_min = 100.0, 30.0
    blasting.face_area_m2, blasting.face_length_m = 16.0, 50.0
    blast = t.BlastRelease()
    blast.blast_id, blast.node_id, blast.blasting_params = "v", node, blasting
    transient_model = t.TransportModel()
    transient_model.volumes, transient_model.mixing_volumes = model.volumes, [mixing]
    transient_model.blasts = [blast]
    return mine, balance, model, transient_model, node


def run(name, branches):
    mine, balance, model, transient_model, node = prepare(branches)
    steady = t.TransportSolver.steady(mine, balance, model)
    t_steady = best_time(lambda: t.TransportSolver.steady(mine, balance, model))
    params = t.TransportParams()
    params.duration_s, params.output_step_s = 7200.0, 10.0
    t0 = time.perf_counter()
    tr = t.TransportSolver.transient(mine, balance, transient_model, ATM, params)
    t_transient = time.perf_counter() - t0
    exhaust = next(n for n in tr.nodes if n.node_id == models.SURFACE)
    return {
        "name": name, "nodes": balance.node_count, "branches": balance.branch_count,
        "steady_ms": t_steady * 1e3, "steady_res": steady.mass_balance_residual_m3s,
        "steady_air": steady.air_imbalance_m3s,
        "closed": steady.mass_balance_closed and tr.mass_balance_closed,
        "transient_s": t_transient, "dt": tr.internal_step_s, "steps": tr.steps,
        "parcels": tr.max_parcels, "mass_res": tr.mass_balance_residual_m3,
        "mass_air": tr.air_imbalance_m3,
        "released": tr.released_m3, "exhaust_peak": exhaust.peak_ppm,
        "median_age_min": statistics.median(n.air_age_s for n in steady.nodes) / 60.0,
        "blast_node": node,
    }


def durations(n, hours):
    mine, balance, _model, transient_model, _node = prepare(models.grid(n))
    rows = []
    for h in hours:
        params = t.TransportParams()
        params.duration_s, params.output_step_s = 3600.0 * h, 10.0
        t0 = time.perf_counter()
        tr = t.TransportSolver.transient(mine, balance, transient_model, ATM, params)
        rows.append((h, time.perf_counter() - t0, tr.steps))
    return rows


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="grids up to 30 x 30 only")
    args = ap.parse_args(argv)
    sizes = [10, 30] if args.quick else [10, 30, 50, 101]
    cases = [(f"grid {n}x{n}", models.grid(n)) for n in sizes]
    cases += [("A hongshagang_1", models.real_network("A_hongshagang_1")),
              ("B hongshagang_difficult", models.real_network("B_hongshagang_difficult")),
              ("C data_mine", models.real_network("C_data_mine"))]
    print("| Network | Nodes | Branches | Steady [ms] | Transient 2 h [s] | Internal step [s] "
          "| Steps | Max parcels | Gas residual steady (air part) [m3/s] "
          "| Gas residual transient (air part) [m3] | Closed |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for name, branches in cases:
        r = run(name, branches)
        print(f"| {r['name']} | {r['nodes']} | {r['branches']} | {r['steady_ms']:.2f} "
              f"| {r['transient_s']:.2f} | {r['dt']:.4g} | {r['steps']} | {r['parcels']} "
              f"| {r['steady_res']:.1e} ({r['steady_air']:.1e}) "
              f"| {r['mass_res']:.1e} ({r['mass_air']:.1e}) | {r['closed']} |", flush=True)
    n = 30 if args.quick else 50
    print(f"\nTransient on the {n}x{n} grid against the duration (10 s output step):\n")
    print("| Duration [h] | Time [s] | Steps |")
    print("|---:|---:|---:|")
    for h, seconds, steps in durations(n, [0.5, 1, 2, 4]):
        print(f"| {h:g} | {seconds:.2f} | {steps} |", flush=True)


if __name__ == "__main__":
    main()
