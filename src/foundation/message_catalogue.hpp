// Message catalogue access: looks a diagnostic or listing text up by identifier (with the numbering
// style), fetches it into a 132-character message buffer with a fallback text, substitutes a
// parameter for a "#1"/"#2" placeholder, and writes a listing text with its parameters to a unit.
// The texts themselves are in message_texts.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t msg_buffer_size = 132;

// Table kinds of msg_catalog_lookup / msg_fetch: 1 the diagnostic texts, any other the listing texts.
constexpr int32_t msg_kind_diagnostic = 1;
constexpr int32_t msg_kind_listing = 2;

// The text given for an identifier without one.
constexpr char msg_fallback_text[] = "No message text for message.";
constexpr int32_t msg_fallback_length = 28;

// Stores the buffer length and the numbering style (0 plain, 1 component-number prefix,
// 2 "%04ld %s"; any other behaves as 0). Returns true.
bool msg_set_style(int32_t buffer_length, int32_t style);
int32_t msg_get_style();

// Copies the (styled) text of the identifier into buffer, at most buffer_size characters, and gives
// its length and placeholder columns. An identifier outside the table gives length 0 and leaves
// buffer and columns untouched.
void msg_catalog_lookup(int32_t kind, int32_t identifier, char* buffer, int32_t buffer_size, int32_t& length,
                        int32_t& column1, int32_t& column2);

// As msg_catalog_lookup into a 132-character buffer; a length of 0 puts the fallback text, blank-padded
// to 132, with length 28 and both columns 0. Otherwise the characters after the text are left alone.
void msg_fetch(int32_t kind, int32_t identifier, char* buffer, int32_t& length, int32_t& column1,
               int32_t& column2);
int32_t msg_fetch_diagnostic(int32_t identifier, char* buffer, int32_t& column1, int32_t& column2);
int32_t msg_fetch_listing_text(int32_t identifier, char* buffer, int32_t& column1, int32_t& column2);

// Replaces the two-character placeholder at column (1-based) of buffer[0..used) by the parameter;
// used grows by the parameter length less 2. What does not fit into buffer_size is cut.
void msg_subst_text(char* buffer, int32_t buffer_size, int32_t& used, counted_string parameter, int32_t column);
// The same with the decimal text of value.
void msg_subst_integer(char* buffer, int32_t buffer_size, int32_t& used, int32_t value, int32_t column);

// Writes listing text identifier with "#1" and "#2" replaced by p1 and p2 to the unit's current line.
void msg_write_listing_text(int32_t identifier, int32_t unit, counted_string p1, counted_string p2);

// Start-up: style 0, buffer length 132.
void message_catalogue_module_init();
bool message_catalogue_module_initialised();

void msg_catalog_noop();
// No effect; returns false.
bool msg_false(char* field1, char* field2, int32_t& length);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void message_catalogue_module_reset();

}  // namespace lor
