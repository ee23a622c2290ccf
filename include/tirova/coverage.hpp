// Coverage analysis: measured airflow against the required airflow, per zone
// (a direct figure or airflow stations with their velocity checks) and for a
// whole mine survey run through the ventilation governor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tirova/demand.hpp"
#include "tirova/foundation.hpp"
#include "tirova/regulatory.hpp"

namespace tirova {

/// One measuring point of a ventilation survey: Q = area x velocity x 60.
struct AirflowStation {
    std::string station_id;
    double area_m2 = 0.0;       // [m2], > 0
    double velocity_mps = 0.0;  // [m/s], >= 0 (0 = no flow)
};

/// "AirflowStation('<station_id>', area=<f6> m2, v=<f6> m/s)".
std::string repr(const AirflowStation& station);

/// Measured airflow of one zone; exactly one source: the direct figure or the
/// stations (parallel inlets of the zone, whose flows add up).
struct ZoneMeasurement {
    std::string zone_name;
    std::optional<double> q_measured_m3min;  // [m3/min] direct source
    std::vector<AirflowStation> stations;    // station source
};

/// Thresholds of the coverage analysis. The margin and the over-ventilation
/// factor are engineering criteria; the velocity limits are those of
/// DS 024-2016-EM, Art. 248 (20 to 250 m/min, 25 m/min with ANFO).
struct CoverageParams {
    double warning_margin = 0.1;          // fraction, >= 0
    double overventilation_factor = 1.5;  // ratio, > 1
    double min_velocity_mpm = 20.0;       // [m/min], > 0
    double max_velocity_mpm = 250.0;      // [m/min], > min_velocity_mpm
    bool anfo_or_blasting_agents = false;
};

/// One surveyed zone: the governor input and the field measurement. The survey
/// zone's name is the one reported; measurement.zone_name is ignored there.
struct ZoneSurvey {
    std::string zone_name;
    VentilationInput input;
    ZoneMeasurement measurement;
};

/// Evaluation of one airflow station.
struct StationResult {
    std::string station_id;
    double area_m2 = 0.0;
    double velocity_mps = 0.0;
    double velocity_mpm = 0.0;     // velocity_mps x 60
    double q_station_m3min = 0.0;  // area x velocity x 60, raw
    bool velocity_ok = true;
    std::string warning;           // empty when velocity_ok
};

/// Coverage of one zone: required against measured airflow.
struct ZoneCoverageResult {
    std::string zone_name;
    double q_required_m3min = 0.0;
    double q_measured_m3min = 0.0;  // raw
    double coverage_ratio = 0.0;    // raw
    double deficit_m3min = 0.0;     // whole m3/min, rounded up
    bool compliant = false;
    bool near_deficit_warning = false;
    bool overventilated = false;
    std::vector<StationResult> stations;
    std::optional<VentilationDemandResult> demand;  // filled by the survey analysis only
    std::string regulation_ref;
};

/// Coverage balance of the whole mine.
struct MineCoverageResult {
    std::vector<ZoneCoverageResult> zones;
    double q_required_total_m3min = 0.0;
    double q_measured_total_m3min = 0.0;
    double coverage_ratio = 0.0;       // raw
    double deficit_total_m3min = 0.0;  // from the summed shortfall, rounded up
    bool global_compliant = false;     // Art. 252 lit. f
    bool all_zones_compliant = false;  // Art. 252 lit. g
    bool compliant = false;            // both
    std::vector<std::string> warnings;
    std::string regulation_ref;
};

/// Check of the coverage thresholds, run first by every coverage operation.
void check_coverage_params(const CoverageParams& params);

/// Velocity check and flow of one station (validates the station first).
StationResult evaluate_station(const AirflowStation& station, const CoverageParams& params,
                               RegulatoryStandard standard);

/// Deficit / coverage calculator: measured against required airflow.
class CoverageCalculator {
public:
    /// Compares an already computed requirement with the zone's measurement.
    static ZoneCoverageResult compare_zone(double q_required_m3min,
                                           const ZoneMeasurement& measurement,
                                           const CoverageParams& params = CoverageParams(),
                                           const RegulatoryConfig& config = RegulatoryConfig());

    /// Runs one governor over every zone of the survey and aggregates the balance.
    static MineCoverageResult analyze_survey(const std::vector<ZoneSurvey>& zones,
                                             const RegulatoryConfig& config,
                                             const CoverageParams& params = CoverageParams());
};

}  // namespace tirova
