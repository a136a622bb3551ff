// The C layer's small storage modules: the parser's permanent and per-unit pools, the registry of
// initializer-expression records, and the constant-string storage and hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c_layer/conststring.hpp"
#include "c_layer/initmgr.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {
namespace {

class ParserPools : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_init();
    thing_module_init();
    pool_module_init();
  }
  template <int32_t N> static std::string name_of(const fixed_string<N>& f) {
    return std::string(f.c, static_cast<std::size_t>(f.trimmed_length()));
  }
};

TEST_F(ParserPools, TemporaryPoolIsEmptiedAndReusedAfterEachUnit) {
  cparser_pools_create();
  ASSERT_TRUE(cparser_pools_created());
  const pool_id temp = cparser_temp_pool();
  const pool_id perm = cparser_perm_pool();
  EXPECT_EQ(name_of(temp->name), "C parser: temp stuff");
  EXPECT_EQ(name_of(perm->name), "C parser: perm stuff");
  EXPECT_EQ(temp->block_size, cparser_temp_block_bytes);
  EXPECT_EQ(perm->block_size, cparser_perm_block_bytes);

  // A prototype's parameter name in the permanent pool, token texts in the temporary one.
  auto* kept = static_cast<char*>(cparser_perm_alloc(6));
  std::memcpy(kept, "param", 6);
  for (int32_t unit = 0; unit < 3000; ++unit) {
    auto* text = static_cast<char*>(cparser_temp_alloc(100));
    std::memset(text, 'x', 100);
    ASSERT_NE(temp->block_list, nullptr);
    cparser_pools_reset();
    // The unit's pieces are gone with their blocks; the same pool serves the next unit, so the
    // pool registry does not grow with the number of units.
    ASSERT_EQ(temp->block_list, nullptr);
    ASSERT_EQ(temp->free_head, nullptr);
    ASSERT_EQ(cparser_temp_pool(), temp);
    ASSERT_TRUE(temp->active);
  }
  EXPECT_STREQ(kept, "param");
  EXPECT_EQ(cparser_perm_pool(), perm);
  EXPECT_NE(cparser_temp_alloc(16), nullptr);
}

// A full temporary block and its headers take a quarter of a heap chunk: forty blocks come from
// ten chunks and one for the start (three to a chunk took fourteen).
TEST_F(ParserPools, FourTemporaryBlocksFillOneHeapChunk) {
  cparser_pools_create();
  ASSERT_NE(cparser_temp_alloc(cparser_temp_block_bytes), nullptr);
  const std::uint64_t before = heap_bytes_obtained();
  for (int32_t n = 0; n < 40; ++n) ASSERT_NE(cparser_temp_alloc(cparser_temp_block_bytes), nullptr);
  EXPECT_EQ(cparser_temp_pool()->block_count, 41);
  EXPECT_LE(heap_bytes_obtained() - before, std::uint64_t{11} * heap_chunk_words * heap_word_bytes);
}

TEST_F(ParserPools, AllocatorsCreateThePoolsOnFirstUse) {
  EXPECT_FALSE(cparser_pools_created());
  EXPECT_NE(cparser_temp_alloc(8), nullptr);
  EXPECT_TRUE(cparser_pools_created());
  EXPECT_NE(cparser_temp_pool(), nullptr);
  EXPECT_NE(cparser_perm_pool(), nullptr);
}

TEST_F(ParserPools, InitializerRecordsLiveFromBeginToEnd) {
  initmgr_module_init();
  EXPECT_TRUE(initmgr_initialised());
  EXPECT_EQ(initmgr_registry(), nullptr);

  initmgr_begin();
  const thing_id first = initmgr_registry();
  ASSERT_NE(first, nullptr);
  // The registry's name field keeps its first 20 characters.
  EXPECT_EQ(name_of(first->name), std::string("initmgr.initialization_expr_id").substr(0, thing_name_length));
  EXPECT_EQ(first->per_chunk, initmgr_records_per_chunk);
  EXPECT_EQ(first->element_bytes(), static_cast<int32_t>(sizeof(expression_node)));

  // A copy of an expression node survives in its record until the pass ends.
  initialization_expr_record* r = initmgr_new_record();
  *r = expression_node{};
  r->type_of_operation = op_constant;
  r->set_left_value(42);
  EXPECT_EQ(thing_number_of_pointer(first, r), 1);
  for (int32_t k = 0; k < 450; ++k) initmgr_new_record();
  EXPECT_EQ(r->left_value(), 42);

  initmgr_end();
  EXPECT_EQ(initmgr_registry(), nullptr);
  initmgr_end();  // nothing registered: nothing happens

  // Registered again for the next pass: numbers start over.
  initmgr_begin();
  ASSERT_NE(initmgr_registry(), nullptr);
  EXPECT_EQ(thing_number_of_pointer(initmgr_registry(), initmgr_new_record()), 1);
  // A second begin without an end drops the earlier registry's records too.
  initmgr_begin();
  EXPECT_EQ(thing_number_of_pointer(initmgr_registry(), initmgr_new_record()), 1);
  initmgr_end();
}

TEST_F(ParserPools, ConstantStringStorageAndHooks) {
  conststr_module_init();
  EXPECT_TRUE(conststr_initialised());
  ASSERT_NE(conststr_text_pool(), nullptr);
  ASSERT_NE(conststr_registry(), nullptr);
  EXPECT_EQ(name_of(conststr_text_pool()->name), "constant_string data");
  EXPECT_EQ(conststr_text_pool()->block_size, conststr_text_block_bytes);
  EXPECT_EQ(name_of(conststr_registry()->name),
            std::string("constant_string_record data").substr(0, thing_name_length));
  EXPECT_EQ(conststr_registry()->per_chunk, conststr_records_per_chunk);

  conststr_record record;
  EXPECT_EQ(conststr_hook_b(&record), 1);
  EXPECT_EQ(conststr_print_test(&record, 0, 0), 1);
  char field[4] = {'a', 'b', 'c', 'd'};
  conststr_print_hook(&record, field, 1, 3);
  EXPECT_EQ(std::string(field, 4), "?bcd");
  conststr_print_hook(&record, field + 1, 1, 0);  // no room: left alone
  EXPECT_EQ(std::string(field, 4), "?bcd");
}

}  // namespace
}  // namespace lor
