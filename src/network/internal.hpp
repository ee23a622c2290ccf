// Engine internals of the network solvers, shared by their source files and
// reached by the engine tests and benchmarks through the include path; nothing
// here is part of the published interface or of the Python module.
//
// Rooms of src/network: branch_checks.cpp (checks both solvers make on a branch,
// the name index), topology.cpp and solver.cpp (Hardy Cross), fan_curve.cpp and
// fan.cpp (catalogue curves), mine_model.cpp (mine network validation, compilation,
// structure check, known parts), nodal_matrix.cpp (ordering, pattern, symbolic
// factorisation), newton.cpp (the iteration), mine_results.cpp (figures and
// warnings), mine_network.cpp (the solve driver), prepared.cpp (prepared re-solves),
// fan_energy.cpp (fan speed and power), energy_audit.cpp (air-power audit, annual energy),
// scenarios.cpp and batch.cpp (variants of a network and their batch solve).
#pragma once

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tirova/foundation.hpp"
#include "tirova/mine_network.hpp"
#include "tirova/network.hpp"
#include "nodal_ldlt.hpp"

namespace tirova {

inline constexpr double SECONDS_PER_MINUTE = 60.0;
// Velocity range of DS 024-2016-EM, Art. 248 [m/min], fixed for every standard.
inline constexpr double MIN_VELOCITY_M_MIN = 20.0;
inline constexpr double MAX_VELOCITY_M_MIN = 250.0;

/// |x| within the doubles: false for NaN and both infinities.
inline bool is_finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

// ---------------------------------------------------------------------------
// Shared by both solvers (branch_checks.cpp)
// ---------------------------------------------------------------------------

/// Index of names (ids, node names) without one allocation per entry: open
/// addressing with linear probing over views of the caller's strings, which must
/// outlive the index.
class NameIndex {
public:
    explicit NameIndex(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected + 2) capacity *= 2;
        slots_.assign(capacity, -1);
        keys_.reserve(expected);
        values_.reserve(expected);
    }
    /// The value stored for `key`, after storing `value` when the key is new;
    /// `added` tells which.
    int& emplace(std::string_view key, int value, bool& added) {
        std::size_t slot = probe(key);
        if (slots_[slot] < 0) {
            if (2 * (keys_.size() + 1) > slots_.size()) {
                grow();
                slot = probe(key);
            }
            slots_[slot] = static_cast<int>(keys_.size());
            keys_.push_back(key);
            values_.push_back(value);
            added = true;
        } else {
            added = false;
        }
        return values_[static_cast<std::size_t>(slots_[slot])];
    }
    /// The value of `key`, or -1.
    int find(std::string_view key) const {
        const int entry = slots_[probe(key)];
        return entry < 0 ? -1 : values_[static_cast<std::size_t>(entry)];
    }
    std::vector<int>& values() { return values_; }

private:
    std::size_t probe(std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = std::hash<std::string_view>{}(key) & mask;
        while (slots_[slot] >= 0 && keys_[static_cast<std::size_t>(slots_[slot])] != key) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }
    void grow() {
        slots_.assign(slots_.size() * 2, -1);
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            slots_[probe(keys_[k])] = static_cast<int>(k);
        }
    }
    std::vector<int> slots_;
    std::vector<std::string_view> keys_;
    std::vector<int> values_;
};

/// The checks every branch passes in both solvers, in this order: ids and ends
/// not empty, the id not seen before (it is added to `ids` with `index`), no
/// self-loop, a finite r_manual, exactly one resistance source. Located at the
/// caller's branch scope.
void check_branch(const std::string& branch_id, const std::string& from_node,
                  const std::string& to_node, double r_manual, bool has_airway, NameIndex& ids,
                  int index);

/// "la red no es conexa (...)", located at `field` when given.
[[noreturn]] void throw_not_connected(std::size_t reached, std::size_t node_count,
                                      const char* field = nullptr);

/// The velocity warning of a branch whose air speed `v_m_min` [m/min] leaves the
/// range [MIN_VELOCITY_M_MIN, MAX_VELOCITY_M_MIN].
std::string velocity_warning(const std::string& branch_id, double v_m_min);

// ---------------------------------------------------------------------------
// Hardy Cross: validation, topology, the pass
// ---------------------------------------------------------------------------

/// One branch of a mesh: +1.0 when the branch points along the traversal.
struct MeshTerm {
    int branch = 0;
    double sign = 1.0;
};

/// Loop structure of a network, in flat arrays. Node names are exact byte
/// strings in ascending byte-wise order; every other index refers to them or
/// to the branch order of the definition.
struct NetworkTopology {
    std::vector<std::string> nodes;        // ascending byte-wise, each once
    std::vector<int> branch_from;          // node index of each branch's from_node
    std::vector<int> branch_to;            // node index of each branch's to_node
    std::vector<int> adjacency_offsets;    // N + 1 offsets into adjacency_branches
    std::vector<int> adjacency_branches;   // per node, touching branches ascending
    std::vector<unsigned char> in_tree;    // per branch: 1 for a spanning tree branch
    std::vector<int> tree_parent;          // per node: parent node in the tree (-1 at root)
    std::vector<int> tree_parent_branch;   // per node: branch to the parent (-1 at root)
    std::vector<int> tree_depth;           // per node: depth in the tree
    int reached = 0;                       // nodes reached from the first node
    std::vector<int> chords;               // branches outside the tree, ascending
    std::vector<std::size_t> mesh_offsets; // M + 1 offsets into mesh_terms
    /// Packed terms: branch * 2, plus 1 when the sign is -1.0.
    std::vector<std::uint32_t> mesh_terms;

    std::size_t node_count() const { return nodes.size(); }
    std::size_t mesh_count() const { return chords.size(); }
    /// Branch indices touching node `node`, in ascending branch order.
    std::span<const int> adjacency(std::size_t node) const {
        return {adjacency_branches.data() + adjacency_offsets[node],
                adjacency_branches.data() + adjacency_offsets[node + 1]};
    }
    /// Tree branch indices, ascending.
    std::vector<int> tree() const;
    /// Terms of mesh `k` (chord first, +1.0), unpacked.
    std::vector<MeshTerm> mesh(std::size_t k) const;
};

/// Domain checks of a network and its solver parameters, in the documented order.
/// A rejected value is located below the call's arguments `network` and
/// `params_argument` (the name the calling function gives the solver parameters).
void validate_network(const NetworkDefinition& network, const SolverParams& params,
                      const char* params_argument = "params");
/// Every from_node and to_node, each once, ascending byte-wise.
std::vector<std::string> network_nodes(const NetworkDefinition& network);
/// Rejects a network whose nodes are not all reachable from the first node.
void check_connected(const NetworkDefinition& network, const std::vector<std::string>& nodes);
/// Adjacency, breadth-first spanning tree and one oriented mesh per chord.
NetworkTopology build_topology(const NetworkDefinition& network,
                               const std::vector<std::string>& nodes);
/// Adjacency, spanning tree and reach only (no meshes): the shared first half.
NetworkTopology build_spanning_tree(const NetworkDefinition& network,
                                    const std::vector<std::string>& nodes);
/// Adds the meshes to a connected spanning tree built by build_spanning_tree.
void build_meshes(NetworkTopology& topology);

/// One Hardy Cross pass over every mesh in order, updating `q` (m3/s) in place.
/// Returns the largest |dQ| applied; sets `non_finite` and stops, without
/// applying it, at the first correction that is not finite or would take a flow
/// beyond the largest double in m3/min. Allocates nothing.
double hardy_cross_pass(const NetworkTopology& topology, double* q, const double* r,
                        const double* fan_pressure, bool& non_finite);

/// Node-law initial flows (m3/s): chords from q_initial (or 1 m3/s), tree
/// branches by continuity in ascending node passes.
std::vector<double> initial_flows(const NetworkDefinition& network,
                                  const NetworkTopology& topology);

// ---------------------------------------------------------------------------
// Catalogue fan curves (fan_curve.cpp)
// ---------------------------------------------------------------------------

/// Domain checks of a catalogue curve, with the texts of the fan calculator. When
/// `located`, a rejected value is placed under "curve" (and "points[i]").
void validate_fan_curve(const FanCurve& curve, bool located);

/// Pressure on the catalogue segment (q0, p0)-(q1, p1) at flow `q`, scaled by
/// `density_factor` (rho_site / rho_rated): the one interpolation formula.
inline double segment_pressure(double q0, double p0, double q1, double p1,
                               double density_factor, double q) {
    return density_factor * (p0 + (q - q0) / (q1 - q0) * (p1 - p0));
}

// One curve-driven fan as the Newton solver evaluates it.
struct CompiledFan {
    int branch = 0;
    double units = 1.0;
    double density_factor = 1.0;
    std::vector<double> q;  // catalogue flows [m3/min]
    std::vector<double> p;  // catalogue pressures at the rated density [Pa]
};

/// Pressure of one fan unit at `u` m3/min (site density) and its slope dP/du.
/// Inside the catalogue: linear interpolation as FanCalculator::pressure_at.
/// Beyond the last point: the last segment extended. Below the first point (and
/// for reversed flow): the first point's pressure held flat.
inline void fan_unit_pressure(const CompiledFan& fan, double u, double& pressure,
                              double& slope) {
    const std::size_t n = fan.q.size();
    if (!(u >= fan.q.front())) {  // also NaN
        pressure = fan.density_factor * fan.p.front();
        slope = 0.0;
        return;
    }
    std::size_t i = 0;
    if (u > fan.q.back()) {
        i = n - 2;
    } else {
        // First segment whose upper end is >= u.
        const auto it = std::lower_bound(fan.q.begin() + 1, fan.q.end(), u);
        i = static_cast<std::size_t>(it - fan.q.begin()) - 1;
    }
    const double dq = fan.q[i + 1] - fan.q[i];
    const double dp = fan.p[i + 1] - fan.p[i];
    pressure = segment_pressure(fan.q[i], fan.p[i], fan.q[i + 1], fan.p[i + 1],
                                fan.density_factor, u);
    slope = fan.density_factor * (dp / dq);
}

// ---------------------------------------------------------------------------
// Fan speed and energy (fan_energy.cpp)
// ---------------------------------------------------------------------------

/// Domain checks of a curve fan's speed, efficiencies and the energy data of its
/// curve, located at the caller's fan scope.
void validate_fan_energy(const MineNetworkFan& fan);
/// Catalogue points of `fan` at its speed by the affinity laws (Q x N, p x N^2),
/// into `compiled.q` and `compiled.p` (replaced).
void compile_fan_points(const MineNetworkFan& fan, CompiledFan& compiled);
/// Speed, air power and, where the fan has the data, efficiency, shaft and input
/// power of `out` (q_m3min, pressure_pa, density_factor and in_curve_range set).
void fan_power(const MineNetworkFan& fan, MineFanResult& out);

// ---------------------------------------------------------------------------
// Mine network model (mine_model.cpp)
// ---------------------------------------------------------------------------

// The network in index form, ready for the iteration.
struct Model {
    std::vector<std::string> nodes;   // ascending byte-wise
    std::vector<int> from, to;        // node index per branch
    std::vector<double> r_total;      // R + regulator per branch
    std::vector<double> fixed_head;   // fixed fan + NVP per branch, from -> to
    std::vector<double> area;         // airway area per branch (0 without airway)
    std::vector<unsigned char> fixed_q;
    std::vector<double> q_fixed;      // m3/s
    std::vector<std::vector<int>> branch_fans;  // curve fans per branch
    std::vector<CompiledFan> fans;
    std::vector<unsigned char> node_fixed;      // fixed pressure
    std::vector<double> node_pressure;          // fixed pressure [Pa]
    std::vector<double> node_inflow;            // fixed inflow [m3/s]
    std::vector<double> node_inflow_m3min;      // fixed inflow as given [m3/min]
    double air_density = 0.0;
    std::vector<unsigned char> node_surface;    // declared surface node
    bool has_elevation = false;                 // some branch has z at both ends
};


/// Domain checks of the branches and parameters, in the documented order;
/// returns the branch index by id (views of the network's ids).
NameIndex validate_mine_network(const MineNetwork& network,
                                const MineNetworkSolverParams& params);
/// Node set, node records, fans and branch resistances; fills the branch ids and
/// resistances of `branch_results` (one per branch, input order).
Model compile_model(const MineNetwork& network, const AtmosphericParams& atm,
                    const NameIndex& branch_index, std::vector<MineBranchResult>& branch_results);
/// Connectivity, balance of a closed network (whose first node becomes the 0 Pa
/// reference) and a fixed-pressure node in every part joined by branches of free flow.
void check_structure(Model& model);
/// Airway resistances were scaled by the site air density, which has no meaning
/// for air at or below absolute zero (checked after every other input).
void check_site_temperature(const MineNetwork& network, const AtmosphericParams& atm);

// Parts of the network whose flows are known without iterating. Among the branches
// of free flow, a part joined to the rest by one node (its junction) and holding no
// fixed-pressure node exchanges with the rest exactly the sum of its known
// exchanges (fixed inflows and fixed-quantity branches). When it
// is a tree (blind headings, dead-end chains, a fan or a door at the end of a
// heading), every branch carries the inflows of the nodes beyond it; when it has
// meshes but no source (no inflow, fan or natural pressure), it is passive and fed
// from one point, so by the energy balance of its branches nothing flows in it
// (worked-out panels). Such parts leave the iteration: their pressures follow from
// the junction's through the branch laws at the known flows. Iterated, the slope
// floors of their branches would pile up at the junction and spread the nodal
// conductances, holding the residuals above the tolerances.
// Found by depth-first searches over the branches of free flow from the
// fixed-pressure nodes (one in each part that the structure check anchored): a
// child subtree whose low point does not climb above its parent hangs from the
// parent alone.
struct KnownParts {
    std::vector<unsigned char> node;    // per node: 1 inside a known part
    std::vector<unsigned char> branch;  // per branch: 1 inside a known part
    std::vector<double> q;              // per branch of a known part: its flow [m3/s]
    std::vector<int> nodes;             // nodes of known parts, each after its parent
    std::vector<int> parent_branch;     // per node of a known part: branch to its parent
    std::vector<int> parent;            // per node of a known part: its parent
};

KnownParts find_known_parts(const Model& model, const std::vector<double>& exchange);

/// What the iteration solves for: the known exchange at every node, the known
/// parts, the free nodes (numbered for the nodal matrix) and the branches of free flow.
struct FreeSystem {
    std::vector<double> known;    // per node: fixed inflows, fixed and known flows [m3/s]
    KnownParts hanging;
    std::vector<int> free_index;  // per node: its unknown pressure's number, or -1
    int n_free = 0;
    std::vector<int> unknown;     // branches of free flow, ascending
};
/// The unknowns of `model`, free nodes numbered in node order.
FreeSystem free_system(const Model& model);

// Branch law h(Q) and its slope, curve fans included.
struct BranchLaw {
    double h = 0.0;
    double slope = 0.0;
};

inline BranchLaw branch_law(const Model& model, std::size_t i, double q) {
    const double r = model.r_total[i];
    BranchLaw law;
    law.h = r * q * std::fabs(q) - model.fixed_head[i];
    law.slope = 2.0 * r * std::fabs(q);
    for (int f : model.branch_fans[i]) {
        const CompiledFan& fan = model.fans[static_cast<std::size_t>(f)];
        double p = 0.0;
        double dp_du = 0.0;
        fan_unit_pressure(fan, q * SECONDS_PER_MINUTE / fan.units, p, dp_du);
        law.h -= p;
        law.slope -= dp_du * SECONDS_PER_MINUTE / fan.units;
    }
    return law;
}


// ---------------------------------------------------------------------------
// Nodal matrix (nodal_matrix.cpp)
// ---------------------------------------------------------------------------

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

/// Elimination order of the free nodes (new index of each node) for the nodal
/// matrix of `n` nodes joined by `edges`.
std::vector<int> elimination_order(int n, const std::vector<std::pair<int, int>>& edges);

// What a solve keeps of the nodal matrix: the free nodes and branches it was built
// for, the fill-reducing numbering, the pattern with each branch's slots, and the
// symbolic factorisation. A later solve of the same structure reuses it as is.
struct MineNetworkStructure {
    bool valid = false;
    std::vector<int> free_given;  // free node numbers in node order, before ordering
    std::vector<int> unknown;     // branches of free flow
    std::vector<int> free_index;  // after ordering
    SpMat lap;
    std::vector<int> slot_a, slot_b, slot_ab;
    NodalLdlt ldlt;
    bool analysed = false;
    // Kept for a prepared network: the compiled model of its last solve, what the
    // iteration solved for (free nodes already renumbered) and the compiled branch
    // records. Valid while only resistances and regulators have changed since,
    // which change neither validation outcome nor structure: they are written
    // into the model as compile_model writes them.
    bool model_valid = false;
    Model model;
    FreeSystem system;
    std::vector<MineBranchResult> branches;
    std::vector<MineNaturalLoop> loops;
};

// The mine in space (natural.cpp): the outside air of the site, the air column
// of a branch between two elevations, and the loops of natural ventilation.
struct OutsideAir {
    double altitude_masl = 0.0;   // where the site pressure holds [msnm]
    double pressure_kpa = 0.0;    // site pressure [kPa]
    double temp_c = 0.0;          // surface air dry bulb [C]
    double scale_height_m = 0.0;  // isothermal hydrostatic scale height R T / g [m]
};
struct AirColumn {
    double density_kg_m3 = 0.0;          // the branch's air at its mean pressure
    double outside_density_kg_m3 = 0.0;  // the outside air over the same elevations
    double gravity_nvp_pa = 0.0;         // from -> to [Pa]
};
/// The site's outside air (validates the site temperature and pressure).
OutsideAir outside_air(const AtmosphericParams& atm);
/// The column of air between elevations z_from and z_to at temperature temp_c.
AirColumn air_column(const OutsideAir& outside, double z_from_m, double z_to_m, double temp_c);
/// Fundamental loops of the network (surface nodes joined through the outside)
/// with the natural pressures of the branch results.
std::vector<MineNaturalLoop> natural_loops(const Model& model,
                                           const std::vector<MineBranchResult>& branches);

/// Renumbers the free nodes of `system` by the fill-reducing ordering and builds the
/// pattern of the nodal matrix, or takes both from `structure` when it was built for
/// the same free nodes and branches.
void prepare_nodal_matrix(const Model& model, FreeSystem& system,
                          MineNetworkStructure& structure);

// ---------------------------------------------------------------------------
// Newton iteration (newton.cpp) and results (mine_results.cpp)
// ---------------------------------------------------------------------------

/// Where the iteration stopped.
struct NewtonOutcome {
    std::vector<double> q;         // per branch [m3/s]
    std::vector<double> pressure;  // per node [Pa], known parts included
    int iterations = 0;
    double node_residual = 0.0;      // [m3/s]
    double pressure_residual = 0.0;  // [Pa]
    bool converged = false;
    bool non_finite = false;
    bool factor_failed = false;
};
NewtonOutcome newton_iterate(const Model& model, const FreeSystem& system,
                             const MineNetworkSolverParams& params,
                             MineNetworkStructure& structure);

class NewtonRun;
/// One iteration of `run` after its linearisation (`values` over `pattern`'s
/// nonzeros, right-hand side `rhs`): the scalar factorisation, the solve into `sol`,
/// the flow update. True when the run is over.
bool solve_iteration(NewtonRun& run, NodalLdlt& ldlt, const SpMat& pattern, const double* values,
                     const double* rhs, double* sol);

/// One solve's Newton iteration taken a step at a time; newton_iterate drives it
/// with the structure's own matrix and factorisation, the batch (batch.cpp)
/// drives several at once and factorises their matrices together. The matrix
/// values follow `structure`'s pattern and slots; `model` may be a copy of the
/// structure's kept model with other resistances and fan speeds.
class NewtonRun {
public:
    NewtonRun(const Model& model, const FreeSystem& system, const MineNetworkSolverParams& params,
              const MineNetworkStructure& structure);
    /// Starts the next iteration; false when the iteration cap has been reached.
    bool begin_iteration();
    /// The linearised node law: the nodal matrix's values (the pattern's nonzeros)
    /// and right-hand side (n_free), both written whole.
    void linearise(double* values, double* rhs);
    /// The matrix did not factorise: true when the run is over, false to linearise
    /// again at the same flows.
    bool factor_failed();
    /// Flows, laws and residuals from the solved corrections of the free pressures
    /// (`sol`, n_free); true when the run is over (converged or not finite).
    bool finish_iteration(const double* sol);
    /// Where the run stopped, with the pressures of the known parts.
    NewtonOutcome finish();

private:
    // What the loops over the branches of free flow read, side by side.
    struct FreeBranch {
        std::size_t branch;
        std::size_t from, to;  // node indices
        int fa, fb;            // free numbers of the ends, or -1
        int slot_a, slot_b, slot_ab;
        bool square_law;  // no curve fan
        double r;         // total resistance
        double head;      // fixed fan pressure and natural pressure
    };
    BranchLaw law_of(const FreeBranch& fbr, double qi) const;

    const Model& model_;
    const FreeSystem& system_;
    const MineNetworkSolverParams& params_;
    std::size_t nnz_ = 0;
    std::vector<FreeBranch> free_branches_;
    std::vector<std::size_t> free_nodes_;  // nodes of unknown pressure, ascending
    std::vector<double> q_start_, q_, pressure_;
    // Law and slope of each free branch at its current flow: evaluated with the
    // residuals after each step, used by the next linearisation.
    std::vector<double> h_, slope_;
    // Of the last linearisation: each branch's conductance 1/g and its flow at
    // unchanged pressures, q + (dP - h)/g; the step adds 1/g times the change of dP.
    std::vector<double> conductance_, flow_;
    std::vector<double> delta_;      // pressure correction of each node (0 where known)
    std::vector<double> last_step_;  // |dQ| [m3/s]
    std::vector<double> net_;
    bool laws_current_ = false;
    bool exact_slopes_ = true;
    bool below_floor_ = false;
    bool projected_ = false;  // the first solved step has been taken
    bool restarted_ = false;
    bool converged_ = false;
    bool non_finite_ = false;
    bool factor_failed_ = false;
    double best_ = std::numeric_limits<double>::infinity();         // best scaled residual
    int since_best_ = 0;
    double node_residual_ = 0.0;
    double pressure_residual_ = 0.0;
    int iteration_ = 0;
};

/// Convergence warning, branch, fan and node figures of a finished iteration.
void report_results(const MineNetwork& network, const Model& model,
                    const MineNetworkSolverParams& params, const NewtonOutcome& outcome,
                    MineNetworkResult& result);

/// One solve of `network`, keeping or reusing the nodal structure in `structure`;
/// with `keep_model`, the compiled model is kept there too (see resolve_mine_network).
/// `r_multipliers` (one per branch, or null) scale the compiled resistances before
/// the iteration (scenarios.cpp).
MineNetworkResult solve_mine_network(const MineNetwork& network, const AtmosphericParams& atm,
                                     const MineNetworkSolverParams& params,
                                     MineNetworkStructure& structure, bool keep_model = false,
                                     const std::vector<double>* r_multipliers = nullptr);
/// Branch `i`'s compiled resistance `r_ns2m8` written into `model` and `out` as the
/// compiler writes it (plus the branch's regulator); a sum that is not finite is a
/// domain error located at `field`.
void write_resistance(const MineNetworkBranch& branch, double r_ns2m8, std::size_t i,
                      Model& model, MineBranchResult& out, const char* field);
/// A solve of the model kept in `structure` (model_valid), skipping validation,
/// compilation, structure check and ordering: what solve_mine_network gives for
/// `network` when only the kept model's resistances and regulators have changed.
MineNetworkResult resolve_mine_network(const MineNetwork& network,
                                       const MineNetworkSolverParams& params,
                                       MineNetworkStructure& structure);
/// The result of an iteration over a kept model (resolve_mine_network's, for a
/// model and compiled branch records that may be copies of the kept ones).
MineNetworkResult kept_model_result(const MineNetwork& network,
                                    const MineNetworkSolverParams& params, const Model& model,
                                    const std::vector<MineBranchResult>& branches,
                                    const std::vector<MineNaturalLoop>& loops,
                                    const NewtonOutcome& outcome);

}  // namespace tirova
