// The numeric LDLT of the nodal matrix against Eigen's SimplicialLDLT (the same
// up-looking algorithm, without the pattern analysed once): pressures equal to the
// last bit on Laplacian-like, indefinite and refactorised matrices, and the same
// verdict on a zero pivot.
#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace {
using tirova::NodalLdlt;
using Matrix = NodalLdlt::Matrix;
using Reference = Eigen::SimplicialLDLT<Matrix, Eigen::Upper, Eigen::NaturalOrdering<int>>;

// Upper triangle of a weighted Laplacian of `edges` over n nodes plus `ground` on
// the diagonal; a negative weight makes the matrix indefinite.
Matrix upper_laplacian(int n, const std::vector<std::pair<int, int>>& edges,
                       const std::vector<double>& weight, const std::vector<double>& ground) {
    std::vector<Eigen::Triplet<double, int>> trip;
    for (int k = 0; k < n; ++k) trip.emplace_back(k, k, ground[static_cast<std::size_t>(k)]);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto [a, b] = edges[e];
        trip.emplace_back(a, a, weight[e]);
        trip.emplace_back(b, b, weight[e]);
        trip.emplace_back(std::min(a, b), std::max(a, b), -weight[e]);
    }
    Matrix m(n, n);
    m.setFromTriplets(trip.begin(), trip.end());
    m.makeCompressed();
    return m;
}

// A connected random graph: a random tree plus `extra` chords.
std::vector<std::pair<int, int>> random_graph(int n, int extra, std::mt19937_64& rng) {
    std::vector<std::pair<int, int>> edges;
    for (int k = 1; k < n; ++k) {
        edges.emplace_back(std::uniform_int_distribution<int>(0, k - 1)(rng), k);
    }
    std::uniform_int_distribution<int> node(0, n - 1);
    for (int e = 0; e < extra; ++e) {
        const int a = node(rng);
        const int b = node(rng);
        if (a != b) edges.emplace_back(a, b);
    }
    return edges;
}

void expect_same_solution(const Matrix& m, NodalLdlt& ours, std::mt19937_64& rng) {
    Reference reference;
    reference.analyzePattern(m);
    reference.factorize(m);
    ASSERT_EQ(reference.info(), Eigen::Success);
    ASSERT_TRUE(ours.factorize(m));
    Eigen::VectorXd b(m.rows());
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    for (Eigen::Index k = 0; k < b.size(); ++k) b[k] = value(rng);
    b[0] = 0.0;  // a zero skips a column of the forward solve in both
    const Eigen::VectorXd expected = reference.solve(b);
    Eigen::VectorXd x = b;
    ours.solve(x.data());
    for (Eigen::Index k = 0; k < b.size(); ++k) EXPECT_EQ(x[k], expected[k]) << k;
}

TEST(NodalLdlt, MatchesEigenToTheLastBit) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> log_weight(-6.0, 6.0);
    for (const auto& [n, extra] : {std::pair{1, 0}, {2, 0}, {12, 3}, {60, 40}, {400, 300}}) {
        const auto edges = random_graph(n, extra, rng);
        std::vector<double> weight(edges.size());
        std::vector<double> ground(static_cast<std::size_t>(n), 0.0);
        NodalLdlt ours;
        for (int pass = 0; pass < 3; ++pass) {  // one analysis, several factorisations
            for (double& w : weight) w = std::pow(10.0, log_weight(rng));
            for (double& g : ground) g = std::pow(10.0, log_weight(rng));
            if (pass == 2 && !weight.empty()) weight[weight.size() / 2] *= -1.0;  // indefinite
            const Matrix m = upper_laplacian(n, edges, weight, ground);
            if (pass == 0) ours.analyse(m);
            expect_same_solution(m, ours, rng);
        }
    }
}

TEST(NodalLdlt, ZeroPivotFailsAsEigenDoesAndLeavesTheFactorReusable) {
    // An ungrounded chain 0-1-2 of unit weights: pivots 1, 1 and exactly 0.
    const std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 2}};
    const Matrix singular = upper_laplacian(3, edges, {1.0, 1.0}, {0.0, 0.0, 0.0});
    Reference reference;
    reference.analyzePattern(singular);
    reference.factorize(singular);
    EXPECT_NE(reference.info(), Eigen::Success);
    NodalLdlt ours;
    ours.analyse(singular);
    EXPECT_FALSE(ours.factorize(singular));
    std::mt19937_64 rng(7);
    expect_same_solution(upper_laplacian(3, edges, {1.0, 2.0}, {0.5, 0.0, 0.0}), ours, rng);
}

}  // namespace
