/*
 * Keeps one flag that init sets and the clear call or the reset drops; the listing call itself
 * writes nothing and ignores its unit.
 */
#include "output/notation_listing.hpp"

namespace lor {
namespace {

struct notation_listing_state {
  bool initialised = false;
};
notation_listing_state st;

}  // namespace

void list_notations_init() { st.initialised = true; }
bool list_notations_initialised() { return st.initialised; }
void list_notations_clear_initialised() { st.initialised = false; }
void list_notations(int32_t& /*unit*/) {}

void notation_listing_seam_reset() { st = notation_listing_state{}; }

}  // namespace lor
