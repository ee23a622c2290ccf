// Scenarios of a mine network: the variant records and the batch solver.
#include "bindings.hpp"
#include "fields.hpp"
#include "tirova/scenarios.hpp"

namespace tirova::py {

void register_scenarios(nb::module_& m) {
    nb::class_<MineScenario> scenario(
        m, "MineScenario",
        "Variante de una red de mina: cambios sobre la red base, aplicados en este\n"
        "orden: ramales bloqueados (sellados: salen de la red, con la parte que\n"
        "quede sin comunicacion con la superficie, que no lleva aire), ramales\n"
        "abiertos (sin caudal fijo ni regulador), ventiladores detenidos (salen;\n"
        "el ramal queda abierto con su resistencia), caudales fijos, caudales\n"
        "impuestos y velocidades de ventilador; por ultimo, multiplicadores de la\n"
        "resistencia compilada de cada ramal.");
    scenario.def(nb::init<>());
    bind_input(scenario, fields(
        field("name", &MineScenario::name, "Nombre del escenario"),
        field("r_multipliers", &MineScenario::r_multipliers,
              "Un factor > 0 por ramal de la red base (orden de entrada) sobre su\n"
              "resistencia compilada (airway o manual; el regulador no se escala);\n"
              "vacio = todos 1"),
        field("blocked_branches", &MineScenario::blocked_branches,
              "Ramales bloqueados (sellados: salen de la red)"),
        field("opened_branches", &MineScenario::opened_branches,
              "Ramales abiertos (puertas): sin caudal fijo y sin regulador"),
        field("fans_off", &MineScenario::fans_off, "Ventiladores por curva detenidos"),
        field("fan_speed_ids", &MineScenario::fan_speed_ids,
              "Ventiladores por curva a otra velocidad ..."),
        field("fan_speed_ratios", &MineScenario::fan_speed_ratios,
              "... y su velocidad N / N_catalogo (> 0), en el mismo orden"),
        field("fixed_q_branches", &MineScenario::fixed_q_branches,
              "Ramales con un caudal fijo nuevo ..."),
        field("fixed_q_m3min", &MineScenario::fixed_q_m3min,
              "... y su caudal fijo [m3/min] (con signo), en el mismo orden"),
        field("inflow_nodes", &MineScenario::inflow_nodes,
              "Nodos (no de superficie) con caudal impuesto nuevo ..."),
        field("inflow_m3min", &MineScenario::inflow_m3min,
              "... y su caudal impuesto [m3/min] (< 0: salida), en el mismo orden")));

    nb::class_<MineBatchParams> batch(m, "MineBatchParams", "Parametros del calculo por lotes.");
    batch.def(nb::init<>());
    bind_input(batch, fields(field("threads", &MineBatchParams::threads,
                                   "Hilos de trabajo (0 = uno por hilo del equipo; <= 1024)")));

    nb::class_<MineScenarioResult> result(
        m, "MineScenarioResult",
        "Cifras de una variante sobre la red base: caudal por ramal base (0 si\n"
        "salio de la red) y por ventilador base (0 si esta detenido).");
    bind_result(result, fields(
        field("name", &MineScenarioResult::name, "Nombre del escenario"),
        field("solved", &MineScenarioResult::solved,
              "La variante es una red bien planteada y se resolvio (si no, ver error)"),
        field("error", &MineScenarioResult::error,
              "Error de dominio de la variante cuando no se resolvio"),
        field("converged", &MineScenarioResult::converged,
              "Convergencia: ambos residuos dentro de sus tolerancias"),
        field("iterations", &MineScenarioResult::iterations, "Iteraciones de Newton"),
        field("max_node_residual_m3s", &MineScenarioResult::max_node_residual_m3s,
              "Maximo |residuo de la ley de nudos| [m3/s]"),
        field("max_pressure_residual_pa", &MineScenarioResult::max_pressure_residual_pa,
              "Maximo |residuo de presion de ramal| [Pa]"),
        field("q_m3min", &MineScenarioResult::q_m3min,
              "Caudal por ramal de la red base [m3/min] (con signo; 0 si salio)"),
        field("removed_branches", &MineScenarioResult::removed_branches,
              "Ramales fuera de la red: bloqueados y los que el bloqueo aislo"),
        field("fan_q_m3min", &MineScenarioResult::fan_q_m3min,
              "Caudal por unidad de cada ventilador base [m3/min] (0 si detenido)"),
        field("fan_pressure_pa", &MineScenarioResult::fan_pressure_pa,
              "Presion por unidad de cada ventilador base [Pa] (0 si detenido)"),
        field("warnings", &MineScenarioResult::warnings, "Advertencias de la resolucion")));

    nb::class_<MineScenarioSolver>(
        m, "MineScenarioSolver",
        "Muchas variantes de una red de mina resueltas por lotes en varios hilos,\n"
        "reutilizando por hilo el modelo compilado, el orden de eliminacion y la\n"
        "factorizacion simbolica de la red base. Cada variante da, bit a bit, lo\n"
        "que da su resolucion en frio (solve), con cualquier numero de hilos.")
        .def_static(
            "solve_batch",
            [](const MineNetwork& network, const AtmosphericParams& atm,
               const std::vector<MineScenario>& scenarios, const MineNetworkSolverParams& params,
               const MineBatchParams& batch) {
                const MineNetwork network_copy = network;
                const AtmosphericParams atm_copy = atm;
                const std::vector<MineScenario> scenarios_copy = scenarios;
                const MineNetworkSolverParams params_copy = params;
                const MineBatchParams batch_copy = batch;
                const nb::gil_scoped_release unlocked;
                return MineScenarioSolver::solve_batch(network_copy, atm_copy, scenarios_copy,
                                                       params_copy, batch_copy);
            },
            "network"_a, "atm"_a, "scenarios"_a, "params"_a = MineNetworkSolverParams(),
            "batch"_a = MineBatchParams(),
            "Resuelve cada escenario (lista de MineScenarioResult, en orden). Lanza\n"
            "ValueError por la red base o un escenario fuera de dominio; una variante\n"
            "mal planteada es un resultado con solved = False.")
        .def_static(
            "solve",
            [](const MineNetwork& network, const AtmosphericParams& atm,
               const MineScenario& scenario, const MineNetworkSolverParams& params) {
                const MineNetwork network_copy = network;
                const AtmosphericParams atm_copy = atm;
                const MineScenario scenario_copy = scenario;
                const MineNetworkSolverParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return MineScenarioSolver::solve(network_copy, atm_copy, scenario_copy,
                                                 params_copy);
            },
            "network"_a, "atm"_a, "scenario"_a, "params"_a = MineNetworkSolverParams(),
            "Resuelve un escenario en frio: el MineNetworkResult completo de la\n"
            "variante (ValueError si la variante esta mal planteada).")
        .def_static("variant", &MineScenarioSolver::variant, "network"_a, "scenario"_a,
                    "La red variante del escenario (sin los multiplicadores de\n"
                    "resistencia, que escalan las resistencias compiladas).");
}

}  // namespace tirova::py
