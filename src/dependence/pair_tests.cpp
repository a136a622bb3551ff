// The pair tests: each matched position of a reference pair classified by the loop indices it
// involves and tested; the per-level directions and distances of a pair.
#include "dependence/pair_tests.hpp"

#include <algorithm>
#include <span>
#include <cstdlib>
#include <vector>

#include "dependence/arc_builder.hpp"
#include "dependence/atom_piles.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/exact_equation.hpp"
#include "dependence/gcd_bounds.hpp"
#include "dependence/multi_index.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_setup.hpp"
#include "dependence/range_disjointness.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/single_index_tests.hpp"
#include "dependence/two_index_tests.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

struct pair_tests_state {
  std::uint32_t last_directions = 0;
  // The vectors of the last pair answered with several (rows loaded from memory); empty when the
  // range test's list holds the answer.
  std::vector<std::uint32_t> vectors;
  std::uint32_t selected = pair_tests_all;
  // The position under test: the first and the last of its pair.
  bool first_position = false;
  bool last_position = false;
};

// A position where one reference varies at a single level and the other not at all fixes the
// varying reference's index value there: a * v + k = k' gives v = (k' - k) / a. Two positions that
// fix both references' values at one level to the same invariant value leave only "=" there
// (m[i][j] against m[j][i] in the inner loop: j = i and j' = i).
struct pinned_value {
  bool set = false;
  bool unusable = false;  // a second, different value: nothing is concluded from the level
  int64_t divisor = 0;
  int64_t constant = 0;
  int32_t symbols[2] = {};
  int64_t counts[2] = {};
  bool operator==(const pinned_value& o) const {
    return divisor == o.divisor && constant == o.constant && symbols[0] == o.symbols[0] && counts[0] == o.counts[0] &&
           symbols[1] == o.symbols[1] && counts[1] == o.counts[1];
  }
};
pinned_value pins[2][subscript_forms_level_count];
pair_tests_state pts;

// More positions than any reference has: a set-up that never reports its last one ends here.
constexpr int32_t position_limit = 64;

bool selected(std::uint32_t test) { return (pts.selected & test) != 0; }

int32_t term_of(const subscript_forms_entry& e) { return e.symbol_count != 0 ? e.symbol : 0; }
int32_t count_of(const subscript_forms_entry& e) { return e.symbol != 0 ? e.symbol_count : 0; }

// A form without any level term.
bool constant_only(const subscript_form& f) {
  for (int32_t l = 1; l <= dep_form_top_level; ++l)
    if (subscript_forms_varies_at(f, l)) return false;
  return true;
}

bool questions_on() { return switch_block.question_switch != 0 || switch_block.two_version_switch != 0; }

// Puts a level's three bits back into the direction word; 0 makes the word 0.
void put_level(std::uint32_t& directions, int32_t level, std::uint32_t mask) {
  if (mask == 0) {
    directions = 0;
    return;
  }
  const std::uint32_t lost = dep_level_dirs(directions, level) & ~mask;
  directions &= ~dep_level_bits(level, lost);
  if (lost & dep_dir_equal) directions &= ~dep_dir_same_iteration;
}

int32_t region_level() { return std::max(dep_arcs().region_level, 0); }

// Two constant subscripts: equal constants keep everything, different ones prove independence;
// with one symbol on a side, the relation that would make them equal must be refuted.
void dep_test_constant_subscripts(const subscript_form& f1, const subscript_form& f2, std::uint32_t& directions,
                         bool& not_exact) {
  const subscript_forms_entry& k1 = f1.entries[0];
  const subscript_forms_entry& k2 = f2.entries[0];
  if (k1.trip_loop != k2.trip_loop) {
    not_exact = true;
    return;
  }
  const int32_t t1 = term_of(k1), t2 = term_of(k2);
  const int32_t s1 = count_of(k1), s2 = count_of(k2);
  if (t1 == t2 && s1 == s2) {
    if (k1.constant != k2.constant) directions = 0;
    return;
  }
  not_exact = true;
  const int64_t d = int64_t{k2.constant} - k1.constant;  // k1 + s1*t1 == k2 + s2*t2
  // The question, when one is recorded: the two subscripts may be equal, at any direction.
  const bool questions = questions_on();
  if (questions) {
    questions_begin_nest(region_level());
    questions_set_direction(7);
  }
  bool refuted = false;
  if (t2 == 0 && s1 == 1 && d >= INT32_MIN && d <= INT32_MAX) {
    refuted = dep_relation_refuted(t1, op_eq, static_cast<int32_t>(d), 0, questions);
  } else if (t1 == 0 && s2 == 1 && -d >= INT32_MIN && -d <= INT32_MAX) {
    refuted = dep_relation_refuted(t2, op_eq, static_cast<int32_t>(-d), 0, questions);
  } else if (t1 != 0 && t2 != 0 && t1 != t2 && s1 == 1 && s2 == 1 && d == 0) {
    refuted = dep_relation_refuted(t1, op_eq, 0, t2, questions);
  }
  if (questions) questions_end_nest();
  if (refuted) directions = 0;
}

bool pseudo_reference(const reference_atom* r) {
  const dependence_arc_state& a = dep_arcs();
  const expression_node* e = r->atom_reference;
  return e == nullptr || e == a.io_pseudo_reference || e == a.call_pseudo_reference ||
         e == a.control_pseudo_reference;
}

// An invariant lower bound: a constant plus at most one symbol of the region.
bool invariant_form(const subscript_form& f) {
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_region_term | subscript_forms_no_trip;
  return (f.flags & need) == need && f.highest <= 0;
}

// One index of a position: its level in each reference (0: that reference has no term there), its
// loop, and the nest it belongs to (1: the first reference's or a common loop, 2: the second's).
struct index_entry {
  int32_t level1 = 0;
  int32_t level2 = 0;
  block_record* loop = nullptr;
  int32_t side = 1;
};

// The direction bits of an entry's level; 7 when its two levels differ.
std::uint32_t dep_level_mask_get(std::uint32_t directions, const index_entry& e) {
  return e.level1 == e.level2 ? dep_level_dirs(directions, e.level1) : 7u;
}
void dep_level_mask_put(std::uint32_t mask, std::uint32_t& directions, const index_entry& e) {
  if (mask == 0) {
    directions = 0;
    return;
  }
  if (e.level1 == e.level2) put_level(directions, e.level1, mask);
}

// A loop whose bounds or step vary inside the region.
bool bounds_vary(const block_record* loop) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  if (r == nullptr) return true;
  for (const subscript_form* f : {&r->lower, &r->upper, &r->step})
    if ((f->flags & subscript_forms_no_region_term) == 0) return true;
  return false;
}

// The subscript forms and index list of the position under test.
struct position {
  const subscript_form& f1;
  const subscript_form& f2;
  std::uint32_t both;  // the flags both forms have
  std::vector<index_entry> entries;
  bool varying_bounds = false;
  const subscript_forms_entry& entry1(int32_t level) const { return f1.entries[static_cast<std::size_t>(level)]; }
  const subscript_forms_entry& entry2(int32_t level) const { return f2.entries[static_cast<std::size_t>(level)]; }
};

// The question nest of an index: its first level, or the second when the first is 1 and they differ.
int32_t question_level(const index_entry& e) {
  return e.level1 != e.level2 && e.level1 == 1 ? e.level2 : e.level1;
}

// One index: the gcd and bounds test, the loop-bounds test of the region's own loop, or the
// single-index test where the forms carry symbolic or trip-count parts.
void dep_test_class1(const position& p, const index_entry& e, std::uint32_t& directions) {
  std::uint32_t m = dep_level_mask_get(directions, e);
  const int32_t l1 = std::max(e.level1, 1), l2 = std::max(e.level2, 1);
  block_record* loop = e.loop;
  const bool questions = questions_on();
  if (questions) questions_begin_nest(question_level(index_entry{l1, l2, loop, e.side}));
  const bool analysable = (p.both & subscript_forms_analysable) != 0;
  subscript_forms_entry e1 = p.entry1(l1), e2 = p.entry2(l2);
  subscript_forms_entry c1 = p.f1.entries[0], c2 = p.f2.entries[0];
  if (selected(pair_tests_gcd_bounds) && analysable && loop != nullptr &&
      dep_normalise_level_entries(e1, e2, c1, c2, block_ptr_to_num(loop, true)))
    dep_gcd_bounds_test(c1, c2, e1, e2, loop, e.side, m, false);
  // The region's own loop against a reference that does not vary: where the other reference meets
  // it in the first or the last iteration.
  const bool one_varies = constant_only(p.f1) != constant_only(p.f2);
  if (m != 0 && selected(pair_tests_loop_bounds) && analysable && loop != nullptr && loop == dep_graph().region &&
      dep_graph().end_block == nullptr && pts.first_position && pts.last_position && one_varies) {
    const bool second_varies = constant_only(p.f1);
    const subscript_form& varying = second_varies ? p.f2 : p.f1;
    const subscript_form& fixed = second_varies ? p.f1 : p.f2;
    const int32_t l = second_varies ? l2 : l1;
    dep_bounds_test(fixed.entries[0], varying.entries[0], varying.entries[static_cast<std::size_t>(l)], m, loop,
                    second_varies);
  }
  if (m != 0 && selected(pair_tests_single_index) &&
      (!analysable || (p.both & (subscript_forms_no_symbolic | subscript_forms_no_trip)) != (subscript_forms_no_symbolic | subscript_forms_no_trip)))
    dep_single_index_test(p.f1.entries[0], p.f2.entries[0], p.entry1(l1), p.entry2(l2), loop, e.side, m);
  if (questions) questions_end_nest();
  dep_level_mask_put(m, directions, e);
}

// Two indices: each reference with its own index, a subscript linearised over both, or two indices
// with equal coefficients in both references.
void dep_test_class2(const position& p, const index_entry& x, const index_entry& y, std::uint32_t& directions) {
  if (p.varying_bounds) return;
  std::uint32_t mx = dep_level_mask_get(directions, x), my = dep_level_mask_get(directions, y);
  const bool analysable = (p.both & subscript_forms_analysable) != 0;
  const subscript_forms_entry& k1 = p.f1.entries[0];
  const subscript_forms_entry& k2 = p.f2.entries[0];
  const int32_t a = x.level1, b = y.level1, c = x.level2, d = y.level2;
  if ((a == 0 && d == 0) || (b == 0 && c == 0)) {
    // The first reference's own index against the second's.
    const index_entry& own1 = a == 0 ? y : x;
    const index_entry& own2 = a == 0 ? x : y;
    if (selected(pair_tests_two_index) && analysable) {
      std::uint32_t d1 = 7, d2 = 7;
      dep_two_index_test(k1, k2, p.entry1(own1.level1), p.entry2(own2.level2), d1, d2, own1.loop, own2.loop);
      if (d1 == 0 || d2 == 0) mx = my = 0;
    }
  }
  auto filled = [](int32_t level, int32_t partner) { return level != 0 ? level : partner == 1 ? 2 : 1; };
  const int32_t xa = filled(a, b), ya = filled(b, a), xc = filled(c, d), yc = filled(d, c);
  if (mx != 0 && my != 0 && selected(pair_tests_coupled))
    dep_coupled_index_test(k1, k2, p.entry1(xa), p.entry2(xc), p.entry1(ya), p.entry2(yc), x.loop, y.loop, x.side,
                           y.side, mx, my, xa, xc, ya, yc);
  if (mx != 0 && my != 0 && a >= 1 && b >= 1 && c >= 1 && d >= 1 && analysable && selected(pair_tests_multi_index))
    dep_multi_index_test(k1, k2, p.entry1(a), p.entry2(c), p.entry1(b), p.entry2(d), x.loop, y.loop, x.side, y.side,
                         mx, my, 0);
  dep_level_mask_put(mx, directions, x);
  if (directions != 0) dep_level_mask_put(my, directions, y);
}

// Three indices: the multi-index test of the last two with the first as its extra level.
void dep_test_class3(const position& p, std::uint32_t& directions) {
  const index_entry& e1 = p.entries[0];
  const index_entry& e2 = p.entries[1];
  const index_entry& e3 = p.entries[2];
  if (p.varying_bounds || e1.level1 != e1.level2 || e2.level1 == 0 || e2.level2 == 0 || e3.level1 == 0 ||
      e3.level2 == 0 || (p.both & subscript_forms_analysable) == 0 || !selected(pair_tests_multi_index))
    return;
  std::uint32_t m2 = dep_level_mask_get(directions, e2), m3 = dep_level_mask_get(directions, e3);
  dep_multi_index_test(p.f1.entries[0], p.f2.entries[0], p.entry1(e2.level1), p.entry2(e2.level2),
                       p.entry1(e3.level1), p.entry2(e3.level2), e2.loop, e3.loop, e2.side, e3.side, m2, m3,
                       e1.level1);
  dep_level_mask_put(m2, directions, e2);
  if (directions != 0) dep_level_mask_put(m3, directions, e3);
}

// A subscript linearised over every loop by their trip counts: only "=" at every level.
void dep_test_many_indices(const position& p, std::uint32_t& directions) {
  if (!selected(pair_tests_many_index)) return;
  std::vector<int32_t> levels;
  for (const index_entry& e : p.entries) {
    if (e.level1 != e.level2) return;
    levels.push_back(e.level1);
  }
  if (!multi_index_many_index_test(p.f1, p.f2, levels)) return;
  for (const index_entry& e : p.entries) dep_level_mask_put(dep_dir_equal & dep_level_mask_get(directions, e), directions, e);
}

// A variable local to a loop (asserted) carries nothing at its level; a level left without a
// direction leaves none.
void dep_drop_local_carried(int32_t symbol, int32_t base, int32_t common, std::uint32_t& directions) {
  if (symbol <= 0 || switch_block.assertions_on == 0) return;
  for (int32_t l = base; l <= common && directions != 0; ++l) {
    const std::uint32_t d = dep_level_dirs(directions, l);
    block_record* loop = dep_pair_levels().first_levels[l];
    if ((d & (dep_dir_less | dep_dir_greater)) == 0 || loop == nullptr || !asksym_has_own_property(symbol, loop)) continue;
    put_level(directions, l, d & dep_dir_equal);
  }
}

// The region's own level after all positions: the range test where the region asks for it (its
// flag block_flag2_prefer_serial, which option 25 = 7 sets; block_flag2_prefer_vector asks for it
// also when the pair's first level allows only "=").
int32_t dep_region_level_step(int32_t symbol, const reference_atom* ref1, const reference_atom* ref2,
                          std::uint32_t& directions) {
  const block_record* region = dep_graph().region;
  if (!selected(pair_tests_range) || !dep_arc_builder_switches().range_test || !atompile_initialised() ||
      region == nullptr || dep_graph().end_block != nullptr || (region->block_flags2 & block_flag2_prefer_serial) == 0)
    return 1;
  const int32_t base = std::max(region_level(), 1);
  const int32_t common = std::min(dep_pair_levels().common_levels, dep_form_top_level);
  dep_drop_local_carried(symbol, base, common, directions);
  if (directions == 0 || common < base) return 1;
  if (dep_level_dirs(directions, base) == dep_dir_equal && (region->block_flags2 & block_flag2_prefer_vector) == 0)
    return 1;
  return dep_region_level_test(ref1, ref2, directions);
}

// The single level at which a form varies with a plain integer coefficient and nothing else; 0
// when there is none or the form is anything else.
int32_t single_plain_level(const subscript_form& f) {
  if ((f.flags & subscript_forms_analysable) == 0 || f.lowest == subscript_forms_no_level) return 0;
  const subscript_forms_entry& k = f.entries[0];
  if (k.trip_loop != nullptr || count_of(k) != 0 || (k.flags & subscript_forms_entry_not_simple) != 0) return 0;
  int32_t found = 0;
  for (int32_t l = 1; l <= dep_form_top_level; ++l) {
    if (!subscript_forms_varies_at(f, l)) continue;
    const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(l)];
    if (found != 0 || e.constant == 0 || count_of(e) != 0 || e.trip_loop != nullptr || e.flags != 0) return 0;
    found = l;
  }
  return found;
}

// Records the value a position fixes, if any (see pinned_value).
void pin_position(const subscript_form& f1, const subscript_form& f2) {
  const int32_t common = std::min(dep_pair_levels().common_levels, dep_form_top_level);
  const bool first_varies = !constant_only(f1);
  const subscript_form& varying = first_varies ? f1 : f2;
  const subscript_form& fixed = first_varies ? f2 : f1;
  if (!constant_only(fixed) || !invariant_form(fixed) || fixed.entries[0].trip_loop != nullptr) return;
  const int32_t level = single_plain_level(varying);
  if (level < 1 || level > common) return;
  pinned_value v;
  v.set = true;
  v.divisor = varying.entries[static_cast<std::size_t>(level)].constant;
  v.constant = int64_t{fixed.entries[0].constant} - varying.entries[0].constant;
  if (count_of(fixed.entries[0]) != 0) {
    v.symbols[0] = term_of(fixed.entries[0]);
    v.counts[0] = count_of(fixed.entries[0]);
  }
  // The same value with its sign changed reads the same: keep the divisor positive.
  if (v.divisor < 0) {
    v.divisor = -v.divisor;
    v.constant = -v.constant;
    v.counts[0] = -v.counts[0];
  }
  pinned_value& slot = pins[first_varies ? 0 : 1][level];
  if (slot.unusable) return;
  if (!slot.set) slot = v;
  else if (!(slot == v)) slot.unusable = true;
}

// A loop whose index values order its iterations alike for both references: an invariant lower
// bound and a non-zero constant step.
bool values_order_iterations(const block_record* loop) {
  const loop_bound_record* r = loop_bound_record_of(loop);
  return r != nullptr && invariant_form(r->lower) && r->step.flags == subscript_forms_fresh && r->step.highest <= 0 &&
         count_of(r->step.entries[0]) == 0 && r->step.entries[0].constant != 0;
}

// Only "=" at every common level where both references' values are fixed to the same value.
void apply_pins(std::uint32_t& directions) {
  const dependence_pair_levels& pl = dep_pair_levels();
  const int32_t common = std::min(pl.common_levels, dep_form_top_level);
  for (int32_t l = 1; l <= common && directions != 0; ++l) {
    const pinned_value& a = pins[0][l];
    const pinned_value& b = pins[1][l];
    if (!a.set || !b.set || a.unusable || b.unusable || !(a == b)) continue;
    if (pl.first_levels[l] == nullptr || pl.first_levels[l] != pl.second_levels[l] ||
        !values_order_iterations(pl.first_levels[l]))
      continue;
    put_level(directions, l, dep_level_dirs(directions, l) & dep_dir_equal);
  }
}

void clear_pins() {
  for (auto& side : pins)
    for (pinned_value& v : side) v = pinned_value{};
}

// The base symbol of a reference and the number of its subscripts.
const expression_node* reference_base(const expression_node* e, int32_t& subscripts) {
  subscripts = 0;
  while (e != nullptr && e->type_of_operation == op_subscript) {
    ++subscripts;
    e = e->left_node();
  }
  return e;
}

}  // namespace

void dep_pair_tests_select(std::uint32_t tests) { pts.selected = tests; }
std::uint32_t dep_pair_tests_selected() { return pts.selected; }

void pair_tests_reset() { pts = pair_tests_state{}; }

bool dep_dispatch_tests(const subscript_form& form1, const subscript_form& form2, std::uint32_t& directions,
                        std::uint32_t& mask1, std::uint32_t& mask2, bool& not_exact) {
  const dependence_pair_levels& pl = dep_pair_levels();
  const int32_t common = std::clamp(pl.common_levels, 0, dep_form_top_level);
  position p{form1, form2, form1.flags & form2.flags, {}, false};
  for (int32_t l = 1; l <= common; ++l) {
    if (subscript_forms_varies_at(form1, l)) mask1 |= dep_level_mark(l);
    if (subscript_forms_varies_at(form2, l)) mask2 |= dep_level_mark(l);
  }
  const bool analysable = (p.both & subscript_forms_analysable) != 0;
  if (analysable && constant_only(form1) && constant_only(form2)) {
    if (selected(pair_tests_constant)) dep_test_constant_subscripts(form1, form2, directions, not_exact);
    else not_exact = true;
    return directions == 0;
  }
  // The index list: common levels at which either form varies, then each reference's own levels.
  for (int32_t l = 1; l <= dep_form_top_level; ++l) {
    if (l <= common) {
      if (subscript_forms_varies_at(form1, l) || subscript_forms_varies_at(form2, l))
        p.entries.push_back({l, l, pl.first_levels[l], 1});
    }
  }
  for (int32_t l = common + 1; l <= dep_form_top_level; ++l)
    if (subscript_forms_varies_at(form1, l)) p.entries.push_back({l, 0, pl.first_levels[l], 1});
  for (int32_t l = common + 1; l <= dep_form_top_level; ++l)
    if (subscript_forms_varies_at(form2, l)) p.entries.push_back({0, l, pl.second_levels[l], 2});
  for (const index_entry& e : p.entries)
    if (bounds_vary(e.loop)) p.varying_bounds = true;
  const std::size_t classes = p.entries.size();
  if (classes == 1) dep_test_class1(p, p.entries[0], directions);
  else if (classes == 2) dep_test_class2(p, p.entries[0], p.entries[1], directions);
  else if (classes == 3) dep_test_class3(p, directions);
  if (directions == 0) return true;
  if (classes > 1 && !p.varying_bounds) dep_test_many_indices(p, directions);
  if (directions == 0) return true;
  constexpr std::uint32_t exact_forms = subscript_forms_analysable | subscript_forms_no_symbolic | subscript_forms_no_trip;
  if ((p.both & exact_forms) != exact_forms || !selected(pair_tests_exact)) {
    not_exact = true;
    return false;
  }
  if (dep_exact_test(form1, form2)) {
    directions = 0;
    return true;
  }
  std::uint32_t e1 = pair_mask_not_exact, e2 = pair_mask_not_exact;
  dep_exact_test_solve(directions, e2, e1);
  if (!dep_exact_test_exact()) not_exact = true;
  return directions == 0;
}

int32_t dep_region_level_test(const reference_atom* ref1, const reference_atom* ref2, std::uint32_t& directions) {
  if (ref1 == nullptr || ref2 == nullptr || switch_block.dep_storage_model_switch != 0) return 1;
  int32_t n1 = 0, n2 = 0;
  const expression_node* b1 = reference_base(ref1->atom_reference, n1);
  const expression_node* b2 = reference_base(ref2->atom_reference, n2);
  // The positions of two references correspond only through one array.
  if (n1 == 0 || n1 != n2 || b1 == nullptr || b2 == nullptr || !op_is_reference(b1->type_of_operation) ||
      !op_is_reference(b2->type_of_operation) || b1->right_value() != b2->right_value())
    return 1;
  const int32_t base = std::max(region_level(), 1);
  const int32_t common = std::min(dep_pair_levels().common_levels, dep_form_top_level);
  const int32_t n = common - base + 1;
  if (n < 1) return 1;
  std::uint32_t sets[subscript_forms_level_count + 1] = {};
  for (int32_t k = 1; k <= n; ++k) sets[k] = dep_level_dirs(directions, base + k - 1);
  const int32_t count = dep_range_test(ref1->atom_reference, ref2->atom_reference, sets, n, directions);
  const std::vector<std::uint32_t>& list = dep_range_vectors();
  if (count == 0) {
    directions = 0;
  } else if (count == 1) {
    directions = list.empty() ? directions : list[0];
  } else {
    for (int32_t k = 1; k <= n; ++k) put_level(directions, base + k - 1, sets[k]);
  }
  return count;
}

std::uint32_t dep_pair_last_directions() { return pts.last_directions; }

const std::vector<std::uint32_t>& dep_pair_answer_vectors() {
  return pts.vectors.empty() ? dep_range_vectors() : pts.vectors;
}

int32_t dep_test_atom_pair(int32_t symbol, const reference_atom* ref1, const reference_atom* ref2,
                           std::uint32_t& directions, std::uint32_t& mask2, std::uint32_t& mask1, int64_t setup_a,
                           int64_t setup_b, bool& setup_flag) {
  oracle_set_pair_blocks(ref1, ref2);
  mask1 = pair_mask_not_exact;
  mask2 = pair_mask_not_exact;
  setup_flag = false;
  if (ref1 == nullptr || ref2 == nullptr) return 1;
  pts.vectors.clear();
  const std::uint32_t incoming = directions;
  dep_setup_pair(ref1, ref2, setup_flag, setup_a, setup_b);
  // Through rows loaded from memory the positions hold only where the rows are one row.
  std::vector<std::uint32_t> apart;
  bool all_apart = false;
  dep_pair_selector_vectors(incoming, apart, all_apart);
  clear_pins();
  bool not_exact = false, any = false;
  int32_t result = 1;
  bool last = false;
  for (int32_t k = 0; !last && directions != 0; ++k) {
    if (k == position_limit) {
      not_exact = true;
      break;
    }
    bool test = false, identical = false;
    dep_next_subscript_pair(directions, test, identical, last);
    if (test && directions != 0) {
      pts.first_position = !any;
      pts.last_position = last;
      any = true;
      if (dep_dispatch_tests(dep_pair_form1(), dep_pair_form2(), directions, mask1, mask2, not_exact)) directions = 0;
      if (directions != 0) pin_position(dep_pair_form1(), dep_pair_form2());
    }
    int32_t& position = dep_pair_question_position();
    position = std::min(position + 1, dep_pair_max_question_positions);
  }
  pts.first_position = pts.last_position = false;
  if (directions != 0 && (pts.selected & pair_tests_pinned) != 0) apply_pins(directions);
  if (all_apart) {
    directions = incoming;
  } else if (!apart.empty()) {
    if (directions != 0) pts.vectors.push_back(directions);
    pts.vectors.insert(pts.vectors.end(), apart.begin(), apart.end());
    directions = pts.vectors.front();
    if (pts.vectors.size() == 1) pts.vectors.clear();
  }
  if (all_apart || !apart.empty()) {
    // What the rows' overlap leaves is assumed and carried where it says so (no level marks); the
    // region-level test compares positions too, so it does not run.
    any = true;
    not_exact = true;
    mask1 &= ~dep_level_marks_mask;
    mask2 &= ~dep_level_marks_mask;
    // No run-time test of the positions' questions settles rows that may overlap.
    if (questions_on()) questions_clear_group_list();
    result = pts.vectors.empty() ? 1 : static_cast<int32_t>(pts.vectors.size());
  } else if (directions != 0) {
    if (!not_exact) {
      mask1 &= ~pair_mask_not_exact;
      mask2 &= ~pair_mask_not_exact;
    } else if (any) {
      result = dep_region_level_step(symbol, ref1, ref2, directions);
    }
  }
  if (result < 2) pts.last_directions = directions;
  if (directions == 0 || !any) {
    mask1 &= ~pair_mask_not_exact;
    mask2 &= ~pair_mask_not_exact;
  }
  return result;
}

bool dep_fallback_distance(const subscript_form& f1, const subscript_form& f2, int32_t level, int64_t& distance) {
  distance = 0;
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_symbolic;
  if ((f1.flags & need) != need || (f2.flags & need) != need) return false;
  if (level < 1 || level > dep_form_top_level) return false;
  for (int32_t l = 1; l <= dep_form_top_level; ++l)
    if (l != level && (subscript_forms_varies_at(f1, l) || subscript_forms_varies_at(f2, l))) return false;
  const subscript_forms_entry& e1 = f1.entries[static_cast<std::size_t>(level)];
  const subscript_forms_entry& e2 = f2.entries[static_cast<std::size_t>(level)];
  if (!subscript_forms_varies_at(f1, level) || !subscript_forms_varies_at(f2, level)) return false;
  if (e1.constant != e2.constant || e1.constant == 0 || count_of(e1) != 0 || count_of(e2) != 0 ||
      e1.trip_loop != nullptr || e2.trip_loop != nullptr || e1.flags != e2.flags)
    return false;
  const subscript_forms_entry& k1 = f1.entries[0];
  const subscript_forms_entry& k2 = f2.entries[0];
  if (k1.trip_loop != k2.trip_loop || term_of(k1) != term_of(k2) || count_of(k1) != count_of(k2)) return false;
  int64_t step = 1;
  if ((e1.flags & subscript_forms_entry_counter) == 0) {
    const loop_bound_record* r = loop_bound_record_of(dep_pair_levels().first_levels[level]);
    if (r == nullptr || !invariant_form(r->lower) || r->step.flags != subscript_forms_fresh || r->step.highest > 0 ||
        count_of(r->step.entries[0]) != 0 || r->step.entries[0].constant == 0)
      return false;
    step = r->step.entries[0].constant;
  }
  // a*i1 + k1 = a*i2 + k2: i1 - i2 = (k2 - k1) / a, in iterations divided by the step.
  const int64_t per_iteration = int64_t{e1.constant} * step;
  const int64_t difference = int64_t{k2.constant} - k1.constant;
  if (difference % per_iteration != 0) return false;
  distance = difference / per_iteration;
  return true;
}

// Whether the two forms differ by a constant alone: the same coefficient at every level and the
// same symbolic part.
bool same_coefficients(const subscript_form& f1, const subscript_form& f2) {
  constexpr std::uint32_t need = subscript_forms_analysable | subscript_forms_no_symbolic;
  if ((f1.flags & need) != need || (f2.flags & need) != need) return false;
  const subscript_forms_entry& k1 = f1.entries[0];
  const subscript_forms_entry& k2 = f2.entries[0];
  if (term_of(k1) != term_of(k2) || count_of(k1) != count_of(k2) || k1.trip_loop != k2.trip_loop) return false;
  for (int32_t l = 1; l <= dep_form_top_level; ++l) {
    const bool v1 = subscript_forms_varies_at(f1, l), v2 = subscript_forms_varies_at(f2, l);
    if (v1 != v2) return false;
    if (!v1) continue;
    const subscript_forms_entry& e1 = f1.entries[static_cast<std::size_t>(l)];
    const subscript_forms_entry& e2 = f2.entries[static_cast<std::size_t>(l)];
    if ((e1.flags & subscript_forms_entry_not_simple) != 0 || e1.flags != e2.flags || e1.constant != e2.constant ||
        term_of(e1) != term_of(e2) || count_of(e1) != count_of(e2) || e1.trip_loop != e2.trip_loop)
      return false;
  }
  return true;
}

void dep_test_pair_levels(const reference_atom* ref1, const reference_atom* ref2, std::uint32_t& directions,
                          int64_t setup_a, int64_t setup_b, level_dependence_result results[pair_result_levels],
                          bool& exact) {
  exact = true;
  for (int32_t l = 0; l < pair_result_levels; ++l) results[l] = level_dependence_result{};
  auto from_directions = [&](int32_t level) {
    const std::uint32_t f = dep_level_dirs(directions, level);
    results[level - 1].flags = f == dep_dir_equal ? f | level_distance_known : f;
  };
  if (ref1 == nullptr || ref2 == nullptr || pseudo_reference(ref1) || pseudo_reference(ref2)) {
    for (int32_t l = 1; l <= pair_result_levels; ++l) from_directions(l);
    exact = false;
    return;
  }
  const bool exact_started = !exact_equation_initialised();
  const bool facts_started = !pair_nest_facts_initialised();
  if (exact_started) exact_equation_module_init();
  if (facts_started) pair_nest_facts_module_init();
  dep_pairsetup_module_init();
  bool identical = false;
  const std::uint32_t incoming = directions;
  dep_setup_pair(ref1, ref2, identical, setup_a, setup_b);
  const int32_t common = std::clamp(dep_pair_levels().common_levels, 0, pair_result_levels);
  for (int32_t l = 1; l <= common; ++l) from_directions(l);
  constexpr std::uint32_t exact_forms = subscript_forms_analysable | subscript_forms_no_symbolic | subscript_forms_no_trip;
  bool any = false, last = false, uniform = true;
  // Through rows loaded from memory: the directions as they are, no distance.
  std::vector<std::uint32_t> apart;
  bool all_apart = false;
  dep_pair_selector_vectors(incoming, apart, all_apart);
  if (all_apart || !apart.empty()) {
    exact = false;
    last = true;
  }
  for (int32_t k = 0; !last && directions != 0; ++k) {
    if (k == position_limit) {
      exact = false;
      break;
    }
    bool test = false;
    dep_next_subscript_pair(directions, test, identical, last);
    if (directions != 0 && !same_coefficients(dep_pair_form1(), dep_pair_form2())) uniform = false;
    if (!test || directions == 0) continue;
    any = true;
    const subscript_form& f1 = dep_pair_form1();
    const subscript_form& f2 = dep_pair_form2();
    const std::uint32_t both = f1.flags & f2.flags;
    if (constant_only(f1) && constant_only(f2)) {
      bool ignored = false;
      if ((both & subscript_forms_analysable) != 0) dep_test_constant_subscripts(f1, f2, directions, ignored);
      else exact = false;
      continue;
    }
    if ((both & exact_forms) != exact_forms || f1.highest != f2.highest) {
      exact = false;
      continue;
    }
    const int32_t level = f1.highest;
    if (dep_exact_test(f1, f2)) {
      directions = 0;
      break;
    }
    int64_t distance = 0;
    const bool known = dep_exact_test_applied() ? dep_exact_distance(level, distance)
                                                : dep_fallback_distance(f1, f2, level, distance);
    if (!dep_exact_test_exact()) exact = false;
    if (!known || level > common || distance < INT32_MIN || distance > INT32_MAX) continue;
    level_dependence_result& r = results[level - 1];
    const std::uint32_t sign = distance < 0 ? dep_dir_less : distance == 0 ? dep_dir_equal : dep_dir_greater;
    if ((r.flags & level_distance_known) != 0 ? r.distance != distance : (dep_level_dirs(directions, level) & sign) == 0) {
      directions = 0;
      break;
    }
    r.flags = sign | level_distance_known;
    r.distance = static_cast<int32_t>(distance);
  }
  if (!any) exact = false;
  if (uniform && exact)
    for (level_dependence_result& r : std::span(results, pair_result_levels))
      if ((r.flags & level_distance_known) != 0) r.flags |= level_distance_uniform;
  if (directions == 0)
    for (int32_t l = 0; l < pair_result_levels; ++l) results[l] = level_dependence_result{};
  dep_pair_nest_clear();
  if (facts_started) {
    dep_pair_nest_release();
    pair_nest_facts_module_reset();
  }
  if (exact_started) exact_equation_module_reset();
}

}  // namespace lor
