// Formatted I/O calls rewritten into putc/fputs and I/O runtime calls: C functions parsed after a
// small stand-in for the stdio declarations, the phase run on each unit, the units printed. The
// format scans and entry choices are also driven directly. Running rewritten programs against the
// originals is the e2e test tests/e2e/io_calls.sh.
#include "c_layer/iostrength.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/lio_format.hpp"
#include "c_layer/unit_print_support.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "options/file_options.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "options/resolve_files.hpp"
#include "output/cprint_lio_includes.hpp"

namespace lor::test {
namespace {

// The rewriting needs the type FILE in the unit, and the casts in the expected text, (struct
// _IO_FILE  *), spell out this typedef. g is declared for the test that puts a call into an
// argument.
const char* const stdio_prelude =
    "typedef struct _IO_FILE FILE;\n"
    "struct _IO_FILE { int flags; };\n"
    "extern FILE *stdin;\n"
    "extern FILE *stdout;\n"
    "int printf(const char *, ...);\n"
    "int fprintf(FILE *, const char *, ...);\n"
    "int sprintf(char *, const char *, ...);\n"
    "int scanf(const char *, ...);\n"
    "int fscanf(FILE *, const char *, ...);\n"
    "int sscanf(const char *, const char *, ...);\n"
    "int puts(const char *);\n"
    "int fputs(const char *, FILE *);\n"
    "int putc(int, FILE *);\n"
    "int g(void);\n";

class IoStrength : public unit_print_fixture {
 protected:
  // The default stdio names are in force unless a test calls set_stdio again, which replaces them.
  void SetUp() override {
    unit_print_fixture::SetUp();
    set_stdio(stdio_default_names);
  }
  // The name chain and the architecture text are global option state. They are cleared here so
  // that the next test does not inherit them.
  void TearDown() override {
    opt_stdio_chain_reset();
    option_cells.arch_text = option_text{};
    unit_print_fixture::TearDown();
  }

  // The stdio name list as the option resolution leaves it ("" for no option).
  static void set_stdio(const char* names) {
    // Without the reset the names would be added to those that SetUp has already put on the chain.
    opt_stdio_chain_reset();
    // The chain is read-only outside the options; the test fills it as the resolution does.
    name_list& chain = const_cast<name_list&>(opt_stdio_chain());
    // An empty list leaves the chain empty, which is the state without the stdio option.
    if (*names != '\0') chain.count = opt_append_name_list(cs(names), chain.head);
  }
  static void set_architecture(const char* name) {
    // The cell is emptied first so that nothing of a longer earlier name remains. The length is
    // stored apart from the text, and the two must agree.
    option_cells.arch_text = option_text{};
    option_cells.arch_text.text.assign(cs(name));
    option_cells.arch_text.length = static_cast<int32_t>(std::char_traits<char>::length(name));
  }

  // The printed file with the phase run on every unit at scalar level `level`; the numbers of the
  // messages reported go to messages_.
  std::string rewritten(const std::string& body, bool prelude = true, std::uint32_t level = feature_scalaropt_1) {
    // messages_ describes the latest run only, so a test must read it before it calls rewritten or
    // statements again.
    messages_.clear();
    // The callback runs for each unit between parsing and printing, so the printed text shows the
    // phase's changes.
    return print_file((prelude ? std::string(stdio_prelude) : std::string()) + body + "\n", [this, level] {
      // The level must be set before the phase runs: at level 0 the phase changes nothing.
      unit_blocks_set_features(level);
      iostrength_phase();
      // Stored notations are numbered from 1 up to and including the count.
      for (int32_t k = 1; k <= notation_stored_count(); ++k) {
        const message_record* m = notation_stored(k);
        // Class and identifier are packed into one number: class 23 with identifier 605 becomes
        // 230605, the form the tests compare.
        messages_.push_back(m->message_class * 10000 + m->identifier);
      }
    });
  }
  // The statements of the function f (after its declarations), one per line without indentation.
  std::string statements(const std::string& body, bool prelude = true) {
    return statements_of(rewritten(body, prelude));
  }
  // Cuts the statements of f out of a printed file. It finds f at the start of a line, skips
  // everything up to the separator after the declarations, then collects lines without their
  // indentation until the closing brace in the first column. If f is not in the text, the result
  // is empty.
  static std::string statements_of(const std::string& printed) {
    const std::size_t start = printed.find("\nvoid f(");
    std::string out;
    bool in_body = false;
    // A missing f puts the position at the end of the text, so the loop does not run; otherwise +
    // 1 steps over the newline that belongs to the search text.
    std::size_t line = start == std::string::npos ? printed.size() : start + 1;
    while (line < printed.size()) {
      std::size_t end = printed.find('\n', line);
      if (end == std::string::npos) end = printed.size();
      std::string text = printed.substr(line, end - line);
      line = end + 1;
      // The comparison takes the whole line, so the indented brace of an inner block does not end
      // the body.
      if (text == "}") break;
      if (!in_body) {
        // The separator is a line that holds blanks only. A completely empty line does not count,
        // and the separator itself is not collected.
        in_body = text.find_first_not_of(' ') == std::string::npos && !text.empty();
        continue;
      }
      // For a line of blanks find_first_not_of gives npos, which substr would reject by throwing;
      // the minimum turns it into an empty line.
      out += text.substr(std::min(text.find_first_not_of(' '), text.size())) + "\n";
    }
    return out;
  }

  // Filled by the callback in rewritten, in the order of reporting, over all units of the file.
  std::vector<int32_t> messages_;
};

struct rewrite_case {
  // Goes into the generated test name through case_name and into the failure text.
  const char* name;
  // An empty string stands for no stdio option at all, in which case no call is changed.
  const char* stdio;         // the names listed with the stdio option
  const char* architecture;  // "" none
  const char* body;
  const char* expected;      // the statements of f afterwards
};

// Several rows turn on the threshold for writing a literal as single putc calls. abcdef has 6
// characters: over 5 it is one fputs, under ibm's 10 it is six putc calls. For puts the added
// newline counts too, so hello is 6 and stays a puts call under 5, while hi is 3 and is split. The
// architecture picks the threshold, and an unknown one leaves the switch's value in force.
const rewrite_case rewrite_cases[] = {
    {"letters, a d conversion and a newline under the threshold 5", stdio_default_names, "",
     "void f(int i) { printf(\"ab%d\\n\", i); }",
     "putc( 'a', stdout );\nputc( 'b', stdout );\n__LIOpi( i, stdout );\nputc( '\\n', stdout );\n"},
    {"a literal of six characters is one fputs under the threshold 5", stdio_default_names, "",
     "void f(void) { printf(\"abcdef\"); }", "fputs( \"abcdef\", stdout );\n"},
    {"and six putc calls for the target ibm", stdio_default_names, "ibm", "void f(void) { printf(\"abcdef\"); }",
     "putc( 'a', stdout );\nputc( 'b', stdout );\nputc( 'c', stdout );\nputc( 'd', stdout );\n"
     "putc( 'e', stdout );\nputc( 'f', stdout );\n"},
    {"puts of hello is six putc calls under the threshold 10", stdio_default_names, "ibm",
     "void f(void) { puts(\"hello\"); }",
     "putc( 'h', stdout );\nputc( 'e', stdout );\nputc( 'l', stdout );\nputc( 'l', stdout );\n"
     "putc( 'o', stdout );\nputc( '\\n', stdout );\n"},
    {"and stays under the threshold 5", stdio_default_names, "sun", "void f(void) { puts(\"hello\"); }",
     "puts( \"hello\" );\n"},
    {"an unknown target takes the switch's threshold", stdio_default_names, "cray", "void f(void) { puts(\"hi\"); }",
     "putc( 'h', stdout );\nputc( 'i', stdout );\nputc( '\\n', stdout );\n"},
    {"fputs to a stream", stdio_default_names, "", "void f(FILE *o) { fputs(\"a'\", o); }",
     "putc( 'a', o );\nputc( '\\'', o );\n"},
    {"entries 0, 1 and 2 for d: plain, zero-padded and blank-padded", stdio_default_names, "",
     "void f(int i) { printf(\"%d%05d%5d\", i, i, i); }",
     "__LIOpi( i, stdout );\n__LIOzi( i, stdout, 5 );\n__LIOfi( i, stdout, 5 );\n"},
    {"x, X, o, u and p", stdio_default_names, "",
     "void f(unsigned u, int *p) { printf(\"%x%X%o%u%p%08x%3o\", u, u, u, u, p, u, u); }",
     "__LIOpsh( u, stdout );\n__LIOpbh( u, stdout );\n__LIOpo( u, stdout );\n__LIOpu( u, stdout );\n"
     "__LIOpu( p, stdout );\n__LIOzsh( u, stdout, 8 );\n__LIOfo( u, stdout, 3 );\n"},
    {"c and s; a doubled percent sign is one character", stdio_default_names, "",
     "void f(int c, char *s) { printf(\"%c%s%%\", c, s); }",
     "putc( c, stdout );\nfputs( s, stdout );\nputc( '%', stdout );\n"},
    {"a doubled percent sign in a long literal is written once", stdio_default_names, "",
     "void f(void) { printf(\"100%% sure\"); }", "fputs( \"100% sure\", stdout );\n"},
    {"fprintf to a FILE pointer", stdio_default_names, "", "void f(FILE *o, int i) { fprintf(o, \"=%d\", i); }",
     "putc( '=', o );\n__LIOpi( i, o );\n"},
    {"fprintf to an int: the stream is cast for every generated call", stdio_default_names, "",
     "void f(int i) { fprintf(i, \"%d\\n\", i); }",
     "__LIOpi( i, (struct _IO_FILE  *)(i) );\nputc( '\\n', (struct _IO_FILE  *)(i) );\n"},
    {"two d conversions with one argument, a precision, a '-' flag and an l size stay", stdio_default_names, "",
     "void f(int i) { printf(\"%d %d\", i); printf(\"%.2d\", i); printf(\"%-5d\", i); printf(\"%ld\", 1L); }",
     "printf( \"%d %d\", i );\nprintf( \"%.2d\", i );\nprintf( \"%-5d\", i );\nprintf( \"%ld\", 1L );\n"},
    {"floating conversions stay while the switch is off", stdio_default_names, "",
     "void f(double d) { printf(\"%f\", d); }", "printf( \"%f\", d );\n"},
    {"a NUL escape ends printf's output: the call stays", stdio_default_names, "ibm",
     "void f(void) { printf(\"a\\0b\"); printf(\"a\\x00\"); puts(\"a\\000\"); }",
     "printf( \"a\\0b\" );\nprintf( \"a\\x00\" );\nputs( \"a\\000\" );\n"},
    {"a width past the bound stays, without overflow", stdio_default_names, "",
     "void f(int i) { printf(\"%99999999999d\", i); printf(\"%.99999999999d\", i); }",
     "printf( \"%99999999999d\", i );\nprintf( \"%.99999999999d\", i );\n"},
    {"sprintf only when named: pointer, string, decimal and finish", "sprintf,putc,fputs", "",
     "void f(char *buf, int i, char *s) { sprintf(buf, \"x=%d%c%s!\", i, 'q', s); }",
     "_Laa2 = buf;\n_Laa1 = \"x=\";\n__LIOsputs( _Laa1, _Laa2, _Lii1 );\n_Laa2 = __LIOsputd( i, _Laa2 );\n"
     "__LIOsputc( 'q', _Laa2 );\n__LIOsputs( s, _Laa2, _Lii1 );\n__LIOsputc( '!', _Laa2 );\n__LIOsfinish( _Laa2 );\n"},
    {"without putc enabled nothing is written by putc", "printf,stdout,fputs", "",
     "void f(int i) { printf(\"%d\\n\", i); }", "printf( \"%d\\n\", i );\n"},
    {"scanf of one conversion", stdio_default_names, "",
     "void f(int *i, short *h, long *l, char *s) { scanf(\"%d\", i); scanf(\" %hx\", h); scanf(\"%li\", l); "
     "scanf(\"%s\", s); scanf(\"%9s\", s); }",
     "__LIOri( stdin, i );\n__LIOrsh( stdin, h );\n__LIOrlc( stdin, l );\n__LIOrst( stdin, s );\n"
     "__LIOrfst( stdin, s, 9 );\n"},
    {"fscanf reads from its stream", stdio_default_names, "", "void f(FILE *in, unsigned *u) { fscanf(in, \"%u\", u); }",
     "__LIOru( in, u );\n"},
    {"scanf of two conversions, or white space after one, stays", stdio_default_names, "",
     "void f(int *i, int *j) { scanf(\"%d %d\", i, j); scanf(\"%d \", i); scanf(\"%d,\", i); scanf(\"%*d\"); }",
     "scanf( \"%d %d\", i, j );\nscanf( \"%d \", i );\nscanf( \"%d,\", i );\nscanf( \"%*d\" );\n"},
    {"the host's C99 alias of scanf counts as scanf", stdio_default_names, "",
     "int __isoc99_scanf(const char *, ...);\nvoid f(int *i) { __isoc99_scanf(\"%d\", i); }",
     "__LIOri( stdin, i );\n"},
    {"sscanf is never rewritten", stdio_default_names, "", "void f(int *i) { sscanf(\"12\", \"%d\", i); }",
     "sscanf( \"12\", \"%d\", i );\n"},
    {"without the stdio option no call changes", "", "",
     "void f(int i) { printf(\"ab%d\\n\", i); puts(\"x\"); }", "printf( \"ab%d\\n\", i );\nputs( \"x\" );\n"},
};

class IoStrengthRewrites : public IoStrength, public ::testing::WithParamInterface<rewrite_case> {};

TEST_P(IoStrengthRewrites, PrintsTheGeneratedCalls) {
  const rewrite_case& c = GetParam();
  // SetUp has already installed the default names; this replaces them with the row's own list,
  // which may be empty.
  set_stdio(c.stdio);
  if (*c.architecture != '\0') set_architecture(c.architecture);
  // The streamed part is evaluated only on failure, so the second run, which shows the whole
  // printed file, costs nothing when the row passes.
  EXPECT_EQ(statements(c.body), c.expected) << c.name << "\n" << rewritten(c.body);
}


INSTANTIATE_TEST_SUITE_P(Calls, IoStrengthRewrites, ::testing::ValuesIn(rewrite_cases),
                         [](const ::testing::TestParamInfo<rewrite_case>& info) {
                           // Test names must be unique within a suite. The index in front
                           // guarantees that even if two descriptions reduce to the same text, but
                           // a row inserted in the middle renames all those after it.
                           return std::to_string(info.index) + "_" + case_name(info.param.name);
                         });

TEST_F(IoStrength, TheMessagesOfTheRewriting) {
  // fprintf to an int: one 230605 per generated call.
  statements("void f(int i) { fprintf(i, \"%d\\n\", i); }");
  // The two generated calls are __LIOpi for the conversion and putc for the newline; each casts
  // the stream and reports it.
  EXPECT_EQ(messages_, (std::vector<int32_t>{230605, 230605}));
  // A scanf entry fitted to a double: 230585.
  EXPECT_EQ(statements("void f(double *d) { scanf(\"%f\", d); }"), "__LIOrd( stdin, d );\n");
  EXPECT_EQ(messages_, (std::vector<int32_t>{230585}));
  // Formats corrected where the call stays: l f into a float is f, f into a double is l f.
  EXPECT_EQ(statements("void f(int *i, float *x, double *d) { scanf(\"%d %lf\", i, x); scanf(\"%d %5e\", i, d); "
                       "scanf(\"%d %hg\", i, d); }"),
            "scanf( \"%d %f\", i, x );\nscanf( \"%d %5lf\", i, d );\nscanf( \"%d %lf\", i, d );\n");
  // Each of the three calls reports a pair: 230585 for the mismatch, then 230586 for the corrected
  // format. The first conversion, %d with an int pointer, adds nothing.
  EXPECT_EQ(messages_, (std::vector<int32_t>{230585, 230586, 230585, 230586, 230585, 230586}));
  // No FILE in the unit: 230604 at its first statement, with and without the stdio option.
  for (const char* names : {stdio_default_names, ""}) {
    set_stdio(names);
    // Passing false leaves out the prelude and with it the type FILE, so printf has to be declared
    // in the body.
    EXPECT_EQ(statements("int printf(const char *, ...);\nvoid f(int i) { printf(\"%d\", i); }", false),
              "printf( \"%d\", i );\n");
    EXPECT_EQ(messages_, (std::vector<int32_t>{230604})) << names;
  }
  set_stdio(stdio_default_names);
  // A scan failure of scanf is reported at the call.
  statements("void f(int *i) { scanf(\"%99999999999d\", i); scanf(\"%0d\", i); scanf(\"%d\"); }");
  // In the order of the calls: a width that is too large, a width of 0, and a conversion without
  // an argument.
  EXPECT_EQ(messages_, (std::vector<int32_t>{230592, 230597, 230595}));
}

TEST_F(IoStrength, ACorrectedFormatPastItsBoundLeavesTheCallAndItsFormat) {
  // 64 conversions "%99f" into doubles: 256 characters, 320 once corrected.
  std::string format, args;
  // 64 is also the largest number of conversions the scan accepts, since ScanfStatusesOfBadFormats
  // has 65 refused. Each correction adds one character, 4 becoming 5, so 64 * 5 = 320 passes the
  // limit of 256.
  for (int k = 0; k < 64; ++k) {
    format += "%99f";
    args += ", d";
  }
  const std::string printed = rewritten("void f(double *d) { scanf(\"" + format + "\"" + args + "); }");
  // Neither the prelude nor the body contains "lf", so a single hit anywhere would mean that part
  // of the format had been corrected.
  EXPECT_EQ(printed.find("lf"), std::string::npos) << printed;
  EXPECT_NE(printed.find("scanf("), std::string::npos) << printed;
  EXPECT_EQ(messages_.size(), 64u);
  // The mismatches are still reported one by one, but 230586, the message of a correction, must
  // not appear.
  for (int32_t m : messages_) EXPECT_EQ(m, 230585);
}

TEST_F(IoStrength, ACallOrSideEffectInAnArgumentKeepsTheCall) {
  const std::string body = "void f(int i) { printf(\"%d\\n\", i); }";
  const std::string printed = print_file(std::string(stdio_prelude) + body + "\n", [] {
    unit_blocks_set_features(feature_scalaropt_1);
    // The front end hoists calls out of arguments; put one back into the argument.
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      expression_node* e = s->stmt_expression;
      if (s->type_of_statement != stmt_kind_call || e == nullptr) continue;
      // The call's right operand is its chain of argument cells: the first holds the format, and
      // its right neighbour holds i, the argument to be replaced.
      expression_node* cell = e->right.node()->right.node();
      int32_t g = 0;
      sym_lookup_text(cs("g"), g, 0, ns_ordinary);
      expression_node* old = cell->left.node();
      // The cell still points to the old tree after this, so the new call must be put in before
      // anything reads the cell.
      expr_dispose(old);
      cell->left.set_node(expr_make_op(expr_make_symref(g, op_ref_use), op_call, nullptr));
      EXPECT_TRUE(iostrength_has_side_effect(cell->left.node()));
    }
    // The phase runs in the same callback, after the argument has been changed, so it meets the
    // call to g that the front end would have hoisted out.
    iostrength_phase();
  });
  // The call must survive whole. Split into a conversion and a newline, it would read __LIOpi
  // followed by putc instead.
  EXPECT_NE(printed.find("printf( \"%d\\n\", g(  ) );"), std::string::npos) << printed;
  EXPECT_FALSE(iostrength_has_side_effect(nullptr));
}

TEST_F(IoStrength, IncludeLinesOnceBeforeTheFirstUnitPrintedAfterARewrite) {
  const std::string printed =
      rewritten("void e(int i) { i = 2; }\nvoid f(int i) { printf(\"%d\", i); }\nvoid h(int i) { printf(\"%d\", i); }");
  const std::string lines = "#include <lor/lorio.h>\n#include <lor/lorio.internal.h>\n";
  const std::size_t at = printed.find(lines);
  ASSERT_NE(at, std::string::npos) << printed;
  EXPECT_EQ(printed.find("#include <lor/lorio.h>", at + 1), std::string::npos) << printed;
  // e has nothing to rewrite and is printed before the lines; f is the first unit with a generated
  // call and brings them in; h has one too but must not repeat them.
  EXPECT_LT(printed.find("void e("), at);
  // Searching from the include lines on, f must begin exactly where they end, with nothing in
  // between.
  EXPECT_EQ(printed.find("void f(", at), at + lines.size()) << printed;
  EXPECT_TRUE(lio_calls_generated());
}

TEST_F(IoStrength, NothingChangesBelowScalarLevelOne) {
  const std::string body = "void f(int i) { printf(\"ab%d\\n\", i); }";
  // The third argument sets the scalar level to 0; the stdio names are still listed, so the level
  // alone keeps the call as it is.
  EXPECT_EQ(statements_of(rewritten(body, true, 0)), "printf( \"ab%d\\n\", i );\n");
  EXPECT_FALSE(lio_calls_generated());
}

TEST_F(IoStrength, ThePlainModeRewritesOnlySingleFormats) {
  // In this mode a format must be one thing only: a single character or escape becomes putc, a
  // longer literal fputs, and a lone %c or %s passes its argument on. A mixture such as a%d stays,
  // and so does %d alone, as does the NUL escape.
  struct plain_case {
    const char* call;
    const char* expected;
  } const cases[] = {
      {"printf(\"x\")", "putc( 'x', stdout );\n"},
      {"printf(\"'\")", "putc( '\\'', stdout );\n"},
      {"printf(\"\\n\")", "putc( '\\n', stdout );\n"},
      {"printf(\"\\101\")", "putc( '\\101', stdout );\n"},
      {"printf(\"\\x41\")", "putc( '\\x41', stdout );\n"},
      {"printf(\"hello\")", "fputs( \"hello\", stdout );\n"},
      {"printf(\"%c\", i)", "putc( i, stdout );\n"},
      {"fprintf(o, \"%s\", s)", "fputs( s, o );\n"},
      {"printf(\"a%d\", i)", "printf( \"a%d\", i );\n"},
      {"printf(\"%d\", i)", "printf( \"%d\", i );\n"},
      {"printf(\"\\0\")", "printf( \"\\0\" );\n"},
  };
  for (const plain_case& c : cases) {
    const std::string body = std::string("void f(FILE *o, int i, char *s) { ") + c.call + "; }";
    messages_.clear();
    const std::string printed = print_file(std::string(stdio_prelude) + body + "\n", [] {
      unit_blocks_set_features(feature_scalaropt_1);
      // The callback does the steps by hand in place of iostrength_phase: find the FILE type,
      // enable the listed names, then look for a call to rewrite. An ASSERT in here leaves only
      // the callback, not the test.
      ASSERT_TRUE(iostrength_find_file_type());
      ASSERT_GT(iostrength_enable_names(), 0);
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
        const int32_t routine = iostrength_call_routine(s);
        // The flag false selects the plain mode and must be the same in the query and in the
        // rewriting.
        if (iostrength_routine_rewritten(routine, false)) {
          iostrength_rewrite_call(s, routine, false);
          // Each body holds one call, and s has just been rewritten, so the walk stops instead of
          // following its successor link.
          break;
        }
      }
    });
    EXPECT_EQ(statements_of(printed), c.expected) << c.call << "\n" << printed;
  }
}

// --- The format side, directly. ---

std::string literal_of(const std::string& content) { return "\"" + content + "\""; }

TEST(LioFormat, FormatsUpTo256CharactersAreScanned) {
  // The format tables are module state, and these tests have no fixture to clear them.
  lio_format_module_reset();
  // The limit of 256 applies to the content: this literal is 258 characters long with its quotes
  // and is still accepted.
  const std::string ok = literal_of(std::string(256, 'a'));
  const std::string long_one = literal_of(std::string(257, 'a'));
  EXPECT_TRUE(lio_scan_printf(ok.data(), static_cast<int32_t>(ok.size()), nullptr, 0, 1));
  EXPECT_FALSE(lio_scan_printf(long_one.data(), static_cast<int32_t>(long_one.size()), nullptr, 0, 1));
  EXPECT_TRUE(lio_scan_scanf(ok.data(), static_cast<int32_t>(ok.size()), nullptr, 9, 1));
  EXPECT_FALSE(lio_scan_scanf(long_one.data(), static_cast<int32_t>(long_one.size()), nullptr, 9, 1));
  // The status describes the latest scan, so it has to be read before the next one.
  EXPECT_EQ(lio_scanf_status(), scanf_too_long);
}

TEST(LioFormat, LiteralsSplitIntoAtMost127Pieces) {
  lio_format_module_reset();
  const std::string p127 = literal_of(std::string(127, 'a'));
  const std::string p128 = literal_of(std::string(128, 'a'));
  EXPECT_TRUE(lio_split_pieces(p127.data(), static_cast<int32_t>(p127.size()), true));
  // Each plain character is a piece of its own, so 127 letters fill the table and the 128th makes
  // the split fail.
  EXPECT_EQ(format_piece_table().count, 127);
  EXPECT_FALSE(lio_split_pieces(p128.data(), static_cast<int32_t>(p128.size()), true));
  struct split_case {
    const char* text;
    bool percent_plain;
    bool ok;
    // In the first row the letter a has kind 0, \n kind 1, the octal \101 kind 2 and the
    // hexadecimal \x4142 kind 3, with all four digits in one piece. %% is one piece of length 2,
    // or two of length 1 when percent_plain is set. The last three rows fail: a backslash before
    // the closing quote, an unknown escape, and \x without a digit.
    std::vector<std::pair<int32_t, int32_t>> pieces;  // length, kind
  } const cases[] = {
      {"\"a\\n\\101\\x4142%%\"", false, true, {{1, 0}, {2, 1}, {4, 2}, {6, 3}, {2, 0}}},
      {"\"%%\"", true, true, {{1, 0}, {1, 0}}},
      {"\"\\7x\"", false, true, {{2, 2}, {1, 0}}},
      {"\"a\\\"", false, false, {}},
      {"\"\\q\"", false, false, {}},
      {"\"\\xg\"", false, false, {}},
  };
  for (const split_case& c : cases) {
    const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(c.text));
    EXPECT_EQ(lio_split_pieces(c.text, n, c.percent_plain), c.ok) << c.text;
    // Only a successful split is compared; what a failed one leaves in the table is not specified
    // here.
    if (!c.ok) continue;
    std::vector<std::pair<int32_t, int32_t>> got;
    // Pieces are numbered from 1, so the loop includes the count itself.
    for (int32_t k = 1; k <= format_piece_table().count; ++k)
      got.emplace_back(format_piece_table().pieces[k].length, format_piece_table().pieces[k].kind);
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

TEST(LioFormat, NumbersStopAccumulatingPastTheBound) {
  // The bound is 1000000: that value passes and 1000001 is too large. Leading zeros do not count
  // against it, so sixteen digits that amount to 12 are fine, while twenty nines must not overflow
  // the 32-bit value.
  struct number_case {
    const char* text;
    bool found;
    int32_t value;
    bool too_large;
  } const cases[] = {
      {"1000000", true, 1000000, false}, {"1000001", true, 1000001, true}, {"0000000000000012", true, 12, false},
      {"99999999999999999999", true, 1000001, true}, {"x", false, 0, false},
  };
  for (const number_case& c : cases) {
    // Positions count from 1. The start value -1 is no possible result, so a value left unset
    // would show.
    int32_t pos = 1, value = -1;
    bool too_large = false;
    const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(c.text));
    EXPECT_EQ(lio_read_number(c.text, n, pos, value, too_large), c.found) << c.text;
    if (!c.found) continue;
    EXPECT_EQ(too_large, c.too_large) << c.text;
    // Past the bound only the flag matters; the value left behind is not compared.
    if (!c.too_large) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // All digits are consumed even when the number is too large, so the position ends one past the
    // text and a scan can go on from there.
    EXPECT_EQ(pos, n + 1) << c.text;
  }
}

TEST(LioFormat, ScanfStatusesOfBadFormats) {
  struct status_case {
    const char* format;
    int32_t status;
  } const cases[] = {
      {"\"%\"", scanf_ends_with_percent},          {"\"%*\"", scanf_ends_with_star},
      {"\"%l\"", scanf_ends_on_size},              {"\"%y\"", scanf_unknown_conversion},
      {"\"%9999999d\"", scanf_width_too_large},    {"\"%12\"", scanf_ends_on_number},
      {"\"%[ab\"", scanf_unterminated_bracket},    {"\"%0d\"", scanf_nonpositive_width},
      {"\"%*d\"", scanf_scanned},
  };
  for (const status_case& c : cases) {
    const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(c.format));
    // Only the last row scans. %*d stores nothing and so needs no argument besides the format,
    // which the count 1 stands for.
    EXPECT_EQ(lio_scan_scanf(c.format, n, nullptr, 9, 1), c.status == scanf_scanned) << c.format;
    EXPECT_EQ(lio_scanf_status(), c.status) << c.format;
  }
  // 65 rows; fewer arguments than conversions; more.
  std::string many;
  // The text is 65 * 3 = 195 characters, below the limit of 256, so the failure comes from the
  // number of conversions and not from the length.
  for (int k = 0; k < 65; ++k) many += "%*d";
  const std::string q = literal_of(many);
  EXPECT_FALSE(lio_scan_scanf(q.data(), static_cast<int32_t>(q.size()), nullptr, 9, 1));
  EXPECT_EQ(lio_scanf_status(), scanf_too_many_items);
  // The last parameter counts the format as well: 1 leaves %d without an argument, and 2 in the
  // call below gives "x" one that it does not use.
  EXPECT_FALSE(lio_scan_scanf("\"%d\"", 4, nullptr, 9, 1));
  EXPECT_EQ(lio_scanf_status(), scanf_too_few_arguments);
  EXPECT_FALSE(lio_scan_scanf("\"x\"", 3, nullptr, 9, 2));
  EXPECT_EQ(lio_scanf_status(), scanf_too_many_arguments);
  // White space only: blanks, tabs and the escapes \f \n \t \v.
  EXPECT_TRUE(lio_all_white_space("\" \\t\\n\t\"", 2, 7));
  EXPECT_FALSE(lio_all_white_space("\" ,\"", 2, 3));
}

TEST(LioFormat, EntrySelection) {
  // The parameters are the conversion, the zero flag, the width and the argument, with -1 for no
  // width. For d this gives 0 plain, 1 zero-padded and 2 blank-padded, the numbering that
  // lio_routine_name uses as well.
  EXPECT_EQ(lio_printf_slot(pcode_d, false, -1, nullptr), 0);
  EXPECT_EQ(lio_printf_slot(pcode_d, true, 5, nullptr), 1);
  EXPECT_EQ(lio_printf_slot(pcode_d, false, 5, nullptr), 2);
  EXPECT_EQ(lio_printf_slot(pcode_p, false, -1, nullptr), 3);
  EXPECT_EQ(lio_printf_slot(pcode_o, false, 3, nullptr), 14);
  EXPECT_EQ(lio_printf_slot(pcode_G, false, -1, nullptr), 23);
  // %n has no entry, and the selection says so with lio_slot_none instead of stopping.
  EXPECT_EQ(lio_printf_slot(pcode_n, false, -1, nullptr), lio_slot_none);
  EXPECT_STREQ(lio_routine_name(1), "__LIOzi");
  EXPECT_STREQ(lio_routine_name(47), "__LIOsfinish");
  // 47 is the last number with a name; the one after it gives an empty name and not an error.
  EXPECT_STREQ(lio_routine_name(48), "");
  scanf_row row;
  row.item_class = sclass_d;
  row.size = ssize_h;
  // Starting from true shows that the selection itself clears the flag when the entry fits.
  bool mismatch = true;
  EXPECT_EQ(lio_scanf_slot(row, mismatch), 28);
  EXPECT_FALSE(mismatch);
  row.item_class = sclass_s;
  // With a width, %s needs the entry that takes the width as a further argument, as %9s does in
  // the rewriting table.
  row.width = 4;
  EXPECT_EQ(lio_scanf_slot(row, mismatch), lio_rfst);
  // A code outside the table is an internal error that ends the process, so it is checked in a
  // death test by the text it writes.
  EXPECT_DEATH(lio_printf_slot(-3, false, -1, nullptr), "Iostrengthd1m3i_getmatchinvlpnr");
  EXPECT_DEATH(lio_select_by_size(7, 1, 2, 3), "Iostrengthd1m3i_selectfromsize");
}

TEST_F(IoStrength, APieceNumberOutsideTheTableIsAnInternalError) {
  lio_format_module_reset();
  // The split fills the table that the next call looks into. It holds two pieces, so number 4 is
  // out of range.
  ASSERT_TRUE(lio_split_pieces("\"ab\"", 4, true));
  EXPECT_DEATH(lio_piece_char_constant("\"ab\"", 4), "bad component number");
}

TEST_F(IoStrength, TheIncludeLinesAndTheErrorTexts) {
  const std::string out = capture_printed(dir_.file("includes.c"), [] { cprint_lio_includes(); });
  // The second line has no newline after it; whatever is printed next must supply one.
  EXPECT_EQ(out, "#include <lor/lorio.h>\n#include <lor/lorio.internal.h>");
  ::testing::internal::CaptureStderr();
  lio_write_error_text(1);
  lio_write_error_text(0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid error message number in the C support code.\n\n");
}

TEST(IoStrengthNames, TargetsAndModes) {
  struct target_case {
    const char* name;
    int32_t threshold;
  } const targets[] = {{"ibm", 10}, {"sequent", 15}, {"next", -1}, {"hpsnake", -1}, {"sun", 5}, {"IBM", -1}, {"", -1}};
  for (const target_case& t : targets) {
    option_cells.arch_text = option_text{};
    option_cells.arch_text.text.assign(cs(t.name));
    option_cells.arch_text.length = static_cast<int32_t>(std::char_traits<char>::length(t.name));
    EXPECT_EQ(iostrength_target_threshold(), t.threshold) << t.name;
  }
  // There is no fixture here to restore the global option cell, so the test empties it itself.
  option_cells.arch_text = option_text{};
  // The flag chooses the mode: the plain one, false, takes printf but not puts, and the full one
  // takes both. putc is what the rewriting produces, so it is not a candidate itself.
  EXPECT_TRUE(iostrength_routine_rewritten(stdio_printf, false));
  EXPECT_FALSE(iostrength_routine_rewritten(stdio_puts, false));
  EXPECT_TRUE(iostrength_routine_rewritten(stdio_puts, true));
  EXPECT_FALSE(iostrength_routine_rewritten(stdio_putc, true));
  EXPECT_FALSE(iostrength_routine_rewritten(stdio_none, true));
  // 12 lies outside the routine codes and stops with an internal error, unlike stdio_none, which
  // simply gives false.
  EXPECT_DEATH(iostrength_routine_rewritten(12, true), "Iostrengthd1m3i_optimizablxn80c");
  EXPECT_STREQ(stdio_routine_name(stdio_sscanf), "sscanf");
  EXPECT_EQ(iostrength_plain_format_action("\"%s\"", 4, 1), plain_format_fputs_argument);
  // A percent sign counts even as the last character, where no conversion follows it.
  EXPECT_TRUE(iostrength_has_percent("\"a%\"", 4));
}

}  // namespace
}  // namespace lor::test
