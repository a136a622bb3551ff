// Rtlib: fixed-length blank-padded strings, counted_string descriptors, C-string conversions,
// level-0 dynamic arrays, byte and word fills, integer max/min/abs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lor {

// Descriptor of a blank-padded string: first character, low bound (always 1), high bound (the length).
struct counted_string {
  const char* addr = nullptr;
  int32_t lo = 1;
  int32_t hi = 0;
  constexpr int32_t length() const { return hi - lo + 1; }
};

// A counted_string over a C string literal or buffer (its strlen); the usual way to pass names.
inline counted_string cs(const char* text) {
  return counted_string{text, 1, static_cast<int32_t>(std::strlen(text))};
}
inline counted_string cs(const char* text, int32_t length) { return counted_string{text, 1, length}; }

// Descriptor of a dynamic array: address of element lo, lo, hi. Empty: nil, 0, -1.
struct dynarray_descriptor {
  void* addr = nullptr;
  int32_t lo = 0;
  int32_t hi = -1;
};

// Relation masks of str_compare.
constexpr int32_t rel_less = 1, rel_equal = 2, rel_greater = 4;

void str_assign(char* dst, int32_t dst_len, const char* src, int32_t src_len);
bool str_compare(int32_t mask, const char* a, int32_t la, const char* b, int32_t lb);
inline bool str_compare(int32_t mask, counted_string a, counted_string b) {
  return str_compare(mask, a.addr, a.length(), b.addr, b.length());
}
void desc_make(counted_string& d, const char* addr, int32_t lo, int32_t hi);
void desc_make(dynarray_descriptor& d, void* addr, int32_t lo, int32_t hi);
void str_copy_cstring(const char* src, const int32_t& length, char* buffer, int32_t buffer_size);
int32_t str_from_cstring(const char* cstr, char* dst, const int32_t& dst_len);
void str_from_cstring_blank(const char* cstr, int32_t buffer_size, char* dst, const int32_t& dst_len);
void str_from_cstring_nul_blank(const char* cstr, int32_t buffer_size, char* dst, const int32_t& dst_len);

void mem_copy_bytes(void* dst, const void* src, const int32_t& count);
void mem_replicate(void* array, const int32_t& elem_size, const int32_t& elem_count);
void mem_fill_bytes(void* dst, int32_t n, std::uint8_t value);
void mem_fill_bytes_strided(void* dst, int32_t n, int32_t stride, std::uint8_t value);
void mem_fill_words(void* dst, int32_t n, int32_t value);
void mem_fill_words2(void* dst, int32_t n, int32_t value);
void mem_fill_words_strided(void* dst, int32_t n, int32_t stride, int32_t value);
void mem_fill_words_strided2(void* dst, int32_t n, int32_t stride, int32_t value);

void dynarray_allocate(dynarray_descriptor& d, const int32_t& elem_size, const int32_t& lo, const int32_t& hi);
void dynarray_allocate_words(dynarray_descriptor& d, const int32_t& elem_words, const int32_t& lo, const int32_t& hi);
void dynarray_free(dynarray_descriptor& d);

int32_t int_max(int32_t a, int32_t b);
int32_t int_min(int32_t a, int32_t b);
int32_t int_abs(int32_t a);  // the smallest integer gives itself

// A blank-padded field of N characters with the assign and compare rules above.
template <int32_t N> struct fixed_string {
  char c[N];
  fixed_string() { std::memset(c, ' ', N); }
  explicit fixed_string(counted_string s) { assign(s); }
  void assign(counted_string s) { str_assign(c, N, s.addr, s.length()); }
  void assign(const char* text) { assign(cs(text)); }
  counted_string view() const { return counted_string{c, 1, N}; }
  // Length without trailing blanks.
  int32_t trimmed_length() const {
    int32_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return n;
  }
  bool equals(counted_string s) const { return str_compare(rel_equal, view(), s); }
  static constexpr int32_t size = N;
};

}  // namespace lor
