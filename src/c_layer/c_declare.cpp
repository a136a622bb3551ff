// Cdecl: the declare action (see the header).
#include "c_layer/c_declare.hpp"

#include <algorithm>
#include <string>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare_checks.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/name_table.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "options/newcl.hpp"

namespace lor {
namespace {

// The flag is raised on entry to cdecl_declare, before the symbol is even checked, so a rejected
// declaration counts as seen too. It stays up until cdecl_clear_declaration_seen or
// cdecl_module_reset lowers it.
struct cdecl_declare_state {
  bool declaration_seen = false;
};
cdecl_declare_state st;

// The C storage flags the specifiers write.
constexpr std::uint32_t storage_bits = cflag_restrict | cflag_extern | cflag_typedef | cflag_static |
                                       cflag_register | cflag_unsigned | cflag_const;

// start_routine stores the routine's own symbol number here. A number at or below the mark
// therefore belongs to the routine or to something entered before it, and a higher number was
// entered after it.
int32_t unit_start_mark() { return symtab_cells().c_layer_marks[0]; }

// Message 4: a warning while redefinition_warning is on, else an error. True when it was an error.
bool report_redefinition() {
  if (switch_block.redefinition_warning != 0) {
    c_warning_at_current(4);
    return false;
  }
  c_error_at_current(4);
  return true;
}

// Compatible for a redeclaration: an array against a pointer is not.
bool chains_compatible(const c_type_node* a, const c_type_node* b) {
  if (a != nullptr && b != nullptr) {
    if ((a->kind == ctype_array && b->kind == ctype_pointer) || (a->kind == ctype_pointer && b->kind == ctype_array))
      return false;
  }
  return ctype_types_compatible(a, b, false);
}

// The reference to the symbol of a literal text, entered the way the expression actions enter it.
int32_t literal_symbol(const std::string& text) {
  expression_node* reference = nullptr;
  c_type_node* type = nullptr;
  cprimary_symbol(cs(text.c_str()), c_actions_space_literal, false, reference, type);
  const int32_t symbol = reference != nullptr ? reference->right_value() : 0;
  expr_dispose(reference);
  return symbol;
}

// The unit's routine: its class, symbol, name, the unit-start mark, the per-routine options.
void start_routine(int32_t symbol, int32_t symbol_class) {
  scope_unit_state& unit = sym_live_unit();
  unit.unit_class = symbol_class;
  unit.unit_routine_symbol = symbol;
  symtab_cells().c_layer_marks[0] = symbol;
  // The extra byte leaves room for the terminator written below, even when the name fills the
  // whole unit_name_length_max. The unit's name is assigned with its explicit length, so it does
  // not depend on that terminator.
  char buffer[unit_name_length_max + 1];
  int32_t length = 0;
  sym_name(symbol, buffer, unit_name_length_max, length);
  unit.unit_name.assign(cs(buffer, length));
  unit.unit_name_length = length;
  // Tracebacks name the routine from here on, through the unit's phases.
  buffer[std::clamp(length, int32_t{0}, unit_name_length_max)] = '\0';
  rt_set_routine_being_processed(buffer);
  newcl_apply_routine_options();
}

// The length must be exactly 4 before the bytes are compared, so a longer name such as "main2"
// does not match on its first four letters.
bool whole_name_is_main(int32_t symbol) {
  char buffer[8];
  int32_t length = 0;
  sym_name(symbol, buffer, static_cast<int32_t>(sizeof buffer), length);
  return length == 4 && std::string(buffer, 4) == "main";
}

// A function definition of a declared name: a new symbol holds the name from now on.
int32_t rebind_to_new_symbol(int32_t symbol) {
  symbol_record* fresh = sym_new(0, false);
  const int32_t number = fresh->number;
  const symbol_record* old = sym_fetch(symbol);
  fresh->name = old->name;
  fresh->level = old->level;
  fresh->prev_binding = symbol;
  const int32_t name = old->name;
  sym_put(fresh);
  if (name >= 0) nt_set_value(name, number);
  return number;
}

// Unlinks the symbol from a scope's chain; false when it is not on it.
bool unlink_from_chain(scope_record* scope, int32_t symbol) {
  if (scope == nullptr) return false;
  if (scope->chain_head == symbol) {
    scope->chain_head = sym_fetch(symbol)->scope_next;
    return true;
  }
  for (int32_t n = scope->chain_head; n != 0;) {
    symbol_record* r = sym_fetch(n);
    if (r->scope_next == symbol) {
      r->scope_next = sym_fetch(symbol)->scope_next;
      sym_put(r);
      scope_chain_changed(scope);
      return true;
    }
    n = r->scope_next;
  }
  return false;
}

void link_at_head(scope_record* scope, int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  r->scope_next = scope->chain_head;
  sym_put(r);
  scope->chain_head = symbol;
}

// The walk of a block-level extern over the outer symbols it hides.
void check_hidden_externs(int32_t symbol, const c_type_node* chain) {
  int32_t guard = 0;
  for (int32_t outer = sym_fetch(symbol)->prev_binding; outer >= 1 && outer <= sym_count() && guard < 1000000;
       ++guard) {
    const symbol_record* o = sym_fetch(outer);
    if ((o->cflags & cflag_extern) != 0 || o->level == 0) {
      if (!chains_compatible(ctype_of_symbol(outer, true), chain)) c_error_at_current(4);
      if ((o->flags & flag_builtin_routine) != 0) {
        symbol_record* r = sym_fetch(symbol);
        r->flags |= flag_builtin_routine;
        sym_put(r);
      }
      return;
    }
    outer = o->prev_binding;
  }
}

}  // namespace

// Translates the three specifier words into type-node qualifiers through the table. Bits are only
// added, so what the node already carries stays.
void cdecl_specifier_qualifiers(int32_t kind, int32_t flags, int32_t flags2, int32_t storage,
                                std::uint32_t& qualifiers) {
  struct bit_map {
    int32_t word;  // 0 flags, 1 flags2, 2 storage
    std::uint32_t specifier;
    std::uint32_t qualifier;
    bool on_pointer;
  };
  static constexpr bit_map map[] = {
      {0, flag_volatile, ctype_qualifier_volatile, true},
      {0, flag_signed, ctype_qualifier_signed, false},
      {1, flags2_globaldef, ctype_qualifier_globaldef, true},
      {1, flags2_globalref, ctype_qualifier_globalref, true},
      {1, flags2_globalvalue, ctype_qualifier_globalvalue, true},
      {1, flags2_noshare, ctype_qualifier_noshare, true},
      {1, flags2_readonly, ctype_qualifier_readonly, true},
      {1, flags2_align, ctype_qualifier_align, true},
      {1, flags2_variant_struct, ctype_qualifier_variantstruct, true},
      {1, flags2_variant_union, ctype_qualifier_variantunion, true},
      {2, cflag_restrict, ctype_qualifier_restrict, true},
      {2, cflag_register, ctype_qualifier_register, true},
      {2, cflag_const, ctype_qualifier_const, true},
      {2, cflag_extern, ctype_qualifier_extern, true},
      {2, cflag_static, ctype_qualifier_static, true},
      {2, cflag_unsigned, ctype_qualifier_unsigned, false},
  };
  const std::uint32_t words[3] = {static_cast<std::uint32_t>(flags), static_cast<std::uint32_t>(flags2),
                                  static_cast<std::uint32_t>(storage)};
  const bool pointer = kind == static_cast<int32_t>(ctype_pointer);
  for (const bit_map& m : map) {
    // Signedness says nothing about a pointer. With volatile and unsigned both set, a pointer node
    // receives only volatile, while an int node receives both.
    if (pointer && !m.on_pointer) continue;
    if ((words[m.word] & m.specifier) != 0) qualifiers |= m.qualifier;
  }
}

// Folds the second token into the first, which then carries the joined type chain and the union of
// the specifier words. The second token's words are left as they were, but its type nodes may be
// modified, since the chains are linked and not copied.
void cdecl_merge_specifiers(token_record* first, token_record* second, int32_t alignment) {
  if (first == nullptr || second == nullptr) return;
  const std::uint32_t a1 = static_cast<std::uint32_t>(first->extra().specifier_a);
  const std::uint32_t a2 = static_cast<std::uint32_t>(second->extra().specifier_a);
  const std::uint32_t c1 = static_cast<std::uint32_t>(first->extra().specifier_c);
  const std::uint32_t c2 = static_cast<std::uint32_t>(second->extra().specifier_c);
  c_type_node* t1 = first->exp.exp_type;
  c_type_node* t2 = second->exp.exp_type;
  // Because of the else, a pair that repeats both const and volatile gets one error 101, not two.
  // The error does not stop the merge.
  if ((c1 & c2 & cflag_const) != 0) {
    c_error_token(101, second, 1);
  } else if ((a1 & a2 & flag_volatile) != 0) {
    // A second type that carries volatile only through its own chain is no duplicate.
    const bool through_chain = t2 != nullptr && (t2->qualifiers & ctype_qualifier_volatile) != 0;
    if (!through_chain) c_error_token(101, second, 1);
  }
  // The qualifiers of the side without a type go onto the type's first node.
  if (t1 == nullptr && t2 != nullptr) {
    cdecl_specifier_qualifiers(static_cast<int32_t>(t2->kind), first->extra().specifier_a, first->extra().specifier_b,
                               first->extra().specifier_c, t2->qualifiers);
  } else if (t1 != nullptr && t2 == nullptr) {
    cdecl_specifier_qualifiers(static_cast<int32_t>(t1->kind), second->extra().specifier_a, second->extra().specifier_b,
                               second->extra().specifier_c, t1->qualifiers);
  }
  if (t1 == nullptr) {
    first->exp.exp_type = t2;
  } else if (t2 != nullptr) {
    // The second chain goes behind the last node of the first. The walk also stops when it meets
    // t2 as a successor, so a chain that is already linked in is not appended again.
    c_type_node* last = t1;
    int32_t guard = 0;
    while (last->next != nullptr && last->next != t2 && guard++ < 1000000) last = last->next;
    if (last->next != t2) last->next = t2;
  }
  first->extra().specifier_a |= second->extra().specifier_a;
  first->extra().specifier_b |= second->extra().specifier_b;
  first->extra().specifier_c |= second->extra().specifier_c;
  c_type_node* head = first->exp.exp_type;
  if (head != nullptr) {
    const int32_t print = first->extra().k_print_flags | second->extra().k_print_flags;
    // When both tokens name a psect the second one wins, and the alignment token below is picked
    // the same way.
    token_record* psect = (second->extra().k_print_flags & cdecl_print_psect_name) != 0   ? second
                          : (first->extra().k_print_flags & cdecl_print_psect_name) != 0 ? first
                                                                                  : nullptr;
    token_record* align = (second->extra().k_print_flags & cdecl_print_align_byte) != 0   ? second
                          : (first->extra().k_print_flags & cdecl_print_align_byte) != 0 ? first
                                                                                  : nullptr;
    // Psect and alignment share the field handle_or_psect, so a node can hold only one of them and
    // the psect takes precedence. The node flag tells later readers which one it is.
    if (psect != nullptr) {
      head->handle_or_psect = psect->symbol;
      head->node_flags |= ctype_flag_psect;
    } else if (align != nullptr) {
      head->handle_or_psect = align->symbol;
      // Codes outside the listed ones set no flag. That includes 8, the value cdecl_alignment
      // gives after a bad argument.
      switch (alignment) {
        case 0: head->node_flags |= ctype_flag_align_byte; break;
        case 1: head->node_flags |= ctype_flag_align_word; break;
        case 2: head->node_flags |= ctype_flag_align_longword; break;
        case 3: head->node_flags |= ctype_flag_align_quadword; break;
        case 4: head->node_flags |= ctype_flag_align_octaword; break;
        case 9: head->node_flags |= ctype_flag_align_page; break;
        default: break;
      }
    }
    first->extra().k_print_flags = print;
    ctype_combine_specifiers(first->exp.exp_type);
  }
}

// Normalizes a chain before it is checked and classified. A missing chain is replaced by a fresh
// node, so the caller can dereference the result without a null test.
void cdecl_prepare_chain(c_type_node*& chain, bool in_struct) {
  if (chain == nullptr) {
    chain = ctype_new_node(false);
    return;
  }
  // Const and volatile on an array belong to its elements. For a const two-dimensional int array,
  // the bit is cleared on both array nodes and set on the int node. This must precede the pointer
  // conversion below, or a const element type would turn into a const pointer.
  if (chain->kind == ctype_array) {
    std::uint32_t moved = 0;
    c_type_node* n = chain;
    for (; n != nullptr && n->kind == ctype_array; n = n->next) {
      moved |= n->qualifiers & (ctype_qualifier_const | ctype_qualifier_volatile);
      n->qualifiers &= ~(ctype_qualifier_const | ctype_qualifier_volatile);
    }
    if (n != nullptr) n->qualifiers |= moved;
  }
  // Level 1 holds the parameters. Only the outermost array becomes a pointer, so int a[2][3] turns
  // into a pointer to an array of 3 int.
  if (current_scope_level() == 1 && !in_struct && chain->kind == ctype_array) {
    chain->kind = ctype_pointer;
    chain->tag_or_count = 0;
    // The typedef names no longer describe the changed type. The head is cleared separately after
    // the loop, because the loop may end at once on the kind the head has just been given.
    for (c_type_node* n = chain; n != nullptr && n->kind >= ctype_array; n = n->next) n->typedef_symbol = 0;
    chain->typedef_symbol = 0;
  }
}

// Walks both chains in step and stops at the first differing kind, changing only the old chain. A
// count or tag below 1 is filled in, so extern int a[] followed by int a[10] ends with 10, while a
// known count is kept. Qualifiers add up, except that extern survives only when both nodes have
// it.
void cdecl_merge_old_chain(c_type_node* old_chain, const c_type_node* new_chain) {
  for (; old_chain != nullptr && new_chain != nullptr && old_chain->kind == new_chain->kind;
       old_chain = old_chain->next, new_chain = new_chain->next) {
    const std::uint32_t k = old_chain->kind;
    if ((k == ctype_struct || k == ctype_union || k == ctype_enum || k == ctype_array) && old_chain->tag_or_count < 1)
      old_chain->tag_or_count = new_chain->tag_or_count;
    const bool both_extern = (old_chain->qualifiers & new_chain->qualifiers & ctype_qualifier_extern) != 0;
    old_chain->qualifiers |= new_chain->qualifiers;
    if (!both_extern) old_chain->qualifiers &= ~ctype_qualifier_extern;
  }
}

// The flag must be tested before the field is read, since handle_or_psect can also hold an
// alignment symbol. The outermost psect wins, and 0 means there is none.
int32_t cdecl_psect_of_chain(const c_type_node* chain) {
  for (; chain != nullptr; chain = chain->next) {
    if ((chain->node_flags & ctype_flag_psect) != 0) return static_cast<int32_t>(chain->handle_or_psect);
  }
  return 0;
}

// Clears the unnamed-tag flag in any case, but moves only a file-level symbol that is not newer
// than the unit's mark. A symbol that is not on the current scope's chain stays where it is.
void cdecl_move_to_scope_head(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  r->cflags &= ~cflag_tag_unnamed;
  const bool older_file_symbol = r->level == 0 && symbol <= unit_start_mark();
  sym_put(r);
  scope_record* scope = current_scope();
  if (!older_file_symbol || scope == nullptr || scope->chain_head == symbol) return;
  if (unlink_from_chain(scope, symbol)) link_at_head(scope, symbol);
}

// Nothing changes unless the symbol is found on the current scope's chain. After the move its
// level must be 0 to agree with its new chain, and saved_symbol_count is raised so that it is not
// below the symbol's number.
void cdecl_move_to_file_scope(int32_t symbol) {
  scope_record* file = outermost_scope();
  if (file == nullptr || !unlink_from_chain(current_scope(), symbol)) return;
  link_at_head(file, symbol);
  symbol_record* r = sym_fetch(symbol);
  r->level = 0;
  sym_put(r);
  if (file->saved_symbol_count < symbol) file->saved_symbol_count = symbol;
}

int32_t cdecl_int_constant(int64_t value) {
  // A value past 32 bits is a long literal, whose value the IR does not hold.
  if (value >= INT32_MIN && value <= INT32_MAX) return literal_symbol(std::to_string(value));
  return literal_symbol(std::to_string(value) + "L");
}

// Gives the symbol one bound pair for each leading array node, outermost first, up to the given
// rank. For int a[2][3] the pairs are 0 to 1 and 0 to 2.
void cdecl_set_dimensions(int32_t symbol, const c_type_node* chain, int32_t rank) {
  if (rank < 1 || chain == nullptr || chain->kind != ctype_array) return;
  // The clamp keeps the loop inside the fixed pairs array below.
  if (rank > bound_pairs_per_record) rank = bound_pairs_per_record;
  // The lower bound: the long constant 0.
  const int32_t zero = literal_symbol("0L");
  bound_pair pairs[bound_pairs_per_record];
  int32_t count = 0;
  for (const c_type_node* n = chain; n != nullptr && n->kind == ctype_array && count < rank; n = n->next) {
    pairs[count].lower = zero;
    // The upper bound is the last valid index, hence the count less one. An unknown count gets the
    // pair 0 to 0.
    pairs[count].upper = n->tag_or_count >= 1 ? cdecl_int_constant(n->tag_or_count - 1) : zero;
    ++count;
  }
  sym_set_rank(symbol, count);
  bound_pair_list list;
  list.count = count;
  list.pairs = pairs;
  sym_set_bounds(symbol, list, count);
}

void cdecl_flush_pending_directives() {
  // Each waiting chain becomes a symbol that carries it (printed among the declarations); at file
  // level the chain moves into the initializer records, which outlive the unit's expression nodes.
  // A loop pragma of the host compiler in a routine stays waiting: before a declaration it can
  // only be a for's that declares its index (for (int i = 0; ...)), and it must stand in front of
  // that loop.
  const bool file_level = current_scope_level() == 0;
  pragma_held_directives loop_pragmas;
  while (expression_node* chain = pragma_take_pending_chain()) {
    if (!file_level && pragma_words_bind_loop(chain)) {
      pragma_held_append(loop_pragmas, chain);
      continue;
    }
    if (file_level) {
      // The copy must be made before the original is disposed of, and the new symbol then holds
      // the copy alone.
      expression_node* copy = cexpr_copy_to_initializer_pool(chain);
      expr_dispose(chain);
      chain = copy;
    }
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_default;
    r->flags |= flag_value_is_expression;
    r->value_expr = chain;
    sym_put(r);
  }
  pragma_restore_directives(loop_pragmas);
}

// Checks one declaration, settles it against an earlier one of the same symbol, and stores the
// result. The reference parameters are also outputs: symbol changes when a definition gets a new
// symbol, chain ends as the stored chain, and the three words return merged. With again set, type
// checking and classification are skipped and only words, chain and initializer are settled anew.
void cdecl_declare(int32_t& symbol, c_type_node*& chain, int32_t& flags, int32_t& flags2, int32_t& storage,
                   bool in_struct, bool is_definition, expression_node*& initializer, int32_t line, bool again) {
  st.declaration_seen = true;
  // Waiting directives get their symbols before this declaration is processed, which keeps them in
  // front of it even when the declaration is then rejected.
  cdecl_flush_pending_directives();
  if (symbol < 1 || symbol > sym_count()) return;
  const int32_t level = sym_fetch(symbol)->level;
  std::uint32_t f = static_cast<std::uint32_t>(flags);
  std::uint32_t f2 = static_cast<std::uint32_t>(flags2);
  std::uint32_t s = static_cast<std::uint32_t>(storage);
  int32_t ir_type = 0, shape = 0, symbol_class = sym_class_variable, rank = 0, tag = 0;
  bool starts_routine = false;

  if (!again) {
    cdecl_prepare_chain(chain, in_struct);
    const bool is_static = (s & cflag_static) != 0;
    // True for a non-static name at file level and for an extern inside a block. Parameters at
    // level 1 do not count.
    const bool is_reference = (level == 0 && !is_static) || (level >= 2 && (s & cflag_extern) != 0 && !is_static);
    // A parameter of function type is adjusted to a pointer to that function, as the language
    // requires. It has to be done before the check and classification, which then see a pointer.
    if (level == 1 && !in_struct && chain->kind == ctype_function) {
      c_type_node* pointer = ctype_new_node(false);
      pointer->kind = ctype_pointer;
      pointer->next = chain;
      chain = pointer;
    }
    if (!cdecl_check_type(chain, static_cast<int32_t>(f), static_cast<int32_t>(s), in_struct, is_definition, false,
                          is_reference))
      return;
    ctype_combine_specifiers(chain);
    ctype_classify(chain, ir_type, shape, symbol_class, rank, tag, initializer != nullptr);
    // For a typedef these bits are dropped from the symbol's words only. The chain, already
    // combined and classified above, is not touched here.
    if ((s & cflag_typedef) != 0) {
      f &= ~(flag_signed | flag_volatile);
      s &= ~(cflag_unsigned | cflag_const);
    }
    if (in_struct) {
      symbol_class = sym_class_structure_field;
    } else if (is_definition) {
      symbol_class = whole_name_is_main(symbol) ? sym_class_main_program : sym_class_function;
      starts_routine = true;
    }
    if ((s & cflag_typedef) != 0 && (is_definition || in_struct)) {
      c_error_at_current(17);
      return;
    }
  }

  // Storage class against scope.
  {
    // The new words are joined with those already in the symbol record, so a conflict with an
    // earlier declaration's storage class is reported too.
    const symbol_record* r = sym_fetch(symbol);
    const std::uint32_t all_flags = f | r->flags;
    const std::uint32_t all_storage = s | r->cflags;
    if (in_struct) {
      // Members take no storage class of their own.
    } else if (level == 1) {
      // Register is the one storage class not rejected for a parameter. The errors here do not end
      // the declaration; a forbidden initializer is set to null so that the rest can still be
      // stored.
      if ((all_flags & flag_auto) != 0 || (all_storage & (cflag_extern | cflag_typedef | cflag_static)) != 0)
        c_error_at_current(102);
      if (initializer != nullptr) {
        c_error_at_current(103);
        initializer = nullptr;
      }
    } else if (level == 0) {
      if ((all_flags & flag_auto) != 0 || (all_storage & cflag_register) != 0) c_error_at_current(104);
    } else if (initializer != nullptr && (all_storage & cflag_extern) != 0 &&
               ((f2 | r->flags2) & flags2_globalvalue) == 0) {
      // Reached only inside a block, at level 2 or deeper, where an extern may not be initialized
      // unless it is a globalvalue.
      c_error_at_current(105);
      initializer = nullptr;
    }
  }

  // Redeclaration. Duplicate members are the member list's to report.
  c_type_node* old_chain = in_struct ? nullptr : ctype_of_symbol(symbol, false);
  bool marked_noinline = false;  // the declaration that this definition takes over is marked noinline
  bool merge_into_old = false;
  bool replace_chain = false;
  if (old_chain != nullptr) {
    const symbol_record* r = sym_fetch(symbol);
    const bool old_extern = (r->cflags & cflag_extern) != 0;
    const bool now_extern = (s & cflag_extern) != 0;
    const bool old_init = r->value_expr != nullptr;
    // Below file level a first-pass redeclaration ends here in each case: two externs or two
    // function declarations may repeat if compatible, and anything else is a redefinition. Only a
    // call with again set goes on to the merging below.
    if (level >= 1) {
      if (!again) {
        if (old_extern && now_extern) {
          if (!chains_compatible(old_chain, chain)) report_redefinition();
          return;
        }
        if (old_chain->kind == ctype_function && chain->kind == ctype_function) {
          // The function nodes themselves are skipped and only the return types behind them are
          // compared.
          if (!chains_compatible(old_chain->next, chain->next)) report_redefinition();
          return;
        }
        report_redefinition();
        return;
      }
    } else {
      if (!again && !chains_compatible(old_chain, chain)) {
        // When message 4 is only a warning, control goes on and the incompatible declaration is
        // merged like a compatible one.
        if (report_redefinition()) return;
      }
      if (old_init && initializer != nullptr) {
        c_error_at_current(4);
        return;
      }
    }
    if (!is_definition || again) {
      const bool old_static = (r->cflags & cflag_static) != 0;
      const bool now_static = (s & cflag_static) != 0;
      // Adds the earlier declaration's words to the new ones. Of the old storage word only the
      // specifier bits are taken, so its other marks do not leak into s.
      const auto merge_words = [&](bool keep_extern) {
        f |= r->flags;
        f2 |= r->flags2;
        s |= r->cflags & storage_bits;
        if (!keep_extern) s &= ~cflag_extern;
      };
      // After extern int x, a plain int x makes the symbol no longer extern. Extern is removed
      // from the merged words because the old word would bring it back.
      if (old_extern && !now_extern) {
        cdecl_move_to_scope_head(symbol);
        merge_words(false);
        merge_into_old = !again;
        replace_chain = again;
      } else if ((old_static && !now_static) || (old_extern && initializer != nullptr) ||
                 (!old_init && initializer != nullptr)) {
        merge_words(false);
        if (again) {
          // A file symbol that predates the routine must not keep a chain that is only local to
          // it, so the chain is made global before its array counts are reconciled and it replaces
          // the old one.
          if (symbol <= unit_start_mark()) chain = ctype_chain_to_global(chain);
          ctype_widen_array_counts(old_chain, chain);
          replace_chain = true;
        } else {
          merge_into_old = true;
        }
      } else if (!ctype_lists_match(old_chain, chain, false, false)) {
        merge_words(old_extern && now_extern);
        merge_into_old = true;
      } else {
        // The earlier declaration stands; only a missing initializer is filled in (none here).
        chain = old_chain;
        return;
      }
    } else {
      // The mark must be read before rebinding, because the fresh symbol does not inherit the old
      // one's cflags. Clearing old_chain afterwards makes the definition store its own chain and
      // leaves the earlier declaration's chain alone.
      marked_noinline = (sym_fetch(symbol)->cflags & cflag_noinline) != 0;
      symbol = rebind_to_new_symbol(symbol);
      old_chain = nullptr;
    }
    // This test must come before start_routine, which sets the mark to this very symbol.
    // Afterwards the comparison would hold for any definition.
    if (!again && symbol <= unit_start_mark()) chain = ctype_chain_to_global(chain);
  }
  if (starts_routine) start_routine(symbol, symbol_class);

  // Storing.
  symbol_record* r = sym_fetch(symbol);
  // A routine the source marks noinline (the input's note, or an earlier declaration) stays so.
  if (!again && !in_struct && level != 1 && chain != nullptr && chain->kind == ctype_function &&
      (s & cflag_typedef) == 0 && (marked_noinline || cscan_is_noinline_routine(sym_name_string(symbol))))
    r->cflags |= cflag_noinline;
  // With again set the classification was skipped and these locals still hold their initial
  // values. Storing them would wipe out the class, type, shape and rank from the first pass.
  if (!again) {
    r->symbol_class = symbol_class;
    r->type = ir_type;
    r->shape = shape;
    r->rank = rank;
  }
  r->flags |= f;
  r->flags2 |= f2;
  // The specifier bits are replaced, not added, so an extern dropped during merging really
  // disappears. Bits outside storage_bits, such as the noinline mark set above, are kept.
  r->cflags = (r->cflags & ~storage_bits) | s;
  if (r->shape == 1) r->flags |= flag_row_major;
  if (r->type == type_structure && tag != 0) r->struct_def = tag;
  sym_put(r);
  c_type_node* stored = chain;
  // Merging updates the old chain in place, so whoever already points to it sees the completed
  // type. Otherwise the new chain is attached to the symbol.
  if (merge_into_old && old_chain != nullptr) {
    cdecl_merge_old_chain(old_chain, chain);
    stored = old_chain;
  } else if (replace_chain || old_chain == nullptr) {
    ctype_set_for_symbol(symbol, chain, true);
  }
  chain = stored;
  // Restrict is kept only when the outermost node is a pointer, the level is at most 2 and it is
  // no member. Elsewhere the qualifier is removed from the node.
  if (stored != nullptr && (stored->qualifiers & ctype_qualifier_restrict) != 0) {
    if (stored->kind == ctype_pointer && level <= 2 && !in_struct) {
      r = sym_fetch(symbol);
      r->cflags |= cflag_restrict;
      sym_put(r);
    } else {
      stored->qualifiers &= ~ctype_qualifier_restrict;
    }
  }
  symbol_decl_line_set(symbol, line);
  if (initializer != nullptr) {
    // At file level the value must outlive the unit's expression nodes, so a copy is stored. The
    // original serves as a fallback when no copy comes back.
    expression_node* value = level == 0 ? cexpr_copy_to_initializer_pool(initializer) : initializer;
    if (value == nullptr) value = initializer;
    r = sym_fetch(symbol);
    r->value_expr = value;
    const bool as_static = (r->cflags & cflag_static) != 0 || level == 0;
    sym_put(r);
    expression_node* cursor = value;
    // A true result means the initializer was rejected, and its value is taken off the symbol
    // again. If it passed but the cursor is not null, part of the list was left over, which is
    // error 62.
    if (cinit_check(stored, cursor, as_static)) {
      r = sym_fetch(symbol);
      r->value_expr = nullptr;
      sym_put(r);
    } else if (cursor != nullptr) {
      c_error_at_current(62);
    }
    // A count completed from the initializer gives the array its rank.
    if (stored != nullptr && stored->kind == ctype_array) {
      int32_t t = 0, sh = 0, cl = 0, rk = 0, tg = 0;
      // For int a[] = {1, 2, 3} the first classification ran before the count was known. Once the
      // count is 3, this second one supplies the rank, and the bounds set below become 0 to 2.
      ctype_classify(stored, t, sh, cl, rk, tg, true);
      r = sym_fetch(symbol);
      r->rank = rk;
      sym_put(r);
    }
  }
  r = sym_fetch(symbol);
  const int32_t final_rank = r->rank;
  const bool is_array = stored != nullptr && stored->kind == ctype_array && r->symbol_class != sym_class_structure_field;
  if (is_array && final_rank >= 1) cdecl_set_dimensions(symbol, stored, final_rank);

  // Only a declaration that was stored reaches this point. The early returns above leave the
  // caller's words unchanged.
  flags = static_cast<int32_t>(f);
  flags2 = static_cast<int32_t>(f2);
  storage = static_cast<int32_t>(s);
  if (again) return;
  if (level > 1 && (s & cflag_extern) != 0) {
    check_hidden_externs(symbol, stored);
    // A block-level extern with no outer symbol of its name is moved to file scope when
    // keep_file_scope_symbols is on. If an outer binding exists, the symbol stays in its block.
    // The branch below treats a function declared in a block the same way.
    if (sym_fetch(symbol)->prev_binding < 1 && switch_block.keep_file_scope_symbols != 0)
      cdecl_move_to_file_scope(symbol);
  } else if (level > 1 && sym_fetch(symbol)->symbol_class == sym_class_external_function &&
             sym_fetch(symbol)->prev_binding < 1 && switch_block.keep_file_scope_symbols != 0) {
    cdecl_move_to_file_scope(symbol);
  }
}

bool cdecl_declaration_seen() { return st.declaration_seen; }
void cdecl_clear_declaration_seen() { st.declaration_seen = false; }

void cdecl_module_reset() { st = cdecl_declare_state{}; }

}  // namespace lor
