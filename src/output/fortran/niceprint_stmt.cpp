/*
 * Writes one IR statement at a time in Fortran-like notation on the shared line buffer.
 * fprint_statement starts the line with the statement's label, looks the statement kind up in a
 * table built at compile time, and writes it either from a short form text or through a routine
 * for kinds that need logic; expressions go on to fprint_expression. Flags in the same table row
 * step the indentation, which lives in the shared line settings, before and after the statement.
 * The routine for a logical IF or WHERE hands back the controlled statement, which is then written
 * on the same line. Print mode 5 keeps such statements apart and marks them instead. Except for
 * directives, which flush their own lines, the code leaves the finished text in the buffer.
 */
#include "output/fortran/niceprint_stmt.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_directives.hpp"
#include "output/fortran/niceprint_expr.hpp"
#include "output/print_forms.hpp"

namespace lor {
namespace {

// The flag is only set, reported and cleared by the functions at the end of the file; no printing
// routine tests it.
struct niceprint_stmt_state {
  bool initialised = false;
  int32_t spare_word = 0;  // cleared by the initialiser, read by nothing
};
niceprint_stmt_state st;

using node_t = const expression_node*;

// The operand words of a node, nil for a nil node.
node_t left_operand(node_t n) { return n != nullptr ? n->left.node() : nullptr; }
node_t right_operand(node_t n) { return n != nullptr ? n->right.node() : nullptr; }
// A nil node gives -1, so a comparison such as op_of(x) == op_list serves as the nil test as well.
int32_t op_of(node_t n) { return n != nullptr ? n->type_of_operation : -1; }

void write_text(const char* text) { fprint_line_append(cs(text)); }
void write_expression(node_t n) { fprint_expression(n); }

// Read afresh from the line settings at each use. Mode 5 is the one value tested in this file: it
// turns folding off and puts marks on the line where other modes would report a problem.
int32_t print_mode() { return fprint_line_settings().print_mode; }

void label_of(const statement_record* s) {
  std::string text;
  int32_t length = 0;
  cprint_label_text(s, text, length);
  // The length comes back separately from the text, so it is cut to the string's real size before
  // the buffer reads that many characters.
  fprint_line_append(cs(text.c_str(), std::min<int32_t>(length, static_cast<int32_t>(text.size()))));
}

// The label after DO is not stored in the statement; it is taken from the loop head's flow
// predecessors. With two predecessors the second one carries it, with one the only one does. For
// any other count, report decides between an internal error and a mark on the line, and print mode
// 5 gives the mark in either case.
void loop_label(const statement_record* s, bool report) {
  if (s->flow_pred_count == 2 && s->flow_preds != nullptr) {
    label_of(s->flow_preds[1]);
  } else if (s->flow_pred_count == 1 && s->flow_preds != nullptr) {
    label_of(s->flow_preds[0]);
  } else if (report && print_mode() != 5) {
    // In a quiet print this call returns after writing its text, and the DO statement goes on with
    // its expression.
    fprint_problem("DO stmt with wrong #predecessors");
  } else {
    write_text("<missing>");
  }
}

// Continues a FORALL whose opening parenthesis and triplets the caller has already written. Nested
// heads and masks are added after commas, and the closing parenthesis comes with the assignment:
// triplets I=1:N, a mask M and an assignment A=B give "FORALL (I=1:N, M) A=B". The folded
// statements are only read here; nothing marks them as printed.
void forall_fold(const statement_record* s) {
  // Counts the FORALL heads not yet closed, starting with the caller's own. A nested head raises
  // it and each END FORALL lowers it, so the walk stops at the end that matches the outermost
  // head.
  int32_t open = 1;
  for (const statement_record* t = s->lexical_succ; t != nullptr && open > 0; t = t->lexical_succ) {
    const int32_t k = t->type_of_statement;
    if (k == stmt_kind_forall) {
      write_text(", ");
      fprint_forall_triplets(t->stmt_expression);
      ++open;
    } else if (k == stmt_kind_where) {
      write_text(", ");
      write_expression(t->stmt_expression);
    } else if (k == stmt_kind_assignment) {
      write_text(") ");
      write_expression(t->stmt_expression);
    } else if (k == stmt_kind_end_logical_where || k == stmt_kind_deleted) {
    } else if (k == stmt_kind_end_forall) {
      --open;
    } else {
      // Any other statement kind ends the fold early; what has been written so far stays on the
      // line.
      break;
    }
  }
}

// Each cell of the chain holds one letter or letter range in its left operand; commas go between
// cells and not after the last.
void letter_ranges(node_t chain) {
  for (node_t c = chain; c != nullptr; c = right_operand(c)) {
    node_t r = left_operand(c);
    if (r != nullptr) {
      // The right word of a range node is no node reference but two packed characters, the first
      // letter in the low byte and the last letter in the next. 0x4841 gives "A-H"; a blank in the
      // low byte, as in 0x5A20, means a single letter and gives "Z".
      const std::uintptr_t word = r->right.raw();
      const char first = static_cast<char>(word & 0xFF);
      const char last = static_cast<char>((word >> 8) & 0xFF);
      if (first != ' ') {
        fprint_line_append_char(first);
        write_text("-");
      }
      fprint_line_append_char(last);
    }
    if (c->right.is_set()) write_text(",");
  }
}

// Decides whether slash groups in a declaration are set off by commas. A head that is not
// op_decl_item, such as op_pointer_declarator, gets none, and neither do the four type codes
// excluded below.
bool comma_rule(node_t e) {
  if (op_of(e) != op_decl_item) return false;
  const int32_t code = e->left.value();
  return code != 122 && code != 141 && code != 142 && code != 155;
}

// Writes the type, then walks the declared items. With the comma rule on, an item X, a group v and
// an item Y come out as "X, /v/, Y"; with it off they come out as "X/v/Y".
void type_declaration(node_t e) {
  if (e == nullptr) {
    write_text("TYPE <nil>");
    return;
  }
  fprint_type_spec(e);
  write_text(" ");
  node_t chain = nullptr;
  // A pointer declarator keeps a length in its right operand, so its items hang from the base type
  // in its left operand; a plain type item carries them in its own right operand. Any other head
  // leaves the chain nil and only the type is written.
  if (e->type_of_operation == op_pointer_declarator)
    chain = left_operand(e) != nullptr ? right_operand(left_operand(e)) : nullptr;
  else if (e->type_of_operation == op_decl_item)
    chain = right_operand(e);
  const bool commas = comma_rule(e);
  for (node_t c = chain; c != nullptr; c = right_operand(c)) {
    node_t next = right_operand(c);
    const int32_t op = c->type_of_operation;
    if (op == op_decl_group) {
      write_text("/");
      if (c->left.is_set()) write_expression(left_operand(c));
      write_text("/");
      if (next != nullptr && commas) write_text(", ");
    } else if (op == op_structure_head) {
      // Neither this parenthesised name nor the list form below looks at the next cell, so no
      // comma follows them.
      write_text("( ");
      write_expression(left_operand(c));
      write_text(" ) ");
    } else if (op == op_decl_list) {
      write_text(",");
      if (c->left.is_set()) write_expression(left_operand(c));
    } else {
      if (op == op_derived_type_head) write_text("::");
      if (c->left.is_set()) write_expression(left_operand(c));
      // A comma before a slash group is written only under the comma rule; before any other item
      // it is always written.
      if (next != nullptr && (next->type_of_operation != op_decl_group || commas)) write_text(", ");
    }
  }
}

// Serves the statements that are a keyword and a list of names. A group cell puts its name in
// slashes, so a block BLK and a variable X after "SAVE " give "SAVE /BLK/, X".
void attribute_statement(const char* keyword, node_t e) {
  write_text(keyword);
  for (node_t c = e; c != nullptr; c = right_operand(c)) {
    if (c->type_of_operation == op_decl_group) {
      write_text("/");
      write_expression(left_operand(c));
      write_text("/");
    } else {
      write_expression(left_operand(c));
    }
    if (c->right.is_set()) write_text(", ");
  }
}

// One cell per type: the type text, then its letters in parentheses. Where the letter ranges hang
// depends on the shape of the type node, which the steps below work out by moving t along.
void implicit_statement(node_t e) {
  write_text("IMPLICIT ");
  for (node_t c = e; c != nullptr; c = right_operand(c)) {
    node_t t = left_operand(c);
    if (t == nullptr) {
      write_text("<null type>");
      write_text(")");
    } else {
      // Type code 86 is written as a word of its own, not through fprint_type_spec.
      if (t->type_of_operation == op_decl_item && t->left.value() == 86)
        write_text("UNDEFINED ");
      else
        fprint_type_spec(t);
      // A structure name sits between the type and its letters. Once it is written, t moves to
      // that cell, because the letter ranges are the cell's right operand.
      if (right_operand(t) != nullptr && right_operand(t)->type_of_operation == op_structure_head) {
        t = right_operand(t);
        write_text("( ");
        write_expression(left_operand(t));
        write_text(" ) ");
      }
      write_text(" (");
      // With a length present, the declarator's right operand is the length, so the ranges must be
      // read from the base type. This has to follow fprint_type_spec, which needs the declarator
      // itself to write the length.
      if (t->type_of_operation == op_pointer_declarator) t = left_operand(t);
      letter_ranges(right_operand(t));
      write_text(")");
    }
    if (c->right.is_set()) write_text(", ");
  }
}

// Accepts two shapes. A list is written whole as an expression; a chain headed by a pointer pair
// alternates slash groups and names, so that P, A, B, Q, C with P and Q as pairs gives
// "POINTER/P/A,B/Q/C". Any other head, nil included, writes nothing at all.
void pointer_statement(node_t e) {
  if (op_of(e) == op_list) {
    write_text("POINTER");
    write_expression(e);
    return;
  }
  if (op_of(e) != op_pointer_pair) return;
  write_text("POINTER");
  // True at the start and after each slash group, so commas stand only between names of the same
  // group.
  bool first_name = true;
  for (node_t c = e; c != nullptr; c = right_operand(c)) {
    if (c->type_of_operation == op_list) {
      if (!first_name) write_text(",");
      first_name = false;
      if (c->left.is_set()) write_expression(left_operand(c));
    } else if (c->type_of_operation == op_pointer_pair) {
      write_text("/");
      if (c->left.is_set()) write_expression(left_operand(c));
      write_text("/");
      first_name = true;
    } else {
      fprint_problem("POINTER: unexpected type");
    }
  }
}

void flush_all() { fprint_line_flush(0); }

// Sets the text that starts continuation lines. It must fit in fprint_line_width characters, since
// the copy does not check.
void set_continuation(const char* text) {
  fprint_line_fields& f = fprint_line_settings();
  const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(text));
  // The whole field is blanked first, so that no tail of a longer earlier text remains behind a
  // shorter one.
  std::fill(f.continuation_text, f.continuation_text + fprint_line_width, ' ');
  std::copy(text, text + n, f.continuation_text);
  f.continuation_length = n;
}

bool in_range(int32_t c, int32_t lo, int32_t hi) { return c >= lo && c <= hi; }

// Writes a directive's clauses and their arguments in chain order, stopping at the first cell that
// is no clause, parenthesis or list.
void directive_arguments(node_t e, int32_t c) {
  // Starts as the directive's own code and is replaced by each clause met, so the punctuation of
  // an argument follows the clause it belongs to.
  int32_t code = c;
  for (node_t cell = e; cell != nullptr; cell = right_operand(cell)) {
    const int32_t op = cell->type_of_operation;
    if (op == op_clause) {
      code = cell->left.value();
      if (code > 0) write_text("  ");  // a blank and the annotation text (one blank: the table holds none)
    } else if (op == op_paren) {
      write_expression(left_operand(cell));
    } else if (op == op_list) {
      // In this code range a constant argument is written as a value, "= 4", while any other
      // expression follows after a blank only.
      if (in_range(code, 226, 276) && op_of(left_operand(cell)) == op_constant) write_text("=");
      write_text(" ");
      write_expression(left_operand(cell));
    } else {
      return;
    }
    node_t next = right_operand(cell);
    // The comma is written only when another clause follows, so arguments of the same clause are
    // not separated by it.
    if ((in_range(code, 226, 276) || in_range(code, 1075, 1080)) && next != nullptr &&
        next->type_of_operation == op_clause)
      write_text(", ");
  }
}

// Chooses the notation from the code of the leading clause. The ranges are tested in order, some
// write a fixed text without the operands, and the codes in the empty branch write nothing.
void directive_statement(const statement_record* s) {
  // Directive text has to begin at the first column, so the indentation already placed on the line
  // is given up.
  fprint_line_set_column(0);
  node_t e = s->stmt_expression;
  if (e == nullptr) {
    flush_all();
    return;
  }
  fprint_line_fields& f = fprint_line_settings();
  // Zero stands for an expression that is not a clause; the branch for zero gives it a fixed text.
  const int32_t c = e->type_of_operation == op_clause ? e->left.value() : 0;
  // This code is written unit by unit: the newline flag is cleared for the expression, set again,
  // and the line flushed before the next unit is taken. Units are numbered from 1.
  if (c == 548) {
    for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
      int32_t unit = fprint_line_unit(i);
      unit_clear_newline_flag(unit);
      fprint_expression(e, fprint_context{unit, 0});
      unit_set_newline_flag(unit);
      fprint_line_flush(unit);
    }
    f.continuation_style = false;
  } else if (c == 1123 || in_range(c, 550, 641) || c == 864 || in_range(c, 866, 877) || c == 879 ||
             in_range(c, 881, 975) || in_range(c, 1030, 1043) || in_range(c, 1046, 1055) || c == 1057 ||
             c == 1058) {
  } else if (c == 0) {
    write_text("C  compiler directive");
  } else if (in_range(c, 310, 414)) {
    write_text("C*$* ");
    set_continuation("C*$*& ");
    // The continuation text and style must be in place before the clauses are written, and the
    // flush must come before the style is dropped; otherwise a long directive would be continued
    // like an ordinary statement.
    f.continuation_style = true;
    fprint_assertion_clauses(e, 0, fprint_line_width);
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 483, 508)) {
    f.continuation_style = true;
    write_text("$ ");
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 511, 524) || c == 526) {
    write_text("C compiler directive");
  } else if (in_range(c, 434, 472) || in_range(c, 672, 715) || in_range(c, 528, 545) || c == 1122 ||
             in_range(c, 644, 669) || c == 1106) {
    write_text("C  compiler directive");
  } else if (in_range(c, 718, 795)) {
    f.continuation_style = true;
    // One code of this range has its own line prefix; the clauses and the flush are the same for
    // both.
    if (c == 793) {
      write_text("C!!!! ");
      set_continuation("C!!!!& ");
    } else {
      write_text("C$PAR ");
      set_continuation("C$PAR& ");
    }
    fprint_par_directive_clauses(e, 0, fprint_line_width);
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 1060, 1062)) {
    f.continuation_style = true;
    set_continuation("!HPF$&");
    write_text("!HPF$ ");
    // Only the clause's right operand is written; the prefix stands in for the clause itself.
    write_expression(right_operand(e));
    flush_all();
    f.continuation_style = false;
  } else {
    // Codes not claimed by an earlier branch get a prefix by range and then their arguments: 300
    // gives "CVD$ ", 1080 gives "*VOCL ", and a code in no range, such as 800, gives the general
    // text.
    const char* head = c < 226                  ? "C  compiler directive"
                       : in_range(c, 226, 276)  ? "CDIR$"
                       : in_range(c, 277, 309)  ? "CVD$ "
                       : in_range(c, 474, 481)  ? "CFPP$ "
                       : in_range(c, 978, 1027) ? "@PROCESS "
                       : in_range(c, 1075, 1080) ? "*VOCL "
                                                 : "C  compiler directive";
    write_text(head);
    directive_arguments(e, c);
  }
  // Reached by every directive that has an expression, so the branches that did not flush
  // themselves still end their line here.
  flush_all();
}

// Writes the keyword for the statement kind, then the name and the argument list from the
// expression. Kinds outside the chain, such as function headings, get no keyword here and depend
// on the heading expression for their text.
void unit_header(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  node_t e = s->stmt_expression;
  // When the name operand is itself a heading node, the word SUBROUTINE is held back and that
  // node's own text heads the line.
  const bool function_head = op_of(left_operand(e)) == op_heading_subroutine;
  if (k == stmt_kind_program_heading) write_text("PROGRAM ");
  else if (k == stmt_kind_program_unit && print_mode() == 5) write_text("anonymous program ");
  else if ((k == stmt_kind_unit_header || k == stmt_kind_subroutine_heading || k == stmt_kind_unit_header2) &&
           !function_head)
    write_text("SUBROUTINE ");
  else if (k == stmt_kind_block_data_heading) write_text("BLOCK DATA ");
  else if (k == stmt_kind_entry_heading) write_text("ENTRY ");
  if (e == nullptr) return;
  write_expression(left_operand(e));
  // An argument operand that is no list is left out.
  if (right_operand(e) != nullptr && right_operand(e)->type_of_operation == op_list) {
    write_text(" ( ");
    write_expression(right_operand(e));
    write_text(" )");
  }
}

// --- Statement forms that need logic. Each gets the statement and its row's text, and returns the
// statement a logical IF or WHERE controls when that goes on the same line. ---

using statement_routine = const statement_record* (*)(const statement_record* s, const char* text);

// An assignment or an expression statement: an empty text first, which ends the line's fresh
// start, so that an expression too long for the rest of the line may break before its first piece.
const statement_record* expression_alone(const statement_record* s, const char*) {
  write_text("");
  write_expression(s->stmt_expression);
  return nullptr;
}

// The target is not in the expression but is the first flow successor; a statement without
// successors gets a mark in place of the label.
const statement_record* go_to(const statement_record* s, const char*) {
  write_text("GO TO ");
  if (s->flow_succ_count <= 0 || s->flow_succs == nullptr)
    write_text("<missing label>");
  else
    label_of(s->flow_succs[0]);
  return nullptr;
}

// GO TO (the targets after the fall-through), the index.
const statement_record* computed_go_to(const statement_record* s, const char*) {
  write_text("GO TO (");
  fprint_successor_labels(s, 1);
  write_text("), ");
  write_expression(s->stmt_expression);
  return nullptr;
}

const statement_record* assigned_go_to(const statement_record* s, const char*) {
  write_text("GO TO ");
  write_expression(s->stmt_expression);
  write_text(", (");
  // Nothing is skipped: unlike in the computed form, each successor is a possible target.
  fprint_successor_labels(s, 0);
  write_text(")");
  return nullptr;
}

// A logical IF: the statement it controls follows on the line (not in print mode 5).
const statement_record* logical_if(const statement_record* s, const char*) {
  write_text("IF (");
  write_expression(s->stmt_expression);
  write_text(") ");
  // The controlled statement is returned and not written here, so that the loop in
  // fprint_statement handles it like any other, chains included. "IF (A) " followed by a GO TO
  // becomes "IF (A) GO TO 10".
  return print_mode() != 5 ? s->lexical_succ : nullptr;
}

// An IF with target labels: the labels of all its successors.
const statement_record* label_if(const statement_record* s, const char*) {
  write_text("IF (");
  write_expression(s->stmt_expression);
  write_text(") ");
  fprint_successor_labels(s, 0);
  return nullptr;
}

// A logical WHERE: like a logical IF; print mode 5 marks it instead.
const statement_record* logical_where(const statement_record* s, const char*) {
  write_text("WHERE (");
  write_expression(s->stmt_expression);
  write_text(") ");
  if (print_mode() == 5) {
    write_text(" [logical]");
    return nullptr;
  }
  return s->lexical_succ;
}

// Outside print mode 5 the WHERE already carries its statement on the same line, so its end has no
// text.
const statement_record* end_logical_where(const statement_record*, const char*) {
  if (print_mode() == 5) write_text("END logical WHERE");
  return nullptr;
}

// The block form returns nil: its body follows on lines of its own, one step further in because of
// the row's flag.
const statement_record* block_where(const statement_record* s, const char*) {
  write_text("WHERE (");
  write_expression(s->stmt_expression);
  write_text(")");
  if (print_mode() == 5) write_text(" [block]");
  return nullptr;
}

const statement_record* do_loop(const statement_record* s, const char*) {
  write_text("DO ");
  // A counted DO needs its label, so predecessors that do not fit are reported as a problem.
  loop_label(s, true);
  write_text(" ");
  write_expression(s->stmt_expression);
  return nullptr;
}

// A FORALL head: outside print mode 5 the nested heads, masks and the assignment that follow fold
// into it.
const statement_record* forall_head(const statement_record* s, const char*) {
  write_text("FORALL (");
  fprint_forall_triplets(s->stmt_expression);
  // Mode 5 closes the parenthesis at once and leaves the following statements to print themselves;
  // otherwise the parenthesis is left open for forall_fold, which writes it before the assignment.
  if (print_mode() == 5)
    write_text(")");
  else
    forall_fold(s);
  return nullptr;
}

// This second FORALL kind is closed right after its triplets in every mode and never folds what
// follows.
const statement_record* forall_triplets(const statement_record* s, const char*) {
  write_text("FORALL (");
  fprint_forall_triplets(s->stmt_expression);
  write_text(")");
  return nullptr;
}

const statement_record* do_while(const statement_record* s, const char*) {
  write_text("DO ");
  // Passing false makes a missing label a mark on the line and not an error, unlike in the counted
  // DO.
  loop_label(s, false);
  write_text(" WHILE ( ");
  write_expression(s->stmt_expression);
  write_text(" )");
  return nullptr;
}

// An I/O statement: its keyword and, when it has an expression, its control and item lists.
const statement_record* io_statement(const statement_record* s, const char* keyword) {
  write_text(keyword);
  if (s->stmt_expression != nullptr) fprint_io_control(s->stmt_expression);
  return nullptr;
}

// BUFFER IN / OUT: the keyword and "(", the control items, ") (", the data items, ")".
const statement_record* buffer_transfer(const statement_record* s, const char* head) {
  // The head text already ends with the opening parenthesis of the first list, so only the closing
  // ones are added here.
  write_text(head);
  fprint_item_list(left_operand(s->stmt_expression));
  write_text(") (");
  fprint_item_list(right_operand(s->stmt_expression));
  write_text(")");
  return nullptr;
}

const statement_record* unit_heading(const statement_record* s, const char*) {
  unit_header(s);
  return nullptr;
}

// Shared by COMMON, RECORD, STRUCTURE, derived types and plain declarations: no keyword is written
// here, so the type node has to supply the word that starts the statement.
const statement_record* type_statement(const statement_record* s, const char*) {
  type_declaration(s->stmt_expression);
  return nullptr;
}

const statement_record* attributes(const statement_record* s, const char* keyword) {
  attribute_statement(keyword, s->stmt_expression);
  return nullptr;
}

const statement_record* data_statement(const statement_record* s, const char*) {
  write_text("DATA ");
  fprint_data_body(s->stmt_expression);
  return nullptr;
}

// EQUIVALENCE: each set of items in parentheses.
const statement_record* equivalence(const statement_record* s, const char*) {
  write_text("EQUIVALENCE ");
  for (node_t c = s->stmt_expression; c != nullptr; c = right_operand(c)) {
    write_text("(");
    fprint_item_list(left_operand(c));
    write_text(c->right.is_set() ? "), " : ")");
  }
  return nullptr;
}

const statement_record* format_statement(const statement_record* s, const char*) {
  write_text("FORMAT(");
  if (s->stmt_expression != nullptr) fprint_format_items(s->stmt_expression);
  write_text(")");
  return nullptr;
}

const statement_record* implicit(const statement_record* s, const char*) {
  implicit_statement(s->stmt_expression);
  return nullptr;
}

// IMPLICIT NONE without an expression; with one, its type and letter ranges.
const statement_record* implicit_none(const statement_record* s, const char*) {
  node_t e = s->stmt_expression;
  if (e == nullptr) {
    write_text("IMPLICIT NONE");
    return nullptr;
  }
  write_expression(e);
  // The letter ranges hang directly from the expression here, without the type shapes that
  // implicit_statement has to tell apart.
  if (right_operand(e) != nullptr) {
    write_text("(");
    letter_ranges(right_operand(e));
    write_text(")");
  }
  return nullptr;
}

const statement_record* namelist(const statement_record* s, const char*) {
  write_text("NAMELIST");
  fprint_namelist_groups(s->stmt_expression);
  return nullptr;
}

const statement_record* pointer(const statement_record* s, const char*) {
  pointer_statement(s->stmt_expression);
  return nullptr;
}

// INTERFACE, with the name of a generic interface, or the operator or assignment it defines.
const statement_record* interface(const statement_record* s, const char*) {
  node_t e = s->stmt_expression;
  write_text("INTERFACE");
  // A reference list is the generic name. A clause means a defined assignment for code 1072 and
  // otherwise an operator, held in the right operand. With any other expression, or none, the bare
  // keyword stands.
  if (op_of(e) == op_ref_list) {
    write_text(" ");
    write_expression(e);
  } else if (op_of(e) == op_clause) {
    if (e->left.value() == 1072) {
      write_text(" ASSIGNMENT ( = ) ");
    } else {
      write_text(" OPERATOR ( ");
      write_expression(right_operand(e));
      write_text(" )");
    }
  }
  return nullptr;
}

// An inserted include statement (stmt_mark_inserted) writes its expression; any other is a comment
// line from column 1.
const statement_record* include(const statement_record* s, const char*) {
  if ((s->stmt_marks & stmt_mark_inserted) != 0) {
    write_text("include ");
    write_expression(s->stmt_expression);
  } else {
    fprint_line_set_column(0);
    write_text("C     include");
  }
  return nullptr;
}

// A comment line from column 1.
const statement_record* comment_line(const statement_record*, const char* text) {
  fprint_line_set_column(0);
  write_text(text);
  return nullptr;
}

const statement_record* directive(const statement_record* s, const char*) {
  directive_statement(s);
  return nullptr;
}

// The items of a chain of list cells (or a single expression), one after another.
const statement_record* expression_list(const statement_record* s, const char*) {
  for (node_t c = s->stmt_expression; c != nullptr; c = right_operand(c))
    write_expression(c->type_of_operation == op_list ? left_operand(c) : c);
  return nullptr;
}

// --- The statement table: one row per statement kind. ---

constexpr std::uint8_t lowers_before = 1;  // the indentation steps back before the statement
constexpr std::uint8_t raises_after = 2;   // and forward after it
constexpr std::uint8_t no_fortran = 4;     // counted as a statement with no Fortran form

// How one statement kind is written. A routine takes precedence over the form, and the form is
// then handed to it as plain text, without its % pieces being read.
struct statement_row {
  const char* form = nullptr;             // print_forms notation over the statement's expression
                                          // (%E, its operands %L and %R, %?, %|); nil: nothing
  statement_routine routine = nullptr;    // a form that needs logic; `form` is its text
  std::uint8_t flags = 0;
};

constexpr statement_row text(const char* form, std::uint8_t flags = 0) { return {form, nullptr, flags}; }
// For kinds written by a routine; the optional text reaches it as its second argument, for
// instance the keyword of an I/O statement.
constexpr statement_row by(statement_routine write, const char* text = nullptr, std::uint8_t flags = 0) {
  return {text, write, flags};
}
// A kind written as nothing that still steps the indentation.
constexpr statement_row steps(std::uint8_t flags) { return {nullptr, nullptr, flags}; }

// One table entry for a kind or for an inclusive range of kinds. A range relies on the kinds
// having neighbouring numbers: a kind renumbered into or out of it changes its text without
// further notice.
struct statement_entry {
  int32_t first;
  int32_t last;
  statement_row row;
  constexpr statement_entry(int32_t kind, statement_row r) : first(kind), last(kind), row(r) {}
  constexpr statement_entry(int32_t from, int32_t to, statement_row r) : first(from), last(to), row(r) {}
};

// Every kind without an entry is written as nothing.
constexpr statement_entry statement_entries[] = {
    {stmt_kind_none, text("unknown statement type", no_fortran)},
    {stmt_kind_assignment, by(expression_alone)},
    {stmt_kind_assign_label, text("ASSIGN %E")},
    {stmt_kind_assign_list, stmt_kind_assign_list2, text("ASSIGN %L, %R")},
    {stmt_kind_free, text("FREE")},
    {stmt_kind_type_bracket, stmt_kind_dimension_bracket, text("%E( %R )")},
    {stmt_kind_goto, by(go_to)},
    {stmt_kind_computed_goto, by(computed_go_to)},
    {stmt_kind_assigned_goto, by(assigned_go_to)},
    {stmt_kind_assigned_goto_list, text("GO TO %E")},
    {stmt_kind_logical_if, by(logical_if)},
    {stmt_kind_end_logical_if, text("end logical IF", no_fortran)},
    {stmt_kind_two_way_if, stmt_kind_two_way_if2, by(label_if)},
    {stmt_kind_block_if, text("IF (%E) THEN", raises_after)},
    {stmt_kind_else_if, text("ELSE IF (%E) THEN", lowers_before | raises_after)},
    {stmt_kind_else, text("ELSE", lowers_before | raises_after)},
    {stmt_kind_end_if, text("END IF", lowers_before)},
    {stmt_kind_where, by(logical_where)},
    {stmt_kind_end_logical_where, by(end_logical_where)},
    {stmt_kind_where_block, by(block_where, nullptr, raises_after)},
    {stmt_kind_otherwise, text("OTHERWISE", lowers_before | raises_after)},
    {stmt_kind_end_where, text("END WHERE", lowers_before)},
    {stmt_kind_call, stmt_kind_call2, text("CALL %E")},
    {stmt_kind_pause, text("PAUSE %E")},
    {stmt_kind_return, text("RETURN %E")},
    {stmt_kind_stop, text("STOP %E")},
    {stmt_kind_end, text("END", lowers_before)},
    {stmt_kind_end + 1, stmt_kind_last_terminal, steps(lowers_before)},
    {stmt_kind_do, by(do_loop, nullptr, raises_after)},
    {stmt_kind_do_header2, steps(raises_after)},
    {stmt_kind_enddo, text("enddo statement", lowers_before)},
    {stmt_kind_forall, by(forall_head, nullptr, raises_after)},
    {stmt_kind_forall2, by(forall_triplets, nullptr, raises_after)},
    {stmt_kind_end_forall, text("END FORALL", lowers_before)},
    {stmt_kind_doall, text("DOALL (%E)", raises_after)},
    {stmt_kind_end_doall, text("END DOALL", lowers_before)},
    {stmt_kind_cloop, text("CLOOP")},
    {stmt_kind_endcloop, text("ENDCLOOP")},
    {stmt_kind_doacross, text("DOACROSS (%E)")},
    {stmt_kind_end_doacross, text("END DOACROSS")},
    {stmt_kind_do_reduction, text("DO-reduction(%E)", raises_after)},
    {stmt_kind_end_do_reduction, text("END DO reduction", lowers_before)},
    {stmt_kind_do_recurrence, text("DO-recurrence(%E)", raises_after)},
    {stmt_kind_end_do_recurrence, text("END DO recurrence", lowers_before)},
    {stmt_kind_do_header3, steps(raises_after)},
    {stmt_kind_do_while, by(do_while, nullptr, raises_after)},
    {stmt_kind_end_do, text("END DO", lowers_before)},
    {stmt_kind_parallel_sections, text("PARALLEL SECTIONS")},
    {stmt_kind_end_parallel_sections, text("END PARALLEL SECTIONS")},
    {stmt_kind_begin_section, text("BEGIN SECTION")},
    {stmt_kind_end_section, text("END SECTION")},
    {stmt_kind_unit_header, by(unit_heading)},
    {stmt_kind_unit_end, text("END")},
    {stmt_kind_begin_box, text("begin box")},
    {stmt_kind_end_box, text("end box")},
    {stmt_kind_begin_copy, text("begin copy from original")},
    {stmt_kind_end_copy, text("end copy from original")},
    {stmt_kind_send_sync, text("SEND SYNC%? ( %E )")},
    {stmt_kind_wait_sync, text("WAIT SYNC%? ( %E )")},
    {stmt_kind_begin_sequential, text("begin sequential")},
    {stmt_kind_end_sequential, text("end sequential")},
    {stmt_kind_begin_critical, text("begin critical")},
    {stmt_kind_end_critical, text("end critical")},
    {stmt_kind_continue, text("CONTINUE")},
    {stmt_kind_null, text("null statement%? <%E>", no_fortran)},
    {stmt_kind_target, text("target statement")},
    {stmt_kind_punch, by(io_statement, "PUNCH")},
    {stmt_kind_print, by(io_statement, "PRINT")},
    {stmt_kind_read, by(io_statement, "READ")},
    {stmt_kind_write, by(io_statement, "WRITE")},
    {stmt_kind_accept, by(io_statement, "ACCEPT")},
    {stmt_kind_rewrite, by(io_statement, "REWRITE")},
    {stmt_kind_type_io, by(io_statement, "TYPE")},
    {stmt_kind_unlock, by(io_statement, "UNLOCK")},
    {stmt_kind_delete_record, by(io_statement, "DELETE")},
    {stmt_kind_decode, by(io_statement, "DECODE")},
    {stmt_kind_encode, by(io_statement, "ENCODE")},
    {stmt_kind_buffer_in, by(buffer_transfer, "BUFFER IN (")},
    {stmt_kind_buffer_out, by(buffer_transfer, "BUFFER OUT (")},
    {stmt_kind_open, by(io_statement, "OPEN")},
    {stmt_kind_close, by(io_statement, "CLOSE")},
    {stmt_kind_inquire, by(io_statement, "INQUIRE")},
    {stmt_kind_backspace, by(io_statement, "BACKSPACE")},
    {stmt_kind_endfile, by(io_statement, "ENDFILE")},
    {stmt_kind_rewind, by(io_statement, "REWIND")},
    {stmt_kind_find, by(io_statement, "FIND")},
    {stmt_kind_define_file, by(io_statement, "DEFINE FILE")},
    {stmt_kind_begin_using_temporary, text("BEGIN USING TEMPORARY %E")},
    {stmt_kind_end_using_temporary, text("END USING TEMPORARY %E")},
    {stmt_kind_start_temporaries, text("start using temporaries %E")},
    {stmt_kind_stop_temporaries, text("stop using temporaries %E")},
    {stmt_kind_flow_source, text("flow source")},
    {stmt_kind_flow_sink, text("flow sink")},
    {stmt_kind_switch, text("known side effects")},
    {stmt_kind_unknown_side_effects, text("unknown side effects")},
    {stmt_kind_parallel, text("PARALLEL")},
    {stmt_kind_end_parallel, text("END PARALLEL")},
    {stmt_kind_barrier_begin, text("BARRIER BEGIN")},
    {stmt_kind_end_barrier, text("END BARRIER")},
    {stmt_kind_critical_section, text("CRITICAL SECTION")},
    {stmt_kind_end_critical_section, text("END CRITICAL SECTION")},
    {stmt_kind_discard, text("DISCARD %E")},
    {stmt_kind_expression_statement, text("%E%R")},
    {stmt_kind_assert, text("ASSERT %E")},
    {stmt_kind_ipa_call, text("IPA CALL (%E)")},
    {stmt_kind_nullify, text("NULLIFY( %E )")},
    {stmt_kind_assignment2, by(expression_alone)},
    {stmt_kind_entry_heading, by(unit_heading, nullptr, lowers_before | raises_after)},
    {stmt_kind_function_heading, stmt_kind_module_heading, by(unit_heading, nullptr, raises_after)},
    {stmt_kind_unused, text("unused statement", no_fortran)},
    {stmt_kind_nonexecutable, text("** non-executable ** ", no_fortran)},
    {stmt_kind_expression, by(expression_alone)},
    {stmt_kind_common, by(type_statement)},
    {stmt_kind_data, by(data_statement)},
    {stmt_kind_end_map, text("END MAP", lowers_before)},
    {stmt_kind_end_structure, text("END STRUCTURE", lowers_before)},
    {stmt_kind_end_union, text("END UNION", lowers_before)},
    {stmt_kind_equivalence, by(equivalence)},
    {stmt_kind_format, by(format_statement)},
    {stmt_kind_implicit, by(implicit)},
    {stmt_kind_implicit_none, by(implicit_none)},
    {stmt_kind_map, text("MAP", raises_after)},
    {stmt_kind_record, by(type_statement)},
    {stmt_kind_save, by(attributes, "SAVE ")},
    {stmt_kind_structure, by(type_statement, nullptr, raises_after)},
    {stmt_kind_union, text("UNION", raises_after)},
    {stmt_kind_external, by(attributes, "EXTERNAL ")},
    {stmt_kind_intrinsic, by(attributes, "INTRINSIC ")},
    {stmt_kind_system_intrinsic, by(attributes, "SYSTEM INTRINSIC ")},
    {stmt_kind_parameter, text("PARAMETER %E")},
    {stmt_kind_declaration, by(type_statement)},
    {stmt_kind_namelist, by(namelist)},
    {stmt_kind_overlay, text("OVERLAY")},
    {stmt_kind_level, text("LEVEL")},
    {stmt_kind_derived_type, by(type_statement, nullptr, raises_after)},
    {stmt_kind_end_type, text("END TYPE %R", lowers_before)},
    {stmt_kind_use, text("USE %E")},
    {stmt_kind_bit, text("BIT %E")},
    {stmt_kind_byte, text("BYTE %E")},
    {stmt_kind_pointer, by(pointer)},
    {stmt_kind_interface, by(interface)},
    {stmt_kind_end_interface, text("END INTERFACE")},
    {stmt_kind_internal_interface, text("INTERNALINTERFACE")},
    {stmt_kind_unit_header2, stmt_kind_unit_header3, by(unit_heading)},
    {stmt_kind_directive, stmt_kind_directive2, by(directive)},
    {stmt_kind_include, by(include)},
    {stmt_kind_end_include, by(comment_line, "C     end-include")},
    {stmt_kind_assert2, text("ASSERT %|(%E)")},
    {stmt_kind_expression_list, by(expression_list)},
    {stmt_kind_user_assertion, text("User assertion")},
    {stmt_kind_derived_assertion, text("Derived assertion ")},
    {stmt_kind_event, text("EVENT %E")},
    {stmt_kind_private, text("PRIVATE %E")},
    {stmt_kind_begin_expanded, by(comment_line, "c     begin expanded routine")},
    {stmt_kind_end_expanded, by(comment_line, "c     end expanded routine")},
    {stmt_kind_begin_expanded_reversible, by(comment_line, "c     begin reversible expanded routine")},
    {stmt_kind_end_expanded_reversible, by(comment_line, "c     end reversible expanded routine")},
    {stmt_kind_bracket_open, text("{ ")},
    {stmt_kind_bracket_close, text(" }")},
    {stmt_kind_eject, text("EJECT")},
    {stmt_kind_switch_cmp_file, text("switch_cmp_file_name %E")},
    {stmt_kind_restore_cmp_file, text("restore_cmp_file_name ")},
    {stmt_kind_deleted, text("** Deleted **", no_fortran)},
    {stmt_kind_module_procedure, by(attributes, "MODULE PROCEDURE ")},
    {stmt_kind_list, text("LIST %E")},
    {stmt_kind_cexternal, by(attributes, "CEXTERNAL ")},
};

// The kind is used directly as the index, so the table needs a slot for 0 up to and including
// stmt_kind_max.
constexpr int32_t statement_kind_count = stmt_kind_max + 1;

// Evaluated by the compiler through the static_assert below, so a wrong entry stops the build and
// never reaches a print. It rejects kinds out of range, reversed ranges, a kind covered twice and
// a form with an unknown piece.
constexpr bool statement_entries_valid() {
  bool used[statement_kind_count] = {};
  for (const statement_entry& e : statement_entries) {
    if (e.first < 0 || e.last > stmt_kind_max || e.first > e.last) return false;
    for (int32_t kind = e.first; kind <= e.last; ++kind) {
      if (used[kind]) return false;
      used[kind] = true;
    }
    // Rows with a routine are passed over, since their text is not in form notation. A row that
    // only steps the indentation arrives with a nil form, which therefore has to count as valid. A
    // new piece letter must be added here and in write_statement_form.
    if (e.row.routine == nullptr && !form_is_valid(e.row.form, "ELR?|")) return false;
  }
  return true;
}
static_assert(statement_entries_valid(), "a kind with two rows, or a form the printer cannot write");

// Spreads the entries over one slot per kind. Kinds without an entry keep the default row: no
// form, no routine, no flags.
constexpr std::array<statement_row, statement_kind_count> build_statement_rows() {
  std::array<statement_row, statement_kind_count> rows{};
  for (const statement_entry& e : statement_entries)
    for (int32_t kind = e.first; kind <= e.last; ++kind) rows[static_cast<std::size_t>(kind)] = e.row;
  return rows;
}

// Built at compile time, so the table needs no initialiser and is ready before any module is set
// up.
constexpr std::array<statement_row, statement_kind_count> statement_rows = build_statement_rows();

// A kind outside the table has no flags, so it leaves the indentation alone and gets its error
// text from write_statement.
std::uint8_t statement_flags(int32_t kind) {
  return kind >= 0 && kind <= stmt_kind_max ? statement_rows[static_cast<std::size_t>(kind)].flags : 0;
}

// Writes a statement form over the statement's expression e.
void write_statement_form(const char* form, node_t e) {
  // Rows without a form come here too; they rely on next_form_piece giving the end piece for a nil
  // cursor.
  const char* cursor = form;
  for (form_piece p = next_form_piece(cursor); p.kind != form_piece_kind::end; p = next_form_piece(cursor)) {
    switch (p.kind) {
      case form_piece_kind::text: fprint_line_append(cs(p.text, p.length)); break;
      // A nil expression writes nothing but the text around it remains, so "STOP %E" without an
      // operand leaves "STOP ".
      case form_piece_kind::expression: write_expression(e); break;
      case form_piece_kind::left: write_expression(left_operand(e)); break;
      case form_piece_kind::right: write_expression(right_operand(e)); break;
      case form_piece_kind::if_present: {
        // Looks ahead to the operand that the coming text is meant for. If it is nil, the rest of
        // the form is dropped: "SEND SYNC%? ( %E )" gives "SEND SYNC" without an expression and
        // "SEND SYNC ( N )" with the expression N.
        const form_piece_kind next = next_operand_piece(cursor);
        node_t operand = next == form_piece_kind::left ? left_operand(e)
                         : next == form_piece_kind::right ? right_operand(e)
                                                          : e;
        if (operand == nullptr) return;
        break;
      }
      default: break;
    }
  }
}

// Writes the form of one statement; returns the statement a logical IF or WHERE controls when it
// goes on the same line.
const statement_record* write_statement(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  // An unknown kind must be caught before the table is indexed. It gets a text with its number and
  // is not added to the illegal count.
  if (k < 0 || k > stmt_kind_max) {
    write_text("** statement type ");
    fprint_line_append_integer(k);
    write_text(" not implemented");
    return nullptr;
  }
  const statement_row& row = statement_rows[static_cast<std::size_t>(k)];
  // Counting does not suppress the statement: its descriptive text is still written below.
  if ((row.flags & no_fortran) != 0) {
    fprint_line_fields& f = fprint_line_settings();
    ++f.illegal_count;
    f.illegal_stmts = true;
  }
  if (row.routine != nullptr) return row.routine(s, row.form);
  write_statement_form(row.form, s->stmt_expression);
  return nullptr;
}

}  // namespace

// Prints one statement, and with it the statements that logical IFs and WHEREs control. With
// new_line false the text is added to the current line, without a label. The last line is left in
// the buffer, so ending it is up to the next statement start or a flush.
void fprint_statement(const statement_record* stmt, bool new_line) {
  if (stmt == nullptr) {
    // A nil statement bypasses the line buffer and is reported directly on the first print unit;
    // without such a unit nothing is written.
    const int32_t unit = fprint_line_unit(1);
    if (unit != 0) {
      // 28 is the length of the text with its closing blank, and has to change along with it.
      unit_write_string(unit, "** invalid statement_number ", 28, 0);
      unit_write_integer(unit, 0, 0);
      LQQPLN(unit);
    }
    return;
  }
  // A logical IF or WHERE continues the line with the statement it controls; that chain is walked
  // here rather than by a call per statement.
  const statement_record* s = stmt;
  bool fresh = new_line;
  // The guard bounds the walk, so that a damaged successor chain that leads back to itself cannot
  // loop for ever.
  for (int32_t guard = 0; s != nullptr && guard < 1000000; ++guard) {
    fprint_line_fields& f = fprint_line_settings();
    const int32_t k = s->type_of_statement;
    // The indentation moves when the switch asks for it, and in any case when lines carry no
    // prefix.
    const bool steps = switch_block.fortran_indenting != 0 || f.prefix_length == 0;
    // Lowering comes before the line is started, so that the statement itself stands further out.
    // An ELSE inside a block at depth 2 is written at depth 1, and its second flag then restores 2
    // for the lines below. The depth stops at 0, so an unmatched end does no harm to later lines.
    if (steps && (statement_flags(k) & lowers_before) != 0) f.indentation = std::max(f.indentation - 1, 0);
    if (fresh) {
      std::string text;
      int32_t length = 0;
      cprint_label_text(s, text, length);
      // The label's length is clamped as in label_of; the last argument is true only when lines
      // carry no prefix.
      fprint_line_start_statement(cs(text.c_str(), std::min<int32_t>(length, static_cast<int32_t>(text.size()))),
                                  f.prefix_length == 0);
    }
    const statement_record* controlled = write_statement(s);
    // Raised only after the text is written, so the step first shows on the next line that is
    // started.
    if (steps && (statement_flags(k) & raises_after) != 0) ++fprint_line_settings().indentation;
    s = controlled;
    // A controlled statement joins the open line, so it gets neither a label nor a line start of
    // its own.
    fresh = false;
  }
}

// The skip count is the number of leading successors left out. Successors labelled 5, 10 and 20
// with a skip of 1 give "10, 20"; the test against skip keeps a comma from standing before the
// first label written.
void fprint_successor_labels(const statement_record* stmt, int32_t skip) {
  if (stmt == nullptr || stmt->flow_succs == nullptr) return;
  for (int32_t i = skip; i < stmt->flow_succ_count; ++i) {
    if (i > skip) write_text(", ");
    label_of(stmt->flow_succs[i]);
  }
}

// Follows the list of common blocks through next_common and writes each block's value expression
// on its own line, with a blank in place of a label. A number outside the symbol table ends the
// list, and the guard stops a circular one after as many steps as there are symbols.
void fprint_value_expressions() {
  int32_t number = sym_live_counts().list_heads[list_head_common_blocks];
  for (int32_t guard = 0; number >= 1 && number <= sym_count() && guard < sym_count(); ++guard) {
    const symbol_record* s = sym_fetch(number);
    fprint_line_start_statement(cs(" "), true);
    write_expression(s->value_expr);
    number = s->next_common;
  }
}

// Writes a chain of items, with the text of each cell's own operator as the separator. The chain
// may end in nil or in a bare expression in place of a last cell; both endings are handled.
void fprint_item_list(const expression_node* chain) {
  for (node_t c = chain; c != nullptr;) {
    node_t item = left_operand(c);
    if (item != nullptr) {
      // A group of items with its control: the inner items are written by recursion, then the
      // right operand, all in one pair of parentheses.
      if (item->type_of_operation == op_list_holder) {
        write_text("(");
        fprint_item_list(left_operand(item));
        write_text(", ");
        write_expression(right_operand(item));
        write_text(")");
      } else {
        write_expression(item);
      }
    }
    node_t d = right_operand(c);
    if (d == nullptr) return;
    if (d->type_of_operation == op_list) {
      node_t di = left_operand(d);
      // Whether a separator is written depends on the item after it, so that item is examined
      // first; these I/O items are joined on without one.
      const bool quiet = di != nullptr && ((di->type_of_operation == op_io_rec && di->shape == 3) ||
                                           di->type_of_operation == op_io_silent ||
                                           di->type_of_operation == op_io_silent2);
      if (!quiet) fprint_keyword(c->type_of_operation);
      c = d;
      continue;
    }
    // The right operand is no further cell but the last item itself, so the walk ends with it.
    fprint_keyword(c->type_of_operation);
    write_expression(d);
    return;
  }
}

// Shape 0 is the form with a parenthesised control list, as in "READ (5,10) X". Any other shape is
// the short form, as in "PRINT 10, X", with the control items bare. The data items in the right
// operand end both.
void fprint_io_control(const expression_node* node) {
  if (node == nullptr) return;
  if (node->shape == 0) {
    write_text(" (");
    fprint_item_list(left_operand(node));
    write_text(") ");
  } else {
    write_text(" ");
    // A leading default-unit item is stepped over, because the short form has no place to name a
    // unit.
    node_t l = left_operand(node);
    if (op_of(l) == op_list && left_operand(l) != nullptr && left_operand(l)->type_of_operation == op_io_default_unit)
      l = right_operand(l);
    fprint_item_list(l);
    // The comma belongs to the data items, so a statement with a format alone ends without one.
    if (node->right.is_set()) write_text(", ");
  }
  fprint_item_list(right_operand(node));
}

// Writes a type with its optional length. A constant length of 8 gives "*8" after the type name;
// any other length expression is put in parentheses, as in "*(N)".
void fprint_type_spec(const expression_node* node) {
  if (node == nullptr) return;
  node_t base = node;
  node_t length = nullptr;
  if (node->type_of_operation == op_pointer_declarator) {
    base = left_operand(node);
    length = right_operand(node);
  }
  if (base == nullptr) return;
  if (base->type_of_operation == op_decl_item) {
    write_expression(base);
  } else if (print_mode() == 5) {
    write_text("<invalid type name>");
  } else {
    fprint_problem("invalid type tree");
    // Needed for quiet prints, where the problem call comes back: the length must not follow a
    // type that was not written.
    return;
  }
  if (length != nullptr) {
    write_text("*");
    if (length->type_of_operation == op_constant) {
      fprint_line_append_integer(length->left.value());
    } else {
      write_text("(");
      write_expression(length);
      write_text(")");
    }
  }
}

// A missing or unexpected expression is marked on the line and not treated as an internal error.
void fprint_data_body(const expression_node* node) {
  if (node == nullptr) {
    write_text(" ** no expression **");
  } else if (node->type_of_operation != op_data) {
    write_text(" ** incoherent **");
  } else {
    fprint_data_sets(right_operand(node));
  }
}

void fprint_data_sets(const expression_node* chain) {
  if (chain == nullptr) {
    // The backslashes keep the question marks and the following angle bracket from being read as a
    // trigraph; three plain question marks are printed.
    write_text("/ <?\?\?> /");
    return;
  }
  // Each cell holds one set: the items in its left operand, the chain of values in its right.
  // Items A and B with the values 3*0 and 1 give "A,B/3*0,1/ ".
  for (node_t c = chain; c != nullptr; c = right_operand(c)) {
    node_t set = left_operand(c);
    fprint_item_list(left_operand(set));
    write_text("/");
    for (node_t v = right_operand(set); v != nullptr; v = right_operand(v)) {
      node_t item = left_operand(v);
      // The repeat count is the left operand and the repeated value the right; a list of values is
      // parenthesised as a whole.
      if (op_of(item) == op_data_repeat) {
        write_expression(left_operand(item));
        write_text("*");
        if (op_of(right_operand(item)) == op_list) {
          write_text("(");
          fprint_item_list(right_operand(item));
          write_text(")");
        } else {
          fprint_data_value(right_operand(item));
        }
      } else {
        fprint_data_value(item);
      }
      if (v->right.is_set()) write_text(",");
    }
    write_text("/ ");
  }
}

void fprint_data_value(const expression_node* node) {
  if (node == nullptr) return;
  if (node->type_of_operation == op_constant && type_is_integer(node->type)) {
    // Written directly as digits, without the kind or parentheses that the general constant
    // printer takes into account.
    fprint_line_append_integer(node->left.value());
  } else if (node->type_of_operation == op_intrinsic_call && node->left.value() == intrinsic_cmplx) {
    // A complex value is held as a call of the CMPLX intrinsic, but a DATA value has to be a
    // constant. Only the arguments are written, so CMPLX(1.0,2.0) becomes "(1.0,2.0)".
    write_text("(");
    write_expression(right_operand(node));
    write_text(")");
  } else {
    write_expression(node);
  }
}

// Group heads and members share one flat chain. A member is followed by a comma only when another
// list cell comes next, so the last name before a new group has none: "NAMELIST /G/A,B /H/C".
void fprint_namelist_groups(const expression_node* chain) {
  if (chain == nullptr) {
    write_text("** not valid **");
    return;
  }
  for (node_t c = chain; c != nullptr; c = right_operand(c)) {
    if (c->type_of_operation == op_namelist_group) {
      write_text(" /");
      write_expression(left_operand(c));
      write_text("/");
    } else {
      write_expression(left_operand(c));
      if (right_operand(c) != nullptr && right_operand(c)->type_of_operation == op_list) write_text(",");
    }
  }
}

// A number that is an expression evaluated at run time is put in angle brackets, the notation of
// variable format expressions.
void fprint_format_number(const expression_node* expression, bool variable) {
  if (variable) write_text("<");
  write_expression(expression);
  if (variable) write_text(">");
}

namespace {

// A nonzero shape on the cell marks its number as variable.
void number_cell(node_t cell) { fprint_format_number(left_operand(cell), cell->shape != 0); }

// Writes one format edit descriptor, chosen by the code in the node's shape. Width, decimals and
// exponent are linked one behind the other: the width is the node's left operand, and each next
// cell is the right operand of the one before. Since the operand helpers accept nil, a missing
// width also makes the later two nil.
void edit_descriptor(node_t n) {
  const int32_t code = n->shape;
  node_t w = left_operand(n);
  node_t d = right_operand(w);
  node_t e = right_operand(d);
  auto letters_then_w = [&](const char* letters) {
    write_text(letters);
    if (w != nullptr) number_cell(w);
  };
  // Width 10 and decimals 3 with the letter F give "F10.3"; without decimals the point goes too,
  // giving "F10".
  auto with_decimals = [&](const char* letters) {
    letters_then_w(letters);
    if (w != nullptr && d != nullptr) {
      write_text(".");
      number_cell(d);
    }
  };
  switch (code) {
    case 0: letters_then_w("A"); break;
    case 12: letters_then_w("L"); break;
    case 19: letters_then_w("R"); break;
    case 24: letters_then_w("T"); break;
    case 25: letters_then_w("TL"); break;
    case 26: letters_then_w("TR"); break;
    case 2: write_text("BN"); break;
    case 3: write_text("BZ"); break;
    case 14: write_text("NL"); break;
    case 15: write_text("NN"); break;
    case 20: write_text("S"); break;
    case 21: write_text("SP"); break;
    case 22: write_text("SS"); break;
    case 23: write_text("SU"); break;
    case 8: with_decimals("F"); break;
    // Unlike the other numeric descriptors, D keeps its point when only the width is known, as in
    // "D10.".
    case 4:
      letters_then_w("D");
      if (w != nullptr) {
        write_text(".");
        if (d != nullptr) number_cell(d);
      }
      break;
    case 1: with_decimals("B"); break;
    case 10: with_decimals("I"); break;
    case 16: with_decimals("O"); break;
    case 28: with_decimals("Z"); break;
    case 11: with_decimals("K"); break;
    case 13: with_decimals("M"); break;
    case 35: with_decimals("@"); break;
    case 36: with_decimals("N"); break;
    case 5: case 6: case 7: case 9: case 17: {
      // Indexed by code minus 5, so code 9 takes the last entry, "G". The empty entry belongs to
      // code 8, which has its own case above; code 17 lies outside the table and is handled apart.
      static const char* const letters[] = {"E", "EN", "ES", "", "G"};
      with_decimals(code == 17 ? "Q" : letters[code - 5]);
      if (w != nullptr && d != nullptr && e != nullptr) {
        // The exponent cell differs from the others: its left word selects the letter and its
        // right operand holds the number. Width 12, decimals 4, selector 1 and number 3 give
        // "E12.4E3"; a selector outside 0 to 2 leaves the letter out.
        const int32_t which = e->left.value();
        if (which == 0) write_text("D");
        else if (which == 1) write_text("E");
        else if (which == 2) write_text("Q");
        fprint_format_number(right_operand(e), e->shape != 0);
      }
      break;
    }
    case 18:
      if (w != nullptr) {
        // The scale factor stands before its letter. A fixed one goes through the data-value
        // printer, which writes an integer constant as bare digits, as in "1P".
        if (w->shape == 0)
          fprint_data_value(left_operand(w));
        else
          fprint_format_number(left_operand(w), true);
      }
      write_text("P");
      break;
    case 27:
      // The count precedes the letter, as in "3X", so letters_then_w does not fit.
      if (w != nullptr) number_cell(w);
      write_text("X");
      break;
    case 29: write_text(":"); break;
    case 30: write_text("/"); break;
    case 33: write_text("$"); break;
    case 34: write_text("\\"); break;
    case 31: case 32: write_expression(left_operand(n)); break;
    // A code without a case writes nothing, but the caller still adds the comma that the node asks
    // for.
    default: break;
  }
}

}  // namespace

// Walks the format tree. Carrier nodes form the list, with the rest of the items in their right
// operand; a parenthesis or repeat node uses that operand for its own contents and so ends its
// level. A repeat of 2 over a parenthesis with I5 and 3X gives "2(I5,3X)".
void fprint_format_items(const expression_node* chain) {
  node_t n = chain;
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op == op_type_carrier2) {
      fprint_format_items(left_operand(n));
      // The type word of a carrier serves as a flag: anything but type_none asks for a comma after
      // the item.
      if (n->type != type_none) write_text(",");
      n = right_operand(n);
    } else if (op == op_paren) {
      write_text("(");
      fprint_format_items(right_operand(n));
      write_text(")");
      return;
    } else if (op == op_format_repeat) {
      node_t count = left_operand(n);
      // Shape 3 marks a variable count, written in angle brackets. Otherwise a constant -1 stands
      // for no count at all and is left out.
      if (n->shape == 3) {
        write_text("<");
        write_expression(count);
        write_text(">");
      } else if (!(op_of(count) == op_constant && count->left.value() == -1)) {
        write_expression(count);
      }
      fprint_format_items(right_operand(n));
      return;
    } else if (op == op_type_carrier) {
      edit_descriptor(n);
      if (n->type != type_none) write_text(",");
      n = right_operand(n);
    } else {
      return;
    }
  }
}

// Index, initial, limit and step follow each other in one chain, giving "I=1:N:2". The colon is
// written only when something follows, so a chain without a step ends as "I=1:N".
void fprint_forall_triplets(const expression_node* chain) {
  for (node_t c = chain; c != nullptr; c = right_operand(c)) {
    const int32_t op = c->type_of_operation;
    if (op == op_do_index) {
      write_expression(left_operand(c));
      // The range test in the next branch relies on the operator codes from op_do_initial to
      // op_do_step being contiguous.
      write_text("=");
    } else if (op >= op_do_initial && op <= op_do_step) {
      write_expression(left_operand(c));
      if (c->right.is_set()) write_text(":");
    } else {
      // Any other node is written whole, its right operand included, so the walk must stop or that
      // part would appear twice.
      write_expression(c);
      return;
    }
  }
}

// Fills count words and returns the position just behind them, so that fills can be chained. A nil
// pointer comes back unchanged, and a zero or negative count writes nothing and returns the start.
// The count is a reference that is read again in each round, so it must not lie within the words
// being filled.
int32_t* array_fill_words(int32_t* words, const int32_t& count, const int32_t& value) {
  if (words == nullptr) return words;
  for (int32_t i = 0; i < count; ++i) words[i] = value;
  return words + std::max(count, 0);
}

void niceprintstmt_module_init() {
  st.initialised = true;
  st.spare_word = 0;
}
bool niceprintstmt_initialised() { return st.initialised; }
void niceprintstmt_clear_initialised() { st.initialised = false; }

// Unlike niceprintstmt_module_init, this leaves the module marked as not initialised.
void niceprint_stmt_module_reset() { st = niceprint_stmt_state{}; }

}  // namespace lor
