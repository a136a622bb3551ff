// Questions: the question table of the current dependence graph. When the oracle cannot settle a
// fact that a dependence test needs, it records the fact as a question; a question that can be
// tested when the program runs lets the parallelizer build a two-version loop.
//
// The table holds 300 records, numbered 1 to 300 (0 means "none" in every link). A record is a
// term (one fact) or a group (the terms recorded for one nest level and one direction set). A
// group's question is the conjunction of its terms, a list's the disjunction of its groups. Terms
// are linked in front of their group's chain and groups in front of the collection's list, so
// both run in the reverse order of recording.
//
// Collection, per pair of references: questions_begin_nest, then for each direction vector
// questions_set_direction and the term makers, then questions_end_nest; the graph builder takes
// questions_group_list() as the arc's question list. A full table drops the collection being
// recorded and refuses every term until questions_reset.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t questions_table_size = 300;

// question_record_kind.
enum : int32_t { question_kind_released = 0, question_kind_term = 1, question_kind_group = 2 };

// question_term_code (first operand s, second operand t).
enum : int32_t {
  question_scalar_pair = 0,      // may s REL t hold, s and t scalars
  question_scalar_const = 1,     // may s REL c hold
  question_const_multiple = 2,   // c mod s = 0
  question_scalar_multiple = 3,  // s mod c = 0
  question_pair_multiple = 4,    // s mod t = 0
  question_permutation = 5,      // is array s a permutation
  question_distinctness = 6,     // are the formals and the globals distinct
};

// Direction sets: 1 "<", 2 "=", 4 ">"; 7 all.
struct question_record {
  int32_t kind = 0;
  int32_t use_count = 0;     // terms: times found implied in matching
  int32_t next = 0;          // terms: the next term of the group; groups: the next group
  int32_t code = 0;          // terms: the term code; groups: the nest level
  int32_t relation = 0;      // terms: op_lt..op_ge (codes 0, 1), else 0; groups: the direction set
  int32_t first = 0;         // terms: a symbol (the array for code 5); groups: the first term
  int32_t second = 0;        // terms: a symbol (codes 0, 4) or a constant (codes 1, 2, 3)
  int32_t level() const { return code; }
  int32_t directions() const { return relation; }
};

// The record of a number 1..300; nil for any other number.
question_record* question_fetch(int32_t number);

// --- Collection. ---
void questions_begin_nest(int32_t level);
void questions_set_direction(int32_t directions);
void questions_end_nest();
// The collection's group list head (0 = empty).
int32_t questions_group_list();
// The arc that took the list keeps it: the collection starts an empty list.
void questions_clear_group_list();

// --- Term makers (the oracle's). Terms naming an unaskable symbol are skipped. ---
void questions_add_scalar_pair(int32_t s, int32_t relation, int32_t t);
void questions_add_scalar_const(int32_t s, int32_t relation, int32_t c);
void questions_add_const_multiple(int32_t c, int32_t s);
void questions_add_scalar_multiple(int32_t s, int32_t c);
void questions_add_pair_multiple(int32_t s, int32_t t);
void questions_add_permutation(int32_t array);
void questions_add_distinctness();
// A symbol can be asked about when it has a name, or is the copy of one.
bool questions_symbol_askable(int32_t symbol);

// --- Table. ---
// A record number, or -1 when the table is full; with source > 0 a copy of that record.
int32_t questions_new_record(int32_t source);
void questions_open_group();
// Gives every record of a question list back to the free list.
void questions_free_terms(int32_t list);
void questions_reset();
void questions_module_init();
bool questions_initialised();
// False when a term under the question (its chain, or the chains of its groups) has code 5.
bool questions_can_make_test(int32_t question);
// True when a term under the question has code 6.
bool questions_need_distinctness(int32_t question);

// Back to the state before questions_module_init (tests start each case clean).
void questions_module_reset();

}  // namespace lor
