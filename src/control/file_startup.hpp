// File start-up, module initialisation and the per-unit reset.
//
// Before the first unit of the input is parsed, the kernel sets up every module in a fixed order:
// the option switches and kernel option values, the command line against the option table, the
// option resolution and the derived switches, the per-routine option groups, and then the
// initialisers of every module that owns records or tables. Before each unit is parsed the
// per-unit state of the modules is reset. The settings record holds what the banner, the title
// line, the listing and some analyses read (title, version, date, time, page geometry, limits) and
// the run's message totals.
#pragma once
#include <cstdint>
#include <span>

#include "control/frame_steps.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_time.hpp"
#include "foundation/rtlib.hpp"
#include "messages/message_reporter.hpp"

namespace lor {

constexpr int32_t settings_title_length = 40;
constexpr int32_t settings_version_length = 20;

struct settings_block_type {
  fixed_string<settings_title_length> title;
  int32_t title_length = 0;
  fixed_string<settings_version_length> version;
  fixed_string<time_stamp_date_length> date;  // dd-Mon-yyyy
  fixed_string<time_stamp_time_length> time;  // hh:mm:ss
  int32_t page_lines = 0;
  int32_t page_width = 0;
  int32_t page_number = 0;
  int32_t loop_order_limit = 0;
  int32_t processor_count = 0;
  std::uint32_t inline_mode = 0;  // bit 1: inline/IPA mode; bit 2: -inline_manual or -ipa_manual
  int32_t unroll_span_limit = 0;
  int32_t default_stride_count = 0;
  int32_t nest_window_margin = 0;
  int32_t option35_default = 0;  // what the C front end uses when kernel option 35 holds -999
  msg_epilogue_sums message_totals;  // the error total, the warning total and four further totals
};
extern settings_block_type settings_block;

// Runs all start-up (the steps of file_start_steps); false after a command-line or option error
// (exit severity already 5).
bool kernel_start_file();
// The module initialisers in their order (the steps of module_init_steps).
void kernel_init_modules();
// The two start-up tables (control/frame_steps), in their order.
std::span<const frame_step<>> file_start_steps();
std::span<const frame_step<>> module_init_steps();
void settings_block_init();
// " LORVISTA C 5.1 l010300 971020" on the error stream (with -listoptions=n).
void list_build_title_line();
// The per-unit reset, before each parse.
void unit_reset_state();

// The settings record back to its start (tests start each case clean).
void file_startup_reset();

}  // namespace lor
