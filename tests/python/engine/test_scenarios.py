"""Batch solve of mine network scenarios: every variant exactly, bit for bit, as its cold
solve, whatever the number of threads; blocks, doors, fans and the parts a block cuts off."""
import math
import random
import threading

import pytest

import tirova as t
from conftest import snapshot
from test_mine_network_prepared import ATM, grid


def scenario(name="", **fields):
    s = t.MineScenario()
    s.name = name
    for k, v in fields.items():
        setattr(s, k, v)
    return s


def batch(threads):
    b = t.MineBatchParams()
    b.threads = threads
    return b


def manual(bid, a, b, r, **fields):
    x = t.MineNetworkBranch()
    x.branch_id, x.from_node, x.to_node, x.r_manual = bid, a, b, r
    for k, v in fields.items():
        setattr(x, k, v)
    return x


def node(nid, surface=False, inflow=0.0):
    n = t.MineNetworkNode()
    n.node_id, n.surface, n.inflow_m3min = nid, surface, inflow
    return n


def network(branches, nodes, fans=()):
    net = t.MineNetwork()
    net.branches, net.nodes, net.fans = branches, nodes, list(fans)
    return net


def mixed_scenarios(net, count, seed):
    """Resistance-only, fan-speed and structural scenarios, interleaved so that the
    threads' kept structures meet each kind after every other."""
    rng = random.Random(seed)
    ids = [b.branch_id for b in net.branches]
    out = []
    for k in range(count):
        s = scenario(f"s{k}", r_multipliers=[rng.uniform(0.5, 2.0) for _ in ids])
        kind = k % 6
        if kind == 1:
            s.blocked_branches = [rng.choice(ids)]
        elif kind == 2:
            s.fans_off = ["VP"]
        elif kind == 3:
            s.fan_speed_ids, s.fan_speed_ratios = ["VP"], [rng.uniform(0.7, 1.2)]
        elif kind == 4:
            s.opened_branches = ["door"]
            s.inflow_nodes, s.inflow_m3min = ["n3_3"], [-80.0]
        elif kind == 5:
            s.r_multipliers = []
            s.fixed_q_branches, s.fixed_q_m3min = [rng.choice(ids)], [rng.uniform(-50, 300)]
        out.append(s)
    return out


def laid_out(net, result):
    """A cold result laid out on the base network as the batch lays it out."""
    q = {b.branch_id: b.q_m3min for b in result.branches}
    return [q.get(b.branch_id, 0.0) for b in net.branches]


def test_batch_is_bit_identical_to_cold_solves_for_any_thread_count():
    net = grid(7, 11)
    scenarios = mixed_scenarios(net, 36, 5)
    runs = [t.MineScenarioSolver.solve_batch(net, ATM, scenarios, batch=batch(n))
            for n in (1, 2, 3, 8)]
    first = snapshot(runs[0])
    for other in runs[1:]:
        assert snapshot(other) == first
    solved = 0
    for s, r in zip(scenarios, runs[0]):
        assert r.name == s.name
        if not r.solved:  # a fixed quantity that leaves a part without a reference
            with pytest.raises(ValueError) as exc:
                t.MineScenarioSolver.solve(net, ATM, s)
            assert str(exc.value) == r.error
            continue
        solved += 1
        cold = t.MineScenarioSolver.solve(net, ATM, s)
        assert snapshot(r.q_m3min) == snapshot(laid_out(net, cold))
        assert (r.converged, r.iterations, r.warnings) == (cold.converged, cold.iterations,
                                                           cold.warnings)
        assert snapshot([r.max_node_residual_m3s, r.max_pressure_residual_pa]) == snapshot(
            [cold.max_node_residual_m3s, cold.max_pressure_residual_pa])
        fans = {f.fan_id: f for f in cold.fans}
        assert r.fan_q_m3min == [fans["VP"].q_m3min if "VP" in fans else 0.0]
    assert solved >= 30


def test_scenario_variants_are_the_networks_a_solver_is_given():
    """Independent of the scenario machinery: the cold scenario solve equals the plain
    solver on the network as an engineer would edit it by hand."""
    net = grid(5, 3)
    ids = [b.branch_id for b in net.branches]
    factors = [1.0 + 0.1 * (i % 7) for i in range(len(ids))]
    by_hand = t.from_dict(t.MineNetwork, t.to_dict(net))
    branches = by_hand.branches
    for b, f in zip(branches, factors):
        b.r_manual = b.r_manual * f
    door = next(b for b in branches if b.branch_id == "door")
    door.fixed_q_m3min, door.regulator_r_ns2m8 = None, 0.0
    by_hand.branches = [b for b in branches if b.branch_id != "h2_2"]
    by_hand.fans = []
    s = scenario(r_multipliers=factors, blocked_branches=["h2_2"], opened_branches=["door"],
                 fans_off=["VP"])
    got = t.MineScenarioSolver.solve(net, ATM, s)
    assert snapshot(got) == snapshot(t.MineNetworkSolver.solve(by_hand, ATM))
    assert [b.branch_id for b in net.branches] == ids  # the caller's network is untouched


def two_levels():
    """Intake S -> A; two levels A -> B ("norte", "sur"); B -> E through a fixed-pressure
    fan; a blind heading B -> F -> G off level "sur"'s end."""
    branches = [manual("pique", "S", "A", 0.02), manual("norte", "A", "B", 0.3),
                manual("sur", "A", "B", 0.5), manual("retorno", "B", "E", 0.02,
                                                      fan_pressure_pa=1200.0),
                manual("acceso", "B", "F", 0.4), manual("frente", "F", "G", 0.4)]
    return network(branches, [node("S", True), node("E", True)])


def test_blocking_a_level_sends_its_air_through_the_other_analytically():
    net = two_levels()
    [base, blocked] = t.MineScenarioSolver.solve_batch(
        net, ATM, [scenario("base"), scenario("norte", blocked_branches=["norte"])])
    # Alone, "sur" carries Q = sqrt(P / sum R) [m3/s].
    q = math.sqrt(1200.0 / (0.02 + 0.5 + 0.02)) * 60.0
    assert blocked.q_m3min[2] == pytest.approx(q, rel=1e-9)
    assert blocked.q_m3min[1] == 0.0 and blocked.removed_branches == ["norte"]
    # The two levels in parallel: R = (1 / (1/sqrt(0.3) + 1/sqrt(0.5)))^2.
    r_par = (1.0 / (1.0 / math.sqrt(0.3) + 1.0 / math.sqrt(0.5))) ** 2
    total = math.sqrt(1200.0 / (0.04 + r_par)) * 60.0
    assert base.q_m3min[1] + base.q_m3min[2] == pytest.approx(total, rel=1e-9)


def test_a_block_cuts_off_the_heading_beyond_it():
    net = two_levels()
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [scenario(blocked_branches=["acceso"])])
    assert r.solved and r.removed_branches == ["acceso", "frente"]
    assert r.q_m3min[4:] == [0.0, 0.0]
    variant = t.MineScenarioSolver.variant(net, scenario(blocked_branches=["acceso"]))
    assert [b.branch_id for b in variant.branches] == ["pique", "norte", "sur", "retorno"]


def test_a_fixed_quantity_cut_off_by_a_block_carries_no_air():
    net = two_levels()
    s = scenario(blocked_branches=["acceso"], fixed_q_branches=["frente"], fixed_q_m3min=[20.0])
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [s])
    assert r.solved and r.removed_branches == ["acceso", "frente"] and r.q_m3min[5] == 0.0


def test_a_block_that_strands_an_inflow_has_no_solution():
    net = two_levels()
    needle = "el nodo 'G', con caudal impuesto"
    s = scenario("x", blocked_branches=["acceso"], inflow_nodes=["G"], inflow_m3min=[-30.0])
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [s])
    assert not r.solved and needle in r.error
    assert r.error.startswith("Error de dominio [Tirova]: el bloqueo deja")
    assert r.q_m3min == [0.0] * 6 and not r.converged
    with pytest.raises(ValueError) as exc:
        t.MineScenarioSolver.solve(net, ATM, s)
    assert str(exc.value) == r.error and exc.value.path == "scenario.blocked_branches"


def test_a_tripped_fan_stops_driving_and_its_branch_stays_open():
    net = grid(4, 2)
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [scenario(fans_off=["VP"])])
    assert r.solved and r.fan_q_m3min == [0.0] and r.fan_pressure_pa == [0.0]
    assert r.removed_branches == [] and r.q_m3min[[b.branch_id for b in net.branches]
                                                  .index("out")] != 0.0  # natural draught


NAN = float("nan")


@pytest.mark.parametrize("change, path", [
    ({"r_multipliers": [1.0]}, "scenarios[1].r_multipliers"),
    ({"r_multipliers": [1.0] * 5 + [NAN]}, "scenarios[1].r_multipliers[5]"),
    ({"r_multipliers": [1.0] * 5 + [0.0]}, "scenarios[1].r_multipliers[5]"),
    ({"blocked_branches": ["pique", "nada"]}, "scenarios[1].blocked_branches[1]"),
    ({"opened_branches": ["nada"]}, "scenarios[1].opened_branches[0]"),
    ({"fans_off": ["VP"]}, "scenarios[1].fans_off[0]"),
    ({"fan_speed_ids": ["x"], "fan_speed_ratios": []}, "scenarios[1].fan_speed_ratios"),
    ({"fixed_q_branches": ["sur"], "fixed_q_m3min": [math.inf]}, "scenarios[1].fixed_q_m3min[0]"),
    ({"inflow_nodes": ["S"], "inflow_m3min": [1.0]}, "scenarios[1].inflow_nodes[0]"),
    ({"inflow_nodes": ["Z"], "inflow_m3min": [1.0]}, "scenarios[1].inflow_nodes[0]"),
])
def test_scenarios_out_of_domain_fail_first_and_located(change, path):
    net = two_levels()
    before = snapshot(net)
    with pytest.raises(ValueError) as exc:
        t.MineScenarioSolver.solve_batch(net, ATM, [scenario(), scenario(**change)])
    assert str(exc.value).startswith("Error de dominio [Tirova]: ")
    assert exc.value.path == path
    assert snapshot(net) == before


@pytest.mark.parametrize("threads", [-1, 1025])
def test_thread_count_is_checked(threads):
    with pytest.raises(ValueError) as exc:
        t.MineScenarioSolver.solve_batch(two_levels(), ATM, [scenario()], batch=batch(threads))
    assert exc.value.path == "batch.threads"


def test_multipliers_that_overflow_the_resistance_are_a_result_not_a_crash():
    net = two_levels()
    branches = net.branches
    branches[0].r_manual = 50.0
    net.branches = branches
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [scenario(r_multipliers=[1e308] * 6)])
    assert not r.solved and "no es finita" in r.error


def test_an_empty_batch_still_checks_the_network():
    assert t.MineScenarioSolver.solve_batch(two_levels(), ATM, []) == []
    bad = two_levels()
    bad.branches = []
    with pytest.raises(ValueError):
        t.MineScenarioSolver.solve_batch(bad, ATM, [])


def test_the_batch_releases_the_interpreter_lock():
    net = grid(14, 4)
    scenarios = mixed_scenarios(net, 60, 9)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    th = threading.Thread(target=tick)
    th.start()
    before = len(ticks)
    t.MineScenarioSolver.solve_batch(net, ATM, scenarios, batch=batch(1))
    during = len(ticks) - before
    done.set()
    th.join()
    assert during >= 2


def test_a_block_that_splits_the_mine_solves_each_part_on_its_own():
    """Two circuits, each with its intake, fan and exhaust, joined by a cross-cut: with the
    cross-cut sealed they are two networks joined only through the atmosphere."""
    net = network([manual("in1", "S1", "A", 0.1), manual("out1", "A", "E1", 0.2,
                                                          fan_pressure_pa=900.0),
                   manual("cruce", "A", "B", 0.05),
                   manual("in2", "S2", "B", 0.3), manual("out2", "B", "E2", 0.1,
                                                          fan_pressure_pa=400.0)],
                  [node(n, True) for n in ("S1", "E1", "S2", "E2")])
    s = scenario("cruce sellado", blocked_branches=["cruce"], r_multipliers=[1.0, 2.0, 1.0, 1.0, 1.0])
    cold = t.MineScenarioSolver.solve(net, ATM, s)
    [r] = t.MineScenarioSolver.solve_batch(net, ATM, [s])
    assert r.solved and r.converged and r.removed_branches == ["cruce"]
    assert snapshot(r.q_m3min) == snapshot(laid_out(net, cold))
    assert r.q_m3min[0] == pytest.approx(math.sqrt(900.0 / 0.5) * 60.0, rel=1e-9)
    assert r.q_m3min[3] == pytest.approx(math.sqrt(400.0 / 0.4) * 60.0, rel=1e-9)
    assert [n.node_id for n in cold.nodes] == ["A", "B", "E1", "E2", "S1", "S2"]
    assert (cold.node_count, cold.branch_count) == (6, 4)
    assert cold.warnings[-1].startswith("la red variante quedo dividida en 2 partes")
