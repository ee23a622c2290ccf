"""Resistance and pressure drop of a drift, and the duct chosen for a face."""
import tirova as tv

# Site air: 4200 msnm, 18 C; the pressure comes from the standard atmosphere.
atm = tv.AtmosphericParams()
atm.altitude_masl = 4200.0
atm.dry_bulb_temp_c = 18.0

# A 350 m unlined drift, 4.5 x 4.0 m, with a 90 degree bend and the exit to the stope.
bend = tv.AirwaySingularity()
bend.type = tv.SingularityType.Bend90
bend.shock_factor_x = 0.3            # read from the chart for this bend
exit_ = tv.AirwaySingularity()
exit_.type = tv.SingularityType.Exit

drift = tv.AirwayParams()
drift.airway_id = "GAL-4200-N"
drift.length_m = 350.0
drift.perimeter_m = 16.5
drift.area_m2 = 17.0
drift.lining = tv.AirwayLining.UnlinedTypical
drift.singularities = [bend, exit_]

r = tv.AtkinsonCalculator.calculate(drift, atm, q_m3min=2400.0)
print(f"R = {r.r_total:.6f} Ns2/m8 (friccion {r.r_friction:.6f}, choque {r.r_shock:.6f})")
print(f"dP = {r.pressure_drop_pa:.2f} Pa = {r.pressure_drop_mmh2o:.2f} mmH2O, "
      f"v = {r.velocity_mps:.2f} m/s, rho = {r.air_density_kg_m3:.4f} kg/m3")
print(r.biblio_ref)
for w in r.warnings:
    print("AVISO:", w)

# Duct for a development face: 600 m3/min over 250 m of flexible spiral duct,
# with 1500 Pa available at the fan.
duct = tv.DuctSizingParams()
duct.q_m3min = 600.0
duct.length_m = 250.0
duct.duct_lining = tv.AirwayLining.DuctFlexibleSpiral
duct.available_pressure_pa = 1500.0

tech = tv.DuctSizingCalculator.calculate(duct, atm)
print(f"\n{tech.selection_criterion}: {tech.selected_diameter_m} m")
for o in tech.options:
    print(f"  {o.diameter_m:.2f} m  v={o.velocity_mps:6.2f} m/s  dP={o.pressure_drop_pa:9.1f} Pa"
          f"  {o.rejection_reason or 'viable'}")

econ = tv.EconomicParams()
econ.energy_cost_per_kwh = 0.12
econ.duct_cost_per_m_per_m_diam = 45.0
econ.operating_hours = 6000.0
best = tv.DuctSizingCalculator.calculate_full(duct, atm, econ)
print(f"{best.selection_criterion}: {best.selected_diameter_m} m")
