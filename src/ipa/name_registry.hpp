// Unit entry variants and the name registry.
//
// The registry: routine names, each with a reason code and a value, filled by the library pass
// (one entry per routine it refuses) and consulted by the expansion; the newest entry is found
// first and names compare as blank-padded strings.
//
// Unit entries: a unit with several entry points (its heading and ENTRY statements) is rewritten
// so that each entry reaches its code through one dispatch GO TO, and is then turned, entry by
// entry, into a single-entry routine that the library pass saves under that entry's name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;

struct name_registry_entry {
  int32_t code = 0;
  int32_t value = 0;
  std::string name;
  std::vector<std::string> names;  // code 5: the static variables' names, the newest first
};

void name_registry_module_init();
bool name_registry_initialised();
// A new entry, first in the registry (initialising the module on first use).
name_registry_entry& name_registry_add(counted_string name, int32_t code, int32_t value);
// The newest entry with an equal name, or null.
const name_registry_entry* name_registry_find(counted_string name);
// Back to the start values (tests start each case clean).
void name_registry_seam_reset();

// --- Unit entries. ---
//
// A unit with ENTRY statements (kind 128) is rewritten so that every entry reaches its code through
// a GO TO: the unit heading is followed by the dispatch GO TO into the heading's code, then by each
// ENTRY statement (moved there from its place) with a GO TO back to that place, where a target and
// a CONTINUE now stand. unit_entries_select then turns the unit into the single-entry routine of one
// entry, or restores every entry. The flow source leads to every entry statement. An ENTRY that
// carries a label keeps it at its old place (on the target and the CONTINUE) so that jumps to it go
// on reaching the code there.

struct statement_record;

struct unit_entry_record {
  statement_record* heading = nullptr;      // the unit heading or an ENTRY statement
  expression_node* expression = nullptr;    // its heading expression (operator 196)
  statement_record* go_to = nullptr;        // the GO TO that leads from the entry into the code
  statement_record* target = nullptr;       // where that GO TO led when the table was made
  int32_t symbol = 0;                       // the entry's symbol
};

struct unit_entry_table {
  int32_t count = 0;
  int32_t unit_kind = 0;  // the heading's kind: 129 function, 130 program, 132 subroutine
  std::vector<unit_entry_record> entries;  // in the order of the statements
};

void unit_entries_module_init();
bool unit_entries_initialised();
void unit_entries_module_clear();
// The entry symbol of a heading expression: its left operand of operator 4, or the right operand
// of a left operand of operator 197; else 0.
int32_t unit_entry_symbol(const expression_node* heading);
// Whether the headings' argument lists allow separate entries: every list equal, or no argument
// unsafe (bit 0x400000 of its first attribute word, a dummy procedure, a C type without size).
bool unit_entries_compatible();
// Number of headings of a compatible unit, whose ENTRY statements are then moved behind the
// dispatch GO TO (see above); 0 for incompatible entries, and for ENTRY statements in a unit
// without a function, program or subroutine heading (both left unchanged).
int32_t unit_entries_count();
// The table of the n entries of a unit that unit_entries_count rewrote.
unit_entry_table unit_entries_table(int32_t n);
// Makes entry k (1 <= k <= count) the unit's only entry, under its name and with its arguments;
// any other k restores every entry (in the dispatch layout).
void unit_entries_select(unit_entry_table& table, int32_t k);

}  // namespace lor
