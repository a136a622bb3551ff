// Scopes and implicit typing of the symbol table.
//
// Symbols are grouped into nested scopes: the outermost scope (level 0) of the file and one inner
// scope for every block the C parser opens. A scope_record holds its chain of symbols (linked
// through scope_next, newest first) and, while an inner scope is open, the saved values of the
// table state that an inner scope may change. The live values are module state here; a new scope
// starts with its enclosing scope's live values, and its record only receives them when a deeper
// scope is entered or another scope is switched to.
//
// The implicit-type table gives an undeclared name the type of its first character.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t scope_list_head_count = 28;
constexpr int32_t list_head_common_blocks = 1;  // the list head of the common-block symbols
constexpr int32_t implicit_entry_count = 256;
constexpr int32_t unit_name_length_max = 63;

struct implicit_type_entry {
  int32_t type = 0;          // type_code given to an undeclared name beginning with the character
  int32_t mode = 0;          // 0 by default; 1 or 3 when a range setting says so
  std::uint8_t is_default = 0;   // 1 while the character keeps its default typing
  std::uint8_t is_default2 = 0;  // set together with is_default by the defaults
  std::uint8_t set_here = 0;     // 1 when a type was given in the current scope
  std::uint8_t unused = 0;
  int32_t length = 0;            // character length given with a character type
  std::uint8_t length_flag = 0;  // copied into a character-typed symbol as flags2 bit 22
};

// The state that scopes of kinds 2 and 3 hand outward on leaving (others take it back from the
// enclosing scope).
struct scope_counts {
  int32_t list_heads[scope_list_head_count] = {};  // the C layer's list heads
  int32_t common_block_count = 0;
  int32_t equivalence_group_count = 0;
  int32_t special_symbol = -1;  // compared against by the C layer and the output; -1 none
};

// The current unit's identity and implicit typing, restored from the enclosing scope on leaving.
struct scope_unit_state {
  implicit_type_entry implicit_types[implicit_entry_count];
  int32_t unit_class = 4;
  int32_t unit_name_length = 5;
  fixed_string<unit_name_length_max> unit_name{cs("_MAIN")};
  int32_t unit_routine_symbol = 0;
};

struct scope_record {
  int32_t level = 0;               // 0 for the outermost scope
  int32_t chain_head = 0;          // first symbol of the chain; 0 empty
  int32_t saved_symbol_count = 0;  // the symbol count when the state was last saved
  scope_record* child = nullptr;   // the inner scope while one is open
  scope_record* parent = nullptr;  // nil for the first record
  int32_t kind = 0;                // 0 a C block; kinds 2 and 3 hand their counts outward
  scope_counts saved_counts;
  scope_unit_state saved_unit;
};

// --- Live state. ---

scope_record* current_scope();
scope_record* outermost_scope();
int32_t current_scope_level();
// The depth that the program-unit queue has entered.
int32_t& scope_depth();
scope_counts& sym_live_counts();
scope_unit_state& sym_live_unit();

// --- Scopes. ---

void scope_enter(int32_t kind);
// Closes the current scope (new_head 0) or only gives it a new chain head. Without finish the
// chain's named symbols give their names up; with finish every symbol also gets implicit typing,
// the scalar shape where it has none, and level 0. keep holds the record for a later switch.
void scope_leave(int32_t new_head, bool flag, bool finish, bool keep);
void scope_switch(scope_record* target);
// Closes scopes from the variable's level down to the target level, releasing after each close
// the symbols above the remaining scope's saved count; then the variable := target.
void scope_pop_to_level(int32_t& level, int32_t target);
// Moves a symbol one level out, or to level 0 (giving up its name).
void sym_lower_scope(int32_t number, bool to_outermost);
void sym_move_to_scope(int32_t number, scope_record* source, scope_record* target);

// --- Members of the outermost chain. ---
// The members the outermost scope's chain holds, kept by number so that a question about one
// symbol does not walk the file's chain. scope_outermost_stamp() reads the chain's changes since
// the last call and answers a stamp of the present state; scope_outermost_holds(n, stamp) tells
// whether symbol n was on the chain at that stamp (as far as the chain still holds it). Links made
// at the head and cuts of the head part are followed by themselves; every other change of a chain
// (a symbol taken out under the head, a new head that is not such a cut) reports itself with
// scope_chain_changed, and the next stamp reads the chain again in full.
std::uint64_t scope_outermost_stamp();
bool scope_outermost_holds(int32_t number, std::uint64_t stamp);
void scope_chain_changed(const scope_record* scope);

// --- Implicit typing. ---

void sym_apply_implicit_type(int32_t number);
void sym_implicit_defaults();
// Sets the characters first..last (first blank: last only). Mode 0 gives them the type, length
// and length flag; conflict becomes 1 when a character set before in this scope is set again.
void sym_implicit_set_range(char first, char last, int32_t mode, int32_t type, int32_t length,
                            std::uint8_t length_flag, std::uint8_t& conflict);

// Used by the symbol table.
void scopes_globals_init();
void scopes_reset_for_file();
void scopes_forget_for_tests();
// The newest symbol (the head of the current chain) moves to level 0 at the head of the
// outermost scope's chain.
void sym_move_newest_to_outermost(int32_t number);
// Before symbols above the count are freed: the chains of the scopes from the current one outward
// (unless the caller has cut them already) and the common-block lists (live and saved) drop them.
void scopes_drop_symbols_above(int32_t count, bool walk_chains = true);
// The saved symbol counts of the scopes from the current one outward become at most the count.
void scopes_lower_saved_counts(int32_t count);

}  // namespace lor
