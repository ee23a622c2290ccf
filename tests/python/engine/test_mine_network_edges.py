"""Edges of the Newton mine network solver, with expected values worked out by hand:
sealed branches, fixed quantities of either sign held by the duty the result reports,
parts of the network that cannot carry flow, the velocity range at its limits and a
nodal matrix that cannot be factorised."""
import math
import pickle

import pytest

import tirova as t
from test_mine_network import branch, fan, node

ATM = t.AtmosphericParams()


def network(branches, nodes=()):
    n = t.MineNetwork()
    n.branches, n.nodes = list(branches), list(nodes)
    return n


def solve(net, **params):
    p = t.MineNetworkSolverParams()
    for k, v in params.items():
        setattr(p, k, v)
    return t.MineNetworkSolver.solve(net, ATM, p)


def by_id(result):
    return {b.branch_id: b for b in result.branches}


def pressures(result):
    return {n.node_id: n.pressure_pa for n in result.nodes}


# ---------------------------------------------------------------------------
# A fixed quantity of 0 against a pressure difference is a seal
# ---------------------------------------------------------------------------

def seal_text(bid, dp):
    return (f"Ramal '{bid}': caudal fijo 0 contra una diferencia de presion de {dp} Pa: "
            "requiere un sello completo (tapon o puerta cerrada; regulador de resistencia "
            "infinita)")


@pytest.mark.parametrize("ends, held", [(("S", "E"), 500.0), (("E", "S"), -500.0)])
def test_zero_fixed_quantity_against_a_pressure_difference_is_a_seal(ends, held):
    # a + b in series carry sqrt(500 / (0.5 + 0.5)) m3/s from S (500 Pa) to E (0 Pa);
    # c, sealed, holds the whole 500 Pa between the two surface nodes.
    net = network([branch("a", "S", "X", 0.5), branch("b", "X", "E", 0.5),
                   branch("c", *ends, 1.0, fixed_q_m3min=0.0)],
                  [node("S", True, 500.0), node("E", True)])
    r = solve(net)
    assert r.converged
    c = by_id(r)["c"]
    assert c.q_m3min == 0.0 and c.requires_seal
    assert c.seal_pressure_pa == pytest.approx(held, abs=1e-9)
    assert c.required_regulator_r_ns2m8 == math.inf and c.required_booster_pa == 0.0
    text = seal_text("c", f"{held:g}")
    assert c.warnings == [text] and r.warnings == [text]
    q = math.sqrt(500.0) * 60.0
    assert by_id(r)["a"].q_m3min == pytest.approx(q, rel=1e-12)
    assert pressures(r)["X"] == pytest.approx(250.0, rel=1e-12)
    # A seal is the branch removed: solving without it gives the same balance.
    without = solve(network([branch("a", "S", "X", 0.5), branch("b", "X", "E", 0.5)],
                            [node("S", True, 500.0), node("E", True)]))
    assert by_id(without)["b"].q_m3min == pytest.approx(q, rel=1e-12)
    again = pickle.loads(pickle.dumps(c))
    assert (again.requires_seal, again.seal_pressure_pa, again.required_regulator_r_ns2m8,
            again.warnings) == (True, c.seal_pressure_pa, math.inf, [text])
    assert t.to_dict(c)["requires_seal"] is True


@pytest.mark.parametrize("q_m3min, regulator, booster", [
    (1e-140, pytest.approx(500.0 / (1e-140 / 60.0) ** 2, rel=1e-9), 0.0),  # still a figure
    (1e-160, math.inf, 0.0),  # its square underflows: held only by a seal
    (-1e-200, 0.0, pytest.approx(500.0, abs=1e-9)),  # against the 500 Pa: a booster
])
def test_a_vanishing_fixed_quantity_needs_a_regulator_a_seal_or_a_booster(q_m3min, regulator,
                                                                          booster):
    net = network([branch("a", "S", "X", 0.5), branch("b", "X", "E", 0.5),
                   branch("c", "S", "E", 1.0, fixed_q_m3min=q_m3min)],
                  [node("S", True, 500.0), node("E", True)])
    r = solve(net)
    c = by_id(r)["c"]
    assert r.converged and c.q_m3min == q_m3min
    assert (c.required_regulator_r_ns2m8, c.required_booster_pa) == (regulator, booster)
    assert c.requires_seal == (regulator == math.inf)
    if c.requires_seal:
        assert c.seal_pressure_pa == pytest.approx(500.0, abs=1e-9)
        assert c.warnings == [f"Ramal 'c': caudal fijo {q_m3min:g} m3/min contra una diferencia "
                              "de presion de 500 Pa: requiere un sello completo (tapon o puerta "
                              "cerrada; regulador de resistencia infinita)"]
    else:
        assert c.warnings == []


SEAL_DOCUMENT = """
title = "Sello"
[[mine_network.branches]]
branch_id = "a"
from_node = "S"
to_node = "X"
r_manual = 0.5
[[mine_network.branches]]
branch_id = "b"
from_node = "X"
to_node = "E"
r_manual = 0.5
[[mine_network.branches]]
branch_id = "c"
from_node = "E"
to_node = "S"
r_manual = 1.0
fixed_q_m3min = 0.0
[[mine_network.nodes]]
node_id = "S"
surface = true
pressure_pa = 500.0
[[mine_network.nodes]]
node_id = "E"
surface = true
"""


def test_network_report_names_the_seal_and_the_pressure_it_holds(tmp_path, capsys):
    from tirova import cli
    doc = tmp_path / "seal.toml"
    doc.write_text(SEAL_DOCUMENT)
    assert cli.main(["network", str(doc)]) == 0
    rows = [line.split() for line in capsys.readouterr().out.splitlines()]
    # Ramal, Caudal fijo, Regulador declarado, Regulador necesario, Refuerzo necesario
    assert ["c", "si", "-", "sello", "completo", "(500.0", "Pa)", "-"] in rows


def test_zero_fixed_quantity_the_network_already_gives_needs_no_seal():
    # Two equal splits S -> X -> E and S -> M -> E: X and M stand at 250 Pa.
    net = network([branch("a", "S", "X", 0.5), branch("b", "X", "E", 0.5),
                   branch("d", "S", "M", 0.5), branch("e", "M", "E", 0.5),
                   branch("c", "X", "M", 1.0, fixed_q_m3min=0.0)],
                  [node("S", True, 500.0), node("E", True)])
    r = solve(net)
    c = by_id(r)["c"]
    assert r.converged and not c.requires_seal and c.seal_pressure_pa == 0.0
    assert c.required_regulator_r_ns2m8 == 0.0 and c.required_booster_pa == 0.0
    assert r.warnings == [] and c.warnings == []


# ---------------------------------------------------------------------------
# Fixed quantities of either sign: the reported duty, installed, holds the flow
# ---------------------------------------------------------------------------
# S -> X, then two splits X -> Y of R 0.4, then Y -> E with 4000 m3/min drawn at E.
# With the split "right" fixed at T m3/min, "left" carries 4000 - T, so
#   P_X - P_Y = 0.4 ((4000 - T) / 60)^2
# and along the flow of "right" the regulator is 0.4 ((4000 - T) / T)^2 - 0.4 when
# that is positive, else the booster is 0.4 ((T / 60)^2 - ((4000 - T) / 60)^2).

def split(right_from, right_to, **fields):
    return network([branch("in", "S", "X", 0.05), branch("left", "X", "Y", 0.4),
                    branch("right", right_from, right_to, 0.4, **fields),
                    branch("out", "Y", "E", 0.05)],
                   [node("S", True), node("E", inflow=-4000.0)])


@pytest.mark.parametrize("ends, target, regulator, booster", [
    (("X", "Y"), 1500.0, 0.4 * (2500.0 / 1500.0) ** 2 - 0.4, 0.0),
    (("X", "Y"), 2500.0, 0.0, 0.4 * ((2500.0 / 60) ** 2 - (1500.0 / 60) ** 2)),
    (("Y", "X"), -1500.0, 0.4 * (2500.0 / 1500.0) ** 2 - 0.4, 0.0),  # reversed flow
    (("Y", "X"), -2500.0, 0.0, 0.4 * ((2500.0 / 60) ** 2 - (1500.0 / 60) ** 2)),
])
def test_fixed_quantity_duty_by_hand_and_re_solved(ends, target, regulator, booster):
    r = solve(split(*ends, fixed_q_m3min=target))
    right = by_id(r)["right"]
    assert r.converged and right.q_m3min == target and not right.requires_seal
    assert right.required_regulator_r_ns2m8 == pytest.approx(regulator, rel=1e-9, abs=0.0)
    assert right.required_booster_pa == pytest.approx(booster, rel=1e-9, abs=0.0)
    if regulator:
        check = solve(split(*ends, regulator_r_ns2m8=regulator))
    else:
        # A booster pushes along the flow; against the branch's direction it is a
        # negative natural pressure.
        along = {"fan_pressure_pa": booster} if target > 0 else {"nvp_pa": -booster}
        check = solve(split(*ends, **along))
    assert check.converged
    assert by_id(check)["right"].q_m3min == pytest.approx(target, rel=1e-9)


@pytest.mark.parametrize("ends", [("X", "Y"), ("Y", "X")])
def test_zero_fixed_quantity_in_the_split_holds_the_pressure_the_rest_gives(ends):
    r = solve(split(*ends, fixed_q_m3min=0.0))
    right = by_id(r)["right"]
    held = 0.4 * (4000.0 / 60) ** 2 * (1.0 if ends[0] == "X" else -1.0)
    assert right.requires_seal and right.seal_pressure_pa == pytest.approx(held, rel=1e-12)
    assert by_id(r)["left"].q_m3min == pytest.approx(4000.0, rel=1e-12)
    # Re-solved with the branch sealed (removed), the same pressure difference.
    sealed = network([b for b in split(*ends).branches if b.branch_id != "right"],
                     split(*ends).nodes)
    p = pressures(solve(sealed))
    assert p[ends[0]] - p[ends[1]] == pytest.approx(held, rel=1e-12)


# ---------------------------------------------------------------------------
# Parts that cannot carry flow leave the iteration
# ---------------------------------------------------------------------------
# Main line S (0 Pa) -> HUB -> E (-200 Pa), R 0.01 each: Q = sqrt(200 / 0.02) = 100 m3/s
# and HUB at -100 Pa. Whatever hangs from HUB alone, without a source, carries nothing.

def main_line():
    return [branch("in", "S", "HUB", 0.01), branch("out", "HUB", "E", 0.01)]


MAIN_NODES = [node("S", True, 0.0), node("E", True, -200.0)]


def blind_headings(n):
    return [branch(f"L{k}", "HUB", f"L{k}", 1.0 + 2.0 * k / n) for k in range(n)]


def chains(n, length=20):
    out = []
    for c in range(n // length):
        prev = "HUB"
        for k in range(length):
            name = f"C{c}_{k}"
            out.append(branch(f"c{c}_{k}", prev, name, 0.5 + 0.01 * k))
            prev = name
    return out


def complete_graph(n):
    names = ["HUB"] + [f"K{k}" for k in range(1, n)]
    return [branch(f"k{i}_{j}", names[i], names[j], 1.0 + 0.001 * (i + j))
            for i in range(n) for j in range(i + 1, n)]


@pytest.mark.parametrize("extra", [blind_headings(200), chains(2000), complete_graph(317)],
                         ids=["200 blind headings", "2000 chain nodes", "317-node complete graph"])
def test_dead_parts_carry_nothing_and_stand_at_their_junction(extra):
    r = solve(network(main_line() + extra, MAIN_NODES))
    assert r.converged and r.iterations <= 30
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert q["in"] == pytest.approx(6000.0, rel=1e-12)
    assert q["out"] == q["in"]
    assert all(q[b.branch_id] == 0.0 for b in extra)
    p = pressures(r)
    assert p["HUB"] == pytest.approx(-100.0, rel=1e-12)
    hanging = {b.to_node for b in extra} | {b.from_node for b in extra}
    assert all(p[n] == p["HUB"] for n in hanging)
    assert r.warnings == []


@pytest.mark.parametrize("source", [
    {"nvp_pa": 90.0},            # natural pressure drives a loop of its own
    {"fan_pressure_pa": 90.0},   # so does a fixed fan
])
def test_a_hanging_loop_with_a_source_is_solved(source):
    # Loop HUB -> A -> B -> HUB of R 0.2, 0.3, 0.4 hanging from HUB, one source of
    # 90 Pa: it circulates sqrt(90 / 0.9) = 10 m3/s and leaves the main line as it is.
    loop = [branch("l1", "HUB", "A", 0.2, **source), branch("l2", "A", "B", 0.3),
            branch("l3", "B", "HUB", 0.4)]
    r = solve(network(main_line() + loop, MAIN_NODES))
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert r.converged
    assert [q["l1"], q["l2"], q["l3"]] == pytest.approx([600.0] * 3, rel=1e-9)
    assert q["in"] == pytest.approx(6000.0, rel=1e-12)


def test_a_fan_at_the_end_of_a_blind_heading_holds_pressure_without_flow():
    # HUB -> L1 -> L2 with a 2500 Pa fan pushing towards L2 and a curve fan on the
    # way back: no flow anywhere; L1 stands at HUB, L2 2500 Pa above plus the curve
    # fan's shut-off pressure (its first catalogue point held flat) the other way.
    fan = t.MineNetworkFan()
    fan.fan_id, fan.branch_id, fan.parallel_units = "VA", "h2", 1
    fan.curve = t.FanCurve()
    points = []
    for q, p in [(1000.0, 800.0), (2000.0, 600.0)]:
        pt = t.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa = q, p
        points.append(pt)
    fan.curve.points, fan.curve.rated_density_kg_m3 = points, t.calculate_density_kg_m3(0.0, 20.0)
    tail = [branch("h1", "HUB", "L1", 0.3, fan_pressure_pa=2500.0),
            branch("h2", "L1", "L2", 0.2, nvp_pa=-40.0)]
    net = network(main_line() + tail, MAIN_NODES)
    net.fans = [fan]
    r = solve(net)
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert r.converged and q["h1"] == 0.0 and q["h2"] == 0.0
    p = pressures(r)
    assert p["L1"] - p["HUB"] == pytest.approx(2500.0, rel=1e-15)
    assert p["L2"] - p["L1"] == pytest.approx(800.0 - 40.0, rel=1e-12)
    assert q["in"] == pytest.approx(6000.0, rel=1e-12)


def test_a_hanging_chain_with_an_outflow_is_solved():
    # 600 m3/min drawn at the end of a hanging chain come through HUB.
    tail = [branch("t1", "HUB", "T1", 0.5), branch("t2", "T1", "T2", 0.5),
            branch("t3", "HUB", "D", 0.7)]
    r = solve(network(main_line() + tail, MAIN_NODES + [node("T2", inflow=-600.0)]))
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert r.converged and q["t1"] == pytest.approx(600.0, rel=1e-9) and q["t3"] == 0.0
    p = pressures(r)
    # HUB - T2 = (0.5 + 0.5) * 10^2; D stands at HUB.
    assert p["HUB"] - p["T2"] == pytest.approx(100.0, rel=1e-9) and p["D"] == p["HUB"]


# ---------------------------------------------------------------------------
# Velocity range (DS 024-2016-EM, Art. 248) at its limits
# ---------------------------------------------------------------------------

def airway_branch(area, q_m3min):
    a = t.AirwayParams()
    a.airway_id, a.length_m, a.perimeter_m, a.area_m2 = "GAL", 100.0, 4.0 * math.sqrt(area), area
    a.lining = t.AirwayLining.Shotcrete
    b = branch("gal", "S", "E", 0.0, fixed_q_m3min=q_m3min)
    b.airway = a
    return b


def velocity_text(v):
    return (f"Ramal 'gal': velocidad {v} m/min fuera del rango [20, 250] "
            "(DS 024-2016-EM, Art. 248)")


@pytest.mark.parametrize("area, q_m3min, warned", [
    (3.0, 60.0, None),            # exactly 20 m/min
    (1.0, 250.0, None),           # exactly 250 m/min (250 / 60 / 1 * 60 is one step above)
    (3.0, -750.0, None),          # 250 m/min against the branch direction
    (3.0, 59.97, "19.99"),        # just below
    (1.0, 250.01, "250.01"),      # just above
    (2.0, -600.0, "300"),
])
def test_velocity_warning_at_the_limits(area, q_m3min, warned):
    r = solve(network([airway_branch(area, q_m3min)], [node("S", True), node("E", True)]))
    b = r.branches[0]
    assert b.q_m3min == q_m3min
    assert b.velocity_mps == abs(q_m3min) / 60.0 / area
    expected = [] if warned is None else [velocity_text(warned)]
    assert b.warnings == expected and r.warnings == expected


# ---------------------------------------------------------------------------
# Nodes of many branches: the node law to round-off, against the analytic balance
# ---------------------------------------------------------------------------
# A hub fed by S1 through R 0.01, n two-branch paths H -> Li -> S2 (R 0.1 each, a
# 500 Pa fan on the second): Q = n sqrt(500 / (0.2 + 0.01 n^2)). A complete graph of
# n nodes of R 0.1 between S1 and S2 (R 0.01 each, a 1000 Pa fan on the way out): by
# symmetry every middle node stands halfway between the two ends, the branches among
# them carry nothing and R_core = 1 / (1/sqrt(0.1) + (n - 2)/sqrt(0.2))^2, so
# Q = sqrt(1000 / (0.02 + R_core)). Their zero-flow branches and wide nodes once left
# the node law above its tolerance (round-off of conductance times pressure).

def star(n):
    return network([branch("in", "S1", "H", 0.01)]
                   + [branch(f"a{i}", "H", f"L{i}", 0.1) for i in range(n)]
                   + [branch(f"b{i}", f"L{i}", "S2", 0.1, fan_pressure_pa=500.0) for i in range(n)],
                   [node("S1", True), node("S2", True)])


def complete(n):
    core = [branch(f"k{i}_{j}", f"n{i}", f"n{j}", 0.1) for i in range(n) for j in range(i + 1, n)]
    return network([branch("in", "S1", "n0", 0.01)] + core
                   + [branch("out", f"n{n - 1}", "S2", 0.01, fan_pressure_pa=1000.0)],
                   [node("S1", True), node("S2", True)])


@pytest.mark.parametrize("build, n, q_total", [
    (star, 5000, 5000 * math.sqrt(500.0 / (0.2 + 0.01 * 5000**2))),
    (complete, 80, math.sqrt(1000.0 / (0.02 + 1.0 / (1.0 / math.sqrt(0.1)
                                                       + 78 / math.sqrt(0.2)) ** 2))),
])
def test_a_node_of_many_branches_balances_to_round_off(build, n, q_total):
    r = solve(build(n))
    assert r.converged and r.iterations <= 8
    assert r.max_node_residual_m3s < 1e-9
    flows = {b.branch_id: b.q_m3min for b in r.branches}
    assert flows["in"] / 60.0 == pytest.approx(q_total, rel=1e-12)
    if build is complete:
        # Zero, as far as the square law fixes a flow near zero: sqrt(round-off of the
        # pressures / R), some 1e-6 m3/s.
        middle = [flows[f"k{i}_{j}"] for i in range(1, n - 1) for j in range(i + 1, n - 1)]
        assert max(map(abs, middle)) / 60.0 < 1e-5


def test_the_cross_cuts_of_identical_entries_carry_no_air():
    # Three identical entries A -> B of 50 segments, a cross-cut between neighbours at
    # every station: by symmetry the cross-cuts carry nothing. Solved for the pressures,
    # they kept round-off flows of up to 1e-7 m3/s, each way, above what the contaminant
    # transport takes for still air (1e-9 m3/s): false recirculation loops.
    entries = [branch(f"e{d}_{k}", "A" if k == 0 else f"d{d}_{k - 1}",
                      "B" if k == 49 else f"d{d}_{k}", 0.05) for d in range(3) for k in range(50)]
    cuts = [branch(f"x{d}_{k}", f"d{d}_{k}", f"d{d + 1}_{k}", 0.2) for d in range(2)
            for k in range(49)]
    r = solve(network([branch("in", "S1", "A", 0.01),
                       branch("fan", "B", "S2", 0.01, fan_pressure_pa=1500.0)] + entries + cuts,
                      [node("S1", True), node("S2", True)]))
    assert r.converged
    assert max(abs(b.q_m3s) for b in r.branches if b.branch_id.startswith("x")) < 1e-12


def test_a_loop_with_nothing_to_drive_it_carries_nothing_from_the_first_step():
    # N0 hangs from the surface node N2 by two airways (a loop N2 - N0 - N2) and, beyond
    # a fan, by a branch held at 0: nothing drives the loop. Its drop after the first
    # solve is a unit in the last place of 140 Pa, which the square law once took for a
    # flow of 9e-7 m3/s (and, just within the node tolerance, called converged).
    net = network([branch("b0", "N0", "N1", 1.3445521082939567, fan_pressure_pa=500.0,
                          nvp_pa=150.0),
                   branch("b1", "N0", "N2", 4.524809981288904),
                   branch("b2", "N2", "N3", 0.009381849932528009),
                   branch("b3", "N2", "N0", 0.037976395498242076),
                   branch("b4", "N1", "N3", 0.014835833688293623, fixed_q_m3min=0.0, nvp_pa=-80.0)],
                  [node("N2", True, 140.08770828380364), node("N3", inflow=-1543.8449983194264)])
    r = solve(net)
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert r.converged and abs(q["b1"]) < 1e-9 and abs(q["b3"]) < 1e-9
    assert r.max_node_residual_m3s < 1e-12 and q["b2"] == pytest.approx(1543.8449983194264)


# ---------------------------------------------------------------------------
# A nodal matrix that cannot be factorised is reported, not raised
# ---------------------------------------------------------------------------

def test_unfactorisable_matrix_is_a_warned_result():
    # R = 1e308 is finite, but its slope 2 R |Q| is not: the conductances of both
    # branches at X are 0 and so is X's pivot.
    net = network([branch("a", "S", "X", 1e308), branch("b", "X", "E", 1e308)],
                  [node("S", True, 10.0), node("E", True)])
    r = solve(net)
    assert not r.converged and r.iterations == 1
    assert r.warnings == [
        "NO CONVERGIO: la matriz nodal no pudo factorizarse (red mal condicionada). "
        "Resultados NO confiables."]


# ---------------------------------------------------------------------------
# Airways of both network solvers: no air at or below absolute zero
# ---------------------------------------------------------------------------

NOT_FINITE = ("El parametro 'dry_bulb_temp_c [C] - Temperatura bulbo seco' debe ser un numero "
              "finito (recibido NaN o infinito).")
BELOW_ZERO = ("El parametro 'dry_bulb_temp_c [C] - Temperatura bulbo seco' debe ser mayor que el "
              "cero absoluto (-273.15 C). Valor recibido: ")
NON_FINITE_BRANCH = ("ramal 'g': resistencia o presiones no finitas (revisar los datos del ramal "
                     "y la atmosfera).")


def gallery():
    a = t.AirwayParams()
    a.length_m, a.perimeter_m, a.area_m2, a.atkinson_k = 100.0, 10.0, 5.0, 0.01
    return a


def newton_with_airway(atm):
    b = branch("g", "S", "E", 0.0)
    b.airway = gallery()
    return t.MineNetworkSolver.solve(network([b], [node("S", True), node("E", inflow=-60.0)]), atm)


def hardy_cross_with_airway(atm):
    g, f = t.NetworkBranch(), t.NetworkBranch()
    g.branch_id, g.from_node, g.to_node, g.airway = "g", "A", "B", gallery()
    f.branch_id, f.from_node, f.to_node, f.r_manual, f.fan_pressure_pa = "f", "B", "A", 1.0, 100.0
    d = t.NetworkDefinition()
    d.branches = [g, f]
    return t.NetworkSolver.solve(d, atm)


@pytest.mark.parametrize("temp, newton_text, hc_text", [
    (-300.0, BELOW_ZERO + "-300.000000", BELOW_ZERO + "-300.000000"),
    (-273.15, NON_FINITE_BRANCH, BELOW_ZERO + "-273.150000"),  # the older check comes first
    (math.inf, NOT_FINITE, NOT_FINITE),
    (-math.inf, NOT_FINITE, NOT_FINITE),
    (math.nan, NON_FINITE_BRANCH, NOT_FINITE),
])
def test_network_airways_reject_air_at_or_below_absolute_zero(temp, newton_text, hc_text):
    atm = t.AtmosphericParams()
    atm.dry_bulb_temp_c = temp
    for solve_with, text in ((newton_with_airway, newton_text), (hardy_cross_with_airway, hc_text)):
        with pytest.raises(ValueError) as exc:
            solve_with(atm)
        assert str(exc.value) == "Error de dominio [Tirova]: " + text
    atm.dry_bulb_temp_c = -273.14  # cold, but air
    assert newton_with_airway(atm).branches[0].r_ns2m8 > 0.0
    assert hardy_cross_with_airway(atm).branches[0].r_ns2m8 > 0.0


# ---------------------------------------------------------------------------
# A fan that settles on its stall slope converges like Newton
# ---------------------------------------------------------------------------
# S (180 Pa) -> N1 -> E (20 Pa): R 1.5 in the intake, R 0.008 and two fans in parallel
# in the return; their operating point lies on the rising part of the curve, where the
# branch law's slope is below its floor. A blind heading with a fan hangs from N1.

STALL_CURVE = [(1150.0, 4550.0), (2300.0, 5690.0), (3450.0, 5000.0), (4600.0, 3410.0)]
LEAF_CURVE = [(2400.0, 3790.0), (4800.0, 4730.0), (7200.0, 4170.0), (9600.0, 2840.0)]


def curve_fan(fan_id, bid, points, units):
    f = t.MineNetworkFan()
    f.fan_id, f.branch_id, f.parallel_units = fan_id, bid, units
    f.curve = t.FanCurve()
    pts = []
    for q, p in points:
        pt = t.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa = q, p
        pts.append(pt)
    f.curve.points, f.curve.rated_density_kg_m3 = pts, t.calculate_density_kg_m3(0.0, 20.0)
    return f


def catalogue(points, u):
    """Linear interpolation of the catalogue, the first point held flat below it."""
    if u <= points[0][0]:
        return points[0][1]
    for (q0, p0), (q1, p1) in zip(points, points[1:]):
        if u <= q1:
            return p0 + (u - q0) / (q1 - q0) * (p1 - p0)
    raise AssertionError("beyond the catalogue")


@pytest.mark.parametrize("with_leaf", [False, True])
def test_fan_on_its_stall_slope(with_leaf):
    branches = [branch("in", "S", "N1", 1.5), branch("ret", "N1", "E", 0.008)]
    fans = [curve_fan("VP", "ret", STALL_CURVE, 2)]
    if with_leaf:
        branches.append(branch("leaf", "N1", "L", 1.0))
        fans.append(curve_fan("VL", "leaf", LEAF_CURVE, 3))
    net = network(branches, [node("S", True, 180.0), node("E", True, 20.0)])
    net.fans = fans
    r = solve(net)
    # Independent figure: 180 - 1.5 q^2 = 20 + 0.008 q^2 - F(60 q / 2), by bisection
    # (the left side falls faster than the fan rises: one root).
    lo, hi = 30.0, 4600.0 / 30.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if 160.0 - 1.508 * mid * mid + catalogue(STALL_CURVE, 30.0 * mid) > 0.0:
            lo = mid
        else:
            hi = mid
    assert 1150.0 < 30.0 * lo < 2300.0  # on the stall slope
    q = {b.branch_id: b.q_m3min for b in r.branches}
    assert r.converged
    assert q["ret"] == pytest.approx(60.0 * lo, rel=1e-10) and q["in"] == pytest.approx(q["ret"])
    # Newton converges in a handful of iterations; the slope floors alone needed 20
    # here, and the blind heading's fan kept it from converging at all.
    assert r.iterations <= 12
    if with_leaf:
        assert q["leaf"] == 0.0
        p = pressures(r)
        assert p["L"] - p["N1"] == pytest.approx(3790.0, rel=1e-12)


# A random network on which Newton cycles from the projected first step (its curve fan
# going round the peak, the residual back at the same values every three iterations):
# the solve notices the stall and starts again from the plain starting flows.
CYCLING_BRANCHES = [
    ("b0", "N0", "N1", 0.004007039200020809, {}),
    ("b1", "N0", "N2", 0.008568375965832707,
     {"regulator_r_ns2m8": 3.0, "fan_pressure_pa": 500.0, "nvp_pa": -80.0}),
    ("b2", "N2", "N3", 0.03346118089594769, {}),
    ("b3", "N0", "N4", 0.8828334425528565, {"regulator_r_ns2m8": 3.0, "nvp_pa": -80.0}),
    ("b4", "N3", "N5", 4.847316120059403, {}),
    ("b5", "N2", "N6", 0.04798664077451654, {}),
    ("b6", "N7", "N0", 3.048073775803773, {"regulator_r_ns2m8": 3.0}),
    ("b7", "N6", "N8", 0.8961102898238383, {"fan_pressure_pa": 2500.0}),
    ("b8", "N9", "N6", 0.6764048930898786, {}),
    ("b9", "N10", "N4", 0.04387095848592582, {"nvp_pa": -80.0}),
    ("b10", "N8", "N11", 0.008810898342334183, {"regulator_r_ns2m8": 3.0}),
    ("b11", "N8", "N12", 0.0011573890272866653, {"nvp_pa": -80.0}),
    ("b12", "N13", "N10", 0.0011085297639154429, {}),
    ("b13", "N4", "N14", 0.0031577214831613664, {}),
    ("b14", "N15", "N11", 0.0016104040853595878, {}),
    ("b15", "N0", "N16", 1.403559176407761, {}),
    ("b16", "N12", "N13", 0.76343030912635, {"regulator_r_ns2m8": 3.0, "fan_pressure_pa": 500.0}),
    ("b17", "N5", "N9", 0.06983641817899854, {}),
    ("b18", "N15", "N9", 0.1639021129284557, {"fan_pressure_pa": 500.0, "nvp_pa": 150.0}),
    ("b19", "N12", "N4", 8.071670761400728, {}),
    ("b20", "N3", "N12", 0.027230388890549444, {"nvp_pa": 150.0}),
    ("b21", "N5", "N7", 0.004714030475087682, {}),
    ("b22", "N10", "N12", 2.197872717686457, {"fan_pressure_pa": 2500.0}),
    ("b23", "N16", "N2", 9.854365948399206, {"fan_pressure_pa": 2500.0}),
    ("b24", "N12", "N3", 8.533742931056599, {}),
    ("b25", "N14", "N0", 3.6550766157418644, {}),
    ("b26", "N1", "N7", 0.004068918465489362, {}),
    ("b27", "N0", "N14", 0.01079708846386098, {"nvp_pa": 150.0, "fixed_q_m3min": -17.308743231119706}),
    ("b28", "N1", "N3", 0.00990909759370973, {"fixed_q_m3min": 1454.4529110916774}),
    ("b29", "N6", "N15", 0.007783107749084218, {"fan_pressure_pa": 2500.0, "nvp_pa": -80.0}),
]
CYCLING_FAN = [(1617.2729050929847, 4059.6513368619158), (3234.5458101859695, 5074.564171077394),
               (4851.818715278954, 4465.616470548108), (6469.091620371939, 3044.7385026464367)]


def test_a_newton_cycle_is_left_for_the_plain_start():
    net = t.MineNetwork()
    net.branches = [branch(bid, a, b, r, **kw) for bid, a, b, r, kw in CYCLING_BRANCHES]
    net.nodes = [node("N14", True, 123.08984204934467), node("N9", inflow=-188.43723270686814),
                 node("N1", inflow=2920.8641210675933)]
    net.fans = [fan("b0", CYCLING_FAN, fan_id="F0")]
    r = solve(net)
    assert r.converged and r.iterations <= 30
    # The node law, from the reported flows and inflows alone.
    balance = {}
    for b in r.branches:
        balance[b.from_node] = balance.get(b.from_node, 0.0) - b.q_m3s
        balance[b.to_node] = balance.get(b.to_node, 0.0) + b.q_m3s
    for n in r.nodes:
        if not n.fixed_pressure:
            assert abs(balance[n.node_id] + n.inflow_m3min / 60.0) <= 1e-6


def test_a_rated_density_whose_site_factor_overflows_is_a_domain_error():
    net = network([branch("a", "S", "X", 0.5), branch("b", "X", "S", 0.5)], [node("S", True)])
    f = fan("a", fan_id="F0")
    curve = f.curve
    curve.rated_density_kg_m3 = 5e-324  # positive, but 1.2 / 5e-324 is infinite
    f.curve = curve
    net.fans = [f]
    with pytest.raises(ValueError, match="factor de densidad de sitio no es finito") as exc:
        solve(net)
    assert exc.value.path == "network.fans[0].curve.rated_density_kg_m3"


def test_a_dead_end_whose_pressure_overflows_is_not_a_balance():
    # Two fixed fans of 1e308 Pa in series up a blind heading: no flow there, and the far
    # end's pressure, through the branch laws, is beyond the largest double.
    extra = [branch("d1", "HUB", "D1", 1.0, fan_pressure_pa=1e308),
             branch("d2", "D1", "D2", 1.0, fan_pressure_pa=1e308)]
    r = solve(network(main_line() + extra, MAIN_NODES))
    assert not r.converged
    assert r.warnings[0].startswith("NO CONVERGIO: la iteracion produjo un valor no finito")


def test_a_surface_exchange_that_overflows_is_not_a_balance():
    # The largest double in m3/min, held: in m3/s and back, the portal's exchange overflows.
    r = solve(network([branch("a", "S1", "X", 1.0, fixed_q_m3min=1.7976931348623157e308),
                       branch("b", "X", "S2", 1.0)], [node("S1", True), node("S2", True)]))
    assert not r.converged
    assert any(w.startswith("NO CONVERGIO: la iteracion produjo un valor no finito") for w in r.warnings)
