#include "output/fortran/niceprint.hpp"

#include <cstring>

#include "ir/stmtutil.hpp"

namespace lor {
namespace {

struct niceprint_state {
  bool initialised = false;
  notation_line_note note;
  char column_line[niceprint_column_line_length] = {};
  bool unchanged = true;
  bool print_as_generated = false;
  bool loop_message = false;
};
niceprint_state st;

}  // namespace

void niceprint_module_init() {
  st = niceprint_state{};
  st.initialised = true;
  std::memset(st.column_line, ' ', sizeof st.column_line);
}

bool niceprint_initialised() { return st.initialised; }
void niceprint_clear_initialised() { st.initialised = false; }

void fprint_statement_notation(const statement_record* stmt) {
  std::memset(st.column_line, ' ', sizeof st.column_line);
  st.loop_message = false;
  const int32_t number = Stmtutil_stmtptrtonum(stmt, true);
  notation_for_line(st.note, number > 0 ? number : 0, st.column_line, niceprint_column_line_length,
                    st.loop_message);
  st.unchanged = !st.note.transformed;
  st.print_as_generated = st.note.inserted;
}

const notation_line_note& fprint_notation_record() { return st.note; }
int32_t fprint_notation_message_count() { return st.note.letter_count + st.note.footnote_count; }
bool fprint_statement_unchanged() { return st.unchanged; }
bool fprint_statement_print_as_generated() { return st.print_as_generated; }
bool fprint_loop_message_flag() { return st.loop_message; }

void niceprint_module_reset() { st = niceprint_state{}; }

}  // namespace lor
