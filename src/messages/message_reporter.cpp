// Reporting to the user, the message system's half: counting by class, severity, the drops of
// phantom statements and of statements from expanded routines, the statement-table check, and the
// hand-over to the notation or, for the fatal class, to the writer, which stops the run.
#include "messages/message_reporter.hpp"

#include <algorithm>
#include <initializer_list>

#include "foundation/report_tables.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_writer.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"

namespace lor {
namespace {

// The counts last for one unit, while the override lasts for one report. An override_number of -1
// means that none is pending.
struct reporttouser_state {
  int32_t class_counts[msg_class_count_total] = {};
  int32_t override_number = -1;
  int32_t override_class = 0;
  const statement_record* stop_statement = nullptr;  // the statement a fatal report is on
};
reporttouser_state state;

// Classes whose reports are kept on statements of expanded routines.
bool kept_on_expanded(int32_t cls) {
  switch (cls) {
    case 9: case 13: case 14: case 15: case 20: case 23: case 27: case 28: case 30: return true;
    default: return false;
  }
}

void put(int32_t unit, const char* text) {
  const counted_string s = cs(text);
  unit_write_string(unit, s.addr, s.length(), s.length());
}

// A report on one of the statement table's placeholder cells, or on no statement at all.
void report_translator_error(const statement_record* stmt) {
  // The severity is raised before any output, so the exit status is already fatal if the run ends
  // here.
  rt_raise_exit_severity(severity_fatal);
  unit_tab_to_column(unit_error, 1);
  put(unit_error, "Invalid value in report_to_user : TRANSLATOR_ERROR");
  LQQPLN(unit_error);
  const int32_t out = unit_output;
  unit_tab_to_column(out, 1);
  put(out, "error in statement table:");
  LQQPLN(out);
  put(out, "real_statement=");
  unit_write_integer(out, stmt_ptr_to_num(stmt, true), 0);
  LQQPLN(out);
  put(out, "stmtab.current_statement#=");
  unit_write_integer(out, stmt_ptr_to_num(current_unit_globals.current_statement, true), 0);
  LQQPLN(out);
  put(out, "fill_in_next_stmt=");
  unit_write_integer(out, stmt_ptr_to_num(current_unit_globals.fill_in_next_stmt, true), 0);
  put(out, "  postpone_next_stmt=");
  unit_write_integer(out, stmt_ptr_to_num(current_unit_globals.postpone_next_stmt, true), 0);
  LQQPLN(out);
  rt_write_traceback(unit_error);
}

}  // namespace

// Judges by the kind alone. The keep flag is tested separately in msg_deliver, so a true result
// does not by itself drop a report.
bool msg_is_phantom_statement(const statement_record* stmt) {
  if (stmt == nullptr) return false;
  switch (stmt->type_of_statement) {
    case stmt_kind_none: case stmt_kind_end_logical_if: case stmt_kind_end_logical_where: case stmt_kind_enddo:
    case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_null: case stmt_kind_target:
    case stmt_kind_flow_source: case stmt_kind_flow_sink: case stmt_kind_program_unit: case stmt_kind_unused:
      return true;
    default:
      return false;
  }
}

// With neither a statement nor a current one, line keeps the caller's value, so the caller must
// set it beforehand.
void msg_line_of_statement(const statement_record* stmt, int32_t& line) {
  const statement_record* s = stmt != nullptr ? stmt : current_unit_globals.current_statement;
  if (s == nullptr) return;
  if (s->line_extra < 10000 &&
      (s->type_of_statement == stmt_kind_flow_sink || s->type_of_statement == stmt_kind_program_unit)) {
    line = static_cast<int32_t>(static_cast<std::uint32_t>(msg_line_base()) +
                                static_cast<std::uint32_t>(current_unit_globals.unit_last_line) + 1u);
    return;
  }
  line = s->line;
}

void msg_deliver(int32_t number, statement_record* stmt, int32_t line, int32_t column, counted_string p1,
                 counted_string p2, int32_t symbol) {
  // A number is the class times 10000 plus the identifier, so 140023 is identifier 23 of class 14.
  int32_t cls = number / 10000;
  const int32_t identifier = number % 10000;
  // The override replaces only the class; the identifier still comes from the number. It is
  // cleared by the next report whether or not the numbers match, so it must be set directly before
  // the report it is meant for.
  if (state.override_number == number) cls = state.override_class;
  state.override_number = -1;
  if (number < 0 || cls < 0 || cls >= msg_class_count_total) {
    // Not a message number of any class: a fault of the caller.
    msg_report_p1(msg_internal_error, cs("report_to_user: bad message class"));
    return;
  }

  if (stmt == nullptr) stmt = current_unit_globals.current_statement;
  // This drop comes before the counting, so a dropped report leaves neither a count nor a
  // severity. Class 19 is exempt.
  if (cls != 19 && stmt != nullptr && msg_is_phantom_statement(stmt) && (stmt->stmt_flags & stmt_flag_keep) == 0)
    return;

  // Counting and severity come before the drop for expanded routines below, so a report dropped
  // there still shows in the sums and in the exit status.
  ++state.class_counts[cls];
  message_record rec;
  // Identifiers 0 and 1 both become 0, for which msg_write prints no message text.
  rec.identifier = identifier > 1 ? identifier : 0;
  rec.message_class = cls;

  if (cls == 19) rt_raise_exit_severity(severity_fatal);
  if (cls == 1) rt_raise_exit_severity(severity_errors);
  if (cls == 0) rt_raise_exit_severity(severity_warnings);

  if (switch_block.ipa_mode != 0 && stmt != nullptr && (stmt->stmt_flags & stmt_flag_expanded) != 0 &&
      !kept_on_expanded(cls))
    return;

  if (stmt == current_unit_globals.fill_in_next_stmt || stmt == current_unit_globals.postpone_next_stmt) {
    report_translator_error(stmt);
    // Class 19 goes on, because the writer below prints its message and then stops the run.
    if (cls != 19) rt_terminate();
  }

  rec.line = line;
  rec.column = column;
  rec.column_offset = 0;
  msg_build_record(rec.line, rec.column, rec.column_offset);
  // A line given by the caller wins over what msg_build_record left. With -1 the record's line is
  // kept if positive, otherwise the statement's line is used.
  if (line != -1)
    rec.line = line;
  else if (rec.line <= 0)
    msg_line_of_statement(stmt, rec.line);

  if (!msg_is_no_param(p1)) {
    if (!msg_is_no_param(p2)) {
      rec.param2.assign(p2);
      rec.param2_length = p2.length();
    }
    rec.param1.assign(p1);
    rec.param1_length = p1.length();
  } else if (symbol > 0) {
    // The negative length tells the writer to print a symbol's name instead of param1: symbol 57
    // is stored as -57. A first parameter takes precedence over a symbol.
    rec.param1_length = -symbol;
    if (!msg_is_no_param(p2)) {
      rec.param2.assign(p2);
      rec.param2_length = p2.length();
    }
  }

  if (cls == 19) {
    // Must be set before msg_write, which does not come back for this class; msg_stop_location
    // reads it to locate the stop.
    state.stop_statement = stmt;
    msg_reopen_listing();
    rec.column_letter = '0';
    msg_write(rec, stmt, -1, msg_mode_listing);  // writes and stops
    return;
  }
  // A hidden report is still queued, but without its identifier, so its class survives and its
  // text does not.
  if (class_in_mask(hidden_classes(), cls)) rec.identifier = 0;
  notation_enqueue(rec, stmt);
}

// Tries ever weaker sources for the line: the fatal report's statement, the current statement, the
// unit's first few statements, then the unit's first line. The file name is returned by length,
// with no terminating NUL added here.
bool msg_stop_location(int32_t& line, char* file, int32_t file_size, int32_t& file_length) {
  line = 0;
  file_length = 0;
  const statement_record* s =
      state.stop_statement != nullptr ? state.stop_statement : current_unit_globals.current_statement;
  int32_t virtual_line = 0;
  if (s != nullptr) msg_line_of_statement(s, virtual_line);
  // The unit's line: its first statement with one (the routine's heading), within a few.
  int32_t steps = 0;
  // The limit of 16 statements bounds the walk, even on a damaged statement chain.
  for (const statement_record* u = current_unit_globals.first_statement; virtual_line <= 0 && u != nullptr && steps < 16;
       u = u->lexical_succ, ++steps)
    virtual_line = u->line;
  if (virtual_line <= 0) virtual_line = current_unit_globals.unit_first_line;
  if (virtual_line > 0) {
    line = virtual_line;
    if (vln_hooks.line_map_lookup != nullptr) {
      int32_t length = 0;
      vln_hooks.line_map_lookup(virtual_line, line, file, file_size, length);
      // The length is clamped to the buffer before the trailing blanks are trimmed, so that the
      // trimming reads only inside it.
      file_length = std::clamp(length, int32_t{0}, file_size);
      while (file_length > 0 && file[file_length - 1] == ' ') --file_length;
    }
  }
  // Also reached when the map returned a blank name; a line already found is kept.
  if (file_length == 0) {
    // No line map entry: the kernel's input file.
    const auto& input = switch_block.input_file_name;
    int32_t n = 0;
    while (n < input.size && n < file_size && input.c[n] != ' ' && input.c[n] != '\0') {
      file[n] = input.c[n];
      ++n;
    }
    file_length = n;
  }
  // A file name alone counts as a location, so line may be 0 on a true result.
  return line > 0 || file_length > 0;
}

// There is room for one pending override, so a second call before the report replaces the first.
void msg_override_class(int32_t number, int32_t cls) {
  state.override_number = number;
  state.override_class = cls;
}

// Adds to the caller's sums without clearing them, which lets them run over several units. A
// hidden class contributes 0 although its reports were counted.
void msg_sum_class_counts(msg_epilogue_sums& sums) {
  const std::uint32_t hidden = hidden_classes();
  auto count = [&](int32_t cls) { return class_in_mask(hidden, cls) ? 0 : state.class_counts[cls]; };
  // Six classes share the warnings sum: counts of 3 in class 0 and 1 in class 20 raise it by 4.
  for (int32_t cls : {0, 2, 4, 20, 25, 31}) sums.warnings += count(cls);
  sums.errors += count(1);
  sums.standardized += count(7);
  sums.data_dependence += count(14);
  sums.questions += count(15);
  sums.informational += count(23);
}

// Replacing the whole state also forgets the statement of a fatal report, which
// msg_clear_class_counts leaves in place.
void message_reporter_module_init() {
  state = reporttouser_state{};
  msg_quiet_off();
  msg_writer_reset();
}

void msg_clear_class_counts() {
  for (int32_t& c : state.class_counts) c = 0;
}

// A class outside the table gives 0 instead of reading past the array.
int32_t msg_class_count(int32_t cls) { return cls >= 0 && cls < msg_class_count_total ? state.class_counts[cls] : 0; }

}  // namespace lor
