/*
 * Tallies the current unit's source loops by outcome and writes the tally to the listing.
 * list_loop_summary clears the scratch1 word of the original loops, walks the block tree to set it
 * for loops that still have a block, and only then sorts the loops into outcomes, reason codes and
 * not_present. The tally stays in st, where loop_summary_last_counts finds it after the call. The
 * scratch1 words are overwritten on the way, so no other user may rely on a value in them across
 * the call.
 */
#include "output/loop_summary.hpp"

#include <cctype>
#include <cstring>

#include "foundation/message_catalogue.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "output/cprint_util.hpp"

namespace lor {
namespace {

struct loop_summary_state {
  loop_summary_counts counts;
  char upper[3] = {' ', ' ', ' '};
};
loop_summary_state st;

// The listing text of each reason code 0..44; 0: none.
constexpr int32_t reason_texts[loop_summary_reason_count] = {
    217, 219, 220, 221, 223, 225, 226, 227, 0,   229, 231, 233, 235, 236, 238,
    0,   239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 251, 252, 250,
    253, 174, 178, 256, 257, 258, 259, 260, 261, 262, 304, 308, 0,   0,   0};

constexpr int32_t count_column = 10;

void count_at_column(int32_t unit, int32_t count) {
  unit_tab_to_column(unit, count_column);
  unit_write_integer(unit, count, 5);
}

// A count of zero writes nothing. No line end is written here: the section depends on the next tab
// back to column 10 to move to a new line.
void outcome_line(int32_t unit, int32_t count, int32_t listing_text) {
  if (count <= 0) return;
  count_at_column(unit, count);
  unit_write_char(unit, ' ', 1);
  msg_write_listing_text(listing_text, unit, cs("  "), cs("  "));
}

// Outline order without recursion: down first, else the next block at the nearest enclosing level
// that has one. The climb goes past the starting block, so a walk begun at a nested block goes on
// into whatever follows its outer blocks.
block_record* next_block(block_record* b) {
  if (b->block_inner != nullptr) return b->block_inner;
  for (; b != nullptr; b = b->block_outer)
    if (b->block_next != nullptr) return b->block_next;
  return nullptr;
}

}  // namespace

int32_t loop_summary_reason_listing_text(int32_t code) {
  return code >= 0 && code < loop_summary_reason_count ? reason_texts[code] : 0;
}

void loop_summary_reason_text(int32_t code, int32_t unit) {
  unit_write_char(unit, ' ', 1);
  const int32_t text = loop_summary_reason_listing_text(code);
  if (text != 0) msg_write_listing_text(text, unit, cs("  "), cs("  "));
}

void loop_summary_clear_present() {
  const int32_t count = current_unit_globals.origloop_count;
  for (int32_t n = 1; n <= count; ++n) {
    original_loop_record* o = origloop_num_to_ptr(n, true);
    if (o != nullptr) o->scratch1 = 0;
  }
}

void loop_summary_mark_present(block_record* first) {
  for (block_record* b = first; b != nullptr; b = next_block(b))
    if (b->orig_loop != nullptr) b->orig_loop->scratch1 = 1;
}

void list_loop_summary(int32_t& unit) {
  const int32_t count = current_unit_globals.origloop_count;
  if (count <= 0) return;
  char subtitle_text[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const counted_string subtitle = cs(subtitle_text, msg_fetch_listing_text(208, subtitle_text, c1, c2));
  st.counts = loop_summary_counts{};
  loop_summary_clear_present();
  loop_summary_mark_present(current_unit_globals.root_block);
  loop_summary_counts& k = st.counts;
  for (int32_t n = 1; n <= count; ++n) {
    const original_loop_record* o = origloop_num_to_ptr(n, true);
    if (o == nullptr || o->scratch1 == 0) {
      ++k.not_present;
      continue;
    }
    const std::uint32_t f = o->origloop_flags;
    // The first matching flag decides, so a loop is counted once: with both the concurrent and the
    // vector flag set it adds to concurrentized alone. A reason outside 0 to 44 adds to no
    // counter.
    if ((f & origloop_flag_concurrent) != 0)
      ++k.concurrentized;
    else if ((f & origloop_flag_vector) != 0)
      ++k.vectorized;
    else if ((f & origloop_flag_partly_vector) != 0)
      ++k.partially_vectorized;
    else if ((f & origloop_flag_vector_concurrent) != 0)
      ++k.vector_concurrentized;
    else if (o->vector_reason >= 0 && o->vector_reason < loop_summary_reason_count)
      ++k.reasons[o->vector_reason];
  }
  // Tested after the tally, so the counts are filled even when nothing is printed.
  const switch_block_type& sw = switch_block;
  if (sw.vector_mode == 0 && sw.concurrent_mode == 0) return;
  cprint_page_check(unit, true, subtitle);
  LQQPLN(unit);
  LQQPLN(unit);
  count_at_column(unit, count);
  unit_write_string(unit, " loops total", 12, 12);
  LQQPLN(unit);
  LQQPLN(unit);
  outcome_line(unit, k.vectorized, 211);
  outcome_line(unit, k.partially_vectorized, 213);
  outcome_line(unit, k.vector_concurrentized, 216);
  outcome_line(unit, k.concurrentized, 212);
  for (int32_t code = 0; code < loop_summary_reason_count; ++code) {
    if (k.reasons[code] <= 0) continue;
    cprint_page_check(unit, false, subtitle);
    count_at_column(unit, k.reasons[code]);
    loop_summary_reason_text(code, unit);
  }
  unit_tab_to_column(unit, 1);
}

// Text shorter than three characters is filled up with blanks: "do" with length 2 gives "DO ". The
// buffer has no terminating null.
void loop_summary_upper_three(const char* text, int32_t length) {
  for (int32_t i = 0; i < 3; ++i)
    st.upper[i] = i < length ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) : ' ';
}
const char* loop_summary_upper_buffer() { return st.upper; }

const loop_summary_counts& loop_summary_last_counts() { return st.counts; }

void loop_summary_module_reset() { st = loop_summary_state{}; }

}  // namespace lor
