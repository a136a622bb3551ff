/*
 * Adds arcs that close cycles between items of the dependence graph, so that a later component
 * search keeps those items together. dep_add_constraints numbers the flow components and marks
 * joined items, escape_pass clears some of the marks, and one pass over the items in order then
 * adds arcs for shared variables, IF constructs, runs of one component and jumps. Two last passes
 * handle loop headers and reversible brackets. The tables of a call live in one builder that the
 * helpers share. Each arc goes through dep_add_constraint_arc, which links it into the same item
 * lists that the helpers walk.
 */
#include "dependence/constraint_arcs.hpp"

#include <unordered_map>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/flow_components.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/asksym.hpp"

namespace lor {

namespace {

// The IF-to-intrinsic pass marks the IFs it rewrote with the conditional-assignment bit.
constexpr std::uint32_t intrinsic_if_flag = stmt_flag_conditional_assignment;
constexpr std::uint32_t reversible_flag = stmt_flag_expanded;
// Besides symbols local to a loop, arcs out of an item accept a symbol with either bit, while
// assignments (assignment_copy_bits) accept the expansion bit only.
constexpr std::uint32_t v_copy_bits = flag_expansion | flag_localizable;
constexpr std::uint32_t assignment_copy_bits = flag_expansion;

enum : std::uint8_t { status_unclassified = 0, status_constrained = 1, status_free = 2 };
// Set while an item may take part in a GOTO run; escape_pass clears it inside clean IF constructs.
constexpr std::uint32_t item_joined = 1;
// Set on a loop header that is the sink of a dependence on a constrained symbol;
// dep_add_constraints reads it when it comes to that item.
constexpr std::uint32_t item_local_loop_header = 2;

struct constraint_arcs_state {
  bool initialised = false;
};
constraint_arcs_state& acs() {
  static constraint_arcs_state s;
  return s;
}

// WHERE constructs are treated as IF constructs. is_opener and is_end must stay in step, because
// the stacks built from them expect one end for each opener.
bool is_opener(int32_t k) {
  return k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block;
}
bool is_end(int32_t k) {
  return k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
         k == stmt_kind_end_where;
}
bool is_separator(int32_t k) { return k == stmt_kind_else_if || k == stmt_kind_else || k == stmt_kind_otherwise; }
bool is_jump(int32_t k) {
  return (k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
         (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2);
}
bool is_escape(int32_t k) { return k == stmt_kind_return || k == stmt_kind_stop; }
bool is_call_or_io(int32_t k) { return k == stmt_kind_call || stmt_kind_is_io(k); }
// DO WHILE is left out, so constraint_bind_loop_on_anti does not act on it;
// constraint_arcs_stmt_is_do adds it.
bool is_counted_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_cloop || k == stmt_kind_doacross || k == stmt_kind_do_reduction ||
         k == stmt_kind_do_recurrence;
}

// An open IF construct on a stack. branch_head is the opener or the construct's latest separator;
// members heads the list of the current branch's items, chained through builder::member_link and
// ended by 0. escape serves escape_pass alone.
struct branch_entry {
  int32_t opener = 0;
  int32_t branch_head = 0;
  bool escape = false;
  int32_t members = 0;
};

// The classification of a symbol the call meets.
struct symbol_entry {
  std::uint8_t status = status_unclassified;
  // The symbol itself when it is local to a loop, otherwise the origin of a copy; 0 while the
  // symbol is free.
  int32_t representative = 0;
};

// The tables of one call: by item number, and for the symbols met (a table over every symbol of
// the file would cost each call the file's size).
struct builder {
  int32_t n = 0;
  int32_t symbol_count = 0;
  block_record* region = nullptr;
  std::unordered_map<int32_t, symbol_entry> symbols;
  // The latest assignment item met; items count from 1, so the 0 of a new entry means none.
  std::unordered_map<int32_t, int32_t> last_assignment;  // by representative
  std::vector<std::uint32_t> item_flags;
  // Next member of the same IF branch, by item number. An item joins at most one branch list, so
  // one link for each is enough.
  std::vector<int32_t> member_link;
  bool reversible_seen = false;

  statement_record* stmt(int32_t i) const { return dep_item(i)->item_statement; }
  int32_t kind(int32_t i) const { return stmt(i) != nullptr ? stmt(i)->type_of_statement : 0; }
  int32_t component(int32_t i) const { return dep_item(i)->component_number; }
  // Gives 0 for a null statement or a number outside 1..n, so callers must test for 0 before using
  // the result as an index or arc end.
  int32_t item_of(const statement_record* s) const {
    const int32_t w = s != nullptr ? s->item_number : 0;
    return w >= 1 && w <= n ? w : 0;
  }
  block_record* block_of(int32_t i) const { return stmt(i) != nullptr ? stmt(i)->block : nullptr; }
};

// Two opposite arcs form a cycle, which puts both items into one strongly connected component.
// With a equal to b neither arc is made.
void pair(int32_t a, int32_t b, std::uint32_t state, std::uint32_t directions = 0) {
  dep_add_constraint_arc(nullptr, nullptr, a, b, directions, state);
  dep_add_constraint_arc(nullptr, nullptr, b, a, directions, state);
}

// Whether the local property holds for the symbol at the block or any block below it.
bool constraint_symbol_local_in_tree(int32_t symbol, block_record* block) {
  // An explicit stack takes the place of recursion. Only inner blocks are pushed, so siblings of
  // the starting block are not searched.
  std::vector<block_record*> stack{block};
  while (!stack.empty()) {
    block_record* b = stack.back();
    stack.pop_back();
    if (asksym_has_property(symbol, b)) return true;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) stack.push_back(c);
  }
  return false;
}

// The answer is worked out once for a symbol and kept in z.symbols; later calls return it whatever
// copy_bits they pass. Locality in the region's block tree is tried before the copy bits, so a
// local copy is represented by itself and not by its origin.
bool classify(builder& z, int32_t s, std::uint32_t copy_bits) {
  if (s <= 0 || s > z.symbol_count) return false;
  symbol_entry& e = z.symbols[s];
  if (e.status == status_unclassified) {
    const symbol_record* r = sym_fetch(s);
    if (switch_block.assertions_on != 0 && z.region != nullptr && constraint_symbol_local_in_tree(s, z.region)) {
      e.status = status_constrained;
      e.representative = s;
    } else if ((r->flags & copy_bits) != 0) {
      e.status = status_constrained;
      e.representative = r->origin;
    } else {
      e.status = status_free;
    }
  }
  return e.status == status_constrained;
}

// The greatest source item among the flow arcs into the item that end at the reference.
int32_t constraint_last_flow_source(const expression_node* sink_ref, int32_t item) {
  // Constraint arcs already added carry no kind bits, so they do not count as flow here. A result
  // of 0 means that no flow arc reaches the reference.
  int32_t k = 0;
  for (const dependence_arc* a = dep_item(item)->dependences_to; a != nullptr; a = a->next_in)
    if ((a->kind_state & dep_kind_flow) != 0 && a->sink_ref == sink_ref && a->source_item > k) k = a->source_item;
  return k;
}

// For a dependence out of item i on a constrained symbol, adds an arc back from the sink, so that
// the two close a cycle. The new arc goes on the out-list of t and the in-list of i, so the list
// walked here does not change. Constraint arcs on it have a null source reference, which gives
// base symbol 0, and are passed over.
void constraint_add_v_arcs(builder& z, int32_t i) {
  for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
    const int32_t s = dep_reference_base_symbol(a->source_ref);
    if (s <= 0 || !classify(z, s, v_copy_bits)) continue;
    const int32_t t = a->sink_item;
    bool add = true;
    if (z.symbols[s].representative == s) {
      block_record* l1 = dep_find_enclosing_loop(s, z.block_of(i));
      block_record* l2 = dep_find_enclosing_loop(s, z.block_of(t));
      // When the two ends find the symbol local to different loops, only a forward flow dependence
      // is turned back, and only if the last flow source k of the sink reference does not share
      // the sink's loop. For an arc from 3 to 9 with a later source 7 in the loop of 9, lk equals
      // l2 and no arc is added.
      if (l1 != l2) {
        const int32_t k = constraint_last_flow_source(a->sink_ref, t);
        block_record* lk = dep_find_enclosing_loop(s, k >= 1 && k <= z.n ? z.block_of(k) : nullptr);
        add = (a->kind_state & dep_kind_flow) != 0 && t > i && lk != l2;
      }
    }
    if (add) dep_add_constraint_arc(nullptr, nullptr, t, i, a->directions, dep_state_v_constraint);
    // The mark does not depend on whether the arc back was added.
    if (constraint_arcs_stmt_is_do(z.stmt(t))) z.item_flags[static_cast<std::size_t>(t)] |= item_local_loop_header;
  }
}

// A loop header with an anti arc out of it is joined to every statement of its body.
void constraint_bind_loop_on_anti(const builder& z, int32_t i) {
  if (!is_counted_loop_header(z.kind(i))) return;
  bool anti = false;
  for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr && !anti; a = a->next_out)
    anti = (a->kind_state & dep_kind_anti) != 0;
  if (!anti) return;
  const statement_record* header = z.stmt(i);
  const statement_record* last = header->block != nullptr ? header->block->block_last : nullptr;
  // The walk includes the last statement of the header's block; statements without an item in this
  // graph are skipped.
  for (const statement_record* s = header->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (z.item_of(s) != 0) pair(i, z.item_of(s), dep_state_goto_constraint);
    if (s == last) break;
  }
}

// Returns 0 for anything but an assignment and for a left side without a base variable.
int32_t constraint_assigned_symbol(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_assign) return 0;
  const expression_node* v = expr_base_variable_node(e->left_node(), false);
  return v != nullptr ? v->right_value() : 0;
}

// Ties the assignment at item i to the previous one and to other items that touch the same
// representative. Copies with one origin share an entry in last_assignment, so an assignment to
// one copy is chained to an assignment to another.
void constraint_add_assignment_arcs(builder& z, int32_t i) {
  const int32_t s = constraint_assigned_symbol(z.stmt(i)->stmt_expression);
  if (s == 0 || !classify(z, s, assignment_copy_bits)) return;
  const int32_t r = z.symbols[s].representative;
  if (r < 1 || r > sym_count()) return;
  int32_t& last = z.last_assignment[r];
  if (last > 0) {
    // This arc runs one way, from the earlier assignment to the later. The pair that closes a
    // cycle follows only if the blocks differ and the region's set contains r.
    dep_add_constraint_arc(nullptr, nullptr, last, i, 0, dep_state_lv_constraint);
    if (z.block_of(last) != z.block_of(i) && block_set_contains(r, z.region)) pair(last, i, dep_state_v_constraint);
  }
  last = i;
  // For a local symbol, only items that resolve to the same loop as item i are tied to it; for a
  // copy, the atoms of its origin count wherever they stand.
  block_record* here = r == s ? dep_find_enclosing_loop(s, z.block_of(i)) : nullptr;
  for (const expression_node* list : {dep_symbol_write_atoms(r), dep_symbol_read_atoms(r)}) {
    for (const expression_node* atom = list; atom != nullptr; atom = dep_atom_next(atom)) {
      const int32_t j = dep_atom_item(atom);
      if (j < 1 || j > z.n || j == i) continue;
      if (r == s && dep_find_enclosing_loop(s, z.block_of(j)) != here) continue;
      pair(j, i, dep_state_v_constraint);
    }
  }
}

void constraint_add_lv_header_arcs(const builder& z) {
  for (int32_t i = 1; i <= z.n; ++i) {
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      // The mask keeps bits 1 to 30, the directions of levels 1 to 10, so an arc with only the
      // same-iteration bit is skipped. Arcs added below are pushed at the head of the list being
      // walked, so the walk does not meet them.
      if ((a->kind_state & dep_kind_flow) == 0 || (a->directions & 0x7ffffffeu) == 0) continue;
      const statement_record* header = z.stmt(a->sink_item);
      if (!constraint_arcs_stmt_is_do(header)) continue;
      for (const statement_record* s = header->lexical_succ; s != nullptr; s = s->lexical_succ) {
        // The walk stops before the first statement that ends its own block, and that statement
        // gets no arc.
        if (s->block != nullptr && s == s->block->block_last) break;
        if (z.item_of(s) != 0)
          dep_add_constraint_arc(nullptr, nullptr, i, z.item_of(s), a->directions, dep_state_lv_constraint);
      }
    }
  }
}

[[noreturn]] void rev_failure() {
  msg_report_p1(msg_internal_error, cs("FAILS REV CONSTRAINT"));
  rt_terminate();
}

// The brackets around item i's routine: the begin B, the end E and the last item e before E.
void constraint_find_reversible_bracket(const builder& z, int32_t i, int32_t& e, const statement_record*& begin,
                                        const statement_record*& end) {
  const statement_record* s = z.stmt(i);
  const statement_record* found = nullptr;
  // Depth 1 stands for the bracket around s. Going back over BEGIN BEGIN END s, the depth runs 2,
  // 1, 0, so the nested bracket is skipped and the first BEGIN is found.
  int32_t depth = 1;
  for (const statement_record* p = s; p != nullptr; p = p->lexical_pred) {
    if (p->type_of_statement == stmt_kind_begin_expanded_reversible && --depth == 0) {
      found = p;
      break;
    }
    if (p->type_of_statement == stmt_kind_end_expanded_reversible) ++depth;
  }
  // Adjoining BEGIN statements are climbed to the outermost. In BEGIN BEGIN a END b END, a finds
  // the inner BEGIN and moves to the outer one; the forward depth then runs 1, 2, 1, 0, so the
  // second END is taken and e is the item of b.
  if (found != nullptr)
    while (found->lexical_pred != nullptr && found->lexical_pred->type_of_statement == stmt_kind_begin_expanded_reversible)
      found = found->lexical_pred;
  // Without a BEGIN the item's own statement takes its place, and the search for the END starts
  // just after it.
  begin = found != nullptr ? found : s;
  end = nullptr;
  depth = 1;
  for (const statement_record* p = begin->lexical_succ; p != nullptr; p = p->lexical_succ) {
    if (p->type_of_statement == stmt_kind_begin_expanded_reversible) ++depth;
    if (p->type_of_statement == stmt_kind_end_expanded_reversible && --depth == 0) {
      end = p;
      break;
    }
  }
  if (end == nullptr) rev_failure();
  e = 0;
  for (const statement_record* p = end->lexical_pred; p != nullptr && e == 0; p = p->lexical_pred)
    if (p->item_number > 0) e = p->item_number;
  if (e == 0) rev_failure();
}

// Chains the items of a bracket and closes the chain: items 4 to 6 get arcs 4 to 5, 5 to 6 and 6
// to 4. The scan resumes at e + 1, so that the bracket is not chained again from its later items.
void constraint_add_reversible_arcs(const builder& z) {
  int32_t i = 1;
  while (i >= 1 && i <= z.n) {
    int32_t next = i + 1;
    const statement_record* s = z.stmt(i);
    if (s != nullptr && (s->stmt_flags & reversible_flag) != 0) {
      int32_t e = 0;
      const statement_record* begin = nullptr;
      const statement_record* end = nullptr;
      constraint_find_reversible_bracket(z, i, e, begin, end);
      for (int32_t k = i; k < e; ++k) dep_add_constraint_arc(nullptr, nullptr, k, k + 1, 0, dep_state_goto_constraint);
      dep_add_constraint_arc(nullptr, nullptr, e, i, 0, dep_state_goto_constraint);
      next = e + 1;
      const statement_record* after = end->lexical_succ;
      if (begin->aux_word2 == 1 && after != nullptr && after->type_of_statement != stmt_kind_begin_expanded_reversible &&
          z.item_of(after) != 0)
        pair(e, z.item_of(after), dep_state_goto_constraint);
    }
    i = next;
  }
}

// The escape pass: clean IF constructs (no jump, escape or branching call inside) leave their
// inner items out of the GOTO runs.
void escape_pass(builder& z) {
  std::vector<branch_entry> stack;
  // Every opener met, with whether it was pushed: an END of an opener that was not (an intrinsic
  // IF) pops nothing.
  std::vector<bool> openers;
  for (int32_t i = 1; i <= z.n; ++i) {
    const statement_record* s = z.stmt(i);
    const int32_t k = z.kind(i);
    // Lets dep_add_constraints leave out the bracket pass when no item has the flag.
    if (s != nullptr && (s->stmt_flags & reversible_flag) != 0) z.reversible_seen = true;
    if (is_opener(k)) {
      const bool pushed = (s->stmt_flags & intrinsic_if_flag) == 0;
      openers.push_back(pushed);
      if (pushed) stack.push_back({i, i, false, 0});
    } else if (is_end(k)) {
      bool pushed = true;
      if (!openers.empty()) {
        pushed = openers.back();
        openers.pop_back();
      }
      if (pushed && !stack.empty()) {
        // Marks are cleared strictly between opener and END, so those two items can still join
        // runs with their neighbours outside.
        if (!stack.back().escape)
          for (int32_t j = stack.back().opener + 1; j < i; ++j) z.item_flags[static_cast<std::size_t>(j)] &= ~item_joined;
        stack.pop_back();
      }
    } else if (is_jump(k) || is_escape(k) || (is_call_or_io(k) && s->flow_succ_count >= 2)) {
      // The target is not looked at, so all open constructs are marked and not just the innermost.
      for (branch_entry& e : stack) e.escape = true;
    }
    constraint_bind_loop_on_anti(z, i);
  }
}

// Must see the items in order with one stack. For IF 1, statement 2, ELSE 3, statement 4, END IF 5
// it adds 2 to 3, 4 to 5 and 5 to 1. A nested construct is tied in by an arc from the outer
// branch's head to its opener, and its END becomes a member of that branch.
void if_constraints(builder& z, std::vector<branch_entry>& stack, int32_t i) {
  const int32_t k = z.kind(i);
  auto add_member = [&](int32_t item) {
    branch_entry& top = stack.back();
    z.member_link[static_cast<std::size_t>(item)] = top.members;
    top.members = item;
  };
  if (is_opener(k)) {
    if (!stack.empty()) dep_add_constraint_arc(nullptr, nullptr, stack.back().branch_head, i, 0, dep_state_if_constraint);
    stack.push_back({i, i, false, 0});
  } else if (is_separator(k) || is_end(k)) {
    if (stack.empty()) return;
    for (int32_t m = stack.back().members; m != 0; m = z.member_link[static_cast<std::size_t>(m)])
      dep_add_constraint_arc(nullptr, nullptr, m, i, 0, dep_state_if_constraint);
    if (is_end(k)) {
      dep_add_constraint_arc(nullptr, nullptr, i, stack.back().opener, 0, dep_state_if_constraint);
      stack.pop_back();
      if (!stack.empty()) add_member(i);
    } else {
      stack.back().branch_head = i;
      stack.back().members = 0;
    }
  } else if (!stack.empty()) {
    add_member(i);
  }
}

// A chain of neighbouring joined items of one component. Component -1 means that no run is open,
// because 0 is a number that items can share.
struct goto_run {
  int32_t component = -1;
  int32_t first = 0;
  int32_t last = 0;
  void close() {
    if (component != -1 && last != first) dep_add_constraint_arc(nullptr, nullptr, last, first, 0, dep_state_goto_constraint);
    component = -1;
  }
};

// If items 1 to 4 have components 3, 3, 3, 5, the first three give 1 to 2 and 2 to 3, and item 4
// closes the run with 3 to 1. An item without the joined mark also ends the run.
void goto_runs(const builder& z, goto_run& run, int32_t i) {
  if ((z.item_flags[static_cast<std::size_t>(i)] & item_joined) == 0) {
    run.close();
    return;
  }
  const int32_t c = z.component(i);
  if (run.component == c) {
    dep_add_constraint_arc(nullptr, nullptr, run.last, i, 0, dep_state_goto_constraint);
    run.last = i;
    return;
  }
  run.close();
  run.component = c;
  run.first = run.last = i;
}

// Pairs a jump with its target items in other components. For a call or I/O statement successor 0
// is passed over, so one with two successors is tied to the second only.
void jump_binding(const builder& z, int32_t i) {
  const statement_record* s = z.stmt(i);
  const int32_t k = z.kind(i);
  int32_t from = 0;
  if (is_jump(k))
    from = 0;
  else if (is_call_or_io(k) && s->flow_succ_count >= 2)
    from = 1;
  else
    return;
  for (int32_t m = from; m < s->flow_succ_count; ++m) {
    const int32_t t = z.item_of(s->flow_succs[m]);
    if (t != 0 && z.component(t) != z.component(i)) pair(i, t, dep_state_goto_constraint);
  }
}

}  // namespace

bool constraint_arcs_stmt_is_do(const statement_record* stmt) {
  return stmt != nullptr && (is_counted_loop_header(stmt->type_of_statement) || stmt->type_of_statement == stmt_kind_do_while);
}

// The item numbers must be stored before dep_arc_link runs, because it finds the two lists through
// them.
void dep_add_constraint_arc(expression_node* source_ref, expression_node* sink_ref, int32_t from, int32_t to,
                            std::uint32_t directions, std::uint32_t state) {
  if (from == to) return;
  dependence_arc* a = dep_arc_alloc(false);
  a->source_item = from;
  a->sink_item = to;
  a->kind_state = state;
  a->directions = directions;
  a->question = 0;
  a->source_ref = source_ref;
  a->sink_ref = sink_ref;
  a->origin = dep_origin_unknown;
  dep_arc_link(a);
}

bool dep_add_constraints() {
  builder z;
  z.n = dep_item_count();
  z.region = dep_graph().region;
  z.symbol_count = sym_count();
  // Must come first: the joined test below compares the component numbers of neighbours.
  flow_components_number_items();
  const auto items = static_cast<std::size_t>(z.n + 1);
  z.item_flags.assign(items, 0);
  z.member_link.assign(items, 0);
  // Joined items: a neighbour in item order shares the component number (0 too).
  for (int32_t i = 1; z.n > 1 && i <= z.n; ++i) {
    // With components 3, 3, 5, items 1 and 2 are joined and item 3 is not.
    const bool joined = (i > 1 && z.component(i) == z.component(i - 1)) || (i < z.n && z.component(i) == z.component(i + 1));
    if (joined) z.item_flags[static_cast<std::size_t>(i)] |= item_joined;
  }
  // Has to run between the marking above and goto_runs, which reads the marks that are left.
  escape_pass(z);
  std::vector<branch_entry> stack;
  goto_run run;
  for (int32_t i = 1; i <= z.n; ++i) {
    const statement_record* s = z.stmt(i);
    if (s != nullptr && s->stmt_expression != nullptr) constraint_add_v_arcs(z, i);
    // Tested after constraint_add_v_arcs for the same item; the header is paired with the items
    // after it, up to the block's last statement.
    if ((z.item_flags[static_cast<std::size_t>(i)] & item_local_loop_header) != 0) {
      const statement_record* last = s != nullptr && s->block != nullptr ? s->block->block_last : nullptr;
      for (int32_t k = i + 1; k <= z.n; ++k) {
        pair(i, k, dep_state_v_constraint);
        if (z.stmt(k) == last) break;
      }
    }
    if (z.kind(i) == stmt_kind_assignment) constraint_add_assignment_arcs(z, i);
    if_constraints(z, stack, i);
    goto_runs(z, run, i);
    jump_binding(z, i);
  }
  // A run that reaches the last item has not had its closing arc yet.
  run.close();
  constraint_add_lv_header_arcs(z);
  if (z.reversible_seen) constraint_add_reversible_arcs(z);
  return true;
}

void constraint_arcs_module_init() {
  acs().initialised = true;
  flow_components_module_init();
}
bool constraint_arcs_initialised() { return acs().initialised; }

}  // namespace lor
