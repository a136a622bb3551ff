// Run-time error reports, the run's exit severity and the stop routine.
// Every report prints fixed texts on the report streams (the listing unit 6, then unit 4) and stops.
#pragma once
#include <cstdint>
#include <cstdio>

namespace lor {

// Exit severities: the process's exit status.
enum : int32_t {
  severity_clean = 0,
  severity_warnings = 1,
  severity_errors = 2,
  severity_fatal = 3,
  severity_fatal2 = 4,
  severity_command_line = 5,
  severity_io = 6,
};

void rt_raise_exit_severity(int32_t severity);
int32_t rt_get_exit_severity();
void rt_set_exit_severity(int32_t value);
void rt_set_banner_mode(int32_t mode);

std::FILE* rt_primary_report_stream();    // stream of unit 6, may be null
std::FILE* rt_secondary_report_stream();  // stream of unit 4
void rt_select_report_streams();

[[noreturn]] void rt_fatal_stop(bool with_traceback);
[[noreturn]] void rt_io_error_stop();
void rt_traceback();
void rt_write_traceback(int32_t unit);
int32_t rt_caller_line();
[[noreturn]] void rt_terminate();
// The stop routine without the closing banner, for stops whose own text is all they write (the C
// scanner's fatal errors); files are closed and the exit handlers run as for rt_terminate.
[[noreturn]] void rt_terminate_without_banner();
int32_t rt_check_subscript(int32_t index, int32_t low, int32_t high, int32_t line);
void rt_perror_program();

// Ends the process at once with the status (255 stands for -1): buffered output is flushed, the
// stop routine and the exit handlers do not run.
[[noreturn]] void rt_end_at_once(int32_t status);
// Puts the severity, the banner mode, the stop and traceback flags and both texts back to their
// start values (used by rt_startup; tests start each case clean with it).
void rt_errors_reset();

// The name of the C function being parsed (filled by the C layer) and the version text (filled by
// the listing settings); both appear in the traceback. Empty texts are left out.
void rt_set_routine_being_processed(const char* name);
void rt_set_traceback_version(const char* text);
bool rt_traceback_active();

// Where the kernel is: the line and the file it is working on, as the layer above knows them (the
// statement being worked on, or the unit's line). The provider fills the file's name (not
// NUL-terminated, file_length characters) and the line (0: none) and answers whether it knows
// either; it must allocate nothing and report nothing, since stops and signal handlers call it.
// Every traceback, and every stop without one, names the routine and this location after the
// stop's own text: " *** line 12: file prog.c" (" *** file prog.c" without a line). None is set
// at start-up; rt_errors_reset leaves it as it is.
using rt_location_provider = bool (*)(int32_t& line, char* file, int32_t file_size, int32_t& file_length);
void rt_set_location_provider(rt_location_provider provider);

// The stops of signal handlers, async-signal-safe: they write the texts of the ordinary reports,
// traceback and closing banner with write(2) on the descriptors of the streams they would use, do
// not touch stdio buffers or close files, and end with _exit. rt_signal_traceback ends at once
// with 255 when a traceback was under way; rt_signal_terminate does so when a stop was under way,
// and otherwise writes the banner, calls at_exit (itself async-signal-safe) and exits with the
// severity.
void rt_signal_report(const char* text);
void rt_signal_report_invalid_pointer(int32_t line, std::intptr_t value);
void rt_signal_traceback();
[[noreturn]] void rt_signal_terminate(void (*at_exit)());

// The reports; none returns.
[[noreturn]] void rt_report_unknown_error();
[[noreturn]] void rt_report_subscript_range(int32_t value, int32_t low, int32_t high, int32_t line);
[[noreturn]] void rt_report_case_value(int32_t value);
[[noreturn]] void rt_report_invalid_pointer(int32_t line, std::intptr_t value);
[[noreturn]] void rt_report_nil_pointer(int32_t line);
[[noreturn]] void rt_report_uninitialized(int32_t line);
[[noreturn]] void rt_report_no_unit_numbers(const char* file_name);
[[noreturn]] void rt_report_unopened_file();
[[noreturn]] void rt_report_reopen();
[[noreturn]] void rt_report_eof_on_read();
[[noreturn]] void rt_report_eol_in_get_integer();
[[noreturn]] void rt_report_bad_char_in_get_integer(int32_t unit);
[[noreturn]] void rt_report_write_on_input();
[[noreturn]] void rt_report_free_not_in_heap(const void* address);
[[noreturn]] void rt_report_free_before_mark(const void* address);
[[noreturn]] void rt_report_package_allocated();
[[noreturn]] void rt_report_out_of_memory();
[[noreturn]] void rt_report_missing_return(const char* routine_name);
[[noreturn]] void rt_report_write_failure(const char* file_name);
[[noreturn]] void rt_report_io_error(const char* module, const char* entry, const char* during);

}  // namespace lor
