// Range facts of the derivation pass: entering with the fact already there, narrowing and
// widening, preference, joins and moves between levels, drawing facts from relations, forgetting
// across the stack of enclosing levels, and the modification marks.
#include <deque>
#include <string>
#include <vector>

#include "dependence/address_taken.hpp"
#include "ir/blocks.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra_query_fixture.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor::test {
namespace {

class NewderivFacts : public algquery_fixture {
 protected:
  void SetUp() override {
    algquery_fixture::SetUp();
    newderiv_level_stack_init();
    for (const char* name : {"x", "y", "n", "m", "k", "i", "j"}) var(name);
    assertdb_push_scope(L, 100, 20);
  }
  void TearDown() override {
    newderiv_level_stack_reset();
    for (assertdb_level* level : made) assertdb_pop_scope(*level);
    assertdb_pop_scope(L);
    assertdb_set_scope(assertdb_base_level());
  }
  // A fresh level (made current).
  assertdb_level& level() {
    made.push_back(new_level());
    assertdb_push_scope(*made.back(), 100, 20);
    return *made.back();
  }
  assertdb_level* new_level() {
    levels.emplace_back();
    return &levels.back();
  }
  // Enters the fact text into the level (T = L = level), no simplification unless options say so.
  bool enter(assertdb_level& lv, const std::string& fact, int32_t attrs, block_record* b,
             int32_t options = newderiv_opt_no_simplify) {
    assertdb_set_scope(lv);
    expression_node* f = term(fact);
    const bool r = newderiv_enter_fact(lv, lv, f, b, options, attrs);
    expr_dispose(f);
    return r;
  }
  // The fact of the variable at the block in the level, with its attributes: "<text> @attrs", or
  // "none".
  std::string fact_of(assertdb_level& lv, const std::string& name, block_record* b) {
    assertdb_level* keep = assertdb_current_level();
    assertdb_set_scope(lv);
    assertdb_iterator it;
    const expression_node* f = newderiv_find_fact(it, var(name), b, false);
    std::string out = f == nullptr ? "none" : print(f) + " @" + std::to_string(assertdb_kind5_value(it));
    assertdb_set_scope(*keep);
    return out;
  }
  // Every kind-5 fact of the level, each once, in walk order.
  std::vector<std::string> all_facts(assertdb_level& lv) {
    assertdb_level* keep = assertdb_current_level();
    assertdb_set_scope(lv);
    std::vector<std::string> out;
    assertdb_iterator it;
    for (bool end = assertdb_first(it, 4, 0, nullptr, assertdb_walk_skip_relations | assertdb_walk_skip_properties);
         !end; end = assertdb_next(it)) {
      std::uint32_t bits = 0;
      out.push_back(print(assertdb_entry_value(it, bits, assertdb_mask_all)));
    }
    assertdb_set_scope(*keep);
    return out;
  }

  assertdb_level L;
  std::deque<assertdb_level> levels;  // kept by address in the database and the stack
  std::vector<assertdb_level*> made;
};

TEST(NewderivAttributes, MergeKeepsTheStrongestOrigin) {
  struct row {
    int32_t a, b, merged;
  };
  const row rows[] = {{4, 32, 4}, {32, 4, 4}, {8, 0, 8}, {0, 8, 8}, {0, 0, 0}, {32, 16, 16}, {6, 24, 2}, {1, 63, 1}};
  for (const row& r : rows) EXPECT_EQ(newderiv_merge_attributes(r.a, r.b), r.merged) << r.a << " " << r.b;
}

TEST_F(NewderivFacts, SymbolTests) {
  const int32_t x = var("x");
  const int32_t a = array("a");
  const int32_t r = ir_typed_variable(unit, "r", 17);
  const int32_t c = named_constant("c", 7);
  struct row {
    int32_t symbol;
    bool qualifies, constant;
    int32_t value;
  };
  const row rows[] = {{x, true, false, 0}, {c, true, true, 7}, {a, false, false, 0}, {r, false, false, 0}, {0, false, false, 0}};
  for (const row& w : rows) {
    bool is_constant = true;
    int32_t value = -1;
    EXPECT_EQ(newderiv_symbol_qualifies(w.symbol, is_constant, value), w.qualifies) << w.symbol;
    EXPECT_EQ(is_constant, w.constant) << w.symbol;
    EXPECT_EQ(value, w.value) << w.symbol;
  }
}

TEST_F(NewderivFacts, UnsafeSymbols) {
  // Each row makes one fresh local variable unsafe in one way.
  struct row {
    const char* name;
    void (*make)(symbol_record*);
  };
  const row rows[] = {
      {"eq", [](symbol_record* s) { s->flags |= flag_equivalenced; }},
      {"pb", [](symbol_record* s) { s->flags |= flag_pointer_based; }},
      {"ex", [](symbol_record* s) { s->cflags |= cflag_extern; }},
      {"st", [](symbol_record* s) { s->cflags |= cflag_static; }},
      {"fs", [](symbol_record* s) { s->level = 0; }},
  };
  const int32_t safe = var("safe");
  sym_fetch(safe)->level = 2;
  EXPECT_FALSE(newderiv_symbol_unsafe(safe));
  for (const row& w : rows) {
    const int32_t s = var(w.name);
    symbol_record* rec = sym_fetch(s);
    rec->level = 2;
    w.make(rec);
    EXPECT_TRUE(newderiv_symbol_unsafe(s)) << w.name;
  }
  ptr_note_address_taken_symbol(safe);
  EXPECT_TRUE(newderiv_symbol_unsafe(safe));
  EXPECT_TRUE(newderiv_symbol_unsafe(0));
}

TEST_F(NewderivFacts, FactsFromTheSixRelations) {
  struct row {
    const char* relation;
    const char* fact;
  };
  const row rows[] = {
      {"x < 10", "x.EQ.-inf:9"},     {"x <= n", "x.EQ.-inf:n"}, {"x == n + 1", "x.EQ.n+1"},
      {"x != 3", "x.NE.3"},          {"x > n", "x.EQ.(n+1):+inf"}, {"x >= 0", "x.EQ.0:+inf"},
  };
  for (const row& r : rows) {
    expression_node* rel = term(r.relation);
    expression_node* f = newderiv_fact_from_relation(rel->left.node(), rel);
    EXPECT_EQ(print(f), r.fact) << r.relation;
    expr_dispose(f);
    expr_dispose(rel);
  }
  expression_node* other = term("x + n");
  EXPECT_EQ(newderiv_fact_from_relation(other->left.node(), other), nullptr);
  expr_dispose(other);
}

TEST_F(NewderivFacts, CombineNarrowsAndWidens) {
  struct row {
    const char* f1;
    int32_t a1;
    const char* f2;
    int32_t a2;
    bool join;
    const char* result;  // "" for no combination
  };
  const row rows[] = {
      {"x == [1 : 10]", 32, "x == [5 : 20]", 4, false, "x.EQ.5:10"},
      {"x == [1 : 3]", 4, "x == [5 : 20]", 4, false, ""},
      {"x == [1 : 10]", 4, "x == [10 : 20]", 4, false, "x.EQ.10"},
      {"x == [1 : 10]", 4, "x == 5", 4, false, "x.EQ.5"},
      {"x == [1 : 10]", 4, "x == [-inf : 5]", 4, false, "x.EQ.1:5"},
      {"x == [1 : 3]", 4, "x == [5 : 9]", 4, true, "x.EQ.1:9"},
      {"x == [-inf : 3]", 4, "x == [5 : +inf]", 4, true, ""},
      {"x == [1 : 3]", 4, "x == [5 : +inf]", 4, true, "x.EQ.1:+inf"},
      {"x == [1 : 3]", 4, "x == [1 : 3]", 32, true, "x.EQ.1:3"},
      {"x == [1 : 10]", 4, "x != 20", 4, false, "x.NE.20"},
      {"x == [1 : 10]", 1, "x != 20", 4, false, "x.EQ.1:10"},
      {"x != 20", 4, "x == [1 : 10]", 1, false, "x.EQ.1:10"},
      {"x == [1 : 10]", 4, "x != 5", 4, false, ""},
      {"x != 3", 4, "x != 4", 4, false, ""},
      {"x != 3", 4, "x != 3", 4, false, "x.NE.3"},
      {"x == [1 : 10]", 4, "x == [n : m]", 4, false, ""},
      {"x == [inf : 10]", 4, "x == [1 : 5]", 4, false, ""},
      {"x == inf", 4, "x == 3", 4, true, ""},
      // Joined, only the weaker fact holds on both paths, whatever the attributes: the .EQ. fact
      // implies a .NE. fact apart from it, and x .NE. a span implies x .NE. a part of it.
      {"x == -2", 4, "x != [1 : 2]", 32, true, "x.NE.1:2"},
      {"x != [1 : 2]", 32, "x == -2", 4, true, "x.NE.1:2"},
      {"x == [1 : 10]", 1, "x != 20", 4, true, "x.NE.20"},
      {"x != [1 : 10]", 4, "x != 3", 1, true, "x.NE.3"},
      {"x == [1 : 10]", 4, "x != 5", 4, true, ""},
  };
  for (const row& r : rows) {
    expression_node* f1 = term(r.f1);
    expression_node* f2 = term(r.f2);
    expression_node* c = newderiv_combine_facts(f1, r.a1, f2, r.a2, inner, r.join);
    EXPECT_EQ(c == nullptr ? "" : print(c), r.result) << r.f1 << " with " << r.f2 << (r.join ? " (join)" : "");
    expr_dispose(c);
    expr_dispose(f1);
    expr_dispose(f2);
  }
}

TEST_F(NewderivFacts, CompareBoundsUsesTheRangeQueriesOnlyWhereTheBlockAllowsThem) {
  expression_node* three = term("3");
  expression_node* n = term("n");
  // Infinite ends decide by the side alone.
  EXPECT_EQ(newderiv_compare_bounds(n, three, true, false, inner, true), sign_positive);
  EXPECT_EQ(newderiv_compare_bounds(n, three, true, false, inner, false), sign_negative);
  EXPECT_EQ(newderiv_compare_bounds(three, n, false, true, inner, true), sign_negative);
  EXPECT_EQ(newderiv_compare_bounds(three, n, false, true, inner, false), sign_positive);
  // n .EQ. 5 .. 10 is known at the unit block, which the inner block sees: only the range queries
  // read it.
  ASSERT_TRUE(enter(L, "n == [5 : 10]", 4, root));
  const std::uint32_t keep = inner->feature_flags;
  const auto keep_switch = switch_block.assertions_on;
  switch_block.assertions_on = 1;
  inner->feature_flags &= ~feature_range_queries;
  EXPECT_EQ(newderiv_compare_bounds(n, three, false, false, inner, false), sign_undecided);
  inner->feature_flags |= feature_range_queries;
  EXPECT_EQ(newderiv_compare_bounds(n, three, false, false, inner, false), sign_positive);
  inner->feature_flags = keep;
  switch_block.assertions_on = keep_switch;
  expr_dispose(three);
  expr_dispose(n);
}

TEST_F(NewderivFacts, Preference) {
  named_constant("c", 4);
  struct row {
    const char* f1;
    const char* f2;
    bool f1_better;
  };
  const row rows[] = {
      {"x == [1 : 10]", "x == [1 : +inf]", true},     // fewer infinite bounds
      {"x == [1 : +inf]", "x == [1 : 10]", false},
      {"x == [-inf : +inf]", "x == [-inf : +inf]", false},  // two each: the second
      {"x == [1 : n]", "x == [1 : 10]", true},        // fewer constants
      {"x == [c : 10]", "x == [n : 10]", false},      // a named constant counts as one
      {"x == [1 : 10]", "x == [2 : 20]", false},      // two constants each: the second
      {"x == [2 : 20]", "x == [1 : 10]", false},
      {"x == [n : m]", "x == [n + 1 : m]", true},     // more leaves
      {"x == [n + 1 : m]", "x == [n : m]", false},
      {"x == n", "x == m", false},                    // two leaves each: the second
      {"x == [n + 1 : m * 2]", "x == [n + k + 2 : m * 2]", true},  // fewer nodes
      {"x == [n + k + 2 : m * 2]", "x == [n + 1 : m * 2]", false},
  };
  for (const row& r : rows) {
    expression_node* f1 = term(r.f1);
    expression_node* f2 = term(r.f2);
    EXPECT_EQ(newderiv_prefer_fact(f1, f2), r.f1_better) << r.f1 << " against " << r.f2;
    expr_dispose(f1);
    expr_dispose(f2);
  }
}

// Entering a fact where one is known: the fact left at the block, with its attributes.
TEST_F(NewderivFacts, EnteringAgainstTheKnownFact) {
  struct row {
    const char* known;
    int32_t known_attrs;
    const char* entered;
    int32_t attrs;
    const char* left;
  };
  const row rows[] = {
      {"x == [5 : 20]", 4, "x == [1 : 10]", 32, "x.EQ.5:10 @4"},     // narrowed, attributes merged
      {"x == [5 : 20]", 4, "x == [1 : 3]", 4, "x.EQ.1:3 @4"},        // no combination: preference
      {"x == [1 : 3]", 4, "x == [5 : +inf]", 4, "x.EQ.1:3 @4"},      // the old one is preferred
      {"x == [1 : 3]", 4, "x == [5 : +inf]", 32, "x.EQ.5:+inf @32"},  // a condition replaces it
      {"x == [5 : 20]", 1, "x == [1 : 3]", 4, "x.EQ.5:20 @1"},       // the user's fact stays
      {"x == [5 : 20]", 1, "x == [1 : 3]", 32, "x.EQ.5:20 @1"},
      {"x == [5 : 20]", 4, "x == [1 : 3]", 1, "x.EQ.1:3 @1"},        // a user fact replaces
      {"x == [1 : 10]", 4, "x != 20", 4, "x.NE.20 @4"},
      {"x == [1 : 10]", 1, "x != 20", 4, "x.EQ.1:10 @1"},
  };
  for (const row& r : rows) {
    assertdb_level& lv = level();
    ASSERT_TRUE(enter(lv, r.known, r.known_attrs, inner)) << r.known;
    EXPECT_TRUE(enter(lv, r.entered, r.attrs, inner)) << r.entered;
    EXPECT_EQ(fact_of(lv, "x", inner), r.left) << r.known << " then " << r.entered;
    EXPECT_EQ(all_facts(lv).size(), 1u) << r.known << " then " << r.entered;
  }
}

TEST_F(NewderivFacts, SelfReferencesAreNotKept) {
  EXPECT_TRUE(enter(L, "x == x + 1", 4, inner));
  EXPECT_EQ(fact_of(L, "x", inner), "none");
  EXPECT_TRUE(enter(L, "x == [0 : x]", 4, inner));
  EXPECT_EQ(fact_of(L, "x", inner), "x.EQ.0:+inf @4");
  EXPECT_TRUE(enter(L, "y == [x + y : 9]", 4, inner));
  EXPECT_EQ(fact_of(L, "y", inner), "y.EQ.-inf:9 @4");
  EXPECT_TRUE(enter(L, "k == [1 : 2] + 1", 4, inner));
  EXPECT_EQ(fact_of(L, "k", inner), "none");
}

TEST_F(NewderivFacts, WhatCannotBeARangeFactIsRefused) {
  assertdb_set_scope(L);
  expression_node* lt = term("x < 5");
  EXPECT_FALSE(newderiv_enter_fact(L, L, lt, inner, 0, 4));
  EXPECT_NE(lt, nullptr);  // left to the caller
  expr_dispose(lt);
  named_constant("c", 3);
  for (const char* text : {"c == 3", "a(1) == 3", "x + 1 == 3"}) {
    if (std::string(text).find("a(") != std::string::npos) array("a");
    expression_node* f = term(text);
    EXPECT_FALSE(newderiv_enter_fact(L, L, f, inner, 0, 4)) << text;
    EXPECT_EQ(f, nullptr) << text;
  }
  expression_node* none = nullptr;
  EXPECT_FALSE(newderiv_enter_fact(L, L, none, inner, 0, 4));
  EXPECT_TRUE(all_facts(L).empty());
}

TEST_F(NewderivFacts, EnteringWithoutAttributesStopsTheRun) {
  EXPECT_DEATH(
      {
        assertdb_set_scope(L);
        expression_node* f = term("x == 3");
        newderiv_enter_fact(L, L, f, inner, newderiv_opt_no_simplify, 0);
      },
      "Expecting some attribute\\(s\\)");
}

TEST_F(NewderivFacts, EnteringOptions) {
  // No lookup: both facts stand; with forget-first the old one goes first.
  ASSERT_TRUE(enter(L, "x == 3", 4, inner));
  ASSERT_TRUE(enter(L, "x == 5", 4, inner, newderiv_opt_no_simplify | newderiv_opt_no_lookup));
  EXPECT_EQ(all_facts(L).size(), 2u);
  ASSERT_TRUE(enter(L, "x == 7", 4, inner,
                    newderiv_opt_no_simplify | newderiv_opt_no_lookup | newderiv_opt_forget_first));
  EXPECT_EQ(all_facts(L), std::vector<std::string>{"x.EQ.7"});
  // Marking: bit 256 at the base level for the block and the blocks around it.
  EXPECT_FALSE(newderiv_is_modified(var("y"), inner, 1));
  ASSERT_TRUE(enter(L, "y == 1", 4, inner, newderiv_opt_no_simplify | newderiv_opt_mark_modified));
  EXPECT_TRUE(assertdb_is_current_scope(L));
  EXPECT_TRUE(newderiv_is_modified(var("y"), inner, 1));
  EXPECT_TRUE(newderiv_is_modified(var("y"), outer, 0));
  EXPECT_FALSE(newderiv_is_modified(var("y"), other, 0));  // a sibling: only the root around it is marked
  EXPECT_TRUE(newderiv_is_modified(var("y"), other, 1));
}

TEST_F(NewderivFacts, ValuesAreSimplifiedWithTheBlocksRanges) {
  ASSERT_TRUE(enter(L, "x == 2 + 3", 4, inner, 0));
  EXPECT_EQ(fact_of(L, "x", inner), "x.EQ.5 @4");
}

TEST_F(NewderivFacts, DerivingFromARelationSolvesForEachSymbol) {
  expression_node* rel = term("i + 1 <= n");
  assertdb_set_scope(L);
  EXPECT_TRUE(newderiv_derive_relation(L, L, rel, inner, newderiv_opt_no_simplify, 1));
  EXPECT_EQ(rel, nullptr);
  EXPECT_EQ(fact_of(L, "i", inner), "i.EQ.-inf:(n+(-1)) @1");
  EXPECT_EQ(fact_of(L, "n", inner), "n.EQ.(i+1):+inf @1");

  // A named constant and the skip symbol count as done; a product cannot be solved.
  assertdb_level& lv = level();
  named_constant("c", 9);
  expression_node* withc = term("j <= c");
  EXPECT_TRUE(newderiv_derive_relation(lv, lv, withc, inner, newderiv_opt_no_simplify, 1));
  EXPECT_EQ(fact_of(lv, "j", inner), "j.EQ.-inf:c @1");
  expression_node* skip = term("k < m");
  EXPECT_TRUE(newderiv_derive_from_relation(lv, lv, skip, skip, inner, newderiv_opt_no_simplify, 1, var("m")));
  EXPECT_EQ(fact_of(lv, "k", inner), "k.EQ.-inf:(m+(-1)) @1");
  EXPECT_EQ(fact_of(lv, "m", inner), "none");
  expr_dispose(skip);
  expression_node* product = term("x * y <= 4");
  EXPECT_FALSE(newderiv_derive_relation(lv, lv, product, inner, newderiv_opt_no_simplify, 1));
}

TEST_F(NewderivFacts, FindAndDeleteMatchingFact) {
  const int32_t x = var("x");
  ASSERT_TRUE(enter(L, "x == [1 : n]", 4, inner));
  assertdb_add_const_relation(x, op_lt, 5, outer);
  assertdb_iterator it;
  EXPECT_EQ(newderiv_find_fact(it, x, outer, false), nullptr);
  const expression_node* rel = newderiv_find_fact(it, x, outer, true);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(print(rel), "x.LT.5");
  // The fact filed under n (owned by x) is not n's fact.
  EXPECT_EQ(newderiv_find_fact(it, var("n"), inner, false), nullptr);

  expression_node* e = term("x == [1 : n]");
  newderiv_delete_matching_fact(x, e, inner);
  expr_dispose(e);
  EXPECT_EQ(fact_of(L, "x", inner), "none");
  EXPECT_TRUE(all_facts(L).empty());  // the copy under n went with it
}

TEST_F(NewderivFacts, JoinKeepsWhatHoldsOnBothPaths) {
  struct row {
    const char* s;
    int32_t sa;
    const char* o;
    int32_t oa;
    const char* joined;
  };
  const row rows[] = {
      {"x == [1 : 3]", 32, "x == [5 : 9]", 4, "x.EQ.1:9 @4"},
      {"x == [-inf : 3]", 32, "x == [5 : +inf]", 32, "none"},
      {"x == [-inf : 3]", 1, "x == [5 : +inf]", 32, "x.EQ.-inf:3 @1"},
      {"x == [-inf : 3]", 32, "x == [5 : +inf]", 1, "x.EQ.5:+inf @1"},
      {"x == [-inf : 3]", 1, "x == [1 : +inf]", 1, "x.EQ.1:+inf @1"},
      {"x == [1 : 3]", 32, "", 0, "none"},
      {"", 0, "x == [1 : 3]", 32, "none"},
  };
  for (const row& r : rows) {
    assertdb_level& s = level();
    if (*r.s != 0) { ASSERT_TRUE(enter(s, r.s, r.sa, inner)); }
    assertdb_level& o = level();
    if (*r.o != 0) { ASSERT_TRUE(enter(o, r.o, r.oa, inner)); }
    assertdb_level& d = level();
    ASSERT_TRUE(enter(d, "y == 1", 4, inner));  // cleared by the join
    newderiv_join_levels(d, s, o);
    EXPECT_TRUE(assertdb_is_current_scope(d));
    EXPECT_EQ(fact_of(d, "x", inner), r.joined) << r.s << " | " << r.o;
    EXPECT_EQ(fact_of(d, "y", inner), "none");
  }
}

TEST_F(NewderivFacts, MoveCombinesTheBlocksFactsAndClearsTheSource) {
  assertdb_level& s = level();
  ASSERT_TRUE(enter(s, "x == [1 : 10]", 32, inner));
  ASSERT_TRUE(enter(s, "y == 3", 4, outer));
  ASSERT_TRUE(enter(L, "x == [5 : 20]", 4, inner));
  newderiv_move_facts(L, s, inner);
  EXPECT_TRUE(assertdb_is_current_scope(L));
  EXPECT_EQ(fact_of(L, "x", inner), "x.EQ.5:10 @4");
  EXPECT_EQ(fact_of(L, "y", outer), "none");  // another block's fact is not moved
  EXPECT_TRUE(all_facts(s).empty());
}

TEST_F(NewderivFacts, ForgettingReachesTheStackedLevels) {
  const int32_t x = var("x");
  auto fill = [&](assertdb_level& lv) {
    for (block_record* b : {inner, outer, root, other, static_cast<block_record*>(nullptr)})
      ASSERT_TRUE(enter(lv, "x == [1 : 5]", 4, b));
    ASSERT_TRUE(enter(lv, "y == x + 1", 4, inner));
    ASSERT_TRUE(enter(lv, "k == 2", 4, inner));
  };
  assertdb_level& stacked = level();
  fill(stacked);
  fill(L);
  newderiv_level_stack_push(stacked);
  assertdb_set_scope(L);
  newderiv_forget_symbol(L, x, inner);
  EXPECT_TRUE(assertdb_is_current_scope(L));
  // The current level keeps x only at the sibling block; facts that name x go with it.
  EXPECT_EQ(fact_of(L, "x", other), "x.EQ.1:5 @4");
  for (block_record* b : {inner, outer, root, static_cast<block_record*>(nullptr)}) {
    EXPECT_EQ(fact_of(L, "x", b), "none");
  }
  EXPECT_EQ(fact_of(L, "y", inner), "none");
  EXPECT_EQ(fact_of(L, "k", inner), "k.EQ.2 @4");
  // The stacked level forgets x everywhere.
  EXPECT_EQ(all_facts(stacked), std::vector<std::string>{"k.EQ.2"});

  ASSERT_TRUE(enter(stacked, "n == 1", 4, other));
  assertdb_set_scope(L);
  newderiv_forget_all(L, inner);
  EXPECT_TRUE(assertdb_is_current_scope(L));
  EXPECT_EQ(fact_of(L, "k", inner), "none");
  EXPECT_EQ(fact_of(L, "x", other), "x.EQ.1:5 @4");
  EXPECT_TRUE(all_facts(stacked).empty());

  // With the stack empty, other levels are left alone.
  newderiv_level_stack_pop();
  ASSERT_TRUE(enter(stacked, "x == 4", 4, inner));
  assertdb_set_scope(L);
  newderiv_forget_symbol(L, x, inner);
  newderiv_forget_all(L, inner);
  EXPECT_EQ(fact_of(stacked, "x", inner), "x.EQ.4 @4");
}

TEST_F(NewderivFacts, LevelStack) {
  assertdb_level& a = level();
  assertdb_level& b = level();
  EXPECT_TRUE(newderiv_level_stack_empty());
  newderiv_level_stack_push(a);
  newderiv_level_stack_push(b);
  EXPECT_FALSE(newderiv_level_stack_empty());
  newderiv_level_stack_pop();
  EXPECT_FALSE(newderiv_level_stack_empty());
  newderiv_level_stack_pop();
  EXPECT_TRUE(newderiv_level_stack_empty());
  newderiv_level_stack_pop();  // nothing on an empty stack
  newderiv_level_stack_push(a);
  newderiv_level_stack_push(b);
  newderiv_level_stack_reset();
  EXPECT_TRUE(newderiv_level_stack_empty());
}

TEST_F(NewderivFacts, ModificationMarks) {
  const int32_t x = var("x"), y = var("y"), n = var("n"), j = var("j"), k = var("k");
  assertdb_set_scope(L);
  newderiv_mark_modified(x, inner);
  EXPECT_TRUE(assertdb_is_current_scope(L));
  EXPECT_TRUE(newderiv_is_modified(x, inner, 1));
  EXPECT_TRUE(newderiv_is_modified(x, root, 0));
  EXPECT_FALSE(newderiv_is_modified(x, other, 0));
  EXPECT_FALSE(newderiv_is_modified(y, inner, 0));
  // Symbol 0: anything may be modified in the block (mode 0 asks for it).
  newderiv_mark_modified(0, other);
  EXPECT_TRUE(newderiv_is_modified(y, other, 0));
  EXPECT_FALSE(newderiv_is_modified(y, other, 1));
  // The storage chain of a symbol above the unit's mark: every member but the symbol itself.
  symtab_cells().c_layer_marks[0] = 0;
  sym_fetch(n)->next_sym = j;
  sym_fetch(j)->next_sym = k;
  sym_fetch(k)->next_sym = n;  // a chain that comes round again still ends
  newderiv_mark_aliases_modified(n, outer);
  EXPECT_TRUE(newderiv_is_modified(j, outer, 0));
  EXPECT_TRUE(newderiv_is_modified(k, outer, 0));
  EXPECT_FALSE(newderiv_is_modified(n, outer, 0));
}

TEST_F(NewderivFacts, RefersOrRange) {
  struct row {
    const char* e;
    bool result;
  };
  const row rows[] = {{"x + 1", true}, {"n * 2", false}, {"[1 : 2] + n", true}, {"MAX(n, x)", true}, {"3", false}};
  for (const row& r : rows) {
    expression_node* e = term(r.e);
    EXPECT_EQ(newderiv_refers_or_range(e, var("x")), r.result) << r.e;
    expr_dispose(e);
  }
}

TEST_F(NewderivFacts, LongValuesAreWalkedWithoutDeepCalls) {
  // x + n + n + ... (100,000 terms, nested to the left) and n + (n + (... + x)) to the right.
  const int32_t x = var("x"), n = var("n");
  expression_node* left = expr_make_symref(x, op_ref_use);
  expression_node* right = expr_make_symref(x, op_ref_use);
  for (int32_t k = 0; k < 100000; ++k) {
    left = expr_make_op(left, op_add, expr_make_symref(n, op_ref_use));
    right = expr_make_op(expr_make_symref(n, op_ref_use), op_add, right);
  }
  EXPECT_TRUE(newderiv_refers_or_range(left, x));
  EXPECT_TRUE(newderiv_refers_or_range(right, x));
  expression_node* f1 = expr_make_op(expr_make_symref(var("y"), op_ref_use), op_eq, left);
  expression_node* f2 = expr_make_op(expr_make_symref(var("y"), op_ref_use), op_eq, right);
  EXPECT_FALSE(newderiv_prefer_fact(f1, f2));  // the same size: the second
  expr_dispose(f1);
  expr_dispose(f2);
}

}  // namespace
}  // namespace lor::test
