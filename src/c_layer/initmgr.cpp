// Initmgr: the per-file registry of initializer-expression records.
#include "c_layer/initmgr.hpp"

namespace lor {
namespace {

// A nil registry stands for "nothing registered"; begin, end and new_record each test it before
// they act.
struct initmgr_state {
  bool initialised = false;
  thing_id registry = nullptr;
};
initmgr_state st;

}  // namespace

void initmgr_module_init() {
  st.initialised = true;
  st.registry = nullptr;
}

bool initmgr_initialised() { return st.initialised; }

void initmgr_begin() {
  if (st.registry != nullptr) thing_deregister(st.registry);
  st.registry = thing_register(cs("initmgr.initialization_expr_id"),
                                           static_cast<int32_t>(sizeof(initialization_expr_record)),
                                           initmgr_records_per_chunk);
}

void initmgr_end() {
  if (st.registry != nullptr) thing_deregister(st.registry);
  // Clearing the id makes a second call do nothing and lets the next initmgr_new_record register
  // afresh instead of using a dead id.
  st.registry = nullptr;
}

thing_id initmgr_registry() { return st.registry; }

initialization_expr_record* initmgr_new_record() {
  if (st.registry == nullptr) initmgr_begin();
  return static_cast<initialization_expr_record*>(thing_new(st.registry));
}

// Drops the id without calling thing_deregister, so a registration still in force is not undone
// here, unlike in initmgr_end.
void initmgr_module_reset() { st = initmgr_state{}; }

}  // namespace lor
