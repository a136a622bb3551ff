// Loop finding (the run-time reports call it Findloops):
// the loops of the current unit's flow graph, whatever statements they are made of.
//
// The phase rewrites arithmetic IFs whose negative target is the next statement, partitions the
// statements into flow-graph nodes (runs entered only at the top and left only at the bottom),
// computes a depth-first order and the dominators of the nodes, makes one loop record per loop
// header from the back edges (natural loops) and rejects the loops that are entered other than
// through their header or whose inner loops leave them improperly. When some loop is not a DO
// loop it runs the IF-loop conversion (iftodo.hpp).
//
// Statement scratch words during the phase: the first holds the node number (0: in no node,
// -1 before the partition), the second the visited mark of the walks.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/bitset.hpp"

namespace lor {

struct expression_node;
struct statement_record;
struct loop_exit_record;
struct step_candidate_record;

// A node set: bit vectors over the node numbers 0 .. N (N / 32 + 1 words).
using node_set = std::vector<bit_word>;
// A symbol set: bit vectors over the unit's symbol numbers (symbol count / 32 + 1 words).
using symbol_set = std::vector<bit_word>;

struct flow_node_entry {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  int32_t statement_count = 0;  // statements that carry this node's number (not kept for node 0)
};

// Bits of found_loop_record::flags.
constexpr std::uint32_t found_loop_rejected = 0x1;     // not turned into a DO loop
constexpr std::uint32_t found_loop_step_first = 0x2;   // the step comes before the exit test

struct found_loop_record {
  int32_t loop_number = 0;
  int32_t is_do = 0;  // 1 when the header node's first statement is a DO
  std::uint32_t flags = 0;
  found_loop_record* first_child = nullptr;
  found_loop_record* parent = nullptr;
  found_loop_record* prev_sibling = nullptr;
  found_loop_record* next_sibling = nullptr;
  int32_t header_node = 0;
  int32_t tail_node = 0;  // the source of the back edge found last
  bool while_candidate = true;
  node_set body;          // the loop's nodes, header included
  int32_t exit_count = 0;
  loop_exit_record* exits = nullptr;
  int32_t statement_count = 0;
  symbol_set exit_test_variables;
  symbol_set assigned_in_inner_loops;
  symbol_set assigned_in_loop;
  step_candidate_record* step_candidates = nullptr;
  int32_t index = 0;             // symbol number of the index, 0 none
  int32_t continue_relation = 0;  // op_lt..op_ge: the relation of index to bound under which it goes on
  int32_t step_operator = 0;     // 11 (+) or 12 (-)
  expression_node* increment = nullptr;
  expression_node* bound = nullptr;

  bool rejected() const { return (flags & found_loop_rejected) != 0; }
  void reject() { flags |= found_loop_rejected; }
};

// The node partition's action for a statement kind (its row of the partition table).
enum class node_action : int32_t {
  join,            // joins the open node
  join_unless_else,  // 1, 127: ends the node when the next statement is an ELSE
  end_node,        // joins as the node's last statement
  start_node,      // 13, 20, 22, 63, 80, 128: begins a node of its own
  join_multiway,   // 26, 116: ends the node with two or more successors
  own_node,        // 39, 58, 60: the only statement of its node
  sink,            // 107
  no_node,         // in no node; the open node stays open
  f90,             // the internal error "F90 stmts are not handled yet."
  none,            // no row: "No action specified for stmt_type" and the kind
};
struct node_action_row {
  int32_t first_kind;
  int32_t last_kind;
  node_action action;
};
// The partition table: each kind 0-197 lies in exactly one row.
const node_action_row* loop_finding_partition_table(int32_t& row_count);
node_action loop_finding_kind_action(int32_t kind);

// The phase over the current unit.
void loop_finding_phase();
// The arithmetic IF rewrite over the statements of the root block.
void loop_finding_statement_pass();
// The node partition; last_node receives N. True on overflow (a node number above limit).
bool loop_finding_by_stmt_type(int32_t& last_node, int32_t limit);
// Depth-first order, dominators, loops and screening; if_loops receives the number of loops that
// are not DO loops.
void loop_finding_discover(int32_t& if_loops);
// The tail node of the loop whose header is the node; no such loop stops the run.
int32_t loop_finding_loop_tail(int32_t header_node);
void loop_finding_module_init();
bool loop_finding_initialised();
// n characters of a from position i against those of b from position j, as memcmp gives them.
int32_t loop_finding_compare_text(const char* a, int32_t i, const char* b, int32_t j, int32_t n);
// Sets its flag, empties the tables, fills the negation table and sizes the symbol sets.
void relopcodes_module_init();
bool relopcodes_initialised();

// The relation under which the opposite holds (18..23 -> 23..18), and the relation with its
// operands exchanged (< and >, <= and >= exchange; == and != stay). Other codes give 0.
int32_t relop_negate(int32_t relation);
int32_t relop_mirror(int32_t relation);

// --- The tables of the phase, for the IF-loop conversion and the tests. ---

// C = max(statement count / 2, 2600): the table has entries 0 .. C.
int32_t loop_finding_node_limit(int32_t statement_count);
// Entries of the node table (C + 1 while the phase runs, 0 otherwise).
int32_t loop_finding_node_table_size();
flow_node_entry& loop_finding_node(int32_t number);
int32_t loop_finding_last_node();
// The node number a statement carries (first scratch word); nil gives `nil_node`.
int32_t loop_finding_node_of(const statement_record* s, int32_t nil_node);
// The loop whose header is the node, or nil.
found_loop_record* loop_finding_loop_at(int32_t header_node);
bool loop_finding_in_body(const found_loop_record* loop, int32_t node);
void loop_finding_add_to_body(found_loop_record* loop, int32_t node);
void loop_finding_remove_from_body(found_loop_record* loop, int32_t node);
// Words of a node set and of a symbol set.
int32_t loop_finding_node_set_words();
int32_t loop_finding_symbol_set_words();
// The depth-first preorder of the nodes.
const std::vector<int32_t>& loop_finding_preorder();
// dom(node) (valid after loop_finding_discover).
bool loop_finding_dominates(int32_t dominator, int32_t node);
// The loop-nest stack of the IF-loop conversion (entries 0 .. 201); cleared by the phase.
constexpr int32_t loop_finding_nest_limit = 201;

// Back to the start state (tests start each case clean).
void loop_finding_module_reset();

}  // namespace lor
