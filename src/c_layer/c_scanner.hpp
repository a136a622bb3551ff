// The C scanner: reads one preprocessed C file and hands the parser one token at a time.
//
// Longest match over the scanner's rules, earliest rule on a tie; under the strict ANSI switch the
// malformed hexadecimal and exponent forms are not accepted and a shorter match is taken instead.
// It counts physical lines and columns (a tab moves to the next multiple of 8), records the
// preprocessor's line markers in the line-marker map, tells typedef names from identifiers, and
// collects the tokens of every other '#' line in a queue that goes to the pragma line processor
// first. Backslash-newline pairs are removed as each chunk is read; a CR before an LF is dropped.
//
// The input is read in chunks of at most 8192 characters into one buffer of 16384; one token that
// does not fit the buffer ends the run ("fatal error - scanner input buffer overflow", status 1).
#pragma once
#include <cstdint>
#include <string_view>

#include "c_layer/c_tokens.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t cscan_buffer_size = 16384;
constexpr int32_t cscan_chunk_size = 8192;
constexpr int32_t cscan_file_name_size = 512;  // with its NUL
constexpr int32_t cscan_input_name_length = 256;

// Opens the input. The name is a blank-padded field of 256 characters or a C string: it is taken up
// to its first blank or NUL (at most 256 characters); a first character blank or NUL means standard
// input. Fills the token-to-operator table, sets the physical line to 1 and the line offset to 0.
// Returns 0 (opened, or nothing to open) or 1 (the open failed).
int32_t Lexinit(const char* name);
// Closes the input that Lexinit opened; 1 when the close fails. A blank name closes nothing.
int32_t Lexclose(const char* name);

// The parser's entry: the next token's code (0 at the end of input), its record in the current
// token. Tokens of a '#' line come from the queue first.
int32_t cscan_next_token();
// Scans the input: the next token outside '#' lines, or 0 at the end of the input.
int32_t cscan_lex();
// Takes the head of the '#' line queue as the current token and returns its code (a negative code
// becomes IDENTIFIER, an IDENTIFIER spelled as a keyword 261..449 takes that keyword's code).
int32_t cscan_unqueue_token();
// A token of code 335 or above becomes an IDENTIFIER whose text is the code's keyword text.
void cscan_keyword_to_identifier(token_record* token);

// The record of the token most recently returned.
token_record* cscan_current_token();
// The head of the '#' line queue (nullptr when empty).
token_record* cscan_queue_head();

int32_t cscan_current_line();           // physical line
int32_t cscan_line_offset();            // logical line = physical line + offset
int32_t cscan_current_column();         // 0-based, after the characters read so far
int32_t cscan_token_start_column();     // the column before the current token's first character
const char* cscan_current_file_name();  // NUL-terminated, at most 511 characters

// Parser flags: an identifier naming a typedef becomes TYPE_NAME while recognition is 1 (the
// scanner clears it after each TYPE_NAME); the pragma identifier-list mode (turning it on also
// makes the token most recently returned a name when it is a pragma keyword: the parser's
// lookahead when the list begins).
std::uint8_t cscan_typedef_name_recognition();
void cscan_set_typedef_name_recognition(std::uint8_t on);
std::uint8_t cscan_pragma_ids_as_names();
void cscan_set_pragma_ids_as_names(std::uint8_t on);
std::uint8_t cscan_in_pragma_line();

// The per-file driver's more-input flag: the driver sets it when the input opens, the scanner
// clears it at the end of the input.
std::uint8_t cscan_more_input();
void cscan_set_more_input(std::uint8_t value);

// Empties the parser's per-unit pool and makes it anew; cparse_unit calls it after each parse.
void cscan_reset_pools();
// The routine cparse_unit calls after each parse, before cscan_reset_pools; it does nothing.
void cscan_after_parse();

// Services of the C actions that the scanner calls; the unit start plugs in the typedef test and
// the pragma line processor. Without them no name is a typedef, and every '#' line is left to the
// parser (the processor "returns 0").
struct cscan_typedef_info {
  int32_t symbol = 0;
  c_type_node* type = nullptr;
  int32_t attributes_a = 0;
  int32_t attributes_b = 0;
  int32_t attributes_c = 0;  // without the bits 0x4 and 0x100
};
using cscan_typedef_lookup_fn = bool (*)(counted_string name, cscan_typedef_info& info);
// Returns 1 when it consumed the '#' line, 0 when the parser is to read its tokens from the queue.
using cscan_pragma_line_fn = std::uint8_t (*)(token_record* list);
void cscan_set_typedef_lookup(cscan_typedef_lookup_fn lookup);
void cscan_set_pragma_line_processor(cscan_pragma_line_fn processor);

// The pre-optimization's note of the routines the source marks noinline, a comment of its own at
// the input's start: "/*@noinline a b */" (the preprocessing for the kernel drops attributes). The
// scanner keeps the names when it skips the comment, until the next input opens; the routines of
// those names that the input declares are marked noinline.
constexpr const char* cscan_noinline_comment = "@noinline";
bool cscan_is_noinline_routine(std::string_view name);

// Start of a run (and of each test): no input, the buffer empty, line 1, offset 0, the flags at
// their start values, the queue and the line-marker name empty, the hooks removed.
void cscan_reset();

}  // namespace lor
