#include "output/fortran/niceprint_expr.hpp"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "c_layer/conststring.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "output/keyword_table.hpp"

namespace lor {
namespace {

struct niceprint_expr_state {
  bool initialised = false;
  std::vector<int32_t> sf_arguments;  // entry i-1 is argument i
  bool sf_table = false;
};
niceprint_expr_state st;

using node_t = const expression_node*;

node_t L(node_t n) { return n->left.node(); }
node_t R(node_t n) { return n->right.node(); }
int32_t Lv(node_t n) { return n->left.value(); }
int32_t Rv(node_t n) { return n->right.value(); }
int32_t op_of(node_t n) { return n == nullptr ? -1 : n->type_of_operation; }

void W(const char* text, fprint_context ctx) { fprint_line_append(cs(text), ctx); }
void Wn(int32_t value, fprint_context ctx) { fprint_line_append_integer(value, ctx); }

bool has_substitute(int32_t number) {
  if (number < 1 || number > sym_count()) return false;
  const symbol_record* s = sym_fetch(number);
  return (s->flags & flag_value_is_expression) != 0 && s->value_expr != nullptr;
}

int32_t precedence(int32_t op) { return print_keyword_table(op).precedence; }

// The operator code an operand counts as for parenthesising.
int32_t looked_at_code(node_t n) {
  for (int32_t guard = 0; n != nullptr && guard < 64; ++guard) {
    const int32_t op = n->type_of_operation;
    if (op == 1 && has_substitute(Rv(n))) {
      n = sym_fetch(Rv(n))->value_expr;
      continue;
    }
    if ((op == 182 && Lv(n) < 0) || op == 265) return 9;
    if (op == 260 && Lv(n) >= 0 && n->right.is_set()) {
      n = R(n);
      continue;
    }
    return op;
  }
  return op_of(n);
}

bool right_needs_parentheses(int32_t op, node_t r) {
  if (precedence(op) == 0 || r == nullptr) return false;
  const int32_t rop = looked_at_code(r);
  if (rop != 55 && precedence(rop) != 0 && precedence(rop) <= precedence(op)) return true;
  return (rop == 8 || rop == 9) && (op == 8 || op == 9 || op == 11 || op == 12);
}

bool left_needs_parentheses(int32_t op, node_t l) {
  if (precedence(op) == 0 || print_keyword_table(op).prefix != 0 || l == nullptr) return false;
  const int32_t lop = looked_at_code(l);
  return lop != 55 && precedence(lop) != 0 && precedence(lop) < precedence(op);
}

// The operator codes that follow the general rule (no form of their own).
bool general_rule(int32_t op);

void block_identifier(node_t n, fprint_context ctx) {
  const block_record* b = n->left.block();
  Wn(b != nullptr ? block_ptr_to_num(b, true) : 0, ctx);
}

void intrinsic_name(node_t n, bool count_unnamed, fprint_context ctx) {
  char field[21] = {};
  intrinsic_name_text(Lv(n), field, 20);
  int32_t len = 0;
  while (len < 20 && field[len] != ' ' && field[len] != '\0') ++len;
  if (count_unnamed && field[0] == '<') fprint_count_illegal_expression();
  fprint_line_append(cs(field, len), ctx);
}

// Runs a writer with operator spacing off, restoring it after.
template <class F> void without_spacing(F&& write) {
  bool& spacing = fprint_line_settings().operator_spacing;
  const bool saved = spacing;
  spacing = false;
  write();
  spacing = saved;
}

void array_reference(node_t n, fprint_context ctx) {
  std::vector<node_t> chain;
  node_t base = n;
  while (base != nullptr && base->type_of_operation == 54) {
    chain.push_back(base);
    base = L(base);
  }
  const int32_t bop = op_of(base);
  if (!(bop == 1 || bop == 2 || bop == 3 || bop == 4 || bop == 43 || bop == 195)) {
    W("invalid subscript tree", ctx);
    fprint_count_illegal_expression();
    return;
  }
  without_spacing([&]() {
    fprint_expression(base, ctx);
    W("(", ctx);
    for (std::size_t i = chain.size(); i-- > 0;) {
      fprint_expression(R(chain[i]), ctx);
      if (i != 0) fprint_keyword(54, ctx);
    }
    W(")", ctx);
  });
}

// The general rule, with a chain of left operands walked without recursion; returns the outermost
// node's right operand when it is written without parentheses, for the caller to go on with.
node_t general(node_t n, fprint_context ctx);

// Writes a node whose form is its own; returns the node to continue with (a tail operand), or nil.
node_t special(node_t n, fprint_context ctx);

}  // namespace

void fprint_count_illegal_expression() {
  fprint_line_fields& f = fprint_line_settings();
  ++f.illegal_count;
  f.illegal_exprs = true;
}

void fprint_count_illegal_declaration() {
  fprint_line_fields& f = fprint_line_settings();
  ++f.illegal_count;
  f.illegal_decls = true;
}

int32_t fprint_sf_argument_count() { return static_cast<int32_t>(st.sf_arguments.size()); }

void fprint_keyword(int32_t code, fprint_context ctx) {
  const print_keyword_row& row = print_keyword_table(code);
  if (row.defined == 0) {
    W("?<", ctx);
    Wn(code, ctx);
    W(">?", ctx);
    fprint_count_illegal_expression();
    return;
  }
  const bool spaced = row.spaced != 0 && fprint_line_settings().operator_spacing;
  if (spaced) W(" ", ctx);
  fprint_line_append(print_keyword_text(code), ctx);
  if (spaced) W(" ", ctx);
}

void fprint_symbol(int32_t number, fprint_context ctx) {
  auto bracketed = [&](const std::string& ancestor) {
    W("<", ctx);
    if (!ancestor.empty()) {
      W(ancestor.c_str(), ctx);
      W("/", ctx);
    }
    Wn(number, ctx);
    W(">", ctx);
    fprint_count_illegal_expression();
  };
  if (number < 1 || number > sym_count() || sym_fetch(number)->symbol_class == sym_class_dimension_record) {
    bracketed("");
    return;
  }
  const symbol_record* s = sym_fetch(number);
  if ((s->flags & flag_value_is_expression) != 0 && s->value_expr != nullptr) {
    fprint_expression(s->value_expr, ctx);
    return;
  }
  char name[256];
  int32_t length = 0;
  sym_name(number, name, sizeof name, length);
  if (length <= 0) {
    std::string ancestor;
    int32_t up = s->origin;
    for (int32_t guard = 0; up >= 1 && up <= sym_count() && up != number && guard < 100; ++guard) {
      char buf[256];
      int32_t len = 0;
      sym_name(up, buf, sizeof buf, len);
      if (len > 0) {
        ancestor.assign(buf, static_cast<std::size_t>(len));
        break;
      }
      const int32_t next = sym_fetch(up)->origin;
      if (next == up) break;
      up = next;
    }
    bracketed(ancestor);
    return;
  }
  if (s->symbol_class == sym_class_label) {
    if (length > 1) fprint_line_append(cs(name + 1, length - 1), ctx);
    return;
  }
  if (length >= 2 && name[0] == '\'' && name[length - 1] == '\'') {
    fprint_line_append_quoted(cs(name, length), ctx);
    return;
  }
  bool blank = true;
  for (int32_t i = 0; i < length; ++i) blank = blank && name[i] == ' ';
  if (blank) return;
  fprint_line_append(cs(name, length), ctx);
}

void fprint_integer_constant(int32_t value, fprint_context ctx, bool no_parentheses, int32_t kind) {
  const bool parens = value < 0 && !no_parentheses;
  if (parens) W("(", ctx);
  Wn(value, ctx);
  if (kind > 0) {
    W("_", ctx);
    Wn(kind, ctx);
  }
  if (parens) W(")", ctx);
}

void fprint_constant(const expression_node* node, fprint_context ctx, bool no_parentheses) {
  if (node == nullptr) return;
  const int32_t type = node->type;
  const int32_t value = Lv(node);
  if (type >= 6 && type <= 10) {
    const int32_t truth = logical_truth_of_value(value, type);
    if (truth == truth_true)
      W(".TRUE.", ctx);
    else if (truth == truth_false)
      W(".FALSE.", ctx);
    else
      msg_report_p1(msg_internal_error, cs("PRINT - logical constant"));
    return;
  }
  if (type >= 17 && type <= 19) {
    const bool parens = value < 0 && !no_parentheses;
    if (parens) W("(", ctx);
    fprint_line_append_real(value, type, ctx);
    if (parens) W(")", ctx);
    return;
  }
  if (type >= 20 && type <= 22) {
    W("(", ctx);
    Wn(value, ctx);
    if (type == 20) {
      W("., 0.)", ctx);
    } else if (type == 21) {
      W(".D0, 0.D0)", ctx);
    } else if (switch_block.quad_precision != 0) {
      W(".Q0, 0.Q0)", ctx);
    } else {
      msg_report_p1(msg_internal_error, cs("PRINT-complex constant"));
    }
    return;
  }
  fprint_integer_constant(value, ctx, no_parentheses, 0);
}

void fprint_string_constant(const expression_node* node, fprint_context ctx) {
  if (node == nullptr) return;
  conststr_record* record = node->right.pointer<conststr_record>();
  const int32_t n = conststr_print_test(record, 0, 0);
  if (n <= 0) return;
  std::string text(static_cast<std::size_t>(n) + 2, ' ');
  text.front() = '\'';
  text.back() = '\'';
  conststr_print_hook(record, text.data() + 1, 0, n);
  fprint_line_append_quoted(cs(text.data(), n + 2), ctx);
}

void fprint_type_name(const expression_node* node, fprint_context ctx) {
  if (node == nullptr) return;
  const int32_t keyword = Lv(node);
  const int32_t saved_real = switch_block.autodouble_real_mode;
  const int32_t saved_complex = switch_block.autodouble_complex_mode;
  switch_block.autodouble_real_mode = 3;
  switch_block.autodouble_complex_mode = 3;
  auto sized = [&](const char* text, int32_t type_code) {
    W(text, ctx);
    Wn(type_size(type_code), ctx);
  };
  if (keyword == 0) {
    const int32_t t = node->type;
    if (t == 0) W("DIMENSION", ctx);
    else if (t == 1) W("BIT", ctx);
    else if (t == 2) W("BYTE", ctx);
    else if (t == 3) W("BOOLEAN", ctx);
    else if (t == 4) W("CHARACTER", ctx);
    else if (t >= 6 && t <= 10) W("LOGICAL", ctx);
    else if (t >= 11 && t <= 16) W("INTEGER", ctx);
    else if (t == 17) W("REAL", ctx);
    else if (t == 18) W("DOUBLE PRECISION", ctx);
    else if (t == 19) sized("REAL*", 19);
    else if (t == 20) W("COMPLEX", ctx);
    else if (t == 21 || t == 22) sized("COMPLEX*", t);
    else if (t == 23) W("SINGLE PRECISION MODE VECTOR", ctx);
    else if (t == 24) W("DOUBLE PRECISION MODE VECTOR", ctx);
    else if (t == 25) W("QUAD PRECISION MODE VECTOR", ctx);
    else fprint_count_illegal_declaration();
  } else {
    switch (keyword) {
      case 3: W("ALLOCATABLE", ctx); break;
      case 4: W("ALLOCATESTACK", ctx); break;
      case 5: W("ALLOCATE", ctx); break;
      case 28: W("CEXTERNAL", ctx); break;
      case 30: W("DEALLOCATE", ctx); break;
      case 31: W("DEALLOCATESTACK", ctx); break;
      case 38: sized("COMPLEX*", 21); break;
      case 79: W("FREE", ctx); break;
      case 85: W("IMPLICIT NONE", ctx); break;
      case 99: W("LOCAL COMMON", ctx); break;
      case 128: W("RECORD", ctx); break;
      case 144: W("STRUCTURE", ctx); break;
      case 146: W("SYSTEM INTRINSIC", ctx); break;
      case 148: W("TASK COMMON", ctx); break;
      default: break;  // the declaration keyword table holds no texts
    }
  }
  switch_block.autodouble_real_mode = saved_real;
  switch_block.autodouble_complex_mode = saved_complex;
}

void fprint_intrinsic_arguments(const expression_node* node, fprint_context ctx) {
  W(" (", ctx);
  if (node != nullptr) fprint_expression(R(node), ctx);
  W(")", ctx);
}

void fprint_directive_arguments(const expression_node* list, fprint_context ctx) {
  for (node_t c = list; c != nullptr && c->type_of_operation == 72; c = R(c)) {
    if (c->left.is_set()) {
      W(" ", ctx);
      fprint_expression(L(c), ctx);
    }
  }
}

namespace {

bool general_rule(int32_t op) {
  switch (op) {
    case 1: case 2: case 3: case 4: case 71: case 5: case 146: case 147: case 170: case 219: case 6: case 65:
    case 259: case 7: case 10: case 43: case 54: case 55: case 56: case 58: case 92: case 163: case 164:
    case 57: case 59: case 60: case 63: case 64: case 69: case 66: case 67: case 68: case 70: case 72:
    case 74: case 75: case 76: case 80: case 78: case 79: case 82: case 84: case 91: case 128: case 102:
    case 108: case 118: case 123: case 131: case 140: case 122: case 124: case 129: case 135: case 145:
    case 125: case 130: case 144: case 148: case 158: case 160: case 161: case 165: case 166: case 167:
    case 168: case 169: case 171: case 172: case 173: case 174: case 176: case 177: case 178: case 179:
    case 180: case 181: case 182: case 185: case 188: case 190: case 191: case 192: case 193: case 194:
    case 217: case 221: case 195: case 196: case 197: case 225: case 198: case 199: case 200: case 201:
    case 202: case 203: case 204: case 205: case 206: case 208: case 209: case 210: case 211: case 212:
    case 213: case 215: case 218: case 220: case 222: case 223: case 227: case 228: case 229: case 230:
    case 231: case 232: case 233: case 236: case 237: case 234: case 235: case 239: case 240: case 252:
    case 253: case 254: case 256: case 258: case 260: case 263: case 264: case 265: case 266:
      return false;
    default:
      break;
  }
  if (op == 83 || (op >= 85 && op <= 88) || op == 90 || (op >= 93 && op <= 101) || (op >= 103 && op <= 107) ||
      (op >= 109 && op <= 117) || (op >= 119 && op <= 121) || op == 126 || op == 127 ||
      (op >= 132 && op <= 134) || (op >= 136 && op <= 139) || (op >= 141 && op <= 143) || op == 224 ||
      op == 238 || (op >= 242 && op <= 251))
    return false;
  return true;
}

bool is_io_keyword(int32_t op) {
  return op == 83 || (op >= 85 && op <= 88) || op == 90 || (op >= 93 && op <= 101) || (op >= 103 && op <= 107) ||
         (op >= 109 && op <= 117) || (op >= 119 && op <= 121) || op == 126 || op == 127 ||
         (op >= 132 && op <= 134) || (op >= 136 && op <= 139) || (op >= 141 && op <= 143) || op == 224 ||
         op == 238 || (op >= 242 && op <= 251);
}

node_t general(node_t n, fprint_context ctx) {
  // Walk the left arm while it follows the general rule too: its opening parentheses come first,
  // outermost first, then the innermost left operand, then each operator with its right operand.
  std::vector<node_t> chain;
  std::vector<bool> parens;
  node_t cur = n;
  for (;;) {
    chain.push_back(cur);
    const int32_t op = cur->type_of_operation;
    node_t l = (op_has_left(op) && cur->left.is_set()) ? L(cur) : nullptr;
    parens.push_back(l != nullptr && left_needs_parentheses(op, l));
    if (l == nullptr || !general_rule(l->type_of_operation)) break;
    cur = l;
  }
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (parens[i]) W("(", ctx);
  {
    node_t last = chain.back();
    const int32_t op = last->type_of_operation;
    if (op_has_left(op) && last->left.is_set()) fprint_expression(L(last), ctx);
  }
  for (std::size_t i = chain.size(); i-- > 0;) {
    node_t c = chain[i];
    const int32_t op = c->type_of_operation;
    if (parens[i]) W(")", ctx);
    fprint_keyword(op, ctx);
    if (op_has_right(op) && c->right.is_set()) {
      node_t r = R(c);
      const bool p = right_needs_parentheses(op, r);
      if (i == 0 && !p) return r;
      if (p) W("(", ctx);
      fprint_expression(r, ctx);
      if (p) W(")", ctx);
    }
  }
  return nullptr;
}

void E(node_t n, fprint_context ctx) { fprint_expression(n, ctx); }

node_t special(node_t n, fprint_context ctx) {
  const int32_t op = n->type_of_operation;
  if (is_io_keyword(op)) {
    fprint_keyword(op, ctx);
    return L(n);
  }
  switch (op) {
    case 1: case 2: case 3: case 4: case 71: case 205:
      fprint_symbol(Rv(n), ctx);
      return nullptr;
    case 5: case 146: case 147: case 170: case 219:
      return nullptr;
    case 6:
      intrinsic_name(n, true, ctx);
      return nullptr;
    case 65:
      intrinsic_name(n, true, ctx);
      fprint_intrinsic_arguments(n, ctx);
      return nullptr;
    case 259:
      intrinsic_name(n, false, ctx);
      if (n->right.is_set()) fprint_intrinsic_arguments(n, ctx);
      return nullptr;
    case 7:
      if (st.sf_table && Rv(n) >= 1 && Rv(n) <= fprint_sf_argument_count()) {
        fprint_symbol(st.sf_arguments[static_cast<std::size_t>(Rv(n) - 1)], ctx);
      } else {
        W("sf#", ctx);
        Wn(Rv(n), ctx);
        fprint_count_illegal_expression();
      }
      return nullptr;
    case 10: case 55:
      W("(", ctx);
      E(R(n), ctx);
      W(")", ctx);
      return nullptr;
    case 43: {
      E(L(n), ctx);
      bool derived = false;
      node_t r = R(n);
      if (r != nullptr) {
        const int32_t member = Rv(r);
        if (member >= 1 && member <= sym_count()) {
          const int32_t owner = sym_fetch(member)->value;
          if (owner >= 1 && owner <= sym_count()) derived = (sym_fetch(owner)->flags2 & flags2_derived_form) != 0;
        }
      }
      W(derived ? "%" : ".", ctx);
      return r;
    }
    case 54:
      array_reference(n, ctx);
      return nullptr;
    case 56: case 58: case 92: case 163: case 164:
      W("*", ctx);
      return nullptr;
    case 57:
      W("-*", ctx);
      return nullptr;
    case 59:
      W("[", ctx);
      E(R(n), ctx);
      W("]", ctx);
      return nullptr;
    case 60:
      for (node_t c = n; c != nullptr; c = R(c)) {
        E(L(c), ctx);
        if (c->right.is_set()) W(":", ctx);
      }
      return nullptr;
    case 63:
      E(L(n), ctx);
      W("(", ctx);
      E(R(n), ctx);
      W(")", ctx);
      return nullptr;
    case 64: case 69:
      E(L(n), ctx);
      if (n->right.is_set()) {
        W(" (", ctx);
        bool first = true;
        for (node_t c = R(n); c != nullptr; c = R(c)) {
          if (!first) W(",", ctx);
          first = false;
          if (c->left.is_set()) E(L(c), ctx);
        }
        W(")", ctx);
      } else if (op == 64) {
        W("( )", ctx);
      }
      return nullptr;
    case 66:
      W("<DEC call #", ctx);
      Wn(Lv(n), ctx);
      W(">", ctx);
      fprint_count_illegal_expression();
      if (n->right.is_set()) {
        W("(", ctx);
        E(R(n), ctx);
        W(")", ctx);
      }
      return nullptr;
    case 67: {
      E(L(n), ctx);
      W("(", ctx);
      E(R(n), ctx);
      W(")", ctx);
      std::vector<int32_t> args;
      bool all = true;
      for (node_t c = R(n); c != nullptr && all; c = R(c)) {
        node_t item = L(c);
        if (item != nullptr && item->type_of_operation == 4)
          args.push_back(Rv(item));
        else
          all = false;
      }
      if (all) {
        st.sf_arguments = args;
        st.sf_table = true;
      }
      return nullptr;
    }
    case 68:
      W("( ", ctx);
      E(L(n), ctx);
      W(", ", ctx);
      E(R(n), ctx);
      W(" )", ctx);
      return nullptr;
    case 70: {
      char name[256];
      int32_t length = 0;
      if (Rv(n) >= 1 && Rv(n) <= sym_count()) sym_name(Rv(n), name, sizeof name, length);
      if (length > 0) {
        if (length > 1) fprint_line_append(cs(name + 1, length - 1), ctx);
      } else {
        W("<", ctx);
        Wn(Rv(n), ctx);
        W(">", ctx);
      }
      return nullptr;
    }
    case 72: {
      // A list: its cells one after another, without recursion along the list.
      node_t c = n;
      for (;;) {
        E(L(c), ctx);
        if (!c->right.is_set()) return nullptr;
        node_t next = R(c);
        if (next->type_of_operation == 72) {
          fprint_keyword(72, ctx);
          c = next;
          continue;
        }
        W(") ", ctx);
        return next;
      }
    }
    case 74:
      W(" (", ctx);
      E(L(n), ctx);
      W(",", ctx);
      E(R(n), ctx);
      W(")", ctx);
      return nullptr;
    case 75: case 76: case 80: case 78: case 79: {
      const char* mid = op == 75 ? " <expanded> " : op == 78 ? " <ipaed-function> " : op == 79 ? " <special-if> "
                                                                                                 : " <substituted> ";
      W(op == 79 ? "{" : "[", ctx);
      E(L(n), ctx);
      W(mid, ctx);
      E(R(n), ctx);
      W(op == 79 ? "}" : "]", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    }
    case 82:
      if (n->shape == 0) {
        W("(", ctx);
        E(L(n), ctx);
        W(") ", ctx);
        return R(n);
      }
      E(L(n), ctx);
      if (n->right.is_set()) {
        W(", ", ctx);
        return R(n);
      }
      return nullptr;
    case 84:
      if (n->shape == 0) W("ASSOCIATEVARIABLE=", ctx);
      return L(n);
    case 91:
      W("CARRIAGECONTROL=", ctx);
      return L(n);
    case 128:
      W("ORGANIZATION=", ctx);
      return L(n);
    case 102:
      if (n->shape == 0) fprint_keyword(102, ctx);
      if (!n->left.is_set()) {
        W("*", ctx);
        return nullptr;
      }
      return L(n);
    case 108:
      fprint_keyword(108, ctx);
      if (n->shape == 0) {
        W("(", ctx);
        E(L(n), ctx);
        W(")", ctx);
        return nullptr;
      }
      return L(n);
    case 118: case 123: case 131: case 140: case 122:
      if (n->shape == 0) fprint_keyword(op, ctx);
      return L(n);
    case 124: case 129: case 135: case 145:
      fprint_keyword(op, ctx);
      return nullptr;
    case 125: case 130:
      if (n->shape == 0)
        fprint_keyword(op, ctx);
      else
        W("'", ctx);
      return L(n);
    case 144:
      E(L(n), ctx);
      W("(", ctx);
      E(R(n), ctx);
      W(") ", ctx);
      return nullptr;
    case 148:
      return L(n);
    case 158:
      W(" /", ctx);
      E(L(n), ctx);
      W("/ ", ctx);
      return nullptr;
    case 160:
      fprint_type_name(n, ctx);
      return nullptr;
    case 161:
      E(L(n), ctx);
      W("*", ctx);
      if (n->right.is_set()) {
        node_t r = R(n);
        if (r->type_of_operation == 182) {
          Wn(Lv(r), ctx);
        } else {
          W("(", ctx);
          E(r, ctx);
          W(")", ctx);
        }
      }
      return nullptr;
    case 165:
      without_spacing([&]() {
        E(L(n), ctx);
        W("=", ctx);
        E(R(n), ctx);
      });
      return nullptr;
    case 166: case 167: case 168:
      E(L(n), ctx);
      if (n->right.is_set()) {
        W(",", ctx);
        return R(n);
      }
      return nullptr;
    case 169:
      W(" (hic=", ctx);
      E(L(n), ctx);
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 171: case 172: case 173: case 174: {
      static const char* const heads[] = {"(IF=", "(LOCAL=", "(LASTLOCAL=", "(REDUCTION="};
      W(heads[op - 171], ctx);
      E(L(n), ctx);
      W(")", ctx);
      if (n->right.is_set()) {
        W(",", ctx);
        return R(n);
      }
      return nullptr;
    }
    case 176: case 177: case 178: case 179: case 180: case 181: {
      static const char* const heads[] = {"tc#", "ci#", "l.i#", "e.i#", "tt#", "ut#"};
      W(heads[op - 176], ctx);
      block_identifier(n, ctx);
      fprint_count_illegal_expression();
      return nullptr;
    }
    case 182:
      fprint_constant(n, ctx, true);
      return nullptr;
    case 185:
      E(R(n), ctx);
      W(" TO ", ctx);
      return L(n);
    case 188:
      W("FORALL=(", ctx);
      for (node_t c = R(n); c != nullptr; c = R(c)) {
        E(L(c), ctx);
        if (c->type_of_operation == 165)
          W("=", ctx);
        else if (c->right.is_set())
          W(":", ctx);
      }
      W(")", ctx);
      return nullptr;
    case 190:
      W(" <", ctx);
      E(R(n), ctx);
      W("> ", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 191: case 192: case 193: case 194: case 217: case 221: {
      const char* head = op == 191   ? " C_REDUCTION(b# "
                         : op == 192 ? " NEW_REDUCTION(b# "
                         : op == 193 ? " RFLXV_ASSGN(b# "
                         : op == 194 ? " A_REDUCTION(b# "
                         : op == 217 ? " V_REDUCTION(b# "
                                     : " C_ARRAY_REDUCTION(b# ";
      W(head, ctx);
      block_identifier(n, ctx);
      W(" )<", ctx);
      E(R(n), ctx);
      W("> ", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    }
    case 195: {
      const int32_t code = Lv(n);
      if (code <= 0) return nullptr;
      if (code == 548) {
        W("# ", ctx);
        fprint_directive_arguments(R(n), ctx);
        return nullptr;
      }
      W(" ", ctx);  // the annotation text table holds no texts: one blank
      node_t r = R(n);
      if (r != nullptr && r->type_of_operation == 72) W("( ", ctx);
      return r;
    }
    case 196:
      E(L(n), ctx);
      if (n->right.is_set()) {
        W(" (", ctx);
        E(R(n), ctx);
        W(")", ctx);
      }
      return nullptr;
    case 197: case 225:
      if (n->left.is_set()) {
        node_t l = L(n);
        E(l, ctx);
        W(" ", ctx);
        if (l->type_of_operation == 160 && l->right.is_set()) {
          E(R(l), ctx);
          W(" ", ctx);
        }
      }
      W(op == 197 ? "FUNCTION " : "SUBROUTINE ", ctx);
      return R(n);
    case 198:
      W("*", ctx);
      if (Rv(n) > 0) fprint_symbol(Rv(n), ctx);
      return nullptr;
    case 199: case 200:
      W(op == 199 ? "UNIT" : "TAPE", ctx);
      Wn(Lv(n), ctx);
      if (n->right.is_set()) {
        W("[", ctx);
        E(R(n), ctx);
        W("]", ctx);
      }
      return nullptr;
    case 201: W("INPUT", ctx); return nullptr;
    case 202: W("OUTPUT", ctx); return nullptr;
    case 203: W("PUNCH", ctx); return nullptr;
    case 204:
      E(L(n), ctx);
      W("=", ctx);
      return R(n);
    case 206:
      if (Rv(n) > 0) {
        W("RLP=", ctx);
        Wn(Rv(n), ctx);
      } else {
        W("RLP", ctx);
      }
      return nullptr;
    case 208: case 209:
      W(op == 208 ? "csg(" : "csu(", ctx);
      Wn(Rv(n), ctx);
      W(",", ctx);
      Wn(Lv(n), ctx);
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 210:
      E(L(n), ctx);
      W("Vstart(", ctx);
      E(R(n), ctx);
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 211:
      W("Vstride(", ctx);
      Wn(Lv(n), ctx);
      W(",", ctx);
      E(R(n), ctx);
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 212:
      E(L(n), ctx);
      W(" /", ctx);
      E(R(n), ctx);
      W("/ ", ctx);
      return nullptr;
    case 213:
      E(L(n), ctx);
      W(" * ", ctx);
      return R(n);
    case 215:
      if (Rv(n) == 0) W(" .GO. ", ctx);
      else if (Rv(n) == 1) W(" .WAIT. ", ctx);
      return nullptr;
    case 218:
      W("( ", ctx);
      E(L(n), ctx);
      W("( ", ctx);
      E(R(n), ctx);
      W(" )", ctx);
      W(" )", ctx);
      return nullptr;
    case 220: {
      if (n->right.is_set()) E(R(n), ctx);
      W("(", ctx);
      node_t l = L(n);
      if (l != nullptr && l->type_of_operation == 210) {
        E(R(l), ctx);
        W(":*:", ctx);
        node_t ll = L(l);
        if (ll != nullptr) E(R(ll), ctx);
      } else {
        E(l, ctx);
      }
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    }
    case 222:
      W("(/ ", ctx);
      E(R(n), ctx);
      W(" /)", ctx);
      return nullptr;
    case 223:
      W("( ", ctx);
      E(L(n), ctx);
      W(", ", ctx);
      E(R(n), ctx);
      W(" )", ctx);
      return nullptr;
    case 227:
      W("search_call(", ctx);
      E(R(n), ctx);
      W(")", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 228: case 229: case 230: case 231: case 232: case 233: case 236: case 237: {
      const char* head = op == 228   ? "a="
                         : op == 229 ? "b="
                         : op == 230 ? "expr1="
                         : op == 231 ? "expr2="
                         : op == 232 ? "ifexpr="
                         : op == 233 ? "ifaction="
                         : op == 236 ? "else="
                                     : "noelse=";
      W(head, ctx);
      E(L(n), ctx);
      W(" ", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    }
    case 234:
      W("return{", ctx);
      if (n->left.is_set())
        E(L(n), ctx);
      else
        W("nil", ctx);
      W("}", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 235:
      W("{continue}", ctx);
      fprint_count_illegal_expression();
      return nullptr;
    case 239:
      fprint_symbol(Lv(n), ctx);
      W(" ( ", ctx);
      E(R(n), ctx);
      W(" )", ctx);
      return nullptr;
    case 240:
      E(L(n), ctx);
      W(" = ", ctx);
      return R(n);
    case 252:
      W("( ", ctx);
      E(L(n), ctx);
      W(" ) ", ctx);
      return nullptr;
    case 253:
      fprint_keyword(253, ctx);
      E(L(n), ctx);
      return R(n);
    case 254:
      E(L(n), ctx);
      W("( ", ctx);
      E(R(n), ctx);
      W(" )", ctx);
      return nullptr;
    case 256:
      W(" ", ctx);
      E(L(n), ctx);
      if (n->right.is_set()) {
        W(",", {});
        E(R(n), {});
      }
      return nullptr;
    case 258:
      W(" ONLY : ", ctx);
      return R(n);
    case 260: {
      const int32_t l = Lv(n);
      if (l < 0) {
        if (n->right.is_set()) return R(n);
        fprint_symbol(-l, ctx);
        return nullptr;
      }
      node_t r = R(n);
      if (r != nullptr && r->type_of_operation == 261) E(L(r), ctx);
      fprint_symbol(l, ctx);
      if (r != nullptr) return R(r);
      return nullptr;
    }
    case 263:
      W("?[", ctx);
      if (Lv(n) == 1) W("+INF", ctx);
      else if (Lv(n) == -1) W("-INF", ctx);
      else if (Lv(n) == 0) W("UNK", ctx);
      else msg_report_p1(msg_internal_error, cs("wrong infinity sign"));
      W("]?", ctx);
      return nullptr;
    case 264:
      W("[", ctx);
      if (n->left.is_set()) E(L(n), ctx);
      fprint_keyword(264, ctx);
      if (n->right.is_set()) E(R(n), ctx);
      W("]", ctx);
      return nullptr;
    case 265:
      if (n->type == 15 && static_cast<int64_t>(n->right.raw()) == INT64_MIN) {
        W("-9223372036854775808", ctx);
      } else {
        fprint_count_illegal_expression();
      }
      return nullptr;
    case 266:
      fprint_string_constant(n, ctx);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

void fprint_expression(const expression_node* node, fprint_context ctx) {
  // Forms that end in an operand of their own continue with it here rather than by a call, so that
  // long chains through those operands do not deepen the stack.
  node_t n = node;
  while (n != nullptr) {
    n = general_rule(n->type_of_operation) ? general(n, ctx) : special(n, ctx);
  }
}

void niceprintexpr_module_init() {
  st = niceprint_expr_state{};
  st.initialised = true;
}
bool niceprintexpr_initialised() { return st.initialised; }
void niceprintexpr_clear_initialised() { st.initialised = false; }

void unit_set_line_hold(int32_t unit, bool flag) {
  if (unit == 4 || unit == 5 || unit == 6) return;
  unit_record* u = unit_find(unit);
  if (u == nullptr) return;
  constexpr std::uint32_t bit1 = 1u << 1, bit2 = 1u << 2, bit4 = 1u << 4, bit5 = 1u << 5, bit6 = 1u << 6;
  if (u->position > 0 && (u->flags & bit4) == 0) LQQPLN(unit);
  if ((u->flags & bit5) == 0 && u->stream != nullptr) std::fflush(u->stream);
  if (flag) {
    u->flags |= bit4;
    u->flags &= ~(bit1 | bit2 | bit6);
  } else {
    u->flags &= ~(bit1 | bit4);
  }
}

void niceprint_expr_module_reset() { st = niceprint_expr_state{}; }

}  // namespace lor
