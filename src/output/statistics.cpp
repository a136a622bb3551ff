/*
 * Writes one statistics section to the listing: a heading on a forced page, then lines that pair a
 * number with a catalogue text. The per_unit mark, set through listing_statistics() before the
 * call, picks between one unit's figures and the totals for the file. Per-unit counters are shown
 * as differences from readings kept in full_timer_counters(), and taking a difference moves that
 * reading forward, so it may be taken only once per section. The totals show the counters as they
 * stand, while their time runs from start_times[0].
 */
#include "output/statistics.hpp"

#include <algorithm>
#include <climits>

#include "foundation/tmpfile.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/name_table.hpp"
#include "foundation/rt_time.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "messages/option_mask.hpp"
#include "output/listing_page.hpp"
#include "parallel/full_timer.hpp"

namespace lor {
namespace {

struct statistics_state {
  statistics_words words{};
};
statistics_state st;

constexpr int32_t value_column = 10;
constexpr int32_t text_column = 20;

int32_t unit_lines() {
  const current_unit_globals_type& unit = current_unit_globals;
  if (unit.unit_first_line <= 0 || unit.unit_last_line < unit.unit_first_line) return 0;
  return unit.unit_last_line - unit.unit_first_line + 1;
}

// The subtraction is unsigned so that a counter that has wrapped still gives the right step: from
// 2147483647 to -2147483648 is 1. Storing now makes a second call with the same reading return 0.
int32_t difference(int32_t now, int32_t& previous) {
  const int32_t d = static_cast<int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(previous));
  previous = now;
  return d;
}

void put_digit(int32_t unit, int32_t digit) { unit_write_char(unit, static_cast<char>('0' + digit), 1); }

}  // namespace

void list_statistics_time(int32_t& unit, int32_t elapsed) {
  // A negative time would give remainders below zero and so characters below '0'. For 7545 the
  // parts are 1 minute, 15 seconds and 45 hundredths, written as 1:15.45.
  const int32_t e = std::max(elapsed, 0);
  const int32_t minutes = e / 100 / 60;
  const int32_t seconds = e / 100 % 60;
  const int32_t hundredths = e % 100;
  if (minutes >= 1) {
    unit_tab_to_column(unit, value_column);
    unit_write_integer(unit, minutes, 2);
    unit_write_char(unit, ':', 1);
    put_digit(unit, seconds / 10);
  } else {
    // Column 13 is where the tens of the seconds fall in the other form, after two columns of
    // minutes and the colon, so the decimal points line up.
    unit_tab_to_column(unit, 13);
    if (seconds / 10 == 0)
      unit_write_char(unit, ' ', 1);
    else
      put_digit(unit, seconds / 10);
  }
  put_digit(unit, seconds % 10);
  unit_write_char(unit, '.', 1);
  put_digit(unit, hundredths / 10);
  put_digit(unit, hundredths % 10);
  unit_tab_to_column(unit, text_column);
  msg_write_listing_text(271, unit, cs("  "), cs("  "));
  LQQPLN(unit);
}

statistics_words& listing_statistics() { return st.words; }

int32_t statistics_lines_per_minute(int32_t lines, int32_t hundredths) {
  if (hundredths == 0) return 999999;
  // 3000 lines in 150 hundredths give 120000; 400000 lines in 1 hundredth give 2400000000, which
  // the clamp brings down to INT32_MAX.
  const int64_t value = int64_t{lines} * 6000 / int64_t{hundredths};
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void list_statistics_line(int32_t value, int32_t text, int32_t& unit) {
  unit_tab_to_column(unit, value_column);
  unit_write_integer(unit, value, 8);
  unit_tab_to_column(unit, text_column);
  msg_write_listing_text(text, unit, cs("  "), cs("  "));
}

void list_statistics_heading(int32_t& unit) {
  char subtitle[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const int32_t length = msg_fetch_listing_text(263, subtitle, c1, c2);
  Checkforfullpage(unit, true, false, cs(subtitle, length));
  LQQPLN(unit);
  LQQPLN(unit);
  unit_tab_to_column(unit, value_column);
  if (st.words.per_unit != 0) {
    const counted_string name = listing_unit_name();
    char field[63];
    str_assign(field, 63, name.addr, name.length());
    msg_write_listing_text(264, unit, cs(field, 63), cs("  "));
  } else {
    msg_write_listing_text(265, unit, cs("  "), cs("  "));
  }
  LQQPLN(unit);
}

void list_statistics(int32_t& unit) {
  statistics_counters& c = full_timer_counters();
  const bool per_unit = st.words.per_unit != 0;
  list_statistics_heading(unit);
  if (per_unit) {
    list_statistics_line(unit_lines(), 266, unit);
  } else {
    list_statistics_line(c.file_lines, 268, unit);
    list_statistics_line(c.units, 270, unit);
  }
  int32_t now = 0, z1 = 0, z2 = 0, z3 = 0;
  rt_cpu_time(now, z1, z2, z3);
  const int32_t elapsed = per_unit ? difference(now, c.previous_time)
                                   : static_cast<int32_t>(static_cast<std::uint32_t>(now) -
                                                          static_cast<std::uint32_t>(c.start_times[0]));
  list_statistics_time(unit, elapsed);
  list_statistics_line(statistics_lines_per_minute(per_unit ? unit_lines() : c.file_lines, elapsed), 272, unit);

  // When these lines are left out, the previous cache readings do not move either.
  if (switch_block.listoptions_p != 0) {
    const symtab_statistics_type& s = symtab_statistics();
    list_statistics_line(per_unit ? difference(s.writes, c.previous_cache_writes) : s.writes, 274, unit);
    list_statistics_line(per_unit ? difference(s.reads, c.previous_cache_reads) : s.reads, 275, unit);
  }
  int32_t table_reads = 0, table_writes = 0, bytes = 0, lookups = 0, probes = 0;
  nt_statistics(table_reads, table_writes, bytes, lookups, probes);
  list_statistics_line(per_unit ? difference(table_writes, c.previous_table_writes) : table_writes, 280, unit);
  list_statistics_line(per_unit ? difference(table_reads, c.previous_table_reads) : table_reads, 281, unit);

  if (switch_block.inline_ipa_mode != 0) {
    int32_t written = 0, read = 0, opens = 0;
    // While expansion_used is off the three lines are still written, with zeros, and the previous
    // readings keep their values.
    if (c.expansion_used) {
      tmpfile_byte_counts(read, written);
      opens = c.expansion_opens;
      if (per_unit) {
        written = difference(written, c.previous_expansion_written);
        read = difference(read, c.previous_expansion_read);
        opens = difference(opens, c.previous_expansion_opens);
      }
    }
    list_statistics_line(written, 282, unit);
    list_statistics_line(read, 283, unit);
    list_statistics_line(opens, 284, unit);
  }
  if (per_unit) {
    // Each per-unit section adds one, and the file's section writes the sum on its line with text
    // 270.
    c.units = static_cast<int32_t>(static_cast<std::uint32_t>(c.units) + 1u);
  } else {
    list_statistics_line(list_page_line_count(compile_unit_variable()), 285, unit);
  }
}

// Clears only the words held here; the counters behind full_timer_counters() keep their values.
void statistics_module_reset() { st = statistics_state{}; }

}  // namespace lor
