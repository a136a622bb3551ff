// Conststring: the C layer's answers for the constant-string record that an operator-266
// expression node holds in its `right` field. The storage for such strings (the pool
// "constant_string data" and the registry "constant_string_record data") is registered at
// start-up but never filled: nothing makes a constant-string attachment. So the hooks do nothing,
// a string constant counts as one character long, and the Fortran-syntax printer shows it as '?'.
#pragma once
#include <cstdint>

#include "foundation/pool_manager.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {

class expr_word;

// A constant string: its text in the text pool and its length.
struct conststr_record {
  char* text = nullptr;
  int32_t length = 0;
};

static_assert(sizeof(conststr_record) % thing_word_bytes == 0);

constexpr int32_t conststr_text_block_bytes = 4096;
constexpr int32_t conststr_records_per_chunk = 100;

// Called when an expression tree holding the string is copied; the record stays shared.
void conststr_hook_a(conststr_record* attachment);
// Called with the node's `right` field when an operator-266 node is freed.
void conststr_free_hook(expr_word& attachment_ref);
// The character length of the string: always 1.
int32_t conststr_hook_b(conststr_record* attachment);
// The Fortran-syntax printer's question for the text length: always 1.
int32_t conststr_print_test(conststr_record* attachment, int32_t a, int32_t b);
// Fills the printer's field of that length: '?' as its first character, so that the constant
// prints as '?' in quotes. A field of no length is left alone.
void conststr_print_hook(conststr_record* attachment, char* field, int32_t a, int32_t length);

// The module initialiser: registers the text pool and the record registry, sets the flag.
void conststr_module_init();
bool conststr_initialised();
pool_id conststr_text_pool();
thing_id conststr_registry();
// Back to the start state (tests start clean after the storage managers' reset).
void conststr_module_reset();

}  // namespace lor
