#include <algorithm>
#include <memory>
#include <string>

#include "tirova/demand.hpp"

namespace tirova {
namespace {
constexpr double SECONDS_PER_MINUTE = 60.0;
constexpr double CO_MOLAR_MASS_G_MOL = 28.01;
constexpr double NO2_MOLAR_MASS_G_MOL = 46.01;  // NOx counted as NO2
constexpr double MOLAR_VOLUME_L_MOL = 24.45;    // at 25 C, 1 atm
constexpr double PPM = 1000000.0;
constexpr double LITRES_PER_M3 = 1000.0;
constexpr double DPF_PM_FACTOR = 0.03;  // particulate filter keeps 97 % of PM
constexpr double DOC_CO_FACTOR = 0.2;   // oxidation catalyst removes 80 % of CO
constexpr double PM_SHARE_OF_HP_CRITERION = 0.5;

struct EmissionRates {
    double pm_g_min;
    double nox_g_min;
    double co_g_min;
};

// Default emission factors [g/kWh] of an engine tier (CO, NOx, PM).
struct TierFactors {
    double co;
    double nox;
    double pm;
};

TierFactors tier_factors(EngineEmissionTier tier) {
    switch (tier) {
        case EngineEmissionTier::Tier0_Unregulated:
            return {constants::DIESEL_TIER0_CO_G_KWH, constants::DIESEL_TIER0_NOX_G_KWH, 0.8};
        case EngineEmissionTier::Tier4_Final:
            return {constants::DIESEL_TIER4F_CO_G_KWH, constants::DIESEL_TIER4F_NOX_G_KWH, 0.02};
        default:
            return {constants::DIESEL_TIER3_CO_G_KWH, constants::DIESEL_TIER3_NOX_G_KWH, 0.3};
    }
}

// Emission rates [g/min] of one machine running at `derated_hp`.
EmissionRates emission_rates(const DieselEquipment& e, double derated_hp) {
    TierFactors f = tier_factors(e.emission_tier);
    if (e.co_emission_factor > 0.0) f.co = e.co_emission_factor;
    if (e.nox_emission_factor > 0.0) f.nox = e.nox_emission_factor;
    if (e.pm_emission_factor > 0.0) f.pm = e.pm_emission_factor;
    if (e.has_dpf) f.pm *= DPF_PM_FACTOR;
    if (e.has_doc) f.co *= DOC_CO_FACTOR;
    const double kw = derated_hp * constants::HP_TO_KW;
    return {f.pm * kw / SECONDS_PER_MINUTE, f.nox * kw / SECONDS_PER_MINUTE,
            f.co * kw / SECONDS_PER_MINUTE};
}

// Air volume [m3/min] that dilutes `g_min` grams per minute of a gas of molar mass
// `molar_mass` to `limit_ppm`: grams to moles, to litres of gas, to litres of air.
double dilution_flow(double g_min, double molar_mass, double limit_ppm) {
    return g_min / molar_mass * MOLAR_VOLUME_L_MOL * PPM / limit_ppm / LITRES_PER_M3;
}
}  // namespace

void DieselFleet::add_equipment(const DieselEquipment& equipment) {
    const std::string& name = equipment.name;
    require_positive(equipment.horsepower, "horsepower [HP] del equipo '" + name + "'");
    require_in_range(equipment.availability, 0.0, 1.0, "availability del equipo '" + name + "'");
    require_in_range(equipment.utilization, 0.0, 1.0, "utilization del equipo '" + name + "'");
    // One allocation for handle and record; push_back leaves the fleet unchanged on failure.
    Handle copy = std::make_shared<const DieselEquipment>(equipment);
    equipment_.push_back(std::move(copy));
}

void DieselFleet::add_equipment(const std::string& name, double hp, double availability,
                                double utilization) {
    DieselEquipment e;
    e.name = name;
    e.horsepower = hp;
    e.availability = availability;
    e.utilization = utilization;
    add_equipment(e);
}

std::string repr(const DieselEquipment& e) {
    return "DieselEquipment('" + e.name + "', " + fmt_f6(e.horsepower) +
           " HP, avail=" + fmt_f6(e.availability) + ", util=" + fmt_f6(e.utilization) + ")";
}

DieselFlowResult calculate_diesel_flow(const DieselFleet& fleet, const RegulatoryConfig& config) {
    DieselFlowResult r;
    r.hp_factor_base = config.diesel_hp_factor();
    r.hp_factor_corrected = r.hp_factor_base;
    r.altitude_derate_factor = 1.0;
    for (const auto& e : fleet) {
        r.equipment_names.push_back(e->name);
        r.total_rated_hp += e->horsepower;
        r.total_effective_hp += e->horsepower * e->availability * e->utilization;
    }
    r.total_derated_hp = r.total_effective_hp;
    const double q = r.total_effective_hp * r.hp_factor_base;
    require_finite_flow(q, "q_diesel [m3/min]");
    r.q_diesel = safety_ceil(q);
    r.regulation_ref = regulation_reference(config.standard(), RegulationConcept::DieselFlow) +
                       " [Gobernante: factor HP]";
    return r;
}

DieselFlowResult calculate_diesel_flow_detailed(const DieselFleet& fleet,
                                                const AtmosphericParams& atm,
                                                double simultaneity_factor,
                                                const RegulatoryConfig& config) {
    require_in_range(simultaneity_factor, 0.0, 1.0, "simultaneity_factor");

    DieselFlowResult r;
    r.hp_factor_base = config.diesel_hp_factor();
    if (fleet.empty()) {
        // Nothing is evaluated at altitude: report the uncorrected factor.
        r.hp_factor_corrected = r.hp_factor_base;
        r.altitude_derate_factor = 1.0;
        r.q_diesel = 0.0;
        r.regulation_ref = "Sin equipos diesel";
        return r;
    }

    const double altitude = atm.altitude_masl;
    const double derate = calculate_diesel_derate_factor(altitude, true);
    r.altitude_derate_factor = derate;
    const double corr = calculate_volume_correction_factor(altitude, 15.0);
    r.hp_factor_corrected = corr * r.hp_factor_base;

    for (const auto& e : fleet) {
        r.equipment_names.push_back(e->name);
        r.total_rated_hp += e->horsepower;
        const double effective = e->horsepower * e->availability * e->utilization;
        r.total_effective_hp += effective;
        const double derated = effective * derate;
        r.total_derated_hp += derated;
        const EmissionRates rates = emission_rates(*e, derated);
        r.co_emission_total_g_min += rates.co_g_min;
        r.nox_emission_total_g_min += rates.nox_g_min;
    }
    const double s = simultaneity_factor;
    r.total_derated_hp *= s;
    r.co_emission_total_g_min *= s;
    r.nox_emission_total_g_min *= s;

    // The HP criterion uses the effective (not derated) power.
    const double q_hp = r.total_effective_hp * r.hp_factor_corrected * s;
    const double q_co =
        r.co_emission_total_g_min > 0.0
            ? corr * dilution_flow(r.co_emission_total_g_min, CO_MOLAR_MASS_G_MOL,
                                   constants::TLV_CO_PPM)
            : 0.0;
    const double q_nox =
        r.nox_emission_total_g_min > 0.0
            ? corr * dilution_flow(r.nox_emission_total_g_min, NO2_MOLAR_MASS_G_MOL,
                                   constants::TLV_NO2_PPM)
            : 0.0;
    r.q_for_co_dilution = q_co;
    r.q_for_nox_dilution = q_nox;
    r.q_for_pm_dilution = PM_SHARE_OF_HP_CRITERION * q_hp;  // reported only

    const double m = std::max({q_hp, q_co, q_nox});
    require_finite_flow(m, "q_diesel [m3/min]");
    r.q_diesel = safety_ceil(m);

    std::string ref = regulation_reference(config.standard(), RegulationConcept::DieselFlow);
    ref += " (Factor: " + fmt_g6(r.hp_factor_base) + " m3/min/HP)";
    if (altitude > 1000.0) ref += " + Correccion altitud " + fmt_int(altitude) + " msnm";
    // Ties go to CO, then NOx, then the HP factor.
    if (q_co == m) {
        ref += " [Gobernante: dilucion CO]";
    } else if (q_nox == m) {
        ref += " [Gobernante: dilucion NOx]";
    } else {
        ref += " [Gobernante: factor HP]";
    }
    r.regulation_ref = std::move(ref);
    return r;
}

}  // namespace tirova
