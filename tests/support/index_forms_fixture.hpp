// A fixture for the readers of linear index forms: a C text parsed in-process, a fixture graph
// over one of its loops as the region, indexexpr_create_all run on it; the assignments' references
// and subscripts at hand. The pool is freed with the graph (each build releases the one before).
//
// Use:
//   std::vector<expression_node*> refs = build(text, 0);   // region: the first loop
//   reference_layout l = reference_components_decompose(refs[0]);       // the target of the first assignment
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/dep_fixture_graph.hpp"

namespace lor::test {

class index_forms_fixture : public c_loop_fixture {
 protected:
  // Parses the text and builds the forms with the region at the loop of the given lexical number;
  // the target and then the value of each assignment of the region, in item order (subscripted
  // references and members only; the value's outermost such reference).
  std::vector<expression_node*> build(const std::string& text, std::size_t region_loop = 0) {
    release();
    loops_ = parse_loops(text);
    return build_parsed(region_loop);
  }
  // The same on the nest parsed last.
  std::vector<expression_node*> build_parsed(std::size_t region_loop) {
    if (loops_.size() <= region_loop) {
      ADD_FAILURE() << "no loop " << region_loop;
      return {};
    }
    block_record* region = loops_[region_loop];
    graph_ = std::make_unique<fixture_graph>(region);
    dep_graph().region = region;
    dep_arcs().region = region;
    dep_arcs().region_level = region->block_depth;
    indexexpr_create_all();
    std::vector<expression_node*> refs;
    for (int32_t k = 1; k <= dep_item_count(); ++k) {
      statement_record* s = dep_item(k)->item_statement;
      if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) continue;
      expression_node* e = s->stmt_expression;
      if (!op_has_left(e->type_of_operation) || !op_has_right(e->type_of_operation)) continue;
      for (expression_node* side : {e->left_node(), e->right_node()}) {
        expression_node* r = outer_reference(side);
        if (r != nullptr) refs.push_back(r);
      }
    }
    return refs;
  }
  void release() {
    if (graph_ != nullptr) {
      dep_release_arcs();
      graph_.reset();
    }
  }
  // The index symbol of a loop of the nest.
  static int32_t index_symbol_of(const block_record* loop) {
    return loop->block_first->stmt_expression->left_node()->right_value();
  }
  std::vector<block_record*> loops_;
  std::unique_ptr<fixture_graph> graph_;

 private:
  static expression_node* outer_reference(expression_node* n) {
    while (n != nullptr) {
      const int32_t op = n->type_of_operation;
      if (op == op_subscript || op == op_member) return n;
      if (op_is_reference(op)) return n;
      if (op == op_cast || op == op_paren || op == op_unary_plus) {
        n = n->right_node();
        continue;
      }
      return nullptr;
    }
    return nullptr;
  }
};

}  // namespace lor::test
