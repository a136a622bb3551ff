// Statistics section: line counts, CPU and elapsed time.
//
// Seam until the output subsystem builds this module: the section is not written; its words are kept for
// the section to come.
#pragma once
#include <cstdint>

namespace lor {

struct statistics_words {
  int32_t file_line_total = 0;     // lines of the file's processed units
  int32_t most_unit_symbols = 0;   // the most symbols any unit had
  std::uint8_t per_unit = 0;       // the section writes its per-unit part
};

// The words the section reads: the file's line total, the most symbols of a unit, the per-unit mark.
statistics_words& listing_statistics();
// Writes the section on the listing unit.
void list_statistics(int32_t& unit);
// Back to the start values (tests start each case clean).
void statistics_seam_reset();

}  // namespace lor
