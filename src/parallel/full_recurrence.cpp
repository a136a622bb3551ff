/*
 * Decides whether a statement that depends on itself is a recurrence the reduction classification
 * accepts, and returns its code. full_try_recurrence filters the statement and gathers its self
 * arcs, full_recurrence sets up the carried-loop table, and judge sorts the arcs' references into
 * one written reference, its reads and the others before classifying. full_recurrence_component
 * demands one common code from a group of statements. The working lists are shared state refilled
 * per statement, while the records handed out stay valid until the next init or reset.
 */
#include "parallel/full_recurrence.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "ir_analysis/stmt_states.hpp"

namespace lor {

namespace {

struct full_recurrence_state {
  bool initialised = false;
  full_recurrence_switches switches;
  const expression_node* written = nullptr;   // W
  std::vector<const expression_node*> reads;  // R
  std::vector<const expression_node*> others;  // O
  // A deque, because push_back leaves pointers to earlier records valid, and callers hold such
  // pointers.
  std::deque<full_recurrence_record> records;  // the records handed out since the last init
};
full_recurrence_state& fr() {
  static full_recurrence_state s;
  return s;
}

// None, or one of the graph's pseudo references (I/O, calls, control, and the symbols' own).
bool no_real_reference(const expression_node* r) {
  if (r == nullptr) return true;
  const dependence_arc_state& a = dep_arcs();
  if (r == a.io_pseudo_reference || r == a.call_pseudo_reference || r == a.control_pseudo_reference) return true;
  for (const expression_node* c = a.pseudo_reference_list; c != nullptr; c = c->right_node())
    if (c->left_node() == r) return true;
  return false;
}

// Adds one write and read pair and answers false when the statement can't be a single recurrence.
// The first real read fixes the written reference; later pairs must have the same write and a read
// of the same base symbol.
bool join(const expression_node* w, const expression_node* r) {
  full_recurrence_state& st = fr();
  if (no_real_reference(r)) {
    // A write with no real read is no obstacle if it is the recurrence's own; otherwise it goes to
    // the others, which judge checks later.
    if (st.written != nullptr && w == st.written) return true;
    if (static_cast<int32_t>(st.others.size()) >= full_recurrence_list_limit) return false;
    st.others.push_back(w);
    return true;
  }
  if (st.written != nullptr) {
    if (w != st.written || dep_reference_base_symbol(r) != dep_reference_base_symbol(st.written)) return false;
  } else {
    st.written = w;
    // An output arc may come before the flow arc. For s = s + a(i) the write of s is then first
    // put among the others, and it has to leave them once it is known as the written reference.
    st.others.erase(std::remove(st.others.begin(), st.others.end(), w), st.others.end());
  }
  // Flow and anti arcs often name the same read; it counts once, so that judge doesn't take it for
  // several reads.
  if (std::find(st.reads.begin(), st.reads.end(), r) != st.reads.end()) return true;
  if (static_cast<int32_t>(st.reads.size()) >= full_recurrence_list_limit) return false;
  st.reads.push_back(r);
  return true;
}

// These codes all lie within the index reductions of full_recurrence_is_index_reduction, so of
// that set only 22 to 25, 30 to 33, 35, 36 and 57 get past judge.
bool is_refused(int32_t code) { return (code >= 45 && code <= 48) || (code >= 51 && code <= 54) || code == 56; }

// The index variable of the loop's DO statement: the symbol of its first clause when that is an
// index cell.
int32_t first_clause_index(const block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return 0;
  const expression_node* c = loop->block_first->stmt_expression;
  if (c == nullptr || c->type_of_operation != op_do_index) return 0;
  const expression_node* ref = c->left_node();
  return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref->right_value() : 0;
}

// The carried-loop table holds the one loop while a statement is judged.
struct carried_loop_scope {
  carried_loop_table saved;
  // Copies the whole table before overwriting it, and the destructor puts it back on every way
  // out. A null loop still gives one entry, with depth 0 and index 0.
  explicit carried_loop_scope(const block_record* loop) : saved(carried_loops()) {
    carried_loop_table& t = carried_loops();
    t.entries.assign(1, carried_loop_entry{const_cast<block_record*>(loop), loop != nullptr ? loop->block_depth : 0,
                                           first_clause_index(loop)});
    t.count = 1;
  }
  ~carried_loop_scope() { carried_loops() = saved; }
  // Not copyable, since a second object would restore the table a second time.
  carried_loop_scope(const carried_loop_scope&) = delete;
  carried_loop_scope& operator=(const carried_loop_scope&) = delete;
};

// An IF annotated as a compare-and-update (operator 79 over v = code(v, candidate, pairs...)) reads
// the variable in its condition and in the call: the call's first argument is the read the
// classification takes. Nil for any other statement.
const expression_node* guarded_update_read(const expression_node* expression) {
  if (expression == nullptr || expression->type_of_operation != op_conditional_assignment) return nullptr;
  const expression_node* assign = expression->right_node();
  if (assign == nullptr || assign->type_of_operation != op_assign) return nullptr;
  const expression_node* call = assign->right_node();
  if (call == nullptr || call->type_of_operation != op_intrinsic_call) return nullptr;
  const int32_t code = call->left_value();
  if (code < 381 || code > 392) return nullptr;
  const expression_node* list = call->right_node();
  return list != nullptr && list->type_of_operation == op_list ? list->left_node() : nullptr;
}

int32_t judge(const std::vector<dependence_arc*>& self_arcs, const expression_node* expression,
              full_recurrence_record*& record, bool self_cycles_only) {
  full_recurrence_state& st = fr();
  // Arranges each arc as write first, read second: a flow arc runs from write to read, an anti arc
  // the other way. An output arc passes only if both ends are the same reference, and an arc of
  // another kind ends the judgement.
  for (const dependence_arc* a : self_arcs) {
    const std::uint32_t kind = a->kind_state & dep_kind_mask;
    bool joined;
    if ((kind & dep_kind_flow) != 0)
      joined = join(a->source_ref, a->sink_ref);
    else if ((kind & dep_kind_anti) != 0)
      joined = join(a->sink_ref, a->source_ref);
    else if ((kind & dep_kind_output) != 0)
      joined = a->source_ref == a->sink_ref && join(a->source_ref, nullptr);
    else
      return full_recurrence_none;
    if (!joined) return full_recurrence_none;
  }
  if (st.written == nullptr || st.reads.empty() || !st.switches.recurrences) return full_recurrence_none;
  const expression_node* r = st.reads.front();
  // With several different reads it is unclear which one carries the value, so only the
  // compare-and-update form is accepted, and its read must be among those found. With
  // self_cycles_only the first read is taken as it is.
  if (st.reads.size() > 1 && !self_cycles_only) {
    r = guarded_update_read(expression);
    if (r == nullptr || std::find(st.reads.begin(), st.reads.end(), r) == st.reads.end()) return full_recurrence_none;
  }
  for (const expression_node* o : st.others)
    if (!structexp_expr_is_free(o)) return full_recurrence_none;
  if (!structexp_expr_is_free(r)) return full_recurrence_none;
  // The read must match the written reference as an expression; sharing the base symbol, as with
  // a(i) and a(i-1), isn't enough.
  if (expr_match(r, st.written, false, false, false, false, false, false) == 0) return full_recurrence_none;
  const int32_t c = reduction_classify(expression, r, true);
  if (c == full_recurrence_none || is_refused(c)) return full_recurrence_none;
  // Stored only after classification succeeded, so on failure the caller's record stays null.
  st.records.push_back(full_recurrence_record{0, 1, const_cast<expression_node*>(r)});
  record = &st.records.back();
  return c;
}

}  // namespace

full_recurrence_switches& full_recurrence_settings() { return fr().switches; }

int32_t full_recurrence(const std::vector<dependence_arc*>& self_arcs, const expression_node* expression,
                        int32_t loop, const loop_nest_tree* tree, full_recurrence_record*& record,
                        bool self_cycles_only) {
  full_recurrence_state& st = fr();
  record = nullptr;
  // A missing tree or entry gives a null block, which carried_loop_scope accepts.
  const block_record* block = tree != nullptr && tree->has_entry(loop) ? tree->entry(loop).loop : nullptr;
  const carried_loop_scope table(block);
  // Cleared before judging because join builds on whatever the lists hold.
  st.written = nullptr;
  st.reads.clear();
  st.others.clear();
  const int32_t code = judge(self_arcs, expression, record, self_cycles_only);
  st.reads.clear();
  st.others.clear();
  return code;
}

int32_t full_try_recurrence(int32_t statement, const loop_nest_tree* tree, int32_t loop, int32_t& code,
                            full_recurrence_record*& record, bool self_cycles_only) {
  record = nullptr;
  code = full_recurrence_none;
  const dependence_item* item = dep_item(statement);
  const statement_record* s = item != nullptr ? item->item_statement : nullptr;
  if (s == nullptr) return code;
  const int32_t kind = s->type_of_statement;
  // An IF qualifies only when flagged as a conditional assignment; its update is then part of the
  // IF's own expression.
  const bool governs_one = (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) &&
                           (s->stmt_flags & stmt_flag_conditional_assignment) != 0;
  if (kind != stmt_kind_assignment && !governs_one) return code;
  std::vector<dependence_arc*> self_arcs;
  // A self arc leaves and enters the same item, so the outgoing list is enough to find it.
  for (dependence_arc* a = item->dependences_from; a != nullptr; a = a->next_out)
    if (a->sink_item == statement) self_arcs.push_back(a);
  // No self arc means no recurrence, and code is still none here.
  if (self_arcs.empty()) return code;
  code = full_recurrence(self_arcs, s->stmt_expression, loop, tree, record, self_cycles_only);
  return code;
}

bool full_recurrence_is_index_reduction(int32_t code) {
  return (code >= 22 && code <= 25) || (code >= 30 && code <= 33) || code == 35 || code == 36 ||
         (code >= 45 && code <= 48) || (code >= 51 && code <= 54) || code == 56 || code == 57;
}

// Members coded 22 and 22 give 22, while 22 and 23 give none, as does an empty list.
int32_t full_recurrence_component(const std::vector<int32_t>& members, const loop_nest_tree* tree, int32_t loop,
                                  bool self_cycles_only) {
  int32_t first_code = full_recurrence_none;
  for (std::size_t k = 0; k < members.size(); ++k) {
    int32_t code = full_recurrence_none;
    full_recurrence_record* record = nullptr;
    full_try_recurrence(members[k], tree, loop, code, record, self_cycles_only);
    if (code == full_recurrence_none) return full_recurrence_none;
    if (k == 0) {
      // Checking the switch for the first member is enough, because the others must have the same
      // code.
      if (full_recurrence_is_index_reduction(code) && !fr().switches.index_reductions) return full_recurrence_none;
      first_code = code;
    } else if (code != first_code) {
      return full_recurrence_none;
    }
  }
  return first_code;
}

// Drops the records, so pointers handed out before are dead afterwards; the switches keep their
// settings, unlike in full_recurrence_module_reset.
void full_recurrence_module_init() {
  full_recurrence_state& st = fr();
  st.initialised = true;
  st.written = nullptr;
  st.reads.clear();
  st.others.clear();
  st.records.clear();
}
bool full_recurrence_initialised() { return fr().initialised; }
void full_recurrence_module_reset() { fr() = full_recurrence_state{}; }

}  // namespace lor
