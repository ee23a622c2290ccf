// Speed and energy of the curve fans of a mine network.
//
// Affinity (fan) laws, McPherson (2009), Cap. 10, sec. 10.5: between speeds N1 and
// N2 at corresponding points Q2 = Q1 (N2/N1), p2 = p1 (N2/N1)^2, P2 = P1 (N2/N1)^3
// and the efficiency is unchanged; at one speed and flow, pressure and power scale
// with the density, the efficiency again unchanged (ec. 10.28). Valid for a fan
// whose Reynolds number stays high (no scale or viscous effects): speeds far from
// the catalogue's, above about 1.5 or below about 0.3 of it, are beyond what a
// catalogue curve tests.
//
// Air power of a fan: fan total pressure x volume flow. Total efficiency is air
// power / shaft power; static efficiency is fan static pressure (total pressure less
// the velocity pressure at the outlet, rho/2 (Q/A)^2) x flow / shaft power
// (McPherson (2009), sec. 10.2.2).
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal.hpp"
#include "tirova/foundation.hpp"
#include "tirova/mine_network.hpp"

namespace tirova {
namespace {

constexpr double WATTS_PER_KW = 1000.0;

// An efficiency in (0, 1].
void require_efficiency(double value, std::string_view label, const char* field) {
    require_positive(value, label, field);
    if (value > 1.0) {
        throw_domain_error("El parametro '" + std::string(field) +
                               "' no puede superar 1 (eficiencia en (0, 1]). Valor recibido: " +
                               fmt_f6(value),
                           field);
    }
}

// Value of the per-point data `values` at catalogue flow `q` (inside the
// catalogue): linear interpolation on the segment the pressure uses.
double interpolate(const std::vector<FanCurvePoint>& points, double q,
                   const std::optional<double> FanCurvePoint::*member) {
    std::size_t i = 0;
    const auto upper = std::lower_bound(
        points.begin() + 1, points.end() - 1, q,
        [](const FanCurvePoint& p, double x) { return p.q_m3min < x; });
    i = static_cast<std::size_t>(upper - points.begin()) - 1;
    const FanCurvePoint& a = points[i];
    const FanCurvePoint& b = points[i + 1];
    const double ya = *(a.*member);
    const double yb = *(b.*member);
    return ya + (q - a.q_m3min) / (b.q_m3min - a.q_m3min) * (yb - ya);
}

}  // namespace

void validate_fan_energy(const MineNetworkFan& fan) {
    require_positive(fan.speed_ratio, "speed_ratio - Relacion de velocidad N/N_catalogo",
                     "speed_ratio");
    if (fan.efficiency) {
        require_efficiency(*fan.efficiency, "efficiency - Eficiencia constante del ventilador",
                           "efficiency");
    }
    require_efficiency(fan.drive_efficiency,
                       "drive_efficiency - Eficiencia del motor y la transmision",
                       "drive_efficiency");
    const FanCurve& curve = fan.curve;
    const PathScope in_curve("curve");
    require_non_negative(curve.outlet_area_m2,
                         "outlet_area_m2 [m2] - Area de salida del ventilador", "outlet_area_m2");
    const bool efficiencies = curve.points.front().efficiency.has_value();
    const bool powers = curve.points.front().shaft_power_kw.has_value();
    {
        PathScope in_point("points");
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            in_point.set_index(i);
            const FanCurvePoint& point = curve.points[i];
            if (point.efficiency.has_value() != efficiencies ||
                point.shaft_power_kw.has_value() != powers) {
                throw_domain_error(
                    "la eficiencia y la potencia al eje de la curva se dan en todos sus puntos o "
                    "en ninguno.",
                    point.efficiency.has_value() != efficiencies ? "efficiency"
                                                                 : "shaft_power_kw");
            }
            if (point.efficiency) {
                require_efficiency(*point.efficiency,
                                   "efficiency - Eficiencia del punto de catalogo", "efficiency");
            }
            if (point.shaft_power_kw) {
                require_positive(*point.shaft_power_kw,
                                 "shaft_power_kw [kW] - Potencia al eje del punto de catalogo",
                                 "shaft_power_kw");
            }
            // The affinity-scaled point must stay a curve of finite, positive,
            // increasing flows and finite pressures.
            const double q = point.q_m3min * fan.speed_ratio;
            const double p = point.pressure_pa * (fan.speed_ratio * fan.speed_ratio);
            const bool increasing = i == 0 || q > curve.points[i - 1].q_m3min * fan.speed_ratio;
            if (!(is_finite(q) && q > 0.0 && is_finite(p) && increasing)) {
                throw_domain_error("speed_ratio " + fmt_g6(fan.speed_ratio) +
                                       " lleva la curva fuera de los numeros representables.",
                                   "q_m3min");
            }
        }
    }
    if (efficiencies && powers) {
        throw_domain_error(
            "la curva da eficiencia y potencia al eje: declare solo una de las dos.",
            "points");
    }
    if (fan.efficiency && (efficiencies || powers)) {
        throw_domain_error(
            "el ventilador declara una eficiencia constante y su curva trae eficiencia o "
            "potencia: declare solo una fuente.",
            "points");
    }
    if (curve.static_efficiency && (efficiencies || fan.efficiency) &&
        !(curve.outlet_area_m2 > 0.0)) {
        throw_domain_error(
            "una eficiencia estatica requiere outlet_area_m2 > 0 (presion de velocidad a la "
            "salida del ventilador).",
            "outlet_area_m2");
    }
}

void compile_fan_points(const MineNetworkFan& fan, CompiledFan& compiled) {
    const double n = fan.speed_ratio;
    const double n2 = n * n;
    compiled.q.clear();
    compiled.p.clear();
    for (const FanCurvePoint& point : fan.curve.points) {
        compiled.q.push_back(point.q_m3min * n);
        compiled.p.push_back(point.pressure_pa * n2);
    }
}

void fan_power(const MineNetworkFan& fan, MineFanResult& out) {
    const FanCurve& curve = fan.curve;
    const double n = fan.speed_ratio;
    const double units = static_cast<double>(fan.parallel_units);
    const double q_unit_m3s = out.q_m3min / SECONDS_PER_MINUTE;
    const double air_w = units * out.pressure_pa * q_unit_m3s;
    out.speed_ratio = n;
    out.air_power_kw = air_w / WATTS_PER_KW;

    const bool efficiencies = curve.points.front().efficiency.has_value();
    const bool powers = curve.points.front().shaft_power_kw.has_value();
    const std::string who = "Ventilador '" + fan.fan_id + "': ";
    if (!efficiencies && !powers && !fan.efficiency) {
        out.power_note = who +
                         "sin eficiencia ni potencia al eje en la curva ni eficiencia "
                         "constante: potencia al eje y de entrada no calculadas.";
        return;
    }
    if (!out.in_curve_range) {
        out.power_note = who +
                         "punto de operacion fuera del catalogo: potencia al eje y de entrada "
                         "no calculadas.";
        return;
    }
    // The corresponding catalogue point (affinity laws), held inside the catalogue
    // against the rounding of Q / N.
    const double q_cat = std::clamp(out.q_m3min / n, curve.points.front().q_m3min,
                                    curve.points.back().q_m3min);
    double shaft_w = 0.0;
    if (powers) {
        const double p_cat_kw = interpolate(curve.points, q_cat, &FanCurvePoint::shaft_power_kw);
        shaft_w = units * p_cat_kw * WATTS_PER_KW * out.density_factor * (n * n * n);
        out.efficiency = air_w / shaft_w;
    } else {
        const double eta = fan.efficiency
                               ? *fan.efficiency
                               : interpolate(curve.points, q_cat, &FanCurvePoint::efficiency);
        double useful_w = air_w;
        if (curve.static_efficiency) {
            const double v = q_unit_m3s / curve.outlet_area_m2;
            const double static_pa = out.pressure_pa - 0.5 * out.air_density_kg_m3 * v * v;
            if (!(static_pa > 0.0)) {
                out.power_note = who + "presion estatica del ventilador " + fmt_g6(static_pa) +
                                 " Pa <= 0 en el punto de operacion: la eficiencia estatica no "
                                 "da la potencia al eje.";
                return;
            }
            useful_w = units * static_pa * q_unit_m3s;
        }
        shaft_w = useful_w / eta;
        out.efficiency = eta;
    }
    out.shaft_power_kw = shaft_w / WATTS_PER_KW;
    out.input_power_kw = shaft_w / fan.drive_efficiency / WATTS_PER_KW;
}

}  // namespace tirova
