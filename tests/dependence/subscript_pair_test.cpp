// Subscript forms and the pair set-up over parsed regions: the coefficients of the forms' level
// entries, the pair cases of the set-up with and without the storage model, and a brute-force
// check that the two forms of a matched position differ exactly as the two subscripts do.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/pair_setup.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/subscript_forms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

const char* const pair_declarations =
    "enum { N3 = 3 };\n"
    "struct pair { int k; int a[6]; };\n"
    "int a[1000], q[10][10], v[100], x, y, t3[10][2][5]; float f[50]; double m[50][50]; struct pair s;\n";

class subscript_pair_test : public index_forms_fixture {
 protected:
  void TearDown() override {
    switch_block.dep_storage_model_switch = 0;
    index_forms_fixture::TearDown();
  }
  std::vector<expression_node*> refs_of(const std::string& body) {
    return build(std::string(pair_declarations) + "void g(int n, int w)\n{\n    int i, j;\n    " + body + "\n}\n");
  }
  // The two references of the region's first assignment as atoms of its block.
  void atoms_of(const std::vector<expression_node*>& refs) {
    ASSERT_GE(refs.size(), 2u) << ir_dump();
    switch_block.dep_storage_model_switch = storage_model_ ? 1 : 0;
    atom1_ = reference_atom{refs[0], dep_item(1)->item_statement->block, nullptr};
    atom2_ = reference_atom{refs[1], dep_item(1)->item_statement->block, nullptr};
    for (int32_t k = 1; k <= dep_item_count(); ++k)
      if (dep_item(k)->item_statement->type_of_statement == stmt_kind_assignment) {
        atom1_.atom_item_block = atom2_.atom_item_block = dep_item(k)->item_statement->block;
        break;
      }
  }
  reference_atom atom1_, atom2_;
  bool storage_model_ = false;  // set again after each parse, which starts from clean switches
};

const subscript_forms_entry& entry(const subscript_form& f, int l) { return f.entries[static_cast<std::size_t>(l)]; }

TEST_F(subscript_pair_test, CoefficientsOfTheLevelEntries) {
  struct coefficient_case {
    const char* subscript;
    int32_t constant, count;
    bool symbol, analysable, not_simple;
  };
  const coefficient_case cases[] = {
      {"2 * n * i", 0, 2, true, true, false},
      {"(n + 3) * i", 3, 1, true, true, false},
      {"(n + w) * i", 0, 1, true, false, true},
      {"n * n * i", 0, 0, false, false, true},
      {"N3 * i + 1", 3, 0, false, true, false},
  };
  for (const coefficient_case& c : cases) {
    SCOPED_TRACE(c.subscript);
    std::vector<expression_node*> refs = refs_of(std::string("for (i = 0; i < n; i++) a[") + c.subscript + "] = 0;");
    ASSERT_FALSE(refs.empty());
    subscript_form f;
    subscript_forms_add_expression(indexexpr_of_subscript(refs[0]), f, 1);
    const subscript_forms_entry& e = entry(f, 1);
    EXPECT_EQ((f.flags & subscript_forms_analysable) != 0, c.analysable);
    EXPECT_EQ((e.flags & subscript_forms_entry_not_simple) != 0, c.not_simple);
    if (!c.analysable) continue;
    EXPECT_EQ(e.constant, c.constant);
    EXPECT_EQ(e.symbol_count, c.count);
    EXPECT_EQ(e.symbol != 0, c.symbol);
    EXPECT_EQ((f.flags & subscript_forms_no_symbolic) == 0, c.symbol);
    EXPECT_EQ(f.highest, 1);
  }
}

TEST_F(subscript_pair_test, AnEntryOfTwoTermsIsNoCoefficient) {
  refs_of("for (i = 0; i < n; i++) a[i] = 0;");
  expect_internal_error_in_ir("-1 index expression number",
                              [] { subscript_forms_parse_coefficient(indexexpr_end_marker(), 1); });
}

constexpr std::uint32_t all_directions = 0x3ffffffeu;

struct pair_result {
  int positions = 0;
  bool tested = false;
  bool identical = false;
  std::uint32_t direction = all_directions;
  subscript_form form1, form2;  // of the first tested position
  std::vector<subscript_form> later2;  // form 2 of each further tested position
};

pair_result walk_pair(const reference_atom& a1, const reference_atom& a2, int64_t o1, int64_t o2,
                      std::uint32_t direction = all_directions) {
  pair_result r;
  dep_pairsetup_module_init();
  bool identical = false;
  dep_setup_pair(&a1, &a2, identical, o1, o2);
  r.direction = direction;
  for (bool last = false; !last && r.positions < dep_pair_max_question_positions;) {
    bool test = false;
    dep_next_subscript_pair(r.direction, test, identical, last);
    ++r.positions;
    if (test && r.tested) r.later2.push_back(dep_pair_form2());
    if (test && !r.tested) {
      r.tested = true;
      r.form1 = dep_pair_form1();
      r.form2 = dep_pair_form2();
    }
  }
  r.identical = identical;
  return r;
}

TEST_F(subscript_pair_test, PairsPositionByPosition) {
  // A(i) against A(i + 1): one position, tested, not identical, the constants differ.
  atoms_of(refs_of("for (i = 0; i < n; i++) a[i] = a[i + 1];"));
  pair_result r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_EQ(r.positions, 1);
  EXPECT_TRUE(r.tested);
  EXPECT_FALSE(r.identical);
  EXPECT_EQ(entry(r.form1, 1).constant, 1);
  EXPECT_EQ(entry(r.form2, 1).constant, 1);
  EXPECT_EQ(entry(r.form1, 0).constant, 0);
  EXPECT_EQ(entry(r.form2, 0).constant, 1);
  EXPECT_EQ(r.direction, all_directions);

  // Identical subscripts stay identical.
  atoms_of(refs_of("for (i = 0; i < n; i++) a[2 * i + 1] = a[2 * i + 1];"));
  r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_TRUE(r.tested);
  EXPECT_TRUE(r.identical);

  // Different members that do not meet: no dependence.
  atoms_of(refs_of("for (i = 0; i < 6; i++) s.k = s.a[i];"));
  r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_FALSE(r.tested);
  EXPECT_EQ(r.direction, 0u);

  // An equal first level cancels identical level-1 terms: only the deeper terms enter the forms.
  atoms_of(refs_of("for (i = 0; i < 9; i++) for (j = 0; j < 9; j++) q[i][j] = q[i][j + 1];"));
  r = walk_pair(atom1_, atom2_, 0, 0, dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, 7));
  EXPECT_EQ(r.positions, 2);
  EXPECT_EQ(r.direction, dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, 7));
}

TEST_F(subscript_pair_test, StorageModelCases) {
  storage_model_ = true;
  // Two scalars: at the same offset nothing is tested and the direction vector stays; at 0 and 8
  // they are disjoint under the block flag, and without it nothing is tested.
  atoms_of(refs_of("for (i = 0; i < n; i++) x = y;"));
  pair_result r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_FALSE(r.tested);
  EXPECT_EQ(r.direction, all_directions);
  r = walk_pair(atom1_, atom2_, 0, 8);
  EXPECT_EQ(r.direction, 0u);
  atom1_.atom_item_block->block_flags2 &= ~block_flag2_estimate_usable;
  r = walk_pair(atom1_, atom2_, 0, 8);
  EXPECT_FALSE(r.tested);
  EXPECT_EQ(r.direction, all_directions);

  // 4- and 8-byte views of the same storage: not aligned, nothing tested.
  atoms_of(refs_of("for (i = 0; i < 50; i++) f[i] = m[0][i];"));
  r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_FALSE(r.tested);
  EXPECT_EQ(r.direction, all_directions);

  // A 10 x 10 array against a 400-byte view: one position, i times 10 plus j against the view's
  // subscript.
  atoms_of(refs_of("for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) q[i][j] = v[i + j];"));
  r = walk_pair(atom1_, atom2_, 0, 0);
  EXPECT_EQ(r.positions, 1);
  ASSERT_TRUE(r.tested);
  EXPECT_EQ(entry(r.form1, 1).constant, 10);
  EXPECT_EQ(entry(r.form1, 2).constant, 1);
  EXPECT_EQ(entry(r.form2, 1).constant, 1);
  EXPECT_EQ(entry(r.form2, 2).constant, 1);
  // The view 8 bytes further on: its form carries the 2 elements.
  r = walk_pair(atom1_, atom2_, 0, 8);
  EXPECT_EQ(entry(r.form2, 0).constant, 2);

  // Rows of 40 bytes against a 10 x 2 x 5 array 124 bytes on: the 5-element and 2-element
  // dimensions share the first pair (offset 1 element), the outer ones form the second, whose
  // offset of 3 rows is read back under the pair's number, not the component's. The 40-byte rows
  // of q never pair with the 20-byte dimension of t3, though q is at its last component.
  atoms_of(refs_of("for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) q[i][j] = t3[i][j % 2][j];"));
  r = walk_pair(atom1_, atom2_, 0, 124);
  EXPECT_EQ(r.positions, 2);
  EXPECT_EQ(entry(r.form2, 0).constant, 1);
  ASSERT_EQ(r.later2.size(), 1u);
  EXPECT_EQ(entry(r.later2[0], 0).constant, 3);
  EXPECT_EQ(entry(r.later2[0], 1).constant, 1) << "the rows' index, in rows on both sides";

  // A scalar 92 bytes into an array: it lies on element [2][3]; the first position (j) holds 3.
  atoms_of(refs_of("for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) x = q[i][j];"));
  r = walk_pair(atom1_, atom2_, 4 * 23, 0);
  ASSERT_TRUE(r.tested);
  EXPECT_EQ(entry(r.form1, 0).constant, 3);
  EXPECT_EQ(r.positions, 2);
}

// The value of a form at a point: per level its coefficient times the level's index.
bool form_value(const subscript_form& f, const int_eval_values& values, int64_t& value) {
  if ((f.flags & subscript_forms_analysable) == 0) return false;
  value = 0;
  for (int l = 0; l < subscript_forms_level_count; ++l) {
    const subscript_forms_entry& e = f.entries[static_cast<std::size_t>(l)];
    int64_t c = e.constant;
    if (e.symbol != 0) c += static_cast<int64_t>(e.symbol_count) * values.symbols.at(e.symbol);
    if (e.trip_loop != nullptr || (e.flags & subscript_forms_entry_not_simple) != 0) return false;
    if (l == 0 || e.term == nullptr) {
      if (l != 0 && c != 0) return false;
      value += c;
      continue;
    }
    const expression_node* t = e.term;
    if (t == indexexpr_end_marker()) return false;
    if (t->type_of_operation == op_multiply) t = t->right_node();
    if (t->type_of_operation == op_loop_sdi)
      value += c * values.indices.at(t->left_block());
    else if (t->type_of_operation == op_loop_index)
      value += c * values.iterations.at(t->left_block());
    else
      return false;
  }
  return true;
}

TEST_F(subscript_pair_test, FormsDifferAsTheSubscripts) {
  std::mt19937_64 rng(property_test_seed(20240612));
  const char* atoms[] = {"i", "j", "n", "w", "N3", "1", "2", "-3"};
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    if (depth == 0 || rng() % 3 == 0) return atoms[rng() % 8];
    const char* ops[] = {" + ", " - ", " * "};
    return "(" + gen(depth - 1) + ops[rng() % 3] + gen(depth - 1) + ")";
  };
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string s1 = gen(2), s2 = gen(2);
    const bool equal_outer = round % 2 == 1;
    SCOPED_TRACE(s1 + " against " + s2 + (equal_outer ? " under '='" : ""));
    atoms_of(refs_of("for (i = 1; i <= 3; i++) for (j = 0; j < 4; j += 2) a[" + s1 + "] = a[" + s2 + "];"));
    const std::uint32_t d = equal_outer ? dep_level_bits(1, dep_dir_equal) | dep_level_bits(2, 7) : all_directions;
    const pair_result r = walk_pair(atom1_, atom2_, 0, 0, d);
    ASSERT_TRUE(r.tested);
    int_eval_values values;
    for (int32_t s = 1; s <= sym_count(); ++s) {
      const symbol_record* rec = sym_fetch(s);
      values.symbols[s] = (rec->flags & flag_value_known) != 0 ? rec->value : 5 + s % 4;
    }
    for (int64_t x = 1; x <= 3; ++x)
      for (int64_t y = 0; y < 4; y += 2) {
        values.symbols[index_symbol_of(loops_[0])] = x;
        values.symbols[index_symbol_of(loops_[1])] = y;
        values.indices[loops_[0]] = x;
        values.indices[loops_[1]] = y;
        values.iterations[loops_[0]] = x - 1;
        values.iterations[loops_[1]] = y / 2;
        int64_t v1 = 0, v2 = 0;
        if (!form_value(r.form1, values, v1) || !form_value(r.form2, values, v2)) continue;
        const int_eval_result w1 = ir_int_evaluate(atom1_.atom_reference->right_node(), values);
        const int_eval_result w2 = ir_int_evaluate(atom2_.atom_reference->right_node(), values);
        ASSERT_TRUE(w1.ok && w2.ok);
        ASSERT_EQ(v1 - v2, w1.value - w2.value) << "at " << x << "," << y;
        ++compared;
      }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace lor::test
