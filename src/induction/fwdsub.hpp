// Fwdsub: forward substitution. A use of a scalar takes the value an earlier assignment stored in
// it when that assignment reaches the use on every path with nothing between that could change the
// value or what it is made of, so that t = i + 1; a[t] = ... reaches the dependence tests as
// a[i + 1]. The phase works over basic blocks of its own numbering with an available-assignments
// problem solved to its fixed point. It deletes nothing: it rewrites expressions and flags the
// assignments whose values it moved (stmt_flag_fwdsub_definition) and the statements it wrote
// (stmt_flag_fwdsub_written); the temporary-removal and dead-code steps after it remove what became
// useless.
//
// Candidates are the assignments of plain variables whose values pass a screen: no division, call,
// store of another variable, power other than by 2, volatile or non-variable symbol, and no read of
// the target itself. The values of accepted substitutions replace the uses; inside subscripts a
// substitution that is not accepted may stay as a substituted pair (operator 76) for the later
// phases. Every accepted substitution is reported (160001).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// The phase over the current unit. `unit_flag` is not read; with `mode` set the used variable's
// flag_value_is_expression no longer keeps a substitution from being accepted.
void fwdsub_phase(int32_t unit_flag, int32_t mode);

// The pieces of the phase, for its own use and its tests; each works on the state of the phase
// run in progress (set up by fwdsub_phase).
// Numbers the candidates (scratch1, -1 for none) and the basic blocks (scratch3) of the unit.
void fwdsub_number_statements();
// Whether the statement starts a new basic block.
bool fwdsub_starts_basic_block(statement_record* stmt);
// The nearest lexical predecessor of kind 0 to 134, nil when none.
statement_record* fwdsub_previous_executable(statement_record* stmt);
// The statement's basic-block number of the run, 0 for nil or a statement outside the run.
int32_t fwdsub_basic_block_of(const statement_record* stmt);
// Whether the statement is a candidate; may retype its expression C-wise (stmt_flag_restructured).
bool fwdsub_is_candidate(statement_record* stmt);
// The sets take candidates x blocks words and solving them time to match, so a unit whose sets
// would be larger than this is left as it is: memory stays bounded on any input, and leaving
// assignments unsubstituted is always exact.
constexpr std::uint64_t fwdsub_set_bytes_limit = std::uint64_t{8} << 20;
// Whether the sets of a run with this many candidates and basic blocks keep within the limit.
bool fwdsub_sets_fit(int32_t candidates, int32_t blocks);
// Number of basic blocks and candidates of the run in progress (or of the last run).
int32_t fwdsub_block_count();
int32_t fwdsub_candidate_count();

// Back to the start values (tests start each case clean).
void fwdsub_module_reset();

}  // namespace lor
