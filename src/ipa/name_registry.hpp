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

struct namereg_entry {
  int32_t code = 0;
  int32_t value = 0;
  std::string name;
  std::vector<std::string> names;  // code 5: the static variables' names, the newest first
};

void namereg_module_init();
bool namereg_initialised();
// A new entry, first in the registry (initialising the module on first use).
namereg_entry& namereg_add(counted_string name, int32_t code, int32_t value);
// The newest entry with an equal name, or null.
const namereg_entry* namereg_find(counted_string name);
// Back to the start values (tests start each case clean).
void name_registry_seam_reset();

// --- Unit entries. ---
//
// Seam: the separation of a unit's entries (the dispatch GO TO, moving the ENTRY statements, the
// entry table and the selection of one entry) is not built. A unit with ENTRY statements answers 0
// (it is kept whole, and the library pass refuses it for its ENTRY statement); the C front end
// makes no ENTRY statement, so a C unit has one heading and answers 1.

void unit_entries_module_init();
bool unit_entries_initialised();
void unit_entries_module_clear();
// The entry symbol of a heading expression: its left operand of operator 4, or the right operand
// of a left operand of operator 197; else 0.
int32_t unit_entry_symbol(const expression_node* heading);
// Whether the headings' argument lists allow separate entries: every list equal, or no argument
// unsafe (bit 0x400000 of its first attribute word, a dummy procedure, a C type without size).
bool unit_entries_compatible();
// Number of headings of a compatible unit without ENTRY statements (see above), else 0.
int32_t unit_entries_count();

}  // namespace lor
