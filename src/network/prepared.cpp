// A mine network kept for many solves: the changes it accepts are checked as the
// solver checks them, and each solve reuses the nodal structure of the last one
// while the free nodes and branches stay the same.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal.hpp"
#include "tirova/foundation.hpp"
#include "tirova/mine_network.hpp"

namespace tirova {
namespace {

// Writes branch `i`'s resistance and regulator into the kept model as the
// compiler does; a sum that is no longer finite sends the next solve down the
// full path, which reports it.
void update_kept_resistance(MineNetworkStructure& structure, std::size_t i,
                            const MineNetworkBranch& b) {
    if (!structure.model_valid) return;  // compiled afresh by the next solve
    MineBranchResult& out = structure.branches[i];
    if (!b.airway) out.r_ns2m8 = b.r_manual;
    out.regulator_r_ns2m8 = b.regulator_r_ns2m8;
    structure.model.r_total[i] = out.r_ns2m8 + b.regulator_r_ns2m8;
    if (!is_finite(structure.model.r_total[i])) structure.model_valid = false;
}

}  // namespace

MinePreparedNetwork::MinePreparedNetwork(MineNetwork network, AtmosphericParams atm,
                                         MineNetworkSolverParams params)
    : network_(std::move(network)),
      atm_(atm),
      params_(params),
      structure_(std::make_unique<MineNetworkStructure>()) {
    // Checked (and the structure built) now, so that a bad network fails here.
    solve_mine_network(network_, atm_, params_, *structure_, true);
}

MinePreparedNetwork::~MinePreparedNetwork() = default;
MinePreparedNetwork::MinePreparedNetwork(MinePreparedNetwork&&) noexcept = default;
MinePreparedNetwork& MinePreparedNetwork::operator=(MinePreparedNetwork&&) noexcept = default;

MineNetworkBranch& MinePreparedNetwork::branch(const std::string& branch_id) {
    for (MineNetworkBranch& b : network_.branches) {
        if (b.branch_id == branch_id) return b;
    }
    throw_domain_error("el ramal '" + branch_id + "' no existe en la red.", "branch_id");
}

void MinePreparedNetwork::set_r_manual(const std::string& branch_id, double r_ns2m8) {
    MineNetworkBranch& b = branch(branch_id);
    if (b.airway) {
        throw_domain_error("ramal '" + branch_id +
                               "': su resistencia se calcula desde airway; no admite r_manual.",
                           "branch_id");
    }
    require_positive(r_ns2m8, "r_manual [Ns2/m8] - Resistencia manual del ramal");
    b.r_manual = r_ns2m8;
    update_kept_resistance(*structure_, static_cast<std::size_t>(&b - network_.branches.data()),
                           b);
}

void MinePreparedNetwork::set_regulator(const std::string& branch_id, double regulator_r_ns2m8) {
    MineNetworkBranch& b = branch(branch_id);
    require_non_negative(regulator_r_ns2m8,
                         "regulator_r_ns2m8 [Ns2/m8] - Resistencia del regulador");
    b.regulator_r_ns2m8 = regulator_r_ns2m8;
    update_kept_resistance(*structure_, static_cast<std::size_t>(&b - network_.branches.data()),
                           b);
}

void MinePreparedNetwork::set_fixed_q(const std::string& branch_id,
                                      std::optional<double> fixed_q_m3min) {
    if (structure_) structure_->model_valid = false;  // free branches may change
    MineNetworkBranch& b = branch(branch_id);
    if (fixed_q_m3min) {
        require_finite(*fixed_q_m3min, "fixed_q_m3min [m3/min] - Caudal fijo del ramal");
    }
    b.fixed_q_m3min = fixed_q_m3min;
}

void MinePreparedNetwork::set_inflow(const std::string& node_id, double inflow_m3min) {
    if (structure_) structure_->model_valid = false;  // known parts may change
    require_finite(inflow_m3min, "inflow_m3min [m3/min] - Caudal impuesto en el nodo");
    for (MineNetworkNode& n : network_.nodes) {
        if (n.node_id == node_id) {
            if (n.surface) {
                throw_domain_error("el nodo de superficie '" + node_id +
                                       "' no admite caudal impuesto (intercambia con la "
                                       "atmosfera lo que circule).",
                                   "inflow_m3min");
            }
            n.inflow_m3min = inflow_m3min;
            return;
        }
    }
    const bool known = std::any_of(network_.branches.begin(), network_.branches.end(),
                                   [&](const MineNetworkBranch& b) {
                                       return b.from_node == node_id || b.to_node == node_id;
                                   });
    if (!known) {
        throw_domain_error("el nodo '" + node_id + "' no pertenece a ningun ramal.", "node_id");
    }
    MineNetworkNode n;
    n.node_id = node_id;
    n.inflow_m3min = inflow_m3min;
    network_.nodes.push_back(std::move(n));
}

void MinePreparedNetwork::set_fan_speed(const std::string& fan_id, double speed_ratio) {
    std::size_t f = 0;
    while (f < network_.fans.size() && network_.fans[f].fan_id != fan_id) ++f;
    if (f == network_.fans.size()) {
        throw_domain_error("el ventilador '" + fan_id + "' no existe en la red.", "fan_id");
    }
    MineNetworkFan changed = network_.fans[f];
    changed.speed_ratio = speed_ratio;
    {
        const PathScope in_fan("fans", f);
        validate_fan_energy(changed);  // the speed, and the curve it gives
    }
    network_.fans[f].speed_ratio = speed_ratio;
    // A speed changes only the fan's compiled curve: neither which branches carry
    // free flow nor the known parts (they depend on a fan being there, not on its
    // speed). Written as compile_model writes it.
    if (structure_->model_valid) compile_fan_points(network_.fans[f], structure_->model.fans[f]);
}

MineNetworkResult MinePreparedNetwork::solve() {
    if (structure_->model_valid) return resolve_mine_network(network_, params_, *structure_);
    return solve_mine_network(network_, atm_, params_, *structure_, true);
}

}  // namespace tirova
