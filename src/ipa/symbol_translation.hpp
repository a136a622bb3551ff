// Symbol and expression translation from a saved routine into the caller.
//
// Seam until the translation is built: every request fails (the failure flag of expansion_state is
// set and the answer is 0 or null), so no saved routine is loaded. Tests install a translation of
// their own.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The caller's symbol for a saved symbol number; 0 and the failure flag set when it fails.
int32_t get_new_symbol(int32_t saved_symbol);
// The caller's copy of a saved expression number; null and the failure flag set when it fails.
expression_node* translate_expression(int32_t saved_expression);

// A translation installed in place of the seam (tests); null functions put the seam back.
using symbol_translator = int32_t (*)(int32_t);
using expression_translator = expression_node* (*)(int32_t);
void translation_install(symbol_translator symbols, expression_translator expressions);

}  // namespace lor
