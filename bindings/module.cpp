// The _tirova_core extension module: docstring, then every registration in the
// fixed order (a type is registered before anything whose signature names it).
#include "bindings.hpp"

NB_MODULE(_tirova_core, m) {
    using namespace tirova::py;
    m.doc() =
        "Tirova Core: High-performance mine ventilation calculations.\n"
        "Normativa: DS 024-2016-EM / DS 023-2017-EM (Peru).";

    // Domain errors become ValueError carrying their location (adds no attribute).
    register_foundation_errors();
    // 1. Enumerations of the foundation.
    register_foundation_enums(m);
    // 2. Input and result records of atmosphere and demand, the fleet, GasLimit.
    register_atmosphere_inputs(m);
    register_demand_inputs(m);
    register_atmosphere_results(m);
    register_demand_results(m);
    register_governor_result(m);
    register_demand_fleet(m);
    register_regulatory_gas_limit(m);
    // 3. Gas limit functions.
    register_regulatory_gas_functions(m);
    // 4. Configuration, governor and coverage.
    register_regulatory_config(m);
    register_governor(m);
    register_coverage(m);
    // 5. Airway enumerations.
    register_airways_enums(m);
    // 6. Airway and network records.
    register_airways_inputs(m);
    register_network_inputs(m);
    register_airways_results(m);
    register_network_results(m);
    // 7. Factor table functions.
    register_airways_functions(m);
    // 8. Static calculators.
    register_airways_calculators(m);
    register_network_calculators(m);
    // 9. Atmosphere and demand functions.
    register_atmosphere_functions(m);
    register_demand_functions(m);
    // 10. constants submodule and M3MIN_TO_CFM; 11. rounding and lookups.
    register_foundation_constants(m);
    register_foundation_functions(m);
    // 12. The Newton network solver for open mine models (records, then calculator).
    register_mine_network(m);
    // 12a. Fan energy of the mine network: air-power audit and annual energy.
    register_fan_energy(m);
    // 12b. The regulation's own requirement of the mine (records, then calculators).
    register_official_requirement(m);
    // 12c. Contaminant transport over a balanced mine network (records, then calculator).
    register_transport(m);
    // 12d. Scenarios of a mine network (records, then the batch calculator).
    register_scenarios(m);
}
