/*
 * Turns the numbers of a saved routine's symbols and expressions into symbols and trees of the
 * caller, reading the tables in expansion().saved. get_new_symbol dispatches on the saved class,
 * to the name matching here, to the C layer or to the constant path. Trees are rebuilt from the
 * root down out of packed word groups, and the references and type cells met on the way lead back
 * into get_new_symbol. New statements are appended to a list in the same expansion state. A
 * refusal only raises the shared failure flag, so that flag has to be tested before a result is
 * used.
 */
#include "ipa/symbol_translation.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "ipa/c_expansion.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/type_cells.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_constants.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// While this is null get_new_symbol runs its own code; a function set here takes the call before
// the failure flag or the number is looked at.
symbol_translator installed_symbols = nullptr;
expression_translator installed_expressions = nullptr;
bool initialised = false;

constexpr int32_t intrinsic_field_length = 15;

int32_t translation_of(const symbol_record* r) { return static_cast<int32_t>(r->pass_word_b); }

bool failed() { return expansion().failure; }
// Returning 0 lets a refusal be a single statement: return fail() where a number is due, and
// return fail(), nullptr where a pointer is.
int32_t fail() {
  expansion().failure = true;
  return 0;
}

// The back reference of a caller symbol made for the expansion.
void set_back_reference(symbol_record* r, int32_t saved) {
  // These words run the other way round from a saved record's: there pass_word_b leads to the
  // caller symbol, here it leads back to the saved number, with the callee in pass_word_a.
  r->pass_word_a = expansion().callee_symbol;
  r->pass_word_b = saved;
}

void copy_saved_words(symbol_record* to, const symbol_record& s) {
  to->symbol_class = s.symbol_class;
  to->type = s.type;
  to->shape = s.shape;
  // Flags are merged, so bits already set on the caller's record survive, while class, type,
  // shape, value and length are replaced.
  to->flags |= s.flags;
  to->flags2 |= s.flags2;
  to->value = s.value;
  to->length = s.length;
}

void report_name_conflict(const char* name, int32_t length) {
  const expansion_item item{nullptr, length, name};
  expansion_report_callee(msg_not_inlined_name_conflict, &item);
}

}  // namespace

// The dimensions of a translated variable: the saved rank and the translated bound pairs.
void symbol_translation_translate_dimensions(int32_t saved, int32_t caller) {
  const symbol_record* s = symbol_translation_saved_symbol(saved);
  if (s->dims <= 0) return;
  sym_set_rank(caller, s->rank);
  // The zeroed array matters when the record chain ends early: pairs that were not filled stay 0,
  // and a bound of 0 translates to 0 without failing.
  bound_pair pairs[bound_pairs_per_record * 4] = {};
  bound_pair_list list{bound_pairs_per_record * 4, pairs};
  int32_t count = 0;
  if (!symbol_translation_collect_bounds(saved, list, count)) return;
  // The collected count is the full rank even when the array holds fewer pairs, so it is cut to
  // the capacity before the loop indexes by it.
  list.count = count < list.count ? count : list.count;
  for (int32_t i = 0; i < list.count && !failed(); ++i) {
    pairs[i].lower = symbol_translation_bound_symbol(pairs[i].lower);
    pairs[i].upper = symbol_translation_bound_symbol(pairs[i].upper);
  }
  if (!failed()) sym_set_bounds(caller, list, s->rank);
}

namespace {

int32_t translate_constant(int32_t n) {
  const symbol_record s = *symbol_translation_saved_symbol(n);
  if (s.name < 0) {
    sym_internal_error("GET_NEW_SYMBOL-CONSTANT HAS NO NAME");
  }
  if ((s.flags & flag_enumerator) != 0) return 0;
  int32_t length = 0;
  const char* text = symbol_translation_saved_name(n, length);
  int32_t number = 0;
  // The constant is requested by spelling and value and comes back in number. It may be one the
  // caller already had, so its flags are merged below and a C type it already has is left in
  // place.
  sym_constant(cs(text, length), s.value, number, false);
  symbol_record* r = sym_fetch(number);
  copy_saved_words(r, s);
  r->cflags |= s.cflags & cflag_unsigned;
  sym_put(r);
  symbol_translation_saved_symbol(n)->pass_word_b = number;
  // A constant new to the caller takes the saved constant's C type: without it ~0U would print,
  // and convert, as the signed ~0.
  const std::vector<int32_t>& index = type_cells_index();
  // The index starts at symbol 1, so symbol 7 sits at entry 6. An index too short for n counts as
  // no type, and an entry below 1 has no cell to rebuild.
  const int32_t cell = static_cast<size_t>(n) <= index.size() ? index[static_cast<size_t>(n - 1)] : 0;
  if (cell >= 1 && ctype_of_symbol(number, false) == nullptr) {
    c_type_node* chain = type_cells_rebuild_chain(cell);
    if (chain != nullptr) ctype_set_for_symbol(number, chain, false);
  }
  return number;
}

// A symbol reference of the saved node (operator op, saved symbol in the right word).
expression_node* translate_reference(const int32_t* w) {
  symbol_record* t = symbol_translation_saved_symbol(w[6]);
  if (t == nullptr) return fail(), nullptr;
  int32_t caller = translation_of(t);
  bool type_always = false;
  if (caller <= 0) {
    caller = get_new_symbol(w[6]);
    if (caller <= 0) return nullptr;
    t = symbol_translation_saved_symbol(w[6]);
    t->pass_word_b = caller;
    type_always = true;
  }
  expression_node* node = expr_make_symref(caller, w[3]);
  // The saved type is written when this reference is what brought the symbol over, or when the
  // symbol lacks flag_class_kept. A kept symbol translated earlier leaves the node with the type
  // expr_make_symref gave it.
  if (w[4] != 0 && (type_always || (t->flags & flag_class_kept) == 0)) node->type = w[4];
  if (w[3] == op_ref_use || w[3] == op_ref_list) node->left.set_value(w[7]);
  return node;
}

expression_node* translate_operand(int32_t e) { return e > 0 ? symbol_translation_translate_node(e) : nullptr; }

expression_node* make_binary(const int32_t* w) {
  // Separate statements fix the order, left subtree before right. As arguments of one call the
  // order would be unspecified, and with it the order in which new caller symbols are made.
  expression_node* left = translate_operand(w[7]);
  expression_node* right = translate_operand(w[6]);
  return expr_make_op(left, w[3], right);
}

// The recursive call of the routine itself: a call of the caller's symbol of the same name.
expression_node* translate_self_call(const int32_t* w) {
  int32_t length = 0;
  const char* name = symbol_translation_saved_name(expansion().saved.own_symbol, length);
  int32_t number = 0;
  // The callee node is not translated. The routine's name is looked up among the caller's ordinary
  // symbols, and a name missing there is an internal error, not a refusal.
  const int32_t found = sym_lookup_text(cs(name, length), number, length, ns_ordinary);
  if (found == 0) sym_internal_error("recursion fails");
  std::vector<int32_t>& recursive = expansion().recursive_callees;
  if (std::find(recursive.begin(), recursive.end(), found) == recursive.end()) recursive.push_back(found);
  return expr_make_op(expr_make_symref(found, op_ref_use), op_call, translate_operand(w[6]));
}

// A new node filled from the saved node by its operator.
expression_node* fill_node(const int32_t* w) {
  const int32_t op = w[3];
  expression_node* node = expr_new_node(true);
  node->type_of_operation = op;
  // Carriers return early and keep just the low byte of the type word: 0x1234 gives 0x34. The
  // shape word is taken over for op_type_carrier alone.
  if (op == op_type_carrier || op == op_type_carrier2) {
    node->type = w[4] & 0xFF;
    if (op == op_type_carrier) node->shape = w[5];
    if (w[7] > 0) node->left.set_node(symbol_translation_translate_node(w[7]));
    if (w[6] > 0) node->right.set_node(symbol_translation_translate_node(w[6]));
    return node;
  }
  node->type = w[4];
  node->shape = w[5];
  // These cases finish the node before the general right-operand step below. Except for the two
  // list operators, word 6 is a value or a saved symbol number here, which that step would take
  // for a node number. The lists translate left before right, whereas the general path does the
  // right side first.
  switch (op) {
    case op_stmt_function:
    case op_rlp: node->right.set_value(w[6]); return node;
    case op_label_ref:
    case op_alt_return_label: node->right.set_value(get_new_symbol(w[6])); return node;
    case op_list:
    case op_io_control_list:
      if (w[7] > 0) node->left.set_node(symbol_translation_translate_node(w[7]));
      if (w[6] > 0) node->right.set_node(symbol_translation_translate_node(w[6]));
      return node;
    case op_payload_leaf: node->right.set_value(w[6] & 0xFFFF); return node;
    case op_ref_counted:
      node->right.set_value(get_new_symbol(w[6]));
      node->left.set_value(w[7]);
      return node;
    case op_csg:
    case op_csu:
      node->right.set_value(w[6]);
      node->left.set_value(w[7]);
      return node;
    default: break;
  }
  // The right operand has to be in place before the next switch, whose cases inspect node->right
  // for the address and modification notes.
  if (w[6] > 0 && op_has_right(op)) node->right.set_node(symbol_translation_translate_node(w[6]));
  switch (op) {
    case op_intrinsic_name:
    case op_intrinsic_call:
      if (symbol_translation_intrinsic_copyable(w[7])) {
        node->left.set_value(w[7]);
        std::uint32_t flags = 0;
        intrinsic_flags(w[7], flags);
        const expression_node* args = node->right.node();
        if ((flags & 0x20000) != 0 && args != nullptr && args->type_of_operation == op_list) {
          // The arguments are already caller nodes at this point, so the symbol noted is the
          // caller's variable and not the saved one.
          const expression_node* base = expr_base_variable_node(args->left.node(), false);
          if (base != nullptr) ptr_note_address_taken_symbol(base->right.value());
        }
      }
      break;
    case op_cast:
    case op_placeholder: node->left.set_ctype(type_cells_rebuild_chain(w[7])); break;
    case op_deref:
      if (node->right.node() != nullptr) cexpr_note_modified_base(node->right.node());
      break;
    case op_address:
      if (node->right.node() != nullptr) cexpr_note_address_of(node->right.node());
      break;
    case op_constant:
      node->left.set_value(w[7]);
      // The constant's own C type travels as a type cell.
      if (w[6] > 0) node->right.set_ctype(type_cells_rebuild_chain(w[6]));
      break;
    case op_argument_holder:
    case op_payload_item:
    case op_decl_item:
    case op_array_reference_form:
    case op_clause:
    case op_file_unit:
    case op_file_tape:
    case op_intrinsic_call2: node->left.set_value(w[7]); break;
    case op_signed_operand: {
      const int32_t* l = symbol_translation_saved_expression(w[7]);
      if (l != nullptr && l[3] == op_constant) {
        // A literal is rebuilt as a constant, under a negation when it is below 1: 5 gives 5, -5
        // gives negate(5) and 0 gives negate(0). The subtraction is unsigned because negating the
        // smallest int32_t would overflow; that value wraps back to itself.
        const int32_t v = l[7];
        node->left.set_node(v >= 1 ? expr_make_int_constant(v)
                                   : expr_make_op(nullptr, op_negate, expr_make_int_constant(static_cast<int32_t>(0u - static_cast<std::uint32_t>(v)))));
      } else {
        node->left.set_node(translate_operand(w[7]));
      }
      break;
    }
    case op_payload_item2: node->left.set_value(w[7] & 0xFF); break;
    default:
      if (w[7] > 0 && op_has_left(op)) node->left.set_node(symbol_translation_translate_node(w[7]));
      if (op == op_assign && !failed() && node->right.node() != nullptr) cexpr_note_array_address(node->right.node());
      break;
  }
  return node;
}

}  // namespace

void symbol_translation_init() { initialised = true; }
bool symbol_translation_initialised() { return initialised; }
void symbol_translation_clear_initialised() { initialised = false; }

void translation_install(symbol_translator symbols, expression_translator expressions) {
  // The two functions are independent. symbol_translation_translate_node does not consult the
  // expression function, but the symbols it meets go through get_new_symbol and so to an installed
  // symbol function.
  installed_symbols = symbols;
  installed_expressions = expressions;
}

symbol_record* symbol_translation_saved_symbol(int32_t n) {
  auto& symbols = expansion().saved.symbols;
  // Symbol numbers index the table directly and slot 0 is refused, so a table of size 10 covers
  // symbols 1 to 9.
  if (n < 1 || static_cast<size_t>(n) >= symbols.size()) return nullptr;
  return &symbols[static_cast<size_t>(n)];
}

const char* symbol_translation_saved_name(int32_t n, int32_t& length) {
  const auto& names = expansion().saved.names;
  if (n < 1 || static_cast<size_t>(n) >= names.size()) {
    length = 0;
    return "";
  }
  length = static_cast<int32_t>(names[static_cast<size_t>(n)].size());
  // The pointer refers to the string inside the saved table and holds only as long as that string
  // is left unchanged.
  return names[static_cast<size_t>(n)].c_str();
}

const int32_t* symbol_translation_saved_expression(int32_t e) {
  const auto& x = expansion().saved.expressions;
  // Nodes are packed without a slot 0: with 8 words each, node 3 takes words 16 to 23 and needs a
  // table of at least 24 words.
  if (e < 1 || static_cast<size_t>(e) * saved_expression_words > x.size()) return nullptr;
  return &x[static_cast<size_t>(e - 1) * saved_expression_words];
}

int32_t get_new_symbol(int32_t n) {
  if (installed_symbols != nullptr) return installed_symbols(n);
  expansion_state& e = expansion();
  if (e.failure) return 0;
  // A number below 1 comes back as it is, possibly negative, so a caller has to test for a result
  // above 0 and not for a nonzero one.
  if (n < 1) {
    e.failure = true;
    return n;
  }
  symbol_record* s = symbol_translation_saved_symbol(n);
  if (s == nullptr) return fail();
  if (translation_of(s) > 0) return translation_of(s);
  int32_t r = 0;
  switch (s->symbol_class) {
    case sym_class_default: r = (s->flags & flag_class_kept) != 0 ? symbol_translation_match_global(n) : fail(); break;
    case sym_class_common_block: r = symbol_translation_match_global(n); break;
    case sym_class_function:
      // The routine's own symbol is left to the C layer, while another function is matched by name
      // with what the caller has.
      r = n == e.saved.own_symbol ? cexp_translate_symbol(n) : symbol_translation_match_global(n);
      if (r == 0) fail();
      break;
    case sym_class_subroutine:
    case sym_class_external_function:
    case sym_class_intrinsic:
    case sym_class_dummy_procedure:
    case sym_class_structure:
    case sym_class_structure_field:
    case sym_class_enum_tag:
      r = cexp_translate_symbol(n);
      if (r == 0) fail();
      break;
    case sym_class_variable:
      r = cexp_translate_symbol(n);
      if (r == 0) {
        fail();
      } else {
        // The bounds may name further symbols, which are translated in turn, so the dimensions
        // wait until the variable has its caller number.
        symbol_translation_translate_dimensions(n, r);
      }
      break;
    case sym_class_constant: return translate_constant(n);
    case sym_class_label:
      r = sym_new_label(s->type);
      // Storing the number at once makes a jump and the labelled statement meet at one caller
      // label, whichever of them is translated first.
      symbol_translation_saved_symbol(n)->pass_word_b = r;
      break;
    default: return fail();
  }
  // A refusal leaves nothing the expansion made in a state that could be declared.
  if (e.failure) cexp_fail();
  return e.failure ? 0 : r;
}

int32_t symbol_translation_match_global(int32_t n) {
  expansion_state& e = expansion();
  const symbol_record s = *symbol_translation_saved_symbol(n);
  int32_t length = 0;
  const char* name = symbol_translation_saved_name(n, length);
  int32_t number = 0;
  symbol_record* r = nullptr;
  // A caller's global is found wherever the expansion stands; only a new name is created.
  const int32_t bound = length > 0 ? sym_lookup_text(cs(name, length), number, length, ns_ordinary) : 0;
  bool created = false;
  if (bound > 0) {
    number = bound;
    r = sym_fetch(bound);
  } else {
    created = sym_find_or_create(cs(name, length), number, r, length, ns_ordinary);
  }
  if (created) {
    if (!e.failure) {
      copy_saved_words(r, s);
      set_back_reference(r, n);
      if (e.reversible) r->flags |= flag_ipa_copy;
      sym_put(r);
      cexp_note_new_symbol(number);
    }
  } else {
    // The bits say which side has flag_class_kept (1 saved, 2 caller) and which has a class (4
    // saved, 8 caller). A state of 12 or more means both have a class, since one class alone
    // reaches at most 8 + 3 = 11.
    const int32_t state = ((s.flags & flag_class_kept) != 0 ? 1 : 0) + ((r->flags & flag_class_kept) != 0 ? 2 : 0) +
                          (s.symbol_class != 0 ? 4 : 0) + (r->symbol_class != 0 ? 8 : 0);
    const bool routine = s.symbol_class == sym_class_function || s.symbol_class == sym_class_subroutine ||
                         s.symbol_class == sym_class_external_function;
    // A type difference is a conflict by itself. Shape and class count only when both sides have a
    // class and the caller's is not a subroutine. A saved routine may not match an internal
    // procedure of the caller, and the linkage check is asked last, when nothing else objected.
    const bool conflict =
        s.type != r->type || (routine && (r->flags2 & flags2_internal_procedure) != 0) ||
        (state >= 12 && r->symbol_class != sym_class_subroutine &&
         (s.shape != r->shape || s.symbol_class != r->symbol_class || s.type != r->type)) ||
        !cexp_linkage_allows(n, number);
    if (conflict) {
      report_name_conflict(name, length);
      return fail();
    }
  }
  symbol_translation_saved_symbol(n)->pass_word_b = number;
  return number;
}

bool symbol_translation_collect_bounds(int32_t n, bound_pair_list& pairs, int32_t& count) {
  count = 0;
  const symbol_record* s = symbol_translation_saved_symbol(n);
  if (s == nullptr || s->rank < 1) return fail(), false;
  // The rank is reported before the array is checked and is not cut to its size: rank 5 with room
  // for 4 pairs gives count 5 and 4 copied pairs.
  count = s->rank;
  if (pairs.pairs == nullptr) return fail(), false;
  const int32_t want = count < pairs.count ? count : pairs.count;
  int32_t i = 0;
  size_t guard = expansion().saved.symbols.size();
  // Dimension records are chained through their type field. The guard allows at most as many steps
  // as the saved table has entries, so a chain that loops still ends. A link to something else
  // stops the copy without failing.
  for (int32_t d = s->dims; d > 0 && i < want && guard-- > 0;) {
    const symbol_record* rec = symbol_translation_saved_symbol(d);
    if (rec == nullptr || rec->symbol_class != sym_class_dimension_record) break;
    for (int32_t k = 0; k < bound_pairs_per_record && i < want; ++k) pairs.pairs[i++] = rec->bounds[k];
    d = rec->type;
  }
  return true;
}

int32_t symbol_translation_bound_symbol(int32_t b) {
  if (b == 0) return 0;
  const symbol_record* s = symbol_translation_saved_symbol(b);
  if (s == nullptr) return fail();
  if ((s->flags & flag_value_is_expression) == 0) return get_new_symbol(b);
  const symbol_record saved = *s;
  // The saved record's translation word is not filled on this path, so each request for such a
  // bound makes another symbol.
  symbol_record* r = sym_new(0, false);
  const int32_t number = r->number, scope_next = r->scope_next, level = r->level;
  // The copy takes every field that lies before stamp, identity included, so the new record's own
  // number, scope link and level are put back after it.
  std::memcpy(static_cast<void*>(r), &saved, offsetof(symbol_record, stamp));
  r->number = number;
  r->scope_next = scope_next;
  r->level = level;
  r->name = name_none;
  // These links are cleared because their values belong to the saved routine's tables and would
  // point at unrelated symbols in the caller.
  r->origin = r->next_common = r->prev_binding = r->struct_def = r->dims = r->next_sym = 0;
  r->ctype = nullptr;
  r->decl_link = 0;
  r->value_expr = nullptr;
  set_back_reference(r, b);
  sym_put(r);
  cexp_note_new_symbol(number);
  // The saved value word holds the definition's expression number.
  expression_node* value = translate_expression(lib_saved_value_expression(saved));
  // Translating the expression may create caller symbols of its own, so the record is fetched
  // again and not reached through the old pointer.
  r = sym_fetch(number);
  r->value_expr = value;
  sym_put(r);
  return number;
}

bool symbol_translation_intrinsic_copyable(int32_t code) {
  char field[intrinsic_field_length + 1] = {};
  intrinsic_name_text(code, field, intrinsic_field_length);
  // The name ends at the first blank: ABS followed by twelve blanks is looked up with length 3,
  // and a field without a blank keeps all 15 characters.
  int32_t length = intrinsic_field_length;
  for (int32_t i = 0; i < intrinsic_field_length; ++i) {
    if (field[i] == ' ') {
      length = i;
      break;
    }
  }
  int32_t number = 0;
  const int32_t found = sym_lookup_text(cs(field, length), number, length, ns_ordinary);
  if (found == 0 || sym_fetch(found)->symbol_class == sym_class_intrinsic) return true;
  expansion().failure = true;
  report_name_conflict(field, intrinsic_field_length);
  return false;
}

expression_node* symbol_translation_translate_node(int32_t e) {
  // A number below 1 stands for an absent operand and gives null without a failure, while one
  // beyond the table is a refusal.
  if (e < 1 || failed()) return nullptr;
  const int32_t* w = symbol_translation_saved_expression(e);
  if (w == nullptr) return fail(), nullptr;
  switch (w[3]) {
    case op_ref_use:
    case op_ref_def:
    case op_ref_read:
    case op_ref_list:
    case op_ref_other: return translate_reference(w);
    case op_member:
    case op_function_call: return make_binary(w);
    case op_subscript: {
      expression_node* node = make_binary(w);
      node->type = w[4];
      node->shape = w[5];
      cexpr_note_pointer_args(node);
      return node;
    }
    case op_call: {
      // The callee is looked at in its saved form, before any translation, because the test for
      // recursion compares saved symbol numbers.
      const int32_t* callee = symbol_translation_saved_expression(w[7]);
      if (callee != nullptr && callee[3] >= op_ref_use && callee[3] <= op_ref_list &&
          callee[6] == expansion().saved.own_symbol) {
        return translate_self_call(w);
      }
      expression_node* node = make_binary(w);
      node->type = w[4];
      return node;
    }
    case op_substituted_pair:
    // The wrapper itself disappears, and only its right operand is carried over.
    case op_transparent_typed: return translate_operand(w[6]);
    case op_vstride: return fail(), nullptr;
    case op_typed_literal:
    case op_string_constant:
      // The constant's record is not saved: such a body is not copied.
      return fail(), nullptr;
    default:
      if (w[3] >= op_loop_sdi && w[3] <= op_raw_tripcount) return fail(), nullptr;
      return fill_node(w);
  }
}

expression_node* translate_expression(int32_t e) {
  if (installed_expressions != nullptr) return installed_expressions(e);
  if (e < 1) return nullptr;
  expression_node* tree = symbol_translation_translate_node(e);
  if (failed()) return nullptr;
  // The clean-up may replace the root, so it is given a slot that holds the tree, and the result
  // is read back from that slot.
  expr_word slot;
  slot.set_node(tree);
  expansion_unwrap_assignments(&slot, true);
  return slot.node();
}

statement_record* symbol_translation_new_statement(int32_t kind, expression_node* expression, int32_t s) {
  expansion_state& e = expansion();
  statement_record* stmt = stmt_new_record();
  stmt->type_of_statement = kind;
  stmt->stmt_expression = expression;
  stmt->block = e.block;
  stmt->scratch1 = s;
  stmt->line = e.line;
  stmt->line_extra = 0;
  if (kind == stmt_kind_return) {
    ++e.return_count;
    // Returns are chained through scratch2 with the latest first: after returns A and B the chain
    // starts at B and leads to A.
    stmt->scratch2 = reinterpret_cast<std::intptr_t>(e.return_chain);
    e.return_chain = stmt;
  }
  auto& saved = e.saved;
  if (s >= 1 && s <= saved.statement_count) {
    const int32_t* w = &saved.statements[static_cast<size_t>(s - 1) * saved_statement_words];
    // new_statements is indexed by the saved number itself, unlike the packed words read just
    // above, so it needs s + 1 entries.
    if (saved.new_statements.size() <= static_cast<size_t>(s)) saved.new_statements.resize(static_cast<size_t>(s) + 1);
    saved.new_statements[static_cast<size_t>(s)] = stmt;
    if (w[14] > 0) {
      stmt->label = get_new_symbol(w[14]);
      if (stmt->label > 0) {
        symbol_record* label = sym_fetch(stmt->label);
        // The label leads back to its statement: value_expr holds the statement's address under a
        // cast, so a reader has to cast it back before use.
        label->value_expr = reinterpret_cast<expression_node*>(stmt);
        sym_put(label);
      }
    }
    stmt->stmt_flags = static_cast<std::uint32_t>(w[10]) & ~stmt_flag_keep;
    stmt->stmt_marks = static_cast<std::uint32_t>(w[13]) | stmt_mark_inserted;
    stmt->aux_word2 = w[15];
  } else {
    stmt->stmt_marks |= stmt_mark_inserted;
  }
  stmt->lexical_pred = e.new_list_tail;
  if (e.new_list_tail != nullptr) {
    e.new_list_tail->lexical_succ = stmt;
  } else {
    e.new_list_head = stmt;
  }
  e.new_list_tail = stmt;
  // Kinds from stmt_kind_first_nonexecutable upward join the list without moving the first and
  // last executable marks.
  if (kind < stmt_kind_first_nonexecutable) {
    e.last_new_executable = stmt;
    if (e.first_new_executable == nullptr) e.first_new_executable = stmt;
  }
  stmt->lexical_succ = nullptr;
  return stmt;
}

expression_node* symbol_translation_converted_to(int32_t symbol, expression_node* value) {
  const c_type_node* type = symbol > 0 ? ctype_of_symbol(symbol, false) : nullptr;
  if (value == nullptr || type == nullptr || !ctype_is_arithmetic(type) ||
      !ctype_arithmetic_differs(ctype_of_expression(value, false), type)) {
    return value;
  }
  // The cast gets its own copy of the chain, so it does not share nodes with the symbol's type. An
  // int value for a double symbol becomes a cast node with a double chain in its left word.
  c_type_node* target = ctype_copy_chain(type, false);
  expression_node* cast = expr_make_op(nullptr, op_cast, value);
  cast->set_left_ctype(target);
  cast->type = ctype_kind_to_ir_type(static_cast<int32_t>(target->kind));
  return cast;
}

void symbol_translation_note_actual_assignment(int32_t formal, const expression_node* actual) {
  // Working on a copy leaves the caller's argument tree alone when the operator of the base
  // reference is changed below.
  expression_node* copy = expr_copy(actual);
  expression_node* base = expr_base_variable_node(copy, false);
  if (base == nullptr && copy != nullptr && copy->type_of_operation == op_address) {
    base = expr_base_variable_node(copy->right.node(), false);
  }
  if (base != nullptr) base->type_of_operation = op_ref_use;
  // The assignment converts the actual to an arithmetic formal's type; written as a cast, the
  // conversion stays when the clean-up substitutes the actual for the formal.
  c_type_node* type = formal != 0 && copy != nullptr ? ctype_of_symbol(formal, false) : nullptr;
  // The formal becomes a variable that the assignment stores into: a const of its own goes (the
  // qualifiers of what it points to stay).
  for (c_type_node* n = type; n != nullptr; n = n->next) {
    // For const int *const p the pointer node loses its const and the loop stops there, so the int
    // keeps its own. For an array of const int the loop goes on through the array and clears the
    // int's const too. This happens before the conversion below, which reads the formal's type
    // again.
    n->qualifiers &= ~ctype_qualifier_const;
    if (n->kind == ctype_pointer || n->kind == ctype_struct || n->kind == ctype_union) break;
  }
  if (copy != nullptr) copy = symbol_translation_converted_to(formal, copy);
  if (formal != 0) {
    expansion().binding_assignments.push_back(expr_make_op(expr_make_symref(formal, op_ref_def), op_assign, copy));
  } else {
    // Without a formal no assignment takes the copy over, so it is released here.
    expr_dispose(copy);
  }
}

}  // namespace lor
