// The nodal matrix of the Newton iteration: the fill-reducing elimination order
// of the free nodes, the sparsity pattern of the weighted Laplacian with the slots
// each branch writes its conductance to, and the structure a later solve of the
// same free nodes and branches reuses (symbolic factorisation included).
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace tirova {

namespace {

// Cores up to this many nodes are ordered on a bit matrix of their elimination graph.
constexpr int SMALL_CORE_NODES = 512;

// Minimum degree on the elimination graph of a small core, held as one bit row
// per node: eliminating v joins its neighbours into a clique (each neighbour's
// row takes v's row), and the next node eliminated is one of least degree, the
// most recently updated among equals. Position of each core node in the order.
template <class Neighbours>
std::vector<int> minimum_degree_small(int m, const Neighbours& neighbours,
                                      const std::vector<int>& core_of) {
    const auto um = static_cast<std::size_t>(m);
    const std::size_t words = (um + 63) / 64;
    std::vector<std::uint64_t> rows(um * words, 0);
    std::vector<int> degree(um, 0), head(um + 1, -1), next(um, -1), prev(um, -1);
    const auto unlink = [&](int v) {
        const auto uv = static_cast<std::size_t>(v);
        if (prev[uv] >= 0) {
            next[static_cast<std::size_t>(prev[uv])] = next[uv];
        } else {
            head[static_cast<std::size_t>(degree[uv])] = next[uv];
        }
        if (next[uv] >= 0) prev[static_cast<std::size_t>(next[uv])] = prev[uv];
    };
    const auto link = [&](int v) {
        const auto uv = static_cast<std::size_t>(v);
        const auto d = static_cast<std::size_t>(degree[uv]);
        prev[uv] = -1;
        next[uv] = head[d];
        if (head[d] >= 0) prev[static_cast<std::size_t>(head[d])] = v;
        head[d] = v;
    };
    for (int c = 0; c < m; ++c) {
        std::uint64_t* row = rows.data() + static_cast<std::size_t>(c) * words;
        for (const int v : neighbours(c)) {
            const auto cu = static_cast<std::size_t>(core_of[static_cast<std::size_t>(v)]);
            row[cu / 64] |= std::uint64_t{1} << (cu % 64);
        }
        degree[static_cast<std::size_t>(c)] = static_cast<int>(neighbours(c).size());
        link(c);
    }
    std::vector<int> position(um, -1);
    std::vector<std::size_t> live;  // words of the eliminated node's row in use
    live.reserve(words);
    int min_degree = 0;
    for (int k = 0; k < m; ++k) {
        while (head[static_cast<std::size_t>(min_degree)] < 0) ++min_degree;
        const int v = head[static_cast<std::size_t>(min_degree)];
        const auto uv = static_cast<std::size_t>(v);
        unlink(v);
        position[uv] = k;
        // v's row, by its words that hold a neighbour, without v itself (never set).
        const std::uint64_t* row_v = rows.data() + uv * words;
        live.clear();
        for (std::size_t w = 0; w < words; ++w) {
            if (row_v[w] != 0) live.push_back(w);
        }
        for (const std::size_t w : live) {
            for (std::uint64_t bits = row_v[w]; bits != 0; bits &= bits - 1) {
                const std::size_t u = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                std::uint64_t* row_u = rows.data() + u * words;
                // u loses v and gains the neighbours of v it did not have (not itself).
                int d = degree[u] - 1;
                row_u[uv / 64] &= ~(std::uint64_t{1} << (uv % 64));
                for (const std::size_t x : live) {
                    std::uint64_t added = row_v[x] & ~row_u[x];
                    if (x == u / 64) added &= ~(std::uint64_t{1} << (u % 64));
                    row_u[x] |= added;
                    for (; added != 0; added &= added - 1) ++d;
                }
                unlink(static_cast<int>(u));
                degree[u] = d;
                link(static_cast<int>(u));
                min_degree = std::min(min_degree, d);
            }
        }
    }
    return position;
}

}  // namespace

// Elimination order of the free nodes (new index of each node). Nodes of degree
// two at most in the elimination graph go first, in the order they appear:
// eliminating a leaf creates no fill, and a node inside a chain of airways joins its
// two neighbours with one edge at most; mine networks are mostly such trees and
// chains. The core that remains (every node of degree three or more, fill edges
// included) is ordered by minimum degree: exactly, on a bit matrix, when it is
// small (real mines: a few hundred nodes), where that costs a fraction of the
// approximate ordering's set-up; by Eigen's approximate minimum degree otherwise.
std::vector<int> elimination_order(int n, const std::vector<std::pair<int, int>>& edges) {
    const auto un = static_cast<std::size_t>(n);
    // Flat adjacency: each node's neighbours ascending, each once, in a segment of
    // its own. Eliminating a node first removes it from its neighbours' lists, then
    // adds at most one fill edge to each: no list outgrows its segment.
    std::vector<int> start(un + 1, 0);
    for (const auto& [a, b] : edges) {
        ++start[static_cast<std::size_t>(a) + 1];
        ++start[static_cast<std::size_t>(b) + 1];
    }
    for (std::size_t v = 0; v < un; ++v) start[v + 1] += start[v];
    std::vector<int> neighbours(static_cast<std::size_t>(start[un]));
    std::vector<int> degree(un, 0);
    for (const auto& [a, b] : edges) {
        const auto ua = static_cast<std::size_t>(a);
        const auto ub = static_cast<std::size_t>(b);
        neighbours[static_cast<std::size_t>(start[ua] + degree[ua]++)] = b;
        neighbours[static_cast<std::size_t>(start[ub] + degree[ub]++)] = a;
    }
    int* const list = neighbours.data();
    for (std::size_t v = 0; v < un; ++v) {
        int* first = list + start[v];
        int* last = first + degree[v];
        std::sort(first, last);
        degree[v] = static_cast<int>(std::unique(first, last) - first);
    }
    const auto begin_of = [&](int v) { return list + start[static_cast<std::size_t>(v)]; };
    const auto end_of = [&](int v) { return begin_of(v) + degree[static_cast<std::size_t>(v)]; };
    const auto erase = [&](int v, int u) {
        int* last = end_of(v);
        int* it = std::lower_bound(begin_of(v), last, u);
        std::copy(it + 1, last, it);
        --degree[static_cast<std::size_t>(v)];
    };
    const auto insert = [&](int v, int u) {  // false when already adjacent
        int* last = end_of(v);
        int* it = std::lower_bound(begin_of(v), last, u);
        if (it != last && *it == u) return false;
        std::copy_backward(it, last, last + 1);
        *it = u;
        ++degree[static_cast<std::size_t>(v)];
        return true;
    };
    std::vector<int> new_index(un, -1);
    std::vector<int> queue;
    queue.reserve(3 * un);  // every node once, then at most two per elimination
    for (int v = 0; v < n; ++v) {
        if (degree[static_cast<std::size_t>(v)] <= 2) queue.push_back(v);
    }
    int next = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int v = queue[head];
        const auto uv = static_cast<std::size_t>(v);
        if (new_index[uv] >= 0 || degree[uv] > 2) continue;
        new_index[uv] = next++;
        const int count = degree[uv];
        int around[2] = {0, 0};
        std::copy(begin_of(v), end_of(v), around);
        degree[uv] = 0;
        for (int k = 0; k < count; ++k) erase(around[k], v);
        if (count == 2 && insert(around[0], around[1])) insert(around[1], around[0]);
        for (int k = 0; k < count; ++k) {
            if (degree[static_cast<std::size_t>(around[k])] <= 2) queue.push_back(around[k]);
        }
    }
    if (next == n) return new_index;
    // The core, renumbered 0..m-1 in node order (which keeps every list ascending),
    // as the symmetric pattern with its diagonal that Eigen's AMDOrdering builds
    // (A + A^T, each column ascending), written directly.
    std::vector<int> core_of(un, -1);
    std::vector<int> core_nodes;
    std::size_t entries = 0;
    for (int v = 0; v < n; ++v) {
        const auto uv = static_cast<std::size_t>(v);
        if (new_index[uv] < 0) {
            core_of[uv] = static_cast<int>(core_nodes.size());
            core_nodes.push_back(v);
            entries += 1 + static_cast<std::size_t>(degree[uv]);
        }
    }
    const auto m = static_cast<int>(core_nodes.size());
    if (m <= SMALL_CORE_NODES) {
        const auto around = [&](int c) {
            const int v = core_nodes[static_cast<std::size_t>(c)];
            return std::span<const int>(begin_of(v), end_of(v));
        };
        const std::vector<int> position = minimum_degree_small(m, around, core_of);
        for (int c = 0; c < m; ++c) {
            new_index[static_cast<std::size_t>(core_nodes[static_cast<std::size_t>(c)])] =
                next + position[static_cast<std::size_t>(c)];
        }
        return new_index;
    }
    SpMat core(m, m);
    // Room for the ordering's own elbow room, so that it does not reallocate.
    core.reserve(static_cast<Eigen::Index>(entries + entries / 5 + 2 * core_nodes.size()));
    core.resizeNonZeros(static_cast<Eigen::Index>(entries));
    int* outer = core.outerIndexPtr();
    int* inner = core.innerIndexPtr();
    int filled = 0;
    outer[0] = 0;
    for (int c = 0; c < m; ++c) {
        const int v = core_nodes[static_cast<std::size_t>(c)];
        bool diagonal = false;
        for (const int* it = begin_of(v); it != end_of(v); ++it) {
            // Every neighbour left is a core node: a peeled node left every list.
            const int cu = core_of[static_cast<std::size_t>(*it)];
            if (!diagonal && cu > c) {
                inner[filled++] = c;
                diagonal = true;
            }
            inner[filled++] = cu;
        }
        if (!diagonal) inner[filled++] = c;
        outer[c + 1] = filled;
    }
    // The ordering proper (what AMDOrdering runs on the pattern it builds); it reads
    // only the pattern. perm[k] is the core node eliminated k-th.
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm;
    Eigen::internal::minimum_degree_ordering(core, perm);
    for (int k = 0; k < m; ++k) {
        new_index[static_cast<std::size_t>(core_nodes[static_cast<std::size_t>(perm.indices()[k])])] =
            next + k;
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
        // The upper triangle, column by column: column j holds, ascending and once,
        // the lower ends of the branches whose higher end is j, then the diagonal.
        // Each branch then finds its slots there.
        const auto nf = static_cast<std::size_t>(n_free);
        std::vector<int> column(nf + 1, 0);
        for (auto& [a, b] : edges) {  // renumbered, lower end first
            const int x = order[static_cast<std::size_t>(a)];
            const int y = order[static_cast<std::size_t>(b)];
            a = std::min(x, y);
            b = std::max(x, y);
            ++column[static_cast<std::size_t>(b) + 1];
        }
        for (std::size_t j = 0; j < nf; ++j) column[j + 1] += column[j] + 1;
        std::vector<int> rows(static_cast<std::size_t>(column[nf]));
        {
            std::vector<int> fill(column.begin(), column.end() - 1);
            for (const auto& [a, b] : edges) {
                rows[static_cast<std::size_t>(fill[static_cast<std::size_t>(b)]++)] = a;
            }
            for (std::size_t j = 0; j < nf; ++j) {
                rows[static_cast<std::size_t>(fill[j])] = static_cast<int>(j);
            }
        }
        // Sorted and without repeats (parallel branches share their slots), packed
        // in place: a column's entries never move forward of where they were.
        int nonzeros = 0;
        for (std::size_t j = 0; j < nf; ++j) {
            int* first = rows.data() + column[j];
            int* last = rows.data() + column[j + 1];
            std::sort(first, last);
            last = std::unique(first, last);
            column[j] = nonzeros;
            for (const int* r = first; r != last; ++r) rows[static_cast<std::size_t>(nonzeros++)] = *r;
        }
        column[nf] = nonzeros;
        lap.resizeNonZeros(nonzeros);
        std::copy(column.begin(), column.end(), lap.outerIndexPtr());
        std::copy(rows.begin(), rows.begin() + nonzeros, lap.innerIndexPtr());
        std::fill(lap.valuePtr(), lap.valuePtr() + nonzeros, 0.0);
        const int* outer = lap.outerIndexPtr();
        const int* inner = lap.innerIndexPtr();
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const int a = free_index[static_cast<std::size_t>(model.from[ui])];
            const int b = free_index[static_cast<std::size_t>(model.to[ui])];
            if (a >= 0) slot_a[ui] = outer[a + 1] - 1;  // the diagonal closes its column
            if (b >= 0) slot_b[ui] = outer[b + 1] - 1;
            if (a >= 0 && b >= 0) {
                const int hi = std::max(a, b);
                const int* found =
                    std::lower_bound(inner + outer[hi], inner + outer[hi + 1], std::min(a, b));
                slot_ab[ui] = static_cast<int>(found - inner);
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

bool NodalLdlt::factorize(const Matrix& upper) { return factorize(upper, upper.valuePtr()); }

bool NodalLdlt::factorize(const Matrix& pattern, const double* a) {
    const int* outer = pattern.outerIndexPtr();
    const int* inner = pattern.innerIndexPtr();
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
