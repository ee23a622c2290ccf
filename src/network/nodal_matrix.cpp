// The nodal matrix of the Newton iteration: the fill-reducing elimination order
// of the free nodes, the sparsity pattern of the weighted Laplacian with the slots
// each branch writes its conductance to, and the structure a later solve of the
// same free nodes and branches reuses (symbolic factorisation included).
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace tirova {

// Elimination order of the free nodes (new index of each node). Nodes of degree
// two at most in the elimination graph go first, in the order they appear:
// eliminating a leaf creates no fill, and a node inside a chain of airways joins its
// two neighbours with one edge at most; mine networks are mostly such trees and
// chains. The core that remains (every node of degree three or more, fill edges
// included) is ordered by approximate minimum degree.
std::vector<int> elimination_order(int n, const std::vector<std::pair<int, int>>& edges) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<std::vector<int>> adj(un);
    for (const auto& [a, b] : edges) {
        adj[static_cast<std::size_t>(a)].push_back(b);
        adj[static_cast<std::size_t>(b)].push_back(a);
    }
    for (std::size_t v = 0; v < un; ++v) {
        std::sort(adj[v].begin(), adj[v].end());
        adj[v].erase(std::unique(adj[v].begin(), adj[v].end()), adj[v].end());
    }
    auto erase = [&](int v, int u) {
        auto& list = adj[static_cast<std::size_t>(v)];
        list.erase(std::lower_bound(list.begin(), list.end(), u));
    };
    auto insert = [&](int v, int u) {  // false when already adjacent
        auto& list = adj[static_cast<std::size_t>(v)];
        const auto it = std::lower_bound(list.begin(), list.end(), u);
        if (it != list.end() && *it == u) return false;
        list.insert(it, u);
        return true;
    };
    std::vector<int> new_index(un, -1);
    std::vector<int> queue;
    for (int v = 0; v < n; ++v) {
        if (adj[static_cast<std::size_t>(v)].size() <= 2) queue.push_back(v);
    }
    int next = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int v = queue[head];
        const auto uv = static_cast<std::size_t>(v);
        if (new_index[uv] >= 0 || adj[uv].size() > 2) continue;
        new_index[uv] = next++;
        const std::vector<int> around = std::move(adj[uv]);
        adj[uv].clear();
        for (int u : around) erase(u, v);
        if (around.size() == 2 && insert(around[0], around[1])) insert(around[1], around[0]);
        for (int u : around) {
            if (adj[static_cast<std::size_t>(u)].size() <= 2) queue.push_back(u);
        }
    }
    if (next == n) return new_index;
    // The core, renumbered 0..m-1 in node order.
    std::vector<int> core_of(un, -1);
    std::vector<int> core_nodes;
    for (int v = 0; v < n; ++v) {
        if (new_index[static_cast<std::size_t>(v)] < 0) {
            core_of[static_cast<std::size_t>(v)] = static_cast<int>(core_nodes.size());
            core_nodes.push_back(v);
        }
    }
    const auto m = static_cast<int>(core_nodes.size());
    std::vector<Eigen::Triplet<double, int>> trip;
    for (int c = 0; c < m; ++c) {
        trip.emplace_back(c, c, 1.0);
        for (int u : adj[static_cast<std::size_t>(core_nodes[static_cast<std::size_t>(c)])]) {
            const int cu = core_of[static_cast<std::size_t>(u)];
            if (cu >= 0) trip.emplace_back(c, cu, 1.0);
        }
    }
    Eigen::SparseMatrix<double, Eigen::ColMajor, int> core(m, m);
    core.setFromTriplets(trip.begin(), trip.end());
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> inverse;
    Eigen::AMDOrdering<int>()(core, inverse);
    // The ordering returns the inverse permutation: its inverse maps old -> new.
    const Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm = inverse.inverse();
    for (int c = 0; c < m; ++c) {
        new_index[static_cast<std::size_t>(core_nodes[static_cast<std::size_t>(c)])] =
            next + perm.indices()[c];
    }
    return new_index;
}

void prepare_nodal_matrix(const Model& model, FreeSystem& system,
                          MineNetworkStructure& structure) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    const int n_free = system.n_free;
    const std::vector<int>& unknown = system.unknown;
    std::vector<int>& free_index = system.free_index;
    // The free nodes are renumbered once by a fill-reducing ordering, so that the
    // factorisation works on the matrix as stored, with no permuted copy per
    // iteration. Pattern: the upper triangle; per branch, where its conductance goes:
    // two diagonal slots and one off-diagonal slot (-1 when an end is fixed). All of
    // it depends only on which nodes and branches are free: a structure kept from an
    // earlier solve of the same free nodes and branches is used as it is.
    const bool reuse = structure.valid && structure.free_given == free_index &&
                       structure.unknown == unknown;
    if (!reuse) {
        structure.valid = false;
        structure.free_given = free_index;
        structure.unknown = unknown;
        structure.lap = SpMat(n_free, n_free);
        structure.slot_a.assign(nb, -1);
        structure.slot_b.assign(nb, -1);
        structure.slot_ab.assign(nb, -1);
        structure.analysed = false;
    }
    SpMat& lap = structure.lap;
    std::vector<int>& slot_a = structure.slot_a;
    std::vector<int>& slot_b = structure.slot_b;
    std::vector<int>& slot_ab = structure.slot_ab;
    if (reuse) {
        free_index = structure.free_index;
    } else if (n_free > 0) {
        std::vector<std::pair<int, int>> edges;
        edges.reserve(unknown.size());
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const int a = free_index[static_cast<std::size_t>(model.from[ui])];
            const int b = free_index[static_cast<std::size_t>(model.to[ui])];
            if (a >= 0 && b >= 0) edges.emplace_back(a, b);
        }
        const std::vector<int> order = elimination_order(n_free, edges);
        for (std::size_t k = 0; k < nn; ++k) {
            if (free_index[k] >= 0) {
                free_index[k] = order[static_cast<std::size_t>(free_index[k])];
            }
        }
        std::vector<Eigen::Triplet<double, int>> trip;
        trip.reserve(static_cast<std::size_t>(n_free) + edges.size());
        for (int k = 0; k < n_free; ++k) trip.emplace_back(k, k, 1.0);
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const int a = free_index[static_cast<std::size_t>(model.from[ui])];
            const int b = free_index[static_cast<std::size_t>(model.to[ui])];
            if (a >= 0 && b >= 0) trip.emplace_back(std::min(a, b), std::max(a, b), 1.0);
        }
        lap.setFromTriplets(trip.begin(), trip.end());
        lap.makeCompressed();
        const double* base = lap.valuePtr();
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const int a = free_index[static_cast<std::size_t>(model.from[ui])];
            const int b = free_index[static_cast<std::size_t>(model.to[ui])];
            if (a >= 0) slot_a[ui] = static_cast<int>(&lap.coeffRef(a, a) - base);
            if (b >= 0) slot_b[ui] = static_cast<int>(&lap.coeffRef(b, b) - base);
            if (a >= 0 && b >= 0) {
                double& off = lap.coeffRef(std::min(a, b), std::max(a, b));
                slot_ab[ui] = static_cast<int>(&off - base);
            }
        }
    }
    if (!reuse) {
        structure.free_index = free_index;
        structure.valid = true;
    }
}

}  // namespace tirova

namespace tirova {

void NodalLdlt::analyse(const Matrix& upper) {
    n_ = static_cast<int>(upper.cols());
    const auto un = static_cast<std::size_t>(n_);
    const int* outer = upper.outerIndexPtr();
    const int* inner = upper.innerIndexPtr();
    // Elimination tree and column counts of L: row k of L holds the columns met
    // walking up the tree from each i < k with A(i, k) != 0, until a node already
    // reached from row k.
    std::vector<int> parent(un, -1);
    std::vector<int> tags(un, -1);
    std::vector<int> count(un, 0);
    for (int k = 0; k < n_; ++k) {
        tags[static_cast<std::size_t>(k)] = k;
        for (int p = outer[k]; p < outer[k + 1]; ++p) {
            for (int i = inner[p]; i < k && tags[static_cast<std::size_t>(i)] != k;
                 i = parent[static_cast<std::size_t>(i)]) {
                const auto ui = static_cast<std::size_t>(i);
                if (parent[ui] < 0) parent[ui] = k;
                ++count[ui];
                tags[ui] = k;
            }
        }
    }
    lp_.assign(un + 1, 0);
    for (std::size_t i = 0; i < un; ++i) lp_[i + 1] = lp_[i] + count[i];
    const auto nnz = static_cast<std::size_t>(lp_[un]);
    li_.assign(nnz, 0);
    lx_.assign(nnz, 0.0);
    d_.assign(un, 0.0);
    inv_d_.assign(un, 0.0);
    work_.assign(un, 0.0);
    // Row patterns in the order the numeric factorisation visits them: each walk up
    // the tree is stacked in front of the walks before it (a topological order, every
    // column after the columns it updates).
    row_start_.assign(un + 1, 0);
    row_entries_.clear();
    row_entries_.reserve(nnz);
    std::vector<int> filled(un, 0);  // entries of each column stored so far
    std::vector<int> pattern(un, 0);
    std::fill(tags.begin(), tags.end(), -1);
    for (int k = 0; k < n_; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        tags[uk] = k;
        int top = n_;
        for (int p = outer[k]; p < outer[k + 1]; ++p) {
            int i = inner[p];
            if (i > k) continue;
            int len = 0;
            for (; tags[static_cast<std::size_t>(i)] != k; i = parent[static_cast<std::size_t>(i)]) {
                pattern[static_cast<std::size_t>(len++)] = i;
                tags[static_cast<std::size_t>(i)] = k;
            }
            while (len > 0) pattern[static_cast<std::size_t>(--top)] = pattern[static_cast<std::size_t>(--len)];
        }
        for (; top < n_; ++top) {
            const int i = pattern[static_cast<std::size_t>(top)];
            const auto ui = static_cast<std::size_t>(i);
            RowEntry e;
            e.col = i;
            e.begin = lp_[ui];
            e.end = lp_[ui] + filled[ui]++;
            li_[static_cast<std::size_t>(e.end)] = k;
            row_entries_.push_back(e);
        }
        row_start_[uk + 1] = static_cast<int>(row_entries_.size());
    }
}

bool NodalLdlt::factorize(const Matrix& upper) {
    const int* outer = upper.outerIndexPtr();
    const int* inner = upper.innerIndexPtr();
    const double* a = upper.valuePtr();
    double* y = work_.data();
    double* lx = lx_.data();
    const int* li = li_.data();
    double* d = d_.data();
    const RowEntry* entries = row_entries_.data();
    for (int k = 0; k < n_; ++k) {
        // Row k: scatter A(0:k, k), then a sparse triangular solve over its pattern.
        y[k] = 0.0;
        for (int p = outer[k]; p < outer[k + 1]; ++p) {
            if (inner[p] <= k) y[inner[p]] += a[p];
        }
        double dk = y[k];
        y[k] = 0.0;
        for (int e = row_start_[static_cast<std::size_t>(k)];
             e < row_start_[static_cast<std::size_t>(k) + 1]; ++e) {
            const RowEntry& entry = entries[e];
            const double yi = y[entry.col];
            y[entry.col] = 0.0;
            const double l_ki = yi / d[entry.col];
            for (int p = entry.begin; p < entry.end; ++p) y[li[p]] -= lx[p] * yi;
            dk -= l_ki * yi;
            lx[entry.end] = l_ki;
        }
        // Every entry of y the row touched is in its pattern and was cleared.
        d[k] = dk;
        if (dk == 0.0) return false;
        inv_d_[static_cast<std::size_t>(k)] = 1.0 / dk;
    }
    return true;
}

void NodalLdlt::solve(double* x) const {
    const int* lp = lp_.data();
    const int* li = li_.data();
    const double* lx = lx_.data();
    for (int i = 0; i < n_; ++i) {  // L z = b
        const double xi = x[i];
        if (xi == 0.0) continue;
        for (int p = lp[i]; p < lp[i + 1]; ++p) x[li[p]] -= xi * lx[p];
    }
    // D y = z and L^T x = y in one backward pass: every x[j], j > i, is final when
    // row i is reached.
    const double* inv_d = inv_d_.data();
    for (int i = n_ - 1; i >= 0; --i) {
        double xi = inv_d[i] * x[i];
        for (int p = lp[i]; p < lp[i + 1]; ++p) xi -= lx[p] * x[li[p]];
        x[i] = xi;
    }
}

}  // namespace tirova
