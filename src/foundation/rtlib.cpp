// Fixed-length blank-padded strings, descriptors, C-string conversions, level-0 dynamic arrays,
// byte and word fills, integer max/min/abs.
#include "foundation/rtlib.hpp"

#include <climits>
#include <cstring>

#include "foundation/heap.hpp"

namespace lor {
namespace {

constexpr char blank = ' ';

int32_t cstring_length(const char* cstr) {
  if (cstr == nullptr) return 0;
  const std::size_t n = std::strlen(cstr);
  return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// Characters of cstr copied while below both limits and before its NUL; returns how many.
int32_t copy_cstring_prefix(const char* cstr, int32_t buffer_size, char* dst, int32_t dst_len) {
  int32_t i = 0;
  if (cstr == nullptr) return 0;
  while (i < dst_len && i + 1 < buffer_size && cstr[i] != '\0') {
    dst[i] = cstr[i];
    ++i;
  }
  return i;
}

void fill_blanks(char* dst, int32_t from, int32_t to) {
  if (to > from) std::memset(dst + from, blank, static_cast<std::size_t>(to - from));
}

// Writes value at the byte offsets 0, stride, 2 x stride, ... below n x stride.
template <class T> void fill_strided(void* dst, int32_t n, int32_t stride, T value) {
  if (n <= 0 || stride <= 0) return;
  unsigned char* p = static_cast<unsigned char*>(dst);
  for (int64_t i = 0; i < n; ++i) std::memcpy(p + i * stride, &value, sizeof value);
}

}  // namespace

void str_assign(char* dst, int32_t dst_len, const char* src, int32_t src_len) {
  if (dst_len <= 0) return;
  const int32_t n = src_len <= 0 ? 0 : (src_len < dst_len ? src_len : dst_len);
  // Forward, one byte at a time: a destination that starts at or before the source is safe.
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
  fill_blanks(dst, n, dst_len);
}

bool str_compare(int32_t mask, const char* a, int32_t la, const char* b, int32_t lb) {
  if (la < 0) la = 0;
  if (lb < 0) lb = 0;
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const int32_t common = la < lb ? la : lb;
  int32_t relation = rel_equal;
  for (int32_t i = 0; i < common; ++i) {
    if (ua[i] != ub[i]) {
      relation = ua[i] < ub[i] ? rel_less : rel_greater;
      return (mask & relation) != 0;
    }
  }
  // The longer string's tail is compared with blanks.
  for (int32_t i = common; i < la; ++i) {
    if (ua[i] != static_cast<unsigned char>(blank)) {
      relation = ua[i] < static_cast<unsigned char>(blank) ? rel_less : rel_greater;
      return (mask & relation) != 0;
    }
  }
  for (int32_t i = common; i < lb; ++i) {
    if (ub[i] != static_cast<unsigned char>(blank)) {
      relation = ub[i] < static_cast<unsigned char>(blank) ? rel_greater : rel_less;
      return (mask & relation) != 0;
    }
  }
  return (mask & relation) != 0;
}

void desc_make(counted_string& d, const char* addr, int32_t lo, int32_t hi) {
  d.addr = addr;
  d.lo = lo;
  d.hi = hi;
}

void desc_make(dynarray_descriptor& d, void* addr, int32_t lo, int32_t hi) {
  d.addr = addr;
  d.lo = lo;
  d.hi = hi;
}

void str_copy_cstring(const char* src, const int32_t& length, char* buffer, int32_t buffer_size) {
  if (buffer_size <= 0) return;
  int32_t n = length < buffer_size - 1 ? length : buffer_size - 1;
  if (n < 0) n = 0;
  if (n > 0) std::memcpy(buffer, src, static_cast<std::size_t>(n));
  buffer[n] = '\0';
}

int32_t str_from_cstring(const char* cstr, char* dst, const int32_t& dst_len) {
  const int32_t length = cstring_length(cstr);
  const int32_t n = length < dst_len ? length : dst_len;
  if (n > 0) std::memcpy(dst, cstr, static_cast<std::size_t>(n));
  return length;
}

void str_from_cstring_blank(const char* cstr, int32_t buffer_size, char* dst, const int32_t& dst_len) {
  const int32_t n = copy_cstring_prefix(cstr, buffer_size, dst, dst_len);
  fill_blanks(dst, n, dst_len);
}

void str_from_cstring_nul_blank(const char* cstr, int32_t buffer_size, char* dst, const int32_t& dst_len) {
  int32_t n = copy_cstring_prefix(cstr, buffer_size, dst, dst_len);
  if (n < dst_len) dst[n++] = '\0';
  fill_blanks(dst, n, dst_len);
}

void mem_copy_bytes(void* dst, const void* src, const int32_t& count) {
  // Forward, one byte at a time, so an overlapping destination behind the source repeats it.
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  for (int32_t i = 0; i < count; ++i) d[i] = s[i];
}

void mem_replicate(void* array, const int32_t& elem_size, const int32_t& elem_count) {
  if (elem_size <= 0 || elem_count <= 1) return;
  // Same result as the forward byte copy from the start to one element on: the first element
  // repeated. Done by doubling the copied prefix.
  auto* a = static_cast<unsigned char*>(array);
  const int64_t total = static_cast<int64_t>(elem_size) * elem_count;
  int64_t filled = elem_size;
  while (filled < total) {
    const int64_t n = filled < total - filled ? filled : total - filled;
    std::memcpy(a + filled, a, static_cast<std::size_t>(n));
    filled += n;
  }
}

void mem_fill_bytes(void* dst, int32_t n, std::uint8_t value) {
  if (n > 0) std::memset(dst, value, static_cast<std::size_t>(n));
}

void mem_fill_bytes_strided(void* dst, int32_t n, int32_t stride, std::uint8_t value) {
  fill_strided(dst, n, stride, value);
}

void mem_fill_words(void* dst, int32_t n, int32_t value) {
  fill_strided(dst, n, static_cast<int32_t>(sizeof value), value);
}

void mem_fill_words2(void* dst, int32_t n, int32_t value) { mem_fill_words(dst, n, value); }

void mem_fill_words_strided(void* dst, int32_t n, int32_t stride, int32_t value) {
  fill_strided(dst, n, stride, value);
}

void mem_fill_words_strided2(void* dst, int32_t n, int32_t stride, int32_t value) {
  mem_fill_words_strided(dst, n, stride, value);
}

namespace {

// Bounds into the descriptor, and the element count times the unit size (in bytes or words) when
// it is at least 1, else 0. The product is taken in 64 bits.
std::uint64_t dynarray_extent(dynarray_descriptor& d, int32_t unit, int32_t lo, int32_t hi) {
  d.lo = lo;
  d.hi = hi;
  d.addr = nullptr;
  const int64_t product = (static_cast<int64_t>(hi) - lo + 1) * unit;
  return product < 1 ? 0 : static_cast<std::uint64_t>(product);
}

}  // namespace

void dynarray_allocate(dynarray_descriptor& d, const int32_t& elem_size, const int32_t& lo, const int32_t& hi) {
  const std::uint64_t bytes = dynarray_extent(d, elem_size, lo, hi);
  if (bytes != 0) heap_allocate_permanent_wide(d.addr, bytes);
}

void dynarray_allocate_words(dynarray_descriptor& d, const int32_t& elem_words, const int32_t& lo,
                             const int32_t& hi) {
  const std::uint64_t words = dynarray_extent(d, elem_words, lo, hi);
  if (words == 0) return;
  if (words <= UINT32_MAX) {
    heap_allocate_words_permanent(d.addr, static_cast<std::uint32_t>(words));
  } else {
    heap_allocate_permanent_wide(d.addr, words > UINT64_MAX / heap_word_bytes ? UINT64_MAX : words * heap_word_bytes);
  }
}

void dynarray_free(dynarray_descriptor& d) {
  d.lo = 0;
  d.hi = -1;
  if (d.addr != nullptr) heap_free_permanent(d.addr);
  d.addr = nullptr;
}

int32_t int_max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t int_min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t int_abs(int32_t a) {
  // Negation in unsigned arithmetic: the smallest integer gives itself, without overflow.
  return a < 0 ? static_cast<int32_t>(0u - static_cast<std::uint32_t>(a)) : a;
}

}  // namespace lor
