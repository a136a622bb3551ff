// The data of the command-line option table (377 rows for 159 option numbers), the cells and
// ranges of the integer options and the start values of the integer cells. The option table
// module builds its sorted table from these rows.
#pragma once
#include <cstdint>

namespace lor {

// Kinds of option; the words are those the option messages use.
enum option_kind : int32_t {
  opt_kind_file = 0,
  opt_kind_list = 1,
  opt_kind_integer = 2,
  opt_kind_boolean = 3,
};

constexpr int32_t option_row_count = 377;
constexpr int32_t option_number_count = 159;
constexpr int32_t option_flag_cell_count = 213;
constexpr int32_t option_int_cell_count = 54;

struct option_row_data {
  const char* name;        // upper case
  int32_t option_number;   // all names of one option share it
  int32_t cell;            // flag cell (file, boolean), integer cell (integer), -1 (list, ERROR)
  std::uint8_t form_flag;  // 1 positive form, 0 NO-form (boolean and integer kinds)
  int32_t kind;            // option_kind
};

// Ascending order of the lower-cased names ('_' sorts before the letters, a prefix first).
extern const option_row_data option_rows[option_row_count];

// An integer option: its cell, the cell of its second value (-1 none) and the range every value
// must lie in (INT32_MIN / INT32_MAX: no bound); a non-zero `allowed` lists the only values taken.
struct integer_option_rule {
  int32_t option_number;
  int32_t cell;
  int32_t second_cell;
  int32_t low;
  int32_t high;
  int32_t allowed[4];
};
constexpr int32_t integer_option_rule_count = 51;
extern const integer_option_rule integer_option_rules[integer_option_rule_count];
// The rule of an integer option, or null.
const integer_option_rule* integer_option_rule_for(int32_t option_number);

extern const int32_t integer_cell_starts[option_int_cell_count];

}  // namespace lor
