// Expansion: the mode, statement and call tests, the message services and tidying a call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

// The parameters are copied into strings, so a test can compare them after the message call has
// returned.
struct expansion_report {
  int32_t number;
  std::string p1;
  std::string p2;
};
// Shared by the recorder and the tests. SetUp empties it, so indexes count from the first report
// of the running test.
std::vector<expansion_report> expansion_reports;

// The lower bound counts from 1, so a string with lo 1 starts at addr itself. A null address gives
// an empty string, which lets reports without a parameter be recorded too.
std::string report_text(counted_string s) {
  return s.addr == nullptr ? std::string() : std::string(s.addr + s.lo - 1, static_cast<size_t>(s.length()));
}

// Has the signature msg_install_delivery expects. Statement, positions and the last argument are
// dropped because no test here compares them.
void record_report(int32_t number, statement_record*, int32_t, int32_t, counted_string p1, counted_string p2, int32_t) {
  expansion_reports.push_back({number, report_text(p1), report_text(p2)});
}

class expansion_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    ASSERT_EQ(parse_first_unit("void A(void); void B(void); void C(void);\n"
                               "void u(void) { A(); }\n")
                  .syntax_errors,
              0);
    a_ = named("A");
    b_ = named("B");
    c_ = named("C");
    // named returns 0 for a name it cannot find, so one missing routine makes the whole product 0
    // and stops the test here.
    ASSERT_GT(a_ * b_ * c_, 0);
    expandstate_init();
    expansion_module_init();
    expansion_reports.clear();
    msg_install_delivery(record_report);
  }
  void TearDown() override {
    msg_install_delivery(nullptr);
    // The option lists and the mode are globals. Names left behind by one test would change which
    // routines the next one selects.
    for (auto& l : kernel_option_values.global_lists) opt_free_name_list(l);
    opt_free_name_list(kernel_option_values.global_inline_and_copy);
    switch_block.inline_ipa_selection = 0;
  }
  static expression_node* node(int32_t op) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    return n;
  }
  // Searches the symbol table from 1 upwards and returns the first match; 0 is free to mean "not
  // found".
  static int32_t named(const char* name) {
    for (int32_t s = 1; s <= sym_count(); ++s) {
      if (sym_name_string(s) == name) return s;
    }
    return 0;
  }
  // Puts the name at the head, so a list ends up in the reverse order of the calls.
  static void add(routine_name_record*& list, const char* name) {
    routine_name_record* r = opt_new_routine_name(cs(name));
    r->next = list;
    list = r;
  }
  // A call of the symbol, its callee reference carrying the mark.
  static expression_node* call_of(int32_t symbol, int32_t mark, int32_t ref_op = op_ref_use) {
    expression_node* ref = node(ref_op);
    ref->set_right_value(symbol);
    // The mark belongs to the callee reference, not to the call node. A mark of 0 leaves the
    // decision to the mode and the lists.
    ref->set_left_value(mark);
    expression_node* call = node(op_call);
    call->set_left_node(ref);
    return call;
  }
  int32_t a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(expansion_test, ModesAndListsSelectRoutines) {
  // -inline=A,B with -noinline=B: mode 2 looks only at the inclusion lists.
  add(kernel_option_values.global_lists[list_inline], "A");
  add(kernel_option_values.global_lists[list_inline], "B");
  add(kernel_option_values.global_lists[list_noinline], "B");
  struct row {
    int32_t mode;
    bool a, b, c;
  };
  // Include accepts B although it is also on the noinline list. Exclude and noinline refuse just B
  // and let C through, which is on no list. Manual selects nothing by name, and the unassigned
  // mode 7 refuses quietly, whereas mode 0 is fatal.
  for (const row& r : {row{inlining_mode_include, true, true, false}, row{inlining_mode_exclude, true, false, true},
                       row{inlining_mode_noinline, true, false, true}, row{inlining_mode_manual, false, false, false},
                       row{7, false, false, false}}) {
    SCOPED_TRACE(r.mode);
    switch_block.inline_ipa_selection = r.mode;
    EXPECT_EQ(expansion_should_process_symbol(a_), r.a);
    EXPECT_EQ(expansion_should_process_symbol(b_), r.b);
    EXPECT_EQ(expansion_should_process_symbol(c_), r.c);
  }
  // The mode is still 7 from the last row, so this answer comes from the inline list and not from
  // the mode.
  EXPECT_TRUE(expansion_can_ignore_limits(a_));
  EXPECT_FALSE(expansion_can_ignore_limits(c_));
  add(kernel_option_values.global_inline_and_copy, "C ");  // blank-padded names compare equal
  // Include mode refused C in the table above; the new entry on the inline-and-copy list is what
  // changes the answer.
  switch_block.inline_ipa_selection = inlining_mode_include;
  EXPECT_TRUE(expansion_should_process_symbol(c_));
}

TEST_F(expansion_test, ModeZeroIsAnInternalError) {
  switch_block.inline_ipa_selection = inlining_mode_unset;
  // EXPECT_DEATH matches its pattern against the stderr of the dying process. The recorder writes
  // nothing there, so it is taken out first.
  msg_install_delivery(nullptr);
  EXPECT_DEATH(expansion_should_process_symbol(a_), "unknown inlining/ipa mode");
}

TEST_F(expansion_test, CallAndStatementTestsReadTheMarks) {
  add(kernel_option_values.global_lists[list_inline], "A");
  switch_block.inline_ipa_selection = inlining_mode_manual;
  // In manual mode the mark alone decides: C is on no list yet is selected, while A is refused in
  // spite of its list entry.
  EXPECT_TRUE(expansion_should_process_call(call_of(c_, expand_mark_expand)));
  EXPECT_FALSE(expansion_should_process_call(call_of(a_, 0)));
  switch_block.inline_ipa_selection = inlining_mode_include;
  EXPECT_TRUE(expansion_should_process_call(call_of(a_, 0)));
  // The never mark outranks the inline list, which selected the same call one line earlier.
  EXPECT_FALSE(expansion_should_process_call(call_of(a_, expand_mark_never)));
  // Through something else than a plain reference (a pointer): never selected.
  EXPECT_FALSE(expansion_should_process_call(call_of(a_, 0, op_ref_def)));

  statement_record stmt{};
  stmt.stmt_expression = call_of(a_, 0);
  EXPECT_TRUE(expansion_should_process_statement(&stmt));
  stmt.stmt_flags = stmt_flag_never_expand;  // refused even though A is on the inline list
  EXPECT_FALSE(expansion_should_process_statement(&stmt));
  // The statement flag is enough by itself: C is on no list and its reference carries no mark.
  stmt.stmt_flags = stmt_flag_expand_call;
  stmt.stmt_expression = call_of(c_, 0);
  EXPECT_TRUE(expansion_should_process_statement(&stmt));
}

TEST_F(expansion_test, TidyingKeepsResultOrCallAndLeavesWaitingPairs) {
  // Tidying rewrites the tree in place, so each outcome gets freshly built nodes.
  for (bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    // pair(r1, A()) + pair(r2, B() marked 555)
    expression_node* r1 = node(op_ref_use);
    r1->set_right_value(a_);
    expression_node* call_a = call_of(a_, 0);
    // A pair holds the result reference on the left and the call it replaces on the right. Tidying
    // puts one of the two in the pair's place: r1 after success, call_a after failure. The second
    // pair's call is still marked for expansion, so that pair must survive both outcomes.
    expression_node* p1 = node(op_substituted_pair);
    p1->set_left_node(r1);
    p1->set_right_node(call_a);
    expression_node* r2 = node(op_ref_use);
    r2->set_right_value(b_);
    expression_node* p2 = node(op_substituted_pair);
    p2->set_left_node(r2);
    p2->set_right_node(call_of(b_, expand_mark_expand));
    expression_node* sum = node(op_add);
    sum->set_left_node(p1);
    sum->set_right_node(p2);
    statement_record stmt{};
    stmt.stmt_expression = sum;
    // expansion_tidy_call is given just the outcome; it reaches the tree through this shared
    // state.
    expansion().call_statement = &stmt;
    expansion_tidy_call(failed);
    EXPECT_EQ(sum->left_node(), failed ? call_a : r1);
    EXPECT_EQ(sum->right_node(), p2);
  }
}

TEST_F(expansion_test, MessageServicesNameTheRoutine) {
  // The routine name and its length are set by hand here; the name comes back as the first
  // parameter of the report.
  std::snprintf(expansion().routine_name, sizeof expansion().routine_name, "%s", "A");
  expansion().name_length = 1;
  // The items are linked first to second, and a chain gives one report per item. With one report
  // for the null chain, two for x and yy, and one each for the number and the symbol, five are
  // expected.
  expansion_item second{nullptr, 2, "yy"};
  expansion_item first{&second, 1, "x"};
  expansion_report_callee(280473, nullptr);
  expansion_report_callee(280336, &first);
  expansion_report_number(280336, 12345);
  expansion_report_symbol(280336, b_);
  ASSERT_EQ(expansion_reports.size(), 5u);
  EXPECT_EQ(expansion_reports[0].p1, "A");
  EXPECT_EQ(expansion_reports[1].p2, "x");
  EXPECT_EQ(expansion_reports[2].p2, "yy");
  EXPECT_EQ(expansion_reports[3].p2, "12345");
  EXPECT_EQ(expansion_reports[4].p2, "B");

  // An argument list whose second argument holds __builtin-like intrinsic 268 is refused.
  expression_node* intrinsic = node(op_intrinsic_call);
  intrinsic->set_left_value(268);
  // An argument list is a chain of op_list nodes: the argument on the left, the rest of the list
  // on the right.
  expression_node* arg2 = node(op_list);
  arg2->set_left_node(intrinsic);
  expression_node* arg1 = node(op_list);
  arg1->set_left_node(node(op_ref_use));
  arg1->set_right_node(arg2);
  expansion_reports.clear();
  EXPECT_FALSE(expansion_check_pseudo_intrinsics(arg1));
  ASSERT_EQ(expansion_reports.size(), 1u);
  EXPECT_EQ(expansion_reports[0].number, msg_not_inlined_type_mismatch);
  // The second parameter is the argument's position, counted from 1.
  EXPECT_EQ(expansion_reports[0].p2, "2");
  // Only the intrinsic number changes, so the same list passing now shows that the number caused
  // the refusal.
  intrinsic->set_left_value(7);
  EXPECT_TRUE(expansion_check_pseudo_intrinsics(arg1));
}

TEST_F(expansion_test, DiscardEmptiesTheNewSymbolsAndUnlinksCommonBlocks) {
  // Chain: c_ (a COMMON block made by the expansion) -> b_ -> a_.
  scope_counts& counts = sym_live_counts();
  // The counts are live global state that the test edits through the reference; this copy puts
  // them back at the end.
  const scope_counts before = counts;
  sym_fetch(c_)->symbol_class = sym_class_common_block;
  sym_fetch(c_)->next_common = b_;
  sym_fetch(b_)->symbol_class = sym_class_common_block;
  sym_fetch(b_)->next_common = 0;
  counts.list_heads[list_head_common_blocks] = c_;
  counts.common_block_count = 2;
  // Only c_ is listed as new, so the discard must leave b_ alone: b_ becomes the head and the
  // count falls from 2 to 1.
  expansion().new_symbols = {c_};
  expansion_discard(nullptr);
  EXPECT_EQ(counts.list_heads[list_head_common_blocks], b_);
  EXPECT_EQ(counts.common_block_count, 1);
  EXPECT_EQ(sym_fetch(c_)->symbol_class, sym_class_default);
  EXPECT_EQ(sym_fetch(c_)->name, name_none);
  EXPECT_TRUE(expansion().new_symbols.empty());
  // Inside the chain: the link that names the block takes its replacement.
  counts.list_heads[list_head_common_blocks] = b_;
  sym_fetch(b_)->next_common = a_;
  // The second argument is the replacement link; 0 makes b_ the end of the chain.
  expansion_unlink_common(a_, 0);
  EXPECT_EQ(sym_fetch(b_)->next_common, 0);
  counts = before;
}

}  // namespace
}  // namespace lor::test
