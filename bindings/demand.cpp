// Demand: factor records, the diesel fleet and the factor functions.
#include "bindings.hpp"
#include "tirova/demand.hpp"

namespace tirova::py {

void register_demand_inputs(nb::module_& m) {
    nb::class_<PersonnelParams>(m, "PersonnelParams", "Parametros del personal en la zona.")
        .def(nb::init<>())
        .def_rw("num_workers", &PersonnelParams::num_workers, "Cantidad de trabajadores")
        .def_rw("activity", &PersonnelParams::activity, "Nivel de actividad (ActivityLevel)")
        .def_rw("exposure_hours", &PersonnelParams::exposure_hours,
                "Horas de exposicion por turno")
        .def("__repr__", [](const PersonnelParams& p) { return repr(p); });

    nb::class_<DieselEquipment>(m, "DieselEquipment",
                                "Informacion de un equipo diesel individual.\n"
                                "DS 024-2016-EM, Art. 246.")
        .def(nb::init<>())
        .def_rw("name", &DieselEquipment::name, "Identificador del equipo")
        .def_rw("horsepower", &DieselEquipment::horsepower, "Potencia nominal del motor [HP]")
        .def_rw("availability", &DieselEquipment::availability,
                "Factor de disponibilidad mecanica [0.0 - 1.0]")
        .def_rw("utilization", &DieselEquipment::utilization, "Factor de utilizacion [0.0 - 1.0]")
        .def_rw("emission_tier", &DieselEquipment::emission_tier, "Categoria de emisiones EPA")
        .def_rw("fuel_consumption_lph", &DieselEquipment::fuel_consumption_lph,
                "Consumo combustible [L/h], 0 = estimar")
        .def_rw("has_dpf", &DieselEquipment::has_dpf, "Tiene filtro de particulas (DPF)?")
        .def_rw("has_doc", &DieselEquipment::has_doc, "Tiene catalizador oxidacion (DOC)?")
        .def_rw("co_emission_factor", &DieselEquipment::co_emission_factor,
                "Factor CO [g/kWh], 0 = usar tier")
        .def_rw("nox_emission_factor", &DieselEquipment::nox_emission_factor,
                "Factor NOx [g/kWh], 0 = usar tier")
        .def_rw("pm_emission_factor", &DieselEquipment::pm_emission_factor,
                "Factor PM [g/kWh], 0 = usar tier")
        .def("__repr__", [](const DieselEquipment& e) { return repr(e); });

    nb::class_<BlastingParams>(m, "BlastingParams",
                               "Parametros para calculo de caudal por explosivos.\n"
                               "DS 024-2016-EM, Art. 243-244.")
        .def(nb::init<>())
        .def_rw("explosive_kg", &BlastingParams::explosive_kg,
                "Cantidad de explosivo por voladura [kg]")
        .def_rw("explosive_type", &BlastingParams::explosive_type,
                "Tipo de explosivo (ExplosiveType)")
        .def_rw("gas_volume_per_kg", &BlastingParams::gas_volume_per_kg,
                "Vol. gases [m3/kg], 0 = usar tipo")
        .def_rw("dilution_time_min", &BlastingParams::dilution_time_min,
                "Tiempo maximo de dilucion [min]")
        .def_rw("face_area_m2", &BlastingParams::face_area_m2, "Seccion del frente [m2]")
        .def_rw("face_length_m", &BlastingParams::face_length_m, "Longitud hasta el frente [m]")
        .def_rw("co_per_kg_liters", &BlastingParams::co_per_kg_liters,
                "CO generado [L/kg], 0 = usar tipo")
        .def_rw("nox_per_kg_liters", &BlastingParams::nox_per_kg_liters,
                "NOx generado [L/kg], 0 = usar tipo")
        .def_rw("target_co_ppm", &BlastingParams::target_co_ppm,
                "Limite CO objetivo [ppm] (DS024: 25 ppm)")
        .def_rw("target_nox_ppm", &BlastingParams::target_nox_ppm,
                "Limite NOx objetivo [ppm] (DS024: 5 ppm)")
        .def_rw("min_velocity_mps", &BlastingParams::min_velocity_mps,
                "Velocidad minima en el frente [m/s]");

    nb::class_<DuctParams>(m, "DuctParams", "Parametros del sistema de ductos.")
        .def(nb::init<>())
        .def_rw("duct_type", &DuctParams::duct_type, "Tipo de ducto (DuctType)")
        .def_rw("quality", &DuctParams::quality, "Calidad de instalacion (InstallationQuality)")
        .def_rw("duct_diameter_m", &DuctParams::duct_diameter_m, "Diametro del ducto [m]")
        .def_rw("duct_length_m", &DuctParams::duct_length_m, "Longitud total del ducto [m]")
        .def_rw("num_joints", &DuctParams::num_joints, "Numero de juntas/conexiones")
        .def_rw("leakage_per_joint", &DuctParams::leakage_per_joint, "Fuga por junta [fraccion]")
        .def_rw("leakage_per_100m", &DuctParams::leakage_per_100m,
                "Fuga por 100m [fraccion], 0 = usar tipo");

    nb::class_<DustParams>(m, "DustParams",
                           "Parametros para calculo de dilucion de polvo.\n"
                           "DS 024-2016-EM, Art. 111 (LEO 3 mg/m3).")
        .def(nb::init<>())
        .def_rw("dust_generation_rate_mg_s", &DustParams::dust_generation_rate_mg_s,
                "Tasa generacion polvo [mg/s]")
        .def_rw("silica_content_percent", &DustParams::silica_content_percent,
                "Contenido de silice [%]")
        .def_rw("target_concentration_mg_m3", &DustParams::target_concentration_mg_m3,
                "Limite polvo respirable [mg/m3]")
        .def_rw("face_area_m2", &DustParams::face_area_m2, "Seccion para velocidad [m2]")
        .def_rw("water_suppression", &DustParams::water_suppression, "Usa supresion con agua?")
        .def_rw("suppression_efficiency", &DustParams::suppression_efficiency,
                "Eficiencia supresion [0-1]");

    nb::class_<ThermalParams>(m, "ThermalParams",
                              "Parametros para calculo de carga termica.\n"
                              "DS 024-2016-EM: criterio ingenieril (herencia DS 055-2010-EM "
                              "derogado); normativo real: Art. 252.d y Art. 104/Anexo 13.")
        .def(nb::init<>())
        .def_rw("virgin_rock_temp_c", &ThermalParams::virgin_rock_temp_c,
                "Temperatura roca virgen [C]")
        .def_rw("geothermal_gradient_c_per_100m", &ThermalParams::geothermal_gradient_c_per_100m,
                "Gradiente geotermico [C/100m]")
        .def_rw("depth_below_surface_m", &ThermalParams::depth_below_surface_m,
                "Profundidad [m]")
        .def_rw("auto_compression_c_per_100m", &ThermalParams::auto_compression_c_per_100m,
                "Autocompresion [C/100m]")
        .def_rw("heat_from_equipment_kw", &ThermalParams::heat_from_equipment_kw,
                "Calor de equipos [kW]")
        .def_rw("heat_from_oxidation_kw", &ThermalParams::heat_from_oxidation_kw,
                "Calor de oxidacion mineral [kW]")
        .def_rw("target_effective_temp_c", &ThermalParams::target_effective_temp_c,
                "Temperatura efectiva objetivo [C]")
        .def_rw("face_area_m2", &ThermalParams::face_area_m2, "Seccion de la labor [m2]");
}

void register_demand_results(nb::module_& m) {
    nb::class_<PersonnelFlowResult>(m, "PersonnelFlowResult",
                                    "Resultado detallado del calculo de caudal por personal.")
        .def_ro("num_workers", &PersonnelFlowResult::num_workers, "Cantidad de personas")
        .def_ro("activity_level", &PersonnelFlowResult::activity_level, "Nivel de actividad")
        .def_ro("altitude_masl", &PersonnelFlowResult::altitude_masl, "Altitud [msnm]")
        .def_ro("density_correction", &PersonnelFlowResult::density_correction,
                "Factor de correccion por densidad")
        .def_ro("o2_consumption_lpm", &PersonnelFlowResult::o2_consumption_lpm,
                "Consumo de O2 por persona [L/min]")
        .def_ro("flow_per_person_base", &PersonnelFlowResult::flow_per_person_base,
                "Caudal base por persona [m3/min]")
        .def_ro("flow_per_person_corrected", &PersonnelFlowResult::flow_per_person_corrected,
                "Caudal corregido por persona [m3/min]")
        .def_ro("q_personnel", &PersonnelFlowResult::q_personnel,
                "Caudal total por personal [m3/min]")
        .def_ro("min_velocity_check_mps", &PersonnelFlowResult::min_velocity_check_mps,
                "Velocidad resultante [m/s]")
        .def_ro("regulation_ref", &PersonnelFlowResult::regulation_ref,
                "Referencia normativa aplicada");

    nb::class_<DieselFlowResult>(m, "DieselFlowResult",
                                 "Resultado detallado del calculo de caudal por equipo diesel.")
        .def_ro("equipment_names", &DieselFlowResult::equipment_names,
                "Nombres de los equipos considerados")
        .def_ro("hp_factor_base", &DieselFlowResult::hp_factor_base, "Factor base [m3/min/HP]")
        .def_ro("hp_factor_corrected", &DieselFlowResult::hp_factor_corrected,
                "Factor corregido por altitud [m3/min/HP]")
        .def_ro("altitude_derate_factor", &DieselFlowResult::altitude_derate_factor,
                "Factor de de-rate por altitud")
        .def_ro("total_rated_hp", &DieselFlowResult::total_rated_hp, "Sumatoria de HP nominal")
        .def_ro("total_effective_hp", &DieselFlowResult::total_effective_hp,
                "Sumatoria de HP x disponibilidad x utilizacion")
        .def_ro("total_derated_hp", &DieselFlowResult::total_derated_hp,
                "HP efectivo con de-rate por altitud")
        .def_ro("q_for_co_dilution", &DieselFlowResult::q_for_co_dilution,
                "Caudal para diluir CO [m3/min]")
        .def_ro("q_for_nox_dilution", &DieselFlowResult::q_for_nox_dilution,
                "Caudal para diluir NOx [m3/min]")
        .def_ro("q_for_pm_dilution", &DieselFlowResult::q_for_pm_dilution,
                "Caudal para diluir material particulado [m3/min]")
        .def_ro("q_diesel", &DieselFlowResult::q_diesel, "Caudal total requerido [m3/min]")
        .def_ro("co_emission_total_g_min", &DieselFlowResult::co_emission_total_g_min,
                "Emision total de CO [g/min]")
        .def_ro("nox_emission_total_g_min", &DieselFlowResult::nox_emission_total_g_min,
                "Emision total de NOx [g/min]")
        .def_ro("regulation_ref", &DieselFlowResult::regulation_ref,
                "Referencia normativa aplicada");

    nb::class_<BlastingFlowResult>(m, "BlastingFlowResult",
                                   "Resultado detallado del calculo de caudal por explosivos.")
        .def_ro("explosive_type", &BlastingFlowResult::explosive_type,
                "Tipo de explosivo utilizado")
        .def_ro("explosive_kg", &BlastingFlowResult::explosive_kg, "Cantidad de explosivo [kg]")
        .def_ro("co_generated_liters", &BlastingFlowResult::co_generated_liters,
                "CO total generado [L]")
        .def_ro("nox_generated_liters", &BlastingFlowResult::nox_generated_liters,
                "NOx total generado [L]")
        .def_ro("total_gas_volume_m3", &BlastingFlowResult::total_gas_volume_m3,
                "Volumen total de gases [m3]")
        .def_ro("face_volume_m3", &BlastingFlowResult::face_volume_m3,
                "Volumen de la labor [m3]")
        .def_ro("dilution_time_min", &BlastingFlowResult::dilution_time_min,
                "Tiempo de dilucion [min]")
        .def_ro("q_for_co_dilution", &BlastingFlowResult::q_for_co_dilution,
                "Caudal para diluir CO [m3/min]")
        .def_ro("q_for_nox_dilution", &BlastingFlowResult::q_for_nox_dilution,
                "Caudal para diluir NOx [m3/min]")
        .def_ro("q_for_volume_exchange", &BlastingFlowResult::q_for_volume_exchange,
                "Caudal para recambio volumetrico [m3/min]")
        .def_ro("q_for_min_velocity", &BlastingFlowResult::q_for_min_velocity,
                "Caudal para velocidad minima [m3/min]")
        .def_ro("q_blasting", &BlastingFlowResult::q_blasting, "Caudal gobernante [m3/min]")
        .def_ro("governing_criterion", &BlastingFlowResult::governing_criterion,
                "Criterio que gobierna el resultado")
        .def_ro("regulation_ref", &BlastingFlowResult::regulation_ref,
                "Referencia normativa aplicada");

    nb::class_<LeakageFlowResult>(m, "LeakageFlowResult",
                                  "Resultado detallado del calculo de fugas.")
        .def_ro("duct_type", &LeakageFlowResult::duct_type, "Tipo de ducto")
        .def_ro("quality", &LeakageFlowResult::quality, "Calidad de instalacion del ducto")
        .def_ro("duct_length_m", &LeakageFlowResult::duct_length_m, "Longitud del ducto [m]")
        .def_ro("duct_diameter_m", &LeakageFlowResult::duct_diameter_m, "Diametro del ducto [m]")
        .def_ro("num_joints", &LeakageFlowResult::num_joints, "Numero de juntas")
        .def_ro("base_leakage_factor", &LeakageFlowResult::base_leakage_factor,
                "Factor base por tipo y calidad")
        .def_ro("length_leakage_factor", &LeakageFlowResult::length_leakage_factor,
                "Factor adicional por longitud")
        .def_ro("joint_leakage_factor", &LeakageFlowResult::joint_leakage_factor,
                "Factor adicional por juntas")
        .def_ro("total_leakage_factor", &LeakageFlowResult::total_leakage_factor,
                "Factor de fuga total")
        .def_ro("base_flow", &LeakageFlowResult::base_flow,
                "Caudal requerido en el frente [m3/min]")
        .def_ro("q_leakage", &LeakageFlowResult::q_leakage, "Caudal perdido en fugas [m3/min]")
        .def_ro("q_at_fan", &LeakageFlowResult::q_at_fan,
                "Caudal requerido en el ventilador [m3/min]")
        .def_ro("notes", &LeakageFlowResult::notes, "Notas adicionales del calculo");

    nb::class_<DustFlowResult>(m, "DustFlowResult", "Resultado del calculo de dilucion de polvo.")
        .def_ro("dust_generation_mg_s", &DustFlowResult::dust_generation_mg_s,
                "Generacion de polvo [mg/s]")
        .def_ro("target_concentration", &DustFlowResult::target_concentration,
                "Concentracion objetivo [mg/m3]")
        .def_ro("suppression_efficiency", &DustFlowResult::suppression_efficiency,
                "Eficiencia de supresion aplicada")
        .def_ro("effective_generation", &DustFlowResult::effective_generation,
                "Generacion efectiva post-supresion [mg/s]")
        .def_ro("q_dust", &DustFlowResult::q_dust, "Caudal requerido [m3/min]")
        .def_ro("resulting_velocity_mps", &DustFlowResult::resulting_velocity_mps,
                "Velocidad resultante [m/s]")
        .def_ro("regulation_ref", &DustFlowResult::regulation_ref,
                "Referencia normativa aplicada (DS 024-2016-EM, Art. 111)")
        .def_ro("warnings", &DustFlowResult::warnings,
                "Advertencias de calculo (p.ej. remision al Anexo 15 por silice)");

    nb::class_<ThermalFlowResult>(m, "ThermalFlowResult",
                                  "Resultado del calculo de carga termica.")
        .def_ro("heat_from_rock_kw", &ThermalFlowResult::heat_from_rock_kw,
                "Calor de la roca [kW] (v1: sin modelo roca-aire, siempre 0)")
        .def_ro("heat_from_equipment_kw", &ThermalFlowResult::heat_from_equipment_kw,
                "Calor de equipos [kW]")
        .def_ro("heat_from_oxidation_kw", &ThermalFlowResult::heat_from_oxidation_kw,
                "Calor de oxidacion mineral [kW]")
        .def_ro("heat_from_autocompression_kw", &ThermalFlowResult::heat_from_autocompression_kw,
                "Calor por autocompresion [kW] (reduce el DT, no es carga)")
        .def_ro("heat_from_other_kw", &ThermalFlowResult::heat_from_other_kw,
                "Otras fuentes de calor [kW]")
        .def_ro("total_heat_load_kw", &ThermalFlowResult::total_heat_load_kw,
                "Carga termica total [kW]")
        .def_ro("inlet_temp_c", &ThermalFlowResult::inlet_temp_c,
                "Temperatura de entrada del aire [C]")
        .def_ro("target_temp_c", &ThermalFlowResult::target_temp_c, "Temperatura objetivo [C]")
        .def_ro("delta_t_available", &ThermalFlowResult::delta_t_available,
                "DT disponible [C]")
        .def_ro("q_thermal", &ThermalFlowResult::q_thermal, "Caudal requerido [m3/min]")
        .def_ro("resulting_velocity_mps", &ThermalFlowResult::resulting_velocity_mps,
                "Velocidad resultante [m/s]")
        .def_ro("regulation_ref", &ThermalFlowResult::regulation_ref,
                "Referencia normativa aplicada (Art. 252.d y/o criterio ingenieril)")
        .def_ro("warnings", &ThermalFlowResult::warnings,
                "Advertencias de calculo (p.ej. infactibilidad, remision WBGT Art. 104)");
}

void register_demand_fleet(nb::module_& m) {
    nb::class_<DieselFleet>(m, "DieselFleet", "Flota de equipos diesel para un sector de la mina.")
        .def(nb::init<>())
        .def("add_equipment",
             nb::overload_cast<const DieselEquipment&>(&DieselFleet::add_equipment),
             "equipment"_a, "Agrega un equipo diesel a la flota.")
        .def("add_equipment",
             nb::overload_cast<const std::string&, double, double, double>(
                     &DieselFleet::add_equipment),
             "name"_a, "hp"_a, "availability"_a, "utilization"_a,
             "Agrega un equipo con parametros directos.")
        .def("size", &DieselFleet::size, "Cantidad de equipos en la flota.")
        .def("empty", &DieselFleet::empty, "Verifica si la flota esta vacia.")
        .def("clear", &DieselFleet::clear, "Limpia la flota.");
}

void register_demand_functions(nb::module_& m) {
    m.def("calculate_personnel_flow", &calculate_personnel_flow, "num_workers"_a,
          "altitude_masl"_a, "config"_a,
          "Calcula Q_Per (caudal por personal) - version simple.\nDS 024-2016-EM, Art. 236.");
    m.def("calculate_diesel_flow", &calculate_diesel_flow, "fleet"_a, "config"_a,
          "Calcula Q_Eq (caudal por equipos diesel) - version simple.\n"
          "DS 024-2016-EM, Art. 246.");
    m.def("calculate_blasting_flow", &calculate_blasting_flow, "params"_a, "config"_a,
          "Calcula Q_Exp (caudal por explosivos) - version simple.\n"
          "DS 024-2016-EM, Art. 243-244.");
    m.def("calculate_dust_flow", &calculate_dust_flow, "params"_a, "config"_a,
          "Calcula Q_polvo (caudal por dilucion de polvo respirable).\n"
          "DS 024-2016-EM, Art. 111 (LEO 3 mg/m3, 8 h; la silice remite\n"
          "al Anexo 15 / DS 015-2005-SA, no cuantificado aqui).");
    m.def("calculate_thermal_flow", &calculate_thermal_flow, "params"_a, "atm"_a, "config"_a,
          "Calcula Q_termico (caudal por carga termica).\n"
          "DS 024-2016-EM, Art. 252.d (velocidad minima 30 m/min con\n"
          "temperatura seca 24-29 C) combinado con balance termico sensible\n"
          "(criterio ingenieril - herencia del derogado DS 055-2010-EM).");
}

}  // namespace tirova::py
