// Cdecl: C declarations from token lists (seam, see the header).
#include "c_layer/c_declarations.hpp"

#include "c_layer/c_actions.hpp"
#include "c_layer/c_literals.hpp"

namespace lor {
namespace {

struct cdecl_state {
  int32_t struct_nesting = 0;
  std::uint8_t enum_mode = 0;
  std::uint8_t aggregate_is_struct = 1;
  token_record* last_parameters = nullptr;  // in the unit's pool
};
cdecl_state st;

// The name a token stands for: its text, or the keyword text of a keyword used as a name.
counted_string name_of(const token_record* token) {
  if (token->text != nullptr) return cs(token->text);
  const char* keyword = ctoken_keyword_text(token->code);
  return cs(keyword != nullptr ? keyword : "");
}

void clear_words(token_record* token) {
  token->specifier_a = 0;
  token->specifier_b = 0;
  token->specifier_c = 0;
}

}  // namespace

void cdecl_bind_identifier(token_record* token, int32_t space) {
  if (token == nullptr) return;
  if (st.struct_nesting >= 1 && space == cactions_space_ordinary && st.enum_mode == 0) space = cactions_space_member;
  if (space != cactions_space_tag || st.enum_mode != 0) c_set_diagnostic_token(token);
  token->exp.symbol = cactions_declare_name(name_of(token), space);
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  clear_words(token);
}

void cdecl_unnamed_field(token_record* token) {
  token->exp.symbol = cunit_new_symbol();
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  clear_words(token);
}

void ctoken_make_primary(token_record* token, int32_t space, std::uint8_t implicit_function) {
  if (token == nullptr) return;
  c_set_diagnostic_token(token);
  cprimary_symbol(name_of(token), space, implicit_function != 0, token->exp.exp, token->exp.exp_type);
}

void cdecl_add_specifier_keyword(token_record* token, int32_t keyword_code) {
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  switch (keyword_code) {
    case TYPEDEF: token->specifier_c |= cflag_typedef; break;
    case EXTERN: token->specifier_c |= cflag_extern; break;
    case STATIC: token->specifier_c |= cflag_static; break;
    case AUTO: token->specifier_a |= flag_auto; break;
    case REGISTER: token->specifier_c |= cflag_register; break;
    case SIGNED: token->specifier_a |= flag_signed; break;
    case UNSIGNED: token->specifier_c |= cflag_unsigned; break;
    case CONST: token->specifier_c |= cflag_const; break;
    case VOLATILE: token->specifier_a |= flag_volatile; break;
    case GLOBALDEF:
      token->specifier_c |= cflag_extern;
      token->specifier_b |= flags2_globaldef;
      break;
    case GLOBALREF:
      token->specifier_c |= cflag_extern;
      token->specifier_b |= flags2_globalref;
      break;
    case GLOBALVALUE:
      token->specifier_c |= cflag_extern;
      token->specifier_b |= flags2_globalvalue;
      break;
    case NOSHARE: token->specifier_b |= flags2_noshare; break;
    case READONLY: token->specifier_b |= flags2_readonly; break;
    case ALIGN: token->specifier_b |= flags2_align; break;
    case RESTRICT: token->specifier_c |= cflag_restrict; break;
    default: break;
  }
}

void cdecl_set_base_type(token_record* token, int32_t kind, int32_t, int32_t) {
  c_type_node* node = ctype_new_node(0);
  node->kind = static_cast<std::uint32_t>(kind);
  token->exp.exp_type = node;
  token->exp.exp = nullptr;
  token->exp.symbol = 0;
  clear_words(token);
  token->k_print_flags = 0;
}

void cdecl_mark_variant_struct(token_record* token) { token->specifier_b |= flags2_variant_struct; }
void cdecl_mark_variant_union(token_record* token) { token->specifier_b |= flags2_variant_union; }
void cdecl_set_alignment(token_record*) {}
void cdecl_expand_typedef_name(token_record*) {}

void cdecl_merge_specifiers(token_record* specifier, token_record* following) {
  if (specifier == nullptr || following == nullptr) return;
  specifier->specifier_a |= following->specifier_a;
  specifier->specifier_b |= following->specifier_b;
  specifier->specifier_c |= following->specifier_c;
  if (specifier->exp.exp_type == nullptr) specifier->exp.exp_type = following->exp.exp_type;
}

void cons_token_lists(token_record* list1, token_record* list2) {
  if (list1 == nullptr || list2 == nullptr) return;
  token_record* last = list1;
  while (last->right != nullptr) {
    if (last == list2) return;  // already in the list
    last = last->right;
  }
  if (last == list2) return;
  // A token that error recovery hands on twice must not close the list into a ring.
  for (const token_record* t = list2; t != nullptr; t = t->right) {
    if (t == last) return;
  }
  last->right = list2;
}

void cdecl_push_derived_type(token_record*, int32_t kind, token_record* operand) {
  // The parameters of the function declarator reduced last: a definition declares them.
  if (kind == ctype_function) st.last_parameters = operand;
}
void clean_pointers(token_record*, token_record*) {}

void cdecl_clear_declarator(token_record* token) {
  token->exp.exp = nullptr;
  token->exp.exp_type = nullptr;
  token->exp.symbol = 0;
  clear_words(token);
}

c_type_node* combine_type_lists(c_type_node* base, c_type_node*) { return base; }

void ctype_copy_chain_into(c_type_node* chain, c_type_node*& destination, int32_t) { destination = chain; }

void declare_symbol(token_record* specifier, token_record* declarator, int32_t definition,
                    expression_node* initializer, int32_t only_check) {
  if (declarator == nullptr) return;
  std::uint8_t in_structure = st.struct_nesting > 0 ? 1 : 0;
  if (only_check != 0) {
    c_set_diagnostic_token(declarator);
    cactions_declare_symbol(declarator->exp.symbol, declarator->exp.exp_type, declarator->specifier_a,
                            declarator->specifier_b, declarator->specifier_c, in_structure, definition,
                            initializer, declarator->line, 1);
    return;
  }
  c_type_node* type = specifier != nullptr ? specifier->exp.exp_type : nullptr;
  int32_t word_a = specifier != nullptr ? specifier->specifier_a : 0;
  int32_t word_b = specifier != nullptr ? specifier->specifier_b : 0;
  int32_t word_c = specifier != nullptr ? specifier->specifier_c : 0;
  type = combine_type_lists(type, declarator->exp.exp_type);
  if (declarator->exp.symbol != 0) {
    c_set_diagnostic_token(declarator);
    cactions_declare_symbol(declarator->exp.symbol, type, word_a, word_b, word_c, in_structure, definition,
                            initializer, declarator->line, 0);
  }
  declarator->exp.exp_type = type;
  declarator->specifier_a = word_a;
  declarator->specifier_b = word_b;
  declarator->specifier_c = word_c;
}

void cdecl_scope_open() { cscope_open(); }
void cdecl_scope_close() { cscope_close(); }

void cdecl_open_tag_body(token_record* tag, int32_t) { c_set_diagnostic_token(tag); }

void cdecl_struct_depth_inc() { ++st.struct_nesting; }
int32_t struct_nesting_count() { return st.struct_nesting; }

void finish_struct(token_record* specifier, token_record* tag, token_record* members) {
  specifier->exp.symbol = tag != nullptr ? tag->exp.symbol : 0;
  if (members != nullptr && st.struct_nesting > 0) --st.struct_nesting;
}

void cdecl_set_aggregate_kind(std::uint8_t is_struct) { st.aggregate_is_struct = is_struct; }

void cdecl_declare_fields(token_record* specifier, token_record* declarators) {
  for (token_record* d = declarators; d != nullptr; d = d->right) {
    if (d->exp.symbol == 0) {
      c_type_node* type = d->exp.exp_type;
      cdecl_bind_identifier(d, cactions_space_ordinary);
      d->exp.exp_type = type;
    }
    declare_symbol(specifier, d, 0, nullptr, 0);
  }
}

void cdecl_enum_begin(std::uint8_t) { st.enum_mode = 1; }

void cdecl_finish_enum(token_record* result, token_record* tag, token_record*, std::uint8_t) {
  st.enum_mode = 0;
  result->exp.symbol = tag != nullptr ? tag->exp.symbol : 0;
}

void cdecl_declare_enumerator(token_record* enumerator, expression_node*) {
  cdecl_bind_identifier(enumerator, cactions_space_ordinary);
}

void cdecl_declare_enumerator_value(token_record* enumerator, token_record* value, std::uint8_t) {
  cdecl_declare_enumerator(enumerator, value != nullptr ? value->exp.exp : nullptr);
}

token_record* cdecl_append_enumerator(token_record* preceding, token_record* enumerator) {
  enumerator->left = preceding;
  return enumerator;
}

void cdecl_check_old_style_parameters(token_record*, token_record*) {}
void cdecl_define_prototype(token_record*, const char*, std::uint8_t definition, c_type_node*) {
  // A prototype's parameter names were not bound while the prototype was read; the definition
  // binds them in its parameter scope (the guard bounds a malformed list).
  if (definition == 0) return;
  int32_t guard = 0;
  for (token_record* p = st.last_parameters; p != nullptr && guard < 100000; p = p->right, ++guard) {
    if (p->code != IDENTIFIER || p->text == nullptr) continue;
    cdecl_bind_identifier(p, cactions_space_ordinary);
    declare_symbol(p->left, p, 0, nullptr, 0);
  }
  st.last_parameters = nullptr;
}
void cexpr_resolve_member(token_record*, token_record* member, int32_t) { member->exp.exp = nullptr; }
void cexpr_make_offsetof(token_record*, token_record*, token_record*) {}
void cdecl_check_call(token_record*) {}

void cdecl_unit_reset() {
  st.struct_nesting = 0;
  st.last_parameters = nullptr;
}
void cdecl_reset() { st = cdecl_state{}; }

}  // namespace lor
