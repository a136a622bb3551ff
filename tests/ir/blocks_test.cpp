// Blocks and original loops: placing a block over a range, its diagnostics, deletion, loop
// dissolution, the number conversions and the walks of the block tree.
#include "ir/blocks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ir/block_delete.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

// Blocks are numbered in the order they open: the unit is 1, the loop over i 2, the loop over j 3
// and the loop over k 4. Their depths are 0, 1, 2 and 1. Several tests below depend on these
// numbers and depths.
constexpr const char* two_loops = R"(
  @a a = 1
  @d1 do i = 1, n
    @dj do j = 1, n
      @x x = 1
    enddo
  @e1 enddo
  @m m = 5
  @d2 do k = 1, n
    y = 2
  @e2 enddo
  @z z = 3
)";

// With true a record that is not in the unit's table gives -1 where false would end in an internal
// error.
int32_t num(const block_record* b) { return block_ptr_to_num(b, true); }

// Statements of the block go to its outer block, as callers do before deleting it.
void move_statements_out(block_record* b) {
  // The walk is lexical and so passes through inner loops too; only statements that belong
  // directly to b are moved. The end test comes after the move, so that the last statement is
  // moved as well.
  for (statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->block == b) s->block = b->block_outer;
    if (s == b->block_last) break;
  }
}

// The members are public because the diagnostic cases reach them through a Blocks&, which a
// derived test class may not do with protected members of its base.
class Blocks : public ::testing::Test {
 public:
  // Tests also call this themselves to start again from an undamaged tree. It replaces the unit
  // and all three loop pointers, so block pointers taken before the call must not be used after
  // it.
  void SetUp() override {
    test::start_ir();
    u = test::build_unit(two_loops);
    l1 = u["d1"]->block;
    lj = u["dj"]->block;
    l2 = u["d2"]->block;
  }
  test::ir_unit u;
  block_record* l1 = nullptr;
  block_record* lj = nullptr;
  block_record* l2 = nullptr;
};

TEST_F(Blocks, ABlockOverSiblingLoopsTakesThemAsChildren) {
  for (int32_t kind : {3, 11}) {
    SCOPED_TRACE(kind);
    SetUp();
    // A kind that counts as a loop level pushes everything below it down by one: the new block is
    // at depth 1, the loops at 2 and the inner loop at 3. With any other kind they stay at 0, 1
    // and 2.
    const int32_t rise = block_kind_is_loop_level(kind) ? 1 : 0;
    block_record* b = add_block(kind, u["a"], u["z"]);
    EXPECT_EQ(b->block_outer, u.unit_block);
    EXPECT_EQ(b->block_inner, l1);
    EXPECT_EQ(l1->block_next, l2);
    EXPECT_EQ(l2->block_next, nullptr);
    EXPECT_EQ(l1->block_outer, b);
    EXPECT_EQ(l2->block_outer, b);
    EXPECT_EQ(b->block_depth, rise);
    EXPECT_EQ(l1->block_depth, 1 + rise);
    EXPECT_EQ(lj->block_depth, 2 + rise);
    // The unit's maximum has to follow the deepest loop, which is the inner one here.
    EXPECT_EQ(current_unit_globals.max_loop_depth, 2 + rise);
    // Only statements that belonged directly to the unit change their block. x keeps its innermost
    // loop, although the new block encloses it too.
    EXPECT_EQ(u["m"]->block, b);
    EXPECT_EQ(u["a"]->block, b);
    EXPECT_EQ(u["x"]->block, lj);
    EXPECT_EQ(b->block_number_word, -1);
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(Blocks, ABlockBeforeEverySiblingOpensTheList) {
  // The range is a single statement in front of both loops, so the block has no children and goes
  // ahead of l1 in the sibling list.
  block_record* b = add_block(block_kind_box, u["a"], u["a"]);
  EXPECT_EQ(u.unit_block->block_inner, b);
  EXPECT_EQ(b->block_prev, nullptr);
  EXPECT_EQ(b->block_next, l1);
  EXPECT_EQ(l1->block_prev, b);
  EXPECT_EQ(b->block_inner, nullptr);
  EXPECT_IR_CONSISTENT();
  // And one between the loops stands between them.
  block_record* mid = add_block(block_kind_box, u["m"], u["m"]);
  EXPECT_EQ(l1->block_next, mid);
  EXPECT_EQ(mid->block_next, l2);
  EXPECT_IR_CONSISTENT();
}

TEST_F(Blocks, InconsistentTreesAreReportedWithTheirDiagnostics) {
  struct {
    const char* error;
    const char* line;
    std::function<void(Blocks&)> act;
  } cases[] = {
      {"ADD_BLOCK(12)", " block 1 was found at statement", [](Blocks& t) { add_block(block_kind_forall, t.u["x"],
          t.u["z"]); }},
      {"ADD_BLOCK(2a)", "block 4 should have outer block 1 but instead has 0\n",
       [](Blocks& t) {
         // A null block prints as 0 in the message. The range at z lies behind the damaged loop
         // and reports 2a; the next case, at m in front of it, reports 2b for the same damage.
         t.l2->block_outer = nullptr;
         add_block(block_kind_forall, t.u["z"], t.u["z"]);
       }},
      {"ADD_BLOCK(2b)", "block 4 should have outer block 1 but instead has 0\n",
       [](Blocks& t) {
         t.l2->block_outer = nullptr;
         add_block(block_kind_forall, t.u["m"], t.u["m"]);
       }},
      {"ADD_BLOCK(5)", " Loops 2 and 4 should point to each other\n Loop 2 points to 4\n Loop 4 points to 0\n",
       [](Blocks& t) {
         // Only the backward link is cut: l1 still names l2 as its next sibling. A block at m has
         // to go between the two, which is where the disagreement shows.
         t.l2->block_prev = nullptr;
         add_block(block_kind_forall, t.u["m"], t.u["m"]);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case leaves a damaged tree behind, so the unit is rebuilt before the next one.
    SetUp();
    // The expected messages contain the numbers 2 and 4 as text; without these asserts a change in
    // numbering would look like a missing diagnostic.
    ASSERT_EQ(num(l1), 2);
    ASSERT_EQ(num(l2), 4);
    const std::string out = test::expect_internal_error_in_ir(c.error, [&] { c.act(*this); });
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

TEST_F(Blocks, DeletingALoopLiftsItsChildrenWithOneDepthLess) {
  // This link names the loop about to be deleted. Afterwards it must not point at the freed
  // record, and lj is made to refer to itself.
  lj->related_block = l1;
  expression_node* owned = test::build_expression(u, "n + 1");
  // The number is stored negated, which marks the expression as the block's own: deleting the
  // block clears the entry and disposes of the expression.
  l1->bound_expressions[0] = -expr_ptr_to_num(owned, false);
  // The statements have to leave first, or they would still name a block that is on the free list.
  move_statements_out(l1);
  block_delete(l1);
  EXPECT_EQ(lj->block_outer, u.unit_block);
  EXPECT_EQ(lj->block_depth, 1);
  EXPECT_EQ(lj->related_block, lj);
  EXPECT_EQ(u.unit_block->block_inner, lj);
  // The child takes the exact place of its parent among the siblings, in front of l2, with the
  // links set in both directions.
  EXPECT_EQ(lj->block_next, l2);
  EXPECT_EQ(l2->block_prev, lj);
  EXPECT_EQ(l1->bound_expressions[0], 0);
  EXPECT_EQ(owned->type_of_operation, op_none);  // disposed
  EXPECT_EQ(l1->block_kind, block_kind_none);
  EXPECT_EQ(current_unit_globals.block_free_list, l1);
  EXPECT_IR_CONSISTENT();
  // The freed record is taken again first and keeps its number.
  EXPECT_EQ(block_new_record(), l1);
  EXPECT_EQ(num(l1), 2);
}

TEST_F(Blocks, DeletingTheRootMakesItsFirstChildOrNextSiblingTheRoot) {
  // The unit is not a loop level, so lj stays at depth 2 here and drops to 1 only when l1 goes.
  block_delete(u.unit_block);
  EXPECT_EQ(current_unit_globals.root_block, l1);
  EXPECT_EQ(l1->block_outer, nullptr);
  EXPECT_EQ(l1->block_next, l2);
  // A loop at the top still gives its descendants one depth less.
  move_statements_out(l1);
  block_delete(l1);
  EXPECT_EQ(current_unit_globals.root_block, lj);
  EXPECT_EQ(lj->block_depth, 1);
  move_statements_out(lj);
  // lj has no children, so the next sibling becomes the root.
  block_delete(lj);
  EXPECT_EQ(current_unit_globals.root_block, l2);
  EXPECT_EQ(l2->block_prev, nullptr);
  test::ir_check_options no_blocks;
  // The unit's own statements were not moved out before the unit block was deleted, so the block
  // part of the check cannot hold here.
  no_blocks.blocks = false;
  EXPECT_IR_CONSISTENT(no_blocks);
}

// The IR check walks the original-loop records as a tree: a record met twice (its own ancestor or
// sibling, the chain looping back) is a problem and the walk ends; so is a child that names
// another parent, since the loop table climbs back by those links.
TEST_F(Blocks, TheIrCheckFindsACycleInTheOriginalLoopTree) {
  // DO loops of kind 1 get their original-loop records as they are made.
  test::start_ir();
  // The unit from SetUp has no original-loop records, so the same text is built again with a loop
  // kind that gets them.
  test::builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  u = test::build_unit(two_loops, options);
  l1 = u["d1"]->block;
  lj = u["dj"]->block;
  l2 = u["d2"]->block;
  original_loop_record* r1 = l1->orig_loop;
  original_loop_record* rj = lj->orig_loop;
  original_loop_record* r2 = l2->orig_loop;
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(rj, nullptr);
  ASSERT_NE(r2, nullptr);
  // The cases below put links back by hand to exactly this shape: r1 is the root, rj its first
  // child and r2 its next sibling.
  ASSERT_EQ(current_unit_globals.origloop_root, r1);
  ASSERT_EQ(r1->origloop_inner, rj);
  ASSERT_EQ(r1->origloop_next, r2);
  EXPECT_IR_CONSISTENT();
  // All cases work on the same three records, so mend must undo precisely what plant did;
  // otherwise the consistency check after it and every later case would fail.
  struct cycle_case {
    const char* name;
    std::function<void()> plant;
    std::function<void()> mend;
    const char* problem;
  };
  const cycle_case cases[] = {
      {"a child's next sibling is its parent", [&] { rj->origloop_next = r1; }, [&] { rj->origloop_next = nullptr; },
       "is reached twice"},
      {"a record is its own first child's next sibling: the outer loop over its only inner loop",
       [&] { r1->origloop_next = rj; }, [&] { r1->origloop_next = r2; }, "is reached twice"},
      {"a record is its own next sibling", [&] { r2->origloop_next = r2; }, [&] { r2->origloop_next = nullptr; },
       "is reached twice"},
      {"a record is its own first child", [&] { rj->origloop_inner = rj; }, [&] { rj->origloop_inner = nullptr; },
       "is reached twice"},
      {"a child names another parent", [&] { rj->origloop_outer = r2; }, [&] { rj->origloop_outer = r1; },
       "names another parent"},
  };
  for (const cycle_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    const std::string problems = test::ir_check();
    EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    c.mend();
    EXPECT_IR_CONSISTENT();
  }
  // The records' check is its own: left out, the planted cycle passes.
  r1->origloop_next = rj;
  test::ir_check_options without_records;
  without_records.original_loops = false;
  EXPECT_EQ(test::ir_check(without_records), "");
  r1->origloop_next = r2;
}

TEST_F(Blocks, DissolvingALoopRemovesItsHeaderEndAndAnUnreferencedLabel) {
  struct {
    // With no extra flag the label and its CONTINUE go away together with the DO and the ENDDO,
    // which leaves w, x and z. With 0x1000 set on the label, the target and the CONTINUE stay
    // between x and z.
    std::uint32_t label_flags;
    const char* kinds;
  } cases[] = {
      {0, "source assign assign assign sink"},
      {0x1000, "source assign assign target continue assign sink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label_flags);
    test::start_ir();
    // The new unit goes into a local v; the fixture's u and loop pointers still describe the unit
    // built before start_ir and are of no use in this test.
    test::ir_unit v = test::build_unit(R"(
      @w w = 0
      @do do i = 1, n
        @x x = 1
        10:
        continue
      enddo
      @z z = 1
    )");
    symbol_record* label = sym_fetch(v.label("10"));
    label->flags |= c.label_flags;
    block_record* loop = v["do"]->block;
    statement_record* header = v["do"];
    // Pairing puts the header into a clone group, so that the lookup after the dissolution has
    // something to lose.
    loop_cloning_add_pair(header, v["x"]);
    block_dissolve_loop(loop, true);
    EXPECT_EQ(loop_cloning_find(header), nullptr);  // the header left its clone group
    EXPECT_EQ(test::ir_kinds(), c.kinds);
    // The edge that led into the DO now leads straight to the first statement of the body, which
    // belongs to the unit block from here on.
    EXPECT_EQ(v["w"]->flow_succs[0], v["x"]);
    EXPECT_EQ(v["x"]->block, v.unit_block);
    EXPECT_EQ(v.unit_block->block_inner, nullptr);
    EXPECT_EQ(loop->block_kind, block_kind_none);
    EXPECT_IR_CONSISTENT();
  }
}

// The walks of the block tree, one table of walks over the unit (U) holding the loop i (its inner
// loop j) and the loop k, in the order each visits the blocks.
TEST_F(Blocks, EachWalkVisitsTheTreeInItsOwnOrder) {
  block_record* root = current_unit_globals.root_block;
  ASSERT_EQ(root->block_inner, l1);
  // Each visit adds one letter, so a whole walk can be compared as a string. A '?' would stand for
  // a block outside this tree.
  const auto name = [&](const block_record* b) {
    return b == root ? 'U' : b == l1 ? 'i' : b == lj ? 'j' : b == l2 ? 'k' : '?';
  };
  struct walk_case {
    const char* walk;
    std::function<void(std::string&)> run;
    const char* order;
  };
  const walk_case cases[] = {
      {"preorder", [&](std::string& o) { blocks_walk_preorder(root, [&](block_record* b) { o += name(b); }); },
       "Uijk"},
      {"preorder from a child: its siblings too",
       [&](std::string& o) { blocks_walk_preorder(lj, [&](block_record* b) { o += name(b); }); }, "j"},
      {"postorder", [&](std::string& o) { blocks_walk_postorder(root, [&](block_record* b) { o += name(b); }); },
       "jikU"},
      {"pruned below i",
       [&](std::string& o) {
         // The comma expression records the block first and then returns whether to go down into
         // it. False for l1 hides j, but the walk still goes on to the sibling k.
         blocks_walk_preorder_pruned(root, [&](block_record* b) { return o += name(b), b != l1; });
       },
       "Uik"},
      {"pruned below the unit",
       [&](std::string& o) {
         blocks_walk_preorder_pruned(root, [&](block_record* b) { return o += name(b), b != root; });
       },
       "U"},
      {"the tree of i, not its sibling k",
       [&](std::string& o) { blocks_walk_tree(l1, [&](block_record* b) { o += name(b); }); }, "ij"},
      {"the tree of nil", [&](std::string& o) { blocks_walk_tree(nullptr, [&](block_record* b) { o += name(b); }); },
       ""},
      {"find stops at its first block",
       [&](std::string& o) {
         // The predicate records every block it is asked about, so the string also shows that k is
         // not looked at once j has matched.
         block_record* found = blocks_find_preorder(root, [&](const block_record* b) { return o += name(b), b == lj; });
         o += found == lj ? "=j" : "=?";
       },
       "Uij=j"},
      {"find without a match",
       [&](std::string& o) {
         // The cast to a const pointer makes the walk hand back a const block, so this case covers
         // that form of the call as well.
         const block_record* found =
             blocks_find_preorder(static_cast<const block_record*>(root), [&](const block_record* b) {
               return o += name(b), false;
             });
         o += found == nullptr ? "=nil" : "=?";
       },
       "Uijk=nil"},
  };
  for (const walk_case& c : cases) {
    std::string order;
    c.run(order);
    EXPECT_EQ(order, c.order) << c.walk;
  }
}

// The pruned walk takes a block's next sibling before its visit; the postorder walk, as the
// recursion it replaces, after it: a visit that unlinks the next sibling hides it from the second
// only.
TEST_F(Blocks, TheWalksReadTheNextSiblingWhereTheirRecursionsDid) {
  // Both walks meet four blocks. The pruned one gives unit, i, j, k and so \".i.k\"; the postorder
  // one gives j, i and then the unit, \".i.\", because k is already unlinked when it looks for the
  // next sibling.
  block_record* root = current_unit_globals.root_block;
  std::string pruned, postorder;
  blocks_walk_preorder_pruned(root, [&](block_record* b) {
    pruned += b == l1 ? 'i' : b == l2 ? 'k' : '.';
    if (b == l1) b->block_next = nullptr;
    return true;
  });
  // The first walk cut this link; without putting it back the second would miss k for the wrong
  // reason.
  l1->block_next = l2;
  blocks_walk_postorder(root, [&](block_record* b) {
    postorder += b == l1 ? 'i' : b == l2 ? 'k' : '.';
    if (b == l1) b->block_next = nullptr;
  });
  l1->block_next = l2;
  EXPECT_EQ(pruned, ".i.k");
  EXPECT_EQ(postorder, ".i.");
}

TEST_F(Blocks, NumberConversions) {
  EXPECT_EQ(block_num_to_ptr(2, false), l1);
  EXPECT_EQ(block_ptr_to_num(l1, false), 2);
  EXPECT_EQ(block_num_to_ptr(0, false), nullptr);
  EXPECT_EQ(block_ptr_to_num(nullptr, false), 0);
  // One past the last block is the nearest number out of range: true gives null for it, while
  // false is an internal error, as with 99 below.
  EXPECT_EQ(block_num_to_ptr(current_unit_globals.block_count + 1, true), nullptr);
  // A record on the stack is not in the unit's table. Its number is -1 and not 0, because 0
  // already stands for null.
  block_record elsewhere;
  EXPECT_EQ(block_ptr_to_num(&elsewhere, true), -1);
  test::expect_internal_error_in_ir("blk_num_to_ptr", [] { block_num_to_ptr(99, false); });
  test::expect_internal_error_in_ir("blk_ptr_to_num", [&] { block_ptr_to_num(&elsewhere, false); });
}

TEST_F(Blocks, TheSpareOriginalLoopIsCountedOnlyWhenHandedOut) {
  // Asking for the spare neither counts it nor uses it up, so a second call returns the same
  // record. Only origloop_new_record hands it out, raises the count to 1 and clears the spare
  // pointer.
  original_loop_record* spare = origloop_spare();
  EXPECT_EQ(current_unit_globals.origloop_count, 0);
  EXPECT_EQ(origloop_spare(), spare);
  original_loop_record* r = origloop_new_record();
  EXPECT_EQ(r, spare);
  EXPECT_EQ(current_unit_globals.origloop_count, 1);
  EXPECT_EQ(current_unit_globals.origloop_spare_record, nullptr);
  EXPECT_EQ(origloop_ptr_to_num(r, false), 1);
  EXPECT_EQ(origloop_num_to_ptr(1, false), r);
  // The count is 1, so 2 is just out of range.
  EXPECT_EQ(origloop_num_to_ptr(2, true), nullptr);
  test::expect_internal_error_in_ir("origlp_num_to_ptr", [] { origloop_num_to_ptr(2, false); });
}

}  // namespace
}  // namespace lor
