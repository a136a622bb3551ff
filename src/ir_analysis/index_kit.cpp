// Indexkit: the DO stack, index expressions of references, term chains and linearized offsets.
#include "ir_analysis/index_kit.hpp"

#include <algorithm>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/type_options.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// The DO stack with the results of the last search and the last offset computation. The rule 0 <=
// active_depth <= stack.size() holds throughout; entries above active_depth are on the stack but
// not seen by index_kit_find_do.
struct index_kit_state {
  bool initialised = false;
  std::vector<do_stack_entry> stack;  // entry p at index p - 1
  int32_t active_depth = 0;
  // One-based position of the last index_kit_find_do hit, 0 after a miss.
  int32_t found_position = 0;
  // Set when a dimension has no upper bound; index_kit_linear_offset clears it at its start.
  bool failed = false;
  index_kit_level_tables tables;
};
index_kit_state state;

// The level lives in the node's scratch0 word. A missing operand gives -1, so it does not raise
// the maximum taken over the operands.
int32_t level_of(const expression_node* e) { return e == nullptr ? -1 : e->scratch0.value(); }
void set_level(expression_node* e, int32_t level) { e->scratch0.set_value(level); }

bool is_integer_type(int32_t type) { return type_is_integer(type); }

int32_t wrap32(std::int64_t v) {
  // Going through unsigned types keeps the low 32 bits: 2147483648 becomes -2147483648 rather than
  // overflowing a signed type.
  return static_cast<int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// An integer constant of the address-sized integer type.
expression_node* address_int_constant(int32_t value) {
  expression_node* c = expr_make_int_constant(value);
  // A zero option leaves the type that expr_make_int_constant chose.
  if (typeoptions.pointer_integer_type != 0) c->type = typeoptions.pointer_integer_type;
  return c;
}

Index_Expression* new_plus(Index_Expression* left, Index_Expression* right, int32_t type) {
  Index_Expression* n = indexexpr_new();
  n->type_of_operation = op_add;
  n->type = type;
  n->shape = expr_shape_scalar;
  n->set_left_node(left);
  n->set_right_node(right);
  // A sum varies as deeply as its deeper operand; either operand may be nil.
  set_level(n, std::max(level_of(left), level_of(right)));
  return n;
}

Index_Expression* leaf(int32_t op, int32_t type, int32_t shape, int32_t level) {
  Index_Expression* n = indexexpr_new();
  n->type_of_operation = op;
  n->type = type;
  n->shape = shape;
  set_level(n, level);
  return n;
}

// A scalar value of the loop (its index or a placeholder of it), varying at the loop's depth.
Index_Expression* loop_node(int32_t op, block_record* loop) {
  Index_Expression* n =
      leaf(op, expr_loop_index_type(loop), expr_shape_scalar, loop != nullptr ? loop->block_depth : -1);
  n->set_left_block(loop);
  return n;
}

// The innermost block that encloses both (each block encloses itself); nil when none.
const block_record* common_enclosing(const block_record* a, const block_record* b) {
  // Walking outwards from b, the first block that also encloses a is the innermost shared one. A
  // nil argument gives nil.
  for (const block_record* x = b; x != nullptr; x = x->block_outer)
    for (const block_record* y = a; y != nullptr; y = y->block_outer)
      if (x == y) return x;
  return nullptr;
}

}  // namespace

index_kit_level_tables& index_kit_tables() { return state.tables; }

// Reads the index, initial value and step from a right-linked chain of DO cells and pushes one
// entry. A chain without an index cell is an internal error.
int32_t index_kit_push_do(const expression_node* cells, block_record* block, bool hidden) {
  do_stack_entry entry;
  bool found = false;
  for (const expression_node* c = cells; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
    const int32_t op = c->type_of_operation;
    if (op == op_do_index) {
      const expression_node* ref = c->left_node();
      if (ref == nullptr || ref->type_of_operation != op_ref_def) ir_internal_error("DO var not output");
      const int32_t symbol = ref->right_value();
      // An index that is not an integer is stored as 0, a number index_kit_find_do refuses to
      // search for, so such a loop holds its place on the stack but is not matched.
      entry.index = symbol > 0 && is_integer_type(sym_fetch(symbol)->type) ? symbol : 0;
      found = true;
    } else if (op == op_do_initial) {
      entry.initial_word = c->scratch0.raw();
    } else if (op == op_do_step) {
      entry.step_word = c->scratch0.raw();
    }
  }
  if (!found) ir_internal_error("DO variable missing");
  entry.block = block;
  state.stack.push_back(entry);
  // A hidden entry leaves active_depth alone. With 2 active entries, a hidden push gives size 3
  // and active depth 2; a visible push after it gives 4 and 4, which makes the hidden entry active
  // too.
  if (hidden) return 0;
  state.active_depth = index_kit_depth();
  return state.active_depth;
}

int32_t index_kit_pop_do() {
  if (!state.stack.empty()) state.stack.pop_back();
  // Popping a hidden entry keeps the active depth (size 3, active 2 becomes 2 and 2), while
  // popping an active one lowers it. An empty stack is left as it is.
  state.active_depth = std::min(state.active_depth, index_kit_depth());
  return state.active_depth;
}

int32_t index_kit_depth() { return static_cast<int32_t>(state.stack.size()); }
int32_t index_kit_active_depth() { return state.active_depth; }
void index_kit_set_active_depth(int32_t depth) { state.active_depth = std::clamp(depth, 0, index_kit_depth()); }

const do_stack_entry* index_kit_entry(int32_t position) {
  if (position < 1 || position > index_kit_depth()) return nullptr;
  // The pointer goes into the vector, so a later push may invalidate it.
  return &state.stack[static_cast<std::size_t>(position) - 1];
}

block_record* index_kit_find_do(int32_t symbol) {
  // Cleared first, so that a miss does not leave the position of an earlier hit.
  state.found_position = 0;
  if (symbol == 0) return nullptr;
  // Searching from the innermost active entry lets an inner loop hide an outer one with the same
  // index symbol.
  for (int32_t p = state.active_depth; p >= 1; --p) {
    const do_stack_entry& e = state.stack[static_cast<std::size_t>(p) - 1];
    if (e.index == symbol) {
      state.found_position = p;
      return e.block;
    }
  }
  return nullptr;
}

int32_t index_kit_found_position() { return state.found_position; }

// Finds the deepest block that encloses both the innermost active loop and a statement that
// accesses the symbol. The result is -1 for a non-variable, a symbol without atoms, or when no
// loop is active.
int32_t index_kit_symbol_level(int32_t symbol, const symbol_record* record) {
  if (record == nullptr) record = sym_fetch(symbol);
  if (record->symbol_class != sym_class_variable) return -1;
  const do_stack_entry* loop = index_kit_entry(state.active_depth);
  if (!dep_symbol_has_atoms(symbol) || loop == nullptr) return -1;
  int32_t level = -1;
  // A variable only its own stores change varies where it is written; its reads tell nothing.
  expression_node* reads = dep_symbol_changed_only_by_own_stores(symbol) ? nullptr : dep_symbol_read_atoms(symbol);
  for (const expression_node* chain : {reads, dep_symbol_write_atoms(symbol)})
    for (const expression_node* atom = chain; atom != nullptr; atom = dep_atom_next(atom)) {
      const dependence_item* d = dep_item(dep_atom_item(atom));
      const block_record* c = common_enclosing(loop->block, d != nullptr && d->item_statement != nullptr ? d->item_statement->block : nullptr);
      // For an active loop at depth 3 and a write in a separate branch under the same depth 1
      // block, the shared block gives level 1.
      if (c != nullptr) level = std::max(level, c->block_depth);
    }
  return level;
}

// Builds a separate index expression tree from a reference, replacing uses of active DO indexes by
// loop nodes and giving each node the level at which it varies.
Index_Expression* index_kit_index_of_ref(const expression_node* e) {
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  // The right side of a substituted pair stands for the whole pair.
  if (op == op_substituted_pair) return index_kit_index_of_ref(e->right_node());
  Index_Expression* n = nullptr;
  if (op == op_ref_use || op == op_ref_read) {
    const int32_t symbol = e->right_value();
    block_record* loop = index_kit_find_do(symbol);
    // A loop shallower than the base level is treated as outside the expression, so its index
    // stays an ordinary symbol with a level of its own.
    if (loop != nullptr && loop->block_depth < indexexpr_base_loop_level()) loop = nullptr;
    if (loop != nullptr) return loop_node(op_loop_sdi, loop);
    n = leaf(op, e->type, e->shape, index_kit_symbol_level(symbol, nullptr));
    // The whole word is copied because it holds a symbol number, not a node to convert.
    n->right = e->right;
    return n;
  }
  if (op == op_loop_index) return loop_node(op_loop_index, e->left_block());
  if (op == op_constant) {
    n = leaf(op_constant, e->type, e->shape, -1);
    n->left = e->left;
    return n;
  }
  // Uses the full stack size, hidden entries included, rather than the active depth.
  if (op == op_unused) return leaf(op, e->type, e->shape, index_kit_depth());
  n = indexexpr_new();
  *n = *e;
  // The node was copied whole, so the copied scratch word is cleared; the operands are then
  // replaced by converted copies, which leaves the source tree unchanged.
  n->scratch1.clear();
  int32_t level = -1;
  if (op_has_left(op) && e->left.is_set()) {
    n->set_left_node(index_kit_index_of_ref(e->left_node()));
    level = std::max(level, level_of(n->left_node()));
  }
  if (op_has_right(op) && e->right.is_set()) {
    n->set_right_node(index_kit_index_of_ref(e->right_node()));
    level = std::max(level, level_of(n->right_node()));
  }
  // An operator whose operands are all invariant, or that has none, ends up at -1.
  set_level(n, level);
  return n;
}

bool index_kit_level_active(int32_t symbol) {
  const index_kit_level_tables& t = state.tables;
  if (t.current_level < 0) return false;
  if (t.all_levels) return true;
  // The mask is a quick rejection before the list search: bit 3 tests mask 8. A bit outside 0 to
  // 30 has no mask test, and the list alone decides.
  if (t.current_bit >= 0 && t.current_bit < 31) {
    const auto bits = t.level_bits.find(t.current_level);
    if (bits == t.level_bits.end() || (bits->second & (1u << t.current_bit)) == 0) return false;
  }
  const auto list = t.level_lists.find(t.current_level);
  if (list == t.level_lists.end()) return false;
  // The symbol must be paired with the current bit; the same symbol under another bit does not
  // count.
  for (const index_kit_level_pair& p : list->second)
    if (p.symbol == symbol && p.bit == t.current_bit) return true;
  return false;
}

// Copies the tree through its valid operands; an invalid root gives nil. An operand that fails the
// validity test is not followed, and its word stays as the node copy left it.
Index_Expression* index_kit_copy_index_expression(const Index_Expression* e) {
  if (!indexexpr_valid(e)) return nullptr;
  Index_Expression* n = indexexpr_new();
  *n = *e;
  const int32_t op = e->type_of_operation;
  if (op_has_left(op) && indexexpr_valid(e->left_node()))
    n->set_left_node(index_kit_copy_index_expression(e->left_node()));
  if (op_has_right(op) && indexexpr_valid(e->right_node()))
    n->set_right_node(index_kit_copy_index_expression(e->right_node()));
  return n;
}

// Walks the right-linked sums and replaces the first one lacking a valid right operand by its left
// term: a + (b + nil) becomes a + b. The chain is passed by reference because a single a + nil
// makes a the new head.
void index_kit_drop_zero_terms(Index_Expression*& chain) {
  Index_Expression* previous = nullptr;
  for (Index_Expression* n = chain; n != nullptr && n->type_of_operation == op_add; n = n->right_node()) {
    if (!indexexpr_valid(n->right_node())) {
      Index_Expression* kept = n->left_node();
      if (previous == nullptr)
        chain = kept;
      else
        previous->set_right_node(kept);
      return;
    }
    previous = n;
  }
}

// Keeps the chain right-linked: appending c to a + b gives a + (b + c). The head is new when the
// chain was nil or a single term, so the caller must take the returned pointer.
Index_Expression* index_kit_append_term(Index_Expression* term, Index_Expression* chain) {
  const int32_t type = term != nullptr ? term->type : 0;
  if (chain == nullptr || chain->type_of_operation != op_add) return new_plus(chain, term, type);
  Index_Expression* last = chain;
  while (last->right_node() != nullptr && last->right_node()->type_of_operation == op_add) last = last->right_node();
  last->set_right_node(new_plus(last->right_node(), term, type));
  return chain;
}

bool index_kit_is_int_scalar_ref(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_ref_def) return false;
  const int32_t symbol = e->right_value();
  // The range test must come before sym_fetch, which needs a valid symbol number.
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r->shape == shape_scalar && is_integer_type(r->type);
}

void index_kit_subscript_dims(const expression_node* ref, int32_t symbol, int32_t& own, int32_t& added) {
  int32_t n = 0;
  for (const expression_node* e = ref; e != nullptr && e->type_of_operation == op_subscript; e = e->left_node()) ++n;
  const symbol_record* r = sym_fetch(symbol);
  // An expanded symbol has dimensions beyond those of its origin. With rank 3, origin rank 2 and 3
  // subscripts, 1 is added and 2 are its own. Without an origin of nonzero rank, all subscripts
  // count as added.
  if ((r->flags & flag_expansion) != 0) {
    const int32_t rank = r->rank;
    const int32_t origin_rank = r->origin > 0 ? sym_fetch(r->origin)->rank : 0;
    if (origin_rank != 0) {
      added = rank - origin_rank;
      own = n - added;
    } else {
      added = n;
      own = 0;
    }
    return;
  }
  own = n;
  added = 0;
}

// Delivers a bound either as a number with a nil expression or as an expression with value 0, so
// callers test the expression first. It returns false just for a missing bound without a default,
// and then leaves both outputs untouched.
bool index_kit_bound_value(int32_t bound_symbol, int32_t& value, expression_node*& expression, bool default_one) {
  if (bound_symbol == 0) {
    if (!default_one) return false;
    value = 1;
    expression = nullptr;
    return true;
  }
  const symbol_record* r = sym_fetch(bound_symbol);
  if ((r->flags & flag_value_known) != 0) {
    value = r->value;
    expression = nullptr;
  } else if ((r->flags & flag_value_is_expression) == 0) {
    value = 0;
    expression = expr_make_symref(bound_symbol, op_ref_use);
  } else {
    int32_t v = 0;
    if (r->value_expr != nullptr && expr_constant_value(r->value_expr, v, 0x7ffff)) {
      value = v;
      expression = nullptr;
    } else {
      value = 0;
      // Copied, so that the caller can build on the tree without altering the one stored in the
      // symbol.
      expression = expr_copy(r->value_expr);
    }
  }
  return true;
}

expression_node* index_kit_lower_bound_expr(const bound_pair& pair) {
  int32_t value = 0;
  expression_node* e = nullptr;
  index_kit_bound_value(pair.lower, value, e, true);
  if (e != nullptr) return e;
  // Nil stands for a lower bound of 0, where there is nothing to subtract. A missing lower bound
  // counts as 1.
  return value == 0 ? nullptr : address_int_constant(value);
}

// Computes upper - lower + 1, folding constants where it can. Nil has two meanings, told apart by
// state.failed: no upper bound, or a constant extent of at most 1, for which the caller omits the
// multiplication.
expression_node* index_kit_dimension_extent(const bound_pair& pair) {
  int32_t u = 0;
  expression_node* xu = nullptr;
  if (!index_kit_bound_value(pair.upper, u, xu, false)) {
    state.failed = true;
    return nullptr;
  }
  int32_t l = 0;
  expression_node* xl = nullptr;
  index_kit_bound_value(pair.lower, l, xl, true);
  if (xu == nullptr && xl == nullptr) {
    // Bounds 0 and 9 give 9 - 0 + 1 = 10. The sum is formed in 64 bits because the difference may
    // not fit in 32.
    const int32_t extent = wrap32(static_cast<std::int64_t>(u) - l + 1);
    return extent <= 1 ? nullptr : address_int_constant(extent);
  }
  if (xu == nullptr)
    return expr_make_op(address_int_constant(wrap32(static_cast<std::int64_t>(u) + 1)), op_subtract, xl);
  if (xl == nullptr) {
    if (l == 1) return xu;
    // The extent is upper - (l - 1), with the sign turned to keep the constant positive: l = 3
    // gives upper - 2, and l = -4 gives upper + 5.
    const std::int64_t below = static_cast<std::int64_t>(l) - 1;
    if (below < 0) return expr_make_op(xu, op_add, address_int_constant(wrap32(-below)));
    return expr_make_op(xu, op_subtract, address_int_constant(wrap32(below)));
  }
  return expr_make_op(expr_make_op(xu, op_subtract, xl), op_add, address_int_constant(1));
}

// Folds the subscripts from the slowest-varying dimension to the fastest. For column-major A(10,5)
// with lower bounds 1, A(i,j) gives j - 1, then 10 * (j - 1), then i + 10 * (j - 1). The lower
// bound of the fastest dimension is not subtracted. A reference without subscripts gives nil.
expression_node* index_kit_linear_offset(const expression_node* ref, int32_t array_symbol) {
  state.failed = false;
  std::vector<const expression_node*> subscripts;
  const int32_t limit = sym_highest_rank_seen();
  for (const expression_node* e = ref; e != nullptr && e->type_of_operation == op_subscript &&
                                       static_cast<int32_t>(subscripts.size()) < limit;
       e = e->left_node())
    subscripts.push_back(e->right_node());
  const bool row_major = (sym_fetch(array_symbol)->flags & flag_row_major) != 0;
  // The subscripts were gathered from the last dimension backwards, so reversing puts the fastest
  // dimension first for column-major arrays; for row-major ones that is already so.
  if (!row_major) std::reverse(subscripts.begin(), subscripts.end());

  bound_pair_list none;
  int32_t rank = 0;
  // The first call asks for the rank alone, which sizes the array that the second call fills.
  sym_get_bounds(array_symbol, none, rank);
  std::vector<bound_pair> pairs(static_cast<std::size_t>(std::max(rank, 1)));
  bound_pair_list list{rank, pairs.data()};
  if (rank > 0) sym_get_bounds(array_symbol, list, rank);
  // The bound pair of dimension d (1-based); nil outside the array's rank.
  auto dimension = [&](int32_t d) -> const bound_pair* {
    return d >= 1 && d <= rank ? &pairs[static_cast<std::size_t>(d) - 1] : nullptr;
  };

  expression_node* result = nullptr;
  for (int32_t d = static_cast<int32_t>(subscripts.size()); d >= 1 && !state.failed; --d) {
    // A copy is used because the result is assembled from these trees and the reference must stay
    // intact.
    expression_node* t = expr_copy(subscripts[static_cast<std::size_t>(d) - 1]);
    if (d > 1) {
      // For row-major arrays position d maps to dimension rank - d + 1: with rank 2, position 2 is
      // dimension 1.
      if (const bound_pair* p = dimension(row_major ? rank - d + 1 : d)) {
        if (expression_node* lower = index_kit_lower_bound_expr(*p)) t = expr_make_op(t, op_subtract, lower);
      }
    }
    result = result == nullptr ? t : expr_make_op(t, op_add, result);
    if (d > 1) {
      // Scales by the extent of the next faster dimension, one position below d; with rank 2 and d
      // = 2 that is dimension 2 for row-major and 1 for column-major.
      if (const bound_pair* p = dimension(row_major ? rank - d + 2 : d - 1)) {
        if (expression_node* extent = index_kit_dimension_extent(*p)) result = expr_make_op(extent, op_multiply, result);
      }
    }
  }
  // The partial sum is discarded and an op_unused node returned instead, which
  // index_kit_index_of_ref turns into a leaf; index_kit_failed stays true until the next offset
  // computation or a module init or reset.
  if (state.failed) {
    expr_dispose(result);
    expression_node* marker = expr_new_node(true);
    marker->type_of_operation = op_unused;
    return marker;
  }
  return result;
}

bool index_kit_failed() { return state.failed; }

void index_kit_module_init() {
  state.stack.clear();
  state.active_depth = 0;
  state.found_position = 0;
  state.failed = false;
  // The level tables go back to their defaults together with the stack, so no level data from an
  // earlier use remains.
  state.tables = index_kit_level_tables{};
  state.initialised = true;
}

bool index_kit_initialised() { return state.initialised; }

void index_kit_module_reset() { state = index_kit_state{}; }

}  // namespace lor
