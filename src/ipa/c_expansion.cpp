/*
 * Carries the symbols of a saved C routine over into the caller during an expansion in line, and
 * ties the call's arguments to the routine's formals. cexp_translate_symbol asks
 * cexp_address_status how a saved name stands in the caller, then reuses the visible symbol or
 * makes a new one, copying or matching structure fields and enumerators on the way.
 * cexp_bind_formals creates the result temporary and decides for each argument between plain
 * substitution and an assignment. The shared state is expansion() and the pass_word_b of each
 * saved symbol, which holds its caller counterpart. Refusals are signalled through
 * expansion().failure, so callers must test it after a zero or a true result.
 */
#include "ipa/c_expansion.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/data_structure.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/symbol_translation.hpp"
#include "ipa/type_cells.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {

namespace {

bool initialised = false;

constexpr std::uint32_t usage_stored = 0x4;  // the formal is stored into or its address is taken

// A symbol counts as global when it is extern, at file scope, or an external function.
bool global(const symbol_record& r) {
  return (r.cflags & cflag_extern) != 0 || r.level == 0 || r.symbol_class == sym_class_external_function;
}

// Zero is taken by the callers to mean that the name is not visible in that name space.
int32_t lookup(counted_string name, int32_t space) {
  int32_t number = 0;
  return sym_lookup_text(name, number, 0, space);
}

// In a saved record pass_word_b is the caller's symbol number; zero stands both for a symbol not
// yet translated and for one with no saved record.
int32_t translation_of(int32_t saved) {
  const symbol_record* r = symbol_translation_saved_symbol(saved);
  return r != nullptr ? static_cast<int32_t>(r->pass_word_b) : 0;
}
void set_translation(int32_t saved, int32_t caller) {
  if (symbol_record* r = symbol_translation_saved_symbol(saved)) r->pass_word_b = caller;
}

// On the caller's side the same words run the other way: pass_word_a is the callee and pass_word_b
// a saved number. Copied fields and enumerators record their saved tag here, whereas matched ones
// record their own saved counterpart.
void back_reference(symbol_record* r, int32_t saved) {
  r->pass_word_a = expansion().callee_symbol;
  r->pass_word_b = saved;
  if (expansion().reversible) r->flags |= flag_ipa_copy;
}

// A symbol for a member of a copied definition: a named one is made even where the name exists
// (it then shares the existing symbol's name handle).
symbol_record* new_member(int32_t saved, int32_t space) {
  int32_t length = 0;
  const char* name = symbol_translation_saved_name(saved, length);
  int32_t number = 0;
  symbol_record* r = nullptr;
  // A false result means the name was already there and r is that older symbol. Only its name
  // handle is borrowed; the member gets a record of its own, so the caller's symbol is not
  // overwritten.
  if (length > 0 && !sym_find_or_create(cs(name, length), number, r, length, space)) {
    const int32_t handle = r->name;
    r = sym_new(0, false);
    r->name = handle;
  } else if (length == 0) {
    r = sym_new(0, false);
  }
  cexp_note_new_symbol(r->number);
  return r;
}

// The routine's prototype in force for the run ends in "...".
bool variable_arguments(const char* name, int32_t length) {
  const c_prototype_record* p = cproto_find(name, length);
  for (const prototype_param_node* q = p != nullptr ? p->parameters : nullptr; q != nullptr; q = q->next) {
    if (q->name_length == 3 && std::strncmp(q->name, "...", 3) == 0) return true;
  }
  return false;
}

// Whether a parameter or local of the saved routine has a type that names the saved symbol, on
// its own chain or a typedef's, a prototype's parameters included (while the cells are loaded).
bool own_variables_name_type(int32_t target) {
  // Walks type cells with a work list instead of recursion. Cell and symbol numbers count from 1,
  // and word 6 leads to the next cell of a chain. In a parameter entry word 2 starts the
  // parameter's type; in other cells word 3 is the symbol named, whose own chain is followed too.
  const std::vector<type_node_cell>& cells = type_cells_cells();
  const std::vector<int32_t>& index = type_cells_index();
  const auto chain_of = [&](int32_t symbol) {
    return symbol >= 1 && static_cast<size_t>(symbol) <= index.size() ? index[static_cast<size_t>(symbol - 1)] : 0;
  };
  std::vector<char> seen(cells.size() + 1, 0);
  std::vector<std::pair<int32_t, bool>> work;  // cell, whether a parameter-entry cell
  for (int32_t n = 1; n <= expansion().saved.symbol_count; ++n) {
    const symbol_record* r = symbol_translation_saved_symbol(n);
    // Level 0 symbols are left out, so a file-level declaration that merely mentions the type does
    // not count against the routine.
    if (r != nullptr && r->level > 0 && r->symbol_class != sym_class_dimension_record) work.emplace_back(chain_of(n), false);
  }
  while (!work.empty()) {
    const auto [cell, entry] = work.back();
    work.pop_back();
    // Chain ends (0) and bad numbers are dropped here, and the seen mark makes the walk end even
    // when chains share cells or lead back to themselves.
    if (cell < 1 || static_cast<size_t>(cell) > cells.size() || seen[static_cast<size_t>(cell)] != 0) continue;
    seen[static_cast<size_t>(cell)] = 1;
    const int32_t* w = cells[static_cast<size_t>(cell - 1)].words;
    work.emplace_back(w[6], entry);
    if (entry) {
      work.emplace_back(w[2], false);
      continue;
    }
    if (w[3] == target) return true;
    if (w[3] > 0) work.emplace_back(chain_of(w[3]), false);
    if (w[0] == static_cast<int32_t>(ctype_function) && (static_cast<std::uint32_t>(w[5]) & ctype_flag_prototype) != 0) work.emplace_back(w[4], true);
  }
  return false;
}

// A symbol made for a status-0 or status-1 translation takes the saved symbol's words.
int32_t finish_new_symbol(int32_t n, int32_t caller) {
  const symbol_record s = *symbol_translation_saved_symbol(n);
  // Recorded before struct_def is followed below, so the translation is already in place if that
  // structure leads back to this symbol.
  set_translation(n, caller);
  symbol_record* r = sym_fetch(caller);
  r->symbol_class = s.symbol_class;
  r->type = s.type;
  r->shape = s.shape;
  // Flags are added, not assigned, so what the creator set, such as flag_generated, stays. The
  // formal-parameter flag is dropped because the copy is an ordinary variable in the caller.
  r->flags |= s.flags & ~flag_formal_parameter;
  r->flags2 |= s.flags2;
  r->cflags |= s.cflags;
  r->value = s.value;
  sym_put(r);
  if (s.struct_def > 0) {
    // struct_def is a number in the saved table and means nothing in the caller, so it must be
    // translated, never copied. The record is fetched anew afterwards because this call may itself
    // create symbols.
    const int32_t tag = get_new_symbol(s.struct_def);
    if (tag == 0) return 0;
    sym_fetch(caller)->struct_def = tag;
  }
  if (expansion().reversible) sym_fetch(caller)->flags |= flag_ipa_copy;
  return caller;
}

// Relies on the arithmetic kinds being numbered up to ctype_long_double with no other kind among
// them; a null type is not arithmetic.
bool arithmetic(const c_type_node* t) { return t != nullptr && t->kind <= ctype_long_double; }
bool is_kind(const c_type_node* t, std::uint32_t kind) { return t != nullptr && t->kind == kind; }

}  // namespace

void c_expansion_init() { initialised = true; }
bool c_expansion_initialised() { return initialised; }
void c_expansion_clear_initialised() { initialised = false; }

// Non-positive numbers are ignored, so cexp_bind_formals can pass its result temporary without
// checking that one was made.
void cexp_note_new_symbol(int32_t symbol) {
  if (symbol > 0) expansion().new_symbols.push_back(symbol);
}

// Abandons the expansion. Symbols already made cannot simply vanish from the table, so each one on
// the new-symbol list is turned into a nameless plain scalar without a C type. The list is then
// emptied, which makes a second call harmless to them. Some refusals, such as those in
// cexp_bind_formals, set the failure flag alone and leave the list as it is.
void cexp_fail() {
  expansion_state& e = expansion();
  e.failure = true;
  for (const int32_t n : e.new_symbols) {
    if (n < 1 || n > sym_count()) continue;
    // The name goes too: a later lookup in the caller must not find the neutralised symbol.
    if (sym_fetch(n)->name >= 0) sym_unbind_name(n);
    symbol_record* r = sym_fetch(n);
    r->symbol_class = sym_class_variable;
    r->shape = shape_scalar;
    r->type = 14;
    r->flags &= ~flag_generated;
    r->value_expr = nullptr;
    sym_put(r);
    // A C type rebuilt halfway (the refusal may come in the middle of it) does not stay.
    ctype_set_for_symbol(n, nullptr, true);
  }
  e.new_symbols.clear();
}

// Only a file-level static is in doubt, since a symbol of the same name in the caller may be
// another file's object. It is accepted when the routine has a recorded spill origin that counts
// as input; with no origin the answer is no.
bool cexp_linkage_allows(int32_t n, int32_t caller) {
  const symbol_record* s = symbol_translation_saved_symbol(n);
  if (s == nullptr || caller <= 0 || s->level != 0 || (s->cflags & cflag_static) == 0) return true;
  const expansion_state& e = expansion();
  const spill_origin* origin = lib_spill_origin(cs(e.routine_name, e.name_length));
  return origin != nullptr && lib_spill_origin_is_input(*origin);
}

// Result 0 means nothing usable is visible and a symbol is to be made under the name; 1 means the
// name is taken by something else, or by a possible twin, returned in visible; 2 means visible is
// the symbol to use; 3 marks a structure field. A saved local i meeting a caller's local i gives
// 1, while a global count meeting a global count gives 2.
int32_t cexp_address_status(int32_t n, int32_t& visible) {
  const symbol_record s = *symbol_translation_saved_symbol(n);
  visible = 0;
  if (s.symbol_class == sym_class_dimension_record) return 0;
  if (s.symbol_class == sym_class_structure_field) return 3;
  int32_t length = 0;
  const char* text = symbol_translation_saved_name(n, length);
  if (length == 0) return 0;
  const counted_string name = cs(text, length);
  const bool tag = s.symbol_class == sym_class_default || s.symbol_class == sym_class_structure ||
                   s.symbol_class == sym_class_enum_tag;
  const int32_t space = tag ? ns_tags : ns_ordinary;
  int32_t found = lookup(name, space);
  if (found == 0) return 0;
  const bool mine = global(s);
  if (mine == global(*sym_fetch(found))) {
    visible = found;
    // Two globals of one name are the same object, but two locals only share a spelling. A
    // sym_class_default symbol is shared by name even when local.
    return mine || s.symbol_class == sym_class_default ? 2 : 1;
  }
  // The saved symbol is local and the caller's is global: the copy must not merge with it, so it
  // is treated as a name already taken.
  if (!mine) {
    visible = found;
    return 1;
  }
  // A global hidden by a local of the caller: the local gives up its name and takes a generated
  // one at once (it keeps its meaning; the unit's closing naming does not reach a symbol out of
  // its scope chains, which printed a declaration without a name).
  for (int round = 0; round < 2; ++round) {
    // The name must be given up before a generated one is assigned and before the new lookup, or
    // the same local would be found again. A second round handles another local uncovered by the
    // first; if a local still hides the name after that, the result is 0.
    cunit_unbind(found);
    sym_ensure_name(found);
    expansion().names_changed = expansion().names_changed || switch_block.inline_ipa_mode != 0;
    found = lookup(name, space);
    if (found == 0) return 0;
    if (global(*sym_fetch(found))) break;
  }
  if (!global(*sym_fetch(found))) return 0;
  visible = found;
  return 2;
}

// Returns the caller's symbol for saved symbol n, or 0 when there is no saved record or the
// expansion has failed. Status 2 reuses the visible symbol, status 1 makes one without the saved
// name unless a local tag proves to be the same definition, and status 0 makes one under the saved
// name.
int32_t cexp_translate_symbol(int32_t n) {
  expansion_state& e = expansion();
  const symbol_record* sp = symbol_translation_saved_symbol(n);
  if (sp == nullptr || e.failure) return 0;
  const symbol_record s = *sp;
  int32_t length = 0;
  const char* name = symbol_translation_saved_name(n, length);
  // A body that walks its own variable arguments cannot run in the caller's frame, nor can an
  // argument list passed on be bound to a copy. The type's name is in every file that includes
  // the standard headers: only the routine's own variables' types count.
  const std::string text(name, static_cast<size_t>(length));
  if (text.rfind("__builtin_va_", 0) == 0 && (text != "__builtin_va_list" || own_variables_name_type(n))) {
    expansion_report_callee(msg_not_inlined_variable_arguments, nullptr);
    cexp_fail();
    return 0;
  }
  int32_t v = 0;
  const int32_t status = cexp_address_status(n, v);
  const bool structure = s.symbol_class == sym_class_structure;
  const bool enum_tag = s.symbol_class == sym_class_enum_tag;
  // A field has no meaning apart from its structure; it receives its translation when the
  // structure is copied or matched, so asking for one alone ends the expansion.
  if (status == 3) return cexp_fail(), 0;
  if (status == 2) {
    // This catches a routine whose prototype ends in an ellipsis even when its body never touches
    // the argument list.
    if (n == e.saved.own_symbol && variable_arguments(name, length)) {
      expansion_report_callee(msg_not_inlined_variable_arguments, nullptr);
      return cexp_fail(), 0;
    }
    if (!cexp_linkage_allows(n, v)) {
      const expansion_item item{nullptr, length, name};
      expansion_report_callee(msg_not_inlined_name_conflict, &item);
      return cexp_fail(), 0;
    }
    // The body refers to fields by their saved numbers, so reusing the caller's tag is not enough:
    // each saved field needs a counterpart as well, and a caller structure with too few fields
    // refuses the expansion.
    if (structure && !cexp_match_structure_fields(v, n)) return cexp_fail(), 0;
    if (enum_tag) cexp_match_enum_members(v, n);
    set_translation(n, v);
    return v;
  }
  int32_t caller = 0;
  if (status == 1) {
    // A tag of the same name may be the same definition. If the comparison accepts the pair, the
    // caller's tag serves and no second definition is made.
    if (structure && length > 0 && data_structure_struct_inlinable(n, v)) return data_structure_map_struct(n, v), v;
    if (enum_tag && length > 0 && data_structure_enum_inlinable(n, v)) return data_structure_map_enum(n, v), v;
    // The new symbol is created without the saved name, so the caller's symbol of that name keeps
    // its meaning.
    symbol_record* r = sym_new(0, false);
    r->flags |= flag_generated;
    caller = r->number;
    cexp_note_new_symbol(caller);
  } else {
    const bool routine = s.symbol_class == sym_class_subroutine || s.symbol_class == sym_class_external_function;
    scope_record* here = current_scope();
    const bool at_file = routine && s.level == 0;
    // From here until the scope is switched back the current scope is the outermost one; an exit
    // in between must restore it, as the refusal below does.
    if (at_file) scope_switch(outermost_scope());
    // A routine the body calls must be known to the caller: a file-scope symbol made in the
    // middle of a unit (numbered above the unit's own) is not one the later phases can treat as
    // the file's.
    // So must a file-level variable or tag (below); neither is made.
    const bool file_level_tag = (structure || enum_tag) && type_cells_comparing();
    // With a body calling helper() and a caller that has no such name, the lookup gives 0 and the
    // expansion is refused. File-level tags escape this test while type cells are being compared,
    // and may then be copied.
    if (s.level == 0 && length > 0 && !file_level_tag) {
      int32_t unused = 0;
      if (sym_lookup_text(cs(name, length), unused, length, structure || enum_tag ? ns_tags : ns_ordinary) == 0) {
        if (at_file) scope_switch(here);
        const expansion_item item{nullptr, length, name};
        expansion_report_callee(msg_not_inlined_name_conflict, &item);
        return cexp_fail(), 0;
      }
    }
    symbol_record* r = nullptr;
    if (length > 0) {
      // Only a symbol really created is noted. Noting one that was found would let cexp_fail strip
      // the name and type from a symbol that belongs to the caller.
      if (sym_find_or_create(cs(name, length), caller, r, length, structure || enum_tag ? ns_tags : ns_ordinary)) {
        cexp_note_new_symbol(caller);
      }
    } else {
      r = sym_new(0, false);
      caller = r->number;
      cexp_note_new_symbol(caller);
    }
    if (at_file) scope_switch(here);
    // A file-level variable or tag of the saved routine must already be visible in the caller.
    if (s.level == 0 && !routine && !((structure || enum_tag) && type_cells_comparing())) return cexp_fail(), 0;
    sym_fetch(caller)->flags |= flag_generated;
  }
  if (structure) cexp_copy_structure(caller, n);
  if (enum_tag) cexp_copy_enum_tag(caller, n);
  if (e.failure) return 0;
  // The final step does not touch dims, rank, last_sym or offset, so the member lists linked just
  // above survive it.
  return finish_new_symbol(n, caller);
}

// Rebuilds the field list in order: the tag's dims holds the first field, its last_sym the last,
// and next_sym joins the fields.
void cexp_copy_structure(int32_t tag, int32_t saved_tag) {
  const symbol_record s = *symbol_translation_saved_symbol(saved_tag);
  int32_t first = 0, last = 0;
  size_t guard = expansion().saved.symbols.size();
  // The guard limits the walk to the number of saved symbols, so a damaged or circular chain still
  // ends. Failure is tested on each round because translating a field's structure can refuse the
  // expansion.
  for (int32_t f = s.dims; f > 0 && guard-- > 0 && !expansion().failure;) {
    const symbol_record saved = *symbol_translation_saved_symbol(f);
    // The number is kept rather than the pointer, since the next line may create further symbols
    // before the field's record is filled in.
    const int32_t number = new_member(f, ns_fields)->number;
    const int32_t link = saved.struct_def > 0 ? get_new_symbol(saved.struct_def) : 0;
    symbol_record* r = sym_fetch(number);
    r->symbol_class = sym_class_structure_field;
    r->type = saved.type;
    r->shape = saved.shape;
    r->flags2 = saved.flags2;
    r->cflags = saved.cflags;
    r->value = tag;  // the structure the field belongs to
    r->last_sym = saved.last_sym;
    r->offset = saved.offset;
    r->flags = saved.flags | flag_generated;
    r->struct_def = link;
    back_reference(r, saved_tag);
    sym_put(r);
    set_translation(f, number);
    if (saved.dims > 0) symbol_translation_translate_dimensions(f, number);
    if (last != 0) sym_fetch(last)->next_sym = number;
    if (first == 0) first = number;
    last = number;
    f = saved.next_sym;
  }
  symbol_record* r = sym_fetch(tag);
  r->rank = s.rank;
  r->dims = first;
  r->last_sym = last;
  // The tag takes over only the low eight bits of the saved offset, while a field above keeps its
  // whole offset.
  r->offset = s.offset & 0xFF;
  sym_put(r);
}

// Enumerators use other links than fields do: the tag's rank holds the first, its dims the last,
// and last_sym joins them. Mixing the two layouts up would break either list.
void cexp_copy_enum_tag(int32_t tag, int32_t saved_tag) {
  const symbol_record s = *symbol_translation_saved_symbol(saved_tag);
  int32_t first = 0, last = 0;
  size_t guard = expansion().saved.symbols.size();
  for (int32_t m = s.rank; m > 0 && guard-- > 0;) {
    const symbol_record saved = *symbol_translation_saved_symbol(m);
    symbol_record* r = new_member(m, ns_ordinary);
    const int32_t number = r->number;
    r->symbol_class = saved.symbol_class;
    r->type = saved.type;
    r->shape = saved.shape;
    r->flags2 = saved.flags2;
    r->cflags = saved.cflags;
    r->value = saved.value;
    r->offset = tag;  // the enumerator's tag
    r->flags = saved.flags | flag_generated;
    back_reference(r, saved_tag);
    sym_put(r);
    set_translation(m, number);
    if (last != 0) sym_fetch(last)->last_sym = number;
    if (first == 0) first = number;
    last = number;
    m = saved.last_sym;
  }
  symbol_record* r = sym_fetch(tag);
  r->rank = first;
  r->dims = last;
  r->offset = s.offset & 0xFF;
  sym_put(r);
}

// Pairs enumerators by position and stops at the end of the shorter list; unlike the field match
// it reports nothing, so surplus saved enumerators gain no translation here.
void cexp_match_enum_members(int32_t tag, int32_t saved_tag) {
  int32_t m = symbol_translation_saved_symbol(saved_tag)->rank;
  size_t guard = expansion().saved.symbols.size();
  for (int32_t c = sym_fetch(tag)->rank; m > 0 && c > 0 && guard-- > 0;) {
    set_translation(m, c);
    symbol_record* r = sym_fetch(c);
    r->pass_word_a = expansion().callee_symbol;
    r->pass_word_b = m;
    m = symbol_translation_saved_symbol(m)->last_sym;
    c = r->last_sym;
  }
}

// Pairs fields by position. A saved structure of two fields against a caller's of three succeeds,
// because the saved list ends first; three against two fails.
bool cexp_match_structure_fields(int32_t tag, int32_t saved_tag) {
  const symbol_record* s = symbol_translation_saved_symbol(saved_tag);
  if (s == nullptr) return false;
  int32_t f = s->dims;
  size_t guard = expansion().saved.symbols.size();
  for (int32_t c = sym_fetch(tag)->dims; guard-- > 0;) {
    if (f <= 0) return true;
    if (c <= 0) return false;
    const symbol_record saved = *symbol_translation_saved_symbol(f);
    // A field already translated means this structure has been visited, which stops the recursion
    // on types that contain themselves. For struct node with a first field next pointing to struct
    // node, next is paired, its pointer leads back to the same tag, and the walk returns true
    // here.
    if (saved.pass_word_b > 0) return true;
    // Must precede the descent into the field's type, because the test above relies on it to
    // recognise a structure in progress.
    set_translation(f, c);
    symbol_record* r = sym_fetch(c);
    r->pass_word_a = expansion().callee_symbol;
    r->pass_word_b = f;
    if (saved.type == type_structure && translation_of(saved.struct_def) == 0) {
      if (!cexp_match_structure_fields(sym_fetch(c)->struct_def, saved.struct_def)) return false;
    } else {
      cexp_match_field_tags(c, f);
    }
    f = saved.next_sym;
    c = sym_fetch(c)->next_sym;
  }
  // Reached only when the guard runs out, so a chain longer than the saved table counts as a
  // mismatch.
  return false;
}

// Finds structures behind pointers, arrays and the like by stepping through the caller's type
// chain and the saved cells side by side. Without loaded cells it does nothing, and a mismatch
// found here only ends the walk.
void cexp_match_field_tags(int32_t caller_field, int32_t saved_field) {
  const auto& index = type_cells_index();
  const auto& cells = type_cells_cells();
  if (cells.empty() || saved_field < 1 || static_cast<size_t>(saved_field) > index.size()) return;
  int32_t cell = index[static_cast<size_t>(saved_field - 1)];
  size_t guard = cells.size();
  for (const c_type_node* t = ctype_of_symbol(caller_field, false); t != nullptr && cell >= 1 && guard-- > 0;
       t = t->next) {
    if (static_cast<size_t>(cell) > cells.size()) return;
    const type_node_cell& c = cells[static_cast<size_t>(cell - 1)];
    if (c.words[0] == ctype_struct && !cexp_match_structure_fields(t->tag_or_count, c.words[2])) return;
    cell = c.words[6];
  }
}

bool cexp_types_alike(const c_type_node* a, const c_type_node* b) {
  // For a call, cexp_cast_actual passes the type of the called routine as b; dropping the function
  // node leaves its result type. A routine returning int * thus compares as pointer, int. Only b
  // is treated so, which makes the argument order matter.
  if (b != nullptr && b->kind == ctype_function) b = b->next;
  constexpr std::uint32_t bits = ctype_qualifier_signed | ctype_qualifier_unsigned | ctype_qualifier_variantstruct |
                                 ctype_qualifier_variantunion;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    // Qualifier bits outside the four chosen above are ignored. Both chains must also end
    // together: int * and int ** agree on the first node and differ on the second.
    if (a->kind != b->kind || (a->qualifiers & bits) != (b->qualifiers & bits)) return false;
  }
  return a == nullptr && b == nullptr;
}

// Compares what is pointed to, with arrays standing for pointers: int a[10] passed to int *p
// compares int with int. Where functions are involved only the result types are compared.
bool cexp_pointer_compatible(const c_type_node* f, const c_type_node* a) {
  if (f == nullptr || a == nullptr) return false;
  const bool a_sequence = a->kind == ctype_array || a->kind == ctype_pointer;
  if (f->kind == ctype_pointer && a_sequence) return cexp_types_alike(f->next, a->next);
  // A function name given for a pointer to function: one step down the formal's chain makes both
  // sides functions, which the last case settles.
  if (f->kind == ctype_pointer && a->kind == ctype_function) return cexp_pointer_compatible(f->next, a);
  if (f->kind == ctype_array && a_sequence) return cexp_types_alike(f->next, a->next);
  if (f->kind == ctype_function && a->kind == ctype_function) return cexp_types_alike(f->next, a->next);
  return false;
}

// Arithmetic values may become arithmetic or pointer, and arrays, functions and pointers may
// become pointers. The rest is forbidden, including pointer to arithmetic, a structure on either
// side, and an unknown type.
bool cexp_cast_forbidden(const c_type_node* f, const c_type_node* a) {
  if (f == nullptr || a == nullptr) return true;
  if (arithmetic(a) && (arithmetic(f) || is_kind(f, ctype_pointer))) return false;
  if ((is_kind(a, ctype_array) || is_kind(a, ctype_function) || is_kind(a, ctype_pointer)) && is_kind(f, ctype_pointer)) {
    return false;
  }
  return true;
}

// Members and subscripts that get this far are never wrapped in a cast: they fit as they are or
// the expansion fails. The true result reaches cexp_cast_actual's caller, which has to look at the
// failure flag.
bool cexp_object_unsuited(const c_type_node* f, const expression_node* actual) {
  const c_type_node* a = ctype_of_expression(actual, false);
  if (a != nullptr && (cexp_types_alike(f, a) || cexp_pointer_compatible(f, a))) return false;
  expansion().failure = true;
  return true;
}

bool cexp_formal_actual_pointers(int32_t formal, const expression_node* actual) {
  const c_type_node* a = ctype_of_expression(actual, false);
  return a != nullptr && cexp_pointer_compatible(ctype_of_symbol(formal, false), a);
}

bool cexp_actual_is_call(const expression_node* actual) {
  return actual != nullptr && actual->type_of_operation == op_call &&
         expr_base_variable_node(actual->left.node(), false) != nullptr;
}

// False means the argument can stay as it is. True means either that the slot now holds a cast or
// that the expansion has failed, so the failure flag must be tested before the slot is used.
bool cexp_cast_actual(int32_t formal, expr_word* slot) {
  expression_node* x = slot->node();
  const symbol_record F = *sym_fetch(formal);
  // A pointer's IR type is an integer of its size here: only arithmetic C types convert by
  // assignment.
  const c_type_node* own = ctype_of_expression_shared(x);
  const bool address = own != nullptr && (own->kind == ctype_pointer || own->kind == ctype_array);
  // An int argument for a double formal leaves here without a cast, since the assignment to the
  // formal converts it.
  if (!address && x->type >= type_integer_default && x->type <= type_complex_long_double &&
      F.type >= type_integer_default && F.type <= type_complex_long_double && x->shape == shape_scalar &&
      F.shape == shape_scalar) {
    return false;
  }
  const c_type_node* f = ctype_of_symbol(formal, false);
  const c_type_node* a = nullptr;
  const int32_t op = x->type_of_operation;
  bool checked = true;
  if (op >= op_ref_use && op <= op_ref_list) {
    a = ctype_of_expression(x, true);
  } else if (op == op_call) {
    const expression_node* base = expr_base_variable_node(x->left.node(), false);
    // When the called routine cannot be traced to a variable there is no type to compare, so the
    // checks are skipped and the cast is added regardless.
    checked = base != nullptr;
    if (checked) a = ctype_of_symbol(base->right.value(), false);
  } else if (op == op_member || op == op_subscript) {
    return cexp_object_unsuited(f, x);
  } else {
    a = ctype_of_expression(x, false);
  }
  if (checked) {
    if (cexp_types_alike(f, a) || cexp_pointer_compatible(f, a)) return false;
    if (cexp_cast_forbidden(f, a)) {
      expansion().failure = true;
      return true;
    }
  }
  expression_node* cast = expr_new_node(true);
  cast->type_of_operation = op_cast;
  // The cast gets a copy of the formal's type chain, not the chain itself, while the IR type and
  // shape below remain those of the operand.
  cast->left.set_ctype(ctype_copy_chain(f, false));
  cast->right.set_node(x);
  cast->type = x->type;
  cast->shape = x->shape;
  slot->set_node(cast);
  return true;
}

namespace {

// Whether the caller's variable can stand for the formal while the body runs: an array (its
// address never changes), or a local scalar that is not volatile and whose address is not taken,
// so that nothing in the copied body can store into it.
bool cannot_change(int32_t a) {
  const symbol_record* r = sym_fetch(a);
  if (r->shape == shape_array) return true;
  // A static local is refused too: it outlives one activation, so a call made by the body could
  // re-enter the caller and change it.
  return !global(*r) && (r->cflags & cflag_static) == 0 && (r->flags & flag_volatile) == 0 &&
         !ptr_symbol_is_address_taken(a);
}

// The argument cells of a call in order, nested lists flattened.
void flatten_arguments(expression_node* list, std::vector<expression_node*>& cells) {
  for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right.node()) {
    expression_node* item = c->left.node();
    if (item != nullptr && item->type_of_operation == op_list) {
      flatten_arguments(item, cells);
    } else {
      // The list cell is stored, not the argument, so that a cast can later be put into its left
      // slot. A list of a and a nested list of b and c yields the cells of a, b and c.
      cells.push_back(c);
    }
  }
}

}  // namespace

// Prepares the result temporary first, then walks the formals in the saved header and the call's
// arguments together. An argument either replaces its formal outright or is noted as an assignment
// to it.
void cexp_bind_formals(int32_t h, statement_record* candidate) {
  expansion_state& e = expansion();
  expression_node* call = e.mode == 2 ? e.call_node : candidate->stmt_expression;
  const int32_t own = translation_of(e.saved.own_symbol);
  // A throwaway call of the routine, built only so that its type can be asked for and a temporary
  // made like it; it is disposed of once both are done.
  expression_node* probe = expr_make_op(expr_make_symref(own, op_ref_use), op_call, nullptr);
  // A routine without a value gets no temporary (a variable of type void is no C): its call where
  // the statement uses the value (`return g (x);` in a routine of type void) is not expanded.
  const c_type_node* result = own > 0 ? ctype_of_expression_shared(probe) : nullptr;
  const bool has_value = result == nullptr || result->kind != ctype_void;
  e.result_temporary = own > 0 && has_value ? sym_new_temp_like(probe, false) : 0;
  expr_dispose(probe);
  cexp_note_new_symbol(e.result_temporary);
  if (e.result_temporary > 0 && e.reversible) sym_fetch(e.result_temporary)->flags |= flag_ipa_copy;
  // In mode 2 a missing temporary is fatal if the routine has a value or the statement needs one;
  // a void routine whose value is not needed may go on.
  if (e.result_temporary <= 0 && e.mode == 2 && (has_value || candidate->scratch4 != 0)) {
    e.failure = true;
    return;
  }
  // The value is not used, so the temporary just made is given up: its symbol remains, but the
  // zero tells later steps that there is none.
  if (candidate->scratch4 == 0 && e.result_temporary > 0) {
    sym_fetch(e.result_temporary)->flags &= ~(flag_value_is_expression | flag_generated);
    e.result_temporary = 0;
  }
  // Statement numbers count from 1, so statement 3 begins at twice saved_statement_words. A number
  // out of range leaves no formals, and then a call with arguments is refused at the end.
  const int32_t* header = h >= 1 && h <= e.saved.statement_count
                              ? &e.saved.statements[static_cast<size_t>(h - 1) * saved_statement_words]
                              : nullptr;
  const int32_t* heading = header != nullptr ? symbol_translation_saved_expression(header[11]) : nullptr;
  int32_t formal_item = heading != nullptr ? heading[6] : 0;
  std::vector<expression_node*> actuals;
  if (call != nullptr && call->type_of_operation == op_call) flatten_arguments(call->right.node(), actuals);
  size_t next = 0;
  size_t guard = e.saved.expressions.size();
  for (; formal_item > 0 && next < actuals.size() && guard-- > 0; ++next) {
    expression_node* actual_item = actuals[next];
    const int32_t* item = symbol_translation_saved_expression(formal_item);
    const int32_t* ref = item != nullptr ? symbol_translation_saved_expression(item[7]) : nullptr;
    formal_item = item != nullptr ? item[6] : 0;
    if (ref == nullptr || actual_item->left.node() == nullptr) {
      expansion_report_callee(msg_not_inlined_counts_differ, nullptr);
      e.failure = true;
      return;
    }
    const int32_t saved_formal = ref[6];
    int32_t F = translation_of(saved_formal);
    if (F <= 0) F = get_new_symbol(saved_formal);
    if (F <= 0) return;
    expr_word* slot = actual_item->left_slot();
    bool copy = false;
    if (cexp_cast_actual(F, slot)) {
      if (e.failure) return;
      copy = true;
    }
    const expression_node* x = slot->node();
    const bool is_call = cexp_actual_is_call(x);
    const bool simple = (x->type_of_operation >= op_ref_use && x->type_of_operation <= op_ref_list) || is_call;
    if (!copy && simple) {
      // In the saved record of a formal pass_word_a carries usage bits, not the callee number it
      // holds in caller symbols.
      const std::intptr_t usage = symbol_translation_saved_symbol(saved_formal)->pass_word_a;
      const int32_t a = is_call ? expr_base_variable_node(x->left.node(), false)->right.value() : x->right.value();
      const symbol_record A = *sym_fetch(a);
      const bool stored = (usage & usage_stored) != 0;
      // Substitution needs a variable that the body cannot tell from the formal. For g(n), with n
      // an unaliased local int and an int formal x never stored into, no test holds and x simply
      // becomes n. If the body does x++, the stored bit is set and n is scalar, so a copy is made;
      // otherwise the caller's n would change.
      copy = (stored && A.shape == shape_scalar) || (stored && (A.cflags & cflag_static) != 0) ||
             (stored && cexp_formal_actual_pointers(F, x)) || x->type_of_operation == op_call ||
             ctype_differs(ctype_of_expression(x, false), ctype_of_symbol(F, false), true) || !cannot_change(a) ||
             (ctype_of_symbol(F, false) != nullptr && ctype_is_arithmetic(ctype_of_symbol(F, false)) &&
              ctype_arithmetic_differs(ctype_of_expression(x, false), ctype_of_symbol(F, false)));
      if (!copy) {
        sym_fetch(F)->flags &= ~(flag_value_is_expression | flag_generated);
        // Replaces the translation to F, so that later lookups of the saved formal lead straight
        // to the caller's variable.
        set_translation(saved_formal, a);
        continue;
      }
    }
    if (cinit_has_const_member(ctype_of_symbol(F, false))) {
      // A copy of a structure with a const member cannot be assigned.
      const std::string name = sym_name_string(F);
      const expansion_item item{nullptr, static_cast<int32_t>(name.size()), name.c_str()};
      expansion_report_callee(msg_not_inlined_type_mismatch, &item);
      e.failure = true;
      return;
    }
    symbol_translation_note_actual_assignment(F, x);
  }
  // Arguments left over once the formals run out have nothing to be bound to, so the call is
  // refused.
  if (next < actuals.size()) {
    expansion_report_callee(msg_not_inlined_counts_differ, nullptr);
    e.failure = true;
  }
}

}  // namespace lor
