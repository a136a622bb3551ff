#include "c_types/cpdata_symbol_types.hpp"

#include <new>

#include "foundation/heap.hpp"
#include "ir/symutil.hpp"

namespace lor {

c_type_node* ctype_copy_chain(const c_type_node* chain, int32_t /*pool*/) {
  c_type_node* head = nullptr;
  c_type_node** link = &head;
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    c_type_node* copy = nullptr;
    heap_allocate_permanent(copy, sizeof(c_type_node));
    copy = new (copy) c_type_node(*n);
    copy->next = nullptr;
    *link = copy;
    link = &copy->next;
  }
  return head;
}

c_type_node* ctype_of_symbol(int32_t symbol, bool /*build*/) {
  const symbol_record* r = sym_fetch(symbol);
  return r->symbol_class == sym_class_structure ? nullptr : r->ctype;
}

c_type_node* ctype_set_for_symbol(int32_t symbol, c_type_node* chain, bool replace) {
  symbol_record* r = sym_fetch(symbol);
  if (r->ctype == nullptr || replace) r->ctype = chain;
  sym_put(r);
  return r->ctype;
}

void ctype_unmark_tag_symbols(c_type_node* /*chain*/) {}

}  // namespace lor
