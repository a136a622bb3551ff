/*
 * Moves bytes between its callers and the current file of the temporary-file layer, with one
 * shared state record kept beside it. An open sets the failure flag, the size and the position;
 * reads advance the position, a failed transfer sets the flag, and closing or rewinding clears it.
 * The byte_source methods sit on top: the take functions compare a request with the bytes left
 * before they allocate, whether the bytes come from memory or from the open file.
 */
#include "ipa/libfile.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "foundation/tmpfile.hpp"
#include "ipa/library_memory.hpp"

namespace lor {
namespace {

struct libfile_state {
  bool initialised = false;
  bool failed = false;
  std::uint64_t size = 0;      // of the file opened for reading
  std::uint64_t position = 0;  // bytes read since the open or rewind
};
libfile_state st;

// When the open or the stat fails the size is 0, so lib_bytes_left reports 0 and the take
// functions refuse a request for one byte or more.
void opened(bool ok, const std::string& path) {
  st.failed = !ok;
  st.position = 0;
  struct stat info {};
  st.size = ok && stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

void libfile_module_init() {
  st = libfile_state{};
  st.initialised = true;
}
bool libfile_initialised() { return st.initialised; }
void libfile_module_clear() { st.initialised = false; }

bool lib_open(counted_string name, int32_t direction) {
  // The bounds of a counted_string count from 1, so the text begins at addr + lo - 1: with lo 3,
  // two characters are skipped.
  std::string path = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  const size_t blank = path.find_first_of(" \t\n\r\f\v");
  if (blank != std::string::npos) path.resize(blank);
  const bool ok = tmpfile_open_named(path.c_str(), static_cast<std::uint8_t>(direction != 0 ? 1 : 0));
  opened(ok, path);
  return ok;
}

bool lib_open_spill(counted_string name, int32_t direction, bool flag) {
  const std::string logical = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  std::uint8_t read_before = 0;
  const bool ok = EXPOPN(logical.c_str(), static_cast<int32_t>(logical.size()), static_cast<std::uint8_t>(direction),
                         read_before, static_cast<std::uint8_t>(flag ? 1 : 0));
  // The size must come from the file on disk, so the logical name is first turned into the
  // physical one.
  const char* physical = ok ? tmpfile_physical_name(logical.c_str()) : nullptr;
  opened(ok, physical != nullptr ? physical : "");
  return ok;
}

void lib_close() {
  EXPCLS();
  // The flag is lost here, so a caller that needs the outcome asks lib_failed before closing.
  st.failed = false;
}

void lib_rewind() {
  tmpfile_rewind();
  st.failed = false;
  st.position = 0;
}

bool lib_read(void* buffer, int32_t n) {
  if (st.failed) return false;
  // A count of 0 or less succeeds without touching the file.
  if (n > 0 && !tmpfile_read(buffer, n)) st.failed = true;
  if (!st.failed && n > 0) st.position += static_cast<std::uint64_t>(n);
  return !st.failed;
}

bool lib_write(const void* buffer, int32_t n) {
  if (st.failed) return false;
  if (n > 0 && !tmpfile_write(buffer, n)) st.failed = true;
  return !st.failed;
}

bool lib_read_int(int32_t& value) {
  std::uint8_t bytes[4];
  if (!lib_read(bytes, 4)) return false;
  value = lib_get_word(bytes);
  return true;
}

bool lib_write_int(int32_t value) {
  std::uint8_t bytes[4];
  lib_put_word(bytes, value);
  return lib_write(bytes, 4);
}

bool lib_failed() { return st.failed; }
// The comparison keeps the unsigned difference from wrapping around when the position has passed
// the size.
std::uint64_t lib_bytes_left() { return st.size > st.position ? st.size - st.position : 0; }

bool byte_source::take(std::vector<std::uint8_t>& out, std::uint64_t n) {
  if (n > left()) return false;
  out.resize(static_cast<size_t>(n));
  return n == 0 || read(out.data(), n);
}

bool byte_source::take_word(int32_t& value) {
  std::uint8_t bytes[4];
  if (left() < 4 || !read(bytes, 4)) return false;
  value = lib_get_word(bytes);
  return true;
}

bool byte_source::take_words(std::vector<int32_t>& out, int64_t count) {
  std::vector<std::uint8_t> bytes;
  // Dividing the bytes left keeps 4 * count from overflowing: with 11 bytes left, 11 / 4 is 2 and
  // a count of 3 is refused.
  if (count < 0 || static_cast<std::uint64_t>(count) > left() / 4 || !take(bytes, 4 * static_cast<std::uint64_t>(count))) {
    return false;
  }
  out.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out.size(); ++i) out[i] = lib_get_word(&bytes[4 * i]);
  return true;
}

bool memory_source::read(void* to, std::uint64_t n) {
  if (n > left()) return false;
  std::memcpy(to, image_.data() + at_, static_cast<size_t>(n));
  at_ += static_cast<size_t>(n);
  return true;
}

bool libfile_source::read(void* to, std::uint64_t n) {
  auto* p = static_cast<std::uint8_t*>(to);
  // The layer's transfers take a 32-bit count.
  while (n > 0) {
    // A request of 3 << 30 bytes goes out as three parts of 1 << 30; a failure midway leaves the
    // earlier parts in the buffer.
    const auto part = static_cast<int32_t>(std::min<std::uint64_t>(n, 1 << 30));
    if (!lib_read(p, part)) return false;
    p += part;
    n -= static_cast<std::uint64_t>(part);
  }
  return true;
}

void lib_append_word(std::vector<std::uint8_t>& out, int32_t word) {
  std::uint8_t bytes[4];
  lib_put_word(bytes, word);
  out.insert(out.end(), bytes, bytes + 4);
}

void lib_append_words(std::vector<std::uint8_t>& out, const std::vector<int32_t>& words) {
  for (int32_t w : words) lib_append_word(out, w);
}

}  // namespace lor
