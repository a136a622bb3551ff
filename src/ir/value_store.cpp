// Valuestore: typeless and C literal values, narrowing, bit operators and buffer moves.
#include "ir/value_store.hpp"

#include <cstring>
#include <initializer_list>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/switch_block.hpp"

namespace lor {
namespace {

// Only the init, reset and query routines at the end of the file touch this state; the value
// routines keep nothing between calls.
struct value_store_state {
  bool initialised = false;
  int32_t word = 0;  // the module's one word
};
value_store_state st;

constexpr int32_t value_words = typed_constant_bytes / 4;
constexpr int32_t largest_int = 2147483647;
constexpr int32_t smallest_int = -2147483647 - 1;

// A value of size below 4: word 0 sign-extended from the size's top bit, then narrowed from 'I' 4
// to 'I' of the size. True for a size of 4 or more, else the narrowing's ok.
bool narrow_to_size(typed_constant& value, int32_t size) {
  // Nothing is masked at size 4 and up, so digits wider than the size stay in the buffer.
  if (size >= 4) return true;
  // With size 1, a word 0 of 0x1FF becomes -1. A size of 0 or less skips this step and then fails
  // in const_convert, since 'I' admits only 1, 2 and 4; size 3 fails there too.
  if (size >= 1) tc_set_word(value, 0, static_cast<std::uint32_t>(sign_extend_bytes(tc_word(value, 0), size)));
  bool ok = false;
  const_convert(value, 'I', 4, 'I', size, ok);
  return ok;
}

// The size that a digit string of count digits of the given bits chooses.
int32_t chosen_size(int32_t count, int32_t bits) {
  // The product is 64-bit because a large count times 16 can pass the 32-bit range. Five octal
  // digits give 15, rounded up to 16.
  std::int64_t size = (std::int64_t{count} * bits + 3) / 4 * 4;
  // The rounded size is either 0 or at least 4, so only an empty digit string skips the search;
  // its size of 0 then makes narrow_to_size answer false.
  if (size > 2) {
    for (const int32_t candidate : {4, 8, 16, 32, 64})
      if (candidate >= size) return candidate;
    return 64;
  }
  return static_cast<int32_t>(size);
}

// The digit of a character of radix 2, 8 or 16, or -1.
int32_t small_digit(char c, int32_t radix, char highest) {
  // The bound rejects decimal digits outside the radix: '8' in radix 8 falls through to -1.
  if (c >= '0' && c <= highest) return c - '0';
  if (radix == 16) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return -1;
}

// Does not know the radix, so an octal "019" reads as 1 * 8 + 9 = 17.
int32_t literal_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The bytes that a buffer move of the letter covers: 'C' 1, 'S' 2, 'L' 4, any other letter none.
int32_t letter_byte_count(char letter) {
  switch (letter) {
    case 'C': return 1;
    case 'S': return 2;
    case 'L': return 4;
    default: return 0;
  }
}

// None of these letters is a hexadecimal digit, so stripping them from the end cannot shorten a
// radix 16 number.
bool is_integer_suffix(char c) { return c == 'l' || c == 'L' || c == 'u' || c == 'U'; }

}  // namespace

// Collects the digits in local words and copies them out only at the end. An unsupported radix
// leaves value and size untouched, while a bad digit returns false with value already zeroed and
// size already stored.
bool const_based_digits(typed_constant& value, int32_t& size, const char* digits, const int32_t& count,
                        const int32_t& radix) {
  int32_t bits = 0;
  char highest = '9';
  switch (radix) {
    case 2: bits = 1; highest = '1'; break;
    case 8: bits = 3; highest = '7'; break;
    case 16: bits = 4; break;
    case 256: bits = 8; break;
    case 65536: bits = 16; break;
    default: return false;
  }
  const int32_t n = digits == nullptr || count < 0 ? 0 : count;
  if (size == 0) size = chosen_size(n, bits);
  if (size > typed_constant_bytes) size = typed_constant_bytes;
  value = typed_constant{};
  std::uint32_t words[value_words] = {};
  int32_t word = 0, position = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    std::uint32_t digit;
    if (bits < 8) {
      // Tested before the word limit below, so a bad digit fails the call even where its bits
      // would be dropped.
      const int32_t d = small_digit(digits[i], radix, highest);
      if (d < 0) return false;
      digit = static_cast<std::uint32_t>(d);
    } else {
      // The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over the higher
      // digits. In radix 65536, "AB" gives 0x00410042.
      digit = static_cast<unsigned char>(digits[i]);
    }
    if (word >= value_words) continue;  // past the last word the digits are dropped
    words[word] |= digit << position;
    position += bits;
    if (position >= 32) {
      position -= 32;
      ++word;
      // Only 3-bit digits straddle words. The eleventh octal digit from the end starts at bit 30:
      // its low two bits stay in the old word, position becomes 1, and digit >> 2 puts the top bit
      // into bit 0 of the next.
      if (word < value_words && position > 0) words[word] |= digit >> (bits - position);
    }
  }
  for (int32_t w = 0; w < value_words; ++w) tc_set_word(value, w, words[w]);
  return narrow_to_size(value, size);
}

bool const_from_characters(typed_constant& value, int32_t size, const char* characters, int32_t count, char pad) {
  value = typed_constant{};
  if (size > typed_constant_bytes) size = typed_constant_bytes;
  if (count > size) count = size;
  // Must follow the clamp above, because a negative size makes count negative too. Null characters
  // yield a value made of pad alone.
  if (count < 0 || characters == nullptr) count = 0;
  for (int32_t k = 0; k < size; ++k) {
    int32_t at;
    if (switch_block.byte_order_swapped != 0) {
      at = k;
    } else if (size >= 4) {
      // Size 6 puts characters 4 and 5 in bytes 7 and 6, leaving bytes 4 and 5 zero. Below size 4
      // this formula would miss the low bytes that narrow_to_size keeps, hence the separate case:
      // "AB" of size 2 gives 0x4142.
      at = k / 4 * 4 + 3 - k % 4;
    } else {
      at = size - 1 - k;  // a short value keeps its characters in its own low bytes
    }
    value.bytes[at] = static_cast<std::uint8_t>(k < count ? characters[k] : pad);
  }
  return narrow_to_size(value, size);
}

void const_c_int_literal(const char* text, int32_t length, bool& too_big, int32_t& size, bool& top_bit,
                         int32_t& value, bool& overflow) {
  too_big = false;
  size = -1;
  top_bit = false;
  overflow = false;
  int32_t i = 0, end = text == nullptr || length < 0 ? 0 : length;
  bool negative = false;
  if (i < end && text[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint32_t radix = 10;
  if (end - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    radix = 16;
    i += 2;
  } else if (i < end && text[i] == '0') {
    // The zero itself is consumed, so a plain "0" has no digits left and keeps magnitude 0, size
    // 1.
    radix = 8;
    ++i;
  }
  while (end > i && is_integer_suffix(text[end - 1])) --end;

  // The magnitude in five 16-bit limbs, least significant first.
  std::uint32_t limb[5] = {};
  for (; i < end; ++i) {
    std::uint32_t carry = static_cast<std::uint32_t>(literal_digit(text[i]));
    for (std::uint32_t& l : limb) {
      // Cannot overflow: the largest case is 65535 * 16 + 15, far below 2^32.
      const std::uint32_t t = l * radix + carry;
      l = t & 0xFFFFu;
      carry = t >> 16;
    }
    // A nonzero fifth limb means 2^64 or more. Stopping here keeps that limb from overflowing, and
    // low then holds the low 64 bits of the digits read so far.
    if (limb[4] != 0) {
      too_big = true;
      break;
    }
  }
  const std::uint64_t low = std::uint64_t{limb[0]} | std::uint64_t{limb[1]} << 16 | std::uint64_t{limb[2]} << 32 |
                            std::uint64_t{limb[3]} << 48;
  int32_t top;
  if ((low >> 32) != 0) {
    size = 8;
    top = 63;
  } else if ((low >> 16) != 0) {
    size = 4;
    top = 31;
  } else if ((low >> 8) != 0) {
    size = 2;
    top = 15;
  } else {
    size = 1;
    top = 7;
  }
  // The size ignores the sign, so 200 needs 1 byte and has its top bit set, while 256 needs 2
  // bytes.
  top_bit = ((low >> top) & 1u) != 0;
  std::uint32_t bits = static_cast<std::uint32_t>(low);
  // Negating as unsigned keeps 2147483648 well defined; it maps to the smallest integer.
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  const bool smallest_exactly = negative && !too_big && low == 2147483648u;
  // A magnitude of 2^64 or more never fits, whatever its low 64 bits are.
  overflow = too_big || size == 8 || (size == 4 && top_bit && !smallest_exactly);
  // 4294967295 becomes 2147483647 here, or stays -1 with no_clamp set; overflow is true either
  // way.
  if (overflow && switch_block.no_clamp == 0) value = negative ? smallest_int : largest_int;
}

void const_convert_by_ctype(int32_t& value, const c_type_node* type) {
  if (type == nullptr) return;
  int32_t bytes;
  if (type->kind == ctype_char) {
    bytes = 1;
  } else if (type->kind == ctype_short) {
    bytes = 2;
  } else {
    return;
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  // A plain char is unsigned where the unit's chars are (-kunsigned, the host compiler's
  // -funsigned-char).
  const bool is_unsigned = (type->qualifiers & ctype_qualifier_unsigned) != 0 ||
                           (type->kind == ctype_char && (type->qualifiers & ctype_qualifier_signed) == 0 &&
                            switch_block.plain_char_unsigned != 0);
  // For example, 200 becomes -56 as a signed char and stays 200 as an unsigned one. The plain-char
  // switch has no effect on short.
  value = is_unsigned ? static_cast<int32_t>(zero_extend_bytes(bits, bytes)) : sign_extend_bytes(bits, bytes);
}

void const_convert_by_letters(int32_t& value, const char* pair) {
  if (pair == nullptr || pair[0] != 'I') return;
  if (pair[1] == 'Q') value = sign_extend_bytes(static_cast<std::uint32_t>(value), 1);
  // 40000 becomes -25536.
  if (pair[1] == 'H') value = sign_extend_bytes(static_cast<std::uint32_t>(value), 2);
}

int32_t const_int_bitop(int32_t op, int32_t a, int32_t b) {
  switch (op) {
    case 1: return int32_shift(a, b, true);
    case 2: return int32_shift(a, b, false);
    case 3: return a & b;
    case 4: return a | b;
    case 5: return a ^ b;
    case 6: return a & ~b;
    default: return 0;
  }
}

// Higher bytes of value are dropped without a check, and the caller must make sure the buffer
// covers the bytes written.
void const_store_by_letter(std::uint8_t* base, const int32_t& offset, int32_t value, char letter) {
  const int32_t count = letter_byte_count(letter);
  if (count == 0 || base == nullptr) return;
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  for (int32_t i = 0; i < count; ++i) base[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void const_load_by_letter(const std::uint8_t* base, const int32_t& offset, int32_t& value, char letter) {
  const int32_t count = letter_byte_count(letter);
  if (count == 0 || base == nullptr) return;
  std::uint32_t bits = 0;
  // Runs from the highest byte down so that the byte at offset ends up lowest, mirroring the
  // store. A -1 stored and loaded as 'S' returns -1, but as 'C' returns 255.
  for (int32_t i = count - 1; i >= 0; --i) bits = bits << 8 | base[offset + i];
  value = letter == 'S' ? sign_extend_bytes(bits, 2) : static_cast<int32_t>(bits);
}

void bytes_to_words(const std::uint8_t* bytes, int32_t* words, const int32_t& count) {
  for (int32_t i = 0; i < count; ++i) words[i] = bytes[i];
}

void bytes_copy_at(const std::uint8_t* source, const int32_t& source_offset, std::uint8_t* target,
                   const int32_t& target_offset, const int32_t& count) {
  // A negative count would turn into a huge size_t in the cast below.
  if (count <= 0) return;
  std::memmove(target + target_offset, source + source_offset, static_cast<std::size_t>(count));
}

void value_store_module_init() {
  st.initialised = true;
  st.word = 0;
}

bool value_store_initialised() { return st.initialised; }

// Clears only the mark; the word keeps its value until the next init.
void value_store_module_reset() { st.initialised = false; }

}  // namespace lor
