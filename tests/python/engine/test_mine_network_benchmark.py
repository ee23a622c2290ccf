"""Newton mine network solver against real mine networks with reference solutions.

Data: the mine ventilation network benchmark (changtian0509/mine-ventilation-network-benchmark),
CC BY 4.0; original mine data from the research project of Jinzhang Jia (Liaoning Technical
University). See tests/data/mine-ventilation-network-benchmark/README.md for the subset and
how it is read.
"""
import csv
import pathlib

import pytest

import tirova as t

DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "mine-ventilation-network-benchmark"
ATM = t.AtmosphericParams()  # 0 msnm, 20 C
RHO_SITE = t.calculate_density_kg_m3(0.0, 20.0)  # the site density of ATM, same arithmetic
METHODS = ("loop", "node", "dcp")


def rows(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.DictReader(f))


def quadratic_curve(fan_id, a0, a1, a2, step_m3s=0.01):
    """Catalogue of h = a0 + a1 q + a2 q^2 (q in m3/s) sampled while h >= 0, at site density."""
    points = []
    k = 1
    while True:
        q = k * step_m3s
        h = a0 + a1 * q + a2 * q * q
        if h < 0.0:
            break
        p = t.FanCurvePoint()
        p.q_m3min = q * 60.0
        p.pressure_pa = h
        points.append(p)
        k += 1
    curve = t.FanCurve()
    curve.fan_id = fan_id
    curve.points = points
    curve.rated_density_kg_m3 = RHO_SITE
    return curve


def engineering_network(name, joined=None):
    """The network `name` as a MineNetwork, with its reference flows and pressures."""
    joined = joined or {}
    folder = DATA / "engineering_networks" / name
    topology = rows(folder / "topology.csv")
    q_ref = {m: {} for m in METHODS}
    for s in rows(folder / "solutions.csv"):
        q_ref[s["method"]][s["edge_id"]] = float(s["q_m3_s"])
    p_ref = {m: {} for m in METHODS}
    for s in rows(folder / "pressures.csv"):
        p_ref[s["method"]][s["node_id"]] = float(s["p_Pa"])
    summary = {r["network"]: r for r in rows(DATA / "engineering_networks" / "summary.csv")}
    total_q = float(next(r for r in summary.values()
                         if name.endswith(r["network"]))["Q_m3_s"])

    branches, fans = [], []
    net = {}
    for e in topology:
        b = t.MineNetworkBranch()
        b.branch_id = e["edge_id"]
        b.from_node = joined.get(e["from"], e["from"])
        b.to_node = joined.get(e["to"], e["to"])
        b.r_manual = float(e["r_N_s2_m8"])
        b.regulator_r_ns2m8 = float(e["adjust_r"])
        branches.append(b)
        if e["is_fan"] != "0":
            f = t.MineNetworkFan()
            f.fan_id = "F" + e["edge_id"]
            f.branch_id = e["edge_id"]
            f.curve = quadratic_curve(f.fan_id, float(e["a0_Pa"]), float(e["a1_Pa_s_m3"]),
                                      float(e["a2_Pa_s2_m6"]))
            fans.append(f)
        q = q_ref["node"][e["edge_id"]]
        net[e["from"]] = net.get(e["from"], 0.0) - q
        net[e["to"]] = net.get(e["to"], 0.0) + q

    # Intakes: the nodes at 0 Pa. Exhausts: the nodes that the reference drains.
    nodes, exhausts = [], set()
    for node, exchange in net.items():
        if p_ref["node"][node] == 0.0:
            n = t.MineNetworkNode()
            n.node_id = node
            n.surface = True
            nodes.append(n)
        elif exchange > 1e-3:
            exhausts.add(joined.get(node, node))
    assert len(exhausts) == 1
    n = t.MineNetworkNode()
    n.node_id = exhausts.pop()
    n.inflow_m3min = -total_q * 60.0
    nodes.append(n)

    network = t.MineNetwork()
    network.branches = branches
    network.fans = fans
    network.nodes = nodes
    return network, q_ref, p_ref


NETWORKS = [
    ("A_hongshagang_1", {}, 38, 46, 0),
    ("B_hongshagang_difficult", {}, 113, 155, 0),
    # Exhausts 293 and 1079 stand at one pressure and draw 100 m3/s together.
    ("C_data_mine", {"1079": "293"}, 362, 495, 3),
]


@pytest.mark.parametrize("name, joined, nodes, branches, fans", NETWORKS)
def test_real_networks_match_every_reference_solver(name, joined, nodes, branches, fans):
    network, q_ref, p_ref = engineering_network(name, joined)
    assert len(network.fans) == fans
    result = t.MineNetworkSolver.solve(network, ATM)
    assert result.converged, result.warnings
    assert result.warnings == []
    assert result.iterations <= 30
    assert result.node_count == nodes and result.branch_count == branches
    assert result.max_node_residual_m3s <= 1e-6
    assert result.max_pressure_residual_pa <= 1e-9
    pressures = {n.node_id: n.pressure_pa for n in result.nodes}
    for method in METHODS:
        for b in result.branches:
            assert b.q_m3s == pytest.approx(q_ref[method][b.branch_id], abs=1e-3), (method, b)
            assert b.q_m3min == pytest.approx(60.0 * b.q_m3s, rel=1e-15)
        # The reference reports the pressure drop from the surface; ours is gauge.
        for node, p in p_ref[method].items():
            assert pressures[joined.get(node, node)] == pytest.approx(-p, abs=0.1), (method, node)


def test_network_a_surface_exchange_and_regulators():
    network, q_ref, _ = engineering_network("A_hongshagang_1")
    result = t.MineNetworkSolver.solve(network, ATM)
    by_node = {n.node_id: n for n in result.nodes}
    # The intakes take in what the exhaust draws: 107.60 + 43.69 = 151.295 m3/s.
    assert by_node["1"].fixed_pressure and by_node["2"].fixed_pressure
    assert by_node["1"].inflow_m3min / 60.0 == pytest.approx(107.6044, abs=1e-3)
    assert by_node["2"].inflow_m3min / 60.0 == pytest.approx(43.6906, abs=1e-3)
    assert by_node["22"].inflow_m3min == pytest.approx(-151.295 * 60.0)
    assert not by_node["22"].fixed_pressure
    # A regulated edge loses (r + adjust_r) q|q|.
    b26 = next(b for b in result.branches if b.branch_id == "26")
    assert b26.regulator_r_ns2m8 == 80.24
    assert b26.pressure_drop_pa == pytest.approx(
        (b26.r_ns2m8 + 80.24) * b26.q_m3s * abs(b26.q_m3s), rel=1e-12)


def fan_family():
    folder = DATA / "fan_family_64"
    topology = rows(folder / "topology.csv")
    reference = {}
    for e in rows(folder / "edges.csv"):
        if e["method"] == "dcp":
            reference.setdefault(e["instance_id"], {})[e["edge_id"]] = float(e["q_m3_s"])
    published = {}
    for s in rows(folder / "summary.csv"):
        published.setdefault(s["method"], 0)
        published[s["method"]] += int(s["converged"])
    return rows(folder / "instances.csv"), topology, reference, published


def family_network(topology, a2, r):
    branches = []
    for e in topology:
        b = t.MineNetworkBranch()
        b.branch_id = e["edge_id"]
        b.from_node = e["from"]
        b.to_node = e["to"]
        b.r_manual = float(e["r_base_N_s2_m8"]) if e["fan_edge"] == "1" else r
        branches.append(b)
    fan = t.MineNetworkFan()
    fan.fan_id = "recirculation"
    fan.branch_id = next(e["edge_id"] for e in topology if e["fan_edge"] == "1")
    fan.curve = quadratic_curve(fan.fan_id, 200.0, 30.0, a2)
    surface = t.MineNetworkNode()
    surface.node_id = "1"
    surface.surface = True
    exhaust = t.MineNetworkNode()
    exhaust.node_id = "6"
    exhaust.inflow_m3min = -12.0 * 60.0
    network = t.MineNetwork()
    network.branches = branches
    network.fans = [fan]
    network.nodes = [surface, exhaust]
    return network


def test_fan_family_converges_on_all_64_where_the_reference_says():
    instances, topology, reference, published = fan_family()
    assert len(instances) == 64
    assert published == {"loop": 30, "node": 44, "dcp": 64}
    for inst in instances:
        a2 = float(inst["a2_Pa_s2_m6"])
        network = family_network(topology, a2, float(inst["r_N_s2_m8"]))
        result = t.MineNetworkSolver.solve(network, ATM)
        ref = reference[inst["instance_id"]]
        assert result.converged and result.iterations <= 30, inst
        for b in result.branches:
            assert b.q_m3s == pytest.approx(ref[b.branch_id], abs=1e-3), (inst, b.branch_id)
        fan = result.fans[0]
        q = ref["1"]
        assert fan.in_curve_range
        assert fan.q_m3min == pytest.approx(q * 60.0, abs=1e-3 * 60.0)
        assert fan.pressure_pa == pytest.approx(200.0 + 30.0 * q + a2 * q * q, abs=1e-3)


def test_real_mine_on_a_main_fan_converges_without_starting_again():
    # Network C with its curve fans fixed at their solved pressures and the 100 m3/s
    # exhaust drawn by a main fan branch (R 1e-4) to the surface at the pressure that
    # carries it: every branch a square law plus constants, so the first solved step
    # meets every branch law exactly and leaves only node residuals. That step is no
    # yardstick for the stall watch: measured against it, the Newton steps that follow
    # looked stalled and the solve started again from scratch (16 iterations, not 8).
    network, _, _ = engineering_network("C_data_mine", {"1079": "293"})
    reference = t.MineNetworkSolver.solve(network, ATM)
    fixed = {f.branch_id: f.pressure_pa for f in reference.fans}
    exhaust_pa = next(n.pressure_pa for n in reference.nodes if n.node_id == "293")
    branches = list(network.branches)
    for b in branches:
        b.fan_pressure_pa += fixed.get(b.branch_id, 0.0)
    main = t.MineNetworkBranch()
    main.branch_id, main.from_node, main.to_node, main.r_manual = "main", "293", "out", 1e-4
    main.fan_pressure_pa = -exhaust_pa + 1e-4 * 100.0**2
    out = t.MineNetworkNode()
    out.node_id, out.surface = "out", True
    network.branches = branches + [main]
    network.fans = []
    network.nodes = [n for n in network.nodes if n.surface] + [out]
    result = t.MineNetworkSolver.solve(network, ATM)
    assert result.converged and result.warnings == []
    assert result.iterations <= 10
    q_reference = {b.branch_id: b.q_m3s for b in reference.branches}
    q_reference["main"] = 100.0
    for b in result.branches:
        assert b.q_m3s == pytest.approx(q_reference[b.branch_id], rel=1e-8, abs=1e-8)
