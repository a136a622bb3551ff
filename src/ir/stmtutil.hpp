// Stmtutil: the statements of the current program unit.
//
// Every statement is a statement_record of the registry "Statements". The records of a unit form
// one doubly linked lexical list (the printed order) and, independently, a flow graph: each
// statement holds an array of flow predecessors and an array of flow successors, taken from the
// pool "Flow Links". When A lists B among its successors, B lists A among its predecessors, as
// many times. Entry order carries meaning:
//   - IF openers (12, 17, 18): successor 1 the true branch, successor 2 the false branch;
//   - DO headers: predecessor 1 the entry, predecessor 2 the back edge; successor 1 the first
//     statement of the body, successor 2 the loop exit;
//   - loop ends: successor 1 the DO header;
//   - closers of a block IF (20) and a logical IF (13): predecessor 1 the IF (false branch).
//
// Records are recycled through statement_free_list and keep their numbers; flow arrays are never
// freed one by one (the pool is reset per unit). Inconsistencies are internal errors (190156),
// which stop the run. Blocks and original loops are in blocks.hpp; the unit's cells in
// program_units.hpp.
#pragma once
#include <cstdint>

#include "foundation/pool_manager.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct original_loop_record;
struct statement_record;

// A flow array: statement references; the owning statement's count is its logical length.
using flow_link_array = statement_record**;

struct statement_record {
  int32_t type_of_statement = 0;  // statement_kind 0..197
  int32_t line = 0;               // source line
  int32_t line_extra = 0;         // first line x 10000 + number of lines; 0 when not known
  statement_record* lexical_pred = nullptr;
  statement_record* lexical_succ = nullptr;  // while free: the next free record
  int32_t flow_pred_count = 0;
  int32_t flow_succ_count = 0;
  flow_link_array flow_preds = nullptr;
  flow_link_array flow_succs = nullptr;
  block_record* block = nullptr;  // innermost block that holds the statement
  std::uint32_t stmt_flags = 0;
  expression_node* stmt_expression = nullptr;  // DO headers: the do_clause_cell
  std::intptr_t aux_word1 = 0;
  std::uint32_t stmt_marks = 0;  // bit c: a report of class c; 0x40000 made by stmt_create or a copy
  int32_t label = 0;             // label symbol number, 0 none
  std::intptr_t aux_word2 = 0;
  std::intptr_t scratch1 = 0;    // per-pass scratch words
  std::intptr_t scratch2 = 0;
  std::intptr_t scratch3 = 0;
  std::intptr_t scratch4 = 0;
};

// --- Statement kinds (the codes the statement layer and its users name). ---
enum : int32_t {
  stmt_kind_none = 0,
  stmt_kind_assignment = 1,
  stmt_kind_goto = 8,
  stmt_kind_computed_goto = 9,
  stmt_kind_assigned_goto = 10,
  stmt_kind_logical_if = 12,
  stmt_kind_end_logical_if = 13,
  stmt_kind_block_if = 17,
  stmt_kind_else_if = 18,
  stmt_kind_else = 19,
  stmt_kind_end_if = 20,
  stmt_kind_where = 21,
  stmt_kind_end_logical_where = 22,
  stmt_kind_where_block = 23,
  stmt_kind_end_where = 25,
  stmt_kind_call = 26,
  stmt_kind_return = 30,
  stmt_kind_stop = 31,
  stmt_kind_end = 32,
  stmt_kind_do = 39,
  stmt_kind_enddo = 41,
  stmt_kind_end_forall = 44,
  stmt_kind_end_doall = 46,
  stmt_kind_endcloop = 48,
  stmt_kind_end_doacross = 50,
  stmt_kind_do_reduction = 51,
  stmt_kind_end_do_reduction = 52,
  stmt_kind_do_recurrence = 53,
  stmt_kind_end_do_recurrence = 54,
  stmt_kind_do_while = 60,
  stmt_kind_end_do = 61,
  stmt_kind_end_box = 69,
  stmt_kind_continue = 78,
  stmt_kind_null = 79,
  stmt_kind_target = 80,
  stmt_kind_read = 83,
  stmt_kind_write = 84,
  stmt_kind_start_temporaries = 104,
  stmt_kind_stop_temporaries = 105,
  stmt_kind_flow_source = 106,
  stmt_kind_flow_sink = 107,
  stmt_kind_subroutine = 131,
  stmt_kind_unused = 135,
  stmt_kind_data = 139,
  stmt_kind_format = 144,
  stmt_kind_directive = 173,
  stmt_kind_begin_expanded_reversible = 186,
  stmt_kind_deleted = 193,
};
constexpr int32_t stmt_kind_max = 197;
constexpr int32_t stmt_kind_first_nonexecutable = 135;

// Flow classes of the kinds. A code can be in more than one (18 is an IF opener and ELSE IF-like,
// 119 multi-way and ELSE IF-like).
bool kind_is_nonflow(int32_t kind);            // 0, 135..162, 165..176, 178..197
bool kind_is_multiway(int32_t kind);           // 9, 26, 27, 81..101, 116, 119
bool kind_is_jump(int32_t kind);               // 8, 10, 11, 14, 15, 16, 62, 108, 109
bool kind_is_terminal(int32_t kind);           // 30..38, 67
bool kind_is_if_opener(int32_t kind);          // 12, 17, 18
bool kind_is_if_closer(int32_t kind);          // 13, 20, 121
bool kind_is_else_like(int32_t kind);          // 19, 120
bool kind_is_else_if_like(int32_t kind);       // 18, 119
bool kind_is_do_header(int32_t kind);          // 39, 40, 51, 53, 58, 60
bool kind_is_loop_end(int32_t kind);           // 41, 52, 54, 61
bool kind_is_label_mark(int32_t kind);         // 63, 64, 80
bool kind_is_unit_header(int32_t kind);        // 66, 128..134
bool kind_is_source_or_sink(int32_t kind);     // 106, 107
// Executable: below 135, and 163, 164, 177.
bool kind_is_executable(int32_t kind);

// Bits of stmt_flags this layer reads or writes.
constexpr std::uint32_t stmt_flag_restructured = 0x2;     // changed by restructuring
constexpr std::uint32_t stmt_flag_0x800 = 0x800;          // cleared when the statement is deleted
constexpr std::uint32_t stmt_flag_keep = 0x4000;          // survives deletion as "** Deleted **"
constexpr std::uint32_t stmt_flag_force_free = 0x8000;    // freed on deletion even with 0x4000
constexpr std::uint32_t stmt_flag_expanded = 0x8000000;   // came from an expanded routine
// Bit of stmt_marks: made by stmt_create or by a copy (also the class bit of inserted statements).
constexpr std::uint32_t stmt_mark_inserted = 0x40000;

// The internal error of the IR: message 190156 with the situation text; it stops the run.
[[noreturn]] void ir_internal_error(const char* text);

// --- Records and the lexical list. ---

// Makes a statement, places it (lexically at lexical_before/lexical_after when either is given,
// else at before/after) and, unless no_default_flow is set or the kind is 135 or more, splices it
// into the flow edge that before/after choose. With no placement at all the statement stays
// outside the list and the graph.
statement_record* stmt_create(statement_record*& result, int32_t kind, expression_node* expression, int32_t line,
                              int32_t label, statement_record* before, statement_record* after,
                              bool no_default_flow, statement_record* lexical_before,
                              statement_record* lexical_after);
// A zeroed record, reused from the free list or new; becomes current_statement.
statement_record* stmt_new_record();
// Links the statement into the lexical list before `before` or after `after` and sets its block.
void stmt_insert(statement_record* stmt, statement_record* before, statement_record* after, bool raw);
// Unlinks the record from the lexical list and puts it on statement_free_list.
void stmt_free(statement_record* stmt);
// Whether S is met walking lexical_succ from `from` up to and including `to`.
bool stmt_in_range(const statement_record* s, const statement_record* from, const statement_record* to);

// --- Flow. ---

// Splices the statement into one flow edge chosen by the placement.
void flow_default_links(statement_record* stmt, statement_record* before, statement_record* after);
// Zeroed arrays of n entries from "Flow Links"; n below 1 is an internal error.
flow_link_array flow_new_succ_array(int32_t n);
flow_link_array flow_new_pred_array(int32_t n);
// On the edge A to B: A's successor entries equal to B and B's predecessor entries equal to A
// become `replacement`.
void flow_replace_edge(statement_record* replacement, statement_record* b, statement_record* a);
// Removes every entry equal to X from Y's predecessors (successors), compacting.
void flow_purge_pred(const statement_record* x, statement_record* y);
void flow_purge_succ(const statement_record* x, statement_record* y);
// Whether B is A's default (fall-through) successor.
bool Stmtutil_defaultflow(const statement_record* a, const statement_record* b);

// --- Deletion and IF editing. ---

// Takes the statement out of the flow graph and out of the unit, or leaves "** Deleted **".
statement_record* delete_statement(statement_record* stmt);
// Empties the unit: every statement becomes a freed null statement, every block is deleted.
void stmt_reset_all_null();
// Encloses first..last in a logical IF (one statement) or a block IF.
void stmt_enclose_in_if(statement_record* first, statement_record* last, expression_node* condition, int32_t line,
                        statement_record*& result);
// The same with an ELSE placed after else_after (the end of the THEN part); end_if receives the closer.
void stmt_enclose_in_if_else(statement_record* first, statement_record* last, expression_node* condition,
                             int32_t line, statement_record*& result, statement_record* else_after,
                             statement_record*& end_if);
// Removes an IF (or WHERE) together with its closer.
void Remove_IF(statement_record* if_stmt);
// Creates a statement before S, keeping compiler directives next to the statement they precede.
statement_record* stmt_create_before_directives(statement_record*& result, int32_t kind,
                                                expression_node* expression, int32_t line, int32_t label,
                                                statement_record* stmt);

// --- Numbers. ---

// The statement's number; 0 for nil. A record the registry does not know gives -1 when quiet,
// else an internal error.
int32_t Stmtutil_stmtptrtonum(const statement_record* stmt, bool quiet);
// The statement of a number; nil for 0. Out of range or unknown: nil when quiet, else an internal error.
statement_record* Stmtutil_stmtnumtoptr(int32_t number, bool quiet);

// --- Set-up. ---

// Per-unit reset of statements, blocks, original loops and flow arrays; returns the pool's block count.
int32_t stmtutil_pools_reset();
// Registers "Statements", "Blocks", "Original Loops" and the pool "Flow Links"; all counts 0.
void stmtutil_module_init();
bool stmtutil_initialised();

// The module's registries and pool (for the scratch fillers and the block module).
typed_registry<statement_record>& statement_registry();
typed_registry<block_record>& block_registry();
typed_registry<original_loop_record>& origloop_registry();
pool_id flow_links_pool();

}  // namespace lor
