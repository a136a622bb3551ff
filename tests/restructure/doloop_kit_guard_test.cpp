// The DO-loop kit's trip-count guards, forced first trips, new indexes and inherited attributes,
// on C loops parsed in-process, changed by the kit and printed back.
#include "restructure/doloop_kit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "restructure/doloop_validate.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace {

// Each test hands changed() a C text and a callback that applies one kit operation to the loop
// found by first_loop, then looks for fragments of the printed C. Flags set by the callback are
// captured by reference, so a test can check the kit's return value beside the text.
class doloop_kit_guard_test : public parse_print_fixture {
 protected:
  // The file printed in C form after `change` ran on each unit (with the temporaries pool and the
  // kit initialised, the IR checked afterwards by the printing helper).
  std::string changed(const std::string& text, const std::function<void()>& change) {
    return parse_pass_print(text, [&] {
      // The pool and the kit are set up again for each unit before the change, because the change
      // may ask for temporaries. Naming comes last so that it also reaches the symbols the change
      // has just made.
      temp_pool_init();
      doloop_kit_module_init();
      change();
      sym_name_unnamed();
    });
  }
};

// The first DO-loop block of the unit.
block_record* first_loop() {
  // WHILE loops count too, since a test may run the validation first and that can turn a counted
  // loop into one.
  for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
    if (q->type_of_statement == stmt_kind_do || q->type_of_statement == stmt_kind_do_while) return q->block;
  return nullptr;
}

// The symbol of the name, 0 when none.
int32_t symbol_named(const char* name) {
  // Symbol numbers start at 1, which leaves 0 free to mean that nothing was found. The first match
  // wins.
  for (int32_t n = 1; n <= sym_count(); ++n) {
    std::string buffer(64, '\0');
    int32_t length = 0;
    sym_name(n, buffer.data(), 64, length);
    // Only the first `length` characters belong to the name; the rest of the buffer is padding and
    // must not take part in the comparison.
    if (buffer.substr(0, static_cast<std::size_t>(length)) == name) return n;
  }
  return 0;
}

const char* const counted_to_n = "void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) a[i] = i;\n}\n";

// The limit goes into _Lii1 and the trip count, held at zero or above, into _Lii2. For n = 5 these
// are 4 and 5 and the loop runs; for n = 0 they are -1 and 0, and the IF skips it.
TEST_F(doloop_kit_guard_test, AnUnknownCountGetsAnIfGuardOverItsTemporary) {
  bool formed = false;
  const std::string out = changed(counted_to_n, [&] { formed = doloop_guard_trip_count(first_loop()); });
  EXPECT_TRUE(formed);
  EXPECT_NE(out.find("    _Lii1 = n - 1;\n"
                     "    _Lii2 = ((_Lii1 + 1)>(0) ? (_Lii1 + 1) : (0));\n"
                     "    if (_Lii2 > 0) {\n"
                     "        for ( i = 0; i<=_Lii1; i++ ) {\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("utc#"), std::string::npos) << out;
}

// The result is true although no IF is printed: it says that the count could be dealt with, not
// that a guard was added. Ten trips are known to be above zero.
TEST_F(doloop_kit_guard_test, AKnownCountAboveZeroNeedsNoGuard) {
  bool formed = false;
  const std::string out = changed("void f(int *a)\n{\n    int i;\n    for (i = 0; i < 10; i++) a[i] = i;\n}\n",
                                  [&] { formed = doloop_guard_trip_count(first_loop()); });
  EXPECT_TRUE(formed);
  EXPECT_NE(out.find("    for ( i = 0; i<10; i++ ) {\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("if ("), std::string::npos) << out;
}

TEST_F(doloop_kit_guard_test, ALoopWithoutACountIsLeftAsItWas) {
  // Starting from true shows that the false comes from the call itself.
  bool formed = true;
  const std::string out =
      changed("void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { a[i] = i; n--; }\n}\n", [&] {
        // The validation has to run first: n-- in the body changes the limit, so the loop becomes
        // a WHILE loop and has no trip count left to guard.
        doloop_validate_phase(current_unit_globals.root_block);
        formed = doloop_guard_trip_count(first_loop());
      });
  EXPECT_FALSE(formed);
  EXPECT_NE(out.find("    while ( i < n ) {\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("if ("), std::string::npos) << out;
  EXPECT_EQ(out.find("#"), std::string::npos) << out;
}

struct one_trip_case {
  const char* name;
  const char* text;
  const char* printed;
};

// The limit is pulled to the initial value whenever the loop would not run at all. In the first
// case n = 0 gives MAX(0, -1) = 0, so i = 0 runs once. In the second, n = 0 starts i at 0 with the
// limit MIN(0, 1) = 0, again one trip. With step k the choice between the two has to wait until
// run time.
const one_trip_case one_trip_cases[] = {
    {"a positive step takes MAX", counted_to_n, "    for ( i = 0; i<=((0)>(n - 1) ? (0) : (n - 1)); i++ ) {\n"},
    {"a negative step takes MIN", "void f(int n, int *a)\n{\n    int i;\n    for (i = n; i > 0; i--) a[i] = i;\n}\n",
     "    for ( i = n; i>=((n)<(0 + 1) ? (n) : (0 + 1)); i-- ) {\n"},
    {"a step of unknown sign sets a temporary under IF (step > 0) ... ELSE",
     "void f(int n, int k, int *a)\n{\n    int i;\n    for (i = 0; i < n; i += k) a[i] = i;\n}\n",
     "    int _Lii1;\n    \n    if (k > 0) {\n        _Lii1 = ((0)>(n - 1) ? (0) : (n - 1));\n    } else {\n"
     "        _Lii1 = ((0)<(n - 1) ? (0) : (n - 1));\n    } \n    for ( i = 0; i<=_Lii1; i+=k ) {\n"},
};

TEST_F(doloop_kit_guard_test, AForcedFirstTripBoundsTheLimitByTheLowerBound) {
  for (const one_trip_case& c : one_trip_cases) {
    SCOPED_TRACE(c.name);
    const std::string out = changed(c.text, [] { doloop_force_one_trip(first_loop()); });
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
  }
}

// The header shows that _Lii2 is the start value, so _Lii4 is what must be added to reach the
// final one. With step 1, a start of 3 and n = 7 make four trips and leave i at 7. Setting i ahead
// of the loop works because the body now reads j. The start calls g, and its value is taken once
// into _Lii1.
TEST_F(doloop_kit_guard_test, ANewIndexAssignsTheOldOneItsFinalValueBeforeTheLoop) {
  bool done = false;
  const std::string out = changed(
      "int g(int);\nvoid f(int n, int x, int *a)\n{\n    int i, j;\n    for (i = g(x) + 1; i < n; i++) a[i] = i;\n}\n",
      [&] { done = doloop_replace_index(first_loop(), symbol_named("j"), true); });
  EXPECT_TRUE(done);
  EXPECT_NE(out.find("    _Lii1 = g( x ) + 1;\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    i = _Lii4 + _Lii2;\n    for ( j = _Lii2; j<=_Lii3; j++ ) {\n        a[j] = j;\n"),
            std::string::npos)
      << out;
}

// Taking n, which is also the limit, shows how little is touched: the index changes in the header
// and the body, while the limit expression stays as it was.
TEST_F(doloop_kit_guard_test, WithoutFinalValueOnlyTheIndexChanges) {
  const std::string out = changed(counted_to_n, [] { doloop_replace_index(first_loop(), symbol_named("n"), false); });
  EXPECT_NE(out.find("    for ( n = 0; n<n; n++ ) {\n        a[n] = n;\n"), std::string::npos) << out;
}

TEST_F(doloop_kit_guard_test, ANewLoopInheritsFromTheLoopAroundAndItsEarlierSibling) {
  changed("void f(int n, int *a)\n{\n    int i, j, k;\n    for (i = 0; i < n; i++) {\n"
          "        for (j = 0; j < n; j++) a[j] = i;\n        for (k = 0; k < n; k++) a[k] = i;\n    }\n}\n",
          [] {
            block_record* outer = first_loop();
            block_record* earlier = outer->block_inner;
            block_record* later = earlier->block_next;
            ASSERT_NE(later, nullptr);
            // With all bits set on the outer loop, a bit missing from the later loop was either
            // held back or needed the sibling's agreement.
            outer->block_flags = ~0u;
            outer->block_flags2 = block_flag2_carried_unsynchronized;
            outer->unroll = 7;
            outer->strip_length = 3;
            // The strip lengths differ, 3 outside and 5 on the sibling, so the value found later
            // tells its source: the sibling's wins. The unroll count of 7 is set on the outer loop
            // only and comes from there.
            earlier->strip_length = 5;
            earlier->block_flags = block_flag_vector_candidate;
            later->block_flags = 0;
            block_inherit_loop_attributes(later);
            EXPECT_EQ(later->block_flags, 0x400u);  // 0x800 and 0x8000000 only with the sibling's
            EXPECT_EQ(later->block_flags2, 0x20004u);
            EXPECT_EQ(later->unroll, 7);
            EXPECT_EQ(later->strip_length, 5);
            EXPECT_EQ(later->related_block, later);
          });
}

}  // namespace
}  // namespace lor::test
