"""Mine network model and its Newton (global gradient) solver: model features,
equivalences with the Hardy Cross solver, warnings and domain errors."""
import math

import pytest

import tirova as t

ATM = t.AtmosphericParams()
RHO_SITE = t.calculate_density_kg_m3(0.0, 20.0)
PREFIX = "Error de dominio [Tirova]: "


def branch(bid, a, b, r=1.0, **fields):
    x = t.MineNetworkBranch()
    x.branch_id, x.from_node, x.to_node, x.r_manual = bid, a, b, r
    for k, v in fields.items():
        setattr(x, k, v)
    return x


def node(nid, surface=False, pressure=0.0, inflow=0.0):
    n = t.MineNetworkNode()
    n.node_id, n.surface, n.pressure_pa, n.inflow_m3min = nid, surface, pressure, inflow
    return n


def curve(points, fan_id="F1", rho=RHO_SITE):
    c = t.FanCurve()
    c.fan_id = fan_id
    pts = []
    for q, p in points:
        fp = t.FanCurvePoint()
        fp.q_m3min, fp.pressure_pa = q, p
        pts.append(fp)
    c.points = pts
    c.rated_density_kg_m3 = rho
    return c


# The catalogue of the fan calculator's examples (m3/min, Pa).
C_POINTS = [(1000.0, 2000.0), (2000.0, 2500.0), (3000.0, 2200.0), (4000.0, 1500.0)]


def fan(bid, points=C_POINTS, fan_id="F1", units=1, rho=RHO_SITE):
    f = t.MineNetworkFan()
    f.fan_id, f.branch_id, f.curve, f.parallel_units = fan_id, bid, curve(points, fan_id, rho), units
    return f


def network(branches, nodes=(), fans=()):
    n = t.MineNetwork()
    n.branches, n.nodes, n.fans = list(branches), list(nodes), list(fans)
    return n


def solve(net, **params):
    p = t.MineNetworkSolverParams()
    for k, v in params.items():
        setattr(p, k, v)
    return t.MineNetworkSolver.solve(net, ATM, p)


def flows(result):
    return {b.branch_id: b.q_m3min for b in result.branches}


def pressures(result):
    return {n.node_id: n.pressure_pa for n in result.nodes}


# ---------------------------------------------------------------------------
# Closed networks: the Hardy Cross contract's networks solve to the same flows
# ---------------------------------------------------------------------------

def hc_branch(bid, a, b, r, fan_pa=0.0):
    x = t.NetworkBranch()
    x.branch_id, x.from_node, x.to_node, x.r_manual, x.fan_pressure_pa = bid, a, b, r, fan_pa
    return x


def test_two_branch_loop_from_definition_is_exact():
    d = t.NetworkDefinition()
    d.branches = [hc_branch("0", "A", "B", 1.0, 100.0), hc_branch("1", "B", "A", 1.0)]
    m = t.MineNetworkSolver.from_definition(d)
    assert [b.fan_pressure_pa for b in m.branches] == [100.0, 0.0]
    assert m.nodes == [] and m.fans == []
    r = t.MineNetworkSolver.solve(m, ATM)
    assert r.converged and r.warnings == []
    for b in r.branches:
        assert b.q_m3min == pytest.approx(60.0 * math.sqrt(50.0), rel=1e-12)
        assert b.pressure_drop_pa == pytest.approx(50.0, rel=1e-12)
    # Closed network: the first node is the 0 Pa reference; the fan lifts B by 50 Pa.
    nodes = {n.node_id: n for n in r.nodes}
    assert nodes["A"].fixed_pressure and nodes["A"].pressure_pa == 0.0
    assert not nodes["B"].fixed_pressure
    assert nodes["B"].pressure_pa == pytest.approx(50.0, rel=1e-12)
    assert r.branches[0].fan_pressure_pa == 100.0
    hc = t.NetworkSolver.solve(d, ATM)
    assert hc.branches[0].q_m3min == pytest.approx(r.branches[0].q_m3min, abs=0.6)


def grid_definition(n, fan_pa=800.0):
    """n x n grid closed through 'superficie': intake at one corner, fan at the other."""
    branches = []
    k = 0
    for i in range(n):
        for j in range(n):
            for di, dj in ((0, 1), (1, 0)):
                if i + di < n and j + dj < n:
                    r = 0.02 + 0.01 * ((7 * k) % 5)
                    branches.append(hc_branch(f"g{k}", f"n{i}_{j}", f"n{i + di}_{j + dj}", r))
                    k += 1
    branches.append(hc_branch("intake", "superficie", "n0_0", 0.01))
    branches.append(hc_branch("fan", f"n{n - 1}_{n - 1}", "superficie", 0.01, fan_pa))
    d = t.NetworkDefinition()
    d.branches = branches
    return d


def test_closed_grid_agrees_with_a_tightly_converged_hardy_cross():
    d = grid_definition(6)
    params = t.SolverParams()
    params.tolerance_m3min = 1e-9
    params.max_iterations = 100000
    hc = t.NetworkSolver.solve(d, ATM, params)
    assert hc.converged
    r = t.MineNetworkSolver.solve(t.MineNetworkSolver.from_definition(d), ATM)
    assert r.converged and r.iterations <= 30
    for a, b in zip(hc.branches, r.branches):
        assert a.branch_id == b.branch_id
        assert b.q_m3min == pytest.approx(a.q_m3min, abs=1e-6)


def test_open_network_equals_the_closed_one_with_a_surface_node():
    closed = t.MineNetworkSolver.from_definition(grid_definition(5))
    # Open: the intake and the fan discharge end at surface nodes instead.
    open_branches = []
    for b in closed.branches:
        if b.branch_id == "intake":
            b.from_node = "portal"
        if b.branch_id == "fan":
            b.to_node = "chimenea"
        open_branches.append(b)
    opened = network(open_branches, [node("portal", True), node("chimenea", True)])
    rc, ro = solve(closed), solve(opened)
    assert rc.converged and ro.converged
    assert ro.node_count == rc.node_count + 1
    for a, b in zip(rc.branches, ro.branches):
        assert b.q_m3min == pytest.approx(a.q_m3min, abs=1e-9)
    portal = next(n for n in ro.nodes if n.node_id == "portal")
    stack = next(n for n in ro.nodes if n.node_id == "chimenea")
    q_intake = flows(ro)["intake"]
    assert portal.inflow_m3min == pytest.approx(q_intake, rel=1e-12)
    assert stack.inflow_m3min == pytest.approx(-q_intake, rel=1e-12)


# ---------------------------------------------------------------------------
# Model features
# ---------------------------------------------------------------------------

def test_main_fan_as_nodal_outflow_and_surface_pressure_offset():
    # Two intakes in parallel to an exhaust node that draws 3000 m3/min.
    branches = [branch("a", "S1", "X", 0.2), branch("b", "S2", "X", 0.8),
                branch("c", "X", "E", 0.1)]
    base = solve(network(branches, [node("S1", True), node("S2", True),
                                    node("E", inflow=-3000.0)]))
    assert base.converged
    q = flows(base)
    assert q["a"] + q["b"] == pytest.approx(3000.0, rel=1e-12)
    assert q["a"] / q["b"] == pytest.approx(2.0, rel=1e-9)  # sqrt(0.8 / 0.2)
    p = pressures(base)
    assert p["E"] == pytest.approx(-(0.2 * (q["a"] / 60) ** 2 + 0.1 * 50.0 ** 2), rel=1e-9)
    # Both surface nodes 100 Pa higher: same flows, every pressure 100 Pa higher.
    shifted = solve(network(branches, [node("S1", True, 100.0), node("S2", True, 100.0),
                                       node("E", inflow=-3000.0)]))
    assert flows(shifted) == pytest.approx(q, abs=1e-9)
    for k, v in pressures(shifted).items():
        assert v == pytest.approx(p[k] + 100.0, abs=1e-9)


def test_nvp_acts_like_a_fixed_fan_pressure_and_may_be_negative():
    def loop(**fields):
        return network([branch("up", "S", "A", 0.5, **fields), branch("down", "A", "S", 0.5)])
    with_fan = solve(loop(fan_pressure_pa=200.0))
    with_nvp = solve(loop(nvp_pa=200.0))
    assert flows(with_nvp) == pytest.approx(flows(with_fan), rel=1e-12)
    assert with_nvp.branches[0].nvp_pa == 200.0 and with_nvp.branches[0].fan_pressure_pa == 0.0
    reversed_ = solve(loop(nvp_pa=-200.0))
    assert flows(reversed_)["up"] == pytest.approx(-flows(with_nvp)["up"], rel=1e-12)


@pytest.mark.parametrize("target", [1500.0, 2500.0])
def test_fixed_quantity_reports_the_regulator_or_booster_that_holds_it(target):
    # Two splits between X and Y; the second must carry `target` m3/min.
    def net(**fields):
        return network([branch("in", "S", "X", 0.05), branch("left", "X", "Y", 0.4),
                        branch("right", "X", "Y", 0.4, **fields), branch("out", "Y", "E", 0.05)],
                       [node("S", True), node("E", inflow=-4000.0)])
    free = solve(net())
    assert flows(free)["right"] == pytest.approx(2000.0, rel=1e-9)
    fixed = solve(net(fixed_q_m3min=target))
    assert fixed.converged
    right = next(b for b in fixed.branches if b.branch_id == "right")
    assert right.fixed_quantity and right.q_m3min == target
    assert flows(fixed)["left"] == pytest.approx(4000.0 - target, rel=1e-9)
    if target < 2000.0:
        assert right.required_regulator_r_ns2m8 > 0.0 and right.required_booster_pa == 0.0
        check = solve(net(regulator_r_ns2m8=right.required_regulator_r_ns2m8))
    else:
        assert right.required_booster_pa > 0.0 and right.required_regulator_r_ns2m8 == 0.0
        check = solve(net(fan_pressure_pa=right.required_booster_pa))
    assert flows(check)["right"] == pytest.approx(target, rel=1e-9)


def test_airway_branch_resistance_velocity_and_art_248_warning():
    a = t.AirwayParams()
    a.airway_id, a.length_m, a.perimeter_m, a.area_m2 = "GAL", 500.0, 12.0, 9.0
    a.lining = t.AirwayLining.UnlinedTypical
    b = branch("gal", "S", "E", 0.0)
    b.airway = a
    r = solve(network([b], [node("S", True), node("E", inflow=-60.0)]))
    out = r.branches[0]
    assert out.r_ns2m8 == t.AtkinsonCalculator.calculate_resistance(a, ATM).r_total
    assert out.velocity_mps == pytest.approx(1.0 / 9.0, rel=1e-12)
    text = ("Ramal 'gal': velocidad 6.66667 m/min fuera del rango [20, 250] "
            "(DS 024-2016-EM, Art. 248)")
    assert out.warnings == [text] and r.warnings == [text] and r.converged


# ---------------------------------------------------------------------------
# Curve-driven fans
# ---------------------------------------------------------------------------

def fan_loop(r_fan=0.25, r_return=0.25, fans=None, fan_branch="fan"):
    return network([branch("fan", "S", "A", r_fan), branch("ret", "A", "S", r_return)],
                   fans=fans if fans is not None else [fan(fan_branch)])


def test_single_fan_in_a_loop_meets_the_operating_point_of_the_fan_calculator():
    r = solve(fan_loop())
    assert r.converged and r.warnings == []
    op = t.FanCalculator.operating_point(curve(C_POINTS), 0.5, ATM)
    f = r.fans[0]
    assert (f.fan_id, f.branch_id, f.in_curve_range) == ("F1", "fan", True)
    # The bisection stops at a 1e-6 m3/min bracket, Newton at round-off.
    assert f.q_m3min == pytest.approx(op.q_m3min, abs=1e-5)
    assert f.pressure_pa == pytest.approx(0.5 * (f.q_m3min / 60.0) ** 2, rel=1e-10)
    assert f.density_factor == pytest.approx(1.0) and f.air_density_kg_m3 == RHO_SITE
    assert r.branches[0].fan_pressure_pa == f.pressure_pa


def test_fan_curve_is_scaled_to_the_site_density():
    half = solve(fan_loop(fans=[fan("fan", rho=2.0 * RHO_SITE)]))
    f = half.fans[0]
    assert f.density_factor == 0.5
    # Pressure balance of the loop at half the catalogue pressure.
    assert f.pressure_pa == pytest.approx(0.5 * (f.q_m3min / 60.0) ** 2, rel=1e-10)
    points = dict(C_POINTS)
    assert f.pressure_pa < 0.5 * max(points.values())


def test_series_and_parallel_fans():
    doubled_p = [(q, 2.0 * p) for q, p in C_POINTS]
    doubled_q = [(2.0 * q, p) for q, p in C_POINTS]
    series = solve(fan_loop(fans=[fan("fan", fan_id="F1"), fan("fan", fan_id="F2")]))
    one_double = solve(fan_loop(fans=[fan("fan", doubled_p)]))
    assert flows(series) == pytest.approx(flows(one_double), rel=1e-9)
    assert [f.fan_id for f in series.fans] == ["F1", "F2"]
    assert series.fans[0].pressure_pa == pytest.approx(one_double.fans[0].pressure_pa / 2.0)

    parallel = solve(fan_loop(0.1, 0.1, fans=[fan("fan", units=2)]))
    wide = solve(fan_loop(0.1, 0.1, fans=[fan("fan", doubled_q)]))
    assert flows(parallel) == pytest.approx(flows(wide), rel=1e-9)
    assert parallel.fans[0].q_m3min == pytest.approx(flows(parallel)["fan"] / 2.0, rel=1e-12)
    # Two branches in parallel, each with its fan, carry what one branch of R/4 with
    # two parallel units carries.
    twin = solve(network([branch("f1", "S", "A", 0.4), branch("f2", "S", "A", 0.4),
                          branch("ret", "A", "S", 0.1)],
                         fans=[fan("f1", fan_id="F1"), fan("f2", fan_id="F2")]))
    assert flows(twin)["ret"] == pytest.approx(flows(parallel)["ret"], rel=1e-9)


def test_fan_beyond_its_catalogue_is_extrapolated_and_warned():
    r = solve(fan_loop(0.01, 0.01))  # almost no resistance: beyond the last point
    assert r.converged
    f = r.fans[0]
    assert not f.in_curve_range and f.q_m3min > 4000.0
    # The last segment (3000, 2200)-(4000, 1500) extended.
    assert f.pressure_pa == pytest.approx(2200.0 + (f.q_m3min - 3000.0) * -0.7, rel=1e-9)
    assert r.warnings == [
        "Ventilador 'F1' (ramal 'fan'): caudal por unidad " + fmt_g6(f.q_m3min) +
        " m3/min fuera del catalogo [1000, 4000]: presion extrapolada (ultimo tramo "
        "prolongado por encima, presion del primer punto por debajo o con flujo invertido). "
        "Punto de operacion NO confiable."]
    below = solve(fan_loop(50.0, 50.0))  # too resistive: below the first point
    f = below.fans[0]
    assert below.converged and not f.in_curve_range and f.q_m3min < 1000.0
    assert f.pressure_pa == pytest.approx(2000.0)
    assert f.q_m3min == pytest.approx(60.0 * math.sqrt(2000.0 / 100.0), rel=1e-9)


def test_fan_driven_backwards_is_warned():
    # A strong fixed-pressure fan in parallel forces air back through the curve fan.
    r = solve(network([branch("fan", "S", "A", 1.0), branch("p", "S", "A", 0.1,
                                                            fan_pressure_pa=20000.0),
                       branch("ret", "A", "S", 0.1)], fans=[fan("fan")]))
    f = r.fans[0]
    assert r.converged and f.q_m3min < 0.0 and not f.in_curve_range
    assert f.pressure_pa == 2000.0  # first catalogue point held
    assert len(r.warnings) == 1 and "o con flujo invertido" in r.warnings[0]


def fmt_g6(x):
    return f"{x:g}"


# ---------------------------------------------------------------------------
# Convergence reporting
# ---------------------------------------------------------------------------

# After the first (projected) step every branch law holds and the node law does not;
# after the second, the reverse: either residual alone keeps the balance unconverged.
@pytest.mark.parametrize("cap, unmet", [(1, "node"), (2, "pressure")])
def test_iteration_cap_reports_non_convergence_with_both_residuals(cap, unmet):
    r = solve(network([branch("a", "S", "X", 0.3), branch("b", "X", "E", 0.7),
                       branch("c", "S", "E", 2.0)],
                      [node("S", True), node("E", inflow=-2000.0)]), max_iterations=cap)
    assert not r.converged and r.iterations == cap
    if unmet == "node":
        assert r.max_node_residual_m3s > 1.0 and r.max_pressure_residual_pa <= 1e-9
    else:
        assert r.max_node_residual_m3s <= 1e-6 and r.max_pressure_residual_pa > 1.0
    assert r.warnings == [
        f"NO CONVERGIO en {cap} iteraciones de Newton (residuo de nudos "
        + fmt_g6(r.max_node_residual_m3s) + " m3/s, tolerancia 1e-06; residuo de presion "
        + fmt_g6(r.max_pressure_residual_pa) + " Pa, tolerancia 1e-09). Resultados NO confiables."]


def test_overflowing_network_is_a_result_not_a_crash():
    r = solve(network([branch("a", "S", "A", 1e-300, fan_pressure_pa=1e300),
                       branch("b", "A", "S", 1e-300)]))
    assert not r.converged
    assert r.warnings[-1].endswith("Resultados NO confiables.")


def test_a_network_without_free_nodes_needs_no_matrix():
    r = solve(network([branch("a", "S", "E", 2.0)], [node("S", True, 200.0), node("E", True)]))
    assert r.converged and r.iterations <= 30
    assert r.branches[0].q_m3min == pytest.approx(600.0, abs=1e-6)


# ---------------------------------------------------------------------------
# Domain errors
# ---------------------------------------------------------------------------

def _bad(kind):
    good = [branch("a", "S", "X", 1.0), branch("b", "X", "E", 1.0)]
    nodes = [node("S", True), node("E", inflow=-60.0)]
    params = {}
    fans = []
    if kind == "empty":
        good = []
    elif kind == "tolerance":
        params = {"node_tolerance_m3s": float("nan")}
    elif kind == "pressure_tolerance":
        params = {"pressure_tolerance_pa": 0.0}
    elif kind == "iterations":
        params = {"max_iterations": 0}
    elif kind == "duplicate":
        good.append(branch("a", "X", "E", 1.0))
    elif kind == "self_loop":
        good.append(branch("c", "X", "X", 1.0))
    elif kind == "no_source":
        good.append(branch("c", "X", "E", 0.0))
    elif kind == "regulator":
        good[0].regulator_r_ns2m8 = -1.0
    elif kind == "nvp":
        good[0].nvp_pa = float("inf")
    elif kind == "fixed_q":
        good[0].fixed_q_m3min = float("nan")
    elif kind == "node_unknown":
        nodes.append(node("Z"))
    elif kind == "node_duplicate":
        nodes.append(node("S", True))
    elif kind == "surface_inflow":
        nodes[0].inflow_m3min = 5.0
    elif kind == "fan_branch":
        fans = [fan("nope")]
    elif kind == "fan_curve":
        fans = [fan("a", [(1000.0, 10.0)])]
    elif kind == "fan_units":
        fans = [fan("a", units=0)]
    elif kind == "fan_duplicate":
        fans = [fan("a"), fan("b")]
    elif kind == "disconnected":
        good.append(branch("c", "P", "Q", 1.0))
    elif kind == "closed_unbalanced":
        nodes = [node("E", inflow=-60.0)]
    elif kind == "floating":
        good = [branch("a", "S", "X", 1.0, fixed_q_m3min=60.0), branch("b", "X", "E", 1.0)]
        nodes = [node("S", True), node("E", inflow=-60.0)]
    return network(good, nodes, fans), params


@pytest.mark.parametrize("kind, message", [
    ("empty", "la red no tiene ramales."),
    ("tolerance", "El parametro 'node_tolerance_m3s [m3/s] - Tolerancia de la ley de nudos' "
                  "debe ser un numero finito (recibido NaN o infinito)."),
    ("pressure_tolerance", "El parametro 'pressure_tolerance_pa [Pa] - Tolerancia de presion "
                           "de los ramales' debe ser estrictamente positivo (> 0). Valor "
                           "recibido: 0.000000. Verifique los datos de entrada del calculo de "
                           "ventilacion."),
    ("iterations", "El parametro 'max_iterations - Iteraciones maximas de Newton' debe ser un "
                   "entero positivo (> 0). Valor recibido: 0"),
    ("duplicate", "branch_id duplicado: 'a'."),
    ("self_loop", "self-loop no soportado (ramal 'c')."),
    ("no_source", "ramal 'c': la resistencia debe tener exactamente una fuente "
                  "(airway O r_manual > 0)."),
    ("regulator", "El parametro 'regulator_r_ns2m8 [Ns2/m8] - Resistencia del regulador' no "
                  "puede ser negativo. Valor recibido: -1.000000"),
    ("nvp", "El parametro 'nvp_pa [Pa] - Presion de ventilacion natural' debe ser un numero "
            "finito (recibido NaN o infinito)."),
    ("fixed_q", "El parametro 'fixed_q_m3min [m3/min] - Caudal fijo del ramal' debe ser un "
                "numero finito (recibido NaN o infinito)."),
    ("node_unknown", "el nodo 'Z' no pertenece a ningun ramal."),
    ("node_duplicate", "node_id duplicado: 'S'."),
    ("surface_inflow", "el nodo de superficie 'S' no admite caudal impuesto (intercambia con "
                       "la atmosfera lo que circule)."),
    ("fan_branch", "ventilador 'F1': el ramal 'nope' no existe en la red."),
    ("fan_curve", "FanCurve requiere al menos 2 puntos de catalogo."),
    ("fan_units", "El parametro 'parallel_units - Unidades en paralelo del ventilador' debe ser "
                  "un entero positivo (> 0). Valor recibido: 0"),
    ("fan_duplicate", "fan_id duplicado: 'F1'."),
    ("disconnected", "la red no es conexa (3 de 5 nodos alcanzables)."),
    ("closed_unbalanced", "red cerrada (sin nodos de superficie): los caudales impuestos en "
                          "nodos deben sumar cero (suma -60 m3/min)."),
    ("floating", "el nodo 'E' queda en una parte de la red unida al resto solo por ramales de "
                 "caudal fijo y sin nodo de superficie: su presion queda indeterminada."),
])
def test_domain_errors(kind, message):
    net, params = _bad(kind)
    with pytest.raises(ValueError) as exc:
        solve(net, **params)
    assert str(exc.value) == PREFIX + message


def test_fans_without_a_name_may_share_it():
    net, _ = _bad("fan_duplicate")
    fans = net.fans
    for f in fans:
        f.fan_id = ""
    net.fans = fans
    assert solve(net).converged
    with pytest.raises(ValueError) as exc:
        solve(_bad("fan_duplicate")[0])
    assert exc.value.path == "network.fans[1].fan_id"


def test_non_finite_site_air_is_a_domain_error():
    hot = t.AtmosphericParams()
    hot.dry_bulb_temp_c = float("nan")
    with pytest.raises(ValueError) as exc:
        t.MineNetworkSolver.solve(fan_loop(), hot)
    assert str(exc.value) == (PREFIX + "El parametro 'air_density_kg_m3 [kg/m3] - Densidad del "
                              "aire de sitio' debe ser un numero finito (recibido NaN o infinito).")
    b = branch("gal", "S", "E", 0.0)
    b.airway = t.AirwayParams()
    b.airway.length_m, b.airway.perimeter_m, b.airway.area_m2 = 100.0, 10.0, 5.0
    b.airway.atkinson_k = 0.01
    with pytest.raises(ValueError) as exc:
        t.MineNetworkSolver.solve(network([b], [node("S", True), node("E", inflow=-60.0)]), hot)
    assert str(exc.value) == (PREFIX + "ramal 'gal': resistencia o presiones no finitas (revisar "
                              "los datos del ramal y la atmosfera).")


def test_invalid_airway_data_propagate_the_airway_error():
    b = branch("gal", "S", "E", 0.0)
    b.airway = t.AirwayParams()
    with pytest.raises(ValueError, match="length_m"):
        solve(network([b], [node("S", True), node("E", inflow=-60.0)]))


def test_wrong_types_are_rejected_before_the_engine():
    with pytest.raises(TypeError):
        t.MineNetworkSolver.solve(t.NetworkDefinition(), ATM)
    with pytest.raises(TypeError):
        t.MineNetworkBranch().fixed_q_m3min = "60"


# ---------------------------------------------------------------------------
# Python surface
# ---------------------------------------------------------------------------

def test_records_defaults_lists_and_optional_fields():
    b = t.MineNetworkBranch()
    assert (b.branch_id, b.airway, b.r_manual, b.regulator_r_ns2m8, b.fan_pressure_pa,
            b.nvp_pa, b.fixed_q_m3min) == ("", None, 0.0, 0.0, 0.0, 0.0, None)
    b.fixed_q_m3min = 120
    assert b.fixed_q_m3min == 120.0
    b.fixed_q_m3min = None
    assert b.fixed_q_m3min is None
    f = t.MineNetworkFan()
    assert f.parallel_units == 1 and f.curve.rated_density_kg_m3 == 1.2
    f.curve.fan_id = "X"  # a view: changes the fan
    assert f.curve.fan_id == "X"
    p = t.MineNetworkSolverParams()
    assert (p.node_tolerance_m3s, p.pressure_tolerance_pa, p.max_iterations) == (1e-6, 1e-9, 50)
    n = t.MineNetwork()
    n.branches = [branch("a", "S", "E")]
    n.branches.append(branch("b", "S", "E"))  # a copy of the list
    assert len(n.branches) == 1
    with pytest.raises(TypeError):
        t.MineNetworkResult()
    r = solve(network([branch("a", "S", "E", 2.0)], [node("S", True, 200.0), node("E", True)]))
    with pytest.raises(AttributeError):
        r.converged = False
    assert r.branches is not r.branches and r.warnings is not r.warnings
    assert "Todini" in r.biblio_ref


def test_solve_leaves_the_callers_network_unchanged():
    net = fan_loop()
    before = [(b.branch_id, b.r_manual, b.fan_pressure_pa) for b in net.branches]
    solve(net)
    assert [(b.branch_id, b.r_manual, b.fan_pressure_pa) for b in net.branches] == before


def test_exported_from_tirova_with_spanish_docstrings():
    for name in ("MineNetworkBranch", "MineNetworkFan", "MineNetworkNode", "MineNetwork",
                 "MineNetworkSolverParams", "MineBranchResult", "MineNodeResult",
                 "MineFanResult", "MineNetworkResult", "MineNetworkSolver"):
        assert name in t.__all__
        assert getattr(t, name).__doc__
    assert t.MineNetworkSolver.solve.__doc__.endswith(
        "La no\nconvergencia se informa en el resultado, nunca como excepcion.")
    assert t.MineNetworkBranch.nvp_pa.__doc__ == (
        "Presion de ventilacion natural en sentido from->to [Pa] (con signo)")
