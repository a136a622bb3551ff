// Routine spill files, the name registry and the library pass: the spill and library encodings
// agree, a reload gives the saved tables, spill damage stops the run, the pass's refusals and
// spills, and the verdicts, files and fuzzing through the kernel.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/library_pass.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/symbol_translation.hpp"
#include "ipa/type_cells.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/expr_calls.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_verify.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

int32_t spill_identity(int32_t n) { return n; }

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

constexpr const char* spill_unit =
    "int g(int);\n"
    "int body(double* x, int n) {\n"
    "  int i, s = 0;\n"
    "  for (i = 0; i < n; i++) { if (x[i] > 1.0) s += (int)x[i]; else s -= g(i); }\n"
    "  return s;\n"
    "}\n";

class spill_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    tmpfile_module_reset();
    expandstate_init();
    type_cells_init();
    lib_module_init();
    name_registry_seam_reset();
    spill_files_reset();
  }
  void TearDown() override {
    translation_install(nullptr, nullptr);
    switch_block.library_create = 0;
    tmpfile_module_reset();
  }
};

TEST_F(spill_test, SpillAndLibraryEncodingsAgreeAndReloadGivesTheTables) {
  ASSERT_EQ(parse_first_unit(spill_unit).syntax_errors, 0);
  ASSERT_TRUE(lib_spill_unit(cs("body"), false));
  const std::string physical = tmpfile_physical_name("body");
  lib_save_unit(cs("body"));
  const library_routine& saved = *lib_routines().front();
  const std::string bytes = read_bytes(physical);
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  const std::unique_ptr<library_routine> spilled = lib_parse_spill(image);
  ASSERT_NE(spilled, nullptr);
  EXPECT_EQ(spilled->symbols, saved.symbols);
  EXPECT_EQ(spilled->names, saved.names);
  EXPECT_EQ(spilled->cells, saved.cells);
  EXPECT_EQ(spilled->index, saved.index);
  EXPECT_EQ(spilled->body.statements, saved.body.statements);
  EXPECT_EQ(spilled->body.succ_links, saved.body.succ_links);
  EXPECT_EQ(spilled->body.pred_links, saved.body.pred_links);
  EXPECT_EQ(spilled->body.expressions, saved.body.expressions);
  EXPECT_EQ(spilled->body.block_words, saved.body.block_words);
  EXPECT_EQ(spilled->body.loop_words, saved.body.loop_words);
  // Written again from the loaded tables in the spill layout: the same bytes.
  EXPECT_EQ(lib_spill_image(*spilled), image);
  // Truncated anywhere, the image is refused.
  for (size_t n = 0; n < image.size(); n += 7) {
    EXPECT_EQ(lib_parse_spill(std::vector<std::uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
  }

  // The reload, translated into the unit itself and under the identity: the library's tables.
  EXPECT_TRUE(lib_reload_unit(cs("body"), false));
  translation_install(spill_identity, nullptr);
  ASSERT_TRUE(lib_reload_unit(cs("body"), false));
  EXPECT_EQ(expansion().saved.expressions, saved.body.expressions);
  EXPECT_EQ(expansion().saved.pred_links, saved.body.pred_links);
  EXPECT_EQ(expansion().saved.names[static_cast<size_t>(lib_own_symbol(saved))], "body");
  EXPECT_FALSE(lib_reload_unit(cs("other"), false));
  // A second spill with the too-long flag is the one found, and is refused where flagged ones are.
  ASSERT_TRUE(lib_spill_unit(cs("body"), true));
  EXPECT_NE(tmpfile_physical_name("body"), physical);
  EXPECT_FALSE(lib_reload_unit(cs("body"), true));
  EXPECT_TRUE(lib_reload_unit(cs("body"), false));
}

// A spill damaged between the pass and the reload is an I/O error of status 6; the stop removes
// every spill file and the private directory.
TEST_F(spill_test, DamagedSpillStopsTheRunAndNoSpillIsLeft) {
  const std::string note = dir_.file("spill_name");
  ASSERT_EQ(parse_first_unit(spill_unit).syntax_errors, 0);
  EXPECT_EXIT(
      {
        lib_spill_unit(cs("body"), false);
        const std::string physical = tmpfile_physical_name("body");
        write_file(note, physical);
        std::string bytes = read_bytes(physical);
        bytes[36] ^= 0x40;  // the first symbol's class
        write_file(physical, bytes);
        translation_install(spill_identity, nullptr);
        lib_reload_unit(cs("body"), false);
        std::exit(91);
      },
      ::testing::ExitedWithCode(6), "");
  const std::string physical = read_bytes(note);
  ASSERT_FALSE(physical.empty());
  EXPECT_FALSE(exists(physical));
  EXPECT_FALSE(exists(physical.substr(0, physical.rfind('/'))));
  // The end of a run that went well removes them the same way.
  EXPECT_EXIT(
      {
        lib_spill_unit(cs("body"), false);
        write_file(note, tmpfile_physical_name("body"));
        rt_terminate();
      },
      [](int status) { return WIFEXITED(status); }, "");
  const std::string second = read_bytes(note);
  ASSERT_NE(second, physical);
  EXPECT_FALSE(exists(second));
  EXPECT_FALSE(exists(second.substr(0, second.rfind('/'))));
}

TEST_F(spill_test, RegistryFindsTheNewestEntryUnderBlankPadding) {
  EXPECT_EQ(name_registry_find(cs("f")), nullptr);
  name_registry_add(cs("f"), 5, 0);
  name_registry_add(cs("f"), 8, 0);
  name_registry_add(cs("fg"), 9, 0);
  ASSERT_NE(name_registry_find(cs("f   ")), nullptr);
  EXPECT_EQ(name_registry_find(cs("f   "))->code, 8);
  EXPECT_EQ(name_registry_find(cs("fg"))->code, 9);
}

// Without a library being created: refused routines are registered, accepted ones spilled, and a
// routine bound to its file by internal linkage is noted with that file.
TEST_F(spill_test, PassRegistersRefusalsAndSpillsTheRest) {
  struct row {
    const char* source;
    const char* name;
    int32_t code;  // -1: spilled
    bool internal;
    const char* file = "a.c";
  };
  const row rows[] = {
      {"int st(int a) { static int calls; static int more; calls++; more++; return a + calls; }\n", "st", 5, false},
      {"int fa(int a) { int* p = &a; return *p; }\n", "fa", 16, false},
      {"int plain(int a, int b) { return a * b; }\n", "plain", -1, false},
      {"static int hidden(int a) { return a + 1; }\n", "hidden", -1, true},
      {"static int counter;\nint bump(void) { return ++counter; }\n", "bump", -1, true},
      // Both files define a static cmp: the newest spill is b.c's, noted with its file.
      {"static int cmp(int a, int b) { return a - b; }\n", "cmp", -1, true, "a.c"},
      {"static int cmp(int a, int b) { return b - a; }\n", "cmp", -1, true, "b.c"},
  };
  for (const row& r : rows) {
    parser_start_clean();
    ASSERT_EQ(parse_first_unit(r.source).syntax_errors, 0) << r.name;
    switch_block.input_file_name.assign(cs(r.file));
    lib_save_file_routines();
    const name_registry_entry* e = name_registry_find(cs(r.name));
    if (r.code >= 0) {
      ASSERT_NE(e, nullptr) << r.name;
      EXPECT_EQ(e->code, r.code) << r.name;
      EXPECT_EQ(tmpfile_physical_name(r.name), nullptr) << r.name;
    } else {
      EXPECT_EQ(e, nullptr) << r.name;
      EXPECT_NE(tmpfile_physical_name(r.name), nullptr) << r.name;
      const spill_origin* o = lib_spill_origin(cs(r.name));
      ASSERT_NE(o, nullptr) << r.name;
      EXPECT_EQ(o->file, r.file);
      EXPECT_EQ(o->internal_linkage, r.internal) << r.name;
    }
  }
  EXPECT_EQ(name_registry_find(cs("st"))->names, (std::vector<std::string>{"more", "calls"}));
}

// A unit with an ENTRY statement (added by hand to a parsed function: C has none) is kept once per
// entry, each spilled under its own name, and has all its entries back after the pass.
TEST_F(spill_test, PassKeepsEveryEntryOfAUnitAsARoutine) {
  ASSERT_EQ(parse_first_unit("int f(int a) { int x; x = a + 1; x = x * 2; return x; }\n").syntax_errors, 0);
  statement_record* second = nullptr;
  int32_t assignments = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && second == nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment && ++assignments == 2) second = s;
  }
  ASSERT_NE(second, nullptr);
  int32_t g = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs("g"), g, r, 0, ns_ordinary);
  r = sym_fetch(g);
  r->symbol_class = sym_class_function_entry;
  r->type = 14;  // integer
  sym_put(r);
  expression_node* heading = expr_make_op(expr_make_op(nullptr, op_heading_name, expr_make_symref(g, op_ref_list)),
                                          op_heading, expr_make_op(nullptr, op_list, nullptr));
  statement_record* entry = nullptr;
  stmt_create(entry, stmt_kind_entry_heading, heading, second->line, 0, second, nullptr, false, nullptr, nullptr);
  flow_add_edge(current_unit_globals.flow_source, entry);
  switch_block.input_file_name.assign(cs("a.c"));
  lib_save_file_routines();
  for (const char* name : {"f", "g"}) {
    EXPECT_EQ(name_registry_find(cs(name)), nullptr) << name;
    EXPECT_NE(tmpfile_physical_name(name), nullptr) << name;
  }
  EXPECT_EQ(entry->type_of_statement, stmt_kind_entry_heading);
  EXPECT_EQ(entry->stmt_expression, heading);
  EXPECT_EQ(current_unit_globals.flow_source->flow_succ_count, 2);
  EXPECT_EQ(ir_verify_unit(), "");
}

// The pass's tests and marks on expressions built by hand (the I/O and SAVE forms do not come from
// C).
TEST_F(spill_test, PassTestsAndMarksOnBuiltExpressions) {
  ASSERT_EQ(parse_first_unit("int f(int a, int* b) { int c; int d[4]; c = a; return c + b[0] + d[0]; }\n").syntax_errors, 0);
  int32_t a = 0, b = 0, c = 0, d = 0, f = 0;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const std::string n = sym_name_string(s);
    (n == "a" ? a : n == "b" ? b : n == "c" ? c : n == "d" ? d : n == "f" ? f : s) = s;
  }
  ASSERT_TRUE(a > 0 && b > 0 && c > 0 && d > 0 && f > 0);
  const auto ref = [](int32_t s, int32_t op = op_ref_use) { return expr_make_symref(s, op); };
  const auto make = [](expression_node* l, int32_t op, expression_node* r) { return expr_make_op(l, op, r); };
  // '&' on a formal decides; on a local it does not.
  EXPECT_TRUE(lib_has_formal_address(make(ref(c), op_add, make(nullptr, op_address, ref(a)))));
  EXPECT_FALSE(lib_has_formal_address(make(nullptr, op_address, ref(c))));
  // A call of an intrinsic is no call, and its arguments are not searched.
  sym_fetch(d)->symbol_class = sym_class_intrinsic;
  const call_meaning program = call_meaning::program_function;
  EXPECT_TRUE(expr_holds_call(make(ref(c), op_add, make(ref(f), op_call, make(ref(a), op_list, nullptr))), program));
  EXPECT_FALSE(expr_holds_call(make(ref(d), op_call, make(make(ref(f), op_call, nullptr), op_list, nullptr)), program));
  sym_fetch(d)->symbol_class = sym_class_variable;
  // An I/O list naming a formal array whole; a SAVE list naming a variable.
  sym_fetch(b)->shape = shape_array;
  EXPECT_TRUE(lib_has_io_whole_array(make(nullptr, op_list, make(ref(c), op_list, make(ref(b), op_list, nullptr)))));
  EXPECT_FALSE(lib_has_io_whole_array(make(nullptr, op_list, make(ref(d), op_list, nullptr))));
  sym_fetch(c)->symbol_class = sym_class_common_block;
  EXPECT_FALSE(lib_has_save_item(make(ref(c, op_ref_list), op_list, nullptr)));
  EXPECT_TRUE(lib_has_save_item(make(ref(c, op_ref_list), op_list, make(ref(d, op_ref_list), op_list, nullptr))));
  sym_fetch(c)->symbol_class = sym_class_variable;
  // Marks: a stored target gets 4, a subscript's index and a call's argument do not.
  sym_new_generation(0, 0, 0);
  lib_mark_expression(make(ref(d, op_ref_def), op_assign, make(ref(f), op_call, make(ref(c, op_ref_def), op_list, nullptr))), false);
  lib_mark_expression(make(make(ref(b, op_ref_def), op_subscript, ref(a, op_ref_def)), op_assign, ref(c)), false);
  EXPECT_EQ(sym_fetch(d)->pass_word_a, usage_used | usage_stored);
  EXPECT_EQ(sym_fetch(c)->pass_word_a, usage_used);
  EXPECT_EQ(sym_fetch(a)->pass_word_a, usage_used);
  EXPECT_EQ(sym_fetch(b)->pass_word_a, usage_used | usage_stored);
  // The entry symbol of a heading expression.
  EXPECT_EQ(unit_entry_symbol(make(ref(f, op_ref_list), op_heading, nullptr)), f);
  EXPECT_EQ(unit_entry_symbol(make(make(nullptr, op_heading_name, ref(f, op_ref_list)), op_heading, nullptr)), f);
  EXPECT_EQ(unit_entry_symbol(ref(f)), 0);
  EXPECT_EQ(unit_entries_count(), 1);  // a C unit has one heading
}

// A function of n assignments after its declarations.
std::string long_function(const std::string& name, int32_t n) {
  std::string text = "int " + name + "(int a) {\n";
  for (int32_t i = 0; i < n; ++i) text += "  a = a + 1;\n";
  return text + "  return a;\n}\n";
}

class library_kernel_test : public spill_test {
 protected:
  // Statement numbers of the long function of n assignments.
  int32_t statements_of(int32_t n) {
    parser_start_clean();
    EXPECT_EQ(parse_first_unit(long_function("probe", n)).syntax_errors, 0);
    return current_unit_globals.statement_count;
  }
};

// Through the kernel: the verdict lines (too long at 3001 statement numbers, not at 3000), the
// library file (its header, the count, newest first, the same bytes twice) read back without a
// warning, and without -inline_create no verdict line.
TEST_F(library_kernel_test, VerdictsAndTheLibraryFile) {
  const int32_t base = statements_of(0);
  const int32_t step = statements_of(1) - base;
  ASSERT_EQ(step, 1);
  std::string source =
      "static int counter;\n"
      "int add(int a, int b) { return a + b; }\n"
      "int st(int a) { static int calls; static int more; calls++; more++; return a + calls; }\n"
      "int fa(int a) { int* p = &a; return *p; }\n"
      "int bump(void) { return ++counter; }\n";
  write_file(dir_.file("small.c"), source);
  source += long_function("fits", 3000 - base) + long_function("toolong", 3001 - base);
  source += "void fill(double* x, int n) { int i; for (i = 0; i < n; i++) x[i] = 1.5 * i; }\n";
  write_file(dir_.file("lib.c"), source);
  write_file(dir_.file("main.c"), "int main(void) { return 0; }\n");
  const std::vector<std::string> create = {bin_path("lorckern"), "-inline_create=lib.llib", "-inline_from_files=lib.c",
                                           "main.c"};
  const child_result first = run_program(create, dir_.path());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(read_bytes(dir_.file("main.out")),
            "function add -- saved\n"
            "function st -- not saved, has static variables calls\n"
            " -- not saved, has static variables more\n"
            "function fa -- not saved, '&' was applied to a formal parameter\n"
            "function bump -- not saved, has static variables counter\n"
            "function fits -- saved\n"
            "function toolong -- not saved, is too long\n"
            "function fill -- saved\n");
  const std::string library = read_bytes(dir_.file("lib.llib"));
  ASSERT_GT(library.size(), 49u);
  EXPECT_EQ(library.substr(0, 45), "Data 0100.0000  lib fmt v 2 Moxley & Partners");
  EXPECT_EQ(library.substr(45, 4), std::string("\3\0\0\0", 4));
  EXPECT_EQ(library.substr(49 + 4, 8), "fill    ");  // the routine saved last comes first
  ASSERT_EQ(run_program(create, dir_.path()).status, 0);
  EXPECT_EQ(read_bytes(dir_.file("lib.llib")), library);

  const child_result read = run_program({bin_path("lorckern"), "-inline_from_libraries=lib.llib", "main.c"}, dir_.path());
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ((read.out + read.err).find("warning"), std::string::npos) << read.err;

  const child_result spill = run_program({bin_path("lorckern"), "-inline_from_files=small.c", "main.c"}, dir_.path());
  EXPECT_EQ(spill.status, 0) << spill.err;
  EXPECT_EQ(read_bytes(dir_.file("main.out")).find(" -- "), std::string::npos);

  // Mutants of the library through the kernel: status 0 or 1, never a crash.
  std::mt19937_64 random(property_test_seed(20261217));
  for (int round = 0; round < 4; ++round) {
    std::string mutant = library;
    if (round % 3 == 0) {
      mutant.resize(random() % mutant.size());
    } else {
      for (int k = 0; k < 4; ++k) mutant[random() % mutant.size()] ^= static_cast<char>(1u << (random() % 8));
    }
    write_file(dir_.file("mutant.llib"), mutant);
    const child_result run = run_program({bin_path("lorckern"), "-inline_from_libraries=mutant.llib", "main.c"}, dir_.path());
    EXPECT_EQ(run.signal, 0) << round;
    EXPECT_TRUE(run.status == 0 || run.status == 1) << round << " " << run.status << run.err;
  }
}

}  // namespace
}  // namespace lor::test
