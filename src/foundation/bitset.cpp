/*
 * Implements the set operations as plain loops over whole words, while the single-member
 * operations touch just the word and bit picked out by word_index and bit_mask. The builders for
 * one to four members chain, each calling the next smaller one, so the vector is cleared once and
 * then gains its bits one by one. The vector functions keep no state between calls. The word
 * buffer functions share the one static st, so a new text replaces the previous one.
 */
#include "foundation/bitset.hpp"

#include <bit>

#include "foundation/unit_io.hpp"

namespace lor {
namespace {

struct bitset_state {
  std::int32_t words[wordbuf_capacity] = {};
  int32_t length = 0;
  int32_t spare = 0;
};
bitset_state st;

constexpr bit_word all_ones = 0xFFFFFFFFu;

// Masking with 31 keeps the shift count inside the word width, as a shift by 32 or more is
// undefined; i = 37 gives bit 5, in word 1.
inline bit_word bit_mask(int32_t i) { return bit_word{1} << (static_cast<std::uint32_t>(i) & 31u); }
inline int32_t word_index(int32_t i) { return i >> 5; }

}  // namespace

void bitset_clear(bit_word* v, int32_t n) {
  for (int32_t w = 0; w < n; ++w) v[w] = 0;
}

void bitset_fill(bit_word* v, int32_t n) {
  for (int32_t w = 0; w < n; ++w) v[w] = all_ones;
}

void bitset_singleton(bit_word* v, int32_t i, int32_t n) {
  bitset_clear(v, n);
  bitset_add(v, i);
}

void bitset_pair(bit_word* v, int32_t i, int32_t j, int32_t n) {
  bitset_singleton(v, i, n);
  bitset_add(v, j);
}

void bitset_triple(bit_word* v, int32_t i, int32_t j, int32_t k, int32_t n) {
  bitset_pair(v, i, j, n);
  bitset_add(v, k);
}

// Equal indices set the same bit again, so the result may have fewer than four members.
void bitset_quad(bit_word* v, int32_t i, int32_t j, int32_t k, int32_t l, int32_t n) {
  bitset_triple(v, i, j, k, n);
  bitset_add(v, l);
}

void bitset_add(bit_word* v, int32_t i) { v[word_index(i)] |= bit_mask(i); }

void bitset_remove(bit_word* v, int32_t i) { v[word_index(i)] &= ~bit_mask(i); }

bool bitset_test(const bit_word* v, int32_t i, int32_t /*n*/) { return (v[word_index(i)] & bit_mask(i)) != 0; }

void bitset_copy(bit_word* a, const bit_word* b, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = b[w];
}

void bitset_union(bit_word* a, const bit_word* b, const bit_word* c, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = b[w] | c[w];
}

void bitset_intersect(bit_word* a, const bit_word* b, const bit_word* c, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = b[w] & c[w];
}

void bitset_difference(bit_word* a, const bit_word* b, const bit_word* c, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = b[w] & ~c[w];
}

void bitset_complement(bit_word* a, const bit_word* b, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = ~b[w];
}

// d is joined last, so a bit in both c and d ends up set.
void bitset_gen_kill(bit_word* a, const bit_word* b, const bit_word* c, const bit_word* d, int32_t n) {
  for (int32_t w = 0; w < n; ++w) a[w] = (b[w] & ~c[w]) | d[w];
}

bool bitset_equal(const bit_word* a, const bit_word* b, int32_t n) {
  for (int32_t w = 0; w < n; ++w)
    if (a[w] != b[w]) return false;
  return true;
}

bool bitset_is_empty(const bit_word* v, int32_t n) {
  for (int32_t w = 0; w < n; ++w)
    if (v[w] != 0) return false;
  return true;
}

bool bitset_intersects3(const bit_word* a, const bit_word* b, const bit_word* c, int32_t n) {
  for (int32_t w = 0; w < n; ++w)
    if ((a[w] & b[w] & c[w]) != 0) return true;
  return false;
}

int32_t bitset_count(const bit_word* v, int32_t n) {
  int32_t count = 0;
  for (int32_t w = 0; w < n; ++w) count += std::popcount(v[w]);
  return count;
}

int32_t bitset_next(const bit_word* v, int32_t i, int32_t n) {
  // Work in 64 bits so that i + 1 and 32n cannot overflow. Any negative i starts at bit 0; a start
  // at or past the end finds nothing.
  std::int64_t start = std::int64_t{i} + 1;
  if (start < 0) start = 0;
  if (start >= std::int64_t{n} * 32) return -1;
  std::int64_t w = start >> 5;
  // Bits of the first word at or above the start position.
  bit_word bits = v[w] & (all_ones << (static_cast<std::uint32_t>(start) & 31u));
  // Later words are taken whole, since their bits all lie above the start.
  while (bits == 0) {
    if (++w >= n) return -1;
    bits = v[w];
  }
  // With v = {0x20, 0x8}, i = 5 and n = 2, the start is 6, word 0 masks to 0, and word 1 gives 32
  // + 3 = 35.
  return static_cast<int32_t>(w * 32 + std::countr_zero(bits));
}

int32_t wordbuf_from_cstring(const char* text) {
  int32_t len = 0;
  // Stops one word short of the capacity so that the closing 0 word still fits.
  while (len < wordbuf_capacity - 1 && text[len] != '\0') {
    // The cast through signed char gives the same word whether or not plain char is signed: byte
    // 0xE9 becomes -23.
    st.words[len] = static_cast<std::int32_t>(static_cast<signed char>(text[len]));
    ++len;
  }
  st.words[len] = 0;
  st.length = len;
  return len;
}

void wordbuf_clear_spare() { st.spare = 0; }
const std::int32_t* wordbuf_words() { return st.words; }
int32_t wordbuf_length() { return st.length; }
int32_t wordbuf_spare() { return st.spare; }

void words_dump(const std::int32_t* words, const int32_t& count) {
  for (int32_t k = 0; k < count; ++k) {
    unit_write_integer(6, words[k], 0);
    unit_write_string_trunc(6, " ", 1, 1);
  }
}

void wordbuf_reset() { st = bitset_state{}; }

}  // namespace lor
