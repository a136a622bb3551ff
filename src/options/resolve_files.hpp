// Resolution of files, listing and name lists: whether the compile output and the listing go to a
// named file, to standard output or nowhere; opening the listing file on the unit "OUTPUT"; the
// file and name-list options this kernel rejects; the stdio chain; the include directories; the
// original file name and the interface file; the default names of the library and dependence graph
// files and the check that no two file options name the same file.
#pragma once

#include "options/option_table.hpp"

namespace lor {

// The default stdio function names.
constexpr char stdio_default_names[] = "printf,fprintf,putc,fputs,stdout,scanf,fscanf,stdin,sscanf,puts";

void opt_resolve_files();
void opt_resolve_name_lists();
// Cross-option checks.
void opt_check_include_dirs(bool report);
void opt_check_donotvectorize(bool report);
// The file part of the language settings: the original file name and the interface file name.
void opt_resolve_original_filename();
// The last step of resolution.
void opt_set_default_file_names(bool report);

// The stdio chain built from stdio_text (the I/O-call rewriting and the options listing read it).
const name_list& opt_stdio_chain();
// Frees the stdio chain (start of a run; tests).
void opt_stdio_chain_reset();

}  // namespace lor
