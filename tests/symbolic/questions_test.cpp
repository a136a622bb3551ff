// The question table, question matching and arc coverage, and the questions' texts and run-time
// tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>

#include "assertdb_fixture.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/unit_io.hpp"
#include "ir_analysis/arc_report.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "output/cprint_expression.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/child_process.hpp"
#include "symbolic/question_matching.hpp"
#include "symbolic/question_texts.hpp"

namespace lor::test {
namespace {

// Drives the question table through its public calls and checks the records, messages, listings
// and C expressions that come out. A question list is a chain of groups, alternatives to one
// another, and each group is a chain of terms that hold together; both chains are linked by record
// number, end at 0 and run newest first. The tests record terms under a nest level and a direction
// set, take the list head, then match, copy, print or build from it. The table and the output unit
// are shared global state, so set-up opens nest 1 with directions 7 before a test records
// anything.
class Questions : public facts_fixture {
 protected:
  void SetUp() override {
    facts_fixture::SetUp();
    questions_begin_nest(1);
    questions_set_direction(7);
  }
  // A group of its own for the terms that `add` records (level, directions), returned.
  template <class F> int32_t group(int32_t level, int32_t directions, F&& add) {
    // questions_begin_nest starts a fresh list, so the number returned heads only what this call
    // recorded, and groups made earlier stay in the table under their own numbers. If add records
    // nothing, for instance because its symbol cannot be asked about, the result is 0.
    questions_begin_nest(level);
    questions_set_direction(directions);
    add();
    const int32_t g = questions_group_list();
    questions_end_nest();
    return g;
  }
  // The argument must be a group, since its first field gives the head of the term chain. A group
  // opened without terms gives 0.
  int32_t terms_of(int32_t g) {
    int32_t n = 0;
    for (int32_t t = question_fetch(g)->first; t != 0; t = question_fetch(t)->next) ++n;
    return n;
  }
  // The listing text of a question.
  std::string printed(int32_t q, bool negate) {
    // The counter gives each listing its own file, so a test can print several times without
    // reading back earlier text.
    const std::string path = dir.file("listing" + std::to_string(++files));
    // questions_print writes to the global unit_output, so it is pointed at the file for this call
    // and put back afterwards. The unit is closed before the file is read, so that the whole text
    // is there.
    const int32_t saved = unit_output;
    unit_output = open_file_unit(path);
    questions_print(q, negate);
    LQQPLN(unit_output);
    unit_close(unit_output);
    unit_output = saved;
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The keyword table has to be set up before cprint_expression prints through it. It is done on
  // each call, so a test can print an expression at any point.
  std::string print_c(const expression_node* e) {
    print_keyword_table_init();
    return capture_printed(dir.file("out" + std::to_string(++files) + ".c"), [&] { cprint_expression(e); });
  }
  temp_dir dir;
  // Shared by the listing and C helpers, which keeps their file names apart within one test.
  int files = 0;
};

// --- The table. ---

TEST_F(Questions, TheThreeHundredAndFirstRecordFails) {
  // The first scalar question takes records 1 and 2, one for the group and one for the term, so
  // the loop's first new record is 3. The argument 0 asks for a new record rather than a copy of
  // an existing one. Record 300 is the last; the next request gives -1.
  const int32_t x = var("x");
  questions_add_scalar_const(x, op_lt, 1);  // a group and a term
  for (int32_t k = 3; k <= 300; ++k) EXPECT_EQ(questions_new_record(0), k);
  EXPECT_NE(questions_group_list(), 0);
  EXPECT_EQ(questions_new_record(0), -1);
  EXPECT_EQ(questions_group_list(), 0);  // the collection is dropped
  // Freed records do not make recording possible again before the reset.
  questions_free_terms(1);
  // Setting the directions would normally let the next term open a group. After an overflow the
  // add is ignored and the list stays 0, even though records 1 and 2 were just released.
  questions_set_direction(7);
  questions_add_scalar_const(x, op_lt, 2);
  EXPECT_EQ(questions_group_list(), 0);
  // Only the reset ends the overflow state. Numbering starts over with it, which is why the new
  // group is record 1 again.
  questions_reset();
  questions_begin_nest(1);
  questions_add_scalar_const(x, op_lt, 2);
  EXPECT_EQ(questions_group_list(), 1);
}

// Checks both levels of linking: a new term goes in front of its group's older terms, and a new
// group goes in front of the older groups.
TEST_F(Questions, TermsGatherInGroupsNewestFirst) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  questions_begin_nest(2);
  questions_set_direction(5);
  questions_add_scalar_const(x, op_lt, 1);
  questions_add_scalar_pair(x, op_ge, y);
  const int32_t first = questions_group_list();
  EXPECT_EQ(terms_of(first), 2);
  EXPECT_EQ(question_fetch(first)->level(), 2);
  EXPECT_EQ(question_fetch(first)->directions(), 5);
  // The pair was added last, so it is the head of the chain, in front of x < 1.
  const question_record* newest = question_fetch(question_fetch(first)->first);
  EXPECT_EQ(newest->code, question_scalar_pair);
  EXPECT_EQ(newest->relation, op_ge);
  EXPECT_EQ(newest->use_count, 0);
  // New directions close the current group. The next term therefore opens a second group, whose
  // next field leads back to the first.
  questions_set_direction(2);
  questions_add_scalar_multiple(x, 4);
  const int32_t second = questions_group_list();
  EXPECT_NE(second, first);
  EXPECT_EQ(question_fetch(second)->next, first);
  // A divisibility term carries no relation, so the field is 0.
  EXPECT_EQ(question_fetch(question_fetch(second)->first)->relation, 0);
  questions_end_nest();
  EXPECT_EQ(questions_group_list(), second);  // kept for the graph builder
}

TEST_F(Questions, UnaskableSymbolsAreSkippedAndDistinctnessNeedsNone) {
  const int32_t x = var("x");
  // Builds a variable with neither a name nor an origin, so there is nothing a question's text
  // could call it.
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->name = name_none;
  r->origin = 0;
  sym_put(r);
  const int32_t hidden = r->number;
  EXPECT_FALSE(questions_symbol_askable(hidden));
  EXPECT_TRUE(questions_symbol_askable(x));
  // One operand that cannot be asked about is enough to drop the whole pair, although x itself is
  // fine. No empty group is left behind either, so the list is still 0.
  questions_add_scalar_pair(x, op_lt, hidden);
  questions_add_permutation(hidden);
  EXPECT_EQ(questions_group_list(), 0);
  r->origin = x;  // a copy of a named symbol can be asked about
  EXPECT_TRUE(questions_symbol_askable(hidden));
  questions_add_distinctness();
  ASSERT_NE(questions_group_list(), 0);
  EXPECT_EQ(question_fetch(question_fetch(questions_group_list())->first)->code, question_distinctness);
}

TEST_F(Questions, TestabilityAndRelease) {
  const int32_t x = var("x");
  const int32_t a = array("a");
  questions_add_scalar_const(x, op_lt, 1);
  questions_add_scalar_const(x, op_gt, 2);
  questions_add_scalar_const(x, op_ne, 3);
  // Setting the same directions again still starts a new group. The first three terms take records
  // 1 to 4 with their group, and the next three take 5 to 8.
  questions_set_direction(7);
  questions_add_permutation(a);
  questions_add_distinctness();
  questions_add_scalar_multiple(x, 3);
  const int32_t list = questions_group_list();  // the permutation group first
  const int32_t second = question_fetch(list)->next;
  // One permutation term makes its whole group untestable. The distinctness term beside it is
  // reported by a separate query.
  EXPECT_FALSE(questions_can_make_test(list));
  EXPECT_TRUE(questions_can_make_test(second));
  EXPECT_TRUE(questions_need_distinctness(list));
  EXPECT_FALSE(questions_need_distinctness(second));
  questions_end_nest();
  // Two groups of three terms: eight records on the free list, the second group at its head.
  std::vector<int32_t> freed = {list, second};
  for (int32_t g : {list, second})
    for (int32_t t = question_fetch(g)->first; t != 0; t = question_fetch(t)->next) freed.push_back(t);
  // Releasing from the head frees the complete list, terms included, not only the group that is
  // passed.
  questions_free_terms(list);
  EXPECT_EQ(question_fetch(second)->kind, question_kind_released);
  std::vector<int32_t> taken;
  for (int k = 0; k < 8; ++k) taken.push_back(questions_new_record(0));
  EXPECT_EQ(taken.front(), second);
  // Only the head of the free list is pinned down. Both sets are sorted because the order of the
  // other seven records is not part of the check.
  std::sort(taken.begin(), taken.end());
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(taken, freed);
  // The eight released records are used up, so allocation goes on after the highest number handed
  // out so far, 8.
  EXPECT_EQ(questions_new_record(0), 9);  // from the table again
  // An empty group can be tested; a copy takes all seven words.
  questions_begin_nest(3);
  questions_open_group();
  const int32_t empty = questions_group_list();
  EXPECT_TRUE(questions_can_make_test(empty));
  // A nonzero argument makes the new record a copy of that one, its next link included. Code that
  // appends a copy to another list therefore has to set the link itself.
  const int32_t copy = questions_new_record(empty);
  EXPECT_EQ(question_fetch(copy)->kind, question_kind_group);
  EXPECT_EQ(question_fetch(copy)->next, question_fetch(empty)->next);
}

// --- Matching. ---

TEST_F(Questions, TermMatchingCountsUses) {
  // For two terms the second argument is the one that implies the first, while questions_implies
  // on two groups asks whether the first implies the second. Swapping the arguments turns a true
  // answer into a wrong one.
  const int32_t i = var("i");
  const int32_t a = group(1, 7, [&] { questions_add_scalar_const(i, op_lt, 10); });
  const int32_t b = group(1, 7, [&] { questions_add_scalar_const(i, op_lt, 5); });
  const int32_t ta = question_fetch(a)->first;
  const int32_t tb = question_fetch(b)->first;
  EXPECT_TRUE(questions_term_implies(ta, tb, false));
  // A successful match is counted on the implying term, here i < 5.
  EXPECT_EQ(question_fetch(tb)->use_count, 1);  // i < 5 implies i < 10
  EXPECT_TRUE(questions_implies(ta, tb, false));
  // With the last argument true, one term is compared with the negation of the other. The negation
  // of i < 5 is i >= 5, which says nothing about i < 10; below, the negation of i < 3 is exactly i
  // >= 3.
  EXPECT_FALSE(questions_term_implies(ta, tb, true));
  const int32_t c = group(1, 7, [&] { questions_add_scalar_const(i, op_ge, 3); });
  const int32_t d = group(1, 7, [&] { questions_add_scalar_const(i, op_lt, 3); });
  EXPECT_TRUE(questions_term_implies(question_fetch(c)->first, question_fetch(d)->first, true));
  EXPECT_FALSE(questions_term_implies(question_fetch(c)->first, question_fetch(d)->first, false));
  // Two absent terms match each other, but an absent term never matches a present one.
  EXPECT_TRUE(questions_term_implies(0, 0, false));
  EXPECT_FALSE(questions_term_implies(ta, 0, false));
  EXPECT_FALSE(questions_implies(a, ta, false));  // a group and a term
  // x < y matches y > x with the operands exchanged.
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t e = group(1, 7, [&] { questions_add_scalar_pair(x, op_lt, y); });
  const int32_t f = group(1, 7, [&] { questions_add_scalar_pair(y, op_gt, x); });
  EXPECT_TRUE(questions_term_implies(question_fetch(e)->first, question_fetch(f)->first, false));
  // Negating a relation flips its truth, so < becomes >=. Reversing keeps the truth while the
  // operands change places, so <= becomes >= and the symmetric <> stays as it is.
  EXPECT_EQ(questions_negate_rel(op_lt), op_ge);
  EXPECT_EQ(questions_negate_rel(op_eq), op_ne);
  EXPECT_EQ(questions_reverse_rel(op_le), op_ge);
  EXPECT_EQ(questions_reverse_rel(op_ne), op_ne);
}

TEST_F(Questions, GroupImplicationOfThePartsExamples) {
  const int32_t i = var("i");
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t z = var("z");
  const int32_t n = var("n");
  // The interval 1 to 8 lies inside 0 to 10, so the implication holds in that direction only.
  const int32_t g18 = group(1, 7, [&] {
    questions_add_scalar_const(i, op_ge, 1);
    questions_add_scalar_const(i, op_le, 8);
  });
  const int32_t g010 = group(1, 7, [&] {
    questions_add_scalar_const(i, op_ge, 0);
    questions_add_scalar_const(i, op_le, 10);
  });
  EXPECT_TRUE(questions_implies(g18, g010, false));
  EXPECT_FALSE(questions_implies(g010, g18, false));
  int32_t symbol = 0, lower = 0, upper = 0;
  bool has_lower = false, has_upper = false;
  // Merging folds the given number of terms, starting at the given one, into one interval for one
  // symbol. Here i >= 1 gives the lower bound 1 and i <= 8 the upper bound 8; the flags tell which
  // bounds exist.
  EXPECT_TRUE(questions_merge_const_terms(symbol, question_fetch(g18)->first, 2, has_lower, lower, has_upper, upper));
  EXPECT_EQ(symbol, i);
  EXPECT_TRUE(has_lower && has_upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 8);
  // i <> 1 leaves values on both sides of 1, which a single interval cannot express, so the merge
  // is refused.
  const int32_t ne = group(1, 7, [&] { questions_add_scalar_const(i, op_ne, 1); });
  EXPECT_FALSE(questions_merge_const_terms(symbol, question_fetch(ne)->first, 1, has_lower, lower, has_upper, upper));
  // i .LT. INT_MIN has no upper bound in 32 bits: not merged, so it implies nothing.
  const int32_t below = group(1, 7, [&] { questions_add_scalar_const(i, op_lt, INT_MIN); });
  EXPECT_FALSE(questions_merge_const_terms(symbol, question_fetch(below)->first, 1, has_lower, lower, has_upper, upper));
  EXPECT_FALSE(questions_implies(below, g010, false));
  const int32_t lt = group(1, 7, [&] { questions_add_scalar_pair(x, op_lt, y); });
  const int32_t le = group(1, 7, [&] { questions_add_scalar_pair(x, op_le, y); });
  EXPECT_TRUE(questions_implies(lt, le, false));
  EXPECT_FALSE(questions_implies(le, lt, false));
  const int32_t chain = group(1, 7, [&] {
    questions_add_scalar_pair(x, op_lt, y);
    questions_add_scalar_pair(y, op_lt, z);
  });
  const int32_t yz = group(1, 7, [&] { questions_add_scalar_pair(y, op_lt, z); });
  // Each term asked for only has to follow from the chain, so x < y < z implies either half, while
  // one half cannot supply the other.
  EXPECT_TRUE(questions_implies(chain, yz, false));
  EXPECT_TRUE(questions_implies(chain, lt, false));
  EXPECT_FALSE(questions_implies(yz, chain, false));
  const int32_t m8 = group(1, 7, [&] { questions_add_scalar_multiple(n, 8); });
  const int32_t m4 = group(1, 7, [&] { questions_add_scalar_multiple(n, 4); });
  const int32_t m0 = group(1, 7, [&] { questions_add_scalar_multiple(n, 0); });
  // A multiple of 8 is a multiple of 4 because 4 divides 8. The reverse fails for n = 4, and a
  // divisor of 0 is never taken as implied.
  EXPECT_TRUE(questions_implies(m8, m4, false));
  EXPECT_FALSE(questions_implies(m4, m8, false));
  EXPECT_FALSE(questions_implies(m8, m0, false));
  // A chain that names a term it does not imply cannot be merged.
  int32_t p = 0, lo = 0, hi = 0;
  bool ls = false, hs = false;
  const int32_t cycle = group(1, 7, [&] {
    questions_add_scalar_pair(x, op_lt, y);
    questions_add_scalar_pair(y, op_lt, z);
    questions_add_scalar_pair(z, op_lt, x);
  });
  EXPECT_FALSE(questions_merge_pair_terms(p, question_fetch(cycle)->first, 3, lo, ls, hi, hs));
  EXPECT_FALSE(questions_implies(chain, cycle, false));
  // Merging pairs yields symbol numbers, not values: y is the symbol both terms share, x lies
  // below it and z above. Both flags are set since each side was found.
  EXPECT_TRUE(questions_merge_pair_terms(p, question_fetch(chain)->first, 2, lo, ls, hi, hs));
  EXPECT_EQ(p, y);
  EXPECT_EQ(lo, x);
  EXPECT_EQ(hi, z);
  EXPECT_TRUE(ls && hs);
}

// Two distinctness groups imply each other only when the second asks nothing else.
TEST_F(Questions, DistinctnessGroupsImplyOnlyPlainDistinctness) {
  const int32_t i = var("i");
  const int32_t n = var("n");
  const int32_t plain = group(1, 7, [&] { questions_add_distinctness(); });
  const int32_t more = group(1, 7, [&] {
    questions_add_scalar_pair(i, op_lt, n);
    questions_add_distinctness();
  });
  EXPECT_TRUE(questions_implies(more, plain, false));
  EXPECT_FALSE(questions_implies(plain, more, false));
  EXPECT_TRUE(questions_implies(plain, plain, false));
}

// Random groups over three symbols: an implication that is answered true holds for every small
// assignment.
TEST_F(Questions, GroupImplicationAgreesWithBruteForce) {
  const uint32_t seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  // The seed is in the trace, so a failing run can be repeated with the same groups.
  std::mt19937 rng(seed + 2);
  const std::array<int32_t, 3> sym = {var("x"), var("y"), var("z")};
  struct term {
    int32_t code, a, rel, b;  // code 0: sym a rel sym b; 1: sym a rel b; 3: sym a mod b = 0
  };
  // A group's terms all have one code, and the three codes are about equally likely. A
  // divisibility group has one term, the others one to three. The description is kept in terms so
  // that meets can evaluate the group independently of the question table.
  const auto random_group = [&](std::vector<term>& terms) {
    const int32_t code = static_cast<int32_t>(rng() % 3) == 2 ? 3 : static_cast<int32_t>(rng() % 2);
    const int count = code == 3 ? 1 : 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k) {
      // The relation is 18 plus 0 to 5, so those six values must remain the relation codes that
      // the add calls and rel_holds accept.
      term t{code, static_cast<int32_t>(rng() % 3), 18 + static_cast<int32_t>(rng() % 6), 0};
      // Adds 1 or 2 modulo 3, so a symbol is never compared with itself: for a = 2 the other
      // operand is 0 or 1.
      if (code == 0) t.b = (t.a + 1 + static_cast<int32_t>(rng() % 2)) % 3;
      if (code == 1) t.b = static_cast<int32_t>(rng() % 7) - 3;
      // Divisors run from 1 to 4. A 0 here would make the remainder in meets undefined.
      if (code == 3) t.b = 1 + static_cast<int32_t>(rng() % 4);
      terms.push_back(t);
    }
    return group(1, 7, [&] {
      for (const term& t : terms) {
        if (t.code == 0) questions_add_scalar_pair(sym[t.a], t.rel, sym[t.b]);
        if (t.code == 1) questions_add_scalar_const(sym[t.a], t.rel, t.b);
        if (t.code == 3) questions_add_scalar_multiple(sym[t.a], t.b);
      }
    });
  };
  const auto meets = [](const std::vector<term>& terms, const std::array<int64_t, 3>& v) {
    for (const term& t : terms) {
      const bool ok = t.code == 0 ? rel_holds(v[t.a], t.rel, v[t.b])
                      : t.code == 1 ? rel_holds(v[t.a], t.rel, t.b)
                                    : v[t.a] % t.b == 0;
      if (!ok) return false;
    }
    return true;
  };
  int implied = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Each trial uses at least four records, so 400 trials would overflow the 300-record table
    // without this reset.
    questions_reset();
    std::vector<term> ta;
    std::vector<term> tb;
    const int32_t a = random_group(ta);
    int32_t b = 0;
    if (rng() % 2 == 0) {
      b = random_group(tb);
    } else {
      // Some of a's terms, some of them weakened: implications that should often hold.
      for (const term& t : ta) {
        // Dropping a term leaves b asking for less than a, which keeps the implication true.
        if (rng() % 3 == 0) continue;
        term w = t;
        // Moves a constant bound outwards by one: x < 2 becomes x < 3 and x > 2 becomes x > 1.
        // Equality and inequality keep their constant, since shifting it would change the
        // condition rather than relax it.
        if (w.code == 1 && rng() % 2 == 0) w.b += w.rel == op_lt || w.rel == op_le ? 1 : w.rel == op_gt ||
            w.rel == op_ge ? -1 : 0;
        if (w.code != 3 && rng() % 3 == 0) w.rel = w.rel == op_lt ? op_le : w.rel == op_gt ? op_ge : w.rel;
        tb.push_back(w);
      }
      // If every term was dropped, b takes a's first term, so b is never a group without terms.
      if (tb.empty()) tb.push_back(ta.front());
      b = group(1, 7, [&] {
        for (const term& t : tb) {
          if (t.code == 0) questions_add_scalar_pair(sym[t.a], t.rel, sym[t.b]);
          if (t.code == 1) questions_add_scalar_const(sym[t.a], t.rel, t.b);
          if (t.code == 3) questions_add_scalar_multiple(sym[t.a], t.b);
        }
      });
    }
    // Only answers of true are checked. A false answer for an implication that does hold is
    // allowed, because the matching may give up but must not claim too much.
    if (!questions_implies(a, b, false)) continue;
    ++implied;
    // Constants are drawn from -3 to 3 and can move to -4 or 4, so -5 to 5 reaches past every
    // bound on both sides. That makes 1331 assignments for each implication.
    for (int64_t p = -5; p <= 5; ++p)
      for (int64_t q = -5; q <= 5; ++q)
        for (int64_t s = -5; s <= 5; ++s) {
          const std::array<int64_t, 3> v = {p, q, s};
          if (meets(ta, v)) { ASSERT_TRUE(meets(tb, v)) << "trial " << trial << " at " << p << "," << q << "," << s; }
        }
  }
  // Keeps the test from passing with nothing checked, as it would if questions_implies always
  // answered false.
  EXPECT_GT(implied, 20);
}

// Adds two dependence items, both on the inner statement, which is what gives an arc between them
// level 2. Tests build arcs by hand with arc() and pass them to the collecting and coverage calls.
class QuestionArcs : public Questions {
 protected:
  void SetUp() override {
    Questions::SetUp();
    // The items are numbered from 1 in this order, matching the source and sink that arc() fills
    // in. The unit's statements must exist by now, so the base set-up runs first.
    install_items({dependence_item{.item_statement = unit["inner"]}, dependence_item{.item_statement = unit["inner"]}}, inner);
  }
  void TearDown() override { dependence_items_reset(); }
  // An arc at the inner loop's level (2) with directions d1 at level 1 and d2 at level 2.
  dependence_arc arc(int32_t question, int32_t d1, int32_t d2) {
    dependence_arc a;
    a.source_item = 1;
    a.sink_item = 2;
    a.question = question;
    // Three bits for each level, level 1 starting at bit 1 and level 2 at bit 4. Directions 5 and
    // 3 give 10 + 48 = 58.
    a.directions = static_cast<std::uint32_t>(d1) << 1 | static_cast<std::uint32_t>(d2) << 4;
    return a;
  }
};

TEST_F(QuestionArcs, DirectionsAndLevel) {
  const dependence_arc a = arc(0, 5, 3);
  EXPECT_EQ(questions_arc_directions(&a, 1), 5);
  EXPECT_EQ(questions_arc_directions(&a, 2), 3);
  EXPECT_EQ(questions_arc_level(&a), 2);
  // A null arc is accepted and gives -1, which is no loop level.
  EXPECT_EQ(questions_arc_level(nullptr), -1);
}

TEST_F(QuestionArcs, CollectingAnArcsQuestions) {
  const int32_t i = var("i");
  const int32_t n = var("n");
  // The arc's questions: at level 1 for "<" and ">" (5), i < n.
  const int32_t asked = group(1, 5, [&] { questions_add_scalar_pair(i, op_lt, n); });
  const dependence_arc a = arc(asked, 5, 7);
  int32_t list = 0;
  // The list is passed by reference and starts at 0, so the first group collected becomes its
  // head.
  EXPECT_TRUE(questions_collect_for_arc(list, &a, 0));
  ASSERT_NE(list, 0);
  EXPECT_NE(list, asked);  // a copy
  EXPECT_EQ(terms_of(list), 1);
  // A list that holds an equal group gets nothing more.
  EXPECT_TRUE(questions_collect_for_arc(list, &a, 0));
  // The repeated call still returns true: the result says that the arc's questions are in the
  // list, not that something was added.
  EXPECT_EQ(question_fetch(list)->next, 0);
  EXPECT_TRUE(questions_arc_covered(list, &a, false));
  EXPECT_FALSE(questions_arc_covered(list, &a, true));
  // Directions 0 at a level: nothing to collect, and true.
  const dependence_arc none = arc(asked, 0, 7);
  int32_t other_list = 0;
  EXPECT_TRUE(questions_collect_for_arc(other_list, &none, 0));
  EXPECT_EQ(other_list, 0);
  // No questions, or no level whose groups cover the directions: false.
  const dependence_arc bare = arc(0, 5, 7);
  EXPECT_FALSE(questions_collect_for_arc(other_list, &bare, 0));
  EXPECT_FALSE(questions_arc_covered(list, &bare, false));
  // The group was asked for directions 5 only, so it leaves out the "=" that 7 contains. Without
  // "=", 7 becomes 5 and the same group covers it, which is why the call below for level 1
  // succeeds.
  const dependence_arc wider = arc(asked, 7, 7);
  EXPECT_FALSE(questions_collect_for_arc(other_list, &wider, 0));
  // One level given: the directions are read without "=".
  EXPECT_TRUE(questions_collect_for_arc(other_list, &wider, 1));
  EXPECT_NE(other_list, 0);
}

// Coverage: true only when each of the arc's covering groups implies a group of the list, so
// that the list's test is true whenever the arc's condition is.
TEST_F(QuestionArcs, AnArcIsCoveredOnlyByWeakerQuestions) {
  const int32_t i = var("i");
  const int32_t n = var("n");
  const int32_t strong = group(1, 7, [&] {
    questions_add_scalar_const(i, op_ge, 2);
    questions_add_scalar_const(i, op_le, 5);
  });
  const int32_t weak = group(1, 7, [&] { questions_add_scalar_const(i, op_ge, 0); });
  const int32_t unrelated = group(1, 7, [&] { questions_add_scalar_pair(i, op_lt, n); });
  const dependence_arc a = arc(strong, 7, 7);
  int32_t list = 0;
  ASSERT_TRUE(questions_append_copy(list, weak));
  EXPECT_TRUE(questions_arc_covered(list, &a, false));  // 2 <= i <= 5 implies i >= 0
  const dependence_arc b = arc(weak, 7, 7);
  int32_t narrow = 0;
  ASSERT_TRUE(questions_append_copy(narrow, strong));
  EXPECT_FALSE(questions_arc_covered(narrow, &b, false));  // i >= 0 does not imply 2 <= i <= 5
  // Comparing i with n puts no constant lower bound on i, so it cannot imply i >= 0.
  const dependence_arc c = arc(unrelated, 7, 7);
  EXPECT_FALSE(questions_arc_covered(list, &c, false));
  // Collecting the weak arc into the narrow list appends its group; then it is covered.
  EXPECT_TRUE(questions_collect_for_arc(narrow, &b, 0));
  EXPECT_TRUE(questions_arc_covered(narrow, &b, false));
  EXPECT_EQ(question_fetch(narrow)->next != 0, true);
}

// The arc report queues the messages of the arcs' questions on the statement its target names.
TEST_F(QuestionArcs, TheArcReportAsksTheQuestionsOnTheTargetStatement) {
  const int32_t n = var("n");
  const int32_t q = group(1, 7, [&] { questions_add_scalar_const(n, op_gt, 8); });
  dependence_arc a = arc(q, 7, 7);
  // Hangs the arc on its sink item, where the report over items 1 to 2 finds it.
  dep_item(2)->dependences_from = &a;
  arc_question_target target;
  target.statement = unit["outer"];
  dep_arcs_in_range(1, 2, &target);
  ASSERT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_stored(1)->identifier, 159);
  // The text has eight characters; the ninth is the blank that follows it in the parameter.
  EXPECT_EQ(std::string(notation_stored(1)->param1.c, 9), "n .GT. 8 ");
  EXPECT_EQ(notation_occurrence_statement(1), stmt_ptr_to_num(unit["outer"], false));
  // With the test switch on, a question that can be tested is left out.
  switch_block.question_test_switch = 1;
  dep_arcs_in_range(1, 2, &target);
  EXPECT_EQ(notation_stored_count(), 1);
}

// A copy that the table cannot hold is not appended, and the arc is not reported collected.
TEST_F(QuestionArcs, AFullTableStopsACopy) {
  const int32_t i = var("i");
  const int32_t g = group(1, 7, [&] {
    questions_add_scalar_const(i, op_ge, 2);
    questions_add_scalar_const(i, op_le, 5);
  });
  // Uses up the table to record 298. Copying the group takes three records, one for the group and
  // two for its terms, and only 299 and 300 are left, so the copy runs out partway.
  while (questions_new_record(0) != 298) {
  }
  const dependence_arc a = arc(g, 7, 7);
  int32_t list = 0;
  EXPECT_FALSE(questions_collect_for_arc(list, &a, 0));
  EXPECT_EQ(list, 0);
}

TEST_F(Questions, MisuseStopsTheRun) {
  const int32_t i = var("i");
  const int32_t g = group(1, 7, [&] { questions_add_scalar_const(i, op_ge, 2); });
  // Term matching accepts terms only, and appending a copy accepts groups only. A record of the
  // other kind stops the run instead of giving a false answer.
  expect_internal_error_in_ir("Bad calling seq:terms_match", [&] { questions_term_implies(g, g, false); });
  expect_internal_error_in_ir("No info available", [&] {
    int32_t list = 0;
    questions_append_copy(list, question_fetch(g)->first);
  });
  // 17 is not a relation, and reversing it ends the process, so the call is made in a child whose
  // status and output can be examined.
  const child_result r = run_in_child([] { questions_reverse_rel(17); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Questions_reverserel"), std::string::npos);
}

// --- Texts and tests. ---

TEST_F(Questions, ListingTexts) {
  const int32_t I = var("I");
  const int32_t N = var("N");
  const int32_t M = var("M");
  const int32_t A = array("A");
  const int32_t g = group(2, 5, [&] {
    questions_add_scalar_multiple(M, 4);
    questions_add_scalar_pair(I, op_lt, N);
  });
  EXPECT_EQ(printed(g, false), "At nest 2 for DV(5)(I<N .and. M mod 4 = 0)");
  EXPECT_EQ(printed(0, false), "<< No Question >>");
  // Printing from a term covers the rest of its chain. Negation turns < into >=, while a
  // divisibility term has no opposite relation and is only marked.
  EXPECT_EQ(printed(question_fetch(g)->first, true), "I>=N (negative) .and. M mod 4 = 0 (negative)");
  questions_begin_nest(1);
  questions_set_direction(7);
  questions_add_scalar_const(I, op_ne, -3);
  questions_add_const_multiple(6, N);
  questions_set_direction(2);
  questions_add_pair_multiple(I, M);
  questions_add_permutation(A);
  questions_add_distinctness();
  // Groups are joined by .or. and terms by .and., each newest first, so the directions 2 group
  // comes before the directions 7 group. The group printed earlier does not appear, because
  // questions_begin_nest started a new list.
  EXPECT_EQ(printed(questions_group_list(), false),
            "At nest 1 for DV(2)(Are Formals and Globals distinct? .and. Is A a permutation? .and. I mod M = 0)"
            " .or. At nest 1 for DV(7)(6 mod N = 0 .and. I<>-3)");
}

TEST_F(Questions, MessageTexts) {
  const int32_t I = var("I");
  const std::string long_name(28, 'L');
  const int32_t L = var(long_name);
  const int32_t A = array("A");
  const int32_t g = group(1, 7, [&] {
    questions_add_permutation(A);
    questions_add_scalar_pair(L, op_lt, I);
    questions_add_scalar_const(I, op_lt, 100);
    questions_add_distinctness();
  });
  questions_format_text(g, unit["inner"]);
  // Messages follow the chain, newest term first: I < 100, then the long name, then the
  // permutation.
  ASSERT_EQ(notation_stored_count(), 3);  // the distinctness term has none
  const auto param = [](int32_t k) {
    const message_record* m = notation_stored(k);
    return std::string(m->param1.c, static_cast<std::size_t>(std::min(m->param1_length, 30)));
  };
  EXPECT_EQ(notation_stored(1)->identifier, 159);
  EXPECT_EQ(param(1), "I .LT. 100");
  // The 28-character name leaves room for two more characters, so the relation is cut after its
  // blank and first point.
  EXPECT_EQ(param(2), long_name + " .");
  EXPECT_EQ(notation_stored(3)->identifier, 286);
  EXPECT_EQ(param(3), "A");
  // The buffer keeps the first 30 characters; an integer goes in whole or not at all.
  questions_term_message(question_fetch(group(1, 7, [&] { questions_add_scalar_const(I, op_ge, INT_MIN); }))->first,
                         unit["inner"]);
  EXPECT_EQ(param(4), "I .GE. -2147483648");
  // The buffer still holds the 18 characters of the last message. Twelve of the 28 letters fill it
  // up to 30, so both integers are left out entirely, and the text from position 18 on is twelve
  // letters.
  qtext_put(long_name.data(), 28);
  qtext_put_int(12);
  qtext_put_int(3);
  EXPECT_EQ(std::string(qtext_text(), static_cast<std::size_t>(qtext_count())).substr(18), "LLLLLLLLLLLL");
}

TEST_F(Questions, RunTimeTests) {
  const int32_t i = var("i");
  const int32_t n = var("n");
  const int32_t m = var("m");
  questions_begin_nest(1);
  questions_set_direction(1);
  questions_add_scalar_const(i, op_lt, 100);
  questions_add_scalar_pair(i, op_ge, n);
  questions_set_direction(4);
  questions_add_scalar_const(m, op_gt, 0);
  questions_add_scalar_pair(m, op_ne, n);
  const int32_t list = questions_group_list();
  expression_node* t = questions_runtime_test(list);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, 9);
  // Terms are joined by && and groups by ||. Since && binds tighter in C, no parentheses are
  // printed around the groups.
  EXPECT_EQ(print_c(t), "m != n && m > 0 || i >= n && i < 100");
  // Records are numbered 1 to 300, so 0 and 301 lie just outside the table and give no test.
  EXPECT_EQ(questions_runtime_test(0), nullptr);
  EXPECT_EQ(questions_runtime_test(301), nullptr);
  // One term: its relation of type 9.
  questions_set_direction(7);
  questions_add_scalar_const(i, op_lt, 100);
  // Takes a term's record, not a group's, hence the step through first.
  expression_node* one = questions_make_term_test(question_fetch(questions_group_list())->first);
  EXPECT_EQ(one->type_of_operation, op_lt);
  EXPECT_EQ(one->type, 9);
  EXPECT_EQ(print_c(one), "i < 100");
}

// Divisibility tests never divide by 0 or -1: such a divisor makes the term true.
TEST_F(Questions, DivisibilityTestsAreGuardedAndRunWithoutTrapping) {
  const int32_t s = var("s");
  const int32_t t = var("t");
  // The guards come first so that || skips the remainder for both divisors. INT_MIN % -1 overflows
  // and s % 0 is undefined, and either can trap.
  const std::string pair = print_c(questions_runtime_test(group(1, 7, [&] { questions_add_pair_multiple(s, t); })));
  EXPECT_EQ(pair, "t == 0 || t == (-1) || s % t == 0");
  EXPECT_EQ(print_c(questions_runtime_test(group(1, 7, [&] { questions_add_const_multiple(12, t); }))),
            "t == 0 || t == (-1) || 12 % t == 0");
  // A constant divisor is known when the test is built, so 4 needs no guards, and -1 turns the
  // whole test into a constant.
  EXPECT_EQ(print_c(questions_runtime_test(group(1, 7, [&] { questions_add_scalar_multiple(s, 4); }))),
            "s % 4 == 0");
  const expression_node* always =
      questions_runtime_test(group(1, 7, [&] { questions_add_scalar_multiple(s, -1); }));
  ASSERT_NE(always, nullptr);
  EXPECT_EQ(always->type_of_operation, op_constant);
  // The printed test, compiled and run over the divisors that trap.
  const std::string program = "#include <limits.h>\n#include <stdio.h>\n"
                              "static int test(int s, int t) { return " + pair + "; }\n"
                              "int main(void) {\n"
                              "  printf(\"%d %d %d %d %d\\n\", test(INT_MIN, -1), test(5, 0), test(INT_MIN, 0),"
                              " test(12, 4), test(13, 4));\n  return 0;\n}\n";
  write_file(dir.file("guard.c"), program);
  // Needs a C compiler at this path on the machine that runs the tests.
  const child_result cc = run_program({"/usr/bin/cc", "-O2", "-o", dir.file("guard"), dir.file("guard.c")});
  ASSERT_EQ(cc.status, 0) << cc.err;
  const child_result run = run_program({dir.file("guard")});
  EXPECT_EQ(run.status, 0);
  // The first three calls use divisors -1 and 0 and are answered by the guards. 12 % 4 is 0,
  // giving 1, and 13 % 4 is 1, giving 0.
  EXPECT_EQ(run.out, "1 1 1 1 0\n");
}

TEST_F(Questions, DistinctnessAndPermutationTerms) {
  const int32_t i = var("i");
  const int32_t a = array("a");
  // Without a distinctness condition from the C data analysis, a group holding only the
  // distinctness question has no test: the whole disjunction has none.
  questions_add_distinctness();
  // Starts a second group, so the first holds nothing but the distinctness question.
  questions_set_direction(7);
  questions_add_scalar_const(i, op_lt, 5);
  questions_add_distinctness();
  EXPECT_EQ(questions_runtime_test(questions_group_list()), nullptr);
  // Within a conjunction the term adds nothing.
  const int32_t d = group(1, 7, [&] {
    questions_add_scalar_const(i, op_lt, 5);
    questions_add_distinctness();
  });
  const expression_node* conj = questions_runtime_test(d);
  ASSERT_NE(conj, nullptr);
  // The root is the bare relation i < 5, with no && node left for the distinctness term.
  EXPECT_EQ(conj->type_of_operation, op_lt);
  // With the switch off, and for a permutation, the build stops the run.
  expect_internal_error_in_ir("CANNOT MAKE DISTINCTNESS TEST", [&] {
    switch_block.distinctness_switch = 0;
    questions_runtime_test(d);
  });
  // The permutation stands between two testable terms, so the build has to get past a good one
  // before it meets it.
  const int32_t p = group(1, 7, [&] {
    questions_add_scalar_const(i, op_lt, 5);
    questions_add_permutation(a);
    questions_add_scalar_const(i, op_gt, 0);
  });
  // Callers have to ask this first: for a permutation questions_runtime_test stops the run and
  // does not return null.
  EXPECT_FALSE(questions_can_make_test(p));
  expect_internal_error_in_ir("CANNOT MAKE PERMUTATION TEST", [&] { questions_runtime_test(p); });
}

}  // namespace
}  // namespace lor::test
