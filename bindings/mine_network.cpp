// Mine network model and its Newton solver (open networks, curve-driven fans,
// fixed quantities), beside the audited Hardy Cross solver.
#include "bindings.hpp"

namespace tirova::py {

void register_mine_network(nb::module_&) {}

}  // namespace tirova::py
