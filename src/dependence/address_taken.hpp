// Pointer analysis's address lists: the symbols whose address the program takes, and the symbols
// that hold addresses which are dereferenced (address-valued). The C front end fills them while
// parsing (every operand of '&', every array that decays to a pointer, every file-level variable);
// pointer analysis, the temporary substitution, the side-effect pass and the loop conversions
// read them.
//
// A missed entry would let a phase treat storage reached through a pointer as unaliased, so the
// notes err on the side of "taken": a symbol whose address may escape is noted.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct statement_record;

// Whether the symbol's address may be taken: with the pointer-analysis switch on, a static symbol
// or a variable declared at scope level 0 always; then the symbol, or for a symbol that stands for
// an expression (flag_expansion with a value expression) also that expression's base symbol, has
// an address-taken entry. Numbers outside the symbol table count as taken.
bool ptr_symbol_is_address_taken(int32_t symbol);
// Whether the pointer may designate storage of the symbol. Until pointer analysis computes
// address lists: whether the symbol's address may be taken.
bool ptr_may_reference(int32_t pointer, int32_t symbol);
// Puts the symbol on the address-taken list (once); numbers below 1, typedef names and symbols
// that are known not to be variables are ignored.
void ptr_note_address_taken_symbol(int32_t symbol);
// Notes every variable of the statements first .. last (lexical order, both included) whose
// address an expression takes without '&': an array (or a member of a structure, an element of an
// array) used as a value decays to the address of its base variable.
void ptr_note_decayed_arrays(const statement_record* first, const statement_record* last);
// Puts the symbol on the address-valued list (once); numbers below 1 are ignored.
void ptr_address_valued_entry(int32_t symbol);
bool ptr_symbol_in_address_valued_list(int32_t symbol);
// Whether the symbol was noted as address-taken (the list itself, not the conservative answer).
bool ptr_symbol_noted_address_taken(int32_t symbol);
// The lists in the order the symbols were noted.
const std::vector<int32_t>& ptr_address_taken_list();
const std::vector<int32_t>& ptr_address_valued_list();
// Empties both lists (a new input file, and tests).
void ptr_address_lists_clear();

// The pair list: pairs of objects that a "distinct" pragma declares distinct (an indirect object
// is the one the symbol points to). Kept for pointer analysis, which does not read it yet.
struct ptr_distinct_pair {
  int32_t a = 0;
  int32_t b = 0;
  bool a_indirect = false;
  bool b_indirect = false;
};
// Pushes a pair on the list unless a equals b with equal flags.
void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect);
// Removes the pairs that name a symbol above the mark (a unit's start), and the address-taken
// entries of those symbols: their numbers go to the next unit's symbols.
void ptr_prune_pairs(int32_t mark);
// The pairs in the order they were pushed (the latest last).
const std::vector<ptr_distinct_pair>& ptr_pair_list();
void address_taken_module_reset();

}  // namespace lor
