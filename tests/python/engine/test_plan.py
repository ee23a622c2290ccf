"""The ventilation plan: requirements on the network judged as a survey, least-power
settings verified by re-solving, optimality shown against an independent search."""
import copy
import itertools
import math
import os
import random

import pytest

import tirova
from tirova import plan as P
from tirova.records import records_equal

ATM = tirova.AtmosphericParams()
CONFIG = tirova.RegulatoryConfig.peru()
POINTS = [(2000.0, 1900.0, 0.60), (4000.0, 2100.0, 0.76), (6000.0, 1800.0, 0.82), (8000.0, 1100.0, 0.72)]
AUX = [(800.0, 1300.0, 0.58), (1600.0, 1400.0, 0.74), (2400.0, 1150.0, 0.79), (3200.0, 650.0, 0.68)]
# Several variable-speed fans are optimised with scipy, which loads numpy: not in the
# sanitized interpreter (the single-fan path and every check run there).
needs_scipy = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                 reason="scipy loads numpy: not run in the sanitized interpreter")


def branch(bid, a, b, r, area=None):
    x = tirova.MineNetworkBranch()
    x.branch_id, x.from_node, x.to_node = bid, a, b
    if area is None:
        x.r_manual = r
    else:  # an airway whose resistance is r at the site density of ATM
        w = tirova.AirwayParams()
        w.airway_id, w.length_m, w.perimeter_m, w.area_m2 = bid, 100.0, 4.0 * math.sqrt(area), area
        w.lining = tirova.AirwayLining.Manual
        rho = tirova.calculate_density_kg_m3(0.0, 20.0)
        w.atkinson_k = r * area ** 3 / (w.length_m * w.perimeter_m) * 1.2 / rho
        x.airway = w
    return x


def fan(fid, bid, points):
    c = tirova.FanCurve()
    c.fan_id = fid
    pts = []
    for q, p, e in points:
        fp = tirova.FanCurvePoint()
        fp.q_m3min, fp.pressure_pa, fp.efficiency = q, p, e
        pts.append(fp)
    c.points = pts
    f = tirova.MineNetworkFan()
    f.fan_id, f.branch_id, f.curve = fid, bid, c
    return f


def surface(n):
    x = tirova.MineNetworkNode()
    x.node_id, x.surface = n, True
    return x


def mine(seed=None):
    """Intake, two regulated stopes to the main fan, a ramp to the auxiliary fan;
    a seed varies every resistance by up to +-30 %."""
    rng = random.Random(seed)
    k = (lambda: 1.0) if seed is None else (lambda: rng.uniform(0.7, 1.3))
    net = tirova.MineNetwork()
    net.branches = [branch("bocamina", "portal", "nv", 0.03 * k()),
                    branch("t1", "nv", "a", 0.12 * k(), area=14.0), branch("r1", "a", "ch", 0.24 * k()),
                    branch("t2", "nv", "b", 0.10 * k(), area=14.0), branch("r2", "b", "ch", 0.20 * k()),
                    branch("rampa", "nv", "c", 0.08 * k(), area=18.0), branch("aux", "c", "x2", 0.16 * k()),
                    branch("main", "ch", "x1", 0.008)]
    net.nodes = [surface("portal"), surface("x1"), surface("x2")]
    net.fans = [fan("VP", "main", POINTS), fan("VA", "aux", AUX)]
    return net


def zone_input(workers, hp):
    v = tirova.VentilationInput()
    v.zone_type = tirova.ZoneType.Stope
    v.personnel = tirova.PersonnelParams()
    v.personnel.num_workers = workers
    fleet = tirova.DieselFleet()
    fleet.add_equipment("Scoop", hp, 0.85, 0.75)
    v.diesel_fleet = fleet
    return v


def plan(net=None, fans=("VP", "VA"), hp=(400.0, 350.0, 200.0), **kw):
    zones = [P.PlanZone("Tajeo 1", ["t1"], zone_input(8, hp[0]), regulator=True),
             P.PlanZone("Tajeo 2", ["t2"], zone_input(6, hp[1]), regulator=True),
             P.PlanZone("Rampa", ["rampa"], zone_input(5, hp[2]))]
    ranges = [P.FanSpeedRange(f, 0.55, 1.1) for f in fans]
    return P.VentilationPlan(net or mine(), zones, config=CONFIG, atmospheric=ATM, fans=ranges, **kw)


def flows(result):
    return {b.branch_id: b.q_m3min for b in result.branches}


def test_the_plan_is_judged_as_a_survey_would_judge_the_mine():
    p = plan()
    check = P.check_plan(p)
    assert check.converged
    q = flows(check.network)
    governor = tirova.VentilationGovernor(CONFIG)
    for z, zc in zip(p.zones, check.zones):
        demand = governor.calculate_total_demand(z.input)
        assert zc.q_required_m3min == demand.q_total_m3min
        assert zc.q_simulated_m3min == abs(q[z.branches[0]])
        assert zc.governing_factor == demand.governing_factor
        assert zc.citation == demand.diesel.regulation_ref
        m = tirova.ZoneMeasurement()
        m.zone_name, m.q_measured_m3min = z.name, zc.q_simulated_m3min
        expected = tirova.CoverageCalculator.compare_zone(demand.q_total_m3min, m, tirova.CoverageParams(),
                                                          CONFIG)
        got = tirova.to_dict(zc.coverage)
        assert got.pop("demand") == tirova.to_dict(demand)
        assert got == {k: v for k, v in tirova.to_dict(expected).items() if k != "demand"}
    assert check.compliant == (check.coverage.compliant and not check.velocities)


def test_velocities_outside_the_range_are_findings():
    net = mine()
    branches = list(net.branches)
    branches[3] = branch("t2", "nv", "b", 0.05, area=4.0)  # a narrow stope: far above 250 m/min
    net.branches = branches
    check = P.check_plan(plan(net))
    found = {v.branch_id: v for v in check.velocities}
    assert found["t2"].velocity_mpm > 250.0 and found["t2"].limit_mpm == 250.0
    assert "Art. 248" in found["t2"].text and not check.compliant
    # Every airway outside [20, 250] m/min is a finding, and only those.
    for b, r in zip(net.branches, check.network.branches):
        if b.airway is not None:
            v = r.velocity_mps * 60.0
            assert (b.branch_id in found) == (not 20.0 <= v <= 250.0)
            if b.branch_id in found:
                assert found[b.branch_id].velocity_mpm == v


def independent_state(p, speeds, regulators, boosters=None):
    """The network with the settings in place, solved cold."""
    net = copy.deepcopy(p.network)
    branches = list(net.branches)
    for k, b in enumerate(branches):
        if b.branch_id in regulators:
            b.regulator_r_ns2m8 = regulators[b.branch_id]
        if boosters and b.branch_id in boosters:
            b.fan_pressure_pa = b.fan_pressure_pa + boosters[b.branch_id]
        branches[k] = b
    net.branches = branches
    fans = list(net.fans)
    for k, f in enumerate(fans):
        f.speed_ratio = speeds.get(f.fan_id, f.speed_ratio)
        fans[k] = f
    net.fans = fans
    return tirova.MineNetworkSolver.solve(net, ATM)


def meets(p, result):
    q = flows(result)
    req = {z.name: z.q_required_m3min for z in P.check_plan(p).zones}
    return all(abs(q[z.branches[0]]) >= req[z.name] for z in p.zones)


def test_one_fan_optimum_is_the_least_speed_that_meets_every_requirement():
    p = plan(fans=("VP",))
    o = P.optimise_plan(p)
    assert o.verified and o.min_margin_m3min >= 0.0
    assert not any("velocidad" in b for b in o.binding)  # the optimum lies inside the range
    speed = {f.fan_id: f.speed_ratio for f in o.fans}
    regulators = {s.branch_id: s.regulator_r_ns2m8 for s in o.zones}
    # Re-solved cold with the settings: every requirement met, the reported power that balance's.
    state = independent_state(p, speed, regulators)
    assert meets(p, state) and state.converged
    assert o.power_kw == sum(f.input_power_kw if f.input_power_kw is not None else f.air_power_kw
                             for f in state.fans)
    # One regulator is fully open (the critical path), and a hair less speed leaves a zone short.
    assert min(s.regulator_r_ns2m8 for s in o.zones) == 0.0 or o.binding == ["zona 'Rampa'"]
    slower = independent_state(p, {"VP": speed["VP"] * (1.0 - 1e-6)}, regulators)
    assert not meets(p, slower)
    assert o.power_kw < o.power_as_is_kw


@needs_scipy
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_two_fan_optimum_is_not_beaten_by_a_grid_of_speeds(seed):
    p = plan(mine(seed))
    o = P.optimise_plan(p)
    assert o.verified and o.kkt_residual is not None and o.kkt_residual < 1e-3
    # Independent search: every speed pair of a grid, regulated zones held at their
    # requirement, feasible when no zone needs a booster and the ramp gets its air.
    req = {z.name: z.q_required_m3min for z in o.as_is.zones}
    best = math.inf
    grid = [0.55 + 0.55 * k / 15 for k in range(16)]
    for vp, va in itertools.product(grid, grid):
        net = copy.deepcopy(p.network)
        branches = list(net.branches)
        for k, b in enumerate(branches):
            if b.branch_id in ("t1", "t2"):
                b.fixed_q_m3min = req["Tajeo 1" if b.branch_id == "t1" else "Tajeo 2"]
            branches[k] = b
        net.branches = branches
        fans = list(net.fans)
        fans[0].speed_ratio, fans[1].speed_ratio = vp, va
        net.fans = fans
        r = tirova.MineNetworkSolver.solve(net, ATM)
        by = {b.branch_id: b for b in r.branches}
        if r.converged and by["t1"].required_booster_pa == 0.0 and by["t2"].required_booster_pa == 0.0 \
                and abs(by["rampa"].q_m3min) >= req["Rampa"] and all(f.in_curve_range for f in r.fans):
            best = min(best, sum(f.shaft_power_kw for f in r.fans))
    assert best < math.inf
    assert o.power_kw <= best * (1.0 + 1e-6)


def test_a_booster_where_the_plan_allows_one():
    p = plan(fans=())
    p.zones[2] = P.PlanZone("Rampa", ["rampa"], zone_input(5, 600.0), booster=True)
    o = P.optimise_plan(p)
    ramp = next(s for s in o.zones if s.zone == "Rampa")
    assert ramp.booster_pa > 0.0 and o.verified
    state = independent_state(p, {}, {s.branch_id: s.regulator_r_ns2m8 for s in o.zones},
                              {"rampa": ramp.booster_pa})
    assert meets(p, state)


@needs_scipy
def test_a_requirement_the_fans_cannot_meet_is_refused_naming_it():
    p = plan(hp=(400.0, 350.0, 2000.0))
    with pytest.raises(ValueError, match=r"zona 'Rampa' \(\d+ m3/min\) no se alcanza.*llega a") as exc:
        P.optimise_plan(p)
    assert str(exc.value).startswith("Error de dominio [Tirova]: ")
    # A booster could deliver it, but only by driving the ramp's fan off its catalogue.
    p.zones[2] = P.PlanZone("Rampa", ["rampa"], zone_input(5, 800.0), booster=True)
    with pytest.raises(ValueError, match=r"opera fuera de su catalogo 'VA'"):
        P.optimise_plan(p)


@needs_scipy
def test_ventilation_on_demand_over_the_year():
    blasting = zone_input(2, 110.0)
    blasting.blasting_params = tirova.BlastingParams()
    blasting.blasting_params.explosive_kg = 20.0
    blasting.blasting_params.explosive_type = tirova.ExplosiveType.ANFO
    blasting.blasting_params.dilution_time_min = 30.0
    p = plan(periods=[P.PlanPeriod("Produccion", 6570.0), P.PlanPeriod("Voladura", 2190.0, {"Rampa": blasting})],
             price_per_kwh=0.09, co2_kg_per_kwh=0.4)
    year = P.plan_year(p)
    powers = [o.power_kw for o in year.periods]
    assert year.energy_on_demand_kwh == powers[0] * 6570.0 + powers[1] * 2190.0
    assert year.worst_period == year.periods[powers.index(max(powers))].period
    assert year.energy_worst_kwh == max(powers) * (6570.0 + 2190.0)
    assert year.energy_saved_kwh == year.energy_worst_kwh - year.energy_on_demand_kwh > 0.0
    assert year.cost_saved == year.energy_saved_kwh * 0.09
    assert year.co2_saved_kg == year.energy_saved_kwh * 0.4
    assert all(o.verified for o in year.periods)


def bad(change):
    p = plan()
    change(p)
    return p


@pytest.mark.parametrize("change, text", [
    (lambda p: setattr(p.zones[0], "branches", ["nada"]), "el ramal 'nada' no existe"),
    (lambda p: setattr(p.zones[1], "name", "Tajeo 1"), "nombre vacio o repetido"),
    (lambda p: setattr(p.zones[1], "branches", ["t1"]), "ya lleva el aire"),
    (lambda p: setattr(p.zones[0], "branches", ["t1", "r1"]), "en un solo ramal"),
    (lambda p: setattr(p.zones[2], "branches", []), "sin ramales"),
    (lambda p: setattr(p, "zones", []), "no tiene zonas"),
    (lambda p: setattr(p.fans[0], "min_speed", math.nan), "numero finito"),
    (lambda p: setattr(p.fans[0], "max_speed", math.inf), "numero finito"),
    (lambda p: setattr(p.fans[0], "min_speed", 0.0), "0 < min_speed <= max_speed"),
    (lambda p: setattr(p.fans[0], "min_speed", 1.5), "0 < min_speed <= max_speed"),
    (lambda p: setattr(p.fans[0], "fan_id", "X"), "no existe en la red"),
    (lambda p: setattr(p.fans[1], "fan_id", "VP"), "repetida"),
    (lambda p: setattr(p, "periods", [P.PlanPeriod("a", -1.0)]), "no pueden ser negativas"),
    (lambda p: setattr(p, "periods", [P.PlanPeriod("a", 10.0, {"Otra": None})]), "no esta en el plan"),
    (lambda p: setattr(p, "periods", [P.PlanPeriod("a", 9000.0)]), "mas que un ano"),
    (lambda p: setattr(p, "price_per_kwh", -0.1), "no puede ser negativo"),
])
def test_bad_plans_get_a_clear_error(change, text):
    p = bad(change)
    for call in (P.check_plan, P.optimise_plan, P.plan_year):
        with pytest.raises(ValueError, match="Error de dominio") as exc:
            call(p)
        assert text in str(exc.value)


@needs_scipy
def test_a_cost_that_overflows_is_a_domain_error():
    p = bad(lambda p: setattr(p, "price_per_kwh", 1e308))
    for call in (P.optimise_plan, P.plan_year):
        with pytest.raises(ValueError, match=r"price_per_kwh: el costo .* desborda"):
            call(p)


@needs_scipy
@pytest.mark.parametrize("change", [
    lambda p: setattr(p.zones[0], "branches", "t1"),
    lambda p: setattr(p.zones[0], "branches", [1]),
    lambda p: setattr(p.zones[0], "input", None),
    lambda p: setattr(p.zones[0], "name", 3),
])
def test_wrong_types_are_type_errors(change):
    with pytest.raises(TypeError):
        P.check_plan(bad(change))


@needs_scipy
def test_the_callers_records_are_left_as_they_were():
    p = plan()
    before = [copy.deepcopy(p.network)] + [copy.deepcopy(z.input) for z in p.zones]
    P.plan_year(p)
    after = [p.network] + [z.input for z in p.zones]
    assert all(records_equal(a, b) for a, b in zip(before, after))


def test_regulator_opening_follows_the_orifice_law():
    # A_r = A / (0.61 (1 + A sqrt(2 R / rho))): the opening that gives R back.
    rho = 1.1
    for area, r in ((14.0, 0.08), (18.0, 2.5), (6.0, 0.02)):
        w = tirova.AirwayParams()
        w.area_m2 = area
        opening = P._opening_area(w, r, rho)
        assert rho / 2.0 * (1.0 / (0.61 * opening) - 1.0 / area) ** 2 == pytest.approx(r, rel=1e-12)
    assert P._opening_area(None, 0.08, rho) == pytest.approx(1.0 / (0.61 * math.sqrt(2 * 0.08 / rho)))
