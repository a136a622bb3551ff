// Nest tests: the questions memory management asks of a loop nest before it reorders or blocks it.
// They change nothing, except that the excluding-statement test may record the statement it found
// in the statement's block (block_excluding_statement).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The block's word that holds the excluding statement found in it (its second scratch word).
statement_record* block_excluding_statement(const block_record* b);
void block_set_excluding_statement(block_record* b, statement_record* s);

// The block on B's parent chain (B included) whose parent is A; B when none is.
block_record* nest_child_on_path(block_record* a, block_record* b);
// Whether a statement strictly inside L forbids the transformations: one with flag word 10 bit
// 0x100000, a jump (with the IF or the jump flag), an IF not marked removable (with the IF flag),
// any kind that is no assignment, label, null or loop or construct part. With `record` the
// statement is kept in its block's word, and a loop whose word is set answers at once.
bool nest_has_excluding_statement(block_record* l, bool record, bool if_flag, bool jump_flag);
// Whether a reference of operator 1, 2 or 3 in the tree names the symbol; false for nil.
bool nest_expr_references_symbol(const expression_node* tree, int32_t symbol);
// Whether the expression references a whole array (a reference of shape 1 of a symbol that is no
// expanded scalar, or whose originating symbol has dimensions).
bool expr_references_whole_array(const expression_node* tree);
// Whether the loops from A up to L keep L's index out of their control and are placed inside L,
// and L's own bounds do not read its index.
bool nest_index_test(block_record* a, block_record* l);
// Whether only label, null and non-executable statements (and, with if_flag, removable IFs) stand
// between L's header and M's, and only closers between M's end and L's.
bool nest_tightly_nested(block_record* m, block_record* l, bool if_flag);
void nest_tests_module_init();
bool nest_tests_initialised();
void nest_tests_clear_initialised();

}  // namespace lor
