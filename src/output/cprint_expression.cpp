#include "output/cprint_expression.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_types.hpp"
#include "output/keyword_table.hpp"
#include "output/print_forms.hpp"

namespace lor {

namespace {

constexpr int32_t intrinsic_field_length = 20;

struct cprint_expression_state {
  bool initialised = false;
  char* name_buffer = nullptr;  // cprint_name_buffer
  int32_t name_capacity = 0;
};
cprint_expression_state st;

// The name buffer holds the longest name of the symbol table; names entered after it was made
// (a longer one) make it grow, so that no name is ever cut.
void ensure_name_buffer() {
  const int32_t needed = sym_name_buffer_length();
  if (st.name_buffer != nullptr && st.name_capacity >= needed) return;
  if (st.name_buffer != nullptr) heap_free_permanent(st.name_buffer);
  heap_allocate_permanent(st.name_buffer, static_cast<std::uint32_t>(needed) + 8);
  st.name_capacity = needed;
}

// The symbol's name in the name buffer; its length (0: unnamed).
int32_t fetch_name(int32_t symbol) {
  if (!st.initialised) cprint_expression_init();
  ensure_name_buffer();
  int32_t length = 0;
  sym_name(symbol, st.name_buffer, st.name_capacity, length);
  if (length < 0) length = 0;
  if (length > st.name_capacity) length = st.name_capacity;
  return length;
}

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

bool is_symbol_reference(int32_t op) { return op >= op_ref_use && op <= op_ref_list; }

// Operand words: a node only where the operand tables mark the field.
const expression_node* left_of(const expression_node* e) {
  return op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
const expression_node* right_of(const expression_node* e) {
  return op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}
int32_t left_payload(const expression_node* e) { return e->left.value(); }
int32_t right_payload(const expression_node* e) { return e->right.value(); }

int32_t precedence(int32_t op) { return print_keyword_table(op).precedence; }
bool prefix_row(int32_t op) { return print_keyword_table(op).prefix != 0; }

// The list cells of an argument list: a cell's item and its successor. An argument that is not
// a list cell stands alone.
const expression_node* cell_item(const expression_node* cell) {
  if (cell == nullptr) return nullptr;
  return cell->type_of_operation == op_list ? left_of(cell) : cell;
}
const expression_node* cell_next(const expression_node* cell) {
  if (cell == nullptr || cell->type_of_operation != op_list) return nullptr;
  return right_of(cell);
}

// Text of the assignment operators of intrinsic codes 499..509.
constexpr const char* assignment_operators[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};

// --- The printing machine. ---
//
// Every form is a sequence of steps (texts, operands, operator texts, numbers, spacing changes);
// the steps of a node replace it on an explicit stack, so that neither a long list nor a deep
// operand chain uses the call stack.

enum class step_kind : std::uint8_t {
  node,           // print the node
  text,           // append a fixed text (`value` characters)
  operator_text,  // cprint_operator_text of the code
  integer,        // append the value in decimal
  spacing_off,    // save operator spacing and turn it off
  spacing_back,   // restore the saved operator spacing
  symbol,         // a symbol reference
  type_prefix,    // a conversion's type: prefix part
  type_suffix,    // and suffix part
  call_list,      // a CALL's arguments from this cell on
  forall_list,    // FORALL index ranges from this cell on
  minmax,         // MAX / MIN of the arguments from this cell on
  substitute_end, // a symbol's substitute expression is done
  declaration,    // a heading name: the declaration of the symbol
};

struct step {
  step_kind kind = step_kind::node;
  const expression_node* node = nullptr;
  const char* text = nullptr;
  int32_t value = 0;
  cprint_context context{};
};

class printer;

// A row of the form table: how the printer writes the nodes of one operator code.
using form_routine = void (printer::*)(const expression_node* e, const cprint_context& c);
struct c_form {
  const char* form = nullptr;      // print_forms notation; with no routine either, the general rule
  form_routine routine = nullptr;  // a form that needs logic
  bool unspaced = false;           // written with operator spacing off
};

class printer {
 public:
  void run(const step& first) {
    stack_.push_back(first);
    drain();
  }
  // Runs the steps on the stack until none is left.
  void drain() {
    while (!stack_.empty()) {
      const step s = stack_.back();
      stack_.pop_back();
      execute(s);
    }
  }

  // The row of an operator code; a code outside 0..266 follows the general rule.
  static const c_form& form_of(int32_t op);

 private:
  std::vector<step> stack_;
  std::vector<step> sequence_;  // the steps of the current form, in order
  std::vector<bool> saved_spacing_;
  std::vector<int32_t> substituting_;  // symbols whose substitute expression is being written

  // Building a form: steps in writing order; commit puts them on the stack.
  void add_text(const char* text, int32_t length, const cprint_context& c) {
    sequence_.push_back({step_kind::text, nullptr, text, length, c});
  }
  void add_text(const char* text, const cprint_context& c) {
    add_text(text, static_cast<int32_t>(std::strlen(text)), c);
  }
  void add_node(const expression_node* e, const cprint_context& c) {
    if (e != nullptr) sequence_.push_back({step_kind::node, e, nullptr, 0, c});
  }
  void add_operator_text(int32_t op, const cprint_context& c) {
    sequence_.push_back({step_kind::operator_text, nullptr, nullptr, op, c});
  }
  void add_integer(int32_t v, const cprint_context& c) {
    sequence_.push_back({step_kind::integer, nullptr, nullptr, v, c});
  }
  void add_step(step_kind kind, const expression_node* e, int32_t v, const cprint_context& c) {
    sequence_.push_back({kind, e, nullptr, v, c});
  }
  void commit() {
    for (auto it = sequence_.rbegin(); it != sequence_.rend(); ++it) stack_.push_back(*it);
    sequence_.clear();
  }

  void execute(const step& s) {
    switch (s.kind) {
      case step_kind::node: node(s.node, s.context); break;
      case step_kind::text: cprint_append(cs(s.text, s.value), s.context); break;
      case step_kind::operator_text: cprint_operator_text(s.value, s.context); break;
      case step_kind::integer: cprint_append_integer(s.value, s.context); break;
      case step_kind::spacing_off:
        saved_spacing_.push_back(cprint_operator_spacing());
        cprint_operator_spacing() = false;
        break;
      case step_kind::spacing_back:
        if (!saved_spacing_.empty()) {
          cprint_operator_spacing() = saved_spacing_.back();
          saved_spacing_.pop_back();
        }
        break;
      case step_kind::symbol: symbol(s.value, s.context); break;
      case step_kind::type_prefix:
        cprint_type(s.node != nullptr ? s.node->left.ctype() : nullptr, cprint_type_prefix, true, true);
        break;
      case step_kind::type_suffix:
        cprint_type(s.node != nullptr ? s.node->left.ctype() : nullptr, cprint_type_suffix, true, true);
        break;
      case step_kind::call_list: call_list(s.node, s.context); break;
      case step_kind::forall_list: forall_list(s.node, s.context); break;
      case step_kind::minmax: minmax(s.node, s.value, s.context); break;
      case step_kind::substitute_end:
        if (!substituting_.empty()) substituting_.pop_back();
        break;
      case step_kind::declaration: cprint_declare_symbol(s.value, nullptr, false, 0, true); break;
    }
  }

  // --- Symbol references. ---

  void symbol(int32_t s, const cprint_context& c) {
    if (!valid_symbol(s)) {
      unnamed(s, c);
      return;
    }
    const symbol_record* r = sym_fetch(s);
    if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr) {
      // A symbol that stands for an expression prints as it; one whose expression comes back to
      // itself prints by name the second time.
      bool active = false;
      for (int32_t a : substituting_) active = active || a == s;
      if (!active) {
        substituting_.push_back(s);
        add_node(r->value_expr, c);
        add_step(step_kind::substitute_end, nullptr, s, c);
        commit();
        return;
      }
    }
    const int32_t symbol_class = r->symbol_class;
    const int32_t length = fetch_name(s);
    if (length > 0) {
      // A label's stored name may carry the "=" mark before the name proper.
      if (symbol_class == sym_class_label && st.name_buffer[0] == '=')
        cprint_append(cs(st.name_buffer + 1, length - 1), c);
      else
        cprint_append(cs(st.name_buffer, length), c);
      return;
    }
    // "<", the nearest named ancestor and "/", the number, ">".
    cprint_append(cs("<"), c);
    int32_t ancestor = r->origin;
    for (int32_t guard = sym_count(); guard > 0 && valid_symbol(ancestor) && ancestor != s; --guard) {
      const int32_t l = fetch_name(ancestor);
      if (l > 0) {
        cprint_append(cs(st.name_buffer, l), c);
        cprint_append(cs("/"), c);
        break;
      }
      const int32_t next = sym_fetch(ancestor)->origin;
      if (next == ancestor) break;
      ancestor = next;
    }
    cprint_append_integer(s, c);
    cprint_append(cs(">"), c);
  }

  static void unnamed(int32_t s, const cprint_context& c) {
    cprint_append(cs("<"), c);
    cprint_append_integer(s, c);
    cprint_append(cs(">"), c);
  }

  // --- Lists of the non-C forms. ---

  // A CALL's arguments: each cell's item, "," when a cell follows.
  void call_list(const expression_node* cell, const cprint_context& c) {
    if (cell == nullptr) return;
    add_node(cell_item(cell), c);
    const expression_node* next = cell_next(cell);
    if (next != nullptr) {
      add_text(",", c);
      add_step(step_kind::call_list, next, 0, c);
    }
    commit();
  }

  // FORALL index ranges: each cell's operand, "=" after an index cell, else ":" when a cell follows.
  void forall_list(const expression_node* cell, const cprint_context& c) {
    if (cell == nullptr) return;
    add_node(left_of(cell), c);
    const expression_node* next = right_of(cell);
    if (cell->type_of_operation == op_do_index)
      add_text("=", c);
    else if (next != nullptr)
      add_text(":", c);
    if (next != nullptr) add_step(step_kind::forall_list, next, 0, c);
    commit();
  }

  // MAX (relation ">") and MIN ("<") as conditionals. Two arguments give
  // "((a1)>(a2) ? (a1) : (a2))"; more arguments fold from the right, so that none is dropped.
  void minmax(const expression_node* cell, int32_t is_max, const cprint_context& c) {
    const expression_node* a1 = cell_item(cell);
    const expression_node* rest = cell_next(cell);
    if (rest == nullptr) {
      add_text("(", c);
      add_node(a1, c);
      add_text(")", c);
      commit();
      return;
    }
    const char* relation = is_max != 0 ? ")>(" : ")<(";
    auto second = [&] {
      if (cell_next(rest) == nullptr)
        add_node(cell_item(rest), c);
      else
        add_step(step_kind::minmax, rest, is_max, c);
    };
    add_text("((", c);
    add_node(a1, c);
    add_text(relation, c);
    second();
    add_text(") ? (", c);
    add_node(a1, c);
    add_text(") : (", c);
    second();
    add_text("))", c);
    commit();
  }

  // --- Intrinsics. ---

 public:
  void intrinsic_form(int32_t code, const expression_node* arguments, const cprint_context& c) {
    const expression_node* a1 = cell_item(arguments);
    const expression_node* second_cell = cell_next(arguments);
    const expression_node* a2 = cell_item(second_cell);
    switch (code) {
      case intrinsic_dble: add_text("(double) (", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_int: add_text("(int) (", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_real: add_text("(float) (", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_max:
      case intrinsic_max0:
        if (arguments != nullptr) add_step(step_kind::minmax, arguments, 1, c);
        break;
      case intrinsic_min:
      case intrinsic_min0:
        if (arguments != nullptr) add_step(step_kind::minmax, arguments, 0, c);
        break;
      case intrinsic_mod:
        // Inside parentheses of its own: the operands of the operator next to it stay its own.
        add_text("((", c), add_node(a1, c), add_text(")%(", c), add_node(a2, c), add_text("))", c);
        break;
      case intrinsic_op_postinc: add_text("(", c), add_node(a1, c), add_text("++", c), add_text(")", c); break;
      case intrinsic_op_postdec: add_text("(", c), add_node(a1, c), add_text("--", c), add_text(")", c); break;
      case intrinsic_op_preinc: add_text("(", c), add_text("++", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_op_predec: add_text("(", c), add_text("--", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_alignof: add_text("__builtin_alignof(", c), add_node(a1, c), add_text(")", c); break;
      case intrinsic_dotproduct: add_text("DOTPRODUCT", c), add_text(" (", c), add_node(a2, c), add_text(")", c); break;
      default:
        if (code >= intrinsic_op_assign && code <= intrinsic_op_notequals) {
          add_text("((", c), add_node(a1, c), add_text(")", c);
          add_text(assignment_operators[code - intrinsic_op_assign], c);
          add_text("(", c), add_node(a2, c), add_text("))", c);
        }
        break;
    }
    commit();
  }

  void postfix_operand(const expression_node* e, const cprint_context& c) {
    if (e == nullptr) return;
    if (is_postfix_operand(e->type_of_operation)) {
      add_node(e, c);
    } else {
      add_text("( ", c), add_node(e, c), add_text(" )", c);
    }
    commit();
  }

 private:
  // Operands written bare before "[" or "(": references, member selections, subscripts and
  // parentheses.
  static bool is_postfix_operand(int32_t op) {
    return is_symbol_reference(op) || op == op_member || op == op_subscript || op == op_paren;
  }

  static bool selects_incomplete_array(const expression_node* e) {
    const expression_node* r = e->right_node();
    if (r == nullptr || r->type_of_operation != op_constant || left_payload(r) != 0) return false;
    const c_type_node* t = ctype_of_expression_shared(e);
    return t != nullptr && t->kind == ctype_array && t->tag_or_count == 0;
  }

  static void intrinsic_name(int32_t code, const cprint_context& c) {
    char field[intrinsic_field_length];
    intrinsic_name_text(code, field, intrinsic_field_length);
    int32_t length = 0;
    while (length < intrinsic_field_length && field[length] != ' ') ++length;
    cprint_append(cs(field, length), c);
  }

  // An integer constant of an unsigned or long C type (a size, a folded long value) keeps its
  // type in the printed C: without the suffix the compiler reads an int, which changes the
  // conversions around it (sizeof(int) * 2 > -1 is false, 4 * 2 > -1 true).
  static counted_string integer_suffix(const expression_node* e) {
    const c_type_node* type = e->constant_ctype();
    if (type == nullptr) return cs("");
    const bool is_unsigned = (type->qualifiers & ctype_qualifier_unsigned) != 0;
    switch (type->kind) {
      case ctype_int: return is_unsigned ? cs("U") : cs("");
      case ctype_long: return is_unsigned ? cs("UL") : cs("L");
      case ctype_long_long: return is_unsigned ? cs("ULL") : cs("LL");
      default: return cs("");
    }
  }

  // The general rule: operands by the operand tables, parentheses by the precedences.
  void general(const expression_node* e, const cprint_context& c) {
    const int32_t op = e->type_of_operation;
    const int32_t p = precedence(op);
    const expression_node* l = left_of(e);
    const expression_node* r = right_of(e);
    bool paren_right = false;
    bool paren_left = false;
    if (p != 0 && r != nullptr) {
      const int32_t rop = r->type_of_operation;
      const int32_t rp = precedence(rop);
      paren_right = (rop != op_paren && rp != 0 && rp <= p) ||
                    ((rop == op_unary_plus || rop == op_negate) &&
                     (op == op_unary_plus || op == op_negate || op == op_add || op == op_subtract));
    }
    if (p != 0 && !prefix_row(op) && l != nullptr) {
      const int32_t lop = l->type_of_operation;
      const int32_t lp = precedence(lop);
      paren_left = lop != op_paren && lp != 0 && lp < p;
    }
    if (l != nullptr) {
      if (paren_left) add_text("(", c);
      add_node(l, c);
      if (paren_left) add_text(")", c);
    }
    add_operator_text(op, c);
    if (r != nullptr) {
      if (paren_right) add_text("(", c);
      add_node(r, c);
      if (paren_right) add_text(")", c);
    }
    commit();
  }

  // The steps of a node's form in writing order.
  void write_form(const c_form& row, const expression_node* e, const cprint_context& c) {
    const expression_node* l = left_of(e);
    const expression_node* r = right_of(e);
    if (row.unspaced) add_step(step_kind::spacing_off, nullptr, 0, c);
    const char* cursor = row.form;
    bool going = true;
    for (form_piece p = next_form_piece(cursor); going && p.kind != form_piece_kind::end; p = next_form_piece(cursor)) {
      switch (p.kind) {
        case form_piece_kind::text: add_text(p.text, p.length, c); break;
        case form_piece_kind::left: add_node(l, c); break;
        case form_piece_kind::right: add_node(r, c); break;
        case form_piece_kind::left_word: add_integer(left_payload(e), c); break;
        case form_piece_kind::right_word: add_integer(right_payload(e), c); break;
        case form_piece_kind::block: add_integer(block_ptr_to_num(e->left.block(), true), c); break;
        case form_piece_kind::symbol: add_step(step_kind::symbol, nullptr, right_payload(e), c); break;
        case form_piece_kind::keyword: add_operator_text(e->type_of_operation, c); break;
        case form_piece_kind::if_present:
          going = (next_operand_piece(cursor) == form_piece_kind::left ? l : r) != nullptr;
          break;
        default: break;
      }
    }
    if (row.unspaced) add_step(step_kind::spacing_back, nullptr, 0, c);
    commit();
  }

  void node(const expression_node* e, const cprint_context& c) {
    if (e == nullptr) return;
    const c_form& row = form_of(e->type_of_operation);
    if (row.routine != nullptr)
      (this->*row.routine)(e, c);
    else if (row.form != nullptr)
      write_form(row, e, c);
    else
      general(e, c);
  }

  // --- Forms that need logic. ---

  // An intrinsic named (6) or called (65): a special intrinsic in its own form, any other by its
  // name, a call with "( " the arguments " )".
  void intrinsic_call(const expression_node* e, const cprint_context& c) {
    const int32_t code = left_payload(e);
    const expression_node* r = right_of(e);
    if (cprint_is_special_intrinsic(code)) {
      intrinsic_form(code, r, c);
      return;
    }
    intrinsic_name(code, c);
    if (e->type_of_operation == op_intrinsic_call) add_text("( ", c), add_node(r, c), add_text(" )", c);
    commit();
  }

  // A cast: "(" the type ")" "(" the operand ")"; without an operand the type alone.
  void cast(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    if (r != nullptr) {
      add_text("(", c), add_step(step_kind::type_prefix, e, 0, c), add_step(step_kind::type_suffix, e, 0, c);
      add_text(")", c);
      add_text("(", c), add_node(r, c), add_text(")", c);
    } else {
      add_step(step_kind::type_prefix, e, 0, c), add_step(step_kind::type_suffix, e, 0, c);
    }
    commit();
  }

  // A subscript: the array as a postfix operand, "[", the subscript without operator spacing, "]".
  // p[0] of a pointer to an array of unknown bound is written *p: its element type is incomplete,
  // so C refuses the subscript (the front end reads (*p)[i] as p[0][i]).
  void subscript(const expression_node* e, const cprint_context& c) {
    const expression_node* l = left_of(e);
    const bool dereference = l != nullptr && selects_incomplete_array(e);
    if (dereference) add_text("( *", c);
    if (l != nullptr) {
      if (is_postfix_operand(l->type_of_operation))
        add_node(l, c);
      else
        add_text("( ", c), add_node(l, c), add_text(" )", c);
    }
    if (dereference) {
      add_text(" )", c);
      commit();
      return;
    }
    add_text("[", c), add_step(step_kind::spacing_off, nullptr, 0, c), add_node(right_of(e), c);
    add_step(step_kind::spacing_back, nullptr, 0, c);
    add_text("]", c);
    commit();
  }

  // Parentheses, left out around a reference or other parentheses.
  void parentheses(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    if (r != nullptr && (is_symbol_reference(r->type_of_operation) || r->type_of_operation == op_paren))
      add_node(r, c);
    else
      add_text("(", c), add_node(r, c), add_text(")", c);
    commit();
  }

  // A function call. The callee goes to the output line whatever the context.
  void call(const expression_node* e, const cprint_context& c) {
    const expression_node* l = left_of(e);
    if (l != nullptr) {
      if (is_postfix_operand(l->type_of_operation))
        add_node(l, cprint_context{});
      else
        add_text("( ", {}), add_node(l, cprint_context{}), add_text(" )", {});
    }
    add_text("( ", c), add_node(right_of(e), c), add_text(" )", c);
    commit();
  }

  // The call of a CALL statement: the routine, " (" the arguments separated by "," ")".
  void subroutine_call(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    add_node(left_of(e), c), add_text(" (", c);
    if (r != nullptr) add_step(step_kind::call_list, r, 0, c);
    add_text(")", c);
    commit();
  }

  // A label: its name without the first character, or "<" its number ">" when it has none.
  void label(const expression_node* e, const cprint_context& c) {
    const int32_t s = right_payload(e);
    const int32_t length = valid_symbol(s) ? fetch_name(s) : 0;
    if (length > 0) {
      if (length > 1) cprint_append(cs(st.name_buffer + 1, length - 1), c);
    } else {
      unnamed(s, c);
    }
  }

  void type_keyword(const expression_node* e, const cprint_context& c) { cprint_type_keyword(e, c); }

  // A size or length suffix: "*" and a constant, or the expression in parentheses.
  void length_suffix(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    add_node(left_of(e), c), add_text("*", c);
    if (r != nullptr) {
      if (r->type_of_operation == op_constant)
        add_integer(left_payload(r), c);
      else
        add_text("(", c), add_node(r, c), add_text(")", c);
    }
    commit();
  }

  void constant(const expression_node* e, const cprint_context& c) {
    const int32_t value = left_payload(e);
    const int32_t type = e->type;
    if (type_is_complex(type)) return;  // complex: nothing
    const bool negative = value < 0;
    if (negative) cprint_append(cs("("), c);
    if (type_is_real(type)) {
      cprint_append_whole_real(value, c, type);
    } else {
      // The digits and the suffix as one text, so that a line break never falls between them.
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%d", value);
      const counted_string suffix = integer_suffix(e);
      int32_t length = n > 0 ? n : 0;
      for (int32_t i = 0; i < suffix.length() && length < static_cast<int32_t>(sizeof text); ++i)
        text[length++] = suffix.addr[i];
      cprint_append(cs(text, length), c);
    }
    if (negative) cprint_append(cs(")"), c);
  }

  void forall(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    add_text("FORALL=(", c);
    if (r != nullptr) add_step(step_kind::forall_list, r, 0, c);
    add_text(")", c);
    commit();
  }

  // A directive clause cell with a code: one blank (the annotation texts are empty), then the
  // rest of the chain.
  void directive_clause(const expression_node* e, const cprint_context& c) {
    if (left_payload(e) > 0) add_text(" ", c), add_node(right_of(e), c);
    commit();
  }

  // The name holder of a heading: the declaration of the routine's symbol.
  void heading_declaration(const expression_node* e, const cprint_context& c) {
    const expression_node* r = right_of(e);
    if (r != nullptr && !op_has_right(r->type_of_operation) && valid_symbol(right_payload(r)))
      add_step(step_kind::declaration, nullptr, right_payload(r), c);
    commit();
  }

  void infinity(const expression_node* e, const cprint_context& c) {
    const int32_t sign = left_payload(e);
    if (sign < -1 || sign > 1) msg_report_p1(msg_internal_error, cs("wrong infinity sign"));
    add_text("?[", c), add_text(sign < 0 ? "-INF" : (sign == 0 ? "UNK" : "+INF"), c), add_text("]?", c);
    commit();
  }

  // An IF's condition that carries a reduction annotation (the assignment in the right operand):
  // the condition is what the statement tests, so it alone is written. The trace form shows the
  // annotation too.
  void conditional_assignment(const expression_node* e, const cprint_context& c) {
    if (cprint_trace_mode())
      add_text("{", c), add_node(left_of(e), c), add_text(" <special-if> ", c), add_node(right_of(e), c),
          add_text("}", c);
    else
      add_node(left_of(e), c);
    commit();
  }

  void search_return(const expression_node* e, const cprint_context& c) {
    const expression_node* l = left_of(e);
    add_text("return{", c);
    if (l != nullptr)
      add_node(l, c);
    else
      add_text("nil", c);
    add_text("}", c);
    commit();
  }
};

// --- The form table: one row per operator code. ---

constexpr c_form form(const char* text, bool unspaced = false) { return {text, nullptr, unspaced}; }
constexpr c_form routine(form_routine write) { return {nullptr, write, false}; }
constexpr c_form nothing = form("");

struct form_entry {
  int32_t first;
  int32_t last;
  c_form row;
  constexpr form_entry(int32_t code, c_form r) : first(code), last(code), row(r) {}
  constexpr form_entry(int32_t from, int32_t to, c_form r) : first(from), last(to), row(r) {}
};

const c_form& printer::form_of(int32_t op) {
  // Every code without an entry follows the general rule: operands by the operand tables, the
  // operator's text between them, parentheses by the precedences.
  static constexpr form_entry entries[] = {
      {op_ref_use, op_ref_list, form("%N")},
      {op_ref_other, form("%N")},
      {op_no_form, nothing},
      {op_intrinsic_name, routine(&printer::intrinsic_call)},
      {op_intrinsic_call, routine(&printer::intrinsic_call)},
      {op_stmt_function, form("sf#%r")},
      {op_cast, routine(&printer::cast)},
      {op_question, form("%L?%R")},
      {op_colon, form("%L:%R")},
      {op_subscript, routine(&printer::subscript)},
      {op_paren, routine(&printer::parentheses)},
      {op_call, routine(&printer::call)},
      {op_function_call, routine(&printer::call)},
      {op_subroutine_call, routine(&printer::subroutine_call)},
      {op_label_ref, routine(&printer::label)},
      {op_list, form("%L%?%K%R")},
      {op_transparent_typed, form("%R")},
      {op_transparent, form("%R")},
      {op_decl_item, routine(&printer::type_keyword)},
      {op_pointer_declarator, routine(&printer::length_suffix)},
      {op_do_index, form("%L=%R", true)},
      {op_do_initial, op_do_step, form("%L%?;%R")},
      {op_do_if, form("(IF=%L)%?,%R")},
      {op_do_local, form("(LOCAL=%L)%?,%R")},
      {op_do_lastlocal, form("(LASTLOCAL=%L)%?,%R")},
      {op_do_reduction, form("(REDUCTION=%L)%?,%R")},
      {op_constant, routine(&printer::constant)},
      {op_forall_item, routine(&printer::forall)},
      {op_clause, routine(&printer::directive_clause)},
      {op_heading_name, routine(&printer::heading_declaration)},
      {op_array_constructor, form("(/ %R /)")},
      {op_complex, form("( %L, %R )")},
      {op_infinity, routine(&printer::infinity)},
      {op_interval, form("[%L%K%R]")},

      // The notations that are not C.
      {op_pointer_pair, form(" (%L,%R)")},
      {op_expanded, form("[%L <expanded> %R]")},
      {op_substituted_pair, form("[%L <substituted> %R]")},
      {op_ipa_function, form("[%L <ipaed-function> %R]")},
      {op_conditional_assignment, routine(&printer::conditional_assignment)},
      {op_do_hic, form(" (hic=%L)")},
      {op_tripcount, form("tc#%B")},
      {op_loop_index, form("i#%B")},
      {op_loop_li, form("l.i#%B")},
      {op_loop_ei, form("e.i#%B")},
      {op_loop_tt, form("tt#%B")},
      {op_raw_tripcount, form("ut#%B")},
      {op_reduction, form(" <%R> ")},
      {op_c_reduction, form(" C_REDUCTION(b# %l )<%R> ")},
      {op_new_reduction, form(" NEW_REDUCTN(b# %l )<%R> ")},
      {op_reflexive_assign, form(" RFLXV_ASSGN(b# %l )<%R> ")},
      {op_a_reduction, form(" A_REDUCTION(b# %l )<%R> ")},
      {op_v_reduction, form(" V_REDUCTION(b# %l )<%R> ")},
      {op_c_array_reduction, form(" C_ARRAY_REDUCTION(b# %l )<%R> ")},
      {op_csg, form("csg(%r,%l)")},
      {op_csu, form("csu(%r,%l)")},
      {op_vstart, form("%LVstart(%R)")},
      {op_vref, form("%LVref(%R)")},
      {op_vstride, form("Vstride(%B,%R)")},
      {op_search_call, form("search_call(%R)")},
      {op_search_a, form("a=%L ")},
      {op_search_b, form("b=%L ")},
      {op_search_expr1, form("expr1=%L ")},
      {op_search_expr2, form("expr2=%L ")},
      {op_search_ifexpr, form("ifexpr=%L ")},
      {op_search_ifaction, form("ifaction=%L ")},
      {op_search_return, routine(&printer::search_return)},
      {op_search_continue, form("{continue}")},
      {op_search_else, form("else=%L ")},
      {op_search_noelse, form("noelse=%L ")},

      // Codes written as nothing. The I/O control items are among them, but op_io_bufs,
      // op_io_strid and code 89, which follow the general rule.
      {op_star_subscript, op_section, nothing},
      {op_substring, nothing},
      {op_argument_holder, op_list_holder, nothing},
      {op_io_control_list, op_io_buffered, nothing},
      {op_io_carriagecontrol, op_io_status, nothing},
      {op_io_type, op_io_value, nothing},
      {op_star_leaf, op_assumed_length, nothing},
      {op_list_item, nothing},
      {op_assign_to, nothing},
      {op_heading, nothing},
      {op_alt_return_label, op_rlp, nothing},
      {op_event_action, nothing},
      {op_constant_leaf, nothing},
      {op_io_fileopt, nothing},
      {op_io_action, op_io_write, nothing},
      {op_intrinsic_call2, nothing},
      {op_typed_literal, nothing},
      {op_string_constant, nothing},
  };
  static constexpr std::array<c_form, operator_code_count> forms = [] {
    std::array<c_form, operator_code_count> built{};
    for (const form_entry& e : entries)
      for (int32_t code = e.first; code <= e.last; ++code) built[static_cast<std::size_t>(code)] = e.row;
    return built;
  }();
  static_assert(
      [] {
        bool used[operator_code_count] = {};
        for (const form_entry& e : entries) {
          if (e.first < 0 || e.last >= operator_code_count || e.first > e.last) return false;
          for (int32_t code = e.first; code <= e.last; ++code) {
            if (used[code]) return false;
            used[code] = true;
          }
          if ((e.row.form == nullptr) == (e.row.routine == nullptr)) return false;
          if (!form_is_valid(e.row.form, "LRlrBNK?")) return false;
        }
        return true;
      }(),
      "a code with two rows, or a form the printer cannot write");
  static constexpr c_form general_row{};
  return op >= 0 && op < operator_code_count ? forms[static_cast<std::size_t>(op)] : general_row;
}

// A printer per call: the declaration and type printers may come back here for an initializer
// or a parameter list while an outer walk is in progress.
void run(const step& first) {
  if (!st.initialised) cprint_expression_init();
  printer p;
  p.run(first);
}

}  // namespace

void cprint_expression(const expression_node* expression, const cprint_context& context) {
  if (expression == nullptr) return;
  run({step_kind::node, expression, nullptr, 0, context});
}

void cprint_operator_text(int32_t operator_code, const cprint_context& context) {
  const print_keyword_row& row = print_keyword_table(operator_code);
  if (row.defined != 0) {
    int32_t length = row.printed_length;
    if (length < 0) length = 0;
    if (length > print_keyword_text_length) length = print_keyword_text_length;
    if (row.spaced != 0 && cprint_operator_spacing()) {
      cprint_append(cs(" "), context);
      cprint_append(cs(row.text, length), context);
      cprint_append(cs(" "), context);
    } else {
      cprint_append(cs(row.text, length), context);
    }
    return;
  }
  cprint_append(cs("?<"), context);
  cprint_append_integer(operator_code, context);
  cprint_append(cs(">?"), context);
}

void cprint_symbol_ref(int32_t symbol, const cprint_context& context) {
  run({step_kind::symbol, nullptr, nullptr, symbol, context});
}

void cprint_type_keyword(const expression_node* node, const cprint_context& context) {
  if (node == nullptr) return;
  const int32_t keyword = node->left.value();
  const char* text = nullptr;
  if (keyword != 0) {
    switch (keyword) {
      case 148: text = "TASK COMMON"; break;
      case 99: text = "LOCAL COMMON"; break;
      case 5: text = "ALLOCATE"; break;
      case 4: text = "ALLOCATESTACK"; break;
      case 30: text = "DEALLOCATE"; break;
      case 31: text = "DEALLOCATESTACK"; break;
      default: break;
    }
  } else {
    switch (node->type) {
      case type_none: text = "DIMENSION"; break;
      case type_bit: text = "BIT"; break;
      case type_byte: case type_pointer: case type_structure: text = "struct"; break;
      case type_boolean: text = "BOOLEAN"; break;
      case type_character: text = "CHARACTER"; break;
      case type_logical_default: case type_logical1: case type_logical2: case type_logical: case type_logical8:
        text = "LOGICAL";
        break;
      case type_integer_default: text = "INTEGER"; break;
      case type_char: text = "char"; break;
      case type_short: text = "short"; break;
      case type_int: text = "int"; break;
      case type_long: case type_long_long: text = "long"; break;
      case type_float: text = "float"; break;
      case type_double: text = "double"; break;
      case type_long_double: text = "DOUBLE PRECISION"; break;
      case type_complex_float: case type_complex_double: case type_complex_long_double: text = "COMPLEX"; break;
      case type_mdvc_single: text = "SINGLE PRECISION MODE VECTOR"; break;
      case type_mdvc_double: text = "DOUBLE PRECISION MODE VECTOR"; break;
      case type_mdvc_quad: text = "QUAD PRECISION MODE VECTOR"; break;
      default: break;
    }
  }
  if (text != nullptr) cprint_append(cs(text), context);
}

bool cprint_is_special_intrinsic(int32_t code) {
  switch (code) {
    case intrinsic_dble: case intrinsic_int: case intrinsic_real: case intrinsic_max: case intrinsic_max0:
    case intrinsic_min: case intrinsic_min0: case intrinsic_mod: case intrinsic_op_postinc: case intrinsic_op_postdec:
    case intrinsic_op_preinc: case intrinsic_op_predec: case intrinsic_alignof: case intrinsic_dotproduct:
      return true;
    default:
      return code >= intrinsic_op_assign && code <= intrinsic_op_notequals;
  }
}

void cprint_intrinsic_form(int32_t intrinsic_code, const expression_node* arguments, const cprint_context& context) {
  if (!st.initialised) cprint_expression_init();
  printer p;
  p.intrinsic_form(intrinsic_code, arguments, context);
  p.drain();
}

void cprint_postfix_operand(const expression_node* expression, const cprint_context& context) {
  if (expression == nullptr) return;
  if (!st.initialised) cprint_expression_init();
  printer p;
  p.postfix_operand(expression, context);
  p.drain();
}

void cprint_expression_init() {
  st.initialised = true;
  ensure_name_buffer();
}

bool cprint_expression_initialised() { return st.initialised; }
void cprint_expression_set_initialised(bool value) { st.initialised = value; }

std::uint32_t bit_range_mask(int32_t lo, int32_t hi) {
  if (hi < lo) return 0;
  const int32_t first = lo < 0 ? 0 : lo;
  const int32_t last = hi > 31 ? 31 : hi;
  if (first > last) return 0;
  std::uint32_t mask = 0;
  for (int32_t bit = first; bit <= last; ++bit) mask |= std::uint32_t{1} << bit;
  return mask;
}

void cprint_expression_reset() { st = cprint_expression_state{}; }

}  // namespace lor
