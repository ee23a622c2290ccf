"""Fan energy of the mine network: power at the operating point, speed by the affinity
laws, the air-power audit of a balance (energy identity) and the annual energy."""
import math
import sys

import pytest

import tirova as t
from conftest import snapshot
from fan_energy_cases import (ATM, RHO_SITE, energy_params, loop_network, period, point,
                              textbook_network)
from test_mine_network_benchmark import NETWORKS, engineering_network

PREFIX = "Error de dominio [Tirova]: "


def solve(net, atm=ATM):
    return t.MineNetworkSolver.solve(net, atm)


# ---------------------------------------------------------------------------
# Power at the operating point
# ---------------------------------------------------------------------------

def test_textbook_main_fan_to_the_last_bit():
    result = solve(textbook_network())
    assert result.converged
    fan = result.fans[0]
    assert (fan.q_m3min, fan.pressure_pa, fan.density_factor) == (7200.0, 720.0, 1.0)
    assert fan.air_power_kw == 86.4
    assert fan.efficiency == 0.72
    assert fan.shaft_power_kw == 120.0
    assert fan.input_power_kw == 120.0
    assert fan.speed_ratio == 1.0 and fan.power_note == ""
    annual = t.MineEnergyCalculator.annual(textbook_network(), ATM, energy_params())
    assert annual.energy_kwh == 1051200.0 and annual.cost == 63072.0
    assert annual.fans[0].energy_kwh == 1051200.0 and annual.fans[0].cost == 63072.0
    assert annual.hours_per_year == 8760.0 and annual.warnings == []
    assert annual.co2_kg is None


@pytest.mark.parametrize("fields, shaft, efficiency", [
    # The same fan described by a constant efficiency, by a shaft power curve, in
    # two parallel units, and behind a 96 % motor.
    ({"efficiency": 0.72, "points": [(6000.0, 720.0), (8000.0, 720.0)]}, 120.0, 0.72),
    ({"points": [(6000.0, 720.0, None, 120.0), (8000.0, 720.0, None, 120.0)]}, 120.0, 0.72),
    ({"parallel_units": 2}, 240.0, 0.72),
])
def test_textbook_fan_from_every_kind_of_data(fields, shaft, efficiency):
    units = fields.pop("parallel_units", 1)
    net = textbook_network(units=units)
    fan = net.fans[0]
    if "points" in fields:
        fan.curve.points = [point(*p) for p in fields.pop("points")]
    for k, v in fields.items():
        setattr(fan, k, v)
    net.fans = [fan]
    out = solve(net).fans[0]
    assert (out.air_power_kw, out.shaft_power_kw, out.efficiency) == (86.4 * units, shaft, efficiency)


def test_drive_efficiency_gives_the_electrical_input():
    net = textbook_network(drive_efficiency=0.96)
    out = solve(net).fans[0]
    assert out.shaft_power_kw == 120.0
    assert out.input_power_kw == 120000.0 / 0.96 / 1000.0


def test_site_density_scales_a_power_curve_and_keeps_the_efficiency():
    # Rated at 1.2 kg/m3, run at 3000 m altitude: pressure and shaft power at one
    # speed and flow scale with rho_site / rho_rated, so the efficiency is the
    # catalogue's at the flow.
    high = t.AtmosphericParams()
    high.altitude_masl = 3000.0
    net = textbook_network(drive_efficiency=1.0)
    catalogue = [(6000.0, 720.0, None, 100.0), (8000.0, 720.0, None, 140.0)]
    fan = net.fans[0]
    fan.curve.rated_density_kg_m3 = 1.2
    fan.curve.points = [point(*p) for p in catalogue]
    net.fans = [fan]
    out = solve(net, high).fans[0]
    factor = out.density_factor
    assert factor < 0.8
    assert out.pressure_pa == 720.0 * factor
    # 124 kW at 7200 m3/min on the catalogue (linear between 100 and 140 kW).
    assert out.shaft_power_kw == pytest.approx(124.0 * factor, rel=1e-15)
    assert out.efficiency == pytest.approx(720.0 * 120.0 / 124000.0, rel=1e-14)


def test_static_efficiency_takes_the_outlet_velocity_pressure_off():
    net = textbook_network()
    fan = net.fans[0]
    fan.curve.static_efficiency, fan.curve.outlet_area_m2 = True, 10.0
    net.fans = [fan]
    out = solve(net).fans[0]
    static_pa = 720.0 - 0.5 * out.air_density_kg_m3 * 12.0 ** 2
    assert out.shaft_power_kw == pytest.approx(static_pa * 120.0 / 0.72 / 1000.0, rel=1e-15)
    assert out.air_power_kw == 86.4  # the air power stays total pressure x flow


def test_fan_without_data_or_off_its_catalogue_gets_no_figure():
    net = textbook_network()
    fan = net.fans[0]
    fan.curve.points = [point(6000.0, 720.0), point(8000.0, 720.0)]
    net.fans = [fan]
    out = solve(net).fans[0]
    assert out.air_power_kw == 86.4
    assert (out.efficiency, out.shaft_power_kw, out.input_power_kw) == (None, None, None)
    assert out.power_note.startswith("Ventilador 'VP': sin eficiencia ni potencia")
    annual = t.MineEnergyCalculator.annual(net, ATM, energy_params(co2=0.5))
    assert (annual.energy_kwh, annual.cost, annual.co2_kg) == (None, None, None)
    assert annual.fans[0].energy_kwh is None
    assert annual.warnings == ["Periodo 'anual': " + out.power_note]

    off = textbook_network()
    branch = off.branches[0]
    branch.fixed_q_m3min = 9000.0
    off.branches = [branch, off.branches[1]]
    out = solve(off).fans[0]
    assert not out.in_curve_range and out.shaft_power_kw is None
    assert "fuera del catalogo" in out.power_note


# ---------------------------------------------------------------------------
# Speed: affinity laws
# ---------------------------------------------------------------------------

@pytest.mark.parametrize("speed", [0.8, 1.15])
def test_speed_solves_as_the_curve_scaled_by_hand(speed):
    at_speed = solve(loop_network(speed))
    hand = loop_network(1.0)
    fan = hand.fans[0]
    fan.curve.points = [point(p.q_m3min * speed, p.pressure_pa * (speed * speed), p.efficiency)
                        for p in fan.curve.points]
    hand.fans = [fan]
    by_hand = solve(hand)
    assert at_speed.converged and by_hand.converged
    assert snapshot(at_speed.branches) == snapshot(by_hand.branches)
    assert snapshot(at_speed.nodes) == snapshot(by_hand.nodes)
    a, b = at_speed.fans[0], by_hand.fans[0]
    assert (a.q_m3min, a.pressure_pa, a.air_power_kw) == (b.q_m3min, b.pressure_pa, b.air_power_kw)
    # Efficiency unchanged at corresponding points.
    assert a.efficiency == pytest.approx(b.efficiency, rel=1e-13)
    assert a.speed_ratio == speed and b.speed_ratio == 1.0


def test_shaft_power_curve_scales_with_the_cube_of_speed():
    speed = 0.9
    at_speed = solve(loop_network(speed, efficiency_points=False)).fans[0]
    hand = loop_network(1.0, efficiency_points=False)
    fan = hand.fans[0]
    fan.curve.points = [point(p.q_m3min * speed, p.pressure_pa * (speed * speed), None,
                              p.shaft_power_kw * speed ** 3) for p in fan.curve.points]
    hand.fans = [fan]
    by_hand = solve(hand).fans[0]
    assert at_speed.q_m3min == by_hand.q_m3min
    assert at_speed.shaft_power_kw == pytest.approx(by_hand.shaft_power_kw, rel=1e-13)


def test_speed_one_is_the_fan_as_before_bit_for_bit():
    plain = loop_network()
    fan = plain.fans[0]
    fan.curve.points = [point(p.q_m3min, p.pressure_pa) for p in fan.curve.points]
    plain.fans = [fan]
    before = solve(plain)
    with_data = solve(loop_network(1.0))
    assert snapshot(before.branches) == snapshot(with_data.branches)
    assert snapshot(before.nodes) == snapshot(with_data.nodes)


def test_prepared_fan_speed_is_a_cold_solve():
    prepared = t.MinePreparedNetwork(loop_network(), ATM)
    for speed in (0.7, 1.2, 1.0, 0.95):
        prepared.set_fan_speed("VP-1", speed)
        prepared.set_regulator("nivel-a", speed / 10.0)
        warm = prepared.solve()
        assert warm.converged and warm.fans[0].speed_ratio == speed
        assert snapshot(warm) == snapshot(solve(prepared.network))
    before = snapshot(prepared.network)
    for bad in (0.0, -1.0, math.nan, math.inf, 1e300):
        with pytest.raises(ValueError) as exc:
            prepared.set_fan_speed("VP-1", bad)
        assert str(exc.value).startswith(PREFIX)
        assert exc.value.path.startswith("fans[0]")
    with pytest.raises(ValueError, match="el ventilador 'X' no existe"):
        prepared.set_fan_speed("X", 1.0)
    assert snapshot(prepared.network) == before
    assert snapshot(prepared.solve()) == snapshot(solve(prepared.network))


# ---------------------------------------------------------------------------
# Air-power audit
# ---------------------------------------------------------------------------

def audit_of(net, **params):
    p = t.MineNetworkSolverParams()
    for k, v in params.items():
        setattr(p, k, v)
    result = t.MineNetworkSolver.solve(net, ATM, p)
    return result, t.MineEnergyCalculator.audit(net, result, p)


def test_single_loop_fan_power_is_the_friction_loss():
    # A fixed fan of 1000 Pa against R = 0.25: Q = sqrt(1000 / 0.25) = 63.2 m3/s,
    # and the fan's p Q all goes into R Q^3.
    b = t.MineNetworkBranch()
    b.branch_id, b.from_node, b.to_node, b.r_manual, b.fan_pressure_pa = "x", "S", "E", 0.25, 1000.0
    nodes = []
    for nid in ("S", "E"):
        n = t.MineNetworkNode()
        n.node_id, n.surface = nid, True
        nodes.append(n)
    net = t.MineNetwork()
    net.branches, net.nodes = [b], nodes
    result, audit = audit_of(net)
    q = math.sqrt(1000.0 / 0.25)
    assert audit.fixed_fans_kw == pytest.approx(q, rel=1e-12)
    assert audit.friction_kw == pytest.approx(q, rel=1e-12)
    assert audit.closed and audit.warnings == []
    assert abs(audit.closure_error_kw) <= audit.closure_tolerance_kw


def test_audit_of_a_mine_with_every_term_closes():
    net = loop_network()
    result, audit = audit_of(net)
    assert result.converged and audit.closed, audit.warnings
    assert audit.closure_relative < 1e-9
    fan = result.fans[0]
    assert audit.curve_fans_kw == pytest.approx(fan.air_power_kw, rel=1e-14)
    assert audit.fans_shaft_power_kw == fan.shaft_power_kw
    assert audit.nvp_kw < 0.0 and audit.regulators_kw > 0.0
    # Surface nodes and the outflow node, and nothing else, exchange with the outside.
    assert [n.node_id for n in audit.nodes] == ["J2", "S1", "S2", "S3"]
    s2 = next(n for n in audit.nodes if n.node_id == "S2")
    assert s2.power_kw == 15.0 * s2.inflow_m3s / 1000.0
    assert audit.input_kw == pytest.approx(
        audit.curve_fans_kw + audit.fixed_fans_kw + audit.nvp_kw + audit.nodes_kw
        + audit.boosters_kw, rel=1e-15)
    by_branch = sum(b.friction_kw + b.regulator_kw for b in audit.branches)
    assert by_branch == pytest.approx(audit.friction_kw + audit.regulators_kw, rel=1e-12)


def test_fixed_quantities_show_as_required_regulators_and_boosters():
    for target, attribute in ((300.0, "required_regulators_kw"), (4500.0, "boosters_kw")):
        net = loop_network()
        branches = net.branches
        branches[3].fixed_q_m3min = target
        net.branches = branches
        result, audit = audit_of(net)
        b = result.branches[3]
        assert audit.closed, audit.warnings
        assert getattr(audit, attribute) > 0.0
        control = audit.branches[3].control_kw
        if target == 300.0:
            assert control == pytest.approx(
                b.required_regulator_r_ns2m8 * b.q_m3s ** 3 / 1000.0, rel=1e-9)
        else:
            assert control == pytest.approx(-b.required_booster_pa * b.q_m3s / 1000.0, rel=1e-9)


@pytest.mark.parametrize("name, joined, nodes, branches, fans", NETWORKS)
def test_audit_closes_on_the_real_mines(name, joined, nodes, branches, fans):
    network, q_ref, _ = engineering_network(name, joined)
    result = solve(network)
    audit = t.MineEnergyCalculator.audit(network, result)
    assert audit.closed, audit.warnings
    assert audit.closure_relative < 1e-11  # measured: 2e-15 (A), 7e-14 (B), 2e-13 (C)
    assert abs(audit.closure_error_kw) <= audit.closure_tolerance_kw
    assert audit.loss_kw > 0.0
    # The same identity with the reference flows: each branch's R q^3 against the
    # power the fans and the outflow node give at those flows closes to the
    # accuracy of the reference (flows to 1e-3 m3/s).
    loss = sum((b.r_ns2m8 + b.regulator_r_ns2m8) * abs(q_ref["node"][b.branch_id]) ** 3
               for b in result.branches) / 1000.0
    assert loss == pytest.approx(audit.loss_kw, rel=1e-4)


def test_a_balance_that_does_not_close_is_a_fault():
    net = loop_network()
    result = solve(net)
    # The result of another network (the natural pressure changed since): the
    # identity, checked, does not close.
    branches = net.branches
    branches[4].nvp_pa = -10.0
    net.branches = branches
    audit = t.MineEnergyCalculator.audit(net, result)
    assert not audit.closed
    assert audit.warnings[0].startswith("FALLA: el balance convergido no cierra")
    # A balance stopped before converging is not audited as closed.
    _, stopped = audit_of(loop_network(), max_iterations=1)
    assert not stopped.closed and stopped.warnings[0].startswith("Balance NO convergido")
    # Tolerances so loose that the closure bound overflows: no closure is claimed.
    loose, vacuous = audit_of(loop_network(), pressure_tolerance_pa=1e308)
    assert loose.converged and math.isinf(vacuous.closure_tolerance_kw)
    assert not vacuous.closed and "no es finita" in vacuous.warnings[0]


def test_audit_closes_where_the_cube_of_the_flow_underflows():
    # 1 Pa across the largest resistance moves 7.5e-155 m3/s: R Q^3 taken as R x Q^3
    # underflows to 0 and the identity seemed broken; taken as the drop R Q|Q| times Q
    # it closes, like the balance.
    net = t.from_dict(t.MineNetwork, {
        "branches": [{"branch_id": "b0", "from_node": "N0", "to_node": "N1",
                      "r_manual": sys.float_info.max}],
        "nodes": [{"node_id": "N0", "surface": True}, {"node_id": "N1", "surface": True,
                                                      "pressure_pa": 1.0}]})
    result, audit = audit_of(net)
    assert result.converged and audit.closed and not audit.warnings
    assert audit.friction_kw == pytest.approx(audit.input_kw, rel=1e-12)
    assert audit.input_kw == pytest.approx(sys.float_info.max ** -0.5 / 1000.0, rel=1e-12)


def test_audit_rejects_a_result_of_another_network():
    result = solve(loop_network())
    other = textbook_network()
    with pytest.raises(ValueError) as exc:
        t.MineEnergyCalculator.audit(other, result)
    assert str(exc.value).startswith(PREFIX + "el resultado no corresponde a la red")
    assert exc.value.path == "result"


# ---------------------------------------------------------------------------
# Annual energy
# ---------------------------------------------------------------------------

def test_periods_re_solve_at_their_speeds():
    net = loop_network()
    params = energy_params(price=0.1, co2=0.4, periods=[period("dia", 5000.0),
                                                         period("noche", 3000.0, VP_1=0.8)])
    annual = t.MineEnergyCalculator.annual(net, ATM, params)
    day = solve(loop_network(1.0)).fans[0].input_power_kw
    night = solve(loop_network(0.8)).fans[0].input_power_kw
    assert [p.fans[0].input_power_kw for p in annual.periods] == [day, night]
    assert [p.fans[0].speed_ratio for p in annual.periods] == [1.0, 0.8]
    assert annual.periods[0].energy_kwh == day * 5000.0
    assert annual.energy_kwh == day * 5000.0 + night * 3000.0
    assert annual.cost == annual.energy_kwh * 0.1
    assert annual.co2_kg == annual.energy_kwh * 0.4
    assert annual.fans[0].energy_kwh == annual.energy_kwh
    assert annual.hours_per_year == 8000.0
    assert net.fans[0].speed_ratio == 1.0  # the caller's network is not changed


# ---------------------------------------------------------------------------
# Hostile inputs
# ---------------------------------------------------------------------------

def _fan(net, **fields):
    fan = net.fans[0]
    for k, v in fields.items():
        setattr(fan, k, v)
    net.fans = [fan]


def _points(net, **fields):
    fan = net.fans[0]
    points = fan.curve.points
    for k, v in fields.items():
        setattr(points[1], k, v)
    fan.curve.points = points
    net.fans = [fan]


def _curve(net, **fields):
    fan = net.fans[0]
    for k, v in fields.items():
        setattr(fan.curve, k, v)
    net.fans = [fan]


@pytest.mark.parametrize("change, fields, path", [
    (_fan, {"efficiency": 0.0}, "network.fans[0].efficiency"),
    (_fan, {"efficiency": 1.0000001}, "network.fans[0].efficiency"),
    (_fan, {"efficiency": math.nan}, "network.fans[0].efficiency"),
    (_fan, {"drive_efficiency": 0.0}, "network.fans[0].drive_efficiency"),
    (_fan, {"drive_efficiency": 1.5}, "network.fans[0].drive_efficiency"),
    (_fan, {"speed_ratio": 0.0}, "network.fans[0].speed_ratio"),
    (_fan, {"speed_ratio": math.nan}, "network.fans[0].speed_ratio"),
    (_fan, {"speed_ratio": -0.5}, "network.fans[0].speed_ratio"),
    (_fan, {"speed_ratio": 1e200}, "network.fans[0].curve.points[0].q_m3min"),
    (_points, {"efficiency": 0.0}, "network.fans[0].curve.points[1].efficiency"),
    (_points, {"efficiency": 2.0}, "network.fans[0].curve.points[1].efficiency"),
    (_points, {"efficiency": math.inf}, "network.fans[0].curve.points[1].efficiency"),
    (_points, {"efficiency": None}, "network.fans[0].curve.points[1].efficiency"),
    (_points, {"shaft_power_kw": 50.0}, "network.fans[0].curve.points[1].shaft_power_kw"),
    (_curve, {"static_efficiency": True}, "network.fans[0].curve.outlet_area_m2"),
    (_curve, {"outlet_area_m2": -1.0}, "network.fans[0].curve.outlet_area_m2"),
    (_fan, {"efficiency": 0.7}, "network.fans[0].curve.points"),
])
def test_hostile_fan_data_is_a_domain_error(change, fields, path):
    net = textbook_network()
    change(net, **fields)
    before = snapshot(net)
    with pytest.raises(ValueError) as exc:
        solve(net)
    assert str(exc.value).startswith(PREFIX)
    assert exc.value.path == path
    assert snapshot(net) == before


def test_both_curves_on_every_point_is_a_domain_error():
    net = textbook_network()
    fan = net.fans[0]
    fan.curve.points = [point(6000.0, 720.0, 0.7, 100.0), point(8000.0, 720.0, 0.7, 110.0)]
    net.fans = [fan]
    with pytest.raises(ValueError, match="declare solo una de las dos"):
        solve(net)


@pytest.mark.parametrize("params, path", [
    (energy_params(hours=-1.0), "energy.economics.operating_hours"),
    (energy_params(hours=math.nan), "energy.economics.operating_hours"),
    (energy_params(price=math.nan), "energy.economics.energy_cost_per_kwh"),
    (energy_params(price=-0.1), "energy.economics.energy_cost_per_kwh"),
    (energy_params(co2=-0.1), "energy.co2_kg_per_kwh"),
    (energy_params(price=1e305), "energy.economics.energy_cost_per_kwh"),  # cost overflows
    (energy_params(co2=1e305), "energy.co2_kg_per_kwh"),
    (energy_params(periods=[period("a", -5.0)]), "energy.periods[0].hours_per_year"),
    (energy_params(periods=[period("a", math.inf)]), "energy.periods[0].hours_per_year"),
    (energy_params(periods=[period("a", 10.0), period("b", 1.0, VP=0.0)]),
     "energy.periods[1].speeds[0].speed_ratio"),
    (energy_params(periods=[period("a", 1.0, VP=math.nan)]),
     "energy.periods[0].speeds[0].speed_ratio"),
    (energy_params(periods=[period("a", 1.0, X=1.0)]), "energy.periods[0].speeds[0].fan_id"),
    (energy_params(periods=[period("a", 8000.0), period("b", 800.0)]), "energy.periods[1]"),
])
def test_hostile_energy_params_are_domain_errors(params, path):
    net = textbook_network()
    before = snapshot(params)
    with pytest.raises(ValueError) as exc:
        t.MineEnergyCalculator.annual(net, ATM, params)
    assert str(exc.value).startswith(PREFIX)
    assert exc.value.path == path
    assert snapshot(params) == before


def test_repeated_speed_in_a_period_is_a_domain_error():
    p = period("a", 1.0, VP=0.9)
    p.speeds = p.speeds + p.speeds
    with pytest.raises(ValueError, match="velocidad repetida del ventilador 'VP'"):
        t.MineEnergyCalculator.annual(textbook_network(), ATM, energy_params(periods=[p]))


def test_rho_site_of_the_cases_is_the_solver_s():
    assert solve(textbook_network()).fans[0].air_density_kg_m3 == RHO_SITE


def test_states_of_the_earlier_layout_load_without_energy_data():
    p = t.FanCurvePoint.__new__(t.FanCurvePoint)
    p.__setstate__((1, 1000.0, 500.0))
    assert (p.q_m3min, p.pressure_pa, p.efficiency, p.shaft_power_kw) == (1000.0, 500.0, None, None)
    fan = textbook_network().fans[0]
    old = fan.__getstate__()[:5]
    again = t.MineNetworkFan.__new__(t.MineNetworkFan)
    again.__setstate__((1,) + old[1:])
    assert (again.speed_ratio, again.efficiency, again.drive_efficiency) == (1.0, None, 1.0)


def test_closed_network_audit_counts_its_reference_node():
    # The closed network of the Hardy Cross solver: no surface node, its first node
    # the 0 Pa reference; the fixed fans' power goes into friction.
    d = t.NetworkDefinition()
    rows = [("a", "1", "2", 0.4, 900.0), ("b", "2", "3", 0.2, 0.0), ("c", "3", "1", 0.3, 0.0),
            ("d", "2", "1", 0.8, 0.0)]
    branches = []
    for bid, a, b, r, fan_pa in rows:
        x = t.NetworkBranch()
        x.branch_id, x.from_node, x.to_node, x.r_manual, x.fan_pressure_pa = bid, a, b, r, fan_pa
        branches.append(x)
    d.branches = branches
    net = t.MineNetworkSolver.from_definition(d)
    result, audit = audit_of(net)
    assert audit.closed and audit.closure_relative < 1e-12
    assert audit.fixed_fans_kw == pytest.approx(audit.friction_kw, rel=1e-12)
    assert [n.node_id for n in audit.nodes] == ["1"] and audit.nodes[0].power_kw == 0.0


def test_audit_of_a_result_missing_a_node_is_a_domain_error():
    net = loop_network()
    data = t.to_dict(solve(net))
    data["nodes"] = [n for n in data["nodes"] if n["node_id"] != "J3"]
    with pytest.raises(ValueError, match="no trae la presion del nodo 'J3'") as exc:
        t.MineEnergyCalculator.audit(net, t.from_dict(t.MineNetworkResult, data))
    assert exc.value.path == "result.nodes"
