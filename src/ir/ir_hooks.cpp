/*
 * Forwards calls from the IR to functions that other subsystems have put into one global table of
 * pointers. Each function in upcall tests its own pointer, then either passes its arguments on
 * unchanged or falls back to a fixed answer or to doing nothing, so the IR can make these calls
 * with the table only partly filled. The pointer is read afresh at each call, so a hook installed
 * later takes effect from the next call on.
 */
#include "ir/ir_hooks.hpp"

#include "ir/symutil.hpp"

namespace lor {

// Every member starts null through the table's own initialisers, so a call made before
// installation takes the fallback.
ir_hooks_type ir_hooks;

namespace upcall {

bool simplify_expr(expression_node*& expression, int32_t context, int32_t mask) {
  return ir_hooks.simplify_expr != nullptr && ir_hooks.simplify_expr(expression, context, mask);
}

expression_node* expr_take_simplified(expression_node*& variable) {
  if (ir_hooks.expr_take_simplified != nullptr) return ir_hooks.expr_take_simplified(variable);
  // The pointer is saved before the variable is cleared; clearing it keeps the tree from being
  // reachable from two places once the caller holds it.
  expression_node* e = variable;
  variable = nullptr;
  return e;
}

void looplist_add_local_to_loops(int32_t symbol, block_record* block, int32_t flag) {
  if (ir_hooks.looplist_add_local_to_loops != nullptr) ir_hooks.looplist_add_local_to_loops(symbol, block, flag);
}

// Without a hook the answer is true, so a caller that starts the lists only on false has nothing
// to start.
bool looplist_initialised() { return ir_hooks.looplist_initialised == nullptr || ir_hooks.looplist_initialised(); }

void looplist_init() {
  if (ir_hooks.looplist_init != nullptr) ir_hooks.looplist_init();
}

void looplist_clear_initialised() {
  if (ir_hooks.looplist_clear_initialised != nullptr) ir_hooks.looplist_clear_initialised();
}

int32_t par_reduction_to_update(statement_record* assignment, int32_t flag_a, int32_t flag_b) {
  return ir_hooks.par_reduction_to_update != nullptr ? ir_hooks.par_reduction_to_update(assignment, flag_a, flag_b)
                                                     : 0;
}

void bounds_normalise_loop(block_record* loop, std::intptr_t& scratch, int32_t which) {
  if (ir_hooks.bounds_normalise_loop != nullptr) ir_hooks.bounds_normalise_loop(loop, scratch, which);
}

bool ptr_symbol_is_address_taken(int32_t symbol) {
  return ir_hooks.ptr_symbol_is_address_taken == nullptr || ir_hooks.ptr_symbol_is_address_taken(symbol);
}

void assertdb_drop_block_assertions(block_record* block, bool keep_props) {
  if (ir_hooks.assertdb_drop_block_assertions != nullptr) ir_hooks.assertdb_drop_block_assertions(block, keep_props);
}

// Without a hook neither is_constant nor value is written, so look at the result before reading
// them.
bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t level,
                         std::uint8_t address_mode, int32_t mask) {
  return ir_hooks.cexpr_eval_constant != nullptr &&
         ir_hooks.cexpr_eval_constant(expr, is_constant, value, level, address_mode, mask);
}

void conststr_hook_a(conststr_record* attachment) {
  if (ir_hooks.conststr_hook_a != nullptr) ir_hooks.conststr_hook_a(attachment);
}

void conststr_free_hook(expr_word& attachment_ref) {
  if (ir_hooks.conststr_free_hook != nullptr) ir_hooks.conststr_free_hook(attachment_ref);
}

int32_t conststr_hook_b(conststr_record* attachment) {
  return ir_hooks.conststr_hook_b != nullptr ? ir_hooks.conststr_hook_b(attachment) : 1;
}

void notation_drop_statement(const statement_record* stmt) {
  if (ir_hooks.notation_drop_statement != nullptr) ir_hooks.notation_drop_statement(stmt);
}

void notation_renumber_statement(const statement_record* old_stmt, const statement_record* new_stmt) {
  if (ir_hooks.notation_renumber_statement != nullptr) ir_hooks.notation_renumber_statement(old_stmt, new_stmt);
}

// The fallback is counted at the time of the call, so it moves as symbols are added.
int32_t unit_symbol_mark() { return ir_hooks.unit_symbol_mark != nullptr ? ir_hooks.unit_symbol_mark() : sym_count(); }

}  // namespace upcall
}  // namespace lor
