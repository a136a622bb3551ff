// The pair tests over parsed C loops: the directions per level that dep_test_atom_pair leaves for
// pairs of references of one assignment, and the flags and distances of dep_test_pair_levels.
#include "dependence/pair_tests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "support/index_forms_fixture.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t pd_all_directions = 0x3fffffffu;

class pair_dispatch_test : public index_forms_fixture {
 protected:
  // The references of the text's assignment (the region: the outermost loop), as atoms.
  // The references first and second of the list, in the blocks of the assignments of the numbers
  // (from 0) given.
  void atoms_of(const std::string& body, std::size_t first = 0, std::size_t second = 1, int block1 = 0,
                int block2 = 0) {
    dep_pair_nest_release();  // the loop records of the text before
    refs_ = build("int a[1000], q[40][40], c[20][20], x[20][20], y[20][20], b[1000];\nvoid g(int n)\n{\n"
                  "    int i, j, k;\n    " + body + "\n}\n");
    ASSERT_GT(refs_.size(), std::max(first, second)) << body;
    std::vector<block_record*> blocks;
    for (int32_t k = 1; k <= dep_item_count(); ++k)
      if (dep_item(k)->item_statement->type_of_statement == stmt_kind_assignment)
        blocks.push_back(dep_item(k)->item_statement->block);
    ASSERT_GT(blocks.size(), static_cast<std::size_t>(std::max(block1, block2)));
    atom1_ = reference_atom{refs_[first], blocks[static_cast<std::size_t>(block1)], nullptr};
    atom2_ = reference_atom{refs_[second], blocks[static_cast<std::size_t>(block2)], nullptr};
  }
  std::uint32_t pair_directions(std::uint32_t& mask1, std::uint32_t& mask2) {
    std::uint32_t d = pd_all_directions;
    bool flag = false;
    EXPECT_EQ(dep_test_atom_pair(1, &atom1_, &atom2_, d, mask2, mask1, 0, 0, flag), 1);
    return d;
  }
  std::vector<expression_node*> refs_;
  reference_atom atom1_, atom2_;
};

TEST_F(pair_dispatch_test, DirectionsPerLevel) {
  struct pair_case {
    const char* body;
    std::uint32_t level1, level2, level3;  // the nest's levels; 0 at level 1: independent
    bool exact;
  };
  const pair_case cases[] = {
      // A stencil's a[i - 1] against a[i]: the write comes one iteration before the read.
      {"for (i = 1; i < 100; i++) a[i] = a[i - 1];", 1, 0, 0, true},
      {"for (i = 0; i < 99; i++) a[i] = a[i + 1];", 4, 0, 0, true},
      {"for (i = 0; i < 100; i++) a[2 * i] = a[2 * i + 1];", 0, 0, 0, true},
      {"for (i = 0; i < 10; i++) a[i] = a[i + 20];", 0, 0, 0, true},
      // A matrix multiply's c[i][j] against itself: only k carries it.
      {"for (i = 0; i < 20; i++) for (j = 0; j < 20; j++) for (k = 0; k < 20; k++) "
       "c[i][j] = c[i][j];",
       2, 2, 7, true},
      // Linearised a[i + 10 j] against a[i + 10 j + 10]: j one later, i the same.
      {"for (j = 0; j < 5; j++) for (i = 0; i < 10; i++) a[i + 10 * j] = a[i + 10 * j + 10];", 4, 2, 0, true},
      // Constant subscripts.
      {"for (i = 0; i < 10; i++) a[3] = a[3];", 7, 0, 0, true},
      {"for (i = 0; i < 10; i++) a[3] = a[4];", 0, 0, 0, true},
      // Two positions, each "<" alone: q[i][i] against q[i - 1][i - 2] never meet, which only the
      // distances of dep_test_pair_levels show.
      {"for (i = 2; i < 30; i++) q[i][i] = q[i - 1][i - 2];", 1, 0, 0, true},
      // A symbolic bound: a[i] against a[i + n] on 0 .. n - 1 never meet.
      {"for (i = 0; i < n; i++) a[i] = a[i + n];", 0, 0, 0, false},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.body);
    atoms_of(c.body);
    std::uint32_t mask1 = 0, mask2 = 0;
    const std::uint32_t d = pair_directions(mask1, mask2);
    if (c.level1 == 0) {
      EXPECT_EQ(d, 0u);
    } else {
      EXPECT_EQ(dep_level_dirs(d, 1), c.level1);
      if (c.level2 != 0) {
      EXPECT_EQ(dep_level_dirs(d, 2), c.level2);
    }
      if (c.level3 != 0) {
      EXPECT_EQ(dep_level_dirs(d, 3), c.level3);
    }
    }
    if (d != 0 && c.exact) {
      EXPECT_EQ(mask1 & pair_mask_not_exact, 0u);
    }
    EXPECT_EQ(dep_pair_last_directions(), d);
  }
}

// One test of a class alone: the directions it leaves.
TEST_F(pair_dispatch_test, EachClassTestAlone) {
  struct class_case {
    const char* name;
    const char* body;
    std::uint32_t tests;
    std::uint32_t level1, level2, level3;  // 0 at level 1: independent
    std::size_t first = 0, second = 1;
    int block1 = 0, block2 = 0;
  };
  const class_case cases[] = {
      // A(i + N*j) against A(i + N*j + N): i keeps "=", and j, tested again with i fixed, keeps ">"
      // (the first reference's j one later).
      {"coupled by a trip count", "for (j = 1; j <= 7; j++) for (i = 1; i <= n; i++) a[i + n * j] = a[i + n * j + n];",
       pair_tests_coupled, 4, 2, 0},
      // Each reference with its own loop: [2, 6] against [11, 15].
      {"two indices", "for (k = 0; k < 3; k++) { for (j = 1; j <= 5; j++) a[j + 1] = 0; for (i = 1; i <= 5; i++) b[0] = a[i + 10]; }",
       pair_tests_two_index, 0, 0, 0, 0, 3, 0, 1},
      // The region's loop against a[1]: they meet in the first iteration, so "<" goes.
      {"loop bounds", "for (i = 1; i <= 10; i++) a[i] = a[1];", pair_tests_loop_bounds, 6, 0, 0, 1, 0},
      // n * n is no coefficient a form holds, yet i varies: j alone does not decide (9 * (i - i') =
      // j' - j + 10 has solutions for n = 3).
      {"a coefficient of two symbols", "for (i = 0; i < 4; i++) for (j = 0; j < 10; j++) a[n * n * i + j] = a[n * n * i + j + 10];",
       pair_tests_single_index, 7, 7, 0},
      // Linearised over three loops of 5 by their trip counts: "=" at every level.
      {"many indices", "for (i = 0; i < 5; i++) for (j = 0; j < 5; j++) for (k = 0; k < 5; k++) a[k + 5 * j + 25 * i] = a[k + 5 * j + 25 * i];",
       pair_tests_many_index, 2, 2, 2},
      {"many indices, symbolic", "for (i = 0; i < 5; i++) for (j = 0; j < n; j++) for (k = 0; k < n; k++) a[k + n * j + n * n * i] = a[k + n * j + n * n * i];",
       pair_tests_many_index, 2, 2, 2},
      // Different constant parts: equal subscripts then differ in some index.
      {"many indices, another constant", "for (i = 0; i < 5; i++) for (j = 0; j < 5; j++) for (k = 0; k < 5; k++) a[k + 5 * j + 25 * i] = a[k + 5 * j + 25 * i + 1];",
       pair_tests_many_index, 7, 7, 7},
      // 50 is no multiple of 5 * 5: j = 5, i = 0 meets j = 0, i = 1.
      {"many indices, a short stride", "for (i = 0; i < 5; i++) for (j = 0; j < 5; j++) for (k = 0; k < 5; k++) a[k + 5 * j + 10 * i] = a[k + 5 * j + 10 * i];",
       pair_tests_many_index, 7, 7, 7},
  };
  for (const class_case& c : cases) {
    SCOPED_TRACE(c.name);
    atoms_of(c.body, c.first, c.second, c.block1, c.block2);
    dep_pair_tests_select(c.tests);
    std::uint32_t mask1 = 0, mask2 = 0;
    std::uint32_t d = pd_all_directions;
    bool flag = false;
    dep_test_atom_pair(1, &atom1_, &atom2_, d, mask2, mask1, 0, 0, flag);
    dep_pair_tests_select(pair_tests_all);
    if (c.level1 == 0) {
      EXPECT_EQ(d, 0u);
      continue;
    }
    EXPECT_EQ(dep_level_dirs(d, 1), c.level1);
    if (c.level2 != 0) {
      EXPECT_EQ(dep_level_dirs(d, 2), c.level2);
    }
    if (c.level3 != 0) {
      EXPECT_EQ(dep_level_dirs(d, 3), c.level3);
    }
  }
}

TEST_F(pair_dispatch_test, LevelMasksMarkTheVaryingLevels) {
  atoms_of("for (i = 0; i < 20; i++) for (j = 0; j < 20; j++) c[i][j] = c[i][3];");
  std::uint32_t mask1 = 0, mask2 = 0;
  pair_directions(mask1, mask2);
  EXPECT_EQ(mask1 & (dep_level_mark(1) | dep_level_mark(2)), dep_level_mark(1) | dep_level_mark(2));
  EXPECT_EQ(mask2 & (dep_level_mark(1) | dep_level_mark(2)), dep_level_mark(1));
}

TEST_F(pair_dispatch_test, LevelsAndDistances) {
  struct levels_case {
    const char* body;
    std::uint32_t flags1;
    int32_t distance1;
    std::uint32_t flags2;
    int32_t distance2;
  };
  const levels_case cases[] = {
      // a[i] against a[i - 1]: "<" at distance -1 in every iteration (flags 8 | 16 | 1).
      {"for (i = 1; i < 100; i++) a[i] = a[i - 1];", 25, -1, 0, 0},
      {"for (i = 0; i < 90; i++) a[i] = a[i + 3];", 28, 3, 0, 0},
      // Step 2: a[i] against a[i - 4] is two iterations apart.
      {"for (i = 4; i < 100; i += 2) a[i] = a[i - 4];", 25, -2, 0, 0},
      // a[i] against a[2 * i + 1]: the bounds leave one pair (a[3], iterations 3 and 1), so the
      // distance is known but holds in no other iteration.
      {"for (i = 1; i < 5; i++) a[i] = a[2 * i + 1];", 12, 2, 0, 0},
      // Two positions that prove different distances at one level: independent.
      {"for (i = 2; i < 30; i++) q[i][i] = q[i - 1][i - 2];", 0, 0, 0, 0},
      // The outer level free, the inner at distance 1 below.
      {"for (i = 0; i < 30; i++) for (j = 1; j < 30; j++) q[j][0] = q[j - 1][0];", 7, 0, 25, -1},
  };
  for (const levels_case& c : cases) {
    SCOPED_TRACE(c.body);
    atoms_of(c.body);
    std::uint32_t d = pd_all_directions;
    level_dependence_result r[pair_result_levels];
    bool exact = false;
    dep_test_pair_levels(&atom1_, &atom2_, d, 0, 0, r, exact);
    EXPECT_EQ(r[0].flags, c.flags1);
    EXPECT_EQ(r[0].distance, c.distance1);
    EXPECT_EQ(r[1].flags, c.flags2);
    EXPECT_EQ(r[1].distance, c.distance2);
    EXPECT_EQ(d == 0, c.flags1 == 0);
  }
  // No reference: the flags of the directions alone, "=" with distance 0.
  std::uint32_t d = dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, 5);
  level_dependence_result r[pair_result_levels];
  bool exact = true;
  dep_test_pair_levels(nullptr, &atom2_, d, 0, 0, r, exact);
  EXPECT_FALSE(exact);
  EXPECT_EQ(r[0].flags, 10u);
  EXPECT_EQ(r[1].flags, 5u);
}

}  // namespace
}  // namespace lor::test
