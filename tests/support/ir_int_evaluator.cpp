// The algebra's integer evaluator: a post-order walk on an explicit stack over 64-bit values.
#include "support/ir_int_evaluator.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "foundation/type_code_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor::test {
namespace {

// Computes the value of an integer expression tree in 64-bit arithmetic from the symbol, iteration
// and index values the caller supplies, or gives the reason why it has none. run visits the nodes
// in post-order and stores each value in done; value_of combines the operands' values found there,
// so operands must be finished before their parent. Failures end the walk at once, while leaving
// the 32-bit range only sets a flag that travels with the result. A separate helper picks the seed
// for property tests.
constexpr int32_t intrinsic_sum_code = 638;
constexpr int32_t intrinsic_product_code = 520;
// The range test relies on the wrapper operators having consecutive codes from op_reduction to
// op_a_reduction.
bool is_reduction_wrapper(int32_t op) { return op >= op_reduction && op <= op_a_reduction; }


bool in_list(int32_t code, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}
bool is_max(int32_t code) {
  return in_list(code, {14, 17, 19, 28, 29, 168, 308, 309, 358, 359, 427, 428, 464, 465, 466});
}
bool is_min(int32_t code) {
  return in_list(code, {15, 18, 20, 30, 31, 169, 310, 311, 360, 361, 429, 430, 474, 475, 476});
}

bool outside_32(int64_t v) { return v < INT32_MIN || v > INT32_MAX; }

struct evaluator {
  const int_eval_values& values;
  int_eval_result result;
  std::unordered_map<const expression_node*, int64_t> done;

  // Keeps the first reason, which lies nearest the cause, and returns false so that callers can
  // write "return fail(...)".
  bool fail(const std::string& why) {
    if (result.why.empty()) result.why = why;
    return false;
  }
  // The flag is sticky: once set, a later value back in range does not clear it. The result is
  // true so that a successful rule can end with "return note(out)".
  bool note(int64_t v) {
    if (outside_32(v)) result.left_32_bits = true;
    return true;
  }
  // The result of a checked operation: false (with the reason) when it overflowed.
  bool checked(bool overflow, const int64_t& v, int64_t& out) {
    // Callers pass v next to the builtin that writes it, and C++ leaves the order of evaluating
    // arguments open. Since v is a reference, it is read only here, after the builtin has stored
    // its result; passing it by value could copy the old 0.
    if (overflow) return fail("64-bit overflow");
    out = v;
    return note(v);
  }

  bool power(int64_t base, int64_t exponent, int64_t& out) {
    if (exponent < 0 && base == 0) return fail("0 to a negative power");
    // These bases are settled without the loop below, which would otherwise run for the full
    // exponent because their powers never overflow. Negative exponents work as well: for -1 to the
    // power -3, -3 % 2 is -1, not 0, so the result is -1.
    if (base == 1 || base == 0 || base == -1) {
      out = base == 0 ? (exponent == 0 ? 1 : 0) : base == 1 ? 1 : (exponent % 2 == 0 ? 1 : -1);
      return true;
    }
    // The base is now at least 2 in magnitude, so the true value is a fraction and truncates to 0,
    // as 2 to the power -1 does.
    if (exponent < 0) {
      out = 0;
      return true;
    }
    int64_t r = 1;
    // Overflow ends the loop after at most 64 multiplications, however large the exponent is.
    for (int64_t k = 0; k < exponent; ++k)
      if (__builtin_mul_overflow(r, base, &r)) return fail("64-bit overflow");
    out = r;
    return note(r);
  }

  // The arguments of an intrinsic call's list.
  bool arguments(const expression_node* list, std::vector<int64_t>& out) {
    for (const expression_node* c = list; c != nullptr; c = c->right.node()) {
      if (c->type_of_operation != op_list) return fail("argument list expected");
      out.push_back(done.at(c->left.node()));
    }
    return true;
  }

  bool value_of(const expression_node* n, int64_t& out) {
    const int32_t op = n->type_of_operation;
    // A reduction wrapper's value is the wrapped one's: the update it stands for, done in place.
    if (is_reduction_wrapper(op)) {
      out = done.at(n->right.node());
      return true;
    }
    // Operands are looked up only when a rule asks for them: done.at throws for a node without a
    // value, and a unary operator has no left one to find.
    auto l = [&]() { return done.at(n->left.node()); };
    auto r = [&]() { return done.at(n->right.node()); };
    int64_t v = 0;
    switch (op) {
      case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: {
        auto it = values.symbols.find(n->right.value());
        if (it == values.symbols.end()) return fail("symbol " + std::to_string(n->right.value()) + " has no value");
        out = it->second;
        return note(out);
      }
      case op_constant: out = n->left.value(); return true;
      case op_loop_index: {
        auto it = values.iterations.find(n->left.block());
        if (it == values.iterations.end()) return fail("loop without an iteration value");
        out = it->second;
        return note(out);
      }
      case op_loop_sdi: {
        auto it = values.indices.find(n->left.block());
        if (it == values.indices.end()) return fail("loop without an index value");
        out = it->second;
        return note(out);
      }
      // Negation is computed as 0 - r, so the overflow check also catches INT64_MIN.
      case op_negate: return checked(__builtin_sub_overflow(int64_t{0}, r(), &v), v, out);
      case op_paren: out = r(); return true;
      // A conversion to an integer type keeps the value (the tests' values fit every one).
      case op_cast:
        if (n->type < type_integer_default || n->type > type_long_long) return fail("a conversion to type " + std::to_string(n->type));
        out = r();
        return true;
      case op_add: return checked(__builtin_add_overflow(l(), r(), &v), v, out);
      case op_subtract: return checked(__builtin_sub_overflow(l(), r(), &v), v, out);
      case op_multiply: return checked(__builtin_mul_overflow(l(), r(), &v), v, out);
      case op_divide:
      case op_mod:
        if (r() == 0) return fail("zero divisor");
        // This quotient does not fit 64 bits, and the host's own "/" and "%" are undefined for it,
        // so it is refused before either runs.
        if (l() == INT64_MIN && r() == -1) return fail("64-bit overflow");
        out = op == op_divide ? l() / r() : l() % r();
        return note(out);
      case op_power: return power(l(), r(), out);
      case op_lt: out = l() < r(); return true;
      case op_le: out = l() <= r(); return true;
      case op_eq: out = l() == r(); return true;
      case op_ne: out = l() != r(); return true;
      case op_gt: out = l() > r(); return true;
      case op_ge: out = l() >= r(); return true;
      case op_not: out = r() == 0; return true;
      // There is no short circuit: both operands were evaluated before this node, so a right
      // operand without a value fails the tree even when the left one already decides.
      case op_and: out = l() != 0 && r() != 0; return true;
      case op_or: out = l() != 0 || r() != 0; return true;
      case op_xor: case op_neqv: out = (l() != 0) != (r() != 0); return true;
      case op_eqv: out = (l() != 0) == (r() != 0); return true;
      case op_bit_and: out = l() & r(); return note(out);
      case op_bit_or: out = l() | r(); return note(out);
      case op_bit_xor: out = l() ^ r(); return note(out);
      case op_complement: out = ~r(); return note(out);
      case op_intrinsic_call: {
        std::vector<int64_t> a;
        if (!arguments(n->right.node(), a)) return false;
        const int32_t code = n->left.value();
        if ((is_max(code) || is_min(code)) && !a.empty()) {
          out = is_max(code) ? *std::max_element(a.begin(), a.end()) : *std::min_element(a.begin(), a.end());
          return true;
        }
        if ((code == 6 || code == 266) && a.size() == 1) {
          if (a[0] == INT64_MIN) return fail("64-bit overflow");
          out = a[0] < 0 ? -a[0] : a[0];
          return note(out);
        }
        if ((code == intrinsic_sum_code || code == intrinsic_product_code) && !a.empty()) {
          // Starts from the neutral element, 0 for the sum and 1 for the product. Partial totals
          // are checked for 64-bit overflow only; the final total alone is tested against 32 bits.
          int64_t total = code == intrinsic_sum_code ? 0 : 1;
          for (int64_t x : a) {
            const bool over = code == intrinsic_sum_code ? __builtin_add_overflow(total, x, &total)
                                                         : __builtin_mul_overflow(total, x, &total);
            if (over) return fail("64-bit overflow");
          }
          out = total;
          return note(out);
        }
        if (code == 481 && a.size() == 2) {
          if (a[1] == 0) return fail("zero divisor");
          if (a[0] == INT64_MIN && a[1] == -1) return fail("64-bit overflow");
          // The remainder takes the sign of the first argument: -7 and 3 give -1.
          out = a[0] % a[1];
          return true;
        }
        return fail("intrinsic " + std::to_string(code) + " has no integer rule");
      }
      default:
        return fail("operator " + std::to_string(op) + " has no integer value");
    }
  }

  void run(const expression_node* tree) {
    if (tree == nullptr) {
      fail("null tree");
      return;
    }
    // Each node is popped twice: first to push itself again beneath its operands, then, with their
    // values in done, to be computed.
    struct frame {
      const expression_node* node;
      bool operands_done;
    };
    std::vector<frame> stack{{tree, false}};
    while (!stack.empty()) {
      const frame f = stack.back();
      stack.pop_back();
      const expression_node* n = f.node;
      const int32_t op = n->type_of_operation;
      if (!f.operands_done) {
        stack.push_back({n, true});
        // The cells of an intrinsic's argument list are no values; their arguments are.
        std::vector<const expression_node*> operands;
        if (op == op_intrinsic_call) {
          for (const expression_node* c = n->right.node(); c != nullptr && c->type_of_operation == op_list;
               c = c->right.node())
            operands.push_back(c->left.node());
        } else if (is_reduction_wrapper(op)) {
          operands.push_back(n->right.node());  // the left operand names a block
        } else {
          if (op_has_left(op)) operands.push_back(n->left.node());
          if (op_has_right(op)) operands.push_back(n->right.node());
        }
        for (const expression_node* o : operands) {
          // Caught here because the walk would otherwise dereference the null node when popping
          // it.
          if (o == nullptr) {
            fail("missing operand");
            return;
          }
          stack.push_back({o, false});
        }
        continue;
      }
      int64_t v = 0;
      if (!value_of(n, v)) return;
      done[n] = v;
    }
    result.ok = true;
    result.value = done.at(tree);
    // Covers a root whose own rule does not call note, such as a constant or a maximum.
    note(result.value);
  }
};

}  // namespace

int_eval_result ir_int_evaluate(const expression_node* tree, const int_eval_values& values) {
  evaluator e{values, {}, {}};
  e.run(tree);
  if (!e.result.ok) e.result.value = 0;
  return e.result;
}

uint64_t property_test_seed(uint64_t fixed) {
  const char* text = std::getenv("LOR_TEST_SEED");
  // An unset or empty variable selects the fixed seed. Base 0 lets the text choose its notation:
  // 0x10 is 16 and 010 is 8.
  if (text == nullptr || *text == '\0') return fixed;
  return std::strtoull(text, nullptr, 0);
}

}  // namespace lor::test
