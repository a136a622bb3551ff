// Loop summary: how many source loops of the unit ended vectorized, partially vectorized, vector
// concurrentized or concurrentized, and for the others how many were left alone for each reason
// code (0 to 44). Nothing is written for a unit without source loops or when neither the vector nor
// the concurrent pass is on.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

constexpr int32_t loop_summary_reason_count = 45;  // codes 0..44

// Writes the section on the listing unit.
void list_loop_summary(int32_t& unit);
// One blank and the text of the reason code; a code without text (or above 44) writes the blank alone.
void loop_summary_reason_text(int32_t code, int32_t unit);
// The listing text of a reason code; 0 when it has none.
int32_t loop_summary_reason_listing_text(int32_t code);
// The present words of the source loops: all cleared, then set for each block's loop.
void loop_summary_clear_present();
void loop_summary_mark_present(block_record* first);
// Upper-cases the first three characters of the text into a buffer of the module's own (nothing
// reads it).
void loop_summary_upper_three(const char* text, int32_t length);
const char* loop_summary_upper_buffer();

// The counts of the last call: the four outcomes, the reasons, and the loops no longer present.
struct loop_summary_counts {
  int32_t concurrentized = 0;
  int32_t vectorized = 0;
  int32_t partially_vectorized = 0;
  int32_t vector_concurrentized = 0;
  int32_t reasons[loop_summary_reason_count] = {};
  int32_t not_present = 0;
};
const loop_summary_counts& loop_summary_last_counts();

// Back to the start values (tests start each case clean).
void loop_summary_module_reset();

}  // namespace lor
