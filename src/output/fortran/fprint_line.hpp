// Fixed-width line buffer of the Fortran-syntax printer: a 72-column line filled piece by piece and
// continued on a new line when a text does not fit.
//
// Seam until the Fortran-syntax printer's line layer is built: the buffer keeps its lines in memory
// (no output selection, margin, label or continuation mark); only the loop table's line ranges write
// into it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t fprint_line_width = 72;

// Appends the text; a text that does not fit the rest of the line starts a continuation line first.
void fprint_line_append(counted_string text);
// Ends the current line and starts a continuation line.
void fprint_line_continue(bool inside_text);
// Columns used on the current line.
int32_t fprint_line_column();
// The lines ended so far and the current line (inspection).
const std::vector<std::string>& fprint_line_done();
std::string fprint_line_current();

// Back to the start values (tests start each case clean).
void fprint_line_module_reset();

}  // namespace lor
