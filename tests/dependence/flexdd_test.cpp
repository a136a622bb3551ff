// The flexible copy of a loop's graph and its connected components, over parsed C loops: arcs set
// by hand between the loop's references (their distances come from the level pair test), the
// copy built, the CCs built, and every reference's CC and distance, each CC's root, greatest
// distance and last write written out in one line per case. Random graphs are checked against a
// direct walk of their arcs.
#include "dependence/flexdd.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"

namespace lor::test {
namespace flexdd_cases {

// The shift by one is there because level 1's three direction bits start at bit 1, as with lt(1) =
// 1u << 1 in the direction words of the tests.
constexpr std::uint32_t all_level_one = (dep_dir_less | dep_dir_equal | dep_dir_greater) << 1;
constexpr std::uint32_t equal_level_one = dep_dir_equal << 1;
constexpr std::uint32_t less_level_one = dep_dir_less << 1;

// One arc to be added by hand. The two names are bare pointers that the arc does not own, so the
// strings behind them must stay alive and unmoved until build has read them. Literals do this by
// themselves; names made at run time need storage that does not reallocate.
struct hand_arc {
  const char* from;  // "W2": the target of item 2's assignment, "R3": its value
  const char* to;
  std::uint32_t kind;
  std::uint32_t directions;
};

// The steps run in a fixed order: build parses the loop and adds the arcs, make_copy derives the
// flexible graph from them, and describe or direct lookups read the result. A test that goes
// through several graphs must free the tables, clear tables_ and free the dependence graph before
// it calls build again.
class FlexGraph : public c_graph_fixture {
 protected:
  // This also runs when a failed ASSERT has left a test halfway, so tables_ rather than the test
  // decides whether there is something to free. The tables go before the base fixture's own
  // cleanup.
  void TearDown() override {
    if (tables_) flex_free_tables();
    c_graph_fixture::TearDown();
  }
  // The loop's graph without arcs; then the arcs by hand, in order.
  void build(const std::string& body, const std::vector<hand_arc>& arcs) {
    // The for statement is item 1, so the first statement of the body is item 2 and names start at
    // W2 or R2. A body needs one assignment per statement for this numbering to hold.
    const std::string text = "int a[300], b[300];\nvoid f(int n) {\n  int i, x, y, z;\n  for (i = 0; i < 100; i++) {\n" +
                             body + "\n  }\n}\n";
    block_record* loop = parse_loop(text);
    ASSERT_NE(loop, nullptr);
    ASSERT_TRUE(build_graph(loop, &no_fixture_arcs));
    for (const hand_arc& h : arcs) {
      dependence_arc* a = arc(item_of(h.from), item_of(h.to), h.kind, h.directions);
      // The ends are expression nodes and not just items, since one statement can hold both a
      // write and a read. The lookups by atom(name) later use the same nodes.
      a->source_ref = atom(h.from);
      a->sink_ref = atom(h.to);
    }
  }
  // Drops the letter and reads the rest as the item number, so "W12" gives 12. A name without
  // digits makes std::stoi throw.
  static int32_t item_of(const std::string& name) { return std::stoi(name.substr(1)); }
  static expression_node* atom(const std::string& name) {
    const dependence_item* item = dep_item(item_of(name));
    if (item == nullptr || item->item_statement == nullptr) return nullptr;
    expression_node* e = item->item_statement->stmt_expression;
    // The read is the whole right side of the assignment, so a case that names an R atom must have
    // a lone reference there: in "y = a[i]" it is a[i], but in "y = a[i] + 1" it would be the sum.
    return name[0] == 'W' ? e->left_node() : e->right_node();
  }
  void make_copy(bool all_atoms) {
    flex_create_tables();
    // Set as soon as the tables exist, so that TearDown frees them even if a later step ends the
    // test.
    tables_ = true;
    // The copy is made the same way for both values of all_atoms; the flag reaches only the
    // component build.
    flex_build_graph(graph_);
    flex_build_ccs(graph_, all_atoms);
  }
  // "ccs N  W2:A0 R3:A2 ... | A: root W2 max 2 const T last W2 0 flags 0 count 2 | B: ...", the
  // CCs lettered by their first member in the order the names are given.
  std::string describe(const std::vector<std::string>& names) const {
    std::map<const flexdd::flex_cc*, char> letters;
    std::vector<const flexdd::flex_cc*> order;
    // Filled from the names given, and read for the roots and last writes below. A root that is
    // missing from the names prints as an empty string, so a case should list every member.
    std::map<const flexdd::atom_assoc*, std::string> name_of;
    std::string out = "ccs " + std::to_string(graph_.cc_count) + " ";
    for (const std::string& n : names) {
      const flexdd::atom_assoc* a = flex_assoc_find(graph_, atom(n));
      out += " " + n + ":";
      // "none" means that the atom has no record in the copy, as when no arc touches it. The "-"
      // further down means that it has a record but joined no component, as with scalar atoms when
      // the all-atoms flag is clear.
      if (a == nullptr) {
        out += "none";
        continue;
      }
      name_of[a] = n;
      if (a->CC == nullptr) {
        out += "-";
        continue;
      }
      if (letters.count(a->CC) == 0) {
        // The right side of an assignment is evaluated first since C++17, so the size is taken
        // before the new key goes in: 0 for the first component, which gives 'A', then 1 for 'B'.
        letters[a->CC] = static_cast<char>('A' + letters.size());
        order.push_back(a->CC);
      }
      out += std::string(1, letters[a->CC]) + (a->known != 0 ? std::to_string(a->distance) : "?");
    }
    for (const flexdd::flex_cc* cc : order) {
      auto named = [&](const flexdd::atom_assoc* a) { return a == nullptr ? std::string("-") : name_of[a]; };
      out += std::string(" | ") + letters[cc] + ": root " + named(cc->root) + " max " + std::to_string(cc->max_dist) +
             " const " + (cc->max_dist_is_const != 0 ? "T" : "F") + " last " + named(cc->last_write) + " " +
             (cc->last_write_dist_is_known != 0 ? std::to_string(cc->last_write_dist) : "?") + " flags " +
             std::to_string(cc->flags) + " count " + std::to_string(cc->count);
    }
    return out;
  }

  flex_graph graph_;
  bool tables_ = false;
};

TEST_F(FlexGraph, ComponentsOfHandMadeArcs) {
  struct cc_case {
    const char* what;
    const char* body;
    std::vector<hand_arc> arcs;
    bool all_atoms;
    std::vector<std::string> names;
    const char* expected;
  };
  // In the chain case the offsets are 6, 3, 2, 1. The first two arcs put W3, R4, R5 at 0, 1, 2;
  // the arc from W2 to W3 has distance 3, so W2 becomes the root and they move to 3, 4, 5. In the
  // merge case W4 and R5 stand at 0 and 1 until the arc of distance 2 from R3, itself at 1, moves
  // them to 3 and 4. An unknown distance shows as 2147483647, the greatest 32-bit value, with
  // const F.
  const cc_case cases[] = {
      {"no arcs", "a[i] = x;", {}, true, {"W2"}, "ccs 0  W2:none"},
      {"an arc from an atom to itself", "a[i] = x;", {{"W2", "W2", dep_kind_output, equal_level_one}}, true, {"W2"},
       "ccs 1  W2:A0 | A: root W2 max 0 const T last W2 0 flags 0 count 1"},
      {"a flow arc of distance 2", "a[i + 2] = x;\n y = a[i];", {{"W2", "R3", dep_kind_flow, less_level_one}}, true,
       {"W2", "R3"}, "ccs 1  W2:A0 R3:A2 | A: root W2 max 2 const T last W2 0 flags 0 count 2"},
      {"a chain of 1 and 1, then a root moved by 3",
       "a[i + 6] = 0;\n a[i + 3] = 1;\n x = a[i + 2];\n y = a[i + 1];",
       {{"W3", "R4", dep_kind_flow, all_level_one},
        {"R4", "R5", dep_kind_input, all_level_one},
        {"W2", "W3", dep_kind_output, all_level_one}},
       true,
       {"W2", "W3", "R4", "R5"},
       "ccs 1  W2:A0 W3:A3 R4:A4 R5:A5 | A: root W2 max 5 const T last W3 3 flags 0 count 4"},
      {"the chain alone has its greatest distance 2", "a[i + 3] = 1;\n x = a[i + 2];\n y = a[i + 1];",
       {{"W2", "R3", dep_kind_flow, all_level_one}, {"R3", "R4", dep_kind_input, all_level_one}}, true,
       {"W2", "R3", "R4"}, "ccs 1  W2:A0 R3:A1 R4:A2 | A: root W2 max 2 const T last W2 0 flags 0 count 3"},
      {"an unknown distance", "a[i] = x;\n y = a[i * i];", {{"W2", "R3", dep_kind_flow, all_level_one}}, true,
       {"W2", "R3"}, "ccs 1  W2:A0 R3:A? | A: root W2 max 2147483647 const F last W2 0 flags 1 count 2"},
      {"an assumed arc", "a[i + 2] = x;\n y = a[i];",
       {{"W2", "R3", dep_kind_flow | dep_kind_assumed, less_level_one}}, true, {"W2", "R3"},
       "ccs 1  W2:A0 R3:A? | A: root W2 max 2 const F last W2 0 flags 1 count 2"},
      {"equal write distances: the greater item number",
       "x = a[i + 1];\n a[i] = 1;\n a[i] = 2;",
       {{"R2", "W4", dep_kind_anti, all_level_one}, {"R2", "W3", dep_kind_anti, all_level_one}}, true,
       {"R2", "W3", "W4"}, "ccs 1  R2:A0 W3:A1 W4:A1 | A: root R2 max 1 const T last W4 1 flags 0 count 3"},
      {"two components merged: the earlier root stays",
       "a[i + 4] = 1;\n x = a[i + 3];\n a[i + 1] = 2;\n y = a[i];",
       {{"W2", "R3", dep_kind_flow, all_level_one},
        {"W4", "R5", dep_kind_flow, all_level_one},
        {"R3", "W4", dep_kind_anti, all_level_one}},
       true,
       {"W2", "R3", "W4", "R5"},
       "ccs 1  W2:A0 R3:A1 W4:A3 R5:A4 | A: root W2 max 4 const T last W4 3 flags 0 count 4"},
      {"the all-atoms flag clear leaves scalar arcs out", "x = a[i];\n y = x;\n b[i] = a[i];",
       {{"W2", "R3", dep_kind_flow, equal_level_one}, {"R2", "R4", dep_kind_input, equal_level_one}}, false,
       {"W2", "R3", "R2", "R4"}, "ccs 1  W2:- R3:- R2:A0 R4:A0 | A: root R2 max 0 const T last - ? flags 0 count 2"},
      {"the all-atoms flag set takes them", "x = a[i];\n y = x;\n b[i] = a[i];",
       {{"W2", "R3", dep_kind_flow, equal_level_one}, {"R2", "R4", dep_kind_input, equal_level_one}}, true,
       {"W2", "R3", "R2", "R4"},
       "ccs 2  W2:A0 R3:A? R2:B0 R4:B0 | A: root W2 max 2147483647 const F last W2 0 flags 1 count 2 | B: root R2 max 0 "
       "const T last - ? flags 0 count 2"},
  };
  for (const cc_case& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.body, c.arcs);
    make_copy(c.all_atoms);
    // Holds with the all-atoms flag clear too: arcs between scalars stay in the copy and are only
    // left out of the components.
    EXPECT_EQ(graph_.arc_count, static_cast<int32_t>(c.arcs.size()));
    EXPECT_EQ(graph_.arcs_cut + graph_.items_cut, 0);
    EXPECT_EQ(describe(c.names), c.expected);
    flex_free_tables();
    // Without this TearDown would free the tables a second time after the last case.
    tables_ = false;
    dep_free_graph();
  }
}

TEST_F(FlexGraph, TheCopyKeepsArcsItemsAndLinks) {
  // Two arcs leave item 2, so its out-list has an order to check, and the second has no direction
  // bits at all.
  build("a[i + 2] = x;\n y = a[i];", {{"W2", "R3", dep_kind_flow, less_level_one}, {"W2", "W2", dep_kind_output, 0}});
  make_copy(true);
  ASSERT_EQ(graph_.item_count, dep_item_count());
  int32_t n = 0;
  // The list must run in item order with numbers from 1 and no gaps, because n serves both as the
  // expected number and as the index into the original items.
  for (const flexdd::flex_item* f = graph_.first_item; f != nullptr; f = f->next) {
    ++n;
    EXPECT_EQ(f->item_number, n);
    EXPECT_EQ(f->statement, dep_item(n)->item_statement);
  }
  EXPECT_EQ(n, graph_.item_count);
  // The graph's own arc list runs oldest first, while an item's out-list runs newest first. The
  // same two arcs are therefore met in opposite orders by the checks below.
  const flexdd::flex_dependence_arc* first = graph_.first_arc;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->from_item->item_number, 2);
  EXPECT_EQ(first->to_item->item_number, 3);
  // The subscripts i + 2 and i differ by 2, which the "<" direction of the arc admits.
  EXPECT_EQ(first->distance, 2);
  EXPECT_EQ(first->flags, 0);
  // Directions that leave nothing: no distance.
  EXPECT_EQ(first->next->distance, flex_distance_unknown);
  // Item 2's out-list starts with the newest arc leaving it.
  EXPECT_EQ(first->from_item->from_arcs, first->next);
  EXPECT_EQ(first->next->next_from, first);
  EXPECT_EQ(first->to_item->to_arcs, first);
  EXPECT_EQ(flex_compare_items(flex_assoc_find(graph_, atom("R3")), flex_assoc_find(graph_, atom("W2"))), 1);
  EXPECT_EQ(flex_compare_items(flex_assoc_find(graph_, atom("W2")), flex_assoc_find(graph_, atom("R3"))), -1);
  EXPECT_EQ(flex_compare_items(flex_assoc_find(graph_, atom("W2")), flex_assoc_find(graph_, atom("W2"))), 0);
  // The CC build starts over on the same copy.
  flex_build_ccs(graph_, true);
  // Both arcs share W2 and so make one component; a count carried over from the first build would
  // give 2.
  EXPECT_EQ(graph_.cc_count, 1);
}

TEST_F(FlexGraph, DumpsNameRecordsByNumber) {
  build("a[i + 2] = x;\n y = a[i];", {{"W2", "R3", dep_kind_flow, less_level_one}});
  make_copy(true);
  const std::string arcs = listing_of([&] { flex_dump_arcs(graph_); });
  EXPECT_NE(arcs.find("FLEX DEPENDENCE ARCS:"), std::string::npos) << arcs;
  EXPECT_NE(arcs.find("        arc:   from_atom->    to_atom (kind distance)"), std::string::npos) << arcs;
  EXPECT_NE(arcs.find(" (WR 2 ACTUAL) "), std::string::npos) << arcs;
  flexdd::flex_cc* cc = graph_.first_cc;
  ASSERT_NE(cc, nullptr);
  const std::string good = listing_of([&] { flex_dump_ccs(graph_); });
  EXPECT_NE(good.find("DUMP OF FLEX DD CCs:"), std::string::npos) << good;
  EXPECT_NE(good.find("max_dist_is_const=T, max_dist=2, last_write_dist_is_known=T, last_write_dist=0"),
            std::string::npos)
      << good;
  EXPECT_EQ(good.find("WRONG CC"), std::string::npos) << good;
  // Breaks one member's link back to its component, so the dump has a mismatch to report. The dump
  // before this had to be free of the message, which shows that it comes from this change alone.
  cc->last->CC = nullptr;
  const std::string wrong = listing_of([&] { flex_dump_cc(cc); });
  EXPECT_NE(wrong.find("\nTHE ABOVE ELEMENT GIVES THE WRONG CC MEMBERSHIP!"), std::string::npos) << wrong;
}

using FlexGraphDeathTest = FlexGraph;

// The death tests run each call in a child process, so the stop does not end the test program. No
// tables are made here, and TearDown skips freeing them. GoogleTest runs suites whose names end in
// DeathTest ahead of the others.
TEST_F(FlexGraphDeathTest, NilArgumentsStopTheRun) {
  EXPECT_DEATH(flex_compare_items(nullptr, nullptr), "nil pointer in arguments");
  EXPECT_DEATH(flex_arc_sink_is_read(nullptr), "nil arc pointer in arc_atom_rw");
}

// Random loops of references a[i + c], reads and writes, with arcs from a greater offset to a
// smaller one (or between equal offsets in statement order), of the kind their ends give: every
// member's distance is the greatest offset of its CC minus its own, each CC's greatest distance
// is its offsets' span, and its last write is the write farthest from the root, the later
// statement on equal distances.
TEST_F(FlexGraph, RandomGraphsAgreeWithADirectWalk) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a round number
  // in a failure message always stands for the same graph.
  std::mt19937 random(72);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const int count = 2 + static_cast<int>(random() % 7);
    std::vector<int> offset(static_cast<std::size_t>(count));
    std::vector<bool> writes(static_cast<std::size_t>(count));
    std::string body;
    for (int k = 0; k < count; ++k) {
      offset[static_cast<std::size_t>(k)] = static_cast<int>(random() % 6);
      writes[static_cast<std::size_t>(k)] = random() % 2 == 0;
      const std::string ref = "a[i + " + std::to_string(offset[static_cast<std::size_t>(k)]) + "]";
      body += writes[static_cast<std::size_t>(k)] ? ref + " = " + std::to_string(k) + ";\n" : "x = " + ref + ";\n";
    }
    // Reference k sits in item k + 2, because item 1 is the loop header and k counts from 0.
    auto name = [&](int k) { return std::string(writes[static_cast<std::size_t>(k)] ? "W" : "R") + std::to_string(k + 2); };
    std::vector<hand_arc> arcs;
    std::vector<std::string> names_kept;  // the hand arcs hold pointers to these names
    // A reallocation would move the strings, and short ones keep their characters inside the
    // object, so the pointers taken from c_str() would dangle. At most 9 arcs with two names each
    // make 18, well below 64.
    names_kept.reserve(64);
    // A plain union-find over the references, kept apart from the code under test. A reference
    // that is its own parent stands for its component.
    std::vector<int> parent(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) parent[static_cast<std::size_t>(k)] = k;
    auto find = [&](int k) {
      while (parent[static_cast<std::size_t>(k)] != k) k = parent[static_cast<std::size_t>(k)];
      return k;
    };
    std::vector<bool> in_arc(static_cast<std::size_t>(count), false);
    const int arc_count = static_cast<int>(random() % 10);
    for (int n = 0; n < arc_count; ++n) {
      int s = static_cast<int>(random() % static_cast<unsigned>(count));
      int t = static_cast<int>(random() % static_cast<unsigned>(count));
      const int cs_ = offset[static_cast<std::size_t>(s)], ct = offset[static_cast<std::size_t>(t)];
      // Orders the ends so that the distance is never negative: offsets 1 and 4 are swapped and
      // give 4 - 1 = 3. Equal offsets put the earlier statement first, and s == t stays as an arc
      // from a reference to itself.
      if (cs_ < ct || (cs_ == ct && s > t)) std::swap(s, t);
      // Read after the swap, since the kind depends on which end is the source.
      const bool ws = writes[static_cast<std::size_t>(s)], wt = writes[static_cast<std::size_t>(t)];
      const std::uint32_t kind = ws && !wt   ? dep_kind_flow
                                 : !ws && wt ? dep_kind_anti
                                 : ws        ? dep_kind_output
                                             : dep_kind_input;
      names_kept.push_back(name(s));
      const char* from = names_kept.back().c_str();
      names_kept.push_back(name(t));
      // All three directions are allowed, so that a distance of 0 fits as well as a positive one.
      arcs.push_back({from, names_kept.back().c_str(), kind, all_level_one});
      // If both ends are already in one component this assigns a representative to itself and
      // changes nothing, so repeated arcs and self arcs make no cycle.
      parent[static_cast<std::size_t>(find(s))] = find(t);
      in_arc[static_cast<std::size_t>(s)] = in_arc[static_cast<std::size_t>(t)] = true;
    }
    build(body, arcs);
    make_copy(true);
    // Keyed by the union-find representative, which need not be the reference that the flexible
    // graph picks as root.
    std::map<int, int> top;  // per component: the greatest offset
    std::map<int, int> bottom;
    for (int k = 0; k < count; ++k) {
      if (!in_arc[static_cast<std::size_t>(k)]) continue;
      const int r = find(k), c = offset[static_cast<std::size_t>(k)];
      // The count is taken before top[r] inserts the key, so the first member of a component sets
      // the value instead of being compared with a fresh 0.
      top[r] = top.count(r) != 0 ? std::max(top[r], c) : c;
      bottom[r] = bottom.count(r) != 0 ? std::min(bottom[r], c) : c;
    }
    EXPECT_EQ(graph_.cc_count, static_cast<int32_t>(top.size())) << body;
    std::map<int, const flexdd::flex_cc*> cc_of;
    std::map<int, int> last_write;  // per component: the expected last write, -1 none
    for (const auto& [r, high] : top) last_write[r] = -1;
    for (int k = 0; k < count; ++k) {
      // A reference that no arc touches belongs to no component and has nothing to compare.
      if (!in_arc[static_cast<std::size_t>(k)]) continue;
      const int r = find(k);
      const flexdd::atom_assoc* a = flex_assoc_find(graph_, atom(name(k)));
      ASSERT_NE(a, nullptr);
      ASSERT_NE(a->CC, nullptr);
      // The first member met fixes the component's record, and the later members must point to the
      // same one.
      if (cc_of.count(r) == 0) cc_of[r] = a->CC;
      EXPECT_EQ(a->CC, cc_of[r]) << body << name(k);
      EXPECT_EQ(a->known, 1) << body << name(k);
      // With offsets 5, 3 and 0 in one component the distances are 0, 2 and 5.
      EXPECT_EQ(a->distance, top[r] - offset[static_cast<std::size_t>(k)]) << body << name(k);
      if (writes[static_cast<std::size_t>(k)]) {
        const int w = last_write[r];
        // The smallest offset is the farthest from the root. Writes at offsets 4, 1 and 1 in
        // statement order leave the third as the last write.
        if (w < 0 || offset[static_cast<std::size_t>(k)] < offset[static_cast<std::size_t>(w)] ||
            (offset[static_cast<std::size_t>(k)] == offset[static_cast<std::size_t>(w)] && k > w))
          last_write[r] = k;
      }
    }
    for (const auto& [r, cc] : cc_of) {
      EXPECT_EQ(cc->max_dist, top[r] - bottom[r]) << body;
      EXPECT_EQ(cc->max_dist_is_const, 1) << body;
      EXPECT_EQ(cc->flags, 0) << body;
      const int w = last_write[r];
      EXPECT_EQ(cc->last_write_dist_is_known, w >= 0 ? 1 : 0) << body;
      // A component of reads alone has w = -1, which must not be used as an index; only its
      // cleared known flag is checked.
      if (w >= 0) {
        ASSERT_NE(cc->last_write, nullptr) << body;
        EXPECT_EQ(cc->last_write->atom, atom(name(w))) << body;
        EXPECT_EQ(cc->last_write_dist, top[r] - offset[static_cast<std::size_t>(w)]) << body;
      }
    }
    // Each round starts from a new parse, so the tables and the graph of this one are released
    // here and tables_ is cleared for TearDown.
    flex_free_tables();
    tables_ = false;
    dep_free_graph();
  }
}

}  // namespace flexdd_cases
}  // namespace lor::test
