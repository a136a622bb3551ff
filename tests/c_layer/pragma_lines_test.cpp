// Pragma lines: the keyword table, the fate of each '#' line (consumed, parsed, passed through,
// dropped after a warning), the packing pragmas, and the pending directive chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "c_layer/c_parser.hpp"
#include "c_layer/c_pragma_items.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/cpdata.hpp"
#include "foundation/switch_block.hpp"
#include "pragma_test_support.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

using pragma_lines = pragma_fixture;

int32_t lookup(const char* text) { return pragma_keyword_lookup(cs(text)); }

TEST_F(pragma_lines, KeywordTableHoldsTheTextsAndCodes) {
  int32_t count = 0;
  const pragma_keyword_entry* entries = pragma_keyword_entries(count);
  EXPECT_EQ(count, 124);
  std::set<int32_t> codes;
  std::set<std::string> texts;
  for (int32_t i = 0; i < count; ++i) {
    codes.insert(entries[i].code);
    texts.insert(entries[i].text);
  }
  EXPECT_EQ(texts.size(), 124u);
  EXPECT_EQ(codes.size(), 106u);
  EXPECT_EQ(*codes.begin(), -106);
  EXPECT_EQ(*codes.rbegin(), -1);

  EXPECT_EQ(pragma_keyword_table_size(), 124);
  EXPECT_EQ(lookup("serial"), -1);
  EXPECT_EQ(lookup("MESSAGE"), -67);
  EXPECT_EQ(lookup("__LINKAGE"), -68);
  EXPECT_EQ(lookup("_LOR"), -84);
  EXPECT_EQ(lookup("pack"), -106);
  EXPECT_EQ(lookup("Message"), 0);  // letter case counts
  EXPECT_EQ(lookup("omp"), 0);

  // An equal text keeps its first code.
  pragma_keyword_add(cs("serial"), -50);
  EXPECT_EQ(lookup("serial"), -1);
  EXPECT_EQ(pragma_keyword_table_size(), 124);

  // The two words of -94 and -95 are entered only while the VAX pragmas are on.
  switch_block.vax_pragmas = 0;
  pragma_keywords_init();
  EXPECT_EQ(pragma_keyword_table_size(), 122);
  EXPECT_EQ(lookup("extern_model"), 0);
  EXPECT_EQ(lookup("use_linkage"), 0);
}

struct fate_row {
  const char* what;
  const char* lines;          // '#' lines inside the body of f, before "n = 1;"
  std::string warnings;       // what the parse writes (the lines start on line 2)
  std::vector<std::string> directives;  // the directive statements of the unit
};

TEST_F(pragma_lines, EachLineIsConsumedParsedOrPassedThrough) {
  const fate_row rows[] = {
      {"option items with the prefix are consumed", "#pragma _LOR optimize (3) roundoff (2)\n", "", {}},
      {"without the prefix an option item is passed through silently", "#pragma optimize (3)\n", "",
       {"text: # pragma optimize ( 3 )"}},
      {"a parallel directive with the prefix goes to the parser", "#pragma _LOR parallel\n", "",
       {"[738]", "[724]"}},
      {"without the prefix it is unrecognized and passed through", "#pragma parallel\n",
       warning(2, "Unrecognized pragma: \"#pragma parallel   \"."), {"text: # pragma parallel"}},
      {"once is consumed silently", "#pragma once\n", "", {}},
      {"ident lines pass through silently", "#ident \"v1\"\n", "", {"text: # ident \"v1\""}},
      {"a pragma word alone is unrecognized", "#pragma\n", warning(2, "Unrecognized pragma: \"#pragma   \"."),
       {"text: # pragma"}},
      {"so is the prefix alone", "#pragma _LOR\n", warning(2, "Unrecognized pragma: \"#pragma _LOR   \"."),
       {"text: # pragma _LOR"}},
      {"another word is unrecognized", "#pragma omp parallel for\n",
       warning(2, "Unrecognized pragma: \"#pragma omp parallel for   \"."), {"text: # pragma omp parallel for"}},
      {"a word that must end the line", "#pragma _LOR serial x\n",
       warning(2, "Something else found where the End of Directive was expected."),
       {"text: # pragma _LOR serial x"}},
      {"no concurrentize makes a cell and is consumed", "#pragma _LOR no concurrentize\n", "", {"[370]"}},
      {"no vectorize", "#pragma _LOR no vectorize\n", "", {"[379]"}},
      {"no followed by another word", "#pragma _LOR no way\n",
       warning(2, "Unrecognized pragma: \"#pragma _LOR no way   \"."), {"text: # pragma _LOR no way"}},
      {"the print-argument pragmas pass through", "#pragma __printf_args\n", "", {"text: # pragma __printf_args"}},
      {"builtins passes through after setting the switch", "#pragma builtins\n", "", {"text: # pragma builtins"}},
      {"dependencegraph followed by another token goes on there", "#pragma _LOR dependencegraph x\n",
       warning(2, "Something else found where the End of Directive was expected.") +
           warning(2, "Unrecognized pragma: \"#pragma _LOR dependencegraph x   \"."),
       {"text: # pragma _LOR dependencegraph x"}},
      {"a line marker's number before the pragma word", "# 7 $pragma _LOR serial\n", "", {"[422]"}},
      {"padding with names goes to the parser", "#pragma _LOR padding (a, b)\n", "", {"[382](a)(b)"}},
      {"another compiler's message with a string passes through, the next line intact",
       "#pragma message(\"hello there\")\n", "", {"text: # pragma message ( \"hello there\" )"}},
      {"so does one with a blank before its parenthesis", "#pragma message (\"inside\")\n", "",
       {"text: # pragma message ( \"inside\" )"}},
      {"a message word with a list of our form goes to the parser", "#pragma message disable (a, b)\n", "",
       {"[815][804](a)(b)"}},
      {"a dictionary word without its string passes through", "#pragma dictionary x y\n", "",
       {"text: # pragma dictionary x y"}},
      {"a sequential_loop word with more on its line passes through", "#pragma sequential_loop (1)\n", "",
       {"text: # pragma sequential_loop ( 1 )"}},
      {"storage without order", "#pragma _LOR storage (a)\n",
       warning(2, "Unrecognized pragma: \"#pragma _LOR storage ( a )   \"."), {"text: # pragma _LOR storage ( a )"}},
  };
  for (const fate_row& row : rows) {
    SCOPED_TRACE(row.what);
    SetUp();
    const std::string text = std::string("int a, b; void f(int n) {\n") + row.lines + "  n = 1;\n}\n";
    EXPECT_EQ(parse(text), row.warnings);
    EXPECT_EQ(directive_statements(), row.directives);
  }
}

TEST_F(pragma_lines, LineMarkersNeedPlainDigits) {
  // A number with a letter in it is no line marker the scanner takes.
  EXPECT_EQ(parse("int f(void) {\n# 1L\n  return 0;\n}\n"), warning(2, "integer constant expected."));
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"text: # 1L"}));
  // A number alone is a line marker the scanner takes; a number and a word is no pragma.
  SetUp();
  EXPECT_EQ(parse("int f(void) {\n# 12 x\n  return 0;\n}\n"), warning(2, "Unrecognized pragma: \"#12 x   \"."));
}

// The scanner's entry on token lists made by hand.
TEST_F(pragma_lines, LineProcessorResults) {
  parse("int f(void) { return 0; }\n");
  auto line = [](std::vector<token_record*> tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) tokens[i]->right = tokens[i + 1];
    return tokens.front();
  };
  ::testing::internal::CaptureStderr();
  // A line marker's number alone: consumed, nothing kept.
  EXPECT_EQ(pragma_line_process(line({token_make(SHARP, nullptr), token_make(CONSTANT, "12"),
                                      token_make(END_DIRECTIVE, nullptr)})),
            1);
  EXPECT_EQ(pragma_line_chain(), nullptr);
  // A directive for the parser: 0, and the keyword codes are gone again.
  token_record* word = token_make(IDENTIFIER, "parallel");
  EXPECT_EQ(pragma_line_process(line({token_make(SHARP, nullptr), token_make(PRAGMA, nullptr),
                                      token_make(IDENTIFIER, "_LOR"), word, token_make(END_DIRECTIVE, nullptr)})),
            0);
  EXPECT_EQ(word->code, IDENTIFIER);
  // A line that is not a '#' line is unrecognized and passed through.
  EXPECT_EQ(pragma_line_process(line({token_make(IDENTIFIER, "x"), token_make(END_DIRECTIVE, nullptr)})), 1);
  EXPECT_EQ(chain_text(pragma_line_chain()), "text: x");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unrecognized pragma"), std::string::npos);
}

TEST_F(pragma_lines, OptionItemsSetTheFileValues) {
  EXPECT_EQ(parse("#pragma _LOR optimize (3) roundoff (2)\nint f(void) { return 0; }\n"), "");
  EXPECT_EQ(file(17), 3);
  EXPECT_EQ(file(18), 2);
  EXPECT_EQ(directive_symbols(), std::vector<std::string>{});

  SetUp();
  EXPECT_EQ(parse("#pragma optimize (3)\nint f(void) { return 0; }\n"), "");
  EXPECT_EQ(file(17), 0);
  // Passed through at file level, the line is taken over by the declaration after it.
  EXPECT_EQ(directive_symbols(), (std::vector<std::string>{"text: # pragma optimize ( 3 )"}));
}

// The chains of consumed lines wait, in order, for the next statement.
TEST_F(pragma_lines, PendingChainsGoToTheNextStatementInOrder) {
  EXPECT_EQ(parse("int f(int n) {\n#pragma _LOR no concurrentize\n#pragma omp x\n#pragma _LOR no vectorize\n"
                  "  n = 1;\n  n = 2;\n  return n;\n}\n"),
            warning(3, "Unrecognized pragma: \"#pragma omp x   \"."));
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[370]", "text: # pragma omp x", "[379]"}));
  const std::vector<statement_record*> directives = statements_of_kind(stmt_kind_directive);
  ASSERT_EQ(directives.size(), 3u);
  // They stand together before the first assignment.
  EXPECT_EQ(directives[0]->lexical_succ, directives[1]);
  EXPECT_EQ(directives[1]->lexical_succ, directives[2]);
  ASSERT_NE(directives[2]->lexical_succ, nullptr);
  EXPECT_EQ(directives[2]->lexical_succ->type_of_statement, stmt_kind_assignment);
  for (const statement_record* d : directives) EXPECT_NE(d->stmt_flags & stmt_flag_protected, 0u);
  EXPECT_EQ(pragma_line_chain(), nullptr);
  EXPECT_EQ(pragma_pending_list(), nullptr);
}

// A compound statement takes the waiting chains at its brace, and those waiting at its closing
// brace end its list, after its last statement; before a declaration they become text symbols.
TEST_F(pragma_lines, ChainsWaitForABraceADeclarationOrTheUnitEnd) {
  parse("int f(int n) {\n#pragma _LOR no vectorize\n  { n = 1; }\n#pragma omp y\n  return n;\n#pragma omp z\n}\n");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[379]", "text: # pragma omp y", "text: # pragma omp z"}));
  EXPECT_EQ(directive_symbols(), std::vector<std::string>{});
  const std::vector<statement_record*> directives = statements_of_kind(stmt_kind_directive);
  ASSERT_EQ(directives.size(), 3u);
  ASSERT_NE(directives[2]->lexical_pred, nullptr);
  EXPECT_EQ(directives[2]->lexical_pred->type_of_statement, stmt_kind_return);
  SetUp();
  parse("int f(int n) {\n#pragma omp x\n  int i;\n  i = n;\n  return i;\n}\n");
  EXPECT_EQ(directive_statements(), std::vector<std::string>{});
  EXPECT_EQ(directive_symbols(), (std::vector<std::string>{"text: # pragma omp x"}));
}

TEST_F(pragma_lines, UnitStartEmptiesChainsAndSettings) {
  parse("int f(int n) {\n  n = 1;\n#pragma _LOR chunksize (4)\n#pragma _LOR no vectorize\n}\n");
  EXPECT_EQ(pragma_loop_schedule().chunk_size, 4);
  pragma_set_here_scope_flag(true);
  pragma_unit_start();
  EXPECT_EQ(pragma_loop_schedule().chunk_size, 0);
  EXPECT_FALSE(pragma_here_scope_flag());
  EXPECT_EQ(pragma_take_pending_chain(), nullptr);
}

// --- Packing. ---

struct pack_row {
  std::vector<const char*> lines;
  int32_t alignment;  // the member alignment afterwards
  int32_t depth;
  std::string warnings;
  std::vector<std::string> symbols;  // lines that reach the output
};

TEST_F(pragma_lines, PackingPragmasWorkTheAlignmentStack) {
  const pack_row rows[] = {
      {{"#pragma pack (2);"}, 2, 1, "", {}},
      {{"#pragma pack (push)", "#pragma pack (1)"}, 1, 2, "", {}},
      {{"#pragma pack (push)", "#pragma pack (1)", "#pragma pack (pop)"}, 16, 1, "", {}},
      {{"#pragma pack (push, 4)"}, 4, 2, "", {}},
      {{"#pragma pack (2)", "#pragma pack ()"}, 16, 1, "", {}},
      // Only alignments are accepted; any other n is dropped with a warning and reaches no compiler.
      {{"#pragma pack (0)"}, 16, 1, warning(1, "Unrecognized pragma: \"#pragma pack ( 0 )   \"."), {}},
      {{"#pragma pack (3)"}, 16, 1, warning(1, "Unrecognized pragma: \"#pragma pack ( 3 )   \"."), {}},
      {{"#pragma pack (-2)"}, 16, 1, warning(1, "Unrecognized pragma: \"#pragma pack ( - 2 )   \"."), {}},
      {{"#pragma pack (push, 0)"}, 16, 1, warning(1, "Unrecognized pragma: \"#pragma pack ( push , 0 )   \"."), {}},
      {{"#pragma pack (2) x"}, 16, 1, warning(1, "Something else found where the End of Directive was expected."),
       {"text: # pragma pack ( 2 ) x"}},
      {{"#pragma pack 2"}, 16, 1, warning(1, "A left parenthesis was expected but not found."),
       {"text: # pragma pack 2"}},
      {{"#pragma member_alignment save", "#pragma nomember_alignment"}, 1, 2, "", {}},
      {{"#pragma pack (2)", "#pragma member_alignment save", "#pragma nomember_alignment",
        "#pragma member_alignment restore"},
       2, 1, "", {}},
      {{"#pragma pack (4)", "#pragma member_alignment"}, 16, 1, "", {}},
      // A restore at depth 1 changes nothing.
      {{"#pragma member_alignment restore"}, 16, 1, "", {}},
      {{"#pragma member_alignment other"}, 16, 1,
       warning(1, "Unrecognized pragma: \"#pragma member_alignment other   \"."),
       {"text: # pragma member_alignment other"}},
  };
  for (const pack_row& row : rows) {
    SCOPED_TRACE(row.lines[0]);
    SetUp();
    std::string text;
    for (const char* l : row.lines) text += std::string(l) + "\n";
    text += "int f(void) { return 0; }\n";
    const std::string written = parse(text);
    // Warnings name the line of their pragma: compare without the line numbers' variety.
    if (row.warnings.empty()) {
      EXPECT_EQ(written, "");
    } else {
      const std::string tail = row.warnings.substr(row.warnings.find(": file"));
      EXPECT_NE(written.find(tail), std::string::npos) << written;
    }
    EXPECT_EQ(member_alignment_current(), row.alignment);
    EXPECT_EQ(member_alignment_depth(), row.depth);
    EXPECT_EQ(directive_symbols(), row.symbols);
  }
}

// csmith's form around packed structures: the layout between push and pop has the cap.
TEST_F(pragma_lines, PackedStructuresAreLaidOutWithTheCap) {
  EXPECT_EQ(parse("#pragma pack(push)\n#pragma pack(1)\nstruct S { char c; int i; };\n#pragma pack(pop)\n"
                  "struct T { char c; int i; };\nint f(void) { return 0; }\n"),
            "");
  int32_t s = 0;
  int32_t t = 0;
  sym_lookup_text(cs("S"), s, 0, ns_tags);
  sym_lookup_text(cs("T"), t, 0, ns_tags);
  ASSERT_GT(s, 0);
  ASSERT_GT(t, 0);
  EXPECT_EQ(sym_fetch(s)->rank, 5);  // the size in bytes
  EXPECT_EQ(sym_fetch(t)->rank, 8);
  EXPECT_EQ(member_alignment_current(), 16);
}

TEST_F(pragma_lines, SaveAtFullDepthChangesNothing) {
  for (int32_t i = 1; i < member_alignment_stack_size; ++i) member_alignment_push();
  member_alignment_set(2);
  parse("#pragma member_alignment save\nint f(void) { return 0; }\n");
  EXPECT_EQ(member_alignment_depth(), member_alignment_stack_size);
  EXPECT_EQ(member_alignment_current(), 2);
}

TEST_F(pragma_lines, VaxWordsNeedTheirSwitches) {
  switch_block.vax_pragmas = 0;
  EXPECT_EQ(parse("int f(void) {\n#pragma builtins\n  return 0;\n}\n"),
            warning(2, "Unrecognized pragma: \"#pragma builtins   \"."));
  EXPECT_EQ(switch_block.builtins_on, 0);
  SetUp();
  switch_block.vax_pragmas = 1;
  switch_block.builtins_on = 0;
  parse("int f(void) {\n#pragma builtins\n  return 0;\n}\n");
  EXPECT_EQ(switch_block.builtins_on, 1);
  SetUp();
  switch_block.vax_packing = 0;
  EXPECT_EQ(parse("#pragma pack (2)\nint f(void) { return 0; }\n"),
            warning(1, "Unrecognized pragma: \"#pragma pack ( 2 )   \"."));
  EXPECT_EQ(member_alignment_current(), 16);
}

// The pragma says the routine's control flow is not what it looks like: the unit is kept as
// written, as for setjmp.
TEST_F(pragma_lines, UnknownControlFlowKeepsTheUnitAsWritten) {
  unit_set_pass_through(0);
  EXPECT_EQ(parse("int f(void) {\n#pragma unknown_control_flow\n  return 0;\n}\n"),
            warning(2, "not optimized because of pragma unknown_control_flow."));
  EXPECT_EQ(unit_pass_through(), 1);
  EXPECT_EQ(directive_statements(), std::vector<std::string>{});
}

TEST_F(pragma_lines, AssertIgnoreDependence) {
  assertdb_module_init();
  parse("int a, b; int f(int n) {\n#pragma _LOR assert ignore dependence\n  n = 1;\n"
        "#pragma _LOR assert ignore dependence (a, b)\n  return n;\n}\n");
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[322](a)(b)"}));
  // The database's records, in symbol order.
  struct property_record {
    int32_t symbol;
    std::uint32_t props;
    block_record* block;
  };
  std::vector<property_record> added;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 5, 0, nullptr, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    property_record r{};
    assertdb_record_props(it, r.symbol, r.block, r.props);
    added.push_back(r);
  }
  std::sort(added.begin(), added.end(), [](const property_record& x, const property_record& y) {
    return x.symbol < y.symbol;
  });
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0].symbol, 0);
  EXPECT_EQ(added[0].props, 4u);
  EXPECT_EQ(symbol_text(added[1].symbol), "a");
  EXPECT_EQ(symbol_text(added[2].symbol), "b");
  // On the block the next loop will take.
  EXPECT_NE(added[1].block, nullptr);
  EXPECT_EQ(added[1].block, added[2].block);

  // Without the prefix the words pass through; the bare form sets option 11 for the next loop.
  SetUp();
  parse("int f(int n) {\n#pragma _LOR assert ignore dependence\n  while (n) n--;\n  return n;\n}\n");
  EXPECT_EQ(current(11), 0);  // taken by the loop
  ASSERT_EQ(loop_blocks().size(), 1u);
  EXPECT_NE(loop_blocks()[0]->block_flags2 & block_flag2_option11, 0u);
}

}  // namespace
}  // namespace lor::test
