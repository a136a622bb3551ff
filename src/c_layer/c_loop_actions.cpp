/*
 * Builds the statement lists and flow edges of C loops, switches and their jumps. Opening a
 * construct pushes a context that is current while its body is parsed; break, continue and case
 * labels add their statements to chains in the fitting context, and the construct's build function
 * turns those chains into edges and pops the context. The build functions therefore rely on the
 * current context being that of the construct they finish. A statement_fragment carries two pairs
 * of ends, the lexical first and last and the flow entry and exit, where a null flow exit means
 * that control does not run off the end. While a chain is open its links sit in the statements'
 * scratch2 words as integers.
 */
#include "c_layer/c_loop_actions.hpp"

#include <memory>
#include <vector>

#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_region_options.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/constexpr.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/type_codes.hpp"

namespace lor {

namespace {

// Given for a case label whose expression has side effects or cannot be evaluated; the label is
// then dropped and its statement kept.
constexpr int32_t error_case_not_constant = 66;
constexpr int32_t error_duplicate_case = 67;

// The vector owns the contexts, while current and search merely borrow them. Contexts are held
// through unique_ptr, so growth of the vector does not move them and the enclosing links stay
// valid.
struct c_loop_actions_state {
  bool initialised = false;
  // The open contexts, innermost last; a context is freed at its pop.
  std::vector<std::unique_ptr<loop_switch_context>> stack;
  loop_switch_context* current = nullptr;
  loop_switch_context* search = nullptr;  // the context an outward search stands at
};
c_loop_actions_state st;

// The new statement goes in front of `before` or behind `after`; with both null it stands alone.
// Flow edges are not made here, so callers set them separately.
statement_record* new_statement(int32_t kind, expression_node* expression, statement_record* before,
                                statement_record* after, int32_t line = 0) {
  statement_record* s = nullptr;
  stmt_new_linked(s, kind, expression, before, after, line);
  return s;
}

// Gives the statement a new array of n slots without looking at an earlier one, so it has to come
// before any edge is stored in the slots.
void set_preds(statement_record* s, int32_t n) {
  s->flow_pred_count = n;
  s->flow_preds = flow_new_pred_array(n);
}
void set_succs(statement_record* s, int32_t n) {
  s->flow_succ_count = n;
  s->flow_succs = flow_new_succ_array(n);
}

// The side-effect statements of a condition (its value stays the caller's, perhaps rewritten).
statement_fragment condition_statements(expression_node* side_effects, expression_node*& condition) {
  // Without side effects the fragment is empty. Otherwise the helper gets the address of the
  // condition and may replace it, so callers must run this before they put the condition into a
  // statement.
  if (side_effects == nullptr) return {};
  statement_fragment* f = csideeffects_statement_fragment(side_effects, &condition, true);
  return f != nullptr ? *f : statement_fragment{};
}

// Walks from the current context outward and returns the first that fits, or null. The search
// pointer is left at the result.
loop_switch_context* innermost(bool (*fits)(const loop_switch_context&)) {
  for (st.search = st.current; st.search != nullptr; st.search = st.search->enclosing)
    if (fits(*st.search)) return st.search;
  return nullptr;
}

bool is_loop_end(int32_t kind) { return kind == stmt_kind_enddo || kind == stmt_kind_end_do; }
bool is_loop_head(int32_t kind) { return kind == stmt_kind_do || kind == stmt_kind_do_while; }

}  // namespace

// --- Contexts. ---

void loop_switch_push(int32_t kind, int32_t line) {
  auto context = std::make_unique<loop_switch_context>();
  context->kind = static_cast<std::uint32_t>(kind);
  context->line = line;
  context->enclosing = st.current;
  st.current = context.get();
  st.stack.push_back(std::move(context));
  // The head is made before the body is parsed, so that loops inside the body find this loop's
  // block and original loop as their parents. Other kinds get no head here: do ... while is built
  // from a label and a conditional GOTO instead.
  if (kind == static_cast<int32_t>(loop_context_while) || kind == static_cast<int32_t>(loop_context_for))
    loop_head_create();
}

void loop_head_create() {
  // Needs a pushed context. The head is still unlinked and has no condition or edges; while_build
  // fills these in once the whole loop is known.
  loop_switch_context* context = st.current;
  statement_record* head = new_statement(stmt_kind_do_while, nullptr, nullptr, nullptr, context->line);
  context->head = head;
  block_record* block = cfe_new_loop_block(head);
  original_loop_record* loop = cfe_new_original_loop(head);
  block->orig_loop = loop;
  // The schedule pragmas' settings stay pending for later loops as well.
  block->scratch2 = loop_schedule_packed();
}

void loop_switch_pop() {
  loop_switch_context* context = st.current;
  if (context == nullptr) return;
  if (context->pragma_seen != 0 && context->enclosing != nullptr) context->enclosing->pragma_seen = 1;
  st.current = context->enclosing;
  // An earlier search may have stopped at the context that is freed next.
  st.search = nullptr;
  if (!st.stack.empty() && st.stack.back().get() == context) st.stack.pop_back();
}

loop_switch_context* loop_switch_current() { return st.current; }

// --- Blocks and original loops of loop heads. ---

block_record* cfe_new_loop_block(statement_record* head) {
  // Outside any loop the parent is the unit's root block; if that is missing too, the block is a
  // root of depth 1.
  block_record* parent = current_unit_globals.current_block;
  if (parent == nullptr) parent = current_unit_globals.root_block;
  block_record* block = block_new_record();
  block->block_kind = head->type_of_statement == stmt_kind_do ? block_kind_wrapped_loop : block_kind_while;
  block->block_first = head;
  block->block_last = head;
  block->block_outer = parent;
  block->related_block = block;
  if (parent != nullptr) {
    // The depth wraps at 32: a child of a block at depth 31 gets 0, which then does not raise
    // max_loop_depth below.
    block->block_depth = (parent->block_depth + 1) % 32;
    // Appending at the end of the sibling list keeps the blocks in the order in which their loops
    // were opened.
    block_record* last = parent->block_inner;
    if (last == nullptr) {
      parent->block_inner = block;
    } else {
      while (last->block_next != nullptr) last = last->block_next;
      last->block_next = block;
      block->block_prev = last;
    }
  } else {
    block->block_depth = 1;
  }
  if (block->block_depth > current_unit_globals.max_loop_depth)
    current_unit_globals.max_loop_depth = block->block_depth;
  head->block = block;
  // Set before the options are applied, since the call below is not handed the block.
  // loop_close_block goes back to block_outer.
  current_unit_globals.current_block = block;
  // The loop's block carries the kernel options in force for it, as the unit's root block does.
  c_region_options_to_flags();
  return block;
}

original_loop_record* cfe_new_original_loop(statement_record* head) {
  // Mirrors the block tree with a record per source loop, but its depth does not wrap. Loops
  // without a parent form a sibling list that starts at origloop_root.
  original_loop_record* parent = current_unit_globals.current_origloop;
  original_loop_record* loop = origloop_new_record();
  loop->origloop_header_line = head->line;
  loop->origloop_index = 0;
  loop->origloop_word = 0;
  loop->origloop_outer = parent;
  loop->origloop_depth = parent != nullptr ? parent->origloop_depth + 1 : 1;
  original_loop_record* sibling = parent != nullptr ? parent->origloop_inner : current_unit_globals.origloop_root;
  if (sibling == nullptr) {
    if (parent != nullptr)
      parent->origloop_inner = loop;
    else
      current_unit_globals.origloop_root = loop;
  } else {
    while (sibling->origloop_next != nullptr) sibling = sibling->origloop_next;
    sibling->origloop_next = loop;
    loop->origloop_prev = sibling;
  }
  current_unit_globals.current_origloop = loop;
  return loop;
}

// Thread count from bit 23 up, schedule kind in bits 20 to 22, chunk size below. Threads 4, kind
// 2, chunk 16 give 33554432 + 2097152 + 16 = 35651600. The fields stay apart only for non-negative
// values with a chunk size below 1048576 and a kind below 8, and a thread count of 256 would leave
// the 32-bit range.
int32_t loop_schedule_pack(int32_t numthreads, int32_t schedtype, int32_t chunksize) {
  if (numthreads == 0 && schedtype == 0 && chunksize == 0) return 0;
  return numthreads * (1 << 23) + schedtype * (1 << 20) + chunksize;
}

// The settings of the schedule pragmas read so far in this unit.
int32_t loop_schedule_packed() {
  const loop_schedule_settings& s = pragma_loop_schedule();
  return loop_schedule_pack(s.thread_count, s.schedule_kind, s.chunk_size);
}

// --- While. ---

void while_build(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                 const statement_fragment& body, const statement_fragment* increment, int32_t line) {
  // The finished order is: condition side effects, head, body, continue target, increment, side
  // effects again, END, break target. The steps below append in that order, except that the
  // leading side effects are put in front last.
  loop_switch_context* context = st.current;
  cstmt_set_current_line(context->line);
  statement_fragment before = condition_statements(side_effects, condition);
  statement_fragment again;
  // The side effects must run before the first test and again before each later one. The copy is
  // taken while the original is not yet linked to the loop.
  if (before.first != nullptr) fragment_copy(before, again);

  statement_record* head = context->head;
  head->stmt_expression = condition;
  // Predecessor slot 0 is for the entry and slot 1 for the back edge from END. loop_close_block of
  // an enclosing loop finds this loop's END through slot 1, so the slots must not be swapped.
  set_preds(head, 2);
  set_succs(head, 2);
  result = {head, head, head, head};

  if (body.first != nullptr) fragment_append(result, body);
  // Placed before the increment and the repeated side effects, so a continue still performs both
  // before the next test.
  if (context->continue_count > 0) jump_targets_append(result, true);
  if (increment != nullptr && increment->first != nullptr) fragment_append(result, *increment);
  if (again.first != nullptr) fragment_append(result, again);

  if (line >= 1) cstmt_set_current_line(line);
  statement_record* end = new_statement(stmt_kind_end_do, nullptr, nullptr, result.last);
  if (current_unit_globals.current_origloop != nullptr) current_unit_globals.current_origloop->origloop_end_line = end->line;
  // Null when the body ends in a jump and no continue target follows it. END still needs a
  // predecessor, so a null statement without one of its own is put in front of it.
  statement_record* into_end = result.flow_last;
  if (into_end != nullptr) {
    stmt_link_successor(into_end, end);
  } else {
    into_end = new_statement(stmt_kind_null, nullptr, end, nullptr);
    set_succs(into_end, 1);
    into_end->flow_succs[0] = end;
  }
  stmt_set_single_predecessor(end, into_end);
  stmt_set_single_successor(end, head);
  head->flow_preds[1] = end;
  result.last = end;
  // The loop is left through the head, where the condition is tested, not through END; lexically
  // it ends at END.
  result.flow_last = head;

  // Break targets come after END, and so outside the range that loop_close_block assigns to the
  // loop's block. This and loop_close_block read the current context, so the pop has to be last.
  if (context->break_count > 0) jump_targets_append(result, false);
  if (before.flow_first != nullptr) fragment_prepend(result, before);
  loop_close_block(head, end);
  loop_switch_pop();
}

// --- Do ... while. ---

void do_while_build(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                    const statement_fragment& body) {
  // Makes no loop head and no block: the loop is a label at the top and, at the bottom, an IF
  // around a GOTO back to it.
  loop_switch_context* context = st.current;
  statement_fragment inner = body;
  // The top label is placed before the body's first statement and takes its line, so an empty body
  // gets a null statement to stand in.
  if (inner.first == nullptr) {
    statement_record* null_stmt = new_statement(stmt_kind_null, nullptr, nullptr, nullptr);
    set_preds(null_stmt, 1);
    set_succs(null_stmt, 1);
    inner = {null_stmt, null_stmt, null_stmt, null_stmt};
  }
  // One instance is enough here, as the condition is tested in a single place, after the body.
  statement_fragment tail = condition_statements(side_effects, condition);

  statement_record* top = new_statement(stmt_kind_target, nullptr, inner.first, nullptr, inner.first->line);
  top->label = sym_new_label(type_int);
  // Slot 0 is the entry from above; slot 1 receives the GOTO at the bottom.
  set_preds(top, 2);
  stmt_set_single_successor(top, inner.flow_first);
  if (inner.flow_first != nullptr) stmt_link_predecessor(inner.flow_first, top);
  result = {top, inner.last, top, inner.flow_first != nullptr ? inner.flow_last : top};

  // The continue target precedes the condition's side effects, so a continue still evaluates the
  // whole condition.
  if (context->continue_count > 0) jump_targets_append(result, true);
  if (tail.first != nullptr) fragment_append(result, tail);

  statement_record* if_stmt = new_statement(stmt_kind_block_if, condition, nullptr, result.last);
  statement_record* go = new_statement(stmt_kind_goto, nullptr, nullptr, if_stmt);
  statement_record* end_if = new_statement(stmt_kind_end_if, nullptr, nullptr, go);
  set_succs(if_stmt, 2);
  // Successor 0 is the true branch, which jumps back to the top; successor 1 leaves the loop
  // through END IF.
  if_stmt->flow_succs[0] = go;
  if_stmt->flow_succs[1] = end_if;
  statement_record* into_if = result.flow_last;
  if (into_if != nullptr) {
    stmt_link_successor(into_if, if_stmt);
  } else {
    into_if = new_statement(stmt_kind_null, nullptr, if_stmt, nullptr);
    stmt_set_single_successor(into_if, if_stmt);
  }
  stmt_set_single_predecessor(if_stmt, into_if);
  stmt_set_single_predecessor(go, if_stmt);
  stmt_set_single_successor(go, top);
  top->flow_preds[1] = go;
  stmt_set_single_predecessor(end_if, if_stmt);
  stmt_set_single_successor(end_if, nullptr);
  result.last = end_if;
  result.flow_last = end_if;

  if (context->break_count > 0) jump_targets_append(result, false);
  loop_switch_pop();
}

// --- Switch and its labels. ---

void switch_check_duplicate_cases(const loop_switch_context& context) {
  // A label is compared only with those further along the chain and stops at its first match, so
  // three equal labels give two errors, not three. Repeated defaults count the same way: each one
  // after the first is an error.
  int32_t defaults = 0;
  for (statement_record* t = context.case_chain; t != nullptr; t = reinterpret_cast<statement_record*>(t->scratch2)) {
    if (t->stmt_expression == nullptr) {
      if (++defaults > 1) c_error_at_current(error_duplicate_case);
      continue;
    }
    // A label whose value could not be determined cannot be compared and is passed over.
    if (t->aux_word1 == 0) continue;
    for (statement_record* u = reinterpret_cast<statement_record*>(t->scratch2); u != nullptr;
         u = reinterpret_cast<statement_record*>(u->scratch2)) {
      if (u->stmt_expression != nullptr && u->aux_word1 != 0 && u->scratch4 == t->scratch4) {
        c_error_at_current(error_duplicate_case);
        break;
      }
    }
  }
}

void switch_build(statement_fragment& result, expression_node* expression, expression_node* side_effects,
                  const statement_fragment& body) {
  loop_switch_context* context = st.current;
  statement_fragment before = condition_statements(side_effects, expression);
  result = {};
  // Without a flow entry there is nothing to select: no switch is made and the expression is
  // disposed of, but its side effects are still kept below.
  if (body.flow_first != nullptr) {
    statement_record* sw = new_statement(stmt_kind_switch, expression, body.first, nullptr);
    set_preds(sw, 1);
    switch_check_duplicate_cases(*context);
    std::vector<statement_record*> cases;
    // The chain runs from the latest label to the first; the reverse walk below restores source
    // order. With three labels, slots 0 to 2 are the labels and slot 3 is the end of the switch,
    // which gets its edge even if one of the labels is a default.
    for (statement_record* t = context->case_chain; t != nullptr; t = reinterpret_cast<statement_record*>(t->scratch2))
      cases.push_back(t);
    set_succs(sw, static_cast<int32_t>(cases.size()) + 1);
    int32_t slot = 0;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it, ++slot) {
      statement_record* target = *it;
      // While the switch is open, scratch3 holds the statement that falls into the label from
      // above, or 0. It becomes predecessor 1 here, behind the switch itself, and the word is
      // cleared.
      auto* fall = reinterpret_cast<statement_record*>(target->scratch3);
      set_preds(target, fall != nullptr ? 2 : 1);
      target->flow_preds[0] = sw;
      if (fall != nullptr) target->flow_preds[1] = fall;
      target->scratch3 = 0;
      sw->flow_succs[slot] = target;
      // A case label inside a loop of the switch body (Duff's device) enters that loop.
      cstmt_mark_entered_blocks(target, sw);
    }
    // Statements ahead of the first label are not reached from the switch. They get a null
    // statement as predecessor, which itself has none.
    if (body.flow_first->type_of_statement != stmt_kind_target) {
      statement_record* null_stmt = new_statement(stmt_kind_null, nullptr, body.flow_first, nullptr);
      stmt_set_single_successor(null_stmt, body.flow_first);
      stmt_link_predecessor(body.flow_first, null_stmt);
    }
    // The closing statement has the same kind as the opening one and differs by having no
    // expression.
    statement_record* end = new_statement(stmt_kind_switch, nullptr, nullptr, body.last, body.last->line);
    stmt_set_single_successor(end, nullptr);
    sw->flow_succs[slot] = end;
    set_preds(end, body.flow_last != nullptr ? 2 : 1);
    end->flow_preds[0] = sw;
    if (body.flow_last != nullptr) {
      stmt_link_successor(body.flow_last, end);
      end->flow_preds[1] = body.flow_last;
    }
    result = {sw, end, sw, end};
    if (context->break_count > 0) jump_targets_append(result, false);
  } else {
    expr_dispose(expression);
  }
  // The side effects run before the selection, or stand alone when no switch was made.
  if (before.first != nullptr) {
    if (result.first == nullptr)
      result = before;
    else if (before.flow_first != nullptr)
      fragment_prepend(result, before);
  }
  loop_switch_pop();
}

void case_label_build(statement_fragment& result, expression_node* case_expression, expression_node* side_effects,
                      const statement_fragment& statement) {
  statement_fragment labelled = statement;
  if (labelled.first == nullptr && labelled.flow_first == nullptr) cstmt_empty_statement(labelled);
  // Set first, so that the error returns below hand back the plain statement without a label.
  result = labelled;
  if (side_effects != nullptr) {
    c_error_at_current(error_case_not_constant);
    return;
  }
  int32_t value = 0;
  bool known = false;
  if (case_expression != nullptr) {
    std::uint8_t is_constant = 0;
    // False is an error. Success with is_constant still 0 keeps the label but marks its value
    // unknown, which exempts it from the duplicate check.
    if (!cexpr_eval_constant(case_expression, is_constant, value, 2, 0, 0)) {
      c_error_at_current(error_case_not_constant);
      return;
    }
    if (is_constant != 0) {
      known = true;
      const int32_t op = case_expression->type_of_operation;
      // A computed constant is folded: for `case 1 + 2` the tree is freed and replaced by a
      // constant node of 3. References and plain constants stay as they were written.
      if (!(op_is_reference(op) || op == op_constant)) {
        expr_dispose(case_expression);
        case_expression = expr_make_int_constant(value);
      }
    } else {
      value = case_value_unknown;
    }
  }
  // A default label comes here with a null expression, which is how the duplicate check recognises
  // it. Predecessors are left to switch_build, since the switch statement does not exist yet.
  statement_record* target = new_statement(stmt_kind_target, case_expression, labelled.first, nullptr);
  target->scratch4 = value;
  target->aux_word1 = known ? 1 : 0;
  stmt_set_single_successor(target, labelled.flow_first);
  if (labelled.flow_first != nullptr) stmt_link_predecessor(labelled.flow_first, target);

  // Loops in between are skipped, so a label inside a loop still belongs to the switch around that
  // loop.
  loop_switch_context* sw = innermost([](const loop_switch_context& c) { return c.kind == loop_context_switch; });
  if (sw != nullptr) {
    target->scratch2 = reinterpret_cast<std::intptr_t>(sw->case_chain);
    sw->case_chain = target;
    ++sw->case_count;
  }
  // Outside a switch the parser has reported 58 or 59 already; the target belongs to no switch.
  result = {target, labelled.last, target, labelled.flow_last};
}

// --- Break and continue. ---

namespace {

void jump_build(statement_fragment& result, bool is_continue) {
  statement_record* go = new_statement(stmt_kind_goto, nullptr, nullptr, nullptr);
  // Both edges are reserved but empty: the predecessor is filled in when the GOTO is joined to
  // what precedes it, the successor by jump_targets_append. The null flow exit in the result says
  // that nothing runs on past the jump.
  stmt_set_single_predecessor(go, nullptr);
  stmt_set_single_successor(go, nullptr);
  result = {go, go, go, nullptr};
  // A continue passes over switches to the nearest loop, while a break takes whichever context is
  // innermost. With no fitting context the GOTO stays without a target and joins no chain.
  loop_switch_context* context =
      is_continue ? innermost([](const loop_switch_context& c) { return c.kind != loop_context_switch; })
                  : innermost([](const loop_switch_context&) { return true; });
  if (context == nullptr) return;
  statement_record*& chain = is_continue ? context->continue_chain : context->break_chain;
  go->scratch2 = reinterpret_cast<std::intptr_t>(chain);
  chain = go;
  ++(is_continue ? context->continue_count : context->break_count);
}

}  // namespace

void break_build(statement_fragment& result) { jump_build(result, false); }
void continue_build(statement_fragment& result) { jump_build(result, true); }

// --- Targets of jumps. ---

bool continue_to_else_applies(const statement_record* goto_stmt, const statement_fragment& body) {
  // Tests whether `if (c) { a; continue; } b;` can become `if (c) a; else b;`. The GOTO must be
  // the last statement before its END IF, something must follow that END IF in the body, and the
  // first predecessor of the END IF must be the IF itself.
  if (goto_stmt->flow_pred_count != 1 || goto_stmt->flow_preds[0] == nullptr) return false;
  const statement_record* end_if = goto_stmt->lexical_succ;
  if (end_if == nullptr || end_if->type_of_statement != stmt_kind_end_if || end_if == body.last) return false;
  if (end_if->flow_pred_count < 1 || end_if->flow_preds[0] == nullptr) return false;
  const statement_record* if_stmt = end_if->flow_preds[0];
  if (if_stmt->type_of_statement != stmt_kind_block_if) return false;
  // The branch needs a statement ahead of the GOTO; a bare `if (c) continue;` keeps its jump.
  if (if_stmt->flow_succ_count < 1 || if_stmt->flow_succs[0] == goto_stmt) return false;
  // R, the rest of the body, must be well nested at its own level.
  int32_t depth = 0;
  // An END or ELSE at depth 0 would belong to a construct opened before the rest, and a label at
  // depth 0 reached from a switch would be an entry from outside; either would break the new ELSE
  // branch.
  for (const statement_record* s = end_if->lexical_succ; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_block_if || is_loop_head(k)) {
      ++depth;
    } else if (k == stmt_kind_end_if || is_loop_end(k)) {
      if (depth == 0) return false;
      --depth;
    } else if (k == stmt_kind_else && depth == 0) {
      return false;
    } else if (k == stmt_kind_target && depth == 0) {
      for (int32_t i = 0; i < s->flow_pred_count; ++i)
        if (s->flow_preds[i] != nullptr && s->flow_preds[i]->type_of_statement == stmt_kind_switch) return false;
    }
    if (s == body.last) break;
  }
  return true;
}

void continue_to_else(statement_fragment& body) {
  loop_switch_context* context = st.current;
  // Collected up front, because converted GOTOs are freed and their chain links go with them. The
  // order is latest first, and that matters: in `if (a) { x; continue; } if (b) { y; continue; }
  // z;` the second is converted first and its new END IF stays inside the first one's ELSE branch.
  // The other way round, the first one's END IF would appear unmatched in the second's rest, and
  // the second would be refused.
  std::vector<statement_record*> gotos;
  for (statement_record* g = context->continue_chain; g != nullptr; g = reinterpret_cast<statement_record*>(g->scratch2))
    gotos.push_back(g);
  std::vector<statement_record*> kept;
  for (statement_record* go : gotos) {
    if (!continue_to_else_applies(go, body)) {
      kept.push_back(go);
      continue;
    }
    statement_record* pred = go->flow_preds[0];
    // Closes the new ELSE branch behind the rest of the body. It is reached from the statement
    // that led to the GOTO and, if control gets there, from the end of the rest.
    statement_record* end_if = new_statement(stmt_kind_end_if, nullptr, nullptr, body.last);
    set_preds(end_if, body.flow_last != nullptr ? 2 : 1);
    end_if->flow_preds[0] = pred;
    for (int32_t i = 0; i < pred->flow_succ_count; ++i)
      if (pred->flow_succs[i] == go) pred->flow_succs[i] = end_if;
    if (body.flow_last != nullptr) {
      stmt_link_successor(body.flow_last, end_if);
      end_if->flow_preds[1] = body.flow_last;
    }
    stmt_set_single_successor(end_if, nullptr);
    // The old END IF becomes the ELSE in place, so the IF's edge to it remains valid.
    go->lexical_succ->type_of_statement = stmt_kind_else;
    body.last = end_if;
    body.flow_last = end_if;
    go->flow_pred_count = 0;
    go->flow_succ_count = 0;
    stmt_free(go);
    --context->continue_count;
  }
  // The chain again, latest first, without the GOTOs that went.
  context->continue_chain = nullptr;
  // The kept GOTOs are latest first; putting them back from the far end restores that order.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    (*it)->scratch2 = reinterpret_cast<std::intptr_t>(context->continue_chain);
    context->continue_chain = *it;
  }
}

void jump_targets_append(statement_fragment& fragment, bool continue_flag) {
  loop_switch_context* context = st.current;
  if (continue_flag) {
    // May remove some or all of the continues, so the count is tested again and the chain is read
    // only afterwards. It also moves the fragment's end to a new END IF, behind which the target
    // must go.
    continue_to_else(fragment);
    if (context->continue_count == 0) return;
  }
  statement_record* chain = continue_flag ? context->continue_chain : context->break_chain;
  std::vector<statement_record*> gotos;
  for (statement_record* g = chain; g != nullptr; g = reinterpret_cast<statement_record*>(g->scratch2)) gotos.push_back(g);
  if (gotos.empty()) return;
  statement_record* target = new_statement(stmt_kind_target, nullptr, nullptr, fragment.last);
  target->label = sym_new_label(type_int);
  stmt_set_single_successor(target, nullptr);
  const bool has_exit = fragment.flow_last != nullptr;
  // All the jumps share one label. Two GOTOs and a fragment that runs off its end give three
  // predecessors: slots 0 and 1 for the GOTOs, slot 2 for the fall-through.
  set_preds(target, static_cast<int32_t>(gotos.size()) + (has_exit ? 1 : 0));
  int32_t slot = 0;
  for (statement_record* go : gotos) {
    target->flow_preds[slot++] = go;
    go->flow_succs[0] = target;
  }
  if (has_exit) {
    stmt_link_successor(fragment.flow_last, target);
    target->flow_preds[slot] = fragment.flow_last;
  }
  if (fragment.first == nullptr) fragment.first = target;
  if (fragment.flow_first == nullptr) fragment.flow_first = target;
  fragment.last = target;
  // Control now leaves through the target, even where the fragment itself ended in a jump.
  fragment.flow_last = target;
}

// --- Closing a loop. ---

void loop_close_block(statement_record* head, statement_record* end) {
  block_record* block = head->block;
  block_record* unit_block = cstmt_current_block();
  loop_switch_context* context = st.current;
  block->block_last = end;
  if (context != nullptr && context->pragma_seen != 0) block->block_flags2 |= block_flag2_directive_inside;
  // Moves the statements between head and END from the unit's current block to the loop's. Inner
  // loops were closed earlier and have blocks of their own, so the walk jumps to their END and
  // goes on behind it; any other statement with a foreign block ends the walk.
  for (statement_record* s = head->lexical_succ; s != nullptr;) {
    if (s->block == unit_block) {
      s->block = block;
      // Only a directive that decides what the loop may become keeps it from optimization; a
      // passed-through marker (`#pragma GCC diagnostic`, `message`) stays in its place.
      if ((s->stmt_flags & stmt_flag_protected) != 0 && s->type_of_statement == stmt_kind_directive &&
          stmt_is_shielding_directive(s))
        block->block_flags2 |= block_flag2_not_optimized;
    } else if (is_loop_head(s->type_of_statement) && s->flow_pred_count >= 2 && s->flow_preds[1] != nullptr) {
      s = s->flow_preds[1];  // the inner loop's END: skip the whole inner loop
    } else {
      break;
    }
    if (s == end) break;
    s = s->lexical_succ;
  }
  // Later statements and loops belong to the enclosing level again, in both the block tree and the
  // original-loop tree.
  current_unit_globals.current_block = block->block_outer;
  if (current_unit_globals.current_origloop != nullptr)
    current_unit_globals.current_origloop = current_unit_globals.current_origloop->origloop_outer;
}

void fragment_bracket(statement_fragment& fragment) {
  // A fragment that already starts and ends with brackets is left alone, so a repeated call adds
  // no second pair.
  if (fragment.first != nullptr && fragment.first->type_of_statement == stmt_kind_bracket_open &&
      fragment.last->type_of_statement == stmt_kind_bracket_close)
    return;
  statement_record* open = nullptr;
  statement_record* close = nullptr;
  if (fragment.first != nullptr) {
    open = new_statement(stmt_kind_bracket_open, nullptr, fragment.first, nullptr);
    close = new_statement(stmt_kind_bracket_close, nullptr, nullptr, fragment.last);
  } else {
    open = new_statement(stmt_kind_bracket_open, nullptr, nullptr, nullptr);
    close = new_statement(stmt_kind_bracket_close, nullptr, nullptr, open);
  }
  // Only the lexical ends move: the brackets get no flow edges, and the fragment's flow entry and
  // exit stay as they were. An empty fragment becomes just the pair.
  fragment.first = open;
  fragment.last = close;
}

void c_loop_actions_module_init() {
  // Contexts left from an earlier run are freed here, so the borrowed pointers have to be cleared
  // with them.
  st.stack.clear();
  st.initialised = true;
  st.current = nullptr;
  st.search = nullptr;
}
bool c_loop_actions_initialised() { return st.initialised; }
void c_loop_actions_module_reset() {
  st.stack.clear();
  // Assigning a fresh state also turns the initialised mark off, unlike the init above.
  st = c_loop_actions_state{};
}

}  // namespace lor
