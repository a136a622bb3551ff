// Condsimplify: the relational condition simplifier. A chain of logical-or (or logical-and) terms
// is gathered into groups, one per compared expression, each holding its tests against integer
// constants in ascending order. Two tests of one expression combine into one test or decide the
// chain (the four 6x6 tables below), tests on neighbouring integers join, and in a logical-or chain
// a run of three or more equality tests on consecutive integers becomes one range test. Constant
// terms are dropped when they cannot change the result and decide the chain when they can.
//
// It serves the conditions the kernel builds: the ORed conditions of merged parallel regions, the
// run-time tests of two-version loops and the combined conditions of control-flow restructuring.
//
// Safe forms beside the tables: constants are ordered and stepped in 64 bits; a group compared as
// unsigned orders its constants as the unsigned values C compares (a test compared signed and one
// compared unsigned never share a group); a group of a floating type merges only where the roundoff
// level lets floating comparisons fold (a NaN makes x < 5 || x >= 5 false); and the chain is left as
// it is when one of its terms could have an effect or trap, since the result puts the terms in
// another order than C's short-circuit evaluation meets them (p == 0 || p->x == 3 would read
// through a null pointer).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The table cells: an operator index 0..5 (<, <=, ==, !=, >, >=, the relational operators 18..23),
// condsimp_decided (T in the logical-or tables, F in the logical-and ones) or condsimp_none (the pair
// has no single test).
constexpr int8_t condsimp_decided = 6;
constexpr int8_t condsimp_none = -1;
struct condsimp_tables {
  int8_t same_or[6][6];   // [new test's operator][existing test's operator]
  int8_t same_and[6][6];
  int8_t diff_or[6][6];   // [operator of the lower constant][operator of the higher constant]
  int8_t diff_and[6][6];
  int8_t keeps_or[6];     // by the higher constant's operator: 1 the higher constant, 0 the lower
  int8_t keeps_and[6];
  int8_t mirror[6];       // the operator when the constant stands on the left
};
const condsimp_tables& condsimp_table_data();

// The lazy initialiser: the initialised flag, an empty state.
void condsimp_init();
bool condsimp_initialised();
void condsimp_clear_initialised();

// A logical-and root is walked with 25, a logical-or root with 27; any other expression comes back
// unchanged.
expression_node* cond_simplify(expression_node* expression);
// At a node of another operator its operands are walked with the same connective; at a node of
// the connective both operands are walked with the other one, then the chain is simplified.
expression_node* cond_simplify_walk(expression_node* expression, int32_t connective);
// One chain simplified; nil gives nil. The input is consumed; the result's joining nodes have the
// logical type code 9.
expression_node* cond_simplify_or(expression_node* expression);
expression_node* cond_simplify_and(expression_node* expression);

}  // namespace lor
