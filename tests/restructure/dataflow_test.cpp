// Data flow: basic blocks, depth-first order and dominators, definition sets, GEN and KILL,
// reaching definitions and use sets, over small units of the IR builder; the dumps' texts; failure
// on a short heap; a long chain of blocks.
#include "ir_analysis/dataflow.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir_analysis/loop_invariance.hpp"
#include "messages/notation.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

class dataflow_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dataflow_module_init();
  }

  void build(const std::string& text, const builder_options& options = {}) {
    unit_ = build_unit(text, options);
    for (const auto& [tag, s] : unit_.tags) names_[s] = tag;
    names_[unit_.source] = "src";
    names_[unit_.sink] = "sink";
  }

  std::string name(const statement_record* s) const {
    auto it = names_.find(s);
    if (it != names_.end()) return it->second;
    return "L" + std::to_string(s != nullptr ? s->line : -1);
  }

  // Each block as [first-last].
  std::string blocks() const {
    std::string out;
    for (int32_t b = 0; b <= dataflow_state.last_block; ++b) {
      const basic_block_entry& e = dataflow_state.block_table[b];
      out += "[" + name(e.first) + "-" + name(e.last) + "]";
    }
    return out;
  }

  static std::string block_set(const bit_word* set) {
    std::string out = "{";
    for (int32_t m = bitset_next(set, -1, dataflow_state.block_set_words); m >= 0 && m <= dataflow_state.last_block;
         m = bitset_next(set, m, dataflow_state.block_set_words))
      out += (out.size() > 1 ? " " : "") + std::to_string(m);
    return out + "}";
  }

  std::string doms() const {
    std::string out;
    for (int32_t b = 0; b <= dataflow_state.last_block; ++b) {
      std::vector<bit_word> set(static_cast<std::size_t>(dataflow_state.block_set_words), 0);
      for (int32_t a = 0; a <= dataflow_state.last_block; ++a)
        if (dataflow_dominates(a, b)) bitset_add(set.data(), a);
      out += block_set(set.data());
    }
    return out;
  }

  // A statement set by the statements' names, in lexical order.
  std::string stmt_set(const bit_word* set) const {
    std::string out = "{";
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t n = stmt_ptr_to_num(s, true);
      if (n >= 1 && bitset_test(set, n, dataflow_state.stmt_set_words))
        out += (out.size() > 1 ? " " : "") + name(s);
    }
    return out + "}";
  }

  std::string family(const dataflow_set_table& t) const {
    std::string out;
    for (int32_t b = 0; b <= t.upper; ++b) out += stmt_set(t.row(b));
    return out;
  }

  std::string gen_of(const std::string& variable) const {
    const bit_word* set = dataflow_symbol_gen_set(unit_.symbol(variable));
    return set != nullptr ? stmt_set(set) : "none";
  }

  ir_unit unit_;
  std::map<const statement_record*, std::string> names_;
};

// The expected facts of one unit; an empty text is not checked.
struct flow_case {
  const char* what;
  const char* text;
  const char* blocks;
  const char* dfs;    // the depth-first order
  const char* doms;
  const char* gen;    // GEN per block
  const char* kill;   // KILL per block
  const char* in;
  const char* out;
  bool zero_trip = false;  // the unit's loops may run no iteration
};

const flow_case flow_cases[] = {
    {"a straight line is one block",
     "@a x = 1\n@b y = x\n",
     "[src-sink]", "0", "{0}", "{a b}", "{}", "{}", "{a b}"},
    {"a statement after a GO TO starts a block without predecessors",
     "@a x = 1\n@g goto 10\n@b y = 2\n@c 10 continue\n",
     "[src-g][b-b][c-sink]", "0 2 1", "{0}{1}{2}", "{a}{b}{}", "{}{}{}", "{}{}{a b}", "{a}{b}{a b}"},
    {"adjacent CONTINUEs, one a jump target, are one block led by the first",
     "@a x = 1\n@g goto 20\n@b y = 2\n@c continue\n@d 20 continue\n@e z = 3\n",
     "[src-g][b-b][c-sink]", "0 2 1", "{0}{1}{2}", "{a}{b}{e}", "", "", ""},
    {"both successors of an IF lead blocks, the lexically next one too",
     "@i if (x > 0) then\n@a y = 1\n@e endif\n@z w = 2\n",
     "[src-i][a-a][e-sink]", "0 1 2", "{0}{0 1}{0 2}", "{}{a}{z}", "", "{}{}{a}", "{}{a}{a z}"},
    {"a later assignment to the same scalar kills an earlier one of the block",
     "@a x = 1\n@b x = 2\n@c y = x\n",
     "[src-sink]", "", "{0}", "{b c}", "{a}", "{}", "{b c}"},
    {"a DO loop that may run no iteration passes what reaches its header past the loop",
     "@a x = 1\n@d do i = 1, n\n@b x = 2\n@e enddo\n@z y = x\n",
     "[src-a][d-d][b-e][z-sink]", "0 1 2 3", "{0}{0 1}{0 1 2}{0 1 3}", "{a}{d}{b}{z}", "{b}{}{a}{}",
     "{}{a d b}{a d b}{a d b}", "{a}{a d b}{d b}{a d b z}", true},
    {"a DO loop that runs at least once passes only what leaves its body",
     "@a x = 1\n@d do i = 1, n\n@b x = 2\n@e enddo\n@z y = x\n",
     "[src-a][d-d][b-e][z-sink]", "", "", "", "", "{}{a d b}{a d b}{d b}", "{a}{a d b}{d b}{d b z}"},
    {"a READ with two items defines both and kills their other definitions",
     "@p x = 1\n@q y = 1\n@r read x, y\n",
     "[src-sink]", "", "", "{r}", "{p q}", "", ""},
};

TEST_F(dataflow_test, BlocksDominatorsAndReachingDefinitions) {
  for (const flow_case& c : flow_cases) {
    SCOPED_TRACE(c.what);
    start_ir();
    dataflow_module_init();
    names_.clear();
    build(c.text);
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do && c.zero_trip) s->block->block_flags2 |= block_flag2_zero_trip;
    ASSERT_TRUE(dataflow_number_blocks(nullptr));
    EXPECT_EQ(blocks(), c.blocks);
    ASSERT_TRUE(dataflow_block_dfs_order());
    if (*c.dfs != '\0') {
      std::string order;
      for (int32_t i = 0; i <= dataflow_state.dfs_last; ++i)
        order += (i > 0 ? " " : "") + std::to_string(dataflow_state.dfs_order[i]);
      EXPECT_EQ(order, c.dfs);
    }
    ASSERT_TRUE(dataflow_compute_dominators(true));
    EXPECT_EQ(dataflow_state.dfs_order, nullptr);
    if (*c.doms != '\0') {
      EXPECT_EQ(doms(), c.doms);
    }
    ASSERT_TRUE(dataflow_compute_inout(nullptr));
    EXPECT_EQ(blocks(), c.blocks);
    if (*c.gen != '\0') {
      EXPECT_EQ(family(dataflow_state.block_gen), c.gen);
    }
    if (*c.kill != '\0') {
      EXPECT_EQ(family(dataflow_state.block_kill), c.kill);
    }
    if (*c.in != '\0') {
      EXPECT_EQ(family(dataflow_state.in_sets), c.in);
    }
    if (*c.out != '\0') {
      EXPECT_EQ(family(dataflow_state.out_sets), c.out);
    }
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(dataflow_test, DominatorsNumberTheUnitThemselvesAndMapStatements) {
  build("@i if (x > 0) then\n@a y = 1\n@e endif\n");
  ASSERT_TRUE(dataflow_compute_dominators(false));
  EXPECT_EQ(blocks(), "[src-i][a-a][e-sink]");
  EXPECT_EQ(doms(), "{0}{0 1}{0 2}");
  EXPECT_EQ(dataflow_state.block_set_words, 1);
  EXPECT_EQ(dataflow_state.stmt_to_block[stmt_ptr_to_num(unit_["a"], false)], 1);
  EXPECT_EQ(dataflow_state.stmt_to_block[stmt_ptr_to_num(unit_.sink, false)], 2);
  EXPECT_EQ(dataflow_block_of(unit_["e"]), 2);
}

TEST_F(dataflow_test, ABlockReachedOnlyThroughANullSuccessorIsTheSinksBlock) {
  build("@i if (x > 0) then\n@a y = 1\n@r return\n@e endif\n");
  // The IF's false branch becomes a null entry: it stands for the flow sink.
  statement_record* i = unit_["i"];
  statement_record* e = unit_["e"];
  i->flow_succs[1] = nullptr;
  e->flow_preds[0] = nullptr;
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  EXPECT_EQ(blocks(), "[src-i][a-r][e-e][sink-sink]");
  ASSERT_TRUE(dataflow_block_dfs_order());
  std::string order;
  for (int32_t k = 0; k <= dataflow_state.dfs_last; ++k) order += std::to_string(dataflow_state.dfs_order[k]);
  EXPECT_EQ(order, "0132");
}

TEST_F(dataflow_test, ARegionIsNumberedAloneAndTheSinkAfterIt) {
  build("@a x = 1\n@d do i = 1, n\n@b x = 2\n@r return\n@e enddo\n@z y = x\n");
  block_record* loop = unit_["d"]->block;
  // A statement without successors makes the flow sink a leader; outside the region it is
  // numbered after the region's blocks.
  unit_["r"]->flow_succ_count = 0;
  ASSERT_TRUE(dataflow_number_blocks(loop));
  EXPECT_EQ(dataflow_state.current_region, loop);
  EXPECT_EQ(blocks(), "[d-d][b-r][e-e][sink-sink]");
}

TEST_F(dataflow_test, DefinitionSets) {
  build(
      "pointer p\n"
      "@a *p = 1\n"
      "@b x = 2\n"
      "@c y = x\n");
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(dataflow_state.stmt_set_words, current_unit_globals.statement_count / 32 + 1);
  EXPECT_EQ(dataflow_state.symbol_set_words, sym_count() / 32 + 1);
  // The store through p may define everything p points to: every symbol, until pointer analysis.
  EXPECT_EQ(gen_of("x"), "{a b}");
  EXPECT_EQ(gen_of("y"), "{a c}");
  EXPECT_EQ(gen_of("p"), "{a}");
  // The range can be narrowed to statements.
  ASSERT_TRUE(dataflow_compute_gen(nullptr, unit_["b"], unit_["c"]));
  EXPECT_EQ(gen_of("x"), "{b}");
  EXPECT_EQ(gen_of("p"), "{}");
}

TEST_F(dataflow_test, ACallDefinesTheCallAffectedSymbolsWhenPointerAnalysisIsOff) {
  const char* text =
      "common /blk/ c\n"
      "pure function f\n"
      "@a y = f(x)\n"
      "@b x = 1\n";
  build(text);
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  // A call of a routine without side effects through pointers defines nothing by itself.
  EXPECT_EQ(gen_of("c"), "{}");
  EXPECT_EQ(gen_of("x"), "{b}");
  EXPECT_EQ(gen_of("y"), "{a}");
  switch_block.pointer_analysis_switch = 0;
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(gen_of("c"), "{a}");
  // The builder's symbols all live in the file scope, which a call may change.
  EXPECT_EQ(gen_of("x"), "{a b}");
}

TEST_F(dataflow_test, ACallOfARoutineThatMayWriteThroughPointersDefinesTheUnreliableSet) {
  build("function g\n@a y = g(x)\n@b z = 1\n");
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(gen_of("z"), "{a b}");
}

TEST_F(dataflow_test, ADefinitionOfACommonMemberReachesEveryExternalSymbol) {
  build("common /blk/ c\n@a c = 1\n@b x = 2\n@d n = 3\n");
  // x is an array formal: the caller's storage. n is a scalar int formal: the routine's own copy,
  // which the store to c cannot reach.
  symbol_record* x = sym_fetch(unit_.symbol("x"));
  x->flags |= flag_formal_parameter;
  x->shape = shape_array;
  symbol_record* n = sym_fetch(unit_.symbol("n"));
  n->flags |= flag_formal_parameter;
  n->shape = shape_scalar;
  n->type = type_int;
  // A store to a formal defines the call-affected set, which holds the builder's file-scope
  // symbols: b and d reach both. Only the common store a tells the two kinds apart.
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(gen_of("x"), "{a b d}");
  EXPECT_EQ(gen_of("n"), "{b d}");
  // Without pointer analysis a call may reach any formal, and so may the store: n is widened too.
  switch_block.pointer_analysis_switch = 0;
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(gen_of("n"), "{a b d}");
  switch_block.pointer_analysis_switch = 1;
  // Under a directive the region is shielded from that widening.
  current_unit_globals.root_block->block_flags2 |= block_flag2_directive_inside;
  ASSERT_TRUE(dataflow_compute_gen(nullptr, nullptr, nullptr));
  EXPECT_EQ(gen_of("x"), "{b}");
}

TEST_F(dataflow_test, UseSetsReadThroughPointersAndSubscripts) {
  build("@a x = y\n@b z = w(i)\n");
  ASSERT_FALSE(dataflow_stmt_use_sets(nullptr));  // no blocks yet
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  ASSERT_TRUE(dataflow_stmt_use_sets(nullptr));
  const int32_t a = stmt_ptr_to_num(unit_["a"], false);
  const int32_t b = stmt_ptr_to_num(unit_["b"], false);
  EXPECT_TRUE(bitset_is_empty(dataflow_use_set(a), dataflow_state.symbol_set_words));
  // Under the subscript every reference may be a pointer to anything.
  EXPECT_TRUE(bitset_test(dataflow_use_set(b), unit_.symbol("x"), dataflow_state.symbol_set_words));
}

std::string width4(int32_t n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%4d", n);
  return buffer;
}

// The dumps on the current print unit.
std::string captured(void (*dump)()) {
  ::testing::internal::CaptureStdout();
  dump();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(dataflow_test, Dumps) {
  units_reset(true);
  build("@i if (x > 0) then\n@a y = 1\n@e endif\n");
  ASSERT_TRUE(dataflow_compute_dominators(false));
  auto w4 = [](const statement_record* s) { return width4(stmt_ptr_to_num(s, false)); };
  EXPECT_EQ(captured(&dataflow_dump_dom),
            "Dump of DOM sets:\n"
            "** - Basic Block    0 from " + w4(unit_.source) + " to " + w4(unit_["i"]) + "\n"
            " DOM  = {      0}\n"
            "** - Basic Block    1 from " + w4(unit_["a"]) + " to " + w4(unit_["a"]) + "\n"
            " DOM  = {      0      1}\n"
            "** - Basic Block    2 from " + w4(unit_["e"]) + " to " + w4(unit_.sink) + "\n"
            " DOM  = {      0      2}\n");
  ASSERT_TRUE(dataflow_compute_inout(nullptr));
  const std::string inout = captured(&dataflow_dump_inout);
  EXPECT_EQ(inout.rfind("\n\n\n Dump of In and Out Sets: \n", 0), 0u) << inout;
  EXPECT_NE(inout.find("** - In  Set for Block number    1\n {  }\n"), std::string::npos) << inout;
  EXPECT_NE(inout.find("** - Out Set for Block number    1\n {  " + w4(unit_["a"]) + "}\n"), std::string::npos)
      << inout;
  const std::string gen = captured(&dataflow_dump_gen);
  EXPECT_EQ(gen.rfind("\n\n\n Dump of Var Gen Sets: \n", 0), 0u) << gen;
  EXPECT_NE(gen.find("** - Symbol number " + width4(unit_.symbol("y")) + " generated at statements :\n {  " +
                     w4(unit_["a"]) + "}\n"),
            std::string::npos)
      << gen;
}

TEST_F(dataflow_test, ABlockSetDumpPutsTenNumbersToALine) {
  units_reset(true);
  bit_word set[1] = {0};
  for (int32_t i = 0; i < 12; ++i) bitset_add(set, i);
  dataflow_state.block_set_words = 1;
  dataflow_state.last_block = 31;
  ::testing::internal::CaptureStdout();
  dataflow_dump_block_set(set, " T ");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " T  = {      0      1      2      3      4      5      6      7      8      9\n"
            "     10     11}\n");
}

// GEN, KILL, In and Out are blocks by statements: where they do not fit the computation answers
// false (the caller goes without them) and does not stop.
TEST_F(dataflow_test, AShortHeapMakesReachingDefinitionsFailWithoutStopping) {
  std::string text;
  for (int32_t i = 0; i < 3000; ++i) text += "x = " + std::to_string(i) + "\nkind 24\n";
  build(text);
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  heap_set_limit(heap_bytes_obtained() + 1024 * 1024);
  EXPECT_FALSE(dataflow_compute_inout(nullptr));
  EXPECT_FALSE(dataflow_state.in_sets.present());
  heap_set_limit(heap_no_limit);
}

TEST_F(dataflow_test, AShortHeapMakesTheDominatorsFailWithoutStopping) {
  std::string text;
  for (int32_t i = 0; i < 30000; ++i) text += "kind 24\n";
  build(text);
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  ASSERT_TRUE(dataflow_block_dfs_order());
  heap_set_limit(heap_bytes_obtained());
  EXPECT_FALSE(dataflow_compute_dominators(true));
  EXPECT_FALSE(dataflow_has_dominators());
  EXPECT_EQ(dataflow_state.stmt_to_block, nullptr);
  heap_set_limit(heap_no_limit);
}

TEST_F(dataflow_test, AHundredThousandChainedBlocksNeedNoDeepRecursion) {
  // Each statement of a block-ending kind (24, OTHERWISE) ends its block: a chain of 100,001
  // blocks, each leading to the next.
  std::string text;
  for (int32_t i = 0; i < 100000; ++i) text += "kind 24\n";
  build(text);
  ASSERT_TRUE(dataflow_number_blocks(nullptr));
  EXPECT_EQ(dataflow_state.last_block, 100000);
  ASSERT_TRUE(dataflow_block_dfs_order());
  EXPECT_EQ(dataflow_state.dfs_last, 100000);
  EXPECT_EQ(dataflow_state.dfs_order[100000], 100000);
  EXPECT_EQ(dataflow_state.dfs_order[1], 1);
}

TEST_F(dataflow_test, TheInitialiserForgetsTheTables) {
  build("@a x = 1\n");
  ASSERT_TRUE(dataflow_compute_inout(nullptr));
  dataflow_clear_initialised();
  EXPECT_FALSE(dataflow_initialised());
  dataflow_module_init();
  EXPECT_TRUE(dataflow_initialised());
  EXPECT_EQ(dataflow_state.block_table, nullptr);
  EXPECT_EQ(dataflow_state.last_block, -1);
  EXPECT_FALSE(dataflow_state.var_gen.present());
  EXPECT_EQ(dataflow_symbol_gen_set(1), nullptr);
}

// The loop-invariance walk reads the definition sets: an inner loop's bound that nothing in the
// outer loop defines makes the outer loop its target; a bound the outer loop changes does not.
class loop_invariance_sets_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    notation_reset();
  }
  // The outer and inner loop blocks of the unit's one nest.
  static std::pair<block_record*, block_record*> nest() {
    for (block_record* b = current_unit_globals.root_block; b != nullptr; b = b->block_inner)
      if (block_kind_is_loop_level(b->block_kind) && b->block_inner != nullptr &&
          block_kind_is_loop_level(b->block_inner->block_kind))
        return {b, b->block_inner};
    return {nullptr, nullptr};
  }
};

TEST_F(loop_invariance_sets_test, AnInnerBoundUnchangedByTheOuterLoopMakesItTheTarget) {
  struct bound_case {
    const char* body_tail;  // statements of the outer loop after the inner one
    bool outer_target;
  };
  const bound_case cases[] = {{"", true}, {"m = m - 1;", false}};
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.body_tail);
    SetUp();
    const std::string text = std::string("int s;\nvoid f(int n, int m)\n{\n  int i, j, t;\n  t = 0;\n") +
                             "  for (i = 0; i < n; i++) {\n    for (j = 0; j < m; j++)\n      t = t + j;\n    " +
                             c.body_tail + "\n  }\n  s = t;\n}\n";
    parse_first_unit(text);
    ASSERT_EQ(errors(), "");
    const auto [outer, inner] = nest();
    ASSERT_NE(inner, nullptr) << ir_dump();
    loop_invariance_targets(nullptr);
    EXPECT_EQ(outer->related_block, outer);
    EXPECT_EQ(inner->related_block, c.outer_target ? outer : inner);
    EXPECT_IR_CONSISTENT();
  }
}

}  // namespace
}  // namespace lor::test
