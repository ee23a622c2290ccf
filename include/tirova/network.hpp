// Network and fans: the description of a closed ventilation network, its loop
// structure (spanning tree and oriented meshes), the Hardy Cross balance, and
// catalogue fan curves with their operating point alone or inside a network.
// Every figure is a raw equilibrium value: nothing is rounded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tirova/airways.hpp"
#include "tirova/atmosphere.hpp"
#include "tirova/foundation.hpp"

namespace tirova {

// ---------------------------------------------------------------------------
// Network description
// ---------------------------------------------------------------------------

/// One branch: exactly one resistance source (airway data XOR r_manual > 0) and
/// an optional fixed fan pressure acting from `from_node` towards `to_node`.
struct NetworkBranch {
    std::string branch_id;
    std::string from_node;
    std::string to_node;
    OptionalRecord<AirwayParams> airway;  // R through AtkinsonCalculator when present
    double r_manual = 0.0;                // [Ns2/m8]; a source only when > 0
    double fan_pressure_pa = 0.0;         // [Pa], >= 0, from -> to
    double q_initial_m3min = 0.0;         // [m3/min]; 0 = automatic (read for chords only)
};

/// The whole network, modelled CLOSED (a surface node closes intake and return).
struct NetworkDefinition {
    std::vector<NetworkBranch> branches;
};

/// Convergence parameters of the Hardy Cross balance.
struct SolverParams {
    double tolerance_m3min = 0.6;  // largest mesh correction of a pass [m3/min], > 0
    int max_iterations = 100;      // passes, > 0
};

// ---------------------------------------------------------------------------
// Balance results (raw, signed: + means from -> to)
// ---------------------------------------------------------------------------

struct BranchFlowResult {
    std::string branch_id;
    std::string from_node;
    std::string to_node;
    double r_ns2m8 = 0.0;          // resistance used [Ns2/m8]
    double q_m3min = 0.0;          // signed flow [m3/min]
    double pressure_drop_pa = 0.0; // R Q |Q| with Q in m3/s [Pa], signed like the flow
    double fan_pressure_pa = 0.0;  // declared fan pressure [Pa]
    double velocity_mps = 0.0;     // |Q| / A for an airway branch, else 0 [m/s]
    std::vector<std::string> warnings;
};

struct NetworkSolveResult {
    std::vector<BranchFlowResult> branches;  // one per input branch, input order
    bool converged = false;
    int iterations = 0;
    double max_residual_m3min = 0.0;  // largest |dQ| of the last pass [m3/min]
    int mesh_count = 0;               // B - N + 1
    int node_count = 0;               // N
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

/// Hardy Cross balance of a closed network (McPherson (2009), Cap. 7, sec. 7.3.2).
class NetworkSolver {
public:
    static NetworkSolveResult solve(const NetworkDefinition& network,
                                    const AtmosphericParams& atm,
                                    const SolverParams& params = SolverParams());
};

// ---------------------------------------------------------------------------
// Fans (McPherson (2009), Cap. 10: fan laws ec. 10.28, stall sec. 10.1)
// ---------------------------------------------------------------------------

struct FanCurvePoint {
    double q_m3min = 0.0;      // [m3/min], > 0
    double pressure_pa = 0.0;  // total pressure at the rated density [Pa], >= 0
    // Optional energy data of the catalogue (read by the mine network only): the
    // fan efficiency at this point, on the basis the curve states, in (0, 1], or
    // the shaft power at the rated density [kW], > 0. Given on every point or on
    // none, and not both.
    std::optional<double> efficiency;
    std::optional<double> shaft_power_kw;
};

/// Catalogue curve: at least two points, flows strictly increasing.
struct FanCurve {
    std::string fan_id;
    std::vector<FanCurvePoint> points;
    double rated_density_kg_m3 = 1.2;  // [kg/m3], > 0
    // Basis of the point efficiencies: total (fan total pressure) unless static,
    // which needs the outlet area for the fan velocity pressure.
    bool static_efficiency = false;
    double outlet_area_m2 = 0.0;  // fan outlet area [m2]; 0 = not given
};

struct FanOperatingParams {
    double stall_margin = 0.1;      // required Q_op / Q_peak - 1, >= 0
    double under_relaxation = 0.5;  // network fixed point step fraction, [1e-9, 1]
    int max_iterations = 50;        // network balances of the fixed point, > 0
};

struct FanOperatingResult {
    std::string fan_id;
    double q_m3min = 0.0;            // operating flow [m3/min]
    double pressure_pa = 0.0;        // operating pressure at site density [Pa]
    double air_density_kg_m3 = 0.0;  // site density [kg/m3]
    double density_factor = 0.0;     // rho_site / rho_rated
    bool in_curve_range = false;
    double q_peak_m3min = 0.0;       // flow of the catalogue peak [m3/min]
    double pressure_peak_pa = 0.0;   // peak pressure at site density [Pa]
    bool stall_ok = false;
    double stall_margin_actual = 0.0;  // (Q_op - Q_peak) / Q_peak, signed
    bool converged = false;
    int iterations = 0;
    OptionalRecord<NetworkSolveResult> network;  // network mode only
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

class FanCalculator {
public:
    /// Curve pressure at `q_m3min`, scaled to `air_density_kg_m3` (linear
    /// interpolation; a flow outside the catalogue is rejected, never extrapolated,
    /// and a NaN or infinite flow fails the finite-number check).
    static double pressure_at(const FanCurve& curve, double q_m3min, double air_density_kg_m3);
    /// Operating point against a system p = R (Q/60)^2, by bisection over the catalogue.
    /// A system that passes exactly through the first catalogue point, or exactly
    /// through the last one with fan surplus at the first, operates at that point
    /// (converged, in range). The bisection also stops when no double lies inside
    /// the bracket, and after at most 1100 halvings.
    static FanOperatingResult operating_point(const FanCurve& curve, double r_system_ns2m8,
                                              const AtmosphericParams& atm,
                                              const FanOperatingParams& params =
                                                  FanOperatingParams());
    /// Operating point of the fan installed in branch `fan_branch_id`: under-relaxed
    /// fixed point over NetworkSolver::solve on a private copy of the network.
    static FanOperatingResult operating_point_in_network(
        const NetworkDefinition& network, const std::string& fan_branch_id,
        const FanCurve& curve, const AtmosphericParams& atm,
        const SolverParams& solver_params = SolverParams(),
        const FanOperatingParams& params = FanOperatingParams());
};

}  // namespace tirova
