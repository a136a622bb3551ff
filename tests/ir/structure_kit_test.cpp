/*
 * Builds record layouts through the structkit calls and checks what they leave behind: field
 * offsets, sizes and padding on the symbols, and the declaration statements in the unit. Calls
 * nest like brackets: a structure is begun, fields, unions and maps are added to whichever one is
 * open, and ending it fixes the final size. The open structure lives in the kit's own state rather
 * than in a handle passed around, so the order of calls decides where a field lands. One test
 * compiles equivalent C structs and compares offsets; the later ones write out again a structure
 * that is already finished.
 */
#include "ir/structure_kit.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "decls_fixture.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

class structure_kit_test : public decls_test {
 protected:
  // The base set-up has to come first because the unit is built on it. New declarations land
  // between the statements tagged d and x, so the tests use those two as fixed borders.
  void SetUp() override {
    decls_test::SetUp();
    u = build_unit("@h subroutine f\n@d kind 156\n@x x = 1\nreturn\n");
    definition_module_init();
  }

  static int32_t begin(const char* name, bool nested = false) {
    return structkit_begin_structure(cs(name), 5, true, nested);
  }
  // The result starts at zero, so a nonzero return is the symbol of the field that a nested
  // structure became in its parent.
  static int32_t end() {
    int32_t nested = 0;
    structkit_end_structure(nested);
    return nested;
  }
  // An alignment of 0 lets the type decide, and 1 packs the field directly behind the previous
  // one.
  static int32_t scalar(const char* name, int32_t type, int32_t size, int32_t alignment = 0) {
    return structkit_add_scalar_field(cs(name), type, size, nullptr, alignment, false);
  }
  // The size is that of one element. The count goes in twice, as a constant symbol for the upper
  // bound and as a plain number for the layout; the lower bound 0 is left out of the written tree.
  static int32_t array(const char* name, int32_t type, int32_t size, int32_t count) {
    const bound_pair bounds[1] = {bound_pair{0, constant(count)}};
    return structkit_add_array_field(cs(name), type, size, bounds, count, 1, 0, false);
  }
  // "name@offset" of every field from the structure's first field, with "%FILL" fields as
  // "pad<size>@offset".
  static std::string layout(int32_t structure) {
    std::string out;
    // A structure symbol heads its field chain in dims, and next_sym links the fields in order of
    // declaration until 0.
    for (int32_t f = sym_fetch(structure)->dims; f != 0; f = sym_fetch(f)->next_sym) {
      const symbol_record* r = sym_fetch(f);
      const std::string name = name_of(f);
      out += (out.empty() ? "" : " ") +
             (name == "%FILL" ? "pad" + std::to_string(r->last_sym) : name) + "@" + std::to_string(r->offset);
    }
    // On a structure symbol, rank holds the size in bytes and length the alignment.
    return out + " size " + std::to_string(sym_fetch(structure)->rank) + " align " +
           std::to_string(sym_fetch(structure)->length);
  }
  // The statements from the structure's header to its END statement: "kind:tree".
  static std::vector<std::string> statements_from(const statement_record* first, int32_t last_kind) {
    std::vector<std::string> out;
    for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
      out.push_back(std::to_string(s->type_of_statement) + ":" + text(s->stmt_expression));
      // The closing statement is included. If it never turns up, the walk runs to the end of the
      // list and the comparison fails with the surplus shown.
      if (s->type_of_statement == last_kind) break;
    }
    return out;
  }

  ir_unit u;
};

TEST_F(structure_kit_test, FieldsAreAlignedAndPaddedWithFillFields) {
  const int32_t s = begin("s1");
  scalar("a", 12, 1);
  scalar("b", 14, 4);
  scalar("c", 12, 1);
  end();
  // Field a ends at 1 and b needs a multiple of 4, hence 3 filler bytes at 1. Field c ends at 9,
  // and the size is rounded up to 12 so that elements of an array of s1 stay aligned.
  EXPECT_EQ(layout(s), "a@0 pad3@1 b@4 c@8 pad3@9 size 12 align 4");
  // Packed fields (alignment 1) take no padding.
  const int32_t p = begin("s2");
  scalar("a", 12, 1, 1);
  scalar("b", 14, 4, 1);
  scalar("c", 12, 1, 1);
  end();
  // 1 + 4 + 1 bytes, with no rounding at the end because the structure's own alignment is 1 too.
  EXPECT_EQ(layout(p), "a@0 b@1 c@5 size 6 align 1");
}

TEST_F(structure_kit_test, PaddingFieldIsACharacterArrayOfTheCount) {
  const int32_t s = begin("s");
  // A count of zero must add no field at all, so the chain is still empty afterwards.
  structkit_add_padding(0);
  EXPECT_EQ(sym_fetch(s)->dims, 0);
  structkit_add_padding(3);
  const int32_t fill = sym_fetch(s)->dims;
  ASSERT_NE(fill, 0);
  EXPECT_EQ(name_of(fill), "%FILL");
  EXPECT_EQ(sym_fetch(fill)->type, 4);
  EXPECT_EQ(sym_fetch(fill)->shape, shape_array);
  EXPECT_EQ(sym_fetch(fill)->last_sym, 3);
  EXPECT_EQ(text(structkit_position()->stmt_expression), "(160 k21 t4 (72 (54 %FILL 3) nil))");
}

// Field w ends at 4, so both maps start there. The first puts a at 4 and b at 8 and ends at 16,
// the second ends at 6, and the union takes the larger end, 16. The structure is never ended here,
// so rank is the running size.
TEST_F(structure_kit_test, MapsOfAUnionStartTogetherAndTheUnionTakesTheLargest) {
  const int32_t s = begin("s");
  scalar("w", 14, 4);
  structkit_begin_union();
  structkit_begin_map();
  const int32_t a = scalar("a", 14, 4);
  const int32_t b = scalar("b", 18, 8);
  structkit_end_map();
  structkit_begin_map();
  const int32_t c = scalar("c", 13, 2);
  structkit_end_map();
  structkit_end_union();
  EXPECT_EQ(structkit_state(), structkit_union_ended);
  EXPECT_EQ(sym_fetch(a)->offset, 4);
  EXPECT_EQ(sym_fetch(b)->offset, 8);
  EXPECT_EQ(sym_fetch(c)->offset, 4);
  EXPECT_EQ(sym_fetch(s)->rank, 16);
  // The brackets are kept as flags on the first and last field of each map. Field c is alone in
  // the second map, so it opens and closes that map and closes the union as well.
  EXPECT_EQ(sym_fetch(a)->cflags, cflag_union_begins | cflag_map_begins);
  EXPECT_EQ(sym_fetch(b)->cflags, cflag_map_ends);
  EXPECT_EQ(sym_fetch(c)->cflags, cflag_map_begins | cflag_map_ends | cflag_union_ends);
  EXPECT_EQ(sym_fetch(a)->flags & flag_union_member, flag_union_member);
  EXPECT_EQ(sym_fetch(sym_fetch(s)->dims)->flags & flag_union_member, 0u);
}

TEST_F(structure_kit_test, BuildingWritesTheStatementsInOrder) {
  const statement_record* before = u["d"];
  begin("s");
  scalar("i", 14, 4);
  structkit_begin_union();
  structkit_begin_map();
  scalar("r", 17, 4);
  structkit_end_map();
  structkit_end_union();
  array("c", 4, 1, 8);
  scalar("l", 12, 1);
  end();
  // Kinds 150 and 141 enclose the structure, 151 and 142 the union, 147 and 140 the map. The last
  // field ends at 17 and the size rounds up to 20, which gives the filler of 3 just before the END
  // statement.
  const std::vector<std::string> expected = {
      "150:(160 k144 t0 (158 s nil))", "156:(161 (160 k90 t14 (72 i nil)) 4)", "151:(160 k151 t0)",
      "147:(160 k102 t0)", "156:(161 (160 k127 t17 (72 r nil)) 4)", "140:(160 k59 t0)", "142:(160 k67 t0)",
      "156:(160 k21 t4 (72 (54 c 8) nil))", "156:(161 (160 k90 t12 (72 l nil)) 1)",
      "156:(160 k21 t4 (72 (54 %FILL 3) nil))", "141:(160 k64 t0)"};
  EXPECT_EQ(statements_from(before->lexical_succ, 141), expected);
  // END STRUCTURE becomes the insertion point of the declarations.
  EXPECT_EQ(decl_insertion_point()->type_of_statement, stmt_kind_end_structure);
  EXPECT_EQ(decl_insertion_point()->lexical_succ, u["x"]);
}

TEST_F(structure_kit_test, NestedStructureIsWrittenFirstAndBecomesAField) {
  const int32_t outer = begin("outer");
  scalar("a", 12, 1);
  const int32_t inner = begin("inner", true);
  scalar("d", 18, 8);
  scalar("e", 12, 1);
  const int32_t field = end();
  ASSERT_NE(field, 0);
  scalar("g", 14, 4);
  end();
  EXPECT_EQ(sym_fetch(field)->type, 27);
  EXPECT_EQ(sym_fetch(field)->struct_def, inner);
  // The inner size is rounded to 16 first, and the outer structure then places all 16 bytes at the
  // next multiple of 8.
  EXPECT_EQ(layout(inner), "d@0 e@8 pad7@9 size 16 align 8");
  // The field made for the nested structure has no name, so it shows up as # and its symbol
  // number. It covers 8 to 24; g ends at 28 and 4 filler bytes bring the size to 32.
  EXPECT_EQ(layout(outer), "a@0 pad7@1 #" + std::to_string(field) + "@8 g@24 pad4@28 size 32 align 8");
  // The inner STRUCTURE ... END STRUCTURE stands before the outer header.
  std::vector<int32_t> k;
  for (const statement_record* s = u["d"]->lexical_succ; s != u["x"]; s = s->lexical_succ)
    k.push_back(s->type_of_statement);
  // Guards the fixed indexes below. Header, d, e, filler and END of the inner structure take 0 to
  // 4, so the outer header is at 5.
  ASSERT_GE(k.size(), 6u);
  EXPECT_EQ(k[0], 150);
  EXPECT_EQ(k[4], 141);
  EXPECT_EQ(k[5], 150);
}

TEST_F(structure_kit_test, AFieldNameUsedAgainGetsItsOwnSymbolSharingTheName) {
  begin("s1");
  const int32_t a = scalar("x", 14, 4);
  end();
  begin("s2");
  const int32_t b = scalar("x", 18, 8);
  end();
  EXPECT_NE(a, b);
  // Compares the name entries, not their spelling: two field symbols, one stored name.
  EXPECT_EQ(sym_fetch(a)->name, sym_fetch(b)->name);
  EXPECT_EQ(sym_fetch(b)->offset, 0);
}

TEST_F(structure_kit_test, LayoutAgreesWithTheHostCompiler) {
  // Each case: the structure built here and the same struct in C, compared by offsetof / sizeof.
  std::ostringstream c_source, expected;
  c_source << "#include <stddef.h>\n#include <stdio.h>\n";
  std::ostringstream prints;
  // Adds one structure to the C source, the print calls and the expected text together. The member
  // list must follow the order of the fields, since the offsets are compared as lines of text.
  auto emit = [&](const std::string& name, const std::string& fields, const std::vector<std::string>& members,
                  int32_t structure) {
    c_source << "struct " << name << " {" << fields << "};\n";
    prints << "  printf(\"" << name;
    for (std::size_t i = 0; i < members.size(); ++i) prints << " %zu";
    prints << " %zu\\n\"";
    for (const std::string& m : members) prints << ", offsetof(struct " << name << ", " << m << ")";
    prints << ", sizeof(struct " << name << "));\n";
    expected << name;
    for (int32_t f = sym_fetch(structure)->dims; f != 0; f = sym_fetch(f)->next_sym)
      if (name_of(f) != "%FILL") expected << " " << sym_fetch(f)->offset;
    expected << " " << sym_fetch(structure)->rank << "\n";
  };

  // The sizes passed in must match the host's C types, such as 8 bytes for double and 16 for long
  // double, or the comparison fails for reasons unrelated to the layout.
  int32_t s = begin("mixed");
  scalar("a", 12, 1);
  scalar("b", 13, 2);
  scalar("c", 18, 8);
  scalar("d", 12, 1);
  scalar("e", 19, 16);
  scalar("f", 17, 4);
  end();
  emit("mixed", "char a; short b; double c; char d; long double e; float f;", {"a", "b", "c", "d", "e", "f"}, s);

  // Size and alignment differ for complex types: z has 8 bytes but is aligned like a float, so it
  // goes to 28 straight after i, and w with 16 bytes goes to 40.
  s = begin("ptrs");
  scalar("a", 12, 1);
  scalar("p", 26, 8);
  scalar("l", 15, 8);
  scalar("i", 14, 4);
  scalar("z", 20, 8);
  scalar("y", 12, 1);
  scalar("w", 21, 16);
  end();
  emit("ptrs", "char a; void *p; long l; int i; float _Complex z; char y; double _Complex w;",
       {"a", "p", "l", "i", "z", "y", "w"}, s);

  s = begin("arrays");
  array("x", 4, 1, 3);
  array("y", 14, 4, 5);
  scalar("c", 12, 1);
  array("z", 18, 8, 2);
  scalar("t", 13, 2);
  end();
  emit("arrays", "char x[3]; int y[5]; char c; double z[2]; short t;", {"x", "y", "c", "z", "t"}, s);

  // The inner structure is finished before it is used as a field type, so its size of 24 and
  // alignment of 8 are settled. In records, in then starts at 8, b at 32 and arr at 40.
  const int32_t inner = begin("inner");
  scalar("q", 12, 1);
  scalar("r", 18, 8);
  scalar("t", 12, 1);
  end();
  s = begin("records");
  scalar("a", 12, 1);
  structkit_add_record_field(cs("in"), inner, 0, false);
  scalar("b", 12, 1);
  const bound_pair bounds[1] = {bound_pair{0, constant(3)}};
  structkit_add_record_array_field(cs("arr"), inner, bounds, 3, 1, 0, false);
  scalar("c", 13, 2);
  end();
  // C needs struct inner complete before struct records uses it, so the order of these two calls
  // matters.
  emit("inner", "char q; double r; char t;", {"q", "r", "t"}, inner);
  emit("records", "char a; struct inner in; char b; struct inner arr[3]; short c;", {"a", "in", "b", "arr", "c"}, s);

  s = begin("outer");
  scalar("a", 12, 1);
  begin("nest", true);
  scalar("d", 14, 4);
  scalar("e", 12, 1);
  const int32_t nested_field = end();
  scalar("g", 12, 1);
  end();
  ASSERT_NE(nested_field, 0);
  // The nested structure's field has no name of its own; C names it n.
  c_source << "struct nest { int d; char e; };\n";
  emit("outer", "char a; struct nest n; char g;", {"a", "n", "g"}, s);

  // The double in front leaves the offset at 8, a multiple of the strictest member alignment, so
  // m1 and m3 both start at 8 and m2 at 16. The union ends at 24, where z follows.
  s = begin("unions");
  scalar("x", 18, 8);
  structkit_begin_union();
  structkit_begin_map();
  scalar("m1", 14, 4);
  scalar("m2", 18, 8);
  structkit_end_map();
  structkit_begin_map();
  scalar("m3", 13, 2);
  structkit_end_map();
  structkit_end_union();
  scalar("z", 12, 1);
  end();
  emit("unions", "double x; union { struct { int m1; double m2; }; struct { short m3; }; }; char z;",
       {"x", "m1", "m2", "m3", "z"}, s);

  // The print calls are gathered apart because they belong inside main, while the struct
  // definitions stand at file scope.
  c_source << "int main(void) {\n" << prints.str() << "  return 0;\n}\n";
  temp_dir dir;
  write_file(dir.file("layout.c"), c_source.str());
  child_result compile = run_program({"/usr/bin/cc", "-std=gnu11", "-o", dir.file("layout"), dir.file("layout.c")});
  ASSERT_EQ(compile.status, 0) << compile.err << c_source.str();
  child_result run = run_program({dir.file("layout")});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected.str()) << c_source.str();
}

TEST_F(structure_kit_test, RecordVariablesAreDeclared) {
  const int32_t s = begin("pt");
  scalar("x", 14, 4);
  end();
  // The call takes no name, so the expected tree below reads the variable's name back from its
  // symbol.
  const int32_t v = structkit_declare_record(s);
  EXPECT_EQ(structkit_state(), structkit_variable_declared);
  EXPECT_EQ(sym_fetch(v)->type, 27);
  EXPECT_EQ(sym_fetch(v)->struct_def, s);
  EXPECT_EQ(sym_fetch(v)->symbol_class, sym_class_variable);
  EXPECT_EQ(decl_last_declaration()->type_of_statement, stmt_kind_record);
  EXPECT_EQ(text(decl_last_declaration()->stmt_expression),
            "(160 k128 t27 (158 pt (72 " + name_of(v) + " nil)))");
  const bound_pair bounds[1] = {bound_pair{0, constant(4)}};
  const int32_t a = structkit_declare_record_array(s, bounds, 1);
  EXPECT_EQ(sym_fetch(a)->shape, shape_array);
  EXPECT_EQ(text(decl_last_declaration()->stmt_expression),
            "(160 k128 t27 (158 pt (72 (54 " + name_of(a) + " 4) nil)))");
}

TEST_F(structure_kit_test, DeclaringAnExistingStructureInTheStructureForm) {
  const int32_t s = begin("s");
  scalar("i", 14, 4);
  structkit_begin_union();
  structkit_begin_map();
  scalar("r", 17, 4);
  structkit_end_map();
  structkit_begin_map();
  scalar("h", 13, 2);
  structkit_end_map();
  structkit_end_union();
  end();
  structure_kit_module_init();
  // The second argument places the statements in front of x. The next test uses the third argument
  // instead, which places them after d.
  EXPECT_FALSE(structkit_declare_structure(s, u["x"], nullptr, false));
  // Only the finished symbols supply this list: the flags on r and h mark where the union and its
  // two maps open and close. The size is 8, an exact multiple of the alignment, so no filler
  // appears.
  const std::vector<std::string> expected = {
      "150:(160 k144 t0 (158 s nil))", "156:(160 k90 t14 (72 i nil))", "151:(160 k151 t0)", "147:(160 k102 t0)",
      "156:(160 k127 t17 (72 r nil))", "140:(160 k59 t0)", "147:(160 k102 t0)",
      "156:(161 (160 k90 t13 (72 h nil)) 2)", "140:(160 k59 t0)", "142:(160 k67 t0)", "141:(160 k64 t0)"};
  EXPECT_EQ(statements_from(structkit_header(), 141), expected);
  EXPECT_EQ(u["x"]->lexical_pred->type_of_statement, stmt_kind_end_structure);
}

TEST_F(structure_kit_test, DeclaringAnExistingStructureInTheDerivedTypeForm) {
  const int32_t s = begin("t");
  scalar("i", 14, 4);
  scalar("d", 18, 8);
  end();
  // This flag on the structure symbol selects the other spelling, with 160 and 161 around the
  // fields in place of 150 and 141.
  sym_fetch(s)->flags2 |= flags2_derived_form;
  structure_kit_module_init();
  EXPECT_FALSE(structkit_declare_structure(s, nullptr, u["d"], false));
  // The filler between i and d is written as a field of its own, 4 bytes that bring d to offset 8.
  const std::vector<std::string> expected = {"160:(160 k149 t0 (72 t nil))", "156:(160 k90 t14 (72 i nil))",
                                             "156:(160 k21 t4 (72 (54 %FILL 4) nil))", "156:(160 k40 t18 (72 d nil))",
                                             "161:(160 k66 t0 (72 t nil))"};
  EXPECT_EQ(statements_from(structkit_header(), 161), expected);
  EXPECT_EQ(u["d"]->lexical_succ, structkit_header());
}

TEST_F(structure_kit_test, DeclaringNothingAndStops) {
  const size_t before = kinds().size();
  // Symbol 0 gives true and a number beyond the table gives false; neither writes a statement,
  // which the count taken beforehand confirms.
  EXPECT_TRUE(structkit_declare_structure(0, nullptr, nullptr, false));
  EXPECT_FALSE(structkit_declare_structure(sym_count() + 5, nullptr, nullptr, false));
  EXPECT_EQ(kinds().size(), before);
  expect_internal_error_in_ir("Not a STRUCTURE", [] {
    structkit_declare_structure(sym("v", sym_class_variable, 14), nullptr, nullptr, false);
  });
  expect_internal_error_in_ir("unknown field type", [] {
    begin("s");
    scalar("p", 5, 8);
  });
  // Type 27 is refused by the general call when no structure is given; the layout test adds such
  // fields through structkit_add_record_field.
  expect_internal_error_in_ir("Work in Progress", [] {
    begin("s");
    structkit_add_field(cs("r"), 27, 8, nullptr, 0, 0, 0, nullptr, false);
  });
}

}  // namespace
}  // namespace lor::test
