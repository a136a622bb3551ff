// Virtual lines: virtual line numbers (lines of the preprocessed input) back to real files and lines.
//
// Lookups ask the C layer's line map (srcline_lookup) for the real line and file name of a
// virtual line, through vln_hooks since the C layer sits above, and intern the name in the
// file-name store. Beside them the module keeps an ordered
// map of intervals from virtual lines to real lines and files, between a low sentinel (first
// virtual line 0) and a high one (2147483647), with operations that cut a run of intervals out and
// paste it back at another virtual line. The map is built for each input file by vln_reset.
#pragma once
#include <cstdint>

#include "foundation/file_names.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t vln_high_line = 2147483647;
constexpr int32_t vln_name_field_length = 512;  // the longest file name a lookup keeps

// The C layer's line map, installed by kernel control. Empty: a virtual line is its own real line,
// in a file whose name is two blanks (what the map answers for a line it has no entry for).
struct vln_hooks_type {
  void (*line_map_lookup)(int32_t line, int32_t& source_line, char* name, int32_t name_size,
                          int32_t& name_length) = nullptr;
};
extern vln_hooks_type vln_hooks;
constexpr int32_t vln_per_chunk = 5;

struct vln_interval {
  vln_interval* next;      // the interval with the next higher first virtual line; nil after the last
  vln_interval* previous;  // nil before the first
  int32_t visit_stamp;     // stamp of the last walk that passed it
  int32_t first;           // the first virtual line it covers
  int32_t real_line;       // the real line of that first virtual line
  const file_name_chunk* file;  // the real file; nil for none
};

// Virtual line 0 gives real line 0 and no file; any other the line map's line and interned name.
void vln_real_ref(int32_t virtual_line, int32_t& real_line, const file_name_chunk*& file);
// vln_real_ref and the file's text record (nil for no file).
void vln_lookup(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record);
// vln_lookup, and whether the file differs from that of the previous call, which is remembered.
// Virtual line 0 has no file: it reports no change and leaves the remembered file as it is.
void vln_lookup_note_file(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record,
                          bool& changed);
// vln_lookup, and the count of intervals before the cursor that map to the same real line (plus
// one when the line before the lowest of them also gives that line and file).
void vln_lookup_count(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record, int32_t& count);

// Records that virtual line v maps to real line r in the current file. Another real line or file
// for a v that already has an interval is the internal error "vln_conflict", which stops the run.
void vln_map(int32_t v, int32_t r);
void vln_map_named(int32_t v, int32_t r, counted_string file_name);
void vln_map_ref(int32_t v, int32_t r, const file_name_chunk* file);

// Detaches the intervals that begin within v + 1 .. v + n - 1, renumbered from v, as one list
// (nil when none qualifies). The sentinels are never detached.
void vln_cut(int32_t v, int32_t n, vln_interval*& list);
// Links a detached list back in at v, renumbered by adding v.
void vln_paste(int32_t v, vln_interval*& list);

// Builds the map for the current input file when none exists.
void vln_reset();
// Frees every interval and deregisters "real_ref"; no map, no current or previous file.
void vln_release();
// Registers "real_ref"; no map.
void vln_begin();
// Start-up: sets up the file-name store first when it is not yet.
void vln_module_init();
// The initialiser of the module of the interval records, which has no other state.
void vln_types_init();

// Test view: the low sentinel (nil without a map), the cursor, the input file's interned name.
const vln_interval* vln_low_sentinel();
const vln_interval* vln_cursor();
const file_name_chunk* vln_input_file();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void vln_module_reset();

}  // namespace lor
