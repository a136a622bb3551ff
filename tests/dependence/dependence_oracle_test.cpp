// The arc builder against the brute-force dependence oracle (tests/support/dependence_oracle): loop
// nests parsed from C are run by the IR interpreter and every dependence the run shows must be
// covered by an arc of the graph that is not BROKEN. A table of nests (affine, coupled,
// linearised, i*i, i/2, modulo, index arrays with and without repeats, guards i == k, step -1),
// then random nests from a fixed seed: LOR_ORACLE_NESTS sets their number (default 40) and
// LOR_TEST_SEED the seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/pointer_analysis.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dependence_oracle.hpp"
#include "support/ir_checker.hpp"
#include "support/named_cases.hpp"
#include "ir/blocks.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

class DependenceOracleC : public c_graph_fixture {
 protected:
  // The inputs of f(9, 7, 3) with the index array.
  static interp_inputs inputs_of(const std::vector<int64_t>& index_array) {
    interp_inputs inputs;
    inputs.scalars[newest_symbol_named("n")] = 9;
    inputs.scalars[newest_symbol_named("m")] = 7;
    inputs.scalars[newest_symbol_named("k")] = 3;
    // C literals are constant symbols.
    for (int32_t s = 1; s <= sym_count(); ++s) {
      const symbol_record* r = sym_fetch(s);
      if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0) inputs.scalars[s] = r->value;
    }
    for (std::size_t e = 0; e < index_array.size(); ++e)
      inputs.arrays[newest_symbol_named("ia")][{static_cast<int64_t>(e)}] = index_array[e];
    return inputs;
  }
  // The function f(n, m, k) with the body, its first loop's graph and one run; "" when every
  // dependence is covered.
  std::string check(const std::string& body, const std::vector<int64_t>& index_array = {},
                    void (*after_build)() = nullptr) {
    dep_free_graph();
    const std::string text =
        "int x[4000], y[4000], ia[100], z[30][30];\nvoid f(int n, int m, int k)\n{\n    int i, j, l;\n" + body + "}\n";
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) return "no loop in\n" + text;
    run_pointer_analysis();
    const bool ok = build_loop_graph(loops[0], false, true);
    if (!ok) return "no graph for\n" + text;
    if (after_build != nullptr) after_build();
    const oracle_run run = dep_oracle_observe(inputs_of(index_array));
    if (run.result.end != interp_end::returned) return "the run did not end: " + run.result.why + "\n" + text;
    if (run.dependences.empty() && body.find("x[") != std::string::npos && body.find("= 0;") == std::string::npos)
      observed_none.push_back(text);
    std::string missed = dep_oracle_uncovered(run.dependences);
    dep_free_graph();
    return missed.empty() ? "" : missed + " is not covered in\n" + text;
  }
  // The same for each selection of the pair tests: one parse and one run, then a graph per
  // selection, the region asking for the range test; "" when every graph covers the run.
  std::string check_each(const std::string& body, const std::vector<int64_t>& index_array,
                         const std::vector<std::pair<const char*, std::uint32_t>>& selections) {
    dep_free_graph();
    const std::string text =
        "int x[4000], y[4000], ia[100], z[30][30];\nvoid f(int n, int m, int k)\n{\n    int i, j, l;\n" + body + "}\n";
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) return "no loop in\n" + text;
    loops[0]->block_flags2 |= block_flag2_prefer_serial | block_flag2_prefer_vector;
    run_pointer_analysis();
    const oracle_run run = dep_oracle_observe(inputs_of(index_array));
    if (run.result.end != interp_end::returned) return "the run did not end: " + run.result.why + "\n" + text;
    std::string missed;
    for (const auto& [name, tests] : selections) {
      dep_pair_tests_select(tests);
      const bool ok = build_loop_graph(loops[0], false, true);
      if (!ok) missed += std::string(name) + ": no graph\n";
      const std::string m = ok ? dep_oracle_uncovered(run.dependences) : "";
      if (!m.empty()) missed += std::string(name) + ": " + m + " is not covered\n";
      dep_free_graph();
    }
    dep_pair_tests_select(pair_tests_all);
    return missed.empty() ? "" : missed + text;
  }
  std::vector<std::string> observed_none;
};

struct oracle_case {
  const char* name;
  const char* body;
  std::vector<int64_t> index_array;
};

const oracle_case oracle_cases[] = {
    {"recurrence", "    for (i = 1; i < 20; i++)\n        x[i] = x[i - 1] + 1;\n", {}},
    {"two statements", "    for (i = 1; i < n; i++) {\n        x[i] = y[i - 1];\n        y[i] = x[i + 1];\n    }\n", {}},
    {"matrix multiply",
     "    for (i = 0; i < 4; i++)\n        for (j = 0; j < 4; j++)\n            for (l = 0; l < 4; l++)\n"
     "                x[i * 4 + j] = x[i * 4 + j] + y[i * 4 + l] * y[100 + l * 4 + j];\n", {}},
    {"coupled", "    for (i = 0; i < 6; i++)\n        for (j = 0; j < 6; j++)\n            x[i + j] = x[i + j + 1] + 1;\n", {}},
    {"linearised", "    for (j = 0; j < 5; j++)\n        for (i = 0; i < 10; i++)\n            x[i + 10 * j] = x[i + 10 * j + 10];\n", {}},
    {"i*i", "    for (i = 0; i < 12; i++)\n        x[i * i] = x[i * i + 1] + x[i];\n", {}},
    {"i/2", "    for (i = 0; i < 12; i++)\n        x[i / 2] = x[i / 2] + 1;\n", {}},
    {"modulo", "    for (i = 0; i < 12; i++)\n        x[i % 3] = x[i % 3 + 1] + 1;\n", {}},
    {"index array without repeats", "    for (i = 0; i < 6; i++)\n        x[ia[i]] = x[ia[i]] + 1;\n", {5, 2, 0, 4, 1, 3}},
    {"index array with repeats", "    for (i = 0; i < 6; i++)\n        x[ia[i]] = x[ia[i] + 1] + 1;\n", {1, 2, 1, 0, 2, 1}},
    {"guards i == k", "    for (i = 0; i < 8; i++) {\n        if (i == k) x[0] = i;\n        y[i] = x[0];\n    }\n", {}},
    {"guards against each other",
     "    for (i = 0; i < 8; i++) {\n        if (i == 2) x[i] = 1;\n        if (i == 5) y[i] = x[2];\n        if (i == k) x[i + 1] = y[5];\n    }\n",
     {}},
    {"step -1", "    for (i = 10; i >= 1; i--) {\n        if (i == 4) x[i] = 0;\n        x[i + 1] = x[i] + 1;\n    }\n", {}},
    // A coefficient the forms cannot hold (k * k) still makes its level vary.
    {"a coefficient of two symbols", "    for (i = 0; i < 4; i++)\n        for (j = 0; j < 10; j++)\n            x[k * k * i + j] = x[k * k * i + j + 10] + 1;\n", {}},
    {"symbolic bounds", "    for (i = m; i <= n; i++)\n        for (j = 0; j < i; j++)\n            x[j] = x[j + 1] + x[i];\n", {}},
    // References that do not name the outer index: each meets itself (and the other) on every i.
    {"invariant in the outer loop",
     "    for (i = 2; i <= 5; i++)\n        for (j = 1; j <= n; j++)\n            for (l = 1; l <= 3; l++) {\n"
     "                x[(j - 1) * 26 + j] = y[l * 26 + j] + 1;\n                x[(i - 1) * 26 + j] = y[j * 26 + i] + 2;\n"
     "            }\n", {}},
    // Subscripts over a symbol the loop only reads, where they meet; and one the loop writes.
    {"symbolic distance meeting once", "    for (i = 0; i < n; i++)\n        x[i + n - 1] = x[i] + 1;\n", {}},
    {"mirror meeting once", "    for (i = 0; i < n; i++)\n        x[i] = x[2 * n - 3 - i] + 1;\n", {}},
    {"symbolic distance beside its neighbour",
     "    for (i = 0; i < n; i++) {\n        x[i + n] = x[i] + 1;\n        y[i] = x[i + n - 2];\n    }\n", {}},
    {"symbolic bound of the inner loop",
     "    for (i = 1; i < n; i++)\n        for (j = 0; j < n - 1; j++)\n            x[i * 20 + j] = x[i * 20 - 19 + j] + 1;\n", {}},
    {"offset the loop writes", "    for (i = 0; i < 8; i++) {\n        x[i + k] = x[i] + 1;\n        k = k - 1;\n    }\n", {}},
    // Triangular nests: bounds over the outer index limit where the subscripts meet.
    {"triangular transpose two back",
     "    for (i = 2; i < 9; i++)\n        for (j = 0; j < i; j++)\n            x[i * 20 + j] = x[j * 20 + i - 2] + 1;\n", {}},
    {"triangular transpose five back",
     "    for (i = 5; i < 12; i++)\n        for (j = 0; j < i; j++)\n            x[i * 20 + j] = x[j * 20 + i - 5] + 1;\n", {}},
    {"upper triangle and its mirror",
     "    for (i = 0; i < 9; i++)\n        for (j = i; j < 9; j++) {\n            x[i * 20 + j] = y[j] + i;\n"
     "            x[j * 20 + i] = x[i * 20 + j];\n        }\n", {}},
    {"lower triangle from above the diagonal",
     "    for (i = 1; i < n; i++)\n        for (j = 0; j <= i; j++)\n            x[i * 20 + j] = x[j * 20 + i] + x[(i - 1) * 20 + j];\n", {}},
    // Two positions that each fix one reference's index to an invariant value.
    {"transpose in a row", "    for (j = 0; j < n; j++)\n        z[k][j] = z[j][k] + 1;\n", {}},
    {"transpose in a row one off", "    for (j = 0; j < n; j++)\n        z[k][j] = z[j + 1][k] + 1;\n", {}},
    {"transpose in a row, the row moving",
     "    for (j = 0; j < 8; j++) {\n        z[k][j] = z[j][k] + 1;\n        k = 7 - j;\n    }\n", {}},
    {"invariant reads and writes",
     "    for (i = 0; i < 5; i++)\n        for (j = 0; j < m; j++) {\n            y[i * 10 + j] = x[j] + x[j + 1];\n"
     "            x[j + 1] = i + j;\n        }\n", {}},
};

TEST_F(DependenceOracleC, EveryObservedDependenceOfTheTableHasAnArc) {
  for (const oracle_case& c : oracle_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.body, c.index_array), "");
  }
  EXPECT_TRUE(observed_none.empty()) << observed_none.front();
}

// The oracle itself: a graph that lost its carried directions, or all its arcs, misses dependences.
TEST_F(DependenceOracleC, AGraphWithoutItsArcsIsCaught) {
  const char* body = "    for (i = 1; i < 20; i++)\n        x[i] = x[i - 1] + 1;\n";
  EXPECT_NE(check(body, {}, [] {
              for (int32_t n = 1; n <= dep_arcs().arc_count; ++n) dep_arc_of_number(n)->kind_state |= dep_state_broken;
            }),
            "");
  EXPECT_NE(check(body, {}, [] {
              for (int32_t n = 1; n <= dep_arcs().arc_count; ++n)
                dep_arc_of_number(n)->directions &= ~dep_level_bits(1, dep_dir_less);
            }),
            "");
  EXPECT_EQ(check(body), "");
}

// A random subscript of the indices of the given depth.
std::string random_subscript(std::mt19937& rng, int depth) {
  static const char* const forms[] = {"I",     "I + 1", "I - 1",     "2 * I",  "I + 10 * J", "I + J",
                                      "J - I + 20", "I * I", "I / 2", "I % 3", "ia[I]",  "n - I + 9"};
  std::string f = forms[rng() % (sizeof(forms) / sizeof(forms[0]))];
  const char* names = "ijl";
  for (char& ch : f) {
    if (ch == 'I') ch = names[rng() % static_cast<unsigned>(depth)];
    if (ch == 'J') ch = names[rng() % static_cast<unsigned>(depth)];
  }
  return f;
}

// A random nest of depth 1 to 3 with one to three assignments over x and y.
std::string random_nest(std::mt19937& rng, std::string (*subscript)(std::mt19937&, int)) {
  const int depth = 1 + static_cast<int>(rng() % 3);
  const char* names = "ijl";
  std::string body;
  std::string indent = "    ";
  for (int d = 0; d < depth; ++d) {
    const std::string v(1, names[d]);
    if (rng() % 4 == 0)
      body += indent + "for (" + v + " = 5; " + v + " >= 0; " + v + "--)\n";
    else
      body += indent + "for (" + v + " = 0; " + v + " < " + (rng() % 3 == 0 ? "k + 2" : "5") + "; " + v + "++)\n";
    indent += "    ";
  }
  body += indent + "{\n";
  const int statements = 1 + static_cast<int>(rng() % 3);
  for (int s = 0; s < statements; ++s) {
    const std::string target = std::string(rng() % 2 == 0 ? "x" : "y") + "[" + subscript(rng, depth) + "]";
    const std::string value = std::string(rng() % 2 == 0 ? "x" : "y") + "[" + subscript(rng, depth) + "]";
    const std::string assignment = target + " = " + value + " + 1;\n";
    body += indent + "    " + (rng() % 5 == 0 ? "if (i == k) " : "") + assignment;
  }
  body += indent + "}\n";
  return body;
}

std::mt19937 seeded_rng(unsigned fallback) {
  const char* seed_text = std::getenv("LOR_TEST_SEED");
  return std::mt19937(seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : fallback);
}

int nest_count(int fallback) {
  const char* count_text = std::getenv("LOR_ORACLE_NESTS");
  return count_text != nullptr ? std::atoi(count_text) : fallback;
}

TEST_F(DependenceOracleC, EveryObservedDependenceOfRandomNestsHasAnArc) {
  const int count = nest_count(40);
  std::mt19937 rng = seeded_rng(20261216u);
  for (int n = 0; n < count; ++n) {
    const std::string body = random_nest(rng, random_subscript);
    SCOPED_TRACE(body);
    EXPECT_EQ(check(body, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}), "");
  }
}

// Subscripts for the tests of every class: squares and products for the range test, linearised
// and coupled forms for the two- and many-index tests.
std::string class_subscript(std::mt19937& rng, int depth) {
  static const char* const forms[] = {"I",         "I + 1",      "I * I",         "I * I + 1", "10 * I * I + J",
                                      "I * J",     "I + 5 * J",  "I + 5 * J + 5", "I + J",     "25 * I + 5 * J + L",
                                      "ia[I]",     "I / 2",      "2 * I + 1",     "J - I + 20", "7"};
  std::string f = forms[rng() % (sizeof(forms) / sizeof(forms[0]))];
  const char* names = "ijl";
  for (char& ch : f) {
    if (ch == 'I') ch = names[rng() % static_cast<unsigned>(depth)];
    if (ch == 'J') ch = names[rng() % static_cast<unsigned>(depth)];
    if (ch == 'L') ch = names[rng() % static_cast<unsigned>(depth)];
  }
  return f;
}

// Each pair test alone, the region asking for the range test too: every dependence the runs show
// is still covered, by the arcs of that test's narrowing alone (LOR_ORACLE_NESTS: random nests,
// default 4).
TEST_F(DependenceOracleC, EachTestAloneCoversEveryObservedDependence) {
  const std::vector<std::pair<const char*, std::uint32_t>> selections = {
      {"constant subscripts", pair_tests_constant}, {"gcd and bounds", pair_tests_gcd_bounds},
      {"loop bounds", pair_tests_loop_bounds},      {"single index", pair_tests_single_index},
      {"two index", pair_tests_two_index},          {"coupled", pair_tests_coupled},
      {"multi index", pair_tests_multi_index},      {"many index", pair_tests_many_index},
      {"exact", pair_tests_exact},                  {"range", pair_tests_range},
      {"pinned values", pair_tests_pinned},         {"all", pair_tests_all},
  };
  for (const oracle_case& c : oracle_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_each(c.body, c.index_array, selections), "");
  }
  const int count = nest_count(4);
  std::mt19937 rng = seeded_rng(20270105u);
  for (int n = 0; n < count; ++n) {
    const std::string body = random_nest(rng, class_subscript);
    SCOPED_TRACE(body);
    EXPECT_EQ(check_each(body, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, selections), "");
  }
}

}  // namespace
}  // namespace lor::test
