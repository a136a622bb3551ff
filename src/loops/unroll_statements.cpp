// Unrollstatements: the statement unroller (see the header).
#include "loops/unroll_statements.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "induction/indstep.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/loop_clauses.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

constexpr int32_t msg_class11_mark = 110001;
constexpr int32_t msg_class26_mark = 260001;

// The new symbols standing for one original symbol. An entry has one fewer name than there are
// copies, because one copy of each statement keeps the original name.
struct rename_entry {
  int32_t symbol = 0;
  std::vector<int32_t> copies;  // copy number c is copies[c - 1]
};

// Working state of one call of unroll_statements, which resets it on entry. The helpers share it
// instead of passing it down, so two unrollings cannot overlap.
struct unroller_state {
  int32_t amount = 0;
  // How many copies need separate names: the requested amount, or the group size once
  // grouped_copies sets it. It may exceed the final amount when a short trip count lowers that,
  // which only leaves some new names unused.
  int32_t copies = 0;
  bool interleave = false;
  int32_t group = 0;
  // Set when unroll_body refuses the loop; the caller then returns without reporting success.
  bool failed = false;
  // The remainder loop has exactly one trip, so its cleanup message is withheld.
  bool one_leftover = false;
  std::vector<rename_entry> renames;
  // One-based selector for rename_symbols, which reads copies[copy_number - 1]; set it before each
  // renaming, between 1 and the number of new names.
  int32_t copy_number = 0;
  statement_record* bracket_start = nullptr;
  statement_record* bracket_stop = nullptr;
  std::vector<statement_record*> assignments;
};
unroller_state us;

expression_node* int_const(int32_t v) { return expr_make_int_constant(v); }
expression_node* use_of(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }
expression_node* placeholder(int32_t op, block_record* loop) { return expr_make_loop_placeholder(op, loop); }
expression_node* simplified(expression_node* e) { return expr_take_simplified(e); }
bool constant(const expression_node* e, int32_t& v) { return e != nullptr && expr_constant_value(e, v, 0); }

// The result points into the vector, so it must not be kept across the push_back of another entry.
rename_entry* find_rename(int32_t symbol) {
  for (rename_entry& r : us.renames)
    if (r.symbol == symbol) return &r;
  return nullptr;
}

// A scalar copy of the symbol: no origin, shape 2, the symbol's C type.
int32_t copy_scalar(int32_t symbol) {
  symbol_record* r = sym_new(symbol, false);
  r->symbol_class = sym_class_variable;
  r->origin = 0;
  r->shape = shape_scalar;
  r->flags &= ~flag_expansion;
  const int32_t made = r->number;
  if (sym_fetch(symbol)->shape == shape_scalar) {
    sym_copy_ctype(symbol, made);
  } else {
    // The scalar of an expanded temporary without an origin (a member temporary): the element's
    // C type, not the array's, or the scalar would be declared with the array's dimensions.
    sym_set_rank(made, 0);
    ctype_set_for_symbol(made, ctype_build_for_symbol(made), true);
  }
  return made;
}

// Prepends the symbol to the lists of both bracketing statements, so the two stay in step. Without
// a complete bracket both pointers are nil and nothing is added.
void add_to_temp_bracket(int32_t symbol) {
  for (statement_record* s : {us.bracket_start, us.bracket_stop})
    if (s != nullptr)
      s->stmt_expression = expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, s->stmt_expression);
}

// Finds the temporaries an expression reads or defines and creates their new names, once per
// symbol. Two cases qualify: a scalar, and a subscripted expansion array whose origin is absent or
// is not itself an array. Ordinary arrays keep their names, but their subscripts are still
// searched for scalars.
void make_renames(const expression_node* e, block_record* block) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if ((op == op_ref_def || op == op_ref_read) && e->shape == shape_scalar) {
    const int32_t v = e->right_value();
    if (find_rename(v) != nullptr || sym_fetch(v)->shape != shape_scalar) return;
    rename_entry entry{v, {}};
    // Starts at 1 because one copy keeps the original symbol: four copies need three new names.
    for (int32_t c = 1; c < us.copies; ++c) {
      entry.copies.push_back(copy_scalar(v));
      looplist_add_local_to_loops(entry.copies.back(), block, 0);
    }
    us.renames.push_back(entry);
    return;
  }
  if (op == op_subscript) {
    const expression_node* base = e->left_node();
    if (base != nullptr && (base->type_of_operation == op_ref_def || base->type_of_operation == op_ref_read)) {
      const int32_t v = base->right_value();
      const symbol_record* r = sym_fetch(v);
      if ((r->flags & flag_expansion) != 0 && (r->origin == 0 || sym_fetch(r->origin)->shape != shape_array) &&
          find_rename(v) == nullptr) {
        rename_entry entry{v, {}};
        for (int32_t c = 1; c < us.copies; ++c) {
          symbol_record* a = sym_new(v, false);
          a->shape = shape_array;
          a->flags |= flag_expansion;
          a->rank = r->rank;
          a->dims = r->dims;
          const int32_t array = a->number;
          sym_copy_ctype(v, array);
          add_to_temp_bracket(array);
          // Each new array gets a scalar of its own as origin, modelled on the old origin, or on
          // the array itself when it has none, so that no two copies share an origin.
          const int32_t scalar = copy_scalar(r->origin != 0 ? r->origin : v);
          sym_fetch(array)->origin = scalar;
          entry.copies.push_back(array);
        }
        us.renames.push_back(entry);
        return;
      }
    }
  }
  if (op_has_left(op)) make_renames(e->left_node(), block);
  if (op_has_right(op)) make_renames(e->right_node(), block);
}

// Renames in place, so the caller must pass a tree it may change. Symbols without an entry are
// left as they are.
void rename_symbols(expression_node* e) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    if (rename_entry* r = find_rename(e->right_value())) e->set_right_value(r->copies[us.copy_number - 1]);
    return;
  }
  if (op_has_left(op)) rename_symbols(e->left_node());
  if (op_has_right(op)) rename_symbols(e->right_node());
}

void find_temp_bracket(const block_record* loop) {
  statement_record* start = loop->block_first;
  while (start != nullptr && start->type_of_statement != stmt_kind_start_temporaries) start = start->lexical_pred;
  statement_record* stop = loop->block_first;
  while (stop != nullptr && stop->type_of_statement != stmt_kind_stop_temporaries) stop = stop->lexical_succ;
  // Half a bracket is treated as none: unless both ends are found, both pointers are cleared, and
  // no list is extended on one side only.
  us.bracket_start = start != nullptr && stop != nullptr ? start : nullptr;
  us.bracket_stop = start != nullptr && stop != nullptr ? stop : nullptr;
}

// Looks through the whole tree for a character scalar that is read or defined. A character array
// alone does not count, though a scalar inside its subscript would.
bool type4_scalar(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if ((op == op_ref_def || op == op_ref_read) && e->shape == shape_scalar && e->type == type_character) return true;
  return (op_has_left(op) && type4_scalar(e->left_node())) || (op_has_right(op) && type4_scalar(e->right_node()));
}

// Kinds the interleaving passes over.
bool interleave_passes(int32_t k) {
  return k == stmt_kind_do || (k >= stmt_kind_enddo && k <= stmt_kind_end_doall) || k == stmt_kind_do_reduction ||
         k == stmt_kind_end_do_reduction || k == stmt_kind_end_do || k == stmt_kind_begin_box ||
         k == stmt_kind_end_box || (k >= stmt_kind_continue && k <= stmt_kind_target) || k < stmt_kind_none ||
         k >= stmt_kind_first_nonexecutable;
}

// The loop control the copies read.
struct copy_control {
  block_record* loop = nullptr;
  int32_t index = 0;
  const expression_node* step = nullptr;  // nil for 1
  int32_t amount = 0;
};

// N_k = A * ci#(L) + k.
expression_node* iteration_of(const copy_control& c, int32_t k) {
  // Maps a trip of the new loop to the old trip that copy k performs, counting from 0. With an
  // amount of 4, copy 3 on new trip 2 is old trip 4 * 2 + 3 = 11.
  expression_node* n = expr_make_op(int_const(c.amount), op_multiply, placeholder(op_loop_index, c.loop));
  return k == 0 ? n : expr_make_op(n, op_add, int_const(k));
}
// I_k = i + k, or i + k * s.
expression_node* index_of(const copy_control& c, int32_t k) {
  // In the unrolled loop the index variable holds the value belonging to copy 0, so copy k adds k
  // old steps. Copy 3 of a loop with step 5 uses i + 15; the product is simplified when the step
  // is an expression.
  expression_node* offset = c.step == nullptr ? int_const(k) : simplified(expr_make_op(int_const(k), op_multiply,
                                                                                       expr_copy(c.step)));
  return expr_make_op(use_of(c.index), op_add, offset);
}

// Rewrites one statement's expression for copy k. The two replacement trees belong to this
// function and are disposed of after the call. With replace_index false the index variable stays
// as it is, which is right for copy 0, where the offset would be zero.
void substitute(expression_node*& holder, const copy_control& c, int32_t k, bool replace_index) {
  expression_node* n = iteration_of(c, k);
  expression_node* i = replace_index ? index_of(c, k) : nullptr;
  nest_substitute_index(holder, c.loop, n, c.index, i);
  expr_dispose(n);
  expr_dispose(i);
}

// Creates the assignment directly after `after` and hands it the tree e. Callers pass the previous
// result back as the next `after`, so that copies stand in ascending order.
statement_record* insert_copy(statement_record* s, statement_record* after, expression_node* e) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, e, s->line, 0, nullptr, after, false, nullptr, nullptr);
  made->stmt_flags = s->stmt_flags & ~stmt_flag_keep;
  made->stmt_marks = stmt_mark_inserted | (s->stmt_marks & stmt_marks_copied);
  return made;
}

// Repeats the whole body once per extra trip. For a nest this is the body of the innermost loop,
// so unrolling an outer loop puts its copies inside the inner one.
void plain_copies(const copy_control& c) {
  statement_record *head = nullptr, *end = nullptr;
  unroll_innermost_range(c.loop, head, end);
  statement_record* first = head->lexical_succ;
  // Fixed before any copy is inserted, so each pass copies the original body alone and not the
  // copies already placed before the end statement.
  statement_record* last = end->lexical_pred;
  if (first == end) return;
  for (int32_t k = 1; k < c.amount; ++k) {
    statement_record* result = nullptr;
    statement_record* copy = stmt_range_copy(first, last, nullptr, end, end->flow_preds[0], result, false, false);
    if (copy == nullptr) continue;
    statement_record* copy_last = end->lexical_pred;
    unroll_drop_copied_labels(copy, copy_last);
    for (statement_record* s = copy; s != nullptr; s = s->lexical_succ) {
      substitute(s->stmt_expression, c, k, true);
      if (s == end) break;
    }
  }
  // The original body is rewritten last because every copy is taken from it. Rewritten earlier,
  // its loop counts would already be in terms of the new loop and the copies would scale them a
  // second time.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    substitute(s->stmt_expression, c, 0, false);
    if (s == last) break;
  }
}

// Places all copies of a statement right after it. Names are collected over the whole loop first,
// so a temporary defined in one statement and read in another gets the same new name in both for a
// given copy.
void interleaved_copies(const copy_control& c) {
  block_record* loop = c.loop;
  us.renames.clear();
  find_temp_bracket(loop);
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment) make_renames(s->stmt_expression, s->block);
    if (s == loop->block_last) break;
  }
  for (statement_record* s = loop->block_first; s != nullptr;) {
    // Read before the copies are inserted after s; otherwise the walk would run into the new
    // copies and unroll them again.
    statement_record* next = s == loop->block_last ? nullptr : s->lexical_succ;
    const int32_t k0 = s->type_of_statement;
    if (k0 == stmt_kind_assignment || !interleave_passes(k0)) {
      if (k0 != stmt_kind_assignment) msg_report_p1(msg_internal_error, cs("(2) Bad unroll statement"));
      statement_record* at = s;
      for (int32_t k = 1; k < c.amount; ++k) {
        expression_node* e = expr_copy(s->stmt_expression);
        // The last copy keeps the original names, so the original temporaries end up with the
        // values of the last trip. With an amount of 4, copies 0, 1 and 2 use new names 1, 2 and
        // 3, and copy 3 uses the originals.
        if (k != c.amount - 1) {
          us.copy_number = k + 1;
          rename_symbols(e);
        }
        at = insert_copy(s, at, e);
        substitute(at->stmt_expression, c, k, true);
      }
      // The original statement becomes copy 0 only after its copies are made, since they must
      // start from the unrenamed expression.
      us.copy_number = 1;
      rename_symbols(s->stmt_expression);
      substitute(s->stmt_expression, c, 0, false);
      s->stmt_marks |= stmt_mark_arc_rewritten;
      s->stmt_flags |= stmt_flag_restructured;
    }
    s = next;
  }
}

// Interleaving in groups of g < A trips: each group's copies follow the previous group's.
void grouped_copies(const copy_control& c, int32_t g) {
  block_record* loop = c.loop;
  // Names are needed only within a group and are used again by the next one, so g - 1 new names
  // per temporary are enough whatever the amount.
  us.copies = g;
  us.renames.clear();
  us.assignments.clear();
  find_temp_bracket(loop);
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_assignment) {
      make_renames(s->stmt_expression, s->block);
      us.assignments.push_back(s);
    } else if (!interleave_passes(k)) {
      msg_report_p1(msg_internal_error, cs("(1) Bad unroll statement"));
    }
    if (s == loop->block_last) break;
  }
  std::vector<expression_node*> originals;
  // The first group rewrites the statements in place, while later groups still need the old
  // expressions; the saved trees serve all copies and are disposed of at the end.
  for (statement_record* s : us.assignments) originals.push_back(expr_copy(s->stmt_expression));
  statement_record* at = nullptr;
  for (int32_t p = 0; p < c.amount; p += g) {
    // The last group may be short: an amount of 6 in groups of 4 gives copies 0 to 3, then 4 and
    // 5.
    const int32_t q = std::min(p + g - 1, c.amount - 1);
    for (size_t n = 0; n < us.assignments.size(); ++n) {
      statement_record* s = us.assignments[n];
      for (int32_t k = p; k <= q; ++k) {
        if (k == 0) {
          // Copy 0 is the statement itself, and the insertion point moves to it. Later groups do
          // not reset the point, so their copies continue after the last copy of the group before.
          at = s;
          expression_node* i = use_of(c.index);
          expression_node* it = iteration_of(c, 0);
          nest_substitute_index(s->stmt_expression, loop, it, c.index, i);
          expr_dispose(i);
          expr_dispose(it);
          continue;
        }
        expression_node* e = expr_copy(originals[n]);
        // Here the first copy of each group keeps the original names, and copy p + j takes new
        // name j.
        if (k > p) {
          us.copy_number = k - p;
          rename_symbols(e);
        }
        at = insert_copy(s, at, e);
        substitute(at->stmt_expression, c, k, true);
      }
    }
  }
  for (expression_node* e : originals) expr_dispose(e);
}

// Installs the new chain and then disposes of the old one, so the new chain must share no node
// with it.
void set_chain(statement_record* d, expression_node* chain) {
  expression_node* old = d->stmt_expression;
  d->stmt_expression = chain;
  expr_dispose(old);
}

// The cells from the first local, last-local or run-time condition cell on, copied.
expression_node* copied_tail(expression_node* chain) {
  for (expression_node* c = chain; c != nullptr && do_clause_rank(c->type_of_operation) != 0; c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op == op_do_local || op == op_do_lastlocal || op == op_do_if) return expr_copy(c);
  }
  return nullptr;
}

// Builds the control chain from the inside out: index, initial value, limit, step, tail. The
// bounds, step and tail become part of the chain, so callers pass trees of their own. Only
// index_ref is copied, because it serves both the remainder and the main loop.
expression_node* make_chain(const expression_node* index_ref, expression_node* lower, expression_node* upper,
                            expression_node* step, expression_node* tail) {
  return expr_make_op(expr_copy(index_ref), op_do_index,
                      expr_make_op(lower, op_do_initial, expr_make_op(upper, op_do_limit,
                                                                      expr_make_op(step, op_do_step, tail))));
}

// Carries out the unrolling in a fixed order. All refusals come before this function edits any
// statement. The remainder is then copied while the loop still has its old body and control, the
// loop's own control is rewritten, and the body is multiplied last.
void unroll_body(block_record* loop, block_record*& remainder) {
  statement_record* d = loop->block_first;
  int32_t i = 0;
  expression_node *b = nullptr, *e = nullptr, *s = nullptr;
  do_loop_control(d, i, b, e, s);
  int32_t sv = 1;
  // A constant step of 1 is held as nil from here on, which selects the simpler bound formulas
  // below.
  if (s != nullptr && constant(s, sv) && sv == 1) s = nullptr;
  expression_node* index_cell = loop_clause(d->stmt_expression, op_do_index);
  statement_record *inner_head = nullptr, *inner_end = nullptr;
  unroll_innermost_range(loop, inner_head, inner_end);
  // The single predecessor of the innermost end statement is also what lets plain_copies attach
  // each copy to flow_preds[0].
  if (i < 1 || b == nullptr || e == nullptr || index_cell == nullptr || inner_end->flow_pred_count != 1) {
    us.failed = true;
    return;
  }
  // A reference, so lowering the amount to the trip count also changes the number the caller
  // reports.
  int32_t& a = us.amount;
  bool needed = true;
  int32_t t = 0;
  const bool t_known = do_trip_count(b, e, s, t);
  if (!t_known) {
    // With the trip count unknown, a usable estimate below two new trips refuses the loop: for an
    // amount of 4, an estimate of 7 or less. The product is 64-bit so that doubling a large amount
    // cannot overflow.
    if (loop->block_number_word > 0 && loop->block_number_word < 2 * static_cast<int64_t>(a) &&
        (loop->block_flags2 & block_flag2_estimate_usable) != 0) {
      us.failed = true;
      return;
    }
  } else if (a < t) {
    // With an amount of 4, 12 trips need no remainder, 13 leave one trip and 14 leave two.
    if (t % a == 0) needed = false;
    if (t % a == 1) us.one_leftover = true;
  } else {
    // The trip count does not exceed the amount, so the loop is unrolled completely with one copy
    // per trip. Counts of 0 and 1 are refused, which also keeps the amount from becoming 0 before
    // the divisions below.
    a = t;
    needed = false;
    if (t < 2) {
      us.failed = true;
      return;
    }
  }
  // Checked arithmetic on the constants the new bounds fold from: an overflow refuses the loop.
  const bool s_known = s == nullptr || constant(s, sv);
  int32_t big_step = 0, scratch = 0, bv = 0, ev = 0;
  if (s_known && !safe_multiply(big_step, a, sv)) return void(us.failed = true);
  if (s_known && constant(e, ev) && (!safe_subtract(scratch, sv, big_step) || !safe_add(scratch, ev, scratch)))
    return void(us.failed = true);
  if (s_known && t_known && constant(b, bv) &&
      (!safe_multiply(scratch, t / a, big_step) || !safe_add(scratch, bv, scratch)))
    return void(us.failed = true);
  // The bounds are read after the old chain has gone: the rewrite works on copies.
  expression_node* index_ref = expr_copy(index_cell->left_node());
  b = expr_copy(b);
  e = expr_copy(e);
  s = expr_copy(s);
  // The new step S.
  expression_node* big = nullptr;
  if (s == nullptr) {
    big = int_const(a);
  } else {
    big = simplified(expr_make_op(int_const(a), op_multiply, expr_copy(s)));
    int32_t v = 0;
    // A step that does not fold is computed once into a temporary placed before the loop. The
    // assignment takes over the tree, and `big` becomes a reference to the temporary.
    if (!constant(big, v)) {
      const int32_t temp = nest_new_int_temp();
      block_record* place = loop->related_block != nullptr ? loop->related_block : loop;
      statement_record* made = nullptr;
      stmt_create(made, stmt_kind_assignment,
                  expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, big), d->line, 0,
                  place->block_first, nullptr, false, nullptr, nullptr);
      looplist_add_local_to_loops(temp, made->block, 0);
      big = use_of(temp);
    }
  }
  // The remainder loop.
  block_record* m = nullptr;
  int32_t u = 0;
  if (needed) {
    const int32_t k = loop->block_kind;
    statement_record* exit = (k >= block_kind_forall && k <= block_kind_doall_group)
                                 ? loop->block_last->flow_succs[0]
                                 : d->flow_succs[d->flow_succ_count - 1];
    statement_record* result = nullptr;
    // The copy is made before the loop is changed, so the remainder keeps the old body and runs
    // with the old step.
    statement_record* copy = stmt_range_copy(d, loop->block_last, loop->block_last, nullptr, exit, result, false, false);
    m = copy->block;
    if (k == block_kind_doall || k == block_kind_doall_group) {
      // A concurrent loop exists only in a concurrentizing run, whose switch nothing sets yet: the
      // copy's reductions must become plain updates all the same, or they would stay unlowered.
      const std::uint8_t concurrentizing = switch_block.concurrentize_switch;
      switch_block.concurrentize_switch = 1;
      stmt_range_fix_sync_calls(m, m->block_first, m->block_last);
      switch_block.concurrentize_switch = concurrentizing;
    }
    if (k >= block_kind_forall && k <= block_kind_doall_group) stmt_form_do_pair(m);
    m->block_first->scratch1 = 0;
    m->block_last->scratch1 = 0;
    // The remainder runs at most one trip fewer than the amount: 3 for an amount of 4.
    m->block_number_word = a - 1;
    expression_node* lower = nullptr;
    if (t_known) {
      // The start is the first index value the main loop does not reach. For 14 trips from 1 by 3
      // and an amount of 4, it is 1 + 3 * 12 = 37.
      lower = simplified(expr_make_op(expr_copy(b), op_add, expr_make_op(int_const(t / a), op_multiply, expr_copy(big))));
    } else if (!unroll_report_inner_loops(loop) && !(k >= block_kind_forall && k <= block_kind_recurrence)) {
      lower = use_of(i);
    } else {
      u = nest_new_int_temp();
      lower = use_of(u);
    }
    set_chain(m->block_first, make_chain(index_ref, lower, expr_copy(e), s != nullptr ? expr_copy(s) : int_const(1), nullptr));
    m->block_first->stmt_flags |= stmt_flag_restructured;
    // The remainder's own count starts again, so the old trips already done are added: three new
    // trips at an amount of 4 make its first trip old trip 12. The index variable needs no
    // replacement, since the remainder's control steps it through the old values.
    expression_node* n = expr_make_op(placeholder(op_loop_index, m), op_add,
                                      expr_make_op(placeholder(op_raw_tripcount, loop), op_multiply, int_const(a)));
    nest_substitute_index_range(m->block_first, m->block_last, m, n, i, nullptr);
    expr_dispose(n);
    m->related_block = nullptr;
    remainder = m;
  }
  // The loop itself.
  if (loop->block_number_word > 0) loop->block_number_word /= a;
  loop->unroll = 1;
  block_dispose_bounds(loop, false);
  // The limit is lowered so that a new trip starts only if all its copies fit. For 1 to 14 by 1
  // and an amount of 4 it is 11: the trips start at 1, 5 and 9, and 13 is left to the remainder.
  // For 1 to 40 by 3 it is 40 + 3 - 12 = 31.
  expression_node* upper = s == nullptr
                               ? expr_make_op(expr_copy(e), op_subtract, int_const(a - 1))
                               : expr_make_op(expr_copy(e), op_add, expr_make_op(expr_copy(s), op_subtract, expr_copy(big)));
  expression_node* tail = (loop->block_kind == block_kind_doall || loop->block_kind == block_kind_doall_group)
                              ? copied_tail(d->stmt_expression)
                              : nullptr;
  expression_node* lower_copy = expr_copy(b);
  expression_node* step_copy = expr_copy(big);
  set_chain(d, make_chain(index_ref, lower_copy, simplified(upper), step_copy, tail));
  d->stmt_flags |= stmt_flag_restructured;
  // The remainder's start held in a temporary.
  if (u != 0) {
    expression_node* x = placeholder(block_set_contains(i, loop) ? op_tripcount : op_raw_tripcount, loop);
    expression_node* value = expr_make_op(expr_make_symref(u, op_ref_def), op_assign,
                                          expr_make_op(expr_copy(b), op_add, expr_make_op(x, op_multiply, expr_copy(big))));
    block_record* place = loop->related_block;
    statement_record* made = nullptr;
    // Without a placement block the start is computed between the two loops, directly before the
    // remainder.
    if (place == nullptr) {
      stmt_create(made, stmt_kind_assignment, value, d->line, 0, m->block_first, nullptr, false, nullptr, nullptr);
      looplist_add_local_to_loops(u, loop->block_outer, 0);
    } else {
      std::intptr_t chain = 0;
      bounds_normalise_loop(loop, chain, x->type_of_operation == op_raw_tripcount ? 1 : 0);
      // The start is computed before the placement block, over which the loop's bounds are
      // invariant: the count it reads, made before the loop, is computed there first.
      if (place != loop) temputil_move_chain_before(reinterpret_cast<statement_record*>(chain), place->block_first);
      stmt_create(made, stmt_kind_assignment, value, d->line, 0, place->block_first, nullptr, false, nullptr, nullptr);
      looplist_add_local_to_loops(u, place->block_outer, 0);
      statement_record* inserted = nullptr;
      temputil_rewrite_statement(made, inserted);
    }
  } else if (needed && !t_known) {
    block_set_add(i, loop);
  }
  // The copies need the old step, not the new one: neighbouring copies lie one old step apart.
  copy_control c{loop, i, s, a};
  if (!us.interleave)
    plain_copies(c);
  else if (a <= us.group)
    interleaved_copies(c);
  else
    grouped_copies(c, us.group);
  // The copy control still points at s while the copies are made, so the trees are released only
  // now.
  for (expression_node* x : {big, index_ref, b, e, s}) expr_dispose(x);
  if (loop->block_inner != nullptr) {
    // In a nest, both the unrolled loop and the remainder are marked, together with the loops
    // reached through their inner links. Without a remainder m is nil and the second walk does
    // nothing.
    for (block_record* x = loop; x != nullptr; x = x->block_inner) x->block_flags |= block_flag_inherited_exclusion;
    for (block_record* x = m; x != nullptr; x = x->block_inner) x->block_flags |= block_flag_inherited_exclusion;
  }
}

bool names_counts_of(const expression_node* e, const block_record* loop) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if ((op == op_tripcount || op == op_raw_tripcount || op == op_loop_index) && e->left_block() == loop) return true;
  return (op_has_left(op) && names_counts_of(e->left_node(), loop)) ||
         (op_has_right(op) && names_counts_of(e->right_node(), loop));
}

// Whether a statement outside the loop reads its counts (an induction's closed form in the loop
// around): the unrolled loop counts otherwise, and its old count placed before it would come
// after a read earlier in the same trip of the loop around.
bool counts_read_outside(const block_record* loop) {
  bool inside = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // Set before the test and cleared after it, so the loop's first and last statements both count
    // as inside.
    if (s == loop->block_first) inside = true;
    if (!inside && s->type_of_statement < stmt_kind_first_nonexecutable && names_counts_of(s->stmt_expression, loop))
      return true;
    if (s == loop->block_last) inside = false;
    if (s == current_unit_globals.last_statement) break;
  }
  return false;
}

}  // namespace

// Reports the parallel and vector kinds among the inner loops, not the loop itself, and returns
// true only if one of them is a DOALL kind.
bool unroll_report_inner_loops(block_record* loop) {
  bool concurrent = false;
  for (block_record* b = loop->block_inner; b != nullptr; b = b->block_inner) {
    statement_record* d = b->block_first;
    switch (b->block_kind) {
      case block_kind_forall: case block_kind_reduction: case block_kind_recurrence:
        msg_report_stmt(msg_class11_mark, d);
        break;
      case block_kind_doall: msg_report_stmt(msg_class26_mark, d); concurrent = true; break;
      case block_kind_doall_group:
        msg_report_stmt(msg_class26_mark, d);
        msg_report_stmt(msg_class11_mark, d);
        concurrent = true;
        break;
      default: break;
    }
  }
  return concurrent;
}

// Follows the inner links while they lead to DO loops and returns that loop's own first and last
// statements, so the body lies strictly between them. A loop without an inner DO loop gives its
// own.
void unroll_innermost_range(block_record* loop, statement_record*& first, statement_record*& last) {
  block_record* b = loop;
  while (b->block_inner != nullptr && block_kind_is_do_loop(b->block_inner->block_kind)) b = b->block_inner;
  first = b->block_first;
  last = b->block_last;
}

void unroll_drop_copied_labels(statement_record*& first, statement_record*& last) {
  for (statement_record* s = first; s != nullptr;) {
    const bool at_end = s == last;
    statement_record* next = s->lexical_succ;
    statement_record* p = s->lexical_pred;
    // A target can go only if it is reached solely by falling through from the statement before
    // it. If that statement is a branch, the target stays even with one predecessor, as the branch
    // may name it.
    if (s->type_of_statement == stmt_kind_target && s->flow_pred_count == 1 && s->flow_preds[0] == p && p != nullptr) {
      const int32_t k = p->type_of_statement;
      if (k != stmt_kind_goto && k != stmt_kind_computed_goto && k != stmt_kind_assigned_goto &&
          k != stmt_kind_assigned_goto_list && k != stmt_kind_arithmetic_if && k != stmt_kind_two_way_if2 &&
          k != stmt_kind_switch) {
        // The caller's range ends are moved off the statement before it is deleted, so they never
        // point at a removed one.
        if (s == first) first = next;
        if (s == last) last = p;
        delete_statement(s);
      }
    }
    if (at_end) break;
    s = next;
  }
}

// Checks only the statements between the loop's first and last, leaving out the loop control.
bool unroll_body_has_type4_scalar(block_record* loop) {
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ)
    if (s->type_of_statement >= stmt_kind_none && s->type_of_statement < stmt_kind_first_nonexecutable &&
        type4_scalar(s->stmt_expression))
      return true;
  return false;
}

// Entry point: resets the state, makes the early refusals, prepares nests, rewrites the loop and
// reports. The remainder is nil on return if the loop was refused or no leftover trips are
// possible.
void unroll_statements(block_record* loop, int32_t amount, block_record*& remainder, bool interleave,
                       int32_t group_size, bool spare) {
  (void)spare;
  us = unroller_state{};
  remainder = nullptr;
  if (loop == nullptr || amount <= 1 || (loop->block_flags & block_flag_guarded) != 0) return;
  us.interleave = interleave;
  // A group size below 2 means a single group holding all copies.
  us.group = group_size < 2 ? amount : group_size;
  // A character scalar in the body turns interleaving off; the loop is still unrolled, by the
  // plain method.
  if (us.interleave && unroll_body_has_type4_scalar(loop)) us.interleave = false;
  us.amount = us.copies = amount;
  // Tested before anything is rewritten, so this refusal leaves the loop as it was.
  if (counts_read_outside(loop)) return;
  if (loop->block_inner != nullptr) {
    indstep_module_init();
    indstep_block(loop);
    indstep_clear_initialised();
  }
  block_expand_tripcount_refs(loop);
  unroll_body(loop, remainder);
  if (us.failed) return;
  // Reports the amount actually used: a request for 8 on a loop of 6 trips reports 6.
  msg_report_stmt_p1(msg_loop_unrolled, loop->block_first, cs(std::to_string(us.amount).c_str()));
  if (remainder != nullptr && !us.one_leftover) msg_report_stmt(msg_unroll_cleanup_loop, remainder->block_first);
}

}  // namespace lor
