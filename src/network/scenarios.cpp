// Variants of a mine network: scenario checks, the variant network of a scenario,
// and the cold solve of one scenario.
//
// A blocked branch is sealed: it is left out of the network, not given a large
// resistance (which would leave a stiff, badly scaled branch in the nodal matrix
// and still let air through). Blocking can cut part of the mine off from every
// surface node (a heading beyond a fall of ground): that part then carries no air,
// and it is left out too, with its branches reported at zero flow (a fixed quantity
// there is a regulator's setting that no regulator can hold any longer). A cut-off
// node with a fixed inflow would have to lose air it cannot: a domain error of the
// scenario. Blocks that split an open network into parts that each keep a surface
// node (the return raise between the levels and the exhaust fan) leave independent
// networks, joined only through the atmosphere: each part is solved on its own and
// the results are put together (branches and fans in input order, nodes by name,
// the largest residuals and iterations, converged only if every part is). In a
// closed network (no surface node) nothing is left out beyond the blocked
// branches; a split is reported by the solver's connectivity check.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "scenario_internal.hpp"
#include "tirova/foundation.hpp"
#include "tirova/scenarios.hpp"

namespace tirova {
namespace {

void require_same_size(std::size_t ids, std::size_t values, const char* ids_field,
                       const char* values_field) {
    if (ids != values) {
        throw_domain_error(std::string(ids_field) + " y " + values_field +
                               " deben tener la misma longitud (" + std::to_string(ids) +
                               " y " + std::to_string(values) + ").",
                           values_field);
    }
}

int find_branch(const NameIndex& index, const std::string& id, const char* list, std::size_t k) {
    const int found = index.find(id);
    if (found < 0) {
        const PathScope in_list(list, k);
        throw_domain_error("el ramal '" + id + "' no existe en la red.", "");
    }
    return found;
}

int find_fan(const MineNetwork& network, const std::string& id, const char* list,
             std::size_t k) {
    for (std::size_t f = 0; f < network.fans.size(); ++f) {
        if (network.fans[f].fan_id == id) return static_cast<int>(f);
    }
    const PathScope in_list(list, k);
    throw_domain_error("el ventilador '" + id + "' no existe en la red.", "");
}

}  // namespace

ScenarioPlan plan_scenario(const MineNetwork& network, const NameIndex& branch_index,
                           const MineScenario& scenario) {
    ScenarioPlan plan;
    const std::size_t nb = network.branches.size();
    if (!scenario.r_multipliers.empty()) {
        if (scenario.r_multipliers.size() != nb) {
            throw_domain_error("r_multipliers debe tener un factor por ramal (" +
                                   std::to_string(nb) + ") o ninguno; recibidos " +
                                   std::to_string(scenario.r_multipliers.size()) + ".",
                               "r_multipliers");
        }
        PathScope in_factor("r_multipliers", std::size_t{0});
        for (std::size_t i = 0; i < nb; ++i) {
            in_factor.set_index(i);
            require_positive(scenario.r_multipliers[i],
                             "r_multipliers - Multiplicador de la resistencia del ramal", "");
        }
    }
    for (std::size_t k = 0; k < scenario.blocked_branches.size(); ++k) {
        plan.blocked.push_back(
            find_branch(branch_index, scenario.blocked_branches[k], "blocked_branches", k));
    }
    for (std::size_t k = 0; k < scenario.opened_branches.size(); ++k) {
        plan.opened.push_back(
            find_branch(branch_index, scenario.opened_branches[k], "opened_branches", k));
    }
    for (std::size_t k = 0; k < scenario.fans_off.size(); ++k) {
        plan.fans_off.push_back(find_fan(network, scenario.fans_off[k], "fans_off", k));
    }
    require_same_size(scenario.fan_speed_ids.size(), scenario.fan_speed_ratios.size(),
                      "fan_speed_ids", "fan_speed_ratios");
    for (std::size_t k = 0; k < scenario.fan_speed_ids.size(); ++k) {
        const int f = find_fan(network, scenario.fan_speed_ids[k], "fan_speed_ids", k);
        MineNetworkFan changed = network.fans[static_cast<std::size_t>(f)];
        changed.speed_ratio = scenario.fan_speed_ratios[k];
        const PathScope in_ratio("fan_speed_ratios", k);
        validate_fan_energy(changed);  // the speed, and the curve it gives
        plan.speed_fans.push_back(f);
    }
    require_same_size(scenario.fixed_q_branches.size(), scenario.fixed_q_m3min.size(),
                      "fixed_q_branches", "fixed_q_m3min");
    for (std::size_t k = 0; k < scenario.fixed_q_branches.size(); ++k) {
        plan.fixed_q.push_back(
            find_branch(branch_index, scenario.fixed_q_branches[k], "fixed_q_branches", k));
        const PathScope in_value("fixed_q_m3min", k);
        require_finite(scenario.fixed_q_m3min[k], "fixed_q_m3min [m3/min] - Caudal fijo del ramal",
                       "");
    }
    require_same_size(scenario.inflow_nodes.size(), scenario.inflow_m3min.size(),
                      "inflow_nodes", "inflow_m3min");
    for (std::size_t k = 0; k < scenario.inflow_nodes.size(); ++k) {
        const std::string& id = scenario.inflow_nodes[k];
        bool known = false;
        for (const MineNetworkBranch& b : network.branches) {
            if (b.from_node == id || b.to_node == id) {
                known = true;
                break;
            }
        }
        const PathScope in_node("inflow_nodes", k);
        if (!known) throw_domain_error("el nodo '" + id + "' no pertenece a ningun ramal.", "");
        for (const MineNetworkNode& n : network.nodes) {
            if (n.node_id == id && n.surface) {
                throw_domain_error("el nodo de superficie '" + id +
                                       "' no admite caudal impuesto (intercambia con la "
                                       "atmosfera lo que circule).",
                                   "");
            }
        }
        const PathScope in_value("inflow_m3min", k);
        require_finite(scenario.inflow_m3min[k],
                       "inflow_m3min [m3/min] - Caudal impuesto en el nodo", "");
    }
    plan.structural = !plan.blocked.empty() || !plan.opened.empty() || !plan.fans_off.empty() ||
                      !plan.fixed_q.empty() || !scenario.inflow_nodes.empty();
    return plan;
}

Variant build_variant(const MineNetwork& network, const MineScenario& scenario,
                      const ScenarioPlan& plan) {
    const std::size_t nb = network.branches.size();
    MineNetwork changed = network;  // every change made here, then the parts kept
    std::vector<unsigned char> removed(nb, 0);
    for (int i : plan.blocked) removed[static_cast<std::size_t>(i)] = 1;
    for (int i : plan.opened) {
        MineNetworkBranch& b = changed.branches[static_cast<std::size_t>(i)];
        b.fixed_q_m3min.reset();
        b.regulator_r_ns2m8 = 0.0;
    }
    std::vector<unsigned char> fan_off(network.fans.size(), 0);
    for (int f : plan.fans_off) fan_off[static_cast<std::size_t>(f)] = 1;
    for (std::size_t k = 0; k < plan.speed_fans.size(); ++k) {
        changed.fans[static_cast<std::size_t>(plan.speed_fans[k])].speed_ratio =
            scenario.fan_speed_ratios[k];
    }
    for (std::size_t k = 0; k < plan.fixed_q.size(); ++k) {
        changed.branches[static_cast<std::size_t>(plan.fixed_q[k])].fixed_q_m3min =
            scenario.fixed_q_m3min[k];
    }
    for (std::size_t k = 0; k < scenario.inflow_nodes.size(); ++k) {
        bool listed = false;
        for (MineNetworkNode& n : changed.nodes) {
            if (n.node_id == scenario.inflow_nodes[k]) {
                n.inflow_m3min = scenario.inflow_m3min[k];
                listed = true;
            }
        }
        if (!listed) {
            MineNetworkNode n;
            n.node_id = scenario.inflow_nodes[k];
            n.inflow_m3min = scenario.inflow_m3min[k];
            changed.nodes.push_back(std::move(n));
        }
    }

    // Parts cut off by the blocks: nodes that no surface node reaches through the
    // branches of free flow left.
    std::vector<unsigned char> cut_node;
    NameIndex node_index(2 * nb + 2);
    std::vector<std::pair<int, int>> ends(nb);
    int n_nodes = 0;
    for (std::size_t i = 0; i < nb; ++i) {
        bool added = false;
        ends[i].first = node_index.emplace(network.branches[i].from_node, n_nodes, added);
        if (added) ++n_nodes;
        ends[i].second = node_index.emplace(network.branches[i].to_node, n_nodes, added);
        if (added) ++n_nodes;
    }
    const bool open = [&] {
        for (const MineNetworkNode& n : changed.nodes) {
            if (n.surface && node_index.find(n.node_id) >= 0) return true;
        }
        return false;
    }();
    if (!plan.blocked.empty() && open) {
        const auto nn = static_cast<std::size_t>(n_nodes);
        std::vector<std::vector<int>> adjacent(nn);
        for (std::size_t i = 0; i < nb; ++i) {
            if (removed[i] || changed.branches[i].fixed_q_m3min) continue;
            adjacent[static_cast<std::size_t>(ends[i].first)].push_back(ends[i].second);
            adjacent[static_cast<std::size_t>(ends[i].second)].push_back(ends[i].first);
        }
        std::vector<unsigned char> reached(nn, 0);
        std::vector<int> stack;
        for (const MineNetworkNode& n : changed.nodes) {
            const int k = node_index.find(n.node_id);
            if (n.surface && k >= 0 && !reached[static_cast<std::size_t>(k)]) {
                reached[static_cast<std::size_t>(k)] = 1;
                stack.push_back(k);
            }
        }
        while (!stack.empty()) {
            const auto k = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            for (int j : adjacent[k]) {
                if (!reached[static_cast<std::size_t>(j)]) {
                    reached[static_cast<std::size_t>(j)] = 1;
                    stack.push_back(j);
                }
            }
        }
        cut_node.assign(nn, 0);
        for (std::size_t k = 0; k < nn; ++k) cut_node[k] = reached[k] ? 0 : 1;
        for (const MineNetworkNode& n : changed.nodes) {
            const int k = node_index.find(n.node_id);
            if (k >= 0 && cut_node[static_cast<std::size_t>(k)] && n.inflow_m3min != 0.0) {
                throw_domain_error("el bloqueo deja el nodo '" + n.node_id +
                                       "', con caudal impuesto, sin comunicacion con la "
                                       "superficie: el escenario no tiene solucion.",
                                   "blocked_branches");
            }
        }
        for (std::size_t i = 0; i < nb; ++i) {
            if (removed[i]) continue;
            if (!cut_node[static_cast<std::size_t>(ends[i].first)] &&
                !cut_node[static_cast<std::size_t>(ends[i].second)]) {
                continue;
            }
            removed[i] = 2;  // cut off: no air, a fixed quantity's regulator notwithstanding
        }
    }

    Variant v;
    v.split = !plan.blocked.empty() && open;
    v.network.branches.reserve(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        if (removed[i]) {
            v.removed.push_back(network.branches[i].branch_id);
            continue;
        }
        v.network.branches.push_back(std::move(changed.branches[i]));
        v.branch_of.push_back(static_cast<int>(i));
    }
    for (std::size_t f = 0; f < changed.fans.size(); ++f) {
        if (fan_off[f]) continue;
        const int i = branch_index_of(network, changed.fans[f].branch_id);
        if (i >= 0 && removed[static_cast<std::size_t>(i)]) continue;
        v.network.fans.push_back(std::move(changed.fans[f]));
        v.fan_of.push_back(static_cast<int>(f));
    }
    // A node named by left-out branches alone is gone with them.
    std::vector<unsigned char> named(static_cast<std::size_t>(n_nodes), 0);
    for (int i : v.branch_of) {
        named[static_cast<std::size_t>(ends[static_cast<std::size_t>(i)].first)] = 1;
        named[static_cast<std::size_t>(ends[static_cast<std::size_t>(i)].second)] = 1;
    }
    for (MineNetworkNode& n : changed.nodes) {
        const int k = node_index.find(n.node_id);
        if (k >= 0 && !named[static_cast<std::size_t>(k)]) continue;
        v.network.nodes.push_back(std::move(n));
    }
    return v;
}

int branch_index_of(const MineNetwork& network, const std::string& branch_id) {
    for (std::size_t i = 0; i < network.branches.size(); ++i) {
        if (network.branches[i].branch_id == branch_id) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// Parts of the variant joined by its branches: per branch, its part (numbered by
// first branch); the count of parts.
int variant_parts(const MineNetwork& network, std::vector<int>& part_of) {
    const std::size_t nb = network.branches.size();
    NameIndex node_index(2 * nb + 2);
    std::vector<int> parent;
    auto find = [&parent](int x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            parent[static_cast<std::size_t>(x)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
            x = parent[static_cast<std::size_t>(x)];
        }
        return x;
    };
    std::vector<int> end_a(nb), end_b(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        bool added = false;
        const int n = static_cast<int>(parent.size());
        end_a[i] = node_index.emplace(network.branches[i].from_node, n, added);
        if (added) parent.push_back(n);
        const int m = static_cast<int>(parent.size());
        end_b[i] = node_index.emplace(network.branches[i].to_node, m, added);
        if (added) parent.push_back(m);
        const int ra = find(end_a[i]);
        const int rb = find(end_b[i]);
        if (ra != rb) parent[static_cast<std::size_t>(ra)] = rb;
    }
    std::vector<int> number(parent.size(), -1);
    int parts = 0;
    part_of.assign(nb, 0);
    for (std::size_t i = 0; i < nb; ++i) {
        const auto root = static_cast<std::size_t>(find(end_a[i]));
        if (number[root] < 0) number[root] = parts++;
        part_of[i] = number[root];
    }
    return parts;
}

bool has_surface(const MineNetwork& network) {
    for (const MineNetworkNode& n : network.nodes) {
        if (n.surface) return true;
    }
    return false;
}

}  // namespace

MineNetworkResult solve_variant(const Variant& v, const AtmosphericParams& atm,
                                const MineNetworkSolverParams& params,
                                MineNetworkStructure& structure,
                                const std::vector<double>& factors) {
    std::vector<int> part_of;
    const int parts = v.split ? variant_parts(v.network, part_of) : 1;
    if (parts <= 1 || !has_surface(v.network)) {
        return solve_mine_network(v.network, atm, params, structure, false,
                                  factors.empty() ? nullptr : &factors);
    }
    const std::size_t nb = v.network.branches.size();
    MineNetworkResult out;
    out.branches.resize(nb);
    std::vector<std::vector<MineFanResult>> fan_slots(v.network.fans.size());
    for (int p = 0; p < parts; ++p) {
        MineNetwork part;
        std::vector<std::size_t> where;
        std::vector<double> part_factors;
        for (std::size_t i = 0; i < nb; ++i) {
            if (part_of[i] != p) continue;
            part.branches.push_back(v.network.branches[i]);
            where.push_back(i);
            if (!factors.empty()) part_factors.push_back(factors[i]);
        }
        std::vector<std::size_t> fans;
        for (std::size_t f = 0; f < v.network.fans.size(); ++f) {
            const int i = branch_index_of(v.network, v.network.fans[f].branch_id);
            if (i >= 0 && part_of[static_cast<std::size_t>(i)] == p) {
                part.fans.push_back(v.network.fans[f]);
                fans.push_back(f);
            }
        }
        for (const MineNetworkNode& n : v.network.nodes) {
            for (const MineNetworkBranch& b : part.branches) {
                if (b.from_node == n.node_id || b.to_node == n.node_id) {
                    part.nodes.push_back(n);
                    break;
                }
            }
        }
        MineNetworkStructure fresh;
        MineNetworkResult r = solve_mine_network(part, atm, params, fresh, false,
                                                 part_factors.empty() ? nullptr : &part_factors);
        for (std::size_t j = 0; j < where.size(); ++j) out.branches[where[j]] = std::move(r.branches[j]);
        for (std::size_t g = 0; g < fans.size(); ++g) fan_slots[fans[g]].push_back(std::move(r.fans[g]));
        for (MineNodeResult& n : r.nodes) out.nodes.push_back(std::move(n));
        for (std::string& w : r.warnings) out.warnings.push_back(std::move(w));
        for (MineNaturalLoop& l : r.natural_loops) out.natural_loops.push_back(std::move(l));
        out.converged = p == 0 ? r.converged : (out.converged && r.converged);
        out.iterations = std::max(out.iterations, r.iterations);
        out.max_node_residual_m3s = std::max(out.max_node_residual_m3s, r.max_node_residual_m3s);
        out.max_pressure_residual_pa =
            std::max(out.max_pressure_residual_pa, r.max_pressure_residual_pa);
        out.node_count += r.node_count;
        out.branch_count += r.branch_count;
        out.biblio_ref = r.biblio_ref;
    }
    for (std::vector<MineFanResult>& slot : fan_slots) out.fans.push_back(std::move(slot.front()));
    std::sort(out.nodes.begin(), out.nodes.end(),
              [](const MineNodeResult& a, const MineNodeResult& b) { return a.node_id < b.node_id; });
    out.warnings.push_back("la red variante quedo dividida en " + std::to_string(parts) +
                           " partes unidas solo por la atmosfera; cada una se resolvio por "
                           "separado.");
    return out;
}

MineNetwork MineScenarioSolver::variant(const MineNetwork& network,
                                        const MineScenario& scenario) {
    const NameIndex branch_index = validate_mine_network(network, MineNetworkSolverParams());
    const PathScope in_scenario("scenario", ARGUMENT);
    const ScenarioPlan plan = plan_scenario(network, branch_index, scenario);
    return build_variant(network, scenario, plan).network;
}

MineNetworkResult MineScenarioSolver::solve(const MineNetwork& network,
                                            const AtmosphericParams& atm,
                                            const MineScenario& scenario,
                                            const MineNetworkSolverParams& params) {
    const NameIndex branch_index = validate_mine_network(network, params);
    Variant v;
    {
        const PathScope in_scenario("scenario", ARGUMENT);
        const ScenarioPlan plan = plan_scenario(network, branch_index, scenario);
        v = build_variant(network, scenario, plan);
    }
    MineNetworkStructure structure;
    return solve_variant(v, atm, params, structure, variant_factors(v, scenario));
}

std::vector<double> variant_factors(const Variant& v, const MineScenario& scenario) {
    std::vector<double> factors;
    if (!scenario.r_multipliers.empty()) {
        factors.reserve(v.branch_of.size());
        for (int i : v.branch_of) {
            factors.push_back(scenario.r_multipliers[static_cast<std::size_t>(i)]);
        }
    }
    return factors;
}

}  // namespace tirova
