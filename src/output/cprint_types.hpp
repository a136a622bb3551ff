// C type text. Writes a C type chain as declaration text on the current C output line
// in two parts around a name: the prefix (base words, qualifiers, pointer stars and the opening
// parentheses) and the suffix (closing parentheses, array bounds, parameter lists, bit-field
// widths). The declarations printer writes prefix, name, suffix; the expression printer writes
// prefix and suffix with no name for a conversion. Text goes through cprint_output with no output
// context. Chains are walked iteratively.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;

enum cprint_type_part : int32_t {
  cprint_type_prefix = 0,
  cprint_type_suffix = 1,
};

// Writes one part of the chain; nil writes nothing. `qualifiers` asks for the qualifiers of the
// first link (and of pointer links), `base` for the base type's words (off for the second and
// later declarators of one declaration).
void cprint_type(const c_type_node* chain, cprint_type_part part, bool qualifiers, bool base);

// Writes "const ", "volatile ", "signed " (only while the signed-keyword switch is on) and
// "unsigned " for the bits of the qualifier word, in that order.
void cprint_qualifiers(std::uint32_t qualifier_bits);

// Writes the parenthesised parameter list of a function link. `definition` with the definition's
// parameter list (an expression list of the unit's header, or nil) names the parameters from that
// list; an old-style definition also gets its parameter declarations on the following lines.
void cprint_parameter_list(const c_type_node* function_link, bool definition,
                           const expression_node* parameters);

}  // namespace lor
