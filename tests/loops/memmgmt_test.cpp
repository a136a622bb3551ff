// Memory management: the loop order and its moves on parsed nests, the figures of the two
// algorithms as tables, and the phase run over random small nests checked with the access-trace
// checker (every order, block and unrolling it makes keeps every dependence).
#include "loops/memmgmt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/abstract_data.hpp"
#include "ir/blocks.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/memalg1.hpp"
#include "loops/memalg2.hpp"
#include "loops/memorder.hpp"
#include "loops/memory_management_data.hpp"
#include "loops/outer_unroll.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/temputil.hpp"
#include "loops/unroll_statements.hpp"
#include "foundation/switch_block.hpp"
#include "messages/notation.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "support/access_trace.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

TEST(MemOrder, TieRuleOnUnitStrideReferences) {
  struct row {
    std::vector<memorder_tied> tied;
    int32_t first;
  };
  const row rows[] = {
      {{{2, false, 5}, {1, false, 200}}, 1},   // longer, whatever its number
      {{{1, false, -1}, {2, false, 50}}, 2},   // not longer: the greater number wins
      {{{2, false, -1}, {1, false, 50}}, 2},   // ... and the smaller one does not
      {{{2, false, 5}, {1, false, -1}}, 1},    // a short constant count gives way to an unknown one
      {{{3, true, 900}, {1, false, 5}, {2, false, 5}}, 2},  // concurrent loops are passed over
  };
  for (const row& r : rows) EXPECT_EQ(memorder_tie_choice(r.tied), r.first) << r.tied[0].trip << " " << r.tied[1].trip;
}

TEST(MemAlgorithmTwo, Figures) {
  EXPECT_EQ(memalg2_line_elements(32), 8);
  EXPECT_EQ(memalg2_line_elements(128), 16);
  EXPECT_EQ(memalg2_isqrt(8 * 128), 32);
  EXPECT_EQ(memalg2_isqrt(0), 0);
  EXPECT_EQ(memalg2_isqrt(1000000), 1000);
  // All references sweep one long loop: x = capacity / p, so 8192 / 256 = 32.
  EXPECT_EQ(memalg2_model_size(256, 0, 8192), 32);
  EXPECT_EQ(memalg2_model_size(0, 8, 8192), 32);  // (sqrt(4 * 8 * 8192) - 0) / 16
  for (int32_t e : {128, 256, 512, 1024, 2048, 4096, 8192}) EXPECT_TRUE(memalg2_conflicting_extent(e));
  for (int32_t e : {64, 100, 255, 16384, 0}) EXPECT_FALSE(memalg2_conflicting_extent(e));
  struct row {
    int32_t levels;
    bool blocking;
    int32_t v, n, amount;
  };
  const row table[] = {
      {3, false, 3, 2, 2}, {3, true, 4, 2, 1}, {2, false, 3, 2, 3}, {2, false, 6, 4, 2}, {2, false, 7, 4, 1},
      {1, false, 1, 1, 1}, {1, false, 1, 2, 4}, {1, false, 8, 4, 2}, {1, false, 9, 1, 1}, {1, true, 2, 1, 8},
      {1, true, 4, 2, 4},  {1, true, 8, 4, 2},  {1, true, 9, 4, 1},
  };
  for (const row& r : table)
    EXPECT_EQ(memalg2_table_amount(r.levels, r.blocking, r.v, r.n), r.amount) << r.levels << r.blocking << r.v << r.n;
  EXPECT_EQ(memalg2_adjust_amount(4, 1, 4, 1, 32), 5);  // a reuse distance of 4 raises 4 to 5
  EXPECT_EQ(memalg2_adjust_amount(4, 1, 4, 8, 32), 4);  // ... within the register budget
  EXPECT_EQ(memalg2_adjust_amount(3, 2, 0, 4, 32), 2);  // 4 x 3 x 3 > 32, 4 x 2 x 2 fits
  EXPECT_EQ(memalg2_adjust_amount(8, 1, 0, 100, 32), 1);
  EXPECT_EQ(memalg2_round_block(32, 4, true, 8), 28);
  EXPECT_EQ(memalg2_round_block(30, 4, true, 8), 28);
  EXPECT_EQ(memalg2_round_block(30, 4, false, 8), 28);
  EXPECT_EQ(memalg2_round_block(9, 4, true, 8), 8);
}

// The block-size model on the defaults: e = 8, B = isqrt(8 x 128) = 32, capacity 8 x 1024.
TEST(MemAlgorithmTwo, BlockSizeModel) {
  const int32_t e = memalg2_line_elements(32), b = memalg2_isqrt(8 * 128);
  auto loop = [](int32_t k, int32_t trip, std::vector<memalg2_sweep_ref> refs) {
    return memalg2_sweep_loop{k, trip, 1, std::move(refs)};
  };
  // Every reference sweeps one long loop: 32 doubles, p = 256 bytes, x = 8192 / 256 = 32.
  std::vector<memalg2_sweep_ref> one(32, memalg2_sweep_ref{8, 1, {1}});
  EXPECT_EQ(memalg2_sweep_block({loop(1, -1, one)}, {1}, 8, e, b), 32);
  // ... 64 of them: x = 8192 / 512 = 16.
  std::vector<memalg2_sweep_ref> more(64, memalg2_sweep_ref{8, 1, {1}});
  EXPECT_EQ(memalg2_sweep_block({loop(1, -1, more)}, {1}, 8, e, b), 16);
  // One reference that moves along three long loops forces e, whatever the others.
  std::vector<memalg2_sweep_ref> three = one;
  three.push_back({8, 3, {1, 2, 3}});
  EXPECT_EQ(memalg2_sweep_block({loop(1, -1, three)}, {1}, 8, e, b), e);
  // Nothing sweeps a long loop: 1, which blocks nothing.
  EXPECT_EQ(memalg2_sweep_block({loop(1, 6, {{8, 0, {1}}})}, {1}, 8, e, b), 1);
  // The matrix multiply on 256 x 256 doubles: six references along two long loops, q = 48 / 2 =
  // 24, r = isqrt(4 x 24 x 8192) = 886, x = 886 / 48 = 18; no loop of 256 trips has 2t / 3 below
  // 18, so 18 stands (below B).
  std::vector<memalg2_sweep_ref> two = {{8, 2, {1, 2}}, {8, 2, {2, 3}}};
  EXPECT_EQ(memalg2_sweep_block({loop(2, 256, two), loop(3, 256, two), loop(1, 256, two)}, {1, 3, 2}, 8, e, b), 18);
  // A short loop is taken out. Loops 2 (9 trips) and 3: q = 32 / 2 = 16, r = isqrt(4 x 16 x 8192)
  // = 724, x = 724 / 32 = 22; loop 2 has 2 x 9 / 3 = 6 < 22 and 9 < 22: q := 16 - 16 = 0, p := 9
  // x 16 = 144. With loop 3 still blocking, x := 8192 / 144 = 56, above B: 32.
  EXPECT_EQ(memalg2_sweep_block({loop(2, 9, two), loop(3, 256, two)}, {2, 3}, 8, e, b), 32);
  // ... and when loop 2 was the only blocking loop the repetition ends with x = 22.
  EXPECT_EQ(memalg2_sweep_block({loop(2, 9, two), loop(3, 256, two)}, {2}, 8, e, b), 22);
  // The second-level cache of 64: B = isqrt(8192) = 90, r = isqrt(4 x 24 x 65536) = 2508, x = 52.
  EXPECT_EQ(memalg2_sweep_block({loop(2, 256, two), loop(3, 256, two), loop(1, 256, two)}, {1, 3, 2}, 64, e,
                                memalg2_isqrt(64 * 128)),
            52);
  // Conflict halving: a second dimension of extent 256, blocked along the first dimension's index
  // (dimension 2 from the outermost subscript), halves the block, never below e.
  EXPECT_EQ(memalg2_conflict_halving({256, 256}, 2, 15, e), 8);
  EXPECT_EQ(memalg2_conflict_halving({256, 256}, 2, 32, e), 16);
  EXPECT_EQ(memalg2_conflict_halving({256, 256}, 1, 32, e), 32) << "the index of the last subscript";
  EXPECT_EQ(memalg2_conflict_halving({256, 100}, 2, 32, e), 32);
  EXPECT_EQ(memalg2_conflict_halving({256, 16384}, 2, 32, e), 32);
  EXPECT_EQ(memalg2_conflict_halving({256}, 2, 32, e), 32) << "no such dimension";
}

TEST(MemAlgorithmOne, Figures) {
  EXPECT_EQ(memalg1_strip_cap(8), 54);  // 16384 / 3 = 5461, / 4 = 1365, / 25 = 54
  EXPECT_EQ(memalg1_strip_cap(73), 498);
  EXPECT_EQ(memalg1_strip_cap(74), 500);
  EXPECT_EQ(memalg1_two_loop_amount(32), 4);  // 32 / 4 = 8, capped at 4
  EXPECT_EQ(memalg1_two_loop_amount(8), 2);
  EXPECT_EQ(memalg1_two_loop_amount(4), 2);
  // A concurrent loop of 1000 trips on 4 processors starts from 250, halved below the strip size.
  EXPECT_EQ(memalg1_concurrent_strip(1000, 4, 4, 1000), 250);
  EXPECT_EQ(memalg1_concurrent_strip(1000, 0, 4, 100), 62);
  EXPECT_EQ(memalg1_concurrent_strip(-1, 4, 4, 1000), 8);
  EXPECT_EQ(memalg1_concurrent_strip(10, 4, 4, 1000), 4);
  option_cells.int_value[resolution_cells::int_cachesize] = 8;
  option_cells.int_value[resolution_cells::int_fpregisters] = 32;
  option_cells.int_value[resolution_cells::int_dpregisters] = 32;
  int32_t amount = 0, strip = 0;
  // The default limits: (32 + 32) / 3 = 21 for one unroll loop, / 4 = 16 for two.
  memalg1_unroll_and_strip({}, {0, 1}, {}, {}, (32 + 32) / 3, amount, strip);
  EXPECT_EQ(amount, 21);
  EXPECT_EQ(strip, 5461 / 21);
  memalg1_unroll_and_strip({}, {0, 1}, {}, {}, (32 + 32) / 4, amount, strip);
  EXPECT_EQ(amount, 16);
  // 5461 / 16 = 341 per unit: 341 / 16 is below the cap of 54, so the amount drops until 341 / 6 = 56.
  memalg1_unroll_and_strip({}, {0, 1}, {}, {0, 2}, 16, amount, strip);
  EXPECT_EQ(amount, 6);
  EXPECT_EQ(strip, 56);
  memalg1_unroll_and_strip({}, {0, 1}, {}, {0, 20}, 16, amount, strip);
  EXPECT_EQ(amount, 1) << "... and the amount is lowered until the strip reaches the cap or the amount 1";
  memalg1_unroll_and_strip({30, 0}, {2, 0}, {}, {}, 21, amount, strip);
  EXPECT_EQ(amount, 1) << "(32 - 30) / 2 single registers";
}

TEST(OuterUnroll, DefaultAmounts) {
  EXPECT_EQ(outer_unroll_default_amount({3, 6}), 2);  // 4 lowered to 8 - 6
  EXPECT_EQ(outer_unroll_default_amount({3}), 4);
  EXPECT_EQ(outer_unroll_default_amount({9}), 1);
  EXPECT_EQ(outer_unroll_default_amount({}), 4);
}

class memmgmt_test : public c_graph_fixture {
 protected:
  std::vector<block_record*> nest(const std::string& body, const std::string& decls = "int a[9][9], b[9][9], c[9][9];\n") {
    loops_ = parse_loops(decls + "void f(void) {\n  int i, j, k;\n  " + body + "\n}\n");
    adt_module_init();
    option_cells.int_value[resolution_cells::int_cacheline] = 32;
    return loops_;
  }
  // The index symbols of the nest's DO loops, outermost first.
  static std::vector<int32_t> order() {
    std::vector<int32_t> out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do) {
        int32_t index = 0;
        expression_node *l = nullptr, *u = nullptr, *st = nullptr;
        do_loop_control(s, index, l, u, st);
        out.push_back(index);
      }
    return out;
  }
  std::vector<block_record*> loops_;
};

TEST_F(memmgmt_test, PositionsAndMovesFollowTheDirections) {
  nest("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) a[i][j] = b[j][i];");
  ASSERT_TRUE(memdata_setup(loops_[0], loops_[1], false));
  memorder_module_init();
  memorder_init();
  memdata_apply_directions({0, 1, 4});  // i <, j >
  EXPECT_EQ(memorder_outermost_position(2), 2) << "a > behind an exact < moves only to just inside it";
  EXPECT_FALSE(memorder_can_be_innermost(1));
  EXPECT_TRUE(memorder_can_be_innermost(2));
  EXPECT_FALSE(memorder_interleavable(2));
  // A direct misuse is the internal error, and stops the run.
  const child_result c = run_in_child([] { memorder_make_innermost(1); });
  EXPECT_NE(c.status, 0);
  EXPECT_NE((c.out + c.err).find("Cannot make loop innermost."), std::string::npos) << c.out << c.err;
  memdata_teardown();

  nest("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) a[i][j] = b[j][i];");
  ASSERT_TRUE(memdata_setup(loops_[0], loops_[1], false));
  memorder_init();
  memdata_apply_directions({0, 2, 2});
  const std::vector<int32_t> before = order();
  EXPECT_EQ(memorder_outermost_position(2), 1);
  ASSERT_TRUE(memorder_make_innermost(1));
  EXPECT_EQ(memorder().position_loop[1], 2);
  EXPECT_EQ(memorder().loop_position[1], 2);
  EXPECT_EQ(order(), (std::vector<int32_t>{before[1], before[0]}));
  EXPECT_TRUE(loops_[0]->mem_all_directions_equal);
  EXPECT_TRUE(memorder_interleavable(1));
  ASSERT_TRUE(memorder_move_out_fully(1));
  EXPECT_EQ(order(), before);
  memdata_teardown();
}

// Phase B's remainder rule: an amount of 12 unrolls the loop by 12 and its remainder loop by 2.
// 29 trips: 2 x 12 in the main loop, the 5 left go 2 x 2 and 1.
TEST_F(memmgmt_test, PhaseBUnrollsTwelveThenTwo) {
  nest("for (i = 0; i < 29; i++) for (j = 0; j < 3; j++) a[i][j] = b[i][j] + 1;", "int a[29][3], b[29][3];\n");
  interp_inputs in;
  interp_result r0, r1;
  const access_trace t0 = access_trace_run(in, r0);
  const int32_t before = notation_stored_count();
  outer_unroll_loop(loops_[0], 12);
  std::vector<std::string> amounts;
  for (int32_t k = before + 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    if (m->message_class * 10000 + m->identifier == msg_loop_unrolled)
      amounts.emplace_back(m->param1.c, static_cast<std::size_t>(m->param1_length));
  }
  EXPECT_EQ(amounts, (std::vector<std::string>{"12", "2"})) << ir_dump();
  const access_trace t1 = access_trace_run(in, r1);
  EXPECT_EQ(access_trace_compare(t0, t1), "");
  EXPECT_EQ(r0.arrays, r1.arrays);
}

// The keep-concurrent-loops switch (-machine=o) keeps a concurrent loop from going innermost
// while concurrentizing.
TEST_F(memmgmt_test, KeptConcurrentLoopsStayOuter) {
  nest("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) a[i][j] = b[i][j];");
  ASSERT_TRUE(memdata_setup(loops_[0], loops_[1], false));
  memorder_module_init();
  memorder_init();
  memdata_apply_directions({0, 2, 2});
  loops_[0]->block_kind = block_kind_doall;
  switch_block.concurrent_mode = 1;
  EXPECT_TRUE(memorder_can_be_innermost_kept(1));
  switch_block.machine_o = 1;
  EXPECT_FALSE(memorder_can_be_innermost_kept(1));
  EXPECT_TRUE(memorder_can_be_innermost_kept(2)) << "a serial loop may still go innermost";
  switch_block.concurrent_mode = 0;
  EXPECT_TRUE(memorder_can_be_innermost_kept(1)) << "only while concurrentizing";
  switch_block.machine_o = 0;
  loops_[0]->block_kind = block_kind_wrapped_loop;
  memdata_teardown();
}

TEST_F(memmgmt_test, SelectionsRankTheCounts) {
  nest("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) c[i][0] = c[i][0] + a[i][j] * b[j][0];");
  ASSERT_TRUE(memdata_setup(loops_[0], loops_[1], false));
  const memorder_four m = memorder_best_missing();
  EXPECT_EQ(m[2], 0) << "a nest of 2 loops gives at most two";
  EXPECT_EQ(m[3], 0);
  int32_t r1 = 0, r2 = 0;
  memorder_best_reductions(r1, r2);
  EXPECT_EQ(r1, 2) << memdata_dump_loop_counts();
  int32_t s1 = 0, s2 = 0;
  memorder_best_stride_1(s1, s2);
  EXPECT_EQ(s1, 2) << memdata_dump_loop_counts();
  memdata_teardown();
}

// The messages numbered `number` queued after occurrence `from`.
int32_t messages_since(int32_t from, int32_t number) {
  int32_t n = 0;
  for (int32_t k = from + 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    n += m->message_class * 10000 + m->identifier == number ? 1 : 0;
  }
  return n;
}

// Random nests of 2 and 3 loops with random dependence distances, in three forms: constant trips 1
// to 6 (no loop is long, so algorithm 2 blocks nothing); trips 1 to 6 through bounds that are not
// constant (every loop counts as long, so algorithm 2 strip-mines by its block size, larger than
// the trips); constant trips 14 and 15 (long loops that blocks of 8 split, and with a small cache
// algorithm 1's strips too). Each nest runs through phase A's driver (algorithm 2 or 1) and then
// phase B, whose unrolling and jamming of outer loops the all-= nests reach. The phases keep
// every dependence (the access traces agree), and a nest whose directions forbid the interchange
// keeps its order.
TEST_F(memmgmt_test, PhasesKeepEveryDependence) {
  std::mt19937 rng(84);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto off = [](const char* x, int d) { return std::string(x) + (d < 0 ? " - " : " + ") + std::to_string(d < 0 ? -d : d); };
  int changed = 0, strips = 0, split = 0, jams = 0, unrolled = 0;
  const option_cells_type kept_cells = option_cells;
  for (int round = 0; round < 36; ++round) {
    const bool three = round % 2 == 1;
    const bool serial = round % 4 < 2;
    const int form = (round / 4) % 3;
    const int ti = form == 2 ? pick(14, 15) : pick(1, 6), tj = form == 2 ? pick(14, 15) : pick(1, 6),
              tk = form == 2 ? pick(1, 2) : pick(1, 6);  // a third long loop would make the run slow
    const int di = pick(-1, 1), dj = pick(-1, 1);
    auto bound = [&](const char* name, int t) { return form == 1 ? std::string("n") + name : std::to_string(t); };
    std::string body = "for (i = 1; i <= " + bound("i", ti) + "; i++) for (j = 1; j <= " + bound("j", tj) + "; j++) ";
    if (three) body += "for (k = 1; k <= " + bound("k", tk) + "; k++) ";
    body += "a[" + off("i", di) + "][" + off("j", dj) + "] = a[i][j] + b[j][i]" + (three ? " * c[k][j];" : ";");
    nest(body, "int a[20][20], b[20][20], c[20][20], ni, nj, nk;\n");
    // Constant bounds: every loop's invariance target is the outermost loop.
    for (block_record* b : loops_) {
      b->related_block = loops_[0];
      b->unroll = 4;  // as -unroll=4 leaves it
    }
    for (block_record* b : loops_) {
      b->block_flags2 = (b->block_flags2 | block_flag2_zero_trip) & ~block_flag2_no_interchange;
      b->feature_flags |= feature_roundoff_3 | feature_scalaropt_3;
    }
    option_cells.int_value[resolution_cells::int_processors] = serial ? 1 : 0;
    // A cache of 1: algorithm 2's block limit isqrt(128) = 11 and algorithm 1's strip cap 6.
    option_cells.int_value[resolution_cells::int_cachesize] = 1;
    option_cells.int_value[resolution_cells::int_fpregisters] = 32;
    option_cells.int_value[resolution_cells::int_dpregisters] = 32;
    interp_inputs in;
    for (int32_t sym = 1; sym <= sym_count(); ++sym) {
      if ((sym_fetch(sym)->flags & flag_value_known) != 0) in.scalars[sym] = sym_fetch(sym)->value;
      char name[8];
      int32_t length = 0;
      sym_name(sym, name, sizeof name, length);
      const std::string n(name, static_cast<std::size_t>(length));
      if (n == "ni" || n == "nj" || n == "nk") in.scalars[sym] = n == "ni" ? ti : n == "nj" ? tj : tk;
      if (length != 1 || name[0] < 'a' || name[0] > 'c') continue;
      for (int64_t x = 0; x < 20; ++x)
        for (int64_t y = 0; y < 20; ++y) in.arrays[sym][{x, y}] = x * 20 + y + name[0];
    }
    interp_result r0, r1;
    const access_trace t0 = access_trace_run(in, r0);
    ASSERT_NE(r0.end, interp_end::unusable) << r0.why << "\n" << ir_dump();
    const std::vector<int32_t> before = order();
    // The fixture has no data flow for the invariance targets phase A's index test reads, so
    // the nest goes to phase A's driver directly; phase B runs whole.
    memorder_module_init();
    perfect_nesting_module_reset();
    temputil_module_init();
    run_pointer_analysis();
    loops_[0]->arc_limit = -1;
    const int32_t at_a = notation_stored_count();
    memmgmt_nest(loops_[0], loops_.back());
    const int32_t at_b = notation_stored_count();
    const std::vector<int32_t> after_a = order();
    memmgmt_phase_b();
    strips += messages_since(at_a, 160450);
    if (form == 2) split += messages_since(at_a, 160450);
    unrolled += messages_since(at_a, msg_loop_unrolled) - messages_since(at_b, msg_loop_unrolled);
    jams += messages_since(at_b, msg_loop_unrolled);
    const access_trace t1 = access_trace_run(in, r1);
    ASSERT_NE(r1.end, interp_end::unusable) << r1.why << "\n" << body;
    EXPECT_EQ(access_trace_compare(t0, t1), "") << body << "\n" << ir_dump();
    EXPECT_EQ(r0.arrays, r1.arrays) << body;
    if (after_a != before) ++changed;
    if (di == 1 && dj == -1) {  // (<, >): i stays outside j
      const auto at = [&](int32_t sym) { return std::find(after_a.begin(), after_a.end(), sym) - after_a.begin(); };
      EXPECT_LT(at(before[0]), at(before[1])) << "a (<, >) nest keeps i outside j: " << body;
    }
  }
  EXPECT_GT(changed, 0) << "no nest was transformed";
  EXPECT_GT(strips, 0) << "no loop was strip-mined";
  EXPECT_GT(split, 0) << "no block was shorter than its loop";
  EXPECT_GT(unrolled, 0) << "phase A unrolled nothing";
  EXPECT_GT(jams, 0) << "phase B unrolled and jammed nothing";
  option_cells = kept_cells;
}

}  // namespace
}  // namespace lor::test
