#include "output/cprint_declarations.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "options/option_table.hpp"
#include "output/c_printer.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "printer_test_support.hpp"

namespace lor::test {
namespace {

// The declarations printer over C text parsed unit by unit, its output on a file unit of width 130.
class CprintDecl : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    units_reset(true);
    cprint_output_module_reset();
    cprint_module_init();
    cprint_util_module_init();
    cprint_expression_reset();
    cprint_expression_init();
    cprint_unit_module_reset();
    cprint_decl_module_reset();
    cprint_decl_module_init();
  }
  void TearDown() override { units_reset(false); }

  void begin_output() {
    out_path_ = dir_.file("out" + std::to_string(++outputs_) + ".c");
    unit_ = open_file_unit(out_path_, false);
    ASSERT_NE(unit_, 0);
    cprint_select_output(unit_, cprint_statement_width, true);
    cprint_new_line(cs(" "), true);
  }
  std::string end_output() {
    bool blank = true;
    for (int32_t i = 0; i < cprint_line_length(); ++i) blank = blank && cprint_line()[i] == ' ';
    if (blank) cprint_set_line_length(0);
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    unit_close(unit_);
    return read_file(out_path_);
  }
  std::string file_scope() {
    begin_output();
    cprint_declare_file_scope();
    return end_output();
  }

  // Parses the text unit by unit as the per-file driver does; after each unit, `after` runs with
  // the unit's IR in place.
  template <class After> void parse_each(const std::string& text, After after) {
    const std::string path = dir_.file("t.c");
    write_file(path, text);
    ASSERT_EQ(Lexinit(path.c_str()), 0);
    cscan_set_more_input(1);
    ::testing::internal::CaptureStderr();
    for (int guard = 0; guard < 1000 && cscan_more_input() != 0; ++guard) {
      std::uint8_t errors = 0;
      std::uint8_t optimisable = 0;
      cparse_unit(errors, optimisable);
      if (errors != 0) break;
      after();
    }
    parse_errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path.c_str());
  }
  // Parses only the first unit and prints its file scope.
  std::string first_file_scope(const std::string& text) {
    parse_first_unit(text);
    return file_scope();
  }

  // Each unit's declarations as the unit and statement printers ask for them, each unit with the
  // module's state fresh: the file scope, the routine's header and the routine's scope.
  std::vector<std::string> units_printed(const std::string& text) {
    std::vector<std::string> texts;
    parse_each(text, [&] {
      cprint_decl_module_init();
      begin_output();
      cprint_declare_file_scope();
      const statement_record* entry = nullptr;
      for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        if (s->type_of_statement == stmt_kind_function_heading) entry = s;
      const int32_t routine = sym_live_unit().unit_routine_symbol;
      if (entry != nullptr && routine > 0) {
        const expression_node* e = entry->stmt_expression;
        const expression_node* parameters =
            e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
        cprint_declare_symbol(routine, parameters, false, 0, true);
        cprint_flush_line();
        ++cprint_indent_level();
        cprint_new_line(cs(" "), true);
        cprint_declare_scope(current_scope());
        --cprint_indent_level();
      }
      texts.push_back(end_output());
    });
    return texts;
  }

  static int32_t symbol_named(const std::string& name) {
    for (int32_t n = sym_count(); n >= 1; --n) {
      char buffer[256];
      int32_t length = 0;
      sym_name(n, buffer, 256, length);
      if (std::string(buffer, static_cast<std::size_t>(length)) == name) return n;
    }
    return 0;
  }
  // A tag written without a name in the IR (the C front end names file-level tags as it meets them).
  static void unname_all(int32_t symbol_class) {
    for (int32_t n = 1; n <= sym_count(); ++n) {
      symbol_record* r = sym_fetch(n);
      char buffer[256];
      int32_t length = 0;
      sym_name(n, buffer, 256, length);
      if (r->symbol_class == symbol_class && length > 2 && buffer[0] == '_' && buffer[1] == 'L') r->name = name_none;
    }
  }
  // The tag of the first structure, union or enumeration link of a symbol's chain.
  static int32_t tag_of(const std::string& name) {
    for (const c_type_node* l = ctype_of_symbol(symbol_named(name), false); l != nullptr; l = l->next)
      if (l->kind == ctype_struct || l->kind == ctype_union || l->kind == ctype_enum) return l->tag_or_count;
    return 0;
  }
  static expression_node* reference(int32_t symbol, int32_t op = op_ref_use) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op;
    e->set_right_value(symbol);
    return e;
  }
  static expression_node* list_of(const std::vector<expression_node*>& items) {
    expression_node* head = nullptr;
    expression_node** slot = &head;
    for (expression_node* item : items) {
      expression_node* cell = expr_new_node(true);
      cell->type_of_operation = op_list;
      cell->left.set_node(item);
      *slot = cell;
      slot = reinterpret_cast<expression_node**>(&cell->right);
    }
    return head;
  }
  static expression_node* integer(int32_t value) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op_constant;
    e->type = 14;
    e->shape = 2;
    e->set_left_value(value);
    return e;
  }

  std::string out_path_;
  int32_t unit_ = 0;
  int outputs_ = 0;
  std::string parse_errors_;
};

// --- The file scope: storage classes, bodies, initializers, one declaration per symbol. ---

struct decl_case {
  const char* source;
  const char* printed;
};

TEST_F(CprintDecl, FileScopeDeclarationsInSourceOrder) {
  const decl_case cases[] = {
      // Storage classes: an extern with an initializer is written without "extern".
      {"static int s; extern int e; typedef int T; extern int ei = 5; const int ci = 2; volatile int vi;\n",
       "static int s;\nextern int e;\ntypedef int T;\nint ei = 5;\nconst int ci = 2;\nvolatile int vi;\n"},
      // Only an unnamed structure or enumeration base opens a declarator list.
      {"int p, q;\n", "int p;\nint q;\n"},
      // Enumerations keep only the values that do not follow from the one before.
      {"enum e { A, B = 5, C }; enum e ev = C;\n", "enum e { A, B = 5, C };\nenum e ev = C;\n"},
      // Bit-fields, and the body of a structure one level deeper.
      {"struct b { unsigned int x : 3; int : 0; int y : 5; };\n",
       "#pragma pack( 16 )\nstruct b { \n    unsigned int x : 3;\n    int  : 0;\n    int y : 5;\n    } ;\n"},
      {"union u { int i; double d; } uu;\n",
       "#pragma pack( 16 )\nunion u { \n    int i;\n    double d;\n    } ;\nunion u uu;\n"},
      // A tag without a body, a pointer to it, and a structure that points to itself.
      {"struct s; struct s *sp; struct t { struct t *next; int v; } tt;\n",
       "#pragma pack( 16 )\nstruct s ;\nstruct s  *sp;\nstruct t { \n    struct t  *next;\n    int v;\n    } ;\n"
       "struct t tt;\n"},
      // A nested initializer list starts each inner list on a line of its own.
      {"struct p { int x, y; }; struct p ps[2] = { {1, 2}, {3, 4} };\n",
       "#pragma pack( 16 )\nstruct p { \n    int x;\n    int y;\n    } ;\nstruct p ps[2] = { \n    { 1, 2 }, \n"
       "    { 3, 4 } };\n"},
      // The host compiler's predefined names are never declared.
      {"__builtin_va_list ap;\n", "__builtin_va_list ap;\n"},
  };
  for (const decl_case& c : cases) {
    parser_start_clean();
    cprint_decl_module_reset();
    cprint_decl_module_init();
    EXPECT_EQ(first_file_scope(c.source), c.printed) << c.source;
  }
}

TEST_F(CprintDecl, VaxStorageClassesWithTheVaxKeywords) {
  EXPECT_EQ(first_file_scope("globalref int gr; globalvalue int gv; noshare int ns; readonly int ro = 2; extern int e;\n"),
            "globalref int gr;\nglobalvalue int gv;\nnoshare int ns;\nreadonly int ro = 2;\nextern int e;\n");
}

TEST_F(CprintDecl, InitializerListsBreakAfterSixteenElementsOfALine) {
  std::string source = "int a[40] = {";
  for (int i = 1; i <= 40; ++i) source += (i > 1 ? ", " : "") + std::to_string(i);
  source += "};\n";
  EXPECT_EQ(first_file_scope(source),
            "int a[40] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, \n"
            "    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, \n"
            "    33, 34, 35, 36, 37, 38, 39, 40 };\n");
  // Seventeen elements: the seventeenth starts the second line.
  parser_start_clean();
  cprint_decl_module_reset();
  EXPECT_EQ(first_file_scope("char c[17] = {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7};\n"),
            "char c[17] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \n    7 };\n");
}

TEST_F(CprintDecl, DeepInitializersPrintWithoutRecursion) {
  parse_first_unit("int a;\n");
  // A list of 100,000 elements, and lists nested 100,000 deep.
  std::vector<expression_node*> items;
  for (int i = 0; i < 100000; ++i) items.push_back(integer(i % 10));
  expression_node* wide = list_of(items);
  expression_node* deep = integer(1);
  for (int i = 0; i < 100000; ++i) deep = list_of({deep});
  begin_output();
  cprint_initializer(wide);
  cprint_decl_new_line();
  cprint_initializer(deep);
  const std::string text = end_output();
  int lines = 0, opened = 0, closed = 0;
  for (char c : text) {
    lines += c == '\n';
    opened += c == '{';
    closed += c == '}';
  }
  // 6250 lines of the wide list, at least one line per nested list.
  EXPECT_GT(lines, 6250 + 100000);
  EXPECT_EQ(opened, 100001);
  EXPECT_EQ(closed, 100001);
  EXPECT_EQ(text.substr(0, 8), "{ 0, 1, ");
  EXPECT_NE(text.find("{ 1 } } }"), std::string::npos);
}

// --- Joined declarator lists and unnamed tags. ---

TEST_F(CprintDecl, DeclaratorsOfOneUnnamedStructureShareOneDeclaration) {
  parse_first_unit("struct { int a; } x, *y; int z;\n");
  unname_all(sym_class_structure);
  EXPECT_EQ(file_scope(), "#pragma pack( 16 )\nstruct { \n    int a;\n    }  x,  *y;\nint z;\n");
}

TEST_F(CprintDecl, JoinedDeclaratorsDoNotRepeatTheQualifiersOfTheirBase) {
  parse_first_unit("const struct { int a; } x, *y;\n");
  unname_all(sym_class_structure);
  EXPECT_EQ(file_scope(), "#pragma pack( 16 )\nconst struct { \n    int a;\n    }  x,  *y;\n");
}

TEST_F(CprintDecl, UnnamedEnumerationsWriteTheirBodyOnce) {
  parse_first_unit("enum { a, b, c = 5, d };\nenum { P, Q } v, w;\n");
  unname_all(sym_class_enum_tag);
  EXPECT_EQ(file_scope(), "enum  { a, b, c = 5, d };\nenum  { P, Q } v, w;\n");
}

// --- What a declaration needs comes first. ---

TEST_F(CprintDecl, TagsAndTypedefsAreDeclaredBeforeTheirUser) {
  parse_first_unit("struct s { int a; };\ntypedef struct s S;\nS v;\n");
  begin_output();
  cprint_declare_symbol(symbol_named("v"), nullptr, false, 0, true);
  // The typedef names the tag before its body is needed, so it comes first; the body follows.
  EXPECT_EQ(end_output(), "typedef struct s S;\n#pragma pack( 16 )\nstruct s { \n    int a;\n    } ;\nS v;\n");
  // Printed once: the scope adds nothing more.
  EXPECT_EQ(file_scope(), "");
}

TEST_F(CprintDecl, SymbolsOfAnInitializerAreDeclaredFirstAndCyclesAreBroken) {
  parse_first_unit("int a[2]; int *p = a; extern int *q[]; int *r[1] = { (int *)q }; int *q[1] = { (int *)r };\n");
  begin_output();
  cprint_declare_symbol(symbol_named("p"), nullptr, false, 0, true);
  // r and q refer to each other: q is declared without its initializer first, then again with it.
  cprint_declare_symbol(symbol_named("r"), nullptr, false, 0, true);
  cprint_declare_symbol(symbol_named("q"), nullptr, false, 0, true);
  EXPECT_EQ(end_output(),
            "int a[2];\nint  *p = a;\nint  *q[1];\nint  *r[1] = { (int  *)(q) };\nint  *q[1] = { (int  *)(r) };\n");
}

// --- Storage classes in the parameter mode, headers. ---

TEST_F(CprintDecl, OldStyleParameterDeclarationsWriteNoStatic) {
  EXPECT_EQ(first_file_scope("static int s;\n"), "static int s;\n");
  parser_start_clean();
  cprint_decl_module_reset();
  parse_first_unit("static int s;\n");
  begin_output();
  cprint_declare_list_symbols(list_of({reference(symbol_named("s"), op_ref_list)}));
  EXPECT_EQ(end_output(), "int s;\n");
}

TEST_F(CprintDecl, FunctionHeadersAndTheRoutineScope) {
  const std::vector<std::string> units =
      units_printed("int f(int a, char *b) { int c; static int d = 4; register int e; return a; }\n");
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units[0], "int f( int a, char  *b )\n    int c;\n    static int d = 4;\n    register int e;\n");
}

// --- Symbols made after parsing, and the marking pass. ---

TEST_F(CprintDecl, SymbolsMadeAfterParsingAreDeclaredOnlyWhenReferenced) {
  parse_first_unit("int f(void) { int b; return b; }\n");
  symbol_record* t = sym_new(symbol_named("b"), false);
  const int32_t temp = t->number;
  t->name = name_none;
  sym_ensure_name(temp);
  t = sym_fetch(temp);
  t->flags &= ~flag_generated;
  ctype_set_for_symbol(temp, ctype_of_symbol(symbol_named("b"), false), false);
  EXPECT_FALSE(cprint_symbol_is_declarable(temp));
  // The marking pass over an expression that names it makes it declarable; unmarking takes it back.
  expression_node* e = reference(temp);
  cprint_mark_referenced_symbols(e, cprint_mark_mode_mark);
  EXPECT_TRUE(cprint_symbol_is_declarable(temp));
  cprint_mark_referenced_symbols(e, cprint_mark_mode_unmark);
  EXPECT_FALSE(cprint_symbol_is_declarable(temp));
  // cprint_force_declarations declares it anyway, printed or not.
  cprint_force_declarations() = true;
  EXPECT_TRUE(cprint_symbol_is_declarable(temp));
  cprint_force_declarations() = false;
}

TEST_F(CprintDecl, MarkingMakesPrintedBlockSymbolsDeclarableAgain) {
  parse_first_unit("struct k { int m; };\nint f(void) { struct k b; return b.m; }\n");
  begin_output();
  cprint_declare_scope(current_scope());
  end_output();
  const int32_t b = symbol_named("b");
  EXPECT_TRUE(cprint_symbol_printed(b));
  EXPECT_FALSE(cprint_symbol_is_declarable(b));
  cprint_mark_referenced_symbols(list_of({reference(b)}), cprint_mark_mode_mark);
  EXPECT_FALSE(cprint_symbol_printed(b));
  EXPECT_TRUE(cprint_symbol_is_declarable(b));
  // A file-level tag keeps its printed mark.
  EXPECT_TRUE(cprint_symbol_printed(symbol_named("k")));
}

TEST_F(CprintDecl, ForcedDeclarationsRedeclareVariablesButNotFileScopeTags) {
  parse_first_unit("struct k { int m; };\nint g;\nint f(void) { struct k b; return b.m + g; }\n");
  EXPECT_EQ(file_scope(), "#pragma pack( 16 )\nstruct k { \n    int m;\n    } ;\nint g;\n");
  begin_output();
  cprint_declare_scope(current_scope());
  EXPECT_EQ(end_output(), "struct k b;\n");
  // A private-variable list: the variables again, the tag's body not.
  begin_output();
  cprint_force_declarations() = true;
  cprint_declare_list_symbols(list_of({reference(symbol_named("b"), op_ref_list), reference(symbol_named("g"), op_ref_list)}));
  cprint_force_declarations() = false;
  EXPECT_EQ(end_output(), "struct k b;\nint g;\n");
}

// --- Packing and line directives. ---

TEST_F(CprintDecl, PackLinesWhenThePackingValueChanges) {
  opt_set_int(47, 4, cell_given);  // STRUCT_ALIGN=4, in force before the parse lays structures out
  parser_start_clean();
  cprint_decl_module_reset();
  EXPECT_EQ(first_file_scope("struct a { char c; }; struct b { int i; };\n"),
            "#pragma pack( 4 )\nstruct a { \n    char c;\n    } ;\nstruct b { \n    int i;\n    } ;\n");
  opt_set_int(47, 0, 0);
  parser_start_clean();
  cprint_decl_module_reset();
  switch_block.vax_packing = 0;
  EXPECT_EQ(first_file_scope("struct a { char c; };\n"), "struct a { \n    char c;\n    } ;\n");
  switch_block.vax_packing = 1;
}

// Each structure is preceded by the cap its body was laid out under: a pack directive between two
// structures changes the second's pack line, so that the host compiler lays both out as the
// kernel did.
TEST_F(CprintDecl, PackLinesFollowTheCapEachStructureWasLaidOutUnder) {
  EXPECT_EQ(first_file_scope("#pragma pack(push, 1)\nstruct a { char c; int i; };\n#pragma pack(pop)\n"
                             "struct b { char c; int i; };\n"),
            "#pragma pack( 1 )\nstruct a { \n    char c;\n    int i;\n    } ;\n"
            "#pragma pack( 16 )\nstruct b { \n    char c;\n    int i;\n    } ;\n");
}

TEST_F(CprintDecl, DeclarationLineDirectives) {
  switch_block.cmpoptions_i = 1;
  const char* source = "# 1 \"a.c\"\nint x;\nint y;\n\nint z;\n# 40 \"b.h\"\nint w;\n";
  parse_first_unit(source);
  cprint_output_line_count() = 0;
  cprint_set_last_file_name(cs("a.c"));
  // In step: nothing; two lines on: one empty line; another file: a directive.
  EXPECT_EQ(file_scope(), "int x;\nint y;\n  \nint z;\n# 40 \"b.h\"\nint w;\n");
  EXPECT_EQ(cprint_source_line(), 40);
  EXPECT_EQ(cprint_output_line_count(), 40);
  // The ANSI form, and a step back.
  parser_start_clean();
  cprint_decl_module_reset();
  switch_block.cmpoptions_i = 1;
  switch_block.ansi_mode = 1;
  parse_first_unit(source);
  cprint_output_line_count() = 7;
  cprint_set_last_file_name(cs("a.c"));
  EXPECT_EQ(file_scope(), "#line 1 \"a.c\"\nint x;\nint y;\n  \nint z;\n#line 40 \"b.h\"\nint w;\n");
  switch_block.ansi_mode = 0;
  switch_block.cmpoptions_i = 0;
}

// --- Declarations printed only declared are printed again once completed. ---

TEST_F(CprintDecl, CompletedFileScopeDeclarationsArePrintedAgainAtTheNextUnit) {
  const std::vector<std::string> units = units_printed(
      "struct s; extern int x; int y; extern int arr[]; int f(void) { return 0; }\n"
      "struct s { int a; }; int x = 3; int y = 4; int arr[3] = {1, 2, 3}; struct s v;\n"
      "int g(void) { return x + y; }\n"
      "int h(void) { return arr[0]; }\n");
  ASSERT_GE(units.size(), 3u);
  EXPECT_EQ(units[0],
            "#pragma pack( 16 )\nstruct s ;\nextern int x;\nint y;\nextern int arr[];\nint f( void  )\n");
  EXPECT_EQ(units[1],
            "#pragma pack( 16 )\nstruct s { \n    int a;\n    } ;\nint x = 3;\nint arr[3] = { 1, 2, 3 };\n"
            "struct s v;\nint y = 4;\nint g( void  )\n");
  // Complete now: nothing more.
  EXPECT_EQ(units[2], "int h( void  )\n");
}

// --- What other printers call, and what nothing calls. ---

TEST_F(CprintDecl, SymbolNamesAndBodies) {
  parse_first_unit("struct s { int a; } v; enum e { A, B } w; int n;\n");
  begin_output();
  cprint_symbol_name(symbol_named("n"));
  cprint_append(cs(" "));
  const int32_t s = symbol_named("s");
  const int32_t e = symbol_named("e");
  sym_fetch(e)->name = name_none;
  cprint_symbol_name(e);
  sym_fetch(s)->name = name_none;
  cprint_symbol_name(s);
  EXPECT_EQ(end_output(), "n  { A, B }{ \n    int a;\n    } \n");
  EXPECT_TRUE(cprint_symbol_printed(s));
  EXPECT_TRUE(cprint_symbol_printed(e));
}

TEST_F(CprintDecl, ForwardTagIsWrittenOnce) {
  parse_first_unit("struct s *p; union u *q;\n");
  begin_output();
  cprint_forward_tag(tag_of("p"));
  cprint_forward_tag(tag_of("p"));
  cprint_forward_tag(tag_of("q"));
  EXPECT_EQ(end_output(), "struct s ;\nunion u ;\n");
}

TEST_F(CprintDecl, TextSymbolsAreWrittenAsTheirText) {
  parse_first_unit("int a; int b;\n");
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_default;
  r->flags |= flag_value_is_expression;
  r->value_expr = list_of({reference(symbol_named("a"), op_ref_list), reference(symbol_named("b"), op_ref_list)});
  const int32_t text = r->number;
  EXPECT_TRUE(cprint_symbol_is_declarable(text));
  begin_output();
  cprint_declaration(text, nullptr, false, true);
  EXPECT_EQ(end_output(), "a b \n");
  EXPECT_FALSE(cprint_pragma_mode());
  // An annotation numbered 257 hides it.
  expression_node* note = expr_new_node(true);
  note->type_of_operation = op_clause;
  note->set_left_value(257);
  sym_fetch(text)->value_expr = note;
  EXPECT_TRUE(cprint_expr_has_hidden_annotation(note));
  begin_output();
  cprint_declaration(text, nullptr, false, true);
  EXPECT_EQ(end_output(), "");
}

TEST_F(CprintDecl, UnitSeekColumnPositionsTheReadColumn) {
  const std::string path = dir_.file("in.txt");
  write_file(path, "abcdef\nxyz\n");
  int32_t unit = open_file_unit(path, true);
  ASSERT_NE(unit, 0);
  unit_seek_column(unit, 3);
  char c = 0;
  unit_read_char(unit, c);
  EXPECT_EQ(c, 'c');
  unit_seek_column(unit, 20);
  EXPECT_TRUE(rt_unit_at_eoln(unit));
  unit_close(unit);
}

TEST_F(CprintDecl, ModuleInitClosesTheListAndClearsTheModes) {
  cprint_force_declarations() = true;
  cprint_decl_module_init();
  EXPECT_TRUE(cprint_decl_initialised());
  EXPECT_FALSE(cprint_force_declarations());
  cprint_decl_set_initialised(false);
  EXPECT_FALSE(cprint_decl_initialised());
}

}  // namespace
}  // namespace lor::test
