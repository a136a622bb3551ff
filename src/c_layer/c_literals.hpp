// Identifiers and literal constants of the C actions: the primary-expression action that turns an
// identifier, number, character constant or string literal into a symbol reference with its C
// type, the typing of integer and floating literals, the decoding of character constants, and the
// length of a string literal.
//
// Literals are symbols of the literal name space (6), named by their text, so that the same text
// gives the same symbol:
//   string "..." / L"...": class 15, IR type 5, shape 1, rank 0, the string-literal bit of its C
//     storage flags; C type array of length + 1 of char (of the "wchar_t" typedef's type for L"..."
//     when that typedef is declared);
//   character 'c' / L'c': class 16, shape 2, its value known; C type int (or "wchar_t"'s);
//   number: class 16, shape 2, its value known when it is a plain integer; C type one node of the
//     kind chosen below.
// A character or number constant of an unsigned C type also gets the unsigned bit (0x40) of its C
// storage flags. The C type chains of literals are taken from the run's pool, since literal
// symbols belong to the file level.
//
// Integer literals take the first candidate kind that holds them on this host (LP64: int 4 bytes,
// long and long long 8), so 2147483648 and 4294967295 are long, 0xFFFFFFFF is unsigned int.
//
// Diagnostics go to the C front end's message lines on the token the parser's actions are working
// on (c_diagnostic_token): 2 and 85 for malformed numbers, 155 for an integer no kind holds, 31 for
// an undeclared identifier that is not called, 57 for a bad character constant. Each leaves a
// usable symbol behind (type int, or no value), so parsing goes on.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;
struct expression_node;

// The primary-expression action. space is 6 for literals, otherwise the identifier's name space;
// is_call is true when the identifier is the callee of a call. An existing symbol of the text is
// used unchanged. A new identifier that is called becomes an implicitly declared function (class
// 10, IR type 14, shape 2, C type function returning int in two nodes of the unit's pool, the
// 0x100 mark of its C storage flags), without a message; otherwise it is error 31 and becomes a
// variable (class 15, IR type 14, shape 2) without a C type. A new literal is typed as above.
// expr receives a reference (operator 1) to the symbol, chain the symbol's C type chain.
void cprimary_symbol(counted_string text, int32_t space, bool is_call, expression_node*& expr,
                     c_type_node*& chain);

// A size or offset as a constant of type size_t (unsigned long on this host): an int constant node
// with that C type where the value fits 32 bits, else the reference to the literal "<value>UL",
// whose value the IR does not hold (a size the host's LP64 model allows).
expression_node* csize_constant(int64_t value);

// Finds or makes an ordinary identifier; a new one becomes an int variable (class 15, IR type 14,
// shape 2, the 0x100 mark of its C storage flags, flags or-ed into its first flag word, C type one
// new int node of the run's pool). True when it was made.
bool cprimary_implicit_variable(counted_string name, std::uint32_t flags);

// --- Numbers. ---

// The states of the number scanner.
enum cnumber_state : int32_t {
  cnumber_decimal = 0,
  cnumber_octal = 1,
  cnumber_bad_octal = 2,
  cnumber_hex = 3,
  cnumber_l = 4,
  cnumber_ll = 5,
  cnumber_u = 6,
  cnumber_ul = 7,
  cnumber_ull = 8,
  cnumber_fraction = 9,
  cnumber_exponent_letter = 10,
  cnumber_exponent_sign = 11,
  cnumber_exponent_digits = 12,
  cnumber_float_l = 13,
  cnumber_float_f = 14,
  cnumber_invalid = 15,
  cnumber_short_hex = 16,  // "0x" with no digit: not a known token
};

// The final state of the number scanner over the literal's text. The marked transitions (F and L
// suffixes after a fraction or an exponent) need ansi_escapes.
cnumber_state cnumber_classify(counted_string text);

// Types a number: chain receives one new node of the run's pool, value and has_value the integer
// value when the literal is a plain integer (for unsigned literals only 0 to 127; for floating
// ones the whole number its text denotes, if any).
void get_type_and_value(counted_string text, c_type_node*& chain, int32_t& value, bool& has_value);

// Candidate kinds of an integer literal, in the order they are tried.
enum : std::uint32_t {
  cint_candidate_int = 0x1,
  cint_candidate_unsigned_int = 0x2,
  cint_candidate_long = 0x4,
  cint_candidate_unsigned_long = 0x8,
  cint_candidate_long_long = 0x10,
  cint_candidate_unsigned_long_long = 0x20,
};

// Whether a candidate of type_size bytes holds a value that needs bytes_needed bytes: larger, or
// as large and either the top bit of that width clear or the candidate unsigned.
bool cint_fits(int32_t bytes_needed, bool top_bit, bool unsigned_candidate, int32_t type_size);
// Gives the node the kind and signedness of the first candidate that fits (sizes from the switch
// block); false, the node unchanged, when none does.
bool cint_pick_type(std::uint32_t candidates, c_type_node* node, int32_t bytes_needed, bool top_bit);

// --- Character constants. ---

// The value of a character constant (quotes and a leading L are stripped): up to four characters,
// each shifted in from the right (value * 256 + character, wrapping in 32 bits), so 'ab' is 0x6162;
// a fifth character is error 57. A wide constant is its last character, of any number.
int32_t cchar_value(counted_string text);
// Decodes one character of the constant's body (the text between the quotes) at position and moves
// the position past it. Past the end, a backslash at the very end and an octal or hexadecimal
// escape above 255 are error 57: done is then set and the result is 0. Unless plain_char_unsigned
// is on, a value of 128 or more becomes the value minus 256.
int32_t cchar_next(counted_string body, int32_t& position, bool& done);
// The same for a wide constant: a UTF-8 sequence (a lead byte and its continuation bytes) is one
// character, its code point, as the host compiler reads it; an octal or hexadecimal escape is a
// value of wchar_t (a 32-bit int: hexadecimal digits wrap modulo 2^32, no sign adjustment);
// anything else as cchar_next.
int32_t cchar_next_wide(counted_string body, int32_t& position, bool& done);

// --- String literals. ---

// The characters of a string literal's text between its opening quote (after an L prefix) and its
// closing quote, each escape sequence counting one (a backslash and one to three octal digits, x
// and any number of hexadecimal digits, or any other character). 0 for a text that is no string.
int32_t cstring_text_length(counted_string text);
// The length of a string literal expression: for a reference (operator 1) to a literal's symbol
// the length of its name's text, for a juxtaposition (operator 16) the sum over its operands; for
// anything else 0.
int32_t cstring_expression_length(const expression_node* expression);

}  // namespace lor
