// Pre-optimization of C sources (lorc only): the compiler's preprocessor writes the "LPREP_" file,
// which is copied line by line into the "LPREO_" file, the kernel's input, with the compiler-specific
// keywords that the kernel's grammar lacks turned into text of exactly the same length.
#pragma once
#include <string>
#include <vector>

#include "drivers/driver_options.hpp"
#include "drivers/driver_steps.hpp"

namespace lor {

// The preprocess command: compiler, preprocess switch, source, compiler arguments, and the
// "LPREP_" file as its standard output (printed as " > " and the name).
driver_command drv_preprocess_command(const std::string& source, const driver_options& options,
                                      const tool_settings& tools);

// Rewrites one line in place; its length never changes. First the host compiler's keywords that
// survive preprocessing, matched as whole identifiers outside literals; then the keyword table
// ("__cdecl", "_cdecl", "__stdcall", "__declspec(dllimport)", "__inline"), plain substrings.
void drv_preoptimize_line(std::string& line);

// Copies from into to, a line at a time, whatever the line's length; a CR before the line end is
// dropped and every line ends with LF. Returns false with error set when a file cannot be read or
// written. verbose_line, when not empty, is printed once both files are open.
bool drv_copy_preoptimized(const std::string& from, const std::string& to, const std::string& verbose_line,
                           std::string& error);

// Preprocesses and copies one source; a failure is reported and gives false.
bool drv_preoptimize_file(const std::string& source, const driver_options& options, const tool_settings& tools);

// drv_preoptimize_file for each source in order; the result tells, per source, whether it is ready
// for the kernel.
std::vector<bool> drv_preoptimize_sources(const driver_options& options, const tool_settings& tools);

}  // namespace lor
