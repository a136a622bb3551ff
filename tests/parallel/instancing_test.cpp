// Parallel region directive processing: the clauses moved onto the region header, the default
// places of unlisted variables with their messages, the pfor and end pfor checks, the transfers
// into and out of a region, the last-local pfor index and its final value, empty regions, and the
// declaration-only directives. Regions the C front end writes are parsed from C; the directives
// it has no pragma for are built.
#include "parallel/instancing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

std::string symbol_text(int32_t symbol) {
  char buffer[64];
  int32_t length = 0;
  sym_name(symbol, buffer, sizeof buffer, length);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "#" + std::to_string(symbol);
}

// A directive's clause chain: each code, with the names of its list in parentheses.
std::string chain_text(const statement_record* s) {
  std::string out;
  const expression_node* e = s != nullptr ? s->stmt_expression : nullptr;
  while (e != nullptr) {
    if (e->type_of_operation == op_clause) {
      if (!out.empty()) out += " ";
      out += std::to_string(e->left.value());
      e = e->right.node();
      std::string names;
      while (e != nullptr && e->type_of_operation == op_list) {
        const expression_node* item = e->left.node();
        if (!names.empty()) names += ",";
        names += item != nullptr && op_is_reference(item->type_of_operation) ? symbol_text(item->right_value()) : "?";
        e = e->right.node();
      }
      if (!names.empty()) out += "(" + names + ")";
    } else {
      e = op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
    }
  }
  return out;
}

// The queued messages as "number" or "number:parameter" (a symbol's name or the texts).
std::vector<std::string> messages() {
  std::vector<std::string> out;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    std::string text = std::to_string(m->message_class * 10000 + m->identifier);
    if (m->param1_length < 0) text += ":" + symbol_text(-m->param1_length);
    if (m->param1_length > 0) text += ":" + std::string(m->param1.c, static_cast<std::size_t>(m->param1_length));
    if (m->param2_length > 0) text += ":" + std::string(m->param2.c, static_cast<std::size_t>(m->param2_length));
    out.push_back(text);
  }
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& m) {
  for (const std::string& x : v)
    if (x == m) return true;
  return false;
}

statement_record* first_directive(int32_t code) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if ((s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2) &&
        s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_clause &&
        s->stmt_expression->left.value() == code)
      return s;
  return nullptr;
}

// Regions parsed from C.
class InstancingC : public test::c_loop_fixture {
 protected:
  void SetUp() override {
    test::start_messages();
    c_loop_fixture::SetUp();
  }
  // Parses the function and runs the pass; the error flag.
  int run(const std::string& body, const std::string& head = "int a[100];\n") {
    parse_loops(head + "void f(int n) {\n  int i, j, t, u;\n" + body + "}\n");
    inst_init();
    std::uint8_t error = 0;
    inst_process_unit(error);
    EXPECT_IR_CONSISTENT();
    return error;
  }
};

TEST_F(InstancingC, UnlistedVariablesTakeTheirDefaultPlaces) {
  const char* region =
      "#pragma _LOR parallel shared(a, n) local(i)\n"
      "  {\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
      "    for (i = 0; i < n; i++) a[i] = i + u;\n"
      "    t = 5;\n"
      "  }\n";
  EXPECT_EQ(run(region), 0);
  // t is assigned: shared with 978; u only read: shared silently.
  EXPECT_EQ(chain_text(first_directive(738)), "738 758(u,t,a,n) 754(i)");
  const std::vector<std::string> m = messages();
  EXPECT_TRUE(has(m, "978:t"));
  EXPECT_FALSE(has(m, "978:u"));
}

TEST_F(InstancingC, EveryUnlistedPforIndexGoesLocalWith679) {
  const char* region =
      "#pragma _LOR parallel shared(a, n)\n"
      "  {\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
      "    for (i = 0; i < n; i++) a[i] = i;\n"
      "#pragma _LOR pfor iterate(j = 0; n; 1)\n"
      "    for (j = 0; j < n; j++) a[j] += j;\n"
      "  }\n";
  EXPECT_EQ(run(region), 0);
  EXPECT_EQ(chain_text(first_directive(738)), "738 758(a,n) 754(j,i)");
  const std::vector<std::string> m = messages();
  EXPECT_TRUE(has(m, "679:i:LOCAL"));
  EXPECT_TRUE(has(m, "679:j:LOCAL"));
}

TEST_F(InstancingC, ClausesOfTheRegionMoveOntoItsHeader) {
  const char* region =
      "#pragma _LOR parallel shared(a)\n"
      "  {\n"
      "#pragma _LOR local(t)\n"
      "    t = n;\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
      "    for (i = 0; i < n; i++) a[i] = i + t;\n"
      "  }\n";
  EXPECT_EQ(run(region), 0);
  EXPECT_EQ(chain_text(first_directive(738)), "738 758(n,a) 754(i,t)");
  EXPECT_EQ(chain_text(first_directive(742)), "742 824(?)");
  // The directive that held only the moved clause is gone.
  EXPECT_EQ(first_directive(754), nullptr);
}

TEST_F(InstancingC, ErrorsOfARegion) {
  struct {
    const char* name;
    const char* body;
    const char* message;
  } cases[] = {
      {"a goto out of the region",
       "#pragma _LOR parallel shared(a, n)\n  {\n    if (a[0]) goto out;\n    a[1] = 2;\n  }\nout:\n  a[2] = 3;\n",
       "10925"},
      {"a goto into the region",
       "  if (n > 5) goto in;\n#pragma _LOR parallel shared(a, n)\n  {\n    a[0] = 1;\nin:\n    a[1] = 2;\n  }\n",
       "10924"},
      {"a return out of the region", "#pragma _LOR parallel shared(a, n)\n  {\n    if (n) return;\n  }\n", "10925"},
      {"a last-local index on the local list",
       "#pragma _LOR parallel shared(a, n) local(i)\n  {\n#pragma _LOR pfor iterate(i = 0; n; 1) last local(i)\n"
       "    for (i = 0; i < n; i++) a[i] = i;\n  }\n",
       "10882:i:LAST"},
  };
  for (const auto& c : cases) {
    test::start_messages();
    EXPECT_EQ(run(c.body), 1) << c.name;
    EXPECT_TRUE(has(messages(), c.message)) << c.name;
  }
}

TEST_F(InstancingC, AWellFormedRegionWithGotosInsideIt) {
  const char* region =
      "#pragma _LOR parallel shared(a, n) local(i)\n"
      "  {\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
      "    for (i = 0; i < n; i++) { if (a[i] < 0) goto skip; a[i] = i; skip: ; }\n"
      "  }\n";
  EXPECT_EQ(run(region), 0);
  for (const std::string& m : messages()) EXPECT_TRUE(m != "10924" && m != "10925") << m;
}

TEST_F(InstancingC, ALastLocalPforIndexGetsAPrivateCopyAndItsFinalValue) {
  const char* region =
      "#pragma _LOR parallel shared(a, n)\n"
      "  {\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1) last local(i)\n"
      "    for (i = 0; i < n; i++) a[i] = i;\n"
      "  }\n";
  EXPECT_EQ(run(region), 0);
  statement_record* header = first_directive(738);
  const std::string chain = chain_text(header);
  // i is shared; its copy (a compiler temporary) local.
  EXPECT_EQ(chain.substr(0, 13), "738 758(i,a,n") << chain;
  EXPECT_NE(chain.find(" 754("), std::string::npos) << chain;
  statement_record* pfor = first_directive(742);
  EXPECT_EQ(chain_text(pfor), "742 824(?)");
  // Before the pfor: the one-processor section with the final value, then the DO over the copy.
  statement_record* close = pfor->lexical_pred;
  statement_record* copy = close->lexical_pred;
  statement_record* open = copy->lexical_pred;
  EXPECT_EQ(chain_text(close), "732");
  EXPECT_EQ(chain_text(open), "748");
  ASSERT_EQ(copy->type_of_statement, stmt_kind_assignment);
  const int32_t i = copy->stmt_expression->left_node()->right_value();
  EXPECT_EQ(symbol_text(i), "i");
  statement_record* d = pfor->lexical_succ;
  ASSERT_EQ(d->type_of_statement, stmt_kind_do);
  EXPECT_NE(d->stmt_expression->left_node()->right_value(), i);
  for (statement_record* s = d->lexical_succ; s != d->block->block_last; s = s->lexical_succ)
    if (s->stmt_expression != nullptr) {
      EXPECT_FALSE(inst_expr_uses_symbol(s->stmt_expression, i));
    }
}

TEST_F(InstancingC, BoundsThatUseTheIndexMoveIntoTemporaries) {
  const char* region =
      "#pragma _LOR parallel shared(a, n)\n"
      "  {\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1) last local(i)\n"
      "    for (i = i + 1; i < n; i++) a[i] = i;\n"
      "  }\n";
  parse_loops(std::string("int a[100];\nvoid f(int n) {\n  int i = 3;\n") + region + "}\n");
  inst_init();
  std::uint8_t error = 0;
  inst_process_unit(error);
  EXPECT_EQ(error, 0);
  statement_record* pfor = first_directive(742);
  statement_record* d = pfor->lexical_succ;
  ASSERT_EQ(d->type_of_statement, stmt_kind_do);
  // The lower bound is a temporary assigned before the section, from the index's value there.
  const expression_node* lower = d->stmt_expression->right_node()->left_node();
  ASSERT_TRUE(op_is_reference(lower->type_of_operation));
  const int32_t temporary = lower->right_value();
  bool assigned = false;
  for (statement_record* s = current_unit_globals.first_statement; s != pfor; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression->left_node()->right_value() == temporary)
      assigned = true;
  EXPECT_TRUE(assigned);
  EXPECT_NE(chain_text(first_directive(738)).find(symbol_text(temporary)), std::string::npos);
  EXPECT_IR_CONSISTENT();
}

// Directives the C front end has no pragma for, on built units.
class InstancingBuilt : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    test::start_ir();
  }
  int run(const std::string& text, std::uint32_t features = 0) {
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop, features});
    return process();
  }
  static int process() {
    inst_init();
    std::uint8_t error = 0;
    inst_process_unit(error);
    return error;
  }
  // A clause cell of the code over references to the named variables, appended to the chain.
  void add_clause(statement_record* s, int32_t code, const std::vector<std::string>& names) {
    expression_node* list = nullptr;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      list = expr_make_op(expr_make_symref(test::ir_variable(unit_, *it), op_ref_list), op_list, list);
    expression_node* cell = expr_make_pair(code, list);
    expression_node* e = s->stmt_expression;
    while (e->right.node() != nullptr) e = e->right.node();
    e->set_right_node(cell);
  }
  test::ir_unit unit_;
};

TEST_F(InstancingBuilt, DeclarationDirectivesStandBeforeTheFirstExecutableStatement) {
  struct {
    const char* name;
    const char* text;
    int error;
    const char* message;
  } cases[] = {
      {"NEW before", "directive 736\nx = 1\n", 0, ""},
      {"NEW after", "x = 1\ndirective 736\n", 1, "10459:NEW"},
      {"COPY NEW after", "x = 1\ndirective 719\n", 1, "10459:COPY NEW"},
      {"INSTANCE after", "x = 1\ndirective 734\n", 1, "10459:INSTANCE"},
      {"NEW after another directive", "directive 720\ndirective 736\n", 1, "10459:NEW"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run(c.text), c.error) << c.name;
    if (*c.message != '\0') {
      EXPECT_TRUE(has(messages(), c.message)) << c.name;
    }
  }
}

TEST_F(InstancingBuilt, ARegionDirectiveInTheDeclarationPart) {
  unit_ = test::build_unit("@r directive 738\nx = 1\n");
  unit_["r"]->type_of_statement = stmt_kind_directive2;
  EXPECT_EQ(process(), 1);
  EXPECT_TRUE(has(messages(), "11037"));
}

TEST_F(InstancingBuilt, ClauseChecks) {
  // A variable on the local and the first-local list; an ALWAYS clause followed by no clause of
  // its set (a message, no error).
  unit_ = test::build_unit("@h directive 738\nx = 1\n@p directive 742\ndo i = 1, n\ny = x\nenddo\ndirective 724\n");
  add_clause(unit_["h"], dcode_local, {"x"});
  add_clause(unit_["p"], dcode_first_local, {"x"});
  add_clause(unit_["h"], dcode_always, {});
  EXPECT_EQ(process(), 1);
  const std::vector<std::string> m = messages();
  EXPECT_TRUE(has(m, "10882:x:FIRST"));
  EXPECT_TRUE(has(m, "10965:ALWAYS"));
  // An end pfor after anything but an END DO.
  SetUp();
  EXPECT_EQ(run("directive 738\ndo i = 1, n\nx = 1\nenddo\ndirective 728\ndirective 724\n"), 0);
  SetUp();
  EXPECT_EQ(run("directive 738\nx = 1\ndirective 728\ndirective 724\n"), 1);
  EXPECT_TRUE(has(messages(), "10928:prev:END DO"));
}

TEST_F(InstancingBuilt, PforAndTransfers) {
  // A pfor on an assignment.
  EXPECT_EQ(run("directive 738\n@p directive 742\nx = 1\ndo i = 1, n\ny = 1\nenddo\ndirective 724\n"), 1);
  EXPECT_TRUE(has(messages(), "10928:next:DO"));
  // A comment line (a dead statement) and a label between the pfor and its DO are passed.
  SetUp();
  EXPECT_EQ(run("directive 738\n@p directive 742\nkind 193\n10:\ndo i = 1, n\ny = 1\nenddo\ndirective 724\n"), 0);
  // A jump into the region is reported on both statements.
  SetUp();
  EXPECT_EQ(run("@g goto 10\nx = 0\ndirective 738\ny = 1\n@t 10 z = 2\ndirective 724\nw = 3\n"), 1);
  int into = 0;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    if (m->message_class * 10000 + m->identifier != 10924) continue;
    const int32_t s = notation_occurrence_statement(k);
    EXPECT_TRUE(s == stmt_ptr_to_num(unit_["g"], true) || s == stmt_ptr_to_num(unit_["t"], true));
    ++into;
  }
  EXPECT_EQ(into, 2);
}

TEST_F(InstancingBuilt, AnEmptyRegion) {
  // Optimization enabled: both directives die and 971 is reported.
  EXPECT_EQ(run("@h directive 738\n@e directive 724\nx = 1\n", 0x1), 0);
  EXPECT_EQ(unit_["h"]->type_of_statement, stmt_kind_deleted);
  EXPECT_EQ(unit_["e"]->type_of_statement, stmt_kind_deleted);
  EXPECT_TRUE(has(messages(), "971"));
  EXPECT_IR_CONSISTENT();
  // Optimization disabled, or a NEW seen: a placeholder before the end directive.
  struct {
    const char* name;
    const char* text;
    std::uint32_t features;
  } kept[] = {
      {"optimization disabled", "@h directive 738\n@e directive 724\nx = 1\n", 0},
      {"a NEW in the region", "@h directive 738\ndirective 736\n@e directive 724\nx = 1\n", 0x1},
  };
  for (const auto& c : kept) {
    SetUp();
    EXPECT_EQ(run(c.text, c.features), 0) << c.name;
    EXPECT_EQ(unit_["h"]->type_of_statement, stmt_kind_directive) << c.name;
    EXPECT_EQ(unit_["e"]->lexical_pred->type_of_statement, stmt_kind_null) << c.name;
    EXPECT_FALSE(has(messages(), "971")) << c.name;
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(InstancingBuilt, AMissingLastLocalVariableStopsTheRun) {
  unit_ = test::build_unit("@p directive 775\nx = 1\n");
  const int32_t y = test::ir_variable(unit_, "y");
  EXPECT_FALSE(inst_remove_from_clause(y, unit_["p"]->stmt_expression, dcode_last_local, dcode_last_local,
                                       dcode_last_local, true));
  test::expect_internal_error_in_ir("Can't find sym", [&] {
    inst_remove_from_clause(y, unit_["p"]->stmt_expression, dcode_last_local, dcode_last_local,
                            dcode_last_local, false);
  });
}

}  // namespace
}  // namespace lor
