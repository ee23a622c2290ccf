"""A small closed mine network balanced with its main fan.

Intake shaft, two parallel level drifts to two stopes joined by a crosscut, a
return raise and the main fan on the surface. The network is closed through the
node "superficie". The fan is a catalogue curve (rated at 1.2 kg/m3); the mine
sits at 4200 m, where the thinner air scales the curve's pressures down.

    python examples/network_example.py
"""

import tirova as tv


def airway(airway_id, length_m, width_m, height_m, lining, singularities=()):
    a = tv.AirwayParams()
    a.airway_id = airway_id
    a.length_m = length_m
    a.area_m2 = width_m * height_m
    a.perimeter_m = 2 * (width_m + height_m)
    a.lining = lining
    a.singularities = list(singularities)
    return a


def branch(branch_id, from_node, to_node, airway_params=None, r_manual=0.0):
    b = tv.NetworkBranch()
    b.branch_id, b.from_node, b.to_node = branch_id, from_node, to_node
    if airway_params is not None:
        b.airway = airway_params
    b.r_manual = r_manual
    return b


def main():
    atm = tv.AtmosphericParams()
    atm.altitude_masl = 4200.0
    atm.dry_bulb_temp_c = 18.0

    exit_loss = tv.AirwaySingularity()
    exit_loss.type = tv.SingularityType.Exit

    L = tv.AirwayLining
    mine = tv.NetworkDefinition()
    mine.branches = [
        branch("pique-ingreso", "superficie", "nv4200-ingreso",
               airway("pique-ingreso", 650, 5.0, 5.0, L.Shotcrete)),
        branch("galeria-norte", "nv4200-ingreso", "tajo-norte",
               airway("galeria-norte", 1400, 4.5, 4.5, L.ArchedDriftBolted)),
        branch("galeria-sur", "nv4200-ingreso", "tajo-sur",
               airway("galeria-sur", 1700, 4.5, 4.5, L.ArchedDriftBolted)),
        branch("cortada", "tajo-norte", "tajo-sur",
               airway("cortada", 180, 3.5, 3.5, L.UnlinedTypical)),
        branch("tajo-norte", "tajo-norte", "nv4200-retorno",
               airway("tajo-norte", 300, 4.0, 4.0, L.UnlinedRough)),
        branch("tajo-sur", "tajo-sur", "nv4200-retorno",
               airway("tajo-sur", 260, 4.0, 4.0, L.UnlinedRough)),
        branch("chimenea-retorno", "nv4200-retorno", "collar-retorno",
               airway("chimenea-retorno", 700, 5.0, 5.0, L.UnlinedTypical, [exit_loss])),
        # The fan installation: its housing resistance given by hand.
        branch("ventilador-principal", "collar-retorno", "superficie", r_manual=0.005),
    ]

    fan = tv.FanCurve()
    fan.fan_id = "VP-01 axial"
    points = []
    for q, p in [(2000, 420), (3500, 480), (5000, 440), (6500, 340), (8000, 200)]:
        pt = tv.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa = q, p
        points.append(pt)
    fan.points = points

    op = tv.FanCalculator.operating_point_in_network(
        mine, "ventilador-principal", fan, atm)

    print(f"Ventilador {op.fan_id}: Q = {op.q_m3min:.0f} m3/min, P = {op.pressure_pa:.0f} Pa "
          f"(rho = {op.air_density_kg_m3:.3f} kg/m3, factor {op.density_factor:.3f})")
    print(f"  punto fijo: {op.iterations} balances, convergio = {op.converged}, "
          f"dentro del catalogo = {op.in_curve_range}")
    print(f"  pico: {op.q_peak_m3min:.0f} m3/min a {op.pressure_peak_pa:.0f} Pa; "
          f"margen de stall {op.stall_margin_actual:.1%} (ok = {op.stall_ok})")
    net = op.network
    print(f"Red: {net.node_count} nodos, {net.mesh_count} mallas, Hardy Cross "
          f"{net.iterations} pasadas, residual {net.max_residual_m3min:.3f} m3/min")
    for b in net.branches:
        print(f"  {b.branch_id:22s} R = {b.r_ns2m8:.5f}  Q = {b.q_m3min:8.1f} m3/min  "
              f"dP = {b.pressure_drop_pa:7.1f} Pa  v = {b.velocity_mps * 60:6.1f} m/min")
    for w in op.warnings + net.warnings:
        print("  aviso:", w)


if __name__ == "__main__":
    main()
