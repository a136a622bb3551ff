/*
 * Supplies the node-level groundwork of the algebra: signatures, in-place tree edits, constant
 * tests, comparison, negation and substitution. A node's signature combines a hash built from its
 * operands' signatures with flag and mark bits, so hashes are computed from the leaves up, and
 * whoever changes a node must rehash it and then its ancestors. Comparison uses the hash to reject
 * quickly and then checks the details the hash leaves out. Most tree walks use explicit work
 * lists, which keeps deep trees off the call stack. Edits go through cells, so the root held by
 * the caller can itself be replaced. The id and name counters live in one file-wide state that
 * init and reset return to zero.
 */
#include "symbolic/algebra_base.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/hash_mix.hpp"
#include "foundation/safeops.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/typed_constant.hpp"
#include "symbolic/algebra_print.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

struct algebra_base_state {
  bool initialised = false;
  int32_t id_counter = 0;
  int32_t name_counter = 0;
  char digits[17] = {};
};
algebra_base_state st;

constexpr std::uint32_t intrinsic_side_effect_bit = 0x10000;

// The operator is asked first because the slot of a leaf may hold a plain value or a block instead
// of a node; reading it as a node would follow a bogus pointer.
expression_node* left_of(const expression_node* n) {
  return n != nullptr && op_has_left(n->type_of_operation) ? n->left.node() : nullptr;
}
expression_node* right_of(const expression_node* n) {
  return n != nullptr && op_has_right(n->type_of_operation) ? n->right.node() : nullptr;
}

// The nodes of the tree, each before its operands (level by level: the list is its own work
// queue); reversed, every operand comes before its node.
void preorder(expression_node* root, std::vector<expression_node*>& out) {
  out.clear();
  if (root != nullptr) out.push_back(root);
  // Indexing is required here: push_back may move the storage, which would invalidate an iterator
  // over the list.
  for (std::size_t i = 0; i < out.size(); ++i) {
    expression_node* n = out[i];
    if (expression_node* l = left_of(n)) out.push_back(l);
    if (expression_node* r = right_of(n)) out.push_back(r);
  }
}

bool is_symbol_ref(const expression_node* n) {
  return n != nullptr && op_is_reference(n->type_of_operation);
}

bool is_integer_type(int32_t type) { return type_is_integer(type); }

}  // namespace

// --- Signatures. ---


namespace {

// Operators whose signature carries a flag bit that depends on more than the operator.
constexpr bool op_may_flag(int32_t op) {
  // Must stay in step with signature_flags: an operator handled there but missing here would never
  // get its flag.
  return op == op_call || op == op_subroutine_call || op == op_function_call || op == op_intrinsic_call ||
         op == op_intrinsic_call2 || op == op_argument_holder || op == op_infinity;
}

// The flag bits of a node of such an operator. Kept out of line: the hash of every other node
// then needs no call and no saved registers.
[[gnu::noinline]] std::uint32_t signature_flags(const expression_node* node, int32_t op) {
  std::uint32_t flags = 0;
  if (op == op_call || op == op_subroutine_call || op == op_function_call) {
    const expression_node* callee = node->left.node();
    // Only a direct reference to a known symbol marked as a builtin routine escapes the call flag.
    // A computed callee or a symbol number outside the table is treated as having effects.
    if (callee != nullptr && (callee->type_of_operation == op_ref_use || callee->type_of_operation == op_ref_list)) {
      const int32_t symbol = callee->right.value();
      const bool pure = symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_builtin_routine) != 0;
      if (!pure) flags |= alg_sig_call;
    } else {
      flags |= alg_sig_call;
    }
  } else if (op == op_intrinsic_call || op == op_intrinsic_call2) {
    std::uint32_t attributes = 0;
    intrinsic_flags(node->left.value(), attributes);
    if ((attributes & intrinsic_side_effect_bit) != 0) flags |= alg_sig_call;
  } else if (op == op_argument_holder) {
    flags |= alg_sig_call;
  } else if (op == op_infinity) {
    flags |= alg_sig_infinity;
  }
  return flags;
}

// The hash of a loop node's block number (out of line for the same reason).
[[gnu::noinline]] std::uint32_t loop_block_word(const expression_node* node) {
  // The block's number is hashed rather than its address, so the signature does not depend on
  // where the block lies in memory.
  return static_cast<std::uint32_t>(block_ptr_to_num(node->left.block(), false)) << 4;
}

}  // namespace

std::uint32_t alg_hash_expr(expression_node* node) {
  if (node == nullptr) return 0;
  const int32_t op = node->type_of_operation;
  // Division marks survive a rehash, so they have to be removed explicitly, by clearing the marks
  // or by storing 0 first.
  const std::uint32_t keep = alg_signature(node) & alg_sig_division_marks;
  std::uint32_t h = static_cast<std::uint32_t>(op) << 4;
  const bool has_left = op_has_left(op);
  const bool has_right = op_has_right(op);
  if (has_left && has_right) {
    h = hash_mix_pair(h, alg_signature(node->left.node()));
    h = hash_mix_pair(h, alg_signature(node->right.node()));
  } else if (has_right) {
    h = hash_mix_pair(h, alg_signature(node->right.node()));
  } else if (!has_left) {
    if (op_is_reference(op)) {
      // Adding 1 keeps symbol number 0 from mixing in a zero word.
      h = hash_mix_pair(h, (static_cast<std::uint32_t>(node->right.value()) + 1u) << 4);
    } else if (op == op_constant) {
      const int32_t v = node->left.value();
      // Positive values are used as they are; 0 gives 12345 and -1 gives 12346. The unsigned
      // subtraction is defined for the smallest int as well. Clashes such as 0 with 12345 do no
      // harm, because comparison checks the values themselves.
      const std::uint32_t w = v >= 1 ? static_cast<std::uint32_t>(v) : 12345u - static_cast<std::uint32_t>(v);
      h = hash_mix_pair(h, w << 4);
    } else if (op == op_loop_sdi || op == op_tripcount || op == op_loop_index) {
      h = hash_mix_pair(h, loop_block_word(node));
    } else if (op == op_infinity) {
      // The offset keeps the mixed word positive for both signs: -1 gives 12 and 1 gives 14.
      h = hash_mix_pair(h, static_cast<std::uint32_t>(node->left.value() + 13) << 4);
    }
  }
  // Leaves without a case above are hashed by operator alone, so two different ones can share a
  // signature and alg_exprs_equal has to look at their contents.
  const std::uint32_t flags = op_may_flag(op) ? signature_flags(node, op) : 0;
  return alg_store_signature(node, h | flags | keep);
}

// Asks only whether the call flag is absent, not whether the node is a literal. The answer is as
// good as the stored signature, so it must be current.
bool alg_is_constant_expr(const expression_node* node) { return (alg_signature(node) & alg_sig_call) == 0; }

bool alg_is_infinity_flagged(const expression_node* node) { return (alg_signature(node) & alg_sig_infinity) != 0; }

bool alg_has_rational_mark(const expression_node* node) {
  return node != nullptr && node->type_of_operation == op_divide && (alg_signature(node) & alg_sig_rational_mark) != 0;
}

bool alg_has_integral_mark(const expression_node* node) {
  return node != nullptr && node->type_of_operation == op_divide && (alg_signature(node) & alg_sig_integral_mark) != 0;
}

namespace {
std::uint32_t set_mark(expression_node* node, std::uint32_t mark, bool clear) {
  // Only the mark bit of this one node changes. Nothing is rehashed, so ancestors keep the
  // signatures they had.
  if (node == nullptr) return 0;
  const std::uint32_t s = alg_signature(node);
  return alg_store_signature(node, clear ? s & ~mark : s | mark);
}
}  // namespace

std::uint32_t alg_set_rational_mark(expression_node* node, bool clear) {
  return set_mark(node, alg_sig_rational_mark, clear);
}
std::uint32_t alg_set_integral_mark(expression_node* node, bool clear) {
  return set_mark(node, alg_sig_integral_mark, clear);
}
std::uint32_t alg_clear_division_marks(expression_node* node) {
  return set_mark(node, alg_sig_division_marks, true);
}
std::uint32_t alg_sig_set_call_flag(std::uint32_t value) { return value | alg_sig_call; }
std::uint32_t alg_sig_set_infinity_flag(std::uint32_t value) { return value | alg_sig_infinity; }

// --- Tree upkeep. ---

void alg_clear_signatures(expression_node* node) {
  scratch_vector<expression_node*> nodes;
  preorder(node, *nodes);
  for (expression_node* n : *nodes) alg_store_signature(n, 0);
}

void alg_rehash_tree_cleared(expression_node* node) {
  scratch_vector<expression_node*> nodes;
  preorder(node, *nodes);
  for (auto it = nodes->rbegin(); it != nodes->rend(); ++it) {
    // The old word is zeroed first because alg_hash_expr would otherwise carry its division marks
    // over; this is what sets this pass apart from alg_rehash_tree.
    alg_store_signature(*it, 0);
    alg_hash_expr(*it);
  }
}

void alg_rehash_tree(expression_node* node) {
  scratch_vector<expression_node*> nodes;
  preorder(node, *nodes);
  for (auto it = nodes->rbegin(); it != nodes->rend(); ++it) alg_hash_expr(*it);
}

// Refreshes only the nodes along the right links, from the last to the first. Left operands are
// not visited, so their signatures must already be correct.
void alg_rehash_chain(expression_node* node) {
  scratch_vector<expression_node*> chain_scratch;
  std::vector<expression_node*>& chain = *chain_scratch;
  for (expression_node* n = node; n != nullptr; n = right_of(n)) chain.push_back(n);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) alg_hash_expr(*it);
}

// Walks one side only, left or right, from the cell down to the target. With remove set it takes
// the target out and closes the gap; without it, it just refreshes the signatures along the path.
void alg_splice_path(alg_cell cell, expression_node* target, bool remove, bool via_right) {
  // The cells from the term down to the target (or as far as the path goes).
  scratch_vector<alg_cell> path_scratch;
  std::vector<alg_cell>& path = *path_scratch;
  path.push_back(cell);
  for (;;) {
    expression_node* n = path.back().get();
    if (n == nullptr || n == target) break;
    const int32_t op = n->type_of_operation;
    if (via_right ? !op_has_right(op) : !op_has_left(op)) break;
    path.push_back(via_right ? alg_right_cell(n) : alg_left_cell(n));
  }
  const bool found = path.back().get() == target && target != nullptr;
  // A node whose walked-side operand is gone is replaced by its other operand; a node without
  // operands by nothing; a node with both stays.
  auto collapse = [&](const alg_cell& c) {
    // For t + b with the leaf t as target, t is freed and its slot becomes null; one step up, the
    // sum has lost its walked side, so b takes its place and the sum is freed.
    expression_node* n = c.get();
    if (n == nullptr) return;
    expression_node* l = left_of(n);
    expression_node* r = right_of(n);
    if (l != nullptr && r != nullptr) return;
    c.set(l != nullptr ? l : r);
    expr_free_node(n);
  };
  // Runs from the target upwards. Each hash then sees finished operands, and a node is freed only
  // after the cells inside it have been dealt with.
  for (std::size_t i = path.size(); i-- > 0;) {
    const alg_cell& c = path[i];
    if (remove && found) {
      if (i + 1 == path.size()) {
        collapse(c);
      } else {
        expression_node* n = c.get();
        if (n != nullptr && (via_right ? right_of(n) : left_of(n)) == nullptr) collapse(c);
      }
    }
    alg_hash_expr(c.get());
  }
}

void alg_match_ctype(alg_cell cell, const expression_node* reference, int32_t /*context*/) {
  expression_node* term = cell.get();
  if (term == nullptr || reference == nullptr) return;
  c_type_node* wanted = ctype_of_expression(reference, false);
  const c_type_node* have = ctype_of_expression(term, false);
  if (wanted == nullptr || have == nullptr) return;
  // Compatible pointer types are still cast when their type lists do not match, so compatibility
  // alone does not settle the question for pointers.
  const bool differs = !ctype_types_compatible(wanted, have, false) ||
                       (have->kind == ctype_pointer && !ctype_lists_match(have, wanted, false, false));
  if (!differs) return;
  ctype_cast_expression(term, wanted);
  // The cast may leave a different node at the top, so the cell is written again and the tree
  // rehashed.
  cell.set(term);
  alg_rehash_tree(term);
}

c_type_node* alg_relation_ctype(const expression_node* a, const expression_node* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  c_type_node* at = ctype_of_expression(a, false);
  c_type_node* bt = ctype_of_expression(b, false);
  if (at == nullptr || bt == nullptr) return nullptr;
  return ctype_usual_binary_conversions(at, bt);
}

// Judges the type after C's usual conversions, not the operands' own types: int with unsigned int
// is unsigned, while short with unsigned short is compared as int where int is wider. Unknown
// types count as not unsigned.
bool alg_relation_unsigned(const expression_node* a, const expression_node* b) {
  const c_type_node* t = alg_relation_ctype(a, b);
  return t != nullptr && (t->kind == ctype_int || t->kind == ctype_long || t->kind == ctype_long_long) &&
         (t->qualifiers & ctype_qualifier_unsigned) != 0;
}

void alg_promote_to(alg_cell cell, c_type_node* type) {
  expression_node* term = cell.get();
  if (term == nullptr || type == nullptr) return;
  const c_type_node* have = ctype_of_expression(term, false);
  if (have == nullptr || ctype_types_compatible(type, have, false)) return;
  ctype_cast_expression(term, type);
  cell.set(term);
  alg_rehash_tree(term);
}

namespace {
// Type codes 17 to 22: real and complex.
bool real_type_code(int32_t t) { return t >= 17 && t <= 22; }

bool unsigned_integer(const c_type_node* t) {
  return t != nullptr && (t->kind == ctype_int || t->kind == ctype_long || t->kind == ctype_long_long) &&
         (t->qualifiers & ctype_qualifier_unsigned) != 0;
}
}  // namespace

// An integer range with a lower end of minus infinity and a finite upper end is opened to plus
// infinity: -inf .. 5 becomes -inf .. +inf. The new range still covers the old one, and negating
// it gives the same range back.
void alg_widen_range_for_negation(expression_node* range) {
  if (range == nullptr || range->type_of_operation != op_interval) return;
  const expression_node* lo = range->left.node();
  expression_node* hi = range->right.node();
  int32_t sign = 0;
  if (!alg_get_infinity_sign(lo, sign) || sign >= 0 || real_type_code(range->type)) return;
  if (hi != nullptr && real_type_code(hi->type)) return;
  // An upper end that is already plus infinity needs no change. This call overwrites sign, so the
  // lower end has to be judged before it.
  if (alg_get_infinity_sign(hi, sign) && sign > 0) return;
  expr_dispose(hi);
  range->right.set_node(alg_make_infinity(1));
  alg_hash_expr(range);
}

// Stops at the first relation or arithmetic node that works in an unsigned type. An unsigned
// variable alone does not count; only operations on it do.
bool alg_has_unsigned_arithmetic(const expression_node* root) {
  scratch_vector<const expression_node*> pending_scratch;
  std::vector<const expression_node*>& pending = *pending_scratch;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge:
        if (alg_relation_unsigned(n->left.node(), n->right.node())) return true;
        break;
      case op_add: case op_subtract: case op_multiply: case op_divide: case op_mod: case op_negate:
        if (unsigned_integer(ctype_of_expression_shared(n))) return true;
        break;
      default: break;
    }
    if (op_is_reference(op) || op == op_constant) continue;
    if (op_has_left(op) && n->left.node() != nullptr) pending.push_back(n->left.node());
    if (op_has_right(op) && n->right.node() != nullptr) pending.push_back(n->right.node());
  }
  return false;
}

// --- Makers. ---

expression_node* alg_make_node(int32_t value, int32_t type) {
  expression_node* n = expr_make_int_constant(value);
  // The type is set after the maker has run, so a caller can ask for a literal of a type other
  // than the maker's own.
  n->type = type;
  alg_hash_expr(n);
  return n;
}

expression_node* alg_make_infinity(int32_t sign) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_infinity;
  n->set_left_value(sign);
  n->type = 14;
  n->shape = expr_shape_scalar;
  alg_hash_expr(n);
  return n;
}

expression_node* alg_make_ci_node(block_record* loop_block) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_loop_index;
  n->set_left_block(loop_block);
  n->type = expr_loop_index_type(loop_block);
  n->shape = expr_shape_scalar;
  alg_hash_expr(n);
  return n;
}

// --- Constant tests. ---

bool alg_get_constant(const expression_node* node, int32_t& value) {
  if (node == nullptr || node->type_of_operation != op_constant) return false;
  value = node->left.value();
  return true;
}

bool alg_is_constant_value(const expression_node* node, int32_t value) {
  int32_t v = 0;
  return alg_get_constant(node, v) && v == value;
}

// The value is written before the type is tested, so after a false result it may hold the literal
// of a non-integer node.
bool alg_get_integer_constant(const expression_node* node, int32_t& value) {
  if (!alg_get_constant(node, value)) return false;
  return is_integer_type(node->type);
}

bool alg_is_integer_constant_value(const expression_node* node, int32_t value) {
  int32_t v = 0;
  return alg_get_integer_constant(node, v) && v == value;
}

// For an integer x / 4 this yields 4. A literal divisor of 0 is reported like any other, so a true
// result does not mean the value can be divided by.
bool alg_get_divisor_constant(const expression_node* node, int32_t& value) {
  if (node == nullptr || node->type_of_operation != op_divide || !is_integer_type(node->type)) return false;
  return alg_get_constant(node->right.node(), value);
}

bool alg_get_infinity_sign(const expression_node* node, int32_t& sign) {
  if (node == nullptr || node->type_of_operation != op_infinity) return false;
  sign = node->left.value();
  return true;
}

bool alg_is_literal_constant(const expression_node* node) {
  if (node == nullptr) return false;
  const int32_t op = node->type_of_operation;
  return op == op_constant || op == op_array_reference_form || op == op_constant_leaf || op == op_typed_literal;
}

// --- Comparison and rewriting. ---

bool alg_exprs_equal(const expression_node* a, const expression_node* b) {
  if (a == b) return true;
  // Unequal hashes settle the matter without a walk, which is right only if both trees have
  // current signatures.
  if (a == nullptr || b == nullptr || alg_hash_of(a) != alg_hash_of(b)) return false;
  scratch_vector<std::pair<const expression_node*, const expression_node*>> scratch;
  auto& pending = *scratch;
  pending.emplace_back(a, b);
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // Left operands go on the stack while right operands are followed in this loop, so a long
    // right-leaning chain needs little stack space.
    for (;;) {
      if (x == y || x == nullptr || y == nullptr) {
        if (x != y) return false;
        break;
      }
      // The type is compared separately because the hash does not include it: a literal 1 has the
      // same hash in two different types.
      if (alg_hash_of(x) != alg_hash_of(y) || x->type_of_operation != y->type_of_operation || x->type != y->type)
        return false;
      const int32_t op = x->type_of_operation;
      // The intrinsic's number sits in the left slot as a plain value that the operand walk does
      // not reach, so it is compared here.
      if (op == op_intrinsic_call && x->left.value() != y->left.value()) return false;
      if (op_has_left(op)) pending.emplace_back(x->left.node(), y->left.node());
      if (!op_has_right(op)) {
        if (op == op_loop_sdi || op == op_tripcount || op == op_loop_index || op == op_raw_tripcount ||
            op == op_constant) {
          if (!(x->left == y->left)) return false;
        } else if (op == op_constant_leaf) {
          if (!(x->left == y->left) || !(x->right == y->right)) return false;
        } else if (op == op_typed_literal) {
          const typed_constant* p = x->right.pointer<typed_constant>();
          const typed_constant* q = y->right.pointer<typed_constant>();
          if (p == nullptr || q == nullptr) {
            if (p != q) return false;
          } else {
            // Typed literals are compared word by word through their payloads, so equal values
            // held in separate objects still match.
            for (int32_t w = 0; w < 8; ++w)
              if (tc_word(*p, w) != tc_word(*q, w)) return false;
          }
        } else if (op_is_reference(op)) {
          if (x->right.value() != y->right.value()) return false;
        } else {
          // An operator without a right operand and without a rule above counts as different. That
          // errs on the side of not merging two expressions.
          return false;
        }
        break;
      }
      x = x->right.node();
      y = y->right.node();
    }
  }
  return true;
}

// Negates in place and pushes the sign as far down as it can: a + 3 becomes a * -1 + -3. The root
// may be replaced by a product, so callers must use the returned pointer, not the one they passed.
expression_node* alg_negate(expression_node* node, int32_t /*context*/) {
  if (node == nullptr) return nullptr;
  expression_node* root = node;
  scratch_vector<alg_cell> work_scratch;
  std::vector<alg_cell>& work = *work_scratch;
  work.push_back(alg_cell(root));
  std::vector<expression_node*> changed;  // nodes whose operands were negated, parents first
  while (!work.empty()) {
    const alg_cell c = work.back();
    work.pop_back();
    expression_node* n = c.get();
    if (n == nullptr) continue;
    switch (n->type_of_operation) {
      case op_constant:
        // Subtracting in unsigned arithmetic avoids signed overflow: the smallest int wraps round
        // to itself.
        n->set_left_value(static_cast<int32_t>(0u - static_cast<std::uint32_t>(n->left.value())));
        alg_hash_expr(n);
        break;
      case op_infinity:
        n->set_left_value(-n->left.value());
        alg_hash_expr(n);
        break;
      case op_interval: {
        // (-hi) .. (-lo)
        alg_widen_range_for_negation(n);
        expression_node* lo = n->left.node();
        n->left.set_node(n->right.node());
        n->right.set_node(lo);
        changed.push_back(n);
        work.push_back(alg_left_cell(n));
        work.push_back(alg_right_cell(n));
        break;
      }
      case op_add:
        changed.push_back(n);
        work.push_back(alg_left_cell(n));
        work.push_back(alg_right_cell(n));
        break;
      case op_multiply:
        changed.push_back(n);
        // One factor only, since negating both would cancel out: a * 3 becomes a * -3.
        work.push_back(alg_right_cell(n));
        break;
      case op_divide:
        changed.push_back(n);
        // Only the dividend changes sign. C division truncates towards zero, so -(7 / 4) and -7 /
        // 4 are both -1.
        work.push_back(alg_left_cell(n));
        break;
      default: {
        expression_node* p = expr_new_node(true);
        p->type_of_operation = op_multiply;
        p->left.set_node(n);
        // The -1 goes on the right, where the product case looks: negating the same term again
        // turns it into 1 instead of stacking up another product.
        p->right.set_node(alg_make_node(-1, n->type));
        p->type = n->type;
        p->shape = n->shape;
        alg_hash_expr(p);
        c.set(p);
        break;
      }
    }
  }
  // Parents were recorded before their operands, so going backwards hashes each operand before the
  // node that reads it. Ancestors outside this tree are the caller's to refresh.
  for (auto it = changed.rbegin(); it != changed.rend(); ++it) alg_hash_expr(*it);
  return root;
}

bool alg_refers_to_loop(const expression_node* node, const block_record* loop_block) {
  scratch_vector<expression_node*> nodes;
  preorder(const_cast<expression_node*>(node), *nodes);
  for (expression_node* n : *nodes) {
    const int32_t op = n->type_of_operation;
    // Only these two operators count; a trip count node of the same loop does not make the
    // expression refer to it.
    if ((op == op_loop_sdi || op == op_loop_index) && n->left.block() == loop_block) return true;
  }
  return false;
}

namespace {

// What a variable of the algebra names: a symbol, or the block of a loop's iteration number.
struct var_key {
  bool valid = false;
  bool is_loop = false;
  int32_t symbol = 0;
  const block_record* block = nullptr;
};

var_key key_of(const expression_node* var) {
  var_key k;
  if (is_symbol_ref(var)) {
    k.valid = true;
    k.symbol = var->right.value();
  } else if (var != nullptr && var->type_of_operation == op_loop_index) {
    k.valid = true;
    k.is_loop = true;
    k.block = var->left.block();
  }
  return k;
}

bool matches(const expression_node* n, const var_key& k) {
  if (!k.valid || n == nullptr) return false;
  if (k.is_loop) return n->type_of_operation == op_loop_index && n->left.block() == k.block;
  return is_symbol_ref(n) && n->right.value() == k.symbol;
}

}  // namespace

bool alg_contains_var(alg_cell cell, const expression_node* var) {
  const var_key k = key_of(var);
  if (!k.valid) return false;
  scratch_vector<expression_node*> nodes;
  preorder(cell.get(), *nodes);
  for (expression_node* n : *nodes)
    if (matches(n, k)) return true;
  return false;
}

// Rehashes nothing, so the signatures above a replaced node are stale until the caller refreshes
// the tree.
bool alg_substitute_var(alg_cell cell, const expression_node* var, const expression_node* replacement) {
  // The key is taken before the walk, so matching no longer reads var, even if var is itself a
  // node that gets disposed of.
  const var_key k = key_of(var);
  if (!k.valid) return false;
  bool replaced = false;
  scratch_vector<alg_cell> work_scratch;
  std::vector<alg_cell>& work = *work_scratch;
  work.push_back(cell);
  while (!work.empty()) {
    const alg_cell c = work.back();
    work.pop_back();
    expression_node* n = c.get();
    if (n == nullptr) continue;
    if (matches(n, k)) {
      expr_dispose(n);
      // Each occurrence gets its own copy, and the replacement stays with the caller. The copy is
      // not searched, so replacing i by i + 1 ends after one step.
      c.set(expr_copy(replacement));
      replaced = true;
      continue;
    }
    if (op_has_left(n->type_of_operation)) work.push_back(alg_left_cell(n));
    if (op_has_right(n->type_of_operation)) work.push_back(alg_right_cell(n));
  }
  return replaced;
}

int32_t alg_var_degree(const expression_node* expr, const expression_node* var) {
  if (expr == nullptr || var == nullptr) return 0;
  const var_key k = key_of(var);
  if (!k.valid) return 0;
  return alg_degree_in(expr, k.is_loop ? 0 : k.symbol, k.is_loop ? k.block : nullptr);
}

// Symbol 0 and a null block each mean that this kind of variable is not asked for.
int32_t alg_degree_in(const expression_node* expr, int32_t symbol, const block_record* block) {
  if (expr == nullptr) return 0;
  scratch_vector<expression_node*> scratch;
  preorder(const_cast<expression_node*>(expr), *scratch);
  const std::vector<expression_node*>& nodes = *scratch;
  std::unordered_map<const expression_node*, int32_t> degree;
  auto of = [&](const expression_node* n) {
    auto it = degree.find(n);
    return n != nullptr && it != degree.end() ? it->second : 0;
  };
  // Going backwards through the list gives each operand its degree before its parent asks for it.
  // For i**2 + i the operands have 2 and 1, and the sum takes the larger, 2.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const expression_node* n = *it;
    const int32_t op = n->type_of_operation;
    int32_t d = 0;
    if (op_is_reference(op)) {
      d = symbol != 0 && n->right.value() == symbol ? 1 : 0;
    } else if (op == op_loop_index) {
      d = block != nullptr && n->left.block() == block ? 1 : 0;
    } else if (op == op_power) {
      int32_t e = 0;
      // A power counts only with a literal exponent and a base that contains the variable;
      // otherwise it has degree 0.
      d = alg_get_constant(n->right.node(), e) && of(n->left.node()) >= 1 ? e : 0;
    } else {
      d = std::max(of(left_of(n)), of(right_of(n)));
    }
    degree[n] = d;
  }
  return of(expr);
}

bool alg_single_argument(const expression_node* list, expression_node*& argument) {
  // The first argument is stored even when the list turns out to be longer and the result is
  // false, so test the result before using it.
  argument = list != nullptr && list->type_of_operation == op_list ? list->left.node() : nullptr;
  return argument != nullptr && list->right.node() == nullptr;
}

bool alg_two_arguments(const expression_node* list, expression_node*& first, expression_node*& second) {
  // Both outputs are cleared first, but a false result can still leave one or both of them set,
  // for example when a third argument follows.
  first = second = nullptr;
  if (list == nullptr || list->type_of_operation != op_list) return false;
  first = list->left.node();
  const expression_node* next = list->right.node();
  if (next == nullptr || next->type_of_operation != op_list) return false;
  second = next->left.node();
  return next->right.node() == nullptr && first != nullptr && second != nullptr;
}

// --- Integer operations and counters. ---

void alg_new_id(int32_t& out) {
  ++st.id_counter;
  out = st.id_counter;
}

void alg_numbered_name(counted_string name, char* field, int32_t field_length) {
  // The counter moves on even if the field is unusable, so the numbers in names can have gaps.
  ++st.name_counter;
  if (field == nullptr || field_length <= 0) return;
  const int32_t copied = std::min(std::max(name.length(), 0), field_length);
  if (copied > 0) std::memcpy(field, name.addr, static_cast<std::size_t>(copied));
  std::uint32_t v = static_cast<std::uint32_t>(st.name_counter);
  // Digits fill the field from its right end down to the copied name: "T" in a field of 6 with
  // counter 42 gives T00042. Too little room drops the leading digits, a name that fills the field
  // gets none, and no terminator is written.
  for (int32_t i = field_length - 1; i >= copied; --i) {
    field[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

int32_t alg_isqrt(int32_t n) {
  if (n < 1) return 0;
  if (n == 1) return 1;
  int32_t lo = 1;
  // From 2 upwards the rounded-down root is at most n / 2, so the search can start there.
  int32_t hi = n / 2;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    // Squared in 64 bits, because mid can reach about 2^29 on the first step and its square would
    // overflow an int.
    const int64_t square = static_cast<int64_t>(mid) * mid;
    if (square == n) return mid;
    if (square < n)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // Without an exact root the search ends with hi at the largest number whose square is below n:
  // for 10 it tries 3, then 4, and returns 3.
  return hi;
}

int32_t alg_gcd(int32_t a, int32_t b) {
  // A unit operand settles the result without a call, whatever the other operand is, including 0.
  if (a == 1 || a == -1 || b == 1 || b == -1) return 1;
  return safe_gcd(a, b);
}

// The search starts with the block itself, so a loop block is its own answer. Without a loop
// around it the unit's root block is returned.
block_record* alg_enclosing_loop(block_record* block) {
  for (block_record* b = block; b != nullptr; b = b->block_outer)
    if (b->orig_loop != nullptr) return b;
  return current_unit_globals.root_block;
}

block_record* alg_common_loop(block_record* a, block_record* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  auto encloses = [](const block_record* outer, const block_record* inner) {
    for (const block_record* x = inner; x != nullptr; x = x->block_outer)
      if (x == outer) return true;
    return false;
  };
  // A block counts as enclosing itself, so equal blocks are answered here. Otherwise the loop
  // below climbs from a to the first block that also encloses b; blocks with no common ancestor
  // give null.
  if (encloses(b, a)) return alg_enclosing_loop(b);
  for (block_record* x = a; x != nullptr; x = x->block_outer)
    if (encloses(x, b)) return alg_enclosing_loop(x);
  return nullptr;
}

void alg_empty_hook() {}
void alg_trace_hook(int32_t, int32_t, int32_t, int32_t, int32_t) {}

// --- State. ---

void algebra_base_module_init() {
  st.initialised = true;
  algprint_reset_scratch();
  // Sixteen characters go into seventeen places; the last stays zero and ends the string.
  std::memcpy(st.digits, "0123456789ABCDEF", 16);
  st.id_counter = 0;
  st.name_counter = 0;
}

bool algebra_base_initialised() { return st.initialised; }

const char* alg_digit_table() { return st.digits; }

void algebra_base_module_reset() {
  // Also empties the digit table and drops the initialised flag, so init has to run again before
  // the table is read.
  st = algebra_base_state{};
  algprint_reset_scratch();
}

bool alg_is_replicable(const expression_node* tree) {
  scratch_vector<const expression_node*> pending_scratch;
  std::vector<const expression_node*>& pending = *pending_scratch;
  pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* m = pending.back();
    pending.pop_back();
    if (m == nullptr) continue;
    // The flag is tested at each node, so the answer does not rely on a call deep in the tree
    // having been passed up into its parents' signatures. A null tree counts as replicable.
    if (!alg_is_constant_expr(m)) return false;
    if (op_has_left(m->type_of_operation)) pending.push_back(m->left.node());
    if (op_has_right(m->type_of_operation)) pending.push_back(m->right.node());
  }
  return true;
}

expression_node* alg_copy_rehashed(const expression_node* tree) {
  expression_node* c = expr_copy(tree);
  // This rehash keeps division marks, so any that the copy carries remain in place.
  alg_rehash_tree(c);
  return c;
}

expression_node* alg_typed_true(int32_t type) {
  expression_node* t = logical_make_true();
  // The type is replaced on the finished node, so the literal can stand in for a relation of that
  // type.
  t->type = type;
  alg_hash_expr(t);
  return t;
}

expression_node* alg_typed_false(int32_t type) {
  expression_node* f = logical_make_false();
  f->type = type;
  alg_hash_expr(f);
  return f;
}

// The same operators that alg_is_atom leaves to its `other` argument; a change to one list has to
// be made in both.
bool alg_is_opaque_op(int32_t op) {
  switch (op) {
    case op_member: case op_deref: case op_address: case op_subscript: case op_paren: case op_substring: case op_call:
    case op_intrinsic_call: case op_subroutine_call:
      return true;
    default:
      return false;
  }
}

}  // namespace lor
