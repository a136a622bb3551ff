// Blocks and original loops of the current program unit (module Stmtutil).
//
// Statements are grouped into a tree of blocks: the unit itself (kind 10), its loops, IF regions,
// box regions (8) and the other regions the phases build. A block names the first and last
// statement of its region, its loop depth and its place in the tree; every statement points to
// its innermost block. Top-level blocks form the sibling list at root_block; a block's children
// the list block_inner / block_next, with block_prev back links and block_outer up links.
// Invariants: a child's statements lie within its parent's range; siblings stand in lexical
// order; a statement's block is the innermost block whose range holds it; a child's depth is its
// parent's, plus one when the child is a loop level (kinds 1..8 and 17, taken modulo 32).
//
// Original loops are the loops as they stood in the source; the lowering fills them, this module
// creates, numbers and resets them. Block deletion is in block_delete.hpp.
#pragma once
#include <cstdint>

#include "ir/stmtutil.hpp"

namespace lor {

struct block_record {
  int32_t block_kind = 0;
  statement_record* block_first = nullptr;
  statement_record* block_last = nullptr;
  int32_t block_depth = 0;
  block_record* block_outer = nullptr;
  block_record* block_inner = nullptr;
  block_record* block_prev = nullptr;
  block_record* block_next = nullptr;  // while free: the next free record
  std::intptr_t scratch1 = 0;          // per-pass scratch words
  std::intptr_t scratch2 = 0;
  std::intptr_t cleared_word = 0;      // cleared for every new block
  std::uint32_t block_flags = 0;       // copies keep bit 0x40000
  std::uint32_t block_flags2 = 0;
  std::intptr_t phase_words_a[2] = {};
  block_record* related_block = nullptr;  // a block this one refers to (possibly itself)
  std::intptr_t phase_words_b[13] = {};   // loop facts, parallel flags and the like
  int32_t bound_expressions[3] = {};      // negative: minus the number of an owned expression
  int32_t bounds_tail_word = 0;           // cleared by add_block
  int32_t block_number_word = -1;
  std::intptr_t phase_words_c[2] = {};
};

struct original_loop_record {
  int32_t origloop_header_line = 0;
  int32_t origloop_end_line = 0;
  int32_t origloop_index = 0;  // symbol number of the loop index
  int32_t origloop_word = 0;
  int32_t origloop_depth = 0;  // 1 outermost
  original_loop_record* origloop_outer = nullptr;
  original_loop_record* origloop_inner = nullptr;
  original_loop_record* origloop_prev = nullptr;
  original_loop_record* origloop_next = nullptr;
  std::intptr_t cleared_words[4] = {};
  std::intptr_t phase_words[6] = {};
  std::intptr_t scratch1 = 0;
};

// Block kinds named by this layer.
enum : int32_t { block_kind_wrapped_loop = 1, block_kind_box = 8, block_kind_unit = 10, block_kind_region = 17 };
// Kinds 1..8 and 17 (modulo 32) are loop levels and count in block_depth.
bool block_kind_is_loop_level(int32_t kind);

// A zeroed block record (reused or new) with block_number_word -1; becomes current_block.
block_record* block_new_record();
// The head of block_free_list, placing a fresh record there when the list is empty.
block_record* block_spare();
// A new block of the kind over first..last, placed in the tree; returns it.
block_record* add_block(int32_t kind, statement_record* first, statement_record* last);
// Depth +1 (-1) for every block of the sibling list starting at `first` and all their descendants.
void block_renumber_depth(block_record* first);
void block_decrement_depth(block_record* first);
// Removes the loop's header and end statements and merges its body into the enclosing block.
void block_dissolve_loop(block_record* loop, bool delete_block);

// Block numbers; 0 for nil. Failures give -1 / nil when quiet, else an internal error.
int32_t Stmtutil_blkptrtonum(const block_record* block, bool quiet);
block_record* Stmtutil_blknumtoptr(int32_t number, bool quiet);

// Original loops.
original_loop_record* origloop_new_record();
original_loop_record* origloop_spare();
int32_t Stmtutil_origlpptrtonum(const original_loop_record* loop, bool quiet);
original_loop_record* Stmtutil_origlpnumtoptr(int32_t number, bool quiet);

}  // namespace lor
