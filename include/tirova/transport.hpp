// Contaminant transport over a balanced mine network: steady concentrations, air
// age and intake shares under complete mixing at junctions (one sparse linear
// solve, exact under recirculation), and the transient passage of a release or a
// blast (plug flow along the airways, complete mixing at junctions, optional
// well-mixed volumes).
//
// Conventions: flows come from a converged MineNetworkResult and stay fixed. A
// node of fixed pressure (surface, or the reference of a closed network) is the
// atmosphere: air leaving it into the network is clean, air reaching it leaves the
// network (its reported concentration is that of the air arriving). A node's
// external inflow (MineNodeResult::inflow_m3min > 0) is clean air. Concentrations
// are volume fractions reported in ppm; gas rates in m3/s of gas. A branch whose
// |Q| is at or below `zero_flow_m3s` carries nothing; a node without throughflow is
// clean.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tirova/atmosphere.hpp"
#include "tirova/demand.hpp"
#include "tirova/foundation.hpp"
#include "tirova/mine_network.hpp"
#include "tirova/regulatory.hpp"

namespace tirova {

// ---------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------

/// A contaminant release at a node, or at the upstream end (in the flow
/// direction) of a branch: exactly one of node_id and branch_id. The rate is a
/// gas volume rate, or a mass rate with the gas density (exactly one of the two
/// > 0). The transient run releases it over [start_s, start_s + duration_s]
/// (duration 0: from start_s to the end); the steady state takes every source at
/// its rate.
struct ContaminantSource {
    std::string source_id;
    std::string node_id;
    std::string branch_id;
    double gas_m3s = 0.0;             // gas volume rate [m3/s], >= 0
    double mass_kg_s = 0.0;           // gas mass rate [kg/s], >= 0
    double gas_density_kg_m3 = 0.0;   // [kg/m3], > 0 with a mass rate
    double start_s = 0.0;             // [s], >= 0
    double duration_s = 0.0;          // [s], >= 0; 0 = to the end of the run
};

/// The stated air volume of a branch [m3] (replaces area * length of its airway).
struct BranchVolume {
    std::string branch_id;
    double volume_m3 = 0.0;  // >= 0
};

/// A well-mixed volume at a node (a face ventilated by a duct, a stope) [m3].
struct MixingVolume {
    std::string node_id;
    double volume_m3 = 0.0;  // > 0
};

/// A blast: the gas of the charge released at once into the well-mixed volume of
/// `node_id` at `time_s`. The gas volume comes from the blasting inputs (CO or NOx
/// yield per kg of the explosive, calculate_blasting_flow_detailed); the volume is
/// the node's MixingVolume, else face_area_m2 * face_length_m of the inputs.
struct BlastRelease {
    std::string blast_id;
    std::string node_id;
    double time_s = 0.0;  // [s], >= 0
    BlastingParams blasting_params;
};

/// What to transport and how.
struct TransportModel {
    GasType gas = GasType::CO;
    RegulatoryStandard standard = RegulatoryStandard::DS024_Peru;
    double limit_ppm = 0.0;  // re-entry limit [ppm]; 0 = the regulation's (TWA, else ceiling)
    std::vector<ContaminantSource> sources;
    std::vector<BranchVolume> volumes;
    std::vector<MixingVolume> mixing_volumes;
    std::vector<BlastRelease> blasts;
    std::vector<std::string> monitor_nodes;  // time series kept for these nodes
};

struct TransportParams {
    double zero_flow_m3s = 1e-9;          // |Q| at or below it carries nothing [m3/s]
    double duration_s = 7200.0;           // transient run [s], > 0
    double output_step_s = 10.0;          // time between samples [s], > 0
    double arrival_threshold_ppm = 1e-3;  // first arrival: concentration above it [ppm]
};

// ---------------------------------------------------------------------------
// Steady results
// ---------------------------------------------------------------------------

struct TransportNodeResult {
    std::string node_id;
    bool atmosphere = false;          // fixed-pressure node (surface or reference)
    double throughflow_m3s = 0.0;     // air through the node [m3/s]
    double concentration_ppm = 0.0;   // mixed (atmosphere: the air arriving) [ppm]
    double air_age_s = 0.0;           // mean time since the air entered [s]
    std::vector<double> intake_share;  // share of each intake (SteadyTransportResult::intakes)
};

struct TransportBranchResult {
    std::string branch_id;
    std::string from_node;
    std::string to_node;
    double q_m3s = 0.0;              // signed, as balanced [m3/s]
    double volume_m3 = 0.0;          // stated, else airway A L, else 0 [m3]
    double travel_time_s = 0.0;      // V / |Q| (0 without flow) [s]
    double concentration_ppm = 0.0;  // air in the branch (after its own source) [ppm]
    double air_age_out_s = 0.0;      // age of the air leaving the branch [s]
};

struct SteadyTransportResult {
    GasType gas = GasType::CO;
    double limit_ppm = 0.0;
    std::string limit_ref;
    std::vector<TransportNodeResult> nodes;      // network result order
    std::vector<TransportBranchResult> branches;  // network result order
    std::vector<std::string> intakes;  // branches leaving the atmosphere, then inflow nodes
    double released_m3s = 0.0;          // total source gas [m3/s]
    double exhausted_m3s = 0.0;         // gas leaving to the atmosphere and outflows [m3/s]
    double mass_balance_residual_m3s = 0.0;  // released - exhausted
    // The part of that residual the air balance explains: sum over nodes of the
    // concentration times the node's air residual (air in - air out) [m3/s].
    double air_imbalance_m3s = 0.0;
    double linear_residual = 0.0;       // largest residual of the linear solves
    double share_residual = 0.0;        // max |sum of shares - 1| at nodes with flow
    // |residual - air_imbalance| <= 1e-9 (1 + released): transport loses no gas.
    bool mass_balance_closed = false;
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

// ---------------------------------------------------------------------------
// Transient results
// ---------------------------------------------------------------------------

struct TransientNodeResult {
    std::string node_id;
    std::optional<double> first_arrival_s;  // concentration first above the threshold
    double peak_ppm = 0.0;
    double peak_time_s = 0.0;
    bool exceeded_limit = false;
    // The moment the concentration falls and stays below the limit; 0 when never
    // above it; None when still above it at the end of the run.
    std::optional<double> reentry_s;
};

struct TransientSeries {
    std::string node_id;
    std::vector<double> concentration_ppm;  // at TransientTransportResult::times_s
};

struct TransientTransportResult {
    GasType gas = GasType::CO;
    double limit_ppm = 0.0;
    std::string limit_ref;
    std::vector<double> times_s;
    std::vector<TransientSeries> series;     // monitor_nodes order
    std::vector<TransientNodeResult> nodes;  // network result order
    double released_m3 = 0.0;    // gas released (sources and blasts) [m3]
    double exhausted_m3 = 0.0;   // gas that left the network [m3]
    double stored_m3 = 0.0;      // gas in airways and mixing volumes at the end [m3]
    double mass_balance_residual_m3 = 0.0;  // released - exhausted - stored
    // The part of that residual the air balance explains (concentration times the
    // node's air residual, integrated over the run) [m3].
    double air_imbalance_m3 = 0.0;
    // |residual - air_imbalance| <= 1e-9 (1 + released): transport loses no gas.
    bool mass_balance_closed = false;
    int steps = 0;
    double internal_step_s = 0.0;
    int max_parcels = 0;  // largest number of parcels in one branch
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

/// Contaminant transport on a converged balance. `network` is the model that was
/// balanced (airway areas and lengths), `balance` its converged result; neither
/// is modified. A balance that did not converge is a domain error.
class TransportSolver {
public:
    static SteadyTransportResult steady(const MineNetwork& network,
                                        const MineNetworkResult& balance,
                                        const TransportModel& model,
                                        const AtmosphericParams& atm = AtmosphericParams(),
                                        const TransportParams& params = TransportParams());
    static TransientTransportResult transient(const MineNetwork& network,
                                              const MineNetworkResult& balance,
                                              const TransportModel& model,
                                              const AtmosphericParams& atm = AtmosphericParams(),
                                              const TransportParams& params = TransportParams());
    /// The exhaust of a zone's diesel fleet as a node source: the CO or NOx (as NO2)
    /// emission of calculate_diesel_flow_detailed (derated engines, emission tier or
    /// factors, oxidation catalyst, simultaneity) as a mass rate, with the gas density
    /// of an ideal gas at the site pressure and dry bulb (NOx counted as NO2 mass).
    static ContaminantSource diesel_source(const DieselFleet& fleet, const std::string& node_id,
                                           GasType gas, const AtmosphericParams& atm,
                                           double simultaneity_factor,
                                           RegulatoryStandard standard);
    /// Gas volume of a blast [m3] (the CO or NOx yield of the charge).
    static double blast_gas_m3(const BlastingParams& blasting, GasType gas,
                               const AtmosphericParams& atm, RegulatoryStandard standard);
};

}  // namespace tirova
