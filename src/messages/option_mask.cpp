// Optionmask: hidden and column-marked message classes.
#include "messages/option_mask.hpp"

#include "foundation/switch_block.hpp"

namespace lor {
namespace {

struct optionmask_state {
  bool initialised = false;
  std::uint32_t suppressed = 0;
  std::uint32_t hidden = 0;  // the active mask
  std::uint32_t column_marked = column_marked_mask;
  int32_t compile_unit = 0;
};
optionmask_state state;

// The classes each SUPPRESS letter hides, in the order of the switch block's cells.
constexpr std::uint32_t suppress_letter_classes[7] = {
    1u << 14,               // d
    1u << 1,                // e
    1u << 23,               // i
    1u << 21 | 1u << 24,    // n
    1u << 15,               // q
    1u << 7,                // s
    1u << 0 | 1u << 2,      // w
};

}  // namespace

void optmask_build() {
  for (int i = 0; i < 7; ++i)
    if (switch_block.suppress_cells[i] == 0) state.suppressed |= suppress_letter_classes[i];
}

void optmask_init() {
  state.initialised = true;
  state.compile_unit = 0;
  state.suppressed = 0;
  state.hidden = 0;
  optmask_build();
  state.hidden = state.suppressed;
  state.column_marked = column_marked_mask;
}
bool optmask_initialised() { return state.initialised; }

void optmask_restore_active() { state.hidden = state.suppressed; }

std::uint32_t suppressed_classes() { return state.suppressed; }
std::uint32_t hidden_classes() { return state.hidden; }
void set_hidden_classes(std::uint32_t mask) { state.hidden = mask; }
std::uint32_t column_marked_classes() { return state.column_marked; }
int32_t& compile_unit_variable() { return state.compile_unit; }

void optmask_module_reset() { state = optionmask_state{}; }

}  // namespace lor
