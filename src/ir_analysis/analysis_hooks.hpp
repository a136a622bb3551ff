// Calls that the analyses (symbolic, dependence, ir_analysis) make into the transforms above them.
// The derivation asks interprocedural analysis whether a call may change anything, the IF matcher
// has dead-code removal drop a test, and the SCC arc flags read loop distribution's component
// numbering and setting; the analyses cannot include a transform, so each call goes through a hook
// of this table. Kernel control installs every hook at start-up (kernel_install_hooks); a hook left
// empty gives the conservative answer written beside it.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

struct analysis_hooks_type {
  // Interprocedural analysis: whether the routine's calling tree holds an unknown callee.
  bool (*ipa_callee_is_marked)(int32_t symbol, int32_t option1, int32_t option2) = nullptr;
  // Dead-code removal: drops the test of a block IF, keeping its THEN or its ELSE path.
  bool (*dead_code_remove_if_test)(statement_record* s, statement_record*& next, bool keep_then) = nullptr;
  // Loop distribution: the SCC number of a dependence item (0 none).
  int32_t (*scc_component_of)(int32_t item) = nullptr;
  // Loop distribution's setting: only outer loops may be made concurrent.
  bool (*scc_outer_only_concurrency)() = nullptr;
};
extern analysis_hooks_type analysis_hooks;

// The calls as the analyses make them.
namespace upcall {
// Empty: true, the call may change anything.
bool ipa_callee_is_marked(int32_t symbol, int32_t option1, int32_t option2);
// Empty: false, the IF stays as it is.
bool dead_code_remove_if_test(statement_record* s, statement_record*& next, bool keep_then);
// Empty: 0 for every item, so every arc counts as one within the component.
int32_t scc_component_of(int32_t item);
// Empty: true, an innermost loop is not made concurrent.
bool scc_outer_only_concurrency();
}  // namespace upcall

}  // namespace lor
