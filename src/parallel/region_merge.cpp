/*
 * Widens parallel regions: a region that is the sole child of a serial loop moves out around that
 * loop, and two neighbouring regions become one. pardir_region_symbol_sets repeats hoist_walk and
 * merge_walk until a round changes nothing. Both judge the statements in between by sorting their
 * variables into shared and private candidates in the file-wide state st; the gap then runs on
 * every processor with private variables or inside a one-processor section. Refusals come before
 * the first edit, since nothing is undone. The shadow entries must follow each edit of the
 * directives, because later steps work from them.
 */
#include "parallel/region_merge.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "loops/temputil.hpp"
#include "parallel/condsimplify.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/parconv.hpp"
#include "parallel/pardir.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_query.hpp"

namespace lor {
namespace {

// The symbol flags the gap classifications test (first and second flag words), and the unit
// block's flag that lets formals and call-visible variables be privatized.
constexpr std::uint32_t flags_aliased = 0x800000;
// The mask holds the 0x800000 of flags_aliased as well, and a test asks for any common bit, so an
// aliased variable also counts as storage bound.
constexpr std::uint32_t flags_storage_bound = 0x900200;
constexpr std::uint32_t flags_call_reachable = 0x81;
constexpr std::uint32_t flags2_volatile_bits = 0x80000;
constexpr std::uint32_t unit_flag_formals_private = 0x100;

// The lists hold the findings for one pair of regions or one loop; try_merge and try_hoist empty
// them before they scan a gap. `change` works in reverse: pardir_region_symbol_sets sets it to
// true before a round, a successful merge or hoist sets it to false, and false asks for another
// round. In a merge, `conflict` means that the gap needs a one-processor section, while `abort`
// refuses the transformation.
struct merge_state {
  std::vector<int32_t> gap_shared;   // gap variables that must stay shared
  std::vector<int32_t> gap_private;  // gap variables that may become private
  std::vector<int32_t> gap_reads;    // every variable a gap statement reads
  bool change = false;
  bool abort = false;
  bool conflict = false;
};
merge_state st;

bool listed(const std::vector<int32_t>& list, int32_t s) { return std::find(list.begin(), list.end(), s) != list.end(); }
void add(std::vector<int32_t>& list, int32_t s) {
  if (!listed(list, s)) list.push_back(s);
}
void remove(std::vector<int32_t>& list, int32_t s) { list.erase(std::remove(list.begin(), list.end(), s), list.end()); }

bool executable(const statement_record* s) {
  return s->type_of_statement >= stmt_kind_none && s->type_of_statement < stmt_kind_first_nonexecutable;
}
bool counted(const statement_record* s) {
  return s->type_of_statement == stmt_kind_assignment || s->type_of_statement == stmt_kind_logical_if;
}
bool is_region_kind(int32_t kind) { return kind == block_kind_doall || kind == block_kind_doall_group; }

bool unit_lets_formals_private() {
  const block_record* root = current_unit_globals.root_block;
  return root != nullptr && (root->block_flags & unit_flag_formals_private) != 0;
}

bool variable(int32_t s) { return s >= 1 && s <= sym_count() && sym_fetch(s)->symbol_class == sym_class_variable; }

// Only the condition, local and shared clauses: the clauses a merge or hoist rebuilds.
bool plain_clauses(const statement_record* begin) {
  // Clause cells and the list cells of their operands lie on one chain of right links, so a single
  // walk sees both. A clause with another code gives false, because region_chain would rebuild the
  // directive without it.
  for (const expression_node* c = begin->stmt_expression->right_node(); c != nullptr;) {
    const int32_t op = c->type_of_operation;
    if (op == op_clause) {
      const int32_t code = c->left_value();
      if (code != dcode_if && code != dcode_local && code != dcode_local_755 && code != dcode_shared &&
          code != dcode_shared_757)
        return false;
    } else if (op != op_list) {
      return false;
    }
    c = c->right_node();
  }
  return true;
}

// --- Lists of symbol references. ---

expression_node* list_cell(int32_t s) { return expr_make_op(expr_make_symref(s, op_ref_list), op_list, nullptr); }
// The list with the symbols added at its end (those it holds already are left out).
expression_node* list_with(expression_node* list, const std::vector<int32_t>& symbols) {
  for (const int32_t s : symbols)
    if (!pardir_list_contains(list, s)) pardir_list_add_unique(list, list_cell(s));
  return list;
}
// A list cut at its last list cell (a list decoded without keep runs into nothing else).
void end_list(expression_node* list) {
  expression_node* last = nullptr;
  for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) last = c;
  if (last != nullptr && last->right_node() != nullptr) {
    expression_node* rest = last->right_node();
    last->set_right_node(nullptr);
    expr_dispose(rest);
  }
}

// The chain 738 [751 condition] [757 shared] [754 local].
expression_node* region_chain(expression_node* condition, expression_node* shared, expression_node* local) {
  // A clause's list cells follow its clause cell on the same chain, so `append` moves `end` to the
  // last list cell before the next clause is hung on. With condition c and shared a, b the chain
  // is 738, 751, c, 757, a, b. The trees passed in become part of the result; a null one gives no
  // clause.
  expression_node* head = expr_make_pair(dcode_parallel_region, nullptr);
  expression_node* end = head;
  auto append = [&](int32_t code, expression_node* list) {
    expression_node* cell = expr_make_pair(code, list);
    end->set_right_node(cell);
    end = cell;
    for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) end = c;
  };
  if (condition != nullptr) append(dcode_if, expr_make_op(condition, op_list, nullptr));
  if (shared != nullptr) append(dcode_shared_757, shared);
  if (local != nullptr) append(dcode_local, local);
  return head;
}

// Each variable of the local list that is also in `names` gets a fresh private symbol in the
// region's statements (first..last) and in the list.
void fresh_privates(expression_node* local, const std::function<bool(int32_t)>& names, statement_record* first,
                    statement_record* last) {
  // The range must hold the region's whole body, or a use left under the old name would mean the
  // shared variable. With x local here and shared in the gap, the region goes on with a new symbol
  // and x itself stays shared.
  for (expression_node* c = local; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    expression_node* item = c->left_node();
    if (item == nullptr || !op_is_reference(item->type_of_operation) || !names(item->right_value())) continue;
    const int32_t old = item->right_value();
    const int32_t fresh = pardir_new_private_symbol(item);
    pardir_replace_in_statements(first, last, old, fresh);
    item->set_right_value(fresh);
  }
}

// --- Expression walks. ---

void symbols_assigned(const expression_node* e, std::set<int32_t>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_def) out.insert(e->right_value());
  if (op_is_reference(op)) return;
  if (op_has_left(op)) symbols_assigned(e->left_node(), out);
  if (op_has_right(op)) symbols_assigned(e->right_node(), out);
}
// The variables the statements first..last (inclusive) assign.
std::set<int32_t> assigned_in(statement_record* first, statement_record* last) {
  // The base symbol of an assignment's target is added as well, which covers a left side where the
  // walk meets no op_ref_def for it. The scan includes `last`, and runs to the end of the
  // statement list if `last` does not follow `first`.
  std::set<int32_t> out;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (executable(s) && s->stmt_expression != nullptr) {
      symbols_assigned(s->stmt_expression, out);
      if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression->type_of_operation == op_assign)
        if (const int32_t b = expr_base_reference_symbol(s->stmt_expression->left_node()); b > 0) out.insert(b);
    }
    if (s == last) break;
  }
  return out;
}

bool intrinsic_has_effect(const expression_node* call) {
  std::uint32_t flags = 0;
  intrinsic_flags(call->left_value(), flags);
  return (flags & intrinsic_flag_side_effect) != 0;
}

void note_read(int32_t s) {
  if (variable(s)) add(st.gap_reads, s);
}

// A merge gap's expression: reads before writes, the conflicts that force a one-processor section
// and those that forbid the merge (abort).
void classify_merge_expr(const expression_node* e) {
  // The order of the walk carries the meaning: the right side of an assignment is classified
  // before the left, as it runs. In x = 1 followed by y = x, x is a private candidate before it is
  // read and stays one. In x = x + 1 the read puts x into gap_shared, and the definition then
  // finds it there and reports a conflict.
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  // A call is a conflict but not an abort, since a one-processor section lets it run once. Its
  // arguments are still classified, so that their variables reach the lists.
  if (expr_is_call(e, call_meaning::unknown_effects) || (op == op_intrinsic_call && intrinsic_has_effect(e))) {
    st.conflict = true;
    if (op_has_right(op)) classify_merge_expr(e->right_node());
    return;
  }
  if (op == op_member) {
    classify_merge_expr(e->left_node());
    return;
  }
  if (op == op_assign) {
    classify_merge_expr(e->right_node());
    classify_merge_expr(e->left_node());
    return;
  }
  if (op == op_ref_use || op == op_ref_def) {
    const int32_t s = e->right_value();
    if (s < 1 || s > sym_count()) return;
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_constant) return;
    const bool volatile_like = (r->flags2 & flags2_volatile_bits) != 0;
    if (volatile_like || r->symbol_class == sym_class_function) {
      st.conflict = st.abort = true;
      return;
    }
    if ((r->flags & flags_aliased) != 0) {
      st.conflict = true;
      if (op == op_ref_use) st.abort = true;
    }
    if ((r->flags & flags_storage_bound) != 0) st.conflict = true;
    if ((r->flags & flags_call_reachable) != 0 && !unit_lets_formals_private()) st.conflict = true;
    if (!variable(s)) {
      st.conflict = true;
      return;
    }
    if (op == op_ref_use) {
      note_read(s);
      if (!listed(st.gap_private, s)) add(st.gap_shared, s);
      return;
    }
    // The symbol joins gap_private even on a conflict, because try_merge then moves that whole
    // list over to gap_shared.
    if (r->type == type_structure || r->shape != shape_scalar || listed(st.gap_shared, s)) st.conflict = true;
    add(st.gap_private, s);
    return;
  }
  if (op == op_ref_read || op == op_ref_list) {
    st.conflict = true;
    if (variable(e->right_value())) {
      note_read(e->right_value());
      add(st.gap_shared, e->right_value());
    }
    return;
  }
  if (op_has_left(op)) classify_merge_expr(e->left_node());
  if (op_has_right(op)) classify_merge_expr(e->right_node());
}

// A hoist gap's expression: conflicts join the shared candidates, the other variables the private
// ones; a call reports a side effect.
void classify_hoist_expr(const expression_node* e, const expression_node* condition, bool& side_effect,
                         bool& stop) {
  // Unlike classify_merge_expr, this puts a variable that is merely read into gap_private too when
  // no conflict speaks against it. The list therefore holds candidates: try_hoist moves some of
  // them to the shared list, and privates_are_safe turns down those that are referenced outside
  // the range.
  if (e == nullptr || stop) return;
  const int32_t op = e->type_of_operation;
  if (expr_is_call(e, call_meaning::unknown_effects) || (op == op_intrinsic_call && intrinsic_has_effect(e))) {
    side_effect = true;
    if (op_has_right(op)) classify_hoist_expr(e->right_node(), condition, side_effect, stop);
    return;
  }
  if (op == op_member) {
    classify_hoist_expr(e->left_node(), condition, side_effect, stop);
    return;
  }
  if (op_is_reference(op)) {
    const int32_t s = e->right_value();
    if (s < 1 || s > sym_count()) return;
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_constant) return;
    if ((r->flags2 & flags2_volatile_bits) != 0 || r->symbol_class == sym_class_function) {
      st.abort = true;
      return;
    }
    if (op != op_ref_def) note_read(s);
    if (!variable(s)) return;
    bool conflict = r->shape != shape_scalar || r->type == type_structure || (r->flags & flags_storage_bound) != 0 ||
                    listed(st.gap_shared, s);
    if ((r->flags & flags_aliased) != 0) {
      conflict = true;
      st.abort = true;
    }
    if ((r->flags & flags_call_reachable) != 0 && !unit_lets_formals_private()) conflict = true;
    // A hoisted region tests its condition before the loop instead of after the gap. A gap that
    // names a variable of the condition, even for reading, therefore stops the scan, and `reached`
    // stays false.
    if (condition != nullptr && pardir_expr_references_symbol(condition, s)) {
      stop = true;
      return;
    }
    if (conflict) {
      remove(st.gap_private, s);
      add(st.gap_shared, s);
    } else {
      add(st.gap_private, s);
    }
    return;
  }
  if (op_has_left(op)) classify_hoist_expr(e->left_node(), condition, side_effect, stop);
  if (op_has_right(op)) classify_hoist_expr(e->right_node(), condition, side_effect, stop);
}

// --- Gaps. ---

struct gap_scan {
  int32_t count = 0;
  statement_record* first_counted = nullptr;
  statement_record* last = nullptr;  // the last remembered statement
  bool reached = false;
  bool side_effect = false;
};

// Walks from `first` to `stop` and classifies what lies between. A return before `stop` leaves
// `reached` false, which refuses the hoist: for one counted statement too many, a variable of the
// condition, or a kind of statement not handled here. An empty gap gives count 0 and a null
// first_counted, so callers must test first_counted before they use the range.
gap_scan scan_hoist_gap(statement_record* first, statement_record* stop, const expression_node* condition) {
  gap_scan g;
  statement_record* previous = first != nullptr ? first->lexical_pred : nullptr;
  for (statement_record* s = first; s != nullptr; previous = s, s = s->lexical_succ) {
    if (s == stop) {
      g.reached = true;
      return g;
    }
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_none || k >= stmt_kind_first_nonexecutable) continue;
    if (counted(s)) {
      if (++g.count > switch_block.region_gap_limit) return g;
      if (g.first_counted == nullptr) g.first_counted = s;
      g.last = s;
      bool stop_scan = false;
      classify_hoist_expr(s->stmt_expression, condition, g.side_effect, stop_scan);
      if (stop_scan) return g;
      continue;
    }
    // Remembered but not counted, so a section that closes after g.last also takes in the end of
    // the IF.
    if (k == stmt_kind_end_logical_if) {
      g.last = s;
      continue;
    }
    if (k == stmt_kind_continue || k == stmt_kind_null) continue;
    // A label is tolerated when the sole way to it is from the statement before it, so no jump
    // leads into the gap from elsewhere. Before the first counted statement that is `previous`,
    // afterwards the last remembered one.
    if (k == stmt_kind_target && s->flow_pred_count == 1 &&
        s->flow_preds[0] == (g.first_counted == nullptr ? previous : g.last))
      continue;
    return g;
  }
  return g;
}

statement_record* section_begin_before(statement_record* s) {
  return pardir_insert_directive(s, true, expr_make_pair(dcode_one_processor_section, nullptr), s->line);
}
statement_record* section_end_after(statement_record* s) {
  return pardir_insert_directive(s, false, expr_make_pair(dcode_end_one_processor_section, nullptr), s->line);
}

// Whether a statement first..last is an assignment inside a critical section that names the symbol.
bool used_in_critical(statement_record* first, statement_record* last, int32_t symbol) {
  int32_t depth = 0;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (pardir_is_directive(s, dcode_critical_section)) ++depth;
    if (pardir_is_directive(s, dcode_end_critical_section) && depth > 0) --depth;
    if (depth > 0 && s->type_of_statement == stmt_kind_assignment &&
        pardir_expr_references_symbol(s->stmt_expression, symbol))
      return true;
    if (s == last) break;
  }
  return false;
}

// The variables that statements first..last inside one-processor sections assign: their values
// reach the other processors only while they stay shared.
std::set<int32_t> assigned_in_one_processor_sections(statement_record* first, statement_record* last) {
  std::set<int32_t> out;
  int32_t depth = 0;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (pardir_is_directive(s, dcode_one_processor_section)) ++depth;
    if (pardir_is_directive(s, dcode_end_one_processor_section) && depth > 0) --depth;
    if (depth > 0) {
      const std::set<int32_t> one = assigned_in(s, s);
      out.insert(one.begin(), one.end());
    }
    if (s == last) break;
  }
  return out;
}

// Whether a pfor statement first..last names the symbol in its "last local" clause.
bool in_last_local(statement_record* first, statement_record* last, int32_t symbol) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (pardir_is_directive(s, dcode_pfor))
      if (expression_node* clause = pardir_find_clause(s->stmt_expression, dcode_last_local, 0); clause != nullptr)
        if (pardir_list_contains(clause->right_node(), symbol)) return true;
    if (s == last) break;
  }
  return false;
}

// Whether a statement outside first..last refers to the symbol.
bool referenced_outside(statement_record* first, statement_record* last, int32_t symbol) {
  // `last` itself counts as inside, because the flag falls after its test. Directives are searched
  // as well, since a clause may name the symbol. For a merge the range starts at the gap, so a use
  // in the first region is an outside use and keeps the variable shared.
  bool inside = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s == first) inside = true;
    if (!inside && s->stmt_expression != nullptr &&
        (executable(s) || s->type_of_statement == stmt_kind_directive) &&
        pardir_expr_references_symbol(s->stmt_expression, symbol))
      return true;
    if (s == last) inside = false;
  }
  return false;
}

// The gap's private candidates that may really be private: assigned before every read in the gap
// (the classification saw to that), not named in a last-local or critical assignment of the
// region nor assigned in one of its one-processor sections, not read or written outside the gap
// and the region, and computed from nothing the region or the gap's shared statements change.
bool privates_are_safe(statement_record* gap_first, statement_record* region_begin, statement_record* region_end,
                       const std::set<int32_t>& region_assigned, const std::set<int32_t>& gap_assigned) {
  // Once the gap runs on each processor, a value that the region assigns may differ between them:
  // with t = n in the gap and n = n + 1 in the region, one processor could change n before another
  // has read it.
  for (const int32_t s : st.gap_reads)
    if (region_assigned.count(s) != 0 && !listed(st.gap_private, s)) return false;
  const std::set<int32_t> section_assigned = assigned_in_one_processor_sections(region_begin, region_end);
  for (const int32_t s : st.gap_private) {
    if (in_last_local(region_begin, region_end, s) || used_in_critical(region_begin, region_end, s) ||
        section_assigned.count(s) != 0)
      return false;
    // The range from the gap's start to region_end must hold all uses, because a private copy
    // takes no value in from outside and hands none back at the end.
    if (referenced_outside(gap_first, region_end, s)) return false;
  }
  // An assignment of a private candidate from a variable the gap changes and keeps shared.
  for (const int32_t s : st.gap_reads)
    if (gap_assigned.count(s) != 0 && !listed(st.gap_private, s)) return false;
  return true;
}

// --- Refining one-processor sections. ---

void symbols_read(const expression_node* e, std::set<int32_t>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use || op == op_ref_read) out.insert(e->right_value());
  if (op_is_reference(op)) return;
  if (op_has_left(op)) symbols_read(e->left_node(), out);
  if (op_has_right(op)) symbols_read(e->right_node(), out);
}

// A value every processor computes alike from what it reads: scalar variables, constants and
// arithmetic, relational and logical operators (no call, no memory reached through an address).
bool plain_value(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_constant) return true;
  if (op == op_ref_use) {
    const int32_t s = e->right_value();
    if (s < 1 || s > sym_count()) return false;
    const symbol_record* r = sym_fetch(s);
    return r->symbol_class == sym_class_constant ||
           (variable(s) && r->shape == shape_scalar && (r->flags2 & flags2_volatile_bits) == 0 &&
            (r->flags & (flags_aliased | flags_storage_bound)) == 0);
  }
  // op_concat lies inside the range of operator codes and is taken out by name. Whatever is
  // neither a listed operator, a constant nor a scalar read is refused, calls included.
  const bool operator_kind = (op >= op_unary_plus && op <= op_bit_neqv && op != op_concat) || op == op_paren ||
                             op == op_question || op == op_colon;
  if (!operator_kind) return false;
  return (!op_has_left(op) || op == op_cast || plain_value(e->left_node())) &&
         (!op_has_right(op) || plain_value(e->right_node()));
}

// Computed once per refinement, before the first run is taken out. A statement moved out of its
// section still counts in section_assigned, so the sets err on the side of leaving statements
// where they are.
struct section_refinement {
  std::set<int32_t> privatized;        // the region's local-clause variables
  std::set<int32_t> region_assigned;   // every variable the region's statements assign
  std::set<int32_t> section_assigned;  // those assigned inside one-processor sections
};

// A statement that may run on every processor: an assignment of a privatized scalar from values
// that are the same on every processor while it runs (shared variables the region never assigns,
// privatized ones that no one-processor section assigns).
bool redundant_candidate(const statement_record* s, const section_refinement& r) {
  if (s->type_of_statement != stmt_kind_assignment ||
      !pardir_expr_writes_only_privatized(s->stmt_expression, r.privatized))
    return false;
  const expression_node* e = s->stmt_expression;
  if (e->left_node()->type_of_operation != op_ref_def || !plain_value(e->right_node())) return false;
  std::set<int32_t> reads;
  symbols_read(e->right_node(), reads);
  // With privatized t and u and a section holding t = 1 and u = t, the first statement qualifies,
  // but the second does not, because t is in section_assigned. t = t + 1 fails for the same
  // reason.
  for (const int32_t v : reads)
    if (r.region_assigned.count(v) != 0 && (r.privatized.count(v) == 0 || r.section_assigned.count(v) != 0))
      return false;
  return true;
}

// Statements a run passes over: nothing executes them (a directive is never passed over).
bool passed_over(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  return k != stmt_kind_directive && k != stmt_kind_directive2 &&
         (k < stmt_kind_none || k >= stmt_kind_first_nonexecutable || k == stmt_kind_continue || k == stmt_kind_null ||
          k == stmt_kind_deleted);
}

// The run of redundant statements from `first` (a candidate inside the section that `begin`
// opens) taken out of the section; the statement the section's scan goes on with, or nil when the
// section is done (or the range ended first, when nothing changes).
statement_record* carve_redundant_run(statement_record* begin, statement_record* first, statement_record* range_end,
                                      const section_refinement& r) {
  // Finds the last candidate of the run, then adjusts the directives at its two ends. A section
  // holding a, t = 1, b becomes a section with a, then t = 1 outside, then a new section with b.
  // If t = 1 is the section's sole statement, both directives are deleted and no section is left.
  statement_record* last = first;
  statement_record* stop = first->lexical_succ;
  for (; stop != nullptr && stop != range_end; stop = stop->lexical_succ) {
    const int32_t k = stop->type_of_statement;
    if (passed_over(stop) || (k == stmt_kind_target && stop->flow_pred_count == 1 && stop->flow_preds[0] == stop->lexical_pred)) {
      continue;
    }
    if (!redundant_candidate(stop, r)) break;
    last = stop;
  }
  if (stop == nullptr || stop == range_end) return nullptr;
  const bool ends_section = pardir_is_directive(stop, dcode_end_one_processor_section);
  // Runs are taken back to their last candidate: what follows it stays in the section.
  statement_record* after_run = last->lexical_succ;
  // If only passed-over statements lie between the section's begin and the run, the begin
  // directive is deleted; otherwise the section is closed in front of the run. No empty section is
  // left behind this way.
  const statement_record* before = first->lexical_pred;
  while (before != nullptr && before != begin && passed_over(before)) before = before->lexical_pred;
  if (before == begin)
    delete_statement(begin);
  else
    pardir_insert_directive(first, true, expr_make_pair(dcode_end_one_processor_section, nullptr), first->line);
  statement_record* next = after_run;
  while (next != nullptr && next != stop && passed_over(next)) next = next->lexical_succ;
  if (ends_section && next == stop) {
    statement_record* resume = stop->lexical_succ;
    delete_statement(stop);
    return resume == range_end ? nullptr : resume;
  }
  // The rest of the old section gets a new begin directive, and the old end directive closes it.
  // The returned statement is that new directive, so the caller looks for a further run in the
  // remainder.
  pardir_insert_directive(last, false, expr_make_pair(dcode_one_processor_section, nullptr), last->line);
  return last->lexical_succ;
}

}  // namespace

// A call with unknown effects gives false, since it might write other variables, and so does an
// assignment for which no written symbol can be found.
bool pardir_expr_writes_only_privatized(const expression_node* e, const std::set<int32_t>& privatized) {
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  if (expr_holds_call(e, call_meaning::unknown_effects)) return false;
  std::set<int32_t> written;
  symbols_assigned(e, written);
  if (const int32_t b = expr_base_reference_symbol(e->left_node()); b > 0) written.insert(b);
  if (written.empty()) return false;
  for (const int32_t s : written)
    if (privatized.count(s) == 0) return false;
  return true;
}

// Takes statements that every processor can run alike out of the one-processor sections between
// `from` and `to`, both included. region_first and region_last give the wider range whose
// assignments decide what is the same on all processors. `privatized` must already hold the names
// that will be local, since assignments to other targets stay in their section.
void pardir_refine_one_processor_sections(statement_record* from, statement_record* to,
                                          statement_record* region_first, statement_record* region_last,
                                          const std::set<int32_t>& privatized) {
  if (from == nullptr) return;
  section_refinement r;
  r.privatized = privatized;
  r.region_assigned = assigned_in(region_first, region_last);
  r.section_assigned = assigned_in_one_processor_sections(region_first, region_last);
  // Held as the statement after `to`, because carving a run may delete `to` itself when it is a
  // section's end directive.
  statement_record* range_end = to != nullptr ? to->lexical_succ : nullptr;
  for (statement_record* s = from; s != nullptr && s != range_end;) {
    if (!pardir_is_directive(s, dcode_one_processor_section)) {
      s = s->lexical_succ;
      continue;
    }
    // The section's own statements, at its top level (a run never splits an IF).
    statement_record* begin = s;
    statement_record* resume = nullptr;
    bool carved = false;
    // Counts open logical IFs. A run starts at depth 0 and stops at the next IF, so both inserted
    // directives stand outside the branches.
    int32_t ifs = 0;
    statement_record* t = begin->lexical_succ;
    for (; t != nullptr && t != range_end && !pardir_is_directive(t, dcode_end_one_processor_section);
         t = t->lexical_succ) {
      if (t->type_of_statement == stmt_kind_logical_if) ++ifs;
      if (t->type_of_statement == stmt_kind_end_logical_if && ifs > 0) --ifs;
          if (ifs == 0 && redundant_candidate(t, r)) {
        resume = carve_redundant_run(begin, t, range_end, r);
        carved = true;
        break;
      }
    }
    // After a run: the new section that follows it, or the statement after the section's end.
    if (carved)
      s = resume != nullptr ? resume : range_end;
    else
      s = t == nullptr || t == range_end ? range_end : t->lexical_succ;
  }
}

namespace {

// --- Merging. ---

bool condition_modified_between(const expression_node* condition, statement_record* from, statement_record* to) {
  if (condition == nullptr) return false;
  const std::set<int32_t> assigned = assigned_in(from, to);
  for (const int32_t s : assigned)
    if (pardir_expr_references_symbol(condition, s)) return true;
  return false;
}

// The first entry survives and takes over the second's end, barrier flag and successor; the second
// is marked merged. try_merge must have settled the gap before, since st.gap_shared and
// st.gap_private are read here and no step can be refused any more.
void merge_regions(block_shadow_entry* first, block_shadow_entry* second, block_record* first_block,
                   block_record* second_block, bool gap_private) {
  statement_record* begin1 = first->region_begin;
  statement_record* end1 = first->region_end;
  statement_record* begin2 = second->region_begin;
  statement_record* end2 = second->region_end;
  expression_node *condition1 = nullptr, *shared1 = nullptr, *local1 = nullptr;
  expression_node *condition2 = nullptr, *shared2 = nullptr, *local2 = nullptr;
  pardir_decode_region_clauses(begin1, condition1, shared1, local1, false);
  pardir_decode_region_clauses(begin2, condition2, shared2, local2, false);
  end_list(shared1), end_list(local1), end_list(shared2), end_list(local2);
  // Gap variables that stay shared, and variables private in one region but shared in the other,
  // get fresh private symbols in the region that has them local.
  auto gap_shared = [](int32_t s) { return listed(st.gap_shared, s); };
  // The gap's statements keep the old symbols, so a region's private variable of the same name
  // must move away first. The last two calls do the same for a name that is private in one region
  // and shared in the other; in the merged directive it would otherwise stand in both clauses.
  fresh_privates(local2, gap_shared, begin2, end2);
  fresh_privates(local1, gap_shared, begin1, end1);
  fresh_privates(local1, [&](int32_t s) { return pardir_list_contains(shared2, s); }, begin1, end1);
  fresh_privates(local2, [&](int32_t s) { return pardir_list_contains(shared1, s); }, begin2, end2);
  expression_node* shared = pardir_list_merge(shared1, shared2);
  expression_node* local = pardir_list_merge(local1, local2);
  if (gap_private)
    for (const int32_t s : st.gap_private) pardir_list_remove(shared, s);
  // The condition: the first one when the second's variables change in between; their OR when both
  // exist and differ; none when either region runs unconditionally.
  expression_node* condition = nullptr;
  if (condition2 != nullptr &&
      condition_modified_between(condition2, first_block->block_first, second_block->block_first)) {
    condition = condition1;
    expr_dispose(condition2);
  } else if (condition1 != nullptr && condition2 != nullptr) {
    // expr_match returns 0 for equal trees; one copy is then enough and the other is disposed of.
    if (expr_match(condition1, condition2, false, false, false, false, false, false) == 0) {
      condition = condition1;
      expr_dispose(condition2);
    } else {
      expression_node* either = expr_make_op(condition1, op_or, condition2);
      either->type = 9;
      condition = cond_simplify_or(either);
    }
  } else {
    expr_dispose(condition1);
    expr_dispose(condition2);
  }
  std::vector<int32_t> to_share;
  for (const int32_t s : st.gap_shared)
    if (!pardir_list_contains(local, s)) to_share.push_back(s);
  shared = list_with(shared, to_share);
  expression_node* old = begin1->stmt_expression;
  begin1->stmt_expression = region_chain(condition, shared, local);
  expr_dispose(old);
  // The first region's end directive is reused where it stands: it turns into a barrier if the
  // first entry asks for one, and is deleted otherwise.
  if (first->end_needs_barrier != 0) {
    expr_dispose(end1->stmt_expression);
    end1->stmt_expression = expr_make_pair(dcode_barrier, nullptr);
  } else {
    delete_statement(end1);
  }
  first->end_needs_barrier = second->end_needs_barrier;
  first->region_end = second->region_end;
  first->next = second->next;
  delete_statement(begin2);
  second->region_begin = begin1;
  second->merged = 1;
}

// Tests everything that can refuse the merge first, then settles the gap, then calls
// merge_regions. The gap is the run of statements between the first region's end directive and the
// second's begin directive; with no counted statement in it, merge_regions follows at once.
bool try_merge(block_record* first_block, block_record* second_block) {
  block_shadow_entry* first = pardir_shadow_entry(first_block);
  block_shadow_entry* second = pardir_shadow_entry(second_block);
  if (!plain_clauses(first->region_begin) || !plain_clauses(second->region_begin)) return false;
  st.abort = st.conflict = false;
  st.gap_shared.clear(), st.gap_private.clear(), st.gap_reads.clear();
  gap_scan g;
  for (statement_record* s = first->region_end->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s == second->region_begin) {
      g.reached = true;
      break;
    }
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_none || k >= stmt_kind_first_nonexecutable) continue;
    if (k == stmt_kind_end_logical_if || k == stmt_kind_continue || k == stmt_kind_null) {
      g.last = s;
      continue;
    }
    if (!counted(s)) break;
    if (++g.count > switch_block.region_gap_limit) break;
    if (g.first_counted == nullptr) g.first_counted = s;
    classify_merge_expr(s->stmt_expression);
    if (st.abort) return false;
    g.last = s;
  }
  if (!g.reached) return false;
  bool moved_to_local = false;
  if (g.count > 0) {
    if (!st.conflict) {
      // Private gap variables need an enclosing loop whose lifetime sets show them dead around it.
      block_record* outer = first->parent;
      const bool in_loop = outer != nullptr && outer->block_kind == block_kind_wrapped_loop;
      for (const int32_t s : st.gap_private) {
        if (in_loop && (outer->block_flags2 & block_flag2_no_final_index) == 0 && block_set_contains(s, outer))
          st.conflict = true;
        if (block_set2_contains(s, first_block) || block_set_contains(s, second_block)) st.conflict = true;
      }
      if (!st.conflict) {
        const std::set<int32_t> region_assigned = assigned_in(second->region_begin, second->region_end);
        const std::set<int32_t> gap_assigned = assigned_in(g.first_counted, g.last);
        if (!privates_are_safe(g.first_counted, second->region_begin, second->region_end, region_assigned,
                               gap_assigned))
          st.conflict = true;
      }
    }
    if (st.conflict) {
      // Nothing of the gap may stay private here: the section runs on one processor, and the
      // values it computes reach the others through shared variables.
      for (const int32_t s : st.gap_private) add(st.gap_shared, s);
      st.gap_private.clear();
      section_begin_before(g.first_counted);
      section_end_after(g.last);
    } else {
      // Entered in the second region's local clause, the variables reach merge_regions when it
      // decodes that clause, and the calls below find them among the privatized names.
      expression_node* list = nullptr;
      for (const int32_t s : st.gap_private) pardir_list_add_unique(list, list_cell(s));
      pardir_move_to_local_clause(list, second->region_begin);
      moved_to_local = true;
      std::set<int32_t> privatized;
      pardir_clause_symbols_to_set(first->region_begin, privatized, dcode_local, dcode_local_755);
      pardir_clause_symbols_to_set(second->region_begin, privatized, dcode_local, dcode_local_755);
      pardir_refine_one_processor_sections(g.first_counted, second->region_end, first->region_begin,
                                           second->region_end, privatized);
    }
  }
  merge_regions(first, second, first_block, second_block, moved_to_local);
  return true;
}

// Works on one level of siblings. The inner loop keeps b as the first partner and reads e->next
// again each time, so a chain of three regions becomes one in two merges. Blocks of other kinds
// are entered through first_child, except forall, reduction and recurrence blocks.
void merge_walk(block_record* first) {
  for (block_record* b = first; b != nullptr;) {
    block_shadow_entry* e = pardir_shadow_entry(b);
    if (e == nullptr) break;
    if (is_region_kind(e->kind)) {
      if (pardir_entry_is_region(e) && e->merged == 0) {
        for (;;) {
          block_record* next = e->next;
          block_shadow_entry* n = pardir_shadow_entry(next);
          if (n == nullptr || !is_region_kind(n->kind) || !pardir_entry_is_region(n) || n->merged != 0) break;
          if (!try_merge(b, next)) break;
          // Asks for another round: a merge can leave a region without siblings, which is what
          // hoist_walk needs to move it out of its loop.
          st.change = false;
        }
      }
    } else if (e->kind != block_kind_forall && e->kind != block_kind_reduction && e->kind != block_kind_recurrence) {
      merge_walk(e->first_child);
    }
    b = e->next;
  }
}

// --- Hoisting. ---

// The final value of the index after the loop: the initial value plus the loop's trip count
// (operator 176, which the temporaries rewrite turns into the count's value) times the step. False
// when the bounds' variables change in the loop (the value would need the bounds as they were).
bool final_index_value(block_record* loop, statement_record* after) {
  // Serves as test and as builder: with a null `after` it only tells whether the value can be
  // formed, otherwise it also inserts the assignment. For a DO from 1 to 10 by 3 the trip count is
  // 4 (1, 4, 7, 10) and the value is 1 + 4 * 3 = 13.
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  if (initial == nullptr || limit == nullptr) return false;
  const std::set<int32_t> assigned = assigned_in(loop->block_first->lexical_succ, loop->block_last);
  for (const int32_t v : assigned)
    if (pardir_expr_references_symbol(initial, v) || pardir_expr_references_symbol(limit, v) ||
        (step != nullptr && pardir_expr_references_symbol(step, v)))
      return false;
  if (after == nullptr) return true;
  expression_node* trips = expr_new_node(true);
  trips->type_of_operation = op_tripcount;
  trips->set_left_block(loop);
  trips->type = expr_loop_index_type(loop);
  trips->shape = expr_shape_scalar;
  expression_node* advance = step != nullptr ? expr_make_op(trips, op_multiply, expr_copy(step)) : trips;
  expression_node* value = expr_make_op(expr_copy(initial), op_add, advance);
  value = expr_take_simplified(value);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(index, op_ref_def), op_assign, value),
              loop->block_last->line, 0, nullptr, after, false, nullptr, nullptr);
  statement_record* chain = nullptr;
  temputil_rewrite_statement(made, chain);
  return true;
}

}  // namespace

// Returns a new tree that no longer names the index, or null when none can be made; the caller's
// condition is left as it is and stays the caller's to dispose of. try_hoist takes null as no
// condition at all.
expression_node* pardir_rewrite_condition_over_index(const expression_node* condition, block_record* loop,
                                                     int32_t index) {
  int32_t i = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, i, initial, limit, step);
  int32_t s = 1;
  if (step != nullptr && !expr_constant_value(step, s, 0x7ffff)) return nullptr;
  expression_node* rewritten = alg_copy_rehashed(condition);
  // The bounds go in with the smaller one first: for a DO from 10 to 1 by -1, the limit 1 is
  // passed before the initial value 10.
  const bool ok = s > 0 ? algquery_rewrite_condition(rewritten, loop, index, initial, limit, alg_context_default, false)
                        : algquery_rewrite_condition(rewritten, loop, index, limit, initial, alg_context_default, false);
  if (!ok || rewritten == nullptr || pardir_expr_references_symbol(rewritten, index)) {
    expr_dispose(rewritten);
    return nullptr;
  }
  return rewritten;
}

namespace {

// Moves the region of `block` out around `loop`, so that the processors run the loop themselves.
// The head gap lies between the DO and the region, the tail gap between the region and the END DO.
// hoist_walk has checked that the block is the loop's sole child in the shadow table.
bool try_hoist(block_record* block, block_record* loop) {
  block_shadow_entry* e = pardir_shadow_entry(block);
  block_shadow_entry* le = pardir_shadow_entry(loop);
  if (le == nullptr || loop->block_kind != block_kind_wrapped_loop || le->kind != block_kind_wrapped_loop) return false;
  if (!plain_clauses(e->region_begin)) return false;
  statement_record* do_stmt = loop->block_first;
  statement_record* end_do = loop->block_last;
  if (do_stmt == nullptr || end_do == nullptr || do_stmt->type_of_statement != stmt_kind_do) return false;
  const int32_t index = parconv_loop_index(loop);
  if (index <= 0) return false;
  // The index becomes private, although its value may be needed after the loop. Whether that value
  // can be formed is asked here, before anything is changed; the assignment itself is made near
  // the end.
  const bool final_needed = (loop->block_flags2 & block_flag2_no_final_index) == 0 && block_set_contains(index, loop);
  if (final_needed && !final_index_value(loop, nullptr)) return false;
  expression_node *condition = nullptr, *shared = nullptr, *local = nullptr;
  pardir_decode_region_clauses(e->region_begin, condition, shared, local, true);
  st.abort = st.conflict = false;
  st.gap_shared.clear(), st.gap_private.clear(), st.gap_reads.clear();
  const gap_scan head = scan_hoist_gap(do_stmt->lexical_succ, e->region_begin, condition);
  const gap_scan tail = scan_hoist_gap(e->region_end->lexical_succ, end_do, condition);
  if (!head.reached || !tail.reached || st.abort) return false;
  if (pardir_call_in_one_processor_section(do_stmt->lexical_succ, end_do, true)) return false;
  // The first edit. From here on the function must run to its end, because nothing undoes the
  // changes.
  pardir_move_do_label(loop);
  if (head.count + tail.count > 0) {
    // Split: variables of the loop's lifetime sets and those the region keeps as last locals or
    // updates in critical sections stay shared.
    for (const int32_t s : std::vector<int32_t>(st.gap_private)) {
      bool keep_shared = s > symtab_cells().unit_base_symbol || block_set2_contains(s, loop) ||
                         ((loop->block_flags2 & block_flag2_no_final_index) == 0 && block_set_contains(s, loop)) ||
                         in_last_local(e->region_begin, e->region_end, s) ||
                         used_in_critical(e->region_begin, e->region_end, s);
      if (keep_shared) {
        remove(st.gap_private, s);
        add(st.gap_shared, s);
      }
    }
    const std::set<int32_t> region_assigned = assigned_in(e->region_begin, e->region_end);
    std::set<int32_t> gap_assigned;
    if (head.first_counted != nullptr) gap_assigned = assigned_in(head.first_counted, head.last);
    if (tail.first_counted != nullptr)
      for (const int32_t s : assigned_in(tail.first_counted, tail.last)) gap_assigned.insert(s);
    statement_record* gap_first = head.first_counted != nullptr ? head.first_counted : e->region_begin;
    statement_record* from = head.first_counted != nullptr ? head.first_counted : e->region_begin;
    statement_record* to = tail.first_counted != nullptr ? tail.last : e->region_end;
    // One shared variable or one side effect in either gap puts both gaps into sections. The range
    // tested starts after the DO, so a gap variable named in the loop's bounds counts as
    // referenced outside and is not made private.
    if (!st.gap_shared.empty() || head.side_effect || tail.side_effect || !privates_are_safe(gap_first, do_stmt, end_do, region_assigned, gap_assigned)) {
      // A one-processor section around each gap, every gap variable shared.
      for (const int32_t s : st.gap_private) add(st.gap_shared, s);
      st.gap_private.clear();
      if (head.first_counted != nullptr) {
        from = section_begin_before(head.first_counted);
        section_end_after(head.last);
      }
      if (tail.first_counted != nullptr) {
        section_begin_before(tail.first_counted);
        to = section_end_after(tail.last);
      }
    }
    std::set<int32_t> privatized(st.gap_private.begin(), st.gap_private.end());
    privatized.insert(index);
    pardir_clause_symbols_to_set(e->region_begin, privatized, dcode_local, dcode_local_755);
    pardir_refine_one_processor_sections(from, to, do_stmt, end_do, privatized);
  }
  // The directives around the enclosing loop.
  pardir_decode_region_clauses(e->region_begin, condition, shared, local, false);
  end_list(shared), end_list(local);
  // Each processor steps its own copy of the index through the loop, so the index leaves the
  // shared lists and joins the private ones.
  remove(st.gap_shared, index);
  pardir_list_remove(shared, index);
  add(st.gap_private, index);
  // The loop's bounds stay shared: every processor reads them at the loop's last test, after the
  // last barrier in the body, so whatever runs after the loop in a wider region waits at a barrier
  // before it may assign them.
  bool bounds_read_shared = false;
  for (const expression_node* c = do_stmt->stmt_expression; c != nullptr && op_has_right(c->type_of_operation);
       c = c->right_node())
    if (c->type_of_operation != op_do_index && op_has_left(c->type_of_operation)) {
      std::set<int32_t> names;
      std::function<void(const expression_node*)> walk = [&](const expression_node* n) {
        if (n == nullptr) return;
        if (op_is_reference(n->type_of_operation)) {
          if (variable(n->right_value())) names.insert(n->right_value());
          return;
        }
        if (op_has_left(n->type_of_operation)) walk(n->left_node());
        if (op_has_right(n->type_of_operation)) walk(n->right_node());
      };
      walk(c->left_node());
      for (const int32_t s : names)
        if (s != index) {
          add(st.gap_shared, s);
          bounds_read_shared = true;
        }
    }
  fresh_privates(local, [](int32_t s) { return listed(st.gap_shared, s); }, e->region_begin, e->region_end);
  std::vector<int32_t> to_share;
  for (const int32_t s : st.gap_shared)
    if (!pardir_list_contains(local, s)) to_share.push_back(s);
  shared = list_with(shared, to_share);
  // Before the loop the index has no value of its iterations yet, so a condition such as i > 5
  // must be turned into one over the bounds. If that fails, the new region has no condition.
  if (condition != nullptr && pardir_expr_references_symbol(condition, index)) {
    expression_node* rewritten = pardir_rewrite_condition_over_index(condition, loop, index);
    expr_dispose(condition);
    condition = rewritten;
  }
  for (const int32_t s : st.gap_private) pardir_list_remove(shared, s);
  local = list_with(local, st.gap_private);
  const int32_t line = e->region_begin->line;
  delete_statement(e->region_begin);
  statement_record* begin = pardir_insert_directive(do_stmt, true, region_chain(condition, shared, local), line);
  statement_record* old_end = e->region_end;
  // The end chain is carried over to the new end directive. The link is cleared first, so that the
  // tree no longer belongs to the old statement when that one is deleted or becomes a barrier.
  expression_node* end_chain = old_end->stmt_expression;
  old_end->stmt_expression = nullptr;
  if (e->end_needs_barrier != 0) {
    old_end->stmt_expression = expr_make_pair(dcode_barrier, nullptr);
    e->end_needs_barrier = 0;
  } else {
    delete_statement(old_end);
  }
  if (final_needed) final_index_value(loop, end_do);
  // The end directive goes in directly after the END DO, in front of the assignment made just
  // before. The index thus gets its final value after the region, in the variable itself and not
  // in a private copy.
  statement_record* end = pardir_insert_directive(end_do, false, end_chain, end_do->line);
  e->merged = 1;
  // The loop's entry now stands for the region. With the kind copied and first_child null, the
  // walks treat the loop as one region, which can itself be hoisted or merged.
  le->region_begin = begin;
  le->region_end = end;
  le->kind = e->kind;
  // A later merge or hoist of this region reads the flag and leaves a barrier where the region
  // ended, so shared bounds are not assigned while a processor still tests them.
  le->end_needs_barrier = bounds_read_shared ? 1 : 0;
  le->first_child = nullptr;
  st.change = false;
  return true;
}

// A region climbs as long as it is the sole child of its parent. With two serial loops around one
// region, the first hoist makes the inner loop the region and the second moves it around the outer
// one. A neighbour on either side ends the climb, and a merge in merge_walk may clear the way for
// the next round.
void hoist_walk(block_record* first) {
  for (block_record* b = first; b != nullptr;) {
    block_shadow_entry* e = pardir_shadow_entry(b);
    if (e == nullptr) break;
    block_record* next = e->next;
    if (!is_region_kind(e->kind)) {
      hoist_walk(e->first_child);
    } else if (pardir_entry_is_region(e) && e->merged == 0) {
      block_record* current = b;
      while (current != nullptr && current->block_depth >= 2) {
        block_shadow_entry* ce = pardir_shadow_entry(current);
        if (ce == nullptr || ce->parent == nullptr || ce->previous != nullptr || ce->next != nullptr) break;
        block_record* loop = ce->parent;
        if (!try_hoist(current, loop)) break;
        current = loop;
      }
    }
    b = next;
  }
}

}  // namespace

// `to` is not included. Without `anywhere` a call counts only inside a section; with it the depth
// has no say.
bool pardir_call_in_one_processor_section(statement_record* from, statement_record* to, bool anywhere) {
  int32_t depth = 0;
  for (statement_record* s = from; s != nullptr && s != to; s = s->lexical_succ) {
    if (pardir_is_directive(s, dcode_one_processor_section)) ++depth;
    if (pardir_is_directive(s, dcode_end_one_processor_section) && depth > 0) --depth;
    if ((anywhere || depth > 0) && executable(s) && expr_holds_call(s->stmt_expression, call_meaning::unknown_effects))
      return true;
  }
  return false;
}

// Hoisting comes first in a round, so a loop that became a region can be merged with its
// neighbours at once, and the merged region may be hoisted in the next round. The rounds come to
// an end because each success marks one more entry as merged, and the walks start only from
// entries that are not.
void pardir_region_symbol_sets(block_record* root) {
  if (root == nullptr || pardir_table_capacity() == 0) return;
  pardir_dissolve_boxes(root);
  st = merge_state{};
  do {
    st.change = true;
    hoist_walk(root);
    merge_walk(root);
  } while (!st.change);
  st = merge_state{};
}

}  // namespace lor

