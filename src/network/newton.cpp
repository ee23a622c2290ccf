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
// Conductance spread above which the pressures of a solve are refined once, when the
// last step left every residual within REFINE_NEAR times its tolerance. Farther
// out the next Newton step corrects the pressures anyway: refining there only
// doubled the solves (a sixth of a solve's time on real mines) for the same count
// of iterations.
constexpr double REFINE_SPREAD = 1e6;
constexpr double REFINE_NEAR = 1e6;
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
    NewtonOutcome outcome;
    auto& ldlt = structure.ldlt;
    bool& analysed = structure.analysed;

    // What the loops over the branches of free flow read, side by side.
    struct FreeBranch {
        std::size_t branch;
        std::size_t from, to;  // node indices
        int fa, fb;            // free numbers of the ends, or -1
        int slot_a, slot_b, slot_ab;
        bool square_law;       // no curve fan
        double r;              // total resistance
        double head;           // fixed fan pressure and natural pressure
    };
    // The law of a free branch at flow qi: branch_law's arithmetic, inline for the
    // branches without a curve fan.
    auto law_of = [&model](const FreeBranch& fbr, double qi) {
        if (!fbr.square_law) return branch_law(model, fbr.branch, qi);
        BranchLaw law;
        law.h = fbr.r * qi * std::fabs(qi) - fbr.head;
        law.slope = 2.0 * fbr.r * std::fabs(qi);
        return law;
    };
    std::vector<FreeBranch> free_branches;
    free_branches.reserve(unknown.size());
    for (int i : unknown) {
        const auto ui = static_cast<std::size_t>(i);
        const auto a = static_cast<std::size_t>(model.from[ui]);
        const auto b = static_cast<std::size_t>(model.to[ui]);
        free_branches.push_back({ui, a, b, free_index[a], free_index[b], structure.slot_a[ui],
                                 structure.slot_b[ui], structure.slot_ab[ui],
                                 model.branch_fans[ui].empty(), model.r_total[ui],
                                 model.fixed_head[ui]});
    }

    std::vector<double> q_start(nb, 0.0);
    for (std::size_t i = 0; i < nb; ++i) {
        q_start[i] = model.fixed_q[i]      ? model.q_fixed[i]
                     : hanging.branch[i] ? hanging.q[i]
                                         : start_flow(model, i);
    }
    std::vector<double> q(q_start);
    std::vector<double> pressure(model.node_pressure);
    std::vector<double> pressure_new(model.node_pressure);
    // Law and slope of each free branch at its current flow: evaluated with the
    // residuals after each step, used by the next linearisation.
    std::vector<double> h(nb, 0.0), slope(nb, 0.0), g(nb, 0.0);
    bool laws_current = false;
    std::vector<double> last_step(nb, std::numeric_limits<double>::infinity());  // |dQ| [m3/s]
    bool exact_slopes = true;
    Eigen::VectorXd rhs(n_free), sol(n_free), refine(n_free);
    std::vector<double> net(nn, 0.0);

    bool non_finite = false;
    bool factor_failed = false;
    bool projected = false;  // the first solved step has been taken
    bool restarted = false;
    double best = std::numeric_limits<double>::infinity();  // best scaled residual so far
    double last_scaled = std::numeric_limits<double>::infinity();  // of the last step
    int since_best = 0;
    double node_residual = 0.0;
    double pressure_residual = 0.0;
    int iteration = 0;
    while (iteration < params.max_iterations) {
        ++iteration;
        if (!laws_current) {
            for (const FreeBranch& fbr : free_branches) {
                const BranchLaw law = law_of(fbr, q[fbr.branch]);
                h[fbr.branch] = law.h;
                slope[fbr.branch] = law.slope;
            }
            laws_current = true;
        }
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
        for (const FreeBranch& fbr : free_branches) {
            const std::size_t ui = fbr.branch;
            const double qi = q[ui];
            const double law_slope = slope[ui];
            const double friction_slope = 2.0 * fbr.r * std::max(std::fabs(qi), Q_FLOOR_M3S);
            const double floored =
                std::max({law_slope, SLOPE_FLOOR_FRACTION * friction_slope, slope_min});
            const bool settled = exact_slopes &&
                                 last_step[ui] <= SETTLED_STEP_FRACTION * std::fabs(qi) &&
                                 std::fabs(law_slope) > slope_min;
            const double gi = settled ? law_slope : floored;
            g[ui] = gi;
            if (gi != floored) below_floor = true;
            const double c = 1.0 / gi;
            c_min = std::min(c_min, std::fabs(c));
            c_max = std::max(c_max, std::fabs(c));
            // Node law after the update: sum A (q + (dP - h)/g) + known = 0.
            const double carry = qi - h[ui] * c;
            if (fbr.fa >= 0) {
                rhs[fbr.fa] -= carry;
                values[fbr.slot_a] += c;
                if (fbr.fb < 0) rhs[fbr.fa] += c * pressure[fbr.to];
            }
            if (fbr.fb >= 0) {
                rhs[fbr.fb] += carry;
                values[fbr.slot_b] += c;
                if (fbr.fa < 0) rhs[fbr.fb] += c * pressure[fbr.from];
            }
            if (fbr.slot_ab >= 0) values[fbr.slot_ab] -= c;
        }
        if (n_free > 0) {
            if (!analysed) {
                ldlt.analyse(lap);
                analysed = true;
            }
            if (!ldlt.factorize(lap)) {
                if (below_floor) {  // linearise again at the same flows, with the floors
                    exact_slopes = false;
                    continue;
                }
                factor_failed = true;
                break;
            }
            sol = rhs;
            ldlt.solve(sol.data());
            // One step of iterative refinement when conductances spread widely (slopes
            // held at their floor): the node law needs the pressures to the last digits.
            if (c_max > REFINE_SPREAD * c_min && last_scaled <= REFINE_NEAR) {
                refine = rhs - lap.selfadjointView<Eigen::Upper>() * sol;
                ldlt.solve(refine.data());
                sol += refine;
            }
            for (std::size_t k = 0; k < nn; ++k) {
                if (free_index[k] >= 0) pressure_new[k] = sol[free_index[k]];
            }
        }
        std::copy(pressure_new.begin(), pressure_new.end(), pressure.begin());
        // Newton step for every flow of free branches at once (a backtracking line
        // search on the residuals was measured and left out: on random networks it
        // stalled three times as often as the full step); the first step projected.
        // The largest node-law and branch pressure residuals at the new flows follow
        // in the same pass, which keeps each branch's law for the next linearisation.
        const bool project = !projected;
        projected = true;
        double pressure_max = 0.0;
        bool step_non_finite = false;
        std::copy(known.begin(), known.end(), net.begin());
        for (const FreeBranch& fbr : free_branches) {
            const std::size_t ui = fbr.branch;
            const double dp = pressure[fbr.from] - pressure[fbr.to];
            double next = 0.0;
            if (project && fbr.square_law) {
                next = square_law_flow(model, ui, dp);
                last_step[ui] = std::fabs(next - q[ui]);
            } else {
                const double step = (dp - h[ui]) / g[ui];
                last_step[ui] = std::fabs(step);
                next = q[ui] + step;
            }
            q[ui] = next;
            const BranchLaw law = law_of(fbr, next);
            h[ui] = law.h;
            slope[ui] = law.slope;
            const double e = dp - law.h;
            if (!is_finite(e) || !is_finite(next)) step_non_finite = true;
            pressure_max = std::max(pressure_max, std::fabs(e));
            net[fbr.from] -= next;
            net[fbr.to] += next;
        }
        double node_max = 0.0;
        for (std::size_t k = 0; k < nn; ++k) {
            if (free_index[k] < 0) continue;
            node_max = std::max(node_max, std::fabs(net[k]));
        }
        node_residual = node_max;
        pressure_residual = pressure_max;
        non_finite = step_non_finite || !is_finite(node_max);
        if (non_finite) break;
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
        last_scaled = scaled;
        if (scaled < STALL_FACTOR * best) {
            best = scaled;
            since_best = 0;
        } else if (++since_best >= STALL_ITERATIONS && !restarted &&
                   iteration <= STALL_WATCH_ITERATIONS) {
            restarted = true;
            best = std::numeric_limits<double>::infinity();
            last_scaled = std::numeric_limits<double>::infinity();
            since_best = 0;
            std::copy(q_start.begin(), q_start.end(), q.begin());
            laws_current = false;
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
        if (!is_finite(pressure[uv])) {  // no balance with such a pressure
            non_finite = true;
            outcome.converged = false;
        }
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
