// Notation: the numbered messages of the current program unit, kept until the listing is written.
//
// report_to_user hands every queued message to notation_enqueue, which stores each distinct
// message once (class, identifier and parameters) and records each occurrence of it (statement,
// line, column). The listing chooses a mode, lets notation_prepare sort the occurrences by source
// line (mode 1) or by statement (modes 3 and 4; mode 2 lists nothing), then asks per line or
// statement for its notes: the class codes beside it (a mark text of 15 characters), the column
// letters of the column-marked classes (1..9, A.., at most 35 a line) and the footnote numbers of
// the other messages, listed as footnotes afterwards. The module also holds the class codes and
// names of the legend ("Abbreviations Used"), and lets the restructurer move or drop the notes of
// statements it replaces or deletes.
//
// Per unit at most 2000 messages, 9000 occurrences and 1000 parameter texts are kept: reaching
// 1999 messages, 1000 texts or 8999 occurrences stores message 200224 once and ignores every
// later report of the unit (they are still counted by the reporting).
#pragma once
#include <cstdint>

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "messages/message_reporter.hpp"

namespace lor {

struct statement_record;

constexpr int32_t notation_message_capacity = 2000;
constexpr int32_t notation_occurrence_capacity = 9000;
constexpr int32_t notation_text_capacity = 1000;
constexpr int32_t notation_text_length = 30;
constexpr int32_t notation_identifier_limit = 1048;
constexpr int32_t notation_overflow_message = 200224;
constexpr int32_t notation_class_name_length = 24;
constexpr int32_t notation_mark_length = 15;
constexpr int32_t notation_letter_limit = 35;
constexpr int32_t notation_footnote_limit = 20;

// Notation modes.
enum : int32_t {
  notation_mode_none = 0,
  notation_mode_by_line = 1,
  notation_mode_nothing = 2,
  notation_mode_by_statement = 3,
  notation_mode_by_statement2 = 4,
};

// The notes of one line or statement.
struct notation_line_note {
  bool transformed = false;
  bool inserted = false;
  int32_t letter_count = 0;
  int32_t footnote_count = 0;
  fixed_string<notation_mark_length> mark;
  int32_t footnotes[notation_footnote_limit] = {};  // ascending and distinct
};

// --- Storing. ---

// Stores one report (the statement may be nil).
void notation_enqueue(const message_record& rec, statement_record* stmt);
// Stores the overflow message 200224 and refuses every later report of the unit.
void notation_add_placeholder();
// Forgets every message of the unit.
void notation_reset();

// --- The listing. ---

void notation_prepare(int32_t mode);
// The notes of line or statement n. The marker line (text[0 .. length-1] for columns 1..length)
// receives the column letters; flag is set (never cleared) when the classes include 11, 26 or 29.
void notation_for_line(notation_line_note& note, int32_t n, char* marker, int32_t marker_length, bool& flag);
// The next message of the current line with its column letter; identifier 0 at the end.
void notation_next_for_line(message_record& rec);
// Skips to the next message of the line that is shown and has no footnote, then as above.
void notation_skip_hidden(message_record& rec);
// The next message that belongs to no line or statement; identifier 0 when none is left.
void notation_next_unplaced(message_record& rec);
// Whether the unplaced list already holds the same message at the same place.
bool notation_is_duplicate(int32_t occurrence, bool by_line);
// The first note after occurrence `after` whose statement was deleted (it keeps only its line):
// its occurrence number, with the note in rec; 0 when none is left. Reads without consuming.
int32_t notation_next_dropped(int32_t after, message_record& rec);
void notation_load_record(int32_t occurrence, message_record& rec);
void notation_copy_record(const message_record& from, message_record& to);
// The footnote count; resets the footnote reading cursor.
void notation_message_count(int32_t& count);
// The message of a footnote (nothing when the number is past the count).
void notation_get_message(int32_t footnote, message_record& rec);
void notation_next_message(int32_t& footnote, message_record& rec);
void notation_free();
void notation_clear_count();
int32_t notation_get_mode();
std::uint32_t notation_get_class_mask();
void notation_set_class_mask(std::uint32_t mask);
int32_t notation_get_cursor();
void notation_set_cursor(int32_t cursor);
void notation_use_class(int32_t cls);

// --- Statements. ---

void notation_find_start(const statement_record* stmt);
void notation_find_next(bool& found, message_record& rec);
void notation_renumber_statement(const statement_record* old_stmt, const statement_record* new_stmt);
// The notes of a deleted statement go (inserted statements) or become unplaced.
void notation_drop_statement(const statement_record* stmt);
// Bracket a trial step: messages stored in between are forgotten again.
void notation_save_state();
void notation_restore_state();

// --- Class codes and the legend. ---

void notation_write_class_code(int32_t unit, int32_t cls);
void notation_write_legend(int32_t unit);
void notation_write_legend_line(int32_t unit, int32_t cls);
int32_t notation_legend_size();
// Class c's code (up to the first blank, at most 3 characters) and name (the rest) from listing text t.
void notation_set_class_name(int32_t cls, int32_t listing_text);
// Appends a class code and a blank to the mark buffer while the code still ends within 15 characters.
void notation_add_marker(counted_string code, int32_t length);
// Whether any message of class 4 was reported in the unit.
bool notation_class4_reported();
// Start-up: the module starts clean, then the class codes and names from the listing texts.
void notation_module_init();
// Whether notation_module_init has run (the listing sections check it).
bool notation_initialised();

// Class code (its own length) and name (24 characters, blank-padded).
counted_string notation_class_code(int32_t cls);
counted_string notation_class_name(int32_t cls);
// The unit's reported classes: bit c once any message of class c was reported.
std::uint32_t notation_reported_classes();

// Inspection: the occurrences 1 .. notation_stored_count() as loaded records (one buffer that
// each call overwrites), the number of distinct messages, and an occurrence's statement number.
int32_t notation_stored_count();
const message_record* notation_stored(int32_t occurrence);
int32_t notation_message_total();
int32_t notation_occurrence_statement(int32_t occurrence);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void notation_module_reset();

}  // namespace lor
