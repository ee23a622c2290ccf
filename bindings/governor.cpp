// Ventilation governor: VentilationInput, VentilationDemandResult, VentilationGovernor.
#include "bindings.hpp"
#include "tirova/demand.hpp"

namespace tirova::py {

void register_governor_result(nb::module_& m) {
    using R = VentilationDemandResult;
    nb::class_<R>(m, "VentilationDemandResult",
                  "Resultado consolidado de demanda de ventilacion.\n"
                  "Estructura de auditoria con desglose completo.")
        .def_ro("zone_type", &R::zone_type, "Tipo de zona de la mina")
        .def_ro("standard", &R::standard, "Norma regulatoria aplicada")
        // Optional sub-results read as None or as a view of the (immutable) result.
        .def_ro("atmospheric", &R::atmospheric,
                "Correcciones atmosfericas aplicadas (si corresponde)")
        .def_ro("personnel", &R::personnel, "Resultado del factor de personal (si corresponde)")
        .def_ro("diesel", &R::diesel, "Resultado del factor de equipo diesel (si corresponde)")
        .def_ro("blasting", &R::blasting, "Resultado del factor de explosivos (si corresponde)")
        .def_ro("dust", &R::dust, "Resultado del factor de polvo (si corresponde)")
        .def_ro("thermal", &R::thermal, "Resultado del factor termico (si corresponde)")
        .def_ro("leakage", &R::leakage, "Resultado del factor de fugas (si corresponde)")
        .def_ro("q_personnel_m3min", &R::q_personnel_m3min, "Caudal por personal [m3/min]")
        .def_ro("q_diesel_m3min", &R::q_diesel_m3min, "Caudal por equipo diesel [m3/min]")
        .def_ro("q_blasting_m3min", &R::q_blasting_m3min, "Caudal por explosivos [m3/min]")
        .def_ro("q_dust_m3min", &R::q_dust_m3min, "Caudal por polvo [m3/min]")
        .def_ro("q_thermal_m3min", &R::q_thermal_m3min, "Caudal por carga termica [m3/min]")
        .def_ro("q_leakage_m3min", &R::q_leakage_m3min, "Caudal por fugas [m3/min]")
        .def_ro("q_governing_m3min", &R::q_governing_m3min,
                "Caudal gobernante en el frente [m3/min]")
        .def_ro("q_at_fan_m3min", &R::q_at_fan_m3min, "Caudal requerido en el ventilador [m3/min]")
        .def_ro("q_total_m3min", &R::q_total_m3min, "Caudal total, con fugas [m3/min]")
        .def_ro("q_total_m3s", &R::q_total_m3s, "Caudal total [m3/s]")
        .def_ro("q_total_cfm", &R::q_total_cfm, "Caudal total [CFM]")
        .def_ro("face_area_m2", &R::face_area_m2, "Seccion de la labor [m2]")
        .def_ro("velocity_at_face_mps", &R::velocity_at_face_mps, "Velocidad en el frente [m/s]")
        .def_ro("velocity_ok", &R::velocity_ok, "Indica si cumple la velocidad minima")
        .def_ro("safety_factor_applied", &R::safety_factor_applied,
                "Factor de seguridad aplicado")
        .def_ro("governing_factor", &R::governing_factor,
                "Nombre del factor que gobierna el resultado")
        .def_ro("notes", &R::notes, "Notas adicionales")
        .def_ro("warnings", &R::warnings, "Advertencias generadas durante el calculo");
}

void register_governor(nb::module_& m) {
    using I = VentilationInput;
    nb::class_<I> input(m, "VentilationInput",
                        "Parametros de entrada para el calculo completo de un frente/zona.");
    input.def(nb::init<>())
        .def_rw("zone_type", &I::zone_type, "Tipo de zona (ZoneType)")
        .def_rw("atmospheric", &I::atmospheric, "Parametros atmosfericos (AtmosphericParams)")
        .def_rw("face_area_m2", &I::face_area_m2, "Seccion de la labor [m2]")
        .def_rw("face_length_m", &I::face_length_m, "Longitud de la labor [m]");
    def_optional_record(input, "personnel", &I::personnel,
                        "Parametros de personal (PersonnelParams)");
    def_optional_record(input, "diesel_fleet", &I::diesel_fleet,
                        "Flota de equipos diesel (DieselFleet)");
    input.def_rw("simultaneity_factor", &I::simultaneity_factor, "Factor de simultaneidad [0-1]");
    def_optional_record(input, "blasting_params", &I::blasting_params,
                        "Parametros de voladura (BlastingParams)");
    def_optional_record(input, "dust_params", &I::dust_params,
                        "Parametros de dilucion de polvo (DustParams)");
    def_optional_record(input, "thermal_params", &I::thermal_params,
                        "Parametros de carga termica (ThermalParams)");
    def_optional_record(input, "duct_params", &I::duct_params,
                        "Parametros de ductos (DuctParams)");
    input.def_rw("leakage_factor", &I::leakage_factor,
                 "Factor de fugas simple (si no se usa duct_params)")
        .def_rw("safety_factor", &I::safety_factor, "Factor de seguridad adicional [1.0 - 2.0]")
        .def_rw("notes", &I::notes, "Notas del ingeniero")
        .def_rw("num_workers", &I::num_workers, "(Deprecated) Usar personnel.num_workers")
        .def_rw("altitude_masl", &I::altitude_masl,
                "(Deprecated) Usar atmospheric.altitude_masl");

    nb::class_<VentilationGovernor>(
        m, "VentilationGovernor",
        "Motor de calculo de demanda de ventilacion.\n\n"
        "API principal de Tirova. Ejemplo de uso:\n\n"
        "    config = tirova.RegulatoryConfig()\n"
        "    governor = tirova.VentilationGovernor(config)\n"
        "    input = tirova.VentilationInput()\n"
        "    input.num_workers = 15\n"
        "    input.altitude_masl = 4200.0\n"
        "    result = governor.calculate_total_demand(input)\n"
        "    print(f'Q_total = {result.q_total_m3min} m3/min')\n")
        .def(nb::init<const RegulatoryConfig&>(), "config"_a,
             "Construye el Governor con una configuracion normativa.")
        .def_prop_ro("config", &VentilationGovernor::config,
                     "Configuracion normativa actual (solo lectura).")
        .def("calculate_total_demand", &VentilationGovernor::calculate_total_demand, "input"_a,
             "Calcula la demanda total de ventilacion para una zona.\n"
             "Retorna VentilationDemandResult con desglose completo.");
}

}  // namespace tirova::py
