// Airways and ducts: factor tables, airway resistance and duct sizing.
#include "bindings.hpp"

namespace tirova::py {

void register_airways_enums(nb::module_&) {}
void register_airways_inputs(nb::module_&) {}
void register_airways_results(nb::module_&) {}
void register_airways_functions(nb::module_&) {}
void register_airways_calculators(nb::module_&) {}

}  // namespace tirova::py
