// Options of kind list: values made of letters or keywords, each of which switches one flag cell
// of a family on or off, and the NO-forms that clear a family. A value first resets the option's
// family (every cell 0, SUPPRESS 1, with state 1); each letter or keyword then sets its cell (1,
// SUPPRESS 0, with state 2); a NO-form clears the cells (0 with state 3). DIRECTIVES and
// NODIRECTIVES also take family/name pairs, kept in option_cells.directive_pairs.
#pragma once
#include <cstdint>

#include "options/option_table.hpp"

namespace lor {

// The letters of LISTOPTIONS that choose the listing sections, and their flag cells.
enum listoptions_letter : int32_t {
  listoptions_c = 6,   // symbol table and notations
  listoptions_k = 8,   // options used
  listoptions_l = 12,  // loop table
  listoptions_n = 9,   // unit-name lines
  listoptions_p = 11,  // statistics
  listoptions_s = 13,  // loop summary
  listoptions_d = 78,  // d, o and t only set their cells
  listoptions_o = 10,
  listoptions_t = 14,
};

// Applies current_option (a row of kind list) with the token fields.
void opt_apply_keyword_option();

// The position (from 1) of the first place in text where keyword (without its trailing blanks)
// stands, compared byte for byte; -1 when none. The search ends where the rest of text is blank.
int32_t opt_find_keyword(counted_string text, counted_string keyword);

// Splits the value at the separators into names; every two names form a (family, name) pair that
// is switched on, or off when remove is true; a trailing odd name is ignored. True when the value
// held a separator. A directive name longer than 25 characters is refused (200519).
bool opt_apply_directive_pairs(counted_string value, bool remove);
void opt_directive_pair_on(counted_string family, counted_string name);
void opt_directive_pair_off(counted_string family, counted_string name);
void opt_directive_pairs_all_on();
void opt_directive_pairs_all_off();

}  // namespace lor
