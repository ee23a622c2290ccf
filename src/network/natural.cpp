// The mine in space: natural ventilation from the state of the air.
//
// Every branch whose two ends have an elevation carries air of its own mean
// temperature; the air outside, at the site's surface temperature, stands
// hydrostatic over the same elevations. Static pressures are gauged against the
// outside air at the same elevation, so a branch from elevation z_a to z_b gains
// the head (McPherson (2009), Cap. 8, sec. 8.2-8.3, the density form of the
// natural ventilation pressure: NVP = -g (loop integral of rho dz))
//   h_grav = (rho_outside - rho_column) g (z_b - z_a),  from -> to [Pa]
// which sums, around any closed loop, to -g sum(rho_column dz): the outside terms
// cancel exactly. Between two surface nodes the outside column closes the loop.
//
// Air state of a column (approximations): the pressure at elevation z is that
// of an isothermal hydrostatic atmosphere at the surface temperature through the
// site pressure, P(z) = P_site exp(-(z - z_site) / H), H = R_air T_site / g; the
// column's mean pressure over its elevations is the log-mean of its end
// pressures (the exact mean of that profile), and its density is the dry-air
// ideal gas at that pressure and the column's temperature (as the atmosphere
// subsystem computes densities). Each branch is then incompressible at its own
// density; no heat or moisture exchange is computed (temperatures are data);
// fan and friction pressures do not enter the densities (about 1 % of density
// per kPa); humidity is neglected (moist air is lighter by up to ~1 % at 30 C).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tirova/atmosphere.hpp"
#include "tirova/foundation.hpp"

namespace tirova {
namespace {
constexpr double STANDARD_GRAVITY_M_S2 = 9.80665;     // ISO 80000-3
constexpr double GAS_CONSTANT_DRY_AIR = 287.05;  // [J/(kg K)], as the atmosphere
constexpr double CELSIUS_OFFSET_K = 273.15;
}  // namespace

OutsideAir outside_air(const AtmosphericParams& atm) {
    const PathScope in_atm("atm", ROOT);
    require_finite(atm.altitude_masl, "altitude_masl [msnm] - Altitud del sitio");
    require_above_absolute_zero(atm.dry_bulb_temp_c,
                                "dry_bulb_temp_c [C] - Temperatura bulbo seco");
    OutsideAir air;
    air.altitude_masl = atm.altitude_masl;
    air.pressure_kpa = site_pressure_kpa(atm);
    require_positive(air.pressure_kpa, "barometric_pressure_kpa [kPa] - Presion del sitio");
    air.temp_c = atm.dry_bulb_temp_c;
    air.scale_height_m =
        GAS_CONSTANT_DRY_AIR * (atm.dry_bulb_temp_c + CELSIUS_OFFSET_K) / STANDARD_GRAVITY_M_S2;
    return air;
}

AirColumn air_column(const OutsideAir& outside, double z_from_m, double z_to_m, double temp_c) {
    const double h = outside.scale_height_m;
    const double p_from = outside.pressure_kpa * std::exp(-(z_from_m - outside.altitude_masl) / h);
    // Log-mean of P(z_from) and P(z_to): P(z_from) (1 - exp(-d)) / d, d = rise / H.
    const double d = (z_to_m - z_from_m) / h;
    const double p_mean = d == 0.0 ? p_from : p_from * (-std::expm1(-d) / d);
    AirColumn column;
    column.density_kg_m3 = air_density_from_pressure(p_mean, temp_c);
    column.outside_density_kg_m3 = air_density_from_pressure(p_mean, outside.temp_c);
    column.gravity_nvp_pa = (column.outside_density_kg_m3 - column.density_kg_m3) *
                            STANDARD_GRAVITY_M_S2 * (z_to_m - z_from_m);
    return column;
}

std::vector<MineNaturalLoop> natural_loops(const Model& model,
                                           const std::vector<MineBranchResult>& branches) {
    const std::size_t nn = model.nodes.size();
    const std::size_t nb = model.from.size();
    // Vertices: the nodes, with every surface node joined into one (the outside).
    const bool open = std::any_of(model.node_surface.begin(), model.node_surface.end(),
                                  [](unsigned char s) { return s != 0; });
    const int outside = static_cast<int>(nn);
    std::vector<int> vertex(nn);
    for (std::size_t k = 0; k < nn; ++k) {
        vertex[k] = model.node_surface[k] ? outside : static_cast<int>(k);
    }
    const std::size_t nv = nn + 1;
    std::vector<int> start(nv + 1, 0);
    const auto end_a = [&](std::size_t i) { return vertex[static_cast<std::size_t>(model.from[i])]; };
    const auto end_b = [&](std::size_t i) { return vertex[static_cast<std::size_t>(model.to[i])]; };
    for (std::size_t i = 0; i < nb; ++i) {
        ++start[static_cast<std::size_t>(end_a(i)) + 1];
        ++start[static_cast<std::size_t>(end_b(i)) + 1];
    }
    for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
    std::vector<int> incident(static_cast<std::size_t>(start[nv]));
    {
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < nb; ++i) {
            incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(end_a(i))]++)] =
                static_cast<int>(i);
            incident[static_cast<std::size_t>(fill[static_cast<std::size_t>(end_b(i))]++)] =
                static_cast<int>(i);
        }
    }
    // Breadth-first spanning forest (from the outside first: short loops through it).
    std::vector<int> parent(nv, -1), parent_branch(nv, -1), depth(nv, -1);
    std::vector<unsigned char> tree(nb, 0);
    std::vector<int> queue;
    queue.reserve(nv);
    std::vector<int> roots;
    if (open) roots.push_back(outside);
    for (std::size_t k = 0; k < nn; ++k) roots.push_back(vertex[k]);
    for (const int root : roots) {
        if (depth[static_cast<std::size_t>(root)] >= 0) continue;
        depth[static_cast<std::size_t>(root)] = 0;
        queue.clear();
        queue.push_back(root);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            const auto uu = static_cast<std::size_t>(u);
            for (int e = start[uu]; e < start[uu + 1]; ++e) {
                const int i = incident[static_cast<std::size_t>(e)];
                const auto ui = static_cast<std::size_t>(i);
                const int w = end_a(ui) == u ? end_b(ui) : end_a(ui);
                const auto uw = static_cast<std::size_t>(w);
                if (depth[uw] >= 0) continue;
                depth[uw] = depth[uu] + 1;
                parent[uw] = u;
                parent_branch[uw] = i;
                tree[ui] = 1;
                queue.push_back(w);
            }
        }
    }
    // One loop per branch outside the tree: the branch from its from end to its to
    // end, then the tree path back from the to end to the from end.
    std::vector<MineNaturalLoop> loops;
    std::vector<int> path, sense, down;
    for (std::size_t i = 0; i < nb; ++i) {
        if (tree[i]) continue;
        path.assign(1, static_cast<int>(i));
        sense.assign(1, 1);
        down.clear();
        int u = end_a(i);
        int w = end_b(i);
        bool through = u == outside || w == outside;
        // Climb from the to end (each tree branch traversed child -> parent) and from
        // the from end (traversed parent -> child, appended reversed) until they meet.
        while (u != w) {
            const bool climb_w =
                depth[static_cast<std::size_t>(w)] >= depth[static_cast<std::size_t>(u)];
            int& v = climb_w ? w : u;
            const auto uv = static_cast<std::size_t>(v);
            const int b = parent_branch[uv];
            if (climb_w) {
                path.push_back(b);
                sense.push_back(end_a(static_cast<std::size_t>(b)) == v ? 1 : -1);
            } else {
                down.push_back(b);
                // parent -> child is along the branch when the child is its to end.
                down.push_back(end_b(static_cast<std::size_t>(b)) == v ? 1 : -1);
            }
            v = parent[uv];
            if (v == outside) through = true;
        }
        for (std::size_t k = down.size(); k >= 2; k -= 2) {
            path.push_back(down[k - 2]);
            sense.push_back(down[k - 1]);
        }
        MineNaturalLoop loop;
        loop.through_surface = through;
        loop.branch_ids.reserve(path.size());
        for (std::size_t k = 0; k < path.size(); ++k) {
            const MineBranchResult& br = branches[static_cast<std::size_t>(path[k])];
            loop.branch_ids.push_back(br.branch_id);
            loop.gravity_nvp_pa += sense[k] * br.gravity_nvp_pa;
            loop.nvp_pa += sense[k] * (br.gravity_nvp_pa + br.nvp_pa);
        }
        loop.directions = sense;
        loops.push_back(std::move(loop));
    }
    return loops;
}

}  // namespace tirova
