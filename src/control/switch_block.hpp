// The switch block: the one global record of option switches that every subsystem reads.
// Byte switches are 0/1 flags, word switches signed 32-bit values. The defaults are those after
// start-up; the option layer overwrites them from the command line.
//
// This record holds the switches the run-time foundation and the IR read so far; the option
// subsystem completes it with the rest of its switches and their default initialisers.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t switch_file_name_length = 256;

struct switch_block_type {
  // Type sizes in bytes (host LP64 model).
  int32_t integer_size = 4;          // option 69
  int32_t type_size_12 = 1;          // size words of type codes 12, 13, 15, 17, 18, 19
  int32_t type_size_13 = 2;
  int32_t type_size_15 = 8;
  int32_t type_size_17 = 4;
  int32_t type_size_18 = 8;
  int32_t type_size_19 = 16;
  int32_t logical_size = 4;          // option 70
  int32_t real_size = 4;             // option 99
  int32_t double_size = 8;
  int32_t complex_size = 8;
  int32_t double_complex_size = 16;
  int32_t pointer_size = 8;
  int32_t autodouble_real_mode = 3;     // option 81
  int32_t autodouble_complex_mode = 3;  // option 78
  int32_t type2_letter_mode = 1;     // selects the type letter of type code 2 (0, 1 or 2)
  std::uint8_t plain_char_unsigned = 0;

  // Symbols and names.
  int32_t name_length = 31;
  std::uint8_t statistics_on = 0;
  std::uint8_t scoped_lookup = 1;

  // Target truth model.
  int32_t logical_model = 1;      // option 97
  int32_t true_value_form = 0;    // option 98
  int32_t false_value_form = 0;

  std::uint8_t assertions_on = 1;
  std::uint8_t power_switch = 0;
  std::uint8_t fold_through_int_switch = 0;
  std::uint8_t concurrentize_switch = 0;
  std::uint8_t question_switch = 0;
  std::uint8_t question_test_switch = 0;

  std::uint8_t parallel_runtime = 1;
  int32_t descriptor_dim_bytes = 0;
  int32_t descriptor_base_bytes = 0;

  std::uint8_t system_builtins = 1;
  std::uint8_t restrict_lookup = 0;
  std::uint8_t byte_order_swapped = 0;
  std::uint8_t no_clamp = 0;

  // Messages, listing and files.
  std::uint8_t ipa_mode = 0;
  std::uint8_t compile_output_on = 1;
  std::uint8_t listing_opened = 0;
  std::uint8_t listing_named = 0;
  std::uint8_t listing_on = 1;
  std::uint8_t no_vector_codes = 0;
  int32_t continuation_lines = 19;
  int32_t record_length = 80;
  int32_t statement_width = 72;
  int32_t line_width = 80;
  fixed_string<switch_file_name_length> listing_file_name;
  fixed_string<switch_file_name_length> compile_file_name;
  fixed_string<switch_file_name_length> input_file_name;

  // Source line reading.
  std::uint8_t trim_trailing_blanks = 0;
  int32_t source_line_width = 80;
  std::uint8_t extended_source_lines = 0;
};

extern switch_block_type switch_block;

// Puts every switch back to its start-up default (start of a run; tests).
void switch_block_reset();

}  // namespace lor
