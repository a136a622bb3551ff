// Libfile: the binary file layer of library and spill files over the temporary-file layer, with a
// sticky error flag: once a transfer fails, later reads and writes do nothing until the file is
// closed or rewound. One file is open at a time (the temporary-file layer's current file).
//
// A library or spill file is read through a byte_source that knows the bytes left, so that every
// count can be checked against the file before anything is allocated.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

void libfile_module_init();
bool libfile_initialised();
void libfile_module_clear();  // clears the initialised flag
// Opens the file named by the characters up to the first white space (direction 1 writing, 0
// reading); the sticky flag is set when the open fails and cleared when it succeeds.
bool lib_open(counted_string name, int32_t direction);
// Opens the newest temporary file of the logical name (writing: a new one, whose entry keeps the
// flag). False when the temporary-file table refuses (600 entries; no entry; a flagged entry while
// refuse_flagged is set).
bool lib_open_spill(counted_string name, int32_t direction, bool flag);
void lib_close();
void lib_rewind();
bool lib_read(void* buffer, int32_t n);
bool lib_write(const void* buffer, int32_t n);
bool lib_read_int(int32_t& value);
bool lib_write_int(int32_t value);
bool lib_failed();
// Bytes between the read position and the end of the file opened for reading.
std::uint64_t lib_bytes_left();

// A source of bytes that never reads past its end: a memory image or the open Libfile file.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual std::uint64_t left() const = 0;
  virtual bool read(void* to, std::uint64_t n) = 0;
  virtual void rewind() = 0;
  // n bytes when that many are left; false otherwise.
  bool take(std::vector<std::uint8_t>& out, std::uint64_t n);
  bool take_word(int32_t& value);
  // count words when 4 x count bytes are left.
  bool take_words(std::vector<int32_t>& out, int64_t count);
};

class memory_source : public byte_source {
 public:
  explicit memory_source(const std::vector<std::uint8_t>& image) : image_(image) {}
  std::uint64_t left() const override { return image_.size() - at_; }
  bool read(void* to, std::uint64_t n) override;
  void rewind() override { at_ = 0; }

 private:
  const std::vector<std::uint8_t>& image_;
  size_t at_ = 0;
};

class libfile_source : public byte_source {
 public:
  std::uint64_t left() const override { return lib_failed() ? 0 : lib_bytes_left(); }
  bool read(void* to, std::uint64_t n) override;
  void rewind() override { lib_rewind(); }
};

// Libfile's initialisation around one user: made when clear, undone when the user returns.
struct libfile_use {
  bool made = !libfile_initialised();
  libfile_use() {
    if (made) libfile_module_init();
  }
  ~libfile_use() {
    if (made) libfile_module_clear();
  }
  libfile_use(const libfile_use&) = delete;
  libfile_use& operator=(const libfile_use&) = delete;
};

// Little-endian words appended to a byte image.
void lib_append_word(std::vector<std::uint8_t>& out, int32_t word);
void lib_append_words(std::vector<std::uint8_t>& out, const std::vector<int32_t>& words);

}  // namespace lor
