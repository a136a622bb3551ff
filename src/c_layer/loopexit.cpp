#include "c_layer/loopexit.hpp"

#include <climits>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "restructure/doloop_kit.hpp"
#include "scalar/simplifier.hpp"

namespace lor {

namespace {

constexpr int32_t constant_eval_mask = 0x7ffff;

// The loop being converted.
struct loopexit_state {
  block_record* loop = nullptr;
  int32_t left_candidate = 0;
  int32_t right_candidate = 0;
  std::vector<int32_t> test_variables;
  bool found = false;
  int32_t variable = 0;
  statement_record* increment = nullptr;
  int32_t step = 0;
  expression_node* limit = nullptr;
  expression_node* initial = nullptr;
  expression_node* index = nullptr;
  int32_t t1 = 0;
  int32_t t2 = 0;
};
loopexit_state st;

bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}

// The symbol of a side of the test: a use reference, possibly under unary plus and parentheses.
// A cast is not passed: the comparison would then be made in another type than the variable's,
// and the adjusted limit would not count the loop the test counts.
int32_t candidate_of(const expression_node* side) {
  while (side != nullptr && (side->type_of_operation == op_unary_plus || side->type_of_operation == op_paren))
    side = right_of(side);
  return side != nullptr && side->type_of_operation == op_ref_use ? side->right_value() : 0;
}

// Pre-order, the right operand's subtree before the left one's.
template <class F> void walk_right_first(const expression_node* root, F&& visit) {
  std::vector<const expression_node*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const expression_node* e = stack.back();
    stack.pop_back();
    if (!visit(e)) return;
    if (expression_node* l = left_of(e)) stack.push_back(l);
    if (expression_node* r = right_of(e)) stack.push_back(r);
  }
}

bool inside(const block_record* block, const block_record* loop) {
  for (const block_record* b = block; b != nullptr; b = b->block_outer)
    if (b == loop) return true;
  return false;
}

bool in_list(const std::vector<int32_t>& list, int32_t symbol) {
  for (int32_t s : list)
    if (s == symbol) return true;
  return false;
}

// Whether a store into the symbol could change what a variable of the test reads. A variable
// whose type cannot hold an address designates nothing.
bool store_reaches_test(int32_t symbol) {
  if (switch_block.pointer_analysis_switch == 0) return false;
  for (int32_t v : st.test_variables) {
    const c_type_node* t = ctype_of_symbol(v, true);
    const bool may_hold_address = t == nullptr || t->kind == ctype_pointer || t->kind == ctype_array ||
                                  ctype_byte_size(t) >= switch_block.c_pointer_size;
    if (may_hold_address && ptr_may_reference(v, symbol)) return true;
  }
  return false;
}

// Step 5: the scan of the loop's statements for the increment, stores into the test's variables,
// uses after the increment and exits.
bool scan_loop(statement_record* header, statement_record* last) {
  for (statement_record* s = header; s != nullptr; s = s->lexical_succ) {
    bool ok = true;
    walk_right_first(s->stmt_expression, [&](const expression_node* e) {
      const int32_t op = e->type_of_operation;
      if (op != op_ref_use && op != op_ref_def && op != op_ref_read) return true;
      const int32_t symbol = e->right_value();
      if (op == op_ref_use) {
        if (st.found && symbol == st.variable) ok = false;
        return ok;
      }
      const bool candidate = symbol != 0 && (symbol == st.left_candidate || symbol == st.right_candidate);
      if (candidate && !st.found) {
        st.found = true;
        st.variable = symbol;
        st.increment = s;
        st.left_candidate = st.left_candidate == symbol ? symbol : 0;
        st.right_candidate = st.right_candidate == symbol ? symbol : 0;
        return true;
      }
      if (candidate || in_list(st.test_variables, symbol) || store_reaches_test(symbol)) ok = false;
      return ok;
    });
    if (!ok) return false;
    if (s != header) {
      for (int32_t i = 0; i < s->flow_succ_count; ++i) {
        const statement_record* next = s->flow_succs[i];
        if (next == nullptr || !inside(next->block, st.loop)) return false;
      }
      // Entered only through the header: a jump into the body would pass the guard and the
      // distance of a pointer loop.
      for (int32_t i = 0; i < s->flow_pred_count; ++i) {
        const statement_record* from = s->flow_preds[i];
        if (from == nullptr || !inside(from->block, st.loop)) return false;
      }
    }
    if (s == last) return true;
  }
  return false;
}

// Step 7: the increment v = v + c, c + v or v - c; the step into st.step.
bool increment_form(statement_record* header, statement_record* last) {
  statement_record* inc = st.increment;
  if (inc->type_of_statement != stmt_kind_assignment) return false;
  // The increment runs once a trip only in the loop's own body: one inside a loop in the body
  // (decNumber's `for (...; count > 0; lip++) for (...; p < 9 && count > 0; ..., count -= 3)`) steps
  // the variable on every trip of that loop, which a DO step cannot count.
  for (const block_record* b = inc->block; b != nullptr && b != st.loop; b = b->block_outer)
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) return false;
  for (statement_record* s = inc; s != nullptr; s = s->lexical_succ) {
    if (s->flow_pred_count > 1 || s->flow_succ_count > 1) return false;
    if (s == last) break;
  }
  (void)header;
  const expression_node* e = inc->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* target = left_of(e);
  const expression_node* value = right_of(e);
  if (target == nullptr || target->type_of_operation != op_ref_def || target->right_value() != st.variable ||
      value == nullptr)
    return false;
  const expression_node* l = left_of(value);
  const expression_node* r = right_of(value);
  auto is_variable = [](const expression_node* x) {
    return x != nullptr && x->type_of_operation == op_ref_use && x->right_value() == st.variable;
  };
  const expression_node* constant = nullptr;
  bool negate = false;
  if (value->type_of_operation == op_add) {
    if (is_variable(l))
      constant = r;
    else if (is_variable(r))
      constant = l;
  } else if (value->type_of_operation == op_subtract && is_variable(l)) {
    constant = r;
    negate = true;
  }
  int32_t c = 0;
  if (constant == nullptr || !expr_constant_value(constant, c, constant_eval_mask) || c == 0) return false;
  if (negate && c == INT32_MIN) return false;
  st.step = negate ? -c : c;
  return true;
}

expression_node* plus_minus_one(expression_node* e, int32_t op) { return expr_make_op(e, op, expr_make_int_constant(1)); }

void simplify_in_block(expression_node*& e) {
  if (e != nullptr) simplify_expr(e, 0, static_cast<int32_t>(st.loop->feature_flags));
}

// A long temporary of the conversion: class 15, shape 2, type 15, to be declared, C type long.
int32_t new_long_temporary() {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->shape = shape_scalar;
  r->type = 15;
  r->flags |= flag_generated;
  const int32_t number = r->number;
  sym_put(r);
  sym_ensure_name(number);
  c_type_node* chain = ctype_new_node(false);
  chain->kind = ctype_long;
  ctype_set_for_symbol(number, chain, false);
  return number;
}

// The pointer's references in the tree: *v becomes v[T2], any other reference to v the address
// &v[T2] in parentheses. Returns whether anything changed.
bool index_pointer(expression_node*& root) {
  bool changed = false;
  auto typed = [](expression_node* e) {
    cexpr_set_type_from_chain(e, ctype_of_expression_shared(e));
    return e;
  };
  auto subscript_of = [&typed](expression_node* reference) {
    return typed(expr_make_op(reference, op_subscript, expr_make_symref(st.t2, op_ref_use)));
  };
  auto rewrite = [&](expression_node* e, auto&& set) -> expression_node* {
    if (e->type_of_operation == op_deref) {
      expression_node* r = right_of(e);
      if (is_reference(r) && r->right_value() == st.variable) {
        e->right.clear();
        expr_free_node(e);
        expression_node* s = subscript_of(r);
        set(s);
        changed = true;
        return nullptr;  // the reference inside is done
      }
    }
    if (is_reference(e) && e->right_value() == st.variable) {
      expression_node* s =
          typed(expr_make_op(nullptr, op_paren, typed(expr_make_op(nullptr, op_address, subscript_of(e)))));
      set(s);
      changed = true;
      return nullptr;
    }
    return e;
  };
  if (root == nullptr) return false;
  expression_node* kept = rewrite(root, [&](expression_node* s) { root = s; });
  std::vector<expression_node*> stack;
  if (kept != nullptr) stack.push_back(kept);
  while (!stack.empty()) {
    expression_node* e = stack.back();
    stack.pop_back();
    const int32_t op = e->type_of_operation;
    for (int side = 0; side < 2; ++side) {
      const bool has = side == 0 ? op_has_left(op) : op_has_right(op);
      if (!has) continue;
      expr_word& word = side == 0 ? e->left : e->right;
      expression_node* child = word.node();
      if (child == nullptr) continue;
      expression_node* next = rewrite(child, [&](expression_node* s) { word.set_node(s); });
      if (next != nullptr) stack.push_back(next);
    }
  }
  return changed;
}

void convert_integer_loop(statement_record* header, bool variable_left, int32_t relation,
                          expression_node* other_side) {
  expression_node* limit = expr_copy(other_side);
  const bool strict_less = relation == op_lt;
  const bool strict_greater = relation == op_gt;
  if (variable_left) {
    if (strict_less) limit = plus_minus_one(limit, op_subtract);
    if (strict_greater) limit = plus_minus_one(limit, op_add);
  } else {
    if (strict_less) limit = plus_minus_one(limit, op_add);
    if (strict_greater) limit = plus_minus_one(limit, op_subtract);
  }
  simplify_in_block(limit);
  st.limit = limit;
  st.initial = expr_make_symref(st.variable, op_ref_use);
  st.index = expr_make_symref(st.variable, op_ref_def);
  (void)header;
}

// Step 10, for a pointer stepped by 1 or -1; the caller encloses first .. after in the guard.
void convert_pointer_loop(statement_record* header, statement_record* last, bool variable_left, int32_t relation,
                          expression_node* other_side, statement_record*& first, statement_record*& after) {
  st.t1 = new_long_temporary();
  st.t2 = new_long_temporary();
  const bool positive = st.step > 0;
  expression_node* v = expr_make_symref(st.variable, op_ref_use);
  expression_node* bound = expr_copy(other_side);
  expression_node* distance = positive ? expr_make_op(bound, op_subtract, v) : expr_make_op(v, op_subtract, bound);
  if (relation == op_lt || relation == op_gt) distance = plus_minus_one(distance, op_subtract);
  (void)variable_left;
  statement_record* t1_assignment = nullptr;
  stmt_create(t1_assignment, stmt_kind_assignment,
              expr_make_op(expr_make_symref(st.t1, op_ref_def), op_assign, distance), header->line, 0, header,
              nullptr, false, nullptr, nullptr);
  expression_node* count = expr_make_op(expr_make_symref(st.t1, op_ref_use), op_add, expr_make_int_constant(1));
  expression_node* moved = expr_make_op(expr_make_symref(st.variable, op_ref_use), positive ? op_add : op_subtract,
                                        count);
  statement_record* final_assignment = nullptr;
  stmt_create(final_assignment, stmt_kind_assignment,
              expr_make_op(expr_make_symref(st.variable, op_ref_def), op_assign, moved), last->line, 0, nullptr,
              last, false, nullptr, nullptr);
  for (statement_record* s = header->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s != st.increment && index_pointer(s->stmt_expression)) {
      s->stmt_flags |= stmt_flag_restructured;
      simplify_in_block(s->stmt_expression);
    }
    if (s == last) break;
  }
  st.initial = expr_make_int_constant(0);
  st.limit = positive ? expr_make_symref(st.t1, op_ref_use)
                      : expr_make_op(nullptr, op_negate, expr_make_symref(st.t1, op_ref_use));
  st.index = expr_make_symref(st.t2, op_ref_def);
  first = t1_assignment;
  after = final_assignment;
}

// A pointer whose target has a size: p[T2] must be a valid element.
bool steps_through_objects(int32_t pointer) {
  const c_type_node* t = ctype_of_symbol(pointer, true);
  if (t == nullptr || t->kind != ctype_pointer || t->next == nullptr) return false;
  const c_type_node* target = t->next;
  if (target->kind == ctype_void || target->kind == ctype_function) return false;
  return ctype_byte_size(target) > 0;
}

// The values an integer type holds; false for a type that is not a plain integer.
bool integer_range(const c_type_node* t, __int128& low, __int128& high, bool& narrow_or_unsigned) {
  if (t == nullptr) return false;
  if (t->kind == ctype_enum) {
    low = INT_MIN;
    high = INT_MAX;
    narrow_or_unsigned = false;
    return true;
  }
  if (t->kind > ctype_long_long) return false;
  const int64_t bytes = ctype_byte_size(t);
  if (bytes <= 0 || bytes > 8) return false;
  bool is_unsigned = (t->qualifiers & ctype_qualifier_unsigned) != 0;
  if (t->kind == ctype_char && (t->qualifiers & ctype_qualifier_signed) == 0 &&
      switch_block.plain_char_unsigned != 0)
    is_unsigned = true;
  const int bits = static_cast<int>(bytes * 8);
  if (is_unsigned) {
    low = 0;
    high = (static_cast<__int128>(1) << bits) - 1;
  } else {
    low = -(static_cast<__int128>(1) << (bits - 1));
    high = (static_cast<__int128>(1) << (bits - 1)) - 1;
  }
  narrow_or_unsigned = is_unsigned || t->kind < ctype_int;
  return true;
}

// An index that is unsigned or narrower than int wraps instead of leaving the DO's range: the
// DO's count and the index's last value (limit + step) are right only if that last value stays
// inside the index's type. The bound is a constant or any value of its type; otherwise no DO.
bool index_cannot_wrap(expression_node* other_side, int32_t relation) {
  __int128 index_low = 0;
  __int128 index_high = 0;
  bool narrow_or_unsigned = false;
  if (!integer_range(ctype_of_symbol(st.variable, true), index_low, index_high, narrow_or_unsigned)) return false;
  if (!narrow_or_unsigned) return true;
  // An unsigned index narrower than int stays a WHILE: the temporaries later phases make like the
  // index keep its width but not its sign, and its values above the signed range would turn.
  if (sym_is_unsigned_narrow_integer(st.variable)) return false;
  __int128 bound_low = 0;
  __int128 bound_high = 0;
  int32_t c = 0;
  if (expr_constant_value(other_side, c, constant_eval_mask)) {
    bound_low = bound_high = c;
  } else {
    bool unused = false;
    if (!integer_range(ctype_of_expression_shared(other_side), bound_low, bound_high, unused)) return false;
  }
  if (bound_low < index_low || bound_high > index_high) return false;
  const bool strict = relation == op_lt || relation == op_gt;
  if (st.step > 0) return bound_high - (strict ? 1 : 0) + st.step <= index_high;
  return bound_low + (strict ? 1 : 0) + st.step >= index_low;
}

bool convert(block_record* loop) {
  st = loopexit_state{};
  st.loop = loop;
  // 1. No statement leaves the loop.
  if ((loop->block_flags & block_flag_early_exit) != 0) return false;
  statement_record* header = loop->block_first;
  statement_record* last = loop->block_last;
  if (header == nullptr || last == nullptr || header->type_of_statement != stmt_kind_do_while ||
      last->type_of_statement != stmt_kind_end_do)
    return false;
  // The header is reached from its entry and its END WHILE only.
  if (header->flow_pred_count != 2 || header->flow_preds[1] != last || header->label != 0 ||
      (loop->block_flags & block_flag_entered_from_outside) != 0)
    return false;
  // 2. The test: a relation of two sides.
  expression_node* test = header->stmt_expression;
  if (test == nullptr) return false;
  const int32_t relation = test->type_of_operation;
  if (relation != op_lt && relation != op_le && relation != op_gt && relation != op_ge) return false;
  expression_node* left = left_of(test);
  expression_node* right = right_of(test);
  if (left == nullptr || right == nullptr) return false;
  st.left_candidate = candidate_of(left);
  st.right_candidate = candidate_of(right);
  // 3. The guard and the reference test.
  bool guard = false;
  if (st.left_candidate != 0) {
    guard = ctype_access_flag(st.left_candidate, right);
    if (st.right_candidate == 0 && expr_references_symbol(st.left_candidate, right)) return false;
  } else {
    if (st.right_candidate == 0) return false;
    guard = ctype_access_flag(st.right_candidate, left);
    if (expr_references_symbol(st.right_candidate, left)) return false;
  }
  // 4. The test's variables must not have their address taken.
  bool taken = false;
  walk_right_first(test, [&](const expression_node* e) {
    if (!is_reference(e)) return true;
    const int32_t symbol = e->right_value();
    if (ptr_symbol_is_address_taken(symbol)) taken = true;
    if (!in_list(st.test_variables, symbol)) st.test_variables.push_back(symbol);
    return !taken;
  });
  if (taken) return false;
  // 5. The body.
  if (!scan_loop(header, last)) return false;
  // 6. The induction variable.
  if (!st.found) return false;
  const symbol_record* v = sym_fetch(st.variable);
  const bool pointer = v->type == type_address && v->shape == shape_array;
  if (v->type != type_address && !type_is_integer(v->type)) return false;
  // 7. The increment.
  if (!increment_form(header, last)) return false;
  // 8. The direction.
  const bool variable_left = st.variable == st.left_candidate;
  const bool less = relation == op_lt || relation == op_le;
  if ((variable_left == less) != (st.step > 0)) return false;
  expression_node* other_side = variable_left ? right : left;
  statement_record* guard_first = header;
  statement_record* guard_last = last;
  // A loop pragma of the host compiler must stay right in front of its loop: such a loop that
  // needs a guard (a pointer loop always does) keeps its WHILE form.
  if ((guard || pointer) && block_after_loop_pragma(loop)) return false;
  if (pointer) {
    // Only a pointer stepped by one element, and always guarded, keeps its final value right.
    if (st.step != 1 && st.step != -1) return false;
    if (!steps_through_objects(st.variable)) return false;
    const c_type_node* bound_type = ctype_of_expression_shared(other_side);
    if (bound_type == nullptr || (bound_type->kind != ctype_pointer && bound_type->kind != ctype_array)) return false;
    guard = true;
    convert_pointer_loop(header, last, variable_left, relation, other_side, guard_first, guard_last);
  } else {
    if (!index_cannot_wrap(other_side, relation)) return false;
    convert_integer_loop(header, variable_left, relation, other_side);
  }
  expression_node* guard_test = guard ? expr_copy(test) : nullptr;
  // 11. The DO statement, its block and the END DO.
  expression_node* step_cell = expr_make_op(expr_make_int_constant(st.step), op_do_step, nullptr);
  expression_node* limit_cell = expr_make_op(st.limit, op_do_limit, step_cell);
  expression_node* initial_cell = expr_make_op(st.initial, op_do_initial, limit_cell);
  expr_dispose(header->stmt_expression);
  header->stmt_expression = expr_make_op(st.index, op_do_index, initial_cell);
  header->type_of_statement = stmt_kind_do;
  header->stmt_flags |= stmt_flag_restructured;
  last->type_of_statement = stmt_kind_enddo;
  last->stmt_flags |= stmt_flag_restructured;
  loop->block_kind = block_kind_wrapped_loop;
  loop->related_block = loop;
  if (st.step > 0) loop->block_flags |= block_flag_ascending;
  statement_record* inc = st.increment;
  expr_dispose(inc->stmt_expression);
  delete_statement(inc);
  if (guard) {
    loop->block_flags |= block_flag_guarded;
    statement_record* if_stmt = nullptr;
    stmt_enclose_in_if(guard_first, guard_last, guard_test, header->line, if_stmt);
  }
  return true;
}

}  // namespace

bool loopexit_convert_loop(block_record* loop) {
  if (loop == nullptr || loop->block_kind != block_kind_while) return false;
  const bool converted = convert(loop);
  st = loopexit_state{};
  return converted;
}

void loopexit_phase() {
  st = loopexit_state{};
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & feature_scalaropt_2) == 0) return;
  stmt_walk_assignment_targets(op_ref_use);
  // Inner blocks before the blocks around them, siblings in order.
  std::vector<block_record*> order;
  std::vector<std::pair<block_record*, bool>> stack;
  auto push_children = [&stack](block_record* parent) {
    std::vector<block_record*> children;
    for (block_record* b = parent->block_inner; b != nullptr; b = b->block_next) children.push_back(b);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  };
  push_children(root);
  while (!stack.empty()) {
    auto [block, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      order.push_back(block);
      continue;
    }
    stack.push_back({block, true});
    push_children(block);
  }
  for (block_record* block : order) {
    if (block->block_kind == block_kind_while &&
        (block->feature_flags & feature_scalaropt_2) != 0) loopexit_convert_loop(block);
  }
  stmt_walk_assignment_targets(op_ref_def);
  st = loopexit_state{};
}

void loopexit_module_reset() { st = loopexit_state{}; }

}  // namespace lor
