// Mine network: the model of a real mine ventilation network (open to the surface,
// curve-driven fans in series and parallel, fixed-quantity airways, natural
// ventilation pressures, nodal inflows and outflows) and its Newton solver, the
// node-pressure global gradient method on the whole network with a sparse LDLT
// factorisation. It stands beside the Hardy Cross solver of network.hpp and
// changes nothing there; a closed NetworkDefinition converts into this model.
//
// Units: flows in m3/min at the interface (m3/s as a derived output and inside
// the square law p = R Q |Q|), pressures in Pa, resistances in Ns2/m8. Node
// pressures are static gauge pressures relative to the surface nodes (or, in a
// closed network, to its reference node). Nothing is rounded; signs are kept
// (+ = from_node -> to_node).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tirova/airways.hpp"
#include "tirova/atmosphere.hpp"
#include "tirova/foundation.hpp"
#include "tirova/network.hpp"

namespace tirova {

// ---------------------------------------------------------------------------
// Model (input records)
// ---------------------------------------------------------------------------

/// One branch: exactly one resistance source (airway data XOR r_manual > 0),
/// plus optional regulator, fixed fan pressure, natural ventilation pressure and
/// fixed quantity.
struct MineNetworkBranch {
    std::string branch_id;
    std::string from_node;
    std::string to_node;
    OptionalRecord<AirwayParams> airway;  // R through AtkinsonCalculator at the site air
    double r_manual = 0.0;                // [Ns2/m8]; a source only when > 0
    double regulator_r_ns2m8 = 0.0;       // regulator added in series [Ns2/m8], >= 0
    double fan_pressure_pa = 0.0;         // fixed fan pressure from -> to [Pa], >= 0
    double nvp_pa = 0.0;                  // natural ventilation pressure from -> to [Pa]
    std::optional<double> fixed_q_m3min;  // fixed quantity (signed) [m3/min]
    // Mean dry-bulb temperature of the branch's air [C]; none: the mean of its
    // end nodes' temperatures (see MineNetworkNode::air_temp_c).
    std::optional<double> air_temp_c;
};

/// A curve-driven fan installed in a branch, pushing from its from_node to its
/// to_node. Several fans on one branch work in series (their pressures add at
/// the branch flow); `parallel_units` identical units side by side share it.
struct MineNetworkFan {
    std::string fan_id;
    std::string branch_id;
    FanCurve curve;
    int parallel_units = 1;
    // Energy and speed (fan_energy.cpp). The curve is the catalogue at speed
    // N_catalogue; the fan runs at speed_ratio = N / N_catalogue (affinity laws).
    double speed_ratio = 1.0;           // > 0
    std::optional<double> efficiency;   // constant fan efficiency (curve basis), (0, 1]
    double drive_efficiency = 1.0;      // motor and drive, shaft / electrical, (0, 1]
};

/// A node with a fixed pressure (a surface node: it exchanges with the
/// atmosphere whatever flows) or with a fixed external inflow (< 0: outflow).
struct MineNetworkNode {
    std::string node_id;
    bool surface = false;
    double pressure_pa = 0.0;   // fixed pressure of a surface node [Pa]
    double inflow_m3min = 0.0;  // fixed inflow of a non-surface node [m3/min]
    // Coordinates [m]: x east, y north, z the elevation in the datum of the site
    // atmosphere's altitude_masl [msnm]. A branch whose two ends have z gains the
    // natural pressure of its air column; an airway without length_m takes the
    // distance between its ends when both have x, y and z.
    std::optional<double> x_m;
    std::optional<double> y_m;
    std::optional<double> z_m;
    // Dry-bulb temperature of the air at the node [C]; a surface node without one
    // has the site's (AtmosphericParams::dry_bulb_temp_c).
    std::optional<double> air_temp_c;
};

/// The whole model. Nodes named by branches but not listed are ordinary nodes
/// (no inflow, free pressure).
struct MineNetwork {
    std::vector<MineNetworkBranch> branches;
    std::vector<MineNetworkFan> fans;
    std::vector<MineNetworkNode> nodes;
};

/// Convergence parameters of the Newton iteration.
struct MineNetworkSolverParams {
    double node_tolerance_m3s = 1e-6;     // largest node-law residual [m3/s], > 0
    double pressure_tolerance_pa = 1e-9;  // largest branch pressure residual [Pa], > 0
    int max_iterations = 50;              // Newton iterations, > 0
};

// ---------------------------------------------------------------------------
// Results (raw, signed: + means from -> to)
// ---------------------------------------------------------------------------

struct MineBranchResult {
    std::string branch_id;
    std::string from_node;
    std::string to_node;
    double r_ns2m8 = 0.0;                   // airway or manual resistance [Ns2/m8]
    double regulator_r_ns2m8 = 0.0;         // declared regulator [Ns2/m8]
    double q_m3min = 0.0;                   // signed flow [m3/min]
    double q_m3s = 0.0;                     // signed flow [m3/s]
    double pressure_drop_pa = 0.0;          // (R + regulator) Q |Q| [Pa]
    double fan_pressure_pa = 0.0;           // fixed + curve fans, from -> to [Pa]
    double nvp_pa = 0.0;                    // declared natural ventilation pressure [Pa]
    bool fixed_quantity = false;
    double required_regulator_r_ns2m8 = 0.0;  // to hold a fixed quantity [Ns2/m8]
    double required_booster_pa = 0.0;         // to hold a fixed quantity, along the flow [Pa]
    // A fixed quantity of exactly 0 held against a pressure difference: the branch
    // must be sealed (a stopping or a closed door). required_regulator_r_ns2m8 is
    // then +inf and seal_pressure_pa the difference the seal holds, from -> to [Pa]
    // (the branch's own fan and natural pressures included).
    bool requires_seal = false;
    double seal_pressure_pa = 0.0;
    double velocity_mps = 0.0;              // |Q| / A for an airway branch [m/s]
    std::vector<std::string> warnings;
    // The branch in space: the airway length used (0 without airway) and whether it
    // was taken from the end nodes' coordinates.
    double length_m = 0.0;                  // [m]
    bool length_from_nodes = false;
    // Natural pressure of the air column (both ends with z; zeros otherwise):
    // rise z_to - z_from, the column's mean temperature and density, and the
    // gravity term (rho_outside - rho_column) g (z_to - z_from), from -> to [Pa].
    bool has_elevation = false;
    double rise_m = 0.0;                    // [m]
    double column_temp_c = 0.0;             // [C]
    double column_density_kg_m3 = 0.0;      // [kg/m3]
    double gravity_nvp_pa = 0.0;            // [Pa]; adds to the declared nvp_pa
};

/// A loop of the network (a fundamental loop of a spanning tree; the surface nodes
/// joined through the outside air count as one node) and the natural ventilation
/// pressure around it, in the sense of its first branch.
struct MineNaturalLoop {
    std::vector<std::string> branch_ids;  // in order around the loop
    std::vector<int> directions;          // +1: along from -> to, -1: against it
    bool through_surface = false;         // closes through the outside air
    double gravity_nvp_pa = 0.0;          // sum of the branches' gravity terms [Pa]
    double nvp_pa = 0.0;                  // the same plus the declared nvp_pa [Pa]
};

struct MineNodeResult {
    std::string node_id;
    double pressure_pa = 0.0;   // gauge pressure [Pa]
    bool fixed_pressure = false;  // surface node, or the reference of a closed network
    double inflow_m3min = 0.0;  // external inflow: given, or taken from the atmosphere
};

struct MineFanResult {
    std::string fan_id;
    std::string branch_id;
    double q_m3min = 0.0;            // flow of one unit [m3/min]
    double pressure_pa = 0.0;        // pressure of one unit at site density [Pa]
    double air_density_kg_m3 = 0.0;  // site density [kg/m3]
    double density_factor = 0.0;     // rho_site / rho_rated
    bool in_curve_range = false;     // the flow lies within the catalogue
    // Energy at the operating point, all parallel units together. Shaft and input
    // power and the efficiency are absent (with power_note saying why) for a fan
    // without efficiency or power data, or off its catalogue.
    double speed_ratio = 1.0;               // N / N_catalogue
    double air_power_kw = 0.0;              // fan total pressure x flow [kW]
    std::optional<double> efficiency;       // on the curve's basis
    std::optional<double> shaft_power_kw;   // [kW]
    std::optional<double> input_power_kw;   // electrical, shaft / drive efficiency [kW]
    std::string power_note;
};

struct MineNetworkResult {
    std::vector<MineBranchResult> branches;  // input order
    std::vector<MineNodeResult> nodes;       // ascending byte-wise node order
    std::vector<MineFanResult> fans;         // input order
    bool converged = false;
    int iterations = 0;
    double max_node_residual_m3s = 0.0;
    double max_pressure_residual_pa = 0.0;
    int node_count = 0;
    int branch_count = 0;
    std::vector<std::string> warnings;
    std::string biblio_ref;
    // With elevations: the fundamental loops and their natural ventilation pressures.
    std::vector<MineNaturalLoop> natural_loops;
};

/// Newton (global gradient) balance of a mine network.
class MineNetworkSolver {
public:
    static MineNetworkResult solve(const MineNetwork& network, const AtmosphericParams& atm,
                                   const MineNetworkSolverParams& params =
                                       MineNetworkSolverParams());
    /// The closed network of the Hardy Cross solver as a mine network (same
    /// branches, resistances and fixed fan pressures; no surface node).
    static MineNetwork from_definition(const NetworkDefinition& definition);
};

struct MineNetworkStructure;

/// A mine network kept for many solves with other resistances, regulators, fixed
/// quantities or inflows (regulation planning, scenario sweeps). Each solve gives
/// exactly, bit for bit, what MineNetworkSolver::solve gives for the network as
/// changed; while the free nodes and branches stay the same (no fixed quantity
/// set or cleared, no part of the network starting or stopping to carry flow) it
/// reuses the fill-reducing ordering, the matrix pattern and the symbolic
/// factorisation of the first solve. Not for use from several threads at once.
class MinePreparedNetwork {
public:
    /// Checks and solves the network once (domain errors as the solver).
    MinePreparedNetwork(MineNetwork network, AtmosphericParams atm,
                        MineNetworkSolverParams params = MineNetworkSolverParams());
    ~MinePreparedNetwork();
    MinePreparedNetwork(MinePreparedNetwork&&) noexcept;
    MinePreparedNetwork& operator=(MinePreparedNetwork&&) noexcept;
    MinePreparedNetwork(const MinePreparedNetwork&) = delete;
    MinePreparedNetwork& operator=(const MinePreparedNetwork&) = delete;

    void set_r_manual(const std::string& branch_id, double r_ns2m8);  ///< manual branch, > 0
    void set_regulator(const std::string& branch_id, double regulator_r_ns2m8);  ///< >= 0
    void set_fixed_q(const std::string& branch_id, std::optional<double> fixed_q_m3min);
    void set_inflow(const std::string& node_id, double inflow_m3min);  ///< non-surface node
    /// Speed ratio N / N_catalogue of curve fan `fan_id`, > 0.
    void set_fan_speed(const std::string& fan_id, double speed_ratio);
    /// The network as changed so far.
    const MineNetwork& network() const { return network_; }
    MineNetworkResult solve();

private:
    MineNetworkBranch& branch(const std::string& branch_id);
    MineNetwork network_;
    AtmosphericParams atm_;
    MineNetworkSolverParams params_;
    std::unique_ptr<MineNetworkStructure> structure_;
};

}  // namespace tirova
