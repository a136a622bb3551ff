// Statistics section: per program unit and, cumulatively, at the end of the file: the lines read, the
// CPU time as m:ss.hh, the lines per minute, and the symbol-cache, name-table and expansion-file
// counters. Each call writes a new page. The counters live in the statistics clock of the
// parallelization (full_timer.hpp), which the start-up clears and starts; kernel control adds each
// unit's lines to the file's total.
#pragma once
#include <cstdint>

namespace lor {

struct statistics_words {
  int32_t most_unit_symbols = 0;   // the most symbols any unit had
  std::uint8_t per_unit = 0;       // the section writes its per-unit part
};

// The words kernel control sets around the section: the most symbols of a unit, the per-unit mark.
statistics_words& listing_statistics();
// Writes the section on the listing unit.
void list_statistics(int32_t& unit);
// The title line and the empty lines above it, after a forced page.
void list_statistics_heading(int32_t& unit);
// At column 10 the value right-aligned in 8 columns, at column 20 listing text `text`.
void list_statistics_line(int32_t value, int32_t text, int32_t& unit);
// The CPU time line: m:ss.hh from column 10 (from column 13 below a minute), "CPU Time" at column
// 20; the line is ended.
void list_statistics_time(int32_t& unit, int32_t hundredths);
// Lines per minute: 999999 at zero time, else lines x 6000 / hundredths (in 64 bits, clamped).
int32_t statistics_lines_per_minute(int32_t lines, int32_t hundredths);

// Back to the start values (tests start each case clean).
void statistics_module_reset();

}  // namespace lor
