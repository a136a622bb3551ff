// Call summary section: the title "CALL SUMMARY TABLE" and one row per call entry (routine name, the
// line and the message text of an inline or IPA message). Nothing in the kernel raises the count of
// call entries, so the table shows its title and no rows; the row machinery is complete all the
// same. Kernel control runs the initialiser when it has not run, writes the table and marks the
// module not initialised again.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t call_summary_text_length = 80;
constexpr int32_t call_summary_name_length = 32;

struct call_summary_entry {
  char text[call_summary_text_length];
  int32_t line = 0;
};
struct call_summary_index {
  char name[call_summary_name_length];
  int32_t entry = 0;  // 1-based entry number
};

void list_call_summary_init();
bool list_call_summary_initialised();
void list_call_summary_clear_initialised();
void list_call_summary(int32_t& unit);

// The count of call entries the next table takes (nothing in the kernel raises it).
int32_t& call_summary_count();
// Collects up to the count entries from the class-28 messages of the statements of parallel-region
// routines or nested units; the count becomes the number taken.
void call_summary_collect(call_summary_entry* entries, call_summary_index* index);
// Sorts the index by routine name, descending (bubble passes from the end towards the front).
void call_summary_sort(call_summary_index* index, int32_t count);
// The second blank-separated word of the text, at most 32 characters, blank-padded into name.
void call_summary_routine_name(const char* text, int32_t length, char name[call_summary_name_length]);

// Back to the start values (tests start each case clean).
void call_summary_module_reset();

}  // namespace lor
