/*
 * Prints the current unit through the Fortran printer, with the compile unit opened beforehand
 * when the mode needs it.
 */
#include "control/kernel_print_fortran.hpp"

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "messages/option_mask.hpp"
#include "options/option_table.hpp"
#include "output/fortran/niceprint.hpp"

namespace lor {

void kernel_print_fortran_and_close(int32_t mode) {
  int32_t& compile = compile_unit_variable();
  const bool compile_mode = mode == 2 || mode == 4;
  if (compile_mode && !unit_is_open(compile)) {
    if (switch_block.compile_to_standard_output != 0)
      unit_connect_stdout(compile);
    else
      unit_open(compile, "COMPILE", option_cells.compile_name.text.c, option_text_length, true, false, 1, false);
  }
  // Zero tells the printer there is no compile unit in the other modes.
  fprint_set_compile_unit(compile_mode ? compile : 0);
  // Mode 4 opens and closes the compile output too, yet its print goes to the listing.
  if (mode == 2)
    fprint_unit(compile, mode);
  else
    fprint_unit(unit_output, mode);
  if (compile_mode && compile != 0 && !unit_designator(compile).is_standard() && unit_is_open(compile))
    unit_close(compile);
}

}  // namespace lor
