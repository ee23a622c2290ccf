// Numeric LDLT factorisation of the nodal matrix over a sparsity pattern analysed
// once (nodal_matrix.cpp). Internal to src/network, included by internal.hpp.
#pragma once

#include <Eigen/SparseCore>

#include <vector>

namespace tirova {

// LDL^T of a symmetric matrix stored as its upper triangle (column-major, compressed),
// in the order given (no permutation: the free nodes are numbered by the
// fill-reducing ordering beforehand). Up-looking, row by row over the elimination
// tree (Davis, "Algorithm 849: a concise sparse Cholesky factorization package",
// ACM TOMS 31(4), 2005; the algorithm Eigen's SimplicialLDLT implements). The
// elimination tree and, for every row of L, which columns it holds and where each
// entry is stored are found once by analyse(); factorize() then only does the
// arithmetic, in the same order as the textbook algorithm, and allocates nothing.
// A zero pivot is the only failure: a negative one (a negative conductance on the
// diagonal) is factorised as it is.
class NodalLdlt {
    friend class NodalLdltLanes;

public:
    using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    /// Elimination tree, pattern of L and the per-row entry lists of `upper`'s pattern.
    void analyse(const Matrix& upper);
    /// Numeric factorisation of `upper` (the analysed pattern); false at a zero pivot.
    bool factorize(const Matrix& upper);
    /// The same for the matrix of `pattern`'s nonzeros with the values `a`.
    bool factorize(const Matrix& pattern, const double* a);
    /// Solves L D L^T x = b in place (`x` holds b on entry), after a successful factorize.
    void solve(double* x) const;
    /// Entries of L below its diagonal (after analyse).
    std::size_t factor_entries() const { return li_.size(); }

    // One entry L(k, col) of row k: its column, and the stored part of that column
    // before it (rows above k), whose last slot `end` is where L(k, col) goes.
    struct RowEntry {
        int col = 0;
        int begin = 0;
        int end = 0;
    };

private:
    int n_ = 0;
    std::vector<int> lp_;             // column starts of the strict lower part of L, n + 1
    std::vector<int> li_;             // row of each stored entry
    std::vector<double> lx_;          // value of each stored entry
    std::vector<double> d_;           // the diagonal D
    std::vector<double> inv_d_;       // 1 / D, as the solve applies it
    std::vector<int> row_start_;      // n + 1 offsets into row_entries_
    std::vector<RowEntry> row_entries_;  // per row, in elimination order
    std::vector<double> work_;        // dense row accumulator, zero between rows
};

// LANES factorisations and solves of matrices of one analysed pattern side by side
// (batch.cpp: several scenarios of one network in step). Lane l's value of entry p
// is stored at p * LANES + l, so every index the elimination reads serves all the
// lanes (the batched sparse factorisation of same-pattern systems used for power-flow
// contingency analysis: Zhou et al., "GPU-based batch LU factorization solver for
// concurrent analysis of massive power flows", IEEE Trans. Power Systems 32(6),
// 2017). Each lane does NodalLdlt's operations in NodalLdlt's order (products and
// differences apart, never fused), so its factor and solutions equal NodalLdlt's for
// the same matrix bit for bit.
class NodalLdltLanes {
public:
    static constexpr int LANES = 4;
    using Matrix = NodalLdlt::Matrix;

    /// Takes the pattern `scalar` analysed.
    void analyse(const NodalLdlt& scalar);
    /// Factorises LANES matrices of the analysed pattern: `values[l]` holds lane l's
    /// upper triangle in the order of `pattern`'s nonzeros. ok[l] is false where
    /// NodalLdlt::factorize would fail (a zero pivot); such a lane's factor is not
    /// to be used.
    void factorize(const Matrix& pattern, const double* const* values, bool* ok);
    /// Solves every lane in place: `x` holds n * LANES values, lane l of row i at
    /// i * LANES + l.
    void solve(double* x) const;

private:
    int n_ = 0;
    std::vector<int> lp_, li_;
    std::vector<int> row_start_;
    std::vector<NodalLdlt::RowEntry> row_entries_;
    // LANES values per entry, a block aligned as one vector register of them.
    struct alignas(LANES * sizeof(double)) Block {
        double v[LANES];
    };
    std::vector<Block> lx_, d_, inv_d_, work_;
};

}  // namespace tirova
