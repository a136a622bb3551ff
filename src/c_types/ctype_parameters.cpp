/*
 * Rewrites a declared parameter type into the type it is passed as, changing the first node in
 * place where it can.
 */
#include "c_types/ctype_parameters.hpp"

#include <new>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/heap.hpp"

namespace lor {

void ctype_adjust_parameter(c_type_node*& chain) {
  if (chain == nullptr) return;
  switch (chain->kind) {
    case ctype_bit_field:
      chain->kind = ctype_int;
      chain->next = nullptr;
      break;
    case ctype_array:
      chain->kind = ctype_pointer;
      break;
    case ctype_function: {
      c_type_node* pointer = nullptr;
      heap_allocate_permanent(pointer, sizeof(c_type_node));
      // Placement new gives the fields their defaults before kind and next are set.
      pointer = new (pointer) c_type_node();
      pointer->kind = ctype_pointer;
      pointer->next = chain;
      chain = pointer;
      break;
    }
    default:
      break;
  }
}

}  // namespace lor
