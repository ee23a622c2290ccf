// Regulatory framework: per-standard configuration with the Peruvian and Chilean
// presets, the citation texts, and the occupational gas exposure limits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tirova/foundation.hpp"

namespace tirova {

/// Immutable numbers that a mining safety regulation fixes for the ventilation
/// demand. DS 024-2016-EM / DS 023-2017-EM (Peru) by default, DS 132 (Chile) preset.
class RegulatoryConfig {
public:
    /// Assigns the twelve values in order and validates them; throws
    /// std::invalid_argument on the first failing check.
    explicit RegulatoryConfig(RegulatoryStandard standard = RegulatoryStandard::DS024_Peru,
                              double min_flow_per_person_m3min = 3.0,
                              double altitude_threshold_1_masl = 1500.0,
                              double flow_per_person_above_t1 = 4.0,
                              double altitude_threshold_2_masl = 3000.0,
                              double flow_per_person_above_t2 = 5.0,
                              double altitude_threshold_3_masl = 4000.0,
                              double flow_per_person_above_t3 = 6.0,
                              double diesel_hp_factor_m3min = 3.0,
                              double max_dilution_time_min = 30.0,
                              double default_gas_volume_per_kg_m3 = 0.04,
                              double default_leakage_factor = 0.15);

    static RegulatoryConfig peru();
    static RegulatoryConfig chile();
    static RegulatoryConfig for_standard(RegulatoryStandard standard);

    RegulatoryStandard standard() const noexcept { return standard_; }
    double min_flow_per_person() const noexcept { return min_flow_per_person_; }
    double altitude_threshold_1() const noexcept { return altitude_threshold_1_; }
    double flow_above_threshold_1() const noexcept { return flow_above_threshold_1_; }
    double altitude_threshold_2() const noexcept { return altitude_threshold_2_; }
    double flow_above_threshold_2() const noexcept { return flow_above_threshold_2_; }
    double altitude_threshold_3() const noexcept { return altitude_threshold_3_; }
    double flow_above_threshold_3() const noexcept { return flow_above_threshold_3_; }
    double diesel_hp_factor() const noexcept { return diesel_hp_factor_; }
    double max_dilution_time() const noexcept { return max_dilution_time_; }
    double default_gas_volume_per_kg() const noexcept { return default_gas_volume_per_kg_; }
    double default_leakage_factor() const noexcept { return default_leakage_factor_; }

    /// Readable name of the standard (norm + country).
    std::string standard_name() const;

private:
    void validate() const;

    RegulatoryStandard standard_;
    double min_flow_per_person_;
    double altitude_threshold_1_;
    double flow_above_threshold_1_;
    double altitude_threshold_2_;
    double flow_above_threshold_2_;
    double altitude_threshold_3_;
    double flow_above_threshold_3_;
    double diesel_hp_factor_;
    double max_dilution_time_;
    double default_gas_volume_per_kg_;
    double default_leakage_factor_;
};

/// Citable concepts; internal to the engine.
enum class RegulationConcept : std::int32_t {
    PersonnelFlow = 0,
    AltitudeScale,
    DieselFlow,
    BlastingFlow,
    DilutionTimeLimit,
    DustFlow,
    DustLimit,
    SilicaLimit,
    ThermalBalance,
    ThermalVelocityFloor,
    ThermalInfeasible,
    ThermalUnreachable,
    HeatStress,
    VelocityLimits,
    ZoneCoverage,
    MineCoverage,
};

/// Citation text of `concept` under `standard` (the single table of such texts).
std::string regulation_reference(RegulatoryStandard standard, RegulationConcept concept_id);

/// Occupational exposure limit of one gas under one standard.
struct GasLimit {
    GasType gas = GasType::CO;
    ConcentrationUnit unit = ConcentrationUnit::PPM;
    std::optional<double> twa_8h;     // time-weighted average over 8 h
    std::optional<double> stel;       // short-term limit
    std::optional<double> ceiling;    // absolute ceiling, or the maximum for O2
    std::optional<double> floor_min;  // minimum, O2 only
    std::string regulation_ref;
};

/// The shared immutable table of `standard` (built once, thread-safely).
const std::vector<GasLimit>& gas_limits(RegulatoryStandard standard);
/// The entry of `gas` in the table of `standard`; throws if it is not regulated.
const GasLimit& lmp_for(RegulatoryStandard standard, GasType gas);

}  // namespace tirova
