// Newderiv, range facts: what the derivation pass knows about an integer scalar x at a block, as
// one fact: x .EQ. v, x .EQ. lo .. hi (a range node, 264; an infinity, 263, may stand for -inf as
// the lower or +inf as the upper bound) or x .NE. v. A fact is a kind-5 entry of the assertion
// database under (x, block), its attribute word in the entry's value word.
//
// This half of the module enters facts into a level together with the fact already there
// (narrowing when both hold), combines and prefers facts, joins two levels where paths meet
// (widening), moves facts between levels, draws facts from relations, forgets facts when a symbol
// changes (on the current level and every level of the stack of enclosing levels) and keeps the
// modification marks (property bit 256 at the base level).
#pragma once
#include <cstdint>
#include <vector>

#include "symbolic/algebra_sign.hpp"

namespace lor {

struct assertdb_iterator;
struct assertdb_level;
struct block_record;
struct expression_node;

// newderiv_fact_attributes: the origin of a fact; bit 1 is the strongest.
enum : int32_t {
  newderiv_attr_user = 1,       // a relation asserted by the user
  newderiv_attr_subscript = 2,  // an array subscript lies within its dimension's declared bounds
  newderiv_attr_assignment = 4,  // an assignment (or the final value of a loop index)
  newderiv_attr_loop_index = 8,  // the range of a DO loop's index inside the loop
  newderiv_attr_loop_bounds = 16,  // the bounds of a DO loop (step sign, lower against upper)
  newderiv_attr_condition = 32,  // the condition of an IF on one of its branches
};

// newderiv_enter_options: how newderiv_enter_fact treats a fact.
enum : int32_t {
  newderiv_opt_no_simplify = 1,  // do not simplify the value with the block's value ranges
  newderiv_opt_no_lookup = 2,    // do not look for the existing fact (no combination)
  newderiv_opt_forget_first = 4,  // with no_lookup: forget the symbol at the block first
  newderiv_opt_mark_modified = 8,  // afterwards mark the symbol modified at the block (base level)
  newderiv_opt_replace = 16,     // on a conflict the new fact replaces the old without preference
};

// One bit: the other word when either is 0, else the lower of the two lowest set bits.
int32_t newderiv_merge_attributes(int32_t a, int32_t b);

// --- Symbol tests. ---

// An integer scalar (type codes 11 to 16, shape 2) that is a variable (class 15) or a named
// constant (flag 0x40 or class 16; is_constant set and its value returned). Symbol 0 does not.
bool newderiv_symbol_qualifies(int32_t symbol, bool& is_constant, int32_t& value);
// Facts about the symbol cannot be trusted across a reference to it: equivalenced (flag bit 9),
// flag bit 23, storage-class bit 1, no storage location, or its address may be taken. Dependence
// analysis asks this too.
bool newderiv_symbol_unsafe(int32_t symbol);

// --- Facts. ---

// Enters the fact (taken over; the slot is nil afterwards whenever it was consumed) at the block
// into level T, combined with T's fact of x there (see newderiv_enter_options); L is the level
// made current again at the end. False when the fact could not be a range fact: nil, or neither
// .EQ. nor .NE. (then left to the caller in the slot), or its left operand not a qualifying
// variable (then disposed). Attributes 0 is the internal error "Expecting some attribute(s)",
// which stops the run.
bool newderiv_enter_fact(assertdb_level& L, assertdb_level& T, expression_node*& fact, block_record* block,
                         int32_t options, int32_t attributes);
// A new fact or nil: with join false what follows when both hold (narrowing), with join true what
// holds when either holds (widening). The facts are read only.
expression_node* newderiv_combine_facts(const expression_node* f1, int32_t a1, const expression_node* f2,
                                        int32_t a2, block_record* block, bool join);
// The sign class of e1 - e2, an infinite bound (inf1, inf2) counting as -inf for a lower bound
// and +inf for an upper one.
sign_class_code newderiv_compare_bounds(const expression_node* e1, const expression_node* e2, bool inf1, bool inf2,
                                        block_record* block, bool upper);
// True when f1 is the better of two facts.
bool newderiv_prefer_fact(const expression_node* f1, const expression_node* f2);
// The fact that `symbol_ref op e` gives (relation is symbol_ref op e; both read only, the result
// built from copies): .LT. -inf .. e - 1, .LE. -inf .. e, .EQ. e, .NE. e, .GT. e + 1 .. +inf,
// .GE. e .. +inf. Nil for another operator.
expression_node* newderiv_fact_from_relation(const expression_node* symbol_ref, const expression_node* relation);
// For every symbol reference below node (inside the relation): solves a copy of the relation for
// it and enters the fact. True when every reference below node yielded a fact (the skip symbol
// and named constants count as done).
bool newderiv_derive_from_relation(assertdb_level& L, assertdb_level& T, const expression_node* node,
                                   const expression_node* relation, block_record* block, int32_t options,
                                   int32_t attributes, int32_t skip_symbol);
// newderiv_derive_from_relation over the whole relation, which is then disposed (slot nil).
bool newderiv_derive_relation(assertdb_level& L, assertdb_level& T, expression_node*& relation,
                              block_record* block, int32_t options, int32_t attributes);
// The fact of x at the block (record (x, block) only) in the current level, the iterator standing
// on its entry; with any, also the first entry of kinds 1, 2 or 3. Nil when none. The value is the
// database's own (a scratch node for kinds 2 and 3): copy it to keep it.
expression_node* newderiv_find_fact(assertdb_iterator& it, int32_t x, block_record* block, bool any);
// A fact copied out of a level with its keys, so that the level may change while it is used.
struct newderiv_kept_fact {
  expression_node* fact = nullptr;  // the caller's copy, to be disposed
  int32_t symbol = 0;
  block_record* block = nullptr;
  int32_t attributes = 0;
};
// The kind-5 facts of a walk of the current level in the mode (3: the block's, 4: all), each once,
// under its owner's record.
std::vector<newderiv_kept_fact> newderiv_collect_facts(int32_t mode, block_record* block);
// Deletes with its dependents the first entry of (x, block) (kind 4 skipped) whose value is
// structurally equal to e.
void newderiv_delete_matching_fact(int32_t x, const expression_node* e, block_record* block);

// --- Levels. ---

// D := the facts of S that hold on both paths (each widened with O's fact of the same symbol and
// block); D is cleared first and is current on return.
void newderiv_join_levels(assertdb_level& D, assertdb_level& S, assertdb_level& O);
// Enters the facts of the block from S into L (combined with L's), then clears S; L is current.
void newderiv_move_facts(assertdb_level& L, assertdb_level& S, block_record* block);
// x was changed: its facts at the block and every enclosing block go from the current level, and
// everything about x from every stacked level; L is current on return.
void newderiv_forget_symbol(assertdb_level& L, int32_t x, block_record* block);
// Anything may have changed: the facts of the block and every enclosing block go from the current
// level, and every stacked level is cleared; L is current on return.
void newderiv_forget_all(assertdb_level& L, block_record* block);

// --- Modification marks (property bit 256, always at the base level; the current level is kept). ---

// Marks x (0: anything) modified at the block and every enclosing block.
void newderiv_mark_modified(int32_t x, block_record* block);
// For x numbered above the unit's symbol-count mark: marks every symbol of x's storage chain
// (not x itself).
void newderiv_mark_aliases_modified(int32_t x, block_record* block);
// Mode 0: whether anything may be modified in the block (record (0, block) holds bit 256), else as
// the other modes: asksym_query_property (x, 256, block, any, mode).
bool newderiv_is_modified(int32_t x, block_record* block, int32_t mode);

// Whether e refers to symbol x or holds a range node.
bool newderiv_refers_or_range(const expression_node* e, int32_t x);

// --- The stack of enclosing levels (registry "newderiv_curr_set_stack", 100 per chunk). ---

// Registers the registry and empties the stack (the module start-up).
void newderiv_level_stack_init();
void newderiv_level_stack_push(assertdb_level& level);
// Drops the newest entry; nothing on an empty stack.
void newderiv_level_stack_pop();
bool newderiv_level_stack_empty();
// Empties the stack (its records go back to the registry).
void newderiv_level_stack_reset();
// Back to the state before newderiv_level_stack_init (tests start each case clean).
void newderiv_facts_reset();

}  // namespace lor
