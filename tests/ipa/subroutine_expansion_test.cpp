// Expansion in line end to end in-process: routines of a C fixture spilled by the library pass, a
// caller parsed from C, the phase run over it; the IR checker runs after every expansion and
// refusal (through the phase's hook) and after the phase, and the tests read the queued class-28
// messages.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/block_rebuilding.hpp"
#include "ipa/candidate_selection.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_unit_data.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/library_pass.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/subroutine_expansion.hpp"
#include "ipa/type_cells.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/region_flow_links.hpp"
#include "options/option_resolution.hpp"
#include "ipa/ipa_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Calls of the named routine left in the unit's statements.
int32_t calls_left_in(const expression_node* n, const std::string& name) {
  if (n == nullptr) return 0;
  const int32_t op = n->type_of_operation;
  int32_t found = 0;
  if (op == op_call && n->left.node() != nullptr && n->left.node()->type_of_operation == op_ref_use &&
      sym_name_string(n->left.node()->right.value()) == name) {
    ++found;
  }
  if (op_has_left(op)) found += calls_left_in(n->left.node(), name);
  if (op_has_right(op)) found += calls_left_in(n->right.node(), name);
  return found;
}

// The candidates the hook saw expanded or refused.
int32_t candidates_checked = 0;

// Operator-76 pairs in the expression.
int32_t pairs_in(const expression_node* n) {
  if (n == nullptr) return 0;
  const int32_t op = n->type_of_operation;
  return (op == op_substituted_pair ? 1 : 0) + (op_has_left(op) ? pairs_in(n->left.node()) : 0) +
         (op_has_right(op) ? pairs_in(n->right.node()) : 0);
}

class expansion_phase_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    expansion_modules_init();
    ipa_records_module_init();
    ipa_formalmap_module_init();
    ipa_unitdata_module_init();
    ipa_units_module_init();
    switch_block.inline_ipa_mode = 1;
    switch_block.inline_ipa_selection = inlining_mode_exclude;
    option_cells.int_value[resolution_cells::int_inline_depth] = 2;
    option_cells.int_value[resolution_cells::int_inline_looplevel] = 9;
    option_cells.int_value[resolution_cells::int_ipa_looplevel] = 9;
    // The IR checker after every expansion and refusal.
    candidates_checked = 0;
    expansion_hooks.after_candidate = [](bool) {
      ++candidates_checked;
      EXPECT_IR_CONSISTENT();
    };
  }
  void TearDown() override {
    expansion_hooks.after_candidate = nullptr;
    switch_block.inline_ipa_mode = 0;
    switch_block.ipa_mode = 0;
    ipa_ = false;
    switch_block.inline_ipa_selection = 0;
    switch_block.expansion_limit = 1000000;
    tmpfile_module_reset();
  }

  // Spills the routines of the callee text (file a.c, one routine a line), parses the caller (its
  // first unit) and runs the phase over it.
  void expand(const std::string& callee, const std::string& caller, const std::string& caller_file = "b.c") {
    // Each routine is a unit of its own of file a.c (a new start between them, as the driver's
    // unit reset gives).
    switch_block.input_file_name.assign(cs("a.c"));
    for (size_t at = 0; at < callee.size();) {
      const size_t end = callee.find('\n', at);
      const std::string unit = callee.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      at = end == std::string::npos ? callee.size() : end + 1;
      parser_start_clean();
      ASSERT_EQ(parse_first_unit(unit, "a.c").syntax_errors, 0) << errors();
      ::testing::internal::CaptureStderr();
      lib_save_file_routines();
      ::testing::internal::GetCapturedStderr();
    }
    parser_start_clean();
    ASSERT_EQ(parse_first_unit(caller, caller_file).syntax_errors, 0) << errors();
    switch_block.input_file_name.assign(cs(caller_file.c_str()));
    EXPECT_IR_CONSISTENT();
    ipa_populate_formal_maps(0, 0);  // the call sites, which the loop-level test reads
    for (statement_record* s = current_unit_globals.first_statement; protect_all_ && s != nullptr; s = s->lexical_succ) {
      s->stmt_flags |= stmt_flag_protected;
    }
    switch_block.inline_ipa_mode = 1;  // the parse starts the switches afresh
    switch_block.inline_ipa_selection = inlining_mode_exclude;
    switch_block.ipa_mode = ipa_ ? 1 : 0;
    switch_block.expansion_limit = limit_;
    ::testing::internal::CaptureStderr();
    expand_subroutines();
    ::testing::internal::GetCapturedStderr();
    EXPECT_IR_CONSISTENT();
    for (const int32_t m : queued_messages()) said_ += std::to_string(m) + " ";
  }
  std::string said_;
  bool ipa_ = false;  // IPA mode: the reversible form
  int32_t limit_ = 1000000;
  bool protect_all_ = false;

  static int32_t statements_of_kind(int32_t kind) {
    int32_t n = 0;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      n += s->type_of_statement == kind ? 1 : 0;
    }
    return n;
  }
  static int32_t calls_left(const std::string& name) {
    int32_t n = 0;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      n += calls_left_in(s->stmt_expression, name);
    }
    return n;
  }
  static int32_t times_queued(int32_t message) {
    int32_t n = 0;
    for (const int32_t m : queued_messages()) n += m == message ? 1 : 0;
    return n;
  }
};

constexpr const char* routines =
    "int sq(int x) { return x * x; }\n"
    "int cl(int v) { if (v < 0) return -1; if (v == 0) return 0; return 1; }\n"
    "void inc(int *p) { *p += 1; }\n"
    "void nothing(void) { }\n"
    "int cnt(void) { static int c; c++; return c; }\n"
    "int twice(int a) { return sq(a) + sq(a + 1); }\n"
    "int sum(int n) { int i, s = 0; for (i = 0; i < n; i++) s += i; return s; }\n";
constexpr const char* prototypes =
    "int sq(int x); int cl(int v); void inc(int *p); void nothing(void); int cnt(void);\n"
    "int twice(int a); int sum(int n);\n";

// The forms of the body: a value, a RETURN in the middle (the join label and its GOTOs), none (the
// CALL deleted), a loop of the callee's own (a block and a source loop under the caller's loop).
TEST_F(expansion_phase_test, BodiesReplaceTheCalls) {
  struct row {
    const char* name;
    const char* body;
    int32_t labels;  // join labels made
    int32_t deleted;  // CALL statements left as deleted statements
  };
  const row rows[] = {
      {"sq", "int i, s = 0; for (i = 0; i < n; i++) s += sq(i); return s;", 0, 0},
      {"cl", "int i, s = 0; for (i = 0; i < n; i++) s += cl(i - 2); return s;", 1, 0},
      {"inc", "int s = 0; inc(&s); return s;", 0, 1},
      {"sum", "int i, s = 0; for (i = 0; i < n; i++) s += sum(i); return s;", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    const int32_t loops_before = 0;
    expand(routines, std::string(prototypes) + "int h(int n) { " + r.body + " }\n");
    EXPECT_EQ(calls_left(r.name), 0) << said_;
    EXPECT_EQ(statements_of_kind(stmt_kind_begin_expanded), 1);
    EXPECT_EQ(statements_of_kind(stmt_kind_end_expanded), 1);
    EXPECT_EQ(statements_of_kind(stmt_kind_deleted), r.deleted);
    EXPECT_EQ(times_queued(msg_routine_inlined), 1);
    if (r.labels > 0) {
      EXPECT_GE(statements_of_kind(stmt_kind_goto), 1);
    }
    if (std::string(r.name) == "sum") {
      // The callee's loop sits in the caller's loop, one level deeper.
      EXPECT_GE(current_unit_globals.max_loop_depth, 2);
      EXPECT_GT(current_unit_globals.origloop_count, loops_before + 1);
    }
    TearDown();
  }
}

// Refusals leave the statement as it was: an empty body (280446), a routine with a static
// (280728, the registry's item), a call the user excludes (280473 is the CALL statement's).
TEST_F(expansion_phase_test, RefusalsLeaveTheCaller) {
  struct row {
    const char* name;
    const char* body;
    int32_t message;
  };
  const row rows[] = {
      {"nothing", "nothing(); return n;", msg_not_inlined_empty},
      {"cnt", "return cnt() + n;", 280728},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    expand(routines, std::string(prototypes) + "int h(int n) { " + r.body + " }\n");
    EXPECT_EQ(calls_left(r.name), 1);
    EXPECT_EQ(statements_of_kind(stmt_kind_begin_expanded), 0);
    EXPECT_GE(times_queued(r.message), 1);
    TearDown();
  }
}

// Passes: a call the copied body brings in is expanded by the next pass only, and two calls of
// one statement in one pass; the per-unit limit stops with 280606.
TEST_F(expansion_phase_test, PassesDepthAndLimit) {
  const std::string caller = std::string(prototypes) + "int h(int n) { return twice(n); }\n";
  for (const int32_t depth : {0, 1, -2}) {
    SCOPED_TRACE(depth);
    SetUp();
    option_cells.int_value[resolution_cells::int_inline_depth] = depth;  // -2 counts as 2
    expand(routines, caller);
    EXPECT_EQ(calls_left("twice"), depth == 0 ? 1 : 0) << said_;
    EXPECT_EQ(times_queued(msg_routine_inlined), depth == 0 ? 0 : depth == 1 ? 1 : 3);
    // The two calls of twice's copy are expanded by the second pass only.
    EXPECT_EQ(calls_left("sq"), depth == 1 ? 2 : 0) << said_;
    TearDown();
  }
  SetUp();
  limit_ = 2;
  expand(routines, caller);
  EXPECT_EQ(times_queued(msg_routine_inlined), 2);
  EXPECT_EQ(times_queued(msg_too_many_inlined), 1);
  EXPECT_EQ(calls_left("sq"), 1);
}

// IPA mode: the body stands in the reversible form, 186 to 187 with the ipa-call statement, and
// the caller's statement keeps the call as it stood (a function reference as the left of its
// operator-76 pair); 280439 is queued. A function reference outside an assignment is refused (its
// statement would evaluate it a second time once the region is undone). Collapsing the regions
// gives the caller its calls back: a CALL statement, or the pair's call.
TEST_F(expansion_phase_test, ReversibleFormInIpaMode) {
  struct row {
    const char* name;
    const char* body;
    bool expanded;
    bool pair;  // a function reference: the call stays in the statement's pair
  };
  const row rows[] = {
      {"sq", "int i, s = 0; for (i = 0; i < n; i++) s = s + sq(i); return s;", true, true},
      {"cl", "int i, s = 0; for (i = 0; i < n; i++) { s = cl(i - 2); n = n - s; } return s;", true, true},
      {"inc", "int s = 0; int i; for (i = 0; i < n; i++) inc(&s); return s;", true, false},
      {"sum", "int i, s = 0; for (i = 0; i < n; i++) s = sum(i); return s;", true, true},
      {"sq", "return sq(n);", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    SetUp();
    ipa_ = true;
    expand(routines, std::string(prototypes) + "int h(int n) { " + r.body + " }\n");
    EXPECT_EQ(statements_of_kind(stmt_kind_begin_expanded), 0);
    EXPECT_EQ(statements_of_kind(stmt_kind_begin_expanded_reversible), r.expanded ? 1 : 0) << said_;
    EXPECT_EQ(statements_of_kind(stmt_kind_ipa_call), r.expanded ? 1 : 0);
    EXPECT_GE(statements_of_kind(stmt_kind_end_expanded_reversible), r.expanded ? 1 : 0);
    EXPECT_EQ(times_queued(msg_routine_analysed_interprocedurally), r.expanded ? 1 : 0);
    EXPECT_EQ(times_queued(msg_routine_inlined), 0);
    int32_t marked = 0, flagged = 0, in_region = 0;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      marked += (s->stmt_marks & stmt_mark_interprocedural) != 0 ? 1 : 0;
      if (s->type_of_statement == stmt_kind_begin_expanded_reversible) in_region = 1;
      if (in_region == 1) flagged += (s->stmt_flags & stmt_flag_expanded) == 0 ? 1 : 0;
      if (s->type_of_statement == stmt_kind_end_expanded_reversible) in_region = 2;
    }
    EXPECT_EQ(marked, r.expanded ? 1 : 0);
    EXPECT_GE(candidates_checked, 1);
    EXPECT_EQ(flagged, 0) << "a statement of the region without the region's flags";
    // The ipa-call copy and the pair (or the CALL) each keep the call; the refused one keeps it.
    EXPECT_GE(calls_left(r.name), 1);
    flow_link_regions();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(statements_of_kind(stmt_kind_begin_expanded_reversible), 0);
    EXPECT_EQ(statements_of_kind(stmt_kind_end_expanded_reversible), 0);
    EXPECT_EQ(statements_of_kind(stmt_kind_ipa_call), 0);
    EXPECT_EQ(calls_left(r.name), 1);
    int32_t pairs = 0;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      pairs += pairs_in(s->stmt_expression);
    }
    EXPECT_EQ(pairs, r.pair ? 1 : 0);
    TearDown();
  }
}

// The same-file rule: a.c's static routine never stands for b.c's call of its own static routine
// of the same name.
TEST_F(expansion_phase_test, InternalLinkageNeedsTheSameFile) {
  const std::string callee = "static int cmp(int a) { return a + 1; }\n";
  const std::string caller = "static int cmp(int a);\nint h(int n) { return cmp(n); }\nstatic int cmp(int a) { return 0; }\n";
  expand(callee, caller, "b.c");
  EXPECT_EQ(calls_left("cmp"), 1) << said_;
  EXPECT_EQ(times_queued(msg_routine_inlined), 0);
}

// A local that hides a global the body uses gives up its name for a generated one and keeps its
// meaning: the body reads the global, the caller its local (it was left with no name, and the
// printed declaration had none).
TEST_F(expansion_phase_test, ALocalHidingAGlobalIsRenamed) {
  for (const bool ipa : {false, true}) {
    SCOPED_TRACE(ipa);
    SetUp();
    ipa_ = ipa;
    expand("int g; int getg(int a) { return g + a; }\n",
           "extern int g; int getg(int a);\nint h(int n) { int g, s; g = n * 2; s = getg(n); return s + g; }\n");
    EXPECT_EQ(times_queued(ipa ? msg_routine_analysed_interprocedurally : msg_routine_inlined), 1) << said_;
    int32_t globals = 0, locals = 0;
    for (int32_t n = 1; n <= sym_count(); ++n) {
      const symbol_record* r = sym_fetch(n);
      if (r->symbol_class != sym_class_variable) continue;
      EXPECT_FALSE(sym_name_string(n).empty()) << "variable " << n << " has no name";
      if (sym_name_string(n) == "g") globals += r->level == 0 ? 1 : 0;
      if (sym_name_string(n) != "g" && sym_name_string(n) != "s" && sym_name_string(n) != "n" && r->level > 0) ++locals;
    }
    EXPECT_EQ(globals, 1);
    EXPECT_GE(locals, 1);  // the renamed local
    TearDown();
  }
}

// A statement kept out of optimisation (flag 0x100000) is never a candidate. (The loop-level
// test, which reads the call-site records of the whole run, is tested through the kernel.)
TEST_F(expansion_phase_test, ProtectedStatementsAreNoCandidates) {
  protect_all_ = true;
  expand(routines, std::string(prototypes) + "int h(int n) { return sq(n); }\n");
  EXPECT_EQ(calls_left("sq"), 1);
  EXPECT_EQ(times_queued(msg_routine_inlined), 0);
}

TEST_F(expansion_phase_test, RegistryReasonsHaveTheirMessages) {
  EXPECT_EQ(expand_reason_message(0), 280440);
  EXPECT_EQ(expand_reason_message(5), 280728);
  EXPECT_EQ(expand_reason_message(6), 280728);
  EXPECT_EQ(expand_reason_message(14), 280847);
  EXPECT_EQ(expand_reason_message(17), 280987);
  EXPECT_EQ(expand_reason_message(18), 280473);  // a routine its source marks noinline
  EXPECT_EQ(expand_reason_message(19), 280440);
  EXPECT_EQ(expand_reason_message(-1), 280440);
}

// The edge kit and the block-bit operations of block rebuilding (no expansion sets their flags).
TEST_F(expansion_phase_test, EdgesAndBlockBits) {
  ASSERT_EQ(parse_first_unit("int h(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (i) s++; } return s; }\n").syntax_errors, 0);
  statement_record* a = nullptr;
  statement_record* b = nullptr;
  stmt_create(a, stmt_kind_null, nullptr, 1, 0, nullptr, nullptr, true, nullptr, nullptr);
  stmt_create(b, stmt_kind_null, nullptr, 1, 0, nullptr, nullptr, true, nullptr, nullptr);
  rebuild_add_edge(a, b);
  ASSERT_EQ(a->flow_succ_count, 1);
  ASSERT_EQ(b->flow_pred_count, 1);
  EXPECT_EQ(a->flow_succs[0], b);
  EXPECT_EQ(b->flow_preds[0], a);
  rebuild_redirect_edge(a, b, nullptr);
  EXPECT_EQ(a->flow_succs[0], nullptr);
  EXPECT_EQ(b->flow_preds[0], nullptr);
  rebuild_add_edge(a, b);  // the free slots are taken again
  EXPECT_EQ(a->flow_succ_count, 1);
  EXPECT_EQ(b->flow_preds[0], a);
  EXPECT_NE(a->stmt_flags & stmt_flag_restructured, 0u);

  block_record* root = current_unit_globals.root_block;
  block_record* loop = root->block_inner;
  ASSERT_NE(loop, nullptr);
  block_record* inner = loop->block_inner != nullptr ? loop->block_inner : loop;
  rebuild_set_block_bit_subtree(root->block_inner, 25);
  EXPECT_NE(inner->block_flags & (1u << 25), 0u);
  rebuild_clear_block_bit_chain(inner, 25);
  EXPECT_EQ(loop->block_flags & (1u << 25), 0u);
  EXPECT_EQ(root->block_flags & (1u << 25), 0u);
  rebuild_set_block_bit_chain(inner, 9);
  EXPECT_NE(loop->block_flags & (1u << 9), 0u);
  EXPECT_EQ(root->block_flags & (1u << 9), 0u);  // the unit's root block is not touched
  rebuild_clear_block_bit_subtree(root->block_inner, 9);
  EXPECT_EQ(inner->block_flags & (1u << 9), 0u);
}

}  // namespace
}  // namespace lor::test
