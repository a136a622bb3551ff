// Doloopkit: DO loops around statement ranges (see the header).
#include "restructure/doloop_kit.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/type_codes.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "symbolic/assert_spread.hpp"

namespace lor {
namespace {

struct doloop_kit_state {
  bool initialised = false;
  statement_record* saved_current = nullptr;  // the unit's current statement during a wrap
};
doloop_kit_state st;

// The tag that marks a run of records the full linking passes over.
constexpr int32_t origloop_run_tag = 34;

// The array grown by one entry at its end, which takes the statement.
void append_succ(statement_record* s, statement_record* entry) {
  flow_link_array grown = flow_new_succ_array(s->flow_succ_count + 1);
  for (int32_t i = 0; i < s->flow_succ_count; ++i) grown[i] = s->flow_succs[i];
  grown[s->flow_succ_count] = entry;
  s->flow_succs = grown;
  ++s->flow_succ_count;
}
bool carries_run_tag(const original_loop_record* r) {
  return r->vector_reason == origloop_run_tag || r->concurrent_reason == origloop_run_tag;
}

void raise_unit_depth(int32_t depth) {
  if (depth > current_unit_globals.max_loop_depth) current_unit_globals.max_loop_depth = depth;
}

// The records of the blocks inside K that no record-bearing block inside K encloses, in
// lexical order: the records that become the new loop's children.
std::vector<original_loop_record*> records_directly_inside(const block_record* k) {
  std::vector<original_loop_record*> found;
  std::vector<const block_record*> chains;
  if (k->block_inner != nullptr) chains.push_back(k->block_inner);
  while (!chains.empty()) {
    const block_record* b = chains.back();
    chains.pop_back();
    // The next sibling waits under the first child, so the walk keeps lexical order.
    if (b->block_next != nullptr) chains.push_back(b->block_next);
    if (b->orig_loop != nullptr)
      found.push_back(b->orig_loop);
    else if (b->block_inner != nullptr)
      chains.push_back(b->block_inner);
  }
  return found;
}

// Takes R out of the chain it is in, answering its neighbours' links and the head links that
// named it (the unit's chain, its parent's first child).
void unlink_record(original_loop_record* r) {
  if (r->origloop_prev != nullptr && r->origloop_prev->origloop_next == r) r->origloop_prev->origloop_next = r->origloop_next;
  if (r->origloop_next != nullptr && r->origloop_next->origloop_prev == r) r->origloop_next->origloop_prev = r->origloop_prev;
  if (r->origloop_outer != nullptr && r->origloop_outer->origloop_inner == r)
    r->origloop_outer->origloop_inner = r->origloop_next;
  if (current_unit_globals.origloop_root == r) current_unit_globals.origloop_root = r->origloop_next;
  r->origloop_prev = r->origloop_next = nullptr;
}

// The records of the subtree under `parent` (its first child and on) get their depth from their
// parent's, each raising the unit's greatest loop depth: a preorder walk through first child and
// next sibling, climbing back by the parent links, without recursion.
void deepen_subtree(original_loop_record* parent) {
  // A bound on the steps keeps a damaged tree from looping.
  int64_t steps = 2 * static_cast<int64_t>(current_unit_globals.origloop_count) + 16;
  original_loop_record* r = parent->origloop_inner;
  while (r != nullptr && steps-- > 0) {
    r->origloop_depth = r->origloop_outer != nullptr ? r->origloop_outer->origloop_depth + 1 : 1;
    raise_unit_depth(r->origloop_depth);
    if (r->origloop_inner != nullptr) {
      r = r->origloop_inner;
      continue;
    }
    while (r != nullptr && r->origloop_next == nullptr) {
      r = r->origloop_outer;
      if (r == parent) return;
    }
    if (r == nullptr) return;
    r = r->origloop_next;
  }
}

}  // namespace

block_record* doloop_wrap_range(expression_node* control, statement_record* first, statement_record* last,
                                bool keep_links, int32_t message, bool lexical) {
  st.saved_current = current_unit_globals.current_statement;
  statement_record* end = nullptr;
  statement_record* head = nullptr;
  if (!lexical) {
    stmt_create(end, stmt_kind_enddo, nullptr, last->line, 0, nullptr, last, false, nullptr, nullptr);
    stmt_create(head, stmt_kind_do, control, first->line, 0, first, nullptr, false, nullptr, nullptr);
  } else {
    stmt_create(end, stmt_kind_enddo, nullptr, last->line, 0, nullptr, flow_previous_lexical_executable(last), false,
                nullptr, last);
    stmt_create(head, stmt_kind_do, control, first->line, 0, flow_next_lexical_executable(first, false), nullptr, false,
                first, nullptr);
  }
  msg_report_stmt(doloop_msg_inserted_mark, head);
  msg_report_stmt(message, head);
  if (end->block != head->block) msg_report_p1(msg_internal_error, cs("bad block nesting"));
  if (!keep_links) {
    statement_record* exit = end->flow_succ_count > 0 ? end->flow_succs[0] : nullptr;
    if (exit != nullptr) {
      for (int32_t i = 0; i < exit->flow_pred_count; ++i) {
        if (exit->flow_preds[i] == end) {
          exit->flow_preds[i] = head;
          break;
        }
      }
    }
    if (end->flow_succ_count > 0) end->flow_succs[0] = head;
    append_succ(head, exit);
    flow_append_pred(head, end);
  }
  block_record* loop = add_block(block_kind_wrapped_loop, head, end);
  current_unit_globals.current_statement = st.saved_current;
  st.saved_current = nullptr;
  return loop;
}

void origloop_record_create(block_record* k, bool while_loop, bool full_linking) {
  current_unit_globals_type& unit = current_unit_globals;
  original_loop_record* o = origloop_new_record();
  o->origloop_header_line = k->block_first != nullptr ? k->block_first->line : 0;
  o->origloop_end_line = k->block_last != nullptr ? k->block_last->line : 0;
  o->origloop_index = 0;
  if (!while_loop && k->block_first != nullptr) {
    const expression_node* chain = k->block_first->stmt_expression;
    if (chain != nullptr && chain->type_of_operation == op_do_index) {
      const expression_node* index = chain->left_node();
      if (index != nullptr && op_is_reference(index->type_of_operation))
        o->origloop_index = index->right_value();
    }
  }
  o->origloop_word = 0;
  o->origloop_depth = 1;
  k->orig_loop = o;
  o->vector_reason = 0;
  o->concurrent_reason = 0;
  if (!full_linking) {
    o->origloop_outer = o->origloop_inner = o->origloop_prev = nullptr;
    o->origloop_next = unit.origloop_root;
    if (unit.origloop_root != nullptr) unit.origloop_root->origloop_prev = o;
    unit.origloop_root = o;
    raise_unit_depth(1);
    return;
  }
  // The records of the loops K now encloses leave the chains they were in first: linked by K's
  // place below, the chain around O never runs into O's own children, so the records stay a tree.
  const std::vector<original_loop_record*> children = records_directly_inside(k);
  for (original_loop_record* c : children) unlink_record(c);
  // 1. After the previous sibling's record (past a run of tagged records).
  original_loop_record* displaced = nullptr;
  const block_record* prev_block = k->block_prev;
  original_loop_record* op = prev_block != nullptr ? prev_block->orig_loop : nullptr;
  if (op != nullptr) {
    original_loop_record* after = op;
    for (original_loop_record* q = op->origloop_next; q != nullptr && carries_run_tag(q); q = q->origloop_next)
      after = q;
    displaced = after->origloop_next;
    after->origloop_next = o;
    o->origloop_prev = after;
    if (displaced != nullptr) displaced->origloop_prev = nullptr;
  }
  // 2. Before the next sibling's record.
  const block_record* next_block = k->block_next;
  original_loop_record* on = next_block != nullptr ? next_block->orig_loop : nullptr;
  if (on != nullptr) {
    if (on->origloop_prev != nullptr && on->origloop_prev != o) on->origloop_prev->origloop_next = nullptr;
    o->origloop_next = on;
    on->origloop_prev = o;
  } else if (displaced != nullptr) {
    // No next sibling names the record that O displaced: it stays in the chain behind O rather
    // than dropping out of it with the records after it.
    o->origloop_next = displaced;
    displaced->origloop_prev = o;
  }
  // 3. Under the parent.
  // A parent without a record of its own (a region) stands for the nearest enclosing one that has.
  const block_record* parent = k->block_outer;
  while (parent != nullptr && parent->block_kind != block_kind_unit && parent->orig_loop == nullptr)
    parent = parent->block_outer;
  original_loop_record* opar = parent != nullptr ? parent->orig_loop : nullptr;
  if (parent == nullptr || parent->block_kind == block_kind_unit || opar == nullptr) {
    if (prev_block == nullptr && (parent == nullptr || parent == k->block_outer)) {
      // The old head stays in the chain behind O when no next sibling linked it there.
      original_loop_record* old_head = unit.origloop_root;
      if (o->origloop_next == nullptr && old_head != nullptr && old_head != o && old_head->origloop_prev == nullptr) {
        o->origloop_next = old_head;
        old_head->origloop_prev = o;
      }
      unit.origloop_root = o;
    }
    raise_unit_depth(1);
  } else {
    o->origloop_outer = opar;
    o->origloop_depth = opar->origloop_depth + 1;
    raise_unit_depth(o->origloop_depth);
    if (prev_block == nullptr) {
      // The first child that O displaces stays in the chain behind O, as the unit's head does.
      original_loop_record* old_first = opar->origloop_inner;
      if (o->origloop_next == nullptr && old_first != nullptr && old_first != o && old_first->origloop_prev == nullptr) {
        o->origloop_next = old_first;
        old_first->origloop_prev = o;
      }
      opar->origloop_inner = o;
    }
  }
  // 4. Over the records of the loops inside K, in their lexical order.
  original_loop_record* last = nullptr;
  for (original_loop_record* c : children) {
    c->origloop_outer = o;
    c->origloop_prev = last;
    if (last != nullptr)
      last->origloop_next = c;
    else
      o->origloop_inner = c;
    last = c;
  }
  if (!children.empty()) deepen_subtree(o);
}

void block_inherit_loop_attributes(block_record* k) {
  block_record* a = k->block_outer;
  while (a != nullptr && a->block_kind != block_kind_box && a->block_kind != block_kind_unit) a = a->block_outer;
  block_record* z = nullptr;
  block_record* region = nullptr;
  if (a != nullptr && a->block_kind == block_kind_box) {
    z = region = a;
  } else {
    z = k->block_outer;
    while (z != nullptr && z->block_kind != block_kind_wrapped_loop && z->block_kind != block_kind_unit)
      z = z->block_outer;
  }
  if (z == nullptr) return;
  k->block_flags3 = z->block_flags3;
  k->block_flags2 = z->block_flags2 | block_flag2_zero_trip;
  k->block_flags = z->block_flags & (block_flag_fuse | block_flags_parallel_candidates);
  block_record* y = k->block_prev;
  while (y != nullptr && y->block_kind != block_kind_wrapped_loop) y = y->block_prev;
  const block_record* from = y != nullptr ? y : z;
  k->feature_flags = from->feature_flags;
  k->strip_length = from->strip_length;
  k->collapse_value = from->collapse_value;
  k->cthreshold = from->cthreshold;
  k->min_vector_length = from->min_vector_length;
  k->minconcurrent = from->minconcurrent;
  k->minvectorconcurrent = from->minvectorconcurrent;
  if (y != nullptr) {
    constexpr std::uint32_t kept = 0x400u | 0x800u | 0x8000000u;
    k->block_flags &= ~(kept & ~y->block_flags);
  }
  k->related_block = k;
  k->order_limit = z->order_limit;
  k->inherited_word = z->inherited_word;
  k->unroll = z->unroll;
  k->unroll2 = z->unroll2;
  k->unroll3 = z->unroll3;
  k->arc_limit = z->arc_limit;
  k->max_invariant_if_growth = z->max_invariant_if_growth;
  k->each_invariant_if_growth = z->each_invariant_if_growth;
  if (region != nullptr) assertdb_spread_to_blocks(region, k);
}

namespace {

expression_node* clause_cell(statement_record* head, int32_t op) {
  for (expression_node* c = head->stmt_expression; c != nullptr && op_has_right(c->type_of_operation);
       c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// The expression a trip-count word stands for; nil for 0.
expression_node* count_value(int32_t word) {
  if (word > 0) return expr_make_symref(word, op_ref_use);
  if (word < 0) return expr_copy(expr_num_to_ptr(-word, false));
  return nullptr;
}

// The block's trip count, computed when not there yet; 0 when none can be had.
int32_t trip_count_word(block_record* k) {
  if (k->bound_expressions[block_bound_tripcount] != 0) return k->bound_expressions[block_bound_tripcount];
  if (k->bound_expressions[block_bound_raw_tripcount] != 0) return k->bound_expressions[block_bound_raw_tripcount];
  std::intptr_t chain = 0;
  bounds_normalise_loop(k, chain, 0);
  return k->bound_expressions[block_bound_tripcount];
}

statement_record* insert_before(statement_record* at, expression_node* e, int32_t line) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, e, line, 0, at, nullptr, false, nullptr, nullptr);
  return made;
}

}  // namespace

bool doloop_replace_index(block_record* k, int32_t s, bool final_value) {
  statement_record* head = k->block_first;
  expression_node* index_cell = clause_cell(head, op_do_index);
  if (index_cell == nullptr || index_cell->left_node() == nullptr) return false;
  expression_node* index_ref = index_cell->left_node();
  const int32_t old = index_ref->right_value();
  index_ref->set_right_value(s);
  head->stmt_flags |= stmt_flag_restructured;
  for (statement_record* q = head->lexical_succ; q != nullptr && q != k->block_last; q = q->lexical_succ) {
    if (kind_is_executable(q->type_of_statement) && q->stmt_expression != nullptr) {
      expr_replace_symbol(q->stmt_expression, old, s, nullptr, q);
      q->stmt_flags |= stmt_flag_restructured;
    }
  }
  if (!final_value) return true;
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(head, index, initial, limit, step);
  if (initial != nullptr && expr_holds_call(initial, call_meaning::any_form)) {
    symbol_record* t = sym_fetch(sym_new_temp_like(initial, true));
    if (switch_block.ipa_mode != 0 && (k->block_flags & block_flag_expanded_routine) != 0) t->flags |= flag_ipa_copy;
    insert_before(head, expr_make_op(expr_make_symref(t->number, op_ref_def), op_assign, expr_copy(initial)),
                  head->line);
    expression_node* cell = clause_cell(head, op_do_initial);
    expression_node* was = cell->left_node();
    cell->set_left_node(expr_make_symref(t->number, op_ref_use));
    expr_dispose(was);
    do_loop_control(head, index, initial, limit, step);
  }
  const std::intptr_t saved9 = k->scratch2;
  k->scratch1 = 0;
  k->scratch2 = 0;
  std::intptr_t chain = 0;
  bounds_normalise_loop(k, chain, 0);
  k->scratch2 = saved9;
  expression_node* n = count_value(k->bound_expressions[block_bound_tripcount]);
  if (n == nullptr) return false;
  do_loop_control(head, index, initial, limit, step);
  if (step != nullptr) n = expr_make_op(n, op_multiply, expr_copy(step));
  expression_node* value = expr_make_op(n, op_add, expr_copy(initial));
  value = expr_take_simplified(value);
  insert_before(head, expr_make_op(expr_make_symref(old, op_ref_def), op_assign, value), head->line);
  return true;
}

namespace {

// The sign of the loop's step when its index is unsigned and the step a constant; else 0. Read
// before the count is formed, which moves the step into a temporary.
int32_t unsigned_step_sign(const block_record* k) {
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(k->block_first, index, initial, limit, step);
  if (index == 0 || initial == nullptr || limit == nullptr || !ctype_access_flag(index, limit)) return 0;
  int32_t v = 1;
  if (step != nullptr && !expr_constant_value(step, v, 0)) return 0;
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Whether the loop runs, for an unsigned index: its count, limit - initial + 1 modulo 2^32, is
// above 0 for any initial but limit + 1, and a known count was folded as if the bounds were
// signed; so the test compares the bounds in the index's type. A limit made of the bound (n - 1
// for i < n) is the type's largest value at n = 0, where the loop runs no trip: the test is
// initial < limit + 1, which is initial < n (initial > limit - 1 for a negative step).
expression_node* unsigned_bounds_test(const block_record* k, int32_t sign) {
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(k->block_first, index, initial, limit, step);
  if (initial == nullptr || limit == nullptr) return nullptr;
  // The bounds' temporaries are ints (the count divides by a negative step as signed): the test
  // takes them in the index's type.
  const symbol_record* r = sym_fetch(index);
  c_type_node* type = ctype_of_symbol(index, true);
  expression_node* from = temputil_cast_expr(expr_copy(initial), r->type, type);
  expression_node* to = temputil_cast_expr(expr_copy(limit), r->type, type);
  expression_node* past = expr_make_op(to, sign > 0 ? op_add : op_subtract, expr_make_int_constant(1));
  past->type = r->type;
  return expr_make_op(from, sign > 0 ? op_lt : op_gt, past);
}

}  // namespace

expression_node* doloop_trip_count_test(block_record* k, bool& counted) {
  const int32_t sign = unsigned_step_sign(k);
  const int32_t word = trip_count_word(k);
  counted = word != 0;
  if (word == 0) return nullptr;
  if (sign != 0) {
    if (expression_node* test = unsigned_bounds_test(k, sign)) return test;
  }
  int32_t known = 0;
  bool is_known = false;
  if (word > 0) {
    const symbol_record* r = sym_fetch(word);
    if ((r->flags & flag_value_known) != 0) {
      known = r->value;
      is_known = true;
    }
  } else {
    const expression_node* e = expr_num_to_ptr(-word, false);
    if (e != nullptr && e->type_of_operation == op_constant) {
      is_known = expr_constant_value(e, known, 0);
    } else if (e != nullptr && op_is_reference(e->type_of_operation)) {
      const symbol_record* r = sym_fetch(e->right_value());
      if ((r->flags & flag_value_known) != 0) {
        known = r->value;
        is_known = true;
      }
    }
  }
  if (is_known && known > 0) return nullptr;
  expression_node* count = expr_new_node(true);
  count->type_of_operation = op_raw_tripcount;
  count->type = expr_loop_index_type(k);
  count->shape = 2;
  count->set_left_block(k);
  return expr_make_op(count, op_gt, expr_make_int_constant(0));
}

bool doloop_guard_trip_count(block_record* k) {
  bool counted = false;
  expression_node* condition = doloop_trip_count_test(k, counted);
  if (condition == nullptr) return counted;
  statement_record* head = k->block_first;
  statement_record* first = head;
  if (head->lexical_pred != nullptr &&
      head->lexical_pred->type_of_statement == stmt_kind_directive) first = head->lexical_pred;
  statement_record* made = nullptr;
  stmt_enclose_in_if(first, k->block_last, condition, head->line, made);
  if (made != nullptr) {
    statement_record* chain = nullptr;
    temputil_rewrite_statement(made, chain);
    if (made->stmt_expression != nullptr) made->stmt_expression = expr_take_simplified(made->stmt_expression);
  }
  return true;
}

void doloop_force_one_trip(block_record* k) {
  statement_record* head = k->block_first;
  expression_node* lower_cell = clause_cell(head, op_do_initial);
  expression_node* upper_cell = clause_cell(head, op_do_limit);
  expression_node* step_cell = clause_cell(head, op_do_step);
  if (lower_cell == nullptr || upper_cell == nullptr) return;
  expression_node* lower = lower_cell->left_node();
  expression_node* upper = upper_cell->left_node();
  // 1 positive, -1 negative, 0 unknown.
  int32_t sign = 1;
  if (step_cell != nullptr) {
    int32_t v = 0;
    sign = expr_constant_value(step_cell->left_node(), v, 0) ? (v < 1 ? -1 : 1) : 0;
  }
  auto bound_call = [&](int32_t code, expression_node* second) {
    expression_node* args = expr_make_op(expr_copy(lower), op_list, expr_make_op(second, op_list, nullptr));
    expression_node* call = expr_make_call(code, args, false);
    if (call->type == type_none) call->type = lower->type > second->type ? lower->type : second->type;
    return call;
  };
  if (sign != 0) {
    upper_cell->set_left_node(bound_call(sign > 0 ? doloop_intrinsic_max : doloop_intrinsic_min, upper));
    return;
  }
  symbol_record* u = sym_new(0, true);
  u->symbol_class = 15;
  u->shape = 2;
  u->type = upper->type;
  u->flags |= 0x8;
  const int32_t line = head->line;
  statement_record* then_part = insert_before(
      head, expr_make_op(expr_make_symref(u->number, op_ref_def), op_assign,
                         bound_call(doloop_intrinsic_max, expr_copy(upper))), line);
  statement_record* else_part = insert_before(
      head, expr_make_op(expr_make_symref(u->number, op_ref_def), op_assign,
                         bound_call(doloop_intrinsic_min, expr_copy(upper))), line);
  expression_node* condition = expr_make_op(expr_copy(step_cell->left_node()), op_gt, expr_make_int_constant(0));
  statement_record* made = nullptr;
  statement_record* end_if = nullptr;
  stmt_enclose_in_if_else(then_part, else_part, condition, line, made, then_part, end_if);
  upper_cell->set_left_node(expr_make_symref(u->number, op_ref_use));
  expr_dispose(upper);
}

bool ctype_access_flag(int32_t symbol, const expression_node* expression) {
  const c_type_node* t = ctype_usual_binary_conversions(ctype_of_symbol(symbol, true), ctype_of_expression(expression, false));
  return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0;
}

void doloop_kit_module_init() {
  st = doloop_kit_state{};
  st.initialised = true;
}

bool doloop_kit_initialised() { return st.initialised; }

void doloop_kit_module_reset() { st = doloop_kit_state{}; }

}  // namespace lor
