/*
 * Builds region records by hand over a loop nest's own statements and links them into a tree. A
 * region_layout first clears the nest's region words, then each add appends a record to its
 * parent's children and to its source block's chain. The lay functions only choose the blocks, the
 * ranges and the order of those calls, and that order becomes the sibling order. Range ends come
 * from lexical walks that skip what placed rejects. The layout owns the records, so it must
 * outlive every use of the tree.
 */
#include "support/region_fixture.hpp"

#include <vector>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

bool is_loop_statement(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  return kind_is_do_header(k) || kind_is_loop_end(k);
}

// A continue target reached only by falling through: a target statement followed (past
// CONTINUEs) by a loop end of its label. A branch's target stays in its region.
bool is_continue_target(const statement_record* s) {
  if (s->type_of_statement != stmt_kind_target) return false;
  for (int32_t i = 0; i < s->flow_pred_count; ++i)
    if (s->flow_preds[i] != nullptr && kind_is_jump(s->flow_preds[i]->type_of_statement)) return false;
  const statement_record* x = s->lexical_succ;
  while (x != nullptr && x->type_of_statement == stmt_kind_continue) x = x->lexical_succ;
  return x != nullptr && kind_is_loop_end(x->type_of_statement) && x->label == s->label;
}

bool placed(const statement_record* s) { return !is_loop_statement(s) && !is_continue_target(s); }

// Judged by the block's first statement alone, so a block without statements counts as no loop.
bool is_loop_block(const block_record* b) {
  return b->block_first != nullptr && kind_is_do_header(b->block_first->type_of_statement);
}

}  // namespace

region_layout::region_layout(block_record* root) : root_(root) { block_clear_region_words(root); }

fullmake_region_record* region_layout::add(block_record* source, statement_record* first, statement_record* last,
                                           fullmake_region_record* parent, int32_t kind) {
  // A deque keeps earlier records where they are when it grows, so the parent, sibling and source
  // links made before stay valid; a vector could move them.
  records_.emplace_back();
  fullmake_region_record* r = &records_.back();
  r->source_block = source;
  r->first_stmt = first;
  r->last_stmt = last;
  r->kind = kind;
  r->parent = parent;
  r->level = parent != nullptr ? parent->level + 1 : 1;
  // Level follows the region tree and depth the source nest, both from 1, and they can differ:
  // after lay_interchange a directly nested inner loop's region has level 1 and depth 2, the outer
  // loop's has level 2 and depth 1.
  r->depth = source->block_depth - root_->block_depth + 1;
  // A reference to the cell itself, so storing the first child below updates the parent or, at
  // level 1, first_.
  fullmake_region_record*& head = parent != nullptr ? parent->first_child : first_;
  if (head == nullptr) {
    head = r;
  } else {
    fullmake_region_record* t = head;
    while (t->next != nullptr) t = t->next;
    t->next = r;
    r->prev = t;
  }
  // The source's last-region word is the tail of its chain. It must start out null, which the
  // constructor sees to; otherwise the first region would be chained to a stale record.
  if (fullmake_region_record* l = block_last_region(source); l != nullptr) {
    l->next_same_source = r;
    r->prev_same_source = l;
  } else {
    block_set_first_region(source, r);
  }
  block_set_last_region(source, r);
  return r;
}

fullmake_region_record* region_layout::add_empty(block_record* source, fullmake_region_record* parent) {
  fullmake_region_record* r = add(source, body_first(source), body_last(source), parent);
  r->flags |= region_flag_empty;
  return r;
}

statement_record* body_first(const block_record* loop) {
  // The walk is lexical and enters inner loops: for a DO holding only a second DO around a = 1,
  // both loops get a = 1 as their first statement.
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last; s = s->lexical_succ)
    if (placed(s)) return s;
  return nullptr;
}

statement_record* body_last(const block_record* loop) {
  for (statement_record* s = loop->block_last->lexical_pred; s != nullptr && s != loop->block_first; s = s->lexical_pred)
    if (placed(s)) return s;
  return nullptr;
}

void lay_serial(region_layout& layout, int32_t kind) {
  struct frame {
    block_record* block;
    fullmake_region_record* parent;
  };
  std::vector<frame> pending{{layout.root(), nullptr}};
  while (!pending.empty()) {
    const frame f = pending.back();
    pending.pop_back();
    fullmake_region_record* r = layout.add(f.block, body_first(f.block), body_last(f.block), f.parent, kind);
    std::vector<block_record*> inner;
    for (block_record* c = f.block->block_inner; c != nullptr; c = c->block_next)
      if (is_loop_block(c)) inner.push_back(c);
    // Pushed in reverse because the stack pops the last entry first: for inner loops A then B, B
    // goes in before A, so A's region is added first and the siblings keep source order.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back({*it, r});
  }
}

void lay_split(region_layout& layout, statement_record* split_after) {
  block_record* loop = layout.root();
  layout.add(loop, body_first(loop), split_after);
  // The search is not bounded by the loop's end, so split_after needs another placed statement
  // after it within the loop.
  statement_record* second = split_after->lexical_succ;
  while (second != nullptr && !placed(second)) second = second->lexical_succ;
  layout.add(loop, second, body_last(loop));
}

void lay_interchange(region_layout& layout) {
  block_record* outer = layout.root();
  block_record* inner = outer->block_inner;
  while (inner != nullptr && !is_loop_block(inner)) inner = inner->block_next;
  // Both regions take the inner body's range; only their source blocks differ. The inner loop's
  // region has to be added first, since it becomes the parent.
  fullmake_region_record* r = layout.add(inner, body_first(inner), body_last(inner));
  layout.add(outer, body_first(inner), body_last(inner), r);
}

block_record* first_loop_block() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_do) return s->block;
  return nullptr;
}

}  // namespace lor::test
