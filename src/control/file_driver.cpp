/*
 * Takes one input file from start-up to its closing reports by running tables of small steps, each
 * with a condition and a function that answers whether to go on. kernel_process_file runs the file
 * table; its units step calls kernel_process_unit for as long as the scanner's more-input flag is
 * set. Each unit passes through the parse table and then unit_handle_fate, where the first
 * matching test picks how it is written and ended. Steps and conditions communicate through
 * unit_status_flags and switch_block, so a flag must be set before the step whose condition reads
 * it.
 */
#include "control/file_driver.hpp"

#include <cstdint>
#include <initializer_list>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/cpdata.hpp"
#include "c_layer/initmgr.hpp"
#include "c_layer/temp_substitution.hpp"
#include "control/backend_sequence.hpp"
#include "control/call_trace.hpp"
#include "control/file_startup.hpp"
#include "control/frame_steps.hpp"
#include "control/phase_sequence.hpp"
#include "control/unit_reports.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/library_files.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/library_pass.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/option_mask.hpp"
#include "options/option_start_values.hpp"
#include "options/option_table.hpp"
#include "output/c_printer.hpp"
#include "output/options_listing.hpp"
#include "output/unit_messages.hpp"

namespace lor {

// Not cleared as a whole between units: clear_unit_flags and clear_written_unoptimised reset most
// fields, while optimisable is handed to cparse_unit and has_definitions is recomputed after the
// parse.
unit_status_flags_type unit_status_flags;

namespace {

constexpr int32_t option_skip = 100;  // kernel option "skip"
constexpr int32_t msg_skipped_routine = 230740;  // "User requested skipping processing of routine."
constexpr int32_t compile_width = 130;
constexpr int32_t error_unit = 4;

// The number of characters of the input name before its first blank (the whole field when it has
// none), for the error-count line.
int32_t trimmed_input_length() {
  const option_text& input = option_cells.input_name;
  // "a.c" followed by blanks gives 3; a leading blank gives 0. The recorded length of the option
  // text is not used here.
  int32_t n = 0;
  while (n < option_text_length && input.text.c[n] != ' ') ++n;
  return n;
}

// Banner line on the error unit: a blank, the title, the version field, the date and the time,
// each after three blanks.
void write_banner_line() {
  const settings_block_type& s = settings_block;
  unit_tab_to_column(error_unit, 2);
  // The title is cut to its stored length; version, date and time are written at their whole field
  // size, padding included.
  unit_write_string(error_unit, s.title.c, s.title_length, 0);
  unit_write_string(error_unit, "   ", 3, 0);
  unit_write_string(error_unit, s.version.c, s.version.size, 0);
  unit_write_string(error_unit, "   ", 3, 0);
  unit_write_string(error_unit, s.date.c, s.date.size, 0);
  unit_write_string(error_unit, "   ", 3, 0);
  unit_write_string(error_unit, s.time.c, s.time.size, 0);
  LQQPLN(error_unit);
}

// "input:" line of -listoptions=n: the input name as the option parser recorded it.
void write_input_name_line() {
  const option_text& input = option_cells.input_name;
  // Clamped to 0..option_text_length, so that a negative or too large recorded length cannot make
  // the write read outside the text field.
  const int32_t length = input.length < 0 ? 0 : (input.length > option_text_length ? option_text_length : input.length);
  unit_write_string(error_unit, input.text.c, length, 0);
  unit_write_string(error_unit, ":", 1, 0);
  LQQPLN(error_unit);
}

const char* reading_name() { return switch_block.input_file_name.c; }

void set_has_definitions() {
  if (cdecl_declaration_seen()) unit_status_flags.declaration_seen = 1;  // the declare action's mark
  // Symbols count only when added since the unit's start mark: with a mark of 40 and a count of 40
  // the answer rests on the declaration flag alone, with a count of 41 it is 1 either way.
  unit_status_flags.has_definitions =
      (sym_count() > cunit_start_mark() || unit_status_flags.declaration_seen != 0) ? 1 : 0;
}

// One unit of the IPA file pass: parse, and save what can be saved. False after a syntax error.
bool ipa_pass_unit() {
  unit_status_flags_type& unit = unit_status_flags;
  LOR_CALL(unit_reset_state());
  // Stays set after the pass; clear_unit_flags puts it back to 0 when the first unit of the real
  // run is parsed.
  unit.ipa_file_pass = 1;
  unit.declaration_seen = 0;
  cdecl_clear_declaration_seen();
  // Stays in effect until clear_unit_flags switches it off.
  cdecl_set_library_pass(true);  // prototypes are neither recorded nor compared in this pass
  LOR_CALL(cparse_unit(unit.syntax_errors, unit.optimisable));
  // syntax_errors is left set on this way out, because the file table tests it afterwards to
  // decide between opening the input and ending without units. initmgr_end is called here since
  // kernel_process_ipa_files returns at once and does not reach its own call.
  if (unit.syntax_errors != 0) {
    rt_raise_exit_severity(severity_errors);
    LOR_CALL(unit_finish_reports(false, false));
    LOR_CALL(list_end_of_file());
    LOR_CALL(initmgr_end());
    return false;
  }
  // A unit that is not optimisable still gets its closing reports below, but none of its routines
  // is saved.
  if (unit.optimisable != 0) {
    LOR_CALL(temp_substitution_analyze_unit());
    LOR_CALL(ipa_populate_formal_maps(0, 0));
    LOR_CALL(lib_save_file_routines());
  }
  LOR_CALL(unit_finish_reports(false, false));
  return true;
}

// Conditions of the driver's steps.
bool on(std::uint8_t value) { return value != 0; }
// In inline_ipa_mode, from_libraries chooses between reading libraries and running the file pass.
// This condition and the next can never hold together, and with the mode off neither does.
const phase_condition when_libraries_read{
    "inline_ipa_mode and from_libraries",
    [] { return on(switch_block.inline_ipa_mode) && on(switch_block.from_libraries); }};
const phase_condition when_ipa_file_pass{
    "inline_ipa_mode and not from_libraries",
    [] { return on(switch_block.inline_ipa_mode) && !on(switch_block.from_libraries); }};
// Built on when_ipa_file_pass, so a library is only created in a run that also makes the file
// pass.
const phase_condition when_library_created{
    "inline_ipa_mode and not from_libraries and library_create",
    [] { return when_ipa_file_pass.holds() && on(switch_block.library_create); }};
// Reads the flag at the moment it is asked, which is how parse_unit can set it and a later step of
// the same table can react to it. In the file table it tells of the IPA file pass instead.
const phase_condition when_syntax_errors{"syntax_errors", [] { return on(unit_status_flags.syntax_errors); }};
const phase_condition when_no_syntax_errors{"not syntax_errors", [] { return !on(unit_status_flags.syntax_errors); }};
const phase_condition when_unit_listed{"listoptions_n and has_definitions and optimisable", [] {
  const unit_status_flags_type& unit = unit_status_flags;
  return on(switch_block.listoptions_n) && on(unit.has_definitions) && on(unit.optimisable);
}};
// The three unit cases are those that reach their output without phase_run_unit; a unit ended by
// the skip option is not among them.
const phase_condition when_options_listed_for_unit{
    "listing_on and listoptions_k and (pass-through, syntax_errors or written_unoptimised)", [] {
      const unit_status_flags_type& unit = unit_status_flags;
      return on(switch_block.listing_on) && on(switch_block.listoptions_k) &&
             (unit_is_pass_through() || on(unit.syntax_errors) || on(unit.written_unoptimised));
    }};
const phase_condition when_unit_written_unoptimised{
    "not syntax_errors and written_unoptimised",
    [] { return !on(unit_status_flags.syntax_errors) && on(unit_status_flags.written_unoptimised); }};

// The file, in its order: the start-up (which answers false after a command-line error), the
// inline/IPA library steps (a library once written ends the file), the banner, the units and
// the end of the file.
const frame_step<> file_table[] = {
    {"start_file", &when_always, [] { return LOR_CALL(kernel_start_file()); }},
    {"read_libraries", &when_libraries_read,
     [] {
       // start_library makes this call too, but the two conditions exclude each other, so a file
       // sets the module up at most once.
       LOR_CALL(lib_module_init());
       LOR_CALL(lib_read_files());
       return true;
     }},
    {"start_library", &when_library_created,
     [] {
       // Comes before the file pass, whose units hand their routines to lib_save_file_routines.
       LOR_CALL(lib_module_init());
       return true;
     }},
    {"ipa_file_pass", &when_ipa_file_pass,
     [] {
       LOR_CALL(kernel_process_ipa_files());
       return true;
     }},
    {"write_library", &when_library_created,
     [] {
       LOR_CALL(lib_write_file());
       // The false below ends the file here, so the later end_of_file_sections step is not reached
       // and the sections must be written now. Neither the banner nor the error-count line
       // follows.
       LOR_CALL(list_end_of_file());
       return false;
     }},
    {"banner_line", &when_always,
     [] {
       write_banner_line();
       return true;
     }},
    {"input_name_line", &when_listoptions_n,
     [] {
       write_input_name_line();
       return true;
     }},
    {"no_input_after_ipa_pass_errors", &when_syntax_errors,  // the IPA file pass met a syntax error
     [] {
       // open_input has the opposite condition and is passed over, so the flag is cleared by hand;
       // the units loop then runs zero times and the error-count line is still written.
       cscan_set_more_input(0);
       return true;
     }},
    {"open_input", &when_no_syntax_errors,
     [] {
       // After a file pass this opens the user's input again, under the name
       // kernel_process_ipa_files put back.
       LOR_CALL(kernel_open_input());
       return true;
     }},
    {"begin_initialisers", &when_always,
     [] {
       // The file pass ends its own initmgr_begin on both of its exits, after a syntax error and
       // after the last file, so this call does not nest inside it.
       LOR_CALL(initmgr_begin());
       return true;
     }},
    {"units", &when_always,
     [] {
       while (cscan_more_input() != 0) kernel_process_unit();
       return true;
     }},
    {"error_count_line", &when_always,
     [] {
       LOR_CALL(kernel_report_error_count());
       return true;
     }},
    {"end_of_file_sections", &when_always,
     [] {
       LOR_CALL(list_end_of_file());
       return true;
     }},
    {"remove_scratch_files", &when_ipa_file_pass,
     [] {
       LOR_CALL(EXPRMV());
       return true;
     }},
};

// One unit up to its fate: the reset, the unit's flags, the parse and what it tells.
const frame_step<> unit_parse_table[] = {
    {"reset_unit_state", &when_always,
     [] {
       LOR_CALL(unit_reset_state());
       return true;
     }},
    {"clear_unit_flags", &when_always,
     [] {
       unit_status_flags_type& unit = unit_status_flags;
       // Allows the unit's counts to be added to the totals once; count_messages and unit_emit set
       // it to 1 when they have done so.
       unit.messages_counted = 0;
       unit.ipa_file_pass = 0;
       unit.syntax_errors = 0;
       unit.declaration_seen = 0;
       // The C layer keeps its own mark, which set_has_definitions copies into the flag above.
       // Clearing only one of the two would let a declaration of an earlier unit count for this
       // one.
       cdecl_clear_declaration_seen();
       cdecl_set_library_pass(false);
       return true;
     }},
    {"parse_unit", &when_always,
     [] {
       unit_status_flags_type& unit = unit_status_flags;
       LOR_CALL(cparse_unit(unit.syntax_errors, unit.optimisable));
       return true;
     }},
    {"note_definitions", &when_always,
     [] {
       // Has to follow the parse, because it compares the symbol count the parse left with the
       // unit's start mark.
       set_has_definitions();
       return true;
     }},
    {"syntax_error_severity", &when_syntax_errors,
     [] {
       rt_raise_exit_severity(severity_errors);
       return true;
     }},
    {"unit_name_line", &when_unit_listed,
     [] {
       LOR_CALL(list_unit_name());
       return true;
     }},
    {"clear_written_unoptimised", &when_always,
     [] {
       // Must come before unit_handle_fate, which sets the flag for the unoptimised fate; the
       // output steps and unit_finish then read it.
       unit_status_flags.written_unoptimised = 0;
       return true;
     }},
};

// The output steps of a unit written in any fate; they share the caller's messages-counted flag.
const frame_step<std::uint8_t> unit_output_table[] = {
    {"count_messages", &when_always,
     [](std::uint8_t& messages_counted) {
       // unit_emit adds the counts itself and arrives with the flag at 1; the fates that call
       // unit_write_output directly arrive with 0. Without the test, a unit with 3 errors that
       // came through unit_emit would add 6 to the totals.
       if (messages_counted == 0) {
         LOR_CALL(msg_sum_class_counts(settings_block.message_totals));
         messages_counted = 1;
       }
       return true;
     }},
    {"options_section", &when_options_listed_for_unit,
     [](std::uint8_t&) {
       LOR_CALL(list_options(unit_output));
       return true;
     }},
    {"message_summary", &when_listoptions_n,
     [](std::uint8_t&) {
       LOR_CALL(list_unit_message_summary());
       return true;
     }},
    {"no_more_units_after_syntax_errors", &when_syntax_errors,
     [](std::uint8_t&) {
       // Ends the units loop of the file table: no unit after a broken one is parsed.
       cscan_set_more_input(0);
       return true;
     }},
    {"unoptimised_compile_output", &when_unit_written_unoptimised,
     [](std::uint8_t&) {
       // unit_emit has already printed the C text of the units it handles. The unoptimised fate
       // does not go through unit_emit, so its text is printed here.
       LOR_CALL(unit_open_compile_output());
       return true;
     }},
};

}  // namespace

std::span<const frame_step<>> file_steps() { return file_table; }
std::span<const frame_step<>> unit_parse_steps() { return unit_parse_table; }
std::span<const frame_step<std::uint8_t>> unit_output_steps() { return unit_output_table; }

bool unit_is_pass_through() { return unit_pass_through() != 0; }

void file_driver_reset() { unit_status_flags = unit_status_flags_type{}; }

// The answer is dropped: a step that answers false merely ends the file, and failures are passed
// on through rt_raise_exit_severity.
void kernel_process_file() { run_frame_steps(file_steps()); }

unit_fate kernel_process_unit() {
  run_frame_steps(unit_parse_steps());
  return unit_handle_fate();
}

// The first test that holds decides, so the order matters: syntax errors come first, which keeps a
// broken unit away from the compile output, and pass-through comes before the skip test, so that a
// pass-through unit never asks for the option. Each branch writes the unit, then calls unit_finish
// once.
unit_fate unit_handle_fate() {
  unit_status_flags_type& unit = unit_status_flags;
  if (unit.syntax_errors != 0) {
    // Goes straight to the output steps and not through unit_emit, so no C text is printed; those
    // steps also clear the more-input flag.
    LOR_CALL(unit_write_output(unit.messages_counted));
    LOR_CALL(unit_finish());
    return unit_fate::syntax_errors;
  }
  if (unit_is_pass_through()) {
    LOR_CALL(unit_emit(unit.messages_counted));
    LOR_CALL(unit_finish());
    return unit_fate::pass_through;
  }
  // More than a test: when it answers true it has already run phase_finish_unit and reported the
  // skip.
  if (LOR_CALL(unit_try_skip())) {
    LOR_CALL(unit_emit(unit.messages_counted));
    LOR_CALL(unit_finish());
    return unit_fate::skipped;
  }
  if (unit.has_definitions == 0 || unit.optimisable == 0) {
    // Set before the output steps, because the conditions for the options section and for the C
    // text read it, and so does unit_finish. A prototype alone, for example, has definitions but
    // no executable body and ends up here.
    unit.written_unoptimised = 1;
    LOR_CALL(unit_write_output(unit.messages_counted));
    LOR_CALL(unit_finish());
    return unit_fate::unoptimised;
  }
  if (LOR_CALL(phase_run_unit()) == phase_result_unit_errors) {
    // The errors that end the unit are written out, as any other unit's messages are.
    LOR_CALL(list_unit_messages());
    // The parse steps left written_unoptimised at 0, so the output steps print no C text for this
    // unit.
    LOR_CALL(unit_write_output(unit.messages_counted));
    LOR_CALL(unit_finish());
    return unit_fate::phase_errors;
  }
  LOR_CALL(unit_emit(unit.messages_counted));
  LOR_CALL(unit_finish());
  return unit_fate::optimized;
}

bool unit_try_skip() {
  if (unit_status_flags.optimisable == 0) return false;
  // Exactly 1 asks for the skip; any other value lets the unit go on to the remaining fates.
  if (LOR_CALL(opt_take_value(option_skip)) != 1) return false;
  LOR_CALL(phase_finish_unit());
  // Reported at both ends of the unit. A null pointer is passed over, and a unit whose first and
  // last statement are the same gets the call twice.
  for (statement_record* stmt : {current_unit_globals.first_statement, current_unit_globals.last_statement})
    if (stmt != nullptr) LOR_CALL(msg_report_stmt(msg_skipped_routine, stmt));
  return true;
}

// The way out for pass-through, skipped and optimized units. The flag is set to 1 so that
// count_messages does not add the same counts again, and unnamed symbols get their names before
// the C text that needs them is printed. The caller's flag is changed through the reference.
void unit_emit(std::uint8_t& messages_counted) {
  LOR_CALL(msg_sum_class_counts(settings_block.message_totals));
  messages_counted = 1;
  LOR_CALL(sym_name_unnamed());
  LOR_CALL(unit_open_compile_output());
  LOR_CALL(list_unit_messages());
  LOR_CALL(unit_write_output(messages_counted));
}

void unit_write_output(std::uint8_t& messages_counted) { run_frame_steps(unit_output_steps(), messages_counted); }

// Opens the output if needed and also prints the current unit, so it is called once for each unit
// written. The connection is kept in compile_unit_variable: later units find it open and are added
// after the earlier ones.
void unit_open_compile_output() {
  const switch_block_type& sw = switch_block;
  if (sw.compile_output_on == 0) return;
  int32_t& compile = compile_unit_variable();
  if (!unit_is_open(compile)) {
    if (sw.compile_to_standard_output != 0) {
      unit_connect_stdout(compile);
    } else {
      unit_open(compile, "COMPILE", option_cells.compile_name.text.c, option_text_length, true, false, 1, false);
    }
    // Written only on opening, and only if the unit that causes the opening has no definitions.
    if (unit_status_flags.has_definitions == 0) unit_write_char(compile, ' ', 1);
  }
  LOR_CALL(cprint_unit(cs("LOR/C output"), compile, compile_width, 1));
}

void list_unit_messages() {
  // Remembers whether the list was set up before the call, so that a set-up made only for this
  // call is undone at the end and one made by somebody else is left alone.
  const bool had_to_initialise = !list_messages_initialised();
  if (had_to_initialise) LOR_CALL(list_messages_init());
  LOR_CALL(list_messages());
  if (had_to_initialise) list_messages_clear_initialised();
}

void unit_finish() {
  const unit_status_flags_type& unit = unit_status_flags;
  // Optimized, pass-through and skipped units take this branch, and so does a unit with phase
  // errors unless syntax_errors was set meanwhile. The pass-through answer is handed on as the
  // second argument.
  if (unit.written_unoptimised == 0 && unit.syntax_errors == 0) {
    LOR_CALL(unit_finish_reports(true, unit_is_pass_through()));
  } else {
    LOR_CALL(unit_finish_reports(false, false));
  }
}

// Opens whatever switch_block.input_file_name holds, so the file pass and the real run share it;
// the caller sets the name first.
void kernel_open_input() {
  LOR_CALL(srcline_start_file());  // the line map and the member alignment start afresh
  cstmt_set_current_line(0);  // no statement of the new file has a line yet
  if (LOR_CALL(Lexinit(reading_name())) == 1) {
    const char prefix[] = "Error opening input: ";
    // sizeof counts the closing NUL, so 22 - 1 gives the 21 characters of the text.
    unit_write_string(error_unit, prefix, static_cast<int32_t>(sizeof prefix - 1), 0);
    unit_write_string(error_unit, reading_name(), switch_block.input_file_name.trimmed_length(), 0);
    LQQPLN(error_unit);
    // The severity must be raised before rt_terminate, which ends the run.
    rt_raise_exit_severity(severity_fatal2);
    rt_terminate();
  }
  // Only after a successful open: this flag is what lets the unit loops here and in the file table
  // start.
  cscan_set_more_input(1);
  LOR_CALL(symtab_init());
  kernel_option_values.unit_scope_entered = true;
  if (phase_switches.pointer_analysis != 0) LOR_CALL(ptr_reset_address_lists());
}

void kernel_close_input() {
  // Here any nonzero answer is a failure, whereas the open tests for 1 alone.
  if (LOR_CALL(Lexclose(reading_name())) != 0) {
    const char prefix[] = "Error closing input: ";
    unit_write_string(error_unit, prefix, static_cast<int32_t>(sizeof prefix - 1), 0);
    unit_write_string(error_unit, reading_name(), switch_block.input_file_name.trimmed_length(), 0);
    LQQPLN(error_unit);
    rt_raise_exit_severity(severity_fatal2);
    rt_terminate();
  }
}

// Reads the main input first, then the inline files, then the IPA files: with inline files A and B
// and IPA file C the order is input, A, B, C. Every unit goes through ipa_pass_unit, and the first
// syntax error ends the whole pass.
void kernel_process_ipa_files() {
  option_cells_type& c = option_cells;
  const name_entry* inline_next = c.inline_files.head;
  const name_entry* ipa_next = c.ipa_files.head;
  LOR_CALL(initmgr_begin());
  for (;;) {
    LOR_CALL(kernel_open_input());
    while (cscan_more_input() != 0) {
      if (!ipa_pass_unit()) return;
    }
    LOR_CALL(opt_free_inline_lists(false));
    LOR_CALL(opt_free_ipa_lists(false));
    LOR_CALL(opt_build_name_lists());
    if (inline_next == nullptr && ipa_next == nullptr) break;
    LOR_CALL(kernel_close_input());
    // A reference to the pointer itself, so that the step forward below advances the list the name
    // came from. The IPA list is not touched until the inline list is used up.
    const name_entry*& next = inline_next != nullptr ? inline_next : ipa_next;
    switch_block.input_file_name.assign(cs(next->name.c, next->length));
    next = next->next;
  }
  LOR_CALL(initmgr_end());
  // The loop wrote the other files' names into this field; the open_input step needs the user's
  // name back.
  switch_block.input_file_name.assign(opt_text_view(c.input_name));
  LOR_CALL(vln_release());
  LOR_CALL(vln_begin());
}

int32_t kernel_error_total() {
  // Added in 64 bits and then capped: 2147483647 message errors and 1 front-end error are reported
  // as 2147483647 and not as a negative number.
  const int64_t total = int64_t{settings_block.message_totals.errors} + c_error_count();
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void kernel_report_error_count() {
  const int32_t total = kernel_error_total();
  if (total == 0) {
    // The lengths are written by hand and include the closing blank, 17 here and 16 in the two
    // other texts; they must change with the wording.
    unit_write_string(error_unit, "0 errors in file ", 17, 0);
  } else if (total == 1) {
    unit_write_string(error_unit, "1 error in file ", 16, 0);
  } else {
    unit_write_integer(error_unit, total, 0);
    unit_write_string(error_unit, " errors in file ", 16, 0);
  }
  // The file the preprocessor's first line marker names is the user's source; without one, the
  // kernel's input.
  char name[srcline_name_field_length];
  int32_t line = 0;
  int32_t length = 0;
  // Without recorded markers the lookup is not made and length stays 0. The test below checks
  // length before name[0], because the name buffer has no contents until the lookup fills it.
  if (srcline_count() > 0) srcline_lookup(1, line, name, srcline_name_field_length, length);
  if (length > 0 && name[0] != ' ') {
    unit_write_string(error_unit, name, length, 0);
  } else {
    unit_write_string(error_unit, option_cells.input_name.text.c, trimmed_input_length(), 0);
  }
  LQQPLN(error_unit);
}

}  // namespace lor
