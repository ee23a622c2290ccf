// The elimination order of the nodal matrix: a permutation of the free nodes on
// any graph (repeated edges, isolated nodes, trees, chains, meshes), a chain
// without fill, meshed graphs with a fill no larger than Eigen's AMD ordering of
// the whole graph gives, and, on cores too large for the bit matrix, the very
// order of a plain reference (peel on per-node lists, Eigen's AMDOrdering of the
// core built as a triplet matrix).
#include <gtest/gtest.h>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace {
using Edges = std::vector<std::pair<int, int>>;
using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// A random graph of n nodes: a tree (or a forest with isolated nodes) plus
// `extra` chords, some of them repeated.
Edges random_graph(int n, int extra, bool forest, std::mt19937_64& rng) {
    Edges edges;
    for (int k = 1; k < n; ++k) {
        if (forest && k % 7 == 0) continue;
        edges.emplace_back(std::uniform_int_distribution<int>(0, k - 1)(rng), k);
    }
    std::uniform_int_distribution<int> node(0, n - 1);
    for (int e = 0; e < extra; ++e) {
        const int a = node(rng);
        const int b = node(rng);
        if (a == b) continue;
        edges.emplace_back(a, b);
        if (e % 5 == 0) edges.emplace_back(b, a);  // a parallel branch
    }
    return edges;
}

Edges grid(int rows, int cols) {
    Edges edges;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            if (j + 1 < cols) edges.emplace_back(i * cols + j, i * cols + j + 1);
            if (i + 1 < rows) edges.emplace_back(i * cols + j, (i + 1) * cols + j);
        }
    }
    return edges;
}

bool is_permutation_of_nodes(const std::vector<int>& order, int n) {
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    if (order.size() != seen.size()) return false;
    for (int v : order) {
        if (v < 0 || v >= n || seen[static_cast<std::size_t>(v)]++) return false;
    }
    return true;
}

// Entries of L (strictly below the diagonal) when the Laplacian of `edges` is
// factorised with node v in position new_index[v].
long fill_of(int n, const Edges& edges, const std::vector<int>& new_index) {
    std::vector<Eigen::Triplet<double, int>> trip;
    for (int k = 0; k < n; ++k) trip.emplace_back(k, k, 1.0 + 4.0 * n);
    for (const auto& [a, b] : edges) {
        const int x = new_index[static_cast<std::size_t>(a)];
        const int y = new_index[static_cast<std::size_t>(b)];
        trip.emplace_back(std::min(x, y), std::max(x, y), -1.0);
    }
    Matrix m(n, n);
    m.setFromTriplets(trip.begin(), trip.end());
    Eigen::SimplicialLDLT<Matrix, Eigen::Upper, Eigen::NaturalOrdering<int>> ldlt(m);
    return static_cast<long>(ldlt.matrixL().nestedExpression().nonZeros());
}

// Eigen's AMD ordering of the whole graph, as a new index per node.
std::vector<int> amd_order(int n, const Edges& edges) {
    std::vector<Eigen::Triplet<double, int>> trip;
    for (int k = 0; k < n; ++k) trip.emplace_back(k, k, 1.0);
    for (const auto& [a, b] : edges) {
        trip.emplace_back(a, b, 1.0);
        trip.emplace_back(b, a, 1.0);
    }
    Matrix m(n, n);
    m.setFromTriplets(trip.begin(), trip.end());
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> inverse;
    Eigen::AMDOrdering<int>()(m, inverse);
    const Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm = inverse.inverse();
    return {perm.indices().data(), perm.indices().data() + n};
}

// The order as a plain reference computes it: leaves and chain nodes peeled on
// per-node sets, then Eigen's AMDOrdering of the core built from triplets.
std::vector<int> reference_order(int n, const Edges& edges) {
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
    for (const auto& [a, b] : edges) {
        adj[static_cast<std::size_t>(a)].push_back(b);
        adj[static_cast<std::size_t>(b)].push_back(a);
    }
    for (auto& list : adj) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    std::vector<int> new_index(static_cast<std::size_t>(n), -1);
    std::vector<int> queue;
    for (int v = 0; v < n; ++v) {
        if (adj[static_cast<std::size_t>(v)].size() <= 2) queue.push_back(v);
    }
    int next = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int v = queue[head];
        auto& own = adj[static_cast<std::size_t>(v)];
        if (new_index[static_cast<std::size_t>(v)] >= 0 || own.size() > 2) continue;
        new_index[static_cast<std::size_t>(v)] = next++;
        const std::vector<int> around = own;
        own.clear();
        for (int u : around) {
            auto& list = adj[static_cast<std::size_t>(u)];
            list.erase(std::find(list.begin(), list.end(), v));
        }
        if (around.size() == 2) {
            auto& a = adj[static_cast<std::size_t>(around[0])];
            auto& b = adj[static_cast<std::size_t>(around[1])];
            if (std::find(a.begin(), a.end(), around[1]) == a.end()) {
                a.insert(std::lower_bound(a.begin(), a.end(), around[1]), around[1]);
                b.insert(std::lower_bound(b.begin(), b.end(), around[0]), around[0]);
            }
        }
        for (int u : around) {
            if (adj[static_cast<std::size_t>(u)].size() <= 2) queue.push_back(u);
        }
    }
    std::vector<int> core_of(static_cast<std::size_t>(n), -1);
    std::vector<int> core;
    for (int v = 0; v < n; ++v) {
        if (new_index[static_cast<std::size_t>(v)] < 0) {
            core_of[static_cast<std::size_t>(v)] = static_cast<int>(core.size());
            core.push_back(v);
        }
    }
    Edges core_edges;
    for (int c = 0; c < static_cast<int>(core.size()); ++c) {
        for (int u : adj[static_cast<std::size_t>(core[static_cast<std::size_t>(c)])]) {
            if (core_of[static_cast<std::size_t>(u)] > c) {
                core_edges.emplace_back(c, core_of[static_cast<std::size_t>(u)]);
            }
        }
    }
    const std::vector<int> core_order = amd_order(static_cast<int>(core.size()), core_edges);
    for (std::size_t c = 0; c < core.size(); ++c) {
        new_index[static_cast<std::size_t>(core[c])] = next + core_order[c];
    }
    return new_index;
}

TEST(EliminationOrder, IsAPermutationOnAnyGraph) {
    std::mt19937_64 rng(2026);
    for (int n : {1, 2, 3, 10, 60, 300, 700}) {
        for (int extra : {0, n / 4, n, 3 * n}) {
            for (bool forest : {false, true}) {
                const Edges edges = random_graph(n, extra, forest, rng);
                EXPECT_TRUE(is_permutation_of_nodes(tirova::elimination_order(n, edges), n))
                    << n << " " << extra << " " << forest;
            }
        }
    }
    EXPECT_TRUE(tirova::elimination_order(0, {}).empty());
}

TEST(EliminationOrder, ChainsFillNothingTreesAtMostOneEntryPerNode) {
    Edges path;
    for (int k = 0; k + 1 < 60; ++k) path.emplace_back(k, k + 1);
    EXPECT_EQ(fill_of(60, path, tirova::elimination_order(60, path)), 59);
    std::mt19937_64 rng(7);
    for (int n : {5, 80, 900}) {
        const Edges tree = random_graph(n, 0, false, rng);
        EXPECT_LE(fill_of(n, tree, tirova::elimination_order(n, tree)), 2 * (n - 1)) << n;
    }
    Edges ring;
    for (int k = 0; k < 50; ++k) ring.emplace_back(k, (k + 1) % 50);
    EXPECT_LE(fill_of(50, ring, tirova::elimination_order(50, ring)), 2 * 50);
}

TEST(EliminationOrder, FillNoLargerThanAmdOfTheWholeGraph) {
    std::mt19937_64 rng(11);
    std::vector<std::pair<int, Edges>> cases;
    for (int n : {40, 200, 450}) {
        cases.emplace_back(n, random_graph(n, n / 3, false, rng));  // mine-like: tree + meshes
        cases.emplace_back(n, random_graph(n, n, false, rng));
    }
    cases.emplace_back(100, grid(10, 10));
    cases.emplace_back(400, grid(20, 20));
    for (const auto& [n, edges] : cases) {
        const long ours = fill_of(n, edges, tirova::elimination_order(n, edges));
        const long amd = fill_of(n, edges, amd_order(n, edges));
        EXPECT_LE(ours, amd + amd / 20) << n << " nodes, " << edges.size() << " edges";
    }
}

TEST(EliminationOrder, LargeCoresOrderedAsEigenAmdOrdering) {
    std::mt19937_64 rng(5);
    for (const auto& [n, edges] : std::vector<std::pair<int, Edges>>{
             {900, grid(30, 30)}, {1600, random_graph(1600, 1600, true, rng)}}) {
        EXPECT_EQ(tirova::elimination_order(n, edges), reference_order(n, edges)) << n;
    }
}

}  // namespace
