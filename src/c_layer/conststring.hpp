// Conststring: the C layer's answers for the constant-string record that an operator-266
// expression node holds in its `right` field. Such strings are registered but never filled, so
// the hooks do nothing and a string constant counts as one character long.
#pragma once
#include <cstdint>

namespace lor {

class expr_word;
struct conststr_record;

// Called when an expression tree holding the string is copied; the record stays shared.
void conststr_hook_a(conststr_record* attachment);
// Called with the node's `right` field when an operator-266 node is freed.
void conststr_free_hook(expr_word& attachment_ref);
// The character length of the string: always 1.
int32_t conststr_hook_b(conststr_record* attachment);

}  // namespace lor
