/*
 * Holds the single shared expansion state, reset by assigning a fresh one.
 */
#include "ipa/expansion_state.hpp"

namespace lor {

namespace {
expansion_state state;
}

expansion_state& expansion() { return state; }

void expandstate_init() { state = expansion_state{}; }

}  // namespace lor
