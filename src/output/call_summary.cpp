/*
 * Prints a listing table with one row per collected message: a word taken from its text, its line
 * and the text itself. A count kept in file state, set through the reference that
 * call_summary_count returns, sizes two arrays and caps the collection. The collector walks the
 * unit's statements, fills both arrays and lowers the count to what it found. The sort then moves
 * only the small index records, which lead back to the full entries. The count must be set before
 * each listing, because a printed table resets it to zero.
 */
#include "output/call_summary.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/message_catalogue.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/unit_io.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_writer.hpp"
#include "messages/notation.hpp"
#include "output/cprint_util.hpp"
#include "output/fortran/niceprint.hpp"

namespace lor {
namespace {

struct call_summary_state {
  bool initialised = false;
  int32_t count = 0;
};
call_summary_state st;

constexpr int32_t inline_class = 28;

void put(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}

}  // namespace

void list_call_summary_init() {
  st = call_summary_state{};
  st.initialised = true;
}
bool list_call_summary_initialised() { return st.initialised; }
void list_call_summary_clear_initialised() { st.initialised = false; }
int32_t& call_summary_count() { return st.count; }

// Takes the second blank-separated word, cut or blank-padded to the name length: "  alpha beta
// gamma" gives "beta". A text with fewer than two words leaves the name all blanks.
void call_summary_routine_name(const char* text, int32_t length, char name[call_summary_name_length]) {
  std::memset(name, ' ', call_summary_name_length);
  int32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  while (i < length && text[i] != ' ') ++i;
  while (i < length && text[i] == ' ') ++i;
  for (int32_t k = 0; i < length && text[i] != ' ' && k < call_summary_name_length; ++i, ++k) name[k] = text[i];
}

// Both arrays need room for at least st.count elements, since that count is the only bound on the
// writes.
void call_summary_collect(call_summary_entry* entries, call_summary_index* index) {
  const bool had_printer = niceprint_initialised();
  if (!had_printer) niceprint_module_init();
  if (!notation_initialised()) msg_report_p1(msg_internal_error, cs("notation not allocated"));
  const int32_t mode = notation_get_mode();
  bool prepared = false;
  // Only a notation prepared here from mode none is freed at the end; one whose mode was already
  // set stays in place for its owner.
  if (mode == notation_mode_none) {
    notation_prepare(notation_mode_by_statement);
    prepared = true;
  } else if (mode == notation_mode_by_line || mode == notation_mode_by_statement ||
             mode == notation_mode_by_statement2) {
    notation_prepare(mode);
  } else if (mode != notation_mode_nothing) {
    msg_report_p1(msg_internal_error, cs("notation mode invalid"));
  }
  int32_t taken = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && taken < st.count;
       s = s->lexical_succ) {
    if ((s->stmt_flags & stmt_flag_region_routine) == 0) continue;
    fprint_statement_notation(s);
    if (fprint_notation_message_count() == 0) continue;
    for (;;) {
      message_record rec;
      notation_next_for_line(rec);
      // Identifier 0 marks the end of the statement's messages. The room test must come before the
      // writes below, as one statement can yield several messages.
      if (rec.identifier == 0 || taken >= st.count) break;
      if (rec.message_class != inline_class) continue;
      msg_write(rec, nullptr, 0, msg_mode_save);
      int32_t length = 0;
      const char* text = msg_saved_text(length);
      call_summary_entry& e = entries[taken];
      std::memset(e.text, ' ', call_summary_text_length);
      std::memcpy(e.text, text, static_cast<std::size_t>(std::clamp(length, int32_t{0}, call_summary_text_length)));
      e.line = rec.line;
      // The name is taken from the full saved text, not from the copy cut to the entry's length.
      call_summary_routine_name(text, length, index[taken].name);
      // Positions are stored from 1, so the third message sits in entries[2] with entry 3; the
      // listing subtracts 1 again.
      index[taken].entry = taken + 1;
      ++taken;
    }
  }
  st.count = taken;
  if (prepared) notation_free();
  if (!had_printer) niceprint_clear_initialised();
}

// Exchanges neighbours from the back until a pass makes no swap. Equal names are not swapped and
// so keep their statement order; a count below 2 does nothing.
void call_summary_sort(call_summary_index* index, int32_t count) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t i = count - 2; i >= 0; --i) {
      if (str_compare(rel_less, index[i].name, call_summary_name_length, index[i + 1].name,
                      call_summary_name_length)) {
        std::swap(index[i], index[i + 1]);
        swapped = true;
      }
    }
  }
}

void list_call_summary(int32_t& unit) {
  char title[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const counted_string title_text = cs(title, msg_fetch_listing_text(195, title, c1, c2));
  cprint_page_check(unit, false, title_text);
  unit_tab_to_column(unit, 1);
  LQQPLN(unit);
  unit_tab_to_column(unit, 47);
  put(unit, title_text);
  LQQPLN(unit);
  LQQPLN(unit);
  // With nothing counted, the heading still appears, without rows.
  if (st.count <= 0) return;
  std::vector<call_summary_entry> entries(static_cast<std::size_t>(st.count));
  std::vector<call_summary_index> index(static_cast<std::size_t>(st.count));
  call_summary_collect(entries.data(), index.data());
  call_summary_sort(index.data(), st.count);
  for (int32_t i = 0; i < st.count; ++i) {
    const call_summary_entry& e = entries[static_cast<std::size_t>(index[static_cast<std::size_t>(i)].entry - 1)];
    unit_tab_to_column(unit, 1);
    put(unit, cs(index[static_cast<std::size_t>(i)].name, call_summary_name_length));
    unit_tab_to_column(unit, 33);
    msg_write_listing_text(18, unit, cs("  "), cs("  "));
    unit_write_integer(unit, e.line, 0);
    unit_tab_to_column(unit, 45);
    put(unit, cs(e.text, call_summary_text_length));
    LQQPLN(unit);
  }
  st.count = 0;
}

void call_summary_module_reset() { st = call_summary_state{}; }

}  // namespace lor
