// Network and fans: network records, the Hardy Cross solver and fan calculations.
#include "bindings.hpp"
#include "fields.hpp"
#include "tirova/network.hpp"

namespace tirova::py {

void register_network_inputs(nb::module_& m) {
    nb::class_<NetworkBranch> branch(
        m, "NetworkBranch",
        "Ramal de la red. Resistencia: exactamente UNA fuente (XOR):\n"
        "airway (R calculada via AtkinsonCalculator) o r_manual.");
    branch.def(nb::init<>());
    bind_input(branch, fields(
        field("branch_id", &NetworkBranch::branch_id, "Identificador del ramal"),
        field("from_node", &NetworkBranch::from_node, "Nodo de origen"),
        field("to_node", &NetworkBranch::to_node, "Nodo de destino"),
        field("airway", &NetworkBranch::airway,
              "Parametros del ramal para R via AtkinsonCalculator (opcional)"),
        field("r_manual", &NetworkBranch::r_manual, "R manual [Ns2/m8]; > 0 si no hay airway"),
        field("fan_pressure_pa", &NetworkBranch::fan_pressure_pa,
              "Presion de ventilador en sentido from->to [Pa] (>= 0)"),
        field("q_initial_m3min", &NetworkBranch::q_initial_m3min,
              "Caudal inicial [m3/min]; 0 = estimacion automatica (solo cuerdas)")));

    nb::class_<NetworkDefinition> network(
        m, "NetworkDefinition",
        "Red completa. La red se modela CERRADA: el nodo 'superficie'\n"
        "cierra el circuito de admision/retorno.");
    network.def(nb::init<>());
    bind_input(network, fields(
        field("branches", &NetworkDefinition::branches, "Ramales de la red")));

    nb::class_<SolverParams> solver_params(
        m, "SolverParams",
        "Parametros de convergencia del solver Hardy Cross (ingenieriles).");
    solver_params.def(nb::init<>());
    bind_input(solver_params, fields(
        field("tolerance_m3min", &SolverParams::tolerance_m3min,
              "max|deltaQ| de malla para converger [m3/min]"),
        field("max_iterations", &SolverParams::max_iterations, "Iteraciones maximas")));

    nb::class_<FanCurvePoint> fan_curve_point(m, "FanCurvePoint",
                                              "Punto de la curva de catalogo del ventilador.");
    fan_curve_point.def(nb::init<>());
    bind_input(fan_curve_point, fields(
        field("q_m3min", &FanCurvePoint::q_m3min, "Caudal del punto de catalogo [m3/min]"),
        field("pressure_pa", &FanCurvePoint::pressure_pa,
              "Presion total del ventilador [Pa] (>= 0)"),
        field("efficiency", &FanCurvePoint::efficiency,
              "Eficiencia del ventilador en el punto, base de la curva, en (0, 1]; None = sin "
              "dato (en todos los puntos o en ninguno; la usa la red de mina)").since(2),
        field("shaft_power_kw", &FanCurvePoint::shaft_power_kw,
              "Potencia al eje en el punto a la densidad de referencia [kW] (> 0); None = sin "
              "dato (en todos los puntos o en ninguno; la usa la red de mina)").since(2)));

    nb::class_<FanCurve> curve(
        m, "FanCurve",
        "Curva de catalogo del fabricante. Puntos ESTRICTAMENTE crecientes\n"
        "en Q (minimo 2). Referida a rated_density_kg_m3 (fan laws, ec. 10.28).");
    curve.def(nb::init<>());
    bind_input(curve, fields(
        field("fan_id", &FanCurve::fan_id, "Identificador del ventilador"),
        field("points", &FanCurve::points, "Puntos de catalogo (FanCurvePoint)"),
        field("rated_density_kg_m3", &FanCurve::rated_density_kg_m3,
              "Densidad de referencia de la curva [kg/m3] (default 1.2)"),
        field("static_efficiency", &FanCurve::static_efficiency,
              "Las eficiencias son estaticas (presion estatica x caudal / potencia al eje);\n"
              "False = totales").since(2),
        field("outlet_area_m2", &FanCurve::outlet_area_m2,
              "Area de salida del ventilador [m2] para la presion de velocidad; 0 = sin dato\n"
              "(obligatoria con eficiencia estatica)").since(2)));

    nb::class_<FanOperatingParams> fan_operating_params(
        m, "FanOperatingParams",
        "Parametros del punto de operacion del ventilador.");
    fan_operating_params.def(nb::init<>());
    bind_input(fan_operating_params, fields(
        field("stall_margin", &FanOperatingParams::stall_margin,
              "Q_op >= Q_pico*(1+margen) - ingenieril"),
        field("under_relaxation", &FanOperatingParams::under_relaxation,
              "Amortiguacion del punto fijo (modo red) (0, 1]"),
        field("max_iterations", &FanOperatingParams::max_iterations,
              "Iteraciones del punto fijo (modo red)")));
}

void register_network_results(nb::module_& m) {
    nb::class_<BranchFlowResult> branch(
        m, "BranchFlowResult",
        "Resultado de balance de un ramal de red (auditable, crudo).");
    bind_result(branch, fields(
        field("branch_id", &BranchFlowResult::branch_id, "Identificador del ramal"),
        field("from_node", &BranchFlowResult::from_node, "Nodo de origen"),
        field("to_node", &BranchFlowResult::to_node, "Nodo de destino"),
        field("r_ns2m8", &BranchFlowResult::r_ns2m8, "Resistencia del ramal [Ns2/m8]"),
        field("q_m3min", &BranchFlowResult::q_m3min, "Signo: + = from->to"),
        field("pressure_drop_pa", &BranchFlowResult::pressure_drop_pa,
              "R*Q*|Q| (con signo, crudo)"),
        field("fan_pressure_pa", &BranchFlowResult::fan_pressure_pa,
              "Presion de ventilador declarada en el ramal [Pa]"),
        field("velocity_mps", &BranchFlowResult::velocity_mps,
              "Solo si el ramal tiene airway con area"),
        field("warnings", &BranchFlowResult::warnings,
              "DS 024-2016-EM Art. 248 si el area es conocida")));

    nb::class_<NetworkSolveResult> solve(m, "NetworkSolveResult",
                                         "Resultado del balance Hardy Cross de la red completa.\n"
                                         "McPherson (2009), Cap. 7, sec. 7.3.2.");
    bind_result(solve, fields(
        field("branches", &NetworkSolveResult::branches, "Balance por ramal (BranchFlowResult)"),
        field("converged", &NetworkSolveResult::converged, "Convergencia de Hardy Cross"),
        field("iterations", &NetworkSolveResult::iterations, "Iteraciones ejecutadas"),
        field("max_residual_m3min", &NetworkSolveResult::max_residual_m3min,
              "Maximo |deltaQ| de malla en la ultima iteracion [m3/min]"),
        field("mesh_count", &NetworkSolveResult::mesh_count, "Numero de mallas (B - N + 1)"),
        field("node_count", &NetworkSolveResult::node_count, "Numero de nodos"),
        field("warnings", &NetworkSolveResult::warnings,
              "Advertencias (no convergencia, Art. 248 por ramal, etc.)"),
        field("biblio_ref", &NetworkSolveResult::biblio_ref, "McPherson Cap. 7, sec. 7.3.2")));

    using F = FanOperatingResult;
    nb::class_<F> fan(m, "FanOperatingResult",
                      "Resultado del punto de operacion del ventilador (simple o en red).\n"
                      "McPherson (2009), Cap. 10 'Fans'.");
    bind_result(fan, fields(
        field("fan_id", &F::fan_id, "Identificador del ventilador"),
        field("q_m3min", &F::q_m3min, "Caudal de operacion"),
        field("pressure_pa", &F::pressure_pa, "Presion de operacion (a densidad de sitio)"),
        field("air_density_kg_m3", &F::air_density_kg_m3, "Rho de sitio usada (ec. 10.28)"),
        field("density_factor", &F::density_factor,
              "rho_sitio / rated_density aplicado a la curva"),
        field("in_curve_range", &F::in_curve_range, "La solucion cayo dentro del catalogo"),
        field("q_peak_m3min", &F::q_peak_m3min, "Pico del catalogo (a densidad de sitio)"),
        field("pressure_peak_pa", &F::pressure_peak_pa, "Presion del pico (a densidad de sitio)"),
        field("stall_ok", &F::stall_ok, "Q_op >= Q_pico*(1+margen)"),
        field("stall_margin_actual", &F::stall_margin_actual,
              "(Q_op - Q_pico)/Q_pico (crudo, con signo)"),
        field("converged", &F::converged,
              "Punto fijo convergio (red); true en modo simple si hay solucion"),
        field("iterations", &F::iterations, "Iteraciones del punto fijo (solo modo red)"),
        field("network", &F::network,
              "Desglose de red en el punto de operacion (solo modo red, opcional)"),
        field("warnings", &F::warnings,
              "Advertencias (stall, fuera de catalogo, no convergencia, etc.)"),
        field("biblio_ref", &F::biblio_ref, "McPherson Cap. 10 'Fans', ec. 10.28")));
}

void register_network_calculators(nb::module_& m) {
    nb::class_<NetworkSolver>(m, "NetworkSolver",
                              "Solver de red de ventilacion - balance por Hardy Cross.\n"
                              "McPherson (2009), Cap. 7, sec. 7.3.2 (pp. 7-13 a 7-19).\n"
                              "La red se modela CERRADA (nodo 'superficie' cierra el circuito).")
        .def_static(
            "solve",
            [](const NetworkDefinition& network, const AtmosphericParams& atm,
               const SolverParams& params) {
                // Copies taken under the interpreter lock, the solve without it.
                const NetworkDefinition network_copy = network;
                const AtmosphericParams atm_copy = atm;
                const SolverParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return NetworkSolver::solve(network_copy, atm_copy, params_copy);
            },
            "network"_a, "atm"_a,
                    "params"_a = SolverParams(),
                    "Resuelve la red por Hardy Cross.\n"
                    "Lanza ValueError si la red esta vacia, no es conexa, no tiene\n"
                    "mallas (arbol sin circulacion) o hay datos fuera de dominio.");

    nb::class_<FanCalculator>(m, "FanCalculator",
                              "Curva de ventilador, punto de operacion y margen de stall.\n"
                              "McPherson (2009), Cap. 10 'Fans' - ec. 10.28 (fan laws, densidad).\n"
                              "SIN safety_ceil: puntos de equilibrio crudos.")
        .def_static("pressure_at", &FanCalculator::pressure_at, "curve"_a, "q_m3min"_a,
                    "air_density_kg_m3"_a,
                    "Presion de la curva a densidad de sitio (interpolacion lineal).\n"
                    "Lanza ValueError fuera del rango del catalogo (nunca extrapola).")
        .def_static("operating_point", &FanCalculator::operating_point, "curve"_a,
                    "r_system_ns2m8"_a, "atm"_a, "params"_a = FanOperatingParams(),
                    "Punto de operacion contra resistencia de sistema\n"
                    "P(Q) = R*(Q/60)^2 (biseccion sobre el rango del catalogo).")
        .def_static("operating_point_in_network", &FanCalculator::operating_point_in_network,
                    "network"_a, "fan_branch_id"_a, "curve"_a, "atm"_a,
                    "solver_params"_a = SolverParams(), "params"_a = FanOperatingParams(),
                    "Punto de operacion del ventilador DENTRO de una red: punto fijo\n"
                    "con sub-relajacion sobre NetworkSolver::solve. El\n"
                    "fan_pressure_pa declarado en el ramal se ignora (lo gobierna\n"
                    "la curva); se advierte si venia > 0.");
}

}  // namespace tirova::py
