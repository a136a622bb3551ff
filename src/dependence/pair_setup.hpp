// Pair set-up and subscript-pair iteration: two reference atoms decomposed into their storage
// components, tested for overlap, and walked position by position as pairs of subscript forms for
// the class tests.
//
// Without the storage model (switch_block.dep_storage_model_switch) the positions are compared
// from the base outwards: two members, or two subscripts. With it the two references are laid out
// from their byte offsets: components are matched by stride (a component of one reference may
// join a pair with a multiplier, as the rows of a 10 x 10 array against a 400-byte view), a scalar
// against an array becomes the element it lies on.
#pragma once
#include <cstdint>
#include <vector>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct reference_atom;

void dep_pairsetup_module_init();
// Sets up the pair; `identical` out: the offsets are equal.
void dep_setup_pair(const reference_atom* atom1, const reference_atom* atom2, bool& identical, int64_t offset1,
                    int64_t offset2);
// The next matched position: the two forms (dep_pair_form1/2) filled, `test` whether it is to be
// tested, `identical` cleared unless the two forms are the same, `last` at the final position. A
// pair whose storage cannot overlap sets the direction vector to 0.
void dep_next_subscript_pair(std::uint32_t& direction_vector, bool& test, bool& identical, bool& last);
const subscript_form& dep_pair_form1();
const subscript_form& dep_pair_form2();
// The question position: 1 after set-up; the pair test raises it by one per position, at most 29.
int32_t& dep_pair_question_position();
constexpr int32_t dep_pair_max_question_positions = 29;
// Whether the pair set up last can be seen to occupy disjoint storage, and whether anything is to
// be tested.
bool dep_pair_disjoint();
bool dep_pair_go();

// For a pair through rows loaded from memory (a double **, a pointer member): the direction
// vectors, within `directions`, in which the two rows may differ, where the positions after the
// selectors prove nothing. `all` when that may be any of them (the selectors are not the same
// form, or not forms at all); both empty and false for other pairs and at alias level 4 (no two
// pointers alias there).
void dep_pair_selector_vectors(std::uint32_t directions, std::vector<std::uint32_t>& apart, bool& all);

void pair_setup_reset_forms();
void pair_setup_fix_lowest_level(subscript_form& form);
void pair_setup_forms_identical(bool& identical, int32_t first_varying);
bool pair_setup_has_variant_scalar(const Index_Expression* expression);

}  // namespace lor
