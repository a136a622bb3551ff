/*
 * Computes the value an IR expression tree would have under C rules, so tests can compare trees by
 * result. Evaluation walks the tree recursively; each operator evaluates its operands, brings them
 * to a common kind, computes integers in 128 bits, then wraps to the result kind. One evaluator
 * lives for one evaluation and carries two sticky flags, undefined behaviour and unsupported tree;
 * once either is set, further nodes return at once. The environment supplies variable values and
 * keeps a call count that outlives the evaluation. Separate helpers convert, compare and print
 * values, and dump a tree as text.
 */
#include "support/ir_c_evaluator.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

using wide = __int128;

bool is_unsigned(c_kind k) {
  return k == c_kind::uchar || k == c_kind::ushort || k == c_kind::uint || k == c_kind::ulong || k == c_kind::ullong;
}
// Bit width of an integer kind under a model with 32-bit int and 64-bit long. Everything not
// listed falls to 64, so callers have to rule out floating kinds first.
int width(c_kind k) {
  switch (k) {
    case c_kind::schar: case c_kind::uchar: return 8;
    case c_kind::sshort: case c_kind::ushort: return 16;
    case c_kind::sint: case c_kind::uint: return 32;
    default: return 64;
  }
}
// Conversion rank, kept apart from width because long and long long are both 64 bits wide yet
// differ in rank, which decides the common kind of the two.
int rank(c_kind k) {
  switch (k) {
    case c_kind::schar: case c_kind::uchar: return 1;
    case c_kind::sshort: case c_kind::ushort: return 2;
    case c_kind::sint: case c_kind::uint: return 3;
    case c_kind::slong: case c_kind::ulong: return 4;
    default: return 5;
  }
}
c_kind unsigned_of(c_kind k) {
  switch (k) {
    case c_kind::sint: return c_kind::uint;
    case c_kind::slong: return c_kind::ulong;
    case c_kind::sllong: return c_kind::ullong;
    default: return k;
  }
}

// Smallest value of an integer kind: 0 when unsigned, otherwise -(2^(width-1)), so -128 for schar.
// The 128-bit type is needed because no 64-bit type holds both the signed and the unsigned 64-bit
// ranges.
wide min_of(c_kind k) { return is_unsigned(k) ? 0 : -(static_cast<wide>(1) << (width(k) - 1)); }
wide max_of(c_kind k) {
  return is_unsigned(k) ? (static_cast<wide>(1) << width(k)) - 1 : (static_cast<wide>(1) << (width(k) - 1)) - 1;
}

// The mathematical value of an integer c_value.
wide math(const c_value& v) {
  // The field i is signed, so an unsigned 64-bit value is kept there as its bit pattern; i == -1
  // in a ulong means 2^64 - 1. Narrower unsigned kinds fit in i and need no reinterpretation.
  if (v.kind == c_kind::ulong || v.kind == c_kind::ullong) return static_cast<wide>(static_cast<std::uint64_t>(v.i));
  return v.i;
}

// Reduces x modulo 2^width and reads the bits back in kind k. For 200 as schar the bits are 200,
// bit 7 is set, and 200 - 256 gives -56; for -1 as uchar the mask gives 255.
c_value wrap_to(wide x, c_kind k) {
  const int w = width(k);
  const unsigned __int128 mask = w == 64 ? ~static_cast<std::uint64_t>(0) : ((static_cast<unsigned __int128>(1) << w) - 1);
  unsigned __int128 bits = static_cast<unsigned __int128>(x) & mask;
  c_value r;
  r.kind = k;
  if (!is_unsigned(k) && w < 128 && (bits >> (w - 1)) != 0) {
    r.i = static_cast<std::int64_t>(static_cast<wide>(bits) - (static_cast<wide>(1) << w));
  } else {
    r.i = static_cast<std::int64_t>(static_cast<std::uint64_t>(bits));
  }
  return r;
}

// Like math, reinterprets unsigned 64-bit patterns before widening; otherwise 2^64 - 1 would
// become -1.
long double floating_of(const c_value& v) {
  if (c_kind_is_floating(v.kind)) return v.f;
  if (v.kind == c_kind::ulong || v.kind == c_kind::ullong) return static_cast<long double>(static_cast<std::uint64_t>(v.i));
  return static_cast<long double>(v.i);
}

// Rounds x to the precision of k before storing it in the long double field, so a float value
// never carries more digits than a float has.
c_value make_floating(long double x, c_kind k) {
  c_value r;
  r.kind = k;
  if (k == c_kind::flt)
    r.f = static_cast<float>(x);
  else if (k == c_kind::dbl)
    r.f = static_cast<double>(x);
  else
    r.f = x;
  return r;
}

c_value make_int(wide x) {
  c_value r;
  r.kind = c_kind::sint;
  r.i = static_cast<std::int64_t>(x);
  return r;
}

// Integer promotion: kinds narrower than int become signed int, the unsigned ones too, since int
// holds 255 and 65535. Other kinds pass unchanged.
c_kind promote(c_kind k) {
  switch (k) {
    case c_kind::schar: case c_kind::uchar: case c_kind::sshort: case c_kind::ushort: return c_kind::sint;
    default: return k;
  }
}

// The usual arithmetic conversions: the widest floating kind wins, otherwise both sides are
// promoted and compared by rank and width.
c_kind common(c_kind a, c_kind b) {
  if (a == c_kind::ldbl || b == c_kind::ldbl) return c_kind::ldbl;
  if (a == c_kind::dbl || b == c_kind::dbl) return c_kind::dbl;
  if (a == c_kind::flt || b == c_kind::flt) return c_kind::flt;
  a = promote(a);
  b = promote(b);
  if (a == b) return a;
  // From here on signedness decides. int with uint has equal rank and gives uint; uint with long
  // gives long, which holds every uint; ulong with long long gives ullong, as long long ranks
  // higher but is no wider.
  if (is_unsigned(a) == is_unsigned(b)) return rank(a) >= rank(b) ? a : b;
  const c_kind u = is_unsigned(a) ? a : b;
  const c_kind s = is_unsigned(a) ? b : a;
  if (rank(u) >= rank(s)) return u;
  if (width(s) > width(u)) return s;
  return unsigned_of(s);
}

struct evaluator {
  // Held by reference, so the call count added by op_call reaches the caller's environment.
  ir_c_env& env;
  c_eval_mode mode;
  bool undefined = false;
  bool failed = false;
  std::string why;
  int depth = 0;

  c_value fail(const std::string& text) {
    // Only the first stop records its reason; a later one sets its flag but leaves the original
    // text.
    if (!failed && !undefined) why = text;
    failed = true;
    return {};
  }
  // Marks an evaluation to which C gives no meaning, as distinct from fail, which marks a tree
  // this evaluator cannot handle.
  c_value ub(const std::string& text) {
    if (!failed && !undefined) why = text;
    undefined = true;
    return {};
  }
  bool stopped() const { return failed || undefined; }

  // An arithmetic result of kind k from its exact value: overflow of a signed kind is undefined
  // in strict mode and wraps otherwise.
  c_value integer_result(wide x, c_kind k, const char* what) {
    // Unsigned kinds skip the test because their arithmetic is modular. For int, 2147483647 + 1
    // stops in strict mode and otherwise gives -2147483648.
    if (!is_unsigned(k) && (x < min_of(k) || x > max_of(k))) {
      if (mode == c_eval_mode::strict) return ub(std::string("signed overflow in ") + what);
    }
    return wrap_to(x, k);
  }

  c_value convert(const c_value& v, c_kind k) {
    c_value out;
    if (!c_convert(v, k, out)) return ub("floating value out of range of an integer");
    return out;
  }

  // A NaN counts as true, since it compares unequal to 0.
  bool truth(const c_value& v) { return c_kind_is_floating(v.kind) ? v.f != 0 : v.i != 0; }

  c_value variable(const expression_node* e) {
    const int32_t s = e->right_value();
    // A value in the environment takes precedence over the known value stored in the symbol table.
    auto it = env.variables.find(s);
    if (it != env.variables.end()) return it->second;
    if (s >= 1 && s <= sym_count()) {
      const symbol_record* r = sym_fetch(s);
      if ((r->flags & flag_value_known) != 0) {
        c_value v;
        v.kind = c_kind_of_chain(ctype_of_symbol(s, true));
        // A symbol whose type chain has no arithmetic kind is read as int.
        if (v.kind == c_kind::none) v.kind = c_kind::sint;
        v.i = r->value;
        if (c_kind_is_floating(v.kind)) v.f = r->value;
        return v;
      }
    }
    return fail("variable #" + std::to_string(s) + " has no value");
  }

  c_value constant(const expression_node* e) {
    // The number sits in the left operand for floating types as well, so a floating constant here
    // is always a whole number in the 32-bit range.
    const int32_t v = e->left_value();
    if (e->type >= type_float && e->type <= type_long_double) {
      // Printed as a floating literal: v.e0 is a double, v.0L a long double.
      return make_floating(v, e->type == type_long_double ? c_kind::ldbl : c_kind::dbl);
    }
    if (e->type >= type_complex_float && e->type <= type_complex_long_double) return fail("complex constant");
    c_value r;
    // -2147483648 prints as the negation of the long literal 2147483648.
    r.kind = v == std::numeric_limits<int32_t>::min() ? c_kind::slong : c_kind::sint;
    // Every other integer constant is an int, whatever type the node carries.
    r.i = v;
    return r;
  }

  // Both operands are converted to the common kind first, so the switch below deals with a single
  // kind and the result has that kind too.
  c_value binary_arith(int32_t op, const c_value& a0, const c_value& b0) {
    const c_kind k = common(a0.kind, b0.kind);
    const c_value a = convert(a0, k);
    const c_value b = convert(b0, k);
    if (stopped()) return {};
    if (c_kind_is_floating(k)) {
      const long double x = a.f, y = b.f;
      long double r = 0;
      switch (op) {
        // The operation runs in the kind's own type; computing in long double and narrowing
        // afterwards could round twice and give a different last digit.
        case op_add: r = k == c_kind::flt ? static_cast<float>(x) + static_cast<float>(y)
                         : k == c_kind::dbl ? static_cast<double>(x) + static_cast<double>(y) : x + y; break;
        case op_subtract: r = k == c_kind::flt ? static_cast<float>(x) - static_cast<float>(y)
                              : k == c_kind::dbl ? static_cast<double>(x) - static_cast<double>(y) : x - y; break;
        case op_multiply: r = k == c_kind::flt ? static_cast<float>(x) * static_cast<float>(y)
                              : k == c_kind::dbl ? static_cast<double>(x) * static_cast<double>(y) : x * y; break;
        case op_divide: r = k == c_kind::flt ? static_cast<float>(x) / static_cast<float>(y)
                            : k == c_kind::dbl ? static_cast<double>(x) / static_cast<double>(y) : x / y; break;
        default: return fail("floating operator " + std::to_string(op));
      }
      return make_floating(r, k);
    }
    const wide x = math(a), y = math(b);
    switch (op) {
      case op_add: return integer_result(x + y, k, "+");
      case op_subtract: return integer_result(x - y, k, "-");
      case op_multiply: return integer_result(x * y, k, "*");
      case op_divide: case op_mod:
        // Unlike overflow in integer_result, division by zero and the smallest integer over -1 are
        // undefined in both modes, and the test covers the remainder too.
        if (y == 0) return ub("division by zero");
        if (!is_unsigned(k) && x == min_of(k) && y == -1) return ub("smallest integer divided by -1");
        // 128-bit division truncates toward zero as C does: -7 / 2 is -3 and -7 % 2 is -1.
        return wrap_to(op == op_divide ? x / y : x % y, k);
      // Negative operands are sign-extended in 128 bits, so bitwise results are correct after
      // wrapping to the width of k.
      case op_bit_and: return wrap_to(x & y, k);
      case op_bit_or: return wrap_to(x | y, k);
      case op_bit_xor: return wrap_to(x ^ y, k);
      default: return fail("integer operator " + std::to_string(op));
    }
  }

  // Compares in the common kind, which can change the answer: for int -1 < uint 1, the -1 becomes
  // 4294967295 and the result is 0. The result is an int, also for floating operands.
  c_value relation(int32_t op, const c_value& a0, const c_value& b0) {
    const c_kind k = common(a0.kind, b0.kind);
    const c_value a = convert(a0, k);
    const c_value b = convert(b0, k);
    if (stopped()) return {};
    bool r = false;
    if (c_kind_is_floating(k)) {
      const long double x = a.f, y = b.f;
      switch (op) {
        case op_lt: r = x < y; break;
        case op_le: r = x <= y; break;
        case op_eq: r = x == y; break;
        case op_ne: r = x != y; break;
        case op_gt: r = x > y; break;
        // The default stands for >=, so callers may pass only the six relational operators.
        default: r = x >= y; break;
      }
    } else {
      const wide x = math(a), y = math(b);
      switch (op) {
        case op_lt: r = x < y; break;
        case op_le: r = x <= y; break;
        case op_eq: r = x == y; break;
        case op_ne: r = x != y; break;
        case op_gt: r = x > y; break;
        default: r = x >= y; break;
      }
    }
    return make_int(r ? 1 : 0);
  }

  c_value eval(const expression_node* e) {
    if (stopped()) return {};
    if (e == nullptr) return fail("missing operand");
    if (++depth > 5000) return fail("tree too deep");
    // Undoes the depth increment on every return path below, so depth measures nesting and not the
    // number of nodes visited.
    struct leave {
      int& d;
      ~leave() { --d; }
    } guard{depth};
    const int32_t op = e->type_of_operation;
    switch (op) {
      case op_ref_use: case op_ref_def: case op_ref_read: return variable(e);
      case op_constant: return constant(e);
      case op_paren: return eval(e->right_node());
      case op_unary_plus: {
        c_value v = eval(e->right_node());
        // Unary plus still promotes, so a uchar operand yields an int.
        return stopped() ? v : convert(v, promote(v.kind));
      }
      case op_negate: {
        c_value v = eval(e->right_node());
        if (stopped()) return v;
        v = convert(v, promote(v.kind));
        // Flips the sign directly, so 0.0 becomes -0.0, which c_same tells apart from 0.0.
        if (c_kind_is_floating(v.kind)) return make_floating(-v.f, v.kind);
        // Negating the smallest int is an overflow: undefined in strict mode, otherwise it wraps
        // to itself. A uint 1 gives 4294967295 in both modes.
        return integer_result(-math(v), v.kind, "negation");
      }
      case op_complement: {
        c_value v = eval(e->right_node());
        if (stopped()) return v;
        if (c_kind_is_floating(v.kind)) return fail("~ of a floating value");
        v = convert(v, promote(v.kind));
        return wrap_to(~math(v), v.kind);
      }
      case op_not: {
        c_value v = eval(e->right_node());
        return stopped() ? v : make_int(truth(v) ? 0 : 1);
      }
      case op_and: case op_or: {
        c_value a = eval(e->left_node());
        if (stopped()) return a;
        const bool ta = truth(a);
        // Short circuit: the right operand is not evaluated, so a division by zero or a counted
        // call there has no effect.
        if (op == op_and && !ta) return make_int(0);
        if (op == op_or && ta) return make_int(1);
        c_value b = eval(e->right_node());
        return stopped() ? b : make_int(truth(b) ? 1 : 0);
      }
      case op_cast: {
        const c_kind target = c_kind_of_chain(e->left_ctype());
        if (target == c_kind::none) return fail("cast to a type the evaluator does not know");
        c_value v = eval(e->right_node());
        return stopped() ? v : convert(v, target);
      }
      case op_add: case op_subtract: case op_multiply: case op_divide: case op_mod: case op_bit_and: case op_bit_or:
      case op_bit_xor: {
        c_value a = eval(e->left_node());
        // If the left operand stopped, this call returns at once without visiting the right tree.
        c_value b = eval(e->right_node());
        if (stopped()) return a;
        // Relies on the codes from op_mod to op_bit_xor being contiguous (36 to 39).
        if ((op >= op_mod && op <= op_bit_xor) && (c_kind_is_floating(a.kind) || c_kind_is_floating(b.kind)))
          return fail("integer operator on a floating value");
        return binary_arith(op, a, b);
      }
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: {
        c_value a = eval(e->left_node());
        c_value b = eval(e->right_node());
        return stopped() ? a : relation(op, a, b);
      }
      case op_call: {
        const expression_node* callee = e->left_node();
        // The one callable routine is the environment's counter: it returns its argument as int
        // and counts the call, so tests can see how often a side effect happens.
        if (callee == nullptr || callee->type_of_operation != op_ref_use || callee->right_value() != env.counter_routine)
          return fail("call of an unknown routine");
        const expression_node* list = e->right_node();
        // The argument may sit in a list cell or hang directly on the call. Without an argument,
        // eval receives null and fails.
        const expression_node* arg = list != nullptr && list->type_of_operation == op_list ? list->left_node() : list;
        c_value v = eval(arg);
        if (stopped()) return v;
        v = convert(v, c_kind::sint);
        ++env.calls;
        return v;
      }
      default:
        return fail("operator " + std::to_string(op));
    }
  }
};

// Writes each node as operator:type in parentheses, so the integer constant 5 gives (182:14 5).
// References show their symbol number, and an absent operand prints as nil.
void tree_text(std::ostringstream& out, const expression_node* e, int depth) {
  if (e == nullptr) {
    out << "nil";
    return;
  }
  // Bounds the output and the recursion for very deep trees.
  if (depth > 200) {
    out << "...";
    return;
  }
  const int32_t op = e->type_of_operation;
  out << "(" << op << ":" << e->type;
  if (op_is_reference(op)) {
    out << " #" << e->right_value() << ")";
    return;
  }
  if (op == op_constant) {
    out << " " << e->left_value() << ")";
    return;
  }
  if (op == op_cast) out << " to " << static_cast<int>(c_kind_of_chain(e->left_ctype()));
  if (op_has_left(op)) {
    out << " ";
    tree_text(out, e->left_node(), depth + 1);
  }
  if (op_has_right(op)) {
    out << " ";
    tree_text(out, e->right_node(), depth + 1);
  }
  out << ")";
}

}  // namespace

bool c_kind_is_floating(c_kind k) { return k == c_kind::flt || k == c_kind::dbl || k == c_kind::ldbl; }

// Only the head of the chain decides the kind, except for long, where the next node matters.
// Pointers, structures and a null chain give none.
c_kind c_kind_of_chain(const c_type_node* t) {
  if (t == nullptr) return c_kind::none;
  const bool u = (t->qualifiers & ctype_qualifier_unsigned) != 0;
  switch (t->kind) {
    case ctype_char: return u ? c_kind::uchar : c_kind::schar;
    case ctype_short: return u ? c_kind::ushort : c_kind::sshort;
    case ctype_int: case ctype_enum: return u ? c_kind::uint : c_kind::sint;
    case ctype_long:
      // A long node followed by a double node is how long double may appear in a chain.
      if (t->next != nullptr && t->next->kind == ctype_double) return c_kind::ldbl;
      return u ? c_kind::ulong : c_kind::slong;
    case ctype_long_long: return u ? c_kind::ullong : c_kind::sllong;
    case ctype_float: return c_kind::flt;
    case ctype_double: return c_kind::dbl;
    case ctype_long_double: return c_kind::ldbl;
    default: return c_kind::none;
  }
}

// Returns false and leaves out untouched when either kind is none, or when a floating value is NaN
// or outside the integer kind. Integer to integer wraps and cannot fail.
bool c_convert(const c_value& v, c_kind kind, c_value& out) {
  if (kind == c_kind::none || v.kind == c_kind::none) return false;
  if (c_kind_is_floating(kind)) {
    out = make_floating(floating_of(v), kind);
    return true;
  }
  if (c_kind_is_floating(v.kind)) {
    // The range is tested after truncation, so -0.5 converts to uint 0 while -1.0 is refused.
    const long double t = std::trunc(v.f);
    if (std::isnan(v.f) || t < static_cast<long double>(min_of(kind)) || t > static_cast<long double>(max_of(kind)))
      return false;
    out = wrap_to(static_cast<wide>(t), kind);
    return true;
  }
  out = wrap_to(math(v), kind);
  return true;
}

// Stricter than ==: the kinds must match, two NaNs are the same, and 0.0 differs from -0.0.
bool c_same(const c_value& a, const c_value& b) {
  if (a.kind != b.kind) return false;
  if (c_kind_is_floating(a.kind)) {
    if (std::isnan(a.f) || std::isnan(b.f)) return std::isnan(a.f) && std::isnan(b.f);
    return a.f == b.f && std::signbit(a.f) == std::signbit(b.f);
  }
  return a.i == b.i;
}

std::string c_value_text(const c_value& v) {
  std::ostringstream out;
  // Indexed by the numeric value of the kind, so the order must follow the enumerators of c_kind.
  static const char* const names[] = {"schar", "uchar", "short", "ushort", "int", "uint", "long",
                                      "ulong", "llong", "ullong", "float", "double", "ldouble", "none"};
  out << names[static_cast<int>(v.kind)] << " ";
  if (c_kind_is_floating(v.kind))
    out << static_cast<double>(v.f);
  else if (v.kind == c_kind::ulong || v.kind == c_kind::ullong)
    out << static_cast<std::uint64_t>(v.i);
  else
    out << v.i;
  return out.str();
}

// The value is meaningful only when ok is set; after a stop it may be a default value or that of
// an operand already computed.
c_eval_result ir_c_evaluate(const expression_node* e, ir_c_env& env, c_eval_mode mode) {
  evaluator ev{env, mode, false, false, std::string(), 0};
  c_eval_result r;
  r.value = ev.eval(e);
  r.undefined = ev.undefined;
  r.ok = !ev.undefined && !ev.failed;
  r.why = ev.why;
  return r;
}

std::string ir_c_tree_text(const expression_node* e) {
  std::ostringstream out;
  tree_text(out, e, 0);
  return out.str();
}

}  // namespace lor::test
