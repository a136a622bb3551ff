// Nest tests (see the header).
#include "loops/nest_tests.hpp"

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/loop_clauses.hpp"

namespace lor {
namespace {

struct nest_tests_state {
  bool initialised = false;
  std::intptr_t global = 0;
};
nest_tests_state tests_state;

// Both the kind and the flag must match: a two-way or arithmetic IF or an ELSE IF is never
// removable here, even with the flag set.
bool removable_if(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  return (k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block) &&
         (s->stmt_flags & stmt_flag_if_unconditional) != 0;
}

bool excludes(const statement_record* s, bool if_flag, bool jump_flag) {
  // Tested before the kind, so a protected statement excludes even when it is non-executable.
  if ((s->stmt_flags & stmt_flag_protected) != 0) return true;
  const int32_t k = s->type_of_statement;
  // Relies on the non-executable kinds being numbered from this constant up; without this line
  // they would fall to the default below and exclude.
  if (k >= stmt_kind_first_nonexecutable) return false;
  switch (k) {
    case stmt_kind_assignment: case stmt_kind_continue: case stmt_kind_null: case stmt_kind_target:
    case stmt_kind_end_logical_if: case stmt_kind_else: case stmt_kind_end_if: case stmt_kind_end_logical_where:
    case stmt_kind_otherwise: case stmt_kind_end_where: case stmt_kind_do: case stmt_kind_enddo:
    case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_end_forall: case stmt_kind_doall:
    case stmt_kind_end_doall: case stmt_kind_end_do: case stmt_kind_begin_box: case stmt_kind_end_box:
      return false;
    case stmt_kind_goto: case stmt_kind_computed_goto: case stmt_kind_assigned_goto:
    case stmt_kind_assigned_goto_list: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
    case stmt_kind_two_way_if2: case stmt_kind_else_if:
      return if_flag || jump_flag;
    case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_where: case stmt_kind_where_block:
      return if_flag && !removable_if(s);
    // An unlisted kind excludes whatever the flags say, so a new harmless kind must be added to
    // the first group to be let through.
    default: return true;
  }
}

}  // namespace

statement_record* block_excluding_statement(const block_record* b) {
  // The word is a plain integer, so zero reads back as null, meaning nothing recorded; any other
  // use of scratch2 would be taken for a statement here.
  return reinterpret_cast<statement_record*>(b->scratch2);
}
void block_set_excluding_statement(block_record* b, statement_record* s) {
  b->scratch2 = reinterpret_cast<std::intptr_t>(s);
}

block_record* nest_child_on_path(block_record* a, block_record* b) {
  // With D inside C inside A, asking for A and D gives C. When b is a itself no link matches and b
  // comes back.
  for (block_record* x = b; x != nullptr; x = x->block_outer)
    if (x->block_outer == a) return x;
  return b;
}

bool nest_has_excluding_statement(block_record* l, bool record, bool if_flag, bool jump_flag) {
  if (record && block_excluding_statement(l) != nullptr) return true;
  // The scan follows lexical order and so takes in the statements of inner loops too; l's own
  // first and last statements are not tested.
  for (statement_record* s = l->block_first->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ) {
    if (!excludes(s, if_flag, jump_flag)) continue;
    // The word set is that of the statement's own block, which need not be l when the statement
    // stands in an inner loop.
    if (record) block_set_excluding_statement(s->block, s);
    return true;
  }
  return false;
}

bool nest_expr_references_symbol(const expression_node* tree, int32_t symbol) {
  if (tree == nullptr) return false;
  const int32_t op = tree->type_of_operation;
  // The three reference operators are tested as a range, so their numbers must stay adjacent.
  if (op >= op_ref_use && op <= op_ref_read) return tree->right_value() == symbol;
  return (op_has_left(op) && nest_expr_references_symbol(tree->left_node(), symbol)) ||
         (op_has_right(op) && nest_expr_references_symbol(tree->right_node(), symbol));
}

bool expr_references_whole_array(const expression_node* tree) {
  // Left operands are searched by recursion and the right spine by this loop; the first reference
  // reached on the spine settles the answer.
  for (const expression_node* e = tree; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      if (e->shape != expr_shape_array) return false;
      const symbol_record* s = sym_fetch(e->right_value());
      // The origin is fetched only when positive, so an expanded symbol without one counts as no
      // whole array.
      return (s->flags & flag_expansion) == 0 || (s->origin > 0 && sym_fetch(s->origin)->rank > 0);
    }
    // The array under a subscript is an element's base, not a whole-array reference.
    if (op_has_left(op) && op != op_subscript && expr_references_whole_array(e->left_node())) return true;
    if (!op_has_right(op)) return false;
    e = e->right_node();
  }
  return false;
}

bool nest_index_test(block_record* a, block_record* l) {
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_control_from_list(loop_do_chain(l), index, lower, upper, step);
  // A loop that starts where its index stands (an unrolled loop's remainder) reads that value once,
  // on entry: inside another loop of the nest it would start each time where it stopped before.
  for (const expression_node* bound : {lower, upper, step})
    if (nest_expr_references_symbol(bound, index)) return false;
  for (block_record* x = a; x != nullptr; x = x->block_outer) {
    // Stands before the control test below because l's own control names the index and would fail
    // it.
    if (x == l) return true;
    block_record* p = x->related_block;
    if (p == nullptr || p == x) return false;
    // The related block must be l itself or lie outside l. In a nest l, m, a, from the outside in,
    // a related to m fails because m's outer chain reaches l; a related to l passes.
    if (p != l)
      for (block_record* y = p; y != nullptr; y = y->block_outer)
        if (y == l) return false;
    // Refuses triangular nests: if l runs over i and an inner loop goes from 1 to i, the inner
    // bound names l's index.
    if (nest_expr_references_symbol(loop_do_chain(x), index)) return false;
  }
  return false;
}

bool nest_tightly_nested(block_record* m, block_record* l, bool if_flag) {
  if (m == l) return true;
  statement_record* s = l->block_first->lexical_succ;
  // Running off the list means m's header does not follow l's, which the null test after the loop
  // turns into false.
  for (; s != nullptr && s != m->block_first; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (!(k == stmt_kind_continue || k == stmt_kind_null || k >= stmt_kind_first_nonexecutable ||
          (if_flag && removable_if(s))))
      return false;
  }
  if (s == nullptr) return false;
  // IF and WHERE closers pass here without asking if_flag: their openers stand before m, where the
  // first scan has already judged them, and an opener after m fails in this scan.
  for (s = m->block_last->lexical_succ; s != nullptr && s != l->block_last; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (!(k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
          k == stmt_kind_end_where || k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_target ||
          k >= stmt_kind_first_nonexecutable))
      return false;
  }
  return s != nullptr;
}

void nest_tests_module_init() {
  tests_state.initialised = true;
  tests_state.global = 0;
}
bool nest_tests_initialised() { return tests_state.initialised; }
// Drops only the flag; the other field keeps its value until the next init.
void nest_tests_clear_initialised() { tests_state.initialised = false; }

}  // namespace lor
