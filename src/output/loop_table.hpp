// Loop table of the listing: for each loop of the source one row with its label, nesting depth and
// source lines; under it one entry per loop of the transformed unit that came from it (Vector,
// Concurrent, Enhanced Scalar or Scalar, several when the loop was split), and under each row the
// optimization messages that concern it. Messages that belong to no loop come first.
//
// Kernel control builds and prints the table once per unit inside one heap mark: loop_table_init,
// loop_table_begin, loop_table_build, loop_table_print, loop_table_free, loop_table_end. Every record lives on the
// heap at that mark. Only messages of the kept and reasons classes reach the table. The source
// loops and the blocks carry a link to their record or entry (their scratch word) while the table
// exists.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct block_record;
struct original_loop_record;

// Columns (before a title prefix shifts them): label, entry number, entry text, messages, nesting
// depth or level, source lines.
struct loop_table_columns {
  int32_t a = 1, b = 2, c = 8, d = 17, e = 55, f = 65;
};

// Message classes of the table.
constexpr std::uint32_t loop_table_kept_classes = (1u << 8) | (1u << 11) | (1u << 16) | (1u << 26);
constexpr std::uint32_t loop_table_reason_classes =
    (1u << 9) | (1u << 13) | (1u << 14) | (1u << 21) | (1u << 23) | (1u << 24) | (1u << 27);

constexpr int32_t loop_table_label_length = 15;
constexpr int32_t loop_table_entry_text_length = 50;
constexpr int32_t loop_table_message_text_length = 132;
constexpr int32_t loop_table_file_name_length = 512;

// One distinct source file name (two blanks for a line without file).
struct loop_table_file_name {
  loop_table_file_name* next = nullptr;
  int32_t length = 0;
  char name[loop_table_file_name_length];
};

struct loop_table_line {
  loop_table_line* next = nullptr;
  int32_t first = 0;
  int32_t last = 0;
  loop_table_file_name* file = nullptr;
};

struct loop_table_message {
  loop_table_message* next = nullptr;
  int32_t line = 0;  // source line; 0 none
  loop_table_file_name* file = nullptr;
  int32_t message_class = 0;
  int32_t length = 0;
  char text[loop_table_message_text_length];
};

struct loop_table_entry {
  loop_table_entry* next = nullptr;
  int32_t text_length = 0;
  char text[loop_table_entry_text_length];
  int32_t level = 0;
  loop_table_line* lines = nullptr;
  loop_table_message* messages = nullptr;
  std::uint32_t flags = 0;  // the parallel flags of the block's DO statement
  bool inside_parallel = false;
};

struct loop_table_record {
  loop_table_record* next = nullptr;
  int32_t label_length = 0;
  char label[loop_table_label_length];
  int32_t depth = 0;
  int32_t first_line = 0;
  int32_t last_line = 0;
  original_loop_record* loop = nullptr;
  loop_table_line* lines = nullptr;
  loop_table_message* messages = nullptr;
  loop_table_entry* first_entry = nullptr;
  loop_table_entry* last_entry = nullptr;
};

// The parallel-flag bits of a DO statement that name an entry's text.
constexpr std::uint32_t loop_table_flag_vector = 1u << 11;
constexpr std::uint32_t loop_table_flag_concurrent = 1u << 26;
constexpr std::uint32_t loop_table_flag_enhanced_scalar = 1u << 16;

// Marks the module ready: columns, masks, empty lists, the next line starts a page. The internal
// error "notation not allocated" when the notation module is not set up.
void loop_table_init();
bool loop_table_initialised();
void loop_table_clear_initialised();
// Prepares the notation by statement unless a listing mode is prepared already.
void loop_table_begin();
// Frees the notation tables when loop_table_begin prepared them.
void loop_table_end();
void loop_table_build();
// Prints the section; a title "--none--" is absent.
void loop_table_print(int32_t& unit, counted_string title1, counted_string title2, counted_string title3,
                          int32_t page_check, int32_t heading, int32_t no_loops_transformed);
void loop_table_free();

// Decimal digits of n: 1 below 10, 2 below 100, ... 10 from 1000000000.
int32_t loop_table_digits(int32_t n);

// Merges the messages of `from` into the list `into`, in the list's insertion order. With
// skip_existing a message equal to one already in the list is left out; with `within` only messages
// whose line lies in that line list (same file) are taken. An equal message met at its insertion
// point otherwise is the internal error "duplicate message found".
void loop_table_merge_messages(loop_table_message*& into, const loop_table_message* from, bool skip_existing,
                        const loop_table_line* within);
// The line ranges of the list written into the fixed-width line buffer instead of the unit.
void loop_table_append_line_ranges(loop_table_line*& lines);

// Inspection: the records and the unit-level messages of the table built last.
const loop_table_record* loop_table_records();
const loop_table_message* loop_table_unit_messages();
loop_table_columns loop_table_current_columns();
// Adds a statement line (mapped to file and source line) to a line list, as the builder does.
void loop_table_add_line(loop_table_line*& lines, int32_t statement_line);

// Back to the start values (tests start each case clean).
void loop_table_module_reset();

}  // namespace lor
