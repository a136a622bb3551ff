#include "output/fortran/niceprint_expr.hpp"

#include <array>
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
#include "ir/type_codes.hpp"
#include "output/keyword_table.hpp"
#include "output/print_forms.hpp"

namespace lor {
namespace {

struct niceprint_expr_state {
  bool initialised = false;
  std::vector<int32_t> sf_arguments;  // entry i-1 is argument i
  bool sf_table = false;
};
niceprint_expr_state st;

using node_t = const expression_node*;

// The operand words as the printer reads them: without the operand-table checks.
node_t left_operand(node_t n) { return n->left.node(); }
node_t right_operand(node_t n) { return n->right.node(); }
int32_t left_word(node_t n) { return n->left.value(); }
int32_t right_word(node_t n) { return n->right.value(); }
int32_t op_of(node_t n) { return n == nullptr ? -1 : n->type_of_operation; }

void write_text(const char* text, fprint_context ctx) { fprint_line_append(cs(text), ctx); }
void write_number(int32_t value, fprint_context ctx) { fprint_line_append_integer(value, ctx); }
void write_expression(node_t n, fprint_context ctx) { fprint_expression(n, ctx); }

bool is_symbol_reference(int32_t op) { return op >= op_ref_use && op <= op_ref_list; }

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
    if (op == op_ref_use && has_substitute(right_word(n))) {
      n = sym_fetch(right_word(n))->value_expr;
      continue;
    }
    if ((op == op_constant && left_word(n) < 0) || op == op_typed_literal) return op_negate;
    if (op == op_transparent && left_word(n) >= 0 && n->right.is_set()) {
      n = right_operand(n);
      continue;
    }
    return op;
  }
  return op_of(n);
}

bool right_needs_parentheses(int32_t op, node_t r) {
  if (precedence(op) == 0 || r == nullptr) return false;
  const int32_t rop = looked_at_code(r);
  if (rop != op_paren && precedence(rop) != 0 && precedence(rop) <= precedence(op)) return true;
  return (rop == op_unary_plus || rop == op_negate) &&
         (op == op_unary_plus || op == op_negate || op == op_add || op == op_subtract);
}

bool left_needs_parentheses(int32_t op, node_t l) {
  if (precedence(op) == 0 || print_keyword_table(op).prefix != 0 || l == nullptr) return false;
  const int32_t lop = looked_at_code(l);
  return lop != op_paren && precedence(lop) != 0 && precedence(lop) < precedence(op);
}

// Whether the operator code follows the general rule (its form table has no row for it).
bool general_rule(int32_t op);

void block_identifier(node_t n, fprint_context ctx) {
  const block_record* b = n->left.block();
  write_number(b != nullptr ? block_ptr_to_num(b, true) : 0, ctx);
}

void intrinsic_name(node_t n, bool count_unnamed, fprint_context ctx) {
  char field[21] = {};
  intrinsic_name_text(left_word(n), field, 20);
  // The table's own intrinsics (MAX, MOD ...) keep their names after a leading blank.
  int32_t start = 0;
  while (start < 20 && field[start] == ' ') ++start;
  int32_t len = 0;
  while (start + len < 20 && field[start + len] != ' ' && field[start + len] != '\0') ++len;
  if (count_unnamed && field[start] == '<') fprint_count_illegal_expression();
  fprint_line_append(cs(field + start, len), ctx);
}

// Runs a writer with operator spacing off, restoring it after.
template <class F> void without_spacing(F&& write) {
  bool& spacing = fprint_line_settings().operator_spacing;
  const bool saved = spacing;
  spacing = false;
  write();
  spacing = saved;
}

// The general rule, with a chain of left operands walked without recursion; returns the outermost
// node's right operand when it is written without parentheses, for the caller to go on with.
node_t general(node_t n, fprint_context ctx);

// Writes a node by its row of the form table; returns the node to continue with (a tail operand),
// or nil.
node_t special(node_t n, fprint_context ctx);

}  // namespace

void fprint_count_illegal_expression() {
  fprint_line_fields& f = fprint_line_settings();
  ++f.illegal_count;
  f.illegal_exprs = true;
}

namespace {
bool quiet_print = false;
}  // namespace

void fprint_set_quiet(bool quiet) { quiet_print = quiet; }
bool fprint_quiet() { return quiet_print; }

void fprint_problem(const char* text, const statement_record* stmt) {
  if (!quiet_print) {
    if (stmt != nullptr)
      msg_report_stmt_p1(msg_internal_error, const_cast<statement_record*>(stmt), cs(text));
    else
      msg_report_p1(msg_internal_error, cs(text));
    return;
  }
  fprint_count_illegal_expression();
  fprint_line_append(cs("<"), {});
  fprint_line_append(cs(text), {});
  fprint_line_append(cs(">"), {});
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
    write_text("?<", ctx);
    write_number(code, ctx);
    write_text(">?", ctx);
    fprint_count_illegal_expression();
    return;
  }
  const bool spaced = row.spaced != 0 && fprint_line_settings().operator_spacing;
  if (spaced) write_text(" ", ctx);
  fprint_line_append(print_keyword_text(code), ctx);
  if (spaced) write_text(" ", ctx);
}

void fprint_symbol(int32_t number, fprint_context ctx) {
  auto bracketed = [&](const std::string& ancestor) {
    write_text("<", ctx);
    if (!ancestor.empty()) {
      write_text(ancestor.c_str(), ctx);
      write_text("/", ctx);
    }
    write_number(number, ctx);
    write_text(">", ctx);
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
  if (parens) write_text("(", ctx);
  write_number(value, ctx);
  if (kind > 0) {
    write_text("_", ctx);
    write_number(kind, ctx);
  }
  if (parens) write_text(")", ctx);
}

void fprint_constant(const expression_node* node, fprint_context ctx, bool no_parentheses) {
  if (node == nullptr) return;
  const int32_t type = node->type;
  const int32_t value = left_word(node);
  if (type_is_logical(type)) {
    const int32_t truth = logical_truth_of_value(value, type);
    if (truth == truth_true)
      write_text(".TRUE.", ctx);
    else if (truth == truth_false)
      write_text(".FALSE.", ctx);
    else
      fprint_problem("PRINT - logical constant");
    return;
  }
  if (type_is_real(type)) {
    const bool parens = value < 0 && !no_parentheses;
    if (parens) write_text("(", ctx);
    fprint_line_append_real(value, type, ctx);
    if (parens) write_text(")", ctx);
    return;
  }
  if (type_is_complex(type)) {
    write_text("(", ctx);
    write_number(value, ctx);
    if (type == type_complex_float) {
      write_text("., 0.)", ctx);
    } else if (type == type_complex_double) {
      write_text(".D0, 0.D0)", ctx);
    } else if (switch_block.quad_precision != 0) {
      write_text(".Q0, 0.Q0)", ctx);
    } else {
      fprint_problem("PRINT-complex constant");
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
  const int32_t keyword = left_word(node);
  const int32_t saved_real = switch_block.autodouble_real_mode;
  const int32_t saved_complex = switch_block.autodouble_complex_mode;
  switch_block.autodouble_real_mode = 3;
  switch_block.autodouble_complex_mode = 3;
  auto sized = [&](const char* text, int32_t type_code) {
    write_text(text, ctx);
    write_number(type_size(type_code), ctx);
  };
  if (keyword == 0) {
    const int32_t t = node->type;
    if (t == type_none) write_text("DIMENSION", ctx);
    else if (t == type_bit) write_text("BIT", ctx);
    else if (t == type_byte) write_text("BYTE", ctx);
    else if (t == type_boolean) write_text("BOOLEAN", ctx);
    else if (t == type_character) write_text("CHARACTER", ctx);
    else if (type_is_logical(t)) write_text("LOGICAL", ctx);
    else if (type_is_integer(t)) write_text("INTEGER", ctx);
    else if (t == type_float) write_text("REAL", ctx);
    else if (t == type_double) write_text("DOUBLE PRECISION", ctx);
    else if (t == type_long_double) sized("REAL*", type_long_double);
    else if (t == type_complex_float) write_text("COMPLEX", ctx);
    else if (t == type_complex_double || t == type_complex_long_double) sized("COMPLEX*", t);
    else if (t == type_mdvc_single) write_text("SINGLE PRECISION MODE VECTOR", ctx);
    else if (t == type_mdvc_double) write_text("DOUBLE PRECISION MODE VECTOR", ctx);
    else if (t == type_mdvc_quad) write_text("QUAD PRECISION MODE VECTOR", ctx);
    else fprint_count_illegal_declaration();
  } else {
    switch (keyword) {
      case 3: write_text("ALLOCATABLE", ctx); break;
      case 4: write_text("ALLOCATESTACK", ctx); break;
      case 5: write_text("ALLOCATE", ctx); break;
      case 28: write_text("CEXTERNAL", ctx); break;
      case 30: write_text("DEALLOCATE", ctx); break;
      case 31: write_text("DEALLOCATESTACK", ctx); break;
      case 38: sized("COMPLEX*", 21); break;
      case 79: write_text("FREE", ctx); break;
      case 85: write_text("IMPLICIT NONE", ctx); break;
      case 99: write_text("LOCAL COMMON", ctx); break;
      case 128: write_text("RECORD", ctx); break;
      case 144: write_text("STRUCTURE", ctx); break;
      case 146: write_text("SYSTEM INTRINSIC", ctx); break;
      case 148: write_text("TASK COMMON", ctx); break;
      default: break;  // the declaration keyword table holds no texts
    }
  }
  switch_block.autodouble_real_mode = saved_real;
  switch_block.autodouble_complex_mode = saved_complex;
}

void fprint_intrinsic_arguments(const expression_node* node, fprint_context ctx) {
  write_text(" (", ctx);
  if (node != nullptr) fprint_expression(right_operand(node), ctx);
  write_text(")", ctx);
}

void fprint_directive_arguments(const expression_node* list, fprint_context ctx) {
  for (node_t c = list; c != nullptr && c->type_of_operation == op_list; c = right_operand(c)) {
    if (c->left.is_set()) {
      write_text(" ", ctx);
      fprint_expression(left_operand(c), ctx);
    }
  }
}

namespace {

// --- Forms that need logic. Each writes the node and returns the operand to go on with, or nil. ---

// A statement-function argument: the symbol of its position in the head printed last; without
// that table "sf#" and the number, counted.
node_t statement_function_argument(node_t n, fprint_context ctx) {
  const int32_t position = right_word(n);
  if (st.sf_table && position >= 1 && position <= fprint_sf_argument_count()) {
    fprint_symbol(st.sf_arguments[static_cast<std::size_t>(position - 1)], ctx);
  } else {
    write_text("sf#", ctx);
    write_number(position, ctx);
    fprint_count_illegal_expression();
  }
  return nullptr;
}

// An intrinsic printed as a call: its name (an unnamed one is not counted) and its arguments when
// it has any.
node_t intrinsic_call2(node_t n, fprint_context ctx) {
  intrinsic_name(n, false, ctx);
  if (n->right.is_set()) fprint_intrinsic_arguments(n, ctx);
  return nullptr;
}

// Member selection: "%" for a member of a derived type, "." for a record's.
node_t member_selection(node_t n, fprint_context ctx) {
  write_expression(left_operand(n), ctx);
  bool derived = false;
  node_t r = right_operand(n);
  if (r != nullptr) {
    const int32_t member = right_word(r);
    if (member >= 1 && member <= sym_count()) {
      const int32_t owner = sym_fetch(member)->value;
      if (owner >= 1 && owner <= sym_count()) derived = (sym_fetch(owner)->flags2 & flags2_derived_form) != 0;
    }
  }
  write_text(derived ? "%" : ".", ctx);
  return r;
}

// A subscript chain: the base reference, then every subscript from the innermost out, in one pair
// of parentheses without operator spacing.
node_t array_reference(node_t n, fprint_context ctx) {
  std::vector<node_t> chain;
  node_t base = n;
  while (base != nullptr && base->type_of_operation == op_subscript) {
    chain.push_back(base);
    base = left_operand(base);
  }
  const int32_t bop = op_of(base);
  if (!(is_symbol_reference(bop) || bop == op_member || bop == op_clause)) {
    write_text("invalid subscript tree", ctx);
    fprint_count_illegal_expression();
    return nullptr;
  }
  without_spacing([&]() {
    fprint_expression(base, ctx);
    write_text("(", ctx);
    for (std::size_t i = chain.size(); i-- > 0;) {
      fprint_expression(right_operand(chain[i]), ctx);
      if (i != 0) fprint_keyword(op_subscript, ctx);
    }
    write_text(")", ctx);
  });
  return nullptr;
}

// A section subscript: its bounds along the chain of cells, ":" between them.
node_t section_subscript(node_t n, fprint_context ctx) {
  for (node_t c = n; c != nullptr; c = right_operand(c)) {
    write_expression(left_operand(c), ctx);
    if (c->right.is_set()) write_text(":", ctx);
  }
  return nullptr;
}

// A call: the callee and " (" the arguments ")" separated by ","; a function call without
// arguments writes "( )", a CALL nothing after the routine.
node_t call_arguments(node_t n, fprint_context ctx) {
  write_expression(left_operand(n), ctx);
  if (n->right.is_set()) {
    write_text(" (", ctx);
    bool first = true;
    for (node_t c = right_operand(n); c != nullptr; c = right_operand(c)) {
      if (!first) write_text(",", ctx);
      first = false;
      if (c->left.is_set()) write_expression(left_operand(c), ctx);
    }
    write_text(")", ctx);
  } else if (n->type_of_operation == op_call) {
    write_text("( )", ctx);
  }
  return nullptr;
}

// The head of a statement function, "f(args)": when every argument is a listed reference, their
// symbols become the table that later statement-function arguments print from.
node_t statement_function_head(node_t n, fprint_context ctx) {
  write_expression(left_operand(n), ctx);
  write_text("(", ctx);
  write_expression(right_operand(n), ctx);
  write_text(")", ctx);
  std::vector<int32_t> args;
  bool all = true;
  for (node_t c = right_operand(n); c != nullptr && all; c = right_operand(c)) {
    node_t item = left_operand(c);
    if (item != nullptr && item->type_of_operation == op_ref_list)
      args.push_back(right_word(item));
    else
      all = false;
  }
  if (all) {
    st.sf_arguments = args;
    st.sf_table = true;
  }
  return nullptr;
}

// A label: its name without the first character, or "<" its number ">" when it has none.
node_t label_reference(node_t n, fprint_context ctx) {
  char name[256];
  int32_t length = 0;
  if (right_word(n) >= 1 && right_word(n) <= sym_count()) sym_name(right_word(n), name, sizeof name, length);
  if (length > 0) {
    if (length > 1) fprint_line_append(cs(name + 1, length - 1), ctx);
  } else {
    write_text("<", ctx);
    write_number(right_word(n), ctx);
    write_text(">", ctx);
  }
  return nullptr;
}

// A list: its cells one after another, without recursion along the list; a list that ends in
// something other than a cell closes with ") " before it.
node_t list_cells(node_t n, fprint_context ctx) {
  node_t c = n;
  for (;;) {
    write_expression(left_operand(c), ctx);
    if (!c->right.is_set()) return nullptr;
    node_t next = right_operand(c);
    if (next->type_of_operation == op_list) {
      fprint_keyword(op_list, ctx);
      c = next;
      continue;
    }
    write_text(") ", ctx);
    return next;
  }
}

// FMT=: the keyword in the control-list form (shape 0), then the format, or "*" when none is given.
node_t format_specifier(node_t n, fprint_context ctx) {
  if (n->shape == 0) fprint_keyword(op_io_fmt, ctx);
  if (!n->left.is_set()) {
    write_text("*", ctx);
    return nullptr;
  }
  return left_operand(n);
}

node_t type_name(node_t n, fprint_context ctx) {
  fprint_type_name(n, ctx);
  return nullptr;
}

// A size or length suffix: "*" and a constant, or the expression in parentheses.
node_t length_suffix(node_t n, fprint_context ctx) {
  write_expression(left_operand(n), ctx);
  write_text("*", ctx);
  if (n->right.is_set()) {
    node_t r = right_operand(n);
    if (r->type_of_operation == op_constant) {
      write_number(left_word(r), ctx);
    } else {
      write_text("(", ctx);
      write_expression(r, ctx);
      write_text(")", ctx);
    }
  }
  return nullptr;
}

node_t constant(node_t n, fprint_context ctx) {
  fprint_constant(n, ctx, true);
  return nullptr;
}

// FORALL=( the index ranges ): "=" after an index cell, ":" between bounds.
node_t forall_triplets(node_t n, fprint_context ctx) {
  write_text("FORALL=(", ctx);
  for (node_t c = right_operand(n); c != nullptr; c = right_operand(c)) {
    write_expression(left_operand(c), ctx);
    if (c->type_of_operation == op_do_index)
      write_text("=", ctx);
    else if (c->right.is_set())
      write_text(":", ctx);
  }
  write_text(")", ctx);
  return nullptr;
}

// A directive clause cell: nothing for code 0 and below; "# " and the arguments for a line
// directive (548); otherwise one blank (the annotation texts are empty), "( " before a list, and
// the rest of the chain.
node_t directive_clause(node_t n, fprint_context ctx) {
  const int32_t code = left_word(n);
  if (code <= 0) return nullptr;
  if (code == 548) {
    write_text("# ", ctx);
    fprint_directive_arguments(right_operand(n), ctx);
    return nullptr;
  }
  write_text(" ", ctx);
  node_t r = right_operand(n);
  if (r != nullptr && r->type_of_operation == op_list) write_text("( ", ctx);
  return r;
}

// The name holder of a heading: the result type (with its length) of a function, the word
// FUNCTION or SUBROUTINE, and the name.
node_t heading_name(node_t n, fprint_context ctx) {
  if (n->left.is_set()) {
    node_t l = left_operand(n);
    write_expression(l, ctx);
    write_text(" ", ctx);
    if (l->type_of_operation == op_decl_item && l->right.is_set()) {
      write_expression(right_operand(l), ctx);
      write_text(" ", ctx);
    }
  }
  write_text(n->type_of_operation == op_heading_name ? "FUNCTION " : "SUBROUTINE ", ctx);
  return right_operand(n);
}

node_t alternate_return(node_t n, fprint_context ctx) {
  write_text("*", ctx);
  if (right_word(n) > 0) fprint_symbol(right_word(n), ctx);
  return nullptr;
}

node_t rlp(node_t n, fprint_context ctx) {
  if (right_word(n) > 0) {
    write_text("RLP=", ctx);
    write_number(right_word(n), ctx);
  } else {
    write_text("RLP", ctx);
  }
  return nullptr;
}

node_t event_action(node_t n, fprint_context ctx) {
  if (right_word(n) == 0)
    write_text(" .GO. ", ctx);
  else if (right_word(n) == 1)
    write_text(" .WAIT. ", ctx);
  return nullptr;
}

// A vector reference: the base, then in parentheses a start and stride pair as "start:*:stride",
// or the index expression. No Fortran form.
node_t vector_reference(node_t n, fprint_context ctx) {
  if (n->right.is_set()) write_expression(right_operand(n), ctx);
  write_text("(", ctx);
  node_t l = left_operand(n);
  if (l != nullptr && l->type_of_operation == op_vstart) {
    write_expression(right_operand(l), ctx);
    write_text(":*:", ctx);
    node_t ll = left_operand(l);
    if (ll != nullptr) write_expression(right_operand(ll), ctx);
  } else {
    write_expression(l, ctx);
  }
  write_text(")", ctx);
  fprint_count_illegal_expression();
  return nullptr;
}

node_t search_return(node_t n, fprint_context ctx) {
  write_text("return{", ctx);
  if (n->left.is_set())
    write_expression(left_operand(n), ctx);
  else
    write_text("nil", ctx);
  write_text("}", ctx);
  fprint_count_illegal_expression();
  return nullptr;
}

node_t struct_value(node_t n, fprint_context ctx) {
  fprint_symbol(left_word(n), ctx);
  write_text(" ( ", ctx);
  write_expression(right_operand(n), ctx);
  write_text(" )", ctx);
  return nullptr;
}

// " " L and, when a right operand is there, "," R: the comma and R go to the output line whatever
// the context.
node_t comma_pair(node_t n, fprint_context ctx) {
  write_text(" ", ctx);
  write_expression(left_operand(n), ctx);
  if (n->right.is_set()) {
    write_text(",", {});
    write_expression(right_operand(n), {});
  }
  return nullptr;
}

// A transparent wrapper: a negative left word names a symbol, written when the wrapper holds no
// operand; otherwise a kept-type cell's left operand, the symbol of the left word and the cell's
// right operand.
node_t transparent(node_t n, fprint_context ctx) {
  const int32_t l = left_word(n);
  if (l < 0) {
    if (n->right.is_set()) return right_operand(n);
    fprint_symbol(-l, ctx);
    return nullptr;
  }
  node_t r = right_operand(n);
  if (r != nullptr && r->type_of_operation == op_kept_type) write_expression(left_operand(r), ctx);
  fprint_symbol(l, ctx);
  if (r != nullptr) return right_operand(r);
  return nullptr;
}

node_t infinity(node_t n, fprint_context ctx) {
  write_text("?[", ctx);
  if (left_word(n) == 1)
    write_text("+INF", ctx);
  else if (left_word(n) == -1)
    write_text("-INF", ctx);
  else if (left_word(n) == 0)
    write_text("UNK", ctx);
  else
    fprint_problem("wrong infinity sign");
  write_text("]?", ctx);
  return nullptr;
}

// A literal leaf: only the most negative 64-bit integer has a form.
node_t typed_literal(node_t n, fprint_context ctx) {
  if (n->type == type_long && static_cast<int64_t>(n->right.raw()) == INT64_MIN) {
    write_text("-9223372036854775808", ctx);
  } else {
    fprint_count_illegal_expression();
  }
  return nullptr;
}

node_t string_constant(node_t n, fprint_context ctx) {
  fprint_string_constant(n, ctx);
  return nullptr;
}

// --- The form table: one row per operator code. ---

using form_routine = node_t (*)(node_t n, fprint_context ctx);

constexpr std::uint8_t no_fortran_form = 1;  // counted as a construct the printer cannot write
constexpr std::uint8_t unspaced = 2;         // written with operator spacing off

struct fortran_form {
  const char* form = nullptr;      // print_forms notation; with no routine either, the general rule
  const char* shaped = nullptr;    // the form of a node whose shape is not 0; nil: `form`
  form_routine routine = nullptr;  // a form that needs logic
  std::uint8_t flags = 0;
};

constexpr fortran_form form(const char* text, std::uint8_t flags = 0) { return {text, nullptr, nullptr, flags}; }
// A form for shape 0 (the control-list form of an I/O item) and one for any other shape.
constexpr fortran_form by_shape(const char* shape0, const char* other) { return {shape0, other, nullptr, 0}; }
constexpr fortran_form routine(form_routine write) { return {nullptr, nullptr, write, 0}; }

struct form_entry {
  int32_t first;
  int32_t last;
  fortran_form row;
  constexpr form_entry(int32_t code, fortran_form r) : first(code), last(code), row(r) {}
  constexpr form_entry(int32_t from, int32_t to, fortran_form r) : first(from), last(to), row(r) {}
};

// The I/O control items written as their keyword and their left operand.
constexpr int32_t io_keyword_items[] = {
    op_io_access,     op_io_blank,      op_io_blocksize,   op_io_buffercount, op_io_buffered,    op_io_bufs,
    op_io_defaultfile, op_io_direct,    op_io_disp,        op_io_dispose,     op_io_end,         op_io_err,
    op_io_exist,      op_io_extendsize, op_io_file,        op_io_form,        op_io_formatted,   op_io_initialsize,
    op_io_iolength,   op_io_iostat,     op_io_keyed,       op_io_keyeq,       op_io_keyge,       op_io_keygt,
    op_io_keyid,      op_io_keyle,      op_io_keylt,       op_io_keynxt,      op_io_keynxtne,    op_io_name,
    op_io_named,      op_io_nextrec,    op_io_number,      op_io_opened,      op_io_recordsize,  op_io_recordtype,
    op_io_sequential, op_io_status,     op_io_strid,       op_io_type,        op_io_unformatted, op_io_use,
    op_io_useropen,   op_io_convert,    op_io_fileopt,     op_io_stat,        op_io_action,      op_io_advance,
    op_io_delim,      op_io_eor,        op_io_pad,         op_io_position,    op_io_read,        op_io_readwrite,
    op_io_size,       op_io_write,
};

// Every code without an entry follows the general rule: operands by the operand tables, the
// operator's keyword text between them, parentheses by the precedences.
constexpr form_entry form_entries[] = {
    {op_ref_use, op_ref_list, form("%N")},
    {op_ref_other, form("%N")},
    {op_ref_counted, form("%N")},
    {op_no_form, form("")},
    {op_io_silent, op_io_silent2, form("")},
    {op_list_item, form("")},
    {op_constant_leaf, form("")},
    {op_intrinsic_name, form("%I")},
    {op_intrinsic_call, form("%I (%R)")},
    {op_intrinsic_call2, routine(intrinsic_call2)},
    {op_stmt_function, routine(statement_function_argument)},
    {op_cast, form("(%R)")},
    {op_paren, form("(%R)")},
    {op_member, routine(member_selection)},
    {op_subscript, routine(array_reference)},
    {op_star_subscript, form("*")},
    {op_assumed_size, form("*")},
    {op_io_default_unit, form("*")},
    {op_star_leaf, form("*")},
    {op_assumed_length, form("*")},
    {op_minus_star_subscript, form("-*")},
    {op_bracket_subscript, form("[%R]")},
    {op_section, routine(section_subscript)},
    {op_substring, form("%L(%R)")},
    {op_call, routine(call_arguments)},
    {op_subroutine_call, routine(call_arguments)},
    {op_argument_holder, form("<DEC call #%l>%?(%R)", no_fortran_form)},
    {op_reference_form, routine(statement_function_head)},
    {op_list_holder, form("( %L, %R )")},
    {op_label_ref, routine(label_reference)},
    {op_list, routine(list_cells)},
    {op_pointer_pair, form(" (%L,%R)")},
    {op_expanded, form("[%L <expanded> %R]", no_fortran_form)},
    {op_substituted_pair, form("[%L <substituted> %R]", no_fortran_form)},
    {op_transparent_typed, form("[%L <substituted> %R]", no_fortran_form)},
    {op_ipa_function, form("[%L <ipaed-function> %R]", no_fortran_form)},
    {op_conditional_assignment, form("{%L <special-if> %R}", no_fortran_form)},
    // Input/output control items: the keyword form belongs to the control list (shape 0).
    {op_io_control_list, by_shape("(%L) %R", "%L%?, %R")},
    {op_io_associatevariable, by_shape("ASSOCIATEVARIABLE=%L", "%L")},
    {op_io_carriagecontrol, form("CARRIAGECONTROL=%L")},
    {op_io_organization, form("ORGANIZATION=%L")},
    {op_io_fmt, routine(format_specifier)},
    {op_io_key, by_shape("%K(%L)", "%K%L")},
    {op_io_maxrec, by_shape("%K%L", "%L")},
    {op_io_nml, by_shape("%K%L", "%L")},
    {op_io_node, by_shape("%K%L", "%L")},
    {op_io_recl, by_shape("%K%L", "%L")},
    {op_io_unit, by_shape("%K%L", "%L")},
    {op_io_nospanblocks, form("%K")},
    {op_io_readonly, form("%K")},
    {op_io_shared, form("%K")},
    {op_io_u, form("%K")},
    {op_io_num, by_shape("%K%L", "'%L")},
    {op_io_rec, by_shape("%K%L", "'%L")},
    {op_io_define_file, form("%L(%R) ")},
    {op_io_value, form("%L")},
    {op_decl_group, form(" /%L/ ")},
    {op_decl_item, routine(type_name)},
    {op_pointer_declarator, routine(length_suffix)},
    {op_do_index, form("%L=%R", unspaced)},
    {op_do_initial, op_do_step, form("%L%?,%R")},
    {op_do_hic, form(" (hic=%L)", no_fortran_form)},
    {op_do_if, form("(IF=%L)%?,%R")},
    {op_do_local, form("(LOCAL=%L)%?,%R")},
    {op_do_lastlocal, form("(LASTLOCAL=%L)%?,%R")},
    {op_do_reduction, form("(REDUCTION=%L)%?,%R")},
    {op_tripcount, form("tc#%B", no_fortran_form)},
    {op_loop_index, form("ci#%B", no_fortran_form)},
    {op_loop_li, form("l.i#%B", no_fortran_form)},
    {op_loop_ei, form("e.i#%B", no_fortran_form)},
    {op_loop_tt, form("tt#%B", no_fortran_form)},
    {op_raw_tripcount, form("ut#%B", no_fortran_form)},
    {op_constant, routine(constant)},
    {op_assign_to, form("%R TO %L")},
    {op_forall_item, routine(forall_triplets)},
    {op_reduction, form(" <%R> ", no_fortran_form)},
    {op_c_reduction, form(" C_REDUCTION(b# %B )<%R> ", no_fortran_form)},
    {op_new_reduction, form(" NEW_REDUCTION(b# %B )<%R> ", no_fortran_form)},
    {op_reflexive_assign, form(" RFLXV_ASSGN(b# %B )<%R> ", no_fortran_form)},
    {op_a_reduction, form(" A_REDUCTION(b# %B )<%R> ", no_fortran_form)},
    {op_v_reduction, form(" V_REDUCTION(b# %B )<%R> ", no_fortran_form)},
    {op_c_array_reduction, form(" C_ARRAY_REDUCTION(b# %B )<%R> ", no_fortran_form)},
    {op_clause, routine(directive_clause)},
    {op_heading, form("%L%? (%R)")},
    {op_heading_name, routine(heading_name)},
    {op_heading_subroutine, routine(heading_name)},
    {op_alt_return_label, routine(alternate_return)},
    {op_file_unit, form("UNIT%l%?[%R]")},
    {op_file_tape, form("TAPE%l%?[%R]")},
    {op_file_input, form("INPUT")},
    {op_file_output, form("OUTPUT")},
    {op_file_punch, form("PUNCH")},
    {op_file_equate, form("%L=%R")},
    {op_rlp, routine(rlp)},
    {op_csg, form("csg(%r,%l)", no_fortran_form)},
    {op_csu, form("csu(%r,%l)", no_fortran_form)},
    {op_vstart, form("%LVstart(%R)", no_fortran_form)},
    {op_vstride, form("Vstride(%l,%R)", no_fortran_form)},
    {op_function_declarator, form("%L /%R/ ")},
    {op_data_repeat, form("%L * %R")},
    {op_event_action, routine(event_action)},
    {op_paren_call, form("( %L( %R )%| )")},
    {op_vref, routine(vector_reference)},
    {op_array_constructor, form("(/ %R /)")},
    {op_complex, form("( %L, %R )")},
    {op_search_call, form("search_call(%R)", no_fortran_form)},
    {op_search_a, form("a=%L ", no_fortran_form)},
    {op_search_b, form("b=%L ", no_fortran_form)},
    {op_search_expr1, form("expr1=%L ", no_fortran_form)},
    {op_search_expr2, form("expr2=%L ", no_fortran_form)},
    {op_search_ifexpr, form("ifexpr=%L ", no_fortran_form)},
    {op_search_ifaction, form("ifaction=%L ", no_fortran_form)},
    {op_search_return, routine(search_return)},
    {op_search_continue, form("{continue}", no_fortran_form)},
    {op_search_else, form("else=%L ", no_fortran_form)},
    {op_search_noelse, form("noelse=%L ", no_fortran_form)},
    {op_struct_value, routine(struct_value)},
    {op_equals, form("%L = %R")},
    {op_structure_head, form("( %L ) ")},
    {op_decl_list, form("%K%L%R")},
    {op_function_call, form("%L( %R )")},
    {op_comma_pair, routine(comma_pair)},
    {op_use_only, form(" ONLY : %R")},
    {op_transparent, routine(transparent)},
    {op_infinity, routine(infinity)},
    {op_interval, form("[%L%K%R]")},
    {op_typed_literal, routine(typed_literal)},
    {op_string_constant, routine(string_constant)},
};

constexpr bool form_entries_valid() {
  bool used[operator_code_count] = {};
  for (int32_t code : io_keyword_items) used[code] = true;
  for (const form_entry& e : form_entries) {
    if (e.first < 0 || e.last >= operator_code_count || e.first > e.last) return false;
    for (int32_t code = e.first; code <= e.last; ++code) {
      if (used[code]) return false;
      used[code] = true;
    }
    const fortran_form& r = e.row;
    if ((r.form == nullptr) == (r.routine == nullptr)) return false;
    if (!form_is_valid(r.form, "LRlrBNKI?|") || !form_is_valid(r.shaped, "LRlrBNKI?|")) return false;
  }
  return true;
}
static_assert(form_entries_valid(), "a code with two rows, or a form the printer cannot write");

constexpr std::array<fortran_form, operator_code_count> build_forms() {
  std::array<fortran_form, operator_code_count> forms{};
  for (int32_t code : io_keyword_items) forms[static_cast<std::size_t>(code)] = form("%K%L");
  for (const form_entry& e : form_entries)
    for (int32_t code = e.first; code <= e.last; ++code) forms[static_cast<std::size_t>(code)] = e.row;
  return forms;
}

constexpr std::array<fortran_form, operator_code_count> forms = build_forms();
constexpr fortran_form general_row{};

const fortran_form& form_of(int32_t op) {
  return op >= 0 && op < operator_code_count ? forms[static_cast<std::size_t>(op)] : general_row;
}

bool general_rule(int32_t op) {
  const fortran_form& row = form_of(op);
  return row.form == nullptr && row.routine == nullptr;
}

// Writes the pieces of a form. An operand that ends the form is returned instead of written when
// `tail` allows, for the caller to go on with.
node_t write_form(const char* form_text, node_t n, fprint_context ctx, bool tail) {
  const char* cursor = form_text;
  for (form_piece p = next_form_piece(cursor); p.kind != form_piece_kind::end; p = next_form_piece(cursor)) {
    switch (p.kind) {
      case form_piece_kind::text: fprint_line_append(cs(p.text, p.length), ctx); break;
      case form_piece_kind::left:
      case form_piece_kind::right: {
        node_t operand = p.kind == form_piece_kind::left ? left_operand(n) : right_operand(n);
        if (tail && form_at_end(cursor)) return operand;
        write_expression(operand, ctx);
        break;
      }
      case form_piece_kind::left_word: write_number(left_word(n), ctx); break;
      case form_piece_kind::right_word: write_number(right_word(n), ctx); break;
      case form_piece_kind::block: block_identifier(n, ctx); break;
      case form_piece_kind::symbol: fprint_symbol(right_word(n), ctx); break;
      case form_piece_kind::keyword: fprint_keyword(n->type_of_operation, ctx); break;
      case form_piece_kind::intrinsic: intrinsic_name(n, true, ctx); break;
      case form_piece_kind::if_present: {
        const bool left = next_operand_piece(cursor) == form_piece_kind::left;
        if (!(left ? n->left.is_set() : n->right.is_set())) return nullptr;
        break;
      }
      default: break;
    }
  }
  return nullptr;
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
    node_t l = (op_has_left(op) && cur->left.is_set()) ? left_operand(cur) : nullptr;
    parens.push_back(l != nullptr && left_needs_parentheses(op, l));
    if (l == nullptr || !general_rule(l->type_of_operation)) break;
    cur = l;
  }
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (parens[i]) write_text("(", ctx);
  {
    node_t last = chain.back();
    const int32_t op = last->type_of_operation;
    if (op_has_left(op) && last->left.is_set()) fprint_expression(left_operand(last), ctx);
  }
  for (std::size_t i = chain.size(); i-- > 0;) {
    node_t c = chain[i];
    const int32_t op = c->type_of_operation;
    if (parens[i]) write_text(")", ctx);
    fprint_keyword(op, ctx);
    if (op_has_right(op) && c->right.is_set()) {
      node_t r = right_operand(c);
      const bool p = right_needs_parentheses(op, r);
      if (i == 0 && !p) return r;
      if (p) write_text("(", ctx);
      fprint_expression(r, ctx);
      if (p) write_text(")", ctx);
    }
  }
  return nullptr;
}

node_t special(node_t n, fprint_context ctx) {
  const fortran_form& row = form_of(n->type_of_operation);
  if (row.routine != nullptr) return row.routine(n, ctx);
  const char* form_text = n->shape != 0 && row.shaped != nullptr ? row.shaped : row.form;
  if ((row.flags & no_fortran_form) != 0) fprint_count_illegal_expression();
  if ((row.flags & unspaced) == 0) return write_form(form_text, n, ctx, true);
  without_spacing([&]() { write_form(form_text, n, ctx, false); });
  return nullptr;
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
