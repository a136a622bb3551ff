/*
 * Repeats a program unit's messages on the error stream in the order of the source lines.
 * list_messages prepares the notation by line, turns the stored messages into a list of distinct
 * line positions, and for each position takes records until an empty one comes, writing those
 * whose class is in unit_message_classes. All reading of records stays between notation_prepare
 * and notation_free. The initialised mark does not change what list_messages does.
 */
#include "output/unit_messages.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/file_names.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "ir/program_units.hpp"
#include "messages/message_writer.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"
#include "output/listing_page.hpp"

namespace lor {
namespace {

struct unit_messages_state {
  bool initialised = false;
};
unit_messages_state st;

void put(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}

// " ### in line N procedure P of file F ### " for line position n of the unit.
void location_line(int32_t n) {
  const int32_t unit = unit_error;
  int32_t real_line = 0;
  const file_name_buffer* file = nullptr;
  vln_lookup(static_cast<int32_t>(std::min<int64_t>(int64_t{n} + current_unit_globals.unit_first_line - 1, INT32_MAX)),
             real_line, file);
  unit_tab_to_column(unit, 5);
  put(unit, cs(" ### "));
  put(unit, cs("in line "));
  unit_write_integer(unit, real_line, 0);
  put(unit, cs(" procedure "));
  put(unit, listing_unit_name());
  put(unit, cs(" of file "));
  if (file != nullptr && file->name != nullptr) put(unit, cs(file->text, file->length));
  put(unit, cs(" ### "));
  LQQPLN(unit);
}

}  // namespace

void list_messages_init() { st.initialised = true; }
bool list_messages_initialised() { return st.initialised; }
void list_messages_clear_initialised() { st.initialised = false; }

void list_messages() {
  notation_prepare(notation_mode_by_line);
  const current_unit_globals_type& unit = current_unit_globals;
  const int32_t lines =
      unit.unit_first_line > 0 && unit.unit_last_line >= unit.unit_first_line
          ? unit.unit_last_line - unit.unit_first_line + 1
          : 0;
  // Only the line positions that hold a stored message can write anything: visiting just those keeps
  // the cost with the unit's messages rather than with its line count.
  std::vector<int32_t> positions;
  const int32_t stored = notation_stored_count();
  for (int32_t k = 1; k <= stored; ++k) {
    const message_record* rec = notation_stored(k);
    if (rec == nullptr || rec->line < 1) continue;
    const int64_t n = int64_t{rec->line} - unit.unit_first_line + 1;
    if (n >= 1 && n <= lines) positions.push_back(static_cast<int32_t>(n));
  }
  // std::unique removes only neighbours that are equal, so the sort must come first; without it a
  // line with two messages could be visited twice.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  char columns[80];
  for (const int32_t n : positions) {
    notation_line_note note;
    std::memset(columns, ' ', sizeof columns);
    bool flag = false;
    notation_for_line(note, n, columns, static_cast<int32_t>(sizeof columns), flag);
    // The location line waits for the first record that passes the class mask, so a line with only
    // filtered messages writes nothing.
    bool located = false;
    for (;;) {
      message_record rec;
      notation_skip_hidden(rec);
      if (rec.identifier == 0) break;
      if (!class_in_mask(unit_message_classes, rec.message_class)) continue;
      if (!located) {
        location_line(n);
        located = true;
      }
      msg_write(rec, nullptr, 0, msg_mode_stderr);
    }
  }
  notation_free();
}

void unit_messages_module_reset() { st = unit_messages_state{}; }

}  // namespace lor
