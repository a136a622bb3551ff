// The corpus: real C programs through the C front end in-process, one file a run. Each file is
// preprocessed as the cl stand-in's -EP does (cc -E -P -std=gnu89 -U__GNUC__) and parsed unit by
// unit; the check is that no C error is reported, that every function whose body holds something
// is an optimisable unit, and that the IR checker passes after every unit.
//
// Sources: the C fixtures of tests/c_layer/fixtures; a fixed subset of the GCC C torture execute
// tests (package gcc-12-source) that `cc -std=c89 -pedantic-errors -Wno-long-long` accepts and
// that hold no #pragma; csmith programs from fixed seeds (packages csmith, libcsmith-dev). A
// missing package skips its test. tests/corpus/refused.txt lists the files the kernel knowingly
// refuses, and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"

namespace lor {
namespace {

// Every k-th torture file in name order, and the csmith seeds.
constexpr std::size_t torture_stride = 8;
constexpr int csmith_first_seed = 1;
constexpr int csmith_seed_count = 6;

const std::string work_dir = LOR_CORPUS_WORK_DIR;

// The program of that name on PATH (the name itself when none is found).
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && test::file_exists(dir + "/" + name)) return dir + "/" + name;
  }
  return name;
}

bool run_ok(std::vector<std::string> argv, std::string* err = nullptr) {
  argv[0] = on_path(argv[0]);
  const test::child_result r = test::run_program(argv);
  if (err != nullptr) *err = r.err;
  return r.status == 0;
}

std::vector<std::string> c_files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// name -> reason, from the committed list.
std::map<std::string, std::string> refused_files() {
  std::map<std::string, std::string> refused;
  std::stringstream lines(test::read_file(test::source_path("tests/corpus/refused.txt")));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t sep = line.find(" : ");
    refused[line.substr(0, sep)] = sep == std::string::npos ? "" : line.substr(sep + 3);
  }
  return refused;
}

// The lines of the function bodies that hold something: for each '}' that closes a body at file
// level, whether the body between the braces is not blank. Keyed by the line of the closing brace.
// A declarations-only body counts as holding something (a rare form in the corpus).
std::map<int, bool> function_bodies(const std::string& text) {
  std::map<int, bool> bodies;
  int line = 1;
  int depth = 0;
  int paren = 0;
  bool body_has_text = false;
  bool in_body = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      continue;
    }
    if (c == '"' || c == '\'') {  // skip the literal
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '\n') ++line;
      }
      if (in_body) body_has_text = true;
      continue;
    }
    if (c == '(') ++paren;
    if (c == ')') --paren;
    if (c == '{') {
      if (depth == 0) {
        // A body follows a ')' (or K&R parameter declarations ending in ';'); an initializer or a
        // struct body follows '=' or a name.
        std::size_t j = i;
        while (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t' || text[j - 1] == '\n')) --j;
        in_body = j > 0 && (text[j - 1] == ')' || text[j - 1] == ';') && paren == 0;
        body_has_text = false;
      } else if (in_body) {
        body_has_text = true;
      }
      ++depth;
      continue;
    }
    if (c == '}') {
      --depth;
      if (depth == 0 && in_body) {
        bodies[line] = body_has_text;
        in_body = false;
      } else if (in_body) {
        body_has_text = true;
      }
      continue;
    }
    if (in_body && depth > 0 && c != ' ' && c != '\t') body_has_text = true;
  }
  return bodies;
}

class Corpus : public test::parser_fixture {
 protected:
  int units_checked_ = 0;
  // Preprocesses and parses one file; returns the problems found, empty when it passes.
  std::string check_file(const std::string& path, const std::vector<std::string>& extra_flags = {}) {
    test::parser_start_clean();
    // The statement modules, as the IR's tests start them (the symbols and expressions are
    // started above).
    loopclone_module_init();
    unit_globals_init();
    stmtutil_module_init();
    pgmunit_module_init();
    stmtinit_module_init();
    blockset_module_init();
    adjustflowlinks_module_init();
    current_unit_globals = current_unit_globals_type{};
    loopclone_pool_init();
    std::vector<std::string> argv = {"cc", "-E", "-P", "-std=gnu89", "-U__GNUC__"};
    argv.insert(argv.end(), extra_flags.begin(), extra_flags.end());
    const std::string out = dir_.file("corpus.i");
    argv.insert(argv.end(), {path, "-o", out});
    std::string err;
    if (!run_ok(argv, &err)) return "preprocessing failed: " + err;
    const std::string text = test::read_file(out);
    const std::map<int, bool> bodies = function_bodies(text);

    std::ostringstream problems;
    EXPECT_EQ(Lexinit(out.c_str()), 0);
    cscan_set_more_input(1);
    ::testing::internal::CaptureStderr();
    int units = 0;
    for (int guard = 0; guard < 100000 && cscan_more_input() != 0; ++guard) {
      // The per-unit reset of the statement records, as the per-file driver does it.
      stmtutil_pools_reset();
      notation_reset();
      std::uint8_t errors = 0;
      std::uint8_t optimisable = 0;
      const int32_t status = cparse_unit(errors, optimisable);
      ++units;
      const int end_line = cscan_current_line();
      if (status != 0 || errors != 0) {
        problems << "unit " << units << " (to line " << end_line << "): status " << status << ", C errors\n";
        break;
      }
      const std::string ir = test::ir_check();
      if (!ir.empty()) problems << "unit " << units << " (to line " << end_line << "): IR checker:\n" << ir;
      const auto body = bodies.find(end_line);
      if (cscan_more_input() != 0 && body != bodies.end() && body->second && optimisable == 0)
        problems << "unit " << units << " (function ending at line " << end_line << "): not optimisable\n";
    }
    const std::string c_errors = ::testing::internal::GetCapturedStderr();
    Lexclose(out.c_str());
    // Warnings are allowed; an error line is not.
    std::stringstream lines(c_errors);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Error:", 0) == 0) problems << line << "\n";
    }
    units_checked_ += units;
    return problems.str();
  }

  // Checks every file; a failure names each failing file. Listed refusals are skipped, and a
  // listed file that passes is reported.
  void check_files(const std::string& dir, const std::vector<std::string>& names,
                   const std::vector<std::string>& extra_flags = {}) {
    const std::map<std::string, std::string> refused = refused_files();
    int failed = 0;
    for (const std::string& name : names) {
      const std::string problems = check_file(dir + "/" + name, extra_flags);
      const bool listed = refused.count(name) != 0;
      if (listed && problems.empty()) {
        ADD_FAILURE() << name << " is listed as refused in tests/corpus/refused.txt but passes";
      } else if (!listed && !problems.empty()) {
        ++failed;
        ADD_FAILURE() << name << ":\n" << problems.substr(0, 4000);
      }
    }
    std::printf("corpus: %zu files, %d units, %d failed\n", names.size(), units_checked_, failed);
  }
};

TEST_F(Corpus, fixtures) {
  const std::string dir = test::source_path("tests/c_layer/fixtures");
  check_files(dir, c_files(dir));
}

TEST_F(Corpus, torture) {
  const std::string tarball = "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz";
  if (!test::file_exists(tarball)) GTEST_SKIP() << "gcc-12-source is not installed";
  const std::string dir = work_dir + "/torture";
  if (!test::file_exists(dir + "/.extracted")) {
    ASSERT_TRUE(run_ok({"mkdir", "-p", dir}));
    std::string err;
    ASSERT_TRUE(run_ok({"tar", "-xJf", tarball, "-C", dir, "--wildcards", "--no-wildcards-match-slash",
                        "--strip-components=5", "gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*.c"},
                       &err))
        << err;
    test::write_file(dir + "/.extracted", "");
  }
  const std::vector<std::string> all = c_files(dir);
  ASSERT_GT(all.size(), 1000u);
  // The fixed subset: every k-th file that C89 accepts and that holds no pragma.
  std::vector<std::string> subset;
  for (std::size_t i = 0; i < all.size(); i += torture_stride) {
    const std::string path = dir + "/" + all[i];
    if (test::read_file(path).find("#pragma") != std::string::npos) continue;
    if (!run_ok({"cc", "-std=c89", "-pedantic-errors", "-Wno-long-long", "-fsyntax-only", path})) continue;
    subset.push_back(all[i]);
  }
  check_files(dir, subset);
}

TEST_F(Corpus, csmith) {
  if (!test::file_exists("/usr/bin/csmith") || !test::file_exists("/usr/include/csmith/csmith.h"))
    GTEST_SKIP() << "csmith or libcsmith-dev is not installed";
  const std::string dir = work_dir + "/csmith";
  ASSERT_TRUE(run_ok({"mkdir", "-p", dir}));
  std::vector<std::string> names;
  for (int seed = csmith_first_seed; seed < csmith_first_seed + csmith_seed_count; ++seed) {
    const std::string name = "seed" + std::to_string(seed) + ".c";
    if (!test::file_exists(dir + "/" + name)) {
      std::string err;
      ASSERT_TRUE(run_ok({"csmith", "--no-packed-struct", "--seed", std::to_string(seed), "-o", dir + "/" + name},
                         &err))
          << err;
    }
    names.push_back(name);
  }
  check_files(dir, names, {"-DUNSAFE_FLOAT", "-I/usr/include/csmith"});
}

}  // namespace
}  // namespace lor
