// The message writer: turns one message_record into the listing line (location and class name),
// the line on the standard error unit ("errors.txt"), a comment line in the compile output, or a
// text saved for the listing. Fatal (class 19) records end the run after they are written. Beside
// it: the writer of command-line messages and the writer of fatal start-up errors.
#pragma once
#include <cstdint>

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "messages/message_reporter.hpp"

namespace lor {

struct statement_record;

// Modes of msg_write.
constexpr int32_t msg_mode_listing = 0;
constexpr int32_t msg_mode_stderr = 1;
constexpr int32_t msg_mode_both = 2;
constexpr int32_t msg_mode_compile = 3;
constexpr int32_t msg_mode_save = 4;

// Writes one message; the statement argument has no effect.
void msg_write(const message_record& rec, statement_record* stmt, int32_t line_field, int32_t mode);
// Substitutes a parameter of length characters for the placeholder at column of the writer's
// buffer, cutting it at its last blank when the line would pass 132 characters; column advances.
void msg_append_wrapped(int32_t& column, counted_string parameter, int32_t length);
// Writes a command-line message to the standard error stream; "---no---" marks an absent parameter.
void msg_report_cmdline(int32_t number, counted_string p1, counted_string p2, bool fatal);
// Writes a fatal error to the listing and stops the run (the number is not used).
[[noreturn]] void msg_fatal_error(int32_t number, counted_string text);
void msg_store_word(int32_t value, int32_t& address);

// Closes and reopens the OUTPUT unit on the listing file when the option resolution did not open
// the listing, none was named on the command line and the listing is not switched off.
void msg_reopen_listing();

// The text that the last mode-4 call prepared (132 characters, blank-padded) and its length.
const char* msg_saved_text(int32_t& length);
// The writer's buffer and used length (the text of the last message prepared).
const char* msg_writer_text(int32_t& length);
// Messages written to the standard error unit so far.
int32_t msg_written_count();
// Start-up: the written-message counter to 0.
void msg_writer_reset();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void msg_writer_module_reset();

}  // namespace lor
