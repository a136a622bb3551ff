// The index-expression pool, its markers and the ordering of expression trees.
#include "dependence/index_expressions.hpp"

#include <array>
#include <optional>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "dependence/dependence_arcs.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/type_options.hpp"
#include "ir/expr_typing.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/index_kit.hpp"
#include <algorithm>

namespace lor {
void indexexpr_construction_reset();
namespace {

// The pool and its two markers. The markers are nodes of the pool itself, told apart from real
// forms by address, so they have to be replaced whenever the pool is set up again.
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

// An operator not listed here keeps the zero value, none: two such nodes are told apart by
// operator, operands and type, and a payload word is not looked at. The table is evaluated at
// compile time, so a code outside it fails the build instead of writing past the end.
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

// For these operators the left word holds a block, which field_value compares by block number.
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
  // The operand test comes first because the same word holds a node, a block, a type or a plain
  // integer depending on the operator. Records are turned into numbers so that the order does not
  // depend on where they lie in memory.
  if (left_side ? op_has_left(op) : op_has_right(op)) return node_number(w.node());
  if (left_side && is_block_payload(op)) return w.is_set() ? block_ptr_to_num(w.block(), true) : 0;
  if (left_side && is_ctype_payload(op)) {
    const c_type_node* t = w.ctype();
    // The kind fills the upper 32 bits and therefore decides before the tag or count. Kind 2 with
    // tag 5 gives 2 * 4294967296 + 5 = 8589934597. The unsigned cast keeps a negative tag from
    // spreading its sign into the kind, and a missing type gives -1.
    return t == nullptr ? -1 : (static_cast<int64_t>(t->kind) << 32) | static_cast<std::uint32_t>(t->tag_or_count);
  }
  return w.value();
}

// 0 when equal, else 1 (b greater) or 2 (b smaller).
int32_t compare_values(int64_t a, int64_t b) { return b > a ? 1 : (b < a ? 2 : 0); }

// Under the flags, different kinds of reference to one symbol read as the same operator and can
// compare equal. The symbol number in the right word still has to agree, and so do the types at
// the end.
int32_t read_operator(int32_t op, const expr_order_flags& f) {
  if (f.op2_as_op1 && op == op_ref_def) return op_ref_use;
  if (f.ops2_to_4_as_op1 && op >= op_ref_def && op <= op_ref_list) return op_ref_use;
  return op;
}

bool integer_type(int32_t type) { return type_is_integer(type); }

// Steps 1 to 5 of the comparison of one pair: the answer when it is decided at the node (`done`),
// else 0 and the children are compared next.
int32_t compare_node(const expression_node* a, const expression_node* b, const expr_order_flags& f, bool& done) {
  // Set at the start so that each early return is final for the pair. It is cleared at the bottom,
  // when the node itself left the question open. A missing node orders before a present one.
  done = true;
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return 1;
  if (b == nullptr) return 2;
  // Runs before the operator test, which would separate the two. A use with the known value 8
  // equals the constant 8 in either order, and because the pair is then done, its types are not
  // compared.
  if (f.symbol_constants) {
    int32_t v = 0;
    if (a->type_of_operation == op_ref_use && b->type_of_operation == op_constant &&
        indexexpr_constant_value(a, v) && v == b->left_value())
      return 0;
    if (b->type_of_operation == op_ref_use && a->type_of_operation == op_constant &&
        indexexpr_constant_value(b, v) && v == a->left_value())
      return 0;
  }
  // The level outranks the operator. insert_term and the factor sorting in product_term rely on
  // this to keep the terms of deeper levels in front.
  if (f.by_level) {
    if (const int32_t r = compare_values(a->scratch0.value(), b->scratch0.value())) return r;
  }
  const int32_t opa = read_operator(a->type_of_operation, f);
  const int32_t opb = read_operator(b->type_of_operation, f);
  if (const int32_t r = compare_values(opa, opb)) return r;
  // Both read operators are equal by now, so one rule serves both nodes. The range check keeps an
  // operator code outside the table from indexing it.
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

// Compares node, left operands, right operands and types in that order, and the first difference
// is the answer. The explicit stack lets long sums be compared without deep recursion. The next
// stage is written into top before the push, since push_back may move the frames and leave that
// reference dangling.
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
      // Both nodes are missing, or a symbol matched a constant: there are no children or types
      // left to compare.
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
  // Has to be set before the markers are made. indexexpr_new calls this function while the flag is
  // false, so setting it later would recurse without end.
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
  // The slot is overwritten with an empty node, because the code below reads scratch0 as a level
  // and scratch1 as a chain mark and must not meet values left by an earlier use.
  Index_Expression* n = st.pool.take();
  *n = expression_node{};
  return n;
}

// False stands for null or one of the two markers. A pointer from outside the pool, or a query
// with no pool registered, reports an internal error and terminates, so this cannot be used to ask
// whether an arbitrary node belongs to the pool.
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

// A form hangs on the subscript's left operand, not on the subscript. In a[i][j] the node of [i]
// is the left operand of [j] and holds the form of j, while the reference to a holds the form of
// i. Reading scratch0 of a subscript node directly therefore gives the form of its neighbour.
Index_Expression* indexexpr_of_subscript(const expression_node* subscript) {
  if (subscript == nullptr || subscript->type_of_operation != op_subscript) return nullptr;
  const expression_node* left = subscript->left_node();
  return left != nullptr ? left->scratch0.node() : nullptr;
}

// Does nothing for a node that is no subscript or has no left operand, as there is then no place
// to keep the form.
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
  // An empty op_unmatched node at the root of a is made unequal to everything, itself included.
  // The test looks at the root alone, so such a node deeper in the tree still compares by the
  // ordinary rules.
  if (r == 0 && a != nullptr && a->type_of_operation == op_unmatched && !a->left.is_set() && !a->right.is_set())
    return 1;
  return r;
}

void index_expressions_reset() {
  st = index_expressions_state{};
  indexexpr_construction_reset();
}

}  // namespace lor

// ---------------------------------------------------------------------------------------------
// Construction of the linear forms of a region.
//
// A form is a right-leaning sum (operator 11) of one term per level, the deepest level on top;
// the term of a loop level is the invariant part of that level followed by coefficient times
// the loop's index node (175 "sdi#", or 177 "i#" where the index is taken as lower bound plus
// step times counter). The constant is the last term. Every sum node carries the larger level of
// its operands in scratch0, so a reader takes the top term off by comparing levels.

namespace lor {
namespace {

// One level of the accumulator: the parts of the current subscript that vary at that level.
struct level_entry {
  int32_t constant = 0;                        // level -1: the constant; else the index's coefficient
  Index_Expression* coefficient_sum = nullptr;  // the symbolic part of the coefficient
  // Null while no index has been met at this level. Once set, it is the loop whose index the
  // coefficient parts multiply, and constant changes its meaning accordingly.
  block_record* loop = nullptr;
  bool counter = false;
  Index_Expression* invariant_sum = nullptr;   // the other terms whose deepest level is this one
};

// Products of sums expand into at most this many terms per subscript; a larger product stays
// one opaque term (still exact, only not linear).
constexpr int32_t max_product_terms = 4096;

struct construction_state {
  int32_t region_level = 0;
  std::vector<level_entry> levels;  // level L at index L + 1
  int32_t highest = 0;
  // One flag for the whole region: with it set, hang_chain turns the subscripts of a reference
  // into a single linear form instead of one form each.
  bool folding = false;
  bool range = false;               // the graph covers a range of sibling blocks
  int32_t product_terms = 0;        // product terms made for the current subscript
  bool bounded_out = false;         // the current subscript's products went past the bound
};
construction_state cs_state;

bool integer_code(int32_t type) { return type_is_integer(type); }
// Multiplies in unsigned arithmetic so that overflow wraps instead of being undefined. wrap_add
// does the same: 2147483647 plus 1 becomes -2147483648.
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int32_t level_word(const expression_node* n) { return n == nullptr ? -1 : n->scratch0.value(); }

// Level -1 is stored at index 0. The vector grows on demand, so a reference obtained here is no
// longer valid after a later call for a level beyond the current size.
level_entry& entry_at(int32_t level) {
  const std::size_t k = static_cast<std::size_t>(level + 1);
  if (k >= cs_state.levels.size()) cs_state.levels.resize(k + 1);
  return cs_state.levels[k];
}

Index_Expression* new_index_node(int32_t op, int32_t type, int32_t level) {
  Index_Expression* n = indexexpr_new();
  n->type_of_operation = op;
  n->type = type;
  n->shape = expr_shape_scalar;
  n->scratch0.set_value(level);
  return n;
}

Index_Expression* index_int_constant(int32_t value, int32_t type) {
  Index_Expression* n = new_index_node(op_constant, type, -1);
  n->set_left_value(value);
  return n;
}

int32_t constant_type() { return std::max<int32_t>(14, typeoptions.default_integer_type); }

// The value of a constant or of an integer named constant with a known value.
bool known_integer(const expression_node* n, int32_t& value) {
  if (n == nullptr || !integer_code(n->type)) return false;
  if (n->type_of_operation == op_constant) {
    value = n->left_value();
    return true;
  }
  if (n->type_of_operation == op_ref_use || n->type_of_operation == op_ref_read) {
    const int32_t s = n->right_value();
    if (s < 1 || s > sym_count()) return false;
    const symbol_record* r = sym_fetch(s);
    // A named constant whose value is not marked as known does not count, and stays in the form as
    // a symbol.
    if (r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0 && integer_code(r->type)) {
      value = r->value;
      return true;
    }
  }
  return false;
}

// The loop of a reference to the index of a DO on the stack at or inside the region level.
block_record* region_loop_of(const expression_node* n) {
  if (n == nullptr || (n->type_of_operation != op_ref_use && n->type_of_operation != op_ref_read)) return nullptr;
  block_record* loop = index_kit_find_do(n->right_value());
  // An index of a loop outside the region gives null. Such an index does not change while the
  // region runs, so the callers take it as an ordinary symbolic term and not as a varying index.
  if (loop == nullptr || loop->block_depth < cs_state.region_level) return nullptr;
  return loop;
}

// A term's constant multiplier and the term without it.
void split_multiplier(Index_Expression* element, int32_t& m, Index_Expression*& term) {
  // 4*n gives m = 4 and term n; plain n gives m = 1 and term n. The constant is looked for on the
  // left, which is where putterm_mult places it. insert_term compares element with term to learn
  // whether there is a constant node it can change in place.
  m = 1;
  term = element;
  if (element != nullptr && element->type_of_operation == op_multiply) {
    const Index_Expression* l = element->left_node();
    if (l != nullptr && l->type_of_operation == op_constant) {
      m = l->left_value();
      term = element->right_node();
    }
  }
}

// A multiplier of 1 adds no node, so n and 1*n have the same tree and compare equal.
Index_Expression* putterm_mult(int32_t c, Index_Expression* t) {
  if (c == 1) return t;
  Index_Expression* p = new_index_node(op_multiply, t->type, level_word(t));
  p->set_left_node(index_int_constant(c, t->type));
  p->set_right_node(t);
  return p;
}

Index_Expression* make_sum(Index_Expression* a, Index_Expression* b) {
  Index_Expression* s = new_index_node(op_add, b->type, std::max(level_word(a), level_word(b)));
  s->set_left_node(a);
  s->set_right_node(b);
  return s;
}

// The levels of the sum nodes from `sum` down, after an element below them changed.
void relevel(Index_Expression* sum) {
  // Goes down the right operands, where the chain continues, and sets the levels on the way back
  // up so that each sum sees the corrected level of its tail. Left operands are terms whose levels
  // are taken as they stand.
  if (sum == nullptr || sum->type_of_operation != op_add) return;
  relevel(sum->right_node());
  sum->scratch0.set_value(std::max(level_word(sum->left_node()), level_word(sum->right_node())));
}

// Where a subtree hangs while a sorted chain is walked: the chain's root variable, or the right
// operand of a chain node. Reads and writes go through the node's own operand accessors.
class tree_place {
 public:
  explicit tree_place(Index_Expression*& root) : root_(&root) {}
  static tree_place right_of(Index_Expression* node) { return tree_place(holder_tag{}, node); }
  Index_Expression* get() const { return root_ != nullptr ? *root_ : holder_->right_node(); }
  void set(Index_Expression* n) const {
    if (root_ != nullptr)
      *root_ = n;
    else
      holder_->set_right_node(n);
  }

 private:
  struct holder_tag {};
  tree_place(holder_tag, Index_Expression* holder) : holder_(holder) {}
  Index_Expression** root_ = nullptr;
  Index_Expression* holder_ = nullptr;
};

// Inserts c times t into the sum kept in descending order.
void insert_term(Index_Expression*& sum, int32_t c, Index_Expression* t) {
  if (c == 0) return;
  tree_place place(sum);
  Index_Expression* parent = nullptr;  // the sum node whose right operand is `place`
  std::optional<tree_place> parent_place;  // where that sum node hangs
  while (place.get() != nullptr) {
    Index_Expression* node = place.get();
    const bool chain = node->type_of_operation == op_add;
    Index_Expression* element = chain ? node->left_node() : node;
    int32_t m = 1;
    Index_Expression* term = nullptr;
    split_multiplier(element, m, term);
    const int32_t r = expr_order_compare(t, term, {.by_level = true});
    if (r == 0) {
      // A total of 0 removes the term together with the sum node that held it, so no sum is left
      // with an empty operand. If the term was the whole sum, the sum becomes null, which assemble
      // reads as no term.
      const int32_t total = wrap_add(m, c);
      if (total == 0) {
        if (chain)
          place.set(node->right_node());
        else if (parent != nullptr)
          parent_place->set(parent->left_node());  // the sum collapses into its other side
        else
          place.set(nullptr);
      } else if (element != term) {
        element->left_node()->set_left_value(total);
      } else if (chain) {
        node->set_left_node(putterm_mult(total, term));
      } else {
        place.set(putterm_mult(total, term));
      }
      relevel(sum);
      return;
    }
    if (r == 2) {  // t orders after this element: it goes in front
      place.set(make_sum(putterm_mult(c, t), node));
      relevel(sum);
      return;
    }
    // The last element orders after t as well, and there is no further node to walk to, so t
    // becomes the new tail.
    if (!chain) {
      place.set(make_sum(node, putterm_mult(c, t)));
      relevel(sum);
      return;
    }
    // The old place is remembered before place moves on. If the last element cancels later, the
    // sum node that held it is replaced from there by its left operand.
    parent = node;
    parent_place = place;
    place = tree_place::right_of(node);
  }
  place.set(putterm_mult(c, t));
  relevel(sum);
}

// Adds c times t at a level, a missing t standing for 1. With a loop the product goes into the
// coefficient of that loop's index; without one it goes into the invariant part, or into the
// constant.
void add_term(int32_t level, int32_t c, Index_Expression* t, block_record* loop, bool counter) {
  if (level > cs_state.highest) {
    for (int32_t l = cs_state.highest + 1; l <= level; ++l) entry_at(l) = level_entry{};
    cs_state.highest = level;
  }
  if (c == 0) return;
  level_entry& e = entry_at(level);
  if (loop != nullptr) {
    // One level has room for a single index, so a second loop at the same depth within one
    // subscript cannot be represented and ends the run.
    if (e.loop != nullptr && e.loop != loop) {
      msg_report_p1(msg_internal_error, cs("create_indx_expr:bad do nests"));
      rt_terminate();
    }
    e.loop = loop;
    e.counter = counter;
    if (indexexpr_valid(t))
      insert_term(e.coefficient_sum, c, t);
    else
      e.constant = wrap_add(e.constant, c);
  } else if (indexexpr_valid(t)) {
    int32_t v = 0;
    // A constant term belongs to no loop level: c = 3 with the constant 4 adds 12 at level -1,
    // whatever level was passed in.
    if (t->type_of_operation == op_constant && integer_code(t->type)) {
      v = t->left_value();
      entry_at(-1).constant = wrap_add(entry_at(-1).constant, wrap_mul(c, v));
      return;
    }
    insert_term(e.invariant_sum, c, t);
  } else {
    e.constant = wrap_add(e.constant, c);
  }
}

// A form hung on a DO cell, added with the sign: a constant goes to the constants.
void add_form(int32_t sign, const Index_Expression* form, block_record* loop, bool counter, int32_t level) {
  if (!indexexpr_valid(form)) return;
  if (form->type_of_operation == op_constant && integer_code(form->type)) {
    if (loop != nullptr)
      add_term(level, wrap_mul(sign, form->left_value()), nullptr, loop, counter);
    else
      add_term(-1, wrap_mul(sign, form->left_value()), nullptr, nullptr, false);
    return;
  }
  add_term(loop != nullptr ? level : level_word(form), sign, index_kit_copy_index_expression(form), loop, counter);
}

const do_stack_entry* stack_entry_of(const block_record* loop) {
  for (int32_t p = index_kit_depth(); p >= 1; --p)
    if (index_kit_entry(p)->block == loop) return index_kit_entry(p);
  return nullptr;
}
// A DO-stack entry keeps the first word of a bound cell, which holds the cell's form.
const Index_Expression* word_form(std::uintptr_t word) {
  expr_word w;
  w.set_raw(word);
  return w.node();
}

bool level_active(const block_record* loop) {
  if (cs_state.range) index_kit_tables().all_levels = true;
  return index_kit_level_active(block_ptr_to_num(loop, true));
}

void accumulate(const expression_node* n, int32_t s);

void add_copied(const expression_node* n, int32_t s) {
  Index_Expression* t = index_kit_index_of_ref(n);
  add_term(level_word(t), s, t, nullptr, false);
}

// Takes one expanded product, free of integer sums, and adds it to the accumulator. Known integers
// are multiplied into m, the index of the deepest region loop is set apart in index, and the
// remaining factors, shallower indexes among them, are collected in product. The result is m times
// product as the coefficient of that index, or as an invariant term when no index is left.
void product_term(std::vector<const expression_node*>& factors, int32_t s) {
  if (++cs_state.product_terms > max_product_terms) {
    cs_state.bounded_out = true;
    return;
  }
  int32_t m = s;
  const expression_node* index = nullptr;
  block_record* index_loop = nullptr;
  bool index_counter = false;
  int32_t deepest = -1;
  Index_Expression* product = nullptr;
  auto insert_factor = [&](Index_Expression* f) {
    deepest = std::max(deepest, level_word(f));
    // Factors are kept in descending order so that n*m and m*n give the same tree. The mark in
    // scratch1 tells the chain nodes made here from a multiplication that is itself a factor;
    // without it the walk would enter that factor and insert into it.
    tree_place place(product);
    while (place.get() != nullptr) {
      Index_Expression* node = place.get();
      const bool chain = node->type_of_operation == op_multiply && node->scratch1.value() == 1;
      Index_Expression* current = chain ? node->left_node() : node;
      if (expr_order_compare(f, current, {.by_level = true}) == 2) break;
      if (!chain) {
        Index_Expression* p = new_index_node(op_multiply, f->type, std::max(level_word(f), level_word(node)));
        p->scratch1.set_value(1);
        p->set_left_node(node);
        p->set_right_node(f);
        place.set(p);
        return;
      }
      place = tree_place::right_of(node);
    }
    Index_Expression* current = place.get();
    if (current == nullptr) {
      place.set(f);
      return;
    }
    Index_Expression* p = new_index_node(op_multiply, f->type, std::max(level_word(f), level_word(current)));
    p->scratch1.set_value(1);
    p->set_left_node(f);
    p->set_right_node(current);
    place.set(p);
  };
  for (const expression_node* f : factors) {
    int32_t v = 0;
    if (known_integer(f, v)) {
      m = wrap_mul(m, v);
      continue;
    }
    block_record* loop = nullptr;
    bool counter = false;
    if (f->type_of_operation == op_loop_index && f->left_block() != nullptr && f->left_block()->block_depth != 0) {
      loop = f->left_block();
      counter = true;
    } else {
      loop = region_loop_of(f);
    }
    if (loop != nullptr) {
      const int32_t index_depth = index_loop != nullptr ? index_loop->block_depth : -1;
      // A loop at least as deep as all that came before takes over as the index, and the former
      // index becomes a plain factor. For i*i the first i moves into the product and the second
      // remains as the index.
      if (loop->block_depth >= std::max(deepest, index_depth)) {
        if (index != nullptr) insert_factor(index_kit_index_of_ref(index));
        index = f;
        index_loop = loop;
        index_counter = counter;
        continue;
      }
    }
    insert_factor(index_kit_index_of_ref(f));
  }
  // A factor that varies in a deeper loop cannot be part of the coefficient at this index's level.
  // The index therefore joins the product, and the whole becomes a term of the deeper level.
  if (index_loop != nullptr && index_loop->block_depth > 0 && index_loop->block_depth < deepest) {
    insert_factor(index_kit_index_of_ref(index));
    index = nullptr;
    index_loop = nullptr;
  }
  // The product nodes made here are plain products once complete.
  auto clear_marks = [&] {
    for (Index_Expression* p = product; p != nullptr && p->type_of_operation == op_multiply && p->scratch1.value() == 1;
         p = p->right_node())
      p->scratch1.clear();
  };
  clear_marks();
  const int32_t p_level = product != nullptr ? level_word(product) : -1;
  // For 4*n*i with lower bound 1 and step 2, m is 4 and the product is n. The lower bound adds 4*n
  // as an invariant term, and the step makes m 8, so the counter gets the coefficient 8*n. An
  // index that already is a counter has nothing to split, and one whose level is not active stays
  // as the index itself.
  if (index_loop != nullptr && !index_counter && level_active(index_loop)) {
    // index = lower + step * counter: the lower bound's part, then the counter's.
    const do_stack_entry* e = stack_entry_of(index_loop);
    const Index_Expression* lower = e != nullptr ? word_form(e->initial_word) : nullptr;
    const Index_Expression* step = e != nullptr ? word_form(e->step_word) : nullptr;
    if (indexexpr_valid(lower) && lower->type_of_operation == op_constant) {
      const int32_t mv = wrap_mul(m, lower->left_value());
      if (product == nullptr)
        add_term(-1, mv, nullptr, nullptr, false);
      else
        add_term(p_level, mv, index_kit_copy_index_expression(product), nullptr, false);
    } else if (indexexpr_valid(lower)) {
      Index_Expression* l = index_kit_copy_index_expression(lower);
      if (product != nullptr) {
        Index_Expression* p = new_index_node(op_multiply, l->type, std::max(level_word(l), p_level));
        p->set_left_node(index_kit_copy_index_expression(product));
        p->set_right_node(l);
        l = p;
      }
      add_term(level_word(l), m, l, nullptr, false);
    }
    // Without a valid step form m stays unchanged, which amounts to a step of 1.
    if (indexexpr_valid(step) && step->type_of_operation == op_constant) {
      m = wrap_mul(m, step->left_value());
    } else if (indexexpr_valid(step)) {
      Index_Expression* st_copy = index_kit_copy_index_expression(step);
      if (product == nullptr) {
        product = st_copy;
      } else {
        Index_Expression* p = new_index_node(op_multiply, st_copy->type, std::max(level_word(st_copy), p_level));
        p->set_left_node(st_copy);
        p->set_right_node(product);
        product = p;
      }
    }
    add_term(index_loop->block_depth, m, product, index_loop, true);
    return;
  }
  // A product of known integers alone has neither index nor product. Its level is then -1, and m
  // is added to the constants.
  const int32_t level = index_loop != nullptr ? index_loop->block_depth : p_level;
  add_term(level, m, product, index_loop, index_counter);
}

// Multiplies sums out by replacing one factor with each of its operands in turn. 2*(i+1) first
// becomes the factors 2 and i+1, then the products 2*i and 2*1. Factors before from are already
// simple. The first compound factor hands the rest of the work to the recursion, and the vector is
// put back before returning because the caller goes on using it for its other operand.
void expand_product(std::vector<const expression_node*>& factors, int32_t s, std::size_t from) {
  for (std::size_t k = from; k < factors.size(); ++k) {
    // Past the bound the remaining terms are not made. accumulate gives up the partial expansion
    // and adds the product as one term.
    if (cs_state.bounded_out) return;
    const expression_node* f = factors[k];
    // Integer factors alone are multiplied out; a factor of another type stays whole.
    if (!integer_code(f->type)) continue;
    const int32_t op = f->type_of_operation;
    if (op == op_negate) {
      factors[k] = f->right_node();
      expand_product(factors, -s, k);
      factors[k] = f;
      return;
    }
    if (op == op_add || op == op_subtract) {
      const std::size_t n = factors.size();
      factors[k] = f->left_node();
      expand_product(factors, s, k);
      factors.resize(n);
      factors[k] = f->right_node();
      expand_product(factors, op == op_add ? s : -s, k);
      factors.resize(n);
      factors[k] = f;
      return;
    }
    if (op == op_multiply) {
      const std::size_t n = factors.size();
      factors[k] = f->left_node();
      factors.push_back(f->right_node());
      expand_product(factors, s, k);
      factors.resize(n);
      factors[k] = f;
      return;
    }
    if (op == op_unary_plus || op == op_paren || op == op_substituted_pair) {
      factors[k] = f->right_node();
      expand_product(factors, s, k);
      factors[k] = f;
      return;
    }
  }
  product_term(factors, s);
}

// Adds s times n to the accumulator, with s the sign gathered on the way down: each negation and
// each right side of a subtraction flips it. What is not linear in the loop indexes is added as
// one opaque term, so the form still stands for the whole expression.
void accumulate(const expression_node* n, int32_t s) {
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (!integer_code(n->type)) {
    add_copied(n, s);
    return;
  }
  switch (op) {
    case op_ref_use:
    case op_ref_read: {
      if (block_record* loop = region_loop_of(n)) {
        // At an active level the index is written as lower bound plus step times counter. For -i
        // with i starting at 5 in steps of 2, -5 goes to the constants and -2 to the counter's
        // coefficient.
        if (level_active(loop)) {
          const do_stack_entry* e = stack_entry_of(loop);
          add_form(s, word_form(e->initial_word), nullptr, false, -1);
          const Index_Expression* step = word_form(e->step_word);
          if (indexexpr_valid(step))
            add_form(s, step, loop, true, loop->block_depth);
          else
            add_term(loop->block_depth, s, nullptr, loop, true);
        } else {
          // The index itself is kept, so its coefficient counts units of the index and not
          // iterations.
          add_term(loop->block_depth, s, nullptr, loop, false);
        }
        return;
      }
      int32_t v = 0;
      if (known_integer(n, v)) {
        add_term(-1, wrap_mul(s, v), nullptr, nullptr, false);
        return;
      }
      add_copied(n, s);
      return;
    }
    case op_unary_plus:
    case op_paren:
    case op_substituted_pair: accumulate(n->right_node(), s); return;
    case op_negate: accumulate(n->right_node(), -s); return;
    case op_add:
      accumulate(n->left_node(), s);
      accumulate(n->right_node(), s);
      return;
    case op_subtract:
      accumulate(n->left_node(), s);
      accumulate(n->right_node(), -s);
      return;
    case op_multiply: {
      std::vector<const expression_node*> factors{n};
      const int32_t before = cs_state.product_terms;
      // The accumulator as it stood, for a product that goes past the bound.
      const std::vector<level_entry> saved = cs_state.levels;
      const int32_t saved_highest = cs_state.highest;
      expand_product(factors, s, 0);
      if (cs_state.bounded_out) {
        cs_state.levels = saved;
        cs_state.highest = saved_highest;
        cs_state.bounded_out = false;
        // The count goes back to its earlier value so that the abandoned product does not use up
        // the allowance of other products in the same subscript.
        cs_state.product_terms = before;
        add_copied(n, s);
      }
      return;
    }
    case op_loop_index: {
      block_record* loop = n->left_block();
      // A counter node without a loop, or with a loop at depth 0, has no level of its own and is
      // carried along as an opaque term.
      if (loop != nullptr && loop->block_depth != 0) {
        add_term(loop->block_depth, s, nullptr, loop, true);
      } else {
        add_copied(n, s);
      }
      return;
    }
    case op_constant: add_term(-1, wrap_mul(s, n->left_value()), nullptr, nullptr, false); return;
    default: add_copied(n, s); return;
  }
}

// Goes from level -1 upwards and puts each new term on top of what is already there. The constant
// 3 and the coefficient 2 at level 1 first give 3, then the sum of 2*index and 3, whose scratch0
// is 1.
Index_Expression* assemble(int32_t type) {
  Index_Expression* form = nullptr;
  for (int32_t l = -1; l <= cs_state.highest; ++l) {
    level_entry& e = entry_at(l);
    Index_Expression* term = nullptr;
    // An index whose coefficient cancelled, as in i - i, gets no node, although its loop is still
    // recorded in the entry.
    if (e.constant != 0 || e.coefficient_sum != nullptr) {
      Index_Expression* x = nullptr;
      if (e.loop != nullptr) {
        x = new_index_node(e.counter ? op_loop_index : op_loop_sdi, expr_loop_index_type(e.loop), l);
        x->set_left_block(e.loop);
      }
      // A coefficient of exactly 1 leaves the index node bare, so that i and 1*i end up as the
      // same form.
      if (x != nullptr && e.constant == 1 && e.coefficient_sum == nullptr) {
        term = x;
      } else {
        Index_Expression* c = nullptr;
        if (e.constant != 0) c = index_int_constant(e.constant, constant_type());
        if (e.coefficient_sum != nullptr) c = c == nullptr ? e.coefficient_sum : index_kit_append_term(c, e.coefficient_sum);
        if (x != nullptr) {
          Index_Expression* p = new_index_node(op_multiply, x->type, l);
          p->set_left_node(c);
          p->set_right_node(x);
          term = p;
        } else {
          term = c;
        }
      }
    }
    if (term != nullptr)
      term = e.invariant_sum != nullptr ? index_kit_append_term(term, e.invariant_sum) : term;
    else
      term = e.invariant_sum;
    if (term == nullptr) continue;
    relevel(term);
    if (form == nullptr) {
      form = term;
    } else {
      Index_Expression* s = new_index_node(op_add, form->type, l);
      s->set_left_node(term);
      s->set_right_node(form);
      s->type = term->type;
      form = s;
    }
  }
  // When everything cancelled the form is the constant 0, so that a built form is not null and can
  // be told from a subscript without one.
  if (form == nullptr) form = index_int_constant(0, integer_code(type) ? type : constant_type());
  return form;
}

// Every 175 and 177 node of the form whose loop lies at the region level names the region block.
void repoint_region_loops(Index_Expression* n) {
  // Sibling loops in a range have separate blocks, and index nodes compare by block number. Giving
  // them the region's block lets the forms of two siblings be equal. The validity test ends the
  // recursion at null, and it also requires each node reached to belong to the pool.
  if (!indexexpr_valid(n)) return;
  const int32_t op = n->type_of_operation;
  if ((op == op_loop_sdi || op == op_loop_index) && n->left_block() != nullptr &&
      n->left_block()->block_depth == cs_state.region_level && dep_graph().region != nullptr)
    n->set_left_block(dep_graph().region);
  if (op_has_left(op)) repoint_region_loops(n->left_node());
  if (op_has_right(op)) repoint_region_loops(n->right_node());
}

}  // namespace

void indexexpr_construction_reset() { cs_state = construction_state{}; }

Index_Expression* indexexpr_build(const expression_node* e) {
  // Starts with entries for levels -1 and 0; deeper ones are added as terms need them. The
  // accumulator is shared, so a build started inside another would wipe the terms of the first.
  // For 3*(i+2) - i at a level that is not active, the coefficient is 3 - 1 = 2 and the constant
  // 6, which gives 2*i + 6.
  cs_state.levels.assign(2, level_entry{});
  cs_state.highest = 0;
  cs_state.product_terms = 0;
  cs_state.bounded_out = false;
  accumulate(e, 1);
  Index_Expression* form = assemble(e != nullptr ? e->type : constant_type());
  if (cs_state.range) repoint_region_loops(form);
  return form;
}

}  // namespace lor

namespace lor {
namespace {

// The symbol at the base of a subscript chain: left operands down to the first reference.
int32_t chain_base_symbol(const expression_node* n) {
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_list) return n->right_value();
    if (!op_has_left(op)) return 0;
    n = n->left_node();
  }
  return 0;
}

// The counter pre-scan: which positions of which arrays hold a loop's counter (177).
void note_counters(const expression_node* n, int32_t symbol, int32_t position, bool& found) {
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (op == op_subscript) return;  // a nested reference is scanned on its own
  if (op == op_loop_index && n->left_block() != nullptr) {
    found = true;
    index_kit_level_tables& t = index_kit_tables();
    std::vector<index_kit_level_pair>& list = t.level_lists[symbol];
    const index_kit_level_pair pair{block_ptr_to_num(n->left_block(), true), position};
    bool seen = false;
    // The same counter can occur several times in one subscript; the pair of block and position is
    // listed once.
    for (const index_kit_level_pair& p : list) seen = seen || (p.symbol == pair.symbol && p.bit == pair.bit);
    if (!seen) list.push_back(pair);
    return;
  }
  if (op_has_left(op)) note_counters(n->left_node(), symbol, position, found);
  if (op_has_right(op)) note_counters(n->right_node(), symbol, position, found);
}

// Positions count from 1 at the top node of the chain, which is the last subscript written: in
// a[i][j], j is at position 1 and i at position 2. hang_chain numbers them the same way, and both
// have to agree because the tables are keyed by position.
void scan_counters(const expression_node* n) {
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (op == op_subscript) {
    const int32_t symbol = chain_base_symbol(n);
    int32_t position = 0;
    const expression_node* c = n;
    for (; c != nullptr && c->type_of_operation == op_subscript; c = c->left_node()) {
      ++position;
      const expression_node* sub = c->right_node();
      if (symbol > 0 && symbol <= sym_count()) {
        bool found = false;
        note_counters(sub, symbol, position, found);
        // The mask records positions up to 30. A higher one is still noted in the list, and the
        // test keeps the shift within the word.
        if (found && position < 31) index_kit_tables().level_bits[symbol] |= 1u << position;
      }
      // References nested in this subscript were skipped by note_counters and are scanned here as
      // chains with their own symbol.
      scan_counters(sub);
    }
    scan_counters(c);
    return;
  }
  if (op_has_left(op)) scan_counters(n->left_node());
  if (op_has_right(op)) scan_counters(n->right_node());
}

// Tells the index kit which array and position the next form belongs to, with -1 for no array.
// hang_chain and hang_do_cells change the pair and set the former one back, since a reference may
// be nested in another's subscript.
void set_base(int32_t symbol, int32_t position) {
  index_kit_tables().current_level = symbol > 0 ? symbol : -1;
  index_kit_tables().current_bit = position;
}

void hang_forms(expression_node* n);

// The forms of a subscript chain, hung on the left operand of each subscript.
void hang_chain(expression_node* ref) {
  const int32_t symbol = chain_base_symbol(ref);
  const index_kit_level_tables& t = index_kit_tables();
  // The table reference t is live, so the old pair is copied out before set_base overwrites it.
  const int32_t saved_symbol = t.current_level;
  const int32_t saved_bit = t.current_bit;
  auto walk_sub = [&](expression_node* sub, int32_t position) {
    hang_forms(sub);
    set_base(symbol, position);
  };
  // Without folding each subscript gets its own form. The walk also passes casts and members, and
  // the right operand of a member is searched for references of its own.
  if (!cs_state.folding) {
    int32_t position = 0;
    for (expression_node* c = ref; c != nullptr;) {
      const int32_t op = c->type_of_operation;
      if (op == op_cast) {
        c = c->right_node();
      } else if (op == op_member) {
        hang_forms(c->right_node());
        c = c->left_node();
      } else if (op == op_subscript) {
        ++position;
        expression_node* sub = c->right_node();
        expression_node* left = c->left_node();
        set_base(symbol, position);
        if (sub != nullptr) {
          Index_Expression* form = indexexpr_build(sub);
          if (left != nullptr) left->scratch0.set_node(form);
          walk_sub(sub, position);
        } else if (left != nullptr) {
          // Clears the word so that a value left there is not taken for the form of this empty
          // subscript.
          left->scratch0.clear();
        }
        c = left;
      } else {
        break;
      }
    }
  } else {
    // With three subscripts and keep = 1, the first chain entry gets a form of its own, the second
    // gets the linear offset of the remaining two, and the third gets the folded marker. The chain
    // ends at the first node that is no subscript, and that part is walked separately at the end.
    std::vector<expression_node*> chain;
    for (expression_node* c = ref; c != nullptr && c->type_of_operation == op_subscript; c = c->left_node())
      chain.push_back(c);
    int32_t leading = 0;
    int32_t added = 0;
    if (symbol > 0 && symbol <= sym_count()) index_kit_subscript_dims(ref, symbol, leading, added);
    // Without a reshaped array every position folds.
    const int32_t n = static_cast<int32_t>(chain.size());
    int32_t keep = (symbol > 0 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_expansion) != 0) ? added : 0;
    // Keeps the count within the chain, since it is used below as an index into it.
    keep = std::clamp(keep, 0, n);
    for (int32_t k = 0; k < keep; ++k) {
      expression_node* c = chain[static_cast<std::size_t>(k)];
      set_base(symbol, k + 1);
      expression_node* left = c->left_node();
      if (left != nullptr) left->scratch0.set_node(c->right_node() != nullptr ? indexexpr_build(c->right_node()) : nullptr);
    }
    if (keep < n && symbol > 0) {
      expression_node* first = chain[static_cast<std::size_t>(keep)];
      set_base(symbol, keep + 1);
      expression_node* linear = index_kit_linear_offset(first, symbol);
      if (linear != nullptr && linear->type_of_operation != op_unused) {
        Index_Expression* form = indexexpr_build(linear);
        if (first->left_node() != nullptr) first->left_node()->scratch0.set_node(form);
      } else if (first->left_node() != nullptr) {
        first->left_node()->scratch0.clear();
      }
      // The offset is a temporary tree and is given up once the form has been built from it.
      expr_dispose(linear);
      walk_sub(first->right_node(), keep + 1);
      for (int32_t k = keep + 1; k < n; ++k) {
        expression_node* c = chain[static_cast<std::size_t>(k)];
        // The marker says that this position is already covered by the linear form.
        // indexexpr_valid answers false for it, so readers do not take it for a form of its own.
        if (c->left_node() != nullptr) c->left_node()->scratch0.set_node(indexexpr_folded_marker());
        walk_sub(c->right_node(), k + 1);
      }
    }
    if (!chain.empty()) hang_forms(chain.back()->left_node());
  }
  set_base(saved_symbol, saved_bit);
}

// Hangs a form on each bound and step cell; accumulate later reads them back through the DO stack.
// Bounds belong to no array position, so the base is set to none while they are built. If the
// index is no integer scalar the cells are cleared instead. A second walk, with the former base
// restored, handles the references inside the bounds.
void hang_do_cells(expression_node* cells) {
  const expression_node* index = cells->left_node();
  const bool integer_index = index == nullptr || index_kit_is_int_scalar_ref(index);
  const int32_t saved_symbol = index_kit_tables().current_level;
  const int32_t saved_bit = index_kit_tables().current_bit;
  set_base(0, 0);
  for (expression_node* c = cells; c != nullptr; c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
    const int32_t op = c->type_of_operation;
    if (op < op_do_index || op > op_do_step) continue;
    expression_node* operand = op_has_left(op) ? c->left_node() : nullptr;
    if (integer_index && operand != nullptr && op != op_do_index)
      c->scratch0.set_node(indexexpr_build(operand));
    else
      c->scratch0.clear();
  }
  set_base(saved_symbol, saved_bit);
  for (expression_node* c = cells; c != nullptr; c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr)
    if (op_has_left(c->type_of_operation) && c->type_of_operation != op_do_index) hang_forms(c->left_node());
}

void hang_forms(expression_node* n) {
  // Follows the right operand in the loop and recurses just into the left one, so a long
  // right-leaning list does not deepen the call stack.
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op == op_member) {
      n = n->left_node();
      continue;
    }
    if (op == op_subscript) {
      hang_chain(n);
      return;
    }
    if (op == op_do_index) {
      hang_do_cells(n);
      return;
    }
    // This node is made for index expressions. Meeting it in a statement's own tree means the two
    // kinds of tree got mixed, and the run ends.
    if (op == op_loop_sdi) {
      msg_report_p1(msg_internal_error, cs("reached special DO index"));
      rt_terminate();
    }
    if (op == op_reduction) {
      // The active depth is raised to the full stack depth for the operand of a reduction and put
      // back afterwards, so the following expressions see the earlier depth.
      const int32_t saved = index_kit_active_depth();
      index_kit_set_active_depth(index_kit_depth());
      hang_forms(n->right_node());
      index_kit_set_active_depth(saved);
      return;
    }
    if (op_has_left(op)) hang_forms(n->left_node());
    n = op_has_right(op) ? n->right_node() : nullptr;
  }
}

bool loop_kind(int32_t kind) {
  return kind == block_kind_wrapped_loop || kind == block_kind_forall || kind == block_kind_doall ||
         kind == block_kind_reduction || kind == block_kind_recurrence;
}

// Folding: a block without bit 0x200 of flag word B linearises its subscripts. The front end's
// loop context writes that bit when it makes the block while option 14 is 0 (assume no "b"); the
// loop attribute of the same value in word 11 (a jump from outside enters the block) is another bit.
bool block_folds(const block_record* b) { return (b->block_flags2 & block_flag2_estimate_usable) == 0; }

// One such block at whatever depth is enough: the flag covers the whole region and is not cleared
// again until the next construction.
void note_folding_below(const block_record* b) {
  for (; b != nullptr; b = b->block_next) {
    if (block_folds(b)) cs_state.folding = true;
    note_folding_below(b->block_inner);
  }
}

// The loops are collected from the inside out and pushed in reverse. The bounds of an inner loop
// may use an outer index, which has to be on the stack by the time their forms are built.
void push_enclosing_loops(block_record* region) {
  std::vector<block_record*> outer;
  for (block_record* b = region->block_outer; b != nullptr; b = b->block_outer)
    if (loop_kind(b->block_kind)) outer.push_back(b);
  for (auto it = outer.rbegin(); it != outer.rend(); ++it) {
    block_record* b = *it;
    statement_record* head = b->block_first;
    if (head == nullptr || head->stmt_expression == nullptr) continue;
    // Comes before the push because the stack entry keeps the word of the bound cell that holds
    // the form.
    hang_forms(head->stmt_expression);
    index_kit_push_do(head->stmt_expression, b, false);
    if (b->block_outer != nullptr && block_folds(b->block_outer)) cs_state.folding = true;
  }
}

}  // namespace

// The counter scan covers all items before the first form is built, so that the tables are
// complete whichever reference is met first. The second walk then follows the items in order, with
// loop heads pushing and loop ends popping, so each statement is built with its enclosing loops on
// the stack. The items therefore have to be numbered in statement order.
void indexexpr_create_all() {
  dependence_graph_globals& g = dep_graph();
  block_record* region = g.region;
  cs_state = construction_state{};
  cs_state.region_level = region != nullptr ? region->block_depth : 0;
  cs_state.range = g.end_block != nullptr;
  indexexpr_pool_init();
  index_kit_module_init();
  index_kit_level_tables& t = index_kit_tables();
  t.level_bits.clear();
  t.level_lists.clear();
  t.all_levels = cs_state.range;
  set_base(0, 0);
  for (int32_t k = 1; k <= dep_item_count(); ++k) {
    const statement_record* s = dep_item(k)->item_statement;
    if (s != nullptr) scan_counters(s->stmt_expression);
  }
  // A region with no outer block pushes no enclosing loops and leaves folding off.
  if (region != nullptr && region->block_outer != nullptr) {
    push_enclosing_loops(region);
    if (block_folds(region)) cs_state.folding = true;
    note_folding_below(region->block_inner);
  }
  // Ends early once the graph has run out of space; the items after that point get no forms from
  // this walk.
  for (int32_t k = 1; k <= dep_item_count() && dep_arcs().status != dep_status_out_of_space; ++k) {
    statement_record* s = dep_item(k)->item_statement;
    if (s == nullptr || s->type_of_statement >= stmt_kind_first_nonexecutable) continue;
    // The statement's forms are built before its own loop is pushed, so the bounds of a DO see the
    // loops around it and not its own index.
    hang_forms(s->stmt_expression);
    block_record* loop = s->block;
    switch (s->type_of_statement) {
      case stmt_kind_do:
      case stmt_kind_forall:
      case stmt_kind_doall:
      case stmt_kind_do_recurrence:
      case stmt_kind_forall2:
        if (s->stmt_expression != nullptr) index_kit_push_do(s->stmt_expression, loop, false);
        break;
      case stmt_kind_do_reduction:
        if (s->stmt_expression != nullptr) index_kit_push_do(s->stmt_expression, loop, true);
        break;
      case stmt_kind_enddo:
      case stmt_kind_end_forall:
      case stmt_kind_end_doall:
      case stmt_kind_end_do_reduction:
      case stmt_kind_end_do_recurrence: index_kit_pop_do(); break;
      default: break;
    }
  }
  // The scan results serve the construction alone and are dropped, so that they do not carry over
  // to another region.
  t.level_bits.clear();
  t.level_lists.clear();
  set_base(0, 0);
}

}  // namespace lor
