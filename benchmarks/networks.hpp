// Synthetic closed networks for the benchmarks: a square grid with a return
// branch carrying a fan, and a layered mine (intake and return shafts, levels of
// parallel drifts joined by crosscuts, stopes between levels, a main fan on the
// surface). benchmarks/bench_network.py builds the same networks in Python.
#pragma once

#include <string>

#include "tirova/network.hpp"

namespace tirova::bench {

inline NetworkBranch branch(std::string id, std::string from, std::string to, double r,
                            double fan = 0.0) {
    NetworkBranch b;
    b.branch_id = std::move(id);
    b.from_node = std::move(from);
    b.to_node = std::move(to);
    b.r_manual = r;
    b.fan_pressure_pa = fan;
    return b;
}

inline std::string label(const char* prefix, int i, int j) {
    std::string s(prefix);
    s.append(std::to_string(i)).append("_").append(std::to_string(j));
    return s;
}

/// n x n nodes; horizontal branches left to right, vertical top to bottom, then
/// a return branch with a 2000 Pa fan from the far corner back to the origin.
inline NetworkDefinition grid(int n) {
    NetworkDefinition net;
    net.branches.reserve(static_cast<std::size_t>(2 * n * (n - 1) + 1));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (j + 1 < n) {
                net.branches.push_back(branch(label("h", i, j), label("n", i, j),
                                              label("n", i, j + 1),
                                              0.02 + 0.001 * ((i * 7 + j * 3) % 11)));
            }
            if (i + 1 < n) {
                net.branches.push_back(branch(label("v", i, j), label("n", i, j),
                                              label("n", i + 1, j),
                                              0.02 + 0.001 * ((i * 5 + j) % 13)));
            }
        }
    }
    net.branches.push_back(branch("ret", label("n", n - 1, n - 1), "n0_0", 0.005, 2000.0));
    return net;
}

/// `levels` levels of `drifts` parallel drifts with `segments` segments each,
/// crosscuts between neighbouring drifts at every station, the intake shaft at
/// station 0 and the return shaft at the last station, one stope between
/// consecutive levels at every other station, and the surface fan branch.
inline NetworkDefinition mine(int levels, int drifts, int segments) {
    NetworkDefinition net;
    auto node = [](int level, int drift, int station) {
        std::string s("L");
        s.append(std::to_string(level)).append("D").append(std::to_string(drift));
        s.append("S").append(std::to_string(station));
        return s;
    };
    auto id = [&net](const char* kind) {
        std::string s(kind);
        s.append(std::to_string(net.branches.size()));
        return s;
    };
    for (int l = 0; l < levels; ++l) {
        const std::string intake_above = l == 0 ? "shaft-in-collar" : node(l - 1, 0, 0);
        const std::string return_above =
            l == 0 ? "shaft-out-collar" : node(l - 1, 0, segments);
        net.branches.push_back(branch(id("si"), intake_above, node(l, 0, 0), 0.002));
        net.branches.push_back(branch(id("so"), node(l, 0, segments), return_above, 0.002));
        for (int d = 0; d < drifts; ++d) {
            for (int s = 0; s < segments; ++s) {
                net.branches.push_back(branch(id("dr"), node(l, d, s), node(l, d, s + 1),
                                              0.01 + 0.002 * ((l + d + s) % 5)));
            }
        }
        for (int d = 0; d + 1 < drifts; ++d) {
            for (int s = 0; s <= segments; ++s) {
                net.branches.push_back(branch(id("xc"), node(l, d, s), node(l, d + 1, s),
                                              0.05 + 0.01 * ((l * 3 + s) % 4)));
            }
        }
        if (l + 1 < levels) {
            for (int s = 1; s < segments; s += 2) {
                net.branches.push_back(branch(id("st"), node(l + 1, drifts - 1, s),
                                              node(l, drifts - 1, s), 0.3 + 0.05 * (s % 3)));
            }
        }
    }
    net.branches.push_back(branch("intake", "superficie", "shaft-in-collar", 0.001));
    net.branches.push_back(branch("main-fan", "shaft-out-collar", "superficie", 0.001, 2500.0));
    return net;
}

}  // namespace tirova::bench
