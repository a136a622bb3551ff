/*
 * Restructures one loop nest for registers and cache: it picks a loop to run innermost and up to
 * two loops to unroll, reorders the nest, then unrolls and strip-mines. The choices rest on counts
 * gathered beforehand in memdata(), namely stride-1 references, references that miss an index, and
 * reductions. The steps share the static record rs, so they must run in the order
 * memmgmt_algorithm_one gives them, one nest at a time. Loops are known by number, with 0 for
 * none; their current place in the nest is kept separately by the memorder functions, so a number
 * stays valid while loops move.
 */
#include "loops/memalg1.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/type_codes.hpp"
#include "loops/blocking.hpp"
#include "loops/memorder.hpp"
#include "loops/memory_management_data.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/unroll_statements.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

using resolution_cells::int_cacheline, resolution_cells::int_cachesize, resolution_cells::int_dpregisters,
    resolution_cells::int_fpregisters;
int32_t cell(int32_t i) { return option_cells.int_value[i]; }

const mem_loop_counts& lc(int32_t k) { return memdata().loops[static_cast<std::size_t>(k)]; }
block_record* blk(int32_t k) { return lc(k).mem_loop_block_number; }
int32_t limit_of(int32_t k) { return k == 0 ? 0 : static_cast<int32_t>(blk(k)->unroll); }
// The current place of loop k, which changes with every move; position n is the innermost.
int32_t pos(int32_t k) { return memorder().loop_position[k]; }
// Reductions per hundred statements, rounded down: 2 reductions in 3 statements give 66. A nest
// without statements gives 0.
int32_t percent(int32_t k) {
  const int32_t s = memdata().mem_number_of_statements;
  return s > 0 ? lc(k).mem_reductions * 100 / s : 0;
}
// A concurrent loop that carries a reduction is refused as the innermost loop.
bool qualifies(int32_t k) {
  const int32_t t = lc(k).mem_type_of_block;
  return (t != mem_block_concur && t != mem_block_con_vec) || lc(k).mem_reductions < 1;
}
// Loop 0 answers false, so an empty choice can be passed without a check.
bool cbi(int32_t k) { return k != 0 && memorder_can_be_innermost(k); }

// s1 and s2 are the best stride-1 loops, r1 and r2 the best reduction loops, u1 and u2 the loops
// to unroll. inner is the wanted innermost loop, alt its substitute, and final the one place_loops
// settles on. reached is the deepest position taken by a loop that move_outward moved.
struct run_state {
  int32_t n = 0, s1 = 0, s2 = 0, inner = 0, alt = 0, r1 = 0, r2 = 0, u1 = 0, u2 = 0, reached = 0, final = 0;
  bool two = false, perfected = false;
  int32_t amount1 = 1, amount2 = 1, strip = 1;
};
run_state rs;

void choose_innermost() {
  if (rs.s1 == 0 || memdata().all_equal || memdata().special_operator) return;
  // On equal stride-1 counts the loop with more missing-index references goes first. The swap
  // stays in rs, so choose_unroll sees the same order.
  if (rs.s2 != 0 && lc(rs.s2).mem_stride_1_refs == lc(rs.s1).mem_stride_1_refs &&
      lc(rs.s2).mem_missing_index_refs > lc(rs.s1).mem_missing_index_refs)
    std::swap(rs.s1, rs.s2);
  auto fits = [](int32_t k) { return k != 0 && qualifies(k) && memorder_can_be_innermost_kept(k); };
  rs.inner = fits(rs.s1) ? rs.s1 : fits(rs.s2) ? rs.s2 : 0;
  // A substitute is kept only when the first choice won; if s2 was taken, s1 has already failed
  // the test.
  if (rs.inner == rs.s1 && fits(rs.s2)) rs.alt = rs.s2;
}

void choose_unroll() {
  if (std::max(limit_of(rs.s1), limit_of(rs.s2)) <= 1) return;
  if (rs.r2 == 0) {
    if (percent(rs.r1) > 50 && cbi(rs.r1)) rs.u1 = rs.r1;
  } else {
    if (lc(rs.r1).mem_reductions == lc(rs.r2).mem_reductions &&
        lc(rs.r2).mem_missing_index_refs > lc(rs.r1).mem_missing_index_refs)
      std::swap(rs.r1, rs.r2);
    // The second reduction loop gets a chance only when the first has the share but may not be
    // innermost.
    if (percent(rs.r1) > 50) rs.u1 = cbi(rs.r1) ? rs.r1 : percent(rs.r2) >= 51 && cbi(rs.r2) ? rs.r2 : 0;
  }
  if (rs.u1 != 0) {
    const bool equal = rs.s2 != 0 && lc(rs.s2).mem_stride_1_refs == lc(rs.s1).mem_stride_1_refs;
    // A pair is tried only when the unrolled loop is also the best stride-1 loop; on a tie either
    // of the two will do.
    rs.two = (rs.s2 == 0 && rs.u1 == rs.s1) || (rs.s2 != 0 && !equal && rs.u1 == rs.s1) ||
             (equal && (rs.u1 == rs.s1 || rs.u1 == rs.s2));
  }
  if (rs.two) {
    memorder_four m = memorder_best_missing();
    // Takes u1 out of the candidates and closes the gap, so that the same loop is not picked
    // twice.
    if (m[0] == rs.u1) {
      m[0] = m[1];
      m[1] = m[2];
    } else if (m[1] == rs.u1) {
      m[1] = m[2];
    }
    // A concurrent loop gives way to the next candidate, and is used only if that one may not be
    // innermost.
    if (m[0] != 0 && lc(m[0]).mem_type_of_block == mem_block_concur && m[1] != 0) std::swap(m[0], m[1]);
    rs.u2 = cbi(m[0]) ? m[0] : cbi(m[1]) ? m[1] : 0;
  } else if (rs.u1 == rs.r1 && rs.r2 != 0 && percent(rs.r2) > 50 && cbi(rs.r2)) {
    rs.u2 = rs.r2;
  }
  if (rs.u2 == 0) rs.two = false;
}

void choose_without_reductions() {
  // The k >= 1 test matters for a single loop, where n - 1 is 0 and nothing is unrolled.
  auto serial_fit = [](int32_t k) { return k >= 1 && blk(k)->block_kind != block_kind_doall && cbi(k); };
  if (rs.s2 == 0)
    rs.u1 = serial_fit(rs.n - 1) ? rs.n - 1 : rs.n >= 3 && serial_fit(rs.n - 2) ? rs.n - 2 : 0;
  else if (cbi(rs.s2))
    rs.u1 = rs.s2;
}

// Runs at most once per nest, and before the first move, whether move_outward or the driver asks
// for it.
void perfect(block_record* outermost) {
  if (!rs.perfected) nest_remove_marked_ifs(outermost);
  rs.perfected = true;
}

// Moves out the loops that were not chosen: in nests deeper than three, those with no
// missing-index references and a deepest count of at least 3, then the remaining concurrent loops.
void move_outward(block_record* outermost) {
  std::vector<int32_t> list;
  auto skip = [](int32_t k) { return k == rs.inner || k == rs.u1 || k == rs.u2; };
  if (rs.n > 3)
    for (int32_t k = 1; k <= rs.n; ++k)
      if (!skip(k) && lc(k).mem_missing_index_refs == 0 && lc(k).mem_max_deepest >= 3) list.push_back(k);
  for (int32_t k = 1; k <= rs.n; ++k)
    if (!skip(k) && lc(k).mem_type_of_block == mem_block_concur &&
        std::find(list.begin(), list.end(), k) == list.end())
      list.push_back(k);
  if (list.empty()) return;
  std::vector<int32_t> key;
  for (int32_t k : list) key.push_back(memorder_outermost_position(k));
  // Selection from the back: the first largest key among 1..m goes to m.
  for (std::size_t m = list.size(); m >= 2; --m) {
    std::size_t at = 0;
    for (std::size_t q = 1; q < m; ++q)
      if (key[q] > key[at]) at = q;
    std::swap(key[at], key[m - 1]);
    std::swap(list[at], list[m - 1]);
  }
  perfect(outermost);
  for (int32_t k : list) {
    memorder_move_out_fully(k);
    rs.reached = std::max(rs.reached, pos(k));
  }
}

// The dependences are tested before every move; a loop that may not move stays.
bool make_innermost(int32_t k) { return cbi(k) && memorder_make_innermost(k); }

// False means only that the loop may not be innermost. A loop already at or outside its target
// stays put and still counts as placed. The target is sought after the position in reached, behind
// the loops moved out earlier.
bool try_unroll_loop(int32_t k) {
  if (!cbi(k)) return false;
  const int32_t target = memorder_outermost_position_after(rs.reached, k);
  if (target < pos(k)) memorder_move_out(k, target);
  return true;
}

void place_loops() {
  rs.final = rs.inner;
  if (rs.inner != 0) {
    // The wanted loop is already innermost and cannot move out, so strip_mine_pair would find the
    // loop itself at its outermost position and do nothing. The substitute takes its role, or none
    // does.
    if (pos(rs.inner) == rs.n && memorder_outermost_position(rs.inner) == rs.n) {
      rs.final = rs.alt;
      if (rs.alt != 0) make_innermost(rs.alt);
    } else if (pos(rs.inner) != rs.n) {
      make_innermost(rs.inner);
    }
  }
  if (rs.two) {
    if (rs.u1 != 0 && rs.u1 != rs.final && !try_unroll_loop(rs.u1)) rs.u1 = 0;
    if (rs.u2 != 0 && rs.u2 != rs.final && !try_unroll_loop(rs.u2)) rs.u2 = 0;
    // A single survivor must sit in u1, because amounts() and the driver read u2 == 0 as one loop
    // to unroll.
    if (rs.u1 == 0) std::swap(rs.u1, rs.u2);
    if (rs.u2 != 0 && rs.u2 == rs.final) std::swap(rs.u1, rs.u2);
  } else if (rs.u1 == 0 || rs.u1 == rs.final) {
    rs.u2 = 0;
  } else if (!try_unroll_loop(rs.u1)) {
    rs.u1 = rs.u2;
    rs.u2 = 0;
    if (rs.u1 != 0 && rs.u1 != rs.final && !try_unroll_loop(rs.u1)) rs.u1 = 0;
  }
}

// Register units of a reference by its type's size; cache units by the elements of a line.
void register_units(const expression_node* r, memalg1_units& u) {
  const int32_t size = type_size(r->type);
  if (size <= 4) {
    u.single += 1;
  } else if (size <= 8) {
    // An eight-byte complex value takes two single registers, not one double.
    if (r->type >= type_complex_float && r->type <= type_complex_long_double)
      u.single += 2;
    else
      u.dbl += 1;
  } else {
    u.dbl += 2;
  }
}
void cache_units(const expression_node* r, bool stride_1, memalg1_units& u) {
  const int32_t size = std::max(type_size(r->type), 1);
  const int32_t line = cell(int_cacheline);
  // A reference without stride 1 is charged a whole line: with a 64-byte line, an 8-byte element
  // counts as 8 doubles, but as 1 with stride 1. The lower bound of 1 on size prevents a division
  // by zero.
  const int32_t n = size <= line && !stride_1 ? line / size : 1;
  if (size <= 4)
    u.single += n;
  else if (size <= 8)
    u.dbl += n;
  else
    u.dbl += 2 * n;
}

// Sorts the innermost loop's references by which unrolled indexes they mention, since unrolling
// multiplies only those. It must follow place_loops, as it reads the loop now at position n.
void amounts() {
  const int32_t l = memorder().position_loop[rs.n];
  const mem_loop_counts& inner = lc(l);
  std::array<memalg1_units, 4> miss{}, vec{};  // neither, u1 only, u2 only, both
  auto cls = [](const expression_node* r) {
    const bool a = rs.u1 != 0 && expr_mentions_symbol(r, lc(rs.u1).mem_loop_index_symbol, blk(rs.u1));
    const bool b = rs.u2 != 0 && expr_mentions_symbol(r, lc(rs.u2).mem_loop_index_symbol, blk(rs.u2));
    return a && b ? 3 : a ? 1 : b ? 2 : 0;
  };
  for (const expression_node* r : inner.mem_missing_index_ref_list) register_units(r, miss[cls(r)]);
  for (const expression_node* r : inner.mem_vector_ref_list) {
    const bool s1 = std::find(inner.mem_stride_1_ref_list.begin(), inner.mem_stride_1_ref_list.end(), r) !=
                    inner.mem_stride_1_ref_list.end();
    cache_units(r, s1, vec[cls(r)]);
  }
  const bool few_doubles = vec[1].dbl + vec[2].dbl + vec[3].dbl < 1;
  const int32_t regs = cell(int_fpregisters) + cell(int_dpregisters);
  if (rs.u1 == 0 || rs.u2 == 0) {
    int32_t limit = regs / 3;
    if (rs.u1 != 0) limit = std::min(limit, limit_of(rs.u1));
    memalg1_unroll_and_strip(miss[0], miss[1], vec[0], vec[1], limit, rs.amount1, rs.strip);
  } else {
    rs.amount1 = memalg1_two_loop_amount(cell(int_cacheline));
    // With the first amount fixed, its copies are folded into the classes without u1, leaving a
    // one-loop problem for u2. For amount1 4, one double that mentions both indexes adds 4 to the
    // u2 class.
    for (auto* c : {&miss, &vec}) {
      (*c)[0].single += (*c)[1].single * rs.amount1;
      (*c)[0].dbl += (*c)[1].dbl * rs.amount1;
      (*c)[2].single += (*c)[3].single * rs.amount1;
      (*c)[2].dbl += (*c)[3].dbl * rs.amount1;
    }
    const int32_t limit = std::min(regs / 4, std::min(limit_of(rs.u1), limit_of(rs.u2)));
    memalg1_unroll_and_strip(miss[0], miss[2], vec[0], vec[2], limit, rs.amount2, rs.strip);
  }
  if (rs.final != 0 && lc(rs.final).mem_type_of_block == mem_block_concur) {
    const int32_t line = cell(int_cacheline);
    const int32_t base = few_doubles ? line / 4 : line / 8;
    const mem_loop_counts& f = lc(rs.final);
    // The trip count comes from the counts, else from the block word; -1 marks it as unknown.
    const int32_t trip = f.mem_block_trip_count >= 1 ? f.mem_block_trip_count
                         : blk(rs.final)->block_number_word >= 1 ? blk(rs.final)->block_number_word
                                                                 : -1;
    rs.strip = memalg1_concurrent_strip(trip, option_cells.int_value[resolution_cells::int_processors], base, rs.strip);
  }
}

void strip_mine_pair(int32_t k) {
  if (k == 0) return;
  // The strip loop goes to the outermost position k may reach; if k is already there, nothing is
  // stripped.
  const int32_t p = memorder_outermost_position(k);
  const int32_t at = memorder().position_loop[p];
  // The strip loop goes above the loop at p and moves it in, as an interchange does.
  if (at == 0 || at == k || memorder().order_fixed) return;
  block_record* cleanup = nullptr;
  blocking_strip_mine(blk(k), blk(at), rs.strip, cleanup, nullptr, false, false);
}

void unroll_loop(int32_t k, int32_t amount) {
  if (k == 0) return;
  block_record* remainder = nullptr;
  const bool interleave = switch_block.interleave_mode != 0 && memorder_interleavable(k);
  unroll_statements(blk(k), amount, remainder, interleave, switch_block.interleave_group_size, false);
}

}  // namespace

// A cache size of 32 gives 65536 / 3 / 4 / 25 = 218; a size of 128 would give 873 and is held to
// 500.
int32_t memalg1_strip_cap(int32_t cache_size) { return std::min(cache_size * 2048 / 3 / 4 / 25, 500); }
int32_t memalg1_two_loop_amount(int32_t line) { return std::min(4, std::max(2, line / 4)); }

// Shares the trips among the processors, then halves until the strip fits. With 1000 trips, 4
// processors, base 8 and strip 100, it goes 250, 125, 62. The base is a floor and wins even over a
// smaller strip.
int32_t memalg1_concurrent_strip(int32_t trip, int32_t processors, int32_t base, int32_t strip) {
  if (processors < 1) processors = 4;
  int32_t s = trip < 1 ? base * 2 : trip / processors;
  while (s > strip) s /= 2;
  return std::max(s, base);
}

// a and c are the register and cache units that stay fixed; b and d are those added by each
// unrolled copy. The amount is what the free registers of both kinds allow, at least 1 but never
// above limit.
void memalg1_unroll_and_strip(const memalg1_units& a, const memalg1_units& b, const memalg1_units& c,
                              const memalg1_units& d, int32_t limit, int32_t& amount, int32_t& strip) {
  const int32_t cache = cell(int_cachesize);
  const int32_t cap = memalg1_strip_cap(cache);
  int32_t x = cell(int_fpregisters) - a.single;
  if (b.single > 0) x /= b.single;
  int32_t y = cell(int_dpregisters) - a.dbl;
  if (b.dbl > 0) y /= b.dbl;
  amount = std::min(std::min(std::max(x, 1), std::max(y, 1)), limit);
  strip = 1;
  if (cap <= 0) return;
  int64_t space = static_cast<int64_t>(cache) * 2048 / 3 - (c.dbl * 8 + c.single * 4);
  const int64_t per = d.dbl * 8 + d.single * 4;
  if (per > 0) space /= per;
  // Gives up copies until the strip reaches the cap. With cache size 8 the cap is 54; if c is
  // empty and d holds 8 doubles, space is 5461 / 64 = 85, so amounts 4, 3, 2 give 21, 28, 42 and
  // amount 1 gives 85. At amount 1 the strip is taken even if below the cap.
  while (amount >= 1) {
    strip = static_cast<int32_t>(space / amount);
    if (strip >= cap || amount < 2) break;
    --amount;
  }
}

void memmgmt_algorithm_one(block_record* outermost, block_record*) {
  rs = run_state{};
  rs.n = memdata().mem_number_of_loops;
  memorder_init();
  memorder_best_stride_1(rs.s1, rs.s2);
  choose_innermost();
  memorder_best_reductions(rs.r1, rs.r2);
  if (rs.r1 != 0)
    choose_unroll();
  else
    choose_without_reductions();
  move_outward(outermost);
  if (rs.u1 != 0 || rs.inner != 0) perfect(outermost);
  place_loops();
  amounts();
  strip_mine_pair(rs.final);
  if (rs.u2 == 0) {
    unroll_loop(rs.u1, rs.amount1);
  } else {
    // The outer loop of the pair is unrolled first, so u1 must be the deeper one; the amounts are
    // swapped along with the loops they were computed for.
    if (pos(rs.u2) > pos(rs.u1)) {
      std::swap(rs.u1, rs.u2);
      std::swap(rs.amount1, rs.amount2);
    }
    unroll_loop(rs.u2, rs.amount2);
    unroll_loop(rs.u1, rs.amount1);
  }
  rs = run_state{};
}

}  // namespace lor
