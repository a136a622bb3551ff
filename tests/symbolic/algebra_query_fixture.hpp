// The range queries' tests: the assertion fixture's unit with the algebra started, and helpers to
// build terms and evaluate them.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/ir_int_evaluator.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/assertdb_fixture.hpp"

namespace lor::test {

class algquery_fixture : public facts_fixture {
 protected:
  void SetUp() override {
    facts_fixture::SetUp();
    start_algebra_modules();
    algebra_module_init();
    algebra_query_module_init();
  }
  expression_node* term(const std::string& text) { return to_term(build_expression(unit, text)); }
  std::string print(const expression_node* e) { return print_term(e); }
};

}  // namespace lor::test
