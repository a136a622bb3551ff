// The grammar's tables as bison built them: the counts the parser relies on, the one expected
// conflict, and the token codes against the scanner's.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/c_grammar_tables.hpp"
#include "c_layer/c_grammar_tokens.hpp"
#include "c_layer/c_tokens.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

TEST(ParserGrammar, TableCounts) {
  const c_grammar_table_set& t = c_grammar_tables();
  // and __builtin_va_arg, offsetof's nested member designators, declarations after statements and
  // declarations in a for loop's first clause
  EXPECT_EQ(t.rule_count - c_grammar_rule_offset, 448 + 1 + 5 + 6 + 2);
  EXPECT_EQ(t.state_count, 853);
  EXPECT_EQ(t.token_count, 220);
  EXPECT_EQ(t.nonterminal_count - 1, 127);  // the accepting symbol is bison's own
}

// Symbols: 0 end of input, 1 error, 2 undefined, 3..195 the named tokens, 196..219 the characters.
TEST(ParserGrammar, SymbolNumbering) {
  const c_grammar_table_set& t = c_grammar_tables();
  EXPECT_STREQ(t.symbol_names[1], "error");
  EXPECT_STREQ(t.symbol_names[3], "IDENTIFIER");
  EXPECT_STREQ(t.symbol_names[195], "LAST_TOKEN");
  const std::string characters = "(,)[].&*+-~!/%<>^|?:=;{}";
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int32_t symbol = 196 + static_cast<int32_t>(i);
    EXPECT_EQ(std::string(t.symbol_names[symbol]), std::string("'") + characters[i] + "'");
    EXPECT_EQ(t.translate[static_cast<unsigned char>(characters[i])], symbol) << characters[i];
  }
  EXPECT_EQ(t.translate[0], 0);
  EXPECT_EQ(t.translate[256], c_grammar_error_symbol);
  for (int32_t code : {1, 35, 36, 64, 200, 205, 257}) {  // 35 '#', 36 '$', 64 '@'
    EXPECT_EQ(t.translate[code], c_grammar_undefined_symbol) << code;
  }
  EXPECT_EQ(t.max_token_code, 451) << "codes above it are undefined tokens too";
}

// The grammar declares every named token with the scanner's code: the generated header's values,
// the table's translation and the symbol names all agree with the scanner's c_token_code.
TEST(ParserGrammar, TokenCodesMatchTheScanner) {
  const c_grammar_table_set& t = c_grammar_tables();
  // One row per token, so that the checks below expand once rather than once per token.
  struct token_row {
    const char* name;
    int32_t grammar_code;
    int32_t scanner_code;
  };
#define LOR_TOKENS(X) \
  X(IDENTIFIER) X(CONSTANT) X(STRING_LITERAL) X(SIZEOF) X(__BUILTIN_ALIGNOF) X(PTR_OP) X(INC_OP) X(DEC_OP) \
  X(LEFT_OP) X(RIGHT_OP) X(LE_OP) X(GE_OP) X(EQ_OP) X(NE_OP) X(AND_OP) X(OR_OP) X(MUL_ASSIGN) X(DIV_ASSIGN) \
  X(MOD_ASSIGN) X(ADD_ASSIGN) X(SUB_ASSIGN) X(LEFT_ASSIGN) X(RIGHT_ASSIGN) X(AND_ASSIGN) X(XOR_ASSIGN) \
  X(OR_ASSIGN) X(TYPE_NAME) X(TYPEDEF) X(EXTERN) X(STATIC) X(AUTO) X(REGISTER) X(CHAR) X(SHORT) X(INT) \
  X(LONG) X(SIGNED) X(UNSIGNED) X(FLOAT) X(DOUBLE) X(CONST) X(VOLATILE) X(VOID) X(STRUCT) X(UNION) X(ENUM) \
  X(ELIPSIS) X(CASE) X(DEFAULT) X(IF) X(ELSE) X(SWITCH) X(WHILE) X(DO) X(FOR) X(GLOBALDEF) X(GLOBALREF) \
  X(GLOBALVALUE) X(NOSHARE) X(READONLY) X(ALIGN) X(VARIANTSTRUCT) X(VARIANTUNION) X(GOTO) X(CONTINUE) \
  X(BREAK) X(RETURN) X(LIST_EXPR) X(LONGLONG) X(ASM) X(LONGJMP) X(SETJMP) X(OFFSETOF) X(SHARP) X(MAINPROGRAM) \
  X(TYPE_ARG_FUNC) X(END_DIRECTIVE) X(PRAGMA) X(DOLLAR_PRAGMA) X(SERIAL) X(CONCURRENT) X(VECTOR) X(CALL) \
  X(NO) X(SIDE) X(EFFECTS) X(EXPAND) X(ROUTINE) X(STORAGE) X(PADDING) X(CONCURRENTIZE) X(VECTORIZE) \
  X(PARALLEL) X(SHARED) X(LOCAL) X(BYVALUE) X(REDUCTION) X(PFOR) X(ITERATE) X(ORDERED) X(PSECTIONS) X(PNAME) \
  X(PWAIT) X(CRITICAL) X(ORDER) X(ONE) X(PROCESSOR) X(SYNCHRONIZE) X(SET) X(SCHEDTYPE) X(CHUNKSIZE) \
  X(NUMTHREADS) X(INLINE) X(NOINLINE) X(IPA) X(NOIPA) X(HERE) X(GLOBAL) X(NAME) X(DEPENDSON) X(INDEPENDENT) \
  X(SIMPLE) X(DYNAMIC) X(INTERLEAVE) X(GSS) X(RUNTIME) X(ENTER) X(EXIT) X(GATE) X(DISTINCT) X(ARL) X(ONCE) \
  X(OPTIMIZE) X(ROUNDOFF) X(SCALAROPTIMIZE) X(DEPENDENCEGRAPH) X(ARCLIMIT) X(LIMIT) X(MINCONCURRENT) \
  X(CTHRESHOLD) X(EACH_INVARIANT_IF_GROWTH) X(MAX_INVARIANT_IF_GROWTH) X(MINVECTOR) X(MINVECTORCONCURRENT) \
  X(UNROLL) X(MESSAGE) X(LINKAGE) X(DICTIONARY) X(MODULE) X(ENABLE) X(DISABLE) X(SAVE) X(RESTORE) \
  X(IGNORE_DEPENDENCY) X(SAFE_CALL) X(SEQUENTIAL_LOOP) X(BUILTINS) X(NOBUILTINS) X(STANDARD) X(NOSTANDARD) \
  X(MEMBER_ALIGNMENT) X(NOMEMBER_ALIGNMENT) X(MESSAGE1) X(LINKAGE1) X(DICTIONARY1) X(MODULE1) X(ENABLE1) \
  X(DISABLE1) X(SAVE1) X(RESTORE1) X(IGNORE_DEPENDENCY1) X(SAFE_CALL1) X(SEQUENTIAL_LOOP1) X(BUILTINS1) \
  X(NOBUILTINS1) X(STANDARD1) X(NOSTANDARD1) X(MEMBER_ALIGNMENT1) X(NOMEMBER_ALIGNMENT1) X(LORID) X(REGION) \
  X(LAST) X(UNORDERED) X(BLOCKED) X(SECTION) X(INITIALIZE) X(END) X(UNKNOWNCONTROLFLOW) X(_LOR) \
  X(HOIST_LOOP_INVARIANTS) X(RESTRICT) X(IGNORE) X(LAST_TOKEN)
#define X(name) {#name, static_cast<int32_t>(c_grammar_token::name), static_cast<int32_t>(lor::name)},
  static constexpr token_row rows[] = {LOR_TOKENS(X)};
#undef X
#undef LOR_TOKENS
  for (const token_row& r : rows) {
    EXPECT_EQ(r.grammar_code, r.scanner_code) << r.name;
    EXPECT_EQ(t.translate[r.scanner_code], r.scanner_code - 255) << r.name;
    EXPECT_STREQ(t.symbol_names[r.scanner_code - 255], r.name);
  }
  EXPECT_EQ(std::size(rows), 193u);
}

// A state that can shift the error token has no default reduction, so a lookahead outside its own
// entries is an error there; every other state with reductions has one.
TEST(ParserGrammar, NoDefaultReductionWhereErrorShifts) {
  const c_grammar_table_set& t = c_grammar_tables();
  int32_t error_states = 0;
  for (int32_t state = 0; state < t.state_count; ++state) {
    const int32_t index = t.pact[state] + c_grammar_error_symbol;
    if (t.pact[state] == t.pact_ninf || index < 0 || index > t.last || t.check[index] != c_grammar_error_symbol) {
      continue;
    }
    if (t.table[index] <= 0) continue;
    ++error_states;
    EXPECT_EQ(t.defact[state], 0) << "state " << state;
  }
  EXPECT_GT(error_states, 10);
}

// bison's report: exactly one conflict, the shift-reduce conflict of the dangling else, resolved by
// shifting ELSE.
TEST(ParserGrammar, OnlyTheDanglingElseConflicts) {
  std::ifstream report(LOR_BIN_DIR "/../generated/c_layer/c_grammar.output");
  ASSERT_TRUE(report.good()) << "bison's report is missing";
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) lines.push_back(line);

  std::vector<std::string> conflicts;
  for (const std::string& line : lines) {
    if (line.find("conflicts:") != std::string::npos) conflicts.push_back(line);
  }
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_NE(conflicts[0].find("conflicts: 1 shift/reduce"), std::string::npos) << conflicts[0];
  EXPECT_EQ(conflicts[0].find("reduce/reduce"), std::string::npos);

  // The state named there holds the IF rule with its ELSE, and shifts ELSE.
  const std::string state = "State " + conflicts[0].substr(6, conflicts[0].find(' ', 6) - 6);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != state) ++i;
  ASSERT_LT(i, lines.size()) << state;
  std::string body;
  for (++i; i < lines.size() && lines[i].rfind("State ", 0) != 0; ++i) body += lines[i] + "\n";
  EXPECT_NE(body.find("selection_statement: IF '(' expr ')' statement \xE2\x80\xA2\n"), std::string::npos) << body;
  EXPECT_NE(body.find("ELSE  shift"), std::string::npos) << body;
}

// Each rule of the grammar file carries its number in a comment: the comments run 1..454 in the
// order bison numbers the rules, and the mid-rule actions @1..@18 sit at their numbers.
TEST(ParserGrammar, RuleNumbersInTheGrammarFile) {
  const std::string grammar = test::read_file(test::source_path("src/c_layer/c_grammar.y"));
  const std::size_t rules = grammar.find("\n%%\n");
  ASSERT_NE(rules, std::string::npos);
  const std::regex number_comment(R"(/\*\s*(\d+)[\s:*-])");
  int32_t expected = 1;
  const std::string text = grammar.substr(rules);
  for (std::sregex_iterator m(text.begin(), text.end(), number_comment), end; m != end; ++m) {
    ASSERT_EQ(std::stoi((*m)[1].str()), expected) << "comment " << m->str();
    ++expected;
  }
  EXPECT_EQ(expected - 1, 448 + 1 + 5 + 6 + 2);

  const std::string report = test::read_file(LOR_BIN_DIR "/../generated/c_layer/c_grammar.output");
  const int midrule_rules[18] = {46,  106, 119, 153, 155, 158, 177, 200, 202,
                                 204, 286, 291, 293, 295, 297, 316, 317, 461};
  for (int k = 1; k <= 18; ++k) {
    const std::regex line("\\n +" + std::to_string(midrule_rules[k - 1]) + " \\$?@" + std::to_string(k) + ": ");
    EXPECT_TRUE(std::regex_search(report, line)) << "@" << k;
  }
}

}  // namespace
}  // namespace lor
