// Path and file-name helpers of the drivers: parts of a path, scratch names, quoting for printed
// command lines, and the source tests. Both '/' and '\' separate directories; comparisons are exact.
#pragma once
#include <string>
#include <vector>

namespace lor {

// The text after the last '.'; the whole path when it holds no '.'.
std::string path_extension(const std::string& path);
// The text up to and with the later of the last '/' and the last '\'; empty when there is neither.
std::string path_directory(const std::string& path);
// The text after the last separator, up to the last '.' when that '.' comes after the separator.
std::string path_base_name(const std::string& path);
// directory + base name + "." + extension.
std::string path_change_extension(const std::string& path, const std::string& extension);

// directory + prefix + base name + "." + extension: the scratch names beside a source.
std::string path_scratch_name(const std::string& path, const std::string& prefix);

// The directory of this run's scratch files; empty (the default) puts them beside each source. In
// the directory a scratch name is the directory, '/', the prefix, the source's base name and its
// extension; a second source of the same base name gets "_2" after it (then "_3", ...), so that the
// names of one run never meet either.
void path_set_scratch_directory(const std::string& directory);
const std::string& path_scratch_directory();
// The scratch names of a source: in the run's scratch directory when one is set, else beside it.
std::string path_optimized_name(const std::string& path);     // "LOPT_"
std::string path_preprocessed_name(const std::string& path);  // "LPREP_"
std::string path_preoptimized_name(const std::string& path);  // "LPREO_"
std::string path_attribute_scan_name(const std::string& path);  // "LPREA_"
std::string path_kernel_console_name(const std::string& path);  // "LCON_": the kernel's console output

bool rcstr_begins_with(const std::string& text, const std::string& prefix);

// The text in double quotes when it holds a blank or a tab, else unchanged (no escaping).
std::string path_quote_if_blank(const std::string& text);
// For each element: a blank and the element through path_quote_if_blank.
std::string drv_join_quoted(const std::vector<std::string>& list);

// lorc's source test: the extension is "c", "cc" or "C".
bool drv_is_source_file(const std::string& name);
// lorf's source test: "f", "for", "fort", "f77", "f90" or their upper-case forms.
bool drv_is_source_file_fortran(const std::string& name);
// The extension is "lib" or "obj".
bool drv_is_object_or_library(const std::string& name);

// The name to put on the kernel's command line. The file is created empty when it cannot be opened
// for reading (an existing file is left untouched). There are no short names here: the path is
// returned as it is.
std::string path_short_name(const std::string& path);

}  // namespace lor
