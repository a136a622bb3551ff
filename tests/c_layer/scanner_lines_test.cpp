// The scanner's lines: line markers and the line map, the '#' line queue and the pragma line
// processor, line splicing and CR LF across chunk boundaries, the end of the input, and the input
// files themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_layer/scanner_test_support.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

using test::scanned;

class ScannerLines : public test::scanner_fixture {
 protected:
  // The source position of a physical line through the line map.
  static std::pair<int32_t, std::string> source_of(int32_t physical_line) {
    int32_t line = 0;
    char* name = nullptr;
    ctoken_source_position(physical_line, line, name);
    return {line, name};
  }
};

TEST_F(ScannerLines, LineMarkersRemapLinesAndFiles) {
  const std::vector<scanned> tokens = scan(
      "# 12 \"f.c\"\n"            // line 1: the next line is 12 of f.c
      "a\n"                       // 2
      "# 13\n"                    // 3: the number alone keeps f.c
      "b\n"                       // 4
      " \t#  line 7 \"h.c\" 2\n"  // 5: "#line" form with blanks and one flag
      "c\n"                       // 6
      "# 30 \"g.c\" 1 3\n"        // 7: two flags
      "d\n"                       // 8
      "#line 40\n"                // 9
      "@\n");                     // 10
  ASSERT_EQ(tokens.size(), 4u);
  const std::vector<std::pair<int32_t, std::string>> expected = {{12, "f.c"}, {13, "f.c"}, {7, "h.c"}, {30, "g.c"}};
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(source_of(tokens[i].line), expected[i]) << tokens[i];
  EXPECT_EQ(srcline_count(), 5);
  EXPECT_STREQ(cscan_current_file_name(), "g.c");
  // A syntax error right after a marker reports the marker's line and file.
  EXPECT_EQ(errors(), "Error: line 40, column 1, file g.c:  syntax error.\n");
}

TEST_F(ScannerLines, NonMarkersAreHashLinesForTheParser) {
  struct hash_case {
    const char* input;
    std::vector<scanned> expected;
  };
  const std::vector<hash_case> cases = {
      // Three flags after the name: not a line marker.
      {"# 1 \"f.h\" 1 3 4\n",
       {{SHARP, ""},
        {CONSTANT, "1"},
        {IDENTIFIER, "\"f.h\""},
        {CONSTANT, "1"},
        {CONSTANT, "3"},
        {CONSTANT, "4"},
        {END_DIRECTIVE, ""}}},
      {"#line 5 \"a.c\" 1 2\n",
       {{SHARP, ""},
        {IDENTIFIER, "line"},
        {CONSTANT, "5"},
        {IDENTIFIER, "\"a.c\""},
        {CONSTANT, "1"},
        {CONSTANT, "2"},
        {END_DIRECTIVE, ""}}},
      {"# 5 x\n", {{SHARP, ""}, {CONSTANT, "5"}, {IDENTIFIER, "x"}, {END_DIRECTIVE, ""}}},
      // Keywords, operators and strings of a '#' line are identifiers in the queue; the queue gives
      // a word its keyword code back.
      {"#pragma serial int x->y \"s\" 'c' ( , )\nz",
       {{SHARP, ""},
        {PRAGMA, ""},
        {SERIAL, "serial"},
        {INT, "int"},
        {IDENTIFIER, "x"},
        {PTR_OP, "->"},
        {IDENTIFIER, "y"},
        {IDENTIFIER, "\"s\""},
        {CONSTANT, "'c'"},
        {'(', ""},
        {',', ""},
        {')', ""},
        {END_DIRECTIVE, ""},
        {IDENTIFIER, "z"}}},
      // A newline inside a comment does not end the line; "$pragma" is a keyword only here.
      {"  #$pragma a /* x\n */ b\nc",
       {{SHARP, ""},
        {DOLLAR_PRAGMA, ""},
        {IDENTIFIER, "a"},
        {IDENTIFIER, "b"},
        {END_DIRECTIVE, ""},
        {IDENTIFIER, "c"}}},
      // An unterminated string in a '#' line stays a string literal.
      {"#pragma \"ab\n", {{SHARP, ""}, {PRAGMA, ""}, {STRING_LITERAL, "\"ab"}, {END_DIRECTIVE, ""}}},
      // The input ends inside a '#' line: the line ends there.
      {"#pragma x", {{SHARP, ""}, {PRAGMA, ""}, {IDENTIFIER, "x"}, {END_DIRECTIVE, ""}}},
  };
  for (const hash_case& c : cases) {
    test::scanner_start_clean();
    EXPECT_EQ(scan(c.input), c.expected) << c.input;
    EXPECT_EQ(srcline_count(), 0) << c.input;
    EXPECT_EQ(cscan_queue_head(), nullptr) << c.input;
    EXPECT_EQ(cscan_in_pragma_line(), 0) << c.input;
  }
  EXPECT_EQ(cscan_more_input(), 0);
}

// A pragma line processor that records the line's text and consumes lines that mention "drop";
// it marks a word "mark" with a negative code.
std::string processed_lines;
std::uint8_t test_processor(token_record* list) {
  processed_lines += token_text(list);
  processed_lines += '|';
  bool drop = false;
  for (token_record* t = list; t != nullptr; t = t->right) {
    if (t->text != nullptr && std::strcmp(t->text, "drop") == 0) drop = true;
    if (t->text != nullptr && std::strcmp(t->text, "mark") == 0) t->code = -7;
  }
  return drop ? 1 : 0;
}

TEST_F(ScannerLines, PragmaLineProcessorConsumesOrHandsOverTheQueue) {
  processed_lines.clear();
  cscan_set_pragma_line_processor(test_processor);
  EXPECT_EQ(scan("#pragma drop this\na\n#pragma serial mark\nb"), (std::vector<scanned>{{IDENTIFIER, "a"},
                                                                                        {SHARP, ""},
                                                                                        {PRAGMA, ""},
                                                                                        {SERIAL, "serial"},
                                                                                        {IDENTIFIER, "mark"},
                                                                                        {END_DIRECTIVE, ""},
                                                                                        {IDENTIFIER, "b"}}));
  EXPECT_EQ(processed_lines, "#pragma drop this   |#pragma serial mark   |");
}

TEST_F(ScannerLines, PragmaIdentifierListModeAndKeywordToIdentifier) {
  open("#pragma a\n");
  EXPECT_EQ(cscan_next_token(), SHARP);
  token_record* pragma = cscan_queue_head();
  ASSERT_NE(pragma, nullptr);
  cscan_set_pragma_ids_as_names(1);
  // The head token carries its keyword as its text and reaches the parser as the name it spells.
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  EXPECT_STREQ(cscan_current_token()->text, "pragma");
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  EXPECT_EQ(cscan_next_token(), END_DIRECTIVE);
  EXPECT_EQ(cscan_next_token(), 0);

  // Only codes from PRAGMA on become identifiers; the first keyword of a text in code order wins.
  token_record* t = token_make(MESSAGE1, nullptr);
  cscan_keyword_to_identifier(t);
  EXPECT_EQ(t->code, IDENTIFIER);
  EXPECT_STREQ(t->text, "MESSAGE");
  token_record* v = token_make(VOID, nullptr);
  cscan_keyword_to_identifier(v);
  EXPECT_EQ(v->code, VOID);
  EXPECT_EQ(v->text, nullptr);
}

TEST_F(ScannerLines, SplicingAndCrLfAcrossChunkBoundaries) {
  // The 8192nd character of the first chunk is a backslash (then a CR): the pair is completed by
  // the next chunk and still removed.
  const std::string long_name(cscan_chunk_size - 1, 'a');
  EXPECT_EQ(scan(long_name + "\\\nb c\\\nd"),
            (std::vector<scanned>{{IDENTIFIER, long_name + "b"}, {IDENTIFIER, "cd"}}));
  test::scanner_start_clean();
  EXPECT_EQ(scan(long_name + "\\\r\nb"), (std::vector<scanned>{{IDENTIFIER, long_name + "b"}}));
  // A CR LF line marker is a line marker, also with the CR at the end of the first chunk.
  test::scanner_start_clean();
  const std::string pad(cscan_chunk_size - 1, ' ');
  const std::vector<scanned> tokens = scan(pad + "\r\n# 9 \"m.c\"\r\nx\r\n");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].line, 3);
  EXPECT_EQ(source_of(3), (std::pair<int32_t, std::string>{9, "m.c"}));
  // Two backslashes before a newline stay; a backslash at the very end of the input stays.
  test::scanner_start_clean();
  EXPECT_EQ(scan("\"a\\\\\nb\\"), (std::vector<scanned>{{STRING_LITERAL, "\"a\\\\"}, {IDENTIFIER, "b"}}));
  EXPECT_NE(errors().find("Newline encountered in string literal."), std::string::npos);
  EXPECT_NE(errors().find("line 2, column 2"), std::string::npos);
}

TEST_F(ScannerLines, MarkerNamesAreCutTo511Characters) {
  const std::string name(600, 'n');
  scan("# 3 \"" + name + "\"\nx");
  EXPECT_EQ(std::string(cscan_current_file_name()), name.substr(0, 511));
  EXPECT_EQ(source_of(2).second, name.substr(0, 511));
}

// A marker's name keeps an escaped quote: cut at it, the name copied into the printed line
// directives would end inside the quotes and the directive would not be C.
TEST_F(ScannerLines, MarkerNamesKeepEscapedQuotes) {
  scan("# 3 \"we\\\"ird.c\" 1\nx");
  EXPECT_STREQ(cscan_current_file_name(), "we\\\"ird.c");
  EXPECT_EQ(source_of(2).second, "we\\\"ird.c");
}

TEST_F(ScannerLines, OpeningClosingAndTheEndOfInput) {
  EXPECT_EQ(Lexinit((dir_.file("missing.c") + "   ").c_str()), 1);
  EXPECT_EQ(Lexinit("  "), 0);

  // The name is taken up to its first blank; a second file restarts the scanner at line 1.
  test::write_file(dir_.file("one.c"), "a\nb");
  test::write_file(dir_.file("two.c"), "c");
  ASSERT_EQ(Lexinit((dir_.file("one.c") + "   ").c_str()), 0);
  cscan_set_more_input(1);
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  EXPECT_EQ(cscan_current_line(), 1);
  ASSERT_EQ(Lexinit(dir_.file("two.c").c_str()), 0);
  EXPECT_STREQ(cscan_current_file_name(), dir_.file("two.c").c_str());
  EXPECT_EQ(cscan_next_token(), IDENTIFIER);
  EXPECT_STREQ(cscan_current_token()->text, "c");
  EXPECT_EQ(cscan_current_token()->line, 1);
  EXPECT_EQ(cscan_next_token(), 0);
  EXPECT_EQ(cscan_more_input(), 0);
  EXPECT_EQ(cscan_next_token(), 0);
  EXPECT_EQ(Lexclose(dir_.file("two.c").c_str()), 0);
  EXPECT_EQ(Lexclose(" "), 0);
}

// Fatal errors of the scanning machinery write their text alone (no closing banner) and end the
// process with status 1, or with the higher severity the run had reached before.
TEST_F(ScannerLines, FatalErrorsWriteTheirTextAndEndWithStatusOneOrHigher) {
  struct fatal_case {
    const char* what;
    bool directory;  // the input is a directory, so reading it fails; else a token overflows the buffer
    int32_t severity_before;
    int status;
    const char* text;
  };
  const fatal_case cases[] = {
      {"overflow", false, 0, 1, "fatal error - scanner input buffer overflow\n"},
      {"overflow after errors", false, severity_errors, 2, "fatal error - scanner input buffer overflow\n"},
      {"read failure", true, 0, 1, "read() in flex scanner failed\n"},
      {"read failure after warnings", true, severity_warnings, 1, "read() in flex scanner failed\n"},
      {"read failure after errors", true, severity_errors, 2, "read() in flex scanner failed\n"},
      {"read failure after an I/O error", true, severity_io, 6, "read() in flex scanner failed\n"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::scanner_start_clean();
    if (c.directory) {
      ASSERT_EQ(Lexinit(dir_.path().c_str()), 0);
    } else {
      open("\"" + std::string(cscan_buffer_size + 10, 'x') + "\"\n");
    }
    const test::child_result r = test::run_in_child([&] {
      rt_errors_reset();
      rt_raise_exit_severity(c.severity_before);
      test::scan_all();
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.text);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace lor
