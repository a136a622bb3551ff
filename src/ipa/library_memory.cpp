#include "ipa/library_memory.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/type_cells.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct library_memory_state {
  bool initialised = false;
  std::vector<std::unique_ptr<library_routine>> routines;
  int32_t routine_count = 0;
};
library_memory_state st;

// The reject text, the version 1 header and the version 2 header, whose first 14 characters the
// file layer replaces by the data-format version.
constexpr const char* header_texts[3] = {
    "Moxley & Partners - not an inline/ipa library",
    "Moxley & Partners library Format Version  1.a",
    "--------------  lib fmt v 2 Moxley & Partners",
};
static_assert(std::char_traits<char>::length("Moxley & Partners - not an inline/ipa library") == lib_header_length);
static_assert(std::char_traits<char>::length("Moxley & Partners library Format Version  1.a") == lib_header_length);
static_assert(std::char_traits<char>::length("--------------  lib fmt v 2 Moxley & Partners") == lib_header_length);
constexpr int32_t format_setting = 3;

// The name of the routine as saved, trailing blanks dropped.
std::string name_text(counted_string name) {
  std::string s = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string saved_name_of(const library_routine& r, int32_t symbol) {
  if (symbol < 1 || symbol > r.header.symbols) return std::string();
  const std::uint8_t* image = &r.symbols[static_cast<size_t>(symbol - 1) * saved_symbol_bytes];
  if (lib_get_word(image) == sym_class_dimension_record) return std::string();
  const int32_t locator = lib_get_word(image + 96);
  const int32_t position = locator / name_locator_scale;
  const int32_t length = locator % name_locator_scale;
  if (locator <= 0 || length <= 0 || position < 1 ||
      static_cast<size_t>(position - 1 + length) > r.names.size()) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(&r.names[static_cast<size_t>(position - 1)]),
                     static_cast<size_t>(length));
}

// The routine's own saved symbol: the first of class function or subroutine.
int32_t own_symbol_of(const library_routine& r) {
  for (int32_t s = 1; s <= r.header.symbols; ++s) {
    const int32_t cls = lib_get_word(&r.symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes]);
    if (cls == sym_class_function || cls == sym_class_subroutine) return s;
  }
  return 0;
}

bool matches(const library_routine& r, const std::string& name) {
  std::string eight(r.header.name, 8);
  while (!eight.empty() && eight.back() == ' ') eight.pop_back();
  return eight == name && saved_name_of(r, own_symbol_of(r)) == name;
}

library_routine* find(counted_string name) {
  const std::string wanted = name_text(name);
  for (auto& r : st.routines) {
    if (matches(*r, wanted)) return r.get();
  }
  return nullptr;
}

bool has_left(const expression_node* n) { return operator_operand_tables.left[n->type_of_operation] != 0; }
bool has_right(const expression_node* n) { return operator_operand_tables.right[n->type_of_operation] != 0; }

}  // namespace

void lib_put_word(std::uint8_t* at, int32_t word) {
  const auto u = static_cast<std::uint32_t>(word);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

int32_t lib_get_word(const std::uint8_t* at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

void lib_encode_symbol(const symbol_record& r, std::uint8_t* image) {
  int32_t w[30] = {};
  w[0] = r.symbol_class;
  w[1] = r.number;
  w[2] = r.scope_next;
  w[3] = r.type;
  w[4] = r.shape;
  w[5] = static_cast<int32_t>(r.flags);
  w[6] = static_cast<int32_t>(r.flags2);
  w[7] = static_cast<int32_t>(r.cflags);
  w[8] = r.name;
  w[9] = r.origin;
  w[10] = r.value_expr == nullptr ? 0 : std::max(0, expr_ptr_to_num(r.value_expr, true));
  w[11] = r.value;
  w[12] = r.next_common;
  w[13] = r.length;
  w[14] = r.prev_binding;
  w[15] = r.level;
  w[16] = r.struct_def;
  w[17] = 0;  // the declaration link is an address
  w[18] = 0;  // the C type travels in the type cells
  w[19] = r.reserved19;
  w[20] = r.reserved20;
  w[21] = r.reserved21;
  w[22] = r.reserved22;
  w[23] = static_cast<int32_t>(r.pass_word_a);
  w[24] = static_cast<int32_t>(r.pass_word_b);
  w[25] = r.rank;
  w[26] = r.dims;
  w[27] = r.last_sym;
  w[28] = r.offset;
  w[29] = r.next_sym;
  if (r.symbol_class == sym_class_dimension_record) {
    for (int32_t i = 0; i < bound_pairs_per_record; ++i) {
      w[4 + 2 * i] = r.bounds[i].lower;
      w[5 + 2 * i] = r.bounds[i].upper;
    }
  }
  for (int i = 0; i < 30; ++i) lib_put_word(image + 4 * i, w[i]);
}

void lib_decode_symbol(const std::uint8_t* image, symbol_record& r) {
  int32_t w[30];
  for (int i = 0; i < 30; ++i) w[i] = lib_get_word(image + 4 * i);
  r = symbol_record{};
  r.symbol_class = w[0];
  r.number = w[1];
  r.scope_next = w[2];
  r.type = w[3];
  r.pass_word_a = w[23];
  r.pass_word_b = w[24];
  r.rank = w[25];
  r.dims = w[26];
  r.last_sym = w[27];
  r.offset = w[28];
  r.next_sym = w[29];
  r.reserved19 = w[19];
  r.reserved20 = w[20];
  r.reserved21 = w[21];
  r.reserved22 = w[22];
  if (r.symbol_class == sym_class_dimension_record) {
    for (int32_t i = 0; i < bound_pairs_per_record; ++i) r.bounds[i] = {w[4 + 2 * i], w[5 + 2 * i]};
    return;
  }
  r.shape = w[4];
  r.flags = static_cast<std::uint32_t>(w[5]);
  r.flags2 = static_cast<std::uint32_t>(w[6]);
  r.cflags = static_cast<std::uint32_t>(w[7]);
  r.name = w[8];
  r.origin = w[9];
  // The value word stays a saved expression number until the translation resolves it.
  r.value_expr = nullptr;
  r.value = w[11];
  r.next_common = w[12];
  r.length = w[13];
  r.prev_binding = w[14];
  r.level = w[15];
  r.struct_def = w[16];
}

void lib_module_init() {
  st = library_memory_state{};
  st.initialised = true;
}
bool lib_initialised() { return st.initialised; }
void library_memory_seam_reset() { st = library_memory_state{}; }

std::vector<std::unique_ptr<library_routine>>& lib_routines() { return st.routines; }
int32_t& lib_routine_count() { return st.routine_count; }
const char* lib_header_text(int32_t which) { return which >= 0 && which < 3 ? header_texts[which] : ""; }
int32_t lib_format_setting() { return format_setting; }

void lib_save_unit(counted_string name) {
  typecells_init();
  typecells_flatten_unit(nullptr);
  auto routine = std::make_unique<library_routine>();
  library_routine_record& h = routine->header;
  const std::string text = name_text(name);
  for (size_t i = 0; i < 8 && i < text.size(); ++i) h.name[i] = text[i];
  h.symbols = sym_count();
  h.symtab = {0, 1, h.symbols};
  h.names_array_length = 1;
  routine->symbols.assign(static_cast<size_t>(h.symbols) * saved_symbol_bytes, 0);
  std::string names;
  for (int32_t s = 1; s <= h.symbols; ++s) {
    symbol_record copy = *sym_fetch(s);
    if (copy.symbol_class != sym_class_dimension_record) {
      const std::string n = sym_name_string(s);
      const auto length = static_cast<int32_t>(std::min<size_t>(n.size(), name_locator_scale - 1));
      copy.pass_word_b = length == 0 ? 0 : h.names_array_length * name_locator_scale + length;
      names.append(n, 0, static_cast<size_t>(length));
      h.names_array_length += length;
    }
    lib_encode_symbol(copy, &routine->symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes]);
  }
  routine->names.assign(names.begin(), names.end());
  const int32_t own = own_symbol_of(*routine);
  h.unit_kind = own > 0 ? sym_fetch(own)->symbol_class : 0;
  if (h.names_array_length > 1) h.names = {0, 1, h.names_array_length};
  const auto& cells = typecells_cells();
  h.type_node_cells = static_cast<int32_t>(7 * cells.size());
  h.cell_table = {0, 1, h.type_node_cells};
  for (const type_node_cell& c : cells) routine->cells.insert(routine->cells.end(), c.words, c.words + 7);
  routine->index = typecells_index();
  h.cell_index = {0, 1, h.symbols};
  typecells_release();
  h.rev_inlined = switch_block.ipa_mode != 0 ? 1 : 0;
  st.routines.insert(st.routines.begin(), std::move(routine));
  ++st.routine_count;
}

bool lib_find_routine(counted_string name) { return find(name) != nullptr; }

bool lib_load_routine(counted_string name) {
  const library_routine* r = find(name);
  if (r == nullptr) return false;
  typecells_init();
  expansion_state& e = expansion();
  e.new_list_head = e.new_list_tail = nullptr;
  e.new_symbols.clear();
  e.binding_assignments.clear();
  if (r->header.ipa_only != 0 && switch_block.ipa_mode == 0) return false;
  expansion_saved_tables& saved = e.saved;
  saved = expansion_saved_tables{};
  const int32_t n = r->header.symbols;
  saved.unit_kind = r->header.unit_kind;
  saved.symbol_count = n;
  saved.first_statement = r->header.lexically_first_statement;
  saved.symbols.assign(static_cast<size_t>(n) + 1, symbol_record{});
  saved.names.assign(static_cast<size_t>(n) + 1, std::string());
  for (int32_t s = 1; s <= n; ++s) {
    symbol_record& rec = saved.symbols[static_cast<size_t>(s)];
    lib_decode_symbol(&r->symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes], rec);
    if (rec.symbol_class == sym_class_dimension_record) continue;
    saved.names[static_cast<size_t>(s)] = saved_name_of(*r, s);
    rec.pass_word_b = 0;  // the translation word, filled by the expansion
  }
  auto& cells = typecells_cells();
  cells.assign(r->cells.size() / 7, type_node_cell{});
  for (size_t i = 0; i < cells.size(); ++i) std::copy_n(&r->cells[7 * i], 7, cells[i].words);
  typecells_index() = r->index;
  typecells_rebuild_unit();
  if (e.failure) return false;
  typecells_index().clear();
  if (r->header.rev_inlined != 0) switch_block.ipa_mode = 1;
  return true;
}

bool lib_find_and_load_call(expression_node* tree) {
  if (tree == nullptr) return false;
  if (tree->type_of_operation == op_call) {
    const bool r = has_right(tree) && lib_find_and_load_call(tree->right_node());
    const expression_node* callee = tree->left_node();
    if (callee == nullptr) return r;
    const int32_t symbol = callee->right.value();
    if (symbol < 1 || symbol > sym_count()) return r;
    expansion_state& e = expansion();
    const std::string name = sym_name_string(symbol);
    e.callee_symbol = symbol;
    e.name_length = static_cast<int32_t>(std::min<size_t>(name.size(), 255));
    std::memset(e.routine_name, 0, sizeof e.routine_name);
    std::memcpy(e.routine_name, name.data(), static_cast<size_t>(e.name_length));
    if (!expansion_should_process_call(tree)) {
      expansion_report_callee(msg_not_inlined_by_request, nullptr);
      return r;
    }
    if (switch_block.ipa_mode != 0) e.reversible = true;
    if ((sym_fetch(symbol)->flags & flag_formal_parameter) != 0) {
      expansion_report_callee(msg_not_inlined_formal, nullptr);
      return r;
    }
    if (lib_load_routine(cs(e.routine_name, e.name_length))) {
      e.call_node = tree;
      return true;
    }
    return r;
  }
  if (tree->type_of_operation == op_substituted_pair) return false;
  if (has_left(tree) && lib_find_and_load_call(tree->left_node())) return true;
  return has_right(tree) && lib_find_and_load_call(tree->right_node());
}

namespace {

// Appends the label at column 20 and the value.
void dump_value(std::string& out, const char* label, int32_t value) {
  out += std::string(19, ' ') + label + std::to_string(value) + "\n";
}

}  // namespace

std::string lib_dump(int32_t level) {
  std::string out;
  for (const auto& routine : st.routines) {
    const library_routine_record& h = routine->header;
    out += std::string(14, ' ') + std::string(h.name, 8) + "\n";
    if (level < 2) continue;
    dump_value(out, " S_#equivalences = ", h.equivalences);
    dump_value(out, " S_#symbols = ", h.symbols);
    dump_value(out, " S_#stmts = ", h.stmts);
    dump_value(out, " S_#links = ", h.links);
    dump_value(out, " S_#exprs = ", h.exprs);
    dump_value(out, " S_first_block = ", h.first_block);
    dump_value(out, " S_#blocks = ", h.blocks);
    dump_value(out, " S_lexically_first_statement = ", h.lexically_first_statement);
    dump_value(out, " S_first_common_block = ", h.first_common_block);
    dump_value(out, " S_#original_blocks = ", h.original_blocks);
    dump_value(out, " S_names_array_length = ", h.names_array_length);
    dump_value(out, " S_#type_node_cells = ", h.type_node_cells);
    out.append(19, ' ');
    out += " rev_inlined = ";
    out += h.rev_inlined != 0 ? "TRUE\n" : "FALSE\n";
    const char* kind = h.unit_kind == sym_class_subroutine ? "subroutine"
                       : h.unit_kind == sym_class_function ? "function"
                                                           : "### UNDEFINED ###";
    out += std::string(" this unit is a ") + kind +
           (h.ipa_only != 0 ? ", saved routine is ipa only" : ", saved routine is not ipa only") + "\n";
    if (level < 4) continue;
    for (int32_t sym = 1; sym <= h.symbols; ++sym) {
      const std::uint8_t* image = &routine->symbols[static_cast<size_t>(sym - 1) * saved_symbol_bytes];
      const int32_t cls = lib_get_word(image);
      out += "  " + std::to_string(sym) + " class " + std::to_string(cls);
      if (cls == sym_class_structure) {
        out += ", struct_def# = " + std::to_string(lib_get_word(image + 64)) + ", 1st sym = " +
               std::to_string(lib_get_word(image + 104)) + ", last sym = " + std::to_string(lib_get_word(image + 108));
      } else {
        out += ", other = " + std::to_string(lib_get_word(image + 108)) + ", next sym = " +
               std::to_string(lib_get_word(image + 116));
      }
      out += "\n";
    }
    const std::string names(routine->names.begin(),
                            routine->names.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(80, routine->names.size())));
    out += " S_names \"" + names + "\"\n";
  }
  return out;
}

}  // namespace lor
