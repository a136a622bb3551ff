/*
 * Builds and prints a table of the unit's source loops: for each loop its line ranges and
 * messages, followed by the loops the passes made out of it. loop_table_init comes first and
 * loop_table_begin makes sure a usable notation mode is set; loop_table_build then creates the
 * records, hangs an entry on them for each resulting loop block and hands the statements' messages
 * out to entries, records or the unit's list. loop_table_print writes the result and
 * loop_table_free gives it back. During the build the scratch words of original loops and blocks
 * hold pointers to records and entries, so no other pass may use those words until the build is
 * done. All lists hang off the one state st, which holds a single table at a time.
 */
#include "output/loop_table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "c_layer/cpdata.hpp"
#include "foundation/heap.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/unit_io.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/message_writer.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"
#include "options/option_resolution.hpp"
#include "output/cprint_util.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/listing_page.hpp"
#include "parallel/loop_reasons.hpp"

namespace lor {
namespace {

struct loop_table_state {
  bool initialised = false;
  loop_table_columns columns;
  // Only messages whose class is in kept_mask or reason_mask enter the table. Those in reason_mask
  // are also left out of entries that run inside a parallel loop.
  std::uint32_t kept_mask = 0;
  std::uint32_t reason_mask = 0;
  loop_table_record* records = nullptr;
  loop_table_record* records_tail = nullptr;
  loop_table_message* unit_messages = nullptr;
  loop_table_file_name* files = nullptr;
  loop_table_line** hint_list = nullptr;  // the line list added to last, and the node added
  loop_table_line* hint_line = nullptr;
  bool first_line = true;
  // True when loop_table_begin prepared the notation itself; loop_table_end frees it only then and
  // leaves a caller's notation in place.
  bool prepared_notation = false;
  // Printing.
  bool page_check = false;
  bool heading = false;
  // Title 1, repeated at the start of each physical line; empty when the title is absent.
  counted_string prefix{};
  // One bit per message class whose code was printed; the legend at the end is limited to these.
  std::uint32_t classes_shown = 0;
};
loop_table_state st;

constexpr const char* absent_title = "--none--";
constexpr char already_parallel[] = "Already in a parallel loop.";

void require_initialised() {
  if (!st.initialised) msg_report_p1(msg_internal_error, cs("RPL_utilities not allocated"));
}

// The memory is zeroed and the object then constructed in place, so the list pointers start out
// null.
template <class T> T* new_record() {
  T* p = nullptr;
  heap_allocate(p, static_cast<std::uint32_t>(sizeof(T)));
  std::memset(static_cast<void*>(p), 0, sizeof(T));
  return new (p) T{};
}

bool absent(counted_string title) { return str_compare(rel_equal, title, cs(absent_title)); }

// --- File names and the line map. ---

loop_table_file_name* file_record(const char* name, int32_t length) {
  // A name is stored once, compared by length and bytes. That is why lines and messages can
  // compare their files by pointer alone.
  for (loop_table_file_name* f = st.files; f != nullptr; f = f->next)
    if (f->length == length && std::memcmp(f->name, name, static_cast<std::size_t>(length)) == 0) return f;
  loop_table_file_name* f = new_record<loop_table_file_name>();
  f->length = length;
  std::memcpy(f->name, name, static_cast<std::size_t>(length));
  f->next = st.files;
  st.files = f;
  return f;
}

// The source line and file of a statement line, through the #line table.
void map_line(int32_t line, int32_t& source_line, loop_table_file_name*& file) {
  char name[loop_table_file_name_length];
  int32_t length = 0;
  srcline_lookup(line, source_line, name, loop_table_file_name_length, length);
  // The length is cut to the size of the name field, which file_record copies into without a check
  // of its own. A line without a file name gets a name of two blanks, so such lines share one file
  // record.
  length = std::clamp(length, int32_t{0}, loop_table_file_name_length);
  if (length == 0) {
    std::memcpy(name, "  ", 2);
    length = 2;
  }
  file = file_record(name, length);
}

// --- Line lists: per file ascending without repeats, each file's lines together, a new file first. ---

void insert_line(loop_table_line*& lines, int32_t line, loop_table_file_name* file) {
  // Lines mostly come in ascending order: the node added last is usually the one to follow.
  loop_table_line* hint = st.hint_list == &lines ? st.hint_line : nullptr;
  if (hint != nullptr && hint->file == file && hint->first < line &&
      (hint->next == nullptr || hint->next->file != file || hint->next->first > line)) {
    loop_table_line* n = new_record<loop_table_line>();
    n->first = n->last = line;
    n->file = file;
    n->next = hint->next;
    hint->next = n;
    st.hint_line = n;
    return;
  }
  loop_table_line* after = nullptr;  // the last line of the file below `line`
  bool file_seen = false;
  for (loop_table_line* l = lines; l != nullptr; l = l->next) {
    if (l->file != file) {
      if (file_seen) break;
      continue;
    }
    file_seen = true;
    // A line already present, alone or within a merged range, is not added again. The hint stays
    // as it was.
    if (line >= l->first && line <= l->last) return;
    if (l->first > line) break;
    after = l;
  }
  loop_table_line* n = new_record<loop_table_line>();
  n->first = n->last = line;
  n->file = file;
  // The list is remembered by the address of its head pointer, so the hint serves only calls that
  // pass the same head variable.
  st.hint_list = &lines;
  st.hint_line = n;
  if (after != nullptr) {
    n->next = after->next;
    after->next = n;
    return;
  }
  // The file has lines but all are higher, so the node goes in front of the first of them and the
  // file's lines stay together.
  if (file_seen) {  // before the file's first line
    loop_table_line** slot = &lines;
    while ((*slot)->file != file) slot = &(*slot)->next;
    n->next = *slot;
    *slot = n;
    return;
  }
  n->next = lines;
  lines = n;
}

// Consecutive lines of the same file join the range of the node before them.
void merge_line_ranges(loop_table_line* lines) {
  // The hint may point at a node that is about to be freed here, so it is dropped before the
  // merge.
  st.hint_list = nullptr;
  for (loop_table_line* n = lines; n != nullptr; n = n->next) {
    loop_table_line* prev = n;
    for (loop_table_line* q = n->next; q != nullptr;) {
      if (q->file != n->file) {
        prev = q;
        q = q->next;
        continue;
      }
      // The sum is taken in 64 bits because last + 1 would overflow at the highest 32-bit line
      // number.
      if (int64_t{q->first} > int64_t{n->last} + 1 || q->first < n->first) break;
      n->last = std::max(n->last, q->last);
      prev->next = q->next;
      loop_table_line* gone = q;
      q = q->next;
      heap_free(gone);
    }
  }
}

// Characters the range takes when printed, without separator or file name: 7 takes 1, 98-102 takes
// 2 + 3 + 1 = 6.
int32_t range_width(const loop_table_line* l) {
  return l->first == l->last ? loop_table_digits(l->first)
                             : loop_table_digits(l->first) + loop_table_digits(l->last) + 1;
}

// --- Messages. ---

bool same_text(const loop_table_message* m, const char* text, int32_t length) {
  return m->length == length && std::memcmp(m->text, text, static_cast<std::size_t>(length)) == 0;
}

// Where a message of this file and line goes: after `after` (nil: see `before_file`); true when an
// equal message is already there.
bool find_insertion(loop_table_message* list, loop_table_file_name* file, int32_t line, const char* text, int32_t length,
                    loop_table_message*& after, loop_table_message*& first_higher) {
  // Messages of one file stand in ascending line order, though other files may lie between them.
  // The search therefore skips other files and stops at the first higher line of its own. Messages
  // of the same line keep their order of arrival, since `after` moves on past each of them.
  after = nullptr;
  first_higher = nullptr;
  for (loop_table_message* m = list; m != nullptr; m = m->next) {
    if (m->file != file) continue;
    if (m->line > line) {
      first_higher = m;
      break;
    }
    if (m->line == line && same_text(m, text, length)) return true;
    after = m;
  }
  return false;
}

// Three places are possible: behind `after`, in front of the file's first higher message, or at
// the end of the list when the file has neither. Both pointers must come from find_insertion on
// the same list, as the search for first_higher does not test for the end.
void link_message(loop_table_message*& list, loop_table_message* n, loop_table_message* after,
                  loop_table_message* first_higher) {
  loop_table_message** slot = &list;
  if (after != nullptr) {
    slot = &after->next;
  } else if (first_higher != nullptr) {
    while (*slot != first_higher) slot = &(*slot)->next;
  } else {
    while (*slot != nullptr) slot = &(*slot)->next;
  }
  n->next = *slot;
  *slot = n;
}

// The text is copied and cut at the size of the text field, so the caller's buffer may be reused
// afterwards.
loop_table_message* make_message(int32_t line, loop_table_file_name* file, int32_t cls, const char* text, int32_t length) {
  loop_table_message* n = new_record<loop_table_message>();
  n->line = line;
  n->file = file;
  n->message_class = cls;
  n->length = std::clamp(length, int32_t{0}, loop_table_message_text_length);
  std::memcpy(n->text, text, static_cast<std::size_t>(n->length));
  return n;
}

// One stored message of a statement, formatted.
struct statement_message {
  int32_t message_class = 0;
  int32_t length = 0;
  char text[loop_table_message_text_length];
};

// The message of the record, formatted in the text-only mode of the message writer.
statement_message formatted(const message_record& rec) {
  // The writer gets no output unit here: it saves the text, which is then copied out so that it
  // belongs to the result.
  msg_write(rec, nullptr, 0, msg_mode_save);
  int32_t length = 0;
  const char* text = msg_saved_text(length);
  statement_message m;
  m.message_class = rec.message_class;
  m.length = std::clamp(length, int32_t{0}, loop_table_message_text_length);
  std::memcpy(m.text, text, static_cast<std::size_t>(m.length));
  return m;
}

// The statement's stored messages of the table's classes (the suppressed classes left out), in
// notation order, as collected by the notation of the statement.
void statement_messages(const statement_record* stmt, std::vector<statement_message>& out) {
  // Printing the statement's notation collects its messages, and the loop then takes them one by
  // one until an identifier of 0 marks the end. Messages of unwanted classes are still taken, so
  // none is left over for the next statement.
  out.clear();
  fprint_statement_notation(stmt);
  if (fprint_notation_message_count() == 0) return;
  const std::uint32_t shown = (st.kept_mask | st.reason_mask) & ~hidden_classes();
  for (;;) {
    message_record rec;
    notation_next_for_line(rec);
    if (rec.identifier == 0) break;
    if (class_in_mask(shown, rec.message_class)) out.push_back(formatted(rec));
  }
}

void add_statement_messages(loop_table_message*& list, const loop_table_entry* entry, int32_t line,
                            const std::vector<statement_message>& messages) {
  int32_t source_line = 0;
  loop_table_file_name* file = nullptr;
  map_line(line, source_line, file);
  for (const statement_message& m : messages) {
    // Inside a parallel loop the reasons for not optimizing are left out. Records and the unit's
    // list pass a null entry and keep them.
    if (entry != nullptr && entry->inside_parallel && class_in_mask(st.reason_mask, m.message_class)) continue;
    loop_table_message* after = nullptr;
    loop_table_message* first_higher = nullptr;
    // Duplicates are judged after mapping and formatting: two statements on one source line with
    // the same text give one message.
    if (find_insertion(list, file, source_line, m.text, m.length, after, first_higher)) continue;
    link_message(list, make_message(source_line, file, m.message_class, m.text, m.length), after, first_higher);
  }
}

bool holds(const loop_table_record* r, int32_t line) { return line >= r->first_line && line <= r->last_line; }

// Records are listed outer loop before inner, so the first hit from the head of the list is the
// outermost loop around the line. Starting again from the next record finds the loops further in.
const loop_table_record* first_holding(const loop_table_record* from, int32_t line) {
  for (const loop_table_record* r = from; r != nullptr; r = r->next)
    if (holds(r, line)) return r;
  return nullptr;
}

// Valid only once loop_table_clear_block_links has zeroed the words; before that they may hold
// another pass's values, which would be taken for pointers.
loop_table_entry* entry_of(const block_record* b) { return reinterpret_cast<loop_table_entry*>(b->scratch1); }
loop_table_record* record_of(const original_loop_record* o) {
  return o != nullptr ? reinterpret_cast<loop_table_record*>(o->scratch1) : nullptr;
}

// Statements that give the table neither lines nor messages. The middle test relies on the
// expanded kinds being numbered without a gap from the first to the last.
bool skipped_kind(int32_t kind) {
  return kind == stmt_kind_null || (kind >= stmt_kind_begin_expanded && kind <= stmt_kind_end_expanded_reversible) ||
         kind == stmt_kind_deleted;
}

// --- Tree walks. ---

original_loop_record* next_loop(original_loop_record* o, bool enter) {
  // Outer loop first, then the loops inside it. With enter false the inner loops are passed over,
  // which skips a whole nest.
  if (enter && o->origloop_inner != nullptr) return o->origloop_inner;
  for (; o != nullptr; o = o->origloop_outer)
    if (o->origloop_next != nullptr) return o->origloop_next;
  return nullptr;
}

block_record* next_block(block_record* b) {
  if (b->block_inner != nullptr) return b->block_inner;
  for (; b != nullptr; b = b->block_outer)
    if (b->block_next != nullptr) return b->block_next;
  return nullptr;
}

// The words of all loops are cleared first, because a loop skipped below gets no record and
// record_of must then return null instead of a leftover value.
void build_records() {
  for (original_loop_record* o = current_unit_globals.origloop_root; o != nullptr; o = next_loop(o, true))
    o->scratch1 = 0;
  original_loop_record* o = current_unit_globals.origloop_root;
  while (o != nullptr) {
    // A loop whose block was deleted is left out together with the loops nested in it.
    if ((o->origloop_flags & origloop_flag_block_deleted) != 0) {
      o = next_loop(o, false);
      continue;
    }
    loop_table_record* r = new_record<loop_table_record>();
    r->loop = o;
    // An index symbol marks a for loop, labelled with at most 11 characters of its name: index i
    // gives "for i" with length 5. Without one the label is "while ".
    if (o->origloop_index > 0) {
      char name[256];
      int32_t length = 0;
      sym_name(o->origloop_index, name, static_cast<int32_t>(sizeof name), length);
      std::memcpy(r->label, "for ", 4);
      const int32_t k = std::clamp(length, int32_t{0}, int32_t{11});
      std::memcpy(r->label + 4, name, static_cast<std::size_t>(k));
      r->label_length = 4 + k;
    } else {
      std::memcpy(r->label, "while ", 6);
      r->label_length = 6;
    }
    r->depth = o->origloop_depth;
    r->first_line = o->origloop_header_line;
    r->last_line = o->origloop_end_line;
    // Each line goes through the line map, so a loop whose body comes from several files gets
    // lines in each of them. A header line of 0 or less adds none. The test inside the loop leaves
    // before ++line could overflow.
    for (int32_t line = r->first_line; line <= r->last_line && line > 0; ++line) {
      loop_table_add_line(r->lines, line);
      if (line == INT32_MAX) break;
    }
    r->loop->scratch1 = reinterpret_cast<std::intptr_t>(r);
    if (st.records_tail != nullptr)
      st.records_tail->next = r;
    else
      st.records = r;
    st.records_tail = r;
    o = next_loop(o, true);
  }
}

void loop_table_clear_block_links() {
  for (block_record* b = current_unit_globals.root_block; b != nullptr; b = next_block(b)) {
    b->scratch1 = 0;
    b->scratch2 = 0;
  }
}

// Joins one text per flag with " & ", so a loop both vector and concurrent reads text 25, " & ",
// text 26. The room left is checked before each copy and a text that does not fit is cut. Text 28
// stands in when no flag applies.
void set_entry_text(loop_table_entry* e) {
  char text[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  auto add = [&](int32_t listing_text) {
    if (e->text_length > 0 && e->text_length + 3 <= loop_table_entry_text_length) {
      std::memcpy(e->text + e->text_length, " & ", 3);
      e->text_length += 3;
    }
    const int32_t length = msg_fetch_listing_text(listing_text, text, c1, c2);
    const int32_t k = std::min(length, loop_table_entry_text_length - e->text_length);
    std::memcpy(e->text + e->text_length, text, static_cast<std::size_t>(std::max(k, 0)));
    e->text_length += std::max(k, 0);
  };
  if ((e->flags & loop_table_flag_vector) != 0) add(25);
  if ((e->flags & loop_table_flag_concurrent) != 0) add(26);
  if ((e->flags & loop_table_flag_enhanced_scalar) != 0) add(27);
  if (e->text_length == 0) add(28);
}

// Entries for the loop blocks, with the inside-parallel flag each block passes to its inner blocks
// kept in its second link word.
void loop_table_make_entries() {
  // Outer blocks come before inner ones in this walk, so the outer block's scratch2 is final when
  // an inner block reads it. Blocks that are not loops pass the flag on too, which is why it is
  // set before the kind test.
  for (block_record* b = current_unit_globals.root_block; b != nullptr; b = next_block(b)) {
    const bool inherited = b->block_outer != nullptr && b->block_outer->scratch2 != 0;
    b->scratch2 = inherited ? 1 : 0;
    if (b->block_kind < block_kind_wrapped_loop || b->block_kind > block_kind_recurrence) continue;
    loop_table_record* r = record_of(b->orig_loop);
    // No record exists for a block without an original loop or whose loop build_records skipped.
    if (r == nullptr) continue;
    loop_table_entry* e = new_record<loop_table_entry>();
    e->flags = b->block_first != nullptr ? b->block_first->stmt_marks : 0;
    set_entry_text(e);
    e->level = b->block_depth;
    e->inside_parallel = inherited;
    // The concurrent loop counts as inside itself, so its own entry drops reason messages as well,
    // and the blocks within it inherit the flag.
    if ((e->flags & loop_table_flag_concurrent) != 0) {
      e->inside_parallel = true;
      b->scratch2 = 1;
    }
    // Follows the statements in lexical order up to the block's last one, so the lines of loops
    // nested in between are included.
    for (statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
      if (!skipped_kind(s->type_of_statement)) loop_table_add_line(e->lines, s->line);
      if (s == b->block_last) break;
    }
    b->scratch1 = reinterpret_cast<std::intptr_t>(e);
    if (r->last_entry != nullptr)
      r->last_entry->next = e;
    else
      r->first_entry = e;
    // Appending at the tail keeps the entries of a source loop in block order, which gives them
    // their numbers in the printed table.
    r->last_entry = e;
  }
}

void loop_table_mark_already_parallel() {
  for (loop_table_record* r = st.records; r != nullptr; r = r->next)
    for (loop_table_entry* e = r->first_entry; e != nullptr; e = e->next)
      if (e->inside_parallel && (e->flags & loop_table_flag_concurrent) == 0)
        e->messages = make_message(0, nullptr, 27, already_parallel, static_cast<int32_t>(sizeof already_parallel - 1));
}

// The notes of a statement the passes deleted (the absorbed DO of a fusion, a dead store) have
// no block left: they go to the innermost source loop holding their line, else to the unit's list.
void place_by_line(int32_t line, const std::vector<statement_message>& messages) {
  // The greatest depth wins among the loops holding the line; at equal depth the earlier record is
  // kept.
  loop_table_record* innermost = nullptr;
  for (loop_table_record* r = st.records; r != nullptr; r = r->next)
    if (holds(r, line) && (innermost == nullptr || r->depth > innermost->depth)) innermost = r;
  add_statement_messages(innermost != nullptr ? innermost->messages : st.unit_messages, nullptr, line, messages);
}

// Whether a message of the list says why a loop is not concurrent: not optimized, a data
// dependence, a non-concurrent statement, not concurrentized.
bool names_reason(const loop_table_message* m) {
  constexpr std::uint32_t classes = (1u << 9) | (1u << 14) | (1u << 24) | (1u << 27);
  for (; m != nullptr; m = m->next)
    if (class_in_mask(classes, m->message_class)) return true;
  return false;
}

// Message m (its number class * 10000 + identifier, with its parameters) on the record's DO line.
void add_record_message(loop_table_record* r, const cand_reason_message& m, std::uint32_t shown,
                        std::vector<statement_message>& messages) {
  message_record rec;
  // The number splits by division: 80345 gives class 8 and identifier 345. Number 0 means there is
  // no message.
  rec.identifier = m.number % 10000;
  rec.message_class = m.number / 10000;
  if (m.number == 0 || !class_in_mask(shown, rec.message_class)) return;
  // A text parameter goes before a symbol. A symbol is passed without text, as its number negated
  // in the length field.
  if (!m.p1.empty()) {
    rec.param1.assign(cs(m.p1.data(), static_cast<int32_t>(m.p1.size())));
    rec.param1_length = static_cast<int32_t>(m.p1.size());
  } else if (m.symbol > 0) {
    rec.param1_length = -m.symbol;
  }
  if (!m.p2.empty()) {
    rec.param2.assign(cs(m.p2.data(), static_cast<int32_t>(m.p2.size())));
    rec.param2_length = static_cast<int32_t>(m.p2.size());
  }
  // The caller's vector serves as working space and loses its former content.
  messages.assign(1, formatted(rec));
  add_statement_messages(r->messages, nullptr, r->first_line, messages);
}

void loop_table_distribute_messages() {
  std::vector<statement_message> messages;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // This test must come before skipped_kind, which would drop deleted statements along with
    // their messages. Those without a line are still dropped there.
    if (s->type_of_statement == stmt_kind_deleted && s->line > 0) {
      statement_messages(s, messages);
      if (!messages.empty()) place_by_line(s->line, messages);
      continue;
    }
    if (skipped_kind(s->type_of_statement)) continue;
    statement_messages(s, messages);
    if (messages.empty()) continue;
    const int32_t line = s->line;
    bool placed = false;
    // Climbs outward from the statement's block until some list takes the messages; one round is
    // enough unless neither the block nor the line leads to a loop.
    for (block_record* b = s->block; b != nullptr && !placed; b = b->block_outer) {
      const loop_table_record* r = first_holding(st.records, line);
      loop_table_entry* e = entry_of(b);
      // The block is no loop of the table. If the line lies in a source loop the outermost such
      // record takes the messages, otherwise the next outer block is tried.
      if (e == nullptr) {
        if (r != nullptr) {
          add_statement_messages(const_cast<loop_table_record*>(r)->messages, nullptr, line, messages);
          placed = true;
        }
        continue;
      }
      // The block is a loop, but no source loop holds the line, so the messages stay with the loop
      // the statement is now in.
      if (r == nullptr) {
        add_statement_messages(e->messages, e, line, messages);
        placed = true;
        continue;
      }
      const loop_table_record* own = record_of(b->orig_loop);
      bool to_entry = false;
      for (const loop_table_record* q = r; q != nullptr; q = first_holding(q->next, line)) {
        if (q == own || (own != nullptr && q->depth == own->depth)) {
          to_entry = true;
          break;
        }
      }
      if (to_entry)
        add_statement_messages(e->messages, e, line, messages);
      else
        add_statement_messages(const_cast<loop_table_record*>(r)->messages, nullptr, line, messages);
      placed = true;
    }
    if (!placed) add_statement_messages(st.unit_messages, nullptr, line, messages);
  }
  // The notes of statements freed on deletion are kept with their line alone.
  const std::uint32_t shown = (st.kept_mask | st.reason_mask) & ~hidden_classes();
  message_record rec;
  // Index 0 starts the walk over the dropped notes, and a returned 0 ends it.
  for (int32_t k = notation_next_dropped(0, rec); k != 0; k = notation_next_dropped(k, rec)) {
    if (rec.identifier == 0 || rec.line <= 0 || !class_in_mask(shown, rec.message_class)) continue;
    messages.assign(1, formatted(rec));
    place_by_line(rec.line, messages);
  }
  // A loop fused into another keeps no block: its record's reason (34 in both words) is told by
  // message 80345 on its DO line.
  for (loop_table_record* r = st.records; r != nullptr; r = r->next) {
    const original_loop_record* o = r->loop;
    if (r->first_entry == nullptr && o != nullptr && o->vector_reason == cand_reason_fused &&
        o->concurrent_reason == cand_reason_fused)
      add_record_message(r, cand_reason_message_of(cand_reason_fused, 0, true, nullptr), shown, messages);
  }
  // A loop the unit's concurrentization left serial, outside every concurrent loop, whose lines
  // name no reason of their own (the loop engine's verdict on a nest stays in its loop record): the
  // record's concurrent reason, as its loop-level message on the DO line. A for loop whose record
  // has none was passed over by the engine for the loops inside it (no ordering it found had
  // parallelism at the loop's level): it gets the engine's fallback reason, 23.
  if (option_cells.flag[resolution_cells::flag_concurrentize] == 0) return;
  for (loop_table_record* r = st.records; r != nullptr; r = r->next) {
    const original_loop_record* o = r->loop;
    if (r->first_entry == nullptr || o == nullptr) continue;
    const int32_t code =
        o->concurrent_reason < 3 && o->origloop_index > 0 ? cand_reason_scalar_best : o->concurrent_reason;
    const cand_reason_message m = cand_reason_message_of(code, o->concurrent_reason_parameter, true, nullptr);
    // Nothing is added if the reason has no message, if the record or one of its entries already
    // names a reason, or if even one entry runs inside a parallel loop.
    bool told = m.number == 0 || names_reason(r->messages);
    for (const loop_table_entry* e = r->first_entry; e != nullptr && !told; e = e->next)
      told = e->inside_parallel || names_reason(e->messages);
    if (!told) add_record_message(r, m, shown, messages);
  }
}

// --- Printing. ---

void put(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}
void put_listing_text(int32_t unit, int32_t n) { msg_write_listing_text(n, unit, cs("  "), cs("  ")); }

// Every line of the table is begun here, so that the prefix appears on each of them, blank and
// heading lines included.
void start_physical_line(int32_t unit) {
  unit_tab_to_column(unit, 1);
  if (st.prefix.length() > 0) put(unit, st.prefix);
}

// A word that ends at column E + 4.
void ending_at_e4(int32_t unit, int32_t listing_text) {
  char text[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const int32_t length = msg_fetch_listing_text(listing_text, text, c1, c2);
  // With E at 40 and a word of 5 characters the start is 40 + 5 - 5 = 40 and the last character
  // falls on 44. A word too long for the space starts at column 1.
  unit_tab_to_column(unit, std::max(st.columns.e + 5 - length, 1));
  put(unit, cs(text, length));
}

void loop_table_write_heading(int32_t unit) {
  if (!st.heading) return;
  start_physical_line(unit);
  put_listing_text(unit, 294);
  LQQPLN(unit);
  start_physical_line(unit);
  LQQPLN(unit);
  start_physical_line(unit);
  // The depth column has a title of two lines: text 22 stands alone on this line and text 23 below
  // it, both ending at the same column.
  ending_at_e4(unit, 22);
  LQQPLN(unit);
  start_physical_line(unit);
  unit_tab_to_column(unit, st.columns.a);
  put_listing_text(unit, 20);
  unit_tab_to_column(unit, st.columns.d);
  put_listing_text(unit, 21);
  ending_at_e4(unit, 23);
  unit_tab_to_column(unit, st.columns.f);
  put_listing_text(unit, 24);
  LQQPLN(unit);
  start_physical_line(unit);
  for (int32_t i = 0; i < 78; ++i) unit_write_char(unit, '=', 1);
  LQQPLN(unit);
}

// The first checked line forces a new page, later ones start one only when the page is full. The
// heading follows each page start, and the first line even when page checks are off. Lines written
// without the check leave first_line set for the next checked one.
void loop_table_new_line(int32_t& unit, bool with_page_check) {
  if (with_page_check) {
    bool started = false;
    if (st.page_check) started = cprint_page_check(unit, st.first_line, cs("Loop Table"));
    if (started || st.first_line) loop_table_write_heading(unit);
    st.first_line = false;
  }
  start_physical_line(unit);
}

void loop_table_write_messages(int32_t& unit, const loop_table_message* list) {
  for (const loop_table_message* m = list; m != nullptr; m = m->next) {
    loop_table_new_line(unit, true);
    unit_tab_to_column(unit, st.columns.d);
    if (m->line != 0) {
      put_listing_text(unit, 18);
      unit_write_integer(unit, m->line, 0);
      put(unit, cs("  "));
    }
    // The class code is printed on wide listings only. A narrow one therefore leaves classes_shown
    // at 0 and the legend with no classes.
    if (listing_width() > listing_narrow_width) {
      notation_write_class_code(unit, m->message_class);
      put(unit, cs("  "));
      // The bounds keep the shift within the 32 bits of the mask.
      if (m->message_class >= 0 && m->message_class < 32) st.classes_shown |= 1u << m->message_class;
    }
    put(unit, cs(m->text, m->length));
  }
}

// The ranges of a merged list; `wrap` moves to the range column of a new line.
template <class Put, class Wrap, class Column>
void write_ranges(const loop_table_line* lines, int32_t start, int32_t limit, Put&& put_text, Wrap&& wrap,
                  Column&& column) {
  int32_t running = start;
  for (const loop_table_line* l = lines; l != nullptr; l = l->next) {
    const int32_t width = range_width(l);
    // Tested before writing, so a range is never split over two lines.
    if (running + width > limit) {
      wrap();
      running = column();
    }
    char digits[32];
    const int length = l->first == l->last ? std::snprintf(digits, sizeof digits, "%d", l->first)
                                           : std::snprintf(digits, sizeof digits, "%d-%d", l->first, l->last);
    put_text(cs(digits, length));
    running += width;
    if (l->next == nullptr || l->next->file != l->file) {
      // The extra bytes hold the blank and the two quotes around the longest name. No terminating
      // null is needed, as the length is passed along.
      char name[loop_table_file_name_length + 4];
      int32_t n = 0;
      name[n++] = ' ';
      name[n++] = '"';
      if (l->file != nullptr) {
        std::memcpy(name + n, l->file->name, static_cast<std::size_t>(l->file->length));
        n += l->file->length;
      }
      name[n++] = '"';
      put_text(cs(name, n));
    }
    if (l->next != nullptr) {
      put_text(cs(", "));
      running += 2;
    }
  }
}

// Merges the list in place before printing, so the caller's single lines are ranges afterwards.
void loop_table_write_line_ranges(int32_t& unit, loop_table_line*& lines) {
  merge_line_ranges(lines);
  unit_tab_to_column(unit, st.columns.f);
  write_ranges(
      lines, st.columns.f, listing_width(), [&](counted_string text) { put(unit, text); },
      [&]() {
        // A continuation line needs the prefix too. Without one, the tab back to column F is
        // enough to reach a new line.
        if (st.prefix.length() > 0) start_physical_line(unit);
        unit_tab_to_column(unit, st.columns.f);
      },
      [&]() { return st.columns.f; });
}

void free_lines(loop_table_line*& lines) {
  // The remembered node may be in this list, and a later insert must not follow it after it is
  // freed.
  st.hint_list = nullptr;
  while (lines != nullptr) {
    loop_table_line* next = lines->next;
    heap_free(lines);
    lines = next;
  }
}

void free_messages(loop_table_message*& list) {
  while (list != nullptr) {
    loop_table_message* next = list->next;
    heap_free(list);
    list = next;
  }
}

}  // namespace

// Starts from a fresh state and frees nothing, so an earlier table has to be given back with
// loop_table_free before this call.
void loop_table_init() {
  if (!notation_initialised()) msg_report_p1(msg_internal_error, cs("notation not allocated"));
  st = loop_table_state{};
  st.initialised = true;
  st.kept_mask = loop_table_kept_classes;
  st.reason_mask = loop_table_reason_classes;
  st.first_line = true;
}

bool loop_table_initialised() { return st.initialised; }
// Leaves the records in place. As loop_table_free insists on the initialised state, it has to be
// called before this.
void loop_table_clear_initialised() { st.initialised = false; }

// Prepares the notation by statement if no mode is set and keeps a by-line or by-statement mode
// that is. Any other mode is an internal error.
void loop_table_begin() {
  require_initialised();
  const int32_t mode = notation_get_mode();
  if (mode == notation_mode_none) {
    notation_prepare(notation_mode_by_statement);
    st.prepared_notation = true;
  } else if (mode != notation_mode_by_line && mode != notation_mode_by_statement &&
             mode != notation_mode_by_statement2) {
    msg_report_p1(msg_internal_error, cs("notation mode invalid"));
  }
}

void loop_table_end() {
  require_initialised();
  if (st.prepared_notation) notation_free();
  st.prepared_notation = false;
}

// The steps depend on each other: entries need the records to attach to and cleared block links,
// the already-parallel note needs the entries and empty message lists, and the messages need all
// of these. The niceprint module is initialised only if the caller has not done so, and is then
// cleared again to leave the caller's state unchanged.
void loop_table_build() {
  require_initialised();
  const bool had_printer = niceprint_initialised();
  if (!had_printer) niceprint_module_init();
  build_records();
  loop_table_clear_block_links();
  loop_table_make_entries();
  loop_table_mark_already_parallel();
  loop_table_distribute_messages();
  if (!had_printer) niceprint_clear_initialised();
}

void loop_table_print(int32_t& unit, counted_string title1, counted_string title2, counted_string title3,
                          int32_t page_check, int32_t heading, int32_t no_loops_transformed) {
  require_initialised();
  st.page_check = page_check != 0;
  st.heading = heading != 0;
  st.classes_shown = 0;
  st.prefix = absent(title1) ? counted_string{} : title1;
  if (st.prefix.length() > 0) {  // the columns move right by the prefix
    const int32_t shift = st.prefix.length();
    st.columns.a += shift;
    st.columns.b += shift;
    st.columns.c += shift;
    st.columns.d += shift;
    st.columns.e += shift;
    st.columns.f += shift;
  }
  // Messages that belong to no loop come first and are printed even if the unit has no loop
  // records.
  loop_table_write_messages(unit, st.unit_messages);
  if (st.records != nullptr) {
    if (!absent(title2)) {
      loop_table_new_line(unit, false);
      put(unit, title2);
    }
    loop_table_new_line(unit, true);
    // The caller's flag replaces the whole table, title 3 included, with the single text 295.
    if (no_loops_transformed != 0) {
      put_listing_text(unit, 295);
    } else {
      for (loop_table_record* r = st.records; r != nullptr; r = r->next) {
        loop_table_new_line(unit, true);
        put(unit, cs(" "));
        loop_table_new_line(unit, true);
        unit_tab_to_column(unit, st.columns.a);
        put(unit, cs(r->label, r->label_length));
        unit_tab_to_column(unit, st.columns.e);
        unit_write_integer(unit, r->depth, 4);
        loop_table_write_line_ranges(unit, r->lines);
        loop_table_write_messages(unit, r->messages);
        // The text above the entries appears only when the source loop became more than one loop.
        if (r->first_entry != nullptr && r->first_entry->next != nullptr) {
          loop_table_new_line(unit, true);
          unit_tab_to_column(unit, st.columns.d);
          put_listing_text(unit, 19);
        }
        // Numbering starts again at 1 for each source loop.
        int32_t number = 0;
        for (loop_table_entry* e = r->first_entry; e != nullptr; e = e->next) {
          loop_table_new_line(unit, true);
          unit_tab_to_column(unit, st.columns.b);
          unit_write_integer(unit, ++number, 4);
          put(unit, cs("."));
          unit_tab_to_column(unit, st.columns.c);
          put(unit, cs(e->text, e->text_length));
          unit_tab_to_column(unit, st.columns.e);
          unit_write_integer(unit, e->level, 4);
          loop_table_write_line_ranges(unit, e->lines);
          loop_table_write_messages(unit, e->messages);
        }
      }
      if (!absent(title3)) {
        loop_table_new_line(unit, false);
        put(unit, title3);
      }
    }
  }
  unit_tab_to_column(unit, 1);
  // The legend follows the global class mask, so the mask is narrowed to the classes printed and
  // put back right after.
  const std::uint32_t saved = notation_get_class_mask();
  notation_set_class_mask(st.classes_shown);
  notation_write_legend(unit);
  notation_set_class_mask(saved);
}

// Writes to the original loops and walks the current unit's blocks, so it must run while that unit
// is still current and its loop records still exist.
void loop_table_free() {
  require_initialised();
  for (loop_table_record* r = st.records; r != nullptr;) {
    for (loop_table_entry* e = r->first_entry; e != nullptr;) {
      free_lines(e->lines);
      free_messages(e->messages);
      // The successor is read before the entry is freed.
      loop_table_entry* next = e->next;
      heap_free(e);
      e = next;
    }
    free_lines(r->lines);
    free_messages(r->messages);
    // Takes the pointer to the record out of the loop, so that nothing can follow it once the
    // record is gone.
    if (r->loop != nullptr) r->loop->scratch1 = 0;
    loop_table_record* next = r->next;
    heap_free(r);
    r = next;
  }
  st.records = st.records_tail = nullptr;
  free_messages(st.unit_messages);
  // File records go last because the lines and messages freed above point to them.
  while (st.files != nullptr) {
    loop_table_file_name* next = st.files->next;
    heap_free(st.files);
    st.files = next;
  }
  loop_table_clear_block_links();
}

// Counts powers of ten up to the number: 1234 passes 10, 100 and 1000 and gives 4. The limit is 64
// bits wide because it reaches 10,000,000,000 for ten-digit numbers. Zero and negative numbers
// give 1.
int32_t loop_table_digits(int32_t n) {
  int32_t digits = 1;
  for (int64_t limit = 10; digits < 10 && n >= limit; limit *= 10) ++digits;
  return digits;
}

// Copies messages from one list to another and leaves the source as it is. With `within` given,
// only messages whose file and line fall in one of its ranges are taken. An equal message already
// in the target is passed over with skip_existing and reported as an internal error without it.
void loop_table_merge_messages(loop_table_message*& into, const loop_table_message* from, bool skip_existing,
                        const loop_table_line* within) {
  for (const loop_table_message* m = from; m != nullptr; m = m->next) {
    if (within != nullptr) {
      bool inside = false;
      for (const loop_table_line* l = within; l != nullptr && !inside; l = l->next)
        inside = l->file == m->file && m->line >= l->first && m->line <= l->last;
      if (!inside) continue;
    }
    if (skip_existing) {
      bool present = false;
      for (const loop_table_message* t = into; t != nullptr && !present; t = t->next)
        present = t->file == m->file && t->line == m->line && same_text(t, m->text, m->length);
      if (present) continue;
    }
    loop_table_message* after = nullptr;
    loop_table_message* first_higher = nullptr;
    if (find_insertion(into, m->file, m->line, m->text, m->length, after, first_higher))
      msg_report_p1(msg_internal_error, cs("duplicate message found"));
    link_message(into, make_message(m->line, m->file, m->message_class, m->text, m->length), after, first_higher);
  }
}

// Writes the same ranges into the Fortran print line. They start at its current column, and after
// a continuation the count resumes from the column that line reports.
void loop_table_append_line_ranges(loop_table_line*& lines) {
  merge_line_ranges(lines);
  write_ranges(
      lines, fprint_line_column(), fprint_line_width, [](counted_string text) { fprint_line_append(text); },
      []() { fprint_line_continue(false); }, []() { return fprint_line_column(); });
}

// The pointers stay valid until loop_table_free. Line lists already printed hold merged ranges
// instead of single lines.
const loop_table_record* loop_table_records() { return st.records; }
const loop_table_message* loop_table_unit_messages() { return st.unit_messages; }
loop_table_columns loop_table_current_columns() { return st.columns; }

// Different statement lines can map to the same source line, which is then kept once.
void loop_table_add_line(loop_table_line*& lines, int32_t statement_line) {
  int32_t source_line = 0;
  loop_table_file_name* file = nullptr;
  map_line(statement_line, source_line, file);
  insert_line(lines, source_line, file);
}

// Forgets the lists without freeing them, so a table still held should go through loop_table_free
// first.
void loop_table_module_reset() { st = loop_table_state{}; }

}  // namespace lor
