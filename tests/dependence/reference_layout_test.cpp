// The storage layout of parsed references: components, extents, strides and member offsets, and
// against a probe compiled by the host compiler, the byte offset of every reference at several
// points of the iteration space.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dependence/reference_components.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/named_cases.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

const char* const layout_declarations =
    "struct in { char c; double d; short s[3]; };\n"
    "struct rec { int x; struct in t[4]; char name[5]; };\n"
    "union u { char b[12]; double d; int i[3]; };\n"
    "struct pair { int k; int a[6]; };\n"
    "struct holder { long l; union u v; };\n"
    "struct rec r[6]; double m[7][9]; char cs[11][13]; union u us[5]; struct holder w[3];\n"
    "short sh[4][6][2]; int b[10][5]; struct pair s; float f[8];\n";

class reference_layout_test : public index_forms_fixture {
 protected:
  std::vector<expression_node*> refs_of(const std::string& target) {
    return build(std::string(layout_declarations) + "void g(void)\n{\n    int i, j;\n    for (i = 0; i < 3; i++)\n" +
                 "        for (j = 0; j < 3; j++) " + target + " = 0;\n}\n");
  }
};

std::string kinds(const reference_layout& l) {
  std::string t;
  for (const reference_component& c : l.components) {
    if (!t.empty()) t += " ";
    if ((c.kind & reference_components_member) != 0)
      t += "m" + std::to_string(c.offset) + "/" + std::to_string(c.extent);
    else
      t += "s" + std::to_string(c.extent) + "x" + std::to_string(c.stride);
  }
  return t;
}

TEST_F(reference_layout_test, ComponentsInStorageOrder) {
  struct layout_case {
    const char* reference;
    const char* components;  // s<extent>x<stride>, m<offset>/<byte size>
    int64_t element_size;
    int64_t total;
  };
  const layout_case cases[] = {
      {"b[i][j]", "s5x4 s10x20", 4, 200},
      {"s.a[i]", "s6x4 m4/24", 4, 24},
      {"f[i]", "s8x4", 4, 32},
      {"r[i].t[j].d", "m16/8 s4x24 m8/96 s6x112", 8, 672},
      {"w[i].v.b[j]", "s12x1 m8/12 m8/16 s3x24", 1, 72},
      // A walk that ends at a cast keeps the subscript it met, with no layout of its base.
      {"((int *) m)[i]", "s-1x-1", -1, -1},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.reference);
    std::vector<expression_node*> refs = refs_of(c.reference);
    ASSERT_FALSE(refs.empty()) << ir_dump();
    const reference_layout l = reference_components_decompose(refs[0]);
    EXPECT_EQ(kinds(l), c.components);
    EXPECT_EQ(l.element_size, c.element_size);
    EXPECT_EQ(l.total_size(), c.total);
  }
}

// A dereference under a subscript, as a phase may build (*q)[i + 1] (the front end writes every
// dereference of C as a subscript): the forms stop at it, the subscript above it keeps its form,
// and its layout in storage ends there, with no base, as at a cast (valid C: p->a[i]).
TEST_F(reference_layout_test, ADereferenceUnderASubscriptEndsTheForms) {
  release();
  loops_ = parse_loops(std::string(layout_declarations) + "int *q;\nvoid g(void)\n{\n    int i;\n"
                       "    for (i = 0; i < 3; i++) f[i + 1] = 0;\n}\n");
  ASSERT_EQ(loops_.size(), 1u);
  expression_node* target = loops_[0]->block_first->lexical_succ->stmt_expression->left_node();
  ASSERT_EQ(target->type_of_operation, op_subscript) << ir_dump();
  target->set_left_node(expr_make_op(nullptr, op_deref, expr_make_symref(newest_symbol_named("q"), op_ref_use)));
  std::vector<expression_node*> refs = build_parsed(0);
  ASSERT_FALSE(refs.empty());
  ASSERT_EQ(refs[0], target);
  const expression_node* form = indexexpr_of_subscript(target);
  ASSERT_TRUE(indexexpr_valid(form));
  int_eval_values values;
  values.symbols[index_symbol_of(loops_[0])] = 2;
  values.indices[loops_[0]] = 2;
  EXPECT_EQ(ir_int_evaluate(form, values).value, 3);
  EXPECT_FALSE(indexexpr_valid(target->left_node()->right_node()->scratch0.node())) << "nothing below the dereference";
  // Its layout has no known base (as below a cast): the pair tests assume the arcs.
  const reference_layout layout = reference_components_decompose(target);
  EXPECT_EQ(layout.base_symbol, 0);
  ASSERT_EQ(layout.components.size(), 1u);
  EXPECT_EQ(layout.components[0].kind, reference_components_subscript);
}

// The byte offset the components give at a point: each subscript's value less its lower bound
// times its stride, and the offset of the innermost member from the outermost structure.
int64_t kernel_offset(const reference_layout& l, const int_eval_values& values, std::string& why) {
  int64_t offset = 0;
  bool member_seen = false;
  for (const reference_component& c : l.components) {
    if ((c.kind & reference_components_member) != 0) {
      if (!member_seen) offset += c.offset;
      member_seen = true;
      continue;
    }
    const int_eval_result v = ir_int_evaluate(c.index, values);
    if (!v.ok) {
      why = v.why;
      return -1;
    }
    offset += (v.value - c.lower) * c.stride;
  }
  return offset;
}

TEST_F(reference_layout_test, OffsetsEqualTheHostCompilers) {
  const char* const references[] = {
      "r[i].t[j].s[1]", "r[i].name[j]", "m[i][j]", "cs[j][i]", "us[i].i[j]", "w[i].v.b[j]",
      "sh[i][j][1]", "r[i].x", "r[j].t[i].d", "us[i].d", "w[j].l", "m[i + j][2 * j]", "cs[2][i + 1]",
  };
  const char* const bases[] = {"r", "r", "m", "cs", "us", "w", "sh", "r", "r", "us", "w", "m", "cs"};
  temp_dir dir;
  std::ostringstream probe;
  probe << "#include <stdio.h>\n" << layout_declarations << "int main(void)\n{\n    int i, j;\n";
  for (std::size_t k = 0; k < std::size(references); ++k)
    probe << "    for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) printf(\"%ld %ld\\n\", (long)((char *)&"
          << references[k] << " - (char *)&" << bases[k] << "), (long)sizeof(" << references[k] << "));\n";
  probe << "    return 0;\n}\n";
  write_file(dir.file("probe.c"), probe.str());
  const child_result compiled = run_program({"/usr/bin/cc", "-w", "-o", dir.file("probe"), dir.file("probe.c")});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const child_result ran = run_program({dir.file("probe")});
  ASSERT_EQ(ran.status, 0);
  std::istringstream lines(ran.out);
  for (const char* reference : references) {
    SCOPED_TRACE(reference);
    std::vector<expression_node*> refs = refs_of(reference);
    ASSERT_FALSE(refs.empty()) << ir_dump();
    const reference_layout l = reference_components_decompose(refs[0]);
    for (int64_t x = 0; x < 3; ++x)
      for (int64_t y = 0; y < 3; ++y) {
        int64_t want_offset = 0, want_size = 0;
        ASSERT_TRUE(lines >> want_offset >> want_size);
        int_eval_values values;
        values.symbols[index_symbol_of(loops_[0])] = x;
        values.symbols[index_symbol_of(loops_[1])] = y;
        values.indices[loops_[0]] = x;
        values.indices[loops_[1]] = y;
        std::string why;
        EXPECT_EQ(kernel_offset(l, values, why), want_offset) << why << " at " << x << "," << y << " " << kinds(l);
        EXPECT_EQ(l.element_size, want_size);
      }
  }
}

}  // namespace
}  // namespace lor::test
