// The unit table: 21 numbered text I/O units (0..20), each a C stream with an 8192-column line
// buffer, line and page counters and a flag word. Units 4, 5 and 6 are the standard units
// "ERROR", "INPUT" and "OUTPUT"; the others are handed out on demand for named files.
// Text I/O on the units is in unit_io.hpp.
#pragma once
#include <cstdint>
#include <cstdio>

namespace lor {

constexpr int32_t unit_count = 21;          // units 0..20; 0 stands for no unit
constexpr int32_t unit_line_columns = 8192;  // usable columns of the line buffer
constexpr int32_t unit_name_length = 256;    // longest external or logical name

// Flag bits of unit_record::flags.
enum : std::uint32_t {
  UNIT_NAMED = 0x01,
  UNIT_EOF = 0x02,
  UNIT_EOLN = 0x04,
  UNIT_FREE = 0x08,
  UNIT_INPUT = 0x10,
  UNIT_STANDARD = 0x20,
  UNIT_LINE_LOADED = 0x40,
  UNIT_OPEN = 0x80,
  UNIT_CARRIAGE = 0x200,
};

struct unit_record {
  std::FILE* stream = nullptr;
  int32_t lines_on_page = 0;
  int32_t page_count = 0;
  int32_t position = 0;       // output: characters in line; input: index of the next character
  int32_t line_length = -1;   // input: length without trailing blanks; -1 before any line
  std::uint32_t flags = 0;
  std::uint8_t newline_after_line = 1;
  char line[unit_line_columns + 2] = {};  // 8192 columns, a newline and a NUL
  char external_name[unit_name_length + 1] = {};
  char logical_name[unit_name_length + 1] = {};
};

// The standard unit variables (4, 5, 6 after rt_startup).
extern int32_t unit_error;
extern int32_t unit_input;
extern int32_t unit_output;

// A unit designator: one of the standard numbers 4, 5, 6 given directly, or a reference to a
// unit variable. A variable that holds 4, 5 or 6 is taken as that number: it is never cleared.
class unit_designator {
 public:
  unit_designator(int32_t& variable) : variable_(&variable) {}  // NOLINT: implicit by design
  // A standard unit given by number; any other number stands for no unit.
  static unit_designator standard(int32_t number) { return unit_designator(number, 0); }

  int32_t number() const { return variable_ != nullptr ? *variable_ : number_; }
  bool is_standard() const { return number() >= 4 && number() <= 6; }
  // Stores a unit number into the variable (never into a standard designator).
  void store(int32_t number) const {
    if (variable_ != nullptr && !is_standard()) *variable_ = number;
  }

 private:
  unit_designator(int32_t number, int) : number_(number >= 4 && number <= 6 ? number : 0) {}
  int32_t* variable_ = nullptr;
  int32_t number_ = 0;
};

// The record of unit 0..20; nullptr for any other number.
unit_record* unit_find(int32_t number);
// The record of unit 0..20; any other number is an I/O operation on an unopened file (stops).
unit_record& unit_entry(int32_t number);

// The process's CPU time in hundredths of a second (clock() scaled to 100 per second).
int32_t rt_cpu_clock();
// The CPU time noted by rt_startup: the zero point of rt_cpu_time.
int32_t rt_cpu_start_time();

// Puts the table into its start-up state: every unit free, the standard units 4, 5, 6 on standard
// error, input and output (open when open_standard is set) and the standard unit variables set.
// Used by rt_startup; tests start each case clean with it. Streams are forgotten, not closed.
void units_reset(bool open_standard);
// Every unit free and without a stream, the standard unit variables 0: the table before
// rt_startup, where reports go to standard error (tests leave the table so).
void units_clear();

// Sets up the table and the standard units, then the heap. The first argument is ignored.
void rt_startup(int32_t ignored, bool open_standard);

// Assigns a unit number to a name; file type 1 (text) is the only known type.
void LQQASO(int32_t& unit_variable, const char* name, bool named, int32_t file_type);

// Assigns when needed and opens the unit. The file name is a blank-padded field of file_name_length
// characters; it ends at its first blank or non-printable character.
void unit_open(unit_designator unit, const char* fixed_name, const char* file_name, int32_t file_name_length,
               bool named, bool for_reading, int32_t file_type, bool carriage);
// Writes the pending line, closes, clears the variable (never for 4, 5, 6).
void unit_close(unit_designator unit);
// The close step alone.
void unit_close_record(unit_designator unit);
void unit_connect_stdin(int32_t& unit_variable);
void unit_connect_stdout(int32_t& unit_variable);

bool unit_is_open(unit_designator unit);
void unit_standard_name(int32_t number);
std::uint8_t unit_get_newline_flag(unit_designator unit);
void unit_set_newline_flag(unit_designator unit);

// Positioning and truncation of an open unit 1..20 (byte offsets from the start of its file);
// a position or length of -1 does nothing. unit_tell gives -1 for any other unit, or when the
// offset does not fit 32 bits.
void LQQSEEK(const int32_t& unit_variable, const int32_t& byte_position);
void unit_tell(const int32_t& unit_variable, int32_t& byte_position);
void unit_truncate(const int32_t& unit_variable, const int32_t& length);

}  // namespace lor
