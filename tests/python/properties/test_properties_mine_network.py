"""Property tests of the Newton mine network solver on open mines that mostly
solve: a connected network with surface nodes, airways and manual resistances,
fixed quantities (positive, zero and reversed), regulators, natural ventilation
pressures and catalogue fans, at a drawn site air; now and then one field of it
is hostile. Every call ends in a result or a domain error, the same twice, with
the caller's records unchanged. A converged result is checked against its
inputs, not against its own figures: surface pressures as given, fixed
quantities held, each fan's pressure read off its catalogue at the site density
computed here, and the node law at every node."""
import math

from hypothesis import given
from hypothesis import strategies as st

import _tirova_core as tc
from conftest import EXTREME_FLOATS, catalogue_pressure, check_call, mostly, site_density, snapshot

SHAPE = [(1000.0, 2000.0), (2000.0, 2500.0), (3000.0, 2200.0), (4000.0, 1500.0)]
LININGS = [m for m in tc.AirwayLining if m != tc.AirwayLining.Manual]
HOSTILE = st.one_of(st.sampled_from(EXTREME_FLOATS), st.floats(-1e6, 1e6))


@st.composite
def mines(draw):
    n = draw(st.integers(2, 7))
    names = [f"N{k}" for k in range(n)]
    # A spanning tree of free branches (every node reaches the surface through
    # them), then chords, which may hold a fixed quantity.
    pairs = [(names[draw(st.integers(0, k - 1))], names[k]) for k in range(1, n)]
    tree = len(pairs)
    for _ in range(draw(st.integers(0, 3))):
        a, b = draw(st.sampled_from(names)), draw(st.sampled_from(names))
        if a != b:
            pairs.append((a, b))
    branches = []
    for i, (a, b) in enumerate(pairs):
        if draw(st.booleans()):
            a, b = b, a
        row = {"branch_id": f"b{i}", "from_node": a, "to_node": b, "r_manual": 0.0, "airway": None,
               "regulator_r_ns2m8": 0.0, "nvp_pa": 0.0, "fixed_q_m3min": None}
        if draw(st.integers(0, 2)) == 0:
            row["airway"] = (draw(st.floats(10.0, 2000.0)), draw(st.floats(8.0, 30.0)),
                             draw(st.floats(4.0, 40.0)), draw(st.sampled_from(LININGS)))
        else:
            row["r_manual"] = draw(st.floats(1e-3, 2.0))
        row["regulator_r_ns2m8"] = draw(mostly(st.just(0.0), st.floats(0.0, 3.0), one_in=4))
        row["nvp_pa"] = draw(mostly(st.just(0.0), st.floats(-200.0, 200.0), one_in=4))
        if i >= tree:
            row["fixed_q_m3min"] = draw(mostly(st.none(), st.one_of(
                st.floats(50.0, 3000.0), st.just(0.0), st.floats(-3000.0, -50.0)), one_in=2))
        branches.append(row)
    fans = []
    for k in range(draw(st.integers(0, 2))):
        scale_q, scale_p = draw(st.floats(0.3, 3.0)), draw(st.floats(0.3, 3.0))
        fans.append({"fan_id": f"F{k}", "branch_id": draw(st.sampled_from(branches))["branch_id"],
                     "points": [(q * scale_q, p * scale_p) for q, p in SHAPE],
                     "rated": draw(st.floats(1.0, 1.3)), "units": draw(st.integers(1, 3))})
    surface = draw(st.lists(st.sampled_from(names), min_size=1, max_size=3, unique=True))
    nodes = [{"node_id": s, "surface": True, "pressure_pa": draw(st.floats(-300.0, 300.0)),
              "inflow_m3min": 0.0} for s in surface]
    free = [x for x in names if x not in surface]
    if free and draw(st.booleans()):
        nodes.append({"node_id": draw(st.sampled_from(free)), "surface": False, "pressure_pa": 0.0,
                      "inflow_m3min": draw(st.floats(-3000.0, 3000.0))})
    atm = {"altitude_masl": draw(st.floats(0.0, 5000.0)),
           "barometric_pressure_kpa": draw(st.one_of(st.just(0.0), st.floats(50.0, 105.0))),
           "dry_bulb_temp_c": draw(st.floats(-20.0, 45.0))}
    mine = {"branches": branches, "fans": fans, "nodes": nodes, "atm": atm}
    # One hostile field at a time, in about one example in six.
    if draw(st.integers(0, 5)) == 0:
        where = draw(st.sampled_from(["branch", "fan", "node", "atm"]))
        value = draw(HOSTILE)
        if where == "branch":
            row = draw(st.sampled_from(branches))
            key = draw(st.sampled_from(["r_manual", "regulator_r_ns2m8", "nvp_pa", "fixed_q_m3min"]))
            row[key] = value
        elif where == "fan" and fans:
            fan = draw(st.sampled_from(fans))
            key = draw(st.sampled_from(["rated", "point"]))
            if key == "rated":
                fan["rated"] = value
            else:
                i = draw(st.integers(0, 3))
                fan["points"][i] = (fan["points"][i][0], value)
        elif where == "node":
            draw(st.sampled_from(nodes))[draw(st.sampled_from(["pressure_pa", "inflow_m3min"]))] = value
        else:
            atm[draw(st.sampled_from(sorted(atm)))] = value
    return mine


def build(mine):
    net = tc.MineNetwork()
    branches = []
    for row in mine["branches"]:
        b = tc.MineNetworkBranch()
        b.branch_id, b.from_node, b.to_node = row["branch_id"], row["from_node"], row["to_node"]
        if row["airway"] is not None:
            a = tc.AirwayParams()
            a.airway_id = row["branch_id"]
            a.length_m, a.perimeter_m, a.area_m2, a.lining = row["airway"]
            b.airway = a
        b.r_manual, b.regulator_r_ns2m8, b.nvp_pa = row["r_manual"], row["regulator_r_ns2m8"], row["nvp_pa"]
        b.fixed_q_m3min = row["fixed_q_m3min"]
        branches.append(b)
    fans = []
    for f in mine["fans"]:
        fan = tc.MineNetworkFan()
        fan.fan_id, fan.branch_id, fan.parallel_units = f["fan_id"], f["branch_id"], f["units"]
        curve = tc.FanCurve()
        points = []
        for q, p in f["points"]:
            pt = tc.FanCurvePoint()
            pt.q_m3min, pt.pressure_pa = q, p
            points.append(pt)
        curve.fan_id, curve.points, curve.rated_density_kg_m3 = f["fan_id"], points, f["rated"]
        fan.curve = curve
        fans.append(fan)
    nodes = []
    for row in mine["nodes"]:
        node = tc.MineNetworkNode()
        node.node_id, node.surface = row["node_id"], row["surface"]
        node.pressure_pa, node.inflow_m3min = row["pressure_pa"], row["inflow_m3min"]
        nodes.append(node)
    net.branches, net.fans, net.nodes = branches, fans, nodes
    atm = tc.AtmosphericParams()
    for key, value in mine["atm"].items():
        setattr(atm, key, value)
    return net, atm


def check_against_inputs(r, mine, atm):
    assert [b.branch_id for b in r.branches] == [row["branch_id"] for row in mine["branches"]]
    nodes = {n.node_id: n for n in r.nodes}
    for row in mine["nodes"]:
        if row["surface"]:
            assert nodes[row["node_id"]].fixed_pressure
            assert nodes[row["node_id"]].pressure_pa == row["pressure_pa"], row
    for b, row in zip(r.branches, mine["branches"]):
        assert b.fixed_quantity == (row["fixed_q_m3min"] is not None)
        if row["fixed_q_m3min"] is not None:
            # Held through the flow in m3/s: 60 (Q / 60) may land one rounding step away.
            assert math.isclose(b.q_m3min, row["fixed_q_m3min"], rel_tol=4e-16, abs_tol=0.0) or (
                b.q_m3min == row["fixed_q_m3min"]), (b.branch_id, b.q_m3min, row)
        # Compared in m3/s (60 Q overflows for a fixed quantity near the largest double),
        # relative to the flow or within one subnormal step (2e-313 m3/min is 3.7e-315 m3/s,
        # held to 5e-324 only).
        assert math.isclose(b.q_m3s, b.q_m3min / 60.0, rel_tol=1e-15, abs_tol=1e-320), b.branch_id
    for res, fan in zip(r.fans, mine["fans"]):
        rho = site_density(atm.altitude_masl, atm.barometric_pressure_kpa, atm.dry_bulb_temp_c)
        assert (res.fan_id, res.branch_id) == (fan["fan_id"], fan["branch_id"])
        assert math.isclose(res.air_density_kg_m3, rho, rel_tol=1e-12)
        assert math.isclose(res.density_factor, rho / fan["rated"], rel_tol=1e-12)
        branch = next(b for b in r.branches if b.branch_id == fan["branch_id"])
        first, last = fan["points"][0][0], fan["points"][-1][0]
        inside = first <= res.q_m3min <= last
        assert res.in_curve_range == inside
        if inside:
            assert math.isclose(res.q_m3min * fan["units"], branch.q_m3min, rel_tol=1e-12)
            want = catalogue_pressure(fan["points"], res.q_m3min) * rho / fan["rated"]
            assert math.isclose(res.pressure_pa, want, rel_tol=1e-9, abs_tol=1e-9), (res.pressure_pa, want)
    # Node law: what leaves each free node equals what enters it, its inflow included.
    balance = {n.node_id: n.inflow_m3min / 60.0 for n in r.nodes}
    for b in r.branches:
        balance[b.from_node] -= b.q_m3s
        balance[b.to_node] += b.q_m3s
    scale = max([1.0] + [abs(b.q_m3s) for b in r.branches])
    for node_id, rest in balance.items():
        assert abs(rest) <= 2e-6 + 1e-12 * scale, (node_id, rest)


@given(mines())
def test_newton_on_drawn_open_mines(mine):
    net, atm = build(mine)
    r = check_call(tc.MineNetworkSolver.solve, net, atm, inputs=[net, atm])
    if r is None:
        return
    if r.converged:
        check_against_inputs(r, mine, atm)
    else:
        assert any("NO confiables" in w for w in r.warnings), r.warnings


@given(mines(), st.data())
def test_batch_lanes_equal_the_scenarios_solved_alone(mine, data):
    """The batch runs scenarios that change only resistances and fan speeds a few in
    step, their matrices factorised together; each must still be its own solve to the
    bit: drawn multipliers and speeds, and an iteration cap that stops some lanes
    before they converge while others go on."""
    net, atm = build(mine)
    if check_call(tc.MineNetworkSolver.solve, net, atm, inputs=[net, atm]) is None:
        return
    params = tc.MineNetworkSolverParams()
    params.max_iterations = data.draw(st.sampled_from([2, 4, 50]))
    scenarios = []
    for k in range(data.draw(st.integers(1, 9))):
        s = tc.MineScenario()
        s.name = f"s{k}"
        if data.draw(st.integers(0, 3)) > 0:
            s.r_multipliers = data.draw(st.lists(st.floats(0.2, 5.0), min_size=len(mine["branches"]),
                                                 max_size=len(mine["branches"])))
        if mine["fans"] and data.draw(st.booleans()):
            s.fan_speed_ids = [mine["fans"][0]["fan_id"]]
            s.fan_speed_ratios = [data.draw(st.floats(0.5, 1.3))]
        scenarios.append(s)
    batch = tc.MineBatchParams()
    batch.threads = 1
    results = tc.MineScenarioSolver.solve_batch(net, atm, scenarios, params, batch)
    for s, r in zip(scenarios, results):
        try:
            alone = tc.MineScenarioSolver.solve(net, atm, s, params)
        except ValueError as e:
            assert not r.solved and r.error == str(e)
            continue
        assert r.solved and r.error == ""
        assert snapshot(r.q_m3min) == snapshot([b.q_m3min for b in alone.branches])
        assert snapshot([r.iterations, r.converged, r.max_node_residual_m3s,
                         r.max_pressure_residual_pa, r.warnings]) == snapshot(
            [alone.iterations, alone.converged, alone.max_node_residual_m3s,
             alone.max_pressure_residual_pa, alone.warnings])
        assert snapshot(r.fan_pressure_pa) == snapshot([f.pressure_pa for f in alone.fans])
