// End-of-unit reports: after every program unit the listing sections that the -listoptions letters
// ask for, in the order statistics, loop table, loop summary, options, symbol table, call summary;
// then the release of the unit's per-unit records in several modules. Also the lines about units
// on the error stream (-listoptions letter n) and the sections written once at the end of the file.
// The sections themselves are written by the listing code; this module decides which, when and in
// which order.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t unit_line_buffer_length = 100;

// processed: the unit went through the optimized or skipped path (then pass_through is the unit's
// flag); false for units written unoptimised, units with errors and the IPA file pass.
void unit_finish_reports(bool processed, bool pass_through);
// "   name:" on the error stream, for units of kind 2 to 5 and 25.
void list_unit_name();
// Builds prefix, name and ':' in the buffer (at most unit_line_buffer_length characters); length
// receives the characters used.
void list_concat_with_colon(const char* prefix, const char* name, int32_t name_length, char* buffer,
                            int32_t& length);
// The unit's summary lines on the error stream: warnings, then syntax errors.
void list_unit_message_summary();
// The end-of-file sections: the IPA unit listing and the statistics of the whole file.
void list_end_of_file();

// The unit's message status bits: bit 0 the unit has warning messages (numbered messages of a
// warning class, or C front-end warnings since the unit started), bit 1 it has syntax errors.
enum : std::uint32_t { unit_status_warnings = 1, unit_status_syntax_errors = 2 };
std::uint32_t unit_message_status();
// Notes where the unit starts: the C front end's warning count (the per-unit reset calls it).
void unit_reports_note_unit_start();

// The unit's line count (its first to its last physical line; 0 when not known).
int32_t unit_line_count();

}  // namespace lor
