// The questions the pair tests ask: for pairs of parsed C references whose symbols the oracle
// knows nothing about, the groups collected (level, directions, terms in their chain order), and,
// over a grid of symbol values, that a group whose conjunction is false there rules its
// directions out: no two iterations in them meet. The distinctness question of two pointer
// formals reaches the arcs and gives a run-time test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dependence/cdata.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/named_cases.hpp"
#include "symbolic/question_matching.hpp"
#include "symbolic/question_texts.hpp"
#include "symbolic/questions.hpp"

namespace lor::test {
namespace {

// One term as the test reads it: code, relation, operands.
struct term_text {
  int32_t code;
  int32_t relation;
  const char* first;   // a symbol name
  const char* second;  // a symbol name, or nil for a constant
  int32_t constant;
};

// A pair of subscripts of one loop i = 0 .. limit - 1 with the step, as C and as functions of the
// index and the symbols n and m.
struct question_case {
  const char* name;
  const char* loop;
  const char* first;
  const char* second;
  std::function<int64_t(int64_t, int64_t, int64_t)> sub1, sub2;
  std::function<int64_t(int64_t, int64_t)> step;  // of n and m; the loop runs i = 0, step, ... < 20
  std::vector<term_text> expected;               // terms some group holds, in chain order
};

class pair_questions_test : public index_forms_fixture {
 protected:
  void SetUp() override {
    index_forms_fixture::SetUp();
    questions_module_init();
  }
  // The groups the pair test of the two subscripts collects.
  int32_t collect(const question_case& c) {
    dep_pair_nest_release();  // the loop records of the text before
    const std::vector<expression_node*> refs =
        build(std::string("int a[1000];\nvoid g(int n, int m)\n{\n    int i;\n    ") + c.loop + "\n        a[" + c.first +
              "] = a[" + c.second + "];\n}\n");
    EXPECT_EQ(refs.size(), 2u);
    block_record* block = nullptr;
    for (int32_t k = 1; k <= dep_item_count(); ++k)
      if (dep_item(k)->item_statement->type_of_statement == stmt_kind_assignment) block = dep_item(k)->item_statement->block;
    const reference_atom r1{refs[0], block, nullptr}, r2{refs[1], block, nullptr};
    questions_clear_group_list();
    std::uint32_t d = 0x3fffffffu, mask1 = 0, mask2 = 0;
    bool flag = false;
    dep_test_atom_pair(1, &r1, &r2, d, mask2, mask1, 0, 0, flag);
    return questions_group_list();
  }
  // The symbol values of a grid point.
  int64_t value_of(int32_t symbol, int64_t n, int64_t m) const {
    if (symbol == newest_symbol_named("n")) return n;
    if (symbol == newest_symbol_named("m")) return m;
    ADD_FAILURE() << "a question on symbol " << symbol;
    return 0;
  }
  // Whether the group's conjunction holds, its terms in chain order, the first false one ending it;
  // a term that would divide by 0 fails the test.
  bool group_holds(int32_t group, int64_t n, int64_t m) const {
    for (int32_t t = question_fetch(group)->first; t != 0; t = question_fetch(t)->next) {
      const question_record& q = *question_fetch(t);
      const int64_t s = value_of(q.first, n, m);
      const int64_t other = q.code == question_scalar_pair || q.code == question_pair_multiple ? value_of(q.second, n, m)
                                                                                               : q.second;
      bool holds = true;
      switch (q.code) {
        case question_scalar_pair:
        case question_scalar_const:
          holds = q.relation == op_lt ? s < other : q.relation == op_le ? s <= other : q.relation == op_eq ? s == other
                : q.relation == op_ne ? s != other : q.relation == op_gt ? s > other : s >= other;
          break;
        case question_const_multiple:  // c mod s = 0
          if (s == 0) {
            ADD_FAILURE() << "a test dividing by 0 at n = " << n << ", m = " << m;
            return true;
          }
          holds = other % s == 0;
          break;
        case question_scalar_multiple:  // s mod c = 0
        case question_pair_multiple:    // s mod t = 0
          if (other == 0) {
            ADD_FAILURE() << "a test dividing by 0 at n = " << n << ", m = " << m;
            return true;
          }
          holds = s % other == 0;
          break;
        default:
          break;
      }
      if (!holds) return false;
    }
    return true;
  }
  bool has_chain(int32_t list, const std::vector<term_text>& want) const {
    for (int32_t g = list; g != 0; g = question_fetch(g)->next) {
      std::size_t k = 0;
      for (int32_t t = question_fetch(g)->first; t != 0 && k < want.size(); t = question_fetch(t)->next, ++k) {
        const question_record& q = *question_fetch(t);
        const term_text& w = want[k];
        const int32_t second = w.second != nullptr ? newest_symbol_named(w.second) : w.constant;
        if (q.code != w.code || q.relation != w.relation || q.first != newest_symbol_named(w.first) || q.second != second)
          break;
      }
      if (k == want.size()) return true;
    }
    return false;
  }
};

TEST_F(pair_questions_test, GroupsRuleOutTheirDirectionsWhereTheyFail) {
  const question_case cases[] = {
      {"a[i] against a[i + n] below m", "for (i = 0; i < m; i++)", "i", "i + n",
       [](int64_t i, int64_t, int64_t) { return i; }, [](int64_t i, int64_t n, int64_t) { return i + n; },
       [](int64_t, int64_t) { return 1; }, {}},
      // Index values 3 apart: the difference n must be a multiple of 3.
      {"a[i] against a[i + n], step 3", "for (i = 0; i < 20; i += 3)", "i", "i + n",
       [](int64_t i, int64_t, int64_t) { return i; }, [](int64_t i, int64_t n, int64_t) { return i + n; },
       [](int64_t, int64_t) { return 3; }, {{question_scalar_multiple, 0, "n", nullptr, 3}}},
      // n * (i - i') = 4: n must divide 4, and n = 0 meets nothing: the test reads n != 0 first.
      {"a[n * i] against a[n * i + 4]", "for (i = 0; i < 20; i++)", "n * i", "n * i + 4",
       [](int64_t i, int64_t n, int64_t) { return n * i; }, [](int64_t i, int64_t n, int64_t) { return n * i + 4; },
       [](int64_t, int64_t) { return 1; },
       {{question_scalar_const, op_ne, "n", nullptr, 0}, {question_const_multiple, 0, "n", nullptr, 4}}},
      // A step m: 4 must be a multiple of it.
      {"a[i] against a[i + 4], step m", "for (i = 0; i < 20; i += m)", "i", "i + 4",
       [](int64_t i, int64_t, int64_t) { return i; }, [](int64_t i, int64_t, int64_t) { return i + 4; },
       [](int64_t, int64_t m) { return m; },
       {{question_scalar_const, op_ne, "m", nullptr, 0}, {question_const_multiple, 0, "m", nullptr, 4}}},
      // Constant subscripts: they meet only where n is 3.
      {"a[n] against a[3]", "for (i = 0; i < 20; i++)", "n", "3", [](int64_t, int64_t n, int64_t) { return n; },
       [](int64_t, int64_t, int64_t) { return 3; }, [](int64_t, int64_t) { return 1; },
       {{question_scalar_const, op_eq, "n", nullptr, 3}}},
  };
  for (const question_case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t list = collect(c);
    if (!c.expected.empty()) {
      EXPECT_TRUE(has_chain(list, c.expected));
    }
    for (int32_t g = list; g != 0; g = question_fetch(g)->next) {
      const question_record& group = *question_fetch(g);
      EXPECT_EQ(group.kind, question_kind_group);
      EXPECT_EQ(group.level(), 1);
      EXPECT_NE(group.directions(), 0);
      EXPECT_TRUE(questions_can_make_test(g));
      for (int64_t n = -4; n <= 6; ++n) {
        for (int64_t m = -2; m <= 8; ++m) {
          const int64_t step = c.step(n, m);
          if (step <= 0 || group_holds(g, n, m)) continue;
          // The group fails here: no two iterations meet in its directions.
          const int64_t limit = c.loop[std::string(c.loop).find('<') + 2] == 'm' ? m : 20;
          for (int64_t i1 = 0; i1 < limit; i1 += step)
            for (int64_t i2 = 0; i2 < limit; i2 += step) {
              if (c.sub1(i1, n, m) != c.sub2(i2, n, m)) continue;
              const int32_t d = i1 < i2 ? 1 : i1 == i2 ? 2 : 4;
              EXPECT_EQ(d & group.directions(), 0)
                  << "iterations " << i1 << " and " << i2 << " meet at n = " << n << ", m = " << m;
            }
        }
      }
    }
  }
}

class pointer_questions_test : public c_graph_fixture {};

// Two pointer formals: their arcs carry "Are Formals and Globals distinct?", which a run-time
// test can answer, and one list gathered from the arcs covers each of them.
TEST_F(pointer_questions_test, PointerFormalsGetTheDistinctnessQuestion) {
  command_line_option(24, 1);  // as the command line leaves it: questions are collected
  std::vector<block_record*> loops =
      parse_loops("void f(int *p, int *q, int n)\n{\n    int i;\n    for (i = 0; i < n; i++)\n        p[i] = q[i] + 1;\n}\n");
  ASSERT_EQ(loops.size(), 1u);
  run_pointer_analysis();
  cdata_module_init();
  cdata_analyze_region(nullptr, 0, 1);  // marks the loop testable
  ASSERT_TRUE(build_loop_graph(loops[0], false, true));
  int32_t list = 0;
  int32_t asked = 0;
  for (int32_t k = 1; k <= dep_arcs().arc_count; ++k) {
    const dependence_arc* a = dep_arc_of_number(k);
    if (a->question == 0) continue;
    ++asked;
    EXPECT_EQ(a->origin, dep_origin_ptr_intersect);
    EXPECT_TRUE(questions_need_distinctness(a->question));
    EXPECT_TRUE(questions_can_make_test(a->question));
    EXPECT_TRUE(questions_collect_for_arc(list, a, -1));
  }
  EXPECT_GT(asked, 0);
  ASSERT_NE(list, 0);
  EXPECT_NE(questions_runtime_test(list), nullptr);
  // Each arc the loop carries ("<" at its level) is covered by the list.
  for (int32_t k = 1; k <= dep_arcs().arc_count; ++k) {
    const dependence_arc* a = dep_arc_of_number(k);
    if (a->question != 0 && (questions_arc_directions(a, 1) & dep_dir_less) != 0) {
      EXPECT_TRUE(questions_arc_covered(list, a, false)) << "arc " << k;
    }
  }
}

}  // namespace
}  // namespace lor::test
