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

// The lanes factorise and solve each lane as NodalLdlt does, bit for bit: lanes of
// one pattern with values spread over twelve decades, one indefinite, one singular
// (its verdict alone changes), right-hand sides with zeros of both signs (a lane
// whose entry is zero skips that column, as NodalLdlt does: subtracting 0 * L would
// turn a -0.0 below it into +0.0).
TEST(NodalLdltLanes, EachLaneEqualsTheScalarFactorisation) {
    using tirova::NodalLdltLanes;
    constexpr int LANES = NodalLdltLanes::LANES;
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> log_weight(-6.0, 6.0);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    for (const auto& [n, extra] : {std::pair{1, 0}, {2, 0}, {3, 0}, {40, 25}, {500, 400}}) {
        const auto edges = random_graph(n, extra, rng);
        std::vector<Matrix> lane_matrix;
        for (int l = 0; l < LANES; ++l) {
            std::vector<double> weight(edges.size());
            std::vector<double> ground(static_cast<std::size_t>(n), 0.0);
            for (double& w : weight) w = std::pow(10.0, log_weight(rng));
            for (double& g : ground) g = std::pow(10.0, log_weight(rng));
            if (l == 1 && !weight.empty()) weight[weight.size() / 2] *= -1.0;
            lane_matrix.push_back(upper_laplacian(n, edges, weight, ground));
            if (l == 2) {  // uncoupled, with a zero pivot half-way (the only one if n == 1)
                Matrix& m = lane_matrix.back();
                for (int k = 0; k < n; ++k) {
                    for (Matrix::InnerIterator it(m, k); it; ++it) {
                        it.valueRef() = it.row() == k && k != n / 2 ? 1.0 : 0.0;
                    }
                }
            }
        }
        NodalLdlt scalar;
        scalar.analyse(lane_matrix[0]);
        NodalLdltLanes lanes;
        lanes.analyse(scalar);
        const double* values[LANES];
        for (int l = 0; l < LANES; ++l)
            values[l] = lane_matrix[static_cast<std::size_t>(l)].valuePtr();
        bool ok[LANES];
        lanes.factorize(lane_matrix[0], values, ok);
        std::vector<double> together(static_cast<std::size_t>(n * LANES));
        std::vector<std::vector<double>> rhs(LANES);
        for (int l = 0; l < LANES; ++l) {
            auto& b = rhs[static_cast<std::size_t>(l)];
            b.resize(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < b.size(); ++i) {  // every third a zero, of either sign
                b[i] = i % 3 != 0                                       ? value(rng)
                       : (i / 3 + static_cast<std::size_t>(l)) % 2 == 0 ? 0.0
                                                                        : -0.0;
            }
            // x1 stays -0.0 only if lane 0 skips column 0 while lane 1 needs it.
            if (n == 2) b = {l == 1 ? 1.0 : 0.0, -0.0};
            for (int i = 0; i < n; ++i) {
                together[static_cast<std::size_t>(i * LANES + l)] = b[static_cast<std::size_t>(i)];
            }
        }
        lanes.solve(together.data());
        for (int l = 0; l < LANES; ++l) {
            const Matrix& m = lane_matrix[static_cast<std::size_t>(l)];
            const bool factorised = scalar.factorize(m);
            ASSERT_EQ(ok[l], factorised) << "n " << n << " lane " << l;
            if (!factorised) continue;
            std::vector<double> expected = rhs[static_cast<std::size_t>(l)];
            scalar.solve(expected.data());
            for (int i = 0; i < n; ++i) {
                const double got = together[static_cast<std::size_t>(i * LANES + l)];
                const double want = expected[static_cast<std::size_t>(i)];
                EXPECT_EQ(std::signbit(got), std::signbit(want));
                EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << i;
            }
        }
        EXPECT_FALSE(ok[2]);
    }
}

}  // namespace
