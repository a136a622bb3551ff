// The library in memory and library files: the record and symbol codecs, saving and loading,
// the name match, byte-exact files, and damaged or foreign files refused without overrun.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "c_types/ctypeutil.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_files.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/symbol_translation.hpp"
#include "ipa/type_cells.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

// Parses small C units, saves them as library routines in memory and compares the tables, the file
// image and the reloaded copy with the live unit. Data runs from parse_first_unit into the live
// unit, through lib_save_unit into the routine list and lib_file_image into bytes; lib_read_image
// brings bytes back into the list and lib_load_routine fills expansion().saved. The list, the
// expansion state and the installed translation are shared between tests, so they are reset around
// each one and again between the steps within a test. The later tests damage bytes or single words
// and expect a refusal.
int32_t library_identity(int32_t n) { return n; }

// The function name has ten characters, more than the 8 a record holds, and the name-match checks
// depend on that.
constexpr const char* library_unit =
    "struct P { int x; double w[3]; };\n"
    "int counter;\n"
    "int abcdefghij(struct P* p, int n) { return p->x + n + counter; }\n";

class library_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    expandstate_init();
    type_cells_init();
    lib_module_init();
  }
  // A test may leave library_identity installed; removing it here keeps the next test from loading
  // under it.
  void TearDown() override { translation_install(nullptr, nullptr); }

  // The name given here goes into the routine's record and is independent of the function that was
  // parsed, whose own symbol stays abcdefghij.
  void save_unit(const char* name) {
    ASSERT_EQ(parse_first_unit(library_unit).syntax_errors, 0);
    for (int32_t s = 1; s <= sym_count(); ++s) sym_fetch(s)->pass_word_a |= 1;  // every global used
    lib_save_unit(cs(name));
  }
};

TEST_F(library_test, SymbolCodecWritesNumbersAndZerosOnly) {
  symbol_record dim{};
  dim.symbol_class = sym_class_dimension_record;
  for (int32_t i = 0; i < bound_pairs_per_record; ++i) dim.bounds[i] = {10 + i, 20 + i};
  std::uint8_t image[saved_symbol_bytes];
  // The fill is nonzero so that a byte the encoder fails to write cannot pass for a zero or a
  // small number.
  std::memset(image, 0xAB, sizeof image);
  lib_encode_symbol(dim, image);
  for (int32_t i = 0; i < bound_pairs_per_record; ++i) {
    // The pairs start at byte 16 and take 8 bytes each: pair 6 puts 16 at byte 64 and 26 at byte
    // 68. Looking at one byte of each word is enough because the values are below 256 and the low
    // byte is stored first.
    EXPECT_EQ(image[16 + 8 * i], 10 + i);
    EXPECT_EQ(image[20 + 8 * i], 20 + i);
  }
  symbol_record back{};
  lib_decode_symbol(image, back);
  EXPECT_EQ(back.bounds[6].upper, 26);

  c_type_node type;
  symbol_record var{};
  var.symbol_class = sym_class_variable;
  var.ctype = &type;
  var.decl_link = reinterpret_cast<std::intptr_t>(&type);
  var.name = 5;
  lib_encode_symbol(var, image);
  // Addresses mean nothing in another run, so the pointers set above must come out as zero words.
  // Byte 68 still held 26 from the dimension record, so a zero there proves that the encoder wrote
  // it.
  for (int offset : {68, 72}) EXPECT_EQ(std::memcmp(image + offset, "\0\0\0\0", 4), 0) << offset;
  lib_decode_symbol(image, back);
  EXPECT_EQ(back.ctype, nullptr);
  EXPECT_EQ(back.name, 5);
}

TEST_F(library_test, SavedRoutinesWriteReadAndWriteTheSameBytes) {
  // An empty library: the header and a count of 0.
  EXPECT_EQ(lib_file_image().size(), 49u);
  // The header text is 45 characters and the count after it 4 bytes, which makes the 49 above.
  // Later offsets build on this: the count is at 45 and the first routine's record at 49.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lib_file_image().data()), 45),
            "Data 0100.0000  lib fmt v 2 Moxley & Partners");
  save_unit("abcdefghij");
  // Saving the same name again adds a second routine and replaces nothing, hence the size of 2
  // after reading back.
  lib_save_unit(cs("abcdefghij"));
  const std::vector<std::uint8_t> first = lib_file_image();
  // These are copies, not references, because the list is emptied before they are compared.
  const auto saved_symbols = lib_routines().front()->symbols;
  const auto saved_cells = lib_routines().front()->cells;
  EXPECT_EQ(lib_routines().front()->header.names_array_length, static_cast<int32_t>(lib_routines().front()->names.size()) + 1);

  // With the list emptied first, the two routines found below can only have come from the image.
  lib_module_init();
  ASSERT_TRUE(lib_read_image(first));
  ASSERT_EQ(lib_routines().size(), 2u);
  EXPECT_EQ(lib_routines().front()->symbols, saved_symbols);
  EXPECT_EQ(lib_routines().front()->cells, saved_cells);
  EXPECT_EQ(lib_file_image(), first);

  // The name match: the record's 8 characters begin the name, and the routine's own symbol holds
  // it whole; so the longer name is found, and a name that only begins the same is not.
  EXPECT_FALSE(lib_find_routine(cs("abcdefgh")));
  EXPECT_TRUE(lib_find_routine(cs("abcdefghij")));
  EXPECT_FALSE(lib_find_routine(cs("abcdefghik")));
  lib_module_init();
  // The parsed unit is not part of the library, so it can still be saved after the list is
  // emptied. This time the record's name equals the name searched for, and only the routine's own
  // symbol differs.
  lib_save_unit(cs("abcdefgh"));
  EXPECT_FALSE(lib_find_routine(cs("abcdefgh")));  // its own symbol is abcdefghij

  const std::string dump = lib_dump(4);
  EXPECT_NE(dump.find(" S_#symbols = "), std::string::npos);
  EXPECT_NE(dump.find(" this unit is a function, saved routine is not ipa only"), std::string::npos);
}

TEST_F(library_test, LoadRebuildsTheTypesUnderATranslation) {
  ASSERT_EQ(parse_first_unit("int f(int* a, char c) { return a[0] + c; }\n").syntax_errors, 0);
  lib_save_unit(cs("f"));
  ASSERT_TRUE(lib_find_routine(cs("f")));
  const int32_t symbols = sym_count();
  // The translation into the unit itself loads it.
  EXPECT_TRUE(lib_load_routine(cs("f")));
  expandstate_init();
  // The identity leaves every symbol number as it is, so entry s of the loaded tables can be
  // compared directly with live symbol s. Entry 0 is skipped because symbols are numbered from 1.
  translation_install(library_identity, nullptr);
  ASSERT_TRUE(lib_load_routine(cs("f")));
  const auto& saved = expansion().saved;
  ASSERT_EQ(saved.symbol_count, symbols);
  for (int32_t s = 1; s <= symbols; ++s) {
    EXPECT_EQ(saved.names[static_cast<size_t>(s)], sym_name_string(s));
    EXPECT_EQ(saved.symbols[static_cast<size_t>(s)].symbol_class, sym_fetch(s)->symbol_class);
  }
  EXPECT_GT(saved.own_symbol, 0);
}

TEST_F(library_test, CallSearchRefusesFormalsAndUnrequestedRoutines) {
  ASSERT_EQ(parse_first_unit("int g(int (*h)(int)) { return h(1); }\n").syntax_errors, 0);
  int32_t h = 0;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    if (sym_name_string(s) == "h") h = s;
  }
  ASSERT_GT(h, 0);
  sym_fetch(h)->flags |= flag_formal_parameter;
  std::vector<int32_t> numbers;
  // The delivery lambda captures nothing, so it reaches the local vector through this static
  // pointer. The pointer is set in a separate statement because a static's initializer would run
  // only once.
  static std::vector<int32_t>* seen;
  seen = &numbers;
  msg_install_delivery([](int32_t n, statement_record*, int32_t, int32_t, counted_string, counted_string, int32_t) {
    seen->push_back(n);
  });
  expression_node* ref = expr_new_node(true);
  ref->type_of_operation = op_ref_use;
  ref->set_right_value(h);
  expression_node* call = expr_new_node(true);
  call->type_of_operation = op_call;
  call->set_left_node(ref);
  // h is a formal in both rounds. The first mark gives the message about formals, the second only
  // the message about the request, so a call marked never is refused before the formal test is
  // reached.
  for (int32_t mark : {expand_mark_expand, expand_mark_never}) {
    ref->set_left_value(mark);
    EXPECT_FALSE(lib_find_and_load_call(call));
  }
  // The delivery writes through seen into a local vector, so it has to be removed before that
  // vector goes out of scope.
  msg_install_delivery(nullptr);
  EXPECT_EQ(numbers, (std::vector<int32_t>{msg_not_inlined_formal, msg_not_inlined_by_request}));
}

TEST_F(library_test, DamagedAndForeignImagesAreRefused) {
  save_unit("abcdefghij");
  const std::vector<std::uint8_t> valid = lib_file_image();
  // Truncated at every byte: every part boundary and inside every record.
  for (size_t n = 0; n < valid.size(); ++n) {
    lib_module_init();
    EXPECT_FALSE(lib_read_image(std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n))))
        << n;
  }
  struct row {
    const char* what;
    size_t at;
    std::vector<std::uint8_t> bytes;
  };
  // This text is also 45 characters long, so it covers the header exactly and leaves the count and
  // the routines intact; only the header can cause the refusal.
  const std::string v1 = "Moxley & Partners library Format Version  2.b";
  // The bytes are words with the low byte first: FF FF FF 7F is 2147483647, four FF bytes are -1,
  // and 00 00 00 40 is 1073741824 symbols. The offsets 24 and 148 count from the start of the
  // first routine's record at 49. Overwriting keeps the image's length, so each refusal comes from
  // the value and not from truncation.
  for (const row& r : {row{"another data-format version", 5, {'9'}},
                       row{"version-1 prefix", 0, std::vector<std::uint8_t>(v1.begin(), v1.end())},
                       row{"huge routine count", 45, {0xFF, 0xFF, 0xFF, 0x7F}},
                       row{"negative count", 45, {0xFF, 0xFF, 0xFF, 0xFF}},
                       row{"huge symbol count", 49 + 24, {0x00, 0x00, 0x00, 0x40}},
                       row{"huge cell count", 49 + 148, {0xF9, 0xFF, 0xFF, 0x0F}}}) {
    std::vector<std::uint8_t> image = valid;
    std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(r.at));
    lib_module_init();
    EXPECT_FALSE(lib_read_image(image)) << r.what;
  }
}

// The two loops, the if with both arms, the cast and the call give the link, block, loop and cast
// checks below something to work on; the test fails if no loop or no cast is found.
constexpr const char* body_unit =
    "int g(int);\n"
    "int body(double* x, int n) {\n"
    "  int i, s = 0;\n"
    "  for (i = 0; i < n; i++) { if (x[i] > 1.0) s += (int)x[i]; else s -= g(i); }\n"
    "  while (s > 100) s = s / 2;\n"
    "  return s;\n"
    "}\n";

// Every pointer of the body becomes the number of its record: the words read back give the live
// unit's links, flow arrays, operands and blocks; a load copies the tables unchanged.
TEST_F(library_test, BodyTablesHoldTheNumbersOfTheLiveRecords) {
  ASSERT_EQ(parse_first_unit(body_unit).syntax_errors, 0);
  lib_save_unit(cs("body"));
  const library_routine& r = *lib_routines().front();
  const lib_body_tables& b = r.body;
  ASSERT_EQ(b.stmts, current_unit_globals.statement_count);
  ASSERT_EQ(b.exprs, expr_node_count());
  ASSERT_GT(b.loops, 0);
  EXPECT_EQ(r.header.original_loops.upper, b.loops);
  EXPECT_EQ(b.first_statement, stmt_ptr_to_num(current_unit_globals.first_statement, false));
  int32_t casts = 0;
  for (int32_t s = 1; s <= b.stmts; ++s) {
    const statement_record* live = stmt_num_to_ptr(s, false);
    // Statement numbers start at 1 and rows at 0, so statement 3 begins at 2 *
    // saved_statement_words. Words 5 and 6 count the predecessors and successors, and words 7 and
    // 8 say where their lists begin.
    const int32_t* w = &b.statements[static_cast<size_t>(s - 1) * saved_statement_words];
    EXPECT_EQ(w[0], live->type_of_statement);
    EXPECT_EQ(w[4], stmt_ptr_to_num(live->lexical_succ, false));
    EXPECT_EQ(w[9], block_ptr_to_num(live->block, false));
    EXPECT_EQ(w[11], expr_ptr_to_num(live->stmt_expression, false));
    EXPECT_EQ(w[6] == 0, w[8] == 0) << s;  // no successors: position 0
    for (int32_t k = 0; k < w[6]; ++k) {
      // List positions also start at 1, which leaves 0 free to mean no list. With position 4 and
      // count 2 the entries read are succ_links[3] and succ_links[4].
      EXPECT_EQ(b.succ_links[static_cast<size_t>(w[8] - 1 + k)], stmt_ptr_to_num(live->flow_succs[k], false));
    }
    for (int32_t k = 0; k < w[5]; ++k) {
      EXPECT_EQ(b.pred_links[static_cast<size_t>(w[7] - 1 + k)], stmt_ptr_to_num(live->flow_preds[k], false));
    }
  }
  for (int32_t n = 1; n <= b.exprs; ++n) {
    const expression_node* live = expr_num_to_ptr(n, false);
    const int32_t* w = &b.expressions[static_cast<size_t>(n - 1) * saved_expression_words];
    // For a cast, word 7 holds the number of a type instead of a left operand. Types take seven
    // cells each, so with 21 cells the number must lie between 1 and 3.
    if (live->type_of_operation == op_cast) {
      ++casts;
      EXPECT_GT(w[7], 0);
      EXPECT_LE(w[7], r.header.type_node_cells / 7);
    } else if (op_has_left(live->type_of_operation)) {
      EXPECT_EQ(w[7], expr_ptr_to_num(live->left_node(), false)) << n;
    }
    if (op_has_right(live->type_of_operation)) {
      EXPECT_EQ(w[6], expr_ptr_to_num(live->right_node(), false)) << n;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w[k], 0);  // scratch words
  }
  EXPECT_GT(casts, 0);
  for (int32_t blk = b.first_block; blk <= b.blocks; ++blk) {
    const block_record* live = block_num_to_ptr(blk, false);
    // Saved blocks begin at first_block, not at 1: if first_block is 4, block 5 is row 1.
    const int32_t* w = &b.block_words[static_cast<size_t>(blk - b.first_block) * saved_block_words];
    EXPECT_EQ(w[1], stmt_ptr_to_num(live->block_first, false));
    EXPECT_EQ(w[5], block_ptr_to_num(live->block_inner, false));
    EXPECT_EQ(w[7], block_ptr_to_num(live->block_next, false));
    EXPECT_EQ(w[10], origloop_ptr_to_num(live->orig_loop, false));
  }
  // The unused tail of each link half is zero.
  int32_t used = 0;
  // Word 6 summed over all statements is the number of successor links in use, and everything
  // after that many entries must be zero.
  for (int32_t s = 0; s < b.stmts; ++s) used += b.statements[static_cast<size_t>(s) * saved_statement_words + 6];
  for (size_t i = static_cast<size_t>(used); i < b.succ_links.size(); ++i) EXPECT_EQ(b.succ_links[i], 0);
  EXPECT_TRUE(lib_routine_ok(r));
  const std::string dump = lib_dump(5);
  EXPECT_NE(dump.find(" first statement kind "), std::string::npos);
  EXPECT_NE(dump.find("   type_of_stmt="), std::string::npos);
  EXPECT_EQ(lib_dump(2).find("   type_of_stmt="), std::string::npos);

  // Byte-exact: read and written again, and two loads give equal, independent tables.
  const std::vector<std::uint8_t> image = lib_file_image();
  lib_module_init();
  ASSERT_TRUE(lib_read_image(image));
  EXPECT_EQ(lib_file_image(), image);
  translation_install(library_identity, nullptr);
  expandstate_init();
  ASSERT_TRUE(lib_load_routine(cs("body")));
  const std::vector<int32_t> first_load = expansion().saved.expressions;
  EXPECT_EQ(first_load, lib_routines().front()->body.expressions);
  EXPECT_EQ(expansion().saved.succ_links, lib_routines().front()->body.succ_links);
  EXPECT_EQ(expansion().saved.blocks, lib_routines().front()->body.block_words);
  EXPECT_EQ(expansion().saved.statement_count, b.stmts);
  // Changing the loaded table must not reach the library's own copy; the second load would
  // otherwise bring the 99 back.
  expansion().saved.expressions[0] = 99;
  expandstate_init();
  ASSERT_TRUE(lib_load_routine(cs("body")));
  EXPECT_EQ(expansion().saved.expressions, first_load);
}

// Damaged bodies: each stored number out of range, or a cycle, refuses the file.
TEST_F(library_test, BodyChecksRefuseBadNumbersAndCycles) {
  ASSERT_EQ(parse_first_unit(body_unit).syntax_errors, 0);
  lib_save_unit(cs("body"));
  // A copy by value, so that each row below can damage a fresh duplicate and carries exactly one
  // fault.
  const library_routine valid = *lib_routines().front();
  ASSERT_TRUE(lib_routine_ok(valid));
  struct row {
    const char* what;
    void (*damage)(lib_body_tables&);
  };
  // Each row writes either a number just past its limit, such as successor 13 among 12 statements,
  // or a link from a record to itself. The self-links are within range, so a range check alone
  // would let them through.
  const row rows[] = {
      {"lexical successor past the count", [](lib_body_tables& t) { t.statements[4] = t.stmts + 1; }},
      {"lexical chain cycle", [](lib_body_tables& t) { t.statements[static_cast<size_t>(t.first_statement - 1) * saved_statement_words + 4] = t.first_statement; }},
      {"successor count past L", [](lib_body_tables& t) {
         // The search stops at the first statement that has successors: its list position is
         // valid, so the count is the only thing wrong with it.
         for (int32_t s = 0; s < t.stmts; ++s)
           if (t.statements[static_cast<size_t>(s) * saved_statement_words + 6] > 0) {
             t.statements[static_cast<size_t>(s) * saved_statement_words + 6] = t.links + 1;
             return;
           }
       }},
      {"statement kind", [](lib_body_tables& t) { t.statements[0] = 500; }},
      {"operator code", [](lib_body_tables& t) { t.expressions[3] = operator_code_count; }},
      {"expression cycle", [](lib_body_tables& t) {
         for (int32_t n = 1; n <= t.exprs; ++n)
           if (op_has_right(t.expressions[static_cast<size_t>(n - 1) * saved_expression_words + 3])) {
             // The node becomes its own right operand, the shortest possible cycle.
             t.expressions[static_cast<size_t>(n - 1) * saved_expression_words + 6] = n;
             return;
           }
       }},
      {"block number", [](lib_body_tables& t) { t.block_words[5] = t.blocks + 1; }},
      {"block tree cycle", [](lib_body_tables& t) { t.block_words[7] = t.first_block; }},
      {"loop number", [](lib_body_tables& t) { t.loop_words[6] = t.loops + 1; }},
  };
  for (const row& r : rows) {
    library_routine damaged = valid;
    r.damage(damaged.body);
    EXPECT_FALSE(lib_routine_ok(damaged)) << r.what;
  }
}

// Format settings: the header each writes and the files each accepts (headerless files within
// the limits only).
TEST_F(library_test, FormatSettingsSelectHeaderAndAcceptedFiles) {
  save_unit("abcdefghij");
  lib_save_unit(cs("abcdefghij"));
  std::vector<std::vector<std::uint8_t>> images;
  for (int32_t setting = 0; setting <= 3; ++setting) {
    lib_set_format_setting(setting);
    images.push_back(lib_file_image());
  }
  // Settings 0 and 1 both write no header, while 2 and 3 each put 45 characters in front of the
  // same body.
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(images[2].size(), images[0].size() + 45);
  EXPECT_EQ(std::string(images[2].begin(), images[2].begin() + 45), lib_header_text(lib_header_version1));
  EXPECT_EQ(images[3].size(), images[0].size() + 45);
  for (int32_t setting = 0; setting <= 3; ++setting) {
    for (int32_t written = 0; written <= 3; ++written) {
      lib_module_init();
      lib_set_format_setting(setting);
      // Settings 0 to 2 read all four images and setting 3 only the one it wrote itself, so 13 of
      // the 16 pairs are accepted.
      EXPECT_EQ(lib_read_image(images[static_cast<size_t>(written)]), setting < 3 || written == 3) << setting << written;
    }
  }
  // Headerless: a count above 1000, or a record beyond a limit, is refused; routines before it stay.
  std::vector<std::uint8_t> two = images[0];
  std::vector<std::uint8_t> many = two;
  // Without a header the count is at byte 0, and 1001 is the first value over the limit.
  lib_put_word(many.data(), 1001);
  lib_module_init();
  lib_set_format_setting(0);
  EXPECT_FALSE(lib_read_image(many));
  // After the 4-byte count come two routines of equal size R, so the second starts at 4 + R. Its
  // symbol count is 24 bytes further on, as in any record.
  const size_t second = 4 + (two.size() - 4) / 2;  // the two routines are the same size
  lib_put_word(&two[second + 24], 10001);            // S_#symbols of the second record
  EXPECT_FALSE(lib_read_image(two));
  EXPECT_EQ(lib_routines().size(), 1u);
}

// Mutants of a valid library: each is refused or every routine it leaves passes the checks a
// load relies on (names within the table, cells and index in range).
TEST_F(library_test, FuzzedImagesAreRefusedOrConsistent) {
  save_unit("abcdefghij");
  lib_save_unit(cs("abcdefghij"));
  const std::vector<std::uint8_t> valid = lib_file_image();
  std::mt19937_64 random(property_test_seed(20261217));
  int32_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> image = valid;
    switch (random() % 3) {
      case 0:
        // Flips one to four single bits, which may fall on the same byte.
        for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) image[random() % image.size()] ^= 1u << (random() % 8);
        break;
      // The new size is at most one byte less than the old, so this case always shortens the
      // image.
      case 1: image.resize(random() % image.size()); break;
      default: {
        // Picks a whole word after the header; word 0 is the routine count. For an image of 65
        // bytes the choices start at 45 to 61, so the 4 bytes written always fit.
        const size_t word = (random() % ((image.size() - 45) / 4)) * 4 + 45;
        const int32_t value = static_cast<int32_t>(random());
        std::memcpy(&image[word], &value, 4);
        break;
      }
    }
    lib_module_init();
    if (!lib_read_image(image)) continue;
    ++accepted;
    for (const auto& r : lib_routines()) {
      EXPECT_EQ(r->symbols.size(), static_cast<size_t>(r->header.symbols) * saved_symbol_bytes);
      EXPECT_EQ(r->cells.size(), static_cast<size_t>(r->header.type_node_cells));
      // An index entry is -1 or a type number, and the upper bound is the number of seven-cell
      // types the routine holds.
      for (int32_t entry : r->index) {
        EXPECT_GE(entry, -1);
        EXPECT_LE(entry, r->header.type_node_cells / 7);
      }
    }
  }
  // If every mutant were refused, the checks in the loop would never run and the test would prove
  // nothing.
  EXPECT_GT(accepted, 0);
}

// Through the kernel: a damaged library is named in a warning line, and the run goes on.
TEST_F(library_test, KernelWarnsOfADamagedLibraryAndGoesOn) {
  save_unit("abcdefghij");
  std::vector<std::uint8_t> image = lib_file_image();
  // Cutting three bytes leaves the header and the count whole, so the damage lies at the end of
  // the routine data.
  image.resize(image.size() - 3);
  const std::string lib = dir_.file("broken.llib");
  write_file(lib, std::string(image.begin(), image.end()));
  const std::string source = dir_.file("main.c");
  write_file(source, "int main(void) { return 0; }\n");
  const child_result run = run_program({bin_path("lorckern"), "-inline_from_libraries=" + lib, source}, dir_.path());
  EXPECT_EQ(run.signal, 0);
  // Both streams are searched together, so the test does not depend on which one carries the
  // warning.
  EXPECT_NE((run.out + run.err).find(" Command line warning -- The file \"" + lib + "\" is not an inlining/IPA library."),
            std::string::npos)
      << run.err << run.out;
  // The program itself is valid, so the status of 1 reflects the library warning; signal 0 above
  // shows that the run ended by itself.
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace lor::test
