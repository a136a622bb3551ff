// Iflist: pairs every IF of the current program unit with its closer in one lexical pass, then
// answers which IF a closer closes and which closer closes an IF without walking the statements
// again. Any closer (13 end logical IF, 20 END IF) closes the innermost open IF of either kind
// (12 logical IF, 17 block IF); ELSE IF and ELSE play no part. Pairs are kept newest-closed first.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// One IF and its closer. On the open stack `link` is the cell above and `down` the cell below; on
// the pair list `link` is the next pair and `down` is nil.
struct if_pair_cell {
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;  // nil while open
  if_pair_cell* link = nullptr;
  if_pair_cell* down = nullptr;
};

// Sets the flag, empties the stack and the list, then builds the pairs.
void iflist_module_init();
bool iflist_initialised();
// Empties the stack and the list and pairs the unit's IFs; reports "more IFs than ENDIFs in
// program unit" when IFs stay open. Returns iflist_list_end's result.
if_pair_cell* iflist_build();
// The IF paired with the closer E, or nil.
statement_record* iflist_matching_if(const statement_record* e);
// The closer paired with the IF S, or nil.
statement_record* iflist_matching_end_if(const statement_record* s);
// Frees every pair cell and empties the list.
void iflist_free();
// The stack steps: an opener is pushed; a closer pops the top and is stored in it ("endif
// encountered with empty stack" when nothing is open).
void iflist_push(statement_record* s);
void iflist_pop_match(statement_record* e);
// Walks the pair list to its end; nil.
if_pair_cell* iflist_list_end();

// Back to the start state (tests start each case clean).
void iflist_module_reset();

}  // namespace lor
