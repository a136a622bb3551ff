// Directive cells and chains: what the grammar's directive forms build, the argument forms, the
// side effects of kinds on the kernel options and the region marks, and how the statement actions
// join a governing directive with its statement and close it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_pragma_actions.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "pragma_test_support.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

using pragma_directives = pragma_fixture;

TEST_F(pragma_directives, KindTableHoldsEightyNineCodes) {
  EXPECT_EQ(directive_kind_count, 89);
  EXPECT_EQ(directive_kind_code(0), 0);
  EXPECT_EQ(directive_kind_code(90), 0);
  EXPECT_EQ(directive_kind_code(1), 422);
  EXPECT_EQ(directive_kind_code(6), 738);
  EXPECT_EQ(directive_kind_code(19), 800);
  EXPECT_EQ(directive_kind_code(32), 837);
  EXPECT_EQ(directive_kind_code(74), 724);
  EXPECT_EQ(directive_kind_code(89), 359);
  for (int32_t k = 1; k <= directive_kind_count; ++k) EXPECT_GT(directive_kind_code(k), 0) << k;
}

struct form_row {
  const char* lines;  // '#' lines before the statement "n = 1;" in f(int n) with a, b, c, lock1 declared
  std::vector<std::string> directives;
};

TEST_F(pragma_directives, FormsBuildTheirChains) {
  const form_row rows[] = {
      {"#pragma _LOR parallel shared (a) local (b, c)", {"[738][758](a)[754](b)(c)", "[724]"}},
      {"#pragma _LOR parallel region", {"[738]", "[724]"}},
      {"#pragma _LOR parallel if (n) numthreads (2)", {"[738][751](n)[830](2)", "[724]"}},
      {"#pragma _LOR local (a) shared (b)", {"[754](a)[758](b)"}},
      {"#pragma _LOR serial", {"[422]"}},
      {"#pragma _LOR concurrent ignore call", {"[421][314]"}},
      {"#pragma concurrent", {"[421]"}},
      {"#pragma _LOR critical name (lock1)", {"[720][800](lock1)", "[721]"}},
      {"#pragma _LOR critical (a, b)", {"[720](a)(b)", "[721]"}},
      {"#pragma _LOR critical section (a)", {"[720](a)", "[721]"}},
      {"#pragma _LOR ordered section (a)", {"[737](a)"}},
      {"#pragma _LOR one processor section", {"[748]", "[732]"}},
      {"#pragma _LOR synchronize name (lock1)", {"[826][800](lock1)"}},
      {"#pragma _LOR concurrentize", {"[347]"}},
      {"#pragma _LOR vectorize", {"[395]"}},
      {"#pragma _LOR storage order (a, b)", {"[389](a)(b)"}},
      {"#pragma message disable (a)", {"[815][804](a)"}},
      {"#pragma MESSAGE save (a)", {"[815][835](a)"}},
      {"#pragma module a b", {"[816](a)(b)"}},
      {"#pragma ignore_dependency (a)", {"[811](a)"}},
      {"#pragma safe_call (a)", {"[834](a)"}},
      {"#pragma sequential_loop", {"[841]"}},
      {"#pragma _LOR ordered", {"[776]"}},
  };
  for (const form_row& row : rows) {
    SCOPED_TRACE(row.lines);
    SetUp();
    const std::string text =
        std::string("int a, b, c, lock1;\nvoid f(int n) {\n") + row.lines + "\n  n = 1;\n}\n";
    EXPECT_EQ(parse(text), "");
    EXPECT_EQ(directive_statements(), row.directives);
  }
}

TEST_F(pragma_directives, PforHeadsItsLoop) {
  EXPECT_EQ(parse("int a[10];\nvoid f(int n) {\n  int i;\n"
                  "#pragma _LOR pfor iterate (i = 0; n; 1) schedtype (gss) chunksize (4)\n"
                  "  for (i = 0; i < n; i++) a[i] = 0;\n}\n"),
            "");
  // The loop's "end pfor" follows its END DO (no nowait: the lowering makes it a barrier).
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[742][824](iterate)[825]([837])[823](4)", "[728]"}));
  EXPECT_EQ(ir_check(), "");
  const std::vector<statement_record*> directives = statements_of_kind(stmt_kind_directive);
  ASSERT_EQ(directives.size(), 2u);
  ASSERT_NE(directives[0]->lexical_succ, nullptr);
  EXPECT_EQ(directives[0]->lexical_succ->type_of_statement, stmt_kind_do);
  ASSERT_NE(directives[1]->lexical_pred, nullptr);
  EXPECT_TRUE(kind_is_loop_end(directives[1]->lexical_pred->type_of_statement));
  // The iterate clause: 165 (i) -> 166 (0) -> 167 (n) -> 168 (1).
  const expression_node* clause = directives[0]->stmt_expression->right_node()->right_node()->left_node();
  ASSERT_EQ(clause->type_of_operation, op_do_index);
  EXPECT_EQ(element_text(clause->left_node()), "i");
  const expression_node* start = clause->right_node();
  ASSERT_EQ(start->type_of_operation, op_do_initial);
  EXPECT_EQ(start->right_node()->type_of_operation, op_do_limit);
  EXPECT_EQ(element_text(start->right_node()->left_node()), "n");
  EXPECT_EQ(start->right_node()->right_node()->type_of_operation, op_do_step);
  // The pfor keeps its loop from optimization.
  ASSERT_EQ(queued_listing_messages().size(), 1u);
  EXPECT_EQ(queued_listing_messages()[0].first, 90452);
  EXPECT_EQ(queued_listing_messages()[0].second, directives[0]->lexical_succ);
}

TEST_F(pragma_directives, UndeclaredNamesBecomeVariables) {
  EXPECT_EQ(parse("void f(int n) {\n#pragma _LOR shared (undeclared_name)\n  n = 1;\n}\n"),
            "Error: line 2: file   : undeclared_name undefined.\n");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[758](undeclared_name)"}));
  int32_t s = 0;
  sym_lookup_text(cs("undeclared_name"), s, 0, ns_ordinary);
  ASSERT_GT(s, 0);
  EXPECT_EQ(sym_fetch(s)->symbol_class, sym_class_variable);
  EXPECT_EQ(sym_fetch(s)->type, 14);
  EXPECT_EQ(sym_fetch(s)->shape, shape_scalar);
}

// A variable spelled like a keyword can be listed: the list mode turns the keyword into a name.
TEST_F(pragma_directives, KeywordsServeAsNamesInLists) {
  EXPECT_EQ(parse("void f(int local, int shared) {\n#pragma _LOR parallel shared (local) local (shared)\n"
                  "  { local = 1; }\n}\n"),
            "");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[738][758](local)[754](shared)", "[724]"}));
  SetUp();
  EXPECT_EQ(parse("int x, serial; void f(int n) {\n#pragma _LOR shared x, serial\n  n = 1;\n}\n"), "");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[758](x)(serial)"}));

  // A keyword the parser holds already as its lookahead when the list begins becomes a name too.
  SetUp();
  const std::string path = dir_.file("k.c");
  write_file(path, "#pragma shared\n");
  ASSERT_EQ(Lexinit(path.c_str()), 0);
  EXPECT_EQ(cscan_next_token(), SHARP);
  EXPECT_EQ(cscan_next_token(), PRAGMA);
  EXPECT_EQ(cscan_next_token(), SHARED);
  cscan_set_pragma_ids_as_names(1);
  EXPECT_EQ(cscan_current_token()->code, IDENTIFIER);
  EXPECT_STREQ(cscan_current_token()->text, "shared");
  Lexclose(path.c_str());
}

TEST_F(pragma_directives, KindsSetOptionsForTheNextLoopOrTheFile) {
  parse("int a[10];\nvoid f(int n) {\n  int i;\n#pragma _LOR concurrent ignore call\n"
        "  for (i = 0; i < n; i++) a[i] = 0;\n}\n");
  ASSERT_EQ(loop_blocks().size(), 1u);
  // Option 25 = 3 prefers concurrency, option 34 its bit.
  EXPECT_NE(loop_blocks()[0]->block_flags2 & block_flag2_prefer_concurrent, 0u);
  EXPECT_NE(loop_blocks()[0]->block_flags2 & block_flag2_option34, 0u);
  EXPECT_EQ(current(25), 0);

  // serial sets option 25 to 1 whatever the switches say; concurrent and vector need theirs.
  SetUp();
  switch_block.concurrent_mode = 0;
  switch_block.vector_mode = 0;
  expression_node* chain = nullptr;
  directive_cell_add(&chain, 2, nullptr);
  directive_cell_add(&chain, 3, nullptr);
  EXPECT_EQ(current(25), 0);
  directive_cell_add(&chain, 1, nullptr);
  EXPECT_EQ(current(25), 1);
  EXPECT_EQ(chain_text(chain), "[421][424][422]");
  directive_cell_add(&chain, 34, nullptr);
  EXPECT_EQ(file(16), 0);
  switch_block.concurrent_mode = 1;
  switch_block.vector_mode = 1;
  directive_cell_add(&chain, 34, nullptr);
  EXPECT_EQ(file(16), 1);
  directive_cell_add(&chain, 36, nullptr);
  EXPECT_EQ(file(15), 1);
  directive_cell_add_by_code(dcode_no_vectorize, nullptr);
  EXPECT_EQ(file(15), 0);
  directive_cell_add_by_code(dcode_no_concurrentize, nullptr);
  EXPECT_EQ(file(16), 0);
  EXPECT_EQ(chain_text(pragma_line_chain()), "[379][370]");
}

TEST_F(pragma_directives, ParallelDirectivesMarkTheirRegion) {
  // Outside loops: the unit's root block is kept from optimization.
  parse("void f(int n) {\n#pragma _LOR parallel\n  n = 1;\n}\n");
  ASSERT_NE(current_unit_globals.root_block, nullptr);
  EXPECT_NE(current_unit_globals.root_block->block_flags2 & directive_inhibit_flag, 0u);
  EXPECT_EQ(current_unit_globals.root_block->feature_flags, 0u);

  // Inside a loop: the loop's context notes it, the root block stays as it was.
  SetUp();
  parse("void f(int n) {\n  while (n) {\n#pragma _LOR local (n)\n    n--;\n  }\n}\n");
  EXPECT_EQ(current_unit_globals.root_block->block_flags2 & directive_inhibit_flag, 0u);
  ASSERT_EQ(loop_blocks().size(), 1u);
  EXPECT_NE(loop_blocks()[0]->block_flags2 & block_flag2_directive_inside, 0u);

  // The VAX compatibility directives mark the root block while their switch is on.
  SetUp();
  parse("int a;\nvoid f(int n) {\n#pragma ignore_dependency (a)\n  n = 1;\n}\n");
  EXPECT_NE(current_unit_globals.root_block->block_flags2 & directive_inhibit_flag, 0u);
}

TEST_F(pragma_directives, ArgumentsAreLinkedByTheirForm) {
  parse("int a, b; void f(int n) { n = 1; }\n");
  int32_t a = 0;
  sym_lookup_text(cs("a"), a, 0, ns_ordinary);
  // A list is linked as it is; a plain expression and a schedule kind are wrapped; another cell
  // continues the chain.
  expression_node* list = nullptr;
  directive_name_list_add(&list, cs("a"));
  directive_name_list_add(&list, cs("b"));
  expression_node* chain = nullptr;
  directive_cell_add(&chain, 78, list);
  directive_cell_add(&chain, 15, expr_make_int_constant(8));
  expression_node* kind = nullptr;
  directive_cell_add(&kind, 32, nullptr);
  directive_cell_add(&chain, 14, kind);
  expression_node* name = nullptr;
  directive_symref(&name, a);
  expression_node* clause = nullptr;
  directive_cell_add(&clause, 19, name);
  directive_cell_add(&chain, 25, clause);
  EXPECT_EQ(chain_text(chain), "[758](a)(b)[823](8)[825]([837])[720][800](a)");
  expression_node* pair = nullptr;
  pragma_make_linkage_pair(&pair, expr_make_symref(a, op_ref_list), expr_make_symref(a, op_ref_list));
  EXPECT_EQ(chain_text(pair), "text: a a");
  EXPECT_EQ(directive_chain_append(nullptr, list), list);
  EXPECT_EQ(directive_chain_append(list, nullptr), list);
}

TEST_F(pragma_directives, LongNameListsGrowInLinearTime) {
  parse("int a; void f(int n) { n = 1; }\n");
  expression_node* list = nullptr;
  for (int i = 0; i < 100000; ++i) directive_name_list_add(&list, cs("a"));
  int32_t count = 0;
  for (const expression_node* e = list; e != nullptr; e = e->right.node()) ++count;
  EXPECT_EQ(count, 100000);
  EXPECT_FALSE(directive_has_untyped_ref(list));
}

TEST_F(pragma_directives, DirectiveStatementsCarryTheirFlags) {
  parse("int a; void f(int n) { n = 1; }\n");
  int32_t a = 0;
  sym_lookup_text(cs("a"), a, 0, ns_ordinary);
  statement_fragment pair;
  expression_node* chain = nullptr;
  expression_node* list = nullptr;
  directive_name_list_add(&list, cs("a"));
  directive_cell_add(&chain, 78, list);
  directive_statement_make(pair, chain);
  ASSERT_NE(pair.first, nullptr);
  EXPECT_EQ(pair.first, pair.last);
  EXPECT_EQ(pair.flow_first, nullptr);
  EXPECT_EQ(pair.first->type_of_statement, stmt_kind_directive);
  EXPECT_EQ(pair.first->stmt_flags & (directive_stmt_flag | directive_untyped_ref_flag), directive_stmt_flag);
  EXPECT_NE(pair.first->stmt_marks & directive_stmt_mark, 0u);

  // A reference of type code 0 in the chain's list gives flag 0x100000.
  expression_node* untyped = expr_make_symref(a, op_ref_list);
  untyped->type = 0;
  expression_node* chain2 = nullptr;
  directive_cell_add(&chain2, 78, expr_make_op(untyped, op_list, nullptr));
  statement_fragment pair2;
  directive_statement_make(pair2, chain2);
  EXPECT_NE(pair2.first->stmt_flags & directive_untyped_ref_flag, 0u);

  statement_fragment none{pair.first, pair.first, nullptr, nullptr};
  directive_statement_make(none, nullptr);
  EXPECT_EQ(none.first, nullptr);
  EXPECT_EQ(none.last, nullptr);
}

// --- Joining a governing directive with its statement. ---

TEST_F(pragma_directives, ARegionTakesItsClauseLinesAndIsClosed) {
  EXPECT_EQ(parse("int x, y; void f(int n) {\n#pragma _LOR parallel region\n#pragma _LOR local (x)\n"
                  "#pragma _LOR shared (y)\n  {\n    x = n;\n    y = x;\n  }\n  n = 2;\n}\n"),
            "");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[738][754](x)[758](y)", "[724]"}));
  EXPECT_EQ(ir_check(), "");
  const std::vector<statement_record*> directives = statements_of_kind(stmt_kind_directive);
  ASSERT_EQ(directives.size(), 2u);
  // The closing directive follows the compound statement, before n = 2, with no flow links.
  const statement_record* closing = directives[1];
  EXPECT_EQ(closing->flow_pred_count, 0);
  EXPECT_EQ(closing->flow_succ_count, 0);
  EXPECT_EQ(closing->stmt_flags, directive_stmt_flag);
  EXPECT_NE(closing->stmt_marks & directive_stmt_mark, 0u);
  ASSERT_NE(closing->lexical_pred, nullptr);
  EXPECT_EQ(closing->lexical_pred->type_of_statement, stmt_kind_assignment);
  ASSERT_NE(closing->lexical_succ, nullptr);
  EXPECT_EQ(closing->lexical_succ->type_of_statement, stmt_kind_assignment);
}

TEST_F(pragma_directives, ACriticalSectionInhibitsTheLoopsInside) {
  EXPECT_EQ(parse("int a[10];\nvoid f(int n) {\n  int i;\n#pragma _LOR critical section\n"
                  "  { for (i = 0; i < n; i++) a[i] = 0; while (n) n--; }\n"
                  "  for (i = 0; i < n; i++) a[i] = 1;\n}\n"),
            "");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[720]", "[721]"}));
  EXPECT_EQ(ir_check(), "");
  const std::vector<block_record*> loops = loop_blocks();
  ASSERT_EQ(loops.size(), 3u);
  std::vector<std::pair<int32_t, const statement_record*>> expected = {
      {90452, loops[0]->block_first}, {90452, loops[1]->block_first}};
  EXPECT_EQ(queued_listing_messages(), expected);
  EXPECT_NE(loops[0]->block_flags2 & directive_inhibit_flag, 0u);
  EXPECT_NE(loops[1]->block_flags2 & directive_inhibit_flag, 0u);
  EXPECT_EQ(loops[2]->block_flags2 & directive_inhibit_flag, 0u);
  // The closing directive stands after the compound statement, before the third loop.
  const std::vector<statement_record*> directives = statements_of_kind(stmt_kind_directive);
  ASSERT_EQ(directives.size(), 2u);
  EXPECT_EQ(directives[1]->lexical_succ, loops[2]->block_first);
}

// The loop options that govern a statement, directly in front of one, are closed after it.
TEST_F(pragma_directives, LoopOptionDirectivesAreClosedAfterTheirStatement) {
  const struct {
    int32_t kind;
    const char* closing;
  } rows[] = {{21, "[806]"}, {23, "[807]"}, {19, "[808]"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    SetUp();
    parse("int a; void f(int n) { n = 1; }\n");
    expression_node* chain = nullptr;
    directive_cell_add(&chain, row.kind, nullptr);
    statement_fragment list;
    directive_statement_make(list, chain);
    statement_fragment statement;
    cstmt_empty_statement(statement);
    cstmt_list_append(list, statement);
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->type_of_statement, stmt_kind_directive);
    EXPECT_EQ(list.first->lexical_succ, statement.first);
    ASSERT_NE(list.last, statement.last);
    EXPECT_EQ(list.last->type_of_statement, stmt_kind_directive);
    EXPECT_EQ(chain_text(list.last->stmt_expression), row.closing);
    EXPECT_EQ(list.flow_first, statement.flow_first);
    EXPECT_EQ(list.flow_last, statement.flow_last);
  }
}

// As the first words of a line the loop options are no item of the line processor.
TEST_F(pragma_directives, LoopOptionsAloneAreUnrecognized) {
  EXPECT_EQ(parse("int a;\nvoid f(int n) {\n#pragma _LOR dependson (a)\n  n = 1;\n}\n"),
            warning(3, "Unrecognized pragma: \"#pragma _LOR dependson ( a )   \"."));
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"text: # pragma _LOR dependson ( a )"}));
}

TEST_F(pragma_directives, ADirectiveThatGovernsNothingIsAppended) {
  // concurrentize governs no statement: no message, no closing directive.
  parse("int a[10];\nvoid f(int n) {\n  int i;\n#pragma _LOR concurrentize\n"
        "  for (i = 0; i < n; i++) a[i] = 0;\n}\n");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[347]"}));
  EXPECT_TRUE(queued_listing_messages().empty());
}

TEST_F(pragma_directives, FindLocalAndSharedCells) {
  parse("int a, b; void f(int n) { n = 1; }\n");
  expression_node* chain = nullptr;
  directive_cell_add(&chain, 6, nullptr);
  expression_node* local = nullptr;
  directive_cell_add(&local, 10, nullptr);  // kind 10: code 829
  expression_node* shared = nullptr;
  directive_cell_add(&shared, 8, nullptr);  // kind 8: code 832
  // A local clause nested in an argument list is found before the chain goes on.
  directive_cell_add(&chain, 15, expr_make_op(local, op_list, nullptr));
  directive_cell_add(&chain, 38, shared);
  EXPECT_EQ(directive_find_local_829(chain), local);
  EXPECT_EQ(directive_find_shared_832(chain), shared);
  EXPECT_EQ(directive_find_local_829(shared), nullptr);
}

}  // namespace
}  // namespace lor::test
