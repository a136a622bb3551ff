// Literals: triangular loops and the evaluation of literal bounds.
//
// Seam until control-flow restructuring builds this module: the initialiser sets the initialised
// mark, and literal_based_value reads nothing.
#pragma once
#include <cstdint>

#include "ir/typed_constant.hpp"

namespace lor {

void literals_module_init();
bool literals_initialised();
// Back to the start values (tests start each case clean).
void literals_seam_reset();

// The value of an integer literal symbol written in a based form (a radix prefix or suffix that
// the C integer reading does not know) as a typed constant of the type code. Seam: false, the
// literal cannot be read; buffer is left as it was.
bool literal_based_value(typed_constant& buffer, int32_t symbol, int32_t type_code);

}  // namespace lor
