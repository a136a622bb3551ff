/*
 * Keeps a table that maps logical names to numbered physical files, plus one current stream that
 * reading, writing and rewinding work on. EXPOPN sets up the name prefix on first use, closes a
 * stream still open, then either makes a new file and entry or searches the entries from the
 * newest back. tmpfile_open_named makes a stream current without an entry, so EXPRMV leaves its
 * file alone. Entries outlive EXPRMV with an empty physical name.
 */
#include "foundation/tmpfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

struct tempfile_entry {
  std::string logical;
  std::string physical;  // empty once removed
  std::uint8_t read = 0;
  // Set from the kept argument when the file is written; it bars later opens for reading that also
  // ask for kept, but does not spare the file from EXPRMV.
  std::uint8_t kept = 0;
};

struct tempfile_table {
  std::vector<tempfile_entry> entries;  // in the order made, at most 600
  std::string name_prefix;              // the run's temporary name; the number follows it
  int32_t last_number = 0;
  std::FILE* current = nullptr;
  uint32_t bytes_read = 0;  // wrap like the 32-bit counters they are
  uint32_t bytes_written = 0;
  bool files_made = false;
  bool first_use = true;
};
tempfile_table table;

constexpr char number_suffix[] = "%04d";

std::string physical_name(int32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, number_suffix, static_cast<int>(number));
  return table.name_prefix + digits;
}

// The counters are zeroed here and not on closing, so tmpfile_byte_counts still gives the last
// file's totals after EXPCLS.
void make_current(std::FILE* f) {
  table.current = f;
  table.bytes_read = 0;
  table.bytes_written = 0;
}

void drop_current() {
  if (table.current != nullptr) EXPCLS();
}

bool open_for_reading(const std::string& logical, std::uint8_t& read_before, bool kept) {
  for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
    if (it->logical != logical) continue;
    // The search ends at the newest entry of the name: when both sides have kept set the answer is
    // false, even if an older entry could be read.
    if (kept && it->kept != 0) return false;
    std::FILE* f = nullptr;
    if (it->physical.empty()) {
      errno = ENOENT;  // removed by EXPRMV
    } else {
      f = std::fopen(it->physical.c_str(), "rb");
    }
    if (f == nullptr) {
      std::perror(it->physical.empty() ? logical.c_str() : it->physical.c_str());
      rt_report_io_error("EXPC", "EXPREAD", "OPEN TEMPORARY FILE FOR READING");
    }
    read_before = it->read;
    it->read = 1;
    make_current(f);
    return true;
  }
  return false;
}

bool open_for_writing(const std::string& logical, bool kept) {
  // Removed entries still count towards the limit, because EXPRMV empties them without erasing
  // them.
  if (static_cast<int32_t>(table.entries.size()) >= tmpfile_max_entries) return false;
  // The next free number: a name that exists already is skipped. The exclusive create makes
  // the test and the creation one step.
  std::string name;
  int fd = -1;
  for (;;) {
    table.last_number = table.last_number + 1;
    if (table.last_number > tmpfile_max_number) rt_report_io_error("EXPC", "EXPOPN", "OPEN TEMPORARY FILE");
    name = physical_name(table.last_number);
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only EEXIST moves on to the next number; other errors leave the loop with fd negative and
    // are reported below.
    if (fd >= 0 || errno != EEXIST) break;
  }
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (f == nullptr) {
    // close and unlink may change errno, so the cause is saved first and put back for perror.
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(name.c_str());
    }
    errno = error;
    std::perror(name.c_str());
    rt_report_io_error("EXPC", "EXPOPN", "OPEN TEMPORARY FILE FOR WRITING");
  }
  table.files_made = true;
  table.entries.push_back(tempfile_entry{logical, name, 0, static_cast<std::uint8_t>(kept ? 1 : 0)});
  make_current(f);
  return true;
}

}  // namespace

bool EXPOPN(const char* name, const int32_t& length, const std::uint8_t& writing, std::uint8_t& read_before,
            const std::uint8_t& kept) {
  // A negative length becomes 0 and 2000 becomes 1023, so names that agree in their first 1023
  // characters count as the same name.
  const int32_t n = length < 0 ? 0 : (length > tmpfile_max_name_length ? tmpfile_max_name_length : length);
  const std::string logical(name, static_cast<size_t>(n));
  if (table.first_use) {
    const std::string templ = tmp_make_name(number_suffix);
    // Cuts the four characters of the suffix pattern off the end, leaving the prefix that
    // physical_name adds digits to: number 7 gives the prefix and 0007.
    table.name_prefix = templ.substr(0, templ.size() - (sizeof number_suffix - 1));
    table.last_number = 0;
    table.first_use = false;
  }
  drop_current();  // one file is current at a time
  return writing != 0 ? open_for_writing(logical, kept != 0) : open_for_reading(logical, read_before, kept != 0);
}

bool tmpfile_open_named(const char* name, const std::uint8_t& writing) {
  size_t n = 0;
  while (n < static_cast<size_t>(tmpfile_max_name_length) && name[n] != '\0' &&
         std::isspace(static_cast<unsigned char>(name[n])) == 0) {
    ++n;
  }
  const std::string file(name, n);
  drop_current();
  std::FILE* f = std::fopen(file.c_str(), writing != 0 ? "wb" : "rb");
  if (f == nullptr) {
    std::perror(file.c_str());
    return false;
  }
  make_current(f);
  return true;
}

bool tmpfile_write(const void* buffer, const int32_t& count) {
  if (table.current == nullptr || count < 0) return false;
  // The whole buffer is one item, so the result is all or nothing; a count of 0 moves no item and
  // gives false.
  if (std::fwrite(buffer, static_cast<size_t>(count), 1, table.current) != 1) return false;
  table.bytes_written += static_cast<uint32_t>(count);
  return true;
}

bool tmpfile_read(void* buffer, const int32_t& count) {
  if (table.current == nullptr || count < 0) return false;
  // A short read at the end of the file fails as a whole, and the bytes it did take are not
  // counted.
  if (std::fread(buffer, static_cast<size_t>(count), 1, table.current) != 1) {
    rt_perror_program();
    return false;
  }
  table.bytes_read += static_cast<uint32_t>(count);
  return true;
}

void EXPCLS() {
  std::FILE* f = table.current;
  // Cleared before fclose, since the stream may not be used again even when closing fails.
  table.current = nullptr;
  if (f != nullptr && std::fclose(f) != 0) rt_report_io_error("EXPC", "EXPCLS", "CLOSE TEMPORARY FILE");
}

void tmpfile_rewind() {
  if (table.current != nullptr) std::rewind(table.current);
}

void tmpfile_clear_flags() {
  for (tempfile_entry& e : table.entries) e.read = 0;
}

void tmpfile_byte_counts(int32_t& bytes_read, int32_t& bytes_written) {
  bytes_read = static_cast<int32_t>(table.bytes_read);
  bytes_written = static_cast<int32_t>(table.bytes_written);
}

void EXPRMV() {
  if (!table.files_made) return;
  for (tempfile_entry& e : table.entries) {
    if (e.physical.empty()) continue;
    const std::string name = std::move(e.physical);
    e.physical.clear();  // forgotten first, so that the stop's own removal does not retry it
    if (std::remove(name.c_str()) != 0) {
      std::perror(name.c_str());
      rt_report_io_error("EXPC", "EXPRMV", "REMOVAL OF TEMPORARY FILE");
    }
  }
  table.files_made = false;
}

const char* tmpfile_physical_name(const char* logical_name) {
  for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
    // The pointer reaches into the entry, so a later open for writing, a removal or a reset can
    // make it invalid.
    if (it->logical == logical_name) return it->physical.empty() ? nullptr : it->physical.c_str();
  }
  return nullptr;
}

void tmpfile_module_reset() {
  if (table.current != nullptr) std::fclose(table.current);
  for (const tempfile_entry& e : table.entries) {
    if (!e.physical.empty()) std::remove(e.physical.c_str());
  }
  table = tempfile_table{};
}

}  // namespace lor
