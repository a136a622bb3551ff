// The compiler temporaries pool: first-in first-out reuse per list, bulk release, clear and free,
// the structure table's bounds, and cells that survive a phase's heap release.
#include <gtest/gtest.h>

#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/heap.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/temp_pool.hpp"

namespace lor::test {
namespace {

// Drives the pool through its cycle: the temp_get family hands out symbol numbers,
// temp_release_all takes back what is out, and equal requests should then return the same numbers.
// The fixture parses a small unit first, so the pool starts over a filled symbol table. Tests
// compare symbol numbers, so the order of requests matters within a test.
class temp_pool_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    const unit_result u = parse_first_unit("struct S { int x; } st; int i; void g(void) { i = 0; }\n");
    ASSERT_EQ(u.syntax_errors, 0) << errors();
    // Must follow the parse: the structure table's bound is the symbol count at this moment, so st
    // is inside it only if it has already been entered.
    temp_pool_init();
  }
  static uint32_t flags(int32_t s) { return sym_fetch(s)->flags; }
};

TEST_F(temp_pool_test, ReleaseThenSameRequestsGetSameSymbolsInOrder) {
  const int32_t a = temp_get(14), b = temp_get(14), c = temp_get(14);
  EXPECT_TRUE(a != b && b != c && a != c);
  // Taken after three new symbols. Reuse must leave it unchanged, and since symbols are numbered
  // consecutively the next new one is count + 1.
  const int32_t count = sym_count();
  temp_release_all();
  EXPECT_FALSE(temp_pool_handed_out());
  EXPECT_EQ(temp_get(14), a);
  EXPECT_EQ(temp_get(14), b);
  EXPECT_EQ(temp_get(14), c);
  EXPECT_EQ(sym_count(), count);
  // A fourth request after the reuse is a new symbol.
  EXPECT_EQ(temp_get(14), count + 1);
}

TEST_F(temp_pool_test, TemporaryAttributesAndPendingBitAgainOnReuse) {
  const int32_t t = temp_get(9);
  const symbol_record* r = sym_fetch(t);
  EXPECT_EQ(r->symbol_class, sym_class_variable);
  EXPECT_EQ(r->shape, shape_scalar);
  EXPECT_EQ(r->type, 9);
  EXPECT_NE(r->flags & flag_value_is_expression, 0u);
  EXPECT_NE(r->flags & flag_generated, 0u);
  // Dirties the symbol while it is handed out, so the check after reuse shows that the pool sets
  // the bit again and doesn't rely on its first setting.
  sym_clear_flag8(t);
  EXPECT_EQ(flags(t) & flag_generated, 0u);
  temp_release_all();
  EXPECT_EQ(temp_get(9), t);
  EXPECT_NE(flags(t) & flag_generated, 0u);
}

TEST_F(temp_pool_test, ReleaseWithNothingHandedOutDoesNothing) {
  temp_release_all();
  temp_release_all();
  EXPECT_EQ(temp_pool_free_length(14, 1), 0);
  const int32_t a = temp_get(14);
  temp_release_all();
  // A second release must not link the same cell again, so the free length below is 1, not 2.
  temp_release_all();
  EXPECT_EQ(temp_pool_free_length(14, 1), 1);
  EXPECT_EQ(temp_get(14), a);
}

TEST_F(temp_pool_test, TypesAndListsNeverShareSymbols) {
  const int32_t scalar = temp_get(14);
  const int32_t other = temp_get(9);
  // The key 5 becomes the array's rank, and keyed temporaries wait on a list apart from the
  // scalars of the same type.
  const int32_t keyed = temp_get_keyed(14, 5);
  EXPECT_NE(scalar, other);
  EXPECT_NE(scalar, keyed);
  EXPECT_EQ(sym_fetch(keyed)->shape, shape_array);
  EXPECT_EQ(sym_fetch(keyed)->rank, 5);
  EXPECT_NE(sym_fetch(keyed)->flags2 & 0x2u, 0u);
  temp_release_all();
  EXPECT_NE(temp_get(9), scalar);
  EXPECT_NE(temp_get_keyed(14, 5), scalar);
}

TEST_F(temp_pool_test, KeyedReuseIsFirstFitOnTheKey) {
  const int32_t k3 = temp_get_keyed(4, 3);
  const int32_t k7 = temp_get_keyed(4, 7);
  const int32_t k3b = temp_get_keyed(4, 3);
  // The free chain is now k3, k7, k3b. Asking for key 7 passes over k3, and the two requests for
  // key 3 then take k3 and k3b in that order.
  temp_release_all();
  EXPECT_EQ(temp_get_keyed(4, 7), k7);   // unlinked from the middle
  EXPECT_EQ(temp_get_keyed(4, 3), k3);
  EXPECT_EQ(temp_get_keyed(4, 3), k3b);  // the tail unlinked: the chain is empty
  EXPECT_EQ(temp_pool_free_length(4, 0), 0);
  // Requested from an emptied chain. The next release must link all four cells, which fails if
  // emptying left a stale tail.
  const int32_t fresh = temp_get_keyed(4, 3);
  EXPECT_TRUE(fresh != k3 && fresh != k3b);
  temp_release_all();
  EXPECT_EQ(temp_pool_free_length(4, 0), 4);
}

TEST_F(temp_pool_test, ClearMakesTheNextRequestNew) {
  const int32_t a = temp_get(14);
  temp_release_all();
  temp_pool_clear();
  EXPECT_EQ(temp_pool_free_length(14, 1), 0);
  EXPECT_NE(temp_get(14), a);
  temp_pool_free();
  EXPECT_EQ(temp_pool_struct_count(), 0);
}

TEST_F(temp_pool_test, InitForgetsEverything) {
  const int32_t a = temp_get(14);
  temp_release_all();
  temp_pool_init();
  EXPECT_FALSE(temp_pool_handed_out());
  EXPECT_NE(temp_get(14), a);
  // The one symbol made since the init is the temporary above, so the table's bound is one less
  // than the current count.
  EXPECT_EQ(temp_pool_struct_count(), sym_count() - 1);
}

TEST_F(temp_pool_test, StructureTemporaries) {
  int32_t st_sym = 0;
  // Symbol numbers start at 1 and the bound is inclusive; 0 therefore works as "not found".
  for (int32_t n = 1; n <= temp_pool_struct_count(); ++n) {
    if (sym_fetch(n)->symbol_class == sym_class_variable && sym_fetch(n)->type == type_structure) st_sym = n;
  }
  ASSERT_GT(st_sym, 0);
  const int32_t t = temp_get_struct(st_sym);
  EXPECT_EQ(sym_fetch(t)->type, 27);
  EXPECT_EQ(sym_fetch(t)->struct_def, sym_fetch(st_sym)->struct_def);
  // The alternate temporary for the same structure symbol is kept separately, so after the release
  // each call gets its own symbol back.
  const int32_t alt = temp_get_struct_alt(st_sym);
  EXPECT_NE(alt, t);
  EXPECT_EQ(sym_fetch(alt)->shape, shape_scalar);
  EXPECT_NE(sym_fetch(alt)->flags & 0x8000u, 0u);
  temp_release_all();
  EXPECT_EQ(temp_get_struct(st_sym), t);
  EXPECT_EQ(temp_get_struct_alt(st_sym), alt);
}

TEST_F(temp_pool_test, UntrackedTemporaryIsNotReused) {
  // Makes a symbol without entering it in the pool, so the release has nothing to take back and
  // the next request can't return it.
  const int32_t t = temp_new_symbol(14, 0);
  EXPECT_EQ(flags(t) & flag_value_is_expression, 0u);
  EXPECT_NE(flags(t) & flag_generated, 0u);
  temp_release_all();
  EXPECT_NE(temp_get(14), t);
}

// The pool is set up at the unit's level; a phase takes temporaries under its own mark and
// releases it. The pool's chains must stay valid (the sanitizer preset checks the reads).
TEST_F(temp_pool_test, CellsSurviveAPhaseHeapRelease) {
  std::vector<int32_t> got;
  Lqqmrk();
  // Cycles through types 4, 5 and 6. Repeating the same sequence after the release must match got
  // entry by entry, because each type's list keeps its order.
  for (int i = 0; i < 50; ++i) got.push_back(temp_get(i % 3 + 4));
  // Fill the released level's memory with fresh blocks after the release, to catch dangling cells.
  heap_release();
  Lqqmrk();
  for (int i = 0; i < 50; ++i) {
    void* p = nullptr;
    heap_allocate(p, 16);
    static_cast<uint64_t*>(p)[0] = 0xdeadbeefdeadbeefull;
    static_cast<uint64_t*>(p)[1] = 0xdeadbeefdeadbeefull;
  }
  temp_release_all();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(temp_get(i % 3 + 4), got[i]);
  heap_release();
  temp_pool_clear();
}

using temp_pool_death_test = temp_pool_test;

TEST_F(temp_pool_death_test, StructureOutsideTheTableStops) {
  const int32_t n = temp_pool_struct_count();
  // EXPECT_DEATH runs the call in a child process, so the pool here stays usable for the next
  // check. Valid numbers are 1 to n, making n + 1 and 0 the nearest ones outside.
  EXPECT_DEATH(temp_get_struct(n + 1), "Internal Error");
  EXPECT_DEATH(temp_get_struct(0), "Internal Error");
  EXPECT_DEATH(temp_get_struct_alt(-3), "Internal Error");
}

}  // namespace
}  // namespace lor::test
