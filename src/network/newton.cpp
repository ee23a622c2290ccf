// The Newton iteration of the mine network solver, node-pressure global gradient
// method (Todini and Pilati, 1988): every iteration linearises each branch law
// P_from - P_to = h(Q), eliminates the branch flows and solves the corrections of
// the node pressures from the weighted Laplacian A G^-1 A^T (symmetric positive
// definite once every part of the network holds a fixed-pressure node), then updates
// every flow at once. Solving for corrections rather than for the pressures keeps
// the rounding of each step relative to the step: the node law converges to
// round-off (about 1e-14 m3/s) even at nodes of thousands of branches or among
// branches of no flow, where conductances times pressures lost the last digits the
// node law needs. The Laplacian keeps one sparsity pattern through the whole solve,
// so the fill-reducing ordering and the symbolic factorisation are computed once
// (nodal_matrix.cpp) and only the numeric LDLT factorisation is repeated.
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
// A drop within the rounding of the pressures it comes from (`scale`, the larger
// end pressure) is no drop: the square root would turn one unit in the last place
// into a flow (1e-6 m3/s across 140 Pa and R 0.04).
double square_law_flow(const Model& model, std::size_t i, double dp, double scale) {
    const double h0 = branch_law(model, i, 0.0).h;
    const double s = dp - h0;
    const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * (scale + std::fabs(h0));
    if (std::fabs(s) <= rounding) return 0.0;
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

NewtonRun::NewtonRun(const Model& model, const FreeSystem& system,
                     const MineNetworkSolverParams& params, const MineNetworkStructure& structure)
    : model_(model), system_(system), params_(params) {
    const std::size_t nb = model.from.size();
    nnz_ = system.n_free > 0 ? static_cast<std::size_t>(structure.lap.nonZeros()) : 0;
    free_branches_.reserve(system.unknown.size());
    for (int i : system.unknown) {
        const auto ui = static_cast<std::size_t>(i);
        const auto a = static_cast<std::size_t>(model.from[ui]);
        const auto b = static_cast<std::size_t>(model.to[ui]);
        free_branches_.push_back({ui, a, b, system.free_index[a], system.free_index[b],
                                  structure.slot_a[ui], structure.slot_b[ui], structure.slot_ab[ui],
                                  model.branch_fans[ui].empty(), model.r_total[ui],
                                  model.fixed_head[ui]});
    }
    q_start_.assign(nb, 0.0);
    for (std::size_t i = 0; i < nb; ++i) {
        q_start_[i] = model.fixed_q[i]           ? model.q_fixed[i]
                      : system.hanging.branch[i] ? system.hanging.q[i]
                                                 : start_flow(model, i);
    }
    for (std::size_t k = 0; k < system.free_index.size(); ++k) {
        if (system.free_index[k] >= 0) free_nodes_.push_back(k);
    }
    q_ = q_start_;
    pressure_ = model.node_pressure;
    h_.assign(nb, 0.0);
    slope_.assign(nb, 0.0);
    conductance_.assign(nb, 0.0);
    flow_.assign(nb, 0.0);
    delta_.assign(model.nodes.size(), 0.0);
    last_step_.assign(nb, std::numeric_limits<double>::infinity());
    net_.assign(model.nodes.size(), 0.0);
}

// The law of a free branch at flow qi: branch_law's arithmetic, inline for the
// branches without a curve fan.
[[gnu::always_inline]] inline BranchLaw NewtonRun::law_of(const FreeBranch& fbr, double qi) const {
    if (!fbr.square_law) return branch_law(model_, fbr.branch, qi);
    BranchLaw law;
    law.h = fbr.r * qi * std::fabs(qi) - fbr.head;
    law.slope = 2.0 * fbr.r * std::fabs(qi);
    return law;
}

bool NewtonRun::begin_iteration() {
    if (iteration_ >= params_.max_iterations) return false;
    ++iteration_;
    if (!laws_current_) {
        for (const FreeBranch& fbr : free_branches_) {
            const BranchLaw law = law_of(fbr, q_[fbr.branch]);
            h_[fbr.branch] = law.h;
            slope_[fbr.branch] = law.slope;
        }
        laws_current_ = true;
    }
    return true;
}

void NewtonRun::linearise(double* values, double* rhs) {
    const std::vector<int>& free_index = system_.free_index;
    const std::vector<double>& known = system_.known;
    std::fill(values, values + nnz_, 0.0);
    std::fill(rhs, rhs + system_.n_free, 0.0);
    for (const std::size_t k : free_nodes_) rhs[free_index[k]] = known[k];
    below_floor_ = false;  // some slope used is below its floor
    double pressure_scale = 1.0;
    for (double p : pressure_) pressure_scale = std::max(pressure_scale, std::fabs(p));
    const double slope_min = ABS_SLOPE_FACTOR * std::numeric_limits<double>::epsilon() *
                             pressure_scale / params_.node_tolerance_m3s;
    for (const FreeBranch& fbr : free_branches_) {
        const std::size_t ui = fbr.branch;
        const double qi = q_[ui];
        const double law_slope = slope_[ui];
        const double friction_slope = 2.0 * fbr.r * std::max(std::fabs(qi), Q_FLOOR_M3S);
        const double floored =
            std::max({law_slope, SLOPE_FLOOR_FRACTION * friction_slope, slope_min});
        const bool settled = exact_slopes_ &&
                             last_step_[ui] <= SETTLED_STEP_FRACTION * std::fabs(qi) &&
                             std::fabs(law_slope) > slope_min;
        const double gi = settled ? law_slope : floored;
        if (gi != floored) below_floor_ = true;
        const double c = 1.0 / gi;
        // Node law after the update: sum A (q + (dP + ddP - h)/g) + known = 0, solved
        // for the pressure corrections ddP (zero at fixed-pressure nodes). The right-hand
        // side is the node imbalance of the flows q + (dP - h)/g, whose terms shrink with
        // the residuals: the corrections carry rounding relative to themselves, not to
        // the pressures (written for the absolute pressures, the right-hand side sums
        // conductances times pressures, and at a node of many branches their rounding
        // alone left the node law above its tolerance).
        const double flow = qi + (pressure_[fbr.from] - pressure_[fbr.to] - h_[ui]) * c;
        conductance_[ui] = c;
        flow_[ui] = flow;
        if (fbr.fa >= 0) {
            rhs[fbr.fa] -= flow;
            values[fbr.slot_a] += c;
        }
        if (fbr.fb >= 0) {
            rhs[fbr.fb] += flow;
            values[fbr.slot_b] += c;
        }
        if (fbr.slot_ab >= 0) values[fbr.slot_ab] -= c;
    }
}

bool NewtonRun::factor_failed() {
    if (below_floor_) {  // linearise again at the same flows, with the floors
        exact_slopes_ = false;
        return false;
    }
    factor_failed_ = true;
    return true;
}

bool NewtonRun::finish_iteration(const double* sol) {
    const std::vector<int>& free_index = system_.free_index;
    for (const std::size_t k : free_nodes_) {
        delta_[k] = sol[free_index[k]];
        pressure_[k] += delta_[k];
    }
    // Newton step for every flow of free branches at once (a backtracking line
    // search on the residuals was measured and left out: on random networks it
    // stalled three times as often as the full step); the first step projected.
    // The largest node-law and branch pressure residuals at the new flows follow
    // in the same pass, which keeps each branch's law for the next linearisation.
    const bool project = !projected_;
    projected_ = true;
    double pressure_max = 0.0;
    bool step_non_finite = false;
    std::copy(system_.known.begin(), system_.known.end(), net_.begin());
    for (const FreeBranch& fbr : free_branches_) {
        const std::size_t ui = fbr.branch;
        const double dp = pressure_[fbr.from] - pressure_[fbr.to];
        double next = 0.0;
        if (project && fbr.square_law) {
            const double ends =
                std::max(std::fabs(pressure_[fbr.from]), std::fabs(pressure_[fbr.to]));
            next = square_law_flow(model_, ui, dp, ends);
            last_step_[ui] = std::fabs(next - q_[ui]);
        } else {
            // From the corrections themselves: the pressures they were added to
            // round them to the last place of the pressure.
            next = flow_[ui] + conductance_[ui] * (delta_[fbr.from] - delta_[fbr.to]);
            last_step_[ui] = std::fabs(next - q_[ui]);
        }
        q_[ui] = next;
        const BranchLaw law = law_of(fbr, next);
        h_[ui] = law.h;
        slope_[ui] = law.slope;
        const double e = dp - law.h;
        if (!is_finite(e) || !is_finite(next)) step_non_finite = true;
        pressure_max = std::max(pressure_max, std::fabs(e));
        net_[fbr.from] -= next;
        net_[fbr.to] += next;
    }
    double node_max = 0.0;
    for (const std::size_t k : free_nodes_) node_max = std::max(node_max, std::fabs(net_[k]));
    node_residual_ = node_max;
    pressure_residual_ = pressure_max;
    non_finite_ = step_non_finite || !is_finite(node_max);
    if (non_finite_) return true;
    if (node_residual_ <= params_.node_tolerance_m3s &&
        pressure_residual_ <= params_.pressure_tolerance_pa) {
        converged_ = true;
        return true;
    }
    // The projected step trades the pressure residual for the node residual: the
    // watch starts from the first Newton step after it.
    if (project) return false;
    const double scaled = std::max(node_residual_ / params_.node_tolerance_m3s,
                                   pressure_residual_ / params_.pressure_tolerance_pa);
    if (scaled < STALL_FACTOR * best_) {
        best_ = scaled;
        since_best_ = 0;
    } else if (++since_best_ >= STALL_ITERATIONS && !restarted_ &&
               iteration_ <= STALL_WATCH_ITERATIONS) {
        restarted_ = true;
        best_ = std::numeric_limits<double>::infinity();
        since_best_ = 0;
        std::copy(q_start_.begin(), q_start_.end(), q_.begin());
        laws_current_ = false;
        std::copy(model_.node_pressure.begin(), model_.node_pressure.end(), pressure_.begin());
        std::fill(last_step_.begin(), last_step_.end(), std::numeric_limits<double>::infinity());
        exact_slopes_ = true;
    }
    return false;
}

NewtonOutcome NewtonRun::finish() {
    NewtonOutcome outcome;
    bool non_finite = non_finite_;
    bool converged = converged_;
    // Known parts: from each junction outwards, through the branch laws.
    const KnownParts& hanging = system_.hanging;
    for (const int v : hanging.nodes) {
        const auto uv = static_cast<std::size_t>(v);
        const auto i = static_cast<std::size_t>(hanging.parent_branch[uv]);
        const double parent = pressure_[static_cast<std::size_t>(hanging.parent[uv])];
        const double drop = branch_law(model_, i, q_[i]).h;  // P_from - P_to
        pressure_[uv] = model_.to[i] == v ? parent - drop : parent + drop;
        if (!is_finite(pressure_[uv])) {  // no balance with such a pressure
            non_finite = true;
            converged = false;
        }
    }
    outcome.converged = converged;
    outcome.iterations = iteration_;
    outcome.node_residual = node_residual_;
    outcome.pressure_residual = pressure_residual_;
    outcome.non_finite = non_finite;
    outcome.factor_failed = factor_failed_;
    outcome.q = std::move(q_);
    outcome.pressure = std::move(pressure_);
    return outcome;
}

bool solve_iteration(NewtonRun& run, NodalLdlt& ldlt, const SpMat& pattern, const double* values,
                     const double* rhs, double* sol) {
    if (!ldlt.factorize(pattern, values)) return run.factor_failed();
    const auto n = static_cast<std::size_t>(pattern.rows());
    std::copy(rhs, rhs + n, sol);
    ldlt.solve(sol);
    return run.finish_iteration(sol);
}

NewtonOutcome newton_iterate(const Model& model, const FreeSystem& system,
                             const MineNetworkSolverParams& params,
                             MineNetworkStructure& structure) {
    const auto n_free = static_cast<std::size_t>(system.n_free);
    SpMat& lap = structure.lap;
    NewtonRun run(model, system, params, structure);
    std::vector<double> rhs(n_free), sol(n_free);
    while (run.begin_iteration()) {
        if (n_free == 0) {  // every pressure known: the flows follow from the laws
            run.linearise(nullptr, nullptr);
            if (run.finish_iteration(nullptr)) break;
            continue;
        }
        run.linearise(lap.valuePtr(), rhs.data());
        if (!structure.analysed) {
            structure.ldlt.analyse(lap);
            structure.analysed = true;
        }
        if (solve_iteration(run, structure.ldlt, lap, lap.valuePtr(), rhs.data(), sol.data())) {
            break;
        }
    }
    return run.finish();
}

}  // namespace tirova
