// Indvarsearch: the resolution of substituted pairs (see the header).
#include "induction/indvar_search.hpp"

#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

// Settles the substituted pairs of the unit's statements: of each pair one side stays, the old
// read on the left or the closed form on the right. The walk runs from the last statement back to
// the first, so the end of a loop opens a level, its head closes it, and reads already marked lie
// later in the text. Ordinary expressions go through resolve, with general_rule for pairs;
// subscripts in an open level and the right sides of induction updates go through classify, with
// class_rule. Both rules read the current statement, levels and definitions from the shared state
// st. At serial loop heads, initial-value copies left without a later read are deleted.
constexpr int32_t msg_initial_value_saved = 80154;
// general_rule clears these three together, on the current statement and on the definition, once
// it has kept the old read.
constexpr std::uint32_t induction_flags = stmt_flag_induction_update | stmt_flag_induction_use |
                                          stmt_flag_unconditional_def;

// Value classes of the class rule.
enum : int32_t { class_constant = 0, class_invariant = 1, class_linear = 2, class_array_linear = 3, class_other = 4 };

// One open loop or box. index is set just for the parallel loops whose head names an integer DO
// variable; serial loops and boxes push a level with index 0.
struct level_entry {
  int32_t index = 0;  // 0: none, or not of an integer type
  block_record* block = nullptr;
};

// A forward-substitution definition: base is the node under the subscripts of its left side, stmt
// the assignment itself, whose flags the rules read and clear.
struct definition_entry {
  expression_node* base = nullptr;
  statement_record* stmt = nullptr;
};

struct indsearch_state {
  // The level stack grows as deep as the nesting goes.
  std::vector<level_entry> levels;
  // Nearest definition first, because the list is built walking backward; find_definition relies
  // on that order.
  std::vector<definition_entry> definitions;
  // Kept apart from the list itself, since an empty list is a valid result and must not cause
  // another build.
  bool definitions_built = false;
  // True between the end and the head of a box or of parallel sections, in walk order. There the
  // rules test for a conflicting definition before the statement instead of using the definitions
  // list.
  bool in_box = false;
  // True while the walk is in the body of a concurrent serial-kind loop. It gives a search context
  // even with no level open.
  bool parallel_outer = false;
  statement_record* current = nullptr;
};
indsearch_state st;

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

bool level_open() { return !st.levels.empty(); }
bool search_context() { return level_open() || st.parallel_outer; }

expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

// The concurrent mark sits on the loop's head statement, so a block without a first statement
// counts as not concurrent.
bool block_is_concurrent(const block_record* b) {
  if (b == nullptr) return false;
  return b->block_first != nullptr && (b->block_first->stmt_marks & stmt_mark_concurrent) != 0;
}

// S's block or a block above it is a loop of kind 3, 4 or 5.
bool inside_parallel_kind(const block_record* b) {
  for (; b != nullptr; b = b->block_outer)
    if (b->block_kind >= block_kind_forall && b->block_kind <= block_kind_doall_group) return true;
  return false;
}

// --- Read-later marks (the symbol's first pass word). ---

bool read_later(int32_t symbol) { return symbol > 0 && sym_fetch(symbol)->pass_word_a != 0; }
// Runs after a statement's pairs are settled, so a read dropped with the losing side is not marked
// and cannot keep an initial-value copy alive.
void mark_reads(const expression_node* e) {
  if (e == nullptr) return;
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* x = stack.back();
    stack.pop_back();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    if (op == op_ref_use || op == op_ref_read) {
      const int32_t symbol = x->right_value();
      if (symbol > 0) sym_fetch(symbol)->pass_word_a = 1;
      // The right side of a read holds a symbol number, not a node, so the walk must not descend
      // into it.
      continue;
    }
    if (op_has_left(op)) stack.push_back(x->left_node());
    if (op_has_right(op)) stack.push_back(x->right_node());
  }
}

// --- Levels. ---

void push_level(const expression_node* cells, block_record* block) {
  // The entry is pushed even after an internal error, with index 0. The head will pop one level in
  // any case, and skipping the push would close an enclosing loop's level too early.
  level_entry entry;
  entry.block = block;
  if (cells != nullptr) {
    if (cells->type_of_operation != op_do_index) {
      internal_error("DO var missing");
    } else {
      const expression_node* ref = cells->left_node();
      if (ref == nullptr || ref->type_of_operation != op_ref_def) {
        internal_error("DO var not output var");
      } else {
        const int32_t symbol = ref->right_value();
        const int32_t type = sym_fetch(symbol)->type;
        if (type_is_integer(type)) entry.index = symbol;
      }
    }
  }
  st.levels.push_back(entry);
}
void close_level() {
  // The test for an open level matters: a serial loop outside parallel constructs pushed nothing
  // at its end, so its head must find nothing to pop.
  if (level_open()) st.levels.pop_back();
}
bool is_open_index(int32_t symbol) {
  for (const level_entry& l : st.levels)
    if (l.index != 0 && l.index == symbol) return true;
  return false;
}
bool is_open_block(const block_record* b) {
  for (const level_entry& l : st.levels)
    if (l.block == b) return true;
  return false;
}

// --- Definitions and conflicts. ---

expression_node* base_of(expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_subscript) e = e->left_node();
  return e;
}

bool is_head_kind(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while ||
         k == stmt_kind_begin_box;
}
bool is_end_kind(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_forall || k == stmt_kind_end_doall ||
         k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence || k == stmt_kind_end_do ||
         k == stmt_kind_end_box;
}

// Induction updates are excluded even when they carry the forward-substitution flag, so a pair is
// not matched to the update of its own variable.
bool is_fwdsub_definition(const statement_record* s) {
  return s->type_of_statement == stmt_kind_assignment && (s->stmt_flags & stmt_flag_fwdsub_definition) != 0 &&
         (s->stmt_flags & stmt_flag_induction_update) == 0 && s->stmt_expression != nullptr &&
         s->stmt_expression->type_of_operation == op_assign;
}

// Walks back from the current statement until as many heads have passed as there are open levels.
// With two levels open, definitions in the inner body and in the part of the outer body before the
// inner loop are listed, and the walk ends at the outer head. With no level open the list stays
// empty.
void build_definitions() {
  st.definitions.clear();
  st.definitions_built = true;
  int32_t count = static_cast<int32_t>(st.levels.size());
  for (statement_record* s = st.current; s != nullptr && count > 0; s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if (is_fwdsub_definition(s)) {
      expression_node* base = base_of(s->stmt_expression->left_node());
      if (base != nullptr) st.definitions.push_back({base, s});
    }
    if (is_head_kind(k)) {
      --count;
    } else if (is_end_kind(k) && s->block != nullptr && s->block->block_first != nullptr && s != st.current) {
      // Jumps over a loop that is already complete before this point. The step to lexical_pred
      // then leaves its head behind, so that head does not lower the count. The current statement
      // is exempt because its own level is not pushed until its expression is settled.
      s = s->block->block_first;
    }
  }
}

// Subscripts are left through their left side, parentheses and casts through their right side. The
// result is 0 when what remains is not a symbol reference.
int32_t base_symbol(const expression_node* e) {
  while (e != nullptr && (e->type_of_operation == op_subscript || e->type_of_operation == op_paren ||
                          e->type_of_operation == op_cast))
    e = e->type_of_operation == op_subscript ? e->left_node() : e->right_node();
  if (e == nullptr) return 0;
  const int32_t op = e->type_of_operation;
  return op >= op_ref_use && op <= op_ref_list ? e->right_value() : 0;
}

// Compares base symbols only, so a definition of one array element also answers for a read of
// another element of that array.
const definition_entry* find_definition(const expression_node* old) {
  if (!search_context()) return nullptr;
  // Built at the first query and kept until walk_statement finds no level open. Pointers into the
  // list therefore stay valid while nested pairs of one statement are settled.
  if (!st.definitions_built) build_definitions();
  const int32_t symbol = base_symbol(old);
  if (symbol == 0) return nullptr;
  for (const definition_entry& d : st.definitions)
    if (base_symbol(d.base) == symbol) return &d;
  return nullptr;
}

// Looks back from the current statement to the first statement of its block, testing definitions
// by their whole left side, not just the base symbol. Inner blocks are jumped over, so a
// definition inside one of them does not count.
bool conflicting_definition_precedes(const expression_node* old) {
  const statement_record* s = st.current;
  const block_record* b = s->block;
  if (b == nullptr) return false;
  for (const statement_record* x = s->lexical_pred; x != nullptr; x = x->lexical_pred) {
    if (is_fwdsub_definition(x) &&
        expr_match(x->stmt_expression->left_node(), old, false, true, true, false, false, false) == 0)
      return true;
    if (x == b->block_first) break;
    if (is_end_kind(x->type_of_statement) && x->block != nullptr && x->block != b && x->block->block_first != nullptr)
      x = x->block->block_first;
  }
  return false;
}

// Plain reads, constants and casts of them pass as cheap; a sum such as k + 1 or an element such
// as a(i) counts as expensive.
bool holds_expensive_operator(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if ((op >= op_add && op <= op_divide) || op_is_relational(op) || op == op_subscript) return true;
  return holds_expensive_operator(left_of(e)) || holds_expensive_operator(right_of(e));
}

block_record* innermost_parallel_loop(const statement_record* s) {
  block_record* b = s->block;
  // The head of a DOALL belongs to the block it opens, but its bounds are evaluated outside the
  // loop, so the search starts one block further out.
  if (b != nullptr && s->type_of_statement == stmt_kind_doall) b = b->block_outer;
  for (; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_doall || b->block_kind == block_kind_doall_group) return b;
  return nullptr;
}

bool list_names(const expression_node* list, int32_t symbol) {
  for (const expression_node* e = list; e != nullptr && e->type_of_operation == op_list; e = e->right_node()) {
    const expression_node* item = e->left_node();
    if (item != nullptr && base_symbol(item) == symbol) return true;
  }
  return false;
}


// The node in the slot replaced by one of its operands, the other freed.
void replace_by_operand(expr_word* slot, bool keep_right) {
  expression_node* e = slot->node();
  expression_node* keep = keep_right ? e->right_node() : e->left_node();
  expression_node* drop = keep_right ? e->left_node() : e->right_node();
  // Both operands are detached before the node is freed, so that the kept one outlives it.
  // Afterwards the caller's pointers to the old node and to the dropped side are dead and must be
  // read again from the slot.
  e->left.clear();
  e->right.clear();
  expr_free_node(e);
  expr_dispose(drop);
  slot->set_node(keep);
}

bool resolve(expr_word* slot);
int32_t classify(expr_word* slot, int32_t& size);

// Settles a pair outside the class rule. The closed form is taken when the definition or a box
// demands it, when it shrinks to a plain read or constant, or when it reads an iteration number
// outside subscripts in a search context. Otherwise the old read stays. The answer has the meaning
// of resolve's.
bool general_rule(expr_word* slot) {
  expression_node* pair = slot->node();
  const expression_node* old = pair->left_node();
  expression_node* value = pair->right_node();
  statement_record* s = st.current;
  bool keep = false;
  bool must = false;
  const definition_entry* d = nullptr;
  // With ipa_mode set, a call on the old side stays whatever the closed form looks like.
  if (switch_block.ipa_mode != 0 && old != nullptr && old->type_of_operation == op_call) keep = true;
  if (!keep) {
    if (!st.in_box) {
      d = find_definition(old);
      if (d != nullptr) {
        if ((d->stmt->stmt_flags & stmt_flag_induction_use) != 0) {
          if ((d->stmt->stmt_flags & stmt_flag_unconditional_def) != 0) {
            keep = true;
            // The first pair that meets a definition with both flags keeps the old read, and the
            // flag is cleared to record that.
            d->stmt->stmt_flags &= ~stmt_flag_unconditional_def;
          } else if (inside_parallel_kind(d->stmt->block)) {
            must = true;
          }
        }
        // Overrides must: an expensive closed form leaves the old read in place even if the flags
        // above asked for the value, because the taking branch is entered only while keep is
        // false.
        if (holds_expensive_operator(value)) {
          keep = true;
          d->stmt->stmt_flags &= ~stmt_flag_unconditional_def;
        }
      }
    } else if (conflicting_definition_precedes(old)) {
      keep = true;
    } else {
      must = true;
    }
  }
  if (!keep) {
    bool take = must || st.in_box;
    // True when the closed form has shrunk to a plain read or a constant. Settling may put another
    // node in the slot, which is why value is read again on the next line.
    if (!take) take = resolve(pair->right_slot());
    value = pair->right_node();
    int32_t c = 0;
    // resolve answers false for an operator node, yet the value may still be constant, as 2 + 3
    // is.
    if (!take && expr_constant_value(value, c, 0)) {
      expression_node* v = value;
      pair->set_right_node(expr_take_simplified(v));
      take = true;
    }
    if (!take && search_context() && indsearch_has_iteration_outside_subscripts(value)) take = true;
    if (take) {
      s->stmt_flags |= stmt_flag_restructured;
      replace_by_operand(slot, true);
      // The closed form may hold pairs of its own, not yet settled when must or in_box skipped the
      // call above. The slot now holds the value, so this reaches them.
      resolve(slot);
      return false;
    }
  }
  // The kept read still depends on its definition inside the loop, so the defined variable is
  // entered in the local list of the innermost DOALL or DOALL group.
  if (level_open() && d != nullptr) {
    const int32_t symbol = base_symbol(d->stmt->stmt_expression->left_node());
    block_record* loop = innermost_parallel_loop(s);
    if (symbol > 0 && loop != nullptr) indsearch_add_local(symbol, loop);
  }
  s->stmt_flags &= ~induction_flags;
  if (d != nullptr) d->stmt->stmt_flags &= ~induction_flags;
  replace_by_operand(slot, false);
  // The old side may itself be a pair; its answer is passed up, so an enclosing pair whose value
  // came down to a plain read is taken.
  return resolve(slot);
}

// Settles the pairs below the slot and may replace the slot's node. The answer is true just when a
// plain read or a constant is left; general_rule uses it to tell a cheap closed form.
bool resolve(expr_word* slot) {
  expression_node* e = slot->node();
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use:
    case op_constant:
      return true;
    case op_subscript: {
      if (!level_open()) {
        resolve(e->left_slot());
        resolve(e->right_slot());
        return false;
      }
      expression_node* x = e;
      // In an open level each subscript of the chain is settled by class, which favours forms
      // linear in an open index. The chain runs through the left sides; the base at its end is
      // settled by the general rule.
      while (x != nullptr && x->type_of_operation == op_subscript) {
        int32_t size = 0;
        classify(x->right_slot(), size);
        if (x->left_node() == nullptr || x->left_node()->type_of_operation != op_subscript) {
          resolve(x->left_slot());
          break;
        }
        x = x->left_node();
      }
      return false;
    }
    case op_conditional_assignment:
      replace_by_operand(slot, false);
      return resolve(slot);
    case op_transparent_typed:
      if (level_open()) st.current->stmt_flags |= stmt_flag_restructured;
      // Inside a level the right side stays, outside one the left. The choice depends on the level
      // open now, so it must be made before the walk moves past the loop head.
      replace_by_operand(slot, level_open());
      return resolve(slot);
    case op_substituted_pair:
      return general_rule(slot);
    default:
      break;
  }
  // Only the right side of a reduction node is walked.
  if (op == op_reduction) {
    if (op_has_right(op) && e->right.is_set()) resolve(e->right_slot());
    return false;
  }
  if (op_has_left(op) && e->left.is_set()) resolve(e->left_slot());
  if (op_has_right(op) && e->right.is_set()) resolve(e->right_slot());
  return false;
}

// Settles a pair by comparing the classes and sizes of both sides, and returns the class and size
// of the one that stays. Both sides are classified first, which also settles pairs nested in them;
// old and value must be read after that.
int32_t class_rule(expr_word* slot, int32_t& size) {
  expression_node* pair = slot->node();
  statement_record* s = st.current;
  int32_t so = 0, sv = 0;
  const int32_t co = classify(pair->left_slot(), so);
  const int32_t cv = classify(pair->right_slot(), sv);
  const expression_node* old = pair->left_node();
  const expression_node* value = pair->right_node();
  const bool p = inside_parallel_kind(s->block);
  bool take = false;
  if (switch_block.ipa_mode != 0 && old != nullptr && old->type_of_operation == op_call) {
    take = false;
  } else if (st.in_box) {
    // In a box the closed form wins unless a definition of the old side stands earlier in the same
    // block.
    take = !conflicting_definition_precedes(old);
  } else if (!p && !st.parallel_outer) {
    // Outside parallel loops and concurrent loops the old read stays.
    take = false;
  } else {
    const definition_entry* d = find_definition(old);
    if (d != nullptr) {
      const std::uint32_t f = d->stmt->stmt_flags;
      if ((f & stmt_flag_induction_use) != 0 && (f & stmt_flag_unconditional_def) != 0) {
        // Clearing the flag makes this a one-time refusal: a later pair with the same definition
        // passes this test and can take its value through the branches below.
        d->stmt->stmt_flags &= ~stmt_flag_unconditional_def;
        take = false;
      } else if ((f & stmt_flag_induction_use) != 0 && p) {
        take = true;
      } else if (holds_expensive_operator(value)) {
        d->stmt->stmt_flags &= ~stmt_flag_unconditional_def;
        take = false;
      } else {
        take = p;
      }
    } else if (co == cv) {
      // Equal classes are decided by size, and a tie keeps the old read. An invariant n of size 1
      // against n + 1 of size 3 stays n.
      take = sv < so;
    } else if (co == class_linear) {
      take = false;
    } else if (cv == class_linear) {
      // A read of k, not an open index, is invariant with size 1. Its closed form 2 * i + 1, with
      // i open, is linear with size 5, and is taken despite its size.
      take = true;
    } else {
      take = cv <= co || p;
    }
  }
  if (take) {
    s->stmt_flags |= stmt_flag_restructured;
    replace_by_operand(slot, true);
    size = sv;
    return cv;
  }
  replace_by_operand(slot, false);
  size = so;
  return co;
}

// Returns how the expression varies with the open levels and counts its size. The classes are
// ordered from constant to other, so the larger number of two operands is the class of their sum.
// Nodes in the slot may be replaced, because pairs are settled on the way; even where a result is
// already certain, the operands are visited for that reason.
int32_t classify(expr_word* slot, int32_t& size) {
  expression_node* e = slot->node();
  size = 0;
  if (e == nullptr) return class_other;
  const int32_t op = e->type_of_operation;
  int32_t sl = 0, sr = 0;
  switch (op) {
    case op_ref_use:
    case op_ref_def:
    case op_ref_read: {
      size = 1;
      const int32_t symbol = e->right_value();
      // A scalar that is not an open index counts as invariant, even if the loop assigns it.
      if (is_open_index(symbol)) return class_linear;
      const symbol_record* sym = symbol > 0 ? sym_fetch(symbol) : nullptr;
      if (sym != nullptr && sym->symbol_class == sym_class_constant && (sym->flags & flag_value_known) != 0 &&
          type_is_integer(e->type))
        return class_constant;
      return class_invariant;
    }
    case op_constant:
      size = 1;
      return class_constant;
    case op_tripcount:
    case op_loop_tt:
    case op_raw_tripcount:
      size = 1;
      return class_invariant;
    case op_loop_index:
      size = 1;
      // The iteration number of a loop that is not open does not vary within the open levels, so
      // it is invariant here.
      return is_open_block(e->left_block()) ? class_linear : class_invariant;
    case op_unary_plus:
    case op_paren: {
      const int32_t c = classify(e->right_slot(), sr);
      size = 1 + sr;
      return c;
    }
    case op_negate:
    case op_cast: {
      const int32_t c = classify(e->right_slot(), sr);
      size = 1 + sr;
      // Array-linear becomes other under a negation or cast, while parentheses and unary plus pass
      // it through unchanged.
      return c <= class_linear ? c : class_other;
    }
    case op_add:
    case op_subtract: {
      const int32_t a = classify(e->left_slot(), sl);
      const int32_t b = classify(e->right_slot(), sr);
      size = 1 + sl + sr;
      return a <= class_linear && b <= class_linear ? (a > b ? a : b) : class_other;
    }
    case op_multiply: {
      const int32_t a = classify(e->left_slot(), sl);
      const int32_t b = classify(e->right_slot(), sr);
      size = 1 + sl + sr;
      // One factor must be free of open indices: n * i is linear, i * i is other.
      if (a <= class_invariant && b <= class_linear) return a > b ? a : b;
      if (a == class_linear && b <= class_invariant) return class_linear;
      return class_other;
    }
    case op_divide:
    case op_power: {
      const int32_t a = classify(e->left_slot(), sl);
      const int32_t b = classify(e->right_slot(), sr);
      size = 1 + sl + sr;
      // An open index in either operand makes a quotient or power other, so i / 2 is not linear.
      return a <= class_invariant && b <= class_invariant ? (a > b ? a : b) : class_other;
    }
    case op_subscript: {
      int32_t count = 0;
      int32_t total = 1;
      expression_node* x = e;
      while (x != nullptr && x->type_of_operation == op_subscript) {
        int32_t s1 = 0;
        const int32_t c = classify(x->right_slot(), s1);
        total += s1 + 1;
        if (c == class_linear || c == class_array_linear) count += 1;
        // Ten puts the count beyond one at once, so a single subscript of class other makes the
        // element other. a(i, n) with i open counts 1 and is array-linear with size 1 + 2 + 2 = 5;
        // a(i, j) with both open counts 2 and is other.
        if (c == class_other) count += 10;
        if (x->left_node() == nullptr || x->left_node()->type_of_operation != op_subscript) {
          int32_t s2 = 0;
          // The base is visited to settle pairs in it; its class and size are not used.
          classify(x->left_slot(), s2);
          break;
        }
        x = x->left_node();
      }
      size = total;
      return count == 0 ? class_invariant : count == 1 ? class_array_linear : class_other;
    }
    case op_intrinsic_call: {
      const int32_t code = e->left_value();
      const int32_t c = classify(e->right_slot(), sr);
      size = sr;
      // These three conversions keep a linear argument linear. The left side of a call holds the
      // intrinsic's code, not a node.
      if (code == intrinsic_int || code == intrinsic_real || code == intrinsic_dble) {
        size = 1 + sr;
        return c <= class_linear ? c : class_other;
      }
      return class_other;
    }
    case op_list: {
      const int32_t a = classify(e->left_slot(), sl);
      if (e->right.is_set()) classify(e->right_slot(), sr);
      size = sl + sr;
      return a;
    }
    case op_transparent_typed:
      replace_by_operand(slot, true);
      st.current->stmt_flags |= stmt_flag_restructured;
      return classify(slot, size);
    case op_substituted_pair:
      return class_rule(slot, size);
    default:
      break;
  }
  if (op_has_left(op) && e->left.is_set()) classify(e->left_slot(), sl);
  if (op_has_right(op) && e->right.is_set()) classify(e->right_slot(), sr);
  size = 1 + sl + sr;
  return class_other;
}

// --- The walk. ---

bool is_induction_update(const statement_record* s) {
  if (!search_context() || s->type_of_statement != stmt_kind_assignment) return false;
  if ((s->stmt_flags & stmt_flag_induction_update) != 0) return true;
  if ((s->stmt_flags & stmt_flag_writes_temporary) == 0) return false;
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* base = base_of(e->left_node());
  if (base == nullptr || base->type_of_operation != op_ref_def) return false;
  const int32_t symbol = base->right_value();
  // An expansion temporary without a later read is treated like an update. This asks read_later
  // before the statement's own reads are marked, so a read on its right side does not count.
  return (sym_fetch(symbol)->flags & flag_expansion) != 0 && !read_later(symbol);
}

// The variable an initial-value copy stores, directly or as the base of a subscript.
int32_t copy_target(const statement_record* t) {
  const expression_node* e = t->stmt_expression;
  if (t->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) return 0;
  const expression_node* base = base_of(e->left_node());
  return base != nullptr && base->type_of_operation == op_ref_def ? base->right_value() : 0;
}

statement_record* nearest_flow_lexical_pred(statement_record* s) {
  statement_record* x = s->lexical_pred;
  while (x != nullptr && x->type_of_statement >= stmt_kind_entry_heading) x = x->lexical_pred;
  return x;
}

// Follows the first flow predecessor back from a loop head over the initial-value copies. In
// delete mode copies without a later read are removed and the others reported; without it each
// copy found is reported and kept. Deleting needs a head with at least two predecessors.
void clean_up_before(statement_record* head, bool delete_mode) {
  if (delete_mode && head->flow_pred_count < 2) return;
  if (head->flow_pred_count < 1) return;
  statement_record* t = head->flow_preds[0];
  // The step limit ends the walk if the flow links form a cycle.
  for (int32_t guard = 0; t != nullptr && guard < 1000000; ++guard) {
    const int32_t k = t->type_of_statement;
    if (k == stmt_kind_else_if || k == stmt_kind_else || (k >= stmt_kind_enddo && k <= stmt_kind_end_do_recurrence) ||
        k == stmt_kind_end_do)
      break;
    // A label is passed only when its first predecessor is the statement just before it in the
    // text, so the walk does not follow a jump elsewhere.
    if (k == stmt_kind_target && (t->flow_pred_count < 1 || t->flow_preds[0] != nearest_flow_lexical_pred(t))) break;
    // The next statement is found before the copy is handled, because t may be deleted below.
    statement_record* next = nullptr;
    if (k == stmt_kind_end_if)
      next = nearest_flow_lexical_pred(t);
    else
      next = t->flow_pred_count == 1 ? t->flow_preds[0] : nullptr;
    const bool straight = t->flow_pred_count == 1 || k == stmt_kind_end_if;
    if ((t->stmt_flags & stmt_flag_induction_initial) != 0) {
      const int32_t v = copy_target(t);
      // A copy whose target cannot be named as a variable yields 0 and is kept.
      if (delete_mode && v > 0 && !read_later(v)) {
        expr_dispose(t->stmt_expression);
        delete_statement(t);
      } else {
        msg_report_stmt(msg_initial_value_saved, t);
      }
    }
    if (!straight) break;
    t = next;
  }
}

bool contains_parallel_kind_loop(const block_record* b) {
  if (b->block_kind >= block_kind_forall && b->block_kind <= block_kind_recurrence) return true;
  for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next)
    if (contains_parallel_kind_loop(c)) return true;
  return false;
}

// The expression is settled before the switch changes the levels. A head is therefore handled with
// its own level still open, and an end statement before its level is pushed.
void walk_statement(statement_record* s) {
  st.current = s;
  current_unit_globals.current_statement = s;
  // Outside the levels the definitions found for one statement do not hold for the next, so the
  // list is dropped.
  if (!level_open()) {
    st.definitions.clear();
    st.definitions_built = false;
  }
  if (s->stmt_expression != nullptr) {
    if (is_induction_update(s) && s->stmt_expression->type_of_operation == op_assign) {
      expression_node* e = s->stmt_expression;
      resolve(e->left_slot());
      int32_t size = 0;
      classify(e->right_slot(), size);
      // The variable an update writes inside a concurrent loop is private to each iteration.
      if ((s->stmt_flags & stmt_flag_induction_update) != 0) {
        block_record* loop = innermost_parallel_loop(s);
        const int32_t symbol = base_symbol(e->left_node());
        if (loop != nullptr && symbol > 0 && level_open()) indsearch_add_local(symbol, loop);
      }
    } else {
      // The statement keeps a bare pointer, while the rules replace nodes through a slot; a local
      // slot carries the expression and the possibly new root is stored back.
      expr_word slot;
      slot.set_node(s->stmt_expression);
      resolve(&slot);
      s->stmt_expression = slot.node();
    }
    mark_reads(s->stmt_expression);
  }
  block_record* b = s->block;
  switch (s->type_of_statement) {
    case stmt_kind_do:
    case stmt_kind_do_while:
      close_level();
      if (block_is_concurrent(b)) st.parallel_outer = false;
      clean_up_before(s, true);
      break;
    case stmt_kind_enddo:
    case stmt_kind_end_do:
      // A serial loop counts as a level just when it lies inside one already open. Its head pops
      // under the same condition, so pushes and pops stay balanced.
      if (level_open()) push_level(nullptr, b);
      if (block_is_concurrent(b)) st.parallel_outer = true;
      break;
    case stmt_kind_forall:
    case stmt_kind_forall2:
    case stmt_kind_doall:
    case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence:
      close_level();
      clean_up_before(s, false);
      break;
    case stmt_kind_end_forall:
    case stmt_kind_end_doall:
    case stmt_kind_end_do_reduction:
    case stmt_kind_end_do_recurrence:
      // The end statement fetches the DO variable from the head's expression, since the walk
      // reaches the body before the head.
      push_level(b != nullptr && b->block_first != nullptr ? b->block_first->stmt_expression : nullptr, b);
      break;
    case stmt_kind_parallel_sections:
      st.in_box = false;
      break;
    case stmt_kind_end_parallel_sections:
      st.in_box = true;
      break;
    case stmt_kind_begin_box:
      st.in_box = false;
      close_level();
      break;
    case stmt_kind_end_box:
      st.in_box = true;
      // A box opens a level of its own when it lies in one or holds a parallel loop at some depth;
      // that level has no index.
      if (level_open() || (b != nullptr && contains_parallel_kind_loop(b))) push_level(nullptr, b);
      break;
    default:
      break;
  }
}

}  // namespace

// Stops at subscripts: i# + 1 answers true, a(i#) false.
bool indsearch_has_iteration_outside_subscripts(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_loop_index) return true;
  if (op == op_subscript) return false;
  return indsearch_has_iteration_outside_subscripts(left_of(e)) ||
         indsearch_has_iteration_outside_subscripts(right_of(e));
}

// Adds the symbol to the loop's local list unless it is already there, creating the local cell on
// the head if there is none. Without a loop or its head, or with a symbol of 0 or less, nothing
// happens.
void indsearch_add_local(int32_t symbol, block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr || symbol <= 0) return;
  statement_record* head = loop->block_first;
  // Built before the search, so the path that finds the symbol already listed has to dispose of
  // it.
  expression_node* entry = expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, nullptr);
  expression_node* last = nullptr;
  expression_node* before_last = nullptr;
  // The cells of a head are chained through their right sides; last and before_last trail the scan
  // so that a new cell can be linked in without a second pass.
  for (expression_node* c = head->stmt_expression; c != nullptr; c = right_of(c)) {
    if (c->type_of_operation == op_do_local) {
      expression_node* list = c->left_node();
      if (list_names(list, symbol)) {
        expr_dispose(entry);
        return;
      }
      if (list == nullptr) {
        c->set_left_node(entry);
        return;
      }
      expression_node* tail = list;
      while (tail->right_node() != nullptr) tail = tail->right_node();
      tail->set_right_node(entry);
      return;
    }
    before_last = last;
    last = c;
  }
  expression_node* cell = expr_make_op(entry, op_do_local, nullptr);
  if (last == nullptr) {
    head->stmt_expression = cell;
  } else if (last->type_of_operation == op_do_reduction) {
    // A reduction cell at the end of the chain stays last, so the local cell goes in front of it.
    // If the reduction is the only cell, the local cell becomes the head's expression.
    cell->set_right_node(last);
    if (before_last == nullptr)
      head->stmt_expression = cell;
    else
      before_last->set_right_node(cell);
  } else {
    last->set_right_node(cell);
  }
}

void indvar_search_phase() {
  st = indsearch_state{};
  // read_later takes a zero pass_word_a to mean that no read was seen yet in this walk, so the
  // marks must start clear.
  sym_new_generation(0, 0, 0);
  statement_record* s = current_unit_globals.last_statement;
  while (s != nullptr) {
    walk_statement(s);
    // Read after the statement is handled, because cleaning up at a loop head may delete
    // statements in front of it.
    s = s->lexical_pred;
  }
  // Drops the node and statement pointers held in the state, so none outlive the walk of this
  // unit.
  st = indsearch_state{};
}

void indvar_search_module_reset() { st = indsearch_state{}; }

}  // namespace lor
