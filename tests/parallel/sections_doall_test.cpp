// PARALLEL SECTIONS constructs into concurrent loops over their section numbers, on built units
// (the C front end makes no such construct): the switch, its cases and the end label, the DOALL
// with its block words, the variable-sync directives, nested constructs, and the stop for a
// synchronization statement at the construct's level.
#include "parallel/sections_doall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

// New flow arrays; the statements that lose their link to s lose their entries for it.
void set_preds(statement_record* s, const std::vector<statement_record*>& preds) {
  for (int32_t k = 0; k < s->flow_pred_count; ++k)
    if (s->flow_preds[k] != nullptr) flow_purge_succ(s, s->flow_preds[k]);
  s->flow_preds = flow_new_pred_array(static_cast<int32_t>(preds.size()));
  s->flow_pred_count = static_cast<int32_t>(preds.size());
  for (std::size_t k = 0; k < preds.size(); ++k) s->flow_preds[k] = preds[k];
}
void set_succs(statement_record* s, const std::vector<statement_record*>& succs) {
  for (int32_t k = 0; k < s->flow_succ_count; ++k)
    if (s->flow_succs[k] != nullptr) flow_purge_pred(s, s->flow_succs[k]);
  s->flow_succs = flow_new_succ_array(static_cast<int32_t>(succs.size()));
  s->flow_succ_count = static_cast<int32_t>(succs.size());
  for (std::size_t k = 0; k < succs.size(); ++k) s->flow_succs[k] = succs[k];
}

std::string symbol_spelling(int32_t symbol) {
  char buffer[64];
  int32_t length = 0;
  sym_name(symbol, buffer, sizeof buffer, length);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The names of a variable-sync directive's list, or "-" for a directive without one.
std::string sync_list(const statement_record* s) {
  if (s == nullptr || s->type_of_statement != stmt_kind_directive || s->stmt_expression == nullptr ||
      s->stmt_expression->left.value() != sections_sync_code)
    return "not a sync directive";
  std::string out;
  for (const expression_node* c = s->stmt_expression->right.node(); c != nullptr; c = c->right.node()) {
    if (!out.empty()) out += ",";
    out += symbol_spelling(c->left.node()->right_value());
  }
  return out.empty() ? "-" : out;
}

class SectionsDoall : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    test::start_ir();
  }
  // Builds the unit and makes each construct: tags hN (header), bN.k (SECTION k), eN.k (END
  // SECTION k) and zN (end), with the flow of the loop distribution's constructs: the header
  // reaches every SECTION, every END SECTION the end.
  void build(const std::string& text, const std::vector<std::pair<std::string, int32_t>>& constructs) {
    unit_ = test::build_unit(text);
    // Outer constructs first, so that a nested one lies inside its section's statements.
    for (const auto& [name, sections] : constructs) {
      statement_record* header = unit_["h" + name];
      statement_record* end = unit_["z" + name];
      std::vector<statement_record*> begins;
      std::vector<statement_record*> ends;
      for (int32_t k = 1; k <= sections; ++k) {
        begins.push_back(unit_["b" + name + "." + std::to_string(k)]);
        ends.push_back(unit_["e" + name + "." + std::to_string(k)]);
      }
      set_succs(header, begins);
      for (statement_record* b : begins) set_preds(b, {header});
      for (statement_record* e : ends) set_succs(e, {end});
      set_preds(end, ends);
      block_record* outer = header->block;
      block_record* b = add_block(block_kind_region, header, end);
      for (statement_record* s = header;; s = s->lexical_succ) {
        if (s->block == outer) s->block = b;
        if (s == end) break;
      }
    }
  }
  test::ir_unit unit_;
};

TEST_F(SectionsDoall, ThreeSectionsBecomeADoallOverASwitch) {
  build(
      "@h1 kind 62\n"
      "@b1.1 kind 64\nx = 1\n@e1.1 kind 65\n"
      "@b1.2 kind 64\ny = 2\n@e1.2 kind 65\n"
      "@b1.3 kind 64\nz = 3\n@e1.3 kind 65\n"
      "@z1 kind 63\n"
      "w = 4\n",
      {{"1", 3}});
  par_sections_to_doall();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(par_sections_converted(), 1);
  statement_record* header = unit_["h1"];
  block_record* loop = header->block;
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->block_kind, block_kind_doall);
  EXPECT_EQ(loop->block_flags, 0x40807u);
  EXPECT_NE(loop->concurrency_flags & block_concurrency_concurrent, 0u);
  EXPECT_EQ(loop->minconcurrent, 0);
  EXPECT_EQ(loop->block_number_word, 3);
  statement_record* d = loop->block_first;
  EXPECT_EQ(d->type_of_statement, stmt_kind_doall);
  EXPECT_EQ(loop->block_last->type_of_statement, stmt_kind_end_doall);
  ASSERT_NE(loop->orig_loop, nullptr);
  // DO I = 0, 2 over a new integer index that the switch uses.
  const expression_node* index = d->stmt_expression;
  ASSERT_EQ(index->type_of_operation, op_do_index);
  const int32_t i = index->left.node()->right_value();
  EXPECT_EQ(index->right.node()->left.node()->left.value(), 0);
  EXPECT_EQ(index->right.node()->right.node()->left.node()->left.value(), 2);
  EXPECT_EQ(header->type_of_statement, stmt_kind_switch);
  EXPECT_EQ(header->stmt_expression->type_of_operation, op_ref_use);
  EXPECT_EQ(header->stmt_expression->right_value(), i);
  // The first SECTION is the default case, the others case 1 and 2.
  EXPECT_EQ(unit_["b1.1"]->type_of_statement, stmt_kind_target);
  EXPECT_EQ(unit_["b1.1"]->stmt_expression, nullptr);
  EXPECT_EQ(unit_["b1.2"]->stmt_expression->left.value(), 1);
  EXPECT_EQ(unit_["b1.3"]->stmt_expression->left.value(), 2);
  // Two END SECTIONs branch to the end label; the last one closes the switch.
  EXPECT_EQ(unit_["e1.1"]->type_of_statement, stmt_kind_goto);
  EXPECT_EQ(unit_["e1.2"]->type_of_statement, stmt_kind_goto);
  EXPECT_EQ(unit_["e1.3"]->type_of_statement, stmt_kind_switch);
  EXPECT_EQ(unit_["e1.3"]->stmt_expression, nullptr);
  EXPECT_EQ(unit_["z1"]->type_of_statement, stmt_kind_target);
  EXPECT_NE(unit_["z1"]->label, 0);
  // A variable-sync directive before every END SECTION; plain assignments give it no list.
  for (const char* e : {"e1.1", "e1.2", "e1.3"}) EXPECT_EQ(sync_list(unit_[e]->lexical_pred), "-") << e;
}

TEST_F(SectionsDoall, OneSection) {
  build("@h1 kind 62\n@b1.1 kind 64\nx = 1\n@e1.1 kind 65\n@z1 kind 63\n", {{"1", 1}});
  par_sections_to_doall();
  EXPECT_IR_CONSISTENT();
  block_record* loop = unit_["h1"]->block;
  EXPECT_EQ(loop->block_kind, block_kind_doall);
  EXPECT_EQ(loop->block_number_word, 1);
  const expression_node* upper = loop->block_first->stmt_expression->right.node()->right.node()->left.node();
  EXPECT_EQ(upper->left.value(), 0);
  EXPECT_EQ(unit_["b1.1"]->stmt_expression, nullptr);
  EXPECT_EQ(unit_["e1.1"]->type_of_statement, stmt_kind_switch);
}

TEST_F(SectionsDoall, TheSyncListOfALoopSection) {
  // The END SECTION of a loop follows the loop's exit: the scan covers the loop, and takes the
  // variables assigned under its IFs.
  build(
      "@h1 kind 62\n"
      "@b1.1 kind 64\n"
      "do i = 1, n\n"
      "if (i > 1) then\n"
      "p = i\n"
      "a(i) = 1\n"
      "endif\n"
      "if (i > 2) q = 1\n"
      "r = 2\n"
      "enddo\n"
      "@e1.1 kind 65\n"
      "@b1.2 kind 64\nx = 1\n@e1.2 kind 65\n"
      "@z1 kind 63\n",
      {{"1", 2}});
  par_sections_to_doall();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(sync_list(unit_["e1.1"]->lexical_pred), "p,a");
  EXPECT_EQ(sync_list(unit_["e1.2"]->lexical_pred), "-");
}

TEST_F(SectionsDoall, NestedConstructsAreConvertedOuterFirst) {
  build(
      "@h1 kind 62\n"
      "@b1.1 kind 64\nx = 1\n@e1.1 kind 65\n"
      "@b1.2 kind 64\n"
      "@h2 kind 62\n@b2.1 kind 64\ny = 2\n@e2.1 kind 65\n@b2.2 kind 64\nz = 3\n@e2.2 kind 65\n@z2 kind 63\n"
      "@e1.2 kind 65\n"
      "@z1 kind 63\n",
      {{"1", 2}, {"2", 2}});
  par_sections_to_doall();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(par_sections_converted(), 2);
  block_record* outer = unit_["h1"]->block;
  block_record* inner = unit_["h2"]->block;
  EXPECT_EQ(outer->block_kind, block_kind_doall);
  EXPECT_EQ(inner->block_kind, block_kind_doall);
  EXPECT_EQ(inner->block_outer, outer);
  // The inner construct's sections are its own: the outer switch has two cases.
  EXPECT_EQ(outer->block_number_word, 2);
  EXPECT_EQ(inner->block_number_word, 2);
  EXPECT_EQ(unit_["e1.2"]->type_of_statement, stmt_kind_switch);
  EXPECT_EQ(unit_["e2.2"]->type_of_statement, stmt_kind_switch);
}

TEST_F(SectionsDoall, ASynchronizationStatementAtTheConstructsLevelStopsTheRun) {
  build("@h1 kind 62\n@b1.1 kind 64\nkind 72\nx = 1\n@e1.1 kind 65\n@z1 kind 63\n", {{"1", 1}});
  test::expect_internal_error_in_ir("synchronization statement type", [] { par_sections_to_doall(); });
}

}  // namespace
}  // namespace lor
