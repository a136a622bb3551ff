// The command-line token scanner: joins the kernel's arguments into one line and hands it out
// token by token, either a file name or an option name with its value; checks the input file
// name and builds the default names of the kernel's files from the input's stem.
//
// Only '-' begins an option; any other token (a path that begins with '/' among them) names a
// file. '/' is the directory separator of names. Every copy is bounded: arguments that do not fit
// the joined line, and tokens longer than a name field, are refused (the scanner's error flag is
// set and the caller reports them).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t cmdline_field_length = 256;   // name and value fields
constexpr int32_t cmdline_line_length = 2564;   // the joined line

using cmdline_field = fixed_string<cmdline_field_length>;

// Results of cmdline_next_token.
constexpr int32_t cmdline_token_read = 0;
constexpr int32_t cmdline_no_token = 1;
constexpr int32_t cmdline_token_error = -1;

// Results of cmdline_check_file_suffix.
constexpr int32_t cmdline_file_good = 0;
constexpr int32_t cmdline_file_is_directory = -1;
constexpr int32_t cmdline_file_unreadable = -2;
constexpr int32_t cmdline_file_empty_name = -3;

// Clears all scanner state and joins the arguments after the program name (kernel_argv), each
// followed by one blank. Arguments that would pass the end of the line are not joined and
// cmdline_line_overflow answers true.
void cmdline_join_arguments();
bool cmdline_line_overflow();
// Back to the start of the line (the per-routine option pass reads it a second time).
void cmdline_reset_cursor();

// Reads the next token: a file name (is_file) or an option name with, after an "=", its value.
// 0 a token was read, 1 no token left, -1 an error (a missing value at the end of the line, or a
// token longer than a field: cmdline_token_too_long).
int32_t cmdline_next_token(cmdline_field& name, cmdline_field& value, int32_t& name_length,
                           int32_t& value_length, bool& has_equal, bool& is_file);
// Whether the error was a name, value or file token longer than cmdline_field_length.
bool cmdline_token_too_long();

// The pieces of cmdline_next_token: the name or value into the token buffer, and the "=".
void cmdline_read_name();
void cmdline_read_value();
void cmdline_skip_equal(bool& has_equal);

// Copies at most 256 characters of the NUL-terminated text and pads the field with blanks.
void cmdline_copy_padded(cmdline_field& field, const char* text);

// Checks an input name and keeps it as the base of default names: 0 good, -1 it ends with '/',
// -2 it does not exist or is not readable, -3 it is empty.
int32_t cmdline_check_file_suffix(const cmdline_field& name, int32_t length);

// Completes a name from the checked input's stem: an empty (or single-blank) name, or one that
// ends with '/', gets the stem and the suffix appended; any other name stays. False when the
// name ends with '/' but no input name has been checked, or when the result would not fit the
// field.
bool cmdline_make_name(cmdline_field& name, int32_t& length, counted_string suffix);
// The same; without a checked input name, an empty name becomes the fallback.
bool cmdline_make_name_or_default(cmdline_field& name, int32_t& length, counted_string suffix,
                                  counted_string fallback);
// Appends ".lpl" unless the name already ends in "." followed by letters and digits; false (and
// the name unchanged) when the result would not fit the field.
bool cmdline_add_listing_suffix(cmdline_field& name, int32_t& length);
// The run-time's read-access test on the name: 0 when readable.
int32_t cmdline_file_readable(const cmdline_field& name, int32_t length);

// The checked input name and its stem end and base start (1-based; both 0 before a check).
counted_string cmdline_checked_name();
int32_t cmdline_stem_end();
int32_t cmdline_base_start();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void cmdline_scanner_reset();

}  // namespace lor
