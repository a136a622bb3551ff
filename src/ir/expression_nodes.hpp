// Expression nodes (module Exprutil): the record of every expression tree of the IR, its registry
// "expression nodes" (500 per chunk) with a free list of its own, and the number conversions.
//
// A node names its operation by an operator code (0..266), carries a type code (0..27) and a
// shape, and holds at most two operands, `left` and `right`. Whether a field holds an operand
// (a node) or a payload (a symbol number, a constant value, an intrinsic code, a C type, a block)
// is decided by the operand tables of the operator (operator_tables.hpp), never by the field.
// Each such field is one pointer-sized word; its typed reads and writes go through the node's
// accessors (left_node, left_value ...), which check the tables in checked builds. The three
// scratch words are plain words with typed accessors, which phases use for parent links and
// per-pass numbers.
//
// Nodes of a unit live until they are freed or the unit's reset (expr_pool_reset). A freed node
// has operator 0 and is handed out again before the registry grows.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/thing_manager.hpp"
#include "ir/operator_tables.hpp"

namespace lor {

struct block_record;
struct c_type_node;
struct expression_node;

// Shape codes.
enum : int32_t {
  expr_shape_none = 0,    // not yet known, or none
  expr_shape_array = 1,   // array, or array-valued through a pointer
  expr_shape_scalar = 2,
  expr_shape_marked = 3,  // a scalar that a phase singles out
};

// One word that holds a node or a payload. Integer payloads are stored sign-extended, so that a
// word compares equal to another exactly when both hold the same node or the same payload.
class expr_word {
 public:
  bool is_set() const { return raw_ != 0; }

  expression_node* node() const { return reinterpret_cast<expression_node*>(raw_); }
  void set_node(expression_node* n) { raw_ = reinterpret_cast<std::uintptr_t>(n); }

  // Integer payloads: constant values, symbol numbers, intrinsic codes, labels, directive codes,
  // block numbers, signs.
  int32_t value() const { return static_cast<int32_t>(raw_); }
  void set_value(int32_t v) { raw_ = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v)); }

  c_type_node* ctype() const { return reinterpret_cast<c_type_node*>(raw_); }
  void set_ctype(c_type_node* t) { raw_ = reinterpret_cast<std::uintptr_t>(t); }
  block_record* block() const { return reinterpret_cast<block_record*>(raw_); }
  void set_block(block_record* b) { raw_ = reinterpret_cast<std::uintptr_t>(b); }
  // Any other record a payload may point to (the C layer's constant-string record).
  template <class T> T* pointer() const { return reinterpret_cast<T*>(raw_); }
  template <class T> void set_pointer(T* p) { raw_ = reinterpret_cast<std::uintptr_t>(p); }

  std::uintptr_t raw() const { return raw_; }
  void set_raw(std::uintptr_t r) { raw_ = r; }
  void clear() { raw_ = 0; }

  friend bool operator==(expr_word a, expr_word b) { return a.raw_ == b.raw_; }

 private:
  std::uintptr_t raw_ = 0;
};

// Stops the run with the internal error 190156: the operand field `side` ('L' or 'R') of a node
// of operator op was used against the operand tables (what: "node read", "node write", "payload
// read"); the text is, for example, "op 182 left: node read".
[[noreturn]] void expr_operand_misuse(int32_t op, char side, const char* what);

// Whether the operand accessors check the operand tables: in builds without NDEBUG (the debug and
// sanitizer builds). Release builds compile them to the plain word accesses.
#ifdef NDEBUG
inline constexpr bool expr_operands_checked = false;
#else
inline constexpr bool expr_operands_checked = true;
#endif

struct expression_node {
  expr_word scratch0;         // free for the phases; a parent link when a pass threads one; the
                              // next reference atom of the symbol during dependence analysis
  expr_word scratch1;         // free for the phases; the item number of a reference atom
  expr_word scratch2;         // free for the phases; the symbolic algebra's signature
  int32_t type_of_operation;  // the operator code
  int32_t type;               // the type code of the value
  int32_t shape;
  int32_t reserved;           // fills the record to whole words; cleared with it
  expr_word right;            // while the node is free: the next free node
  expr_word left;

  // Typed access to `left` and `right`. A field holds an operand exactly when the operand tables
  // mark it for the node's operator; otherwise it may hold a payload. The node accessors
  // (left_node, set_left_node ...) are for operand fields; the payload accessors (left_value,
  // left_ctype, left_block, right_pointer ...) for the other fields. With expr_operands_checked a
  // node read or write of an unmarked field, and a payload read of a marked one, stop the run
  // through expr_operand_misuse. The word itself does not know its node, so the check lives here
  // and costs one table look-up in checked builds and nothing otherwise. Payload writes are not
  // checked: a node being rebuilt may get its payload before its operator. Copying, comparing and
  // clearing whole words (left == other.left, left.clear(), left.raw()) need no operator.
  // Walks that hold a field as the place of a subtree take it with left_slot() / right_slot().
  expression_node* left_node() const { return check_node('L'), left.node(); }
  expression_node* right_node() const { return check_node('R'), right.node(); }
  void set_left_node(expression_node* n) { check_node('L', "node write"), left.set_node(n); }
  void set_right_node(expression_node* n) { check_node('R', "node write"), right.set_node(n); }
  expr_word* left_slot() { return check_node('L'), &left; }
  expr_word* right_slot() { return check_node('R'), &right; }

  int32_t left_value() const { return check_payload('L'), left.value(); }
  int32_t right_value() const { return check_payload('R'), right.value(); }
  void set_left_value(int32_t v) { left.set_value(v); }
  void set_right_value(int32_t v) { right.set_value(v); }
  c_type_node* left_ctype() const { return check_payload('L'), left.ctype(); }
  void set_left_ctype(c_type_node* t) { left.set_ctype(t); }
  block_record* left_block() const { return check_payload('L'), left.block(); }
  void set_left_block(block_record* b) { left.set_block(b); }
  // An integer constant (182) has no operand fields; its right field may hold its C type chain
  // (nil: the standard type of its IR type). The read checks the operator in checked builds.
  c_type_node* constant_ctype() const { return check_constant(), right.ctype(); }
  void set_constant_ctype(c_type_node* t) { right.set_ctype(t); }
  template <class T> T* left_pointer() const { return check_payload('L'), left.pointer<T>(); }
  template <class T> T* right_pointer() const { return check_payload('R'), right.pointer<T>(); }
  template <class T> void set_left_pointer(T* p) { left.set_pointer(p); }
  template <class T> void set_right_pointer(T* p) { right.set_pointer(p); }

 private:
  bool marked(char side) const {
    return side == 'L' ? op_has_left(type_of_operation) : op_has_right(type_of_operation);
  }
  void check_node(char side, const char* what = "node read") const {
    if constexpr (expr_operands_checked) {
      if (!marked(side)) expr_operand_misuse(type_of_operation, side, what);
    }
  }
  void check_constant() const {
    if constexpr (expr_operands_checked) {
      if (type_of_operation != op_constant) expr_operand_misuse(type_of_operation, 'R', "payload read");
    }
  }
  void check_payload(char side) const {
    if constexpr (expr_operands_checked) {
      if (marked(side)) expr_operand_misuse(type_of_operation, side, "payload read");
    }
  }
};
static_assert(sizeof(expression_node) % thing_word_bytes == 0);

constexpr int32_t expr_nodes_per_chunk = 500;

// A node: the head of the free list, else a new thing of the registry (which counts it in
// expr_node_count). With zero set every field is cleared.
expression_node* expr_new_node(bool zero);
// Gives one node back to the free list (operator 0) and sets the variable to nil; nil does nothing.
// An operator-266 node first passes its string record to the C layer's free hook.
void expr_free_node(expression_node*& node);
// Frees every node of the tree, through the marked operand fields. Trees must not share nodes.
void expr_free_tree(expression_node* root);
// expr_free_tree, then the variable := nil; nil does nothing.
void expr_dispose(expression_node*& node);

// The node's thing number; 0 for nil. A node outside the registry gives -1 when quiet, else the
// internal error "ptr_to_num".
int32_t expr_ptr_to_num(const expression_node* node, bool quiet);
// The node of a number; nil for 0; a number without storage gives nil when missing is allowed,
// else the run stops in the registry.
expression_node* expr_num_to_ptr(int32_t number, bool missing_allowed);
bool expr_pointer_valid(const expression_node* node);

// Nodes taken from the registry in this unit.
int32_t expr_node_count();

// The per-unit reset: a new registry, count 0, free list empty; before expression_nodes_module_init the
// internal error "exprutil not allocated".
thing_id expr_pool_reset();
// Module set-up: the result-type table, the registry, count 0, free list empty.
void expression_nodes_module_init();
bool expression_nodes_initialised();
void expression_nodes_set_initialised(bool value);
// Empties the free list (the operand tables' initialiser does it too).
void expr_free_list_clear();

// The stack of the walks over trees: the first entries in place, more on the heap only for the
// trees that need them.
template <class T, int32_t N = 32> class expr_walk_stack {
 public:
  bool empty() const { return size_ == 0; }
  void push(const T& v) {
    if (size_ < N)
      small_[size_] = v;
    else
      large_.push_back(v);
    ++size_;
  }
  T pop() {
    --size_;
    if (size_ < N) return small_[size_];
    T v = large_.back();
    large_.pop_back();
    return v;
  }
  // The entry on top; valid until the next push.
  T& top() { return size_ <= N ? small_[size_ - 1] : large_.back(); }

 private:
  T small_[N]{};
  std::vector<T> large_;
  int32_t size_ = 0;
};

// Reports the internal error 190156 with the text; the run stops.
[[noreturn]] void expr_internal_error(const char* text);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void expression_nodes_module_reset();

}  // namespace lor
