// Cparserpools: the parser's permanent and per-unit pools.
#include "c_types/cparser_pools.hpp"

namespace lor {
namespace {

struct cparser_pools_state {
  bool initialised = false;
  pool_id temp = nullptr;
  pool_id perm = nullptr;
};
cparser_pools_state st;
std::uint64_t temp_generation = 0;

}  // namespace

void cparser_pools_create() {
  ++temp_generation;
  st.initialised = true;
  st.temp = pool_register(cs("C parser: temp stuff"), cparser_temp_block_bytes);
  st.perm = pool_register(cs("C parser: perm stuff"), cparser_perm_block_bytes);
}

bool cparser_pools_created() { return st.initialised; }

void* cparser_perm_alloc(int32_t bytes) {
  if (!st.initialised) cparser_pools_create();
  return pool_new_object(st.perm, bytes);
}

void* cparser_temp_alloc(int32_t bytes) {
  if (!st.initialised) cparser_pools_create();
  return pool_new_object(st.temp, bytes);
}

void cparser_pools_reset() {
  if (!st.initialised) {
    cparser_pools_create();
    return;
  }
  ++temp_generation;
  pool_reset(st.temp);
  pool_release(st.temp);
  // The same record serves the next unit, so the pool registry does not grow with the number of
  // functions in a file.
  st.temp->active = true;
}

pool_id cparser_temp_pool() { return st.temp; }
pool_id cparser_perm_pool() { return st.perm; }

void cparser_pools_forget() {
  ++temp_generation;
  st = cparser_pools_state{};
}

std::uint64_t cparser_temp_generation() { return temp_generation; }

}  // namespace lor
