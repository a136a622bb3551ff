// Cpdata: the C layer's source line map, the physical line on which each symbol was declared, the
// stack of member-alignment values, and the printer's first-line flag.
//
// The line map turns a physical line of the preprocessed input back into the source file name and
// line that the line directives in force give for it. The C scanner appends one entry per line
// marker it reads; entries come in the order of the input, so their first lines rise. Until the
// map holds an entry a line is given back unchanged with a name of two blanks (length 2). Source
// lines are computed in 64 bits and clamped to the int32 range, so a marker near INT32_MAX never
// makes later lines wrap to negative numbers.
//
// The map, the declaration lines and the member-alignment stack start again with every input
// file (srcline_start_file); the declaration-line table keeps its capacity for the whole run.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t srcline_name_field_length = 512;
// The input-file entry keeps at most this many characters of the kernel's input name.
constexpr int32_t srcline_input_name_limit = 255;

// --- The line map. ---

// Appends an entry: from physical line first_line on, source line = physical line + offset, in the
// file of that name (copied; at most 511 characters are kept).
void srcline_add(int32_t first_line, int32_t offset, counted_string name);

// The source line and file name of a physical line: the first entry whose successor starts after
// the line (the last entry when none does). The name is copied into the caller's field of
// name_size characters, cut or blank-padded; name_length receives the name's own length.
void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length);

// Empties the map.
void srcline_clear();
// The number of entries.
int32_t srcline_count();

// Adds the entry (first line 0, offset 0) for the kernel's input file, named by the switch block's
// input-name field up to its first blank (at most 255 characters).
void srcline_add_input_file();

// The source file the first line marker of the kernel's input names (the user's file the input
// was preprocessed from): empty when the map holds no marker, or was not started for the input the
// switch block now names.
std::string srcline_marked_source_name();

// At the opening of each input file: empties the map, adds the input-file entry, forgets every
// declaration line and restarts the member-alignment stack at depth 1 with its start value (member_alignment_start_value).
void srcline_start_file();

// --- Declaration lines. ---

constexpr int32_t symbol_decl_line_none = -1;
constexpr int32_t symbol_decl_lines_initial_capacity = 100;

// Stores the physical line of the symbol's declaration. A symbol above the capacity first grows
// the table to (symbol / 500) * 500 + 500 entries, the new ones -1. Numbers below 1 are ignored.
void symbol_decl_line_set(int32_t symbol, int32_t line);
// The physical line of the symbol's declaration; -1 when none is recorded.
int32_t symbol_decl_line(int32_t symbol);
int32_t symbol_decl_lines_capacity();
// At the start of a unit's parse: the entries of the symbols the previous unit made that no
// longer exist, numbers from_count + 1 up to the smaller of to_count and the capacity, become -1.
// from_count is the current symbol count, to_count the count before the previous unit ended.
void symbol_decl_lines_release(int32_t from_count, int32_t to_count);

// --- The member-alignment stack: 100 entries, depth 1 to 100; the entry at the depth is the
// current member alignment in bytes. ---

constexpr int32_t member_alignment_stack_size = 100;

// 1 when member_alignment_one is on, else the STRUCT_ALIGN option's value (16, the host's largest
// natural alignment, when not given).
int32_t member_alignment_start_value();
// Sets the current entry.
void member_alignment_set(int32_t alignment);
// Copies the current value one level up; at depth 100 nothing changes.
void member_alignment_push();
// One level down; at depth 1 nothing changes.
void member_alignment_pop();
int32_t member_alignment_current();
int32_t member_alignment_depth();

// --- The first-line flag: set from start-up until the C printer has written its opening line
// directive. ---

bool cpdata_first_line_pending();
void cpdata_first_line_clear();

// --- Life. ---

// The module initialiser: runs the C type table's initialiser (cpdata_symbol_types_module_init), then makes
// the declaration-line table (capacity 100, all -1) and the member-alignment stack (depth 1, its
// start value), sets the first-line flag and empties the line map.
void cpdata_module_init();
bool cpdata_initialised();
// Back to the start state, before the initialiser ran (tests start each case clean). The C type
// table keeps its own reset.
void cpdata_module_reset();

}  // namespace lor
