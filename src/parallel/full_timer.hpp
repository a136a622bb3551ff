// Fulltimer: the CPU-time and count cells that the statistics section of the listing reports and
// updates. The start-up runs full_timer_init and full_timer_start first of all, and only when the
// statistics listing is asked for; without it every cell keeps its load-time value 0.
#pragma once
#include <cstdint>

namespace lor {

struct statistics_counters {
  int32_t start_times[4] = {};  // the four values of rt_cpu_time at the file's start
  int32_t previous_time = 0;    // CPU time at the previous per-unit statistics
  int32_t file_lines = 0;       // lines of the file's units so far (kernel control adds each unit's)
  int32_t units = 0;            // units whose per-unit statistics were written
  int32_t previous_cache_writes = 0;
  int32_t previous_cache_reads = 0;
  int32_t previous_table_reads = 0;
  int32_t previous_table_writes = 0;
  int32_t previous_expansion_written = 0;
  int32_t previous_expansion_read = 0;
  int32_t previous_expansion_opens = 0;
  int32_t expansion_opens = 0;  // raised by the inline and IPA machinery with each open
  bool expansion_used = false;  // the inline and IPA machinery wrote a routine to its file
};

// Sets the module's flag and clears every cell.
void full_timer_init();
bool full_timer_initialised();
// Reads the clock into the start-time cells and copies the first into the previous time.
void full_timer_start();
statistics_counters& full_timer_counters();
// Back to the load-time values (tests start each case clean).
void full_timer_module_reset();

}  // namespace lor
