#include "parallel/serial_loops.hpp"

namespace lor {

void parkit_set_loop_concurrency(block_record* /*loop*/, int32_t /*clear_marks*/, int32_t /*message*/,
                                 int32_t /*restore_form*/, int32_t /*unused*/, int32_t /*vector_serialization*/) {}
bool parkit_serialize_synchronized_loop(block_record* /*loop*/) { return false; }
void parkit_remove_empty_if_branch(statement_record*& /*end*/) {}
void parkit_remove_empty_if_branches(block_record* /*loop*/) {}
void par_serialize_loop_forms(int32_t /*mode*/) {}
void serial_walk_blocks(block_record* /*first*/) {}
bool serial_loop_has_conc_reduction(const block_record* /*loop*/) { return false; }
bool serial_expr_has_conc_reduction(const expression_node* /*expression*/) { return false; }
void serial_loops_module_reset() {}

}  // namespace lor
