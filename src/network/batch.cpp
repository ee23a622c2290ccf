// Batch solve of scenarios on a pool of threads. Each thread keeps its own solver
// state: the base network compiled and solved once (its model, fill-reducing
// ordering, matrix pattern and symbolic factorisation), reused for every scenario
// that changes only resistances and fan speeds, and a second structure for the
// scenarios that change what flows freely (reused while consecutive variants share
// their free nodes and branches). Scenarios are handed out one at a time from a
// shared counter; each result depends on its scenario alone (the kept state is
// reused exactly as the prepared network reuses it), so neither the number of
// threads nor the order of the work changes a bit.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "scenario_internal.hpp"
#include "tirova/foundation.hpp"
#include "tirova/scenarios.hpp"

namespace tirova {
namespace {

constexpr int MAX_THREADS = 1024;

class Worker {
public:
    Worker(const MineNetwork& base, const AtmosphericParams& atm,
           const MineNetworkSolverParams& params)
        : base_(base), atm_(atm), params_(params), network_(base) {
        solve_mine_network(network_, atm_, params_, kept_, true);
        base_r_.reserve(kept_.branches.size());
        for (const MineBranchResult& b : kept_.branches) base_r_.push_back(b.r_ns2m8);
    }

    MineScenarioResult run(const MineScenario& scenario, const ScenarioPlan& plan) {
        MineScenarioResult out;
        out.name = scenario.name;
        size_result(out);
        try {
            if (plan.structural) {
                const Variant v = build_variant(base_, scenario, plan);
                const std::vector<double> factors = variant_factors(v, scenario);
                // The kept structure is checked against free node and branch numbers
                // only: it is valid for the same branches of the base alone.
                if (v.branch_of != other_branches_) {
                    other_.valid = false;
                    other_branches_ = v.branch_of;
                }
                const MineNetworkResult r = solve_variant(v, atm_, params_, other_, factors);
                lay_out(r, v.branch_of, v.fan_of, out);
                out.removed_branches = v.removed;
            } else {
                lay_out(resolve(scenario, plan), identity_branches(), identity_fans(), out);
            }
            out.solved = true;
        } catch (const std::invalid_argument& e) {  // the variant is not well-posed
            out = MineScenarioResult();
            out.name = scenario.name;
            out.error = e.what();
            size_result(out);
        }
        return out;
    }

private:
    // The kept base model with the scenario's resistances and fan speeds, written
    // as the compiler writes them; fans changed by the last scenario go back first.
    MineNetworkResult resolve(const MineScenario& scenario, const ScenarioPlan& plan) {
        for (int f : touched_fans_) {
            const auto uf = static_cast<std::size_t>(f);
            network_.fans[uf].speed_ratio = base_.fans[uf].speed_ratio;
            compile_fan_points(network_.fans[uf], kept_.model.fans[uf]);
        }
        touched_fans_.clear();
        for (std::size_t k = 0; k < plan.speed_fans.size(); ++k) {
            const auto uf = static_cast<std::size_t>(plan.speed_fans[k]);
            network_.fans[uf].speed_ratio = scenario.fan_speed_ratios[k];
            compile_fan_points(network_.fans[uf], kept_.model.fans[uf]);
            touched_fans_.push_back(plan.speed_fans[k]);
        }
        const bool scaled = !scenario.r_multipliers.empty();
        for (std::size_t i = 0; i < base_r_.size(); ++i) {
            const double r = scaled ? base_r_[i] * scenario.r_multipliers[i] : base_r_[i];
            write_resistance(base_.branches[i], r, i, kept_.model, kept_.branches[i],
                             "r_multipliers");
        }
        return resolve_mine_network(network_, params_, kept_);
    }

    static void lay_out(const MineNetworkResult& r, const std::vector<int>& branch_of,
                        const std::vector<int>& fan_of, MineScenarioResult& out) {
        out.converged = r.converged;
        out.iterations = r.iterations;
        out.max_node_residual_m3s = r.max_node_residual_m3s;
        out.max_pressure_residual_pa = r.max_pressure_residual_pa;
        out.warnings = r.warnings;
        for (std::size_t j = 0; j < r.branches.size(); ++j) {
            out.q_m3min[static_cast<std::size_t>(branch_of[j])] = r.branches[j].q_m3min;
        }
        for (std::size_t g = 0; g < r.fans.size(); ++g) {
            const auto f = static_cast<std::size_t>(fan_of[g]);
            out.fan_q_m3min[f] = r.fans[g].q_m3min;
            out.fan_pressure_pa[f] = r.fans[g].pressure_pa;
        }
    }

    const std::vector<int>& identity_branches() {
        if (identity_b_.empty()) {
            identity_b_.resize(base_.branches.size());
            for (std::size_t i = 0; i < identity_b_.size(); ++i) identity_b_[i] = static_cast<int>(i);
        }
        return identity_b_;
    }
    const std::vector<int>& identity_fans() {
        if (identity_f_.size() != base_.fans.size()) {
            identity_f_.resize(base_.fans.size());
            for (std::size_t f = 0; f < identity_f_.size(); ++f) identity_f_[f] = static_cast<int>(f);
        }
        return identity_f_;
    }

public:
    // Sizes the per-base vectors of a result before lay_out fills them.
    void size_result(MineScenarioResult& out) const {
        out.q_m3min.assign(base_.branches.size(), 0.0);
        out.fan_q_m3min.assign(base_.fans.size(), 0.0);
        out.fan_pressure_pa.assign(base_.fans.size(), 0.0);
    }

private:
    const MineNetwork& base_;
    const AtmosphericParams& atm_;
    const MineNetworkSolverParams& params_;
    MineNetwork network_;         // the base with the current scenario's fan speeds
    MineNetworkStructure kept_;   // the base model, kept
    MineNetworkStructure other_;  // the last structural variant's nodal structure
    std::vector<int> other_branches_;  // base index of each branch it was built for
    std::vector<double> base_r_;  // compiled resistances of the base [Ns2/m8]
    std::vector<int> touched_fans_;
    std::vector<int> identity_b_, identity_f_;
};

}  // namespace

std::vector<MineScenarioResult> MineScenarioSolver::solve_batch(
    const MineNetwork& network, const AtmosphericParams& atm,
    const std::vector<MineScenario>& scenarios, const MineNetworkSolverParams& params,
    const MineBatchParams& batch) {
    // The base network first (its own errors), then the pool size, then every scenario.
    const NameIndex branch_index = validate_mine_network(network, params);
    auto first = std::make_unique<Worker>(network, atm, params);
    {
        const PathScope in_batch("batch", ARGUMENT);
        require_in_range(static_cast<double>(batch.threads), 0.0, MAX_THREADS,
                         "threads - Hilos de trabajo (0 = uno por hilo del equipo)");
    }
    std::vector<ScenarioPlan> plans;
    plans.reserve(scenarios.size());
    {
        PathScope in_scenario("scenarios", std::size_t{0}, ARGUMENT);
        for (std::size_t k = 0; k < scenarios.size(); ++k) {
            in_scenario.set_index(k);
            plans.push_back(plan_scenario(network, branch_index, scenarios[k]));
        }
    }

    std::vector<MineScenarioResult> results(scenarios.size());
    std::size_t threads = batch.threads > 0 ? static_cast<std::size_t>(batch.threads)
                                            : std::max(1u, std::thread::hardware_concurrency());
    threads = std::max<std::size_t>(1, std::min(threads, scenarios.size()));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(threads);
    auto work = [&](Worker& worker, std::size_t t) {
        try {
            for (std::size_t k = next++; k < scenarios.size() && !failed; k = next++) {
                results[k] = worker.run(scenarios[k], plans[k]);
            }
        } catch (...) {  // not a domain error of a variant: ends the batch
            errors[t] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        pool.emplace_back([&, t] {
            try {
                Worker worker(network, atm, params);
                work(worker, t);
            } catch (...) {
                errors[t] = std::current_exception();
                failed = true;
            }
        });
    }
    work(*first, 0);
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return results;
}

}  // namespace tirova
