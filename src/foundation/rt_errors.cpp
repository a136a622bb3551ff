/*
 * Prints run-time error reports and ends the process with an exit status taken from the highest
 * severity raised. A report first selects its streams, then writes its lines, then goes to a stop
 * routine, which adds the routine name and location, closes the units and exits. A parallel set of
 * signal routines does the same work with write and _exit in place of stdio. Both paths share one
 * state record, whose two guard flags turn an error inside a stop or a traceback into an immediate
 * end with status 255.
 */
#include "foundation/rt_errors.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kernel_services.hpp"
#include "foundation/units.hpp"

namespace lor {

namespace {

// Counts the closing NUL, so copy_text keeps at most 1023 characters and cuts the rest.
constexpr std::size_t text_capacity = 1024;

// rt_errors_reset assigns a fresh record, so a new field needs an initialiser here that is its
// proper starting value.
struct rt_errors_state {
  int32_t exit_severity = 0;
  int32_t banner_mode = 0;
  // Set by end_run and by rt_signal_terminate and not cleared by either, so whichever stop begins
  // second ends at once.
  bool stop_under_way = false;
  // True just while a traceback is being written; an error raised in that time must not start
  // another one.
  bool traceback_active = false;
  // Borrowed from the unit table, never closed here. Both are null until rt_select_report_streams
  // runs, and report_line then writes nothing.
  std::FILE* report_primary = nullptr;
  std::FILE* report_secondary = nullptr;
  char routine_being_processed[text_capacity] = {};
  char traceback_version[text_capacity] = {};
};

rt_errors_state st;
// Installed once by the layer above; not part of the state that rt_errors_reset clears.
rt_location_provider location_provider = nullptr;
constexpr int32_t location_name_capacity = 512;

// The location the provider knows, or false.
bool current_location(int32_t& line, char (&file)[location_name_capacity], int32_t& file_length) {
  line = 0;
  file_length = 0;
  // The file name is handed back by length and need not end in a NUL, so callers must use
  // file_length.
  if (location_provider == nullptr || !location_provider(line, file, location_name_capacity, file_length))
    return false;
  // The provider's length is cut to 0 .. 512 because callers copy that many characters out of
  // file.
  if (file_length < 0) file_length = 0;
  if (file_length > location_name_capacity) file_length = location_name_capacity;
  // A line of 0 or less counts as unknown; a file name alone is still a location.
  return line > 0 || file_length > 0;
}

// What a parent process sees for an exit status of -1, of which only the low eight bits are kept.
constexpr int32_t status_minus_one = 255;

// Writes one formatted line on the report streams selected for the report being written.
[[gnu::format(printf, 1, 2)]] void report_line(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  if (st.report_primary != nullptr) {
    // vfprintf uses up the argument list it is given, so the first stream gets a copy and args
    // stays fresh for the second.
    std::va_list copy;
    va_copy(copy, args);
    std::vfprintf(st.report_primary, format, copy);
    va_end(copy);
  }
  if (st.report_secondary != nullptr) std::vfprintf(st.report_secondary, format, args);
  va_end(args);
}

void copy_text(char (&field)[text_capacity], const char* text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < text_capacity && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
  }
  field[n] = '\0';
}

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Adds one to a line counter without overflowing.
void count_line(int32_t& counter) {
  // Goes through unsigned because signed overflow is undefined; the counter wraps instead.
  counter = static_cast<int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

// One traceback line on the unit's stream and, unless that is standard error already, there too.
[[gnu::format(printf, 2, 3)]] void traceback_line(unit_record& unit, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  if (unit.stream != nullptr) {
    std::va_list copy;
    va_copy(copy, args);
    std::vfprintf(unit.stream, format, copy);
    va_end(copy);
    count_line(unit.lines_on_page);
  }
  // When the unit itself writes to standard error the line is already there. Otherwise it is
  // echoed, and unit 4's line count is kept in step with the echo.
  if (unit.stream != stderr) {
    std::vfprintf(stderr, format, args);
    if (unit_record* error_unit = unit_find(4)) count_line(error_unit->lines_on_page);
  }
  va_end(args);
}

// The closing banner for the mode and severity, as a prefix and a tail (empty for the internal
// program error); false for none. Mode 4 and 5 runs with warnings only end clean. Only fixed texts
// are involved, so the signal stop can write them too.
bool closing_banner(const char*& prefix, const char*& tail) {
  // Indexed by severity. Entry 0 is a filler that is never read, since the range test below admits
  // 1 .. 6 only; with mode 0 and severity 3 the banner is " LOR -- Fatal Error".
  static constexpr const char* tails[] = {
      nullptr,
      "Syntax Warnings Detected",
      "Syntax Errors Detected",
      "Fatal Error",
      "Fatal Error 2",
      "Command Line Syntax Error Detected",
      "I/O Error Detected",
  };
  const int32_t severity = st.exit_severity;
  switch (st.banner_mode) {
    case 0: prefix = " LOR -- "; break;
    case 1: prefix = " Orb -- "; break;
    case 2: prefix = " RAVURUREDE -- "; break;
    case 3: prefix = " "; break;
    case 4:
    case 5:
      // This changes the exit status as well as the banner: a run with warnings only exits with 0.
      // It happens only when the banner is asked for, so rt_terminate_without_banner keeps status
      // 1.
      if (severity == 1) st.exit_severity = 0;
      // Mode 5 never has a banner; mode 4 has one from severity 3 up.
      if (st.banner_mode == 5 || severity < 3) return false;
      prefix = " LOR -- ";
      break;
    default:
      prefix = "\n Internal Program Error";
      tail = "";
      return true;
  }
  if (severity < 1 || severity > 6) return false;
  tail = tails[severity];
  return true;
}

// The stop routine's work; the closing banner is left out for stops whose own text is all they
// write.
[[noreturn]] void end_run(bool with_banner) {
  // Closing files below can itself raise an error that stops the run. The second entry ends here
  // instead of going round again.
  if (st.stop_under_way) rt_end_at_once(status_minus_one);
  st.stop_under_way = true;
  kernel_close_files_at_exit();
  const char* prefix = nullptr;
  const char* tail = nullptr;
  // Must come before std::exit reads the severity, because closing_banner may lower it.
  if (with_banner && closing_banner(prefix, tail)) std::fprintf(stderr, "%s%s\n", prefix, tail);
  for (int32_t n = 0; n < unit_count; ++n) {
    if ((unit_find(n)->flags & UNIT_OPEN) == 0) continue;
    // Units 4 to 6 are closed through their standard designators, the others through a variable
    // holding the number; the copy keeps the loop counter out of reach of unit_close.
    if (n >= 4 && n <= 6) {
      unit_close(unit_designator::standard(n));
    } else {
      int32_t variable = n;
      unit_close(variable);
    }
  }
  std::exit(st.exit_severity);
}

// --- The signal stop: write(2) on descriptors and _exit only. ---

std::size_t text_length(const char* text, std::size_t bound) {
  std::size_t n = 0;
  while (n < bound && text[n] != '\0') ++n;
  return n;
}

// Carries on after a partial write and repeats one interrupted by a signal; any other failure
// drops the rest silently, as there is nowhere left to report it. A negative descriptor means no
// stream and is skipped.
void write_all(int fd, const char* text, std::size_t n) {
  if (fd < 0) return;
  while (n > 0) {
    const ssize_t done = ::write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    n -= static_cast<std::size_t>(done);
  }
}

void write_text(int fd, const char* text) { write_all(fd, text, text_length(text, text_capacity)); }

// The descriptor of a stream. The standard streams are known by address; for any other, glibc's
// fileno only reads the descriptor field (no lock, no allocation).
int descriptor_of(std::FILE* stream) {
  // write_all ignores -1, so callers need not test for a missing stream.
  if (stream == nullptr) return -1;
  if (stream == stderr) return STDERR_FILENO;
  if (stream == stdout) return STDOUT_FILENO;
  if (stream == stdin) return STDIN_FILENO;
  return ::fileno(stream);
}

// A signed number right-aligned in width places, into out (at least 24 places); returns the length.
std::size_t format_number(char* out, std::int64_t value, std::size_t width) {
  char digits[24];
  std::size_t n = 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the lowest 64-bit value,
  // whose negation does not fit in a signed one.
  std::uint64_t magnitude = value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    // Digits come out lowest first and are copied backwards below. The value 42 in width 6 gives
    // four blanks and "42", length 6. No NUL is added; the caller does that if it needs one.
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  std::size_t length = 0;
  for (std::size_t pad = n; pad < width && length < 24 - n; ++pad) out[length++] = ' ';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

// The location as text, into out (NUL-terminated): "line 12: file prog.c", "file prog.c" or
// "line 12"; false when the provider knows neither. Only plain stores, so the signal stop can use it.
bool location_text(char (&out)[location_name_capacity + 48]) {
  int32_t line = 0;
  char file[location_name_capacity];
  int32_t file_length = 0;
  if (!current_location(line, file, file_length)) return false;
  std::size_t n = 0;
  auto put = [&](const char* piece, std::size_t length) {
    // Stops one place short to leave room for the NUL. The longest text is 5 + 10 + 2 + 5 + 512 =
    // 534 characters, which fits the 560 places.
    for (std::size_t i = 0; i < length && n + 1 < sizeof out; ++i) out[n++] = piece[i];
  };
  if (line > 0) {
    char number[24];
    put("line ", 5);
    put(number, format_number(number, line, 0));
    if (file_length > 0) put(": ", 2);
  }
  if (file_length > 0) {
    put("file ", 5);
    put(file, static_cast<std::size_t>(file_length));
  }
  out[n] = '\0';
  return true;
}

}  // namespace

// Flushes the stdio streams by hand because _Exit need not, and skips exit handlers and static
// destructors, which could run into the same error again.
void rt_end_at_once(int32_t status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void rt_errors_reset() { st = rt_errors_state{}; }

// The severity only goes up here, so a later and milder error cannot hide an earlier one.
// rt_set_exit_severity is the way to lower it.
void rt_raise_exit_severity(int32_t severity) {
  if (severity > st.exit_severity) st.exit_severity = severity;
}
int32_t rt_get_exit_severity() { return st.exit_severity; }
void rt_set_exit_severity(int32_t value) { st.exit_severity = value; }
void rt_set_banner_mode(int32_t mode) { st.banner_mode = mode; }

std::FILE* rt_primary_report_stream() {
  const unit_record* u = unit_find(6);
  return u != nullptr ? u->stream : nullptr;
}
std::FILE* rt_secondary_report_stream() {
  const unit_record* u = unit_find(4);
  return u != nullptr ? u->stream : nullptr;
}

// Each report calls this before its first report_line, since units may have been opened or closed
// since the last one. With no stream on unit 6, unit 4's moves up to primary and there is no
// secondary.
void rt_select_report_streams() {
  st.report_primary = rt_primary_report_stream();
  st.report_secondary = rt_secondary_report_stream();
  if (st.report_primary == nullptr) {
    st.report_primary = st.report_secondary;
    st.report_secondary = nullptr;
  }
  // Before the unit table is set up there is no unit stream at all: report on standard error.
  if (st.report_primary == nullptr) st.report_primary = stderr;
  // Avoids printing a report twice: the secondary is dropped if it is the same stream, or if the
  // pair is standard output and standard error.
  if (st.report_secondary == st.report_primary || (st.report_secondary == stderr && st.report_primary == stdout))
    st.report_secondary = nullptr;
}

void rt_set_routine_being_processed(const char* name) { copy_text(st.routine_being_processed, name); }
void rt_set_location_provider(rt_location_provider provider) { location_provider = provider; }
void rt_set_traceback_version(const char* text) { copy_text(st.traceback_version, text); }
bool rt_traceback_active() { return st.traceback_active; }

// Writes nothing if the unit is not open. The routine, the location and the version are each left
// out when they are empty or unknown.
void rt_write_traceback(int32_t unit) {
  unit_record* u = unit_find(unit);
  if (u == nullptr || (u->flags & UNIT_OPEN) == 0) return;
  if (st.traceback_active) rt_end_at_once(status_minus_one);
  st.traceback_active = true;
  if (st.routine_being_processed[0] != '\0')
    traceback_line(*u, " *** while processing routine %s\n\n", st.routine_being_processed);
  char where[location_name_capacity + 48];
  if (location_text(where)) traceback_line(*u, " *** %s\n\n", where);
  if (st.traceback_version[0] != '\0') traceback_line(*u, " *** Version %s\n\n", st.traceback_version);
  st.traceback_active = false;
}

// Unit 4 is the fallback when unit 6 is closed; if that is closed too, no traceback appears.
void rt_traceback() { rt_write_traceback(unit_is_open(unit_designator::standard(6)) ? 6 : 4); }

int32_t rt_caller_line() { return -1; }

// Does not return. The streams must already be selected, because without a traceback the routine
// and location go out through report_line.
void rt_fatal_stop(bool with_traceback) {
  rt_raise_exit_severity(severity_fatal);
  if (with_traceback) {
    // rt_write_traceback makes the same test, but only after finding its unit open; here the run
    // ends in either case.
    if (st.traceback_active) rt_end_at_once(status_minus_one);
    rt_traceback();
  } else {
    // No traceback, but the routine and the location all the same, on the report's streams.
    if (st.routine_being_processed[0] != '\0')
      report_line(" *** while processing routine %s\n\n", st.routine_being_processed);
    char where[location_name_capacity + 48];
    if (location_text(where)) report_line(" *** %s\n\n", where);
  }
  rt_terminate();
}

void rt_io_error_stop() {
  rt_raise_exit_severity(severity_io);
  if (st.traceback_active) rt_end_at_once(status_minus_one);
  // The traceback depends on a secondary stream being selected, so it is left out when
  // rt_select_report_streams moved that stream up to primary or dropped it.
  if (st.report_secondary != nullptr) rt_traceback();
  rt_terminate();
}

void rt_terminate() { end_run(true); }

void rt_terminate_without_banner() { end_run(false); }

// Bypasses the stdio buffers, so the text can appear ahead of output printed earlier but not yet
// flushed. At most 1024 characters are written.
void rt_signal_report(const char* text) {
  rt_select_report_streams();  // compares stream addresses only
  write_text(descriptor_of(st.report_primary), text);
  write_text(descriptor_of(st.report_secondary), text);
}

// Builds by hand the text that rt_report_invalid_pointer formats with printf, which may not be
// called in a signal handler. A change to one wording belongs in the other too.
void rt_signal_report_invalid_pointer(int32_t line, std::intptr_t value) {
  char text[160];
  std::size_t n = 0;
  auto put = [&](const char* piece) {
    for (; *piece != '\0' && n + 1 < sizeof text; ++piece) text[n++] = *piece;
  };
  char number[24];
  put(" ***** Invalid pointer reference: ");
  number[format_number(number, value, 0)] = '\0';
  put(number);
  put(" at line");
  number[format_number(number, line, 6)] = '\0';
  put(number);
  put("\n\n\n");
  text[n] = '\0';
  rt_signal_report(text);
}

// The signal counterpart of rt_traceback, with the same choice of unit and the same order of
// parts. It leaves the units' line counts alone.
void rt_signal_traceback() {
  if (st.traceback_active) ::_exit(status_minus_one);
  const int32_t number = unit_is_open(unit_designator::standard(6)) ? 6 : 4;
  const unit_record* u = unit_find(number);
  if (u == nullptr || (u->flags & UNIT_OPEN) == 0) return;
  st.traceback_active = true;
  const int unit_fd = descriptor_of(u->stream);
  // -1 when the unit already writes to standard error, so each part appears there once.
  const int error_fd = u->stream != stderr ? STDERR_FILENO : -1;
  auto line = [&](const char* head, const char* text) {
    if (text[0] == '\0') return;
    for (const int fd : std::array<int, 2>{unit_fd, error_fd}) {
      write_text(fd, head);
      write_all(fd, text, text_length(text, text_capacity));
      write_text(fd, "\n\n");
    }
  };
  line(" *** while processing routine ", st.routine_being_processed);
  char where[location_name_capacity + 48];
  if (location_text(where)) line(" *** ", where);
  line(" *** Version ", st.traceback_version);
  st.traceback_active = false;
}

// Unlike end_run it closes no units and flushes nothing, and _exit discards what is still in stdio
// buffers. at_exit, if given, runs after the banner and must itself keep to calls allowed in a
// signal handler.
void rt_signal_terminate(void (*at_exit)()) {
  if (st.stop_under_way) ::_exit(status_minus_one);
  st.stop_under_way = true;
  const char* prefix = nullptr;
  const char* tail = nullptr;
  if (closing_banner(prefix, tail)) {
    write_text(STDERR_FILENO, prefix);
    write_text(STDERR_FILENO, tail);
    write_text(STDERR_FILENO, "\n");
  }
  if (at_exit != nullptr) at_exit();
  ::_exit(st.exit_severity);
}

// Returns the offset from the low bound: index 5 in 3 .. 10 gives 2. An index outside the bounds
// does not return, as the report ends the run.
int32_t rt_check_subscript(int32_t index, int32_t low, int32_t high, int32_t line) {
  if (index < low || index > high) rt_report_subscript_range(index, low, high, line);
  // The subtraction is unsigned because the span of two 32-bit bounds can exceed the signed range.
  return static_cast<int32_t>(static_cast<std::uint32_t>(index) - static_cast<std::uint32_t>(low));
}

// Prints the text for the current errno, so call it before anything that may change that. An empty
// name makes perror leave out the prefix.
void rt_perror_program() {
  char** argv = kernel_argv();
  std::perror(argv != nullptr && argv[0] != nullptr ? argv[0] : "");
}

void rt_report_unknown_error() {
  rt_select_report_streams();
  report_line("************ Unknown Error *************\n\n");
  rt_fatal_stop(true);
}

void rt_report_subscript_range(int32_t value, int32_t low, int32_t high, int32_t line) {
  rt_select_report_streams();
  report_line(" ***** Subscript out of range at line%6d\n", line);
  report_line(" ***** Value was%12d; should be between%12d and%12d\n\n\n", value, low, high);
  rt_fatal_stop(true);
}

// The caller gives no line number, so the report shows 0.
void rt_report_case_value(int32_t value) {
  rt_select_report_streams();
  report_line(" ***** No action specified for case value at line%6d\n", 0);
  report_line(" ***** Value was%12d\n", value);
  rt_fatal_stop(true);
}

void rt_report_invalid_pointer(int32_t line, std::intptr_t value) {
  rt_select_report_streams();
  report_line(" ***** Invalid pointer reference: %" PRIdPTR " at line%6d\n\n\n", value, line);
  rt_fatal_stop(true);
}

void rt_report_nil_pointer(int32_t line) {
  rt_select_report_streams();
  report_line(" ***** Nil pointer reference at line%6d\n\n\n", line);
  rt_fatal_stop(true);
}

void rt_report_uninitialized(int32_t line) {
  rt_select_report_streams();
  report_line(" ***** Use of uninitialized variable or storage at line%6d\n\n\n", line);
  rt_fatal_stop(true);
}

void rt_report_no_unit_numbers(const char* file_name) {
  rt_select_report_streams();
  report_line(" ***** No unit numbers available for opening file ");
  for (const char* p = or_empty(file_name); *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Ends the name at the first blank, at a control character from tab to carriage return, or at
    // a byte of 128 or more, so a blank-padded field prints without its padding.
    if (c >= 0x80 || c == ' ' || (c >= '\t' && c <= '\r')) break;
    report_line("%c", *p);
  }
  report_line("\n\n");
  rt_fatal_stop(true);
}

void rt_report_unopened_file() {
  rt_select_report_streams();
  report_line(" ***** I/O operation on unopened file at line%6d\n\n\n", 0);
  rt_fatal_stop(true);
}

void rt_report_reopen() {
  rt_select_report_streams();
  report_line(" ***** Open attempted on previously opened file.\n\n");
  rt_fatal_stop(true);
}

// Stops without a traceback; rt_fatal_stop still adds the routine and location.
void rt_report_eof_on_read() {
  rt_select_report_streams();
  report_line(" ***** End of file encountered during read.\n\n");
  rt_fatal_stop(false);
}

void rt_report_eol_in_get_integer() {
  rt_select_report_streams();
  report_line(" ***** End of line encountered during GET INTEGER.\n\n");
  rt_fatal_stop(false);
}

void rt_report_bad_char_in_get_integer(int32_t unit) {
  const unit_record& u = unit_entry(unit);
  const int32_t c = u.position;
  const int32_t n = u.line_length;
  int32_t first = 0;
  int32_t last = 0;
  char marker[48];
  if (c < 71) {
    last = n < 70 ? n : 70;
    const int32_t blanks = c < 2 ? 0 : c - 1;
    std::snprintf(marker, sizeof marker, "%*s^", blanks, "");
  } else {
    // For a column past 70 the excerpt is a window around it. Column 80 gives first = 40; the
    // character sits at index 79, 39 places into the window, which is where the marker puts its
    // caret.
    first = c - 40;
    last = n < c + 29 ? n : c + 29;
    std::snprintf(marker, sizeof marker, "%39s^", "");
  }
  // The excerpt ends at the first NUL of the line, as a C text would.
  int32_t length = 0;
  // Both bounds are inclusive. If they do not lie within the line buffer, length stays 0 and the
  // excerpt is empty.
  if (first >= 0 && last >= first && last <= unit_line_columns) {
    while (length <= last - first && u.line[first + length] != '\0') ++length;
  }
  rt_select_report_streams();
  report_line(" ***** Illegal character encountered in GET INTEGER\n");
  report_line(" ***** in column %d of the following record\n", c);
  report_line(" ***** ->%.*s\n", length, u.line + first);
  report_line(" *****   %s\n\n", marker);
  rt_fatal_stop(false);
}

void rt_report_write_on_input() {
  rt_select_report_streams();
  report_line(" ***** Write on file opened for input.\n\n");
  rt_fatal_stop(true);
}

namespace {

// The two heap free reports differ in their second line.
[[noreturn]] void report_bad_free(const char* reason, const void* address) {
  // The address is printed as a signed decimal number, not in hexadecimal.
  rt_select_report_streams();
  report_line(" ***** Attempt to free block to system heap that\n");
  report_line(" ***** %s\n", reason);
  report_line(" ***** Address freed is %" PRIdPTR "\n\n", reinterpret_cast<std::intptr_t>(address));
  rt_fatal_stop(true);
}

}  // namespace

void rt_report_free_not_in_heap(const void* address) {
  report_bad_free("was not allocated in the system heap.", address);
}

void rt_report_free_before_mark(const void* address) {
  report_bad_free("was allocated before the mark was set.", address);
}

void rt_report_package_allocated() {
  rt_select_report_streams();
  report_line(" ***** Attempt to allocate a package that\n");
  report_line(" ***** has already been allocated.\n\n");
  rt_fatal_stop(true);
}

void rt_report_out_of_memory() {
  rt_select_report_streams();
  report_line(" ***** Unable to allocate additional memory.\n");
  report_line(" ***** Process quota may have been exceeded.\n\n");
  rt_fatal_stop(true);
}

void rt_report_missing_return(const char* routine_name) {
  rt_select_report_streams();
  report_line(" ***** No RETURN encountered in function: %s\n\n", or_empty(routine_name));
  rt_fatal_stop(true);
}

// Ends through rt_io_error_stop, so the severity raised is severity_io and not severity_fatal.
void rt_report_write_failure(const char* file_name) {
  rt_select_report_streams();
  report_line(" ***** Unable to write to file: %s.\n\n", or_empty(file_name));
  rt_io_error_stop();
}

void rt_report_io_error(const char* module, const char* entry, const char* during) {
  // Tested before anything is printed: an I/O error met while writing a traceback would otherwise
  // report on streams that may be the ones failing.
  if (st.traceback_active) rt_end_at_once(status_minus_one);
  rt_select_report_streams();
  report_line(" ***** I/O error in module %s at entry %s during %s.\n\n", or_empty(module), or_empty(entry),
              or_empty(during));
  rt_io_error_stop();
}

}  // namespace lor
