// Midprocessmicrotask, Symlists and Mppvariables: a parallel region becomes a microtask routine
// that the calling unit starts with __lmp_fork.
//
// No statement moves. A routine-header statement (kind 66) goes right before the region-begin
// directive and an END (kind 67) right after the region-end directive; the region's statements
// carry 0x10000000 (part of the microtask) and, where the caller keeps a serial copy, 0x20000000
// too; a statement whose microtask form differs holds a pair (operator 76) of the caller's and the
// microtask's expression. The C printer prints the caller, then each microtask.
//
// The microtask PL<unit>_ (a free name from the suffix search) takes _mppid_, _mppnpr_ and the
// region's shared variables: an int, long or pointer that the region never assigns, an array or a
// function by value, every other variable by address (its uses become indirections of the
// parameter); a parameter takes its variable's name, unless that name hid a typedef where the
// variable was declared (the printer then makes it one of its own). Its locals (the region's
// local clause, bound temporaries, local copies) are declared by a declaration statement (kind
// 156) at its start. The fork, CALL __lmp_fork(PLunit_, n, shared...), goes before the region;
// outside main it is guarded by __lmp_fork_active() == 0 (ANDed after the region's if-condition)
// and the region's statements stay in the caller's ELSE branch as the serial copy; in main the
// if-condition alone guards it.
//
// A region whose clauses the lowering does not know (reduction, initialize local and any other),
// whose statements hold a directive of the parallel family it does not lower (sections), whose
// pfor loop it cannot take, or that would pass more than 64 arguments is left as it stands and
// runs serially; the directives of such a region are deleted, so the caller reads its statements.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Per lowering run (one unit): forgets the runtime variables and the region state.
void microtask_run_init();
// Lowers the region that the region-begin directive R starts; true when it became a microtask.
// Either way R and its end directive are gone afterwards; `after` receives the statement after
// the region's last one, where the unit walk goes on.
bool microtask_lower_region(statement_record* r, statement_record*& after);
// Back to the start values (tests start each case clean).
void microtask_module_reset();
// Regions lowered since the kernel started (the C printer sizes its microtask table from it).
int32_t microtask_count();

// --- Services of the pfor and synchronization lowering, within the region being lowered. ---

// The symbols of _mppid_ and _mppnpr_ in this run.
int32_t microtask_mppid();
int32_t microtask_mppnpr();
// A symbol that the microtask declares among its locals.
void microtask_add_local(int32_t symbol);
// References to the region's parameters and local copies in the tree become the microtask's
// forms (the parameter, an indirection of it, the local copy); true when anything changed.
bool microtask_remap_symbols(expression_node*& tree);
// The same for the parameters alone: the tree names the shared variable itself.
bool microtask_remap_shared(expression_node*& tree);
// The symbol's local copy in the region (0 when none), and a new one.
int32_t microtask_local_copy(int32_t symbol);
void microtask_set_local_copy(int32_t symbol, int32_t copy);
// The statement flag bits of the generated code: 0x10000000 (the microtask only), with 0x2.
constexpr std::uint32_t microtask_flag_microtask = 0x10000000;
constexpr std::uint32_t microtask_flag_caller = 0x20000000;
constexpr std::uint32_t microtask_flag_lowered = 0x2;

}  // namespace lor
