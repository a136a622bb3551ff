/*
 * Removes parallel-form loops that do no work: those with an empty body are deleted, and those
 * whose trip count works out as one are made serial or collapsed into straight code. Both passes
 * walk the block tree with inner blocks first, so a parent is judged after its children have been
 * dealt with. A loop that goes has its flow edges and marks adjusted, then gets an assignment for
 * its index's exit value where one is needed, and is dissolved last because the earlier steps read
 * its DO statement. Collapsing also undoes scalar expansion and replaces the index in the body,
 * with walkers that take their inputs from the shared state st.
 */
#include "parallel/parloop.hpp"

#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_delete.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/serial_loops.hpp"

namespace lor {
namespace {

// Working state of one collapse, kept here so that the recursive walkers need not carry it. The
// flags in expanded must be filled before unexpand_reference runs, and replacement must be set
// before replace_in runs, since it is copied at each matching reference.
struct parloop_state {
  bool initialised = false;
  block_record* collapsing = nullptr;             // the loop being collapsed
  const expression_node* replacement = nullptr;   // the value its index takes
  statement_record* rewriting = nullptr;          // the statement being rewritten
  std::vector<std::uint8_t> expanded;             // per symbol: a product of scalar expansion
};
parloop_state st;

// Mark bits the clean-up clears on the DO statement, and the marks of the original loop.
constexpr std::uint32_t do_marks_parallel = 0x4000900;
constexpr std::uint32_t origloop_marks_parallel = origloop_flag_vector | origloop_flag_concurrent;

// A loop the clean-up leaves alone.
bool kept(const block_record* b) {
  return (b->block_flags & block_flag_entered_from_outside) != 0 || (b->block_flags2 & block_flag2_not_optimized) != 0;
}

bool parallel_form(const block_record* b) { return (b->concurrency_flags & block_concurrency_parallel_forms) != 0; }

// The second test is a range over the block kind numbers, so it holds for every kind numbered from
// forall to recurrence. Renumbering the kinds or inserting one in between changes which loops both
// passes look at.
bool examined_kind(int32_t kind) {
  return kind == block_kind_wrapped_loop || (kind >= block_kind_forall && kind <= block_kind_recurrence);
}

// Climbs the enclosing blocks, so a statement in a loop nested inside b counts as being in b.
bool in_block(const statement_record* s, const block_record* b) {
  for (const block_record* x = s->block; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

// Empty means that nothing between the DO statement and the end has an effect: nonexecutable,
// deleted, null, CONTINUE and END DO statements are passed over. A nested loop's DO statement is
// none of these, so an outer loop can pass only after its inner loops have gone.
bool body_is_empty(const block_record* b) {
  for (const statement_record* x = b->block_first->lexical_succ; x != nullptr && x != b->block_last;
       x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    if (k >= stmt_kind_first_nonexecutable) continue;
    if (k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_deleted || k == stmt_kind_end_do) continue;
    if (k == stmt_kind_target) {
      // A jump target is harmless only when every jump to it starts inside the loop. A predecessor
      // from outside, or an unknown (nil) one, makes the body count as not empty, because deleting
      // the loop would pull the target from under that jump.
      for (int32_t i = 0; i < x->flow_pred_count; ++i)
        if (x->flow_preds[i] == nullptr || !in_block(x->flow_preds[i], b)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// A DO-flow loop (kinds 1, 6, 7): the end takes the header's exit, the header loses its back edge
// and exit, and the pair becomes kinds 42 and 44 for the dissolution.
void relink_for_dissolution(block_record* b) {
  const int32_t kind = b->block_kind;
  if (kind != block_kind_wrapped_loop && kind != block_kind_reduction && kind != block_kind_recurrence) return;
  statement_record* h = b->block_first;
  statement_record* e = b->block_last;
  // A header with two successors has the body at index 0 and the exit at index 1. With fewer there
  // is no exit to hand over, and exit stays nil.
  statement_record* exit = h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
  if (e->flow_succ_count > 0) e->flow_succs[0] = exit;
  if (exit != nullptr)
    for (int32_t i = 0; i < exit->flow_pred_count; ++i)
      if (exit->flow_preds[i] == h) {
        // One edge moves from the header to the end statement, so exactly one entry is rewritten
        // and the predecessor count of the exit stays as it was.
        exit->flow_preds[i] = e;
        break;
      }
  if (h->flow_succ_count > 1) h->flow_succ_count = 1;
  // Cutting the count to one keeps flow_preds[0], which relies on the entry edge standing first
  // and the back edge after it.
  if (h->flow_pred_count > 1) h->flow_pred_count = 1;
  h->type_of_statement = stmt_kind_forall;
  e->type_of_statement = stmt_kind_end_forall;
}

void clear_parallel_marks(block_record* b) {
  b->block_first->stmt_marks &= ~do_marks_parallel;
  if (b->orig_loop != nullptr) b->orig_loop->origloop_flags &= ~origloop_marks_parallel;
}

// The deletion message, unless the loop was made by the compiler (no source text, made mark).
void report_deleted(int32_t message, statement_record* do_stmt) {
  if ((do_stmt->stmt_flags & stmt_flag_keep) == 0 && (do_stmt->stmt_marks & stmt_mark_inserted) != 0) return;
  msg_report_stmt(message, do_stmt);
}

// Gives 0 for whatever the clean-up must not touch: nil, a statement that is no directive, one
// with stmt_flag_keep set, or one whose expression does not start with a clause cell. Callers can
// therefore pass a neighbour without checking it first.
int32_t directive_code(const statement_record* s) {
  if (s == nullptr || s->type_of_statement != stmt_kind_directive || (s->stmt_flags & stmt_flag_keep) != 0)
    return 0;
  const expression_node* e = s->stmt_expression;
  return e != nullptr && e->type_of_operation == op_clause ? e->left_value() : 0;
}

void free_directive(statement_record* s) {
  expr_dispose(s->stmt_expression);
  stmt_free(s);
}

// A region from its 738 statement: dropped when its end (724) comes before any further pfor (742);
// kept when a pfor comes first or when no end follows.
void drop_region_from(statement_record* q) {
  statement_record* end = nullptr;
  // The scan covers everything lexically after the opener. For a region holding two pfor loops,
  // dropping the first finds the second pfor here and returns with the region intact; only when
  // the last one goes does the scan reach the end directive.
  for (statement_record* x = q->lexical_succ; x != nullptr; x = x->lexical_succ) {
    const int32_t code = directive_code(x);
    if (code == dcode_pfor) return;
    if (code == dcode_end_parallel_region) {
      end = x;
      break;
    }
  }
  if (end == nullptr) return;
  for (statement_record* x = q->lexical_succ; x != nullptr && x != end;) {
    // The successor is read first because free_directive may release x.
    statement_record* next = x->lexical_succ;
    if (directive_code(x) != 0) free_directive(x);
    x = next;
  }
  free_directive(q);
  free_directive(end);
}

// Looks for the loop's pfor directly before its DO statement; without one there nothing is
// dropped. The pfor goes in every other case, while its region goes only if the opener and its
// matching end are found and, for a 738 region, no other pfor remains in it.
void drop_region_directives(block_record* b) {
  statement_record* pfor = b->block_first->lexical_pred;
  if (directive_code(pfor) != dcode_pfor) return;
  statement_record* q = pfor->lexical_pred;
  // The pfor must be gone before drop_region_from scans forward, or the scan would meet this very
  // pfor and keep the region. Its predecessor q is taken beforehand for the same reason: the link
  // is lost with the statement.
  free_directive(pfor);
  const int32_t code = directive_code(q);
  if (code == dcode_parallel_region) {
    drop_region_from(q);
  } else if (code == dcode_parallel_region2) {
    statement_record* end = nullptr;
    for (statement_record* x = b->block_last->lexical_succ; x != nullptr; x = x->lexical_succ)
      if (directive_code(x) == dcode_end_parallel_region2) {
        end = x;
        break;
      }
    // Without its end the region's opener stays too.
    if (end == nullptr) return;
    free_directive(q);
    free_directive(end);
  } else {
    // The opener is not next to the pfor, so it is searched backwards. Meeting an end directive
    // first means that the region before this loop is already closed and the loop belongs to none.
    for (statement_record* x = q; x != nullptr; x = x->lexical_pred) {
      const int32_t c = directive_code(x);
      if (c == dcode_end_parallel_region) return;
      if (c == dcode_parallel_region) {
        drop_region_from(x);
        return;
      }
    }
  }
}

// The trip count of the loop as an expression: a reference to its symbol or a copy of its expression.
expression_node* trip_count_expression(block_record* b) {
  // Zero means the loop has no trip count yet, so normalisation is asked to make one. If the word
  // is still zero afterwards the result is nil, which callers must handle.
  if (b->bound_expressions[block_bound_tripcount] == 0) {
    std::intptr_t made = 0;
    bounds_normalise_loop(b, made, 0);
  }
  // The sign tells the two forms apart: 57 is symbol number 57, while -57 is expression number 57.
  // Either way the caller gets a node of its own, which it may build into a larger tree or dispose
  // of.
  const int32_t word = b->bound_expressions[block_bound_tripcount];
  if (word > 0) return expr_make_symref(word, op_ref_use);
  if (word < 0) return expr_copy(expr_num_to_ptr(-word, true));
  return nullptr;
}

// The loop's iteration variable as an expression (made when the loop has none).
expression_node* iteration_expression(block_record* b) {
  if (b->bound_expressions[block_bound_iteration] == 0) {
    std::intptr_t made = 0;
    bounds_create_iteration_bounds(b, made);
  }
  const int32_t word = b->bound_expressions[block_bound_iteration];
  if (word > 0) return expr_make_symref(word, op_ref_use);
  if (word < 0) return expr_copy(expr_num_to_ptr(-word, true));
  return nullptr;
}

// Replaces the loop-index placeholders of the loop and the references to the index variable.
bool replace_in(expression_node*& node, block_record* b, int32_t index) {
  if (node == nullptr) return false;
  const int32_t op = node->type_of_operation;
  if (op == op_loop_index && node->left_block() == b) {
    expression_node* value = iteration_expression(b);
    if (value == nullptr) return false;
    expr_dispose(node);
    node = value;
    // The iteration expression may itself mention the index variable, so the new node is walked
    // again before it is accepted.
    replace_in(node, b, index);
    return true;
  }
  // Only reading references match; a defining reference to the index stays, since a value cannot
  // stand as an assignment target. With index i and initial value 5, "x = i + 2" becomes "x = 5 +
  // 2".
  if ((op == op_ref_use || op == op_ref_read) && node->right_value() == index) {
    expression_node* value = expr_copy(st.replacement);
    expr_dispose(node);
    node = value;
    return true;
  }
  bool changed = false;
  if (op_has_left(op)) {
    expression_node* l = node->left_node();
    changed |= replace_in(l, b, index);
    // The walk may have freed the child and put another in its place, so the link is written back
    // whether or not anything changed.
    node->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = node->right_node();
    changed |= replace_in(r, b, index);
    node->set_right_node(r);
  }
  return changed;
}

// Follows origin links to the first symbol that has none or names itself. An expansion of an
// expansion thus leads back to the first symbol, and the guard ends the walk if the links form a
// cycle.
int32_t root_symbol(int32_t s) {
  int32_t root = s;
  for (int32_t guard = 0; guard < 10000; ++guard) {
    const symbol_record* r = sym_fetch(root);
    if (r->origin == 0 || r->origin == root) return root;
    root = r->origin;
  }
  return root;
}

// True when the index occurs anywhere in the expression, as a placeholder or as a reference, so a
// subscript such as i + 1 counts as well as plain i.
bool holds_index_of(const expression_node* e, const block_record* b, int32_t index) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    const int32_t op = x->type_of_operation;
    if (op == op_loop_index && x->left_block() == b) return true;
    if (op_is_reference(op) && x->right_value() == index) return true;
    if (op_has_left(op) && x->left_node() != nullptr) pending.push(x->left_node());
    if (op_has_right(op) && x->right_node() != nullptr) pending.push(x->right_node());
  }
  return false;
}

// At a subscripted reference of an expanded symbol: the subscript over the collapsed loop's index
// goes, the reference names the symbol it was expanded from.
void unexpand_reference(expression_node*& node, block_record* b, int32_t index) {
  if (node == nullptr) return;
  const int32_t op = node->type_of_operation;
  if (op == op_subscript) {
    const int32_t s = expr_base_reference_symbol(node);
    if (s > 0 && static_cast<std::size_t>(s) < st.expanded.size() && st.expanded[static_cast<std::size_t>(s)] != 0) {
      const symbol_record* r = sym_fetch(s);
      // An expanded symbol needs something to go back to: an origin, or a value expression with
      // flag_expansion set. Only localizable symbols are let through with neither.
      if (r->origin == 0 && !((r->flags & flag_expansion) != 0 && r->value_expr != nullptr) &&
          (r->flags & flag_localizable) == 0)
        ir_internal_error("Expanded scalar/array bad original symbol");
      // The subscript over the loop's index: its base takes its place.
      expression_node** slot = &node;
      // Walks inwards from the outermost subscript and removes the first one that holds the index.
      // Since slot points at the link itself, the base can be spliced in at any depth without
      // knowing the parent.
      while (*slot != nullptr) {
        expression_node* x = *slot;
        if (x->type_of_operation == op_subscript && holds_index_of(x->right_node(), b, index)) {
          expression_node* base = x->left_node();
          // The base is detached first, otherwise disposing of the subscript would free it too.
          x->set_left_node(nullptr);
          expr_dispose(*slot);
          *slot = base;
          break;
        }
        if (x->type_of_operation == op_subscript) {
          slot = reinterpret_cast<expression_node**>(x->left_slot());
        } else if (x->type_of_operation == op_member || x->type_of_operation == op_deref) {
          slot = reinterpret_cast<expression_node**>(x->right_slot());
        } else {
          break;
        }
      }
      // The reference names the symbol the expansion was made from, or becomes the expression the
      // expanded symbol stands for.
      if (node != nullptr && op_is_reference(node->type_of_operation)) {
        const symbol_record* rs = sym_fetch(s);
        const int32_t root = root_symbol(s);
        if (root != s) {
          node->set_right_value(root);
          node->shape = shape_scalar;
        } else if (rs->value_expr != nullptr) {
          expression_node* value = expr_copy_set_base_op(rs->value_expr, node->type_of_operation);
          expr_dispose(node);
          node = value;
        }
      }
      return;
    }
  }
  if (op_has_left(op)) {
    expression_node* l = node->left_node();
    unexpand_reference(l, b, index);
    node->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = node->right_node();
    unexpand_reference(r, b, index);
    node->set_right_node(r);
  }
}

void undo_scalar_expansion(block_record* b, int32_t index) {
  const int32_t count = sym_count();
  // One slot more than there are symbols, so that symbol numbers, which start at 1, index the
  // vector directly.
  st.expanded.assign(static_cast<std::size_t>(count) + 1, 0);
  bool any = false;
  for (int32_t s = symtab_cells().kept_symbol_count + 1; s <= count; ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_dimension_record) continue;
    if ((r->flags & (flag_expansion | flag_localizable)) == 0) continue;
    st.expanded[static_cast<std::size_t>(s)] = 1;
    any = true;
  }
  if (!any) return;
  // Unlike the index replacement, this walk includes the DO statement and the end statement
  // themselves.
  for (statement_record* x = b->block_first; x != nullptr; x = x->lexical_succ) {
    if (x->type_of_statement < stmt_kind_first_nonexecutable) unexpand_reference(x->stmt_expression, b, index);
    if (x == b->block_last) break;
  }
}

void collapse_one_trip_loop(block_record* b, int32_t flag) {
  block_expand_tripcount_refs(b);
  st.collapsing = b;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(b->block_first, index, initial, limit, step);
  // Must come before the index is replaced: the subscript to remove is recognised by the index it
  // holds, and replace_in would leave none to find.
  undo_scalar_expansion(b, index);
  st.replacement = initial;
  for (statement_record* x = b->block_first->lexical_succ; x != nullptr && x != b->block_last; x = x->lexical_succ) {
    if (x->type_of_statement >= stmt_kind_first_nonexecutable || x->stmt_expression == nullptr) continue;
    st.rewriting = x;
    // The rewrite comes first because it works on the whole statement; the replacement below then
    // reads stmt_expression afresh.
    if (flag != 0) {
      statement_record* chain = nullptr;
      temputil_rewrite_statement(x, chain);
    }
    if (replace_in(x->stmt_expression, b, index)) x->stmt_flags |= stmt_flag_restructured;
  }
  // Done while the DO statement is still in its place, since the pfor is found as its lexical
  // predecessor.
  drop_region_directives(b);
  relink_for_dissolution(b);
  clear_parallel_marks(b);
  parloop_set_final_index(b, 0);
  report_deleted(msg_one_trip_loop_deleted, b->block_first);
  st.replacement = nullptr;
  st.rewriting = nullptr;
  st.collapsing = nullptr;
  block_dissolve_loop(b, true);
}

void dissolve_empty_box(block_record* b) {
  statement_record* h = b->block_first;
  statement_record* e = b->block_last;
  // Statements directly in the box pass to the enclosing block before the box is deleted, so none
  // is left pointing at it. Only the box's own first and last statements are removed; the ones
  // between them survive.
  for (statement_record* x = h; x != nullptr; x = x->lexical_succ) {
    if (x->block == b) x->block = b->block_outer;
    if (x == e) break;
  }
  expr_dispose(h->stmt_expression);
  delete_statement(h);
  if (e != h) {
    expr_dispose(e->stmt_expression);
    delete_statement(e);
  }
  block_delete(b);
}

void prune_one(block_record* b) {
  if (!parallel_form(b)) return;
  if (b->block_kind == block_kind_box) {
    // A box goes only once it has no inner block. Its children have been pruned by then, so this
    // sees what is left of them.
    if (b->block_inner == nullptr) dissolve_empty_box(b);
    return;
  }
  if (!examined_kind(b->block_kind) || kept(b) || !body_is_empty(b)) return;
  block_expand_tripcount_refs(b);
  relink_for_dissolution(b);
  clear_parallel_marks(b);
  parloop_set_final_index(b, 0);
  report_deleted(msg_empty_loop_deleted, b->block_first);
  block_dissolve_loop(b, true);
}

// The blocks of the sibling chain: every subtree first (in order), then the blocks themselves from
// the last one back.
void prune_chain(block_record* first) {
  // The siblings are collected beforehand because prune_one can delete a block, and its block_next
  // link with it.
  std::vector<block_record*> chain;
  for (block_record* b = first; b != nullptr; b = b->block_next) chain.push_back(b);
  for (block_record* b : chain)
    if (b->block_inner != nullptr) prune_chain(b->block_inner);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) prune_one(*it);
}

void fix_one_trip_chain(block_record* first, int32_t flag) {
  for (block_record* b = first; b != nullptr;) {
    // Read before anything else, as collapsing b below destroys it.
    block_record* next = b->block_next;
    if (b->block_inner != nullptr) fix_one_trip_chain(b->block_inner, flag);
    if (!kept(b) && parallel_form(b) && examined_kind(b->block_kind)) {
      int32_t index = 0;
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      do_loop_control(b->block_first, index, initial, limit, step);
      int32_t trips = 0;
      // The bounds must yield a count at compile time: "do i = 3, 3" gives 1 and qualifies, while
      // a loop whose count cannot be worked out is left as it is.
      if (initial != nullptr && limit != nullptr && do_trip_count(initial, limit, step, trips) && trips == 1) {
        const int32_t kind = b->block_kind;
        // These kinds stay loops and are only made non-concurrent, and that only when concurrent
        // or vector mode is on. A wrapped loop is collapsed instead; reduction and recurrence
        // loops pass examined_kind but match neither branch and stay unchanged.
        if (kind == block_kind_forall || kind == block_kind_doall || kind == block_kind_doall_group) {
          if (switch_block.concurrent_mode != 0 || switch_block.vector_mode != 0)
            parkit_set_loop_concurrency(b, 1, msg_too_little_concurrent_code, 1, 0, flag);
        } else if (kind == block_kind_wrapped_loop) {
          collapse_one_trip_loop(b, flag);
        }
      }
    }
    b = next;
  }
}

}  // namespace

void parloop_init() {
  st = parloop_state{};
  st.initialised = true;
}
bool parloop_initialised() { return st.initialised; }
void parloop_clear_initialised() { st.initialised = false; }
void parloop_module_reset() { st = parloop_state{}; }

// Nil stands for the root block of the current unit. Given a block, earlier siblings and enclosing
// blocks are not visited.
void parloop_prune_empty_loops(block_record* block) {
  block_record* start = block != nullptr ? block : current_unit_globals.root_block;
  if (start == nullptr) return;
  if (block == nullptr) {
    prune_chain(start);
    return;
  }
  // From one block: its subtree and its later siblings, as the walk from it reaches them.
  prune_chain(start);
}

void parloop_fix_one_trip_loops(int32_t flag) {
  if (!global_utilities_initialised()) global_utilities_module_init();
  if (current_unit_globals.root_block != nullptr) fix_one_trip_chain(current_unit_globals.root_block, flag);
}

// Assigns the index the value it has after normal completion: trip count times step plus initial
// value. For "do i = 1, 10, 2" the count is 5, so i gets 5 * 2 + 1 = 11. The DO statement must
// still hold its control expression, so callers run this before dissolving the loop.
void parloop_set_final_index(block_record* loop, int32_t rewrite) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  if (index <= 0 || initial == nullptr || !block_set_contains(index, loop)) return;
  // The trip count may be made through the temporary utilities and their pool.
  const bool temputil_started = !temputil_initialised();
  if (temputil_started) temputil_module_init();
  const bool pool_started = !temp_pool_initialised();
  if (pool_started) temp_pool_init();
  // Shuts down only what was started here; a module that was already running when the call came in
  // stays up for its owner. Each return after this point has to go through it.
  auto finish = [&] {
    if (temputil_started) temputil_clear_initialised();
    if (pool_started) temp_pool_clear_initialised();
  };
  expression_node* trips = trip_count_expression(loop);
  if (trips == nullptr) {
    finish();
    return;
  }
  // The trip count is a fresh node and goes straight into the new tree, but step and initial still
  // belong to the DO statement and are copied. A nil step counts as 1, so the multiplication is
  // left out.
  expression_node* steps = step != nullptr ? expr_make_op(trips, op_multiply, expr_copy(step)) : trips;
  expression_node* value = expr_make_op(steps, op_add, expr_copy(initial));
  value = expr_take_simplified(value);
  expression_node* target = expr_make_symref(index, op_ref_def);
  expression_node* assignment = expr_make_op(target, op_assign, value);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, assignment, loop->block_first->line, 0, nullptr, loop->block_last, false,
              nullptr, nullptr);
  if (rewrite != 0) {
    statement_record* chain = nullptr;
    temputil_rewrite_statement(made, chain);
  }
  finish();
  looplist_add_final_to_loops(index, loop->block_outer);
}

// Gives each jump target without a label a new integer label. Targets that have one keep it, so a
// second run changes nothing.
void parloop_fix_statement_labels() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // Every other labelled statement would take the replacement label stored with its label
    // symbol; no phase of this kernel stores one, so such a statement keeps its label.
    if (k == stmt_kind_target && s->label == 0) s->label = sym_new_label(type_int);
  }
}

}  // namespace lor
