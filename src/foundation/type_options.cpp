/*
 * Turns the byte sizes held in switch_block into the type codes of typeoptions;
 * type_options_module_init clears those codes, so type_options_set_from_sizes has to run after it,
 * and again when a size changes.
 */
#include "foundation/type_options.hpp"

#include <algorithm>

#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_sizes.hpp"

namespace lor {

type_options_type typeoptions;

namespace {
bool initialised = false;

void set_if_known(int32_t& code, int32_t first, int32_t last, int32_t size) {
  // 0 means the class has no code of that size: an integer size of 8 stores type_long, a size of 3
  // keeps the old code.
  const int32_t c = type_code_for_size(first, last, size);
  if (c != 0) code = c;
}
}  // namespace

void type_options_module_init() {
  initialised = true;
  typeoptions = type_options_type{};
}

bool type_options_initialised() { return initialised; }

void type_options_set_from_sizes() {
  const switch_block_type& sw = switch_block;
  set_if_known(typeoptions.default_integer_type, type_integer_default, type_long_long, sw.integer_size);
  set_if_known(typeoptions.default_logical_type, type_logical_default, type_logical8, sw.logical_size);
  set_if_known(typeoptions.default_real_type, type_float, type_long_double, sw.real_size);
  set_if_known(typeoptions.double_precision_type, type_float, type_long_double, sw.double_size);
  set_if_known(typeoptions.default_complex_type, type_complex_float, type_complex_long_double, sw.complex_size);
  set_if_known(typeoptions.pointer_integer_type, type_integer_default, type_long_long, sw.pointer_size);
  // Capped at 4: pointer sizes 4 and 8 both give type_int, a pointer size of 2 gives type_short.
  set_if_known(typeoptions.size_type, type_integer_default, type_long_long, std::min(sw.pointer_size, int32_t{4}));
}

void type_options_module_reset() {
  initialised = false;
  typeoptions = type_options_type{};
}

}  // namespace lor
