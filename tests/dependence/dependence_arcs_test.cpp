// The arc table: allocation under the region's arc limit, the status report, release, pseudo
// references, base symbols and the printers.
#include "dependence/dependence_arcs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Builds a loop of two assignments, adds arcs between its items through the fixture graph, and
// reads the results back from the shared arc table, the item lists, the message queue and the
// printed listing. The arc limit sits on the loop's block, while the status and the arc count sit
// in the table, so one allocation can change what a later report says. Tests that go round several
// times release the arcs or reset the queue and status between rounds.
class DepArcs : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    u = build_unit("@do do i = 1, n\n@s1 a(i) = b(i)\n@s2 b(i) = a(i)\nenddo", o);
    loop = u.loops.empty() ? u["do"]->block : u["do"]->block;
  }
  ir_unit u;
  block_record* loop = nullptr;
};

// Takes the stored length, capped at 30, rather than relying on a terminating zero. Numbering
// starts at 1, and the record is used unchecked, so the caller first asserts that a message is
// queued.
std::string queued_parameter(int32_t k) {
  const message_record* m = notation_stored(k);
  return std::string(m->param1.c, static_cast<std::size_t>(std::min(m->param1_length, 30)));
}

// Limit 3 against five arcs the builder would make: the fourth allocation sets status 2, that arc
// is still filled and linked, and the report names the count 4 and gives the loop reason 25.
TEST_F(DepArcs, TheAllocationPastTheLimitSetsStatusTwoAndIsStillLinked) {
  // The reasons are read through this pointer at the end, so a missing loop record has to stop the
  // test here.
  ASSERT_NE(loop->orig_loop, nullptr);
  loop->arc_limit = 3;
  fixture_graph g(loop);
  int32_t made = 0;
  // The status is tested before each allocation, as a builder would do it: the fourth call sets
  // it, the fifth is not entered, and made ends at 4.
  for (int32_t k = 1; k <= 5 && dep_arcs().status != dep_status_arc_limit; ++k) {
    g.arc(2, 3, dep_kind_flow, dep_level_bits(1, dep_dir_less));
    ++made;
    EXPECT_EQ(dep_arcs().status, k <= 3 ? dep_status_complete : dep_status_arc_limit) << k;
  }
  EXPECT_EQ(made, 4);
  EXPECT_EQ(dep_arcs().arc_count, 4);
  EXPECT_EQ(dep_item(2)->dependences_from, dep_arc_of_number(4));  // the newest heads both lists
  EXPECT_EQ(dep_item(3)->dependences_to, dep_arc_of_number(4));
  // New arcs go in at the front, so following next_out from arc 4 leads to arc 3, in reverse order
  // of creation.
  EXPECT_EQ(dep_item(2)->dependences_from->next_out, dep_arc_of_number(3));
  dep_report_graph_status(loop);
  ASSERT_EQ(queued_messages(), std::vector<int32_t>{90454});
  EXPECT_EQ(queued_parameter(1), "4");
  EXPECT_EQ(loop->orig_loop->vector_reason, 25);
  EXPECT_EQ(loop->orig_loop->concurrent_reason, 25);
}

// The rows differ in the limit and in whether an arc counts against it. With limit 3, ten
// uncounted arcs leave the status complete, while limit 0 is exceeded by the first counted arc.
TEST_F(DepArcs, NoLimitAndConstraintArcsNeverSetStatusTwo) {
  struct row {
    int32_t limit;
    bool counted;
    int32_t arcs;
    int32_t status;
  };
  const row rows[] = {
      {-1, true, 500, dep_status_complete},  // no limit, over more than one chunk
      {3, false, 10, dep_status_complete},   // constraint arcs are not counted against it
      {0, true, 1, dep_status_arc_limit},    // a limit of 0 stops at the first arc
      {5, true, 5, dep_status_complete},     // exactly at the limit
  };
  for (const row& r : rows) {
    loop->arc_limit = r.limit;
    fixture_graph g(loop);
    // Every row starts from complete, so the limit status reached in the third row cannot pass for
    // the result of the fourth.
    dep_arcs().status = dep_status_complete;
    for (int32_t k = 0; k < r.arcs; ++k) g.arc(2, 2, dep_kind_output, 1, nullptr, nullptr, r.counted);
    EXPECT_EQ(dep_arcs().status, r.status) << r.limit << " " << r.counted;
    // Arcs exempt from the limit still take a number: the second row must end with a count of 10.
    EXPECT_EQ(dep_arcs().arc_count, r.arcs);
    EXPECT_NE(dep_arc_of_number(r.arcs), nullptr);
    dep_release_arcs();
  }
}

TEST_F(DepArcs, EachStatusReportsItsMessage) {
  const std::pair<int32_t, int32_t> rows[] = {{1, 90890}, {2, 90454}, {3, 90889}, {4, 90888}};
  for (const auto& [status, message] : rows) {
    notation_reset();
    // Clearing both reasons makes sure that a 25 found below was set in this round and not left by
    // the previous status.
    loop->orig_loop->vector_reason = loop->orig_loop->concurrent_reason = 0;
    dep_arcs().status = status;
    dep_report_graph_status(loop);
    EXPECT_EQ(queued_messages(), std::vector<int32_t>{message}) << status;
    EXPECT_EQ(loop->orig_loop->concurrent_reason, 25);
  }
  // The message of status 4 is still queued after the loop; without this reset the check for an
  // empty queue would fail.
  notation_reset();
  dep_arcs().status = 0;
  dep_report_graph_status(loop);
  EXPECT_TRUE(queued_messages().empty());
}

TEST_F(DepArcs, ARegionWithoutArcsHasEmptyListsAndSummary) {
  fixture_graph g(loop);
  // The four items are the loop header, the two assignments and the loop end, numbered from 1.
  // That is why the other tests use 2 and 3 for the assignments.
  ASSERT_EQ(g.count(), 4);
  for (int32_t i = 1; i <= g.count(); ++i) {
    EXPECT_EQ(dep_item(i)->dependences_from, nullptr);
    EXPECT_EQ(dep_item(i)->dependences_to, nullptr);
  }
  for (std::uint32_t w : dep_arcs().loop_direction_summary) EXPECT_EQ(w, 0u);
  // The summary has one word more than the unit has blocks, enough for indexes 0 through
  // block_count.
  EXPECT_EQ(dep_arcs().loop_direction_summary.size(), static_cast<std::size_t>(current_unit_globals.block_count) + 1);
}

TEST_F(DepArcs, ReleaseLeavesNothingBehind) {
  fixture_graph g(loop);
  g.arc(2, 3, dep_kind_flow, 2);
  expression_node* p = dep_new_pseudo_reference(u.symbol("a"));
  EXPECT_EQ(p->type_of_operation, op_ref_use);
  // The list is made of separate nodes that hold the reference as their left operand. This is
  // checked before the other pseudo references are requested.
  EXPECT_EQ(dep_arcs().pseudo_reference_list->left_node(), p);
  dep_io_pseudo_reference();
  dep_call_pseudo_reference();
  dep_control_pseudo_reference();
  // The index form pool is set up only so that the release has something to tear down; the check
  // further down expects it to be uninitialised again.
  indexexpr_pool_init();
  dep_release_arcs();
  EXPECT_EQ(dep_arcs().arc_count, 0);
  EXPECT_EQ(dep_arc_of_number(1), nullptr);
  EXPECT_EQ(dep_arcs().io_pseudo_reference, nullptr);
  EXPECT_EQ(dep_arcs().call_pseudo_reference, nullptr);
  EXPECT_EQ(dep_arcs().control_pseudo_reference, nullptr);
  EXPECT_EQ(dep_arcs().pseudo_reference_list, nullptr);
  EXPECT_EQ(dep_item_count(), 0);
  EXPECT_FALSE(indexexpr_initialised());
  dep_release_arcs();  // absent tables are tolerated
}

TEST_F(DepArcs, BaseSymbols) {
  fixture_graph g(loop);
  const int32_t a = u.symbol("a");
  EXPECT_EQ(dep_reference_base_symbol(nullptr), 0);
  EXPECT_EQ(dep_reference_base_symbol(dep_io_pseudo_reference()), 0);
  EXPECT_EQ(dep_reference_base_symbol(dep_call_pseudo_reference()), 0);
  // s.f over a(i): the member selection of an element of a.
  expression_node* element = build_expression(u, "a(i)");
  // The right operand names i and the left one is the element of a. Getting a back shows that the
  // base is sought through the left operand.
  expression_node* member = expr_make_op(element, op_member, expr_make_symref(u.symbol("i"), op_ref_use));
  EXPECT_EQ(dep_reference_base_symbol(member), a);
  // The sum contains a symbol but is not itself a reference, so it yields 0.
  EXPECT_EQ(dep_reference_base_symbol(build_expression(u, "i + 1")), 0);
}

TEST_F(DepArcs, Printers) {
  fixture_graph g(loop);  // region level 1
  struct row {
    std::uint32_t directions;
    std::uint32_t mask;
    const char* text;
  };
  // In each level's field, 1 prints "<", 2 "=" and 4 ">", so 3 gives "<=" and 7 "<=>". The lowest
  // bit of the word prints "." when alone and "==" after the levels. A level with no bits below a
  // used one keeps its empty place, as in "(<=>,,>)", and a marked level gets an "s" in front.
  const row rows[] = {
      {1, 0, "(.)"},
      {0, 0, "()"},
      {dep_level_bits(1, 3) | dep_level_bits(2, 2) | 1, 0, "(<=,=,==)"},
      {dep_level_bits(1, 1), dep_level_mark(1), "(s<)"},
      {dep_level_bits(1, 7) | dep_level_bits(3, 4), 0, "(<=>,,>)"},
  };
  for (const row& r : rows)
    EXPECT_EQ(listing_of([&] { dep_print_direction_vector(r.directions, r.mask); }), r.text) << r.text;
  EXPECT_EQ(listing_of([] { dep_print_arc_kinds(dep_kind_flow | dep_kind_output | dep_kind_assumed); }),
            " flow  output  (assumed) ");
  EXPECT_EQ(listing_of([] { dep_print_arc_origin(dep_origin_io_links); }), "IO_links");
  // Numbers beyond the known origins and negative ones both have to give the fallback text.
  EXPECT_EQ(listing_of([] { dep_print_arc_origin(9); }), "-- UNKNOWN --");
  EXPECT_EQ(listing_of([] { dep_print_arc_origin(-1); }), "-- UNKNOWN --");
}

// A region at level 2 ignores the bits of level 1.
TEST_F(DepArcs, TheVectorPrinterStartsAtTheRegionLevel) {
  // The fixture's own loop is not nested, so a second unit supplies a region that begins at level
  // 2.
  ir_unit v = build_unit("do i = 1, n\n@inner do j = 1, n\na(i, j) = 0\nenddo\nenddo");
  fixture_graph g(v["inner"]->block);
  EXPECT_EQ(dep_arcs().region_level, 2);
  EXPECT_EQ(listing_of([] { dep_print_direction_vector(dep_level_bits(1, 1) | dep_level_bits(2, 2), 0); }), "(=)");
  // With nothing set at level 2 or deeper, the vector prints the same as an all-zero word.
  EXPECT_EQ(listing_of([] { dep_print_direction_vector(dep_level_bits(1, 1), 0); }), "()");
}

}  // namespace
}  // namespace lor::test
