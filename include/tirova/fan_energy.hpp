// Fan energy of a balanced mine network: where the air power goes (the energy
// identity of the square-law network, per fan, branch and boundary node) and the
// annual energy, cost and emissions of the fans over operating periods.
//
// Units: powers in kW, energy in kWh, flows in m3/s, pressures in Pa. Signs as
// the mine network solver's (+ = from_node -> to_node).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tirova/airways.hpp"
#include "tirova/atmosphere.hpp"
#include "tirova/mine_network.hpp"

namespace tirova {

// ---------------------------------------------------------------------------
// Air-power audit
// ---------------------------------------------------------------------------

struct MineAuditFan {
    std::string fan_id;
    std::string branch_id;
    double air_power_kw = 0.0;              // p Q of all units [kW]
    std::optional<double> shaft_power_kw;   // [kW]
    std::optional<double> input_power_kw;   // electrical [kW]
};

/// Power terms of one branch [kW]. Inputs: curve and fixed fans, natural
/// ventilation, required booster. Losses: friction, declared regulator, required
/// regulator. control_kw is what a fixed-quantity branch needs beyond its own
/// law: > 0 absorbed by the required regulator, < 0 given by the required booster.
struct MineAuditBranch {
    std::string branch_id;
    double q_m3s = 0.0;
    double friction_kw = 0.0;     // R |Q|^3
    double regulator_kw = 0.0;    // R_regulator |Q|^3
    double curve_fans_kw = 0.0;   // sum of curve fan pressures x Q
    double fixed_fan_kw = 0.0;    // fixed fan pressure x Q
    double nvp_kw = 0.0;          // natural ventilation pressure x Q
    double control_kw = 0.0;      // fixed-quantity regulation (see above)
};

/// A node that exchanges air with the outside: a surface node (with the
/// atmosphere) or a node with a fixed inflow or outflow. power_kw = p x inflow:
/// the flow power the exchange brings into the network (< 0: carries out).
struct MineAuditNode {
    std::string node_id;
    double pressure_pa = 0.0;
    double inflow_m3s = 0.0;
    double power_kw = 0.0;
};

struct MineEnergyAudit {
    std::vector<MineAuditFan> fans;        // input order
    std::vector<MineAuditBranch> branches; // input order
    std::vector<MineAuditNode> nodes;      // exchanging nodes, in node order
    // Power put in [kW]
    double curve_fans_kw = 0.0;
    double fixed_fans_kw = 0.0;
    double nvp_kw = 0.0;
    double nodes_kw = 0.0;                 // sum of p x inflow over the nodes
    double boosters_kw = 0.0;              // required boosters of fixed quantities
    double input_kw = 0.0;                 // sum of the five above
    // Power lost [kW]
    double friction_kw = 0.0;
    double regulators_kw = 0.0;
    double required_regulators_kw = 0.0;   // required regulators of fixed quantities
    double loss_kw = 0.0;                  // sum of the three above
    // Closure of the energy identity input = loss
    double closure_error_kw = 0.0;         // input - loss
    double closure_relative = 0.0;         // |input - loss| / max(input, loss)
    double closure_tolerance_kw = 0.0;     // bound from the solver's tolerances
    bool closed = false;                   // converged and |error| <= tolerance
    // Fan totals; absent when a fan has no figure
    double fans_air_power_kw = 0.0;
    std::optional<double> fans_shaft_power_kw;
    std::optional<double> fans_input_power_kw;
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

// ---------------------------------------------------------------------------
// Annual energy and cost
// ---------------------------------------------------------------------------

struct MineFanSpeed {
    std::string fan_id;
    double speed_ratio = 1.0;  // N / N_catalogue, > 0
};

/// An operating period of the year: its hours and the fans it runs at another
/// speed than the network declares.
struct MineOperatingPeriod {
    std::string name;
    double hours_per_year = 0.0;      // [h/year], >= 0
    std::vector<MineFanSpeed> speeds;
};

struct MineEnergyParams {
    std::vector<MineOperatingPeriod> periods;  // none: the year of economics.operating_hours
    // Price from energy_cost_per_kwh and, without periods, the hours from
    // operating_hours; the duct sizing fields are not read.
    EconomicParams economics;
    std::optional<double> co2_kg_per_kwh;      // emission factor [kg CO2/kWh], >= 0
};

struct MineFanPeriodEnergy {
    std::string fan_id;
    double speed_ratio = 1.0;
    std::optional<double> input_power_kw;  // [kW]
    std::optional<double> energy_kwh;      // [kWh/year]
    std::optional<double> cost;            // [currency/year]
    std::optional<double> co2_kg;          // [kg/year]
};

struct MinePeriodEnergy {
    std::string name;
    double hours_per_year = 0.0;
    bool converged = false;
    std::vector<MineFanPeriodEnergy> fans;  // input order
    std::optional<double> energy_kwh;       // all fans; absent when one has no figure
    std::optional<double> cost;
    std::optional<double> co2_kg;
};

struct MineFanAnnualEnergy {
    std::string fan_id;
    std::optional<double> energy_kwh;  // over the periods; absent when one has no figure
    std::optional<double> cost;
    std::optional<double> co2_kg;
};

struct MineAnnualEnergy {
    std::vector<MinePeriodEnergy> periods;
    std::vector<MineFanAnnualEnergy> fans;
    double hours_per_year = 0.0;       // sum of the periods
    double price_per_kwh = 0.0;
    std::optional<double> energy_kwh;  // all fans, all periods
    std::optional<double> cost;
    std::optional<double> co2_kg;
    std::vector<std::string> warnings;
    std::string biblio_ref;
};

class MineEnergyCalculator {
public:
    /// Air-power audit of a balance `result` of `network`: every term of the
    /// energy identity of the square-law network and its closure, checked against
    /// the bound the solver tolerances `params` allow.
    static MineEnergyAudit audit(const MineNetwork& network, const MineNetworkResult& result,
                                 const MineNetworkSolverParams& params =
                                     MineNetworkSolverParams());
    /// Annual energy, cost and emissions of the curve fans: one balance per
    /// operating period at the period's fan speeds.
    static MineAnnualEnergy annual(const MineNetwork& network, const AtmosphericParams& atm,
                                   const MineEnergyParams& energy,
                                   const MineNetworkSolverParams& params =
                                       MineNetworkSolverParams());
};

}  // namespace tirova
