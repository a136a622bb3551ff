// Generated names, labels and dimension records of the symbol table.
//
// Before a unit is printed every unnamed symbol in reach gets a name no other symbol in reach
// uses: "_L" + a two-letter prefix chosen by its type + a counter (_Lii1), or "_L" + the name of
// the symbol it was copied from + a counter (_Lx1), or for labels "l" + a number (l2). A counter
// is incremented before each use; when head and digits would pass the name length limit the head
// is cut from the right, never the digits.
//
// Array bounds live in dimension extension records: symbols of class 19 holding seven bound
// pairs each, chained through their type word. The array holds its rank and its first record.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "ir/symutil.hpp"

namespace lor {

// The caller-side form of bounds: a count and that many pairs.
struct bound_pair_list {
  int32_t count = 0;
  bound_pair* pairs = nullptr;
};

// The name length limit of generated names: the larger of the name-length switch and the name
// buffer length.
int32_t sym_name_length_limit();

void sym_name_unnamed();
// Gives one symbol a name when it has none; nil for classes 8 and 19.
symbol_record* sym_ensure_name(int32_t number);
// A name by the symbol's type, entered in name space 0.
void sym_gen_name_for_type(int32_t& handle, int32_t type_code, int32_t number);
// The core of every generated name: "_L" + prefix + the next free counter value, entered in the
// name space with the symbol as its value.
void sym_gen_name(int32_t& counter, counted_string prefix, int32_t& handle, int32_t number, int32_t name_space);
void sym_gen_counters_reset();

// A free label name entered in name space 5 with the symbol as its value; returns the handle.
int32_t sym_enter_free_label_name(int32_t number);
// Increments the label counter and appends its digits behind the buffer's length (at most up
// to its capacity).
void label_number_append(char* buffer, int32_t capacity, int32_t& length);
// A label symbol (class 18, type = the label value) at level 0 in the outermost scope's chain.
int32_t sym_new_label(int32_t label_value);

// Searches a free name from a base: base, base1 .. base9, base10 ... up to max_len characters,
// then (unless no_shorten, and while the base has two characters or more) with the base one
// character shorter. A name is free when no name space of the mask holds it. The result buffer
// holds result_capacity characters (max_len is held to it).
bool sym_suffix_search(counted_string base, int32_t base_length, char* result, int32_t result_capacity,
                       int32_t& result_length, int32_t max_len, std::uint8_t no_shorten, std::uint32_t mask);
// A new symbol with a free name made from the base (max_len -1: the name length limit); without
// one, the internal error "symutil: cannot create new name".
void sym_create_unique(counted_string base, symbol_record*& record, int32_t name_space, int32_t max_len);

// --- Dimension records. ---

// Gives an array its rank and enough extension records, all bounds (0, 0).
void sym_set_rank(int32_t number, int32_t rank);
// Stores min(rank, list count) pairs into the existing extension records.
void sym_set_bounds(int32_t number, const bound_pair_list& list, int32_t rank);
// The rank (0 for a scalar, and then nothing more); with a capacity, min(rank, capacity) pairs, or
// (0, 0) pairs when the array has no extension records.
void sym_get_bounds(int32_t number, bound_pair_list& list, int32_t& rank);
int32_t sym_highest_rank_seen();

// Used by the symbol table's set-up.
void sym_names_globals_init();
void sym_names_reset_for_file();

}  // namespace lor
