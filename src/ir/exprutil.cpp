/*
 * Builds, copies, compares and rewrites expression trees, and finds the symbol that a header
 * statement names. Constructors take a zeroed node from the registry and set its operator before
 * its operands, because the operand accessors check against it. Walks ask the operator tables
 * which fields hold operands and keep waiting subtrees on an explicit stack; only the copy
 * recurses, once its stack is full. Comparison runs on module state: expr_match stores six
 * switches, and expr_compare reads them at each level. Parenthesis removal works on addresses of
 * fields, so a replacement is linked into the parent at once.
 */
#include "ir/exprutil.hpp"

#include <utility>

#include "foundation/type_code_names.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// All false is the strict comparison. expr_match fills this by position from six bools, so the
// field order must follow its parameter order; a swap would still compile.
struct compare_switches {
  bool compare_scratch = false;
  bool ref2_as_1 = false;
  bool refs_alike = false;
  bool constant_values = false;
  bool integer_constants = false;
  bool scalar_refs = false;
};

struct exprutil_build_state {
  compare_switches sw;
};
// Nothing saves or restores this between comparisons. Code called while a comparison runs must not
// start an expr_match with other switches, since the outer one would go on under the new ones.
exprutil_build_state state;

// How many left operands one expr_copy_walk call can keep waiting. A smaller number costs more
// recursion but gives the same copy.
constexpr int32_t copy_stack_size = 10;

bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool is_reference(int32_t op) { return op_is_reference(op); }

}  // namespace

void exprutil_clear_switches() { state = exprutil_build_state{}; }

// --- Constructors. ---

expression_node* expr_make_op(expression_node* left, int32_t op, expression_node* right) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  // A missing operand of a one-operand operator leaves its field zero; a node given for a field
  // that holds no operand is the caller's fault (stopped in checked builds).
  if (left != nullptr || op_has_left(op)) n->set_left_node(left);
  if (right != nullptr || op_has_right(op)) n->set_right_node(right);
  // Only a marked operand counts as missing, so a one-operand operator passes on to typing with
  // its unmarked field nil. An incomplete node returns here and is not typed.
  if ((op_has_left(op) && left == nullptr) || (op_has_right(op) && right == nullptr)) {
    n->type = type_none;
    n->shape = op == op_section ? 1 : 0;
    return n;
  }
  expr_set_refresh_symbol_types(false);
  expr_set_type(n);
  expr_set_shape(n);
  return n;
}

expression_node* expr_make_int_constant(int32_t value) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_constant;
  n->set_left_value(value);
  n->shape = expr_shape_scalar;
  n->type = type_int;
  return n;
}

// The constant's payload is an integer, which has no negative zero, so -0.0 is built as op_negate
// over the constant 0. The operand gets its type before expr_make_op, so that typing sees it; the
// result's type is set afterwards and overrides whatever typing chose.
expression_node* expr_make_sum_identity(int32_t type) {
  expression_node* zero = expr_make_int_constant(0);
  if (!type_is_real(type)) return zero;
  zero->type = type;
  expression_node* negative = expr_make_op(nullptr, op_negate, zero);
  negative->type = type;
  return negative;
}

expression_node* expr_make_symref_typed(int32_t symbol, int32_t op, int32_t type, int32_t shape) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->set_right_value(symbol);
  // One missing value discards both: type 14 with shape 0 on symbol 7 takes type and shape from
  // symbol 7. A number below 1 is not looked up and keeps the arguments, zeros included.
  if ((type != type_none && shape != 0) || symbol < 1) {
    n->type = type;
    n->shape = shape;
  } else {
    const symbol_record* s = sym_fetch(symbol);
    n->type = s->type;
    n->shape = s->shape;
  }
  return n;
}

expression_node* expr_make_symref(int32_t symbol, int32_t op) { return expr_make_symref_typed(symbol, op, 0, 0); }

expression_node* expr_make_call(int32_t code, expression_node* list, bool retype) {
  std::uint32_t flags = 0;
  intrinsic_flags(code, flags);
  expression_node* n = expr_new_node(true);
  n->type_of_operation = (flags & intrinsic_flag_operator_259) != 0 ? op_intrinsic_call2 : op_intrinsic_call;
  n->set_left_value(code);
  n->set_right_node(list);
  // expr_set_shape is not called in this function, so the call starts from the shape of the first
  // argument cell. With an empty list the zeroed node enters typing with shape 0.
  if (list != nullptr) n->shape = list->shape;
  if (retype)
    expr_retype_tree(n, false, 0, false);
  else
    expr_set_type(n);
  intrinsic_mark_used(code);
  return n;
}

expression_node* expr_make_call_n(int32_t code, int32_t n, expression_node* a1, expression_node* a2,
                                  expression_node* a3, expression_node* a4, expression_node* a5) {
  expression_node* const args[5] = {a1, a2, a3, a4, a5};
  if (n > 5) n = 5;
  expression_node* list = nullptr;
  // Built from the last argument backwards, because each cell takes its successor as right
  // operand. For n = 2 the cells are (a2, nil), then (a1, (a2, nil)). An n of 0 or less leaves the
  // list nil; a nil argument among the first n still gets a cell.
  for (int32_t k = n - 1; k >= 0; --k) list = expr_make_op(args[k], op_list, list);
  return expr_make_call(code, list, false);
}

expression_node* expr_make_call1(expression_node* argument) {
  if (argument == nullptr) expr_internal_error("expr_nil passed");
  return expr_make_call_n(3, 1, argument);
}

expression_node* expr_make_pair(int32_t left_word, expression_node* right) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_clause;
  n->set_left_value(left_word);
  n->set_right_node(right);
  return n;
}

expression_node* expr_make_not(expression_node* expression) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_not;
  n->set_right_node(expression);
  // The type is carried over without a typing call, and a nil operand gives type 0.
  n->type = expression != nullptr ? expression->type : 0;
  n->shape = expr_shape_scalar;
  return n;
}

// --- Copy. ---

expression_node* expr_copy(const expression_node* tree) { return expr_copy_walk(tree); }

// Each stack entry pairs a new, still unfilled node with its source. Filling copies the whole
// record, whose operand words then still point into the source tree, and replaces those words by
// new nodes. A node is linked to its parent before it is filled, so the left operands can wait
// while the loop runs down the right ones.
expression_node* expr_copy_walk(const expression_node* tree) {
  if (tree == nullptr) return nullptr;
  struct pending {
    expression_node* copy;
    const expression_node* source;
  };
  pending stack[copy_stack_size];
  int32_t count = 0;
  // Zeroing is not needed: the record assignment below overwrites every field before any is read.
  expression_node* root = expr_new_node(false);
  stack[count++] = {root, tree};
  while (count > 0) {
    --count;
    expression_node* n = stack[count].copy;
    const expression_node* o = stack[count].source;
    while (n != nullptr) {
      *n = *o;
      const int32_t op = o->type_of_operation;
      if (op_has_left(op)) {
        if (o->left.is_set()) {
          // In a chain of 12 cells that all have a left operand, the first 10 left operands wait
          // on the stack and those of cells 11 and 12 are copied by recursion.
          if (count < copy_stack_size) {
            expression_node* l = expr_new_node(false);
            stack[count++] = {l, o->left_node()};
            n->set_left_node(l);
          } else {
            n->set_left_node(expr_copy(o->left_node()));
          }
        }
        // The right field is followed whatever the right table says.
        if (o->right.is_set()) {
          expression_node* r = expr_new_node(false);
          n->set_right_node(r);
          n = r;
          o = o->right_node();
        } else {
          n = nullptr;
        }
      } else if (op_has_right(op) && o->right.is_set()) {
        expression_node* r = expr_new_node(false);
        n->set_right_node(r);
        n = r;
        o = o->right_node();
      } else {
        // The copied word points to the same record as the source, so the hook is called once for
        // each string node copied.
        if (op == op_string_constant) upcall::conststr_hook_a(o->right_pointer<conststr_record>());
        n = nullptr;
      }
    }
  }
  return root;
}

// --- Comparison. ---

int32_t expr_match(const expression_node* a, const expression_node* b, bool compare_scratch, bool ref2_as_1,
                   bool refs_alike, bool constant_values, bool integer_constants, bool scalar_refs) {
  state.sw = compare_switches{compare_scratch, ref2_as_1, refs_alike, constant_values, integer_constants, scalar_refs};
  int32_t result = expr_compare(a, b);
  // Only the root of a is tested here; an empty op_unmatched node deeper in the tree gets no
  // special treatment.
  if (result == 0 && a != nullptr && a->type_of_operation == op_unmatched && !a->left.is_set() && !a->right.is_set())
    result = 3;
  return result;
}

bool expr_constant_value(const expression_node* expression, int32_t& value, int32_t mode_mask) {
  // Failure has two signs, a false return and an ok that stays 0, and both give false. Use value
  // only after a true result.
  std::uint8_t ok = 0;
  if (!upcall::cexpr_eval_constant(expression, ok, value, 0, 0, mode_mask)) return false;
  return ok != 0;
}

// Looks only at the node's own payload, choosing the field by a's operator, so the caller must
// first have matched the operators. Reference operators that the switches treat as one share a
// case here. Operators without a case compare as true and are decided by type, shape and operands.
bool expr_compare_leaves(const expression_node* a, const expression_node* b) {
  const int32_t op = a->type_of_operation;
  switch (op) {
    case op_type_carrier: return a->type == b->type && a->shape == b->shape;
    case op_type_carrier2: return a->type == b->type;
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_stmt_function: case op_label_ref:
    case op_ref_other: case op_alt_return_label: case op_rlp: case op_event_action: case op_typed_literal:
    case op_string_constant:
      return a->right == b->right;
    // Only the low 16 bits count: 0x10005 and 0x5 agree.
    case op_payload_leaf: return (a->right.raw() & 0xFFFFu) == (b->right.raw() & 0xFFFFu);
    case op_ref_counted: case op_csg: case op_csu: case op_constant_leaf:
      return a->right == b->right && a->left == b->left;
    case op_payload_item2: return (a->left.raw() & 0xFFu) == (b->left.raw() & 0xFFu);
    case op_intrinsic_name: case op_cast: case op_intrinsic_call: case op_argument_holder: case op_placeholder:
    case op_payload_item: case op_decl_item: case op_c_reduction: case op_new_reduction: case op_reflexive_assign:
    case op_a_reduction: case op_clause: case op_file_unit: case op_file_tape: case op_vstride: case op_data:
    case op_v_reduction: case op_c_array_reduction: case op_search_call: case op_struct_value: case op_intrinsic_call2:
    case op_transparent: case op_infinity:
      return a->left == b->left;
    default:
      if (op >= op_loop_sdi && op <= op_array_reference_form) return a->left == b->left;
      return true;
  }
}

namespace {

// The comparison of one level: 0 when the two nodes agree at their own level, 3 when they differ,
// 1 when they agree and their operands decide.
int32_t compare_level(const expression_node* a, const expression_node* b, const compare_switches& sw) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 3;
  // Must come before the operator test, which would tell a reference and a constant apart. A
  // reference that evaluates to 5 agrees with the constant 5 in either order, without a look at
  // scratch words, type or shape.
  if (sw.constant_values) {
    int32_t v = 0;
    if (a->type_of_operation == op_ref_use && b->type_of_operation == op_constant &&
        expr_constant_value(a, v, 0x7ffff) && v == b->left_value())
      return 0;
    if (b->type_of_operation == op_ref_use && a->type_of_operation == op_constant &&
        expr_constant_value(b, v, 0x7ffff) && v == a->left_value())
      return 0;
  }
  if (sw.compare_scratch && !(a->scratch0 == b->scratch0)) return 3;
  int32_t op_a = a->type_of_operation;
  int32_t op_b = b->type_of_operation;
  // Only the local codes are changed; the nodes keep their operators. refs_alike takes precedence
  // over ref2_as_1.
  if (sw.refs_alike) {
    if (is_reference(op_a)) op_a = op_ref_use;
    if (is_reference(op_b)) op_b = op_ref_use;
  } else if (sw.ref2_as_1) {
    if (op_a == op_ref_def) op_a = op_ref_use;
    if (op_b == op_ref_def) op_b = op_ref_use;
  }
  if (op_a != op_b) return 3;
  // Returning before the payload comparison is what lets different symbols agree. The operators
  // must already be equal after the switches.
  if (is_reference(op_a) && sw.scalar_refs && a->shape == 2 && b->shape == 2) return 0;
  if (!expr_compare_leaves(a, b)) return 3;
  const int32_t own = a->type_of_operation;
  // The two carrier operators had their type, and for the first also the shape, compared as
  // payload. Testing again here would make op_type_carrier2 depend on its shape.
  if (own != op_type_carrier && own != op_type_carrier2 && !(a->type == b->type && a->shape == b->shape)) {
    // With integer_constants set, constants of types 11 and 14 pass if their shapes agree.
    const bool alike_constants = own == op_constant && b->type_of_operation == op_constant &&
                                 is_integer_type(a->type) && is_integer_type(b->type) && a->shape == b->shape &&
                                 sw.integer_constants;
    if (!alike_constants) return 3;
  }
  return 1;
}

}  // namespace

int32_t expr_compare(const expression_node* a, const expression_node* b) {
  // Every test is a condition on one level, so the levels may be visited in any order: the right
  // operands in this loop, the left ones from a work list.
  expr_walk_stack<std::pair<const expression_node*, const expression_node*>> lefts;
  while (true) {
    const int32_t level = compare_level(a, b, state.sw);
    if (level == 3) return 3;
    bool next = false;
    if (level == 1) {
      // The operator after the reference switches: both nodes have it.
      int32_t op = a->type_of_operation;
      // Must stay in step with the mapping in compare_level, which has accepted the two nodes
      // under it.
      if (state.sw.refs_alike ? is_reference(op) : (state.sw.ref2_as_1 && op == op_ref_def)) op = op_ref_use;
      // Nil operands are pushed as well, so that nil against a node is found different when the
      // pair is popped.
      if (op_has_left(op)) lefts.push({a->left_node(), b->left_node()});
      if (op_has_right(op)) {
        a = a->right_node();
        b = b->right_node();
        next = true;
      }
    }
    if (!next) {
      if (lefts.empty()) return 0;
      const auto pair = lefts.pop();
      a = pair.first;
      b = pair.second;
    }
  }
}

// --- Tree services. ---

expression_node* expr_find_parent(expression_node* tree, const expression_node* node) {
  if (tree == nullptr) return nullptr;
  expr_walk_stack<expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    // The test looks at the fields of the popped node, so asking for the root itself, which no
    // field of the tree holds, gives nil.
    expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    const bool has_left = op_has_left(op);
    const bool has_right = op_has_right(op);
    if ((has_left && n->left_node() == node) || (has_right && n->right_node() == node)) return n;
    // Depth first, left before right.
    if (has_right && n->right.is_set()) stack.push(n->right_node());
    if (has_left && n->left.is_set()) stack.push(n->left_node());
  }
  return nullptr;
}

bool expr_references_symbol(int32_t symbol, const expression_node* tree) {
  if (tree == nullptr) return false;
  expr_walk_stack<const expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    // The operator is tested first because in other nodes the right field may hold a node, whose
    // address must not be read as a symbol number.
    if ((is_reference(op) || op == op_ref_other || op == op_ref_counted) && n->right_value() == symbol) return true;
    if (op == op_struct_value && n->left_value() == symbol) return true;
    if (op_has_right(op) && n->right.is_set()) stack.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) stack.push(n->left_node());
  }
  return false;
}

void expr_unwrap_all_parentheses(expression_node*& node) {
  // Addresses of fields wait here, so a replacement lands directly in the parent. They stay valid
  // because a parenthesis node is removed before its own fields could be pushed.
  expr_walk_stack<expr_word*> fields;
  // The variable itself is a field holding a node: take it through a word of its own.
  expr_word top;
  top.set_node(node);
  fields.push(&top);
  while (!fields.empty()) {
    expr_word* f = fields.pop();
    expression_node* n = f->node();
    while (n != nullptr && n->type_of_operation == op_paren) {
      // Read before the node is freed: its right field then becomes the free-list link, and
      // expr_free_node sets n to nil.
      expression_node* inner = n->right_node();
      expr_free_node(n);
      f->set_node(inner);
      n = inner;
    }
    if (n == nullptr) continue;
    if (op_has_right(n->type_of_operation) && n->right.is_set()) fields.push(n->right_slot());
    if (op_has_left(n->type_of_operation) && n->left.is_set()) fields.push(n->left_slot());
  }
  node = top.node();
}

namespace {

// Operands that lose their parentheses even with keep. As op_paren is among them, doubled ones
// collapse: ((a + b)) loses the outer pair, and the inner pair stays because its operand is the
// sum.
bool keeps_no_parentheses(int32_t op) {
  return is_reference(op) || op == op_concat || op == op_member || op == op_deref || op == op_subscript ||
         op == op_paren || op == op_substring || op == op_call || op == op_constant;
}

// Operators that strip_field treats as list cells, with an element in left and the rest of the
// chain in right.
bool list_like(int32_t op) {
  return (op >= op_bracket_subscript && op <= op_section2) || op == op_list || (op >= op_io_access &&
         op <= op_io_items_last) || (op >= op_do_initial && op <= op_list_item) || (op >= op_io_action &&
         op <= op_io_write);
}

// Replaces the parenthesis nodes that stand directly in the field by their operands.
void unwrap_field(expr_word& field) {
  while (field.is_set() && field.node()->type_of_operation == op_paren) {
    expression_node* p = field.node();
    field.set_node(p->right_node());
    expr_free_node(p);
  }
}

void strip_field(expr_word& field, bool keep, bool in_list);

}  // namespace

void expr_strip_parentheses(expression_node*& node, bool keep, bool in_list) {
  // The root may itself be a parenthesis node that gets freed, so it is held in a word that can be
  // rewritten and read back.
  expr_word w;
  w.set_node(node);
  strip_field(w, keep, in_list);
  node = w.node();
}

namespace {

// The fields still to be stripped wait in a work list, so that neither long lists nor deep
// operand chains nest calls; each step goes on at once with the field it strips last.
void strip_field(expr_word& start, bool keep, bool in_list) {
  struct pending {
    expr_word* field;
    // True when list cells met from this field belong to an argument list, where parentheses
    // around a whole element are kept.
    bool in_list;
  };
  expr_walk_stack<pending> work;
  work.push({&start, in_list});
  while (!work.empty()) {
    const pending next = work.pop();
    expr_word* field = next.field;
    bool listed = next.in_list;
    while (field->is_set()) {
      expression_node* n = field->node();
      const int32_t op = n->type_of_operation;
      const bool has_left = op_has_left(op) && n->left.is_set();
      if (op == op_subscript) {
        if (has_left) work.push({n->left_slot(), false});
        // Parentheses directly around the right operand go whatever keep says.
        if (op_has_right(op)) unwrap_field(*n->right_slot());
        field = n->right_slot();
        listed = false;
      } else if (op == op_paren) {
        if (!n->right.is_set()) break;
        if (!keep || keeps_no_parentheses(n->right_node()->type_of_operation)) {
          // The field is not advanced, so the next turn examines the operand that has just moved
          // into it.
          field->set_node(n->right_node());
          expr_free_node(n);
        } else {
          field = n->right_slot();
        }
        listed = false;
      } else if (list_like(op)) {
        if (has_left) {
          // In an argument list the outermost pair around an element stays and stripping goes on
          // beneath it: f(((a))) becomes f((a)). Elsewhere all pairs directly around the element
          // go, even with keep. The next cell inherits listed unchanged.
          if (!listed) unwrap_field(*n->left_slot());
          if (n->left_node()->type_of_operation == op_paren)
            work.push({n->left_node()->right_slot(), false});
          else
            work.push({n->left_slot(), false});
        }
        if (!op_has_right(op)) break;
        field = n->right_slot();
      } else if (op == op_call || op == op_function_call) {
        // The left operand of these two operators is not visited, so parentheses inside it stay.
        if (!op_has_right(op)) break;
        field = n->right_slot();
        listed = true;
      } else if (op == op_intrinsic_call || op == op_subroutine_call || op == op_intrinsic_call2) {
        if (has_left) work.push({n->left_slot(), false});
        if (!op_has_right(op)) break;
        field = n->right_slot();
        listed = true;
      } else if (op == op_io_control_list) {
        // Unlike the calls above, the left operand is also entered as an argument list.
        if (has_left) work.push({n->left_slot(), true});
        field = n->right_slot();
        listed = true;
      } else {
        if (has_left) work.push({n->left_slot(), false});
        if (!op_has_right(op)) break;
        field = n->right_slot();
        listed = false;
      }
    }
  }
}

}  // namespace

expression_node* stmt_header_symbol(const statement_record* stmt, bool& found, int32_t& symbol) {
  found = false;
  symbol = 0;
  if (stmt == nullptr) return nullptr;
  const expression_node* e = stmt->stmt_expression;
  if (e == nullptr) {
    // The symbol comes from the live unit and there is no reference node to return, so callers
    // must test found and not the returned pointer.
    found = true;
    symbol = sym_live_unit().unit_routine_symbol;
    return nullptr;
  }
  if (e->type_of_operation != op_heading) return nullptr;
  expression_node* ref = nullptr;
  expression_node* h = e->left_node();
  if (h != nullptr) {
    // The name is looked for in the heading's left operand itself, then in that node's right
    // operand, then in its left. If none is an op_ref_list node, found stays false.
    if (h->type_of_operation == op_ref_list) {
      ref = h;
    } else if (h->right.is_set() && op_has_right(h->type_of_operation) &&
               h->right_node()->type_of_operation == op_ref_list) {
      ref = h->right_node();
    } else if (h->left.is_set() && op_has_left(h->type_of_operation) &&
               h->left_node()->type_of_operation == op_ref_list) {
      ref = h->left_node();
    }
  }
  if (ref != nullptr) {
    found = true;
    symbol = ref->right_value();
  }
  return ref;
}

}  // namespace lor
