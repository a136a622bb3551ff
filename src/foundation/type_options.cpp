#include "foundation/type_options.hpp"

#include <algorithm>

#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"

namespace lor {

type_options_type typeoptions;

namespace {
bool initialised = false;

void set_if_known(int32_t& code, int32_t first, int32_t last, int32_t size) {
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
  set_if_known(typeoptions.default_integer_type, 11, 16, sw.integer_size);
  set_if_known(typeoptions.default_logical_type, 6, 10, sw.logical_size);
  set_if_known(typeoptions.default_real_type, 17, 19, sw.real_size);
  set_if_known(typeoptions.double_precision_type, 17, 19, sw.double_size);
  set_if_known(typeoptions.default_complex_type, 20, 22, sw.complex_size);
  set_if_known(typeoptions.pointer_integer_type, 11, 16, sw.pointer_size);
  set_if_known(typeoptions.size_type, 11, 16, std::min(sw.pointer_size, int32_t{4}));
}

void type_options_module_reset() {
  initialised = false;
  typeoptions = type_options_type{};
}

}  // namespace lor
