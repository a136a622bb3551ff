// Message catalogue access (modules Msgcatalog and Msgtext).
#include "foundation/message_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/message_texts.hpp"
#include "foundation/unit_io.hpp"

namespace lor {
namespace {

// The component number that style 1 puts ahead of a diagnostic's identifier.
constexpr int msg_component_number = 1;

// Settings shared by the whole process and read by every lookup. The member initialisers equal
// what message_catalogue_module_init stores, so a lookup made before start-up already gives plain
// texts of up to 132 characters. There is no locking, and a change of style affects every later
// lookup, but not texts already copied into a caller's buffer.
struct msgcatalog_state {
  // An extra upper limit on the copied length, on top of the buffer_size each caller passes. Zero
  // or a negative value switches it off, and then buffer_size alone decides.
  int32_t buffer_length = msg_buffer_size;
  // Only 1 and 2 add a prefix, and only to diagnostic texts; listing texts are never numbered.
  int32_t style = 0;
  // Set by the module initialiser and cleared by the reset. The lookups do not test it.
  bool initialised = false;
};
msgcatalog_state state;

}  // namespace

// Both values are stored unchecked, because msg_catalog_lookup copes with odd ones: a length of 0
// or less means no extra limit, and a style other than 1 or 2 adds no prefix. The result is true
// for any input, so it says nothing about whether the values were sensible.
bool msg_set_style(int32_t buffer_length, int32_t style) {
  state.buffer_length = buffer_length;
  state.style = style;
  return true;
}

// Gives back the number exactly as it was set, even one that the lookups treat as plain.
int32_t msg_get_style() { return state.style; }

// Picks the table, checks the identifier, builds the prefixed text if the style asks for one,
// moves the placeholder columns by the prefix and copies as much as fits. No terminating null is
// written, so the returned length is the only mark of where the text ends. A length of 0 is the
// signal for "no text" on which msg_fetch relies.
void msg_catalog_lookup(int32_t kind, int32_t identifier, char* buffer, int32_t buffer_size, int32_t& length,
                        int32_t& column1, int32_t& column2) {
  const bool diagnostic = kind == msg_kind_diagnostic;
  // Any kind other than msg_kind_diagnostic falls to the listing table, so an unknown kind is not
  // reported as an error.
  const int32_t count = diagnostic ? diagnostic_text_count : listing_text_count;
  // The home diagnostics have their own array and their own first number, so they need a range
  // test apart from the count of the main table. The test includes the kind, which keeps a listing
  // identifier from ever reaching the home texts.
  const bool home = diagnostic && identifier >= home_diagnostic_first &&
                    identifier < home_diagnostic_first + home_diagnostic_count;
  // This is the only bounds check before the tables are indexed, so it has to stay ahead of the
  // selection below. An identifier past the main table is let through only when it falls in the
  // home range.
  if (identifier < 0 || (identifier >= count && !home)) {
    length = 0;
    return;
  }
  // The home case must be tested first: a home identifier is also a diagnostic one and would
  // otherwise index diagnostic_texts with a number meant for the other array. With home entries
  // numbered from 1038, identifier 1040 selects index 2.
  const message_catalogue_entry& entry = home        ? home_diagnostic_texts[identifier - home_diagnostic_first]
                                         : diagnostic ? diagnostic_texts[identifier]
                                                      : listing_texts[identifier];
  // An empty text has nothing to number, so every style gives length 0 for it (and the fetch its fallback).
  if (entry.text[0] == '\0') {
    // Entry 0 of both tables ends here. As with an identifier out of range, the buffer and both
    // columns keep whatever the caller had in them.
    length = 0;
    return;
  }
  // Room for the longest text with the longest prefix.
  char styled[msg_buffer_size + 32];
  // Number of characters put ahead of the text; it stays 0 for listing texts and plain
  // diagnostics, so the column arithmetic below needs no separate case.
  int32_t prefix = 0;
  const char* text = entry.text;
  if (diagnostic && (state.style == 1 || state.style == 2)) {
    // The widths in the formats are minimums, so the prefix length is taken from the result and
    // not assumed. In style 1 identifier 4 gives "0001-004 ", 9 characters, while identifier 1000
    // gives "0001-1000 ", 10 characters. In style 2 identifier 4 gives "0004 ", 5 characters.
    int n = state.style == 1
                ? std::snprintf(styled, sizeof styled, "%04d-%03d ", msg_component_number, static_cast<int>(identifier))
                : std::snprintf(styled, sizeof styled, "%04d ", static_cast<int>(identifier));
    // Kept for the columns, which count from the start of the unprefixed text.
    prefix = static_cast<int32_t>(n);
    // The text goes directly behind the prefix, over its terminating null, and the size passed is
    // only the room that remains. The result is null-terminated again, which the length
    // measurement below needs.
    std::snprintf(styled + n, sizeof styled - static_cast<std::size_t>(n), "%s", entry.text);
    text = styled;
  }
  // Only a real column is shifted. Zero means "no placeholder" and must stay zero, since adding
  // the prefix would turn it into a column that looks valid. Diagnostic 4 has "#1" at column 21;
  // with the 9-character prefix of style 1 it is reported at column 30.
  column1 = entry.column1 > 0 ? entry.column1 + prefix : entry.column1;
  column2 = entry.column2 > 0 ? entry.column2 + prefix : entry.column2;
  // The smaller of the caller's buffer size and the configured length wins, so a large configured
  // length can never widen the caller's buffer.
  int32_t limit = buffer_size;
  if (state.buffer_length > 0) limit = std::min(limit, state.buffer_length);
  // The limit is raised to at least 0 because a negative buffer_size would otherwise become a huge
  // unsigned count in the copy. The prefix counts towards the limit: diagnostic 1 has 21
  // characters, 30 in style 1, and a limit of 25 cuts the styled form but not the plain one.
  length = std::min(static_cast<int32_t>(std::strlen(text)), std::max(limit, int32_t{0}));
  // Copies exactly length characters and leaves the rest of the buffer as it was.
  std::memcpy(buffer, text, static_cast<std::size_t>(length));
}

// Wraps the lookup so that the caller gets a printable text for any identifier: the length that
// comes back is always between 1 and 132. The buffer must really hold 132 characters, because both
// the lookup limit and the blank padding take that size for granted.
void msg_fetch(int32_t kind, int32_t identifier, char* buffer, int32_t& length, int32_t& column1,
               int32_t& column2) {
  msg_catalog_lookup(kind, identifier, buffer, msg_buffer_size, length, column1, column2);
  // The lookup sets length on each of its paths, so the value the caller passed in does not matter
  // here.
  if (length > 0) return;
  // The blanks go in first and the fallback text is laid over them; the other order would wipe the
  // text. Copying by explicit length also keeps the terminating null of the constant out of the
  // blank-padded buffer.
  std::memset(buffer, ' ', msg_buffer_size);
  std::memcpy(buffer, msg_fallback_text, msg_fallback_length);
  length = msg_fallback_length;
  // The lookup leaves the columns alone when it finds no text. Without this reset a caller could
  // take values left from an earlier message as placeholders and substitute into the middle of the
  // fallback text.
  column1 = 0;
  column2 = 0;
}

// Returns the length instead of passing it by reference; the buffer must hold msg_buffer_size
// characters. An unknown identifier is not visible as an error: it returns 28, the length of the
// fallback text, with both columns 0.
int32_t msg_fetch_diagnostic(int32_t identifier, char* buffer, int32_t& column1, int32_t& column2) {
  int32_t length = 0;
  msg_fetch(msg_kind_diagnostic, identifier, buffer, length, column1, column2);
  return length;
}

// The listing counterpart of msg_fetch_diagnostic, with the same buffer size and fallback. The
// numbering style has no effect here, so the columns are those of the table.
int32_t msg_fetch_listing_text(int32_t identifier, char* buffer, int32_t& column1, int32_t& column2) {
  int32_t length = 0;
  msg_fetch(msg_kind_listing, identifier, buffer, length, column1, column2);
  return length;
}

// Moves the characters behind the placeholder to their new place, then writes the parameter into
// the gap. For "Invalid #1 file." with used 16, column 9 and the parameter "input", the 6
// characters " file." move from index 10 to 13 and used becomes 19. A second placeholder further
// right moves by the same amount, but its column is not updated here: the caller replaces the
// right-hand one first or adds the change in used to its column. The parameter must not lie inside
// the buffer, since the move would alter it before it is read.
void msg_subst_text(char* buffer, int32_t buffer_size, int32_t& used, counted_string parameter, int32_t column) {
  // The placeholder must lie inside the used text; columns come from the catalogue, so a column past
  // it can only be a caller's mistake, and writing there would leave the buffer.
  if (column <= 0 || column + 1 > used || used > buffer_size) return;
  // A negative length counts as an empty parameter.
  const int32_t p = std::max(parameter.length(), int32_t{0});
  // The parameter is what gets cut, never the text behind the placeholder. With buffer_size 132,
  // used 130 and a 10-character parameter the result would need 138 characters, so only 132 - 130
  // + 2 = 4 characters are taken and used ends at exactly 132.
  const int32_t n = p + used - 2 <= buffer_size ? p : buffer_size - used + 2;
  // Reached only for an empty parameter, because used <= buffer_size leaves room for at least the
  // 2 characters of the placeholder. The text then stays as it is, with the placeholder still in
  // it.
  if (n <= 0) return;
  // The characters after the placeholder: 0-based from index column + 1 to used - 1.
  const int32_t tail = used - (column + 1);
  // A parameter of exactly 2 characters fits the placeholder, so nothing has to move. In the other
  // cases source and destination can overlap, which is why this is memmove and not memcpy.
  if (tail > 0 && n != 2)
    std::memmove(buffer + column - 1 + n, buffer + column + 1, static_cast<std::size_t>(tail));
  // Must follow the move: a parameter longer than 2 characters covers the start of the old tail.
  std::memcpy(buffer + column - 1, parameter.addr, static_cast<std::size_t>(n));
  // The change is negative for a one-character parameter, so the text can also become shorter.
  used += n - 2;
}

// Formats the number and hands it to msg_subst_text, so the same column check and the same cut at
// buffer_size apply. A one-digit value shortens the text by one character. The longest 32-bit
// value, -2147483648, takes 11 characters and fits easily into digits.
void msg_subst_integer(char* buffer, int32_t buffer_size, int32_t& used, int32_t value, int32_t column) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  msg_subst_text(buffer, buffer_size, used, cs(digits, static_cast<int32_t>(n)), column);
}

// Writes the text to the unit in pieces around the placeholders and never builds the full line, so
// long parameters are not cut to the 132 characters of the message buffer. For listing text 60,
// "in procedure #1 of file #2" with columns 14 and 25, it writes columns 1 to 13, p1, columns 16
// to 24, then p2; nothing is left after that. An unknown identifier writes the fallback text, and
// its zero columns mean that the parameters are ignored.
void msg_write_listing_text(int32_t identifier, int32_t unit, counted_string p1, counted_string p2) {
  char text[msg_buffer_size];
  int32_t c1 = 0;
  int32_t c2 = 0;
  const int32_t length = msg_fetch_listing_text(identifier, text, c1, c2);
  int32_t p = 1;  // next column of the text to write
  // The range is 1-based and includes its end. An empty range writes nothing, which happens when a
  // placeholder opens the text, as in listing text 56 where the first call is piece(0), or when
  // one closes it.
  auto piece = [&](int32_t to) {  // text columns p .. to
    if (to >= p) unit_write_string(unit, text + p - 1, to - p + 1, to - p + 1);
  };
  // An empty parameter writes nothing, yet the caller of this lambda still steps over the
  // placeholder, so "#1" disappears from the output. This differs from msg_subst_text, which
  // leaves the placeholder standing.
  auto param = [&](counted_string s) {
    if (s.length() > 0) unit_write_string(unit, s.addr, s.length(), s.length());
  };
  // Without a first placeholder the whole block is skipped, a second column included, and the text
  // goes out unchanged by the last call.
  if (c1 > 0) {
    // "#1" is written first when it stands to the left of "#2" or is the only placeholder.
    // Otherwise it waits until "#2" is done, because output to the line can only run from left to
    // right.
    if (c2 > c1 || c2 <= 0) {
      piece(c1 - 1);
      param(p1);
      // Steps over the two characters of the placeholder, so the next piece starts right behind
      // it.
      p = c1 + 2;
    }
    if (c2 > 0) {
      piece(c2 - 1);
      param(p2);
      p = c2 + 2;
      // The text has "#2" ahead of "#1", so p1 is still to be written. The two-parameter entries
      // of the listing table all have "#1" first; diagnostic 937, with columns 40 and 18, shows
      // the reversed arrangement. Such columns would give the pieces 1 to 17, p2, 20 to 39, p1 and
      // then the rest from 42.
      if (c2 < c1) {
        piece(c1 - 1);
        param(p1);
        p = c1 + 2;
      }
    }
  }
  // Writes what follows the last placeholder, or the whole text when there was none and p is still
  // 1.
  piece(length);
}

// Puts the style and length back to their defaults as well as marking the module as initialised,
// so a style chosen earlier is lost. Call msg_set_style after this, not before.
void message_catalogue_module_init() {
  state.initialised = true;
  msg_set_style(msg_buffer_size, 0);
}

// Tells only whether the initialiser has run since program start or since the last reset.
bool message_catalogue_module_initialised() { return state.initialised; }

void msg_catalog_noop() {}

// None of the arguments is touched, length included, so a caller that reads length afterwards sees
// its own earlier value.
bool msg_false(char* /*field1*/, char* /*field2*/, int32_t& /*length*/) { return false; }

// Assigning a fresh object brings back every member initialiser. Unlike
// message_catalogue_module_init, this also clears the initialised flag.
void message_catalogue_module_reset() { state = msgcatalog_state{}; }

}  // namespace lor
