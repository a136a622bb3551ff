/*
 * Keeps one mark in a file-local state that the initialiser sets, callers query or clear, and a
 * reset replaces whole.
 */
#include "scalar/temp_pool.hpp"

namespace lor {
namespace {

struct temp_pool_state {
  bool initialised = false;
};
temp_pool_state st;

}  // namespace

void temp_pool_init() { st.initialised = true; }
bool temp_pool_initialised() { return st.initialised; }
void temp_pool_clear_initialised() { st.initialised = false; }

void temp_pool_seam_reset() { st = temp_pool_state{}; }

}  // namespace lor
