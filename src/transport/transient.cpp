// Transient transport over a balanced network: a Lagrangian parcel scheme.
//
// Every branch with flow is a first-in first-out line of parcels (volume,
// concentration) that fills its air volume: plug flow without dispersion. A step
// of length dt takes Q dt of air from the end of each branch and adds Q dt at its
// start. At a junction the parcels that arrive within the step are not averaged:
// the step is cut at every parcel boundary (the exact moment, volume / Q, it
// reaches the node), at the edges of the release windows and at the blasts, and
// every piece is mixed on its own (complete mixing, sum Q c + G over T). A front
// therefore keeps its exact position, and a path's first arrival is the sum of
// its V / Q whatever dt. Within a step the nodes are taken along the flow; a branch
// that closes a recirculation loop is read before its start is filled, so dt is
// cut (output step / k) until it is at most that branch's travel time.
//
// A well-mixed volume V at a node follows V dc/dt = A - T c exactly on every
// piece (A, T constant): c = A/T + (c0 - A/T) exp(-T t / V). Its outflow over the
// piece leaves as one parcel with the exact mean concentration, so mass is kept
// exactly and the shape of its outflow is resolved to the piece length. A blast
// adds its gas to the volume at once.
//
// Parcels of equal concentration (relative 1e-9) merge by volume-weighted
// average, which keeps the mass. The gas is a passive tracer with the balanced
// flows held constant.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.hpp"

namespace tirova {
namespace {

using transport::Arc;
using transport::Graph;
using transport::Release;

// Bounds of one run: steps * (arcs + nodes), about 10 ns each (some ten seconds at
// most), and output samples (each monitored node keeps one per sample).
constexpr double MAX_WORK = 1e9;
constexpr double MAX_OUTPUTS = 1e6;

constexpr const char* TRANSIENT_REF =
    "Transporte lagrangiano por parcelas (flujo piston en los ramales, tiempo de viaje "
    "exacto V/Q; mezcla completa en los nudos pieza a pieza; volumenes de mezcla perfecta "
    "resueltos analiticamente, c = c_eq + (c0 - c_eq) exp(-Q t / V)), como los metodos "
    "lagrangianos de calidad en redes de Rossman y Boulos (1996), J. Water Resour. Plann. "
    "Manage. 122(2); dilucion de gases de voladura en un volumen de mezcla perfecta por "
    "balance de masa, V dc/dt = G - Q c. Sin dispersion axial ni capas de gas; caudales constantes "
    "del balance; la salida de un volumen de mezcla se resuelve al paso interno.";

struct Parcel {
    double volume;
    double c;  // volume fraction
};

struct Piece {
    double end;  // within the step [s]
    double c;
};

struct Blast {
    double time;
    double gas_m3;
    bool done = false;
};

struct NodeStats {
    bool arrived = false;
    double arrival = 0.0;
    double peak = 0.0;
    double peak_time = 0.0;
    bool exceeded = false;
    double above_until = 0.0;
    bool above_at_end = false;
};

bool same_c(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-15;
}

class Simulation {
public:
    Simulation(Graph& g, const TransportModel& model, const AtmosphericParams& atm,
               const TransportParams& params);
    TransientTransportResult run();

private:
    void order_nodes();
    void push(int arc, double volume, double c);
    void discharge(int arc, double dt);
    double rate_at(const std::vector<int>& releases, double t) const;
    void observe(int n, double ta, double tb, double c0, double c1, double ce, double slope,
                 double theta);
    void process(int n, double t0, double dt, bool receive_only);

    Graph& g_;
    const TransportModel& model_;
    const TransportParams& params_;
    double limit_ = 0.0;     // volume fraction
    double threshold_ = 0.0;  // volume fraction
    std::vector<std::deque<Parcel>> fifo_;
    std::vector<std::vector<Piece>> pieces_;
    std::vector<double> mix_v_, mix_c_;
    std::vector<std::vector<Blast>> blasts_;
    std::vector<std::vector<int>> node_rel_, arc_rel_;
    std::vector<int> order_;
    std::vector<double> current_;
    std::vector<NodeStats> stats_;
    std::vector<double> bps_;
    std::vector<std::size_t> at_;
    double released_ = 0.0;
    double exhausted_ = 0.0;
    double air_imbalance_ = 0.0;
    double dt_ = 0.0;
    long long steps_ = 0;
    int per_output_ = 1;
    int outputs_ = 0;
    std::vector<int> monitors_;
};

Simulation::Simulation(Graph& g, const TransportModel& model, const AtmosphericParams& atm,
                       const TransportParams& params)
    : g_(g), model_(model), params_(params) {
    const std::size_t nn = g.node_ids.size();
    limit_ = g.limit_ppm / transport::PPM;
    threshold_ = params.arrival_threshold_ppm / transport::PPM;
    mix_v_.assign(nn, 0.0);
    mix_c_.assign(nn, 0.0);
    blasts_.assign(nn, {});
    node_rel_.assign(nn, {});
    arc_rel_.assign(g.arcs.size(), {});
    const PathScope in_model("model", ARGUMENT);
    auto node_of = [&](const std::string& id) {
        const auto it = g.node_index.find(id);
        if (it == g.node_index.end()) {
            throw_domain_error("el nodo '" + id + "' no existe en la red.", "node_id");
        }
        if (g.atmosphere[static_cast<std::size_t>(it->second)]) {
            throw_domain_error("el nodo '" + id + "' es de superficie (atmosfera).", "node_id");
        }
        return it->second;
    };
    {
        PathScope in_mix("mixing_volumes");
        for (std::size_t k = 0; k < model.mixing_volumes.size(); ++k) {
            in_mix.set_index(k);
            const MixingVolume& m = model.mixing_volumes[k];
            const auto n = static_cast<std::size_t>(node_of(m.node_id));
            require_positive(m.volume_m3, "volume_m3 [m3] - Volumen de mezcla");
            if (mix_v_[n] > 0.0) {
                throw_domain_error("volumen de mezcla del nodo '" + m.node_id +
                                       "' declarado dos veces.",
                                   "node_id");
            }
            mix_v_[n] = m.volume_m3;
        }
    }
    {
        PathScope in_blast("blasts");
        for (std::size_t k = 0; k < model.blasts.size(); ++k) {
            in_blast.set_index(k);
            const BlastRelease& b = model.blasts[k];
            const auto n = static_cast<std::size_t>(node_of(b.node_id));
            require_non_negative(b.time_s, "time_s [s] - Momento de la voladura");
            const double gas = TransportSolver::blast_gas_m3(b.blasting_params, model.gas, atm,
                                                             model.standard);
            if (!(mix_v_[n] > 0.0)) {
                mix_v_[n] = b.blasting_params.face_area_m2 * b.blasting_params.face_length_m;
                require_positive(mix_v_[n], "face_area_m2 * face_length_m [m3] - Volumen del frente",
                                 "blasting_params");
            }
            blasts_[n].push_back({b.time_s, gas});
        }
        for (auto& list : blasts_) {
            std::sort(list.begin(), list.end(),
                      [](const Blast& x, const Blast& y) { return x.time < y.time; });
        }
    }
    {
        PathScope in_monitor("monitor_nodes");
        for (std::size_t k = 0; k < model.monitor_nodes.size(); ++k) {
            in_monitor.set_index(k);
            const auto it = g.node_index.find(model.monitor_nodes[k]);
            if (it == g.node_index.end()) {
                throw_domain_error("el nodo '" + model.monitor_nodes[k] + "' no existe en la red.");
            }
            monitors_.push_back(it->second);
        }
    }
    if (monitors_.empty()) {  // the nodes of the blasts and the node sources
        std::vector<char> seen(nn, 0);
        for (const BlastRelease& b : model.blasts) {
            const int n = g.node_index.at(b.node_id);
            if (!seen[static_cast<std::size_t>(n)]) monitors_.push_back(n);
            seen[static_cast<std::size_t>(n)] = 1;
        }
        for (const Release& r : g.releases) {
            if (r.node >= 0 && !seen[static_cast<std::size_t>(r.node)]) monitors_.push_back(r.node);
            if (r.node >= 0) seen[static_cast<std::size_t>(r.node)] = 1;
        }
    }
    for (std::size_t k = 0; k < g.releases.size(); ++k) {
        const Release& r = g.releases[k];
        if (r.node >= 0) {
            node_rel_[static_cast<std::size_t>(r.node)].push_back(static_cast<int>(k));
        } else {
            arc_rel_[static_cast<std::size_t>(r.arc)].push_back(static_cast<int>(k));
        }
    }
    fifo_.assign(g.arcs.size(), {});
    pieces_.assign(g.arcs.size(), {});
    for (std::size_t a = 0; a < g.arcs.size(); ++a) {
        if (g.arcs[a].volume > 0.0) fifo_[a].push_back({g.arcs[a].volume, 0.0});
    }
    current_.assign(nn, 0.0);
    stats_.assign(nn, {});
    order_nodes();
}

// Nodes along the flow (reverse post-order of a depth-first search); an arc
// against that order closes a loop and bounds the internal step.
void Simulation::order_nodes() {
    const std::size_t nn = g_.node_ids.size();
    order_ = transport::flow_order(g_);
    std::vector<std::size_t> position(nn, 0);
    for (std::size_t k = 0; k < order_.size(); ++k) {
        position[static_cast<std::size_t>(order_[k])] = k;
    }
    const double h = params_.output_step_s;
    double tau_min = std::numeric_limits<double>::infinity();
    int closing = -1;
    for (std::size_t a = 0; a < g_.arcs.size(); ++a) {
        const Arc& arc = g_.arcs[a];
        const auto u = static_cast<std::size_t>(arc.up), d = static_cast<std::size_t>(arc.down);
        if (g_.atmosphere[u] || g_.atmosphere[d] || position[d] > position[u]) continue;
        if (arc.tau < tau_min) {
            tau_min = arc.tau;
            closing = arc.branch;
        }
    }
    double per_output = 1.0;
    if (closing >= 0) {
        if (!(tau_min > 0.0)) {
            const PathScope in_model("model", ROOT);
            throw_domain_error("el ramal '" + g_.branch_ids[static_cast<std::size_t>(closing)] +
                                   "' cierra un circuito de recirculacion y no tiene volumen: "
                                   "declare su volumen (volumes) o un airway con area y longitud.",
                               "volumes");
        }
        if (tau_min < h) per_output = std::ceil(h / tau_min);
    }
    const double outputs = std::max(1.0, std::ceil(params_.duration_s / h * (1.0 - 1e-12)));
    const double work = outputs * per_output * static_cast<double>(g_.arcs.size() + nn + 1);
    if (!(work <= MAX_WORK) || !(outputs <= MAX_OUTPUTS)) {
        const PathScope in_params("params", ROOT);
        throw_domain_error("la simulacion pide " + fmt_g6(outputs * per_output) +
                               " pasos internos sobre " + std::to_string(g_.arcs.size()) +
                               " ramales: demasiado largo; aumente output_step_s o acorte "
                               "duration_s (el paso interno lo limita el ramal de "
                               "recirculacion de menor tiempo de viaje).",
                           "output_step_s");
    }
    outputs_ = static_cast<int>(outputs);
    per_output_ = static_cast<int>(per_output);
    dt_ = h / per_output_;
}

void Simulation::push(int arc, double volume, double c) {
    if (!(volume > 0.0)) return;
    auto& line = fifo_[static_cast<std::size_t>(arc)];
    if (!line.empty() && same_c(line.back().c, c)) {
        Parcel& tail = line.back();
        tail.c = (tail.c * tail.volume + c * volume) / (tail.volume + volume);
        tail.volume += volume;
        return;
    }
    line.push_back({volume, c});
}

// Takes Q dt from the end of the arc as pieces timed within the step.
void Simulation::discharge(int a, double dt) {
    const Arc& arc = g_.arcs[static_cast<std::size_t>(a)];
    auto& line = fifo_[static_cast<std::size_t>(a)];
    auto& out = pieces_[static_cast<std::size_t>(a)];
    out.clear();
    // The step's air is measured against itself (a branch of nearly still air may
    // pass a volume far below the round-off of its own volume); only an empty line
    // is judged against the round-off the parcels of the whole branch gather.
    const double need = arc.q * dt;
    const double slack = 1e-12 * need;
    double taken = 0.0;
    while (need - taken > slack && !line.empty()) {
        Parcel& p = line.front();
        const double want = need - taken;
        const bool whole = p.volume <= want + slack;
        const double take = whole ? p.volume : want;
        taken += take;
        out.push_back({std::min(dt, taken / arc.q), p.c});
        if (whole) {
            line.pop_front();
        } else {
            p.volume -= take;
        }
    }
    if (need - taken > 1e-6 * need && need - taken > 1e-12 * (need + arc.volume)) {
        throw_internal_logic("TransportSolver::transient",
                             "a branch ran out of air within a step");
    }
    if (out.empty()) out.push_back({dt, 0.0});
    out.back().end = dt;
}

double Simulation::rate_at(const std::vector<int>& releases, double t) const {
    double rate = 0.0;
    for (int k : releases) {
        const Release& r = g_.releases[static_cast<std::size_t>(k)];
        if (r.start <= t && t < r.end) rate += r.rate;
    }
    return rate;
}

// One monotone stretch of a node's concentration from c0 (at ta) to c1 (at tb):
// constant (c0 == c1), exponential towards ce with time constant theta, or linear
// with `slope` (theta = 0). Crossing times of the thresholds are solved exactly.
void Simulation::observe(int n, double ta, double tb, double c0, double c1, double ce,
                         double slope, double theta) {
    NodeStats& s = stats_[static_cast<std::size_t>(n)];
    auto crossing = [&](double level) {
        if (c0 == c1) return ta;
        double t = ta;
        if (theta > 0.0) {
            t = ta + theta * std::log((c0 - ce) / (level - ce));
        } else if (slope != 0.0) {
            t = ta + (level - c0) / slope;
        }
        return std::clamp(t, ta, tb);
    };
    const double top = std::max(c0, c1);
    if (!s.arrived && top > threshold_) {
        s.arrived = true;
        s.arrival = c0 > threshold_ ? ta : crossing(threshold_);
    }
    if (top > s.peak) {
        s.peak = top;
        s.peak_time = c0 >= c1 ? ta : tb;
    }
    if (top > limit_) {
        s.exceeded = true;
        s.above_at_end = c1 > limit_;
        s.above_until = s.above_at_end ? tb : crossing(limit_);
    } else {
        s.above_at_end = false;
    }
}

// Mixes node n over [t0, t0 + dt]. The atmosphere sends clean air (plus the
// sources on its branches) and, with receive_only, takes what arrives.
void Simulation::process(int n, double t0, double dt, bool receive_only) {
    const auto un = static_cast<std::size_t>(n);
    const bool atmosphere = g_.atmosphere[un] != 0;
    const auto& ins = g_.in_arcs[un];
    const auto& outs = g_.out_arcs[un];
    const bool receives = !atmosphere || receive_only;
    const bool sends = !atmosphere || !receive_only;
    bps_.clear();
    bps_.push_back(0.0);
    bps_.push_back(dt);
    if (receives) {
        for (int a : ins) {
            discharge(a, dt);
            for (const Piece& p : pieces_[static_cast<std::size_t>(a)]) bps_.push_back(p.end);
        }
    }
    auto edges = [&](const std::vector<int>& releases) {
        for (int k : releases) {
            const Release& r = g_.releases[static_cast<std::size_t>(k)];
            for (double e : {r.start, r.end}) {
                if (e > t0 && e < t0 + dt) bps_.push_back(e - t0);
            }
        }
    };
    if (sends) {
        if (!atmosphere) edges(node_rel_[un]);
        for (int a : outs) edges(arc_rel_[static_cast<std::size_t>(a)]);
        for (const Blast& b : blasts_[un]) {
            if (!b.done && b.time > t0 && b.time < t0 + dt) bps_.push_back(b.time - t0);
        }
    }
    std::sort(bps_.begin(), bps_.end());
    const double tol = 1e-12 * dt;
    std::size_t kept = 1;
    for (std::size_t k = 1; k < bps_.size(); ++k) {
        if (bps_[k] - bps_[kept - 1] > tol) bps_[kept++] = bps_[k];
    }
    bps_.resize(kept);
    bps_.back() = dt;

    at_.assign(ins.size(), 0);
    const double volume = mix_v_[un];
    const double through = atmosphere ? 0.0 : g_.through[un];
    for (std::size_t k = 0; k + 1 < bps_.size(); ++k) {
        const double a = bps_[k], b = bps_[k + 1], span = b - a, mid = 0.5 * (a + b);
        double gas_in = 0.0, q_in = 0.0;  // [m3/s of gas], [m3/s of air]
        if (receives) {
            for (std::size_t i = 0; i < ins.size(); ++i) {
                const auto& ps = pieces_[static_cast<std::size_t>(ins[i])];
                while (at_[i] + 1 < ps.size() && ps[at_[i]].end <= mid) ++at_[i];
                const double q = g_.arcs[static_cast<std::size_t>(ins[i])].q;
                gas_in += q * ps[at_[i]].c;
                q_in += q;
            }
        }
        double out_c = 0.0;  // mean concentration sent on over the piece
        if (atmosphere) {
            if (receive_only) {
                exhausted_ += gas_in * span;
                const double c = q_in > 0.0 ? gas_in / q_in : 0.0;
                observe(n, t0 + a, t0 + b, c, c, 0.0, 0.0, 0.0);
                current_[un] = c;
                continue;
            }
        } else {
            gas_in += rate_at(node_rel_[un], t0 + mid);
            if (volume > 0.0) {
                for (Blast& blast : blasts_[un]) {
                    if (!blast.done && blast.time < t0 + b - tol) {
                        blast.done = true;
                        mix_c_[un] += blast.gas_m3 / volume;
                        released_ += blast.gas_m3;
                    }
                }
                const double c0 = mix_c_[un];
                double c1 = c0;
                if (through > 0.0) {
                    const double ce = gas_in / through, theta = volume / through;
                    const double x = span / theta;
                    const double decay = std::exp(-x);
                    c1 = ce + (c0 - ce) * decay;
                    out_c = ce + (c0 - ce) * (x > 0.0 ? -std::expm1(-x) / x : 1.0);
                    observe(n, t0 + a, t0 + b, c0, c1, ce, 0.0, theta);
                } else {
                    const double slope = gas_in / volume;
                    c1 = c0 + slope * span;
                    out_c = c1;
                    observe(n, t0 + a, t0 + b, c0, c1, 0.0, slope, 0.0);
                }
                mix_c_[un] = c1;
                current_[un] = c1;
            } else {
                out_c = through > 0.0 ? gas_in / through : 0.0;
                observe(n, t0 + a, t0 + b, out_c, out_c, 0.0, 0.0, 0.0);
                current_[un] = out_c;
            }
            exhausted_ += g_.ext_out[un] * out_c * span;
            air_imbalance_ += g_.air_residual[un] * out_c * span;
        }
        for (int o : outs) {
            const Arc& arc = g_.arcs[static_cast<std::size_t>(o)];
            const double extra = rate_at(arc_rel_[static_cast<std::size_t>(o)], t0 + mid) / arc.q;
            push(o, arc.q * span, out_c + extra);
        }
    }
}

TransientTransportResult Simulation::run() {
    TransientTransportResult r;
    r.gas = model_.gas;
    r.limit_ppm = g_.limit_ppm;
    r.limit_ref = g_.limit_ref;
    const double h = params_.output_step_s;
    const double t_end = h * outputs_;
    r.series.resize(monitors_.size());
    for (std::size_t k = 0; k < monitors_.size(); ++k) {
        r.series[k].node_id = g_.node_ids[static_cast<std::size_t>(monitors_[k])];
        r.series[k].concentration_ppm.reserve(static_cast<std::size_t>(outputs_) + 1);
        r.series[k].concentration_ppm.push_back(0.0);
    }
    r.times_s.reserve(static_cast<std::size_t>(outputs_) + 1);
    r.times_s.push_back(0.0);
    std::vector<int> atmosphere_nodes;
    for (std::size_t n = 0; n < g_.node_ids.size(); ++n) {
        if (g_.atmosphere[n]) atmosphere_nodes.push_back(static_cast<int>(n));
    }
    for (int o = 0; o < outputs_; ++o) {
        for (int s = 0; s < per_output_; ++s) {
            const double t0 = h * o + dt_ * s;
            for (int n : atmosphere_nodes) process(n, t0, dt_, false);
            for (int n : order_) process(n, t0, dt_, false);
            for (int n : atmosphere_nodes) process(n, t0, dt_, true);
            ++steps_;
        }
        r.times_s.push_back(h * (o + 1));
        for (std::size_t k = 0; k < monitors_.size(); ++k) {
            r.series[k].concentration_ppm.push_back(
                current_[static_cast<std::size_t>(monitors_[k])] * transport::PPM);
        }
    }

    // Released gas from the source windows (independent of the stepping).
    for (const Release& rel : g_.releases) {
        const double from = std::min(rel.start, t_end), to = std::min(rel.end, t_end);
        released_ += rel.rate * std::max(0.0, to - from);
    }
    int late = 0;
    for (const auto& list : blasts_) {
        for (const Blast& b : list) late += b.done ? 0 : 1;
    }
    double stored = 0.0;
    std::size_t max_parcels = 0;
    for (const auto& line : fifo_) {
        max_parcels = std::max(max_parcels, line.size());
        for (const Parcel& p : line) stored += p.volume * p.c;
    }
    for (std::size_t n = 0; n < mix_v_.size(); ++n) stored += mix_v_[n] * mix_c_[n];

    r.nodes.resize(g_.node_ids.size());
    for (std::size_t n = 0; n < g_.node_ids.size(); ++n) {
        const NodeStats& s = stats_[n];
        TransientNodeResult& out = r.nodes[n];
        out.node_id = g_.node_ids[n];
        if (s.arrived) out.first_arrival_s = s.arrival;
        out.peak_ppm = s.peak * transport::PPM;
        out.peak_time_s = s.peak_time;
        out.exceeded_limit = s.exceeded;
        if (!s.exceeded) {
            out.reentry_s = 0.0;
        } else if (!s.above_at_end) {
            out.reentry_s = s.above_until;
        }
    }
    r.released_m3 = released_;
    r.exhausted_m3 = exhausted_;
    r.stored_m3 = stored;
    r.mass_balance_residual_m3 = released_ - exhausted_ - stored;
    r.air_imbalance_m3 = air_imbalance_;
    r.mass_balance_closed = std::fabs(r.mass_balance_residual_m3 - air_imbalance_) <=
                            1e-9 * (1.0 + released_);
    r.steps = static_cast<int>(steps_);
    r.internal_step_s = dt_;
    r.max_parcels = static_cast<int>(max_parcels);
    r.warnings = g_.warnings;
    if (late > 0) {
        r.warnings.push_back(std::to_string(late) +
                             " voladura(s) despues del fin de la simulacion: no se liberan.");
    }
    if (!r.mass_balance_closed) {
        r.warnings.push_back("Balance de masa del gas no cerrado: residuo " +
                             fmt_g6(r.mass_balance_residual_m3) + " m3, de los que " +
                             fmt_g6(air_imbalance_) +
                             " m3 se deben al residuo de nudos del balance de aire.");
    }
    r.biblio_ref = TRANSIENT_REF;
    return r;
}

}  // namespace

double TransportSolver::blast_gas_m3(const BlastingParams& blasting, GasType gas,
                                     const AtmosphericParams& atm, RegulatoryStandard standard) {
    const BlastingFlowResult flow =
        calculate_blasting_flow_detailed(blasting, atm, RegulatoryConfig::for_standard(standard));
    constexpr double LITRES_PER_M3 = 1000.0;
    switch (gas) {
        case GasType::CO: return flow.co_generated_liters / LITRES_PER_M3;
        // The NOx yield counted entirely as the gas asked for: on the safe side.
        case GasType::NO2:
        case GasType::NO: return flow.nox_generated_liters / LITRES_PER_M3;
        default: break;
    }
    throw_domain_error(
        "una voladura solo libera CO y NOx segun los datos de tronadura; el gas elegido no "
        "tiene rendimiento por kg de explosivo.",
        "gas");
}

TransientTransportResult TransportSolver::transient(const MineNetwork& network,
                                                    const MineNetworkResult& balance,
                                                    const TransportModel& model,
                                                    const AtmosphericParams& atm,
                                                    const TransportParams& params) {
    Graph g = transport::build_graph(network, balance, model, params, true);
    Simulation sim(g, model, atm, params);
    return sim.run();
}

}  // namespace tirova
