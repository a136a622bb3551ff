// DO-loop bounds: trip counts on demand (see the header).
#include "loops/bounds_normalise.hpp"

#include <initializer_list>
#include <vector>

#include "ir/loop_cloning.hpp"
#include "ir/type_codes.hpp"
#include "loops/temputil.hpp"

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
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// Links the statement in front of the list, newest first, through its scratch4 word. A statement
// can therefore sit on one such chain at a time, and whatever scratch4 held is overwritten. The
// chain ends at 0, the value both entry points start it with.
void chain_push(std::intptr_t& chain, statement_record* s) {
  if (s == nullptr) return;
  s->scratch4 = chain;
  chain = reinterpret_cast<std::intptr_t>(s);
}

// Follows the right links only while the nodes are DO clauses, so the first node of another
// operation ends the search. An absent clause and an empty chain both give null, which callers
// must test before reading the value on the cell's left.
expression_node* clause_cell(expression_node* chain, int32_t op) {
  for (expression_node* c = chain; c != nullptr && c->type_of_operation >= op_do_index &&
                                   c->type_of_operation <= op_do_reduction;
       c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// A block flagged as keeping its clauses holds them itself; otherwise they are the expression of
// the DO statement. Changes made through the returned cells change the loop, as nothing is copied.
expression_node* do_clauses(block_record* b) {
  if ((b->block_flags & block_flag_keeps_clauses) != 0) return b->kept_do_clauses;
  return b->block_first != nullptr ? b->block_first->stmt_expression : nullptr;
}

// The floor for a trip count: bounds 1 to 0 by 1 count 0 trips in a loop with the zero-trip flag
// and 1 trip in a loop without it.
int32_t minimum_trips(const block_record* b) { return (b->block_flags2 & block_flag2_zero_trip) != 0 ? 0 : 1; }

bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }

// An expression number for a word: minus the number of the tree.
int32_t expression_word(expression_node* e) { return -expr_ptr_to_num(e, false); }

// Decodes a bound word: positive is a symbol number, negative is the negated number of a tree, 0
// is no value. The result is a new node or a copy, so the caller may build it into another tree
// without sharing the stored one.
expression_node* word_value(int32_t word) {
  if (word > 0) return expr_make_symref(word, op_ref_use);
  if (word < 0) return expr_copy(expr_num_to_ptr(-word, false));
  return nullptr;
}

expression_node* typed_constant(int32_t value, int32_t type) {
  expression_node* c = expr_make_int_constant(value);
  if (type != type_none) c->type = type;
  return c;
}

// Takes over e as the first argument of the call without copying it, so the caller must go on with
// the returned tree and not use e elsewhere.
expression_node* max0(expression_node* e, int32_t minimum) {
  expression_node* args =
      expr_make_op(e, op_list, expr_make_op(expr_make_int_constant(minimum), op_list, nullptr));
  return expr_make_call(bounds_intrinsic_max0, args, false);
}

expression_node* cast_to(expression_node* e, int32_t type, c_type_node* ctype) {
  return temputil_cast_expr(e, type, ctype);
}

// Moves the clause's value into a new temporary assigned before `before`; sets the flag. A
// concurrent loop around keeps the temporary private, so that each processor bounds its own
// iterations' loop (shared, one processor's bound ran another's loop). The loops on the way take
// no loop-local property: the loop itself may be concurrent, and its own bound is no private
// variable of it.
void move_to_temp(block_record* b, expression_node* cell, int32_t type, std::uint32_t flag, std::intptr_t& chain,
                  statement_record* before) {
  // An absent clause gets no temporary and its flag stays clear.
  if (cell == nullptr || cell->left_node() == nullptr) return;
  expression_node* value = cell->left_node();
  const int32_t t = temp_new_symbol(type != type_none ? type : value->type, 0);
  statement_record* made = nullptr;
  // The value tree itself becomes the right side of the assignment. The cell is then pointed at
  // the temporary, otherwise two statements would hold the same tree.
  stmt_create(made, stmt_kind_assignment,
              expr_make_op(expr_make_symref(t, op_ref_def), op_assign, value), before->line, 0, before, nullptr,
              false, nullptr, nullptr);
  cell->set_left_node(expr_make_symref(t, op_ref_use));
  b->block_flags |= flag;
  chain_push(chain, made);
  // The loop lists are set up here only if they were not ready, and cleared only in that case, so
  // a caller that is working with them keeps its own.
  const bool lists_ready = looplist_initialised();
  if (!lists_ready) looplist_init();
  looplist_add_local_to_concurrent_loop(t, made->block);
  if (!lists_ready) looplist_clear_initialised();
}

// Each bound that mentions the loop's own index moves into a loop-local temporary of the index's
// C type; the assignments join the chain.
void detach_index_bounds(block_record* b, std::initializer_list<expression_node*> cells, int32_t index,
                         c_type_node* index_ctype, std::intptr_t& chain) {
  // A bound such as the i + 1 in DO i = i + 1, n means the value i has on entry. Read again once
  // the loop has changed i, it would give another value, so it has to be saved first. An index of
  // 0 or less names no symbol, and there is nothing to look for.
  if (index <= 0) return;
  for (expression_node* cell : cells) {
    if (cell == nullptr || !temputil_expr_uses_symbol(cell->left_node(), index)) continue;
    expression_node* value = cell->left_node();
    statement_record* made = nullptr;
    looplist_expr_to_local_temp(b, value, cell, 0, made, index_ctype);
    chain_push(chain, made);
  }
}

// Nonzero raw selects the raw trip count word, zero the guarded one.
void store(block_record* b, int32_t raw, int32_t word) {
  b->bound_expressions[raw != 0 ? block_bound_raw_tripcount : block_bound_tripcount] = word;
}

}  // namespace

// Searches with its own stack instead of recursion and stops at the first reference to the symbol;
// a null tree uses nothing.
bool temputil_expr_uses_symbol(const expression_node* tree, int32_t symbol) {
  std::vector<const expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      // The right side of a reference holds a symbol number and not a node, so references are
      // compared here and never descended into.
      if (e->right_value() == symbol) return true;
      continue;
    }
    if (op == op_constant) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
  return false;
}

// Leaves the trip count as a word in the block's bound expressions and tries the cheap forms
// first: the count of a strip loop around, the other count word when the bounds are gone, an upper
// bound that is itself the count, and constants folded here. Only after these does it insert an
// assignment before the loop. The chain is reset on entry and returns the statements inserted
// along the way, newest first.
void bounds_normalise_loop(block_record* b, std::intptr_t& chain, int32_t raw) {
  chain = 0;
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  // A raw count is built without the max0 guard, so a count computed at run time may come out
  // below the minimum. The constant forms below apply the minimum in either case.
  bool noguard = raw != 0;
  if (b == nullptr || !block_kind_is_do_loop(b->block_kind)) return;
  const int32_t minimum = minimum_trips(b);
  const int32_t count_type = expr_loop_index_type(b);
  // The strip loop of a strip-mined pair gives the inner loop's count.
  block_record* parent = b->block_outer;
  // The call fails only when the strip loop has no limit clause; the loop's own bounds are then
  // used as for any other loop.
  if (parent != nullptr && (parent->block_flags & block_flag_strip_loop) != 0 &&
      bounds_strip_inner_trip_count(b, do_clauses(parent)))
    return;
  expression_node* clauses = do_clauses(b);
  expression_node* index_cell = clause_cell(clauses, op_do_index);
  expression_node* lower_cell = clause_cell(clauses, op_do_initial);
  expression_node* upper_cell = clause_cell(clauses, op_do_limit);
  expression_node* step_cell = clause_cell(clauses, op_do_step);
  const expression_node* index_ref = index_cell != nullptr ? index_cell->left_node() : nullptr;
  const int32_t index = index_ref != nullptr ? index_ref->right_value() : 0;
  const int32_t index_type = index_ref != nullptr ? index_ref->type : count_type;
  c_type_node* index_ctype = index > 0 ? ctype_of_symbol(index, true) : nullptr;
  if (index_ctype != nullptr && (index_ctype->qualifiers & ctype_qualifier_unsigned) != 0) noguard = true;
  // C compares a char or short index with its bounds in int, so the count's bounds are ints: a
  // bound unrolling lowered (n - 141) would not fit the index's type.
  const bool narrow = index > 0 && sym_is_narrow_integer(index);
  const int32_t bound_type = narrow ? type_int : index_type;
  c_type_node* bound_ctype = narrow ? nullptr : index_ctype;
  statement_record* head = b->block_first;
  // This comes before the bounds are read, because it can put a temporary in place of a cell's
  // value.
  detach_index_bounds(b, {lower_cell, upper_cell, step_cell}, index, index_ctype, chain);
  expression_node* lower = lower_cell != nullptr ? lower_cell->left_node() : nullptr;
  expression_node* upper = upper_cell != nullptr ? upper_cell->left_node() : nullptr;
  expression_node* step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  // Without bounds one count word can still be derived from the other: the guarded count by
  // applying the minimum to the raw one, the raw count by taking over the guarded one. If the
  // source word is 0 as well, there is nothing to count from.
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
      // A constant is clamped here, so a raw count of -3 becomes 0 or 1 according to the minimum;
      // other values get the max0 call.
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
      // A symbol number can stand in both words, but a tree is copied so that the two words do not
      // share one.
      store(b, 1, t > 0 ? t : expression_word(word_value(t)));
    }
    return;
  }
  int32_t l = 0;
  int32_t u = 0;
  int32_t s = 1;
  const bool lc = expr_constant_value(lower, l, 0);
  const bool uc = expr_constant_value(upper, u, 0);
  // A missing step counts as the constant 1, the value s starts with.
  const bool sc = step == nullptr || expr_constant_value(step, s, 0);
  // Simple form: from 1 by 1 up to a bound in a temporary or a constant.
  if (lc && l == 1 && sc && s == 1 && ((b->block_flags & block_flag_upper_invariant) != 0 || uc)) {
    // A constant upper bound also fills the guarded word when a raw count was asked for, unless
    // that word is already set. If the guarded word was asked for and is set, it stays as it is.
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
    // An int of another type than the count is not cast; it is only relabelled by the type
    // assignment below.
    if (e->type != count_type && e->type != type_int) e = cast_to(e, count_type, noguard ? index_ctype : nullptr);
    if (!noguard) e = max0(e, minimum);
    e->type = count_type;
    store(b, raw, expression_word(e));
    return;
  }
  // Constant form.
  if (lc && uc && sc && s != 0) {
    // The count is (upper - lower + step) / step. For 10 to 1 by -3 this is (-9 - 3) / -3 = 4, the
    // iterations 10, 7, 4 and 1. For 5 to 1 by 1 it is -3, which the minimum raises to 0 or 1.
    int32_t diff = 0;
    int32_t sum = 0;
    int32_t t = 0;
    // If a step of the arithmetic overflows, nothing is stored and the general form takes over,
    // computing the count at run time.
    if (safe_subtract(diff, u, l) && safe_add(sum, diff, s) && safe_divide(t, sum, s)) {
      const int32_t count = t > minimum ? t : minimum;
      store(b, 0, expression_word(typed_constant(count, count_type)));
      if (raw != 0) store(b, 1, expression_word(typed_constant(count, count_type)));
      return;
    }
  }
  // General form: the count in a temporary assigned before the loop.
  statement_record* noted = head->flow_pred_count > 0 ? head->flow_preds[0] : nullptr;
  // The bounds the inserted statements compute from, which a clone must have to take them.
  clone_bounds bounds{lower != nullptr ? expr_copy(lower) : nullptr, upper != nullptr ? expr_copy(upper) : nullptr,
                      step != nullptr ? expr_copy(step) : nullptr};
  // Each value goes to a temporary once: the flag set by the move keeps a later call from making
  // another. A constant lower bound stays in place, while a constant upper bound or step is moved
  // too. The constants already read into l, u and s stay valid.
  if ((b->block_flags & block_flag_lower_invariant) == 0 && !lc)
    move_to_temp(b, lower_cell, bound_type, block_flag_lower_invariant, chain, head);
  if ((b->block_flags & block_flag_upper_invariant) == 0)
    move_to_temp(b, upper_cell, bound_type, block_flag_upper_invariant, chain, head);
  if ((b->block_flags & block_flag_step_invariant) == 0 && step != nullptr)
    move_to_temp(b, step_cell, bound_type, block_flag_step_invariant, chain, head);
  // The moved trees now belong to the assignments, so the bounds are read again from the cells.
  lower = lower_cell->left_node();
  upper = upper_cell->left_node();
  step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  expression_node* a = nullptr;
  expression_node* bb = nullptr;
  expression_node* sp = nullptr;
  int32_t a_value = l;
  bool ac = lc;
  int32_t s2 = s;
  // With a step known to be negative the bounds swap roles and the step is negated, so the count
  // uses a positive step: 10 to 1 by -3 becomes (10 - 1 + 3) / 3 = 4. A step of unknown sign takes
  // the other branch, where dividing by the signed step gives the same number.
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
  a = cast_to(a, bound_type, bound_ctype);
  bb = cast_to(bb, bound_type, bound_ctype);
  expression_node* x = nullptr;
  // When the start equals the step, subtracting the one and adding the other cancel out. For 2 to
  // n by 2 the count is just n / 2, and n = 9 gives 4 for 2, 4, 6 and 8.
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
    // The step is copied because the original goes into the division below or is disposed of
    // there.
    x = expr_make_op(x, op_add, sp != nullptr ? expr_copy(sp) : expr_make_int_constant(1));
  }
  if (!(sc && s == 1) && sp != nullptr) x = expr_make_op(x, op_divide, sp);
  else if (sp != nullptr) expr_dispose(sp);
  const int32_t temp = temp_new_symbol(index_type == type_int || index_type == type_long ? index_type : count_type, 0);
  if ((index_type == type_int || index_type == type_long) && index > 0) sym_copy_ctype(index, temp);
  x = expr_take_simplified(x);
  expr_retype_tree(x, false, 0, false);
  if (x->type != count_type && x->type != type_int) ctype_cast_to_symbol_type(x, temp);
  if (!noguard) x = max0(x, minimum);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, x),
              head->line, 0, head, nullptr, false, nullptr, nullptr);
  // The word is the positive number of the temporary, so readers refer to the variable and do not
  // evaluate the count again.
  store(b, raw, temp);
  if (switch_block.ipa_mode != 0 && (b->block_flags & block_flag_expanded_routine) != 0)
    sym_fetch(temp)->flags |= 0x8000000u;
  chain_push(chain, made);
  const bool lists_ready = looplist_initialised();
  if (!lists_ready) looplist_init();
  looplist_add_local_to_loops(temp, made->block, 1);
  if (!lists_ready) looplist_clear_initialised();
  // The noted statement is the loop's flow predecessor from before the temporaries were inserted,
  // which lets the copying find where they begin. The bounds were copied before the cells changed,
  // so clones are compared with the loop's earlier values. They are only read there and are freed
  // afterwards.
  bounds_copy_to_clones(b, noted, raw, chain, &bounds);
  expr_dispose(bounds.lower);
  expr_dispose(bounds.upper);
  expr_dispose(bounds.step);
}


namespace {

void make_local_to_loops(int32_t symbol, block_record* where) {
  const bool lists_ready = looplist_initialised();
  if (!lists_ready) looplist_init();
  looplist_add_local_to_loops(symbol, where, 1);
  if (!lists_ready) looplist_clear_initialised();
}

// A block counts as enclosing itself, so a reference to the loop that directly holds the statement
// passes.
bool encloses(const block_record* from, const block_record* loop) {
  for (const block_record* x = from; x != nullptr; x = x->block_outer)
    if (x == loop) return true;
  return false;
}

// The first member of the loop's clone group, or the loop's DO itself when it is in none.
const statement_record* clone_group_of(const block_record* loop) {
  // The DO returned serves as the group's identity: two loops belong together exactly when this
  // gives the same pointer.
  if (loop == nullptr || loop->block_first == nullptr) return nullptr;
  const loop_clone_member* m = loop_cloning_find(loop->block_first);
  if (m == nullptr) return loop->block_first;
  while (m->previous != nullptr) m = m->previous;
  return m->loop_id;
}

// The iteration node is tested before any descent because its left side is a block, not an
// expression.
bool names_iteration(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_loop_index) return true;
  if (op == op_constant || op_is_reference(op)) return false;
  return (op_has_left(op) && names_iteration(e->left_node())) || (op_has_right(op) && names_iteration(e->right_node()));
}

// Whether a clone's bound is the loop's: the same tree, where the iteration numbers of two loops
// of one clone group count as the same (the copies name the clone's own, see above).
bool same_bound(const expression_node* a, const expression_node* b) {
  // Two absent bounds are equal, but an absent one differs from any tree, so a clone with a
  // written step of 1 does not match a loop without a step.
  if (a == nullptr || b == nullptr) return a == b;
  // Trees that name no iteration go to the general matcher, where 0 means equal. Only the path
  // down to an iteration node is compared by hand, so ci#(L) + 1 matches ci#(M) + 1 if L and M are
  // in one clone group.
  if (!names_iteration(a) && !names_iteration(b))
    return expr_match(a, b, false, false, false, false, false, false) == 0;
  const int32_t op = a->type_of_operation;
  if (op != b->type_of_operation) return false;
  if (op == op_loop_index) return clone_group_of(a->left_block()) == clone_group_of(b->left_block());
  if (op == op_constant || op_is_reference(op) || !expr_compare_leaves(a, b) || a->type != b->type) return false;
  return (!op_has_left(op) || same_bound(a->left_node(), b->left_node())) &&
         (!op_has_right(op) || same_bound(a->right_node(), b->right_node()));
}

// The start, limit and step must all agree, since the copied statements compute from all three.
bool clone_has_bounds(block_record* member, const clone_bounds& bounds) {
  expression_node* clauses = do_clauses(member);
  const expression_node* cells[] = {clause_cell(clauses, op_do_initial), clause_cell(clauses, op_do_limit),
                                    clause_cell(clauses, op_do_step)};
  const expression_node* wanted[] = {bounds.lower, bounds.upper, bounds.step};
  for (int k = 0; k < 3; ++k) {
    const expression_node* value = cells[k] != nullptr ? cells[k]->left_node() : nullptr;
    if (!same_bound(value, wanted[k])) return false;
  }
  return true;
}

// Every iteration-number node of the copy whose loop does not enclose the copy's block names the
// first loop of that loop's clone group that does.
void retarget_iteration_refs(statement_record* copy) {
  std::vector<expression_node*> pending;
  if (copy->stmt_expression != nullptr) pending.push_back(copy->stmt_expression);
  while (!pending.empty()) {
    expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (op == op_loop_index) {
      block_record* loop = e->left_block();
      if (loop == nullptr || encloses(copy->block, loop) || loop->block_first == nullptr) continue;
      loop_clone_member* m = loop_cloning_find(loop->block_first);
      while (m != nullptr && m->previous != nullptr) m = m->previous;
      // The search starts at the head of the group. If no member encloses the copy, the node keeps
      // the loop it named.
      for (; m != nullptr; m = m->next) {
        if (m->loop_id != nullptr && m->loop_id->block != nullptr && encloses(copy->block, m->loop_id->block)) {
          e->set_left_block(m->loop_id->block);
          break;
        }
      }
      continue;
    }
    if (op == op_constant || op_is_reference(op)) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
}

// A DO clause may hold its index as a definition; in a computed value the index is read, so the
// copy is turned into a use.
expression_node* index_use(const expression_node* ref) {
  expression_node* r = expr_copy(ref);
  if (r->type_of_operation == op_ref_def) r->type_of_operation = op_ref_use;
  return r;
}

}  // namespace

// The limit of the strip loop is the full count less one, so the count is recovered from it: the
// left operand of a subtraction, or a constant plus one, 99 giving 100. The result is false only
// without a limit clause; then nothing is stored.
bool bounds_strip_inner_trip_count(block_record* b, expression_node* strip_clauses) {
  expression_node* upper_cell = clause_cell(strip_clauses, op_do_limit);
  if (upper_cell == nullptr) return false;
  const expression_node* u = upper_cell->left_node();
  int32_t c = 0;
  if (u != nullptr && u->type_of_operation == op_subtract && u->left_node() != nullptr) {
    b->bound_expressions[block_bound_tripcount] = expression_word(expr_copy(u->left_node()));
  } else if (u != nullptr && u->type_of_operation == op_constant && expr_constant_value(u, c, 0)) {
    const auto next = static_cast<int32_t>(static_cast<std::uint32_t>(c) + 1u);  // wraps, as the count does
    b->bound_expressions[block_bound_tripcount] = expression_word(typed_constant(next, expr_loop_index_type(b)));
  } else {
    internal_error("strip-mined loop bounds corrupt");
  }
  return true;
}

// Repeats the statements inserted between the noted one and the loop in front of every clone that
// still has the same bounds, and gives that clone the same count word. Without a noted statement,
// a clone group or a statement before the loop, nothing is copied.
void bounds_copy_to_clones(block_record* b, statement_record* noted, int32_t raw, std::intptr_t& chain,
                           const clone_bounds* bounds) {
  if (b == nullptr || noted == nullptr || b->block_first == nullptr || !loop_cloning_initialised()) return;
  statement_record* head = b->block_first;
  loop_clone_member* own = loop_cloning_find(head);
  statement_record* last = head->lexical_pred;
  if (own == nullptr || last == nullptr) return;
  statement_record* start = noted->flow_succ_count > 0 ? noted->flow_succs[0] : nullptr;
  // A loop statement can have two flow successors. When the first lies in another block than the
  // last inserted statement, the second is taken as the start of the run.
  const int32_t nk = noted->type_of_statement;
  if ((nk == stmt_kind_do || nk == stmt_kind_do_reduction || nk == stmt_kind_do_recurrence ||
       nk == stmt_kind_do_while) &&
      start != nullptr && start->block != last->block && noted->flow_succ_count > 1)
    start = noted->flow_succs[1];
  if (start == nullptr || start == head) return;
  std::vector<statement_record*> range;
  // The walk must reach the last statement before it meets the loop or the end of the list;
  // otherwise the statements found are no plain run and no clone is touched.
  for (statement_record* s = start;; s = s->lexical_succ) {
    if (s == nullptr || s == head) return;  // not a run of statements before the loop
    range.push_back(s);
    if (s == last) break;
  }
  const int32_t word = raw != 0 ? block_bound_raw_tripcount : block_bound_tripcount;
  const int32_t value = b->bound_expressions[word];
  auto copy_to = [&](const loop_clone_member* m) {
    statement_record* id = m->loop_id;
    // A clone whose loop was deleted since (its block freed) keeps its group record: its DO is
    // no longer in the unit.
    if (id == nullptr || id == head || id->block == nullptr || id->block->block_kind == block_kind_none) return;
    block_record* mb = id->block;
    // A clone that already has this count keeps it and gets no second set of statements.
    if (mb->bound_expressions[word] != 0) return;
    // A clone whose bounds differ since (a phase gave each copy its own temporary for the start
    // value) counts for itself when asked: the statements read the loop's values.
    if (bounds != nullptr && !clone_has_bounds(mb, *bounds)) return;
    // A temporary's number is shared, which holds because the copied statements assign that same
    // temporary before the clone. A tree is copied for each clone.
    mb->bound_expressions[word] = value > 0 ? value : (value < 0 ? expression_word(word_value(value)) : 0);
    for (statement_record* s : range) {
      statement_record* copy = nullptr;
      // Each copy goes directly before the clone's DO, so the copies keep the order of the run and
      // a count still follows the bounds it reads.
      stmt_create(copy, s->type_of_statement, s->stmt_expression != nullptr ? expr_copy(s->stmt_expression) : nullptr,
                  id->line, 0, id, nullptr, false, nullptr, nullptr);
      // This needs the block the copy was placed in, so it can only follow the creation.
      retarget_iteration_refs(copy);
      chain_push(chain, copy);
      const expression_node* e = copy->stmt_expression;
      const int32_t target =
          e != nullptr && e->type_of_operation == op_assign ? expr_base_symbol_deep(e->left_node()) : 0;
      if (target > 0) make_local_to_loops(target, copy->block);
    }
  };
  // The two walks start beside the loop's own record, so the loop does not receive its own
  // statements again.
  for (const loop_clone_member* m = own->previous; m != nullptr; m = m->previous) copy_to(m);
  for (const loop_clone_member* m = own->next; m != nullptr; m = m->next) copy_to(m);
}

// Stores an expression for the number of the current iteration, counted from 0, which the loop
// body can evaluate. It uses the index itself, the index less the start, a separate counter or a
// division, depending on the step and the kind of loop. The chain is reset and returns the
// inserted statements.
void bounds_create_iteration_bounds(block_record* b, std::intptr_t& chain) {
  chain = 0;
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  if (b == nullptr || !block_kind_is_do_loop(b->block_kind) || b->block_first == nullptr) return;
  block_record* parent = b->block_outer;
  const expression_node* strip_index = nullptr;
  // An inner loop of a strip-mined pair counts from the strip loop's index; a serial one only with
  // bit 0x100 of its flag word A.
  if (parent != nullptr && (parent->block_flags & block_flag_strip_loop) != 0 &&
      !(b->block_kind == block_kind_wrapped_loop && (b->block_flags & block_flag_formal_marked) == 0)) {
    const expression_node* first = do_clauses(parent);
    if (first != nullptr && first->type_of_operation == op_do_index) strip_index = first->left_node();
  }
  // Takes over v and adds the strip loop's index in front; outside a strip-mined pair v comes back
  // unchanged.
  auto strip_plus = [&](expression_node* v) {
    return strip_index != nullptr ? expr_make_op(index_use(strip_index), op_add, v) : v;
  };
  const int32_t count_type = expr_loop_index_type(b);
  expression_node* clauses = do_clauses(b);
  expression_node* index_cell = clause_cell(clauses, op_do_index);
  expression_node* lower_cell = clause_cell(clauses, op_do_initial);
  expression_node* upper_cell = clause_cell(clauses, op_do_limit);
  expression_node* step_cell = clause_cell(clauses, op_do_step);
  const expression_node* index_ref = index_cell != nullptr ? index_cell->left_node() : nullptr;
  const int32_t index = index_ref != nullptr ? index_ref->right_value() : 0;
  const int32_t index_type = index_ref != nullptr ? index_ref->type : count_type;
  statement_record* head = b->block_first;
  detach_index_bounds(b, {lower_cell, upper_cell, step_cell}, index, index > 0 ? ctype_of_symbol(index, true) : nullptr,
                      chain);
  if (index_ref == nullptr || lower_cell == nullptr || lower_cell->left_node() == nullptr || upper_cell == nullptr ||
      upper_cell->left_node() == nullptr) {
    internal_error("create iter-bounds corrupt");
    return;
  }
  const expression_node* lower = lower_cell->left_node();
  const expression_node* step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  int32_t l = 0;
  int32_t s = 1;
  const bool lc = expr_constant_value(lower, l, 0);
  const bool unit_step = step == nullptr || (expr_constant_value(step, s, 0) && s == 1);
  int32_t word = 0;
  // Counting from 0 by 1, the index is the iteration number. A plain index symbol is stored by its
  // number, without building a tree.
  if (unit_step && lc && l == 0) {
    if (strip_index != nullptr) word = expression_word(strip_plus(index_use(index_ref)));
    else if (index <= 0) word = expression_word(expr_copy(index_ref));
    else word = index;
  } else if (unit_step) {
    // The number is computed inside the loop, where a variable in the lower bound may have
    // changed, so the bound's value on entry is kept in a temporary. A constant needs none.
    if ((b->block_flags & block_flag_lower_invariant) == 0 && !lc)
      move_to_temp(b, lower_cell, index_type, block_flag_lower_invariant, chain, head);
    // The cell is read again because the move may have replaced its value. With a start of 5,
    // index 7 gives iteration 2.
    expression_node* v =
        expr_make_op(index_use(index_ref), op_subtract, cast_to(expr_copy(lower_cell->left_node()), count_type, nullptr));
    word = expression_word(strip_plus(v));
  } else if (b->block_kind == block_kind_wrapped_loop) {
    // A counter of its own: -1 before the loop, one up at the top of each iteration. The counter
    // is carried from iteration to iteration, so the loop no longer has only = directions.
    b->block_flags &= ~(block_flag_no_concurrent_reduction | block_flag_serialized_vector);
    b->mem_all_directions_equal = false;
    const int32_t c = temp_new_symbol(count_type, 0);
    statement_record* before = nullptr;
    stmt_create(before, stmt_kind_assignment,
                expr_make_op(expr_make_symref(c, op_ref_def), op_assign, typed_constant(-1, count_type)), head->line,
                0, head, nullptr, false, nullptr, nullptr);
    chain_push(chain, before);
    // Placed right after the DO, the increment runs before the rest of the body, so the first
    // iteration sees 0 and the second 1.
    statement_record* step_up = nullptr;
    stmt_create(step_up, stmt_kind_assignment,
                expr_make_op(expr_make_symref(c, op_ref_def), op_assign,
                             expr_make_op(expr_make_symref(c, op_ref_use), op_add, typed_constant(1, count_type))),
                head->line, 0, nullptr, head, false, nullptr, nullptr);
    chain_push(chain, step_up);
    // The block is the one holding the initial assignment, outside the loop itself, because the
    // counter's value has to survive from one iteration to the next.
    make_local_to_loops(c, before->block);
    if (switch_block.ipa_mode != 0 && (b->block_flags & block_flag_expanded_routine) != 0)
      sym_fetch(c)->flags |= 0x8000000u;
    word = expression_word(strip_plus(expr_make_symref(c, op_ref_use)));
  } else {
    // The index differs from the start by a whole number of steps, so the division is exact: from
    // 10 by -3, index 4 gives (4 - 10) / -3 = 2.
    expression_node* v = expr_make_op(expr_make_op(index_use(index_ref), op_subtract, expr_copy(lower)), op_divide,
                                      expr_copy(step));
    word = expression_word(strip_plus(v));
  }
  b->bound_expressions[block_bound_iteration] = word;
}

}  // namespace lor
