// Loop-nest facts of the pair under test: level blocks, loop records with their forms, and the
// shared services of the subscript tests.
#include "dependence/pair_nest_facts.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "symbolic/oracle.hpp"

namespace lor {
namespace {

// Keeps one pair of level tables and a set of loop records that outlives single pairs. Setting up
// a pair fills the tables from the two innermost blocks, finds the shared levels and builds the
// loop records still lacking; each record turns the loop header's bounds into forms and derives a
// trip form from them. The gcd stands alone, but the normaliser reads these records, and the
// refuter reads the tables too, so both need a set-up first. Lookups hand out pointers that stay
// good only until a record is rebuilt or the records are released.
struct nest_facts_state {
  bool initialised = false;
  dependence_pair_levels pair;
  // The loop records by block number (index number + 2).
  std::vector<std::unique_ptr<loop_bound_record>> records;
};
nest_facts_state st;

bool fits32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Stores the value; false (the field unchanged) when it lies outside 32 bits.
bool store32(int32_t& field, int64_t value) {
  if (!fits32(value)) return false;
  field = static_cast<int32_t>(value);
  return true;
}

// No form: flags 0 (a fresh subscript form would read as the constant 0).
void clear_form(subscript_form& f) {
  f = subscript_form{};
  f.flags = 0;
}

int32_t region_level() { return dep_graph().region_level; }

// The symbolic part of a difference u - l: false for two different terms.
bool symbolic_difference(const subscript_forms_entry& u, const subscript_forms_entry& l, int64_t& coefficient, int32_t& term) {
  // A symbol with count 0 is treated as no symbol. Terms of the same symbol subtract, and when
  // they cancel the term comes back as 0, so a nonzero term goes with a nonzero coefficient: 3n -
  // n gives 2 and n, n - n gives 0 and 0.
  if (l.symbol == 0 || l.symbol_count == 0) {
    coefficient = u.symbol != 0 ? u.symbol_count : 0;
    term = coefficient != 0 ? u.symbol : 0;
    return true;
  }
  if (u.symbol == 0 || u.symbol_count == 0) {
    coefficient = -int64_t{l.symbol_count};
    term = l.symbol;
    return true;
  }
  if (u.symbol != l.symbol) return false;
  coefficient = int64_t{u.symbol_count} - l.symbol_count;
  term = coefficient != 0 ? u.symbol : 0;
  return true;
}


// The value opposite means a loop's bounds speak about the same symbols without proving the claim;
// dep_relation_refuted then answers "not refuted" without asking the oracle.
enum class proof { none, proved, opposite };

// p > q (or p >= q when weak) from the bounds of a common loop that runs at least once.
proof prove_symbols(int32_t p, int32_t q, bool weak) {
  bool opposite = false;
  for (int32_t l = 1; l <= st.pair.common_levels && l <= dep_form_top_level; ++l) {
    const loop_bound_record* r = loop_bound_record_of(st.pair.first_levels[l]);
    if (r == nullptr || r->step.flags != subscript_forms_fresh) continue;
    const int64_t s = r->step.entries[0].constant;
    // Both bounds must be a lone symbol plus a constant at entry 0, and the step a known nonzero
    // constant, because its sign decides which bound is the larger one.
    if (s == 0 || r->lower.flags != 13 || r->upper.flags != 13) continue;
    const subscript_forms_entry& hi = (s > 0 ? r->upper : r->lower).entries[0];
    const subscript_forms_entry& lo = (s > 0 ? r->lower : r->upper).entries[0];
    if (hi.symbol_count != 1 || lo.symbol_count != 1) continue;
    // hi >= lo: X + cX >= Y + cY, so X - Y >= cY - cX.
    const int32_t x = hi.symbol;
    const int32_t y = lo.symbol;
    const int64_t d = int64_t{lo.constant} - hi.constant;
    // For a loop from m to n by 1, d is 0, which proves n >= m but not n > m. Starting at m + 1
    // makes d 1 and proves the strict form as well.
    if (x == p && y == q && (weak ? d >= 0 : d > 0)) return proof::proved;
    // The scan goes on after this mark, since a loop further in may still prove the claim
    // outright.
    if (x == q || y == p) opposite = true;
  }
  return opposite ? proof::opposite : proof::none;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division in C++ truncates toward zero, so an inexact quotient of operands with different signs
  // is one too high: -7 / 2 gives -3 and is lowered to -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// a > c (greater) or a < c from the trip counts of the common loops: a loop that runs at least
// once has C + K*T >= 1.
proof prove_constant(int32_t a, int64_t c, bool greater) {
  bool opposite = false;
  for (int32_t l = 1; l <= st.pair.common_levels && l <= dep_form_top_level; ++l) {
    const loop_bound_record* r = loop_bound_record_of(st.pair.first_levels[l]);
    if (r == nullptr || r->trip.flags != 13) continue;
    const subscript_forms_entry& e = r->trip.entries[0];
    const int64_t k = e.symbol_count;
    if (k == 0 || e.symbol != a) continue;
    const int64_t rest = 1 - int64_t{e.constant};
    if (k > 0) {  // a >= ceil((1 - C) / K)
      // A trip count of n has C = 0 and K = 1, so low is 1 and n > 0 is proved.
      const int64_t low = ceil_div(rest, k);
      if (greater && low > c) return proof::proved;
      if (!greater) opposite = true;
    } else {  // a <= floor((1 - C) / K)
      // A trip count of 10 - n has C = 10 and K = -1, so high is -9 / -1 = 9 and n < 10 is proved.
      const int64_t high = floor_div(rest, k);
      if (!greater && high < c) return proof::proved;
      if (greater) opposite = true;
    }
  }
  return opposite ? proof::opposite : proof::none;
}

}  // namespace

dependence_pair_levels& dep_pair_levels() { return st.pair; }

// Loop records are left in place here; dep_pair_nest_release and the module reset are what drop
// them.
void pair_nest_facts_module_init() {
  st.initialised = true;
  st.pair = dependence_pair_levels{};
}

bool pair_nest_facts_initialised() { return st.initialised; }

void pair_nest_facts_module_reset() { st = nest_facts_state{}; }

void dep_pair_nest_release() {
  st.records.clear();
  st.pair = dependence_pair_levels{};
}

// Only the active mark falls, so the level tables and the common level can still be read, while
// dep_pair_stop_block answers nil.
void dep_pair_nest_clear() { st.pair.active = false; }

void dep_pair_nest_setup(block_record* block1, block_record* block2) {
  dependence_pair_levels& p = st.pair;
  p = dependence_pair_levels{};
  p.active = true;
  p.first_depth = block1 != nullptr ? std::min(block1->block_depth, dep_form_top_level) : 0;
  p.second_depth = block2 != nullptr ? std::min(block2->block_depth, dep_form_top_level) : 0;
  for (int side = 0; side < 2; ++side) {
    block_record** levels = side == 0 ? p.first_levels : p.second_levels;
    for (block_record* b = side == 0 ? block1 : block2; b != nullptr; b = b->block_outer) {
      // Blocks deeper than the tables reach are passed over while the walk continues outward,
      // which matches the clamped depths above.
      if (b->block_depth >= 0 && b->block_depth <= dep_form_top_level) levels[b->block_depth] = b;
      if (b->block_depth <= 0) break;
    }
  }
  const dependence_graph_globals& g = dep_graph();
  // When the region has an end block, both references get the region's first block at its level.
  // Without this, references in two sibling loops would differ there and the search for common
  // levels would stop further out.
  if (g.end_block != nullptr && g.region != nullptr && p.first_depth > 0 && p.second_depth > 0 &&
      g.region_level >= 0 && g.region_level <= dep_form_top_level) {
    p.first_levels[g.region_level] = g.region;
    p.second_levels[g.region_level] = g.region;
  }
  // The search runs from the innermost level outward, so the first level where both sides hold the
  // same block is the deepest shared loop.
  int32_t common = std::min(p.first_depth, p.second_depth);
  while (common > 0 && p.first_levels[common] != p.second_levels[common]) --common;
  p.common_levels = common;
  p.deepest_level = std::max(p.first_depth, p.second_depth);
  // Existing records are reused from earlier pairs. The second side starts below the common levels
  // because those blocks were covered by the first side.
  for (int32_t l = 1; l <= p.first_depth; ++l)
    if (p.first_levels[l] != nullptr && loop_bound_record_of(p.first_levels[l]) == nullptr)
      dep_make_loop_bound_record(p.first_levels[l], 1);
  for (int32_t l = common + 1; l <= p.second_depth; ++l)
    if (p.second_levels[l] != nullptr && loop_bound_record_of(p.second_levels[l]) == nullptr)
      dep_make_loop_bound_record(p.second_levels[l], 2);
  p.outside_levels = std::max(0, (g.region != nullptr ? g.region->block_depth : 0) - 1);
  // The common nest as the arc builder reads it.
  dependence_pair_nest& nest = dep_graph().pair;
  nest = dependence_pair_nest{};
  nest.common = common;
  for (int32_t l = 1; l <= dep_form_top_level; ++l)
    nest.loops[l] = l <= p.first_depth ? p.first_levels[l] : (l <= p.second_depth ? p.second_levels[l] : nullptr);
}

loop_bound_record* loop_bound_record_of(const block_record* block) {
  // The tables may hold nil at a level, so nil is accepted here and gives no record.
  if (block == nullptr) return nullptr;
  const int32_t number = block_ptr_to_num(block, true);
  const int64_t index = int64_t{number} + 2;
  if (number < 0 || index >= static_cast<int64_t>(st.records.size())) return nullptr;
  return st.records[static_cast<std::size_t>(index)].get();
}

loop_bound_record* dep_make_loop_bound_record(block_record* block, int32_t mode) {
  const int32_t number = block_ptr_to_num(block, true);
  if (block == nullptr || number < 0) return nullptr;
  const std::size_t index = static_cast<std::size_t>(number) + 2;
  // The table grows to the unit's block count at once, so later blocks seldom resize it. Records
  // sit behind pointers and do not move when it grows.
  if (st.records.size() <= index)
    st.records.resize(std::max<std::size_t>(index + 1, static_cast<std::size_t>(current_unit_globals.block_count) + 3));
  // An earlier record of this block is destroyed here, so a pointer to it must not be held across
  // this call.
  st.records[index] = std::make_unique<loop_bound_record>();
  loop_bound_record& r = *st.records[index];
  const int32_t kind = block->block_kind;
  // These kinds get no bounds: flags of 0 make the proofs, the normaliser and the trip form skip
  // them.
  if (kind == block_kind_while || kind == block_kind_box || kind == block_kind_region) {
    r.lower.flags = r.upper.flags = r.step.flags = r.trip.flags = 0;
    r.constant_step = 0;
    return &r;
  }
  const statement_record* header = block->block_first;
  // The header's expression is a chain of cells linked through their right operands, each naming
  // by its operation the bound it carries.
  for (expression_node* cell = header != nullptr ? header->stmt_expression : nullptr; cell != nullptr;) {
    const int32_t op = cell->type_of_operation;
    // The bound forms hang on the cells of the headers inside the graph's region only.
    expression_node* index = dep_item_of_statement(header) >= 1 ? cell->scratch0.node() : nullptr;
    if (op == op_do_initial) {
      r.lower_index = index;
      dep_form_of_index_expression(index, r.lower, mode);
    } else if (op == op_do_limit) {
      r.upper_index = index;
      dep_form_of_index_expression(index, r.upper, mode);
    } else if (op == op_do_step) {
      r.step_index = index;
      dep_form_of_index_expression(index, r.step, mode);
    }
    if (!op_has_right(op)) break;
    cell = cell->right_node();
  }
  // A step index that is nil or a marker counts as the constant 1.
  if (!indexexpr_valid(r.step_index)) {
    clear_form(r.step);
    r.step.flags = subscript_forms_fresh;
    r.step.entries[0].constant = 1;
    r.constant_step = 1;
  } else {
    // A step that is not a plain constant also leaves 1 here, but dep_make_trip_form checks the
    // step's flags first and derives no trip count from that 1.
    r.constant_step = r.step.flags == subscript_forms_fresh ? r.step.entries[0].constant : 1;
  }
  dep_make_trip_form(r);
  return &r;
}

void dep_form_of_index_expression(const expression_node* index, subscript_form& form, int32_t /*mode*/) {
  form = subscript_form{};
  if (!indexexpr_valid(index)) {
    clear_form(form);
    return;
  }
  // The bound's form is read as a subscript's is, level term by level term.
  subscript_forms_add_expression(const_cast<expression_node*>(index), form, 1);
}

// Past the one-level shortcut, a valid term found after a level with a symbolic part means no
// single level exists. A level at or inside the region also gives -1, which steers
// dep_make_trip_form to its entry-by-entry branch.
int32_t pair_nest_facts_varyingnest(const subscript_form& form) {
  const int32_t region = region_level();
  if (form.lowest == form.highest && form.lowest < region) return form.lowest;
  int32_t taken = -1;
  if (form.lowest != subscript_forms_no_level)
    for (int32_t l = std::max(0, form.lowest); l <= form.highest && l <= dep_form_top_level; ++l) {
      const subscript_forms_entry& e = form.entries[static_cast<std::size_t>(l)];
      if (!indexexpr_valid(e.term)) continue;
      if (taken >= 0) return -1;
      if (e.symbol_count != 0) taken = l;
    }
  return taken >= 0 && taken < region ? taken : -1;
}

// The count is (upper - lower) / step + 1. Flags stay 0 when the step is not a nonzero constant,
// the symbols do not combine, a needed division is inexact or a value leaves 32 bits.
void dep_make_trip_form(loop_bound_record& r) {
  subscript_form& t = r.trip;
  clear_form(t);
  const int64_t s = r.constant_step;
  if (r.step.flags != subscript_forms_fresh || s == 0) return;
  const subscript_form& up = r.upper;
  const subscript_form& lo = r.lower;
  const int32_t v = pair_nest_facts_varyingnest(up);
  const int32_t w = pair_nest_facts_varyingnest(lo);
  if (v >= 0 && w >= 0 && (up.flags & lo.flags & 13) == 13) {
    t.flags = subscript_forms_fresh;
    int64_t c = int64_t{up.entries[0].constant} - lo.entries[0].constant;
    int64_t k = 0;
    int32_t term = 0;
    if (!symbolic_difference(up.entries[static_cast<std::size_t>(v)], lo.entries[static_cast<std::size_t>(w)], k, term)) {
      t.flags = 0;
      return;
    }
    if (c == 0 && k == 0 && term == 0) {
      t.flags &= ~subscript_forms_analysable;
      t.entries[0].flags |= 2;
    }
    if (k != 0) {
      t.flags &= ~subscript_forms_no_symbolic;
      // With a symbol present, each part must divide exactly, or the quotient is not linear. From
      // 2 to 2n by 2, c = -2 and k = 2 give constant 0 and coefficient 1, a count of n.
      if (c % s != 0 || k % s != 0) {
        t.flags = 0;
        return;
      }
      c = c / s + 1;
      k /= s;
    } else {
      // Without a symbol truncation is right: from 1 to 10 by 2, 9 / 2 + 1 = 5 iterations.
      c = c / s + 1;
    }
    if (!store32(t.entries[0].constant, c) || !store32(t.entries[0].symbol_count, k)) {
      clear_form(t);
      return;
    }
    t.entries[0].symbol = k != 0 ? term : 0;
  } else if ((up.flags & lo.flags & 9) == 9) {
    t.flags = subscript_forms_fresh;
    const int32_t last = std::min(dep_form_top_level, std::max(up.highest, lo.highest));
    // Bounds that vary with outer loops are subtracted level by level. For an inner loop from i to
    // 10 by 1, entry 0 becomes 10 + 1 = 11 and the level of i gets -1, a count of 11 - i.
    for (int32_t l = 0; l <= last; ++l) {
      const std::size_t at = static_cast<std::size_t>(l);
      subscript_forms_entry& e = t.entries[at];
      int64_t ec = int64_t{up.entries[at].constant} - lo.entries[at].constant;
      int64_t ek = 0;
      if (!symbolic_difference(up.entries[at], lo.entries[at], ek, e.symbol)) {
        clear_form(t);
        return;
      }
      if (ek != 0) t.flags &= ~subscript_forms_no_symbolic;
      if (l > 0 && (ec != 0 || ek != 0)) {
        t.flags &= ~subscript_forms_no_region_term;
        t.highest = l;
        if (t.lowest == subscript_forms_no_level) t.lowest = l;
      }
      if (s == -1) {
        ec = -ec;
        ek = -ek;
      } else if (s != 1) {
        if (ec % s != 0 || ek % s != 0) {
          clear_form(t);
          return;
        }
        ec /= s;
        ek /= s;
      }
      // The extra iteration belongs to the constant term alone; adding it at a loop level would
      // change that index's coefficient.
      if (l == 0) ec += 1;
      if (!store32(e.constant, ec) || !store32(e.symbol_count, ek)) {
        clear_form(t);
        return;
      }
    }
  }
}

// For a = 6 and b = 4 the remainders run 6, 4, 2, 0 and give g = 2, x = 1, y = 1, as 6 - 4 = 2.
// Two zeros succeed with g = 0, so a caller must test g before dividing by it.
bool dep_extended_gcd(int64_t a, int64_t b, int64_t& g, int64_t& x, int64_t& y) {
  g = x = y = 0;
  if (!fits32(a) || !fits32(b)) return false;
  const int64_t sa = a > 0 ? 1 : (a < 0 ? -1 : 0);
  const int64_t sb = b > 0 ? 1 : (b < 0 ? -1 : 0);
  if (a == 0) {
    g = b < 0 ? -b : b;
    y = -sb;
  } else if (b == 0) {
    g = a < 0 ? -a : a;
    x = sa;
  } else {
    // Euclid on |a|, |b|: r = |a| s + |b| t along the remainder sequence.
    int64_t r0 = a < 0 ? -a : a, r1 = b < 0 ? -b : b;
    int64_t s0 = 1, s1 = 0, t0 = 0, t1 = 1;
    while (r1 != 0) {
      const int64_t q = r0 / r1;
      const int64_t r2 = r0 - q * r1, s2 = s0 - q * s1, t2 = t0 - q * t1;
      r0 = r1, r1 = r2, s0 = s1, s1 = s2, t0 = t1, t1 = t2;
    }
    g = r0;
    x = sa * s0;   // a x = |a| s
    y = -sb * t0;  // -b y = |b| t
  }
  // The magnitude of the lowest 32-bit value does not fit: a = -2147483648 with b = 0 would need g
  // = 2147483648, so it fails.
  if (!fits32(g) || !fits32(x) || !fits32(y)) {
    g = x = y = 0;
    return false;
  }
  return true;
}

// Rewrites an entry that counts in the loop index into one that counts iterations, using index =
// lower + step * counter. With coefficient 3, lower bound 2 and step 4, 3i becomes 12 per
// iteration and adds 6 to the constant entry.
bool dep_normalise_level_entries(subscript_forms_entry& e1, subscript_forms_entry& e2, subscript_forms_entry& k1, subscript_forms_entry& k2, int32_t block_number) {
  if (e1.flags == e2.flags) return true;
  // A zero entry means the same in either form, so it simply takes the other's flags.
  if (e1.constant == 0 && e1.symbol_count == 0) {
    e1.flags = e2.flags;
    return true;
  }
  if (e2.constant == 0 && e2.symbol_count == 0) {
    e2.flags = e1.flags;
    return true;
  }
  if (e1.trip_loop != nullptr || e2.trip_loop != nullptr) return false;
  const loop_bound_record* r = loop_bound_record_of(block_num_to_ptr(block_number, true));
  if (r == nullptr || r->step.flags != subscript_forms_fresh) return false;
  const subscript_form& lower = r->lower;
  // Only a lower bound whose terms all sit at entry 0 is read from that entry.
  if ((lower.flags & (subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip)) !=
          (subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip) ||
      lower.highest != 0)
    return false;
  const int64_t s = r->step.entries[0].constant;
  const bool first = (e1.flags & subscript_forms_entry_counter) == 0;
  subscript_forms_entry& e = first ? e1 : e2;
  subscript_forms_entry& k = first ? k1 : k2;
  const subscript_forms_entry& lo = lower.entries[0];
  // The work is done on copies, so a refusal or an overflow below leaves the caller's entries
  // unchanged.
  subscript_forms_entry ne = e, nk = k;
  int64_t kc = k.constant, kk = k.symbol_count;
  if (lo.symbol_count != 0) {
    // A symbolic coefficient times a symbolic lower bound is no linear term.
    if (e.symbol_count != 0) return false;
    if (k.symbol != 0 && k.symbol != lo.symbol) return false;
    nk.symbol = lo.symbol;
    kc += int64_t{lo.constant} * e.constant;
    kk += int64_t{lo.symbol_count} * e.constant;
  } else {
    if (e.symbol != 0 && k.symbol != 0 && e.symbol != k.symbol) return false;
    if (e.symbol != 0) nk.symbol = e.symbol;
    // With a constant lower bound of 5, the coefficient 2 + 3m adds 10 to the constant and 15m to
    // the symbolic part, which can hold one symbol only.
    kc += int64_t{lo.constant} * e.constant;
    kk += int64_t{lo.constant} * e.symbol_count;
  }
  ne.flags |= subscript_forms_entry_counter;
  if (!store32(ne.constant, s * e.constant) || !store32(ne.symbol_count, s * e.symbol_count) ||
      !store32(nk.constant, kc) || !store32(nk.symbol_count, kk))
    return false;
  e = ne;
  k = nk;
  return true;
}

bool dep_relation_refuted(int32_t a, int32_t relation, int32_t c, int32_t b, bool questions) {
  proof p = proof::none;
  // A proof outranks an opposite mark, whichever comes first.
  auto attempt = [&](proof q) {
    if (q == proof::proved) p = proof::proved;
    else if (q == proof::opposite && p == proof::none) p = proof::opposite;
    return p == proof::proved;
  };
  const int64_t c64 = c;
  switch (relation) {
    case op_lt:  // refuted by a >= b, or a >= c
      // Over integers a >= c is a > c - 1; the subtraction is done in 64 bits, so the lowest c
      // does not wrap.
      if (b != 0) attempt(prove_symbols(a, b, true));
      else attempt(prove_constant(a, c64 - 1, true));
      break;
    case op_le:
      attempt(b != 0 ? prove_symbols(a, b, false) : prove_constant(a, c64, true));
      break;
    case op_eq:
      if (b != 0) {
        // Equality falls to a strict order either way. For a loop from m to n by 1, neither n > m
        // nor m > n is proved for n = m, and the second try returns opposite, so the relation
        // stands.
        if (!attempt(prove_symbols(a, b, false))) attempt(prove_symbols(b, a, false));
      } else if (!attempt(prove_constant(a, c64, true))) {
        attempt(prove_constant(a, c64, false));
      }
      break;
    case op_gt:  // refuted by a <= b, or a <= c
      if (b != 0) attempt(prove_symbols(b, a, true));
      else attempt(prove_constant(a, c64 + 1, false));
      break;
    case op_ge:
      attempt(b != 0 ? prove_symbols(b, a, false) : prove_constant(a, c64, false));
      break;
    default: break;  // "!=": the bounds prove nothing
  }
  if (p == proof::proved) return true;
  if (p == proof::opposite) return false;
  block_record* block = dep_graph().region != nullptr ? dep_graph().region : current_unit_globals.root_block;
  // The oracle is asked whether the relation can hold, so its answer is negated.
  if (b != 0) return !oracle_canscalar_pair(a, relation, b, block, questions);
  return !oracle_canscalar_const(a, relation, c, block, questions);
}

int32_t dep_pair_common_level() { return st.pair.common_levels; }

block_record* dep_pair_stop_block() {
  if (!st.pair.active) return nullptr;
  // Without a region, level 0 is looked up, which may itself be nil.
  const int32_t level = dep_graph().region != nullptr ? dep_graph().region->block_depth : 0;
  return level >= 0 && level <= dep_form_top_level ? st.pair.first_levels[level] : nullptr;
}

}  // namespace lor
