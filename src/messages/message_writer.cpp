// The message writer (part of module Reporttouser).
#include "messages/message_writer.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/message_catalogue.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"

namespace lor {
namespace {

constexpr int32_t line_max = msg_buffer_size;  // 132
constexpr int32_t overflow_identifier = 224;
// Message 224 stays off the error unit until this many messages have been counted.
constexpr int32_t overflow_hidden_below = 50;

// The text is a line of 132 columns padded with blanks, with no terminating NUL; used is its
// length without the padding. The saved line is separate, so later messages do not disturb it
// until the next save.
struct writer_state {
  int32_t written = 0;
  char text[line_max] = {};
  int32_t used = 0;
  char saved[line_max] = {};
  int32_t saved_length = 0;
};
writer_state state;

void put(int32_t unit, counted_string s) {
  if (s.length() > 0) unit_write_string(unit, s.addr, s.length(), s.length());
}
void put(int32_t unit, const char* text) { put(unit, cs(text)); }

// The used length: 132 less the trailing blanks, at least 1.
int32_t trimmed_used() {
  int32_t n = line_max;
  while (n > 1 && state.text[n - 1] == ' ') --n;
  return n;
}

// The recorded length may exceed what the field holds: a parameter of 45 characters is read as its
// first 30.
counted_string field(const fixed_string<msg_param_length>& f, int32_t length) {
  return cs(f.c, std::min(length, msg_param_length));
}

// The parameters into the fetched text, always at the later placeholder first.
void substitute(const message_record& rec, int32_t c1, int32_t c2) {
  const int32_t l1 = rec.param1_length;
  const int32_t l2 = rec.param2_length;
  if (l1 > 0 && l2 > 0) {
    // Equal columns, such as two zeros, do not mark two distinct places, so the text stays as
    // fetched.
    if (c1 == c2) return;
    counted_string p1 = field(rec.param1, l1);
    counted_string p2 = field(rec.param2, l2);
    // A substitution moves only the text behind its placeholder. Filling the later one first keeps
    // the earlier column valid.
    if (c2 > c1) {
      msg_append_wrapped(c2, p2, p2.length());
      msg_append_wrapped(c1, p1, p1.length());
    } else {
      msg_append_wrapped(c1, p1, p1.length());
      msg_append_wrapped(c2, p2, p2.length());
    }
  } else if (l1 > 0) {
    counted_string p1 = field(rec.param1, l1);
    msg_append_wrapped(c1, p1, p1.length());
  } else if (l1 < 0) {
    // The symbol's name, or that of the symbol it was copied from.
    const int32_t symbol = l1 == INT32_MIN ? INT32_MAX : -l1;
    const symbol_record* r = sym_fetch(symbol);
    const int32_t named = r != nullptr && r->origin > 0 ? r->origin : symbol;
    char name[256];
    int32_t length = 0;
    // The length passed is the smaller of the two buffer sizes, so the name cannot run past the
    // local array.
    sym_name(named, name, std::min<int32_t>(sym_name_buffer_length(), sizeof name), length);
    const counted_string p2 = field(rec.param2, l2);
    const bool second = l2 > 0;
    if (second && c2 > c1) msg_append_wrapped(c2, p2, p2.length());
    if (length > 0) msg_append_wrapped(c1, cs(name, length), length);
    if (second && c2 < c1) msg_append_wrapped(c2, p2, p2.length());
  }
}

}  // namespace

void msg_reopen_listing() {
  if (switch_block.listing_opened != 0 || switch_block.listing_named != 0 || switch_block.listing_on == 0) return;
  if (unit_is_open(unit_output)) unit_close(unit_output);
  unit_open(unit_output, "OUTPUT", switch_block.listing_file_name.c, switch_file_name_length, true, false, 1, false);
}

// Replaces the two-character placeholder at the 1-based column with as much of the parameter as
// the line can take, and moves column past the inserted text. A column outside 1 to 132 changes
// nothing.
void msg_append_wrapped(int32_t& column, counted_string parameter, int32_t length) {
  const int32_t c = column;
  if (c < 1 || c > line_max) return;
  const int32_t n = std::clamp(length, int32_t{0}, std::max(parameter.length(), int32_t{0}));
  const int32_t used = state.used;
  int32_t k = n;
  // The line loses 2 characters and gains n. With used 120 and n 20 it would need 138, so the
  // parameter is cut after its last blank: a blank at 9 gives k = 9. A blank at 17 would still
  // need 135, so k becomes 132 + 2 - 120 = 14. Without a blank only the first character is kept.
  if (used - 2 + n > line_max) {
    k = 1;
    for (int32_t i = n; i >= 1; --i)
      if (parameter.addr[i - 1] == ' ') {
        k = i;
        break;
      }
    if (used - 2 + k > line_max) k = line_max + 2 - used;
  }
  // An empty parameter gives k = 0 and leaves the placeholder in the text.
  if (k > 0 && c + k - 1 <= line_max) {
    // Placeholder at 0-based c - 1 and c; what follows it moves to c - 1 + k.
    const int32_t src = c + 1;
    const int32_t dst = c - 1 + k;
    // For c = 10 and k = 5 the tail moves from offset 11 to 14, and 118 characters are copied so
    // that the move ends exactly at the buffer's end. The ranges overlap, hence memmove.
    const int32_t count = line_max - std::max(src, dst);
    if (count > 0 && src != dst) std::memmove(state.text + dst, state.text + src, static_cast<std::size_t>(count));
    // Only k = 1 comes here: the tail moves left by one, and the freed last column must be blanked
    // or it would repeat a character.
    if (dst < src) std::memset(state.text + line_max - (src - dst), ' ', static_cast<std::size_t>(src - dst));
    std::memcpy(state.text + c - 1, parameter.addr, static_cast<std::size_t>(k));
    column += k;
  }
  // Measured afresh, because inserted text that ends the line may itself end in blanks.
  state.used = trimmed_used();
}

// Builds the message once in the shared text buffer, then sends it where the mode says: listing,
// compile file, error unit or the saved line. A positive line_field prints as a line prefix and
// suppresses the location; otherwise the location comes from the record. For class 19 the call
// ends the run, except in save mode with a nonzero identifier, which returns earlier.
void msg_write(const message_record& rec, statement_record* /*stmt*/, int32_t line_field, int32_t mode) {
  // At a count of 49 the message is withheld from the error unit, at 50 it passes. The test
  // precedes the increment, so a withheld message does not advance the count.
  if (rec.identifier == overflow_identifier && state.written < overflow_hidden_below) {
    if (mode == msg_mode_stderr) return;
    if (mode == msg_mode_both) mode = msg_mode_listing;
  }
  // A message bound for the error unit counts even when its identifier is 0 and no text follows.
  // The count stops at INT32_MAX instead of overflowing.
  if ((mode == msg_mode_stderr || mode == msg_mode_both) && state.written < INT32_MAX) ++state.written;
  const counted_string class_name = notation_class_name(rec.message_class);

  if (rec.identifier != 0 && !(mode == msg_mode_compile && switch_block.compile_output_on == 0)) {
    const bool to_line = mode == msg_mode_listing || mode == msg_mode_both || mode == msg_mode_compile;
    int32_t unit = unit_output;
    if (mode == msg_mode_compile) {
      int32_t& compile = compile_unit_variable();
      if (!unit_is_open(compile))
        unit_open(compile, "COMPILE", switch_block.compile_file_name.c, switch_file_name_length, true, false, 1, false);
      unit = compile;
      unit_tab_to_column(unit, 1);
      put(unit, "C");
    } else if (to_line) {
      msg_reopen_listing();
      unit_tab_to_column(unit, 1);
    }
    if (to_line) {
      if (line_field > 0) {
        unit_write_integer(unit, line_field, 4);
        put(unit, ": ");
      } else {
        put(unit, " ### ");
      }
      put(unit, class_name);
      put(unit, "  ");
      if (line_field <= 0) {
        const bool no_letter = rec.column_letter == ' ';
        if (rec.line >= 1 && no_letter) {
          put(unit, "line(");
          unit_write_integer(unit, rec.line, 0);
          put(unit, ") ");
        }
        if (rec.column > 0) {
          if (no_letter) {
            put(unit, "column(");
            unit_write_integer(unit, static_cast<int32_t>(static_cast<std::uint32_t>(rec.column) +
                                                          static_cast<std::uint32_t>(rec.column_offset)),
                               0);
            put(unit, ") ");
          } else {
            put(unit, "(");
            unit_write_char(unit, rec.column_letter, 1);
            put(unit, ") ");
          }
        }
      }
    }

    // The whole line is blanked first, since substitution and the length scan both expect blanks
    // behind the text; remains of a longer earlier message would otherwise count as used.
    std::memset(state.text, ' ', line_max);
    int32_t c1 = 0, c2 = 0;
    state.used = msg_fetch_diagnostic(rec.identifier, state.text, c1, c2);
    substitute(rec, c1, c2);

    // Returns before any output of the text and before the fatal ending below.
    if (mode == msg_mode_save) {
      state.saved_length = std::min(state.used, line_max);
      std::memset(state.saved, ' ', line_max);
      std::memcpy(state.saved, state.text, static_cast<std::size_t>(state.saved_length));
      return;
    }
    const counted_string text = cs(state.text, state.used);
    if (to_line) {
      put(unit, " ");
      put(unit, text);
      LQQPLN(unit);
    }
    if (mode == msg_mode_stderr || mode == msg_mode_both) {
      unit_tab_to_column(unit_error, 5);
      put(unit_error, " ### ");
      put(unit_error, class_name);
      put(unit_error, " ");
      put(unit_error, text);
      put(unit_error, " ### ");
      LQQPLN(unit_error);
    }
  }

  if (rec.message_class == 19) {
    LQQPLN(unit_error);
    LQQPLN(unit_error);
    put(unit_error, " ### ");
    // With identifier 0 no text was fetched in this call, and the buffer may still hold an earlier
    // message.
    if (rec.identifier != 0) put(unit_error, cs(state.text, state.used));
    LQQPLN(unit_error);
    rt_write_traceback(unit_output);
    LQQPLN(unit_output);
    put(unit_output, " ** Please report this condition to a service representative **");
    LQQPLN(unit_output);
    rt_raise_exit_severity(severity_fatal);
    rt_terminate();
  }
}

// Works in its own buffer, so the writer's last text, saved line and count stay untouched. The
// fatal flag only selects the prefix; stopping is left to the caller.
void msg_report_cmdline(int32_t number, counted_string p1, counted_string p2, bool fatal) {
  char text[line_max];
  std::memset(text, ' ', line_max);
  int32_t c1 = 0, c2 = 0;
  int32_t used = msg_fetch_diagnostic(number % 10000, text, c1, c2);
  const counted_string prefix = cs(fatal ? " Command line error -- " : " Command line warning -- ");
  const int32_t p = prefix.length();
  // The prefix is added only if the line still fits in 132 columns: the error prefix has 23
  // characters, so a text of up to 109 receives it.
  if (used + p < line_max + 1) {
    std::memmove(text + p, text, static_cast<std::size_t>(used));
    std::memcpy(text, prefix.addr, static_cast<std::size_t>(p));
    used += p;
    // The placeholders moved with the text. A column of 0 means there is none and must stay 0.
    if (c1 > 0) c1 += p;
    if (c2 > 0) c2 += p;
  }
  // This word stands for a parameter that was not given; its placeholder then remains in the text.
  const counted_string absent = cs("---no---");
  auto sub = [&](counted_string s, int32_t c) {
    if (c >= 1 && s.addr != nullptr && !str_compare(rel_equal, s, absent)) msg_subst_text(text, line_max, used, s, c);
  };
  if (c2 > c1) {
    sub(p2, c2);
    sub(p1, c1);
  } else {
    sub(p1, c1);
    sub(p2, c2);
  }
  rt_write_stderr_line(used, text);
}

// Bypasses the catalogue, the class counts and the notation: the caller's text goes straight to
// the listing with a traceback, and the run ends. The number is not used.
void msg_fatal_error(int32_t /*number*/, counted_string text) {
  rt_raise_exit_severity(severity_fatal);
  msg_reopen_listing();
  const int32_t out = unit_output;
  LQQPLN(out);
  LQQPLN(out);
  put(out, " ### Fatal error \"");
  put(out, text);
  put(out, "\"");
  LQQPLN(out);
  LQQPLN(out);
  rt_write_traceback(out);
  rt_terminate();
}

void msg_store_word(int32_t value, int32_t& address) { address = value; }

// Returns the module's own buffer, valid up to length and overwritten by the next write in save
// mode.
const char* msg_saved_text(int32_t& length) {
  length = state.saved_length;
  return state.saved;
}

const char* msg_writer_text(int32_t& length) {
  length = state.used;
  return state.text;
}

int32_t msg_written_count() { return state.written; }

// Clears only the count, which also restarts the withholding of message 224; the last text and the
// saved line remain.
void msg_writer_reset() { state.written = 0; }

void msg_writer_module_reset() { state = writer_state{}; }

}  // namespace lor
