// Loop-private variables by running programs. Rewritten fixtures: C programs whose nests get member
// temporaries, printed after the phase (and the back end's rewriting of the iteration numbers),
// compiled and run against the original. The oracle: random integer loop nests run with the IR
// interpreter twice, the second time with every variable found private overwritten with garbage
// at the top of each iteration of each loop where it is private (and, for a loop whose last
// iteration did not assign it, given its carried value back when the loop ends); every array must
// come out the same. LOR_STRUCTEXP_ORACLE_COUNT sets the number of random nests, LOR_TEST_SEED the
// seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "induction/loop_private_support.hpp"
#include "support/named_cases.hpp"
#include "support/parse_print_fixture.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

void sxr_prepare_unit() {
  give_loop_private_levels();
  start_assertions();
}

// --- Rewritten fixtures. ---

class structexp_run_fixture : public parse_print_fixture {
 protected:
  // The program printed after the phase and the back end's count rewriting; the IR is checked
  // after the phase.
  std::string expanded(const std::string& program) {
    return parse_pass_print(program, [] {
      sxr_prepare_unit();
      structexp_phase();
      EXPECT_IR_CONSISTENT();
      temputil_module_init();
      temp_pool_init();
      temputil_rewrite_unit();
      temp_pool_clear_initialised();
      temputil_clear_initialised();
      sym_name_unnamed();
    });
  }
};

struct sxr_case {
  const char* what;
  const char* body;  // the statements of main, between the set-up and the output
  int32_t temporaries;
};

const char* const sxr_program_head =
    "int printf(const char *, ...);\n"
    "struct pt { int x; int y; };\n"
    "union both { int i; float f; };\n"
    "struct bytes { unsigned char c; double d; };\n"
    "int a[64], b[64], c[16][16];\n";

const sxr_case sxr_cases[] = {
    {"one member in one loop", "  for (i = 0; i < 64; i++) { s.x = a[i] * 2; b[i] = s.x + 1; }\n", 1},
    {"two members, one read before the other is written",
     "  for (i = 0; i < 64; i++) { s.x = a[i]; s.y = s.x + a[63 - i]; b[i] = s.y * s.x; }\n", 2},
    {"a member of an inner loop: a rank-2 temporary",
     "  for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) { s.y = a[i + j] - i; c[i][j] = s.y * 3; }\n", 1},
    {"members of two inner loops share the start and stop statements",
     "  for (i = 0; i < 16; i++) {\n"
     "    for (j = 0; j < 16; j++) { s.x = a[j] + i; c[i][j] = s.x; }\n"
     "    for (k = 0; k < 16; k++) { s.y = a[k + i] * 2; c[i][k] += s.y; }\n"
     "  }\n",
     2},
    {"a member defined on both branches of an IF",
     "  for (i = 0; i < 64; i++) { if (a[i] > 2) s.x = a[i]; else s.x = -a[i]; b[i] = s.x; }\n", 1},
    {"a member kept from one iteration to the next",
     "  s.x = 5;\n  for (i = 0; i < 64; i++) { b[i] = s.x; s.x = a[i]; }\n", 0},
    {"a member an inner loop defines and a second one reads",
     "  for (i = 0; i < 16; i++) {\n"
     "    for (j = 0; j < 16; j++) { s.x = a[j] + i; c[i][j] = s.x; }\n"
     "    for (k = 0; k < 16; k++) c[i][k] += s.x;\n"
     "  }\n",
     0},
    {"a member read after the loop",
     "  for (i = 0; i < 64; i++) { s.x = a[i]; b[i] = s.x; }\n  b[0] = s.x;\n", 0},
    {"the structure copied as a whole inside the loop",
     "  w.x = 1; w.y = 2;\n  for (i = 0; i < 64; i++) { s = w; s.x = a[i]; b[i] = s.x + s.y; }\n", 0},
    {"overlapping members of a union",
     "  for (i = 0; i < 64; i++) { v.i = a[i]; b[i] = v.i; }\n  v.f = 1;\n  b[1] = v.i;\n", 0},
    {"members of other types: unsigned char and double",
     "  for (i = 0; i < 64; i++) { q.c = a[i] + 200; q.d = a[i] * 0.5; b[i] = q.c + (int)(q.d * 4); }\n", 2},
    {"a scalar accumulator of a matrix product",
     "  for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) { t = 0; for (k = 0; k < 16; k++) t += a[i + k] * a[k + j];\n"
     "    c[i][j] = t; }\n",
     0},
};

// One program with a routine per case; main runs each and prints the arrays after it.
std::string sxr_program() {
  std::string p = sxr_program_head;
  const std::size_t n = std::size(sxr_cases);
  for (std::size_t k = 0; k < n; ++k)
    p += "void case" + std::to_string(k) + "(void) {\n  int i, j, k, t = 0;\n  struct pt s, w;\n  union both v;\n"
         "  struct bytes q;\n" +
         sxr_cases[k].body + "}\n";
  p += "int main(void) {\n  int i, j;\n  for (i = 0; i < 64; i++) a[i] = (i * 7) % 11 - 3;\n";
  for (std::size_t k = 0; k < n; ++k)
    p += "  for (i = 0; i < 64; i++) b[i] = 0;\n  for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) c[i][j] = 0;\n"
         "  case" + std::to_string(k) + "();\n"
         "  for (i = 0; i < 64; i++) printf(\"%d \", b[i]);\n"
         "  for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) printf(\"%d \", c[i][j]);\n  printf(\"\\n\");\n";
  return p + "  return 0;\n}\n";
}

TEST_F(structexp_run_fixture, RewrittenProgramsComputeWhatTheOriginalComputes) {
  const std::string program = sxr_program();
  const std::string result = expanded(program);
  for (const char* text : {"i#", "tc#", "start using", "stop using"})
    EXPECT_EQ(result.find(text), std::string::npos) << text << "\n" << result;
  for (std::size_t k = 0; k < std::size(sxr_cases); ++k) {
    const std::size_t from = result.find("case" + std::to_string(k) + "(");
    const std::size_t to = result.find("case" + std::to_string(k + 1) + "(", from);
    ASSERT_NE(from, std::string::npos) << result;
    const std::string routine = result.substr(from, to == std::string::npos ? std::string::npos : to - from);
    EXPECT_EQ(routine.find("_L") != std::string::npos, sxr_cases[k].temporaries > 0) << sxr_cases[k].what << "\n" << routine;
  }
  temp_dir work;
  const child_result expected = compile_and_run_c(work, "original", program);
  const child_result got = compile_and_run_c(work, "result", result);
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.out, expected.out) << result;
}

// --- The oracle. ---

struct sxr_nest_maker {
  std::mt19937_64 rng;
  int32_t depth = 0;
  const char* scalars[3] = {"t", "u", "w"};
  const char* indices[3] = {"i", "j", "k"};

  int32_t pick(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(n)); }

  std::string index_sum() {
    std::string s = indices[0];
    for (int32_t d = 1; d < depth; ++d) s += std::string(" + ") + indices[d];
    return s;
  }
  std::string operand() {
    switch (pick(5)) {
      case 0: return std::to_string(pick(9) - 4);
      case 1: return indices[pick(depth)];
      case 2: return "a[" + index_sum() + " + " + std::to_string(pick(4)) + "]";
      default: return scalars[pick(3)];
    }
  }
  std::string value() {
    std::string v = operand();
    for (int32_t n = pick(3); n > 0; --n) v += (pick(2) == 0 ? " + " : " - ") + operand();
    return v;
  }
  std::string statement(int32_t level, int32_t budget) {
    const int32_t kind = pick(10);
    if (kind < 4) return std::string(scalars[pick(3)]) + " = " + value() + ";";
    if (kind < 6) return "b[" + index_sum() + " + " + std::to_string(pick(8)) + "] = " + value() + ";";
    if (kind < 8 && budget > 0) {
      std::string s = "if (" + operand() + " > " + std::to_string(pick(5) - 2) + ") { " + body(level, budget - 1) + " }";
      if (pick(2) == 0) s += " else { " + body(level, budget - 1) + " }";
      return s;
    }
    if (kind == 8 && budget > 0 && depth < 3) return loop(level + 1, budget - 1);
    return std::string(scalars[pick(3)]) + " = " + scalars[pick(3)] + " + " + operand() + ";";
  }
  std::string body(int32_t level, int32_t budget) {
    std::string s;
    for (int32_t n = 1 + pick(3); n > 0; --n) s += statement(level, budget) + " ";
    return s;
  }
  std::string loop(int32_t level, int32_t budget) {
    const std::string x = indices[depth];
    ++depth;
    const std::string bound = pick(3) == 0 ? "n" : std::to_string(pick(4));
    std::string s = "for (" + x + " = 0; " + x + " < " + bound + "; " + x + "++) { " + body(level, budget) + "}";
    --depth;
    return s;
  }
  std::string function() {
    depth = 0;
    return "int a[64], b[64];\nvoid f(int n) {\n  int i, j, k, t = 0, u = 0, w = 0;\n  " + loop(1, 3) + "\n}\n";
  }
};

class structexp_oracle : public c_loop_fixture {};

TEST_F(structexp_oracle, PrivateVariablesMayHoldGarbageAtTheTopOfEachIteration) {
  int32_t count = 60;
  if (const char* e = std::getenv("LOR_STRUCTEXP_ORACLE_COUNT")) count = std::max(1, std::atoi(e));
  const uint64_t seed = property_test_seed(79);
  sxr_nest_maker maker{std::mt19937_64(seed)};
  int32_t checked = 0, with_private = 0;
  for (int32_t round = 0; round < count; ++round) {
    const std::string text = maker.function();
    const std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) continue;
    sxr_prepare_unit();
    structexp_phase();
    EXPECT_IR_CONSISTENT();
    // The variables private at each loop.
    std::map<const block_record*, std::vector<int32_t>> privates;
    for (const char* name : {"t", "u", "w"}) {
      const int32_t s = newest_symbol_named(name);
      for (block_record* l : loops)
        if (local_at(s, l)) privates[l].push_back(s);
    }
    if (!privates.empty()) ++with_private;
    for (int32_t trial = 0; trial < 3; ++trial) {
      interp_inputs in;
      for (int32_t s = 1; s <= sym_count(); ++s) {
        const symbol_record* r = sym_fetch(s);
        if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0) in.scalars[s] = r->value;
      }
      in.scalars[newest_symbol_named("n")] = maker.pick(4);
      const int32_t a = newest_symbol_named("a");
      for (int64_t e = 0; e < 16; ++e) in.arrays[a][{e}] = maker.pick(7) - 3;
      const interp_result plain = ir_interpret(in);
      if (plain.end != interp_end::returned) continue;
      // Per private (loop, variable): the garbage written at the top of the current iteration and
      // the value the variable carries in (from before the loop, or from the last iteration that
      // assigned it). A loop left with the garbage unchanged did not assign the variable in its last
      // iteration: the variable gets the carried value back, the value after a loop whose scalar is
      // last assigned conditionally being the question of the original-symbol tests, not of privacy.
      struct carried {
        int64_t garbage = 0;
        int64_t value = 0;
      };
      std::map<std::pair<const block_record*, int32_t>, carried> held;
      int64_t garbage = 100000 + trial;
      interp_options spoil;
      spoil.on_iteration = [&](const block_record* loop, int_eval_values& values) {
        const auto it = privates.find(loop);
        if (it == privates.end()) return;
        const bool first = values.iterations[loop] == 0;
        for (int32_t s : it->second) {
          carried& c = held[{loop, s}];
          if (first || values.symbols[s] != c.garbage) c.value = values.symbols[s];
          c.garbage = garbage++;
          values.symbols[s] = c.garbage;
        }
      };
      spoil.on_loop_exit = [&](const block_record* loop, int_eval_values& values) {
        const auto it = privates.find(loop);
        if (it == privates.end()) return;
        for (int32_t s : it->second) {
          const auto h = held.find({loop, s});
          if (h != held.end() && values.symbols[s] == h->second.garbage) values.symbols[s] = h->second.value;
          held.erase({loop, s});
        }
      };
      const interp_result spoilt = ir_interpret(in, spoil);
      ASSERT_EQ(spoilt.end, interp_end::returned) << spoilt.why << "\n" << text;
      EXPECT_EQ(spoilt.arrays, plain.arrays) << "seed " << seed << " round " << round << "\n" << text << ir_dump();
      ++checked;
    }
  }
  EXPECT_GT(checked, count);
  EXPECT_GT(with_private, count / 10);
}

}  // namespace
}  // namespace lor::test
