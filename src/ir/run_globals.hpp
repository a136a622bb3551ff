// Run-level cells set up before the command line is read: the option-error flag of the
// command-line and option-file parsing, the reporting flag of the message routines, a spare word
// and the version text (20 characters, blank-padded) that the listing settings and the name-list
// file print.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t version_text_length = 20;

struct run_globals_type {
  std::uint8_t option_error = 0;
  std::uint8_t reporting_flag = 0;
  int32_t spare = 0;
  fixed_string<version_text_length> version_text;
  int32_t version_text_used = 0;  // the characters of the version text copied into it
};

extern run_globals_type run_globals;

// Sets the flag, clears the two flags and the spare word, and fills the version text.
void run_globals_init();
bool run_globals_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void run_globals_reset();

}  // namespace lor
