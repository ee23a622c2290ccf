// The Newton iteration of the mine network solver, node-pressure global gradient
// method (Todini and Pilati, 1988): every iteration linearises each branch law
// P_from - P_to = h(Q), eliminates the branch flows and solves the node pressures
// from the weighted Laplacian A G^-1 A^T (symmetric positive definite once every
// part of the network holds a fixed-pressure node), then updates every flow at
// once. The Laplacian keeps one sparsity pattern through the whole solve, so the
// fill-reducing ordering and the symbolic factorisation are computed once
// (nodal_matrix.cpp) and only the numeric LDLT factorisation is repeated.
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace tirova {
namespace {

// Slope floors of the linearisation. They change the path of the iteration, never
// its fixed point (the residuals use the exact law):
// - a fan driven up its stall slope can make the branch slope small or negative:
//   the slope used is at least SLOPE_FLOOR_FRACTION of the friction slope
//   2 R max(|Q|, Q_FLOOR_M3S), which also keeps a branch without flow finite;
// - a conductance 1/g turns a pressure error of one unit in the last place into a
//   flow error: g stays above ABS_SLOPE_FACTOR * eps * (largest |pressure|) / node
//   tolerance. A larger floor slows the decay of flows that tend to zero (measured on
//   random networks), a smaller one leaves round-off above the node tolerance.
// Floors guard the global phase of the iteration, far from the solution. Near it they
// turn Newton's quadratic convergence into a linear one (a fan settling on its stall
// slope crawled at a ratio near 0.3 per iteration, 40 to 200 iterations on about one
// random network in a thousand), so a branch whose flow has settled (its last step
// at most SETTLED_STEP_FRACTION of its flow) takes its exact slope, whatever its
// sign, unless that slope is below the absolute floor. A negative slope is a negative
// conductance: should the nodal matrix then fail to factorise, the solve goes back
// to the floors for good.
constexpr double Q_FLOOR_M3S = 1e-5;
constexpr double SLOPE_FLOOR_FRACTION = 0.1;
constexpr double ABS_SLOPE_FACTOR = 10.0;
constexpr double SETTLED_STEP_FRACTION = 0.01;
// Conductance spread above which the pressures of a solve are refined once.
constexpr double REFINE_SPREAD = 1e6;
// Starting flow of a branch without a curve fan [m3/s].
constexpr double START_FLOW_M3S = 1.0;

// The first step, taken from flows far below the solution, is a linear solve with
// every branch's slope 2 R Q0: its pressures spread like those of a network of
// linear resistances R, a fair picture of where the drops fall, but its flows
// overshoot by about Q^2 / (2 Q0), from where Newton only halves them, one iteration
// each. So after that first solve a branch whose law is the square law plus
// constants (no curve fan) takes the flow its own law gives at the solved drop,
// Q = sign(s) sqrt(|s| / R) with s = dp - h(0), instead of the linear step. The node
// law is then restored by the following iterations. Measured on the benchmark
// networks (grids and real mines): 10-11 iterations fall to 6-8.
double square_law_flow(const Model& model, std::size_t i, double dp) {
    const double s = dp - branch_law(model, i, 0.0).h;
    return std::copysign(std::sqrt(std::fabs(s) / model.r_total[i]), s);
}

// Newton is not globally convergent: from the projected flows a few random networks
// in 100,000 fall into a cycle (a curve fan going round its peak) where the plain
// start converges. A solve whose largest residual (each over its tolerance) has not
// fallen below STALL_FACTOR of its best for STALL_ITERATIONS iterations, within its
// first STALL_WATCH_ITERATIONS, therefore starts again, once, from the plain starting
// flows without the projection; the iterations spent count. Later plateaus are left
// alone: there they are the slow approach of a fan to its stall slope, which a
// restart only repeats. Measured over 200,000 seeded random networks
// (bench_mine_network_iterations.py): all converge, in at most 30 iterations.
constexpr int STALL_ITERATIONS = 4;
constexpr double STALL_FACTOR = 0.9;
constexpr int STALL_WATCH_ITERATIONS = 12;

// Starting flow: on a fan branch, midway between the first fan's peak and its
// last catalogue point (the stable side of the curve); elsewhere 1 m3/s.
double start_flow(const Model& model, std::size_t i) {
    if (model.branch_fans[i].empty()) return START_FLOW_M3S;
    const CompiledFan& fan = model.fans[static_cast<std::size_t>(model.branch_fans[i].front())];
    std::size_t peak = 0;
    for (std::size_t k = 1; k < fan.p.size(); ++k) {
        if (fan.p[k] > fan.p[peak]) peak = k;
    }
    return (fan.q[peak] + fan.q.back()) * 0.5 * fan.units / SECONDS_PER_MINUTE;
}

}  // namespace

NewtonOutcome newton_iterate(const Model& model, const FreeSystem& system,
                             const MineNetworkSolverParams& params,
                             MineNetworkStructure& structure) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    const std::vector<double>& known = system.known;
    const KnownParts& hanging = system.hanging;
    const std::vector<int>& free_index = system.free_index;
    const std::vector<int>& unknown = system.unknown;
    const int n_free = system.n_free;
    SpMat& lap = structure.lap;
    const std::vector<int>& slot_a = structure.slot_a;
    const std::vector<int>& slot_b = structure.slot_b;
    const std::vector<int>& slot_ab = structure.slot_ab;
    NewtonOutcome outcome;
    auto& ldlt = structure.ldlt;
    bool& analysed = structure.analysed;

    std::vector<double> q_start(nb, 0.0);
    for (std::size_t i = 0; i < nb; ++i) {
        q_start[i] = model.fixed_q[i]      ? model.q_fixed[i]
                     : hanging.branch[i] ? hanging.q[i]
                                         : start_flow(model, i);
    }
    std::vector<double> q(q_start);
    std::vector<double> pressure(model.node_pressure);
    std::vector<double> pressure_new(model.node_pressure);
    std::vector<double> h(nb, 0.0), g(nb, 0.0);
    std::vector<double> last_step(nb, std::numeric_limits<double>::infinity());  // |dQ| [m3/s]
    bool exact_slopes = true;
    Eigen::VectorXd rhs(n_free), sol(n_free), refine(n_free);
    std::vector<double> net(nn, 0.0);

    // Largest node-law and branch pressure residuals at (qv, pv).
    struct Residuals {
        double node = 0.0;
        double pressure = 0.0;
        bool non_finite = false;
    };
    auto residuals = [&](const std::vector<double>& qv, const std::vector<double>& pv) {
        Residuals out;
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const double dp = pv[static_cast<std::size_t>(model.from[ui])] -
                              pv[static_cast<std::size_t>(model.to[ui])];
            const double e = dp - branch_law(model, ui, qv[ui]).h;
            if (!is_finite(e) || !is_finite(qv[ui])) out.non_finite = true;
            out.pressure = std::max(out.pressure, std::fabs(e));
        }
        std::copy(known.begin(), known.end(), net.begin());
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            net[static_cast<std::size_t>(model.from[ui])] -= qv[ui];
            net[static_cast<std::size_t>(model.to[ui])] += qv[ui];
        }
        for (std::size_t k = 0; k < nn; ++k) {
            if (free_index[k] < 0) continue;
            out.node = std::max(out.node, std::fabs(net[k]));
        }
        if (!is_finite(out.node)) out.non_finite = true;
        return out;
    };

    bool non_finite = false;
    bool factor_failed = false;
    bool projected = false;  // the first solved step has been taken
    bool restarted = false;
    double best = std::numeric_limits<double>::infinity();  // best scaled residual so far
    int since_best = 0;
    double node_residual = 0.0;
    double pressure_residual = 0.0;
    int iteration = 0;
    while (iteration < params.max_iterations) {
        ++iteration;
        // Linearise every branch of free flow.
        if (n_free > 0) std::fill(lap.valuePtr(), lap.valuePtr() + lap.nonZeros(), 0.0);
        for (int k = 0; k < n_free; ++k) rhs[k] = 0.0;
        for (std::size_t k = 0; k < nn; ++k) {
            if (free_index[k] >= 0) rhs[free_index[k]] = known[k];
        }
        double* values = n_free > 0 ? lap.valuePtr() : nullptr;
        double c_min = std::numeric_limits<double>::infinity();
        bool below_floor = false;  // some slope used is below its floor
        double c_max = 0.0;
        double pressure_scale = 1.0;
        for (double p : pressure) pressure_scale = std::max(pressure_scale, std::fabs(p));
        const double slope_min = ABS_SLOPE_FACTOR * std::numeric_limits<double>::epsilon() *
                                 pressure_scale / params.node_tolerance_m3s;
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const BranchLaw law = branch_law(model, ui, q[ui]);
            const double friction_slope =
                2.0 * model.r_total[ui] * std::max(std::fabs(q[ui]), Q_FLOOR_M3S);
            h[ui] = law.h;
            const double floored =
                std::max({law.slope, SLOPE_FLOOR_FRACTION * friction_slope, slope_min});
            const bool settled = exact_slopes &&
                                 last_step[ui] <= SETTLED_STEP_FRACTION * std::fabs(q[ui]) &&
                                 std::fabs(law.slope) > slope_min;
            g[ui] = settled ? law.slope : floored;
            if (g[ui] != floored) below_floor = true;
            const double c = 1.0 / g[ui];
            c_min = std::min(c_min, std::fabs(c));
            c_max = std::max(c_max, std::fabs(c));
            // Node law after the update: sum A (q + (dP - h)/g) + known = 0.
            const double carry = q[ui] - h[ui] * c;
            const auto a = static_cast<std::size_t>(model.from[ui]);
            const auto b = static_cast<std::size_t>(model.to[ui]);
            const int fa = free_index[a];
            const int fb = free_index[b];
            if (fa >= 0) {
                rhs[fa] -= carry;
                values[slot_a[ui]] += c;
                if (fb < 0) rhs[fa] += c * pressure[b];
            }
            if (fb >= 0) {
                rhs[fb] += carry;
                values[slot_b[ui]] += c;
                if (fa < 0) rhs[fb] += c * pressure[a];
            }
            if (slot_ab[ui] >= 0) values[slot_ab[ui]] -= c;
        }
        if (n_free > 0) {
            if (!analysed) {
                ldlt.analyzePattern(lap);
                analysed = true;
            }
            ldlt.factorize(lap);
            if (ldlt.info() != Eigen::Success) {
                if (below_floor) {  // linearise again at the same flows, with the floors
                    exact_slopes = false;
                    continue;
                }
                factor_failed = true;
                break;
            }
            sol = ldlt.solve(rhs);
            // One step of iterative refinement when conductances spread widely (slopes
            // held at their floor): the node law needs the pressures to the last digits.
            if (c_max > REFINE_SPREAD * c_min) {
                refine = rhs - lap.selfadjointView<Eigen::Upper>() * sol;
                sol += ldlt.solve(refine);
            }
            for (std::size_t k = 0; k < nn; ++k) {
                if (free_index[k] >= 0) pressure_new[k] = sol[free_index[k]];
            }
        }
        // Newton step for every flow of free branches at once (a backtracking line
        // search on the residuals was measured and left out: on random networks it
        // stalled three times as often as the full step); the first step projected.
        const bool project = !projected;
        projected = true;
        for (int i : unknown) {
            const auto ui = static_cast<std::size_t>(i);
            const double dp = pressure_new[static_cast<std::size_t>(model.from[ui])] -
                              pressure_new[static_cast<std::size_t>(model.to[ui])];
            if (project && model.branch_fans[ui].empty()) {
                const double next = square_law_flow(model, ui, dp);
                last_step[ui] = std::fabs(next - q[ui]);
                q[ui] = next;
                continue;
            }
            const double step = (dp - h[ui]) / g[ui];
            last_step[ui] = std::fabs(step);
            q[ui] = q[ui] + step;
        }
        std::copy(pressure_new.begin(), pressure_new.end(), pressure.begin());
        const Residuals now = residuals(q, pressure);
        node_residual = now.node;
        pressure_residual = now.pressure;
        non_finite = now.non_finite;
        if (non_finite || !is_finite(node_residual)) {
            non_finite = true;
            break;
        }
        if (node_residual <= params.node_tolerance_m3s &&
            pressure_residual <= params.pressure_tolerance_pa) {
            outcome.converged = true;
            break;
        }
        // The projected step trades the pressure residual for the node residual: the
        // watch starts from the first Newton step after it.
        if (project) continue;
        const double scaled = std::max(node_residual / params.node_tolerance_m3s,
                                       pressure_residual / params.pressure_tolerance_pa);
        if (scaled < STALL_FACTOR * best) {
            best = scaled;
            since_best = 0;
        } else if (++since_best >= STALL_ITERATIONS && !restarted &&
                   iteration <= STALL_WATCH_ITERATIONS) {
            restarted = true;
            best = std::numeric_limits<double>::infinity();
            since_best = 0;
            std::copy(q_start.begin(), q_start.end(), q.begin());
            std::copy(model.node_pressure.begin(), model.node_pressure.end(), pressure.begin());
            std::copy(model.node_pressure.begin(), model.node_pressure.end(),
                      pressure_new.begin());
            std::fill(last_step.begin(), last_step.end(),
                      std::numeric_limits<double>::infinity());
            exact_slopes = true;
        }
    }
    // Known parts: from each junction outwards, through the branch laws.
    for (const int v : hanging.nodes) {
        const auto uv = static_cast<std::size_t>(v);
        const auto i = static_cast<std::size_t>(hanging.parent_branch[uv]);
        const double parent = pressure[static_cast<std::size_t>(hanging.parent[uv])];
        const double drop = branch_law(model, i, q[i]).h;  // P_from - P_to
        pressure[uv] = model.to[i] == v ? parent - drop : parent + drop;
    }
    outcome.iterations = iteration;
    outcome.node_residual = node_residual;
    outcome.pressure_residual = pressure_residual;
    outcome.non_finite = non_finite;
    outcome.factor_failed = factor_failed;
    outcome.q = std::move(q);
    outcome.pressure = std::move(pressure);
    return outcome;
}

}  // namespace tirova
