// Cactions: unit boundaries, block scopes, carried symbols and the typedef test (see the header).
#include "c_layer/c_actions.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_region_options.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/name_table.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// A type node that names a carried symbol: through its typedef mark or as its tag.
struct type_reference {
  bool typedef_mark = false;
  c_type_node* node = nullptr;
};

// One symbol carried into the next unit: its saved record, its chain, the nodes naming it.
struct carried_symbol {
  symbol_record saved{};
  c_type_node* chain = nullptr;
  std::vector<type_reference> references;
  bool referenced_by_type = false;
  int32_t new_number = 0;
};

struct c_actions_state {
  bool initialised = false;
  int32_t base_mark = 0;
  std::vector<int32_t> closed_scopes;  // the symbols of the block scopes closed in the unit
  int32_t saved_head = 0;
  bool main_program = false;
  bool ipa_unbound = false;  // a name was given up for an external symbol (read by the IPA phase)
  std::map<int32_t, carried_symbol> carry;  // keyed by the old symbol number
};
c_actions_state st;

int32_t& unit_start_mark() { return symtab_cells().c_layer_marks[0]; }
int32_t& unit_begin_count() { return symtab_cells().c_layer_marks[1]; }
int32_t& parse_time_limit() { return symtab_cells().kept_symbol_count; }

bool is_external(const symbol_record& r) {
  return (r.cflags & cflag_extern) != 0 || r.level == 0 || r.symbol_class == sym_class_external_function;
}

void bind_name_to(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  if (r->name < 0) return;
  const int32_t bound = nt_get_value(r->name);
  if (bound == symbol) return;
  r->prev_binding = bound > 0 ? bound : 0;
  nt_set_value(r->name, symbol);
  sym_put(r);
}

// The symbol that the name is bound to in the name space; 0 none.
int32_t bound_symbol(counted_string name, int32_t space) {
  int32_t number = 0;
  return sym_lookup_text(name, number, 0, space);
}

// --- Carrying symbols across units. ---

void collect(int32_t symbol, int32_t mark);

// The symbols a chain refers to above the mark, with the nodes that name them.
void collect_chain(c_type_node* chain, int32_t mark) {
  for (c_type_node* n = chain; n != nullptr; n = n->next) {
    if (n->typedef_symbol > mark) {
      collect(n->typedef_symbol, mark);
      st.carry[n->typedef_symbol].references.push_back({true, n});
      st.carry[n->typedef_symbol].referenced_by_type = true;
    }
    switch (n->kind) {
      case ctype_struct:
      case ctype_union:
      case ctype_enum:
        if (n->tag_or_count > mark) {
          collect(n->tag_or_count, mark);
          st.carry[n->tag_or_count].references.push_back({false, n});
          st.carry[n->tag_or_count].referenced_by_type = true;
        }
        break;
      case ctype_function:
        if ((n->node_flags & ctype_flag_prototype) != 0) {
          for (c_type_node* p = n->params; p != nullptr; p = p->next) collect_chain(p->parameter_type, mark);
        }
        break;
      default: break;
    }
  }
}

void collect(int32_t symbol, int32_t mark) {
  if (symbol <= mark || symbol > sym_count() || st.carry.count(symbol) != 0) return;
  carried_symbol& entry = st.carry[symbol];
  const symbol_record* r = sym_fetch(symbol);
  entry.saved = *r;
  entry.chain = ctype_of_symbol(symbol, true);
  if (r->symbol_class != sym_class_dimension_record && r->shape == 1 && r->dims > 0) {
    for (int32_t d = r->dims; d > mark && d <= sym_count();) {
      collect(d, mark);
      const symbol_record* dim = sym_fetch(d);
      for (const bound_pair& b : dim->bounds) {
        collect(b.lower, mark);
        collect(b.upper, mark);
      }
      if (dim->symbol_class != sym_class_dimension_record) break;
      d = dim->type;
    }
  }
  collect_chain(entry.chain, mark);
}

// The new number of a carried symbol; the number itself when it was not carried.
int32_t renumbered(int32_t old_number, bool& found) {
  auto it = st.carry.find(old_number);
  found = it != st.carry.end();
  return found ? it->second.new_number : old_number;
}

void cut_file_chain_at_mark(int32_t mark) {
  scope_record* file = outermost_scope();
  if (file == nullptr) return;
  int32_t n = file->chain_head;
  while (n > mark) {
    symbol_record* r = sym_fetch(n);
    if (r->symbol_class != sym_class_dimension_record) sym_unbind_name(n);
    n = r->scope_next;
  }
  file->chain_head = n;
}

void cunit_carry_symbols(int32_t mark) {
  sym_new_generation(0, 0, 0);
  st.carry.clear();
  scope_record* file = outermost_scope();
  if (file == nullptr) return;
  for (int32_t n = file->chain_head; n > mark;) {
    const symbol_record* r = sym_fetch(n);
    const bool wanted = (r->cflags & cflag_extern) != 0 || r->symbol_class == sym_class_external_function;
    if (wanted && r->prev_binding < 1) collect(n, mark);
    n = r->scope_next;
  }
  for (int32_t n = file->chain_head; n > mark;) {
    const symbol_record* r = sym_fetch(n);
    if (st.carry.count(n) == 0 && r->name >= 0 && r->symbol_class != sym_class_dimension_record) {
      sym_unbind_name(n);
    }
    n = r->scope_next;
  }
  if (st.carry.empty()) {
    cut_file_chain_at_mark(mark);
    return;
  }
  // The carried symbols are unbound here; they are bound again under their new numbers.
  for (auto& [old_number, entry] : st.carry) {
    if (entry.saved.symbol_class != sym_class_dimension_record) sym_unbind_name(old_number);
  }
  sym_release_above(mark, false);
  for (auto& [old_number, entry] : st.carry) {
    symbol_record* r = sym_new(0, false);
    const int32_t number = r->number;
    const int32_t next = r->scope_next;
    const int32_t stamp = r->stamp;
    *r = entry.saved;
    r->number = number;
    r->scope_next = next;
    r->stamp = stamp;
    r->level = 0;
    r->prev_binding = 0;
    sym_put(r);
    entry.new_number = number;
    if (r->symbol_class != sym_class_dimension_record) bind_name_to(number);
  }
  for (auto& [old_number, entry] : st.carry) {
    ctype_set_for_symbol(entry.new_number, entry.chain, true);
    for (const type_reference& ref : entry.references) {
      if (ref.typedef_mark) {
        ref.node->typedef_symbol = entry.new_number;
      } else {
        ref.node->tag_or_count = entry.new_number;
      }
    }
  }
  // Dimension links and bound symbols of carried arrays follow the new numbers.
  for (auto& [old_number, entry] : st.carry) {
    symbol_record* r = sym_fetch(entry.new_number);
    bool found = false;
    if (r->symbol_class != sym_class_dimension_record && r->shape == 1 && r->dims > mark) {
      const int32_t dims = renumbered(r->dims, found);
      if (!found) {
        msg_report_p1(msg_internal_error, cs("cannot find dim_sym_index"));
      } else {
        r->dims = dims;
      }
    }
    if (r->symbol_class == sym_class_dimension_record) {
      if (r->type > mark) {
        const int32_t next_dim = renumbered(r->type, found);
        if (!found) {
          msg_report_p1(msg_internal_error, cs("cannot find dim_sym_index"));
        } else {
          r->type = next_dim;
        }
      }
      for (bound_pair& b : r->bounds) {
        if (b.lower > mark) b.lower = renumbered(b.lower, found);
        if (b.upper > mark) b.upper = renumbered(b.upper, found);
      }
    }
    sym_put(r);
  }
  st.carry.clear();
  unit_start_mark() = sym_count();
}

// --- Flattening block scopes. ---

void symbol_name_text(int32_t symbol, std::vector<char>& buffer, counted_string& name) {
  buffer.resize(static_cast<std::size_t>(std::max(sym_name_buffer_length(), 64)));
  int32_t length = 0;
  sym_name(symbol, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  name = cs(buffer.data(), length);
}

void cunit_flatten_scopes() {
  std::vector<int32_t> kept;
  std::vector<char> buffer;
  for (int32_t symbol : st.closed_scopes) {
    const symbol_record* r = sym_fetch(symbol);
    if (r->symbol_class == sym_class_dimension_record) {
      kept.push_back(symbol);
      continue;
    }
    counted_string name;
    symbol_name_text(symbol, buffer, name);
    int32_t other = 0;
    switch (cunit_flatten_status(name, symbol, other, name.length() > 0)) {
      case flatten_name_free:
        bind_name_to(symbol);
        {
          symbol_record* w = sym_fetch(symbol);
          w->prev_binding = 0;
          sym_put(w);
        }
        kept.push_back(symbol);
        break;
      case flatten_name_taken: {
        symbol_record* w = sym_fetch(symbol);
        w->prev_binding = 0;
        w->name = name_none;
        sym_put(w);
        sym_ensure_name(symbol);
        kept.push_back(symbol);
        break;
      }
      case flatten_duplicate_external: break;  // the external symbol of that name stands for it
      default: kept.push_back(symbol); break;
    }
  }
  st.closed_scopes.clear();
  if (kept.empty()) return;
  scope_record* scope = current_scope();
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    symbol_record* r = sym_fetch(kept[i]);
    r->scope_next = kept[i + 1];
    sym_put(r);
  }
  symbol_record* last = sym_fetch(kept.back());
  last->scope_next = scope != nullptr ? scope->chain_head : 0;
  sym_put(last);
  if (scope != nullptr) scope->chain_head = kept.front();
}

void create_predefined_names() {
  // The host compiler's builtin type that survives preprocessing: an array of one structure
  // __va_list_tag. Neither is declared in the output.
  const counted_string va_list = cs("__builtin_va_list");
  if (bound_symbol(va_list, ns_ordinary) != 0) return;
  c_type_node* chain = ctag_builtin_va_list_chain();
  int32_t number = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(va_list, number, r, 0, ns_ordinary);
  r->cflags |= cflag_typedef;
  r->symbol_class = sym_class_variable;
  r->ctype = chain;
  sym_put(r);
  ctype_set_for_symbol(number, chain, true);
}

// The unit's flow source statement and its root block, current from now on.
void start_unit_statements() {
  current_unit_globals_type& unit = current_unit_globals;
  block_record* root = block_new_record();
  root->block_kind = block_kind_unit;
  unit.root_block = root;
  unit.current_block = root;
  cstmt_set_current_block(root);
  statement_record* source = nullptr;
  stmt_new_linked(source, stmt_kind_flow_source, nullptr, nullptr, nullptr, 0);
  source->block = root;
  unit.flow_source = source;
  unit.first_statement = unit.last_statement = source;
}

// The routine's chain, when it equals word for word the copy its prototype record keeps in the
// run's pool, becomes that copy: the hand-back would otherwise make a second one for every
// function of the file.
// The parameter tokens that the unit's function nodes of the chain hold are the unit's and end
// with it (as every copy in the run's pool has them).
void drop_unit_parameter_tokens(c_type_node* chain) {
  for (c_type_node* n = chain; n != nullptr; n = n->next) {
    if (n->kind != ctype_function || !ctype_node_is_local(n)) continue;
    n->parameter_tokens = ctype_parameter_tokens_kept(n, true);
    if ((n->node_flags & ctype_flag_prototype) != 0) drop_unit_parameter_tokens(n->params);
  }
}

void share_prototype_copy(int32_t routine) {
  if (routine < 1 || routine > sym_count()) return;
  c_type_node* chain = ctype_of_symbol(routine, false);
  if (chain == nullptr || chain->kind != ctype_function || !ctype_chain_has_local_node(chain)) return;
  const c_prototype_record* record = cproto_of_function_node(chain);
  if (record == nullptr || record->function_type == nullptr || ctype_chain_has_local_node(record->function_type))
    return;
  drop_unit_parameter_tokens(chain);
  if (ctype_chains_identical(chain, record->function_type)) ctype_set_for_symbol(routine, record->function_type, true);
}

}  // namespace

// --- Units. ---

void cunit_start() {
  cscan_set_typedef_lookup(c_actions_is_typedef_name);
  cscan_set_pragma_line_processor(pragma_line_process);
  // The previous routine's parameter and body scopes (deeper ones only after a syntax error).
  while (current_scope_level() > 0) scope_leave(0, false, false, false);
  const int32_t count_before = sym_count();
  const int32_t mark = unit_start_mark();
  pragma_unit_start();
  ptr_prune_pairs(mark);
  if (switch_block.keep_file_scope_symbols != 0) {
    cunit_carry_symbols(mark);
    if (sym_count() > 0) sym_release_above(unit_start_mark(), true);
  } else {
    // Only the file scope is open, and its chain is newest first: cut at the mark, it holds no
    // symbol above it, so the release need not walk the whole chain.
    cut_file_chain_at_mark(mark);
    if (sym_count() > 0) sym_release_above_unchained(unit_start_mark(), true);
  }
  sym_new_generation(0, 0, 0);
  st.closed_scopes.clear();
  st.saved_head = 0;
  c_statement_actions_module_init();
  cinit_unit_start();
  c_loop_actions_module_init();  // no loop or switch context is open
  c_tags_unit_reset();
  share_prototype_copy(unit_start_mark());
  cpdata_unit_end();
  create_predefined_names();
  unit_start_mark() = sym_count();
  parse_time_limit() = sym_count();
  unit_begin_count() = sym_count();
  symbol_decl_lines_release(sym_count(), count_before);
  current_unit_globals.unit_first_line = current_unit_globals.unit_last_line + 1;
  start_unit_statements();
  c_region_options_unit_start();
}

void cunit_end() {
  cdecl_flush_pending_directives();
  if (!st.closed_scopes.empty()) cunit_flatten_scopes();
  ctype_table_build();
  parse_time_limit() = unit_start_mark();
  sym_name_unnamed();
  parse_time_limit() = sym_count();
  st.base_mark = sym_count();
  current_unit_globals.unit_last_line = cscan_current_line();
  for (int32_t n = unit_begin_count() + 1; n <= sym_count(); ++n) {
    const symbol_record* r = sym_fetch(n);
    if (r->symbol_class == sym_class_variable && r->level == 0 && (r->cflags & cflag_typedef) == 0)
      ptr_note_address_taken_symbol(n);
  }
  ptr_set_alias_level(opt_take_value(101));
  current_unit_globals_type& unit = current_unit_globals;
  if (unit.root_block != nullptr && unit.root_block->block_first == nullptr) {
    // A unit without statements: the flow source is its only statement.
    unit.root_block->block_first = unit.root_block->block_last = unit.flow_source;
    unit.first_statement = unit.last_statement = unit.flow_source;
  }
  // An array used as a value gives its address away without '&'.
  ptr_note_decayed_arrays(unit.first_statement, unit.last_statement);
  if (c_error_count() == 0) {
    cinit_wrap_pending_loops();
    c_region_options_unit_end();
    flow_order_preds();
  }
}

int32_t cunit_start_mark() { return unit_start_mark(); }
int32_t cunit_base_mark() { return st.base_mark; }

void cunit_mark_main() {
  st.main_program = true;
  std::vector<char> buffer;
  for (int32_t n = 1; n <= sym_count(); ++n) {
    const symbol_record* r = sym_fetch(n);
    if (r->symbol_class != sym_class_function) continue;
    counted_string name;
    symbol_name_text(n, buffer, name);
    if (name.length() == 4 && std::equal(name.addr, name.addr + 4, "main")) continue;
    symbol_record* w = sym_fetch(n);
    w->symbol_class = sym_class_main_program;
    sym_put(w);
    sym_live_unit().unit_class = sym_class_main_program;
    return;
  }
}

bool cunit_main_program_flag() { return st.main_program; }

int32_t cunit_new_symbol() { return sym_new(0, false)->number; }

void cunit_unbind(int32_t symbol) {
  sym_unbind_name(symbol);
  symbol_record* r = sym_fetch(symbol);
  r->name = name_none;
  r->prev_binding = 0;
  sym_put(r);
}

int32_t cunit_flatten_status(counted_string name, int32_t symbol, int32_t& other, bool look) {
  const symbol_record* r = sym_fetch(symbol);
  const int32_t c = r->symbol_class;
  if (c == sym_class_dimension_record) return flatten_name_free;
  if (c == sym_class_structure_field) return flatten_structure_field;
  int32_t space = -1;
  if (c == sym_class_default || c == sym_class_structure || c == sym_class_enum_tag) {
    space = ns_tags;
  } else if (c == sym_class_external_function || c == sym_class_intrinsic || c == sym_class_variable ||
             c == sym_class_constant) {
    space = ns_ordinary;
  }
  if (space < 0 || !look || name.length() <= 0) return flatten_name_free;
  int32_t found = bound_symbol(name, space);
  if (found == 0 || found == symbol) return flatten_name_free;
  const bool mine_external = is_external(*r);
  const symbol_record* f = sym_fetch(found);
  if (mine_external && is_external(*f)) {
    other = found;
    return flatten_duplicate_external;
  }
  if (!mine_external && !is_external(*f)) {
    other = found;
    return c == sym_class_default ? flatten_duplicate_external : flatten_name_taken;
  }
  if (!mine_external) {
    other = found;
    return flatten_name_taken;
  }
  // This one is external and the found one is not: the found one gives up the name.
  cunit_unbind(found);
  st.ipa_unbound = st.ipa_unbound || switch_block.inline_ipa_mode != 0;
  found = bound_symbol(name, space);
  if (found == 0 || found == symbol) return flatten_name_free;
  if (sym_fetch(found)->level == 1) {
    cunit_unbind(found);
    found = bound_symbol(name, space);
    if (found == 0 || found == symbol) return flatten_name_free;
  }
  other = found;
  return flatten_duplicate_external;
}

// --- Scopes. ---

void cscope_open() { scope_enter(0); }

void cscope_close() {
  if (current_scope_level() == 2) return;
  scope_record* scope = current_scope();
  if (scope == nullptr || scope->level == 0) return;
  std::vector<int32_t> chain;
  for (int32_t n = scope->chain_head; n != 0; n = sym_fetch(n)->scope_next) chain.push_back(n);
  scope_leave(0, false, false, false);
  st.closed_scopes.insert(st.closed_scopes.end(), chain.begin(), chain.end());
}

void cscope_save_head() {
  const scope_record* scope = current_scope();
  st.saved_head = scope != nullptr ? scope->chain_head : 0;
}

void cscope_restore_head() {
  scope_record* scope = current_scope();
  if (scope == nullptr) return;
  scope->chain_head = st.saved_head;
  for (int32_t n = st.saved_head; n != 0; n = sym_fetch(n)->scope_next) {
    symbol_record* r = sym_fetch(n);
    r->level = scope->level;
    sym_put(r);
    if (r->symbol_class != sym_class_dimension_record) bind_name_to(n);
  }
}

bool cscope_is_current(int32_t symbol) {
  return symbol >= 1 && symbol <= sym_count() && sym_fetch(symbol)->level == current_scope_level();
}

// --- Symbols. ---

int32_t c_actions_declare_name(counted_string name, int32_t space) {
  int32_t number = 0;
  if (space == c_actions_space_tag && bound_symbol(name, space) != 0) return bound_symbol(name, space);
  symbol_record* record = nullptr;
  sym_find_or_create(name, number, record, name.length(), space);
  return number;
}

bool c_actions_is_typedef_name(counted_string name, cscan_typedef_info& info) {
  const int32_t symbol = bound_symbol(name, ns_ordinary);
  if (symbol == 0) return false;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->cflags & cflag_typedef) == 0) return false;
  info.symbol = symbol;
  info.type = r->ctype;
  info.attributes_a = static_cast<int32_t>(r->flags);
  info.attributes_b = static_cast<int32_t>(r->flags2);
  info.attributes_c = static_cast<int32_t>(r->cflags & ~(cflag_typedef | cflag_tag_unnamed));
  return true;
}

void c_actions_asm_definition(expression_node*) {}

void cside_emit_pending_directives(token_record* statement) {
  if (statement != nullptr) csideeffects_flush_directives(&statement->extra().fragment);
}

void c_actions_module_init() {
  st = c_actions_state{};
  st.initialised = true;
  // The C front end's other modules, in this order: statement actions, statement builders,
  // iteration actions, expression actions, side effects, type utilities, the pragma keyword
  // table, front-end context.
  c_statement_actions_module_init();
  cinit_module_init();
  c_statement_fragments_module_init();
  c_loop_actions_module_init();
  c_expression_actions_module_init();
  csideeffects_module_init();
  ctypeutil_module_init();
  pragma_keywords_init();
  c_region_options_module_init();
}

bool c_actions_initialised() { return st.initialised; }

void c_actions_module_reset() { st = c_actions_state{}; }

}  // namespace lor
