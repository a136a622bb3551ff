// Asksym: relation and property questions over the assertion database.
#include "symbolic/asksym.hpp"

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// One static instance holds the module's state. The two flags are separate because the tables can
// be filled on demand, before or without the start-up call, and filling them leaves initialised
// alone.
struct asksym_state {
  bool initialised = false;
  bool filled = false;
  asksym_tables_type tables = {};
};
asksym_state st;

// The read-only master copy. Relation rows and columns run in code order .LT., .LE., .EQ., .NE.,
// .GT., .GE., so every initialiser depends on that order. A 0 stands for no relation and is not
// itself a valid index into these tables.
const asksym_tables_type table_values = {
    // reverse_relation
    {op_gt, op_ge, op_eq, op_ne, op_lt, op_le},
    // holds_when [a < b, a = b, a > b][op_lt op_le op_eq op_ne op_gt op_ge]
    {{true, true, false, true, false, false},
     {false, true, true, false, false, true},
     {false, false, false, true, true, true}},
    // answer_matrix [known][asked]
    {{3, 3, 4, 3, 4, 4},
     {2, 3, 2, 2, 4, 2},
     {4, 3, 3, 4, 4, 3},
     {2, 2, 4, 3, 2, 2},
     {4, 4, 4, 3, 3, 3},
     {4, 2, 2, 2, 2, 3}},
    // relation_join
    {{op_lt, op_le, op_le, op_ne, op_ne, 0},
     {op_le, op_le, op_le, 0, 0, 0},
     {op_le, op_le, op_eq, 0, op_ge, op_ge},
     {op_ne, 0, 0, op_ne, op_ne, 0},
     {op_ne, 0, op_ge, op_ne, op_gt, op_ge},
     {0, 0, op_ge, 0, op_ge, op_ge}},
    // const_relation [op][s]
    {{0, op_lt, op_lt}, {0, op_le, op_lt}, {op_gt, op_eq, op_lt}, {0, op_ne, 0}, {op_gt, op_gt, 0}, {op_gt, op_ge, 0}},
    // shift_relation [op][s]
    {{op_lt, op_lt, 0}, {op_lt, op_le, 0}, {op_lt, op_eq, op_gt}, {0, op_ne, 0}, {0, op_gt, op_gt}, {0, op_ge, op_gt}},
    // const_relation_meet [rel][op][s]
    {{{op_lt, op_lt, op_lt}, {op_lt, op_lt, op_lt}, {0, 0, op_lt}, {op_lt, op_lt, op_lt}, {0, 0, op_lt}, {0, 0, op_lt}},
     {{op_le, op_lt, op_lt}, {op_le, op_le, op_lt}, {0, op_eq, op_lt}, {op_le, op_lt, op_le}, {0, 0, op_le}, {0, op_eq,
         op_le}},
     {{op_eq, 0, 0}, {op_eq, op_eq, 0}, {0, op_eq, 0}, {op_eq, 0, op_eq}, {0, 0, op_eq}, {0, op_eq, op_eq}},
     {{op_ne, op_lt, op_lt}, {op_ne, op_lt, op_lt}, {op_gt, 0, op_lt}, {op_ne, op_ne, op_ne}, {op_gt, op_gt, op_ne},
         {op_gt, op_gt, op_ne}},
     {{op_gt, 0, 0}, {op_gt, 0, 0}, {op_gt, 0, 0}, {op_gt, op_gt, op_gt}, {op_gt, op_gt, op_gt}, {op_gt, op_gt, op_gt}},
     {{op_ge, 0, 0}, {op_ge, op_eq, 0}, {op_ge, op_eq, 0}, {op_ge, op_gt, op_ge}, {op_ge, op_gt, op_ge}, {op_ge, op_ge,
         op_ge}}},
};

bool is_relation(int32_t r) { return op_is_relational(r); }
// Maps a relation code to its table index, 18 to 0 up to 23 to 5. It does not check the range:
// ix(0) would be -18, so callers must rule out 0 and non-relational operators first.
int32_t ix(int32_t r) { return r - op_lt; }

const asksym_tables_type& tables() {
  // Filling on first use lets questions work before asksym_module_init and again after
  // asksym_module_reset.
  if (!st.filled) asksym_fill_tables();
  return st.tables;
}

// A symbol as the questions see it.
struct operand {
  // False means that the symbol can carry no assertions, and the questions then answer not
  // applicable or 0.
  bool qualifies = false;
  bool constant = false;
  // Meaningful only when constant is set.
  int32_t value = 0;
};

operand classify(int32_t s) {
  operand o;
  // Symbol 0 has no record to fetch, so it is accepted as a variable before the range test and the
  // fetch.
  if (s == 0) {
    o.qualifies = true;
    return o;
  }
  // Must come before sym_fetch, so that only numbers from 1 to sym_count() are looked up.
  if (s < 0 || s > sym_count()) return o;
  const symbol_record* r = sym_fetch(s);
  // The known-value flag alone is enough to treat a symbol as a constant, whatever its class. A
  // symbol of the constant class without the flag is caught below and does not qualify.
  const bool named = (r->flags & flag_value_known) != 0 || r->symbol_class == sym_class_constant;
  if (r->shape != shape_scalar || !type_is_integer(r->type)) return o;
  if (named) {
    // A named constant stands for its value only when the value is known.
    if ((r->flags & flag_value_known) == 0) return o;
    o.qualifies = true;
    o.constant = true;
    o.value = r->value;
    return o;
  }
  o.qualifies = r->symbol_class == sym_class_variable;
  return o;
}

// One leaf of a fact: a symbol reference or an integer constant.
struct leaf {
  bool usable = false;
  bool symbol = false;
  int32_t value = 0;  // the symbol or the constant
};

// Only a bare reference or a bare integer constant gives a usable leaf. A compound operand such as
// n + 1 stays unusable, and the fact readers then ignore the fact. A reference keeps its symbol in
// the right value, a constant keeps its number in the left value.
leaf leaf_of(const expression_node* e) {
  leaf l;
  if (e == nullptr) return l;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    l.usable = true;
    l.symbol = true;
    l.value = e->right_value();
  } else if (op == op_constant) {
    l.usable = true;
    l.value = e->left_value();
  }
  return l;
}

// A relational fact: left op right.
struct fact {
  int32_t op = 0;
  leaf left;
  leaf right;
};

// Calls visit(fact) for each fact of x seen from the block; visit returns false to stop. Pair
// questions read pair relations, constant questions constant relations; both read value facts,
// a range equality split into its pieces.
template <class F> void for_each_fact(int32_t x, block_record* block, bool pairs, F&& visit) {
  assertdb_iterator it;
  // The iterator calls return true at the end of the walk, hence the inverted loop condition.
  for (bool end = assertdb_first(it, assertdb_mode_symbol_chain, x, block, assertdb_walk_skip_properties); !end; end = assertdb_next(it)) {
    const int32_t kind = assertdb_current_kind(it);
    std::uint32_t bits = 0;
    if (kind == assertdb_kind_pair || kind == assertdb_kind_constant) {
      // A pair fact cannot answer a constant question, nor the reverse, so the other kind is
      // skipped before its expression is fetched.
      if ((kind == assertdb_kind_pair) != pairs) continue;
      const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_all);
      if (e == nullptr) continue;
      // Unusable leaves are passed on as they are; constant_fact and pair_fact reject them.
      if (!visit(fact{e->type_of_operation, leaf_of(e->left.node()), leaf_of(e->right.node())})) return;
      continue;
    }
    if (kind != assertdb_kind_value) continue;
    const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_all);
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    // Both operands are read below, so operators that lack one are dropped here.
    if (!op_has_left(op) || !op_has_right(op)) continue;
    const expression_node* right = e->right.node();
    if (!assertdb_is_range_equality(e)) {
      if (!visit(fact{op, leaf_of(e->left.node()), leaf_of(right)})) return;
      continue;
    }
    if (op != op_eq) continue;  // x .op_ne. lo .. hi says nothing here
    const expression_node* lo = right->left.node();
    const expression_node* hi = right->right.node();
    // A missing or infinite bound limits nothing, so its side yields no piece. For x .EQ. 1 ..
    // infinity only x >= 1 is visited.
    const bool lo_finite = lo != nullptr && lo->type_of_operation != op_infinity;
    const bool hi_finite = hi != nullptr && hi->type_of_operation != op_infinity;
    const leaf xl = leaf_of(e->left.node());
    const leaf lol = lo_finite ? leaf_of(lo) : leaf{};
    const leaf hil = hi_finite ? leaf_of(hi) : leaf{};
    if (lol.usable && !visit(fact{op_ge, xl, lol})) return;
    if (hil.usable && !visit(fact{op_le, xl, hil})) return;
    // The range is taken to be non-empty, which relates its bounds to each other. From x .EQ. 1 ..
    // n this piece is 1 <= n, which a constant question about n reads as n >= 1.
    if (lol.usable && hil.usable && !visit(fact{op_le, lol, hil})) return;
  }
}

// The fact `x op k`, when the fact relates x to a constant. A range fact x' .op_eq. lo .. hi filed
// under x as one of its bounds gives pieces about x' (x' >= lo, x' <= hi), which say nothing of x
// alone, and the piece lo <= hi, which bounds x; only pieces with x on one side count, the
// constant on the left reversed.
bool constant_fact(const fact& f, int32_t x, int32_t& op, int32_t& k) {
  // On a false return op and k are left untouched, so callers must test the result before using
  // them.
  if (!is_relation(f.op) || !f.left.usable || !f.right.usable) return false;
  if (f.left.symbol && f.left.value == x && !f.right.symbol) {
    op = f.op;
    k = f.right.value;
    return true;
  }
  if (f.right.symbol && f.right.value == x && !f.left.symbol) {
    op = asksym_reverse_relation(f.op);
    k = f.left.value;
    return true;
  }
  return false;
}

// The relation of x to y that a fact a op b names; 0 unless the fact has x on one side and y on
// the other.
int32_t pair_fact(const fact& f, int32_t x, int32_t y) {
  if (!is_relation(f.op) || !f.left.symbol || !f.right.symbol || !f.left.usable || !f.right.usable) return 0;
  // A fact filed as y < x must be turned round to speak of x first: it gives x > y. Callers have
  // already handled x == y, so the two tests cannot both match.
  if (f.left.value == y && f.right.value == x) return asksym_reverse_relation(f.op);
  if (f.right.value == y && f.left.value == x) return f.op;
  return 0;
}

// The answer a constant fact x op k gives to the question x r c.
int32_t constant_answer(int32_t op, int64_t k, int32_t r, int64_t c) {
  const asksym_tables_type& t = tables();
  // Over the integers a strict bound equals a non-strict one a step nearer, and the four steps use
  // this to bring k and c together. Given x > 4 and asked x < 5, k becomes 5 with .GE., and the
  // row for .GE. answers that .LT. fails. Each step tests k against c afresh, so they never pass
  // each other. The 64-bit parameters keep the steps from overflowing at the ends of the 32-bit
  // range.
  if (k < c && op == op_gt) {
    k += 1;
    op = op_ge;
  }
  if (k < c && r == op_lt) {
    c -= 1;
    r = op_le;
  }
  if (c < k && op == op_lt) {
    k -= 1;
    op = op_le;
  }
  if (c < k && r == op_gt) {
    c += 1;
    r = op_ge;
  }
  if (k == c) return t.answer_matrix[ix(op)][ix(r)];
  // With k below c, an upper bound or equality at k puts x below c, so the .LT. row answers: x <=
  // 3 asked x .NE. 7 holds. A lower bound or .NE. at k leaves x free to lie on either side of c.
  // The next line mirrors this for k above c.
  if (k < c) return op == op_ne || op == op_gt || op == op_ge ? asksym_possible : t.answer_matrix[ix(op_lt)][ix(r)];
  return op == op_lt || op == op_le || op == op_ne ? asksym_possible : t.answer_matrix[ix(op_gt)][ix(r)];
}

int32_t compare_relation(int64_t a, int64_t b) { return a < b ? op_lt : a == b ? op_eq : op_gt; }

// Picks the row by comparing a with b and the column by the relation: holds(3, op_le, 5) reads row
// 0, column 1, which is true. The relation must be a valid code, since nothing is checked here.
bool holds(int64_t a, int32_t r, int64_t b) {
  const int32_t row = a < b ? 0 : a == b ? 1 : 2;
  return tables().holds_when[row][ix(r)];
}

}  // namespace

const asksym_tables_type& asksym_tables() { return tables(); }

int32_t asksym_reverse_relation(int32_t relation) {
  // Reads the master copy, so it works before the tables are filled. Other codes give 0, which
  // lets asksym_whatrel_pair pass a "nothing known" result through unchanged.
  return is_relation(relation) ? table_values.reverse_relation[ix(relation)] : 0;
}

int32_t asksym_canscalar_const(int32_t x, int32_t relation, int32_t c, block_record* block) {
  if (!is_relation(relation)) return asksym_not_applicable;
  const operand ox = classify(x);
  if (!ox.qualifies) return asksym_not_applicable;
  // A known value settles the question by plain comparison, without a walk of the database.
  if (ox.constant) return holds(ox.value, relation, c) ? asksym_holds : asksym_fails;
  int32_t answer = asksym_nothing_known;
  for_each_fact(x, block, false, [&](const fact& f) {
    int32_t op = 0;
    int32_t k = 0;
    if (!constant_fact(f, x, op, k)) return true;
    const int32_t a = constant_answer(op, k, relation, c);
    // The answer codes grow in strength, so the largest wins: a fact that proves the relation
    // outranks one that leaves it open, and a contradiction outranks both. Nothing exceeds
    // asksym_fails, so the walk can stop there. Each fact is judged alone, not joined with the
    // others.
    if (a > answer) answer = a;
    return answer != asksym_fails;
  });
  return answer;
}

int32_t asksym_canscalar_pair(int32_t x, int32_t relation, int32_t y, block_record* block) {
  if (!is_relation(relation)) return asksym_not_applicable;
  const operand ox = classify(x);
  const operand oy = classify(y);
  if (!ox.qualifies || !oy.qualifies) return asksym_not_applicable;
  // Equal symbols need no facts, since x compared with itself can only be equal. This comes before
  // the constant cases and covers variables too.
  if (x == y) return relation == op_le || relation == op_eq || relation == op_ge ? asksym_holds : asksym_fails;
  if (ox.constant && oy.constant) return holds(ox.value, relation, oy.value) ? asksym_holds : asksym_fails;
  // The constant moves to the right side, so the relation must be reversed: 3 < y is asked as y >
  // 3.
  if (ox.constant) return asksym_canscalar_const(y, asksym_reverse_relation(relation), ox.value, block);
  if (oy.constant) return asksym_canscalar_const(x, relation, oy.value, block);
  const asksym_tables_type& t = tables();
  int32_t answer = asksym_nothing_known;
  for_each_fact(x, block, true, [&](const fact& f) {
    const int32_t known = pair_fact(f, x, y);
    if (known == 0) return true;
    // Facts are weighed one at a time. With x <= y and x .NE. y both on file, the question x < y
    // gets asksym_possible from each, and so asksym_possible overall.
    const int32_t a = t.answer_matrix[ix(known)][ix(relation)];
    if (a > answer) answer = a;
    return answer != asksym_fails;
  });
  return answer;
}

int32_t asksym_whatrel_const(int32_t x, int32_t c, block_record* block) {
  const operand ox = classify(x);
  if (!ox.qualifies) return 0;
  // Two known values always give .LT., .EQ. or .GT., never 0.
  if (ox.constant) return asksym_whatrel_constants(ox.value, c);
  const asksym_tables_type& t = tables();
  int32_t rel = 0;
  bool found = false;
  for_each_fact(x, block, false, [&](const fact& f) {
    int32_t op = 0;
    int32_t k32 = 0;
    if (!constant_fact(f, x, op, k32)) return true;
    int64_t k = k32;
    // A strict bound right next to c is rewritten as a bound at c itself. For c = 5, x > 4 becomes
    // x >= 5 and yields .GE.; unshifted, the table entry for .GT. with c above k is 0 and the fact
    // would be lost. The neighbours of c are computed in 64 bits so that the extreme values of c
    // do not overflow.
    if (int64_t{c} - 1 == k && op == op_gt) {
      k += 1;
      op = op_ge;
    }
    if (int64_t{c} + 1 == k && op == op_lt) {
      k -= 1;
      op = op_le;
    }
    const int32_t s = c < k ? 0 : c > k ? 2 : 1;
    // Until some fact relates x to c, rel stays 0 and found stays false, so an uninformative fact
    // is passed over and not mistaken for a contradiction.
    if (!found) {
      rel = t.const_relation[ix(op)][s];
      found = rel != 0;
    } else {
      // Narrows the relation with the next fact. For c = 5, .GE. from x > 4 followed by x <= 5
      // gives .EQ.
      rel = t.const_relation_meet[ix(rel)][ix(op)][s];
    }
    // A 0 after a relation was found means that the facts contradict each other. The walk must
    // stop, because ix(0) would index outside the table; the caller gets 0, the same as for
    // nothing known.
    return !(found && rel == 0);
  });
  return rel;
}

int32_t asksym_whatrel_pair(int32_t x, int32_t y, block_record* block) {
  const operand ox = classify(x);
  const operand oy = classify(y);
  if (!ox.qualifies || !oy.qualifies) return 0;
  if (x == y) return op_eq;
  if (ox.constant && oy.constant) return asksym_whatrel_constants(ox.value, oy.value);
  // The lookup is made from y's side, so its result is reversed to describe x to y.
  if (ox.constant) return asksym_reverse_relation(asksym_whatrel_const(y, ox.value, block));
  if (oy.constant) return asksym_whatrel_const(x, oy.value, block);
  const asksym_tables_type& t = tables();
  int32_t rel = 0;
  bool first = true;
  for_each_fact(x, block, true, [&](const fact& f) {
    const int32_t now = pair_fact(f, x, y);
    if (now == 0) return true;
    // Facts are joined as alternatives, so the result can only widen: x < y and x .EQ. y give .LE.
    // The first fact is taken as it stands, because there is no earlier relation to index with.
    rel = first ? now : t.relation_join[ix(rel)][ix(now)];
    first = false;
    // A join of 0 means that no single relation covers the alternatives, as with .LT. and .GE.
    // Stopping is also required, since 0 cannot index the join table.
    return rel != 0;
  });
  return rel;
}

bool asksym_const_relation_holds(int32_t a, int32_t relation, int32_t b) {
  return is_relation(relation) && holds(a, relation, b);
}

int32_t asksym_whatrel_constants(int32_t a, int32_t b) { return compare_relation(a, b); }

int32_t asksym_scalar_multiple(int32_t /*x*/, int32_t /*constant*/, block_record* /*block*/) {
  return asksym_nothing_known;
}
int32_t asksym_const_multiple(int32_t /*constant*/, int32_t /*x*/, block_record* /*block*/) {
  return asksym_nothing_known;
}
int32_t asksym_pair_multiple(int32_t /*x*/, int32_t /*y*/, block_record* /*block*/) { return asksym_nothing_known; }

int32_t asksym_canarray_repeat(int32_t array, block_record* block) {
  // A permutation takes no value twice, so a repeat is ruled out. Without the property a repeat is
  // reported as possible, not as unknown.
  return asksym_lookup_property(array, assertdb_prop_permutation, block, true, 1) ? asksym_fails : asksym_possible;
}

int32_t asksym_combine_answers(int32_t a, int32_t b) {
  // The rank of each answer in the order 0 < 1 < 4 < 2 < 3.
  static constexpr int32_t rank[5] = {0, 1, 3, 4, 2};
  // The check must precede the lookups, since both answers index rank directly.
  if (a < 0 || a > 4 || b < 0 || b > 4) rt_report_missing_return("Asksym_andanswers");
  // The lower rank wins, so a combined answer is asksym_holds only when both are. Holds with fails
  // gives fails, and fails with nothing known gives nothing known.
  return rank[a] <= rank[b] ? a : b;
}

bool asksym_lookup_property(int32_t symbol, std::uint32_t bits, block_record* block, bool any, int32_t mode) {
  if (bits == 0 || (bits & assertdb_global_mask()) == 0) return false;
  assertdb_iterator it;
  for (bool end = assertdb_first_with_property(it, mode, symbol, block, bits, any); !end; end = assertdb_next(it)) {
    int32_t s = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, b, props);
    // The bits are tested record by record. With any false, one record must hold all of them; bits
    // spread over two records do not count, unlike in asksym_collect_properties, which merges
    // records.
    if (any ? (props & bits) != 0 : (props & bits) == bits) return true;
  }
  return false;
}

bool asksym_query_property(int32_t symbol, std::uint32_t bits, block_record* block, bool any, int32_t mode) {
  return asksym_lookup_property(symbol, bits, block, any, mode);
}

namespace {
// Without a block only mode 0 is walked; with one, mode 1 starts from it. Callers pass a single
// bit, so the any flag makes no difference to the test.
bool has_bit(int32_t symbol, std::uint32_t bit, block_record* block) {
  return block == nullptr ? asksym_lookup_property(symbol, bit, nullptr, true, 0)
                          : asksym_lookup_property(symbol, bit, block, true, 1);
}
}  // namespace

bool asksym_has_property(int32_t symbol, block_record* block) {
  return has_bit(symbol, assertdb_prop_loop_local, block);
}
bool asksym_has_own_property(int32_t symbol, block_record* block) {
  // A nil block has no record of its own to match, so the answer is false rather than a look at
  // the top level.
  if (block == nullptr || (assertdb_prop_loop_local & assertdb_global_mask()) == 0) return false;
  assertdb_iterator it;
  for (bool end = assertdb_first_with_property(it, assertdb_mode_symbol_chain, symbol, block, assertdb_prop_loop_local, true); !end;
       end = assertdb_next(it)) {
    int32_t s = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, b, props);
    // The walk can also reach records of other blocks, so the record's block is compared as well
    // as its bit.
    if (b == block && (props & assertdb_prop_loop_local) != 0) return true;
  }
  return false;
}
bool asksym_has_property64(int32_t symbol, block_record* block) {
  return has_bit(symbol, assertdb_prop_belongs_to_loop, block);
}
bool asksym_has_property4096(int32_t symbol, block_record* block) {
  return has_bit(symbol, assertdb_prop_loop_kit_mark, block);
}

// Gathers bits without regard to which record held them, so two bits set in the result need not
// come from the same block. An empty walk gives 0.
std::uint32_t asksym_collect_properties(int32_t symbol, block_record* block, int32_t mode) {
  std::uint32_t all = 0;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, mode, symbol, block, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    int32_t s = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, b, props);
    all |= props;
  }
  return all;
}

void asksym_fill_tables() {
  // Copies the whole master table, so a repeated call is harmless and restores the same values.
  st.tables = table_values;
  st.filled = true;
}

void asksym_module_init() {
  st.initialised = true;
  asksym_fill_tables();
}

bool asksym_initialised() { return st.initialised; }

// The module keeps no pointer to the block, so it belongs to the caller.
void* asksym_new_scratch_block() {
  void* block = nullptr;
  heap_allocate(block, 268);
  return block;
}

// Also empties the tables. A reference obtained earlier from asksym_tables() still points at the
// same storage but reads zeros until the next fill, so fetch it again after a reset.
void asksym_module_reset() { st = asksym_state{}; }

}  // namespace lor
