// Shared set-up of the micro-benchmarks: the heap and the storage managers, once per process.
// The benchmarks' records and maps live for the whole run, since a benchmark function runs
// several times while its iteration count is calibrated.
#pragma once
#include <map>
#include <vector>


#include "c_types/cparser_pools.hpp"
#include "foundation/heap.hpp"
#include "foundation/name_table.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"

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

// The switch defaults, the symbol table and the expression modules over fresh tables, after
// start_storage_once.
inline void start_symbols_and_expressions() {
  switch_block_reset();
  cparser_pools_forget();
  nt_forget_for_tests();
  symtab_forget_for_tests();
  typeoptions_module_init();
  typeoptions_set_from_sizes();
  symtab_globals_init();
  symutil_module_init();
  expr_operator_tables_init();
  exprutil_module_init();
  builtin_module_init();
  intrinsic_table_init();
  typecasting_module_init();
}

// Gives each statement of `order` the flow arrays of its listed successors and predecessors.
inline void link_flow(const std::vector<statement_record*>& order,
                      std::map<statement_record*, std::vector<statement_record*>>& succs,
                      std::map<statement_record*, std::vector<statement_record*>>& preds) {
  for (statement_record* s : order) {
    const std::vector<statement_record*>& out = succs[s];
    if (!out.empty()) {
      s->flow_succs = flow_new_succ_array(static_cast<int32_t>(out.size()));
      s->flow_succ_count = static_cast<int32_t>(out.size());
      for (std::size_t j = 0; j < out.size(); ++j) s->flow_succs[j] = out[j];
    }
    const std::vector<statement_record*>& in = preds[s];
    if (!in.empty()) {
      s->flow_preds = flow_new_pred_array(static_cast<int32_t>(in.size()));
      s->flow_pred_count = static_cast<int32_t>(in.size());
      for (std::size_t j = 0; j < in.size(); ++j) s->flow_preds[j] = in[j];
    }
  }
}

}  // namespace lor::bench
