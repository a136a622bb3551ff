// Type node cells: the depth-first numbering, the index values, and chains rebuilt under a
// translation equal to the originals.
#include <gtest/gtest.h>

#include "c_layer/parser_test_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/symbol_translation.hpp"
#include "ipa/library_pass.hpp"
#include "ipa/type_cells.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

int32_t cells_identity(int32_t n) { return n; }

// Saved symbol 1 stands for the caller symbol held here.
int32_t cells_mapped_caller = 0;
int32_t cells_map_one(int32_t n) { return n == 1 ? cells_mapped_caller : 0; }

class type_cells_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    expandstate_init();
    type_cells_init();
  }
  void TearDown() override { translation_install(nullptr, nullptr); }

  static int32_t symbol_named(const char* name) {
    for (int32_t s = 1; s <= sym_count(); ++s) {
      if (sym_name_string(s) == name) return s;
    }
    return 0;
  }
  // The saved tables of a routine saved from the current unit: copies of its records, each
  // translated to itself.
  static void save_identity() {
    auto& saved = expansion().saved;
    saved.symbols.assign(static_cast<size_t>(sym_count()) + 1, symbol_record{});
    saved.names.assign(static_cast<size_t>(sym_count()) + 1, std::string());
    for (int32_t s = 1; s <= sym_count(); ++s) {
      saved.symbols[static_cast<size_t>(s)] = *sym_fetch(s);
      saved.symbols[static_cast<size_t>(s)].pass_word_b = s;
      saved.names[static_cast<size_t>(s)] = sym_name_string(s);
    }
    saved.symbol_count = sym_count();
  }
  // Flattens the unit with every symbol saved and rebuilds each chain under the identity
  // translation: all equal to the originals. Answers the number of chains rebuilt.
  int32_t expect_round_trip() {
    for (int32_t s = 1; s <= sym_count(); ++s) sym_fetch(s)->pass_word_a |= 1;
    type_cells_init();
    type_cells_flatten_unit(nullptr);
    const auto index = type_cells_index();
    save_identity();
    translation_install(cells_identity, nullptr);
    int32_t rebuilt = 0;
    for (int32_t s = 1; s <= sym_count(); ++s) {
      const int32_t cell = index[static_cast<size_t>(s - 1)];
      if (cell <= 0) continue;
      const c_type_node* copy = type_cells_rebuild_chain(cell);
      EXPECT_FALSE(expansion().failure) << sym_name_string(s);
      EXPECT_FALSE(ctype_differs(ctype_of_symbol(s, false), copy, true)) << sym_name_string(s);
      ++rebuilt;
    }
    return rebuilt;
  }
};

// The host compiler's preprocessor, as the driver runs it.
std::string preprocessed(const temp_dir& dir, const std::string& source) {
  const std::string in = dir.file("host.c");
  const std::string out = dir.file("host.i");
  write_file(in, source);
  const child_result r = run_program({"/usr/bin/cc", "-E", "-P", "-std=gnu89", "-U__GNUC__", in, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(out);
}

TEST_F(type_cells_test, HostHeaderTypesRebuildEqual) {
  const std::string text = preprocessed(dir_, "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
                                              "#include <signal.h>\n#include <time.h>\n"
                                              "int use(FILE* f) { return fgetc(f); }\n");
  ASSERT_EQ(parse_first_unit(text).syntax_errors, 0) << errors();
  EXPECT_GT(expect_round_trip(), 100);
}

TEST_F(type_cells_test, PrototypedFunctionTakesSixCellsDepthFirst) {
  c_type_node ret;
  ret.kind = ctype_int;
  c_type_node int_param;
  int_param.kind = ctype_int;
  c_type_node char_param;
  char_param.kind = ctype_char;
  c_type_node entry2;
  entry2.parameter_type = &char_param;
  c_type_node entry1;
  entry1.parameter_type = &int_param;
  entry1.next = &entry2;
  c_type_node fn;
  fn.kind = ctype_function;
  fn.node_flags = ctype_flag_prototype;
  fn.params = &entry1;
  fn.next = &ret;
  EXPECT_EQ(type_cells_count_params(&entry1), 4);
  EXPECT_EQ(type_cells_flatten_chain(&fn), 1);
  const auto& cells = type_cells_cells();
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0].words[0], ctype_function);
  EXPECT_EQ(cells[0].words[6], 2);
  EXPECT_EQ(cells[0].words[4], 3);
  EXPECT_EQ(cells[1].words[0], ctype_int);
  EXPECT_EQ(cells[2].words[2], 4);
  EXPECT_EQ(cells[2].words[6], 5);
  EXPECT_EQ(cells[3].words[0], ctype_int);
  EXPECT_EQ(cells[4].words[2], 6);
  EXPECT_EQ(cells[4].words[6], 0);
  EXPECT_EQ(cells[5].words[0], ctype_char);

  EXPECT_TRUE(type_cells_has_typed_params(&fn));
  entry2.parameter_type = nullptr;  // the second entry without a type still counts as typed
  EXPECT_TRUE(type_cells_has_typed_params(&fn));
  entry1.parameter_type = nullptr;  // the first one without a type does not
  EXPECT_FALSE(type_cells_has_typed_params(&fn));
  fn.node_flags = 0;
  EXPECT_FALSE(type_cells_has_typed_params(&fn));
}

TEST_F(type_cells_test, UnitTypesFlattenAndRebuildEqual) {
  ASSERT_EQ(parse_first_unit("struct S { int x; long y[4]; };\n"
                             "enum E { red, green };\n"
                             "typedef unsigned long ulong;\n"
                             "int unused_global;\n"
                             "int used_global;\n"
                             "extern int g(int a, char b);\n"
                             "static ulong h(struct S* p, enum E e, double (*fp)(float)) {\n"
                             "  return p->y[1] + e + used_global + (ulong)fp(1.0f);\n"
                             "}\n")
                .syntax_errors,
            0);
  const int32_t used = symbol_named("used_global");
  const int32_t unused = symbol_named("unused_global");
  const int32_t g = symbol_named("g");
  ASSERT_GT(used, 0);
  ASSERT_GT(unused, 0);
  ASSERT_GT(g, 0);
  ASSERT_EQ(sym_fetch(unused)->level, 0);
  sym_fetch(used)->pass_word_a |= 1;  // the library pass marks the file-scope symbols used

  type_cells_init();
  int32_t count = 0;
  type_cells_count_unit(count, nullptr);
  type_cells_flatten_unit(nullptr);
  // Unsaved file-scope chains are counted but not written: the end of the array stays empty.
  EXPECT_EQ(static_cast<int32_t>(type_cells_cells().size()), count);
  EXPECT_LT(type_cells_counter(), count);
  const auto index = type_cells_index();
  ASSERT_EQ(index.size(), static_cast<size_t>(sym_count()));
  EXPECT_EQ(index[static_cast<size_t>(unused - 1)], type_cells_not_saved);
  EXPECT_GT(index[static_cast<size_t>(used - 1)], 0);
  EXPECT_GT(index[static_cast<size_t>(g - 1)], 0);  // a function is saved, used or not

  // Every saved chain rebuilds, under the cells_identity translation, equal to the original.
  save_identity();
  translation_install(cells_identity, nullptr);
  int32_t rebuilt = 0;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const int32_t cell = index[static_cast<size_t>(s - 1)];
    if (cell <= 0) continue;
    const c_type_node* copy = type_cells_rebuild_chain(cell);
    ASSERT_FALSE(expansion().failure) << sym_name_string(s);
    EXPECT_FALSE(ctype_differs(ctype_of_symbol(s, false), copy, true)) << sym_name_string(s);
    EXPECT_FALSE(ctype_node_is_local(copy));
    ++rebuilt;
  }
  EXPECT_GE(rebuilt, 5);
  // A conversion node's chain continues the numbering after the symbols' chains.
  c_type_node cast_target;
  cast_target.kind = ctype_double;
  const int32_t before = type_cells_counter();
  EXPECT_EQ(type_cells_flatten_chain(&cast_target), before + 1);
  // The whole unit: every existing symbol compared with its rebuilt type, all equal.
  type_cells_rebuild_unit();
  EXPECT_FALSE(expansion().failure);
  EXPECT_FALSE(type_cells_comparing());
}

TEST_F(type_cells_test, GlobalWithAnotherTypeFails280442) {
  ASSERT_EQ(parse_first_unit("int i_global;\nlong l_global;\n").syntax_errors, 0);
  // Saved routine: symbol 1 is a variable of type int.
  c_type_node int_node;
  int_node.kind = ctype_int;
  type_cells_init();
  type_cells_flatten_chain(&int_node);
  type_cells_index().assign(1, 1);
  auto& saved = expansion().saved;
  saved.symbols.assign(2, symbol_record{});
  saved.symbols[1].symbol_class = sym_class_variable;
  saved.symbols[1].pass_word_a = usage_used;  // the routine uses it
  saved.names = {"", "i_global"};
  translation_install(cells_map_one, nullptr);

  struct row {
    const char* caller;
    bool fails;
  };
  for (const row& r : {row{"i_global", false}, row{"l_global", true}}) {
    SCOPED_TRACE(r.caller);
    expansion().failure = false;
    cells_mapped_caller = symbol_named(r.caller);
    ASSERT_GT(cells_mapped_caller, 0);
    ::testing::internal::CaptureStderr();
    type_cells_rebuild_unit();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(expansion().failure, r.fails);
    EXPECT_EQ(type_cells_comparing(), r.fails);
  }
  // A file-scope symbol the routine does not use is not looked at: no mismatch, nothing made.
  saved.symbols[1].pass_word_a = 0;
  expansion().failure = false;
  cells_mapped_caller = symbol_named("l_global");
  const int32_t count = sym_count();
  type_cells_rebuild_unit();
  EXPECT_FALSE(expansion().failure);
  EXPECT_EQ(sym_count(), count);
}

TEST_F(type_cells_test, SeamTranslationFailsAndBadCellsAreRefused) {
  c_type_node tag_node;
  tag_node.kind = ctype_struct;
  tag_node.tag_or_count = 1;
  type_cells_flatten_chain(&tag_node);
  // With no saved symbol the translation fails: nothing is loaded.
  EXPECT_EQ(get_new_symbol(1), 0);
  EXPECT_TRUE(expansion().failure);
  expansion().failure = false;
  EXPECT_EQ(type_cells_rebuild_chain(0), nullptr);
  EXPECT_EQ(type_cells_rebuild_chain(7), nullptr);  // beyond the array
  EXPECT_TRUE(expansion().failure);
}

}  // namespace
}  // namespace lor::test
