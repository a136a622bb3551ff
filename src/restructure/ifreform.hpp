// The mode pass of the IF reconnection: after the new blocks are built, each maximal run of
// statements with the same guard cells (their mode) is enclosed in one new block IF testing the
// conjunction of the mode's conditions, with a combined branch probability. Runs nest: a loop
// whose mode extends the open run's opens an inner run that tests only the extra conditions, and
// the outer runs wait on a stack.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The flag bits a new block IF keeps of its IFs' flags words.
constexpr std::uint32_t reconnectifs_kept_if_flags = 0x0a040400;

void reconnectifs_reform(block_record* block);
// Takes the statement's mode off it (loop headers and ends: their first region's guard list).
expression_node* reconnectifs_take_mode(statement_record* stmt);
bool reconnectifs_mode_changed();
bool reconnectifs_new_mode_extends_mode();
bool reconnectifs_new_mode_all_stacked();
int32_t reconnectifs_run_start_depth(const statement_record* stmt);
int32_t reconnectifs_run_end_depth(const statement_record* stmt);
void reconnectifs_mode_transition(statement_record* stmt);
void reconnectifs_close_run(expression_node*& mode, statement_record* start, statement_record* end);
void reconnectifs_prune_by_stack();
void reconnectifs_remove_conditions(const expression_node* mode, expression_node*& from);
void reconnectifs_remove_condition(const expression_node* cell, expression_node*& from);
void reconnectifs_drop_mode_in_loop(block_record* loop, const expression_node* mode);
void reconnectifs_unwind_to_match(statement_record* stmt);
void reconnectifs_unwind_same_depth(statement_record* stmt);

// Combined probability of a run: p of the next condition into P (0..100 known, else unknown).
int32_t reconnectifs_combine_probability(int32_t combined, int32_t p);

void ifreform_module_reset();

}  // namespace lor
