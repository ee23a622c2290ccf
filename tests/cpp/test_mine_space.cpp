// The mine in space: the natural pressure of a column of air does not depend on how
// the column is cut into branches, and closed loops underground owe nothing to the
// outside air.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tirova/mine_network.hpp"

namespace {
using namespace tirova;

MineNetworkNode space_node(const std::string& id, double z, bool surface = false,
                           std::optional<double> temp = std::nullopt) {
    MineNetworkNode n;
    n.node_id = id;
    n.surface = surface;
    n.x_m = 0.0;
    n.y_m = 0.0;
    n.z_m = z;
    n.air_temp_c = temp;
    return n;
}

MineNetworkBranch manual(const std::string& id, const std::string& a, const std::string& b,
                         double r, std::optional<double> temp = std::nullopt) {
    MineNetworkBranch x;
    x.branch_id = id;
    x.from_node = a;
    x.to_node = b;
    x.r_manual = r;
    x.air_temp_c = temp;
    return x;
}

// prefix + number (built by appending: GCC 12 warns falsely on "s" + std::string).
std::string named(char prefix, int k) {
    std::string name(1, prefix);
    name += std::to_string(k);
    return name;
}

AtmosphericParams site() {
    AtmosphericParams atm;
    atm.altitude_masl = 3500.0;
    atm.dry_bulb_temp_c = -5.0;
    return atm;
}

// A shaft of depth 900 m at 25 C cut into `pieces` branches, closed by a cold one.
double shaft_gravity(int pieces) {
    MineNetwork net;
    net.nodes.push_back(space_node("top", 3500.0, true));
    std::string above = "top";
    for (int k = 1; k <= pieces; ++k) {
        const std::string below = k == pieces ? std::string("bottom") : named('s', k);
        if (k < pieces) net.nodes.push_back(space_node(below, 3500.0 - 900.0 * k / pieces));
        net.branches.push_back(manual(named('p', k), below, above, 0.01, 25.0));
        above = below;
    }
    net.nodes.push_back(space_node("bottom", 2600.0));
    net.nodes.push_back(space_node("top2", 3500.0, true));
    net.branches.push_back(manual("intake", "top2", "bottom", 0.02, -5.0));
    const MineNetworkResult r = MineNetworkSolver::solve(net, site());
    double total = 0.0;
    for (int k = 0; k < pieces; ++k) total += r.branches[static_cast<std::size_t>(k)].gravity_nvp_pa;
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.branches.back().gravity_nvp_pa, 0.0);  // the intake is at the outside temperature
    return total;
}

TEST(MineSpace, ColumnPressureIsTheSameHoweverTheShaftIsCut) {
    const double whole = shaft_gravity(1);
    EXPECT_GT(whole, 0.0);  // warm air rises: the upcast is driven from bottom to top
    for (int pieces : {2, 3, 7, 20}) {
        EXPECT_NEAR(shaft_gravity(pieces), whole, 1e-11 * whole) << pieces;
    }
}

TEST(MineSpace, ClosedUndergroundLoopNeedsNoOutsideAir) {
    // A loop between levels at 3000 and 2800 m: its NVP is -g sum(rho dz) of its own
    // columns, the outside air taking no part (the same under any site temperature).
    const auto loop_nvp = [](double site_temp) {
        MineNetwork net;
        net.nodes = {space_node("s", 3500.0, true), space_node("a", 3000.0, false, 12.0),
                     space_node("b", 2800.0, false, 30.0), space_node("c", 2800.0, false, 30.0),
                     space_node("d", 3000.0, false, 12.0)};
        net.branches = {manual("pozo", "s", "a", 0.01, 10.0), manual("baja", "a", "b", 0.05, 8.0),
                        manual("nivel", "b", "c", 0.02), manual("sube", "c", "d", 0.05, 35.0),
                        manual("vuelve", "d", "a", 0.03)};
        AtmosphericParams atm = site();
        atm.dry_bulb_temp_c = site_temp;
        const MineNetworkResult r = MineNetworkSolver::solve(net, atm);
        EXPECT_TRUE(r.converged);
        for (const MineNaturalLoop& loop : r.natural_loops) {
            if (!loop.through_surface) return std::pair{loop.nvp_pa, r};
        }
        ADD_FAILURE() << "no underground loop";
        return std::pair{0.0, r};
    };
    const auto [cold, r_cold] = loop_nvp(-20.0);
    const auto [warm, r_warm] = loop_nvp(20.0);
    EXPECT_GT(cold, 100.0);
    // Against -g sum(rho dz) from the reported column densities.
    double direct = 0.0;
    for (const MineBranchResult& b : r_cold.branches) {
        if (b.branch_id != "pozo") direct -= 9.80665 * b.column_density_kg_m3 * b.rise_m;
    }
    EXPECT_NEAR(std::fabs(cold), std::fabs(direct), 1e-10 * std::fabs(direct));
    // The site temperature moves the columns' pressures (their densities) only slightly.
    EXPECT_NEAR(warm, cold, 0.02 * std::fabs(cold));
}

}  // namespace
