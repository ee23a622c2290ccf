// Mine network model and its Newton solver (open networks, curve-driven fans,
// fixed quantities), beside the audited Hardy Cross solver.
#include "bindings.hpp"
#include "fields.hpp"
#include "tirova/mine_network.hpp"

namespace tirova::py {

void register_mine_network(nb::module_& m) {
    // Input records.
    nb::class_<MineNetworkBranch> branch(
        m, "MineNetworkBranch",
        "Ramal de una red de mina. Resistencia: exactamente UNA fuente (XOR):\n"
        "airway (R calculada via AtkinsonCalculator a la densidad de sitio) o\n"
        "r_manual; ademas regulador, ventilador de presion fija, presion de\n"
        "ventilacion natural y caudal fijo opcionales.");
    branch.def(nb::init<>());
    bind_input(branch, fields(
        field("branch_id", &MineNetworkBranch::branch_id, "Identificador del ramal"),
        field("from_node", &MineNetworkBranch::from_node, "Nodo de origen"),
        field("to_node", &MineNetworkBranch::to_node, "Nodo de destino"),
        field("airway", &MineNetworkBranch::airway,
              "Parametros del ramal para R via AtkinsonCalculator (opcional)"),
        field("r_manual", &MineNetworkBranch::r_manual, "R manual [Ns2/m8]; > 0 si no hay airway"),
        field("regulator_r_ns2m8", &MineNetworkBranch::regulator_r_ns2m8,
              "Resistencia de regulador en serie [Ns2/m8] (>= 0)"),
        field("fan_pressure_pa", &MineNetworkBranch::fan_pressure_pa,
              "Presion de ventilador fija en sentido from->to [Pa] (>= 0)"),
        field("nvp_pa", &MineNetworkBranch::nvp_pa,
              "Presion de ventilacion natural en sentido from->to [Pa] (con signo)"),
        field("fixed_q_m3min", &MineNetworkBranch::fixed_q_m3min,
              "Caudal fijo del ramal [m3/min] (con signo, + = from->to); None = libre.\n"
              "La solucion informa el regulador o el refuerzo necesarios."),
        field("air_temp_c", &MineNetworkBranch::air_temp_c,
              "Temperatura media (bulbo seco) del aire del ramal [C]; None = media de\n"
              "las temperaturas de sus nodos extremos").since(3)));

    nb::class_<MineNetworkFan> mine_network_fan(
        m, "MineNetworkFan",
        "Ventilador gobernado por su curva de catalogo, instalado en un ramal\n"
        "(empuja de from_node a to_node). Varios ventiladores en un mismo ramal\n"
        "trabajan en serie; parallel_units unidades iguales comparten el caudal.");
    mine_network_fan.def(nb::init<>());
    bind_input(mine_network_fan, fields(
        field("fan_id", &MineNetworkFan::fan_id, "Identificador del ventilador"),
        field("branch_id", &MineNetworkFan::branch_id, "Ramal donde esta instalado"),
        field("curve", &MineNetworkFan::curve,
              "Curva de catalogo (FanCurve), escalada a la densidad de sitio (ec. 10.28)"),
        field("parallel_units", &MineNetworkFan::parallel_units,
              "Unidades identicas en paralelo (> 0); cada una lleva Q/parallel_units"),
        field("speed_ratio", &MineNetworkFan::speed_ratio,
              "Velocidad N / N_catalogo (> 0): leyes de afinidad Q x N, p x N^2, P x N^3")
            .since(2),
        field("efficiency", &MineNetworkFan::efficiency,
              "Eficiencia constante del ventilador (base de la curva) en (0, 1]; None = la de "
              "la curva, si la trae").since(2),
        field("drive_efficiency", &MineNetworkFan::drive_efficiency,
              "Eficiencia de motor y transmision, potencia al eje / electrica, en (0, 1]")
            .since(2)));

    nb::class_<MineNetworkNode> mine_network_node(
        m, "MineNetworkNode",
        "Nodo con presion fija (superficie: intercambia con la atmosfera lo que\n"
        "circule) o con caudal impuesto (entrada > 0, salida < 0). Los nodos no\n"
        "listados son nodos interiores sin caudal impuesto.");
    mine_network_node.def(nb::init<>());
    bind_input(mine_network_node, fields(
        field("node_id", &MineNetworkNode::node_id, "Identificador del nodo"),
        field("surface", &MineNetworkNode::surface,
              "Nodo de superficie (presion fija pressure_pa)"),
        field("pressure_pa", &MineNetworkNode::pressure_pa,
              "Presion fija del nodo de superficie [Pa] (manometrica, default 0)"),
        field("inflow_m3min", &MineNetworkNode::inflow_m3min,
              "Caudal impuesto en el nodo [m3/min]: + entra, - sale (p. ej. el caudal\n"
              "total de un ventilador principal)"),
        field("x_m", &MineNetworkNode::x_m, "Coordenada x (este) [m]; None = sin dato").since(3),
        field("y_m", &MineNetworkNode::y_m, "Coordenada y (norte) [m]; None = sin dato").since(3),
        field("z_m", &MineNetworkNode::z_m,
              "Cota [msnm], en el datum de altitude_masl del sitio; None = sin dato.\n"
              "Un ramal con cota en ambos extremos recibe la presion natural de su\n"
              "columna de aire").since(3),
        field("air_temp_c", &MineNetworkNode::air_temp_c,
              "Temperatura (bulbo seco) del aire en el nodo [C]; None = sin dato (un\n"
              "nodo de superficie toma la del sitio)").since(3)));

    nb::class_<MineNetwork> network(
        m, "MineNetwork",
        "Red de mina: abierta a superficie (nodos de superficie) o cerrada\n"
        "(sin ellos: presiones relativas al primer nodo).");
    network.def(nb::init<>());
    bind_input(network, fields(
        field("branches", &MineNetwork::branches, "Ramales (MineNetworkBranch)"),
        field("fans", &MineNetwork::fans, "Ventiladores por curva (MineNetworkFan)"),
        field("nodes", &MineNetwork::nodes,
              "Nodos con presion fija o caudal impuesto (MineNetworkNode)")));

    nb::class_<MineNetworkSolverParams> mine_network_solver_params(
        m, "MineNetworkSolverParams",
        "Parametros de convergencia del solver de Newton de la red.");
    mine_network_solver_params.def(nb::init<>());
    bind_input(mine_network_solver_params, fields(
        field("node_tolerance_m3s", &MineNetworkSolverParams::node_tolerance_m3s,
              "max|residuo de la ley de nudos| para converger [m3/s]"),
        field("pressure_tolerance_pa", &MineNetworkSolverParams::pressure_tolerance_pa,
              "max|residuo de presion de ramal| para converger [Pa]"),
        field("max_iterations", &MineNetworkSolverParams::max_iterations,
              "Iteraciones maximas de Newton")));

    // Result records.
    nb::class_<MineBranchResult> branch_result(
        m, "MineBranchResult",
        "Resultado de un ramal de la red de mina (auditable, crudo).");
    bind_result(branch_result, fields(
        field("branch_id", &MineBranchResult::branch_id, "Identificador del ramal"),
        field("from_node", &MineBranchResult::from_node, "Nodo de origen"),
        field("to_node", &MineBranchResult::to_node, "Nodo de destino"),
        field("r_ns2m8", &MineBranchResult::r_ns2m8,
              "Resistencia del ramal (airway o manual) [Ns2/m8]"),
        field("regulator_r_ns2m8", &MineBranchResult::regulator_r_ns2m8,
              "Regulador declarado [Ns2/m8]"),
        field("q_m3min", &MineBranchResult::q_m3min, "Caudal [m3/min]. Signo: + = from->to"),
        field("q_m3s", &MineBranchResult::q_m3s, "Caudal [m3/s]. Signo: + = from->to"),
        field("pressure_drop_pa", &MineBranchResult::pressure_drop_pa,
              "(R + regulador)*Q*|Q| [Pa] (con signo, crudo)"),
        field("fan_pressure_pa", &MineBranchResult::fan_pressure_pa,
              "Presion de ventiladores en sentido from->to [Pa] (fija + curvas)"),
        field("nvp_pa", &MineBranchResult::nvp_pa,
              "Presion de ventilacion natural declarada [Pa]"),
        field("fixed_quantity", &MineBranchResult::fixed_quantity, "Ramal de caudal fijo"),
        field("required_regulator_r_ns2m8", &MineBranchResult::required_regulator_r_ns2m8,
              "Regulador adicional necesario para el caudal fijo [Ns2/m8]"),
        field("required_booster_pa", &MineBranchResult::required_booster_pa,
              "Presion de refuerzo necesaria para el caudal fijo, en el sentido del\n"
              "flujo [Pa]"),
        field("requires_seal", &MineBranchResult::requires_seal,
              "Caudal fijo 0 contra una diferencia de presion: el ramal requiere un\n"
              "sello completo (tapon o puerta cerrada); required_regulator_r_ns2m8 es\n"
              "entonces infinito"),
        field("seal_pressure_pa", &MineBranchResult::seal_pressure_pa,
              "Diferencia de presion que el sello debe resistir, from->to [Pa]\n"
              "(incluye ventiladores y NVP del ramal); 0 sin sello"),
        field("velocity_mps", &MineBranchResult::velocity_mps,
              "Solo si el ramal tiene airway con area [m/s]"),
        field("warnings", &MineBranchResult::warnings,
              "DS 024-2016-EM Art. 248 si el area es conocida"),
        field("length_m", &MineBranchResult::length_m,
              "Longitud del airway usada [m] (0 sin airway)").since(3),
        field("length_from_nodes", &MineBranchResult::length_from_nodes,
              "La longitud se tomo de las coordenadas de los nodos extremos").since(3),
        field("has_elevation", &MineBranchResult::has_elevation,
              "Ambos extremos tienen cota: el ramal lleva la presion natural de su\n"
              "columna de aire").since(3),
        field("rise_m", &MineBranchResult::rise_m, "Desnivel z_to - z_from [m]").since(3),
        field("column_temp_c", &MineBranchResult::column_temp_c,
              "Temperatura media del aire de la columna [C]").since(3),
        field("column_density_kg_m3", &MineBranchResult::column_density_kg_m3,
              "Densidad media del aire de la columna [kg/m3]").since(3),
        field("gravity_nvp_pa", &MineBranchResult::gravity_nvp_pa,
              "Presion natural calculada de la columna, from->to [Pa]:\n"
              "(rho_exterior - rho_columna) g (z_to - z_from); se suma a nvp_pa").since(3)));

    nb::class_<MineNaturalLoop> natural_loop(
        m, "MineNaturalLoop",
        "Malla fundamental de la red (los nodos de superficie se unen por el aire\n"
        "exterior) y su presion de ventilacion natural, en el sentido de su primer\n"
        "ramal.");
    bind_result(natural_loop, fields(
        field("branch_ids", &MineNaturalLoop::branch_ids, "Ramales de la malla, en orden"),
        field("directions", &MineNaturalLoop::directions,
              "+1: recorrido from->to; -1: en contra"),
        field("through_surface", &MineNaturalLoop::through_surface,
              "La malla se cierra por el aire exterior (entre nodos de superficie)"),
        field("gravity_nvp_pa", &MineNaturalLoop::gravity_nvp_pa,
              "Suma de las presiones naturales calculadas [Pa]"),
        field("nvp_pa", &MineNaturalLoop::nvp_pa,
              "Presion natural total de la malla (calculada + declarada) [Pa]")));

    nb::class_<MineNodeResult> mine_node_result(m, "MineNodeResult",
                                                "Resultado de un nodo de la red de mina.");
    bind_result(mine_node_result, fields(
        field("node_id", &MineNodeResult::node_id, "Identificador del nodo"),
        field("pressure_pa", &MineNodeResult::pressure_pa,
              "Presion estatica manometrica [Pa] (relativa a superficie)"),
        field("fixed_pressure", &MineNodeResult::fixed_pressure,
              "Presion fija: nodo de superficie o referencia de una red cerrada"),
        field("inflow_m3min", &MineNodeResult::inflow_m3min,
              "Caudal que entra desde fuera [m3/min]: el impuesto, o el tomado de la\n"
              "atmosfera en un nodo de presion fija (- = expulsado)")));

    nb::class_<MineFanResult> mine_fan_result(
        m, "MineFanResult",
        "Punto de operacion de un ventilador en la red de mina.");
    bind_result(mine_fan_result, fields(
        field("fan_id", &MineFanResult::fan_id, "Identificador del ventilador"),
        field("branch_id", &MineFanResult::branch_id, "Ramal donde esta instalado"),
        field("q_m3min", &MineFanResult::q_m3min, "Caudal por unidad [m3/min]"),
        field("pressure_pa", &MineFanResult::pressure_pa,
              "Presion por unidad a densidad de sitio [Pa]"),
        field("air_density_kg_m3", &MineFanResult::air_density_kg_m3,
              "Rho de sitio usada (ec. 10.28)"),
        field("density_factor", &MineFanResult::density_factor,
              "rho_sitio / rated_density aplicado a la curva"),
        field("in_curve_range", &MineFanResult::in_curve_range,
              "El caudal por unidad cayo dentro del catalogo"),
        field("speed_ratio", &MineFanResult::speed_ratio, "Velocidad N / N_catalogo").since(2),
        field("air_power_kw", &MineFanResult::air_power_kw,
              "Potencia de aire, presion total x caudal, todas las unidades [kW]").since(2),
        field("efficiency", &MineFanResult::efficiency,
              "Eficiencia en el punto de operacion (base de la curva); None = sin dato")
            .since(2),
        field("shaft_power_kw", &MineFanResult::shaft_power_kw,
              "Potencia al eje, todas las unidades [kW]; None = sin dato (ver power_note)")
            .since(2),
        field("input_power_kw", &MineFanResult::input_power_kw,
              "Potencia electrica de entrada, todas las unidades [kW]; None = sin dato")
            .since(2),
        field("power_note", &MineFanResult::power_note,
              "Por que faltan las potencias (vacio si estan)").since(2)));

    nb::class_<MineNetworkResult> result(
        m, "MineNetworkResult",
        "Resultado del balance de Newton (gradiente global) de la red de mina.");
    bind_result(result, fields(
        field("branches", &MineNetworkResult::branches,
              "Balance por ramal (MineBranchResult), en el orden de entrada"),
        field("nodes", &MineNetworkResult::nodes,
              "Presiones por nodo (MineNodeResult), en orden de nombre"),
        field("fans", &MineNetworkResult::fans,
              "Punto de operacion por ventilador (MineFanResult), en el orden de entrada"),
        field("converged", &MineNetworkResult::converged,
              "Convergencia: ambos residuos dentro de sus tolerancias"),
        field("iterations", &MineNetworkResult::iterations, "Iteraciones de Newton ejecutadas"),
        field("max_node_residual_m3s", &MineNetworkResult::max_node_residual_m3s,
              "Maximo |residuo de la ley de nudos| al terminar [m3/s]"),
        field("max_pressure_residual_pa", &MineNetworkResult::max_pressure_residual_pa,
              "Maximo |residuo de presion de ramal| al terminar [Pa]"),
        field("node_count", &MineNetworkResult::node_count, "Numero de nodos"),
        field("branch_count", &MineNetworkResult::branch_count, "Numero de ramales"),
        field("warnings", &MineNetworkResult::warnings,
              "Advertencias (no convergencia, ventiladores fuera de catalogo, Art. 248)"),
        field("biblio_ref", &MineNetworkResult::biblio_ref, "Referencias del metodo"),
        field("natural_loops", &MineNetworkResult::natural_loops,
              "Con cotas: mallas fundamentales y su presion natural (MineNaturalLoop)")
            .since(3)));

    // Calculator.
    nb::class_<MineNetworkSolver>(
        m, "MineNetworkSolver",
        "Solver de Newton de redes de mina (gradiente global sobre presiones\n"
        "nodales, factorizacion LDLT dispersa). Redes abiertas o cerradas,\n"
        "ventiladores por curva, caudales fijos. No reemplaza a NetworkSolver.")
        .def_static(
            "solve",
            [](const MineNetwork& network, const AtmosphericParams& atm,
               const MineNetworkSolverParams& params) {
                // Copies taken under the interpreter lock (another thread may replace
                // the lists meanwhile); the engine then runs without the lock.
                const MineNetwork network_copy = network;
                const AtmosphericParams atm_copy = atm;
                const MineNetworkSolverParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return MineNetworkSolver::solve(network_copy, atm_copy, params_copy);
            },
            "network"_a, "atm"_a,
                    "params"_a = MineNetworkSolverParams(),
                    "Resuelve la red por Newton (gradiente global).\n"
                    "Lanza ValueError si la red esta vacia, no es conexa, tiene una parte\n"
                    "sin presion de referencia o hay datos fuera de dominio. La no\n"
                    "convergencia se informa en el resultado, nunca como excepcion.")
        .def_static("from_definition", &MineNetworkSolver::from_definition, "definition"_a,
                    "Convierte una NetworkDefinition (red cerrada de Hardy Cross) en una\n"
                    "MineNetwork con los mismos ramales, resistencias y presiones fijas.");

    nb::class_<MinePreparedNetwork>(
        m, "MinePreparedNetwork",
        "Red de mina preparada para muchas resoluciones con otras resistencias,\n"
        "reguladores, caudales fijos o caudales impuestos (planificacion de\n"
        "regulacion, barridos de escenarios). Cada solve() da, bit a bit, lo que\n"
        "MineNetworkSolver.solve da para la red modificada; mientras los nodos y\n"
        "ramales libres no cambian reutiliza el orden de eliminacion, el patron de\n"
        "la matriz nodal y su factorizacion simbolica. No compartir entre hilos.")
        .def(nb::init<MineNetwork, AtmosphericParams, MineNetworkSolverParams>(), "network"_a,
             "atm"_a, "params"_a = MineNetworkSolverParams(),
             "Valida y resuelve la red una vez (ValueError como MineNetworkSolver.solve).")
        .def("set_r_manual", &MinePreparedNetwork::set_r_manual, "branch_id"_a, "r_ns2m8"_a,
             "Cambia la R manual de un ramal sin airway [Ns2/m8] (> 0).")
        .def("set_regulator", &MinePreparedNetwork::set_regulator, "branch_id"_a,
             "regulator_r_ns2m8"_a, "Cambia el regulador de un ramal [Ns2/m8] (>= 0).")
        .def("set_fixed_q", &MinePreparedNetwork::set_fixed_q, "branch_id"_a,
             "fixed_q_m3min"_a.none(),
             "Fija el caudal de un ramal [m3/min] (con signo), o lo libera con None.")
        .def("set_inflow", &MinePreparedNetwork::set_inflow, "node_id"_a, "inflow_m3min"_a,
             "Cambia el caudal impuesto en un nodo que no es de superficie [m3/min].")
        .def("set_fan_speed", &MinePreparedNetwork::set_fan_speed, "fan_id"_a, "speed_ratio"_a,
             "Cambia la velocidad N / N_catalogo de un ventilador por curva (> 0).")
        .def_prop_ro("network", &MinePreparedNetwork::network,
                     nb::rv_policy::copy, "La red con los cambios hechos hasta ahora (copia).")
        .def("solve", &MinePreparedNetwork::solve,
             "Resuelve la red con los cambios hechos (MineNetworkResult).");
}

}  // namespace tirova::py
