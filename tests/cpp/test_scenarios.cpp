// Batch solve of scenarios: every result is its cold solve bit for bit, whatever the
// number of threads, including runs of structural variants of the same size (a kept
// structure must not be reused for other branches that happen to number alike).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tirova/mine_network.hpp"
#include "tirova/scenarios.hpp"

namespace {

using namespace tirova;

MineNetworkBranch branch(const std::string& id, const std::string& a, const std::string& b,
                         double r, double fan = 0.0) {
    MineNetworkBranch x;
    x.branch_id = id;
    x.from_node = a;
    x.to_node = b;
    x.r_manual = r;
    x.fan_pressure_pa = fan;
    return x;
}

// Built with += (GCC 12 warns falsely on "literal" + std::to_string under -Wrestrict).
std::string id(const char* prefix, std::size_t k) {
    std::string s(prefix);
    s += std::to_string(k);
    return s;
}

/// A ladder of n rungs between an intake and a fan-driven exhaust.
MineNetwork ladder(std::size_t n) {
    MineNetwork net;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k);
        const std::string a = id("a", k), b = id("b", k);
        net.branches.push_back(branch(id("r", k), a, b, 0.2 + 0.01 * x));
        if (k + 1 < n) {
            net.branches.push_back(branch(id("la", k), a, id("a", k + 1), 0.02 + 0.001 * x));
            net.branches.push_back(branch(id("lb", k), b, id("b", k + 1), 0.03 + 0.001 * x));
        }
    }
    net.branches.push_back(branch("in", "S", "a0", 0.01));
    net.branches.push_back(branch("out", id("b", n - 1), "E", 0.01, 1500.0));
    for (const char* s : {"S", "E"}) {
        MineNetworkNode node;
        node.node_id = s;
        node.surface = true;
        net.nodes.push_back(node);
    }
    return net;
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

TEST(ScenarioBatch, EveryThreadCountGivesTheColdSolves) {
    const MineNetwork net = ladder(12);
    std::vector<MineScenario> scenarios;
    for (std::size_t k = 0; k < 3 * 12; ++k) {
        MineScenario s;
        s.name = id("s", k);
        if (k % 3 == 0) s.blocked_branches = {id("r", k / 3)};  // same size, other rung
        if (k % 3 == 1) s.r_multipliers.assign(net.branches.size(), 1.0 + 0.01 * static_cast<double>(k));
        scenarios.push_back(s);
    }
    std::vector<std::vector<std::uint64_t>> first;
    for (int threads : {1, 2, 5}) {
        MineBatchParams batch;
        batch.threads = threads;
        const std::vector<MineScenarioResult> results =
            MineScenarioSolver::solve_batch(net, AtmosphericParams(), scenarios,
                                            MineNetworkSolverParams(), batch);
        ASSERT_EQ(results.size(), scenarios.size());
        std::vector<std::vector<std::uint64_t>> got;
        for (std::size_t k = 0; k < results.size(); ++k) {
            ASSERT_TRUE(results[k].solved) << results[k].error;
            got.push_back(bits(results[k].q_m3min));
        }
        if (first.empty()) first = got;
        EXPECT_EQ(got, first) << threads;
    }
    for (std::size_t k = 0; k < scenarios.size(); ++k) {
        const MineNetworkResult cold = MineScenarioSolver::solve(net, AtmosphericParams(),
                                                                 scenarios[k]);
        std::vector<double> q(net.branches.size(), 0.0);
        std::size_t j = 0;
        for (std::size_t i = 0; i < net.branches.size(); ++i) {
            if (j < cold.branches.size() && cold.branches[j].branch_id == net.branches[i].branch_id) {
                q[i] = cold.branches[j++].q_m3min;
            }
        }
        EXPECT_EQ(bits(q), first[k]) << scenarios[k].name;
    }
}

}  // namespace
