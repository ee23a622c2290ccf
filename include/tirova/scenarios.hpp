// Many variants of one mine network (contingencies, Monte Carlo samples, what-if
// sweeps) solved in a batch: each variant is the base network with some changes,
// and a pool of threads solves them reusing, per thread, the compiled model, the
// fill-reducing ordering and the symbolic factorisation of the base network for
// every variant whose structure is the base's (resistances and fan speeds
// changed). Each variant's figures are exactly, bit for bit, those of its cold
// solve (MineScenarioSolver::solve), whatever the number of threads.
#pragma once

#include <string>
#include <vector>

#include "tirova/atmosphere.hpp"
#include "tirova/mine_network.hpp"

namespace tirova {

/// Changes from the base network, applied in this order: blocked branches are
/// sealed and left out (with any part of the network they cut off from every
/// surface node, which then carries no air); opened branches lose their fixed
/// quantity and regulator; fans off are left out (the branch stays, open, with
/// its resistance); fixed quantities, inflows and fan speeds are set; resistances
/// are multiplied.
struct MineScenario {
    std::string name;
    // One factor > 0 per branch of the base network (input order) on the
    // branch's resistance as compiled (airway or manual; the regulator is not
    // scaled); empty: every factor 1.
    std::vector<double> r_multipliers;
    std::vector<std::string> blocked_branches;  // sealed: removed from the network
    std::vector<std::string> opened_branches;   // doors opened: no fixed q, no regulator
    std::vector<std::string> fans_off;          // curve fans stopped (removed)
    std::vector<std::string> fan_speed_ids;     // curve fans at another speed ...
    std::vector<double> fan_speed_ratios;       // ... N / N_catalogue, > 0
    std::vector<std::string> fixed_q_branches;  // branches given a fixed quantity ...
    std::vector<double> fixed_q_m3min;          // ... signed [m3/min]
    std::vector<std::string> inflow_nodes;      // non-surface nodes given an inflow ...
    std::vector<double> inflow_m3min;           // ... [m3/min] (< 0: outflow)
};

/// The figures of one variant, laid out on the base network: flows per base
/// branch (0 for a branch left out) and per base fan (0 for a fan off).
struct MineScenarioResult {
    std::string name;
    bool solved = false;  // false: the variant is not a well-posed network (see error)
    std::string error;    // the domain error of the variant, when not solved
    bool converged = false;
    int iterations = 0;
    double max_node_residual_m3s = 0.0;
    double max_pressure_residual_pa = 0.0;
    std::vector<double> q_m3min;             // per base branch, signed [m3/min]
    std::vector<std::string> removed_branches;  // blocked, and cut off by a block
    std::vector<double> fan_q_m3min;         // per base fan, one unit [m3/min]
    std::vector<double> fan_pressure_pa;     // per base fan, one unit [Pa]
    std::vector<std::string> warnings;       // the variant's solve warnings
};

/// Batch parameters.
struct MineBatchParams {
    int threads = 0;  // worker threads; 0: one per hardware thread
};

/// Batch, single and variant calculators.
class MineScenarioSolver {
public:
    /// Every scenario, in input order. Scenarios are checked first (unknown ids,
    /// values out of domain: a domain error located at scenarios[k]); a variant
    /// that is not a well-posed network is a result with solved = false.
    static std::vector<MineScenarioResult> solve_batch(
        const MineNetwork& network, const AtmosphericParams& atm,
        const std::vector<MineScenario>& scenarios,
        const MineNetworkSolverParams& params = MineNetworkSolverParams(),
        const MineBatchParams& batch = MineBatchParams());
    /// One scenario, solved cold (no state kept): the full result of the variant.
    /// A variant that is not well-posed raises its domain error.
    static MineNetworkResult solve(const MineNetwork& network, const AtmosphericParams& atm,
                                   const MineScenario& scenario,
                                   const MineNetworkSolverParams& params =
                                       MineNetworkSolverParams());
    /// The variant network, without the resistance multipliers (which scale the
    /// compiled resistances, not the records).
    static MineNetwork variant(const MineNetwork& network, const MineScenario& scenario);
};

}  // namespace tirova
