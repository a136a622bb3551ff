// The relational condition simplifier: its tables against set semantics, the edge cases as a table of
// chains and their simplified texts, and random chains evaluated against their originals.
#include "parallel/condsimplify.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "c_types/ctypeutil.hpp"
#include "ir/logical_model.hpp"
#include "scalar/simplifier_fixture.hpp"
#include "support/ir_c_evaluator.hpp"

namespace lor::test {
namespace {

// Decides x op c for the operator index the tables use: 0 to 5 stand for <, <=, ==, !=, > and >=.
// The default branch reads every other index as >=, so callers must sort out condsimp_none and
// condsimp_decided before they pass a table cell here.
bool holds(int op, long long x, long long c) {
  switch (op) {
    case 0: return x < c;
    case 1: return x <= c;
    case 2: return x == c;
    case 3: return x != c;
    case 4: return x > c;
    default: return x >= c;
  }
}

// Every cell, over the integers around its constants: the cell's test (or its decided value) holds
// exactly where the pair does.
TEST(CondsimpTables, EveryCellIsThePairsSetOverTheIntegers) {
  const condsimp_tables& t = condsimp_table_data();
  for (int connective = 0; connective < 2; ++connective) {
    const bool is_or = connective == 0;
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) {
        SCOPED_TRACE(std::to_string(connective) + " " + std::to_string(a) + " " + std::to_string(b));
        // Two tests against one constant can always be written as a single test or a fixed truth
        // value, so an empty cell is an error here. For example <= (1) and >= (5) joined by &&
        // hold together only at the constant, so the cell must be == (2).
        const int8_t same = (is_or ? t.same_or : t.same_and)[a][b];
        ASSERT_NE(same, condsimp_none);
        for (long long x = -3; x <= 3; ++x) {
          const bool pair = is_or ? holds(a, x, 0) || holds(b, x, 0) : holds(a, x, 0) && holds(b, x, 0);
          // A decided cell stands for true under || and false under &&, which is the value of
          // is_or itself.
          EXPECT_EQ(same == condsimp_decided ? is_or : holds(same, x, 0), pair) << "same constant, x " << x;
        }
        // Here a tests the lower constant and b the higher one. Some pairs have no single
        // equivalent, such as x == 0 || x == 5, and their cells are skipped.
        const int8_t diff = (is_or ? t.diff_or : t.diff_and)[a][b];
        if (diff == condsimp_none) continue;
        // The operator on the higher constant alone tells which constant survives: x < 0 || x < 5
        // becomes x < 5 and keeps the higher, while x > 0 || x > 5 becomes x > 0 and keeps the
        // lower.
        const bool keeps_higher = (is_or ? t.keeps_or : t.keeps_and)[b] != 0;
        // Constants far apart, so that no adjacency rule is leaned on.
        for (long long high : {2LL, 5LL}) {
          const long long kept = keeps_higher ? high : 0;
          for (long long x = -3; x <= 8; ++x) {
            const bool pair = is_or ? holds(a, x, 0) || holds(b, x, high) : holds(a, x, 0) && holds(b, x, high);
            EXPECT_EQ(diff == condsimp_decided ? is_or : holds(diff, x, kept), pair) << "lower 0 higher " << high
                                                                                    << ", x " << x;
          }
        }
      }
  }
  // Swapping the operands must preserve the test: 0 < x is x > 0, so mirror[0] has to be 4, while
  // == and != map to themselves.
  for (int a = 0; a < 6; ++a)
    for (long long x = -2; x <= 2; ++x) EXPECT_EQ(holds(t.mirror[a], x, 0), holds(a, 0, x)) << a;
}

class CondSimplify : public simplifier_test {
 protected:
  // The codes 18 to 23 used in the rows follow the same order as the indices of holds, from < to
  // >=.
  expression_node* rel(const char* name, int32_t code, int32_t c) { return op(v(name), code, k(c)); }
  static expression_node* lor_(expression_node* a, expression_node* b) { return op(a, op_or, b); }
  static expression_node* land(expression_node* a, expression_node* b) { return op(a, op_and, b); }
};

TEST_F(CondSimplify, EdgeCases) {
  struct row {
    const char* what;
    std::function<expression_node*()> make;
    const char* expected;
  };
  expression_node* const true_text = logical_make_true();
  expression_node* const false_text = logical_make_false();
  // The rows keep c_str() pointers into these two strings, so both must outlive the table.
  const std::string t = text(true_text), f = text(false_text);
  expr_dispose(const_cast<expression_node*&>(true_text));
  expr_dispose(const_cast<expression_node*&>(false_text));
  // The merges rest on integer adjacency: i <= 3 || i >= 5 misses only 4, hence i != 4, and i != 3
  // && i < 4 leaves i < 3. In the nested row the j chain is false and so drops out of the ||. In
  // the unsigned row -1 is the largest value, so signed order would wrongly make the chain true
  // everywhere.
  const std::vector<row> rows = {
      {"three equalities into a range",
       [&] { return lor_(lor_(rel("i", 20, 1), rel("i", 20, 2)), rel("i", 20, 3)); }, "((i>=1)&&(i<=3))"},
      {"two equalities stay", [&] { return lor_(rel("i", 20, 1), rel("i", 20, 2)); }, "((i==1)||(i==2))"},
      {"< 5 || >= 5 is true", [&] { return lor_(rel("i", 18, 5), rel("i", 23, 5)); }, t.c_str()},
      {"> 3 && < 4 is false", [&] { return land(rel("i", 22, 3), rel("i", 18, 4)); }, f.c_str()},
      {"!= 3 && < 4", [&] { return land(rel("i", 21, 3), rel("i", 18, 4)); }, "(i<3)"},
      {"<= 3 || >= 5", [&] { return lor_(rel("i", 19, 3), rel("i", 23, 5)); }, "(i!=4)"},
      {"a constant on the left is mirrored", [&] { return lor_(op(k(5), 22, v("i")), rel("i", 23, 5)); }, t.c_str()},
      {"a neutral constant goes", [&] { return lor_(rel("i", 20, 1), k(0)); }, "(i==1)"},
      {"a deciding constant decides", [&] { return land(rel("i", 20, 1), k(0)); }, f.c_str()},
      {"a constant of undecided truth stays",
       [&] {
         expression_node* c = k(1);
         // The plain constants in the rows above vanish or decide the chain; with this type the
         // constant must survive.
         c->type = 9;
         return lor_(rel("i", 20, 1), c);
       },
       "(1||(i==1))"},
      {"two groups", [&] { return lor_(lor_(rel("i", 20, 1), rel("j", 20, 2)), rel("i", 20, 2)); },
       "(((j==2)||(i==1))||(i==2))"},
      {"a non-integral group merges no different constants", [&] { return lor_(rel("d", 18, 1), rel("d", 18, 2)); },
       "((d<1)||(d<2))"},
      {"a leftover first, then the group", [&] { return lor_(rel("i", 20, 1), op(v("i"), 20, v("j"))); },
       "((i==j)||(i==1))"},
      {"nested chains of the other connective",
       [&] { return lor_(land(rel("i", 21, 3), rel("i", 18, 4)), land(rel("j", 22, 3), rel("j", 18, 4))); },
       "(i<3)"},
      {"after a merge the other tests stay",
       [&] { return lor_(lor_(rel("i", 18, 0), rel("i", 20, 5)), rel("i", 19, 0)); }, "((i<=0)||(i==5))"},
      {"unsigned constants in unsigned order",
       [&] { return lor_(rel("u", 19, 3), rel("u", 23, -1)); }, "((u<=3)||(u>=-1))"},
      {"a test compared as long is kept", [&] {
         expression_node* c = k(-1);
         c->type = 15;
         // With the type of l, u > -1 is compared as long. Where long is wider than unsigned that
         // is true for every u, whereas the unsigned reading, u > 4294967295, is true for none.
         // Merging it by unsigned value would change the result.
         cexpr_set_type_from_chain(c, ctype_of_symbol(sym("l"), true));
         return lor_(op(v("u"), 22, c), rel("u", 18, 4));
       },
       "((u>-1)||(u<4))"},
      {"a read through a pointer keeps the chain as written",
       [&] { return lor_(op(v("p"), 20, k(0)), op(op(nullptr, op_deref, v("p")), 20, k(3))); },
       "((p==0)||(*p==3))"},
      {"INT_MAX and its neighbours", [&] { return lor_(rel("i", 19, INT_MAX - 1), rel("i", 23, INT_MAX)); }, t.c_str()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(text(cond_simplify(r.make())), r.expected);
  }
  EXPECT_EQ(cond_simplify_or(nullptr), nullptr);
  EXPECT_EQ(cond_simplify_and(nullptr), nullptr);
  expression_node* plain = rel("i", 20, 1);
  // A lone comparison comes back as the same node, not as a copy.
  EXPECT_EQ(cond_simplify(plain), plain);
}

// Random chains of up to six comparisons of one to three variables (int, char, unsigned, long) with
// constants, joined by && and || and nested: the simplified chain holds for every value around the
// constants exactly where the original does.
TEST_F(CondSimplify, RandomChainsKeepTheirValues) {
  const char* seed_text = std::getenv("LOR_TEST_SEED");
  const std::uint32_t seed = seed_text != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 20261217u;
  SCOPED_TRACE("seed " + std::to_string(seed) + " (LOR_TEST_SEED overrides it)");
  std::mt19937 rng(seed);
  int changed = 0;
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* const names[] = {"i", "c", "u", "l"};
  // The run from -2 to 5 makes equal and adjacent constants frequent, and the extremes test c + 1
  // and c - 1 at the limits of int. The draw below relies on there being twelve entries.
  const int32_t constants[] = {-2, -1, 0, 1, 2, 3, 4, 5, 7, INT_MAX - 1, INT_MAX, INT_MIN};
  int failures = 0;
  for (int n = 0; n < 400 && failures < 3; ++n) {
    std::vector<const char*> vars;
    const int count = 1 + pick(3);
    for (int k2 = 0; k2 < count; ++k2) vars.push_back(names[pick(4)]);
    std::map<std::string, std::set<int64_t>> around;  // per variable: its constants +-1, and 0
    // The budget left is shared by reference, so comparisons made in the left operand leave fewer
    // for the right. At 1 or below only a single comparison is built.
    std::function<expression_node*(int, int&)> make = [&](int depth, int& left) -> expression_node* {
      if (left <= 1 || depth == 0 || pick(3) == 0) {
        --left;
        const int32_t c = constants[pick(12)];
        const char* name = vars[static_cast<std::size_t>(pick(count))];
        around[name].insert(0);
        // Widened to 64 bits first, as INT_MAX + 1 and INT_MIN - 1 would overflow an int.
        for (int64_t d = -1; d <= 1; ++d) around[name].insert(int64_t{c} + d);
        expression_node* var = v(name);
        // The smallest int written as C writes it (an int constant node of it prints as a long literal).
        expression_node* constant = c == INT_MIN && pick(2) == 0 ? op(k(-INT_MAX), op_subtract, k(1)) : k(c);
        return pick(6) == 0 ? op(constant, op_lt + pick(6), var) : op(var, op_lt + pick(6), constant);
      }
      // The operands are built in separate statements to fix the order of the random draws; as
      // arguments of one call their order would be unspecified, and a seed might not reproduce its
      // chain.
      expression_node* a = make(depth - 1, left);
      expression_node* b = make(depth - 1, left);
      return op(a, pick(2) == 0 ? op_or : op_and, b);
    };
    int left = 2 + pick(5);
    expression_node* original = make(3, left);
    // The simplifier gets a copy because the original is still evaluated and printed afterwards.
    expression_node* simplified = cond_simplify(expr_copy(original));
    if (text(simplified) != text(original)) ++changed;
    ir_c_env env;
    const std::vector<std::string> all = {"i", "c", "u", "l"};
    std::vector<std::vector<int64_t>> values;
    for (const std::string& name : all) values.emplace_back(around[name].begin(), around[name].end());
    std::vector<std::size_t> at(all.size(), 0);
    bool done = false;
    while (!done && failures < 3) {
      for (std::size_t x = 0; x < all.size(); ++x) {
        c_value raw;
        raw.kind = c_kind::sllong;
        raw.i = values[x].empty() ? 0 : values[x][at[x]];
        // Each value is converted to its variable's own type before evaluation, so -1 reaches u as
        // 4294967295.
        c_convert(raw, c_kind_of_chain(ctype_of_symbol(sym(all[x]), true)), env.variables[sym(all[x])]);
      }
      const c_eval_result a = ir_c_evaluate(original, env, c_eval_mode::wrapping);
      const c_eval_result b = ir_c_evaluate(simplified, env, c_eval_mode::wrapping);
      if (!a.ok || !b.ok || a.value.i != b.value.i) {
        ++failures;
        ADD_FAILURE() << text(original) << " -> " << text(simplified) << " at i=" << c_value_text(env.variables[sym("i")])
                      << " c=" << c_value_text(env.variables[sym("c")]) << " u=" << c_value_text(env.variables[sym("u")])
                      << " l=" << c_value_text(env.variables[sym("l")]) << " " << a.why << b.why;
      }
      // The next combination over the variables the chain uses.
      done = true;
      // Counts like an odometer: the first used variable advances, and one that runs out returns
      // to 0 and carries into the next. With 4 and 3 values that gives 12 combinations; when every
      // variable has wrapped, done stays true.
      for (std::size_t x = 0; x < all.size(); ++x) {
        if (values[x].empty()) continue;
        if (++at[x] < values[x].size()) {
          done = false;
          break;
        }
        at[x] = 0;
      }
    }
    expr_dispose(original);
    expr_dispose(simplified);
  }
  // Most chains are rewritten, so the comparison tests the simplifier's work.
  EXPECT_GT(changed, 200);
}

}  // namespace
}  // namespace lor::test
