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
  bool parallel_runtime = false;                // link the parallel runtime ("-automatic lmp.lib")
  std::vector<std::string> direct_sources;      // optimized runs: the sources compiled as they are,
                                                // without the kernel (a layout attribute)
};

// Whether the source is one of options.direct_sources.
bool drv_compiles_directly(const driver_options& options, const std::string& source);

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
void drv_parse_options(const std::vector<std::string>& classified, driver_options& options,
                       const tool_settings& tools, driver_language language = driver_language::c);

// Classification, compiler identification and option parsing of the expanded list, in that order.
void drv_read_arguments(const std::vector<std::string>& expanded, driver_language language,
                        driver_options& options, tool_settings& tools);

}  // namespace lor
