#include "output/cprint_statement.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_loop_headers.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_pragma.hpp"

namespace lor {

namespace {

// The flag lets the first cprint_statement set the module up by itself. cprint_label_text does not
// depend on it, because it sizes the buffer on its own.
struct cprint_statement_state {
  bool initialised = false;
  // The label text of the statement being written; sized by the longest name of the symbol table.
  std::vector<char> label_buffer;
};
cprint_statement_state state;

void text(const char* t) { cprint_append(cs(t)); }
void expression(const expression_node* e) { cprint_expression(e); }

// Operand fields are read only where the operand tables mark them.
const expression_node* left_of(const expression_node* e) {
  // The slot need not hold a node: an op_clause cell, for example, keeps its directive code in
  // `left`. Asking the operand table first keeps such a value from being followed as a pointer. A
  // nil expression gives nil.
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
const expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

// For a goto this is the destination; for a target it is the statement reached after the label.
// Both the count and the array are checked, so a statement without flow edges gives nil.
const statement_record* first_successor(const statement_record* s) {
  return s->flow_succ_count > 0 && s->flow_succs != nullptr ? s->flow_succs[0] : nullptr;
}

// The text just written is no C: the line is put out, and the internal error stops the run, so
// that the compile output is never compiled.
void stop_unprintable(const char* what) {
  cprint_flush_line();
  msg_report_p1(msg_internal_error, cs(what));
}

// Kinds whose own line already stands one level further out than the block before it. Else-if and
// else are also in level_change_after with +1: with a body at level 2, "} else {" is written at
// level 1 and the next body is at level 2 again.
bool closes_before(int32_t kind) {
  switch (kind) {
    case stmt_kind_else_if: case stmt_kind_else: case stmt_kind_end_if: case stmt_kind_otherwise: case stmt_kind_end:
    case stmt_kind_enddo: case stmt_kind_unit_end: return true;
    default: return false;
  }
}

// The change that takes effect on the lines after this statement. Function headers, switches and
// block-opening directives are not listed, because their own writers move the level; adding them
// here would count the step twice. A kind that closes_before has lowered must not get -1 here
// either: stmt_kind_enddo drops before its line, stmt_kind_end_do after it.
int32_t level_change_after(int32_t kind) {
  switch (kind) {
    case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_else_if: case stmt_kind_else:
    case stmt_kind_where_block: case stmt_kind_otherwise: case stmt_kind_do: case stmt_kind_forall:
    case stmt_kind_forall2: case stmt_kind_doall: case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence: case stmt_kind_do_while:
      return 1;
    case stmt_kind_end_logical_if: case stmt_kind_end_where: case stmt_kind_end_forall: case stmt_kind_end_doall:
    case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence: case stmt_kind_end_do:
      return -1;
    default:
      return 0;
  }
}

// The operation is tested first because `left` is a code just for op_clause; a directive held as
// raw items (op_list) therefore closes nothing. Code 721 gives true and 728 gives false.
// cprint_directive_statement counts on this drop when it writes its "}".
bool directive_closes(const statement_record* s) {
  const expression_node* d = s->stmt_expression;
  return d != nullptr && d->type_of_operation == op_clause && cprint_pragma_is_closing_code(d->left_value());
}

// Fixed words of the Fortran forms that take no operand.
const char* fortran_word(int32_t k) {
  // common_form asks for these after its own switch, so a kind with a case there does not reach
  // this table. The word is the whole output: the statement's expression is not written.
  switch (k) {
    case stmt_kind_free: return "FREE";
    case stmt_kind_end_logical_where: return "END logical WHERE";
    case stmt_kind_otherwise: return "OTHERWISE";
    case stmt_kind_end_where: return "END WHERE";
    case stmt_kind_end_forall: return "END FORALL";
    case stmt_kind_end_doall: return "END DOALL";
    case stmt_kind_cloop: return "CLOOP";
    case stmt_kind_endcloop: return "ENDCLOOP";
    case stmt_kind_end_doacross: return "END DOACROSS";
    case stmt_kind_end_do_reduction: return "END DO reduction";
    case stmt_kind_end_do_recurrence: return "END DO recurrence";
    case stmt_kind_common: return "COMMON ";
    case stmt_kind_data: return "DATA ";
    case stmt_kind_end_map: return "END MAP";
    case stmt_kind_end_structure: return "END STRUCTURE";
    case stmt_kind_end_union: return "END UNION";
    case stmt_kind_equivalence: return "EQUIVALENCE ";
    case stmt_kind_format: return "FORMAT(";
    case stmt_kind_implicit: return "IMPLICIT ";
    case stmt_kind_implicit_none: return "IMPLICIT NONE";
    case stmt_kind_map: return "MAP";
    case stmt_kind_record: return "RECORD ";
    case stmt_kind_save: return "SAVE ";
    case stmt_kind_structure: return "STRUCTURE ";
    case stmt_kind_union: return "UNION";
    case stmt_kind_external: return "EXTERNAL ";
    case stmt_kind_intrinsic: return "INTRINSIC ";
    case stmt_kind_parameter: return "PARAMETER ";
    case stmt_kind_namelist: return "NAMELIST";
    case stmt_kind_overlay: return "OVERLAY";
    case stmt_kind_level: return "LEVEL";
    case stmt_kind_interface: return "INTERFACE";
    case stmt_kind_end_interface: return "END INTERFACE";
    case stmt_kind_eject: return "EJECT";
    default: return nullptr;
  }
}

// Fixed trace texts of the kinds that print only in the trace form.
const char* trace_word(int32_t k) {
  // A non-nil answer does double duty: it is the text for trace_form and the membership test for
  // trace_only. Adding a kind here therefore also makes it silent in the C form.
  switch (k) {
    case stmt_kind_none: return "unknown statement type";
    case stmt_kind_end_logical_if: return "end logical IF";
    case stmt_kind_begin_box: return "begin box";
    case stmt_kind_end_box: return "end box";
    case stmt_kind_begin_copy: return "begin copy from original";
    case stmt_kind_end_copy: return "end copy from original";
    case stmt_kind_begin_sequential: return "begin sequential";
    case stmt_kind_end_sequential: return "end sequential";
    case stmt_kind_begin_critical: return "begin critical";
    case stmt_kind_end_critical: return "end critical";
    case stmt_kind_null: return "null statement";
    case stmt_kind_flow_source: return "flow source";
    case stmt_kind_flow_sink: return "flow sink";
    case stmt_kind_unknown_side_effects: return "unknown side effects";
    case stmt_kind_unused: return "unused statement";
    case stmt_kind_nonexecutable: return "** non-executable ** ";
    case stmt_kind_expression_list: return "STMT_DEC_OPTIONS ";
    case stmt_kind_user_assertion: return "User assertion";
    case stmt_kind_derived_assertion: return "Derived assertion ";
    case stmt_kind_deleted: return "** Deleted **";
    default: return nullptr;
  }
}

// Trace texts written on an emptied line.
const char* trace_line_word(int32_t k) {
  // trace_form sets the line length to 0 before writing these, so the label and indentation are
  // dropped and the text starts at column 1.
  switch (k) {
    case stmt_kind_include: return "c     include";
    case stmt_kind_end_include: return "c     end-include";
    case stmt_kind_end_expanded: return "/*     end expanded routine  */";
    case stmt_kind_end_expanded_reversible: return "/*     end reversible expanded routine */";
    case stmt_kind_switch_cmp_file: return "switch_cmp_file_name";
    case stmt_kind_restore_cmp_file: return "restore_cmp_file_name";
    default: return nullptr;
  }
}

// Trace texts followed by the statement's expression.
const char* trace_expression_word(int32_t k) {
  // The expression is appended directly after the word, so a separating blank has to be part of
  // the string.
  switch (k) {
    case stmt_kind_begin_using_temporary: return "BEGIN USING TEMPORARY ";
    case stmt_kind_end_using_temporary: return "END USING TEMPORARY ";
    case stmt_kind_start_temporaries: return "start using temporaries ";
    case stmt_kind_stop_temporaries: return "stop using temporaries ";
    case stmt_kind_bit: return "BIT ";
    case stmt_kind_byte: return "BYTE ";
    case stmt_kind_pointer: return "POINTER";
    default: return nullptr;
  }
}

const char* io_word(int32_t k) {
  // Indexed by the distance from stmt_kind_punch, so the order must follow the kind numbers:
  // stmt_kind_punch + 2 gives "READ". The 21 entries must cover each kind that stmt_kind_is_io
  // accepts. The two nil entries hold the places of kinds without a word here, and callers treat
  // them like kinds outside the range.
  static constexpr const char* words[] = {
      "PUNCH", "PRINT", "READ", "WRITE", "ACCEPT", "REWRITE", "TYPE", "UNLOCK", "DELETE", "DECODE", "ENCODE",
      nullptr, nullptr, "OPEN", "CLOSE", "INQUIRE", "BACKSPACE", "ENDFILE", "REWIND", "FIND", "DEFINE FILE"};
  return stmt_kind_is_io(k) ? words[k - stmt_kind_punch] : nullptr;
}

// The unit-head kinds other than the unit's routine: nothing in the C form.
const char* unit_head_word(int32_t k) {
  // Callers test for nil and not for the text, so each kind listed here counts as trace-only
  // whatever its word is. trace_form writes the word and then the header's declarations, if the
  // statement has an expression.
  switch (k) {
    case stmt_kind_entry_heading: return "ENTRY ";
    case stmt_kind_program_heading: return "PROGRAM ";
    case stmt_kind_program_unit: return "program _main_";
    case stmt_kind_subroutine_heading: case stmt_kind_unit_header2: return "SUBROUTINE ";
    case stmt_kind_block_data_heading: return "BLOCK DATA ";
    case stmt_kind_unit_header3: return "";
    default: return nullptr;
  }
}

// The routine symbol and the parameter list of a header expression (op_heading).
void header_parts(const statement_record* s, int32_t& routine, const expression_node*& parameters) {
  // Routine 0 stands for no routine symbol, which is why declare_header tests for a value above 0.
  // Parameters are taken from the right operand of an op_heading node; another kind of expression
  // gives nil.
  bool found = false;
  routine = 0;
  stmt_header_symbol(s, found, routine);
  if (!found) routine = 0;
  const expression_node* e = s->stmt_expression;
  parameters = e != nullptr && e->type_of_operation == op_heading ? e->right_node() : nullptr;
}

// A line that holds only its indentation takes the current level's, so that a change of level
// applies to the line already begun.
void reindent_blank_line() {
  // One character other than a blank leaves the line as it is, so text already written is not
  // lost. An empty line passes the test and is begun again too.
  const char* line = cprint_line();
  for (int32_t i = 0; i < cprint_line_length(); ++i)
    if (line[i] != ' ') return;
  cprint_new_line(cs(" "), false);
}

// The routine's header and, when prototypes are off (or in the trace form of the other unit
// heads), its old-style parameter declarations.
void declare_header(const statement_record* s, bool parameter_declarations) {
  // The routine symbol is declared first, with its parameter list, and the parameter declarations
  // follow one level deeper. Each level change needs its own reindent, because the line may have
  // been begun at the level before; the raise and the drop balance, so the caller's level is
  // unchanged.
  int32_t routine = 0;
  const expression_node* parameters = nullptr;
  header_parts(s, routine, parameters);
  if (routine > 0) cprint_declare_symbol(routine, parameters, false, 0, true);
  if (parameter_declarations && parameters != nullptr) {
    ++cprint_indent_level();
    reindent_blank_line();
    cprint_declare_list_symbols(parameters);
    --cprint_indent_level();
    reindent_blank_line();
  }
}

// Writes the header, the opening brace and the local declarations of a routine. The level raised
// here stays raised on return; a later statement such as stmt_kind_end or stmt_kind_unit_end
// lowers it and writes the "}". A region routine is a stmt_kind_unit_header met while
// parallel_runtime is on; a stmt_kind_function_heading takes the ordinary path even then.
void function_header(statement_record* s) {
  const int32_t kind = s->type_of_statement;
  const bool region_routine = kind == stmt_kind_unit_header && switch_block.parallel_runtime != 0;
  cprint_trace_statement() = nullptr;
  if (s->stmt_expression != nullptr) {
    if (region_routine) {
      cprint_flush_line();
      cprint_new_line(cs(" "), true);
      // The routine's prototype came before the caller: its definition is written all the same.
      cprint_force_declarations() = true;
      // The marks and the forced declarations are meant for this one header. Both are undone right
      // after declare_header, with the same expression, so that they do not affect later
      // declarations.
      cprint_mark_referenced_symbols(s->stmt_expression, cprint_mark_mode_mark);
    }
    declare_header(s, switch_block.print_prototypes == 0);
    if (region_routine) {
      cprint_mark_referenced_symbols(s->stmt_expression, cprint_mark_mode_unmark);
      cprint_force_declarations() = false;
    }
  }
  // The brace is written even when the statement has no header expression, so that the raised
  // level and the unit's closing "}" still have their partner.
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  text("{");
  ++cprint_indent_level();
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  // A region routine's locals come as type declarations (stmt_kind_declaration) in its body.
  if (!region_routine) cprint_declare_scope(current_scope());
}

// One kind serves both ends: with an expression it opens the switch, without one it closes it.
// With the switch at level 2, "{" is at level 2 and the body at level 3. The closing line was
// begun at level 3, since closes_before does not list this kind, so it is pulled back one step
// before "}" and the level returns to 2.
void switch_statement(const statement_record* s) {
  if (s->stmt_expression != nullptr) {
    text("switch ( ");
    expression(s->stmt_expression);
    text(" )");
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    text("{");
    ++cprint_indent_level();
  } else {
    cprint_unindent_line(1);
    text("}");
    --cprint_indent_level();
  }
}

// A target is a case label when it has an expression, the default label when its first predecessor
// is a switch head, and an ordinary goto target otherwise.
void jump_target(statement_record* s) {
  if (s->stmt_expression != nullptr) {
    // Just this line moves out by one level. cprint_indent_level stays as it is, so the statements
    // under the label keep the deeper indentation.
    cprint_unindent_line(1);
    text("case ");
    expression(s->stmt_expression);
    text(":");
  } else if (cprint_is_default_target(s)) {
    cprint_unindent_line(1);
    text("default:");
  } else {
    if (cprint_trace_mode()) text("** target statement **");
    // The label is written once, on the target. A different label on the null statement stays:
    // a jump may lead to it.
    statement_record* next = s->lexical_succ;
    // This clears the field in the statement record itself, so the continue must be printed after
    // its target, and a later reader of the record finds no label on it. Written twice in one
    // function, the same label would be a C error.
    if (next != nullptr && next->type_of_statement == stmt_kind_continue && next->label == s->label) next->label = 0;
  }
  // A C label needs a statement after it, and a closing brace is not one, so an empty statement is
  // added unless the first flow successor is one of the six kinds tested here. With no successor,
  // -1 stands in for the kind and the ";" is written. A superfluous ";" changes nothing in the
  // program.
  const statement_record* next = first_successor(s);
  const int32_t k = next != nullptr ? next->type_of_statement : -1;
  if (k != stmt_kind_assignment && k != stmt_kind_block_if && k != stmt_kind_call && k != stmt_kind_do &&
      k != stmt_kind_do_while && k != stmt_kind_target)
    text(";");
}

void go_to(const statement_record* s) {
  // The destination comes from the flow graph and not from an expression, so a goto whose
  // successor edge is wrong prints a wrong jump.
  text("goto ");
  const statement_record* target = first_successor(s);
  std::string label;
  int32_t length = 0;
  cprint_label_text(target, label, length);
  // A single blank is what cprint_label_text returns when there is no usable label. The
  // placeholder goes onto the line first, so that the output shows where the run stopped.
  if (target == nullptr || label == " ") {
    text("<missing label>");
    stop_unprintable("cprint: goto <missing label>");
    return;
  }
  cprint_append(cs(label.c_str(), length));
  text(";");
}

// The FORALL header with the headers, masks and assignment that follow it in its nesting.
void forall_header(const statement_record* s) {
  // Reads ahead to join a nest into one header. An outer header for i, an inner one for j, a WHERE
  // mask and an assignment come out as "FORALL (i=1:n, j=1:m, mask) " and then the assignment; the
  // closing parenthesis is written with the assignment.
  text("FORALL (");
  cprint_forall_triplets(s->stmt_expression);
  // Starts at 1 for this header; each inner FORALL adds one and each END FORALL takes one off. The
  // walk ends at 0, at the end of the statements, or at a kind that does not belong to the nest.
  // It reads the statements without changing them.
  int32_t nesting = 1;
  for (const statement_record* t = s->lexical_succ; t != nullptr && nesting > 0; t = t->lexical_succ) {
    const int32_t k = t->type_of_statement;
    if (k == stmt_kind_forall) {
      text(", ");
      cprint_forall_triplets(t->stmt_expression);
      ++nesting;
    } else if (k == stmt_kind_where) {
      text(", ");
      expression(t->stmt_expression);
    } else if (k == stmt_kind_assignment) {
      text(") ");
      expression(t->stmt_expression);
    } else if (k == stmt_kind_end_logical_where || k == stmt_kind_deleted) {
      // nothing
    } else if (k == stmt_kind_end_forall) {
      --nesting;
    } else {
      break;
    }
  }
}

void assignment(const statement_record* s) {
  // A true result from cprint_assignment_shorthand means that the text is already written; after
  // false the full expression is written here. The trace form skips the shorthand, so it shows the
  // assignment as it is held.
  if (cprint_trace_mode() || !cprint_assignment_shorthand(s->stmt_expression)) expression(s->stmt_expression);
  text(";");
}

void type_declaration(const statement_record* s) {
  if (switch_block.parallel_runtime == 0) {
    text("TYPE ");
    return;
  }
  // With the parallel runtime on, the right operand lists the symbols to declare. The flag is
  // saved and put back, because this may run while a caller has declarations forced.
  if (s->stmt_expression == nullptr) return;
  const bool saved = cprint_force_declarations();
  cprint_force_declarations() = true;
  cprint_declare_list_symbols(right_of(s->stmt_expression));
  cprint_force_declarations() = saved;
}

// The forms of the kinds that print the same in both forms; false for a kind that has none here.
bool common_form(statement_record* s) {
  // True means that the kind is dealt with, not that text was written: a directive, for one, may
  // write nothing in the C form. After true, cprint_statement looks for no other form.
  const int32_t k = s->type_of_statement;
  const expression_node* e = s->stmt_expression;
  switch (k) {
    case stmt_kind_assignment: case stmt_kind_expression: assignment(s); return true;
    case stmt_kind_goto: go_to(s); return true;
    case stmt_kind_assigned_goto_list: text("goto "); expression(e); text(";"); return true;
    // No brace is written, so the C `if` governs the one statement that follows. That is why the
    // matching end-logical-if has a trace text but no C text; it still brings the level back down.
    case stmt_kind_logical_if: text("if ("); expression(e); text(") "); return true;
    case stmt_kind_block_if: text("if ("); expression(e); text(") {"); return true;
    case stmt_kind_else_if: text("} else if ("); expression(e); text(") {"); return true;
    case stmt_kind_else: text("} else {"); return true;
    case stmt_kind_end_if: text("} "); return true;
    case stmt_kind_call: case stmt_kind_call2: expression(e); text(";"); return true;
    case stmt_kind_return: text("return "); expression(e); text("; "); return true;
    case stmt_kind_end: case stmt_kind_enddo: case stmt_kind_end_do: case stmt_kind_unit_end:
      text("}");
      return true;
    case stmt_kind_do: cprint_do_header(e); return true;
    case stmt_kind_do_while: text("while ( "); expression(e); text(" ) {"); return true;
    case stmt_kind_unit_header: case stmt_kind_function_heading: function_header(s); return true;
    case stmt_kind_continue: text(";"); return true;
    case stmt_kind_target: jump_target(s); return true;
    case stmt_kind_switch: switch_statement(s); return true;
    case stmt_kind_declaration: type_declaration(s); return true;
    // The callee may put out lines of its own and raise the level when the construct opens a
    // block, which is why level_change_after has no entry for directives.
    case stmt_kind_directive: case stmt_kind_directive2: cprint_directive_statement(s); return true;
    // Fortran forms.
    case stmt_kind_assign_label: text("ASSIGN "); expression(e); return true;
    case stmt_kind_assign_list: case stmt_kind_assign_list2:
      text("ASSIGN "); expression(left_of(e)); text(", "); expression(right_of(e)); return true;
    case stmt_kind_type_bracket: case stmt_kind_dimension_bracket:
      expression(e); text("( "); expression(right_of(e)); text(" )"); return true;
    case stmt_kind_computed_goto: text("GO TO ("); cprint_label_list(s, 1); text("), "); expression(e); return true;
    case stmt_kind_assigned_goto:
      text("GO TO "); expression(e); text(", ("); cprint_label_list(s, 0); text(")");
      return true;
    case stmt_kind_two_way_if: case stmt_kind_arithmetic_if: case stmt_kind_two_way_if2:
      text("if ("); expression(e); text(") "); cprint_label_list(s, 0); return true;
    case stmt_kind_where: text("WHERE ("); expression(e); text(") "); return true;
    case stmt_kind_where_block: text("WHERE ("); expression(e); text(")"); text(" [block]"); return true;
    case stmt_kind_pause: text("PAUSE "); expression(e); return true;
    case stmt_kind_stop: text("STOP "); expression(e); return true;
    case stmt_kind_forall: forall_header(s); return true;
    case stmt_kind_forall2: text("FORALL ("); cprint_forall_triplets(e); text(")"); return true;
    case stmt_kind_doall: text("DOALL ("); expression(e); text(")"); return true;
    case stmt_kind_doacross: text("DOACROSS ("); expression(e); text(")"); return true;
    case stmt_kind_do_reduction: text("DO-reduction("); expression(e); text(")"); return true;
    case stmt_kind_do_recurrence: text("DO-recurrence("); expression(e); text(")"); return true;
    case stmt_kind_send_sync: case stmt_kind_wait_sync:
      text(k == stmt_kind_send_sync ? "SEND SYNC" : "WAIT SYNC");
      if (e != nullptr) {
        text(" ( ");
        expression(e);
        text(" )");
      }
      return true;
    default: break;
  }
  // Reached just for kinds without a case above. A kind missing from both goes on to the
  // trace-only test in cprint_statement.
  if (const char* w = fortran_word(k)) {
    text(w);
    return true;
  }
  return false;
}

// The kinds written only in the trace form; false for a kind that is not one of them.
bool trace_form(const statement_record* s) {
  // The lookups here and in trace_only must name the same kinds. cprint_statement ignores this
  // result, so a kind known to trace_only alone would print nothing in the trace form and raise no
  // error.
  const int32_t k = s->type_of_statement;
  const expression_node* e = s->stmt_expression;
  if (const char* w = trace_word(k)) {
    text(w);
  } else if (const char* w2 = trace_line_word(k)) {
    cprint_set_line_length(0);
    text(w2);
  } else if (const char* w3 = trace_expression_word(k)) {
    text(w3);
    expression(e);
  } else if (const char* w4 = io_word(k)) {
    text(w4);
    cprint_io_operands(e);
  } else if (k == stmt_kind_buffer_in || k == stmt_kind_buffer_out) {
    text(k == stmt_kind_buffer_in ? "BUFFER IN (" : "BUFFER OUT (");
    cprint_io_list(left_of(e));
    text(") (");
    cprint_io_list(right_of(e));
    text(")");
  } else if (k == stmt_kind_ipa_call) {
    text("ipa call (");
    expression(e);
    text(");");
  } else if (k == stmt_kind_begin_expanded || k == stmt_kind_begin_expanded_reversible) {
    cprint_set_line_length(0);
    text(k == stmt_kind_begin_expanded ? "/*     begin expanded routine: "
                                       : "/*     begin reversible expanded routine: ");
    expression(e);
    text(" */");
  } else if (const char* w5 = unit_head_word(k)) {
    text(w5);
    if (e != nullptr) declare_header(s, true);
  } else {
    return false;
  }
  return true;
}

// Tells a kind that is silent in C from one that has no form at all. A kind left out here would
// reach the internal error even though trace_form can write it.
bool trace_only(int32_t k) {
  return trace_word(k) != nullptr || trace_line_word(k) != nullptr || trace_expression_word(k) != nullptr ||
         io_word(k) != nullptr || unit_head_word(k) != nullptr || k == stmt_kind_buffer_in ||
         k == stmt_kind_buffer_out || k == stmt_kind_ipa_call || k == stmt_kind_begin_expanded ||
         k == stmt_kind_begin_expanded_reversible;
}

// On a line of its own of the primary unit.
void write_invalid_statement() {
  // There is no statement to take a number from, so the number written is the constant 0. The
  // message length leaves out the terminating null of the array.
  const int32_t unit = cprint_output_unit(1);
  unit_tab_to_column(unit, 1);
  static constexpr char message[] = "** invalid statement_number ";
  unit_write_string(unit, message, static_cast<int32_t>(sizeof message - 1), 0);
  unit_write_integer(unit, 0, 0);
  LQQPLN(unit);
}

// Writes each list item of an I/O chain, the implied-DO groups through an explicit stack.
struct io_walk {
  const expression_node* cell;     // the next list cell (or end node) of this chain
  const expression_node* control;  // the control of the implied DO this chain is inside; nil outside
  // True until the chain's first item is met, so that no separator comes before it. Each nested
  // chain starts with its own true value.
  bool first;
};

}  // namespace

// With `start` the line is begun here, label first; without it the text is added to the line the
// caller has begun. A block-if at level 1 writes its line at 1 and leaves the level at 2; its
// end-if lowers to 1 first, writes "} " there and leaves it at 1.
void cprint_statement(statement_record* stmt, bool start) {
  if (stmt == nullptr) {
    write_invalid_statement();
    stop_unprintable("cprint: invalid statement");
    return;
  }
  if (!state.initialised) cprint_statement_module_init();
  const int32_t kind = stmt->type_of_statement;
  // This has to come before cprint_new_line, which indents by the current level; done later, a
  // closing brace would line up with the body it closes.
  if (closes_before(kind) || ((kind == stmt_kind_directive || kind == stmt_kind_directive2) && directive_closes(stmt)))
    --cprint_indent_level();
  if (start) {
    std::string label;
    int32_t length = 0;
    cprint_label_text(stmt, label, length);
    cprint_new_line(cs(label.c_str(), length), true);
  }
  if (kind == stmt_kind_bracket_open || kind == stmt_kind_bracket_close) {
    // These two kinds have no text in either form, so the label and indentation just put on the
    // line are taken off again.
    cprint_set_line_length(0);
  } else if (common_form(stmt)) {
    // written
  } else if (trace_only(kind)) {
    if (cprint_trace_mode())
      trace_form(stmt);
    else
      cprint_set_line_length(0);
  } else {
    // Every other kind, including a code outside the kinds, has no form.
    text("** statement type ");
    cprint_append_integer(kind);
    text(" not implemented");
    char what[msg_param_length + 1];
    std::snprintf(what, sizeof what, "cprint: statement type %d", static_cast<int>(kind));
    stop_unprintable(what);
  }
  // Applied after the text, so the opening line keeps the outer level. It adds to whatever the
  // form itself did to the level.
  cprint_indent_level() += level_change_after(kind);
}

void cprint_label_text(const statement_record* stmt, std::string& text_out, int32_t& length) {
  // The answer for a nil statement, for label 0 and for a number beyond the symbol table is one
  // blank with length 1. go_to compares against exactly this value to detect a missing label.
  text_out = " ";
  length = 1;
  if (stmt == nullptr) return;
  const int32_t label = stmt->label;
  if (label <= 0 || label > sym_count()) return;
  const int32_t size = sym_name_buffer_length();
  // The buffer is kept between calls and replaced when the symbol table's longest name no longer
  // fits. sym_name gets the current size as its limit and returns the length used in n.
  if (static_cast<int32_t>(state.label_buffer.size()) < size)
    state.label_buffer.assign(static_cast<std::size_t>(size), ' ');
  int32_t n = 0;
  sym_name(label, state.label_buffer.data(), size, n);
  if (n > 0) {
    const char* name = state.label_buffer.data();
    // A leading "=" is not part of the printed label: "=L10" gives "L10" with length 3.
    if (name[0] == '=') {
      ++name;
      --n;
    }
    text_out.assign(name, static_cast<std::size_t>(n));
  } else {
    // A label symbol without a name is shown by its number: symbol 57 gives "<57>" with length 4.
    text_out = "<" + std::to_string(label) + ">";
  }
  length = static_cast<int32_t>(text_out.size());
}

void cprint_label_list(const statement_record* stmt, int32_t skip) {
  if (stmt == nullptr) return;
  // Lists the labels of the flow successors from index `skip` on. With three successors and skip
  // 1, as for a computed GO TO, the first one is left out and the other two are written with ", "
  // between them. A successor without a label contributes a single blank.
  for (int32_t i = skip < 0 ? 0 : skip; i < stmt->flow_succ_count; ++i) {
    if (i > skip) text(", ");
    std::string label;
    int32_t length = 0;
    cprint_label_text(stmt->flow_succs[i], label, length);
    cprint_append(cs(label.c_str(), length));
  }
}

bool cprint_is_default_target(const statement_record* stmt) {
  // Looks at the first predecessor and no other. The predecessor's expression is tested because a
  // switch statement without one is the closing end, not the head. jump_target asks this after
  // ruling out targets that have a case expression of their own.
  if (stmt == nullptr || stmt->flow_pred_count < 1 || stmt->flow_preds == nullptr) return false;
  const statement_record* p = stmt->flow_preds[0];
  return p != nullptr && p->type_of_statement == stmt_kind_switch && p->stmt_expression != nullptr;
}

void cprint_io_list(const expression_node* list) {
  // For a, an implied DO over b, then c, the walk writes a, a separator, "(", b, ", ", the
  // control, ")", a separator and c. The outer chain waits on the stack while the group is
  // written, so deep nesting does not deepen the call stack.
  std::vector<io_walk> waiting;
  io_walk w{list, nullptr, true};
  for (;;) {
    while (w.cell != nullptr) {
      const expression_node* c = w.cell;
      const bool is_list = c->type_of_operation == op_list;
      const expression_node* item = is_list ? c->left_node() : c;
      // A marked op_io_rec item gets no separator before it; it continues the text of the item
      // before.
      const bool spliced = item != nullptr && item->type_of_operation == op_io_rec &&
                           item->shape == expr_shape_marked;
      if (!w.first && !spliced) cprint_operator_text(op_list);
      w.first = false;
      // Moved on before a possible push, so a chain taken back from the stack resumes after its
      // group and does not enter it again. A cell that is not a list cell is itself the last item.
      w.cell = is_list ? c->right_node() : nullptr;
      if (item != nullptr && item->type_of_operation == op_list_holder) {
        text("(");
        waiting.push_back(w);
        w = io_walk{item->left_node(), item->right_node(), true};
        continue;
      }
      expression(item);
    }
    // An empty stack means that the outermost chain has ended, and that one has no control to
    // write. For an inner chain the control and ")" close the group before the outer walk resumes.
    if (waiting.empty()) return;
    text(", ");
    expression(w.control);
    text(")");
    w = waiting.back();
    waiting.pop_back();
  }
}

void cprint_io_operands(const expression_node* io_node) {
  if (io_node == nullptr) return;
  const expression_node* control = left_of(io_node);
  const expression_node* items = right_of(io_node);
  // Without a shape the control list stands in parentheses, as in "READ (control) items". With one
  // it stands bare and a comma leads to the items, as in "PRINT control, items".
  if (io_node->shape == expr_shape_none) {
    text(" (");
    cprint_io_list(control);
    text(") ");
    cprint_io_list(items);
    return;
  }
  text(" ");
  if (control != nullptr && control->type_of_operation == op_list) {
    const expression_node* first = control->left_node();
    // A default unit at the head of the control list is not printed: the walk starts at the next
    // cell, and the list itself stays as it is. If nothing follows, control becomes nil and
    // cprint_io_list writes nothing for it.
    if (first != nullptr && first->type_of_operation == op_io_default_unit) control = control->right_node();
  }
  cprint_io_list(control);
  if (items != nullptr) {
    text(", ");
    cprint_io_list(items);
  }
}

void cprint_forall_triplets(const expression_node* chain) {
  // An index cell i followed by initial 1, final n and step 2 gives "i=1:n:2". The colon depends
  // on a following cell, so a triplet without a step ends as "i=1:n".
  for (const expression_node* c = chain; c != nullptr; c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op == op_do_index) {
      expression(c->left_node());
      text("=");
    } else if (op >= op_do_initial && op <= op_do_step) {
      expression(c->left_node());
      if (c->right.is_set()) text(":");
    } else {
      expression(c);
      return;
    }
  }
}

void cprint_copy_words(std::intptr_t* destination, const std::intptr_t* source, int32_t count) {
  // The count is in words, not bytes. memmove allows the two areas to overlap, and a count of zero
  // or less copies nothing.
  if (count > 0) std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(std::intptr_t));
}

void cprint_statement_module_init() {
  // Emptying the buffer makes the next cprint_label_text size it again from the current symbol
  // table.
  state.initialised = true;
  state.label_buffer.clear();
}

bool cprint_statement_initialised() { return state.initialised; }
// Setting false makes the next cprint_statement with a statement run the module setup again; the
// label buffer is not touched until then.
void cprint_statement_set_initialised(bool value) { state.initialised = value; }

// Unlike cprint_statement_module_init, this leaves the module marked as not set up, so the next
// cprint_statement initialises it.
void cprint_statement_module_reset() { state = cprint_statement_state{}; }

}  // namespace lor
