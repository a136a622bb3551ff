// Blocks and original loops: records, placement of a block over a range, loop dissolution,
// depth renumbering and number conversions.
#include "ir/blocks.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/block_delete.hpp"
#include "ir/block_sets.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// Creates block records, hangs a new block into the tree over a range of statements, dissolves
// loops, and translates between records and their numbers. A new block takes its record from
// block_new_record, finds its place among the siblings in the enclosing block, adopts those inside
// its range and then takes over the statements. Dissolving goes the other way: statements move to
// the outer block, the flow is straightened, and block_delete can lift the children. Counts, free
// list, spare record and root block live in current_unit_globals.
current_unit_globals_type& g() { return current_unit_globals; }

// Being noreturn, it lets the number conversions end on their failure path without a return value.
[[noreturn]] void error_without_result(const char* text, const char* routine) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_report_missing_return(routine);
}

// Diagnostic lines on the OUTPUT unit: texts and numbers, from column 1.
struct diag_line {
  diag_line() { unit_tab_to_column(unit_output, 1); }
  // The temporary lives until the end of the full expression, so this runs after the last << and
  // one statement gives one line. Copying is deleted so that a line is not ended twice.
  ~diag_line() { LQQPLN(unit_output); }
  diag_line(const diag_line&) = delete;
  diag_line& operator=(const diag_line&) = delete;
  const diag_line& operator<<(const char* text) const {
    const counted_string s = cs(text);
    unit_write_string(unit_output, s.addr, s.length(), s.length());
    return *this;
  }
  const diag_line& operator<<(int32_t n) const {
    unit_write_integer(unit_output, n, 0);
    return *this;
  }
};

// Quiet, so that a bad block pointer prints as -1 inside a diagnostic instead of raising a second
// error.
int32_t num(const block_record* b) { return block_ptr_to_num(b, true); }
int32_t num(const statement_record* s) { return stmt_ptr_to_num(s, true); }

void raise_max_depth(int32_t depth) {
  if (depth > g().max_loop_depth) g().max_loop_depth = depth;
}

// Siblings are taken in the loop and inner blocks by recursion. The sum is unsigned so that it
// wraps instead of overflowing: a delta of -1 turns depth 3 into 2. Only the upward shift tracks
// the maximum, so max_loop_depth is not lowered when blocks move up.
void shift_depth(block_record* first, int32_t delta, bool track_max) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    b->block_depth =
        static_cast<int32_t>(static_cast<std::uint32_t>(b->block_depth) + static_cast<std::uint32_t>(delta));
    if (track_max) raise_max_depth(b->block_depth);
    shift_depth(b->block_inner, delta, track_max);
  }
}

// Lets block_dissolve_loop see that the statement after the loop closes another construct, in
// which case the target and CONTINUE before the loop end are kept.
bool is_end_statement(int32_t k) {
  switch (k) {
    case stmt_kind_enddo: case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_endcloop:
    case stmt_kind_end_doacross: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do: case stmt_kind_end_box: return true;
    default: return false;
  }
}

// The block just under `outer` (or under `inner_of`) on the way up from b.
block_record* child_on_path(block_record* b, const block_record* outer, const block_record* inner_of) {
  // Two parents are accepted because add_block calls this when some children already hang under
  // the new block and others still under the old one.
  while (b != nullptr && b->block_outer != outer && b->block_outer != inner_of && b->block_outer != nullptr)
    b = b->block_outer;
  return b;
}

}  // namespace

bool block_kind_is_loop_level(int32_t kind) {
  // Bits above the low five are ignored: kind 33 gives 1 and is a loop level, kind 41 gives 9 and
  // is not.
  const std::uint32_t k = static_cast<std::uint32_t>(kind) & 31u;
  return (k >= block_kind_wrapped_loop && k <= block_kind_box) || k == block_kind_region;
}

block_record* block_new_record() {
  block_record* b;
  if (g().block_free_list != nullptr) {
    b = g().block_free_list;
    // The link is read before the record is reset below, which would wipe it. A reused record does
    // not raise block_count.
    g().block_free_list = b->block_next;
  } else {
    ++g().block_count;
    b = block_registry().take();
  }
  g().current_block = b;
  *b = block_record{};
  if (g().block_set2_table.exists()) {
    // A reused record keeps its number, so its sets may still hold the members of the deleted
    // block.
    block_set2_init(b, nullptr);
    block_set_init(b, nullptr);
  }
  return b;
}

// The record stays on the list, so repeated calls give the same one until block_new_record takes
// it; it is counted here and not again there.
block_record* block_spare() {
  if (g().block_free_list == nullptr) {
    ++g().block_count;
    block_record* b = block_registry().take();
    *b = block_record{};
    b->block_next = nullptr;
    g().block_free_list = b;
  }
  return g().block_free_list;
}

block_record* add_block(int32_t kind, statement_record* first, statement_record* last) {
  block_record* e = first->block;
  block_record* b = block_new_record();
  // Flags, option values and related_block come from the enclosing block; the fields that give
  // range, place and depth are then set anew.
  if (e != nullptr) *b = *e;
  b->block_kind = kind;
  b->block_first = first;
  b->block_last = last;
  b->block_outer = e;
  b->block_inner = b->block_prev = b->block_next = nullptr;
  // The enclosing block owns the expressions these words name. Keeping the copies would make
  // block_delete dispose them twice.
  b->bound_expressions[0] = b->bound_expressions[1] = b->bound_expressions[2] = 0;
  b->bounds_tail_word = 0;
  b->block_number_word = -1;
  const bool loop_level = block_kind_is_loop_level(kind);
  b->block_depth = (e != nullptr ? e->block_depth : 0) + (loop_level ? 1 : 0);
  raise_max_depth(b->block_depth);

  block_record* head = e != nullptr ? e->block_inner : g().root_block;
  statement_record* lo = e != nullptr ? e->block_first : g().first_statement;
  statement_record* hi = e != nullptr ? e->block_last : g().last_statement;

  if (head == nullptr) {
    if (e != nullptr)
      e->block_inner = b;
    else
      g().root_block = b;
  } else {
    // The neighbours: the sibling before B and the one after it (nil at either end).
    block_record* before = nullptr;
    block_record* after = nullptr;
    bool have_before = false, have_after = false;
    block_record* x = head;
    // Finds the gaps that hold first and last. With siblings over statements 10-20 and 30-40 in a
    // parent over 1-50, a range of 5-25 has first in the gap 1-10, so before is nil, and last in
    // the gap 20-30, so after is the second sibling. The sibling 10-20 becomes a child.
    if (stmt_in_range(first, lo, head->block_first)) {
      have_before = true;
      if (stmt_in_range(last, lo, head->block_first)) {
        after = head;
        have_after = true;
      }
    }
    while (!have_after) {
      // Running off the list means that last lies in no gap: it is inside a sibling or outside the
      // parent.
      if (x == nullptr) ir_internal_error("add_block_bad_call");
      block_record* n = x->block_next;
      statement_record* hi2 = n != nullptr ? n->block_first : hi;
      if (!have_before && stmt_in_range(first, x->block_last, hi2)) {
        before = x;
        have_before = true;
      }
      if (stmt_in_range(last, x->block_last, hi2)) {
        after = n;
        have_after = true;
        break;
      }
      x = n;
    }
    if (!have_before) {
      diag_line() << "Block " << num(b) << " cannot be placed in list between blocks " << num(head) << ":" << num(x);
      ir_internal_error("ADD_BLOCK(1)");
    }
    if (before != nullptr && before->block_outer != e) {
      diag_line() << "block " << num(before) << " should have outer block " << num(e) << " but instead has "
                  << num(before->block_outer);
      ir_internal_error("ADD_BLOCK(2a)");
    }
    if (after != nullptr && after->block_outer != e) {
      diag_line() << "block " << num(after) << " should have outer block " << num(e) << " but instead has "
                  << num(after->block_outer);
      ir_internal_error("ADD_BLOCK(2b)");
    }
    // The run of siblings between the neighbours becomes B's children.
    block_record* run_first = before != nullptr ? before->block_next : head;
    block_record* run_last = nullptr;
    for (block_record* y = run_first; y != nullptr && y != after; y = y->block_next) run_last = y;
    // Links are checked in both directions before any is changed. An empty run is valid, and then
    // the back link of after must name before.
    const bool reached = run_first == after || (run_last != nullptr && run_last->block_next == after);
    const block_record* after_prev = after != nullptr ? after->block_prev : nullptr;
    if (!reached || (after != nullptr && after_prev != (run_last != nullptr ? run_last : before))) {
      diag_line() << " Loops " << num(before) << " and " << num(after) << " should point to each other";
      diag_line() << " Loop " << num(before) << " points to " << num(before != nullptr ? before->block_next : head);
      diag_line() << " Loop " << num(after) << " points to " << num(after_prev);
      ir_internal_error("ADD_BLOCK(5)");
    }
    if (run_last != nullptr) {
      b->block_inner = run_first;
      run_first->block_prev = nullptr;
      // Cuts the run off first; otherwise the loop below would go on into after and adopt the
      // siblings behind it.
      run_last->block_next = nullptr;
      for (block_record* c = run_first; c != nullptr; c = c->block_next) {
        c->block_outer = b;
        // Only a loop level deepens what it encloses; an IF construct put around a loop of depth 1
        // leaves it at 1.
        if (loop_level) {
          ++c->block_depth;
          raise_max_depth(c->block_depth);
          block_renumber_depth(c->block_inner);
        }
      }
    }
    b->block_prev = before;
    b->block_next = after;
    if (before != nullptr)
      before->block_next = b;
    else if (e != nullptr)
      e->block_inner = b;
    else
      g().root_block = b;
    if (after != nullptr) after->block_prev = b;
  }

  // The statements of the range that belonged to E now belong to B; nested blocks are passed whole.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (s->block == e) {
      s->block = b;
    } else {
      // A statement of a nested block must be that block's first one, since the walk jumps from
      // there to its last.
      block_record* d = child_on_path(s->block, b, e);
      if (d == nullptr || d->block_first != s) {
        diag_line() << " block " << num(d) << " was found at statement " << num(s) << " but it should start at "
                    << num(d != nullptr ? d->block_first : nullptr);
        ir_internal_error("ADD_BLOCK(12)");
      }
      // The range ends inside this nested block, so jumping to its end would pass last and run on.
      if (stmt_in_range(last, s, d->block_last) && last != d->block_last) break;
      s = d->block_last;
    }
    if (s == last) break;
  }
  return b;
}

void block_take_record(block_record* copy, const block_record* from) {
  const block_record placed = *copy;
  *copy = *from;
  copy->block_first = placed.block_first;
  copy->block_last = placed.block_last;
  copy->block_depth = placed.block_depth;
  copy->block_outer = placed.block_outer;
  copy->block_inner = placed.block_inner;
  copy->block_prev = placed.block_prev;
  copy->block_next = placed.block_next;
}

void block_renumber_depth(block_record* first) { shift_depth(first, 1, true); }
void block_decrement_depth(block_record* first) { shift_depth(first, -1, false); }

void block_dissolve_loop(block_record* loop, bool delete_block) {
  statement_record* h = loop->block_first;
  statement_record* t = loop->block_last;
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    // Only statements directly in the loop move; those of nested blocks keep their block. This has
    // to precede block_delete, which does not touch statements.
    if (s->block == loop) s->block = loop->block_outer;
    if (s == t) break;
  }
  statement_record* x = t->flow_succ_count > 0 ? t->flow_succs[0] : nullptr;
  // The end statement branches back to the header, so the exit is the header's second successor.
  // The back edge is dropped, the end flows to the exit, and the exit's predecessor entry changes
  // from h to t, leaving the straight path header, body, end, exit.
  if (x == h) {
    x = h->flow_succ_count > 1 ? h->flow_succs[1] : nullptr;
    t->flow_succs[0] = x;
    h->flow_succ_count = 1;
    h->flow_pred_count = 1;
    if (x != nullptr) {
      for (int32_t i = 0; i < x->flow_pred_count; ++i) {
        if (x->flow_preds[i] == h) {
          x->flow_preds[i] = t;
          break;
        }
      }
    }
  }
  // A target and CONTINUE just before the loop end are removed when the target is reached only by
  // falling through and its label is unused. They are found through the end's predecessors, so
  // this comes before the end is deleted.
  if (x != nullptr && !is_end_statement(x->type_of_statement)) {
    statement_record* c = t->flow_pred_count > 0 ? t->flow_preds[0] : nullptr;
    statement_record* target = c != nullptr && c->flow_pred_count > 0 ? c->flow_preds[0] : nullptr;
    if (c != nullptr && c->type_of_statement == stmt_kind_continue && target != nullptr &&
        target->type_of_statement == stmt_kind_target && target->flow_pred_count == 1 &&
        target->flow_preds[0] != nullptr && flow_is_default_succ(target->flow_preds[0], target) &&
        (target->label == 0 || (sym_fetch(target->label)->flags & flag_label_used) == 0)) {
      delete_statement(target);
      delete_statement(c);
    }
  }
  // What was said of the loop (unrolled whole, fused, a one-trip loop) stays with the code that is left.
  statement_record* heir = h->lexical_succ != t ? h->lexical_succ : t->lexical_succ;
  if (heir != nullptr) upcall::notation_renumber_statement(h, heir);
  expr_dispose(h->stmt_expression);
  loop_cloning_remove(h);
  delete_statement(h);
  delete_statement(t);
  // Without the deletion the record stays in the tree with its range still naming the two deleted
  // statements, so the caller has to deal with it.
  if (delete_block) block_delete(loop);
}

int32_t block_ptr_to_num(const block_record* block, bool quiet) {
  if (block == nullptr) return 0;
  const int32_t n = block_registry().id() != nullptr ? block_registry().number_of_pointer(block) : 0;
  if (n >= 1) return n;
  if (quiet) return -1;
  error_without_result("blk_ptr_to_num", "Stmtutil_blkptrtonum");
}

block_record* block_num_to_ptr(int32_t number, bool quiet) {
  if (number == 0) return nullptr;
  block_record* b = nullptr;
  // Numbers outside 1 to block_count are not looked up; the -1 of a quiet block_ptr_to_num
  // therefore gives nil here when quiet.
  if (number >= 1 && number <= g().block_count && block_registry().id() != nullptr)
    b = block_registry().pointer_of_number(number, true);
  if (b != nullptr || quiet) return b;
  error_without_result("blk_num_to_ptr", "Stmtutil_blknumtoptr");
}

original_loop_record* origloop_new_record() {
  // Counts a spare record as well, because origloop_spare took it out of the count.
  ++g().origloop_count;
  original_loop_record* r;
  if (g().origloop_spare_record != nullptr) {
    r = g().origloop_spare_record;
    g().origloop_spare_record = nullptr;
  } else {
    r = origloop_registry().take();
  }
  g().current_origloop = r;
  *r = original_loop_record{};
  return r;
}

original_loop_record* origloop_spare() {
  if (g().origloop_spare_record == nullptr) {
    original_loop_record* r = origloop_new_record();
    // With 4 loops the count goes to 5 and back to 4, so origloop_num_to_ptr does not look up
    // number 5 until origloop_new_record hands the spare out. Making the spare also changes
    // current_origloop.
    --g().origloop_count;
    g().origloop_spare_record = r;
  }
  return g().origloop_spare_record;
}

int32_t origloop_ptr_to_num(const original_loop_record* loop, bool quiet) {
  if (loop == nullptr) return 0;
  const int32_t n = origloop_registry().id() != nullptr ? origloop_registry().number_of_pointer(loop) : 0;
  if (n >= 1) return n;
  if (quiet) return -1;
  error_without_result("origlp_ptr_to_num", "Stmtutil_origlpptrtonum");
}

original_loop_record* origloop_num_to_ptr(int32_t number, bool quiet) {
  if (number == 0) return nullptr;
  original_loop_record* r = nullptr;
  if (number >= 1 && number <= g().origloop_count && origloop_registry().id() != nullptr)
    r = origloop_registry().pointer_of_number(number, true);
  if (r != nullptr || quiet) return r;
  error_without_result("origlp_num_to_ptr", "Stmtutil_origlpnumtoptr");
}

}  // namespace lor
