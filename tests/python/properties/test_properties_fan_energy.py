"""Property tests of the fan energy records on the drawn open mines of the Newton
property suite, at a drawn fan speed and efficiency: every converged balance closes
its energy identity within the bound its tolerances allow (an independent check of
the balance: the identity uses no figure the solver reports about itself), the fan
powers follow from their definitions, and the annual energy of one period is the
input power times its hours."""
import math

from hypothesis import given
from hypothesis import strategies as st

import _tirova_core as tc
from conftest import check_call
from test_properties_mine_network import build, mines

SPEEDS = st.one_of(st.just(1.0), st.floats(0.3, 2.0))
EFFICIENCIES = st.one_of(st.none(), st.floats(0.05, 1.0))


@given(mines(), SPEEDS, EFFICIENCIES, st.floats(0.0, 8784.0))
def test_drawn_mines_close_their_energy_identity(mine, speed, efficiency, hours):
    net, atm = build(mine)
    fans = net.fans
    for fan in fans:
        fan.speed_ratio, fan.efficiency = speed, efficiency
    net.fans = fans
    r = check_call(tc.MineNetworkSolver.solve, net, atm, inputs=[net, atm])
    if r is None:
        return
    audit = check_call(tc.MineEnergyCalculator.audit, net, r, inputs=[net, r])
    # Powers near the largest double overflow the identity's sums: then no closure is
    # claimed, and the audit says why.
    finite = math.isfinite(audit.closure_error_kw) and math.isfinite(audit.closure_tolerance_kw)
    assert audit.closed == (r.converged and finite), (audit.closure_error_kw,
                                                      audit.closure_tolerance_kw, audit.warnings)
    if r.converged and not finite:
        assert any("no es finita" in w for w in audit.warnings)
    if not audit.closed:
        return
    assert abs(audit.closure_error_kw) <= audit.closure_tolerance_kw
    for out, fan in zip(r.fans, net.fans):
        assert out.speed_ratio == speed
        assert math.isclose(out.air_power_kw,
                            fan.parallel_units * out.pressure_pa * out.q_m3min / 60.0 / 1000.0,
                            rel_tol=1e-14, abs_tol=1e-300)
        if efficiency is not None and out.in_curve_range:
            assert out.efficiency == efficiency
            assert math.isclose(out.shaft_power_kw * efficiency, out.air_power_kw, rel_tol=1e-14,
                                abs_tol=1e-300)
        else:
            assert out.shaft_power_kw is None and out.power_note
    energy = tc.MineEnergyParams()
    energy.economics.energy_cost_per_kwh, energy.economics.operating_hours = 0.1, hours
    annual = check_call(tc.MineEnergyCalculator.annual, net, atm, energy, inputs=[net, atm, energy])
    powers = [f.input_power_kw for f in r.fans]
    if all(p is not None for p in powers):
        assert annual.energy_kwh == sum(p * hours for p in powers)
    else:
        assert annual.energy_kwh is None and annual.cost is None
