/*
 * Finds the loops in a program unit's flow graph and hands them on for conversion when at least
 * one is not headed by a DO. Arithmetic IFs are first rewritten into simpler jumps, then the
 * statement list is cut into numbered nodes, and a depth-first walk and a dominator tree over
 * those nodes reveal the back edges. Each header gets one loop record, whose body is gathered
 * backwards from the tails and then screened for irregular entries. The steps share one state
 * object and must run in that order, since each reads the tables and scratch words the one before
 * it left.
 */
#include "restructure/loop_finding.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/dominator_forest.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "restructure/converttodoloop.hpp"
#include "restructure/doloop_kit.hpp"
#include "restructure/iftodo.hpp"
#include "restructure/iftodo_utilities.hpp"

namespace lor {

namespace {

// Shared by the steps of one run. The lists and tables are emptied by free_tables, so pointers and
// references obtained through the access functions below do not outlive the phase.
struct loop_finding_state_type {
  bool initialised = false;
  bool relop_initialised = false;
  std::vector<flow_node_entry> nodes;  // 0 .. C while the phase runs
  int32_t last_node = -1;
  std::vector<int32_t> preorder;
  dominator_forest dom;
  // Holds plain pointers into the records owned by loops, nil where the node heads no loop; the
  // two lists must be cleared together.
  std::vector<found_loop_record*> loop_at;  // by header node
  std::vector<std::unique_ptr<found_loop_record>> loops;
  node_set headers;
  int32_t loop_count = 0;
  int32_t if_loop_count = 0;
  // Lengths of the node and symbol bit sets in 32-bit words, not in bits.
  int32_t node_words = 1;
  int32_t symbol_words = 1;
  // Indexed by the relation's distance from op_lt.
  int32_t negation[6] = {};
};
loop_finding_state_type state;

// Rows give inclusive ranges of statement kinds and the first match wins. They run from 0 to 197
// without gap or overlap, so a new kind needs its own row or a wider range; otherwise it comes out
// as node_action::none.
const node_action_row partition_rows[] = {
    {0, 0, node_action::join},          {1, 1, node_action::join_unless_else},
    {2, 7, node_action::join},          {8, 12, node_action::end_node},
    {13, 13, node_action::start_node},  {14, 19, node_action::end_node},
    {20, 20, node_action::start_node},  {21, 21, node_action::join},
    {22, 22, node_action::start_node},  {23, 25, node_action::join},
    {26, 26, node_action::join_multiway}, {27, 29, node_action::join},
    {30, 38, node_action::end_node},    {39, 39, node_action::own_node},
    {40, 40, node_action::f90},         {41, 41, node_action::end_node},
    {42, 46, node_action::join},        {47, 48, node_action::no_node},
    {49, 57, node_action::join},        {58, 58, node_action::own_node},
    {59, 59, node_action::join},        {60, 60, node_action::own_node},
    {61, 62, node_action::end_node},    {63, 63, node_action::start_node},
    {64, 71, node_action::no_node},     {72, 79, node_action::join},
    {80, 80, node_action::start_node},  {81, 101, node_action::join},
    {102, 103, node_action::no_node},   {104, 105, node_action::join},
    {106, 106, node_action::end_node},  {107, 107, node_action::sink},
    {108, 115, node_action::join},      {116, 116, node_action::join_multiway},
    {117, 117, node_action::no_node},   {118, 123, node_action::f90},
    {124, 126, node_action::join},      {127, 127, node_action::join_unless_else},
    {128, 128, node_action::start_node}, {129, 132, node_action::join},
    {133, 133, node_action::no_node},   {134, 134, node_action::join},
    {135, 162, node_action::no_node},   {163, 164, node_action::join},
    {165, 176, node_action::no_node},   {177, 177, node_action::join},
    {178, 197, node_action::no_node},
};

// The partition pass stores the node number in scratch1. Other use of that word before the phase
// ends would break each lookup that starts from a statement.
int32_t node_number(const statement_record* s) { return static_cast<int32_t>(s->scratch1); }

// The node of a successor entry (nil: the flow sink's node) or of a predecessor (nil: the source's).
int32_t succ_node(const statement_record* s) {
  if (s == nullptr) s = current_unit_globals.flow_sink;
  return s != nullptr ? node_number(s) : 0;
}
int32_t pred_node(const statement_record* s) {
  if (s == nullptr) s = current_unit_globals.flow_source;
  return s != nullptr ? node_number(s) : 0;
}

bool set_test(const node_set& v, int32_t i) {
  // Member i is bit i mod 32 of word i / 32: node 37 is bit 5 of word 1. Numbers outside the set
  // are reported as absent, and set_add ignores them.
  return i >= 0 && static_cast<std::size_t>(i >> 5) < v.size() && (v[static_cast<std::size_t>(i >> 5)] >> (i & 31) & 1u) != 0;
}
void set_add(node_set& v, int32_t i) {
  if (i >= 0 && static_cast<std::size_t>(i >> 5) < v.size()) v[static_cast<std::size_t>(i >> 5)] |= 1u << (i & 31);
}

// Statements of a node counted along the lexical list.
int32_t lexical_count(int32_t node) {
  // The count runs from the node's first to its last statement, so it also takes in statements
  // that lie between them but were given no node.
  const flow_node_entry& e = state.nodes[static_cast<std::size_t>(node)];
  int32_t n = 0;
  for (const statement_record* s = e.first; s != nullptr; s = s->lexical_succ) {
    ++n;
    if (s == e.last) break;
  }
  return n;
}

void free_tables() {
  // The loop records hold the increment and bound expressions, which have to be disposed of before
  // the records go.
  for (auto& loop : state.loops) {
    expr_dispose(loop->increment);
    expr_dispose(loop->bound);
  }
  state.loops.clear();
  state.nodes.clear();
  state.nodes.shrink_to_fit();
  state.preorder.clear();
  state.dom.clear();
  state.loop_at.clear();
  state.headers.clear();
  state.last_node = -1;
}

// Replaces the first entry of `from` in s's predecessors by `to` and squeezes out further ones
// (or all of them become `to` when all_become is set).
void retarget_preds(statement_record* s, const statement_record* from, statement_record* to, bool all_become) {
  if (s == nullptr) return;
  // Entries are compacted in place and keep their order. With predecessors a, s, b, s and s
  // replaced by t, the result is a, t, b, or a, t, b, t when all_become is set.
  int32_t out = 0;
  bool first = true;
  for (int32_t k = 0; k < s->flow_pred_count; ++k) {
    statement_record* p = s->flow_preds[k];
    if (p == from) {
      if (all_become) {
        s->flow_preds[out++] = to;
      } else if (first) {
        s->flow_preds[out++] = to;
        first = false;
      }
      continue;
    }
    s->flow_preds[out++] = p;
  }
  for (int32_t k = out; k < s->flow_pred_count; ++k) s->flow_preds[k] = nullptr;
  s->flow_pred_count = out;
}

void set_single_succ(statement_record* s, statement_record* t) {
  // An existing array is reused when it has an entry; otherwise a new one is allocated, so the
  // store to element 0 has somewhere to go.
  if (s->flow_succ_count < 1 || s->flow_succs == nullptr) s->flow_succs = flow_new_succ_array(1);
  for (int32_t k = 1; k < s->flow_succ_count; ++k) s->flow_succs[k] = nullptr;
  s->flow_succs[0] = t;
  s->flow_succ_count = 1;
}

// Handles an arithmetic IF whose first target, the one for a negative value, is the next
// statement. If two of the three targets coincide, one comparison with zero and one GO TO are
// enough. Three different targets, or a first target elsewhere, leave the statement unchanged.
void rewrite_arithmetic_if(statement_record* s) {
  if (s->flow_succ_count < 3) return;
  statement_record* s1 = s->flow_succs[0];
  statement_record* s2 = s->flow_succs[1];
  statement_record* s3 = s->flow_succs[2];
  if (s->lexical_succ != s1) return;
  if (s1 == s2 && s2 == s3) {
    // With a single target the value no longer matters, so the IF becomes a CONTINUE and its three
    // predecessor entries in the target shrink to one.
    s->type_of_statement = stmt_kind_continue;
    expr_dispose(s->stmt_expression);
    set_single_succ(s, s1);
    retarget_preds(s1, s, s, false);
    s->stmt_flags |= stmt_flag_restructured;
    return;
  }
  int32_t relation = 0;
  statement_record* target = nullptr;
  // The relation describes when control leaves the fall-through path. With negative and zero both
  // going to the next statement, a jump is needed for a value greater than zero, so the target is
  // s3.
  if (s2 == s1 && s3 != s1) {
    relation = op_gt;
    target = s3;
  } else if (s3 == s1 && s2 != s1) {
    relation = op_eq;
    target = s2;
  } else if (s3 == s2 && s2 != s1) {
    // Zero and positive share a target away from the next statement, which gives a jump on greater
    // than or equal to zero.
    relation = op_ge;
    target = s2;
  } else {
    return;
  }
  statement_record* end_if = nullptr;
  statement_record* go = nullptr;
  // The END is created before the GO TO because both are placed directly after s; the second one
  // pushes the first down, giving the order IF, GO TO, END.
  stmt_create(end_if, stmt_kind_end_logical_if, nullptr, s->line, 0, nullptr, s, true, nullptr, nullptr);
  stmt_create(go, stmt_kind_goto, nullptr, s->line, 0, nullptr, s, true, nullptr, nullptr);
  end_if->block = go->block = s->block;
  s->type_of_statement = stmt_kind_logical_if;
  s->flow_succs = flow_new_succ_array(2);
  s->flow_succs[0] = go;
  s->flow_succs[1] = end_if;
  s->flow_succ_count = 2;
  flow_set_only_pred(go, s);
  set_single_succ(go, target);
  flow_set_only_pred(end_if, s);
  set_single_succ(end_if, s1);
  // When s1 is also the second or third target it lists the IF twice; both entries shrink to the
  // one END statement that now leads there.
  retarget_preds(s1, s, end_if, false);
  // s2 = s3 lists the IF twice: the GO TO, which has one successor, is listed once.
  retarget_preds(target, s, go, false);
  expression_node* selector = s->stmt_expression;
  expression_node* zero = expr_make_int_constant(0);
  // The zero takes the selector's type, so a real selector is compared with a zero of its own
  // type.
  zero->type = selector->type;
  expression_node* condition = expr_make_op(selector, relation, zero);
  condition->type = type_logical;
  s->stmt_expression = condition;
  for (statement_record* c : {s, go, end_if, s1, s2}) c->stmt_flags |= stmt_flag_restructured;
}

}  // namespace

const node_action_row* loop_finding_partition_table(int32_t& row_count) {
  row_count = static_cast<int32_t>(std::size(partition_rows));
  return partition_rows;
}

node_action loop_finding_kind_action(int32_t kind) {
  for (const node_action_row& r : partition_rows)
    if (kind >= r.first_kind && kind <= r.last_kind) return r.action;
  return node_action::none;
}

// The highest node number allowed: 4000 statements give 2600, 10000 give 5000. Node 0 is counted
// as well, so tables need one more entry than this.
int32_t loop_finding_node_limit(int32_t statement_count) { return std::max(statement_count / 2, 2600); }
int32_t loop_finding_node_table_size() { return static_cast<int32_t>(state.nodes.size()); }
// The number is not checked, and the reference is valid only until the node table is next assigned
// or freed.
flow_node_entry& loop_finding_node(int32_t number) { return state.nodes[static_cast<std::size_t>(number)]; }
int32_t loop_finding_last_node() { return state.last_node; }
int32_t loop_finding_node_of(const statement_record* s, int32_t nil_node) {
  return s == nullptr ? nil_node : node_number(s);
}
// Gives nil both for a number outside the table and for a node that heads no loop, so it can serve
// as the test for a header.
found_loop_record* loop_finding_loop_at(int32_t header_node) {
  if (header_node < 0 || static_cast<std::size_t>(header_node) >= state.loop_at.size()) return nullptr;
  return state.loop_at[static_cast<std::size_t>(header_node)];
}
bool loop_finding_in_body(const found_loop_record* loop, int32_t node) { return set_test(loop->body, node); }
void loop_finding_add_to_body(found_loop_record* loop, int32_t node) { set_add(loop->body, node); }
void loop_finding_remove_from_body(found_loop_record* loop, int32_t node) {
  if (node >= 0 && static_cast<std::size_t>(node >> 5) < loop->body.size())
    loop->body[static_cast<std::size_t>(node >> 5)] &= ~(1u << (node & 31));
}
int32_t loop_finding_node_set_words() { return state.node_words; }
int32_t loop_finding_symbol_set_words() { return state.symbol_words; }
const std::vector<int32_t>& loop_finding_preorder() { return state.preorder; }
// Meaningful only after loop_finding_discover has built the tree for the current nodes.
bool loop_finding_dominates(int32_t dominator, int32_t node) { return state.dom.dominates(dominator, node); }

// Gives the relation that is true exactly when the given one is false, or 0 for an operator that
// is no relation. It relies on the codes from op_lt to op_ge being laid out symmetrically: op_lt
// gives op_ge and the reverse. The table and the formula yield the same result, so the function
// also works before initialisation.
int32_t relop_negate(int32_t relation) {
  if (!op_is_relational(relation)) return 0;
  return state.relop_initialised ? state.negation[relation - op_lt] : op_lt + op_ge - relation;
}

// The relation after exchanging the operands: a < b is the same as b > a. This is not the
// negation, which for op_lt would be op_ge.
int32_t relop_mirror(int32_t relation) {
  switch (relation) {
    case op_lt: return op_gt;
    case op_le: return op_ge;
    case op_gt: return op_lt;
    case op_ge: return op_le;
    case op_eq: case op_ne: return relation;
    default: return 0;
  }
}

// Besides the relation table this empties the loop tables and restarts the loop counters, so it
// must come before the node table is set up.
void relopcodes_module_init() {
  state.relop_initialised = true;
  free_tables();
  state.loop_count = state.if_loop_count = 0;
  for (int32_t k = 0; k < 6; ++k) state.negation[k] = op_ge - k;
  // The extra word leaves room for the highest symbol number: with 64 symbols there are 3 words,
  // and number 64 is bit 0 of the third. The size is fixed here and used for the sets of each loop
  // record.
  state.symbol_words = sym_count() / 32 + 1;
}
bool relopcodes_initialised() { return state.relop_initialised; }

void loop_finding_module_init() {
  state.initialised = true;
  state.preorder.clear();
}
bool loop_finding_initialised() { return state.initialised; }

int32_t loop_finding_compare_text(const char* a, int32_t i, const char* b, int32_t j, int32_t n) {
  // A length of zero or less compares as equal without reading either text.
  if (n <= 0) return 0;
  return std::memcmp(a + i, b + j, static_cast<std::size_t>(n));
}

// Has to run before the nodes are cut, since it adds statements and changes flow links that the
// partition reads.
void loop_finding_statement_pass() {
  const block_record* root = current_unit_globals.root_block;
  statement_record* first = root != nullptr ? root->block_first : current_unit_globals.flow_source;
  const statement_record* last = root != nullptr ? root->block_last : current_unit_globals.flow_sink;
  // The GO TO and end logical IF a rewrite inserts are passed over like any other statement.
  for (statement_record* s = first; s != nullptr && s != last; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_arithmetic_if) rewrite_arithmetic_if(s);
}

// Cuts the lexical list into nodes of consecutive statements and writes each node's number into
// its statements. The table above decides whether a statement extends the open node, ends it or
// starts a new one. True means the node limit was exceeded; last_node is then not set and the
// partition is incomplete.
bool loop_finding_by_stmt_type(int32_t& last_node, int32_t limit) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = -1;
  if (static_cast<int32_t>(state.nodes.size()) < limit + 1) state.nodes.assign(static_cast<std::size_t>(limit) + 1, {});
  int32_t n = -1;
  bool open = false;
  statement_record* p = nullptr;
  auto entry = [&](int32_t k) -> flow_node_entry& { return state.nodes[static_cast<std::size_t>(k)]; };
  // Closes the open node at P and opens the next one at s; false on overflow.
  auto split = [&](statement_record* s) {
    // A statement that has just opened a node itself already stands at its start, so there is
    // nothing to close.
    if (s == p) return true;
    // If node 4 is open with p as its latest statement, it ends at p and s becomes the first
    // statement of node 5.
    entry(n).last = p;
    if (++n > limit) return false;
    entry(n).first = s;
    open = true;
    p = s;
    return true;
  };
  statement_record* s = current_unit_globals.flow_source;
  for (; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    // After a node has ended, the next executable statement opens a new one, whatever action its
    // kind then asks for.
    if (!open && kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable) {
      if (++n > limit) return true;
      entry(n).first = s;
      open = true;
      p = s;
    }
    int32_t assigned = n;
    switch (loop_finding_kind_action(kind)) {
      case node_action::join:
        p = s;
        break;
      case node_action::join_unless_else:
        // The statement before an ELSE is the end of the THEN part and control does not run on
        // into the ELSE, so the node has to stop here.
        if (s->lexical_succ != nullptr && s->lexical_succ->type_of_statement == stmt_kind_else) {
          entry(n).last = s;
          open = false;
        } else {
          p = s;
        }
        break;
      case node_action::end_node:
        entry(n).last = s;
        open = false;
        break;
      case node_action::start_node:
        if (!split(s)) return true;
        assigned = n;
        break;
      case node_action::join_multiway:
        // A kind that may or may not branch ends the node only when it has more than one
        // successor.
        if (s->flow_succ_count >= 2) {
          entry(n).last = s;
          open = false;
        } else {
          p = s;
        }
        break;
      case node_action::own_node:
        // The split closes whatever came before, and the node is closed again at once, so the
        // statement stands alone.
        if (!split(s)) return true;
        assigned = n;
        entry(n).last = s;
        open = false;
        break;
      case node_action::sink:
        if (!split(s)) return true;
        assigned = n;
        entry(n).last = s;
        break;
      case node_action::no_node:
        // The open node is not closed, so it can continue on the far side of such a statement.
        assigned = 0;
        break;
      case node_action::f90:
        ir_internal_error("F90 stmts are not handled yet.");
      // A kind missing from the table is reported with its number and the pass goes on, leaving
      // the statement outside the numbered nodes.
      case node_action::none: {
        const char* text = "No action specified for stmt_type";
        unit_write_string(unit_output, text, static_cast<int32_t>(std::strlen(text)), static_cast<int32_t>(std::strlen(text)));
        unit_write_integer(unit_output, kind, 0);
        LQQPLN(unit_output);
        assigned = 0;
        break;
      }
    }
    if (assigned < 0) assigned = 0;
    s->scratch1 = assigned;
    // Node 0 also serves as the mark for belonging to no node, so statements are not counted for
    // it.
    if (assigned != 0) ++entry(assigned).statement_count;
    if (kind == stmt_kind_flow_sink) break;
  }
  state.last_node = n;
  last_node = n;
  return false;
}

// Walks the graph, builds the dominators, collects one natural loop per header and rejects those
// with irregular shape. It needs the node numbers and the first and last statements set by
// loop_finding_by_stmt_type. A node's predecessors are read from its first statement and its
// successors from its last.
void loop_finding_discover(int32_t& if_loops) {
  if_loops = 0;
  const int32_t n_nodes = state.last_node;
  if (n_nodes < 0) return;
  state.node_words = n_nodes / 32 + 1;
  const std::size_t words = static_cast<std::size_t>(state.node_words);
  auto first_of = [](int32_t node) { return state.nodes[static_cast<std::size_t>(node)].first; };
  auto last_of = [](int32_t node) { return state.nodes[static_cast<std::size_t>(node)].last; };

  // Depth-first preorder from node 0, successors in array order (an explicit stack).
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch2 = 0;
  state.preorder.clear();
  // A node being walked and the index of the successor to try next.
  struct frame {
    int32_t node;
    int32_t next;
  };
  std::vector<frame> stack;
  auto visit = [&](int32_t node) {
    statement_record* f = first_of(node);
    // The second scratch word of a node's first statement marks the node as visited, which is why
    // that word is cleared on all statements beforehand.
    if (f == nullptr || f->scratch2 != 0) return;
    f->scratch2 = 1;
    state.preorder.push_back(node);
    stack.push_back({node, 0});
  };
  visit(0);
  while (!stack.empty()) {
    frame& top = stack.back();
    const statement_record* last = last_of(top.node);
    if (last == nullptr || top.next >= last->flow_succ_count) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before the visit because the visit may push a frame, which can move
    // the stack and leave top dangling.
    const int32_t w = succ_node(last->flow_succs[top.next++]);
    visit(w);
  }

  // Dominators: node 0 and the visited nodes without predecessors stand alone, the other visited
  // nodes are dominated by what their predecessors share, the nodes the walk missed by every node.
  // A tree, not a set per node: a long function has as many nodes as statements.
  {
    const int32_t count = n_nodes + 1;
    // Nodes start as unreached; the loop below changes the kind of those in the preorder. It
    // starts at 1 because position 0 is node 0, the root.
    std::vector<dominator_node> kinds(static_cast<std::size_t>(count), dominator_node::full_set);
    kinds[0] = dominator_node::root;
    std::vector<int32_t> pred_first(static_cast<std::size_t>(count) + 1, 0);
    std::vector<int32_t> preds;
    for (std::size_t k = 1; k < state.preorder.size(); ++k) {
      const int32_t b = state.preorder[k];
      const statement_record* f = first_of(b);
      kinds[static_cast<std::size_t>(b)] = f->flow_pred_count == 0 ? dominator_node::root : dominator_node::evaluated;
    }
    for (int32_t b = 0; b < count; ++b) {
      if (kinds[static_cast<std::size_t>(b)] == dominator_node::evaluated) {
        const statement_record* f = first_of(b);
        for (int32_t q = 0; q < f->flow_pred_count; ++q) preds.push_back(pred_node(f->flow_preds[q]));
      }
      // The predecessors of node b lie in preds from pred_first[b] up to, but not including,
      // pred_first[b + 1]. If node 1 has two and node 2 has one, the offsets are 0, 0, 2, 3; nodes
      // that are not evaluated get an empty range.
      pred_first[static_cast<std::size_t>(b) + 1] = static_cast<int32_t>(preds.size());
    }
    state.dom.build(count, kinds, pred_first, preds);
  }

  // Natural loops of the back edges.
  state.loop_at.assign(static_cast<std::size_t>(n_nodes) + 1, nullptr);
  std::vector<int32_t> work;
  for (const int32_t b : state.preorder) {
    const statement_record* last = last_of(b);
    if (last == nullptr) continue;
    for (int32_t k = 0; k < last->flow_succ_count; ++k) {
      const int32_t h = succ_node(last->flow_succs[k]);
      // An edge from b to h is a back edge when h dominates b, meaning that b cannot be reached
      // without passing h. A node that branches to itself qualifies too.
      if (h < 0 || h > n_nodes || !loop_finding_dominates(h, b)) continue;
      found_loop_record*& slot = state.loop_at[static_cast<std::size_t>(h)];
      if (slot == nullptr) {
        auto made = std::make_unique<found_loop_record>();
        found_loop_record* loop = made.get();
        loop->loop_number = ++state.loop_count;
        const statement_record* hf = first_of(h);
        loop->is_do = hf != nullptr && hf->type_of_statement == stmt_kind_do ? 1 : 0;
        // Loops headed by anything but a DO are the ones that make the conversion phase worth
        // running.
        if (loop->is_do == 0) ++state.if_loop_count;
        loop->header_node = h;
        loop->tail_node = b;
        loop->body.assign(words, 0);
        // The header is entered before the walk, which therefore stops there and does not leave
        // the loop through the header's own predecessors.
        set_add(loop->body, h);
        loop->statement_count = lexical_count(h);
        const std::size_t sw = static_cast<std::size_t>(state.symbol_words);
        loop->exit_test_variables.assign(sw, 0);
        loop->assigned_in_inner_loops.assign(sw, 0);
        loop->assigned_in_loop.assign(sw, 0);
        state.loops.push_back(std::move(made));
        slot = loop;
      } else {
        // Several back edges to one header share a record. Their bodies are merged, and the tail
        // is the source of the last such edge in preorder.
        slot->tail_node = b;
      }
      found_loop_record* loop = slot;
      auto add = [&](int32_t x) {
        // Testing membership first ends the walk on cycles and counts each node's statements once.
        if (set_test(loop->body, x)) return;
        set_add(loop->body, x);
        loop->statement_count += lexical_count(x);
        work.push_back(x);
      };
      add(b);
      while (!work.empty()) {
        const int32_t m = work.back();
        work.pop_back();
        const statement_record* f = first_of(m);
        for (int32_t q = 0; q < f->flow_pred_count; ++q) {
          const int32_t pn = pred_node(f->flow_preds[q]);
          // A predecessor joins the body if it dominates the tail or has a lower number. One
          // placed after the tail that does not dominate it stays out, and the screening below may
          // then find an entry from outside.
          if (loop_finding_dominates(pn, b) || pn < b) add(pn);
        }
      }
    }
  }

  // Screening.
  state.headers.assign(words, 0);
  for (int32_t h = 1; h <= n_nodes; ++h)
    if (state.loop_at[static_cast<std::size_t>(h)] != nullptr) set_add(state.headers, h);
  for (int32_t h = 1; h <= n_nodes; ++h) {
    found_loop_record* loop = state.loop_at[static_cast<std::size_t>(h)];
    if (loop == nullptr) continue;
    bool ok = true;
    for (int32_t m = 1; m <= n_nodes && ok; ++m) {
      // The header is exempt, since it is the regular way in from outside.
      if (m == h || !set_test(loop->body, m)) continue;
      if (!set_test(state.headers, m)) {
        const statement_record* f = first_of(m);
        // Among the nodes that head no loop, only those starting with a jump target are checked. A
        // predecessor outside the body means a jump into the middle of the loop.
        if (f->type_of_statement != stmt_kind_target) continue;
        for (int32_t q = 0; q < f->flow_pred_count && ok; ++q)
          if (!set_test(loop->body, pred_node(f->flow_preds[q]))) ok = false;
      } else if (!set_test(loop->body, loop_finding_loop_tail(m))) {
        ok = false;
      }
    }
    if (!ok) {
      // The record stays in loop_at, so users have to look at its state and not just at its
      // presence.
      loop->reject();
      loop->while_candidate = false;
    }
  }
  // Counted when the records were made, so rejected loops are included; the total runs from the
  // last relopcodes_module_init.
  if_loops = state.if_loop_count;
}

// The node must head a loop, which discovery ensures by looking in the header set first; asking
// for another node is reported as an error.
int32_t loop_finding_loop_tail(int32_t header_node) {
  const found_loop_record* loop = loop_finding_loop_at(header_node);
  if (loop == nullptr) rt_report_missing_return("Findloops_getlooptail");
  return loop->tail_node;
}

// Runs the whole search for the current program unit: set up the helper modules, rewrite,
// partition, discover, convert, then take everything down again. The conversion reads the node and
// loop tables through the access functions above, so it has to finish before they are freed.
void loop_finding_phase() {
  Lqqmrk();
  relopcodes_module_init();
  iftodo_utilities_module_init();
  loop_finding_module_init();
  temp_pool_init();
  doloop_kit_module_init();
  temputil_module_init();
  iftodo_module_reset();
  // Based on the statement count recorded in the unit, not on a fresh count after the rewrite.
  const int32_t limit = loop_finding_node_limit(current_unit_globals.statement_count);
  state.nodes.assign(static_cast<std::size_t>(limit) + 1, {});
  loop_finding_statement_pass();
  int32_t last = 0;
  // Too many nodes means that discovery and conversion are skipped for this unit; the arithmetic
  // IF rewrites already made remain.
  if (!loop_finding_by_stmt_type(last, limit)) {
    int32_t if_loops = 0;
    loop_finding_discover(if_loops);
    if (if_loops >= 1) iftodo_phase();
  }
  free_tables();
  state.relop_initialised = false;
  iftodo_utilities_module_reset();
  state.initialised = false;
  temputil_clear_initialised();
  doloop_kit_module_reset();
  temp_pool_clear_initialised();
  heap_release();
}

void loop_finding_module_reset() {
  // The expressions held by the loop records are disposed of here, before the assignment replaces
  // the state that leads to them.
  free_tables();
  state = loop_finding_state_type{};
}

}  // namespace lor
