// Distribution of a loop into its SCC loops, over parsed C loops: the loop's dependence graph is
// built, its items are put into SCCs by hand (as loop distribution would), the SCC table and the
// skeletons are built from them, the SCC list is laid in a chosen order, and the conversion runs
// with the IR checker after it; the printed program is compiled and run against the original.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pointer_analysis.hpp"
#include "induction/recconv_move.hpp"
#include "induction/recconv_skeleton.hpp"
#include "induction/recurrence_convert.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/scc_records.hpp"
#include "loops/scc_components.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "restructure/finish_run_support.hpp"
#include "restructure/makescc.hpp"
#include "restructure/region_flow_links.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_interpreter.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

struct conversion_case {
  const char* name;
  const char* loop;   // the first loop of main
  const char* sccs;   // the SCC of each item of the loop's graph, the DO first: one digit each
  const char* order;  // the SCC list, one digit per SCC
  int32_t mode;
  bool in_box;        // the loop is put into a box first
  const char* result;  // "unchanged", or the kinds of the blocks that stand in the loop's place
  // The loop carries a dependence backwards (a recurrence), whose variable 140201 names.
  bool recurrence = false;
};

const conversion_case conversion_cases[] = {
    {"a recurrence beside independent work, boxed",
     "    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * d[i] + a[i];\n    }\n",
     "1121", "12", 0, false, "8", true},

    {"the same inside a box: no further box",
     "    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * d[i] + a[i];\n    }\n",
     "1121", "12", 0, true, "1 1", true},

    {"one SCC without a DOALL stays", "    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + 1;\n        c[i] = a[i];\n    }\n",
     "1111", "1", 0, false, "unchanged", true},

    {"mode 3 leaves the loop",
     "    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * d[i] + a[i];\n    }\n",
     "1121", "12", 3, false, "unchanged", true},

    {"an IF and its ELSE in different SCCs",
     "    for (i = 1; i < 40; i++) {\n        c[i] = i * 7 % 11;\n        if (c[i] > 5)\n            a[i] = c[i] - i;\n"
     "        else\n            b[i] = i + c[i];\n    }\n",
     "11112221", "12", 0, false, "8"},
    {"a nested IF / ELSE IF / ELSE IF part in an SCC of its own",
     "    for (i = 1; i < 40; i++) {\n        c[i] = i * 7 % 11;\n        if (c[i] > 7)\n            a[i] = c[i] - i;\n"
     "        else if (c[i] > 4)\n            b[i] = i + c[i];\n        else if (c[i] > 2)\n            d[i] = i;\n    }\n",
     "11111121111111", "12", 0, false, "8"},
    {"a GO TO placed and linked in its SCC's loop",
     "    for (i = 1; i < 40; i++) {\n        c[i] = i * 7 % 11;\n        if (c[i] > 7)\n            goto skip;\n"
     "        a[i] = c[i] - i;\n    skip:\n        b[i] = i;\n    }\n",
     "112222231", "123", 0, false, "8"},
    {"a RETURN-like member",
     "    for (i = 1; i < 40; i++) {\n        c[i] = i * 7 % 11;\n        if (c[i] > 100)\n            return 3;\n"
     "        a[i] = c[i] - i;\n    }\n",
     "1111121", "12", 0, false, "8"},
    {"an inner loop with a statement after it, and a statement before",
     "    for (i = 1; i < 40; i++) {\n        c[i] = i * 3 % 7;\n        for (j = 0; j < 4; j++)\n            a[i] = a[i] + j * c[i];\n"
     "        b[i] = a[i] + 1;\n        d[i] = i;\n    }\n",
     "11111121", "12", 0, false, "8", true},
    {"a lone control SCC skipped",
     "    for (i = 1; i < 40; i++) {\n        d[i] = i * 5 % 13;\n        a[i] = a[i - 1] + d[i];\n        c[i] = a[i] - d[i];\n    }\n",
     "21132", "213", 0, false, "8", true},
};

  // The SCC numbering of the items with the header and depth tables (openers enclose up to their
  // closer, an ELSE its own part, a closer belongs to its construct), the table and skeletons,
  // and the SCC list in the given order.
void lay_sccs(const std::string& sccs, const std::string& order) {
    const int32_t count = dep_item_count();
    std::string kinds;
    for (int32_t item = 1; item <= count; ++item) kinds += " " + std::to_string(dep_item(item)->item_statement->type_of_statement);
    ASSERT_EQ(static_cast<int32_t>(sccs.size()), count) << "items of the graph, of kinds" << kinds;
    std::vector<int32_t> header, depth, scc;
    std::vector<int32_t> open;
    int32_t highest = 0;
    for (int32_t item = 1; item <= count; ++item) {
      const int32_t k = dep_item(item)->item_statement->type_of_statement;
      if ((k == stmt_kind_else_if || k == stmt_kind_else) && !open.empty()) open.pop_back();
      header.push_back(open.empty() ? 0 : open.back());
      depth.push_back(static_cast<int32_t>(open.size()));
      scc.push_back(sccs[static_cast<std::size_t>(item - 1)] - '0');
      highest = std::max(highest, scc.back());
      if (k == stmt_kind_block_if || kind_is_do_header(k) || k == stmt_kind_else_if || k == stmt_kind_else)
        open.push_back(item);
      if ((k == stmt_kind_end_if || kind_is_loop_end(k)) && !open.empty()) open.pop_back();
    }
    scc_components() = scc_component_numbering{highest, scc, header, depth};
    // No concurrent candidate: the skeletons' loops stay serial DO loops.
    dep_graph().region->block_flags &= ~block_flag_concurrent_candidate;
    scc_table_build();
    scc_construct_loops(-1);
    makescc_table_type& t = makescc_table();
    scc_record* head = nullptr;
    scc_record** tail = &head;
    for (char c : order) {
      scc_record* r = &t.records[static_cast<std::size_t>(c - '0')];
      *tail = r;
      tail = &r->next_in_list;
    }
    for (int32_t n = 1; n <= t.count; ++n)
      t.records[static_cast<std::size_t>(n)].lone_control = sccrec_node_single_statement(&t.records[static_cast<std::size_t>(n)]);
    scc_table().list = head;
  }

  // The kinds of the blocks from first to last, or "unchanged".
std::string result_of(bool changed, block_record* first, block_record* last) {
    if (!changed) return "unchanged";
    std::string out;
    for (block_record* b = first; b != nullptr; b = b->block_next) {
      out += (out.empty() ? "" : " ") + std::to_string(b->block_kind);
      if (b == last) break;
    }
    return out;
  }


class recurrence_convert_test : public parse_print_fixture {
 protected:
  void TearDown() override {
    dep_free_graph();
    arc_builder_reset();
    dependence_items_reset();
  }

  // The loop's graph through the arc builder, as the loop engine asks for it.
  static bool build_graph(block_record* loop) {
    ptr_module_init();
    ptr_analysis_phase();
    dep_graph_module_init();
    arc_builder_reset();
    loop->arc_limit = -1;
    bool ok = false;
    dep_build_graph(ok, loop, true, true, true, false, false, false, false, true, false, true, false, false, false,
                    false, nullptr, true);
    return ok;
  }

  // Whether a statement of the unit has a note of message 140201.
  static bool arcs_explained() {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      notation_find_start(s);
      bool found = true;
      message_record rec;
      while (true) {
        notation_find_next(found, rec);
        if (!found) break;
        if (rec.message_class == 14 && rec.identifier == 201) return true;
      }
    }
    return false;
  }

  // One function per case (its loop first, then a checksum of the arrays, which it returns),
  // and a main that prints each case's checksum on a line of its own.
  static std::string program_of(const std::vector<const conversion_case*>& cases) {
    std::string text = "int printf(const char *, ...);\nint a[41], b[41], c[41], d[41];\n";
    std::string calls;
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const std::string name = "case" + std::to_string(k);
      text += "int " + name + "(void)\n{\n    int i, j, s;\n    for (i = 0; i < 41; i++) a[i] = b[i] = c[i] = d[i] = 0;\n";
      text += std::string("    {\n") + cases[k]->loop + "    }\n";
      text += "    s = 0;\n    for (i = 0; i < 41; i++) s = s * 3 % 100003 + a[i] + b[i] * 5 + c[i] * 7 + d[i];\n"
              "    return s;\n}\n";
      calls += "    printf(\"%d\\n\", " + name + "());\n";
    }
    return text + "int main(void)\n{\n" + calls + "    return 0;\n}\n";
  }

  struct outcome {
    std::string result;
    bool explained = false;
  };

  // The printed program after the conversion of the loop of each case's function; the unit of
  // case k is the k-th unit with a loop. The first loop of a function is its clearing loop, so
  // the case's loop is the loop after it.
  std::string converted(const std::vector<const conversion_case*>& cases, const std::vector<std::string>& orders,
                        std::vector<outcome>& outcomes) {
    outcomes.assign(cases.size(), outcome{});
    std::size_t unit = 0;
    return parse_pass_print(program_of(cases), [&] {
      block_record* clearing = first_loop_block();
      if (clearing == nullptr || unit >= cases.size()) return;
      block_record* loop = clearing->block_next;
      while (loop != nullptr && loop->block_kind != block_kind_wrapped_loop) loop = loop->block_inner;
      ASSERT_NE(loop, nullptr);
      const conversion_case& c = *cases[unit];
      outcome& o = outcomes[unit];
      ++unit;
      makescc_reset();
      sccrec_module_reset();
      sccrec_module_init();
      if (c.in_box) block_enclose_in_box(loop, loop);
      ASSERT_TRUE(build_graph(loop));
      lay_sccs(c.sccs, orders[unit - 1]);
      if (::testing::Test::HasFatalFailure()) return;
      block_record* first = nullptr;
      block_record* last = nullptr;
      const bool changed = recurrence_convert_loop(c.mode, first, last);
      o.result = result_of(changed, first, last);
      if (!changed) {
        EXPECT_EQ(first, loop);
        EXPECT_EQ(last, loop);
      }
      o.explained = arcs_explained();
      EXPECT_IR_CONSISTENT();
      dep_free_graph();
      dependence_items_reset();
    });
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The table's cases, and the first case once more with its SCC list against the DAG: that copy
// must compute something else, or the comparison would not see a wrong order.
TEST_F(recurrence_convert_test, DistributedLoopsComputeWhatTheOriginalComputes) {
  std::vector<const conversion_case*> cases;
  std::vector<std::string> orders;
  for (const conversion_case& c : conversion_cases) {
    cases.push_back(&c);
    orders.push_back(c.order);
  }
  cases.push_back(&conversion_cases[0]);
  orders.push_back("21");
  std::vector<outcome> outcomes;
  const std::string printed = converted(cases, orders, outcomes);
  ASSERT_EQ(errors_, "");
  if (getenv("LOR_SHOW_CONVERTED") != nullptr) std::printf("%s\n", printed.c_str());
  temp_dir work;
  const child_result expected = compile_and_run_c(work, "original", program_of(cases));
  const child_result got = compile_and_run_c(work, "distributed", printed);
  EXPECT_EQ(got.status, expected.status) << printed;
  const std::vector<std::string> want = lines_of(expected.out);
  const std::vector<std::string> have = lines_of(got.out);
  ASSERT_EQ(want.size(), cases.size());
  ASSERT_EQ(have.size(), cases.size()) << printed;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const conversion_case& c = *cases[k];
    SCOPED_TRACE(c.name);
    if (k + 1 == cases.size()) {
      EXPECT_EQ(outcomes[k].result, "8");
      EXPECT_NE(have[k], want[k]) << "an SCC order against the DAG";
      continue;
    }
    EXPECT_EQ(outcomes[k].result, c.result);
    // 140201 names the variables of the arcs a loop carries backwards (the recurrences).
    EXPECT_EQ(outcomes[k].explained, c.recurrence);
    EXPECT_EQ(have[k], want[k]);
  }
}

// Conversions whose result the C printer does not print (PARALLEL SECTIONS are the back end's),
// or whose result is looked at in the IR.
class recurrence_convert_ir_test : public c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    makescc_reset();
    sccrec_module_reset();
    sccrec_module_init();
  }
  // The loop of the text, its graph and the SCC list.
  block_record* lay(const std::string& loop_text, const char* sccs, const char* order) {
    block_record* loop = parse_loop("int a[41], b[41], c[41], d[41];\nvoid f(void)\n{\n    int i;\n" + loop_text + "}\n");
    if (loop == nullptr) return nullptr;
    run_pointer_analysis();
    EXPECT_TRUE(build_loop_graph(loop));
    lay_sccs(sccs, order);
    return loop;
  }
  static bool has(const statement_record* s, bool preds, const statement_record* x) {
    const int32_t n = preds ? s->flow_pred_count : s->flow_succ_count;
    for (int32_t j = 0; j < n; ++j)
      if ((preds ? s->flow_preds : s->flow_succs)[j] == x) return true;
    return false;
  }
};

TEST_F(recurrence_convert_ir_test, ParallelSectionsFlowAlongTheSccDag) {
  // SCC 1 the recurrence, SCC 2 reads it, SCC 3 is independent.
  lay("    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * a[i];\n"
      "        b[i] = d[i] + i;\n    }\n",
      "11231", "123");
  block_record* first = nullptr;
  block_record* last = nullptr;
  ASSERT_TRUE(recurrence_convert_loop(1, first, last));
  EXPECT_IR_CONSISTENT();
  ASSERT_EQ(first, last);
  // Outside any box the sections block is wrapped in a box of its own.
  EXPECT_EQ(first->block_kind, block_kind_box);
  block_record* sections = first->block_inner;
  ASSERT_NE(sections, nullptr);
  EXPECT_EQ(sections->block_kind, block_kind_region);
  const statement_record* ps = sections->block_first;
  ASSERT_EQ(ps->type_of_statement, stmt_kind_parallel_sections);
  ASSERT_EQ(ps->flow_succ_count, 3);
  const statement_record* pe = sections->block_last;
  EXPECT_EQ(pe->type_of_statement, stmt_kind_end_parallel_sections);
  EXPECT_EQ(pe->flow_pred_count, 3);
  std::vector<const statement_record*> begins, ends;
  for (const block_record* b = sections->block_inner; b != nullptr; b = b->block_next) {
    EXPECT_EQ(b->block_kind, block_kind_wrapped_loop);
    begins.push_back(b->block_first->lexical_pred);
    ends.push_back(b->block_last->lexical_succ);
  }
  ASSERT_EQ(begins.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(begins[k]->type_of_statement, stmt_kind_begin_section);
    EXPECT_EQ(ends[k]->type_of_statement, stmt_kind_end_section);
    EXPECT_EQ(ps->flow_succs[k], begins[k]);
    EXPECT_EQ(ends[k]->flow_succs[0], pe);
  }
  // The DAG edge 1 -> 2; section 3 has only the block's own entry and exit.
  EXPECT_TRUE(has(begins[1], true, ends[0]));
  EXPECT_TRUE(has(ends[0], false, begins[1]));
  EXPECT_EQ(begins[2]->flow_pred_count, 1);
  EXPECT_EQ(ends[2]->flow_succ_count, 1);
}

TEST_F(recurrence_convert_ir_test, ADirectiveBecomesKind193BeforeTheCopyOfItsFollower) {
  block_record* loop = parse_loop(
      "int a[41], c[41], d[41];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 40; i++) {\n"
      "        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * d[i];\n    }\n}\n");
  ASSERT_NE(loop, nullptr);
  statement_record* follower = loop->block_first->lexical_succ->lexical_succ;
  ASSERT_EQ(follower->type_of_statement, stmt_kind_assignment);
  statement_record* directive = nullptr;
  stmt_create(directive, stmt_kind_directive, nullptr, follower->line, 0, follower, nullptr, true, nullptr, nullptr);
  run_pointer_analysis();
  ASSERT_TRUE(build_loop_graph(loop));
  lay_sccs("1121", "12");
  block_record* first = nullptr;
  block_record* last = nullptr;
  ASSERT_TRUE(recurrence_convert_loop(0, first, last));
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(directive->type_of_statement, stmt_kind_deleted);
  ASSERT_NE(directive->lexical_succ, nullptr);
  EXPECT_EQ(directive->lexical_succ->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(directive->lexical_succ->line, directive->line);
  EXPECT_EQ(directive->block, directive->lexical_succ->block);
}

TEST_F(recurrence_convert_ir_test, AReductionThatWouldLandInADoallLeavesTheLoop) {
  block_record* loop = lay("    for (i = 1; i < 40; i++) {\n        a[i] = a[i - 1] + i % 5;\n        c[i] = 2 * d[i];\n    }\n",
                           "1121", "12");
  ASSERT_NE(loop, nullptr);
  // The independent SCC's loop is a DOALL and its member a reduction.
  scc_record& r = makescc_table().records[2];
  ASSERT_NE(r.loop_nest, nullptr);
  r.loop_nest->construct_class = block_kind_doall;
  r.members->class_code = 11;
  block_record* first = nullptr;
  block_record* last = nullptr;
  EXPECT_FALSE(recurrence_convert_loop(0, first, last));
  EXPECT_EQ(first, loop);
  EXPECT_EQ(last, loop);
  EXPECT_IR_CONSISTENT();
}

TEST_F(recurrence_convert_ir_test, EmptyBodyAndControlOnlySccsLeaveTheLoop) {
  block_record* loop = lay("    for (i = 1; i < 40; i++) {\n    }\n", "121", "12");
  ASSERT_NE(loop, nullptr);
  block_record* first = nullptr;
  block_record* last = nullptr;
  EXPECT_FALSE(recurrence_convert_loop(0, first, last));
  EXPECT_EQ(first, loop);
  EXPECT_EQ(last, loop);
  EXPECT_FALSE(recurrence_convert_loop(2, first, last));
  EXPECT_IR_CONSISTENT();
}

// An IF THEN / ELSE IF / ELSE IF construct in one SCC's skeleton (the C front end writes ELSE IF
// as a nested IF, so the unit is built from IR text): the END IF of the new construct has the
// chained null ends of the IF THEN and the first ELSE IF, the last ELSE IF's head and the null
// statement after that head as predecessors, and the unit computes what it computed.
TEST(recurrence_convert_ir_built_test, AnElseIfChainEndsInOneEndIf) {
  start_ir();
  sccrec_module_init();
  builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  ir_unit u = build_unit(
      "@do do i = 1, 12\n"
      "  c(i) = MOD(i * 7, 11)\n"
      "  if (c(i) > 7) then\n"
      "    a(i) = c(i) - i\n"
      "  elseif (c(i) > 4) then\n"
      "    b(i) = i + c(i)\n"
      "  elseif (c(i) > 2) then\n"
      "    d(i) = i\n"
      "  endif\n"
      "enddo\n",
      options);
  block_record* loop = u.loops.at("do");
  auto run = [&] {
    interp_result r = ir_interpret(interp_inputs{});
    EXPECT_EQ(r.end, interp_end::returned) << r.why;
    return r.arrays;
  };
  const auto before = run();
  fixture_graph g(loop);
  ASSERT_EQ(g.count(), 10);
  g.arc(2, 3, dep_kind_flow, dep_level_bits(1, dep_dir_equal));
  lay_sccs("1122222221", "12");
  block_record* first = nullptr;
  block_record* last = nullptr;
  ASSERT_TRUE(recurrence_convert_loop(0, first, last));
  EXPECT_IR_CONSISTENT();
  ASSERT_EQ(first->block_kind, block_kind_box);
  const block_record* second = first->block_inner->block_next;
  ASSERT_NE(second, nullptr);
  const statement_record* end_if = nullptr;
  std::vector<const statement_record*> heads;
  for (const statement_record* s = second->block_first; s != second->block_last; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_end_if) end_if = s;
    if (s->type_of_statement == stmt_kind_block_if || s->type_of_statement == stmt_kind_else_if) heads.push_back(s);
  }
  ASSERT_NE(end_if, nullptr);
  ASSERT_EQ(heads.size(), 3u);
  ASSERT_EQ(end_if->flow_pred_count, 4);
  EXPECT_EQ(end_if->flow_preds[0]->type_of_statement, stmt_kind_null);
  EXPECT_EQ(end_if->flow_preds[1]->type_of_statement, stmt_kind_null);
  EXPECT_EQ(end_if->flow_preds[2], heads[2]);
  EXPECT_EQ(heads[2]->flow_succs[1], end_if);
  EXPECT_EQ(heads[0]->flow_succs[1], heads[1]);
  EXPECT_EQ(heads[1]->flow_succs[1], heads[2]);
  EXPECT_EQ(run(), before);
  dep_release_arcs();
  dependence_items_reset();
}

// A reduction member gets its class when its reduction may run in parallel within its skeleton's
// loop; without the recognised facts it keeps class 0.
expression_node* summed_reference = nullptr;
nonserial_reduction_facts summed_at_level_one(int32_t) { return {dep_level_bits(1, dep_dir_less), summed_reference}; }

TEST(recurrence_convert_ir_built_test, ReductionMembersTakeTheirClass) {
  for (bool facts : {false, true}) {
    start_ir();
    sccrec_module_init();
    builder_options options;
    options.loop_block_kind = block_kind_wrapped_loop;
    ir_unit u = build_unit("@do do i = 1, 10\n@s x = x + a(i)\n  b(i) = 0\nenddo\n", options);
    fixture_graph g(u.loops.at("do"));
    ASSERT_EQ(g.count(), 4);
    lay_sccs("1121", "12");
    blockconv_module_init();
    blockconv_alloc_arrays(dep_item_count());
    blockconv().tables.reduction_class[2] = 11;
    summed_reference = u["s"]->stmt_expression->left_node();
    nonserial_set_reduction_source(facts ? &summed_at_level_one : nullptr);
    scc_record& r = makescc_table().records[1];
    sccrec_mark_reduction_members(&r);
    const scc_member* m = r.members->next;
    ASSERT_EQ(m->item, 2);
    EXPECT_EQ(m->class_code, facts ? 11 : 0) << (facts ? "with" : "without") << " the facts";
    EXPECT_EQ(r.members->class_code, 0);
    nonserial_set_reduction_source(nullptr);
    blockconv_release();
    dep_release_arcs();
    dependence_items_reset();
  }
}

// A reduction statement into a local scalar is finished in its new loop: alone in the loop's body
// it becomes a target statement with the loop end's label, among other statements a CONTINUE.
TEST(recurrence_convert_ir_built_test, LocalReductionTargetsAreFinished) {
  const struct {
    const char* body;
    const char* sccs;
    int32_t kind;
  } cases[] = {
      {"@s x = x + a(i)\n  b(i) = 0\n", "1121", stmt_kind_target},
      {"@s x = x + a(i)\n  c(i) = 1\n  b(i) = 0\n", "11121", stmt_kind_continue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    start_ir();
    sccrec_module_init();
    builder_options options;
    options.loop_block_kind = block_kind_wrapped_loop;
    ir_unit u = build_unit(std::string("@do do i = 1, 10\n") + c.body + "@end enddo\n", options);
    block_record* loop = u.loops.at("do");
    u["end"]->label = 77;
    statement_record* s = u["s"];
    expression_node* w = expr_new_node(true);
    w->type_of_operation = op_c_reduction;
    w->set_left_block(loop);
    w->set_right_node(s->stmt_expression->right_node());
    s->stmt_expression->set_right_node(w);
    current_unit_globals_type& g = current_unit_globals;
    symtab_cells().unit_base_symbol = sym_count();
    g.block_set_words = sym_count() / 32 + 1;
    // Room for the blocks the conversion makes.
    ASSERT_TRUE(block_set_table_make(g.block_set_table, g.block_count + 20, g.block_set_words));
    g.block_set_max_block = g.block_count + 20;
    fixture_graph graph(loop);
    lay_sccs(c.sccs, "12");
    block_record* first = nullptr;
    block_record* last = nullptr;
    ASSERT_TRUE(recurrence_convert_loop(0, first, last));
    const statement_record* finished = nullptr;
    for (const statement_record* x = first->block_first; x != nullptr; x = x->lexical_succ) {
      if (x->block != nullptr && x->block->block_kind == block_kind_wrapped_loop && x->stmt_expression == nullptr &&
          (x->type_of_statement == stmt_kind_target || x->type_of_statement == stmt_kind_continue))
        finished = x;
      if (x == last->block_last) break;
    }
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->type_of_statement, c.kind);
    if (c.kind == stmt_kind_target) {
      EXPECT_EQ(finished->label, 77);
    }
    EXPECT_IR_CONSISTENT();
    block_set_table_free(g.block_set_table);
    dep_release_arcs();
    dependence_items_reset();
  }
}

// The two internal errors stop the run (no valid program reaches them): an insertion point the
// walk does not find, and a statement inside an IF-kind block that belongs to a block it does not
// head (after its listing line).
TEST(recurrence_convert_ir_built_test, InconsistentSkeletonsStopTheRun) {
  start_ir();
  ir_unit u = build_unit("@do do i = 1, 10\n@a x = 1\n@b y = 2\nenddo\n");
  expect_internal_error_in_ir("cannot find last_inserted_stmt", [&] {
    block_record* elsewhere = block_new_record();
    scc_node n;
    n.new_block = elsewhere;
    statement_record* at = u["b"];
    recconv_find_insert_point(at, &n);
  });
  const std::string listing = expect_internal_error_in_ir("NEWmod messed up block", [&] {
    block_record* if_block = block_new_record();
    block_record* other = block_new_record();
    if_block->block_kind = block_kind_if_then;
    if_block->block_first = u["a"];
    if_block->block_last = u["b"];
    other->block_first = u["a"];
    u["b"]->block = other;
    recconv_dissolve_if_blocks(if_block, if_block);
  });
  EXPECT_NE(listing.find(" was found at statement "), std::string::npos) << listing;
  EXPECT_NE(listing.find(" but it should start at "), std::string::npos) << listing;
}

}  // namespace
}  // namespace lor::test
