// Arc creation and direction normalisation, over fixture graphs.
#include "dependence/arc_creation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "dependence/direction_words.hpp"
#include "support/dep_fixture_graph.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {


// Three nested loops; items over the outermost (region level 1).
class ArcCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    switch_block_reset();
    switch_block.assertions_on = 0;
    switch_block.question_switch = 0;
    switch_block.two_version_switch = 0;
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    u = build_unit(
        "@l1 do i = 1, n\n@l2 do j = 1, n\n@l3 do k = 1, n\n@s1 a(i, j, k) = 1\n@s2 b(i) = a(i, j, k)\n"
        "@s3 call f(x)\n@s4 ipacall f(x)\nenddo\nenddo\nenddo",
        o);
    loops = {nullptr, u["l1"]->block, u["l2"]->block, u["l3"]->block};
    g = std::make_unique<fixture_graph>(loops[1]);
    s1 = fixture_graph::item(u["s1"]);
    s2 = fixture_graph::item(u["s2"]);
    g->nest(s1, s2);
    ASSERT_EQ(dep_graph().pair.common, 3);
  }
  // The pair nest cut to the first `levels` loops.
  void common(int32_t levels) { dep_graph().pair.common = levels; }
  expression_node* ref(const char* text) { return build_expression(u, text); }

  ir_unit u;
  std::vector<block_record*> loops;
  std::unique_ptr<fixture_graph> g;
  int32_t s1 = 0;
  int32_t s2 = 0;
};

TEST_F(ArcCreation, NormalisationCases) {
  struct row {
    const char* what;
    int32_t levels;
    std::uint32_t in;
    std::uint32_t mask;
    bool exact;
    std::uint32_t out;
    std::uint32_t mask_out;
  };
  const row rows[] = {
      {"only = and no same-iteration bit: nothing", 2, eq(1) | eq(2), 0, false, 0, 0},
      {"only = with bit 0 stays", 2, 1 | eq(1) | eq(2), 32, false, 1 | eq(1) | eq(2), 32},
      {"with the exact flag the assumed bit goes", 2, 1 | eq(1) | eq(2), 32, true, 1 | eq(1) | eq(2), 0},
      {"one level that can differ loses its =", 2, lt(1) | eq(1) | eq(2), 0, false, lt(1) | eq(2), 0},
      {"a leading > goes", 2, gt(1) | eq(1) | lt(2), 0, false, eq(1) | lt(2), 0},
      {"> after a < stays", 2, lt(1) | gt(2), 0, false, lt(1) | gt(2), 0},
      {"a level with no direction: nothing", 2, lt(1), 0, false, 0, 0},
      {"zero stays zero", 2, 0, 32, true, 0, 32},
  };
  for (const row& r : rows) {
    common(r.levels);
    std::uint32_t d = r.in;
    std::uint32_t m = r.mask;
    dep_normalize_directions(d, m, r.exact);
    EXPECT_EQ(d, r.out) << r.what;
    EXPECT_EQ(m, r.mask_out) << r.what;
  }
}

// "<" and "=" at level 1, ">" at level 2, assumed, with option bit 0x40 on the level-1 loop: "<"
// goes, ">" then leads and goes too, level 2 keeps nothing and the word becomes 0.
TEST_F(ArcCreation, AssumedArcsLoseLessAtFlaggedLoops) {
  common(2);
  loops[1]->block_flags2 |= block_flag2_option11;
  std::uint32_t d = lt(1) | eq(1) | gt(2);
  std::uint32_t m = dep_kind_assumed;
  dep_normalize_directions(d, m, false);
  EXPECT_EQ(d, 0u);
}

// Every direction word over up to three levels, with bit 0 on and off, and every loop kind at
// every level: normalisation never removes a direction vector that a forward execution allows
// (the first level that differs is "<", or a FORALL level at or before it lets ">" run).
TEST_F(ArcCreation, NormalisationKeepsEveryVectorAForwardExecutionAllows) {
  const int32_t kinds[] = {block_kind_wrapped_loop, block_kind_forall, block_kind_doall, block_kind_while};
  int32_t checked = 0;
  for (int32_t levels = 1; levels <= 3; ++levels) {
    common(levels);
    const int32_t kind_combinations = levels == 1 ? 4 : levels == 2 ? 16 : 64;
    for (int32_t kc = 0; kc < kind_combinations; ++kc) {
      for (int32_t k = 1; k <= levels; ++k) loops[static_cast<std::size_t>(k)]->block_kind = kinds[(kc >> (2 * (k - 1))) & 3];
      for (std::uint32_t word = 0; word < (1u << (3 * levels + 1)); ++word) {
        std::uint32_t d = word;
        std::uint32_t m = 0;
        dep_normalize_directions(d, m, false);
        // Every concrete vector inside the word.
        const int32_t vectors = levels == 1 ? 3 : levels == 2 ? 9 : 27;
        for (int32_t v = 0; v < vectors; ++v) {
          bool inside = true;
          bool allowed = false;
          bool decided = false;
          bool started = false;
          std::uint32_t bits = 0;
          for (int32_t k = 1, rest = v; k <= levels; ++k, rest /= 3) {
            const std::uint32_t dir = 1u << (rest % 3);  // 1 "<", 2 "=", 4 ">"
            if ((dep_level_dirs(word, k) & dir) == 0) inside = false;
            bits |= dir << (3 * k - 2);
            if (loops[static_cast<std::size_t>(k)]->block_kind == block_kind_forall) started = true;
            if (!decided && dir == 1) allowed = decided = true;
            if (!decided && dir == 4) {
              allowed = started;
              decided = true;
            }
          }
          if (!decided) allowed = (word & 1u) != 0;
          if (!inside || !allowed) continue;
          ++checked;
          EXPECT_EQ(d & bits, bits) << "levels " << levels << " kinds " << kc << " word " << word << " vector " << v;
          if (!decided) {
            EXPECT_NE(d & 1u, 0u) << word;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

TEST_F(ArcCreation, AnIpaCallMakesNoArc) {
  const int32_t s4 = fixture_graph::item(u["s4"]);
  std::uint32_t d = lt(1) | eq(2) | eq(3);
  dep_create_arc(u.symbol("x"), ref("x"), ref("x"), s1, s4, d, dep_kind_flow, 0);
  dep_create_arc(u.symbol("x"), ref("x"), ref("x"), s4, s1, d, dep_kind_flow, 0);
  EXPECT_EQ(dep_arcs().arc_count, 0);
}

TEST_F(ArcCreation, AnArcIsFilledLinkedAndSummarised) {
  dep_arcs().origin = dep_origin_main_intersect;
  expression_node* x = ref("a(i, j, k)");
  expression_node* y = ref("a(i, j, k)");
  std::uint32_t d = lt(1) | eq(1) | eq(2) | eq(3) | 1;
  dep_create_arc(u.symbol("a"), x, y, s1, s2, d, dep_kind_flow, dep_kind_assumed);
  ASSERT_EQ(dep_arcs().arc_count, 1);
  const dependence_arc* a = dep_arc_of_number(1);
  EXPECT_EQ(a->kind_state, dep_kind_flow | dep_kind_assumed);
  EXPECT_EQ(a->directions, d);
  EXPECT_EQ(a->origin, dep_origin_main_intersect);
  EXPECT_EQ(a->source_item, s1);
  EXPECT_EQ(a->sink_item, s2);
  EXPECT_EQ(a->source_ref, x);
  EXPECT_EQ(a->sink_ref, y);
  EXPECT_EQ(dep_item(s1)->dependences_from, a);
  EXPECT_EQ(dep_item(s2)->dependences_to, a);
  const std::vector<std::uint32_t>& s = dep_arcs().loop_direction_summary;
  EXPECT_EQ(s[static_cast<std::size_t>(block_ptr_to_num(loops[1], true))], 3u);
  EXPECT_EQ(s[static_cast<std::size_t>(block_ptr_to_num(loops[2], true))], 2u);
  // x is a subscript with "<" at level 1: the outer loop carries a subscripted dependence.
  const std::vector<std::uint8_t>& c = dep_graph().carried_subscript;
  ASSERT_GT(c.size(), static_cast<std::size_t>(block_ptr_to_num(loops[1], true)));
  EXPECT_EQ(c[static_cast<std::size_t>(block_ptr_to_num(loops[1], true))], 1);
}

TEST_F(ArcCreation, ASelfAntiArcTakesTheLevelMarks) {
  std::uint32_t d = lt(1) | eq(2) | eq(3);
  dep_create_arc(u.symbol("a"), ref("a(i, j, k)"), ref("a(i, j, k)"), s1, s1, d, dep_kind_anti,
                 dep_kind_assumed | 64);
  ASSERT_EQ(dep_arcs().arc_count, 1);
  EXPECT_EQ(dep_arc_of_number(1)->kind_state, 2u | 32u | 64u);
  // A flow arc between two items keeps only its kind and the assumed bit.
  d = lt(1) | eq(2) | eq(3);
  dep_create_arc(u.symbol("a"), ref("a(i, j, k)"), ref("a(i, j, k)"), s1, s2, d, dep_kind_flow, dep_kind_assumed | 64);
  EXPECT_EQ(dep_arc_of_number(2)->kind_state, 1u | 32u);
}

// A reference to a symbol whose effects stay within one iteration: no carried direction is kept.
TEST_F(ArcCreation, IterationLocalSymbolsCarryNothing) {
  const int32_t t = u.symbol("x");
  symbol_record* r = sym_fetch(t);
  r->flags |= flag_iteration_local;
  sym_put(r);
  std::uint32_t carried = lt(1) | eq(2) | eq(3);
  dep_create_arc(t, ref("x"), ref("x"), s1, s2, carried, dep_kind_flow, 0);
  EXPECT_EQ(dep_arcs().arc_count, 0);
  std::uint32_t mixed = lt(1) | eq(1) | eq(2) | eq(3) | 1;
  dep_create_arc(t, ref("x"), ref("x"), s1, s2, mixed, dep_kind_flow, 0);
  ASSERT_EQ(dep_arcs().arc_count, 1);
  EXPECT_EQ(dep_arc_of_number(1)->directions, 1u | eq(1) | eq(2) | eq(3));
  EXPECT_EQ(dep_arcs().loop_direction_summary[static_cast<std::size_t>(block_ptr_to_num(loops[1], true))], 2u);
}

// Option bit 0x400 of a loop keeps "<" and ">" off the pairs with a CALL statement.
TEST_F(ArcCreation, RestrictedLoopsDropCarriedDirectionsOfCalls) {
  const int32_t s3 = fixture_graph::item(u["s3"]);
  for (block_record* l : {loops[1], loops[2], loops[3]}) l->block_flags2 |= block_flag2_option34;
  std::uint32_t d = lt(1) | eq(1) | eq(2) | eq(3) | 1;
  dep_create_arc(u.symbol("x"), ref("x"), ref("x"), s3, s3, d, dep_kind_output, 0);
  ASSERT_EQ(dep_arcs().arc_count, 1);
  EXPECT_EQ(dep_arc_of_number(1)->directions, 1u | eq(1) | eq(2) | eq(3));
  switch_block.dep_block_flag_switch = 0;
  std::uint32_t e = lt(1) | eq(1) | eq(2) | eq(3) | 1;
  dep_create_arc(u.symbol("x"), ref("x"), ref("x"), s3, s3, e, dep_kind_output, 0);
  EXPECT_EQ(dep_arc_of_number(2)->directions, lt(1) | eq(1) | eq(2) | eq(3) | 1);
}

// A scalar declared local to the innermost loop: the arc from a later statement back to an earlier
// one is not made, and "<" at that loop's level is taken off the other arcs and never summarised.
TEST_F(ArcCreation, LoopLocalScalars) {
  switch_block.assertions_on = 1;
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
  const int32_t t = ir_variable(u, "t");
  assertdb_add_property(t, assertdb_prop_loop_local, loops[3]);
  std::uint32_t back = lt(1) | eq(1) | eq(2) | lt(3) | eq(3) | 1;
  dep_create_arc(t, ref("t"), ref("t"), s2, s1, back, dep_kind_flow, 0);
  EXPECT_EQ(dep_arcs().arc_count, 0);
  std::uint32_t forward = eq(1) | eq(2) | lt(3) | eq(3) | 1;
  dep_create_arc(t, ref("t"), ref("t"), s1, s2, forward, dep_kind_flow, 0);
  ASSERT_EQ(dep_arcs().arc_count, 1);
  EXPECT_EQ(dep_arc_of_number(1)->directions, 1u | eq(1) | eq(2) | eq(3));
  EXPECT_EQ(dep_arcs().loop_direction_summary[static_cast<std::size_t>(block_ptr_to_num(loops[3], true))], 2u);
}

// Status 2 does not stop the call: the arc over the limit is completed and linked.
TEST_F(ArcCreation, TheArcOverTheLimitIsStillMade) {
  loops[1]->arc_limit = 0;
  std::uint32_t d = lt(1) | eq(2) | eq(3);
  dep_create_arc(u.symbol("a"), ref("a(i, j, k)"), ref("a(i, j, k)"), s1, s2, d, dep_kind_flow, 0);
  EXPECT_EQ(dep_arcs().status, dep_status_arc_limit);
  EXPECT_EQ(dep_item(s1)->dependences_from, dep_arc_of_number(1));
}

}  // namespace
}  // namespace lor::test
