// The parser as a recognizer over real C: the preprocessed standard headers of this machine and
// C89 programs of our own parse without a diagnostic, one unit per function definition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "parser_test_support.hpp"

namespace lor {
namespace {

const char* const standard_headers[] = {"stdio.h", "stdlib.h", "string.h", "math.h",
                                        "ctype.h", "time.h",   "stdint.h", "limits.h"};

// The host compiler, found on PATH.
std::string host_cc() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && test::file_exists(dir + "/cc")) return dir + "/cc";
  }
  return "/usr/bin/cc";
}

// The host preprocessor in C89 mode without the GNU extensions: headers the front end reads
// without lorc's pre-optimization.
std::string preprocess(const test::temp_dir& dir, const std::string& source, const std::string& name) {
  const std::string in = dir.file(name + ".c");
  const std::string out = dir.file(name + ".i");
  test::write_file(in, source);
  test::child_result r = test::run_program({host_cc(), "-E", "-P", "-std=gnu89", "-U__GNUC__", in, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  return test::read_file(out);
}

// Function definitions in preprocessed headers, as the headers lay them out: the body's '{' alone
// on a line after the line that ends the declarator with ')'.
int count_definitions(const std::string& text) {
  std::stringstream lines(text);
  std::string previous;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line == "{" && !previous.empty() && previous.back() == ')') ++count;
    previous = line;
  }
  return count;
}

class ParserCorpus : public test::parser_fixture {
 protected:
  void expect_clean_parse(const std::string& text, int functions) {
    std::vector<test::unit_result> units = parse_units(text, "corpus.i");
    EXPECT_EQ(errors(), "");
    ASSERT_EQ(static_cast<int>(units.size()), functions + 1) << "a unit per function, and the rest";
    // A function with a body makes its unit optimisable; the rest after the last one is not.
    for (std::size_t i = 0; i < units.size(); ++i)
      EXPECT_EQ(units[i], (test::unit_result{0, 0, i + 1 < units.size() ? 1 : 0}));
  }
};

TEST_F(ParserCorpus, StandardHeaders) {
  std::string source;
  for (const char* header : standard_headers) source += std::string("#include <") + header + ">\n";
  const std::string text = preprocess(dir_, source, "headers");
  const int functions = count_definitions(text);
  EXPECT_GT(functions, 0) << "the headers define functions of their own";
  expect_clean_parse(text, functions);
}

// Each fixture names its own function count on its first line.
TEST_F(ParserCorpus, OwnPrograms) {
  for (const char* name : {"sort", "text", "shapes", "oldstyle", "varargs"}) {
    SCOPED_TRACE(name);
    test::parser_start_clean();  // each file is a run of its own
    const std::string source = test::read_file(test::source_path(std::string("tests/c_layer/fixtures/") + name + ".c"));
    const std::string marker = "/* functions: ";
    ASSERT_EQ(source.rfind(marker, 0), 0u);
    const int own = std::stoi(source.substr(marker.size()));
    std::string includes;
    std::stringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("#include", 0) == 0) includes += line + "\n";
    }
    const int from_headers = count_definitions(preprocess(dir_, includes, std::string(name) + "_headers"));
    expect_clean_parse(preprocess(dir_, source, name), own + from_headers);
  }
}

}  // namespace
}  // namespace lor
