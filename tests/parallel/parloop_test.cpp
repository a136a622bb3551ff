// The parallel-loop clean-up over loops of parsed C: empty concurrent or vector loops deleted (the
// index's final value assigned after them), one-trip loops collapsed or made serial, the region
// directives of a collapsed loop dropped or kept, and labels on targets. Programs the clean-up
// changes are compiled and run against the source.
#include "parallel/parloop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ir/sym_names.hpp"
#include "parallel/engine_forms.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// A loop marked concurrent, vector or neither, as the clean-up finds it.
enum class loop_mark { none, concurrent_flag, concurrent, vector, compiler_made };

void mark(block_record* loop, loop_mark m) {
  switch (m) {
    case loop_mark::none: break;
    case loop_mark::concurrent_flag: loop->concurrency_flags |= block_concurrency_concurrent; break;
    case loop_mark::concurrent: engine_mark_concurrent(loop); break;
    case loop_mark::vector: engine_mark_vector(loop); break;
    case loop_mark::compiler_made:
      // A concurrent loop the compiler made: no source text, the made mark.
      engine_mark_concurrent(loop);
      loop->block_first->stmt_flags &= ~stmt_flag_keep;
      loop->block_first->stmt_marks |= stmt_mark_inserted;
      break;
  }
}

std::vector<std::string> statement_kinds() {
  std::vector<std::string> kinds;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement != stmt_kind_deleted) kinds.push_back(ir_kind_name(s->type_of_statement));
  return kinds;
}

const char* const cleanup_prelude = "int printf(const char *, ...);\nint a[20], b[20];\n";

// The mark of the case function from its name's prefix.
loop_mark mark_of_unit() {
  const std::string name = unit_function_name();
  if (name.rfind("conc_", 0) == 0) return loop_mark::concurrent;
  if (name.rfind("vect_", 0) == 0) return loop_mark::vector;
  if (name.rfind("flag_", 0) == 0) return loop_mark::concurrent_flag;
  if (name.rfind("made_", 0) == 0) return loop_mark::compiler_made;
  return loop_mark::none;
}

const char* mark_prefix(loop_mark m) {
  switch (m) {
    case loop_mark::concurrent: return "conc_";
    case loop_mark::vector: return "vect_";
    case loop_mark::concurrent_flag: return "flag_";
    case loop_mark::compiler_made: return "made_";
    default: return "none_";
  }
}

class parloop_run_test : public parse_print_fixture {
 protected:
  // One program holds a copy of the function `work` per mark (renamed after it, main calling each
  // copy with every argument); the clean-up runs on the loops of each copy marked as its name says.
  // Per copy: the clean-up's messages queued and the loop headers left.
  std::string cleaned(const std::string& work, const std::vector<loop_mark>& marks, const std::string& arguments,
                      const std::function<void()>& cleanup) {
    std::string text = cleanup_prelude;
    std::string calls;
    for (loop_mark m : marks) {
      std::string copy = work;
      copy.replace(copy.find("work("), 4, std::string(mark_prefix(m)) + "work");
      text += copy;
      for (std::size_t from = 0, at = 0; (at = arguments.find(';', from)) != std::string::npos; from = at + 1)
        calls += std::string("  ") + mark_prefix(m) + "work(" + arguments.substr(from, at - from) + ");\n";
    }
    source_ = text + "int main(void) {\n" + calls + "  return 0; }\n";
    messages_.clear();
    headers_.clear();
    return parse_pass_print(source_, [&] {
      std::vector<block_record*> loops = unit_do_loops();
      if (loops.empty()) return;
      const loop_mark m = mark_of_unit();
      for (block_record* loop : loops) mark(loop, m);
      parloop_init();
      cleanup();
      std::vector<int32_t>& messages = messages_[m];
      for (int32_t q : queued_messages())
        if (q == 70161 || q == 70535 || q == 270321) messages.push_back(q);
      std::vector<std::string>& headers = headers_[m];
      for (const std::string& k : statement_kinds())
        if (k == "do" || k == "kind 45" || k == "kind 43") headers.push_back(k);
      sym_name_unnamed();
    });
  }
  void expect_same_run(const std::string& printed) {
    const child_result expected = compile_and_run_c(dir_, "source", source_);
    const child_result got = compile_and_run_c(dir_, "cleaned", printed);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, expected.out) << printed;
    EXPECT_FALSE(expected.out.empty());
  }
  std::string source_;
  std::map<loop_mark, std::vector<int32_t>> messages_;
  std::map<loop_mark, std::vector<std::string>> headers_;
};

// Empty loops: a concurrent or vector loop whose body holds only null statements goes (70161, but
// not for a loop the compiler made) and its index gets its final value L + T x S; a loop without
// the marks stays.
TEST_F(parloop_run_test, EmptyLoopsAreDeleted) {
  const std::vector<loop_mark> marks{loop_mark::concurrent, loop_mark::vector, loop_mark::concurrent_flag,
                                     loop_mark::compiler_made, loop_mark::none};
  const std::string printed =
      cleaned("void work(int n) { int i; for (i = 2; i < n; i += 3) ; printf(\"%d\\n\", i); }\n", marks, "17;0;-5;",
              [] { parloop_prune_empty_loops(nullptr); });
  for (loop_mark m : marks) {
    SCOPED_TRACE(mark_prefix(m));
    const bool deleted = m != loop_mark::none;
    const bool reported = deleted && m != loop_mark::compiler_made;
    EXPECT_EQ(messages_[m], reported ? std::vector<int32_t>{70161} : std::vector<int32_t>{});
    EXPECT_EQ(headers_[m].size(), deleted ? 0u : 1u);
  }
  expect_same_run(printed);
}

// One-trip loops: a DO loop with the concurrent bit collapses into its body, every use of its
// index becomes the initial value (70535); concurrent and vector loops are made serial (270321).
TEST_F(parloop_run_test, OneTripLoops) {
  const std::vector<loop_mark> marks{loop_mark::concurrent_flag, loop_mark::concurrent, loop_mark::vector};
  const std::string printed =
      cleaned("void work(int k) { int i; for (i = 5; i <= 5; i++) { a[i] = i * 2 + k; b[i - 1] = a[i]; }\n"
              "  printf(\"%d %d %d\\n\", a[5], b[4], i); }\n",
              marks, "3;", [] { parloop_fix_one_trip_loops(0); });
  EXPECT_EQ(messages_[loop_mark::concurrent_flag], std::vector<int32_t>{70535});
  EXPECT_TRUE(headers_[loop_mark::concurrent_flag].empty());
  for (loop_mark m : {loop_mark::concurrent, loop_mark::vector}) {
    EXPECT_EQ(messages_[m], std::vector<int32_t>{270321});
    EXPECT_EQ(headers_[m], std::vector<std::string>{"do"});
  }
  const std::size_t collapsed = printed.find("flag_work");
  ASSERT_NE(collapsed, std::string::npos);
  const std::string body = printed.substr(collapsed, printed.find("conc_work") - collapsed);
  EXPECT_NE(body.find("a[5] = 5 * 2 + k;"), std::string::npos) << printed;
  EXPECT_EQ(body.find("a[i]"), std::string::npos) << printed;
  expect_same_run(printed);
}

class parloop_test : public c_loop_fixture {
 protected:
  static statement_record* directive_before(statement_record* at, int32_t code) {
    statement_record* d = nullptr;
    stmt_create(d, stmt_kind_directive, expr_make_pair(code, nullptr), at->line, 0, nullptr, nullptr, true, at,
                nullptr);
    return d;
  }
  static statement_record* directive_after(statement_record* at, int32_t code) {
    statement_record* d = nullptr;
    stmt_create(d, stmt_kind_directive, expr_make_pair(code, nullptr), at->line, 0, nullptr, nullptr, true, nullptr,
                at);
    return d;
  }
  // The directive codes of the unit, in order.
  static std::vector<int32_t> directive_codes() {
    std::vector<int32_t> codes;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_directive) codes.push_back(s->stmt_expression->left_value());
    return codes;
  }
};

// The directives of a collapsed loop's region: dropped with a single pfor, kept when the region
// holds a second pfor; the region end searched forward stops at the end of the unit and then
// keeps the directives.
TEST_F(parloop_test, RegionDirectivesOfACollapsedLoop) {
  struct region_case {
    const char* name;
    int32_t opener;
    int32_t end;  // 0: none
    bool second_pfor;
    std::vector<int32_t> left;
  };
  const region_case cases[] = {
      {"a region with one pfor", 738, 724, false, {}},
      {"a region with a second pfor", 738, 724, true, {738, 742, 724}},
      {"a region without its end", 738, 0, false, {738}},
      {"the other region form", 740, 726, false, {}},
      {"the other region form without its end", 740, 0, false, {740}},
  };
  for (const region_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<block_record*> loops = parse_loops(
        "int a[20];\nvoid g(int n)\n{\n    int i;\n    for (i = 5; i <= 5; i++) a[i] = i;\n"
        "    for (i = 0; i < n; i++) a[i] = 0;\n}\n");
    ASSERT_EQ(loops.size(), 2u);
    block_record* one = loops[0];
    one->concurrency_flags |= block_concurrency_concurrent;
    directive_before(one->block_first, c.opener);
    directive_before(one->block_first, 742);
    if (c.second_pfor) directive_before(loops[1]->block_first, 742);
    if (c.end != 0) directive_after(c.second_pfor ? loops[1]->block_last : one->block_last, c.end);
    parloop_init();
    parloop_fix_one_trip_loops(0);
    EXPECT_EQ(directive_codes(), c.left) << ir_dump();
    EXPECT_IR_CONSISTENT();
  }
}

// Labels: a target without a label gets a new one.
TEST_F(parloop_test, TargetsGetLabels) {
  block_record* loop = parse_loop("int a[20];\nvoid g(int n)\n{\n    int i;\n    for (i = 0; i < n; i++) a[i] = 0;\n}\n");
  ASSERT_NE(loop, nullptr);
  statement_record* t = nullptr;
  stmt_create(t, stmt_kind_target, nullptr, 1, 0, loop->block_last, nullptr, false, nullptr, nullptr);
  ASSERT_EQ(t->label, 0);
  parloop_fix_statement_labels();
  EXPECT_NE(t->label, 0);
  EXPECT_EQ(sym_fetch(t->label)->symbol_class, sym_class_label);
}

}  // namespace
}  // namespace lor::test
