"""Fan curves, the operating point against a system and inside a network."""

import math

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tirova_core as tc

DOM = "Error de dominio [Tirova]: "
FAN_REF = ("McPherson (2009), Cap. 10 'Fans': ec. 10.28 (fan laws, densidad); "
           "caracteristica de stall sec. 10.1")
TOO_RESISTIVE = ("Sin interseccion en catalogo: sistema demasiado resistivo (el punto de "
                 "operacion caeria ANTES del primer punto de la curva)")
NOT_RESISTIVE = ("Sin interseccion en catalogo: sistema poco resistivo (el punto de operacion "
                 "caeria MAS ALLA del ultimo punto)")
MONOTONE = ("Curva monotona decreciente en catalogo: sin zona de stall observable (pico en el "
            "primer punto)")
NO_FIXED_POINT = ("NO CONVERGIO el punto fijo ventilador-red (o la red interna no balanceo). "
                  "Resultados NO confiables.")


def curve(points=((1000, 2000), (2000, 2500), (3000, 2200), (4000, 1500)), fan_id="C",
          rated=1.2):
    c = tc.FanCurve()
    pts = []
    for q, p in points:
        pt = tc.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa = q, p
        pts.append(pt)
    c.points, c.fan_id, c.rated_density_kg_m3 = pts, fan_id, rated
    return c


def atm_with_density(rho):
    """Site air of exactly `rho` kg/m3 at 20 C (measured barometric pressure)."""
    a = tc.AtmosphericParams()
    a.barometric_pressure_kpa = rho * (20.0 + 273.15) * 287.05 / 1000.0
    return a


def fan_params(margin=0.1, relax=0.5, iters=50):
    p = tc.FanOperatingParams()
    p.stall_margin, p.under_relaxation, p.max_iterations = margin, relax, iters
    return p


def branch(branch_id, a, b, r, fan=0.0):
    out = tc.NetworkBranch()
    out.branch_id, out.from_node, out.to_node, out.r_manual, out.fan_pressure_pa = (
        branch_id, a, b, r, fan)
    return out


def network(*branches):
    net = tc.NetworkDefinition()
    net.branches = list(branches)
    return net


def op(r, c=None, atm=None, params=None):
    return tc.FanCalculator.operating_point(c or curve(), r, atm or atm_with_density(1.2),
                                            params or fan_params())


def in_network(net, fan_id="fan", params=None, solver_params=None):
    before = [(b.branch_id, b.r_manual, b.fan_pressure_pa) for b in net.branches]
    res = tc.FanCalculator.operating_point_in_network(
        net, fan_id, curve(), atm_with_density(1.2),
        solver_params or tc.SolverParams(), params or fan_params())
    assert [(b.branch_id, b.r_manual, b.fan_pressure_pa) for b in net.branches] == before
    assert res.biblio_ref == FAN_REF and res.fan_id == "C"
    assert res.network is not None
    balance = {}
    for b in res.network.branches:  # the node law holds in the attached balance
        balance[b.from_node] = balance.get(b.from_node, 0.0) - b.q_m3min
        balance[b.to_node] = balance.get(b.to_node, 0.0) + b.q_m3min
    assert all(abs(v) <= 1e-9 * (1.0 + abs(res.network.branches[0].q_m3min))
               for v in balance.values())
    return res


# --- records --------------------------------------------------------------------------

def test_defaults_and_docstrings():
    c, p = tc.FanCurve(), tc.FanOperatingParams()
    assert (c.fan_id, c.points, c.rated_density_kg_m3) == ("", [], 1.2)
    assert (p.stall_margin, p.under_relaxation, p.max_iterations) == (0.1, 0.5, 50)
    pt = tc.FanCurvePoint()
    assert (pt.q_m3min, pt.pressure_pa) == (0.0, 0.0)
    assert tc.FanCurvePoint.__doc__ == "Punto de la curva de catalogo del ventilador."
    assert tc.FanCurve.__doc__ == ("Curva de catalogo del fabricante. Puntos ESTRICTAMENTE "
                                   "crecientes\nen Q (minimo 2). Referida a rated_density_kg_m3 "
                                   "(fan laws, ec. 10.28).")
    assert tc.FanOperatingParams.__doc__ == "Parametros del punto de operacion del ventilador."
    assert tc.FanOperatingResult.__doc__ == ("Resultado del punto de operacion del ventilador "
                                             "(simple o en red).\nMcPherson (2009), Cap. 10 "
                                             "'Fans'.")
    assert tc.FanCalculator.__doc__ == (
        "Curva de ventilador, punto de operacion y margen de stall.\nMcPherson (2009), Cap. 10 "
        "'Fans' - ec. 10.28 (fan laws, densidad).\nSIN safety_ceil: puntos de equilibrio crudos.")
    assert tc.FanCalculator.pressure_at.__doc__.endswith(
        "Presion de la curva a densidad de sitio (interpolacion lineal).\nLanza ValueError fuera "
        "del rango del catalogo (nunca extrapola).")
    assert tc.FanCalculator.operating_point.__doc__.endswith(
        "Punto de operacion contra resistencia de sistema\nP(Q) = R*(Q/60)^2 (biseccion sobre el "
        "rango del catalogo).")
    assert tc.FanCalculator.operating_point_in_network.__doc__.endswith(
        "Punto de operacion del ventilador DENTRO de una red: punto fijo\ncon sub-relajacion "
        "sobre NetworkSolver::solve. El\nfan_pressure_pa declarado en el ramal se ignora (lo "
        "gobierna\nla curva); se advierte si venia > 0.")
    with pytest.raises(TypeError):
        tc.FanOperatingResult()


@pytest.mark.parametrize("prop, doc", [
    ("fan_id", "Identificador del ventilador"),
    ("q_m3min", "Caudal de operacion"),
    ("pressure_pa", "Presion de operacion (a densidad de sitio)"),
    ("air_density_kg_m3", "Rho de sitio usada (ec. 10.28)"),
    ("density_factor", "rho_sitio / rated_density aplicado a la curva"),
    ("in_curve_range", "La solucion cayo dentro del catalogo"),
    ("q_peak_m3min", "Pico del catalogo (a densidad de sitio)"),
    ("pressure_peak_pa", "Presion del pico (a densidad de sitio)"),
    ("stall_ok", "Q_op >= Q_pico*(1+margen)"),
    ("stall_margin_actual", "(Q_op - Q_pico)/Q_pico (crudo, con signo)"),
    ("converged", "Punto fijo convergio (red); true en modo simple si hay solucion"),
    ("iterations", "Iteraciones del punto fijo (solo modo red)"),
    ("network", "Desglose de red en el punto de operacion (solo modo red, opcional)"),
    ("warnings", "Advertencias (stall, fuera de catalogo, no convergencia, etc.)"),
    ("biblio_ref", "McPherson Cap. 10 'Fans', ec. 10.28"),
])
def test_result_property_docstrings(prop, doc):
    assert getattr(tc.FanOperatingResult, prop).__doc__ == doc


@pytest.mark.parametrize("cls, prop, doc", [
    (tc.FanCurvePoint, "q_m3min", "Caudal del punto de catalogo [m3/min]"),
    (tc.FanCurvePoint, "pressure_pa", "Presion total del ventilador [Pa] (>= 0)"),
    (tc.FanCurve, "fan_id", "Identificador del ventilador"),
    (tc.FanCurve, "points", "Puntos de catalogo (FanCurvePoint)"),
    (tc.FanCurve, "rated_density_kg_m3", "Densidad de referencia de la curva [kg/m3] (default 1.2)"),
    (tc.FanOperatingParams, "stall_margin", "Q_op >= Q_pico*(1+margen) - ingenieril"),
    (tc.FanOperatingParams, "under_relaxation", "Amortiguacion del punto fijo (modo red) (0, 1]"),
    (tc.FanOperatingParams, "max_iterations", "Iteraciones del punto fijo (modo red)"),
])
def test_input_property_docstrings(cls, prop, doc):
    assert getattr(cls, prop).__doc__ == doc


# --- pressure_at ----------------------------------------------------------------------

def test_pressure_at_interpolates_and_scales():
    c = curve()
    assert tc.FanCalculator.pressure_at(c, 2500, 1.0) == pytest.approx(2350.0 / 1.2)
    assert tc.FanCalculator.pressure_at(c, 2000, 1.2) == 2500.0  # inner point: its own pressure
    assert tc.FanCalculator.pressure_at(c, 1000, 1.2) == 2000.0
    assert tc.FanCalculator.pressure_at(c, 4000, 0.6) == 750.0
    assert tc.FanCalculator.pressure_at(curve=c, q_m3min=3500, air_density_kg_m3=1.2) == 1850.0


@pytest.mark.parametrize("q, message", [
    (4000.5, "q_m3min = 4000.5 fuera del rango del catalogo [1000, 4000] del ventilador 'C' "
             "(no se extrapola)."),
    (999.9999, "q_m3min = 1000 fuera del rango del catalogo [1000, 4000] del ventilador 'C' "
              "(no se extrapola)."),
    (float("nan"), "El parametro 'q_m3min [m3/min] - Caudal a evaluar en la curva' debe ser un "
                   "numero finito (recibido NaN o infinito)."),
    (float("inf"), "El parametro 'q_m3min [m3/min] - Caudal a evaluar en la curva' debe ser un "
                   "numero finito (recibido NaN o infinito)."),
])
def test_pressure_at_rejects_flows_outside_the_catalogue(q, message):
    with pytest.raises(ValueError) as exc:
        tc.FanCalculator.pressure_at(curve(), q, 1.2)
    assert str(exc.value) == DOM + message


POSITIVE_TAIL = ". Verifique los datos de entrada del calculo de ventilacion."


@pytest.mark.parametrize("points, rated, density, message", [
    (((1000, 2000),), 0.0, 1.2, "FanCurve requiere al menos 2 puntos de catalogo."),
    (((1000, 2000), (2000, 1000)), 0.0, 1.2,
     "El parametro 'rated_density_kg_m3 [kg/m3] - Densidad de referencia de la curva' debe ser "
     "estrictamente positivo (> 0). Valor recibido: 0.000000" + POSITIVE_TAIL),
    (((1000, -1), (0, 1000)), 1.2, 1.2,
     "El parametro 'pressure_pa [Pa] - Presion del punto de catalogo' no puede ser negativo. "
     "Valor recibido: -1.000000"),
    (((0, 2000), (2000, 1000)), 1.2, 1.2,
     "El parametro 'q_m3min [m3/min] - Caudal del punto de catalogo' debe ser estrictamente "
     "positivo (> 0). Valor recibido: 0.000000" + POSITIVE_TAIL),
    (((1000, 2000), (1000, 1000)), 1.2, 1.2,
     "los puntos de FanCurve deben ser estrictamente crecientes en caudal."),
    (((1000, 2000), (2000, 1000)), 1.2, 0.0,
     "El parametro 'air_density_kg_m3 [kg/m3] - Densidad del aire' debe ser estrictamente "
     "positivo (> 0). Valor recibido: 0.000000" + POSITIVE_TAIL),
])
def test_curve_validation(points, rated, density, message):
    with pytest.raises(ValueError) as exc:
        tc.FanCalculator.pressure_at(curve(points, rated=rated), 1500, density)
    assert str(exc.value) == DOM + message


# --- operating_point ------------------------------------------------------------------

@pytest.mark.parametrize("r, q, p, ok, margin, warnings", [
    (0.5, 3588.22, 1788.24, True, 0.794112, []),
    (2.0, 2107.58, 2467.73, False, 0.0537914,
     ["Margen de stall insuficiente: 5.37914% < 10% requerido"]),
    (5.0, 1234.70, 2117.35, False, -0.382648,
     ["ZONA DE STALL: el punto de operacion (1234.7 m3/min) esta en o a la izquierda del pico "
      "(2000 m3/min) - operacion inestable (McPherson Cap. 10, sec. 10.1)"]),
])
def test_operating_point_against_curve_c(r, q, p, ok, margin, warnings):
    res = op(r)
    assert res.q_m3min == pytest.approx(q, abs=0.01)
    assert res.pressure_pa == pytest.approx(p, abs=0.01)
    assert res.pressure_pa == r * (res.q_m3min / 60) * (res.q_m3min / 60)
    assert res.in_curve_range and res.converged and res.iterations == 0 and res.network is None
    assert (res.q_peak_m3min, res.pressure_peak_pa) == (2000.0, 2500.0)
    assert res.air_density_kg_m3 == pytest.approx(1.2, rel=1e-12)
    assert res.density_factor == pytest.approx(1.0, rel=1e-12)
    assert res.stall_ok is ok
    assert res.stall_margin_actual == pytest.approx(margin, rel=1e-5)
    assert res.warnings == warnings
    assert res.fan_id == "C" and res.biblio_ref == FAN_REF


@pytest.mark.parametrize("r, warning", [(10.0, TOO_RESISTIVE), (0.05, NOT_RESISTIVE)])
def test_operating_point_without_intersection(r, warning):
    res = op(r)
    assert res.warnings == [warning]
    assert (res.q_m3min, res.pressure_pa, res.in_curve_range, res.converged) == (0, 0, False, False)
    assert (res.q_peak_m3min, res.pressure_peak_pa, res.stall_ok, res.stall_margin_actual) == (
        2000.0, 2500.0, False, 0.0)


@pytest.mark.parametrize("points, r, intersects", [
    (((1000, 3000), (2000, 2000), (3000, 1000)), 1.0, True),
    (((1000, 3000), (2000, 2000), (3000, 1000)), 20.0, False),
    (((1000, 1000), (2000, 1000)), 2.0, True),  # equal maxima: the first wins
])
def test_monotone_curve_has_no_stall_zone(points, r, intersects):
    res = op(r, curve(points))
    assert res.stall_ok and res.converged is intersects
    assert res.q_peak_m3min == 1000.0
    assert res.warnings[-1] == MONOTONE
    if intersects:
        assert res.stall_margin_actual == (res.q_m3min - 1000.0) / 1000.0
    else:
        assert res.stall_margin_actual == 0.0


def test_half_density_scales_pressures_not_flows():
    res = op(0.5, atm=atm_with_density(0.6))
    assert res.density_factor == pytest.approx(0.5, rel=1e-12)
    assert res.pressure_peak_pa == pytest.approx(1250.0, rel=1e-12)
    assert res.q_peak_m3min == 2000.0


def test_zero_stall_margin_accepts_any_flow_right_of_the_peak():
    res = op(2.0, params=fan_params(margin=0.0))
    assert res.stall_ok and res.warnings == []


def test_exact_boundary_intersections_are_operating_points():
    # The system passes exactly through the first catalogue point (g = 0 there) ...
    first = op(100.0, curve(((60, 100), (120, 50))))
    assert (first.q_m3min, first.pressure_pa, first.converged, first.in_curve_range) == (
        60.0, 100.0, True, True)
    assert first.warnings == [MONOTONE]
    # ... or exactly through the last one with surplus before it.
    last = op(25.0, curve(((60, 50), (90, 400), (120, 100))))
    assert (last.q_m3min, last.pressure_pa, last.converged, last.in_curve_range) == (
        120.0, 100.0, True, True)
    assert last.stall_ok is True and last.warnings == []


def test_bisection_ends_for_huge_catalogue_flows():
    c = curve(((1e12, 2e6), (1e15, 1e6)))
    res = op(1e-21 * 3600, c)  # system crosses the curve inside the catalogue
    assert res.converged and 1e12 < res.q_m3min < 1e15


@pytest.mark.parametrize("kwargs, message", [
    (dict(r=0.0), "El parametro 'r_system_ns2m8 [Ns2/m8] - Resistencia del sistema' debe ser "
                  "estrictamente positivo (> 0). Valor recibido: 0.000000" + POSITIVE_TAIL),
    (dict(params=fan_params(margin=-0.1)),
     "El parametro 'stall_margin - Margen de stall en caudal' no puede ser negativo. "
     "Valor recibido: -0.100000"),
    (dict(params=fan_params(relax=0.0)),
     "El parametro 'under_relaxation' debe estar en el rango [0.000000, 1.000000]. "
     "Valor recibido: 0.000000"),
    (dict(params=fan_params(iters=0)),
     "El parametro 'max_iterations - Iteraciones del punto fijo' debe ser un entero positivo "
     "(> 0). Valor recibido: 0"),
])
def test_operating_point_validation(kwargs, message):
    with pytest.raises(ValueError) as exc:
        op(kwargs.get("r", 0.5), params=kwargs.get("params"))
    assert str(exc.value) == DOM + message


def test_operating_point_check_order_curve_then_resistance_then_params():
    with pytest.raises(ValueError, match="al menos 2 puntos"):
        op(0.0, curve(((1000, 1),)), params=fan_params(iters=0))
    with pytest.raises(ValueError, match="r_system_ns2m8"):
        op(float("nan"), params=fan_params(iters=0))
    hot = tc.AtmosphericParams()
    hot.barometric_pressure_kpa = float("inf")
    with pytest.raises(ValueError, match="max_iterations"):
        op(0.5, atm=hot, params=fan_params(iters=0))
    with pytest.raises(ValueError, match="barometric_pressure_kpa"):
        op(0.5, atm=hot)


# --- operating_point_in_network -------------------------------------------------------

def simple_net(r_fan=0.25, r_ret=0.25, declared=0.0):
    return network(branch("fan", "S", "A", r_fan, declared), branch("ret", "A", "S", r_ret))


def test_in_network_matches_the_single_resistance_point():
    res = in_network(simple_net())
    single = op(0.5)
    assert res.q_m3min == pytest.approx(single.q_m3min, abs=0.6)
    assert res.pressure_pa == pytest.approx(single.pressure_pa, abs=1.0)
    assert res.q_m3min == pytest.approx(3588.3, abs=0.1)
    assert res.converged and res.in_curve_range and res.stall_ok
    assert res.iterations >= 2 and res.warnings == []
    assert res.network.converged
    assert res.network.branches[0].fan_pressure_pa == res.pressure_pa


def test_in_network_single_iteration_does_not_converge():
    res = in_network(simple_net(), params=fan_params(iters=1))
    assert res.iterations == 1 and not res.converged and not res.in_curve_range
    assert res.pressure_pa == 2350.0
    assert res.q_m3min == pytest.approx(4113.4, abs=0.1)
    assert res.warnings == [NO_FIXED_POINT]


def test_in_network_declared_pressure_is_ignored_with_warning():
    net = simple_net(declared=500.0)
    res = in_network(net)
    plain = in_network(simple_net())
    assert res.warnings == ["El fan_pressure_pa declarado en el ramal 'fan' se ignora: lo "
                            "gobierna la curva del ventilador."]
    assert (res.q_m3min, res.pressure_pa, res.iterations) == (
        plain.q_m3min, plain.pressure_pa, plain.iterations)
    assert net.branches[0].fan_pressure_pa == 500.0


def test_in_network_settles_below_the_catalogue():
    res = in_network(simple_net(5.0, 5.0))
    assert res.q_m3min == pytest.approx(849, abs=1.0)
    assert res.converged and not res.in_curve_range
    assert res.warnings == [
        "El punto de operacion quedo FUERA del rango del catalogo (se uso clamp estabilizador): "
        "revisar seleccion del ventilador.",
        "ZONA DE STALL: el punto de operacion (849.108 m3/min) esta en o a la izquierda del pico "
        "(2000 m3/min) - operacion inestable (McPherson Cap. 10, sec. 10.1)"]


def test_in_network_reversed_fan_flow():
    net = network(branch("fan", "S", "A", 1.0), branch("ret", "A", "S", 0.25),
                  branch("aux", "S", "A", 0.1, 20000.0))
    res = in_network(net)
    assert not res.converged and not res.in_curve_range
    assert res.network.branches[0].q_m3min < 0
    assert res.warnings == [
        "FLUJO INVERTIDO en el ramal del ventilador 'fan': la red fuerza flujo contra el sentido "
        "del ventilador - el punto de operacion NO es fisicamente valido (curva no aplica a flujo "
        "inverso).", NO_FIXED_POINT]


def test_in_network_stops_when_a_balance_does_not_converge():
    sp = tc.SolverParams()
    sp.max_iterations = 2
    res = in_network(simple_net(), solver_params=sp)
    assert res.iterations == 1 and res.q_m3min == 0.0 and not res.converged
    assert res.network.warnings[0].startswith("NO CONVERGIO en 2 iteraciones")
    assert res.warnings == [NO_FIXED_POINT]


@pytest.mark.parametrize("net, fan_id, message", [
    (lambda: simple_net(), "main", "fan_branch_id 'main' no existe en la red."),
    (lambda: network(), "fan", "fan_branch_id 'fan' no existe en la red."),
    (lambda: network(branch("fan", "S", "A", 1.0), branch("fan", "A", "S", 1.0)), "fan",
     "branch_id duplicado: 'fan'."),
    (lambda: network(branch("fan", "S", "A", 1.0), branch("x", "A", "B", 1.0)), "fan",
     "la red no tiene mallas (B - N + 1 = 0). Modela la red CERRADA: el nodo 'superficie' debe "
     "cerrar el circuito de admision/retorno."),
])
def test_in_network_errors(net, fan_id, message):
    with pytest.raises(ValueError) as exc:
        in_network(net(), fan_id)
    assert str(exc.value) == DOM + message


def test_in_network_checks_curve_and_params_before_the_branch():
    with pytest.raises(ValueError, match="under_relaxation"):
        tc.FanCalculator.operating_point_in_network(
            network(), "fan", curve(), atm_with_density(1.2), params=fan_params(relax=2.0))


def test_network_breakdown_outlives_its_result():
    res = in_network(simple_net())
    breakdown = res.network
    del res
    import gc
    gc.collect()
    assert breakdown.branches[0].branch_id == "fan"
    with pytest.raises(AttributeError):
        breakdown.converged = False


SCALES = [1e-300, 1e-6, 1.0, 1e3, 1e9, 1e300, 1.7976931348623157e308]


@st.composite
def random_curves(draw):
    """Catalogues of 2 to 6 points at any flow scale and two pressure scales, and a
    system resistance that mostly crosses the curve inside the catalogue (at a
    drawn flow), else one of any scale."""
    flows = sorted(draw(st.lists(st.integers(1, 10**6), min_size=2, max_size=6, unique=True)))
    scale = draw(st.sampled_from(SCALES[:5]))
    pts = [(q * scale, draw(st.floats(0.0, 3000.0)) * draw(st.sampled_from([1.0, 1e6])))
           for q in flows]
    # a + 1 * (b - a) can round above b: the drawn flow stays within the catalogue.
    cross = min(pts[0][0] + draw(st.floats(0.0, 1.0)) * (pts[-1][0] - pts[0][0]), pts[-1][0])
    p_cross = tc.FanCalculator.pressure_at(curve(pts), cross, 1.2)
    square = (cross / 60.0) ** 2
    r = p_cross / square if p_cross > 0.0 and square > 0.0 else 1.0
    if r == 0.0 or not math.isfinite(r) or draw(st.integers(0, 3)) == 0:
        r = draw(st.sampled_from(SCALES)) * draw(st.floats(0.5, 2.0))
    return pts, min(r, 1.7976931348623157e308)


@given(random_curves())
def test_random_curves_end_with_a_result_or_a_domain_error(values):
    pts, r = values
    try:
        res = op(r, curve(pts))
    except ValueError as exc:
        assert str(exc).startswith(DOM)
        return
    if res.converged:
        assert pts[0][0] <= res.q_m3min <= pts[-1][0]
        assert res.in_curve_range
    else:
        assert res.q_m3min == 0.0


def test_in_network_start_beyond_double_range_gives_the_catalogue_range_error():
    # The middle of a catalogue whose flow sum overflows is read as pressure_at reads
    # it: out of the catalogue's range, not a finite-number error.
    c = curve(points=((1e308, 2000), (1.5e308, 1000)), fan_id="F")
    net = network(branch("fan", "S", "A", 1.0), branch("ret", "A", "S", 1.0))
    with pytest.raises(ValueError) as exc:
        tc.FanCalculator.operating_point_in_network(net, "fan", c, atm_with_density(1.2))
    assert str(exc.value) == (DOM + "q_m3min = inf fuera del rango del catalogo [1e+308, "
                              "1.5e+308] del ventilador 'F' (no se extrapola).")
