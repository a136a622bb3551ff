/*
 * Holds the run-level cells and a private flag telling whether they were set up. Initialising
 * zeroes the cells before the version text is written straight into its buffer; resetting restores
 * the defaults and drops the flag.
 */
#include "ir/run_globals.hpp"

#include "foundation/kernel_services.hpp"

namespace lor {

run_globals_type run_globals;

namespace {
bool initialised = false;
}  // namespace

void run_globals_init() {
  initialised = true;
  run_globals.option_error = 0;
  run_globals.reporting_flag = 0;
  run_globals.spare = 0;
  run_globals.version_text = fixed_string<version_text_length>{};
  int32_t length = 0;
  version_get_text(run_globals.version_text.c, length, version_text_length);
  run_globals.version_text_used = length;
}

bool run_globals_initialised() { return initialised; }

void run_globals_reset() {
  initialised = false;
  run_globals = run_globals_type{};
}

}  // namespace lor
