// The IR check between steps: with it switched on, the phase sequence and the back end check the
// current unit (ir/ir_verify) after every step that ran, and the first problem stops the run with
// the internal error, naming the step. The switch is the environment variable LOR_CHECK_IR ("1"
// on, "0" off), read when the kernel starts a file; where it is not set, the build's default holds
// (the CMake option LOR_CHECK_IR, off unless a build asks for it, as the CI build does).
//
// Beside the check, the dump after named steps: the environment variable LOR_DUMP_AFTER, a step
// name of the phase sequence or the back end or a comma list of them, writes the current unit in
// the Fortran-syntax view (output/fortran) after each of those steps into the file
// "<unit>.<step>.dump" of the working directory. A name that is no step's stops the run at the
// file's start with a message that lists the step names.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ir/ir_verify.hpp"

namespace lor {

// Reads the switch and the dump's step names; the file start-up calls it.
void ir_step_check_read_switch();
bool ir_step_check_on();
// Sets the switch for the rest of the run (tests).
void ir_step_check_set(bool on);

// Writes the dump of the current unit when the step is one LOR_DUMP_AFTER names. Then, with the
// switch on, checks the current unit after the step. On a problem it writes
// "IR check after step <step>: <problem>" (the first problem found) on the error stream and stops
// the run with the internal error, whose text "IR check: <step>" keeps the message parameter's
// 30 characters.
void ir_step_check_after(std::string_view step, const ir_verify_checks& checks);

// The steps LOR_DUMP_AFTER names, in its order (tests).
const std::vector<std::string>& ir_step_dump_steps();

// The switch off and no dump (tests start each case clean).
void ir_step_check_reset();

}  // namespace lor
