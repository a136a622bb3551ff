// Makeequiv: equivalence overlap references.
#include "ir/make_equiv.hpp"

#include <vector>

#include "foundation/type_sizes.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// A bound's constant value; 1 for a bound that is not given.
bool bound_value(int32_t bound_symbol, int32_t& value) {
  // Symbol 0 means a bound that was not given, lower or upper alike, so a dimension with neither
  // has the extent 1 - 1 + 1 = 1.
  if (bound_symbol == 0) {
    value = 1;
    return true;
  }
  if (bound_symbol < 0 || bound_symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(bound_symbol);
  if ((r->flags & flag_value_known) != 0) {
    value = r->value;
    return true;
  }
  return (r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr &&
         expr_constant_value(r->value_expr, value, 0x7ffff);
}

// Null for a dimension outside 1..count; the bound functions then hand symbol 0 to bound_value, so
// such a dimension reads as 1:1 instead of failing.
const bound_pair* pair_of(const bound_pair_list& bounds, int32_t dimension) {
  if (bounds.pairs == nullptr || dimension < 1 || dimension > bounds.count) return nullptr;
  return &bounds.pairs[dimension - 1];
}

// The bounds of an array symbol.
struct array_bounds {
  std::vector<bound_pair> pairs;
  // Points into the storage of pairs, so pairs must not be resized once this is set, and a copy of
  // the struct would still refer to the original's vector.
  bound_pair_list list;
  int32_t rank = 0;
  explicit array_bounds(int32_t symbol) {
    const int32_t r = sym_fetch(symbol)->rank;
    pairs.resize(static_cast<std::size_t>(r > 0 ? r : 0));
    list = bound_pair_list{static_cast<int32_t>(pairs.size()), pairs.data()};
    sym_get_bounds(symbol, list, rank);
    if (rank > list.count) rank = list.count;
  }
};

// The reference to the symbol wrapped in one integer subscript per dimension.
expression_node* element_reference(int32_t symbol, const std::vector<int32_t>& subscripts) {
  expression_node* e = expr_make_symref(symbol, op_ref_list);
  for (int32_t s : subscripts) e = expr_make_op(e, op_subscript, expr_make_int_constant(s));
  return e;
}

expression_node* pair_list(expression_node* first, expression_node* second) {
  return expr_make_op(first, op_list, expr_make_op(second, op_list, nullptr));
}

bool is_array(const symbol_record* r) { return r->shape == shape_array; }

// Adds in unsigned arithmetic, because signed overflow is undefined in C++ while this wraps
// around.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Subscripts lower + (k mod extent) for dimensions 1..count, dividing k down; false when an
// extent is below 1.
bool spread(const bound_pair_list& bounds, int32_t count, int32_t& k, std::vector<int32_t>& subscripts) {
  for (int32_t n = 1; n <= count; ++n) {
    const int32_t x = equiv_dimension_extent(bounds, n);
    if (x < 1) return false;
    subscripts.push_back(wrap_add(equiv_lower_bound(bounds, n), k % x));
    // k belongs to the caller, who gets back the quotient left after count dimensions. With bounds
    // 1:3 and 0:4 and k = 7, the subscripts are 1 + 7 % 3 = 2 and 0 + 2 % 5 = 2.
    k /= x;
  }
  return true;
}

}  // namespace

int32_t equiv_lower_bound(const bound_pair_list& bounds, int32_t dimension) {
  const bound_pair* p = pair_of(bounds, dimension);
  int32_t v = 0;
  if (!bound_value(p != nullptr ? p->lower : 0, v)) ir_internal_error("get_lower_bound");
  return v;
}

int32_t equiv_upper_bound(const bound_pair_list& bounds, int32_t dimension) {
  const bound_pair* p = pair_of(bounds, dimension);
  int32_t v = 0;
  if (!bound_value(p != nullptr ? p->upper : 0, v)) ir_internal_error("get_upper_bound");
  return v;
}

int32_t equiv_dimension_extent(const bound_pair_list& bounds, int32_t dimension) {
  // Computed in 64 bits, since the bounds -2147483648:2147483647 span more than int32_t holds; the
  // result is clamped, not wrapped. An empty dimension such as 1:0 gives 0, which the callers here
  // reject.
  const int64_t extent = static_cast<int64_t>(equiv_upper_bound(bounds, dimension)) -
                         equiv_lower_bound(bounds, dimension) + 1;
  return extent > INT32_MAX ? INT32_MAX : extent < INT32_MIN ? INT32_MIN : static_cast<int32_t>(extent);
}

expression_node* equiv_scalar_array_pair(int32_t array, int32_t scalar, int32_t element_size, int32_t distance) {
  if (element_size < 1) return nullptr;
  array_bounds b(array);
  if (b.rank < 1) return nullptr;
  int32_t k = distance / element_size;
  std::vector<int32_t> subscripts;
  for (int32_t n = 1; n < b.rank; ++n) {
    const int32_t x = equiv_dimension_extent(b.list, n);
    if (x < 1) return nullptr;
    const int32_t r = k % x;
    // Division truncates toward zero, so a negative k has to borrow from the next dimension. With
    // bounds 1:5 and k = -2, the subscript is 5 + 1 - 2 = 4 and k becomes 0 - 1 = -1.
    if (r < 0) {
      subscripts.push_back(wrap_add(wrap_add(equiv_upper_bound(b.list, n), 1), r));
      k = k / x - 1;
    } else {
      subscripts.push_back(wrap_add(equiv_lower_bound(b.list, n), r));
      k /= x;
    }
  }
  // The last dimension takes whatever is left of k, so its upper bound is not evaluated here and
  // need not be constant.
  subscripts.push_back(wrap_add(k, equiv_lower_bound(b.list, b.rank)));
  return pair_list(expr_make_symref(scalar, op_ref_list), element_reference(array, subscripts));
}

expression_node* equiv_array_array_pair(int32_t x, int32_t y, int32_t i, int32_t j) {
  array_bounds bx(x), by(y);
  if (bx.rank < 1 || by.rank < 1) return nullptr;
  std::vector<int32_t> ys, xs;
  if (!spread(by.list, by.rank, j, ys) || !spread(bx.list, bx.rank - 1, i, xs)) return nullptr;
  // spread has reduced i to the quotient for the last dimension of x, whose upper bound is not
  // needed. The last dimension of y did go through spread, so its extent must be at least 1.
  xs.push_back(wrap_add(i, equiv_lower_bound(bx.list, bx.rank)));
  return pair_list(element_reference(x, xs), element_reference(y, ys));
}

expression_node* equiv_overlap_reference(int32_t a, int32_t b) {
  const int32_t n = sym_count();
  if (a < 1 || a > n || b < 1 || b > n) return nullptr;
  const symbol_record* ra = sym_fetch(a);
  const symbol_record* rb = sym_fetch(b);
  if (ra->last_sym != rb->last_sym || ra->offset <= 0 || rb->offset <= 0) return nullptr;
  const int32_t oa = ra->offset, ob = rb->offset;
  const bool array_a = is_array(ra), array_b = is_array(rb);
  // Two scalars pair only at equal offsets; a partial overlap gives nullptr.
  if (!array_a && !array_b)
    return oa == ob ? pair_list(expr_make_symref(a, op_ref_list), expr_make_symref(b, op_ref_list)) : nullptr;
  const int32_t ea = type_size(ra->type), eb = type_size(rb->type);
  if (ea < 1 || eb < 1) return nullptr;
  if (ob > oa && static_cast<int64_t>(oa) + ctype_size_of_symbol(a) <= ob) return nullptr;
  if (oa > ob && static_cast<int64_t>(ob) + ctype_size_of_symbol(b) <= oa) return nullptr;
  const int32_t distance = static_cast<int32_t>(static_cast<std::uint32_t>(oa) - static_cast<std::uint32_t>(ob));
  if (!array_a) return equiv_scalar_array_pair(b, a, eb, distance);
  // distance is measured from b to a, so it is negated to count from the start of array a.
  if (!array_b) return equiv_scalar_array_pair(a, b, ea, -distance);
  const int32_t d = distance < 0 ? -distance : distance;  // offsets are positive: no overflow
  if (ob < oa) {
    int32_t q = d / eb, j = 0;
    // When a begins inside a larger element of b, the pair moves on to the next element of b and j
    // counts the elements of a up to it. With eb = 8, ea = 4 and d = 12, q goes from 1 to 2 and j
    // = (8 - 4) / 4 = 1, both at byte 16 from the start of b.
    if (eb > ea && d % eb >= 1) {
      j = (eb - d % eb) / ea;
      ++q;
    }
    return equiv_array_array_pair(b, a, q, j);
  }
  // The mirror case, with a in front. Equal offsets also come here and pair element 0 with element
  // 0.
  int32_t q = d / ea, j = 0;
  if (ea > eb && d % ea >= 1) {
    j = (ea - d % ea) / eb;
    ++q;
  }
  return equiv_array_array_pair(a, b, q, j);
}

}  // namespace lor
