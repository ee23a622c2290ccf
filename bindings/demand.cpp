// Demand: factor records, the diesel fleet and the factor functions.
#include "bindings.hpp"

namespace tirova::py {

void register_demand_inputs(nb::module_&) {}
void register_demand_results(nb::module_&) {}
void register_demand_fleet(nb::module_&) {}
void register_demand_functions(nb::module_&) {}

}  // namespace tirova::py
