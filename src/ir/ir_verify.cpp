/*
 * Walks the current unit's statements, flow arrays, blocks and original-loop records without
 * changing them, and writes a line of text for each disagreement found. The lexical walk has to
 * come first: it fills position and order, and the flow, convention and block checks take their
 * statements and their idea of a linked statement from these. The block walk in turn fills tree,
 * which the check of each statement's block reads. A problem seldom stops the run, so one damaged
 * link can produce several lines.
 */
#include "ir/ir_verify.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// Holds the state of one run. It is made new for each call of ir_verify_unit, because position,
// order and tree are only ever added to and would otherwise carry over from the previous unit.
struct checker {
  std::optional<std::ostringstream> out;  // made at the first problem: a consistent unit costs no stream
  std::unordered_map<const statement_record*, int32_t> position;  // lexical index of each linked statement
  std::vector<const statement_record*> order;                     // the linked statements in lexical order
  // Blocks reached from the root; statement_blocks takes a block that is absent here as not
  // belonging to the unit.
  std::set<const block_record*> tree;
  int32_t problems = 0;

  std::ostream& problem() {
    ++problems;
    if (!out) out.emplace();
    return *out;
  }
  static int32_t num(const statement_record* s) { return stmt_ptr_to_num(s, true); }
  static int32_t num(const block_record* b) { return block_ptr_to_num(b, true); }
  bool linked(const statement_record* s) const { return position.count(s) != 0; }

  // Numbers the statements from 0 as it follows lexical_succ. If it returns early, the statements
  // behind that point stay out of position, so the later checks report links to them as not
  // linked.
  void lexical_chain() {
    const current_unit_globals_type& u = current_unit_globals;
    if (u.first_statement != nullptr && u.first_statement->lexical_pred != nullptr)
      problem() << "first statement " << num(u.first_statement) << " has a lexical predecessor\n";
    const statement_record* prev = nullptr;
    const int32_t limit = u.statement_count + 1;
    // Room for the unit's statements as counted (a hint only: a wrong count is what may be checked).
    const auto expected = static_cast<std::size_t>(std::clamp(limit, int32_t{0}, int32_t{1} << 16));
    position.reserve(expected);
    order.reserve(expected);
    int32_t index = 0;
    for (const statement_record* s = u.first_statement; s != nullptr; s = s->lexical_succ) {
      // Bounds the walk by the unit's own count. With statement_count 3 the limit is 4: indexes 0
      // to 4 are accepted and a sixth statement stops the walk.
      if (index > limit) {
        problem() << "lexical list does not end (cycle)\n";
        return;
      }
      if (s->lexical_pred != prev)
        problem() << "statement " << num(s) << ": lexical_pred is " << num(s->lexical_pred) << ", expected "
                  << num(prev) << "\n";
      if (s->type_of_statement == stmt_kind_none) problem() << "statement " << num(s) << " is freed but linked\n";
      // A list that loops back is caught here at the first repeated statement; going on would
      // overwrite its index and put it into order twice.
      if (position.count(s) != 0) {
        problem() << "statement " << num(s) << " is linked twice\n";
        return;
      }
      position[s] = index++;
      order.push_back(s);
      prev = s;
    }
    // For an empty list prev is still null, so last_statement must be null as well.
    if (prev != u.last_statement)
      problem() << "lexical list ends at " << num(prev) << ", last_statement is " << num(u.last_statement) << "\n";
  }

  // Entries are counted, not just looked for, because an edge may be doubled: an IF whose two ways
  // both lead to statement 20 lists 20 twice, and 20 must then list the IF twice.
  static int32_t count_in(const flow_link_array a, int32_t n, const statement_record* x) {
    int32_t c = 0;
    for (int32_t i = 0; i < n; ++i) c += a[i] == x ? 1 : 0;
    return c;
  }

  void flow() {
    for (const statement_record* s : order) {
      const int32_t k = s->type_of_statement;
      if ((kind_is_nonflow(k) || k == stmt_kind_deleted) && (s->flow_pred_count != 0 || s->flow_succ_count != 0))
        problem() << "statement " << num(s) << " of kind " << k << " has flow links\n";
      // Counts and arrays are tested before the loops below index them; a statement that fails has
      // its edges skipped, though its neighbours still compare their entries with it.
      if (s->flow_succ_count < 0 || s->flow_pred_count < 0) {
        problem() << "statement " << num(s) << " has a negative flow count\n";
        continue;
      }
      if ((s->flow_succ_count > 0 && s->flow_succs == nullptr) ||
          (s->flow_pred_count > 0 && s->flow_preds == nullptr)) {
        problem() << "statement " << num(s) << " has a flow count without an array\n";
        continue;
      }
      for (int32_t i = 0; i < s->flow_succ_count; ++i) {
        const statement_record* t = s->flow_succs[i];
        // A null entry is a permitted hole and takes no part in the comparison.
        if (t == nullptr) continue;
        // The neighbour's own arrays are read only once it is known to be linked, since an
        // unlinked record may hold stale contents.
        if (!linked(t)) {
          problem() << "statement " << num(s) << ": successor " << num(t) << " is not a linked statement\n";
          continue;
        }
        const int32_t here = count_in(s->flow_succs, s->flow_succ_count, t);
        const int32_t there = t->flow_preds != nullptr ? count_in(t->flow_preds, t->flow_pred_count, s) : 0;
        // The test runs once for each entry, so 2 successor entries against 1 predecessor entry
        // print the line twice here and once more in the loop below.
        if (here != there)
          problem() << "edge " << num(s) << "->" << num(t) << ": " << here << " successor entries, " << there
                    << " predecessor entries\n";
      }
      // The same comparison from the other end is needed for an edge that stands only in the
      // predecessor array, which the loop above never meets.
      for (int32_t i = 0; i < s->flow_pred_count; ++i) {
        const statement_record* p = s->flow_preds[i];
        if (p == nullptr) continue;
        if (!linked(p)) {
          problem() << "statement " << num(s) << ": predecessor " << num(p) << " is not a linked statement\n";
          continue;
        }
        const int32_t here = count_in(s->flow_preds, s->flow_pred_count, p);
        const int32_t there = p->flow_succs != nullptr ? count_in(p->flow_succs, p->flow_succ_count, s) : 0;
        if (here != there)
          problem() << "edge " << num(p) << "->" << num(s) << ": " << there << " successor entries, " << here
                    << " predecessor entries\n";
      }
    }
  }

  // An index at or past the count answers null, just like a hole, so conventions needs a single
  // null test for both.
  static const statement_record* succ(const statement_record* s, int32_t i) {
    return i < s->flow_succ_count ? s->flow_succs[i] : nullptr;
  }
  static const statement_record* pred(const statement_record* s, int32_t i) {
    return i < s->flow_pred_count ? s->flow_preds[i] : nullptr;
  }

  // Here the place of an entry in the flow array matters, not only its presence, so code that
  // reorders these arrays can fail this check while flow still passes.
  void conventions() {
    for (const statement_record* s : order) {
      const int32_t k = s->type_of_statement;
      if ((k == stmt_kind_block_if || k == stmt_kind_else_if) && s->flow_succ_count != 2)
        problem() << "IF " << num(s) << " has " << s->flow_succ_count << " successors\n";
      if (k == stmt_kind_logical_if && (s->flow_succ_count != 2 || succ(s, 1) == nullptr ||
                                        succ(s, 1)->type_of_statement != stmt_kind_end_logical_if))
        problem() << "logical IF " << num(s) << " does not branch to its end logical IF\n";
      const bool do_like = k == stmt_kind_do || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence ||
                           k == stmt_kind_do_while;
      if (do_like) {
        // Entry 1 of the predecessors is the back edge. For a header 10 closed by 14,
        // flow_preds[1] is 14 and the first successor of 14 is 10 again. The null test below must
        // stay ahead of the reads through end.
        const statement_record* end = pred(s, 1);
        if (s->flow_succ_count != 2 || s->flow_pred_count != 2 || end == nullptr ||
            !kind_is_loop_end(end->type_of_statement) || succ(end, 0) != s)
          problem() << "DO header " << num(s) << " lacks its entry, back edge, body or exit\n";
      }
      // Looks from the loop end towards the header, which finds an end whose header is missing or
      // is no longer a DO.
      if (kind_is_loop_end(k) && (succ(s, 0) == nullptr || !kind_is_do_header(succ(s, 0)->type_of_statement)))
        problem() << "loop end " << num(s) << " does not lead to a DO header\n";
    }
  }

  // Both ends of the range count as inside. The linked tests must precede position.at, which
  // throws for a statement it does not hold.
  bool in_range(const statement_record* s, const block_record* b) const {
    if (!linked(s) || !linked(b->block_first) || !linked(b->block_last)) return false;
    const int32_t p = position.at(s);
    return p >= position.at(b->block_first) && p <= position.at(b->block_last);
  }

  // Checks one chain of siblings and goes down into each block's children before moving to the
  // next sibling. outer is the parent all of them must name, null for the root chain, and
  // depth_base is that parent's depth.
  void block_list(const block_record* first, const block_record* outer, int32_t depth_base) {
    const block_record* prev = nullptr;
    for (const block_record* b = first; b != nullptr; b = b->block_next) {
      // Leaving at a block already seen also ends the walk when the links form a cycle.
      if (tree.count(b) != 0) {
        problem() << "block " << num(b) << " appears twice in the tree\n";
        return;
      }
      tree.insert(b);
      if (b->block_kind == block_kind_none) problem() << "block " << num(b) << " is freed but in the tree\n";
      if (b->block_prev != prev)
        problem() << "block " << num(b) << ": block_prev is " << num(b->block_prev) << ", expected " << num(prev)
                  << "\n";
      if (b->block_outer != outer)
        problem() << "block " << num(b) << ": block_outer is " << num(b->block_outer) << ", expected " << num(outer)
                  << "\n";
      // Only loop-level kinds add a level: under a parent of depth 1 a loop is expected at 2 and
      // another kind of block at 1.
      const int32_t depth = depth_base + (block_kind_is_loop_level(b->block_kind) ? 1 : 0);
      if (b->block_depth != depth)
        problem() << "block " << num(b) << ": depth " << b->block_depth << ", expected " << depth << "\n";
      if (!linked(b->block_first) || !linked(b->block_last)) {
        problem() << "block " << num(b) << " names a statement that is not linked\n";
      } else {
        if (position.at(b->block_first) > position.at(b->block_last))
          problem() << "block " << num(b) << " ends before it starts\n";
        if (outer != nullptr && (!in_range(b->block_first, outer) || !in_range(b->block_last, outer)))
          problem() << "block " << num(b) << " is not inside its outer block " << num(outer) << "\n";
        // Siblings may not share a statement: if the previous block ends at position 7, this one
        // must start at 8 or later.
        if (prev != nullptr && linked(prev->block_last) && position.at(prev->block_last) >= position.at(b->block_first))
          problem() << "blocks " << num(prev) << " and " << num(b) << " overlap or are out of order\n";
      }
      // The recorded depth is passed down, not the expected one, so children are judged relative
      // to their parent: a loop under a block recorded at depth 5 is expected at 6.
      block_list(b->block_inner, b, b->block_depth);
      prev = b;
    }
  }

  // The original-loop records form a tree: a walk from the unit's chain through first children
  // and next siblings reaches each record once (none is its own ancestor or sibling, so the walk
  // ends), and each child names the record it hangs under as its parent (the loop table climbs
  // back by those links).
  void original_loops() {
    std::set<const original_loop_record*> seen;
    struct item {
      const original_loop_record* record;
      const original_loop_record* parent;
    };
    // Each item is the head of a sibling chain with the record it hangs under. The explicit stack
    // takes the place of recursion.
    std::vector<item> pending;
    if (current_unit_globals.origloop_root != nullptr) pending.push_back({current_unit_globals.origloop_root, nullptr});
    while (!pending.empty()) {
      const item it = pending.back();
      pending.pop_back();
      for (const original_loop_record* r = it.record; r != nullptr; r = r->origloop_next) {
        // insert reports false for a record already seen. The walk stops there, as following its
        // links again might never end.
        if (!seen.insert(r).second) {
          problem() << "original loop of line " << r->origloop_header_line
                    << " is reached twice: the original-loop records are not a tree\n";
          return;
        }
        if (r->origloop_outer != it.parent)
          problem() << "original loop of line " << r->origloop_header_line << " names another parent than the one"
                    << " it hangs under\n";
        if (r->origloop_inner != nullptr) pending.push_back({r->origloop_inner, r});
      }
    }
  }

  // Needs position and tree filled. It tests that a statement names the innermost block around it.
  void statement_blocks() {
    for (const statement_record* s : order) {
      const block_record* b = s->block;
      if (b == nullptr || tree.count(b) == 0) {
        problem() << "statement " << num(s) << " is in block " << num(b) << ", which is not in the tree\n";
        continue;
      }
      if (!in_range(s, b)) {
        problem() << "statement " << num(s) << " lies outside its block " << num(b) << "\n";
        continue;
      }
      // Direct children are enough, since block_list requires deeper blocks to lie within the
      // ranges of these.
      for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next) {
        if (in_range(s, c)) {
          problem() << "statement " << num(s) << " is in block " << num(b) << " but also inside its child " << num(c)
                    << "\n";
          break;
        }
      }
    }
  }
};

}  // namespace

std::string ir_verify_unit(const ir_verify_checks& checks) {
  checker c;
  c.lexical_chain();
  c.flow();
  if (checks.conventions) c.conventions();
  // A unit without a root block skips both block checks; otherwise each statement would be
  // reported for a block missing from the empty tree.
  if (checks.blocks && current_unit_globals.root_block != nullptr) {
    c.block_list(current_unit_globals.root_block, nullptr, 0);
    c.statement_blocks();
  }
  if (checks.original_loops) c.original_loops();
  // The stream exists only if a problem was written, so an empty string means that no check that
  // ran found anything.
  return c.out ? c.out->str() : std::string();
}

}  // namespace lor
