// Shared set-up of the micro-benchmarks: the heap and the storage managers, once per process.
// The benchmarks' records and maps live for the whole run, since a benchmark function runs
// several times while its iteration count is calibrated.
#pragma once

#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"

namespace lor::bench {

// Answers true on the first call only, after starting the storage managers.
inline bool start_storage_once() {
  static bool started = false;
  if (started) return false;
  started = true;
  heap_init();
  heap_set_limit(heap_no_limit);
  thing_module_init();
  pool_module_init();
  sparseassoc_module_init();
  return true;
}

}  // namespace lor::bench
