// Contaminant transport over a balanced mine network: steady concentrations, air
// age, intake shares, and the transient passage of releases and blasts.
#include "bindings.hpp"
#include "fields.hpp"
#include "tirova/transport.hpp"

namespace tirova::py {

void register_transport(nb::module_& m) {
    // Input records.
    nb::class_<ContaminantSource> source(
        m, "ContaminantSource",
        "Emision de contaminante en un nodo o en el extremo de entrada (segun el\n"
        "flujo) de un ramal: exactamente uno de node_id y branch_id. Caudal de gas\n"
        "[m3/s] o caudal masico [kg/s] con la densidad del gas (solo uno > 0). El\n"
        "transitorio la libera en [start_s, start_s + duration_s] (duration_s 0:\n"
        "hasta el final); el regimen permanente la toma siempre activa.");
    source.def(nb::init<>());
    bind_input(source, fields(
        field("source_id", &ContaminantSource::source_id, "Identificador de la fuente"),
        field("node_id", &ContaminantSource::node_id, "Nodo de la emision ('' = en un ramal)"),
        field("branch_id", &ContaminantSource::branch_id,
              "Ramal de la emision, en su extremo de entrada ('' = en un nodo)"),
        field("gas_m3s", &ContaminantSource::gas_m3s, "Caudal de gas [m3/s] (>= 0)"),
        field("mass_kg_s", &ContaminantSource::mass_kg_s, "Caudal masico de gas [kg/s] (>= 0)"),
        field("gas_density_kg_m3", &ContaminantSource::gas_density_kg_m3,
              "Densidad del gas [kg/m3] (> 0 con caudal masico)"),
        field("start_s", &ContaminantSource::start_s, "Inicio de la emision [s] (>= 0)"),
        field("duration_s", &ContaminantSource::duration_s,
              "Duracion de la emision [s] (>= 0; 0 = hasta el final)")));

    nb::class_<BranchVolume> branch_volume(
        m, "BranchVolume", "Volumen de aire declarado de un ramal [m3] (reemplaza A*L del airway).");
    branch_volume.def(nb::init<>());
    bind_input(branch_volume, fields(
        field("branch_id", &BranchVolume::branch_id, "Identificador del ramal"),
        field("volume_m3", &BranchVolume::volume_m3, "Volumen [m3] (>= 0)")));

    nb::class_<MixingVolume> mixing_volume(
        m, "MixingVolume",
        "Volumen de mezcla perfecta en un nodo (frente ventilado por ducto, tajeo) [m3].");
    mixing_volume.def(nb::init<>());
    bind_input(mixing_volume, fields(
        field("node_id", &MixingVolume::node_id, "Nodo del volumen"),
        field("volume_m3", &MixingVolume::volume_m3, "Volumen [m3] (> 0)")));

    nb::class_<BlastRelease> blast(
        m, "BlastRelease",
        "Voladura: el gas de la carga (rendimiento CO o NOx por kg del explosivo,\n"
        "calculate_blasting_flow_detailed) liberado de golpe en el volumen de mezcla\n"
        "del nodo en time_s; sin MixingVolume en el nodo, el volumen es\n"
        "face_area_m2 * face_length_m de los datos de tronadura.");
    blast.def(nb::init<>());
    bind_input(blast, fields(
        field("blast_id", &BlastRelease::blast_id, "Identificador de la voladura"),
        field("node_id", &BlastRelease::node_id, "Nodo del frente"),
        field("time_s", &BlastRelease::time_s, "Momento de la voladura [s] (>= 0)"),
        field("blasting_params", &BlastRelease::blasting_params,
              "Datos de tronadura (BlastingParams)")));

    nb::class_<TransportModel> model(
        m, "TransportModel",
        "Que se transporta: gas, norma (limite y cita), limite declarado opcional,\n"
        "fuentes, volumenes de ramal, volumenes de mezcla, voladuras y nodos\n"
        "monitoreados (series de tiempo).");
    model.def(nb::init<>());
    bind_input(model, fields(
        field("gas", &TransportModel::gas, "Gas transportado (GasType; O2 no)"),
        field("standard", &TransportModel::standard, "Norma de los limites (RegulatoryStandard)"),
        field("limit_ppm", &TransportModel::limit_ppm,
              "Limite de reingreso [ppm]; 0 = el de la norma (TWA, si no techo, si no STEL)"),
        field("sources", &TransportModel::sources, "Fuentes (ContaminantSource)"),
        field("volumes", &TransportModel::volumes, "Volumenes declarados (BranchVolume)"),
        field("mixing_volumes", &TransportModel::mixing_volumes,
              "Volumenes de mezcla perfecta (MixingVolume)"),
        field("blasts", &TransportModel::blasts, "Voladuras (BlastRelease)"),
        field("monitor_nodes", &TransportModel::monitor_nodes,
              "Nodos con serie de tiempo ([] = los de voladuras y fuentes)")));

    nb::class_<TransportParams> params(m, "TransportParams",
                                       "Parametros del transporte de contaminantes.");
    params.def(nb::init<>());
    bind_input(params, fields(
        field("zero_flow_m3s", &TransportParams::zero_flow_m3s,
              "|Q| hasta el cual un ramal no transporta [m3/s]"),
        field("duration_s", &TransportParams::duration_s, "Duracion del transitorio [s] (> 0)"),
        field("output_step_s", &TransportParams::output_step_s,
              "Paso entre muestras [s] (> 0); el paso interno lo divide si un ramal de\n"
              "recirculacion tiene menor tiempo de viaje"),
        field("arrival_threshold_ppm", &TransportParams::arrival_threshold_ppm,
              "Umbral de primera llegada [ppm]")));

    // Result records.
    nb::class_<TransportNodeResult> node_result(m, "TransportNodeResult",
                                                "Regimen permanente en un nodo.");
    bind_result(node_result, fields(
        field("node_id", &TransportNodeResult::node_id, "Identificador del nodo"),
        field("atmosphere", &TransportNodeResult::atmosphere,
              "Nodo de presion fija (superficie): el aire que llega sale de la red"),
        field("throughflow_m3s", &TransportNodeResult::throughflow_m3s,
              "Aire que pasa por el nodo [m3/s]"),
        field("concentration_ppm", &TransportNodeResult::concentration_ppm,
              "Concentracion de mezcla [ppm] (superficie: la del aire que llega)"),
        field("air_age_s", &TransportNodeResult::air_age_s,
              "Edad media del aire desde su entrada [s]"),
        field("intake_share", &TransportNodeResult::intake_share,
              "Fraccion del aire de cada toma (SteadyTransportResult.intakes)")));

    nb::class_<TransportBranchResult> branch_result(m, "TransportBranchResult",
                                                    "Regimen permanente en un ramal.");
    bind_result(branch_result, fields(
        field("branch_id", &TransportBranchResult::branch_id, "Identificador del ramal"),
        field("from_node", &TransportBranchResult::from_node, "Nodo de origen"),
        field("to_node", &TransportBranchResult::to_node, "Nodo de destino"),
        field("q_m3s", &TransportBranchResult::q_m3s, "Caudal del balance [m3/s] (con signo)"),
        field("volume_m3", &TransportBranchResult::volume_m3,
              "Volumen: declarado, si no A*L del airway, si no 0 [m3]"),
        field("travel_time_s", &TransportBranchResult::travel_time_s,
              "Tiempo de viaje V/|Q| [s] (0 sin caudal)"),
        field("concentration_ppm", &TransportBranchResult::concentration_ppm,
              "Concentracion del aire del ramal, con su propia fuente [ppm]"),
        field("air_age_out_s", &TransportBranchResult::air_age_out_s,
              "Edad del aire a la salida del ramal [s]")));

    nb::class_<SteadyTransportResult> steady(
        m, "SteadyTransportResult",
        "Regimen permanente: concentraciones, edad del aire y fracciones de toma,\n"
        "con el cierre del balance de masa y los residuos de la solucion lineal.");
    bind_result(steady, fields(
        field("gas", &SteadyTransportResult::gas, "Gas transportado"),
        field("limit_ppm", &SteadyTransportResult::limit_ppm, "Limite aplicado [ppm]"),
        field("limit_ref", &SteadyTransportResult::limit_ref, "Cita del limite"),
        field("nodes", &SteadyTransportResult::nodes, "Por nodo (TransportNodeResult)"),
        field("branches", &SteadyTransportResult::branches, "Por ramal (TransportBranchResult)"),
        field("intakes", &SteadyTransportResult::intakes,
              "Tomas: ramales que salen de la atmosfera, luego nodos con caudal externo"),
        field("released_m3s", &SteadyTransportResult::released_m3s, "Gas emitido [m3/s]"),
        field("exhausted_m3s", &SteadyTransportResult::exhausted_m3s,
              "Gas que sale a la atmosfera y por salidas externas [m3/s]"),
        field("mass_balance_residual_m3s", &SteadyTransportResult::mass_balance_residual_m3s,
              "Emitido - expulsado [m3/s]"),
        field("air_imbalance_m3s", &SteadyTransportResult::air_imbalance_m3s,
              "Parte del residuo debida al balance de aire: suma de concentracion por\n"
              "residuo de nudo del aire [m3/s]"),
        field("linear_residual", &SteadyTransportResult::linear_residual,
              "Mayor residuo relativo de los sistemas lineales"),
        field("share_residual", &SteadyTransportResult::share_residual,
              "max |suma de fracciones - 1| en nodos con caudal"),
        field("mass_balance_closed", &SteadyTransportResult::mass_balance_closed,
              "|residuo - air_imbalance_m3s| <= 1e-9 (1 + emitido): el transporte no\n"
              "pierde gas"),
        field("warnings", &SteadyTransportResult::warnings, "Advertencias"),
        field("biblio_ref", &SteadyTransportResult::biblio_ref, "Metodo y referencias")));

    nb::class_<TransientNodeResult> transient_node(m, "TransientNodeResult",
                                                   "Transitorio en un nodo.");
    bind_result(transient_node, fields(
        field("node_id", &TransientNodeResult::node_id, "Identificador del nodo"),
        field("first_arrival_s", &TransientNodeResult::first_arrival_s,
              "Primera llegada sobre el umbral [s] (None = nunca)"),
        field("peak_ppm", &TransientNodeResult::peak_ppm, "Concentracion maxima [ppm]"),
        field("peak_time_s", &TransientNodeResult::peak_time_s, "Momento del maximo [s]"),
        field("exceeded_limit", &TransientNodeResult::exceeded_limit, "Supero el limite"),
        field("reentry_s", &TransientNodeResult::reentry_s,
              "Momento en que baja del limite y no vuelve a superarlo [s]; 0 si nunca\n"
              "lo supero; None si sigue sobre el limite al final")));

    nb::class_<TransientSeries> series(m, "TransientSeries",
                                       "Serie de tiempo de un nodo monitoreado.");
    bind_result(series, fields(
        field("node_id", &TransientSeries::node_id, "Identificador del nodo"),
        field("concentration_ppm", &TransientSeries::concentration_ppm,
              "Concentracion en times_s [ppm]")));

    nb::class_<TransientTransportResult> transient(
        m, "TransientTransportResult",
        "Transitorio: series de los nodos monitoreados, llegada, maximo y reingreso\n"
        "por nodo, con el cierre del balance de masa.");
    bind_result(transient, fields(
        field("gas", &TransientTransportResult::gas, "Gas transportado"),
        field("limit_ppm", &TransientTransportResult::limit_ppm, "Limite aplicado [ppm]"),
        field("limit_ref", &TransientTransportResult::limit_ref, "Cita del limite"),
        field("times_s", &TransientTransportResult::times_s, "Tiempos de muestra [s]"),
        field("series", &TransientTransportResult::series, "Series (TransientSeries)"),
        field("nodes", &TransientTransportResult::nodes, "Por nodo (TransientNodeResult)"),
        field("released_m3", &TransientTransportResult::released_m3, "Gas liberado [m3]"),
        field("exhausted_m3", &TransientTransportResult::exhausted_m3,
              "Gas que salio de la red [m3]"),
        field("stored_m3", &TransientTransportResult::stored_m3,
              "Gas en ramales y volumenes de mezcla al final [m3]"),
        field("mass_balance_residual_m3", &TransientTransportResult::mass_balance_residual_m3,
              "Liberado - salido - almacenado [m3]"),
        field("air_imbalance_m3", &TransientTransportResult::air_imbalance_m3,
              "Parte del residuo debida al balance de aire (concentracion por residuo de\n"
              "nudo del aire, integrada) [m3]"),
        field("mass_balance_closed", &TransientTransportResult::mass_balance_closed,
              "|residuo - air_imbalance_m3| <= 1e-9 (1 + liberado): el transporte no\n"
              "pierde gas"),
        field("steps", &TransientTransportResult::steps, "Pasos internos"),
        field("internal_step_s", &TransientTransportResult::internal_step_s, "Paso interno [s]"),
        field("max_parcels", &TransientTransportResult::max_parcels,
              "Mayor numero de parcelas en un ramal al final"),
        field("warnings", &TransientTransportResult::warnings, "Advertencias"),
        field("biblio_ref", &TransientTransportResult::biblio_ref, "Metodo y referencias")));

    // Calculator.
    nb::class_<TransportSolver>(
        m, "TransportSolver",
        "Transporte de contaminantes sobre un balance convergido de la red de mina.")
        .def_static(
            "steady",
            [](const MineNetwork& network, const MineNetworkResult& balance,
               const TransportModel& model, const AtmosphericParams& atm,
               const TransportParams& params) {
                const MineNetwork network_copy = network;
                const MineNetworkResult balance_copy = balance;
                const TransportModel model_copy = model;
                const AtmosphericParams atm_copy = atm;
                const TransportParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return TransportSolver::steady(network_copy, balance_copy, model_copy, atm_copy,
                                               params_copy);
            },
            "network"_a, "balance"_a, "model"_a, "atm"_a = AtmosphericParams(),
            "params"_a = TransportParams(),
            "Regimen permanente con mezcla completa en los nudos: concentraciones, edad\n"
            "del aire y fracciones de toma de un mismo sistema lineal disperso (LU),\n"
            "exacto con recirculacion; cierre del balance de masa con su residuo. El aire\n"
            "que entra desde superficie es limpio; un nodo sin caudal queda limpio.\n"
            "ValueError si el balance no convergio, si un circuito cerrado no recibe aire\n"
            "fresco o hay datos fuera de dominio.")
        .def_static(
            "transient",
            [](const MineNetwork& network, const MineNetworkResult& balance,
               const TransportModel& model, const AtmosphericParams& atm,
               const TransportParams& params) {
                const MineNetwork network_copy = network;
                const MineNetworkResult balance_copy = balance;
                const TransportModel model_copy = model;
                const AtmosphericParams atm_copy = atm;
                const TransportParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return TransportSolver::transient(network_copy, balance_copy, model_copy,
                                                  atm_copy, params_copy);
            },
            "network"_a, "balance"_a, "model"_a, "atm"_a = AtmosphericParams(),
            "params"_a = TransportParams(),
            "Transitorio lagrangiano: cada ramal es una fila de parcelas (flujo piston,\n"
            "tiempo de viaje exacto V/Q); en los nudos el paso se corta en cada borde de\n"
            "parcela, ventana de emision y voladura, y cada pieza se mezcla por separado,\n"
            "de modo que la llegada por un camino es la suma de A L / Q sea cual sea el\n"
            "paso. Volumenes de mezcla resueltos analiticamente (exp(-Q t / V)); su salida\n"
            "se resuelve al paso interno. Sin dispersion axial; caudales constantes. El\n"
            "paso interno divide output_step_s hasta no exceder el tiempo de viaje del\n"
            "ramal que cierra un lazo de recirculacion. Conserva la masa (residuo en el\n"
            "resultado). ValueError si el balance no convergio o hay datos fuera de dominio.")
        .def_static("diesel_source", &TransportSolver::diesel_source, "fleet"_a, "node_id"_a,
                    "gas"_a = GasType::CO, "atm"_a = AtmosphericParams(),
                    "simultaneity_factor"_a = 0.85,
                    "standard"_a = RegulatoryStandard::DS024_Peru,
                    "El escape de una flota diesel como fuente en un nodo: emision de CO o\n"
                    "NOx (como NO2) de calculate_diesel_flow_detailed como caudal masico, con\n"
                    "la densidad de gas ideal a la presion y bulbo seco del sitio.")
        .def_static("blast_gas_m3", &TransportSolver::blast_gas_m3, "blasting"_a, "gas"_a,
                    "atm"_a = AtmosphericParams(), "standard"_a = RegulatoryStandard::DS024_Peru,
                    "Volumen de gas de una voladura [m3] (rendimiento CO o NOx de la carga).");
}

}  // namespace tirova::py
