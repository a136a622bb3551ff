/*
 * Turns the clause chain of a directive into text on the output line of the given unit. A chain is
 * linked through right operands and mixes code cells, whose left word selects the keyword, with
 * argument cells for the code before them. The assertion printer hands a run of arguments to
 * fprint_clause_arguments and goes on from the cell it returns, whereas the parallel printer walks
 * the cells itself and counts the parentheses it has to close. Both end the walk at a node of a
 * kind they do not know, after printing it as an expression.
 */
#include "output/fortran/niceprint_directives.hpp"

#include <cstring>

#include "foundation/report_to_user.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_expr.hpp"

namespace lor {
namespace {

// The chain printers do not read this flag; only the initialiser routines at the end use it.
struct niceprint_directives_state {
  bool initialised = false;
};
niceprint_directives_state st;

using node_t = const expression_node*;

node_t next_of(node_t n) { return n->right.node(); }
// Null gives false, so a caller that must tell the chain's end from an argument tests for null
// itself.
bool is_code_cell(node_t n) { return n != nullptr && n->type_of_operation == op_clause; }

// The keyword texts of the assertion codes come from the statement-keyword table, which holds no
// texts: each is one blank.
void assertion_keyword(fprint_context ctx) { fprint_line_append(cs(" "), ctx); }

// Codes whose arguments go in parentheses after the keyword. A positive code left out here prints
// as a bare keyword, unless fprint_assertion_clauses tests for it earlier, and list cells after it
// then print one by one with a leading blank.
bool assertion_with_arguments(int32_t c) {
  switch (c) {
    case 310: case 320: case 321: case dcode_assert_ignore_dependence: case 323: case 331: case 332: case 333: case 336: case 337:
    case 345: case 348: case 350: case 352: case 355: case 359: case 360: case 362: case 363: case 364:
    case 365: case 366: case 367: case 372: case 374: case 381: case 385: case 387: case 390: case 393:
    case 396: case 401: case 404: case 405: case 406: case 410: case 413:
      return true;
    default:
      return false;
  }
}

struct par_row {
  int32_t code;
  const char* text;
  const char* bracket;  // written, counting one parenthesis, when an argument cell follows
};

// A text that already ends in an opening parenthesis has no bracket, so it is not opened twice.
// The search is linear and accepts gaps: 750, 753 and 761 have no row.
constexpr par_row par_rows[] = {
    {718, "BARRIER", nullptr}, {719, "COPY NEW ", nullptr}, {720, "CRITICAL SECTION ", " ("},
    {721, "END CRITICAL SECTION ", " ("}, {722, "END EXTEND", nullptr}, {723, "END ORDERED SECTION ", " ("},
    {724, "END PARALLEL ", nullptr}, {725, "END PARALLEL DO ", nullptr}, {726, "END PARALLEL ", nullptr},
    {727, "END PARALLEL SECTIONS ", nullptr}, {728, "END PDO ", nullptr}, {729, "END PGROUP ", nullptr},
    {730, "END PSECTION ", nullptr}, {731, "END PSECTIONS ", nullptr}, {732, "END SINGLE PROCESS ", " ("},
    {733, "INSTANCE PARALLEL ", nullptr}, {734, "INSTANCE SINGLE ", nullptr}, {735, "INSTANCE TASK ", nullptr},
    {736, "NEW ", nullptr}, {737, "ORDERED SECTION ", " ("}, {738, "PARALLEL ", nullptr},
    {739, "PARALLEL DO ", nullptr}, {740, "PARALLEL ", nullptr}, {741, "PARALLEL SECTIONS ", nullptr},
    {742, "PDO ", nullptr}, {743, "PDONE ", nullptr}, {744, "PGROUP ", nullptr}, {745, "PSECTION ", nullptr},
    {746, "PSECTIONS ", nullptr}, {747, "SECTION ", nullptr}, {748, "SINGLE PROCESS ", " ("},
    {749, "TYPE", nullptr}, {751, "IF (", nullptr}, {752, "INITIALIZE LOCAL (", nullptr},
    {754, "LOCAL (", nullptr}, {755, "LOCAL (", nullptr}, {756, "REDUCTION (", nullptr},
    {757, "SHARED (", nullptr}, {758, "SHARED (", nullptr}, {759, "ALWAYS ", nullptr},
    {760, "BLOCKED ", " ("}, {762, "DYNAMIC ", "("}, {763, "DYNAMIC GSS ", "("}, {764, "DYNAMIC GSS ", "("},
    {765, "DYNAMIC TSS ", "("}, {766, "DYNAMIC TSS ", "("}, {767, "EXTEND ", nullptr},
    {768, "FIRSTLOCAL (", nullptr}, {769, "GSS ", "("}, {770, "GSS ", "("}, {771, "INTERLEAVED ", nullptr},
    {772, "INTERLEAVED ", nullptr}, {773, "LAST ASSIGNED LOCAL (", nullptr},
    {774, "LAST ITERATION LOCAL (", nullptr}, {775, "LASTLOCAL (", nullptr}, {776, "ORDERED ", nullptr},
    {777, "RUNTIME ", nullptr}, {778, "STATIC ", "("}, {779, "STATIC ", "("}, {780, "STATIC EVEN ", nullptr},
    {781, "STATIC INTERLEAVED ", nullptr}, {782, "STATIC INTERLEAVED ", nullptr}, {783, "TSS ", "("},
    {784, "TSS ", "("}, {785, "UNORDERED ", nullptr}, {786, "NOWAIT", nullptr}, {787, "WAIT (", nullptr},
    {788, "MP_SCHEDTYPE=", nullptr}, {789, "(LATCH)", nullptr}, {790, "(LOCK)", nullptr},
    {791, "(EVENT)", nullptr}, {792, "(ORDINAL)", nullptr}, {793, "", nullptr}, {794, "FLUSH ", nullptr},
    {795, "POST ", nullptr},
};

const par_row* par_row_of(int32_t code) {
  for (const par_row& r : par_rows)
    if (r.code == code) return &r;
  return nullptr;
}

int32_t open_parentheses_in(const char* text) {
  int32_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) n += *p == '(' ? 1 : 0;
  return n;
}

}  // namespace

// Stops at null or at the first cell of another kind, such as the next code cell. The outer blanks
// or parentheses are written even for an empty run. A range cell joins the next with a colon:
// op_range a, then op_list b, gives " ( a:b )" with parentheses on.
const expression_node* fprint_clause_arguments(const expression_node* first, int32_t unit, int32_t /*width*/,
                                               bool parentheses, bool commas) {
  const fprint_context ctx{unit, 0};
  fprint_line_append(cs(parentheses ? " ( " : " "), ctx);
  node_t c = first;
  while (c != nullptr && (c->type_of_operation == op_list || c->type_of_operation == op_range ||
                          c->type_of_operation == op_decl_group)) {
    const bool slash = c->type_of_operation == op_decl_group;
    if (slash) fprint_line_append(cs("/"), ctx);
    // Passing the list cell itself would make fprint_expression follow the whole list with its own
    // separators, so only the left operand goes there.
    fprint_expression(c->left.node(), ctx);
    if (slash) fprint_line_append(cs("/"), ctx);
    node_t next = next_of(c);
    if (next != nullptr) {
      if (c->type_of_operation == op_range)
        fprint_line_append(cs(":"), ctx);
      else if (commas)
        fprint_line_append(cs(", "), ctx);
      else
        fprint_line_append(cs(" "), ctx);
    }
    c = next;
  }
  fprint_line_append(cs(parentheses ? " )" : " "), ctx);
  return c;
}

void fprint_assertion_clauses(const expression_node* chain, int32_t unit, int32_t width) {
  const fprint_context ctx{unit, 0};
  // Set while "ASSERT DO(" waits for its closing parenthesis, which the next code without
  // arguments writes after its keyword.
  bool open = false;
  node_t c = chain;
  while (c != nullptr) {
    const int32_t op = c->type_of_operation;
    if (op == op_list) {
      fprint_line_append(cs(" "), ctx);
      fprint_expression(c->left.node(), ctx);
      c = next_of(c);
      continue;
    }
    if (op == op_decl_group) {
      fprint_expression(c, ctx);
      // The form of a declaration group prints its left operand only, so the rest of the chain is
      // still to be written.
      c = next_of(c);
      continue;
    }
    if (op != op_clause) {
      fprint_expression(c, ctx);
      return;
    }
    const int32_t code = c->left.value();
    node_t next = next_of(c);
    if (code == 316 || code == 317) {
      fprint_line_append(cs(code == 316 ? "ASSERT DO(" : "ASSERT DO PREFER("), ctx);
      open = true;
    } else if (code == 343) {
      assertion_keyword(ctx);
      next = fprint_clause_arguments(next, unit, width, false, true);
    } else if (code == dcode_padding || code == dcode_storage_order) {
      fprint_line_append(cs(code == dcode_padding ? "Padding" : "Storage Order"), ctx);
      next = fprint_clause_arguments(next, unit, width, true, true);
    } else if (assertion_with_arguments(code)) {
      assertion_keyword(ctx);
      // When another code directly follows 401 there are no arguments: next stays on that code for
      // the loop to print, and no empty parentheses appear.
      if (!(code == 401 && is_code_cell(next))) next = fprint_clause_arguments(next, unit, width, true, true);
    } else if (code > 0) {
      fprint_line_append(cs(" "), ctx);
      assertion_keyword(ctx);
      if (open) fprint_line_append(cs(" )"), ctx);
      open = false;
      fprint_line_append(cs(" "), ctx);
    }
    c = next;
  }
}

// Keeps in open the number of parentheses to close after a clause's last argument. Codes 738 and
// 757 with a and b, then 754 with c, give "PARALLEL SHARED (a,b) LOCAL (c)": b is followed by a
// code cell, so its clause closes there, and c ends the chain.
void fprint_par_directive_clauses(const expression_node* chain, int32_t unit, int32_t /*width*/) {
  const fprint_context ctx{unit, 0};
  int32_t open = 0;
  auto close_all = [&]() {
    for (int32_t i = 0; i < open; ++i) fprint_line_append(cs(")"), ctx);
  };
  for (node_t c = chain; c != nullptr; c = next_of(c)) {
    const int32_t op = c->type_of_operation;
    node_t next = next_of(c);
    if (op == op_list) {
      fprint_expression(c->left.node(), ctx);
      if (next == nullptr) {
        close_all();
      } else if (is_code_cell(next)) {
        close_all();
        fprint_line_append(cs(" "), ctx);
        // close_all leaves the count as it was; without this reset the next clause would close
        // these parentheses again.
        open = 0;
      } else {
        fprint_line_append(cs(","), ctx);
      }
      continue;
    }
    if (op != op_clause) {
      fprint_expression(c, ctx);
      return;
    }
    const int32_t code = c->left.value();
    const bool argument_follows = next != nullptr && !is_code_cell(next);
    // Tested ahead of the table because the text depends on whether the chain goes on, while a row
    // holds one fixed text.
    if (code == dcode_variable_sync) {
      fprint_line_append(cs(next == nullptr ? "VARIABLE SYNC" : "VARIABLE SYNC ("), ctx);
      if (next != nullptr) ++open;
      continue;
    }
    if (code == dcode_blocked2) {
      fprint_line_append(cs("CHUNK "), ctx);
      // No parenthesis is opened here, so the count stays unchanged.
      if (argument_follows) fprint_line_append(cs("="), ctx);
      continue;
    }
    const par_row* row = par_row_of(code);
    if (row == nullptr) {
      // A quiet print gets the problem as text in the output instead of a report; either way the
      // rest of the chain is dropped.
      fprint_problem("invalid C$PAR  directives");
      return;
    }
    fprint_line_append(cs(row->text), ctx);
    open += open_parentheses_in(row->text);
    // The bracket depends on the next cell: 762 followed by argument n starts "DYNAMIC (n", but
    // before another code or at the chain's end it stays "DYNAMIC ".
    if (row->bracket != nullptr && argument_follows) {
      fprint_line_append(cs(row->bracket), ctx);
      ++open;
    }
  }
}

void niceprintdirectives_module_init() { st.initialised = true; }
bool niceprintdirectives_initialised() { return st.initialised; }
void niceprintdirectives_clear_initialised() { st.initialised = false; }

void niceprint_directives_module_reset() { st = niceprint_directives_state{}; }

}  // namespace lor
