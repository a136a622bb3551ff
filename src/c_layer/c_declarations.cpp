// Cdecl: C declarations from token lists.
#include "c_layer/c_declarations.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_declare_checks.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/constexpr.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "c_types/cparser_pools.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// State that has to outlast single calls, because the grammar rules enter this module once per
// construct. cdecl_unit_reset clears only the structure nesting, so the alignment and the library
// pass carry on into the next program unit; cdecl_reset puts back every default.
struct cdecl_state {
  // Raised by cdecl_struct_depth_inc and lowered by finish_struct once the members are in. Above
  // 0, ordinary names are bound as members and a constant array size of 0 is allowed outside
  // parameter lists.
  int32_t struct_nesting = 0;
  // Nonzero from cdecl_enum_begin to cdecl_finish_enum. It sends tags to the enumeration lookup
  // and keeps enumerators out of the member name space.
  std::uint8_t enum_mode = 0;
  int32_t next_enum_value = 0;
  bool next_enum_beyond_int = false;  // the implicit next value passed INT32_MAX
  // While this is 1 an enumerator takes next_enum_value; at 0 its expression is handed to
  // cenum_enumerator instead.
  std::uint8_t enum_values_constant = 1;
  std::uint8_t aggregate_is_struct = 1;
  int32_t alignment = 0;
  // While set, parameter types are hung directly on function nodes instead of going through
  // prototype records, and calls are not checked.
  bool library_pass = false;
};
cdecl_state st;

// The name a token stands for: its text, or the keyword text of a keyword used as a name.
counted_string name_of(const token_record* token) {
  if (token->text != nullptr) return cs(token->text);
  const char* keyword = ctoken_keyword_text(token->code);
  // A code without keyword text gives the empty name, so cs is not handed a null pointer.
  return cs(keyword != nullptr ? keyword : "");
}

void clear_words(token_record* token) {
  token->extra().specifier_a = 0;
  token->extra().specifier_b = 0;
  token->extra().specifier_c = 0;
}

bool strict_ansi() { return switch_block.ansi_mode != 0; }

bool is_struct_or_union(const c_type_node* t) {
  return t != nullptr && (t->kind == ctype_struct || t->kind == ctype_union);
}

// The declared type of a parameter token: its own chain, else its specifier's (left arm).
c_type_node* declared_type(const token_record* p) {
  if (p->exp.exp_type != nullptr) return p->exp.exp_type;
  return p->left != nullptr ? p->left->exp.exp_type : nullptr;
}

// The name of a parameter token, or null: identifiers by their text, a $pragma name as "$pragma".
const char* parameter_name(const token_record* p) {
  switch (p->code) {
    case IDENTIFIER:
    case SETJMP:
    case LONGJMP:
    case MAINPROGRAM: return p->text != nullptr && p->text[0] != '\0' ? p->text : nullptr;
    case DOLLAR_PRAGMA: return "$pragma";
    default: return nullptr;
  }
}

// A copy of the text in the permanent pool, without a terminator.
const char* permanent_text(const char* text, int32_t& length) {
  // Null and empty text both give null with length 0. The copy has no terminator, so the length
  // must travel with the pointer: strlen on the copy would run past its end.
  length = 0;
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  if (n == 0 || n > INT32_MAX) return nullptr;
  length = static_cast<int32_t>(n);
  char* copy = static_cast<char*>(cparser_perm_alloc(length));
  std::memcpy(copy, text, n);
  return copy;
}

// A parameter node of a prototype record, which lives for the run.
prototype_param_node* new_param_node() {
  void* memory = cparser_perm_alloc(static_cast<int32_t>(sizeof(prototype_param_node)));
  return new (memory) prototype_param_node{};
}

c_type_node* global_copy(const c_type_node* chain) {
  return chain != nullptr ? ctype_chain_to_global(ctype_copy_chain(chain, true)) : nullptr;
}

// A parameter's type as its prototype record keeps it for the run: a plain arithmetic type is the
// run's node of that type, which nothing writes (nor does anything write a record's types); any
// other type is a copy in the run's pool.
c_type_node* record_type(const c_type_node* type) {
  // The shared nodes are tried before any copy is made, so a parameter of plain arithmetic type
  // does not use up run-long memory at each declaration.
  for (int32_t which = 0; which < ctconv_count; ++which) {
    c_type_node* node = ctype_conversion_node(static_cast<ctype_conversion>(which));
    if (ctype_chains_identical(type, node)) return node;
  }
  return global_copy(type);
}

// Reports on the token alone: its right arm is cut for the report.
void report_alone(int32_t number, token_record* token, bool error) {
  token_record* right = token->right;
  token->right = nullptr;
  if (error) {
    c_report_error(number, token);
  } else {
    c_report_warning(number, token);
  }
  // Callers such as add_fields are walking the list through this arm, so it must be back in place
  // before they step on.
  token->right = right;
}

// The parameter records of a function declarator's parameter tokens.
prototype_param_node* parameter_records(token_record* parameters, bool definition) {
  prototype_param_node* first = nullptr;
  // link points at the place the next record goes: first at the start, then the next field of the
  // record just added. Order is kept without a special case for the first parameter.
  prototype_param_node** link = &first;
  for (token_record* p = parameters; p != nullptr; p = p->right) {
    prototype_param_node* record = new_param_node();
    record->token = p;
    record->symbol = p->symbol;
    if (p->code == ELIPSIS) {
      record->name = "...";
      record->name_length = 3;
    } else {
      record->name = permanent_text(parameter_name(p), record->name_length);
      c_type_node* type = declared_type(p);
      if (type != nullptr) {
        // Function types inside the parameter's type are handled before record_type runs, so that
        // a copy is taken from the finished chain.
        cdecl_define_nested_prototypes(type, p);
        record->type = record_type(type);
      } else if (!definition) {
        // A prototype must give a type for each parameter. In a definition the type may be absent,
        // since an old-style one such as `f(a) int a; {...}` declares it after the list.
        c_report_error(98, p);
      }
    }
    *link = record;
    link = &record->next;
  }
  return first;
}

// The parameter type list of a function node (run pool): one node per parameter whose
// parameter_type is the parameter's type; the ellipsis ends the list with an empty node.
c_type_node* parameter_type_list(token_record* parameters, bool definition) {
  c_type_node* first = nullptr;
  c_type_node** link = &first;
  for (token_record* p = parameters; p != nullptr; p = p->right) {
    c_type_node* node = ctype_new_node(true);
    *link = node;
    link = &node->next;
    // For `(int, char *, ...)` the list has three nodes: one whose parameter_type is int, one
    // whose parameter_type is the pointer, and an empty one for the ellipsis. Leaving the loop
    // here keeps that node last.
    if (p->code == ELIPSIS) break;
    c_type_node* type = declared_type(p);
    if (type != nullptr) {
      node->parameter_type = global_copy(type);
    } else if (!definition) {
      c_report_error(98, p);
    }
  }
  return first;
}

// The argument trees of a call's argument list, in order: LIST_EXPR nodes nest to the left (the
// list so far, the next argument), the first element is a ',' node holding its argument on the
// left; elements chained through right arms are taken too.
// The arguments of a call: the expression checker chains the list cells (LIST_EXPR, each holding
// its argument on the left) through their right arms, first argument first.
void collect_arguments(token_record* list, std::vector<token_record*>& arguments) {
  for (token_record* e = list; e != nullptr; e = e->right) {
    // An element that is not a list cell is itself the argument and ends the walk, because its
    // right arm need not lead to another argument. A cell with an empty left arm adds a null
    // entry, which cdecl_check_call passes over.
    if (e->code != LIST_EXPR && e->code != ',') {
      arguments.push_back(e);
      break;
    }
    arguments.push_back(e->left);
  }
}

bool is_null_constant(const token_record* argument) {
  const c_type_node* type = argument->exp.exp_type;
  if (type == nullptr || type->kind > ctype_long || argument->exp.exp == nullptr) return false;
  std::uint8_t is_constant = 0;
  // Starts at 1 so that an evaluation which stores nothing cannot look like the constant 0.
  int32_t value = 1;
  cexpr_eval_constant(argument->exp.exp, is_constant, value, 0, 0, 0);
  return is_constant != 0 && value == 0;
}

}  // namespace

// --- Names and primaries. ---

void cdecl_bind_identifier(token_record* token, int32_t space) {
  if (token == nullptr) return;
  const counted_string name = name_of(token);
  // Inside a structure body an ordinary name is a member. Enumerators are the exception, since C
  // puts them in the enclosing ordinary name space: in `struct s { enum { A } e; }`, A stays
  // ordinary while e becomes a member.
  if (st.struct_nesting >= 1 && space == c_actions_space_ordinary && st.enum_mode == 0) space = c_actions_space_member;
  int32_t symbol = 0;
  if (space != c_actions_space_tag) {
    c_set_diagnostic_token(token);
    ctag_declare_name(name, symbol, space);
  } else if (st.enum_mode != 0) {
    c_set_diagnostic_token(token);
    ctag_enum_tag(name, symbol, space);
  } else {
    ctag_struct_tag(name, symbol, space, st.aggregate_is_struct != 0);
  }
  token->symbol = symbol;
  // Binding wipes the token's expression, type and specifier words. A caller whose token already
  // carries a derived type must save it first and put it back, as cdecl_declare_fields does.
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  clear_words(token);
}

void cdecl_unnamed_field(token_record* token) {
  int32_t symbol = 0;
  // An unnamed field still needs a symbol of its own: with symbol 0, declare_symbol would not
  // declare it and add_fields would leave it out of the structure.
  ctag_new_anonymous(symbol);
  token->symbol = symbol;
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  clear_words(token);
}

void ctoken_make_primary(token_record* token, int32_t space, std::uint8_t implicit_function) {
  if (token == nullptr) return;
  c_set_diagnostic_token(token);
  c_type_node* type = nullptr;
  cprimary_symbol(name_of(token), space, implicit_function != 0, token->exp.exp, type);
  // The symbol's own chain, shared: the expression actions copy a node before they change it.
  token->exp.exp_type = type;
  // With implicit_function set the type stays a plain function type. Names from other name spaces
  // are left alone as well.
  if (implicit_function == 0 && space == 0 && token->exp.exp_type != nullptr &&
      token->exp.exp_type->kind == ctype_function) {
    // A function designator decays to a pointer to the function.
    c_type_node* pointer = ctype_new_node(true);
    // The pointer goes in front of the shared chain, which is not itself changed. For `int
    // f(void)` the token's type becomes pointer, function, int, while the symbol's own chain still
    // starts at the function node.
    pointer->kind = ctype_pointer;
    pointer->tag_or_count = 1;
    pointer->next = token->exp.exp_type;
    token->exp.exp_type = pointer;
  }
}

namespace {

// A copy of the token tree: in the parser's permanent pool with its types in the run's pool, or in
// the unit's pools.
token_record* copy_tokens(const token_record* token, bool permanent) {
  if (token == nullptr) return nullptr;
  const auto take = [permanent](std::size_t bytes) {
    const auto n = static_cast<int32_t>(bytes);
    return permanent ? cparser_perm_alloc(n) : cparser_temp_alloc(n);
  };
  // Right arms (lists) are copied in a loop, left arms by recursion.
  token_record* first = nullptr;
  token_record** link = &first;
  for (const token_record* t = token; t != nullptr; t = t->right) {
    token_record* copy = static_cast<token_record*>(take(sizeof(token_record)));
    // This plain copy still points at the original's parts. The lines below replace the type, the
    // text and both arms, and the declaration fields where there are any or the copy is permanent;
    // the symbol and exp.exp stay as copied.
    new (copy) token_record(*t);
    // The copy has its own declaration fields; a permanent one always, so that no later use makes
    // them in the unit's pool.
    if (t->more != nullptr || permanent) copy->more = new (take(sizeof(token_extra))) token_extra(t->extra());
    copy->exp.exp_type = permanent ? global_copy(t->exp.exp_type) : ctype_copy_chain(t->exp.exp_type, false);
    if (t->text != nullptr) {
      const std::size_t n = std::strlen(t->text);
      // The limit leaves room for the terminator, so n + 1 still fits the 32-bit size the pools
      // take. Longer text is dropped rather than cut short.
      if (n < INT32_MAX) {
        char* text = static_cast<char*>(take(n + 1));
        std::memcpy(text, t->text, n + 1);
        copy->text = text;
      } else {
        copy->text = nullptr;
      }
    }
    copy->left = copy_tokens(t->left, permanent);
    copy->right = nullptr;
    *link = copy;
    link = &copy->right;
  }
  return first;
}

// Whether the declaration being parsed is a typedef: its specifiers, or those of a declaration
// whose parameter list is being parsed, hold typedef.
bool in_typedef_declaration() {
  const cparse_context& c = cparse_state();
  if (c.decl_specifiers != nullptr && (c.decl_specifiers->extra().specifier_c & cflag_typedef) != 0) return true;
  // The stack holds the specifiers of declarations that are waiting for a parameter list to end.
  // In `typedef int F(int (*g)(int));` the typedef of F is found here while g's specifiers are the
  // current ones.
  for (const cparse_specifier_record* r = c.specifier_stack; r != nullptr; r = r->next)
    if (r->saved != nullptr && (r->saved->extra().specifier_c & cflag_typedef) != 0) return true;
  return false;
}

}  // namespace

token_record* ctoken_permanent_copy(const token_record* token) { return copy_tokens(token, true); }

// --- Specifiers. ---

void cdecl_add_specifier_keyword(token_record* token, int32_t keyword_code) {
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  // Each keyword only adds bits, so calls for one declaration accumulate in any order and a
  // repeated keyword changes nothing. An unknown code leaves the words as they were.
  switch (keyword_code) {
    case TYPEDEF: token->extra().specifier_c |= cflag_typedef; break;
    case EXTERN: token->extra().specifier_c |= cflag_extern; break;
    case STATIC: token->extra().specifier_c |= cflag_static; break;
    case AUTO: token->extra().specifier_a |= flag_auto; break;
    case REGISTER: token->extra().specifier_c |= cflag_register; break;
    case SIGNED: token->extra().specifier_a |= flag_signed; break;
    case UNSIGNED: token->extra().specifier_c |= cflag_unsigned; break;
    case CONST: token->extra().specifier_c |= cflag_const; break;
    case VOLATILE: token->extra().specifier_a |= flag_volatile; break;
    // The three global storage classes also count as extern; the word B bit tells them apart from
    // a plain extern.
    case GLOBALDEF:
      token->extra().specifier_c |= cflag_extern;
      token->extra().specifier_b |= flags2_globaldef;
      break;
    case GLOBALREF:
      token->extra().specifier_c |= cflag_extern;
      token->extra().specifier_b |= flags2_globalref;
      break;
    case GLOBALVALUE:
      token->extra().specifier_c |= cflag_extern;
      token->extra().specifier_b |= flags2_globalvalue;
      break;
    case NOSHARE: token->extra().specifier_b |= flags2_noshare; break;
    case READONLY: token->extra().specifier_b |= flags2_readonly; break;
    case ALIGN: token->extra().specifier_b |= flags2_align; break;
    case RESTRICT: token->extra().specifier_c |= cflag_restrict; break;
    default: break;
  }
}

void cdecl_set_base_type(token_record* token, int32_t kind, int32_t tag, int32_t flags) {
  c_type_node* node = ctype_new_node(false);
  node->kind = static_cast<std::uint32_t>(kind);
  // The tag symbol is stored only for kinds that have a tag; for other kinds the argument is
  // ignored.
  if (kind == ctype_struct || kind == ctype_union || kind == ctype_enum) {
    node->tag_or_count = tag;
    if (flags != 0) node->node_flags |= ctype_flag_tag_only;
  }
  token->exp.exp_type = node;
  token->exp.exp = nullptr;
  token->symbol = 0;
  // The specifier words start again from zero here, so qualifiers and storage classes must be
  // added to this token after the base type is set, not before.
  clear_words(token);
  token->extra().k_print_flags = 0;
}

void cdecl_mark_variant_struct(token_record* token) { token->extra().specifier_b |= flags2_variant_struct; }
void cdecl_mark_variant_union(token_record* token) { token->extra().specifier_b |= flags2_variant_union; }

void cdecl_set_alignment(token_record* argument) {
  const char* text = argument != nullptr && argument->text != nullptr ? argument->text : "";
  // A keyword matches as a prefix from the first character, in all lower or all upper case. That
  // is why "longword" is not caught by the earlier test for "word".
  auto begins = [text](const char* lower, const char* upper) {
    const std::size_t n = std::strlen(lower);
    return std::strncmp(text, lower, n) == 0 || std::strncmp(text, upper, n) == 0;
  };
  const char c = text[0];
  if (c == '0' || begins("byte", "BYTE")) {
    st.alignment = 0;
  } else if (c == '1' || begins("word", "WORD")) {
    st.alignment = 1;
  } else if (c == '2' || begins("longword", "LONGWORD")) {
    st.alignment = 2;
  } else if (c == '3' || begins("quadword", "QUADWORD")) {
    st.alignment = 3;
  } else if (c == '4' || begins("octaword", "OCTAWORD")) {
    st.alignment = 4;
  } else if (c == '9' || begins("page", "PAGE")) {
    st.alignment = 9;
  } else {
    // Text that matches nothing, or a missing argument, ends up here: 8 is stored along with the
    // error, so later declarations still have a value to work with.
    st.alignment = 8;
    c_report_error(153, argument);
  }
}

int32_t cdecl_alignment() { return st.alignment; }

void cdecl_expand_typedef_name(token_record* type_name) {
  const int32_t symbol = type_name->symbol;
  c_type_node* chain = symbol != 0 ? ctype_of_symbol(symbol, false) : nullptr;
  // The symbol's declared type comes first; the type already on the token serves only when there
  // is no symbol or the symbol has no type.
  if (chain == nullptr) chain = type_name->exp.exp_type;
  c_type_node* copy = ctype_copy_chain(chain, false);
  // The mark records that the type came through a typedef, and cdecl_define_prototype uses it to
  // reject a function defined through one. A single node of a kind below ctype_long_double is left
  // unmarked.
  if (copy != nullptr && (copy->next != nullptr || copy->kind >= ctype_long_double)) copy->typedef_symbol = symbol;
  type_name->exp.exp_type = copy;
}

// --- Declarators. ---

void cons_token_lists(token_record* list1, token_record* list2) {
  if (list1 == nullptr || list2 == nullptr) return;
  // The walk to the tail also looks for list2 along the way, so appending a list that is already
  // there, or a list to itself, changes nothing.
  token_record* last = list1;
  while (last->right != nullptr) {
    if (last == list2) return;  // already in the list
    last = last->right;
  }
  if (last == list2) return;
  // A token that error recovery hands on twice must not close the list into a ring.
  for (const token_record* t = list2; t != nullptr; t = t->right) {
    // For example, with list1 a, b and list2 c, b, joining would make b lead to c and c back to b,
    // and each later walk along the right arms would never end.
    if (t == last) return;
  }
  last->right = list2;
}

// The size 0 on an array declarator of a structure or union member (outside a parameter list):
// a zero-length member, taken as the host compiler takes it (size 0, placed at its element's
// alignment), not a bad size.
namespace {
bool zero_length_member(const expression_node* size) {
  // `int a[0];` as a member passes. `int a[];` does not, because it has no size expression, and
  // neither does an array outside a structure or inside a parameter list.
  if (st.struct_nesting <= 0 || cparse_state().in_prototype != 0 || size == nullptr) return false;
  std::uint8_t is_constant = 0;
  int32_t value = -1;
  return cexpr_eval_constant(size, is_constant, value, 2, 0, 0) && is_constant != 0 && value == 0;
}
}  // namespace

void cdecl_push_derived_type(token_record* token, int32_t kind, token_record* operand) {
  c_type_node* node = ctype_new_node(false);
  node->kind = static_cast<std::uint32_t>(kind);
  // Each new derivation goes to the front, so the chain on a declarator token reads backwards
  // until combine_type_lists turns it round. The derivation pushed first therefore ends up
  // outermost in the finished type.
  node->next = token->exp.exp_type;
  token->exp.exp_type = node;
  // Without an operand the node stays bare: a pointer, an array written `[]` with no count, or a
  // function written `()` with no parameter tokens.
  if (operand == nullptr) return;
  switch (kind) {
    case ctype_bit_field: {
      if (operand->exp.exp_type != nullptr && !ctype_is_integral(operand->exp.exp_type)) {
        c_report_error(163, operand);
      }
      // The width in bits; not constant counts as missing (-1).
      std::uint8_t is_constant = 0;
      // A width of 0, as in `int : 0;`, is valid C and must stay distinct from a missing one,
      // hence -1 rather than 0 for the latter.
      int32_t width = -1;
      if (operand->exp.exp != nullptr) cexpr_eval_constant(operand->exp.exp, is_constant, width, 0, 0, 0);
      node->tag_or_count = is_constant != 0 ? width : -1;
      break;
    }
    case ctype_struct: node->tag_or_count = operand->symbol; break;
    case ctype_array: {
      if (zero_length_member(operand->exp.exp)) {
        node->node_flags |= ctype_flag_zero_length;
        // The size is fully known at this point and the break skips cdecl_array_size, so the
        // expression is given back here. operand->exp.exp must not be read afterwards.
        expr_dispose(operand->exp.exp);
        break;
      }
      const int64_t count = cdecl_array_size(operand->exp.exp);
      // Results not above 0 are stored as 0, so a count of 0 does not by itself mean a zero-length
      // member; the flag set above does.
      node->tag_or_count = count > 0 ? count : 0;
      break;
    }
    case ctype_function: {
      // Only a typedef's function type is declared again by later units (`F f;`), which read its
      // parameter tokens; any other function node's tokens are read by its own declaration alone.
      const bool kept = in_typedef_declaration();
      node->parameter_tokens = copy_tokens(operand, kept);
      if (kept) node->node_flags |= ctype_flag_kept_parameter_tokens;
      break;
    }
    default: break;
  }
}

void clean_pointers(token_record* pointer_chain, token_record* declarator) {
  // The '*' written last is the declarator's own (outermost) derivation, so it is pushed first.
  std::vector<token_record*> stars;
  for (token_record* e = pointer_chain; e != nullptr; e = e->left) {
    stars.push_back(e);
    // A star whose left arm points to itself is the last one; without this test the loop would not
    // end.
    if (e->left == e) break;
  }
  // For `int *const *p` the plain second star is pushed first and the const one after it. Once
  // combined with int this reads pointer, const pointer, int: p may change, but the pointer it
  // points to may not.
  for (auto it = stars.rbegin(); it != stars.rend(); ++it) {
    token_record* star = *it;
    token_record* qualifiers = star->right;
    cdecl_push_derived_type(declarator, ctype_pointer, nullptr);
    // The right arm may be empty or hold the declarator itself instead of a qualifier list; in
    // both cases the pointer has no qualifiers.
    if (qualifiers == nullptr || qualifiers == declarator) continue;
    c_type_node* pointer = declarator->exp.exp_type;
    // Only const, volatile and restrict may follow a star. A type, or another bit in word A or C,
    // is reported, and that pointer is then left unqualified.
    const bool only_qualifiers = (qualifiers->extra().specifier_a & ~flag_volatile) == 0 &&
                                 (qualifiers->extra().specifier_c & ~(cflag_const | cflag_restrict)) == 0;
    if (qualifiers->exp.exp_type != nullptr || !only_qualifiers) {
      c_report_error(23, qualifiers);
      continue;
    }
    if ((qualifiers->extra().specifier_c & cflag_const) != 0) pointer->qualifiers |= ctype_qualifier_const;
    if ((qualifiers->extra().specifier_a & flag_volatile) != 0) pointer->qualifiers |= ctype_qualifier_volatile;
    if ((qualifiers->extra().specifier_c & cflag_restrict) != 0) pointer->qualifiers |= ctype_qualifier_restrict;
  }
}

void cdecl_clear_declarator(token_record* token) {
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  token->symbol = 0;
  clear_words(token);
}

c_type_node* combine_type_lists(c_type_node* base, c_type_node* declarator_chain) {
  // The base is copied because every declarator of a declaration shares it, as in `int a, *b;`.
  // The declarator's own nodes are relinked in place, so its old chain must not be used or
  // combined a second time.
  c_type_node* result = ctype_copy_chain(base, false);
  c_type_node* n = declarator_chain;
  while (n != nullptr) {
    c_type_node* following = n->next;
    // Moving nodes one by one to the front reverses the chain. For `int *a[3]` the declarator
    // holds pointer, array; starting from int, the pointer goes in front and then the array,
    // giving array of 3, pointer, int.
    n->next = result;
    result = n;
    n = following;
  }
  return result;
}

void ctype_copy_chain_into(c_type_node* chain, c_type_node*& destination, int32_t pool) {
  const bool global = pool == 1;
  c_type_node* first = nullptr;
  c_type_node** link = &first;
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    c_type_node* copy = ctype_new_node(global);
    *copy = *n;
    // The struct copy has brought along the original's next pointer. It is cleared so that the new
    // chain ends here unless another node is linked on.
    copy->next = nullptr;
    copy->parameter_tokens = ctype_parameter_tokens_kept(n, global);
    // Parameter types are copied in depth only when the node is marked as having a prototype;
    // otherwise params keeps the value copied above.
    if (n->kind == ctype_function && (n->node_flags & ctype_flag_prototype) != 0) {
      ctype_copy_chain_into(n->params, copy->params, pool);
    }
    *link = copy;
    link = &copy->next;
  }
  destination = first;
}

void cdecl_define_nested_prototypes(c_type_node* chain, token_record* declarator) {
  std::vector<c_type_node*> functions;
  for (c_type_node* n = chain; n != nullptr; n = n->next) {
    if (n->kind == ctype_function) functions.push_back(n);
  }
  // The functions are taken from the innermost out. For `int (*f(void))(int)` the chain is
  // function, pointer, function, int, and the function taking int is handled before the one that
  // returns a pointer to it.
  for (auto it = functions.rbegin(); it != functions.rend(); ++it) {
    cdecl_define_prototype(declarator, nullptr, 0, *it);
  }
}

void declare_symbol(token_record* specifier, token_record* declarator, int32_t definition,
                    expression_node* initializer, int32_t only_check) {
  if (declarator == nullptr) return;
  const bool in_structure = st.struct_nesting > 0;
  // A check-only call ignores the specifier and uses the type and words already on the declarator.
  // It therefore relies on an earlier full call, which leaves the combined results there at its
  // end.
  if (only_check != 0) {
    c_set_diagnostic_token(declarator);
    expression_node* value = initializer;
    cdecl_declare(declarator->symbol, declarator->exp.exp_type, declarator->extra().specifier_a,
                  declarator->extra().specifier_b, declarator->extra().specifier_c, in_structure, definition != 0, value,
                  declarator->line, true);
    return;
  }
  c_type_node* base = nullptr;
  int32_t word_a = 0;
  int32_t word_b = 0;
  int32_t word_c = 0;
  if (specifier != nullptr) {
    if (specifier->exp.exp_type != nullptr) {
      // The specifier's type is copied because the qualifiers are applied to base below and the
      // same specifier serves the other declarators too.
      base = ctype_copy_chain(specifier->exp.exp_type, false);
    } else {
      base = ctype_new_node(false);
      if ((specifier->extra().k_print_flags & cdecl_print_psect_name) != 0) {
        base->handle_or_psect = specifier->symbol;
        base->node_flags |= ctype_flag_psect;
      }
    }
    word_a = specifier->extra().specifier_a;
    word_b = specifier->extra().specifier_b;
    word_c = specifier->extra().specifier_c;
    // This has to come before combine_type_lists, which takes its own copy of base: a qualifier
    // set on base later would not reach the declared type.
    cdecl_specifier_qualifiers(static_cast<int32_t>(base->kind), word_a, word_b, word_c, base->qualifiers);
  } else {
    base = ctype_new_node(false);
  }
  c_type_node* type = combine_type_lists(base, declarator->exp.exp_type);
  // The outermost node is skipped because a function there is handled below, under its own name if
  // it has one. In `int (*g)(int)` the function sits behind the pointer and is covered here.
  cdecl_define_nested_prototypes(type->next, declarator);
  if (declarator->symbol != 0) {
    c_set_diagnostic_token(declarator);
    expression_node* value = initializer;
    cdecl_declare(declarator->symbol, type, word_a, word_b, word_c, in_structure, definition != 0, value,
                  declarator->line, false);
    // With definition set, the symbol is declared but no prototype is recorded for its outermost
    // function type here.
    if (definition == 0 && type != nullptr && type->kind == ctype_function) {
      cdecl_define_prototype(declarator, declarator->text, 0, type);
    }
  } else if (type != nullptr && type->kind == ctype_function) {
    cdecl_define_prototype(declarator, nullptr, 0, type);
  }
  // The finished type and words replace the declarator's own, which is what a later check-only
  // call reads. The full path must not run twice on the same declarator, or the base type would be
  // added again.
  declarator->exp.exp_type = type;
  declarator->extra().specifier_a = word_a;
  declarator->extra().specifier_b = word_b;
  declarator->extra().specifier_c = word_c;
}

void cdecl_scope_open() { cscope_open(); }
void cdecl_scope_close() { cscope_close(); }

// --- Structures, unions and enumerations. ---

void cdecl_open_tag_body(token_record* tag, int32_t enumeration) {
  int32_t& symbol = tag->symbol;
  c_set_diagnostic_token(tag);
  if (enumeration != 0) {
    ctag_check_enum_redefinition(name_of(tag), symbol);
  } else {
    ctag_check_struct_redefinition(name_of(tag), symbol);
  }
}

void cdecl_struct_depth_inc() { ++st.struct_nesting; }
int32_t struct_nesting_count() { return st.struct_nesting; }

void add_fields(int32_t structure, token_record* members) {
  for (token_record* m = members; m != nullptr; m = m->right) {
    if (m->text != nullptr && m->text[0] != '\0') {
      // The search only looks ahead and stops at the first match, so three members named a give
      // two reports, on the first and the second. A duplicate is still added to the structure
      // after its report.
      for (const token_record* later = m->right; later != nullptr; later = later->right) {
        if (later->text != nullptr && std::strcmp(later->text, m->text) == 0) {
          report_alone(84, m, true);
          break;
        }
      }
    }
    if (m->symbol == 0) continue;
    c_set_diagnostic_token(m);
    cstruct_add_member(structure, m->symbol);
  }
}

void finish_struct(token_record* specifier, token_record* tag, token_record* members) {
  // Without a member list this is only a mention such as `struct s *p`, so the tag's symbol is
  // passed on and neither the structure nor the nesting count is touched.
  if (members == nullptr) {
    specifier->symbol = tag != nullptr ? tag->symbol : 0;
    return;
  }
  int32_t tag_symbol = tag != nullptr ? tag->symbol : 0;
  const int32_t line = tag != nullptr ? tag->line : -1;
  const bool is_struct = specifier->code == STRUCT || specifier->code == VARIANTSTRUCT;
  const bool is_variant = specifier->code == VARIANTUNION || specifier->code == VARIANTSTRUCT;
  // An untagged structure comes in with tag_symbol 0. The same variable then serves for adding
  // members, closing and the result, so the order open, add, close has to stay.
  cstruct_open(tag_symbol, is_struct, line, is_variant);
  add_fields(tag_symbol, members);
  cstruct_close(tag_symbol);
  specifier->symbol = tag_symbol;
  // Ending an inner structure takes the count from 2 to 1, so names that follow in the outer body
  // are still members. The test keeps the count from going below 0.
  if (st.struct_nesting > 0) --st.struct_nesting;
}

// This must be set before the tag is bound, since cdecl_bind_identifier learns from it alone
// whether the tag names a structure or a union.
void cdecl_set_aggregate_kind(std::uint8_t is_struct) { st.aggregate_is_struct = is_struct; }

void cdecl_declare_fields(token_record* specifier, token_record* declarators) {
  for (token_record* d = declarators; d != nullptr; d = d->right) {
    if (d->symbol == 0) {
      // Binding clears the token's type, so the derivations built by the declarator are held here
      // and put back before declare_symbol combines them with the specifier.
      c_type_node* type = d->exp.exp_type;
      cdecl_bind_identifier(d, c_actions_space_ordinary);
      d->exp.exp_type = type;
    }
    declare_symbol(specifier, d, 0, nullptr, 0);
  }
}

void cdecl_enum_begin(std::uint8_t globalref) {
  st.next_enum_value = 0;
  st.next_enum_beyond_int = false;
  st.enum_mode = 1;
  st.enum_values_constant = globalref == 1 ? 0 : 1;
}

void cdecl_declare_enumerator(token_record* enumerator, expression_node* value) {
  cscan_typedef_info info;
  if (c_actions_is_typedef_name(name_of(enumerator), info)) {
    // Under strict ANSI an enumerator may hide a typedef name from an outer scope, with a warning.
    // In the same scope, or in the other modes, the clash is an error and the enumerator is not
    // declared.
    if (!strict_ansi() || cscope_is_current(info.symbol)) {
      c_report_error(164, enumerator);
      return;
    }
    c_report_warning(164, enumerator);
  }
  cdecl_bind_identifier(enumerator, c_actions_space_ordinary);
  if (enumerator->symbol == 0) return;
  if (st.enum_values_constant == 1) {
    expression_node* none = nullptr;
    // The count wraps as the host's int does not; past INT32_MAX it starts again at INT32_MIN, a
    // value the host compiler's enumerator does not have.
    if (st.next_enum_beyond_int) c_report_error(85, enumerator);  // "illegal arithmetic constant \"%s\"."
    cenum_enumerator(enumerator->symbol, st.next_enum_value, none, true);
    // In `enum { A = 2147483647, B }`, A sets this flag and the next value wraps to -2147483648. B
    // is then reported, but still declared with the wrapped value. The addition is done unsigned
    // because signed overflow is undefined.
    st.next_enum_beyond_int = st.next_enum_value == INT32_MAX;
    st.next_enum_value = static_cast<int32_t>(static_cast<std::uint32_t>(st.next_enum_value) + 1u);
  } else {
    expression_node* expression = value;
    cenum_enumerator(enumerator->symbol, st.next_enum_value, expression, false);
  }
}

void cdecl_declare_enumerator_value(token_record* enumerator, token_record* value, std::uint8_t globalref) {
  expression_node* expression = value != nullptr ? value->exp.exp : nullptr;
  // The host compiler's dialect takes an enumerator beyond int (the enumeration then becomes
  // unsigned int, or 64 bits wide); an enumerator here is an int.
  if (expression != nullptr && cexpr_constant_beyond_int(expression, 1))
    c_report_error(85, enumerator);  // "illegal arithmetic constant \"%s\"."
  // The explicit value passes through next_enum_value, so `A = 5` declares A as 5 and leaves 6 for
  // the next enumerator. The beyond-int flag is cleared because an explicit value starts a new
  // count.
  st.enum_values_constant = cenum_value(expression, st.next_enum_value) ? 1 : 0;
  st.next_enum_beyond_int = false;
  // This has to follow the cenum_value assignment, which would otherwise overwrite it: globalref
  // enumerators are not constants even when their expression is one.
  if (globalref == 1) st.enum_values_constant = 0;
  cdecl_declare_enumerator(enumerator, expression);
}

token_record* cdecl_append_enumerator(token_record* preceding, token_record* enumerator) {
  // The nearest preceding enumerator that was declared takes the new one as its next.
  const token_record* last = preceding;
  while (last != nullptr && last->symbol == 0) last = last->left;
  // An enumerator that failed to declare has symbol 0 and is bridged: if B fails in A, B, C, then
  // A is linked straight to C. The token list itself keeps all three, chained backwards through
  // the left arms.
  if (last != nullptr && enumerator->symbol != 0) cenum_link(last->symbol, enumerator->symbol);
  enumerator->left = preceding;
  return enumerator;
}

void cdecl_finish_enum(token_record* result, token_record* tag, token_record* enumerators, std::uint8_t globalref) {
  st.enum_mode = 0;
  if (enumerators == nullptr) {
    result->symbol = tag != nullptr ? tag->symbol : 0;
    return;
  }
  int32_t tag_symbol = tag != nullptr ? tag->symbol : 0;
  const int32_t line = tag != nullptr ? tag->line : enumerators->line;
  cenum_open(tag_symbol, result->exp.exp_type, line, globalref != 0);
  int32_t first = 0;
  // The list runs from the last enumerator to the first, so the final assignment leaves the first
  // declared one. The tag is linked to it, and cdecl_append_enumerator has already linked the
  // others.
  for (const token_record* e = enumerators; e != nullptr; e = e->left) {
    if (e->symbol != 0) first = e->symbol;
  }
  if (first != 0) cenum_link(tag_symbol, first);
  cstruct_close(tag_symbol);
  result->symbol = tag_symbol;
}

// --- Functions, members, calls. ---

void cdecl_check_old_style_parameters(token_record* function, token_record* declarations) {
  c_type_node* type = function != nullptr ? function->exp.exp_type : nullptr;
  if (type == nullptr || type->kind != ctype_function) return;
  if (declarations != nullptr && declarations->code == ';') return;
  token_record* parameters = type->parameter_tokens;
  if (parameters != nullptr && declarations != nullptr) {
    const bool first_typed = parameters->exp.exp_type != nullptr ||
                             (parameters->left != nullptr && parameters->left->exp.exp_type != nullptr);
    // A typed parameter list and a separate declaration list cannot be mixed, as in `f(int a) int
    // a; {...}`. Looking at the first parameter is enough to tell the two styles apart.
    if (first_typed) c_report_error(99, function);
  }
  for (token_record* p = parameters; p != nullptr; p = p->right) {
    const char* name = parameter_name(p);
    if (name == nullptr) continue;
    for (token_record* later = p->right; later != nullptr; later = later->right) {
      const char* other = parameter_name(later);
      if (other != nullptr && std::strcmp(name, other) == 0) report_alone(4, later, true);
    }
  }
  if (declarations != nullptr) {
    for (token_record* d = declarations; d != nullptr; d = d->right) {
      const char* name = d->text != nullptr && d->text[0] != '\0' ? d->text : nullptr;
      bool found = false;
      if (name != nullptr) {
        for (const token_record* p = parameters; p != nullptr; p = p->right) {
          const char* parameter = parameter_name(p);
          // A parameter without a name, the ellipsis included, ends the search.
          if (parameter == nullptr) break;
          if (std::strcmp(parameter, name) == 0) {
            found = true;
            break;
          }
        }
      }
      if (!found) report_alone(19, d, true);
    }
  }
  for (token_record* p = parameters; p != nullptr; p = p->right) {
    const char* name = parameter_name(p);
    if (name == nullptr) {
      const c_type_node* declared = declared_type(p);
      // A definition needs a name for each parameter; only the ellipsis and a `void` entry are
      // excused.
      if (p->code != ELIPSIS && !(declared != nullptr && declared->kind == ctype_void)) c_report_error(88, p);
      continue;
    }
    cscan_typedef_info info;
    if (strict_ansi() && c_actions_is_typedef_name(cs(name), info)) c_report_warning(164, p);
    int32_t existing = 0;
    sym_lookup_text(cs(name), existing, 0, c_actions_space_ordinary);
    // A symbol of this name in the current scope is the parameter as its own declaration already
    // made it, so it is reused. One from an outer scope is merely hidden, and a new symbol is made
    // below.
    if (existing != 0 && cscope_is_current(existing)) {
      p->symbol = existing;
      continue;
    }
    // The token's own type is saved over the binding, which clears it. An old-style parameter with
    // neither type nor specifier is then declared from the fresh node that declare_symbol makes
    // for a null specifier.
    c_type_node* own = p->exp.exp_type;
    cdecl_bind_identifier(p, c_actions_space_ordinary);
    p->exp.exp_type = own;
    declare_symbol(p->left, p, 0, nullptr, 0);
    p->exp.exp_type = nullptr;
  }
}

void cdecl_define_prototype(token_record* declarator, const char* name, std::uint8_t definition,
                            c_type_node* function_node) {
  if (declarator == nullptr || function_node == nullptr || function_node->kind != ctype_function) return;
  if (definition != 0 && function_node->typedef_symbol != 0) c_report_error(175, declarator);
  if (!st.library_pass) {
    prototype_param_node* records = parameter_records(function_node->parameter_tokens, definition != 0);
    int32_t length = 0;
    const char* copy = permanent_text(name, length);
    token_record* token = declarator;
    cproto_declare(records, copy, length, token, function_node, definition != 0);
  } else if ((function_node->node_flags & ctype_flag_prototype) == 0) {
    function_node->params = parameter_type_list(function_node->parameter_tokens, definition != 0);
    function_node->node_flags |= ctype_flag_prototype;
  }
}

void cexpr_resolve_member(token_record* structure, token_record* member, int32_t op) {
  // Cleared first so that the early returns leave no expression from before on the member token.
  member->exp.exp = nullptr;
  const c_type_node* type = structure != nullptr ? structure->exp.exp_type : nullptr;
  if (type == nullptr) return;
  const c_type_node* aggregate = nullptr;
  if (op != PTR_OP) {
    if (is_struct_or_union(type)) aggregate = type;
  } else if (type->kind == ctype_pointer ||
             (type->kind == ctype_array && (type->next == nullptr || type->next->kind == ctype_struct))) {
    if (is_struct_or_union(type->next)) aggregate = type->next;
  }
  if (aggregate == nullptr) {
    c_report_error(24, member);
    return;
  }
  c_set_diagnostic_token(member);
  c_type_node* chain = nullptr;
  member->symbol = cmember_lookup(aggregate->tag_or_count, name_of(member), member->exp.exp, chain, false);
  // The token gets its own copy of the member's type, so that later changes to the expression's
  // type do not reach the member's declaration.
  member->exp.exp_type = ctype_copy_chain(chain, false);
}

void cexpr_make_offsetof(token_record* type, token_record* member, token_record* result,
                         token_record* designators) {
  // offsetof gives a size_t (unsigned long on this host).
  c_type_node* node = ctype_new_node(false);
  node->kind = ctype_long;
  node->qualifiers = ctype_qualifier_unsigned;
  // The result type is set before any check, so after an error the result is still typed as a
  // size, only without a value.
  result->exp.exp_type = node;
  clear_words(result);
  result->extra().k_print_flags = 0;
  result->exp.exp = nullptr;
  const c_type_node* aggregate = type != nullptr ? type->exp.exp_type : nullptr;
  if (!is_struct_or_union(aggregate)) {
    c_report_error(107, type);
    return;
  }
  if (designators == nullptr) {
    result->exp.exp = cmember_offsetof(name_of(member), aggregate->tag_or_count);
    if (result->exp.exp == nullptr) c_report_error(5, member);
    return;
  }
  // A nested designator: each step adds its member's offset or its subscript's elements.
  int64_t offset = 0;
  const c_type_node* chain = nullptr;
  if (cmember_offsetof_step(aggregate->tag_or_count, name_of(member), offset, chain) == 0) {
    c_report_error(5, member);
    return;
  }
  int32_t steps = 0;
  // With 4-byte int and `struct s { int a; struct { char c; int v[4]; } in; }`, the designator
  // in.v[2] starts at 4 for in, goes to 8 with v, and to 16 with two elements of 4 bytes. The step
  // limit bounds the walk even if the list were circular.
  for (token_record* d = designators; d != nullptr && steps < 10000; d = d->right, ++steps) {
    if (d->code == '[') {
      std::uint8_t is_constant = 0;
      int32_t index = 0;
      // A subscript is only valid on an array and must be a constant, because the whole offset is
      // folded into one.
      if (chain == nullptr || chain->kind != ctype_array ||
          !cexpr_eval_constant(d->exp.exp, is_constant, index, 2, 0, 0) || is_constant == 0) {
        report_alone(107, d, true);
        return;
      }
      chain = chain->next;
      const int64_t size = ctype_byte_size(chain);
      // The product is formed in 64 bits so that a large subscript does not overflow int. An
      // element type without a positive size adds nothing.
      offset += static_cast<int64_t>(index) * (size > 0 ? size : 0);
      continue;
    }
    if (!is_struct_or_union(chain)) {
      c_report_error(107, d);
      return;
    }
    if (cmember_offsetof_step(chain->tag_or_count, name_of(d), offset, chain) == 0) {
      report_alone(5, d, true);
      return;
    }
  }
  // A bit-field has no byte address of its own, so it draws a warning, but the offset worked out
  // so far is still returned.
  if (chain != nullptr && chain->kind == ctype_bit_field) c_report_warning(108, member);
  result->exp.exp = csize_constant(offset);
}

void cdecl_check_call(token_record* call) {
  if (st.library_pass || call == nullptr) return;
  token_record* callee = call->left;
  // Only calls through a plain name are checked; a call through an expression such as `(*p)(x)`
  // has no name to find a prototype by.
  if (callee == nullptr || (callee->code != IDENTIFIER && callee->code != DOLLAR_PRAGMA)) return;
  if (callee->exp.exp_type != nullptr && !ctype_is_complete(callee->exp.exp_type)) c_report_error(32, callee);
  std::vector<token_record*> arguments;
  collect_arguments(call->right, arguments);
  // The check keeps nothing: the argument nodes live for the check alone (a function of many calls
  // would otherwise fill the unit's pool with them) and their types are read in place.
  std::vector<prototype_param_node> records;
  records.reserve(arguments.size());
  for (token_record* argument : arguments) {
    if (argument == nullptr) continue;
    prototype_param_node& record = records.emplace_back();
    record.token = argument;
    // A constant 0 is recorded without a type, because C accepts it for a pointer parameter as
    // well as for an arithmetic one.
    record.type = is_null_constant(argument) ? nullptr : argument->exp.exp_type;
  }
  // The links are made only after the vector is complete, because they point into its storage. The
  // records end with this function, so nothing may hold on to them after the check.
  for (std::size_t i = 1; i < records.size(); ++i) records[i - 1].next = &records[i];
  prototype_param_node* first = records.empty() ? nullptr : &records.front();
  const char* name = callee->code == DOLLAR_PRAGMA ? "$pragma" : callee->text;
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  // An empty name, or one too long for a 32-bit length, is passed as null.
  cproto_check_call(first, length > 0 && length <= INT32_MAX ? name : nullptr,
                    length <= INT32_MAX ? static_cast<int32_t>(length) : 0, callee);
}

void cdecl_set_library_pass(bool on) { st.library_pass = on; }
bool cdecl_library_pass() { return st.library_pass; }

// Brings the count back to 0 at a unit boundary, so that a structure body left unfinished by a
// syntax error does not turn the next unit's names into members.
void cdecl_unit_reset() { st.struct_nesting = 0; }
void cdecl_reset() { st = cdecl_state{}; }

}  // namespace lor
