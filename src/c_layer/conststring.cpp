// Conststring: the constant-string hooks and their (unused) storage.
#include "c_layer/conststring.hpp"

namespace lor {
namespace {

struct conststr_state {
  bool initialised = false;
  pool_id text_pool = nullptr;
  thing_id registry = nullptr;
};
conststr_state st;

}  // namespace

void conststr_hook_a(conststr_record* /*attachment*/) {}

void conststr_free_hook(expr_word& /*attachment_ref*/) {}

int32_t conststr_hook_b(conststr_record* /*attachment*/) { return 1; }

int32_t conststr_print_test(conststr_record* /*attachment*/, int32_t /*a*/, int32_t /*b*/) { return 1; }

void conststr_print_hook(conststr_record* /*attachment*/, char* field, int32_t /*a*/, int32_t length) {
  // One character is written and no terminator, so the rest of a longer field keeps what the
  // caller left in it.
  if (field != nullptr && length >= 1) field[0] = '?';
}

void conststr_module_init() {
  st.text_pool = pool_register(cs("constant_string data"), conststr_text_block_bytes);
  st.registry = thing_register(cs("constant_string_record data"),
                                           static_cast<int32_t>(sizeof(conststr_record)), conststr_records_per_chunk);
  // Set after both registrations have returned, so a true flag means that the two handles hold
  // what the managers gave back.
  st.initialised = true;
}

bool conststr_initialised() { return st.initialised; }
pool_id conststr_text_pool() { return st.text_pool; }
thing_id conststr_registry() { return st.registry; }

// Forgets the handles without releasing what was registered under them; the getters give null
// until conststr_module_init runs again.
void conststr_module_reset() { st = conststr_state{}; }

}  // namespace lor
