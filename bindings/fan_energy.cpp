// Fan energy of the mine network: the air-power audit of a balance and the annual
// energy, cost and emissions of its fans.
#include "bindings.hpp"
#include "fields.hpp"
#include "tirova/fan_energy.hpp"

namespace tirova::py {

void register_fan_energy(nb::module_& m) {
    // Input records.
    nb::class_<MineFanSpeed> speed(m, "MineFanSpeed",
                                   "Velocidad de un ventilador durante un periodo de operacion.");
    speed.def(nb::init<>());
    bind_input(speed, fields(
        field("fan_id", &MineFanSpeed::fan_id, "Ventilador por curva de la red"),
        field("speed_ratio", &MineFanSpeed::speed_ratio, "Velocidad N / N_catalogo (> 0)")));

    nb::class_<MineOperatingPeriod> period(
        m, "MineOperatingPeriod",
        "Periodo de operacion del ano: sus horas y los ventiladores que gira a otra\n"
        "velocidad que la declarada en la red.");
    period.def(nb::init<>());
    bind_input(period, fields(
        field("name", &MineOperatingPeriod::name, "Nombre del periodo"),
        field("hours_per_year", &MineOperatingPeriod::hours_per_year,
              "Horas al ano del periodo [h/ano] (>= 0)"),
        field("speeds", &MineOperatingPeriod::speeds,
              "Velocidades del periodo (MineFanSpeed); los demas, la de la red")));

    nb::class_<MineEnergyParams> params(
        m, "MineEnergyParams",
        "Periodos de operacion, precio de la energia y factor de emision. De\n"
        "economics se leen energy_cost_per_kwh y, sin periodos, operating_hours.");
    params.def(nb::init<>());
    bind_input(params, fields(
        field("periods", &MineEnergyParams::periods,
              "Periodos (MineOperatingPeriod); vacio = un ano de economics.operating_hours"),
        field("economics", &MineEnergyParams::economics,
              "EconomicParams: precio por kWh (y horas sin periodos)"),
        field("co2_kg_per_kwh", &MineEnergyParams::co2_kg_per_kwh,
              "Factor de emision [kg CO2/kWh] (>= 0); None = sin emisiones")));

    // Result records.
    nb::class_<MineAuditFan> audit_fan(m, "MineAuditFan", "Potencias de un ventilador [kW].");
    bind_result(audit_fan, fields(
        field("fan_id", &MineAuditFan::fan_id, "Identificador del ventilador"),
        field("branch_id", &MineAuditFan::branch_id, "Ramal donde esta instalado"),
        field("air_power_kw", &MineAuditFan::air_power_kw, "Potencia de aire p Q [kW]"),
        field("shaft_power_kw", &MineAuditFan::shaft_power_kw, "Potencia al eje [kW]; None = sin dato"),
        field("input_power_kw", &MineAuditFan::input_power_kw,
              "Potencia electrica [kW]; None = sin dato")));

    nb::class_<MineAuditBranch> audit_branch(
        m, "MineAuditBranch",
        "Terminos de potencia de un ramal [kW]. control_kw: lo que un caudal fijo\n"
        "necesita fuera de su ley (> 0 regulador requerido, < 0 refuerzo requerido).");
    bind_result(audit_branch, fields(
        field("branch_id", &MineAuditBranch::branch_id, "Identificador del ramal"),
        field("q_m3s", &MineAuditBranch::q_m3s, "Caudal con signo [m3/s]"),
        field("friction_kw", &MineAuditBranch::friction_kw, "Perdida por friccion R|Q|^3 [kW]"),
        field("regulator_kw", &MineAuditBranch::regulator_kw,
              "Perdida en el regulador declarado [kW]"),
        field("curve_fans_kw", &MineAuditBranch::curve_fans_kw,
              "Potencia de los ventiladores por curva, p Q [kW]"),
        field("fixed_fan_kw", &MineAuditBranch::fixed_fan_kw,
              "Potencia del ventilador de presion fija, p Q [kW]"),
        field("nvp_kw", &MineAuditBranch::nvp_kw, "Potencia de la ventilacion natural [kW]"),
        field("control_kw", &MineAuditBranch::control_kw,
              "Regulacion del caudal fijo [kW] (> 0 regulador, < 0 refuerzo)")));

    nb::class_<MineAuditNode> audit_node(
        m, "MineAuditNode",
        "Nodo que intercambia aire con el exterior (superficie o caudal impuesto):\n"
        "power_kw = p x caudal entrante, la potencia que el intercambio aporta.");
    bind_result(audit_node, fields(
        field("node_id", &MineAuditNode::node_id, "Identificador del nodo"),
        field("pressure_pa", &MineAuditNode::pressure_pa, "Presion manometrica [Pa]"),
        field("inflow_m3s", &MineAuditNode::inflow_m3s, "Caudal entrante [m3/s] (< 0 sale)"),
        field("power_kw", &MineAuditNode::power_kw, "p x caudal entrante [kW]")));

    nb::class_<MineEnergyAudit> audit(
        m, "MineEnergyAudit",
        "Auditoria de la potencia de aire de un balance: donde va la potencia de\n"
        "los ventiladores, y el cierre de la identidad de energia de la red.");
    bind_result(audit, fields(
        field("fans", &MineEnergyAudit::fans, "Por ventilador (MineAuditFan)"),
        field("branches", &MineEnergyAudit::branches, "Por ramal (MineAuditBranch)"),
        field("nodes", &MineEnergyAudit::nodes, "Nodos de intercambio (MineAuditNode)"),
        field("curve_fans_kw", &MineEnergyAudit::curve_fans_kw,
              "Entrada: ventiladores por curva [kW]"),
        field("fixed_fans_kw", &MineEnergyAudit::fixed_fans_kw,
              "Entrada: ventiladores de presion fija [kW]"),
        field("nvp_kw", &MineEnergyAudit::nvp_kw, "Entrada: ventilacion natural [kW]"),
        field("nodes_kw", &MineEnergyAudit::nodes_kw,
              "Entrada: p x caudal de los nodos de intercambio [kW]"),
        field("boosters_kw", &MineEnergyAudit::boosters_kw,
              "Entrada: refuerzos requeridos por caudales fijos [kW]"),
        field("input_kw", &MineEnergyAudit::input_kw, "Potencia aportada total [kW]"),
        field("friction_kw", &MineEnergyAudit::friction_kw, "Perdida: friccion [kW]"),
        field("regulators_kw", &MineEnergyAudit::regulators_kw,
              "Perdida: reguladores declarados [kW]"),
        field("required_regulators_kw", &MineEnergyAudit::required_regulators_kw,
              "Perdida: reguladores requeridos por caudales fijos [kW]"),
        field("loss_kw", &MineEnergyAudit::loss_kw, "Potencia perdida total [kW]"),
        field("closure_error_kw", &MineEnergyAudit::closure_error_kw,
              "Error de cierre, aportada - perdida [kW]"),
        field("closure_relative", &MineEnergyAudit::closure_relative,
              "|error| / max(aportada, perdida)"),
        field("closure_tolerance_kw", &MineEnergyAudit::closure_tolerance_kw,
              "Cota del error permitida por las tolerancias del solver [kW]"),
        field("closed", &MineEnergyAudit::closed,
              "Balance convergido y |error| dentro de la cota"),
        field("fans_air_power_kw", &MineEnergyAudit::fans_air_power_kw,
              "Potencia de aire de los ventiladores por curva [kW]"),
        field("fans_shaft_power_kw", &MineEnergyAudit::fans_shaft_power_kw,
              "Potencia al eje total [kW]; None si algun ventilador no tiene dato"),
        field("fans_input_power_kw", &MineEnergyAudit::fans_input_power_kw,
              "Potencia electrica total [kW]; None si algun ventilador no tiene dato"),
        field("warnings", &MineEnergyAudit::warnings, "Advertencias y notas"),
        field("biblio_ref", &MineEnergyAudit::biblio_ref, "Metodo y fuentes")));

    nb::class_<MineFanPeriodEnergy> fan_period(m, "MineFanPeriodEnergy",
                                               "Energia de un ventilador en un periodo.");
    bind_result(fan_period, fields(
        field("fan_id", &MineFanPeriodEnergy::fan_id, "Identificador del ventilador"),
        field("speed_ratio", &MineFanPeriodEnergy::speed_ratio, "Velocidad N / N_catalogo"),
        field("input_power_kw", &MineFanPeriodEnergy::input_power_kw,
              "Potencia electrica [kW]; None = sin dato"),
        field("energy_kwh", &MineFanPeriodEnergy::energy_kwh, "Energia [kWh/ano]"),
        field("cost", &MineFanPeriodEnergy::cost, "Costo [moneda/ano]"),
        field("co2_kg", &MineFanPeriodEnergy::co2_kg, "Emisiones [kg CO2/ano]")));

    nb::class_<MinePeriodEnergy> period_energy(m, "MinePeriodEnergy",
                                               "Energia de los ventiladores en un periodo.");
    bind_result(period_energy, fields(
        field("name", &MinePeriodEnergy::name, "Nombre del periodo"),
        field("hours_per_year", &MinePeriodEnergy::hours_per_year, "Horas al ano [h]"),
        field("converged", &MinePeriodEnergy::converged, "El balance del periodo convergio"),
        field("fans", &MinePeriodEnergy::fans, "Por ventilador (MineFanPeriodEnergy)"),
        field("energy_kwh", &MinePeriodEnergy::energy_kwh,
              "Energia del periodo [kWh/ano]; None si algun ventilador no tiene dato"),
        field("cost", &MinePeriodEnergy::cost, "Costo [moneda/ano]"),
        field("co2_kg", &MinePeriodEnergy::co2_kg, "Emisiones [kg CO2/ano]")));

    nb::class_<MineFanAnnualEnergy> fan_annual(m, "MineFanAnnualEnergy",
                                               "Energia anual de un ventilador.");
    bind_result(fan_annual, fields(
        field("fan_id", &MineFanAnnualEnergy::fan_id, "Identificador del ventilador"),
        field("energy_kwh", &MineFanAnnualEnergy::energy_kwh, "Energia [kWh/ano]"),
        field("cost", &MineFanAnnualEnergy::cost, "Costo [moneda/ano]"),
        field("co2_kg", &MineFanAnnualEnergy::co2_kg, "Emisiones [kg CO2/ano]")));

    nb::class_<MineAnnualEnergy> annual(
        m, "MineAnnualEnergy", "Energia, costo y emisiones anuales de los ventiladores.");
    bind_result(annual, fields(
        field("periods", &MineAnnualEnergy::periods, "Por periodo (MinePeriodEnergy)"),
        field("fans", &MineAnnualEnergy::fans, "Por ventilador (MineFanAnnualEnergy)"),
        field("hours_per_year", &MineAnnualEnergy::hours_per_year, "Horas de los periodos [h]"),
        field("price_per_kwh", &MineAnnualEnergy::price_per_kwh, "Precio de la energia [/kWh]"),
        field("energy_kwh", &MineAnnualEnergy::energy_kwh,
              "Energia total [kWh/ano]; None si algun ventilador no tiene dato"),
        field("cost", &MineAnnualEnergy::cost, "Costo total [moneda/ano]"),
        field("co2_kg", &MineAnnualEnergy::co2_kg, "Emisiones totales [kg CO2/ano]"),
        field("warnings", &MineAnnualEnergy::warnings, "Advertencias y notas"),
        field("biblio_ref", &MineAnnualEnergy::biblio_ref, "Metodo y fuentes")));

    // Calculator.
    nb::class_<MineEnergyCalculator>(
        m, "MineEnergyCalculator",
        "Energia de los ventiladores de una red de mina: auditoria de la potencia\n"
        "de aire de un balance y energia, costo y emisiones anuales.")
        .def_static(
            "audit",
            [](const MineNetwork& network, const MineNetworkResult& result,
               const MineNetworkSolverParams& params) {
                return MineEnergyCalculator::audit(network, result, params);
            },
            "network"_a, "result"_a, "params"_a = MineNetworkSolverParams(),
            "Auditoria de la potencia de aire del balance `result` de `network`,\n"
            "con el cierre de la identidad de energia frente a las tolerancias `params`.")
        .def_static(
            "annual",
            [](const MineNetwork& network, const AtmosphericParams& atm,
               const MineEnergyParams& energy, const MineNetworkSolverParams& params) {
                const MineNetwork network_copy = network;
                const AtmosphericParams atm_copy = atm;
                const MineEnergyParams energy_copy = energy;
                const MineNetworkSolverParams params_copy = params;
                const nb::gil_scoped_release unlocked;
                return MineEnergyCalculator::annual(network_copy, atm_copy, energy_copy,
                                                    params_copy);
            },
            "network"_a, "atm"_a, "energy"_a, "params"_a = MineNetworkSolverParams(),
            "Energia anual de los ventiladores por curva: un balance por periodo a\n"
            "sus velocidades; precio y emisiones por kWh.");
}

}  // namespace tirova::py
