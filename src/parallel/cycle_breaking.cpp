/*
 * Takes the ring of dependent statements that starts at a head item and decides whether it may
 * count as broken. dep_break_cycles copies its arguments into one shared state, gathers the ring's
 * members and the arcs between them that qualify as candidates, and then runs tests on that state
 * until one succeeds. The tests take no arcs as parameters, so the state must be filled before
 * they run, and the candidate list must not be empty. Success clears the members' next links. Only
 * the question test also hands a result back through the caller's question word.
 */
#include "parallel/cycle_breaking.hpp"

#include <algorithm>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_tests.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/question_matching.hpp"
#include "symbolic/questions.hpp"

namespace lor {

namespace {

// Test E gives up beyond this many candidate arcs; exactly 10 are still tried.
constexpr int32_t max_question_candidates = 10;
constexpr std::uint32_t asserted_property = 4;

// Working storage shared by the functions below. There is a single instance, so a second call
// started inside a running one would overwrite its members, marks and candidates. The vectors are
// refilled at the start of a call and keep their contents after it.
struct breakcycle_state {
  // The call under way.
  int32_t head = 0;
  loop_nest_tree* tree = nullptr;
  // Tree entries, not depths: the range runs from inner through the parent links up to and
  // including outer.
  int32_t inner = 0;
  int32_t outer = 0;
  int32_t first_item = 0;  // the outer loop's items
  int32_t last_item = 0;
  // The list test E is building, 0 when there is none. It stays positive here; the sign that means
  // "negated" is put only on the caller's question word.
  int32_t question_list = 0;
  std::vector<const dependence_arc*> candidates;  // newest first
  std::vector<int32_t> members;                   // in cycle order from the head
  std::vector<std::uint8_t> member_mark;          // index: item; 1 for a member
  std::vector<std::uint8_t> depth_marks;          // index: loop depth in the nest
  // The outer loop's level, which is slot 0 of depth_marks. With the outer loop at level 2 and the
  // inner one at level 4 there are three slots, and the loop at level 3 owns slot 1.
  int32_t min_depth = 0;
};
breakcycle_state& bc() {
  static breakcycle_state s;
  return s;
}

// Gives 0 both for an item without a cycle node and for a lone member, so either ends a walk along
// the ring.
int32_t next_member(int32_t item) {
  const full_cycle_node* n = full_cycle_node_of(item);
  return n != nullptr ? n->next : 0;
}

// Needs the tree of the call under way and an entry that exists in it; dep_break_cycles checks
// both ends of the range before anything gets here.
const full_loop_record& record(int32_t entry) { return bc().tree->entry(entry); }

// The block depth selects a level in an arc's direction word, while depth_marks is indexed by the
// record's own level. The two numbers come from different fields and must not be swapped.
int32_t nest_level(int32_t entry) {
  const block_record* b = record(entry).loop;
  return b != nullptr ? b->block_depth : 0;
}

statement_record* statement_of(int32_t item) {
  const dependence_item* it = dep_item(item);
  return it != nullptr ? it->item_statement : nullptr;
}

// Yields null for anything but an assignment statement whose root is the assign operator. Tests A,
// C and D treat that null as failure, so an unusual statement keeps the cycle.
expression_node* assignment_of(int32_t item) {
  statement_record* s = statement_of(item);
  if (s == nullptr || s->type_of_statement != stmt_kind_assignment) return nullptr;
  expression_node* e = s->stmt_expression;
  return e != nullptr && e->type_of_operation == op_assign ? e : nullptr;
}

// The loops of the range, inner first.
std::vector<int32_t> range_loops() {
  breakcycle_state& st = bc();
  std::vector<int32_t> out;
  // The outer entry is pushed before the walk stops, so a range with inner equal to outer yields
  // that one loop.
  for (int32_t e = st.inner; e != 0 && st.tree->has_entry(e); e = record(e).parent) {
    out.push_back(e);
    if (e == st.outer) break;
  }
  return out;
}

// Looks for writes anywhere in the graph, which is stricter than breakcycle_not_written_in_loop:
// one write outside the range already makes the symbol fail here.
bool symbol_unwritten(int32_t symbol) { return symbol > 0 && dep_symbol_write_atoms(symbol) == nullptr; }

void clear_depth_marks() {
  breakcycle_state& st = bc();
  std::fill(st.depth_marks.begin(), st.depth_marks.end(), 0);
}

// Meaningful only after clear_depth_marks and the marking of one reference; marks left from an
// earlier reference would count too.
bool every_depth_marked() {
  for (std::uint8_t m : bc().depth_marks)
    if (m == 0) return false;
  return true;
}

// Marks the depth of every loop of the range whose index term (sdi# or i#) the index expression
// holds; true when one was marked. An explicit stack keeps long sums off the call stack.
bool breakcycle_mark_index_loops(const expression_node* node) {
  breakcycle_state& st = bc();
  const std::vector<int32_t> loops = range_loops();
  bool marked = false;
  std::vector<const expression_node*> stack{node};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_loop_sdi || op == op_loop_index) {
      for (int32_t e : loops) {
        // Loops are matched by block identity, so an index term of a loop outside the range marks
        // nothing and does not make the result true.
        if (record(e).loop != n->left_block()) continue;
        const int32_t d = record(e).level - st.min_depth;
        if (d >= 0 && d < static_cast<int32_t>(st.depth_marks.size())) {
          st.depth_marks[static_cast<std::size_t>(d)] = 1;
          marked = true;
        }
      }
      // An index term is a leaf for this walk: its left field holds a block, not an expression.
      continue;
    }
    if (op_has_right(op) && indexexpr_valid(n->right_node())) stack.push_back(n->right_node());
    if (op_has_left(op) && indexexpr_valid(n->left_node())) stack.push_back(n->left_node());
  }
  return marked;
}

// Whether nothing that the expression reads is written between the outer loop's first and last
// item.
bool breakcycle_not_written_in_loop(const expression_node* e) {
  const breakcycle_state& st = bc();
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_list) {
      // Items are compared by number with the inclusive span of the outer loop, so a write by a
      // statement that is not a member of the cycle counts as well.
      for (const expression_node* w = dep_symbol_write_atoms(n->right_value()); w != nullptr; w = dep_atom_next(w)) {
        const int32_t item = dep_atom_item(w);
        if (item >= st.first_item && item <= st.last_item) return false;
      }
      continue;
    }
    if (op_has_left(op)) stack.push_back(n->left_node());
    if (op_has_right(op)) stack.push_back(n->right_node());
  }
  return true;
}

// Accepts a constant or a plain use of a symbol that is a constant, an enumerator or never written
// in the graph. Null is refused, so a missing subscript makes index_array_reference fail.
bool breakcycle_invariant_operand(const expression_node* e) {
  if (e == nullptr) return false;
  if (e->type_of_operation == op_constant) return true;
  if (e->type_of_operation != op_ref_use) return false;
  const int32_t s = e->right_value();
  const symbol_record* r = s > 0 && s <= sym_count() ? sym_fetch(s) : nullptr;
  if (r == nullptr) return false;
  return r->symbol_class == sym_class_constant || (r->flags & flag_enumerator) != 0 || symbol_unwritten(s);
}

bool is_index_term(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_loop_sdi || e->type_of_operation == op_loop_index);
}

// A reference to an index array: subscript levels down to a variable, every subscript an index
// term, an index term plus an invariant operand, or an invariant operand; every index term of one
// loop. The array's symbol goes to `array`.
bool index_array_reference(const expression_node* e, int32_t& array) {
  const block_record* loop = nullptr;
  bool consistent = true;
  auto term = [&](const expression_node* t) {
    // The first index term fixes the loop and later ones must name the same block. With i and j
    // from different loops, ix(i, i+k) stays consistent and ix(i, j) does not.
    if (loop != nullptr && t->left_block() != loop) consistent = false;
    loop = t->left_block();
  };
  const expression_node* n = e;
  if (n == nullptr || n->type_of_operation != op_subscript) return false;
  // Goes from the outermost subscript level down the left links to the variable. For an invariant
  // k, ix(i+k, 3) is accepted; ix(2*i) is refused because a product is neither an index term, a
  // sum nor an invariant operand.
  for (; n != nullptr && n->type_of_operation == op_subscript; n = n->left_node()) {
    const expression_node* s = n->right_node();
    if (is_index_term(s)) {
      term(s);
    } else if (s != nullptr && s->type_of_operation == op_add) {
      const expression_node* l = s->left_node();
      const expression_node* r = s->right_node();
      if (is_index_term(l) && breakcycle_invariant_operand(r))
        term(l);
      else if (is_index_term(r) && breakcycle_invariant_operand(l))
        term(r);
      else
        return false;
    } else if (!breakcycle_invariant_operand(s)) {
      return false;
    }
  }
  if (n == nullptr || n->type_of_operation != op_ref_use) return false;
  // Set as soon as the shape fits, even when the result is false because two loops were mixed, so
  // the caller must look at the result first.
  array = n->right_value();
  return consistent;
}

// Test A.
bool breakcycle_identical_stores() {
  breakcycle_state& st = bc();
  // A flow or anti arc would mean that some read depends on the order of the stores, and equal
  // stored values say nothing about that.
  for (const dependence_arc* a : st.candidates)
    if ((a->kind_state & dep_kind_output) == 0) return false;
  const expression_node* value = nullptr;
  for (std::size_t k = 0; k < st.members.size(); ++k) {
    const expression_node* e = assignment_of(st.members[k]);
    if (e == nullptr) return false;
    if (k == 0) {
      value = e->right_node();
      // Checked once, on the first member; the others only have to match that value, and
      // expr_match gives 0 for a match.
      if (!breakcycle_constant_test(value)) return false;
    } else if (expr_match(value, e->right_node(), false, false, false, false, false, false) != 0) {
      return false;
    }
    const expression_node* target = e->left_node();
    if (target == nullptr || target->type_of_operation != op_subscript) return false;
    // Cleared for each member, because every store must mention all the loops by itself. In a nest
    // over i and j, a(i,j) = 0 marks both slots, while a(i) = 0 leaves the slot of j empty and
    // fails the test.
    clear_depth_marks();
    for (const expression_node* level = target; level != nullptr && level->type_of_operation == op_subscript;
         level = level->left_node()) {
      const expression_node* index = indexexpr_of_subscript(level);
      // An unusable index ends the scan of the levels, but the marks set so far still count.
      if (!indexexpr_valid(index)) break;
      breakcycle_mark_index_loops(index);
    }
    if (!every_depth_marked()) return false;
  }
  return true;
}

// The block of the item at which a reference is an atom.
block_record* atom_block(const expression_node* ref) {
  const dependence_item* it = dep_item(dep_atom_item(ref));
  return it != nullptr ? it->item_block : nullptr;
}

// The pseudo references stand for no real variable in the statement, so no base symbol can be
// taken from them.
bool pseudo_or_missing(const expression_node* ref) {
  const dependence_arc_state& as = dep_arcs();
  return ref == nullptr || ref == as.io_pseudo_reference || ref == as.call_pseudo_reference;
}

// Test B.
bool breakcycle_asserted_symbol() {
  breakcycle_state& st = bc();
  const dependence_arc* a = st.candidates.front();
  // An output arc from an item to itself is refused before the assertion is even asked for.
  if (a->source_item == a->sink_item && (a->kind_state & dep_kind_output) != 0) return false;
  if (pseudo_or_missing(a->sink_ref) || pseudo_or_missing(a->source_ref)) return false;
  const int32_t s = expr_base_symbol_deep(a->source_ref);
  block_record* b0 = atom_block(a->source_ref);
  if (switch_block.assertions_on == 0 || !asksym_query_property(s, asserted_property, b0, false, 1)) return false;
  for (std::size_t k = 1; k < st.candidates.size(); ++k) {
    const dependence_arc* b = st.candidates[k];
    if (b->source_ref == nullptr || expr_base_symbol_deep(b->source_ref) != s) return false;
    block_record* bb = atom_block(b->source_ref);
    if (bb != b0 && asksym_query_property(s, asserted_property, bb, false, 1)) return false;
  }
  return true;
}

// Test C.
bool breakcycle_self_copy() {
  breakcycle_state& st = bc();
  if (st.candidates.size() != 1) return false;
  const dependence_arc* a = st.candidates.front();
  if (a->source_item != a->sink_item || (a->kind_state & dep_kind_flow) == 0) return false;
  const expression_node* e = assignment_of(a->source_item);
  if (e == nullptr) return false;
  const expression_node* l = e->left_node();
  const expression_node* r = e->right_node();
  while (l != nullptr && r != nullptr) {
    const int32_t rop = r->type_of_operation;
    if (l->type_of_operation == op_ref_def && rop == op_ref_use) return l->right_value() == r->right_value();
    if (rop == op_paren || rop == op_unary_plus) {
      r = r->right_node();
    } else if (rop == op_subscript) {
      if (!breakcycle_not_written_in_loop(r->right_node())) return false;
      if (l->type_of_operation != op_subscript) return false;
      l = l->left_node();
      r = r->left_node();
    } else {
      return false;
    }
  }
  return false;
}

// Test D.
bool breakcycle_single_statement(bool& scalar) {
  breakcycle_state& st = bc();
  for (const dependence_arc* a : st.candidates) {
    // With the check for a lone member below, this leaves only arcs from the head to itself. Of
    // those, just the ones that carry the output kind pass.
    if (a->sink_item != st.head) return false;
    if ((a->kind_state & dep_kind_output) == 0 && a->source_item == a->sink_item) return false;
  }
  if (next_member(st.head) != 0) return false;
  const expression_node* e = assignment_of(st.head);
  if (e == nullptr) return false;
  const expression_node* target = e->left_node();
  if (target == nullptr || target->type_of_operation != op_subscript) {
    // The flag lets the caller report reason 10 instead of 5. This path ignores the number of
    // loops in the range and the concurrency switch.
    scalar = true;
    return true;
  }
  if (st.inner != st.outer) return false;
  clear_depth_marks();
  const expression_node* found = nullptr;
  for (const expression_node* level = target; level != nullptr && level->type_of_operation == op_subscript;
       level = level->left_node()) {
    const expression_node* index = indexexpr_of_subscript(level);
    if (!indexexpr_valid(index)) break;
    // Subscripts that do not mention the loop are passed over; exactly one may mention it. In
    // a(ix(i), 3) the first is kept, while a(ix(i), i) is refused.
    if (!breakcycle_mark_index_loops(index)) continue;
    if (found != nullptr) return false;
    found = index;
  }
  int32_t array = 0;
  // index_array_reference would also accept ix(3), but the expression handed over here is known to
  // hold the loop's index term, so the element of the index array varies with the loop.
  if (found == nullptr || !index_array_reference(found, array)) return false;
  // In parallel, two iterations storing one element race, and the serial last writer need not win.
  if (switch_block.concurrent_mode != 0) {
    oracle_set_pair_blocks(nullptr, nullptr);  // asked at the loop, not at a pair's blocks
    if (oracle_canarray_repeat(array, record(st.inner).loop, false)) return false;
  }
  return true;
}

bool is_member(int32_t item) {
  const std::vector<std::uint8_t>& m = bc().member_mark;
  return item >= 0 && static_cast<std::size_t>(item) < m.size() && m[static_cast<std::size_t>(item)] != 0;
}

// Only the sink needs testing, since the search follows arcs that leave members.
bool in_cycle_arc(const dependence_arc* a) { return is_member(a->sink_item); }

// Whether the members have no cycle over their arcs; in mode 0 the arcs the question list covers
// are left out. An explicit stack holds the search path.
bool breakcycle_cycle_free(int32_t mode) {
  breakcycle_state& st = bc();
  const int32_t lo = st.first_item;
  // The marks cover only the outer loop's items, so an item must lie between first_item and
  // last_item before it is turned into a slot. With first_item 12, item 15 uses slot 3.
  auto slot = [&](int32_t item) { return static_cast<std::size_t>(item - lo); };
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(st.last_item - lo + 1), 0);
  std::vector<std::uint8_t> on_path(visited.size(), 0);
  struct frame {
    int32_t item;
    const dependence_arc* arc;
  };
  for (int32_t m : st.members) {
    if (m < lo || m > st.last_item || visited[slot(m)] != 0) continue;
    std::vector<frame> path{{m, dep_item(m)->dependences_from}};
    visited[slot(m)] = on_path[slot(m)] = 1;
    while (!path.empty()) {
      frame& f = path.back();
      const dependence_arc* a = f.arc;
      if (a == nullptr) {
        // Leaving the path keeps the visited mark: the item is finished and led to no cycle, so
        // meeting it again through another arc is harmless.
        on_path[slot(f.item)] = 0;
        path.pop_back();
        continue;
      }
      // The frame moves to its next arc before the push below, which may reallocate the path and
      // leave f dangling.
      f.arc = a->next_out;
      const int32_t w = a->sink_item;
      if (w < lo || w > st.last_item || !in_cycle_arc(a)) continue;
      // For members 3 and 5 with arcs 3 to 5 and 5 to 3, a list covering the second arc makes mode
      // 0 find no cycle, while mode 1 still finds one.
      if (mode == 0 && questions_arc_covered(st.question_list, a, false)) continue;
      // The sink is on the current path, so the arc closes a cycle. An arc from an item to itself
      // ends here too.
      if (on_path[slot(w)] != 0) return false;
      if (visited[slot(w)] != 0) continue;
      visited[slot(w)] = on_path[slot(w)] = 1;
      path.push_back({w, dep_item(w)->dependences_from});
    }
  }
  return true;
}

// Frees only lists that test E began itself: that test runs only when the caller's question word
// is 0, and it resets the number before collecting.
void drop_question_list() {
  breakcycle_state& st = bc();
  if (st.question_list != 0) questions_free_terms(st.question_list);
  st.question_list = 0;
}

void clear_list_use_counts(int32_t list) {
  for (int32_t g = list; g != 0;) {
    question_record* r = question_fetch(g);
    if (r == nullptr) break;
    r->use_count = 0;
    if (r->kind == question_kind_group)
      for (int32_t t = r->first; t != 0;) {
        question_record* term = question_fetch(t);
        if (term == nullptr) break;
        term->use_count = 0;
        t = term->next;
      }
    g = r->next;
  }
}

// Test E: the list found, negated when the members have no cycle even without its test.
bool breakcycle_try_questions(bool& negate) {
  breakcycle_state& st = bc();
  negate = false;
  st.question_list = 0;
  const std::size_t n = st.candidates.size();
  if (n > static_cast<std::size_t>(max_question_candidates)) return false;
  // A lone candidate with a question needs no cycle search; the list stands if it can be
  // collected, and negate stays false.
  if (n == 1 && st.candidates.front()->question != 0) {
    const dependence_arc* a = st.candidates.front();
    if (questions_can_make_test(a->question) && !questions_collect_for_arc(st.question_list, a, 0))
      drop_question_list();
    return st.question_list > 0;
  }
  // Candidates are tried one at a time, newest first, and the first whose list leaves the members
  // without a cycle wins. A failed list is dropped before the next one, so lists of different arcs
  // never add up.
  for (const dependence_arc* a : st.candidates) {
    if (a->question == 0 || !questions_can_make_test(a->question)) continue;
    if (questions_collect_for_arc(st.question_list, a, 0) && breakcycle_cycle_free(0)) {
      clear_list_use_counts(st.question_list);
      // Asked again with the covered arcs put back: if there is still no cycle, the break does not
      // depend on the test, and the list's number is handed over negated.
      negate = breakcycle_cycle_free(1);
      return st.question_list > 0;
    }
    drop_question_list();
  }
  return false;
}

// Walks the recorded members rather than the next links, because those links are what it erases.
void breakcycle_dissolve_cycle() {
  for (int32_t m : bc().members) {
    full_cycle_node* n = full_cycle_node_of(m);
    if (n != nullptr) n->next = 0;
  }
}

// Chooses the arcs that the tests must explain. A forward arc, say from item 4 to item 9,
// qualifies by its item order alone. A backward or self arc qualifies only if some loop of the
// range has the "less" direction on it and that level's mark is not set in kind_state.
bool candidate(const dependence_arc* a) {
  const breakcycle_state& st = bc();
  if (full_find_outer_free_level(st.tree, st.outer, a->directions) != 0) return false;
  if (a->source_item < a->sink_item) return true;
  for (int32_t e : range_loops()) {
    const int32_t level = nest_level(e);
    // Levels outside 1 to dep_max_levels have no place in the direction word and are skipped.
    if (level < 1 || level > dep_max_levels) continue;
    if ((dep_level_dirs(a->directions, level) & dep_dir_less) != 0 && (a->kind_state & dep_level_mark(level)) == 0)
      return true;
  }
  return false;
}

}  // namespace

// Follows the live links, so the ring must come back to the head or reach 0. The head is compared
// first; once the cycle is dissolved it is the only item still found.
bool cycle_contains_item(int32_t item) {
  const breakcycle_state& st = bc();
  int32_t m = st.head;
  do {
    if (m == item) return true;
    m = next_member(m);
  } while (m != 0 && m != st.head);
  return false;
}

// Needs the write atoms of the current graph. If n is never written, (n + 1) * 2 passes; an
// element such as a(3) reaches the default case and fails, even with a constant subscript.
bool breakcycle_constant_test(const expression_node* e) {
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    switch (n->type_of_operation) {
      case op_ref_use: {
        const int32_t s = n->right_value();
        const symbol_record* r = s > 0 && s <= sym_count() ? sym_fetch(s) : nullptr;
        if (r == nullptr || (r->symbol_class != sym_class_constant && !symbol_unwritten(s))) return false;
        break;
      }
      case op_constant:
        break;
      case op_unary_plus:
      case op_paren:
        // Missing operands are refused before the push, because a null taken from the stack is
        // skipped as acceptable.
        if (n->right_node() == nullptr) return false;
        stack.push_back(n->right_node());
        break;
      case op_add:
      case op_subtract:
      case op_multiply:
      case op_divide:
        if (n->left_node() == nullptr || n->right_node() == nullptr) return false;
        stack.push_back(n->right_node());
        stack.push_back(n->left_node());
        break;
      default:
        return false;
    }
  }
  return true;
}

bool dep_break_cycles(int32_t root_statement, int32_t& question, loop_nest_tree* tree, int32_t loop,
                      int32_t outer_loop, int32_t& code) {
  breakcycle_state& st = bc();
  code = breakcycle_reason_cycle;
  if (tree == nullptr || !tree->has_entry(loop) || !tree->has_entry(outer_loop) || dep_item(root_statement) == nullptr)
    return false;
  st.head = root_statement;
  st.tree = tree;
  st.inner = loop;
  st.outer = outer_loop;
  st.question_list = question;
  const block_record* outer_block = record(outer_loop).loop;
  st.first_item = outer_block != nullptr ? dep_item_of_statement(outer_block->block_first) : 0;
  st.last_item = outer_block != nullptr ? dep_item_of_statement(outer_block->block_last) : 0;
  // Without an outer block, or without items for its first and last statements, the span widens to
  // the whole graph.
  if (st.first_item == 0) st.first_item = 1;
  if (st.last_item == 0) st.last_item = dep_item_count();
  st.min_depth = record(outer_loop).level;
  const int32_t inner_depth = record(loop).level;
  // One slot for each level from outer to inner, and at least one. All start at 0.
  st.depth_marks.assign(static_cast<std::size_t>(inner_depth >= st.min_depth ? inner_depth - st.min_depth + 1 : 1), 0);

  st.members.clear();
  st.member_mark.assign(static_cast<std::size_t>(dep_item_count() + 1), 0);
  int32_t m = root_statement;
  do {
    st.members.push_back(m);
    st.member_mark[static_cast<std::size_t>(m)] = 1;
    // Besides reaching 0, the gathering ends at the first item already marked, normally the head,
    // so no item is listed twice.
    m = next_member(m);
  } while (m > 0 && m <= dep_item_count() && st.member_mark[static_cast<std::size_t>(m)] == 0);

  st.candidates.clear();
  for (int32_t member : st.members) {
    const dependence_item* it = dep_item(member);
    for (const dependence_arc* a = it != nullptr ? it->dependences_from : nullptr; a != nullptr; a = a->next_out)
      if (is_member(a->sink_item) && candidate(a)) st.candidates.push_back(a);
  }
  // Test B reads the front entry as its reference arc and test E tries the arcs in this order, so
  // the reversal affects the outcome.
  std::reverse(st.candidates.begin(), st.candidates.end());  // newest first
  // No candidate is not a success: the cycle stays and the code remains 5. Test B also relies on
  // this return, since it reads the front of the list unchecked.
  if (st.candidates.empty()) return false;

  bool broken = breakcycle_identical_stores() || breakcycle_asserted_symbol() || breakcycle_self_copy();
  if (!broken && switch_block.single_statement_switch != 0) {
    bool scalar = false;
    broken = breakcycle_single_statement(scalar);
    if (broken && scalar) code = breakcycle_reason_scalar;
  }
  // A question word already in use blocks this test, so a list chosen earlier is never replaced.
  if (!broken && switch_block.two_version_switch != 0 && question == 0) {
    bool negate = false;
    if (breakcycle_try_questions(negate)) {
      // The sign carries the second answer: list 7 is handed over as 7 when its run-time test is
      // needed and as -7 when the members have no cycle without it.
      question = negate ? -st.question_list : st.question_list;
      broken = true;
    }
  }
  if (broken) breakcycle_dissolve_cycle();
  st.tree = nullptr;
  return broken;
}

}  // namespace lor
