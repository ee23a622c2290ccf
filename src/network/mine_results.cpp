// Figures of a finished Newton iteration: the convergence warning, the branch
// results (fixed quantities with the regulator, booster or seal they need, air
// velocities), the curve fans' operating points and the node pressures with the
// exchange of each fixed-pressure node with the outside.
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "internal.hpp"
#include "tirova/foundation.hpp"

namespace tirova {

void report_results(const MineNetwork& network, const Model& model,
                    const MineNetworkSolverParams& params, const NewtonOutcome& outcome,
                    MineNetworkResult& result) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    const std::vector<double>& q = outcome.q;
    const std::vector<double>& pressure = outcome.pressure;
    const int iteration = outcome.iterations;
    const double node_residual = outcome.node_residual;
    const double pressure_residual = outcome.pressure_residual;
    const bool non_finite = outcome.non_finite;
    const bool factor_failed = outcome.factor_failed;
    result.converged = outcome.converged;
    result.iterations = iteration;
    result.max_node_residual_m3s = node_residual;
    result.max_pressure_residual_pa = pressure_residual;

    if (non_finite) {
        result.warnings.emplace_back(
            "NO CONVERGIO: la iteracion produjo un valor no finito (revisar resistencias y "
            "presiones de la red). Resultados NO confiables.");
    } else if (factor_failed) {
        result.warnings.emplace_back(
            "NO CONVERGIO: la matriz nodal no pudo factorizarse (red mal condicionada). "
            "Resultados NO confiables.");
    } else if (!result.converged) {
        result.warnings.push_back(
            "NO CONVERGIO en " + fmt_int(iteration) + " iteraciones de Newton (residuo de nudos " +
            fmt_g6(node_residual) + " m3/s, tolerancia " + fmt_g6(params.node_tolerance_m3s) +
            "; residuo de presion " + fmt_g6(pressure_residual) + " Pa, tolerancia " +
            fmt_g6(params.pressure_tolerance_pa) + "). Resultados NO confiables.");
    }

    // Branch figures.
    for (std::size_t i = 0; i < nb; ++i) {
        MineBranchResult& out = result.branches[i];
        const double qi = q[i];
        out.q_m3s = qi;
        // A fixed quantity is reported as given: through m3/s and back it can move by
        // one rounding step (250 m3/min would read 250.00000000000003).
        out.q_m3min = model.fixed_q[i] ? *network.branches[i].fixed_q_m3min
                                       : qi * SECONDS_PER_MINUTE;
        out.pressure_drop_pa = model.r_total[i] * qi * std::fabs(qi);
        double curve_fans = 0.0;
        for (int f : model.branch_fans[i]) {
            const CompiledFan& fan = model.fans[static_cast<std::size_t>(f)];
            double p = 0.0;
            double slope = 0.0;
            fan_unit_pressure(fan, qi * SECONDS_PER_MINUTE / fan.units, p, slope);
            curve_fans += p;
        }
        out.fan_pressure_pa = network.branches[i].fan_pressure_pa + curve_fans;
        if (model.fixed_q[i]) {
            // Pressure the branch must lose beyond its own law, along the flow.
            const double dp = pressure[static_cast<std::size_t>(model.from[i])] -
                              pressure[static_cast<std::size_t>(model.to[i])];
            const double extra = dp - branch_law(model, i, qi).h;
            const double along = qi >= 0.0 ? extra : -extra;
            // A quantity so small that the regulator's resistance overflows is a seal too.
            const double regulator = along / (qi * qi);
            if (qi != 0.0 && along < 0.0) {
                out.required_booster_pa = -along;
            } else if (qi != 0.0 && std::isfinite(regulator)) {
                out.required_regulator_r_ns2m8 = regulator;
            } else if (std::fabs(extra) > params.pressure_tolerance_pa) {
                // No flow against a pressure difference: the limit of the regulator
                // as the flow tends to zero is a full seal, whatever the sign.
                out.requires_seal = true;
                out.seal_pressure_pa = extra;
                out.required_regulator_r_ns2m8 = std::numeric_limits<double>::infinity();
                const std::string given =
                    qi == 0.0 ? std::string("0") : fmt_g6(out.q_m3min) + " m3/min";
                std::string w = "Ramal '" + out.branch_id + "': caudal fijo " + given +
                                " contra una diferencia de presion de " + fmt_g6(extra) +
                                " Pa: requiere un sello completo (tapon o puerta cerrada; "
                                "regulador de resistencia infinita)";
                out.warnings.push_back(w);
                result.warnings.push_back(std::move(w));
            }
        }
        if (model.area[i] > 0.0) {
            out.velocity_mps = std::fabs(qi) / model.area[i];
            if (std::fabs(out.q_m3min) > 0.0) {
                // Tested on the single rounded quotient |Q| / A [m/min], as the airway
                // calculator does: through m/s and back, a flow of exactly 250 m/min can
                // land one rounding step above the limit. The text shows m/s times 60.
                const double v = out.velocity_mps * SECONDS_PER_MINUTE;
                const double v_test = std::fabs(out.q_m3min) / model.area[i];
                if (v_test < MIN_VELOCITY_M_MIN || v_test > MAX_VELOCITY_M_MIN) {
                    std::string w = velocity_warning(out.branch_id, v);
                    out.warnings.push_back(w);
                    result.warnings.push_back(std::move(w));
                }
            }
        }
    }

    // Fans.
    for (std::size_t f = 0; f < model.fans.size(); ++f) {
        const CompiledFan& fan = model.fans[f];
        const MineNetworkFan& in = network.fans[f];
        MineFanResult out;
        out.fan_id = in.fan_id;
        out.branch_id = in.branch_id;
        out.q_m3min = q[static_cast<std::size_t>(fan.branch)] * SECONDS_PER_MINUTE / fan.units;
        double slope = 0.0;
        fan_unit_pressure(fan, out.q_m3min, out.pressure_pa, slope);
        out.air_density_kg_m3 = model.air_density;
        out.density_factor = fan.density_factor;
        out.in_curve_range = out.q_m3min >= fan.q.front() && out.q_m3min <= fan.q.back();
        fan_power(in, out);
        if (!out.in_curve_range) {
            std::string w = "Ventilador '" + in.fan_id + "' (ramal '" + in.branch_id +
                            "'): caudal por unidad " + fmt_g6(out.q_m3min) +
                            " m3/min fuera del catalogo [" + fmt_g6(fan.q.front()) + ", " +
                            fmt_g6(fan.q.back()) +
                            "]: presion extrapolada (ultimo tramo prolongado por encima, presion "
                            "del primer punto por debajo o con flujo invertido). Punto de "
                            "operacion NO confiable.";
            result.warnings.push_back(std::move(w));
        }
        result.fans.push_back(std::move(out));
    }

    // Nodes: pressures and the exchange with the outside.
    std::vector<double> net(model.node_inflow);
    for (std::size_t i = 0; i < nb; ++i) {
        net[static_cast<std::size_t>(model.from[i])] -= q[i];
        net[static_cast<std::size_t>(model.to[i])] += q[i];
    }
    result.nodes.reserve(nn);
    for (std::size_t k = 0; k < nn; ++k) {
        MineNodeResult node;
        node.node_id = model.nodes[k];
        node.pressure_pa = pressure[k];
        node.fixed_pressure = model.node_fixed[k] != 0;
        // A fixed-pressure node takes from outside what the branches carry away.
        node.inflow_m3min = node.fixed_pressure
                                ? (model.node_inflow[k] - net[k]) * SECONDS_PER_MINUTE
                                : model.node_inflow_m3min[k];
        if (!is_finite(node.inflow_m3min) && result.converged) {
            // Flows near the largest double: what a surface node exchanges overflows.
            // No balance is reported with an infinite figure.
            result.converged = false;
            result.warnings.emplace_back(
                "NO CONVERGIO: la iteracion produjo un valor no finito (revisar resistencias y "
                "presiones de la red). Resultados NO confiables.");
        }
        result.nodes.push_back(std::move(node));
    }
}

}  // namespace tirova
