// DO-loop bounds: trip counts on demand (see the header).
#include "loops/bounds_normalise.hpp"

#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/loop_lists.hpp"
#include "scalar/temp_pool.hpp"

namespace lor {
namespace {

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

void chain_push(std::intptr_t& chain, statement_record* s) {
  if (s == nullptr) return;
  s->scratch4 = chain;
  chain = reinterpret_cast<std::intptr_t>(s);
}

expression_node* clause_cell(expression_node* chain, int32_t op) {
  for (expression_node* c = chain; c != nullptr && c->type_of_operation >= do_clause_index &&
                                   c->type_of_operation <= 174;
       c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

expression_node* do_clauses(block_record* b) {
  if ((b->block_flags & block_flag_keeps_clauses) != 0) return b->kept_do_clauses;
  return b->block_first != nullptr ? b->block_first->stmt_expression : nullptr;
}

int32_t minimum_trips(const block_record* b) { return (b->block_flags2 & block_flag2_zero_trip) != 0 ? 0 : 1; }

bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }

// An expression number for a word: minus the number of the tree.
int32_t expression_word(expression_node* e) { return -Exprutil_exprptrtonum(e, false); }

expression_node* word_value(int32_t word) {
  if (word > 0) return expr_make_symref(word, op_ref_use);
  if (word < 0) return expr_copy(expr_num_to_ptr(-word, false));
  return nullptr;
}

expression_node* typed_constant(int32_t value, int32_t type) {
  expression_node* c = expr_make_int_constant(value);
  if (type != 0) c->type = type;
  return c;
}

expression_node* max0(expression_node* e, int32_t minimum) {
  expression_node* args =
      expr_make_op(e, op_list, expr_make_op(expr_make_int_constant(minimum), op_list, nullptr));
  return expr_make_call(bounds_intrinsic_max0, args, false);
}

// The expression in the cast's C type when its type differs from the target type code.
expression_node* cast_to(expression_node* e, int32_t type, c_type_node* ctype) {
  if (e == nullptr || e->type == type) return e;
  c_type_node* target = ctype != nullptr ? ctype : ctype_standard_for_ir_type(type);
  if (target != nullptr) ctype_cast_expression(e, target);
  e->type = type;
  return e;
}

// Moves the clause's value into a new temporary assigned before `before`; sets the flag.
void move_to_temp(block_record* b, expression_node* cell, int32_t type, std::uint32_t flag, std::intptr_t& chain,
                  statement_record* before) {
  if (cell == nullptr || cell->left_node() == nullptr) return;
  expression_node* value = cell->left_node();
  const int32_t t = temp_new_symbol(type != 0 ? type : value->type, 0);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment,
              expr_make_op(expr_make_symref(t, op_ref_def), op_assign, value), before->line, 0, before, nullptr,
              false, nullptr, nullptr);
  cell->set_left_node(expr_make_symref(t, op_ref_use));
  b->block_flags |= flag;
  chain_push(chain, made);
}

void store(block_record* b, int32_t raw, int32_t word) {
  b->bound_expressions[raw != 0 ? block_bound_raw_tripcount : block_bound_tripcount] = word;
}

}  // namespace

bool temputil_expr_uses_symbol(const expression_node* tree, int32_t symbol) {
  std::vector<const expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_list) {
      if (e->right_value() == symbol) return true;
      continue;
    }
    if (op == op_constant) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
  return false;
}

void bounds_normalise_loop(block_record* b, std::intptr_t& chain, int32_t raw) {
  chain = 0;
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  bool noguard = raw != 0;
  if (b == nullptr || !block_kind_is_do_loop(b->block_kind)) return;
  const int32_t minimum = minimum_trips(b);
  const int32_t count_type = expr_loop_index_type(b);
  // The strip loop of a strip-mined pair gives the inner loop's count.
  block_record* parent = b->block_outer;
  if (parent != nullptr && (parent->block_flags & block_flag_strip_loop) != 0) {
    expression_node* upper_cell = clause_cell(do_clauses(parent), do_clause_limit);
    if (upper_cell != nullptr) {
      const expression_node* u = upper_cell->left_node();
      int32_t c = 0;
      if (u != nullptr && u->type_of_operation == op_subtract)
        b->bound_expressions[block_bound_tripcount] = expression_word(expr_copy(u->left_node()));
      else if (u != nullptr && u->type_of_operation == op_constant && expr_constant_value(u, c, 0))
        b->bound_expressions[block_bound_tripcount] = expression_word(typed_constant(c + 1, count_type));
      else
        internal_error("strip-mined loop bounds corrupt");
      return;
    }
  }
  expression_node* clauses = do_clauses(b);
  expression_node* index_cell = clause_cell(clauses, do_clause_index);
  expression_node* lower_cell = clause_cell(clauses, do_clause_initial);
  expression_node* upper_cell = clause_cell(clauses, do_clause_limit);
  expression_node* step_cell = clause_cell(clauses, do_clause_step);
  const expression_node* index_ref = index_cell != nullptr ? index_cell->left_node() : nullptr;
  const int32_t index = index_ref != nullptr ? index_ref->right_value() : 0;
  const int32_t index_type = index_ref != nullptr ? index_ref->type : count_type;
  c_type_node* index_ctype = index > 0 ? ctype_of_symbol(index, true) : nullptr;
  if (index_ctype != nullptr && (index_ctype->qualifiers & ctype_qualifier_unsigned) != 0) noguard = true;
  statement_record* head = b->block_first;
  for (expression_node* cell : {lower_cell, upper_cell, step_cell}) {
    if (cell != nullptr && index > 0 && temputil_expr_uses_symbol(cell->left_node(), index))
      move_to_temp(b, cell, index_type, 0, chain, head);
  }
  expression_node* lower = lower_cell != nullptr ? lower_cell->left_node() : nullptr;
  expression_node* upper = upper_cell != nullptr ? upper_cell->left_node() : nullptr;
  expression_node* step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  if (lower == nullptr || upper == nullptr) {
    if (raw == 0) {
      const int32_t r = b->bound_expressions[block_bound_raw_tripcount];
      if (r == 0) {
        internal_error("(2) loop bounds corrupt");
        return;
      }
      expression_node* value = word_value(r);
      if (!is_integer_type(value->type)) {
        internal_error("(3) loop bounds corrupt");
        return;
      }
      int32_t c = 0;
      if (value->type_of_operation == op_constant && expr_constant_value(value, c, 0))
        value = typed_constant(c > minimum ? c : minimum, value->type);
      else
        value = max0(value, minimum);
      store(b, 0, expression_word(value));
    } else {
      const int32_t t = b->bound_expressions[block_bound_tripcount];
      if (t == 0) {
        internal_error("(1) loop bounds corrupt");
        return;
      }
      store(b, 1, t > 0 ? t : expression_word(word_value(t)));
    }
    return;
  }
  int32_t l = 0;
  int32_t u = 0;
  int32_t s = 1;
  const bool lc = expr_constant_value(lower, l, 0);
  const bool uc = expr_constant_value(upper, u, 0);
  const bool sc = step == nullptr || expr_constant_value(step, s, 0);
  // Simple form: from 1 by 1 up to a bound in a temporary or a constant.
  if (lc && l == 1 && sc && s == 1 && ((b->block_flags & block_flag_upper_invariant) != 0 || uc)) {
    if (uc) {
      const int32_t t = u > minimum ? u : minimum;
      if (b->bound_expressions[block_bound_tripcount] == 0) {
        store(b, 0, expression_word(typed_constant(t, count_type)));
        if (raw != 0) store(b, 1, expression_word(typed_constant(t, count_type)));
      } else if (raw != 0) {
        store(b, 1, expression_word(typed_constant(t, count_type)));
      }
      return;
    }
    expression_node* e = expr_copy(upper);
    if (e->type != count_type && e->type != 14) e = cast_to(e, count_type, noguard ? index_ctype : nullptr);
    if (!noguard) e = max0(e, minimum);
    e->type = count_type;
    store(b, raw, expression_word(e));
    return;
  }
  // Constant form.
  if (lc && uc && sc && s != 0) {
    int32_t diff = 0;
    int32_t sum = 0;
    int32_t t = 0;
    if (safe_subtract(diff, u, l) && safe_add(sum, diff, s) && safe_divide(t, sum, s)) {
      const int32_t count = t > minimum ? t : minimum;
      store(b, 0, expression_word(typed_constant(count, count_type)));
      if (raw != 0) store(b, 1, expression_word(typed_constant(count, count_type)));
      return;
    }
  }
  // General form: the count in a temporary assigned before the loop.
  if ((b->block_flags & block_flag_lower_invariant) == 0 && !lc)
    move_to_temp(b, lower_cell, index_type, block_flag_lower_invariant, chain, head);
  if ((b->block_flags & block_flag_upper_invariant) == 0)
    move_to_temp(b, upper_cell, index_type, block_flag_upper_invariant, chain, head);
  if ((b->block_flags & block_flag_step_invariant) == 0 && step != nullptr)
    move_to_temp(b, step_cell, index_type, block_flag_step_invariant, chain, head);
  lower = lower_cell->left_node();
  upper = upper_cell->left_node();
  step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  expression_node* a = nullptr;
  expression_node* bb = nullptr;
  expression_node* sp = nullptr;
  int32_t a_value = l;
  bool ac = lc;
  int32_t s2 = s;
  if (step != nullptr && sc && s < 0) {
    a = expr_copy(upper);
    bb = expr_copy(lower);
    sp = expr_make_op(nullptr, op_negate, expr_copy(step));
    s2 = -s;
    ac = uc;
    a_value = u;
  } else {
    a = expr_copy(lower);
    bb = expr_copy(upper);
    sp = step != nullptr ? expr_copy(step) : nullptr;
  }
  a = cast_to(a, index_type, index_ctype);
  bb = cast_to(bb, index_type, index_ctype);
  expression_node* x = nullptr;
  if (ac && sc && s2 == a_value) {
    x = bb;
    expr_dispose(a);
  } else {
    if (ac && a_value == 0) {
      x = bb;
      expr_dispose(a);
    } else {
      x = expr_make_op(bb, op_subtract, a);
    }
    x = expr_make_op(x, op_add, sp != nullptr ? expr_copy(sp) : expr_make_int_constant(1));
  }
  if (!(sc && s == 1) && sp != nullptr) x = expr_make_op(x, op_divide, sp);
  else if (sp != nullptr) expr_dispose(sp);
  const int32_t temp = temp_new_symbol(index_type == 14 || index_type == 15 ? index_type : count_type, 0);
  if ((index_type == 14 || index_type == 15) && index > 0) sym_copy_ctype(index, temp);
  x = expr_take_simplified(x);
  expr_retype_tree(x, false, 0, false);
  if (x->type != count_type && x->type != 14) ctype_cast_to_symbol_type(x, temp);
  if (!noguard) x = max0(x, minimum);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, x),
              head->line, 0, head, nullptr, false, nullptr, nullptr);
  store(b, raw, temp);
  if (switch_block.ipa_mode != 0 && (b->block_flags & block_flag_expanded_routine) != 0)
    sym_fetch(temp)->flags |= 0x8000000u;
  chain_push(chain, made);
  const bool lists_ready = looplist_initialised();
  if (!lists_ready) looplist_init();
  looplist_add_local_to_loops(temp, made->block, 1);
  if (!lists_ready) looplist_clear_initialised();
}

}  // namespace lor
