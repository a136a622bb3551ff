#include "output/unit_messages.hpp"

namespace lor {
namespace {

struct unit_messages_state {
  bool initialised = false;
};
unit_messages_state st;

}  // namespace

void list_messages_init() { st.initialised = true; }
bool list_messages_initialised() { return st.initialised; }
void list_messages_clear_initialised() { st.initialised = false; }
void list_messages() {}

void unit_messages_seam_reset() { st = unit_messages_state{}; }

}  // namespace lor
