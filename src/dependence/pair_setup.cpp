// Pair set-up and subscript-pair iteration.
#include "dependence/pair_setup.hpp"

#include <cstdlib>
#include <vector>

#include "c_types/ctypeutil.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pointer_analysis.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/reference_components.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir_analysis/index_kit.hpp"

namespace lor {
namespace {

struct matched_side {
  reference_layout layout;
  std::vector<int32_t> pair;        // per component: its pair number (from 1); 0 none
  std::vector<int64_t> multiplier;  // per component
  bool scalar = false;
};

struct pair_state {
  const reference_atom* atom1 = nullptr;
  const reference_atom* atom2 = nullptr;
  int64_t difference = 0;
  bool go = false;
  bool disjoint = false;
  matched_side side1, side2;
  int32_t pair_count = 0;
  std::vector<int64_t> pair_offset;  // by pair number (index 0 unused); for a scalar side, by
                                     // component of the array side
  int32_t position = 0;
  std::size_t current1 = 0, current2 = 0;
  subscript_form form1, form2;
  int32_t question = 1;
  int32_t common_level = 0;
};
pair_state ps;

int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// The pair-set-up's flag of a block: bit 0x200 of flag word B, which the front end sets while option
// 14 is 0; under it the subscripts of the block stay within their arrays' bounds.
bool within_bounds(const reference_atom* a) {
  return a != nullptr && a->atom_item_block != nullptr && (a->atom_item_block->block_flags2 & block_flag2_estimate_usable) != 0;
}

int32_t first_varying_level(std::uint32_t d) {
  for (int32_t l = 1; l <= ps.common_level && l <= 10; ++l)
    if ((dep_level_dirs(d, l) & (dep_dir_less | dep_dir_greater)) != 0) return l;
  return ps.common_level + 1;
}

void add_constant(subscript_form& f, int64_t value) {
  subscript_forms_entry& e = f.entries[0];
  e.constant = wrap32(e.constant + value);
  if (value != 0) {
    f.lowest = f.lowest == subscript_forms_no_level ? 0 : std::min(f.lowest, 0);
  }
}

// Lays the stride-matched components of the two references into pairs.
void match_by_stride() {
  matched_side& a = ps.side1;
  matched_side& b = ps.side2;
  const std::vector<reference_component>& c1 = a.layout.components;
  const std::vector<reference_component>& c2 = b.layout.components;
  const std::size_t k1 = c1.size(), k2 = c2.size();
  a.pair.assign(k1, 0);
  a.multiplier.assign(k1, 1);
  b.pair.assign(k2, 0);
  b.multiplier.assign(k2, 1);
  ps.pair_offset.assign(1, 0);
  const int64_t total1 = a.layout.total_size(), total2 = b.layout.total_size();
  for (const reference_component& c : c1)
    if (c.stride <= 0 || c.extent <= 0) ps.go = false;
  for (const reference_component& c : c2)
    if (c.stride <= 0 || c.extent <= 0) ps.go = false;
  if (!ps.go || total1 <= 0 || total2 <= 0) {
    ps.go = false;
    return;
  }
  const int64_t sign = ps.difference < 0 ? -1 : 1;
  int64_t r = std::llabs(ps.difference);
  int64_t s1 = a.layout.element_size, s2 = b.layout.element_size;
  int64_t first1 = s1, first2 = s2;  // the stride of the first component of the current pair
  std::size_t p = 0, q = 0;
  auto next1 = [&](std::size_t i) { return i + 1 < k1 ? c1[i + 1].stride : total1; };
  auto next2 = [&](std::size_t i) { return i + 1 < k2 ? c2[i + 1].stride : total2; };
  auto record_offset = [&](int64_t n2) {
    const int64_t part = r % n2;
    ps.pair_offset[static_cast<std::size_t>(ps.pair_count)] += sign * part / first2;
    r -= part;
  };
  while (p < k1 && q < k2) {
    // A new pair only where both strides agree: a last component of another stride joins the
    // pair before it with its multiplier, so both forms of a position count in the same unit.
    if (s1 == s2) {
      ps.pair_count += 1;
      ps.pair_offset.push_back(0);
      a.pair[p] = b.pair[q] = ps.pair_count;
      first1 = s1;
      first2 = s2;
      const int64_t n1 = next1(p), n2 = next2(q);
      record_offset(n2);
      s1 = n1;
      s2 = n2;
      ++p;
      ++q;
    } else if (s2 > s1 && ps.pair_count > 0) {
      a.pair[p] = ps.pair_count;
      a.multiplier[p] = s1 / first1;
      s1 = next1(p);
      ++p;
    } else if (s1 > s2 && ps.pair_count > 0) {
      b.pair[q] = ps.pair_count;
      b.multiplier[q] = s2 / first2;
      record_offset(next2(q));
      s2 = next2(q);
      ++q;
    } else {
      ps.go = false;  // the first strides differ: nothing lines up
      return;
    }
  }
  for (; p < k1; ++p) {
    a.pair[p] = ps.pair_count;
    a.multiplier[p] = c1[p].stride / first1;
  }
  for (; q < k2; ++q) {
    b.pair[q] = ps.pair_count;
    b.multiplier[q] = c2[q].stride / first2;
  }
  // Any remainder of the offset beyond the last pair lies past the references' storage.
  if (r != 0 && ps.pair_count > 0) ps.pair_offset[static_cast<std::size_t>(ps.pair_count)] += sign * r / first2;
}

// A scalar against an array: the element of the array that the scalar lies on.
void place_scalar() {
  const bool first_is_scalar = ps.side1.scalar;
  matched_side& array = first_is_scalar ? ps.side2 : ps.side1;
  const int64_t size = array.layout.element_size;
  int64_t offset = ps.difference / size;
  if (first_is_scalar) offset = -offset;
  const std::vector<reference_component>& c = array.layout.components;
  ps.pair_offset.assign(c.size(), 0);
  if (offset < 0 || array.layout.total_size() <= 0) {
    ps.go = false;  // the scalar lies before the array or the array's size is not known
    return;
  }
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k].extent <= 0) {
      ps.go = false;
      return;
    }
    ps.pair_offset[k] = c[k].lower + offset % c[k].extent;
    offset /= c[k].extent;
  }
  if (offset != 0) ps.go = false;  // beyond the array
}

// The node a reference's subscripts and members count from: its variable, or the cast (or other
// value) below them.
const expression_node* position_base(const expression_node* r) {
  while (r != nullptr && (r->type_of_operation == op_subscript || r->type_of_operation == op_member ||
                          r->type_of_operation == op_paren))
    r = r->type_of_operation == op_paren ? r->right_node() : r->left_node();
  return r;
}

// Whether the subscripts of two references of one variable count in the same element type at each
// position: both start from the variable, or from the same value under casts to one type. A
// store through (unsigned short (*)[32]) &a[0] and a load through (char (*)[32]) &a[0] do not.
bool same_position_base(const expression_node* r1, const expression_node* r2) {
  const expression_node* a = position_base(r1);
  const expression_node* b = position_base(r2);
  if (a == nullptr || b == nullptr) return false;
  if (op_is_reference(a->type_of_operation) && op_is_reference(b->type_of_operation)) return true;
  if (a->type_of_operation != b->type_of_operation) return false;
  if (a->type_of_operation == op_cast) {
    if (ctype_differs(ctype_of_expression_shared(a), ctype_of_expression_shared(b), true)) return false;
    return expr_match(a->right_node(), b->right_node(), false, true, true, false, false, false) == 0;
  }
  return expr_match(a, b, false, true, true, false, false, false) == 0;
}

void add_component(const reference_component& c, subscript_form& f, int64_t multiplier) {
  subscript_forms_add_expression(c.index, f, wrap32(multiplier));
  add_constant(f, -c.lower * multiplier);
}

// Without the storage model: the position k from the base of each reference.
void next_by_position(std::uint32_t& d, bool& test, bool& identical, bool& last) {
  const std::vector<reference_component>& c1 = ps.side1.layout.components;
  const std::vector<reference_component>& c2 = ps.side2.layout.components;
  const std::size_t k = static_cast<std::size_t>(ps.position);
  const std::size_t common = std::min(c1.size(), c2.size());
  test = false;
  if (k > common || k == 0) {
    identical = false;
    last = true;
    return;
  }
  const reference_component& x = c1[c1.size() - k];
  const reference_component& y = c2[c2.size() - k];
  last = k == common;
  if ((x.kind & reference_components_member) != 0 && (y.kind & reference_components_member) != 0) {
    identical = false;
    if (x.member == y.member) return;
    last = true;
    if (x.offset < 0 || y.offset < 0 || x.extent < 0 || y.extent < 0) return;
    const reference_component& low = x.offset <= y.offset ? x : y;
    const reference_component& high = x.offset <= y.offset ? y : x;
    if (low.offset + low.extent <= high.offset) d = 0;  // different members that do not meet
    return;
  }
  if ((x.kind & reference_components_subscript) != 0 && (y.kind & reference_components_subscript) != 0) {
    const int32_t v = first_varying_level(d);
    subscript_forms_build_difference(x.index, y.index, ps.form1, ps.form2, v, ps.common_level);
    if (x.lower != y.lower) add_constant(ps.form2, x.lower - y.lower);
    pair_setup_fix_lowest_level(ps.form2);
    pair_setup_forms_identical(identical, v);
    test = true;
    return;
  }
  identical = false;
  last = true;
}

// Whether two forms are the same term by term, with no scalar that varies in the region.
bool forms_identical(const subscript_form& a, const subscript_form& b) {
  if (a.flags != b.flags || a.lowest != b.lowest || a.highest != b.highest) return false;
  for (int32_t l = std::max(a.lowest, 0); l <= a.highest && l < subscript_forms_level_count; ++l) {
    const subscript_forms_entry& x = a.entries[static_cast<std::size_t>(l)];
    const subscript_forms_entry& y = b.entries[static_cast<std::size_t>(l)];
    if (x.constant != y.constant || x.symbol_count != y.symbol_count || x.symbol != y.symbol ||
        x.trip_loop != y.trip_loop || x.flags != y.flags)
      return false;
    if (x.term == y.term) continue;
    if (x.term == nullptr || y.term == nullptr || x.term == indexexpr_end_marker() || y.term == indexexpr_end_marker() ||
        expr_order_compare(x.term, y.term) != 0 || pair_setup_has_variant_scalar(x.term))
      return false;
  }
  return true;
}

}  // namespace

void dep_pairsetup_module_init() { ps = pair_state{}; }

void pair_setup_reset_forms() {
  ps.form1 = subscript_form{};
  ps.form2 = subscript_form{};
}

const subscript_form& dep_pair_form1() { return ps.form1; }
const subscript_form& dep_pair_form2() { return ps.form2; }
int32_t& dep_pair_question_position() { return ps.question; }
bool dep_pair_disjoint() { return ps.disjoint; }
bool dep_pair_go() { return ps.go; }

void dep_setup_pair(const reference_atom* atom1, const reference_atom* atom2, bool& identical, int64_t offset1,
                    int64_t offset2) {
  ps = pair_state{};
  ps.atom1 = atom1;
  ps.atom2 = atom2;
  ps.go = true;
  dep_pair_nest_setup(atom1->atom_item_block, atom2->atom_item_block);
  ps.common_level = dep_pair_common_level();
  ps.difference = offset2 - offset1;
  identical = ps.difference == 0;
  ps.question = 1;
  ps.side1.layout = reference_components_decompose(atom1->atom_reference);
  ps.side2.layout = reference_components_decompose(atom2->atom_reference);
  if (switch_block.dep_storage_model_switch == 0) {
    // Position by position is sound only where the positions count alike.
    if (!same_position_base(atom1->atom_reference, atom2->atom_reference)) ps.go = false;
    return;
  }
  matched_side& a = ps.side1;
  matched_side& b = ps.side2;
  const int64_t e1 = a.layout.element_size, e2 = b.layout.element_size;
  const bool aligned = e1 > 0 && e1 == e2 && ps.difference % e1 == 0;
  a.scalar = a.layout.components.empty();
  b.scalar = b.layout.components.empty();
  if (a.scalar && b.scalar) {
    if (ps.difference == 0) {
      ps.go = false;
    } else if (within_bounds(atom1) && within_bounds(atom2) && e1 > 0 && e2 > 0) {
      // Two scalars at different offsets: disjoint when their bytes do not meet.
      ps.disjoint = offset2 <= offset1 ? offset2 + e2 <= offset1 : offset1 + e1 <= offset2;
      if (!ps.disjoint) ps.go = false;
    } else {
      ps.go = false;
    }
    return;
  }
  const int64_t total1 = a.layout.total_size(), total2 = b.layout.total_size();
  if (within_bounds(atom1) && within_bounds(atom2) && total1 > 0 && total2 > 0) {
    const bool unit_extent = (!a.scalar && a.layout.components.back().extent == 1) ||
                             (!b.scalar && b.layout.components.back().extent == 1);
    if (!unit_extent) {
      ps.disjoint = offset2 <= offset1 ? offset2 + total2 <= offset1 : offset1 + total1 <= offset2;
      if (ps.disjoint) return;
    }
  }
  if (!aligned) {
    ps.go = false;
    return;
  }
  if (a.scalar || b.scalar)
    place_scalar();
  else
    match_by_stride();
}

void dep_next_subscript_pair(std::uint32_t& d, bool& test, bool& identical, bool& last) {
  if (!ps.go || ps.disjoint) {
    if (ps.disjoint) d = 0;
    test = false;
    identical = false;
    last = true;
    return;
  }
  pair_setup_reset_forms();
  ps.position += 1;
  if (switch_block.dep_storage_model_switch == 0) {
    next_by_position(d, test, identical, last);
    return;
  }
  matched_side& a = ps.side1;
  matched_side& b = ps.side2;
  if (a.scalar || b.scalar) {
    identical = false;
    matched_side& array = a.scalar ? b : a;
    const std::size_t k = static_cast<std::size_t>(ps.position - 1);
    const std::vector<reference_component>& c = array.layout.components;
    if (k >= c.size()) {
      test = false;
      last = true;
      return;
    }
    subscript_form& array_form = a.scalar ? ps.form2 : ps.form1;
    subscript_form& scalar_form = a.scalar ? ps.form1 : ps.form2;
    subscript_forms_add_expression(c[k].index, array_form, 1);
    scalar_form.entries[0].constant = wrap32(ps.pair_offset[k]);
    scalar_form.lowest = 0;
    scalar_form.highest = 0;
    scalar_form.flags = subscript_forms_fresh;
    test = true;
    last = k + 1 == c.size();
    return;
  }
  const std::vector<reference_component>& c1 = a.layout.components;
  const std::vector<reference_component>& c2 = b.layout.components;
  if (ps.current1 >= c1.size() || ps.current2 >= c2.size()) {
    test = false;
    identical = false;
    last = true;
    return;
  }
  const int32_t pair = a.pair[ps.current1];
  const int64_t offset = ps.pair_offset[static_cast<std::size_t>(pair)];  // read under the pair's number
  auto more = [&](const matched_side& s, std::size_t at) {
    return at + 1 < s.pair.size() && s.pair[at + 1] == pair;
  };
  if (!more(a, ps.current1) && !more(b, ps.current2)) {
    const reference_component& x = c1[ps.current1];
    const reference_component& y = c2[ps.current2];
    const int32_t v = first_varying_level(d);
    subscript_forms_build_difference(x.index, y.index, ps.form1, ps.form2, v, ps.common_level);
    add_constant(ps.form2, offset + x.lower - y.lower);
    pair_setup_fix_lowest_level(ps.form2);
    pair_setup_forms_identical(identical, v);
    last = ps.current1 + 1 == c1.size() || ps.current2 + 1 == c2.size();
    ++ps.current1;
    ++ps.current2;
    test = true;
    return;
  }
  identical = false;
  for (; ps.current2 < c2.size() && b.pair[ps.current2] == pair; ++ps.current2) {
    const int64_t m = b.multiplier[ps.current2];
    add_component(c2[ps.current2], ps.form2, m);
  }
  add_constant(ps.form2, offset);
  for (; ps.current1 < c1.size() && a.pair[ps.current1] == pair; ++ps.current1) {
    const int64_t m = a.multiplier[ps.current1];
    add_component(c1[ps.current1], ps.form1, m);
  }
  pair_setup_fix_lowest_level(ps.form1);
  pair_setup_fix_lowest_level(ps.form2);
  last = pair == ps.pair_count;
  test = true;
}

void pair_setup_fix_lowest_level(subscript_form& f) {
  const subscript_forms_entry& zero = f.entries[0];
  if (zero.constant != 0) {
    f.lowest = 0;
    return;
  }
  if (zero.symbol == 0 && zero.trip_loop == nullptr && zero.term == nullptr && f.lowest == 0 && f.highest >= 1) {
    f.lowest = subscript_forms_no_level;
    for (int32_t l = 1; l <= f.highest && l < subscript_forms_level_count; ++l) {
      const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(l)];
      if ((e.flags & subscript_forms_entry_not_simple) != 0 || e.symbol != 0 || e.constant != 0 || e.trip_loop != nullptr) {
        f.lowest = l;
        break;
      }
    }
  }
}

bool pair_setup_has_variant_scalar(const Index_Expression* e) {
  if (e == nullptr || e == indexexpr_end_marker() || e == indexexpr_folded_marker()) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use || op == op_ref_read) return std::max(indexexpr_level(e), 0) >= ps.common_level;
  if (op_has_left(op) && pair_setup_has_variant_scalar(e->left_node())) return true;
  return op_has_right(op) && pair_setup_has_variant_scalar(e->right_node());
}

void pair_setup_forms_identical(bool& identical, int32_t) {
  if (identical) identical = forms_identical(ps.form1, ps.form2);
}

void dep_pair_selector_vectors(std::uint32_t directions, std::vector<std::uint32_t>& apart, bool& all) {
  apart.clear();
  all = false;
  const reference_layout& l1 = ps.side1.layout;
  const reference_layout& l2 = ps.side2.layout;
  // At alias level 4 no two pointers alias, so two rows are one row or apart.
  if ((l1.selector_components < 0 && l2.selector_components < 0) || ptr_alias_level() >= 4) return;
  const std::vector<reference_component>& c1 = l1.components;
  const std::vector<reference_component>& c2 = l2.components;
  const std::size_t n = static_cast<std::size_t>(l1.selector_components);
  if (l1.selector_components != l2.selector_components || l1.selectors_folded || l2.selectors_folded ||
      l1.base_selects || l2.base_selects || n > c1.size() || n > c2.size()) {
    all = true;
    return;
  }
  std::uint32_t levels = 0;  // the levels at which the equal selectors vary
  for (std::size_t k = 1; k <= n; ++k) {
    const reference_component& x = c1[c1.size() - k];
    const reference_component& y = c2[c2.size() - k];
    const bool members = (x.kind & reference_components_member) != 0 && (y.kind & reference_components_member) != 0;
    const bool subscripts =
        (x.kind & reference_components_subscript) != 0 && (y.kind & reference_components_subscript) != 0;
    if (members && x.member == y.member && x.member != 0) continue;
    if (!subscripts || x.lower != y.lower) {
      all = true;
      return;
    }
    subscript_form f1, f2;
    subscript_forms_build_difference(x.index, y.index, f1, f2, 1, ps.common_level);
    // Only the same selector on both sides, varying with the common loops alone, names one row
    // in the iterations where those loops' indices agree.
    if ((f1.flags & subscript_forms_analysable) == 0 || !forms_identical(f1, f2) || f1.highest > ps.common_level) {
      all = true;
      return;
    }
    for (int32_t l = 0; l <= f1.highest && l < subscript_forms_level_count; ++l) {
      const Index_Expression* t = f1.entries[static_cast<std::size_t>(l)].term;
      if (t != nullptr && t != indexexpr_end_marker() && pair_setup_has_variant_scalar(t)) {
        all = true;  // a scalar the region changes selects the row
        return;
      }
    }
    for (int32_t l = 1; l <= ps.common_level && l <= f1.highest; ++l)
      if (subscript_forms_varies_at(f1, l)) levels |= 1u << l;
  }
  // Rows may differ, and then meet anywhere, wherever a level the selectors vary at differs.
  for (int32_t l = 1; l <= ps.common_level; ++l) {
    if ((levels & (1u << l)) == 0) continue;
    if ((dep_level_dirs(directions, l) & (dep_dir_less | dep_dir_greater)) == 0) continue;
    std::uint32_t v = directions & ~dep_level_bits(l, dep_dir_equal);
    v &= ~dep_dir_same_iteration;
    apart.push_back(v);
  }
}

}  // namespace lor
