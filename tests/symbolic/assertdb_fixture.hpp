// Shared by the tests of the assertion database, the symbol queries, the oracle and the question
// table: a unit with two nested loops and a sibling loop, the database, the queries and the
// question table started, and helpers for symbols and walks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/questions.hpp"

namespace lor::test {

enum : int32_t { LT = 18, LE = 19, EQ = 20, NE = 21, GT = 22, GE = 23 };

// The seed of the randomized tests: LOR_TEST_SEED when set, else fixed.
inline uint32_t test_seed() {
  const char* s = std::getenv("LOR_TEST_SEED");
  return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : 20240611u;
}

// Whether a relation holds between two integers.
inline bool rel_holds(int64_t a, int32_t r, int64_t b) {
  switch (r) {
    case LT: return a < b;
    case LE: return a <= b;
    case EQ: return a == b;
    case NE: return a != b;
    case GT: return a > b;
    case GE: return a >= b;
    default: return false;
  }
}

// The keys of a visited record.
struct visited_record {
  int32_t symbol;
  block_record* block;
  bool operator==(const visited_record& o) const { return symbol == o.symbol && block == o.block; }
};
inline std::ostream& operator<<(std::ostream& os, const visited_record& v) {
  return os << "(" << v.symbol << ", block " << block_ptr_to_num(v.block, true) << ")";
}

class facts_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    unit = build_unit(
        "do i = 1, n\n"
        "  do j = 1, n\n"
        "@inner x = 1\n"
        "  enddo\n"
        "@outer y = 1\n"
        "enddo\n"
        "do k = 1, n\n"
        "@other z = 1\n"
        "enddo\n");
    inner = unit["inner"]->block;
    outer = unit["outer"]->block;
    other = unit["other"]->block;
    root = unit.unit_block;
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    questions_module_init();
  }

  int32_t var(const std::string& name) { return ir_variable(unit, name); }
  int32_t array(const std::string& name) { return ir_variable(unit, name, 1); }
  // An integer named constant of the value.
  int32_t named_constant(const std::string& name, int32_t value) {
    const int32_t n = ir_variable(unit, name);
    symbol_record* r = sym_fetch(n);
    r->symbol_class = sym_class_constant;
    r->flags |= flag_value_known;
    r->value = value;
    sym_put(r);
    return n;
  }
  expression_node* expr(const std::string& text) { return build_expression(unit, text); }

  using visited = visited_record;
  // The (symbol, block) of each record a records-only walk visits, in order.
  std::vector<visited> records(int32_t mode, int32_t symbol, block_record* block) {
    std::vector<visited> out;
    assertdb_iterator it;
    for (bool end = assertdb_first(it, mode, symbol, block, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
      int32_t s = 0;
      block_record* b = nullptr;
      std::uint32_t p = 0;
      assertdb_record_props(it, s, b, p);
      out.push_back({s, b});
    }
    return out;
  }
  // The kinds of the entries a walk visits, in order.
  std::vector<int32_t> kinds(int32_t mode, int32_t symbol, block_record* block, int32_t flags = 0) {
    std::vector<int32_t> out;
    assertdb_iterator it;
    for (bool end = assertdb_first(it, mode, symbol, block, flags); !end; end = assertdb_next(it))
      out.push_back(assertdb_current_kind(it));
    return out;
  }

  ir_unit unit;
  block_record* inner = nullptr;
  block_record* outer = nullptr;
  block_record* other = nullptr;
  block_record* root = nullptr;
};

}  // namespace lor::test
