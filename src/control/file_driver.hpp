// The per-file driver: what the kernel's entry runs between start-up and the stop routine. It runs
// the file start-up and the inline/IPA library steps, writes the banner line into "errors.txt",
// opens the input and loops over its program units (C functions): reset the per-unit state, parse
// the unit, decide its fate, run the per-unit phase sequence when it is to be optimized, write it
// to the compile output and end it with its listing sections. After the last unit it writes the
// error-count line and the end-of-file sections.
//
// The module holds the unit status flags that the C layer and the phases share with it; the
// unit's pass-through flag and the more-input flag are the C layer's (unit_pass_through,
// cscan_more_input).
#pragma once
#include <cstdint>
#include <span>

#include "control/frame_steps.hpp"

namespace lor {

struct unit_status_flags_type {
  std::uint8_t syntax_errors = 0;        // the parse (or the instancing pass) met an error
  std::uint8_t optimisable = 0;          // the unit's function has a body with an executable statement
  std::uint8_t has_definitions = 0;      // the parse added symbols or made a declaration
  std::uint8_t declaration_seen = 0;     // set by the C layer at every declaration
  std::uint8_t written_unoptimised = 0;  // written without the phase sequence
  std::uint8_t messages_counted = 0;     // the unit's message counts were added to the totals
  std::uint8_t ipa_file_pass = 0;        // the unit is parsed by the IPA file driver, only to be saved
};
extern unit_status_flags_type unit_status_flags;

// The fates of a parsed unit, in the order the driver tries them.
enum class unit_fate : int32_t {
  syntax_errors,  // written nowhere; the last unit of the file
  pass_through,   // written as parsed
  skipped,        // only the back end ran (kernel option "skip")
  unoptimised,    // no definitions or not optimisable: written without the phases
  optimized,      // the phase sequence ran
  phase_errors,   // the phase sequence found errors in the unit: ends the file like a syntax error
};

// The steps of file_steps.
void kernel_process_file();
// The parse of one unit (the steps of unit_parse_steps) followed by its fate.
unit_fate kernel_process_unit();
// The fate table: the fate of the unit just parsed, and its steps.
unit_fate unit_handle_fate();

void kernel_open_input();
void kernel_close_input();
void kernel_process_ipa_files();
// "0 errors in file ", "1 error in file " or "N errors in file ", then the input name.
void kernel_report_error_count();
// The run's error total: the C front end's errors and the error-class message counts.
int32_t kernel_error_total();

bool unit_try_skip();
void unit_emit(std::uint8_t& messages_counted);
// The steps of unit_output_steps.
void unit_write_output(std::uint8_t& messages_counted);
void unit_open_compile_output();
void list_unit_messages();
void unit_finish();

// The driver's tables (control/frame_steps), in their order: the file, one unit up to its fate,
// and the output steps of a unit written in any fate.
std::span<const frame_step<>> file_steps();
std::span<const frame_step<>> unit_parse_steps();
std::span<const frame_step<std::uint8_t>> unit_output_steps();

// Whether the unit has the pass-through flag (the C layer sets it; the per-unit reset clears it).
bool unit_is_pass_through();

// All flags clear (tests start each case clean).
void file_driver_reset();

}  // namespace lor
