/*
 * Turns option switches and message counts into report calls, and ends a unit by releasing what
 * other modules kept for it. A unit starts with unit_reports_note_unit_start, which saves the
 * warning count that unit_message_status later compares with and binds the listing to the settings
 * record. unit_finish_reports then writes the sections before it releases any records.
 * Error-stream text travels as a pointer and a length, so the unit-name buffer needs no
 * terminating zero.
 */
#include "control/unit_reports.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "c_layer/c_tokens.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/file_startup.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_units.hpp"
#include "ir/block_sets.hpp"
#include "ir/equivalence.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/option_mask.hpp"
#include "output/call_summary.hpp"
#include "output/cross_reference.hpp"
#include "output/listing_page.hpp"
#include "output/loop_summary.hpp"
#include "output/loop_table.hpp"
#include "output/options_listing.hpp"
#include "output/statistics.hpp"
#include "parallel/full_timer.hpp"
#include "symbolic/assertion_db_units.hpp"

namespace lor {
namespace {

struct unit_reports_state {
  int32_t c_warnings_at_unit_start = 0;
};
unit_reports_state st;

constexpr const char* no_title = "--none--";

// Unit classes that get a unit-name line: function, subroutine, main program, block data, and 25
// (no symbol class of its own).
bool kind_has_name_line(int32_t unit_class) {
  return (unit_class >= sym_class_function && unit_class <= sym_class_block_data) || unit_class == 25;
}

void write_error_line(const char* text, int32_t length) { rt_write_stderr_line(length, text); }

void write_listing_sections(bool pass_through) {
  const switch_block_type& sw = switch_block;
  int32_t& listing = unit_output;
  if (sw.listoptions_p != 0) {
    statistics_words& words = listing_statistics();
    // A running maximum, raised before the print so that this unit counts too: after units of 120
    // and 80 symbols it stays 120.
    words.most_unit_symbols = std::max(words.most_unit_symbols, sym_count());
    words.per_unit = 1;
    LOR_CALL(list_statistics(listing));
    words.per_unit = 0;
  }
  if (sw.listoptions_l != 0) {
    Lqqmrk();
    LOR_CALL(loop_table_init());
    LOR_CALL(loop_table_begin());
    LOR_CALL(loop_table_build());
    LOR_CALL(loop_table_print(listing, cs(no_title), cs(no_title), cs(no_title), 1, 1, pass_through ? 1 : 0));
    LOR_CALL(loop_table_free());
    LOR_CALL(loop_table_end());
    loop_table_clear_initialised();
    heap_release();
  }
  if (sw.listoptions_s != 0) LOR_CALL(list_loop_summary(listing));
  if (sw.listoptions_k != 0) LOR_CALL(list_options(listing));
  if (sw.listoptions_c != 0) {
    // Each table is set up only when its mark is clear; both marks are cleared after printing, so
    // the next unit sets them up afresh.
    if (!list_symbol_table_initialised()) LOR_CALL(list_symbol_table_init());
    if (!list_call_summary_initialised()) LOR_CALL(list_call_summary_init());
    LOR_CALL(list_symbol_table(listing));
    LOR_CALL(list_call_summary(listing));
    list_symbol_table_clear_initialised();
    list_call_summary_clear_initialised();
  }
}

// The listing's page state and header fields are the settings record's.
void bind_listing_settings() {
  settings_block_type& s = settings_block;
  listing_settings_view view;
  view.title = s.title.c;
  view.version = s.version.c;
  view.date = s.date.c;
  view.time = s.time.c;
  // Page fields and processor count go in as addresses, not values, so the listing code works on
  // the settings record's own counters.
  view.page_lines = &s.page_lines;
  view.page_width = &s.page_width;
  view.page_counter = &s.page_number;
  view.processors = &s.processor_count;
  listing_bind_settings(view);
}

bool any_routine_list() {
  for (const routine_name_record* head : kernel_option_values.global_lists)
    if (head != nullptr) return true;
  return false;
}

}  // namespace

// Both end lines count, so 10 to 14 gives 5; an unset first line or a last line before the first
// gives 0.
int32_t unit_line_count() {
  const current_unit_globals_type& unit = current_unit_globals;
  if (unit.unit_first_line <= 0 || unit.unit_last_line < unit.unit_first_line) return 0;
  return unit.unit_last_line - unit.unit_first_line + 1;
}

void unit_finish_reports(bool processed, bool pass_through) {
  const switch_block_type& sw = switch_block;
  if (processed) {  // 1
    int32_t& file_lines = full_timer_counters().file_lines;
    // Added in 64 bits and capped, so a long run stays at INT32_MAX instead of overflowing.
    file_lines = static_cast<int32_t>(std::min<int64_t>(int64_t{file_lines} + unit_line_count(), INT32_MAX));
    if (sw.listing_on != 0) write_listing_sections(pass_through);
  }
  // From here on the steps also run for units that were not processed, since their records must go
  // before the next unit too.
  LOR_CALL(equiv_headers_free());  // 2
  LOR_CALL(equiv_range_free());
  LOR_CALL(range_sets_free());
  LOR_CALL(ctype_std_nodes_clear_initialised());
  LOR_CALL(block_sets_release());
  LOR_CALL(loop_cloning_pool_release());
  if (sw.assertions_on != 0 && assertdb_set_up()) LOR_CALL(assertdb_unit_end());
  if (ptr_lists_exist()) LOR_CALL(ptr_release_lists());
  if (sw.inline_ipa_mode != 0) {  // 3
    kernel_option_values.unit_scope_entered = false;
    if (any_routine_list()) LOR_CALL(opt_copy_name_lists());
  }
  LOR_CALL(ipa_maps_destroy());  // 4
}

// The name stops one character short of the buffer's end to leave room for the colon. With a
// three-character prefix, "main" gives length 8, and a 120-character name is cut to 96, filling
// all 100. A prefix that fills the buffer alone leaves no colon.
void list_concat_with_colon(const char* prefix, const char* name, int32_t name_length, char* buffer,
                            int32_t& length) {
  int32_t used = 0;
  for (const char* p = prefix; *p != '\0' && used < unit_line_buffer_length; ++p) buffer[used++] = *p;
  for (int32_t i = 0; i < name_length && used < unit_line_buffer_length - 1; ++i) buffer[used++] = name[i];
  if (used < unit_line_buffer_length) buffer[used++] = ':';
  length = used;
}

void list_unit_name() {
  const scope_unit_state& unit = sym_live_unit();
  if (!kind_has_name_line(unit.unit_class)) return;
  // A negative length becomes 0 and one that is too large is cut, so the copy stays within the
  // name field.
  const int32_t name_length = std::clamp(unit.unit_name_length, int32_t{0}, unit_name_length_max);
  char buffer[unit_line_buffer_length];
  int32_t length = 0;
  list_concat_with_colon("   ", unit.unit_name.c, name_length, buffer, length);
  write_error_line(buffer, length);
}

void unit_reports_note_unit_start() {
  st.c_warnings_at_unit_start = c_warning_count();
  bind_listing_settings();
}

std::uint32_t unit_message_status() {
  std::uint32_t status = 0;
  const std::uint32_t hidden = hidden_classes();
  // Message classes hidden by the option mask do not count as warnings; the C front end's count
  // below is not filtered by that mask.
  for (int32_t cls : {0, 2, 4, 20, 25, 31})
    if (!class_in_mask(hidden, cls) && msg_class_count(cls) > 0) status |= unit_status_warnings;
  if (c_warning_count() != st.c_warnings_at_unit_start) status |= unit_status_warnings;
  if (unit_status_flags.syntax_errors != 0) status |= unit_status_syntax_errors;
  return status;
}

void list_unit_message_summary() {
  const std::uint32_t status = unit_message_status();
  if ((status & unit_status_warnings) != 0) {
    const char text[] = "  This compilation unit has warning messages in it.";
    write_error_line(text, static_cast<int32_t>(sizeof text - 1));
  }
  if ((status & unit_status_syntax_errors) != 0) {
    const char text[] = "  This compilation unit has syntax errors in it.";
    write_error_line(text, static_cast<int32_t>(sizeof text - 1));
  }
}

void list_end_of_file() {
  const switch_block_type& sw = switch_block;
  if (sw.listing_on == 0) return;
  // Bound again, so the closing sections do not depend on a unit start having done it.
  bind_listing_settings();
  if (sw.listoptions_c != 0) LOR_CALL(ipa_list_units());
  if (sw.listoptions_p != 0) {
    listing_statistics().per_unit = 0;
    LOR_CALL(list_statistics(unit_output));
  }
}

}  // namespace lor
