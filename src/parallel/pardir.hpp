// Regiondirectives: the back end's view of the parallel regions of one program unit.
//
// The block shadow table holds one entry per block (by block number): the block's kind when the
// table was built, its region's begin and end statements, and its place in the tree, which region
// merging edits without touching the blocks. The table is made for twice the unit's blocks and
// grows when a block made later asks for its entry. Beside it: the decoding and editing of the
// clause chains of region directives (738 with 751 "if(", 754/755 "local(", 756 "reduction(",
// 757/758 "shared("), the renaming of each region's private variables into fresh symbols, the
// repair of a DO statement's label before its loop is converted, and the dissolving of box blocks
// before region merging.
//
// Clause lists are chains of op_list cells whose elements are symbol references; inside a chain a
// list runs on into the next code cell, so every list operation stops at the first cell that is
// not a list cell and keeps what follows it.
#pragma once
#include <cstdint>
#include <set>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

struct block_shadow_entry {
  int32_t kind = 0;  // the block's kind when the table was built (1 once its loop stays serial)
  statement_record* region_begin = nullptr;  // the "parallel region" statement of its region
  statement_record* region_end = nullptr;    // the "end parallel region" statement
  block_record* first_child = nullptr;
  block_record* parent = nullptr;
  block_record* previous = nullptr;
  block_record* next = nullptr;  // after a merge, the next sibling of the last merged block
  std::uint8_t merged = 0;       // merged into the previous region or hoisted: skipped afterwards
  std::uint8_t end_needs_barrier = 1;
};

void pardir_init();
bool pardir_initialised();
void pardir_clear_initialised();
// Back to the start values (tests start each case clean).
void pardir_module_reset();

// --- The block shadow table. ---

// Makes the table (room for twice the unit's blocks, zeroed) and fills it from the block tree.
void pardir_build_block_table();
// Gives the table up (the back end's pass ends).
void pardir_release_block_table();
// Entries the table has room for; 0 when there is none.
int32_t pardir_table_capacity();
// The block's entry; the table grows for a block numbered beyond it. Nil without a table or for a
// block that has no number.
block_shadow_entry* pardir_shadow_entry(const block_record* block);
// Whether the entry stands for a parallel region: kind 4, 5 or 17 with a region-begin statement.
bool pardir_entry_is_region(const block_shadow_entry* entry);

// --- Clause chains. ---

// A new directive statement (kind 173) over the chain right before (or after) the statement, with
// the line given; directive statements take no flow links.
statement_record* pardir_insert_directive(statement_record* at, bool before, expression_node* chain, int32_t line);
// A directive statement (kind 173) whose chain starts with a code cell of the code.
bool pardir_is_directive(const statement_record* stmt, int32_t code);
// Reads the clauses after the head cell of a region-begin statement: the condition (751), the
// local list (754, 755), the shared list (757, 758); a reduction list (756) is read and dropped.
// Any other code is the internal error "Bad directive expression". With keep the chain is left as
// it is and a list runs on into the following clauses; without it the chain is cut before every
// code cell, the code cells are freed and the lists belong to the caller (the statement keeps its
// head cell). A list output that does not start with a list cell is nil.
void pardir_decode_region_clauses(statement_record* stmt, expression_node*& condition, expression_node*& shared,
                                  expression_node*& local, bool keep);
// The first code cell of either code, searched through code cells and list cells.
expression_node* pardir_find_clause(expression_node* chain, int32_t code_a, int32_t code_b);
// Adds the symbols of the statement's clause of either code to the set.
void pardir_clause_symbols_to_set(const statement_record* stmt, std::set<int32_t>& set, int32_t code_a,
                                  int32_t code_b);

// --- Lists of symbol references. ---

// Appends the cell unless its symbol is listed already or is a constant (class 16): the cell is
// then freed. The list may be empty (nil).
void pardir_list_add_unique(expression_node*& list, expression_node* cell);
// Unlinks and frees the cell of the symbol.
void pardir_list_remove(expression_node*& list, int32_t symbol);
bool pardir_list_contains(const expression_node* list, int32_t symbol);
// Every cell of b whose symbol a does not hold goes to the end of a, the others are freed; the
// merged list (a when b is empty, b when a is empty).
expression_node* pardir_list_merge(expression_node* a, expression_node* b);
// Takes every symbol of the list out of the region's shared clause (those cells are freed; a clause
// left empty goes) and puts the list's cells at the front of its local clause, making a local
// clause at the chain's end when the region has none.
void pardir_move_to_local_clause(expression_node* list, statement_record* region);

// --- Private renaming. ---

// A new compiler temporary of the reference's type; for a reference to an array, an array of the
// same rank and bounds. Returns its number.
int32_t pardir_new_private_symbol(const expression_node* reference);
// Replaces symbol a by b in the statements first..last of kinds 0 to 134, 173 and 174.
void pardir_replace_in_statements(statement_record* first, statement_record* last, int32_t a, int32_t b);
// The same over the statements after the block's region-begin statement up to its region-end.
void pardir_replace_in_region(int32_t block_number, int32_t a, int32_t b);
// Every region (not merged) gets fresh symbols for its local variables.
void pardir_process_loop_directives(block_record* root);

// --- Labels and boxes. ---

// Before a loop is converted: a label on the DO statement that a target statement (kind 80) leads
// to moves onto a new CONTINUE before it; the DO statement is marked changed in every case.
void pardir_move_do_label(block_record* loop);
// Removes every box block (kind 8) of the tree below the block, inner blocks first.
void pardir_dissolve_boxes(block_record* block);

// --- Operations nothing calls yet. ---

// The variables of the pfor's "last local" clause (775) move from the enclosing region's shared
// clause into its local clause (made after the shared clause when there is none), as list names.
void pardir_move_last_locals_to_region(statement_record* pfor);
// The same for every pfor statement of the unit.
void pardir_move_all_last_locals();
// True when a call (operators 64, 66, 67, 69, 259) meets a listed symbol with flag bits 0x81, or a
// reference (operators 1, 3) names a listed symbol.
bool pardir_expr_meets_listed_symbol(const expression_node* expression, const expression_node* list);

}  // namespace lor
