"""The mine through every period of a ventilation plan: each period against the plan's
own check of it, shared settings solved once, speeds against cold solves and the
annual energy calculator, the plan's optimum against its verifying balances,
contingencies per period, and hostile input."""
import copy
import json
import math

import pytest

import tirova
from tirova import plan as P, scenarios as sc
from tirova.records import records_equal
from test_plan import ATM, plan, zone_input


def blasting(kg):
    v = zone_input(2, 110.0)
    v.blasting_params = tirova.BlastingParams()
    v.blasting_params.explosive_kg = kg
    v.blasting_params.explosive_type = tirova.ExplosiveType.ANFO
    v.blasting_params.dilution_time_min = 30.0
    return v


def three_periods(kg=29.0):
    """Production, a blasting shift that asks more of the ramp than the network gives
    it as it stands (2668 m3/min against 2516), and a night shift with production's
    inputs; the main fan on a variable-speed drive."""
    return plan(fans=("VP",), periods=[P.PlanPeriod("Produccion", 5000.0),
                                       P.PlanPeriod("Voladura", 2000.0, {"Rampa": blasting(kg)}),
                                    P.PlanPeriod("Noche", 1500.0)])


def with_speed(p, fan_id, speed):
    q = copy.deepcopy(p)
    fans = list(q.network.fans)
    k = next(i for i, f in enumerate(fans) if f.fan_id == fan_id)
    fans[k].speed_ratio = speed
    q.network.fans = fans
    return q


def same_as_check(period, check):
    """A period of the schedule states exactly what check_plan states of it."""
    assert period.converged == check.converged
    for z, c in zip(period.zones, check.zones):
        assert (z.zone, z.branches, z.required_m3min, z.governing_factor, z.citation) == \
            (c.name, c.branches, c.q_required_m3min, c.governing_factor, c.citation)
        assert z.delivered_m3min == c.q_simulated_m3min
        assert (z.met, z.deficit_m3min, z.coverage_ratio) == \
            (c.coverage.compliant, c.coverage.deficit_m3min, c.coverage.coverage_ratio)
    assert [(f.fan_id, f.power_kw, f.basis) for f in period.fans] == \
        [(f.fan_id, f.power_kw, f.basis) for f in check.fans]
    assert period.power_kw == check.power_kw
    assert period.energy_kwh == check.power_kw * period.hours_per_year


def test_each_period_is_what_the_plan_check_says_of_it():
    p = three_periods()
    r = sc.schedule(p)
    for period in r.periods:
        same_as_check(period, P.check_plan(p, period.period))
    ramp = {x.period: next(z for z in x.zones if z.zone == "Rampa") for x in r.periods}
    assert ramp["Produccion"].met and ramp["Noche"].met
    assert not ramp["Voladura"].met and ramp["Voladura"].deficit_m3min > 0.0
    assert [x.short for x in r.periods] == [[], ["Rampa"], []]
    assert [x.compliant for x in r.periods] == [True, False, True]
    # One network as it stands: one solve for the three periods.
    assert [(s.name, s.periods) for s in r.settings] == \
        [("tal como esta", ["Produccion", "Voladura", "Noche"])]
    assert (r.batch_calls, r.scenarios_solved) == (1, 1)
    assert r.energy_kwh == sum(x.power_kw * x.hours_per_year for x in r.periods)
    assert r.hours_per_year == 8500.0 and r.optimised is None and not r.warnings
    data = json.loads(json.dumps(r.data(), allow_nan=False))
    assert data["periods"][1]["short"] == ["Rampa"]


def test_speeds_per_period_are_cold_solves_and_shared_settings_one_solve():
    p = three_periods()
    # The night at 0.8; production names the speed the network already has: the same
    # setting as the blasting shift, which names none.
    speeds = {"Noche": {"VP": 0.8}, "Produccion": {"VP": 1.0, "VA": 1.0}}
    r = sc.schedule(p, speeds=speeds, threads=2)
    assert [(s.kind, s.periods) for s in r.settings] == \
        [("tal como esta", ["Produccion", "Voladura"]), ("velocidades", ["Noche"])]
    assert r.scenarios_solved == 2 and r.settings[1].speeds == {"VP": 0.8, "VA": 1.0}
    assert r.settings[1].warnings == []  # within the drive's range of the plan
    fast = sc.schedule(p, speeds={"Noche": {"VP": 1.2}})
    assert fast.settings[1].warnings == ["Ventilador 'VP': velocidad 1.2 fuera de su rango del "
                                         "plan [0.55, 1.1]."]
    night = r.periods[2]
    slow = with_speed(p, "VP", 0.8)
    cold = tirova.MineNetworkSolver.solve(slow.network, ATM, tirova.MineNetworkSolverParams())
    q = {b.branch_id: b.q_m3min for b in cold.branches}
    assert [z.delivered_m3min for z in night.zones] == [abs(q[z.branches[0]]) for z in night.zones]
    same_as_check(night, P.check_plan(slow, "Noche"))
    assert night.fans[0].speed_ratio == 0.8 and night.fans[0].q_m3min == cold.fans[0].q_m3min
    # The energy of every period, against the annual energy calculator (one balance
    # per period at its speeds; these fans give shaft = input power).
    energy = tirova.MineEnergyParams()
    periods = []
    for x in p.periods:
        op = tirova.MineOperatingPeriod()
        op.name, op.hours_per_year = x.name, x.hours_per_year
        fs = []
        for fid, v in speeds.get(x.name, {}).items():
            s = tirova.MineFanSpeed()
            s.fan_id, s.speed_ratio = fid, v
            fs.append(s)
        op.speeds = fs
        periods.append(op)
    energy.periods = periods
    annual = tirova.MineEnergyCalculator.annual(p.network, ATM, energy)
    for mine, other in zip(r.periods, annual.periods):
        assert mine.energy_kwh == pytest.approx(other.energy_kwh, rel=1e-12)
    assert r.energy_kwh == pytest.approx(annual.energy_kwh, rel=1e-12)
    # Threads change no figure.
    assert sc.schedule(p, speeds=speeds, threads=1).data() == r.data()


def test_the_optimised_year_is_the_plans_verifying_balances():
    p = three_periods()
    year = P.plan_year(p)
    r = sc.schedule(p, optimised=year)
    assert [x.period for x in r.optimised] == ["Produccion", "Voladura", "Noche"]
    for mine, o in zip(r.optimised, year.periods):
        same_as_check(mine, o.check)
        assert mine.power_kw == o.power_kw and mine.compliant
    assert r.energy_optimised_kwh == year.energy_on_demand_kwh
    # Periods with the same optimum share one solve, named after the first of them.
    best = [s for s in r.settings if s.kind == "optimo del plan"]
    distinct: dict = {}
    for o in year.periods:
        key = (tuple((z.branch_id, z.regulator_r_ns2m8, z.booster_pa) for z in o.zones),
               tuple(f.speed_ratio for f in o.fans))
        distinct.setdefault(key, []).append(o.period)
    assert [s.periods for s in best] == list(distinct.values())
    assert best[0].speeds["VP"] == year.periods[0].fans[0].speed_ratio
    assert r.batch_calls == 1 + len(best) and r.scenarios_solved == 1 + len(best)
    assert sc.schedule(p, optimised=True).data() == r.data()
    # Not this plan's year; a year the fans cannot deliver.
    other = copy.deepcopy(p)
    other.periods = other.periods[:2]
    for plan_, optimised, text in ((other, year, "no es de este plan"),
                                   (three_periods(kg=40.0), True, "'Rampa' (3680 m3/min) no se alcanza")):
        with pytest.raises(sc.ScenarioError) as exc:
            sc.schedule(plan_, optimised=optimised)
        assert exc.value.path == "optimised" and text in str(exc.value)


def test_contingencies_are_solved_once_per_setting_and_judged_per_period():
    p = three_periods()
    r = sc.schedule(p, contingency={"blocked": ["r1", "r2"], "fans": "all"})
    assert r.scenarios_solved == 1 + 4  # one setting, four cases on it
    assert [(c.period, c.setting) for c in r.contingency] == \
        [("Produccion", "tal como esta"), ("Voladura", "tal como esta"), ("Noche", "tal como esta")]
    by_period = {c.period: c for c in r.contingency}
    for name, pc in by_period.items():
        zones = sc.zones_from_plan(p, name)
        alone = sc.contingency(p.network, ATM, zones, blocked=["r1", "r2"], fans="all")
        assert [c.name for c in pc.cases] == [c.name for c in alone.cases]
        for mine, other in zip(pc.cases, alone.cases):
            assert mine.zone_flows_m3min == other.zone_flows_m3min
            assert mine.shortfalls == other.shortfalls
        assert pc.base_shortfalls == alone.base_shortfalls
    # The same solves, other requirements: the ramp is short in the blasting shift alone.
    assert [s.zone for s in by_period["Voladura"].base_shortfalls] == ["Rampa"]
    assert by_period["Produccion"].base_shortfalls == []


@pytest.mark.parametrize("kw, path, text", [
    (dict(speeds={"Nada": {"VP": 0.9}}), "speeds.Nada", "el periodo 'Nada' no esta en el plan"),
    (dict(speeds={"Noche": {"X": 0.9}}), "speeds.Noche.X", "el ventilador 'X' no existe"),
    (dict(speeds={"Noche": {"VP": math.nan}}), "speeds.Noche.VP", "finito > 0; recibido nan"),
    (dict(speeds={"Noche": {"VP": -1.0}}), "speeds.Noche.VP", "finito > 0"),
    (dict(speeds={"Noche": {"VP": True}}), "speeds.Noche.VP", "finito > 0"),
    (dict(speeds={"Noche": {"VP": 1e308}}, contingency=True), "speeds.Noche.VP",
     "fuera de los numeros representables"),
    (dict(speeds={"Noche": 0.8}), "speeds.Noche", "se esperaba un mapeo"),
    (dict(speeds=[0.8]), "speeds", "se esperaba un mapeo"),
    (dict(optimised="si"), "optimised", "se esperaba True, False o un PlanYear"),
    (dict(contingency={"blocked": ["nada"]}), "blocked[0]", "'nada' no existe en la red"),
    (dict(contingency={"sealed": []}), "contingency.sealed", "clave desconocida"),
    (dict(contingency="all"), "contingency", "se esperaba True"),
])
def test_hostile_options_are_located_and_change_nothing(kw, path, text):
    p = three_periods()
    before = copy.deepcopy(p)
    kept = copy.deepcopy(kw)
    with pytest.raises(sc.ScenarioError) as exc:
        sc.schedule(p, **kw)
    assert exc.value.path == path
    assert str(exc.value).startswith("Error de dominio [Tirova]: ") and text in str(exc.value)
    assert records_equal(p.network, before.network) and kw.keys() == kept.keys()
    assert all(records_equal(a.input, b.input) for a, b in zip(p.zones, before.zones))
    assert [(x.name, x.hours_per_year, list(x.zones)) for x in p.periods] == \
        [(x.name, x.hours_per_year, list(x.zones)) for x in before.periods]


@pytest.mark.parametrize("change, path, text", [
    (lambda p: setattr(p, "periods", []), "plan.periods", "el plan no declara periodos"),
    (lambda p: setattr(p.zones[0], "branches", ["nada"]), "plan", "el ramal 'nada' no existe"),
    (lambda p: setattr(p, "periods", [P.PlanPeriod("a", math.nan)]), "plan", "numero finito"),
])
def test_plans_out_of_domain_are_refused(change, path, text):
    p = three_periods()
    change(p)
    with pytest.raises(sc.ScenarioError) as exc:
        sc.schedule(p)
    assert exc.value.path == path and text in str(exc.value)


def test_a_plan_of_the_wrong_type_is_a_type_error():
    with pytest.raises(TypeError, match="VentilationPlan"):
        sc.schedule(three_periods().network)


def test_a_successful_run_leaves_the_callers_plan_as_it_was():
    p = three_periods()
    before = copy.deepcopy(p)
    speeds = {"Noche": {"VP": 0.8}}
    sc.schedule(p, speeds=speeds, optimised=True, contingency=True)
    assert records_equal(p.network, before.network) and speeds == {"Noche": {"VP": 0.8}}
    assert all(records_equal(a.input, b.input) for a, b in zip(p.zones, before.zones))
