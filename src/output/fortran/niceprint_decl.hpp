// Declarations printer of the Fortran-syntax printer: the entity of a type statement (name, array
// bounds, character length) and the module's initialiser. The printer's type-declaration block
// uses the entity writer; the other declaration-statement writers are not built, since nothing
// calls them.
#pragma once
#include <cstdint>

namespace lor {

// The symbol's name; in the array pass an array's bounds " (l:u,...)"; in the character pass a
// CHARACTER length other than 1 ("*n", "*(*)", "*(0)" or "*(len)").
void fprint_decl_entity(int32_t symbol, bool array_pass, bool character_pass);

void niceprintdecl_module_init();
bool niceprintdecl_initialised();
void niceprintdecl_clear_initialised();

// Back to the start values (tests start each case clean).
void niceprint_decl_module_reset();

}  // namespace lor
