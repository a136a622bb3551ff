// Cpdata: the source line map, declaration lines, the member-alignment stack and the first-line flag.
#include "c_layer/cpdata.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/switch_block.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

// The integer cell of the STRUCT_ALIGN option, and the member alignment when it is not given: the
// host aligns members naturally up to 16 bytes (long double), so the cap is 16, not 8.
constexpr int32_t struct_align_cell = 47;
constexpr int32_t struct_align_default = 16;
constexpr int32_t decl_lines_growth = 500;

struct line_directive_record {
  int32_t first_line = 0;
  int32_t offset = 0;
  std::string name;
};

struct cpdata_state {
  bool initialised = false;
  std::vector<line_directive_record> entries;  // in the order added
  // Whether the entries' first lines rise, so that a lookup may search them by halves; entries
  // added out of order fall back to the scan from the head, which gives the same answer.
  bool entries_rising = true;
  // decl_lines[s - 1] is the declaration line of symbol s; its size is the capacity.
  std::vector<int32_t> decl_lines;
  std::array<int32_t, member_alignment_stack_size> alignment{};
  int32_t alignment_depth = 1;  // 1 to 100; alignment[depth - 1] is current
  bool first_line_pending = false;
};
cpdata_state st;

int32_t clamp_to_int32(std::int64_t v) {
  return static_cast<int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

const line_directive_record& entry_in_force(int32_t line) {
  if (st.entries_rising) {
    // The first entry whose successor starts after the line: the one before the first entry that
    // starts after it (the first entry when that is the first; the last when there is none).
    auto after = std::upper_bound(st.entries.begin() + 1, st.entries.end(), line,
                                  [](int32_t l, const line_directive_record& e) { return l < e.first_line; });
    return *(after - 1);
  }
  for (std::size_t k = 0; k + 1 < st.entries.size(); ++k) {
    if (st.entries[k + 1].first_line > line) return st.entries[k];
  }
  return st.entries.back();
}

void restart_alignment_stack() {
  st.alignment.fill(0);
  st.alignment_depth = 1;
  st.alignment[0] = member_alignment_start_value();
}

}  // namespace

// --- The line map. ---

void srcline_add(int32_t first_line, int32_t offset, counted_string name) {
  int32_t length = name.length();
  if (length < 0 || name.addr == nullptr) length = 0;
  length = std::min(length, srcline_name_field_length - 1);
  if (!st.entries.empty() && first_line < st.entries.back().first_line) st.entries_rising = false;
  st.entries.push_back(
      {first_line, offset, std::string(name.addr != nullptr ? name.addr : "", static_cast<std::size_t>(length))});
}

void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length) {
  if (st.entries.empty()) {
    source_line = line;
    str_assign(name, name_size, "  ", 2);
    name_length = 2;
    return;
  }
  const line_directive_record& e = entry_in_force(line);
  source_line = clamp_to_int32(std::int64_t{line} + e.offset);
  const auto length = static_cast<int32_t>(e.name.size());
  str_assign(name, name_size, e.name.data(), length);
  name_length = length;
}

void srcline_clear() {
  st.entries.clear();
  st.entries_rising = true;
}

int32_t srcline_count() { return static_cast<int32_t>(st.entries.size()); }

namespace {
// The input name as the input-file entry keeps it.
std::string input_entry_name() {
  const auto& input = switch_block.input_file_name;
  int32_t length = 0;
  while (length < input.size && length < srcline_input_name_limit && input.c[length] != ' ') ++length;
  return std::string(input.c, static_cast<std::size_t>(length));
}
}  // namespace

void srcline_add_input_file() {
  const std::string name = input_entry_name();
  srcline_add(0, 0, cs(name.c_str(), static_cast<int32_t>(name.size())));
}

std::string srcline_marked_source_name() {
  if (st.entries.size() < 2 || st.entries.front().first_line != 0 || st.entries.front().name != input_entry_name()) {
    return std::string();
  }
  return st.entries[1].name;
}

void srcline_start_file() {
  srcline_clear();
  // The declaration lines are physical lines of the file read before: in this one they would name
  // other lines (a compiler temporary that takes the number of one of its symbols would get a line
  // directive of that file's line map, or none that the compiler accepts).
  std::fill(st.decl_lines.begin(), st.decl_lines.end(), symbol_decl_line_none);
  srcline_add_input_file();
  restart_alignment_stack();
}

// --- Declaration lines. ---

void symbol_decl_line_set(int32_t symbol, int32_t line) {
  if (symbol < 1) return;
  if (symbol > static_cast<int32_t>(st.decl_lines.size())) {
    const std::int64_t capacity = std::int64_t{symbol} / decl_lines_growth * decl_lines_growth + decl_lines_growth;
    st.decl_lines.resize(static_cast<std::size_t>(capacity), symbol_decl_line_none);
  }
  st.decl_lines[static_cast<std::size_t>(symbol - 1)] = line;
}

int32_t symbol_decl_line(int32_t symbol) {
  if (symbol < 1 || symbol > static_cast<int32_t>(st.decl_lines.size())) return symbol_decl_line_none;
  return st.decl_lines[static_cast<std::size_t>(symbol - 1)];
}

int32_t symbol_decl_lines_capacity() { return static_cast<int32_t>(st.decl_lines.size()); }

void symbol_decl_lines_release(int32_t from_count, int32_t to_count) {
  const int32_t last = std::min(to_count, symbol_decl_lines_capacity());
  for (int32_t s = std::max(from_count, 0) + 1; s <= last; ++s)
    st.decl_lines[static_cast<std::size_t>(s - 1)] = symbol_decl_line_none;
}

// --- The member-alignment stack. ---

int32_t member_alignment_start_value() {
  if (switch_block.member_alignment_one != 0) return 1;
  const option_cells_type& c = option_cells;
  if (c.int_state[struct_align_cell] == cell_given && c.int_value[struct_align_cell] >= 1)
    return c.int_value[struct_align_cell];
  return struct_align_default;
}

void member_alignment_set(int32_t alignment) {
  st.alignment[static_cast<std::size_t>(st.alignment_depth - 1)] = alignment;
}

void member_alignment_push() {
  if (st.alignment_depth >= member_alignment_stack_size) return;
  const int32_t current = member_alignment_current();
  ++st.alignment_depth;
  member_alignment_set(current);
}

void member_alignment_pop() {
  if (st.alignment_depth > 1) --st.alignment_depth;
}

int32_t member_alignment_current() { return st.alignment[static_cast<std::size_t>(st.alignment_depth - 1)]; }
int32_t member_alignment_depth() { return st.alignment_depth; }

// --- The first-line flag. ---

bool cpdata_first_line_pending() { return st.first_line_pending; }
void cpdata_first_line_clear() { st.first_line_pending = false; }

// --- Life. ---

void cpdata_module_init() {
  cpdata_symbol_types_module_init();
  st.initialised = true;
  st.decl_lines.assign(symbol_decl_lines_initial_capacity, symbol_decl_line_none);
  restart_alignment_stack();
  st.first_line_pending = true;
  srcline_clear();
}

bool cpdata_initialised() { return st.initialised; }

void cpdata_module_reset() {
  st = cpdata_state{};
  st.alignment[0] = struct_align_default;
}

}  // namespace lor
