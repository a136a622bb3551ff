// Tokens and C diagnostics: the code and message tables, token records, the text of token trees and
// '#' lines, and the exact error, warning and syntax-error lines with their counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "c_layer/scanner_test_support.hpp"

namespace lor {
namespace {

class Tokens : public test::scanner_fixture {
 protected:
  static token_record* tok(int32_t code, const char* text = nullptr, token_record* left = nullptr,
                           token_record* right = nullptr) {
    token_record* t = token_make(code, text);
    if (t->text == nullptr && text != nullptr) t->text = const_cast<char*>(text);
    t->left = left;
    t->right = right;
    return t;
  }
  static token_record* id(const char* name) { return tok(IDENTIFIER, name); }

  // Runs the report and returns what it wrote on the error stream.
  template <class F>
  static std::string written(F report) {
    ::testing::internal::CaptureStderr();
    report();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Tokens, MessageAndKeywordTables) {
  int32_t count = 0;
  for (int32_t n = -5; n < 300; ++n) {
    if (c_message_text(n) != nullptr) ++count;
  }
  EXPECT_EQ(count, c_message_count);
  EXPECT_EQ(count, 180);
  EXPECT_STREQ(c_message_text(0), "no error.");
  EXPECT_STREQ(c_message_text(14), "missing \";\" on declaration.");
  EXPECT_STREQ(c_message_text(145), "the character \"$\" is not allowed in identifier names.");
  EXPECT_STREQ(c_message_text(168), "maximim hoist_loop_invariants of 3 assumed.");
  EXPECT_STREQ(c_message_text(175), "\"%s\" must have function type.");
  EXPECT_STREQ(c_message_text(179), "a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken.");
  EXPECT_STREQ(c_message_text(176),
               "a structure or union with a const member would have to be assigned; its initializer must be constant.");

  struct keyword_row {
    int32_t code;
    const char* text;
  };
  const std::vector<keyword_row> rows = {
      {IDENTIFIER, nullptr},
      {STRING_LITERAL, nullptr},
      {SIZEOF, "sizeof"},
      {__BUILTIN_ALIGNOF, "__builtin_alignof"},
      {PTR_OP, "->"},
      {OR_ASSIGN, "|="},
      {TYPE_NAME, "(TYPE CAST)"},
      {ELIPSIS, "..."},
      {ALIGN, "_align"},
      {LIST_EXPR, ","},
      {LONGLONG, "long long"},
      {SHARP, "#"},
      {END_DIRECTIVE, " "},
      {DOLLAR_PRAGMA, "$pragma"},
      {MESSAGE, "message"},
      {MESSAGE1, "MESSAGE"},
      {LORID, "lorid"},
      {_LOR, "_LOR"},
      {RESTRICT, "restrict"},
      {IGNORE, "ignore"},
      {LAST_TOKEN, " "},
      {257, nullptr},
      {451, nullptr},
  };
  for (const keyword_row& r : rows) {
    const char* text = ctoken_keyword_text(r.code);
    if (r.text == nullptr)
      EXPECT_EQ(text, nullptr) << r.code;
    else
      EXPECT_STREQ(text, r.text) << r.code;
  }
  EXPECT_EQ(LAST_TOKEN, 450);
  EXPECT_EQ(TYPE_NAME, 284);
  EXPECT_EQ(SHARP, 331);
  EXPECT_EQ(RESTRICT, 448);
}

TEST_F(Tokens, OperatorTable) {
  ctoken_operator_table_init();
  const std::vector<std::pair<int32_t, int32_t>> rows = {
      {')', 201},       {'[', 202},       {'(', 203},      {'.', 204},   {205, 205}, {'?', 206}, {':', 207},
      {',', 208},       {LIST_EXPR, 208}, {209, 209},      {214, 214},   {'*', 215}, {'-', 219}, {LEFT_OP, 220},
      {'<', 222},       {NE_OP, 227},     {'|', 230},      {OR_OP, 232}, {'=', 235}, {237, 237}, {MUL_ASSIGN, 241},
      {OR_ASSIGN, 250}, {';', 0},         {IDENTIFIER, 0}, {-1, 0},      {450, 0},
  };
  for (const auto& [token_code, op] : rows) EXPECT_EQ(ctoken_operator_code(token_code), op) << token_code;
}

TEST_F(Tokens, TokenMakeKeepsTextOnlyForTextCodes) {
  open("  x");
  ASSERT_EQ(cscan_next_token(), IDENTIFIER);  // the scanner now stands at line 1, token start column 2
  token_record* t = token_make(CONSTANT, "42");
  EXPECT_STREQ(t->text, "42");
  EXPECT_EQ(t->line, 1);
  EXPECT_EQ(t->column, 3);
  EXPECT_EQ(t->left, nullptr);
  EXPECT_EQ(t->exp.exp, nullptr);
  EXPECT_EQ(t->extra().specifier_c, 0);
  for (int32_t code :
       std::vector<int32_t>{IDENTIFIER, STRING_LITERAL, TYPE_NAME, ASM, LONGJMP, SETJMP, TYPE_ARG_FUNC}) {
    EXPECT_STREQ(token_make(code, "w")->text, "w") << code;
  }
  for (int32_t code : std::vector<int32_t>{INT, SHARP, '+', PRAGMA, 214})
    EXPECT_EQ(token_make(code, "w")->text, nullptr) << code;
  EXPECT_EQ(cparser_temp_alloc_n(0), nullptr);
  const counted_string* d = cstring_descriptor_new("abc");
  EXPECT_EQ(d->length(), 3);
  EXPECT_EQ(std::string(d->addr, 3), "abc");
}

// An expression statement's operand records come back for the next tokens: names, constants,
// operators and calls with their argument lists under the root; not what is under a member
// access, nor the token messages are reported on. A token no tree holds comes back alone.
TEST_F(Tokens, ReleasedOperandsAreReusedAndMembersKeepTheirTokens) {
  token_record* base = id("p");
  token_record* field = id("m");
  token_record* member = tok(PTR_OP, nullptr, base, field);
  token_record* callee = id("g");
  token_record* y = id("y");
  token_record* comma = tok(',', nullptr, y);
  token_record* arguments = tok(LIST_EXPR, nullptr, comma, member);
  token_record* call = tok('(', nullptr, callee, arguments);
  token_record* x = id("x");
  token_record* k = tok(CONSTANT, "2");
  token_record* sum = tok('+', nullptr, x, call);
  token_record* product = tok('*', nullptr, sum, k);
  token_record* reported = id("r");
  token_record* root = tok('=', nullptr, reported, product);
  c_set_diagnostic_token(reported);
  token_release_operands(root);
  EXPECT_EQ(root->left, nullptr);
  EXPECT_EQ(root->right, nullptr);
  EXPECT_EQ(root->code, '=');
  // The member access and everything under it stay as they were.
  EXPECT_EQ(member->code, PTR_OP);
  EXPECT_EQ(member->left, base);
  EXPECT_EQ(member->right, field);
  EXPECT_STREQ(base->text, "p");
  EXPECT_EQ(reported->code, IDENTIFIER);
  // x, 2, +, *, the call, g, the list, its ',' and y: nine records.
  std::vector<token_record*> released{x, k, sum, product, call, callee, arguments, comma, y};
  std::vector<token_record*> handed;
  for (int n = 0; n < 9; ++n) {
    token_record* t = token_make(CONSTANT, "7");
    EXPECT_EQ(t->code, CONSTANT);
    EXPECT_EQ(t->left, nullptr);
    EXPECT_EQ(t->right, nullptr);
    EXPECT_STREQ(t->text, "7");
    handed.push_back(t);
  }
  for (token_record* t : released) EXPECT_NE(std::find(handed.begin(), handed.end(), t), handed.end());
  token_record* fresh = token_make(IDENTIFIER, "z");
  for (token_record* kept : {root, member, base, field, reported}) EXPECT_NE(fresh, kept);
  // A lone token comes back; one with arms, or the one messages are reported on, does not. An
  // expression statement's token comes back once the list has it; another statement's, or a name
  // (a label's token), does not.
  token_record* semicolon = tok(';');
  token_record* with_arms = tok('+', nullptr, id("a"));
  token_record* statement = tok('=');
  token_record* other_statement = tok(IF);
  token_record* label = id("L");
  token_release(semicolon);
  token_release(with_arms);
  token_release(reported);
  token_release_statement(statement);
  token_release_statement(other_statement);
  token_release_statement(label);
  EXPECT_EQ(token_make(CONSTANT, "8"), statement);
  EXPECT_EQ(token_make(CONSTANT, "8"), semicolon);
  for (token_record* kept : {with_arms, reported, other_statement, label}) EXPECT_NE(token_make(CONSTANT, "8"), kept);
  // Records given back before the pool was emptied are never handed out after it.
  token_release_operands(tok('-', nullptr, id("a"), id("b")));
  cparser_pools_reset();
  token_record* after = token_make(IDENTIFIER, "c");
  EXPECT_STREQ(after->text, "c");
  EXPECT_EQ(after->left, nullptr);
  c_set_diagnostic_token(nullptr);
}

// The declaration and statement fields are made on the first use that may write them; a read
// through a const token makes nothing. A record handed out again starts without them.
TEST_F(Tokens, DeclarationFieldsAreMadeOnFirstUse) {
  token_record* t = token_make(IDENTIFIER, "a");
  EXPECT_EQ(t->more, nullptr);
  const token_record& view = *t;
  EXPECT_EQ(view.extra().specifier_c, 0);
  EXPECT_EQ(view.extra().fragment.first, nullptr);
  EXPECT_EQ(t->more, nullptr);
  t->extra().specifier_c = 0x80;
  t->extra().k_print_flags = 3;
  ASSERT_NE(t->more, nullptr);
  EXPECT_EQ(view.extra().specifier_c, 0x80);
  EXPECT_EQ(view.extra().specifier_a, 0);
  EXPECT_EQ(token_make(IDENTIFIER, "b")->more, nullptr);
  token_release(t);
  token_record* again = token_make(CONSTANT, "1");
  ASSERT_EQ(again, t);
  EXPECT_EQ(again->more, nullptr);
  EXPECT_EQ(std::as_const(*again).extra().k_print_flags, 0);
}

// Texts share pieces of the pool: each keeps its own characters and terminator however many
// follow it, short or long, and after the pool is emptied.
TEST_F(Tokens, TextsKeepTheirCharactersWhenPacked) {
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> texts;
    std::vector<token_record*> tokens;
    for (int n = 0; n < 3000; ++n) {
      const std::size_t length = n % 500 == 7 ? 600 + n : n % 100 == 3 ? 300 : 0;
      texts.push_back(length != 0 ? std::string(length, static_cast<char>('a' + n % 26)) : "n" + std::to_string(n));
      tokens.push_back(token_make_n(n % 2 == 0 ? IDENTIFIER : CONSTANT, texts.back().c_str(),
                                    static_cast<int32_t>(texts.back().size())));
    }
    tokens.push_back(token_make(STRING_LITERAL, nullptr));
    for (std::size_t n = 0; n < texts.size(); ++n) ASSERT_STREQ(tokens[n]->text, texts[n].c_str()) << n;
    EXPECT_STREQ(tokens.back()->text, "");
    cparser_pools_reset();
  }
}

TEST_F(Tokens, TextOfTreesAndHashLines) {
  token_record* a = id("a");
  token_record* b = id("b");
  struct text_case {
    token_record* tree;
    const char* text;
  };
  const std::vector<text_case> cases = {
      {tok('+', nullptr, a, b), "a+b"},
      {tok('(', nullptr, id("f"), id("x")), "f( x )"},
      {tok('[', nullptr, id("a"), id("i")), "a[ i ]"},
      {tok(')', nullptr, id("ignored"), id("a")), "( a )"},
      {tok(214, nullptr, id("t"), id("x")), "(TYPE CAST)x"},
      {tok(209, nullptr, nullptr, id("x")), "x"},
      {tok(',', nullptr, tok(',', nullptr, id("a"), id("b")), id("c")), "a, b, c"},
      {tok(LIST_EXPR, nullptr, id("a"), nullptr), "a"},
      {tok(PTR_OP, nullptr, id("p"), id("m")), "p->m"},
      {tok(IDENTIFIER, "f", id("left"), id("arg")), "f(arg)"},
      {tok(SIZEOF, nullptr, id("x"), id("y")), "sizeof"},
      {tok(PRAGMA, nullptr), "pragma "},
      {tok(END_DIRECTIVE, nullptr), ""},
      {tok('=', nullptr, id("x"), tok(SERIAL, "serial")), "x=serial"},
      {nullptr, ""},
  };
  for (const text_case& c : cases) EXPECT_STREQ(token_text(c.tree), c.text);

  // A '#' line: every piece followed by one blank, END_DIRECTIVE giving two.
  token_record* line = tok(SHARP);
  line->right = tok(PRAGMA);
  line->right->right = tok(IDENTIFIER, "serial");
  line->right->right->right = tok('(');
  line->right->right->right->right = tok(END_DIRECTIVE);
  EXPECT_STREQ(token_text(line), "#pragma serial (   ");

  // A long list needs no deep recursion.
  token_record* list = id("x");
  for (int i = 0; i < 100000; ++i) list = tok(',', nullptr, list, id("y"));
  EXPECT_EQ(std::strlen(token_text(list)), 1u + 100000u * 3u);
}

TEST_F(Tokens, ErrorAndWarningLines) {
  scan("# 40 \"g.c\"\nz");
  token_record* z = cscan_current_token();
  ASSERT_NE(z, nullptr);
  token_record* sum = tok('+', nullptr, id("a"), id("b"));
  sum->line = z->line;
  const std::string heading = "line 40: file g.c: ";

  EXPECT_EQ(written([&] { c_report_error(1, sum); }), "Error: " + heading + "a+b is not an lvalue.\n");
  EXPECT_EQ(written([&] { c_report_warning(43, sum); }),
            "Warning: " + heading + "operands of a+b have incompatible types.\n");
  EXPECT_EQ(written([&] { c_report_error(180, sum); }), "Error: " + heading + "unknown error# 180.\n");
  EXPECT_EQ(written([&] { c_report_error(-1, sum); }), "Error: " + heading + "unknown error# -1.\n");
  EXPECT_EQ(written([&] { c_report_error(6, sum); }), "Error: " + heading + "structure field can not be a function.\n");
  // Without a token: line -1, the scanner's file and "UNKNOWN".
  EXPECT_EQ(written([&] { c_report_error(31, nullptr); }), "Error: line -1: file g.c: UNKNOWN undefined.\n");
  EXPECT_EQ(c_error_count(), 5);
  EXPECT_EQ(c_warning_count(), 1);

  // Severing shows the operator alone and puts the arms back.
  token_record* left = sum->left;
  EXPECT_EQ(written([&] { c_error_token(1, sum, 1); }), "Error: " + heading + "+ is not an lvalue.\n");
  EXPECT_EQ(sum->left, left);
  EXPECT_EQ(written([&] { c_warning_token(1, sum, 0); }), "Warning: " + heading + "a+b is not an lvalue.\n");
  c_set_diagnostic_token(sum);
  EXPECT_EQ(written([&] { c_error_at_current(43); }),
            "Error: " + heading + "operands of a+b have incompatible types.\n");
  EXPECT_EQ(written([&] { c_warning_at_current(6); }),
            "Warning: " + heading + "structure field can not be a function.\n");

  // A message already given on this line (since the messages moved to it) is not given again,
  // nor counted; on another line it is.
  const int32_t errors_so_far = c_error_count();
  const int32_t warnings_so_far = c_warning_count();
  EXPECT_EQ(written([&] { c_warning_token(1, sum, 0); }), "");
  EXPECT_EQ(written([&] { c_error_at_current(43); }), "");
  EXPECT_EQ(c_error_count(), errors_so_far);
  EXPECT_EQ(c_warning_count(), warnings_so_far);
  token_record* later = tok('+', nullptr, id("a"), id("b"));
  later->line = z->line + 1;
  EXPECT_EQ(written([&] { c_report_error(1, later); }), "Error: line 41: file g.c: a+b is not an lvalue.\n");
  EXPECT_EQ(c_error_count(), errors_so_far + 1);

  // Suppressed warnings write nothing and count nothing.
  switch_block.c_warnings_off = 1;
  const int32_t warnings = c_warning_count();
  EXPECT_EQ(written([&] { c_report_warning(43, sum); }), "");
  EXPECT_EQ(c_warning_count(), warnings);

  // The token's text is cut so that the message keeps 255 characters.
  const std::string long_name(400, 'q');
  token_record* q = tok(IDENTIFIER, long_name.c_str());
  q->line = z->line;
  const std::string line = written([&] { c_report_error(1, q); });
  const std::string text = " is not an lvalue.\n";
  EXPECT_EQ(line, "Error: " + heading + std::string(257 - 20, 'q') + text);
}

TEST_F(Tokens, SyntaxErrorLine) {
  scan("\n\n# 7 \"s.c\"\n  int");
  EXPECT_EQ(written([] { c_report_syntax_error("parse error"); }),
            "Error: line 7, column 5, file s.c:  syntax error.\n");
  EXPECT_EQ(c_error_count(), 1);
  // Nesting too deep for the parser's stack says so in the line.
  EXPECT_EQ(written([] { c_report_syntax_error(c_parser_stack_overflow_text); }),
            "Error: line 7, column 5, file s.c:  syntax error (parser stack overflow).\n");
}

}  // namespace
}  // namespace lor
