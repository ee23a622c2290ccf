/*
 * Holds the ventilation parameters of one regulatory standard: a per-person air flow with three
 * altitude thresholds and the flow that applies above each, a diesel factor per HP, a
 * dilution-time limit, a gas volume per kg and a leakage factor. Every preset is built through the
 * validating constructor, so any RegulatoryConfig that exists has passed validate. peru() and
 * chile() are the presets, for_standard picks one of them by enumerator, and standard_name gives a
 * readable label for the stored standard.
 */
#include "tirova/regulatory.hpp"

namespace tirova {

RegulatoryConfig::RegulatoryConfig(RegulatoryStandard standard, double min_flow_per_person_m3min,
                                   double altitude_threshold_1_masl,
                                   double flow_per_person_above_t1,
                                   double altitude_threshold_2_masl,
                                   double flow_per_person_above_t2,
                                   double altitude_threshold_3_masl,
                                   double flow_per_person_above_t3,
                                   double diesel_hp_factor_m3min, double max_dilution_time_min,
                                   double default_gas_volume_per_kg_m3,
                                   double default_leakage_factor)
    : standard_(standard),
      min_flow_per_person_(min_flow_per_person_m3min),
      altitude_threshold_1_(altitude_threshold_1_masl),
      flow_above_threshold_1_(flow_per_person_above_t1),
      altitude_threshold_2_(altitude_threshold_2_masl),
      flow_above_threshold_2_(flow_per_person_above_t2),
      altitude_threshold_3_(altitude_threshold_3_masl),
      flow_above_threshold_3_(flow_per_person_above_t3),
      diesel_hp_factor_(diesel_hp_factor_m3min),
      max_dilution_time_(max_dilution_time_min),
      default_gas_volume_per_kg_(default_gas_volume_per_kg_m3),
      default_leakage_factor_(default_leakage_factor) {
    // Checking inside the constructor means a bad value throws before an object is ever handed
    // out, so no caller needs to validate again.
    validate();
}

void RegulatoryConfig::validate() const {
    require_positive(min_flow_per_person_, "min_flow_per_person [m3/min]");
    require_non_negative(altitude_threshold_1_, "altitude_threshold_1 [msnm]");
    require_non_negative(altitude_threshold_2_, "altitude_threshold_2 [msnm]");
    require_non_negative(altitude_threshold_3_, "altitude_threshold_3 [msnm]");
    require_positive(flow_above_threshold_1_, "flow_above_threshold_1 [m3/min]");
    require_positive(flow_above_threshold_2_, "flow_above_threshold_2 [m3/min]");
    require_positive(flow_above_threshold_3_, "flow_above_threshold_3 [m3/min]");
    // The altitude thresholds must be strictly ordered, so equal steps are rejected as well: 1500,
    // 1500, 4000 throws, while Chile's 1500, 3000, 4000 passes.
    if (!(altitude_threshold_1_ < altitude_threshold_2_ &&
          altitude_threshold_2_ < altitude_threshold_3_)) {
        throw_domain_error(
            "los umbrales de altitud deben ser estrictamente crecientes "
            "(altitude_threshold_1 < 2 < 3).");
    }
    require_positive(diesel_hp_factor_, "diesel_hp_factor [m3/min/HP]");
    require_positive(max_dilution_time_, "max_dilution_time [min]");
    require_positive(default_gas_volume_per_kg_, "default_gas_volume_per_kg [m3/kg]");
    // The leakage factor is a fraction bounded by 0.0 and 1.0; Chile's 0.15 lies inside that
    // range.
    require_in_range(default_leakage_factor_, 0.0, 1.0, "default_leakage_factor");
}

// DS 024-2016-EM / DS 023-2017-EM, Art. 247: the constructor defaults.
RegulatoryConfig RegulatoryConfig::peru() { return RegulatoryConfig(); }

// DS 132, Art. 138 (3.0 m3/min per person, no altitude step) and Art. 132
// (2.83 m3/min per effective brake HP). The thresholds stay strictly increasing.
RegulatoryConfig RegulatoryConfig::chile() {
    // Arguments in constructor order: 3.0 m3/min per person, then thresholds 1500, 3000 and 4000
    // m, each followed by the same 3.0, so the flow never rises with altitude; then 2.83 per HP,
    // 30 min of dilution, 0.04 m3 of gas per kg and a leakage factor of 0.15.
    return RegulatoryConfig(RegulatoryStandard::DS132_Chile, 3.0, 1500.0, 3.0, 3000.0, 3.0,
                            4000.0, 3.0, 2.83, 30.0, 0.04, 0.15);
}

RegulatoryConfig RegulatoryConfig::for_standard(RegulatoryStandard standard) {
    switch (standard) {
        case RegulatoryStandard::DS024_Peru: return peru();
        case RegulatoryStandard::DS132_Chile: return chile();
    }
    // Reached only for a value outside the listed enumerators, since each listed case returns.
    throw_internal_argument("for_standard", "unsupported regulatory standard");
}

std::string RegulatoryConfig::standard_name() const {
    switch (standard_) {
        case RegulatoryStandard::DS024_Peru: return "DS 024-2016-EM / DS 023-2017-EM (Peru)";
        case RegulatoryStandard::DS132_Chile:
            return "DS 132 Reglamento de Seguridad Minera (Chile)";
    }
    // A value that is not a listed enumerator gets a label here instead of an exception, unlike
    // for_standard.
    return "Unknown Standard";
}

}  // namespace tirova
