/*
 * Keeps saved routines in memory and converts a program unit to and from a form without pointers.
 * Saving numbers the symbols, statements, expressions, blocks and loops, so that each link becomes
 * a number with 0 for none, and puts the routine at the front of the list. Loading finds a routine
 * by name, checks that its file-level names are visible, and copies its tables into the shared
 * expansion state. lib_search_call drives loading from a call in an expression tree. Routines read
 * from a file must pass lib_routine_ok first, since loading follows the stored numbers without
 * testing them again.
 */
#include "ipa/library_memory.hpp"

#include "ipa/library_pass.hpp"
#include "ipa/symbol_translation.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/type_cells.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct library_memory_state {
  bool initialised = false;
  // New routines are inserted at the front, which decides which of two routines with one name is
  // found.
  std::vector<std::unique_ptr<library_routine>> routines;
  int32_t routine_count = 0;
  int32_t format_setting = 3;
};
library_memory_state st;

// The reject text, the version 1 header and the version 2 header, whose first 14 characters the
// file layer replaces by the data-format version.
constexpr const char* header_texts[3] = {
    "Moxley & Partners - not an inline/ipa library",
    "Moxley & Partners library Format Version  1.a",
    "--------------  lib fmt v 2 Moxley & Partners",
};
// Callers build strings of exactly lib_header_length characters from these texts, so a shorter one
// would be read past its end.
static_assert(std::char_traits<char>::length("Moxley & Partners - not an inline/ipa library") == lib_header_length);
static_assert(std::char_traits<char>::length("Moxley & Partners library Format Version  1.a") == lib_header_length);
static_assert(std::char_traits<char>::length("--------------  lib fmt v 2 Moxley & Partners") == lib_header_length);

// The name of the routine as saved, trailing blanks dropped.
std::string name_text(counted_string name) {
  std::string s = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A name locator is position * name_locator_scale + length, with positions counted from 1: a name
// of 5 characters starting at position 12 is stored as 12 * name_locator_scale + 5. The locator
// lies at byte 96, word 24 of the symbol image. Symbols out of range, dimension records and
// locators that point outside the names give an empty string.
std::string saved_name_of(const library_routine& r, int32_t symbol) {
  if (symbol < 1 || symbol > r.header.symbols) return std::string();
  const std::uint8_t* image = &r.symbols[static_cast<size_t>(symbol - 1) * saved_symbol_bytes];
  if (lib_get_word(image) == sym_class_dimension_record) return std::string();
  const int32_t locator = lib_get_word(image + 96);
  const int32_t position = locator / name_locator_scale;
  const int32_t length = locator % name_locator_scale;
  if (locator <= 0 || length <= 0 || position < 1 ||
      static_cast<size_t>(position - 1 + length) > r.names.size()) {
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(&r.names[static_cast<size_t>(position - 1)]),
                     static_cast<size_t>(length));
}

// The routine's own saved symbol: the first of class function or subroutine.
int32_t own_symbol_of(const library_routine& r) {
  for (int32_t s = 1; s <= r.header.symbols; ++s) {
    const int32_t cls = lib_get_word(&r.symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes]);
    if (cls == sym_class_function || cls == sym_class_subroutine) return s;
  }
  return 0;
}

// The record keeps the first 8 characters of the name; the routine's own symbol keeps it whole, so a
// longer name is found, and never a routine whose name only begins the same.
bool matches(const library_routine& r, const std::string& name) {
  std::string eight(r.header.name, 8);
  while (!eight.empty() && eight.back() == ' ') eight.pop_back();
  // calculate_a and calculate_b both keep calculat in the record, so the comparison of the whole
  // saved name tells them apart. The short comparison comes first and spares the symbol search for
  // most other routines.
  return eight == name.substr(0, 8) && saved_name_of(r, own_symbol_of(r)) == name;
}

library_routine* find(counted_string name) {
  const std::string wanted = name_text(name);
  for (auto& r : st.routines) {
    if (matches(*r, wanted)) return r.get();
  }
  return nullptr;
}

bool has_left(const expression_node* n) { return operator_operand_tables.left[n->type_of_operation] != 0; }
bool has_right(const expression_node* n) { return operator_operand_tables.right[n->type_of_operation] != 0; }

// A pointer-sized word that holds a number; anything outside 32 bits (an address) is written as 0.
int32_t narrow(std::intptr_t v) { return v == static_cast<int32_t>(v) ? static_cast<int32_t>(v) : 0; }
// A negative answer of the number lookups becomes 0, the mark for no link in the saved tables.
int32_t number_of(const statement_record* s) { return std::max(0, stmt_ptr_to_num(s, true)); }
int32_t number_of(const expression_node* e) { return e == nullptr ? 0 : std::max(0, expr_ptr_to_num(e, true)); }
int32_t number_of(const block_record* b) { return std::max(0, block_ptr_to_num(b, true)); }
int32_t number_of(const original_loop_record* o) { return std::max(0, origloop_ptr_to_num(o, true)); }

// Operators whose left field holds a loop's block.
bool left_is_block(int32_t op) {
  // The range test relies on the operator codes from op_loop_sdi to op_raw_tripcount staying
  // together; an operator added between them is treated as holding a block.
  return (op >= op_loop_sdi && op <= op_raw_tripcount) || op == op_c_reduction || op == op_vstride ||
         op == op_v_reduction || op == op_c_array_reduction;
}

// Operators whose left field holds a C type chain: the cast and the C layer's typed placeholder.
bool left_is_ctype(int32_t op) { return op == op_cast || op == op_placeholder; }

// 0 means no link and passes whatever the range is: in(0, 1, 5) and in(5, 1, 5) hold, in(6, 1, 5)
// does not. With an empty table, where hi is 0, 0 alone passes.
bool in(int32_t v, int32_t lo, int32_t hi) { return v == 0 || (v >= lo && v <= hi); }

// Whether the graph over nodes 1..n (children by the function, 0 for none) has no cycle.
template <class Children> bool acyclic(int32_t n, Children children) {
  // A depth-first walk with its own stack, so a very deep tree does not exhaust the call stack.
  // Children must already be known to lie in 0..n, because they index the colours without a test;
  // the callers do their range checks first.
  std::vector<std::uint8_t> colour(static_cast<size_t>(n) + 1, 0);  // 0 new, 1 on the path, 2 done
  std::vector<std::pair<int32_t, int32_t>> stack;                  // node, next child index
  for (int32_t root = 1; root <= n; ++root) {
    if (colour[static_cast<size_t>(root)] != 0) continue;
    stack.push_back({root, 0});
    colour[static_cast<size_t>(root)] = 1;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      int32_t child = 0;
      while (next < 2 && child == 0) child = children(node, next++);
      if (child == 0) {
        // A finished node may be met again through another parent without harm, so shared subtrees
        // are accepted.
        colour[static_cast<size_t>(node)] = 2;
        stack.pop_back();
      } else if (colour[static_cast<size_t>(child)] == 1) {
        // The child is still on the path that led here. With 1 -> 2 -> 1, node 2 meets node 1 in
        // colour 1 and the graph is refused.
        return false;
      } else if (colour[static_cast<size_t>(child)] == 0) {
        colour[static_cast<size_t>(child)] = 1;
        // The push may move the stack's storage, after which node and next no longer refer to
        // valid entries, so it has to be the last step of the round.
        stack.push_back({child, 0});
      }
    }
  }
  return true;
}

// Walks the chain of a type cell (and its parameter lists) for range and cycles.
bool chain_ok(const std::vector<type_node_cell>& cells, int32_t symbols, int32_t first, bool entry,
              std::unordered_set<int32_t>& on_path, int32_t& budget) {
  // on_path keeps the cells visited until the whole index entry is done, so a cell reached twice
  // within one entry is refused, whether by a cycle or by sharing. The budget is counted down
  // across the entries.
  for (int32_t n = first; n != 0;) {
    if (n < 1 || static_cast<size_t>(n) > cells.size() || --budget < 0 || !on_path.insert(n).second) return false;
    const type_node_cell& c = cells[static_cast<size_t>(n - 1)];
    if (entry) {
      // In a parameter list word 2 starts the type chain of the parameter and word 6 leads to the
      // next parameter. In a type chain word 6 leads to the next type cell.
      if (!chain_ok(cells, symbols, c.words[2], false, on_path, budget)) return false;
    } else {
      const std::uint32_t kind = static_cast<std::uint32_t>(c.words[0]);  // a negative word is out of range too
      if (kind >= ctype_kind_count) return false;
      // For the kinds from ctype_struct to ctype_enum word 2 is a symbol number, so it may not
      // exceed the symbol count; 0 is allowed.
      if ((kind >= ctype_struct && kind <= ctype_enum) && (c.words[2] < 0 || c.words[2] > symbols)) return false;
      if (c.words[3] < 0 || c.words[3] > symbols) return false;
      // Word 4 is followed as a parameter list when bit 8 of word 5 is set. Without the bit the
      // word is not looked at.
      if (kind == ctype_function && (c.words[5] & 8) != 0 &&
          !chain_ok(cells, symbols, c.words[4], true, on_path, budget)) {
        return false;
      }
    }
    n = c.words[6];
  }
  return true;
}

// Range checks of one routine's tables.
bool routine_checks(const library_routine& r) {
  const library_routine_record& h = r.header;
  const int32_t n = h.symbols;
  for (int32_t s = 1; s <= n; ++s) {
    const std::uint8_t* image = &r.symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes];
    const int32_t cls = lib_get_word(image);
    if (cls < 0 || cls >= sym_class_count) return false;
    // A dimension record has bound pairs from word 4 on and no name, so the checks below do not
    // apply to it.
    if (cls == sym_class_dimension_record) continue;
    // In the layout of lib_encode_symbol these words are scope_next, struct_def, dims and
    // next_sym, which hold symbol numbers or 0.
    for (int32_t w : {2, 16, 26, 29}) {
      const int32_t v = lib_get_word(image + 4 * w);
      if (v < 0 || v > n) return false;
    }
    // Byte 40 is word 10, the number of the value expression.
    if (!in(lib_get_word(image + 40), 1, r.body.exprs)) return false;
    const int32_t locator = lib_get_word(image + 96);
    if (locator < 0) return false;
    const int32_t position = locator / name_locator_scale;
    const int32_t length = locator % name_locator_scale;
    // The last character may be the last byte of the names: with 20 bytes, position 16 and length
    // 5 give 15 + 5 = 20 and pass, position 17 does not. The sum is made in 64 bits so that a
    // large position cannot overflow.
    if (length > 0 && (position < 1 || static_cast<int64_t>(position) - 1 + length > static_cast<int64_t>(r.names.size()))) {
      return false;
    }
  }
  std::vector<type_node_cell> cells(r.cells.size() / 7);
  for (size_t i = 0; i < cells.size(); ++i) std::memcpy(cells[i].words, &r.cells[7 * i], 28);
  // Each cell is reached once per chain; the budget bounds the walk of a shared (but acyclic) set.
  int32_t budget = static_cast<int32_t>(std::min<size_t>(cells.size() * 64 + 64, 1 << 24));
  for (int32_t entry : r.index) {
    if (entry < type_cells_not_saved || entry > static_cast<int32_t>(cells.size())) return false;
    std::unordered_set<int32_t> on_path;
    // Only an entry above 0 names a cell to walk; the lowest value allowed is
    // type_cells_not_saved. Each entry starts with an empty on_path, so two symbols may share a
    // chain.
    if (entry > 0 && !chain_ok(cells, n, entry, false, on_path, budget)) return false;
  }
  return lib_body_ok(r.body, n, static_cast<int32_t>(cells.size()));
}

}  // namespace

// Words 7 and 8, the positions in the link tables, stay 0 here, because only lib_body_to_numbers
// knows where the links land. A missing link array gives a count of 0 whatever the record's count
// says, so nothing is later read through a null array.
void lib_statement_to_numbers(const statement_record& s, int32_t* w) {
  std::fill(w, w + saved_statement_words, 0);
  w[0] = s.type_of_statement;
  w[1] = s.line;
  w[2] = s.line_extra;
  w[3] = number_of(s.lexical_pred);
  w[4] = number_of(s.lexical_succ);
  w[5] = s.flow_preds != nullptr ? s.flow_pred_count : 0;
  w[6] = s.flow_succs != nullptr ? s.flow_succ_count : 0;
  w[9] = number_of(s.block);
  w[10] = static_cast<int32_t>(s.stmt_flags);
  w[11] = number_of(s.stmt_expression);
  w[13] = static_cast<int32_t>(s.stmt_marks);
  w[14] = s.label;
  w[15] = narrow(s.aux_word2);
}

// Converting a cast, a placeholder or a constant with a type adds cells to the shared type cells.
// The cells must therefore be copied out after the expressions have been converted, as
// lib_routine_of_unit does.
void lib_expression_to_numbers(const expression_node& n, int32_t* w) {
  std::fill(w, w + saved_expression_words, 0);
  const int32_t op = n.type_of_operation;
  if (op <= op_none || op >= operator_code_count) return;  // a freed node: its right field is the free link
  w[3] = op;
  w[4] = n.type;
  w[5] = n.shape;
  const bool left_operand = operator_operand_tables.left[op] != 0;
  const bool right_operand = operator_operand_tables.right[op] != 0;
  // The raw words are the right result where a field holds a plain number, such as the symbol of a
  // reference. The cases below replace the ones that hold pointers.
  int32_t left = narrow(static_cast<std::intptr_t>(n.left.raw()));
  int32_t right = narrow(static_cast<std::intptr_t>(n.right.raw()));
  // Type chains and blocks are tested before the operand table, in agreement with lib_body_ok, so
  // both give word 7 the same meaning.
  if (left_is_ctype(op)) {
    left = n.left.ctype() != nullptr ? type_cells_flatten_chain(n.left.ctype()) : 0;
  } else if (left_is_block(op)) {
    left = number_of(n.left.block());
  } else if (left_operand) {
    left = number_of(n.left.node());
  }
  if (right_operand) {
    right = number_of(n.right.node());
  } else if (op == op_constant) {
    right = n.right.ctype() != nullptr ? type_cells_flatten_chain(n.right.ctype()) : 0;
  } else if (op == op_typed_literal || op == op_string_constant) {
    right = 0;  // the constant's record is an address
  }
  w[6] = right;
  w[7] = left;
}

void lib_block_to_numbers(const block_record& b, int32_t* w) {
  std::fill(w, w + saved_block_words, 0);
  w[0] = b.block_kind;
  w[1] = number_of(b.block_first);
  w[2] = number_of(b.block_last);
  w[3] = b.block_depth;
  w[4] = number_of(b.block_outer);
  w[5] = number_of(b.block_inner);
  w[6] = number_of(b.block_prev);
  w[7] = number_of(b.block_next);
  w[10] = number_of(b.orig_loop);
  w[11] = static_cast<int32_t>(b.block_flags);
  w[12] = static_cast<int32_t>(b.block_flags2);
  w[13] = static_cast<int32_t>(b.block_flags3);
  w[14] = static_cast<int32_t>(b.feature_flags);
  w[15] = number_of(b.related_block);
  const std::intptr_t options[] = {b.strip_length, b.collapse_value, b.cthreshold, b.order_limit,
                                   b.min_vector_length, b.minconcurrent, b.minvectorconcurrent,
                                   b.inherited_word, b.unroll, b.unroll2, b.unroll3, b.arc_limit};
  // The twelve options fill words 16 to 27 in the order of the array, so reordering it changes the
  // saved format.
  for (int i = 0; i < 12; ++i) w[16 + i] = narrow(options[i]);
  w[28] = number_of(b.kept_do_clauses);
  // Words 29 to 31 are copied as they are: a symbol number, or an expression number with a minus
  // sign.
  for (int i = 0; i < 3; ++i) w[29 + i] = b.bound_expressions[i];
  w[32] = b.bounds_tail_word;
  w[33] = b.block_number_word;
  w[34] = narrow(b.max_invariant_if_growth);
  w[35] = narrow(b.each_invariant_if_growth);
}

// Words 5 to 8 are the outer, inner, previous and next loop. lib_body_ok walks the inner and next
// links as a tree.
void lib_loop_to_numbers(const original_loop_record& o, int32_t* w) {
  std::fill(w, w + saved_loop_words, 0);
  const int32_t plain[] = {o.origloop_header_line, o.origloop_end_line, o.origloop_index, o.origloop_word,
                           o.origloop_depth};
  std::copy_n(plain, 5, w);
  w[5] = number_of(o.origloop_outer);
  w[6] = number_of(o.origloop_inner);
  w[7] = number_of(o.origloop_prev);
  w[8] = number_of(o.origloop_next);
  w[9] = o.vector_reason;
  w[10] = o.concurrent_reason;
  w[11] = std::max(0, narrow(o.statement_words[0]));  // statement numbers already
  w[12] = std::max(0, narrow(o.statement_words[1]));
  w[13] = o.vector_reason_parameter;
  w[14] = o.concurrent_reason_parameter;
  w[15] = static_cast<int32_t>(o.origloop_flags);
  w[16] = narrow(o.vector_threshold);
  w[17] = narrow(o.concurrent_threshold);
  w[18] = narrow(o.work_per_iteration);
  w[19] = narrow(o.unroll_figure);
}

// Fills the tables from the current unit. Row n - 1 of a table belongs to item n (for blocks, to
// item first_block + n - 1), which lets the numbers stored elsewhere serve directly as indexes.
// The link arrays of the statements are packed one behind the other into two tables, one for
// successors and one for predecessors.
void lib_body_to_numbers(lib_body_tables& t) {
  const current_unit_globals_type& u = current_unit_globals;
  t = lib_body_tables{};
  t.stmts = std::max(0, u.statement_count);
  t.first_statement = number_of(u.first_statement);
  // L: every array a statement holds was allocated and counted; the sums guard the packing anyway.
  int64_t succ_total = 0;
  int64_t pred_total = 0;
  for (int32_t s = 1; s <= t.stmts; ++s) {
    if (const statement_record* r = stmt_num_to_ptr(s, true)) {
      if (r->flow_succs != nullptr) succ_total += std::max(0, r->flow_succ_count);
      if (r->flow_preds != nullptr) pred_total += std::max(0, r->flow_pred_count);
    }
  }
  // Both link tables get the same length, the largest of the four figures: slots of 6 and 6 with
  // sums of 5 and 4 give two tables of 6 words, the unused ends holding 0.
  t.links = static_cast<int32_t>(std::max<int64_t>({u.flow_pred_slots, u.flow_succ_slots, succ_total, pred_total}));
  t.statements.assign(static_cast<size_t>(t.stmts) * saved_statement_words, 0);
  t.succ_links.assign(static_cast<size_t>(t.links), 0);
  t.pred_links.assign(static_cast<size_t>(t.links), 0);
  int32_t succ_cursor = 0;
  int32_t pred_cursor = 0;
  for (int32_t s = 1; s <= t.stmts; ++s) {
    const statement_record* r = stmt_num_to_ptr(s, true);
    // A number without a statement keeps its row of zeros, so the rows behind it do not shift.
    if (r == nullptr) continue;
    int32_t* w = &t.statements[static_cast<size_t>(s - 1) * saved_statement_words];
    lib_statement_to_numbers(*r, w);
    for (int32_t k = 0; k < w[6]; ++k) t.succ_links[static_cast<size_t>(succ_cursor + k)] = number_of(r->flow_succs[k]);
    // Positions count from 1 and 0 means no links. A first statement with two successors gets
    // position 1 and moves the cursor to 2; the next one with a successor gets position 3.
    if (w[6] > 0) w[8] = succ_cursor + 1;
    succ_cursor += w[6];
    for (int32_t k = 0; k < w[5]; ++k) t.pred_links[static_cast<size_t>(pred_cursor + k)] = number_of(r->flow_preds[k]);
    if (w[5] > 0) w[7] = pred_cursor + 1;
    pred_cursor += w[5];
  }
  t.exprs = std::max(0, expr_node_count());
  t.expressions.assign(static_cast<size_t>(t.exprs) * saved_expression_words, 0);
  for (int32_t n = 1; n <= t.exprs; ++n) {
    if (const expression_node* e = expr_num_to_ptr(n, true)) {
      lib_expression_to_numbers(*e, &t.expressions[static_cast<size_t>(n - 1) * saved_expression_words]);
    }
  }
  // The root block's number is where the block table begins. With first_block 2 and blocks 6 it
  // has 5 rows, and row 0 is block 2. Without a root block blocks is 0 and the table is empty.
  t.first_block = std::max(1, number_of(u.root_block));
  t.blocks = u.root_block != nullptr ? u.block_count : 0;
  t.block_words.assign(static_cast<size_t>(std::max(0, t.blocks - t.first_block + 1)) * saved_block_words, 0);
  for (int32_t b = t.first_block; b <= t.blocks; ++b) {
    if (const block_record* r = block_num_to_ptr(b, true)) {
      lib_block_to_numbers(*r, &t.block_words[static_cast<size_t>(b - t.first_block) * saved_block_words]);
    }
  }
  t.loops = std::max(0, u.origloop_count);
  t.loop_words.assign(static_cast<size_t>(t.loops) * saved_loop_words, 0);
  for (int32_t o = 1; o <= t.loops; ++o) {
    if (const original_loop_record* r = origloop_num_to_ptr(o, true)) {
      lib_loop_to_numbers(*r, &t.loop_words[static_cast<size_t>(o - 1) * saved_loop_words]);
    }
  }
}

// Decides whether the stored numbers can be followed: the table sizes first, then the range of
// each link, then the absence of cycles. The order matters, since the later steps index the tables
// with numbers the earlier ones have checked.
bool lib_body_ok(const lib_body_tables& t, int32_t symbols, int32_t cells) {
  if (t.stmts < 0 || t.links < 0 || t.exprs < 0 || t.loops < 0 || t.first_block < 1 ||
      t.statements.size() != static_cast<size_t>(t.stmts) * saved_statement_words ||
      t.succ_links.size() != static_cast<size_t>(t.links) || t.pred_links.size() != static_cast<size_t>(t.links) ||
      t.expressions.size() != static_cast<size_t>(t.exprs) * saved_expression_words ||
      t.block_words.size() != static_cast<size_t>(std::max(0, t.blocks - t.first_block + 1)) * saved_block_words ||
      t.loop_words.size() != static_cast<size_t>(t.loops) * saved_loop_words || !in(t.first_statement, 1, t.stmts)) {
    return false;
  }
  const auto block_ok = [&](int32_t b) { return in(b, t.first_block, t.blocks); };
  for (int32_t link : t.succ_links) if (!in(link, 1, t.stmts)) return false;
  for (int32_t link : t.pred_links) if (!in(link, 1, t.stmts)) return false;
  for (int32_t s = 0; s < t.stmts; ++s) {
    const int32_t* w = &t.statements[static_cast<size_t>(s) * saved_statement_words];
    if (w[0] < 0 || w[0] > stmt_kind_max || !in(w[3], 1, t.stmts) || !in(w[4], 1, t.stmts) || !block_ok(w[9]) ||
        !in(w[11], 1, t.exprs) || !in(w[14], 1, symbols)) {
      return false;
    }
    for (int side = 0; side < 2; ++side) {  // predecessors (count 5, position 7), successors (6, 8)
      const int32_t count = w[5 + side];
      const int32_t position = w[7 + side];
      // Count and position are both 0 or both above 0, and the run must end inside the link table.
      // With 10 links, position 9 and count 2 give 8 + 2 = 10 and pass; count 3 is refused.
      if (count < 0 || position < 0 || (position == 0) != (count == 0) ||
          static_cast<int64_t>(position) - 1 + count > t.links) {
        return false;
      }
    }
  }
  const auto expr = [&](int32_t n) { return &t.expressions[static_cast<size_t>(n - 1) * saved_expression_words]; };
  for (int32_t n = 1; n <= t.exprs; ++n) {
    const int32_t* w = expr(n);
    const int32_t op = w[3];
    // The operator code indexes the operand tables on the next lines, so its range is settled
    // first.
    if (op < op_none || op >= operator_code_count) return false;
    const bool left_operand = operator_operand_tables.left[op] != 0;
    const bool right_operand = operator_operand_tables.right[op] != 0;
    // Words 6 and 7 are tested where the operator makes them a link to an expression, a block or a
    // type cell. For other operators they are plain numbers and pass with any value.
    if ((left_is_ctype(op) && !in(w[7], 1, cells)) || (left_is_block(op) && !block_ok(w[7])) ||
        (left_operand && !left_is_ctype(op) && !left_is_block(op) && !in(w[7], 1, t.exprs)) ||
        (right_operand && !in(w[6], 1, t.exprs)) || (op == op_constant && !right_operand && !in(w[6], 1, cells))) {
      return false;
    }
  }
  // Only operands that are expressions count as children here; the type cells and blocks an
  // operator may name belong to other tables. Without this check a recursive walk over a tree,
  // such as lib_search_call makes, might not end.
  const bool trees_acyclic = acyclic(t.exprs, [&](int32_t n, int32_t i) {
    const int32_t op = expr(n)[3];
    if (i == 0) return operator_operand_tables.right[op] != 0 ? expr(n)[6] : 0;
    return operator_operand_tables.left[op] != 0 && !left_is_ctype(op) && !left_is_block(op) ? expr(n)[7] : 0;
  });
  if (!trees_acyclic) return false;
  const int32_t block_count = std::max(0, t.blocks - t.first_block + 1);
  const auto block = [&](int32_t b) { return &t.block_words[static_cast<size_t>(b - t.first_block) * saved_block_words]; };
  for (int32_t b = t.first_block; b <= t.blocks; ++b) {
    const int32_t* w = block(b);
    if (!in(w[1], 1, t.stmts) || !in(w[2], 1, t.stmts) || !block_ok(w[4]) || !block_ok(w[5]) || !block_ok(w[6]) ||
        !block_ok(w[7]) || !block_ok(w[15]) || !in(w[10], 1, t.loops) || !in(w[28], 1, t.exprs)) {
      return false;
    }
    for (int i = 29; i < 32; ++i) {  // a symbol number, or minus an expression number
      // INT32_MIN has no positive counterpart, so it is refused before the sign is changed. With 5
      // expressions and 9 symbols, -7 is refused and 7 passes.
      if (w[i] == INT32_MIN || (w[i] < 0 ? -w[i] > t.exprs : w[i] > symbols)) return false;
    }
  }
  // acyclic numbers its nodes from 1, so blocks are shifted: with first_block 3, node 1 is block 3
  // and a link to block 5 becomes node 3. The inner and next links are walked; the outer and
  // previous ones lead back and would make a cycle of an ordinary nest.
  if (!acyclic(block_count, [&](int32_t b, int32_t i) {
        const int32_t child = block(b + t.first_block - 1)[i == 0 ? 5 : 7];
        return child == 0 ? 0 : child - t.first_block + 1;
      })) {
    return false;
  }
  const auto loop = [&](int32_t o) { return &t.loop_words[static_cast<size_t>(o - 1) * saved_loop_words]; };
  for (int32_t o = 1; o <= t.loops; ++o) {
    const int32_t* w = loop(o);
    for (int i = 5; i <= 8; ++i) if (!in(w[i], 1, t.loops)) return false;
    if (!in(w[2], 1, symbols) || !in(w[11], 1, t.stmts) || !in(w[12], 1, t.stmts)) return false;
  }
  if (!acyclic(t.loops, [&](int32_t o, int32_t i) { return loop(o)[i == 0 ? 6 : 8]; })) return false;
  // The lexical chain from the first statement ends.
  int32_t steps = 0;
  for (int32_t s = t.first_statement; s != 0; s = t.statements[static_cast<size_t>(s - 1) * saved_statement_words + 4]) {
    // A chain without repeats has at most stmts steps. With 3 statements linked 1 -> 2 -> 1, the
    // fourth step shows the cycle.
    if (++steps > t.stmts) return false;
  }
  return true;
}

void lib_put_word(std::uint8_t* at, int32_t word) {
  // Shifting an unsigned copy gives the same bytes on any host and is well defined for negative
  // words: 258 is stored as 2, 1, 0, 0.
  const auto u = static_cast<std::uint32_t>(word);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

int32_t lib_get_word(const std::uint8_t* at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Lays a symbol out as 30 words. Pointers cannot be saved: the value expression is written as its
// number, and the declaration link and the C type as 0. lib_decode_symbol reads the same places,
// so the two change together.
void lib_encode_symbol(const symbol_record& r, std::uint8_t* image) {
  int32_t w[30] = {};
  w[0] = r.symbol_class;
  w[1] = r.number;
  w[2] = r.scope_next;
  w[3] = r.type;
  w[4] = r.shape;
  w[5] = static_cast<int32_t>(r.flags);
  w[6] = static_cast<int32_t>(r.flags2);
  w[7] = static_cast<int32_t>(r.cflags);
  w[8] = r.name;
  w[9] = r.origin;
  w[10] = r.value_expr == nullptr ? 0 : std::max(0, expr_ptr_to_num(r.value_expr, true));
  w[11] = r.value;
  w[12] = r.next_common;
  w[13] = r.length;
  w[14] = r.prev_binding;
  w[15] = r.level;
  w[16] = r.struct_def;
  w[17] = 0;  // the declaration link is an address
  w[18] = 0;  // the C type travels in the type cells
  w[19] = r.reserved19;
  w[20] = r.reserved20;
  w[21] = r.reserved21;
  w[22] = r.reserved22;
  w[23] = static_cast<int32_t>(r.pass_word_a);
  w[24] = static_cast<int32_t>(r.pass_word_b);
  w[25] = r.rank;
  w[26] = r.dims;
  w[27] = r.last_sym;
  w[28] = r.offset;
  w[29] = r.next_sym;
  // For a dimension record the bound pairs replace what was put into the words from 4 on: pair 0
  // goes to words 4 and 5, pair 1 to words 6 and 7.
  if (r.symbol_class == sym_class_dimension_record) {
    for (int32_t i = 0; i < bound_pairs_per_record; ++i) {
      w[4 + 2 * i] = r.bounds[i].lower;
      w[5 + 2 * i] = r.bounds[i].upper;
    }
  }
  for (int i = 0; i < 30; ++i) lib_put_word(image + 4 * i, w[i]);
}

void lib_decode_symbol(const std::uint8_t* image, symbol_record& r) {
  int32_t w[30];
  for (int i = 0; i < 30; ++i) w[i] = lib_get_word(image + 4 * i);
  // The record is reset first, so the fields the image does not carry, the declaration link and
  // the C type, hold their start values.
  r = symbol_record{};
  r.symbol_class = w[0];
  r.number = w[1];
  r.scope_next = w[2];
  r.type = w[3];
  r.pass_word_a = w[23];
  r.pass_word_b = w[24];
  r.rank = w[25];
  r.dims = w[26];
  r.last_sym = w[27];
  r.offset = w[28];
  r.next_sym = w[29];
  r.reserved19 = w[19];
  r.reserved20 = w[20];
  r.reserved21 = w[21];
  r.reserved22 = w[22];
  if (r.symbol_class == sym_class_dimension_record) {
    for (int32_t i = 0; i < bound_pairs_per_record; ++i) r.bounds[i] = {w[4 + 2 * i], w[5 + 2 * i]};
    // The words from 4 on were bound pairs, so the ordinary fields below must not be filled from
    // them.
    return;
  }
  r.shape = w[4];
  r.flags = static_cast<std::uint32_t>(w[5]);
  r.flags2 = static_cast<std::uint32_t>(w[6]);
  r.cflags = static_cast<std::uint32_t>(w[7]);
  r.name = w[8];
  r.origin = w[9];
  // The value word stays a saved expression number until the translation resolves it.
  r.value_expr = reinterpret_cast<expression_node*>(static_cast<std::intptr_t>(w[10]));
  r.value = w[11];
  r.next_common = w[12];
  r.length = w[13];
  r.prev_binding = w[14];
  r.level = w[15];
  r.struct_def = w[16];
}

// Undoes the cast made by lib_decode_symbol. The value_expr of a decoded record is a number in a
// pointer's place and must be read through this function, not followed.
int32_t lib_saved_value_expression(const symbol_record& saved) {
  return static_cast<int32_t>(reinterpret_cast<std::intptr_t>(saved.value_expr));
}

void lib_module_init() {
  // The whole state is replaced, which also drops the saved routines and returns the format
  // setting to 3.
  st = library_memory_state{};
  st.initialised = true;
}
bool lib_initialised() { return st.initialised; }
void library_memory_seam_reset() { st = library_memory_state{}; }

std::vector<std::unique_ptr<library_routine>>& lib_routines() { return st.routines; }
int32_t& lib_routine_count() { return st.routine_count; }
// An index outside 0 to 2 gives an empty text, so a caller that goes on to read lib_header_length
// characters has to pass a valid one.
const char* lib_header_text(int32_t which) { return which >= 0 && which < 3 ? header_texts[which] : ""; }
int32_t lib_format_setting() { return st.format_setting; }
// A setting outside the range is moved to the nearest end: 7 becomes 3 and -1 becomes 0.
void lib_set_format_setting(int32_t setting) { st.format_setting = std::clamp(setting, 0, 3); }

// Builds the saved form of the current unit without adding it to the library. The order is fixed
// by the type cells: they are filled for the unit's symbols, grow while the body is converted, are
// copied into the routine, and are released only then.
std::unique_ptr<library_routine> lib_routine_of_unit(counted_string name) {
  type_cells_init();
  type_cells_flatten_unit(nullptr);
  auto routine = std::make_unique<library_routine>();
  library_routine_record& h = routine->header;
  const std::string text = name_text(name);
  for (size_t i = 0; i < 8 && i < text.size(); ++i) h.name[i] = text[i];
  h.equivalences = sym_live_counts().equivalence_group_count;
  h.symbols = sym_count();
  h.symtab = {0, 1, h.symbols};
  // This is the next free position in the names, counted from 1. Names of 2 and 3 characters get
  // positions 1 and 3 and leave it at 6, one more than the 5 characters stored, which is why the
  // file reader takes one byte less than its value.
  h.names_array_length = 1;
  routine->symbols.assign(static_cast<size_t>(h.symbols) * saved_symbol_bytes, 0);
  std::string names;
  for (int32_t s = 1; s <= h.symbols; ++s) {
    // The locator goes into a copy, so the pass word of the live symbol is left alone.
    symbol_record copy = *sym_fetch(s);
    if (copy.symbol_class != sym_class_dimension_record) {
      const std::string n = sym_name_string(s);
      // A longer name is cut, because its length would run over into the position part of the
      // locator.
      const auto length = static_cast<int32_t>(std::min<size_t>(n.size(), name_locator_scale - 1));
      copy.pass_word_b = length == 0 ? 0 : h.names_array_length * name_locator_scale + length;
      names.append(n, 0, static_cast<size_t>(length));
      h.names_array_length += length;
    }
    lib_encode_symbol(copy, &routine->symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes]);
  }
  routine->names.assign(names.begin(), names.end());
  // The search reads the symbol images, so it has to follow the loop that encodes them. Saved and
  // live symbols have the same numbers here, which allows the fetch on the next line.
  const int32_t own = own_symbol_of(*routine);
  h.unit_kind = own > 0 ? sym_fetch(own)->symbol_class : 0;
  if (h.names_array_length > 1) h.names = {0, 1, h.names_array_length};
  lib_body_tables& body = routine->body;
  lib_body_to_numbers(body);  // the casts' cells follow the symbols' cells
  h.stmts = body.stmts;
  h.stmtab = {0, 1, body.stmts};
  h.lexically_first_statement = body.first_statement;
  h.links = body.links;
  // One range covers both link tables, hence twice the number of links.
  h.link_table = {0, 1, 2 * body.links};
  h.exprs = body.exprs;
  h.expr_table = {0, 1, body.exprs};
  h.first_block = body.first_block;
  h.blocks = body.blocks;
  h.block_table = {0, body.first_block, body.blocks};
  h.original_blocks = body.loops;
  if (body.loops > 0) h.original_loops = {0, 1, body.loops};
  const auto& cells = type_cells_cells();
  // This counts words and not cells: 3 cells give 21.
  h.type_node_cells = static_cast<int32_t>(7 * cells.size());
  h.cell_table = {0, 1, h.type_node_cells};
  for (const type_node_cell& c : cells) routine->cells.insert(routine->cells.end(), c.words, c.words + 7);
  routine->index = type_cells_index();
  h.cell_index = {0, 1, h.symbols};
  type_cells_release();
  // A routine saved in IPA mode carries this mark, and lib_load_routine switches the mode on when
  // it loads one.
  h.rev_inlined = switch_block.ipa_mode != 0 ? 1 : 0;
  return routine;
}

void lib_save_unit(counted_string name) {
  // The newest routine stands in front, so it is found before an older one with the same name.
  st.routines.insert(st.routines.begin(), lib_routine_of_unit(name));
  ++st.routine_count;
}

bool lib_find_routine(counted_string name) { return find(name) != nullptr; }

// The sizes are tested before routine_checks runs, since that indexes the symbol images by number.
// An empty index is accepted and stands for a routine without saved type cells.
bool lib_routine_ok(const library_routine& r) {
  return r.header.symbols >= 0 && r.symbols.size() == static_cast<size_t>(r.header.symbols) * saved_symbol_bytes &&
         r.cells.size() % 7 == 0 && (r.index.empty() || r.index.size() == static_cast<size_t>(r.header.symbols)) &&
         routine_checks(r);
}

// Looks up, in the current unit, each named level 0 symbol that the routine uses, apart from its
// own symbol and the classes skipped below. The first name that is not found is reported and the
// routine is refused.
bool lib_file_names_visible(const library_routine& r) {
  const int32_t own = own_symbol_of(r);
  for (int32_t n = 1; n <= r.header.symbols; ++n) {
    symbol_record rec{};
    lib_decode_symbol(&r.symbols[static_cast<size_t>(n - 1) * saved_symbol_bytes], rec);
    if (n == own || rec.level != 0 || (rec.pass_word_a & usage_used) == 0) continue;
    const int32_t c = rec.symbol_class;
    // C keeps structure and enumeration tags apart from ordinary identifiers, so these classes are
    // looked up among the tags.
    const bool tag = c == sym_class_structure || c == sym_class_enum_tag || c == sym_class_default;
    if (c == sym_class_dimension_record || c == sym_class_constant || c == sym_class_label ||
        c == sym_class_structure_field) {
      continue;
    }
    const std::string name = saved_name_of(r, n);
    if (name.empty()) continue;
    int32_t number = 0;
    const int32_t length = static_cast<int32_t>(name.size());
    if (sym_lookup_text(cs(name.c_str(), length), number, length, tag ? ns_tags : ns_ordinary) == 0) {
      const expansion_item item{nullptr, length, name.c_str()};
      expansion_report_callee(msg_not_inlined_name_conflict, &item);
      return false;
    }
  }
  return true;
}

bool lib_load_tables(const library_routine& r) {
  expansion_state& e = expansion();
  expansion_saved_tables& saved = e.saved;
  // The tables of the routine loaded before are dropped first, so nothing of them mixes with the
  // new ones.
  saved = expansion_saved_tables{};
  const int32_t n = r.header.symbols;
  saved.unit_kind = r.header.unit_kind;
  saved.symbol_count = n;
  saved.equivalences = r.header.equivalences;
  saved.first_common_block = r.header.first_common_block;
  const lib_body_tables& body = r.body;
  saved.first_statement = body.first_statement;
  saved.statement_count = body.stmts;
  saved.links = body.links;
  saved.expression_count = body.exprs;
  saved.first_block = body.first_block;
  saved.block_count = body.blocks;
  saved.loop_count = body.loops;
  saved.statements = body.statements;
  // lib_statement_to_numbers leaves word 16 at 0. It is cleared again here, so a value found in a
  // file does not reach the expansion.
  for (int32_t s = 0; s < body.stmts; ++s) saved.statements[static_cast<size_t>(s) * saved_statement_words + 16] = 0;
  saved.succ_links = body.succ_links;
  saved.pred_links = body.pred_links;
  saved.expressions = body.expressions;
  saved.blocks = body.block_words;
  saved.source_loops = body.loop_words;
  // One extra element lets the vectors be indexed by the symbol number itself; element 0 stands
  // for no symbol.
  saved.symbols.assign(static_cast<size_t>(n) + 1, symbol_record{});
  saved.names.assign(static_cast<size_t>(n) + 1, std::string());
  for (int32_t s = 1; s <= n; ++s) {
    symbol_record& rec = saved.symbols[static_cast<size_t>(s)];
    lib_decode_symbol(&r.symbols[static_cast<size_t>(s - 1) * saved_symbol_bytes], rec);
    if (rec.symbol_class == sym_class_dimension_record) continue;
    saved.names[static_cast<size_t>(s)] = saved_name_of(r, s);
    rec.pass_word_b = 0;  // the translation word, filled by the expansion
  }
  saved.own_symbol = own_symbol_of(r);
  auto& cells = type_cells_cells();
  cells.assign(r.cells.size() / 7, type_node_cell{});
  for (size_t i = 0; i < cells.size(); ++i) std::copy_n(&r.cells[7 * i], 7, cells[i].words);
  type_cells_index() = r.index;
  type_cells_rebuild_unit();
  if (e.failure) return false;
  // The index has served its purpose once the types are rebuilt. The cells stay, because casts
  // among the saved expressions still name them by number.
  type_cells_index().clear();
  return true;
}

// Prepares the expansion state for one routine; false means it is not in the library or was
// refused. The lists left by an earlier expansion are emptied first. The name check comes before
// the tables are loaded, so a routine refused there leaves the earlier tables in place apart from
// the unit kind.
bool lib_load_routine(counted_string name) {
  const library_routine* r = find(name);
  if (r == nullptr) return false;
  type_cells_init();
  expansion_state& e = expansion();
  e.new_list_head = e.new_list_tail = nullptr;
  e.new_symbols.clear();
  e.binding_assignments.clear();
  e.saved.unit_kind = r->header.unit_kind;
  // A routine saved for IPA alone is not used by ordinary inlining.
  if (r->header.ipa_only != 0 && switch_block.ipa_mode == 0) return false;
  if (!lib_file_names_visible(*r)) return false;
  if (!lib_load_tables(*r)) return false;
  // The mode is switched on only after a successful load, so a refused routine does not change it.
  if (r->header.rev_inlined != 0) switch_block.ipa_mode = 1;
  return true;
}

// Searches a tree for the first call whose routine the load function accepts. In f(g(x)) the
// arguments are searched first, so g is tried before f, and f is tried only if g was not loaded. A
// call that cannot be loaded does not end the search: false goes back to the parent node, which
// continues with its other operand.
bool lib_search_call(expression_node* tree, bool (*load)(counted_string), bool plain_references_only) {
  if (tree == nullptr) return false;
  if (tree->type_of_operation == op_call) {
    // The deepest call is taken: a call is loaded only when no call of its arguments was (the
    // expansion state then names the routine that was loaded).
    if (has_right(tree) && lib_search_call(tree->right_node(), load, plain_references_only)) return true;
    const bool r = false;
    const expression_node* callee = tree->left_node();
    if (callee == nullptr) return r;
    if (plain_references_only && callee->type_of_operation != op_ref_use && callee->type_of_operation != op_ref_list) {
      return r;
    }
    // The callee is a reference whose right field holds a symbol number. The range is tested
    // before that number is used to fetch a symbol.
    const int32_t symbol = callee->right.value();
    if (symbol < 1 || symbol > sym_count()) return r;
    expansion_state& e = expansion();
    const std::string name = sym_name_string(symbol);
    // The shared state names the callee before the tests below, so after a refusal it still
    // describes the last callee tried. Names are cut to 255 characters.
    e.callee_symbol = symbol;
    e.name_length = static_cast<int32_t>(std::min<size_t>(name.size(), 255));
    std::memset(e.routine_name, 0, sizeof e.routine_name);
    std::memcpy(e.routine_name, name.data(), static_cast<size_t>(e.name_length));
    if (!expansion_should_process_call(tree)) {
      expansion_report_callee(msg_not_inlined_by_request, nullptr);
      return r;
    }
    if (switch_block.ipa_mode != 0) e.reversible = true;
    if ((sym_fetch(symbol)->flags & flag_formal_parameter) != 0) {
      expansion_report_callee(msg_not_inlined_formal, nullptr);
      return r;
    }
    if (load(cs(e.routine_name, e.name_length))) {
      // The call node is recorded only on success, so the expansion finds the node that belongs to
      // the loaded routine.
      e.call_node = tree;
      return true;
    }
    return r;
  }
  // Nothing below a substituted pair is searched, so calls inside it are left as they are.
  if (tree->type_of_operation == op_substituted_pair) return false;
  if (has_left(tree) && lib_search_call(tree->left_node(), load, plain_references_only)) return true;
  return has_right(tree) && lib_search_call(tree->right_node(), load, plain_references_only);
}

bool lib_find_and_load_call(expression_node* tree) { return lib_search_call(tree, lib_load_routine, false); }

std::string lib_saved_name(const library_routine& routine, int32_t symbol) { return saved_name_of(routine, symbol); }
int32_t lib_own_symbol(const library_routine& routine) { return own_symbol_of(routine); }

namespace {

// Appends the label at column 20 and the value.
void dump_value(std::string& out, const char* label, int32_t value) {
  out += std::string(19, ' ') + label + std::to_string(value) + "\n";
}

}  // namespace

// The levels build on each other: below 2 only the names, from 2 the counts, from 3 the first and
// last entries of the tables, from 4 the symbols and up to 80 name characters, from 5 the
// statements.
std::string lib_dump(int32_t level) {
  std::string out;
  for (const auto& routine : st.routines) {
    const library_routine_record& h = routine->header;
    out += std::string(14, ' ') + std::string(h.name, 8) + "\n";
    if (level < 2) continue;
    dump_value(out, " S_#equivalences = ", h.equivalences);
    dump_value(out, " S_#symbols = ", h.symbols);
    dump_value(out, " S_#stmts = ", h.stmts);
    dump_value(out, " S_#links = ", h.links);
    dump_value(out, " S_#exprs = ", h.exprs);
    dump_value(out, " S_first_block = ", h.first_block);
    dump_value(out, " S_#blocks = ", h.blocks);
    dump_value(out, " S_lexically_first_statement = ", h.lexically_first_statement);
    dump_value(out, " S_first_common_block = ", h.first_common_block);
    dump_value(out, " S_#original_blocks = ", h.original_blocks);
    dump_value(out, " S_names_array_length = ", h.names_array_length);
    dump_value(out, " S_#type_node_cells = ", h.type_node_cells);
    out.append(19, ' ');
    out += " rev_inlined = ";
    out += h.rev_inlined != 0 ? "TRUE\n" : "FALSE\n";
    const char* kind = h.unit_kind == sym_class_subroutine ? "subroutine"
                       : h.unit_kind == sym_class_function ? "function"
                                                           : "### UNDEFINED ###";
    out += std::string(" this unit is a ") + kind +
           (h.ipa_only != 0 ? ", saved routine is ipa only" : ", saved routine is not ipa only") + "\n";
    if (level < 3) continue;
    const lib_body_tables& body = routine->body;
    const auto symbol_class = [&](int32_t sym) {
      return std::to_string(lib_get_word(&routine->symbols[static_cast<size_t>(sym - 1) * saved_symbol_bytes]));
    };
    const auto statement = [&](int32_t n) {
      const int32_t* w = &body.statements[static_cast<size_t>(n - 1) * saved_statement_words];
      return " kind " + std::to_string(w[0]) + ", block " + std::to_string(w[9]) + ", expression " +
             std::to_string(w[11]) + "\n";
    };
    const auto expression = [&](int32_t n) {
      const int32_t* w = &body.expressions[static_cast<size_t>(n - 1) * saved_expression_words];
      return " op " + std::to_string(w[3]) + ", left " + std::to_string(w[7]) + ", right " + std::to_string(w[6]) + "\n";
    };
    // An empty table is passed over here and on the next two lines, because item 0 would index in
    // front of it.
    if (h.symbols > 0) out += " first symbol class " + symbol_class(1) + ", last symbol class " + symbol_class(h.symbols) + "\n";
    if (body.stmts > 0) out += " first statement" + statement(1) + " last statement" + statement(body.stmts);
    if (body.exprs > 0) out += " first expression" + expression(1) + " last expression" + expression(body.exprs);
    if (level < 4) continue;
    for (int32_t sym = 1; sym <= h.symbols; ++sym) {
      const std::uint8_t* image = &routine->symbols[static_cast<size_t>(sym - 1) * saved_symbol_bytes];
      const int32_t cls = lib_get_word(image);
      out += "  " + std::to_string(sym) + " class " + std::to_string(cls);
      // Bytes 64, 104, 108 and 116 are words 16, 26, 27 and 29 of the image: struct_def, dims,
      // last_sym and next_sym.
      if (cls == sym_class_structure) {
        out += ", struct_def# = " + std::to_string(lib_get_word(image + 64)) + ", 1st sym = " +
               std::to_string(lib_get_word(image + 104)) + ", last sym = " + std::to_string(lib_get_word(image + 108));
      } else {
        out += ", other = " + std::to_string(lib_get_word(image + 108)) + ", next sym = " +
               std::to_string(lib_get_word(image + 116));
      }
      out += "\n";
    }
    const std::string names(routine->names.begin(),
                            routine->names.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(80, routine->names.size())));
    out += " S_names \"" + names + "\"\n";
    if (level < 5) continue;
    for (int32_t n = 1; n <= body.stmts; ++n) {
      const int32_t* w = &body.statements[static_cast<size_t>(n - 1) * saved_statement_words];
      out += "  " + std::to_string(n) + "   type_of_stmt=" + std::to_string(w[0]) + "   lexical_succ=" +
             std::to_string(w[4]) + "   lexical_pred=" + std::to_string(w[3]) + "\n";
    }
  }
  return out;
}

}  // namespace lor
