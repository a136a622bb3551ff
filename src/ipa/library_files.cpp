#include "ipa/library_files.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/type_cells.hpp"
#include "ir/symutil.hpp"
#include "messages/message_writer.hpp"
#include "options/option_table.hpp"
#include "parallel/full_timer.hpp"

namespace lor {
namespace {

constexpr int32_t record_bytes = static_cast<int32_t>(sizeof(library_routine_record));
constexpr const char* reject_marker = "---no---";

// The version 2 header with the data-format version in its first 14 characters.
std::string version2_header() {
  std::string header(lib_header_text(lib_header_version2), lib_header_length);
  char version[16] = {};
  int32_t length = 0;
  const int32_t max_length = 14;
  version_get_data_format(version, length, max_length);
  header.replace(0, static_cast<size_t>(length), version, static_cast<size_t>(length));
  return header;
}

void put_word(std::vector<std::uint8_t>& out, int32_t word) {
  std::uint8_t bytes[4];
  lib_put_word(bytes, word);
  out.insert(out.end(), bytes, bytes + 4);
}

int32_t word_at(const std::uint8_t* at) { return lib_get_word(at); }

// The record's image: every field little-endian, the next link and table addresses 0, padding 0.
void put_record(std::vector<std::uint8_t>& out, const library_routine_record& h) {
  put_word(out, 0);
  out.insert(out.end(), h.name, h.name + 8);
  put_word(out, h.unit_kind);
  out.push_back(h.ipa_only);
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

// A byte reader that never passes the end of its image.
struct reader {
  const std::vector<std::uint8_t>& image;
  size_t at = 0;
  size_t left() const { return image.size() - at; }
  bool take(size_t n, const std::uint8_t*& p) {
    if (n > left()) return false;
    p = image.data() + at;
    at += n;
    return true;
  }
};

// Walks the chain of a type cell (and its parameter lists) for range and cycles.
bool chain_ok(const std::vector<type_node_cell>& cells, int32_t symbols, int32_t first, bool entry,
              std::unordered_set<int32_t>& on_path, int32_t& budget) {
  for (int32_t n = first; n != 0;) {
    if (n < 1 || static_cast<size_t>(n) > cells.size() || --budget < 0 || !on_path.insert(n).second) return false;
    const type_node_cell& c = cells[static_cast<size_t>(n - 1)];
    if (entry) {
      if (!chain_ok(cells, symbols, c.words[2], false, on_path, budget)) return false;
    } else {
      const int32_t kind = c.words[0];
      if (kind < 0 || kind >= static_cast<int32_t>(ctype_kind_count)) return false;
      if ((kind >= 10 && kind <= 12) && (c.words[2] < 0 || c.words[2] > symbols)) return false;
      if (c.words[3] < 0 || c.words[3] > symbols) return false;
      if (kind == 14 && (c.words[5] & 8) != 0 && !chain_ok(cells, symbols, c.words[4], true, on_path, budget)) {
        return false;
      }
    }
    n = c.words[6];
  }
  return true;
}

// Range checks of one routine's tables.
bool routine_ok(const library_routine& r) {
  const library_routine_record& h = r.header;
  const int32_t n = h.symbols;
  for (int32_t s = 1; s <= n; ++s) {
    const std::uint8_t* image = &r.symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes];
    const int32_t cls = word_at(image);
    if (cls < 0 || cls >= sym_class_count) return false;
    if (cls == sym_class_dimension_record) continue;
    for (int32_t w : {2, 16, 26, 29}) {
      const int32_t v = word_at(image + 4 * w);
      if (v < 0 || v > n) return false;
    }
    const int32_t locator = word_at(image + 96);
    if (locator < 0) return false;
    const int32_t position = locator / name_locator_scale;
    const int32_t length = locator % name_locator_scale;
    if (length > 0 && (position < 1 || static_cast<int64_t>(position) - 1 + length > static_cast<int64_t>(r.names.size()))) {
      return false;
    }
  }
  std::vector<type_node_cell> cells(r.cells.size() / 7);
  for (size_t i = 0; i < cells.size(); ++i) std::memcpy(cells[i].words, &r.cells[7 * i], 28);
  // Each cell is reached once per chain; the budget bounds the walk of a shared (but acyclic) set.
  int32_t budget = static_cast<int32_t>(std::min<size_t>(cells.size() * 64 + 64, 1 << 24));
  for (int32_t entry : r.index) {
    if (entry < typecells_not_saved || entry > static_cast<int32_t>(cells.size())) return false;
    std::unordered_set<int32_t> on_path;
    if (entry > 0 && !chain_ok(cells, n, entry, false, on_path, budget)) return false;
  }
  return true;
}

// One routine from the reader; null when the bytes do not hold a whole, consistent routine.
std::unique_ptr<library_routine> read_routine(reader& in) {
  const std::uint8_t* p = nullptr;
  if (!in.take(record_bytes, p)) return nullptr;
  auto r = std::make_unique<library_routine>();
  r->header = get_record(p);
  const library_routine_record& h = r->header;
  // The body tables (statements, flow links, expressions, blocks, original loops) are not saved by
  // this system yet, so a routine that holds any is not accepted.
  if (h.symbols < 0 || h.stmts != 0 || h.links != 0 || h.exprs != 0 || h.blocks != 0 || h.first_block != 0 ||
      h.original_blocks != 0 || h.names_array_length < 1 || h.type_node_cells < 0 || h.type_node_cells % 7 != 0 ||
      h.equivalences < 0 || h.unit_kind < 0 || h.unit_kind >= sym_class_count) {
    return nullptr;
  }
  const auto need = [&](int64_t bytes) { return bytes >= 0 && static_cast<uint64_t>(bytes) <= in.left(); };
  if (!need(static_cast<int64_t>(h.symbols) * saved_symbol_bytes)) return nullptr;
  in.take(static_cast<size_t>(h.symbols) * saved_symbol_bytes, p);
  r->symbols.assign(p, p + static_cast<size_t>(h.symbols) * saved_symbol_bytes);
  if (h.names_array_length > 1) {
    const int64_t bytes = static_cast<int64_t>(h.names_array_length) - 1;
    if (!need(bytes)) return nullptr;
    in.take(static_cast<size_t>(bytes), p);
    r->names.assign(p, p + bytes);
  }
  if (h.type_node_cells > 0) {
    const int64_t bytes = 4 * (static_cast<int64_t>(h.type_node_cells) + h.symbols);
    if (!need(bytes)) return nullptr;
    in.take(static_cast<size_t>(4 * h.type_node_cells), p);
    for (int32_t i = 0; i < h.type_node_cells; ++i) r->cells.push_back(word_at(p + 4 * i));
    in.take(static_cast<size_t>(4 * h.symbols), p);
    for (int32_t i = 0; i < h.symbols; ++i) r->index.push_back(word_at(p + 4 * i));
  }
  if (!routine_ok(*r)) return nullptr;
  return r;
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
  const std::string header = version2_header();
  out.insert(out.end(), header.begin(), header.end());
  put_word(out, lib_routine_count());
  for (const auto& r : lib_routines()) {
    put_record(out, r->header);
    out.insert(out.end(), r->symbols.begin(), r->symbols.end());
    out.insert(out.end(), r->names.begin(), r->names.end());
    if (r->header.type_node_cells > 0) {
      for (int32_t w : r->cells) put_word(out, w);
      for (int32_t w : r->index) put_word(out, w);
    }
  }
  return out;
}

bool lib_read_image(const std::vector<std::uint8_t>& image) {
  reader in{image};
  const std::uint8_t* p = nullptr;
  if (!in.take(lib_header_length, p) ||
      std::memcmp(p, version2_header().data(), static_cast<size_t>(lib_header_length)) != 0) {
    return false;
  }
  if (!in.take(4, p)) return false;
  const int32_t count = word_at(p);
  // Every routine takes at least its record: a count beyond the bytes left is refused at once.
  if (count < 0 || static_cast<uint64_t>(count) * record_bytes > in.left()) return false;
  lib_routine_count() = count;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<library_routine> r = read_routine(in);
    if (r == nullptr) return false;
    lib_routines().insert(lib_routines().begin(), std::move(r));
  }
  return in.left() == 0;
}

bool lib_read_file(const std::string& path) {
  std::vector<std::uint8_t> image;
  bool readable = false;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) image.insert(image.end(), buffer, buffer + got);
    readable = std::ferror(f) == 0;
    std::fclose(f);
    count_file_open();
  }
  if (readable && lib_read_image(image)) return true;
  const std::string shown = path.empty() ? std::string(" ") : path;
  msg_report_cmdline(msg_not_a_library, cs(shown.c_str(), static_cast<int32_t>(shown.size())), cs(reject_marker),
                     false);
  rt_raise_exit_severity(1);
  return false;
}

void lib_read_files() {
  lib_routines().clear();
  name_list& list = option_cells.ipa_libraries.head != nullptr ? option_cells.ipa_libraries : option_cells.inline_libraries;
  const std::string reject(lib_header_text(lib_header_reject), lib_header_length);
  for (name_entry* e = list.head; e != nullptr; e = e->next) {
    const std::string name = trimmed_option(e->name);
    if (std::string(e->name.c, static_cast<size_t>(e->name.trimmed_length())) == reject) continue;
    if (!lib_read_file(name)) e->name.assign(cs(reject.c_str(), lib_header_length));
  }
}

void lib_write_file() {
  const option_text& target =
      option_cells.ipa_library_name.length > 0 ? option_cells.ipa_library_name : option_cells.inline_library_name;
  const std::string path = trimmed_option(target.text);
  const std::vector<std::uint8_t> image = lib_file_image();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return;
  }
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  count_file_open();
}

}  // namespace lor
