#include "dependence/reference_atoms.hpp"

namespace lor {

reference_atom* dep_symbol_atoms(int32_t /*symbol*/) { return nullptr; }

bool dep_symbol_unwritten_in_graph(int32_t /*symbol*/) { return false; }

}  // namespace lor
