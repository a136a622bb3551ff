// The simplifier against the C meaning of its trees: random trees over char, short, int, long,
// long long, unsigned and double variables, the constants 0, +-1, 2, INT_MIN and INT_MAX, and a
// counting routine with side effects, simplified under the masks 0, the default option word and
// 0x7ffff. Each original is evaluated by C's rules (cases with undefined behaviour are dropped);
// the simplified tree, evaluated with two's-complement wrapping, must give the same value, call
// the routine as often and never divide by zero or compute INT_MIN / -1. Under mask 0 floating
// results are equal too (NaN to NaN, signed zeros kept); under the other masks floating sums may
// be reordered and floating comparisons fold, so only trees without floating values are compared
// there.
//
// The seed is fixed; LOR_TEST_SEED overrides it, and a failure prints it with both trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ir/type_codes.hpp"
#include "simplifier_fixture.hpp"
#include "support/ir_c_evaluator.hpp"

namespace lor::test {
namespace {

// The feature_flags word of a block under the default options: optimize 5, roundoff 3,
// scalaroptimize 3, hoist_loop_invariants 1.
constexpr int32_t default_option_word = 0x1F | 0x1C0 | 0x1C00 | 0x10000;

std::uint32_t test_seed() {
  if (const char* s = std::getenv("LOR_TEST_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
  return 20240613u;
}

class SimplifierProperty : public simplifier_test {
 protected:
  std::mt19937 rng;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  static c_kind kind_of(const expression_node* e) { return c_kind_of_chain(ctype_of_expression_shared(e)); }
  static bool floating(const expression_node* e) { return c_kind_is_floating(kind_of(e)); }

  expression_node* leaf() {
    static const char* const names[] = {"c", "s", "i", "j", "l", "q", "u", "d", "e"};
    static const int32_t constants[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX};
    if (pick(10) < 6) return v(names[pick(9)]);
    const int32_t value = constants[pick(6)];
    // The smallest int as C writes it (the literal -2147483648 is a long), or as a long constant.
    if (value == INT32_MIN) {
      if (pick(2) == 0) {
        expression_node* c = k(value);
        c->type = 15;
        return c;
      }
      return op(k(-INT32_MAX), op_subtract, k(1));
    }
    return k(value);
  }

  expression_node* tree(int depth) {
    if (depth == 0 || pick(6) == 0) return leaf();
    const int choice = pick(20);
    if (choice < 2) return call("f", tree(depth - 1));
    if (choice < 4) {
      static const int32_t unary[] = {op_negate, op_not, 40, 8, op_paren};
      const int32_t code = unary[pick(5)];
      expression_node* r = tree(depth - 1);
      if (code == 40 && floating(r)) return paren(r);
      return un(code, r);
    }
    if (choice < 6) {
      static const char* const like[] = {"c", "s", "i", "l", "q", "u", "d"};
      return cast_as(like[pick(7)], tree(depth - 1));
    }
    static const int32_t binary[] = {op_add, op_add,     op_subtract, op_subtract, op_multiply, op_divide, 36,
                                     op_lt,  19,         20,          21,          op_gt,       op_ge,     25,
                                     27,     37,         38,          39};
    int32_t code = binary[pick(18)];
    expression_node* l = tree(depth - 1);
    expression_node* r = tree(depth - 1);
    if ((code == 36 || code == 37 || code == 38 || code == 39) && (floating(l) || floating(r))) code = op_add;
    // Some nodes typed as the phases type what they build (the IR's rules: the wider operand), not
    // from their C type.
    if (pick(4) == 0) return expr_make_op(l, code, r);
    return op(l, code, r);
  }

  c_value value_for(c_kind kind) {
    c_value x;
    x.kind = kind;
    if (c_kind_is_floating(kind)) {
      static const double values[] = {0.0, -0.0, 1.0, -1.5, 2.5, 1e10, -1e300, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
      x.f = values[pick(10)];
      return x;
    }
    static const std::int64_t values[] = {0, 1, -1, 2, -2, 7, 100, 127, -128, 32767, -32768, 65535,
                                          INT32_MAX, INT32_MIN, 4294967295LL, INT64_MAX, INT64_MIN};
    c_value raw;
    raw.kind = c_kind::sllong;
    raw.i = values[pick(17)];
    c_convert(raw, kind, x);
    return x;
  }

  ir_c_env environment() {
    ir_c_env env;
    for (const char* name : {"c", "s", "i", "j", "l", "q", "u", "d", "e"}) {
      const int32_t s = sym(name);
      env.variables[s] = value_for(c_kind_of_chain(ctype_of_symbol(s, true)));
    }
    env.counter_routine = sym("f");
    return env;
  }

  static bool any_floating(const expression_node* e) {
    if (e == nullptr) return false;
    if (type_is_real(e->type) || type_is_complex(e->type)) return true;
    const int32_t o = e->type_of_operation;
    return (op_has_left(o) && any_floating(e->left_node())) || (op_has_right(o) && any_floating(e->right_node()));
  }

  static std::string describe(const ir_c_env& env) {
    std::string out;
    for (const auto& [s, value] : env.variables) out += name_of(s) + "=" + c_value_text(value) + " ";
    return out;
  }
};

TEST_F(SimplifierProperty, SimplifiedTreesComputeWhatTheOriginalsCompute) {
  const std::uint32_t seed = test_seed();
  rng.seed(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + " (LOR_TEST_SEED overrides it)");
  int compared = 0, cases = 0, failures = 0;
  for (int32_t mask : {0, default_option_word, simplify_all_permissions}) {
    for (int n = 0; n < 1500 && failures < 5; ++n) {
      expression_node* original = tree(5);
      expression_node* simplified_tree = expr_copy(original);
      simplify_expr(simplified_tree, 0, mask);
      const bool compare_values = mask == 0 || (!any_floating(original) && !any_floating(simplified_tree));
      for (int round = 0; round < 3; ++round) {
        ++cases;
        ir_c_env env = environment();
        ir_c_env env2 = env;
        const c_eval_result a = ir_c_evaluate(original, env, c_eval_mode::strict);
        if (!a.ok) continue;
        const c_eval_result b = ir_c_evaluate(simplified_tree, env2, c_eval_mode::wrapping);
        const std::string where = "case " + std::to_string(n) + " mask " + std::to_string(mask) + "\n  original   " +
                                  text(original) + "\n             " + ir_c_tree_text(original) + "\n  simplified " +
                                  text(simplified_tree) + "\n             " + ir_c_tree_text(simplified_tree) +
                                  "\n  with " + describe(env) + "\n  original value " + c_value_text(a.value);
        // A floating fold that the roundoff bits allow may change a value that is then a divisor.
        const bool trap = b.undefined && b.why.find("divi") != std::string::npos && compare_values;
        if (trap || (!b.ok && compare_values)) {
          ADD_FAILURE() << where << "\n  simplified fails: " << b.why;
          ++failures;
          break;
        }
        if (!b.ok) continue;
        // A floating value that the roundoff bits let change may decide an && or || differently.
        if (env.calls != env2.calls && compare_values) {
          ADD_FAILURE() << where << "\n  calls " << env.calls << " against " << env2.calls;
          ++failures;
          break;
        }
        if (!compare_values) continue;
        c_value converted;
        if (!c_convert(b.value, a.value.kind, converted) || !c_same(a.value, converted)) {
          ADD_FAILURE() << where << "\n  simplified value " << c_value_text(b.value);
          ++failures;
          break;
        }
        ++compared;
      }
      expr_dispose(original);
      expr_dispose(simplified_tree);
    }
  }
  // The generator must give evaluable cases, or the property says nothing.
  EXPECT_GT(compared, cases / 4);
}

}  // namespace
}  // namespace lor::test
