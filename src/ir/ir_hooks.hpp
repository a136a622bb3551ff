// Calls that the IR's utilities make into the subsystems above them. The IR's routines call the
// simplifier, parallelization's loop lists and reductions, loop restructuring's bound
// normalisation, pointer analysis, the assertion database, the C layer's constant evaluator and
// string hooks, and the notation of the message system; the IR cannot include any of them, so each
// call goes through a hook of this table. Kernel control installs every hook at start-up
// (kernel_install_hooks); a hook left empty gives the conservative answer written beside it.
#pragma once
#include <cstdint>

namespace lor {

class expr_word;
struct block_record;
struct conststr_record;
struct expression_node;
struct statement_record;

struct ir_hooks_type {
  // Scalar optimization: simplifies in place; whether anything changed.
  bool (*simplify_expr)(expression_node*& expression, int32_t context, int32_t mask) = nullptr;
  // Parallelization: the expression taken out of the variable and simplified in the root block.
  expression_node* (*expr_take_simplified)(expression_node*& variable) = nullptr;
  // Parallelization's loop lists.
  void (*looplist_init)() = nullptr;
  bool (*looplist_initialised)() = nullptr;
  void (*looplist_clear_initialised)() = nullptr;
  void (*looplist_add_local_to_loops)(int32_t symbol, block_record* block, int32_t flag) = nullptr;
  // Parallelization: a reduction assignment back into its plain update; the target's base symbol.
  int32_t (*par_reduction_to_update)(statement_record* assignment, int32_t flag_a, int32_t flag_b) = nullptr;
  // Loop restructuring: the normalised counts of a loop into its bound words.
  void (*bounds_normalise_loop)(block_record* loop, std::intptr_t& scratch, int32_t which) = nullptr;
  // Dependence analysis (pointer analysis): may the symbol's address be taken?
  bool (*ptr_symbol_is_address_taken)(int32_t symbol) = nullptr;
  // Symbolic reasoning: drops the assertions attached to a block.
  void (*assertdb_drop_block_assertions)(block_record* block, bool keep_props) = nullptr;
  // The C layer's constant-expression evaluator.
  bool (*cexpr_eval_constant)(const expression_node* expr, std::uint8_t& is_constant, int32_t& value,
                              int32_t level, std::uint8_t address_mode, int32_t mask) = nullptr;
  // The C layer's hooks on the constant-string record of an operator-266 node.
  void (*conststr_hook_a)(conststr_record* attachment) = nullptr;
  void (*conststr_free_hook)(expr_word& attachment_ref) = nullptr;
  int32_t (*conststr_hook_b)(conststr_record* attachment) = nullptr;
  // The message system: forgets the notes queued on a deleted statement.
  void (*notation_drop_statement)(const statement_record* stmt) = nullptr;
  // The message system: moves the notes queued on one statement to another.
  void (*notation_renumber_statement)(const statement_record* old_stmt, const statement_record* new_stmt) = nullptr;
  // Kernel control: the symbol count recorded before the loop phases.
  int32_t (*unit_symbol_mark)() = nullptr;
};
extern ir_hooks_type ir_hooks;

// The calls as the IR makes them.
namespace upcall {
// Empty: the expression stays as it is; false.
bool simplify_expr(expression_node*& expression, int32_t context, int32_t mask);
// Empty: the expression is taken out of the variable as it is.
expression_node* expr_take_simplified(expression_node*& variable);
// Empty: no loop has a local-variable list; nothing is added.
void looplist_add_local_to_loops(int32_t symbol, block_record* block, int32_t flag);
bool looplist_initialised();
void looplist_init();
void looplist_clear_initialised();
// Empty: the assignment stays as it is; 0.
int32_t par_reduction_to_update(statement_record* assignment, int32_t flag_a, int32_t flag_b);
// Empty: the bound words keep what they hold.
void bounds_normalise_loop(block_record* loop, std::intptr_t& scratch, int32_t which);
// Empty: true, every symbol may be aliased.
bool ptr_symbol_is_address_taken(int32_t symbol);
// Empty: there are no assertions to drop.
void assertdb_drop_block_assertions(block_record* block, bool keep_props);
// Empty: false, the tree cannot be evaluated.
bool cexpr_eval_constant(const expression_node* expr, std::uint8_t& is_constant, int32_t& value, int32_t level,
                         std::uint8_t address_mode, int32_t mask);
// Empty: nothing happens, and a string constant is one character long.
void conststr_hook_a(conststr_record* attachment);
void conststr_free_hook(expr_word& attachment_ref);
int32_t conststr_hook_b(conststr_record* attachment);
// Empty: there are no notes.
void notation_drop_statement(const statement_record* stmt);
void notation_renumber_statement(const statement_record* old_stmt, const statement_record* new_stmt);
// Empty: the unit's symbol count, so no symbol counts as made by the loop phases.
int32_t unit_symbol_mark();
}  // namespace upcall

}  // namespace lor
