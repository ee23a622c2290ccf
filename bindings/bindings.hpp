// Shared declarations of the binding layer: the nanobind alias, the STL casters
// and the registration functions that module.cpp orders (field tables: fields.hpp).
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tirova/foundation.hpp"

namespace tirova::py {

namespace nb = nanobind;
using namespace nb::literals;

// Registration units, in the order in which module.cpp calls them.
void register_foundation_errors();
void register_foundation_enums(nb::module_& m);
void register_atmosphere_inputs(nb::module_& m);
void register_demand_inputs(nb::module_& m);
void register_atmosphere_results(nb::module_& m);
void register_demand_results(nb::module_& m);
void register_governor_result(nb::module_& m);
void register_demand_fleet(nb::module_& m);
void register_regulatory_gas_limit(nb::module_& m);
void register_regulatory_gas_functions(nb::module_& m);
void register_regulatory_config(nb::module_& m);
void register_governor(nb::module_& m);
void register_coverage(nb::module_& m);
void register_airways_enums(nb::module_& m);
void register_airways_inputs(nb::module_& m);
void register_network_inputs(nb::module_& m);
void register_airways_results(nb::module_& m);
void register_network_results(nb::module_& m);
void register_airways_functions(nb::module_& m);
void register_airways_calculators(nb::module_& m);
void register_network_calculators(nb::module_& m);
void register_atmosphere_functions(nb::module_& m);
void register_demand_functions(nb::module_& m);
void register_foundation_constants(nb::module_& m);
void register_foundation_functions(nb::module_& m);
// Beyond the audited core: the Newton solver for real mine models.
void register_mine_network(nb::module_& m);
void register_fan_energy(nb::module_& m);
// The regulation's own airflow requirement of the mine, beside the engineering demand.
void register_official_requirement(nb::module_& m);
// Contaminant transport over a balanced mine network.
void register_transport(nb::module_& m);
// Scenarios of a mine network: batch, contingencies, Monte Carlo samples.
void register_scenarios(nb::module_& m);

}  // namespace tirova::py
