// Algebrabase: the terms of the symbolic algebra and their signatures.
//
// The algebra works in place on the IR's own expression nodes; it has no term type of its own. Every
// node of a term carries its `algebra_signature` in its third scratch word: value 1 the call flag
// (a call or call-like node: the term may not be copied, dropped or moved), 2 the infinity flag,
// 4 and 8 the rational- and integral-division marks of the normaliser, bits 4 to 31 a structural
// hash over operator codes, symbol numbers, constant values and block numbers (never addresses),
// so that term order, and with it the printed C, is the same from run to run. The hash of a node
// is computed from its operands' stored signatures; any change below a node needs a rehash of the
// path up to it before terms are compared or sorted. Equal trees hash alike; the hash only ever
// proves inequality.
//
// Special nodes the algebra adds: integer constants of any type code (182, value in `left`),
// infinities (263, sign -1, 0 or +1 in `left`; 0 is the unsigned infinity, a value of unknown sign
// and size), ranges (264, lower end left, upper end right) and the iteration number of a loop
// (177, the loop's block in `left`).
//
// Walks over whole trees use explicit stacks, so that a sum of many thousand terms (left- or
// right-nested) does not deepen the call stack.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/rtlib.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

struct block_record;

// Signature bits.
constexpr std::uint32_t alg_sig_call = 1;
constexpr std::uint32_t alg_sig_infinity = 2;
constexpr std::uint32_t alg_sig_rational_mark = 4;
constexpr std::uint32_t alg_sig_integral_mark = 8;
constexpr std::uint32_t alg_sig_division_marks = 12;
constexpr std::uint32_t alg_sig_flag_bits = 15;

// A place that holds a term: a variable of the caller or an operand word of a node. Operations on
// cells may replace the term the cell holds.
class alg_cell {
 public:
  alg_cell(expression_node*& variable) : variable_(&variable) {}  // NOLINT: a variable is a cell
  explicit alg_cell(expr_word* word) : word_(word) {}
  expression_node* get() const { return variable_ != nullptr ? *variable_ : word_->node(); }
  void set(expression_node* node) const {
    if (variable_ != nullptr)
      *variable_ = node;
    else
      word_->set_node(node);
  }

 private:
  expression_node** variable_ = nullptr;
  expr_word* word_ = nullptr;
};
// The cells of a node's operands (the operator must have them).
inline alg_cell alg_left_cell(expression_node* node) { return alg_cell(node->left_slot()); }
inline alg_cell alg_right_cell(expression_node* node) { return alg_cell(node->right_slot()); }

// Calls visit(cell, node) for every non-null cell of the tree below root after the cells of its
// operands (post order on an explicit stack, so a chain of any length is safe); left_first
// finishes the left operand before the right one. The visit may replace the cell's node.
template <class Visit> void alg_post_order_cells(alg_cell root, bool left_first, Visit&& visit) {
  struct item {
    alg_cell cell;
    bool post;
  };
  std::vector<item> stack{{root, false}};
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    expression_node* n = it.cell.get();
    if (n == nullptr) continue;
    if (it.post) {
      visit(it.cell, n);
      continue;
    }
    const int32_t op = n->type_of_operation;
    stack.push_back({it.cell, true});
    const bool left = op_has_left(op);
    const bool right = op_has_right(op);
    if (left_first) {
      if (right) stack.push_back({alg_right_cell(n), false});
      if (left) stack.push_back({alg_left_cell(n), false});
    } else {
      if (left) stack.push_back({alg_left_cell(n), false});
      if (right) stack.push_back({alg_right_cell(n), false});
    }
  }
}

// --- Signature access (a null node reads as signature 0). ---

// Inline: the sorts and comparisons read a signature at every step.
inline std::uint32_t alg_signature(const expression_node* node) {
  return node != nullptr ? static_cast<std::uint32_t>(node->scratch2.raw()) : 0;
}
// The signature without bits 0 to 3.
inline std::uint32_t alg_hash_of(const expression_node* node) { return alg_signature(node) & ~alg_sig_flag_bits; }
inline std::uint32_t alg_store_signature(expression_node* node, std::uint32_t value) {
  if (node != nullptr) node->scratch2.set_raw(value);
  return value;
}
// Computes the node's signature from its own fields and its operands' stored signatures, stores
// it and returns it. Hashing a loop node (175 to 177) whose word is no block stops the run in the
// block numbering.
std::uint32_t alg_hash_expr(expression_node* node);
// True when the call flag is clear: the term may be copied, dropped or moved.
bool alg_is_constant_expr(const expression_node* node);
bool alg_is_infinity_flagged(const expression_node* node);
// A quotient (14) carrying the rational (integral) division mark.
bool alg_has_rational_mark(const expression_node* node);
bool alg_has_integral_mark(const expression_node* node);
// clear = false sets the mark, true clears it; stores and returns the signature.
std::uint32_t alg_set_rational_mark(expression_node* node, bool clear);
std::uint32_t alg_set_integral_mark(expression_node* node, bool clear);
std::uint32_t alg_clear_division_marks(expression_node* node);
std::uint32_t alg_sig_set_call_flag(std::uint32_t value);
std::uint32_t alg_sig_set_infinity_flag(std::uint32_t value);

// --- Tree upkeep. ---

// Every signature of the tree to 0 (operands before the node).
void alg_clear_signatures(expression_node* node);
// Rehashes every node of the tree, operands before the node.
void alg_rehash_tree(expression_node* node);
// alg_clear_signatures and then alg_rehash_tree, in one walk: every signature computed afresh,
// the division marks gone.
void alg_rehash_tree_cleared(expression_node* node);
// Whether every node of the tree is a constant expression, so that copies of it may stand for it.
bool alg_is_replicable(const expression_node* tree);
// A copy of the tree with its signatures computed.
expression_node* alg_copy_rehashed(const expression_node* tree);
// The logical constants of the model, of the given type code, hashed.
expression_node* alg_typed_true(int32_t type);
expression_node* alg_typed_false(int32_t type);
// Operators whose operands the normaliser leaves alone (members, dereferences, subscripts,
// parentheses, calls).
bool alg_is_opaque_op(int32_t op);
// Rehashes a chain linked through right operands, the last element first.
void alg_rehash_chain(expression_node* node);
// Walks from the term in cell towards target (through right operands when via_right, else left
// operands). With remove the target is replaced by its only remaining operand (by nothing when it
// has none; it stays when it has both) and every node on the way back that lost an operand is
// replaced by the other one; replaced nodes are freed singly. Every node left on the path is
// rehashed on the way back. A target not on the path changes nothing but the rehash.
void alg_splice_path(alg_cell cell, expression_node* target, bool remove, bool via_right);
// Gives the term in cell the C type of reference when both have C types and they are not
// compatible (or the term is a pointer whose chain is not exactly the reference's): the term is
// converted to it (a cast node, or a constant of that type) and its tree rehashed.
void alg_match_ctype(alg_cell cell, const expression_node* reference, int32_t context);
// The type C compares the two operands of a relation in (the usual binary conversions of their C
// types); nil when either has no C type (code from Fortran, or built by a phase).
c_type_node* alg_relation_ctype(const expression_node* a, const expression_node* b);
// Whether C compares the operands as unsigned integers. Unsigned arithmetic wraps, so no rewrite
// that assumes a sum does not overflow (a < b as b - a > 0) may apply to them.
bool alg_relation_unsigned(const expression_node* a, const expression_node* b);
// Converts the operand in cell to the comparison type when its own C type differs (a short or an
// unsigned short compared as int), so that folding computes in the promoted type.
void alg_promote_to(alg_cell cell, c_type_node* type);
// Whether the tree computes or compares in an unsigned integer type: a relation whose operands
// compare unsigned, or a sum, difference, product, quotient or negation of an unsigned type. The
// algebra computes with mathematical integers, so a truth it finds for such a tree can be wrong.
bool alg_has_unsigned_arithmetic(const expression_node* root);
// Prepares an integer range for negation (or a product with a negative factor): a range without
// a lower bound holds the most negative value, whose negation wraps to itself (the host compiles
// with wrapping signed arithmetic), so the negated range is bounded neither way: its upper end
// becomes +infinity. Ranges of real type and ranges with a lower bound are left as they are.
void alg_widen_range_for_negation(expression_node* range);

// --- Makers (new nodes, hashed). ---

// An integer constant (182) of the value and the type code.
expression_node* alg_make_node(int32_t value, int32_t type);
// An infinity (263) of sign -1, 0 or +1.
expression_node* alg_make_infinity(int32_t sign);
// The iteration number (177) of the loop, typed as the loop's index.
expression_node* alg_make_ci_node(block_record* loop_block);

// --- Constant tests (a null node gives false; outputs are written only on success unless said). ---

bool alg_get_constant(const expression_node* node, int32_t& value);
bool alg_is_constant_value(const expression_node* node, int32_t value);
// An integer constant of an integer type (11 to 16); value is written for every constant.
bool alg_get_integer_constant(const expression_node* node, int32_t& value);
bool alg_is_integer_constant_value(const expression_node* node, int32_t value);
// An integer-typed quotient (14) whose divisor is an integer constant: the divisor's value.
bool alg_get_divisor_constant(const expression_node* node, int32_t& value);
bool alg_get_infinity_sign(const expression_node* node, int32_t& sign);
// Operator 182, 183, 219 or 265.
bool alg_is_literal_constant(const expression_node* node);

// --- Comparison and rewriting. ---

// Structural equality: hashes, operators and type codes first, then the operands and the data
// words. Two distinct infinities never compare equal; two null terms do.
bool alg_exprs_equal(const expression_node* a, const expression_node* b);
// The negated term, rehashed; may be a new root (a product with -1 for the general case).
expression_node* alg_negate(expression_node* node, int32_t context);
// Whether some 175 or 177 node of the tree holds the block.
bool alg_refers_to_loop(const expression_node* node, const block_record* loop_block);
// Whether the tree holds var: a symbol reference (1 to 4, by symbol) or an iteration node (177, by
// block).
bool alg_contains_var(alg_cell cell, const expression_node* var);
// Replaces every node matching var by a fresh copy of replacement (the old node disposed); true
// when something was replaced. Does not rehash.
bool alg_substitute_var(alg_cell cell, const expression_node* var, const expression_node* replacement);
// The degree of expr in var (a symbol reference or an iteration node); 0 for anything else.
int32_t alg_var_degree(const expression_node* expr, const expression_node* var);
// The degree of expr in the symbol or the loop's iteration number.
int32_t alg_degree_in(const expression_node* expr, int32_t symbol, const block_record* block);
// The argument of a one-cell argument list (operator 72).
bool alg_single_argument(const expression_node* list, expression_node*& argument);
// The two arguments of a two-cell argument list.
bool alg_two_arguments(const expression_node* list, expression_node*& first, expression_node*& second);

// --- Integer operations and counters. ---

// out := the next identifier (the first is 1).
void alg_new_id(int32_t& out);
// Copies name to the front of the field and fills the rest with the next numbered-name counter,
// right-aligned and padded with '0' (T, a field of 8 and counter 12 give "T0000012"); digits that
// do not fit are lost from the left.
void alg_numbered_name(counted_string name, char* field, int32_t field_length);
// The integer square root by binary search (exact for squares; 0 below 1).
int32_t alg_isqrt(int32_t n);
// Greatest common divisor of |a| and |b|; gcd(x, 0) = |x|.
int32_t alg_gcd(int32_t a, int32_t b);
// The block or its first ancestor that has loop information; the unit's outermost block when none.
block_record* alg_enclosing_loop(block_record* block);
// The loop that encloses both blocks (as alg_enclosing_loop gives it); nil when none.
block_record* alg_common_loop(block_record* a, block_record* b);

// Empty hooks.
void alg_empty_hook();
void alg_trace_hook(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

// --- State. ---

// The start-up of each input file: both counters 0, the digit table, the printer's scratch words.
void algebra_base_module_init();
bool algebra_base_initialised();
// The digit table "0123456789ABCDEF" the initialiser fills.
const char* alg_digit_table();
// Back to the start values (tests start each case clean).
void algebra_base_module_reset();

}  // namespace lor
