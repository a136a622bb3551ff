// Bitset: set operations over bit vectors of a caller-chosen number of 32-bit words.
//
// A vector is the address of its first word and a word count n; it holds bits 0 .. 32n-1, bit i
// being bit (i & 31) of word i >> 5. The caller owns the words; nothing here allocates, and no
// index is checked against n. Where one operation takes several vectors they share the count, and
// the result may be one of the operands (each word is read before it is written).
//
// The module also keeps a small word buffer that holds a C string one character per word.
#pragma once
#include <cstdint>

namespace lor {

using bit_word = std::uint32_t;

void bitset_clear(bit_word* v, int32_t n);
void bitset_fill(bit_word* v, int32_t n);
void bitset_singleton(bit_word* v, int32_t i, int32_t n);
void bitset_pair(bit_word* v, int32_t i, int32_t j, int32_t n);
void bitset_triple(bit_word* v, int32_t i, int32_t j, int32_t k, int32_t n);
void bitset_quad(bit_word* v, int32_t i, int32_t j, int32_t k, int32_t l, int32_t n);
void bitset_add(bit_word* v, int32_t i);
void bitset_remove(bit_word* v, int32_t i);
bool bitset_test(const bit_word* v, int32_t i, int32_t n);

void bitset_copy(bit_word* a, const bit_word* b, int32_t n);
void bitset_union(bit_word* a, const bit_word* b, const bit_word* c, int32_t n);
void bitset_intersect(bit_word* a, const bit_word* b, const bit_word* c, int32_t n);
void bitset_difference(bit_word* a, const bit_word* b, const bit_word* c, int32_t n);  // b AND NOT c
void bitset_complement(bit_word* a, const bit_word* b, int32_t n);                      // all 32n bits
// The data-flow transfer: a := (b AND NOT c) OR d, word by word.
void bitset_gen_kill(bit_word* a, const bit_word* b, const bit_word* c, const bit_word* d, int32_t n);

bool bitset_equal(const bit_word* a, const bit_word* b, int32_t n);
bool bitset_is_empty(const bit_word* v, int32_t n);
bool bitset_intersects3(const bit_word* a, const bit_word* b, const bit_word* c, int32_t n);
int32_t bitset_count(const bit_word* v, int32_t n);
// The lowest set bit above i, or -1. With i = -1 the scan starts at bit 0, so a walk over the
// members is: for (m = bitset_next(v, -1, n); m >= 0; m = bitset_next(v, m, n)).
int32_t bitset_next(const bit_word* v, int32_t i, int32_t n);

// The word buffer: 256 words, a length word and a spare word.
constexpr int32_t wordbuf_capacity = 256;
// Copies the characters of text into the buffer one per word (sign-extended), then a 0 word;
// length := the number of characters, which is returned. A text of more than 255 characters is
// cut to its first 255.
int32_t wordbuf_from_cstring(const char* text);
void wordbuf_clear_spare();
const std::int32_t* wordbuf_words();
int32_t wordbuf_length();
int32_t wordbuf_spare();

// Writes each of the count words to unit 6 as an integer, each followed by one blank.
void words_dump(const std::int32_t* words, const int32_t& count);

// The word buffer back to its start state (tests start each case clean).
void wordbuf_reset();

}  // namespace lor
