// The derivation pass over small units: DO loops (the index range, the trip bits, the body walked
// or not), assignments in loops (widening, never of .NE. facts), IF branches that exit, ELSE IF
// chains, label targets, calls and pointer stores that forget, facts of symbols an outer loop
// changes, index splits, folded conditions, subscript facts, user assertions turned into range
// facts, the index that stays inside its loop, long chains of branches, and the state the pass
// leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/address_taken.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/newderiv.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t newderiv_test_trips = 512 | 1024 | 2048;

class NewderivPass : public ::testing::Test {
 protected:
  // Builds the unit (the pass allowed by flag word D bit 0x1 unless features say otherwise) and
  // starts the database, the queries and the pass. Variables are made local to the routine.
  void build(const std::string& text, std::uint32_t features = feature_optimize_1) {
    clean_state();  // a table's rows build one unit each
    start_ir();
    builder_options options;
    options.loop_block_kind = block_kind_wrapped_loop;
    options.feature_flags = features;
    unit = build_unit(text, options);
    for (int32_t s = 1; s <= sym_count(); ++s) {
      symbol_record* r = sym_fetch(s);
      if (r->symbol_class == 15) r->level = 1;
    }
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    start_algebra_modules();
    algebra_module_init();
    algebra_query_module_init();
    newderiv_module_init();
  }
  int32_t var(const std::string& name) { return unit.symbol(name); }
  block_record* loop(const std::string& tag) { return unit[tag]->block; }

  // The range facts of the variable at the block in the base level, printed.
  std::vector<std::string> facts(const std::string& name, block_record* b) {
    assertdb_set_scope(assertdb_base_level());
    std::vector<std::string> out;
    assertdb_iterator it;
    for (bool end = assertdb_first(it, 0, var(name), b, assertdb_walk_skip_relations | assertdb_walk_skip_properties);
         !end; end = assertdb_next(it)) {
      std::uint32_t bits = 0;
      out.push_back(print_term(assertdb_entry_value(it, bits, assertdb_mask_value)) + " @" +
                    std::to_string(assertdb_kind5_value(it)));
    }
    return out;
  }
  std::uint32_t trips(block_record* b) {
    assertdb_set_scope(assertdb_base_level());
    return asksym_collect_properties(0, b, 0) & newderiv_test_trips;
  }
  // "true" / "false" for a folded condition, else "kept".
  std::string condition(const std::string& tag) {
    const expression_node* c = unit[tag]->stmt_expression;
    if (c == nullptr || c->type_of_operation != op_constant) return "kept";
    const int32_t t = logical_truth_of_value(c->left.value(), c->type);
    return t == truth_true ? "true" : t == truth_false ? "false" : "kept";
  }

  ir_unit unit;
};

TEST_F(NewderivPass, DoLoopIndexRangeAndTripBits) {
  struct row {
    const char* bounds;
    bool runs_once;
    std::uint32_t bits;
    std::vector<std::string> index_facts;
    bool body_walked;
  };
  const row rows[] = {
      {"1, 10", false, 2048, {"i.EQ.1:10 @8"}, true},
      {"1, 1", false, 1024, {"i.EQ.1:1 @8"}, true},
      {"1, 0", false, 512, {}, false},
      {"1, 0", true, 1024, {"i.EQ.1:0 @8"}, true},
      {"1, n", false, 512 | 1024 | 2048, {"i.EQ.1:n @8"}, true},
      {"10, 1, -1", false, 2048, {"i.EQ.1:10 @8"}, true},
      // A bound the pass cannot read (an array element): nothing is known of the trips or the index.
      {"1, a(1)", false, 512 | 1024 | 2048, {}, true},
      // A bound over the index itself names its value at the entry: no fact comes from it.
      {"0, i - 2", false, 512 | 1024 | 2048, {}, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("DO i = ") + r.bounds + (r.runs_once ? " (runs once)" : ""));
    build(std::string("@do do i = ") + r.bounds + "\n@body x = i\nenddo\n");
    if (r.runs_once) loop("do")->derive_flags |= block_derive_runs_once;
    newderiv_derive_assertions();
    EXPECT_EQ(trips(loop("do")), r.bits);
    EXPECT_EQ(facts("i", loop("do")), r.index_facts);
    EXPECT_EQ(unit["body"]->scratch1 != 0, r.body_walked);
  }
}

TEST_F(NewderivPass, UpdatesInLoopsWiden) {
  // k .EQ. 0 before the loop; after it only the direction of the updates is known.
  struct row {
    const char* update;
    const char* test;
    const char* folded;
  };
  const row rows[] = {
      {"k = k + 2", "k >= 0", "true"},  {"k = k + 2", "k >= 1", "kept"}, {"k = k - 2", "k <= 0", "true"},
      {"k = k - 2", "k < 0", "kept"},   {"k = k + m", "k >= 0", "kept"}, {"k = 7", "k == 7", "true"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.update) + ", then " + r.test);
    build(std::string("k = 0\ndo i = 1, 10\n") + r.update + "\nenddo\n@if if (" + r.test + ") then\ny = 1\nendif\n");
    newderiv_derive_assertions();
    EXPECT_EQ(condition("if"), r.folded);
  }
}

TEST_F(NewderivPass, WideningNeedsEveryChangeInTheLoopToGoOneWay) {
  // x = 5 before the loop; x = x - 1 widens to -inf .. 5 only when nothing else in the loop moves
  // x up: the later change reaches the j loop on the next trip (x = x + 3 gives 6 there).
  struct row {
    const char* later;
    std::vector<std::string> at_inner;
  };
  const row rows[] = {
      {"x = x - 2", {"x.EQ.-inf:5 @4"}},
      {"x = x + 3", {}},
      {"x = m", {}},
      {"do x = 1, 3\n    enddo", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.later);
    build(std::string("x = 5\ndo i = 1, 7\n  x = x - 1\n@inner do j = 1, 6\n  enddo\n  ") + r.later +
          "\nenddo\n");
    newderiv_derive_assertions();
    EXPECT_EQ(facts("x", loop("inner")), r.at_inner);
  }
}

TEST_F(NewderivPass, WidenedBoundsNameNoSymbolTheLoopChanges) {
  // z .EQ. y + 3 at the entry; the loop sets y = 3, so z .LE. y + 3 does not hold after it (y = 20
  // gives z = 14). A bound over a symbol the loop leaves alone stays.
  struct row {
    const char* before;
    const char* test;
    const char* folded;
  };
  const row rows[] = {
      {"z = y + 3", "z <= 6", "kept"},
      {"z = n + 3", "z <= n + 3", "true"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.before) + ", then " + r.test);
    build(std::string(r.before) + "\ndo i = 1, 9\n  y = 3\n  z = z - 1\nenddo\n@if if (" + r.test +
          ") then\n  x = 1\nendif\n");
    newderiv_derive_assertions();
    EXPECT_EQ(condition("if"), r.folded);
  }
}

TEST_F(NewderivPass, NotEqualFactsDoNotWiden) {
  // x .NE. 0 would widen to x .NE. 0 .. +inf, which says x < 0; x = 5 gives 25 after the loop.
  build(
      "@first if (x != 0) then\n"
      "  do i = 1, 10\n"
      "    x = x + 2\n"
      "  enddo\n"
      "@neg  if (x < 0) then\n"
      "    y = 1\n"
      "  endif\n"
      "endif\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("first"), "kept");
  EXPECT_EQ(condition("neg"), "kept");
}

TEST_F(NewderivPass, BranchThatExitsLeavesItsConditionBehind) {
  build(
      "@if if (n > 0) then\n"
      "  x = 1\n"
      "else\n"
      "  return\n"
      "endif\n"
      "@after if (n >= 1) then\n"
      "  y = 1\n"
      "endif\n"
      "@other if (n >= 2) then\n"
      "  y = 2\n"
      "endif\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "kept");
  EXPECT_EQ(condition("after"), "true");
  EXPECT_EQ(condition("other"), "kept");
  // n holds only after the IF, so nothing about it is published for the whole unit.
  EXPECT_EQ(facts("n", unit.unit_block), std::vector<std::string>{});
}

TEST_F(NewderivPass, AfterABranchThatExitsTheOtherSideHolds) {
  // THEN changes x; x .EQ. y - 2 holds only before it. With x = -1, y = 1, n = 9 the loop runs
  // 10 times.
  build(
      "if (x == y - 2) then\n"
      "  x = n + y\n"
      "else\n"
      "  return\n"
      "endif\n"
      "@do do i = x, y, -1\n"
      "  z = i\n"
      "enddo\n");
  newderiv_derive_assertions();
  EXPECT_EQ(trips(loop("do")), newderiv_test_trips);
}

TEST_F(NewderivPass, WhatTheSurvivingSideLearnsIsNotPublishedForTheBlock) {
  // i .LE. 6 (the inner IF folded under n == 4) holds only past the IF: with n = 8 the loop runs
  // with i = 9 up to the RETURN.
  build(
      "@do do i = n + 1, 1, -1\n"
      "  if (n == 4) then\n"
      "@if    if (i > 6) then\n"
      "    endif\n"
      "  else\n"
      "    return\n"
      "  endif\n"
      "enddo\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "false");
  EXPECT_EQ(facts("i", loop("do")), std::vector<std::string>{});
}

TEST_F(NewderivPass, FactsOfSymbolsChangedInAnOuterLoopAreNotPublishedInside) {
  // On the second trip of the i loop y is 0 in the j loop; i and j keep their ranges there.
  build(
      "if (y >= 2) then\n"
      "  do i = 1, 2\n"
      "@inner do j = 1, i\n"
      "      x = y\n"
      "    enddo\n"
      "    y = 0\n"
      "  enddo\n"
      "endif\n");
  newderiv_derive_assertions();
  EXPECT_EQ(facts("y", loop("inner")), std::vector<std::string>{});
  EXPECT_EQ(facts("j", loop("inner")), std::vector<std::string>{"j.EQ.1:i @8"});
  // The inner index's range is derived at every entry: it holds though its limit changes outside.
  build(
      "do i = 1, 2\n"
      "@inner do j = 1, m\n"
      "    x = j\n"
      "  enddo\n"
      "  m = m + 1\n"
      "enddo\n");
  newderiv_derive_assertions();
  EXPECT_EQ(facts("j", loop("inner")), std::vector<std::string>{"j.EQ.1:m @8"});
}

TEST_F(NewderivPass, LoopBodiesKnowOnlyWhatHoldsOnEveryTrip) {
  // x .LE. 3 (from the i loop's bounds) holds on the first trip only: x is 7 after it. Inside the
  // j loop m .LE. x + 1 holds on every trip, m .LE. 4 does not (x = 1, m = 7: the j loop runs on
  // the second trip with m = 7).
  build(
      "do i = 3, x, -1\n"
      "@inner do j = m, x + 1, 2\n"
      "@if if (m < 5) then\n"
      "      y = 1\n"
      "    endif\n"
      "  enddo\n"
      "  x = 7\n"
      "enddo\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "kept");
  for (const std::string& f : facts("m", loop("inner"))) EXPECT_NE(f.find('x'), std::string::npos) << f;
}

TEST_F(NewderivPass, PathsRunningIntoAWalkedLabelForgetTheirFacts) {
  // With m > 0 the jump skips the RETURN: z .GE. k is not known at the end of the loop.
  build(
      "do i = 1, 2\n"
      "  if (m > 0) then\n"
      "    goto 10\n"
      "  endif\n"
      "  if (z < k) return\n"
      "10 continue\n"
      "enddo\n"
      "@if if (z >= k) then\n"
      "  y = 1\n"
      "endif\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "kept");
}

TEST_F(NewderivPass, WalkGoesOnAfterElseIfChains) {
  struct row {
    const char* then_part;
    const char* else_part;
  };
  const row rows[] = {{"y = 1", "y = 3"}, {"return", "y = 3"}, {"y = 1", "return"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.then_part) + " / " + r.else_part);
    build(std::string("x = 1\nif (m > 0) then\n") + r.then_part + "\nelseif (m < -5) then\ny = 2\nelse\n" +
          r.else_part + "\nendif\n@after if (x == 1) then\nz = 1\nendif\n");
    newderiv_derive_assertions();
    EXPECT_EQ(condition("after"), "true");
  }
}

TEST_F(NewderivPass, ForgettingAtLabelsAndCalls) {
  struct row {
    const char* name;
    const char* text;
    bool call_through_pointer;
    const char* folded;
  };
  const row rows[] = {
      {"plain", "x = 5\nm = 1\n10 continue\n@test if (x == 5) then\ny = 1\nendif\n", false, "true"},
      {"label target",
       "x = 5\nm = 1\n10 continue\n@test if (x == 5) then\ny = 1\nendif\nif (n > 0) then\ngoto 10\nendif\n", false, "kept"},
      // The call is in the THEN branch, which returns: only the stack of enclosing levels carries
      // its effect back to the level of the unit.
      {"branch without call", "x = 5\nif (m > 0) then\nm = 2\nreturn\nendif\n@test if (x == 5) then\ny = 1\nendif\n",
       false, "true"},
      {"call through a pointer",
       "pointer p\nx = 5\nif (m > 0) then\n@call call f\nreturn\nendif\n@test if (x == 5) then\ny = 1\nendif\n", true,
       "kept"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    build(r.text);
    if (r.call_through_pointer) {
      expression_node* call = unit["call"]->stmt_expression;
      expression_node* callee = call->left.node();
      expr_dispose(callee);
      call->left.set_node(build_expression(unit, "*p"));
    }
    newderiv_derive_assertions();
    EXPECT_EQ(condition("test"), r.folded);
  }
}

TEST_F(NewderivPass, IndexSplitMark) {
  struct row {
    const char* condition;
    bool marked;
    const char* folded;
  };
  const row rows[] = {
      {"i == 1", true, "kept"},  {"i == 0", false, "false"}, {"n == 1", false, "kept"},
      {"i < 5", false, "kept"},  {"i == j", false, "kept"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.condition);
    build(std::string("do j = 1, 3\ndo i = 1, n\n@if if (") + r.condition + ") then\nx = 1\nendif\nenddo\nenddo\n");
    newderiv_derive_assertions();
    EXPECT_EQ((unit["if"]->stmt_flags & stmt_flag_assertion) != 0, r.marked);
    EXPECT_EQ(condition("if"), r.folded);
  }
}

TEST_F(NewderivPass, FoldsDecidedConditions) {
  struct row {
    const char* condition;
    const char* folded;
  };
  const row rows[] = {{"x > 2", "true"}, {"x > 5", "false"}, {"x > m", "kept"}, {"x == 3 .AND. m > 0", "kept"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.condition);
    build(std::string("x = 3\n@if if (") + r.condition + ") then\ny = 1\nendif\n");
    newderiv_derive_assertions();
    EXPECT_EQ(condition("if"), r.folded);
  }
}

TEST_F(NewderivPass, AssignmentsOutsideLoops) {
  // The old fact of x goes; the new value is simplified with what is known first.
  struct row {
    const char* statements;
    const char* condition;
    const char* folded;
  };
  const row rows[] = {
      {"x = 5\nx = x + 1", "x == 6", "true"},
      {"x = 5\nx = x + n", "x == 5", "kept"},
      {"x = 5\ny = x", "y == 5", "true"},
      {"x = 5\ny = x\nx = 7", "y == 5", "true"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.statements) + " / " + r.condition);
    build(std::string(r.statements) + "\n@if if (" + r.condition + ") then\nz = 1\nendif\n");
    newderiv_derive_assertions();
    EXPECT_EQ(condition("if"), r.folded);
  }
}

TEST_F(NewderivPass, ConditionsOnChangingSymbolsInLoopsAreNotDecided) {
  build(
      "k = 0\n"
      "do i = 1, 10\n"
      "@if if (k == 0) then\n"
      "    y = 1\n"
      "  endif\n"
      "  k = k + 1\n"
      "enddo\n");
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "kept");
}

TEST_F(NewderivPass, UserAssertionsBecomeRangeFacts) {
  build("@if if (n > 0) then\ny = 1\nendif\n");
  assertdb_set_scope(assertdb_base_level());
  assertdb_assert_relation(build_expression(unit, "n >= 1"), unit.unit_block, 0, 0);
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "true");
  // The relation itself is gone; its range fact is published for the whole unit.
  assertdb_set_scope(assertdb_base_level());
  EXPECT_EQ(asksym_canscalar_const(var("n"), 23, 1, unit.unit_block), asksym_holds);
  EXPECT_EQ(facts("n", unit.unit_block), std::vector<std::string>{"n.EQ.1:+inf @1"});
}

TEST_F(NewderivPass, LoopIndexStaysInsideItsLoop) {
  // After the loop i is 11: neither its range nor a fact about it is carried out, with or without
  // property 64 on the index.
  struct row {
    const char* test;
    bool property64;
  };
  const row rows[] = {{"i <= 10", false}, {"i <= 10", true}, {"x == i", false}, {"x == i", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.test) + (r.property64 ? " (property 64)" : ""));
    build(std::string("@do do i = 1, 10\nx = i\nenddo\n@if if (") + r.test + ") then\ny = 1\nendif\n");
    if (r.property64) {
      assertdb_set_scope(assertdb_base_level());
      assertdb_add_property(var("i"), assertdb_prop_belongs_to_loop, loop("do"));
    }
    newderiv_derive_assertions();
    EXPECT_EQ(condition("if"), "kept");
    EXPECT_EQ(facts("i", loop("do")), std::vector<std::string>{"i.EQ.1:10 @8"});
  }
}

TEST_F(NewderivPass, StoreThroughPointerKeepsFactsOfAliasedScalarsUnpublished) {
  // x's address is taken; the loop changes it only through p (or a call), without naming it.
  struct row {
    const char* store;
    std::vector<std::string> published;
  };
  const row rows[] = {{"y = 7", {"x.EQ.5 @4"}}, {"*p = 7", {}}, {"call f", {}}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.store);
    build(std::string("pointer p\nx = 5\n@do do i = 1, 10\n") + r.store + "\nenddo\n");
    ptr_note_address_taken_symbol(var("x"));
    newderiv_derive_assertions();
    EXPECT_EQ(facts("x", loop("do")), r.published);
  }
}

TEST_F(NewderivPass, LongChainsOfBranchesRunOnAnExplicitStack) {
  // Every conditional jump walks its target in a copy of the level: the walks nest as deep as the
  // chain is long.
  std::string text = "x = 1\n";
  constexpr int32_t jumps = 1000;
  for (int32_t i = 1; i <= jumps; ++i)
    text += "if (m > " + std::to_string(i) + ") then\ngoto " + std::to_string(i) + "\nendif\n" +
            std::to_string(i) + " continue\n";
  text += "@if if (x == 1) then\ny = 1\nendif\n";
  build(text);
  newderiv_derive_assertions();
  EXPECT_EQ(unit["if"]->scratch1, 1);
  EXPECT_EQ(assertdb_current_level(), &assertdb_base_level());
  EXPECT_TRUE(newderiv_level_stack_empty());
}

TEST_F(NewderivPass, SubscriptsWithinDeclaredBounds) {
  // a is declared a(1 .. N), N a named constant 100; the block's subscript flag allows the facts.
  struct row {
    bool allowed;
    const char* low;
    const char* high;
  };
  const row rows[] = {{true, "true", "true"}, {false, "kept", "kept"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.allowed ? "allowed" : "not allowed");
    build("parameter nn\nx = a(j)\n@low if (j >= 1) then\ny = 1\nendif\n@high if (j <= 100) then\ny = 2\nendif\n");
    symbol_record* bound = sym_fetch(var("nn"));
    bound->flags |= flag_value_known;
    bound->value = 100;
    const int32_t a = var("a");
    sym_set_rank(a, 1);
    bound_pair pair{0, var("nn")};
    sym_set_bounds(a, bound_pair_list{1, &pair}, 1);
    if (r.allowed) unit.unit_block->derive_flags |= block_derive_subscript_facts;
    newderiv_derive_assertions();
    EXPECT_EQ(condition("low"), r.low);
    EXPECT_EQ(condition("high"), r.high);
  }
}

TEST_F(NewderivPass, LeavesNoLevelsRecordsOrMarks) {
  build(
      "k = 0\n"
      "do i = 1, n\n"
      "  do j = 1, i\n"
      "    if (j > 2) then\n"
      "      k = k + j\n"
      "    else\n"
      "      if (m > 0) then\n"
      "        goto 10\n"
      "      endif\n"
      "    endif\n"
      "  enddo\n"
      "10 continue\n"
      "enddo\n");
  const int32_t heap_level = heap_current_level();
  newderiv_derive_assertions();
  EXPECT_EQ(assertdb_current_level(), &assertdb_base_level());
  EXPECT_EQ(newderiv_do_records_in_use(), 0);
  EXPECT_TRUE(newderiv_level_stack_empty());
  EXPECT_EQ(heap_current_level(), heap_level);
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 4, 0, nullptr, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    int32_t s = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, b, props);
    EXPECT_EQ(props & assertdb_prop_may_be_modified, 0u) << "symbol " << s;
  }
}

TEST_F(NewderivPass, UnitWithoutPermissionIsUntouched) {
  build("x = 3\n@do do i = 1, 10\ny = i\nenddo\n@if if (x > 2) then\ny = 1\nendif\n", 0);
  assertdb_set_scope(assertdb_base_level());
  assertdb_assert_relation(build_expression(unit, "n >= 1"), unit.unit_block, 0, 0);
  newderiv_derive_assertions();
  EXPECT_EQ(condition("if"), "kept");
  EXPECT_EQ(trips(loop("do")), 0u);
  EXPECT_EQ(facts("i", loop("do")), std::vector<std::string>{});
  EXPECT_EQ(unit["if"]->scratch1, 0);
  assertdb_set_scope(assertdb_base_level());
  EXPECT_EQ(asksym_canscalar_const(var("n"), 23, 1, unit.unit_block), asksym_holds);
}

TEST_F(NewderivPass, FinalIndexValue) {
  struct row {
    const char* bounds;
    bool property64;
    std::vector<std::string> after;
  };
  const row rows[] = {
      {"1, 10", false, {"i.EQ.11 @4"}},
      {"1, 10, 3", false, {"i.EQ.13 @4"}},
      {"1, 10", true, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bounds);
    build(std::string("@do do i = ") + r.bounds + "\nx = i\nenddo\n");
    if (r.property64) {
      assertdb_set_scope(assertdb_base_level());
      assertdb_add_property(var("i"), assertdb_prop_belongs_to_loop, loop("do"));
    }
    newderiv_final_index_value(unit["do"]);
    EXPECT_EQ(facts("i", unit.unit_block), r.after);
  }
}

TEST_F(NewderivPass, DoStatementOutsideItsLoopBlockStops) {
  build("@do do i = 1, 10\nx = i\nenddo\n");
  expect_internal_error_in_ir("DO outside its loop block", [&] {
    unit["do"]->block->block_first = unit["do"]->lexical_succ;
    newderiv_derive_assertions();
  });
}

}  // namespace
}  // namespace lor::test
