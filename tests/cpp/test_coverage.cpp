// Engine-side checks of the coverage thresholds and the station evaluation.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tirova/coverage.hpp"

namespace {
using namespace tirova;

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(CoverageParams, InfiniteUpperLimitsPass) {
    CoverageParams p;
    p.overventilation_factor = INF;
    p.max_velocity_mpm = INF;
    EXPECT_NO_THROW(check_coverage_params(p));
    p.min_velocity_mpm = INF;  // fails its own finiteness check first
    EXPECT_THROW(check_coverage_params(p), std::invalid_argument);
}

TEST(StationEvaluation, ToleranceIsAbsoluteOnBothLimits) {
    const CoverageParams p;
    AirflowStation s{.station_id = "S", .area_m2 = 2.0, .velocity_mps = 0.0};
    for (const double mpm : {20.0 - 0.9e-6, 20.0, 250.0, 250.0 + 0.9e-6}) {
        s.velocity_mps = mpm / 60.0;
        const StationResult r = evaluate_station(s, p, RegulatoryStandard::DS024_Peru);
        EXPECT_TRUE(r.velocity_ok) << mpm;
        EXPECT_EQ(r.warning, "") << mpm;
    }
    for (const double mpm : {20.0 - 2e-6, 250.0 + 2e-6}) {
        s.velocity_mps = mpm / 60.0;
        EXPECT_FALSE(evaluate_station(s, p, RegulatoryStandard::DS024_Peru).velocity_ok) << mpm;
    }
}

TEST(StationEvaluation, FlowIsRawAreaTimesVelocityTimesSixty) {
    const AirflowStation s{.station_id = "S", .area_m2 = 3.3, .velocity_mps = 0.7};
    const StationResult r = evaluate_station(s, CoverageParams(), RegulatoryStandard::DS024_Peru);
    EXPECT_EQ(r.q_station_m3min, 3.3 * 0.7 * 60.0);
    EXPECT_EQ(r.velocity_mpm, 0.7 * 60.0);
}

TEST(CompareZone, DefaultArgumentsAreThePeruvianPreset) {
    ZoneMeasurement m;
    m.q_measured_m3min = 99.2;
    const ZoneCoverageResult r = CoverageCalculator::compare_zone(100.0, m);
    EXPECT_FALSE(r.compliant);
    EXPECT_EQ(r.deficit_m3min, 1.0);
    EXPECT_EQ(r.regulation_ref,
              regulation_reference(RegulatoryStandard::DS024_Peru,
                                   RegulationConcept::ZoneCoverage));
    EXPECT_FALSE(r.demand.has_value());
}

TEST(AnalyzeSurvey, AttachesEachZoneDemand) {
    std::vector<ZoneSurvey> zones(1);
    zones[0].zone_name = "Frente";
    zones[0].input.num_workers = 15;
    zones[0].measurement.q_measured_m3min = 207.0;
    const MineCoverageResult r = CoverageCalculator::analyze_survey(zones, RegulatoryConfig());
    ASSERT_EQ(r.zones.size(), 1U);
    ASSERT_TRUE(r.zones[0].demand.has_value());
    EXPECT_EQ(r.zones[0].demand->q_total_m3min, 207.0);
    EXPECT_TRUE(r.compliant);
    const std::vector<std::string> expected = {
            "Zona 'Frente': cobertura justa (100%) por debajo del margen ingenieril"};
    EXPECT_EQ(r.warnings, expected);
}

}  // namespace
