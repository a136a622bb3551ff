// Symbol queries: the relation tables checked over small integers, the answers to relation
// questions and lookups against brute force, ranges, named constants and property questions.
#include <gtest/gtest.h>

#include <array>

#include "assertdb_fixture.hpp"
#include "ir/expression_nodes.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

using Asksym = facts_fixture;

// Tests symbol queries by comparing the relation tables and the answers with plain arithmetic on
// small integers. Facts are filed under a block or the top level, then asked about from a block
// that can see them. A yes or no must hold for the values that satisfy the facts, while a weaker
// answer claims nothing. The fixture's fact store is shared within a test, so it is cleared
// between cases. The six relations are listed by code, and subtracting op_lt from a code gives its
// table index.
constexpr int32_t rels[6] = {op_lt, op_le, op_eq, op_ne, op_gt, op_ge};
int32_t ix(int32_t r) { return r - op_lt; }

// The relation whose outcome set (a < b, a = b, a > b) is the mask; 0 for none or all.
int32_t relation_of_outcomes(int mask) {
  for (int32_t r : rels) {
    // Comparing 0, 1 and 2 with 1 produces the outcomes less, equal and greater as bits 1, 2 and
    // 4. For op_le the first two hold, so its mask is 3.
    int m = 0;
    for (int row = 0; row < 3; ++row)
      if (rel_holds(row == 0 ? 0 : row == 1 ? 1 : 2, r, 1)) m |= 1 << row;
    if (m == mask) return r;
  }
  return 0;
}

TEST(AsksymTables, HoldsWhenAnswerMatrixAndJoinAreExact) {
  asksym_fill_tables();
  const asksym_tables_type& t = asksym_tables();
  for (int32_t r : rels) {
    // The first index is the outcome: 0 when the left side is smaller, 1 when equal, 2 when
    // greater.
    EXPECT_EQ(t.holds_when[0][ix(r)], rel_holds(0, r, 1)) << r;
    EXPECT_EQ(t.holds_when[1][ix(r)], rel_holds(1, r, 1)) << r;
    EXPECT_EQ(t.holds_when[2][ix(r)], rel_holds(2, r, 1)) << r;
    for (int64_t a = -3; a <= 3; ++a)
      for (int64_t b = -3; b <= 3; ++b) EXPECT_EQ(rel_holds(b, t.reverse_relation[ix(r)], a), rel_holds(a, r, b));
  }
  for (int32_t known : rels) {
    for (int32_t asked : rels) {
      bool always = true;
      bool never = true;
      for (int64_t a = -3; a <= 3; ++a)
        for (int64_t b = -3; b <= 3; ++b)
          if (rel_holds(a, known, b)) {
            always = always && rel_holds(a, asked, b);
            never = never && !rel_holds(a, asked, b);
          }
      // 3 means the asked relation follows from the known one, 4 that it is excluded, 2 that both
      // remain possible. Known .LT. gives 3 for .LE. and 4 for .GT., while known .LE. gives 2 for
      // .LT. since equality is still open. At least one pair satisfies each known relation, so
      // always and never cannot both stay true.
      EXPECT_EQ(t.answer_matrix[ix(known)][ix(asked)], always ? 3 : never ? 4 : 2) << known << " " << asked;
      // The join accepts whatever either relation accepts: .LT. with .EQ. has mask 3 and gives
      // .LE., and .LT. with .GT. has mask 5 and gives .NE. When the mask is 7 nothing is left to
      // say and the entry is 0.
      int mask = 0;
      for (int row = 0; row < 3; ++row)
        if (rel_holds(row, known, 1) || rel_holds(row, asked, 1)) mask |= 1 << row;
      EXPECT_EQ(t.relation_join[ix(known)][ix(asked)], relation_of_outcomes(mask)) << known << " " << asked;
    }
  }
}

// The constant, shift and meet tables give only relations that hold (0 in the meet only where
// the two facts contradict).
TEST(AsksymTables, ConstantShiftAndMeetTablesHold) {
  asksym_fill_tables();
  const asksym_tables_type& t = asksym_tables();
  // The tables see only whether c is below, equal to or above k, not how far apart they are, so
  // one entry must be right for every distance tried.
  const auto s_of = [](int64_t c, int64_t k) { return c < k ? 0 : c == k ? 1 : 2; };
  for (int32_t op : rels) {
    for (int64_t k = -4; k <= 4; ++k) {
      for (int64_t c = -4; c <= 4; ++c) {
        // Turns a fact x op k into a relation between x and another constant c. Zero means nothing
        // follows, so only non-zero entries are checked.
        const int32_t rel = t.const_relation[ix(op)][s_of(c, k)];
        for (int64_t x = -20; x <= 20; ++x)
          if (rel != 0 && rel_holds(x, op, k)) { EXPECT_TRUE(rel_holds(x, rel, c)) << op << " " << k << " " << c; }
        for (int32_t known : rels) {
          const int32_t meet = t.const_relation_meet[ix(known)][ix(op)][s_of(c, k)];
          for (int64_t x = -20; x <= 20; ++x) {
            // Only an x that satisfies both facts gets past this line. Its existence proves that
            // the facts agree, which is why a zero meet is an error there.
            if (!rel_holds(x, known, c) || !rel_holds(x, op, k)) continue;
            EXPECT_NE(meet, 0) << known << " " << op << " " << k << " " << c << " x " << x;
            if (meet != 0) { EXPECT_TRUE(rel_holds(x, meet, c)) << known << " " << op << " " << k << " " << c; }
          }
        }
      }
    }
    for (int64_t u = -6; u <= 6; ++u)
      for (int64_t v = -6; v <= 6; ++v)
        for (int64_t d = -3; d <= 3; ++d) {
          // Moves the right side by d: from u op v comes a relation between u and v + d. Only the
          // sign of d selects the entry, so a shift of 1 and one of 3 share it.
          const int32_t rel = t.shift_relation[ix(op)][d > 0 ? 0 : d == 0 ? 1 : 2];
          if (rel != 0 && rel_holds(u, op, v)) { EXPECT_TRUE(rel_holds(u, rel, v + d)) << op << " " << d; }
        }
  }
}

TEST_F(Asksym, AnswersOfThePartsExamples) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  struct row {
    std::vector<std::pair<int32_t, int32_t>> facts;  // x op k
    int32_t relation;
    int32_t c;
    int32_t answer;
  };
  // Answers are 3 yes, 4 no, 2 facts exist but do not decide, 1 no usable fact, 0 the question is
  // not valid. Integers allow a step of one: x .GT. 4 answers x .GE. 5 with yes. Contradictory
  // facts can still give a no, as in the third row.
  const std::vector<row> rows = {
      {{{op_le, 5}}, op_lt, 10, 3},
      {{{op_gt, 4}}, op_ge, 5, 3},
      {{{op_ge, 0}, {op_lt, 0}}, op_eq, 3, 4},
      {{}, op_lt, 3, 1},
      {{{op_lt, 3}}, 17, 3, 0},
      {{{op_ne, 3}}, op_eq, 3, 4},
      {{{op_ge, 3}}, op_ge, 5, 2},
  };
  for (const row& r : rows) {
    assertdb_clear_all();
    // Facts are filed under outer and the question comes from inner, so these rows also rely on an
    // inner block seeing the facts of the block around it.
    for (auto [op, k] : r.facts) assertdb_add_const_relation(x, op, k, outer);
    EXPECT_EQ(asksym_canscalar_const(x, r.relation, r.c, inner), r.answer) << r.relation << " " << r.c;
  }
  // x .LT. y at the block and x .EQ. y at the top level: the join gives .LE.
  assertdb_clear_all();
  assertdb_add_pair_relation(x, op_lt, y, outer);
  assertdb_add_pair_relation(x, op_eq, y, nullptr);
  EXPECT_EQ(asksym_whatrel_pair(x, y, outer), op_le);
  EXPECT_EQ(asksym_whatrel_pair(y, x, outer), op_ge);
  // A null block asks the top level alone, so the .LT. filed under outer plays no part.
  EXPECT_EQ(asksym_whatrel_pair(x, y, nullptr), op_eq);
  // A symbol equals itself without any fact being stored.
  EXPECT_EQ(asksym_whatrel_pair(x, x, nullptr), op_eq);
  EXPECT_EQ(asksym_canscalar_pair(x, op_le, y, outer), 3);
  EXPECT_EQ(asksym_canscalar_pair(x, op_gt, y, inner), 4);
  EXPECT_EQ(asksym_canscalar_pair(x, op_lt, x, inner), 4);
  EXPECT_EQ(asksym_canscalar_pair(x, 24, y, inner), 0);
  // Code 24 is not one of the six relations, and an array is not a scalar operand; both make the
  // question invalid, which is 0 and not an undecided answer.
  EXPECT_EQ(asksym_canscalar_pair(x, op_lt, array("arr"), inner), 0);
}

TEST_F(Asksym, NamedConstantsStandForTheirValues) {
  const int32_t x = var("x");
  const int32_t n = named_constant("n5", 5);
  const int32_t m = named_constant("m7", 7);
  assertdb_add_const_relation(x, op_gt, 6, outer);
  // No fact about n was stored; its value 5 is enough to answer.
  EXPECT_EQ(asksym_canscalar_const(n, op_lt, 6, outer), 3);
  EXPECT_EQ(asksym_canscalar_const(n, op_gt, 6, outer), 4);
  EXPECT_EQ(asksym_canscalar_pair(n, op_lt, m, outer), 3);
  EXPECT_EQ(asksym_canscalar_pair(n, op_lt, x, outer), 3);  // x .GT. 5 from x .GT. 6
  EXPECT_EQ(asksym_canscalar_pair(x, op_gt, n, outer), 3);
  EXPECT_EQ(asksym_whatrel_const(n, 2, outer), op_gt);
  EXPECT_EQ(asksym_whatrel_pair(n, m, outer), op_lt);
  EXPECT_EQ(asksym_whatrel_pair(n, x, outer), op_lt);
  EXPECT_EQ(asksym_whatrel_pair(x, m, outer), op_ge);  // x .GT. 6 is x .GE. 7
}

// A range fact x .EQ. lo .. hi is read as its pieces x .GE. lo and x .LE. hi.
TEST_F(Asksym, RangeFactsAreSplitIntoTheirBounds) {
  const int32_t x = var("x");
  const int32_t n = var("n");
  // The range is assembled node by node as an interval and then set against x with the given
  // relation, so the same helper makes both .EQ. and .NE. facts.
  const auto range_fact = [&](expression_node* lo, expression_node* hi, int32_t op) {
    expression_node* range = expr_new_node(true);
    range->type_of_operation = op_interval;
    range->set_left_node(lo);
    range->set_right_node(hi);
    range->type = 14;
    range->shape = 2;
    return expr_make_op(expr("x"), op, range);
  };
  const auto infinity = [](int32_t sign) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op_infinity;
    e->set_left_value(sign);
    return e;
  };
  assertdb_add_equality_value(range_fact(expr("1"), expr("10"), op_eq), outer, 0, 0, 0);
  // From the bounds 1 and 10, x must be above 0 and below 11, although neither constant appears in
  // the fact.
  EXPECT_EQ(asksym_whatrel_const(x, 0, inner), op_gt);
  EXPECT_EQ(asksym_whatrel_const(x, 11, inner), op_lt);
  EXPECT_EQ(asksym_canscalar_const(x, op_ge, 1, inner), 3);
  EXPECT_EQ(asksym_canscalar_const(x, op_gt, 10, inner), 4);
  assertdb_clear_all();
  assertdb_add_equality_value(range_fact(expr("n"), infinity(1), op_eq), outer, 0, 0, 0);
  EXPECT_EQ(asksym_whatrel_pair(x, n, inner), op_ge);
  EXPECT_EQ(asksym_whatrel_pair(n, x, inner), op_le);  // filed under n as well
  // The only finite bound is the symbol n, which says nothing about a constant, so the answer is 1
  // as if no fact existed.
  EXPECT_EQ(asksym_canscalar_const(x, op_lt, 1000, inner), 1);
  // Filed under a bound, the fact's pieces about x say nothing of that bound alone: x .EQ. 3 .. n
  // gives n .GE. 3 (through 3 .LE. n), never n .GE. 3 from x .GE. 3 when the bound is n + 3.
  assertdb_clear_all();
  assertdb_add_equality_value(range_fact(expr("3"), expr("n"), op_eq), outer, 0, 0, 0);
  EXPECT_EQ(asksym_canscalar_const(n, op_ge, 3, inner), 3);
  EXPECT_EQ(asksym_whatrel_const(n, 2, inner), op_gt);
  assertdb_clear_all();
  assertdb_add_equality_value(range_fact(expr("3"), expr("n + 3"), op_eq), outer, 0, 0, 0);
  EXPECT_EQ(asksym_canscalar_const(n, op_gt, 2, inner), 1);
  EXPECT_EQ(asksym_whatrel_const(n, 2, inner), 0);
  const int32_t m = var("m");
  assertdb_clear_all();
  assertdb_add_equality_value(range_fact(expr("n"), expr("m"), op_eq), outer, 0, 0, 0);
  EXPECT_EQ(asksym_whatrel_pair(n, m, inner), op_le);  // n .LE. x .LE. m
  EXPECT_EQ(asksym_whatrel_pair(n, x, inner), op_le);
  EXPECT_EQ(asksym_whatrel_pair(m, x, inner), op_ge);
  assertdb_clear_all();
  assertdb_add_equality_value(range_fact(expr("1"), expr("10"), op_ne), outer, 0, 0, 0);
  // A range under .NE. must not be split: x outside 1 .. 10 may lie on either side, so neither
  // bound holds by itself.
  EXPECT_EQ(asksym_canscalar_const(x, op_ge, 1, inner), 1);
  // A value fact of another form is tried as it is.
  assertdb_clear_all();
  assertdb_add_equality_value(expr("x == 4"), outer, 0, 0, 0);
  EXPECT_EQ(asksym_canscalar_const(x, op_eq, 4, inner), 3);
  EXPECT_EQ(asksym_whatrel_const(x, 4, inner), op_eq);
}

struct const_fact {
  int32_t op;
  int32_t k;
};

// Random sets of one to three facts x op k: answer 3 means every x in -20..20 meeting the facts
// meets x r c, 4 means none does, and the lookup's relation holds for all of them.
TEST_F(Asksym, ConstantAnswersAgreeWithBruteForce) {
  const uint32_t seed = test_seed();
  // The seed appears in a failure message so that the same random facts can be run again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const int32_t x = var("x");
  // Questions below are asked from inner, so a fact filed in any of these places bears on the
  // answer.
  block_record* blocks[4] = {nullptr, root, outer, inner};
  for (int trial = 0; trial < 300; ++trial) {
    assertdb_clear_all();
    std::vector<const_fact> facts;
    const int count = 1 + static_cast<int>(rng() % 3);
    std::string shown;
    for (int f = 0; f < count; ++f) {
      // The remainder is converted to a signed type before 4 is subtracted; in unsigned
      // arithmetic, values below 4 would wrap around instead of giving -4 to -1.
      const const_fact cf{rels[rng() % 6], static_cast<int32_t>(rng() % 9) - 4};
      facts.push_back(cf);
      assertdb_add_const_relation(x, cf.op, cf.k, blocks[rng() % 4]);
      shown += " x" + std::to_string(cf.op) + "." + std::to_string(cf.k);
    }
    std::vector<int64_t> meets;
    // Constants stay within -4 to 4, so going out to 20 leaves room on both sides for values that
    // expose a wrong yes or no. If the facts contradict, the list stays empty and either answer is
    // accepted.
    for (int64_t v = -20; v <= 20; ++v) {
      bool all = true;
      for (const const_fact& cf : facts) all = all && rel_holds(v, cf.op, cf.k);
      if (all) meets.push_back(v);
    }
    for (int32_t c = -4; c <= 4; ++c) {
      for (int32_t r : rels) {
        const int32_t a = asksym_canscalar_const(x, r, c, inner);
        bool all = true;
        bool none = true;
        for (int64_t v : meets) {
          all = all && rel_holds(v, r, c);
          none = none && !rel_holds(v, r, c);
        }
        if (a == 3) { EXPECT_TRUE(all) << shown << " ? x" << r << "." << c; }
        if (a == 4) { EXPECT_TRUE(none) << shown << " ? x" << r << "." << c; }
        // At least one fact about x is always stored, so the answers for an invalid question (0)
        // and for no facts (1) would both be wrong here.
        EXPECT_GE(a, 2) << shown;
      }
      const int32_t rel = asksym_whatrel_const(x, c, inner);
      for (int64_t v : meets)
        if (rel != 0) { EXPECT_TRUE(rel_holds(v, rel, c)) << shown << " whatrel " << c << " = " << rel; }
    }
  }
}

// The same for pair facts over three symbols.
TEST_F(Asksym, PairAnswersAgreeWithBruteForce) {
  const uint32_t seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed + 1);
  const std::array<int32_t, 3> sym = {var("x"), var("y"), var("z")};
  struct pair_fact {
    int a;
    int32_t op;
    int b;
  };
  for (int trial = 0; trial < 300; ++trial) {
    assertdb_clear_all();
    std::vector<pair_fact> facts;
    const int count = 1 + static_cast<int>(rng() % 3);
    std::string shown;
    for (int f = 0; f < count; ++f) {
      const int a = static_cast<int>(rng() % 3);
      // Adds 1 or 2 modulo 3, so b is never the same symbol as a.
      const int b = (a + 1 + static_cast<int>(rng() % 2)) % 3;
      const pair_fact pf{a, rels[rng() % 6], b};
      facts.push_back(pf);
      assertdb_add_pair_relation(sym[a], pf.op, sym[b], rng() % 2 == 0 ? outer : nullptr);
      shown += " v" + std::to_string(a) + "." + std::to_string(pf.op) + ".v" + std::to_string(b);
    }
    std::vector<std::array<int64_t, 3>> meets;
    // Seven values per symbol give 343 triples, enough to include every ordering of three symbols,
    // ties among them.
    for (int64_t p = -3; p <= 3; ++p)
      for (int64_t q = -3; q <= 3; ++q)
        for (int64_t s = -3; s <= 3; ++s) {
          const std::array<int64_t, 3> v = {p, q, s};
          bool all = true;
          for (const pair_fact& f : facts) all = all && rel_holds(v[f.a], f.op, v[f.b]);
          if (all) meets.push_back(v);
        }
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        if (a == b) continue;
        for (int32_t r : rels) {
          const int32_t answer = asksym_canscalar_pair(sym[a], r, sym[b], inner);
          bool all = true;
          bool none = true;
          for (const auto& v : meets) {
            all = all && rel_holds(v[a], r, v[b]);
            none = none && !rel_holds(v[a], r, v[b]);
          }
          // Unlike the constant test there is no lower limit on the answer, because the random
          // facts may not mention the pair being asked about.
          if (answer == 3) { EXPECT_TRUE(all) << shown << " ? v" << a << "." << r << ".v" << b; }
          if (answer == 4) { EXPECT_TRUE(none) << shown << " ? v" << a << "." << r << ".v" << b; }
        }
        const int32_t rel = asksym_whatrel_pair(sym[a], sym[b], inner);
        for (const auto& v : meets)
          if (rel != 0) { EXPECT_TRUE(rel_holds(v[a], rel, v[b])) << shown << " whatrel v" << a << " v" << b; }
      }
    }
  }
}

TEST(AsksymAnswers, TwoBlocksCombineAsTheSmallerInTheirOrder) {
  struct row {
    int32_t a, b, result;
  };
  // The rows fix the order 0, 1, 4, 2, 3 from weakest to strongest, which is not numeric:
  // combining 2 with 4 gives 4, so a no outranks an undecided answer, and yes survives only beside
  // another yes.
  for (const row& r : std::vector<row>{{4, 1, 1}, {3, 2, 2}, {2, 4, 4}, {1, 0, 0}, {0, 3, 0}, {3, 3, 3}, {4, 3, 4}})
    EXPECT_EQ(asksym_combine_answers(r.a, r.b), r.result) << r.a << " " << r.b;
  // An answer outside 0 to 4 ends the process, so the call runs in a child whose exit status and
  // output can be examined.
  const child_result c = run_in_child([] { asksym_combine_answers(5, 1); });
  EXPECT_NE(c.status, 0);
  EXPECT_NE((c.out + c.err).find("No RETURN encountered in function: Asksym_andanswers"), std::string::npos)
      << c.out << c.err;
}

TEST(AsksymAnswers, ConstantsAndMultiples) {
  EXPECT_EQ(asksym_whatrel_constants(1, 2), op_lt);
  EXPECT_EQ(asksym_whatrel_constants(2, 2), op_eq);
  // The gap between these two values exceeds 32 bits, so a comparison made by 32-bit subtraction
  // could give the wrong sign.
  EXPECT_EQ(asksym_whatrel_constants(INT32_MAX, INT32_MIN), op_gt);
  EXPECT_TRUE(asksym_const_relation_holds(2, op_le, 2));
  EXPECT_FALSE(asksym_const_relation_holds(2, op_ne, 2));
  EXPECT_FALSE(asksym_const_relation_holds(2, 30, 2));
  EXPECT_EQ(asksym_scalar_multiple(1, 4, nullptr), 1);
  EXPECT_EQ(asksym_const_multiple(4, 1, nullptr), 1);
  EXPECT_EQ(asksym_pair_multiple(1, 2, nullptr), 1);
  // Reversing swaps the operands and does not negate: a .LE. b becomes b .GE. a, not .GT. An
  // unknown code gives 0.
  EXPECT_EQ(asksym_reverse_relation(op_le), op_ge);
  EXPECT_EQ(asksym_reverse_relation(17), 0);
}

TEST_F(Asksym, PropertyQuestions) {
  const int32_t s = var("s");
  const int32_t p = array("p");
  assertdb_add_property(s, 1, outer);
  EXPECT_FALSE(asksym_has_property(s, nullptr));  // the top-level record only
  EXPECT_TRUE(asksym_has_property(s, inner));
  EXPECT_FALSE(asksym_has_property(s, other));
  // Private to the outer loop is not private to the inner one: the dependence arcs ask this.
  EXPECT_TRUE(asksym_has_own_property(s, outer));
  EXPECT_FALSE(asksym_has_own_property(s, inner));
  EXPECT_FALSE(asksym_has_own_property(s, nullptr));
  // Properties are bits in a mask, so one call can file several. At the top level they are visible
  // from inner and other as well, unlike the earlier fact under outer.
  assertdb_add_property(s, 1 | 64 | 4096, nullptr);
  EXPECT_TRUE(asksym_has_property(s, nullptr));
  EXPECT_TRUE(asksym_has_property64(s, other));
  EXPECT_TRUE(asksym_has_property4096(s, nullptr));
  // With a last argument of 1 the search goes on from inner through outer to the top level and
  // merges the bits it meets. The next call passes 0 and sees only what outer itself holds.
  EXPECT_EQ(asksym_collect_properties(s, inner, 1), 1u | 64u | 4096u);
  EXPECT_EQ(asksym_collect_properties(s, outer, 0), 1u);
  EXPECT_TRUE(asksym_lookup_property(s, 1 | 64, inner, false, 1));
  // With the flag false every bit asked for must be present, and bit 2 is not. With it true one
  // matching bit is enough, though an empty mask still matches nothing.
  EXPECT_FALSE(asksym_lookup_property(s, 1 | 2, inner, false, 1));
  EXPECT_TRUE(asksym_query_property(s, 1 | 2, inner, true, 1));
  EXPECT_FALSE(asksym_lookup_property(s, 0, inner, true, 1));
  // No permutation fact: 2, never 1.
  EXPECT_EQ(asksym_canarray_repeat(p, inner), 2);
  assertdb_add_property(p, 2, outer);
  // Property 2 on the array turns the undecided 2 into 4, no repeated values, but only where the
  // block holding the fact is visible.
  EXPECT_EQ(asksym_canarray_repeat(p, inner), 4);
  EXPECT_EQ(asksym_canarray_repeat(p, other), 2);
  EXPECT_NE(asksym_new_scratch_block(), nullptr);
}

}  // namespace
}  // namespace lor::test
