/*
 * Prints an expression tree as Fortran-like text. algprint_expr guards the depth and hands each
 * node to print_node, which picks a form by operator and recurses through algprint_expr for the
 * operands. The text collects in one static buffer, so algprint_begin must run before each print
 * and two prints cannot be interleaved. The writers return false when the buffer is full or an
 * operator has no printed form, and that result passes straight up and ends the print.
 * alg_print_to_string wraps this for callers with a fixed-length, blank-padded field.
 */
#include "symbolic/algebra_print.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra_base.hpp"

namespace lor {
namespace {

// Holds the fixed multi-character texts, which vocab_text finds by search. A text missing from
// here comes back empty and prints as nothing without failing, so a new operator text has to be
// added here as well as at its use.
constexpr const char vocabulary[] =
    "<#**//.LT..LE..EQ..NE..GT..GE..NOT..AND..OR..EQV..NEQV.::tc#ci#sdi#utc#ttc#.XOR.Nil-inf+infinfNull "
    "Expression0123456789ABCDEF";

// Terms nested deeper than this fail the print: no such term fits the buffer in a useful form,
// and the walk stays shallow.
constexpr int32_t max_print_depth = 300;

// State of the print in progress. The buffer is not null-terminated; length says how much of it
// counts, and it stays readable through algprint_buffer until the next algprint_begin.
struct printer_state {
  char buffer[algprint_buffer_length] = {};
  int32_t length = 0;
  int32_t depth = 0;
  std::vector<char> name;  // the name buffer of one print
};
printer_state st;

// A text cut from the vocabulary.
std::string_view vocab_text(std::string_view text) {
  const std::string_view v(vocabulary, sizeof vocabulary - 1);
  const std::size_t at = v.find(text);
  return at == std::string_view::npos ? std::string_view() : v.substr(at, text.size());
}

bool put(std::string_view text) { return algprint_text(text.data(), static_cast<int32_t>(text.size())); }

// A higher number binds tighter. Zero means the operator takes no part in the choice of
// parentheses.
int32_t precedence_of(int32_t op) { return operator_printed_form(op).precedence; }
bool prefix_of(int32_t op) { return operator_printed_form(op).prefix; }

// The operator is checked first because the same slot can hold something other than a node, such
// as a constant's value or a block.
const expression_node* left_of(const expression_node* n) {
  return op_has_left(n->type_of_operation) ? n->left.node() : nullptr;
}
const expression_node* right_of(const expression_node* n) {
  return op_has_right(n->type_of_operation) ? n->right.node() : nullptr;
}

// Prints a loop quantity as its prefix and the number of the block held in the left slot, for
// example tc#12. An operator with no row in the table fails the print.
bool loop_node(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  static const struct {
    int32_t op;
    const char* text;
  } forms[] = {{175, "sdi#"}, {176, "tc#"}, {177, "ci#"}, {180, "ttc#"}, {181, "utc#"}};
  for (const auto& f : forms) {
    if (f.op != op) continue;
    return put(vocab_text(f.text)) && algprint_int(block_ptr_to_num(n->left.block(), true));
  }
  return false;
}

bool intrinsic_call(const expression_node* n) {
  char field[20];
  intrinsic_name_text(n->left.value(), field, 20);
  // The table keeps its names behind one blank; the name runs from the first non-blank to the
  // next blank.
  int32_t b = 0;
  while (b < 20 && field[b] == ' ') ++b;
  int32_t e = b;
  while (e < 20 && field[e] != ' ') ++e;
  if (!algprint_text(field + b, e - b) || !algprint_char('(')) return false;
  const expression_node* list = right_of(n);
  // Arguments hang on a right-linked list whose tail may be a bare expression instead of another
  // list cell, and that tail is then the last argument. With no arguments the result is the name
  // and an empty pair of parentheses.
  for (const expression_node* cell = list; cell != nullptr;) {
    if (cell->type_of_operation != op_list) {
      if (!algprint_expr(cell)) return false;
      break;
    }
    if (!algprint_expr(cell->left.node())) return false;
    cell = cell->right.node();
    if (cell != nullptr && !algprint_char(',')) return false;
  }
  return algprint_char(')');
}

bool operand(const expression_node* n, bool parens) {
  if (!parens) return algprint_expr(n);
  return algprint_char('(') && algprint_expr(n) && algprint_char(')');
}

bool print_node(const expression_node* n) {
  // A missing operand inside a tree shows up as Nil instead of failing the print.
  if (n == nullptr) return put(vocab_text("Nil"));
  const int32_t op = n->type_of_operation;
  switch (op) {
    // References keep their symbol number in the right slot and print as the bare name.
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list:
      return algprint_symbol(n->right.value());
    case op_intrinsic_name: case op_intrinsic_call:
      return intrinsic_call(n);
    case op_member:
      return algprint_expr(n->left.node()) && algprint_char('.') && algprint_expr(n->right.node());
    case op_subscript:
      return algprint_subscripts(n);
    case op_paren:
      return algprint_char('(') && algprint_expr(n->right.node()) && algprint_char(')');
    case op_list:
      // Walks the list in a loop instead of recursing on its tail, so a long list does not use up
      // the depth limit.
      for (const expression_node* cell = n;;) {
        if (!algprint_expr(cell->left.node())) return false;
        const expression_node* rest = cell->right.node();
        if (rest == nullptr) return true;
        if (!algprint_char(',')) return false;
        if (rest->type_of_operation != op_list) return algprint_expr(rest);
        cell = rest;
      }
    case op_loop_sdi: case op_tripcount: case op_loop_index: case op_loop_tt: case op_raw_tripcount:
      return loop_node(n);
    case op_constant: {
      const int32_t v = n->left.value();
      // A negative literal brings its own parentheses, so adding -3 to x prints as x+(-3) and no
      // two operators touch.
      if (v < 0) return algprint_char('(') && algprint_int(v) && algprint_char(')');
      return algprint_int(v);
    }
    case op_infinity: {
      const int32_t sign = n->left.value();
      return put(vocab_text(sign < 0 ? "-inf" : sign > 0 ? "+inf" : "inf"));
    }
    default:
      break;
  }
  // Operators without a form of their own print as left operand, operator, right operand. One
  // without a left operand starts with the operator itself, as in -x.
  bool left_parens = false, right_parens = false;
  algprint_parens(n, left_parens, right_parens);
  if (op_has_left(op) && !operand(n->left.node(), left_parens)) return false;
  if (!algprint_operator(op)) return false;
  if (op_has_right(op) && !operand(n->right.node(), right_parens)) return false;
  return true;
}

}  // namespace

const char* algprint_vocabulary() { return vocabulary; }

const char* algprint_buffer(int32_t& length) {
  length = st.length;
  return st.buffer;
}

void algprint_begin() {
  st.length = 0;
  st.depth = 0;
}

void algprint_reset_scratch() { st = printer_state{}; }

// May fill the very last byte of the buffer, whereas algprint_text stops one byte earlier.
bool algprint_char(char c) {
  if (st.length + 1 > algprint_buffer_length) return false;
  st.buffer[st.length++] = c;
  return true;
}

// Whatever was written before the buffer ran out stays there, so after a false result the buffer
// holds a partial text.
bool algprint_text(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (st.length + 1 >= algprint_buffer_length) return false;
    st.buffer[st.length++] = text[i];
  }
  return true;
}

bool algprint_int(int32_t value) {
  if (st.length >= algprint_buffer_length) return false;
  if (value == 0) return algprint_char('0');
  // Widened to 64 bits so that INT32_MIN can be negated; its 2147483648 is also the longest case
  // and exactly fills the ten digits.
  int64_t v = value;
  if (v < 0) {
    if (!algprint_char('-')) return false;
    v = -v;
  }
  char digits[10];
  int32_t n = 0;
  // Digits come out lowest first, so 407 is stored as 7, 0, 4 and then written backwards.
  while (v > 0 && n < 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (n > 0)
    if (!algprint_char(digits[--n])) return false;
  return true;
}

// A symbol number below 1 prints nothing and still succeeds. A number past the symbol table, or a
// symbol with an empty name, prints as its number, for example <#42>.
bool algprint_symbol(int32_t symbol) {
  if (symbol < 1) return true;
  int32_t length = 0;
  if (symbol <= sym_count()) {
    st.name.assign(static_cast<std::size_t>(std::max(sym_name_buffer_length(), 63)) + 1, ' ');
    sym_name(symbol, st.name.data(), static_cast<int32_t>(st.name.size()), length);
  }
  if (length > 0) return algprint_text(st.name.data(), length);
  return put(vocab_text("<#")) && algprint_int(symbol) && algprint_char('>');
}

bool algprint_operator(int32_t code) {
  switch (code) {
    // References and unary plus have no visible operator, so they succeed without writing. This
    // differs from the default case, where an unknown code fails the whole print.
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_unary_plus: return true;
    case op_negate: case op_subtract: return algprint_char('-');
    case op_add: return algprint_char('+');
    case op_multiply: case op_deref: return algprint_char('*');
    case op_divide: return algprint_char('/');
    case op_power: return put(vocab_text("**"));
    case op_concat: return put(vocab_text("//"));
    case op_lt: return put(vocab_text(".LT."));
    case op_le: return put(vocab_text(".LE."));
    case op_eq: return put(vocab_text(".EQ."));
    case op_ne: return put(vocab_text(".NE."));
    case op_gt: return put(vocab_text(".GT."));
    case op_ge: return put(vocab_text(".GE."));
    case op_not: return put(vocab_text(".NOT."));
    case op_and: return put(vocab_text(".AND."));
    case op_or: return put(vocab_text(".OR."));
    case op_xor: return put(vocab_text(".XOR."));
    case op_eqv: case op_bit_eqv: return put(vocab_text(".EQV."));
    case op_neqv: case op_bit_neqv: return put(vocab_text(".NEQV."));
    case op_mod: return algprint_char('%');
    case op_bit_and: case op_address: return algprint_char('&');
    case op_bit_or: return algprint_char('|');
    case op_bit_xor: return algprint_char('^');
    case op_complement: return algprint_char('~');
    case op_member: return algprint_char('.');
    case op_question: return algprint_char('?');
    case op_colon: case op_range: case op_interval: return algprint_char(':');
    case op_assign: case op_equals: return algprint_char('=');
    case op_derived_type_head: return put(vocab_text("::"));
    case op_loop_sdi: return put(vocab_text("sdi#"));
    case op_tripcount: return put(vocab_text("tc#"));
    case op_loop_index: return put(vocab_text("ci#"));
    case op_loop_tt: return put(vocab_text("ttc#"));
    case op_raw_tripcount: return put(vocab_text("utc#"));
    default: return false;
  }
}

// Decides which operands need parentheses and reports it through left and right; the return value
// is true on every path. An operand that is already a parenthesis node is skipped, which avoids
// doubled brackets.
bool algprint_parens(const expression_node* node, bool& left, bool& right) {
  left = right = false;
  if (node == nullptr) return true;
  const int32_t op = node->type_of_operation;
  const int32_t p = precedence_of(op);
  if (p == 0) return true;
  const expression_node* r = right_of(node);
  if (r != nullptr && r->type_of_operation != op_paren) {
    const int32_t rop = r->type_of_operation;
    const int32_t rp = precedence_of(rop);
    // On the right, equal precedence is enough, because a-(b-c) without its parentheses would read
    // as (a-b)-c. Power is the exception: it groups to the right, so a**(b**c) can print as
    // a**b**c.
    if (rp != 0 && p >= rp && !(op == op_power && rop == op_power)) right = true;
    // Keeps two signs from standing side by side: a plus the negation of b prints as a+(-b),
    // whatever the precedences say.
    if ((rop == op_unary_plus || rop == op_negate) &&
        (op == op_unary_plus || op == op_negate || op == op_add || op == op_subtract)) right = true;
  }
  const expression_node* l = left_of(node);
  if (!prefix_of(op) && l != nullptr && l->type_of_operation != op_paren) {
    const int32_t lop = l->type_of_operation;
    const int32_t lp = precedence_of(lop);
    // On the left only a looser operand needs parentheses, as in (a+b)*c, since equal precedence
    // already groups leftwards. Power is again reversed, so (a**b)**c keeps them.
    if (lp != 0 && (lp < p || (op == op_power && lop == op_power))) left = true;
  }
  return true;
}

bool algprint_subscripts(const expression_node* node) {
  // The chain of subscript nodes down to the base; the innermost subscripts print first.
  std::vector<const expression_node*> chain;
  const expression_node* base = node;
  while (base != nullptr && base->type_of_operation == op_subscript) {
    chain.push_back(base);
    base = base->left.node();
  }
  if (!algprint_expr(base)) return false;
  // The chain was gathered from the outermost node inwards, so it is read in reverse to print
  // a[i][j] in source order.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const expression_node* index = (*it)->right.node();
    if (index != nullptr && index->type_of_operation == op_list) {
      // Each member of a subscript list gets its own brackets, so one node with the list i, j
      // prints just like two nested nodes. The tail may be a bare expression here too.
      for (const expression_node* cell = index; cell != nullptr; cell = cell->right.node()) {
        if (cell->type_of_operation != op_list) {
          if (!algprint_char('[') || !algprint_expr(cell) || !algprint_char(']')) return false;
          break;
        }
        if (!algprint_char('[') || !algprint_expr(cell->left.node()) || !algprint_char(']')) return false;
      }
    } else if (!algprint_char('[') || !algprint_expr(index) || !algprint_char(']')) {
      return false;
    }
  }
  return true;
}

bool algprint_expr(const expression_node* term) {
  if (st.depth >= max_print_depth) return false;
  ++st.depth;
  // The result is held until the depth is restored, so a failed print unwinds the counter as well.
  const bool ok = print_node(term);
  --st.depth;
  return ok;
}

// Fills the caller's field with the printed text, padded with blanks. Text longer than the field
// is cut, and length then reports the cut size.
void alg_print_to_string(const expression_node* term, char* field, int32_t field_length, int32_t& length) {
  if (term == nullptr) {
    const std::string_view text = vocab_text("Null Expression");
    str_assign(field, field_length, text.data(), static_cast<int32_t>(text.size()));
    length = static_cast<int32_t>(text.size());
    return;
  }
  if (field_length > 0) std::memset(field, ' ', static_cast<std::size_t>(field_length));
  algprint_begin();
  length = 0;
  // On failure the field stays blank and length stays 0, so a partial text does not reach the
  // caller.
  if (!algprint_expr(term)) return;
  length = std::min(st.length, std::max(field_length, 0));
  if (length > 0) std::memcpy(field, st.buffer, static_cast<std::size_t>(length));
}

}  // namespace lor
