// Cstmtactions: statement actions (see the header).
#include "c_layer/c_statement_actions.hpp"

#include <map>
#include <vector>

#include "c_layer/c_pragma_actions.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_tags.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// Shared by the actions that build one unit's statements as a lexical list joined to a flow graph.
// Gotos, label targets and returns are chained here as they are built, because a goto may precede
// its label and a return's successor does not exist yet. cstmt_function_body then links the
// returns to the flow sink and has resolve_labels join gotos to targets. It leaves the chains
// filled, so init or reset must run before another unit's statements, or that unit would take in
// the old ones.
struct c_statement_actions_state {
  bool initialised = false;
  // The statements themselves carry the links, so a statement can lie in one of these three chains
  // only, and its scratch2 must stay untouched until the body is finished.
  statement_record* gotos = nullptr;    // chained through scratch2, latest first
  statement_record* labels = nullptr;
  statement_record* returns = nullptr;
  int32_t return_count = 0;
  // Holds one target per label symbol, while the labels chain keeps each target built, including
  // one whose label was defined again.
  std::map<int32_t, statement_record*> label_targets;  // label symbol -> its jump target
};
c_statement_actions_state st;

statement_record* chained_next(const statement_record* s) {
  return reinterpret_cast<statement_record*>(s->scratch2);
}
void chain_push(statement_record*& head, statement_record* s) {
  s->scratch2 = reinterpret_cast<std::intptr_t>(head);
  head = s;
}

// Replaces whatever predecessors the statement had. An empty list gives count 0 and a null array,
// so readers must go by the count.
void set_predecessors(statement_record* s, const std::vector<statement_record*>& preds) {
  s->flow_pred_count = static_cast<int32_t>(preds.size());
  s->flow_preds = preds.empty() ? nullptr : flow_new_pred_array(s->flow_pred_count);
  for (std::size_t i = 0; i < preds.size(); ++i) s->flow_preds[i] = preds[i];
}

void end_options_when_inlining() {
  if (switch_block.inline_ipa_mode != 0) cstmt_end_statement_options();
}

// The statements of a side-effect list; the value stays the caller's (simplified in place).
statement_fragment value_side_effects(expression_node* side_effects, expression_node*& value) {
  // The value is passed by address and may come back as another node, so callers must run this
  // before they build the statement that holds the value.
  statement_fragment* f = csideeffects_statement_fragment(side_effects, &value, true);
  return f != nullptr ? *f : statement_fragment{};
}

// Whether the block is the other block or one of its enclosing blocks.
bool block_encloses(const block_record* outer, const block_record* inner) {
  // Starts at the inner block itself, so a block encloses itself. A null inner block gives false.
  for (const block_record* b = inner; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}

// Gotos to their targets, then every label target's predecessor array.
void resolve_labels() {
  for (statement_record* g = st.gotos; g != nullptr; g = chained_next(g)) {
    // A goto's words here: scratch1 the label symbol, scratch3 the label token for the error,
    // scratch4 the target once found.
    const int32_t label = static_cast<int32_t>(g->scratch1);
    auto it = st.label_targets.find(label);
    if (it == st.label_targets.end()) {
      // With no target, scratch4 stays 0, so the second pass matches this goto to no label and it
      // gets no successor.
      c_report_error(72, reinterpret_cast<token_record*>(g->scratch3));
      continue;
    }
    statement_record* target = it->second;
    g->scratch4 = reinterpret_cast<std::intptr_t>(target);
    // Only counted in this pass; the array can be allocated once the number of gotos to the target
    // is known.
    ++target->flow_pred_count;
    stmt_link_successor(g, target);
    cstmt_mark_entered_blocks(target, g);
  }
  for (statement_record* t = st.labels; t != nullptr; t = chained_next(t)) {
    // For a jump target scratch3 is read as the statement that falls into it, null when control
    // cannot arrive from above. It is cleared once taken over.
    statement_record* fall_through = reinterpret_cast<statement_record*>(t->scratch3);
    t->scratch3 = 0;
    if (fall_through != nullptr) ++t->flow_pred_count;
    if (t->flow_pred_count == 0) {
      // A target reached by neither goto nor fall-through still gets one predecessor: a null
      // statement placed directly before it, in the target's own block and with its line. The
      // current block is switched for the creation and then restored.
      statement_record* null_stmt = nullptr;
      block_record* saved = cstmt_current_block();
      cstmt_set_current_block(t->block);
      stmt_new_linked(null_stmt, stmt_kind_null, nullptr, t, nullptr, t->line);
      cstmt_set_current_block(saved);
      stmt_set_single_successor(null_stmt, t);
      stmt_set_single_predecessor(t, null_stmt);
      continue;
    }
    // Slot 0 goes to the fall-through if there is one, then the gotos follow, latest first. With a
    // fall-through and gotos g1 and g2 in source order, the count is 3 and the array is
    // fall-through, g2, g1.
    t->flow_preds = flow_new_pred_array(t->flow_pred_count);
    int32_t slot = 0;
    if (fall_through != nullptr) t->flow_preds[slot++] = fall_through;
    t->scratch4 = slot;
    for (statement_record* g = st.gotos; g != nullptr; g = chained_next(g)) {
      if (reinterpret_cast<statement_record*>(g->scratch4) == t) t->flow_preds[slot++] = g;
    }
    t->scratch4 = 0;
  }
}

}  // namespace

void cstmt_mark_entered_blocks(const statement_record* target, const statement_record* from) {
  if (target == nullptr || from == nullptr) return;
  // Climbs from the target's block and stops at the first block that also holds the jump's origin.
  // For a jump from A to C, with C inside B and B inside A, C and B are marked and A is not. A
  // jump outwards or within one block marks nothing.
  for (block_record* b = target->block; b != nullptr && !block_encloses(b, from->block); b = b->block_outer)
    b->block_flags |= block_flag_entered_from_outside;
}

statement_fragment cstmt_expression_statement(expression_node* expression, expression_node* side_effects) {
  // The expression is not used after this call, so unlike in value_side_effects only the
  // statements in the returned fragment matter.
  statement_fragment* f = csideeffects_statement_fragment(side_effects, &expression, false);
  statement_fragment result = f != nullptr ? *f : statement_fragment{};
  end_options_when_inlining();
  return result;
}

// Yields a real statement even for an empty source statement, so the fragment has non-null ends.
// The IF builders depend on this, since they read the last statement of each part.
void cstmt_empty_statement(statement_fragment& fragment) {
  fragment = statement_fragment{};
  // Flushed directives come first and the CONTINUE is linked behind them. They lie in the lexical
  // list only: the flow of the fragment begins and ends at the CONTINUE.
  csideeffects_flush_directives(&fragment);
  statement_record* s = nullptr;
  stmt_new_linked(s, stmt_kind_continue, nullptr, nullptr, fragment.last, 0);
  stmt_set_single_predecessor(s, nullptr);
  stmt_set_single_successor(s, nullptr);
  if (fragment.first == nullptr) fragment.first = s;
  fragment.last = s;
  fragment.flow_first = s;
  fragment.flow_last = s;
}

// Requires a then-part with at least one statement. Lexically the result is IF, then-part, END IF,
// with the condition's side effects in front.
void cstmt_if(statement_fragment& result, expression_node* condition, expression_node* side_effects,
              const statement_fragment& then_part) {
  // Must precede the creation of the IF, which takes the condition as this call leaves it.
  const statement_fragment front = value_side_effects(side_effects, condition);
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  stmt_new_linked(if_stmt, stmt_kind_block_if, condition, then_part.first, nullptr, 0);
  stmt_new_linked(end_if, stmt_kind_end_if, nullptr, nullptr, then_part.last, then_part.last->line);
  // The order of successors carries meaning: slot 0 is the way taken when the condition is true,
  // slot 1 the way when it is false.
  if_stmt->flow_succ_count = 2;
  if_stmt->flow_succs = flow_new_succ_array(2);
  if_stmt->flow_succs[0] = then_part.flow_first;
  if_stmt->flow_succs[1] = end_if;
  stmt_set_single_predecessor(if_stmt, nullptr);
  stmt_link_predecessor(then_part.flow_first, if_stmt);
  // A null flow_last means control does not leave the then-part at its end, as after a return. The
  // END IF then has the IF as its single predecessor; otherwise it has two, the then-part first.
  if (then_part.flow_last != nullptr) {
    set_predecessors(end_if, {then_part.flow_last, if_stmt});
    stmt_link_successor(then_part.flow_last, end_if);
  } else {
    set_predecessors(end_if, {if_stmt});
  }
  stmt_set_single_successor(end_if, nullptr);
  result = statement_fragment{if_stmt, end_if, if_stmt, end_if};
  // Done last, so that the side effects run before the IF and the result's flow entry moves to
  // them.
  if (front.first != nullptr) fragment_prepend(result, front);
  end_options_when_inlining();
}

// Both parts must hold at least one statement. The ELSE is a statement of its own in the flow
// graph, standing between the IF's false way and the else-part.
void cstmt_if_else(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                   const statement_fragment& then_part, const statement_fragment& else_part) {
  const statement_fragment front = value_side_effects(side_effects, condition);
  statement_record* if_stmt = nullptr;
  statement_record* else_stmt = nullptr;
  statement_record* end_if = nullptr;
  stmt_new_linked(if_stmt, stmt_kind_block_if, condition, then_part.first, nullptr, 0);
  stmt_new_linked(else_stmt, stmt_kind_else, nullptr, nullptr, then_part.last, then_part.last->line);
  // The else-part follows the ELSE lexically.
  else_part.first->lexical_pred = else_stmt;
  // The outer links are set before the ELSE's own successor is overwritten, since that successor
  // is still needed here. Whatever followed the ELSE now follows the else-part.
  else_part.last->lexical_succ = else_stmt->lexical_succ;
  if (else_stmt->lexical_succ != nullptr) else_stmt->lexical_succ->lexical_pred = else_part.last;
  else_stmt->lexical_succ = else_part.first;
  stmt_new_linked(end_if, stmt_kind_end_if, nullptr, nullptr, else_part.last, else_part.last->line);
  if_stmt->flow_succ_count = 2;
  if_stmt->flow_succs = flow_new_succ_array(2);
  if_stmt->flow_succs[0] = then_part.flow_first;
  if_stmt->flow_succs[1] = else_stmt;
  stmt_set_single_predecessor(if_stmt, nullptr);
  stmt_link_predecessor(then_part.flow_first, if_stmt);
  stmt_set_single_predecessor(else_stmt, if_stmt);
  stmt_set_single_successor(else_stmt, else_part.flow_first);
  stmt_link_predecessor(else_part.flow_first, else_stmt);
  // The IF is no predecessor here, because its false way leads to the ELSE. If both parts end in a
  // return, the list is empty and nothing flows into the END IF.
  std::vector<statement_record*> preds;
  if (then_part.flow_last != nullptr) preds.push_back(then_part.flow_last);
  if (else_part.flow_last != nullptr) preds.push_back(else_part.flow_last);
  set_predecessors(end_if, preds);
  stmt_link_successor(then_part.flow_last, end_if);
  stmt_link_successor(else_part.flow_last, end_if);
  stmt_set_single_successor(end_if, nullptr);
  result = statement_fragment{if_stmt, end_if, if_stmt, end_if};
  if (front.first != nullptr) fragment_prepend(result, front);
  end_options_when_inlining();
}

namespace {

constexpr int32_t msg_pragmas_inhibit = 90452;  // "Concurrentization pragmas inhibit optimization in this area."

// The code of the first cell of a directive statement's chain; 0 for another statement.
int32_t leading_directive_code(const statement_record* s) {
  // Only the first cell counts: a chain that begins with some other kind of cell also gives 0.
  if (s == nullptr || s->type_of_statement != stmt_kind_directive) return 0;
  const expression_node* chain = s->stmt_expression;
  return chain != nullptr && chain->type_of_operation == op_clause ? chain->left.value() : 0;
}

// The directives that govern the statement after them.
bool governs_next_statement(int32_t code) {
  switch (code) {
    case dcode_critical_section:
    case dcode_parallel_region:
    case dcode_region_739:
    case dcode_pfor:
    case dcode_one_processor_section:
    case dcode_dependson:
    case dcode_independent:
    case dcode_name:
      return true;
    default:
      return false;
  }
}

// The clause directives that a parallel region takes into its own chain.
bool is_region_clause(int32_t code) {
  return code == dcode_if || code == dcode_initialize_local || code == dcode_clause_753 || code == dcode_local ||
         code == dcode_clause_756 || code == dcode_shared || (code >= dcode_byvalue && code <= dcode_shared_832);
}

// The closing code of a governing directive; 0 for one without.
int32_t closing_code(int32_t code) {
  switch (code) {
    case dcode_critical_section: return dcode_end_critical_section;
    case dcode_parallel_region: return dcode_end_parallel_region;
    case dcode_one_processor_section: return dcode_end_one_processor_section;
    case dcode_dependson: return dcode_end_dependson;
    case dcode_independent: return dcode_end_independent;
    case dcode_name: return dcode_end_name;
    // The region 739 and pfor directives govern a statement too but end up here. The caller
    // appends no closing directive for them; pfor gets its end directly after the loop instead.
    default: return 0;
  }
}

bool is_loop_head_kind(int32_t kind) { return kind == stmt_kind_do || kind == stmt_kind_do_while; }

// The end statement of the loop that `head` begins: the first loop end at its own nesting depth.
statement_record* loop_end_of(statement_record* head) {
  // The head itself raises the depth to 1. With one loop nested inside, the depth goes 1, 2, then
  // 1 at the inner end and 0 at the outer end, which is returned. Null means the list ran out
  // first.
  int depth = 0;
  for (statement_record* s = head; s != nullptr; s = s->lexical_succ) {
    if (is_loop_head_kind(s->type_of_statement)) {
      ++depth;
    } else if (kind_is_loop_end(s->type_of_statement) && --depth == 0) {
      return s;
    }
  }
  return nullptr;
}

// A directive statement of the code alone, not yet linked.
statement_record* closing_directive(int32_t code, statement_record* after) {
  statement_record* c = nullptr;
  // With `after` null the directive stands alone and the caller must link it; otherwise it is
  // placed behind that statement.
  stmt_new_linked(c, stmt_kind_directive, expr_make_pair(code, nullptr), nullptr, after, 0);
  c->stmt_flags |= directive_stmt_flag;
  c->stmt_marks |= directive_stmt_mark;
  return c;
}

// A parallel region D with the statement S that begins with clause directives: their chains join
// D's behind it on S's first statement; D and the later clause statements are freed. False when S
// does not begin with a clause directive.
bool merge_region_clauses(statement_record* region, statement_fragment& statement) {
  statement_record* first = statement.first;
  if (!is_region_clause(leading_directive_code(first))) return false;
  first->stmt_expression = directive_chain_append(region->stmt_expression, first->stmt_expression);
  // The cells now belong to the first clause statement, so the region must let go of them before
  // it is freed. The same holds for each later clause statement below.
  region->stmt_expression = nullptr;
  stmt_free(region);
  // Only clause directives that follow without a gap are taken; the first other statement ends the
  // merge. When the fragment's last statement is absorbed, `last` moves back to the one that
  // stays, so it never points to a freed statement.
  while (first != statement.last) {
    statement_record* next = first->lexical_succ;
    if (next == nullptr || !is_region_clause(leading_directive_code(next))) break;
    first->stmt_expression = directive_chain_append(first->stmt_expression, next->stmt_expression);
    next->stmt_expression = nullptr;
    if (next == statement.last) statement.last = first;
    stmt_free(next);
  }
  return true;
}

}  // namespace

// Appends one statement to the list. A directive that governs its next statement is recognised
// only while it is the sole statement of the list; once something has joined it, later statements
// are appended plainly.
void cstmt_list_append(statement_fragment& list, const statement_fragment& statement) {
  if (list.first == nullptr) {
    list = statement;
    return;
  }
  // The code is kept in a local because a merge frees the directive statement, while the closing
  // step below still needs its code.
  const int32_t code = list.first == list.last ? leading_directive_code(list.first) : 0;
  if (!governs_next_statement(code)) {
    fragment_append(list, statement);
    return;
  }
  statement_record* directive = list.first;
  // The loops the directive governs are kept from optimization.
  statement_record* first_loop = nullptr;
  const bool begins_with_loop = statement.first != nullptr && is_loop_head_kind(statement.first->type_of_statement);
  // The last statement is not examined: a loop head has its loop end behind it, so it cannot be
  // last.
  for (statement_record* s = statement.first; s != nullptr && s != statement.last; s = s->lexical_succ) {
    if (!is_loop_head_kind(s->type_of_statement)) continue;
    if (first_loop == nullptr) first_loop = s;
    // A block that already carries the flag is skipped, so it brings no second message.
    if (s->block != nullptr && (s->block->block_flags2 & directive_inhibit_flag) == 0) {
      msg_report_stmt(msg_pragmas_inhibit, s);
      directive_inhibit_block(s->block);
    }
  }
  statement_fragment result = statement;
  // These two directives belong to a loop. When other statements come first, such as the start
  // value of a for loop, the directive is moved to directly before the loop and those statements
  // stay ahead of it.
  if ((code == dcode_region_739 || code == dcode_pfor) && !begins_with_loop && first_loop != nullptr) {
    statement_fragment front = list;
    fragment_splice_before(front, statement, first_loop);
    // A successful merge has already freed the directive and may have changed result.last, so the
    // list's old ends must not be used after it.
    result = front;
  } else if (code == dcode_parallel_region && merge_region_clauses(directive, result)) {
    // result is S, its first chain headed by the region.
  } else {
    result = list;
    fragment_append(result, statement);
  }
  if (const int32_t closing = closing_code(code)) {
    statement_record* c = closing_directive(closing, nullptr);
    // The null flow ends keep the closing directive out of the flow graph; it takes part in the
    // lexical order only.
    fragment_append(result, statement_fragment{c, c, nullptr, nullptr});
  }
  // A work-sharing loop ends with its "end pfor" right after the loop: without "nowait" (which the
  // pragma lines cannot give) the lowering makes it a barrier, so that the statements after the
  // loop see every processor's iterations.
  if (code == dcode_pfor) {
    statement_record* head = begins_with_loop ? statement.first : first_loop;
    if (statement_record* end = head != nullptr ? loop_end_of(head) : nullptr) {
      closing_directive(dcode_end_pfor, end);
      // The new directive was linked behind the loop end without the fragment knowing. If the loop
      // end was the last statement, the fragment must grow by one to include it.
      if (result.last == end) result.last = end->lexical_succ;
    }
  }
  list = result;
}

// Puts a jump target in front of the labelled statement and makes it the fragment's new lexical
// and flow entry. Its predecessors stay open until resolve_labels, because gotos further down may
// still name it.
void cstmt_label(int32_t label_symbol, statement_fragment& fragment, token_record* label_token) {
  statement_record* target = nullptr;
  stmt_new_linked(target, stmt_kind_target, nullptr, fragment.first, nullptr, 0);
  target->label = label_symbol;
  target->flow_pred_count = 0;
  target->flow_preds = nullptr;
  // Cleared before any predecessor is linked, since resolve_labels takes a nonzero value as the
  // fall-through statement.
  target->scratch3 = 0;
  stmt_set_single_successor(target, fragment.flow_first);
  stmt_link_predecessor(fragment.flow_first, target);
  chain_push(st.labels, target);
  auto [it, fresh] = st.label_targets.try_emplace(label_symbol, target);
  if (!fresh) {
    c_report_error(71, label_token);
    // After the error for a duplicate label the newer target wins, so the unit's gotos go there.
    // The older one stays in the labels chain and still gets its predecessors.
    it->second = target;
  }
  fragment.first = target;
  fragment.flow_first = target;
}

// The goto is built without a successor, whether or not its label is known. resolve_labels fills
// it in from the words stored here, and uses the token only to report an undefined label.
statement_record* cstmt_goto(int32_t label_symbol, token_record* label_token) {
  statement_record* g = nullptr;
  stmt_new_linked(g, stmt_kind_goto, nullptr, nullptr, nullptr, 0);
  stmt_set_single_predecessor(g, nullptr);
  stmt_set_single_successor(g, nullptr);
  g->scratch1 = label_symbol;
  g->scratch3 = reinterpret_cast<std::intptr_t>(label_token);
  g->scratch4 = 0;
  chain_push(st.gotos, g);
  return g;
}

// Returns the side effects of the value followed by the RETURN. The value is lowered first,
// because the RETURN must hold the simplified value and stand behind the statements that compute
// it.
statement_fragment cstmt_return(expression_node* value, expression_node* side_effects) {
  statement_fragment result;
  if (value != nullptr) result = value_side_effects(side_effects, value);
  statement_record* r = nullptr;
  stmt_new_linked(r, stmt_kind_return, value, nullptr, result.last, 0);
  stmt_set_single_predecessor(r, nullptr);
  const statement_fragment back{r, r, r, nullptr};
  if (result.first == nullptr) {
    result = back;
  } else {
    // r is linked behind result.last already; fragment_append does the flow join.
    result.last = r->lexical_pred;
    // Both directions of the link are cut, so that fragment_append joins two separate fragments.
    r->lexical_pred->lexical_succ = nullptr;
    r->lexical_pred = nullptr;
    fragment_append(result, back);
  }
  // Control does not go on to the next statement. The IF builders test this null, and
  // cstmt_function_body later gives the RETURN its successor, the flow sink.
  result.flow_last = nullptr;
  chain_push(st.returns, r);
  ++st.return_count;
  end_options_when_inlining();
  return result;
}

// Encloses the body in heading, END and flow sink, behind the unit's flow source if there is one.
// It must run after the whole body is built, since it uses up the collected returns, gotos and
// labels.
void cstmt_function_body(int32_t function_symbol, statement_fragment& body, statement_record*& entry,
                         int32_t definition_line, int32_t body_line) {
  if (function_symbol <= 0) return;
  current_unit_globals_type& unit = current_unit_globals;
  // The heading's right operand is a list cell without an element; cstmt_add_parameter puts the
  // first parameter into it.
  expression_node* heading = expr_make_op(expr_make_op(nullptr, op_heading_name, expr_make_symref(function_symbol, op_ref_list)),
                                          op_heading, expr_make_op(nullptr, op_list, nullptr));
  stmt_new_linked(entry, stmt_kind_function_heading, heading, nullptr, unit.flow_source, definition_line);
  if (unit.flow_source != nullptr) {
    stmt_set_single_successor(unit.flow_source, entry);
    stmt_set_single_predecessor(entry, unit.flow_source);
  } else {
    stmt_set_single_predecessor(entry, nullptr);
  }
  if (body_line > 0) cstmt_set_current_line(body_line);
  statement_record* end = nullptr;
  statement_record* sink = nullptr;
  stmt_new_linked(end, stmt_kind_end, nullptr, nullptr, nullptr, 0);
  stmt_new_linked(sink, stmt_kind_flow_sink, nullptr, nullptr, nullptr, 0);
  // A lone CONTINUE counts as empty. It is marked deleted and loses its flow links but keeps its
  // place in the lexical list, while the flow goes from the heading straight to the END.
  const bool empty_body = body.first == nullptr ||
                          (body.first == body.last && body.first->type_of_statement == stmt_kind_continue);
  if (empty_body) {
    statement_record* after = entry;
    if (body.first != nullptr) {
      statement_record* deleted = body.first;
      deleted->type_of_statement = stmt_kind_deleted;
      deleted->flow_pred_count = deleted->flow_succ_count = 0;
      deleted->flow_preds = deleted->flow_succs = nullptr;
      deleted->lexical_pred = entry;
      entry->lexical_succ = deleted;
      after = deleted;
    }
    after->lexical_succ = end;
    end->lexical_pred = after;
    stmt_set_single_successor(entry, end);
    stmt_set_single_predecessor(end, entry);
  } else {
    entry->lexical_succ = body.first;
    body.first->lexical_pred = entry;
    body.last->lexical_succ = end;
    end->lexical_pred = body.last;
    // A body can hold statements that take no part in the flow, such as directives only. The
    // heading then flows directly to the END.
    if (body.flow_first != nullptr) {
      stmt_set_single_successor(entry, body.flow_first);
      stmt_link_predecessor(body.flow_first, entry);
      stmt_set_single_predecessor(end, body.flow_last);
      stmt_link_successor(body.flow_last, end);
    } else {
      stmt_set_single_successor(entry, end);
      stmt_set_single_predecessor(end, entry);
    }
  }
  end->lexical_succ = sink;
  sink->lexical_pred = end;
  stmt_set_single_successor(end, sink);
  // The sink's predecessors: the RETURNs in source order, then the END.
  std::vector<statement_record*> returns;
  // The chain is latest first, so each return is inserted at the front. For returns r1 and r2 in
  // source order the chain reads r2, r1, and the sink's predecessors become r1, r2, END.
  for (statement_record* r = st.returns; r != nullptr; r = chained_next(r)) returns.insert(returns.begin(), r);
  returns.push_back(end);
  set_predecessors(sink, returns);
  for (statement_record* r : returns) {
    if (r == end) continue;
    r->flow_succ_count = 1;
    r->flow_succs = flow_new_succ_array(1);
    r->flow_succs[0] = sink;
  }
  // The unit's statement list runs from the flow source to the flow sink, and so does its root
  // block: every statement of the list lies in the block tree.
  unit.first_statement = unit.flow_source != nullptr ? unit.flow_source : entry;
  unit.last_statement = sink;
  unit.flow_sink = sink;
  if (unit.root_block != nullptr) {
    unit.root_block->block_first = unit.first_statement;
    unit.root_block->block_last = sink;
  }
  // Comes last, when the body is linked into the unit: it needs all the gotos and labels, and it
  // may insert null statements into the list.
  resolve_labels();
}

// Must follow cstmt_function_body, which creates the heading, and be called in parameter order.
// The first call fills the empty cell and each later one adds a cell at the end of the list. A
// null entry or a symbol number of 0 or less is ignored.
void cstmt_add_parameter(statement_record* entry, int32_t parameter_symbol) {
  if (entry == nullptr || parameter_symbol <= 0) return;
  symbol_record* r = sym_fetch(parameter_symbol);
  r->flags |= flag_formal_parameter;
  sym_put(r);
  expression_node* reference = expr_make_symref(parameter_symbol, op_ref_read);
  // The first list cell, reached as the right operand of the heading expression.
  expression_node* cell = entry->stmt_expression->right_node();
  // List cells hold their element on the left and the next cell on the right.
  if (cell->left_node() == nullptr) {
    cell->set_left_node(reference);
    return;
  }
  while (cell->right_node() != nullptr) cell = cell->right_node();
  cell->set_right_node(expr_make_op(reference, op_list, nullptr));
}

void cstmt_end_statement_options() {
  // The flag makes a repeated call harmless: the first one clears it and frees the lists, and the
  // next returns here.
  if (!pragma_here_scope_flag()) return;
  pragma_set_here_scope_flag(false);
  for (routine_name_record*& list : kernel_option_values.next_construct_lists) opt_free_name_list(list);
}

void cstmt_finish_compound(statement_fragment& fragment) {
  // Runs before the check because it may change the fragment's ends; the check then covers the
  // statements it leaves.
  cinit_lower_block(fragment);
  // The routine's body: every statement of the unit.
  if (current_scope_level() == 2) cmember_check_far_references(fragment.first, fragment.last);
}

namespace {

// The first directive cell of the code: left operands searched before right ones, directive cells
// followed along their chain.
expression_node* find_directive_cell(expression_node* tree, int32_t code) {
  // An explicit stack takes the place of recursion and holds the right operands still to be
  // searched. For a node with left A and right B, B is pushed, A is searched to its end, and only
  // then is B popped.
  expr_walk_stack<expression_node*> pending;
  expression_node* e = tree;
  for (;;) {
    while (e != nullptr) {
      const int32_t op = e->type_of_operation;
      // In a directive cell the left word is the code itself, so it is read as a value and
      // compared before any operand is followed.
      if (op == op_clause && e->left.value() == code) return e;
      expression_node* right = op_has_right(op) ? e->right_node() : nullptr;
      if (op_has_left(op) && e->left.node() != nullptr) {
        if (right != nullptr) pending.push(right);
        e = e->left_node();
      } else {
        e = right;
      }
    }
    if (pending.empty()) return nullptr;
    e = pending.pop();
  }
}

}  // namespace

expression_node* directive_find_local_829(expression_node* tree) { return find_directive_cell(tree, 829); }
expression_node* directive_find_shared_832(expression_node* tree) { return find_directive_cell(tree, 832); }

// Counts the returns since the last init or reset.
int32_t cstmt_return_count() { return st.return_count; }

void c_statement_actions_module_init() {
  st = c_statement_actions_state{};
  st.initialised = true;
}

bool c_statement_actions_initialised() { return st.initialised; }

void c_statement_actions_module_reset() { st = c_statement_actions_state{}; }

}  // namespace lor
