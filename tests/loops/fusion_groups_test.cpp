// Fusion groups: the records, the screening's reason codes and the constraints, the block flow of
// a group's region, the reversal, alignment and peeling of its loops, and the whole driver.
// Where the IR changes, the unit is run by the interpreter before and after: the arrays must be
// the same, and the access-trace checker must find every pair of accesses to one element with a
// write among them in its order (reversal: exactly the iterations in reverse order).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/blob_ordering.hpp"
#include "loops/checkblocks.hpp"
#include "loops/forloop.hpp"
#include "loops/fusion_group_driver.hpp"
#include "loops/fusion_groups.hpp"
#include "loops/loopfusion.hpp"
#include "support/access_trace.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

ir_unit fg_unit(const std::string& text, int32_t kind = block_kind_wrapped_loop) {
  start_ir();
  start_messages();
  dep_graph_module_init();
  arc_builder_reset();
  builder_options options;
  options.loop_block_kind = kind;
  options.feature_flags = feature_scalaropt_1 | feature_scalaropt_2;
  ir_unit unit = build_unit(text, options);
  for (const auto& [tag, loop] : unit.loops) {
    loop->block_flags |= block_flag_fuse;
    loop->block_flags2 |= block_flag2_no_final_index;
    loop->arc_limit = -1;
  }
  unit.unit_block->arc_limit = -1;  // the one-trip wrapper takes the unit's option values
  for (const auto& [name, symbol] : unit.variables) sym_fetch(symbol)->level = 1;
  fusion_groups_module_init();
  blob_ordering_module_init();
  return unit;
}

int32_t fg_loops() {
  int32_t n = 0;
  blocks_walk_preorder(current_unit_globals.root_block, [&](block_record* b) { n += block_kind_is_do_loop(b->block_kind); });
  return n;
}

interp_inputs fg_inputs(const ir_unit& unit, int64_t n) {
  interp_inputs in;
  in.scalars[unit.symbol("n")] = n;
  for (const char* s : {"x", "y"})
    if (unit.variables.count(s) != 0) in.scalars[unit.symbol(s)] = 3;
  for (const char* a : {"a", "b", "c"})
    if (unit.variables.count(a) != 0)
      for (int64_t e = -3; e <= 12; ++e) in.arrays[unit.symbol(a)][{e}] = e * 5 + a[0];
  return in;
}

// Runs the unit for n in 0..6, applies the change, runs again: same arrays, accesses in order.
void fg_check_runs(const ir_unit& unit, const std::function<void()>& change) {
  std::vector<interp_result> before(7);
  std::vector<access_trace> traces;
  for (int64_t n = 0; n <= 6; ++n) traces.push_back(access_trace_run(fg_inputs(unit, n), before[n]));
  const std::string original = ir_dump();
  change();
  EXPECT_IR_CONSISTENT();
  for (int64_t n = 0; n <= 6; ++n) {
    interp_result after;
    const access_trace trace = access_trace_run(fg_inputs(unit, n), after);
    ASSERT_EQ(after.end, interp_end::returned) << after.why << "\n" << ir_dump();
    EXPECT_EQ(before[n].arrays, after.arrays) << "n = " << n << "\n" << original << "\nafter:\n" << ir_dump();
    EXPECT_EQ(access_trace_compare(traces[n], trace), "") << original << "\nafter:\n" << ir_dump();
    if (::testing::Test::HasFailure()) return;
  }
}

ifg_group* fg_group_of(std::initializer_list<block_record*> loops) {
  ifg_group* g = ifg_new_group(true);
  for (block_record* b : loops) ifg_add_member(ifg_new_member(b), g);
  return g;
}

TEST(FusionGroups, RecordsKeepOneConstraintPerPairAndEachReasonOnce) {
  ir_unit unit = fg_unit("@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = 1\nenddo\n");
  ifg_member* a = ifg_new_member(unit.loops.at("d"));
  ifg_member* b = ifg_new_member(unit.loops.at("e"));
  EXPECT_EQ(ifg_member_of(unit.loops.at("e")), b);
  ifg_add_reason(b, a, 50);
  ifg_add_reason(a, b, 50);
  ifg_add_reason(a, b, 28);
  ifg_add_reason(a, nullptr, 13);
  int32_t constraints = 0;
  for (ifg_constraint* c = ifg_first_constraint(); c != nullptr; c = c->next_all) ++constraints;
  EXPECT_EQ(constraints, 2);
  EXPECT_EQ(a->constraints->other, b);
  int32_t reasons = 0;
  for (ifg_reason* r = a->constraints->reasons; r != nullptr; r = r->next) ++reasons;
  EXPECT_EQ(reasons, 2);
  EXPECT_TRUE(ifg_has_reason(b, a, 28));
  EXPECT_TRUE(ifg_has_reason(a, nullptr, 13));
  EXPECT_FALSE(ifg_has_reason(b, nullptr, 13));
  ifg_group* g = ifg_new_group(true);
  ifg_group* h = ifg_new_group(false);
  ifg_add_member(a, g);
  ifg_add_member(b, g);
  ifg_move_member(a, h);
  EXPECT_EQ(g->first, b);
  EXPECT_EQ(ifg_member_count(g), 1);
  EXPECT_EQ(ifg_next_group(ifg_first_group(), true), nullptr);
  for (const char* which : {"add_member", "add_constraint"}) {
    const child_result c = run_in_child([&] {
      if (std::string(which) == "add_member") ifg_add_member(b, h);
      else ifg_add_reason(a, a, 1);
    });
    EXPECT_NE(c.status, 0);
    EXPECT_NE((c.out + c.err).find(which), std::string::npos) << c.out << c.err;
  }
  fusion_groups_reset();
  EXPECT_EQ(ifg_member_of(unit.loops.at("e")), nullptr);
  fusion_groups_release();
}

// The codes of one screening, loop by loop, and the constraints of the candidates.
TEST(FusionGroups, ScreeningAndConstraintCodes) {
  ir_unit unit = fg_unit(
      "@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n\nb(j) = 1\nenddo\n@f do k = 1, n\ncall fn(k)\nenddo\n"
      "@g do l = 1, n\n@gi do m = 1, n\nc(m) = l\nenddo\nenddo\n@h do i = 1, n + 4\nb(i) = 2\nenddo\n"
      "@p do i = 1, n\nc(i) = 1\nenddo\n");
  unit.loops.at("e")->block_flags &= ~block_flag_fuse;
  unit.loops.at("g")->block_flags2 &= ~block_flag2_no_final_index;
  unit.loops.at("p")->unroll = 4;
  EXPECT_TRUE(fusion_candidates_screen(1, 1));
  const struct {
    const char* loop;
    std::vector<int32_t> codes;
    bool accepted;
  } cases[] = {{"d", {}, true}, {"e", {13, 15}, false}, {"f", {22}, false}, {"g", {}, true}, {"h", {}, true},
               {"p", {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loop);
    ifg_member* m = ifg_member_of(unit.loops.at(c.loop));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->group->active != 0, c.accepted);
    std::vector<int32_t> codes;
    if (m->constraints != nullptr && m->constraints->other == nullptr)
      for (ifg_reason* r = m->constraints->reasons; r != nullptr; r = r->next) codes.push_back(r->code);
    EXPECT_EQ(codes, c.codes);
  }
  // The inner loop of g waits for the second sweep.
  ifg_member* inner = ifg_member_of(unit.loops.at("gi"));
  EXPECT_TRUE(ifg_has_reason(inner, nullptr, 17));
  EXPECT_TRUE(ifg_has_reason(ifg_member_of(unit.unit_block), nullptr, 1));
  fusion_group_constraints(true);
  ifg_member* d = ifg_member_of(unit.loops.at("d"));
  ifg_member* g = ifg_member_of(unit.loops.at("g"));
  ifg_member* h = ifg_member_of(unit.loops.at("h"));
  ifg_member* p = ifg_member_of(unit.loops.at("p"));
  EXPECT_EQ(d->group, g->group);  // options differing only in 0x4000 of word 12
  EXPECT_EQ(unit.loops.at("d")->block_flags2 & block_flag2_no_final_index, 0u);
  EXPECT_TRUE(ifg_has_reason(d, h, 50));  // four iterations more
  EXPECT_TRUE(ifg_has_reason(d, p, 39));  // the unroll word
  EXPECT_NE(d->group, h->group);
  EXPECT_NE(d->group, p->group);
  fusion_groups_release();
}

TEST(FusionGroups, RegionTestsAndRegionStart) {
  ir_unit unit = fg_unit(
      "@x x = 1\n@d do i = 1, n\na(i) = 1\nenddo\n@y y = 2\n@f if (x > 0) then\nb(1) = 1\n@g endif\n"
      "@e do j = 1, n\nb(j) = a(j)\nenddo\n@z goto 10\n@k do k = 1, n\nc(k) = 1\nenddo\n10 continue\n");
  EXPECT_TRUE(stmt_begins_region(unit["d"]));
  EXPECT_TRUE(stmt_begins_region(unit["f"]));
  EXPECT_FALSE(stmt_begins_region(unit["y"]));
  EXPECT_TRUE(stmt_ends_region(unit["g"]));
  EXPECT_TRUE(stmt_ends_region(unit.loops.at("d")->block_last));
  EXPECT_EQ(stmt_region_start(unit["d"]), stmt_region_start(unit["e"]));
  EXPECT_EQ(stmt_region_start(unit["k"]), unit["z"]);
  unit["y"]->block = nullptr;
  const child_result c = run_in_child([&] { stmt_begins_region(unit["y"]); });
  EXPECT_NE((c.out + c.err).find("no block number"), std::string::npos) << c.out << c.err;
}

TEST(FusionGroups, BlobSortFollowsEdgesAndKeysAndStopsAtACycle) {
  fg_unit("@x x = 1\n@y y = 2\n@z x = 3\n");
  for (bool cycle : {false, true}) {
    blob_ordering_reset();
    blob_record* a = blob_new(2, nullptr, nullptr);
    blob_record* b = blob_new(0, nullptr, nullptr);
    blob_record* c = blob_new(1, nullptr, nullptr);
    blob_order_edge(c, a);
    blob_order_edge(c, a);
    blob_order_edge(a, a);
    EXPECT_EQ(a->incoming, 1);
    if (cycle) blob_order_edge(a, c);
    EXPECT_EQ(blob_sort(), !cycle);
    std::vector<blob_record*> order;
    for (blob_record* r = blob_first(); r != nullptr; r = r->next) order.push_back(r);
    EXPECT_EQ(order, cycle ? std::vector<blob_record*>({a, b, c}) : std::vector<blob_record*>({b, c, a}));
  }
}

// A statement that feeds neither loop leaves the place between them; one that depends on the
// first loop and feeds the second keeps it.
TEST(FusionGroups, BlockFlowMovesWhatFeedsNeitherLoop) {
  for (bool feeds : {false, true}) {
    SCOPED_TRACE(feeds);
    ir_unit unit = fg_unit(std::string("@d do i = 1, n\na(i) = i\nenddo\n@x ") + (feeds ? "x = a(2)\n" : "y = 7\n") +
                           "@e do j = 1, n\nb(j) = a(j) + x\nenddo\n");
    ifg_group* g = fg_group_of({unit.loops.at("d"), unit.loops.at("e")});
    fg_check_runs(unit, [&] { EXPECT_EQ(blob_flow(g), true) << ir_dump(); });
    EXPECT_EQ(loopfusion_adjacent_loops(unit.loops.at("d"), unit.loops.at("e")), !feeds) << ir_dump();
    EXPECT_EQ(fg_loops(), 2);
  }
}

// Random straight-line statements between and around the loops: the new order keeps every arc.
TEST(FusionGroups, BlockFlowKeepsEveryArc) {
  std::mt19937 random(85);
  const char* pieces[] = {"x = a(1)\n", "y = x + 1\n", "c(1) = y\n", "a(2) = 4\n", "x = b(3)\n", "c(2) = 5\n"};
  for (int32_t run = 0; run < 12; ++run) {
    std::string between;
    for (int32_t k = std::uniform_int_distribution<int32_t>(1, 3)(random); k > 0; --k)
      between += pieces[std::uniform_int_distribution<int32_t>(0, 5)(random)];
    SCOPED_TRACE(between);
    ir_unit unit = fg_unit("@d do i = 1, n\na(i) = c(i) + 1\nenddo\n" + between + "@e do j = 1, n\nb(j) = a(j) + y\nenddo\n");
    ifg_group* g = fg_group_of({unit.loops.at("d"), unit.loops.at("e")});
    fg_check_runs(unit, [&] { blob_flow(g); });
    if (::testing::Test::HasFailure()) return;
  }
}

// A reversed loop runs the same iterations in reverse order.
TEST(FusionGroups, ReversedLoopsRunTheirIterationsBackwards) {
  const struct {
    const char* control;
    bool up, unit_step;
  } cases[] = {{"1, n", true, true}, {"n, 1, -1", false, true}, {"1, 9, 2", true, false}, {"10, 1, -3", false, false}};
  for (const auto& [control, up, unit_step] : cases) {
    SCOPED_TRACE(control);
    ir_unit unit = fg_unit(std::string("@d do i = ") + control + "\na(i) = b(i) + n\nenddo\n", block_kind_doall);
    block_record* loop = unit.loops.at("d");
    if (up) loop->block_flags |= block_flag_ascending;  // as the front end marks it
    for (int64_t n = 0; n <= 6; ++n) {
      interp_result before, after;
      const access_trace t0 = access_trace_run(fg_inputs(unit, n), before);
      ASSERT_TRUE(forloop_reverse_loop(loop, true));
      ASSERT_TRUE(forloop_reverse_loop(loop, false));
      EXPECT_IR_CONSISTENT();
      // A unit step changes its direction, and the flag the printed test follows with it.
      EXPECT_EQ((loop->block_flags & block_flag_ascending) != 0, unit_step ? !up : up);
      const access_trace t1 = access_trace_run(fg_inputs(unit, n), after);
      ASSERT_TRUE(forloop_reverse_loop(loop, false));  // and back
      ASSERT_EQ(t0.size(), t1.size()) << ir_dump();
      for (std::size_t k = 0; k < t0.size(); k += 2)
        for (std::size_t j = 0; j < 2; ++j) {
          const traced_access& x = t0[k + j];
          const traced_access& y = t1[t1.size() - 2 - k + j];
          EXPECT_TRUE(x.array == y.array && x.subscripts == y.subscripts && x.write == y.write) << n << "\n" << ir_dump();
        }
      EXPECT_EQ(before.arrays, after.arrays);
    }
  }
  // A serial loop, and a step of 2 over a variable bound, are not reversible.
  ir_unit unit = fg_unit("@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, n, 2\na(j) = 1\nenddo\n", block_kind_doall);
  unit.loops.at("d")->block_kind = block_kind_wrapped_loop;
  EXPECT_FALSE(forloop_reverse_loop(unit.loops.at("d"), true));
  EXPECT_FALSE(forloop_reverse_loop(unit.loops.at("e"), true));
}

// Loops over 1..n and 1..n+1: aligned, fused and the guarded iteration peeled, with the arrays
// of the original; without a fusion the guard and the shift go and the loop is as before.
TEST(FusionGroups, AlignmentFusionAndPeeling) {
  const struct {
    const char* second;
    bool fuses;
  } cases[] = {{"b(j) = a(j - 1) + j\n", true}, {"b(j) = a(j + 1)\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    ir_unit unit = fg_unit(std::string("@d do i = 1, n\na(i) = i * 2\nenddo\n@e do j = 1, n + 1\n") + c.second + "enddo\n");
    ifg_group* g = fg_group_of({unit.loops.at("d"), unit.loops.at("e")});
    const std::string original = ir_dump();
    fg_check_runs(unit, [&] { forloop_process_group(g, false, true); });
    EXPECT_EQ(fg_loops(), c.fuses ? 1 : 2) << ir_dump();
    if (!c.fuses) {
      EXPECT_EQ(ir_dump(), original);
    }
    blocks_walk_preorder(current_unit_globals.root_block,
                         [](block_record* b) { EXPECT_EQ(b->block_flags & block_flag_fuse, 0u); });
  }
}

// Directions: a[n - i] runs down, b[j] up. With the reverse flag the reversible DOALL loop is
// turned to run up; the two do not fuse here (their steps differ), so it is turned back. Trip
// counts that differ by no constant are the internal error "rel loop bnds".
TEST(FusionGroups, ReversalDecisionAndTurningBack) {
  ir_unit unit = fg_unit("@d do i = 1, n\na(n - i) = i\nenddo\n@e do j = 1, n\nb(j) = -j\nenddo\n", block_kind_doall);
  unit.loops.at("e")->block_kind = block_kind_wrapped_loop;
  ifg_group* g = fg_group_of({unit.loops.at("d"), unit.loops.at("e")});
  fg_check_runs(unit, [&] { forloop_process_group(g, true, false); });
  EXPECT_EQ(g->first->flags, ifg_reversible | ifg_down_use);
  EXPECT_EQ(g->last->flags, ifg_up_use);
  int32_t index = 0, lower = 0, step = 0;
  expression_node *initial = nullptr, *limit = nullptr, *increment = nullptr;
  do_loop_control(unit["d"], index, initial, limit, increment);
  ASSERT_TRUE(expr_constant_value(initial, lower, 0x7ffff)) << ir_dump();
  EXPECT_EQ(lower, 1);  // turned back (its step now written out as 1)
  EXPECT_TRUE(increment == nullptr || (expr_constant_value(increment, step, 0x7ffff) && step == 1));
  EXPECT_EQ(fg_loops(), 2);
  ir_unit other = fg_unit("@d do i = 1, n\na(i) = 1\nenddo\n@e do j = 1, m\nb(j) = 1\nenddo\n");
  ifg_group* h = fg_group_of({other.loops.at("d"), other.loops.at("e")});
  const child_result c = run_in_child([&] { forloop_process_group(h, false, true); });
  EXPECT_NE((c.out + c.err).find("rel loop bnds"), std::string::npos) << c.out << c.err;
}

TEST(FusionGroups, PeelingSettlesTheIndexIfs) {
  ir_unit unit = fg_unit("@d do i = 1, n\nif (i > 1) a(i) = i\nif (i < n) b(i) = i\nc(i) = i\nenddo\n");
  fg_check_runs(unit, [&] { forloop_peel_iterations(unit.loops.at("d"), 1, 1); });
  int32_t ifs = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    ifs += s->type_of_statement == stmt_kind_logical_if;
  EXPECT_GE(ifs, 2) << ir_dump();  // the copies' guards
}

// The driver: a statement between two loops moves out, the loops fuse, the fuse bits come back.
TEST(FusionGroups, TheDriverFusesAGroup) {
  ir_unit unit = fg_unit("@d do i = 1, n\na(i) = i\nenddo\ny = 7\n@e do j = 1, n\nb(j) = a(j)\nenddo\n");
  fusion_groups_release();
  blob_ordering_release();
  fg_check_runs(unit, [] { fusion_group_driver(1, true, true); });
  EXPECT_EQ(fg_loops(), 1) << ir_dump();
  blocks_walk_preorder(current_unit_globals.root_block, [](block_record* b) {
    if (block_kind_is_do_loop(b->block_kind)) {
      EXPECT_NE(b->block_flags & block_flag_fuse, 0u);
    }
  });
  EXPECT_FALSE(fusion_groups_initialised());
}

}  // namespace
}  // namespace lor::test
