// Cinit: initializers of block-scope variables into statements (see the header).
#include "c_layer/c_initializers.hpp"

#include <deque>

#include "c_layer/c_declarations.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_side_effects.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/constexpr.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "restructure/doloop_kit.hpp"

namespace lor {
namespace {


constexpr int32_t pseudo_postfix_increment = 495;
constexpr int32_t pseudo_postfix_decrement = 496;
constexpr int32_t pseudo_prefix_increment = 497;
constexpr int32_t pseudo_prefix_decrement = 498;
constexpr int32_t pseudo_assign = 499;
constexpr int32_t pseudo_first_compound = 500;
constexpr int32_t pseudo_last = 509;
// "a structure or union with a const member would have to be assigned; its initializer must be constant."
constexpr int32_t msg_const_member_assignment = 176;
// "an initializer of a local array of more than 2147483647 elements is not taken."
constexpr int32_t msg_initializer_too_long = 178;

// The operators of the compound assignments 500..509: +=, -=, *=, /=, %=, <<=, >>=, &=, |=, ^=.
constexpr int32_t compound_operators[10] = {op_add,        op_subtract,    op_multiply, op_divide, op_mod,
                                            op_left_shift, op_right_shift, op_bit_and,  op_bit_or, op_bit_xor};

struct cinit_state {
  bool initialised = false;
  statement_fragment fragment;  // the current initializer fragment
  std::vector<cinit_pending_loop> pending;
  int32_t line = 0;  // the line of the statements being made (the variable's declaration)
  bool library_const_member = false;  // the library pass met a const member's initializer
  // An initializer of the block being lowered that is not a constant was made into statements:
  // what it reads or calls would run after an initializer kept on a later declaration.
  bool block_lowered_varies = false;
};
cinit_state st;

bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

bool is_pseudo_intrinsic(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_intrinsic_call) return false;
  const int32_t code = e->left.value();
  return code >= pseudo_postfix_increment && code <= pseudo_last;
}

// Whether the tree holds a node the test accepts; without recursion.
template <class Test>
bool tree_has(const expression_node* root, Test test) {
  expr_walk_stack<const expression_node*> pending;
  if (root != nullptr) pending.push(root);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    if (test(e)) return true;
    const int32_t op = e->type_of_operation;
    if (op_has_left(op) && e->left.node() != nullptr) pending.push(e->left.node());
    if (op_has_right(op) && e->right.node() != nullptr) pending.push(e->right.node());
  }
  return false;
}

bool has_call(const expression_node* e) { return expr_holds_call(e, call_meaning::any_form); }

// Whether evaluating the tree calls or changes something.
bool has_effects(const expression_node* e) {
  return tree_has(e, [](const expression_node* n) {
    return expr_is_call(n, call_meaning::any_form) || n->type_of_operation == op_assign;
  });
}

// Whether lowering the tree would make statements: an assignment, a pseudo-intrinsic, ?:, or a
// comma expression (a list that is no call's argument list).
bool makes_statements(const expression_node* root) {
  struct item {
    const expression_node* e;
    bool in_list;  // an argument list or the rest of a list
  };
  expr_walk_stack<item> pending;
  if (root != nullptr) pending.push({root, false});
  while (!pending.empty()) {
    const item it = pending.pop();
    const expression_node* e = it.e;
    const int32_t op = e->type_of_operation;
    if (op == op_assign || op == op_question || op == op_colon || is_pseudo_intrinsic(e)) return true;
    if (op == op_list && !it.in_list) return true;
    if (op_has_left(op) && e->left.node() != nullptr) pending.push({e->left.node(), false});
    if (op_has_right(op) && e->right.node() != nullptr)
      pending.push({e->right.node(), op == op_list || expr_is_call(e, call_meaning::any_form)});
  }
  return false;
}


expression_node* written_reference(int32_t symbol) { return expr_make_symref(symbol, op_ref_def); }
expression_node* read_reference(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }

// A cast (operator 10) of the integer constant 0 to the chain, typed from it.
expression_node* cast_of_zero(c_type_node* chain) {
  expression_node* cast = expr_new_node(true);
  cast->type_of_operation = op_cast;
  cast->set_left_ctype(chain);
  cast->set_right_node(expr_make_int_constant(0));
  cexpr_set_type_from_chain(cast, chain);
  return cast;
}

// The kind that decides how an object is initialized.
bool is_scalar_kind(std::uint32_t kind) {
  return kind <= ctype_bit_field || kind == ctype_enum || kind == ctype_pointer;
}
bool is_integer_kind(std::uint32_t kind) { return kind <= ctype_long; }

// A new compiler temporary of type int (a DO index, a truth value).
int32_t new_int_temporary() {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->type = 14;
  r->shape = shape_scalar;
  r->flags |= flag_generated;
  const int32_t number = r->number;
  sym_put(r);
  ctype_set_for_symbol(number, ctype_new_node(false), true);
  return number;
}

// A null statement (kind 79) appended as an anchor.
statement_record* append_null() { return cinit_append_statement(nullptr, stmt_kind_null); }

// The statement after `s` in the current fragment, or the fragment's first when s is null.
statement_record* after_in_fragment(statement_record* s) { return s == nullptr ? st.fragment.first : s->lexical_succ; }

// The C type of the value an expression leaves: through grouping, to the sides of ?:, to the last
// element of a comma expression.
const c_type_node* value_ctype(const expression_node* e) {
  for (int32_t steps = 0; e != nullptr && steps < 1000000; ++steps) {
    const int32_t op = e->type_of_operation;
    if (op == op_paren || op == op_question) {
      e = e->right_node();
    } else if (op == op_colon) {
      e = e->left_node() != nullptr ? e->left_node() : e->right_node();
    } else if (op == op_list) {
      while (e->right_node() != nullptr) e = e->right_node();
      e = e->left_node();
    } else {
      break;
    }
  }
  return e != nullptr ? ctype_of_expression_shared(e) : nullptr;
}

// Whether the chain's first node is a structure or union of that tag.
bool same_tag(const c_type_node* type, const c_type_node* other) {
  return type != nullptr && other != nullptr && other->kind == type->kind &&
         other->tag_or_count == type->tag_or_count && type->tag_or_count != 0;
}

// --- Side-effect lowering: an explicit stack of frames, one per node being lowered. ---

class side_effect_walk {
 public:
  expression_node* run(expression_node* root, expression_node* parent, bool used) {
    root_value_ = root;
    root_parent_ = parent;
    push(root, parent, used);
    while (!frames_.empty()) step();
    return root_value_;
  }

 private:
  struct frame {
    expression_node* e = nullptr;
    expression_node* parent = nullptr;
    bool used = false;
    int32_t stage = 0;
    expression_node* cell = nullptr;  // the list cell being lowered
    expression_node* cond = nullptr;  // the condition of a conditional
    int32_t temp = 0;                 // the value temporary
    bool is_void = false;
    c_type_node* ctype = nullptr;
    statement_record* anchor = nullptr;  // the null statement before the true part
    statement_record* true_last = nullptr;
    std::vector<expression_node*> cells;  // list cells freed once the list is done
  };

  void push(expression_node* e, expression_node* parent, bool used) {
    frame f;
    f.e = e;
    f.parent = parent;
    f.used = used;
    frames_.push_back(std::move(f));
  }
  void pop() { frames_.pop_back(); }

  // Replaces old by the replacement in the parent; the root's own value when it has no parent.
  void replace(expression_node* parent, expression_node* old_node, expression_node* replacement) {
    if (parent == nullptr || (parent == root_parent_ && old_node == root_value_)) {
      if (old_node == root_value_) root_value_ = replacement;
      if (parent == nullptr) return;
    }
    cinit_replace_child(parent, old_node, replacement);
  }

  void step() {
    const std::size_t index = frames_.size() - 1;
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (e == nullptr) {
      pop();
      return;
    }
    const int32_t op = e->type_of_operation;
    if (op == op_question) return conditional_head(index);
    if (op == op_colon && f.cond != nullptr) return conditional(index);
    if (op == op_paren) return grouping(index);
    if (op == op_call || op == op_subroutine_call || op == op_function_call) return call(index);
    if (is_pseudo_intrinsic(e)) return pseudo_intrinsic(index);
    if (op == op_list) return f.used ? argument_list(index) : comma(index);
    if (op == op_assign) return assignment(index);
    if ((op == op_and || op == op_or) && (f.stage >= 30 || makes_statements(e->right_node())))
      return logical(index);
    operands(index);
  }

  // Any other operator: its operands in order.
  void operands(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    const int32_t op = e->type_of_operation;
    if (f.stage == 0) {
      f.stage = 1;
      if (op_has_left(op)) return push(e->left.node(), e, f.used);
    }
    if (f.stage == 1) {
      f.stage = 2;
      if (op_has_right(op)) return push(e->right.node(), e, f.used);
    }
    pop();
  }

  void grouping(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (f.stage == 0) {
      f.stage = 1;
      return push(e->right_node(), e, f.used);
    }
    if (e->right_node() == nullptr) {
      expression_node* parent = f.parent;
      pop();
      replace(parent, e, nullptr);
      expr_free_node(e);
      return;
    }
    pop();
  }

  void call(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    const int32_t op = e->type_of_operation;
    if (f.stage == 0) {
      f.stage = 1;
      if (op_has_left(op)) return push(e->left.node(), e, false);
    }
    if (f.stage == 1) {
      f.stage = 2;
      if (op_has_right(op)) return push(e->right.node(), e, true);
    }
    pop();
  }

  void argument_list(std::size_t index) {
    frame& f = frames_[index];
    if (f.stage == 0) {
      f.stage = 1;
      f.cell = f.e;
    } else {
      f.cell = f.cell->right_node();
    }
    if (f.cell == nullptr) return pop();
    push(f.cell->left_node(), f.cell, true);
  }

  // A comma expression: every element but the last becomes a statement; the last stands for the list.
  void comma(std::size_t index) {
    frame& f = frames_[index];
    if (f.stage == 0) {
      f.stage = 1;
      f.cell = f.e;
    } else if (f.stage == 1) {
      // The element before was lowered: it becomes a statement.
      expression_node* element = f.cell->left_node();
      if (element != nullptr) {
        c_type_node* type = ctype_of_expression_shared(element);
        // A value with a const member is not assigned to a temporary: evaluated as it stands.
        if (type != nullptr && (type->kind == ctype_void || cinit_has_const_member(type))) {
          cinit_append_statement(element, stmt_kind_call);
        } else {
          const int32_t t = cinit_new_temporary(element);
          cinit_append_statement(cexpr_make_assign(written_reference(t), element), stmt_kind_assignment);
        }
        f.cell->set_left_node(nullptr);
      }
      f.cells.push_back(f.cell);
      f.cell = f.cell->right_node();
    } else {
      // The last element has been lowered in the parent's place.
      for (expression_node* c : f.cells) expr_free_node(c);
      pop();
      return;
    }
    if (f.cell != nullptr && f.cell->right_node() != nullptr) return push(f.cell->left_node(), f.cell, false);
    // The last element replaces the list in the parent and is lowered in turn.
    expression_node* last = f.cell != nullptr ? f.cell->left_node() : nullptr;
    if (f.cell != nullptr) f.cells.push_back(f.cell);
    f.stage = 2;
    expression_node* parent = f.parent;
    expression_node* head = f.e;
    const bool used = f.used;
    replace(parent, head, last);
    push(last, parent, used);
  }

  void assignment(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (f.stage == 0) {
      f.stage = 1;
      return push(e->left_node(), e, f.used);
    }
    if (f.stage == 1) {
      f.stage = 2;
      return push(e->right_node(), e, f.used);
    }
    expression_node* parent = f.parent;
    pop();
    replace(parent, e, nullptr);
    cinit_append_statement(e, stmt_kind_assignment);
  }

  void pseudo_intrinsic(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (f.stage == 0) {
      f.stage = 1;
      return push(e->right_node(), e, true);
    }
    expression_node* parent = f.parent;
    pop();
    const int32_t code = e->left.value();
    expression_node* args = e->right_node();
    expression_node* x = args != nullptr && args->type_of_operation == op_list ? args->left_node() : args;
    expression_node* rest = args != nullptr && args->type_of_operation == op_list ? args->right_node() : nullptr;
    expression_node* v = rest != nullptr ? rest->left_node() : nullptr;
    if (x == nullptr) {
      replace(parent, e, nullptr);
      return;
    }
    // A target that calls something ((*next())++) is reached through its address, taken once:
    // x and x' both stand for *p.
    const c_type_node* x_type = ctype_of_expression_shared(x);
    if (has_call(x) && !(x_type != nullptr && x_type->kind == ctype_bit_field)) {
      expression_node* address = expr_make_op(nullptr, op_address, x);
      const int32_t p = cinit_new_temporary(address);
      cinit_append_statement(cexpr_make_assign(written_reference(p), address), stmt_kind_assignment);
      x = expr_make_op(nullptr, op_deref, read_reference(p));
    }
    // The target is written; x' reads it.
    expression_node* reread = expr_copy(x);
    cinit_make_read_reference(reread);
    if (x->type_of_operation == op_ref_use || x->type_of_operation == op_ref_read) x->type_of_operation = op_ref_def;
    expression_node* value = nullptr;
    if (code == pseudo_postfix_increment || code == pseudo_postfix_decrement) {
      const int32_t t = cinit_new_temporary(reread);
      cinit_append_statement(cexpr_make_assign(written_reference(t), expr_copy(reread)), stmt_kind_assignment);
      expression_node* updated =
          expr_make_op(reread, code == pseudo_postfix_increment ? op_add : op_subtract, expr_make_int_constant(1));
      cinit_append_statement(cexpr_make_assign(x, updated), stmt_kind_assignment);
      value = read_reference(t);
    } else {
      expression_node* stored = nullptr;
      if (code == pseudo_prefix_increment || code == pseudo_prefix_decrement) {
        stored = expr_make_op(expr_copy(reread), code == pseudo_prefix_increment ? op_add : op_subtract,
                              expr_make_int_constant(1));
      } else if (code == pseudo_assign) {
        stored = v;
      } else {
        stored = expr_make_op(expr_copy(reread), compound_operators[code - pseudo_first_compound], v);
      }
      if (rereadable(x)) {
        cinit_append_statement(cexpr_make_assign(x, stored), stmt_kind_assignment);
        value = reread;
      } else {
        // A re-read of anything but a plain variable (or a bit field) may read another object once
        // the store changed what its address depends on (a[a[0]] = 5): the stored value is kept.
        const int32_t t = cinit_new_temporary(reread);
        cinit_append_statement(cexpr_make_assign(written_reference(t), stored), stmt_kind_assignment);
        cinit_append_statement(cexpr_make_assign(x, read_reference(t)), stmt_kind_assignment);
        value = read_reference(t);
        expr_dispose(reread);
      }
    }
    replace(parent, e, value);
    for (expression_node* c = args; c != nullptr && c->type_of_operation == op_list;) {
      expression_node* next = c->right_node();
      expr_free_node(c);
      c = next;
    }
    expr_free_node(e);
  }

  // Whether the value of an assignment to x may be read back from x: a plain, non-volatile variable,
  // or a bit field (whose width the stored value does not have).
  static bool rereadable(const expression_node* x) {
    const c_type_node* type = ctype_of_expression_shared(x);
    if (type != nullptr && type->kind == ctype_bit_field) return true;
    if (!is_reference(x)) return false;
    return !ctype_is_volatile(type, false) && (sym_fetch(x->right_value())->flags & flag_volatile) == 0;
  }

  // c ? a : b: c is lowered first; the ?: node then gives way to its : node.
  void conditional_head(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (f.stage == 0) {
      f.stage = 1;
      return push(e->left_node(), e, true);
    }
    expression_node* colon = e->right_node();
    expression_node* cond = e->left_node();
    if (colon == nullptr || colon->type_of_operation != op_colon) {
      f.stage = 0;
      f.e = nullptr;
      return pop();
    }
    replace(f.parent, e, colon);
    expr_free_node(e);
    f.e = colon;
    f.cond = cond;
    f.stage = 10;
  }

  void conditional(std::size_t index) {
    frame& f = frames_[index];
    expression_node* q = f.e;
    if (f.stage == 10) {
      // Void when either side is; a structure's type when a side has one (the usual conversions
      // say nothing of structures); else the type of the : node.
      const expression_node* a = q->left_node();
      const expression_node* b = q->right_node();
      const c_type_node* ta = a != nullptr ? ctype_of_expression_shared(a) : nullptr;
      const c_type_node* tb = b != nullptr ? ctype_of_expression_shared(b) : nullptr;
      const c_type_node* tq = ctype_of_expression_shared(q);
      const auto is_kind = [](const c_type_node* t, std::uint32_t k) { return t != nullptr && t->kind == k; };
      f.is_void = is_kind(ta, ctype_void) || is_kind(tb, ctype_void) || is_kind(tq, ctype_void);
      if (f.is_void) {
        f.ctype = ctype_new_node(false);
        f.ctype->kind = ctype_void;
      } else if (is_kind(ta, ctype_struct) || is_kind(ta, ctype_union)) {
        f.temp = cinit_new_temporary(a);
      } else if (is_kind(tb, ctype_struct) || is_kind(tb, ctype_union)) {
        f.temp = cinit_new_temporary(b);
      } else {
        f.temp = cinit_new_temporary(q);
      }
      f.anchor = append_null();
      f.stage = 11;
      return push(q->left_node(), q, !f.is_void);
    }
    if (f.stage == 11) {
      finish_side(f, q->left_node());
      q->set_left_node(nullptr);
      f.true_last = st.fragment.last;
      f.stage = 12;
      return push(q->right_node(), q, !f.is_void);
    }
    finish_side(f, q->right_node());
    q->set_right_node(nullptr);
    statement_record* true_first = after_in_fragment(f.anchor);
    const bool true_empty = f.true_last == f.anchor;
    statement_record* false_first = after_in_fragment(f.true_last);
    statement_record* false_last = st.fragment.last;
    const bool false_empty = false_last == f.true_last;
    append_null();
    statement_record* if_stmt = nullptr;
    if (!true_empty && !false_empty) {
      statement_record* end_if = nullptr;
      stmt_enclose_in_if_else(true_first, false_last, f.cond, st.line, if_stmt, f.true_last, end_if);
    } else if (!true_empty) {
      stmt_enclose_in_if(true_first, f.true_last, f.cond, st.line, if_stmt);
    } else if (!false_empty) {
      stmt_enclose_in_if(false_first, false_last, expr_make_not(f.cond), st.line, if_stmt);
    } else if (has_call(f.cond)) {
      cinit_append_statement(f.cond, stmt_kind_call);
    }
    expression_node* value = nullptr;
    if (f.is_void) {
      value = cast_of_zero(f.ctype);
      value->type = 0;
    } else {
      value = read_reference(f.temp);
    }
    expression_node* parent = f.parent;
    pop();
    replace(parent, q, value);
    expr_free_node(q);
  }

  // A side of a conditional, its side effects lowered: t = side, or (void) the side when it calls.
  static void finish_side(const frame& f, expression_node* side) {
    if (side == nullptr) return;
    if (!f.is_void) {
      cinit_append_statement(cexpr_make_assign(written_reference(f.temp), side), stmt_kind_assignment);
    } else if (has_call(side)) {
      cinit_append_statement(side, stmt_kind_call);
    }
  }

  // a && b, a || b whose b makes statements: t = (a != 0); IF (t) (IF (!t) for ||) the side
  // effects of b and t = (b != 0) END IF; the value is t. Lowering b's side effects in place would
  // run them whatever a gives.
  void logical(std::size_t index) {
    frame& f = frames_[index];
    expression_node* e = f.e;
    if (f.stage < 30) {
      f.stage = 30;
      return push(e->left_node(), e, true);
    }
    if (f.stage == 30) {
      expression_node* a = e->left_node();
      e->set_left_node(nullptr);
      expression_node* holder = expr_make_op(a, op_ne, expr_make_int_constant(0));
      f.temp = new_int_temporary();
      cinit_append_statement(cexpr_make_assign(written_reference(f.temp), holder), stmt_kind_assignment);
      f.anchor = append_null();
      f.stage = 31;
      return push(e->right_node(), e, true);
    }
    expression_node* b = e->right_node();
    e->set_right_node(nullptr);
    if (b != nullptr)
      cinit_append_statement(cexpr_make_assign(written_reference(f.temp), expr_make_op(b, op_ne, expr_make_int_constant(0))),
                             stmt_kind_assignment);
    statement_record* first = after_in_fragment(f.anchor);
    statement_record* last = st.fragment.last;
    append_null();
    if (last != f.anchor) {
      expression_node* cond = read_reference(f.temp);
      if (e->type_of_operation == op_or) cond = expr_make_not(cond);
      statement_record* if_stmt = nullptr;
      stmt_enclose_in_if(first, last, cond, st.line, if_stmt);
    }
    expression_node* parent = f.parent;
    const int32_t temp = f.temp;
    pop();
    replace(parent, e, read_reference(temp));
    expr_free_node(e);
  }

  std::vector<frame> frames_;
  expression_node* root_value_ = nullptr;
  expression_node* root_parent_ = nullptr;
};

// --- Objects: an explicit stack of frames, one per object being initialized. ---

class object_walk {
 public:
  // With skip_fixed, members that are const (or inside a const member) get no assignment: they keep
  // the value the declaration gives them.
  void run(c_type_node* type, expression_node* target, expression_node** cursor, bool skip_fixed = false) {
    skip_fixed_ = skip_fixed;
    push_object(type, target, cursor);
    while (!frames_.empty()) step();
  }
  void run_loop(c_type_node* element, const expression_node* array, int32_t first, int32_t last,
                const expression_node* source) {
    push_loop(element, array, first, last, source);
    while (!frames_.empty()) step();
  }

 private:
  enum frame_kind { object_frame, loop_frame };
  struct frame {
    frame_kind kind = object_frame;
    c_type_node* type = nullptr;
    expression_node* target = nullptr;  // owned
    expression_node** cursor = nullptr;
    expression_node* inner = nullptr;  // the cursor handed to a child
    int32_t stage = 0;
    int32_t field = 0;  // the next member of a structure
    int32_t index = 0;  // the next element of an array
    // A loop: the index variable, its range, the fragment it interrupts, the element's source.
    int32_t loop_index = 0;
    int32_t first = 0;
    int32_t last = 0;
    statement_fragment saved;
    expression_node* source = nullptr;  // owned copy
    bool fixed = false;  // the object is const or inside a const object
  };

  bool fixed_child(const c_type_node* type) const {
    return (!frames_.empty() && frames_.back().fixed) || (type != nullptr && ctype_is_const(type));
  }

  void push_object(c_type_node* type, expression_node* target, expression_node** cursor) {
    frame f;
    f.kind = object_frame;
    f.fixed = fixed_child(type);
    f.type = type;
    f.target = target;
    f.cursor = cursor;
    frames_.push_back(f);
  }
  void push_loop(c_type_node* element, const expression_node* array, int32_t first, int32_t last,
                 const expression_node* source) {
    frame f;
    f.kind = loop_frame;
    f.fixed = fixed_child(element);
    f.type = element;
    f.target = expr_copy(array);
    f.first = first;
    f.last = last;
    f.source = source != nullptr ? expr_copy(source) : nullptr;
    frames_.push_back(f);
  }
  void finish() {
    expr_dispose(frames_.back().target);
    expr_dispose(frames_.back().source);
    frames_.pop_back();
  }

  void step() {
    frame& f = frames_.back();
    if (f.kind == loop_frame) return loop(f);
    const std::uint32_t kind = f.type != nullptr ? f.type->kind : ctype_int;
    if (is_scalar_kind(kind) || kind == ctype_long_long) return scalar(f);
    if (kind == ctype_struct || kind == ctype_union) return structure(f);
    if (kind == ctype_array) return array(f);
    finish();  // void, function: not initialized
  }

  // The element the cursor stands on: a list cell's element, or the plain expression.
  static expression_node* current_element(expression_node* cursor) {
    if (cursor == nullptr) return nullptr;
    return cursor->type_of_operation == op_list ? cursor->left_node() : cursor;
  }
  // Past the current element: the next cell, or nothing after a plain expression.
  static void move_on(expression_node*& cursor) {
    if (cursor == nullptr) return;
    cursor = cursor->type_of_operation == op_list ? cursor->right_node() : nullptr;
  }

  void scalar(frame& f) {
    c_type_node* type = f.type;
    expression_node*& cursor = *f.cursor;
    expression_node* value = nullptr;
    if (cursor != nullptr && cursor->type_of_operation == op_list) {
      expression_node* element = cursor->left_node();
      while (element != nullptr && element->type_of_operation == op_list) element = element->left_node();
      if (element != nullptr) {
        std::uint8_t is_constant = 0;
        int32_t v = 0;
        cexpr_eval_constant(element, is_constant, v, 3, 0, 0);
        const bool opaque =
            tree_has(element, [](const expression_node* n) { return n->type_of_operation == op_string_constant; });
        // A pointer takes an integer constant only as the null pointer; any other stays as written,
        // with its cast.
        const bool pointer = type != nullptr && type->kind == ctype_pointer;
        value = is_constant != 0 && !opaque && (!pointer || v == 0) ? expr_make_int_constant(v) : expr_copy(element);
      }
      cursor = cursor->right_node();
    } else if (cursor != nullptr) {
      value = expr_copy(cursor);
      cursor = nullptr;
    }
    if (value == nullptr) value = zero_of(type);
    expression_node* target = f.target;
    f.target = nullptr;
    const bool skipped = skip_fixed_ && f.fixed;
    finish();
    if (skipped) {
      expr_dispose(target);
      expr_dispose(value);
      return;
    }
    cinit_emit(cexpr_make_assign(target, value));
  }

  // The zero of a scalar type: the integer constant 0 of its type code; a pointer's in a cast.
  static expression_node* zero_of(c_type_node* type) {
    if (type != nullptr && type->kind == ctype_pointer) return cast_of_zero(type);
    expression_node* zero = expr_make_int_constant(0);
    const c_type_node* base = type;
    if (base != nullptr && base->kind == ctype_bit_field && base->next != nullptr) base = base->next;
    if (base != nullptr) {
      const int32_t ir_type = ctype_kind_to_ir_type(static_cast<int32_t>(base->kind));
      if (ir_type != type_none) zero->type = ir_type;
    }
    return zero;
  }

  void structure(frame& f) {
    expression_node*& cursor = *f.cursor;
    const int32_t tag = f.type->tag_or_count;
    if (f.stage == 0) {
      f.stage = 1;
      // Whole, from a structure of the same tag only: assignment compatibility of structures
      // (equal sizes count as similar) would assign one structure from another.
      expression_node* element = current_element(cursor);
      if (element != nullptr && element->type_of_operation != op_list) {
        const c_type_node* other = value_ctype(element);
        if (same_tag(f.type, other) && ctype_types_compatible(f.type, other, false)) {
          expression_node* target = f.target;
          f.target = nullptr;
          expression_node* value = expr_copy(element);
          move_on(cursor);
          finish();
          cinit_emit(cexpr_make_assign(target, value));
          return;
        }
      }
      f.field = tag >= 1 && tag <= sym_count() && sym_fetch(tag)->symbol_class == sym_class_structure
                    ? sym_fetch(tag)->dims
                    : 0;
      f.index = 0;  // counts the members walked (a bound against a damaged chain)
    }
    // The next named member.
    const int32_t last_member = tag >= 1 && tag <= sym_count() ? sym_fetch(tag)->last_sym : 0;
    while (f.field >= 1 && f.field <= sym_count() && sym_fetch(f.field)->name < 0)
      f.field = next_member(f, last_member);
    if (f.field < 1 || f.field > sym_count() || (f.type->kind == ctype_union && f.stage > 1)) return finish();
    f.stage = 2;
    const int32_t member = f.field;
    f.field = next_member(f, last_member);
    c_type_node* member_type = ctype_of_symbol(member, true);
    expression_node* target = expr_make_op(expr_copy(f.target), op_member, read_reference(member));
    expression_node** child_cursor = f.cursor;
    if (cursor == nullptr) {
      f.inner = nullptr;
      child_cursor = &f.inner;
    } else if (cursor->type_of_operation != op_list) {
      f.inner = cursor;
      cursor = nullptr;
      child_cursor = &f.inner;
    } else if (cursor->left_node() != nullptr && cursor->left_node()->type_of_operation == op_list) {
      f.inner = cursor->left_node();
      cursor = cursor->right_node();
      child_cursor = &f.inner;
    }
    push_object(member_type, target, child_cursor);
  }

  static int32_t next_member(frame& f, int32_t last_member) {
    if (f.field == last_member || ++f.index > 1000000) return 0;
    return sym_fetch(f.field)->next_sym;
  }

  void array(frame& f) {
    expression_node*& cursor = *f.cursor;
    // The element statements and loops count in 32 bits: a larger array's initializer is refused.
    if (f.type->tag_or_count > INT32_MAX) {
      // At the declaration's line, where the statements would go.
      token_record* at = token_make(IDENTIFIER, "initializer");
      at->line = st.line;
      c_report_error(msg_initializer_too_long, at);
      return finish();
    }
    const int32_t count = f.type->tag_or_count < 0 ? 0 : static_cast<int32_t>(f.type->tag_or_count);
    c_type_node* element_type = f.type->next;
    const bool accepts_strings = element_type != nullptr && is_integer_kind(element_type->kind);
    if (f.index >= count) return finish();
    if (cursor == nullptr) {
      const int32_t from = f.index;
      f.index = count;
      return push_loop(element_type, f.target, from, count - 1, nullptr);
    }
    expression_node* element = current_element(cursor);
    bool is_literal = false;
    int32_t length = 0;
    if (accepts_strings) cstring_literal_length(element, is_literal, length);
    if (is_literal) {
      // The literal into the elements from 0, its terminating zero when it fits; zeros after it.
      const int32_t last = count <= length ? count - 1 : length;
      expression_node* literal = element;
      move_on(cursor);
      f.index = count;
      // The zero fill runs after the copy: pushed first, it is taken last. (The frames are a deque:
      // f stays where it is while frames are pushed behind it.)
      push_loop(element_type, f.target, last + 1, count - 1, nullptr);
      push_loop(element_type, f.target, 0, last, literal);
      return;
    }
    expression_node* target = expr_make_op(expr_copy(f.target), op_subscript, expr_make_int_constant(f.index));
    ++f.index;
    if (cursor->type_of_operation != op_list) {
      f.inner = cursor;
      cursor = nullptr;
      return push_object(element_type, target, &f.inner);
    }
    if (element != nullptr && element->type_of_operation == op_list) {
      f.inner = element;
      cursor = cursor->right_node();
      return push_object(element_type, target, &f.inner);
    }
    push_object(element_type, target, f.cursor);
  }

  void loop(frame& f) {
    if (f.stage == 0) {
      if (f.last < f.first) return finish();  // an empty range makes no loop
      f.stage = 1;
      f.loop_index = new_int_temporary();
      f.saved = st.fragment;
      st.fragment = statement_fragment{};
      expression_node* target = expr_make_op(expr_copy(f.target), op_subscript, read_reference(f.loop_index));
      f.inner =
          f.source != nullptr ? expr_make_op(expr_copy(f.source), op_subscript, read_reference(f.loop_index)) : nullptr;
      // The element's cursor lives in this frame, which stays in place while the child runs.
      return push_object(f.type, target, &f.inner);
    }
    const statement_fragment body = st.fragment;
    st.fragment = f.saved;
    if (body.first != nullptr) {
      expression_node* clauses =
          expr_make_op(written_reference(f.loop_index), op_do_index,
                       expr_make_op(expr_make_int_constant(f.first), op_do_initial,
                                    expr_make_op(expr_make_int_constant(f.last), op_do_limit, nullptr)));
      st.pending.push_back(cinit_pending_loop{body.first, body.last, clauses});
      fragment_append(st.fragment, body);
    }
    expr_dispose(f.inner);
    finish();
  }

  std::deque<frame> frames_;
  bool skip_fixed_ = false;
};

// Whether a const variable's initializer may stay on its declaration: every element a constant
// that does not depend on when it is evaluated (literals, enumerators, addresses of static
// objects, functions); the declaration is printed with the routine's declarations.
bool constant_initializer(const expression_node* init) {
  struct item {
    const expression_node* e;
    bool under_address;
  };
  expr_walk_stack<item> pending;
  if (init != nullptr) pending.push({init, false});
  while (!pending.empty()) {
    const item it = pending.pop();
    const expression_node* e = it.e;
    const int32_t op = e->type_of_operation;
    if (op == op_list) {
      if (e->left.node() != nullptr) pending.push({e->left.node(), false});
      if (e->right.node() != nullptr) pending.push({e->right.node(), false});
      continue;
    }
    if (expr_is_call(e, call_meaning::any_form) || op == op_assign) return false;
    if (is_reference(e)) {
      const int32_t s = e->right_value();
      if (s < 1 || s > sym_count()) return false;
      const symbol_record* r = sym_fetch(s);
      const bool literal = (r->cflags & cflag_string_literal) != 0;
      const bool function = r->symbol_class == sym_class_function || r->symbol_class == sym_class_external_function;
      const bool static_object = (r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0;
      if (!(r->symbol_class == sym_class_constant || literal || function ||
            (static_object && (it.under_address || r->shape == shape_array))))
        return false;
      continue;
    }
    if (op_has_left(op) && e->left.node() != nullptr)
      pending.push({e->left.node(), it.under_address || op == op_address});
    if (op_has_right(op) && e->right.node() != nullptr)
      pending.push({e->right.node(), it.under_address || op == op_address});
  }
  // Each leaf element must also be what the evaluator accepts in an initializer.
  expr_walk_stack<const expression_node*> elements;
  if (init != nullptr) elements.push(init);
  while (!elements.empty()) {
    const expression_node* e = elements.pop();
    if (e->type_of_operation == op_list) {
      if (e->left.node() != nullptr) elements.push(e->left.node());
      if (e->right.node() != nullptr) elements.push(e->right.node());
      continue;
    }
    std::uint8_t is_constant = 0;
    int32_t value = 0;
    if (!cexpr_eval_constant(e, is_constant, value, 3, 1, 0)) return false;
  }
  return true;
}

// Whether an initializer gives the same value when the routine is entered as where it stands in
// the routine's outermost block: it reads no automatic variable other than the parameters (the
// others are assigned after the declarations), nothing whose value an earlier initializer of the
// block makes differ (st.block_lowered_varies), and none of the block's statements precede it (a
// declaration after statements opens a block of its own).
bool initializer_holds_at_entry(const expression_node* init) {
  if (current_scope_level() > 2 || st.block_lowered_varies) return false;
  return !tree_has(init, [](const expression_node* n) {
    if (!is_reference(n)) return false;
    const int32_t s = n->right_value();
    if (s < 1 || s > sym_count()) return true;
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_constant || r->symbol_class == sym_class_function ||
        r->symbol_class == sym_class_external_function || (r->cflags & cflag_string_literal) != 0)
      return false;
    if ((r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0) return false;
    return r->level != 1;  // the parameters' scope
  });
}

// One variable's initializer into statements.
void lower_symbol(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  expression_node* init = r->value_expr;
  c_type_node* type = ctype_of_symbol(symbol, true);
  if (type == nullptr) {
    type = ctype_new_node(false);
    ctype_set_for_symbol(symbol, type, true);
  }
  const bool whole_const = ctype_is_const(type);
  const bool const_member = cinit_has_const_member(type);
  const bool kept = !cdecl_library_pass() && constant_initializer(init);
  if (whole_const && kept) return;
  if (const_member && cdecl_library_pass()) {
    st.library_const_member = true;
    return;
  }
  if (const_member) {
    // A const member cannot be assigned: the initializer stays on the declaration (printed with
    // the routine's), and only the other members are assigned where the block is entered, which
    // may happen more than once. In the routine's outermost block any initializer that gives the
    // same value at the routine's entry stays on the declaration whole (`union U u = mk(7);`).
    // Any other initializer cannot be lowered into C the host compiler takes, nor stay on a
    // declaration printed before the routine's statements: an error.
    if (!kept && !initializer_holds_at_entry(init)) return cinit_refuse_const_assignment();
    if (current_scope_level() <= 2) return;
  } else if (whole_const) {
    // Lowered: the assignments must be able to store into it (the variable's own chain, up to a
    // structure or a pointer; members keep their qualifiers).
    for (c_type_node* n = type; n != nullptr; n = n->next) {
      n->qualifiers &= ~ctype_qualifier_const;
      if (n->kind == ctype_pointer || n->kind == ctype_struct || n->kind == ctype_union) break;
    }
  }
  const int32_t line = symbol_decl_line(symbol);
  st.line = line >= 1 ? line : cstmt_current_line();
  if (const_member) {
    expression_node* copy = expr_copy(init);
    expression_node* cursor = copy;
    object_walk walk;
    walk.run(type, written_reference(symbol), &cursor, true);
    expr_dispose(copy);
    return;
  }
  if (is_scalar_kind(type->kind)) {
    // The assignment takes the declaration's tree over (a deep one is not copied); the symbol
    // drops it below.
    cinit_emit(cexpr_make_assign(written_reference(symbol), init));
  } else {
    expression_node* copy = expr_copy(init);
    expression_node* cursor = copy;
    cinit_object(type, written_reference(symbol), cursor);
    expr_dispose(copy);
  }
  // The declaration's tree may be shared with the parser's tokens: it is dropped, not freed.
  r = sym_fetch(symbol);
  r->value_expr = nullptr;
  sym_put(r);
}

}  // namespace

// --- Blocks. ---

std::vector<int32_t> cinit_scope_symbols() {
  std::vector<int32_t> list;
  const scope_record* scope = current_scope();
  if (scope == nullptr) return list;
  int64_t steps = 0;
  for (int32_t n = scope->chain_head; n >= 1 && n <= sym_count() && steps <= sym_count(); ++steps) {
    list.push_back(n);
    n = sym_fetch(n)->scope_next;
  }
  // Newest first on the chain: reversed, in declaration order.
  return std::vector<int32_t>(list.rbegin(), list.rend());
}

void cinit_lower_block(statement_fragment& fragment) {
  if (current_scope_level() < 2) return;
  // A block whose only statement is the empty one executes nothing: its variables keep their
  // initializers, unless evaluating one calls or changes something, which must happen each time
  // the block is entered (the declarations are printed with the routine's).
  bool executes = false;
  int64_t steps = 0;
  for (const statement_record* s = fragment.first; s != nullptr && steps < 1000000; s = s->lexical_succ, ++steps) {
    const int32_t k = s->type_of_statement;
    if (k != stmt_kind_continue && k != stmt_kind_null && kind_is_executable(k)) executes = true;
    if (s == fragment.last) break;
  }
  st.fragment = statement_fragment{};
  st.block_lowered_varies = false;
  const int32_t saved_line = cstmt_current_line();
  for (int32_t symbol : cinit_scope_symbols()) {
    const symbol_record* r = sym_fetch(symbol);
    if (r->symbol_class == sym_class_dimension_record) continue;
    if (r->symbol_class == sym_class_default && (r->flags & flag_value_is_expression) != 0) continue;
    if (r->value_expr == nullptr || (r->cflags & cflag_static) != 0) continue;
    // Only variables are assigned (an enumerator keeps its value expression).
    if (r->symbol_class != sym_class_variable) continue;
    if (!executes && !has_effects(r->value_expr)) continue;
    const bool varies = !constant_initializer(r->value_expr);
    lower_symbol(symbol);
    // An initializer still on its declaration runs before every statement.
    if (varies && sym_fetch(symbol)->value_expr == nullptr) st.block_lowered_varies = true;
  }
  st.block_lowered_varies = false;
  cstmt_set_current_line(saved_line);
  if (st.fragment.first != nullptr) fragment_prepend(fragment, st.fragment);
  st.fragment = statement_fragment{};
}

void cinit_object(c_type_node* type, expression_node* target, expression_node*& cursor) {
  object_walk walk;
  walk.run(type, target, &cursor);
}

void cinit_array_loop(c_type_node* element, const expression_node* target_array, int32_t first, int32_t last,
                      const expression_node* source) {
  object_walk walk;
  walk.run_loop(element, target_array, first, last, source);
}

// --- Side effects. ---

void cinit_emit(expression_node* expression) { cinit_lower_side_effects(expression, nullptr, false); }

expression_node* cinit_lower_side_effects(expression_node* expression, expression_node* parent, bool value_used) {
  side_effect_walk walk;
  return walk.run(expression, parent, value_used);
}

statement_record* cinit_append_statement(expression_node* expression, int32_t kind) {
  statement_fragment& frag = st.fragment;
  statement_record* s = nullptr;
  stmt_new_linked(s, kind, expression, nullptr, frag.last, st.line);
  stmt_set_single_predecessor(s, frag.flow_last);
  stmt_set_single_successor(s, nullptr);
  if (frag.first == nullptr) {
    frag = statement_fragment{s, s, s, s};
    return s;
  }
  if (frag.flow_last != nullptr) stmt_link_successor(frag.flow_last, s);
  frag.last = s;
  if (frag.flow_first == nullptr) frag.flow_first = s;
  frag.flow_last = s;
  return s;
}

void cinit_replace_child(expression_node* parent, const expression_node* old_node, expression_node* replacement) {
  if (parent == nullptr) return;
  const int32_t op = parent->type_of_operation;
  if (op_has_left(op) && parent->left.node() == old_node) {
    parent->left.set_node(replacement);
  } else if (op_has_right(op)) {
    parent->right.set_node(replacement);
  }
}

void cinit_make_read_reference(expression_node* expression) {
  expression_node* e = expression;
  for (int32_t steps = 0; e != nullptr && steps < 1000000; ++steps) {
    const int32_t op = e->type_of_operation;
    if (op == op_cast || op == op_paren) {
      e = e->right_node();
    } else if (op == op_member || op == op_subscript) {
      e = e->left_node();
    } else {
      if (op == op_ref_def || op == op_ref_read) e->type_of_operation = op_ref_use;
      return;
    }
  }
}

int32_t cinit_new_temporary(const expression_node* expression) {
  c_type_node* type = ctype_of_expression(expression, false);
  if (type == nullptr) type = ctype_new_node(false);
  if (type->kind == ctype_function) {
    c_type_node* pointer = ctype_new_node(false);
    pointer->kind = ctype_pointer;
    pointer->next = type;
    type = pointer;
  } else if (type->kind == ctype_bit_field && type->next != nullptr) {
    type = type->next;
  }
  int32_t ir_type = 0, shape = 0, symbol_class = sym_class_variable, rank = 0, tag = 0;
  ctype_classify(type, ir_type, shape, symbol_class, rank, tag, false);
  symbol_record* r = sym_new(0, false);
  r->symbol_class = symbol_class;
  r->type = ir_type;
  r->shape = shape;
  r->rank = rank;
  if (ir_type == type_structure) r->struct_def = tag;
  r->flags |= flag_generated;
  const int32_t number = r->number;
  sym_put(r);
  ctype_set_for_symbol(number, type, true);
  return number;
}

bool cinit_has_const_member(const c_type_node* type) {
  // Members by recursion: a structure cannot hold itself (only a pointer to it), so the depth is
  // the nesting depth of the declarations; bounded against a damaged chain.
  struct walker {
    static bool members(const c_type_node* chain, int32_t depth) {
      if (depth > 200) return false;
      const c_type_node* n = chain;
      while (n != nullptr && n->kind == ctype_array) n = n->next;
      if (n == nullptr || (n->kind != ctype_struct && n->kind != ctype_union)) return false;
      const int32_t tag = n->tag_or_count;
      if (tag < 1 || tag > sym_count() || sym_fetch(tag)->symbol_class != sym_class_structure) return false;
      const int32_t last = sym_fetch(tag)->last_sym;
      int32_t member = sym_fetch(tag)->dims;
      for (int64_t steps = 0; member >= 1 && member <= sym_count() && steps < 1000000; ++steps) {
        const c_type_node* t = ctype_of_symbol(member, true);
        if (t != nullptr && (ctype_is_const(t) || members(t, depth + 1))) return true;
        if (member == last) break;
        member = sym_fetch(member)->next_sym;
      }
      return false;
    }
  };
  return walker::members(type, 0);
}

void cinit_refuse_const_assignment() {
  c_report_error(msg_const_member_assignment, c_diagnostic_token());
}

// --- String literals. ---

void cstring_literal_length(const expression_node* expression, bool& is_literal, int32_t& length) {
  is_literal = false;
  if (expression == nullptr) return;
  const int32_t op = expression->type_of_operation;
  if (op == op_concat) {
    is_literal = true;
  } else if (op == op_ref_use) {
    const int32_t s = expression->right_value();
    is_literal = s >= 1 && s <= sym_count() && (sym_fetch(s)->cflags & cflag_string_literal) != 0;
  }
  if (is_literal) length = cstring_expression_length(expression);
}

// --- State. ---

statement_fragment& cinit_current_fragment() { return st.fragment; }

const std::vector<cinit_pending_loop>& cinit_pending_loops() { return st.pending; }

void cinit_wrap_pending_loops() {
  // Newest first: a loop is asked for after the loops inside its element, so the enclosing loop is
  // made first and the inner ones then nest inside its range.
  std::vector<cinit_pending_loop> loops;
  loops.swap(st.pending);
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    block_record* loop = doloop_wrap_range(it->clauses, it->first, it->last, false, doloop_msg_inserted, false);
    loop->block_flags |= block_flag_ascending;
    origloop_record_create(loop, false, true);
  }
  doloop_kit_module_init();
}

bool cinit_unit_keeps_const_member_initializer() { return st.library_const_member; }

void cinit_unit_start() {
  st.library_const_member = false;
  st.pending.clear();
  st.fragment = statement_fragment{};
}

void cinit_module_init() {
  st = cinit_state{};
  st.initialised = true;
}

bool cinit_initialised() { return st.initialised; }

void cinit_module_reset() { st = cinit_state{}; }

}  // namespace lor
