"""Small-mine example: the demand of three zones and the survey balance.

A development face at 4200 msnm with its crew, a diesel fleet, blasting and a
ventilation duct; a stope with dust and heat; a haulage ramp. Each zone's required
airflow comes from the ventilation governor, the field measurements are compared
with it, and the whole survey is balanced as in the half-yearly integral
evaluation. Everything is printed as a readable audit.

Run with:  python examples/small_mine.py
"""

import tirova

ALTITUDE_MASL = 4200.0


def development_face():
    """Frente de avance: personnel, diesel fleet, blasting and a flexible duct."""
    inp = tirova.VentilationInput()
    inp.zone_type = tirova.ZoneType.DevelopmentFace
    inp.atmospheric.altitude_masl = ALTITUDE_MASL
    inp.atmospheric.dry_bulb_temp_c = 14.0
    inp.face_area_m2 = 16.0
    inp.face_length_m = 350.0
    inp.notes = "Frente NV-4200, ciclo con voladura"

    crew = tirova.PersonnelParams()
    crew.num_workers = 12
    crew.activity = tirova.ActivityLevel.Heavy
    inp.personnel = crew

    inp.diesel_fleet = tirova.DieselFleet()
    scoop = tirova.DieselEquipment()
    scoop.name = "Scoop ST-7"
    scoop.horsepower = 250.0
    scoop.availability = 0.85
    scoop.utilization = 0.75
    scoop.emission_tier = tirova.EngineEmissionTier.Tier4_Final
    scoop.has_doc = True
    inp.diesel_fleet.add_equipment(scoop)
    jumbo = tirova.DieselEquipment()
    jumbo.name = "Jumbo DD-311"
    jumbo.horsepower = 110.0
    jumbo.availability = 0.9
    jumbo.utilization = 0.4
    jumbo.emission_tier = tirova.EngineEmissionTier.Tier4_Final
    inp.diesel_fleet.add_equipment(jumbo)
    inp.simultaneity_factor = 0.85

    blast = tirova.BlastingParams()
    blast.explosive_kg = 12.0
    blast.explosive_type = tirova.ExplosiveType.Emulsion
    # Longer than the regulatory maximum: the citation carries the warning.
    blast.dilution_time_min = 45.0  # the heading (area, length) comes from the zone
    inp.blasting_params = blast

    duct = tirova.DuctParams()
    duct.duct_type = tirova.DuctType.FlexiblePVC
    duct.quality = tirova.InstallationQuality.Good
    duct.duct_diameter_m = 0.9
    duct.duct_length_m = 350.0
    duct.num_joints = 12
    inp.duct_params = duct
    return inp


def stope():
    """Tajo: respirable dust with silica and a heat load at depth."""
    inp = tirova.VentilationInput()
    inp.zone_type = tirova.ZoneType.Stope
    inp.atmospheric.altitude_masl = ALTITUDE_MASL
    inp.atmospheric.dry_bulb_temp_c = 14.0
    inp.face_area_m2 = 10.75
    inp.face_length_m = 60.0
    inp.num_workers = 6  # the deprecated count still works as a fallback

    dust = tirova.DustParams()
    dust.dust_generation_rate_mg_s = 22.0
    dust.silica_content_percent = 12.5
    dust.suppression_efficiency = 0.7
    inp.dust_params = dust

    heat = tirova.ThermalParams()
    heat.depth_below_surface_m = 650.0
    heat.heat_from_equipment_kw = 60.0
    heat.heat_from_oxidation_kw = 15.0
    inp.thermal_params = heat
    inp.leakage_factor = 0.05  # short auxiliary circuit
    inp.safety_factor = 1.1
    return inp


def ramp():
    """Rampa: haulage traffic and a few workers."""
    inp = tirova.VentilationInput()
    inp.zone_type = tirova.ZoneType.Ramp
    inp.atmospheric.altitude_masl = ALTITUDE_MASL
    inp.face_area_m2 = 20.0
    inp.face_length_m = 800.0
    inp.personnel = tirova.PersonnelParams()
    inp.personnel.num_workers = 4
    inp.diesel_fleet = tirova.DieselFleet()
    inp.diesel_fleet.add_equipment("Camion DT-20", 300.0, 0.9, 0.6)
    inp.simultaneity_factor = 1.0
    return inp


def station(station_id, area_m2, velocity_mps):
    s = tirova.AirflowStation()
    s.station_id = station_id
    s.area_m2 = area_m2
    s.velocity_mps = velocity_mps
    return s


def survey():
    """The three zones with what was measured in each."""
    face = tirova.ZoneSurvey()
    face.zone_name = "Frente NV-4200"
    face.input = development_face()
    # Two parallel inlets of the face: the duct outlet and the return crosscut.
    face.measurement.stations = [station("E-01 salida ducto", 0.64, 5.2),
                                 station("E-02 crucero", 14.5, 0.95)]

    tajo = tirova.ZoneSurvey()
    tajo.zone_name = "Tajo 420-S"
    tajo.input = stope()
    tajo.measurement.q_measured_m3min = 900.0

    rampa = tirova.ZoneSurvey()
    rampa.zone_name = "Rampa principal"
    rampa.input = ramp()
    rampa.measurement.stations = [station("E-10 rampa", 19.6, 2.8)]
    return [face, tajo, rampa]


def rule(title):
    print()
    print(title)
    print("-" * len(title))


def print_demand(name, d):
    rule(f"Demanda de {name} ({d.zone_type.name}, {d.standard.name})")
    print(f"  Factor gobernante : {d.governing_factor}")
    factors = [("Personal", d.q_personnel_m3min, d.personnel),
               ("Equipo diesel", d.q_diesel_m3min, d.diesel),
               ("Voladura", d.q_blasting_m3min, d.blasting),
               ("Polvo", d.q_dust_m3min, d.dust),
               ("Carga termica", d.q_thermal_m3min, d.thermal)]
    for label, q, sub in factors:
        if sub is None:
            print(f"  {label:<18}:      -     (sin datos)")
        else:
            print(f"  {label:<18}: {q:8.1f} m3/min  [{sub.regulation_ref}]")
    print(f"  Caudal gobernante : {d.q_governing_m3min:8.1f} m3/min"
          f" (factor de seguridad {d.safety_factor_applied:g})")
    if d.leakage is not None:
        print(f"  Fugas             : {d.q_leakage_m3min:8.1f} m3/min"
              f" (factor {d.leakage.total_leakage_factor:.3f}; {d.leakage.notes})")
    print(f"  En el ventilador  : {d.q_at_fan_m3min:8.1f} m3/min")
    print(f"  TOTAL             : {d.q_total_m3min:8.0f} m3/min"
          f" = {d.q_total_m3s:.3f} m3/s = {d.q_total_cfm:,.0f} CFM")
    ok = "cumple" if d.velocity_ok else "NO cumple"
    print(f"  Velocidad frente  : {d.velocity_at_face_mps:.3f} m/s ({ok})")
    print(f"  Atmosfera         : {d.atmospheric.pressure_kpa:.2f} kPa,"
          f" {d.atmospheric.air_density_kg_m3:.3f} kg/m3 - {d.atmospheric.notes}")
    if d.notes:
        print(f"  Notas             : {d.notes}")
    for w in d.warnings:
        print(f"  ! {w}")


def print_balance(balance):
    rule("Balance de cobertura de la mina")
    print(f"  {'Zona':<18}{'Requerido':>11}{'Medido':>11}{'Cobertura':>11}{'Deficit':>9}")
    for z in balance.zones:
        print(f"  {z.zone_name:<18}{z.q_required_m3min:>11.0f}{z.q_measured_m3min:>11.1f}"
              f"{z.coverage_ratio * 100:>10.1f}%{z.deficit_m3min:>9.0f}")
        for s in z.stations:
            state = "ok" if s.velocity_ok else "FUERA DE RANGO"
            print(f"      {s.station_id:<20} {s.velocity_mpm:6.1f} m/min"
                  f" {s.q_station_m3min:8.1f} m3/min  {state}")
    print(f"  {'TOTAL':<18}{balance.q_required_total_m3min:>11.0f}"
          f"{balance.q_measured_total_m3min:>11.1f}{balance.coverage_ratio * 100:>10.1f}%"
          f"{balance.deficit_total_m3min:>9.0f}")
    print()
    print(f"  Cobertura global (Art. 252.f)   : {'SI' if balance.global_compliant else 'NO'}")
    print(f"  Todas las zonas (Art. 252.g)    : {'SI' if balance.all_zones_compliant else 'NO'}")
    print(f"  CUMPLE                          : {'SI' if balance.compliant else 'NO'}")
    print(f"  Referencia: {balance.regulation_ref}")
    for w in balance.warnings:
        print(f"  ! {w}")


def main():
    config = tirova.RegulatoryConfig.peru()
    print(f"Tirova - mina pequena a {ALTITUDE_MASL:.0f} msnm - {config.standard_name}")
    zones = survey()
    balance = tirova.CoverageCalculator.analyze_survey(zones, config)
    for z in balance.zones:
        print_demand(z.zone_name, z.demand)
    print_balance(balance)


if __name__ == "__main__":
    main()
