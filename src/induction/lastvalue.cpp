// Lastvalue: final values of scalars used after their loop (see the header).
#include "induction/lastvalue.hpp"

#include <vector>

#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "scalar/lifetime.hpp"

namespace lor {
namespace {


// A statement carrying at least one of these flags is a candidate; handle_assignment turns away
// the rest, and also a flagged one whose assignment is marked conditional.
constexpr std::uint32_t marked_assignment = stmt_flag_induction_update | stmt_flag_wraparound_peeled | stmt_flag_unconditional_def;
// Set on the variables a namelist names before the walk starts. handle_assignment will not call
// such a variable dead, whatever the lifetime sets say about it.
constexpr std::uint32_t sym_mark_namelist = 0x20000000u;
constexpr std::uint32_t sym_mark_final_placed = 0x40000000u;

// Phase marks in statement scratch4.
constexpr std::intptr_t mark_made = 1;

// What the walk knows of the loop open at one depth, the slot number being the block depth. A
// sibling loop at the same depth overwrites the slot, so an entry describes only the loop the walk
// entered there last; lastvalue_find_target_loop compares the loop field before it relies on a
// depth.
struct level_entry {
  block_record* loop = nullptr;
  // The trip-count handle as it stood when the controls were last read. refresh_levels compares it
  // with the loop's current cell to learn that index, lower and step must be read again.
  int32_t seen_trip_count = 0;
  int32_t index = 0;
  expression_node* lower = nullptr;
  expression_node* step = nullptr;
  bool zero_trips = false;
  // While this is set, zero_trips only repeats the block's flag; decide_zero_trip has not yet
  // looked for a known count that could clear it.
  bool undecided = false;
  std::vector<int32_t> placed;  // symbols whose final value went out of this loop
};

struct lastvalue_state {
  bool initialised = false;
  bool rewrite = false;
  bool lifetimes = false;
  std::vector<level_entry> levels;
  // Assignments found dead are only marked here and deleted once the walk is over. Until then
  // defined_after passes over them as definitions, as though they were already gone.
  std::vector<char> deletion;  // by statement number
  int32_t current_level = 0;
  // The IF that the last tidying removed and the statement before it (the walk steps past it).
  statement_record* removed_if = nullptr;
  statement_record* removed_if_pred = nullptr;
};
lastvalue_state st;

// --- Small helpers. ---

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

// Relies on the order of the block kinds: everything from the wrapped loop up to the box counts. A
// box has no DO controls to read, so code that needs a count or bounds tests for that kind
// separately.
bool is_loop(const block_record* b) { return b != nullptr && b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_box; }

// Whether a loop lies in b's tree.
bool holds_loop(const block_record* b) {
  std::vector<const block_record*> todo{b};
  while (!todo.empty()) {
    const block_record* x = todo.back();
    todo.pop_back();
    if (is_loop(x)) return true;
    for (const block_record* c = x->block_inner; c != nullptr; c = c->block_next) todo.push_back(c);
  }
  return false;
}

bool concurrent(const block_record* b) {
  return b->block_kind == block_kind_doall || b->block_kind == block_kind_doall_group;
}

// Climbs the enclosing blocks, so a statement deep inside nested loops is within each loop around
// it, and one directly in b is within b too.
bool within(const statement_record* s, const block_record* b) {
  if (s == nullptr) return false;
  for (const block_record* x = s->block; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

bool block_within(const block_record* inner, const block_record* outer) {
  for (const block_record* x = inner; x != nullptr; x = x->block_outer)
    if (x == outer) return true;
  return false;
}

int32_t number_of(const statement_record* s) { return s == nullptr ? 0 : stmt_ptr_to_num(s, true); }

// The flow block of a statement, or -1 when it has none. Statements the phase made carry a nonzero
// scratch4 and were not there when the flow blocks were numbered, so their scratch3 is not read.
// Callers take -1 as a reason to refuse a move.
int32_t bb_of(const statement_record* s) {
  if (s == nullptr || s->scratch4 != 0) return -1;
  const std::intptr_t v = s->scratch3;
  return v >= 0 && v <= dataflow_state.last_block ? static_cast<int32_t>(v) : -1;
}

bool stmt_in_set(const bit_word* set, const statement_record* s) {
  // The word index is checked before the bit is tested, because a statement may be numbered beyond
  // the set's width. With 4 words, statement 127 falls in word 3 and is tested, while 128 would
  // need word 4 and counts as absent.
  const int32_t n = number_of(s);
  return set != nullptr && n > 0 && n / 32 < dataflow_state.stmt_set_words &&
         bitset_test(set, n, dataflow_state.stmt_set_words);
}

bool in_deletion(int32_t n) {
  return n > 0 && static_cast<std::size_t>(n) < st.deletion.size() && st.deletion[static_cast<std::size_t>(n)] != 0;
}

// Grows the table on demand: asking an empty table for depth 3 makes four entries. Growth may move
// the entries, so a reference obtained here must not be held across a call that can ask for a
// deeper level. A negative depth is served from slot 0.
level_entry& level(int32_t depth) {
  if (depth < 0) depth = 0;
  if (static_cast<std::size_t>(depth) >= st.levels.size()) st.levels.resize(static_cast<std::size_t>(depth) + 1);
  return st.levels[static_cast<std::size_t>(depth)];
}

// Every node of the tree, parents before children, through an explicit stack.
template <class F> bool any_node(const expression_node* root, F&& hit) {
  if (root == nullptr) return false;
  expr_walk_stack<const expression_node*> todo;
  todo.push(root);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    if (hit(n)) return true;
    const int32_t op = n->type_of_operation;
    // The right operand is pushed first so that the left one is popped first. A predicate that
    // returns false does not approve the operands below the node: they are still visited, and
    // several callers count on that.
    if (op_has_right(op) && n->right.is_set()) todo.push(n->right.node());
    if (op_has_left(op) && n->left.is_set()) todo.push(n->left.node());
  }
  return false;
}

// A symbol of a routine class, or one whose C type holds a function.
bool calls_symbol(int32_t y) {
  if (!valid_symbol(y)) return false;
  const int32_t c = sym_fetch(y)->symbol_class;
  if (c == sym_class_subroutine || c == sym_class_statement_function || c == sym_class_external_function ||
      c == sym_class_dummy_procedure)
    return true;
  return ctype_symbol_has_function(y);
}

bool lastvalue_expr_has_call(const expression_node* e) {
  return any_node(e, [](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_call || op == op_subroutine_call || op == op_paren_call || op == op_function_call) return true;
    // Merely naming a routine is enough, without a call operator, as when a function name stands
    // as an operand.
    return op_is_reference(op) && calls_symbol(n->right_value());
  });
}

// An invalid symbol number counts as volatile, so the callers, which refuse volatile operands,
// refuse an unknown one too. The second flag word has a weaker mark that the exemption flag can
// cancel; the plain volatile flag cannot be cancelled.
bool symbol_volatile(int32_t y) {
  if (!valid_symbol(y)) return true;
  const symbol_record* r = sym_fetch(y);
  return (r->flags & flag_volatile) != 0 || ((r->flags2 & flags2_volatile_like) != 0 && (r->flags & flag_volatile_exempt) == 0);
}

// The value of a bound cell, past a substitution marker.
expression_node* bound_value(expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_substituted_pair) e = e->right_node();
  return e;
}

// Loads a level from the loop's DO statement. The trip-count handle is noted before the early
// return, so a WHILE or a box, which keeps index 0 and null bounds, is not taken for changed at
// each refresh. Lower bound and step are kept past their substitution markers; substitute copies
// them when it builds a value.
void read_loop_control(block_record* b, int32_t depth) {
  level_entry& e = level(depth);
  e.index = 0;
  e.lower = nullptr;
  e.step = nullptr;
  e.seen_trip_count = b->bound_expressions[block_bound_tripcount];
  if (b->block_kind == block_kind_while || b->block_kind == block_kind_box || b->block_first == nullptr) return;
  expression_node* limit = nullptr;
  do_loop_control(b->block_first, e.index, e.lower, limit, e.step);
  e.lower = bound_value(e.lower);
  e.step = bound_value(e.step);
}

// A rewrite may fill in or replace a loop's trip count. Only levels whose handle differs from the
// one last seen are read again.
void refresh_levels() {
  for (std::size_t d = 0; d < st.levels.size(); ++d) {
    level_entry& e = st.levels[d];
    if (e.loop != nullptr && e.loop->bound_expressions[block_bound_tripcount] != e.seen_trip_count)
      read_loop_control(e.loop, static_cast<int32_t>(d));
  }
}

// Statements a count computation inserted (linked newest first through scratch4) get the phase mark.
void mark_chain(statement_record* chain) {
  // The chain is gathered completely before any mark is written, because scratch4 is both the link
  // and the place of the mark: marking on the way would overwrite the pointer to the next
  // statement. The size limit ends the gathering even if the links run in a circle.
  std::vector<statement_record*> made;
  for (statement_record* s = chain; s != nullptr && made.size() < 100000;
       s = reinterpret_cast<statement_record*>(s->scratch4))
    made.push_back(s);
  for (statement_record* s : made) s->scratch4 = mark_made;
}

// Callers pass 1 when they want the raw trip count and 0 for the ordinary one. The statements
// inserted for the computation are marked as made, so that bb_of and defines do not look them up
// in flow tables built before they existed.
void normalise(block_record* loop, int32_t which) {
  std::intptr_t scratch = 0;
  bounds_normalise_loop(loop, scratch, which);
  mark_chain(reinterpret_cast<statement_record*>(scratch));
}

void rewrite_through_temputil(statement_record* s) {
  statement_record* chain = nullptr;
  temputil_rewrite_statement(s, chain);
  mark_chain(chain);
  refresh_levels();
}

bool tree_contains(const std::vector<int32_t>& placed, int32_t symbol) {
  for (int32_t p : placed)
    if (p == symbol) return true;
  return false;
}

// The store target of an assignment: a plain variable on the left; 0 for anything else.
int32_t target_of(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return 0;
  const expression_node* l = e->left_node();
  if (l == nullptr || l->type_of_operation != op_ref_def) return 0;
  const int32_t x = l->right_value();
  if (!valid_symbol(x) || sym_fetch(x)->symbol_class != sym_class_variable) return 0;
  return x;
}

// Variables that a called routine could reach without their being passed to it, and formal arrays
// of rank 0. For these, and for address-taken ones, a call inside the loop stops the move, since
// the callee might see the variable before its final value is stored.
bool calls_matter(int32_t x) {
  const symbol_record* r = sym_fetch(x);
  return (r->cflags & (cflag_extern | cflag_static)) != 0 || r->level == 0 ||
         (r->shape == shape_array && r->rank == 0 && (r->flags & flag_formal_parameter) != 0);
}

// The value side may be evaluated elsewhere: no stores, no calls, nothing read through a pointer,
// no volatile or address-taken scalar.
bool value_movable(const statement_record* s, int32_t x) {
  const expression_node* value = s->stmt_expression->right_node();
  if (symbol_volatile(x)) return false;
  return !any_node(value, [](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read || op == op_deref || op == op_call || op == op_subroutine_call ||
        op == op_paren_call || op == op_function_call)
      return true;
    // An element may be read elsewhere only if its base is a directly named array that has a rank
    // and is neither a pointer nor a formal parameter. Returning false lets the element itself
    // pass; the walk then goes on to the index expressions, which meet the same tests.
    if (op == op_subscript) {
      const expression_node* base = n->left_node();
      if (base == nullptr || !op_is_reference(base->type_of_operation)) return true;
      const int32_t a = base->right_value();
      if (!valid_symbol(a)) return true;
      const symbol_record* r = sym_fetch(a);
      if (r->type == type_pointer || r->rank == 0 || (r->flags & flag_formal_parameter) != 0) return true;
      return false;
    }
    if (op_is_reference(op)) {
      const int32_t y = n->right_value();
      if (!valid_symbol(y)) return true;
      const symbol_record* r = sym_fetch(y);
      // Constants pass here; a symbol that names a routine does not.
      if (r->symbol_class != sym_class_variable) return calls_symbol(y);
      if (symbol_volatile(y)) return true;
      if (r->shape == shape_scalar && ptr_symbol_is_address_taken(y)) return true;
    }
    return false;
  });
}

// Whether a statement defines Y: the definition sets for statements that existed before the phase,
// the expression for those it made.
// A statement reaches storage beyond the variables it names only through a pointer or a call.
bool reaches_through_pointer(const expression_node* e) {
  return any_node(e, [](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_deref || op == op_call || op == op_subroutine_call || op == op_paren_call || op == op_function_call) return true;
    if (op == op_subscript || op == op_member) {
      const expression_node* base = n->left_node();
      if (base == nullptr) return true;
      // The answer is left to the subscript below, which the walk visits next: its base decides
      // whether a pointer is involved. A member of a member is likewise handed down to the inner
      // one.
      if (op == op_member && base->type_of_operation == op_subscript) return false;
      if (!op_is_reference(base->type_of_operation)) return op == op_subscript || base->type_of_operation != op_member;
      const int32_t a = base->right_value();
      if (!valid_symbol(a)) return true;
      const symbol_record* r = sym_fetch(a);
      return r->type == type_pointer || (op == op_subscript && (r->rank == 0 || (r->flags & flag_formal_parameter) != 0));
    }
    return false;
  });
}

// The definition sets count a statement that subscripts one array as a possible definition of
// every array a pointer may reach; a statement that names neither Y nor any pointer or call
// cannot change Y.
bool defines(const statement_record* t, int32_t y) {
  // A statement made by the phase is missing from the definition sets, so its expression is asked
  // instead. For the others the set is the first filter, and statements other than assignments are
  // taken at its word. An assignment to A(I) listed as a possible definition of B is dismissed if
  // A is a ranked array that is neither a pointer nor a formal and the statement does not mention
  // B.
  if (t->scratch4 != 0) return lastvalue_expr_stores_symbol(y, t->stmt_expression);
  if (!stmt_in_set(dataflow_symbol_gen_set(y), t)) return false;
  if (t->type_of_statement != stmt_kind_assignment) return true;
  return expr_references_symbol(y, t->stmt_expression) || reaches_through_pointer(t->stmt_expression);
}

// Some statement within the loop may define Y (the loop's own DO statement counts).
bool defined_within(int32_t y, const block_record* loop) {
  // Follows the lexical chain from the first to the last statement inclusive, so statements of
  // nested loops are covered as well.
  for (statement_record* t = loop->block_first; t != nullptr; t = t->lexical_succ) {
    if (t->type_of_statement != stmt_kind_deleted && defines(t, y)) return true;
    if (t == loop->block_last) break;
  }
  return false;
}

// The controls of loop c read only constants and scalars that no statement of `outer` defines.
bool controls_invariant(const block_record* c, const block_record* outer) {
  if (c->block_first == nullptr) return false;
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  // The final value and its guard are worked out from these controls, so they must not change
  // while the loops run. For DO I = 1, N with N = N - 1 in the body, N is a scalar defined within
  // the loop, and the answer is false. An absent part, such as an omitted step, passes, because
  // there is nothing in it to walk.
  do_loop_control(c->block_first, index, lo, hi, step);
  const expression_node* parts[3] = {bound_value(lo), bound_value(hi), bound_value(step)};
  for (const expression_node* p : parts) {
    const bool bad = any_node(p, [outer](const expression_node* n) {
      const int32_t op = n->type_of_operation;
      if (op == op_deref || op == op_subscript || op == op_call || op == op_subroutine_call || op == op_paren_call || op == op_function_call ||
          op == op_ref_def || op == op_ref_read || op == op_member)
        return true;
      // A control that itself holds a count or iteration placeholder depends on another loop and
      // is refused.
      if (op == op_tripcount || op == op_raw_tripcount || op == op_loop_index) return true;
      if (!op_is_reference(op)) return false;
      const int32_t y = n->right_value();
      if (!valid_symbol(y)) return true;
      const symbol_record* r = sym_fetch(y);
      if (r->symbol_class == sym_class_constant) return false;
      if (r->symbol_class != sym_class_variable || r->shape != shape_scalar || symbol_volatile(y) ||
          ptr_symbol_is_address_taken(y))
        return true;
      return defined_within(y, outer);
    });
    if (bad) return false;
  }
  return true;
}

// --- Deletion. ---

bool condition_has_effect(const expression_node* e) {
  // An IF whose body has become empty may go only if evaluating its condition does nothing besides
  // yielding a value. Stores, calls, references to routines and volatile reads keep it.
  return any_node(e, [](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    return op == op_ref_def || op == op_ref_read || op == op_call || op == op_subroutine_call || op == op_paren_call || op == op_function_call ||
           (op_is_reference(op) && (calls_symbol(n->right_value()) || symbol_volatile(n->right_value())));
  });
}

// The predecessor is fetched before the deletion, while the flow links still stand. If it is an IF
// or WHERE that the deletion left empty, lastvalue_remove_empty_if takes it away as well.
void delete_and_tidy(statement_record* s) {
  expr_dispose(s->stmt_expression);
  statement_record* p = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
  s->stmt_flags &= ~stmt_flag_unconditional_def;
  delete_statement(s);
  if (p != nullptr) lastvalue_remove_empty_if(p);
}

// --- Namelists. ---

void mark_namelist_symbols() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // Namelists are looked for among the unit's leading statements only: the scan ends at the
    // first executable statement, with the routine headings let through although their kinds lie
    // in the executable range.
    if (k < stmt_kind_first_nonexecutable && !(k >= stmt_kind_function_heading && k <= stmt_kind_subroutine_heading))
      break;
    if (k != stmt_kind_namelist) continue;
    // Run for its side effect: the predicate returns false each time, so the walk marks each
    // symbol in the tree instead of stopping at the first.
    any_node(s->stmt_expression, [](const expression_node* n) {
      if (op_is_reference(n->type_of_operation) && valid_symbol(n->right_value()))
        sym_fetch(n->right_value())->flags |= sym_mark_namelist;
      return false;
    });
  }
}

// --- The zero-trip decision. ---

bool handle_value(int32_t handle, int32_t& value) {
  // The sign of a handle tells what it refers to: positive is a symbol number, negative an
  // expression number with its sign turned, and zero means there is none. Handle -57 leads to
  // expression 57; if that is a reference to symbol 12, the question is put again for symbol 12,
  // which must carry a known value. On false, value is left as it was.
  if (handle > 0 && valid_symbol(handle)) {
    const symbol_record* r = sym_fetch(handle);
    if ((r->flags & flag_value_known) == 0) return false;
    value = r->value;
    return true;
  }
  if (handle < 0) {
    const expression_node* e = expr_num_to_ptr(-handle, true);
    if (e == nullptr) return false;
    if (e->type_of_operation == op_constant) {
      value = e->left_value();
      return true;
    }
    if (op_is_reference(e->type_of_operation)) return handle_value(e->right_value(), value);
  }
  return false;
}

// Settles whether the loop really needs a guard. The trip count is consulted first, then the raw
// count; if neither exists, normalising is asked for the raw one and the level is read again, as
// the controls may have changed with it.
void decide_zero_trip(block_record* b, int32_t depth) {
  level_entry& e = level(depth);
  if (!e.zero_trips) {
    e.undecided = false;
    return;
  }
  int32_t handle = b->bound_expressions[block_bound_tripcount];
  if (handle == 0) {
    handle = b->bound_expressions[block_bound_raw_tripcount];
    if (handle == 0) {
      normalise(b, 1);
      handle = b->bound_expressions[block_bound_raw_tripcount];
      if (handle == 0) handle = b->bound_expressions[block_bound_tripcount];
      read_loop_control(b, depth);
    }
  }
  int32_t value = 0;
  // A known count of 10 clears the mark, so no guard is built; a known 0 keeps it. When the count
  // is not known at this point, the mark stays and the test is made at run time.
  if (handle_value(handle, value)) e.zero_trips = value <= 0;
  e.undecided = false;
}

// --- The value after the loop. ---

expression_node* loop_node(int32_t op, block_record* loop) {
  // A stand-alone leaf meaning a count of this loop, with the loop's block as its left operand. It
  // is only a placeholder: it has to be rewritten into ordinary code before the statement can
  // stay, which holds_placeholder checks.
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->set_left_block(loop);
  n->type = expr_loop_index_type(loop);
  n->shape = shape_scalar;
  return n;
}

// A loop that may run zero times is counted with its raw count, the same quantity the guard
// compares with 0; otherwise the ordinary trip count serves.
int32_t count_op(int32_t depth) { return level(depth).zero_trips ? op_raw_tripcount : op_tripcount; }

// Iteration numbers of the loops at depth d and deeper become count - 1, indices of the loops at
// depths d .. s their last value; stores of expansion symbols become their values.
void substitute(expr_word* root, int32_t d, int32_t s, bool first) {
  // The worklist holds slots rather than nodes, so that a replacement can be put where the old
  // node hung. A replaced slot is not descended into, and whatever an inserted value brings along
  // is seen only by the next pass.
  std::vector<expr_word*> todo{root};
  while (!todo.empty()) {
    expr_word* slot = todo.back();
    todo.pop_back();
    expression_node* n = slot->node();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    // Iteration numbers start at 0, so a loop that ran 10 times ended with number 9, the count
    // less one. The node is turned into the count node in place and keeps its loop operand. Loops
    // deeper than the assignment have no valid level entry, hence the plain trip count for them.
    if (first && op == op_loop_index && n->left_block() != nullptr && n->left_block()->block_depth >= d) {
      n->type_of_operation = n->left_block()->block_depth <= s ? count_op(n->left_block()->block_depth) : op_tripcount;
      slot->set_node(expr_make_op(n, op_subtract, expr_make_int_constant(1)));
      continue;
    }
    if (op == op_ref_use) {
      const int32_t y = n->right_value();
      int32_t k = -1;
      // Searched from the assignment's own depth outwards, so the innermost loop running this
      // index is the one found.
      for (int32_t depth = s; depth >= 1 && depth >= d; --depth)
        if (level(depth).loop != nullptr && level(depth).index == y && y != 0) {
          k = depth;
          break;
        }
      if (k >= d && k >= 1) {
        block_record* loop = level(k).loop;
        if (first && loop->bound_expressions[block_bound_tripcount] == 0) {
          normalise(loop, level(k).zero_trips ? 1 : 0);
          read_loop_control(loop, k);
        }
        expression_node* v = expr_make_op(loop_node(count_op(k), loop), op_subtract, expr_make_int_constant(1));
        if (level(k).step != nullptr) v = expr_make_op(v, op_multiply, expr_copy(level(k).step));
        v = expr_make_op(v, op_add, expr_copy(level(k).lower));
        expr_dispose(n);
        slot->set_node(v);
        continue;
      }
    }
    if (op == op_ref_def && valid_symbol(n->right_value())) {
      symbol_record* r = sym_fetch(n->right_value());
      if ((r->flags & flag_expansion) != 0 && r->origin == 0 && r->value_expr != nullptr) {
        expression_node* v = expr_copy(r->value_expr);
        r->flags &= ~flag_generated;
        expr_dispose(n);
        slot->set_node(v);
        continue;
      }
    }
    if (op_has_right(op) && n->right.is_set()) todo.push_back(n->right_slot());
    if (op_has_left(op) && n->left.is_set()) todo.push_back(n->left_slot());
  }
}

bool holds_placeholder(const expression_node* e) {
  return any_node(e, [](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    return op == op_tripcount || op == op_raw_tripcount || op == op_loop_index || op == op_loop_tt;
  });
}

// Places S's final value after L; false (nothing changed but normalised bounds) when a count
// cannot be written out.
bool place_final_value(statement_record* s, block_record* loop) {
  // The assignment is copied behind the loop, its indices and iteration numbers are turned into
  // last values, and a guard is put round it if a loop may run zero times. The original S is
  // deleted only once copy and guard hold no placeholder, so a failed attempt leaves S where it
  // was.
  const int32_t d = loop->block_depth;
  const int32_t sd = s->block->block_depth;
  // The new assignment after the loop, with S's line.
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_copy(s->stmt_expression), s->line, 0, nullptr, loop->block_last,
              false, nullptr, nullptr);
  // Any nonzero scratch4 tells bb_of and defines that the statement came after the flow tables;
  // the negative number also records which statement it was copied from.
  made->scratch4 = -static_cast<std::intptr_t>(number_of(s));
  made->scratch2 = 0;
  expr_word value;
  value.set_node(made->stmt_expression);
  substitute(&value, d, sd, true);
  made->stmt_expression = value.node();
  // This is the step that turns count nodes into ordinary operands. When the phase runs without
  // rewriting, a count that simplification does not remove stays a placeholder and the placing is
  // given up, so chiefly values that need neither count nor guard get through. The second pass
  // then handles what the first one and the rewrite brought in.
  if (st.rewrite) rewrite_through_temputil(made);
  value.set_node(made->stmt_expression);
  substitute(&value, d, sd, false);
  made->stmt_expression = value.node();
  made->stmt_expression = expr_take_simplified(made->stmt_expression);
  // The guard: outermost loop first, so that an inner count is read only once its loop ran.
  expression_node* condition = nullptr;
  for (int32_t k = d; k <= sd; ++k) {
    level_entry& e = level(k);
    if (e.loop == nullptr || e.loop->block_kind == block_kind_box) continue;
    if (e.undecided) decide_zero_trip(e.loop, k);
    // Each loop that may be skipped adds one comparison. With both loops of a nest in doubt, the
    // guard reads outer raw count > 0 .and. inner raw count > 0; a loop known to run adds nothing.
    // Without the guard, the variable would be overwritten although the loop never assigned it.
    if (!e.zero_trips) continue;
    expression_node* test = expr_make_op(loop_node(op_raw_tripcount, e.loop), op_gt, expr_make_int_constant(0));
    test->type = type_logical;
    condition = condition == nullptr ? test : expr_make_op(condition, op_and, test);
    condition->type = type_logical;
  }
  statement_record* guard = nullptr;
  if (condition != nullptr) {
    stmt_enclose_in_if(made, made, condition, s->line, guard);
    // The IF, the statement on its last outgoing edge and its END IF are marked as made as well,
    // so none of them is looked up in the flow tables.
    guard->scratch4 = mark_made;
    guard->scratch2 = 0;
    if (guard->flow_succ_count > 0 && guard->flow_succs[guard->flow_succ_count - 1] != nullptr)
      guard->flow_succs[guard->flow_succ_count - 1]->scratch4 = mark_made;
    if (made->lexical_succ != nullptr && made->lexical_succ->type_of_statement == stmt_kind_end_logical_if)
      made->lexical_succ->scratch4 = mark_made;
    if (st.rewrite) rewrite_through_temputil(guard);
    guard->stmt_expression = expr_take_simplified(guard->stmt_expression);
  }
  if (holds_placeholder(made->stmt_expression) || (guard != nullptr && holds_placeholder(guard->stmt_expression))) {
    // Undoing goes from the outside in: the IF and its closer first, then the copy they enclosed.
    if (guard != nullptr) stmt_remove_if_and_closer(guard);
    expr_dispose(made->stmt_expression);
    delete_statement(made);
    return false;
  }
  delete_and_tidy(s);
  return true;
}

// --- The walk. ---

void handle_assignment(statement_record* s, block_record* b);

// Prepares the slot for this depth before the loop's statements are visited. The list of placed
// symbols is emptied because it may still hold those of a sibling loop visited earlier.
void enter_loop(block_record* b) {
  const int32_t depth = b->block_depth;
  st.current_level = depth;
  level_entry& e = level(depth);
  e.loop = b;
  e.zero_trips = (b->block_flags2 & block_flag2_zero_trip) != 0;
  e.undecided = e.zero_trips;
  e.placed.clear();
  read_loop_control(b, depth);
}

// Visits the statements from last to first, with one frame for each open block. Going backwards
// means the last assignment to a variable in a loop is met before the earlier ones, which
// handle_assignment relies on when it finds the variable already placed.
void walk_block(block_record* root, block_record* top) {
  struct frame {
    block_record* block;
    statement_record* at;  // the next statement to visit (backwards)
  };
  std::vector<frame> stack;
  auto open = [&](block_record* b) {
    if (is_loop(b)) enter_loop(b);
    stack.push_back(frame{b, b->block_last});
  };
  open(root);
  while (!stack.empty()) {
    frame& f = stack.back();
    block_record* b = f.block;
    statement_record* s = f.at;
    if (s == nullptr) {
      st.current_level = b->block_depth - 1;
      stack.pop_back();
      continue;
    }
    // The cursor moves on before the statement is handled, because handling may delete it.
    f.at = s == b->block_first ? nullptr : s->lexical_pred;
    if (s->block != b) {
      block_record* c = s->block;
      if (is_loop(c) && c->block_last == s && block_within(c, b)) {
        // A nested loop is recognised by its last statement. The outer cursor first jumps to the
        // statement before the nested loop, so that once the inner frame is done the outer walk
        // resumes there. Opening pushes onto the stack and may move the frames, so f must not be
        // used afterwards.
        f.at = c->block_first == b->block_first ? nullptr : c->block_first->lexical_pred;
        open(c);
      }
      continue;
    }
    if (b->block_depth == 0) continue;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_assignment) {
      st.removed_if = nullptr;
      handle_assignment(s, b);
      frame& g = stack.back();
      // Deleting an assignment can remove the emptied IF before it, which is just where the cursor
      // points. The cursor then goes to the statement that preceded the IF, or ends the block if
      // the IF was its first statement.
      if (st.removed_if != nullptr && g.at == st.removed_if)
        g.at = st.removed_if == b->block_first ? nullptr : st.removed_if_pred;
    } else if ((k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
                k == stmt_kind_where_block) &&
               b->block_kind == block_kind_forall && (s->stmt_flags & stmt_flag_if_unconditional) != 0) {
      // The successor is picked up before the removal, since the IF's edges go with it.
      statement_record* next = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
      stmt_remove_if_and_closer(s);
      if (next != nullptr) next->stmt_flags &= ~(stmt_flag_keep | stmt_flag_force_free);
    }
  }
  (void)top;
}

void handle_assignment(statement_record* s, block_record* b) {
  if ((s->stmt_flags & marked_assignment) == 0 || (s->stmt_flags & stmt_flag_conditional_assignment) != 0) return;
  const int32_t x = target_of(s);
  if (x == 0) return;
  const int32_t here = b->block_depth;  // the level table may grow below, so it is indexed afresh
  // An assignment further down in this loop has already settled the variable, either by moving out
  // or by being found dead, so this earlier one is dropped.
  if (tree_contains(level(here).placed, x)) {
    delete_and_tidy(s);
    return;
  }
  if (!value_movable(s, x)) return;
  block_record* loop = nullptr;
  if (!lastvalue_find_target_loop(x, s, loop, st.levels.empty() ? nullptr : current_unit_globals.root_block)) return;
  const symbol_record* r = sym_fetch(x);
  // For these variables the lifetime sets are not consulted, so the assignment is never judged
  // dead; it can only be moved out.
  const bool untracked = r->type == type_pointer || (r->shape == shape_array && (r->flags & flag_expansion) != 0) ||
                         ptr_symbol_is_address_taken(x);
  bool dead = false;
  if (st.lifetimes && !untracked && loop->block_last != nullptr) {
    const int32_t p = range_position(x);
    const int32_t e = bb_of(loop->block_last);
    const bit_word* live = e >= 0 ? lifetime_set(lifetime_live_out, e) : nullptr;
    const bit_word* exit_live = range_property_set(range_static);
    const int32_t w = lifetime_set_words();
    // Dead means that the variable is neither live out of the loop's last flow block nor in the
    // set of variables live at the unit's exit, nor named in a namelist. A missing set or a
    // position outside it counts as not dead, and the value is then placed as usual.
    dead = p >= 0 && p / 32 < w && live != nullptr && !bitset_test(live, p, w) && exit_live != nullptr &&
           p / 32 < range_sets_words() && !bitset_test(exit_live, p, range_sets_words()) &&
           (sym_fetch(x)->flags & sym_mark_namelist) == 0;
  }
  if (dead) {
    level(here).placed.push_back(x);
    const int32_t n = number_of(s);
    if (n > 0) {
      if (static_cast<std::size_t>(n) >= st.deletion.size()) st.deletion.resize(static_cast<std::size_t>(n) + 64, 0);
      st.deletion[static_cast<std::size_t>(n)] = 1;
    }
    return;
  }
  if (!place_final_value(s, loop)) return;
  level(here).placed.push_back(x);
  sym_fetch(x)->flags |= sym_mark_final_placed;
  // Once its assignment has left, a variable that no original statement of the target loop defines
  // any more has no business in the local list of the loop it was assigned in.
  bool defined = false;
  for (statement_record* t = loop->block_first; t != nullptr && !defined; t = t->lexical_succ) {
    if (t->type_of_statement != stmt_kind_deleted && t->scratch4 == 0 && defines(t, x)) defined = true;
    if (t == loop->block_last) break;
  }
  if (!defined) looplist_remove_local(x, b);
}

// Whether a definition of Y lies on a path of the last iteration from S to the end of the target
// loop: the paths follow flow successors from S; a DO statement of a loop between S and the target
// is only left (its exit edges), the target's own DO statement and last statement end a path.
bool defined_after(int32_t y, statement_record* s, block_record* target) {
  for (statement_record* t = target->block_first; t != nullptr; t = t->lexical_succ) {
    // scratch2 serves as the visited mark, so it is cleared over the whole target first. S is
    // marked before the search begins: a path that comes back to it ends there, and S does not
    // count as a later definition of its own target.
    t->scratch2 = 0;
    if (t == target->block_last) break;
  }
  std::vector<statement_record*> todo;
  for (int32_t i = s->flow_succ_count - 1; i >= 0; --i) todo.push_back(s->flow_succs[i]);
  s->scratch2 = 1;
  while (!todo.empty()) {
    statement_record* t = todo.back();
    todo.pop_back();
    if (t == nullptr || t->scratch2 != 0 || !within(t, target)) continue;
    t->scratch2 = 1;
    // Arriving at the target's DO statement would begin another iteration, and only the rest of
    // the last one matters. The target's last statement, by contrast, is tested for a definition
    // before its path ends.
    if (t == target->block_first) continue;
    if (t->type_of_statement != stmt_kind_deleted && !in_deletion(number_of(t)) && defines(t, y)) return true;
    if (t == target->block_last) continue;
    const block_record* head_of = t->block != nullptr && t->block->block_first == t && is_loop(t->block) &&
                                          t != target->block_first && within(s, t->block)
                                      ? t->block
                                      : nullptr;
    for (int32_t i = t->flow_succ_count - 1; i >= 0; --i) {
      statement_record* u = t->flow_succs[i];
      // S belongs to the last iteration of each loop around it, so at the DO statement of such an
      // inner loop the edge back into the body is dropped and only the exits are followed. A loop
      // that does not contain S is searched in full, since it may run after S.
      if (head_of != nullptr && within(u, head_of)) continue;
      todo.push_back(u);
    }
  }
  return false;
}

}  // namespace

// --- Tests of the target search. ---

bool lastvalue_only_definition_out(int32_t symbol, statement_record* s, block_record* loop) {
  // Without a definition set nothing can be proved about the variable, so the answer is no.
  if (dataflow_symbol_gen_set(symbol) == nullptr) return false;
  return !defined_after(symbol, s, loop);
}

// True when no statement looked at reads the variable, so the assignment can leave the loop; false
// as soon as one reads it or cannot be judged. Counted and WHILE loops are scanned from just after
// their first statement, other kinds from the end of the inner loop.
bool lastvalue_loop_uses_value(int32_t symbol, block_record* inner, block_record* loop, statement_record* s) {
  const int32_t k = loop->block_kind;
  statement_record* t =
      (k == block_kind_wrapped_loop || k == block_kind_while || k == block_kind_doall || k == block_kind_doall_group)
          ? loop->block_first
          : inner->block_last;
  const int32_t sb = bb_of(s);
  const int32_t p = range_position(symbol);
  const int32_t w = lifetime_set_words();
  while (t != nullptr && t != loop->block_last) {
    t = t->lexical_succ;
    if (t == nullptr) break;
    // The statements of the inner loop were checked when that loop was the candidate, so a wider
    // search jumps over them.
    if (inner != loop && within(t, inner)) {
      t = inner->block_last;
      continue;
    }
    const int32_t tb = bb_of(t);
    // Statements sharing S's flow block, and those made by the phase, are examined one by one, the
    // others through their block's used set. S is among them, so X = X + 1 reads its own target
    // and keeps the assignment in the loop.
    const bool own_block = tb == sb && tb >= 0;
    if (t->scratch4 != 0 || own_block) {
      if (t->stmt_expression != nullptr && t->type_of_statement < stmt_kind_first_nonexecutable &&
          lastvalue_expr_reads_symbol(symbol, t->stmt_expression))
        return false;
      continue;
    }
    if (tb < 0 || p < 0 || p / 32 >= w) return false;
    const bit_word* used = lifetime_set(lifetime_used, tb);
    if (used == nullptr || bitset_test(used, p, w)) return false;
  }
  return true;
}

// True when an operand of the value may change between S and the end of the loop, so that
// evaluating it after the loop would give something else. With X = K + 1 followed by K = K + 2 in
// the body, K is defined after S and the move is refused.
bool lastvalue_operands_interfere(statement_record* s, block_record* loop) {
  // Indices of the loops from S's block out to the loop are rewritten to their last values.
  std::vector<int32_t> indices;
  for (int32_t depth = s->block->block_depth; depth >= loop->block_depth && depth >= 1; --depth)
    if (level(depth).index != 0) indices.push_back(level(depth).index);
  bool found = false;
  any_node(s->stmt_expression, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (!op_is_reference(op)) return false;
    const int32_t y = n->right_value();
    if (!valid_symbol(y)) return found = true;
    const symbol_record* r = sym_fetch(y);
    if (r->symbol_class != sym_class_variable) return found = calls_symbol(y);
    // Only reads are of interest; the store of the target itself is passed over.
    if (op != op_ref_use && op != op_ref_read) return false;
    for (int32_t i : indices)
      if (i == y) return false;
    return found = defined_after(y, s, loop);
  });
  return found;
}

bool lastvalue_loop_has_call(int32_t /*symbol*/, block_record* loop) {
  for (statement_record* t = loop->block_first; t != nullptr; t = t->lexical_succ) {
    // A CALL counts by its kind, the other listed statements only if their expression calls or
    // names a routine. A PRINT of plain variables is therefore not a call.
    const int32_t k = t->type_of_statement;
    if (k == stmt_kind_call) return true;
    if ((k == stmt_kind_assignment || k == stmt_kind_arithmetic_if || k == stmt_kind_do || k == stmt_kind_forall ||
         k == stmt_kind_doall || k == stmt_kind_doacross || k == stmt_kind_do_while || k == stmt_kind_print ||
         k == stmt_kind_read || k == stmt_kind_write || k == stmt_kind_logical_if || k == stmt_kind_block_if) &&
        lastvalue_expr_has_call(t->stmt_expression))
      return true;
    if (t == loop->block_last) break;
  }
  return false;
}

bool lastvalue_bounds_use_index(block_record* inner, block_record* loop) {
  for (block_record* c = inner; c != nullptr && c != loop; c = c->block_outer) {
    if (c->block_kind < block_kind_wrapped_loop || c->block_kind > block_kind_recurrence) continue;
    for (block_record* p = c->block_outer; p != nullptr; p = p->block_outer) {
      if (p->block_kind >= block_kind_wrapped_loop && p->block_kind <= block_kind_recurrence && p->block_first != nullptr) {
        int32_t index = 0;
        expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
        do_loop_control(p->block_first, index, lo, hi, step);
        if (index != 0 && lastvalue_expr_reads_symbol(index, c->block_first->stmt_expression)) return true;
      }
      if (p == loop) break;
    }
    // Controls that change within the loop give other counts in other iterations.
    if (!controls_invariant(c, loop)) return true;
  }
  return false;
}

// First the loop directly around S must pass each test, or nothing moves. Then the search climbs
// one depth at a time and stops at the first enclosing loop that fails. out_loop keeps the widest
// loop that passed, so a failure further out still returns true with the inner loop as target.
bool lastvalue_find_target_loop(int32_t symbol, statement_record* s, block_record*& out_loop, block_record* top) {
  block_record* l = s->block;
  out_loop = nullptr;
  if (!is_loop(l) || l->block_kind == block_kind_while || (l->block_flags & block_flag_early_exit) != 0) return false;
  // A concurrent loop's scalars are its processors' own copies, and its last-value copies take
  // their final values out; an assignment in its body stays.
  if (concurrent(l)) return false;
  const bool matter = calls_matter(symbol) || ptr_symbol_is_address_taken(symbol);
  const int32_t lb = bb_of(l->block_last);
  const int32_t sb = bb_of(s);
  if (lb < 0 || sb < 0 || !dataflow_has_dominators()) return false;
  if (!lastvalue_only_definition_out(symbol, s, l)) return false;
  if (l->block_kind != block_kind_box && !lastvalue_loop_uses_value(symbol, l, l, s)) return false;
  // S must be on each path to the end of the loop body. If it were run in some iterations only,
  // the final value might stem from an earlier iteration than the last.
  if (!dataflow_dominates(sb, lb)) return false;
  if (lastvalue_operands_interfere(s, l)) return false;
  if (matter && lastvalue_loop_has_call(symbol, l)) return false;
  if (l->block_kind != block_kind_box && !controls_invariant(l, l)) return false;
  out_loop = l;
  // An array-shaped target is taken out of its innermost loop only.
  if (sym_fetch(symbol)->shape == shape_array) return true;
  for (int32_t d = l->block_depth - 1; d >= 0; --d) {
    block_record* o = l->block_outer;
    while (o != nullptr && o->block_depth > d) o = o->block_outer;
    // A depth held by something other than the loop the walk entered there ends the search.
    if (o == nullptr || o->block_depth != d || !is_loop(o) || level(d).loop != o) break;
    if (o->block_kind == block_kind_while || (o->block_flags & block_flag_early_exit) != 0) break;
    // The counts of the loops inside a concurrent loop (the guard's and the index values') are
    // computed within it, by each processor for itself: nothing after it can read them. The
    // value stays inside, where the concurrent loop's own last-value copy takes it out.
    if (concurrent(o)) break;
    if (top != nullptr && !block_within(o, top)) break;
    const int32_t ob = bb_of(o->block_last);
    const int32_t first_b = bb_of(l->block_first);
    if (ob < 0 || first_b < 0) break;
    if (!lastvalue_only_definition_out(symbol, s, o)) break;
    if (o->block_kind != block_kind_box && !lastvalue_loop_uses_value(symbol, l, o, s)) break;
    // For an outer candidate, the start of the loop accepted so far must lie on each path to the
    // outer loop's end, so that its last iteration does reach the inner loop.
    if (!dataflow_dominates(first_b, ob)) break;
    if (lastvalue_operands_interfere(s, o)) break;
    if (matter && lastvalue_loop_has_call(symbol, o)) break;
    if (lastvalue_bounds_use_index(s->block, o)) break;
    if (o->block_kind != block_kind_box && !controls_invariant(o, o)) break;
    l = o;
    out_loop = l;
  }
  return true;
}

// --- Expression questions. ---

bool lastvalue_expr_reads_symbol(int32_t symbol, const expression_node* expression) {
  if (!valid_symbol(symbol)) return false;
  const symbol_record* x = sym_fetch(symbol);
  // Equivalenced variables share storage, so a read of another member may be a read of this one.
  // Members belong together when last_sym agrees apart from its sign. Two scalars clash only at
  // equal offsets: offsets 0 and 4 do not, but as soon as either is an array the overlap is
  // assumed.
  const bool xe = (x->flags & flag_equivalenced) != 0;
  const int32_t xgroup = x->last_sym < 0 ? -x->last_sym : x->last_sym;
  const int32_t xshape = x->shape;
  const int32_t xoffset = x->offset;
  return any_node(expression, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op != op_ref_use && op != op_ref_read) return false;
    const int32_t y = n->right_value();
    if (y == symbol) return true;
    if (!xe || !valid_symbol(y)) return false;
    const symbol_record* r = sym_fetch(y);
    if ((r->flags & flag_equivalenced) == 0) return false;
    const int32_t g = r->last_sym < 0 ? -r->last_sym : r->last_sym;
    return g == xgroup && (xshape == shape_array || r->shape == shape_array || r->offset == xoffset);
  });
}

bool lastvalue_expr_stores_symbol(int32_t symbol, const expression_node* expression) {
  return any_node(expression, [symbol](const expression_node* n) {
    // The second operator also counts as a read in lastvalue_expr_reads_symbol: one node can both
    // read and store the variable.
    const int32_t op = n->type_of_operation;
    return (op == op_ref_def || op == op_ref_read) && n->right_value() == symbol;
  });
}

void lastvalue_remove_empty_if(statement_record* p) {
  if (p == nullptr) return;
  const int32_t k = p->type_of_statement;
  statement_record* next = p->lexical_succ;
  if (next == nullptr) return;
  const bool empty_if = k == stmt_kind_logical_if && next->type_of_statement == stmt_kind_end_logical_if;
  const bool empty_where = k == stmt_kind_where && next->type_of_statement == stmt_kind_end_logical_where;
  if ((!empty_if && !empty_where) || condition_has_effect(p->stmt_expression)) return;
  // Recorded before the removal, while the link to the preceding statement is still there;
  // walk_block uses the pair to bring its cursor off the removed IF.
  st.removed_if = p;
  st.removed_if_pred = p->lexical_pred;
  if (empty_if && p->flow_succ_count == 2 && p->flow_succs[0] == next && p->flow_succs[1] == next) {
    // The body's deletion left both of the IF's edges on its end: one of them goes, so that
    // deleting the IF and then its end links the statement before the IF to the one after it.
    p->flow_succ_count = 1;
    flow_remove_pred_once(next, p);
    expr_dispose(p->stmt_expression);
    p->stmt_expression = nullptr;
    delete_statement(p);
    delete_statement(next);
    return;
  }
  stmt_remove_if_and_closer(p);
}

// --- The phase. ---

void lastvalue_phase(block_record* block, int32_t rewrite) {
  // Prepares the tables, walks the blocks, then carries out the postponed deletions. Each
  // preparation step is tried only if the one before it succeeded; if one fails, the walk is
  // skipped, the unit's assignments stay in place and only the clean-up runs.
  st = lastvalue_state{};
  st.initialised = true;
  st.rewrite = rewrite != 0;
  if (sym_count() == 0) return;
  block_record* root = block != nullptr ? block : current_unit_globals.root_block;
  if (root == nullptr) return;
  // The walk only acts inside loops: without one, the data-flow and lifetime tables (blocks by
  // statements, a long function's largest) are not made.
  if (!holds_loop(root)) return;
  Lqqmrk();
  dataflow_module_init();
  global_utilities_module_init();
  lifetime_init();
  // Remembers which helper modules were not yet open, so that only those opened here are closed at
  // the end and a caller's own remain usable.
  const bool ran_temp_pool = !temp_pool_initialised();
  if (ran_temp_pool) temp_pool_init();
  const bool ran_looplist = !looplist_initialised();
  if (ran_looplist) looplist_init();
  const bool ran_temputil = !temputil_initialised();
  if (ran_temputil) temputil_module_init();
  bool ready = dataflow_compute_inout(root);
  if (ready) {
    equiv_range_set(0, 0);
    equiv_setup_all();
    for (int32_t n = 0; n <= current_unit_globals.block_count; ++n) {
      block_record* b = block_num_to_ptr(n, true);
      if (b != nullptr) b->scratch1 = 0;
    }
    if (current_unit_globals.root_block != nullptr) current_unit_globals.root_block->scratch1 = 0;
    lifetime_mark_blocks(current_unit_globals.root_block);
    sym_new_generation(0, 0, 0);
    mark_namelist_symbols();
    // Without the lifetime sets the move tests cannot be made: the unit stays as it is.
    ready = lifetime_alloc_sets();
    if (ready) {
      lifetime_block_sets(1);
      ready = dataflow_block_dfs_order();
      if (ready) {
        lifetime_propagate();
        st.lifetimes = true;
        ready = dataflow_compute_dominators(true);
      }
    }
  }
  if (ready) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      // Both scratch cells must start at zero: scratch4 tells original statements from made ones,
      // and scratch2 is the visited mark of defined_after. scratch3 is left alone because it holds
      // the flow block number that bb_of reads.
      s->scratch2 = 0;
      s->scratch4 = 0;
    }
    st.deletion.assign(static_cast<std::size_t>(current_unit_globals.statement_count) + 2, 0);
    walk_block(root, root);
    for (std::size_t n = 0; n < st.deletion.size(); ++n) {
      if (st.deletion[n] == 0) continue;
      statement_record* s = stmt_num_to_ptr(static_cast<int32_t>(n), true);
      // The statement is looked up again by number and its kind checked, as the walk may have
      // changed or removed it since it was marked.
      if (s != nullptr && s->type_of_statement == stmt_kind_assignment) delete_and_tidy(s);
    }
  }
  // Runs whether or not the walk took place. The data-flow and lifetime tables are dropped in
  // either case, since they describe the unit as it was before the assignments moved.
  if (ran_looplist) looplist_clear_initialised();
  dataflow_clear_initialised();
  lifetime_clear_initialised();
  if (ran_temp_pool) temp_pool_clear_initialised();
  if (ran_temputil) temputil_clear_initialised();
  lifetime_release_tables();
  heap_release();
  st.levels.clear();
}

void lastvalue_module_reset() { st = lastvalue_state{}; }

}  // namespace lor
