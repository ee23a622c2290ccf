"""The mine in space: node coordinates, airway lengths from them, and natural
ventilation from elevations and air temperatures."""
import math
import pickle

import pytest

import tirova as t

G = 9.80665
R_AIR = 287.05  # as the atmosphere subsystem


def node(node_id, z=None, surface=False, temp=None, x=0.0, y=0.0):
    n = t.MineNetworkNode()
    n.node_id, n.surface = node_id, surface
    n.x_m, n.y_m, n.z_m = x, y, z
    if temp is not None:
        n.air_temp_c = temp
    return n


def branch(branch_id, a, b, r=0.1, temp=None, nvp=0.0):
    x = t.MineNetworkBranch()
    x.branch_id, x.from_node, x.to_node, x.r_manual, x.nvp_pa = branch_id, a, b, r, nvp
    if temp is not None:
        x.air_temp_c = temp
    return x


def site(altitude=1000.0, temp=15.0):
    atm = t.AtmosphericParams()
    atm.altitude_masl, atm.dry_bulb_temp_c = altitude, temp
    return atm


def two_shafts(depth, t_down, t_up, nvp=0.0, r=(0.1, 0.05, 0.15)):
    """Two shafts of equal depth from the surface, joined by a level drift."""
    net = t.MineNetwork()
    net.branches = [branch("down", "s1", "b1", r[0], temp=t_down),
                    branch("level", "b1", "b2", r[1], nvp=nvp),
                    branch("up", "b2", "s2", r[2], temp=t_up)]
    net.nodes = [node("s1", 1000.0, True), node("b1", 1000.0 - depth, x=5.0),
                 node("b2", 1000.0 - depth, x=800.0), node("s2", 1000.0, True, x=805.0)]
    return net


def log_mean_pressure_pa(atm, z_a, z_b):
    """The outside air's mean pressure over [z_a, z_b], computed here on its own:
    isothermal hydrostatic profile through the site pressure, averaged by quadrature."""
    p_site = t.calculate_pressure_kpa(atm.altitude_masl) * 1000.0
    scale = R_AIR * (atm.dry_bulb_temp_c + 273.15) / G
    n = 2000
    total = 0.0
    for k in range(n):  # midpoint rule
        z = z_a + (z_b - z_a) * (k + 0.5) / n
        total += p_site * math.exp(-(z - atm.altitude_masl) / scale)
    return total / n


@pytest.mark.parametrize("depth, t_down, t_up", [(500.0, 5.0, 25.0), (1200.0, 30.0, 12.0),
                                                 (80.0, -10.0, 3.0)])
def test_two_shafts_give_g_h_delta_rho_and_drive_the_square_law(depth, t_down, t_up):
    atm = site()
    result = t.MineNetworkSolver.solve(two_shafts(depth, t_down, t_up), atm)
    assert result.converged and result.warnings == []
    down, level, up = result.branches
    # Densities: the ideal gas at the mean outside pressure over the shaft's depth.
    p_mean = log_mean_pressure_pa(atm, 1000.0, 1000.0 - depth)
    for b, temp in ((down, t_down), (up, t_up)):
        assert b.has_elevation and b.column_temp_c == temp
        assert b.column_density_kg_m3 == pytest.approx(p_mean / (R_AIR * (temp + 273.15)), rel=1e-9)
    assert level.gravity_nvp_pa == 0.0 and level.rise_m == 0.0
    nvp = G * depth * (down.column_density_kg_m3 - up.column_density_kg_m3)
    [loop] = result.natural_loops
    assert loop.through_surface
    assert loop.nvp_pa == pytest.approx(nvp, rel=1e-12)
    # Oriented along the flow it drives: R_total Q |Q| = NVP around the loop.
    q = down.q_m3s
    assert q * nvp > 0
    assert 0.3 * q * abs(q) == pytest.approx(nvp, rel=1e-9)
    assert [b.q_m3s for b in result.branches] == pytest.approx([q, q, q], rel=1e-14)


def test_classical_hydrostatic_two_column_method_agrees():
    # Thakur (2019), Advanced Mine Ventilation, sec. 6.7.1.1, eq. 6.7: each shaft an
    # isothermal static column, ln(P_bottom / P_top) = g D / (R T_mean); with equal
    # collar pressures NVP = (P2 - P1) - (P3 - P4). D = 600 m, downcast 8 C (as the
    # surface), upcast 28 C, collars at 101.325 kPa. That method computes each
    # column's pressure from its own temperature (a closed door at the bottom: the
    # whole NVP stands across it), ours from the outside air (the shaft bottoms at
    # one pressure). A flowing mine lies between the two; they differ by about
    # rho g D / (2 P) of the NVP: 3.3 % here.
    depth, t_d, t_u = 600.0, 8.0, 28.0
    p1 = 101325.0
    p2 = p1 * math.exp(G * depth / (R_AIR * (t_d + 273.15)))
    p3 = p1 * math.exp(G * depth / (R_AIR * (t_u + 273.15)))
    classical = (p2 - p1) - (p3 - p1)
    atm = site(altitude=1000.0, temp=t_d)
    atm.barometric_pressure_kpa = 101.325
    result = t.MineNetworkSolver.solve(two_shafts(depth, t_d, t_u), atm)
    ours = result.natural_loops[0].nvp_pa
    assert classical == pytest.approx(526.44, abs=0.01)
    assert ours == pytest.approx(508.94, abs=0.01)
    rho = 101325.0 / (R_AIR * (t_u + 273.15))
    assert 0.0 < classical - ours < 1.2 * rho * G * depth / (2.0 * p1) * classical
    # The downcast, at the surface temperature, matches that column exactly.
    assert result.branches[0].gravity_nvp_pa == 0.0


def test_isothermal_mine_has_no_natural_ventilation_and_declared_nvp_adds():
    atm = site(temp=15.0)
    still = t.MineNetworkSolver.solve(two_shafts(700.0, 15.0, 15.0), atm)
    assert all(b.gravity_nvp_pa == 0.0 for b in still.branches)
    assert still.natural_loops[0].nvp_pa == 0.0
    assert all(abs(b.pressure_drop_pa) < 1e-8 for b in still.branches)
    # A declared NVP keeps working alongside the computed one and adds to it.
    warm = t.MineNetworkSolver.solve(two_shafts(700.0, 5.0, 25.0, nvp=40.0), atm)
    loop = warm.natural_loops[0]
    assert loop.nvp_pa == pytest.approx(loop.gravity_nvp_pa + 40.0, rel=1e-14)
    q = warm.branches[0].q_m3s
    assert 0.3 * q * abs(q) == pytest.approx(loop.nvp_pa, rel=1e-9)


def test_temperature_sources_and_surface_air():
    atm = site(temp=2.0)
    net = t.MineNetwork()
    net.branches = [branch("a", "s", "m"), branch("b", "m", "n"), branch("c", "n", "k", temp=40.0),
                    branch("d", "k", "s2")]
    net.nodes = [node("s", 3000.0, True), node("m", 2800.0, temp=10.0), node("n", 2700.0),
                 node("k", 2650.0), node("s2", 3000.0, True, temp=6.0)]
    result = t.MineNetworkSolver.solve(net, atm)
    temps = [b.column_temp_c for b in result.branches]
    # surface (site air) with m; m alone; the branch's own; k has none: the surface node's own.
    assert temps == [6.0, 10.0, 40.0, 6.0]


def test_no_elevation_leaves_results_as_they_were():
    plain = two_shafts(500.0, 5.0, 25.0)
    nodes = plain.nodes
    for n in nodes:
        n.z_m = None
    plain.nodes = nodes
    result = t.MineNetworkSolver.solve(plain, site())
    assert result.natural_loops == []
    assert all(not b.has_elevation and b.gravity_nvp_pa == 0.0 for b in result.branches)
    assert all(abs(b.pressure_drop_pa) < 1e-8 for b in result.branches)


def test_loops_cover_a_meshed_network_and_close_kirchhoff():
    # A 3 x 3 grid of levels with a warm corner, two surface nodes: each fundamental
    # loop's NVP equals the sum of the solved pressure losses around it.
    net = t.MineNetwork()
    branches, nodes = [], [node("s1", 500.0, True, x=-10.0), node("s2", 520.0, True, x=310.0, y=300.0)]
    for i in range(3):
        for j in range(3):
            nodes.append(node(f"n{i}{j}", 100.0 * i + 20.0 * j, x=150.0 * j, y=150.0 * i,
                              temp=10.0 + 5.0 * i * j))
            if j < 2:
                branches.append(branch(f"h{i}{j}", f"n{i}{j}", f"n{i}{j + 1}", 0.05 + 0.01 * i))
            if i < 2:
                branches.append(branch(f"v{i}{j}", f"n{i}{j}", f"n{i + 1}{j}", 0.07 + 0.01 * j))
    branches += [branch("in", "s1", "n00", 0.02), branch("out", "n22", "s2", 0.03)]
    net.branches, net.nodes = branches, nodes
    result = t.MineNetworkSolver.solve(net, site(altitude=500.0, temp=0.0))
    assert result.converged
    by_id = {b.branch_id: b for b in result.branches}
    assert len(result.natural_loops) == len(branches) - 10 + 1  # surface nodes joined: 10 vertices
    assert sum(lp.through_surface for lp in result.natural_loops) >= 1
    for lp in result.natural_loops:
        assert len(set(lp.branch_ids)) == len(lp.branch_ids)
        loss = sum(d * by_id[b].pressure_drop_pa for b, d in zip(lp.branch_ids, lp.directions))
        assert loss == pytest.approx(lp.nvp_pa, abs=1e-6)


def test_length_from_end_nodes():
    airway = t.AirwayParams()
    airway.perimeter_m, airway.area_m2, airway.atkinson_k = 14.0, 12.0, 0.012
    net = t.MineNetwork()
    b = branch("rampa", "a", "b", r=0.0)
    b.airway = airway
    net.branches = [b, branch("x", "b", "a", 0.2)]
    net.nodes = [node("a", 1000.0, True, x=0.0, y=0.0), node("b", 988.0, x=3.0, y=4.0 * 10)]
    result = t.MineNetworkSolver.solve(net, site())
    out = result.branches[0]
    assert net.branches[0].airway.length_m == 0.0  # the caller's record is left as it was
    assert out.length_from_nodes
    assert out.length_m == pytest.approx(math.hypot(3.0, 40.0, 12.0), rel=1e-15)
    # The same airway with that length given gives the same resistance, bit for bit.
    airway.length_m = out.length_m
    b.airway = airway
    net.branches = [b, branch("x", "b", "a", 0.2)]
    given = t.MineNetworkSolver.solve(net, site()).branches[0]
    assert not given.length_from_nodes and given.r_ns2m8 == out.r_ns2m8


@pytest.mark.parametrize("where, field, value, path", [
    ("node", "x_m", math.nan, "network.nodes[1].x_m"),
    ("node", "y_m", math.inf, "network.nodes[1].y_m"),
    ("node", "z_m", -math.inf, "network.nodes[1].z_m"),
    ("node", "z_m", 20000.0, "network.nodes[1].z_m"),
    ("node", "air_temp_c", -273.15, "network.nodes[1].air_temp_c"),
    ("node", "air_temp_c", math.nan, "network.nodes[1].air_temp_c"),
    ("branch", "air_temp_c", -300.0, "network.branches[0].air_temp_c"),
])
def test_hostile_space_values_are_domain_errors(where, field, value, path):
    net = two_shafts(500.0, 5.0, 25.0)
    records = net.nodes if where == "node" else net.branches
    setattr(records[1 if where == "node" else 0], field, value)
    if where == "node":
        net.nodes = records
    else:
        net.branches = records
    before = t.to_dict(net)
    with pytest.raises(ValueError) as exc:
        t.MineNetworkSolver.solve(net, site())
    assert str(exc.value).startswith("Error de dominio [Tirova]: ")
    assert exc.value.path == path
    assert t.records_equal(net, t.from_dict(t.MineNetwork, before))


def test_coincident_ends_with_length_from_nodes_is_a_domain_error():
    airway = t.AirwayParams()
    airway.perimeter_m, airway.area_m2, airway.atkinson_k = 14.0, 12.0, 0.012
    b = branch("cero", "a", "b", r=0.0)
    b.airway = airway
    net = t.MineNetwork()
    net.branches = [b, branch("x", "b", "a", 0.2)]
    net.nodes = [node("a", 100.0, True, x=1.0, y=2.0), node("b", 100.0, x=1.0, y=2.0)]
    with pytest.raises(ValueError) as exc:
        t.MineNetworkSolver.solve(net, site())
    assert "coinciden" in str(exc.value)
    assert exc.value.path == "network.branches[0].airway.length_m"


def test_prepared_network_keeps_natural_figures_bit_for_bit():
    net = two_shafts(500.0, 5.0, 25.0)
    prepared = t.MinePreparedNetwork(net, site())
    prepared.set_r_manual("level", 0.2)
    again = prepared.solve()
    changed = two_shafts(500.0, 5.0, 25.0, r=(0.1, 0.2, 0.15))
    fresh = t.MineNetworkSolver.solve(changed, site())
    assert pickle.dumps(again) == pickle.dumps(fresh)


def test_layout_one_states_load_with_no_space():
    # A node and a branch pickled before coordinates existed (layout 1).
    n = t.MineNetworkNode.__new__(t.MineNetworkNode)
    n.__setstate__((1, "s", True, 5.0, 0.0))
    assert n.surface and n.pressure_pa == 5.0 and n.z_m is None and n.air_temp_c is None
    b = t.MineNetworkBranch.__new__(t.MineNetworkBranch)
    b.__setstate__((1, "a", "s", "x", None, 0.1, 0.0, 0.0, 0.0, None))
    assert b.r_manual == 0.1 and b.air_temp_c is None


def test_site_air_below_absolute_zero_is_refused_once_elevations_need_it():
    atm = site(temp=-300.0)
    with pytest.raises(ValueError) as exc:
        t.MineNetworkSolver.solve(two_shafts(300.0, 5.0, 25.0), atm)
    assert str(exc.value).startswith("Error de dominio [Tirova]: ")
    assert exc.value.path == "atm.dry_bulb_temp_c"
