// Coverage: measurements, coverage results and CoverageCalculator.
#include "bindings.hpp"

namespace tirova::py {

void register_coverage(nb::module_&) {}

}  // namespace tirova::py
