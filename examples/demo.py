"""Tirova demo: prints an auditable set of results on built-in example data.

Run with `make demo` (it builds and installs the package first).
"""

import tirova


def show_config(cfg):
    print(f"  {cfg.standard_name}")
    print(f"    caudal por persona: {cfg.min_flow_per_person} m3/min hasta "
          f"{cfg.altitude_threshold_1:g} msnm; {cfg.flow_above_threshold_1} / "
          f"{cfg.flow_above_threshold_2} / {cfg.flow_above_threshold_3} m3/min sobre "
          f"{cfg.altitude_threshold_1:g} / {cfg.altitude_threshold_2:g} / "
          f"{cfg.altitude_threshold_3:g} msnm")
    print(f"    factor diesel: {cfg.diesel_hp_factor} m3/min/HP; dilucion maxima: "
          f"{cfg.max_dilution_time} min; fugas por defecto: {cfg.default_leakage_factor:.0%}")


def main():
    print("== Presets normativos ==")
    show_config(tirova.RegulatoryConfig.peru())
    show_config(tirova.RegulatoryConfig.chile())

    print("\n== Correcciones atmosfericas a 4200 msnm ==")
    atm = tirova.AtmosphericParams()
    atm.altitude_masl = 4200.0
    print(f"  {atm!r}")
    c = tirova.calculate_atmospheric_corrections(atm)
    print(f"  presion            {c.pressure_kpa:.4f} kPa")
    print(f"  densidad           {c.air_density_kg_m3:.4f} kg/m3 "
          f"({c.density_ratio:.4f} x nivel del mar)")
    print(f"  factor volumetrico {c.volume_correction_factor:.4f}")
    print(f"  presion parcial O2 {c.oxygen_partial_pressure_kpa:.4f} kPa")
    print(f"  derating diesel    {tirova.calculate_diesel_derate_factor(4200.0):.4f} (turbo)")
    print(f"  notas: {c.notes}")

    print("\n== LMP de CO ==")
    for std in (tirova.RegulatoryStandard.DS024_Peru, tirova.RegulatoryStandard.DS132_Chile):
        limit = tirova.lmp_for(std, tirova.GasType.CO)
        print(f"  {std.name}: TWA {limit.twa_8h} ppm - {limit.regulation_ref}")


if __name__ == "__main__":
    main()
