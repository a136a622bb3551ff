/*
 * Turns a routine's saved tables into a byte image, writes it to a spill file of its own, and
 * reads it back into the expansion's tables. Writer and parser must agree on the order of the
 * parts, since the image holds counts but no marks between sections. On reload the whole image is
 * read and checked, and the file closed, before the tables are loaded. Beside this, a list in
 * memory notes which input file and marked source a spilled routine came from, so that a caller
 * can ask whether that origin is the present input.
 */
#include "ipa/spill_files.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "c_layer/cpdata.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/libfile.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/type_cells.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/full_timer.hpp"

namespace lor {
namespace {

// Notes are only added, never replaced, so a routine can appear more than once; lib_spill_origin
// lets the newest one count.
std::vector<spill_origin> origins;  // in the order noted

// The text without its trailing blanks.
std::string text_of(counted_string s) {
  std::string t = s.addr == nullptr ? std::string() : std::string(s.addr + s.lo - 1, static_cast<size_t>(std::max(0, s.length())));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The input file's name as the switch block holds it, without its padding.
std::string input_name() {
  const counted_string file = switch_block.input_file_name.view();
  return std::string(file.addr, static_cast<size_t>(switch_block.input_file_name.trimmed_length()));
}

// Whether two file names name one file: one file on disk when both can be looked up, else one
// name. An empty name names no file.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  const bool found_a = ::stat(a.c_str(), &sa) == 0;
  const bool found_b = ::stat(b.c_str(), &sb) == 0;
  // Device and inode decide, so "./a.f" and "a.f" are one file if it exists.
  if (found_a && found_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // If only one of the names can be looked up they differ; if neither can, the spelling decides.
  return !found_a && !found_b && a == b;
}

void count_file_open() {
  if (switch_block.listoptions_p != 0) ++full_timer_counters().expansion_opens;
}

}  // namespace

// The parts follow in this order: nine counts, symbol records, body tables, names, type cells,
// index. A change here needs the same change in parse_spill.
std::vector<std::uint8_t> lib_spill_image(const library_routine& r) {
  const library_routine_record& h = r.header;
  const lib_body_tables& b = r.body;
  std::vector<std::uint8_t> out;
  for (int32_t count : {h.symbols, b.stmts, b.links, b.exprs, b.first_block, b.blocks, b.first_statement,
                        h.first_common_block, b.loops}) {
    lib_append_word(out, count);
  }
  const size_t symbols_at = out.size();
  out.insert(out.end(), r.symbols.begin(), r.symbols.end());
  for (int32_t s = 0; s < h.symbols; ++s) {  // names travel in the names part
    // The word at byte 96 locates the name in the packed names, which the parser rebuilds, so it
    // is cleared. In a dimension record that word is no name locator and must survive.
    if (lib_get_word(&out[symbols_at + static_cast<size_t>(s) * saved_symbol_bytes]) != sym_class_dimension_record) {
      lib_put_word(&out[symbols_at + static_cast<size_t>(s) * saved_symbol_bytes + 96], 0);
    }
  }
  lib_append_words(out, b.statements);
  lib_append_words(out, b.succ_links);
  lib_append_words(out, b.pred_links);
  lib_append_words(out, b.expressions);
  lib_append_words(out, b.block_words);
  lib_append_words(out, b.loop_words);
  // The parser reads this filler record into a spare vector when the loop count is 0.
  if (b.loops == 0) out.insert(out.end(), 4 * saved_loop_words, 0);  // one record even without loops
  for (int32_t s = 1; s <= h.symbols; ++s) {
    const std::string name = lib_saved_name(r, s);
    // Each name is its length followed by its bytes, without padding, so later parts need not
    // start on a word boundary.
    lib_append_word(out, static_cast<int32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  // Cells are seven words long and are counted in cells, not words.
  lib_append_word(out, static_cast<int32_t>(r.cells.size() / 7));
  lib_append_words(out, r.cells);
  std::vector<int32_t> index = r.index;
  // Brought to exactly one word per symbol, because the parser takes that many without a count.
  index.resize(static_cast<size_t>(h.symbols), 0);
  lib_append_words(out, index);
  return out;
}

namespace {

// Answers null on a short read or a failed check; the partly filled routine is then dropped with
// its pointer.
std::unique_ptr<library_routine> parse_spill(byte_source& in) {
  int32_t c[9];
  for (int32_t& w : c) {
    if (!in.take_word(w)) return nullptr;
  }
  auto r = std::make_unique<library_routine>();
  library_routine_record& h = r->header;
  lib_body_tables& b = r->body;
  h.symbols = c[0];
  b.stmts = c[1];
  b.links = c[2];
  b.exprs = c[3];
  b.first_block = c[4];
  b.blocks = c[5];
  b.first_statement = c[6];
  h.first_common_block = c[7];
  b.loops = c[8];
  if (h.symbols < 0 || b.first_block < 1 || b.blocks < 0 || b.loops < 0) return nullptr;
  // Blocks first_block to blocks are stored: 3 and 5 give three records, 1 and 0 give none. The
  // wider type keeps the sum from overflowing.
  const int64_t block_count = std::max<int64_t>(0, static_cast<int64_t>(b.blocks) - b.first_block + 1);
  std::vector<int32_t> spare_loop;
  // The reads run from left to right and stop at the first failure, so their order is the file's
  // order.
  if (!in.take(r->symbols, static_cast<std::uint64_t>(h.symbols) * saved_symbol_bytes) ||
      !in.take_words(b.statements, static_cast<int64_t>(b.stmts) * saved_statement_words) ||
      !in.take_words(b.succ_links, b.links) || !in.take_words(b.pred_links, b.links) ||
      !in.take_words(b.expressions, static_cast<int64_t>(b.exprs) * saved_expression_words) ||
      !in.take_words(b.block_words, block_count * saved_block_words) ||
      !in.take_words(b.loop_words, static_cast<int64_t>(b.loops) * saved_loop_words) ||
      (b.loops == 0 && !in.take_words(spare_loop, saved_loop_words))) {
    return nullptr;
  }
  // The names, packed as a library save packs them, with the locators it writes.
  h.names_array_length = 1;
  // Name positions start at 1. Names of 4 and 3 bytes get the locators 1 * scale + 4 and 5 * scale
  // + 3, and the array length ends at 8, one past the last byte.
  for (int32_t s = 0; s < h.symbols; ++s) {
    int32_t length = 0;
    std::vector<std::uint8_t> name;
    // A length of name_locator_scale or more would run into the position part of the locator.
    if (!in.take_word(length) || length < 0 || length >= name_locator_scale || !in.take(name, static_cast<std::uint64_t>(length))) {
      return nullptr;
    }
    std::uint8_t* image = &r->symbols[static_cast<size_t>(s) * saved_symbol_bytes];
    if (lib_get_word(image) == sym_class_dimension_record) {
      if (length != 0) return nullptr;
      continue;
    }
    // The writer cleared this word, so another value means the image is not one of its own.
    if (lib_get_word(image + 96) != 0) return nullptr;
    // A symbol without a name keeps the locator 0.
    if (length > 0) lib_put_word(image + 96, h.names_array_length * name_locator_scale + length);
    r->names.insert(r->names.end(), name.begin(), name.end());
    h.names_array_length += length;
  }
  int32_t cells = 0;
  // The upper limit keeps 7 * cells within 32 bits for the header field set below. Bytes left over
  // after the index also refuse the image.
  if (!in.take_word(cells) || cells < 0 || cells > (INT32_MAX / 7) ||
      !in.take_words(r->cells, 7 * static_cast<int64_t>(cells)) || !in.take_words(r->index, h.symbols) || in.left() != 0) {
    return nullptr;
  }
  h.type_node_cells = 7 * cells;
  if (!lib_routine_ok(*r)) return nullptr;
  const int32_t own = lib_own_symbol(*r);
  // Symbol numbers start at 1, hence own - 1. The unit's kind is not stored; it is taken from the
  // first word, the class, of the routine's own symbol.
  h.unit_kind = own > 0 ? lib_get_word(&r->symbols[static_cast<size_t>(own - 1) * saved_symbol_bytes]) : 0;
  return r;
}

}  // namespace

std::unique_ptr<library_routine> lib_parse_spill(const std::vector<std::uint8_t>& image) {
  memory_source in(image);
  return parse_spill(in);
}

// False means that no spill file could be opened, and nothing has been changed by then.
bool lib_spill_unit(counted_string name, bool too_long) {
  libfile_use use;
  if (!lib_open_spill(name, 1, too_long)) return false;  // 600 entries in use
  if (switch_block.listoptions_p != 0) full_timer_counters().expansion_used = true;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    if ((r->symbol_class == sym_class_default || r->symbol_class == sym_class_variable) && r->type == type_none) {
      // Must come before the image is built, or these symbols would be saved without a type.
      sym_apply_implicit_type(s);
    }
  }
  const std::vector<std::uint8_t> image = lib_spill_image(*lib_routine_of_unit(name));
  // lib_write takes a 32-bit length, so a large image goes out in pieces of at most 1 GiB: 2.5 GiB
  // takes three calls.
  for (size_t at = 0; at < image.size() && !lib_failed(); at += 1 << 30) {
    lib_write(image.data() + at, static_cast<int32_t>(std::min<size_t>(image.size() - at, 1 << 30)));
  }
  // Taken before the file is closed, so that it tells of the writing alone.
  const bool written = !lib_failed();
  lib_close();
  if (!written) rt_report_io_error("LIBFILE", "LIB_SPILL_UNIT", "WRITING OF A ROUTINE SPILL FILE");
  count_file_open();
  return true;
}

// False means that no file was opened, that its file names are not visible, or that the tables
// could not be loaded.
bool lib_reload_unit(counted_string name, bool refuse_flagged) {
  libfile_use use;
  if (!lib_open_spill(name, 0, refuse_flagged)) return false;
  expansion_state& e = expansion();
  // What an earlier reload left in the expansion state is dropped before the new routine is read.
  e.new_list_head = e.new_list_tail = nullptr;
  e.new_symbols.clear();
  e.binding_assignments.clear();
  libfile_source in;
  std::unique_ptr<library_routine> r = parse_spill(in);
  const bool whole = r != nullptr && !lib_failed();
  lib_close();
  // Never a half-loaded routine: the file is the kernel's own.
  if (!whole) rt_report_io_error("LIBFILE", "LIB_RELOAD_UNIT", "READING OF A DAMAGED ROUTINE SPILL FILE");
  // Asked before the type cells are freed, so a refusal here leaves them as they were.
  if (!lib_file_names_visible(*r)) return false;
  expansion_free_type_cells();
  type_cells_init();
  // Cleared just before loading, so that a failure from an earlier expansion is not taken for one
  // of this load.
  e.failure = false;
  if (!lib_load_tables(*r)) return false;
  count_file_open();
  return true;
}

bool lib_find_and_reload_call(expression_node* tree) {
  // Gives the search a reload that refuses flagged routines.
  return lib_search_call(tree, [](counted_string name) { return lib_reload_unit(name, true); }, true);
}

void lib_note_spill_origin(counted_string routine, bool internal_linkage) {
  const std::string name = text_of(routine);
  // Both names are noted because the input file and the source named by line markers can differ.
  origins.push_back(spill_origin{name, input_name(), srcline_marked_source_name(), internal_linkage});
}

// The pointer leads into the vector, so it holds only until the next note or reset.
const spill_origin* lib_spill_origin(counted_string routine) {
  const std::string name = text_of(routine);
  for (auto it = origins.rbegin(); it != origins.rend(); ++it) {
    if (it->routine == name) return &*it;
  }
  return nullptr;
}

bool lib_spill_origin_is_input(const spill_origin& origin) {
  const std::string file = input_name();
  const std::string source = srcline_marked_source_name();
  // One match among the four pairings is enough. An empty name matches nothing, so a missing
  // marked source does no harm.
  return same_file(origin.file, file) || same_file(origin.file, source) || same_file(origin.source, file) ||
         same_file(origin.source, source);
}

void spill_files_reset() { origins.clear(); }

}  // namespace lor
