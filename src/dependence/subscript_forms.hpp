// Subscript forms: the linear form of one matched subscript position laid out per loop level,
// each level's term with its coefficient split into a constant, one symbol with its count and a
// trip-count factor, for the class tests of a reference pair. The loop facts hold four such forms
// per loop (lower bound, upper bound, step, trip count).
#pragma once
#include <array>
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
using Index_Expression = expression_node;

// Form flags; a fresh form has all four.
constexpr std::uint32_t subscript_forms_analysable = 1;        // every term linear with a simple coefficient
constexpr std::uint32_t subscript_forms_no_symbolic = 2;       // no symbolic coefficient
constexpr std::uint32_t subscript_forms_no_region_term = 4;    // no term at or inside the region level
constexpr std::uint32_t subscript_forms_no_trip = 8;           // no trip-count factor
constexpr std::uint32_t subscript_forms_fresh = 15;
// Entry flags.
constexpr std::uint32_t subscript_forms_entry_counter = 1;     // the term is a loop's iteration counter
constexpr std::uint32_t subscript_forms_entry_not_simple = 2;  // the coefficient is not simple

constexpr int32_t subscript_forms_level_count = 11;   // levels 0 to 10 (level -1 terms go to level 0)
constexpr int32_t subscript_forms_no_level = 9999999;

struct subscript_forms_entry {
  Index_Expression* term = nullptr;  // the level's term; indexexpr_end_marker for a second one
  int32_t constant = 0;
  int32_t symbol_count = 0;
  int32_t symbol = 0;
  block_record* trip_loop = nullptr;
  std::uint32_t flags = 0;
};

struct subscript_form {
  std::uint32_t flags = subscript_forms_fresh;
  int32_t lowest = subscript_forms_no_level;
  int32_t highest = 0;
  std::array<subscript_forms_entry, subscript_forms_level_count> entries{};
};

// A parsed coefficient: constant, one symbol with its count, a trip loop, entry flags.
struct subscript_forms_coefficient {
  int32_t constant = 0;
  int32_t symbol_count = 0;
  int32_t symbol = 0;
  block_record* trip_loop = nullptr;
  std::uint32_t flags = 0;
};

// Parses a coefficient (nil: the constant 1). The end marker is the internal error "-1 index
// expression number", which stops the run.
subscript_forms_coefficient subscript_forms_parse_coefficient(const Index_Expression* coefficient, int32_t multiplier);
// Adds one level term times the multiplier to the form. A term deeper than the last level makes
// the form not analysable.
void subscript_forms_add_term(Index_Expression* term, subscript_form& form, int32_t multiplier);
// Adds every level term of a linear form while the form stays analysable.
void subscript_forms_add_expression(Index_Expression* expression, subscript_form& form, int32_t multiplier);
// Takes the top level's term off a linear form held in `holder`; nil and level -1 when empty.
Index_Expression* subscript_forms_split_top_term(Index_Expression*& holder, int32_t& level);
// The two forms of one matched subscript position: terms deeper than the common nest level go to
// their own form; the others pair by level; identical pairs at levels 1 .. first_varying - 1
// cancel while all before them did; the invariant parts are merged term by term.
void subscript_forms_build_difference(Index_Expression* expression1, Index_Expression* expression2, subscript_form& form1,
                              subscript_form& form2, int32_t first_varying, int32_t common_level);

// Whether the form has a term at the level: a coefficient with a value, or one the form cannot
// hold (n * n, a product with another index), which makes the level vary all the same.
bool subscript_forms_varies_at(const subscript_form& form, int32_t level);

}  // namespace lor
