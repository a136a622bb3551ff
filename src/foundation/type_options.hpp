// Typeoptions: the default type codes that the type-size options select. They are 0 until kernel
// control sets them: the five class defaults from the integer, logical, real, double and complex
// size switches, and at the start of each file the integer codes of the pointer size and of byte
// counts. The typing of operators, constants and logical values reads them.
#pragma once
#include <cstdint>

namespace lor {

struct type_options_type {
  int32_t default_integer_type = 0;  // integer class 11..16 at the integer size
  int32_t default_logical_type = 0;  // logical class 6..10 at the logical size
  int32_t default_real_type = 0;     // real class 17..19 at the real size
  int32_t double_precision_type = 0; // real class at the double size
  int32_t default_complex_type = 0;  // complex class 20..22 at the complex size
  int32_t pointer_integer_type = 0;  // integer class at the pointer size
  int32_t size_type = 0;             // integer class at the smaller of the pointer size and 4 bytes
};

extern type_options_type typeoptions;

// Sets the module flag and clears the seven codes.
void type_options_module_init();
bool type_options_initialised();

// What kernel control does when the size options are known: each code becomes the code of its
// class at the size its switch gives (type_code_for_size); a size the class has no code for
// leaves the old value.
void type_options_set_from_sizes();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void type_options_module_reset();

}  // namespace lor
