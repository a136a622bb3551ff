#include "dependence/reference_atoms.hpp"

#include "ir/expression_nodes.hpp"

namespace lor {

int32_t dep_reference_base_symbol(const reference_atom* atom) {
  if (atom == nullptr) return 0;
  const expression_node* e = atom->atom_reference;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    if (op == op_cast || op == op_deref || op == op_paren)
      e = e->right_node();
    else if (op == op_member || op == op_subscript || op == op_substring)
      e = e->left_node();
    else
      return 0;
  }
  return 0;
}

reference_atom* dep_symbol_atoms(int32_t /*symbol*/) { return nullptr; }

bool dep_symbol_unwritten_in_graph(int32_t /*symbol*/) { return false; }

}  // namespace lor
