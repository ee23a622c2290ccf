// The flow graph that both transport calculations read: the converged balance
// oriented along the flow, the air volume of every branch, the checked sources
// and the limit of the gas. Internal to src/transport.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "tirova/transport.hpp"

namespace tirova::transport {

/// A branch that carries air, oriented along its flow.
struct Arc {
    int branch = 0;      // position in the balance
    int up = 0;          // node the air leaves
    int down = 0;        // node the air reaches
    double q = 0.0;      // |Q| [m3/s], > zero_flow
    double volume = 0.0;  // [m3]
    double tau = 0.0;    // V / Q [s]
};

/// A checked source: gas rate [m3/s] over [start, end) (end = +inf when open).
struct Release {
    int node = -1;  // at a node, or
    int arc = -1;   // at the upstream end of an arc
    double rate = 0.0;
    double start = 0.0;
    double end = 0.0;
};

struct Graph {
    std::vector<std::string> node_ids;  // balance order
    std::unordered_map<std::string, int> node_index;
    std::vector<char> atmosphere;   // fixed-pressure node
    std::vector<double> ext_in;     // clean external inflow [m3/s] (non-atmosphere)
    std::vector<double> ext_out;    // external outflow [m3/s] (non-atmosphere)
    std::vector<double> through;    // air reaching the node (arcs + external) [m3/s]
    std::vector<double> air_residual;  // through - air leaving (arcs + external) [m3/s]
    std::vector<std::string> branch_ids;  // balance order
    std::vector<double> volume;     // per balance branch [m3]
    std::vector<int> arc_of_branch;  // -1 without flow
    std::vector<Arc> arcs;
    std::vector<std::vector<int>> in_arcs;
    std::vector<std::vector<int>> out_arcs;
    std::vector<Release> releases;
    std::unordered_map<std::string, int> branch_index_cache;  // branch id -> position
    double limit_ppm = 0.0;
    std::string limit_ref;
    std::vector<std::string> warnings;
};

/// Checks the model against the balance (domain errors, in order: the balance,
/// the model's parameters, volumes, sources) and builds the graph.
Graph build_graph(const MineNetwork& network, const MineNetworkResult& balance,
                  const TransportModel& model, const TransportParams& params,
                  bool transient);

/// The nodes that are not the atmosphere along the flow (reverse post-order of a
/// depth-first search): every arc goes forward in it except those closing a loop.
std::vector<int> flow_order(const Graph& g);

inline constexpr double PPM = 1e6;

}  // namespace tirova::transport
