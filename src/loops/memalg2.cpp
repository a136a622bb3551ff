/*
 * Plans and carries out the reshaping of one serial loop nest. The choices gather in one shared
 * state, rs, in a fixed sequence: the blocking loops, then the innermost loop, which may fall back
 * on them, then the unroll loops, which leave the innermost one out. The references are described
 * while the nest is still unchanged; after that the nest is reordered, strip-mined and unrolled.
 * The memalg2_ functions do arithmetic on their arguments alone and do not touch rs. The collected
 * memory data of the nest must be in place before the algorithm starts.
 */
#include "loops/memalg2.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "loops/blocking.hpp"
#include "loops/memorder.hpp"
#include "loops/memory_management_data.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/unroll_statements.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

// A vector reference as the algorithm reads it, taken before the nest changes: its base symbol,
// element size, extents (first declared first) and subscripts (counted from the outermost
// subscript operator).
struct vector_ref {
  expression_node* expr = nullptr;
  bool array = false;
  int32_t size = 8;
  std::vector<int32_t> extents;
  std::vector<expression_node*> subs;
};

// Loops are known by their number from 1 to n, and 0 stands for no loop, so slot 0 of vec and copy
// stays unused.
struct run_state {
  int32_t n = 0, e = 8, c = 0, l = 0;
  int32_t s1 = 0, s2 = 0, r1 = 0, r2 = 0, i = 0;
  memorder_four m{}, a{}, f{};
  std::vector<int32_t> candidates;
  std::vector<int32_t> b;  // the blocking loops b1..b4
  std::vector<int32_t> u;  // the unroll loops u1..u3
  std::array<std::vector<vector_ref>, mem_max_loops + 1> vec;
  std::array<block_record*, mem_max_loops + 1> copy{};
};
// Shared by the helpers below and reset at both ends of memmgmt_algorithm_two, so a second run
// must not begin inside a first one.
run_state rs;

const mem_loop_counts& lc(int32_t k) { return memdata().loops[static_cast<std::size_t>(k)]; }
block_record* blk(int32_t k) { return lc(k).mem_loop_block_number; }
int32_t cell(int32_t i) { return option_cells.int_value[i]; }
int32_t unroll_limit(int32_t k) { return static_cast<int32_t>(blk(k)->unroll); }
bool contains(const std::vector<int32_t>& v, int32_t k) { return std::find(v.begin(), v.end(), k) != v.end(); }

vector_ref describe(expression_node* r) {
  vector_ref v;
  v.expr = r;
  int32_t symbol = 0;
  for (const mem_reference* x : memdata_references())
    if (x->expression == r) symbol = x->symbol;
  // For a[i][j] the top operator subscripts by j, so subs becomes {j, i}, whereas extents keeps
  // the declared order.
  for (expression_node* x = r; x != nullptr;) {
    const int32_t o = x->type_of_operation;
    if (o == op_subscript) {
      v.subs.push_back(x->right_node());
      x = x->left_node();
    } else if (o == op_member || (o >= op_address && o <= op_default_real_unary)) {
      x = x->left_node();
    } else if (o == op_deref || o == op_paren) {
      x = x->right_node();
    } else {
      break;
    }
  }
  // A reference not found in the collected list keeps symbol 0, gets no extents and so has array
  // false; the conflict checks then pass over it.
  const c_type_node* t = symbol > 0 ? ctype_of_symbol(symbol, true) : nullptr;
  bool pointer = false;
  for (; t != nullptr; t = t->next) {
    if (t->kind == ctype_array || t->kind == ctype_pointer) {
      pointer |= t->kind == ctype_pointer;
      // 0, not known, for a pointer and for a count past 32 bits.
      v.extents.push_back(pointer || t->tag_or_count > INT32_MAX ? 0 : static_cast<int32_t>(t->tag_or_count));
    }
  }
  v.array = !v.extents.empty();
  const int32_t size = type_size(r->type);
  if (size > 0) v.size = size;
  return v;
}

// The dimension (from 1) whose subscript mentions k's index; 1 when none.
int32_t index_dimension(int32_t k, const vector_ref& v) {
  // The first match wins when the index stands in several subscripts. The fallback of 1 is
  // harmless for the block size, because dimension 1 is not halved.
  for (std::size_t d = 0; d < v.subs.size(); ++d)
    if (v.subs[d] != nullptr && expr_mentions_symbol(v.subs[d], lc(k).mem_loop_index_symbol, blk(k)))
      return static_cast<int32_t>(d) + 1;
  return 1;
}

// An expanded scalar (no array or pointer levels) is passed over.
int32_t conflict_block(int32_t k, int32_t s) {
  // The first reference that changes the size decides, so a block size is halved at most once
  // however many references conflict.
  for (const vector_ref& v : rs.vec[k]) {
    if (!v.array) continue;
    const int32_t halved = memalg2_conflict_halving(v.extents, index_dimension(k, v), s, rs.e);
    if (halved != s) return halved;
  }
  return s;
}

int32_t conflict_amount(int32_t k, int32_t a) {
  for (const vector_ref& v : rs.vec[k]) {
    if (!v.array) continue;
    const int32_t d = index_dimension(k, v) + 1;
    int64_t stride = 1;
    for (int32_t j = d; j <= static_cast<int32_t>(v.extents.size()); ++j) stride *= v.extents[j - 1];
    // The 64-bit product is compared with 8192 before the cast, so the cast cannot cut off a large
    // stride. With extents {100, 512} and the index in dimension 1 the product is 512, which
    // conflicts: the amount becomes 1 with three or more references and 2 with fewer. An unknown
    // extent makes the product 0, which does not conflict.
    if (stride <= 8192 && memalg2_conflicting_extent(static_cast<int32_t>(stride)))
      return rs.vec[k].size() > 2 ? 1 : 2;
  }
  return a;
}

// Walks the ranking up to the first loop with a zero count. Every loop passed becomes a candidate
// for the cache model, but only those that may move innermost and have a small enough
// mem_max_deepest become blocking loops, four at the most.
void choose_blocking() {
  if (rs.m[0] == 0) return;
  const auto& perm = memdata().rankings[mem_rank_non_1d_appearances];
  for (int32_t p = 1; p <= rs.n && lc(perm[p]).mem_appearances_in_non_1d_mi > 0; ++p) rs.candidates.push_back(perm[p]);
  for (int32_t k : rs.candidates)
    if (rs.b.size() < 4 && lc(k).mem_max_deepest < 3 && memorder_can_be_innermost(k)) rs.b.push_back(k);
  // Ascending order puts the loop with the most stride-1 references at the back, which is where
  // choose_innermost and order_loops start reading.
  std::stable_sort(rs.b.begin(), rs.b.end(),
                   [](int32_t x, int32_t y) { return lc(x).mem_stride_1_refs < lc(y).mem_stride_1_refs; });
}

// Tries the sources by priority and stops at the first loop that qualifies: reductions, many
// missing-index references, stride-1 references, then the blocking loops from the back. If none
// qualifies, i stays 0 and order_loops chooses.
void choose_innermost() {
  auto weight = [](int32_t k) { return 2 * lc(k).mem_reductions + lc(k).mem_missing_index_refs; };
  // A reduction loop must outweigh each other loop strictly; a tie rejects it. Two reductions and
  // one missing reference weigh 5, so another loop with five missing references is enough to block
  // it.
  auto dominates = [&](int32_t c) {
    for (int32_t j = 1; j <= rs.n; ++j)
      if (j != c && weight(j) >= weight(c)) return false;
    return memorder_can_be_innermost_kept(c);
  };
  for (int32_t c : {rs.r1, rs.r2})
    if (c != 0 && dominates(c)) return void(rs.i = c);
  for (int32_t c : rs.m) {
    if (c == 0) continue;
    const int32_t mi = lc(c).mem_missing_index_refs, t = lc(c).mem_block_trip_count;
    // Ten missing references suffice alone; four to nine count only when the trip count is known
    // and below the line elements.
    if ((mi >= 10 || (mi >= 4 && t >= 1 && t <= rs.e - 1)) && memorder_can_be_innermost_kept(c)) return void(rs.i = c);
  }
  std::vector<int32_t> rest = {rs.s1, rs.s2};
  rest.insert(rest.end(), rs.b.rbegin(), rs.b.rend());
  for (int32_t c : rest)
    if (c != 0 && memorder_can_be_innermost_kept(c)) return void(rs.i = c);
}

// Takes at most three loops that differ from the innermost one and from each other. The second
// list is consulted only when the first yields nothing, so the two are not mixed.
void choose_unroll() {
  auto offer = [](const memorder_four& list) {
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t c = list[q];
      if (q == 3 && rs.u.size() >= 3) break;
      if (rs.u.size() < 3 && c != 0 && c != rs.i && !contains(rs.u, c) && memorder_can_be_innermost(c)) rs.u.push_back(c);
    }
  };
  offer(rs.a);
  if (rs.u.empty()) offer(rs.f);
}

void order_loops() {
  if (rs.i == 0 && !rs.b.empty()) rs.i = rs.b.back();
  if (rs.i != 0) {
    // Lists the wanted loops from the innermost position outward: with b = {2, 3} and i = 3 the
    // target is {3, 2}.
    std::vector<int32_t> target = {rs.i};
    for (auto it = rs.b.rbegin(); it != rs.b.rend(); ++it)
      if (*it != rs.i) target.push_back(*it);
    // As many innermost positions as there are blocking loops are compared.
    bool in_place = true;
    for (std::size_t q = 0; q < rs.b.size() && q < target.size(); ++q)
      in_place &= memorder().position_loop[rs.n - static_cast<int32_t>(q)] == target[q];
    if (!in_place) {
      // Each move is tested first; a loop the dependences keep in place stays there.
      for (int32_t k : rs.b)
        if (k != rs.i && memorder_can_be_innermost(k)) memorder_make_innermost(k);
      // This move comes last because each move to the innermost place pushes the loops moved
      // earlier one place outward. For the same reason the blocking loops go in ascending order of
      // stride-1 references.
      if (memorder_can_be_innermost(rs.i)) memorder_make_innermost(rs.i);
    }
  }
  // Sorted only after the reordering, since positions have changed. The outermost unroll loop must
  // be u[0], because unroll takes the copies of the inner loops from its remainder.
  std::stable_sort(rs.u.begin(), rs.u.end(),
                   [](int32_t x, int32_t y) { return memorder().loop_position[x] < memorder().loop_position[y]; });
}

// Needs at least one unroll loop, as it reads u[0], and must follow order_loops, as it asks which
// loop now stands innermost.
int32_t unroll_amount() {
  int32_t v = 1, top = 0;
  for (int32_t k = 1; k <= rs.n; ++k) {
    v = std::max(v, lc(k).mem_vectors);
    top = std::max(top, unroll_limit(k));
  }
  // No loop of the nest allows an amount of 2, so the table need not be asked.
  if (top < 2) return 1;
  const int32_t levels = static_cast<int32_t>(rs.u.size());
  const int32_t amount = memalg2_table_amount(levels, !rs.b.empty(), v, memdata().mem_number_of_statements);
  const int32_t inner = memorder().position_loop[rs.n];
  return memalg2_adjust_amount(amount, levels, lc(rs.u[0]).mem_max_temporal_reuse_distance,
                               lc(inner).mem_missing_index_refs,
                               (cell(resolution_cells::int_fpregisters) + cell(resolution_cells::int_dpregisters)) / 2);
}

// The block size for a cache of c and a line of l; e follows the line.
int32_t block_size(int32_t c, int32_t l) {
  // Without a known cache or line the result is 1, which the caller takes as no blocking.
  if (l < 1 || c < 1) return 1;
  rs.e = memalg2_line_elements(l);
  std::vector<memalg2_sweep_loop> four;
  for (std::size_t q = 0; q < rs.candidates.size() && q < 4; ++q) {
    const int32_t k = rs.candidates[q];
    memalg2_sweep_loop loop{k, lc(k).mem_block_trip_count, lc(k).mem_loop_increment, {}};
    for (const vector_ref& v : rs.vec[k]) {
      memalg2_sweep_ref r{v.size, memdata_long_index_loops(v.expr, rs.e, false, false), {}};
      for (int32_t j = 1; j <= rs.n; ++j)
        if (expr_mentions_symbol(v.expr, lc(j).mem_loop_index_symbol, blk(j))) r.mentions.push_back(j);
      loop.refs.push_back(std::move(r));
    }
    four.push_back(std::move(loop));
  }
  // The limit is the side of a square of 8-byte elements that fills the cache: for 32 kilobytes it
  // is the root of 4096, which is 64.
  return memalg2_sweep_block(four, rs.b, c, rs.e, memalg2_isqrt(c * 128));
}

void strip_mine(int32_t s) {
  if (rs.b.empty() || s < 2) return;
  for (std::size_t q = 0; q < rs.b.size(); ++q) {
    const int32_t k = rs.b[q];
    const int32_t p = memorder_outermost_position(k), pos = memorder().loop_position[k];
    // A strip loop placed above other loops moves them in, as an interchange does.
    if (pos > p && memorder().order_fixed) continue;
    // A loop is stripped when its strip loop can go further out, or when it is already outermost
    // and other loops are blocked too. A lone blocking loop in the outermost place is left, since
    // cutting it into strips would not change the order of iterations.
    if (pos > p || (pos == 1 && (q > 0 || rs.b.size() > 1))) {
      block_record* cleanup = nullptr;
      blocking_strip_mine(blk(k), blk(memorder().position_loop[p]), conflict_block(k, s), cleanup, nullptr,
                          lc(k).mem_missing_index_refs > 0, false);
    }
  }
}

// Returns the leftover loop, or null if there is none. Callers pass false for interleave_allowed
// when they unroll such a leftover, which also sets the group size to 0.
block_record* unroll_one(int32_t k, block_record* loop, int32_t amount, bool interleave_allowed) {
  block_record* remainder = nullptr;
  const bool interleave = interleave_allowed && switch_block.interleave_mode != 0 && memorder_interleavable(k);
  unroll_statements(loop, amount, remainder, interleave, interleave_allowed ? switch_block.interleave_group_size : 0,
                    false);
  return remainder;
}

// Steps down the remainder nest and the loop positions together, so copy[j] is the leftover
// counterpart of loop j. The chain may end early; the loops not reached keep a null copy.
void record_copies(int32_t k, block_record* remainder) {
  block_record* c = remainder;
  for (int32_t p = memorder().loop_position[k]; p <= rs.n && c != nullptr; ++p, c = c->block_inner)
    rs.copy[memorder().position_loop[p]] = c;
}

void unroll(int32_t a) {
  const int32_t u1 = rs.u[0];
  bool any = false;
  int32_t amount = conflict_amount(u1, std::min(a, unroll_limit(u1)));
  if (amount >= 2) {
    block_record* r = unroll_one(u1, blk(u1), amount, true);
    record_copies(u1, r);
    any = true;
    if (rs.u.size() == 1 && (amount == 8 || amount == 16) && r != nullptr) unroll_one(u1, r, amount, false);
  }
  // The remainder of the first loop holds its own copies of the inner loops, so each further loop
  // is unrolled in the main nest and again in that copy.
  for (std::size_t q = 1; q < rs.u.size(); ++q) {
    const int32_t k = rs.u[q];
    amount = conflict_amount(k, std::min(a, unroll_limit(k)));
    if (amount <= 1) continue;
    unroll_one(k, blk(k), amount, true);
    if (rs.copy[k] != nullptr) unroll_one(k, rs.copy[k], amount, false);
    any = true;
  }
  // If the conflict check held every amount down to 1, the first loop is still unrolled, now by
  // the amount without that check.
  if (!any && (amount = std::min(a, unroll_limit(u1))) > 1) record_copies(u1, unroll_one(u1, blk(u1), amount, true));
}

}  // namespace

// Starts from v itself and averages x with v / x: 10 goes to 5, then 3, then 3 again, and stops.
// The sum is 64-bit because v / x + x passes the 32-bit range for the largest v.
int32_t memalg2_isqrt(int32_t v) {
  if (v <= 0) return 0;
  int64_t x = v;
  // The cap also ends runs that do not settle, such as v = 3, where the steps alternate between 2
  // and 1.
  for (int32_t step = 0; step < 21; ++step) {
    const int64_t y = (v / x + x) / 2;
    const bool done = (x > y ? x - y : y - x) < 1;
    x = y;
    if (done || x < 1) break;
  }
  return static_cast<int32_t>(x);
}

// Counts 8-byte elements, with a floor of 8: a line of 128 gives 16, one of 32 still gives 8.
int32_t memalg2_line_elements(int32_t l) { return std::max(l / 8, 8); }

bool memalg2_conflicting_extent(int32_t extent) {
  return extent >= 128 && extent <= 8192 && (extent & (extent - 1)) == 0;
}

int32_t memalg2_conflict_halving(const std::vector<int32_t>& extents, int32_t d, int32_t s, int32_t e) {
  // The range test on d keeps the read inside extents when a reference has more subscripts than
  // known dimensions. With extents {100, 1024}, d = 2 and e = 16, a size of 40 becomes 20 and one
  // of 24 becomes 16.
  if (d != 1 && d >= 1 && d <= static_cast<int32_t>(extents.size()) && memalg2_conflicting_extent(extents[d - 1]))
    return std::max(s / 2, e);
  return s;
}

int32_t memalg2_sweep_block(const std::vector<memalg2_sweep_loop>& candidates, std::vector<int32_t> blocking,
                            int32_t c, int32_t e, int32_t b) {
  std::array<int64_t, 3> total{};
  std::array<std::array<int64_t, 3>, mem_max_loops + 1> cost{};
  auto at = [&](int32_t loop) -> std::array<int64_t, 3>& {
    return cost[static_cast<std::size_t>(std::clamp(loop, 0, mem_max_loops))];
  };
  const std::size_t four = std::min<std::size_t>(4, candidates.size());
  for (std::size_t q = 0; q < four; ++q)
    for (const memalg2_sweep_ref& r : candidates[q].refs) {
      // Besides giving up on the model, this return keeps the index into the three-element sums
      // below in range.
      if (r.long_loops >= 3) return e;
      if (r.long_loops >= 1) {
        total[static_cast<std::size_t>(r.long_loops)] += r.size;
        at(candidates[q].loop)[static_cast<std::size_t>(r.long_loops)] += r.size;
      }
    }
  int64_t q2 = total[2] / 2, p = total[1], capacity = static_cast<int64_t>(c) * 1024;
  if (p == 0 && q2 == 0) return 1;
  std::vector<bool> taken(four, false);
  int32_t x = 99999;
  for (;;) {
    // The sums are 64-bit and are clamped here because the model takes 32-bit values; capacity can
    // fall below 0 after loops are taken out.
    x = memalg2_model_size(static_cast<int32_t>(std::min<int64_t>(p, 1 << 30)),
                           static_cast<int32_t>(std::min<int64_t>(q2, 1 << 30)),
                           static_cast<int32_t>(std::clamp<int64_t>(capacity, -(1 << 30), 1 << 30)));
    std::size_t found = four;
    for (std::size_t q = 0; q < four && found == four; ++q) {
      const int64_t t = candidates[q].trip, inc = candidates[q].increment;
      // A loop with a known trip count that is short against the block size is taken out of the
      // model, and its whole sweep is charged as a fixed cost.
      if (!taken[q] && t > 0 && 2 * t / 3 < x && (inc > e || inc * t < x)) found = q;
    }
    if (found == four) break;
    taken[found] = true;  // each candidate is taken out at most once, so the repetition ends
    const memalg2_sweep_loop& l = candidates[found];
    const int64_t t = l.trip;
    // Take one 8-byte reference along loops 1 and 2, listed under both, and 32 kilobytes: q2 is 8
    // and x is 64. If loop 1 has 30 trips, q2 drops to 0, p grows to 240, and the next x is 32768
    // / 240 = 136.
    q2 -= at(l.loop)[2];
    p += t * at(l.loop)[2];
    capacity -= t * at(l.loop)[1];
    for (const memalg2_sweep_ref& r : l.refs) {
      if (r.long_loops < 2) continue;
      for (int32_t j : r.mentions)
        if (j != l.loop) {
          // With one long loop fixed, the reference sweeps one loop fewer for the others but
          // brings t times the bytes, so a later removal of j must see the shifted cost.
          at(j)[static_cast<std::size_t>(r.long_loops)] -= r.size;
          at(j)[static_cast<std::size_t>(r.long_loops) - 1] += r.size * t;
        }
    }
    blocking.erase(std::remove(blocking.begin(), blocking.end(), l.loop), blocking.end());
    if (blocking.empty()) break;
  }
  return std::max(e, std::min(x, b));
}

// The amount applies at each level, so the copies of the body multiply: 3 at two levels makes 9, 2
// at three levels makes 8. One level with blocking, v = 2 and n = 1, gives 8.
int32_t memalg2_table_amount(int32_t levels, bool blocking, int32_t v, int32_t n) {
  if (levels >= 3) return v < 4 && n < 3 ? 2 : 1;
  if (levels == 2) return v <= 3 && n <= 2 ? 3 : v < 7 && n < 5 ? 2 : 1;
  if (!blocking) return v == 1 && n == 1 ? 1 : v <= 4 && n <= 2 ? 4 : v < 9 && n < 5 ? 2 : 1;
  return v <= 2 && n <= 1 ? 8 : v < 5 && n < 3 ? 4 : v < 9 && n < 5 ? 2 : 1;
}

// An amount of 4 with d = 4 rises to 5; an amount of 1 is not raised. Then m times the amount to
// the power of levels must fit the budget: m = 3, two levels and a budget of 24 bring 3 (27) down
// to 2 (12).
int32_t memalg2_adjust_amount(int32_t amount, int32_t levels, int32_t d, int32_t m, int32_t budget) {
  if (levels == 1 && d == amount && d + 1 < 2 * amount) amount = d + 1;
  auto power = [&](int64_t a) {
    int64_t r = m;
    for (int32_t q = 0; q < levels; ++q) r *= a;
    return r;
  };
  while (amount > 1 && power(amount) > budget) --amount;
  return std::max(amount, 1);
}

// With m = 4 and e = 8, 50 becomes 48, and 48 becomes 44 when lowering. The floor e is applied
// last, so a result raised to e need not be a multiple of m.
int32_t memalg2_round_block(int32_t s, int32_t m, bool lowering, int32_t e) {
  if (m < 1) m = 1;
  const bool multiple = s % m == 0;
  while (s % m != 0) --s;
  if (lowering && multiple) s -= m;
  return std::max(s, e);
}

// Solves q * x * x + p * x = capacity for x, or the linear form when q is 0. The value 99999 means
// that the model sets no bound. For p = 16, q = 8 and capacity 32768 the root is 1024 and x is 63.
int32_t memalg2_model_size(int32_t p, int32_t q, int32_t capacity) {
  if (q < 1) return p > 0 ? capacity / p : 99999;
  const int64_t disc = static_cast<int64_t>(p) * p + 4 * static_cast<int64_t>(q) * capacity;
  const int32_t r = memalg2_isqrt(static_cast<int32_t>(std::clamp<int64_t>(disc, 0, INT32_MAX)));
  int64_t x1 = (static_cast<int64_t>(r) - p) / (2 * static_cast<int64_t>(q));
  int64_t x2 = (-static_cast<int64_t>(r) - p) / (2 * static_cast<int64_t>(q));
  if (x1 < 1) x1 = 99999;
  if (x2 < 1) x2 = 99999;
  return static_cast<int32_t>(std::min(x1, x2));
}

void memmgmt_algorithm_two(block_record* outermost, block_record*) {
  rs = run_state{};
  rs.n = memdata().mem_number_of_loops;
  rs.c = cell(resolution_cells::int_cachesize);
  rs.l = cell(resolution_cells::int_cacheline);
  rs.e = memalg2_line_elements(rs.l);
  memorder_init();
  memorder_best_stride_1(rs.s1, rs.s2);
  memorder_best_reductions(rs.r1, rs.r2);
  rs.m = memorder_best_missing();
  for (int32_t k : rs.m)
    if (k != 0) memdata_non_1d_counts(k, rs.e);
  rs.a = memorder_best_non_1d_appearances();
  rs.f = memorder_best_non_1d_missing();
  choose_blocking();
  choose_innermost();
  choose_unroll();
  if (switch_block.vector_mode != 0 && rs.r1 != 0 && rs.i == rs.r1 && !rs.u.empty())
    blk(rs.i)->block_flags &= ~block_flag_vector_candidate;
  for (int32_t k = 1; k <= rs.n; ++k)
    for (expression_node* r : lc(k).mem_vector_ref_list) rs.vec[k].push_back(describe(r));
  if (!rs.u.empty() || !rs.b.empty()) nest_remove_marked_ifs(outermost);
  order_loops();
  // Settled before the block sizes, because the first-level size is rounded to a multiple of it; 1
  // leaves that rounding without a divisor to meet.
  const int32_t a = rs.u.empty() ? 1 : unroll_amount();
  if (!memdata().special_operator && !rs.b.empty()) {
    // The second-level cache, when larger, gives a second block size: its strip loops go
    // outside those of the first level.
    int32_t s1 = block_size(rs.c, rs.l), s2 = 0;
    const int32_t c2 = cell(resolution_cells::int_cachesize_2);
    if (c2 > rs.c) s2 = block_size(c2, cell(resolution_cells::int_cacheline_2));
    if (s1 > 1) s1 = memalg2_round_block(s1, a, true, rs.e);
    if (s2 > 1) {
      // Makes each second-level block hold whole first-level blocks: with a = 4, sizes 64 and 128
      // become 60 and 120. If both come out equal, the second level is dropped.
      s2 = memalg2_round_block(s2, s1, false, rs.e);
      if (s2 != s1) strip_mine(s2);
    }
    if (s1 > 1) strip_mine(s1);
  }
  if (!rs.u.empty()) unroll(a);
  rs = run_state{};
}

}  // namespace lor
