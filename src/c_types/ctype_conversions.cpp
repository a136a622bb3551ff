/*
 * Works out the result types of C arithmetic from the types of the operands. Promotion of one
 * operand is the base step; the two-operand rule picks a side by rank, promotes it and then
 * settles its signedness, falling back on the single promotion when a side is missing. Operand
 * nodes are not written to: a changed type gets a new node, while an unchanged one comes back
 * shared with its owner.
 */
#include "c_types/ctype_conversions.hpp"

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/switch_block.hpp"

namespace lor {

namespace {

c_type_node* new_node_of_kind(std::uint32_t kind) {
  c_type_node* n = ctype_new_node(false);
  n->kind = kind;
  return n;
}

bool is_unsigned(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0; }

// Relies on the enumerators from char to long long standing first and in rising order; enum lies
// apart and is tested by name.
bool is_integer_kind(std::uint32_t kind) { return kind <= ctype_long_long || kind == ctype_enum; }

// Kinds as the conversions rank them: enum counts as int.
std::uint32_t conversion_rank(std::uint32_t kind) { return kind == ctype_enum ? ctype_int : kind; }

}  // namespace

c_type_node* ctype_promote_integral(c_type_node* chain) {
  if (chain == nullptr) return nullptr;
  switch (chain->kind) {
    case ctype_char:
    case ctype_short:
    case ctype_bit_field:
    case ctype_enum: return new_node_of_kind(ctype_int);
    default: return chain;
  }
}

c_type_node* ctype_promote_arith(c_type_node* chain) {
  if (chain != nullptr && chain->kind == ctype_float && switch_block.float_to_double != 0)
    return new_node_of_kind(ctype_double);
  return ctype_promote_integral(chain);
}

c_type_node* ctype_usual_binary_conversions(c_type_node* left, c_type_node* right) {
  if (left == nullptr) return ctype_promote_arith(right);
  if (right == nullptr) return ctype_promote_arith(left);
  switch (left->kind) {
    case ctype_void:
    case ctype_struct:
    case ctype_union:
    case ctype_function:
    case ctype_pointer: return left;
    case ctype_array: {
      // The array node belongs to the operand's declared type, so the pointer is built beside it
      // and only the element chain is shared.
      c_type_node* p = new_node_of_kind(ctype_pointer);
      p->qualifiers = left->qualifiers;
      p->next = left->next;
      return p;
    }
    default: break;
  }
  if (left->kind == ctype_bit_field) {
    if (left->next == nullptr) return ctype_promote_arith(right);
    left = left->next;
  }
  if (right->kind == ctype_bit_field) {
    if (right->next == nullptr) return ctype_promote_arith(left);
    right = right->next;
  }
  const std::uint32_t kl = conversion_rank(left->kind);
  const std::uint32_t kr = conversion_rank(right->kind);
  // On equal ranks the right side wins unless the left is unsigned, so int with unsigned int gives
  // the unsigned node in either order.
  const bool right_wins = kr > kl || (kr == kl && !is_unsigned(left));
  c_type_node* chosen = right_wins ? right : left;
  const c_type_node* other = right_wins ? left : right;
  switch (chosen->kind) {
    case ctype_char:
    case ctype_short:
    case ctype_enum: chosen = new_node_of_kind(ctype_int); break;
    case ctype_float:
      if (switch_block.float_to_double != 0) chosen = new_node_of_kind(ctype_double);
      break;
    default: break;
  }
  // A signed integer type that cannot hold every value of the unsigned operand becomes unsigned
  // (unsigned long with long long on this host: unsigned long long).
  if (is_integer_kind(chosen->kind) && !is_unsigned(chosen) && is_integer_kind(other->kind) && is_unsigned(other) &&
      ctype_byte_size(other) >= ctype_byte_size(chosen)) {
    // The chosen node may still be an operand's own, hence the copy. With a 4-byte int and an
    // 8-byte long, long with unsigned int stays signed, as 4 >= 8 fails.
    c_type_node* copy = ctype_new_node(false);
    *copy = *chosen;
    copy->kind = conversion_rank(copy->kind);
    copy->qualifiers = (copy->qualifiers & ~ctype_qualifier_signed) | ctype_qualifier_unsigned;
    chosen = copy;
  }
  return chosen;
}

c_type_node* ctype_ptrdiff_type() {
  if (switch_block.ansi_mode != 0) {
    if (c_type_node* t = ctype_of_typedef_name(cs("ptrdiff_t"))) return t;
  }
  return new_node_of_kind(switch_block.c_pointer_size != switch_block.c_int_size ? ctype_long : ctype_int);
}

}  // namespace lor
