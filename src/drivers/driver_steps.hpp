// The steps that start other programs: kernel runs, the compile and link command, the object moves,
// and the removal of scratch files. Every program is started from an argument vector; the text that
// verbose mode prints is the command line with the drivers' quoting (path_quote_if_blank).
#pragma once
#include <string>
#include <vector>

#include "drivers/driver_options.hpp"

namespace lor {

// One command: what is started, what verbose mode prints, and where its standard output goes.
struct driver_command {
  std::vector<std::string> argv;
  std::string text;
  std::string stdout_path;  // empty: the driver's own standard output
};

// tokens[0] is the program; the text is the tokens joined by blanks, each through path_quote_if_blank.
driver_command drv_make_command(const std::vector<std::string>& tokens);

// Prints the command's text when verbose is on, runs it and tells whether it succeeded; a failure is
// reported on standard error as "<driver>: <step> failed: <how the program ended>". A kernel
// succeeds with a status below 2 (its severity: 1 is syntax warnings only).
bool drv_run_command(const driver_command& command, const driver_options& options,
                     driver_language language, const std::string& step, int highest_good_status = 0);

// "<driver>: <step> failed: <detail>" on standard error.
void drv_report_failure(driver_language language, const std::string& step, const std::string& detail);

// The kernel's command line for one source: kernel, input, "-cmp=" output, "-list=" listing, for
// lorc "-cmpoptions=i" (line directives in the printed C), then the kernel options. The three files are created empty when missing (path_short_name). The input is the
// "LPREO_" file for lorc and the source itself for lorf.
driver_command drv_kernel_command(const std::string& source, const driver_options& options,
                                  const tool_settings& tools, driver_language language);

// Whether the compile command names a "LOPT_" file: an optimized run with a source that is not
// compiled directly.
bool drv_compiles_kernel_output(const driver_options& options);

// The one compile and link command; with optimization it names each source's "LOPT_" file, or
// the source itself when it is compiled directly. The names are cc's: without -o the program is
// "a.out" and a source's object its base name with ".o" (".s" with -S) in the current directory.
// With the compile-only switch (or -S) no executable is named; the object is named for one source
// compiled without a link, or when the user names it (a link keeps no object otherwise). A
// command that compiles the kernel's output ends its compiler arguments with "-w", since the host
// compiler's warnings on generated text are not the user's, and then, for each such source,
// "-fdebug-prefix-map=<LOPT_ file>=<source>", so that the debug information names the source.
driver_command drv_compile_command(const driver_options& options, const tool_settings& tools);

// Runs the kernel for each source whose entry in ready is true, in order, but for the sources
// compiled directly (options.direct_sources). The "LOPT_" file is emptied
// first, so that only what the kernel writes in this run is ever compiled. The kernel's console
// output goes to standard error (standard output with -v); a failed run's listing is removed, and
// in lorc's listings the names of the "LPREO_" and "LOPT_" files (the options page's input= and
// cmp=) become the source's. A C source the kernel refuses only for array sizes that are not
// constant (a variable-length array, which the host compiler's dialect has) is compiled directly,
// with drv_variable_array_warning, and added to options.direct_sources; its console lines are
// shown only with -v. Returns false when any run failed or any source was not ready.
bool drv_run_kernel(driver_options& options, const tool_settings& tools, driver_language language,
                    const std::vector<bool>& ready);
// Whether the kernel's console lines hold errors and every one is "illegal array size expression."
// or "illegal array dimensions." (which follows it for some variable-length arrays).
bool drv_only_array_size_errors(const std::string& console);
// "Warning: a variable-length array in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_variable_array_warning(const std::string& source);
// Whether the kernel's console lines hold errors and every one is "illegal array size
// expression.", "illegal array dimensions." or "illegal arithmetic constant "NAME"." (an
// enumerator beyond int, or a constant the kernel cannot read, which the host compiler judges
// then); such a source is compiled directly too, with drv_large_integer_warning when a constant
// error is among them.
bool drv_only_unrepresentable_errors(const std::string& console);
// "Warning: an enumerator beyond int in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_large_integer_warning(const std::string& source);
// The text of the first "Error: " line of the kernel's console lines, without its final period
// ("line 10, column 20, file x.c: syntax error"); empty for none.
std::string drv_first_kernel_error(const std::string& console);
// "Warning: <source> is not taken by the kernel (<error>); compiled without optimization": a unit
// whose construct the kernel refuses (its syntax errors) and the host compiler takes.
std::string drv_not_taken_warning(const std::string& source, const std::string& error);
// Whether the kernel's console lines hold its report that its heap is exhausted ("Unable to
// allocate additional memory."): a unit too large for the heap limit (-kheaplimit), which the
// host compiler then compiles without the kernel.
bool drv_heap_exhausted(const std::string& console);

// The host compiler's checks of a source that goes through the kernel, whose compile sees only
// the kernel's output (with warnings off): compiler, compile-only switch, "-fsyntax-only -x
// cpp-output", the source's "LPREA_" file (the host compiler's own preprocessing of it, whose line
// markers name the user's files and mark the system headers), the user's warning switches
// (drv_warning_arguments), the object switch with /dev/null, and
// "-fdebug-prefix-map=<LPREA_ file>=<source>", so that the stand-in's messages name the source.
driver_command drv_warning_check_command(const std::string& source, const driver_options& options,
                                         const tool_settings& tools);
// When the user asks for warnings, runs the checks of each source that is ready and goes through
// the kernel; their diagnostics go to standard error as the compiler's would. A check that fails
// (an error, or a warning under -Werror) makes its source not ready and the result false.
bool drv_check_warnings(const driver_options& options, const tool_settings& tools, std::vector<bool>& ready);

// Runs the compile and link command, then, for a compile of several sources without a link, the
// object moves from the "LOPT_" file's object in the current directory to the source's (none for
// a source compiled directly, whose object has its own name already). Returns false when either
// failed.
bool drv_compile_and_link(const driver_options& options, const tool_settings& tools,
                          driver_language language = driver_language::c);

// The kernel's listing of a source: its base name with ".out" beside the compile's products
// (drv_output_directory), so that an out-of-tree build leaves nothing beside its sources.
std::string drv_listing_name(const driver_options& options, const std::string& source);

// An optimized lorc run that removes its scratch files makes a directory of its own for them
// (TMPDIR or /tmp, "lorc<process id>_" and six unique characters), so that runs on one source
// at the same time never share a file; with -nocleanup or -nocompile the files lie beside each
// source, where they are kept. False, with the failure reported, when it cannot be made.
bool drv_make_scratch_directory(const driver_options& options, driver_language language);
// Removes the run's scratch directory and all in it.
void drv_remove_scratch_directory();

// Removes the scratch files of the optimized sources (nothing without optimization).
void drv_remove_temporaries(const driver_options& options, const tool_settings& tools);
void drv_remove_temporaries_fortran(const driver_options& options, const tool_settings& tools);

}  // namespace lor
