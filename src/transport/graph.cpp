// The flow graph of a converged balance, the branch volumes, the checked sources
// and the limit of the transported gas.
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.hpp"

namespace tirova::transport {
namespace {

// One percent by volume equals 10,000 ppm, so Chile's 0.75% methane ceiling becomes 7500 ppm.
constexpr double PPM_PER_PERCENT = 1e4;
// Node inflows in the balance are in m3/min and are divided by this to get m3/s.
constexpr double M3MIN_PER_M3S = 60.0;

// The re-entry limit of the gas [ppm] and its citation: the declared one, else the
// regulation's 8-hour average, else its ceiling, else its short-term limit.
void resolve_limit(const TransportModel& model, Graph& g) {
    // A declared limit of zero means none was declared; only a negative value is rejected.
    require_non_negative(model.limit_ppm, "limit_ppm [ppm] - Limite de reingreso declarado");
    // The oxygen rejection comes before the declared limit is read, so even a declared limit_ppm
    // cannot make O2 a transported gas.
    if (model.gas == GasType::O2) {
        throw_domain_error("el oxigeno no es un contaminante transportable (gas = O2).", "gas");
    }
    if (model.limit_ppm > 0.0) {
        g.limit_ppm = model.limit_ppm;
        g.limit_ref = "Limite declarado por el usuario: " + fmt_g6(model.limit_ppm) + " ppm";
        return;
    }
    for (const GasLimit& limit : gas_limits(model.standard)) {
        if (limit.gas != model.gas) continue;
        // The order of preference is 8-hour average, then ceiling, then short-term limit. For
        // Peru's CH4 row only the ceiling of 5000 ppm is set, so that becomes the limit.
        const std::optional<double> value =
            limit.twa_8h ? limit.twa_8h : (limit.ceiling ? limit.ceiling : limit.stel);
        // A row that has none of the three values, such as Chile's O2 row with only a floor, stops
        // the search and falls through to the throw.
        if (!value) break;
        const double scale = limit.unit == ConcentrationUnit::PercentVolume ? PPM_PER_PERCENT : 1.0;
        g.limit_ppm = *value * scale;
        g.limit_ref = limit.regulation_ref;
        return;
    }
    throw_domain_error("el gas no tiene limite en la norma elegida; declare limit_ppm > 0.",
                       "limit_ppm");
}

void check_balance(const MineNetwork& network, const MineNetworkResult& balance) {
    const PathScope in_balance("balance", ARGUMENT);
    if (!balance.converged) {
        throw_domain_error(
            "el balance de la red no convergio: no se calculan concentraciones sobre un flujo "
            "desbalanceado (max residuo de nudos " +
                fmt_g6(balance.max_node_residual_m3s) + " m3/s).",
            "converged");
    }
    // Branches are matched by position, so the balance must list them in the same order as the
    // network and not only contain the same set.
    if (balance.branches.size() != network.branches.size()) {
        throw_domain_error("el balance no corresponde a la red: " +
                               std::to_string(balance.branches.size()) + " ramales en el balance, " +
                               std::to_string(network.branches.size()) + " en la red.",
                           "branches");
    }
    PathScope in_branch("branches");
    for (std::size_t i = 0; i < balance.branches.size(); ++i) {
        in_branch.set_index(i);
        const MineBranchResult& b = balance.branches[i];
        if (b.branch_id != network.branches[i].branch_id) {
            throw_domain_error("el balance no corresponde a la red: ramal '" + b.branch_id +
                                   "' en lugar de '" + network.branches[i].branch_id + "'.",
                               "branch_id");
        }
        require_finite(b.q_m3s, "q_m3s [m3/s] - Caudal del ramal");
    }
}

void build_nodes(const MineNetworkResult& balance, Graph& g) {
    const PathScope in_balance("balance", ARGUMENT);
    PathScope in_node("nodes");
    const std::size_t nn = balance.nodes.size();
    g.node_ids.reserve(nn);
    // All per-node arrays are indexed by a node's position in balance.nodes, which node_index maps
    // from its id.
    g.atmosphere.assign(nn, 0);
    g.ext_in.assign(nn, 0.0);
    g.ext_out.assign(nn, 0.0);
    for (std::size_t i = 0; i < nn; ++i) {
        in_node.set_index(i);
        const MineNodeResult& node = balance.nodes[i];
        require_finite(node.inflow_m3min, "inflow_m3min [m3/min] - Caudal externo del nodo");
        // emplace returns false when the id already exists, and that is how a duplicate is
        // detected.
        if (!g.node_index.emplace(node.node_id, static_cast<int>(i)).second) {
            throw_domain_error("nodo '" + node.node_id + "' duplicado en el balance.", "node_id");
        }
        g.node_ids.push_back(node.node_id);
        // Fixed-pressure nodes act as the atmosphere; their external flow is not recorded in
        // ext_in or ext_out.
        g.atmosphere[i] = node.fixed_pressure ? 1 : 0;
        if (!node.fixed_pressure) {
            // For example, an inflow of 120 m3/min gives ext_in = 2 m3/s, and -60 m3/min gives
            // ext_out = 1 m3/s.
            const double q = node.inflow_m3min / M3MIN_PER_M3S;
            if (q > 0.0) g.ext_in[i] = q;
            if (q < 0.0) g.ext_out[i] = -q;
        }
    }
}

// Stated volumes first, else area * length of the airway, else none (a branch
// without volume passes its air on at once).
void build_volumes(const MineNetwork& network, const MineNetworkResult& balance,
                   const TransportModel& model, Graph& g) {
    const std::size_t nb = balance.branches.size();
    std::unordered_map<std::string, int> branch_index;
    for (std::size_t i = 0; i < nb; ++i) {
        branch_index.emplace(balance.branches[i].branch_id, static_cast<int>(i));
        g.branch_ids.push_back(balance.branches[i].branch_id);
    }
    g.volume.assign(nb, 0.0);
    // Marks branches that already have a declared volume, so a second declaration can be rejected
    // and the airway fallback below skips those branches.
    std::vector<char> stated(nb, 0);
    {
        const PathScope in_model("model", ARGUMENT);
        PathScope in_volume("volumes");
        for (std::size_t k = 0; k < model.volumes.size(); ++k) {
            in_volume.set_index(k);
            const BranchVolume& v = model.volumes[k];
            const auto it = branch_index.find(v.branch_id);
            if (it == branch_index.end()) {
                throw_domain_error("el ramal '" + v.branch_id + "' no existe en la red.",
                                   "branch_id");
            }
            const auto b = static_cast<std::size_t>(it->second);
            if (stated[b]) {
                throw_domain_error("volumen del ramal '" + v.branch_id + "' declarado dos veces.",
                                   "branch_id");
            }
            // A zero volume is accepted and makes the branch pass its air on without delay.
            require_non_negative(v.volume_m3, "volume_m3 [m3] - Volumen del ramal");
            stated[b] = 1;
            g.volume[b] = v.volume_m3;
        }
    }
    int without = 0;
    for (std::size_t b = 0; b < nb; ++b) {
        if (stated[b]) continue;
        const auto& airway = network.branches[b].airway;
        // Both dimensions must be positive and their product finite; for example, 12 m2 by 250 m
        // gives 3000 m3.
        if (airway && airway->area_m2 > 0.0 && airway->length_m > 0.0 &&
            std::isfinite(airway->area_m2 * airway->length_m)) {
            g.volume[b] = airway->area_m2 * airway->length_m;
        } else {
            ++without;
        }
    }
    if (without > 0) {
        g.warnings.push_back(std::to_string(without) +
                             " ramal(es) sin volumen (ni declarado ni A*L del airway): "
                             "transmiten el aire sin demora.");
    }
    // Kept for build_releases, which looks up branch sources by id.
    g.branch_index_cache = std::move(branch_index);
}

void build_arcs(const MineNetworkResult& balance, const TransportParams& params, Graph& g) {
    const std::size_t nn = g.node_ids.size();
    g.in_arcs.assign(nn, {});
    g.out_arcs.assign(nn, {});
    // through starts from the external inflow and then gains the flow of every arriving arc,
    // giving the total inflow at each node.
    g.through = g.ext_in;
    // -1 marks a branch whose flow is too small to become an arc.
    g.arc_of_branch.assign(balance.branches.size(), -1);
    for (std::size_t i = 0; i < balance.branches.size(); ++i) {
        const MineBranchResult& b = balance.branches[i];
        // Branches whose flow magnitude is at or below zero_flow_m3s are left out of the transport
        // graph.
        if (!(std::fabs(b.q_m3s) > params.zero_flow_m3s)) continue;
        const auto from = g.node_index.find(b.from_node);
        const auto to = g.node_index.find(b.to_node);
        if (from == g.node_index.end() || to == g.node_index.end()) {
            const PathScope in_balance("balance", ARGUMENT);
            const PathScope in_branch("branches", i);
            throw_domain_error("el ramal '" + b.branch_id + "' une nodos ausentes del balance.",
                               "from_node");
        }
        Arc arc;
        arc.branch = static_cast<int>(i);
        // The sign of the flow sets the direction, so a negative q makes to_node the upstream end.
        arc.up = b.q_m3s > 0.0 ? from->second : to->second;
        arc.down = b.q_m3s > 0.0 ? to->second : from->second;
        arc.q = std::fabs(b.q_m3s);
        arc.volume = g.volume[i];
        // The residence time in seconds: 3000 m3 at 5 m3/s gives 600 s. Division is safe because q
        // exceeds zero_flow_m3s, which cannot be negative.
        arc.tau = arc.volume / arc.q;
        const int id = static_cast<int>(g.arcs.size());
        g.arc_of_branch[i] = id;
        g.in_arcs[static_cast<std::size_t>(arc.down)].push_back(id);
        g.out_arcs[static_cast<std::size_t>(arc.up)].push_back(id);
        g.through[static_cast<std::size_t>(arc.down)] += arc.q;
        g.arcs.push_back(arc);
    }
    g.air_residual.assign(g.node_ids.size(), 0.0);
    for (std::size_t n = 0; n < g.node_ids.size(); ++n) {
        if (g.atmosphere[n]) continue;
        double out = g.ext_out[n];
        for (int a : g.out_arcs[n]) out += g.arcs[static_cast<std::size_t>(a)].q;
        // Inflow minus outflow at each underground node; atmosphere nodes keep 0. Branches skipped
        // for low flow drop out of both sides.
        g.air_residual[n] = g.through[n] - out;
    }
}

void build_releases(const TransportModel& model, Graph& g) {
    const PathScope in_model("model", ARGUMENT);
    PathScope in_source("sources");
    for (std::size_t k = 0; k < model.sources.size(); ++k) {
        in_source.set_index(k);
        const ContaminantSource& s = model.sources[k];
        require_non_negative(s.gas_m3s, "gas_m3s [m3/s] - Caudal de gas");
        require_non_negative(s.mass_kg_s, "mass_kg_s [kg/s] - Caudal masico de gas");
        require_non_negative(s.start_s, "start_s [s] - Inicio de la emision");
        require_non_negative(s.duration_s, "duration_s [s] - Duracion de la emision");
        Release r;
        // The volume rate comes from whichever input is given, but never from both. For example,
        // 0.002 kg/s at 1.25 kg/m3 gives 0.0016 m3/s.
        if (s.mass_kg_s > 0.0) {
            if (s.gas_m3s > 0.0) {
                throw_domain_error("la fuente '" + s.source_id +
                                       "' declara caudal de gas y caudal masico: use solo uno.",
                                   "mass_kg_s");
            }
            require_positive(s.gas_density_kg_m3,
                             "gas_density_kg_m3 [kg/m3] - Densidad del gas (con caudal masico)");
            r.rate = s.mass_kg_s / s.gas_density_kg_m3;
            require_finite(r.rate, "mass_kg_s / gas_density_kg_m3 [m3/s]", "mass_kg_s");
        } else {
            r.rate = s.gas_m3s;
        }
        r.start = s.start_s;
        // A duration of zero means the source never stops.
        r.end = s.duration_s > 0.0 ? s.start_s + s.duration_s
                                   : std::numeric_limits<double>::infinity();
        const bool at_node = !s.node_id.empty();
        // Exactly one of node_id and branch_id may be set; both or neither throws.
        if (at_node == !s.branch_id.empty()) {
            throw_domain_error("la fuente '" + s.source_id +
                                   "' debe ubicarse en un nodo o en un ramal (exactamente uno).",
                               "node_id");
        }
        if (at_node) {
            const auto it = g.node_index.find(s.node_id);
            if (it == g.node_index.end()) {
                throw_domain_error("el nodo '" + s.node_id + "' no existe en la red.", "node_id");
            }
            const auto n = static_cast<std::size_t>(it->second);
            if (g.atmosphere[n]) {
                throw_domain_error("el nodo '" + s.node_id +
                                       "' es de superficie (atmosfera): una fuente alli no "
                                       "entra a la red.",
                                   "node_id");
            }
            // A source with zero rate may sit at a node with no flow; only a positive rate needs
            // an outlet.
            if (r.rate > 0.0 && !(g.through[n] > 0.0)) {
                throw_domain_error("el nodo '" + s.node_id +
                                       "' no tiene caudal: el gas de su fuente no tiene salida.",
                                   "node_id");
            }
            r.node = it->second;
        } else {
            const auto it = g.branch_index_cache.find(s.branch_id);
            if (it == g.branch_index_cache.end()) {
                throw_domain_error("el ramal '" + s.branch_id + "' no existe en la red.",
                                   "branch_id");
            }
            // A branch source is tied to that branch's arc, which exists only if the branch
            // carries flow.
            r.arc = g.arc_of_branch[static_cast<std::size_t>(it->second)];
            if (r.arc < 0) {
                throw_domain_error("el ramal '" + s.branch_id +
                                       "' no lleva caudal: no puede transportar la fuente.",
                                   "branch_id");
            }
        }
        g.releases.push_back(r);
    }
}

}  // namespace

// Reverse post-order of a depth-first search along the flow over the nodes that
// are not the atmosphere: every arc goes forward in it except those closing a loop.
std::vector<int> flow_order(const Graph& g) {
    // An iterative depth-first search whose stack holds a node and the index of its next outgoing
    // arc. Atmosphere nodes are never started from and never entered.
    const std::size_t nn = g.node_ids.size();
    std::vector<char> seen(nn, 0);
    std::vector<int> post;
    post.reserve(nn);
    std::vector<std::pair<int, std::size_t>> stack;
    for (std::size_t s = 0; s < nn; ++s) {
        if (seen[s] || g.atmosphere[s]) continue;
        stack.emplace_back(static_cast<int>(s), 0);
        seen[s] = 1;
        while (!stack.empty()) {
            const int n = stack.back().first;
            const auto& outs = g.out_arcs[static_cast<std::size_t>(n)];
            if (stack.back().second < outs.size()) {
                // The cursor advances before the descent, so when control returns to this node it
                // resumes at the following arc.
                const int d = g.arcs[static_cast<std::size_t>(outs[stack.back().second++])].down;
                const auto ud = static_cast<std::size_t>(d);
                if (!seen[ud] && !g.atmosphere[ud]) {
                    seen[ud] = 1;
                    stack.emplace_back(d, 0);
                }
            } else {
                post.push_back(n);
                stack.pop_back();
            }
        }
    }
    // Reversing the post-order puts each node ahead of the nodes it feeds, except along an arc
    // that closes a loop.
    return {post.rbegin(), post.rend()};
}

Graph build_graph(const MineNetwork& network, const MineNetworkResult& balance,
                  const TransportModel& model, const TransportParams& params, bool transient) {
    check_balance(network, balance);
    {
        const PathScope in_params("params", ARGUMENT);
        require_non_negative(params.zero_flow_m3s,
                             "zero_flow_m3s [m3/s] - Caudal bajo el cual un ramal no transporta");
        // The timing parameters are checked only for a transient run; a steady run ignores them.
        if (transient) {
            require_positive(params.duration_s, "duration_s [s] - Duracion de la simulacion");
            require_positive(params.output_step_s, "output_step_s [s] - Paso de salida");
            require_non_negative(params.arrival_threshold_ppm,
                                 "arrival_threshold_ppm [ppm] - Umbral de llegada");
        }
    }
    Graph g;
    {
        const PathScope in_model("model", ARGUMENT);
        resolve_limit(model, g);
    }
    // Order matters: nodes supply node_index, volumes supply the branch cache, arcs need both and
    // fill through and arc_of_branch, and releases read all of them.
    build_nodes(balance, g);
    build_volumes(network, balance, model, g);
    build_arcs(balance, params, g);
    build_releases(model, g);
    return g;
}

}  // namespace tirova::transport

namespace tirova {
namespace {
constexpr double GAS_CONSTANT_J_MOL_K = 8.314462618;  // CODATA 2018
constexpr double CO_MOLAR_MASS_KG_MOL = 0.02801;
constexpr double NO2_MOLAR_MASS_KG_MOL = 0.04601;   // NOx counted as NO2, as the demand does
constexpr double GRAMS_PER_KG = 1000.0;
constexpr double SECONDS_PER_MINUTE = 60.0;
}  // namespace

ContaminantSource TransportSolver::diesel_source(const DieselFleet& fleet,
                                                 const std::string& node_id, GasType gas,
                                                 const AtmosphericParams& atm,
                                                 double simultaneity_factor,
                                                 RegulatoryStandard standard) {
    double molar_mass = 0.0;
    // NO and NO2 share the NO2 molar mass; any other gas throws because the fleet has emission
    // factors only for CO and NOx.
    switch (gas) {
        case GasType::CO: molar_mass = CO_MOLAR_MASS_KG_MOL; break;
        case GasType::NO2:
        case GasType::NO: molar_mass = NO2_MOLAR_MASS_KG_MOL; break;
        default:
            throw_domain_error(
                "el escape diesel se da solo como CO o NOx (los factores de emision de la "
                "flota); el gas elegido no tiene factor.",
                "gas");
    }
    const DieselFlowResult flow = calculate_diesel_flow_detailed(
        fleet, atm, simultaneity_factor, RegulatoryConfig::for_standard(standard));
    {
        const PathScope in_atm("atm", ARGUMENT);
        // The temperature is checked after the flow calculation but before the density below,
        // which divides by the absolute temperature.
        require_above_absolute_zero(atm.dry_bulb_temp_c, "dry_bulb_temp_c [C] - Bulbo seco");
    }
    const double g_min =
        gas == GasType::CO ? flow.co_emission_total_g_min : flow.nox_emission_total_g_min;
    ContaminantSource source;
    source.source_id = "diesel";
    source.node_id = node_id;
    // Converts g/min to kg/s: 600 g/min gives 0.01 kg/s.
    source.mass_kg_s = g_min / GRAMS_PER_KG / SECONDS_PER_MINUTE;
    // Ideal gas at the site: rho = p M / (R T).
    source.gas_density_kg_m3 = site_pressure_kpa(atm) * 1000.0 * molar_mass /
                               (GAS_CONSTANT_J_MOL_K * (atm.dry_bulb_temp_c - ABSOLUTE_ZERO_C));
    return source;
}

}  // namespace tirova
