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

struct cprint_statement_state {
  bool initialised = false;
  // The label text of the statement being written; sized by the longest name of the symbol table.
  std::vector<char> label_buffer;
};
cprint_statement_state state;

// Operators the statement forms look at.
constexpr int32_t op_implied_do = 68;
constexpr int32_t op_default_unit = 92;
constexpr int32_t op_record_specifier = 130;

// Statement kinds named here and nowhere else.
enum : int32_t {
  kind_expression = 137,
  kind_call2 = 27,
  kind_label_goto = 11,
  kind_forall = 42,
  kind_region_routine = 66,
  kind_end_region_routine = 67,
  kind_switch = 108,
  kind_routine = 129,
  kind_type_declaration = 156,
  kind_directive2 = 174,
};

void text(const char* t) { cprint_append(cs(t)); }
void expression(const expression_node* e) { cprint_expression(e); }

// Operand fields are read only where the operand tables mark them.
const expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
const expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

const statement_record* first_successor(const statement_record* s) {
  return s->flow_succ_count > 0 && s->flow_succs != nullptr ? s->flow_succs[0] : nullptr;
}

// The text just written is no C: the line is put out, and the internal error stops the run, so
// that the compile output is never compiled.
void stop_unprintable(const char* what) {
  cprint_flush_line();
  msg_report_p1(msg_internal_error, cs(what));
}

bool closes_before(int32_t kind) {
  switch (kind) {
    case 18: case 19: case 20: case 24: case 32: case 41: case 67: return true;
    default: return false;
  }
}

int32_t level_change_after(int32_t kind) {
  switch (kind) {
    case 12: case 17: case 18: case 19: case 23: case 24: case 39: case 42: case 43: case 45: case 51:
    case 53: case 60:
      return 1;
    case 13: case 25: case 44: case 46: case 52: case 54: case 61:
      return -1;
    default:
      return 0;
  }
}

bool directive_closes(const statement_record* s) {
  const expression_node* d = s->stmt_expression;
  return d != nullptr && d->type_of_operation == op_clause && cprint_pragma_is_closing_code(d->left_value());
}

// Fixed words of the Fortran forms that take no operand.
const char* fortran_word(int32_t k) {
  switch (k) {
    case 5: return "FREE";
    case 22: return "END logical WHERE";
    case 24: return "OTHERWISE";
    case 25: return "END WHERE";
    case 44: return "END FORALL";
    case 46: return "END DOALL";
    case 47: return "CLOOP";
    case 48: return "ENDCLOOP";
    case 50: return "END DOACROSS";
    case 52: return "END DO reduction";
    case 54: return "END DO recurrence";
    case 138: return "COMMON ";
    case 139: return "DATA ";
    case 140: return "END MAP";
    case 141: return "END STRUCTURE";
    case 142: return "END UNION";
    case 143: return "EQUIVALENCE ";
    case 144: return "FORMAT(";
    case 145: return "IMPLICIT ";
    case 146: return "IMPLICIT NONE";
    case 147: return "MAP";
    case 148: return "RECORD ";
    case 149: return "SAVE ";
    case 150: return "STRUCTURE ";
    case 151: return "UNION";
    case 152: return "EXTERNAL ";
    case 153: return "INTRINSIC ";
    case 155: return "PARAMETER ";
    case 157: return "NAMELIST";
    case 158: return "OVERLAY";
    case 159: return "LEVEL";
    case 168: return "INTERFACE";
    case 169: return "END INTERFACE";
    case 190: return "EJECT";
    default: return nullptr;
  }
}

// Fixed trace texts of the kinds that print only in the trace form.
const char* trace_word(int32_t k) {
  switch (k) {
    case 0: return "unknown statement type";
    case 13: return "end logical IF";
    case 68: return "begin box";
    case 69: return "end box";
    case 70: return "begin copy from original";
    case 71: return "end copy from original";
    case 74: return "begin sequential";
    case 75: return "end sequential";
    case 76: return "begin critical";
    case 77: return "end critical";
    case 79: return "null statement";
    case 106: return "flow source";
    case 107: return "flow sink";
    case 109: return "unknown side effects";
    case 135: return "unused statement";
    case 136: return "** non-executable ** ";
    case 178: return "STMT_DEC_OPTIONS ";
    case 180: return "User assertion";
    case 181: return "Derived assertion ";
    case 193: return "** Deleted **";
    default: return nullptr;
  }
}

// Trace texts written on an emptied line.
const char* trace_line_word(int32_t k) {
  switch (k) {
    case 175: return "c     include";
    case 176: return "c     end-include";
    case 185: return "/*     end expanded routine  */";
    case 187: return "/*     end reversible expanded routine */";
    case 191: return "switch_cmp_file_name";
    case 192: return "restore_cmp_file_name";
    default: return nullptr;
  }
}

// Trace texts followed by the statement's expression.
const char* trace_expression_word(int32_t k) {
  switch (k) {
    case 102: return "BEGIN USING TEMPORARY ";
    case 103: return "END USING TEMPORARY ";
    case 104: return "start using temporaries ";
    case 105: return "stop using temporaries ";
    case 165: return "BIT ";
    case 166: return "BYTE ";
    case 167: return "POINTER";
    default: return nullptr;
  }
}

const char* io_word(int32_t k) {
  static constexpr const char* words[] = {
      "PUNCH", "PRINT", "READ", "WRITE", "ACCEPT", "REWRITE", "TYPE", "UNLOCK", "DELETE", "DECODE", "ENCODE",
      nullptr, nullptr, "OPEN", "CLOSE", "INQUIRE", "BACKSPACE", "ENDFILE", "REWIND", "FIND", "DEFINE FILE"};
  return k >= 81 && k <= 101 ? words[k - 81] : nullptr;
}

// The unit-head kinds other than the unit's routine: nothing in the C form.
const char* unit_head_word(int32_t k) {
  switch (k) {
    case 128: return "ENTRY ";
    case 130: return "PROGRAM ";
    case 131: return "program _main_";
    case 132: case 171: return "SUBROUTINE ";
    case 133: return "BLOCK DATA ";
    case 172: return "";
    default: return nullptr;
  }
}

// The routine symbol and the parameter list of a header expression (operator 196).
void header_parts(const statement_record* s, int32_t& routine, const expression_node*& parameters) {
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
  const char* line = cprint_line();
  for (int32_t i = 0; i < cprint_line_length(); ++i)
    if (line[i] != ' ') return;
  cprint_new_line(cs(" "), false);
}

// The routine's header and, when prototypes are off (or in the trace form of the other unit
// heads), its old-style parameter declarations.
void declare_header(const statement_record* s, bool parameter_declarations) {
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

void function_header(statement_record* s) {
  const int32_t kind = s->type_of_statement;
  const bool region_routine = kind == kind_region_routine && switch_block.parallel_runtime != 0;
  cprint_trace_statement() = nullptr;
  if (s->stmt_expression != nullptr) {
    if (region_routine) {
      cprint_flush_line();
      cprint_new_line(cs(" "), true);
      cprint_force_declarations() = false;
      cprint_mark_referenced_symbols(s->stmt_expression, cprint_mark_mode_mark);
    }
    declare_header(s, switch_block.print_prototypes == 0);
    if (region_routine) {
      cprint_mark_referenced_symbols(s->stmt_expression, cprint_mark_mode_unmark);
      cprint_force_declarations() = false;
    }
  }
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  text("{");
  ++cprint_indent_level();
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  // A region routine's locals come as type declarations (kind 156) in its body.
  if (!region_routine) cprint_declare_scope(current_scope());
}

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

void jump_target(statement_record* s) {
  if (s->stmt_expression != nullptr) {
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
    if (next != nullptr && next->type_of_statement == stmt_kind_continue && next->label == s->label) next->label = 0;
  }
  const statement_record* next = first_successor(s);
  const int32_t k = next != nullptr ? next->type_of_statement : -1;
  if (k != 1 && k != 17 && k != 26 && k != 39 && k != 60 && k != 80) text(";");
}

void go_to(const statement_record* s) {
  text("goto ");
  const statement_record* target = first_successor(s);
  std::string label;
  int32_t length = 0;
  cprint_label_text(target, label, length);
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
  text("FORALL (");
  cprint_forall_triplets(s->stmt_expression);
  int32_t nesting = 1;
  for (const statement_record* t = s->lexical_succ; t != nullptr && nesting > 0; t = t->lexical_succ) {
    const int32_t k = t->type_of_statement;
    if (k == kind_forall) {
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
  if (cprint_trace_mode() || !cprint_assignment_shorthand(s->stmt_expression)) expression(s->stmt_expression);
  text(";");
}

void type_declaration(const statement_record* s) {
  if (switch_block.parallel_runtime == 0) {
    text("TYPE ");
    return;
  }
  if (s->stmt_expression == nullptr) return;
  const bool saved = cprint_force_declarations();
  cprint_force_declarations() = true;
  cprint_declare_list_symbols(right_of(s->stmt_expression));
  cprint_force_declarations() = saved;
}

// The forms of the kinds that print the same in both forms; false for a kind that has none here.
bool common_form(statement_record* s) {
  const int32_t k = s->type_of_statement;
  const expression_node* e = s->stmt_expression;
  switch (k) {
    case stmt_kind_assignment: case kind_expression: assignment(s); return true;
    case stmt_kind_goto: go_to(s); return true;
    case kind_label_goto: text("goto "); expression(e); text(";"); return true;
    case stmt_kind_logical_if: text("if ("); expression(e); text(") "); return true;
    case stmt_kind_block_if: text("if ("); expression(e); text(") {"); return true;
    case stmt_kind_else_if: text("} else if ("); expression(e); text(") {"); return true;
    case stmt_kind_else: text("} else {"); return true;
    case stmt_kind_end_if: text("} "); return true;
    case stmt_kind_call: case kind_call2: expression(e); text(";"); return true;
    case stmt_kind_return: text("return "); expression(e); text("; "); return true;
    case stmt_kind_end: case stmt_kind_enddo: case stmt_kind_end_do: case kind_end_region_routine:
      text("}");
      return true;
    case stmt_kind_do: cprint_do_header(e); return true;
    case stmt_kind_do_while: text("while ( "); expression(e); text(" ) {"); return true;
    case kind_region_routine: case kind_routine: function_header(s); return true;
    case stmt_kind_continue: text(";"); return true;
    case stmt_kind_target: jump_target(s); return true;
    case kind_switch: switch_statement(s); return true;
    case kind_type_declaration: type_declaration(s); return true;
    case stmt_kind_directive: case kind_directive2: cprint_directive_statement(s); return true;
    // Fortran forms.
    case 2: text("ASSIGN "); expression(e); return true;
    case 3: case 4: text("ASSIGN "); expression(left_of(e)); text(", "); expression(right_of(e)); return true;
    case 6: case 7: expression(e); text("( "); expression(right_of(e)); text(" )"); return true;
    case stmt_kind_computed_goto: text("GO TO ("); cprint_label_list(s, 1); text("), "); expression(e); return true;
    case stmt_kind_assigned_goto:
      text("GO TO "); expression(e); text(", ("); cprint_label_list(s, 0); text(")");
      return true;
    case 14: case 15: case 16: text("if ("); expression(e); text(") "); cprint_label_list(s, 0); return true;
    case stmt_kind_where: text("WHERE ("); expression(e); text(") "); return true;
    case stmt_kind_where_block: text("WHERE ("); expression(e); text(")"); text(" [block]"); return true;
    case 29: text("PAUSE "); expression(e); return true;
    case stmt_kind_stop: text("STOP "); expression(e); return true;
    case kind_forall: forall_header(s); return true;
    case 43: text("FORALL ("); cprint_forall_triplets(e); text(")"); return true;
    case 45: text("DOALL ("); expression(e); text(")"); return true;
    case 49: text("DOACROSS ("); expression(e); text(")"); return true;
    case stmt_kind_do_reduction: text("DO-reduction("); expression(e); text(")"); return true;
    case stmt_kind_do_recurrence: text("DO-recurrence("); expression(e); text(")"); return true;
    case 72: case 73:
      text(k == 72 ? "SEND SYNC" : "WAIT SYNC");
      if (e != nullptr) {
        text(" ( ");
        expression(e);
        text(" )");
      }
      return true;
    default: break;
  }
  if (const char* w = fortran_word(k)) {
    text(w);
    return true;
  }
  return false;
}

// The kinds written only in the trace form; false for a kind that is not one of them.
bool trace_form(const statement_record* s) {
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
  } else if (k == 92 || k == 93) {
    text(k == 92 ? "BUFFER IN (" : "BUFFER OUT (");
    cprint_io_list(left_of(e));
    text(") (");
    cprint_io_list(right_of(e));
    text(")");
  } else if (k == 125) {
    text("ipa call (");
    expression(e);
    text(");");
  } else if (k == 184 || k == stmt_kind_begin_expanded_reversible) {
    cprint_set_line_length(0);
    text(k == 184 ? "/*     begin expanded routine: " : "/*     begin reversible expanded routine: ");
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

bool trace_only(int32_t k) {
  return trace_word(k) != nullptr || trace_line_word(k) != nullptr || trace_expression_word(k) != nullptr ||
         io_word(k) != nullptr || unit_head_word(k) != nullptr || k == 92 || k == 93 || k == 125 || k == 184 ||
         k == 186;
}

// On a line of its own of the primary unit.
void write_invalid_statement() {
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
  bool first;
};

}  // namespace

void cprint_statement(statement_record* stmt, bool start) {
  if (stmt == nullptr) {
    write_invalid_statement();
    stop_unprintable("cprint: invalid statement");
    return;
  }
  if (!state.initialised) cprint_statement_module_init();
  const int32_t kind = stmt->type_of_statement;
  if (closes_before(kind) || ((kind == stmt_kind_directive || kind == kind_directive2) && directive_closes(stmt)))
    --cprint_indent_level();
  if (start) {
    std::string label;
    int32_t length = 0;
    cprint_label_text(stmt, label, length);
    cprint_new_line(cs(label.c_str(), length), true);
  }
  if (kind == 188 || kind == 189) {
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
  cprint_indent_level() += level_change_after(kind);
}

void cprint_label_text(const statement_record* stmt, std::string& text_out, int32_t& length) {
  text_out = " ";
  length = 1;
  if (stmt == nullptr) return;
  const int32_t label = stmt->label;
  if (label <= 0 || label > sym_count()) return;
  const int32_t size = sym_name_buffer_length();
  if (static_cast<int32_t>(state.label_buffer.size()) < size)
    state.label_buffer.assign(static_cast<std::size_t>(size), ' ');
  int32_t n = 0;
  sym_name(label, state.label_buffer.data(), size, n);
  if (n > 0) {
    const char* name = state.label_buffer.data();
    if (name[0] == '=') {
      ++name;
      --n;
    }
    text_out.assign(name, static_cast<std::size_t>(n));
  } else {
    text_out = "<" + std::to_string(label) + ">";
  }
  length = static_cast<int32_t>(text_out.size());
}

void cprint_label_list(const statement_record* stmt, int32_t skip) {
  if (stmt == nullptr) return;
  for (int32_t i = skip < 0 ? 0 : skip; i < stmt->flow_succ_count; ++i) {
    if (i > skip) text(", ");
    std::string label;
    int32_t length = 0;
    cprint_label_text(stmt->flow_succs[i], label, length);
    cprint_append(cs(label.c_str(), length));
  }
}

bool cprint_is_default_target(const statement_record* stmt) {
  if (stmt == nullptr || stmt->flow_pred_count < 1 || stmt->flow_preds == nullptr) return false;
  const statement_record* p = stmt->flow_preds[0];
  return p != nullptr && p->type_of_statement == kind_switch && p->stmt_expression != nullptr;
}

void cprint_io_list(const expression_node* list) {
  std::vector<io_walk> waiting;
  io_walk w{list, nullptr, true};
  for (;;) {
    while (w.cell != nullptr) {
      const expression_node* c = w.cell;
      const bool is_list = c->type_of_operation == op_list;
      const expression_node* item = is_list ? c->left_node() : c;
      const bool spliced = item != nullptr && item->type_of_operation == op_record_specifier &&
                           item->shape == expr_shape_marked;
      if (!w.first && !spliced) cprint_operator_text(op_list);
      w.first = false;
      w.cell = is_list ? c->right_node() : nullptr;
      if (item != nullptr && item->type_of_operation == op_implied_do) {
        text("(");
        waiting.push_back(w);
        w = io_walk{item->left_node(), item->right_node(), true};
        continue;
      }
      expression(item);
    }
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
    if (first != nullptr && first->type_of_operation == op_default_unit) control = control->right_node();
  }
  cprint_io_list(control);
  if (items != nullptr) {
    text(", ");
    cprint_io_list(items);
  }
}

void cprint_forall_triplets(const expression_node* chain) {
  for (const expression_node* c = chain; c != nullptr; c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op == do_clause_index) {
      expression(c->left_node());
      text("=");
    } else if (op >= do_clause_initial && op <= do_clause_step) {
      expression(c->left_node());
      if (c->right.is_set()) text(":");
    } else {
      expression(c);
      return;
    }
  }
}

void cprint_copy_words(std::intptr_t* destination, const std::intptr_t* source, int32_t count) {
  if (count > 0) std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(std::intptr_t));
}

void cprint_statement_module_init() {
  state.initialised = true;
  state.label_buffer.clear();
}

bool cprint_statement_initialised() { return state.initialised; }
void cprint_statement_set_initialised(bool value) { state.initialised = value; }

void cprint_statement_module_reset() { state = cprint_statement_state{}; }

}  // namespace lor
