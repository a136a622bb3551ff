// Question matching: term and group implication, and the gathering of arcs' questions.
#include "symbolic/question_matching.hpp"

#include <algorithm>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/blocks.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// Decides whether one recorded condition makes another needless, and gathers the conditions of
// dependence arcs into one list. Questions are records addressed by number: a group holds a chain
// of terms, and groups are linked into lists. For an arc, find_cover picks the nest level whose
// groups account for its directions; questions_arc_covered then checks those groups against a
// list, while questions_collect_for_arc appends copies of what the list lacks. Pair and constant
// groups are first merged into a normal form, a three-symbol chain or an interval, and the forms
// are compared. Between groups, false means only that the implication was not shown.
constexpr int32_t max_levels = 10;

bool is_relation(int32_t r) { return op_is_relational(r); }

const question_record* record(int32_t n) { return question_fetch(n); }
bool is_term(const question_record* r) { return r != nullptr && r->kind == question_kind_term; }
bool is_group(const question_record* r) { return r != nullptr && r->kind == question_kind_group; }

// The terms of a chain from `first`, at most `n` of them (n < 0: all); a chain longer than the
// table is cut there.
std::vector<int32_t> chain_terms(int32_t first, int32_t n) {
  std::vector<int32_t> terms;
  for (int32_t t = first; t != 0 && (n < 0 || static_cast<int32_t>(terms.size()) < n) &&
                          static_cast<int32_t>(terms.size()) < questions_table_size;) {
    const question_record* r = record(t);
    // A number without a record ends the chain quietly; the terms read so far are still returned.
    if (r == nullptr) break;
    terms.push_back(t);
    t = r->next;
  }
  return terms;
}

// A group's groups in the list from `first` (at most the table's size).
std::vector<int32_t> chain_groups(int32_t first) {
  std::vector<int32_t> groups;
  for (int32_t g = first; g != 0 && static_cast<int32_t>(groups.size()) < questions_table_size;) {
    const question_record* r = record(g);
    // The walk ends at the first record that is no group, so a term number passed as the list
    // gives an empty vector.
    if (!is_group(r)) break;
    groups.push_back(g);
    g = r->next;
  }
  return groups;
}

// The group is read without a nil check; questions_implies has tested both groups before it calls.
int32_t term_count(int32_t group) { return static_cast<int32_t>(chain_terms(record(group)->first, -1).size()); }

// One inequality read as low REL high.
struct inequality {
  int32_t low = 0;
  int32_t high = 0;
  bool strict = false;
};

// Whether two groups hold the same terms in the same order (an equal copy).
bool same_terms(int32_t a, int32_t b) {
  // Only what the terms ask is compared: level, directions and use count play no part, and equal
  // terms in another order count as different.
  const std::vector<int32_t> ta = chain_terms(record(a)->first, -1);
  const std::vector<int32_t> tb = chain_terms(record(b)->first, -1);
  if (ta.size() != tb.size()) return false;
  for (std::size_t i = 0; i < ta.size(); ++i) {
    const question_record* x = record(ta[i]);
    const question_record* y = record(tb[i]);
    if (x->kind != y->kind || x->code != y->code || x->relation != y->relation || x->first != y->first ||
        x->second != y->second)
      return false;
  }
  return true;
}

// The groups of the arc at the level, in list order.
std::vector<int32_t> groups_at_level(const dependence_arc* arc, int32_t level) {
  std::vector<int32_t> at;
  for (int32_t g : chain_groups(arc->question))
    if (record(g)->level() == level) at.push_back(g);
  return at;
}

// The level whose groups cover the arc's directions, with those directions and the groups; as
// questions_collect_for_arc chooses them. `outcome`: 1 nothing to collect (some directions are
// 0), 0 no level, 2 found.
struct arc_cover {
  int32_t outcome = 0;
  int32_t level = 0;
  int32_t directions = 0;
  bool without_equal = false;
  std::vector<int32_t> groups;
};

// With without_equal set the "=" bit (2) is masked off, just as find_cover masks it from the arc's
// directions: a group with directions 3 then counts as 1.
int32_t group_directions(int32_t g, bool without_equal) {
  const int32_t d = record(g)->directions();
  return without_equal ? d & 5 : d;
}

// With level below 1 the directions of all common levels are read before a group is looked at,
// since one level without directions settles the answer as outcome 1. The levels are then tried
// from 1 upward and the first covered one wins. With a given level only that one is tried, without
// its "=" direction.
arc_cover find_cover(const dependence_arc* arc, int32_t level) {
  arc_cover c;
  std::vector<int32_t> levels;
  int32_t d[max_levels + 1] = {};
  if (level < 1) {
    // An arc without usable blocks has level -1, so the loop does not run and the outcome stays 0.
    const int32_t common = std::min(questions_arc_level(arc), max_levels);
    for (int32_t k = 1; k <= common && k <= max_levels; ++k) {
      d[k] = questions_arc_directions(arc, k);
      if (d[k] == 0) {
        c.outcome = 1;
        return c;
      }
      levels.push_back(k);
    }
  } else {
    // This must come before d is indexed, as the array ends at max_levels.
    if (level > max_levels) return c;
    d[level] = questions_arc_directions(arc, level) & 5;
    if (d[level] == 0) {
      c.outcome = 1;
      return c;
    }
    levels.push_back(level);
    c.without_equal = true;
  }
  for (int32_t k : levels) {
    std::vector<int32_t> at = groups_at_level(arc, k);
    int32_t covered = 0;
    for (int32_t g : at) covered |= group_directions(g, c.without_equal);
    // The union of the groups must hold each direction of the arc. With d[k] 5, groups for 1 and 4
    // together cover it; a group for 3 alone leaves 4 open, and the next level is tried.
    if (at.empty() || (covered & d[k]) != d[k]) continue;
    c.outcome = 2;
    c.level = k;
    c.directions = d[k];
    c.groups = std::move(at);
    return c;
  }
  return c;
}

// Strictness of a relation read as low REL high, and its sides.
bool read_inequality(const question_record* t, inequality& q) {
  switch (t->relation) {
    case op_lt: q = {t->first, t->second, true}; return true;
    case op_le: q = {t->first, t->second, false}; return true;
    // The sides are exchanged so that x .GT. y reads as y < x; the merge then has to deal with one
    // orientation only.
    case op_gt: q = {t->second, t->first, true}; return true;
    case op_ge: q = {t->second, t->first, false}; return true;
    default: return false;
  }
}

}  // namespace

int32_t questions_arc_directions(const dependence_arc* arc, int32_t level) {
  if (arc == nullptr || level < 1 || level > max_levels) return 0;
  // Each level takes three bits from bit 1 on: level 2 is bits 4 to 6 and level 10 is bits 28 to
  // 30. A larger max_levels would read past bit 31.
  return static_cast<int32_t>((arc->directions >> (3 * level - 2)) & 7u);
}

int32_t questions_arc_level(const dependence_arc* arc) {
  if (arc == nullptr) return -1;
  const dependence_item* a = dep_item(arc->source_item);
  const dependence_item* b = dep_item(arc->sink_item);
  // Each link from the item to its block may be nil; the depth is then -1 and the arc as a whole
  // has no level.
  const auto depth = [](const dependence_item* i) {
    return i != nullptr && i->item_statement != nullptr && i->item_statement->block != nullptr
               ? i->item_statement->block->block_depth
               : -1;
  };
  const int32_t da = depth(a);
  const int32_t db = depth(b);
  if (da < 0 || db < 0) return -1;
  return std::min(da, db);
}

// The code is not checked: 18 (.LT.) gives 23 (.GE.), but a code outside 18..23 gives another such
// code, so a result must pass is_relation before questions_reverse_rel may see it.
int32_t questions_negate_rel(int32_t relation) { return 41 - relation; }

int32_t questions_reverse_rel(int32_t relation) {
  switch (relation) {
    case op_lt: return op_gt;
    case op_le: return op_ge;
    case op_eq: return op_eq;
    case op_ne: return op_ne;
    case op_gt: return op_lt;
    case op_ge: return op_le;
    default: rt_report_missing_return("Questions_reverserel");
  }
}

// More than a query: a match raises the use count of b, so a call changes the table and the two
// arguments are not interchangeable. Both must be terms, otherwise an internal error is reported.
bool questions_term_implies(int32_t a, int32_t b, bool negate) {
  if (a == 0 && b == 0) return true;
  if (a == 0 || b == 0) return false;
  question_record* ra = question_fetch(a);
  question_record* rb = question_fetch(b);
  if (!is_term(ra) || !is_term(rb)) {
    msg_report_p1(msg_internal_error, cs("Bad calling seq:terms_match"));
    return false;
  }
  const int32_t r = negate ? questions_negate_rel(ra->relation) : ra->relation;
  bool matched = false;
  if (ra->code == rb->code && ra->first == rb->first) {
    if (ra->code == question_scalar_pair && ra->second != rb->second) return !negate;
    if (ra->code == question_scalar_const && ra->second != rb->second) {
      // b's use count grows when b's condition implies x r ca.
      const int64_t ca = ra->second;
      const int64_t cb = rb->second;
      bool implied = false;
      // Bounds are compared as integers: for b x .LT. 6 and a x .LE. 5, cb - 1 = 5 <= 5 holds and
      // the use is counted. The 64-bit values keep cb - 1 and cb + 1 from overflowing at the ends
      // of the 32-bit range.
      switch (rb->relation) {
        case op_lt: implied = (r == op_lt && cb <= ca) || (r == op_le && cb - 1 <= ca); break;
        case op_le: implied = (r == op_lt && cb < ca) || (r == op_le && cb <= ca); break;
        case op_eq:
          implied = (r == op_lt && cb < ca) || (r == op_le && cb <= ca) || r == op_ne || (r == op_gt && cb > ca) ||
                    (r == op_ge && cb >= ca);
          break;
        case op_gt: implied = (r == op_gt && cb >= ca) || (r == op_ge && cb + 1 >= ca); break;
        case op_ge: implied = (r == op_gt && cb > ca) || (r == op_ge && cb >= ca); break;
        default: break;
      }
      if (implied) ++rb->use_count;
      return !negate;
    }
    if (rb->relation == r) {
      ++rb->use_count;
      matched = true;
    }
  }
  // The same pair written the other way round also matches: x .LT. y against y .GT. x. The test
  // for different first symbols keeps a pair of one symbol with itself from being counted twice,
  // and is_relation keeps questions_reverse_rel from stopping the run.
  if (ra->code == question_scalar_pair && rb->code == question_scalar_pair && ra->first != rb->first &&
      ra->first == rb->second && ra->second == rb->first && is_relation(r) && questions_reverse_rel(r) == rb->relation) {
    ++rb->use_count;
    matched = true;
  }
  return matched;
}

// Strict bounds become inclusive ones and the tightest wins: x .GT. 2, x .LE. 9, x .LT. 7 gives
// 3..6. Terms that contradict each other still merge, with lower above upper. A .NE. term, another
// kind of term or a second symbol makes the merge fail, and an empty chain merges to symbol 0
// without bounds.
bool questions_merge_const_terms(int32_t& symbol, int32_t first, int32_t n, bool& has_lower, int32_t& lower,
                                 bool& has_upper, int32_t& upper) {
  symbol = 0;
  has_lower = false;
  has_upper = false;
  int64_t lo = 0;
  int64_t hi = 0;
  for (int32_t t : chain_terms(first, n)) {
    const question_record* r = record(t);
    if (!is_term(r) || r->code != question_scalar_const) return false;
    if (symbol == 0)
      symbol = r->first;
    else if (r->first != symbol)
      return false;
    const int64_t c = r->second;
    bool new_lower = false;
    bool new_upper = false;
    int64_t l = 0;
    int64_t u = 0;
    switch (r->relation) {
      case op_lt: new_upper = true, u = c - 1; break;
      case op_le: new_upper = true, u = c; break;
      case op_eq: new_lower = new_upper = true, l = u = c; break;
      case op_gt: new_lower = true, l = c + 1; break;
      case op_ge: new_lower = true, l = c; break;
      default: return false;
    }
    if (new_lower && (!has_lower || l > lo)) {
      lo = l;
      has_lower = true;
    }
    if (new_upper && (!has_upper || u < hi)) {
      hi = u;
      has_upper = true;
    }
  }
  // A bound outside 32 bits cannot be given back.
  if ((has_lower && (lo < INT32_MIN || lo > INT32_MAX)) || (has_upper && (hi < INT32_MIN || hi > INT32_MAX)))
    return false;
  // The bounds are written only here, so after a false return lower and upper keep the caller's
  // values, while symbol and the two flags may already have changed.
  lower = has_lower ? static_cast<int32_t>(lo) : 0;
  upper = has_upper ? static_cast<int32_t>(hi) : 0;
  return true;
}

// Terms are folded in one at a time, so the pivot can move while the chain is read. The outputs
// are working variables as well: after a false return they hold a partial state and must not be
// used.
bool questions_merge_pair_terms(int32_t& pivot, int32_t first, int32_t n, int32_t& lower, bool& lower_strict,
                                int32_t& upper, bool& upper_strict) {
  pivot = lower = upper = 0;
  lower_strict = upper_strict = false;
  bool has_p = false;
  bool has_m = false;
  bool has_h = false;
  for (int32_t t : chain_terms(first, n)) {
    const question_record* r = record(t);
    if (!is_term(r) || r->code != question_scalar_pair) return false;
    inequality q;
    if (read_inequality(r, q)) {
      // The first inequality has no neighbours to fit, so its low side becomes the pivot and its
      // high side the upper neighbour.
      if (!has_p) {
        pivot = q.low;
        upper = q.high;
        upper_strict = q.strict;
        has_p = has_h = true;
      } else if (q.low == pivot) {
        if (!has_h || q.high != upper) return false;
        // The same pair asked twice keeps the stronger form: x <= y with x < y becomes x < y.
        upper_strict = upper_strict || q.strict;
      } else if (q.high == pivot) {
        if (!has_m) {
          lower = q.low;
          lower_strict = q.strict;
          has_m = true;
        } else {
          if (q.low != lower) return false;
          lower_strict = lower_strict || q.strict;
        }
      } else if (!has_m) {
        if (!has_h || q.low != upper) return false;
        // The new term starts at the upper neighbour, so the chain moves up by one. After x < y
        // the pivot is x and the upper y; y <= z then makes x the strict lower neighbour, y the
        // pivot and z the upper one. The old values must be moved before they are overwritten.
        lower = pivot;
        lower_strict = upper_strict;
        has_m = true;
        pivot = upper;
        upper = q.high;
        upper_strict = q.strict;
      } else {
        // Passed over only when the chain already implies it (lower REL upper through the pivot);
        // any other term would be lost from the merged question.
        const bool implied = has_h && q.low == lower && q.high == upper &&
                             (!q.strict || lower_strict || upper_strict);
        if (!implied) return false;
      }
      continue;
    }
    if (r->relation == op_eq) {
      if (!has_p) {
        pivot = r->first;
        // An equality is held as two non-strict sides with one symbol: x .EQ. y becomes y <= x <=
        // y.
        lower = upper = r->second;
        lower_strict = upper_strict = false;
        has_p = has_m = has_h = true;
        continue;
      }
      int32_t other = 0;
      if (r->first == pivot)
        other = r->second;
      else if (r->second == pivot)
        other = r->first;
      else
        return false;
      // A later equality may only tighten sides that name the same symbol and are not strict; x <
      // y followed by x .EQ. y cannot be merged.
      if (has_m && (lower != other || lower_strict)) return false;
      if (has_h && (upper != other || upper_strict)) return false;
      lower = upper = other;
      lower_strict = upper_strict = false;
      has_m = has_h = true;
      continue;
    }
    if (r->relation == op_ne) return false;
    // Any other relation code: no condition is read from it, so the merge cannot stand for it.
    return false;
  }
  if (!has_m) lower = 0;
  if (!has_h) upper = 0;
  return true;
}

namespace {

// A merged pair question: pivot P, lower neighbour M (0 none), upper neighbour H (0 none).
struct chain3 {
  int32_t p = 0;
  int32_t m = 0;
  bool m_strict = false;
  int32_t h = 0;
  bool h_strict = false;
};

// c may be used only after a true result, as a failed merge leaves it half filled.
bool merge_chain(int32_t group, chain3& c) {
  const question_record* g = record(group);
  return questions_merge_pair_terms(c.p, g->first, -1, c.m, c.m_strict, c.h, c.h_strict);
}

// A neighbour of b is met by a when a has the same symbol there with a relation at least as strong.
bool side_implies(int32_t a_sym, bool a_strict, int32_t b_sym, bool b_strict) {
  // No neighbour in b means no condition on that side. Otherwise < meets both < and <=, but <=
  // does not meet <.
  if (b_sym == 0) return true;
  if (a_sym != b_sym) return false;
  return a_strict || !b_strict;
}

// Both chains are compared around one pivot. A relation that follows only by transitivity is not
// found: x < y < z is not seen to imply x < z, and the answer is false.
bool pair_groups_imply(int32_t a, int32_t b) {
  chain3 ca;
  chain3 cb;
  if (!merge_chain(a, ca) || !merge_chain(b, cb)) return false;
  if (ca.p != cb.p && ca.m == 0 && ca.h != 0 && ca.h == cb.p) {
    ca.m = ca.p;
    ca.m_strict = ca.h_strict;
    ca.p = ca.h;
    ca.h = 0;
    ca.h_strict = false;
  }
  // A single inequality has its low side as pivot, which need not be the pivot of the longer
  // chain. For a x < y < z (pivot y) and b x < y (pivot x), b is turned to pivot y with lower
  // neighbour x; its empty upper side then asks nothing and a implies b.
  if (ca.p != cb.p && cb.m == 0 && cb.h != 0 && cb.h == ca.p) {
    cb.m = cb.p;
    cb.m_strict = cb.h_strict;
    cb.p = cb.h;
    cb.h = 0;
    cb.h_strict = false;
  }
  if (ca.p != cb.p) return false;
  return side_implies(ca.m, ca.m_strict, cb.m, cb.m_strict) && side_implies(ca.h, ca.h_strict, cb.h, cb.h_strict);
}

bool interval_groups_imply(int32_t a, int32_t b) {
  int32_t sa = 0;
  int32_t sb = 0;
  bool la = false;
  bool ua = false;
  bool lb = false;
  bool ub = false;
  int32_t loa = 0;
  int32_t hia = 0;
  int32_t lob = 0;
  int32_t hib = 0;
  if (!questions_merge_const_terms(sa, record(a)->first, -1, la, loa, ua, hia) ||
      !questions_merge_const_terms(sb, record(b)->first, -1, lb, lob, ub, hib))
    return false;
  if (sa != sb) return false;
  // The interval of a must lie within that of b: 3..7 implies 1..10. A bound that b has and a
  // lacks gives false, and so does a b without bounds.
  if (lb && ub) return la && ua && loa >= lob && hia <= hib;
  if (lb) return la && loa >= lob;
  return ub && ua && hia <= hib;
}

}  // namespace

// Groups are told apart by the code of their first term, and different codes never imply each
// other. negate acts only when both records are terms.
bool questions_implies(int32_t a, int32_t b, bool negate) {
  if (a == 0 && b == 0) return true;
  if (a == 0 || b == 0) return false;
  const question_record* ra = record(a);
  const question_record* rb = record(b);
  if (ra == nullptr || rb == nullptr) return false;
  if (!is_group(ra) || !is_group(rb)) {
    if (is_group(ra) || is_group(rb)) return false;
    return questions_term_implies(a, b, negate);
  }
  if (ra->first == 0 && rb->first == 0) return true;
  if (ra->first == 0 || rb->first == 0) return false;
  const question_record* fa = record(ra->first);
  const question_record* fb = record(rb->first);
  if (fa == nullptr || fb == nullptr || fa->code != fb->code) return false;
  switch (fa->code) {
    case question_scalar_pair:
      return pair_groups_imply(a, b);
    case question_scalar_const:
      return interval_groups_imply(a, b);
    case question_const_multiple:
    case question_pair_multiple:
      return term_count(a) == 1 && term_count(b) == 1 && fa->first == fb->first && fa->second == fb->second;
    case question_scalar_multiple:
      // A multiple of 12 is also a multiple of 4, as 12 % 4 is 0. The zero test must stand before
      // the remainder, and 64 bits keep the lowest 32-bit value % -1 from overflowing.
      return term_count(a) == 1 && term_count(b) == 1 && fa->first == fb->first && fb->second != 0 &&
             int64_t{fa->second} % int64_t{fb->second} == 0;
    case question_permutation:
      return term_count(a) == 1 && term_count(b) == 1 && fa->first == fb->first;
    case question_distinctness:
      // b asks only distinctness, which a asks too.
      for (int32_t t : chain_terms(rb->first, -1))
        if (record(t)->code != question_distinctness) return false;
      return true;
    default:
      return false;
  }
}

// If each needed group g implies a listed group p, then p being false makes g false too, so a test
// that finds the whole list false also rules out the arc. An arc with a level without directions
// gives false here, though questions_collect_for_arc returns true for it.
bool questions_arc_covered(int32_t list, const dependence_arc* arc, bool negated) {
  if (negated || arc == nullptr || arc->question == 0) return false;
  const arc_cover c = find_cover(arc, 0);
  if (c.outcome != 2) return false;
  const std::vector<int32_t> listed = chain_groups(list);
  int32_t d = c.directions;
  for (int32_t g : c.groups) {
    if (d == 0) break;
    const int32_t gd = group_directions(g, c.without_equal);
    // A group whose directions are already dealt with need not be implied by the list.
    if ((gd & d) == 0) continue;
    bool implied = false;
    // Equal copies are looked for as well, because a group that cannot be merged, such as one with
    // x .NE. 3, does not even imply itself in questions_implies.
    for (int32_t p : listed)
      if (same_terms(g, p) || questions_implies(g, p, false)) {
        implied = true;
        break;
      }
    if (!implied) return false;
    d &= ~gd;
  }
  return d == 0;
}

bool questions_append_copy(int32_t& list, int32_t group) {
  const question_record* g = record(group);
  if (!is_group(g)) {
    msg_report_p1(msg_internal_error, cs("No info available"));
    return false;
  }
  const int32_t copy = questions_new_record(group);
  if (copy < 0) return false;
  // The links are cleared so that the copy does not run on into the source's terms or its
  // following groups.
  question_fetch(copy)->next = 0;
  question_fetch(copy)->first = 0;
  int32_t last = 0;
  for (int32_t t : chain_terms(record(group)->first, -1)) {
    const int32_t c = questions_new_record(t);
    if (c < 0) return false;
    question_fetch(c)->next = 0;
    if (last == 0)
      question_fetch(copy)->first = c;
    else
      question_fetch(last)->next = c;
    last = c;
  }
  // The copy is linked in only when all its terms stand, so running out of records halfway leaves
  // the list as it was.
  if (list == 0) {
    list = copy;
    return true;
  }
  int32_t tail = list;
  for (int32_t steps = 0; steps < questions_table_size; ++steps) {
    const question_record* r = record(tail);
    if (r == nullptr || r->next == 0) break;
    tail = r->next;
  }
  if (question_record* r = question_fetch(tail)) r->next = copy;
  return true;
}

// On false the list may already have grown by some of the arc's groups, since a later copy can
// fail after earlier ones were appended.
bool questions_collect_for_arc(int32_t& list, const dependence_arc* arc, int32_t level) {
  if (arc == nullptr || arc->question == 0) return false;
  const arc_cover c = find_cover(arc, level);
  if (c.outcome == 1) return true;
  if (c.outcome != 2) return false;
  int32_t d = c.directions;
  if (list == 0) {
    for (int32_t g : c.groups) {
      if (d == 0) break;
      if (!questions_append_copy(list, g)) return false;
      d &= ~group_directions(g, c.without_equal);
    }
    return true;
  }
  const std::vector<int32_t> listed = chain_groups(list);
  std::vector<bool> marked(c.groups.size(), false);
  // The first pass copies nothing: it strikes out the directions the list already answers. If
  // groups A and B both have directions 1 and only B implies a listed group, B clears the bit and
  // A is not copied, which a single pass in list order would have done.
  for (std::size_t i = 0; i < c.groups.size() && d != 0; ++i) {
    const int32_t gd = group_directions(c.groups[i], c.without_equal);
    if ((gd & d) == 0) continue;
    for (int32_t p : listed) {
      if (questions_implies(c.groups[i], p, false)) {
        marked[i] = true;
        d &= ~gd;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < c.groups.size() && d != 0; ++i) {
    const int32_t gd = group_directions(c.groups[i], c.without_equal);
    if (marked[i] || (gd & d) == 0) continue;
    if (!questions_append_copy(list, c.groups[i])) return false;
    d &= ~gd;
  }
  return true;
}

}  // namespace lor
