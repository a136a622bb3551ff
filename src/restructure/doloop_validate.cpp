// Validatedoloops: DO-loop validation (see the header).
#include "restructure/doloop_validate.hpp"

#include <unordered_set>
#include <vector>

#include "c_layer/c_for_loops.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/bitset.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// One symbol, or one part of it reached through a member selection.
struct dv_symbol_record {
  // Key of the search tree. The parts of one symbol share this number and hang off a single tree
  // node.
  int32_t symbol = 0;
  expression_node* access_path = nullptr;  // nil: the whole symbol
  // Inclusive byte range of the selected member, used by ranges_overlap. It stays 0..0 when there
  // is no path or the path leads to no member.
  int32_t low = 0;
  int32_t high = 0;
  // Links of a binary search tree ordered by symbol number, smaller numbers to the left.
  dv_symbol_record* left = nullptr;
  dv_symbol_record* right = nullptr;
  // Further parts of the same symbol. Just the first record of this chain is linked into the tree,
  // so a search must go on along the chain after it finds the node.
  dv_symbol_record* next_part = nullptr;
};

// One DO loop of the nest under check.
struct do_stack_record {
  // The record of the loop around this one: the records form a stack with the innermost open loop
  // on top.
  do_stack_record* next = nullptr;
  block_record* loop = nullptr;
  // Set to 1 by push_record and dropped to 0 by conflict_test. Nothing here raises it again, so
  // one conflict settles the loop.
  std::uint8_t valid = 0;
  std::uint32_t unsigned_flags = 0;
  // What must stay unchanged while the loop runs: the index and the variables collected from the
  // limit and the step.
  dv_symbol_record* control_tree = nullptr;
};

// Bits of unsigned_flags, one for each piece of the DO control. A loop with no bit set needs no
// rescue to stay a DO loop.
constexpr std::uint32_t unsigned_index = 0x1;
constexpr std::uint32_t unsigned_initial = 0x2;
constexpr std::uint32_t unsigned_limit = 0x4;
constexpr std::uint32_t unsigned_step = 0x8;

// Flag word B bits the walk and the conversion read.
constexpr std::uint32_t flag2_directive_inside = 0x1;
// Tested together with bit 6: walk_blocks passes over a loop when bit 6 is set and at least one of
// these two is set as well.
constexpr std::uint32_t flag2_skip_any = 0x30;   // bits 4 and 5
constexpr std::uint32_t flag2_skip_with = 0x40;  // bit 6
// A loop that fails the check but has this bit is not turned into a WHILE loop.
constexpr std::uint32_t flag2_keep_do_form = 0x800000;  // bit 23

// The state of one run of the phase. The bit sets are indexed by symbol number; the trees and the
// stack records come from the thing manager, so these pointers are good only until the phase
// deregisters its two types.
struct validate_state {
  do_stack_record* top = nullptr;
  // Symbols changed since the innermost DO was entered, as whole variables or through pointers and
  // calls.
  std::vector<bit_word> modified;
  // Work set for the pointees of one pointer. Its size is what pointer_collect hands to the
  // pointer analysis as the word count.
  std::vector<bit_word> scratch;
  // Symbols a call may change when there is no pointer analysis. Filled at the first such call and
  // then reused for the rest of the phase.
  std::vector<bit_word> global;
  bool global_built = false;
  // The definitions met so far in the current nest. It adds what the bits cannot tell: which part
  // of a symbol was assigned.
  dv_symbol_record* definition_tree = nullptr;
  thing_id dv_type{};
  thing_id stack_type{};
};
validate_state st;

// Grows the set when needed, since symbols made during the phase have numbers past the initial
// size. Symbol 70 is bit 6 of word 2.
void set_bit(std::vector<bit_word>& v, int32_t n) {
  if (n < 0) return;
  auto w = static_cast<std::size_t>(n) / 32;
  if (w >= v.size()) v.resize(w + 1, 0);
  v[w] |= bit_word{1} << (n % 32);
}
// A number beyond the end of the set is simply not a member, so the set need not be grown before a
// query.
bool test_bit(const std::vector<bit_word>& v, int32_t n) {
  if (n < 0) return false;
  auto w = static_cast<std::size_t>(n) / 32;
  return w < v.size() && (v[w] & (bit_word{1} << (n % 32))) != 0;
}
void or_into(std::vector<bit_word>& to, const bit_word* from, std::size_t words) {
  if (to.size() < words) to.resize(words, 0);
  for (std::size_t i = 0; i < words; ++i) to[i] |= from[i];
}
// Zeroes the words but keeps the length, which pointer_collect relies on for the scratch set.
void clear_set(std::vector<bit_word>& v) {
  for (bit_word& w : v) w = 0;
}

bool is_ref(int32_t op) { return op_is_reference(op); }
bool is_call(int32_t op) { return op == op_call || op == op_subroutine_call; }
// The operator is asked first, because not every node has an operand there: a reference, for one,
// keeps a symbol number on its right.
bool left_operand(const expression_node* e) { return op_has_left(e->type_of_operation) && e->left_node() != nullptr; }
bool right_operand(const expression_node* e) {
  return op_has_right(e->type_of_operation) && e->right_node() != nullptr;
}

// The member node of a path: down by right through 10, 44 and 55, by left through the others,
// to the member selection.
const expression_node* selected_member(const expression_node* path) {
  const expression_node* e = path;
  while (e != nullptr && e->type_of_operation != op_member && !is_ref(e->type_of_operation)) {
    int32_t op = e->type_of_operation;
    // These three operators carry their operand on the right; the others on a path are followed
    // through the left.
    if (op == op_cast || op == op_deref || op == op_paren)
      e = right_operand(e) ? e->right_node() : nullptr;
    else
      e = left_operand(e) ? e->left_node() : nullptr;
  }
  // Nil when the path ends at a plain reference or runs out of operands; new_dv then leaves the
  // byte range at 0..0.
  return e != nullptr && e->type_of_operation == op_member ? e : nullptr;
}

dv_symbol_record* new_dv(int32_t symbol, expression_node* path) {
  auto* r = static_cast<dv_symbol_record*>(thing_new(st.dv_type));
  *r = dv_symbol_record{};
  r->symbol = symbol;
  r->access_path = path;
  if (path != nullptr) {
    const expression_node* m = selected_member(path);
    const expression_node* member = m != nullptr && right_operand(m) ? m->right_node() : nullptr;
    if (member != nullptr && is_ref(member->type_of_operation)) {
      const symbol_record* s = sym_fetch(member->right_value());
      // The member's offset and size in the host layout (bytes).
      r->low = s->offset;
      // A size that is not positive counts as one byte, so the range is never empty. Offset 8 with
      // size 4 gives 8..11.
      int32_t size = s->last_sym > 0 ? s->last_sym : 1;
      r->high = s->offset + size - 1;
    }
  }
  return r;
}

// Finds the tree node by symbol number, then searches its chain of parts. A nil path matches just
// a record of the whole symbol, and a path matches just a record with the same access path; nil
// when neither is there.
dv_symbol_record* tree_lookup(int32_t symbol, dv_symbol_record* tree, const expression_node* path) {
  dv_symbol_record* n = tree;
  while (n != nullptr && n->symbol != symbol) n = symbol < n->symbol ? n->left : n->right;
  if (n == nullptr) return nullptr;
  if (path == nullptr && n->access_path == nullptr) return n;
  for (dv_symbol_record* r = n; r != nullptr; r = r->next_part) {
    if (path != nullptr ? r->access_path != nullptr && doloop_same_access_path(r->access_path, path)
                        : r->access_path == nullptr)
      return r;
  }
  return nullptr;
}

dv_symbol_record* tree_insert(int32_t symbol, dv_symbol_record*& tree, expression_node* path) {
  dv_symbol_record* parent = nullptr;
  dv_symbol_record* n = tree;
  while (n != nullptr && n->symbol != symbol) {
    parent = n;
    n = symbol < n->symbol ? n->left : n->right;
  }
  if (n != nullptr) {
    if (path == nullptr) return n;
    dv_symbol_record* last = n;
    for (dv_symbol_record* r = n; r != nullptr; r = r->next_part) {
      if (r->access_path != nullptr && doloop_same_access_path(r->access_path, path)) return r;
      last = r;
    }
    // A new part goes to the end of the chain, so the record linked into the tree stays the same
    // and its left and right links remain in use.
    last->next_part = new_dv(symbol, path);
    return last->next_part;
  }
  // The search fell off the tree at `parent`, so the new record becomes a leaf there; with an
  // empty tree it becomes the root through the reference parameter.
  dv_symbol_record* fresh = new_dv(symbol, path);
  if (parent == nullptr)
    tree = fresh;
  else if (symbol < parent->symbol)
    parent->left = fresh;
  else
    parent->right = fresh;
  return fresh;
}

// Whether a walk down from an operator-54 node meets a member selection.
bool subscript_reaches_member(const expression_node* e, bool any_left) {
  // With any_left, which collect sets in definition mode, the walk also goes left through
  // operators other than the subscript; without it such an operator ends the search with false.
  while (e != nullptr) {
    int32_t op = e->type_of_operation;
    if (op == op_member) return true;
    if (op == op_cast || op == op_deref || op == op_paren)
      e = right_operand(e) ? e->right_node() : nullptr;
    else if (op == op_subscript || (any_left && left_operand(e)))
      e = left_operand(e) ? e->left_node() : nullptr;
    else
      return false;
  }
  return false;
}

// In control mode a reference counts whatever its operator. In definition mode it counts only as a
// definition or as the target of a read.
enum class collect_mode { control, definition };

void collect(expression_node* root, collect_mode mode, dv_symbol_record*& tree);

// A part reference into the tree; its subscripts are collected the same way.
void part_reference(expression_node* r, collect_mode mode, dv_symbol_record*& tree,
                    std::vector<expression_node*>& pending) {
  // Subscripts stay nested in this IR: nothing to flatten first.
  expression_node* base = expr_base_variable_node(r, false);
  // Without a base variable there is no symbol to file the part under, so the operands go back to
  // the caller's stack and are examined as ordinary expressions.
  if (base == nullptr) {
    if (left_operand(r)) pending.push_back(r->left_node());
    if (right_operand(r)) pending.push_back(r->right_node());
    return;
  }
  int32_t bop = base->type_of_operation;
  // The base reference tells whether the part is assigned or merely used; in definition mode a
  // part that is merely used is not recorded.
  if (mode == collect_mode::control || bop == op_ref_def || bop == op_ref_read)
    tree_insert(base->right_value(), tree, r);
  // A second walk down the same path gathers the subscripts, which are expressions of their own.
  // For a limit such as s.a[i] the variable i is pushed here and becomes a control variable too.
  expression_node* e = r;
  while (e != nullptr && !is_ref(e->type_of_operation)) {
    int32_t op = e->type_of_operation;
    if (op == op_cast || op == op_deref || op == op_paren) {
      e = right_operand(e) ? e->right_node() : nullptr;
    } else if (op == op_subscript) {
      if (right_operand(e)) pending.push_back(e->right_node());
      e = left_operand(e) ? e->left_node() : nullptr;
    } else {
      e = left_operand(e) ? e->left_node() : nullptr;
    }
  }
}

void add_global_set() {
  // Scanning the whole symbol table is costly, so it is done once in a phase and just when a call
  // needs it.
  if (!st.global_built) {
    st.global_built = true;
    for (int32_t n = 1; n <= sym_count(); ++n) {
      const symbol_record* s = sym_fetch(n);
      // Members of COMMON blocks and the file-scope variables.
      if (s->level == 0 || s->next_common != 0) set_bit(st.global, n);
    }
  }
  or_into(st.modified, st.global.data(), st.global.size());
}

// The control variables (control mode) or what the expression defines (definition mode), walked
// with an explicit stack.
void collect(expression_node* root, collect_mode mode, dv_symbol_record*& tree) {
  std::vector<expression_node*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    expression_node* e = pending.back();
    pending.pop_back();
    if (e == nullptr) continue;
    int32_t op = e->type_of_operation;
    if (is_ref(op)) {
      if (mode == collect_mode::control) {
        tree_insert(e->right_value(), tree, nullptr);
      } else if (op == op_ref_def || op == op_ref_read) {
        // A whole variable goes into the bit set, which conflicts reads for whole control
        // variables, and also into the tree, which it reads for parts.
        set_bit(st.modified, e->right_value());
        if (tree_lookup(e->right_value(), tree, nullptr) == nullptr) tree_insert(e->right_value(), tree, nullptr);
      }
      continue;
    }
    // A member selection is recorded as a part, so that assigning one member does not by itself
    // count as changing the whole variable.
    if (op == op_member) {
      part_reference(e, mode, tree, pending);
      continue;
    }
    if (op == op_subscript) {
      // An element of an array inside a structure is a part as well, although the subscript and
      // not the member selection is on top.
      if (subscript_reaches_member(e, mode == collect_mode::definition)) {
        part_reference(e, mode, tree, pending);
        continue;
      }
      if (mode == collect_mode::control) continue;
    }
    // Without pointer analysis a call is taken to change all the globals. With it, pointer_collect
    // works out the effect of the call instead.
    if (mode == collect_mode::definition && is_call(op) && switch_block.pointer_analysis_switch == 0)
      add_global_set();
    if (op == op_constant) continue;
    if (left_operand(e)) pending.push_back(e->left_node());
    if (right_operand(e)) pending.push_back(e->right_node());
  }
}

// With pointer analysis: what the statement may change through pointers and calls.
void pointer_collect(expression_node* root, bool flag_start) {
  struct item {
    expression_node* node;
    expression_node* parent;
    // Set below a dereference, on the base of a subscript and in the arguments of a call: a
    // pointer found there may have its pointees changed.
    bool flag;
    // Whether the node is an assignment's target (expr_is_assignment_target), carried down.
    bool target;
  };
  std::vector<item> pending;
  if (root != nullptr) pending.push_back({root, nullptr, flag_start, false});
  const auto words = static_cast<int32_t>(st.scratch.size());
  // Pointer analysis answers what a pointer may reach and what a call may reach (the escaped set).
  auto add_reachable = [&](const bit_word* set, std::size_t n) {
    // Turns the bits of a set into symbol numbers. Words that are zero are skipped, and bits
    // outside 1..sym_count() are dropped, as they name no symbol.
    for (std::size_t w = 0; w < n; ++w) {
      if (set[w] == 0) continue;
      for (int32_t b = 0; b < 32; ++b) {
        const auto symbol = static_cast<int32_t>(w * 32) + b;
        if ((set[w] & (bit_word{1} << b)) != 0 && symbol >= 1 && symbol <= sym_count()) set_bit(st.modified, symbol);
      }
    }
  };
  // Each pointer's set and the unreliable set are added once for the statement: the bits only
  // accumulate, and a statement of many reads through one array would add them at every read.
  std::unordered_set<int32_t> pointers_added;
  bool unreliable_added = false;
  auto add_pointees = [&](int32_t symbol) {
    // The insertion reports false for a symbol already there, so a repeated pointer costs no
    // second query.
    if (!pointers_added.insert(symbol).second) return;
    clear_set(st.scratch);
    // The scratch set is cleared just before this call because the pointees are added to what it
    // holds; without that, each pointer would bring along those of the one before.
    ptr_add_pointees_to_set(symbol, st.scratch.data(), words);
    add_reachable(st.scratch.data(), st.scratch.size());
  };
  while (!pending.empty()) {
    item it = pending.back();
    pending.pop_back();
    expression_node* e = it.node;
    if (e == nullptr) continue;
    e->scratch0.set_node(it.parent);
    int32_t op = e->type_of_operation;
    bool flag = it.flag;
    auto push = [&](expression_node* child, bool child_flag) {
      pending.push_back({child, e, child_flag, expr_child_is_assignment_target(child, e, it.target)});
    };
    if (op == op_ref_use) {
      // In *p = x the pointer p is itself only read, yet what it points to is changed. So a use
      // counts when it lies both under a dereference and in an assignment's target.
      if (flag && it.target) add_pointees(e->right_value());
      continue;
    }
    if (op == op_ref_def || op == op_ref_read) {
      // The defined variable itself is changed; with the flag set, what it may point to counts as
      // changed too.
      set_bit(st.modified, e->right_value());
      if (flag) add_pointees(e->right_value());
      continue;
    }
    if (op == op_ref_list || op == op_constant) continue;
    if (op == op_deref) {
      if (right_operand(e)) push(e->right_node(), true);
      continue;
    }
    if (op == op_subscript) {
      // The base of a subscript acts as an address, so it gets the flag; the subscript is a plain
      // value and loses it. In p[i] = x the pointees of p are added, those of i are not.
      if (left_operand(e)) push(e->left_node(), true);
      if (right_operand(e)) push(e->right_node(), false);
      continue;
    }
    if (is_call(op)) {
      int32_t base = left_operand(e) ? expr_base_symbol_deep(e->left_node()) : 0;
      bool next_flag = flag;
      // A named routine that is not a builtin may write through its arguments and may reach the
      // unreliable set, so both are taken as changed. For a builtin the arguments keep the flag
      // that came from above.
      if (base > 0 && (sym_fetch(base)->flags & flag_builtin_routine) == 0) {
        next_flag = true;
        int32_t n = 0;
        // The set is fetched for the first such call of the statement; later calls get nil here
        // and skip the addition.
        const bit_word* unreliable = unreliable_added ? nullptr : ptr_unreliable_set(n);
        unreliable_added = true;
        if (unreliable != nullptr && n > 0) add_reachable(unreliable, static_cast<std::size_t>(n));
      }
      if (right_operand(e)) push(e->right_node(), next_flag);
      if (left_operand(e)) push(e->left_node(), false);
      continue;
    }
    if (right_operand(e)) push(e->right_node(), flag);
    if (left_operand(e)) push(e->left_node(), flag);
  }
}

// Both ranges are inclusive. The first two tests find an end of c inside d; the third is for c
// enclosing d. With d 4..7 and c 0..15 neither end of c lies in d, and the third test catches it.
bool ranges_overlap(const dv_symbol_record* d, const dv_symbol_record* c) {
  return (d->low <= c->low && c->low <= d->high) || (d->low <= c->high && c->high <= d->high) ||
         (c->low < d->low && d->high < c->high);
}

// Whether something recorded so far changes this control variable. A whole variable is answered by
// the bit set, a part by the records of its symbol in the definition tree.
bool conflicts(const dv_symbol_record* c) {
  if (c->access_path == nullptr) return test_bit(st.modified, c->symbol);
  const dv_symbol_record* n = st.definition_tree;
  while (n != nullptr && n->symbol != c->symbol) n = c->symbol < n->symbol ? n->left : n->right;
  for (const dv_symbol_record* d = n; d != nullptr; d = d->next_part) {
    // An assignment to the whole variable changes each of its parts.
    if (d->access_path == nullptr) return true;
    if (doloop_same_access_path(d->access_path, c->access_path)) return true;
    // Different members can still share bytes, as those of a union do, so the byte ranges are
    // compared after the paths.
    if (ranges_overlap(d, c)) return true;
  }
  return false;
}

// In-order visit of the control tree, stopping at the first conflict.
void conflict_test(do_stack_record* r) {
  // The stack holds the nodes whose left subtree is being visited, which replaces recursion on a
  // tree that is not balanced.
  std::vector<const dv_symbol_record*> stack;
  const dv_symbol_record* n = r->control_tree;
  while (n != nullptr || !stack.empty()) {
    while (n != nullptr) {
      stack.push_back(n);
      n = n->left;
    }
    n = stack.back();
    stack.pop_back();
    // The tree node stands for the whole chain of parts, and a conflict on one of them is enough.
    for (const dv_symbol_record* c = n; c != nullptr; c = c->next_part) {
      if (conflicts(c)) {
        r->valid = 0;
        return;
      }
    }
    n = n->right;
  }
}

bool is_unsigned(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0; }

// Opens a loop: puts its record on the stack, collects its control variables and notes which
// pieces of its control are unsigned.
void push_record(block_record* loop) {
  auto* r = static_cast<do_stack_record*>(thing_new(st.stack_type));
  *r = do_stack_record{};
  r->next = st.top;
  r->loop = loop;
  r->valid = 1;
  st.top = r;
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  // The index belongs to the control variables, so an assignment to it in the body makes the loop
  // invalid. The initial value is not collected: it is evaluated once on entry, and a later change
  // of its variables does not matter.
  if (index > 0) tree_insert(index, r->control_tree, nullptr);
  collect(limit, collect_mode::control, r->control_tree);
  collect(step, collect_mode::control, r->control_tree);
  // Without an index symbol the index counts as an int for the comparison of kinds below.
  const c_type_node* it = index > 0 ? ctype_of_symbol(index, true) : nullptr;
  const std::uint32_t index_kind = it != nullptr ? it->kind : ctype_int;
  // With the long-index switch on, an unsigned index is flagged only when it is a long or long
  // long; narrower ones pass.
  if (is_unsigned(it) &&
      (switch_block.long_index_switch == 0 || it->kind == ctype_long || it->kind == ctype_long_long))
    r->unsigned_flags |= unsigned_index;
  // An unsigned operand matters only if its kind ranks at least as high as the index's; one of a
  // lower kind sets no bit.
  auto operand_bit = [&](const expression_node* e, std::uint32_t bit) {
    if (e == nullptr) return;
    const c_type_node* t = ctype_of_expression(e, false);
    if (is_unsigned(t) && t->kind >= index_kind) r->unsigned_flags |= bit;
  };
  operand_bit(initial, unsigned_initial);
  operand_bit(limit, unsigned_limit);
  operand_bit(step, unsigned_step);
}

// Follows the control chain through its right links to the cell of one clause. Nil when the DO
// lacks that clause, which set_cell_value accepts.
expression_node* clause_cell(statement_record* do_stmt, int32_t op) {
  for (expression_node* c = do_stmt->stmt_expression; c != nullptr && op_has_right(c->type_of_operation);
       c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// Takes over `value` and disposes of the old expression, so the new value must not share nodes
// with the old one; a caller that needs part of the old one copies it first.
void set_cell_value(expression_node* cell, expression_node* value) {
  if (cell == nullptr) return;
  expression_node* old = cell->left_node();
  cell->set_left_node(value);
  if (old != nullptr) expr_dispose(old);
}

// An assignment spliced into the flow before `before`; lexically before `lexical_before` when one
// is given.
void insert_assignment(statement_record* before, int32_t symbol, expression_node* value, int32_t line,
                       statement_record* lexical_before = nullptr) {
  statement_record* made = nullptr;
  expression_node* e = expr_make_op(expr_make_symref(symbol, op_ref_def), op_assign, value);
  stmt_create(made, stmt_kind_assignment, e, line, 0, before, nullptr, false, lexical_before, nullptr);
}

// The sums of the rescue are 32-bit signed with wraparound: computed in 64 bits, then wrapped.
int32_t wrapped_sum(int32_t a, int32_t b) {
  // 2147483647 + 1 comes out as -2147483648. The rescue looks for such a negative result to see
  // that a count would leave the signed range.
  return static_cast<int32_t>(static_cast<std::uint32_t>(static_cast<int64_t>(a) + static_cast<int64_t>(b)));
}

// Keeps a loop with unsigned control as a DO loop when its bounds and step are int constants for
// which signed counting gives the same trips. The refusals all come before the first change, so a
// false result leaves the loop untouched for the WHILE conversion.
bool constant_bounds_rescue(block_record* loop, std::uint32_t f) {
  // A jump into the body skips the counter's start: only the index itself holds the count there.
  if ((loop->block_flags & block_flag_entered_from_outside) != 0) return false;
  statement_record* head = loop->block_first;
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(head, index, initial, limit, step);
  int32_t i = 0;
  int32_t m = 0;
  // A DO without a step clause counts by 1.
  int32_t t = 1;
  if (initial == nullptr || !expr_constant_value(initial, i, 0)) return false;
  if (limit == nullptr || !expr_constant_value(limit, m, 0)) return false;
  // A step of 0 never reaches the limit, so it is refused along with a step that is not constant.
  if (step != nullptr && (!expr_constant_value(step, t, 0) || t == 0)) return false;
  // A negative int constant in an unsigned setting stands for a large positive value: -1 would
  // mean 4294967295 in 32 bits. Signed counting would then differ, so these three tests refuse it.
  if (i < 0 && (f & (unsigned_index | unsigned_initial)) != 0) return false;
  if (m < 0 && (f & (unsigned_index | unsigned_limit)) != 0) return false;
  if (t < 0 && (f & unsigned_step) != 0) return false;
  // For a positive step, refuses a loop that makes no trip and one whose index would pass the
  // signed range. With limit 2147483647 and step 1 the sum wraps to a negative number, while the
  // unsigned index would go on to 2147483648.
  if (t > 0 && (i > m || (wrapped_sum(m, t) < 0 && (f & (unsigned_index | unsigned_limit)) != 0))) return false;
  if (t < 0 && (i > m || (wrapped_sum(i, t) < 0 && (f & (unsigned_index | unsigned_initial)) != 0))) return false;
  int32_t twin = 0;
  // The DO gets a signed twin as its index, and the body goes on using the original variable. That
  // variable is kept in step by the two assignments inserted below.
  if ((f & unsigned_index) != 0) {
    symbol_record* made = sym_new(index, true);
    made->origin = 0;
    twin = made->number;
    const c_type_node* chain = ctype_of_symbol(index, true);
    if (chain != nullptr) {
      // The twin gets its own copy of the C type, so clearing the unsigned qualifier does not
      // reach the type of the original index.
      c_type_node* copy = sym_copy_ctype(index, twin);
      if (copy != nullptr) copy->qualifiers &= ~ctype_qualifier_unsigned;
      // The bounds were checked as ints: the twin of an unsigned char or short index counts in
      // int, since its own width made signed cannot hold them (0..199 in a signed char never ends).
      sym_widen_narrow_integer(twin);
    }
    // The original index starts at i and is advanced at the end of the body. For 0..9 by 1 the
    // body sees 0 to 9, and after the loop the variable holds 10, as the source loop would leave
    // it.
    insert_assignment(head, index, expr_make_int_constant(i), head->line);
    insert_assignment(loop->block_last, index,
                      expr_make_op(expr_make_symref(index, op_ref_use), op_add, expr_make_int_constant(t)),
                      loop->block_last->line);
  }
  if (twin != 0) {
    expression_node* cell = clause_cell(head, op_do_index);
    set_cell_value(cell, expr_make_symref(twin, op_ref_def));
  }
  // Fresh int constants replace the old expressions, which drops their unsigned types. A DO
  // without a step clause has no cell to change, and the default of 1 agrees with t.
  set_cell_value(clause_cell(head, op_do_initial), expr_make_int_constant(i));
  set_cell_value(clause_cell(head, op_do_limit), expr_make_int_constant(m));
  set_cell_value(clause_cell(head, op_do_step), expr_make_int_constant(t));
  return true;
}

bool is_int_one(const expression_node* e) {
  int32_t v = 0;
  return e != nullptr && expr_constant_value(e, v, 0) && v == 1;
}

// Rewrites a DO loop that failed the check as a WHILE loop. A loop over i from 0 to n - 1 becomes
// i = 0, then a loop while i < n whose last statement is i = i + 1, so limit and step are
// evaluated anew on each trip.
void while_conversion(block_record* loop) {
  // The loop stays a DO and gets the same related_block mark as a loop that passed.
  if ((loop->block_flags2 & flag2_keep_do_form) != 0) {
    loop->related_block = loop;
    return;
  }
  // The loop is left as it is, and without the mark.
  if ((loop->block_flags2 & flag2_directive_inside) != 0) return;
  statement_record* head = loop->block_first;
  int32_t x = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_loop_control(head, x, initial, limit, step);
  // Nothing has been changed yet, so a DO without a usable index, initial value or limit is left
  // intact.
  if (x <= 0 || initial == nullptr || limit == nullptr) return;
  // A loop pragma of the host compiler must stay right in front of its loop: the index's start
  // goes before it.
  insert_assignment(head, x, expr_copy(initial), head->line,
                    block_after_loop_pragma(loop) ? head->lexical_pred : nullptr);
  expression_node* t = step != nullptr ? expr_copy(step) : expr_make_int_constant(1);
  // Inserted before the loop's last statement, so the step comes after everything else in the body
  // and before the next test.
  insert_assignment(loop->block_last, x, expr_make_op(expr_make_symref(x, op_ref_use), op_add, t), head->line);
  int32_t relation = c_for_loops_continuation_relation(loop);
  const expression_node* bound = limit;
  // A limit of n - 1 under <= is turned back into a test against n. For an unsigned n of 0, n - 1
  // wraps to the largest value and the loop would run, while i < n is false at once.
  if (relation == op_le && limit->type_of_operation == op_subtract && is_int_one(limit->right_node())) {
    bound = limit->left_node();
    relation = op_lt;
  } else if (relation == op_ge && limit->type_of_operation == op_add && is_int_one(limit->right_node())) {
    // The mirror case for a falling index: i >= n + 1 becomes i > n.
    bound = limit->left_node();
    relation = op_gt;
  }
  expression_node* condition = expr_make_op(expr_make_symref(x, op_ref_use), relation, expr_copy(bound));
  // `bound` points into the old control chain, so the condition is built from a copy before the
  // chain is disposed of.
  expression_node* old = head->stmt_expression;
  head->stmt_expression = condition;
  if (old != nullptr) expr_dispose(old);
  // The head, the end statement and the block change kind together, so that all three describe a
  // WHILE loop.
  head->type_of_statement = stmt_kind_do_while;
  loop->block_last->type_of_statement = stmt_kind_end_do;
  loop->block_kind = block_kind_while;
}

// Settles a loop once its whole body has been seen. The mark related_block = loop records that it
// may stay a DO loop.
void decide(do_stack_record* r) {
  block_record* loop = r->loop;
  // The rescue rewrites the loop, so it must come last: it is tried only for a loop without
  // conflicts that has unsigned control.
  if (r->valid != 0 && (r->unsigned_flags == 0 || constant_bounds_rescue(loop, r->unsigned_flags))) {
    loop->related_block = loop;
    return;
  }
  // Reported before the conversion, and so also for a loop that while_conversion then leaves as a
  // DO.
  msg_report_stmt(doloop_msg_no_index_set, loop->block_first);
  while_conversion(loop);
}

// Checks an outermost DO loop and the DO loops inside it in one pass over the statements. Each DO
// opens a record, each enddo closes the innermost one and decides it, so inner loops are settled
// before the loops around them.
void check_nest(block_record* outer) {
  clear_set(st.modified);
  st.definition_tree = nullptr;
  push_record(outer);
  statement_record* last = outer->block_last;
  statement_record* s = outer->block_first != nullptr ? outer->block_first->lexical_succ : nullptr;
  while (s != nullptr) {
    // The successor and the end test are read first, because deciding a loop inserts statements
    // and can change its kind.
    statement_record* next = s->lexical_succ;
    bool at_end = s == last;
    // The control chain of an inner DO is not scanned for definitions; push_record reads it
    // instead.
    if (s->stmt_expression != nullptr && s->type_of_statement != stmt_kind_do) {
      collect(s->stmt_expression, collect_mode::definition, st.definition_tree);
      if (switch_block.pointer_analysis_switch != 0)
        pointer_collect(s->stmt_expression, s->type_of_statement == stmt_kind_call);
      // A statement in an inner body is also in the bodies of the loops around it, so all the open
      // loops are tested, not just the top one.
      for (do_stack_record* r = st.top; r != nullptr; r = r->next)
        if (r->valid != 0 && r->control_tree != nullptr) conflict_test(r);
    }
    if (s->type_of_statement == stmt_kind_do && s->block != nullptr) {
      // What was assigned ahead of the inner DO does not disturb its control, so its bits go. The
      // outer loops lose nothing: they were tested after each of those statements.
      clear_set(st.modified);
      push_record(s->block);
    } else if (s->type_of_statement == stmt_kind_enddo && s->block != nullptr &&
               s->block->block_kind == block_kind_wrapped_loop && st.top != nullptr) {
      // The record leaves the stack before the decision, so the enclosing loop is on top again for
      // the statements that follow.
      do_stack_record* r = st.top;
      st.top = r->next;
      decide(r);
    }
    if (at_end) break;
    s = next;
  }
  // Forgets the records of loops whose enddo was not met, so that the next nest starts with an
  // empty stack.
  st.top = nullptr;
}

void walk_blocks(block_record* first) {
  // Explicit stack of sibling chains still to walk.
  std::vector<block_record*> chains;
  if (first != nullptr) chains.push_back(first);
  while (!chains.empty()) {
    block_record* b = chains.back();
    chains.pop_back();
    // The sibling is pushed before the inner chain and so comes off after it, which keeps the walk
    // in lexical order.
    if (b->block_next != nullptr) chains.push_back(b->block_next);
    if (b->block_kind != block_kind_wrapped_loop ||
        ((b->block_flags2 & flag2_skip_with) != 0 && (b->block_flags2 & flag2_skip_any) != 0)) {
      if (b->block_inner != nullptr) chains.push_back(b->block_inner);
      continue;
    }
    // The blocks inside are not pushed: check_nest reaches the nested DO loops through the
    // statements.
    check_nest(b);
  }
}

}  // namespace

// Compares two paths from the top down, operator by operator, until both reach a reference. A
// difference in operator or member ends the comparison with false.
bool doloop_same_access_path(const expression_node* a, const expression_node* b) {
  while (a != nullptr && b != nullptr) {
    int32_t op = a->type_of_operation;
    if (op != b->type_of_operation) return false;
    // The symbols themselves are not compared. The callers here look up the symbol number first,
    // so both paths already belong to the same variable.
    if (is_ref(op)) return true;
    if (op == op_member) {
      const expression_node* ma = right_operand(a) ? a->right_node() : nullptr;
      const expression_node* mb = right_operand(b) ? b->right_node() : nullptr;
      // expr_match answers 0 for a match, so any other result means different members.
      if (ma == nullptr || mb == nullptr || expr_match(ma, mb, false, false, true, true, false, false) != 0)
        return false;
      a = left_operand(a) ? a->left_node() : nullptr;
      b = left_operand(b) ? b->left_node() : nullptr;
    } else if (op == op_deref || op == op_paren) {
      a = right_operand(a) ? a->right_node() : nullptr;
      b = right_operand(b) ? b->right_node() : nullptr;
    } else if (op == op_subscript) {
      // Only the arrays are followed and the subscripts are ignored: s.a[i] and s.a[j] count as
      // the same path, since i and j may be equal at run time.
      a = left_operand(a) ? a->left_node() : nullptr;
      b = left_operand(b) ? b->left_node() : nullptr;
    } else {
      return false;
    }
  }
  return a == nullptr && b == nullptr;
}

// Runs the check over the block tree under `root`. The thing types must be registered before the
// walk, as new_dv and push_record allocate from them.
void doloop_validate_phase(block_record* root) {
  st = validate_state{};
  st.dv_type = thing_register(cs("dv: symbol record"), sizeof(dv_symbol_record), 100);
  st.stack_type = thing_register(cs("do stack record"), sizeof(do_stack_record), 100);
  // One word more than the plain quotient, so that the highest symbol number has a bit: 64 symbols
  // need bit 64, which is in the third word.
  const auto words = static_cast<std::size_t>(sym_count() / 32 + 1);
  st.modified.assign(words, 0);
  st.scratch.assign(words, 0);
  walk_blocks(root);
  // The sets go, and deregistering the thing types frees every record.
  thing_deregister(st.dv_type);
  thing_deregister(st.stack_type);
  // The trees and the stack pointed to records that are now freed, so no pointer to them may stay
  // behind.
  st = validate_state{};
}

// The thing manager is reset on its own: the identifiers are only forgotten here.
void doloop_validate_reset() { st = validate_state{}; }

}  // namespace lor
