// Shared set-up of the micro-benchmarks: the heap and the storage managers, once per process.
// The benchmarks' records and maps live for the whole run, since a benchmark function runs
// several times while its iteration count is calibrated.
#pragma once
#include <map>
#include <string>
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
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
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
  sparse_assoc_module_init();
  return true;
}

// The switch defaults, the symbol table and the expression modules over fresh tables, after
// start_storage_once.
inline void start_symbols_and_expressions() {
  switch_block_reset();
  cparser_pools_forget();
  nt_forget_for_tests();
  symtab_forget_for_tests();
  type_options_module_init();
  type_options_set_from_sizes();
  symtab_globals_init();
  symutil_module_init();
  expr_operator_tables_init();
  expression_nodes_module_init();
  builtin_module_init();
  intrinsic_table_init();
  typecasting_module_init();
}

// The unit globals and the statement modules, after start_symbols_and_expressions.
inline void start_statements() {
  unit_globals_init();
  stmtutil_module_init();
  stmtinit_module_init();
}

// An empty unit over fresh statement and expression pools.
inline void fresh_unit() {
  current_unit_globals = current_unit_globals_type{};
  stmtutil_pools_reset();
  expr_pool_reset();
}

// An integer scalar of the name (made when new), as the C front end declares one.
inline int32_t integer_variable(const std::string& name) {
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(name.c_str()), n, r, 0, ns_ordinary);
  r = sym_fetch(n);
  r->symbol_class = sym_class_variable;
  r->type = 14;
  r->shape = shape_scalar;
  return n;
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

// A unit generated statement by statement: a flow source, statements placed in lexical order, the
// flow edges listed as they are made, and a flow sink; finish gives every statement its flow
// arrays. The unit's globals name the source and the sink.
struct generated_unit {
  statement_record* source = nullptr;
  statement_record* prev = nullptr;
  std::vector<statement_record*> order;
  std::map<statement_record*, std::vector<statement_record*>> succs, preds;

  generated_unit() {
    stmt_create(source, stmt_kind_flow_source, nullptr, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
    current_unit_globals.first_statement = current_unit_globals.last_statement = source;
    current_unit_globals.flow_source = source;
    prev = source;
    order.push_back(source);
  }
  statement_record* place(int32_t kind, expression_node* e, int32_t line, int32_t label = 0) {
    statement_record* s = nullptr;
    stmt_create(s, kind, e, line, label, nullptr, nullptr, true, nullptr, prev);
    prev = s;
    order.push_back(s);
    return s;
  }
  void edge(statement_record* a, statement_record* b) {
    succs[a].push_back(b);
    preds[b].push_back(a);
  }
  // The sink after the last statement, reached from `last`; then the flow arrays.
  statement_record* finish(statement_record* last, int32_t line) {
    statement_record* sink = nullptr;
    stmt_create(sink, stmt_kind_flow_sink, nullptr, line, 0, nullptr, nullptr, true, nullptr, prev);
    current_unit_globals.flow_sink = sink;
    order.push_back(sink);
    edge(last, sink);
    link_flow(order, succs, preds);
    return sink;
  }
};

}  // namespace lor::bench
