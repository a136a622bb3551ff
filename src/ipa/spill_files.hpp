// Routine spill files: when routines are taken from source files and no library is being
// created, each accepted routine is written to a temporary file of its own (the routine's full
// name is the logical name) and read back into expansion_state when an expansion needs it.
//
// The layout is headerless: nine counts (symbols, statements, L, expressions, root block, highest
// block, first statement, first COMMON block, original loops), the symbols (name locators 0), the
// statements, the successor and the predecessor links, the expressions, the blocks, max(loops, 1)
// loop records, the names (a length and the characters per symbol), the cell count, the cells and
// the cell index. The tables are the library's numbered records, so both encodings agree. A spill
// that cannot be read whole or fails the library's checks is an I/O error (status 6): the file is
// the kernel's own, so damage means the run cannot be trusted.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
struct library_routine;

// Writes the current unit; the too-long flag becomes the entry flag. False (nothing written) when
// the temporary-file table refuses a new entry.
bool lib_spill_unit(counted_string name, bool too_long);
// Loads the newest spill of the name into expansion_state; false when there is none, when
// refuse_flagged is set and the entry was flagged, or when rebuilding the C types failed.
bool lib_reload_unit(counted_string name, bool refuse_flagged);
bool lib_find_and_reload_call(expression_node* tree);

// The spill layout of a routine, and a routine from that layout (null when it is not whole and
// consistent).
std::vector<std::uint8_t> lib_spill_image(const library_routine& routine);
std::unique_ptr<library_routine> lib_parse_spill(const std::vector<std::uint8_t>& image);

// Where each spilled routine came from: the input file (as named), the source file its first line
// marker names (empty without one), and whether the routine, or a file-scope symbol it uses, has
// internal linkage; such a routine serves only units of that file.
struct spill_origin {
  std::string routine;
  std::string file;
  std::string source;
  bool internal_linkage = false;
};
// Notes the routine as one of the input file the kernel now reads.
void lib_note_spill_origin(counted_string routine, bool internal_linkage);
// The newest note for the routine's name, or null.
const spill_origin* lib_spill_origin(counted_string routine);
// Whether the routine came from the file the kernel now reads, as the user sees it: the two input
// files, or the source files their line markers name, are one file (one file on disk when both
// names can be looked up, else one name). So a caller in the preprocessed copy of a.c takes a.c's
// static routines, whether the routines were read from a.c or from a preprocessed copy of it, and
// never b.c's.
bool lib_spill_origin_is_input(const spill_origin& origin);
void spill_files_reset();

}  // namespace lor
