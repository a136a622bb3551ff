// The front-end context: kernel options folded into a new block's flag and value words, the loop
// blocks and original loops it makes, and the end-of-unit marks (not-optimized regions, early
// exits).
#include "c_layer/c_region_options.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "options/newcl.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

// Sets kernel option values, folds them into a freshly made block and compares the block's flag
// and value words bit by bit; further tests check how loop blocks and original loops are linked,
// and which blocks and statements get marked at the end of a unit. The fold works on the most
// recently made block, so a test has to create the block before folding. Values set for the next
// construct are used up by a fold, while file-level values stay in force, so the order of setting
// and folding matters. The linking tests mostly use bare statement records, and the marking tests
// use small units built from text, whose statements are found by tag.
class RegionOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    opt_values_init();
    // The maximums are opened wide so that a value reaches the fold as the test wrote it and is
    // not clipped on being set.
    for (int32_t& m : kernel_option_values.maximum) m = 9999999;
    kernel_option_values.unit_scope_entered = true;
    c_region_options_module_init();
  }
  // A file-level value, or one for the next construct only.
  static void file_value(int32_t n, int32_t v) { opt_set_value(n, v, 1, false); }
  static void next_value(int32_t n, int32_t v) { opt_set_value(n, v, 0, false); }
  // The block must come first, since the fold takes no block argument and fills the last one made.
  // Each call also uses up any value waiting for the next construct.
  static block_record* folded_block() {
    block_record* b = block_new_record();
    c_region_options_to_flags();
    return b;
  }
};

// Each row: the options set (at file level) over all-zero options, and the words expected.
struct fold_case {
  const char* what;
  std::vector<std::pair<int32_t, int32_t>> options;
  // The expected words in order: block_flags, block_flags2, block_flags3 and feature_flags.
  std::uint32_t a, b, c, d;
};

TEST_F(RegionOptions, OptionsFoldIntoTheFlagWords) {
  // With every option 0: 14, 6 and 19 at 0 set their bits, 112 at 0 asks for no interchange, and
  // concurrentize not given on the command line allows concurrency.
  const std::uint32_t b0 = block_flag2_estimate_usable | block_flag2_zero_trip | block_flag2_option19_off |
                           block_flag2_no_interchange;
  // A level n becomes a run of n one bits, and each option has its own starting bit. In the
  // "levels" row, 17 at 2 gives 0x3 from bit 0, 18 at 4 gives 0x3c0 from bit 6, 72 at 2 gives
  // 0xc00 from bit 10, and 107 at 3 gives 0x70000 from bit 16. The 0x800 in each row is the
  // concurrency bit that an absent concurrentize allows.
  const fold_case cases[] = {
      {"all zero", {}, 0x800, b0, 0, 0},
      {"B bits", {{12, 1}, {24, 1}, {11, 1}, {13, 1}, {86, 1}, {33, 1}, {27, 1}, {32, 1}, {34, 1}, {55, 1}, {54, 1}},
       0x800, b0 | 0x80 | 0x2000 | 0x40 | 0x100 | 0x8000000 | 0x4000 | 0x4 | 0x80000 | 0x400 | 0x200000 | 0x400000,
       0, 0},
      {"14, 6, 19 at 1 and interchange", {{14, 1}, {6, 1}, {19, 1}, {112, 1}}, 0x800, 0, 0, 0},
      {"25 = 1", {{25, 1}}, 0x800, b0 | 0x4000001, 0, 0},
      {"25 = 6 is the not-optimized mark", {{25, 6}}, 0x800, b0 | 0x800000, 0, 0},
      {"25 = 8 sets nothing", {{25, 8}}, 0x800, b0, 0, 0},
      {"strip needs 7 and not 26", {{7, 1}}, 0x800, b0 | block_flag2_strip, 0, 0},
      {"26 stops strip", {{7, 1}, {26, 1}}, 0x800, b0 | block_flag2_option26, 0, 0},
      {"A bits", {{15, 1}, {108, 1}}, 0x800 | 0x400 | 0x8000000, b0, 0, 0},
      {"C bits", {{87, 1}, {88, 1}, {89, 1}, {90, 1}, {113, 1}}, 0x800, b0, 0x2f, 0},
      {"levels", {{17, 2}, {18, 4}, {72, 2}, {107, 3}}, 0x800, b0, 0, 0x3 | 0x3c0 | 0xc00 | 0x70000},
      {"levels at their tops", {{17, 6}, {72, 5}}, 0x800, b0, 0, 0x3f | 0x7c00},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts again from all-zero options, or the bits of earlier rows would add up. The
    // maximums are opened again because this call sets them up afresh.
    opt_values_init();
    for (int32_t& m : kernel_option_values.maximum) m = 9999999;
    for (const auto& [n, v] : c.options) file_value(n, v);
    const block_record* b = folded_block();
    EXPECT_EQ(b->block_flags, c.a);
    EXPECT_EQ(b->block_flags2, c.b);
    EXPECT_EQ(b->block_flags3, c.c);
    EXPECT_EQ(b->feature_flags, c.d);
  }
}

TEST_F(RegionOptions, LevelsReplaceTheirRunAndOutOfRangeLevelsLeaveIt) {
  block_record* b = block_new_record();
  // Starting from all ones makes cleared bits visible: 17 at 2 must shrink its run to 0x3, 72 at 0
  // must empty its run, and 107 at 1 must leave just 0x10000. A fold that only set bits would pass
  // on a zeroed block but fail here.
  b->feature_flags = ~0u;
  file_value(17, 2);
  file_value(18, 9);  // above 4: left as it was
  file_value(72, 0);
  file_value(107, 1);
  c_region_options_to_flags();
  EXPECT_EQ(b->feature_flags & feature_optimize_levels, 0x3u);
  EXPECT_EQ(b->feature_flags & feature_roundoff_levels, feature_roundoff_levels);
  EXPECT_EQ(b->feature_flags & feature_scalaropt_levels, 0u);
  EXPECT_EQ(b->feature_flags & feature_hli_levels, 0x10000u);
  // The inverse of these four runs is every bit that the level options have no business touching.
  constexpr std::uint32_t runs = feature_optimize_levels | feature_roundoff_levels | feature_scalaropt_levels |
                                 feature_hli_levels;
  EXPECT_EQ(b->feature_flags & ~runs, ~runs) << "bits outside the runs stay";
}

TEST_F(RegionOptions, ValueWords) {
  struct value_case {
    int32_t option, value;
    // A pointer to member lets one loop check a different word of the block in each row.
    std::intptr_t block_record::*word;
    std::intptr_t expected;
  };
  // Two options are adjusted on the way. Option 35 at -999 is stored as -100, while 40 passes
  // unchanged. Option 38 stores 0 for -1, the default 4 for 0 and for -5, and 8 as it is. The
  // other rows are copied straight, including the negative -3 of option 64.
  const value_case cases[] = {
      {35, -999, &block_record::cthreshold, -100}, {35, 40, &block_record::cthreshold, 40},
      {38, -1, &block_record::unroll, 0},          {38, 0, &block_record::unroll, 4},
      {38, -5, &block_record::unroll, 4},          {38, 8, &block_record::unroll, 8},
      {36, 77, &block_record::order_limit, 77},    {64, -3, &block_record::arc_limit, -3},
      {74, 11, &block_record::max_invariant_if_growth, 11},
      {73, 12, &block_record::each_invariant_if_growth, 12},
      {57, 13, &block_record::minconcurrent, 13},  {37, 14, &block_record::min_vector_length, 14},
      {67, 15, &block_record::minvectorconcurrent, 15},
      {65, 16, &block_record::unroll2, 16},        {102, 17, &block_record::unroll3, 17},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " = " + std::to_string(c.value));
    // Values of earlier rows stay set, which does no harm because each row looks only at the word
    // of the option it has just written.
    file_value(c.option, c.value);
    const block_record* b = folded_block();
    EXPECT_EQ(b->*c.word, c.expected);
  }
  file_value(102, 23);
  // A block is made even though its words are not examined, so that the fold has a new one to
  // fill.
  block_new_record();
  EXPECT_EQ(c_region_options_to_flags(), 23) << "the result is option 102";
}

// Options 26 and 30 are read twice: the second read sees the file value, so a value set for the
// next construct does not decide the second read.
TEST_F(RegionOptions, SecondReadsSeeTheFileValue) {
  file_value(7, 1);
  file_value(8, 64);
  next_value(26, 1);  // the first read of 26 stops strip mining; the second sees 0
  const block_record* b = folded_block();
  // Both bits are clear for different reasons: the first read saw 1 and suppressed strip mining,
  // and the second saw the file value 0 and so did not set the bit of option 26 itself.
  EXPECT_EQ(b->block_flags2 & (block_flag2_strip | block_flag2_option26), 0u);
  file_value(30, 1);
  file_value(31, 5);
  // The opposite arrangement: the first read gets 0 and leaves the flag clear, the second gets the
  // file value 1 and lets option 31's 5 into collapse_value.
  next_value(30, 0);
  b = folded_block();
  EXPECT_EQ(b->block_flags2 & block_flag2_option30, 0u);
  EXPECT_EQ(b->collapse_value, 5) << "the second read of 30 sees the file value 1";
  file_value(26, 0);
  b = folded_block();
  EXPECT_NE(b->block_flags2 & block_flag2_strip, 0u);
  // Once 26 is 0 for both reads, option 7 turns strip mining on and option 8 supplies its length
  // of 64.
  EXPECT_EQ(b->strip_length, 64);
}

TEST_F(RegionOptions, ADirectiveValueGoesToTheNextBlockOnly) {
  file_value(17, 5);
  next_value(17, 2);
  EXPECT_EQ(folded_block()->feature_flags & feature_optimize_levels, 0x3u);
  // The first fold used up the 2, so this block falls back to the file value 5, five one bits or
  // 0x1f.
  EXPECT_EQ(folded_block()->feature_flags & feature_optimize_levels, 0x1fu);
}

TEST_F(RegionOptions, ConcurrentizeGivenNeedsTheOption) {
  // The command line's concurrentize cell is 0 here (not given): always allowed; option 16 at 1
  // allows it in any case.
  file_value(16, 1);
  EXPECT_NE(folded_block()->block_flags & block_flag_concurrent_candidate, 0u);
}

TEST_F(RegionOptions, UnitStartFoldsIntoTheRootBlockOnly) {
  file_value(72, 2);
  c_region_options_unit_start();  // no root block: nothing taken
  // Set only after the call without a root block, so the 0x1 expected below must come from the
  // second call.
  next_value(17, 1);
  current_unit_globals.root_block = block_new_record();
  block_new_record();  // a later block is not the root
  // The root is no longer the last block made, so this call has to aim at the root itself instead
  // of relying on the latest block as a plain fold does.
  c_region_options_unit_start();
  EXPECT_NE(current_unit_globals.root_block->feature_flags & feature_scalaropt_2, 0u);
  EXPECT_EQ(current_unit_globals.root_block->feature_flags & feature_optimize_levels, 0x1u);
}

TEST_F(RegionOptions, ClearNestingClearsTheFourFlagWordsOfTheLastBlock) {
  block_record* b = block_new_record();
  b->block_flags = b->block_flags2 = b->block_flags3 = b->feature_flags = ~0u;
  // A value word, set to show that clearing stops at the flag words.
  b->unroll = 3;
  c_region_options_clear_nesting();
  EXPECT_EQ(b->block_flags | b->block_flags2 | b->block_flags3 | b->feature_flags, 0u);
  EXPECT_EQ(b->unroll, 3);
}

// A routine's option group refreshes the context through the hook that kernel control installs.
TEST_F(RegionOptions, RoutineGroupRefreshHookRefillsTheWords) {
  // A fatal check, because the hook is called through this pointer further down.
  ASSERT_NE(newcl_hooks.front_end_context_refresh, nullptr);
  block_record* b = block_new_record();
  b->block_flags2 = block_flag2_self_cycles_only;  // a bit the options never set: the refresh clears it
  file_value(17, 3);
  // The refresh empties the words before folding, so the stray bit disappears while option 17 at 3
  // comes back as 0x7.
  newcl_hooks.front_end_context_refresh();
  EXPECT_EQ(b->block_flags2 & block_flag2_self_cycles_only, 0u);
  EXPECT_EQ(b->feature_flags & feature_optimize_levels, 0x7u);
}

// Makes a bare statement with just a kind and a line. The record taken from the registry is
// overwritten with a blank one first, so nothing the slot held before can reach the links under
// test.
statement_record* new_statement(int32_t kind, int32_t line) {
  statement_record* s = statement_registry().take();
  *s = statement_record{};
  s->type_of_statement = kind;
  s->line = line;
  return s;
}

// The statement's kind decides the block's kind: 60 gives a while block, 39 a wrapped loop, 42 a
// forall and 102 a box. Only the wrapped loop is expected to name itself as its related block; the
// while block has none.
TEST_F(RegionOptions, LoopBlocksChainUnderTheirParent) {
  statement_record* outer_head = new_statement(60, 1);
  statement_record* first = new_statement(39, 2);
  statement_record* second = new_statement(42, 3);
  file_value(17, 4);
  block_record* outer = c_region_options_open_loop_block(outer_head, nullptr);
  EXPECT_EQ(current_unit_globals.root_block, outer) << "the unit's first top-level block";
  EXPECT_EQ(outer->block_kind, block_kind_while);
  EXPECT_EQ(outer->related_block, nullptr);
  EXPECT_EQ(outer->feature_flags & feature_optimize_levels, 0xfu);
  block_record* a = c_region_options_open_loop_block(first, outer);
  // A second child is appended after the first: the parent's inner link stays on a, and a and b
  // point at each other.
  block_record* b = c_region_options_open_loop_block(second, outer);
  EXPECT_EQ(first->block, a);
  EXPECT_EQ(a->block_first, first);
  EXPECT_EQ(a->block_kind, block_kind_wrapped_loop);
  EXPECT_EQ(a->related_block, a);
  EXPECT_EQ(b->block_kind, block_kind_forall);
  EXPECT_EQ(b->feature_flags, 0u) << "kinds 42 and 43 get no options";
  EXPECT_EQ(outer->block_inner, a);
  EXPECT_EQ(a->block_next, b);
  EXPECT_EQ(b->block_prev, a);
  // Depth counts from 1 at the top level, so a child of outer is at 2, which is also the deepest
  // the unit has seen.
  EXPECT_EQ(a->block_depth, 2);
  EXPECT_EQ(current_unit_globals.max_loop_depth, 2);
  // With a null parent and a root already present, the new block joins the top level as the next
  // sibling of outer, and the root stays where it was.
  block_record* other = c_region_options_open_loop_block(new_statement(102, 4), nullptr);
  EXPECT_EQ(other->block_kind, block_kind_box);
  EXPECT_EQ(outer->block_next, other);
}

TEST_F(RegionOptions, OriginalLoopsChainUnderTheirParent) {
  original_loop_record* top = c_region_options_open_original_loop(new_statement(60, 10), nullptr);
  original_loop_record* inner1 = c_region_options_open_original_loop(new_statement(60, 11), top);
  // Kind 43 differs from kind 60 in its reasons: both the vector and the concurrent reason start
  // at 1, where the loops of kind 60 start at 0.
  original_loop_record* inner2 = c_region_options_open_original_loop(new_statement(43, 12), top);
  original_loop_record* top2 = c_region_options_open_original_loop(new_statement(60, 20), nullptr);
  EXPECT_EQ(top->origloop_header_line, 10);
  EXPECT_EQ(top->origloop_depth, 1);
  EXPECT_EQ(top->origloop_inner, inner1);
  EXPECT_EQ(inner1->origloop_next, inner2);
  EXPECT_EQ(inner2->origloop_prev, inner1);
  EXPECT_EQ(inner2->origloop_outer, top);
  EXPECT_EQ(inner2->origloop_depth, 2);
  EXPECT_EQ(inner2->vector_reason, 1);
  EXPECT_EQ(inner2->concurrent_reason, 1);
  EXPECT_EQ(inner1->vector_reason, 0);
  EXPECT_EQ(top->origloop_next, top2) << "after the last top-level loop";
  EXPECT_EQ(top2->origloop_prev, top);
}

TEST_F(RegionOptions, ADoLoopsOriginalLoopNamesItsIndex) {
  // A real DO statement is needed here, since the bare records of the other tests carry no index
  // variable to find.
  test::ir_unit u = test::build_unit("@d do i = 1, n\n  x = 1\nenddo\n");
  const original_loop_record* r = c_region_options_open_original_loop(u["d"], nullptr);
  EXPECT_EQ(r->origloop_index, u.symbol("i"));
}

// Shared by the two tests that follow: a box around three nested loops, with the statements a and
// z outside it as controls. The tags e1 and eb name closing statements, so the tests can check
// that a region includes its end.
constexpr const char* region_unit = R"(
  @a a = 1
  @box box
    @d1 do i = 1, n
      @d2 do j = 1, n
        @d3 do k = 1, n
          @x x = 1
        enddo
      enddo
    @e1 enddo
  @eb endbox
  @z z = 3
)";

TEST_F(RegionOptions, TheMarkSpreadsThreeDeep) {
  test::ir_unit u = test::build_unit(region_unit);
  block_record* box = u["box"]->block;
  ASSERT_EQ(box->block_kind, block_kind_box);
  // Only the box is marked by hand. The end of the unit must carry the mark down to d3, three
  // levels below, and flag each tagged statement from the box's head to its end.
  box->block_flags2 |= block_flag2_not_optimized;
  c_region_options_unit_end();
  EXPECT_NE(u["d3"]->block->block_flags2 & block_flag2_not_optimized, 0u);
  EXPECT_NE(u["d1"]->block->block_flags2 & block_flag2_not_optimized, 0u);
  for (const char* tag : {"box", "d1", "d2", "d3", "x", "e1", "eb"})
    EXPECT_NE(u[tag]->stmt_flags & c_region_options_region_statement_flag, 0u) << tag;
  EXPECT_EQ(u["a"]->stmt_flags & c_region_options_region_statement_flag, 0u);
  EXPECT_EQ(u["z"]->stmt_flags & c_region_options_region_statement_flag, 0u);
  // The mark travels inwards only; the block enclosing the box must remain unmarked.
  EXPECT_EQ(u.unit_block->block_flags2 & block_flag2_not_optimized, 0u);
}

TEST_F(RegionOptions, AMarkedRegionBlockFlagsTheLoopsInsideAMarkedLoop) {
  test::ir_unit u = test::build_unit(region_unit);
  u.unit_block->block_flags2 |= block_flag2_not_optimized;
  // The box between the unit block and d1 is left unmarked, so the walk has to pass through an
  // unmarked block to find the marked loop.
  u["d1"]->block->block_flags2 |= block_flag2_not_optimized;
  c_region_options_spread_region_marks(u.unit_block);
  // The marked loop's head and end are flagged and count; the loops within get the mark.
  EXPECT_NE(u["d2"]->block->block_flags2 & block_flag2_not_optimized, 0u);
  for (const char* tag : {"d1", "d2", "d3", "x", "e1"})
    EXPECT_NE(u[tag]->stmt_flags & c_region_options_region_statement_flag, 0u) << tag;
  // The unit block carries the mark too, yet the statements outside d1 stay unflagged, so a marked
  // starting block does not by itself flag everything it contains.
  for (const char* tag : {"a", "box", "eb", "z"})
    EXPECT_EQ(u[tag]->stmt_flags & c_region_options_region_statement_flag, 0u) << tag;
}

TEST_F(RegionOptions, EarlyExits) {
  // Four loops with different ways out: d1 holds a RETURN, d2 jumps to label 10 beyond its own
  // end, and d3 and d4 finish only by running to completion, which must not count as an early
  // exit.
  test::ir_unit u = test::build_unit(R"(
    @d1 do i = 1, n
      @r return
    enddo
    @d2 do j = 1, n
      @g goto 10
    enddo
    10 continue
    @d3 do k = 1, n
      @d4 do m = 1, n
        x = 1
      enddo
    enddo
  )");
  c_region_options_mark_exit_blocks();
  EXPECT_NE(u["d1"]->block->block_flags & block_flag_early_exit, 0u) << "a RETURN leaves the loop";
  EXPECT_NE(u["d2"]->block->block_flags & block_flag_early_exit, 0u) << "a jump out of the loop";
  EXPECT_EQ(u["d3"]->block->block_flags & block_flag_early_exit, 0u) << "a successor nested inside";
  EXPECT_EQ(u["d4"]->block->block_flags & block_flag_early_exit, 0u);
  // The RETURN lies inside the unit block as well, but the mark belongs to the loop being left and
  // not to the unit around it.
  EXPECT_EQ(u.unit_block->block_flags & block_flag_early_exit, 0u);
}

}  // namespace
}  // namespace lor
