// Notation: the per-unit message store, its ordering for the listing, the column letters, the
// footnotes, the mark text of class codes and the legend.
#include "messages/notation.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/heap.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/symbol_cache.hpp"
#include "foundation/unit_io.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/option_mask.hpp"

namespace lor {
namespace {

// One distinct message, stored once however often it is reported; the occurrences refer to it by
// index. Class 12 with identifier 345 is stored as 120345, so dividing by 10000 gives the class
// back and the remainder the identifier.
struct notation_message {
  int32_t number = 0;  // class x 10000 + identifier
  int32_t text1 = 0;   // text indices, 0 none
  int32_t text2 = 0;
  int32_t length1 = 0;  // 1..30, minus a symbol number, or 0
  int32_t length2 = 0;
  // 0 until a line of the listing first shows the message; notation_for_line then gives it the
  // next free number.
  int32_t footnote = 0;
  int32_t next = 0;  // next message of the same identifier
};

// One report of a message at one place. Statement 0 also marks an occurrence whose statement was
// dropped.
struct notation_occurrence {
  int32_t message = 0;
  int32_t statement = 0;  // statement number, 0 none
  // The line counts from the unit's first line, which has number 1; column 0 means that no column
  // is known.
  int32_t position = 0;   // 100 x line + column
  int32_t offset = 0;
};

// The counts at the last notation_save_state. Messages and occurrences are only added at the end,
// so going back to a count removes what came after it.
struct saved_counts {
  int32_t messages = 0;
  int32_t occurrences = 0;
  std::uint32_t reported = 0;
  int32_t severity = 0;
};

// All of the module's working data. Slot 0 of messages, occurrences and texts stays unused, so
// index 0 can mean "none" and end every chain.
struct notation_state {
  bool initialised = false;
  notation_message messages[notation_message_capacity + 1];
  notation_occurrence occurrences[notation_occurrence_capacity + 1];
  char texts[notation_text_capacity + 1][notation_text_length];
  int32_t first_message[notation_identifier_limit + 1] = {};
  int32_t message_count = 0;
  int32_t occurrence_count = 0;
  int32_t text_count = 0;
  // Once set, nothing more is stored until notation_reset; the classes of later messages are still
  // recorded.
  bool full = false;
  // Bit c stands for class c, as in the other class masks here.
  std::uint32_t reported_classes = 0;
  saved_counts saved;

  int32_t mode = notation_mode_none;
  std::uint32_t listing_hidden = 0;
  // The classes whose codes the listing has used so far; the legend is written from this mask.
  std::uint32_t used_in_listing = 0;
  char mark[notation_mark_length] = {};
  int32_t mark_length = 0;
  // The column letters of the current line, in list order, so that notation_next_for_line can hand
  // them out again in the same order.
  char letters[notation_letter_limit] = {};
  int32_t letters_handed = 0;

  // Prepared tables (heap): per line or statement the first occurrence, per occurrence the next,
  // footnote number -> message, and in mode 1 per line a class mask.
  int32_t* first_of = nullptr;
  // -1 while there are no tables, which makes every lookup in first_of fail its range check.
  int32_t first_of_last = -1;  // last index of first_of
  int32_t* next_of = nullptr;
  int32_t* footnote_list = nullptr;
  std::uint32_t* line_masks = nullptr;

  // The occurrence that notation_next_for_line delivers next, 0 at the end of the list.
  int32_t cursor = 0;
  // Head of the list of occurrences with no line or statement in the table. It is linked through
  // next_of like the other lists, which works because an occurrence is linked into one list at
  // most.
  int32_t unplaced = 0;
  int32_t footnote_count = 0;
  int32_t footnote_reader = 0;
  int32_t search_cursor = 0;
  int32_t search_statement = 0;

  // Blank-padded and without a terminating null, so the lengths below have to go with them.
  char codes[msg_class_count_total][3] = {};
  int32_t code_lengths[msg_class_count_total] = {};
  char names[msg_class_count_total][notation_class_name_length] = {};
};
notation_state state;
message_record inspected;

bool valid_class(int32_t cls) { return cls >= 0 && cls < msg_class_count_total; }
int32_t class_of(int32_t occurrence) { return state.messages[state.occurrences[occurrence].message].number / 10000; }
int32_t column_of(int32_t occurrence) { return state.occurrences[occurrence].position % 100; }
int32_t line_of(int32_t occurrence) { return state.occurrences[occurrence].position / 100; }

// Folds every result that is not a positive number into 0, the value the store uses for "no
// statement".
int32_t statement_number(const statement_record* stmt) {
  const int32_t n = stmt_ptr_to_num(stmt, true);
  return n > 0 ? n : 0;
}

// A stored text (or the empty text for index 0) equals a parameter of the record: both are
// compared blank-padded over their own lengths (at most 30), so a shorter or a longer text, a
// symbol or a missing parameter is another message.
bool text_equals(int32_t index, int32_t stored_length, const char* param, int32_t length) {
  // A negative length is a symbol number, not a text, and counts here as length 0.
  const int32_t n = std::min(std::max(length, 0), notation_text_length);
  const int32_t m = index > 0 ? std::min(std::max(stored_length, 0), notation_text_length) : 0;
  const char* stored = index > 0 ? state.texts[index] : "";
  return str_compare(rel_equal, stored, m, param, n);
}

// The identifier is not compared, because the caller walks the chain of that one identifier;
// chains do mix classes, hence the first test.
bool matches(const notation_message& m, const message_record& rec) {
  if (m.number / 10000 != rec.message_class) return false;
  const bool second = text_equals(m.text2, m.length2, rec.param2.c, rec.param2_length);
  if (m.text1 > 0)
    return rec.param1_length > 0 && text_equals(m.text1, m.length1, rec.param1.c, rec.param1_length) && second;
  if (m.length1 == 0) return rec.param1_length == 0;
  // Here length1 is negative, a symbol number: the same symbol has the same number. The second
  // parameter still has to agree.
  return m.length1 == rec.param1_length && second;
}

// Stores a parameter: false when the text table is full.
bool store_param(const char* text, int32_t length, int32_t& index, int32_t& stored_length) {
  index = 0;
  if (length < 1) {
    // A negative length is a symbol number and is kept as it is; it needs no slot in the text
    // table.
    stored_length = length < 0 ? length : 0;
    return true;
  }
  const int32_t n = std::min(length, notation_text_length);
  // A text of blanks only is stored like a missing parameter and uses no slot.
  bool blank = true;
  for (int32_t i = 0; i < n; ++i) blank = blank && text[i] == ' ';
  if (blank) {
    stored_length = 0;
    return true;
  }
  if (state.text_count >= notation_text_capacity) return false;
  // Counting up first keeps slot 0 free for "no text".
  index = ++state.text_count;
  // The texts carry no terminator, so the rest of the slot must be blank for later copies of the
  // full width.
  std::memset(state.texts[index], ' ', notation_text_length);
  std::memcpy(state.texts[index], text, static_cast<std::size_t>(n));
  stored_length = n;
  return true;
}

int32_t position_of(int32_t line, int32_t column) {
  const std::int64_t rel = std::max<std::int64_t>(std::int64_t{line} - current_unit_globals.unit_first_line + 1, 0);
  const std::int64_t pos = rel * 100 + std::max(column, 0);
  return pos > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pos);
}

// Both parameters are blanked first, since callers reuse one record and an absent text would
// otherwise leave the previous message's text there. The lengths are copied even when negative, to
// pass on a symbol number.
void fill_params(const notation_message& m, message_record& rec) {
  rec.param1 = fixed_string<msg_param_length>();
  rec.param2 = fixed_string<msg_param_length>();
  if (m.text1 > 0) rec.param1.assign(cs(state.texts[m.text1], notation_text_length));
  if (m.text2 > 0) rec.param2.assign(cs(state.texts[m.text2], notation_text_length));
  rec.param1_length = m.length1;
  rec.param2_length = m.length2;
}

// Fills only what belongs to the message itself; line, column and column letter are the caller's
// task.
void message_into(int32_t index, message_record& rec) {
  const notation_message& m = state.messages[index];
  rec.identifier = m.number % 10000;
  rec.message_class = m.number / 10000;
  fill_params(m, rec);
  rec.reserved = 0;
  rec.footnote = m.footnote;
}

// Asks for at least one entry, so the request is never for zero bytes, and clears the table
// because 0 means "none" in every table built here.
template <class T> T* allocate_table(int32_t entries) {
  T* table = nullptr;
  const std::uint64_t bytes = std::uint64_t(std::max(entries, 1)) * sizeof(T);
  heap_allocate(table, bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes));
  std::memset(static_cast<void*>(table), 0, static_cast<std::size_t>(std::max(entries, 1)) * sizeof(T));
  return table;
}

void free_tables() {
  heap_free(state.first_of);
  heap_free(state.next_of);
  heap_free(state.footnote_list);
  heap_free(state.line_masks);
  state.first_of_last = -1;
}

// Adds at the head. As notation_prepare goes from the last occurrence to the first, the list ends
// up in the order of reporting. A duplicate is left out of all lists.
void push_unplaced(int32_t k, bool by_line) {
  if (notation_is_duplicate(k, by_line)) return;
  state.next_of[k] = state.unplaced;
  state.unplaced = k;
}

// Inserts one occurrence into the list of its line, which is kept by column, and drops a repeat of
// the same message at the same column.
void link_by_line(int32_t k) {
  const int32_t line = line_of(k);
  const int32_t c = column_of(k);
  if (line < 0 || line > state.first_of_last) {
    push_unplaced(k, true);
    return;
  }
  const int32_t f = state.first_of[line];
  if (f == 0) {
    state.first_of[line] = k;
    state.next_of[k] = 0;
    return;
  }
  const int32_t c0 = column_of(f);
  const int32_t msg = state.occurrences[k].message;
  // The new occurrence becomes the head when the present head lies further right or has no column:
  // with the head at column 12, one at column 5 goes before it.
  if (c0 != c && (c0 > c || c0 < 1)) {
    state.next_of[k] = f;
    state.first_of[line] = k;
    return;
  }
  if (c0 == c && state.occurrences[f].message == msg) return;
  int32_t prev = f;
  int32_t cur = state.next_of[f];
  // Looks for the first occurrence further right. With columns 5 and 9 in the list, column 7 stops
  // at 9 and is linked between them; another message at an equal column goes behind those already
  // there.
  while (cur != 0) {
    const int32_t cc = column_of(cur);
    if (cc > c) break;
    if (cc == c && state.occurrences[cur].message == msg) return;
    prev = cur;
    cur = state.next_of[cur];
  }
  state.next_of[k] = cur;
  state.next_of[prev] = k;
}

// No sorting by column here: each occurrence goes to the head, and the backward loop of
// notation_prepare turns that into the order of reporting.
void link_by_statement(int32_t k) {
  const int32_t s = state.occurrences[k].statement;
  if (s > 0 && s <= state.first_of_last) {
    state.next_of[k] = state.first_of[s];
    state.first_of[s] = k;
  } else {
    // Duplicates are compared by line and column even in this mode, because statement 0 is no
    // usable key and notation_is_duplicate would let all of them through.
    push_unplaced(k, true);
  }
}

// The first nine letters of a line are the digits 1 to 9, then A follows for 10, so 12 gives C.
char letter_for(int32_t k) { return k < 10 ? static_cast<char>('0' + k) : static_cast<char>('A' + (k - 10)); }

// The first occurrence of statement or line n in the prepared table; 0 when none.
int32_t first_occurrence(int32_t n) {
  return state.first_of != nullptr && n >= 0 && n <= state.first_of_last ? state.first_of[n] : 0;
}

// Appends the list of b to the list of a (unless a's list already reaches it); returns a's head.
int32_t append_list(int32_t a_head, int32_t b_head) {
  if (b_head == 0) return a_head;
  if (a_head == 0) return b_head;
  int32_t tail = a_head;
  // The walk is bounded by the number of occurrences, the longest a list can be.
  for (int32_t steps = 0; steps <= state.occurrence_count; ++steps) {
    // A second request for the same statement finds b already joined on; linking it again would
    // close the list into a ring. With a as 3, 5 and b as 8, the first call makes 3, 5, 8 and the
    // next one leaves it so.
    if (tail == b_head) return a_head;
    if (state.next_of[tail] == 0) break;
    tail = state.next_of[tail];
  }
  if (tail != b_head) state.next_of[tail] = b_head;
  return a_head;
}

void write_text(int32_t unit, const char* text, int32_t length, int32_t width) {
  unit_write_string(unit, text, length, width);
}

}  // namespace

// --- Storing. ---

void notation_enqueue(const message_record& rec, statement_record* stmt) {
  const int32_t cls = rec.message_class;
  if (!valid_class(cls)) return;
  // Recorded before the test for a full store, so that the question whether a class was reported
  // is answered correctly even when the message itself is not kept.
  state.reported_classes |= 1u << cls;
  // Classes marked by a column letter, and class 1, leave no mark on the statement and so put no
  // code beside it through stmt_marks.
  if (cls != 1 && stmt != nullptr && !class_in_mask(column_marked_classes(), cls)) stmt->stmt_marks |= 1u << cls;
  // An identifier the first-message table cannot hold is treated as a report without text.
  if (state.full || rec.identifier <= 0 || rec.identifier > notation_identifier_limit) return;

  int32_t index = 0;
  for (int32_t m = state.first_message[rec.identifier]; m != 0; m = state.messages[m].next) {
    if (matches(state.messages[m], rec)) {
      index = m;
      break;
    }
  }
  if (index == 0) {
    // The last message slot is held back for the placeholder: with a capacity of N, ordinary
    // messages use 1 to N - 1. The occurrences are treated alike below.
    if (state.message_count >= notation_message_capacity - 1 || state.text_count >= notation_text_capacity) {
      notation_add_placeholder();
      return;
    }
    notation_message m;
    m.number = cls * 10000 + rec.identifier;
    if (!store_param(rec.param1.c, rec.param1_length, m.text1, m.length1) ||
        !store_param(rec.param2.c, rec.param2_length, m.text2, m.length2)) {
      notation_add_placeholder();
      return;
    }
    // New messages go to the front of the chain; notation_restore_state depends on this to unhook
    // the newest ones first.
    m.next = state.first_message[rec.identifier];
    index = ++state.message_count;
    state.messages[index] = m;
    state.first_message[rec.identifier] = index;
  }
  if (state.occurrence_count >= notation_occurrence_capacity - 1) {
    notation_add_placeholder();
    return;
  }
  notation_occurrence& o = state.occurrences[++state.occurrence_count];
  o.message = index;
  o.statement = statement_number(stmt);
  o.position = position_of(rec.line, rec.column);
  o.offset = rec.column_offset;
}

// Stores the overflow message once, in the slots kept back by notation_enqueue, and closes the
// store. Its occurrence has no statement and no position, so notation_next_dropped finds it.
void notation_add_placeholder() {
  if (state.full) return;
  const int32_t identifier = notation_overflow_message % 10000;
  if (state.message_count < notation_message_capacity) {
    notation_message m;
    m.number = notation_overflow_message;
    m.next = state.first_message[identifier];
    const int32_t index = ++state.message_count;
    state.messages[index] = m;
    state.first_message[identifier] = index;
    if (state.occurrence_count < notation_occurrence_capacity) {
      notation_occurrence& o = state.occurrences[++state.occurrence_count];
      o = notation_occurrence{};
      o.message = index;
    }
  }
  state.full = true;
}

// Empties the store for the next unit. The slots need no clearing, since they are overwritten
// before the counts reach them, but the chain heads do, or a search would run into messages of the
// previous unit.
void notation_reset() {
  state.message_count = 0;
  state.occurrence_count = 0;
  state.text_count = 0;
  state.full = false;
  state.reported_classes = 0;
  std::memset(state.first_message, 0, sizeof state.first_message);
}

// --- The listing. ---

void notation_prepare(int32_t mode) {
  // To be called after the unit's messages are stored and before the first notation_for_line, as
  // it builds the lists that the latter reads. Messages stored later are not in them.
  std::memset(state.mark, ' ', notation_mark_length);
  state.mark_length = 0;
  state.used_in_listing = 0;
  state.mode = mode;
  state.listing_hidden = hidden_classes();
  // This mode shows no messages, so no tables are built.
  if (mode == notation_mode_nothing) {
    state.footnote_count = 0;
    return;
  }
  if (mode == notation_mode_by_line) {
    // The occurrences' lines count from the unit's first line, so the tables by line hold the
    // unit's own lines: sized by the file's line number they would grow with every unit before.
    const current_unit_globals_type& unit = current_unit_globals;
    int32_t last = unit.unit_first_line > 0 && unit.unit_last_line >= unit.unit_first_line
                       ? unit.unit_last_line - unit.unit_first_line + 1
                       : 0;
    int32_t last_occurrence = current_unit_globals.unit_last_line;
    // Occurrences may lie beyond the unit's last line; the table is widened to give them an entry
    // too.
    for (int32_t k = 1; k <= state.occurrence_count; ++k) {
      last = std::max(last, line_of(k));
      last_occurrence = std::max(last_occurrence, line_of(k));
    }
    // notation_is_duplicate takes this value as the upper bound of a line key, so it may not be
    // smaller than the line of any occurrence.
    current_unit_globals.unit_last_line = last_occurrence;
    state.first_of_last = std::max(last, 0);
    state.first_of = allocate_table<int32_t>(state.first_of_last + 1);
    state.line_masks = allocate_table<std::uint32_t>(state.first_of_last + 1);
    for (int32_t i = 1; i <= current_unit_globals.statement_count; ++i) {
      const statement_record* s = stmt_num_to_ptr(i, true);
      if (s == nullptr || s->line_extra < 10000) continue;
      const int32_t first = s->line_extra / 10000;
      const int32_t last_line = first + s->line_extra % 10000 - 1;
      for (int32_t line = last_line; line >= first; --line) {
        int32_t data = 0, kind = 0;
        sor_fetch(line, data, kind);
        // Kind 0 ends the walk back through the statement's lines; lines of the kinds skipped next
        // get no marks.
        if (kind == 0) break;
        if (kind == 3 || kind == 5 || kind == 6 || kind == 7) continue;
        if (line >= 0 && line <= state.first_of_last) state.line_masks[line] |= s->stmt_marks;
      }
    }
    // The listing by line leaves out classes 6 and 18 in addition to those hidden by option.
    state.listing_hidden |= (1u << 6) | (1u << 18);
  } else {
    // The statement number is the index, so one entry more than there are statements is needed.
    state.first_of_last = std::max(current_unit_globals.statement_count, 0);
    state.first_of = allocate_table<int32_t>(state.first_of_last + 1);
  }
  state.unplaced = 0;
  // Without occurrences next_of is not allocated, which is why the readers test it for null.
  if (state.occurrence_count > 0) {
    state.next_of = allocate_table<int32_t>(state.occurrence_count + 1);
    // A message gets at most one footnote, so one entry per message is enough.
    state.footnote_list = allocate_table<int32_t>(state.message_count + 1);
    state.footnote_count = 0;
    for (int32_t m = 1; m <= state.message_count; ++m) state.messages[m].footnote = 0;
    // Backwards, because the lists are mostly built at their heads and the first report should
    // come out first.
    for (int32_t k = state.occurrence_count; k >= 1; --k) {
      if (mode == notation_mode_by_line)
        link_by_line(k);
      else
        link_by_statement(k);
    }
  }
  state.footnote_count = 0;
}

// Searches only the unplaced list; repeats within a line are found by link_by_line. Two
// occurrences are equal when message, column and the key (line or statement) agree.
bool notation_is_duplicate(int32_t k, bool by_line) {
  if (state.next_of == nullptr) return false;
  const notation_occurrence& o = state.occurrences[k];
  const int32_t key = by_line ? o.position / 100 : o.statement;
  if (by_line ? (key < 0 || key > current_unit_globals.unit_last_line) : key <= 0) return false;
  for (int32_t u = state.unplaced; u != 0; u = state.next_of[u]) {
    const notation_occurrence& x = state.occurrences[u];
    const int32_t ukey = by_line ? x.position / 100 : x.statement;
    if (ukey == key && x.position % 100 == o.position % 100 && x.message == o.message) return true;
  }
  return false;
}

// Gathers everything shown beside one line: column letters, footnotes and class codes. n is a line
// of the unit in the mode by line and a statement number otherwise. At the normal end the cursor
// stands at the head of the list, ready for notation_next_for_line. The flag is only ever set,
// never cleared, so the caller must initialise it.
void notation_for_line(notation_line_note& note, int32_t n, char* marker, int32_t marker_length, bool& flag) {
  note = notation_line_note{};
  state.letters_handed = 0;
  const int32_t mode = state.mode;
  const bool by_statement = mode == notation_mode_by_statement || mode == notation_mode_by_statement2;
  const statement_record* s = nullptr;
  std::uint32_t marks = 0;
  std::uint32_t flags = 0;
  int32_t head = 0;
  if (mode != notation_mode_by_line) {
    // A statement number above the table has no list; it is noted as inserted.
    if (by_statement && n > state.first_of_last) {
      note.inserted = true;
      return;
    }
    s = stmt_num_to_ptr(n, true);
    if (s != nullptr) {
      marks = s->stmt_marks;
      flags = s->stmt_flags;
      head = by_statement ? first_occurrence(n) : 0;
      const int32_t k = s->type_of_statement;
      // The statement governed by a logical IF or WHERE is a record of its own, so its messages,
      // marks and flags are joined to those of the statement before it.
      if ((k == stmt_kind_logical_if || k == stmt_kind_where) && s->lexical_succ != nullptr) {
        const statement_record* next = s->lexical_succ;
        if (by_statement) {
          head = append_list(head, first_occurrence(statement_number(next)));
          // The joined head is stored back, so that the table agrees with the links just changed.
          if (n >= 0 && n <= state.first_of_last) state.first_of[n] = head;
        }
        marks |= next->stmt_marks;
        flags |= next->stmt_flags;
      }
    }
  } else {
    head = first_occurrence(n);
  }

  std::uint32_t line_mask = 0;
  if (mode == notation_mode_by_line && state.line_masks != nullptr && n >= 0 && n <= state.first_of_last)
    line_mask = state.line_masks[n] & ~state.listing_hidden;
  int32_t footnoted[notation_footnote_limit];
  int32_t footnoted_count = 0;
  int32_t letter_count = 0;
  if (mode != notation_mode_nothing) {
    for (int32_t k = head; k != stmt_kind_none; k = state.next_of[k]) {
      const int32_t cls = class_of(k);
      if (class_in_mask(state.listing_hidden, cls)) continue;
      if (class_in_mask(column_marked_classes(), cls)) {
        // Messages past the limit get no letter here; notation_next_for_line then gives them '0'.
        if (letter_count >= notation_letter_limit) continue;
        const int32_t letter_k = ++letter_count;
        const int32_t col = column_of(k);
        char letter;
        // '0' stands for an unknown column and '+' for a column outside the marker line.
        if (col < 1) {
          letter = '0';
        } else if (col > marker_length || marker == nullptr) {
          letter = '+';
        } else {
          // The first message at a column sets the letter and later ones share it. Messages at
          // columns 5, 5 and 9 get 1, 1 and 3, since the count goes on for the shared one too.
          if (marker[col - 1] == ' ') marker[col - 1] = letter_for(letter_k);
          letter = marker[col - 1];
        }
        state.letters[letter_k - 1] = letter;
      } else if (!class_in_mask(hidden_classes(), cls)) {
        if (mode == notation_mode_by_line) line_mask |= 1u << cls;
        notation_message& m = state.messages[state.occurrences[k].message];
        // Footnotes are numbered in the order the listing first shows the messages; a message
        // shown again on a later line keeps its number.
        if (m.footnote == 0) {
          m.footnote = ++state.footnote_count;
          state.footnote_list[m.footnote] = state.occurrences[k].message;
        }
        // Past the limit the message still has its footnote number, but this line does not refer
        // to it.
        if (footnoted_count < notation_footnote_limit) footnoted[footnoted_count++] = m.footnote;
      }
    }
  }
  if (footnoted_count > 0) {
    // Several occurrences on one line can share a message: 4, 2, 4 becomes 2, 4.
    std::sort(footnoted, footnoted + footnoted_count);
    const int32_t distinct = static_cast<int32_t>(std::unique(footnoted, footnoted + footnoted_count) - footnoted);
    std::copy(footnoted, footnoted + distinct, note.footnotes);
    note.footnote_count = distinct;
  }

  std::uint32_t mask = mode == notation_mode_by_line ? line_mask : marks;
  // Class 1 or class 4 in the mask overrules all the other bits and the flags.
  note.transformed =
      ((mask & 0x4051DC8u) != 0 || (flags & (stmt_flag_clauses_dropped | stmt_flag_restructured)) != 0) &&
      (mask & ((1u << 4) | (1u << 1))) == 0;
  if (mode == notation_mode_by_line)
    note.inserted = (mask & (1u << 18)) != 0;
  else
    note.inserted = s != nullptr && (s->stmt_flags & stmt_flag_keep) == 0;
  // Only the two properties above are wanted in this mode; there is no mark text, and no list for
  // the cursor to follow.
  if (mode == notation_mode_nothing) {
    state.cursor = 0;
    return;
  }
  // The mark buffer is shared by all lines, so the codes of the previous line have to go first.
  if (state.mark_length > 0) {
    std::memset(state.mark, ' ', notation_mark_length);
    state.mark_length = 0;
  }
  mask &= ~hidden_classes();
  // Collected over all lines, so that the legend explains the codes that were used.
  state.used_in_listing |= mask;
  const bool no_vector = switch_block.no_vector_codes != 0;
  for (int32_t c = 0; c < msg_class_count_total; ++c) {
    if ((mask >> c & 1u) == 0) continue;
    bool write = true;
    // Classes 11 and 26 raise the flag even when their codes are switched off; class 29 raises it
    // and never has a code.
    switch (c) {
      case 11: case 26:
        flag = true;
        write = !no_vector;
        break;
      case 13: case 21: case 24: case 27:
        write = !no_vector;
        break;
      case 18:
        write = mode != notation_mode_by_line;
        break;
      case 29:
        flag = true;
        write = false;
        break;
      default:
        break;
    }
    if (write) notation_add_marker(notation_class_code(c), state.code_lengths[c]);
  }
  note.mark.assign(cs(state.mark, notation_mark_length));
  note.letter_count = letter_count;
  state.cursor = head;
}

// Delivers the occurrences of the line one by one; identifier 0 marks the end. notation_for_line
// must have run for the line.
void notation_next_for_line(message_record& rec) {
  const int32_t k = state.cursor;
  if (k == 0) {
    rec.identifier = 0;
    return;
  }
  rec.column_letter = '0';
  const int32_t cls = class_of(k);
  // The same conditions as in notation_for_line decide who takes a letter; if the two differed,
  // the letters would move to the wrong messages.
  if (state.letters_handed < notation_letter_limit && !class_in_mask(state.listing_hidden, cls) &&
      class_in_mask(column_marked_classes(), cls))
    rec.column_letter = state.letters[state.letters_handed++];
  notation_load_record(k, rec);
  state.cursor = state.next_of != nullptr ? state.next_of[k] : 0;
}

// Passes over occurrences that are hidden or whose message has a footnote, then delivers the next
// one left, or identifier 0.
void notation_skip_hidden(message_record& rec) {
  while (state.cursor != 0) {
    const int32_t k = state.cursor;
    const bool shown = !class_in_mask(state.listing_hidden, class_of(k));
    if (shown && state.messages[state.occurrences[k].message].footnote == 0) break;
    state.cursor = state.next_of[k];
  }
  notation_next_for_line(rec);
}

// Reading uses the list up: the head moves on with each call, so the occurrences come out once per
// notation_prepare.
void notation_next_unplaced(message_record& rec) {
  const int32_t k = state.unplaced;
  if (k == 0 || state.next_of == nullptr) {
    rec.identifier = 0;
    return;
  }
  rec.column_letter = ' ';
  notation_load_record(k, rec);
  state.unplaced = state.next_of[k];
}

// Start with 0 and pass the returned index back in until 0 is returned. It reads the store itself
// and needs no prepared tables.
int32_t notation_next_dropped(int32_t after, message_record& rec) {
  for (int32_t k = std::max(after, 0) + 1; k <= state.occurrence_count; ++k) {
    if (state.occurrences[k].statement != 0) continue;
    rec.column_letter = ' ';
    notation_load_record(k, rec);
    return k;
  }
  rec.identifier = 0;
  return 0;
}

void notation_load_record(int32_t k, message_record& rec) {
  if (k < 1 || k > state.occurrence_count) return;
  const notation_occurrence& o = state.occurrences[k];
  rec.line = o.position >= 100 ? current_unit_globals.unit_first_line + o.position / 100 - 1 : -1;
  rec.column = o.position % 100 != 0 ? o.position % 100 : -1;
  rec.column_offset = o.offset;
  message_into(o.message, rec);
}

void notation_copy_record(const message_record& from, message_record& to) { to = from; }

// Also sets the reader back to the start, so it belongs before a loop over notation_next_message.
void notation_message_count(int32_t& count) {
  count = state.footnote_count;
  state.footnote_reader = 0;
}

// One footnote may stand for many places, so no line or column is given. An invalid number leaves
// the record unchanged.
void notation_get_message(int32_t footnote, message_record& rec) {
  if (footnote < 1 || footnote > state.footnote_count || state.footnote_list == nullptr) return;
  message_into(state.footnote_list[footnote], rec);
  rec.line = 0;
  rec.column = 0;
  rec.column_letter = '0';
}

// The number keeps rising past the last footnote; the caller has to stop at the count from
// notation_message_count.
void notation_next_message(int32_t& footnote, message_record& rec) {
  footnote = ++state.footnote_reader;
  notation_get_message(footnote, rec);
}

// Belongs between two calls of notation_prepare, which puts new tables in place of the old
// pointers. The stored messages stay.
void notation_free() {
  free_tables();
  state.mode = notation_mode_none;
}

void notation_clear_count() { state.footnote_count = 0; }
int32_t notation_get_mode() { return state.mode; }
std::uint32_t notation_get_class_mask() { return state.used_in_listing; }
void notation_set_class_mask(std::uint32_t mask) { state.used_in_listing = mask; }
int32_t notation_get_cursor() { return state.cursor; }
void notation_set_cursor(int32_t cursor) { state.cursor = cursor; }
// Puts a class into the legend without any line having shown it.
void notation_use_class(int32_t cls) {
  if (valid_class(cls) && !class_in_mask(hidden_classes(), cls)) state.used_in_listing |= 1u << cls;
}

// --- Statements. ---

void notation_find_start(const statement_record* stmt) {
  state.search_statement = statement_number(stmt);
  state.search_cursor = 1;
}

// Goes on behind the last hit, in stored order. Number 0 finds nothing, since it marks dropped
// occurrences, not a statement.
void notation_find_next(bool& found, message_record& rec) {
  found = false;
  while (state.search_cursor >= 1 && state.search_cursor <= state.occurrence_count) {
    const int32_t k = state.search_cursor++;
    if (state.occurrences[k].statement == state.search_statement && state.search_statement != 0) {
      notation_load_record(k, rec);
      found = true;
      return;
    }
  }
}

// Moves the messages from one statement to another. If the new statement has no number, they
// become dropped ones.
void notation_renumber_statement(const statement_record* old_stmt, const statement_record* new_stmt) {
  const int32_t from = statement_number(old_stmt);
  const int32_t to = statement_number(new_stmt);
  if (from == 0) return;
  for (int32_t k = 1; k <= state.occurrence_count; ++k)
    if (state.occurrences[k].statement == from) state.occurrences[k].statement = to;
}

void notation_drop_statement(const statement_record* stmt) {
  const int32_t n = statement_number(stmt);
  if (n == 0) return;
  const bool inserted = (stmt->stmt_marks & stmt_mark_inserted) != 0;
  for (int32_t k = 1; k <= state.occurrence_count;) {
    if (state.occurrences[k].statement != n) {
      ++k;
      continue;
    }
    // Messages of an inserted statement vanish with it; those of any other statement stay with
    // number 0, for notation_next_dropped.
    if (inserted) {
      // The last occurrence fills the gap, and k does not advance because the moved one has to be
      // tested too. With five occurrences and a gap at 2, number 5 moves to 2 and four remain.
      state.occurrences[k] = state.occurrences[state.occurrence_count];
      --state.occurrence_count;
    } else {
      state.occurrences[k].statement = 0;
      ++k;
    }
  }
}

// There is one level only; a second save replaces the first.
void notation_save_state() {
  state.saved.messages = state.message_count;
  state.saved.occurrences = state.occurrence_count;
  state.saved.reported = state.reported_classes;
  state.saved.severity = rt_get_exit_severity();
}

void notation_restore_state() {
  // From the newest down, so each message to be removed is at the head of its chain when its turn
  // comes. With the chain 9, 7, 3 and six messages saved, 9 and then 7 are unhooked and 3 becomes
  // the head.
  for (int32_t m = state.message_count; m > state.saved.messages; --m) {
    const int32_t identifier = state.messages[m].number % 10000;
    if (identifier >= 0 && identifier <= notation_identifier_limit && state.first_message[identifier] == m)
      state.first_message[identifier] = state.messages[m].next;
  }
  state.message_count = state.saved.messages;
  state.occurrence_count = state.saved.occurrences;
  state.reported_classes = state.saved.reported;
  // Takes back a severity raised by the messages now removed.
  rt_set_exit_severity(state.saved.severity);
}

// --- Class codes and the legend. ---

void notation_write_class_code(int32_t unit, int32_t cls) {
  if (!valid_class(cls) || cls == 29) return;
  // Follows notation_for_line, which writes no code for class 18 in this mode either.
  if (cls == 18 && state.mode == notation_mode_by_line) return;
  write_text(unit, state.codes[cls], state.code_lengths[cls], 3);
}

void notation_write_legend_line(int32_t unit, int32_t cls) {
  if (!valid_class(cls)) return;
  unit_tab_to_column(unit, 3);
  write_text(unit, state.codes[cls], state.code_lengths[cls], 3);
  unit_tab_to_column(unit, 12);
  write_text(unit, state.names[cls], notation_class_name_length, notation_class_name_length);
  LQQPLN(unit);
}

void notation_write_legend(int32_t unit) {
  const bool no_vector = switch_block.no_vector_codes != 0;
  bool first = true;
  for (int32_t c = 0; c < msg_class_count_total; ++c) {
    if ((state.used_in_listing >> c & 1u) == 0 || c == 29) continue;
    if (no_vector && (c == 11 || c == 13 || c == 21 || c == 24 || c == 26 || c == 27)) continue;
    // The heading waits for the first class to be written, so an empty legend leaves no trace in
    // the listing.
    if (first) {
      LQQPLN(unit);
      LQQPLN(unit);
      msg_write_listing_text(68, unit, cs(""), cs(""));
      LQQPLN(unit);
      first = false;
    }
    notation_write_legend_line(unit, c);
  }
}

int32_t notation_legend_size() {
  int32_t count = 0;
  for (int32_t c = 0; c < msg_class_count_total; ++c) {
    if ((state.used_in_listing >> c & 1u) == 0) continue;
    if (c == 18 && state.mode == notation_mode_by_line) continue;
    ++count;
  }
  // Three lines are added to the classes counted: four classes give 7, and none gives 0 as there
  // is no heading then.
  return count > 0 ? count + 3 : 0;
}

void notation_set_class_name(int32_t cls, int32_t listing_text) {
  if (!valid_class(cls)) return;
  char text[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const int32_t length = msg_fetch_listing_text(listing_text, text, c1, c2);
  int32_t blank = 0;
  while (blank < length && text[blank] != ' ') ++blank;
  // The catalogue text holds the code, a blank and the name. With the first blank at index 2, two
  // characters are the code and the name starts at index 3; a code is cut at three characters.
  const int32_t code_length = blank < 3 ? blank : 3;
  std::memset(state.codes[cls], ' ', 3);
  std::memcpy(state.codes[cls], text, static_cast<std::size_t>(code_length));
  state.code_lengths[cls] = code_length;
  // Without a blank nothing is left for the name, which becomes all blanks.
  const int32_t from = blank < length ? blank + 1 : length;
  str_assign(state.names[cls], notation_class_name_length, text + from, length - from);
}

void notation_add_marker(counted_string code, int32_t length) {
  const int32_t n = std::min(length, code.length());
  // A code that does not fit is left out whole, never cut, since part of a code could be read as
  // another one.
  if (n < 0 || state.mark_length + n > notation_mark_length) return;
  std::memcpy(state.mark + state.mark_length, code.addr, static_cast<std::size_t>(n));
  state.mark_length += n;
  // The blank separates this code from the next: a code of two characters moves the length on by
  // 3.
  if (state.mark_length < notation_mark_length) state.mark[state.mark_length++] = ' ';
}

bool notation_class4_reported() { return (state.reported_classes & (1u << 4)) != 0; }

void notation_module_init() {
  state = notation_state{};
  state.initialised = true;
  // The fresh state holds null characters, whereas mark, codes and names are written as
  // blank-padded text.
  std::memset(state.mark, ' ', notation_mark_length);
  for (int32_t c = 0; c < msg_class_count_total; ++c) {
    std::memset(state.codes[c], ' ', 3);
    std::memset(state.names[c], ' ', notation_class_name_length);
  }
  // Class and listing text, in the order the legend's texts were laid out.
  static constexpr int32_t class_texts[][2] = {
      {0, 69},  {1, 70},  {2, 71},  {3, 72},  {4, 73},  {5, 74},  {6, 75},  {7, 76},  {8, 77},
      {10, 78}, {11, 79}, {12, 80}, {13, 81}, {14, 82}, {16, 83}, {18, 84}, {17, 85}, {19, 86},
      {15, 87}, {20, 88}, {21, 89}, {24, 91}, {26, 93}, {27, 98}, {22, 94}, {23, 95}, {25, 96},
      {9, 99},  {31, 309}, {28, 100}, {30, 101},
  };
  // Reads the message catalogue, which must therefore be usable before this call.
  for (const auto& ct : class_texts) notation_set_class_name(ct[0], ct[1]);
}

bool notation_initialised() { return state.initialised; }

// The result points into the module's own table, so it changes when the class names are set again.
counted_string notation_class_code(int32_t cls) {
  if (!valid_class(cls)) return cs("", 0);
  return cs(state.codes[cls], state.code_lengths[cls]);
}

counted_string notation_class_name(int32_t cls) {
  // A full width of blanks, so that an invalid class still gives a name as wide as the others.
  static const char blank[notation_class_name_length + 1] = "                        ";
  if (!valid_class(cls)) return cs(blank, notation_class_name_length);
  return cs(state.names[cls], notation_class_name_length);
}

std::uint32_t notation_reported_classes() { return state.reported_classes; }

int32_t notation_stored_count() { return state.occurrence_count; }
// All calls share one record: the result holds only until the next call, and null is returned for
// an invalid index.
const message_record* notation_stored(int32_t occurrence) {
  if (occurrence < 1 || occurrence > state.occurrence_count) return nullptr;
  inspected = message_record{};
  notation_load_record(occurrence, inspected);
  return &inspected;
}
int32_t notation_message_total() { return state.message_count; }
// 0 is the answer both for an invalid index and for an occurrence without a statement.
int32_t notation_occurrence_statement(int32_t occurrence) {
  return occurrence >= 1 && occurrence <= state.occurrence_count ? state.occurrences[occurrence].statement : 0;
}

// Afterwards the class codes and names are empty until notation_module_init runs again.
void notation_module_reset() {
  state = notation_state{};
  inspected = message_record{};
}

}  // namespace lor
