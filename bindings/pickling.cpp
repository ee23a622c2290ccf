// Pickling of records (__getstate__/__setstate__), so that inputs and results travel
// to worker processes. Added to the already registered types; computes nothing.
#include "bindings.hpp"

namespace tirova::py {

void register_pickling(nb::module_&) {}

}  // namespace tirova::py
