// The choice of an ordering over parsed C, as the per-nest driver makes it: the real graph build
// and post-pass, the loop numbering and the order search, then for each ordering the odometer
// sets up, concurrentization and the stride comparison against the best so far. The matrix
// multiply gets its unit-stride loop innermost and a concurrent loop outside, the transposed copy
// is interchanged, the two-array stencil keeps its order, and the in-place stencil keeps none.
//
// Validation of an ordering is not run here: each candidate takes the nest's states settled
// (every statement to schedule, no parallel level, the statements' own order), the order
// search's exchange tests having ruled out the illegal orderings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/graph_postpass.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_search.hpp"
#include "loops/stride_order.hpp"
#include "loops/vector_optimizer.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_tests.hpp"
#include "support/c_graph_fixture.hpp"

namespace lor {
namespace engine_choice {
namespace {

// One loop of the ordering an odometer position sets up: its tree and entry.
struct placed_loop {
  loop_nest_tree* tree;
  int32_t entry;
};

// The loops of the current ordering in pre-order, walked as order_link_nest_tree records it: an
// entry and its next siblings; an entry with a current alternative continues in that tree at the
// position of the entry's level (the positions before it copy the enclosing loops), any other
// entry is placed and its inner loops follow.
void collect_ordering(loop_nest_tree* tree, int32_t n, std::vector<placed_loop>& out) {
  for (int32_t c = n; tree->has_entry(c); c = tree->entry(c).next_sibling) {
    const full_loop_record& r = tree->entry(c);
    if (r.current_alternative != nullptr) {
      if (r.current_alternative->has_entry(r.level)) collect_ordering(r.current_alternative, r.level, out);
    } else {
      out.push_back({tree, c});
      if (order_entry_has_inner(tree, c)) collect_ordering(tree, c + 1, out);
    }
    if (r.next_sibling == 0) break;
  }
}
std::vector<placed_loop> current_ordering(loop_nest_tree* first) {
  std::vector<placed_loop> out;
  collect_ordering(first, 1, out);
  return out;
}

std::string ordering_text(const std::vector<placed_loop>& loops) {
  std::string out;
  for (const placed_loop& p : loops) out += std::to_string(full_loop_number(p.tree->entry(p.entry).loop));
  return out;
}

// True when a loop appears twice: the order search distributed it into pieces, which this driver,
// mapping statements by loop ranges alone, does not place (the engine's own choice of an ordering
// does).
bool has_distributed_loop(const std::vector<placed_loop>& loops) {
  for (std::size_t a = 0; a < loops.size(); ++a)
    for (std::size_t b = a + 1; b < loops.size(); ++b)
      if (loops[a].tree->entry(loops[a].entry).loop == loops[b].tree->entry(loops[b].entry).loop) return true;
  return false;
}

// Each statement (state 4 or more) goes to the deepest loop of the ordering whose range holds it.
void map_statements(const std::vector<placed_loop>& loops, full_nest_arrays& a) {
  for (int32_t s = a.states.low; s <= a.states.high; ++s) {
    if (a.states[s].code < stmt_state_serial) continue;
    int32_t best_level = 0;
    for (const placed_loop& p : loops) {
      const full_loop_record& r = p.tree->entry(p.entry);
      if (r.first_stmt <= s && s <= r.last_stmt && r.level > best_level) {
        best_level = r.level;
        a.owners[s] = {p.tree, p.entry};
      }
    }
  }
}

// The first statement whose mapped loop does not lie at the statement's nesting depth (counted by
// the loop heads and ends before it), 0 when every statement sits at its depth: a loop of the
// ordering missed by the walk leaves its statements to a loop further out.
int32_t statement_off_its_depth(const full_nest_arrays& a) {
  int32_t depth = 0;
  for (int32_t s = a.states.low; s <= a.states.high; ++s) {
    const int32_t code = a.states[s].code;
    if (code == stmt_state_loop_head) ++depth;
    if (code == stmt_state_loop_end) --depth;
    if (code < stmt_state_serial) continue;
    const order_statement_owner& o = a.owners[s];
    if (o.tree == nullptr || o.tree->entry(o.entry).level != depth) return s;
  }
  return 0;
}

// The outcome: the winning ordering (loop numbers outermost first) and, for each statement of
// the nest, the loop number of its concurrent loop and that loop's group count; "none" when no
// ordering was accepted.
struct choice {
  std::string ordering = "none";
  std::vector<std::string> concurrent;  // "loop/groups" per tallied statement, "-" for none
};

class LoopEngineChoice : public test::c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    option_cells.int_value[resolution_cells::int_cacheline] = 32;
    switch_block.concurrent_mode = 1;
    switch_block.vector_mode = 0;
    switch_block.machine_s = 0;
    command_line_option(112, 1);  // interchange and roundoff 3, as the command line leaves them
    command_line_option(18, 3);
  }
  choice choose(const std::string& text) {
    choice out = choose_in_graph(text);
    // As the pass driver does after each nest.
    concurrentize_release_nest();
    if (reduction_module_initialised()) reduction_release_nest();
    dep_free_graph();
    return out;
  }
  choice choose_in_graph(const std::string& text) {
    choice out;
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) return out;
    for (block_record* b : loops) b->block_flags |= block_flag_concurrent_candidate;
    run_pointer_analysis();
    block_record* nest = loops[0];
    EXPECT_TRUE(build_loop_graph(nest));
    dep_graph_postpass();
    dataflow_module_init();
    EXPECT_TRUE(dataflow_compute_dominators(false));
    cond_module_init();
    fulltests_module_init();
    order_choice_module_init();
    order_search_module_init();
    loop_nest_tree* tree = order_new_nest_tree(full_count_loops(nest));
    full_number_loops(nest, tree);
    order_search_queues(50);
    const int32_t first = tree->entry(1).first_stmt;
    const int32_t last = tree->entry(1).last_stmt;
    full_nest_arrays best;
    full_nest_arrays_make(best, last, tree->count);
    for (int32_t s = 1; s <= last; ++s) {
      const int32_t kind = dep_item(s)->item_statement->type_of_statement;
      best.states[s].code = kind == stmt_kind_end_if ? stmt_state_serial
                                                     : stmt_state_of_kind(kind, false, stmt_state_pending);
    }
    map_statements(current_ordering(tree), best);
    vector_optimizer_module_init();
    bool accepted = false;
    while (order_choose_ordering(tree, 1) == 0) {
      const std::vector<placed_loop> ordering = current_ordering(tree);
      if (has_distributed_loop(ordering)) continue;
      full_nest_arrays work;
      full_nest_arrays_make(work, last, tree->count);
      for (int32_t s = 1; s <= last; ++s) work.states[s].code = best.states[s].code < stmt_state_pending
                                                                    ? best.states[s].code
                                                                    : stmt_state_pending;
      map_statements(ordering, work);
      EXPECT_EQ(statement_off_its_depth(work), 0) << "ordering " << ordering_text(ordering);
      concurrentize(work.states, work.owners, work.loop_cells, tree->count, first, last, 0);
      if (!stride_order_loops(work.states, best.states, work.owners, best.owners, work.loop_cells, best.loop_cells,
                              first, last))
        continue;
      accepted = true;
      for (int32_t s = 1; s <= last; ++s) {
        if (best.states[s].code >= stmt_state_pending) best.states[s].code = work.states[s].code;
        best.states[s].parallel_levels = work.states[s].parallel_levels;
        best.states[s].decision_level = work.states[s].decision_level;
        best.states[s].loop_cells = work.states[s].loop_cells;
        best.owners[s] = work.owners[s];
      }
      order_link_nest_tree(tree, 1);
      for (int32_t n = 1; n <= tree->count; ++n) best.loop_cells[n] = work.loop_cells[n];
      out.ordering = ordering_text(ordering);
    }
    vector_optimizer_module_clear_initialised();
    if (!accepted) return out;
    for (int32_t s = 1; s <= last; ++s) {
      if (best.states[s].code < stmt_state_serial) continue;
      const int32_t level = best.states[s].decision_level;
      std::string c = "-";
      const loop_nest_tree* t = best.owners[s].tree;
      for (int32_t k = best.owners[s].entry; level > 0 && k > 0; k = t->entry(k).parent)
        if (t->entry(k).level == level) {
          const int32_t n = full_loop_number(t->entry(k).loop);
          c = std::to_string(n) + "/" + std::to_string(best.loop_cells[n].sync_groups);
        }
      if (const concurrent_loop_cell* cell = concurrent_cells_of(best.states[s]))
        c += cell->expand_scalars != 0 ? " expand" : " sync";
      out.concurrent.push_back(c);
    }
    return out;
  }
};

TEST_F(LoopEngineChoice, MatrixMultiplyRunsJInnermostAndIConcurrent) {
  const choice c = choose(
      "double a[64][64], b[64][64], c[64][64];\nvoid mm(int n)\n{\n    int i, j, k;\n"
      "    for (i = 0; i < n; i++)\n        for (j = 0; j < n; j++)\n            for (k = 0; k < n; k++)\n"
      "                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n}\n");
  EXPECT_EQ(c.ordering, "132");
  EXPECT_EQ(c.concurrent, std::vector<std::string>{"1/0"});
}

TEST_F(LoopEngineChoice, MatrixMultiplyWithItsInitialisationKeepsItsOrder) {
  const choice c = choose(
      "double a[64][64], b[64][64], c[64][64];\nvoid mm(int n)\n{\n    int i, j, k;\n"
      "    for (i = 0; i < n; i++)\n        for (j = 0; j < n; j++) {\n            c[i][j] = 0;\n"
      "            for (k = 0; k < n; k++)\n                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n        }\n}\n");
  EXPECT_EQ(c.ordering, "123");
  EXPECT_EQ(c.concurrent, (std::vector<std::string>{"1/0", "1/0"}));
}

TEST_F(LoopEngineChoice, TheTransposedCopyIsInterchanged) {
  const choice c = choose(
      "double a[64][64], b[64][64];\nvoid tr(int n)\n{\n    int i, j;\n"
      "    for (i = 0; i < n; i++)\n        for (j = 0; j < n; j++)\n            b[j][i] = a[i][j];\n}\n");
  EXPECT_EQ(c.ordering, "21");
  EXPECT_EQ(c.concurrent, std::vector<std::string>{"2/0"});
}

TEST_F(LoopEngineChoice, TheTwoArrayStencilKeepsItsOrder) {
  const choice c = choose(
      "double a[64][64], b[64][64];\nvoid st(int n)\n{\n    int i, j;\n"
      "    for (i = 1; i < n - 1; i++)\n        for (j = 1; j < n - 1; j++)\n"
      "            b[i][j] = a[i - 1][j] + a[i + 1][j] + a[i][j - 1] + a[i][j + 1];\n}\n");
  EXPECT_EQ(c.ordering, "12");
  EXPECT_EQ(c.concurrent, std::vector<std::string>{"1/0"});
}

// a[i][j] = a[i - 1][j + 1] + a[i][j - 1]: no exchange, and each loop carries a dependence that
// would serialize the whole body.
TEST_F(LoopEngineChoice, TheInPlaceStencilGetsNoOrdering) {
  const choice c = choose(
      "double a[64][64];\nvoid st(int n)\n{\n    int i, j;\n    for (i = 1; i < n; i++)\n"
      "        for (j = 1; j < n; j++)\n            a[i][j] = a[i - 1][j + 1] + a[i][j - 1];\n}\n");
  EXPECT_EQ(c.ordering, "none");
}

// A dot product: recognition marks the sum's arcs REDUCTION and hands its facts to the non-serial
// test, so the loop runs concurrently and the sum gets its expand-scalars mark.
TEST_F(LoopEngineChoice, TheDotProductRunsConcurrentlyWithItsSum) {
  const std::string text =
      "double a[64], b[64], s;\nvoid dot(int n)\n{\n    int i;\n    for (i = 0; i < n; i++)\n"
      "        s = s + a[i] * b[i];\n}\n";
  const choice c = choose(text);
  EXPECT_EQ(c.ordering, "1");
  EXPECT_EQ(c.concurrent, std::vector<std::string>{"1/0 expand"});
}

}  // namespace
}  // namespace engine_choice
}  // namespace lor
