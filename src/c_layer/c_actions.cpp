// Cactions: the C actions' services that the parser calls (seam, see the header).
#include "c_layer/c_actions.hpp"

#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "c_types/cparser_pools.hpp"

namespace lor {
namespace {

struct symbol_entry {
  int32_t scope = 0;  // the scope level it was entered at (0 the file)
  bool is_typedef = false;
  int32_t word_a = 0;
  int32_t word_b = 0;
  int32_t word_c = 0;
};

// One open scope: the symbols entered in it, by name space and name.
using scope_names = std::unordered_map<std::string, int32_t>;

struct cactions_state {
  std::vector<symbol_entry> symbols;  // symbol n is symbols[n - 1]
  std::vector<scope_names> scopes;    // scopes[0] is the file's
  int32_t current_line = 0;
};
cactions_state st;

std::string name_key(int32_t space, counted_string name) {
  std::string key(1, static_cast<char>('0' + space));
  if (name.addr != nullptr && name.length() > 0) key.append(name.addr, static_cast<std::size_t>(name.length()));
  return key;
}

int32_t new_symbol() {
  st.symbols.push_back(symbol_entry{static_cast<int32_t>(st.scopes.size()) - 1});
  return static_cast<int32_t>(st.symbols.size());
}

symbol_entry* symbol_of(int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(st.symbols.size())) return nullptr;
  return &st.symbols[static_cast<std::size_t>(number - 1)];
}

void start_run() {
  st = cactions_state{};
  st.scopes.emplace_back();
  // The host compiler's builtin type that survives preprocessing.
  int32_t va_list = cactions_declare_name(cs("__builtin_va_list"), cactions_space_ordinary);
  symbol_of(va_list)->is_typedef = true;
  symbol_of(va_list)->word_c = cflag_typedef;
}

void ensure_started() {
  if (st.scopes.empty()) start_run();
}

}  // namespace

void cactions_unit_begin() {
  ensure_started();
  cscan_set_typedef_lookup(Cactions_istypedef);
}

void cactions_unit_end() {
  ensure_started();
  st.scopes.resize(1);
}

void cactions_scope_open() {
  ensure_started();
  st.scopes.emplace_back();
}

void cactions_scope_close() {
  ensure_started();
  if (st.scopes.size() > 1) st.scopes.pop_back();
}

void scope_leave(int32_t, int32_t, int32_t, int32_t) { cactions_scope_close(); }

int32_t cactions_scope_depth() {
  ensure_started();
  return static_cast<int32_t>(st.scopes.size()) - 1;
}

int32_t cactions_declare_name(counted_string name, int32_t space) {
  ensure_started();
  scope_names& scope = st.scopes.back();
  std::string key = name_key(space, name);
  auto found = scope.find(key);
  if (found != scope.end()) return found->second;
  int32_t number = new_symbol();
  scope.emplace(std::move(key), number);
  return number;
}

int32_t cactions_new_symbol() {
  ensure_started();
  return new_symbol();
}

int32_t cactions_new_anonymous_symbol() { return cactions_new_symbol(); }

void cactions_declare_symbol(int32_t symbol, c_type_node*&, int32_t& word_a, int32_t& word_b, int32_t& word_c,
                             std::uint8_t, int32_t, expression_node*, int32_t, int32_t only_check) {
  symbol_entry* entry = symbol_of(symbol);
  if (entry == nullptr || only_check != 0) return;
  entry->is_typedef = (word_c & cflag_typedef) != 0;
  entry->word_a = word_a;
  entry->word_b = word_b;
  entry->word_c = word_c;
}

bool Cactions_istypedef(counted_string name, cscan_typedef_info& info) {
  ensure_started();
  std::string key = name_key(cactions_space_ordinary, name);
  for (auto scope = st.scopes.rbegin(); scope != st.scopes.rend(); ++scope) {
    auto found = scope->find(key);
    if (found == scope->end()) continue;
    const symbol_entry* entry = symbol_of(found->second);
    if (entry == nullptr || !entry->is_typedef) return false;
    info.symbol = found->second;
    info.type = nullptr;
    info.attributes_a = entry->word_a;
    info.attributes_b = entry->word_b;
    info.attributes_c = entry->word_c & ~(cflag_typedef | cflag_tag_unnamed);
    return true;
  }
  return false;
}

bool cactions_symbol_in_current_scope(int32_t symbol) {
  const symbol_entry* entry = symbol_of(symbol);
  return entry != nullptr && entry->scope == cactions_scope_depth();
}

void cactions_remember_parameters() {}
void cactions_restore_parameters() {}
void cactions_note_tag_declaration(c_type_node*) {}
void cactions_main_program() {}
void cactions_asm_definition(expression_node*) {}

void ctype_specifier_bits(int32_t, int32_t word_a, int32_t word_b, int32_t word_c, std::uint32_t& qualifiers) {
  struct bit_map {
    int32_t word;  // 0 A, 1 B, 2 C
    std::uint32_t specifier;
    std::uint32_t qualifier;
  };
  static constexpr bit_map map[] = {
      {2, cflag_const, 0x1},          {0, flag_volatile, 0x2},      {0, flag_signed, 0x4},
      {2, cflag_unsigned, 0x8},       {2, cflag_register, 0x10},     {2, cflag_static, 0x20},
      {2, cflag_extern, 0x40},        {1, flags2_globaldef, 0x80},    {1, flags2_globalref, 0x100},
      {1, flags2_globalvalue, 0x200},  {1, flags2_noshare, 0x400},     {1, flags2_readonly, 0x800},
      {1, flags2_align, 0x1000},       {1, flags2_variant_struct, 0x2000},
      {1, flags2_variant_union, 0x4000}, {2, cflag_restrict, 0x8000},
  };
  const int32_t words[3] = {word_a, word_b, word_c};
  for (const bit_map& m : map) {
    if ((static_cast<std::uint32_t>(words[m.word]) & m.specifier) != 0) qualifiers |= m.qualifier;
  }
}

expression_node* cexpr_build_operator(expression_node*, int32_t, expression_node*, c_type_node**) { return nullptr; }
expression_node* cexpr_list_append(expression_node* list, expression_node*) { return list; }
expression_node* cexpr_list_append_tail(expression_node* list, expression_node*) { return list; }

void citer_push_loop_context(int32_t, int32_t) {}
void cside_emit_pending_directives(token_record*) {}

void cstmt_set_current_line(int32_t line) { st.current_line = line; }
int32_t cstmt_current_line() { return st.current_line; }

void cactions_reset() { start_run(); }

void cactions_module_reset() { st = cactions_state{}; }

}  // namespace lor
