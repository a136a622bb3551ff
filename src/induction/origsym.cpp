// Origsym: the original-symbol tests (see the header).
#include "induction/origsym.hpp"

#include <string>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"

namespace lor {
namespace {

// The two search flags are cleared by origsym_scalar_test and set while its search runs.
// origsym_check_conditional reads assignment_found afterwards, so between calls they describe the
// most recent test.
constexpr int32_t msg_conditional_concurrent = 270380;
constexpr int32_t msg_conditional_vector = 130304;
constexpr int32_t reason_conditional_last_value = 14;

struct origsym_state {
  bool initialised = false;
  std::vector<origsym_record> records;
  std::vector<char> reported;   // by block number
  std::vector<char> visited;    // by statement number, during one test
  bool assignment_found = false;
  bool iteration_completed = false;
};
origsym_state st;

int32_t stmt_number(const statement_record* s) { return s == nullptr ? 0 : stmt_ptr_to_num(s, true); }

bool visited(const statement_record* s) {
  const int32_t n = stmt_number(s);
  return n > 0 && static_cast<std::size_t>(n) < st.visited.size() && st.visited[static_cast<std::size_t>(n)] != 0;
}
void mark_visited(const statement_record* s) {
  const int32_t n = stmt_number(s);
  if (n <= 0) return;
  // The slack of 64 keeps a run of statements numbered past the table from resizing it one entry
  // at a time.
  if (static_cast<std::size_t>(n) >= st.visited.size()) st.visited.resize(static_cast<std::size_t>(n) + 64, 0);
  st.visited[static_cast<std::size_t>(n)] = 1;
}

// Statements of nested blocks count as inside, because the climb follows block_outer. A nil
// statement counts as outside, so flow links can be passed in unchecked.
bool within(const statement_record* s, const block_record* b) {
  if (s == nullptr) return false;
  for (const block_record* x = s->block; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

// The loop block whose DO (or end) statement s is.
block_record* loop_of_head(const statement_record* s) {
  block_record* b = s->block;
  return b != nullptr && b->block_first == s ? b : nullptr;
}

// Whether t defines the symbol: a store reference in its expression, at a statement the
// definition sets count among the symbol's definitions (when the sets are there).
bool defines(const statement_record* t, int32_t symbol, bool copies) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const bit_word* set = dataflow_symbol_gen_set(symbol);
  // Without a set the expression alone decides. With one, bit n lies in word n / 32: statement 70
  // needs word 2, so a set of at least three words. A number beyond the set is taken as no
  // definition.
  if (set != nullptr) {
    const int32_t n = stmt_number(t);
    if (n < 0 || n / 32 >= dataflow_state.stmt_set_words || !bitset_test(set, n, dataflow_state.stmt_set_words))
      return false;
  }
  return origsym_expr_mentions(t->stmt_expression, symbol, copies);
}

bool values_equal(const origsym_record& a, const origsym_record& b) {
  // Originals take precedence: if either record names one, the two must name the same one,
  // whatever expressions they hold. Expressions are compared when neither does, and expr_match
  // gives 0 for a match.
  if (a.original > 0 || b.original > 0) return a.original == b.original;
  return a.value != nullptr && b.value != nullptr &&
         expr_match(a.value, b.value, false, true, true, true, false, false) == 0;
}

// Links the new record to the nearest earlier one of equal value, since the scan runs back from
// the end of the list. Three records of one value added in turn at indices 0, 1 and 2 get
// same_value -1, 0 and 1, and all three end up marked. The link is a position in the list, so
// removing or reordering records would break it.
void push_record(origsym_record r) {
  r.marked = r.original == 0 && r.value == nullptr;
  if (!r.marked) {
    for (int32_t k = static_cast<int32_t>(st.records.size()); k-- > 0;) {
      origsym_record& earlier = st.records[static_cast<std::size_t>(k)];
      if (earlier.original == 0 && earlier.value == nullptr) continue;
      if (!values_equal(r, earlier)) continue;
      r.same_value = k;
      r.marked = true;
      earlier.marked = true;
      break;
    }
  }
  st.records.push_back(r);
}

// The blocks whose candidate bits a failed preparation clears: loops that follow a "start using
// temporaries" statement, with everything inside them.
void clear_candidate_bits(block_record* c) {
  // Each bit goes under its own mode switch; with a mode off, its bit keeps the value it had.
  if (switch_block.concurrent_mode != 0) c->block_flags &= ~block_flag_concurrent_candidate;
  if (switch_block.vector_mode != 0) c->block_flags &= ~block_flag_vector_candidate;
}
void clear_listed_loops(block_record* first) {
  blocks_walk_preorder_pruned(first, [](block_record* b) {
    const statement_record* head = b->block_first;
    if (b->block_kind == block_kind_wrapped_loop && head != nullptr && head->lexical_pred != nullptr &&
        head->lexical_pred->type_of_statement == stmt_kind_start_temporaries) {
      // This walk already covers the blocks inside b, so false keeps the outer walk from
      // descending there again.
      blocks_walk_tree(b, clear_candidate_bits);
      return false;
    }
    return true;
  });
}

std::string name_of(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return std::string();
  sym_ensure_name(symbol);
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1, '\0');
  int32_t length = 0;
  sym_name(symbol, buffer.data(), sym_name_buffer_length(), length);
  // A length of 0 or below yields an empty string; cast unchecked, a negative one would become a
  // huge size.
  return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

}  // namespace

void origsym_module_init() {
  st = origsym_state{};
  st.initialised = true;
}

bool origsym_initialised() { return st.initialised; }

bool origsym_prepare(block_record* block, bool keep) {
  // Two entries more than the block count let a block number index the table directly. With keep,
  // the reports made so far survive.
  if (!keep) st.reported.assign(static_cast<std::size_t>(current_unit_globals.block_count) + 2, 0);
  block_record* region = block != nullptr ? block : current_unit_globals.root_block;
  // The sets of an earlier preparation belong to a heap mark that may be gone.
  dataflow_module_init();
  const bool made = region != nullptr && dataflow_compute_gen(region, nullptr, nullptr);
  // With keep a failed computation changes no candidate bits; the caller learns of it from the
  // result alone.
  if (keep) return made;
  if (!made) clear_listed_loops(current_unit_globals.root_block);
  return made;
}

std::vector<origsym_record>& origsym_records() { return st.records; }

void origsym_record_value(int32_t symbol, expression_node* value, bool flag) {
  origsym_record r;
  r.symbol = symbol;
  r.value = value;
  r.flag = flag;
  push_record(r);
}

void origsym_record_value(int32_t symbol, int32_t value, bool flag) {
  origsym_record r;
  r.symbol = symbol;
  r.flag = flag;
  // For example 12 stores the original symbol 12, -57 stores the expression numbered 57, and 0
  // passes both lines, so push_record marks the record as having no value.
  if (value > 0) r.original = value;
  if (value < 0) r.value = expr_num_to_ptr(-value, true);
  push_record(r);
}

// Stops at the first hit, which leaves the older records untested. test_only holds back the report
// and nothing else: the searches still write `marked` in the records, and the flags can still be
// cleared.
bool origsym_check_conditional(std::vector<origsym_record>& records, block_record* block, bool test_only) {
  if (block == nullptr || records.empty()) return false;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (!origsym_scalar_test(*it, block)) continue;
    if (!test_only) origsym_report_conditional(block, *it);
    return true;
  }
  // Each test starts assignment_found afresh, so after a full pass it speaks for records[0], the
  // last one tested; an assignment seen for a newer record does not count here.
  if (st.assignment_found)
    for (origsym_record& r : records) r.flag = false;
  return false;
}

bool origsym_try_replace(std::vector<origsym_record>& records, block_record* block, bool test_only) {
  return origsym_check_conditional(records, block, test_only);
}

// Combines two findings of one search. For a body `if (c) x = a[i];` the path through the
// assignment ends there with assignment_found, the other path comes back to the DO and sets
// iteration_completed, and the answer is true. With a plain `x = a[i];` the path ends at the
// assignment, the DO is not reached again, and the answer is false. A nil or empty block gives
// false.
bool origsym_scalar_test(origsym_record& record, block_record* block) {
  st.visited.assign(static_cast<std::size_t>(current_unit_globals.statement_count) + 2, 0);
  st.assignment_found = false;
  st.iteration_completed = false;
  statement_record* first = block != nullptr ? block->block_first : nullptr;
  if (first == nullptr) return false;
  // The DO is marked before the search so that enter_step recognises meeting it again as the end
  // of the iteration.
  mark_visited(first);
  for (int32_t k = 0; k < first->flow_succ_count; ++k) {
    statement_record* t = first->flow_succs[k];
    // A link that leaves the loop, such as the DO's own exit, is no part of an iteration and is
    // passed over.
    if (!within(t, block)) continue;
    const bool go_on = origsym_this_branch(t, record, block);
    if (st.assignment_found && st.iteration_completed) break;
    if (!go_on && st.assignment_found) break;
  }
  return st.assignment_found && st.iteration_completed;
}

namespace {

// A statement of the search whose successors are being followed.
struct search_frame {
  statement_record* stmt = nullptr;
  statement_record* exit = nullptr;  // the end of an inner loop that surely runs: its head's exit
  int32_t count = 0;                 // successors to follow
  int32_t next = 0;
};

// The step's own part: true or false when it ends the path at once, none when its successors are
// to be followed (the frame is filled).
enum class step_end { path_true, path_false, follow };

// The visited test comes first, so a statement reached by a second path is not judged twice. A
// defining statement ends its path, since whatever follows can no longer make it a path that
// misses the assignment.
step_end enter_step(statement_record* t, origsym_record& record, const block_record* block, search_frame& f) {
  if (visited(t)) {
    // Back at the DO: this path ran through the iteration without meeting a definition. It is the
    // one case answered with path_false.
    if (t == block->block_first) {
      st.iteration_completed = true;
      return step_end::path_false;
    }
    return step_end::path_true;
  }
  mark_visited(t);
  if (record.symbol > 0 && defines(t, record.symbol, false)) {
    st.assignment_found = true;
    return step_end::path_true;
  }
  if (record.original > 0 && defines(t, record.original, true)) {
    st.assignment_found = true;
    record.marked = true;
    return step_end::path_true;
  }
  f = search_frame{};
  f.stmt = t;
  f.count = t->flow_succ_count;
  const int32_t k = t->type_of_statement;
  // An inner loop that surely runs at least once is entered and left through its head's exit.
  const block_record* head_of = k == stmt_kind_do ? loop_of_head(t) : nullptr;
  // Keeps just the first link, into the body. Following the exit link as well would open a path
  // around the body, and an assignment inside it would look conditional.
  if (head_of != nullptr && head_of != block && do_loop_runs_once_or_more(head_of))
    f.count = t->flow_succ_count > 0 ? 1 : 0;
  // The counterpart at the inner loop's end: its way back leads to a head already visited, where
  // the path would stop, so the walk goes on at the head's second link, the exit.
  const block_record* ended = (k == stmt_kind_enddo || k == stmt_kind_end_do) ? t->block : nullptr;
  if (ended != nullptr && ended != block && ended->block_first != nullptr && ended->block_first->flow_succ_count >= 2 &&
      do_loop_runs_once_or_more(ended))
    f.exit = ended->block_first->flow_succs[1];
  return step_end::follow;
}

bool both_flags() { return st.assignment_found && st.iteration_completed; }

}  // namespace

// Each frame holds a statement and the next link to try. `delivering` marks that a finished step
// hands its answer to the frame below, as a return from a recursive call would. Once both findings
// are in, the waiting frames are popped in turn without trying their remaining links, and the
// answer is false.
bool origsym_this_branch(statement_record* t, origsym_record& record, block_record* block) {
  // The depth-first search with its frames on a stack of its own (a loop body may be long).
  std::vector<search_frame> frames;
  search_frame f;
  const step_end first = enter_step(t, record, block, f);
  if (first != step_end::follow) return first == step_end::path_true;
  frames.push_back(f);
  bool result = true;
  bool delivering = false;  // result is the answer of a step to the frame on top
  for (;;) {
    if (delivering) {
      if (frames.empty()) return result;
      // A false that arrives before any assignment was seen does not unwind: the DO was reached,
      // but another link of this frame may still lead to an assignment.
      if ((!result && st.assignment_found) || (result && both_flags())) {
        frames.pop_back();
        result = false;
        continue;
      }
      delivering = false;
    }
    search_frame& top = frames.back();
    statement_record* n = nullptr;
    while (top.next < top.count && n == nullptr) {
      statement_record* c = top.exit != nullptr ? top.exit : top.stmt->flow_succs[top.next];
      ++top.next;
      if (within(c, block)) n = c;
    }
    if (n == nullptr) {
      result = !both_flags();
      frames.pop_back();
      delivering = true;
      continue;
    }
    search_frame g;
    const step_end e = enter_step(n, record, block, g);
    if (e == step_end::follow) {
      // This may move the frames in memory, so `top` must not be used after it; the next pass
      // takes the reference again.
      frames.push_back(g);
      continue;
    }
    result = e == step_end::path_true;
    delivering = true;
  }
}

bool origsym_expr_mentions(const expression_node* expression, int32_t symbol, bool copies) {
  std::vector<const expression_node*> work{expression};
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def) {
      const int32_t s = n->right_value();
      if (s == symbol) return true;
      if (copies && s >= 1 && s <= sym_count()) {
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_expansion) != 0 && r->origin == symbol) return true;
      }
      // The right operand here is a symbol number, not a node, so the walk must not go below it.
      continue;
    }
    if (op_has_left(op)) work.push_back(n->left_node());
    if (op_has_right(op)) work.push_back(n->right_node());
  }
  return false;
}

void origsym_report_conditional(block_record* block, const origsym_record& record) {
  const int32_t b = block_ptr_to_num(block, true);
  if (b > 0) {
    if (static_cast<std::size_t>(b) >= st.reported.size()) st.reported.resize(static_cast<std::size_t>(b) + 1, 0);
    st.reported[static_cast<std::size_t>(b)] = 1;
  }
  int32_t original = record.symbol;
  if (original >= 1 && original <= sym_count()) {
    const symbol_record* r = sym_fetch(original);
    // The message names the original: a copy is traced to its origin or, failing that, to the base
    // symbol of its value expression. Otherwise the recorded symbol stands.
    if ((r->flags & flag_expansion) != 0 && r->origin > 0) {
      original = r->origin;
    } else if ((r->flags & flag_expansion) != 0 && r->value_expr != nullptr) {
      const int32_t base = expr_base_symbol_deep(r->value_expr);
      if (base > 0) original = base;
    }
  }
  const std::string name = name_of(original);
  const counted_string text = cs(name.c_str(), static_cast<int32_t>(name.size()));
  statement_record* head = block->block_first;
  original_loop_record* loop = block->orig_loop;
  if (switch_block.concurrent_mode != 0) {
    // The reason is stored just when the bit was still set, so one recorded when the bit was
    // cleared earlier is not overwritten. The message goes out in either case.
    if ((block->block_flags & block_flag_concurrent_candidate) != 0) {
      block->block_flags &= ~block_flag_concurrent_candidate;
      if (loop != nullptr) {
        loop->concurrent_reason = reason_conditional_last_value;
        loop->concurrent_reason_parameter = original;
      }
    }
    report_to_user(msg_conditional_concurrent, head, -1, -1, text, msg_no_param(), original);
  }
  if (switch_block.vector_mode != 0) {
    if ((block->block_flags & block_flag_vector_candidate) != 0) {
      block->block_flags &= ~block_flag_vector_candidate;
      if (loop != nullptr) {
        loop->vector_reason = reason_conditional_last_value;
        loop->vector_reason_parameter = original;
      }
    }
    report_to_user(msg_conditional_vector, head, -1, -1, text, msg_no_param(), original);
  }
}

bool origsym_block_reported(const block_record* block) {
  const int32_t b = block_ptr_to_num(block, true);
  // A number outside the table, as before the table is first made, reads as not reported.
  return b > 0 && static_cast<std::size_t>(b) < st.reported.size() && st.reported[static_cast<std::size_t>(b)] != 0;
}

// Unlike origsym_module_init, this leaves `initialised` false.
void origsym_module_reset() { st = origsym_state{}; }

}  // namespace lor
