#include "parallel/serial.hpp"

namespace lor {
namespace {

struct serial_state {
  bool initialised = false;
};
serial_state st;

}  // namespace

void serial_init() { st.initialised = true; }
bool serial_initialised() { return st.initialised; }
void serial_clear_initialised() { st.initialised = false; }

void serial_module_reset() { st = serial_state{}; }

}  // namespace lor
