// Parsed C through the real back end with loops marked concurrent as the loop engine marks them
// (engine_forms.hpp: DOALL header and end, block kind 4, the concurrent marks), the local list
// (cell 172) of the variables the engine found private, and each reduction assignment in one of the
// engine's forms: x = 191(L)<call> (engine_forms.hpp) or the wrapper chain x = W(L) ... <call> of
// operators 192 to 194 over the reduction's intrinsic call. The pass then runs phase_backend(),
// the new symbols are named and the unit is printed back as C.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/backend_sequence.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "scalar/reduction_form.hpp"
#include "parallel/engine_forms.hpp"
#include "support/child_process.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {

// The symbol the name stands for in the unit.
inline int32_t region_symbol(const std::string& name) {
  int32_t n = 0;
  sym_lookup_text(cs(name.c_str()), n, 0, ns_ordinary);
  return n;
}
// The loop marked concurrent as the engine leaves it, with the minimum-work test left out
// (minconcurrent 0) and, unless asked for, the no-lock bit.
inline void region_mark_concurrent(block_record* loop, bool no_locks = true) {
  engine_mark_concurrent(loop);
  if (no_locks) loop->concurrency_flags |= block_concurrency_no_locks;
  loop->minconcurrent = 0;
}
inline void region_make_local(block_record* loop, const std::string& name) {
  looplist_add_local(region_symbol(name), loop);
}
// The variable is not live after any loop, as the lifetime analysis finds a variable the rest of
// the unit does not read (the classification's flag bit 0x40000000).
inline void region_not_live(const std::string& name) {
  symbol_record* r = sym_fetch(region_symbol(name));
  r->flags |= 0x40000000u;
  sym_put(r);
}
// The first assignment of the loop's body whose target names the symbol, in the engine's reduction
// form: the wrappers (outermost first) over the call form of the update.
inline void region_wrap_reduction(block_record* loop, const std::string& name,
                           const std::vector<std::pair<int32_t, block_record*>>& wrappers) {
  const int32_t symbol = region_symbol(name);
  for (statement_record* s = loop->block_first; s != nullptr && s != loop->block_last; s = s->lexical_succ) {
    expression_node* e = s->stmt_expression;
    if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
    if (expr_base_reference_symbol(e->left_node()) != symbol) continue;
    reduction_to_call_form(s, loop);
    expression_node* node = s->stmt_expression->right_node();
    ASSERT_EQ(node->type_of_operation, op_c_reduction) << name;
    expression_node* call = node->right_node();
    expression_node* chain = call;
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
      expression_node* w = expr_new_node(true);
      w->type_of_operation = it->first;
      w->set_left_block(it->second);
      w->set_right_node(chain);
      w->type = call->type;
      w->shape = call->shape;
      chain = w;
    }
    node->set_right_node(nullptr);
    expr_free_node(node);
    s->stmt_expression->set_right_node(chain);
    return;
  }
  ADD_FAILURE() << "no reduction assignment of " << name;
}


class region_conversion_fixture : public parse_print_fixture {
 protected:
  // The text parsed, `mark` run on each unit's loops, the back end run (then `after`, when given,
  // on the same loops), the unit printed.
  using loops_step = std::function<void(std::vector<block_record*>&)>;
  std::string converted(const std::string& text, const loops_step& mark, const loops_step& after = {}) {
    return parse_pass_print(text, [&] {
      std::vector<block_record*> loops = unit_do_loops();
      if (loops.empty()) return;
      mark(loops);
      phase_backend();
      if (after) after(loops);
      sym_name_unnamed();  // as the kernel does before it prints a unit
    });
  }

  // The printed program built with -fopenmp against liblmp, then run on each (processors, test
  // order) pair: "" plain, "reverse", "shuffle".
  std::vector<child_result> run_with_runtime(const std::string& name, const std::string& text,
                                             const std::vector<std::pair<const char*, const char*>>& runs) {
    write_file(dir_.file(name + ".c"), text);
    const child_result built = run_program({"/usr/bin/cc", "-w", "-fwrapv", "-fopenmp", name + ".c",
                                            std::string(LOR_BIN_DIR) + "/../lib/liblmp.a", "-o", name},
                                           dir_.path());
    EXPECT_EQ(built.status, 0) << text << built.err;
    std::vector<child_result> results;
    for (const auto& [threads, order] : runs)
      results.push_back(run_program({"/usr/bin/env", std::string("OMP_NUM_THREADS=") + threads,
                                     std::string("LMP_TEST_ORDER=") + order, "LMP_TEST_SEED=3",
                                     "LMP_TEST_TIMEOUT=20", dir_.file(name)}));
    return results;
  }

  // The program's output and status, built by cc.
  child_result run_c(const std::string& name, const std::string& text) {
    write_file(dir_.file(name + ".c"), text);
    const child_result built = run_program({"/usr/bin/cc", "-w", "-fwrapv", name + ".c", "-o", name}, dir_.path());
    EXPECT_EQ(built.status, 0) << text << built.err;
    return run_program({dir_.file(name)}, dir_.path());
  }
};

}  // namespace lor::test
