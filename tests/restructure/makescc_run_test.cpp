// SCC loops end to end: a C loop parsed in-process, its body cut into SCCs, the SCC table and
// skeletons built, each SCC laid out as a loop of its own (its skeleton's loop nodes as inner
// loops) in the order the table's edges give, finished, printed back as C, compiled and run
// beside the original.
#include "restructure/makescc.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "loops/scc_components.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_checker.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

struct makescc_run_case {
  const char* name;
  const char* loop;   // the first loop of the program: a statement, one construct, a statement
  const char* shape;  // SCC 1's skeleton: class and item range of each top-level node
};

const makescc_run_case makescc_run_cases[] = {
    {"an IF and its ELSE part",
     "    for (i = 0; i < 40; i++) {\n"
     "        c[i] = i * 7 % 11;\n"
     "        if (c[i] > 5)\n            a[i][1] = c[i] - i;\n        else\n            a[i][1] = i + c[i];\n"
     "        b[i] = a[i][1] * 2 + c[i];\n"
     "    }\n",
     // The IF part (item 3) and the ELSE part with the END IF (items 5 and 6) side by side.
     "12 3..3;13 5..6;"},
    {"an inner loop",
     "    for (i = 0; i < 40; i++) {\n"
     "        c[i] = i * 5 % 7;\n"
     "        for (j = 0; j < 8; j++)\n            a[i][j] = c[i] + j * i;\n"
     "        b[i] = a[i][7] - c[i];\n"
     "    }\n",
     // The inner loop carries nothing inside its SCC: a concurrent candidate's loop becomes concurrent.
     "4 3..4;"},
};

class makescc_run_test : public finish_run_fixture {
 protected:
  void TearDown() override { dependence_items_reset(); }

  // The loop body's statements as dependence items, with the header and depth tables (openers
  // enclose up to their closer, an ELSE its own part, a closer belongs to its construct). The
  // construct is SCC 1, the statements before it SCC 3, those after it SCC 2: number order is not
  // the order the dependences ask for.
  void number_items(block_record* nest) {
    items_.clear();
    arcs_.clear();
    std::vector<int32_t> header, depth, scc;
    std::vector<int32_t> open;
    int32_t n = 3;
    for (statement_record* s = body_first(nest); s != nullptr; s = s->lexical_succ) {
      const int32_t item = static_cast<int32_t>(items_.size()) + 1;
      items_.push_back(dependence_item{.item_statement = s});
      const int32_t k = s->type_of_statement;
      if ((k == stmt_kind_else_if || k == stmt_kind_else) && !open.empty()) open.pop_back();
      header.push_back(open.empty() ? 0 : open.back());
      depth.push_back(static_cast<int32_t>(open.size()));
      const bool opens = k == stmt_kind_block_if || kind_is_do_header(k);
      if (opens && open.empty()) n = 1;
      scc.push_back(n);
      if (opens || k == stmt_kind_else_if || k == stmt_kind_else) open.push_back(item);
      if ((k == stmt_kind_end_if || kind_is_loop_end(k)) && !open.empty()) {
        open.pop_back();
        if (open.empty()) n = 2;
      }
      if (s == body_last(nest)) break;
    }
    const int32_t count = static_cast<int32_t>(items_.size());
    // c[i] flows into the construct and into the last statement, a from the construct into it.
    arc(1, 2);
    arc(1, count);
    for (int32_t i = 2; i < count; ++i)
      if (items_[static_cast<std::size_t>(i - 1)].item_statement->type_of_statement == stmt_kind_assignment)
        arc(i, count);
    install_items(items_, nest);
    scc_components() = scc_component_numbering{3, scc, header, depth};
  }
  void arc(int32_t from, int32_t to) {
    dependence_arc& a = arcs_.emplace_back();
    a.source_item = from;
    a.sink_item = to;
    a.kind_state = dep_kind_flow;
    a.directions = dep_level_bits(1, dep_dir_equal);
    dependence_item& d = items_[static_cast<std::size_t>(from - 1)];
    a.next_out = d.dependences_from;
    d.dependences_from = &a;
  }
  statement_record* stmt(int32_t item) const { return items_[static_cast<std::size_t>(item - 1)].item_statement; }

  // The statements a region over items first..last places: without loop headers and ends.
  std::pair<statement_record*, statement_record*> placed_range(int32_t first, int32_t last) const {
    auto placed = [&](int32_t i) {
      const int32_t k = stmt(i)->type_of_statement;
      return !kind_is_do_header(k) && !kind_is_loop_end(k) && k != stmt_kind_target;
    };
    while (first < last && !placed(first)) ++first;
    while (last > first && !placed(last)) --last;
    return {stmt(first), stmt(last)};
  }

  // One region per SCC over its members, in an order in which every edge goes forward; below it
  // a region for each loop node of its skeleton.
  void lay_sccs(region_layout& layout, block_record* nest) {
    makescc_table_type& t = makescc_table();
    std::vector<int32_t> preds(static_cast<std::size_t>(t.count) + 1);
    std::vector<int32_t> ready;
    for (int32_t n = 1; n <= t.count; ++n) {
      preds[static_cast<std::size_t>(n)] = t.records[static_cast<std::size_t>(n)].pred_count;
      if (preds[static_cast<std::size_t>(n)] == 0) ready.push_back(n);
    }
    while (!ready.empty()) {
      const scc_record& r = t.records[static_cast<std::size_t>(ready.back())];
      ready.pop_back();
      order_.push_back(r.number);
      int32_t first = 0, last = 0;
      for (const scc_member* m = r.members; m != nullptr; m = m->next) {
        if (first == 0) first = m->item;
        last = m->item;
      }
      const auto [from, to] = placed_range(first, last);
      fullmake_region_record* region = layout.add(nest, from, to);
      struct pending_node {
        const scc_node* node;
        fullmake_region_record* parent;
      };
      std::vector<pending_node> pending{{r.loop_nest, region}};
      while (!pending.empty()) {
        const pending_node p = pending.back();
        pending.pop_back();
        for (const scc_node* x = p.node; x != nullptr; x = x->next) {
          fullmake_region_record* under = p.parent;
          if (scc_loop_type_class(x->construct_class) == 1) {
            const auto [a, b] = placed_range(x->first_item, x->last_item);
            under = layout.add(x->block, a, b, p.parent);
          }
          pending.push_back({x->children, under});
        }
      }
      for (const scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
        if (--preds[static_cast<std::size_t>(e->target->number)] == 0) ready.push_back(e->target->number);
    }
  }

  std::vector<dependence_item> items_;
  std::deque<dependence_arc> arcs_;
  std::vector<int32_t> order_;
};

TEST_F(makescc_run_test, LoopsDistributedIntoTheirSccsComputeWhatTheOriginalComputes) {
  for (const makescc_run_case& c : makescc_run_cases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("int printf(const char *, ...);\nint a[40][8], b[40], c[40];\n") +
                                "int main(void)\n{\n    int i, j, s;\n" + c.loop +
                                "    s = 0;\n"
                                "    for (i = 0; i < 40; i++) s = s * 3 % 100003 + a[i][1] + a[i][7] + b[i] + c[i];\n"
                                "    printf(\"%d\\n\", s);\n    return 0;\n}\n";
    std::string shape;
    order_.clear();
    const std::string printed = printed_after_finishing(program, [&](region_layout& layout, block_record* nest) {
      number_items(nest);
      scc_table_build();
      scc_construct_loops(-1);
      EXPECT_IR_CONSISTENT();
      for (const scc_node* x = makescc_table().records[1].loop_nest; x != nullptr; x = x->next)
        shape += std::to_string(x->construct_class) + " " + std::to_string(x->first_item) + ".." +
                 std::to_string(x->last_item) + ";";
      EXPECT_EQ(makescc_table().records[3].loop_nest, nullptr);
      lay_sccs(layout, nest);
    });
    ASSERT_EQ(errors_, "");
    EXPECT_EQ(shape, c.shape);
    EXPECT_EQ(order_, (std::vector<int32_t>{3, 1, 2}));
    temp_dir work;
    const child_result expected = compile_and_run_c(work, "original", program);
    const child_result got = compile_and_run_c(work, "distributed", printed);
    EXPECT_EQ(got.status, expected.status) << printed;
    EXPECT_EQ(got.out, expected.out) << printed;
  }
}

}  // namespace
}  // namespace lor::test
