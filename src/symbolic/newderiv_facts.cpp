// Range facts of the derivation pass: entering, combining, preferring, joining, moving and
// forgetting facts over the levels of the assertion database.
#include "symbolic/newderiv_facts.hpp"

#include <bit>
#include <vector>

#include "dependence/address_taken.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_builders.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_sign.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// One entry of the stack of enclosing levels.
struct newderiv_level_stack_record {
  // Borrowed from the caller of newderiv_level_stack_push and used when facts are forgotten, so
  // the level must outlive its stack entry.
  assertdb_level* level = nullptr;
  newderiv_level_stack_record* link = nullptr;
};

// The one piece of state that outlasts a call here; the facts themselves live in the levels of the
// assertion database. Assigning a fresh value to it is the reset.
struct newderiv_facts_state {
  bool initialised = false;
  typed_registry<newderiv_level_stack_record> stack_records;
  newderiv_level_stack_record* stack_top = nullptr;
};
newderiv_facts_state st;

bool is_symref(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
// Reads the symbol number out of the right cell, so the node must already have passed is_symref.
int32_t symref_symbol(const expression_node* e) { return e->right.value(); }
bool is_range(const expression_node* e) { return e != nullptr && e->type_of_operation == op_interval; }
bool is_infinity(const expression_node* e) { return e != nullptr && e->type_of_operation == op_infinity; }
bool is_infinity_of_sign(const expression_node* e, int32_t sign) {
  int32_t s = 0;
  return is_infinity(e) && alg_get_infinity_sign(e, s) && s == sign;
}
bool is_fact_operator(int32_t op) { return op == op_eq || op == op_ne; }
// expr_match yields 0 for a match, hence the comparison with zero.
bool structurally_equal(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, false, false, false, false) == 0;
}
// A variable the facts may be about: qualifying and not a named constant.
bool fact_symbol(int32_t symbol) {
  bool is_constant = false;
  int32_t value = 0;
  return newderiv_symbol_qualifies(symbol, is_constant, value) && !is_constant;
}
// Also true for a variable whose value is known, because newderiv_symbol_qualifies reports both
// cases as constants. fact_symbol is false for exactly these, so no facts are entered about them.
bool named_constant(int32_t symbol) {
  bool is_constant = false;
  int32_t value = 0;
  return newderiv_symbol_qualifies(symbol, is_constant, value) && is_constant;
}

// A new node over the operands (taken over), of the type given, hashed.
expression_node* make_node(int32_t op, expression_node* left, expression_node* right, int32_t type) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  if (left != nullptr) n->set_left_node(left);
  if (right != nullptr) n->set_right_node(right);
  n->type = type;
  n->shape = expr_shape_scalar;
  // Hashed last, once the operator, operands, type and shape are all in place.
  alg_hash_expr(n);
  return n;
}
// The fallback to type_int covers a missing expression and one whose type is not an integer, so a
// range or literal built from it still gets an integer type.
int32_t value_type(const expression_node* e) {
  return e != nullptr && type_is_integer(e->type) ? e->type : type_int;
}
// A copy of x op value (value taken over), with the relation's type.
expression_node* make_fact(const expression_node* x, int32_t op, expression_node* value, int32_t type) {
  return make_node(op, alg_copy_rehashed(x), value, type);
}
// e + delta, on a copy of e; literal sums fold.
expression_node* shifted_copy(const expression_node* e, int32_t delta) {
  expression_node* a = alg_copy_rehashed(e);
  expression_node* d = alg_make_node(delta, value_type(e));
  return alg_make_sum(alg_cell(a), alg_cell(d), alg_context_default);
}

// The bounds of a fact's value: a range's two ends, or a single value at both ends. `ok` is false
// when an end is an infinity of the wrong side (or a single value is infinite).
struct fact_bounds {
  // Both ends point into the fact they were read from and are not owned; they are valid only as
  // long as that fact is.
  const expression_node* lo = nullptr;
  const expression_node* hi = nullptr;
  bool lo_inf = false;
  bool hi_inf = false;
  bool ok = true;
};
// For x .EQ. 5 both ends are the same node 5; for x .EQ. [1 : +inf] lo is 1 and hi_inf is set.
// Treating a single value as a span of length one lets the combining code handle both forms alike.
fact_bounds bounds_of(const expression_node* fact) {
  fact_bounds b;
  const expression_node* v = fact->right.node();
  if (is_range(v)) {
    b.lo = v->left.node();
    b.hi = v->right.node();
    b.lo_inf = is_infinity(b.lo);
    b.hi_inf = is_infinity(b.hi);
    if ((b.lo_inf && !is_infinity_of_sign(b.lo, -1)) || (b.hi_inf && !is_infinity_of_sign(b.hi, 1))) b.ok = false;
  } else {
    b.lo = b.hi = v;
    if (is_infinity(v)) b.ok = false;
  }
  return b;
}
// Both ends infinite, or structurally equal.
bool ends_agree(const expression_node* a, bool a_inf, const expression_node* b, bool b_inf) {
  // One infinite and one finite end never agree. The sign of two infinities is not compared here;
  // newderiv_combine_facts has already rejected facts with an infinity on the wrong side.
  if (a_inf || b_inf) return a_inf && b_inf;
  return structurally_equal(a, b);
}
// Knowing only that a difference is not zero does not say which bound is larger, so sign_nonzero
// counts as undecided along with the unknown classes.
bool class_undecided(sign_class_code c) { return c == 0 || c == sign_nonzero || c == sign_undecided; }
bool class_at_most_zero(sign_class_code c) {
  return c == sign_zero || c == sign_negative || c == sign_nonpositive;
}
bool class_at_least_zero(sign_class_code c) {
  return c == sign_positive || c == sign_zero || c == sign_nonnegative;
}

// Counts of the top nodes of a fact's bounds, for the preference.
struct fact_shape {
  // Each of infinite, constants and leaves runs from 0 to 2, one step per end of the span; nodes
  // is the size of the whole fact.
  int32_t infinite = 0;
  int32_t constants = 0;
  int32_t leaves = 0;
  int32_t nodes = 0;
};
int32_t tree_nodes(const expression_node* e) {
  int32_t n = 0;
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* x = stack.back();
    stack.pop_back();
    ++n;
    const int32_t op = x->type_of_operation;
    if (op_has_left(op) && x->left.node() != nullptr) stack.push_back(x->left.node());
    if (op_has_right(op) && x->right.node() != nullptr) stack.push_back(x->right.node());
  }
  return n;
}
// A named constant or integer literal counts both as a leaf and as a constant, a plain variable as
// a leaf only. A compound bound such as n + 1 counts as neither, which is how the preference tells
// it from a simple one.
void count_bound(fact_shape& s, const expression_node* b) {
  if (b == nullptr || is_infinity(b)) return;
  const int32_t op = b->type_of_operation;
  if (is_symref(b)) {
    ++s.leaves;
    if (named_constant(symref_symbol(b))) ++s.constants;
  } else if (op == op_constant) {
    int32_t v = 0;
    ++s.leaves;
    if (alg_get_integer_constant(b, v)) ++s.constants;
  } else if (!op_has_left(op) && !op_has_right(op)) {
    ++s.leaves;
  }
}
fact_shape shape_of(const expression_node* fact) {
  fact_shape s;
  const expression_node* v = fact->right.node();
  if (is_range(v)) {
    s.infinite = (is_infinity(v->left.node()) ? 1 : 0) + (is_infinity(v->right.node()) ? 1 : 0);
    count_bound(s, v->left.node());
    count_bound(s, v->right.node());
  } else if (is_infinity(v)) {
    s.infinite = 2;
  } else {
    // Counted twice on purpose, once per end: x .EQ. 5 gets constants 2 and leaves 2, the same as
    // [5 : 5], and so compares fairly with ranges.
    count_bound(s, v);
    count_bound(s, v);
  }
  s.nodes = tree_nodes(fact);
  return s;
}

// The facts a bound of x may not keep: it refers to x or holds a range.
void drop_self_references(expression_node*& fact, int32_t x) {
  // In a range only the offending end is opened: x .EQ. [x + 1 : 10] becomes x .EQ. [-inf : 10]. A
  // single value has no other end to keep, so the whole fact is disposed, and the caller must test
  // it for null afterwards.
  expression_node* v = fact->right.node();
  if (is_range(v)) {
    if (newderiv_refers_or_range(v->left.node(), x)) {
      expression_node* lo = v->left.node();
      expr_dispose(lo);
      v->set_left_node(alg_make_infinity(-1));
    }
    if (newderiv_refers_or_range(v->right.node(), x)) {
      expression_node* hi = v->right.node();
      expr_dispose(hi);
      v->set_right_node(alg_make_infinity(1));
    }
    // The range is rehashed before the fact that contains it, because replacing an end changes
    // both.
    alg_hash_expr(v);
    alg_hash_expr(fact);
  } else if (newderiv_refers_or_range(v, x)) {
    expr_dispose(fact);
  }
}

// The database calls used here take no level and work on the current one. Functions therefore
// switch levels often, and which level is current on return is part of their contract.
void make_current(assertdb_level& level) { assertdb_set_scope(level); }

}  // namespace

// Keeps a single bit, the lowest one set in either argument: 12 and 2 give 2, because bit 1 lies
// below bit 2. Zero means no attributes, and then the other argument comes back unchanged, even
// with several bits set.
int32_t newderiv_merge_attributes(int32_t a, int32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  const int32_t pa = std::countr_zero(static_cast<std::uint32_t>(a));
  const int32_t pb = std::countr_zero(static_cast<std::uint32_t>(b));
  return static_cast<int32_t>(1u << (pa < pb ? pa : pb));
}

// Accepts integer scalars only. The two outputs are cleared first, so they are defined on failure
// too; value means something only when is_constant is set.
bool newderiv_symbol_qualifies(int32_t symbol, bool& is_constant, int32_t& value) {
  is_constant = false;
  value = 0;
  if (symbol <= 0 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  if (r->shape != shape_scalar || !type_is_integer(r->type)) return false;
  // A variable with a known value is reported as a constant, whatever its symbol class.
  if ((r->flags & flag_value_known) != 0 || r->symbol_class == sym_class_constant) {
    is_constant = true;
    value = r->value;
    return true;
  }
  return r->symbol_class == sym_class_variable;
}

bool newderiv_symbol_unsafe(int32_t symbol) {
  // A number outside the symbol table is answered with true, the cautious reply, since nothing can
  // be established about it.
  if (symbol <= 0 || symbol > sym_count()) return true;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & (flag_equivalenced | flag_pointer_based)) != 0) return true;
  // Static storage (the storage-class bits) and file scope (no storage of the routine's own).
  if ((r->cflags & (cflag_extern | cflag_static)) != 0 || r->level == 0) return true;
  return ptr_symbol_is_address_taken(symbol);
}

// Enters a fact about x into T, reconciling it with the fact T already holds at the block. The
// fact is taken over, except that one with an operator other than .EQ. or .NE. stays with the
// caller. True means the fact was dealt with, not that it was stored: it may have lost to the old
// one or been dropped for referring to x. On a true return L is current; the early false returns
// do not switch levels.
bool newderiv_enter_fact(assertdb_level& L, assertdb_level& T, expression_node*& fact, block_record* block,
                         int32_t options, int32_t attributes) {
  if (fact == nullptr) return false;
  if (attributes == 0) msg_report_p1(msg_internal_error, cs("Expecting some attribute(s)"));
  // Facts from a loop index or a condition describe the state at this point of the walk, so they
  // replace an older fact that did not come from the user, without the preference being asked.
  if ((attributes & newderiv_attr_loop_index) != 0)
    options |= newderiv_opt_no_simplify | newderiv_opt_replace;
  else if ((attributes & newderiv_attr_condition) != 0)
    options |= newderiv_opt_replace;

  const int32_t op = fact->type_of_operation;
  if (!is_fact_operator(op)) return false;
  const expression_node* target = fact->left.node();
  if (!is_symref(target) || !fact_symbol(symref_symbol(target))) {
    expr_dispose(fact);
    return false;
  }
  const int32_t x = symref_symbol(target);

  if ((options & newderiv_opt_no_simplify) == 0) {
    // Simplifies a copy, so that when the call returns true the half-worked copy can be thrown
    // away and the original value used again.
    expression_node* v = expr_copy(fact->right.node());
    if (algquery_simplify_expr(v, block, alg_context_default, false)) {
      expr_dispose(v);
      v = expr_copy(fact->right.node());
    }
    expression_node* old_value = fact->right.node();
    expr_dispose(old_value);
    fact->set_right_node(v);
  }
  alg_rehash_tree(fact);
  // Done after simplifying, so that the value actually stored is the one checked for references to
  // x.
  drop_self_references(fact, x);

  int32_t attrs = attributes;
  // The forget-first option is looked at only when lookup is switched off; without
  // newderiv_opt_no_lookup it has no effect.
  if ((options & newderiv_opt_no_lookup) == 0) {
    if (fact != nullptr) {
      make_current(T);
      assertdb_iterator it;
      // The iterator stays on the entry found, and the attribute read and the deletions below rely
      // on that position.
      const expression_node* old = newderiv_find_fact(it, x, block, false);
      if (old != nullptr) {
        const int32_t old_attrs = assertdb_kind5_value(it);
        // Both facts hold at this point, so they are intersected: old x .EQ. [1 : 10] and new x
        // .EQ. [5 : 20] give x .EQ. [5 : 10].
        expression_node* c = newderiv_combine_facts(fact, attrs, old, old_attrs, block, false);
        if (c != nullptr) {
          attrs = newderiv_merge_attributes(attrs, old_attrs);
          // The old entry may go only now: the combined fact is a fresh copy, while the pointer to
          // the old one leads into the database.
          assertdb_delete_current(it, true);
          expr_dispose(fact);
          fact = c;
        } else {
          const bool new_user = (attrs & newderiv_attr_user) != 0;
          const bool old_user = (old_attrs & newderiv_attr_user) != 0;
          bool replace = false;
          // With equal standing the preference decides, and a tie goes to the new fact because
          // only a strictly preferred old one stays. Otherwise the user's word wins: an old user
          // fact is kept, and any other old fact gives way.
          if (new_user == old_user && (new_user || (options & newderiv_opt_replace) == 0))
            replace = !newderiv_prefer_fact(old, fact);
          else
            replace = !old_user;
          if (replace) {
            assertdb_delete_current(it, true);
            newderiv_forget_symbol(L, x, block);
            // Forgetting can leave L current, so T is selected again before the new fact is added.
            make_current(T);
          } else {
            expr_dispose(fact);
          }
        }
      }
    }
  } else if ((options & newderiv_opt_forget_first) != 0) {
    // newderiv_forget_symbol removes from whichever level is current, so L has to be selected
    // first.
    make_current(L);
    newderiv_forget_symbol(L, x, block);
    make_current(T);
  }

  // Null here means the fact referred to x itself or lost to the old one. Once added, the
  // expression belongs to the database, and the caller's pointer is cleared so that it is not
  // disposed twice.
  if (fact != nullptr) {
    make_current(T);
    assertdb_add_equality_value(fact, block, attrs, 0, 0);
    fact = nullptr;
  }
  make_current(L);
  // Marked even if no fact was stored, because the symbol changes whether or not anything is known
  // about its new value.
  if ((options & newderiv_opt_mark_modified) != 0) newderiv_mark_modified(x, block);
  return true;
}

// Takes a snapshot of the current level, so callers can switch levels and add or delete entries
// while working through the list. Each fact in it is a copy that the caller must dispose or hand
// on.
std::vector<newderiv_kept_fact> newderiv_collect_facts(int32_t mode, block_record* block) {
  std::vector<newderiv_kept_fact> out;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, mode, 0, block, assertdb_walk_skip_relations | assertdb_walk_skip_properties);
       !end; end = assertdb_next(it)) {
    if (assertdb_current_kind(it) != assertdb_kind_value) continue;
    std::uint32_t bits = 0;
    const expression_node* v = assertdb_entry_value(it, bits, assertdb_mask_value);
    if (v == nullptr) continue;
    newderiv_kept_fact k;
    std::uint32_t props = 0;
    assertdb_record_props(it, k.symbol, k.block, props);
    k.fact = expr_copy(v);
    k.attributes = assertdb_kind5_value(it);
    out.push_back(k);
  }
  return out;
}

// Returns a new fact owned by the caller, or null when no single fact can be given. Without join
// both facts hold and the spans are intersected; with join either may hold and the result must
// cover both. For [1 : 10] and [5 : 20] that is [5 : 10] and [1 : 20].
expression_node* newderiv_combine_facts(const expression_node* f1, int32_t a1, const expression_node* f2,
                                        int32_t a2, block_record* block, bool join) {
  if (f1 == nullptr || f2 == nullptr) return nullptr;
  const bool r1 = is_range(f1->right.node());
  const bool r2 = is_range(f2->right.node());
  // Puts the operands in a fixed order: if just one is a range it becomes A, otherwise an .EQ.
  // fact goes before a .NE. one. The .NE. part below depends on this, because there B is always a
  // single value.
  bool first_is_a = true;
  if (r1 != r2)
    first_is_a = r1;
  else
    first_is_a = !(f1->type_of_operation == op_ne && f2->type_of_operation == op_eq);
  const expression_node* A = first_is_a ? f1 : f2;
  const expression_node* B = first_is_a ? f2 : f1;
  const int32_t aA = first_is_a ? a1 : a2;
  const int32_t aB = first_is_a ? a2 : a1;

  const fact_bounds ba = bounds_of(A);
  const fact_bounds bb = bounds_of(B);
  if (!ba.ok || !bb.ok) return nullptr;
  const bool lo_agree = ends_agree(ba.lo, ba.lo_inf, bb.lo, bb.lo_inf);
  const bool hi_agree = ends_agree(ba.hi, ba.hi_inf, bb.hi, bb.hi_inf);
  if (A->type_of_operation == B->type_of_operation && lo_agree && hi_agree) return alg_copy_rehashed(A);

  if (A->type_of_operation == op_eq && B->type_of_operation == op_eq) {
    // Spans that share an end already meet there, so the overlap test is needed only when both
    // ends differ. An order that cannot be decided counts as no overlap: [1 : 3] and [5 : 9] give
    // null, and so do spans whose bounds cannot be compared.
    if (!join && !lo_agree && !hi_agree) {
      // Both must hold: the spans must overlap, lo(B) <= hi(A) and lo(A) <= hi(B).
      if (!ba.hi_inf && !bb.lo_inf &&
          !class_at_most_zero(newderiv_compare_bounds(bb.lo, ba.hi, false, false, block, false)))
        return nullptr;
      if (!ba.lo_inf && !bb.hi_inf &&
          !class_at_most_zero(newderiv_compare_bounds(ba.lo, bb.hi, false, false, block, false)))
        return nullptr;
    }
    // Joining [-inf : 5] with [1 : +inf] would leave both ends open, which says nothing about x.
    if (join && (ba.lo_inf || bb.lo_inf) && (ba.hi_inf || bb.hi_inf)) return nullptr;
    const expression_node* lo = ba.lo;
    const expression_node* hi = ba.hi;
    if (!lo_agree) {
      // The class is the sign of A's bound minus B's. For lower ends 1 and 5 it is negative, so an
      // intersection takes 5 and a join takes 1.
      const sign_class_code c = newderiv_compare_bounds(ba.lo, bb.lo, ba.lo_inf, bb.lo_inf, block, false);
      if (class_undecided(c)) return nullptr;
      const bool a_larger = class_at_least_zero(c);
      lo = (join ? !a_larger : a_larger) ? ba.lo : bb.lo;
      // Equal bounds may be written differently; A's form is kept in both modes.
      if (c == sign_zero) lo = ba.lo;
    }
    if (!hi_agree) {
      const sign_class_code c = newderiv_compare_bounds(ba.hi, bb.hi, ba.hi_inf, bb.hi_inf, block, true);
      // The mirror image for upper ends: with 10 and 20 an intersection takes 10 and a join takes
      // 20.
      if (class_undecided(c)) return nullptr;
      const bool a_smaller = class_at_most_zero(c);
      hi = (join ? !a_smaller : a_smaller) ? ba.hi : bb.hi;
      if (c == sign_zero) hi = ba.hi;
    }
    expression_node* value = nullptr;
    // A span shrunk to one point is stored as a plain value: [1 : 5] and [5 : 9] intersect to x
    // .EQ. 5, not to [5 : 5].
    if (!is_infinity(lo) && !is_infinity(hi) && structurally_equal(lo, hi))
      value = alg_copy_rehashed(lo);
    else
      value = make_node(op_interval, alg_copy_rehashed(lo), alg_copy_rehashed(hi), value_type(lo));
    return make_fact(A->left.node(), op_eq, value, A->type);
  }

  // One or both .NE.: a fact is kept only where one span lies inside the other, or they are apart.
  if (r1 && r2) return nullptr;
  bool contains = false;
  // contains is set when lo(A) <= B <= hi(A). The spans are apart when lo(A) is above B or hi(A)
  // is below it; any weaker answer gives up with null. For A = [1 : 10], B = 5 is contained and B
  // = 12 is apart.
  const sign_class_code cl = newderiv_compare_bounds(ba.lo, bb.lo, ba.lo_inf, bb.lo_inf, block, false);
  if (class_at_most_zero(cl)) {
    const sign_class_code cu = newderiv_compare_bounds(ba.hi, bb.hi, ba.hi_inf, bb.hi_inf, block, true);
    if (class_at_least_zero(cu))
      contains = true;
    else if (cu != sign_negative)
      return nullptr;
  } else if (cl != sign_positive) {
    return nullptr;
  }
  const bool both_ne = A->type_of_operation == op_ne && B->type_of_operation == op_ne;
  // Two separate exclusions, such as x .NE. 3 and x .NE. 7, do not fit into one fact.
  if (!contains && both_ne) return nullptr;
  // Cutting a point out of a span, as with x .EQ. [1 : 10] and x .NE. 5, has no form as a single
  // range.
  if (contains && !both_ne) return nullptr;
  if (join) {
    // Either fact may hold: only the weaker one is true on both paths. Apart, the .EQ. fact implies
    // the .NE. one; with A's span around B's, x .NE. A implies x .NE. B. Choosing by attributes
    // could keep the stronger fact, which one path does not meet.
    if (!contains) return alg_copy_rehashed(A->type_of_operation == op_ne ? A : B);
    return alg_copy_rehashed(B);
  }
  const bool keep_a = (aA & newderiv_attr_user) != 0 && (aB & newderiv_attr_user) == 0;
  return alg_copy_rehashed(keep_a ? A : B);
}

// Gives the sign of e1 - e2. An infinite end is -inf for a lower bound and +inf for an upper one,
// and its expression is not looked at. If both are infinite, the first test decides, so lower ends
// give negative and upper ends positive; callers accept that as containment.
sign_class_code newderiv_compare_bounds(const expression_node* e1, const expression_node* e2, bool inf1, bool inf2,
                                        block_record* block, bool upper) {
  if (inf1) return upper ? sign_positive : sign_negative;
  if (inf2) return upper ? sign_negative : sign_positive;
  // Known ranges are consulted only in a block whose flags ask for it; otherwise, and without a
  // block, the two expressions are compared by algebra alone.
  if (block != nullptr && (block->feature_flags & feature_range_queries) != 0)
    return algquery_compare_exprs(e1, block, e2, block, alg_context_default, false);
  return alg_compare_sign(e1, e2, alg_context_default);
}

// A strict preference, so a tie gives false both ways round. The tests run in order: fewer
// infinite ends, fewer constant ends, more leaf ends, fewer nodes. Thus [1 : 10] beats [1 : +inf]
// on the first test, and [1 : n] beats [1 : 10] on the second.
bool newderiv_prefer_fact(const expression_node* f1, const expression_node* f2) {
  const fact_shape s1 = shape_of(f1);
  const fact_shape s2 = shape_of(f2);
  if (s1.infinite != s2.infinite) return s1.infinite < s2.infinite;
  if (s1.infinite == 2) return false;
  if (s1.constants != s2.constants) return s1.constants < s2.constants;
  // Counts are equal here, and every finite end of both facts is a constant, so neither form is
  // better.
  if (s1.constants == 2 || (s1.constants == 1 && s1.infinite == 1)) return false;
  if (s1.leaves != s2.leaves) return s1.leaves > s2.leaves;
  if (s1.leaves == 2 || (s1.leaves == 1 && s1.infinite == 1)) return false;
  return s1.nodes < s2.nodes;
}

// Expects the symbol already isolated on the left of the relation and copies what it uses, so both
// arguments stay with the caller. Inequalities become half-open ranges under .EQ., and strict ones
// move by one because the values are integers: x .LT. 10 gives [-inf : 9], x .GT. 3 gives [4 :
// +inf].
expression_node* newderiv_fact_from_relation(const expression_node* symbol_ref, const expression_node* relation) {
  if (symbol_ref == nullptr || relation == nullptr) return nullptr;
  const expression_node* e = relation->right.node();
  const int32_t type = relation->type;
  const int32_t vt = value_type(e);
  switch (relation->type_of_operation) {
    case op_lt:
      return make_fact(symbol_ref, op_eq, make_node(op_interval, alg_make_infinity(-1), shifted_copy(e, -1), vt),
                       type);
    case op_le:
      return make_fact(symbol_ref, op_eq, make_node(op_interval, alg_make_infinity(-1), alg_copy_rehashed(e), vt),
                       type);
    case op_eq: return make_fact(symbol_ref, op_eq, alg_copy_rehashed(e), type);
    case op_ne: return make_fact(symbol_ref, op_ne, alg_copy_rehashed(e), type);
    case op_gt:
      return make_fact(symbol_ref, op_eq, make_node(op_interval, shifted_copy(e, 1), alg_make_infinity(1), vt), type);
    case op_ge:
      return make_fact(symbol_ref, op_eq, make_node(op_interval, alg_copy_rehashed(e), alg_make_infinity(1), vt),
                       type);
    default: return nullptr;
  }
}

// Tries to solve the relation for each symbol found among the operands of node: i .LE. n yields a
// range for i bounded by n and one for n bounded by i. True means that no symbol failed; constants
// and skip_symbol do not count, and a null node gives true.
bool newderiv_derive_from_relation(assertdb_level& L, assertdb_level& T, const expression_node* node,
                                   const expression_node* relation, block_record* block, int32_t options,
                                   int32_t attributes, int32_t skip_symbol) {
  bool all_done = true;
  std::vector<const expression_node*> stack;
  // Left operands before right ones: push the right first.
  auto push_operands = [&stack](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.node() != nullptr) stack.push_back(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) stack.push_back(n->left.node());
  };
  if (node == nullptr) return true;
  push_operands(node);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (!is_symref(n)) {
      push_operands(n);
      continue;
    }
    const int32_t s = symref_symbol(n);
    if (s == skip_symbol || named_constant(s)) continue;
    bool done = false;
    // Isolation rewrites its argument, so every symbol starts from a new copy of the original
    // relation.
    expression_node* copy = alg_copy_rehashed(relation);
    if (algquery_isolate_symbol(copy, s, alg_context_default)) {
      expression_node* fact = newderiv_fact_from_relation(copy->left.node(), copy);
      done = newderiv_enter_fact(L, T, fact, block, options, attributes);
      // newderiv_enter_fact can hand a fact back, so whatever is left is disposed here.
      expr_dispose(fact);
    }
    expr_dispose(copy);
    if (!done) all_done = false;
  }
  return all_done;
}

// Consumes the relation, whatever the result. The skip symbol 0 excludes nothing, because valid
// symbol numbers begin at 1.
bool newderiv_derive_relation(assertdb_level& L, assertdb_level& T, expression_node*& relation,
                              block_record* block, int32_t options, int32_t attributes) {
  const bool r = newderiv_derive_from_relation(L, T, relation, relation, block, options, attributes, 0);
  expr_dispose(relation);
  return r;
}

// Searches the current level. The expression returned still belongs to the database, and the
// iterator is left on its entry, so the caller can read the attributes or delete it; copy the
// expression before deleting. With any set, entries other than value facts are returned too.
expression_node* newderiv_find_fact(assertdb_iterator& it, int32_t x, block_record* block, bool any) {
  const int32_t flags = any ? assertdb_walk_skip_properties : assertdb_walk_skip_relations | assertdb_walk_skip_properties;
  for (bool end = assertdb_first(it, assertdb_mode_record, x, block, flags); !end; end = assertdb_next(it)) {
    const int32_t kind = assertdb_current_kind(it);
    std::uint32_t bits = 0;
    expression_node* v = assertdb_entry_value(it, bits, assertdb_mask_all);
    if (v == nullptr) continue;
    if (kind == assertdb_kind_value) {
      const expression_node* l = v->left.node();
      if (is_symref(l) && symref_symbol(l) == x) return v;
    } else if (any) {
      return v;
    }
  }
  return nullptr;
}

void newderiv_delete_matching_fact(int32_t x, const expression_node* e, block_record* block) {
  assertdb_iterator it;
  for (bool end = assertdb_first(it, assertdb_mode_record, x, block, assertdb_walk_skip_properties); !end; end = assertdb_next(it)) {
    std::uint32_t bits = 0;
    const expression_node* v = assertdb_entry_value(it, bits, assertdb_mask_all);
    if (v != nullptr && structurally_equal(v, e)) {
      // Only the first match is removed, and returning at once means the iterator is not advanced
      // past a deleted entry.
      assertdb_delete_current(it, true);
      return;
    }
  }
}

// Builds in D what holds whichever of S and O was the path taken, and leaves D current. D is
// cleared before S is read, so it must be neither of them. Walking S alone is enough: a fact about
// a symbol that only one level knows is not true on both paths and is left out.
void newderiv_join_levels(assertdb_level& D, assertdb_level& S, assertdb_level& O) {
  make_current(D);
  assertdb_clear_all();
  make_current(S);
  std::vector<newderiv_kept_fact> facts = newderiv_collect_facts(4, nullptr);
  constexpr int32_t options = newderiv_opt_no_simplify | newderiv_opt_no_lookup;
  for (newderiv_kept_fact& k : facts) {
    make_current(O);
    assertdb_iterator it;
    const expression_node* other = newderiv_find_fact(it, k.symbol, k.block, false);
    expression_node* enter = nullptr;
    int32_t attrs = 0;
    if (other != nullptr) {
      const int32_t o = assertdb_kind5_value(it);
      enter = newderiv_combine_facts(k.fact, k.attributes, other, o, k.block, true);
      if (enter != nullptr) {
        attrs = newderiv_merge_attributes(k.attributes, o);
      } else {
        // When the two facts cannot be joined, one that came from the user is still carried over;
        // if both did, the preference picks, with a tie going to O. If neither did, nothing is
        // known after the join.
        const bool s_user = (k.attributes & newderiv_attr_user) != 0;
        const bool o_user = (o & newderiv_attr_user) != 0;
        bool take_s = false;
        if (s_user && o_user)
          take_s = newderiv_prefer_fact(k.fact, other);
        else
          take_s = s_user;
        if (s_user || o_user) {
          enter = expr_copy(take_s ? k.fact : other);
          attrs = take_s ? k.attributes : o;
        }
      }
    }
    if (enter != nullptr) {
      // D is selected only after the result has been built, since other points into O and is read
      // up to this point.
      make_current(D);
      newderiv_enter_fact(D, D, enter, k.block, options, attrs);
      expr_dispose(enter);
    }
    expr_dispose(k.fact);
  }
  make_current(D);
}

// Enters S's facts for the block into L with lookup on, so each is combined with or weighed
// against what L already holds. Afterwards all of S is emptied, not just this block, so S and L
// must be different levels. L is current on return.
void newderiv_move_facts(assertdb_level& L, assertdb_level& S, block_record* block) {
  make_current(S);
  std::vector<newderiv_kept_fact> facts = newderiv_collect_facts(3, block);
  make_current(L);
  for (newderiv_kept_fact& k : facts) {
    newderiv_enter_fact(L, L, k.fact, k.block, newderiv_opt_no_simplify, k.attributes);
    expr_dispose(k.fact);
  }
  make_current(S);
  assertdb_clear_all();
  make_current(L);
}

// Removes x from the current level for the block and those around it, then from every stacked
// enclosing level in all blocks. L is only the level to select at the end, so the caller must make
// the level to be cleaned current beforehand.
void newderiv_forget_symbol(assertdb_level& L, int32_t x, block_record* block) {
  // The block, every enclosing block, and the top level (block 0), which every block sees.
  for (block_record* b = block;; b = b->block_outer) {
    assertdb_remove_record_with_dependents(x, b);
    // Tested after the removal, so the pass with a null block, the top level, is carried out as
    // well.
    if (b == nullptr) break;
  }
  // With no stacked levels nothing was switched, and the level current at the call stays current.
  if (st.stack_top == nullptr) return;
  for (newderiv_level_stack_record* r = st.stack_top; r != nullptr; r = r->link) {
    make_current(*r->level);
    assertdb_kill_symbol(x);
  }
  make_current(L);
}

// Follows the pattern of newderiv_forget_symbol for every symbol at once: the current level loses
// the chain of blocks up to the top, while the stacked levels are emptied completely.
void newderiv_forget_all(assertdb_level& L, block_record* block) {
  for (block_record* b = block;; b = b->block_outer) {
    assertdb_drop_block_assertions(b, false);
    if (b == nullptr) break;
  }
  if (st.stack_top == nullptr) return;
  for (newderiv_level_stack_record* r = st.stack_top; r != nullptr; r = r->link) {
    make_current(*r->level);
    assertdb_clear_all();
  }
  make_current(L);
}

// The property is kept in the base level, where newderiv_is_modified looks for it, and the
// previous level is restored afterwards. Unlike forgetting, the loop stops before the top level,
// so a null block marks nothing.
void newderiv_mark_modified(int32_t x, block_record* block) {
  assertdb_level* current = assertdb_current_level();
  assertdb_level& base = assertdb_base_level();
  make_current(base);
  for (block_record* b = block; b != nullptr; b = b->block_outer)
    assertdb_add_property(x, assertdb_prop_may_be_modified, b);
  if (current != nullptr && current != &base) make_current(*current);
}

void newderiv_mark_aliases_modified(int32_t x, block_record* block) {
  // Symbols up to the first layer mark are left alone. x itself is not marked here, only the
  // others on its chain.
  if (x <= symtab_cells().c_layer_marks[0] || x > sym_count()) return;
  // The chain ends at a number that is not positive, or where it comes back to x; any other
  // ring stops after as many steps as there are symbols.
  int32_t steps = sym_count();
  for (int32_t s = sym_fetch(x)->next_sym; s > 0 && s != x && s <= sym_count() && steps > 0;
       s = sym_fetch(s)->next_sym, --steps)
    newderiv_mark_modified(s, block);
}

bool newderiv_is_modified(int32_t x, block_record* block, int32_t mode) {
  assertdb_level* current = assertdb_current_level();
  assertdb_level& base = assertdb_base_level();
  make_current(base);
  bool r = false;
  // In mode 0 a mark on symbol 0 counts for every symbol, so it is asked first; other modes look
  // at x alone.
  if (mode == 0 && asksym_query_property(0, assertdb_prop_may_be_modified, block, true, 0)) r = true;
  if (!r) r = asksym_query_property(x, assertdb_prop_may_be_modified, block, true, mode);
  if (current != nullptr && current != &base) make_current(*current);
  return r;
}

// A range at any depth is enough for true, even if x does not occur in it, because a bound must
// itself be a plain expression. A null expression gives false.
bool newderiv_refers_or_range(const expression_node* e, int32_t x) {
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (is_range(n)) return true;
    if (is_symref(n) && symref_symbol(n) == x) return true;
    const int32_t op = n->type_of_operation;
    if (op_has_left(op) && n->left.node() != nullptr) stack.push_back(n->left.node());
    if (op_has_right(op) && n->right.node() != nullptr) stack.push_back(n->right.node());
  }
  return false;
}

// Starts from a fresh state, so entries still on the stack are dropped without being popped.
void newderiv_level_stack_init() {
  st = newderiv_facts_state{};
  st.stack_records.register_type(cs("newderiv_curr_set_stack"), 100);
  st.initialised = true;
}

// Sets up the registry on first use, so a push works without an earlier call of
// newderiv_level_stack_init. Pushes and pops must pair up, since forgetting reaches every level
// still on the stack.
void newderiv_level_stack_push(assertdb_level& level) {
  if (!st.initialised) newderiv_level_stack_init();
  newderiv_level_stack_record* r = st.stack_records.take();
  r->level = &level;
  r->link = st.stack_top;
  st.stack_top = r;
}

void newderiv_level_stack_pop() {
  newderiv_level_stack_record* r = st.stack_top;
  // Popping an empty stack does nothing.
  if (r == nullptr) return;
  st.stack_top = r->link;
  st.stack_records.free(r);
}

bool newderiv_level_stack_empty() { return st.stack_top == nullptr; }

// Pops one by one so that each record goes back to the registry, which stays in use.
void newderiv_level_stack_reset() {
  while (st.stack_top != nullptr) newderiv_level_stack_pop();
}

// Drops the registry along with the stack and clears the flag, so the next push registers it
// again.
void newderiv_facts_reset() { st = newderiv_facts_state{}; }

}  // namespace lor
