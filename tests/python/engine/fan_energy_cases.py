"""Small fan energy networks shared by the fan energy tests and the record samples."""
import tirova as t

ATM = t.AtmosphericParams()
RHO_SITE = t.calculate_density_kg_m3(0.0, 20.0)


def point(q, p, efficiency=None, shaft_power_kw=None):
    x = t.FanCurvePoint()
    x.q_m3min, x.pressure_pa = q, p
    x.efficiency, x.shaft_power_kw = efficiency, shaft_power_kw
    return x


def textbook_network(units=1, **fan_fields):
    """A main fan held at 120 m3/s per unit on a flat 720 Pa catalogue at site density,
    72 % efficient: the textbook case (86.4 kW of air, 120.0 kW at the shaft)."""
    intake = t.MineNetworkBranch()
    intake.branch_id, intake.from_node, intake.to_node, intake.r_manual = "main", "S", "A", 0.02
    intake.fixed_q_m3min = 7200.0 * units
    out = t.MineNetworkBranch()
    out.branch_id, out.from_node, out.to_node, out.r_manual = "exhaust", "A", "E", 0.01
    fan = t.MineNetworkFan()
    fan.fan_id, fan.branch_id, fan.parallel_units = "VP", "main", units
    fan.curve = t.FanCurve()
    fan.curve.fan_id = "VAX"
    fan.curve.points = [point(6000.0, 720.0, 0.72), point(8000.0, 720.0, 0.72)]
    fan.curve.rated_density_kg_m3 = RHO_SITE
    for k, v in fan_fields.items():
        setattr(fan, k, v)
    nodes = []
    for nid in ("S", "E"):
        n = t.MineNetworkNode()
        n.node_id, n.surface = nid, True
        nodes.append(n)
    net = t.MineNetwork()
    net.branches, net.fans, net.nodes = [intake, out], [fan], nodes
    return net


def loop_network(speed=1.0, efficiency_points=True, shape=None):
    """A free-flow mine: two intakes, a regulated level, natural ventilation, an
    outflow node and an exhaust fan with an efficiency (or shaft power) curve."""
    def branch(bid, a, b, r, **fields):
        x = t.MineNetworkBranch()
        x.branch_id, x.from_node, x.to_node, x.r_manual = bid, a, b, 5.0 * r
        for k, v in fields.items():
            setattr(x, k, v)
        return x

    branches = [
        branch("portal", "S1", "J1", 0.02),
        branch("rampa", "S2", "J1", 0.05),
        branch("nivel-a", "J1", "J2", 0.08, regulator_r_ns2m8=0.05),
        branch("nivel-b", "J1", "J2", 0.1),
        branch("chimenea", "J2", "J3", 0.01, nvp_pa=-40.0),
        branch("salida", "J3", "S3", 0.005),
    ]
    shape = shape or [(1000.0, 2000.0, 0.6, 60.0), (2000.0, 2500.0, 0.78, 95.0),
                      (3000.0, 2200.0, 0.82, 130.0), (4000.0, 1500.0, 0.7, 150.0)]
    fan = t.MineNetworkFan()
    fan.fan_id, fan.branch_id, fan.parallel_units, fan.speed_ratio = "VP-1", "salida", 2, speed
    fan.curve = t.FanCurve()
    fan.curve.fan_id = "VAX"
    fan.curve.points = [point(q, p, e if efficiency_points else None,
                              None if efficiency_points else kw) for q, p, e, kw in shape]
    nodes = []
    for nid, surface, pressure, inflow in (("S1", True, 0.0, 0.0), ("S2", True, 15.0, 0.0),
                                           ("S3", True, 0.0, 0.0), ("J2", False, 0.0, -200.0)):
        n = t.MineNetworkNode()
        n.node_id, n.surface, n.pressure_pa, n.inflow_m3min = nid, surface, pressure, inflow
        nodes.append(n)
    net = t.MineNetwork()
    net.branches, net.fans, net.nodes = branches, [fan], nodes
    return net


def energy_params(hours=8760.0, price=0.06, co2=None, periods=()):
    e = t.MineEnergyParams()
    e.economics.energy_cost_per_kwh = price
    e.economics.operating_hours = hours
    e.co2_kg_per_kwh = co2
    e.periods = list(periods)
    return e


def period(name, hours, **speeds):
    p = t.MineOperatingPeriod()
    p.name, p.hours_per_year = name, hours
    out = []
    for fan_id, ratio in speeds.items():
        s = t.MineFanSpeed()
        s.fan_id, s.speed_ratio = fan_id.replace("_", "-"), ratio
        out.append(s)
    p.speeds = out
    return p


def fan_energy_samples(atm):
    """One record of every fan energy type, from a solved mine with fixed quantities."""
    net = loop_network()
    result = t.MineNetworkSolver.solve(net, atm)
    audit = t.MineEnergyCalculator.audit(net, result)
    night = period("noche", 3000.0, VP_1=0.8)
    params = energy_params(co2=0.4, periods=[period("dia", 5000.0), night])
    annual = t.MineEnergyCalculator.annual(net, atm, params)
    return {
        "MineFanSpeed": night.speeds[0],
        "MineOperatingPeriod": night,
        "MineEnergyParams": params,
        "MineAuditFan": audit.fans[0],
        "MineAuditBranch": audit.branches[2],
        "MineAuditNode": audit.nodes[1],
        "MineEnergyAudit": audit,
        "MineFanPeriodEnergy": annual.periods[1].fans[0],
        "MinePeriodEnergy": annual.periods[1],
        "MineFanAnnualEnergy": annual.fans[0],
        "MineAnnualEnergy": annual,
    }
