// Cstmtbuild: statement fragments and statement builders (see the header).
#include "c_layer/c_statement_fragments.hpp"

#include <map>

#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"

namespace lor {
namespace {

// Makes IR statements and joins runs of them into longer ones. stmt_new_linked takes the block,
// and the line when none is passed, from the shared state st, so these must be set before a
// statement is built. fragment_append and fragment_prepend join two runs lexically first and then
// by flow, where the link functions fill slots that the statement's maker has already allocated. A
// run that ends in a jump has no open end, and a null statement may then stand in as predecessor
// of what follows.
struct c_statement_fragments_state {
  bool initialised = false;
  int32_t current_line = 0;
  // The block new statements go into: the enclosing one; a loop claims its statements when it
  // closes (the IR's current block is the innermost open loop, for nesting new loop blocks).
  block_record* current_block = nullptr;
  statement_record* last_made = nullptr;
};
c_statement_fragments_state st;

// Kinds whose missing predecessor is replaced by a null statement.
bool needs_predecessor(int32_t kind) {
  switch (kind) {
    case stmt_kind_assignment:
    case stmt_kind_goto:
    case stmt_kind_block_if:
    case stmt_kind_call:
    case stmt_kind_return:
    case stmt_kind_do:
    case stmt_kind_do_while:
    case stmt_kind_continue:
    case stmt_kind_null:
    case stmt_kind_switch:
      return true;
    default:
      return false;
  }
}

bool is_loop_head(int32_t kind) { return kind == stmt_kind_do || kind == stmt_kind_do_while; }

// Just the outer links of first..last are rewritten; the links inside the run stay. With A, B in
// the list and a run X..Y put before B, the result is A, X..Y, B. The old neighbour A is read
// before B's link to it is overwritten.
void link_lexically_before(statement_record* first, statement_record* last, statement_record* before) {
  statement_record* pred = before->lexical_pred;
  first->lexical_pred = pred;
  if (pred != nullptr) pred->lexical_succ = first;
  last->lexical_succ = before;
  before->lexical_pred = last;
}

void link_lexically_after(statement_record* first, statement_record* last, statement_record* after) {
  statement_record* succ = after->lexical_succ;
  last->lexical_succ = succ;
  if (succ != nullptr) succ->lexical_pred = last;
  first->lexical_pred = after;
  after->lexical_succ = first;
}

}  // namespace

statement_record* stmt_new_linked(statement_record*& result, int32_t kind, expression_node* expression,
                                  statement_record* before, statement_record* after, int32_t line) {
  statement_record* s = stmt_new_record();
  s->type_of_statement = kind;
  s->stmt_expression = expression;
  s->line = line >= 1 ? line : st.current_line;
  s->block = st.current_block;
  s->lexical_pred = nullptr;
  s->lexical_succ = nullptr;
  if (before != nullptr) {
    link_lexically_before(s, s, before);
  } else if (after != nullptr) {
    link_lexically_after(s, s, after);
  }
  result = s;
  st.last_made = s;
  return s;
}

void stmt_set_single_predecessor(statement_record* stmt, statement_record* predecessor) {
  stmt->flow_pred_count = 1;
  stmt->flow_preds = flow_new_pred_array(1);
  stmt->flow_preds[0] = predecessor;
}

void stmt_set_single_successor(statement_record* stmt, statement_record* successor) {
  stmt->flow_succ_count = 1;
  stmt->flow_succs = flow_new_succ_array(1);
  stmt->flow_succs[0] = successor;
}

statement_record* stmt_link_predecessor(statement_record* stmt, statement_record* predecessor) {
  const int32_t kind = stmt->type_of_statement;
  if (needs_predecessor(kind)) {
    statement_record* p = predecessor;
    if (p == nullptr) {
      // The fragment before ends in a jump: a null statement without predecessor stands in, so
      // no flow statement is left without one.
      stmt_new_linked(p, stmt_kind_null, nullptr, stmt, nullptr, stmt->line);
      stmt_set_single_successor(p, stmt);
    }
    // The slot must exist by now, even if still empty: the maker of the statement allocates it,
    // for example with stmt_set_single_predecessor.
    if (stmt->flow_preds == nullptr || stmt->flow_pred_count < 1)
      ir_internal_error("stmt_link_predecessor: no predecessor slot");
    stmt->flow_preds[0] = p;
    return p;
  }
  if (kind == stmt_kind_target) {
    if (stmt->flow_pred_count == 2 && stmt->flow_preds != nullptr) {
      stmt->flow_preds[0] = predecessor;
      return predecessor;
    }
    stmt->scratch3 = reinterpret_cast<std::intptr_t>(predecessor);
  }
  return nullptr;
}

// Filled slots are left alone, so the first successor linked stays. Null is accepted because
// callers hand in the flow_last of a run, which is null when the run ends in a jump.
void stmt_link_successor(statement_record* stmt, statement_record* successor) {
  if (stmt == nullptr || stmt->flow_succs == nullptr) return;
  // Once the body has taken slot 0, the next link lands in slot 1, the exit; that is how a loop
  // joined to its follower gets its exit.
  if (is_loop_head(stmt->type_of_statement) && stmt->flow_succ_count >= 2) {
    for (int32_t i = 0; i < 2; ++i) {
      if (stmt->flow_succs[i] == nullptr) {
        stmt->flow_succs[i] = successor;
        return;
      }
    }
    return;
  }
  if (stmt->flow_succ_count == 1 && stmt->flow_succs[0] == nullptr) stmt->flow_succs[0] = successor;
}

// The back fragment is const, but its statements are relinked in place, so the same run must not
// be appended twice.
void fragment_append(statement_fragment& fragment, const statement_fragment& back) {
  if (back.first == nullptr) return;
  if (fragment.first == nullptr) {
    fragment = back;
    return;
  }
  // Lexical links come first, so that a null statement which stmt_link_predecessor puts in front
  // of back.flow_first falls within the joined run and is reached by a lexical walk.
  link_lexically_after(back.first, back.last, fragment.last);
  fragment.last = back.last;
  if (fragment.flow_first == nullptr) {
    fragment.flow_first = back.flow_first;
    fragment.flow_last = back.flow_last;
  } else if (back.flow_first != nullptr) {
    stmt_link_successor(fragment.flow_last, back.flow_first);
    stmt_link_predecessor(back.flow_first, fragment.flow_last);
    // Taken even when null: if back ends in a jump, so does the joined run.
    fragment.flow_last = back.flow_last;
  }
}

void fragment_prepend(statement_fragment& fragment, const statement_fragment& front) {
  if (front.first == nullptr) return;
  if (fragment.first == nullptr) {
    fragment = front;
    return;
  }
  link_lexically_before(front.first, front.last, fragment.first);
  fragment.first = front.first;
  if (front.flow_first == nullptr) return;
  if (fragment.flow_first == nullptr) {
    fragment.flow_first = front.flow_first;
    fragment.flow_last = front.flow_last;
    return;
  }
  stmt_link_successor(front.flow_last, fragment.flow_first);
  stmt_link_predecessor(fragment.flow_first, front.flow_last);
  fragment.flow_first = front.flow_first;
}

void fragment_copy(const statement_fragment& source, statement_fragment& destination) {
  destination = statement_fragment{};
  if (source.first == nullptr) return;
  std::map<const statement_record*, statement_record*> copies;
  statement_record* previous = nullptr;
  for (statement_record* s = source.first; s != nullptr; s = s->lexical_succ) {
    statement_record* c = stmt_new_record();
    *c = *s;
    // The record copy above also copied the array pointers; without arrays of its own, the copy
    // would change its original's flow links when it is joined.
    c->flow_preds = s->flow_pred_count > 0 ? flow_new_pred_array(s->flow_pred_count) : nullptr;
    c->flow_succs = s->flow_succ_count > 0 ? flow_new_succ_array(s->flow_succ_count) : nullptr;
    c->stmt_expression = s->stmt_expression != nullptr ? expr_copy(s->stmt_expression) : nullptr;
    c->lexical_pred = previous;
    c->lexical_succ = nullptr;
    if (previous != nullptr) previous->lexical_succ = c;
    previous = c;
    s->scratch1 = reinterpret_cast<std::intptr_t>(c);
    copies[s] = c;
    st.last_made = c;
    if (s == source.last) break;
  }
  // Null slots stay null, so the copy can be joined like its source. A neighbour outside the run
  // has no copy, so the flow must be closed within the run.
  auto copy_of = [&copies](const statement_record* s) -> statement_record* {
    if (s == nullptr) return nullptr;
    auto it = copies.find(s);
    if (it == copies.end()) ir_internal_error("fragment_copy: a flow neighbour lies outside the fragment");
    return it->second;
  };
  // A second pass, because a flow neighbour may stand later in the list and have no copy yet
  // during the first.
  for (auto& [original, c] : copies) {
    for (int32_t i = 0; i < original->flow_pred_count; ++i) c->flow_preds[i] = copy_of(original->flow_preds[i]);
    for (int32_t i = 0; i < original->flow_succ_count; ++i) c->flow_succs[i] = copy_of(original->flow_succs[i]);
  }
  destination.first = copy_of(source.first);
  destination.last = copy_of(source.last);
  destination.flow_first = copy_of(source.flow_first);
  destination.flow_last = copy_of(source.flow_last);
}

void fragment_splice_before(statement_fragment& front, const statement_fragment& fragment, statement_record* stmt) {
  statement_record* front_first = front.first;
  if (front_first != nullptr) link_lexically_before(front.first, front.last, stmt);
  front = fragment;
  // Put before the first statement, front now starts the whole run; put further in, it lies inside
  // and the start is unchanged. The fragment argument is not updated, so the caller must go on
  // with front.
  if (front_first != nullptr && stmt == fragment.first) front.first = front_first;
}

void cstmt_set_current_line(int32_t line) { st.current_line = line; }
int32_t cstmt_current_line() { return st.current_line; }
void cstmt_set_current_block(block_record* block) { st.current_block = block; }
block_record* cstmt_current_block() { return st.current_block; }
statement_record* cstmt_last_made() { return st.last_made; }

// The current line and the last statement made survive this call;
// c_statement_fragments_module_reset clears them and the initialised flag too.
void c_statement_fragments_module_init() {
  st.initialised = true;
  st.current_block = nullptr;
}

bool c_statement_fragments_initialised() { return st.initialised; }

void c_statement_fragments_module_reset() { st = c_statement_fragments_state{}; }

}  // namespace lor
