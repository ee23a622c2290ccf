"""Benchmark: a ventilation plan of real mine C (mine ventilation network benchmark,
changtian0509/mine-ventilation-network-benchmark, CC BY 4.0; original mine data from the
research project of Jinzhang Jia, Liaoning Technical University), checked, optimised
and verified.

    .venv/bin/python benchmarks/bench_plan.py

The network as bench_mine_network_models.real_network gives it, with its fans as
catalogue curves: the three local fans from their published quadratic curves, the main
fan as a curve through its reference operating point (p = P0 (1.4 - 0.4 (Q/Q0)^2)), all
with an efficiency curve peaking at 0.8 (points from half to 1.2 times the reference
flow, while the published curve stays above zero). The main fan and local fan "27" run on
variable-speed drives (0.5 to 1.2). Ten zones sit on the ten non-fan branches of largest
reference flow that can be held together (no cut of held branches), each needing 70 % of its reference flow (a diesel
fleet sized so that the governor asks for it), the three of least flow with a regulator allowed. Prints the
time of the plan (check, optimum, verification) and its figures.
"""
import time

import tirova as t
from tirova import plan as P

import bench_mine_network_models as models


def fan_curve(fid, q0_m3s, p0, a=None):
    """Catalogue points in m3/min and Pa: the quadratic a0 + a1 q + a2 q^2 (q in m3/s)
    when given, else a curve through (q0, p0)."""
    c = t.FanCurve()
    c.fan_id = fid
    pts = []
    for frac, eff in ((0.5, 0.62), (0.75, 0.74), (1.0, 0.80), (1.1, 0.78), (1.2, 0.74)):
        q = frac * q0_m3s
        p = a[0] + a[1] * q + a[2] * q * q if a else p0 * (1.4 - 0.4 * frac * frac)
        if p <= 0.0:  # past the published curve's free delivery
            break
        pt = t.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa, pt.efficiency = q * 60.0, p, eff
        pts.append(pt)
    c.points = pts
    c.rated_density_kg_m3 = t.calculate_density_kg_m3(0.0, 20.0)
    return c


def network():
    branches = models.real_network("C_data_mine")
    reference = t.MineNetworkSolver.solve(models.mine_network(branches), t.AtmosphericParams())
    flows = {b.branch_id: b.q_m3s for b in reference.branches}
    curves = {}
    folder = models.DATA / "engineering_networks" / "C_data_mine"
    for e in models._rows(folder / "topology.csv"):
        if e["is_fan"] != "0":
            curves[e["edge_id"]] = (float(e["a0_Pa"]), float(e["a1_Pa_s_m3"]), float(e["a2_Pa_s2_m6"]))
    net = models.mine_network(branches)
    fans, out = [], []
    for b in net.branches:
        if b.fan_pressure_pa > 0.0:
            q0 = abs(flows[b.branch_id])
            f = t.MineNetworkFan()
            f.fan_id = f.branch_id = b.branch_id
            f.curve = fan_curve(b.branch_id, q0, b.fan_pressure_pa + 0.0, curves.get(b.branch_id))
            b.fan_pressure_pa = 0.0  # the pressure now comes from the curve
            fans.append(f)
        out.append(b)
    net.branches = out
    net.fans = fans
    return net, flows


def zone_input(target_m3min, governor):
    """A zone whose governor requirement is the first whole m3/min at or above the target."""
    lo, hi = 1.0, 100000.0
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        v = t.VentilationInput()
        v.zone_type = t.ZoneType.Stope
        fleet = t.DieselFleet()
        fleet.add_equipment("Scoop", mid, 1.0, 1.0)
        v.diesel_fleet = fleet
        if governor.calculate_total_demand(v).q_total_m3min >= target_m3min:
            hi = mid
        else:
            lo = mid
    v = t.VentilationInput()
    v.zone_type = t.ZoneType.Stope
    fleet = t.DieselFleet()
    fleet.add_equipment("Scoop", hi, 1.0, 1.0)
    v.diesel_fleet = fleet
    return v


def main():
    net, flows = network()
    governor = t.VentilationGovernor(t.RegulatoryConfig.peru())
    fans = {f.branch_id for f in net.fans}
    chosen: list[str] = []
    index = {b.branch_id: k for k, b in enumerate(net.branches)}
    for bid, q in sorted(flows.items(), key=lambda kv: -abs(kv[1])):
        if bid in fans or bid.startswith("main_fan"):
            continue
        # Zones held at fixed quantities must leave every other node's pressure defined
        # (no cut of fixed branches): keep a branch only when the held network solves.
        trial = models.mine_network(models.real_network("C_data_mine"))
        branches = list(trial.branches)
        for b in chosen + [bid]:
            branches[index[b]].fixed_q_m3min = 0.7 * flows[b] * 60.0
        trial.branches = branches
        try:
            t.MineNetworkSolver.solve(trial, t.AtmosphericParams())
        except ValueError:
            continue
        chosen.append(bid)
        if len(chosen) == 10:
            break
    zones = [P.PlanZone(f"Zona {bid}", [bid], zone_input(0.7 * abs(flows[bid]) * 60.0, governor),
                        regulator=(k >= 7)) for k, bid in enumerate(chosen)]
    main_fan = next(f.fan_id for f in net.fans if f.fan_id.startswith("main_fan"))
    plan = P.VentilationPlan(net, zones, fans=[P.FanSpeedRange(main_fan, 0.5, 1.2),
                                               P.FanSpeedRange("27", 0.5, 1.2)], price_per_kwh=0.08)
    best = float("inf")
    for _ in range(3):
        t0 = time.perf_counter()
        o = P.optimise_plan(plan)
        best = min(best, time.perf_counter() - t0)
    print(f"network C: {len(net.branches)} branches, {len(net.fans)} fans, {len(zones)} zones")
    print(f"plan (check, optimum, verification): {best:.2f} s (best of 3)")
    print(f"verified: {o.verified}, least margin {o.min_margin_m3min:.2e} m3/min, KKT residual "
          f"{o.kkt_residual}, binding: {', '.join(o.binding)}")
    print("speeds: " + ", ".join(f"{f.fan_id} {f.speed_ratio:.4f}" for f in o.fans))
    print(f"power: as it stands {o.power_as_is_kw:.1f} kW, optimum {o.power_kw:.1f} kW")


if __name__ == "__main__":
    main()
