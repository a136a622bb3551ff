// Declaration type checks, initializer checks and array sizes (see the header).
#include "c_layer/c_declare_checks.hpp"

#include "c_layer/c_tokens.hpp"
#include "c_layer/constexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// "a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken."
constexpr int32_t msg_type_too_large = 179;

// Reports unless quiet; always false (the check failed).
bool fail(int32_t number, bool quiet) {
  if (!quiet) c_error_at_current(number);
  return false;
}

// Void, struct and union are left out because cdecl_check_type handles them in branches of their
// own. A second kind from this set in one chain is error 13 there.
bool is_base_kind(std::uint32_t k) {
  return k == ctype_char || k == ctype_int || k == ctype_float || k == ctype_double || k == ctype_long_double ||
         k == ctype_enum;
}
bool is_adjective(std::uint32_t k) { return k == ctype_short || k == ctype_long || k == ctype_long_long; }

// A tag that is complete: first and last member and a size that is not negative.
bool tag_complete(int32_t tag) {
  // Tags are symbol numbers from 1 to sym_count(). Anything outside that range counts as
  // incomplete, and testing it first keeps a bad number away from sym_fetch.
  if (tag < 1 || tag > sym_count()) return false;
  const symbol_record* r = sym_fetch(tag);
  return r->dims > 0 && r->last_sym > 0 && r->rank >= 0;
}

// The widest bit-field the declared type holds: 32 bits, or the type's own width when wider
// (long on this host).
int64_t bit_field_limit(const c_type_node* declared) {
  // A 1-byte char gives 8 bits and is raised to 32, so a width of 20 on a char passes. An 8-byte
  // long gives 64.
  const int64_t bits = ctype_byte_size(declared) * 8;
  return bits > 32 ? bits : 32;
}

}  // namespace

// Walks the chain once from the outermost node, remembering the base kind and the size adjective,
// and judges their combination after the walk. It returns false at the first failure, so the order
// of the tests decides which error is seen. The chain may change even in quiet mode: a null chain
// gets a node, a leading array parameter loses its count, and a chain with no base or adjective
// gets a node appended.
bool cdecl_check_type(c_type_node*& chain, int32_t flags, int32_t storage, bool in_struct, bool is_definition,
                      bool quiet, bool is_reference) {
  if (chain == nullptr) chain = ctype_new_node(false);
  const std::uint32_t f = static_cast<std::uint32_t>(flags);
  const std::uint32_t s = static_cast<std::uint32_t>(storage);
  const bool is_function = chain->kind == ctype_function;
  if (is_definition && !is_function) return fail(16, quiet);
  if (in_struct && is_function) return fail(6, quiet);
  // auto is a bit of flags while the other four classes are bits of storage, so they are counted
  // together here. For example, static with extern counts 2 and is error 7.
  int32_t classes = (f & flag_auto) != 0 ? 1 : 0;
  for (std::uint32_t bit : {cflag_static, cflag_extern, cflag_register, cflag_typedef}) classes += (s & bit) != 0 ? 1 : 0;
  if (classes > 1) return fail(7, quiet);
  if ((s & cflag_register) != 0 && is_function) return fail(8, quiet);
  const bool is_signed = (f & flag_signed) != 0;
  const bool is_unsigned = (s & cflag_unsigned) != 0;
  if (is_signed && is_unsigned) return fail(22, quiet);
  const bool is_typedef = (s & cflag_typedef) != 0;
  const bool is_extern = (s & cflag_extern) != 0;
  const bool at_parameter_scope = current_scope_level() == 1 && !in_struct;

  // ctype_kind_count serves as the empty mark because it lies outside the kinds that a node can
  // have.
  std::uint32_t base = ctype_kind_count;       // none
  std::uint32_t adjective = ctype_kind_count;  // none
  const c_type_node* previous = nullptr;
  c_type_node* last = nullptr;
  for (c_type_node* n = chain; n != nullptr; previous = n, n = n->next) {
    last = n;
    if ((n->qualifiers & ctype_qualifier_restrict) != 0) {
      if (n->kind != ctype_pointer) return fail(170, quiet);
      if (n->next != nullptr && n->next->kind == ctype_function) return fail(171, quiet);
    }
    const std::uint32_t k = n->kind;
    // This test must come before is_base_kind. The folded node has kind double and would otherwise
    // pass as a plain double, skipping the extra_type_combinations test on float with long below.
    if (k == ctype_double && (n->node_flags & ctype_flag_long_float) != 0) {
      // `long float`, already folded into one double node: checked as the two words written.
      if (base != ctype_kind_count) return fail(13, quiet);
      if (adjective != ctype_kind_count) return fail(11, quiet);
      base = ctype_float;
      adjective = ctype_long;
    } else if (is_base_kind(k)) {
      if (base != ctype_kind_count) return fail(13, quiet);
      base = k;
    } else if (is_adjective(k)) {
      // "long long" may still be written as two long nodes.
      if (adjective == ctype_long && k == ctype_long) {
        // Two long nodes become one long long. A third long then finds long long here instead of
        // long and falls through to error 11.
        adjective = ctype_long_long;
        continue;
      }
      if (adjective != ctype_kind_count) return fail(11, quiet);
      adjective = k;
    } else if (k == ctype_bit_field) {
      if (n != chain) return fail(49, quiet);
      const c_type_node* declared = n->next;
      if (declared == nullptr || !(declared->kind == ctype_char || declared->kind == ctype_short ||
                                   declared->kind == ctype_int || declared->kind == ctype_long ||
                                   declared->kind == ctype_enum))
        return fail(50, quiet);
      // The width was evaluated when the declarator was read; a negative one was not constant.
      if (n->tag_or_count < 0) return fail(52, quiet);
      if (n->tag_or_count > bit_field_limit(declared)) return fail(51, quiet);
    } else if (k == ctype_void) {
      // Void is accepted directly behind a pointer or a function, as in void *p or void f().
      // Anywhere else, an array element included, it needs a typedef.
      const bool after_pointer_or_function =
          previous != nullptr && (previous->kind == ctype_pointer || previous->kind == ctype_function);
      if (!after_pointer_or_function && !is_typedef) return fail(20, quiet);
      base = k;
    } else if (k == ctype_struct || k == ctype_union) {
      const bool through = previous != nullptr && (previous->kind == ctype_function || previous->kind == ctype_pointer);
      // An incomplete tag is accepted behind a pointer or as a function's result, and for extern
      // and typedef. An array of an incomplete structure is not exempt, since its previous node is
      // the array.
      if (!through && !is_extern && !is_typedef) {
        if (n->tag_or_count < 1) return fail(32, quiet);
        // Inside a member list this failure is returned without a message even when quiet is
        // false, so a caller can't take false to mean that an error was reported.
        if (!tag_complete(n->tag_or_count) && !is_reference) return in_struct ? false : fail(32, quiet);
      }
      if (base != ctype_kind_count) return fail(13, quiet);
      base = k;
    } else if (k == ctype_array) {
      // Only the outermost dimension may be left open: int a[][3] passes, int a[3][] is error 10.
      // ctype_flag_zero_length exempts an inner count of 0 from this.
      if (n->next != nullptr && n->next->kind == ctype_array && n->next->tag_or_count == 0 &&
          (n->next->node_flags & ctype_flag_zero_length) == 0)
        return fail(10, quiet);
      // Only the first dimension of a parameter is dropped; inner counts are still needed for the
      // element size. With the count at 0, the size test below is skipped for this node.
      if (at_parameter_scope && n == chain) n->tag_or_count = 0;
      // Counts reach 64 bits; the array's bytes stay within the layout's limit.
      const int64_t element = n->tag_or_count > 0 ? ctype_byte_size(n->next) : 0;
      // Dividing the limit avoids an overflow that multiplying count by element size could cause.
      // With 4-byte elements and a limit of 2^60 - 1, the largest count accepted is 2^58 - 1.
      if (element > 0 && n->tag_or_count > ctype_size_limit / element) return fail(msg_type_too_large, quiet);
    } else if (k == ctype_function) {
      if (n->next != nullptr && (n->next->kind == ctype_array || n->next->kind == ctype_function))
        return fail(16, quiet);
    }
  }
  // Covers declarations such as unsigned x or a bare pointer. The loop ran at least once because
  // the chain is not null, so last is set. A lone adjective such as short does not come here and
  // gets no extra node.
  if (base == ctype_kind_count && adjective == ctype_kind_count) {
    last->next = ctype_new_node(false);
    return true;
  }
  const bool has_adjective = adjective != ctype_kind_count;
  switch (base) {
    case ctype_char:
      if (has_adjective) return fail(12, quiet);
      break;
    case ctype_float:
      if (adjective == ctype_short) return fail(22, quiet);
      // long float depends on the extra_type_combinations switch, while short float is refused
      // above whatever the switch says.
      if (has_adjective && switch_block.extra_type_combinations == 0) return fail(22, quiet);
      if (is_signed || is_unsigned) return fail(22, quiet);
      break;
    case ctype_struct:
    case ctype_union:
    case ctype_enum:
      if (is_signed || is_unsigned || has_adjective) return fail(22, quiet);
      break;
    default: break;
  }
  return true;
}

namespace {

// An initializer list is a chain of op_list nodes, the element on the left and the rest on the
// right: {1, 2} is a list of 1 whose right side is a list of 2 with nothing after it.
bool is_list(const expression_node* e) { return e != nullptr && e->type_of_operation == op_list; }
expression_node* list_element(const expression_node* e) { return e->left_node(); }
expression_node* list_next(const expression_node* e) { return e->right_node(); }

bool is_symbol_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// The length of a string literal element (a reference to a string-literal symbol, a string
// constant, or juxtaposed literals), or -1 when the element is not one.
int64_t string_length(const expression_node* e) {
  if (e == nullptr) return -1;
  if (e->type_of_operation == op_concat) {
    // Its type counts the characters of all its literals.
  } else if (is_symbol_reference(e)) {
    const int32_t symbol = e->right_value();
    if (symbol < 1 || symbol > sym_count()) return -1;
    if ((sym_fetch(symbol)->cflags & cflag_string_literal) == 0) return -1;
  } else if (e->type_of_operation != op_string_constant) {
    return -1;
  }
  const c_type_node* type = ctype_of_expression_shared(e);
  if (type == nullptr || type->kind != ctype_array || type->tag_or_count < 1) return -1;
  // The array count includes the terminating NUL, so "abc" has type char[4] and gives 3.
  return type->tag_or_count - 1;
}

// Only the evaluator's verdict is used; the value and the is_constant flag are dropped.
// cdecl_array_size, by contrast, tests that flag too.
bool constant_at_initializer_level(const expression_node* e, bool address) {
  std::uint8_t is_constant = 0;
  int32_t value = 0;
  return cexpr_eval_constant(e, is_constant, value, 3, address ? 1 : 0, 0);
}

// Takes exactly one element from the cursor and returns true on failure. Whether the element is
// constant matters only for as_static.
bool check_scalar(const c_type_node* chain, expression_node*& cursor, bool as_static) {
  expression_node* element = cursor;
  expression_node* after = nullptr;
  if (is_list(cursor)) {
    element = list_element(cursor);
    after = list_next(cursor);
  }
  // Extra braces around a scalar are peeled off as long as each level holds one element: {{5}} is
  // accepted for an int, {{5, 6}} is error 62.
  while (is_list(element)) {
    if (list_next(element) != nullptr) {
      c_error_at_current(62);
      return true;
    }
    element = list_element(element);
  }
  cursor = after;
  if (!as_static || element == nullptr) return false;
  if (chain->kind != ctype_pointer) {
    if (!constant_at_initializer_level(element, false)) {
      c_error_at_current(63);
      return true;
    }
    return false;
  }
  // The element's own type, not the declared one, decides whether an address is acceptable as the
  // constant. An element without a type fails with no message from here.
  const c_type_node* type = ctype_of_expression(element, true);
  if (type == nullptr) return true;
  const bool address = type->kind == ctype_array || type->kind == ctype_pointer || type->kind == ctype_function;
  if (!constant_at_initializer_level(element, address)) {
    c_error_at_current(63);
    return true;
  }
  return false;
}

// One member or array element from the cursor: a single expression, a continued list (the
// braces left out), or a nested list that the element must use up.
bool check_element(c_type_node* type, expression_node*& cursor, bool as_static) {
  // Without inner braces the callee works on the shared cursor and takes as many elements as it
  // needs. With them it gets a cursor of its own: for int a[2][2] = {{1, 2, 3}} the inner array
  // takes 1 and 2, and the leftover 3 is error 62.
  if (!is_list(cursor) || !is_list(list_element(cursor))) return cinit_check(type, cursor, as_static);
  expression_node* nested = list_element(cursor);
  if (cinit_check(type, nested, as_static)) return true;
  if (nested != nullptr) {
    c_error_at_current(62);
    return true;
  }
  cursor = list_next(cursor);
  return false;
}

// A single reference to a variable of the same structure or union initializes the whole value.
bool whole_value(const c_type_node* chain, expression_node*& cursor, bool as_static, bool& failed) {
  // The return value says whether this case applied; failed carries the outcome and counts only
  // when it did. Types match by kind and tag number, so two structures with equal members but
  // different tags do not.
  expression_node* element = is_list(cursor) ? list_element(cursor) : cursor;
  if (!is_symbol_reference(element)) return false;
  const c_type_node* type = ctype_of_expression_shared(element);
  if (type == nullptr || type->kind != chain->kind || type->tag_or_count != chain->tag_or_count ||
      chain->tag_or_count < 1)
    return false;
  if (as_static) {
    c_error_at_current(63);
    failed = true;
    return true;
  }
  cursor = is_list(cursor) ? list_next(cursor) : nullptr;
  failed = false;
  return true;
}

bool named_member(int32_t member) { return sym_fetch(member)->name >= 0; }

bool check_struct(c_type_node* chain, expression_node*& cursor, bool as_static) {
  bool failed = false;
  if (whole_value(chain, cursor, as_static, failed)) return failed;
  const int32_t tag = chain->tag_or_count;
  if (tag < 1 || tag > sym_count()) return false;
  int32_t guard = 0;
  // The guard ends the walk after 1000000 members, so a next_sym chain that loops back can't hang
  // it.
  for (int32_t m = sym_fetch(tag)->dims; m >= 1 && m <= sym_count() && guard < 1000000; ++guard) {
    const int32_t next = sym_fetch(m)->next_sym;
    // Unnamed members are passed over without using up an initializer.
    if (named_member(m)) {
      if (cursor == nullptr) return false;
      // Noted before the call because check_element moves the cursor. A bare expression, not being
      // a list, serves one member only.
      const bool single = !is_list(cursor);
      if (check_element(ctype_of_symbol(m, true), cursor, as_static)) return true;
      if (single) return false;
    }
    m = next;
  }
  // Elements left after the last member belong to the enclosing list, which reports them.
  return false;
}

bool check_union(c_type_node* chain, expression_node*& cursor, bool as_static) {
  bool failed = false;
  if (whole_value(chain, cursor, as_static, failed)) return failed;
  const int32_t tag = chain->tag_or_count;
  if (tag < 1 || tag > sym_count()) return false;
  int32_t guard = 0;
  for (int32_t m = sym_fetch(tag)->dims; m >= 1 && m <= sym_count() && guard < 1000000; ++guard) {
    // Only the first named member is initialized: for a union of int i and double d the element is
    // checked against i.
    if (named_member(m)) return check_element(ctype_of_symbol(m, true), cursor, as_static);
    m = sym_fetch(m)->next_sym;
  }
  return false;
}

bool check_array(c_type_node* chain, expression_node*& cursor, bool as_static) {
  c_type_node* element_type = chain->next;
  if (element_type == nullptr) return false;
  const int64_t count = chain->tag_or_count;
  // Relies on the order of the ctype kinds: those up to ctype_long_long may be filled from a
  // string literal as a whole.
  if (element_type->kind <= ctype_long_long) {
    expression_node* first = is_list(cursor) ? list_element(cursor) : cursor;
    const int64_t length = string_length(first);
    if (length >= 0) {
      if (count > 0) {
        // With the switch on, "abc" needs 4 places and char[3] is error 62; with it off, 3 places
        // are enough.
        const int64_t needed = switch_block.initializer_needs_nul_room != 0 ? length + 1 : length;
        if (needed > count) {
          c_error_at_current(62);
          return true;
        }
      } else if (count == 0) {
        // The count is written into the type chain itself, so an open array gets its size from its
        // initializer: "abc" gives 4.
        chain->tag_or_count = length + 1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length + 1);
      }
      cursor = is_list(cursor) ? list_next(cursor) : nullptr;
      return false;
    }
  }
  int64_t taken = 0;
  // A known count stops the loop when it is reached. Elements left over stay in the cursor for the
  // enclosing level.
  while (cursor != nullptr && (count <= 0 || taken < count)) {
    const bool single = !is_list(cursor);
    if (check_element(element_type, cursor, as_static)) return true;
    ++taken;
    if (single) break;
  }
  // Counts elements of this dimension, not scalars: int a[][2] = {1, 2, 3} takes 1 and 2, then 3,
  // and gets a count of 2.
  if (count == 0) chain->tag_or_count = taken > INT32_MAX ? INT32_MAX : static_cast<int32_t>(taken);
  return false;
}

}  // namespace

// Returns true on failure, the opposite of cdecl_check_type. An exhausted cursor is success, so
// trailing members and elements may go without initializers. On success the cursor stands at
// whatever was not used, which the caller has to look at. Void and function types fail without a
// message from here.
bool cinit_check(c_type_node* chain, expression_node*& cursor, bool as_static) {
  if (chain == nullptr) return true;
  if (cursor == nullptr) return false;
  switch (chain->kind) {
    case ctype_void:
    case ctype_function: return true;
    case ctype_struct: return check_struct(chain, cursor, as_static);
    case ctype_union: return check_union(chain, cursor, as_static);
    case ctype_array: return check_array(chain, cursor, as_static);
    default:
      if (chain->kind <= ctype_bit_field || chain->kind == ctype_enum || chain->kind == ctype_pointer)
        return check_scalar(chain, cursor, as_static);
      return false;
  }
}

// Returns 0 for an omitted size, -1 after a reported error, otherwise the count. Since a written
// size of 0 is error 26, a result of 0 can only mean that no expression was given.
int64_t cdecl_array_size(expression_node*& expr) {
  if (expr == nullptr) return 0;
  std::uint8_t is_constant = 0;
  int64_t value = 0;
  // Counts in 64 bits, as the host's LP64 model allows; a value no 64-bit count holds is error 9,
  // never a wrapped count.
  const bool acceptable = cexpr_eval_constant_wide(expr, is_constant, value, 2);
  if (!acceptable || is_constant == 0) {
    c_error_at_current(9);
    return -1;
  }
  if (value <= 0) {
    c_error_at_current(26);
    return -1;
  }
  // Disposed of only on success; after either error the expression is still the caller's to deal
  // with.
  expr_dispose(expr);
  return value;
}

}  // namespace lor
