// Where the air power of a balanced mine network goes, and what its fans cost in
// a year.
//
// Energy identity of a network (Tellegen's theorem; Penfield, Spence y Duinker
// (1970)): for any node pressures p and any flows Q that satisfy the node law
// with external inflows E,
//   sum over branches (p_from - p_to) Q = sum over nodes p_n E_n,
// only the nodes that exchange air with the outside (surface nodes, fixed inflows)
// contributing. With the square law p_from - p_to = (R + R_reg) Q|Q| - fans - NVP
// of every balanced branch this reads
//   fans + NVP + sum p_n E_n = R|Q|^3 + R_reg|Q|^3,
// the power put in equals the power lost (McPherson (2009), Cap. 7 y Cap. 10,
// potencia de aire p Q). It holds for incompressible flow: where the density
// changes along the network (deep shafts, large heat loads) the flow work
// needs the thermodynamic treatment (McPherson (2009), Cap. 8) and this balance
// is the square-law model's own, not the air's.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "tirova/fan_energy.hpp"
#include "tirova/foundation.hpp"

namespace tirova {
namespace {

constexpr double WATTS_PER_KW = 1000.0;
// Longest year [h] (leap year).
constexpr double HOURS_PER_LEAP_YEAR = 8784.0;

constexpr const char* AUDIT_REF =
    "Identidad de energia de la red (teorema de Tellegen; Penfield, Spence y Duinker (1970)): "
    "sum de ramales (p_i - p_j) Q = sum de nudos p E; potencia de aire p Q y leyes de "
    "ventiladores, McPherson (2009), Cap. 7 y Cap. 10. Flujo incompresible (ley cuadratica)";

constexpr const char* ANNUAL_REF =
    "Energia anual = potencia de entrada x horas por periodo, un balance de Newton por periodo "
    "a sus velocidades (leyes de afinidad, McPherson (2009), Cap. 10)";

void add(std::optional<double>& total, const std::optional<double>& term) {
    if (total && term) {
        *total += *term;
    } else {
        total.reset();
    }
}

}  // namespace

MineEnergyAudit MineEnergyCalculator::audit(const MineNetwork& network,
                                            const MineNetworkResult& result,
                                            const MineNetworkSolverParams& params) {
    {
        const PathScope in_params("params", ARGUMENT);
        require_positive(params.node_tolerance_m3s,
                         "node_tolerance_m3s [m3/s] - Tolerancia de la ley de nudos");
        require_positive(params.pressure_tolerance_pa,
                         "pressure_tolerance_pa [Pa] - Tolerancia de presion de los ramales");
    }
    const std::size_t nb = network.branches.size();
    const std::size_t nf = network.fans.size();
    {
        const PathScope in_result("result", ARGUMENT);
        if (result.branches.size() != nb || result.fans.size() != nf) {
            throw_domain_error("el resultado no corresponde a la red (numero de ramales o "
                               "ventiladores distinto).");
        }
        PathScope in_branch("branches");
        for (std::size_t i = 0; i < nb; ++i) {
            in_branch.set_index(i);
            if (result.branches[i].branch_id != network.branches[i].branch_id) {
                throw_domain_error("el resultado no corresponde a la red (ramal '" +
                                       result.branches[i].branch_id + "' en lugar de '" +
                                       network.branches[i].branch_id + "').",
                                   "branch_id");
            }
        }
    }
    std::unordered_map<std::string, double> pressure;
    for (const MineNodeResult& node : result.nodes) pressure.emplace(node.node_id, node.pressure_pa);
    const auto node_pressure = [&](const std::string& id) {
        const auto it = pressure.find(id);
        if (it == pressure.end()) {
            const PathScope in_result("result", ARGUMENT);
            throw_domain_error("el resultado no trae la presion del nodo '" + id + "'.", "nodes");
        }
        return it->second;
    };

    MineEnergyAudit audit;
    audit.biblio_ref = AUDIT_REF;
    std::unordered_map<std::string, std::size_t> branch_of;
    for (std::size_t i = 0; i < nb; ++i) branch_of.emplace(network.branches[i].branch_id, i);
    std::vector<double> curve_pa(nb, 0.0);
    std::optional<double> shaft = 0.0;
    std::optional<double> input = 0.0;
    for (std::size_t f = 0; f < nf; ++f) {
        const MineFanResult& fan = result.fans[f];
        const auto it = branch_of.find(fan.branch_id);
        if (fan.fan_id != network.fans[f].fan_id || it == branch_of.end()) {
            const PathScope in_result("result", ARGUMENT);
            const PathScope in_fan("fans", f);
            throw_domain_error("el resultado no corresponde a la red (ventilador '" +
                                   fan.fan_id + "').",
                               "fan_id");
        }
        curve_pa[it->second] += fan.pressure_pa;  // fans in series on a branch add
        audit.fans.push_back({fan.fan_id, fan.branch_id, fan.air_power_kw, fan.shaft_power_kw,
                              fan.input_power_kw});
        audit.fans_air_power_kw += fan.air_power_kw;
        add(shaft, fan.shaft_power_kw);
        add(input, fan.input_power_kw);
    }
    audit.fans_shaft_power_kw = shaft;
    audit.fans_input_power_kw = input;

    // Branch terms, in W while summing.
    double curve_w = 0.0, fixed_w = 0.0, nvp_w = 0.0, booster_w = 0.0;
    double friction_w = 0.0, regulator_w = 0.0, required_w = 0.0;
    double magnitude_w = 0.0;   // sum of |terms|, for the rounding bound
    double free_flow = 0.0;     // sum of |Q| over branches of free flow [m3/s]
    audit.branches.reserve(nb);
    for (std::size_t i = 0; i < nb; ++i) {
        const MineNetworkBranch& b = network.branches[i];
        const MineBranchResult& r = result.branches[i];
        const double q = r.q_m3s;
        MineAuditBranch out;
        out.branch_id = b.branch_id;
        out.q_m3s = q;
        // The drop R Q|Q|, in the solver's order of its law, times Q: each factor a
        // figure of the balance, where Q^3 alone underflows or overflows (1 Pa across
        // R = 1e308 Ns2/m8 moves 1e-154 m3/s, whose cube is below the doubles).
        const double friction = r.r_ns2m8 * q * std::fabs(q) * q;
        const double regulator = r.regulator_r_ns2m8 * q * std::fabs(q) * q;
        const double curve = curve_pa[i] * q;
        const double fixed = b.fan_pressure_pa * q;
        const double nvp = b.nvp_pa * q;
        double control = 0.0;
        const double dp = node_pressure(b.from_node) - node_pressure(b.to_node);
        if (r.fixed_quantity) {
            // What the branch loses beyond its own law at the held flow: the
            // required regulator (> 0) or booster (< 0).
            const double law = (r.r_ns2m8 + r.regulator_r_ns2m8) * q * std::fabs(q) -
                               b.fan_pressure_pa - b.nvp_pa - curve_pa[i];
            control = (dp - law) * q;
        } else {
            free_flow += std::fabs(q);
        }
        out.friction_kw = friction / WATTS_PER_KW;
        out.regulator_kw = regulator / WATTS_PER_KW;
        out.curve_fans_kw = curve / WATTS_PER_KW;
        out.fixed_fan_kw = fixed / WATTS_PER_KW;
        out.nvp_kw = nvp / WATTS_PER_KW;
        out.control_kw = control / WATTS_PER_KW;
        friction_w += friction;
        regulator_w += regulator;
        curve_w += curve;
        fixed_w += fixed;
        nvp_w += nvp;
        if (control >= 0.0) {
            required_w += control;
        } else {
            booster_w -= control;
        }
        magnitude_w += std::fabs(friction) + std::fabs(regulator) + std::fabs(curve) +
                       std::fabs(fixed) + std::fabs(nvp) + std::fabs(control);
        audit.branches.push_back(std::move(out));
    }

    // Boundary nodes.
    double nodes_w = 0.0;
    double free_pressure = 0.0;  // sum of |p| over nodes of free pressure [Pa]
    for (const MineNodeResult& node : result.nodes) {
        if (!node.fixed_pressure) free_pressure += std::fabs(node.pressure_pa);
        if (!node.fixed_pressure && node.inflow_m3min == 0.0) continue;
        MineAuditNode out;
        out.node_id = node.node_id;
        out.pressure_pa = node.pressure_pa;
        out.inflow_m3s = node.inflow_m3min / SECONDS_PER_MINUTE;
        const double power = node.pressure_pa * out.inflow_m3s;
        out.power_kw = power / WATTS_PER_KW;
        nodes_w += power;
        magnitude_w += std::fabs(power);
        audit.nodes.push_back(std::move(out));
    }

    const double input_w = curve_w + fixed_w + nvp_w + nodes_w + booster_w;
    const double loss_w = friction_w + regulator_w + required_w;
    audit.curve_fans_kw = curve_w / WATTS_PER_KW;
    audit.fixed_fans_kw = fixed_w / WATTS_PER_KW;
    audit.nvp_kw = nvp_w / WATTS_PER_KW;
    audit.nodes_kw = nodes_w / WATTS_PER_KW;
    audit.boosters_kw = booster_w / WATTS_PER_KW;
    audit.input_kw = input_w / WATTS_PER_KW;
    audit.friction_kw = friction_w / WATTS_PER_KW;
    audit.regulators_kw = regulator_w / WATTS_PER_KW;
    audit.required_regulators_kw = required_w / WATTS_PER_KW;
    audit.loss_kw = loss_w / WATTS_PER_KW;
    const double error_w = input_w - loss_w;
    audit.closure_error_kw = error_w / WATTS_PER_KW;
    const double scale = std::max(std::fabs(input_w), std::fabs(loss_w));
    audit.closure_relative = scale > 0.0 ? std::fabs(error_w) / scale : 0.0;
    // A converged balance leaves each free branch within pressure_tolerance of its
    // law and each free node within node_tolerance of its law: the identity then
    // closes within the sum of those residuals times the flows and pressures they
    // multiply, plus the rounding of the sums.
    const double bound_w =
        params.pressure_tolerance_pa * free_flow + params.node_tolerance_m3s * free_pressure +
        static_cast<double>(nb + result.nodes.size() + 4) * DBL_EPSILON * magnitude_w;
    audit.closure_tolerance_kw = bound_w / WATTS_PER_KW;
    const bool within = std::fabs(error_w) <= bound_w;
    // Powers beyond the range of the doubles (an inf - inf error), or tolerances so
    // loose that the bound overflows: no closure can be claimed either way.
    const bool finite = is_finite(error_w) && is_finite(bound_w);
    audit.closed = result.converged && finite && within;
    if (!result.converged) {
        audit.warnings.emplace_back(
            "Balance NO convergido: la identidad de energia no se verifica (error de cierre " +
            fmt_g6(audit.closure_error_kw) + " kW). Auditoria NO confiable.");
    } else if (!finite) {
        audit.warnings.emplace_back(
            "La identidad de energia no se verifica: su error (" +
            fmt_g6(audit.closure_error_kw) + " kW) o su cota de cierre (" +
            fmt_g6(audit.closure_tolerance_kw) +
            " kW) no es finita (potencias o tolerancias fuera del rango de los numeros). "
            "Auditoria NO confiable.");
    } else if (!within) {
        audit.warnings.emplace_back(
            "FALLA: el balance convergido no cierra la identidad de energia: error " +
            fmt_g6(audit.closure_error_kw) + " kW (relativo " + fmt_g6(audit.closure_relative) +
            "), tolerancia " + fmt_g6(audit.closure_tolerance_kw) +
            " kW. Resultados NO confiables.");
    }
    for (const MineFanResult& fan : result.fans) {
        if (!fan.power_note.empty()) audit.warnings.push_back(fan.power_note);
    }
    return audit;
}

MineAnnualEnergy MineEnergyCalculator::annual(const MineNetwork& network,
                                              const AtmosphericParams& atm,
                                              const MineEnergyParams& energy,
                                              const MineNetworkSolverParams& params) {
    MineAnnualEnergy out;
    out.biblio_ref = ANNUAL_REF;
    std::vector<MineOperatingPeriod> periods = energy.periods;
    {
        const PathScope in_energy("energy", ARGUMENT);
        {
            const PathScope in_economics("economics");
            require_non_negative(energy.economics.energy_cost_per_kwh,
                                 "energy_cost_per_kwh [/kWh] - Precio de la energia");
            if (periods.empty()) {
                require_non_negative(energy.economics.operating_hours,
                                     "operating_hours [h/ano] - Horas de operacion");
            }
        }
        if (energy.co2_kg_per_kwh) {
            require_non_negative(*energy.co2_kg_per_kwh,
                                 "co2_kg_per_kwh [kg/kWh] - Factor de emision", "co2_kg_per_kwh");
        }
        PathScope in_period("periods");
        double hours = 0.0;
        for (std::size_t k = 0; k < periods.size(); ++k) {
            in_period.set_index(k);
            const MineOperatingPeriod& period = periods[k];
            require_non_negative(period.hours_per_year,
                                 "hours_per_year [h/ano] - Horas del periodo");
            PathScope in_speed("speeds");
            for (std::size_t s = 0; s < period.speeds.size(); ++s) {
                in_speed.set_index(s);
                const MineFanSpeed& speed = period.speeds[s];
                std::size_t count = 0;
                for (const MineNetworkFan& fan : network.fans) count += fan.fan_id == speed.fan_id;
                if (count != 1) {
                    throw_domain_error("el ventilador '" + speed.fan_id +
                                           (count == 0 ? "' no existe en la red."
                                                       : "' no es unico en la red."),
                                       "fan_id");
                }
                for (std::size_t before = 0; before < s; ++before) {
                    if (period.speeds[before].fan_id == speed.fan_id) {
                        throw_domain_error("velocidad repetida del ventilador '" + speed.fan_id +
                                               "' en el periodo.",
                                           "fan_id");
                    }
                }
                require_positive(speed.speed_ratio,
                                 "speed_ratio - Relacion de velocidad N/N_catalogo");
            }
            hours += period.hours_per_year;
        }
        if (hours > HOURS_PER_LEAP_YEAR) {
            throw_domain_error("las horas de los periodos suman " + fmt_g6(hours) +
                               " h, mas que un ano (" + fmt_g6(HOURS_PER_LEAP_YEAR) + " h).");
        }
    }
    if (periods.empty()) {
        MineOperatingPeriod year;
        year.name = "anual";
        year.hours_per_year = energy.economics.operating_hours;
        periods.push_back(std::move(year));
    }
    const double price = energy.economics.energy_cost_per_kwh;
    out.price_per_kwh = price;

    std::vector<std::optional<double>> fan_energy(network.fans.size(), 0.0);
    std::optional<double> total = 0.0;
    for (const MineOperatingPeriod& period : periods) {
        MineNetwork at_speed = network;
        for (const MineFanSpeed& speed : period.speeds) {
            for (MineNetworkFan& fan : at_speed.fans) {
                if (fan.fan_id == speed.fan_id) fan.speed_ratio = speed.speed_ratio;
            }
        }
        const MineNetworkResult balance = MineNetworkSolver::solve(at_speed, atm, params);
        MinePeriodEnergy row;
        row.name = period.name;
        row.hours_per_year = period.hours_per_year;
        row.converged = balance.converged;
        row.energy_kwh = 0.0;
        if (!balance.converged) {
            out.warnings.push_back("Periodo '" + period.name +
                                   "': balance NO convergido; energia no calculada.");
        }
        for (std::size_t f = 0; f < balance.fans.size(); ++f) {
            const MineFanResult& fan = balance.fans[f];
            MineFanPeriodEnergy e;
            e.fan_id = fan.fan_id;
            e.speed_ratio = fan.speed_ratio;
            if (balance.converged && fan.input_power_kw) {
                e.input_power_kw = fan.input_power_kw;
                e.energy_kwh = *fan.input_power_kw * period.hours_per_year;
            } else if (balance.converged) {
                out.warnings.push_back("Periodo '" + period.name + "': " + fan.power_note);
            }
            add(row.energy_kwh, e.energy_kwh);
            add(fan_energy[f], e.energy_kwh);
            if (e.energy_kwh) {
                e.cost = *e.energy_kwh * price;
                if (energy.co2_kg_per_kwh) e.co2_kg = *e.energy_kwh * *energy.co2_kg_per_kwh;
            }
            row.fans.push_back(std::move(e));
        }
        if (row.energy_kwh) {
            row.cost = *row.energy_kwh * price;
            if (energy.co2_kg_per_kwh) row.co2_kg = *row.energy_kwh * *energy.co2_kg_per_kwh;
        }
        add(total, row.energy_kwh);
        out.hours_per_year += period.hours_per_year;
        out.periods.push_back(std::move(row));
    }
    for (std::size_t f = 0; f < network.fans.size(); ++f) {
        MineFanAnnualEnergy e;
        e.fan_id = network.fans[f].fan_id;
        e.energy_kwh = fan_energy[f];
        if (e.energy_kwh) {
            e.cost = *e.energy_kwh * price;
            if (energy.co2_kg_per_kwh) e.co2_kg = *e.energy_kwh * *energy.co2_kg_per_kwh;
        }
        out.fans.push_back(std::move(e));
    }
    out.energy_kwh = total;
    if (total) {
        out.cost = *total * price;
        if (energy.co2_kg_per_kwh) out.co2_kg = *total * *energy.co2_kg_per_kwh;
        // Every figure is a share of the year's energy: a finite total cost and
        // emission keep each of them finite.
        const PathScope in_energy("energy", ARGUMENT);
        if (!is_finite(*out.cost)) {
            const PathScope in_economics("economics");
            throw_domain_error("el costo anual (" + fmt_g6(*total) + " kWh x " + fmt_g6(price) +
                                   " /kWh) desborda el rango de los numeros.",
                               "energy_cost_per_kwh");
        }
        if (out.co2_kg && !is_finite(*out.co2_kg)) {
            throw_domain_error("las emisiones anuales (" + fmt_g6(*total) + " kWh x " +
                                   fmt_g6(*energy.co2_kg_per_kwh) +
                                   " kg/kWh) desbordan el rango de los numeros.",
                               "co2_kg_per_kwh");
        }
    }
    if (out.hours_per_year == 0.0) {
        out.warnings.emplace_back(
            "Las horas de operacion suman 0 h: energia anual nula (revisar operating_hours o "
            "los periodos).");
    }
    return out;
}

}  // namespace tirova
