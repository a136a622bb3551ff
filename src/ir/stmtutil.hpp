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

// The record's words in order (the comments number them from 0).
struct statement_record {
  int32_t type_of_statement = 0;  // 0  statement_kind 0..197
  int32_t line = 0;               // 1  source line
  int32_t line_extra = 0;         // 2  first line x 10000 + number of lines; 0 when not known
  statement_record* lexical_pred = nullptr;  // 3
  statement_record* lexical_succ = nullptr;  // 4  while free: the next free record
  int32_t flow_pred_count = 0;    // 5
  int32_t flow_succ_count = 0;    // 6
  flow_link_array flow_preds = nullptr;  // 7
  flow_link_array flow_succs = nullptr;  // 8
  block_record* block = nullptr;  // 9  innermost block that holds the statement
  std::uint32_t stmt_flags = 0;   // 10 the attribute flag word (stmt_flag_*)
  expression_node* stmt_expression = nullptr;  // 11 DO headers: the do_clause_cell chain
  std::intptr_t aux_word1 = 0;    // 12 set to 0 in copies
  std::uint32_t stmt_marks = 0;   // 13 the mark word: bit c a report of message class c, and the
                                  //    marks of the phases (stmt_mark_*)
  int32_t label = 0;              // 14 label symbol number, 0 none
  std::intptr_t aux_word2 = 0;    // 15 kind 186: `bracket_mode` (1 or 0, set by the subroutine
                                  //    expansion); IF statements: the branch probability in
                                  //    percent (0..100, anything else unknown)
  std::intptr_t scratch1 = 0;     // 16 per-pass scratch words
  std::intptr_t scratch2 = 0;     // 17
  std::intptr_t scratch3 = 0;     // 18 the data-flow basic-block number, kept across phases
  std::intptr_t scratch4 = 0;     // 19
  int32_t item_number = 0;        // 20 while a dependence graph exists: the statement's item
                                  //    number, -1 for a statement without an item
};

// --- Statement kinds (`type_of_statement`). One name per code; codes that no module names have
// none. 0..134 are executable, 135 and above are not (but 163, 164 and 177). ---
enum : int32_t {
  stmt_kind_none = 0,             // the kind of a freed record
  stmt_kind_assignment = 1,       // an assignment or an expression statement
  stmt_kind_assign_label = 2,     // ASSIGN of a label
  stmt_kind_assign_list = 3,        // "ASSIGN " L ", " R
  stmt_kind_assign_list2 = 4,
  stmt_kind_free = 5,
  stmt_kind_type_bracket = 6,       // bracketed form; the input translation's type declaration of a temporary
  stmt_kind_dimension_bracket = 7,  // bracketed form; its dimension declaration
  stmt_kind_goto = 8,
  stmt_kind_computed_goto = 9,
  stmt_kind_assigned_goto = 10,
  stmt_kind_assigned_goto_list = 11,  // GO TO with a list of labels
  stmt_kind_logical_if = 12,
  stmt_kind_end_logical_if = 13,
  stmt_kind_two_way_if = 14,      // IF with two target labels
  stmt_kind_arithmetic_if = 15,   // successors for negative, zero and positive in that order
  stmt_kind_two_way_if2 = 16,
  stmt_kind_block_if = 17,
  stmt_kind_else_if = 18,
  stmt_kind_else = 19,
  stmt_kind_end_if = 20,
  stmt_kind_where = 21,
  stmt_kind_end_logical_where = 22,
  stmt_kind_where_block = 23,
  stmt_kind_otherwise = 24,
  stmt_kind_end_where = 25,
  stmt_kind_call = 26,
  stmt_kind_call2 = 27,
  stmt_kind_call3 = 28,           // a further call kind
  stmt_kind_pause = 29,
  // Terminal kinds 30..38 and 67: control does not fall through.
  stmt_kind_return = 30,
  stmt_kind_stop = 31,
  stmt_kind_end = 32,
  stmt_kind_end2 = 34,            // further terminal kinds that the subroutine expansion takes as END
  stmt_kind_end3 = 35,
  stmt_kind_end_like = 36,        // a terminal kind without a default successor
  stmt_kind_do = 39,
  stmt_kind_do_header2 = 40,  // a further DO header (kind_is_do_header), printed as nothing
  stmt_kind_enddo = 41,           // the end of a DO (39)
  stmt_kind_forall = 42,
  stmt_kind_forall2 = 43,
  stmt_kind_end_forall = 44,
  stmt_kind_doall = 45,
  stmt_kind_end_doall = 46,
  stmt_kind_cloop = 47,
  stmt_kind_endcloop = 48,
  stmt_kind_doacross = 49,
  stmt_kind_end_doacross = 50,
  stmt_kind_do_reduction = 51,
  stmt_kind_end_do_reduction = 52,
  stmt_kind_do_recurrence = 53,
  stmt_kind_end_do_recurrence = 54,
  stmt_kind_do_header3 = 58,  // a DO header that opens a loop level for the trip estimates
  stmt_kind_reserved = 59,    // named for the serial-loop screen, which cannot handle it
  stmt_kind_do_while = 60,
  stmt_kind_end_do = 61,          // the end of a DO WHILE (60)
  stmt_kind_parallel_sections = 62,
  stmt_kind_end_parallel_sections = 63,
  stmt_kind_begin_section = 64,
  stmt_kind_end_section = 65,
  stmt_kind_unit_header = 66,     // a unit header (the C printer: the head of a region routine)
  stmt_kind_unit_end = 67,        // END of such a unit
  stmt_kind_begin_box = 68,
  stmt_kind_end_box = 69,
  stmt_kind_begin_copy = 70,      // "begin copy from original"
  stmt_kind_end_copy = 71,        // "end copy from original"
  stmt_kind_send_sync = 72,
  stmt_kind_wait_sync = 73,
  stmt_kind_begin_sequential = 74,
  stmt_kind_end_sequential = 75,
  stmt_kind_begin_critical = 76,
  stmt_kind_end_critical = 77,
  stmt_kind_continue = 78,
  stmt_kind_null = 79,
  stmt_kind_target = 80,          // a jump target (the C layer's case and default labels)
  // Input/output statements 81..101 (stmt_kind_is_io).
  stmt_kind_punch = 81,
  stmt_kind_print = 82,
  stmt_kind_read = 83,
  stmt_kind_write = 84,
  stmt_kind_accept = 85,
  stmt_kind_rewrite = 86,
  stmt_kind_type_io = 87,         // TYPE (output)
  stmt_kind_unlock = 88,
  stmt_kind_delete_record = 89,   // DELETE
  stmt_kind_decode = 90,
  stmt_kind_encode = 91,
  stmt_kind_buffer_in = 92,
  stmt_kind_buffer_out = 93,
  stmt_kind_open = 94,
  stmt_kind_close = 95,
  stmt_kind_inquire = 96,
  stmt_kind_backspace = 97,
  stmt_kind_endfile = 98,
  stmt_kind_rewind = 99,
  stmt_kind_find = 100,
  stmt_kind_define_file = 101,
  stmt_kind_begin_using_temporary = 102,
  stmt_kind_end_using_temporary = 103,
  stmt_kind_start_temporaries = 104,
  stmt_kind_stop_temporaries = 105,
  stmt_kind_flow_source = 106,
  stmt_kind_flow_sink = 107,
  stmt_kind_switch = 108,         // the C layer's switch: with an expression its head, without one its end;
                                  // a jump for the flow classes ("known side effects")
  stmt_kind_unknown_side_effects = 109,
  stmt_kind_parallel = 110,
  stmt_kind_end_parallel = 111,
  stmt_kind_barrier_begin = 112,
  stmt_kind_end_barrier = 113,
  stmt_kind_critical_section = 114,
  stmt_kind_end_critical_section = 115,
  stmt_kind_discard = 116,
  stmt_kind_expression_statement = 117,
  stmt_kind_multiway_else_if = 119,  // multi-way with fall-through, ELSE IF-like
  stmt_kind_else_like = 120,
  stmt_kind_if_closer = 121,
  stmt_kind_assert = 124,
  stmt_kind_ipa_call = 125,
  stmt_kind_nullify = 126,
  stmt_kind_assignment2 = 127,    // an assignment printed as its expression
  // Unit headings 128..134.
  stmt_kind_entry_heading = 128,
  stmt_kind_function_heading = 129,  // the C layer's function entry
  stmt_kind_program_heading = 130,
  stmt_kind_program_unit = 131,   // the program unit header: the Fortran-syntax printer and the
                                  // interprocedural records read it as an anonymous main program,
                                  // the message reporter as the unit header
  stmt_kind_subroutine_heading = 132,
  stmt_kind_block_data_heading = 133,
  stmt_kind_module_heading = 134,
  stmt_kind_unused = 135,
  stmt_kind_nonexecutable = 136,
  stmt_kind_expression = 137,     // an expression; the declaration module's statement functions
  stmt_kind_common = 138,
  stmt_kind_data = 139,
  stmt_kind_end_map = 140,
  stmt_kind_end_structure = 141,
  stmt_kind_end_union = 142,
  stmt_kind_equivalence = 143,
  stmt_kind_format = 144,
  stmt_kind_implicit = 145,
  stmt_kind_implicit_none = 146,
  stmt_kind_map = 147,
  stmt_kind_record = 148,
  stmt_kind_save = 149,
  stmt_kind_structure = 150,
  stmt_kind_union = 151,
  stmt_kind_external = 152,
  stmt_kind_intrinsic = 153,
  stmt_kind_system_intrinsic = 154,
  stmt_kind_parameter = 155,
  stmt_kind_declaration = 156,    // a type declaration (also a structure field)
  stmt_kind_namelist = 157,
  stmt_kind_overlay = 158,
  stmt_kind_level = 159,
  stmt_kind_derived_type = 160,   // TYPE: the head of a derived-type declaration
  stmt_kind_end_type = 161,
  stmt_kind_use = 162,
  stmt_kind_executable_mark = 163,  // an executable mark past 135
  stmt_kind_executable_mark2 = 164,
  stmt_kind_bit = 165,
  stmt_kind_byte = 166,
  stmt_kind_pointer = 167,
  stmt_kind_interface = 168,
  stmt_kind_end_interface = 169,
  stmt_kind_internal_interface = 170,
  stmt_kind_unit_header2 = 171,     // further unit headers
  stmt_kind_unit_header3 = 172,
  stmt_kind_directive = 173,      // a directive statement; its expression the directive clause chain
  stmt_kind_directive2 = 174,     // a further directive statement
  stmt_kind_include = 175,
  stmt_kind_end_include = 176,
  stmt_kind_assert2 = 177,  // ASSERT, executable: "ASSERT (" expression ")"
  stmt_kind_expression_list = 178,  // OPTIONS of the DEC form: the items of its list cells, one after another
  stmt_kind_user_assertion = 180,
  stmt_kind_derived_assertion = 181,
  stmt_kind_event = 182,
  stmt_kind_private = 183,
  stmt_kind_begin_expanded = 184,   // begin of an expanded routine
  stmt_kind_end_expanded = 185,
  stmt_kind_begin_expanded_reversible = 186,
  stmt_kind_end_expanded_reversible = 187,
  stmt_kind_bracket_open = 188,     // "{"
  stmt_kind_bracket_close = 189,    // "}"
  stmt_kind_eject = 190,
  stmt_kind_switch_cmp_file = 191,
  stmt_kind_restore_cmp_file = 192,
  stmt_kind_deleted = 193,          // "** Deleted **"
  stmt_kind_module_procedure = 195,
  stmt_kind_list = 196,
  stmt_kind_cexternal = 197,
};
constexpr int32_t stmt_kind_max = 197;
constexpr int32_t stmt_kind_first_nonexecutable = 135;
constexpr int32_t stmt_kind_last_terminal = 38;  // the terminal kinds stmt_kind_return..38
constexpr int32_t stmt_kind_f90_first = 118;     // kinds 118..123 of further statements
constexpr int32_t stmt_kind_f90_last = 123;

// The input/output statements 81..101.
constexpr bool stmt_kind_is_io(int32_t kind) { return kind >= stmt_kind_punch && kind <= stmt_kind_define_file; }
// The unit headings 128..134.
constexpr bool stmt_kind_is_heading(int32_t kind) {
  return kind >= stmt_kind_entry_heading && kind <= stmt_kind_module_heading;
}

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
// The headers and ends of every loop form, serial, vector and concurrent (DO WHILE's header 60 not
// among the headers; its end 61 among the ends).
bool kind_is_any_loop_header(int32_t kind);    // 39, 40, 42, 43, 45, 47, 49, 51, 53
bool kind_is_any_loop_end(int32_t kind);       // 41, 44, 46, 48, 50, 52, 54, 61
bool kind_is_label_mark(int32_t kind);         // 63, 64, 80
bool kind_is_unit_header(int32_t kind);        // 66, 128..134
bool kind_is_source_or_sink(int32_t kind);     // 106, 107
// Executable: below 135, and 163, 164, 177.
bool kind_is_executable(int32_t kind);

// --- stmt_flags (word 10). The statement layer clears 0x800 on deletion, keeps 0x4000 and
// 0x8000 apart from deletion and spreads 0x8000000; the other bits belong to the phases named. ---
constexpr std::uint32_t stmt_flag_clauses_dropped = 0x1;  // directive clauses were dropped from the
                                                          // statement; the listing counts it changed
constexpr std::uint32_t stmt_flag_restructured = 0x2;     // changed: rewritten by restructuring or
                                                          // by a substitution, simplification, ...
constexpr std::uint32_t stmt_flag_writes_temporary = 0x4;  // writes a loop temporary (the
                                                           // unexpansion: a retargeted definition)
constexpr std::uint32_t stmt_flag_reads_temporary = 0x8;   // reads a loop temporary (the
                                                           // unexpansion: a retargeted use)
constexpr std::uint32_t stmt_flag_fwdsub_definition = 0x10;  // forward substitution placed its
                                                             // value into substituted pairs
constexpr std::uint32_t stmt_flag_fwdsub_written = 0x20;    // written by forward substitution
constexpr std::uint32_t stmt_flag_induction_update = 0x40;  // update of a substituted induction
                                                            // variable
constexpr std::uint32_t stmt_flag_induction_use = 0x80;     // an induction use was substituted
constexpr std::uint32_t stmt_flag_induction_initial = 0x100;  // initial-value copy of an induction
                                                              // variable
constexpr std::uint32_t stmt_flag_wraparound_peeled = 0x200;  // the assignment defined a wrap-around
                                                              // variable that peeling removed
constexpr std::uint32_t stmt_flag_not_vector = 0x400;       // keeps its loop from vector form
                                                            // (a not-vector reason was recorded)
constexpr std::uint32_t stmt_flag_unconditional_def = 0x800;  // an unconditional defining assignment
                                                              // whose target later phases track
                                                              // (lifetimes, last values, the scalar
                                                              // items of loop distribution; no anti
                                                              // arc between two such statements);
                                                              // cleared when the statement is deleted
constexpr std::uint32_t stmt_flag_parallel_form = 0x1000;   // printed in vector or concurrent form
constexpr std::uint32_t stmt_flag_conditional_assignment = 0x2000;  // an IF whose governed assignment
                                                                    // sits in its own expression
                                                                    // (operator 79); walks go on at
                                                                    // its successor 2
constexpr std::uint32_t stmt_flag_keep = 0x4000;          // survives deletion as "** Deleted **";
                                                          // the listing reads it as "has source text"
constexpr std::uint32_t stmt_flag_force_free = 0x8000;    // freed on deletion even with 0x4000; the
                                                          // printers: a copy whose source is not echoed
constexpr std::uint32_t stmt_flags_source = stmt_flag_keep | stmt_flag_force_free;
constexpr std::uint32_t stmt_flag_branches_comparable = 0x20000;  // a block IF whose two bodies are
                                                                   // compared by IF matching
constexpr std::uint32_t stmt_flag_if_unconditional = 0x40000;  // an IF whose body may run
                                                               // unconditionally (IF floating)
constexpr std::uint32_t stmt_flag_no_serialization = 0x80000;  // kept away from serialization and
                                                               // code floating
constexpr std::uint32_t stmt_flag_no_if_range_check = 0x10000;  // no phase sets it yet
// An IF whose range candidate screening does not check without the IF switch (either bit).
constexpr std::uint32_t stmt_flags_no_if_range_check = stmt_flag_wraparound_peeled | stmt_flag_no_if_range_check;
constexpr std::uint32_t stmt_flag_protected = 0x100000;  // made from a pending pragma, or inside a
                                                         // region not to be optimized: never
                                                         // simplified, floated or removed
constexpr std::uint32_t stmt_flag_assertion = 0x400000;  // written by assertion derivation
constexpr std::uint32_t stmt_flag_expand_call = 0x800000;  // the callee carries the inline mark 555
constexpr std::uint32_t stmt_flag_not_concurrent = 0x2000000;  // keeps its loop from running
                                                               // concurrently
constexpr std::uint32_t stmt_flag_never_expand = 0x4000000;  // the callee carries the mark 777
constexpr std::uint32_t stmt_flag_expanded = 0x8000000;   // inside an (reversible) expanded routine;
                                                          // phases in IPA mode leave it alone; with
                                                          // stmt_mark_inserted on a null statement:
                                                          // a border of an expanded routine
constexpr std::uint32_t stmt_flag_region_routine = 0x10000000;  // belongs to a parallel-region
                                                                // routine or nested unit
constexpr std::uint32_t stmt_flag_calling_unit = 0x20000000;    // with 0x10000000: present in both
                                                                // the unit and a region routine

// --- stmt_marks (word 13). Bit c is set when a message of class c was reported on the statement
// (the listing reads them); the phases' marks share the word. ---
constexpr std::uint32_t stmt_mark_label_moved = 0x40;     // a label was moved off this join statement
constexpr std::uint32_t stmt_mark_vector = 0x800;         // DO statement: the loop runs in vector form
constexpr std::uint32_t stmt_mark_reduction_candidate = 0x4000;  // cleared when the assignment is
                                                                 // recognised as a reduction
constexpr std::uint32_t stmt_mark_arc_rewritten = 0x10000;  // rewritten by the arc-marking pass
constexpr std::uint32_t stmt_mark_inserted = 0x40000;     // made by stmt_create or by a copy (also
                                                          // the class bit of inserted statements)
constexpr std::uint32_t stmt_mark_directive = 0x400000;   // a directive statement of the C layer
constexpr std::uint32_t stmt_mark_concurrent = 0x4000000;  // the loop of this DO (or body) statement
                                                           // runs concurrently
constexpr std::uint32_t stmt_mark_expanded = 0x10000000;  // made by an in-line expansion
constexpr std::uint32_t stmt_mark_made_serial = 0x20000000;  // DO statement: the loop was made serial
constexpr std::uint32_t stmt_mark_interprocedural = 0x40000000;  // analysed interprocedurally
// The marks a copy keeps (with stmt_mark_inserted added).
constexpr std::uint32_t stmt_marks_copied = 0x24011920;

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
bool flow_is_default_succ(const statement_record* a, const statement_record* b);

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
void stmt_remove_if_and_closer(statement_record* if_stmt);
// Creates a statement before S, keeping compiler directives next to the statement they precede.
statement_record* stmt_create_before_directives(statement_record*& result, int32_t kind,
                                                expression_node* expression, int32_t line, int32_t label,
                                                statement_record* stmt);

// --- Numbers. ---

// The statement's number; 0 for nil. A record the registry does not know gives -1 when quiet,
// else an internal error.
int32_t stmt_ptr_to_num(const statement_record* stmt, bool quiet);
// The statement of a number; nil for 0. Out of range or unknown: nil when quiet, else an internal error.
statement_record* stmt_num_to_ptr(int32_t number, bool quiet);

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

// Back to the start state, as before any initialiser ran (tests start each case clean).
void stmtutil_module_reset();

}  // namespace lor
