// The algebra term printer: one line of text in a Fortran-like notation (".LT.", ".AND.", "**",
// "-inf", "ci#n") into a blank-padded field of its caller, for traces and dumps.
//
// The text is built in a buffer of 255 characters. Appending a character fails when the length
// would pass 255, appending a text when the length has reached 255; an operator without a printed
// form (a call, 64) fails the whole print. Parentheses follow the precedences and prefix flags of
// the C printer's operator table. Terms nested deeper than the buffer could show fail as well.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

constexpr int32_t algprint_buffer_length = 255;

// A null term gives "Null Expression" (length 15). Otherwise the field is blank-filled and, when
// the print succeeds, receives the first min(text length, field length) characters with length
// that count; a failed print leaves the field blank and length 0.
void alg_print_to_string(const expression_node* term, char* field, int32_t field_length, int32_t& length);

// The building blocks, each appending to the current buffer; false when it is full or the form is missing.
bool algprint_expr(const expression_node* term);
bool algprint_char(char c);
bool algprint_text(const char* text, int32_t length);
bool algprint_int(int32_t value);
bool algprint_symbol(int32_t symbol);
bool algprint_operator(int32_t code);
// Whether the left and the right operand of the node go in parentheses.
bool algprint_parens(const expression_node* node, bool& left, bool& right);
// A subscript node (54): the base, then each subscript in "[" "]", innermost first.
bool algprint_subscripts(const expression_node* node);

// The packed vocabulary the printer cuts its texts from.
const char* algprint_vocabulary();
// The buffer's text so far (for tests of the building blocks) and its start for a new print.
const char* algprint_buffer(int32_t& length);
void algprint_begin();
// Clears the printer's scratch words (the algebra base's initialiser does it).
void algprint_reset_scratch();

}  // namespace lor
