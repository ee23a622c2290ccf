#include <stdexcept>

#include "tirova/demand.hpp"

namespace tirova {
PersonnelFlowResult calculate_personnel_flow(int, double, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
PersonnelFlowResult calculate_personnel_flow_detailed(const PersonnelParams&, const AtmosphericParams&, ZoneType, double, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
std::string repr(const PersonnelParams&) { throw std::logic_error("not yet"); }
std::string repr(const DieselEquipment&) { throw std::logic_error("not yet"); }
void DieselFleet::add_equipment(const DieselEquipment&) { throw std::logic_error("not yet"); }
void DieselFleet::add_equipment(const std::string&, double, double, double) { throw std::logic_error("not yet"); }
DieselFlowResult calculate_diesel_flow(const DieselFleet&, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
DieselFlowResult calculate_diesel_flow_detailed(const DieselFleet&, const AtmosphericParams&, double, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
BlastingFlowResult calculate_blasting_flow(const BlastingParams&, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
BlastingFlowResult calculate_blasting_flow_detailed(const BlastingParams&, const AtmosphericParams&, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
DustFlowResult calculate_dust_flow(const DustParams&, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
ThermalFlowResult calculate_thermal_flow(const ThermalParams&, const AtmosphericParams&, const RegulatoryConfig&) { throw std::logic_error("not yet"); }
LeakageFlowResult calculate_leakage_flow(const DuctParams&, double) { throw std::logic_error("not yet"); }
LeakageFlowResult calculate_simple_leakage_flow(double, double) { throw std::logic_error("not yet"); }
}  // namespace tirova
