// Peeling of wrap-around variables (see the header).
#include "loops/peel.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "loops/loop_clauses.hpp"
#include "ir/symutil.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

constexpr int32_t msg_changed_statement = 80001;
constexpr int32_t msg_iteration_peeled = 80153;
constexpr int32_t msg_statement_copied = 80162;
constexpr int32_t msg_guard_inserted = 80163;
// The three numbers from here on go with a refusal in peel_first_trip; the four above report
// changes that were made.
constexpr int32_t msg_no_index = 230561;
constexpr int32_t msg_step_not_constant = 230562;
constexpr int32_t msg_step_zero = 230563;
constexpr std::uint32_t optimize_level_3 = 0x4;

// One assignment v = f in the body whose v may be read earlier in the body, where it still holds
// the previous trip's value. For k = i + 3 with step 1, a read above the assignment sees (i - 1) +
// 3, which is f - step; only the first trip sees the value from before the loop.
struct candidate {
  statement_record* definition = nullptr;
  int32_t number = 0;
  // Points into the definition's own expression, so any rewriting of that statement can leave it
  // stale; refresh_live fetches it again after each round.
  expression_node* value = nullptr;  // the definition's right side (not owned)
  int32_t symbol = 0;
  bool read_before = false;
  bool read_after = false;
  bool read_in_subscript = false;
  bool read_by_definition = false;
  bool depends_on_candidate = false;
  // A dropped entry stays in the list while definitions are collected, so that a third assignment
  // to the same symbol is not taken for a first one.
  bool dropped = false;
};

// Working data of the loop being examined, shared by the helpers below. Body ranges run from
// body_first to body_last inclusive, and the loop's own DO and end statements lie outside them.
struct peel_state {
  block_record* loop = nullptr;
  statement_record* body_first = nullptr;
  statement_record* body_last = nullptr;
  int32_t first_number = 0;
  int32_t last_number = 0;
  // Runs on from loop to loop instead of restarting. Statements outside the current body then hold
  // 0 or a number given earlier, whose magnitude is below first_number, and a range test on the
  // numbers tells whether a jump stays in the body.
  int32_t counter = 0;
  int32_t index = 0;
  std::vector<candidate> candidates;
  bool ran_temputil = false;
};

peel_state& st() {
  static peel_state state;
  return state;
}

// scratch3 carries two facts: the magnitude is the statement's position, and a negative sign marks
// one that some path through the body skips. Position comparisons must therefore use order_abs.
int32_t order_of(const statement_record* s) { return static_cast<int32_t>(s->scratch3); }
int32_t order_abs(const statement_record* s) { return std::abs(order_of(s)); }

candidate* find_candidate(int32_t symbol, bool include_dropped) {
  for (candidate& c : st().candidates)
    if (c.symbol == symbol && (include_dropped || !c.dropped)) return &c;
  return nullptr;
}

candidate* candidate_of_definition(const statement_record* s) {
  for (candidate& c : st().candidates)
    if (c.definition == s && !c.dropped) return &c;
  return nullptr;
}

// Numbers first..last from the counter; the first number.
int32_t number_statements(statement_record* first, statement_record* last) {
  const int32_t start = st().counter + 1;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->scratch3 = ++st().counter;
    if (s == last) break;
  }
  return start;
}

void negate_between(int32_t low, int32_t high) {  // the statements numbered strictly between
  for (statement_record* s = st().body_first; s != nullptr; s = s->lexical_succ) {
    const int32_t n = order_abs(s);
    // Setting -n from the magnitude, not flipping the sign, keeps a statement marked when several
    // jumps pass over it.
    if (n > low && n < high) s->scratch3 = -n;
    if (s == st().body_last) break;
  }
}

// Whether control leaves the body other than through the loop's end; marks the statements that do
// not run on every path with negative numbers.
bool body_has_bad_flow() {
  peel_state& s = st();
  for (statement_record* x = s.body_first; x != nullptr; x = x->lexical_succ) {
    for (int32_t k = 0; k < x->flow_succ_count; ++k) {
      statement_record* t = x->flow_succs[k];
      if (t == nullptr) return true;
      const int32_t tn = order_abs(t);
      if (tn < s.first_number || tn > s.last_number) {
        if (t != s.loop->block_last) return true;
        continue;
      }
      const int32_t xn = order_abs(x);
      // A forward edge marks what it jumps over: an IF numbered 12 with successors 13 and 16 marks
      // 13 to 15 and leaves 16 alone. Plain succession from 12 to 13 marks nothing.
      if (tn > xn) {
        negate_between(xn, tn);
      } else if (tn < xn) {
        // A backward edge forms a loop inside the body, so its target is marked along with
        // everything up to the jump.
        t->scratch3 = -tn;
        negate_between(tn, xn);
      }
    }
    if (x == s.body_last) break;
  }
  return false;
}

bool symbol_is_integer_scalar(int32_t symbol) {
  const symbol_record* r = sym_fetch(symbol);
  return r != nullptr && r->shape == shape_scalar && loop_integer_type(r->type);
}

// Whether a defining expression has the accepted form: integer scalars other than v, integer
// constants, and the arithmetic operators over them.
bool expression_ok(const expression_node* e, int32_t v) {
  // A missing operand is accepted, which lets unary operators share the binary case; an operator
  // with neither operand is an internal error.
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use: return e->right_value() != v && symbol_is_integer_scalar(e->right_value());
    case op_constant: return loop_integer_type(e->type);
    case op_substituted_pair: return expression_ok(e->right_node(), v);
    case op_unary_plus:
    case op_negate:
    case op_cast:
    case op_add:
    case op_subtract:
    case op_multiply:
    case op_divide:
    case op_power:
    case op_paren: {
      const expression_node* l = op_has_left(op) ? e->left_node() : nullptr;
      const expression_node* r = op_has_right(op) ? e->right_node() : nullptr;
      if (l == nullptr && r == nullptr) ir_internal_error("no left or right sons");
      return expression_ok(l, v) && expression_ok(r, v);
    }
    // Whatever is not listed above, such as a subscripted reference, makes the expression unfit,
    // because its value could change between trips in ways the later scalar checks do not follow.
    default: return false;
  }
}

void find_candidates(statement_record* s) {
  // A negative number means some path skips the assignment, so v need not hold f after every trip.
  // A skipped second write to a known candidate is not handled here; scan_expression drops the
  // candidate when it meets that write.
  if (s->type_of_statement != stmt_kind_assignment || order_of(s) < 0) return;
  expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return;
  expression_node* target = e->left_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || !loop_integer_type(target->type)) return;
  const int32_t v = target->right_value();
  // With two assignments, a read no longer has one defining expression, so neither is used.
  if (candidate* old = find_candidate(v, true)) {
    old->dropped = true;
    return;
  }
  expression_node* value = e->right_node();
  // The replacement reads must have v's own type: a narrower v would wrap where f does not.
  if (value == nullptr || value->type != target->type || !expression_ok(value, v)) return;
  candidate c;
  c.definition = s;
  c.number = order_of(s);
  c.value = value;
  c.symbol = v;
  // Inserting at the front puts later definitions first, and it moves the elements, so no
  // candidate pointer may be held across this call.
  st().candidates.insert(st().candidates.begin(), c);
}

// Records how one statement refers to the live candidates. The argument own is the candidate that
// the statement itself defines, or null; it is what links a definition to the other candidates its
// value reads.
void scan_expression(const expression_node* e, bool in_subscript, const statement_record* s, candidate* own) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    candidate* c = find_candidate(e->right_value(), false);
    if (c == nullptr) return;
    if (op == op_ref_use) {
      const int32_t n = order_abs(s);
      if (n < c->number) c->read_before = true;
      if (n > c->number) c->read_after = true;
      // A value that reads another candidate has to wait. With k = i + 1 and m = k + 2, k is
      // handled first, which turns m's value into one over i, and m can be selected in the next
      // round.
      if (own != nullptr) {
        c->read_by_definition = true;
        own->depends_on_candidate = true;
      }
      if (in_subscript) c->read_in_subscript = true;
    } else if (c->definition != s || e != s->stmt_expression->left_node()) {
      // Any other reference (a write, an update, a read that may write) drops the candidate.
      c->dropped = true;
    }
    return;
  }
  if (op == op_subscript) {
    scan_expression(e->left_node(), in_subscript, s, own);
    scan_expression(e->right_node(), true, s, own);
    return;
  }
  // The base is found by stripping subscripts, and then the operands are still scanned below, so
  // reads inside those subscripts are counted as well.
  if (op == op_address) {
    // An address taken in the body may write the variable later.
    const expression_node* x = e->right_node();
    while (x != nullptr && x->type_of_operation == op_subscript) x = x->left_node();
    if (x != nullptr && op_is_reference(x->type_of_operation))
      if (candidate* c = find_candidate(x->right_value(), false)) c->dropped = true;
  }
  if (op_has_left(op)) scan_expression(e->left_node(), in_subscript, s, own);
  if (op_has_right(op)) scan_expression(e->right_node(), in_subscript, s, own);
}

void scan_uses(const statement_record* s) {
  scan_expression(s->stmt_expression, false, s, candidate_of_definition(s));
}

// The walk of the index-use test: reads of the index, and whether one was negated or scaled.
void count_index_uses(const expression_node* e, bool negated, bool scaled, int32_t& count, bool& spoiled) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) {
    if (e->right_value() == st().index) {
      ++count;
      if (negated || scaled) spoiled = true;
    }
    return;
  }
  switch (op) {
    // The sign is tracked, not just seen: in 5 - (3 - i) the two subtractions cancel and i keeps
    // the factor +1, so the use is accepted.
    case op_negate: count_index_uses(e->right_node(), !negated, scaled, count, spoiled); return;
    case op_subtract:
      count_index_uses(e->left_node(), negated, scaled, count, spoiled);
      count_index_uses(e->right_node(), !negated, scaled, count, spoiled);
      return;
    // Both operands count as scaled whatever the other one is. For 2 * i the previous value is f -
    // 2 * step, so subtracting a single step would give the wrong number.
    case op_multiply:
    case op_divide:
    case op_power:
      count_index_uses(e->left_node(), negated, true, count, spoiled);
      count_index_uses(e->right_node(), negated, true, count, spoiled);
      return;
    case op_substituted_pair: count_index_uses(e->right_node(), negated, scaled, count, spoiled); return;
    default:
      if (op_has_left(op)) count_index_uses(e->left_node(), negated, scaled, count, spoiled);
      if (op_has_right(op)) count_index_uses(e->right_node(), negated, scaled, count, spoiled);
  }
}

// Exactly one plain use makes f move by one step per trip. With i + i it moves by two steps, and
// without the index it does not move at all, so f - step would be wrong in both cases.
bool single_index_use(const expression_node* e) {
  int32_t count = 0;
  bool spoiled = false;
  count_index_uses(e, false, false, count, spoiled);
  return count == 1 && !spoiled;
}

// Whether the body writes the symbol anywhere (any reference but a plain read), or takes its address.
bool body_writes(const expression_node* e, int32_t symbol) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return op != op_ref_use && e->right_value() == symbol;
  // An address counts as a write, since a store through it would not show up as a reference to the
  // symbol.
  if (op == op_address && expr_references_symbol(symbol, e->right_node())) return true;
  return (op_has_left(op) && body_writes(e->left_node(), symbol)) ||
         (op_has_right(op) && body_writes(e->right_node(), symbol));
}

bool body_assigns(int32_t symbol) {
  for (statement_record* s = st().body_first; s != nullptr; s = s->lexical_succ) {
    if (body_writes(s->stmt_expression, symbol)) return true;
    if (s == st().body_last) break;
  }
  return false;
}

void collect_scalars(const expression_node* e, std::vector<int32_t>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) {
    out.push_back(e->right_value());
    return;
  }
  if (op_has_left(op)) collect_scalars(e->left_node(), out);
  if (op_has_right(op)) collect_scalars(e->right_node(), out);
}

// f - step stands for the previous trip's value only while every other scalar of f keeps its value
// over the loop, and neither v nor they can be reached through an address.
bool value_is_stable(const candidate& c) {
  if (upcall::ptr_symbol_is_address_taken(c.symbol)) return false;
  std::vector<int32_t> scalars;
  collect_scalars(c.value, scalars);
  for (int32_t symbol : scalars) {
    // The index is expected to change; the subtraction of one step accounts for it.
    if (symbol == st().index) continue;
    if (upcall::ptr_symbol_is_address_taken(symbol) || body_assigns(symbol)) return false;
  }
  return true;
}

std::vector<candidate*> select_candidates() {
  std::vector<candidate*> selected;
  for (candidate& c : st().candidates) {
    // A dependent candidate is passed over but not dropped, so a later round can take it once its
    // value has been rewritten. The pointers returned refer to the shared list and hold only until
    // peel_loop rebuilds it.
    if (c.dropped || c.depends_on_candidate) continue;
    if (single_index_use(c.value) && value_is_stable(c))
      selected.push_back(&c);
    else
      c.dropped = true;
  }
  return selected;
}

// A call could change a scalar without any reference in the body that the scans would see, so a
// loop with a call statement or a function reference is refused.
bool body_has_call() {
  for (statement_record* s = st().body_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_call || s->type_of_statement == stmt_kind_call2 ||
        expr_holds_call(s->stmt_expression, call_meaning::function))
      return true;
    if (s == st().body_last) break;
  }
  return false;
}

// Replaces every read of the symbol under the holder by a copy of the replacement; the changed
// subscripts are simplified here, the caller simplifies the changed value.
bool replace_reads(expression_node*& holder, int32_t symbol, const expression_node* replacement, bool reads_too) {
  expression_node* e = holder;
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if ((op == op_ref_use || (reads_too && op == op_ref_read)) && e->right_value() == symbol) {
    // Each read gets its own copy of the replacement, which remains the caller's to dispose of.
    expr_dispose(holder);
    holder = expr_copy(replacement);
    return true;
  }
  bool changed = false;
  if (op_has_left(op)) {
    // The recursion may replace the son it is given, so it works on a local pointer that is
    // written back afterwards; without the write-back the parent would keep a disposed node.
    expression_node* l = e->left_node();
    if (replace_reads(l, symbol, replacement, reads_too)) changed = true;
    e->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = e->right_node();
    if (replace_reads(r, symbol, replacement, reads_too)) {
      changed = true;
      if (op == op_subscript) r = expr_take_simplified(r);
    }
    e->set_right_node(r);
  }
  return changed;
}

// The same over a statement's expression, simplifying each changed value; whether it changed.
bool replace_in_statement(statement_record* s, int32_t symbol, const expression_node* replacement, bool reads_too) {
  expression_node* e = s->stmt_expression;
  if (e == nullptr) return false;
  auto operand = [&](expression_node* node, bool left) {
    expression_node* x = left ? node->left_node() : node->right_node();
    const bool changed = replace_reads(x, symbol, replacement, reads_too);
    // The left side of an assignment is a target, not a value, and is not simplified as a whole;
    // its subscripts were already simplified in replace_reads.
    if (changed && !(left && node->type_of_operation == op_assign)) x = expr_take_simplified(x);
    if (left)
      node->set_left_node(x);
    else
      node->set_right_node(x);
    return changed;
  };
  if (e->type_of_operation == op_assign) {
    // Both sides are rewritten before the results are combined. Put directly into the ||
    // expression, a change on the left would leave the right side untouched.
    const bool l = operand(e, true);
    const bool r = operand(e, false);
    return l || r;
  }
  // A DO statement holds its bounds in a chain of clauses. Only the left operand of each clause is
  // rewritten, and the chain through the right sons stays intact.
  if (do_clause_rank(e->type_of_operation) != 0) {
    bool changed = false;
    for (expression_node* c = e; c != nullptr && do_clause_rank(c->type_of_operation) != 0; c = c->right_node())
      if (op_has_left(c->type_of_operation) && operand(c, true)) changed = true;
    return changed;
  }
  if (!replace_reads(s->stmt_expression, symbol, replacement, reads_too)) return false;
  s->stmt_expression = expr_take_simplified(s->stmt_expression);
  return true;
}

bool add_in_32_bits(int64_t a, int64_t b) {
  // The sum is formed in 64 bits so that leaving the 32-bit range can be seen: 2147483647 + 1
  // gives 2147483648 and false.
  const int64_t sum = a + b;
  return sum >= std::numeric_limits<int32_t>::min() && sum <= std::numeric_limits<int32_t>::max();
}

// Copies the first trip before the loop and rewrites the selected candidates' reads in the loop.
bool peel_first_trip(const std::vector<candidate*>& selected) {
  // All refusals come before the loop itself is touched. Once the copy exists the function runs to
  // its end, so a false result means the loop still has its old bounds and reads.
  peel_state& s = st();
  block_record* loop = s.loop;
  statement_record* do_stmt = loop->block_first;
  expression_node* chain = loop_do_chain(loop);
  expression_node* index_cell = loop_clause(chain, op_do_index);
  expression_node* lower_cell = loop_clause(chain, op_do_initial);
  expression_node* upper_cell = loop_clause(chain, op_do_limit);
  expression_node* step_cell = loop_clause(chain, op_do_step);
  if (index_cell == nullptr) {
    msg_report_stmt(msg_no_index, do_stmt);
    return false;
  }
  if (lower_cell == nullptr || upper_cell == nullptr) return false;
  expression_node* step = step_cell != nullptr ? step_cell->left_node() : nullptr;
  // A loop without a step clause advances by 1.
  int64_t step_value = 1;
  if (step != nullptr) {
    if (step->type_of_operation != op_constant || !loop_integer_type(step->type)) {
      msg_report_stmt(msg_step_not_constant, do_stmt);
      return false;
    }
    step_value = step->left_value();
    if (step_value == 0) {
      msg_report_stmt(msg_step_zero, do_stmt);
      return false;
    }
  }
  expression_node* lower = lower_cell->left_node();
  expression_node* upper = upper_cell->left_node();
  if (lower == nullptr || upper == nullptr) return false;
  // The bounds are read again after the copy has run: none may read a scalar the body assigns.
  std::vector<int32_t> bound_scalars;
  collect_scalars(lower, bound_scalars);
  collect_scalars(upper, bound_scalars);
  for (int32_t symbol : bound_scalars)
    if (body_assigns(symbol)) return false;
  // A constant lower bound whose next trip leaves 32 bits: the loop stays as it is.
  int32_t lower_value = 0;
  if (expr_constant_value(lower, lower_value, 0) && !add_in_32_bits(lower_value, step_value)) return false;

  // The copy, entered from the DO statement's way in.
  statement_record* first = s.body_first;
  // The first trip begins where the DO statement's flow enters the body, which need not be the
  // lexically first statement; that one is only the fallback.
  for (int32_t k = 0; k < do_stmt->flow_succ_count; ++k) {
    statement_record* t = do_stmt->flow_succs[k];
    if (t != nullptr && order_abs(t) >= s.first_number && order_abs(t) <= s.last_number) {
      first = t;
      break;
    }
  }
  statement_record* anchor = nullptr;
  // One predecessor of the DO statement is the loop's end, the way back for the next trip. The
  // copy must hang on another one, so that it is entered from outside the loop.
  for (int32_t k = 0; k < do_stmt->flow_pred_count && anchor == nullptr; ++k)
    if (do_stmt->flow_preds[k] != loop->block_last) anchor = do_stmt->flow_preds[k];
  if (anchor == nullptr) return false;
  statement_record* result = nullptr;
  statement_record* copy = stmt_range_copy(first, s.body_last, nullptr, do_stmt, anchor, result, false, false);
  if (copy == nullptr) return false;
  for (statement_record* c = copy; c != nullptr && c != do_stmt;) {
    // Taken before the statement may be deleted below.
    statement_record* next = c->lexical_succ;
    if (c->block == loop) c->block = loop->block_outer;
    if (c->type_of_statement == stmt_kind_continue ||
        (c->type_of_statement == stmt_kind_target && c->flow_pred_count == 1 && c->flow_preds[0] == c->lexical_pred)) {
      // The start of the copy moves along when its first statement goes. If nothing survives, copy
      // ends up at the DO statement, which the guard step tests for.
      if (c == copy) copy = next;
      expr_dispose(c->stmt_expression);
      delete_statement(c);
    } else {
      // In the peeled trip the index equals the lower bound: with a lower bound of 1, b(i) becomes
      // b(1). Reads of the selected variables stay as they are, since in this trip they need the
      // value from before the loop.
      replace_in_statement(c, s.index, lower, true);
      msg_report_stmt(msg_statement_copied, c);
    }
    c = next;
  }

  // The reads of each selected variable in the loop.
  for (candidate* c : selected) {
    // The definition itself stays in the loop, so v is still set there. Selected values read no
    // live candidate, so rewriting the reads of one does not disturb the value pointers of the
    // others selected with it.
    statement_record* d = c->definition;
    expression_node* replacement = nullptr;
    if (step != nullptr) {
      // With step 2 and k = i + 3 the reads before the definition become i + 1. At i = 5 that is
      // 6, the value the trip with i = 3 had stored.
      replacement = expr_make_op(expr_copy(c->value), op_subtract, expr_copy(step));
    } else {
      expression_node* one = expr_make_int_constant(1);
      one->type = lower->type;
      replacement = expr_make_op(expr_copy(c->value), op_subtract, one);
    }
    replacement->type = c->value->type;
    replacement->shape = shape_scalar;
    replacement = expr_take_simplified(replacement);
    for (statement_record* x = s.body_first; x != nullptr && x != d; x = x->lexical_succ)
      if (replace_in_statement(x, c->symbol, replacement, false)) {
        x->stmt_flags |= stmt_flag_restructured;
        msg_report_stmt(msg_changed_statement, x);
      }
    expr_dispose(replacement);
    // Past the definition the current trip's value is in force, so these reads get f without the
    // subtraction.
    if (d != s.body_last) {
      replacement = expr_copy(c->value);
      replacement = expr_take_simplified(replacement);
      for (statement_record* x = d->lexical_succ; x != nullptr; x = x->lexical_succ) {
        if (replace_in_statement(x, c->symbol, replacement, false)) {
          x->stmt_flags |= stmt_flag_restructured;
          msg_report_stmt(msg_changed_statement, x);
        }
        if (x == s.body_last) break;
      }
      expr_dispose(replacement);
    }
  }

  // The loop may now run no trips; a loop that could already gets the guard.
  if ((loop->block_flags2 & block_flag2_zero_trip) == 0) {
    // A clear flag means the loop ran at least once, so the copy needs no condition, but bounds 1
    // to 1 now become 2 to 1. A second round on the same loop finds the flag set and takes the
    // guarded branch.
    loop->block_flags2 |= block_flag2_zero_trip;
  } else if (copy != do_stmt) {
    // The copied trip may run only if the original loop would have had one: upper >= lower, or
    // upper <= lower for a negative step. With bounds 5 to 3 and step 1 the test fails, and both
    // the copy and the loop are skipped.
    expression_node* condition =
        expr_make_op(expr_copy(upper), step_value < 0 ? op_le : op_ge, expr_copy(lower));
    statement_record* if_stmt = nullptr;
    statement_record* end_if = nullptr;
    stmt_enclose_in_if_else(copy, loop->block_last, condition, do_stmt->line, if_stmt, loop->block_last, end_if);
    // Without a trip the original loop still left its index at the lower bound.
    statement_record* else_stmt = if_stmt->flow_succs[1];
    statement_record* index_set = nullptr;
    stmt_create(index_set, stmt_kind_assignment,
                expr_make_op(expr_copy(index_cell->left_node()), op_assign, expr_copy(lower)), do_stmt->line, 0,
                nullptr, else_stmt, false, nullptr, nullptr);
    msg_report_stmt(msg_guard_inserted, if_stmt);
  }

  // The loop starts one step later.
  expression_node* next = nullptr;
  if (step != nullptr) {
    // The old lower bound is moved into the sum, not copied, so each use of it in the copy and the
    // guard has to be made before this point. A lower bound of 1 with step 2 becomes 3.
    next = expr_make_op(lower, op_add, expr_copy(step));
  } else {
    expression_node* one = expr_make_int_constant(1);
    one->type = lower->type;
    next = expr_make_op(lower, op_add, one);
  }
  lower_cell->set_left_node(expr_take_simplified(next));
  return true;
}

// Brings the live candidates up to date after definitions have been rewritten or others dropped.
// The flags of all are cleared before any definition is scanned, because scanning one definition
// sets flags on other candidates.
void refresh_live() {
  for (candidate& c : st().candidates) {
    if (c.dropped) continue;
    c.read_by_definition = false;
    c.depends_on_candidate = false;
    c.value = c.definition->stmt_expression->right_node();
  }
  for (candidate& c : st().candidates)
    if (!c.dropped) scan_uses(c.definition);
}

}  // namespace

// Peels as many trips as the candidates need and returns true if at least one was peeled. The
// steps build on each other: numbering, flow marks, definitions, uses, then rounds of selecting
// and peeling.
bool peel_loop(block_record* loop) {
  peel_state& s = st();
  expression_node* index_cell = loop_clause(loop_do_chain(loop), op_do_index);
  if (index_cell == nullptr) return false;
  const expression_node* index = index_cell->left_node();
  if (index == nullptr || (index->type_of_operation != op_ref_def && index->type_of_operation != op_ref_read))
    return false;
  statement_record* do_stmt = loop->block_first;
  statement_record* end = loop->block_last;
  if (do_stmt == nullptr || end == nullptr || do_stmt == end || do_stmt->lexical_succ == end) return false;
  s.loop = loop;
  s.index = index->right_value();
  s.body_first = do_stmt->lexical_succ;
  s.body_last = end->lexical_pred;
  s.first_number = number_statements(s.body_first, s.body_last);
  s.last_number = s.counter;
  const int32_t count = s.last_number - s.first_number + 1;
  if (count == 2 || count > peel_max_body_statements) return false;
  // The flow test has to come before the search for definitions, which relies on the negative
  // marks it leaves.
  if (body_has_bad_flow() || body_has_call()) return false;

  s.candidates.clear();
  for (statement_record* x = s.body_first; x != nullptr; x = x->lexical_succ) {
    find_candidates(x);
    if (x == s.body_last) break;
  }
  if (s.candidates.empty()) return false;
  // Starts only when the definitions are all known, since the reads that matter stand above their
  // definition.
  for (statement_record* x = s.body_last; x != nullptr; x = x->lexical_pred) {
    scan_uses(x);
    if (x == s.body_first) break;
  }
  // If nothing reads the variable above its definition, no read sees the previous trip's value and
  // peeling would gain nothing for it.
  for (candidate& c : s.candidates)
    if (!c.read_before) c.dropped = true;
  refresh_live();

  bool peeled = false;
  // Each further round peels one more trip. The loop ends because a successful round removes at
  // least one candidate; two that read each other are never selected, and the empty selection
  // stops it.
  for (;;) {
    bool live = false;
    for (const candidate& c : s.candidates) live = live || !c.dropped;
    if (!live) break;
    std::vector<candidate*> selected = select_candidates();
    if (selected.empty()) break;
    if (!peel_first_trip(selected)) break;
    if (!peeled) msg_report_stmt(msg_iteration_peeled, loop->block_first);
    peeled = true;
    for (candidate* c : selected) {
      c->dropped = true;
      c->definition->stmt_flags |= stmt_flag_wraparound_peeled;
      block_set_add(c->symbol, loop);
    }
    std::vector<candidate> kept;
    for (const candidate& c : s.candidates)
      if (!c.dropped) kept.push_back(c);
    // This replaces the list the selected pointers refer to, so they must not be used after it.
    s.candidates = kept;
    refresh_live();
  }
  s.candidates.clear();
  return peeled;
}

namespace {

bool peel_candidate_kind(int32_t kind) {
  return kind != block_kind_none && kind != block_kind_while && kind != block_kind_box &&
         kind != block_kind_unit_header && kind != block_kind_unit && kind != block_kind_copy_region;
}

void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    // Either feature bit is enough. The block is handled before its inner blocks, which then
    // number their own bodies afresh with higher numbers.
    if ((b->feature_flags & (optimize_level_3 | feature_scalaropt_1)) != 0 && peel_candidate_kind(b->block_kind))
      peel_loop(b);
    if (b->block_inner != nullptr) walk_blocks(b->block_inner);
  }
}

}  // namespace

// Runs the peeling over the block tree of the current unit. The state is reset on entry and exit,
// so no pointer to a loop or statement outlives the phase.
void peel_wraparound_phase() {
  peel_state& s = st();
  s = peel_state{};
  s.ran_temputil = !temputil_initialised();
  if (s.ran_temputil) temputil_module_init();
  // Old contents of scratch3 could fall into a body's number range and make a jump out of the loop
  // look internal, so the field starts at 0; it is zeroed again at the end.
  stmt_fill_scratch3(0);
  s.counter = 0;
  if (current_unit_globals.root_block != nullptr) walk_blocks(current_unit_globals.root_block);
  stmt_fill_scratch3(0);
  if (s.ran_temputil) temputil_clear_initialised();
  s = peel_state{};
}

}  // namespace lor
