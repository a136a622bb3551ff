// Cparserpools: the parser's permanent and per-unit pools.
#include "c_types/cparser_pools.hpp"

#include "foundation/pool_manager.hpp"

namespace lor {
namespace {

struct cparser_pools_state {
  bool initialised = false;
  pool_id temp = nullptr;
  pool_id perm = nullptr;
};
cparser_pools_state st;

}  // namespace

void cparser_pools_create() {
  st.initialised = true;
  st.temp = Poolmanager_registerpool(cs("C parser: temp stuff"), cparser_temp_block_bytes);
  st.perm = Poolmanager_registerpool(cs("C parser: perm stuff"), cparser_perm_block_bytes);
}

bool cparser_pools_created() { return st.initialised; }

void* cparser_perm_alloc(int32_t bytes) {
  if (!st.initialised) cparser_pools_create();
  return Poolmanager_newpoolobject(st.perm, bytes);
}

void* cparser_temp_alloc(int32_t bytes) {
  if (!st.initialised) cparser_pools_create();
  return Poolmanager_newpoolobject(st.temp, bytes);
}

void cparser_pools_reset() {
  if (!st.initialised) {
    cparser_pools_create();
    return;
  }
  // The unit's pieces go back to the heap and the same pool serves the next unit, so neither the
  // pool registry nor the memory grows with the number of functions in a file.
  pool_release(st.temp);
}

void cparser_pools_forget() { st = cparser_pools_state{}; }

}  // namespace lor
