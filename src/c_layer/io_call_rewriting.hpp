// Iostrength: the rewriting of formatted I/O calls into calls of the I/O runtime, and the two
// file-level flags that tie it to the C printer.
//
// Seam until the I/O rewriting is built: no call is ever rewritten, so lio_calls_generated stays
// clear, and cprint_lio_includes writes nothing. The flags themselves are real: kernel control
// clears both at the start of each file, the rewriting sets the first, the unit printer the second.
#pragma once

namespace lor {

// Set when I/O runtime calls were generated since the start of the current input file.
bool lio_calls_generated();
void lio_set_calls_generated(bool value);

// Set when the include lines of the I/O runtime were written into the compile output of the file.
bool lio_includes_written();
void lio_set_includes_written(bool value);

// Writes the two include lines of the I/O runtime on the C output line buffer (seam: nothing).
void cprint_lio_includes();

// Both flags clear, as at the start of a file (tests start each case clean).
void lio_file_flags_reset();

}  // namespace lor
