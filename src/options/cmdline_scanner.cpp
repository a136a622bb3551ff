#include "options/cmdline_scanner.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/kernel_services.hpp"
#include "foundation/rt_defaults.hpp"

namespace lor {
namespace {

struct scanner_state {
  char line[cmdline_line_length + 1] = {};
  int32_t length = 0;
  int32_t cursor = 0;
  bool overflow = false;

  // The last name or value read, NUL-terminated.
  char token[cmdline_field_length + 1] = {};
  int32_t token_length = 0;

  bool error = false;
  bool too_long = false;

  // The checked input name; stem end and base start are 1-based positions in it.
  char checked[cmdline_field_length + 1] = {};
  int32_t checked_length = 0;
  int32_t stem_end = 0;
  int32_t base_start = 0;
};
scanner_state sc;

bool at_end() { return sc.cursor >= sc.length; }
char current() { return sc.line[sc.cursor]; }

void skip_blanks() {
  while (!at_end() && current() == ' ') ++sc.cursor;
}

// Copies characters into the token buffer until one that stop() accepts, a NUL or the end of the
// line. A token longer than the buffer is read to its end and flagged, never written past it.
template <class Stop> void read_token(Stop stop) {
  sc.token_length = 0;
  while (!at_end() && current() != '\0' && !stop(current())) {
    if (sc.token_length < cmdline_field_length) {
      sc.token[sc.token_length++] = current();
    } else {
      sc.error = true;
      sc.too_long = true;
    }
    ++sc.cursor;
  }
  sc.token[sc.token_length] = '\0';
}

bool lower_equal(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// The characters of text from position from to position to (both 1-based, inclusive).
void append_range(char* buffer, int32_t& used, int32_t capacity, const char* text, int32_t from, int32_t to,
                  bool& fits) {
  for (int32_t i = from; i <= to; ++i) {
    if (used >= capacity) {
      fits = false;
      return;
    }
    buffer[used++] = text[i - 1];
  }
}

void append_text(char* buffer, int32_t& used, int32_t capacity, counted_string text, bool& fits) {
  append_range(buffer, used, capacity, text.addr, 1, std::max(text.length(), int32_t{0}), fits);
}

// The name of a field up to its length, as a default-name rule sees it.
struct name_view {
  int32_t n = 0;  // characters taken from the field
  bool empty = false;
  bool ends_with_slash = false;
};

name_view view_name(const cmdline_field& name, int32_t length) {
  name_view v;
  v.n = std::clamp(length, int32_t{0}, cmdline_field_length);
  v.empty = v.n == 0 || (v.n == 1 && name.c[0] == ' ');
  v.ends_with_slash = v.n > 0 && name.c[v.n - 1] == '/';
  return v;
}

// Writes the first used characters of buffer back into the field, blank-padded.
void store_name(cmdline_field& name, int32_t& length, const char* buffer, int32_t used) {
  name.assign(cs(buffer, used));
  length = used;
}

// Builds name + stem + suffix (or name + fallback) into the field; false when it does not fit.
bool complete_name(cmdline_field& name, int32_t& length, const name_view& v, counted_string tail_or_suffix,
                   bool with_stem) {
  char work[cmdline_field_length];
  int32_t used = 0;
  bool fits = true;
  if (!v.empty) append_range(work, used, cmdline_field_length, name.c, 1, v.n, fits);
  if (with_stem) append_range(work, used, cmdline_field_length, sc.checked, sc.base_start, sc.stem_end, fits);
  append_text(work, used, cmdline_field_length, tail_or_suffix, fits);
  if (!fits) return false;
  store_name(name, length, work, used);
  return true;
}

}  // namespace

void cmdline_join_arguments() {
  sc = scanner_state{};
  char** argv = kernel_argv();
  const int argc = kernel_argc();
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    const std::size_t n = std::strlen(arg);
    // The argument and its blank must fit; what follows an argument that does not is not joined.
    if (n + 1 > static_cast<std::size_t>(cmdline_line_length - sc.length)) {
      sc.overflow = true;
      break;
    }
    std::memcpy(sc.line + sc.length, arg, n);
    sc.length += static_cast<int32_t>(n);
    sc.line[sc.length++] = ' ';
  }
  sc.line[sc.length] = '\0';
}

bool cmdline_line_overflow() { return sc.overflow; }

void cmdline_reset_cursor() { sc.cursor = 0; }

bool cmdline_token_too_long() { return sc.too_long; }

void cmdline_read_name() {
  skip_blanks();
  read_token([](char c) { return c == ' ' || c == '=' || c == ':' || c == '-' || c == '/'; });
}

void cmdline_read_value() {
  skip_blanks();
  if (at_end()) {
    sc.error = true;  // the value is missing
    sc.token_length = 0;
    sc.token[0] = '\0';
    return;
  }
  read_token([](char c) { return c == ' '; });
}

void cmdline_skip_equal(bool& has_equal) {
  skip_blanks();
  has_equal = !at_end() && current() == '=';
  if (has_equal) ++sc.cursor;
}

void cmdline_copy_padded(cmdline_field& field, const char* text) {
  str_from_cstring_blank(text, cmdline_field_length + 1, field.c, cmdline_field_length);
}

int32_t cmdline_next_token(cmdline_field& name, cmdline_field& value, int32_t& name_length,
                           int32_t& value_length, bool& has_equal, bool& is_file) {
  is_file = false;
  name = cmdline_field{};
  value = cmdline_field{};
  name_length = 0;
  value_length = 0;
  has_equal = false;

  while (!at_end() && static_cast<unsigned char>(current()) <= ' ') ++sc.cursor;
  if (sc.cursor >= sc.length - 1) return cmdline_no_token;

  const char c = current();
  if (c != ' ' && c != '-' && c != '\0') {
    read_token([](char ch) { return ch == ' '; });
    cmdline_copy_padded(name, sc.token);
    name_length = sc.token_length;
    is_file = true;
    return sc.error ? cmdline_token_error : cmdline_token_read;
  }
  if (c == '-') {
    ++sc.cursor;
    cmdline_read_name();
    if (sc.token_length == 0 && !sc.error) {
      name.c[0] = '-';
      name_length = 1;
      return cmdline_token_read;
    }
    cmdline_copy_padded(name, sc.token);
    name_length = sc.token_length;
    cmdline_skip_equal(has_equal);
    if (has_equal) {
      cmdline_read_value();
      if (!sc.error) cmdline_copy_padded(value, sc.token);
      value_length = sc.token_length;
    }
    return sc.error ? cmdline_token_error : cmdline_token_read;
  }
  sc.error = true;
  name.c[0] = c;
  name_length = 1;
  return cmdline_token_error;
}

int32_t cmdline_check_file_suffix(const cmdline_field& name, int32_t length) {
  const int32_t n = std::min(length, cmdline_field_length);
  if (n < 1) return cmdline_file_empty_name;
  char checked[cmdline_field_length + 1];
  std::memcpy(checked, name.c, static_cast<std::size_t>(n));
  checked[n] = '\0';
  if (checked[n - 1] == '/') return cmdline_file_is_directory;

  // 1-based access to the name.
  auto at = [&](int32_t pos) { return checked[pos - 1]; };
  int32_t last_slash = 0;  // 1-based position of the last '/', 0 when none
  for (int32_t i = 1; i <= n; ++i)
    if (at(i) == '/') last_slash = i;

  // A version suffix ";..." after the directory part: the stem tests start before the ';'.
  int32_t stem_end = n;
  for (int32_t i = n; i > last_slash; --i) {
    if (at(i) == ';' && i - 1 >= 2) {
      stem_end = i - 1;
      break;
    }
  }
  const int32_t e = stem_end;
  if (e > 1 && at(e - 1) == '.' && (lower_equal(at(e), 'f') || lower_equal(at(e), 'c') || lower_equal(at(e), 'i'))) {
    stem_end = e - 2;
  } else if (e > 3 && at(e - 3) == '.' &&
             ((lower_equal(at(e - 2), 'f') && lower_equal(at(e - 1), 'o') && lower_equal(at(e), 'r')) ||
              (lower_equal(at(e - 2), 'f') && at(e - 1) == '9' && at(e) == '0'))) {
    stem_end = e - 4;
  }

  // The name becomes the base of default names whether or not it can be read, so that name,
  // stem and base always belong together.
  std::memcpy(sc.checked, checked, static_cast<std::size_t>(n) + 1);
  sc.checked_length = n;
  sc.stem_end = stem_end;
  sc.base_start = last_slash + 1;
  if (file_access(checked, 4) != 0) return cmdline_file_unreadable;
  return cmdline_file_good;
}

bool cmdline_make_name(cmdline_field& name, int32_t& length, counted_string suffix) {
  const name_view v = view_name(name, length);
  if (sc.checked_length < 1) {
    if (!v.empty && v.ends_with_slash) return false;
    length = v.n;
    return true;
  }
  if (v.empty || v.ends_with_slash) return complete_name(name, length, v, suffix, true);
  length = v.n;
  return true;
}

bool cmdline_make_name_or_default(cmdline_field& name, int32_t& length, counted_string suffix,
                                  counted_string fallback) {
  const name_view v = view_name(name, length);
  if (v.empty || v.ends_with_slash) {
    if (sc.checked_length >= 1) return complete_name(name, length, v, suffix, true);
    return complete_name(name, length, v, fallback, false);
  }
  length = v.n;
  return true;
}

bool cmdline_add_listing_suffix(cmdline_field& name, int32_t& length) {
  if (length <= 0) return true;
  const int32_t n = std::min(length, cmdline_field_length);
  int32_t i = n;
  while (i > 0) {
    const unsigned char c = static_cast<unsigned char>(name.c[i - 1]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
    --i;
  }
  if (i > 0 && name.c[i - 1] == '.') {
    length = n;
    return true;
  }
  if (n + 4 > cmdline_field_length) return false;
  char work[cmdline_field_length];
  std::memcpy(work, name.c, static_cast<std::size_t>(n));
  std::memcpy(work + n, ".lpl", 4);
  store_name(name, length, work, n + 4);
  return true;
}

int32_t cmdline_file_readable(const cmdline_field& name, int32_t length) {
  const int32_t n = std::clamp(length, int32_t{0}, cmdline_field_length);
  char buffer[cmdline_field_length + 1];
  std::memcpy(buffer, name.c, static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return file_access(buffer, 4);
}

counted_string cmdline_checked_name() { return cs(sc.checked, sc.checked_length); }
int32_t cmdline_stem_end() { return sc.checked_length > 0 ? sc.stem_end : 0; }
int32_t cmdline_base_start() { return sc.checked_length > 0 ? sc.base_start : 0; }

void cmdline_scanner_reset() { sc = scanner_state{}; }

}  // namespace lor
