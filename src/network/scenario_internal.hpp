// Scenario internals shared by scenarios.cpp (checks, variants, cold solve) and
// batch.cpp (the thread pool).
#pragma once

#include <string>
#include <vector>

#include "internal.hpp"
#include "tirova/scenarios.hpp"

namespace tirova {

/// A checked scenario, its ids resolved to base indices (input order of its lists).
struct ScenarioPlan {
    std::vector<int> blocked, opened, fans_off, speed_fans, fixed_q;
    bool structural = false;  // changes more than resistances and fan speeds
};

/// The variant network and where its records come from in the base network.
struct Variant {
    MineNetwork network;
    std::vector<int> branch_of;  // per variant branch: its base index
    std::vector<int> fan_of;     // per variant fan: its base index
    std::vector<std::string> removed;  // base branch ids left out, base order
    bool split = false;  // blocks in an open network: it may fall into separate parts
};

/// Checks of one scenario against the base network (located at the caller's scope).
ScenarioPlan plan_scenario(const MineNetwork& network, const NameIndex& branch_index,
                           const MineScenario& scenario);
/// The variant of a checked scenario; a cut-off part that cannot be left without air
/// is a domain error.
Variant build_variant(const MineNetwork& network, const MineScenario& scenario,
                      const ScenarioPlan& plan);
/// The scenario's resistance factors for the variant's branches (empty: none).
std::vector<double> variant_factors(const Variant& v, const MineScenario& scenario);
/// The cold solve of a variant (its parts one by one when blocks split it), reusing
/// `structure` when the variant is one part.
MineNetworkResult solve_variant(const Variant& v, const AtmosphericParams& atm,
                                const MineNetworkSolverParams& params,
                                MineNetworkStructure& structure,
                                const std::vector<double>& factors);
/// Index of a branch by id, or -1.
int branch_index_of(const MineNetwork& network, const std::string& branch_id);

}  // namespace tirova
