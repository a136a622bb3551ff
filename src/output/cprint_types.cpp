#include "output/cprint_types.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_tags.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"

namespace lor {

namespace {

void put(const char* text) { cprint_append(cs(text)); }

bool is_array_or_function(const c_type_node* link) {
  return link != nullptr && (link->kind == ctype_array || link->kind == ctype_function);
}

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

// The words of the base kinds 0..7 and 9.
const char* base_word(std::uint32_t kind) {
  switch (kind) {
    case ctype_char: return "char ";
    case ctype_short: return "short ";
    case ctype_int: return "int ";
    case ctype_long: return "long ";
    case ctype_long_long: return switch_block.sized_int_keywords != 0 ? "__int64 " : "long long ";
    case ctype_float: return "float ";
    case ctype_double: return "double ";
    case ctype_long_double: return "long double ";
    case ctype_void: return "void ";
    default: return nullptr;
  }
}

// The tag's name, or the body of a tag without a name (the declarations printer decides).
void tag_text(int32_t tag) {
  if (valid_symbol(tag)) cprint_symbol_name(tag);
}

// "struct ", "variant_struct ", "union " or "variant_union " by the tag symbol.
void structure_keyword(int32_t tag) {
  if (!valid_symbol(tag)) {
    put("struct ");
    return;
  }
  const symbol_record* r = sym_fetch(tag);
  const bool is_struct = r->symbol_class != sym_class_structure || (r->cflags & cflag_tag_is_union) == 0;
  if (is_struct)
    put((r->flags2 & flags2_variant_struct) != 0 ? "variant_struct " : "struct ");
  else
    put((r->flags2 & flags2_variant_union) != 0 ? "variant_union " : "union ");
}

// The prefix walk. The text of a link before its name comes in chain order (qualifiers, base
// words, tags); a pointer's own part (blank, "(", "*", qualifiers) follows everything deeper, so
// those parts wait on a stack and come out last link first.
void type_prefix(const c_type_node* chain, bool q, bool b) {
  struct pointer_part {
    bool paren;
    bool qualifiers;
    std::uint32_t bits;
  };
  std::vector<pointer_part> pending;
  for (const c_type_node* link = chain; link != nullptr;) {
    const bool named = link->typedef_symbol != 0 && valid_symbol(link->typedef_symbol);
    if (q && link->kind != ctype_pointer) {
      std::uint32_t bits = link->qualifiers;
      if (named) {
        // The typedef's name already stands for its sign and its own qualifiers ("unsigned T"
        // for typedef unsigned long long T is not C); only a qualifier added here is written.
        const c_type_node* own = ctype_of_symbol(link->typedef_symbol, true);
        bits &= ctype_qualifier_const | ctype_qualifier_volatile;
        if (own != nullptr) bits &= ~own->qualifiers;
      }
      cprint_qualifiers(bits);
    }
    // A link named through a typedef is written as the typedef's name; its chain is the typedef's.
    if (named) {
      if (b) {
        cprint_symbol_name(link->typedef_symbol);
        put(" ");
      }
      if (link->kind == ctype_pointer && q) {
        // A qualifier on the named pointer itself ("T const p") has no other place to go.
        cprint_qualifiers(link->qualifiers);
      }
      break;
    }
    const char* word = base_word(link->kind);
    if (word != nullptr) {
      if (b) put(word);
      q = false;
      link = link->next;
      continue;
    }
    switch (link->kind) {
      case ctype_bit_field:
      case ctype_array:
      case ctype_function: link = link->next; continue;
      case ctype_struct:
        if (b) {
          structure_keyword(link->tag_or_count);
          tag_text(link->tag_or_count);
          put(" ");
        }
        break;
      case ctype_union:
        if (b) {
          put("union ");
          tag_text(link->tag_or_count);
          put(" ");
        }
        break;
      case ctype_enum:
        if (b) {
          put("enum ");
          tag_text(link->tag_or_count);
          put(" ");
          const int32_t tag = link->tag_or_count;
          if ((link->node_flags & ctype_flag_tag_only) == 0 && valid_symbol(tag) &&
              cprint_symbol_is_declarable(tag))
            cprint_enum_body(tag);
        }
        break;
      case ctype_pointer:
        pending.push_back({is_array_or_function(link->next), q, link->qualifiers});
        link = link->next;
        continue;
      default: break;
    }
    break;
  }
  while (!pending.empty()) {
    const pointer_part p = pending.back();
    pending.pop_back();
    put(" ");
    if (p.paren) put("(");
    put("*");
    if (p.qualifiers) cprint_qualifiers(p.bits);
  }
}

void type_suffix(const c_type_node* chain) {
  for (const c_type_node* link = chain; link != nullptr; link = link->next) {
    if (link->typedef_symbol != 0 && valid_symbol(link->typedef_symbol)) return;
    switch (link->kind) {
      case ctype_bit_field:
        put(" : ");
        cprint_append_integer(static_cast<int32_t>(std::clamp<int64_t>(link->tag_or_count, 0, INT32_MAX)));
        break;
      case ctype_array:
        put("[");
        if (link->tag_or_count != 0 || (link->node_flags & ctype_flag_zero_length) != 0) {
          // A count past 32 bits as the host's LP64 model allows it, with its suffix.
          const std::string count = link->tag_or_count <= INT32_MAX ? std::to_string(link->tag_or_count)
                                                                    : std::to_string(link->tag_or_count) + "UL";
          put(count.c_str());
        }
        put("]");
        break;
      case ctype_function:
        if (switch_block.print_prototypes == 0)
          put("( )");
        else
          cprint_parameter_list(link, false, nullptr);
        break;
      case ctype_pointer:
        if (is_array_or_function(link->next)) put(")");
        break;
      default: return;
    }
  }
}

// The first cell of a definition's parameter list and its items.
const expression_node* first_cell(const expression_node* list) { return list; }
const expression_node* cell_item(const expression_node* cell) {
  if (cell == nullptr) return nullptr;
  if (cell->type_of_operation != op_list) return cell;
  return op_has_left(op_list) ? cell->left_node() : nullptr;
}
const expression_node* cell_next(const expression_node* cell) {
  if (cell == nullptr || cell->type_of_operation != op_list) return nullptr;
  return cell->right_node();
}

bool holds_a_parameter(const expression_node* list) { return cell_item(first_cell(list)) != nullptr; }

void whole_list(const expression_node* parameters) {
  put("( ");
  cprint_expression(parameters);
  put(" )");
}

}  // namespace

void cprint_qualifiers(std::uint32_t bits) {
  if ((bits & ctype_qualifier_const) != 0) put("const ");
  if ((bits & ctype_qualifier_volatile) != 0) put("volatile ");
  if ((bits & ctype_qualifier_signed) != 0 && switch_block.keyword_signed != 0) put("signed ");
  if ((bits & ctype_qualifier_unsigned) != 0) put("unsigned ");
}

void cprint_type(const c_type_node* chain, cprint_type_part part, bool qualifiers, bool base) {
  if (chain == nullptr) return;
  if (part == cprint_type_prefix)
    type_prefix(chain, qualifiers, base);
  else
    type_suffix(chain);
}

void cprint_parameter_list(const c_type_node* function_link, bool definition, const expression_node* parameters) {
  if (function_link == nullptr) {
    put("( )");
    return;
  }
  const std::uint32_t flags = function_link->node_flags;
  const c_prototype_record* record =
      (flags & ctype_flag_handle) != 0 ? cproto_of_function_node(function_link) : nullptr;
  const bool with_list = definition && parameters != nullptr;

  if ((flags & ctype_flag_prototype) != 0) {
    // A list of parameter types only; a cell without a type after the first is the ellipsis.
    put("( ");
    bool first = true;
    for (const c_type_node* cell = function_link->params; cell != nullptr; cell = cell->next) {
      if (cell->parameter_type == nullptr && first) break;
      if (!first) put(", ");
      if (cell->parameter_type == nullptr) {
        put("...");
      } else {
        cprint_type(cell->parameter_type, cprint_type_prefix, true, true);
        cprint_type(cell->parameter_type, cprint_type_suffix, true, true);
      }
      first = false;
    }
    put(" )");
    return;
  }

  if (record == nullptr) {
    // No prototype: an old-style definition names its parameters and declares them below.
    if (!with_list) {
      put("( )");
      return;
    }
    whole_list(parameters);
    if (holds_a_parameter(parameters)) {
      ++cprint_indent_level();
      cprint_decl_new_line();
      cprint_declare_list_symbols(parameters);
      --cprint_indent_level();
    } else {
      cprint_decl_new_line();
    }
    return;
  }

  if (!cproto_prototype_seen(record, false)) {
    if (with_list)
      whole_list(parameters);
    else
      put("( )");
    return;
  }

  put("( ");
  const expression_node* cell = with_list ? first_cell(parameters) : nullptr;
  const prototype_param_node* cursor = nullptr;
  const char* name = nullptr;
  int32_t name_length = 0;
  c_type_node* type = nullptr;
  bool first = true;
  while (cproto_next_param(name, name_length, type, record, cursor)) {
    if (!first) put(", ");
    first = false;
    if (type != nullptr && (type->qualifiers & ctype_qualifier_register) != 0) put("register ");
    cprint_type(type, cprint_type_prefix, true, true);
    // The definition's own list names the parameters while it has cells; past its end (the
    // ellipsis) the record's name stands.
    const expression_node* item = with_list ? cell_item(cell) : nullptr;
    if (item != nullptr) {
      cprint_expression(item);
      cell = cell_next(cell);
    } else if (name != nullptr && name_length > 0) {
      cprint_append(cs(name, name_length));
    }
    cprint_type(type, cprint_type_suffix, true, true);
  }
  put(" )");
}

}  // namespace lor
