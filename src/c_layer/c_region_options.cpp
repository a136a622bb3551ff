/*
 * Carries option settings into the block records of a unit and builds the loop trees those records
 * form. When a loop opens, a block is appended to its siblings, flag words are cleared and the
 * current options are folded in; a second tree, of original loop records, is built in a similar
 * way. At unit end two passes over the finished blocks and statements spread the not-optimized
 * mark and note blocks left early. The functions work through current_unit_globals, so its root
 * block, current block and current original loop have to be right before the calls that use them.
 */
#include "c_layer/c_region_options.hpp"

#include "foundation/kernel_option_values.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

// The unroll count of a loop whose option 38 is neither a count nor -1 (none).
constexpr int32_t unroll_default_count = 4;

struct c_region_options_state {
  bool initialised = false;
  int32_t nesting_word = 0;
};
c_region_options_state st;

// The lowest `levels` bits of the run starting at `shift`, `width` bits wide, replace that run;
// levels outside 0..width leave the word as it is.
void set_level_run(std::uint32_t& word, int32_t levels, int32_t shift, int32_t width) {
  // A count outside the run would spill into neighbouring fields or shift by a negative amount, so
  // it is ignored.
  if (levels < 0 || levels > width) return;
  // With levels 2, shift 4 and width 6, run is 0x3F0 and set is 0x30: the word ends with the two
  // lowest bits of the run on and the other four off. Levels 0 clears the run.
  const std::uint32_t run = ((std::uint32_t{1} << width) - 1) << shift;
  const std::uint32_t set = ((std::uint32_t{1} << levels) - 1) << shift;
  word = (word & ~run) | set;
}

// Only adds bits and does not clear any, so a block's words have to be zero before the options are
// folded in, or old settings show through.
void set_if(std::uint32_t& word, bool condition, std::uint32_t bits) {
  if (condition) word |= bits;
}

// Whether following the parent links from `inner` reaches `outer` (the same block counts).
bool block_nested_in(const block_record* inner, const block_record* outer) {
  // A null inner block gives false, so a statement without a block counts as lying outside every
  // block.
  for (const block_record* b = inner; b != nullptr; b = b->block_outer) {
    if (b == outer) return true;
  }
  return false;
}

bool is_loop_head(int32_t kind) {
  switch (kind) {
    case stmt_kind_do: case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_doall: case stmt_kind_cloop:
    case stmt_kind_doacross: case stmt_kind_do_reduction: case stmt_kind_do_recurrence: case stmt_kind_do_while:
    case stmt_kind_begin_box:
      return true;
    default:
      return false;
  }
}

bool is_loop_end(int32_t kind) {
  switch (kind) {
    case stmt_kind_enddo: case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_endcloop:
    case stmt_kind_end_doacross: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do: case stmt_kind_end_box:
      return true;
    default:
      return false;
  }
}

// +1 for a directive that opens a nested region, -1 for one that closes it, else 0.
int32_t directive_nesting_step(int32_t code) {
  switch (code) {
    case 674: case 687: case 691: case dcode_critical_section: case dcode_parallel_region:
    case dcode_one_processor_section: case dcode_dependson: case dcode_independent: case dcode_name:
      return 1;
    case 675: case 677: case 681: case dcode_end_critical_section: case dcode_end_parallel_region:
    case dcode_end_one_processor_section: case dcode_end_dependson: case dcode_end_independent: case dcode_end_name:
      return -1;
    default:
      return 0;
  }
}

bool not_optimized(const block_record* b) {
  return b != nullptr && (b->block_flags2 & block_flag2_not_optimized) != 0;
}

void mark_nested_blocks(block_record* first) {
  blocks_walk_preorder(first, [](block_record* b) { b->block_flags2 |= block_flag2_not_optimized; });
}

void flag_statements(statement_record* first, const statement_record* last) {
  // The range includes last. If last is null or is not met, the walk runs to the end of the
  // lexical chain.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    s->stmt_flags |= c_region_options_region_statement_flag;
    if (s == last) break;
  }
}

// A region block (kind 10) that carries the mark: the statements inside its marked loops and
// regions, counted by the nesting of their heads, ends and directives, are flagged.
void spread_in_region(block_record* region) {
  // Depth counts the marked loops and directive regions open at the current statement. Marked loop
  // head: 1; unmarked loop head inside it: marked, 2; its end: 1; outer end: 0, and the statements
  // after it stay unflagged.
  int32_t depth = 0;
  for (statement_record* s = region->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (is_loop_head(kind)) {
      if (not_optimized(s->block)) {
        s->stmt_flags |= c_region_options_region_statement_flag;
        ++depth;
      } else if (depth > 0) {
        // The inner loop's block takes the mark here so that its end statement, tested through the
        // same block, is recognised and lowers the depth again. Without it the depth would stay
        // too high and flag what follows.
        if (s->block != nullptr) s->block->block_flags2 |= block_flag2_not_optimized;
        s->stmt_flags |= c_region_options_region_statement_flag;
        ++depth;
      }
    } else if (is_loop_end(kind)) {
      // Ends of unmarked loops must not lower the depth, since their heads did not raise it.
      if (not_optimized(s->block)) {
        s->stmt_flags |= c_region_options_region_statement_flag;
        --depth;
      }
    } else if (kind == stmt_kind_directive && s->stmt_expression != nullptr &&
               s->stmt_expression->type_of_operation == op_clause) {
      // Directive regions move the depth whether or not a block is marked, and the directive
      // itself is not flagged. A directive statement without a clause expression is treated as an
      // ordinary statement below.
      depth += directive_nesting_step(s->stmt_expression->left.value());
    } else if (depth > 0) {
      s->stmt_flags |= c_region_options_region_statement_flag;
    }
    // Tested after the statement is handled, so the region's last statement is included.
    if (s == region->block_last) break;
  }
}

// The options in the order of the table they come from; each is taken once, so a value a
// directive set for the next construct goes to this block only. Without a block the options are
// taken all the same.
int32_t fold_options_into(block_record* block) {
  block_record dummy;
  block_record* b = block != nullptr ? block : &dummy;
  std::uint32_t& a = b->block_flags;
  std::uint32_t& fb = b->block_flags2;
  std::uint32_t& c = b->block_flags3;
  std::uint32_t& d = b->feature_flags;

  set_if(fb, opt_take_value(12) == 1, block_flag2_option12);
  set_if(fb, opt_take_value(24) == 1, block_flag2_option24);
  set_if(fb, opt_take_value(11) == 1, block_flag2_option11);
  // Options 14, 6 and 19 work the other way round from their neighbours: the value 0 sets the bit.
  set_if(fb, opt_take_value(14) == 0, block_flag2_estimate_usable);
  set_if(fb, opt_take_value(13) == 1, block_flag2_option13);
  set_if(fb, opt_take_value(86) == 1, block_flag2_option86);
  set_if(fb, opt_take_value(6) == 0, block_flag2_zero_trip);
  set_if(fb, opt_take_value(33) == 1, block_flag2_no_final_index);
  set_if(fb, opt_take_value(27) == 1, block_flag2_carried_unsynchronized);
  set_if(fb, opt_take_value(30) == 1, block_flag2_option30);
  set_if(fb, opt_take_value(32) == 1, block_flag2_option32);
  set_if(fb, opt_take_value(34) == 1, block_flag2_option34);
  set_if(fb, opt_take_value(55) == 1, block_flag2_stride_order);
  set_if(fb, opt_take_value(54) == 1, block_flag2_option54);
  // Unlike the set_if lines this one also clears the bit, so the option decides it whatever the
  // block held before. Option 26 is handled likewise.
  if (opt_take_value(112) == 0) {
    fb |= block_flag2_no_interchange;
  } else {
    fb &= ~block_flag2_no_interchange;
  }
  static constexpr std::uint32_t preference_bits[7] = {0x4000001, 0x50, 0x60, 0x10, 0x20, 0x800000, 0x8};
  const int32_t preference = opt_take_value(25);
  // The value is a 1-based index: 2 picks 0x50 and 7 picks 0x8. Values outside 1 to 7 add nothing.
  if (preference >= 1 && preference <= 7) fb |= preference_bits[preference - 1];
  if (opt_take_value(7) == 1 && opt_take_value(26) == 0) {
    fb |= block_flag2_strip;
    // Option 8 is taken only on this path; otherwise strip_length keeps the value it had.
    b->strip_length = opt_take_value(8);
  }
  if (opt_take_value(26) != 0) {
    fb |= block_flag2_option26;
  } else {
    fb &= ~block_flag2_option26;
  }
  set_if(fb, opt_take_value(19) == 0, block_flag2_option19_off);
  set_if(a, opt_take_value(15) == 1, block_flag_vector_candidate);
  set_if(c, opt_take_value(87) == 1, block_flag3_graph_i);
  set_if(c, opt_take_value(88) == 1, block_flag3_graph_s);
  set_if(c, opt_take_value(89) == 1, block_flag3_graph_t);
  set_if(c, opt_take_value(90) == 1, block_flag3_graph_d);
  set_if(c, opt_take_value(113) == 1, block_flag3_break_carried);
  const bool concurrentize_given = option_cells.flag[resolution_cells::flag_concurrentize] != 0;
  // The option is taken on the left of the || so that it is used up even when concurrentize was
  // not given, in which case the block is a candidate whatever the value.
  set_if(a, opt_take_value(16) == 1 || !concurrentize_given, block_flag_concurrent_candidate);
  // These fields hold a level as a run of ones, not as a number: optimize level 3 sets the three
  // lowest of its 6 bits. A level beyond the width leaves the field alone.
  set_level_run(d, opt_take_value(17), feature_optimize_shift, 6);
  set_level_run(d, opt_take_value(18), feature_roundoff_shift, 4);
  set_level_run(d, opt_take_value(72), feature_scalaropt_shift, 5);
  if (opt_take_value(30) == 1) b->collapse_value = opt_take_value(31);
  const int32_t threshold = opt_take_value(35);
  // -999 is replaced by -100; other thresholds are stored as they are.
  b->cthreshold = threshold == -999 ? -100 : threshold;
  b->each_invariant_if_growth = opt_take_value(73);
  set_if(a, opt_take_value(108) == 1, block_flag_fuse);
  set_level_run(d, opt_take_value(107), feature_hli_shift, 3);
  b->order_limit = opt_take_value(36);
  b->arc_limit = opt_take_value(64);
  b->max_invariant_if_growth = opt_take_value(74);
  b->minconcurrent = opt_take_value(57);
  b->min_vector_length = opt_take_value(37);
  b->minvectorconcurrent = opt_take_value(67);
  const int32_t unroll = opt_take_value(38);
  // A count of 8 stays 8, -1 becomes 0, and 0 or another negative value becomes 4.
  b->unroll = unroll > 0 ? unroll : unroll == -1 ? 0 : unroll_default_count;
  b->unroll2 = opt_take_value(65);
  const int32_t unroll3 = opt_take_value(102);
  b->unroll3 = unroll3;
  return unroll3;
}

}  // namespace

// A null current block is allowed: the options are used up all the same. The result is the value
// stored as unroll3.
int32_t c_region_options_to_flags() { return fold_options_into(current_unit_globals.current_block); }

void c_region_options_unit_start() {
  // Without a root block nothing is taken, so the settings stay for a later fold.
  if (current_unit_globals.root_block != nullptr) fold_options_into(current_unit_globals.root_block);
}

// Zeroes only the four flag words of the current block; its links, depth and numeric limits stay.
void c_region_options_clear_nesting() {
  st.nesting_word = 0;
  block_record* b = current_unit_globals.current_block;
  if (b == nullptr) return;
  b->block_flags = 0;
  b->block_flags2 = 0;
  b->block_flags3 = 0;
  b->feature_flags = 0;
}

block_record* c_region_options_open_loop_block(statement_record* stmt, block_record* enclosing) {
  block_record* b = block_new_record();
  stmt->block = b;
  // Kinds not listed become block_kind_none, which also leaves related_block null further down.
  switch (stmt->type_of_statement) {
    case stmt_kind_do: b->block_kind = block_kind_wrapped_loop; break;
    case stmt_kind_forall: case stmt_kind_forall2: b->block_kind = block_kind_forall; break;
    case stmt_kind_do_while: b->block_kind = block_kind_while; break;
    case stmt_kind_begin_using_temporary: b->block_kind = block_kind_box; break;
    default: b->block_kind = block_kind_none; break;
  }
  b->block_first = stmt;
  b->block_depth = 1;
  b->block_outer = enclosing;
  if (enclosing != nullptr) {
    b->block_depth = enclosing->block_depth + 1;
    if (b->block_depth > current_unit_globals.max_loop_depth) current_unit_globals.max_loop_depth = b->block_depth;
  }
  // A reference to the head pointer lets one piece of code serve both chains, the children of the
  // enclosing block and the unit's top level. Appending at the tail keeps the blocks in the order
  // they were opened.
  block_record*& head = enclosing != nullptr ? enclosing->block_inner : current_unit_globals.root_block;
  if (head == nullptr) {
    head = b;
  } else {
    block_record* last = head;
    while (last->block_next != nullptr) last = last->block_next;
    b->block_prev = last;
    last->block_next = b;
  }
  // The block takes whichever original loop is current now, so that one has to be set before this
  // call.
  b->orig_loop = current_unit_globals.current_origloop;
  // Has to come before the fold, which mostly adds bits. Both calls act on
  // current_unit_globals.current_block rather than on the local b.
  c_region_options_clear_nesting();
  switch (b->block_kind) {
    case block_kind_wrapped_loop: case block_kind_forall: case block_kind_doall: case block_kind_doall_group:
    case block_kind_reduction: case block_kind_recurrence: b->related_block = b; break;
    default: b->related_block = nullptr; break;
  }
  // A forall takes no options, so pending settings remain for a later construct.
  if (stmt->type_of_statement != stmt_kind_forall &&
      stmt->type_of_statement != stmt_kind_forall2) c_region_options_to_flags();
  return b;
}

original_loop_record* c_region_options_open_original_loop(statement_record* stmt, original_loop_record* enclosing) {
  // The top-level chain starts at original loop number 1, which exists before this record only
  // when the unit already made one.
  original_loop_record* first_top = current_unit_globals.origloop_count >= 1 ? origloop_num_to_ptr(1, true) : nullptr;
  original_loop_record* r = origloop_new_record();
  r->origloop_header_line = stmt->line;
  r->origloop_index = 0;
  // Only a DO with an index control list has an index to record; other loops keep 0.
  if (stmt->type_of_statement == stmt_kind_do && stmt->stmt_expression != nullptr &&
      stmt->stmt_expression->type_of_operation == op_do_index) {
    int32_t index = 0;
    expression_node* initial = nullptr;
    expression_node* limit = nullptr;
    expression_node* step = nullptr;
    do_control_from_list(stmt->stmt_expression, index, initial, limit, step);
    r->origloop_index = index;
  }
  r->origloop_word = 0;
  r->origloop_depth = 1;
  // The first record of the sibling chain to append to. It stays null when the new record opens
  // the chain itself, as first child or first top-level loop.
  original_loop_record* after = nullptr;
  if (enclosing != nullptr) {
    r->origloop_depth = enclosing->origloop_depth + 1;
    if (r->origloop_depth > current_unit_globals.max_loop_depth) current_unit_globals.max_loop_depth = r->origloop_depth;
    r->origloop_outer = enclosing;
    if (enclosing->origloop_inner == nullptr) {
      enclosing->origloop_inner = r;
    } else {
      after = enclosing->origloop_inner;
    }
  } else if (first_top != nullptr && first_top != r) {
    after = first_top;
  }
  if (after != nullptr) {
    while (after->origloop_next != nullptr) after = after->origloop_next;
    r->origloop_prev = after;
    after->origloop_next = r;
  }
  // Both forall forms start with reason 1 in the two fields, other loops with 0.
  const bool region = stmt->type_of_statement == stmt_kind_forall || stmt->type_of_statement == stmt_kind_forall2;
  r->vector_reason = region ? 1 : 0;
  r->concurrent_reason = region ? 1 : 0;
  return r;
}

// Handles a sibling chain. Below an unmarked block the search goes on; a marked loop is flagged as
// a whole and needs no further descent, because its nested blocks get the mark directly; a marked
// unit-kind block has its statements scanned instead.
void c_region_options_spread_region_marks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (!not_optimized(b)) {
      c_region_options_spread_region_marks(b->block_inner);
    } else if (b->block_kind != block_kind_unit) {
      flag_statements(b->block_first, b->block_last);
      mark_nested_blocks(b->block_inner);
    } else {
      spread_in_region(b);
    }
  }
}

void c_region_options_mark_exit_blocks() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    block_record* b = s->block;
    // Blocks at depth 0 are not considered, and one exit is enough, so a block already flagged is
    // skipped.
    if (b == nullptr || b->block_depth <= 0 || (b->block_flags & block_flag_early_exit) != 0) continue;
    switch (s->type_of_statement) {
      case stmt_kind_return: case stmt_kind_stop:
        b->block_flags |= block_flag_early_exit;
        break;
      // For these loop statements a successor outside the block is not counted as an early exit.
      case stmt_kind_do: case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_do_reduction:
      case stmt_kind_do_recurrence: case stmt_kind_do_while:
        break;
      default:
        // A jump from a depth 2 block to its depth 1 parent is an exit, since the parent's outer
        // links do not lead back to b; a jump into a loop nested in b is not. Only the statement's
        // own block is flagged, not the blocks around it.
        for (int32_t i = 0; i < s->flow_succ_count; ++i) {
          const statement_record* t = s->flow_succs[i];
          if (t != nullptr && !block_nested_in(t->block, b)) {
            b->block_flags |= block_flag_early_exit;
            break;
          }
        }
        break;
    }
  }
}

void c_region_options_unit_end() {
  if (current_unit_globals.root_block == nullptr) return;
  // Starts at the root block and follows its sibling chain too, so later top-level blocks are
  // covered.
  c_region_options_spread_region_marks(current_unit_globals.root_block);
  c_region_options_mark_exit_blocks();
}

void c_region_options_module_init() {
  st = c_region_options_state{};
  st.initialised = true;
}

bool c_region_options_initialised() { return st.initialised; }

void c_region_options_module_reset() { st = c_region_options_state{}; }

}  // namespace lor
