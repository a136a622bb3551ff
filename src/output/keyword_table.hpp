// The printer operator and keyword table: for every expression operator code (0..266) the text a
// printer writes for it, its precedence and whether it stands before its single operand, and
// whether the C printer writes blanks around it. Built once at start-up, read-only afterwards.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t print_keyword_rows = 267;         // operator codes 0..266
constexpr int32_t print_keyword_text_length = 12;  // characters of a row's text field

struct print_keyword_row {
  char text[print_keyword_text_length];  // blank-padded; only the first printed_length are printed
  int32_t printed_length = 0;            // 0..12
  std::uint8_t prefix = 0;               // 1: written before its single operand
  int32_t precedence = 0;                // higher binds tighter; 0 takes no part
  std::uint8_t spaced = 0;               // 1: a blank before and after while operator spacing is on
  std::uint8_t defined = 0;              // 1 once the row has been set
};

// Builds the whole table: every row undefined, then the operator and keyword rows.
void print_keyword_table_init();
bool print_keyword_table_initialised();
// Sets one row: the text cut or blank-padded to 12 characters, a printed length of 0 standing for
// the text's length; marks the row defined. A code outside 0..266 is ignored.
void print_keyword_set(int32_t code, counted_string text, int32_t printed_length, std::uint8_t prefix,
                       int32_t precedence, std::uint8_t spaced);
// The row of an operator code; a code outside 0..266 reads as an undefined row.
const print_keyword_row& print_keyword_table(int32_t code);
// The printed form of a row: its first printed-length characters.
counted_string print_keyword_text(int32_t code);

// Forgets the table (initialised flag clear, every row undefined); tests start each case clean.
void keyword_table_module_reset();

}  // namespace lor
