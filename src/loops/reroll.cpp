// Rerolling of hand-unrolled loop bodies (see the header).
#include "loops/reroll.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"
#include "loops/loop_clauses.hpp"

namespace lor {
namespace {

constexpr int32_t msg_rerolled_statement = 70001;
constexpr int32_t msg_standardized_by_rerolling = 70139;

// An index variable: the loop's own index, or a variable the body derives from one.
struct index_record {
  int32_t symbol = 0;
  bool negative = false;  // runs against the loop index
  statement_record* definition = nullptr;
};

// Working state of one examination. reroll_try_loop sets through_parent, examine fills the rest,
// and the two shape matchers read it. There is a single instance behind st(), so an examination
// cannot be nested inside another.
struct reroll_state {
  block_record* loop = nullptr;
  int32_t step = 0;
  int32_t index = 0;
  // True once the search has moved from the given loop to one around it. The body then holds inner
  // loops, and statement_groups asks for the extra row check.
  bool through_parent = false;
  std::vector<index_record> records;  // newest last
  // Assignments of the body in lexical order. For the group shape, copy c occupies entries c *
  // group up to (c + 1) * group - 1.
  std::vector<statement_record*> counted;
  // Assignments in one copy: the size of counted divided by step. Six assignments under step 3
  // give groups of 2.
  int32_t group = 0;
};

reroll_state& st() {
  static reroll_state state;
  return state;
}

// Searches from the newest record back. The pointer goes into the records vector, so it holds only
// until that vector is changed or cleared.
const index_record* find_record(int32_t symbol) {
  for (auto it = st().records.rbegin(); it != st().records.rend(); ++it)
    if (it->symbol == symbol) return &*it;
  return nullptr;
}

// Sees through parentheses and negation, so -(4) yields -4. On false the caller's value is left as
// it was.
bool integer_value(const expression_node* e, int64_t& value) {
  if (e == nullptr) return false;
  if (e->type_of_operation == op_paren) return integer_value(e->right_node(), value);
  if (e->type_of_operation == op_negate) {
    if (!integer_value(e->right_node(), value)) return false;
    value = -value;
    return true;
  }
  if (e->type_of_operation != op_constant || !loop_integer_type(e->type)) return false;
  value = e->left_value();
  return true;
}

// Accepts just the listed forms; a division, a call or an array element counts as varying. A
// variable passes whenever it has no record, even if the body assigns it. That leniency only makes
// match_index_form accept more, and an accepted definition makes examine refuse the loop.
bool is_invariant(const expression_node* e) {
  if (e == nullptr) return false;
  switch (e->type_of_operation) {
    case op_ref_use: return find_record(e->right_value()) == nullptr;
    case op_constant: return loop_integer_type(e->type);
    case op_add:
    case op_subtract:
    case op_multiply: return is_invariant(e->left_node()) && is_invariant(e->right_node());
    case op_paren: return is_invariant(e->right_node());
    default: return false;
  }
}

// Whether e is ± (an index variable) ± (invariant terms); the base's record and sign.
bool match_index_form(const expression_node* e, bool negated, const index_record*& base, bool& base_negated) {
  if (e == nullptr) return false;
  switch (e->type_of_operation) {
    case op_ref_use:
      base = find_record(e->right_value());
      base_negated = negated;
      return base != nullptr;
    case op_negate: return match_index_form(e->right_node(), !negated, base, base_negated);
    case op_add:
    case op_subtract: {
      // The right operand of a subtraction takes the opposite sign, so n - i matches with base i
      // and base_negated true.
      const bool right_negated = e->type_of_operation == op_subtract ? !negated : negated;
      // One side must be invariant while the other leads to the index variable. With i + i neither
      // side is invariant, so the match fails.
      if (is_invariant(e->right_node()) && match_index_form(e->left_node(), negated, base, base_negated)) return true;
      return is_invariant(e->left_node()) && match_index_form(e->right_node(), right_negated, base, base_negated);
    }
    case op_paren: return match_index_form(e->right_node(), negated, base, base_negated);
    // Of a substituted pair the left operand alone is followed.
    case op_substituted_pair: return match_index_form(e->left_node(), negated, base, base_negated);
    default: return false;
  }
}

// Whether the assignment defines an integer scalar from an index variable.
bool defines_index_variable(const statement_record* d) {
  const expression_node* e = d->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* target = e->left_node();
  // An array element or a target of another type cannot become an index variable, so those
  // assignments remain ordinary body statements.
  if (target == nullptr || target->type_of_operation != op_ref_def || !loop_integer_type(target->type)) return false;
  // The base and its sign are filled in but not used here; the answer is just whether the form
  // matched, as for k = n - i.
  const index_record* base = nullptr;
  bool base_negated = false;
  return match_index_form(e->right_node(), false, base, base_negated);
}

// Declared ahead because subscripts_differ_by and differs_by call each other.
bool differs_by(const expression_node* a, const expression_node* b, int32_t k);

// One signed addend of a flattened sum. The node is borrowed from the expression tree, which must
// outlive the list.
struct linear_term {
  const expression_node* node;
  bool subtracted;
};

// Flattens nested sums into signed terms in left-to-right order: i - (j - 2) becomes +i, -j, +2.
// Products and other operators stay whole as one term. The expression must not be null.
void linearize(const expression_node* e, std::vector<linear_term>& terms, bool negated) {
  switch (e->type_of_operation) {
    case op_add:
      linearize(e->left_node(), terms, negated);
      linearize(e->right_node(), terms, negated);
      return;
    case op_subtract:
      linearize(e->left_node(), terms, negated);
      linearize(e->right_node(), terms, !negated);
      return;
    case op_negate: linearize(e->right_node(), terms, !negated); return;
    case op_paren: linearize(e->right_node(), terms, negated); return;
    default: terms.push_back({e, negated});
  }
}

// The constant terms summed out of the list; false when the sum leaves 32 bits.
bool fold_constants(std::vector<linear_term>& terms, int64_t& constant) {
  constant = 0;
  std::vector<linear_term> rest;
  for (const linear_term& t : terms) {
    int64_t v = 0;
    // A constant of a type that integer_value refuses stays in the list as an ordinary term and is
    // compared there like the others.
    if (t.node->type_of_operation == op_constant && integer_value(t.node, v)) {
      constant += t.subtracted ? -v : v;
      // The range is tested after each addition, so a sum that leaves 32 bits midway is refused
      // even if a later term would bring it back.
      if (constant > std::numeric_limits<int32_t>::max() || constant < std::numeric_limits<int32_t>::min())
        return false;
    } else {
      rest.push_back(t);
    }
  }
  // The list is replaced only on success; after a false return the caller still has its terms
  // unchanged.
  terms = rest;
  return true;
}

// Whether subscript b is subscript a with every index variable advanced by k.
bool subscripts_differ_by(const expression_node* a, const expression_node* b, int32_t k) {
  if (a == nullptr || b == nullptr) return a == b;
  std::vector<linear_term> ta, tb;
  linearize(a, ta, false);
  linearize(b, tb, false);
  int64_t ca = 0, cb = 0;
  if (!fold_constants(ta, ca) || !fold_constants(tb, cb) || ta.size() != tb.size()) return false;
  const index_record* index_seen = nullptr;
  bool index_subtracted = false;
  for (size_t n = 0; n < ta.size(); ++n) {
    const expression_node* x = ta[n].node;
    const expression_node* y = tb[n].node;
    if (ta[n].subtracted != tb[n].subtracted || x->type_of_operation != y->type_of_operation) return false;
    if (x->type_of_operation == op_ref_use) {
      if (x->right_value() != y->right_value()) return false;
      if (const index_record* r = find_record(x->right_value())) {
        // A second index term is refused, the same variable included: i + i would move by 2k when
        // i moves by k, and the constant tests below assume a single move of k.
        if (index_seen != nullptr) return false;
        index_seen = r;
        index_subtracted = ta[n].subtracted;
      }
    } else if (!differs_by(x, y, k)) {
      return false;
    }
  }
  // With no index variable among the plain terms, any shift has already been matched inside a
  // composite term, so the constants must agree exactly.
  if (index_seen == nullptr) return ca == cb;
  // The subscript falls as the loop advances. For n - i + 3 against n - i + 2 the constants are 3
  // and 2, a difference of 1, which matches k = 1.
  if (index_seen->negative != index_subtracted) return ca - cb == k;
  // The subscript rises with the loop: i + 1 against i + 3 gives 3 - 1 = 2 and matches k = 2.
  return cb - ca == k;
}

// Walks both trees together and answers whether b is a with the index advanced by k. Index shifts
// are recognised in subscripts and in the form i against i + k; elsewhere the trees must agree in
// operator, type and operands. Two null trees match, one null tree does not.
bool differs_by(const expression_node* a, const expression_node* b, int32_t k) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->type_of_operation != b->type_of_operation) {
    while (a->type_of_operation == op_paren) a = a->right_node();
    while (b->type_of_operation == op_paren) b = b->right_node();
  }
  // Parentheses were removed above only where the two operators differed; a pair of op_paren nodes
  // is compared through its operands instead.
  const int32_t op = a->type_of_operation;
  if (op == b->type_of_operation) {
    if (a->type != b->type) return false;
    switch (op) {
      case op_ref_use:
      case op_ref_def:
      case op_ref_read:
        // An index variable read identically in both copies has not advanced, so it is a mismatch.
        // This also refuses i + 1 against i + 2 outside a subscript, since both left operands are
        // the same i.
        return a->right_value() == b->right_value() && find_record(a->right_value()) == nullptr;
      case op_subscript:
        return differs_by(a->left_node(), b->left_node(), k) &&
               subscripts_differ_by(a->right_node(), b->right_node(), k);
      case op_intrinsic_call:
        return a->left_value() == b->left_value() && differs_by(a->right_node(), b->right_node(), k);
      case op_tripcount:
      case op_loop_index:
      case op_raw_tripcount: return a->left_block() == b->left_block();
      // Outside subscripts a constant may not shift, so it has to be the same constant.
      case op_constant: return expr_match(a, b, false, false, false, false, false, false) == 0;
      default:
        // Where the operator has no operand on a side, that slot is compared as raw data rather
        // than followed as a node.
        if (op_has_left(op) ? !differs_by(a->left_node(), b->left_node(), k) : !(a->left == b->left)) return false;
        if (op_has_right(op) ? !differs_by(a->right_node(), b->right_node(), k) : !(a->right == b->right))
          return false;
        return true;
    }
  }
  // i against i + k: the index variable read as advanced.
  if (op != op_ref_use || b->type_of_operation != op_add) return false;
  const index_record* r = find_record(a->right_value());
  const expression_node* base = b->left_node();
  int64_t c = 0;
  if (r == nullptr || base == nullptr || base->type_of_operation != op_ref_use ||
      base->right_value() != a->right_value() || !integer_value(b->right_node(), c))
    return false;
  // For a record that runs against the loop index, advancing by k means adding -k.
  return c == (r->negative ? -static_cast<int64_t>(k) : k);
}

// The next statement of a group walk: an assignment or an enddo (a DO WHILE end too).
statement_record* next_group_statement(statement_record* s) {
  // DO headers, continues and targets are stepped over. Loop ends are returned, so an end that
  // falls between the copies shows up as a kind mismatch in statement_groups.
  for (s = s->lexical_succ; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment || s->type_of_statement == stmt_kind_enddo ||
        s->type_of_statement == stmt_kind_end_do)
      return s;
  return nullptr;
}

// The base symbol of a reference, through subscripts; 0 when there is none.
int32_t base_symbol(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_subscript) e = e->left_node();
  if (e != nullptr && op_is_reference(e->type_of_operation)) return e->right_value();
  return 0;
}

// The first (innermost) subscript of an element reference; nil for a plain reference.
const expression_node* first_subscript(const expression_node* e) {
  const expression_node* sub = nullptr;
  while (e != nullptr && e->type_of_operation == op_subscript) {
    // Overwritten at each step inward, so the deepest subscript is what remains.
    sub = e->right_node();
    e = e->left_node();
  }
  return sub;
}

// Whether the subscript is an index variable read plus an integer constant; that constant.
bool index_row(const expression_node* sub, int64_t& offset) {
  if (sub == nullptr) return false;
  std::vector<linear_term> terms;
  linearize(sub, terms, false);
  if (!fold_constants(terms, offset) || terms.size() != 1 || terms[0].subtracted) return false;
  const expression_node* t = terms[0].node;
  const index_record* r = t->type_of_operation == op_ref_use ? find_record(t->right_value()) : nullptr;
  return r != nullptr && !r->negative;
}

void collect_references(const expression_node* e, int32_t symbol, std::vector<const expression_node*>& out) {
  if (e == nullptr) return;
  if (e->type_of_operation == op_subscript && base_symbol(e) == symbol) {
    // An element reference is recorded whole, and its subscripts are then searched too: a(a(i))
    // adds the outer reference and the inner one. The bare array symbol under it is not added
    // separately.
    out.push_back(e);
    const expression_node* x = e;
    while (x != nullptr && x->type_of_operation == op_subscript) {
      collect_references(x->right_node(), symbol, out);
      x = x->left_node();
    }
    return;
  }
  if (op_is_reference(e->type_of_operation)) {
    if (e->right_value() == symbol) out.push_back(e);
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_has_left(op)) collect_references(e->left_node(), symbol, out);
  if (op_has_right(op)) collect_references(e->right_node(), symbol, out);
}

// Through the parent the copies run one after another over the inner loop's trips rather than
// interleaved: each copy must write only rows of arrays that no other copy touches.
bool copies_touch_own_rows() {
  const reroll_state& s = st();
  for (const statement_record* d : s.counted) {
    const expression_node* target = d->stmt_expression->left_node();
    const int32_t symbol = base_symbol(target);
    // A scalar target has no rows to keep apart, so a body that assigns one cannot go through the
    // parent.
    if (symbol == 0 || target->type_of_operation != op_subscript) return false;
    // Per copy, every reference of the array in it names one row.
    for (size_t copy = 0; copy < static_cast<size_t>(s.step); ++copy) {
      // Since statement_groups has already matched copy k as copy 0 shifted by k, one row per copy
      // keeps the copies apart: a(i,j) and a(i+1,j) under step 2 are rows 0 and 1.
      bool have = false;
      int64_t row = 0;
      for (size_t n = copy * s.group; n < (copy + 1) * s.group; ++n) {
        std::vector<const expression_node*> refs;
        collect_references(s.counted[n]->stmt_expression, symbol, refs);
        for (const expression_node* r : refs) {
          int64_t offset = 0;
          if (r->type_of_operation != op_subscript || !index_row(first_subscript(r), offset)) return false;
          // A copy that touches two rows, as in a(i,j) = a(i+1,j), would read a row that another
          // copy writes.
          if (have && offset != row) return false;
          have = true;
          row = offset;
        }
      }
    }
  }
  return true;
}

// The sum is made in 64 bits and stored even when the answer is false.
bool add_checked(int64_t a, int64_t b, int64_t& out) {
  out = a + b;
  return out >= std::numeric_limits<int32_t>::min() && out <= std::numeric_limits<int32_t>::max();
}

// type_none leaves the type the node was built with.
expression_node* typed(expression_node* e, int32_t type) {
  if (type != type_none) e->type = type;
  return e;
}

expression_node* int_constant(int64_t v, int32_t type) {
  return typed(expr_make_int_constant(static_cast<int32_t>(v)), type);
}

// The new upper bound of the rerolled loop, its step cell dropped and 70139 reported; false, and
// nothing changed, when constant bound arithmetic leaves 32 bits.
bool standardize_bounds() {
  reroll_state& s = st();
  block_record* loop = s.loop;
  expression_node* chain = loop_do_chain(loop);
  expression_node* lower_cell = loop_clause(chain, op_do_initial);
  expression_node* upper_cell = loop_clause(chain, op_do_limit);
  expression_node* lower = lower_cell->left_node();
  expression_node* upper = upper_cell->left_node();
  const int32_t type = upper->type;
  // With the zero-trip flag clear the loop body runs at least once, so the trip count below is
  // held to 1 or more.
  const bool one_trip = (loop->block_flags2 & block_flag2_zero_trip) == 0;
  const int64_t step = s.step;
  int64_t l = 0, u = 0;
  const bool lower_constant = integer_value(lower, l);
  expression_node* bound = nullptr;
  if (lower_constant && integer_value(upper, u)) {
    // Trip count as (u - l + step) / step. For l = 1, u = 10, step = 4 the span is 13 and gives 3
    // trips.
    const int64_t span = u - l + step;
    // Integer division truncates toward zero, so a negative span is rounded down by hand: -3 with
    // step 4 gives -1, not 0.
    int64_t trips = span >= 0 ? span / step : -((-span + step - 1) / step);
    if (trips < (one_trip ? 1 : 0)) trips = one_trip ? 1 : 0;
    // The last index value the unrolled copies reached, which may lie beyond the old limit: 3 * 4
    // + 1 - 1 = 12 where u was 10. Zero trips give l - 1, an empty range.
    const int64_t last = trips * step + l - 1;
    int64_t after = 0;
    // One past the last value must fit as well, since the index steps there when the loop ends.
    if (last < std::numeric_limits<int32_t>::min() || last > std::numeric_limits<int32_t>::max() ||
        !add_checked(last, 1, after))
      return false;
    bound = int_constant(last, type);
  } else {
    // Goes into the tree only when the lower bound is not constant; the other branches build their
    // own constants and dispose of this node.
    expression_node* step_node = int_constant(step, type);
    expression_node* trips = nullptr;
    if (!lower_constant) {
      trips = expr_make_op(expr_make_op(expr_make_op(expr_copy(upper), op_subtract, expr_copy(lower)), op_add,
                                        step_node),
                           op_divide, int_constant(step, type));
    } else if (l == step) {
      // Here upper - l + step is just upper, so nothing needs to be added.
      expr_dispose(step_node);
      trips = expr_make_op(expr_copy(upper), op_divide, int_constant(step, type));
    } else if (l < step) {
      // For l = 1 and step 4 this builds (upper + 3) / 4; with upper = 10 it yields 3, as the
      // constant path does.
      expr_dispose(step_node);
      trips = expr_make_op(expr_make_op(expr_copy(upper), op_add, int_constant(step - l, type)), op_divide,
                           int_constant(step, type));
    } else {
      expr_dispose(step_node);
      trips = expr_make_op(expr_make_op(expr_copy(upper), op_subtract, int_constant(l - step, type)), op_divide,
                           int_constant(step, type));
    }
    if (one_trip) {
      // Builds max(1, trips) to keep the single guaranteed trip when the limit lies below the
      // lower bound.
      expression_node* args =
          expr_make_op(int_constant(1, type), op_list, expr_make_op(trips, op_list, nullptr));
      trips = expr_make_call(intrinsic_max, args, false);
      trips->type = type;
    }
    // Trips times step plus the lower bound less 1; for l = 1 that extra part is zero and is left
    // out of the tree.
    bound = expr_make_op(trips, op_multiply, int_constant(step, type));
    if (!lower_constant)
      bound = expr_make_op(expr_make_op(bound, op_add, expr_copy(lower)), op_subtract, int_constant(1, type));
    else if (l != 1)
      bound = expr_make_op(bound, op_add, int_constant(l - 1, type));
  }
  // The old limit goes only now, because the branches above copied from it.
  expr_dispose(upper);
  upper_cell->set_left_node(bound);
  // Drop the step cell: the loop now counts by 1.
  for (expression_node* c = chain; c != nullptr && do_clause_rank(c->type_of_operation) != 0; c = c->right_node()) {
    expression_node* next = c->right_node();
    if (next != nullptr && next->type_of_operation == op_do_step) {
      c->set_right_node(next->right_node());
      // Cut off from its successors before disposal, so the clauses after the step stay in the
      // chain.
      next->set_right_node(nullptr);
      expr_dispose(next);
      break;
    }
  }
  msg_report_stmt(msg_standardized_by_rerolling, loop->block_first);
  return true;
}

// Answers true for a dereference, a member access, or a subscript whose base is not a plain
// reference or has pointer type, anywhere in the term.
bool term_uses_pointer(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_deref || op == op_member) return true;
  if (op == op_subscript) {
    const expression_node* base = e;
    while (base != nullptr && base->type_of_operation == op_subscript) base = base->left_node();
    if (base == nullptr || !op_is_reference(base->type_of_operation) || base->type == type_pointer) return true;
  }
  return (op_has_left(op) && term_uses_pointer(e->left_node())) || (op_has_right(op) && term_uses_pointer(e->right_node()));
}

// Matches v = v + t1 + ... + ts, or the same with subtraction throughout, and keeps the first
// term. With step 2, s = s + a(i) + a(i+1) becomes s = s + a(i). Checks come first;
// standardize_bounds is the first call that changes anything.
bool single_statement() {
  reroll_state& s = st();
  statement_record* d = s.counted.front();
  expression_node* assign = d->stmt_expression;
  if (assign == nullptr || assign->type_of_operation != op_assign) return false;
  expression_node* target = assign->left_node();
  expression_node* sum = assign->right_node();
  if (sum == nullptr || (sum->type_of_operation != op_add && sum->type_of_operation != op_subtract)) return false;
  const int32_t op = sum->type_of_operation;
  std::vector<expression_node*> nodes;  // top first
  // The sum nests to the left, so following left operands visits ts first and t1 last. It stops
  // after step nodes, which leaves the accumulator under the last one.
  for (expression_node* n = sum; n != nullptr && n->type_of_operation == op; n = n->left_node()) {
    nodes.push_back(n);
    if (static_cast<int32_t>(nodes.size()) == s.step) break;
  }
  if (static_cast<int32_t>(nodes.size()) != s.step) return false;
  expression_node* ns = nodes.back();
  expression_node* rest = ns->left_node();
  // The rest must be the accumulator itself.
  int32_t accumulator = 0;
  if (target->type_of_operation == op_ref_def) {
    if (rest == nullptr || rest->type_of_operation != op_ref_use || rest->right_value() != target->right_value())
      return false;
    accumulator = target->right_value();
  } else if (target->type_of_operation == op_subscript) {
    if (expr_match(rest, target, false, true, false, false, false, false) != 0) return false;
    accumulator = base_symbol(target);
    const expression_node* base = target;
    while (base->type_of_operation == op_subscript) base = base->left_node();
    if (base->type == type_pointer) return false;
  } else {
    return false;
  }
  if (accumulator == 0) return false;
  // The target must not move with the index.
  std::vector<const expression_node*> refs;
  // A target such as a(i) names a new element on each trip and is no accumulator, so any index
  // variable inside it refuses the match.
  for (const index_record& r : s.records) {
    refs.clear();
    collect_references(target, r.symbol, refs);
    if (!refs.empty()) return false;
  }
  std::vector<expression_node*> terms;  // t1 first
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) terms.push_back((*it)->right_node());
  for (expression_node* t : terms) {
    // A term that reads the accumulator would see a different partial sum once the terms are
    // spread over separate trips.
    if (expr_references_symbol(accumulator, t)) return false;
    // A term read through a pointer may be the accumulator itself, which the rerolled loop
    // updates between the terms.
    if (term_uses_pointer(t) && (target->type_of_operation != op_ref_def ||
                                 upcall::ptr_symbol_is_address_taken(accumulator)))
      return false;
  }
  for (int32_t j = 1; j < s.step; ++j)
    if (!differs_by(terms[0], terms[j], j)) return false;
  // After this the loop counts by 1, so nothing below may refuse the match any more.
  if (!standardize_bounds()) return false;
  // R becomes the rest combined with t1.
  expression_node* kept = expr_copy(ns);
  expression_node* old = assign->right_node();
  assign->set_right_node(kept);
  expr_dispose(old);
  d->stmt_flags |= stmt_flag_restructured;
  msg_report_stmt(msg_rerolled_statement, d);
  return true;
}

// Compares every later copy with the first, shifted by its distance, then deletes the later
// copies. Nothing is altered until the comparisons and the bound arithmetic have succeeded.
bool statement_groups() {
  reroll_state& s = st();
  statement_record* first = s.counted.front();
  statement_record* b = first;
  // Leaves b on the first statement of the second copy, which is also where deletion starts.
  for (int32_t n = 0; n < s.group && b != nullptr; ++n) b = next_group_statement(b);
  statement_record* second_copy = b;
  // x returns to the first copy on each round while b runs on, so copy k is tested against the
  // first with shift k and not against its neighbour.
  for (int32_t k = 1; k < s.step; ++k) {
    statement_record* x = first;
    for (int32_t j = 0; j < s.group; ++j) {
      if (x == nullptr || b == nullptr || x->type_of_statement != b->type_of_statement) return false;
      if (!differs_by(x->stmt_expression, b->stmt_expression, k)) return false;
      x = next_group_statement(x);
      b = next_group_statement(b);
    }
  }
  if (s.through_parent && !copies_touch_own_rows()) return false;
  if (second_copy == nullptr || !standardize_bounds()) return false;
  statement_record* end = s.loop->block_last;
  for (statement_record* d = second_copy; d != nullptr && d != end;) {
    // Read before the statement may be deleted.
    statement_record* next = d->lexical_succ;
    // Loop ends, continues and targets stay in place; the inner loops around the kept copy still
    // need their ends.
    if (d->type_of_statement == stmt_kind_assignment) {
      expr_dispose(d->stmt_expression);
      delete_statement(d);
    }
    d = next;
  }
  return true;
}

// Whether an inner loop's control mentions an index variable.
bool inner_control_uses_index(const statement_record* do_stmt) {
  for (const index_record& r : st().records)
    if (expr_references_symbol(r.symbol, do_stmt->stmt_expression)) return true;
  return false;
}

// Checks the clauses, records the loop index, collects the body's assignments and hands over to
// one of the two shapes. On false the loop is unchanged, but the state may be half filled;
// reroll_try_loop clears the vectors.
bool examine(block_record* loop) {
  reroll_state& s = st();
  expression_node* chain = loop_do_chain(loop);
  expression_node* index_cell = loop_clause(chain, op_do_index);
  expression_node* lower_cell = loop_clause(chain, op_do_initial);
  expression_node* upper_cell = loop_clause(chain, op_do_limit);
  expression_node* step_cell = loop_clause(chain, op_do_step);
  if (index_cell == nullptr || lower_cell == nullptr || upper_cell == nullptr) return false;
  const expression_node* index = index_cell->left_node();
  if (index == nullptr || index->type_of_operation != op_ref_def || !loop_integer_type(index->type)) return false;
  if (lower_cell->left_node() == nullptr || !loop_integer_type(lower_cell->left_node()->type) ||
      upper_cell->left_node() == nullptr || !loop_integer_type(upper_cell->left_node()->type))
    return false;
  int64_t step = 0;
  if (step_cell == nullptr || !integer_value(step_cell->left_node(), step) || step <= 1 || step >= 100) return false;
  s.loop = loop;
  s.step = static_cast<int32_t>(step);
  s.index = index->right_value();
  s.records.clear();
  s.counted.clear();
  // The loop's own index is the base record, with the DO statement as its definition.
  s.records.push_back({s.index, false, loop->block_first});
  for (statement_record* q = loop->block_first->lexical_succ; q != nullptr && q != loop->block_last;
       q = q->lexical_succ) {
    switch (q->type_of_statement) {
      case stmt_kind_assignment:
        if (expr_holds_call(q->stmt_expression, call_meaning::function)) return false;
        // A derived index variable keeps the value of the last trip after the loop, which
        // rerolling would change.
        if (defines_index_variable(q)) return false;
        s.counted.push_back(q);
        break;
      case stmt_kind_do:
        // An inner loop is accepted only before the first assignment, so the assignments sit
        // together below the inner DO headers.
        if (!s.counted.empty() || !s.through_parent || inner_control_uses_index(q)) return false;
        break;
      case stmt_kind_enddo:
      case stmt_kind_end_do: break;
      case stmt_kind_continue:
      case stmt_kind_target:
        // More than one way in means a jump lands here, and the body is no longer a straight run.
        if (q->flow_pred_count > 1) return false;
        break;
      default: return false;
    }
  }
  const int32_t count = static_cast<int32_t>(s.counted.size());
  // The step is at least 2, so a lone assignment can only be the reduction shape. Through the
  // parent it falls to the next test, which refuses it.
  if (count == 1 && !s.through_parent) return single_statement();
  if (count == 0 || count % s.step != 0) return false;
  s.group = count / s.step;
  return statement_groups();
}

void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (b->block_inner != nullptr) {
      // A loop containing other blocks is not tried directly; it is reached only from an inner
      // loop by way of reroll_try_loop.
      walk_blocks(b->block_inner);
    } else if (b->block_kind == block_kind_wrapped_loop && (b->feature_flags & feature_scalaropt_2) != 0 &&
               (b->feature_flags & feature_roundoff_1) != 0) {
      reroll_try_loop(b);
    }
  }
}

}  // namespace

// Climbs from the loop outward to the first one with a step clause and examines that one alone;
// its result is final. A loop without an index clause ends the search.
bool reroll_try_loop(block_record* loop) {
  reroll_state& s = st();
  s.through_parent = false;
  // Without a step, the loop around is tried instead.
  for (block_record* b = loop; b != nullptr && b->block_kind == block_kind_wrapped_loop; b = b->block_outer) {
    expression_node* chain = loop_do_chain(b);
    if (loop_clause(chain, op_do_index) == nullptr) return false;
    if (loop_clause(chain, op_do_step) != nullptr) {
      const bool done = examine(b);
      // The records and the list point at statements, some of which may just have been deleted, so
      // they are emptied whatever the result.
      s.records.clear();
      s.counted.clear();
      return done;
    }
    s.through_parent = true;
  }
  return false;
}

void reroll_phase() {
  // State is reset before and after the phase, so no statement or block pointers carry over
  // between units.
  st() = reroll_state{};
  if (current_unit_globals.root_block != nullptr) walk_blocks(current_unit_globals.root_block);
  st() = reroll_state{};
}

}  // namespace lor
