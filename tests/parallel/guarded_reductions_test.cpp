// IF-guarded reductions (compare-and-update intrinsics 381 to 392, and the value-only maxima and
// minima) back into IF-guarded updates: the properties by code, the serial form, and the parallel
// form, whose per-processor part (the initialisations, the loop, the merge) is run once per
// processor over contiguous chunks of the iterations, the processors merging in several orders:
// every order must give the value and the location the serial source computes.
#include "parallel/guarded_reductions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/global_utilities.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "parallel/engine_forms.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/reduction_updates.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

TEST(guarded_reductions_table, PropertiesByCode) {
  struct row {
    std::vector<int32_t> codes;
    bool maximum, with_locations, tie_break;
    int32_t wrapper;
  };
  const row rows[] = {
      {{381}, true, false, false, 6},          {{382}, true, true, false, 6},   {{383}, true, true, true, 6},
      {{384}, true, false, false, 6},          {{385}, true, true, false, 0},   {{386}, true, true, true, 0},
      {{387, 390}, false, false, false, 6},    {{388}, false, true, false, 6},  {{389}, false, true, true, 6},
      {{391}, false, true, false, 0},          {{392}, false, true, true, 0},
      {{28, 29, 464, 465, 466}, true, false, false, 0},
      {{30, 31, 474, 475, 476}, false, false, false, 0},
  };
  for (const row& r : rows) {
    for (int32_t code : r.codes) {
      SCOPED_TRACE(code);
      guarded_reductions_properties p;
      ASSERT_TRUE(guarded_reductions_code_properties(code, p));
      EXPECT_EQ(p.maximum, r.maximum);
      EXPECT_EQ(p.with_locations, r.with_locations);
      EXPECT_EQ(p.tie_break, r.tie_break);
      EXPECT_EQ(p.wrapper, r.wrapper);
    }
  }
  guarded_reductions_properties p;
  EXPECT_FALSE(guarded_reductions_code_properties(380, p));
  EXPECT_FALSE(guarded_reductions_code_properties(638, p));
  // The strict codes keep the first hit; the tie-break codes and 384, 387 take the last.
  for (int32_t code : {381, 382, 385, 388, 390, 391}) EXPECT_TRUE(guarded_reductions_code_properties(code, p) && p.strict) << code;
  for (int32_t code : {383, 384, 386, 387, 389, 392}) EXPECT_TRUE(guarded_reductions_code_properties(code, p) && !p.strict) << code;
}

class guarded_reductions_test : public c_loop_fixture {
 protected:
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100], m, k;\nint REDUCE_382(); int REDUCE_385(); int REDUCE_ABSENT;\nvoid g(int n)\n{\n"
           "    int i;\n    " + body + "\n}\n";
  }
  // The loop's first assignment as the reduction updates leave it: the call as its value.
  statement_record* plain_update(block_record* loop) {
    for (statement_record* s : loop_body(loop)) {
      if (s->type_of_statement != stmt_kind_assignment || !engine_reduce_call(s, loop, op_c_reduction)) continue;
      par_reduction_to_update(s, 0, 1);
      return s;
    }
    return nullptr;
  }
  static std::vector<std::string> kinds_of(const block_record* loop) {
    std::vector<std::string> kinds;
    for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
      kinds.push_back(ir_kind_name(s->type_of_statement));
      if (s == loop->block_last) break;
    }
    return kinds;
  }
};

TEST_F(guarded_reductions_test, StepSigns) {
  ASSERT_NE(parse_loop(function_with("for (i = 0; i < n; i++) m = 1;")), nullptr);
  expression_node* one = expr_make_int_constant(1);
  expression_node* minus_two = expr_make_int_constant(-2);
  EXPECT_TRUE(guarded_reductions_step_is_positive(nullptr));
  EXPECT_TRUE(guarded_reductions_step_is_positive(one));
  EXPECT_FALSE(guarded_reductions_step_is_positive(minus_two));
}

// The serial form: IF (current rel candidate) the current value and the locations; without a
// current value, the element at the location is compared and only the locations are assigned.
TEST_F(guarded_reductions_test, SerialForm) {
  struct serial_case {
    const char* update;
    std::vector<std::string> kinds;
    std::string condition;  // the IF's condition, prefix form, symbols by name
  };
  const serial_case cases[] = {
      {"m = REDUCE_385(m, a[i], k, i);", {"do", "if", "assign", "assign", "endif", "enddo"}, "(18 m (54 a i))"},
      {"k = REDUCE_385(REDUCE_ABSENT, a[i], k, i);", {"do", "logical-if", "assign", "end-logical-if", "enddo"},
       "(18 (54 a k) (54 a i))"},
      {"m = REDUCE_382(m, a[i], k, i);", {"do", "if", "assign", "assign", "endif", "enddo"},
       "(18 (65 (72 m nil)) (65 (72 (54 a i) nil)))"},
  };
  for (const serial_case& c : cases) {
    SCOPED_TRACE(c.update);
    block_record* loop = parse_loop(function_with(std::string("for (i = 0; i < n; i++) ") + c.update));
    ASSERT_NE(loop, nullptr);
    statement_record* s = plain_update(loop);
    ASSERT_NE(s, nullptr);
    guarded_reductions_convert_serial(s);
    EXPECT_EQ(kinds_of(loop), c.kinds) << ir_dump();
    const statement_record* if_stmt = loop->block_first->lexical_succ;
    std::string condition = ir_dump_expression(if_stmt->stmt_expression);
    for (const char* name : {"a", "i", "k", "m"}) {
      int32_t number = 0;
      sym_lookup_text(cs(name), number, 0, ns_ordinary);
      const std::string ref = "#" + std::to_string(number);
      for (std::size_t at = condition.find(ref); at != std::string::npos; at = condition.find(ref, at + 1)) {
        const std::size_t end = at + ref.size();
        if (end < condition.size() && std::isdigit(static_cast<unsigned char>(condition[end]))) continue;
        condition.replace(at, ref.size(), name);
      }
    }
    EXPECT_EQ(condition, c.condition) << ir_dump();
    EXPECT_IR_CONSISTENT();
  }
}

// The codes outside the table and a step that is no constant stop the run.
TEST_F(guarded_reductions_test, UnknownCodeAndSymbolicStepStop) {
  struct stop_case {
    const char* loop;
    int32_t code;
    const char* text;
  };
  const stop_case cases[] = {
      {"for (i = 0; i < n; i++) m = REDUCE_385(m, a[i], k, i);", 380, "unknown reduction_intrinsic"},
      {"for (i = 0; i < n; i += n) m = REDUCE_385(m, a[i], k, i);", 385, "Too late for this"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.text);
    block_record* loop = parse_loop(function_with(c.loop));
    ASSERT_NE(loop, nullptr);
    statement_record* s = plain_update(loop);
    ASSERT_NE(s, nullptr);
    const child_result r = run_in_child([&] {
      parkit_module_init();
      const int32_t p = sym_new_temp(14, false);
      guarded_reductions_convert_parallel(c.code, s, loop, p, nullptr, guarded_reductions_anchors{});
    });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

// The parallel form's merge compares through the record's wrapper, and its tie test follows the
// tie-break flag and the step's sign.
TEST_F(guarded_reductions_test, MergeComparisonsAndTieTest) {
  struct merge_case {
    const char* loop;
    bool wrapped;
    int32_t tie_relation;
  };
  const merge_case cases[] = {
      {"for (i = 0; i < n; i++) m = REDUCE_385(m, a[i], k, i);", false, op_lt},
      {"for (i = n; i > 0; i--) m = REDUCE_385(m, a[i], k, i);", false, op_gt},
      {"for (i = 0; i < n; i++) m = REDUCE_382(m, a[i], k, i);", true, op_lt},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.loop);
    block_record* loop = parse_loop(function_with(c.loop));
    ASSERT_NE(loop, nullptr);
    statement_record* s = plain_update(loop);
    ASSERT_NE(s, nullptr);
    parkit_module_init();
    const int32_t p = sym_new_temp(14, false);
    guarded_reductions_convert_parallel(s->stmt_expression->right_node()->left_value(), s, loop, p, nullptr, guarded_reductions_anchors{});
    // After the loop: IF (P > m) ... ELSE IF (local) IF (P == m) IF (shared) IF (tie) ...
    std::vector<const expression_node*> conditions;
    for (statement_record* x = loop->block_last->lexical_succ; x != nullptr; x = x->lexical_succ)
      if (x->type_of_statement == stmt_kind_block_if || x->type_of_statement == stmt_kind_logical_if)
        conditions.push_back(x->stmt_expression);
    ASSERT_GE(conditions.size(), 5u) << ir_dump();
    for (const expression_node* compare : {conditions[0], conditions[2]}) {
      EXPECT_EQ(compare->left_node()->type_of_operation == op_intrinsic_call, c.wrapped) << ir_dump();
      EXPECT_EQ(compare->right_node()->type_of_operation == op_intrinsic_call, c.wrapped) << ir_dump();
    }
    EXPECT_EQ(conditions[0]->type_of_operation, op_gt);
    EXPECT_EQ(conditions[2]->type_of_operation, op_eq);
    EXPECT_EQ(conditions[4]->type_of_operation, c.tie_relation);
    // The temporaries of the processors: the private location and the local flag on the local
    // list, the shared flag and the value before the region on the shared list.
    int32_t locals = 0, shared = 0;
    for (parkit_entry* e = parkit_list(parkit_local); e != nullptr; e = e->next) ++locals;
    for (parkit_entry* e = parkit_list(parkit_shared); e != nullptr; e = e->next) ++shared;
    EXPECT_EQ(locals, 2);
    EXPECT_EQ(shared, 2);
    EXPECT_IR_CONSISTENT();
  }
}

// The parallel form run on processors.
struct emulated_case {
  const char* name;
  const char* update;     // the kernel's statement(s) of the loop
  const char* reference;  // the serial source's
  bool descending;
};

const emulated_case emulated_cases[] = {
    {"maximum, first location", "m = REDUCE_385(m, a[i], k, i);", "if (m < a[i]) { m = a[i]; k = i; }", false},
    {"maximum, last location", "m = REDUCE_386(m, a[i], k, i);", "if (m <= a[i]) { m = a[i]; k = i; }", false},
    {"minimum, first location", "m = REDUCE_391(m, a[i], k, i);", "if (m > a[i]) { m = a[i]; k = i; }", false},
    {"minimum, last location", "m = REDUCE_392(m, a[i], k, i);", "if (m >= a[i]) { m = a[i]; k = i; }", false},
    {"maximum, first location, step -1", "m = REDUCE_385(m, a[i], k, i);", "if (m < a[i]) { m = a[i]; k = i; }", true},
    {"maximum, last location, step -1", "m = REDUCE_386(m, a[i], k, i);", "if (m <= a[i]) { m = a[i]; k = i; }", true},
    {"minimum, last location, step -1", "m = REDUCE_392(m, a[i], k, i);", "if (m >= a[i]) { m = a[i]; k = i; }", true},
    {"a location that is no index", "m = REDUCE_385(m, a[i], k, a[i] * 10 - i);",
     "if (m < a[i]) { m = a[i]; k = a[i] * 10 - i; }", false},
    {"two locations", "m = REDUCE_386(m, a[i], k, i, k2, 2 * i);", "if (m <= a[i]) { m = a[i]; k = i; k2 = 2 * i; }",
     false},
    {"by location only", "k = REDUCE_385(REDUCE_ABSENT, a[i], k, i);", "if (a[k] < a[i]) k = i;", false},
    {"two statements of one reduction", "m = REDUCE_385(m, a[i], k, i); m = REDUCE_385(m, b[i], k, i);",
     "if (m < a[i]) { m = a[i]; k = i; } if (m < b[i]) { m = b[i]; k = i; }", false},
    {"value only", "m = REDUCE_464(m, a[i]);", "if (m < a[i]) m = a[i];", false},
};

const char* const emulated_prelude =
    "int printf(const char *, ...);\n"
    "int REDUCE_385(); int REDUCE_386(); int REDUCE_391(); int REDUCE_392(); int REDUCE_464(); int REDUCE_ABSENT;\n"
    "int a[24] = {3, -7, 9, 2, 9, -7, 0, 9, 4, -7, 5, 1, 9, -2, 8, -7, 9, 0, -7, 6, 9, 2, -7, 1};\n"
    "int b[24] = {9, 1, 9, 0, -7, 9, 2, -7, 9, 9, 0, -7, 1, 9, 5, 9, -7, 3, 9, -7, 0, 9, 4, 9};\n"
    "int m, k, k2, lo, hi, pp, hm, im, tm, np, order[8], first[8], last[8];\n";

// The configurations: the processor count, the order in which they merge and the start value;
// each of the case functions runs under every configuration.
std::string emulated_main(int cases) {
  std::string calls;
  for (int k = 1; k <= cases; ++k)
    calls += "    m = starts[s]; k = starts[s] == -1000 ? 0 : 5; k2 = -1; work_" + std::to_string(k) +
             "(); printf(\"%d: %d %d %d\\n\", " + std::to_string(k) + ", m, k, k2);\n";
  return "int main(void) {\n"
         "  static const int orders[4][8] = {{0,1,2,3}, {3,2,1,0}, {2,0,3,1}, {1,3,0,2}};\n"
         "  static const int counts[3] = {1, 3, 4};\n"
         "  static const int starts[3] = {-1000, 9, -7};\n"
         "  int c, o, s, p;\n"
         "  for (c = 0; c < 3; c++) for (o = 0; o < 4; o++) for (s = 0; s < 3; s++) {\n"
         "    np = counts[c];\n"
         "    for (p = 0; p < np; p++) { first[p] = p * 24 / np; last[p] = (p + 1) * 24 / np - 1; }\n"
         "    for (p = 0; p < np; p++) order[p] = orders[o][p] % np;\n"
         "    if (np == 3) { order[0] = o % 3; order[1] = (o + 1 + o / 2) % 3; order[2] = 3 - order[0] - order[1]; }\n" +
         calls + "  }\n  return 0; }\n";
}

std::string emulated_loop(const char* statements, bool descending) {
  return std::string(descending ? "for (i = hi; i >= lo; i--) { " : "for (i = lo; i <= hi; i++) { ") + statements + " }";
}

class guarded_run_test : public parse_print_fixture {
 protected:
  // The kernel's work_k(): the anchors, the loop over the chunk lo..hi, converted.
  std::string converted() {
    std::string text = emulated_prelude;
    int k = 0;
    for (const emulated_case& c : emulated_cases)
      text += "void work_" + std::to_string(++k) + "(void) { int i;\n  hm = 1;\n  im = 1;\n  " +
              emulated_loop(c.update, c.descending) + "\n  tm = 1;\n}\n";
    return parse_pass_print(text, [] {
      std::vector<block_record*> loops = unit_do_loops();
      if (loops.empty()) return;
      block_record* loop = loops.front();
      guarded_reductions_anchors anchors;
      std::vector<statement_record*> updates;
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
        if (s->type_of_statement != stmt_kind_assignment) continue;
        const expression_node* t = s->stmt_expression->left_node();
        char name[8];
        int32_t length = 0;
        if (op_is_reference(t->type_of_operation)) sym_name(t->right_value(), name, 7, length);
        const std::string n(name, static_cast<std::size_t>(length));
        if (n == "hm") anchors.region_head = s;
        if (n == "im") anchors.region_init = s;
        if (n == "tm") anchors.region_tail = s;
        if (s->block == loop && engine_reduce_call(s, loop, op_c_reduction)) {
          par_reduction_to_update(s, 0, 1);
          updates.push_back(s);
        }
      }
      ASSERT_FALSE(updates.empty());
      parkit_module_init();
      const int32_t p = sym_new_temp_like(updates.front()->stmt_expression->left_node(), false);
      std::vector<parkit_statement_cell> further(updates.size());
      for (std::size_t n = 0; n < updates.size(); ++n) {
        further[n].statement = updates[n];
        further[n].next = n + 1 < updates.size() ? &further[n + 1] : nullptr;
      }
      const int32_t code = updates.front()->stmt_expression->right_node()->left_value();
      guarded_reductions_convert_parallel(code, updates.front(), loop, p, &further.front(), anchors);
      EXPECT_IR_CONSISTENT();
      sym_name_unnamed();
    });
  }
};

// The processors' part of each printed case function (from after "hm = 1;" to before "tm = 1;")
// runs once per processor over its chunk, the processors taken in the configured order.
std::string run_on_processors(const std::string& printed) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t head = printed.find("hm = 1;"); head != std::string::npos; head = printed.find("hm = 1;", from)) {
    const std::size_t tail = printed.find("tm = 1;", head);
    if (tail == std::string::npos) return "";
    const std::size_t part = head + 7;
    out += printed.substr(from, part - from) +
           "\n    for (pp = 0; pp < np; pp++) { lo = first[order[pp]]; hi = last[order[pp]];\n" +
           printed.substr(part, tail - part) + "    }\n    ";
    from = tail;
  }
  return out + printed.substr(from);
}

TEST_F(guarded_run_test, EveryMergeOrderGivesTheSerialResult) {
  const std::string printed = converted();
  const std::string program = run_on_processors(printed);
  ASSERT_FALSE(program.empty()) << printed;
  std::string reference = emulated_prelude;
  int k = 0;
  for (const emulated_case& c : emulated_cases)
    reference += "void work_" + std::to_string(++k) + "(void) { int i;\n  lo = 0; hi = 23;\n  " +
                 emulated_loop(c.reference, c.descending) + "\n}\n";
  const std::string main_text = emulated_main(k);
  const child_result expected = compile_and_run_c(dir_, "reference", reference + main_text);
  const child_result got = compile_and_run_c(dir_, "processors", program + main_text);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected.out) << program;
  // Each line names its case (emulated_cases in order).
  EXPECT_NE(expected.out.find("12: "), std::string::npos);
}

}  // namespace
}  // namespace lor::test
