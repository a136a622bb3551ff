/*
 * Builds new blocks for the skeleton nodes of converted SCCs, links them, and later dissolves the
 * IF-kind ones. Copying comes first: copy_one gives a node's block a head and an end, takes lines,
 * flags and the control expression from the old block, and leaves the outer flow slots open.
 * Linking then joins neighbours, hangs children between a parent's head and end, and sets depths.
 * The passes meet in node->new_block, so linking skips nodes that were not copied. Dissolving
 * walks the finished block tree and lexical list.
 */
#include "induction/recconv_skeleton.hpp"

#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "induction/recurrence_convert.hpp"
#include "ir/block_delete.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "messages/notation.hpp"
#include "parallel/concurrentize.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

constexpr std::uint32_t new_statement_mark = stmt_mark_inserted;  // 0x40000
constexpr std::uint32_t new_loop_head_mark = 0x20000000;
constexpr std::uint32_t flag_labelled = stmt_flag_restructured;  // bit 2: the statement has a label

// While blocks are linked, scratch1 of a null end holds the null end of the part before it, so the
// parts of one IF construct form a list from the latest back to the IF THEN. The list must end in
// nil, because recconv_link_adjacent counts and walks it to fill the predecessors of the END IF.
statement_record* chain_of(const statement_record* s) { return reinterpret_cast<statement_record*>(s->scratch1); }
void set_chain(statement_record* s, statement_record* c) { s->scratch1 = reinterpret_cast<std::intptr_t>(c); }

// Former neighbours of the two statements keep their own links, so an insertion in the middle
// takes two calls.
void lex(statement_record* a, statement_record* b) {
  a->lexical_succ = b;
  b->lexical_pred = a;
}

bool is_loop_kind(int32_t k) { return recconv_is_exit_loop_kind(k); }

// Needs both blocks, so it has to run after node->new_block is set; a node without an old block
// leaves no record.
void record_conversion(const scc_node* node) {
  if (concurrentize_settings().scalar_expansion && blockconv_initialised() && node->block != nullptr &&
      node->new_block != nullptr)
    blockconv_record(node->block, node->new_block);
}

// A kernel block (one of the block registry) rather than a record the skeleton builder keeps.
bool is_kernel_block(const block_record* b) { return b != nullptr && block_ptr_to_num(b, true) > 0; }

// The statement that closes the IF construct of OH (an ELSE IF or ELSE): the END IF at depth 0.
statement_record* closing_end_if(statement_record* oh) {
  // Depth 1 stands for the construct OH itself belongs to. With ELSE, IF THEN, END IF, END IF the
  // depth goes 1, 2, 1, 0, and the second END IF is returned.
  int32_t depth = 1;
  for (statement_record* s = oh->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_block_if) ++depth;
    if (s->type_of_statement == stmt_kind_end_if && --depth == 0) return s;
  }
  return nullptr;
}

void move_notes(const statement_record* from, statement_record* to) {
  if (from != nullptr) notation_renumber_statement(from, to);
}

// The kinds the node kinds give (head, its counts, end, its counts, whether the head has an
// expression, the report classes).
struct node_kind_row {
  int32_t head, head_succ, head_pred, end, end_succ, end_pred;
  bool expression;
  int32_t report1, report2;
};
// Serial loop heads have two predecessors (entry and back edge) and two successors (body and
// exit); the parallel forms have one of each. A part followed by an ELSE or ELSE IF ends in a null
// statement, since the END IF belongs to the last part. The single END IF predecessor given for an
// ELSE IF is provisional: recconv_link_adjacent replaces the array with a larger one.
bool node_row(int32_t kind, bool null_end, node_kind_row& r) {
  switch (kind) {
    case block_kind_wrapped_loop: r = {stmt_kind_do, 2, 2, stmt_kind_enddo, 1, 1, true, 0, 0}; return true;
    case block_kind_while: r = {stmt_kind_do_while, 2, 2, stmt_kind_end_do, 1, 1, true, 0, 0}; return true;
    case block_kind_forall: r = {stmt_kind_forall, 1, 1, stmt_kind_end_forall, 1, 1, true, 11, 0}; return true;
    case block_kind_doall: r = {stmt_kind_doall, 1, 1, stmt_kind_end_doall, 1, 1, true, 26, 0}; return true;
    case block_kind_doall_group: r = {stmt_kind_doall, 1, 1, stmt_kind_end_doall, 1, 1, true, 11, 26}; return true;
    case block_kind_reduction: r = {stmt_kind_do_reduction, 2, 2, stmt_kind_end_do_reduction, 1, 1, true, 26, 0}; return true;
    case block_kind_recurrence: r = {stmt_kind_do_recurrence, 2, 2, stmt_kind_end_do_recurrence, 1, 1, true, 11, 0}; return true;
    case block_kind_box: r = {stmt_kind_begin_box, 1, 1, stmt_kind_end_box, 1, 1, false, 0, 0}; return true;
    case block_kind_unit_header: r = {stmt_kind_unit_header, 1, 1, stmt_kind_unit_end, 1, 1, false, 0, 0}; return true;
    case block_kind_copy_region: r = {stmt_kind_begin_copy, 1, 1, stmt_kind_end_copy, 1, 1, false, 0, 0}; return true;
    case block_kind_if_then: case block_kind_where:
      r = null_end ? node_kind_row{stmt_kind_block_if, 2, 1, stmt_kind_null, 1, 1, true, 0, 0}
                   : node_kind_row{stmt_kind_block_if, 2, 1, stmt_kind_end_if, 1, 2, true, 0, 0};
      return true;
    case block_kind_else: case block_kind_otherwise: r = {stmt_kind_else, 1, 1, stmt_kind_end_if, 1, 2, false, 0, 0}; return true;
    case block_kind_else_if:
      r = null_end ? node_kind_row{stmt_kind_else_if, 2, 1, stmt_kind_null, 1, 1, true, 0, 0}
                   : node_kind_row{stmt_kind_else_if, 2, 1, stmt_kind_end_if, 1, 1, true, 0, 0};
      return true;
    default: return false;
  }
}

// The IF part made for an ELSE whose IF part went to another SCC: an IF THEN with a null THEN
// part, standing before the ELSE node.
void make_if_part(scc_node* node, statement_record* oh) {
  // The condition comes from the first predecessor of the old ELSE. Without one the new IF has no
  // expression, line or notes.
  statement_record* ifstmt = oh->flow_pred_count > 0 ? oh->flow_preds[0] : nullptr;
  block_record* b = block_new_record();
  b->block_kind = block_kind_if_then;
  statement_record* h = stmt_new_record();
  statement_record* e = stmt_new_record();
  h->stmt_marks |= new_statement_mark;
  e->stmt_marks |= new_statement_mark;
  expression_node* x = ifstmt != nullptr && ifstmt->stmt_expression != nullptr ? expr_copy(ifstmt->stmt_expression) : nullptr;
  // The copied condition still names old blocks. The search starts at the ELSE node because the
  // IF's own node is not made yet, and both get the same parent.
  if (x != nullptr) recconv_remap_block_refs(x, node);
  recconv_fill_statement(h, stmt_kind_block_if, 2, 1, x);
  recconv_fill_statement(e, stmt_kind_null, 1, 1, nullptr);
  h->block = e->block = b;
  b->block_first = h;
  b->block_last = e;
  // Just the THEN path is wired here. Successor slot 1, the false path, is left for
  // recconv_link_adjacent, which stores the head of the following block there.
  h->flow_succs[0] = e;
  e->flow_preds[0] = h;
  lex(h, e);
  if (ifstmt != nullptr) {
    h->line = e->line = ifstmt->line;
    move_notes(ifstmt, h);
    h->stmt_flags = ifstmt->stmt_flags;
  }
  // The node enters the tree with its block already built. recconv_copy_skeleton has passed this
  // place and goes on from the ELSE's own next and children, so copy_one does not run on it.
  scc_node* m = sccrec_new_node(nullptr, node->value);
  m->construct_class = block_kind_if_then;
  m->new_block = b;
  m->parent = node->parent;
  m->next = node;
  node->prev = m;
  if (node->parent != nullptr && node->parent->children == node) {
    node->parent->children = m;
  } else if (node->parent == nullptr) {
    // The ELSE stood at a skeleton's top: the IF part becomes that skeleton's root.
    recconv_state_type& rs = recconv_state();
    for (int32_t i = 1; i <= rs.n; ++i)
      if (rs.local[static_cast<std::size_t>(i)].loop_nest == node) rs.local[static_cast<std::size_t>(i)].loop_nest = m;
  }
}

// Builds the node's new block, its head and end statements, and links the empty block.
void copy_one(scc_node* node) {
  const int32_t kind = node->construct_class;
  block_record* old = node->block;
  block_record* nb = nullptr;
  if (kind >= block_kind_none && kind <= block_kind_copy_region) {
    nb = recconv_give_new_block(node);
    if (old != nullptr) {
      block_sets_copy(old, nb);
      if (switch_block.assertions_on != 0) assertdb_copy_assertions(old, nb, 0, false);
      // An old block may be copied more than once; the first copy stays in scratch1 and is the one
      // entered with tcmap_add.
      if (recconv_first_copy(old) == nullptr) {
        old->scratch1 = reinterpret_cast<std::intptr_t>(nb);
        tcmap_add(nb, old);
      }
      for (int32_t& w : old->bound_expressions) {
        if (w < 0) {
          expression_node* e = expr_num_to_ptr(-w, true);
          if (e != nullptr) expr_dispose(e);
        }
        w = 0;
      }
      *nb = *old;
    }
  } else {
    // IF-kind blocks: a kernel block made for this skeleton is adopted; a record the skeleton
    // builder keeps outside the block tree is not, a block of the registry stands for it.
    if (is_kernel_block(old)) {
      nb = old;
    } else {
      nb = block_new_record();
      if (old != nullptr) nb->related_block = old->related_block;
    }
    node->new_block = nb;
    if (old != nullptr && recconv_first_copy(old) == nullptr) old->scratch1 = reinterpret_cast<std::intptr_t>(nb);
  }
  statement_record* h = stmt_new_record();
  statement_record* e = stmt_new_record();
  h->stmt_marks |= new_statement_mark;
  e->stmt_marks |= new_statement_mark;
  // The related block still names an old block here. It becomes the new block of the nearest
  // enclosing node, the node itself included, that came from that old block, or nil when no such
  // node exists.
  if (nb->related_block != nullptr) {
    block_record* found = nullptr;
    for (scc_node* a = node; a != nullptr; a = a->parent)
      if (a->block == nb->related_block) {
        found = recconv_give_new_block(a);
        break;
      }
    nb->related_block = found;
  }
  nb->block_flags |= node->block_flags;
  // A block assigned from the old one carries the old neighbours; they are cleared so that the
  // linking passes start from an unattached block.
  nb->block_outer = nb->block_inner = nb->block_prev = nb->block_next = nullptr;
  nb->block_first = h;
  nb->block_last = e;
  h->block = e->block = nb;
  statement_record* oh = old != nullptr ? old->block_first : nullptr;
  statement_record* oe = old != nullptr ? old->block_last : nullptr;
  // The two ends are treated differently: an old head keeps the first copy recorded for it, while
  // an old end is recorded anew with each copy, so the last one made stands.
  if (oh != nullptr && recconv_copy_of(oh) == nullptr) recconv_set_copy(oh, h);
  if (oe != nullptr) {
    recconv_set_copy(oe, e);
    e->label = oe->label;
    e->stmt_marks |= oe->stmt_marks;
  }
  if (oh != nullptr) {
    h->line = oh->line;
    move_notes(oh, h);
    h->stmt_flags = oh->stmt_flags;
    h->stmt_marks |= oh->stmt_marks;
  }
  const bool first_copy = old != nullptr && recconv_first_copy(old) == nb;
  const int32_t ohk = oh != nullptr ? oh->type_of_statement : 0;
  if (ohk == stmt_kind_logical_if || ohk == stmt_kind_block_if || ohk == stmt_kind_else_if || ohk == stmt_kind_else ||
      ohk == stmt_kind_where || ohk == stmt_kind_otherwise) {
    // An ELSE or ELSE IF has to look for its END IF lexically; for the other forms the false
    // successor of the head is tried, and it counts only if it really is an END IF.
    statement_record* c = ohk == stmt_kind_else_if || ohk == stmt_kind_else ? closing_end_if(oh)
                          : oh->flow_succ_count > 1                           ? oh->flow_succs[1]
                                                                              : nullptr;
    if (c != nullptr && (c->type_of_statement == stmt_kind_end_if || c->type_of_statement == stmt_kind_end_logical_if)) {
      move_notes(oe, e);
      e->line = c->line;
      e->stmt_flags = c->stmt_flags;
      // The old END IF gets the new end as its copy too, besides the old block's own last
      // statement, so both lead to the same new statement.
      recconv_set_copy(c, e);
      if (first_copy) {
        h->line_extra = oh->line_extra;
        e->line_extra = c->line_extra;
      }
    } else {
      move_notes(oe, e);
      e->line = oe != nullptr ? oe->line : oh->line;
      e->stmt_flags = oe != nullptr ? oe->stmt_flags : 0;
    }
  } else if (oe != nullptr) {
    move_notes(oe, e);
    e->line = oe->line;
    e->stmt_flags = oe->stmt_flags;
    if (first_copy) {
      const statement_record* p = oe->flow_pred_count > 0 ? oe->flow_preds[0] : nullptr;
      e->line_extra = p != nullptr && p->type_of_statement == stmt_kind_continue ? p->line_extra : oe->line_extra;
      h->line_extra = oh != nullptr ? oh->line_extra : 0;
    }
  }
  if (e->label != 0) e->stmt_flags |= flag_labelled;
  if (h->label != 0) h->stmt_flags |= flag_labelled;

  const scc_node* next = node->next;
  // Decided from the next sibling, so the sibling chain must be complete before copying. In IF,
  // ELSE IF, ELSE the first two parts get null ends and the ELSE gets the END IF.
  const bool null_end = next != nullptr && (next->construct_class == block_kind_else || next->construct_class == block_kind_else_if);
  node_kind_row r{};
  if (!node_row(kind, null_end, r)) {
    if (kind == block_kind_none) nb->block_kind = block_kind_none;
    return;
  }
  nb->block_kind = kind;
  expression_node* x = nullptr;
  if (r.expression && oh != nullptr && oh->stmt_expression != nullptr) {
    x = expr_copy(oh->stmt_expression);
    recconv_remap_block_refs(x, node);
  }
  // Allocates the flow arrays, so it has to precede the switch below, which stores into them.
  recconv_fill_statement(h, r.head, r.head_succ, r.head_pred, x);
  recconv_fill_statement(e, r.end, r.end_succ, r.end_pred, nullptr);
  if (r.report1 != 0) msg_report_class_stmt(r.report1, h);
  if (r.report2 != 0) msg_report_class_stmt(r.report2, h);
  if (kind == block_kind_forall) recconv_mark_loop_outcome(nb, 1);
  if (kind == block_kind_doall) recconv_mark_loop_outcome(nb, 3);
  switch (kind) {
    case block_kind_wrapped_loop: case block_kind_while: case block_kind_reduction: case block_kind_recurrence:
      // An empty loop: the head falls into the end and the end jumps back to predecessor slot 1 of
      // the head. Predecessor slot 0 (entry) and successor slot 1 (exit) stay open until the block
      // is linked.
      h->flow_succs[0] = e;
      lex(h, e);
      h->flow_preds[1] = e;
      e->flow_succs[0] = h;
      e->flow_preds[0] = h;
      // Of the four kinds in this case, the mark goes to the wrapped and while loops and not to
      // the reduction and recurrence forms; the test depends on the order of the kind numbers.
      if (kind <= block_kind_while) h->stmt_marks |= new_loop_head_mark;
      break;
    case block_kind_if_then: case block_kind_where:
      // A logical IF turns into a block IF, so its end takes line and notes from the statement the
      // false branch went to.
      if (ohk == stmt_kind_logical_if) {
        h->stmt_flags &= ~stmt_flag_keep;
        const statement_record* s1 = oh->flow_succ_count > 1 ? oh->flow_succs[1] : nullptr;
        if (s1 != nullptr) {
          move_notes(s1, e);
          e->line = s1->line;
        }
        e->stmt_flags = ((oe != nullptr ? oe->stmt_flags : 0) | flag_labelled) & ~stmt_flag_keep;
      }
      if (null_end) {
        h->flow_succs[0] = e;
        e->flow_preds[0] = h;
      } else {
        // With a real END IF both branches of the empty IF arrive there and fill both predecessor
        // slots. Children later replace one of them, and the other remains the false path.
        h->flow_succs[0] = h->flow_succs[1] = e;
        e->flow_preds[0] = e->flow_preds[1] = h;
      }
      lex(h, e);
      break;
    case block_kind_else: case block_kind_otherwise:
      h->flow_succs[0] = e;
      lex(h, e);
      // Slot 1 is the ELSE path; slot 0 is kept for the THEN part that comes before it.
      e->flow_preds[1] = h;
      // Must come before the test of node->prev below, which then finds the IF part just made.
      if (node->prev == nullptr && oh != nullptr) make_if_part(node, oh);
      if (node->prev != nullptr && node->prev->new_block != nullptr) {
        statement_record* p = node->prev->new_block->block_last;
        if (p->type_of_statement == stmt_kind_null) {
          p->flow_succs[0] = e;
          lex(p, h);
          e->flow_preds[0] = p;
        }
      }
      break;
    default:  // 3, 4, 5, 8, 9, 11, 14
      h->flow_succs[0] = e;
      lex(h, e);
      e->flow_preds[0] = h;
      break;
  }
  if (oh != nullptr) h->line_extra = oh->line_extra;
  if (oe != nullptr) e->line_extra = oe->line_extra;
}

// The last predecessor slot of `of` that holds `s`, else the last slot.
int32_t last_slot_of(const statement_record* of, const statement_record* s) {
  // Searching from the back matters for an empty IF, whose END IF holds the head in slots 0 and 1:
  // slot 1 is returned for the THEN part, and slot 0 goes on holding the false path.
  for (int32_t i = of->flow_pred_count - 1; i >= 0; --i)
    if (of->flow_preds[i] == s) return i;
  return of->flow_pred_count - 1;
}

// A null statement after `after` in its block, with one successor and one predecessor.
statement_record* new_null_after(statement_record* after) {
  statement_record* x = stmt_new_record();
  recconv_fill_statement(x, stmt_kind_null, 1, 1, nullptr);
  x->line = after->line;
  x->line_extra = after->line_extra;
  // The old successor is read before the first call overwrites it. Flow links are left to the
  // caller, and block_last does not change.
  statement_record* next = after->lexical_succ;
  lex(after, x);
  if (next != nullptr) lex(x, next);
  x->block = after->block;
  return x;
}

// The statement a block's children hang after: its head, or for an ELSE IF that ends its
// construct, the null statement that carries its THEN part to the END IF.
statement_record* child_anchor(block_record* p) {
  statement_record* h = p->block_first;
  // The null statement is recognised by its kind and by lying in P itself. It is made when the
  // ELSE IF is joined to the part before it, so that join has to come first.
  if (p->block_kind == block_kind_else_if && p->block_last->type_of_statement == stmt_kind_end_if &&
      h->flow_succ_count > 1 && h->flow_succs[0] != nullptr && h->flow_succs[0]->type_of_statement == stmt_kind_null &&
      h->flow_succs[0]->block == p)
    return h->flow_succs[0];
  return h;
}

// Links each pair of the sibling chain of new blocks from `first` and their children.
void link_chain(block_record* parent, scc_node* first, std::vector<std::pair<block_record*, scc_node*>>& work) {
  block_record* prev = nullptr;
  for (scc_node* c = first; c != nullptr; c = c->next) {
    block_record* b = c->new_block;
    // A node without a new block is passed over and prev stays, so its neighbours are joined
    // directly.
    if (b == nullptr) continue;
    b->block_prev = prev;
    b->block_next = nullptr;
    b->block_outer = parent;
    if (prev != nullptr) {
      prev->block_next = b;
      recconv_link_adjacent(prev, b);
    }
    prev = b;
    b->block_inner = nullptr;
    // Children are queued rather than linked at once. The whole sibling chain is thus joined
    // first, and the null statements child_anchor looks for exist by the time the children are
    // hung.
    if (c->children != nullptr) work.push_back({b, c->children});
  }
}

void set_depths(block_record* b, int32_t parent_depth) {
  // IF-kind blocks and the like add no level unless block_kind_is_loop_level says so: under a
  // parent of depth 1 a loop-level block gets depth 2, another kind stays at 1.
  b->block_depth = parent_depth + (block_kind_is_loop_level(b->block_kind) ? 1 : 0);
}

}  // namespace

// These loops are left through successor slot 1 of their head, not through their end statement;
// the linking code chooses its flow source by this test.
bool recconv_is_exit_loop_kind(int32_t k) {
  return k == block_kind_wrapped_loop || k == block_kind_while || k == block_kind_reduction || k == block_kind_recurrence;
}

// May be called before copy_one reaches the node. A reference can then point to the still empty
// block, which copy_one fills later for the kinds up to the copy region.
block_record* recconv_give_new_block(scc_node* node) {
  if (node->new_block == nullptr) {
    node->new_block = block_new_record();
    record_conversion(node);
  }
  return node->new_block;
}

// Replaces both flow arrays, so links stored earlier in the statement are lost. Line, label, flags
// and block are left alone.
void recconv_fill_statement(statement_record* s, int32_t kind, int32_t succs, int32_t preds, expression_node* x) {
  s->type_of_statement = kind;
  s->flow_succ_count = succs;
  s->flow_succs = flow_new_succ_array(succs);
  s->flow_pred_count = preds;
  s->flow_preds = preds > 0 ? flow_new_pred_array(preds) : nullptr;
  s->stmt_marks |= new_statement_mark;
  s->stmt_expression = x;
}

// Copies of one loop share the original's record. The first call on a pending record clears the
// pending bit and sets the full outcome; a later call adds a partial outcome, and just when the
// low six bits are all clear.
void recconv_mark_loop_outcome(block_record* block, int32_t which) {
  original_loop_record* r = block->orig_loop;
  if (r == nullptr) return;
  if ((r->origloop_flags & origloop_flag_pending) != 0) {
    r->origloop_flags &= ~origloop_flag_pending;
    r->origloop_flags |= which == 1 ? origloop_flag_vector : origloop_flag_concurrent;
  } else if ((r->origloop_flags & 0x3Fu) == 0) {
    r->origloop_flags |= which == 1 ? origloop_flag_partly_vector : 0x4u;
  }
}

void recconv_copy_skeleton(scc_node* node) {
  // Preorder: a node, its children, then its following siblings.
  std::vector<scc_node*> work{node};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    copy_one(n);
    // The stack gives back the last entry first, so children are copied before the following
    // sibling. An ELSE relies on the part before it having its block, and a related block on the
    // enclosing nodes having theirs.
    work.push_back(n->next);
    work.push_back(n->children);
  }
}

// Covers the node, its following siblings and what lies below them, but not its parents or earlier
// siblings; a caller who wants the whole tree has to start at the top.
scc_node* recconv_find_node(scc_node* node, const block_record* old_block) {
  std::vector<scc_node*> work{node};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    if (n->block == old_block) return n;
    work.push_back(n->next);
    work.push_back(n->children);
  }
  return nullptr;
}

scc_node* recconv_find_node_in_sccs(const block_record* old_block) {
  recconv_state_type& rs = recconv_state();
  if (rs.first_live == 0) return nullptr;
  for (int32_t i = rs.first_live; i <= rs.n; ++i) {
    const scc_record& r = rs.local[static_cast<std::size_t>(i)];
    if (r.single_statement != 0) continue;
    for (scc_node* n = r.loop_nest; n != nullptr; n = n->children) {
      // Nodes passed on the way down get their new block as well, not just the one returned. The
      // walk follows first children.
      recconv_give_new_block(n);
      if (n->block == old_block) return n;
    }
  }
  return nullptr;
}

// Changes the expression in place, so callers pass a copy and the old statement keeps its own
// references.
void recconv_remap_block_refs(expression_node* expression, scc_node* node) {
  std::vector<expression_node*> work{expression};
  while (!work.empty()) {
    expression_node* x = work.back();
    work.pop_back();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    // The range test needs these operators to be numbered together. Their left operand is a block,
    // not an expression, hence the continue below that keeps it off the work list.
    if (op >= op_loop_sdi && op <= op_raw_tripcount) {
      block_record* b = x->left_block();
      scc_node* found = nullptr;
      // Enclosing nodes are tried first, so a reference to a loop around the node goes to the copy
      // that encloses it rather than to another copy of the same loop.
      for (scc_node* a = node; a != nullptr && found == nullptr; a = a->parent)
        if (a->block == b) found = a;
      if (found == nullptr) found = recconv_find_node(node, b);
      if (found != nullptr) {
        // Trip counts alone may refer to a loop outside this nest, so they are also sought from
        // the top of the tree and then in the live SCCs. Other operators keep the old block when
        // the nearer search fails.
        x->set_left_block(recconv_give_new_block(found));
      } else if (op == op_tripcount || op == op_raw_tripcount) {
        scc_node* top = node;
        while (top->parent != nullptr) top = top->parent;
        found = recconv_find_node(top, b);
        if (found == nullptr) found = recconv_find_node_in_sccs(b);
        if (found != nullptr) x->set_left_block(recconv_give_new_block(found));
      }
      continue;
    }
    if (op_has_left(op)) work.push_back(x->left_node());
    if (op_has_right(op)) work.push_back(x->right_node());
  }
}

// Pairs must be joined from left to right, since the chain of null ends grows with each ELSE IF
// and is used up at the part holding the END IF. Both blocks need their heads and ends from
// copy_one.
void recconv_link_adjacent(block_record* a, block_record* b) {
  statement_record* bh = b->block_first;
  const int32_t k = a->block_kind;
  if (is_loop_kind(k)) {
    // Flow and text part here: control leaves from the loop's head, while B follows the loop's end
    // lexically.
    a->block_first->flow_succs[1] = bh;
    bh->flow_preds[0] = a->block_first;
    lex(a->block_last, bh);
    return;
  }
  statement_record* e = a->block_last;
  const bool end_if = e->type_of_statement == stmt_kind_end_if;
  if (k == block_kind_forall || k == block_kind_doall || k == block_kind_doall_group ||
      (k >= block_kind_box && k <= block_kind_copy_region) || k == block_kind_else ||
      ((k == block_kind_if_then || k == block_kind_else_if) && end_if)) {
    e->flow_succs[0] = bh;
    bh->flow_preds[0] = e;
    lex(e, bh);
    return;
  }
  if (k != block_kind_if_then && k != block_kind_else_if) return;
  // A null end: the construct goes on with B.
  lex(e, bh);
  // The false branch of the condition goes to the next part's head.
  a->block_first->flow_succs[1] = bh;
  bh->flow_preds[0] = a->block_first;
  statement_record* be = b->block_last;
  const bool b_else = bh->type_of_statement == stmt_kind_else;
  if (k == block_kind_if_then) {
    if (b_else) {
      e->flow_succs[0] = be;
      be->flow_preds[0] = e;
    } else if (bh->type_of_statement == stmt_kind_else_if) {
      if (be->type_of_statement == stmt_kind_null) {
        // The END IF is not known yet, so the null end is remembered. The nil marks the IF THEN as
        // the start of the chain.
        set_chain(be, e);
        set_chain(e, nullptr);
      } else {
        // The closing ELSE IF needs a separate THEN path, as its head also branches straight to
        // the END IF. The END IF then has three predecessors: the IF's null end, the ELSE IF head
        // as false path, and the new null statement.
        statement_record* x = new_null_after(bh);
        bh->flow_succ_count = 2;
        bh->flow_succs = flow_new_succ_array(2);
        bh->flow_succs[0] = x;
        bh->flow_succs[1] = be;
        be->flow_pred_count = 3;
        be->flow_preds = flow_new_pred_array(3);
        be->flow_preds[0] = e;
        be->flow_preds[1] = bh;
        be->flow_preds[2] = x;
        e->flow_succs[0] = be;
        x->flow_succs[0] = be;
        x->flow_preds[0] = bh;
      }
    }
    return;
  }
  // An ELSE IF with a null end.
  if (be->type_of_statement == stmt_kind_null) {
    set_chain(be, e);
    return;
  }
  int32_t count = 0;
  // Counts the null ends of the parts before B, the IF THEN included.
  for (statement_record* c = e; c != nullptr; c = chain_of(c)) ++count;
  if (!b_else) {
    statement_record* x = new_null_after(bh);
    be->flow_pred_count = count + 2;
    be->flow_preds = flow_new_pred_array(count + 2);
    // The chain runs backwards, so slots are filled downwards to keep source order. For IF, ELSE
    // IF, ELSE IF the count is 2: the null ends take slots 1 and 0, the last head slot 2 and its
    // null statement slot 3.
    int32_t slot = count - 1;
    for (statement_record* c = e; c != nullptr; c = chain_of(c), --slot) {
      be->flow_preds[slot] = c;
      c->flow_succs[0] = be;
    }
    be->flow_preds[count] = bh;
    be->flow_preds[count + 1] = x;
    bh->flow_succ_count = 2;
    bh->flow_succs = flow_new_succ_array(2);
    bh->flow_succs[0] = x;
    bh->flow_succs[1] = be;
    x->flow_succs[0] = be;
    x->flow_preds[0] = bh;
  } else {
    be->flow_pred_count = count + 1;
    be->flow_preds = flow_new_pred_array(count + 1);
    // With a closing ELSE its head takes slot 0 and the null ends follow. For IF, ELSE IF, ELSE
    // the ELSE IF's null end goes to slot 2 and the IF's to slot 1.
    be->flow_preds[0] = bh;
    int32_t slot = count;
    for (statement_record* c = e; c != nullptr; c = chain_of(c), --slot) {
      be->flow_preds[slot] = c;
      c->flow_succs[0] = be;
    }
    bh->flow_succs[0] = be;
  }
}

// Parents are handled before their children, so p->block_depth has to be set on entry and is ready
// for the deeper levels.
void recconv_link_children(block_record* parent, scc_node* first_child) {
  std::vector<std::pair<block_record*, scc_node*>> work{{parent, first_child}};
  while (!work.empty()) {
    auto [p, first] = work.back();
    work.pop_back();
    link_chain(p, first, work);
    block_record* f = nullptr;
    block_record* l = nullptr;
    for (scc_node* c = first; c != nullptr; c = c->next) {
      if (c->new_block == nullptr) continue;
      if (f == nullptr) f = c->new_block;
      l = c->new_block;
      set_depths(c->new_block, p->block_depth);
    }
    // No child has a new block: the parent keeps the direct path from head to end made by
    // copy_one.
    if (f == nullptr) continue;
    p->block_inner = f;
    statement_record* anchor = child_anchor(p);
    statement_record* pe = p->block_last;
    // Taken before the flow is changed: this is the slot where the empty part reached the end, and
    // the last child takes it over.
    const int32_t anchor_slot = last_slot_of(pe, anchor);
    anchor->flow_succs[0] = f->block_first;
    lex(anchor, f->block_first);
    f->block_first->flow_preds[0] = anchor;
    // A serial loop as last child leaves through its head, so the head and not the end becomes the
    // predecessor; the lexical link below still starts at its end.
    if (is_loop_kind(l->block_kind)) {
      l->block_first->flow_succs[1] = pe;
      pe->flow_preds[anchor_slot] = l->block_first;
    } else {
      l->block_last->flow_succs[0] = pe;
      pe->flow_preds[anchor_slot] = l->block_last;
    }
    lex(l->block_last, pe);
  }
}

// Joins the new roots to one another under the region's parent. The predecessor of the first head,
// the exit of the last block and the parent's block_inner are not set here; `last` stays nil when
// nothing was linked.
void recconv_link_top_blocks(int32_t first_live, block_record*& last) {
  recconv_state_type& rs = recconv_state();
  last = nullptr;
  if (first_live == 0) return;
  block_record* parent = rs.region != nullptr ? rs.region->block_outer : nullptr;
  const int32_t depth = parent != nullptr ? parent->block_depth : 0;
  for (int32_t i = first_live; i <= rs.n; ++i) {
    if (rs.skip[static_cast<std::size_t>(i)] != 0) continue;
    scc_node* root = rs.local[static_cast<std::size_t>(i)].loop_nest;
    if (root == nullptr || root->new_block == nullptr) continue;
    block_record* b = root->new_block;
    b->block_prev = last;
    b->block_next = nullptr;
    b->block_outer = parent;
    set_depths(b, depth);
    if (last != nullptr) {
      last->block_next = b;
      recconv_link_adjacent(last, b);
    }
    last = b;
    b->block_inner = nullptr;
    if (root->children != nullptr) recconv_link_children(b, root->children);
  }
}

// Children go first so that statements rise one level at a time: for an IF inside an IF inside a
// DO, the inner statements pass to the outer IF and then, with its own, to the DO.
void recconv_dissolve_if_blocks(block_record* first, block_record* last) {
  // Post-order over first..last and everything below: children before their parent.
  struct entry {
    block_record* block;
    bool expanded;
  };
  std::vector<entry> work;
  std::vector<block_record*> top;
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    top.push_back(b);
    if (b == last) break;
  }
  for (auto it = top.rbegin(); it != top.rend(); ++it) work.push_back({*it, false});
  while (!work.empty()) {
    entry& w = work.back();
    if (!w.expanded) {
      w.expanded = true;
      // The block is read out before the pushes below, as they may move the vector's storage and
      // leave w dangling.
      block_record* b = w.block;
      std::vector<block_record*> kids;
      for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) kids.push_back(c);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.push_back({*it, false});
      continue;
    }
    block_record* b = w.block;
    work.pop_back();
    if (b->block_kind < block_kind_if_then || b->block_kind > block_kind_otherwise) continue;
    for (statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
      // Besides the block's own statements this catches those of inner IF blocks, which were
      // handed to it when they were dissolved.
      if (s->block == b) {
        s->block = b->block_outer;
      } else if (s->block != nullptr && s->block->block_first == s) {
        // A remaining inner block keeps its statements, so the walk jumps to its end and the loop
        // step goes on behind it.
        s = s->block->block_last;
      } else {
        unit_tab_to_column(unit_output, 1);
        unit_write_string(unit_output, " block ", 7, 0);
        unit_write_integer(unit_output, block_ptr_to_num(s->block, true), 0);
        unit_write_string(unit_output, " was found at statement ", 24, 0);
        unit_write_integer(unit_output, stmt_ptr_to_num(s, true), 0);
        unit_write_string(unit_output, " but it should start at ", 24, 0);
        unit_write_integer(unit_output, s->block != nullptr ? stmt_ptr_to_num(s->block->block_first, true) : 0, 0);
        LQQPLN(unit_output);
        ir_internal_error("NEWmod messed up block");
      }
      if (s == b->block_last) break;
    }
    // Comes after the statements have been handed to the outer block, since the walk above needs
    // the block's first, last and outer links.
    block_delete(b);
  }
}

}  // namespace lor
