// Ventilation governor: VentilationInput, VentilationDemandResult, VentilationGovernor.
#include "bindings.hpp"

namespace tirova::py {

void register_governor_result(nb::module_&) {}
void register_governor(nb::module_&) {}

}  // namespace tirova::py
