// Inline and IPA option resolution: expands the universe lists against the file system (a
// directory becomes the C sources or libraries it holds), checks the universe and routine lists for
// duplicates and shared names, turns an INLINE_OPTIMIZE or IPA_OPTIMIZE level into the settings it
// implies, switches inlining or IPA on when a detail option was given, and reports the
// combinations that exclude each other.
#pragma once
#include <cstdint>

#include "options/option_table.hpp"

namespace lor {

// Kinds of routine list for opt_check_routine_list.
enum routine_list_check_kind : int32_t {
  routine_list_inline = 0,
  routine_list_noinline = 1,
  routine_list_ipa = 2,
  routine_list_noipa = 3,
};

// Builds and checks the four universe lists.
void opt_check_universe_lists(bool report);
// Expands one universe list in place (a directory entry becomes its matching names); the cell is
// the option's flag cell.
void opt_build_universe_list(name_list& list, int32_t cell, bool report);
// Routine lists, optimization levels and the implied switches.
void opt_check_inline_ipa(bool report);
void opt_check_routine_list(const name_list& list, int32_t kind, bool report);
// Defaults of the group resolvers.
void opt_resolve_library_create();
void opt_resolve_inline_ipa();

}  // namespace lor
