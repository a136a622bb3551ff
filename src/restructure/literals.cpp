/*
 * Turns the written text of a literal symbol into a typed constant. Both value functions fetch the
 * text, find the letter that selects the form, cut out the digits or characters and pass them to
 * the constant builders with the width of the wanted type. They build in a copy and store it only
 * on success, so a false result leaves the caller's buffer as it was. The quote helpers work on
 * plain character arrays and share no state with the rest.
 */
#include "restructure/literals.hpp"

#include <string>

#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/symutil.hpp"
#include "ir/value_store.hpp"

namespace lor {
namespace {

struct literals_state {
  bool initialised = false;
  int32_t spare = 0;  // cleared at initialisation
};
literals_state st;

std::string literal_text(int32_t symbol) {
  std::string buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1, '\0');
  int32_t length = 0;
  sym_name(symbol, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  if (length < 0) length = 0;
  // The reported length is held to the buffer, so the resize can shorten the text but not extend
  // it.
  if (static_cast<std::size_t>(length) > buffer.size()) length = static_cast<int32_t>(buffer.size());
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

int32_t literal_width(int32_t type_code) {
  const int32_t w = type_size(type_code);
  return w < 0 ? 0 : w;
}

}  // namespace

void literals_module_init() {
  st.initialised = true;
  st.spare = 0;
}
bool literals_initialised() { return st.initialised; }

void literals_seam_reset() { st = literals_state{}; }

// Both notations lose three characters to the quotes and the letter. For 'FF'Z the length is 5,
// the letter is at 4 and the digits start at 1; for Z'FF' the letter is at 0 and the digits start
// at 2; the count is 2 in both.
bool literal_based_value(typed_constant& buffer, int32_t symbol, int32_t type_code) {
  const std::string text = literal_text(symbol);
  const int32_t n = static_cast<int32_t>(text.size());
  if (n < 2) return false;
  char letter = 0;
  int32_t first_digit = 0;
  if (is_quote(text[0]) && text[static_cast<std::size_t>(n - 2)] == text[0]) {
    letter = text[static_cast<std::size_t>(n - 1)];
    first_digit = 1;
  } else if (is_quote(text[1]) && text[static_cast<std::size_t>(n - 1)] == text[1]) {
    letter = text[0];
    first_digit = 2;
  } else {
    return false;
  }
  // A quote pair with no digits between ("'B", "''B") is no literal at all.
  const int32_t count = n - 3;
  if (count <= 0) return false;
  int32_t radix = 0;
  switch (letter) {
    case 'B': case 'b': radix = 2; break;
    case 'O': case 'o': radix = 8; break;
    case 'X': case 'x': case 'Z': case 'z': radix = 16; break;
    default: return false;
  }
  typed_constant value = buffer;
  int32_t size = literal_width(type_code);
  if (!const_based_digits(value, size, text.data() + first_digit, count, radix)) return false;
  buffer = value;
  return true;
}

bool literal_character_value(typed_constant& buffer, int32_t symbol, int32_t type_code) {
  std::string text = literal_text(symbol);
  const int32_t n = static_cast<int32_t>(text.size());
  if (n < 2) return false;
  char letter = 0;
  std::string chars;
  // The plain quoted form is tested first and treated as H. An empty pair of quotes passes and
  // gives no characters.
  if (is_quote(text[0]) && text[static_cast<std::size_t>(n - 1)] == text[0]) {
    letter = 'H';
    chars = text.substr(1, static_cast<std::size_t>(n - 2));
  } else if (is_quote(text[0]) && text[static_cast<std::size_t>(n - 2)] == text[0]) {
    letter = text[static_cast<std::size_t>(n - 1)];
    chars = text.substr(1, static_cast<std::size_t>(n - 3));
  } else {
    // In the counted form the leading digits are stepped over and everything after the letter is
    // taken as characters; 3Habc gives abc.
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i >= text.size()) return false;
    letter = text[i];
    chars = text.substr(i + 1);
  }
  if (letter == 'H' || letter == 'L' || letter == 'R' || letter == 'h' || letter == 'l' || letter == 'r') {
    // Doubling stands for one quote only inside quotes: 'it''s' has five characters between its
    // quotes and becomes the four of it's. Counted text is taken as written.
    if (is_quote(text[0])) {
      int32_t length = static_cast<int32_t>(chars.size());
      literal_undouble_char(chars.data(), length, text[0]);
      chars.resize(static_cast<std::size_t>(length));
    }
  }
  const int32_t width = literal_width(type_code);
  const int32_t count = static_cast<int32_t>(chars.size());
  typed_constant value = buffer;
  switch (letter) {
    case 'H': case 'h':
      // Text longer than the type is cut at the width: with width 4, abcdef gives abcd, and ab is
      // filled up with two blanks.
      if (!const_from_characters(value, width, chars.data(), count < width ? count : width, ' ')) return false;
      break;
    case 'L': case 'l':
      if (!const_from_characters(value, width, chars.data(), count < width ? count : width, '\0')) return false;
      break;
    case 'R': case 'r': {
      if (switch_block.r_form_literals_off != 0) return false;
      int32_t size = width;
      // The full count is passed here, not one cut to the width. In ASCII, 'ab'R stands for 97 x
      // 256 + 98 = 24930.
      if (!const_based_digits(value, size, chars.data(), count, 256)) return false;
      break;
    }
    default: return false;
  }
  buffer = value;
  return true;
}

int32_t literal_doubled_length(const char* text, int32_t length, char c) {
  int32_t result = length;
  for (int32_t i = 0; i < length; ++i)
    if (text[i] == c) ++result;
  return result;
}

void literal_double_char(const char* source, int32_t length, char* destination, int32_t position, char c) {
  int32_t out = position;
  for (int32_t i = 0; i < length; ++i) {
    destination[out++] = source[i];
    if (source[i] == c) destination[out++] = c;
  }
}

// The write position never passes the read position, so the text can be rewritten in place. Pairs
// are taken from the left: three c in a row become two, and a single c stays.
void literal_undouble_char(char* text, int32_t& length, char c) {
  int32_t out = 0;
  for (int32_t i = 0; i < length; ++i) {
    text[out++] = text[i];
    if (text[i] == c && i + 1 < length && text[i + 1] == c) ++i;
  }
  length = out;
}

}  // namespace lor
