// The mine network as the Newton solver sees it: domain checks in the documented
// order, the compiled model (node set, node records, curve fans, branch
// resistances), the structure check, and the parts of the network whose flows are
// known without iterating.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "tirova/airways.hpp"
#include "tirova/atmosphere.hpp"
#include "tirova/foundation.hpp"
#include "../airways/airways_internal.hpp"

namespace tirova {
namespace {

// Elevations beyond +-11 km (the ISA tropopause) are no mine's.
constexpr double ELEVATION_LIMIT_M = 11000.0;

// Union-find over node indices.
int find_root(std::vector<int>& parent, int x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
        int& p = parent[static_cast<std::size_t>(x)];
        p = parent[static_cast<std::size_t>(p)];
        x = p;
    }
    return x;
}


bool has_xyz(const std::vector<double>& x, const std::vector<double>& y,
             const std::vector<double>& z, std::size_t k) {
    return !std::isnan(x[k]) && !std::isnan(y[k]) && !std::isnan(z[k]);
}

// Coordinates finite, the elevation within the troposphere of the site (the
// hydrostatic outside air holds there), temperatures above absolute zero.
void check_node_space(const MineNetworkNode& node) {
    if (node.x_m) require_finite(*node.x_m, "x_m [m] - Coordenada x (este) del nodo");
    if (node.y_m) require_finite(*node.y_m, "y_m [m] - Coordenada y (norte) del nodo");
    if (node.z_m) {
        require_in_range(*node.z_m, -ELEVATION_LIMIT_M, ELEVATION_LIMIT_M,
                         "z_m [msnm] - Cota del nodo");
    }
    if (node.air_temp_c) {
        require_above_absolute_zero(*node.air_temp_c,
                                    "air_temp_c [C] - Temperatura del aire en el nodo");
    }
}

}  // namespace

// Domain checks of the branches and parameters; returns the branch index by id.
NameIndex validate_mine_network(const MineNetwork& network,
                                const MineNetworkSolverParams& params) {
    if (network.branches.empty()) {
        throw_domain_error("la red no tiene ramales.", "network.branches");
    }
    {
        const PathScope in_params("params", ARGUMENT);
        require_positive(params.node_tolerance_m3s,
                         "node_tolerance_m3s [m3/s] - Tolerancia de la ley de nudos");
        require_positive(params.pressure_tolerance_pa,
                         "pressure_tolerance_pa [Pa] - Tolerancia de presion de los ramales");
        require_positive_int(params.max_iterations,
                             "max_iterations - Iteraciones maximas de Newton");
    }

    const PathScope in_network("network", ARGUMENT);
    PathScope in_branch("branches");
    NameIndex ids(network.branches.size());
    int index = 0;
    for (const MineNetworkBranch& b : network.branches) {
        in_branch.set_index(static_cast<std::size_t>(index));
        check_branch(b.branch_id, b.from_node, b.to_node, b.r_manual, b.airway.has_value(), ids,
                     index++);
        require_non_negative(b.regulator_r_ns2m8,
                             "regulator_r_ns2m8 [Ns2/m8] - Resistencia del regulador");
        require_non_negative(b.fan_pressure_pa, "fan_pressure_pa [Pa] - Presion de ventilador");
        require_finite(b.nvp_pa, "nvp_pa [Pa] - Presion de ventilacion natural");
        if (b.fixed_q_m3min) {
            require_finite(*b.fixed_q_m3min, "fixed_q_m3min [m3/min] - Caudal fijo del ramal");
        }
    }
    return ids;
}

Model compile_model(const MineNetwork& network, const AtmosphericParams& atm,
                    const NameIndex& branch_index,
                    std::vector<MineBranchResult>& branch_results) {
    Model model;
    const std::size_t nb = network.branches.size();

    // Node set: every branch end, ascending byte-wise. Names are first numbered in
    // order of appearance, then only the distinct ones are sorted.
    NameIndex node_index(nb + 1);
    std::vector<std::string_view> seen_names;
    seen_names.reserve(nb + 1);
    model.from.resize(nb);
    model.to.resize(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        const MineNetworkBranch& b = network.branches[i];
        bool added = false;
        const auto next_id = [&] { return static_cast<int>(seen_names.size()); };
        model.from[i] = node_index.emplace(b.from_node, next_id(), added);
        if (added) seen_names.emplace_back(b.from_node);
        model.to[i] = node_index.emplace(b.to_node, next_id(), added);
        if (added) seen_names.emplace_back(b.to_node);
    }
    const std::size_t nn = seen_names.size();
    // Sorted by the first eight bytes read as one unsigned number (the byte-wise
    // order; a shorter name is padded with zero bytes, which sort first as its end
    // does), the whole names compared only where those agree.
    struct SortKey {
        std::uint64_t prefix;
        int id;
    };
    std::vector<SortKey> order(nn);
    for (std::size_t k = 0; k < nn; ++k) {
        const std::string_view name = seen_names[k];
        std::uint64_t prefix = 0;
        for (std::size_t c = 0; c < 8; ++c) {
            const unsigned byte = c < name.size() ? static_cast<unsigned char>(name[c]) : 0u;
            prefix = (prefix << 8) | byte;
        }
        order[k] = {prefix, static_cast<int>(k)};
    }
    std::sort(order.begin(), order.end(), [&](const SortKey& x, const SortKey& y) {
        if (x.prefix != y.prefix) return x.prefix < y.prefix;
        return seen_names[static_cast<std::size_t>(x.id)] <
               seen_names[static_cast<std::size_t>(y.id)];
    });
    std::vector<int> rank(nn);
    model.nodes.reserve(nn);
    for (std::size_t k = 0; k < nn; ++k) {
        rank[static_cast<std::size_t>(order[k].id)] = static_cast<int>(k);
        model.nodes.emplace_back(seen_names[static_cast<std::size_t>(order[k].id)]);
    }
    for (int& id : node_index.values()) id = rank[static_cast<std::size_t>(id)];
    for (std::size_t i = 0; i < nb; ++i) {
        model.from[i] = rank[static_cast<std::size_t>(model.from[i])];
        model.to[i] = rank[static_cast<std::size_t>(model.to[i])];
    }

    // Node records.
    model.node_fixed.assign(nn, 0);
    model.node_pressure.assign(nn, 0.0);
    model.node_inflow.assign(nn, 0.0);
    model.node_inflow_m3min.assign(nn, 0.0);
    model.node_surface.assign(nn, 0);
    // Coordinates and air temperatures of the nodes (NaN: not given).
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> node_x(nn, none), node_y(nn, none), node_z(nn, none), node_t(nn, none);
    {
        const PathScope in_network("network", ARGUMENT);
        PathScope in_node("nodes", std::size_t{0});
        std::vector<unsigned char> seen(nn, 0);
        std::size_t position = 0;
        for (const MineNetworkNode& node : network.nodes) {
            in_node.set_index(position++);
            if (node.node_id.empty()) {
                throw_domain_error("node_id no puede ser vacio.", "node_id");
            }
            const int found = node_index.find(node.node_id);
            if (found < 0) {
                throw_domain_error("el nodo '" + node.node_id + "' no pertenece a ningun ramal.",
                                   "node_id");
            }
            const auto k = static_cast<std::size_t>(found);
            if (seen[k]) {
                throw_domain_error("node_id duplicado: '" + node.node_id + "'.", "node_id");
            }
            seen[k] = 1;
            require_finite(node.pressure_pa, "pressure_pa [Pa] - Presion del nodo de superficie");
            require_finite(node.inflow_m3min, "inflow_m3min [m3/min] - Caudal impuesto en el nodo");
            if (node.surface && node.inflow_m3min != 0.0) {
                throw_domain_error("el nodo de superficie '" + node.node_id +
                                       "' no admite caudal impuesto (intercambia con la "
                                       "atmosfera lo que circule).",
                                   "inflow_m3min");
            }
            check_node_space(node);
            if (node.x_m) node_x[k] = *node.x_m;
            if (node.y_m) node_y[k] = *node.y_m;
            if (node.z_m) node_z[k] = *node.z_m;
            if (node.air_temp_c) {
                node_t[k] = *node.air_temp_c;
            } else if (node.surface) {
                node_t[k] = atm.dry_bulb_temp_c;
            }
            model.node_surface[k] = node.surface ? 1 : 0;
            model.node_fixed[k] = node.surface ? 1 : 0;
            model.node_pressure[k] = node.surface ? node.pressure_pa : 0.0;
            model.node_inflow[k] = node.inflow_m3min / SECONDS_PER_MINUTE;
            model.node_inflow_m3min[k] = node.inflow_m3min;
        }
    }

    // Fans.
    model.branch_fans.assign(nb, {});
    std::size_t fan_position = 0;
    for (const MineNetworkFan& fan : network.fans) {
        const PathScope in_network("network", ARGUMENT);
        const PathScope in_fan("fans", fan_position);
        const int fan_branch = branch_index.find(fan.branch_id);
        if (fan_branch < 0) {
            throw_domain_error("ventilador '" + fan.fan_id + "': el ramal '" + fan.branch_id +
                                   "' no existe en la red.",
                               "branch_id");
        }
        validate_fan_curve(fan.curve, true);
        require_positive_int(fan.parallel_units,
                             "parallel_units - Unidades en paralelo del ventilador");
        validate_fan_energy(fan);
        // A fan is named by its id wherever it is set apart (its speed, its period,
        // its trip): two fans of one name would leave that choice to their order.
        for (std::size_t k = 0; k < fan_position && !fan.fan_id.empty(); ++k) {
            if (network.fans[k].fan_id == fan.fan_id) {
                throw_domain_error("fan_id duplicado: '" + fan.fan_id + "'.", "fan_id");
            }
        }
        ++fan_position;
        CompiledFan compiled;
        compiled.branch = fan_branch;
        compiled.units = static_cast<double>(fan.parallel_units);
        compile_fan_points(fan, compiled);
        model.branch_fans[static_cast<std::size_t>(compiled.branch)].push_back(
            static_cast<int>(model.fans.size()));
        model.fans.push_back(std::move(compiled));
    }

    // Branch records and resistances (airway errors propagate unchanged).
    model.r_total.resize(nb);
    model.fixed_head.resize(nb);
    model.area.assign(nb, 0.0);
    model.fixed_q.assign(nb, 0);
    model.q_fixed.assign(nb, 0.0);
    branch_results.resize(nb);
    OutsideAir outside;
    {  // the branches, each under its own error location
        const PathScope in_network("network", ARGUMENT);
        PathScope in_branch("branches");
        for (std::size_t i = 0; i < nb; ++i) {
            in_branch.set_index(i);
            const MineNetworkBranch& b = network.branches[i];
            MineBranchResult& out = branch_results[i];
            out.branch_id = b.branch_id;
            out.from_node = b.from_node;
            out.to_node = b.to_node;
            const auto from = static_cast<std::size_t>(model.from[i]);
            const auto to = static_cast<std::size_t>(model.to[i]);
            if (b.airway) {
                const PathScope in_airway("airway");
                if (b.airway->length_m == 0.0 && has_xyz(node_x, node_y, node_z, from) &&
                    has_xyz(node_x, node_y, node_z, to)) {
                    // Length not given: the straight distance between the end nodes.
                    AirwayParams airway = *b.airway;
                    airway.length_m = std::hypot(node_x[to] - node_x[from], node_y[to] - node_y[from],
                                                 node_z[to] - node_z[from]);
                    if (!(airway.length_m > 0.0)) {
                        throw_domain_error("ramal '" + b.branch_id +
                                               "': sus nodos extremos coinciden en el espacio; la "
                                               "longitud no puede tomarse de sus coordenadas.",
                                           "length_m");
                    }
                    out.r_ns2m8 = detail::resistance_at_site(airway, atm).r_total;
                    out.length_m = airway.length_m;
                    out.length_from_nodes = true;
                } else {
                    out.r_ns2m8 = detail::resistance_at_site(*b.airway, atm).r_total;
                    out.length_m = b.airway->length_m;
                }
                model.area[i] = b.airway->area_m2;
            } else {
                out.r_ns2m8 = b.r_manual;
            }
            out.regulator_r_ns2m8 = b.regulator_r_ns2m8;
            out.nvp_pa = b.nvp_pa;
            model.r_total[i] = out.r_ns2m8 + b.regulator_r_ns2m8;
            model.fixed_head[i] = b.fan_pressure_pa + b.nvp_pa;
            if (b.air_temp_c) {
                require_above_absolute_zero(*b.air_temp_c,
                                            "air_temp_c [C] - Temperatura media del aire del ramal");
            }
            if (!std::isnan(node_z[from]) && !std::isnan(node_z[to])) {
                // The natural pressure of the branch's air column joins its constant head.
                if (!model.has_elevation) {
                    outside = outside_air(atm);
                    model.has_elevation = true;
                }
                double temp = outside.temp_c;
                if (b.air_temp_c) {
                    temp = *b.air_temp_c;
                } else if (!std::isnan(node_t[from]) && !std::isnan(node_t[to])) {
                    temp = 0.5 * (node_t[from] + node_t[to]);
                } else if (!std::isnan(node_t[from])) {
                    temp = node_t[from];
                } else if (!std::isnan(node_t[to])) {
                    temp = node_t[to];
                }
                const AirColumn column = air_column(outside, node_z[from], node_z[to], temp);
                out.has_elevation = true;
                out.rise_m = node_z[to] - node_z[from];
                out.column_temp_c = temp;
                out.column_density_kg_m3 = column.density_kg_m3;
                out.gravity_nvp_pa = column.gravity_nvp_pa;
                model.fixed_head[i] += column.gravity_nvp_pa;
            }
            if (b.fixed_q_m3min) {
                model.fixed_q[i] = 1;
                model.q_fixed[i] = *b.fixed_q_m3min / SECONDS_PER_MINUTE;
                out.fixed_quantity = true;
            }
            if (!is_finite(model.r_total[i]) || !is_finite(model.fixed_head[i])) {
                throw_domain_error("ramal '" + b.branch_id +
                                   "': resistencia o presiones no finitas (revisar los datos del "
                                   "ramal y la atmosfera).");
            }
        }
    }

    if (!model.fans.empty()) {
        const PathScope in_atm("atm", ROOT);
        model.air_density = site_air_density(atm);
        // The temperature is not validated by the density; a non-finite one must not
        // reach the fan curves.
        require_positive(model.air_density,
                         "air_density_kg_m3 [kg/m3] - Densidad del aire de sitio", "");
    }
    for (std::size_t f = 0; f < model.fans.size(); ++f) {
        model.fans[f].density_factor =
            model.air_density / network.fans[f].curve.rated_density_kg_m3;
        if (!is_finite(model.fans[f].density_factor)) {
            // A rated density so small that the site's over it overflows: every
            // pressure of the curve would be infinite.
            const PathScope in_net_argument("network", ARGUMENT);
            const PathScope in_fan_entry("fans", f);
            const PathScope in_fan_curve("curve");
            throw_domain_error("ventilador '" + network.fans[f].fan_id +
                                   "': la densidad de referencia de la curva es tan pequena "
                                   "que el factor de densidad de sitio no es finito.",
                               "rated_density_kg_m3");
        }
    }
    return model;
}


// Connectivity of the whole network, then of the parts joined by branches of
// free flow: each part must hold a fixed-pressure node. A closed network (no
// surface node) takes its first node as the 0 Pa reference, after checking that
// the fixed inflows balance.
void check_structure(Model& model) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    std::vector<int> all(nn), free_parts(nn);
    for (std::size_t k = 0; k < nn; ++k) {
        all[k] = static_cast<int>(k);
        free_parts[k] = static_cast<int>(k);
    }
    for (std::size_t i = 0; i < nb; ++i) {
        const int a = find_root(all, model.from[i]);
        const int b = find_root(all, model.to[i]);
        if (a != b) all[static_cast<std::size_t>(a)] = b;
        if (!model.fixed_q[i]) {
            const int c = find_root(free_parts, model.from[i]);
            const int d = find_root(free_parts, model.to[i]);
            if (c != d) free_parts[static_cast<std::size_t>(c)] = d;
        }
    }
    const int root0 = find_root(all, 0);
    std::size_t reached = 0;
    for (std::size_t k = 0; k < nn; ++k) {
        if (find_root(all, static_cast<int>(k)) == root0) ++reached;
    }
    if (reached != nn) {
        throw_not_connected(reached, nn, "network");
    }

    const bool open = std::any_of(model.node_fixed.begin(), model.node_fixed.end(),
                                  [](unsigned char f) { return f != 0; });
    if (!open) {
        double total = 0.0;
        double scale = 0.0;
        for (double s : model.node_inflow) {
            total += s;
            scale += std::fabs(s);
        }
        if (std::fabs(total) > 1e-9 * std::max(1.0, scale)) {
            throw_domain_error("red cerrada (sin nodos de superficie): los caudales impuestos en "
                               "nodos deben sumar cero (suma " +
                                   fmt_g6(total * SECONDS_PER_MINUTE) + " m3/min).",
                               "network.nodes");
        }
        model.node_fixed[0] = 1;
        model.node_pressure[0] = 0.0;
    }
    std::vector<unsigned char> anchored(nn, 0);
    for (std::size_t k = 0; k < nn; ++k) {
        if (model.node_fixed[k]) {
            anchored[static_cast<std::size_t>(find_root(free_parts, static_cast<int>(k)))] = 1;
        }
    }
    for (std::size_t k = 0; k < nn; ++k) {
        if (!anchored[static_cast<std::size_t>(find_root(free_parts, static_cast<int>(k)))]) {
            throw_domain_error("el nodo '" + model.nodes[k] +
                               "' queda en una parte de la red unida al resto solo por ramales "
                                   "de caudal fijo y sin nodo de superficie: su presion "
                                   "queda indeterminada.",
                               "network");
        }
    }
}


void check_site_temperature(const MineNetwork& network, const AtmosphericParams& atm) {
    if (std::any_of(network.branches.begin(), network.branches.end(),
                    [](const MineNetworkBranch& b) { return b.airway.has_value(); })) {
        const PathScope in_atm("atm", ARGUMENT);
        require_above_absolute_zero(atm.dry_bulb_temp_c,
                                    "dry_bulb_temp_c [C] - Temperatura bulbo seco");
    }
}

// Parts of the network whose flows are known without iterating. Among the branches
// of free flow, a part joined to the rest by one node (its junction) and holding no
// fixed-pressure node exchanges with the rest exactly the sum of its known
// exchanges (fixed inflows and fixed-quantity branches). When it
// is a tree (blind headings, dead-end chains, a fan or a door at the end of a
// heading), every branch carries the inflows of the nodes beyond it; when it has
// meshes but no source (no inflow, fan or natural pressure), it is passive and fed
// from one point, so by the energy balance of its branches nothing flows in it
// (worked-out panels). Such parts leave the iteration: their pressures follow from
// the junction's through the branch laws at the known flows. Iterated, the slope
// floors of their branches would pile up at the junction and spread the nodal
// conductances, holding the residuals above the tolerances.
// Found by depth-first searches over the branches of free flow from the
// fixed-pressure nodes (one in each part that the structure check anchored): a
// child subtree whose low point does not climb above its parent hangs from the
// parent alone.
KnownParts find_known_parts(const Model& model, const std::vector<double>& exchange) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    KnownParts known;
    known.node.assign(nn, 0);
    known.branch.assign(nb, 0);
    known.q.assign(nb, 0.0);
    // Per node, then summed over each search subtree: fixed-pressure nodes,
    // sources, meshes closed below, known exchange [m3/s].
    std::vector<int> anchors(nn, 0), sources(nn, 0), meshes(nn, 0);
    std::vector<double> inflow(exchange);
    for (std::size_t k = 0; k < nn; ++k) {
        if (model.node_fixed[k]) anchors[k] = 1;
        if (exchange[k] != 0.0) sources[k] = 1;
    }
    for (std::size_t i = 0; i < nb; ++i) {
        if (!model.fixed_q[i] && (model.fixed_head[i] != 0.0 || !model.branch_fans[i].empty())) {
            sources[static_cast<std::size_t>(model.from[i])] = 1;
            sources[static_cast<std::size_t>(model.to[i])] = 1;
        }
    }
    // Adjacency by branch of free flow, flat.
    std::vector<int> start(nn + 1, 0);
    for (std::size_t i = 0; i < nb; ++i) {
        if (model.fixed_q[i]) continue;
        ++start[static_cast<std::size_t>(model.from[i]) + 1];
        ++start[static_cast<std::size_t>(model.to[i]) + 1];
    }
    for (std::size_t k = 0; k < nn; ++k) start[k + 1] += start[k];
    std::vector<int> incident(static_cast<std::size_t>(start[nn]));
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < nb; ++i) {
            if (model.fixed_q[i]) continue;
            incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(model.from[i])]++)] =
                static_cast<int>(i);
            incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(model.to[i])]++)] =
                static_cast<int>(i);
        }
    }
    // Iterative depth-first search with low points.
    std::vector<int> disc(nn, -1), low(nn, 0);
    known.parent.assign(nn, -1);
    known.parent_branch.assign(nn, -1);
    std::vector<int> next(start.begin(), start.end() - 1);
    std::vector<int> preorder;
    std::vector<unsigned char> hangs(nn, 0);
    preorder.reserve(nn);
    std::vector<int> stack;
    int time = 0;
    for (std::size_t r = 0; r < nn; ++r) {
        if (!model.node_fixed[r] || disc[r] >= 0) continue;
        disc[r] = low[r] = time++;
        preorder.push_back(static_cast<int>(r));
        stack.push_back(static_cast<int>(r));
        while (!stack.empty()) {
            const int u = stack.back();
            const auto uu = static_cast<std::size_t>(u);
            if (next[uu] < start[uu + 1]) {
                const int i = incident[static_cast<std::size_t>(next[uu]++)];
                if (i == known.parent_branch[uu]) continue;
                const auto ui = static_cast<std::size_t>(i);
                const int w = model.from[ui] == u ? model.to[ui] : model.from[ui];
                const auto uw = static_cast<std::size_t>(w);
                if (disc[uw] < 0) {
                    disc[uw] = low[uw] = time++;
                    known.parent[uw] = u;
                    known.parent_branch[uw] = i;
                    preorder.push_back(w);
                    stack.push_back(w);
                } else if (disc[uw] < disc[uu]) {  // a mesh closed towards the root
                    low[uu] = std::min(low[uu], disc[uw]);
                    ++meshes[uu];
                }
                continue;
            }
            stack.pop_back();
            const int p = known.parent[uu];
            if (p < 0) continue;
            const auto up = static_cast<std::size_t>(p);
            low[up] = std::min(low[up], low[uu]);
            if (low[uu] >= disc[up] && anchors[uu] == 0 && (meshes[uu] == 0 || sources[uu] == 0)) {
                hangs[uu] = 1;
            }
            anchors[up] += anchors[uu];
            sources[up] += sources[uu];
            meshes[up] += meshes[uu];
            inflow[up] += inflow[uu];
        }
    }
    for (const int v : preorder) {
        const auto uv = static_cast<std::size_t>(v);
        const int p = known.parent[uv];
        if (p < 0) continue;
        if (!hangs[uv] && !known.node[static_cast<std::size_t>(p)]) continue;
        known.node[uv] = 1;
        known.nodes.push_back(v);
        // The branch to the parent carries out of the subtree what enters it.
        const auto i = static_cast<std::size_t>(known.parent_branch[uv]);
        known.q[i] = model.to[i] == p ? inflow[uv] : -inflow[uv];
    }
    for (std::size_t i = 0; i < nb; ++i) {
        if (model.fixed_q[i]) continue;
        if (known.node[static_cast<std::size_t>(model.from[i])] ||
            known.node[static_cast<std::size_t>(model.to[i])]) {
            known.branch[i] = 1;  // meshes inside a known part carry nothing
        }
    }
    return known;
}

FreeSystem free_system(const Model& model) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    FreeSystem system;
    // Known exchange at every node: fixed inflows and fixed-quantity branches.
    std::vector<double>& known = system.known;
    known = model.node_inflow;
    for (std::size_t i = 0; i < nb; ++i) {
        if (model.fixed_q[i]) {
            known[static_cast<std::size_t>(model.from[i])] -= model.q_fixed[i];
            known[static_cast<std::size_t>(model.to[i])] += model.q_fixed[i];
        }
    }
    // Unknown pressures: the free nodes outside known parts, numbered in node order.
    system.hanging = find_known_parts(model, known);
    const KnownParts& hanging = system.hanging;
    system.free_index.assign(nn, -1);
    int n_free = 0;
    for (std::size_t k = 0; k < nn; ++k) {
        if (!model.node_fixed[k] && !hanging.node[k]) system.free_index[k] = n_free++;
    }
    system.n_free = n_free;
    // Branches of known parts add their flows to the known exchange.
    std::vector<int>& unknown = system.unknown;  // branches of free flow
    unknown.reserve(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        if (model.fixed_q[i]) {
            continue;
        } else if (hanging.branch[i]) {
            known[static_cast<std::size_t>(model.from[i])] -= hanging.q[i];
            known[static_cast<std::size_t>(model.to[i])] += hanging.q[i];
        } else {
            unknown.push_back(static_cast<int>(i));
        }
    }
    return system;
}

}  // namespace tirova
