// The loop reason codes: the message of each code in both forms, their parameters, the class-13
// vector reports, the statement marks and the first reason kept per scope.
#include "parallel/loop_reasons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

// Reports reason codes against one statement inside two nested loops and checks which messages are
// queued. A report is read back by comparing the count of stored messages before and after the
// call, then turning the new ones into text. The note functions go further: they take the
// statement from the shared unit globals, flag it, and keep a reason in a shared record that is
// cleared before each test.
class LoopReasons : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    test::start_ir();
    unit_ = test::build_unit("@o do i = 1, n\n@d do j = 1, n\n@s a(j) = a(j) + 1\nenddo\nenddo\n");
    cand_reasons_init();
  }
  // The messages one report queues (class x 10000 + identifier) with their first parameter.
  std::string report(int32_t code, int32_t p, bool loop_form, bool vector, const expression_node* e = nullptr) {
    const int32_t before = notation_stored_count();
    cand_report_reason(unit_["s"], code, p, loop_form, vector, e);
    std::string out;
    // Stored messages are numbered from 1, so the new ones run from before + 1 up to and including
    // the current count.
    for (int32_t k = before + 1; k <= notation_stored_count(); ++k) {
      const message_record* m = notation_stored(k);
      // Class 9 with identifier 412 becomes 90412, and class 13 with 435 becomes 130435. Several
      // messages would follow each other with no separator.
      out += std::to_string(m->message_class * 10000 + m->identifier);
      // The sign of the length tells the kind of parameter: above zero it is a text length, of
      // which at most 30 characters are read; below zero it is a negated symbol number, so -5
      // prints as (symbol 5); zero means no parameter.
      if (m->param1_length > 0) out += "(" + std::string(m->param1.c, static_cast<std::size_t>(std::min(m->param1_length, 30))) + ")";
      if (m->param1_length < 0) out += "(symbol " + std::to_string(-m->param1_length) + ")";
    }
    return out;
  }
  test::ir_unit unit_;
};

TEST_F(LoopReasons, EachCodeReportsItsMessageInBothForms) {
  // An empty string means that nothing is queued. Codes 6, 7, 8, 9 and 29 are the ones here whose
  // message differs between the forms: 7 gives 90415 for a loop and 90838 for a statement.
  struct {
    int32_t code;
    const char* loop;
    const char* statement;
  } cases[] = {
      {-1, "", ""},          {0, "", ""},           {2, "", ""},           {3, "90412", "90412"},
      {6, "90447", "90840"}, {7, "90415", "90838"}, {8, "90416", "90839"}, {9, "90417", "90842"},
      {15, "90421", "90421"}, {20, "90425", "90425"}, {23, "90428", "90428"}, {24, "90429", "90429"},
      {26, "90431", "90431"}, {28, "270433", "270433"}, {29, "90434", "90841"}, {30, "130435", "130435"},
      {32, "80437", "80437"}, {34, "80345", "80345"}, {35, "", ""},          {39, "", ""},
      {40, "130947", "130947"}, {42, "", ""},        {44, "", ""},          {45, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(report(c.code, 0, true, false), c.loop) << c.code;
    EXPECT_EQ(report(c.code, 0, false, false), c.statement) << c.code;
  }
}

TEST_F(LoopReasons, ParametersAndTheVectorClass) {
  expression_node* sum = unit_["s"]->stmt_expression->right_node();
  const int32_t a = unit_.symbol("a");
  struct {
    const char* name;
    int32_t code;
    int32_t p;
    bool vector;
    const expression_node* e;
    // A std::string because some expected texts contain the number of symbol a, which is known
    // only at run time.
    std::string expect;
  } cases[] = {
      {"operator text", 11, op_add, false, nullptr, "90448(+)"},
      {"operator text, vector report in class 13", 11, op_add, true, nullptr, "130448(+)"},
      {"a cast is named, not its parentheses", 11, op_cast, true, nullptr, "130448(cast)"},
      {"so is a call", 11, op_call, false, nullptr, "90448(call)"},
      {"operator 241 is silent", 11, 241, false, nullptr, ""},
      {"a negative operator is silent", 11, -3, false, nullptr, ""},
      {"an operator above 266 is silent", 11, 267, false, nullptr, ""},
      {"no intrinsic", 12, 0, false, nullptr, ""},
      {"a variable by its symbol", 14, a, false, nullptr, "90420(symbol " + std::to_string(a) + ")"},
      {"a symbol out of range", 14, 0, false, nullptr, ""},
      {"the call without parameters", 8, a, true, nullptr, "90839"},
      {"a call to a routine", 16, a, false, nullptr, "90839(symbol " + std::to_string(a) + ")"},
      {"a vector operation", 41, 14, true, sum, "130994(+)"},
      {"no expression", 41, 14, true, nullptr, ""},
      {"marked codes only", 23, 0, true, nullptr, "90428"},
  };
  // All cases use the statement form, which is why code 8 gives 90839 and not 90416. The vector
  // switch moves code 11 from 90448 to 130448 but leaves code 23 in class 9.
  for (const auto& c : cases) EXPECT_EQ(report(c.code, c.p, false, c.vector, c.e), c.expect) << c.name;
}

TEST_F(LoopReasons, NotesMarkTheStatementAndKeepTheFirstReasonPerScope) {
  statement_record* s = unit_["s"];
  // The note calls have no statement argument and work on the current one, so it must be set
  // before the first of them.
  current_unit_globals.current_statement = s;
  const int32_t before = notation_stored_count();
  cand_note_not_vector(24, 0, true, false, nullptr);  // statement and innermost loop
  EXPECT_EQ(notation_stored_count() - before, 2);
  EXPECT_NE(s->stmt_flags & stmt_flag_not_vector, 0u);
  // The two flags are independent: a vector note must leave the concurrent one alone.
  EXPECT_EQ(s->stmt_flags & stmt_flag_not_concurrent, 0u);
  // Same scope as the note before, so code 24 stays on record although 23 is reported.
  cand_note_not_vector(23, 0, true, false, nullptr);  // reported, not recorded again
  EXPECT_EQ(cand_reasons().vector.code, 24);
  EXPECT_TRUE(cand_reasons().vector.for_innermost_loop);
  EXPECT_FALSE(cand_reasons().vector.for_all_loops);
  // No reason for all loops was kept so far, so this one is recorded and takes the place of 24.
  cand_note_not_vector(26, 0, false, true, nullptr);  // all loops: the statement and both DOs
  EXPECT_EQ(cand_reasons().vector.code, 26);
  EXPECT_TRUE(cand_reasons().vector.for_all_loops);
  const int32_t all_before = notation_stored_count();
  cand_note_not_concurrent(28, 0, false, true);
  // Three messages: one for the statement, one for the j loop and one for the i loop.
  EXPECT_EQ(notation_stored_count() - all_before, 3);
  EXPECT_NE(s->stmt_flags & stmt_flag_not_concurrent, 0u);
  EXPECT_EQ(cand_reasons().concurrent.code, 28);
  EXPECT_EQ(cand_reasons().concurrent.statement, s);
  // One call clears both records, the vector one and the concurrent one.
  cand_reasons_init();
  EXPECT_EQ(cand_reasons().vector.code, 0);
  EXPECT_FALSE(cand_reasons().concurrent.for_statement);
}

}  // namespace
}  // namespace lor
