// Network and fans: network records, the Hardy Cross solver and fan calculations.
#include "bindings.hpp"

namespace tirova::py {

void register_network_inputs(nb::module_&) {}
void register_network_results(nb::module_&) {}
void register_network_calculators(nb::module_&) {}

}  // namespace tirova::py
