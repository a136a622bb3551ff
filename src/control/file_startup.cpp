/*
 * Prepares the kernel for a file and, later, for each of its units. kernel_start_file runs the
 * start table: defaults, command line, option resolution, switches, then the second table of
 * module initialisers through kernel_init_modules, and last the title. A step that answers false
 * ends the start-up, and the answer travels back to the file driver. settings_block, filled on the
 * way from the option cells, is then read by the reports and collects the message totals.
 * unit_reset_state is separate: the driver calls it before every parse, in the IPA file pass and
 * in the real run alike, and it relies on the initialisers having run.
 */
#include "control/file_startup.hpp"

#include <algorithm>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/conststring.hpp"
#include "c_layer/cpdata.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "c_layer/initmgr.hpp"
#include "c_layer/iostrength.hpp"
#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/frame_steps.hpp"
#include "control/ir_step_check.hpp"
#include "control/phase_sequence.hpp"
#include "control/unit_reports.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/file_names.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/report_tables.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/safeops.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/virtual_lines.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/name_registry.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/builtin_names.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/run_globals.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"
#include "messages/cmfile.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"
#include "options/cmdline_processing.hpp"
#include "options/newcl.hpp"
#include "options/option_resolution.hpp"
#include "options/option_start_values.hpp"
#include "options/option_table.hpp"
#include "options/switches_from_options.hpp"
#include "output/keyword_table.hpp"
#include "parallel/full_timer.hpp"
#include "restructure/box_pairs.hpp"
#include "restructure/literals.hpp"
#include "scalar/removetemp.hpp"
#include "scalar/simplify.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/algebra_sum.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db_units.hpp"
#include "symbolic/newderiv.hpp"

namespace lor {

// Filled by settings_block_init in the middle of the module initialisers; only the title changes
// later in the start-up. message_totals grows as units are written and is read for the error-count
// line.
settings_block_type settings_block;

namespace {

// Integer cells of the options the settings record takes (beside those resolution names).
constexpr int32_t int_listingwidth = 2;
constexpr int32_t int_lines = 4;

constexpr int32_t default_page_lines = 57;
// Stands in for "no page limit" when the lines option is 0.
constexpr int32_t unlimited_page_lines = 1000000000;
constexpr int32_t default_loop_order_limit = 50;
constexpr int32_t title_line_length = 100;
constexpr int32_t integer_class_first = 11;
constexpr int32_t integer_class_last = 16;

constexpr char standard_title[] = "LORVISTA C";

// Answers true after an error and also raises the exit severity, so it is more than a query. The
// steps return its opposite, since false is what ends the start-up. cmdline_error is cleared once,
// in option_modules, and all three callers test the same cell.
bool command_line_failed() {
  if (cmdline_error == 0) return false;
  rt_raise_exit_severity(severity_command_line);
  return true;
}

// Keeps the length beside the text so that the banner can write the title without padding;
// "LORVISTA C" gives 10.
void store_title(const char* title) {
  settings_block.title.assign(cs(title));
  settings_block.title_length = static_cast<int32_t>(cs(title).length());
}

// The IR's integer codes of the pointer size and of the smaller of the pointer size and 4 bytes.
void set_integer_type_codes() {
  // With a pointer size of 8 the first code is the one for 8 bytes and the second the one for
  // min(8, 4) = 4 bytes; with a pointer size of 4 both calls get 4 and the codes are equal.
  const int32_t pointer_size = switch_block.pointer_size;
  typeoptions.pointer_integer_type = type_code_for_size(integer_class_first, integer_class_last, pointer_size);
  typeoptions.size_type =
      type_code_for_size(integer_class_first, integer_class_last, std::min(pointer_size, int32_t{4}));
}

// Conditions of the start-up steps.
const phase_condition when_inline_or_ipa_mode{
    "inline_ipa_mode or ipa_mode", [] { return switch_block.inline_ipa_mode != 0 || switch_block.ipa_mode != 0; }};
const phase_condition when_listoptions_p{"listoptions_p", [] { return switch_block.listoptions_p != 0; }};
const phase_condition when_assertions_on{"assertions_on", [] { return switch_block.assertions_on != 0; }};

// The start of a file, in its order. The three steps that read options answer false after a
// command-line error.
const frame_step<> file_start_table[] = {
    {"ir_check_switch", &when_always,
     [] {
       // Called without LOR_CALL, so the call trace does not name it.
       ir_step_check_read_switch();
       return true;
     }},
    {"switch_defaults", &when_always,
     [] {
       // The defaults are laid down ahead of the command_line step; placed after it, they would
       // replace what the user asked for.
       LOR_CALL(switch_defaults_base());
       return true;
     }},
    {"option_values", &when_always,
     [] {
       LOR_CALL(opt_values_init());
       return true;
     }},
    {"run_globals", &when_always,
     [] {
       LOR_CALL(run_globals_init());
       return true;
     }},
    {"option_modules", &when_always,
     [] {
       // Cleared before any step that can report an option error, so that the value left by an
       // earlier file does not fail this one.
       cmdline_error = 0;
       LOR_CALL(opt_module_init());
       LOR_CALL(opt_resolve_module_init());
       return true;
     }},
    {"message_texts", &when_always,
     [] {
       LOR_CALL(message_catalogue_module_init());
       return true;
     }},
    {"command_line", &when_always,
     [] {
       LOR_CALL(opt_process_command_line());
       // A false answer leaves the modules uninitialised, so nothing of the file may be processed
       // after it; the start_file step of the driver passes the answer on.
       return !command_line_failed();
     }},
    {"pass_modes", &when_always,
     [] {
       LOR_CALL(passmode_init());
       LOR_CALL(phase_module_init());
       LOR_CALL(opt_resolve_init());
       return true;
     }},
    {"integer_type_codes", &when_always,
     [] {
       // Reads switch_block.pointer_size, so anything that changes the pointer size has to come
       // before this step.
       set_integer_type_codes();
       return true;
     }},
    {"resolve_options", &when_always,
     [] {
       LOR_CALL(opt_resolve());
       // Resolution reports its errors in the same cell as the command line, which is known to be
       // 0 on entry because command_line would otherwise have ended the start-up.
       return !command_line_failed();
     }},
    {"option_switches", &when_always,
     [] {
       LOR_CALL(opt_internal_defaults());
       LOR_CALL(opt_set_switches());
       return true;
     }},
    {"routine_option_groups", &when_always,
     [] {
       LOR_CALL(newcl_module_init());
       LOR_CALL(newcl_init_lists());
       LOR_CALL(newcl_process());
       // The last step that can end the start-up; those after it answer true in every case.
       return !command_line_failed();
     }},
    {"module_initialisers", &when_always,
     [] {
       // Stands after the option steps because the initialisers' conditions read switches, and
       // settings_block_init reads the option cells and the version text of run_globals.
       LOR_CALL(kernel_init_modules());
       return true;
     }},
    {"scratch_file_flags", &when_inline_or_ipa_mode,
     [] {
       LOR_CALL(tmpfile_clear_flags());
       return true;
     }},
    {"standard_title", &when_always,
     [] {
       // Replaces the short title that settings_block_init stored, so it must follow
       // module_initialisers; the title_line step after it then shows the standard title.
       store_title(standard_title);
       return true;
     }},
    {"title_line", &when_listoptions_n,
     [] {
       LOR_CALL(list_build_title_line());
       return true;
     }},
};

// The module initialisers, in their order. The front end's two unit line words start clear with
// the parser's own state, and the three running counters of IR records at 0 with their
// registries: neither has a step.
const frame_step<> module_init_table[] = {
    {"timers", &when_listoptions_p,
     [] {
       // First in the table, so the timer is already running while the other modules are set up.
       LOR_CALL(full_timer_init());
       LOR_CALL(full_timer_start());
       return true;
     }},
    {"io_strength_reduction", &when_always,  // with the two include marks of the printer
     [] {
       LOR_CALL(iostrength_module_init());
       return true;
     }},
    {"option_masks", &when_always,
     [] {
       LOR_CALL(optmask_init());
       return true;
     }},
    {"settings_block", &when_always,
     [] {
       // Needs run_globals_init and the resolved option cells, both supplied by earlier steps of
       // the start table.
       LOR_CALL(settings_block_init());
       return true;
     }},
    {"storage_managers", &when_always,
     [] {
       LOR_CALL(thing_module_init());
       LOR_CALL(pool_module_init());
       LOR_CALL(sparse_assoc_module_init());
       return true;
     }},
    {"loop_cloning", &when_always,
     [] {
       LOR_CALL(loop_cloning_module_init());
       return true;
     }},
    {"assertion_derivation", &when_assertion_derivation,
     [] {
       LOR_CALL(newderiv_module_init());
       return true;
     }},
    {"assertions", &when_assertions_on,
     [] {
       // unit_reset_state looks at the same switch, and also asks whether the database is set up,
       // before it starts the database for a unit.
       LOR_CALL(assertdb_module_init());
       LOR_CALL(asksym_module_init());
       return true;
     }},
    {"reporting", &when_always,
     [] {
       LOR_CALL(message_reporter_module_init());
       LOR_CALL(notation_module_init());
       return true;
     }},
    {"expressions_and_statements", &when_always,
     [] {
       LOR_CALL(expr_operator_tables_init());
       // unit_reset_state asks expression_nodes_initialised before it resets the expression pool,
       // so a reset made before this step leaves the pool alone.
       LOR_CALL(expression_nodes_module_init());
       LOR_CALL(unit_globals_init());
       LOR_CALL(stmtutil_module_init());
       return true;
     }},
    {"flow_links", &when_always,
     [] {
       LOR_CALL(adjust_flow_links_module_init());
       return true;
     }},
    {"symbols", &when_always,
     [] {
       LOR_CALL(symtab_globals_init());
       LOR_CALL(box_pairs_module_init());
       LOR_CALL(symutil_module_init());
       return true;
     }},
    {"services", &when_always,
     [] {
       LOR_CALL(safe_module_init());
       LOR_CALL(simplify_module_init());
       LOR_CALL(fname_module_init());
       LOR_CALL(vln_module_init());
       return true;
     }},
    {"program_units", &when_always,
     [] {
       LOR_CALL(program_units_module_init());
       return true;
     }},
    {"c_front_end", &when_always,
     [] {
       LOR_CALL(initmgr_module_init());
       LOR_CALL(c_actions_module_init());
       LOR_CALL(cpdata_module_init());
       LOR_CALL(cproto_module_init());
       return true;
     }},
    {"builtin_names", &when_always,
     [] {
       LOR_CALL(builtin_module_init());
       LOR_CALL(intrinsic_table_init());
       return true;
     }},
    {"keyword_table", &when_always,  // and the I/O rewriting's per-file mark
     [] {
       LOR_CALL(print_keyword_table_init());
       return true;
     }},
    {"pointers_and_casts", &when_always,
     [] {
       LOR_CALL(ptr_module_init());
       LOR_CALL(typecasting_module_init());
       return true;
     }},
    {"cmfile_lists", &when_parallel_runtime,
     [] {
       LOR_CALL(cmfile_module_init());
       return true;
     }},
    {"unit_option_scope", &when_always,
     [] {
       LOR_CALL(opt_enter_unit_scope());
       return true;
     }},
    {"name_registry", &when_inline_or_ipa_mode,
     [] {
       LOR_CALL(name_registry_module_init());
       return true;
     }},
    {"constants", &when_always,
     [] {
       LOR_CALL(conststr_module_init());
       LOR_CALL(literals_module_init());
       return true;
     }},
    {"ipa_records", &when_always,
     [] {
       // Has no inline or IPA condition, unlike name_registry: unit_reset_state calls
       // ipa_maps_init for every unit, whatever the mode.
       LOR_CALL(ipa_records_module_init());
       LOR_CALL(ipa_formalmap_module_init());
       LOR_CALL(ipa_unitdata_module_init());
       LOR_CALL(ipa_units_module_init());
       return true;
     }},
    {"algebra", &when_always,
     [] {
       LOR_CALL(algebra_base_module_init());
       LOR_CALL(algebra_module_init());
       LOR_CALL(algebra_simplify_module_init());
       LOR_CALL(algebra_ir_module_init());
       LOR_CALL(algebra_query_module_init());
       LOR_CALL(algebra_sum_module_init());
       return true;
     }},
};

}  // namespace

std::span<const frame_step<>> file_start_steps() { return file_start_table; }
std::span<const frame_step<>> module_init_steps() { return module_init_table; }

// Clears the settings record only; the other modules' state stays as it is.
void file_startup_reset() { settings_block = settings_block_type{}; }

// False means that an option step found an error; the exit severity is already raised by then.
bool kernel_start_file() { return run_frame_steps(file_start_steps()); }

// Every step of this table answers true, so the result tells nothing and is dropped.
void kernel_init_modules() { run_frame_steps(module_init_steps()); }

// Turns option cells into the values the reports and phases use, replacing unset or unusable
// numbers by defaults. It overwrites the title and clears the totals, so running it again in the
// middle of a file would lose the counts collected so far.
void settings_block_init() {
  settings_block_type& s = settings_block;
  const option_cells_type& c = option_cells;
  // Holds only until the standard_title step of the start table.
  store_title("LOR");
  s.version = run_globals.version_text;
  removetemp_copy_name(s.version.c, s.version.trimmed_length());
  // Both fields are emptied before rt_format_time_stamp fills them, so nothing of an earlier time
  // stamp can remain.
  s.date = fixed_string<time_stamp_date_length>{};
  s.time = fixed_string<time_stamp_time_length>{};
  rt_format_time_stamp(s.date, s.time);
  // Puts hyphens at the third and seventh characters, turning a text of the shape "ab cde fg" into
  // "ab-cde-fg". It has to follow the formatting, which would write over them.
  s.date.c[2] = '-';
  s.date.c[6] = '-';
  const int32_t lines = c.int_value[int_lines];
  // 60 stays 60, 0 becomes 1000000000 and a negative value such as -1 becomes 57.
  s.page_lines = lines >= 1 ? lines : (lines == 0 ? unlimited_page_lines : default_page_lines);
  s.page_width = c.int_value[int_listingwidth];
  s.page_number = 0;
  const int32_t limit = c.int_value[resolution_cells::int_limit];
  // Zero and negative limits both give 50, so the stored limit is always at least 1.
  s.loop_order_limit = limit > 0 ? limit : default_loop_order_limit;
  s.processor_count = c.int_value[resolution_cells::int_processors];
  // Takes the values 0, 1 or 3: bit 1 for inline_ipa_mode, and bit 2 only together with it, when
  // either manual flag is set. A manual flag without the mode leaves 0.
  s.inline_mode = 0;
  if (switch_block.inline_ipa_mode != 0) {
    s.inline_mode |= 1u;
    if (c.flag[resolution_cells::flag_inline_manual] != 0 || c.flag[resolution_cells::flag_ipa_manual] != 0)
      s.inline_mode |= 2u;
  }
  s.unroll_span_limit = 25;
  s.default_stride_count = 101;
  s.nest_window_margin = 100;
  s.option35_default = -100;
  // Cleared once for the file and not for each unit, because kernel_error_total reports the sum
  // over all units.
  s.message_totals = msg_epilogue_sums{};
}

// Builds a blank, the title, a blank and the version: with the 10-character title and a version of
// 5 characters the line is 1 + 10 + 1 + 5 = 17 long. Unlike the banner line it carries no date or
// time.
void list_build_title_line() {
  const settings_block_type& s = settings_block;
  char line[title_line_length];
  int32_t used = 0;
  // Characters past the 100th are dropped, so a long title or version shortens the line and cannot
  // overrun the buffer.
  auto put = [&](char ch) {
    if (used < title_line_length) line[used++] = ch;
  };
  put(' ');
  // Two bounds: the stored length, and the size of the title field in case the length exceeds it.
  for (int32_t i = 0; i < s.title_length && i < settings_title_length; ++i) put(s.title.c[i]);
  put(' ');
  // At least 1, so an empty version still puts out the first character of its field.
  const int32_t version_length = std::max(s.version.trimmed_length(), int32_t{1});
  for (int32_t i = 0; i < version_length; ++i) put(s.version.c[i]);
  // The buffer has no closing NUL; the count alone marks the end of the text.
  rt_write_stderr_line(used, line);
}

// Puts back to a clean start whatever one unit may have changed, while keeping what belongs to the
// file, such as settings_block and its totals. It does not touch unit_status_flags; the callers
// clear the fields they need right after it.
void unit_reset_state() {
  const switch_block_type& sw = switch_block;
  // unit_is_pass_through reads this flag when the fate is decided; left set, it would send the
  // next unit out unoptimised as well.
  unit_set_pass_through(0);  // 1
  // 2: the unit's first line; its line count follows from the last line, which keeps the previous
  // unit's last line until the parser ends this unit, so the unit starts on the line after it.
  current_unit_globals.unit_first_line = 0;
  rt_set_routine_being_processed("");  // until the unit's routine starts
  unit_reports_note_unit_start();
  LOR_CALL(equiv_module_init());  // 3
  LOR_CALL(stmtutil_pools_reset());
  LOR_CALL(notation_reset());
  if (expression_nodes_initialised()) LOR_CALL(expr_pool_reset());
  // Option values set for the previous unit must not reach this one, so the global values are put
  // back before the parse. In inline_ipa_mode the name lists are saved after this, with the global
  // values in place.
  LOR_CALL(opt_restore_global_values());  // 4
  optmask_restore_active();
  if (sw.inline_ipa_mode != 0) {  // 5
    LOR_CALL(opt_save_name_lists(true));
    LOR_CALL(opt_save_name_lists(false));
  }
  LOR_CALL(block_sets_module_init());  // 6
  LOR_CALL(ctype_std_nodes_init());
  LOR_CALL(builtin_marks_reset());
  LOR_CALL(vln_reset());
  // The previous unit's counts are already in the totals by now. With 2 errors in one unit and 1
  // in the next the totals reach 3; without the clearing the second unit would add 3 and give 5.
  LOR_CALL(msg_clear_class_counts());  // 7
  LOR_CALL(sym_gen_counters_reset());  // 8
  LOR_CALL(loop_cloning_pool_init());
  // The switch alone is not enough: the database must also have been set up.
  if (sw.assertions_on != 0 && assertdb_set_up()) LOR_CALL(assertdb_unit_start());  // 9
  LOR_CALL(ipa_maps_init());  // 10
}

}  // namespace lor
