// The index-expression pool, its markers and the ordering of expression trees.
#include "dependence/index_expressions.hpp"

#include <array>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "dependence/dependence_arcs.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"

namespace lor {
namespace {

struct index_expressions_state {
  bool initialised = false;
  typed_registry<expression_node> pool;
  Index_Expression* end_marker = nullptr;
  Index_Expression* folded_marker = nullptr;
};
index_expressions_state st;

// How expr_order_compare compares the fields of two nodes of one operator.
enum class order_fields : std::uint8_t {
  none,
  type_then_shape,  // 149: the type byte, then the shape; no final type comparison
  type_byte,        // 156: the type byte; no final type comparison
  right,            // the symbol number or its like
  right_bytes,      // 162: the first byte of right, then the second
  right_then_left,
  left,             // the value, loop block or operand
  left_low_byte,    // 155
};

constexpr std::array<order_fields, operator_code_count> make_field_rules() {
  std::array<order_fields, operator_code_count> t{};
  t[op_type_carrier] = order_fields::type_then_shape;
  t[op_type_carrier2] = order_fields::type_byte;
  for (int32_t op : {1, 2, 3, 4, 7, 70, 71, 198, 206, 215, 265}) t[op] = order_fields::right;
  t[op_payload_leaf] = order_fields::right_bytes;
  for (int32_t op : {205, 208, 209, 219}) t[op] = order_fields::right_then_left;
  for (int32_t op : {6, 10, 65, 66, 81, 154, 160, 175, 176, 177, 178, 179, 180, 181, 182, 183, 191, 192, 193,
                     194, 195, 199, 200, 211, 214, 217, 221, 227, 239, 259, 260, 263})
    t[op] = order_fields::left;
  t[op_payload_item2] = order_fields::left_low_byte;
  return t;
}
constexpr std::array<order_fields, operator_code_count> field_rules = make_field_rules();

bool is_block_payload(int32_t op) { return (op >= op_loop_sdi && op <= op_raw_tripcount) || op == op_vstride; }
bool is_ctype_payload(int32_t op) { return op == op_cast || op == op_placeholder; }

// The record number of an operand node: its index-expression number, else its expression number.
int32_t node_number(const expression_node* n) {
  if (n == nullptr) return 0;
  if (st.pool.id() != nullptr && st.pool.pointer_is_valid(n)) return st.pool.number_of_pointer(n);
  return expr_ptr_to_num(n, true);
}

// The compared value of one field word: a record number where the word holds a record, else the
// integer it holds.
int64_t field_value(const expression_node* n, bool left_side) {
  const int32_t op = n->type_of_operation;
  const expr_word& w = left_side ? n->left : n->right;
  if (left_side ? op_has_left(op) : op_has_right(op)) return node_number(w.node());
  if (left_side && is_block_payload(op)) return w.is_set() ? block_ptr_to_num(w.block(), true) : 0;
  if (left_side && is_ctype_payload(op)) {
    const c_type_node* t = w.ctype();
    return t == nullptr ? -1 : (static_cast<int64_t>(t->kind) << 32) | static_cast<std::uint32_t>(t->tag_or_count);
  }
  return w.value();
}

// 0 when equal, else 1 (b greater) or 2 (b smaller).
int32_t compare_values(int64_t a, int64_t b) { return b > a ? 1 : (b < a ? 2 : 0); }

int32_t read_operator(int32_t op, const expr_order_flags& f) {
  if (f.op2_as_op1 && op == op_ref_def) return op_ref_use;
  if (f.ops2_to_4_as_op1 && op >= op_ref_def && op <= op_ref_list) return op_ref_use;
  return op;
}

bool integer_type(int32_t type) { return type >= 11 && type <= 16; }

// Steps 1 to 5 of the comparison of one pair: the answer when it is decided at the node (`done`),
// else 0 and the children are compared next.
int32_t compare_node(const expression_node* a, const expression_node* b, const expr_order_flags& f, bool& done) {
  done = true;
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return 2;
  if (f.symbol_constants) {
    int32_t v = 0;
    if (a->type_of_operation == op_ref_use && b->type_of_operation == op_constant &&
        indexexpr_constant_value(a, v) && v == b->left_value())
      return 0;
    if (b->type_of_operation == op_ref_use && a->type_of_operation == op_constant &&
        indexexpr_constant_value(b, v) && v == a->left_value())
      return 0;
  }
  if (f.by_level) {
    if (const int32_t r = compare_values(a->scratch0.value(), b->scratch0.value())) return r;
  }
  const int32_t opa = read_operator(a->type_of_operation, f);
  const int32_t opb = read_operator(b->type_of_operation, f);
  if (const int32_t r = compare_values(opa, opb)) return r;
  const order_fields rule = opa >= 0 && opa < operator_code_count ? field_rules[opa] : order_fields::none;
  int32_t r = 0;
  switch (rule) {
    case order_fields::type_then_shape:
      r = compare_values(a->type & 0xff, b->type & 0xff);
      if (r == 0) r = compare_values(a->shape, b->shape);
      break;
    case order_fields::type_byte: r = compare_values(a->type & 0xff, b->type & 0xff); break;
    case order_fields::right: r = compare_values(field_value(a, false), field_value(b, false)); break;
    case order_fields::right_bytes: {
      const int64_t x = field_value(a, false);
      const int64_t y = field_value(b, false);
      r = compare_values(x & 0xff, y & 0xff);
      if (r == 0) r = compare_values((x >> 8) & 0xff, (y >> 8) & 0xff);
      break;
    }
    case order_fields::right_then_left:
      r = compare_values(field_value(a, false), field_value(b, false));
      if (r == 0) r = compare_values(field_value(a, true), field_value(b, true));
      break;
    case order_fields::left: r = compare_values(field_value(a, true), field_value(b, true)); break;
    case order_fields::left_low_byte: r = compare_values(field_value(a, true) & 0xff, field_value(b, true) & 0xff); break;
    case order_fields::none: break;
  }
  if (r != 0) return r;
  done = false;
  return 0;
}

// Step 8, after both operands compared equal.
int32_t compare_types(const expression_node* a, const expression_node* b, const expr_order_flags& f) {
  const int32_t op = a->type_of_operation;
  if (op == op_type_carrier || op == op_type_carrier2) return 0;
  if (a->type == b->type && a->shape == b->shape) return 0;
  if (f.integer_kinds_alike && op == op_constant && b->type_of_operation == op_constant && integer_type(a->type) &&
      integer_type(b->type) && a->shape == b->shape)
    return 0;
  if (const int32_t r = compare_values(a->type, b->type)) return r;
  return compare_values(a->shape, b->shape);
}

// One pair on the walk's stack: stage 0 compare the node, 1 then the right operands, 2 then the
// types.
struct order_frame {
  const expression_node* a;
  const expression_node* b;
  int32_t stage;
};

int32_t compare_trees(const expression_node* a, const expression_node* b, const expr_order_flags& f) {
  std::vector<order_frame> stack;
  stack.push_back({a, b, 0});
  while (!stack.empty()) {
    order_frame& top = stack.back();
    const expression_node* x = top.a;
    const expression_node* y = top.b;
    if (top.stage == 0) {
      bool done = false;
      const int32_t r = compare_node(x, y, f, done);
      if (r != 0) return r;
      if (done) {
        stack.pop_back();
        continue;
      }
      top.stage = 1;
      // The operator is the same on both sides (a read operator may differ only among references,
      // which have no operands).
      if (op_has_left(x->type_of_operation)) stack.push_back({x->left_node(), y->left_node(), 0});
    } else if (top.stage == 1) {
      top.stage = 2;
      if (op_has_right(x->type_of_operation)) stack.push_back({x->right_node(), y->right_node(), 0});
    } else {
      const int32_t r = compare_types(x, y, f);
      if (r != 0) return r;
      stack.pop_back();
    }
  }
  return 0;
}

}  // namespace

void indexexpr_pool_init() {
  st.initialised = true;
  st.end_marker = nullptr;
  st.folded_marker = nullptr;
  st.pool.register_type(cs("Index_Expression"), indexexpr_nodes_per_chunk);
  st.end_marker = indexexpr_new();
  st.end_marker->type_of_operation = op_unused;
  st.folded_marker = indexexpr_new();
  st.folded_marker->type_of_operation = op_unused;
}

bool indexexpr_initialised() { return st.initialised; }

void indexexpr_pool_free() {
  if (st.pool.id() != nullptr) {
    st.pool.reset();
    st.pool.deregister();
  }
  st.end_marker = nullptr;
  st.folded_marker = nullptr;
  st.initialised = false;
}

Index_Expression* indexexpr_new() {
  if (!st.initialised) indexexpr_pool_init();
  Index_Expression* n = st.pool.take();
  *n = expression_node{};
  return n;
}

bool indexexpr_valid(const Index_Expression* node) {
  if (node == nullptr || node == st.end_marker || node == st.folded_marker) return false;
  if (st.pool.id() != nullptr && st.pool.pointer_is_valid(node)) return true;
  msg_report_p1(msg_internal_error, cs("invalid index_expression"));
  rt_terminate();
}

int32_t indexexpr_number(const Index_Expression* node) {
  if (st.pool.id() == nullptr) {
    msg_report_p1(msg_internal_error, cs("thing_pointer has no storage assigned"));
    rt_terminate();
  }
  return st.pool.number_of_pointer_checked(node);
}

Index_Expression* indexexpr_end_marker() { return st.end_marker; }
Index_Expression* indexexpr_folded_marker() { return st.folded_marker; }

int32_t indexexpr_level(const Index_Expression* node) { return node == nullptr ? -1 : node->scratch0.value(); }

Index_Expression* indexexpr_of_subscript(const expression_node* subscript) {
  if (subscript == nullptr || subscript->type_of_operation != op_subscript) return nullptr;
  const expression_node* left = subscript->left_node();
  return left != nullptr ? left->scratch0.node() : nullptr;
}

void indexexpr_hang(expression_node* subscript, Index_Expression* index) {
  if (subscript == nullptr || subscript->type_of_operation != op_subscript) return;
  if (expression_node* left = subscript->left_node()) left->scratch0.set_node(index);
}

bool indexexpr_constant_value(const expression_node* e, int32_t& value) {
  return e != nullptr && expr_constant_value(e, value, 0x7ffff);
}

int32_t indexexpr_base_loop_level() { return dep_arcs().region != nullptr ? dep_arcs().region_level : 0; }

int32_t expr_order_compare(const expression_node* a, const expression_node* b, expr_order_flags flags) {
  const int32_t r = compare_trees(a, b, flags);
  if (r == 0 && a != nullptr && a->type_of_operation == op_unmatched && !a->left.is_set() && !a->right.is_set())
    return 1;
  return r;
}

void index_expressions_reset() { st = index_expressions_state{}; }

}  // namespace lor
