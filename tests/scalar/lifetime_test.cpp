// Variable lifetime sets over units of the IR builder: live-in and live-out per basic block as
// sets of names, the rules for calls, pointers, RETURN and loops, the block marks, random flow
// graphs against a plain iterative liveness, and the short-memory path.
#include "scalar/lifetime.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dependence/address_taken.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// Each test builds a unit from text, calls run, and compares the resulting sets as strings of
// variable names. The accessors in, out, used and defined look blocks up by statement tag, so they
// mean something only after run has numbered the blocks of the unit built last.
class lifetime_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dataflow_module_init();
    lifetime_init();
  }

  // Variables other than the globals are made local, so that only globals outlive the unit and
  // only symbols on the address-taken list are aliased.
  void build(const std::string& text, const builder_options& options = {}) {
    unit_ = build_unit(text, options);
    switch_block.pointer_analysis_switch = 0;
    for (const auto& [name, s] : unit_.variables) {
      symbol_record* r = sym_fetch(s);
      if ((r->cflags & cflag_extern) == 0) r->level = 1;
    }
  }

  // The client steps of the solver, in order; false when one fails.
  bool run(int32_t mode = 1) {
    equiv_range_set(0, 0);
    equiv_setup_all();
    lifetime_init();
    std::vector<block_record*> stack{current_unit_globals.root_block};
    // Depth-first walk with an explicit stack. Null links are pushed too and dropped by the check
    // below, so siblings and inner blocks need no test of their own.
    while (!stack.empty()) {
      block_record* b = stack.back();
      stack.pop_back();
      if (b == nullptr) continue;
      // lifetime_mark_blocks leaves its marks in scratch1, so every block starts from zero before
      // the marking.
      b->scratch1 = 0;
      stack.push_back(b->block_next);
      stack.push_back(b->block_inner);
    }
    lifetime_mark_blocks(current_unit_globals.root_block);
    // Numbering comes before the allocation, because the size of the sets depends on the last
    // block number it leaves in dataflow_state. The used and defined sets and the depth-first
    // order must then both exist before the propagation.
    if (!dataflow_number_blocks(nullptr)) return false;
    if (!lifetime_alloc_sets()) return false;
    lifetime_block_sets(mode);
    if (!dataflow_block_dfs_order()) return false;
    lifetime_propagate();
    return true;
  }

  // A variable's bit is its range position; a negative position means it has no bit and it is left
  // out. The std::set sorts the names, so the text doesn't depend on bit order: bits for y, a and
  // c give "{a c y}". A null set gives "{}".
  std::string names(const bit_word* set) const {
    std::set<std::string> out;
    for (const auto& [name, s] : unit_.variables) {
      const int32_t p = range_position(s);
      if (p >= 0 && set != nullptr && bitset_test(set, p, lifetime_set_words())) out.insert(name);
    }
    std::string text;
    for (const std::string& n : out) text += (text.empty() ? "" : " ") + n;
    return "{" + text + "}";
  }

  // Block numbering stores a statement's basic block number in scratch3, so a tag on any statement
  // of a block stands for the whole block.
  int32_t bb(const std::string& tag) const { return static_cast<int32_t>(unit_[tag]->scratch3); }
  std::string in(const std::string& tag) const { return names(lifetime_set(lifetime_live_in, bb(tag))); }
  std::string out(const std::string& tag) const { return names(lifetime_set(lifetime_live_out, bb(tag))); }
  std::string used(const std::string& tag) const { return names(lifetime_set(lifetime_used, bb(tag))); }
  std::string defined(const std::string& tag) const { return names(lifetime_set(lifetime_defined, bb(tag))); }

  // Replaced by each build: statements and loop records taken from an earlier unit must be fetched
  // again, and flags set on them are gone.
  ir_unit unit_;
};

// The live sets are the exact text that names returns: sorted, separated by single spaces, in
// braces.
struct flow_case {
  const char* name;
  const char* text;
  const char* tag;
  const char* live_in;
  const char* live_out;
};

class lifetime_flow_test : public lifetime_test, public ::testing::WithParamInterface<flow_case> {};

TEST_P(lifetime_flow_test, LiveSetsOfTheTaggedBlock) {
  const flow_case& c = GetParam();
  build(c.text);
  ASSERT_TRUE(run());
  EXPECT_EQ(in(c.tag), c.live_in) << c.name;
  EXPECT_EQ(out(c.tag), c.live_out) << c.name;
}

// In "straight", block a holds the assignment and the IF, so it reads a, b and c; y is live-in as
// well because the jump to 10 skips y = x, while x is not, being assigned first. In "loop
// carried", t stays live-out because the back edge reads it again. In "part store", a(i) = 1 sets
// one element only, so it doesn't kill a, which is both live-in and live-out. In "killed", x = 2
// needs no earlier x, hence the empty live-in.
INSTANTIATE_TEST_SUITE_P(
    Cases, lifetime_flow_test,
    ::testing::Values(
        flow_case{"straight", "@a x = a + b\n if (c > 0) goto 10\n y = x\n10:\n@z z = x + y\n", "a", "{a b c y}", "{x y}"},
        flow_case{"killed", "@a x = 1\n if (c > 0) goto 10\n@b x = 2\n10:\n@z z = x\n", "b", "{}", "{x}"},
        flow_case{"dead after", "@a x = 1\n if (c > 0) goto 10\n@b y = 2\n10:\n@z z = 0\n", "a", "{c}", "{}"},
        flow_case{"loop carried", "@a s = 0\n10:\n@b s = s + t\n if (s < 9) goto 10\n@z w = s\n", "b", "{s t}",
                  "{s t}"},
        flow_case{"part store", "@a a(i) = 1\n if (c > 0) goto 10\n@b y = 2\n10:\n@z z = a(1)\n", "a", "{a c i}",
                  "{a}"}),
    [](const ::testing::TestParamInfo<flow_case>& i) {
      // Test names may hold only letters, digits and underscores, so "dead after" becomes
      // "dead_after".
      std::string n = i.param.name;
      for (char& ch : n) if (ch == ' ') ch = '_';
      return n;
    });

// The call stays in the block of c = 1. Only the call touches d there, so d in the used set shows
// that the call may read it, and d in the defined set that it may write it. The local x is passed
// and tested but never assigned, so it must not appear as defined.
TEST_F(lifetime_test, CallMakesCallVisibleVariablesUsedThenDefined) {
  build("common /blk/ c, d\n@a c = 1\n@b call f(x)\n if (x > 0) goto 10\n10:\n@z y = d\n");
  ASSERT_TRUE(run());
  EXPECT_NE(used("a").find('d'), std::string::npos) << used("a");
  EXPECT_NE(used("a").find('x'), std::string::npos) << used("a");
  EXPECT_EQ(defined("a"), "{c d}");
}

// A read through a pointer, and a call, may read every aliased variable: x = 5 stays live.
TEST_F(lifetime_test, PointerReadAndCallUseTheAliasedVariables) {
  for (const char* read : {"y = *p", "call f(p)"}) {
    SCOPED_TRACE(read);
    // The framework runs SetUp once per test, so the second pass has to reset the state and repeat
    // it by hand.
    clean_state();
    SetUp();
    // The final x = 0 overwrites x before anything later could read it, so only the statement
    // tagged b can keep x = 5 live.
    build(std::string("pointer p\n@a x = 5\n if (c > 0) goto 10\n10:\n@b ") + read + "\n if (c > 1) goto 20\n20:\n@z x = 0\n");
    // The note has to follow build, which creates the symbol. The range sets are freed afterwards
    // so that run sets them up with x on the address-taken list.
    ptr_note_address_taken_symbol(unit_.variables.at("x"));
    range_sets_free();
    ASSERT_TRUE(run());
    EXPECT_EQ(in("b").find('x') != std::string::npos, true) << in("b");
    EXPECT_NE(out("a").find('x'), std::string::npos) << out("a");
  }
}

// The same program without the address-taken note on x: the read through p can't reach x, so the
// store of 5 is dead.
TEST_F(lifetime_test, UnaliasedVariableIsDeadBeforePointerRead) {
  build("pointer p\n@a x = 5\n if (c > 0) goto 10\n10:\n@b y = *p\n if (c > 1) goto 20\n20:\n@z x = 0\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(out("a").find('x'), std::string::npos) << out("a");
}

// Block r holds nothing but the RETURN, so its live-in set is exactly what outlives the unit: the
// global g, and neither of the locals x and c.
TEST_F(lifetime_test, ReturnMakesExitLiveVariablesLive) {
  build("global g\n@a x = 1\n if (c > 0) goto 10\n@r return\n10:\n@z g = x\n");
  ASSERT_TRUE(run());
  EXPECT_EQ(in("r"), "{g}");
}

// The last block reads nothing, so x can be live into block k only through the statement of kind
// 109 itself.
TEST_F(lifetime_test, UnknownEffectsDefineAndUseEverything) {
  build("@a x = 1\n if (c > 0) goto 10\n@k kind 109\n10:\n@z y = 0\n");
  ASSERT_TRUE(run());
  EXPECT_NE(in("k").find('x'), std::string::npos);
}

// With the zero-trip bit clear the answer is true whatever the bounds. With it set, constant
// bounds and step must prove at least one trip: 1 to 10 does, 10 to 1 with the default step
// doesn't, and an unknown n proves nothing.
TEST_F(lifetime_test, DoLoopMarksFollowTheZeroTripBit) {
  build("@d do i = 1, 10\n x = i\n enddo\n@z y = x\n", builder_options{block_kind_wrapped_loop});
  block_record* loop = unit_.loops.begin()->second;
  EXPECT_TRUE(lifetime_loop_runs_once(loop));  // bit clear: whatever the bounds
  loop->block_flags2 |= block_flag2_zero_trip;
  EXPECT_TRUE(lifetime_loop_runs_once(loop));  // 1 to 10
  build("@d do i = 10, 1\n x = i\n enddo\n@z y = x\n", builder_options{block_kind_wrapped_loop});
  loop = unit_.loops.begin()->second;
  loop->block_flags2 |= block_flag2_zero_trip;
  EXPECT_FALSE(lifetime_loop_runs_once(loop));
  // The step 0 - 1 is -1, so counting from 10 down to 1 does run.
  build("@d do i = 10, 1, 0 - 1\n x = i\n enddo\n", builder_options{block_kind_wrapped_loop});
  loop = unit_.loops.begin()->second;
  loop->block_flags2 |= block_flag2_zero_trip;
  EXPECT_TRUE(lifetime_loop_runs_once(loop));
  build("@d do i = 1, n\n x = i\n enddo\n", builder_options{block_kind_wrapped_loop});
  loop = unit_.loops.begin()->second;
  loop->block_flags2 |= block_flag2_zero_trip;
  EXPECT_FALSE(lifetime_loop_runs_once(loop));
  // The root block is no loop, and the answer for it is false.
  EXPECT_FALSE(lifetime_loop_runs_once(current_unit_globals.root_block));
}

TEST_F(lifetime_test, LoopThatRunsAssignsItsVariable) {
  // x is assigned in a loop that surely runs: x is not live before the loop.
  build("@a x = 0\n if (c > 0) goto 10\n10:\n@d do i = 1, 10\n x = i\n enddo\n@z y = x\n",
        builder_options{block_kind_wrapped_loop});
  ASSERT_TRUE(run());
  EXPECT_EQ(out("a").find('x'), std::string::npos) << out("a");
  // With the zero-trip bit and unknown bounds, x = 0 may reach the read.
  build("@a x = 0\n if (c > 0) goto 10\n10:\n@d do i = 1, n\n x = i\n enddo\n@z y = x\n",
        builder_options{block_kind_wrapped_loop});
  // The bit must be set between build and run, since the marking inside run already depends on it.
  unit_.loops.begin()->second->block_flags2 |= block_flag2_zero_trip;
  ASSERT_TRUE(run());
  EXPECT_NE(out("a").find('x'), std::string::npos) << out("a");
}

TEST_F(lifetime_test, DoStartTakenFromItsIndexReadsTheIndex) {
  // The bounds are read before the index is set: the store before the loop stays live.
  build("@a i = 5\n if (c > 0) goto 10\n10:\n@d do i = i, n\n x = i\n enddo\n@z y = x\n",
        builder_options{block_kind_wrapped_loop});
  ASSERT_TRUE(run());
  EXPECT_NE(used("d").find('i'), std::string::npos) << used("d");
  EXPECT_NE(out("a").find('i'), std::string::npos) << out("a");
  // A start value of its own: the index is set by the loop, the store before it is dead.
  build("@a i = 5\n if (c > 0) goto 10\n10:\n@d do i = 1, n\n x = i\n enddo\n@z y = x\n",
        builder_options{block_kind_wrapped_loop});
  ASSERT_TRUE(run());
  EXPECT_EQ(out("a").find('i'), std::string::npos) << out("a");
}

TEST_F(lifetime_test, BoxWithSkippableLoopIsMarkedSkipped) {
  build("box\n@d do i = 1, n\n x = i\n enddo\nendbox\n", builder_options{block_kind_wrapped_loop});
  block_record* loop = unit_.loops.begin()->second;
  loop->block_flags2 |= block_flag2_zero_trip;
  block_record* box = loop->block_outer;
  ASSERT_EQ(box->block_kind, block_kind_box);
  // lifetime_mark_blocks is called directly here, without the clearing walk in run, so the marks
  // are zeroed by hand.
  box->scratch1 = 0;
  loop->scratch1 = 0;
  lifetime_mark_blocks(box);
  // With n unknown the loop may make no trip, and that is recorded on the enclosing box, not on
  // the loop itself.
  EXPECT_EQ(box->scratch1, lifetime_mark_skipped);
  EXPECT_EQ(loop->scratch1, lifetime_mark_none);
}

TEST_F(lifetime_test, InvalidBlockKindWritesTheLineAndGoesOn) {
  build("@a x = 1\n");
  block_record* root = current_unit_globals.root_block;
  const int32_t kind = root->block_kind;
  root->block_kind = 18;
  ::testing::internal::CaptureStdout();
  lifetime_mark_blocks(root);
  const std::string text = ::testing::internal::GetCapturedStdout();
  // The valid kind is put back before the check, so the block tree is whole again whatever the
  // outcome.
  root->block_kind = kind;
  EXPECT_NE(text.find(" * * * invalid block type in LIFETIME."), std::string::npos) << text;
}

TEST_F(lifetime_test, ShortMemoryLeavesNothing) {
  build("@a x = 1\n if (c > 0) goto 10\n10:\n@z y = x\n");
  equiv_range_set(0, 0);
  equiv_setup_all();
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  Lqqmrk();
  // Setting the limit to what the heap already holds means that it can't grow. The huge block
  // number below then makes the request too big for the space left in the chunks at hand.
  heap_set_limit(heap_bytes_obtained());
  // A chunk that cannot be had: the family request fails softly.
  dataflow_state.last_block = 1 << 20;
  EXPECT_FALSE(lifetime_alloc_sets());
  // After a failed allocation the accessors answer null and zero, so a caller finds no half-made
  // sets.
  EXPECT_EQ(lifetime_set(lifetime_live_in, 0), nullptr);
  EXPECT_EQ(lifetime_block_count(), 0);
  heap_set_limit(heap_no_limit);
  heap_release();
}

TEST_F(lifetime_test, OversizedChunkTakesTheShortMemoryPath) {
  build("@a x = 1\n");
  equiv_range_set(0, 0);
  equiv_setup_all();
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  // No heap limit is set here: the size alone must cause the refusal. A product cut to 32 bits
  // could pass for a small request and succeed. INT32_MAX - 1 still leaves room to add one for the
  // block count.
  dataflow_state.last_block = INT32_MAX - 1;  // 4 * 2^31 * W words: beyond 32 bits
  EXPECT_FALSE(lifetime_alloc_sets());
}

// Matching works in both directions and passes over the second statement of kind 23: from e it
// lands on w, although the other one is nearer. Asking for the end from e, which opens nothing,
// gives null.
TEST_F(lifetime_test, WhereMatching) {
  build("@w kind 23\n kind 23\n kind 22\n@o kind 24\n@e kind 25\n");
  EXPECT_EQ(lifetime_end_where_of_where(unit_["w"]), unit_["e"]);
  EXPECT_EQ(lifetime_end_where_of_otherwise(unit_["o"]), unit_["e"]);
  EXPECT_EQ(lifetime_where_of_end_where(unit_["e"]), unit_["w"]);
  EXPECT_EQ(lifetime_end_where_of_where(unit_["e"]), nullptr);
}

TEST_F(lifetime_test, WordOperations) {
  std::uint32_t w[4] = {1, 2, 3, 4};
  // Only the first three words are filled, so w[3] keeps its 4.
  EXPECT_EQ(lifetime_fill_words(w, 7u, 3), 3);
  EXPECT_EQ(w[2], 7u);
  EXPECT_EQ(w[3], 4u);
  lifetime_zero_words(w, 4);
  EXPECT_EQ(w[0] | w[1] | w[2] | w[3], 0u);
}

// Random flow graphs of GOTOs and IFs: the sweeps give the plain iterative fixed point over the
// same gen and kill sets.
TEST_F(lifetime_test, RandomGraphsMatchIterativeLiveness) {
  // The fixed seed gives the same forty graphs on every run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    clean_state();
    SetUp();
    // Between 6 and 19 statements, labelled 10, 20 and so on. Every statement has a label, and
    // targets are drawn from 10 to 10 * n, so each jump lands on an existing one, backward jumps
    // and self-loops included.
    const int n = 6 + static_cast<int>(rng() % 14);
    const char* vars[] = {"a", "b", "c", "d", "e"};
    std::string text;
    for (int i = 0; i < n; ++i) {
      text += std::to_string(10 * (i + 1)) + ":\n";
      const int k = static_cast<int>(rng() % 4);
      const std::string v = vars[rng() % 5], u = vars[rng() % 5], w = vars[rng() % 5];
      const std::string target = std::to_string(10 * (1 + rng() % n));
      if (k == 0) text += " if (" + u + " > 0) goto " + target + "\n";
      else if (k == 1 && rng() % 3 == 0) text += " goto " + target + "\n";
      else text += " " + v + " = " + u + " + " + w + "\n";
    }
    build(text);
    ASSERT_TRUE(run());
    const int32_t nb = lifetime_block_count(), words = lifetime_set_words();
    std::vector<std::vector<bit_word>> lin(nb, std::vector<bit_word>(words)), lout = lin;
    // The reference sets start empty and only grow, so the loop ends. Visiting blocks from last to
    // first merely saves rounds; the fixed point is the same in any order.
    for (bool changed = true; changed;) {
      changed = false;
      for (int32_t b = nb - 1; b >= 0; --b) {
        std::vector<bit_word> t(words);
        const statement_record* s = dataflow_state.block_table[b].last;
        auto take = [&](const statement_record* x) {
          // A null successor stands for leaving the unit, so it takes the live-in set of the flow
          // sink's block.
          if (x == nullptr) x = current_unit_globals.flow_sink;
          for (int32_t i = 0; i < words; ++i) t[i] |= lin[x->scratch3][i];
        };
        // A block that ends without successors also leaves through the sink. The sink itself is
        // excepted, as it would otherwise be its own successor.
        if (s->flow_succ_count == 0 && s != current_unit_globals.flow_sink) take(nullptr);
        for (int32_t i = 0; i < s->flow_succ_count; ++i) take(s->flow_succs[i]);
        // The defined and used sets come from the code under test, so this comparison covers the
        // propagation alone; the tagged flow cases check results that depend on the sets
        // themselves.
        const bit_word* d = lifetime_set(lifetime_defined, b);
        const bit_word* u = lifetime_set(lifetime_used, b);
        std::vector<bit_word> ni(words);
        // Live-in is what the block reads before setting it, plus what is live-out and not defined
        // here. With used {a}, defined {x} and live-out {x y} that gives {a y}.
        for (int32_t i = 0; i < words; ++i) ni[i] = u[i] | (t[i] & ~d[i]);
        if (t != lout[b] || ni != lin[b]) changed = true;
        lout[b] = t;
        lin[b] = ni;
      }
    }
    // Blocks the flow cannot reach are not in the depth-first order and keep empty sets.
    for (int32_t pos = 0; pos <= dataflow_state.dfs_last; ++pos) {
      const int32_t b = dataflow_state.dfs_order[pos];
      EXPECT_EQ(names(lin[b].data()), names(lifetime_set(lifetime_live_in, b))) << text << " block " << b;
      EXPECT_EQ(names(lout[b].data()), names(lifetime_set(lifetime_live_out, b))) << text << " block " << b;
    }
  }
}

// A long chain of blocks neither exhausts the stack nor takes long.
TEST_F(lifetime_test, LongChain) {
  std::string text;
  // Each IF jumps to the label right behind it, so both ways out lead to the next block. Every one
  // of the 3000 IFs ends a block, and the last x = x + 1 follows in another, hence the lower bound
  // below.
  for (int i = 0; i < 3000; ++i) text += " if (a > " + std::to_string(i) + ") goto " + std::to_string(10 * (i + 1)) + "\n" + std::to_string(10 * (i + 1)) + ":\n x = x + 1\n";
  build(text);
  ASSERT_TRUE(run());
  EXPECT_GE(lifetime_block_count(), 3000);
}

}  // namespace
}  // namespace lor::test
