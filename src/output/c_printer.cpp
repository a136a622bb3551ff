// Cprint: the C printer of a program unit.
#include "output/c_printer.hpp"

#include <vector>

#include "c_layer/cpdata.hpp"
#include "c_layer/lio_format.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_lio_includes.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"

namespace lor {
namespace {

// A routine made from a parallel region: its begin statement and its end statement (nil until
// the end is met).
struct subprocess_entry {
  statement_record* start = nullptr;
  statement_record* end = nullptr;
};

// Which lazy initialisers one call ran, so that it clears exactly those flags at its end.
struct initialisers_run {
  bool output = false;
  bool output_util = false;
  bool expression = false;
  bool statement = false;
  bool declarations = false;
};

struct cprint_unit_state {
  statement_record* current_statement = nullptr;
  int32_t source_line = 0;
  fixed_string<cprint_file_name_length> current_file_name;
  int32_t current_file_name_length = 0;
  fixed_string<cprint_file_name_length> last_file_name;
  // The routines made from parallel regions, in the order of their begin statements. The table
  // grows as begin statements are met, so no count of regions is needed beforehand.
  std::vector<subprocess_entry> subprocess_table;
  int32_t pass_index = 0;
  statement_record* end_statement = nullptr;
  initialisers_run ran;
};

cprint_unit_state st;

bool subprocess_mode() { return switch_block.parallel_runtime != 0 && switch_block.unit_has_regions != 0; }

// A statement of both the unit and a region routine holds its two expressions in a pair: the
// unit's on the left, the region routine's on the right.
bool is_two_form(const expression_node* e) { return e != nullptr && e->type_of_operation == op_substituted_pair; }

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// A line of its own on the unit: the pending line is ended first.
void begin_unit_line(int32_t unit) { unit_tab_to_column(unit, 1); }

void write_text(int32_t unit, const char* text, int32_t length) {
  if (length > 0) unit_write_string(unit, text, length, 0);
}

// The directive's prefix: "#line" or "#" by the dialect, then one blank or the line number.
void write_directive(int32_t unit, int32_t line, const char* name, int32_t name_length) {
  begin_unit_line(unit);
  if (switch_block.ansi_mode != 0) {
    write_text(unit, "#line ", 6);
  } else {
    write_text(unit, "# ", 2);
  }
  unit_write_integer(unit, line, 0);
  write_text(unit, "  \"", 3);
  write_text(unit, name, name_length);
  write_text(unit, "\"", 1);
  LQQPLN(unit);
}

void run_initialisers() {
  initialisers_run& ran = st.ran;
  if (!cprint_module_initialised()) {
    cprint_module_init();
    ran.output = true;
  }
  if (!cprint_util_module_initialised()) {
    cprint_util_module_init();
    ran.output_util = true;
  }
  if (!cprint_expression_initialised()) {
    cprint_expression_init();
    ran.expression = true;
  }
  if (!cprint_statement_initialised()) {
    cprint_statement_module_init();
    ran.statement = true;
  }
  if (!cprint_decl_initialised()) {
    cprint_decl_module_init();
    ran.declarations = true;
  }
}

void clear_initialisers_run() {
  const initialisers_run ran = st.ran;
  if (ran.output) cprint_module_set_initialised(false);
  if (ran.output_util) cprint_util_module_set_initialised(false);
  if (ran.expression) cprint_expression_set_initialised(false);
  if (ran.statement) cprint_statement_set_initialised(false);
  if (ran.declarations) cprint_decl_set_initialised(false);
  st.ran = initialisers_run{};
}

// The opening directive names the file that the preprocessor's own first directive gives, when
// that directive stands on the input's first line, else the input file's entry; with an empty
// line map the name is two blanks. The map's entry in force at physical line 1 is exactly that.
void opening_line_directive(int32_t unit) {
  char name[cprint_file_name_length];
  int32_t source_line = 0;
  int32_t name_length = 0;
  srcline_lookup(1, source_line, name, cprint_file_name_length, name_length);
  if (name_length > cprint_file_name_length) name_length = cprint_file_name_length;
  if (cpdata_first_line_pending()) {
    begin_unit_line(unit);
    if (switch_block.ansi_mode != 0) {
      write_text(unit, "#line 1", 7);
    } else {
      write_text(unit, "# 1", 3);
    }
    write_text(unit, "  \"", 3);
    write_text(unit, name, name_length);
    write_text(unit, "\"", 1);
    LQQPLN(unit);
  }
  st.last_file_name.assign(cs(name, name_length));
}

// Looks the statement's line up and writes its line directive when one is due.
void statement_line_directive(statement_record* s, int32_t unit) {
  char name[cprint_file_name_length];
  int32_t source_line = 0;
  int32_t name_length = 0;
  srcline_lookup(s->line, source_line, name, cprint_file_name_length, name_length);
  if (name_length > cprint_file_name_length) name_length = cprint_file_name_length;
  st.source_line = source_line;
  st.current_file_name.assign(cs(name, name_length));
  st.current_file_name_length = name_length;
  if (cprint_needs_line_directive(s) && source_line != 0) {
    write_directive(unit, source_line, name, name_length);
    cprint_output_line_count() = source_line - 1;
    st.last_file_name = st.current_file_name;
  }
}

// Whether the statement is printed in this pass, and with which expression in sub-process mode.
// Records the region markers in the main pass.
bool take_statement(statement_record* s) {
  const bool in_region = (s->stmt_flags & stmt_flag_region_routine) != 0;
  const bool in_both = in_region && (s->stmt_flags & stmt_flag_calling_unit) != 0;
  expression_node* e = s->stmt_expression;
  if (st.pass_index == 0) {
    if (s->type_of_statement == stmt_kind_unit_header || s->type_of_statement == stmt_kind_unit_end) {
      cprint_record_subprocess(s);
      return false;
    }
    if (in_both && is_two_form(e)) s->stmt_expression = e->left_node();
    return !in_region || in_both;
  }
  if (!in_region) return false;
  if (is_two_form(e)) s->stmt_expression = e->right_node();
  return true;
}

// One printing pass from the current statement: the main routine (pass 0) or a region routine.
void print_pass(int32_t unit, int32_t flag) {
  cprint_output_line_count() = -1;
  const block_record* root = current_unit_globals.root_block;
  const bool empty = root == nullptr || root->block_first == root->block_last;
  const bool subprocesses = subprocess_mode();
  const bool line_directives = switch_block.cmpoptions_i != 0;
  if (!empty) {
    for (statement_record* s = st.current_statement; s != nullptr; s = s->lexical_succ) {
      st.current_statement = s;
      if (s->type_of_statement == stmt_kind_function_heading && lio_calls_generated() && !lio_includes_written()) {
        cprint_lio_includes();
        if (flag != 0) lio_set_includes_written(true);
      }
      expression_node* const own_expression = s->stmt_expression;
      const bool printed = !subprocesses || take_statement(s);
      if (printed) {
        if (line_directives) statement_line_directive(s, unit);
        cprint_trace_statement() = s;
        cprint_statement(s, true);
        cprint_flush_line(0);
      }
      if (subprocesses) s->stmt_expression = own_expression;
      if (s->type_of_statement == stmt_kind_flow_sink) break;
      if (st.pass_index != 0 && s == st.end_statement) break;
    }
  }
  cprint_trace_statement() = nullptr;
  cprint_new_line(cs(" "), true);
  if (flag == 0) LQQPLN(unit);
}

}  // namespace

void cprint_unit(counted_string title, int32_t& unit, int32_t width, int32_t flag) {
  // 1. A clean state, the initialisers, a new symbol generation, the output unit.
  st = cprint_unit_state{};
  run_initialisers();
  sym_new_generation(0, 0, 0);
  const bool subprocesses = subprocess_mode();
  cprint_select_output(unit, flag != 0 ? width : width - cprint_trace_prefix_columns, flag != 0);
  st.current_statement = current_unit_globals.first_statement;
  cprint_trace_mode() = flag == 0;
  if (flag == 0) {
    unit_page_eject(unit);
    unit_tab_to_column(unit, 1);
    write_text(unit, " Print -- ", 10);
    write_text(unit, title.addr, title.length());
    LQQPLN(unit);
    LQQPLN(unit);
    cprint_new_line(cs(" "), true);
  }

  // 2. The opening line directive of the file; the first-line request is over either way.
  if (switch_block.cmpoptions_i != 0) opening_line_directive(unit);
  cpdata_first_line_clear();

  // 3. The file scope's declarations not yet written.
  cprint_declare_file_scope();

  // 4. The main pass, then one pass per region routine in sub-process mode.
  st.pass_index = 0;
  print_pass(unit, flag);
  if (subprocesses) {
    for (std::size_t k = 0; k < st.subprocess_table.size(); ++k) {
      st.pass_index = static_cast<int32_t>(k + 1);
      st.current_statement = st.subprocess_table[k].start;
      st.end_statement = st.subprocess_table[k].end;
      print_pass(unit, flag);
    }
  }
  st.subprocess_table.clear();
  st.subprocess_table.shrink_to_fit();

  // 5. The next unit starts the initialisers afresh.
  clear_initialisers_run();
}

void cprint_record_subprocess(statement_record* statement) {
  const int32_t kind = statement != nullptr ? statement->type_of_statement : -1;
  if (kind == stmt_kind_unit_header) {
    st.subprocess_table.push_back(subprocess_entry{statement, nullptr});
  } else if (kind == stmt_kind_unit_end) {
    if (st.subprocess_table.empty()) {
      internal_error("record_subprocess: bad end_sub");
      return;
    }
    subprocess_entry& last = st.subprocess_table.back();
    if (last.end != nullptr) internal_error("record_subprocess: underflow");
    last.end = statement;
  } else {
    internal_error("record_subprocess: bad stmt");
  }
}

bool cprint_needs_line_directive(const statement_record* statement) {
  const int32_t n = cprint_output_line_count();
  if (!st.current_file_name.equals(st.last_file_name.view())) return true;
  const int64_t line = st.source_line;
  if (line == int64_t{n} + 1) return false;
  switch (statement->type_of_statement) {
    case stmt_kind_end:
    case stmt_kind_enddo:
    case stmt_kind_flow_source:
    case stmt_kind_flow_sink:
    case stmt_kind_bracket_open:
    case stmt_kind_bracket_close:
    case stmt_kind_deleted:
      return false;
    default:
      break;
  }
  if (line != int64_t{n} + 2) return true;
  // Exactly one line ahead of the output: one empty line keeps it in step.
  cprint_new_line(cs(" "), true);
  cprint_set_line_length(0);
  cprint_append(cs("  "));
  cprint_flush_line(0);
  cprint_output_line_count() = st.source_line - 1;
  return false;
}

int32_t cprint_source_line() { return st.source_line; }
void cprint_set_source_line(int32_t line) { st.source_line = line; }
counted_string cprint_last_file_name() { return st.last_file_name.view(); }
void cprint_set_last_file_name(counted_string name) { st.last_file_name.assign(name); }
counted_string cprint_current_file_name() { return st.current_file_name.view(); }

void cprint_unit_module_reset() { st = cprint_unit_state{}; }

}  // namespace lor
