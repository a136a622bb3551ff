// The token scanner: tokens of joined arguments, the bounds of the line and of the fields, the
// input-name check with its stems, and the default names built from them.
#include "options/cmdline_scanner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "options_fixture.hpp"

namespace lor {
namespace {

// All tokens of the line: "F name" for a file, "O name" or "O name=value" for an option, "X name"
// for an error (which ends the reading), "E" at the end.
std::string tokens_of(const std::vector<std::string>& args) {
  test::kernel_args argv(args);
  cmdline_join_arguments();
  std::string out;
  // The bound of 20 rounds stops a scanner that never reports the end of the line. The result then
  // ends in "(runaway)", which matches no expected string, so the test fails instead of hanging.
  for (int guard = 0; guard < 20; ++guard) {
    cmdline_field name, value;
    // The lengths start at -1, which no real token has. If the scanner left one unwritten, the
    // cast to size_t would give a huge count and the string constructor would throw.
    int32_t nl = -1, vl = -1;
    bool eq = true, file = true;
    const int32_t r = cmdline_next_token(name, value, nl, vl, eq, file);
    if (r == cmdline_no_token) return out + "E";
    // The length is capped so that the copy stays inside the field even if the scanner reports
    // more characters than it stored. It runs after the end check because at the end of the line
    // there is no name to read.
    const std::string n(name.c, static_cast<size_t>(std::min(nl, cmdline_field_length)));
    if (r == cmdline_token_error) return out + "X " + n;
    out += std::string(file ? "F " : "O ") + n + (eq ? "=" + std::string(value.c, static_cast<size_t>(vl)) : "") + "|";
  }
  return out + "(runaway)";
}

// Arguments are joined with a blank after each, yet an option and its value may come from two
// arguments: "-cmp=" takes the next one as its value, even "-list=y". A slash ends an option name,
// so "-a/b" gives the option a and the file /b. The last rows try the field limit of 256
// characters, where 257 is an error for a name, a value or a file.
TEST(CmdlineScanner, TokensOfJoinedArguments) {
  struct {
    std::vector<std::string> args;
    std::string tokens;
  } const cases[] = {
      {{"x.c", "-list=out.lst"}, "F x.c|O list=out.lst|E"},
      {{"-"}, "O -|E"},
      {{"-", "-list"}, "O -|O list|E"},
      {{"-cmp="}, "X cmp"},
      {{"-cmp=", "x.c"}, "O cmp=x.c|E"},
      {{"-cmp", "=x.c"}, "O cmp=x.c|E"},
      {{"-cmp=", "-list=y"}, "O cmp=-list=y|E"},
      {{"-a/b"}, "O a|F /b|E"},
      {{"/home/u/a.c", "-o=3"}, "F /home/u/a.c|O o=3|E"},
      {{"  ", "\t-x"}, "O x|E"},
      {{}, "E"},
      {{"-" + std::string(256, 'n')}, "O " + std::string(256, 'n') + "|E"},
      {{"-" + std::string(257, 'n')}, "X " + std::string(256, 'n')},
      {{"-v=" + std::string(257, 'v')}, "X v"},
      {{std::string(257, 'f')}, "X " + std::string(256, 'f')},
  };
  // The failure message shows the first argument, and the check for an empty list is needed
  // because one row has no arguments at all.
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.args), c.tokens) << (c.args.empty() ? "" : c.args[0]);
  // A token longer than a field is told apart from a missing value.
  tokens_of({"-cmp="});
  // Both lines end in a token error, so the return code alone cannot tell them apart. Here the
  // value is missing, which leaves the flag unset; 257 characters after "-v=" set it.
  EXPECT_FALSE(cmdline_token_too_long());
  tokens_of({"-v=" + std::string(257, 'v')});
  EXPECT_TRUE(cmdline_token_too_long());
}

TEST(CmdlineScanner, TheLineIsReadAgainFromItsStart) {
  test::kernel_args argv({"x.c", "-o=2"});
  cmdline_join_arguments();
  cmdline_field name, value;
  int32_t nl = 0, vl = 0;
  bool eq = false, file = false;
  ASSERT_EQ(cmdline_next_token(name, value, nl, vl, eq, file), cmdline_token_read);
  ASSERT_EQ(cmdline_next_token(name, value, nl, vl, eq, file), cmdline_token_read);
  ASSERT_EQ(cmdline_next_token(name, value, nl, vl, eq, file), cmdline_no_token);
  // Resetting moves the reading position back but keeps the joined line, so the first token can be
  // read again without another join.
  cmdline_reset_cursor();
  ASSERT_EQ(cmdline_next_token(name, value, nl, vl, eq, file), cmdline_token_read);
  EXPECT_TRUE(file);
  EXPECT_EQ(std::string(name.c, static_cast<size_t>(nl)), "x.c");
}

// The sums behind the rows are 2563 + 1 = 2564, which just fits, and 1281 + 1 + 1281 + 1 = 2564,
// which fits too. One more character in either form gives 2565 and sets the overflow flag.
TEST(CmdlineScanner, ArgumentsThatDoNotFitTheLineAreRefused) {
  // Each argument takes its length and one blank; the line holds 2564 characters.
  struct {
    std::vector<std::string> args;
    bool overflow;
  } const cases[] = {
      {{std::string(2563, 'a')}, false},
      {{std::string(2564, 'a')}, true},
      {{std::string(1281, 'a'), std::string(1281, 'b')}, false},
      {{std::string(1281, 'a'), std::string(1282, 'b')}, true},
  };
  for (const auto& c : cases) {
    test::kernel_args argv(c.args);
    cmdline_join_arguments();
    EXPECT_EQ(cmdline_line_overflow(), c.overflow) << c.args.back().size();
  }
}

class InputNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests also check "sub/" and "missing.c", which are left out here on purpose: their codes
    // depend on the files not being there.
    for (const char* f : {"prog.c", "prog.F", "prog.for", "prog.f90", "prog.cpp", "prog.I", "prog.c;1", "ver;1",
                          "a.b/prog"}) {
      std::filesystem::create_directories(std::filesystem::path(dir.file(f)).parent_path());
      test::write_file(dir.file(f), "");
    }
    test::kernel_args argv({});
    cmdline_join_arguments();  // no input checked yet
  }
  int32_t check(const std::string& name) {
    cmdline_field field;
    field.assign(cs(name.c_str()));
    return cmdline_check_file_suffix(field, static_cast<int32_t>(name.size()));
  }
  // The name made from the stem of the last checked input.
  std::string made(const std::string& name, const char* suffix, int32_t length = -1) {
    cmdline_field field;
    field.assign(cs(name.c_str()));
    // A negative length means the whole name. The variable n goes in as the length of the given
    // name and comes back as the length of the finished one.
    int32_t n = length >= 0 ? length : static_cast<int32_t>(name.size());
    if (!cmdline_make_name(field, n, cs(suffix))) return "(false)";
    return std::string(field.c, static_cast<size_t>(n));
  }
  test::temp_dir dir;
};

// A stem loses its directory, a version such as ";1" and a known source suffix, so "prog.c;1"
// gives "prog". The suffix .cpp is not among those removed, hence "prog.cpp.cmp", and the dot in
// "a.b/prog" belongs to the directory.
TEST_F(InputNames, CheckCodesAndStems) {
  struct {
    std::string name;
    int32_t code;
    std::string compile;  // the default compile name made from the stem
  } const cases[] = {
      {"prog.c", 0, "prog.cmp"},
      {"prog.F", 0, "prog.cmp"},
      {"prog.I", 0, "prog.cmp"},
      {"prog.for", 0, "prog.cmp"},
      {"prog.f90", 0, "prog.cmp"},
      {"prog.cpp", 0, "prog.cpp.cmp"},
      {"prog.c;1", 0, "prog.cmp"},
      {"ver;1", 0, "ver.cmp"},
      {"a.b/prog", 0, "prog.cmp"},
      {"sub/", -1, "(none)"},
      {"missing.c", -2, "missing.cmp"},  // unreadable, yet the base of default names
      {"", -3, "(none)"},
  };
  for (const auto& c : cases) {
    // Joining again forgets the input checked before. Without it "sub/" would still find the stem
    // left by "a.b/prog" and would not report "(none)".
    test::kernel_args argv({});
    cmdline_join_arguments();
    // An empty name must stay empty to reach the -3 case, since putting the directory in front
    // would give it characters.
    const std::string path = c.name.empty() ? "" : dir.file(c.name);
    EXPECT_EQ(check(path), c.code) << c.name;
    EXPECT_EQ(cmdline_stem_end() > 0 ? made("", ".cmp") : "(none)", c.compile) << c.name;
  }
  const std::string abs = dir.file("prog.c");
  ASSERT_EQ(check(abs), 0);
  // Positions count from 1. For "/tmp/t/prog.c" the directory has 6 characters, the slash is the
  // 7th and the base starts at 8 = 6 + 2; the stem ends at 11 = 13 - 2, on the g.
  EXPECT_EQ(cmdline_base_start(), static_cast<int32_t>(dir.path().size()) + 2);
  EXPECT_EQ(cmdline_stem_end(), static_cast<int32_t>(abs.size()) - 2);
  EXPECT_EQ(cmdline_file_readable(cmdline_field(cs(abs.c_str())), static_cast<int32_t>(abs.size())), 0);
  EXPECT_NE(cmdline_file_readable(cmdline_field(cs("nowhere.c")), 9), 0);
}

TEST_F(InputNames, DefaultNamesKeepAGivenNameOrCompleteADirectory) {
  // Before any input is checked a directory cannot be completed; other names stay.
  EXPECT_EQ(made("out/", ".cmp"), "(false)");
  // An empty name without a stem stays empty and still counts as success, unlike the directory
  // above, which returns false.
  EXPECT_EQ(made("", ".cmp"), "");
  EXPECT_EQ(made("x.c", ".cmp"), "x.c");
  cmdline_field field;
  int32_t n = 0;
  // With neither a name nor a stem to build from, this variant falls back to the full default name
  // given as its last argument.
  ASSERT_TRUE(cmdline_make_name_or_default(field, n, cs(".llib"), cs("blatmp.llib")));
  EXPECT_EQ(std::string(field.c, static_cast<size_t>(n)), "blatmp.llib");
  field.assign("lib/");
  // The length has to be set again because the previous call left the length of its result in n.
  n = 4;
  ASSERT_TRUE(cmdline_make_name_or_default(field, n, cs(".llib"), cs("blatmp.llib")));
  EXPECT_EQ(std::string(field.c, static_cast<size_t>(n)), "lib/blatmp.llib");

  // From here on a stem exists, so the same calls as above now give names built from "prog", and
  // the stem takes precedence over "blatmp.llib".
  ASSERT_EQ(check(dir.file("a.b/prog")), 0);
  EXPECT_EQ(made("", ".out"), "prog.out");
  EXPECT_EQ(made(" ", ".out"), "prog.out");
  EXPECT_EQ(made("out/", ".cmp"), "out/prog.cmp");
  EXPECT_EQ(made("x.c", ".cmp"), "x.c");
  field.assign("lib/");
  n = 4;
  ASSERT_TRUE(cmdline_make_name_or_default(field, n, cs(".llib"), cs("blatmp.llib")));
  EXPECT_EQ(std::string(field.c, static_cast<size_t>(n)), "lib/prog.llib");
  // A completed name that would pass the field is refused, not cut.
  EXPECT_EQ(made(std::string(247, 'd') + "/", ".cmp"), std::string(247, 'd') + "/prog.cmp");
  // The directory part is 248 + 1 characters and "prog.cmp" adds 8, which makes 257, one more than
  // the field holds.
  EXPECT_EQ(made(std::string(248, 'd') + "/", ".cmp"), "(false)");
}

// Only a dot after the last slash counts as a suffix, so "a.d/loops" still gets one, while the
// bare dot of "loops." is enough to prevent it. With 252 characters the result is exactly 256
// long; with 253 the call returns false and leaves name and length as they were.
TEST(CmdlineScanner, ListingSuffixIsAddedUnlessTheNameHasOne) {
  struct {
    std::string name;
    bool fits;
    std::string result;
  } const cases[] = {
      {"loops", true, "loops.lpl"},
      {"loops.txt", true, "loops.txt"},
      {"a.d/loops", true, "a.d/loops.lpl"},
      {"loops.", true, "loops."},
      {std::string(252, 'x'), true, std::string(252, 'x') + ".lpl"},
      {std::string(253, 'x'), false, std::string(253, 'x')},
  };
  for (const auto& c : cases) {
    cmdline_field field(cs(c.name.c_str()));
    int32_t n = static_cast<int32_t>(c.name.size());
    EXPECT_EQ(cmdline_add_listing_suffix(field, n), c.fits) << c.name;
    EXPECT_EQ(std::string(field.c, static_cast<size_t>(n)), c.result);
  }
}

}  // namespace
}  // namespace lor
