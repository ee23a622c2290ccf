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
public:
    using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    /// Elimination tree, pattern of L and the per-row entry lists of `upper`'s pattern.
    void analyse(const Matrix& upper);
    /// Numeric factorisation of `upper` (the analysed pattern); false at a zero pivot.
    bool factorize(const Matrix& upper);
    /// Solves L D L^T x = b in place (`x` holds b on entry), after a successful factorize.
    void solve(double* x) const;

private:
    // One entry L(k, col) of row k: its column, and the stored part of that column
    // before it (rows above k), whose last slot `end` is where L(k, col) goes.
    struct RowEntry {
        int col = 0;
        int begin = 0;
        int end = 0;
    };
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

}  // namespace tirova
