// Newton balance of a mine ventilation network: the solve as a short driver over
// the rooms of src/network (model, known parts, nodal matrix, iteration, results).
//
// Branch law, with Q in m3/s and pressures in Pa (McPherson (2009), Cap. 7):
//   h(Q) = (R + R_regulator) Q |Q| - sum of curve fans F(Q) - fixed fan - NVP
// A fixed-quantity branch leaves the unknowns: its flow enters the node law as
// a known exchange, and its end pressures give the regulator or booster needed.
#include "tirova/mine_network.hpp"

#include <utility>

#include "internal.hpp"
#include "tirova/network.hpp"

namespace tirova {
namespace {

// Reference text attached as biblio_ref to each result, both from a full solve and from a re-solve
// on a kept model.
constexpr const char* NEWTON_REF =
    "Todini y Pilati (1988), metodo del gradiente global (Newton nodal); "
    "McPherson (2009), Cap. 7, sec. 7.2.1 (leyes de Kirchhoff) y Cap. 10, ec. 10.28 "
    "(curvas de ventilador a densidad de sitio)";

}  // namespace

// Validates the network, compiles it into a Model, optionally scales the resistances, checks the
// result, builds the free unknowns and the nodal matrix, runs Newton and reports. With keep_model
// set, the compiled model, free system, branch results and natural loops are left in structure for
// resolve_mine_network.
MineNetworkResult solve_mine_network(const MineNetwork& network, const AtmosphericParams& atm,
                                     const MineNetworkSolverParams& params,
                                     MineNetworkStructure& structure, bool keep_model,
                                     const std::vector<double>* r_multipliers) {
    // Cleared first so that, if validation or compilation throws, structure is not marked as
    // holding a usable model from an earlier call.
    structure.model_valid = false;
    const NameIndex branch_index = validate_mine_network(network, params);
    MineNetworkResult result;
    result.biblio_ref = NEWTON_REF;
    Model model = compile_model(network, atm, branch_index, result.branches);
    // Multipliers are indexed by branch position, so the vector needs one entry per branch.
    // Example: a compiled 0.5 Ns2/m8 times 2 with a 0.1 regulator gives r_total 1.1.
    if (r_multipliers) {
        for (std::size_t i = 0; i < result.branches.size(); ++i) {
            write_resistance(network.branches[i], result.branches[i].r_ns2m8 * (*r_multipliers)[i],
                             i, model, result.branches[i], "r_multipliers");
        }
    }
    check_structure(model);
    check_site_temperature(network, atm);
    result.node_count = static_cast<int>(model.nodes.size());
    result.branch_count = static_cast<int>(model.from.size());
    // Natural loops are only computed when the model carries elevation; otherwise the result keeps
    // none.
    if (model.has_elevation) result.natural_loops = natural_loops(model, result.branches);

    FreeSystem system = free_system(model);
    prepare_nodal_matrix(model, system, structure);
    // Copied before newton_iterate and report_results, so the kept branch results hold the
    // compiled figures without one run's flows, velocities or warnings.
    if (keep_model) {
        structure.branches = result.branches;
        structure.loops = result.natural_loops;
    }
    const NewtonOutcome outcome = newton_iterate(model, system, params, structure);
    report_results(network, model, params, outcome, result);
    // Moved only after report_results, which still reads the model; moving earlier would leave the
    // report reading a moved-from model.
    if (keep_model) {
        structure.model = std::move(model);
        structure.system = std::move(system);
        structure.model_valid = true;
    }
    return result;
}

// Stores the bare resistance in the branch result but the resistance plus the branch's regulator
// in the model, so Newton sees both. An overflowing product throws, naming the given field.
void write_resistance(const MineNetworkBranch& branch, double r_ns2m8, std::size_t i,
                      Model& model, MineBranchResult& out, const char* field) {
    out.r_ns2m8 = r_ns2m8;
    model.r_total[i] = r_ns2m8 + branch.regulator_r_ns2m8;
    if (!is_finite(model.r_total[i])) {
        throw_domain_error("ramal '" + branch.branch_id +
                               "': la resistencia multiplicada no es finita (" +
                               fmt_g6(r_ns2m8) + " Ns2/m8).",
                           field);
    }
}

// Builds a result from a stored model without validating or recompiling the network, reusing the
// kept branch results and loops.
MineNetworkResult kept_model_result(const MineNetwork& network,
                                    const MineNetworkSolverParams& params, const Model& model,
                                    const std::vector<MineBranchResult>& branches,
                                    const std::vector<MineNaturalLoop>& loops,
                                    const NewtonOutcome& outcome) {
    MineNetworkResult result;
    result.biblio_ref = NEWTON_REF;
    result.branches = branches;
    result.natural_loops = loops;
    result.node_count = static_cast<int>(model.nodes.size());
    result.branch_count = static_cast<int>(model.from.size());
    report_results(network, model, params, outcome, result);
    return result;
}

// Relies on a structure filled by a successful solve_mine_network with keep_model set; model_valid
// is not checked here.
MineNetworkResult resolve_mine_network(const MineNetwork& network,
                                       const MineNetworkSolverParams& params,
                                       MineNetworkStructure& structure) {
    const NewtonOutcome outcome =
        newton_iterate(structure.model, structure.system, params, structure);
    return kept_model_result(network, params, structure.model, structure.branches, structure.loops,
                             outcome);
}

// Uses a throwaway structure, so nothing is kept for a later re-solve.
MineNetworkResult MineNetworkSolver::solve(const MineNetwork& network,
                                           const AtmosphericParams& atm,
                                           const MineNetworkSolverParams& params) {
    MineNetworkStructure structure;
    return solve_mine_network(network, atm, params, structure);
}

// Carries over only identity, end nodes, airway, manual resistance and fixed fan pressure; no fans
// are added, and the other branch fields stay as MineNetworkBranch builds them.
MineNetwork MineNetworkSolver::from_definition(const NetworkDefinition& definition) {
    MineNetwork network;
    network.branches.reserve(definition.branches.size());
    for (const NetworkBranch& b : definition.branches) {
        MineNetworkBranch out;
        out.branch_id = b.branch_id;
        out.from_node = b.from_node;
        out.to_node = b.to_node;
        out.airway = b.airway;
        out.r_manual = b.r_manual;
        out.fan_pressure_pa = b.fan_pressure_pa;
        network.branches.push_back(std::move(out));
    }
    return network;
}

}  // namespace tirova
