// Parallel loop kit: the lists into which a loop's variables are sorted before the loop becomes a
// parallel region, and the small list, clause-cell and section-directive operations that the loop
// check, the back-end conversion, the IF-guarded reductions and the sections conversion share.
//
// Seven lists of parkit_entry records, each newest first: local, shared, last-local, first-local,
// reduction, merged last-local and lock (with its count). Entries, statement cells and shape
// records are the kit's own and go with parkit_reset_lists.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "ir/directive_codes.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct reduction_shape_record;

enum parkit_list_kind : int32_t {
  parkit_local = 0,
  parkit_shared = 1,
  parkit_last_local = 2,
  parkit_first_local = 3,
  parkit_reduction = 4,
  parkit_merged_last_local = 5,
  parkit_lock = 6,
};
constexpr int32_t parkit_list_count = 7;

// Origins of an entry.
constexpr int32_t parkit_origin_directive = 2;  // a shared entry the directive builder added
constexpr int32_t parkit_origin_scan = 4;       // made while scanning a loop

struct parkit_statement_cell {
  parkit_statement_cell* next = nullptr;
  statement_record* statement = nullptr;
};

struct parkit_entry {
  parkit_entry* next = nullptr;
  int32_t symbol = 0;
  int32_t value_symbol = 0;           // shared list: the loop-local copy (0 none)
  expression_node* value = nullptr;   // reduction list: copy of the reduced element (nil: scalar)
  parkit_statement_cell* statements = nullptr;
  block_record* loop = nullptr;       // reduction list: the loop the reduction runs over
  reduction_shape_record* shape = nullptr;
  int32_t op = 0;                     // reduction list: the intrinsic or operator code
  int32_t origin = 0;
  parkit_entry* group_link = nullptr;  // reduction list: next entry of the same symbol
  parkit_entry* group_head = nullptr;  // reduction list: first entry of the same symbol
  std::uint32_t mark = 0;              // the back end's scratch mark
};

struct reduction_loop_entry {
  int32_t kind = 0;        // 0 none, 1, 2, 3
  int32_t dimension = -1;  // the subscript position (from 1) that uses the loop's index, or -1
  expression_node* last_subscript = nullptr;
  int32_t index = 0;
  block_record* loop = nullptr;
  int32_t new_dimension = 0;  // the back end: the dimension of the private copy this loop's subscript takes
};

struct reduction_shape_record {
  int32_t loops = 0;  // n: the DO loops around the statement within the checked loop
  statement_record* statement = nullptr;
  int32_t base_symbol = 0;
  expression_node* slot = nullptr;  // freed with the record
  int32_t rank = 0;
  int32_t partial_dimensions = -1;
  block_record* own_loop = nullptr;    // named by the statement's first reduction node
  block_record* false_loop = nullptr;  // found by the false-reduction test
  expression_node* target = nullptr;   // copy of the target expression
  expression_node* operand = nullptr;  // copy of the reduced operand
  int32_t intrinsic = 0;
  std::uint8_t flags[2] = {};  // the back end: [0] the merge belongs to the record's own loop, [1] processed
  int32_t private_symbol = 0;  // the back end: the private copy made for the reduction (0 none yet)
  std::vector<reduction_loop_entry> entries;  // n entries, innermost loop first
};

// A pending entry of one IF level.
struct parkit_level_entry {
  int32_t symbol = 0;
  statement_record* statement = nullptr;
  bool done = false;
};

void parkit_module_init();
bool parkit_initialised();
void parkit_clear_initialised();
// Back to the start values (tests start each case clean).
void parkit_module_reset();
// Empties every list (freeing the reduction entries' values), the if-condition and the lock count.
void parkit_reset_lists();

parkit_entry* parkit_list(int32_t list);
int32_t parkit_lock_count();
expression_node*& parkit_region_if_condition();
// The statement at which scans of the current loop stop: the loop's last statement, or the
// last-value copies the loop check adds after it; nil when no scan has set it.
statement_record*& parkit_range_end();

// True when the list holds an entry of the symbol that matches: an element expression must be
// equal (references alike, mode 2 as 1, known constant values used), a shape record alike.
bool parkit_find_entry(int32_t symbol, parkit_entry*& entry, int32_t list, const expression_node* element,
                       int32_t unused, const reduction_shape_record* shape);
// Pushes a new entry; a reduction entry joins its symbol's group after the group's last member.
parkit_entry* parkit_add_entry(int32_t symbol, expression_node* value, int32_t list, statement_record* statement,
                               block_record* loop, int32_t op, int32_t origin);
// Puts the statement in front of the entry's statement cells.
void parkit_add_statement(parkit_entry* entry, statement_record* statement);
// Unlinks the symbol's first entry (with free_value its value expression is freed).
void parkit_remove_entry(int32_t symbol, bool free_value, int32_t list);
// Pushes an existing entry and removes later duplicates of each statement of its cells.
void parkit_push_entry(parkit_entry* entry, int32_t list);
void parkit_clear_entry_marks(int32_t list);
reduction_shape_record* parkit_new_reduction_record(int32_t loops);
void parkit_dispose_reduction_record(reduction_shape_record* record);
// True when the expression is absent or an integer constant.
bool parkit_is_constant_or_absent(const expression_node* expression);
// A new directive clause cell (op_clause) of the code before `next`.
expression_node* parkit_new_clause_cell(int32_t code, expression_node* next);
// The value's position (from 1) in the table of values, appended when new; the table grows.
int32_t parkit_intern_value(std::vector<int32_t>& table, int32_t value);
// A directive statement (kind 173) with one code cell and a reference to the symbol: mode 0
// ordered section (737) and 2 critical section (720) before the statement, 1 end ordered (723)
// and 3 end critical (721) after it. Returns the directive.
statement_record* parkit_insert_section_directive(statement_record* at, int32_t mode, int32_t symbol);
// True when the tree references the symbol (operators 1 to 4), through both operands of each node.
bool pardir_expr_references_symbol(const expression_node* expression, int32_t symbol);

// The IF-level lists of pending entries.
int32_t& parkit_if_level();
parkit_level_entry* parkit_level_find(int32_t level, int32_t symbol);
parkit_level_entry* parkit_level_add(int32_t level, int32_t symbol, statement_record* statement);
parkit_level_entry* parkit_level_find_outward(int32_t symbol);
void parkit_level_remove(int32_t level, int32_t symbol);
// Whether the symbol has a pending entry with a statement at a level deeper than `level`.
bool parkit_level_has_pending(int32_t level, int32_t symbol);
// Each pending entry of the level with a statement becomes an ordered-section directive and the
// statement is deleted; the symbol joins the lock list (the count rises when it is new); entries
// not done move to the enclosing level without statement.
void parkit_flush_level(int32_t level);


}  // namespace lor
