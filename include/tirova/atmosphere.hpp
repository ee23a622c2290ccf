// Atmosphere: site air state, ISA barometric pressure, density and the altitude
// corrections of airflow and diesel engines. Nothing here is rounded.
#pragma once

#include <string>

#include "tirova/foundation.hpp"

namespace tirova {

/// Air state of the mine site.
struct AtmosphericParams {
    double altitude_masl = 0.0;            // [msnm]
    double barometric_pressure_kpa = 0.0;  // [kPa]; not > 0 means "use the ISA value"
    double dry_bulb_temp_c = 20.0;         // [C]
    double wet_bulb_temp_c = 15.0;         // [C]; carried, not read by any calculation
    double relative_humidity = 0.6;        // [0-1]; carried, not read by any calculation
};

/// Derived atmospheric figures, for audit.
struct AtmosphericCorrections {
    double altitude_masl = 0.0;
    double pressure_kpa = 0.0;
    double density_ratio = 0.0;
    double oxygen_partial_pressure_kpa = 0.0;
    double air_density_kg_m3 = 0.0;
    double volume_correction_factor = 0.0;
    std::string notes;
};

double calculate_pressure_kpa(double altitude_masl);  ///< ISA [kPa], flat above 11000 m
double calculate_density_kg_m3(double altitude_masl, double temperature_c = 15.0);
double calculate_density_ratio(double altitude_masl, double temperature_c = 15.0);
double calculate_volume_correction_factor(double altitude_masl, double temperature_c = 15.0);
double calculate_o2_partial_pressure_kpa(double altitude_masl);
double calculate_diesel_derate_factor(double altitude_masl, bool is_turbocharged = true);
AtmosphericCorrections calculate_atmospheric_corrections(const AtmosphericParams& params);

/// Ideal-gas density of dry air [kg/m3]; rejects a pressure that is not > 0.
double air_density_from_pressure(double pressure_kpa, double temperature_c);
/// Measured pressure when > 0, else the ISA pressure of the altitude [kPa].
double site_pressure_kpa(const AtmosphericParams& atm);
/// Density at the site pressure and the dry-bulb temperature [kg/m3].
double site_air_density(const AtmosphericParams& atm);
/// Volume correction at 15 C with the personnel altitude margin (x1.05 above
/// 3500 m, x1.1 above 4500 m).
double density_correction_factor(double altitude_masl);

/// "AtmosphericParams(altitude=<f6> msnm, T_db=<f6> C)".
std::string repr(const AtmosphericParams& params);

}  // namespace tirova
