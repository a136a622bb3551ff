// The corpus: real C programs through the C front end in-process, one file a run. Each file is
// preprocessed in C89 without the GNU extensions (cc -E -P -std=gnu89 -U__GNUC__: headers the front
// end reads without lorc's pre-optimization) and parsed unit by unit; the check is that no C error
// is reported, that every function whose body holds something is an optimisable unit, and that the
// IR checker passes after every unit.
//
// Sources: the C fixtures of tests/c_layer/fixtures; a fixed subset of the GCC C torture execute
// tests (package gcc-12-source) that `cc -std=c89 -pedantic-errors -Wno-long-long` accepts;
// csmith programs from fixed seeds with csmith's defaults (packages csmith, libcsmith-dev). A
// missing package skips its test. tests/corpus/refused.txt lists the files the kernel knowingly
// refuses, and why.
//
// The differential tests (Differential.*) build each program twice, with cc and with
// `lorc -optimize` (the real kernel between the preprocessor and the compile), run both under a
// time limit and compare their standard output and exit status. A program that lorc refuses or
// that uses what it knowingly does not handle is listed with the reason in not_handled.txt and
// skipped; any other failure of lorc, or any difference, fails the test. A program whose cc build does not run
// within the limit is left out. The environment variable LOR_CORPUS_LORC_FLAGS adds options to
// every lorc command (blank-separated; for example -kconc for the parallel path).
//
// The typing tests (Typed.*) run the kernel in-process on the input lorc prepared for it, with
// every statement expression typed (ctype_convert_expression) just before its unit is printed,
// then compile and run the printed program: its results must equal the original's, since the
// casts only make C's own conversions explicit. The same runs count the WHILE loops that the loop
// conversion turned into DO loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_layer/parser_test_support.hpp"
#include "control/call_trace.hpp"
#include "control/kernel_entry.hpp"
#include "ir/blocks.hpp"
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

// The differential subset: every k-th file of the parse test's torture subset, and the csmith
// seeds (chosen among those whose programs run well within the limit).
constexpr std::size_t differential_torture_stride = 2;
constexpr int differential_csmith_seeds[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int run_time_limit_seconds = 10;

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

// name -> reason, from a committed list (tests/corpus/<list>).
std::map<std::string, std::string> listed_files(const std::string& list) {
  std::map<std::string, std::string> listed;
  std::stringstream lines(test::read_file(test::source_path("tests/corpus/" + list)));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t sep = line.find(" : ");
    listed[line.substr(0, sep)] = sep == std::string::npos ? "" : line.substr(sep + 3);
  }
  return listed;
}

std::map<std::string, std::string> refused_files() { return listed_files("refused.txt"); }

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
    loop_cloning_module_init();
    unit_globals_init();
    stmtutil_module_init();
    program_units_module_init();
    stmtinit_module_init();
    block_sets_module_init();
    adjust_flow_links_module_init();
    current_unit_globals = current_unit_globals_type{};
    loop_cloning_pool_init();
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

const std::string torture_tarball = "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz";
const std::string torture_dir = work_dir + "/torture";
// csmith with its defaults (packed structures among them).
const std::string csmith_dir = work_dir + "/csmith-defaults";
const std::vector<std::string> csmith_flags = {"-DUNSAFE_FLOAT", "-I/usr/include/csmith"};

bool torture_available() { return test::file_exists(torture_tarball); }
bool csmith_available() {
  return test::file_exists("/usr/bin/csmith") && test::file_exists("/usr/include/csmith/csmith.h");
}

// The torture tests' sources, extracted once into the work directory; false (with the reason)
// when that fails.
bool extract_torture(std::string& err) {
  if (test::file_exists(torture_dir + "/.extracted")) return true;
  if (!run_ok({"mkdir", "-p", torture_dir}, &err)) return false;
  if (!run_ok({"tar", "-xJf", torture_tarball, "-C", torture_dir, "--wildcards", "--no-wildcards-match-slash",
               "--strip-components=5", "gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*.c"},
              &err))
    return false;
  test::write_file(torture_dir + "/.extracted", "");
  return true;
}

// The host compiler's version line: what the kept subset and references were made with.
const std::string& cc_version() {
  static const std::string version = [] {
    const std::string out = test::run_program({on_path("cc"), "--version"}).out;
    return out.substr(0, out.find('\n'));
  }();
  return version;
}

// Writes the file whole or not at all (the tests that read it may be stopped at any point).
void write_whole(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  test::write_file(partial, text);
  std::rename(partial.c_str(), path.c_str());
}

// The fixed subset: every k-th file that C89 accepts. Every torture test reads it: the first one
// keeps it in the work directory, with the compiler that judged it.
std::vector<std::string> torture_subset() {
  const std::string kept = torture_dir + "/.c89_subset";
  std::vector<std::string> subset;
  if (test::file_exists(kept)) {
    std::stringstream lines(test::read_file(kept));
    std::string line;
    if (std::getline(lines, line) && line == cc_version()) {
      while (std::getline(lines, line)) subset.push_back(line);
      return subset;
    }
  }
  const std::vector<std::string> all = c_files(torture_dir);
  std::string text = cc_version() + "\n";
  for (std::size_t i = 0; i < all.size(); i += torture_stride) {
    const std::string path = torture_dir + "/" + all[i];
    if (!run_ok({"cc", "-std=c89", "-pedantic-errors", "-Wno-long-long", "-fsyntax-only", path})) continue;
    subset.push_back(all[i]);
    text += all[i] + "\n";
  }
  write_whole(kept, text);
  return subset;
}

// The csmith program of the seed, generated into the work directory when it is not there yet;
// empty (with the reason) when csmith fails.
std::string csmith_program(int seed, std::string& err) {
  const std::string name = "seed" + std::to_string(seed) + ".c";
  if (!test::file_exists(csmith_dir + "/" + name)) {
    if (!run_ok({"mkdir", "-p", csmith_dir}, &err)) return "";
    if (!run_ok({"csmith", "-s", std::to_string(seed), "-o", csmith_dir + "/" + name}, &err))
      return "";
  }
  return name;
}

TEST_F(Corpus, torture) {
  if (!torture_available()) GTEST_SKIP() << "gcc-12-source is not installed";
  std::string err;
  ASSERT_TRUE(extract_torture(err)) << err;
  ASSERT_GT(c_files(torture_dir).size(), 1000u);
  check_files(torture_dir, torture_subset());
}

TEST_F(Corpus, csmith) {
  if (!csmith_available()) GTEST_SKIP() << "csmith or libcsmith-dev is not installed";
  std::vector<std::string> names;
  for (int seed = csmith_first_seed; seed < csmith_first_seed + csmith_seed_count; ++seed) {
    std::string err;
    const std::string name = csmith_program(seed, err);
    ASSERT_FALSE(name.empty()) << err;
    names.push_back(name);
  }
  check_files(csmith_dir, names, csmith_flags);
}

// --- The differential tests. ---

struct timed_run {
  int status = -1;  // the exit status; 128 + n for signal n; 124 when the time limit ended it
  std::string out;
  bool timed_out() const { return status == 124; }
};

// Runs the program in dir under the time limit, standard input empty.
timed_run run_limited(const std::string& dir, const std::string& program) {
  const test::child_result r = test::run_program(
      {on_path("timeout"), "-k", "2", std::to_string(run_time_limit_seconds), "./" + program}, dir);
  return timed_run{r.status, r.out};
}

std::string tail(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// The program copied into the work directory, built with cc and run: false (the program is left
// out) when cc refuses it or it does not end within the limit. The differential tests with and
// without -kconc and the typing tests compare with the same runs: the first one to run a program
// keeps its status and output in the work directory, under the program's text, the flags and the
// compiler's version, and the others read them there.
bool run_reference(const test::temp_dir& work, const std::string& source_dir, const std::string& name,
                   const std::vector<std::string>& flags, timed_run& expected) {
  const std::string text = test::read_file(source_dir + "/" + name);
  test::write_file(work.file(name), text);
  std::string key = cc_version() + "\n" + text;
  for (const std::string& f : flags) key += "\n" + f;
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(key));
  const std::string kept_dir = work_dir + "/references";
  const std::string kept = kept_dir + "/" + name + "." + hash;
  if (test::file_exists(kept)) {
    const std::string record = test::read_file(kept);
    const std::size_t end = record.find('\n');
    if (record.compare(0, end, "left out") == 0) return false;
    expected = timed_run{std::atoi(record.substr(0, end).c_str()), record.substr(end + 1)};
    return true;
  }
  std::vector<std::string> reference = {on_path("cc"), "-w", "-fwrapv"};
  reference.insert(reference.end(), flags.begin(), flags.end());
  reference.insert(reference.end(), {name, "-o", "reference", "-lm"});
  bool runs = test::run_program(reference, work.path()).status == 0;
  if (runs) {
    expected = run_limited(work.path(), "reference");
    runs = !expected.timed_out();
  }
  if (run_ok({"mkdir", "-p", kept_dir}))
    write_whole(kept, runs ? std::to_string(expected.status) + "\n" + expected.out : std::string("left out\n"));
  return runs;
}

// Empty when the two runs agree in status and output, else both.
std::string run_difference(const timed_run& expected, const timed_run& got, const std::string& label) {
  if (got.status == expected.status && got.out == expected.out) return "";
  std::ostringstream problem;
  problem << "cc build: status " << expected.status << ", output " << tail(expected.out, 400) << "\n"
          << label << " build: status " << got.status << ", output " << tail(got.out, 400) << "\n";
  return problem.str();
}

// Every stride-th program of the torture subset.
std::vector<std::string> torture_names(std::size_t stride) {
  const std::vector<std::string> subset = torture_subset();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < subset.size(); i += stride) names.push_back(subset[i]);
  return names;
}

class Differential : public ::testing::Test {
 protected:
  int programs_ = 0;
  int matched_ = 0;
  int listed_ = 0;
  int left_out_ = 0;

  // Builds and runs one program both ways; returns the problems found, empty when the two agree.
  // A program whose cc build fails or does not run within the limit is left out ("" and counted).
  std::string compare(const std::string& source_dir, const std::string& name,
                      const std::vector<std::string>& flags) {
    test::temp_dir work;
    timed_run expected;
    if (!run_reference(work, source_dir, name, flags, expected)) {
      ++left_out_;
      return "";
    }
    std::vector<std::string> lorc = {test::bin_path("lorc"), "-optimize"};
    lorc.insert(lorc.end(), flags.begin(), flags.end());
    if (const char* extra = std::getenv("LOR_CORPUS_LORC_FLAGS")) {
      std::istringstream words(extra);
      for (std::string w; words >> w;) lorc.push_back(w);
    }
    lorc.insert(lorc.end(), {"-Feoptimized", name});
    const test::child_result built = test::run_program(lorc, work.path());
    if (built.status != 0) {
      std::string errors;
      if (test::file_exists(work.file("errors.txt"))) errors = test::read_file(work.file("errors.txt"));
      return "lorc -optimize failed (status " + std::to_string(built.status) + "):\n" + tail(built.out, 1500) +
             tail(built.err, 1500) + tail(errors, 1500);
    }
    return run_difference(expected, run_limited(work.path(), "optimized"), "lorc");
  }

  // Compares every program; the ones listed in not_handled.txt are skipped, and a listed one that
  // now agrees is reported, so that the list stays honest. (refused.txt is the parse test's list:
  // lorc's own keyword rewriting takes the GNU attributes away, so those files are compared.)
  void compare_all(const std::string& dir, const std::vector<std::string>& names,
                   const std::vector<std::string>& flags = {}) {
    std::map<std::string, std::string> listed = listed_files("not_handled.txt");
    int failed = 0;
    for (const std::string& name : names) {
      ++programs_;
      const int left_out_before = left_out_;
      const std::string problems = compare(dir, name, flags);
      const bool is_listed = listed.count(name) != 0;
      if (left_out_ != left_out_before) continue;
      if (is_listed) {
        ++listed_;
        if (problems.empty())
          ADD_FAILURE() << name << " is listed in tests/corpus (" << listed[name] << ") but lorc handles it";
      } else if (!problems.empty()) {
        ++failed;
        ADD_FAILURE() << name << ":\n" << problems.substr(0, 6000);
      } else {
        ++matched_;
      }
    }
    std::printf("differential: %d programs, %d agree, %d listed, %d left out, %d failed\n", programs_, matched_,
                listed_, left_out_, failed);
  }
};

TEST_F(Differential, fixtures) {
  const std::string dir = test::source_path("tests/c_layer/fixtures");
  compare_all(dir, c_files(dir));
}

TEST_F(Differential, torture) {
  if (!torture_available()) GTEST_SKIP() << "gcc-12-source is not installed";
  std::string err;
  ASSERT_TRUE(extract_torture(err)) << err;
  compare_all(torture_dir, torture_names(differential_torture_stride));
}

TEST_F(Differential, csmith) {
  if (!csmith_available()) GTEST_SKIP() << "csmith or libcsmith-dev is not installed";
  std::vector<std::string> names;
  for (int seed : differential_csmith_seeds) {
    std::string err;
    const std::string name = csmith_program(seed, err);
    ASSERT_FALSE(name.empty()) << err;
    names.push_back(name);
  }
  compare_all(csmith_dir, names, csmith_flags);
}

// --- The typing tests. ---

// Every k-th program of the differential subsets, and the csmith seeds typed.
constexpr std::size_t typed_torture_stride = 4;
constexpr int typed_csmith_seeds[] = {1, 2};

// The kernel run in this child: the current unit's statements are typed when its printing starts,
// and the loops the loop conversion made DO loops are counted into the file `count_file`.
[[noreturn]] void run_typing_kernel(const std::vector<std::string>& arguments, const std::string& count_file) {
  static std::vector<block_record*> while_loops;
  static bool conversion_ran = false;
  static int converted = 0;
  static int seen = 0;
  static std::string counts;
  counts = count_file;
  call_trace_set_observer([](const std::string& name) {
    if (conversion_ran) {
      conversion_ran = false;
      for (const block_record* b : while_loops)
        if (b->block_kind == block_kind_wrapped_loop) ++converted;
      test::write_file(counts, std::to_string(converted) + " " + std::to_string(seen));
    }
    if (name == "loopexit_phase") {
      while_loops.clear();
      std::vector<block_record*> stack;
      if (current_unit_globals.root_block != nullptr) stack.push_back(current_unit_globals.root_block);
      while (!stack.empty()) {
        block_record* b = stack.back();
        stack.pop_back();
        if (b->block_kind == block_kind_while) while_loops.push_back(b);
        for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) stack.push_back(c);
      }
      seen += static_cast<int>(while_loops.size());
      conversion_ran = true;
    } else if (name == "cprint_unit") {
      for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ) {
        if (x->type_of_statement < stmt_kind_first_nonexecutable && x->stmt_expression != nullptr) {
          c_type_node* type = nullptr;
          ctype_convert_expression(x->stmt_expression, type);
        }
        if (x == current_unit_globals.last_statement) break;
      }
    }
  });
  call_trace_start();
  std::vector<std::vector<char>> texts;
  std::vector<char*> argv;
  for (const std::string& a : arguments) texts.emplace_back(a.begin(), a.end()), texts.back().push_back('\0');
  for (std::vector<char>& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  kernel_main(static_cast<int>(arguments.size()), argv.data());
}

class Typed : public ::testing::Test {
 protected:
  int programs_ = 0;
  int matched_ = 0;
  int left_out_ = 0;
  int converted_loops_ = 0;
  int while_loops_ = 0;

  std::string compare(const std::string& source_dir, const std::string& name, const std::vector<std::string>& flags) {
    test::temp_dir work;
    timed_run expected;
    if (!run_reference(work, source_dir, name, flags, expected)) {
      ++left_out_;
      return "";
    }
    // lorc prepares the kernel's input (preprocessed and pre-optimized) and keeps it.
    std::vector<std::string> lorc = {test::bin_path("lorc"), "-optimize", "-nocompile", "-nocleanup"};
    lorc.insert(lorc.end(), flags.begin(), flags.end());
    lorc.push_back(name);
    const test::child_result prepared = test::run_program(lorc, work.path());
    const std::string input = "LPREO_" + name;
    if (prepared.status != 0)
      return "lorc -optimize -nocompile failed:\n" + tail(prepared.out, 1500) + tail(prepared.err, 1500);
    if (!test::file_exists(work.file(input))) {
      ++left_out_;  // compiled directly (a layout attribute): no kernel run
      return "";
    }
    const std::string output = "LTYPED_" + name;
    const std::string count_file = work.file("converted");
    const test::child_result kernel = test::run_in_child(
        [&] { run_typing_kernel({"lorckern", input, "-cmp=" + output, "-list=typed.out"}, count_file); },
        work.path());
    if (kernel.status < 0 || kernel.status > 1) {
      std::string errors;
      if (test::file_exists(work.file("errors.txt"))) errors = test::read_file(work.file("errors.txt"));
      return "the typing kernel run failed (status " + std::to_string(kernel.status) + "):\n" + tail(kernel.out, 1500) +
             tail(errors, 1500);
    }
    if (test::file_exists(count_file)) {
      std::istringstream counts(test::read_file(count_file));
      int converted = 0;
      int seen = 0;
      counts >> converted >> seen;
      converted_loops_ += converted;
      while_loops_ += seen;
    }
    const test::child_result built =
        test::run_program({on_path("cc"), "-w", "-fwrapv", output, "-o", "typed", "-lm"}, work.path());
    if (built.status != 0) return "the typed output does not compile:\n" + tail(built.err, 3000);
    return run_difference(expected, run_limited(work.path(), "typed"), "typed");
  }

  void compare_all(const std::string& dir, const std::vector<std::string>& names,
                   const std::vector<std::string>& flags = {}) {
    const std::map<std::string, std::string> listed = listed_files("not_handled.txt");
    int failed = 0;
    for (const std::string& name : names) {
      if (listed.count(name) != 0) continue;
      ++programs_;
      const int left_out_before = left_out_;
      const std::string problems = compare(dir, name, flags);
      if (left_out_ != left_out_before) continue;
      if (problems.empty()) {
        ++matched_;
      } else {
        ++failed;
        ADD_FAILURE() << name << ":\n" << problems.substr(0, 6000);
      }
    }
    std::printf("typed: %d programs, %d agree, %d left out, %d failed; %d of %d WHILE loops became DO loops\n",
                programs_, matched_, left_out_, failed, converted_loops_, while_loops_);
  }
};

TEST_F(Typed, fixtures) {
  const std::string dir = test::source_path("tests/c_layer/fixtures");
  compare_all(dir, c_files(dir));
}

TEST_F(Typed, torture) {
  if (!torture_available()) GTEST_SKIP() << "gcc-12-source is not installed";
  std::string err;
  ASSERT_TRUE(extract_torture(err)) << err;
  compare_all(torture_dir, torture_names(differential_torture_stride * typed_torture_stride));
}

TEST_F(Typed, csmith) {
  if (!csmith_available()) GTEST_SKIP() << "csmith or libcsmith-dev is not installed";
  std::vector<std::string> names;
  for (int seed : typed_csmith_seeds) {
    std::string err;
    const std::string name = csmith_program(seed, err);
    ASSERT_FALSE(name.empty()) << err;
    names.push_back(name);
  }
  compare_all(csmith_dir, names, csmith_flags);
}

}  // namespace
}  // namespace lor
