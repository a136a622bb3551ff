/*
 * Looks in innermost loops for two IFs that replace X by Y in A and then in B, followed by IF (A
 * .NE. B) around a comparison that returns or goes on with the loop. search_phase matches such a
 * group backwards from its last END IF, folds it into one CALL whose argument list holds copies of
 * the operands and actions, and then runs search_transform_unit. That second step expands each
 * such CALL with the A .NE. B test outermost, so that equal operands skip the two replacements.
 * The matching fills one search_match, whose pointers refer to the statements until the CALL
 * replaces them. Both steps edit the flow links as well as the lexical order, and switch the flow
 * link module on only when the caller has not.
 */
#include "loops/search_loops.hpp"

#include <algorithm>
#include <vector>

#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/type_codes.hpp"
#include "restructure/iflist.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

// One action: the construct it stands in (the inner IF's kind, 19 for ELSE, or the action's own
// kind after the inner END IF), the relation (241 none), RETURN (30) or CONTINUE (78), the
// returned expression.
struct search_action {
  int32_t construct = 0;
  int32_t relation = op_unused;
  int32_t kind = 0;
  // Borrowed from the RETURN statement, and null for a RETURN without a value; action_node copies
  // it before the statement is disposed of.
  const expression_node* value = nullptr;
};

// The expression pointers refer to trees still owned by the matched statements, so they are dead
// once replace_by_call has deleted the group.
struct search_match {
  statement_record *i1 = nullptr, *i2 = nullptr, *o = nullptr, *t = nullptr;
  const expression_node *a = nullptr, *b = nullptr, *x = nullptr, *y = nullptr, *cond = nullptr;
  // The order is relied on by index: 0 to 2 are the first IF, its assignment and its END IF, 3 to
  // 5 the same for the second, 6 is the outer IF; T comes last.
  std::vector<statement_record*> group;  // the matched statements in lexical order
  std::vector<search_action> actions;
  int32_t second = 0;  // 0 none, op_search_else or op_search_noelse
};

// expr_match gives 0 for a match. A missing expression matches nothing, not even another missing
// one, so callers may pass operands unchecked.
bool same(const expression_node* p, const expression_node* q) {
  return p != nullptr && q != nullptr && expr_match(p, q, false, false, true, true, false, false) == 0;
}

// These helpers accept null and give null or false, so a chain of lookups can be tested once at
// its end. They look at the first link only; where the link must be the sole one, the caller
// checks the count itself.
statement_record* first_pred(const statement_record* s) { return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr; }
statement_record* first_succ(const statement_record* s) { return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr; }
bool is_end_if(const statement_record* s) {
  return s != nullptr && (s->type_of_statement == stmt_kind_end_if || s->type_of_statement == stmt_kind_end_logical_if);
}
bool is_if(const statement_record* s) {
  return s != nullptr && (s->type_of_statement == stmt_kind_block_if || s->type_of_statement == stmt_kind_logical_if);
}

// Visits the node before its operands and stops at the first hit. The operator is asked before a
// side is followed, because the side may hold something other than a child: a reference keeps its
// symbol number in the right field.
bool any_node(const expression_node* e, const auto& test) {
  if (e == nullptr) return false;
  if (test(e)) return true;
  const int32_t op = e->type_of_operation;
  return (op_has_left(op) && any_node(e->left_node(), test)) || (op_has_right(op) && any_node(e->right_node(), test));
}
bool mentions(const expression_node* e, int32_t symbol) { return expr_has_symbol_reference(e, symbol); }
bool mentions_address_taken(const expression_node* e) {
  return any_node(e, [](const expression_node* n) { return op_is_reference(n->type_of_operation) && ptr_symbol_is_address_taken(n->right_value()); });
}

// The loop's end target: the kind-80 statement that is the END DO's only predecessor, made when
// asked and missing (every predecessor of the END DO goes to it).
statement_record* loop_end_target(block_record* loop, bool make) {
  statement_record* end = loop->block_last;
  // Being the only predecessor is not enough: the target must also stand directly before the END
  // DO.
  if (end->flow_pred_count == 1 && end->flow_preds[0]->type_of_statement == stmt_kind_target &&
      end->flow_preds[0] == end->lexical_pred)
    return end->flow_preds[0];
  if (!make) return nullptr;
  statement_record* t = nullptr;
  stmt_create(t, stmt_kind_target, nullptr, end->line, 0, nullptr, nullptr, true, end, nullptr);
  t->label = sym_new_label(type_int);
  // Room for one link is taken even when the END DO has no predecessor; the count still says 0.
  t->flow_preds = flow_new_pred_array(end->flow_pred_count > 0 ? end->flow_pred_count : 1);
  t->flow_pred_count = end->flow_pred_count;
  for (int32_t k = 0; k < end->flow_pred_count; ++k) {
    t->flow_preds[k] = end->flow_preds[k];
    flow_replace_succ(end->flow_preds[k], end, t);
  }
  t->flow_succs = flow_new_succ_array(1);
  t->flow_succ_count = 1;
  t->flow_succs[0] = end;
  // Done after the copy loop, which still reads the END DO's old predecessor list.
  flow_set_only_pred(end, t);
  return t;
}

// Every statement of the loop reached from its DO statement's first successor stays inside the
// loop: a GOTO's successors and a target's predecessors are statements of the loop.
bool loop_is_closed(block_record* loop) {
  std::vector<const statement_record*> inside;
  // Gathers the statements in lexical order, END DO included, as the membership test for the flow
  // walk below.
  for (const statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    inside.push_back(s);
    if (s == loop->block_last) break;
  }
  auto in = [&](const statement_record* s) { return std::find(inside.begin(), inside.end(), s) != inside.end(); };
  std::vector<const statement_record*> seen, work{first_succ(loop->block_first)};
  while (!work.empty()) {
    const statement_record* s = work.back();
    work.pop_back();
    if (s == nullptr || s == loop->block_first || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    seen.push_back(s);
    // Only GOTOs and targets are checked, so a RETURN may leave the loop, as the pattern's actions
    // need.
    if (s->type_of_statement == stmt_kind_goto)
      for (int32_t k = 0; k < s->flow_succ_count; ++k)
        if (!in(s->flow_succs[k])) return false;
    if (s->type_of_statement == stmt_kind_target)
      for (int32_t k = 0; k < s->flow_pred_count; ++k)
        if (!in(s->flow_preds[k])) return false;
    // The walk goes neither past the END DO nor on from a statement outside the loop, such as one
    // reached through a RETURN.
    if (s == loop->block_last || !in(s)) continue;
    for (int32_t k = 0; k < s->flow_succ_count; ++k) work.push_back(s->flow_succs[k]);
  }
  return true;
}

// One action statement: RETURN (its value kept), CONTINUE, or a GOTO to the loop end target.
bool action_of(const statement_record* s, block_record* loop, search_action& a) {
  if (s == nullptr) return false;
  if (s->type_of_statement == stmt_kind_return) {
    a.kind = stmt_kind_return;
    a.value = s->stmt_expression;
    return true;
  }
  if (s->type_of_statement == stmt_kind_continue ||
      (s->type_of_statement == stmt_kind_goto && s->flow_succ_count == 1 && s->flow_succs[0] == loop_end_target(loop, false))) {
    a.kind = stmt_kind_continue;
    return true;
  }
  return false;
}

// Works backwards over the flow links from the outer IF to the two replacing IFs, then checks that
// the lexical order agrees. On success A is the operand replaced first, and X, Y and the first
// seven group entries are set.
bool match_sentinel_ifs(search_match& m, statement_record*& scan) {
  statement_record* e2 = first_pred(m.o);
  if (!is_end_if(e2)) return false;
  m.i2 = iflist_matching_if(e2);
  statement_record* e1 = first_pred(m.i2);
  if (!is_end_if(e1)) return false;
  m.i1 = iflist_matching_if(e1);
  if (!is_if(m.i1) || !is_if(m.i2)) return false;
  // From here on a failure lets the caller resume before the first IF. Nothing is lost: the END
  // IFs skipped are followed by another IF, which path_is_plain would refuse.
  scan = m.i1;
  const expression_node* c1 = m.i1->stmt_expression;
  const expression_node* c2 = m.i2->stmt_expression;
  if (c1 == nullptr || c2 == nullptr || c1->type_of_operation != op_eq || c2->type_of_operation != op_eq) return false;
  statement_record* s1 = m.i1->lexical_succ;
  statement_record* s2 = m.i2->lexical_succ;
  for (statement_record* s : {s1, s2})
    if (s == nullptr || s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr ||
        s->stmt_expression->type_of_operation != op_assign)
      return false;
  // Each IF holds exactly one assignment, and the three IFs touch each other, so deleting the
  // group cannot take or strand any other statement.
  if (s1->lexical_succ != e1 || iflist_matching_end_if(m.i1) != e1 || s2->lexical_succ != e2 ||
      iflist_matching_end_if(m.i2) != e2 || m.i2 != e1->lexical_succ || m.o != e2->lexical_succ)
    return false;
  // The outer test may name the operands in either order. With IF (P .NE. Q) and a first IF that
  // tests Q, the swap makes A = Q and B = P, so the later checks need one order only.
  if (!same(c1->left_node(), m.a)) {
    if (!same(c1->left_node(), m.b)) return false;
    std::swap(m.a, m.b);
  }
  // Both IFs must compare with the same X, and below they must store the same Y, since the CALL
  // carries one of each.
  if (!same(c2->left_node(), m.b) || !same(c1->right_node(), c2->right_node())) return false;
  m.x = c1->right_node();
  if (!same(s1->stmt_expression->right_node(), s2->stmt_expression->right_node())) return false;
  m.y = s1->stmt_expression->right_node();
  if (!same(s1->stmt_expression->left_node(), m.a) || !same(s2->stmt_expression->left_node(), m.b)) return false;
  m.group = {m.i1, s1, e1, m.i2, s2, e2, m.o};
  return true;
}

// Accepts three shapes inside the outer IF: one action under the inner IF; a second action after
// the inner END IF; or a second action under ELSE. Anything else between the outer IF and T
// refuses the group.
bool match_actions(search_match& m, block_record* loop) {
  statement_record* inner = m.o->lexical_succ;
  if (!is_if(inner) || first_succ(m.o) != inner) return false;
  const int32_t rel = search_relation_of(inner->stmt_expression, m.a, m.b);
  if (rel == op_unused) return false;
  m.cond = inner->stmt_expression;
  statement_record* s = inner->lexical_succ;
  search_action first;
  first.construct = inner->type_of_statement;
  first.relation = rel;
  if (!action_of(s, loop, first)) return false;
  m.group.push_back(inner);
  m.group.push_back(s);
  m.actions.push_back(first);
  statement_record* n = s->lexical_succ;
  search_action second;
  // action_of is false for null, so the test after it may follow the next statement's link. It
  // also writes to its result only when it succeeds, which leaves second usable by the ELSE
  // branch.
  if (is_end_if(n) && iflist_matching_end_if(inner) == n && action_of(n->lexical_succ, loop, second) &&
      n->lexical_succ->lexical_succ == m.t) {
    second.construct = second.kind;
    m.group.push_back(n);
    m.group.push_back(n->lexical_succ);
    m.second = op_search_noelse;
  } else if (n != nullptr && n->type_of_statement == stmt_kind_else && action_of(n->lexical_succ, loop, second)) {
    second.construct = stmt_kind_else;
    m.group.push_back(n);
    m.group.push_back(n->lexical_succ);
    statement_record* e = n->lexical_succ->lexical_succ;
    // Null statements before the END IF do nothing, but they join the group so that they are
    // deleted with it.
    while (e != nullptr && e->type_of_statement == stmt_kind_null) {
      m.group.push_back(e);
      e = e->lexical_succ;
    }
    if (!is_end_if(e) || iflist_matching_end_if(inner) != e || e->lexical_succ != m.t) return false;
    m.group.push_back(e);
    m.second = op_search_else;
  } else if (is_end_if(n) && iflist_matching_end_if(inner) == n && n->lexical_succ == m.t) {
    m.group.push_back(n);
  } else {
    return false;
  }
  if (m.second != 0) m.actions.push_back(second);
  m.group.push_back(m.t);
  // T was paired with the outer IF from the END IF side; this confirms the pairing from the IF
  // side.
  return iflist_matching_end_if(m.o) == m.t;
}

// The statements from I1 back to the DO statement, and from T on to the END DO, are a straight
// line of assignments that do not read a variable of A or B (targets on the way forwards).
bool path_is_plain(const search_match& m, int32_t sa, int32_t sb) {
  auto plain = [&](const statement_record* s) {
    if (s->type_of_statement == stmt_kind_target) return true;
    if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr ||
        s->stmt_expression->type_of_operation != op_assign)
      return false;
    const expression_node* v = s->stmt_expression->right_node();
    return !mentions(v, sa) && !mentions(v, sb);
  };
  // The single predecessor required of I1 here is the one replace_by_call links to the CALL. Any
  // IF, GOTO or target on the way up refuses the group, so it runs once per iteration, straight
  // from the DO statement.
  for (const statement_record* s = m.i1;;) {
    if (s->flow_pred_count != 1) return false;
    s = s->flow_preds[0];
    if (s == nullptr) return false;
    if (s->type_of_statement == stmt_kind_do) break;
    if (!plain(s) || s->type_of_statement == stmt_kind_target) return false;
  }
  // The same walk downwards; it also proves that T has the single successor replace_by_call uses.
  for (const statement_record* s = m.t;;) {
    if (s->flow_succ_count != 1) return false;
    s = s->flow_succs[0];
    if (s == nullptr) return false;
    if (s->type_of_statement == stmt_kind_enddo) break;
    if (!plain(s)) return false;
  }
  return true;
}

// Wraps the operand as the left child. Without an operand the left side stays unset, which is how
// make_jump recognises a RETURN without a value.
expression_node* tag(int32_t op, expression_node* operand) {
  expression_node* n = expr_make_op(nullptr, op, nullptr);
  if (operand != nullptr) n->set_left_node(operand);
  return n;
}

expression_node* action_node(const search_action& a) {
  return a.kind == stmt_kind_return ? tag(op_search_return, a.value != nullptr ? expr_copy(a.value) : nullptr)
                                    : tag(op_search_continue, nullptr);
}

// The cell order A, B, X, Y, condition, first action, optional second action is a contract with
// parse_call, which checks it by position. Everything is copied, because the source statements are
// disposed of soon after.
expression_node* build_call(const search_match& m) {
  std::vector<expression_node*> cells = {tag(op_search_a, expr_copy(m.a)), tag(op_search_b, expr_copy(m.b)),
                                         tag(op_search_expr1, expr_copy(m.x)), tag(op_search_expr2, expr_copy(m.y)),
                                         tag(op_search_ifexpr, expr_copy(m.cond)), tag(op_search_ifaction, action_node(m.actions[0]))};
  if (m.second != 0) cells.push_back(tag(m.second, action_node(m.actions[1])));
  expression_node* list = nullptr;
  // Consing from the last cell to the first leaves A at the head of the list.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) list = expr_make_op(*it, op_list, list);
  expression_node* call = expr_make_op(nullptr, op_search_call, nullptr);
  call->set_right_node(list);
  return call;
}

// The group gives way to one CALL statement where I1 stood.
void replace_by_call(search_match& m, block_record* loop) {
  statement_record* sink = current_unit_globals.flow_sink;
  statement_record* target = loop_end_target(loop, false);
  statement_record* c = nullptr;
  // The arguments must be built before the deletion below, which frees the trees they are copied
  // from.
  stmt_create(c, stmt_kind_call, build_call(m), m.i1->line, 0, nullptr, nullptr, true, m.i1, nullptr);
  c->line_extra = m.i1->line_extra;
  statement_record* pred = m.i1->flow_preds[0];
  statement_record* succ = m.t->flow_succs[0];
  flow_replace_succ(pred, m.i1, c);
  flow_replace_pred(succ, m.t, c);
  flow_set_only_pred(c, pred);
  flow_set_only_succ(c, succ);
  // Edges from the group to the sink and to the loop end target end outside it, so they are taken
  // off there first; otherwise those statements would keep links to deleted predecessors.
  for (statement_record* s : m.group) {
    if (s->type_of_statement == stmt_kind_return && sink != nullptr) flow_remove_pred_once(sink, s);
    if (s->type_of_statement == stmt_kind_goto && target != nullptr) flow_remove_pred_once(target, s);
  }
  // With the outside links gone, the counts are zeroed so that no deleted statement still claims a
  // neighbour.
  for (statement_record* s : m.group) {
    s->flow_pred_count = s->flow_succ_count = 0;
    expr_dispose(s->stmt_expression);
    delete_statement(s);
  }
}

// Tries the END IF t as the end of a group and changes nothing unless every check passes. On
// failure scan is the earliest IF recognised, from which the caller continues.
bool try_rewrite(statement_record* t, block_record* loop, statement_record*& scan) {
  search_match m;
  m.t = t;
  m.o = iflist_matching_if(t);
  if (m.o == nullptr) return false;
  scan = m.o;
  const expression_node* c = m.o->stmt_expression;
  if (m.o->type_of_statement != stmt_kind_block_if || c == nullptr || c->type_of_operation != op_ne) return false;
  m.a = c->left_node();
  m.b = c->right_node();
  if (!ctype_lists_match(ctype_of_expression_shared(m.a), ctype_of_expression_shared(m.b), true, false)) return false;
  if (!match_sentinel_ifs(m, scan)) return false;
  // The expansion evaluates these operands a different number of times, and X and Y not at all
  // when A equals B, so evaluating them must have no effect. A variable whose address is taken
  // could change through a pointer unseen by these checks.
  for (const expression_node* e : {m.a, m.b, m.x, m.y})
    if (simplify_has_side_effects(e) || mentions_address_taken(e)) return false;
  const expression_node* ba = expr_base_variable_node(m.a, false);
  const expression_node* bb = expr_base_variable_node(m.b, false);
  if (ba == nullptr || bb == nullptr) return false;
  const int32_t sa = ba->right_value(), sb = bb->right_value();
  // With A = B = X the replaced statements left Y in both, while the expansion leaves X. Hence the
  // tests here, in path_is_plain and on the loop bounds that keep the two variables from being
  // read elsewhere.
  if (sa == sb || block_set_contains(sa, t->block) || block_set_contains(sb, t->block)) return false;
  // If X read A, storing Y in A would change what the second IF compares B with.
  for (const expression_node* e : {m.x, m.y})
    if (mentions(e, sa) || mentions(e, sb)) return false;
  if (!match_actions(m, loop) || !path_is_plain(m, sa, sb)) return false;
  int32_t index = 0;
  expression_node *l = nullptr, *u = nullptr, *st = nullptr;
  do_loop_control(loop->block_first, index, l, u, st);
  for (const expression_node* e : {l, u, st})
    if (mentions(e, sa) || mentions(e, sb)) return false;
  // Entries 2 and 5 are the END IFs of the two replacing IFs. A mismatch here means broken flow
  // links rather than a pattern that does not fit, so it is an internal error.
  if (first_succ(m.group[2]) != m.i2) ir_internal_error("invalid flow links between first endif and second if for search");
  if (first_succ(m.group[5]) != m.o) ir_internal_error("invalid flow links between second endif and search if for search");
  replace_by_call(m, loop);
  return true;
}

// Calls f for each wrapped loop without inner blocks. The loops are gathered before the first
// call, so f may change statements without disturbing the walk over the blocks.
template <class F>
void each_candidate_loop(F&& f) {
  std::vector<block_record*> work{current_unit_globals.root_block}, loops;
  while (!work.empty()) {
    block_record* b = work.back();
    work.pop_back();
    if (b == nullptr) continue;
    if (b->block_kind == block_kind_wrapped_loop && b->block_inner == nullptr) loops.push_back(b);
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) work.push_back(c);
  }
  // Block number order keeps the processing order independent of how the stack visited the tree.
  std::sort(loops.begin(), loops.end(), [](const block_record* x, const block_record* y) {
    return block_ptr_to_num(x, true) < block_ptr_to_num(y, true);
  });
  for (block_record* b : loops) f(b);
}

const expression_node* need(const expression_node* e, int32_t op) {
  if (e == nullptr) ir_internal_error("unexpected nil expression");
  if (e->type_of_operation != op) ir_internal_error("incorrect operation in search call");
  return e;
}

// The call's parts, checked: A, B, X, Y, the condition, the first action and the wrapped second.
struct parsed_call {
  const expression_node* part[8] = {};
  int32_t count = 0;
};

// Checks the list made by build_call. The parts returned are the tag nodes, not the operands, so a
// user still takes the left child; they point into the call and last only as long as it does.
parsed_call parse_call(const expression_node* call) {
  if (call == nullptr) ir_internal_error("unexpected EXPR_NIL");
  if (call->type_of_operation != op_search_call) ir_internal_error("expecting op_search_call");
  parsed_call p;
  const int32_t tags[] = {op_search_a, op_search_b, op_search_expr1, op_search_expr2, op_search_ifexpr, op_search_ifaction};
  const expression_node* cell = call->right_node();
  // Six cells are required and the seventh is optional, so count ends as 6 or 7.
  for (int32_t k = 0; k < 7 && cell != nullptr; ++k, cell = cell->right_node()) {
    if (cell->type_of_operation != op_list) ir_internal_error("incorrect operation in search call ");
    const expression_node* t = cell->left_node();
    if (t == nullptr) ir_internal_error("unexpected nil expression");
    if (k < 6) {
      need(t, tags[k]);
    } else if (t->type_of_operation != op_search_else && t->type_of_operation != op_search_noelse) {
      ir_internal_error("expecting op_search_else or op_search_noelse");
    }
    p.part[k] = t;
    p.count = k + 1;
  }
  if (p.count < 6) ir_internal_error("unexpected nil expression");
  const expression_node* first = p.part[5]->left_node();
  if (first == nullptr || (first->type_of_operation != op_search_return && first->type_of_operation != op_search_continue))
    ir_internal_error("expecting RETURN or CONTINUE");
  if (p.count == 7) {
    const expression_node* second = p.part[6]->left_node();
    if (second == nullptr || (second->type_of_operation != op_search_return && second->type_of_operation != op_search_continue))
      ir_internal_error("expecting RETURN or continue");
  }
  return p;
}

// A plain CONTINUE that falls through, so that the IFs can be built around it; make_jump later
// turns it into the real action.
statement_record* placeholder_before(statement_record* c) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_continue, nullptr, c->line, 0, c, nullptr, false, nullptr, nullptr);
  return s;
}

// The placeholder becomes a jump: a GOTO to the loop end target, or a RETURN to the unit's sink.
void make_jump(statement_record* s, const expression_node* action, block_record* loop) {
  // Taken before a loop end target may be created. The placeholder already sits inside an IF, so
  // its successor is not the END DO whose links that creation rewrites.
  statement_record* next = first_succ(s);
  statement_record* to = nullptr;
  if (action->type_of_operation == op_search_return) {
    s->type_of_statement = stmt_kind_return;
    s->stmt_expression = action->left.is_set() ? expr_copy(action->left_node()) : nullptr;
    to = current_unit_globals.flow_sink;
  } else if (action->type_of_operation == op_search_continue) {
    s->type_of_statement = stmt_kind_goto;
    to = loop_end_target(loop, true);
  } else {
    ir_internal_error("expecting op_search_return or op_search_continue");
  }
  if (s->flow_succ_count != 1) ir_internal_error("expecting a single succ");
  flow_remove_edge(s, next, false);
  if (to == nullptr) ir_internal_error("can't get a flow link");
  flow_add_edge(s, to);
}

// Builds the new statements in front of the CALL and removes the CALL last. For A = 0, B = 5, X =
// 0, Y = 9: the outer test holds, A becomes 9, the equality exit is not taken, and the condition
// compares 9 with 5. For A = B = 0 only the outer test runs.
void expand_call(statement_record* c, block_record* loop) {
  const parsed_call p = parse_call(c->stmt_expression);
  const expression_node* a = p.part[0]->left_node();
  const expression_node* b = p.part[1]->left_node();
  const expression_node* x = p.part[2]->left_node();
  const expression_node* y = p.part[3]->left_node();
  const int32_t line = c->line;
  statement_record* r = nullptr;
  statement_record* first = nullptr;
  // The left side is copied with its base changed to a definition, while the test in the IF reads
  // a plain copy.
  for (const expression_node* v : {a, b}) {
    statement_record* s = nullptr;
    stmt_create(s, stmt_kind_assignment, expr_make_op(expr_copy_set_base_op(v, op_ref_def), op_assign, expr_copy(y)), line, 0, c,
                nullptr, false, nullptr, nullptr);
    stmt_enclose_in_if(s, s, expr_make_op(expr_copy(v), op_eq, expr_copy(x)), line, r);
    // Remembers the first IF built, where the outer IF will have to begin.
    if (first == nullptr) first = r;
  }
  // The exit on A == B once the replacements are made, in every case.
  statement_record* exit = placeholder_before(c);
  stmt_enclose_in_if(exit, exit, expr_make_op(expr_copy(a), op_eq, expr_copy(b)), line, r);
  statement_record* a1 = placeholder_before(c);
  statement_record* a2 = nullptr;
  expression_node* cond = expr_copy(p.part[4]->left_node());
  if (p.count == 7 && p.part[6]->type_of_operation == op_search_else) {
    a2 = placeholder_before(c);
    statement_record* end_if = nullptr;
    stmt_enclose_in_if_else(a1, a2, cond, line, r, a1, end_if);
  } else {
    stmt_enclose_in_if(a1, a1, cond, line, r);
    // Without ELSE the second action stands after the inner END IF but still before the CALL, so
    // the outer IF takes it in.
    if (p.count == 7) a2 = placeholder_before(c);
  }
  // The range runs from the first replacing IF to the statement just before the CALL, which is
  // everything built so far. It must therefore come after the last placeholder.
  stmt_enclose_in_if(first, c->lexical_pred, expr_make_op(expr_copy(a), op_ne, expr_copy(b)), line, r);
  r->line_extra = c->line_extra;
  // Jumps are made only after all IFs stand, because make_jump swaps the single fall-through link
  // that the enclosing leaves on each placeholder.
  make_jump(exit, tag(op_search_continue, nullptr), loop);
  make_jump(a1, p.part[5]->left_node(), loop);
  if (a2 != nullptr) make_jump(a2, p.part[6]->left_node(), loop);
  // The parsed parts point into this tree, so it is freed only after the last jump has copied its
  // value. It is detached first, so the removal of the statement does not meet a freed expression.
  expression_node* call = c->stmt_expression;
  c->stmt_expression = nullptr;
  expr_dispose(call);
  flow_remove_statement_relink(c, first_succ(c));
}

}  // namespace

// Accepts the operands in either order but returns the operator as written: B < A gives op_lt, not
// op_gt. op_unused stands for no match, including a null expression or an operator outside op_lt
// to op_ge.
int32_t search_relation_of(const expression_node* e, const expression_node* a, const expression_node* b) {
  if (e == nullptr) return op_unused;
  const int32_t op = e->type_of_operation;
  if (op < op_lt || op > op_ge) return op_unused;
  const expression_node* l = e->left_node();
  const expression_node* r = e->right_node();
  return (same(l, a) && same(r, b)) || (same(l, b) && same(r, a)) ? op : op_unused;
}

bool search_expr_has_op67(const expression_node* e) {
  return any_node(e, [](const expression_node* n) { return n->type_of_operation == op_reference_form; });
}

// Folds at most one group in each loop that has the feature flag and passes loop_is_closed, then
// expands the CALLs at once.
void search_phase() {
  iflist_module_init();
  global_utilities_module_init();
  // The module is switched off again only by the one who switched it on, so a caller that already
  // uses it keeps it.
  const bool kit = !adjust_flow_links_initialised();
  if (kit) adjust_flow_links_module_init();
  each_candidate_loop([](block_record* loop) {
    if ((loop->feature_flags & feature_scalaropt_3) == 0 || !loop_is_closed(loop)) return;
    for (statement_record* s = loop->block_last; s != nullptr && s != loop->block_first;) {
      if (s->type_of_statement == stmt_kind_end_if) {
        statement_record* scan = s;
        // A rewrite deletes s with the group, so the scan cannot go on from it.
        if (try_rewrite(s, loop, scan)) break;
        // Resumes before the earliest IF recognised. The inside of a failed outer IF is skipped,
        // as a group there could not reach the DO statement in a straight line.
        s = scan != nullptr && scan != s ? scan->lexical_pred : s->lexical_pred;
      } else {
        s = s->lexical_pred;
      }
    }
  });
  iflist_free();
  if (kit) adjust_flow_links_set_initialised(false);
  search_transform_unit();
}

void search_transform_unit() {
  const bool kit = !adjust_flow_links_initialised();
  if (kit) adjust_flow_links_module_init();
  each_candidate_loop([](block_record* loop) {
    for (statement_record* s = loop->block_last; s != nullptr && s != loop->block_first;) {
      // Saved first because the expansion removes s. The new statements lie between this one and
      // s, so the backward scan does not visit them.
      statement_record* before = s->lexical_pred;
      if (s->type_of_statement == stmt_kind_call && s->stmt_expression != nullptr &&
          s->stmt_expression->type_of_operation == op_search_call)
        expand_call(s, loop);
      s = before;
    }
  });
  if (kit) adjust_flow_links_set_initialised(false);
}

}  // namespace lor
