/*
 * Forwards calls through a global table of hooks, so callers need no direct dependency on the
 * routines behind them; an unset hook yields a fixed default.
 */
#include "ir_analysis/analysis_hooks.hpp"

namespace lor {

analysis_hooks_type analysis_hooks;

namespace upcall {

// Without a hook, a callee counts as marked.
bool ipa_callee_is_marked(int32_t symbol, int32_t option1, int32_t option2) {
  const auto hook = analysis_hooks.ipa_callee_is_marked;
  return hook == nullptr || hook(symbol, option1, option2);
}

// Without a hook, next stays untouched and the answer is false.
bool dead_code_remove_if_test(statement_record* s, statement_record*& next, bool keep_then) {
  const auto hook = analysis_hooks.dead_code_remove_if_test;
  return hook != nullptr && hook(s, next, keep_then);
}

int32_t scc_component_of(int32_t item) {
  return analysis_hooks.scc_component_of != nullptr ? analysis_hooks.scc_component_of(item) : 0;
}

bool scc_outer_only_concurrency() {
  return analysis_hooks.scc_outer_only_concurrency == nullptr || analysis_hooks.scc_outer_only_concurrency();
}

}  // namespace upcall

}  // namespace lor
