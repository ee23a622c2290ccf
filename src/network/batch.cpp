// Batch solve of scenarios on a pool of threads. Each thread keeps its own solver
// state: the base network compiled and solved once (its model, fill-reducing
// ordering, matrix pattern and symbolic factorisation), reused for every scenario
// that changes only resistances and fan speeds, and a second structure for the
// scenarios that change what flows freely (reused while consecutive variants share
// their free nodes and branches). The scenarios of the first kind run in lanes, a
// few in step, each with its own copy of the kept model and its own Newton run,
// their nodal matrices factorised together (NodalLdltLanes: each lane's arithmetic
// is the single solve's); a lane that finishes takes the next scenario. Scenarios
// are handed out one at a time from a shared counter; each result depends on its
// scenario alone (the kept state is reused exactly as the prepared network reuses
// it), so neither the number of threads nor the order of the work changes a bit.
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
// Fewest lanes in an iteration for which the factorisation of all the lanes together
// pays: it costs about three scalar factorisations on the 50 x 50 grid (a factor four
// times the size, out of the second-level cache), so one or two lanes left at the end
// of a batch are factorised one by one.
constexpr int LANES_TOGETHER = 3;
// Lanes keep, each, a copy of the compiled base (model and branch records), and their
// factor is four times the scalar one. A worker runs them while that stays within
// LANES_MEMORY_BYTES (networks of some hundred thousand branches); beyond, the
// scenarios go one by one, slower per scenario by a few tens of per cent.
constexpr double LANES_MEMORY_BYTES = 512e6;

class Worker {
public:
    Worker(const MineNetwork& base, const AtmosphericParams& atm,
           const MineNetworkSolverParams& params)
        : base_(base), atm_(atm), params_(params), network_(base) {
        solve_mine_network(network_, atm_, params_, kept_, true);
        base_r_.reserve(kept_.branches.size());
        for (const MineBranchResult& b : kept_.branches) base_r_.push_back(b.r_ns2m8);
    }

    // Solves scenarios from the shared counter until none is left (or the batch has
    // failed): those that change what flows freely one by one, the others in lanes.
    void drain(std::atomic<std::size_t>& next, const std::vector<MineScenario>& scenarios,
               const std::vector<ScenarioPlan>& plans, std::vector<MineScenarioResult>& results,
               const std::atomic<bool>& failed) {
        const bool laned = kept_.system.n_free > 0 && kept_.analysed && lanes_fit();
        bool more = true;
        for (;;) {
            for (std::size_t l = 0; more && l < lanes_.size(); ++l) {
                while (more && !lanes_[l].busy) {
                    const std::size_t k = next++;
                    if (k >= scenarios.size() || failed) {
                        more = false;
                    } else if (plans[k].structural || !laned) {
                        results[k] = run(scenarios[k], plans[k]);
                    } else {
                        start_lane(l, k, scenarios[k], plans[k], results);
                    }
                }
            }
            if (std::none_of(lanes_.begin(), lanes_.end(), [](const Lane& x) { return x.busy; })) {
                return;
            }
            step_lanes(scenarios, results);
        }
    }

    // Whether the lanes' copies and factor stay within LANES_MEMORY_BYTES. A rough
    // count per lane: each branch's record and model entries (the record's own size
    // and some twenty words), the matrix values, four vectors over the free nodes and
    // the lane's part of the factor.
    bool lanes_fit() const {
        const auto branches = static_cast<double>(kept_.branches.size());
        const auto doubles = static_cast<double>(kept_.lap.nonZeros()) +
                             4.0 * static_cast<double>(kept_.system.n_free) +
                             static_cast<double>(kept_.ldlt.factor_entries());
        const double per_lane =
            branches * (static_cast<double>(sizeof(MineBranchResult)) + 160.0) + doubles * 8.0;
        return static_cast<double>(NodalLdltLanes::LANES) * per_lane <= LANES_MEMORY_BYTES;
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
    // A copy of the base model with a scenario's resistances and fan speeds.
    struct Kept {
        std::vector<MineNetworkFan>& fans;  // the base's fans at the scenario's speeds
        Model& model;
        std::vector<MineBranchResult>& branches;  // compiled branch records
        std::vector<int>& touched_fans;           // fans at another speed than the base's
    };

    // A base model with the scenario's resistances and fan speeds, written as the
    // compiler writes them; fans changed by the last scenario go back first.
    void apply(const MineScenario& scenario, const ScenarioPlan& plan, const Kept& kept) const {
        for (int f : kept.touched_fans) {
            const auto uf = static_cast<std::size_t>(f);
            kept.fans[uf].speed_ratio = base_.fans[uf].speed_ratio;
            compile_fan_points(kept.fans[uf], kept.model.fans[uf]);
        }
        kept.touched_fans.clear();
        for (std::size_t k = 0; k < plan.speed_fans.size(); ++k) {
            const auto uf = static_cast<std::size_t>(plan.speed_fans[k]);
            kept.fans[uf].speed_ratio = scenario.fan_speed_ratios[k];
            compile_fan_points(kept.fans[uf], kept.model.fans[uf]);
            kept.touched_fans.push_back(plan.speed_fans[k]);
        }
        const bool scaled = !scenario.r_multipliers.empty();
        for (std::size_t i = 0; i < base_r_.size(); ++i) {
            const double r = scaled ? base_r_[i] * scenario.r_multipliers[i] : base_r_[i];
            write_resistance(base_.branches[i], r, i, kept.model, kept.branches[i],
                             "r_multipliers");
        }
    }

    MineNetworkResult resolve(const MineScenario& scenario, const ScenarioPlan& plan) {
        apply(scenario, plan, {network_.fans, kept_.model, kept_.branches, touched_fans_});
        return resolve_mine_network(network_, params_, kept_);
    }

    // One scenario in step with others: its own model and Newton run over the kept
    // structure, its matrix values and vectors laid out for the lanes.
    struct Lane {
        bool busy = false;
        bool solving = false;  // factorised in this step
        std::size_t scenario = 0;
        std::vector<MineNetworkFan> fans;  // the base's, at the lane's speeds
        Model model;
        std::vector<MineBranchResult> branches;
        std::vector<int> touched_fans;
        std::unique_ptr<NewtonRun> run;
        std::vector<double> values, rhs, sol;
    };

    void start_lane(std::size_t l, std::size_t k, const MineScenario& scenario,
                    const ScenarioPlan& plan, std::vector<MineScenarioResult>& results) {
        if (lanes_ldlt_ == nullptr) {  // first use: lanes as the kept structure
            lanes_ldlt_ = std::make_unique<NodalLdltLanes>();
            lanes_ldlt_->analyse(kept_.ldlt);
            const auto n = static_cast<std::size_t>(kept_.system.n_free);
            for (Lane& lane : lanes_) {
                lane.fans = network_.fans;
                lane.model = kept_.model;
                lane.branches = kept_.branches;
                lane.values.assign(static_cast<std::size_t>(kept_.lap.nonZeros()), 0.0);
                lane.rhs.assign(n, 0.0);
                lane.sol.assign(n, 0.0);
            }
            packed_.assign(n * static_cast<std::size_t>(NodalLdltLanes::LANES), 0.0);
        }
        Lane& lane = lanes_[l];
        try {
            apply(scenario, plan, {lane.fans, lane.model, lane.branches, lane.touched_fans});
        } catch (const std::invalid_argument& e) {  // as run() reports it
            MineScenarioResult out;
            out.name = scenario.name;
            out.error = e.what();
            size_result(out);
            results[k] = std::move(out);
            return;
        }
        lane.run = std::make_unique<NewtonRun>(lane.model, kept_.system, params_, kept_);
        lane.scenario = k;
        lane.busy = true;
    }

    // One Newton iteration of every busy lane, the factorisations and the solves of
    // all the lanes together; a lane whose run is over writes its result.
    void step_lanes(const std::vector<MineScenario>& scenarios,
                    std::vector<MineScenarioResult>& results) {
        constexpr int LANES = NodalLdltLanes::LANES;
        const auto n = static_cast<std::size_t>(kept_.system.n_free);
        const double* values[LANES];
        int count = 0;  // lanes to factorise
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            Lane& lane = lanes_[l];
            lane.solving = false;
            values[l] = lane.values.data();
            if (!lane.busy) continue;
            if (!lane.run->begin_iteration()) {
                finish_lane(lane, scenarios, results);
                continue;
            }
            lane.run->linearise(lane.values.data(), lane.rhs.data());
            lane.solving = true;
            ++count;
        }
        if (count < LANES_TOGETHER) {  // the factor of a lane alone is the single solve's
            for (Lane& lane : lanes_) {
                if (lane.solving) solve_alone(lane, scenarios, results);
            }
            return;
        }
        bool ok[LANES];
        lanes_ldlt_->factorize(kept_.lap, values, ok);
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            Lane& lane = lanes_[l];
            if (lane.solving && !ok[l]) {
                lane.solving = false;
                if (lane.run->factor_failed()) finish_lane(lane, scenarios, results);
            }
            for (std::size_t i = 0; i < n; ++i) {  // idle lanes solve zeros
                packed_[i * LANES + l] = lane.solving ? lane.rhs[i] : 0.0;
            }
        }
        lanes_ldlt_->solve(packed_.data());
        for (std::size_t l = 0; l < lanes_.size(); ++l) {
            Lane& lane = lanes_[l];
            if (!lane.solving) continue;
            for (std::size_t i = 0; i < n; ++i) lane.sol[i] = packed_[i * LANES + l];
            if (lane.run->finish_iteration(lane.sol.data())) finish_lane(lane, scenarios, results);
        }
    }

    // One iteration of one lane by the scalar factorisation (the kept structure's,
    // otherwise unused while the worker runs lanes), as the single solve does it.
    void solve_alone(Lane& lane, const std::vector<MineScenario>& scenarios,
                     std::vector<MineScenarioResult>& results) {
        if (solve_iteration(*lane.run, kept_.ldlt, kept_.lap, lane.values.data(), lane.rhs.data(),
                            lane.sol.data())) {
            finish_lane(lane, scenarios, results);
        }
    }

    void finish_lane(Lane& lane, const std::vector<MineScenario>& scenarios,
                     std::vector<MineScenarioResult>& results) {
        const NewtonOutcome outcome = lane.run->finish();
        MineScenarioResult out;
        out.name = scenarios[lane.scenario].name;
        size_result(out);
        // The results read the network's fans: the lane's, lent to the worker's copy of
        // the base (not otherwise in use while the worker runs lanes).
        std::swap(network_.fans, lane.fans);
        try {
            lay_out(kept_model_result(network_, params_, lane.model, lane.branches, kept_.loops,
                                      outcome),
                    identity_branches(), identity_fans(), out);
            out.solved = true;
        } catch (const std::invalid_argument& e) {  // as run() reports it
            out = MineScenarioResult();
            out.name = scenarios[lane.scenario].name;
            out.error = e.what();
            size_result(out);
        }
        std::swap(network_.fans, lane.fans);
        results[lane.scenario] = std::move(out);
        lane.run.reset();
        lane.busy = false;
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
    std::vector<Lane> lanes_ = std::vector<Lane>(NodalLdltLanes::LANES);
    std::unique_ptr<NodalLdltLanes> lanes_ldlt_;
    std::vector<double> packed_;  // right-hand sides and solutions, lane by lane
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
            worker.drain(next, scenarios, plans, results, failed);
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
