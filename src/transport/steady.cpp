// Steady concentrations, air age and intake shares under complete mixing at the
// junctions: one sparse linear system over the nodes that are not the atmosphere,
//     T_n x_n - sum_{arcs m -> n} Q_a x_m = b_n,
// with T_n the air reaching node n (arcs plus clean external inflow). For the
// concentration b_n is the gas released at n and on the arcs reaching it, for the
// age the volume of those arcs (Q_a * V_a / Q_a), for the share of an intake the air
// that intake sends straight to n. The matrix is the same for the three, so it is
// factorised once (sparse LU, the unknowns numbered along the flow).
// Recirculation needs no sweep and no iteration: the system is exact for it.
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "internal.hpp"

namespace tirova {
namespace {

using transport::Graph;
using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

constexpr const char* STEADY_REF =
    "Mezcla completa en los nudos y transporte sin dispersion por los ramales, en regimen "
    "permanente sobre un balance convergido: un sistema lineal disperso por nudo (LU "
    "disperso, Eigen), exacto con recirculacion (balance de contaminante por nudo como en "
    "la recirculacion parcial controlada, McPherson (2009), Cap. 4; la edad media del aire como en Sandberg (1981), 'What is "
    "ventilation efficiency?', Building and Environment 16(2)). Valido mientras el flujo "
    "sea permanente, el gas un trazador pasivo (no reactivo, sin flotacion ni capas) y la "
    "mezcla en los nudos completa.";

// Nodes that fresh air reaches along the flow (from the atmosphere or an external
// inflow). A node with throughflow outside this set lies in a closed circuit.
std::vector<char> fresh_reach(const Graph& g) {
    const std::size_t nn = g.node_ids.size();
    std::vector<char> seen(nn, 0);
    std::vector<int> stack;
    for (std::size_t n = 0; n < nn; ++n) {
        if (g.atmosphere[n] || g.ext_in[n] > 0.0) {
            seen[n] = 1;
            stack.push_back(static_cast<int>(n));
        }
    }
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int a : g.out_arcs[static_cast<std::size_t>(n)]) {
            const int d = g.arcs[static_cast<std::size_t>(a)].down;
            if (!seen[static_cast<std::size_t>(d)]) {
                seen[static_cast<std::size_t>(d)] = 1;
                stack.push_back(d);
            }
        }
    }
    return seen;
}

}  // namespace

SteadyTransportResult TransportSolver::steady(const MineNetwork& network,
                                              const MineNetworkResult& balance,
                                              const TransportModel& model,
                                              const AtmosphericParams& /*atm*/,
                                              const TransportParams& params) {
    Graph g = transport::build_graph(network, balance, model, params, false);
    const std::size_t nn = g.node_ids.size();

    // Unknowns: the nodes that are not the atmosphere, numbered along the flow. The
    // matrix is then lower triangular but for the arcs that close a loop, so the LU
    // in that order (no reordering) has fill only where air recirculates.
    std::vector<int> unknown(nn, -1);
    int nu = 0;
    for (int n : transport::flow_order(g)) unknown[static_cast<std::size_t>(n)] = nu++;
    const std::vector<char> reached = fresh_reach(g);
    for (std::size_t n = 0; n < nn; ++n) {
        if (!g.atmosphere[n] && g.through[n] > 0.0 && !reached[n]) {
            throw_domain_error("el nodo '" + g.node_ids[n] +
                               "' esta en un circuito cerrado sin aire fresco: su concentracion "
                               "y la edad de su aire no tienen regimen permanente.");
        }
    }

    // Intakes: arcs leaving the atmosphere, then nodes with an external inflow.
    SteadyTransportResult r;
    std::vector<std::pair<int, int>> intake_of;  // (arc, node): one of them >= 0
    for (std::size_t a = 0; a < g.arcs.size(); ++a) {
        const transport::Arc& arc = g.arcs[a];
        if (g.atmosphere[static_cast<std::size_t>(arc.up)] &&
            !g.atmosphere[static_cast<std::size_t>(arc.down)]) {
            intake_of.emplace_back(static_cast<int>(a), -1);
            r.intakes.push_back(balance.branches[static_cast<std::size_t>(arc.branch)].branch_id);
        }
    }
    for (std::size_t n = 0; n < nn; ++n) {
        if (g.ext_in[n] > 0.0) {
            intake_of.emplace_back(-1, static_cast<int>(n));
            r.intakes.push_back(g.node_ids[n]);
        }
    }
    const std::size_t ni = intake_of.size();

    // Gas released at each node and on the arcs into it [m3/s].
    std::vector<double> node_gas(nn, 0.0);
    std::vector<double> arc_gas(g.arcs.size(), 0.0);
    for (const transport::Release& rel : g.releases) {
        r.released_m3s += rel.rate;
        if (rel.node >= 0) {
            node_gas[static_cast<std::size_t>(rel.node)] += rel.rate;
        } else {
            arc_gas[static_cast<std::size_t>(rel.arc)] += rel.rate;
        }
    }

    // The matrix and the right-hand sides: column 0 gas, 1 age, 2.. shares.
    const auto un = static_cast<Eigen::Index>(nu);
    std::vector<Eigen::Triplet<double, int>> trip;
    trip.reserve(nn + g.arcs.size());
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(un, static_cast<Eigen::Index>(2 + ni));
    for (std::size_t n = 0; n < nn; ++n) {
        if (unknown[n] < 0) continue;
        // A node without throughflow is clean: the identity row keeps it at 0.
        trip.emplace_back(unknown[n], unknown[n], g.through[n] > 0.0 ? g.through[n] : 1.0);
        rhs(unknown[n], 0) = node_gas[n];
    }
    for (std::size_t a = 0; a < g.arcs.size(); ++a) {
        const transport::Arc& arc = g.arcs[a];
        const int d = unknown[static_cast<std::size_t>(arc.down)];
        if (d < 0) continue;
        const int u = unknown[static_cast<std::size_t>(arc.up)];
        if (u >= 0) trip.emplace_back(d, u, -arc.q);
        rhs(d, 0) += arc_gas[a];
        rhs(d, 1) += arc.volume;
    }
    for (std::size_t k = 0; k < ni; ++k) {
        const auto col = static_cast<Eigen::Index>(2 + k);
        if (intake_of[k].first >= 0) {
            const transport::Arc& arc = g.arcs[static_cast<std::size_t>(intake_of[k].first)];
            rhs(unknown[static_cast<std::size_t>(arc.down)], col) += arc.q;
        } else {
            const auto n = static_cast<std::size_t>(intake_of[k].second);
            rhs(unknown[n], col) += g.ext_in[n];
        }
    }
    SparseMatrix matrix(un, un);
    matrix.setFromTriplets(trip.begin(), trip.end());
    matrix.makeCompressed();

    Eigen::MatrixXd x = Eigen::MatrixXd::Zero(un, rhs.cols());
    if (nu > 0) {
        Eigen::SparseLU<SparseMatrix, Eigen::NaturalOrdering<int>> lu;
        lu.compute(matrix);
        if (lu.info() != Eigen::Success) {
            throw_internal_logic("TransportSolver::steady",
                                 "sparse LU failed on a network that fresh air reaches");
        }
        x = lu.solve(rhs);
        // Residual of each column, relative to the size of its right-hand side.
        const Eigen::MatrixXd res = matrix * x - rhs;
        for (Eigen::Index c = 0; c < rhs.cols(); ++c) {
            const double scale = std::max(1.0, rhs.col(c).cwiseAbs().maxCoeff());
            r.linear_residual =
                std::max(r.linear_residual, res.col(c).cwiseAbs().maxCoeff() / scale);
        }
    }

    // Node figures; the atmosphere reports the mean of the air it receives.
    auto value = [&](std::size_t n, Eigen::Index col) {
        return unknown[n] >= 0 ? x(unknown[n], col) : 0.0;
    };
    r.gas = model.gas;
    r.limit_ppm = g.limit_ppm;
    r.limit_ref = g.limit_ref;
    r.nodes.resize(nn);
    std::vector<double> arc_c(g.arcs.size()), arc_age(g.arcs.size());
    for (std::size_t a = 0; a < g.arcs.size(); ++a) {
        const transport::Arc& arc = g.arcs[a];
        const auto u = static_cast<std::size_t>(arc.up);
        arc_c[a] = value(u, 0) + arc_gas[a] / arc.q;
        arc_age[a] = value(u, 1) + arc.tau;
    }
    for (std::size_t n = 0; n < nn; ++n) {
        TransportNodeResult& node = r.nodes[n];
        node.node_id = g.node_ids[n];
        node.atmosphere = g.atmosphere[n] != 0;
        node.intake_share.assign(ni, 0.0);
        if (!node.atmosphere) {
            node.throughflow_m3s = g.through[n];
            node.concentration_ppm = value(n, 0) * transport::PPM;
            node.air_age_s = value(n, 1);
            double total = 0.0;
            for (std::size_t k = 0; k < ni; ++k) {
                node.intake_share[k] = value(n, static_cast<Eigen::Index>(2 + k));
                total += node.intake_share[k];
            }
            if (g.through[n] > 0.0) r.share_residual = std::max(r.share_residual, std::fabs(total - 1.0));
            r.exhausted_m3s += g.ext_out[n] * value(n, 0);
            r.air_imbalance_m3s += g.air_residual[n] * value(n, 0);
            continue;
        }
        double q_in = 0.0, gas = 0.0, age = 0.0;
        std::vector<double> share(ni, 0.0);
        for (int a : g.in_arcs[n]) {
            const transport::Arc& arc = g.arcs[static_cast<std::size_t>(a)];
            const auto u = static_cast<std::size_t>(arc.up);
            q_in += arc.q;
            gas += arc.q * arc_c[static_cast<std::size_t>(a)];
            age += arc.q * arc_age[static_cast<std::size_t>(a)];
            for (std::size_t k = 0; k < ni; ++k) {
                share[k] += arc.q * value(u, static_cast<Eigen::Index>(2 + k));
            }
        }
        r.exhausted_m3s += gas;
        if (q_in > 0.0) {
            node.throughflow_m3s = q_in;
            node.concentration_ppm = gas / q_in * transport::PPM;
            node.air_age_s = age / q_in;
            for (std::size_t k = 0; k < ni; ++k) node.intake_share[k] = share[k] / q_in;
        }
    }

    r.branches.resize(balance.branches.size());
    for (std::size_t i = 0; i < balance.branches.size(); ++i) {
        const MineBranchResult& b = balance.branches[i];
        TransportBranchResult& out = r.branches[i];
        out.branch_id = b.branch_id;
        out.from_node = b.from_node;
        out.to_node = b.to_node;
        out.q_m3s = b.q_m3s;
        out.volume_m3 = g.volume[i];
        const int a = g.arc_of_branch[i];
        if (a < 0) continue;
        out.travel_time_s = g.arcs[static_cast<std::size_t>(a)].tau;
        out.concentration_ppm = arc_c[static_cast<std::size_t>(a)] * transport::PPM;
        out.air_age_out_s = arc_age[static_cast<std::size_t>(a)];
    }

    r.mass_balance_residual_m3s = r.released_m3s - r.exhausted_m3s;
    r.mass_balance_closed = std::fabs(r.mass_balance_residual_m3s - r.air_imbalance_m3s) <=
                            1e-9 * (1.0 + r.released_m3s);
    if (!r.mass_balance_closed) {
        r.warnings.push_back("Balance de masa del gas no cerrado: residuo " +
                             fmt_g6(r.mass_balance_residual_m3s) + " m3/s, de los que " +
                             fmt_g6(r.air_imbalance_m3s) +
                             " m3/s se deben al residuo de nudos del balance de aire.");
    }
    r.warnings.insert(r.warnings.begin(), g.warnings.begin(), g.warnings.end());
    r.biblio_ref = STEADY_REF;
    return r;
}

}  // namespace tirova
