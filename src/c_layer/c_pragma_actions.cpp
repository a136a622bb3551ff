// Cpragma: the directive builders (seam, see the header).
#include "c_layer/c_pragma_actions.hpp"

namespace lor {

void pragma_directive_add(expression_node**, int32_t, expression_node*) {}
void pragma_directive_statement(token_record*, expression_node*) {}

expression_node* pragma_clause_join(expression_node** a, expression_node** b) {
  return *a != nullptr ? *a : *b;
}

expression_node* pragma_make_iterate(expression_node**, expression_node*, expression_node*, expression_node*,
                                     expression_node*) {
  return nullptr;
}

expression_node* pragma_make_linkage_pair(expression_node**, expression_node*, expression_node*) { return nullptr; }
expression_node* pragma_make_symbol_ref(expression_node**, int32_t) { return nullptr; }
expression_node* pragma_list_add_name(expression_node**, counted_string) { return nullptr; }

}  // namespace lor
