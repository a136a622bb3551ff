/*
 * Turns the in-memory library into one byte image and reads such an image back, from memory or
 * from a file. Writing builds the whole image first and then hands it to Libfile in parts. Reading
 * settles the format from the header, then takes routine after routine through a byte_source and
 * passes each to lib_routine_ok before it joins the shared routine list. The writer and the reader
 * must keep the same order of fields and tables, since the image carries no tags that would reveal
 * a mismatch.
 */
#include "ipa/library_files.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/tmpfile.hpp"
#include "ipa/libfile.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/type_cells.hpp"
#include "ir/symutil.hpp"
#include "messages/message_writer.hpp"
#include "options/option_table.hpp"
#include "parallel/full_timer.hpp"

namespace lor {
namespace {

// The reader takes this many bytes for a record, while put_record writes 180 field by field. The
// two must stay equal, so a new field has to be added to the structure, to put_record and to
// get_record together.
constexpr int32_t record_bytes = static_cast<int32_t>(sizeof(library_routine_record));
constexpr const char* reject_marker = "---no---";

// The version 2 header with the data-format version in its first 14 characters.
std::string version2_header() {
  std::string header(lib_header_text(lib_header_version2), lib_header_length);
  char version[16] = {};
  int32_t length = 0;
  const int32_t max_length = 14;
  version_get_data_format(version, length, max_length);
  // As many characters are replaced as are put in, so the header keeps its length: a version text
  // of 10 characters leaves the dashes at places 11 to 14.
  header.replace(0, static_cast<size_t>(length), version, static_cast<size_t>(length));
  return header;
}

void put_word(std::vector<std::uint8_t>& out, int32_t word) { lib_append_word(out, word); }

int32_t word_at(const std::uint8_t* at) { return lib_get_word(at); }

// The record's image: every field little-endian, the next link and table addresses 0, padding 0.
void put_record(std::vector<std::uint8_t>& out, const library_routine_record& h) {
  put_word(out, 0);
  out.insert(out.end(), h.name, h.name + 8);
  put_word(out, h.unit_kind);
  out.push_back(h.ipa_only);
  // Three zero bytes after the one-byte flag bring the next word to offset 20, where get_record
  // looks for it.
  out.insert(out.end(), 3, 0);
  const auto table = [&](const table_reference& t) {
    put_word(out, 0);
    put_word(out, t.lower);
    put_word(out, t.upper);
  };
  put_word(out, h.equivalences);
  put_word(out, h.symbols);
  table(h.symtab);
  put_word(out, h.first_common_block);
  put_word(out, h.stmts);
  table(h.stmtab);
  put_word(out, h.lexically_first_statement);
  put_word(out, h.links);
  table(h.link_table);
  put_word(out, h.exprs);
  table(h.expr_table);
  put_word(out, h.blocks);
  table(h.block_table);
  put_word(out, h.first_block);
  put_word(out, h.original_blocks);
  table(h.original_loops);
  put_word(out, h.names_array_length);
  table(h.names);
  put_word(out, h.type_node_cells);
  table(h.cell_table);
  table(h.cell_index);
  out.push_back(h.rev_inlined);
  out.insert(out.end(), 3, 0);
}

// The offsets are those put_record produces, so neither function can change alone. A table takes
// 12 bytes of which the first word, the address, is skipped: table(28) reads its bounds at 32 and
// 36.
library_routine_record get_record(const std::uint8_t* p) {
  library_routine_record h;
  std::memcpy(h.name, p + 4, 8);
  h.unit_kind = word_at(p + 12);
  h.ipa_only = p[16];
  const auto table = [&](int32_t at) { return table_reference{0, word_at(p + at + 4), word_at(p + at + 8)}; };
  h.equivalences = word_at(p + 20);
  h.symbols = word_at(p + 24);
  h.symtab = table(28);
  h.first_common_block = word_at(p + 40);
  h.stmts = word_at(p + 44);
  h.stmtab = table(48);
  h.lexically_first_statement = word_at(p + 60);
  h.links = word_at(p + 64);
  h.link_table = table(68);
  h.exprs = word_at(p + 80);
  h.expr_table = table(84);
  h.blocks = word_at(p + 96);
  h.block_table = table(100);
  h.first_block = word_at(p + 112);
  h.original_blocks = word_at(p + 116);
  h.original_loops = table(120);
  h.names_array_length = word_at(p + 132);
  h.names = table(136);
  h.type_node_cells = word_at(p + 148);
  h.cell_table = table(152);
  h.cell_index = table(164);
  h.rev_inlined = p[176];
  return h;
}

// Limits of a headerless file's records (format settings 0-2).
bool within_headerless_limits(const library_routine_record& h) {
  return h.stmts <= 50000 && h.links <= 200000 && h.exprs <= 200000 && h.blocks <= 5000 &&
         h.original_blocks <= 5000 && h.symbols <= 10000 && h.type_node_cells <= 5000;
}

// One routine from the source; null when the bytes do not hold a whole, consistent routine.
std::unique_ptr<library_routine> read_routine(byte_source& in, bool headerless) {
  std::vector<std::uint8_t> bytes;
  if (!in.take(bytes, record_bytes)) return nullptr;
  auto r = std::make_unique<library_routine>();
  r->header = get_record(bytes.data());
  const library_routine_record& h = r->header;
  // These tests come before any count is used as a size. names_array_length is one more than the
  // number of name characters, so 1 is its smallest value, and type_node_cells counts words, seven
  // to a cell. unit_kind must be a symbol class.
  if (h.symbols < 0 || h.stmts < 0 || h.links < 0 || h.exprs < 0 || h.first_block < 1 || h.blocks < 0 ||
      h.original_blocks < 0 || h.names_array_length < 1 || h.type_node_cells < 0 || h.type_node_cells % 7 != 0 ||
      h.equivalences < 0 || h.unit_kind < 0 || h.unit_kind >= sym_class_count ||
      (headerless && !within_headerless_limits(h))) {
    return nullptr;
  }
  lib_body_tables& body = r->body;
  body.stmts = h.stmts;
  body.links = h.links;
  body.exprs = h.exprs;
  body.first_block = h.first_block;
  body.blocks = h.blocks;
  body.loops = h.original_blocks;
  body.first_statement = h.lexically_first_statement;
  // blocks is the number of the last block, not how many there are: first_block 3 and blocks 7
  // mean 5 stored blocks. The 64-bit sum cannot overflow whatever the file holds.
  const int64_t block_count = std::max<int64_t>(0, static_cast<int64_t>(h.blocks) - h.first_block + 1);
  // Each take checks its size against the bytes left before it allocates.
  if (!in.take(r->symbols, static_cast<std::uint64_t>(h.symbols) * saved_symbol_bytes) ||
      !in.take_words(body.statements, static_cast<int64_t>(h.stmts) * saved_statement_words) ||
      !in.take_words(body.succ_links, h.links) || !in.take_words(body.pred_links, h.links) ||
      !in.take_words(body.expressions, static_cast<int64_t>(h.exprs) * saved_expression_words) ||
      !in.take_words(body.block_words, block_count * saved_block_words) ||
      !in.take_words(body.loop_words, static_cast<int64_t>(h.original_blocks) * saved_loop_words) ||
      !in.take(r->names, static_cast<std::uint64_t>(h.names_array_length) - 1)) {
    return nullptr;
  }
  // The writer leaves out both tables when there are no cells. The index then stays empty, which
  // lib_routine_ok accepts.
  if (h.type_node_cells > 0 && (!in.take_words(r->cells, h.type_node_cells) || !in.take_words(r->index, h.symbols))) {
    return nullptr;
  }
  if (!lib_routine_ok(*r)) return nullptr;
  return r;
}

// The header the format setting writes: none (0, 1), version 1 (2), version 2 (3).
std::string written_header() {
  const int32_t setting = lib_format_setting();
  if (setting == 3) return version2_header();
  if (setting == 2) return std::string(lib_header_text(lib_header_version1), lib_header_length);
  return std::string();
}

// The whole library from the source; false at the first failure (the routines read before stay).
bool read_library(byte_source& in) {
  std::vector<std::uint8_t> header;
  int32_t format = 1;
  // A file shorter than a header takes nothing here and goes on as format 1, a file without a
  // header.
  if (in.take(header, lib_header_length)) {
    const std::string text(header.begin(), header.end());
    const std::string v1(lib_header_text(lib_header_version1), lib_header_length);
    if (text == v1) {
      format = 2;
    } else if (text.compare(0, 40, v1, 0, 40) == 0) {
      // The first 40 characters run up to the word Version, so this is a version 1 style header
      // with another version behind it, and the file is refused below.
      format = 0;
    } else if (text == version2_header()) {
      format = 3;
    }
  }
  if (format == 0 || (lib_format_setting() == 3 && format != 3)) return false;
  // Without a header the bytes just taken were already the count and the first record, so reading
  // starts again.
  if (format == 1) in.rewind();
  int32_t count = 0;
  if (!in.take_word(count)) return false;
  // Every routine takes at least its record: a count beyond the bytes left is refused at once.
  if (count < 0 || (format == 1 && count > 1000) || static_cast<std::uint64_t>(count) * record_bytes > in.left()) {
    // With 500 bytes left a count of 3 is refused, because three records alone need 540.
    return false;
  }
  lib_routine_count() = count;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<library_routine> r = read_routine(in, format == 1);
    if (r == nullptr) return false;
    // Each routine goes to the front, so a file holding A, B, C ends up as C, B, A. Lookups by
    // name start at the front and meet the routine read last first.
    lib_routines().insert(lib_routines().begin(), std::move(r));
  }
  // Bytes left over after the last routine also refuse the file, though its routines are in the
  // list by then.
  return in.left() == 0;
}

std::string trimmed_option(const fixed_string<option_text_length>& name) {
  std::string s(name.c, static_cast<size_t>(name.trimmed_length()));
  // The file opened is named by the characters up to the first white space.
  const size_t blank = s.find_first_of(" \t\n\r\f\v");
  return blank == std::string::npos ? s : s.substr(0, blank);
}

void count_file_open() {
  if (switch_block.listoptions_p != 0) ++full_timer_counters().expansion_opens;
}

}  // namespace

std::vector<std::uint8_t> lib_file_image() {
  std::vector<std::uint8_t> out;
  const std::string header = written_header();
  out.insert(out.end(), header.begin(), header.end());
  lib_append_word(out, lib_routine_count());
  for (const auto& r : lib_routines()) {
    put_record(out, r->header);
    out.insert(out.end(), r->symbols.begin(), r->symbols.end());
    lib_append_words(out, r->body.statements);
    lib_append_words(out, r->body.succ_links);
    lib_append_words(out, r->body.pred_links);
    lib_append_words(out, r->body.expressions);
    lib_append_words(out, r->body.block_words);
    lib_append_words(out, r->body.loop_words);
    out.insert(out.end(), r->names.begin(), r->names.end());
    if (r->header.type_node_cells > 0) {
      lib_append_words(out, r->cells);
      lib_append_words(out, r->index);
    }
  }
  return out;
}

bool lib_read_image(const std::vector<std::uint8_t>& image) {
  memory_source in(image);
  return read_library(in);
}

bool lib_read_file(const std::string& path) {
  libfile_use use;
  bool accepted = false;
  if (lib_open(cs(path.c_str(), static_cast<int32_t>(path.size())), 0)) {
    libfile_source in;
    // lib_failed is asked before lib_close, which clears the flag.
    accepted = read_library(in) && !lib_failed();
    lib_close();
    count_file_open();
  }
  if (accepted) return true;
  const std::string shown = path.empty() ? std::string(" ") : path;
  msg_report_cmdline(msg_not_a_library, cs(shown.c_str(), static_cast<int32_t>(shown.size())), cs(reject_marker),
                     false);
  rt_raise_exit_severity(1);
  return false;
}

void lib_read_files() {
  tmpfile_clear_flags();
  lib_routines().clear();
  // The inline libraries are read only when no IPA library is named.
  name_list& list = option_cells.ipa_libraries.head != nullptr ? option_cells.ipa_libraries : option_cells.inline_libraries;
  const std::string reject(lib_header_text(lib_header_reject), lib_header_length);
  for (name_entry* e = list.head; e != nullptr; e = e->next) {
    const std::string name = trimmed_option(e->name);
    // The full entry is compared, not the trimmed name: the reject text contains blanks and would
    // be cut at the first one.
    if (std::string(e->name.c, static_cast<size_t>(e->name.trimmed_length())) == reject) continue;
    // The entry of a refused file is overwritten with the reject text, so a later pass over the
    // same list skips it.
    if (!lib_read_file(name)) e->name.assign(cs(reject.c_str(), lib_header_length));
  }
}

void lib_write_file() {
  const option_text& target =
      option_cells.ipa_library_name.length > 0 ? option_cells.ipa_library_name : option_cells.inline_library_name;
  const std::string path = trimmed_option(target.text);
  const std::vector<std::uint8_t> image = lib_file_image();
  libfile_use use;
  if (!lib_open(cs(path.c_str(), static_cast<int32_t>(path.size())), 1)) return;  // the layer printed why
  // lib_write takes a 32-bit count, hence the parts of at most 1 << 30 bytes. The loop ends at the
  // first failed part.
  for (size_t at = 0; at < image.size() && !lib_failed(); at += 1 << 30) {
    lib_write(image.data() + at, static_cast<int32_t>(std::min<size_t>(image.size() - at, 1 << 30)));
  }
  lib_close();
  count_file_open();
}

}  // namespace lor
