// Command-line processing: reads the kernel's command line once per run. Prepares the option
// cells, builds the option table, takes the tokens one by one (a file token names the input, an
// option token is looked up and applied by the handler of its kind) and settles the input,
// listing and compile-output names. Any command-line error ends the run with exit status 5.
// Option resolution runs afterwards on the cells this leaves.
#pragma once

#include "foundation/rtlib.hpp"

namespace lor {

// Reads the command line (kernel_argv) into option_cells; on a command-line error it raises the
// exit severity to 5 and ends the run.
void opt_process_command_line();
// Reports a token that cannot be taken (200511, 200524 or 200521); sets cmdline_error.
void opt_report_extra_token(counted_string name);
// When a listing is wanted, completes listing_name from the input's stem with ".out"; on failure
// reports 200514 with "listing file".
void opt_default_listing_name();

}  // namespace lor
