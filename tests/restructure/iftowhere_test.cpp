// IF-to-WHERE conversion in FORALL blocks, and the boxes around the pieces of distributed loops.
#include "restructure/iftowhere.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "parallel/fullmake.hpp"
#include "restructure/box_pairs.hpp"
#include "restructure/unitfinish.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/region_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Checks that IFs testing the index of a FORALL block turn into WHERE statements, and that sibling
// loops made from one source loop get a single box. Units are built from tagged text; tags then
// lead to statements through unit_ and to blocks through unit_.loops. The box tests add region
// records, linked by hand, that stand for the pieces of a distributed loop. The last test goes the
// whole way, from C source through finishing and printing to running the result.
class iftowhere_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
  }
  void build_forall(const std::string& text) {
    builder_options o;
    o.loop_block_kind = block_kind_forall;
    unit_ = build_unit(text, o);
  }
  ir_unit unit_;
};

TEST_F(iftowhere_test, ALogicalIfOnTheIndexBecomesAStraightWhere) {
  build_forall("@d do i = 1, n\n@f if (a(i) > 0) x = 1\nenddo\n");
  statement_record* f = unit_["f"];
  // The second successor is the path taken when the condition is false. It has to be read before
  // the conversion, which leaves the statement only one successor.
  statement_record* end = f->flow_succs[1];
  iftowhere_convert(unit_.loops["d"]);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(f->type_of_statement, stmt_kind_where);
  EXPECT_EQ(end->type_of_statement, stmt_kind_end_logical_where);
  EXPECT_EQ(f->flow_succ_count, 1);
  EXPECT_EQ(end->flow_pred_count, 1);
  // The single path now runs from the WHERE through the assignment to its end; the edge that went
  // around the assignment is gone from both sides.
  EXPECT_EQ(end->flow_preds[0], f->flow_succs[0]);
}

// A WHERE mask selects index values and does not choose a path. For i = 6 the first assignment
// applies and for i = 5 the second, yet control passes through both, so the branch edges must
// become one straight line.
TEST_F(iftowhere_test, ABlockIfWithElseBecomesWhereOtherwiseEndWhere) {
  build_forall("@d do i = 1, n\n@b if (i > 5) then\n@t x = i\n@e else\n@u y = i\n@z endif\nenddo\n");
  iftowhere_convert(unit_.loops["d"]);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(unit_["b"]->type_of_statement, stmt_kind_where_block);
  EXPECT_EQ(unit_["e"]->type_of_statement, stmt_kind_otherwise);
  EXPECT_EQ(unit_["z"]->type_of_statement, stmt_kind_end_where);
  // Control flows b, t, e, u, z.
  ASSERT_EQ(unit_["b"]->flow_succ_count, 1);
  EXPECT_EQ(unit_["b"]->flow_succs[0], unit_["t"]);
  ASSERT_EQ(unit_["t"]->flow_succ_count, 1);
  EXPECT_EQ(unit_["t"]->flow_succs[0], unit_["e"]);
  ASSERT_EQ(unit_["e"]->flow_pred_count, 1);
  EXPECT_EQ(unit_["e"]->flow_preds[0], unit_["t"]);
  ASSERT_EQ(unit_["z"]->flow_pred_count, 1);
  EXPECT_EQ(unit_["z"]->flow_preds[0], unit_["u"]);
  // Message 110001 (class 11) is noted on the three statements.
  for (const char* tag : {"b", "e", "z"}) EXPECT_NE(unit_[tag]->stmt_marks & (1u << 11), 0u) << tag;
  // The assignment between them is not converted and gets no note.
  EXPECT_EQ(unit_["t"]->stmt_marks & (1u << 11), 0u);
}

// Neither n > 5 nor m > 0 changes with i, so each holds or fails for the whole FORALL at once.
// Both IFs keep their kinds, and the block IF keeps its two successors.
TEST_F(iftowhere_test, AnIfThatDoesNotUseTheIndexStaysAnIf) {
  build_forall("@d do i = 1, n\n@b if (n > 5) then\nx = i\n@z endif\n@f if (m > 0) y = 1\nenddo\n");
  iftowhere_convert(unit_.loops["d"]);
  EXPECT_EQ(unit_["b"]->type_of_statement, stmt_kind_block_if);
  EXPECT_EQ(unit_["z"]->type_of_statement, stmt_kind_end_if);
  EXPECT_EQ(unit_["f"]->type_of_statement, stmt_kind_logical_if);
  EXPECT_EQ(unit_["b"]->flow_succ_count, 2);
}

// The second condition uses the index too. The conversion ends in the named internal error and
// does not turn the first arm into a WHERE by itself.
TEST_F(iftowhere_test, AnElseIfOnTheIndexStopsTheRun) {
  build_forall("@d do i = 1, n\nif (i > 5) then\nx = i\nelseif (i > 2) then\ny = i\nendif\nenddo\n");
  block_record* d = unit_.loops["d"];
  expect_internal_error_in_ir("IFTOWHERE-elseif", [d] { iftowhere_convert(d); });
}

// Three pieces of one source loop laid out as sibling loops.
class box_pairs_test : public iftowhere_test {
 protected:
  // Appends a record and links it into two chains, the one of all regions and the one of regions
  // with the same source. Both get the same neighbours, so one test must pass the same source
  // block in each call. The first piece may be the source loop itself, as d1 is below.
  fullmake_region_record* add_region(block_record* source, block_record* made) {
    records_.emplace_back();
    fullmake_region_record* r = &records_.back();
    r->source_block = source;
    r->new_block = made;
    r->level = 1;
    r->flags = region_flag_distributed;
    if (records_.size() > 1) {
      fullmake_region_record* prev = &records_[records_.size() - 2];
      prev->next = r;
      r->prev = prev;
      prev->next_same_source = r;
      r->prev_same_source = prev;
    }
    return r;
  }
  // The records point at each other, and the tests hold pointers to them. A deque keeps its
  // elements in place when one is added at the end; a vector could move them.
  std::deque<fullmake_region_record> records_;
};

TEST_F(box_pairs_test, ThreePiecesGetOneBoxAndNoSecond) {
  unit_ = build_unit("@d1 do i = 1, n\ny = i\nenddo\n@d2 do i = 1, n\nz = i\nenddo\n@d3 do i = 1, n\nw = i\nenddo\n");
  block_record* d1 = unit_.loops["d1"];
  fullmake_region_record* first = add_region(d1, d1);
  add_region(d1, unit_.loops["d2"]);
  add_region(d1, unit_.loops["d3"]);
  box_pairs_bracket(first);
  EXPECT_IR_CONSISTENT();
  // One box encloses the three loops; a box for each pair of neighbours would show up as a second
  // "box" in this text.
  EXPECT_EQ(ir_kinds(), "source box do assign enddo do assign enddo do assign enddo endbox sink");
  for (const fullmake_region_record& r : records_) EXPECT_NE(r.flags & region_flag_in_box, 0u);
  ASSERT_NE(d1->block_outer, nullptr);
  EXPECT_EQ(d1->block_outer->block_kind, block_kind_box);
  EXPECT_TRUE(box_pairs_inside_box(d1));
  // A second call on the same regions must change nothing, now that they are flagged as boxed.
  box_pairs_bracket(first);
  EXPECT_EQ(ir_kinds(), "source box do assign enddo do assign enddo do assign enddo endbox sink");
}

TEST_F(box_pairs_test, APieceAloneOrAlreadyBoxedGetsNoBox) {
  unit_ = build_unit("@d1 do i = 1, n\ny = i\nenddo\n@d2 do i = 1, n\nz = i\nenddo\n");
  block_record* d1 = unit_.loops["d1"];
  fullmake_region_record* first = add_region(d1, d1);
  // Loop d2 stands right beside d1, but no region describes it yet, so the single region has no
  // partner.
  box_pairs_bracket(first);
  EXPECT_EQ(ir_kinds(), "source do assign enddo do assign enddo sink");
  fullmake_region_record* second = add_region(d1, unit_.loops["d2"]);
  // The flag is set by hand while the unit holds no box, so the refusal below rests on the flag
  // and not on the block structure.
  second->flags |= region_flag_in_box;
  EXPECT_FALSE(box_pairs_reachable(first, second));
  box_pairs_bracket(first);
  EXPECT_EQ(ir_kinds(), "source do assign enddo do assign enddo sink");
}

TEST_F(box_pairs_test, PiecesAtDifferentLevelsMeetAtTheShallowerOne) {
  records_.resize(4);
  fullmake_region_record& a = records_[0];
  fullmake_region_record& b = records_[1];
  fullmake_region_record& b_child = records_[2];
  fullmake_region_record& c = records_[3];
  a.level = 1;
  b.level = 1;
  c.level = 1;
  b_child.level = 2;
  b_child.parent = &b;
  fullmake_region_record* f = &a;
  fullmake_region_record* l = &b_child;
  // Both pointers are passed by reference and moved up through their parents until the levels
  // agree. Here l goes from b_child at level 2 to b at level 1, while f is already there; the
  // second call moves the other pointer.
  box_pairs_same_level(f, l);
  EXPECT_EQ(f, &a);
  EXPECT_EQ(l, &b);
  f = &b_child;
  l = &c;
  box_pairs_same_level(f, l);
  EXPECT_EQ(f, &b);
  EXPECT_EQ(l, &c);
}

// A loop distributed into three serial pieces, finished, boxed, printed as C, compiled and run
// beside the original.
class box_pairs_run_test : public finish_run_fixture {
 protected:
  // Hands two callbacks to the fixture. The first splits the nest into regions before finishing,
  // and the second inspects the block that finishing made.
  std::string finished_in_pieces(const std::string& text) {
    const auto one_piece_per_assignment = [](region_layout& layout, block_record* nest) {
      std::vector<statement_record*> body;
      for (statement_record* s = body_first(nest); s != nullptr; s = s->lexical_succ) {
        if (s->type_of_statement == stmt_kind_assignment) body.push_back(s);
        // The statement chain runs on past the loop, so the walk has to stop at the last body
        // statement, after that statement itself has been looked at.
        if (s == body_last(nest)) break;
      }
      // A failing ASSERT returns only from the lambda, in which case no piece is laid out.
      ASSERT_EQ(body.size(), 3u);
      // Each region begins and ends with the same statement, giving one loop for each assignment.
      for (statement_record* s : body) layout.add(nest, s, s);
    };
    const auto one_box = [](region_layout& layout, block_record* made) {
      EXPECT_EQ(made->block_kind, block_kind_box);
      for (fullmake_region_record* r = layout.first(); r != nullptr; r = r->next)
        EXPECT_NE(r->flags & region_flag_in_box, 0u);
    };
    return printed_after_finishing(text, one_piece_per_assignment, one_box);
  }
};

// The program prints 203 20 144 30 and returns 21 % 5 = 1. The arrays show that each piece did its
// own work, i shows that the index still ends at 30 after the split, and the nonzero status cannot
// be mistaken for a plain success.
TEST_F(box_pairs_run_test, ThreePiecesInOneBoxComputeWhatTheLoopComputed) {
  const std::string original =
      "int printf(const char *, ...);\n"
      "int a[30], b[30], c[30];\n"
      "int main(void)\n{\n    int i;\n"
      "    for (i = 0; i < 30; i++) {\n        a[i] = i * 7;\n        b[i] = i + 3;\n"
      "        c[i] = i * i;\n    }\n"
      "    printf(\"%d %d %d %d\\n\", a[29], b[17], c[12], i);\n    return a[3] % 5;\n}\n";
  const std::string printed = finished_in_pieces(original);
  ASSERT_EQ(errors_, "");
  std::size_t loops = 0;
  // Without this count the run could pass even if the loop had never been split, since one loop
  // gives the same output.
  for (std::size_t at = printed.find("for ("); at != std::string::npos; at = printed.find("for (", at + 1)) ++loops;
  EXPECT_EQ(loops, 3u) << printed;
  temp_dir work;
  // The original is compiled and run as well, so the expected output is not written out by hand.
  const child_result expected = compile_and_run_c(work, "original", original);
  const child_result got = compile_and_run_c(work, "finished", printed);
  EXPECT_EQ(got.status, expected.status) << printed;
  EXPECT_EQ(got.out, expected.out) << printed;
}

}  // namespace
}  // namespace lor::test
