// Contaminant transport: analytic cases (well-mixed heading, plug flow along a
// series path, booster loop with recirculation) and the conservation of the gas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tirova/transport.hpp"

namespace {

using namespace tirova;

// A converged balance written by hand: every flow is chosen, so every figure is
// known exactly.
struct Balanced {
    MineNetwork network;
    MineNetworkResult balance;

    Balanced() { balance.converged = true; }

    void node(const std::string& id, bool atmosphere, double inflow_m3s = 0.0) {
        balance.nodes.push_back({id, 0.0, atmosphere, inflow_m3s * 60.0});
    }
    // q [m3/s] from -> to; an airway A * L when both are given.
    void branch(const std::string& id, const std::string& from, const std::string& to, double q,
                double area = 0.0, double length = 0.0) {
        MineNetworkBranch b;
        b.branch_id = id;
        b.from_node = from;
        b.to_node = to;
        b.r_manual = 1.0;
        if (area > 0.0) {
            AirwayParams airway;
            airway.area_m2 = area;
            airway.length_m = length;
            b.airway = airway;
        }
        network.branches.push_back(b);
        MineBranchResult r;
        r.branch_id = id;
        r.from_node = from;
        r.to_node = to;
        r.q_m3s = q;
        r.q_m3min = q * 60.0;
        balance.branches.push_back(r);
    }
    const TransientNodeResult& at(const TransientTransportResult& r, const std::string& id) const {
        for (const auto& n : r.nodes) {
            if (n.node_id == id) return n;
        }
        throw std::out_of_range(id);
    }
};

BlastingParams anfo(double kg) {
    BlastingParams p;
    p.explosive_kg = kg;
    p.explosive_type = ExplosiveType::ANFO;
    p.dilution_time_min = 30.0;
    p.face_area_m2 = 20.0;
    p.face_length_m = 125.0;
    return p;
}

// A dead-end heading of 2500 m3 ventilated with 8 m3/s: 2000 ppm falls to 25 ppm
// in (V/Q) ln(2000/25) = 1369.4 s, whatever the output step.
TEST(Transport, WellMixedHeadingClearsAnalytically) {
    for (double step : {10.0, 7.3, 600.0}) {
        Balanced c;
        c.node("F", false);
        c.node("S", true);
        c.branch("in", "S", "F", 8.0);
        c.branch("out", "F", "S", 8.0);
        TransportModel model;
        model.gas = GasType::CO;  // Peru: 25 ppm over 8 h
        // 125 kg of ANFO at 40 L CO/kg: 5 m3 of CO in 2500 m3 is 2000 ppm.
        model.blasts.push_back({"v1", "F", 0.0, anfo(125.0)});
        TransportParams params;
        params.duration_s = 3000.0;
        params.output_step_s = step;
        const auto r = TransportSolver::transient(c.network, c.balance, model,
                                                  AtmosphericParams(), params);
        const auto& face = c.at(r, "F");
        EXPECT_DOUBLE_EQ(r.limit_ppm, 25.0);
        EXPECT_NEAR(face.peak_ppm, 2000.0, 1e-9);
        ASSERT_TRUE(face.reentry_s.has_value());
        EXPECT_NEAR(*face.reentry_s, 2500.0 / 8.0 * std::log(2000.0 / 25.0), 1e-9) << step;
        EXPECT_NEAR(*face.reentry_s, 1369.4, 0.05);
        EXPECT_TRUE(r.mass_balance_closed) << r.mass_balance_residual_m3;
        EXPECT_NEAR(r.released_m3, 5.0, 1e-12);
        // The sample at the end of the run is exp(-Q t / V) of the peak.
        EXPECT_NEAR(r.series.at(0).concentration_ppm.back(),
                    2000.0 * std::exp(-8.0 * r.times_s.back() / 2500.0), 1e-9);
    }
}

// Plug flow along S -> A -> B -> C -> S: the front of a source switched on at A
// reaches each node after the sum of A L / Q, exactly, with a step that divides no
// travel time; the plateau is G / Q and the steady age is the same sum.
TEST(Transport, SeriesPathArrivalIsSumOfTravelTimes) {
    Balanced c;
    for (const char* id : {"A", "B", "C"}) c.node(id, false);
    c.node("S", true);
    const double q = 7.0;
    c.branch("s-a", "S", "A", q, 10.0, 50.0);
    c.branch("a-b", "A", "B", q, 12.3, 101.0);   // 177.47 s
    c.branch("b-c", "B", "C", q, 9.7, 233.0);    // 322.87 s
    c.branch("c-s", "C", "S", q, 11.0, 80.0);    // 125.71 s
    TransportModel model;
    model.sources.push_back({"g", "A", "", 0.002, 0.0, 0.0, 0.0, 0.0});
    TransportParams params;
    params.duration_s = 1200.0;
    params.output_step_s = 10.0;
    const auto r = TransportSolver::transient(c.network, c.balance, model, AtmosphericParams(),
                                              params);
    const double t_ab = 12.3 * 101.0 / q, t_bc = 9.7 * 233.0 / q, t_cs = 11.0 * 80.0 / q;
    EXPECT_NEAR(*c.at(r, "A").first_arrival_s, 0.0, 1e-9);
    EXPECT_NEAR(*c.at(r, "B").first_arrival_s, t_ab, 1e-9);
    EXPECT_NEAR(*c.at(r, "C").first_arrival_s, t_ab + t_bc, 1e-9);
    EXPECT_NEAR(*c.at(r, "S").first_arrival_s, t_ab + t_bc + t_cs, 1e-9);
    EXPECT_NEAR(c.at(r, "C").peak_ppm, 0.002 / q * 1e6, 1e-9);
    EXPECT_TRUE(r.mass_balance_closed) << r.mass_balance_residual_m3;

    const auto s = TransportSolver::steady(c.network, c.balance, model);
    EXPECT_NEAR(s.nodes[2].air_age_s, 10.0 * 50.0 / q + t_ab + t_bc, 1e-9);  // C
    EXPECT_NEAR(s.nodes[2].concentration_ppm, 0.002 / q * 1e6, 1e-9);
    EXPECT_TRUE(s.mass_balance_closed);
}

// Booster loop: fresh Q_f through S -> A -> B -> S, with R recirculated B -> A. A
// source G in the loop gives G / Q_f in the loop and at the exhaust for any R.
TEST(Transport, BoosterLoopGivesSourceOverFreshFlow) {
    for (double recirculated : {0.0, 3.0, 40.0}) {
        Balanced c;
        c.node("A", false);
        c.node("B", false);
        c.node("S", true);
        const double fresh = 10.0, gas = 0.005;
        c.branch("intake", "S", "A", fresh, 10.0, 100.0);
        c.branch("loop", "A", "B", fresh + recirculated, 10.0, 200.0);
        c.branch("back", "B", "A", recirculated, 8.0, 150.0);
        c.branch("return", "B", "S", fresh, 10.0, 100.0);
        TransportModel model;
        // Released along the loop branch: the loop branch, B and the exhaust.
        model.sources.push_back({"g", "", "loop", gas, 0.0, 0.0, 0.0, 0.0});
        auto s = TransportSolver::steady(c.network, c.balance, model);
        EXPECT_NEAR(s.branches[1].concentration_ppm, gas / fresh * 1e6, 1e-9);
        EXPECT_NEAR(s.nodes[1].concentration_ppm, gas / fresh * 1e6, 1e-9);  // B
        EXPECT_NEAR(s.nodes[2].concentration_ppm, gas / fresh * 1e6, 1e-9);  // S
        // Released at A: every node of the loop.
        model.sources[0] = {"g", "A", "", gas, 0.0, 0.0, 0.0, 0.0};
        s = TransportSolver::steady(c.network, c.balance, model);
        for (const auto& node : s.nodes) {
            EXPECT_NEAR(node.concentration_ppm, gas / fresh * 1e6, 1e-9) << node.node_id;
        }
        EXPECT_NEAR(s.mass_balance_residual_m3s, 0.0, 1e-15);
        EXPECT_LT(s.linear_residual, 1e-14);
        // The transient settles on the same value and loses no gas on the way.
        TransportParams params;
        params.duration_s = 20000.0;
        params.output_step_s = 30.0;
        const auto t = TransportSolver::transient(c.network, c.balance, model,
                                                  AtmosphericParams(), params);
        EXPECT_TRUE(t.mass_balance_closed) << t.mass_balance_residual_m3;
        EXPECT_NEAR(c.at(t, "S").peak_ppm, gas / fresh * 1e6, 1e-6 * gas / fresh * 1e6);
        if (recirculated > 0.0) {
            EXPECT_LE(t.internal_step_s, 8.0 * 150.0 / recirculated);
        }
    }
}

// Two intakes meet at a junction: shares follow the flows and add up to one; a
// node without flow is clean.
TEST(Transport, IntakeSharesAndCleanStagnantNode) {
    Balanced c;
    c.node("J", false);
    c.node("K", false);
    c.node("D", false);  // dead end, no flow
    c.node("S", true);
    c.branch("i1", "S", "J", 3.0, 10.0, 30.0);
    c.branch("i2", "S", "J", 1.0, 10.0, 30.0);
    c.branch("jk", "J", "K", 4.0, 10.0, 40.0);
    c.branch("kd", "K", "D", 0.0, 10.0, 40.0);
    c.branch("ks", "K", "S", 4.0, 10.0, 40.0);
    TransportModel model;
    model.sources.push_back({"g", "J", "", 0.0, 0.004, 2.0, 0.0, 0.0});  // 0.002 m3/s
    const auto s = TransportSolver::steady(c.network, c.balance, model);
    ASSERT_EQ(s.intakes, (std::vector<std::string>{"i1", "i2"}));
    EXPECT_NEAR(s.nodes[1].intake_share[0], 0.75, 1e-15);  // K
    EXPECT_NEAR(s.nodes[1].intake_share[1], 0.25, 1e-15);
    EXPECT_LT(s.share_residual, 1e-14);
    EXPECT_EQ(s.nodes[2].concentration_ppm, 0.0);  // D
    EXPECT_EQ(s.nodes[2].air_age_s, 0.0);
    EXPECT_NEAR(s.nodes[0].concentration_ppm, 500.0, 1e-9);  // J: 0.002 / 4
    // Age at K: (3 * 300/3 + 1 * 300/1) / 4 at J, plus 400 / 4.
    EXPECT_NEAR(s.nodes[1].air_age_s, (300.0 + 300.0) / 4.0 + 100.0, 1e-12);
}

// A blast in a heading without air: the gas stays there (never re-entered, kept in
// the mass balance); a blast after the end of the run is not released, and said so.
TEST(Transport, BlastWithoutAirStaysAndLateBlastIsReported) {
    Balanced c;
    c.node("A", false);
    c.node("D", false);
    c.node("S", true);
    c.branch("in", "S", "A", 5.0, 10.0, 100.0);
    c.branch("out", "A", "S", 5.0, 10.0, 100.0);
    c.branch("dead", "A", "D", 0.0, 10.0, 100.0);
    TransportModel model;
    model.blasts.push_back({"v1", "D", 100.0, anfo(50.0)});
    model.blasts.push_back({"v2", "A", 1e6, anfo(50.0)});
    TransportParams params;
    params.duration_s = 600.0;
    const auto r = TransportSolver::transient(c.network, c.balance, model, AtmosphericParams(),
                                              params);
    const auto& dead = c.at(r, "D");
    EXPECT_NEAR(dead.peak_ppm, 50.0 * 0.04 / 2500.0 * 1e6, 1e-9);  // 2 m3 in 20 x 125 m3
    EXPECT_NEAR(*dead.first_arrival_s, 100.0, 1e-9);
    EXPECT_FALSE(dead.reentry_s.has_value());
    EXPECT_NEAR(r.stored_m3, 2.0, 1e-12);
    EXPECT_TRUE(r.mass_balance_closed);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings.back().find("despues del fin"), std::string::npos);
    EXPECT_EQ(c.at(r, "A").peak_ppm, 0.0);
}

// A balance whose node law holds to 1e-4 m3/s only: the gas residual is exactly the
// concentration times that air residual, and the transport itself still closes.
TEST(Transport, AirBalanceResidualExplainsTheGasResidual) {
    Balanced c;
    c.node("A", false);
    c.node("S", true);
    c.branch("in", "S", "A", 5.0, 10.0, 100.0);
    c.branch("out", "A", "S", 4.9999, 10.0, 100.0);
    TransportModel model;
    model.sources.push_back({"g", "A", "", 0.01, 0.0, 0.0, 0.0, 0.0});
    const auto s = TransportSolver::steady(c.network, c.balance, model);
    EXPECT_NEAR(s.mass_balance_residual_m3s, 0.01 / 5.0 * 1e-4, 1e-15);
    EXPECT_NEAR(s.air_imbalance_m3s, 0.01 / 5.0 * 1e-4, 1e-15);
    EXPECT_TRUE(s.mass_balance_closed);
    const auto t = TransportSolver::transient(c.network, c.balance, model);
    EXPECT_GT(std::fabs(t.mass_balance_residual_m3), 1e-5);
    EXPECT_NEAR(t.mass_balance_residual_m3, t.air_imbalance_m3, 1e-12);
    EXPECT_TRUE(t.mass_balance_closed);
}

TEST(Transport, RefusesUnconvergedBalanceAndBadInput) {
    Balanced c;
    c.node("A", false);
    c.node("S", true);
    c.branch("in", "S", "A", 2.0);
    c.branch("out", "A", "S", 2.0);
    TransportModel model;
    c.balance.converged = false;
    try {
        TransportSolver::steady(c.network, c.balance, model);
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.path(), "balance.converged");
        EXPECT_EQ(std::string(e.what()).rfind(DOMAIN_ERROR_PREFIX, 0), 0u);
    }
    c.balance.converged = true;
    model.sources.push_back({"g", "A", "", std::nan(""), 0.0, 0.0, 0.0, 0.0});
    try {
        TransportSolver::steady(c.network, c.balance, model);
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.path(), "model.sources[0].gas_m3s");
    }
    model.sources.clear();
    TransportParams params;
    params.output_step_s = 0.0;
    try {
        TransportSolver::transient(c.network, c.balance, model, AtmosphericParams(), params);
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.path(), "params.output_step_s");
    }
}

}  // namespace
