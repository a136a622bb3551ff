// Notation: per-unit store of message records, class codes and names.
#include "foundation/notation.hpp"

#include <cstring>

#include "foundation/message_catalogue.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/option_mask.hpp"

namespace lor {
namespace {

// Collects the messages reported for one program unit and holds the legend's class codes and
// names, all in one static state. A report passes through notation_enqueue, which can set the
// unit's class bit, mark the statement and store the record; the three are separate, so a class
// can count as reported with no record stored. notation_module_init must run before the codes and
// names are read. notation_reset clears the messages and class bits but leaves the legend alone.
struct stored_message {
  message_record rec;
  statement_record* stmt = nullptr;
};

struct notation_state {
  bool initialised = false;
  stored_message messages[notation_message_capacity];
  int32_t count = 0;
  bool full = false;
  std::uint32_t reported_classes = 0;
  char codes[msg_class_count_total][3] = {};
  int32_t code_lengths[msg_class_count_total] = {};
  char names[msg_class_count_total][notation_class_name_length] = {};
};
notation_state state;

bool valid_class(int32_t cls) { return cls >= 0 && cls < msg_class_count_total; }

}  // namespace

void notation_enqueue(const message_record& rec, statement_record* stmt) {
  const int32_t cls = rec.message_class;
  if (!valid_class(cls)) return;
  // Comes before the full and identifier tests, so a report that is not stored still sets its
  // class bit. The shift needs class numbers below 32.
  state.reported_classes |= 1u << cls;
  if (cls != 1 && stmt != nullptr && !class_in_mask(column_marked_classes(), cls)) stmt->stmt_marks |= 1u << cls;
  if (state.full || rec.identifier == 0) return;
  // The last place is kept for the overflow message: at count 1999 the incoming report is dropped
  // and the placeholder takes index 1999.
  if (state.count >= notation_message_capacity - 1) {
    notation_add_placeholder();
    return;
  }
  state.messages[state.count] = stored_message{rec, stmt};
  ++state.count;
}

void notation_add_placeholder() {
  if (state.count < notation_message_capacity) {
    message_record rec;
    // 200224 splits into class 20 and identifier 224.
    rec.identifier = notation_overflow_message % 10000;
    rec.message_class = notation_overflow_message / 10000;
    state.messages[state.count] = stored_message{rec, nullptr};
    ++state.count;
  }
  state.full = true;
}

void notation_reset() {
  // The old records stay in the array; the accessors cannot reach them because they check the
  // index against count.
  state.count = 0;
  state.full = false;
  state.reported_classes = 0;
}

void notation_set_class_name(int32_t cls, int32_t listing_text) {
  if (!valid_class(cls)) return;
  char text[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const int32_t length = msg_fetch_listing_text(listing_text, text, c1, c2);
  int32_t blank = 0;
  while (blank < length && text[blank] != ' ') ++blank;
  const int32_t code_length = blank < 3 ? blank : 3;
  std::memcpy(state.codes[cls], text, static_cast<std::size_t>(code_length));
  state.code_lengths[cls] = code_length;
  // For "AB Some name" the blank is at 2, so the code is "AB" and the name starts at 3. Without a
  // blank the name is empty, and characters between the third and the blank go into neither.
  const int32_t from = blank < length ? blank + 1 : length;
  str_assign(state.names[cls], notation_class_name_length, text + from, length - from);
}

void notation_module_init() {
  state.initialised = true;
  notation_reset();
  for (int32_t c = 0; c < msg_class_count_total; ++c) {
    // A class without an entry in the table below, such as 29, keeps these blanks and code length
    // 0.
    std::memset(state.codes[c], ' ', 3);
    state.code_lengths[c] = 0;
    std::memset(state.names[c], ' ', notation_class_name_length);
  }
  // Class and listing text, in the order the legend's texts were laid out.
  static constexpr int32_t class_texts[][2] = {
      {0, 69},  {1, 70},  {2, 71},  {3, 72},  {4, 73},  {5, 74},  {6, 75},  {7, 76},  {8, 77},
      {10, 78}, {11, 79}, {12, 80}, {13, 81}, {14, 82}, {16, 83}, {18, 84}, {17, 85}, {19, 86},
      {15, 87}, {20, 88}, {21, 89}, {24, 91}, {26, 93}, {27, 98}, {22, 94}, {23, 95}, {25, 96},
      {9, 99},  {31, 309}, {28, 100}, {30, 101},
  };
  for (const auto& ct : class_texts) notation_set_class_name(ct[0], ct[1]);
}

counted_string notation_class_code(int32_t cls) {
  if (!valid_class(cls)) return cs("", 0);
  return cs(state.codes[cls], state.code_lengths[cls]);
}

counted_string notation_class_name(int32_t cls) {
  static const char blank[notation_class_name_length + 1] = "                        ";
  if (!valid_class(cls)) return cs(blank, notation_class_name_length);
  return cs(state.names[cls], notation_class_name_length);
}

std::uint32_t notation_reported_classes() { return state.reported_classes; }
int32_t notation_stored_count() { return state.count; }
const message_record* notation_stored(int32_t index) {
  // Points into the array itself, so after a reset a new report can overwrite the record behind a
  // pointer still held.
  return index >= 1 && index <= state.count ? &state.messages[index - 1].rec : nullptr;
}
const statement_record* notation_stored_statement(int32_t index) {
  return index >= 1 && index <= state.count ? state.messages[index - 1].stmt : nullptr;
}

}  // namespace lor
