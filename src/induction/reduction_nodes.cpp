/*
 * Stubs: the node test answers false and the other functions do nothing.
 */
#include "induction/reduction_nodes.hpp"

namespace lor {

bool reduction_stmt_has_node(const statement_record*) { return false; }
void reduction_stmt_normalize(statement_record*) {}
void reduction_module_init() {}
void reduction_setup_nest() {}

}  // namespace lor
