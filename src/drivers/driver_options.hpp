// The drivers' records and their command line: argument expansion (collection groups, '@' response
// files), classification of the tool settings, compiler identification and option parsing.
// Only '-' begins an option; an argument that begins with '/' is an absolute path.
#pragma once
#include <string>
#include <vector>

namespace lor {

enum class driver_language { c, fortran };

// "lorc" or "lorf": the prefix of the driver's own failure messages.
const char* drv_program_name(driver_language language);

struct tool_settings {
  std::string compiler;           // "-compiler="; default "cl" ("fl32" for lorf)
  std::string kernel;             // "-optimizer=" or "-lor="; default "lorckern" ("lorfkern")
  std::string preprocess_switch;  // "-preprocess_switch="; default "-EP" (lorc only)
  std::string compile_only_switch;  // from the compiler table: "-c"; keeps the exe switch out
  std::string exe_switch;         // from the compiler table
  std::string object_switch;      // from the compiler table
};

struct driver_options {
  bool optimize = false;
  bool verbose = false;
  bool cleanup = true;
  bool no_compile = false;
  std::string exe_name;
  std::string object_name;
  std::vector<std::string> kernel_options;      // each '-' + the text after -k or -K
  std::vector<std::string> compiler_arguments;  // options passed on to the compiler
  std::vector<std::string> sources;
  std::vector<std::string> other_files;         // objects, libraries, any other file
  std::vector<std::string> other_languages;     // per other file: the -x language it was given
                                                // under ("" for none), as the compiler takes it
  bool parallel_runtime = false;                // link the parallel runtime ("-automatic lmp.lib")
  std::vector<std::string> direct_sources;      // optimized runs: the sources compiled as they are,
                                                // without the kernel (a layout attribute)
  bool compile_only = false;                    // the compile-only switch (or -S) was given
  bool assembly_only = false;                   // -S: the compiles write assembly (x.s), as cc -S
  std::string output_name;                      // "-o NAME" or "-oNAME", as cc takes it
  bool preprocess_only = false;                 // -E: the compiler preprocesses; no kernel run,
                                                // nothing compiled or linked
  std::vector<std::string> scratch_files;       // optimized runs: scratch copies of the files
                                                // of routines that no source made (removed with
                                                // the sources' scratch files)
  std::string error;                            // a command line the driver cannot carry out
};

// What the driver does with the command line before anything is started.
enum class driver_request { run, usage, help, version };

// "lorc" with no argument prints the usage on standard error and fails, as a compiler does;
// "--help" prints it on standard output, "--version" the version line; both succeed.
driver_request drv_request_of(const std::vector<std::string>& args);
// The usage text: the driver's own options and the files it leaves.
std::string drv_usage_text(driver_language language);
std::string drv_version_text(driver_language language);

// The host compiler's switches whose value is the next argument ("-MT x.o", "-isystem dir",
// "-include f.h", ...): option parsing keeps the two together as compiler arguments.
bool drv_switch_takes_value(const std::string& arg);

// The switches that write dependency files ("-MD", "-MMD", "-MP", "-MF f", "-MT t", "-MQ t"). With
// optimization they go to the preprocessing of the source, which sees its real headers, and not
// to the compile of the kernel's output, which sees only the scratch file.
bool drv_is_dependency_switch(const std::string& arg);
std::vector<std::string> drv_without_dependency_switches(const std::vector<std::string>& args);
// A forced include (-include FILE) is in the preprocessing for the kernel already: the compile of
// the kernel's output would include it again (a structure defined twice). Whether the arguments
// hold one, and the arguments for that compile: without the dependency switches and forced
// includes.
bool drv_has_forced_include(const std::vector<std::string>& args);
std::vector<std::string> drv_kernel_output_arguments(const std::vector<std::string>& args);

// The other files as compiler arguments, in order: a file given under -x LANG as -x LANG file
// -x none, so that the language reaches that file only.
std::vector<std::string> drv_other_file_arguments(const driver_options& options);
// The warning for a C file that the kernel does not take: one given under -x c whose name is no
// C source's, or standard input.
std::string drv_unnamed_c_source_warning(const std::string& file);

// Whether the source is one of options.direct_sources.
bool drv_compiles_directly(const driver_options& options, const std::string& source);

// The host compiler's names where the user gives none: the object of a source is its base name
// with ".o" (".s" with -S) in the current directory, as cc -c sub/x.c writes ./x.o; a program is
// "a.out".
std::string drv_default_object_name(const driver_options& options, const std::string& source);
constexpr const char* drv_default_program_name = "a.out";
// The file a source's compile makes: the -o object of a compile of one source, else its default.
std::string drv_object_name(const driver_options& options, const std::string& source);
// The directory (as path_directory gives it) that the compile's products go to: the -o object's
// or program's, else the current directory (empty).
std::string drv_output_directory(const driver_options& options);

// The dependency switches as cc -c -o OBJECT would take them, for the preprocessing of one source:
// with -MD or -MMD and no -MF, "-MF" and the object with the extension "d" are added; with no -MT
// or -MQ, "-MQ" and the object (in a link without -c: the program and its ".d" when one source is
// linked, as cc does). Without -MD and -MMD the list is returned as it is.
std::vector<std::string> drv_dependency_arguments(const driver_options& options, const std::string& source);

// The user's warning switches for the host compiler's checks of a unit that goes through the
// kernel: every -W option (not -Wl, -Wa, -Wp), -pedantic, -pedantic-errors, -std=, -ansi and the
// -fdiagnostics- options, in order. Empty when none of them is a -W option or -pedantic, or when -w
// is given.
std::vector<std::string> drv_warning_arguments(const std::vector<std::string>& args);

// Expands collection groups ("-quotestart", "-quotespace", "-quoteend") and '@' response files.
// Returns false for an empty argument outside a group or an empty collected argument, which stops
// the driver ("Out of range exception occurred").
bool drv_expand_arguments(const std::vector<std::string>& args, std::vector<std::string>& expanded);

// Takes the tool settings out of the list: "-optimizer=" and "-lor=" set the kernel and stay,
// "-compiler=" and "-preprocess_switch=" set their field and are removed.
std::vector<std::string> drv_classify_arguments(const std::vector<std::string>& expanded,
                                                tool_settings& tools);

// Fills in the defaults and the exe and object switches of the compiler table; an unknown compiler
// gives "Warning: unknown compiler " on standard error.
void drv_identify_compiler(tool_settings& tools);
void drv_identify_compiler_fortran(tool_settings& tools);

// Parses the classified list into options. Files pass the language's source test into sources.
// "-o NAME" and "-oNAME" (not "-optimizer=") name the object with the compile-only switch and the
// executable otherwise, wherever the switch stands; they are not passed on. A missing name, or one
// object name for several sources, sets options.error. "-E" (lorc) asks for the preprocessed text
// only, which the compiler writes to standard output or to the -o file.
void drv_parse_options(const std::vector<std::string>& classified, driver_options& options,
                       const tool_settings& tools, driver_language language = driver_language::c);

// Classification, compiler identification and option parsing of the expanded list, in that order.
void drv_read_arguments(const std::vector<std::string>& expanded, driver_language language,
                        driver_options& options, tool_settings& tools);

}  // namespace lor
