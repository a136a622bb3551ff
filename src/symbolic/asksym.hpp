// Asksym: questions about integer scalars and constants, answered from the facts of the assertion
// database as seen from a block (the block, its enclosing blocks and the top level).
//
// Relation questions answer in the five-valued asksym_answer_code; relation lookups return a
// relation code: the IR's relational operators 18 .LT., 19 .LE., 20 .EQ., 21 .NE., 22 .GT.,
// 23 .GE., and 0 when nothing is known. Constant facts narrow a lookup (conjunction); pair facts
// widen it (disjunction). A symbol qualifies when it is an integer scalar variable, or an integer
// scalar named constant with a known value; symbol 0 counts as a variable.
//
// The module also owns the relation tables, filled once at module start; the bounds test of
// dependence analysis reads them.
#pragma once
#include <cstdint>

#include "ir/operator_tables.hpp"

namespace lor {

struct block_record;

// asksym_answer_code.
enum : int32_t {
  asksym_not_applicable = 0,  // the relation is not 18..23, or a symbol cannot carry assertions
  asksym_nothing_known = 1,
  asksym_possible = 2,  // facts exist but neither imply nor contradict the relation
  asksym_holds = 3,
  asksym_fails = 4,
};

// The relation tables, indexed by relation code 18..23 (use asksym_rel_index for the row).
struct asksym_tables_type {
  int32_t reverse_relation[6];       // the relation after swapping its operands
  bool holds_when[3][6];             // [a < b, a = b, a > b][relation]
  int32_t answer_matrix[6][6];       // [known][asked]: x asked y when x known y is given
  int32_t relation_join[6][6];       // the strongest relation implied by either; 0 none
  int32_t const_relation[6][3];      // x to c from x op k; s: 0 c < k, 1 c = k, 2 c > k
  int32_t shift_relation[6][3];      // the same with s reversed (s = 0 when c > k)
  int32_t const_relation_meet[6][6][3];  // [rel][op][s]: x rel c known, x op k added; 0 contradicts
};
const asksym_tables_type& asksym_tables();
inline int32_t asksym_rel_index(int32_t relation) { return relation - op_lt; }
// The reverse of a relation code 18..23; 0 for any other code.
int32_t asksym_reverse_relation(int32_t relation);

// --- Relation questions (the block may be nil: the top level). ---
int32_t asksym_canscalar_const(int32_t x, int32_t relation, int32_t c, block_record* block);
int32_t asksym_canscalar_pair(int32_t x, int32_t relation, int32_t y, block_record* block);
int32_t asksym_whatrel_const(int32_t x, int32_t c, block_record* block);
int32_t asksym_whatrel_pair(int32_t x, int32_t y, block_record* block);
// Whether a REL b holds for integer constants.
bool asksym_const_relation_holds(int32_t a, int32_t relation, int32_t b);
// 18 when a < b, 20 when equal, 22 when a > b.
int32_t asksym_whatrel_constants(int32_t a, int32_t b);
// Always 1: the database keeps no divisibility facts.
int32_t asksym_scalar_multiple(int32_t x, int32_t constant, block_record* block);
int32_t asksym_const_multiple(int32_t constant, int32_t x, block_record* block);
int32_t asksym_pair_multiple(int32_t x, int32_t y, block_record* block);
// 4 when the array carries property bit 2 in the block or an enclosing block, else 2.
int32_t asksym_canarray_repeat(int32_t array, block_record* block);
// Two blocks' answers combined: the smaller in the order 0 < 1 < 4 < 2 < 3. An answer outside
// 0..4 stops the run (a missing case of asksym_combine_answers).
int32_t asksym_combine_answers(int32_t a, int32_t b);

// --- Property questions. ---

// Whether some record a walk of the mode visits holds all the bits (any: one of them); false at
// once for bits that share nothing with the database's global mask.
bool asksym_lookup_property(int32_t symbol, std::uint32_t bits, block_record* block, bool any, int32_t mode);
bool asksym_query_property(int32_t symbol, std::uint32_t bits, block_record* block, bool any, int32_t mode);
// Bit 1 (64, 4096) on the symbol's top-level record, or, for a block, in a mode-1 walk from it.
bool asksym_has_property(int32_t symbol, block_record* block);
bool asksym_has_property64(int32_t symbol, block_record* block);
bool asksym_has_property4096(int32_t symbol, block_record* block);
// Bit 1 on the symbol's record of exactly this block: a variable private to a loop is not private
// to the loops inside it (its value may carry from one of their iterations to the next).
bool asksym_has_own_property(int32_t symbol, block_record* block);
// The OR of the bits of every record a records-only walk of the mode visits.
std::uint32_t asksym_collect_properties(int32_t symbol, block_record* block, int32_t mode);

// --- Module. ---
void asksym_fill_tables();
// The start-up of each input file (when the assertions switch is on): the flag and the tables.
void asksym_module_init();
bool asksym_initialised();
// A fresh 268-byte heap block.
void* asksym_new_scratch_block();
// Back to the state before asksym_module_init (tests start each case clean).
void asksym_module_reset();

}  // namespace lor
