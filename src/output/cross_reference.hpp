// Cross-reference section: one row per variable or common block of the unit with its type, class and
// storage names, under the title "CROSS REFERENCE TABLE", a heading and a line of hyphens, followed
// by the abbreviations of the source-program references. Kernel control runs the initialiser when
// it has not run, writes the table and marks the module not initialised again, so each unit starts
// clean.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

void list_symbol_table_init();
bool list_symbol_table_initialised();
void list_symbol_table_clear_initialised();
void list_symbol_table(int32_t& unit);

// The three columns of a row: the type name of a type code ("" for codes 10 and above 27), the
// class name ("Array" for shape 1; "" for class 19 and unknown classes) and the storage text.
counted_string list_symbol_type_name(int32_t type_code);
counted_string list_symbol_class_name(int32_t symbol_class, int32_t shape);
counted_string list_symbol_storage(int32_t symbol);

// Copies count 32-bit words from one array to another (nothing calls it).
void list_copy_words(const int32_t* from, int32_t* to, int32_t count);

// The listing modules' own initialiser: sets its flag and clears twelve words that nothing reads.
void listing_words_init();
bool listing_words_initialised();
const int32_t* listing_words();
constexpr int32_t listing_word_count = 12;

// Back to the start values (tests start each case clean).
void cross_reference_module_reset();

}  // namespace lor
