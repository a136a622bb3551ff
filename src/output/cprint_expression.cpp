#include "output/cprint_expression.hpp"

#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_types.hpp"
#include "output/keyword_table.hpp"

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
  text,           // append a fixed text
  operator_text,  // cprint_operator_text of the code
  integer,        // append the value in decimal
  spacing_off,    // save operator spacing and turn it off
  spacing_back,   // restore the saved operator spacing
  symbol,         // a symbol reference
  type_prefix,    // a conversion's type: prefix part
  type_suffix,    // and suffix part
  call_list,      // operator 69: the list from this cell on
  forall_list,    // operator 188: the cells from this one on
  minmax,         // MAX / MIN of the arguments from this cell on
  substitute_end, // a symbol's substitute expression is done
  declaration,    // operator 197: the declaration of the symbol
};

struct step {
  step_kind kind = step_kind::node;
  const expression_node* node = nullptr;
  const char* text = nullptr;
  int32_t value = 0;
  cprint_context context{};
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

 private:
  std::vector<step> stack_;
  std::vector<step> sequence_;  // the steps of the current form, in order
  std::vector<bool> saved_spacing_;
  std::vector<int32_t> substituting_;  // symbols whose substitute expression is being written

  // Building a form: steps in writing order; commit puts them on the stack.
  void t(const char* text, const cprint_context& c) { sequence_.push_back({step_kind::text, nullptr, text, 0, c}); }
  void n(const expression_node* e, const cprint_context& c) {
    if (e != nullptr) sequence_.push_back({step_kind::node, e, nullptr, 0, c});
  }
  void o(int32_t op, const cprint_context& c) { sequence_.push_back({step_kind::operator_text, nullptr, nullptr, op, c}); }
  void i(int32_t v, const cprint_context& c) { sequence_.push_back({step_kind::integer, nullptr, nullptr, v, c}); }
  void k(step_kind kind, const expression_node* e, int32_t v, const cprint_context& c) {
    sequence_.push_back({kind, e, nullptr, v, c});
  }
  void commit() {
    for (auto it = sequence_.rbegin(); it != sequence_.rend(); ++it) stack_.push_back(*it);
    sequence_.clear();
  }

  void execute(const step& s) {
    switch (s.kind) {
      case step_kind::node: node(s.node, s.context); break;
      case step_kind::text: cprint_append(cs(s.text), s.context); break;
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
        n(r->value_expr, c);
        k(step_kind::substitute_end, nullptr, s, c);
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

  // Operator 69: each cell's item, "," when a cell follows.
  void call_list(const expression_node* cell, const cprint_context& c) {
    if (cell == nullptr) return;
    n(cell_item(cell), c);
    const expression_node* next = cell_next(cell);
    if (next != nullptr) {
      t(",", c);
      k(step_kind::call_list, next, 0, c);
    }
    commit();
  }

  // Operator 188: each cell's operand, "=" after an index cell, else ":" when a cell follows.
  void forall_list(const expression_node* cell, const cprint_context& c) {
    if (cell == nullptr) return;
    n(left_of(cell), c);
    const expression_node* next = right_of(cell);
    if (cell->type_of_operation == 165)
      t("=", c);
    else if (next != nullptr)
      t(":", c);
    if (next != nullptr) k(step_kind::forall_list, next, 0, c);
    commit();
  }

  // MAX (relation ">") and MIN ("<") as conditionals. Two arguments give
  // "((a1)>(a2) ? (a1) : (a2))"; more arguments fold from the right, so that none is dropped.
  void minmax(const expression_node* cell, int32_t is_max, const cprint_context& c) {
    const expression_node* a1 = cell_item(cell);
    const expression_node* rest = cell_next(cell);
    if (rest == nullptr) {
      t("(", c);
      n(a1, c);
      t(")", c);
      commit();
      return;
    }
    const char* relation = is_max != 0 ? ")>(" : ")<(";
    auto second = [&] {
      if (cell_next(rest) == nullptr)
        n(cell_item(rest), c);
      else
        k(step_kind::minmax, rest, is_max, c);
    };
    t("((", c);
    n(a1, c);
    t(relation, c);
    second();
    t(") ? (", c);
    n(a1, c);
    t(") : (", c);
    second();
    t("))", c);
    commit();
  }

  // --- Intrinsics. ---

 public:
  void intrinsic_form(int32_t code, const expression_node* arguments, const cprint_context& c) {
    const expression_node* a1 = cell_item(arguments);
    const expression_node* second_cell = cell_next(arguments);
    const expression_node* a2 = cell_item(second_cell);
    switch (code) {
      case 140: t("(double) (", c), n(a1, c), t(")", c); break;
      case 317: t("(int) (", c), n(a1, c), t(")", c); break;
      case 588: t("(float) (", c), n(a1, c), t(")", c); break;
      case 464:
      case 465:
        if (arguments != nullptr) k(step_kind::minmax, arguments, 1, c);
        break;
      case 474:
      case 475:
        if (arguments != nullptr) k(step_kind::minmax, arguments, 0, c);
        break;
      case 481:
        // Inside parentheses of its own: the operands of the operator next to it stay its own.
        t("((", c), n(a1, c), t(")%(", c), n(a2, c), t("))", c);
        break;
      case 495: t("(", c), n(a1, c), t("++", c), t(")", c); break;
      case 496: t("(", c), n(a1, c), t("--", c), t(")", c); break;
      case 497: t("(", c), t("++", c), n(a1, c), t(")", c); break;
      case 498: t("(", c), t("--", c), n(a1, c), t(")", c); break;
      case 713: t("__builtin_alignof(", c), n(a1, c), t(")", c); break;
      case 174: t("DOTPRODUCT", c), t(" (", c), n(a2, c), t(")", c); break;
      default:
        if (code >= 499 && code <= 509) {
          t("((", c), n(a1, c), t(")", c), t(assignment_operators[code - 499], c), t("(", c), n(a2, c), t("))", c);
        }
        break;
    }
    commit();
  }

  void postfix_operand(const expression_node* e, const cprint_context& c) {
    if (e == nullptr) return;
    const int32_t op = e->type_of_operation;
    if (is_symbol_reference(op) || op == op_member || op == op_subscript || op == op_paren) {
      n(e, c);
    } else {
      t("( ", c), n(e, c), t(" )", c);
    }
    commit();
  }

 private:
  static void intrinsic_name(int32_t code, const cprint_context& c) {
    char field[intrinsic_field_length];
    intrinsic_name_text(code, field, intrinsic_field_length);
    int32_t length = 0;
    while (length < intrinsic_field_length && field[length] != ' ') ++length;
    cprint_append(cs(field, length), c);
  }

  void constant(const expression_node* e, const cprint_context& c) {
    const int32_t value = left_payload(e);
    const int32_t type = e->type;
    if (type >= 20 && type <= 22) return;  // complex: nothing
    const bool negative = value < 0;
    if (negative) cprint_append(cs("("), c);
    if (type >= 17 && type <= 19) {
      cprint_append_whole_real(value, c, type);
    } else {
      cprint_append_integer(value, c);
      cprint_append(integer_suffix(e), c);
    }
    if (negative) cprint_append(cs(")"), c);
  }

  // An integer constant of an unsigned or long C type (a size, a folded long value) keeps its
  // type in the printed C: without the suffix the compiler reads an int, which changes the
  // conversions around it (sizeof(int) * 2 > -1 is false, 4 * 2 > -1 true).
  static counted_string integer_suffix(const expression_node* e) {
    const c_type_node* t = e->constant_ctype();
    if (t == nullptr) return cs("");
    const bool is_unsigned = (t->qualifiers & ctype_qualifier_unsigned) != 0;
    switch (t->kind) {
      case ctype_int: return is_unsigned ? cs("U") : cs("");
      case ctype_long: return is_unsigned ? cs("UL") : cs("L");
      case ctype_long_long: return is_unsigned ? cs("ULL") : cs("LL");
      default: return cs("");
    }
  }

  void block_number(const expression_node* e, const cprint_context& c) {
    cprint_append_integer(block_ptr_to_num(e->left.block(), true), c);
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
                    ((rop == 8 || rop == 9) && (op == 8 || op == 9 || op == 11 || op == 12));
    }
    if (p != 0 && !prefix_row(op) && l != nullptr) {
      const int32_t lop = l->type_of_operation;
      const int32_t lp = precedence(lop);
      paren_left = lop != op_paren && lp != 0 && lp < p;
    }
    if (l != nullptr) {
      if (paren_left) t("(", c);
      n(l, c);
      if (paren_left) t(")", c);
    }
    o(op, c);
    if (r != nullptr) {
      if (paren_right) t("(", c);
      n(r, c);
      if (paren_right) t(")", c);
    }
    commit();
  }

  void node(const expression_node* e, const cprint_context& c) {
    if (e == nullptr) return;
    const int32_t op = e->type_of_operation;
    const expression_node* l = nullptr;
    const expression_node* r = nullptr;
    if (op >= 0 && op < operator_code_count) {
      l = left_of(e);
      r = right_of(e);
    }
    switch (op) {
      case 1: case 2: case 3: case 4: case 71:
        symbol(right_payload(e), c);
        return;
      case 5:
        return;
      case 6:
      case 65: {
        const int32_t code = left_payload(e);
        if (cprint_is_special_intrinsic(code)) {
          intrinsic_form(code, r, c);
          return;
        }
        intrinsic_name(code, c);
        if (op == 65) t("( ", c), n(r, c), t(" )", c);
        break;
      }
      case 7:
        t("sf#", c), i(right_payload(e), c);
        break;
      case 10:
        if (r != nullptr) {
          t("(", c), k(step_kind::type_prefix, e, 0, c), k(step_kind::type_suffix, e, 0, c), t(")", c);
          t("(", c), n(r, c), t(")", c);
        } else {
          k(step_kind::type_prefix, e, 0, c), k(step_kind::type_suffix, e, 0, c);
        }
        break;
      case 46: n(l, c), t("?", c), n(r, c); break;
      case 47: n(l, c), t(":", c), n(r, c); break;
      case 54:
        if (l != nullptr) {
          const int32_t lop = l->type_of_operation;
          if (is_symbol_reference(lop) || lop == op_member || lop == op_subscript || lop == op_paren)
            n(l, c);
          else
            t("( ", c), n(l, c), t(" )", c);
        }
        t("[", c), k(step_kind::spacing_off, nullptr, 0, c), n(r, c), k(step_kind::spacing_back, nullptr, 0, c);
        t("]", c);
        break;
      case 55:
        if (r != nullptr && (is_symbol_reference(r->type_of_operation) || r->type_of_operation == op_paren))
          n(r, c);
        else
          t("(", c), n(r, c), t(")", c);
        break;
      case 64:
      case 254:
        // The callee goes to the output line whatever the context.
        if (l != nullptr) {
          const int32_t lop = l->type_of_operation;
          if (is_symbol_reference(lop) || lop == op_member || lop == op_subscript || lop == op_paren)
            n(l, cprint_context{});
          else
            t("( ", {}), n(l, cprint_context{}), t(" )", {});
        }
        t("( ", c), n(r, c), t(" )", c);
        break;
      case 69:
        n(l, c), t(" (", c);
        if (r != nullptr) k(step_kind::call_list, r, 0, c);
        t(")", c);
        break;
      case 70: {
        const int32_t s = right_payload(e);
        const int32_t length = valid_symbol(s) ? fetch_name(s) : 0;
        if (length > 0) {
          if (length > 1) cprint_append(cs(st.name_buffer + 1, length - 1), c);
        } else {
          unnamed(s, c);
        }
        return;
      }
      case 72:
        n(l, c);
        if (r != nullptr) o(72, c), n(r, c);
        break;
      case 80:
      case 260:
        n(r, c);
        break;
      case 160:
        cprint_type_keyword(e, c);
        return;
      case 161:
        n(l, c), t("*", c);
        if (r != nullptr) {
          if (r->type_of_operation == op_constant)
            i(left_payload(r), c);
          else
            t("(", c), n(r, c), t(")", c);
        }
        break;
      case 165:
        k(step_kind::spacing_off, nullptr, 0, c), n(l, c), t("=", c), n(r, c);
        k(step_kind::spacing_back, nullptr, 0, c);
        break;
      case 166: case 167: case 168:
        n(l, c);
        if (r != nullptr) t(";", c), n(r, c);
        break;
      case 171: case 172: case 173: case 174: {
        static constexpr const char* heads[] = {"(IF=", "(LOCAL=", "(LASTLOCAL=", "(REDUCTION="};
        t(heads[op - 171], c), n(l, c), t(")", c);
        if (r != nullptr) t(",", c), n(r, c);
        break;
      }
      case 182:
        constant(e, c);
        return;
      case 188:
        t("FORALL=(", c);
        if (r != nullptr) k(step_kind::forall_list, r, 0, c);
        t(")", c);
        break;
      case 195:
        if (left_payload(e) > 0) {
          // The annotation text table is empty: every text is one blank.
          t(" ", c), n(r, c);
        }
        break;
      case 197:
        if (r != nullptr && !op_has_right(r->type_of_operation) && valid_symbol(right_payload(r)))
          k(step_kind::declaration, nullptr, right_payload(r), c);
        break;
      case 222: t("(/ ", c), n(r, c), t(" /)", c); break;
      case 223: t("( ", c), n(l, c), t(", ", c), n(r, c), t(" )", c); break;
      case 263: {
        const int32_t sign = left_payload(e);
        if (sign < -1 || sign > 1) msg_report_p1(msg_internal_error, cs("wrong infinity sign"));
        t("?[", c), t(sign < 0 ? "-INF" : (sign == 0 ? "UNK" : "+INF"), c), t("]?", c);
        break;
      }
      case 264:
        t("[", c), n(l, c), o(264, c), n(r, c), t("]", c);
        break;

      // The notations that are not C.
      case 74: t(" (", c), n(l, c), t(",", c), n(r, c), t(")", c); break;
      case 75: t("[", c), n(l, c), t(" <expanded> ", c), n(r, c), t("]", c); break;
      case 76: t("[", c), n(l, c), t(" <substituted> ", c), n(r, c), t("]", c); break;
      case 78: t("[", c), n(l, c), t(" <ipaed-function> ", c), n(r, c), t("]", c); break;
      case 79:
        // An IF's condition that carries a reduction annotation (the assignment in the right
        // operand): the condition is what the statement tests, so it alone is written. The
        // trace form shows the annotation too.
        if (cprint_trace_mode()) {
          t("{", c), n(l, c), t(" <special-if> ", c), n(r, c), t("}", c);
        } else {
          n(l, c);
        }
        break;
      case 169: t(" (hic=", c), n(l, c), t(")", c); break;
      case 176: case 177: case 178: case 179: case 180: case 181: {
        static constexpr const char* heads[] = {"tc#", "i#", "l.i#", "e.i#", "tt#", "ut#"};
        cprint_append(cs(heads[op - 176]), c);
        block_number(e, c);
        return;
      }
      case 190: t(" <", c), n(r, c), t("> ", c); break;
      case 191: case 192: case 193: case 194: case 217: case 221: {
        const char* head = op == 191   ? " C_REDUCTION(b# "
                           : op == 192 ? " NEW_REDUCTN(b# "
                           : op == 193 ? " RFLXV_ASSGN(b# "
                           : op == 194 ? " A_REDUCTION(b# "
                           : op == 217 ? " V_REDUCTION(b# "
                                       : " C_ARRAY_REDUCTION(b# ";
        t(head, c), i(left_payload(e), c), t(" )<", c), n(r, c), t("> ", c);
        break;
      }
      case 208: case 209:
        t(op == 208 ? "csg(" : "csu(", c), i(right_payload(e), c), t(",", c), i(left_payload(e), c), t(")", c);
        break;
      case 210: n(l, c), t("Vstart(", c), n(r, c), t(")", c); break;
      case 220: n(l, c), t("Vref(", c), n(r, c), t(")", c); break;
      case 211:
        cprint_append(cs("Vstride("), c);
        block_number(e, c);
        t(",", c), n(r, c), t(")", c);
        break;
      case 227: t("search_call(", c), n(r, c), t(")", c); break;
      case 228: case 229: case 230: case 231: case 232: case 233: case 236: case 237: {
        const char* head = op == 228   ? "a="
                           : op == 229 ? "b="
                           : op == 230 ? "expr1="
                           : op == 231 ? "expr2="
                           : op == 232 ? "ifexpr="
                           : op == 233 ? "ifaction="
                           : op == 236 ? "else="
                                       : "noelse=";
        t(head, c), n(l, c), t(" ", c);
        break;
      }
      case 234:
        t("return{", c);
        if (l != nullptr)
          n(l, c);
        else
          t("nil", c);
        t("}", c);
        break;
      case 235: t("{continue}", c); break;

      // Codes that write nothing.
      case 56: case 57: case 58: case 59: case 60: case 63: case 66: case 67: case 68:
      case 82: case 83: case 84: case 85: case 86: case 87: case 88:
      case 163: case 164: case 170: case 185: case 196:
      case 198: case 199: case 200: case 201: case 202: case 203: case 204: case 205: case 206:
      case 215: case 219: case 224: case 259: case 265: case 266:
        return;
      default:
        if ((op >= 91 && op <= 136) || (op >= 138 && op <= 148) || (op >= 242 && op <= 251)) return;
        general(e, c);
        return;
    }
    commit();
  }
};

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
      case 0: text = "DIMENSION"; break;
      case 1: text = "BIT"; break;
      case 2: case 26: case 27: text = "struct"; break;
      case 3: text = "BOOLEAN"; break;
      case 4: text = "CHARACTER"; break;
      case 6: case 7: case 8: case 9: case 10: text = "LOGICAL"; break;
      case 11: text = "INTEGER"; break;
      case 12: text = "char"; break;
      case 13: text = "short"; break;
      case 14: text = "int"; break;
      case 15: case 16: text = "long"; break;
      case 17: text = "float"; break;
      case 18: text = "double"; break;
      case 19: text = "DOUBLE PRECISION"; break;
      case 20: case 21: case 22: text = "COMPLEX"; break;
      case 23: text = "SINGLE PRECISION MODE VECTOR"; break;
      case 24: text = "DOUBLE PRECISION MODE VECTOR"; break;
      case 25: text = "QUAD PRECISION MODE VECTOR"; break;
      default: break;
    }
  }
  if (text != nullptr) cprint_append(cs(text), context);
}

bool cprint_is_special_intrinsic(int32_t code) {
  switch (code) {
    case 140: case 317: case 588: case 464: case 465: case 474: case 475: case 481:
    case 495: case 496: case 497: case 498: case 713: case 174:
      return true;
    default:
      return code >= 499 && code <= 509;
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
