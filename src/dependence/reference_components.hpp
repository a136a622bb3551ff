// Reference components: a reference laid out in storage as its subscripts and structure members,
// each with its extent, lower bound, stride and byte offset, for the pair set-up that matches two
// references position by position.
//
// The components stand in storage order, the one with the smallest stride first: the subscripts
// of one array from its last (C) or first (an array stored by columns) dimension outwards, and a
// member before the subscripts of the structure array that holds it. So a[k].b[i] gives i (stride
// the element size of b), the member b (offset of b), then k (stride the size of the structure).
// Sizes come from type_size and the C layer's host layout (the structure's and member's byte
// sizes and offsets). Every size, offset and stride is a 64-bit byte count; one that is not a
// constant, or does not fit, is -1 and matches nothing.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct expression_node;
using Index_Expression = expression_node;

// Kind bits of a component.
constexpr std::uint32_t reference_components_subscript = 1;
constexpr std::uint32_t reference_components_member = 2;
constexpr std::uint32_t reference_components_member_row_major = 4;  // a member array stored in C order
constexpr std::uint32_t reference_components_member_structure = 8;  // a member of structure type
// No bit 16 (a member whose structure type has no layout of the storage model): the IR keeps no
// such flag on a structure symbol, and every C structure has its host layout.

struct reference_component {
  int64_t offset = 0;   // a member: its byte offset from the outermost structure; 0 for a subscript
  Index_Expression* index = nullptr;  // a subscript: its linear form
  int64_t extent = -1;  // a subscript: elements of the dimension; a member: its byte size
  int64_t lower = 1;    // a subscript: the dimension's constant lower bound
  int64_t stride = -1;  // a subscript: bytes between consecutive values
  int32_t member = 0;   // a member: its symbol
  std::uint32_t kind = 0;
};

struct reference_layout {
  std::vector<reference_component> components;  // storage order, smallest stride first
  int64_t element_size = 0;  // bytes of the object the reference denotes (-1 unknown)
  int32_t base_symbol = 0;   // 0 when the walk ended at a cast or a parenthesis
  // A reference through a pointer that its own subscripts or members load from memory (a row of
  // a double **, a pointer member): the components, counted from the base, that select that
  // pointer; -1 when there is none. Two such rows may overlap whatever their selectors are, so
  // the positions after the selectors compare only under equal selectors.
  int32_t selector_components = -1;
  bool selectors_folded = false;  // a selector subscript without a form of its own
  // The walk ended at a value other than a variable seen through casts and dereferences (a cast
  // of an element, a dereference of a sum): that value may select another row in each iteration.
  bool base_selects = false;
  // Bytes the reference may touch: extent times stride of the last component (the byte size of a
  // member that is last), the element size without components; -1 when unknown.
  int64_t total_size() const;
};

// Decomposes the reference (the forms of its subscripts hung by indexexpr_create_all). A subscript
// without a valid form (folded into the one before it) opens no component. A dereference is the
// internal error "What to do with op_deref.", which stops the run.
reference_layout reference_components_decompose(const expression_node* reference);
// Reverses components first..last (1-based) in place.
void reference_components_reverse(std::vector<reference_component>& components, int32_t first, int32_t last);

// 64-bit products and sums that give -1 for an unknown operand or a result that does not fit.
int64_t reference_components_mul(int64_t a, int64_t b);
int64_t reference_components_add(int64_t a, int64_t b);

}  // namespace lor
