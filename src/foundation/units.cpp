/*
 * Keeps the table of numbered text units and the streams behind them: it hands out numbers, opens
 * and closes files, and positions or cuts them. A number goes from free to assigned in LQQASO,
 * gets its stream in unit_open or a connect function, and becomes free again in unit_close_record;
 * the standard units keep theirs throughout. UNIT_FREE marks what may be handed out, UNIT_NAMED
 * what can be found again by name, UNIT_OPEN what has been opened. units_clear must have run,
 * through rt_startup or units_reset, before a number can be assigned, since it marks the records
 * free.
 */
#include "foundation/units.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/scratch_files.hpp"
#include "foundation/unit_io.hpp"

namespace lor {

int32_t unit_error = 0;
int32_t unit_input = 0;
int32_t unit_output = 0;

namespace {

struct units_state {
  unit_record table[unit_count];
  int32_t cpu_start_time = 0;
};

// The table has static storage, so a pointer or reference to a record stays valid while its unit
// is closed and assigned anew.
units_state st;

// The range includes 4 to 6, but setup_standard_unit takes away their UNIT_FREE, so after
// units_reset the numbers go out as 1, 2, 3, 7 and on.
constexpr int32_t first_assignable = 1;
constexpr int32_t last_assignable = 20;

// Copies a NUL-terminated text into a name field, cut to unit_name_length characters.
void copy_name(char (&field)[unit_name_length + 1], const char* text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < static_cast<std::size_t>(unit_name_length) && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
  }
  field[n] = '\0';
}

bool is_standard_number(int32_t number) { return number >= 4 && number <= 6; }

bool is_standard_stream(std::FILE* stream) { return stream == stdin || stream == stdout || stream == stderr; }

// The stream a standard unit starts on.
std::FILE* standard_stream_of(int32_t number) {
  switch (number) {
    case 4: return stderr;
    case 5: return stdin;
    default: return stdout;
  }
}

void setup_standard_unit(int32_t number, std::uint32_t flags, bool open_standard, const char* logical_name) {
  unit_record& u = st.table[number];
  u.stream = standard_stream_of(number);
  // Assigned, not or-ed, which drops the UNIT_FREE set by units_clear. With open_standard false
  // the stream is set but the unit is not open, so unit_open can still connect it to a file.
  u.flags = flags | (open_standard ? UNIT_OPEN : 0u);
  u.lines_on_page = 0;
  u.page_count = 0;
  copy_name(u.logical_name, logical_name);
  unit_standard_name(number);
}

int32_t lowest_free_unit(const char* name) {
  for (int32_t n = first_assignable; n <= last_assignable; ++n) {
    // The record stays free until the caller overwrites its flags; a second search before that
    // would return the same number.
    if ((st.table[n].flags & UNIT_FREE) != 0) return n;
  }
  rt_report_no_unit_numbers(name);
}

// An open unit 1..20, or nullptr.
unit_record* open_assignable_unit(int32_t number) {
  if (number < first_assignable || number > last_assignable) return nullptr;
  unit_record& u = st.table[number];
  if ((u.flags & UNIT_OPEN) == 0) return nullptr;
  return &u;
}

}  // namespace

unit_record* unit_find(int32_t number) {
  if (number < 0 || number >= unit_count) return nullptr;
  return &st.table[number];
}

unit_record& unit_entry(int32_t number) {
  unit_record* u = unit_find(number);
  if (u == nullptr) rt_report_unopened_file();
  return *u;
}

int32_t rt_cpu_clock() {
  const std::clock_t c = std::clock();
  if (c == static_cast<std::clock_t>(-1)) return 0;
  // Multiplied before dividing to keep the fraction of a second: at 1000000 clocks per second,
  // 2500000 give 250.
  return static_cast<int32_t>(static_cast<long long>(c) * 100 / CLOCKS_PER_SEC);
}

int32_t rt_cpu_start_time() { return st.cpu_start_time; }

void units_clear() {
  for (unit_record& u : st.table) {
    u = unit_record{};
    u.flags = UNIT_EOLN | UNIT_FREE;
    u.newline_after_line = 1;
    u.position = 0;
    u.line_length = -1;
  }
  unit_error = 0;
  unit_input = 0;
  unit_output = 0;
}

void units_reset(bool open_standard) {
  units_clear();
  unit_error = 4;
  setup_standard_unit(4, UNIT_NAMED | UNIT_STANDARD, open_standard, "ERROR");
  unit_input = 5;
  setup_standard_unit(5, UNIT_NAMED | UNIT_STANDARD | UNIT_INPUT, open_standard, "INPUT");
  unit_output = 6;
  setup_standard_unit(6, UNIT_NAMED | UNIT_STANDARD, open_standard, "OUTPUT");
}

void rt_startup(int32_t /*ignored*/, bool open_standard) {
  rt_errors_reset();
  // Noted before the table and the heap are set up, so their time counts as used by the program.
  st.cpu_start_time = rt_cpu_clock();
  units_reset(open_standard);
  heap_init();
}

void LQQASO(int32_t& unit_variable, const char* name, bool named, int32_t file_type) {
  if (file_type != 1) rt_report_io_error("ASO", "LQQASO", "ILLEGAL FILE TYPE");
  char wanted[unit_name_length + 1];
  // Cut before the search, so that a name over 256 characters is compared in the form in which it
  // is stored.
  copy_name(wanted, name);
  int32_t number = 0;
  if (!named) {
    number = lowest_free_unit(name);
    unit_variable = number;
    std::memcpy(st.table[number].logical_name, wanted, sizeof wanted);
    // Without UNIT_NAMED the unit is not found by later searches, so each unnamed request gets a
    // number of its own even under the same name.
    st.table[number].flags = 0;
  } else {
    for (int32_t n = first_assignable; n <= last_assignable && number == 0; ++n) {
      const unit_record& u = st.table[n];
      // A match returns the existing number with its flags and stream, so two variables can share
      // one unit; after units_reset the name "OUTPUT" finds unit 6.
      if ((u.flags & UNIT_NAMED) != 0 && std::strcmp(u.logical_name, wanted) == 0) number = n;
    }
    if (number != 0) {
      unit_variable = number;
    } else {
      number = lowest_free_unit(name);
      unit_variable = number;
      std::memcpy(st.table[number].logical_name, wanted, sizeof wanted);
      unit_standard_name(number);
      st.table[number].flags = UNIT_NAMED;
    }
  }
  unit_record& u = st.table[number];
  u.line[0] = '\0';
  u.position = 0;
  u.line_length = -1;
}

void unit_open(unit_designator unit, const char* fixed_name, const char* file_name, int32_t file_name_length,
               bool named, bool for_reading, int32_t file_type, bool carriage) {
  // The file name ends at the first blank, control or non-printable character.
  char name[unit_name_length + 1];
  int32_t n = 0;
  if (file_name != nullptr) {
    // The cast is needed because isgraph is undefined for negative values, and the 0x80 test keeps
    // out characters that a locale may count as printable. "A.TXT" padded with blanks gives n = 5.
    while (n < file_name_length && n < unit_name_length &&
           std::isgraph(static_cast<unsigned char>(file_name[n])) != 0 &&
           static_cast<unsigned char>(file_name[n]) < 0x80)
      ++n;
    std::memcpy(name, file_name, static_cast<std::size_t>(n));
  }
  name[n] = '\0';

  int32_t number = unit.number();
  if (unit.is_standard()) {
    unit_record& u = st.table[number];
    if ((u.flags & UNIT_OPEN) != 0) return;
    // A standard unit keeps its own carriage setting; the argument counts only for the other
    // units.
    carriage = (u.flags & UNIT_CARRIAGE) != 0;
    copy_name(u.logical_name, fixed_name);
    unit_standard_name(number);
  } else {
    // The variable must hold 0 here; unit_close puts it back to 0.
    if (number != 0) rt_report_reopen();
    int32_t assigned = 0;
    LQQASO(assigned, n > 0 ? name : fixed_name, named, file_type);
    unit.store(assigned);
    number = assigned;
  }

  unit_record& u = st.table[number];
  // With no file name given, the external name from unit_standard_name becomes the path of a named
  // unit; otherwise the given name replaces it.
  if (n == 0) {
    std::memcpy(name, u.external_name, sizeof name);
  } else {
    std::memcpy(u.external_name, name, sizeof name);
  }
  // LQQASO may have returned a unit already open under this name. Its stream is kept: opening
  // again would lose it and, for writing, empty the file.
  if ((u.flags & UNIT_NAMED) != 0 && (u.flags & UNIT_OPEN) != 0) return;

  const bool unit_named = (u.flags & UNIT_NAMED) != 0;
  std::FILE* stream = nullptr;
  if (!for_reading) {
    const char* path = unit_named ? name : u.logical_name;
    stream = std::fopen(path, "w+");
    if (stream == nullptr) rt_report_write_failure(path);
  } else if (unit_named) {
    stream = std::fopen(name, "r");  // a failure leaves the unit reading as empty
  }
  u.stream = stream;
  u.position = 0;
  u.newline_after_line = 1;
  u.lines_on_page = 0;
  u.page_count = 0;
  if (!for_reading) {
    u.flags &= ~static_cast<std::uint32_t>(UNIT_INPUT);
    u.line[0] = ' ';
    if (carriage) {
      // Index 0 is kept for the control character, so the first text character goes to index 1.
      u.position = 1;
      u.flags |= UNIT_CARRIAGE;
    }
  } else {
    u.flags |= UNIT_INPUT;
    // Makes the first read load a line from the new stream instead of using what the buffer still
    // holds.
    u.flags &= ~static_cast<std::uint32_t>(UNIT_LINE_LOADED);
  }
  if (stream == nullptr) {
    // Nothing to read: the unit stands at the end of an empty file, as after its last line.
    u.flags |= UNIT_EOF;
    if (for_reading) {
      u.flags |= UNIT_EOLN;
      u.line[0] = ' ';
      u.line[1] = '\0';
      u.line_length = 0;
    }
  } else {
    // unit_read_line returns at once while UNIT_EOF is set, so a unit that was read to its end
    // before must lose the flag here.
    u.flags &= ~static_cast<std::uint32_t>(UNIT_EOF);
  }
  u.flags |= UNIT_OPEN;
}

void unit_close(unit_designator unit) {
  // The order matters: the pending line needs the open stream and also counts as output for the
  // close step, and both steps read the number that store then clears.
  unit_flush_pending_line(unit);
  unit_close_record(unit);
  unit.store(0);
}

void unit_close_record(unit_designator unit) {
  const int32_t number = unit.number();
  unit_record* found = unit_find(number);
  if (found == nullptr || (found->flags & UNIT_OPEN) == 0) return;
  unit_record& u = *found;
  bool failed = false;
  if (is_standard_number(number)) {
    if (u.stream != nullptr && u.stream != standard_stream_of(number)) failed = std::fclose(u.stream) != 0;
    u.stream = nullptr;
    // Only UNIT_OPEN goes. UNIT_FREE stays off, so the number is not handed out to another file
    // and unit_open can open the unit again.
    u.flags &= ~static_cast<std::uint32_t>(UNIT_OPEN);
  } else {
    // A unit connected to a standard stream owns no file: the stream stays open for the C library
    // and no file is removed under the unit's name.
    if (u.stream != nullptr && is_standard_stream(u.stream)) {
      failed = std::fflush(u.stream) != 0;
    } else {
      // Both counters are needed because a page eject sets the line count back to 0: a file
      // holding one eject has 0 lines but page count 1 and is kept.
      const bool received_nothing = (u.flags & UNIT_INPUT) == 0 && u.lines_on_page == 0 && u.page_count == 0;
      if (u.stream != nullptr) failed = std::fclose(u.stream) != 0;
      if (received_nothing && std::remove(u.logical_name) != 0) failed = true;
    }
    u.stream = nullptr;
    // Dropping UNIT_NAMED with the rest ends the link to the name, so a later LQQASO for it
    // assigns a number afresh.
    u.flags = UNIT_FREE;
  }
  // Reported last, when the record is already released, so the unit is not closed a second time.
  if (failed) rt_report_io_error("DSO", "", "CLOSE");
}

void unit_connect_stdin(int32_t& unit_variable) {
  LQQASO(unit_variable, "", false, 1);
  unit_record& u = st.table[unit_variable];
  u.stream = stdin;
  u.flags = UNIT_OPEN | UNIT_INPUT;
}

void unit_connect_stdout(int32_t& unit_variable) {
  // Unnamed, so this takes a new number and does not find unit 6; the name "OUTPUT" also makes
  // unit_truncate leave the unit alone.
  LQQASO(unit_variable, "OUTPUT", false, 1);
  unit_record& u = st.table[unit_variable];
  u.stream = stdout;
  u.flags = UNIT_OPEN;
}

bool unit_is_open(unit_designator unit) {
  const unit_record* u = unit_find(unit.number());
  return u != nullptr && (u->flags & UNIT_OPEN) != 0;
}

void unit_standard_name(int32_t number) {
  unit_record& u = unit_entry(number);
  static constexpr const char* map[][2] = {
      {"COMPILE", "COMPILE"}, {"INPUT", "STDIN"}, {"OUTPUT", "STDOUT"}, {"ERROR", "STDERR"}};
  // "INPUT" becomes "STDIN"; a name that is not in the map is its own external name.
  for (const auto& entry : map) {
    if (std::strcmp(u.logical_name, entry[0]) == 0) {
      copy_name(u.external_name, entry[1]);
      return;
    }
  }
  std::memcpy(u.external_name, u.logical_name, sizeof u.external_name);
}

std::uint8_t unit_get_newline_flag(unit_designator unit) { return unit_entry(unit.number()).newline_after_line; }

void unit_set_newline_flag(unit_designator unit) { unit_entry(unit.number()).newline_after_line = 1; }

void LQQSEEK(const int32_t& unit_variable, const int32_t& byte_position) {
  if (byte_position == -1) return;
  unit_record* u = open_assignable_unit(unit_variable);
  if (u == nullptr || u->stream == nullptr) return;
  // Only the stream moves; the line buffer, the position in it and the flags stay as they were.
  if (std::fseek(u->stream, static_cast<long>(byte_position), SEEK_SET) != 0) {
    std::perror(u->logical_name);
    rt_report_io_error("LQQSEEK", "LQQSEEK", "SEEK");
  }
}

void unit_tell(const int32_t& unit_variable, int32_t& byte_position) {
  byte_position = -1;
  unit_record* u = open_assignable_unit(unit_variable);
  if (u == nullptr || u->stream == nullptr) return;
  const long offset = std::ftell(u->stream);
  // An offset of 3000000000 does not fit and leaves the -1 set at the start.
  if (offset >= 0 && offset <= INT32_MAX) byte_position = static_cast<int32_t>(offset);
}

void unit_truncate(const int32_t& unit_variable, const int32_t& length) {
  if (length < 0) return;  // -1: nothing to cut
  unit_record* u = open_assignable_unit(unit_variable);
  if (u == nullptr || u->stream == nullptr) return;
  if (std::strcmp(u->logical_name, "INPUT") == 0 || std::strcmp(u->logical_name, "ERROR") == 0 ||
      std::strcmp(u->logical_name, "OUTPUT") == 0)
    return;
  // Puts buffered output into the file before file_keep_prefix works on it by name, outside this
  // stream.
  std::fflush(u->stream);
  const long noted = std::ftell(u->stream);
  file_keep_prefix(u->logical_name, length);
  std::fflush(u->stream);
  std::fseek(u->stream, 0, SEEK_END);
  const long end = std::ftell(u->stream);
  // Returns to the noted offset unless the file now ends before it: with an end at 300, a noted
  // 500 becomes 300 and a noted 100 stays.
  if (noted >= 0 && end >= 0) std::fseek(u->stream, noted < end ? noted : end, SEEK_SET);
}

}  // namespace lor
