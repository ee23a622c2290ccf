// The straightforward reading of the network balance, written with ordered
// containers and searches exactly as the method is stated (node set, adjacency
// map, tree set, one breadth-first search per chord, continuity passes over all
// nodes, mesh lists of terms). It is slow on purpose and serves as the oracle
// that the flat, fast engine must match to the last bit. Used by the GoogleTest
// suite and by the benchmark.
#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tirova/network.hpp"

namespace tirova::reference {

struct Term {
    int branch;
    double sign;
};

struct Topology {
    std::set<std::string> nodes;
    std::map<std::string, std::vector<int>> adjacency;
    std::set<int> tree;
    std::vector<std::vector<Term>> meshes;
};

inline const std::string& other_end(const NetworkBranch& b, const std::string& u) {
    return b.from_node == u ? b.to_node : b.from_node;
}

inline Topology topology(const NetworkDefinition& net) {
    Topology t;
    const auto& br = net.branches;
    for (const auto& b : br) {
        t.nodes.insert(b.from_node);
        t.nodes.insert(b.to_node);
    }
    for (std::size_t i = 0; i < br.size(); ++i) {
        t.adjacency[br[i].from_node].push_back(static_cast<int>(i));
        t.adjacency[br[i].to_node].push_back(static_cast<int>(i));
    }
    std::set<std::string> visited{*t.nodes.begin()};
    std::deque<std::string> queue{*t.nodes.begin()};
    while (!queue.empty()) {
        const std::string u = queue.front();
        queue.pop_front();
        for (int e : t.adjacency[u]) {
            const std::string& v = other_end(br[static_cast<std::size_t>(e)], u);
            if (visited.count(v)) continue;
            visited.insert(v);
            t.tree.insert(e);
            queue.push_back(v);
        }
    }
    for (std::size_t c = 0; c < br.size(); ++c) {
        if (t.tree.count(static_cast<int>(c))) continue;
        std::vector<Term> mesh{{static_cast<int>(c), 1.0}};
        const std::string& f = br[c].from_node;
        const std::string& to = br[c].to_node;
        std::map<std::string, std::pair<std::string, int>> pred;
        pred[to] = {"", -1};
        std::deque<std::string> q{to};
        while (!q.empty()) {
            const std::string u = q.front();
            q.pop_front();
            if (u == f) break;
            for (int e : t.adjacency[u]) {
                if (!t.tree.count(e)) continue;
                const std::string& v = other_end(br[static_cast<std::size_t>(e)], u);
                if (pred.count(v)) continue;
                pred[v] = {u, e};
                q.push_back(v);
            }
        }
        std::string x = f;
        while (pred[x].second >= 0) {
            const auto [p, e] = pred[x];
            mesh.push_back({e, br[static_cast<std::size_t>(e)].from_node == p ? 1.0 : -1.0});
            x = p;
        }
        t.meshes.push_back(std::move(mesh));
    }
    return t;
}

struct Outcome {
    std::vector<double> q;  // m3/s per branch, final
    bool converged = false;
    bool non_finite = false;
    int iterations = 0;
    double largest = 0.0;
};

/// Balance with given resistances (so that airway data play no role here).
inline Outcome solve(const NetworkDefinition& net, const std::vector<double>& r,
                     const SolverParams& params) {
    const auto& br = net.branches;
    const Topology t = topology(net);
    Outcome out;
    std::vector<double>& q = out.q;
    q.assign(br.size(), 0.0);
    for (std::size_t c = 0; c < br.size(); ++c) {
        if (t.tree.count(static_cast<int>(c))) continue;
        q[c] = br[c].q_initial_m3min > 0 ? br[c].q_initial_m3min / 60 : 60.0 / 60.0;
    }
    std::set<int> unknown = t.tree;
    while (!unknown.empty()) {
        bool removed = false;
        for (const std::string& n : t.nodes) {
            std::vector<int> in_u;
            for (int b : t.adjacency.at(n)) {
                if (unknown.count(b)) in_u.push_back(b);
            }
            if (in_u.size() != 1) continue;
            const int e = in_u[0];
            double s = 0.0;
            for (int b : t.adjacency.at(n)) {
                if (unknown.count(b)) continue;
                const auto bi = static_cast<std::size_t>(b);
                s += br[bi].to_node == n ? +q[bi] : -q[bi];
            }
            const auto ei = static_cast<std::size_t>(e);
            q[ei] = br[ei].from_node == n ? s : -s;
            unknown.erase(e);
            removed = true;
        }
        if (!removed) throw std::logic_error("continuity");
    }
    const double tol = params.tolerance_m3min / 60;
    int k = 0;
    double big = 0.0;
    while (k < params.max_iterations) {
        k = k + 1;
        big = 0.0;
        bool stop = false;
        for (const auto& mesh : t.meshes) {
            double s = 0.0;
            double d = 0.0;
            for (const Term& term : mesh) {
                const auto i = static_cast<std::size_t>(term.branch);
                s += std::fabs(term.sign * q[i]) * (term.sign * q[i] * r[i]) -
                     term.sign * br[i].fan_pressure_pa;
            }
            for (const Term& term : mesh) {
                const auto i = static_cast<std::size_t>(term.branch);
                d += std::fabs(term.sign * q[i]) * (r[i] * 2);
            }
            const double dq = d >= 1e-12 ? -s / d : -s / 1e-12;
            if (!(std::fabs(dq) <= std::numeric_limits<double>::max())) {
                stop = true;
                out.non_finite = true;
                break;
            }
            big = std::max(big, std::fabs(dq));
            for (const Term& term : mesh) {
                const auto i = static_cast<std::size_t>(term.branch);
                q[i] = q[i] + dq * term.sign;
            }
        }
        if (stop) break;
        if (tol >= big) {
            out.converged = true;
            break;
        }
    }
    out.iterations = k;
    out.largest = big;
    return out;
}

}  // namespace tirova::reference
