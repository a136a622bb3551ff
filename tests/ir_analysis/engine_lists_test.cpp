// Engine support lists: the trip-count map and its sweep over the unit, the engine symbol list,
// and the item-number walks of dependence regions.
#include "ir_analysis/engine_lists.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dependence/dependence_items.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/symutil.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

class EngineLists : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    engine_lists_module_init();
  }
  void TearDown() override { dependence_items_reset(); }
};

expression_node* placeholder(int32_t op, block_record* b) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->set_left_block(b);
  return n;
}

TEST_F(EngineLists, TripCountMapTakesTheLatestPairAndSweepsThePlaceholders) {
  test::ir_unit u = test::build_unit(R"(
    @l1 do i = 1, 10
    enddo
    @l2 do j = 1, 10
    enddo
    @use x = 1
    kind 139
  )");
  block_record* b1 = u["l1"]->block;
  block_record* b2 = u["l2"]->block;
  block_record* fresh = add_block(block_kind_box, u["use"], u["use"]);
  EXPECT_EQ(tcmap_lookup(b1), b1);  // never added
  tcmap_add(b2, b1);
  tcmap_add(fresh, b1);
  EXPECT_EQ(tcmap_lookup(b1), fresh);  // the later pair wins

  // x = tc(b1) + utc(b1) * tc(b2)
  expression_node* value = expr_make_op(placeholder(176, b1), op_add,
                                        expr_make_op(placeholder(181, b1), op_multiply, placeholder(176, b2)));
  u["use"]->stmt_expression->set_right_node(value);
  tcmap_apply_all();
  EXPECT_EQ(value->left_node()->left_block(), fresh);
  EXPECT_EQ(value->right_node()->left_node()->left_block(), fresh);
  EXPECT_EQ(value->right_node()->right_node()->left_block(), b2);  // not renumbered: kept
  EXPECT_EQ(tcmap_lookup(b1), b1);                                // the sweep clears the map
}

TEST_F(EngineLists, EngineSymbolListCollectsArraysAndRestoresItsHead) {
  test::ir_unit u = test::build_unit("x = a(1)");
  auto make = [](int32_t shape, std::uint32_t flags, int32_t cls) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = cls;
    r->shape = shape;
    r->flags |= flags;
    sym_put(r);
    return r->number;
  };
  symtab_cells().kept_symbol_count = sym_count();
  const int32_t expanded = make(shape_array, flag_expansion, sym_class_variable);
  make(shape_array, 0, sym_class_variable);                     // a plain array
  make(shape_scalar, flag_expansion, sym_class_variable);       // a scalar
  make(shape_array, flag_value_is_expression, sym_class_dimension_record);
  const int32_t held = make(shape_array, flag_value_is_expression, sym_class_variable);
  Lqqmrk();
  fullsym_collect_arrays();
  std::vector<int32_t> got;
  for (const engine_symbol_cell* c = engine_symbol_list(); c != nullptr; c = c->next) got.push_back(c->symbol);
  EXPECT_EQ(got, (std::vector<int32_t>{held, expanded}));

  // Without assertions only the head is saved; restoring returns to it.
  switch_block.assertions_on = 0;
  fullsym_collect_asserted(u.unit_block);
  fullsym_list_push(99);
  EXPECT_EQ(engine_symbol_list()->symbol, 99);
  fullsym_list_restore();
  EXPECT_EQ(engine_symbol_list()->symbol, held);
  switch_block.assertions_on = 1;
  heap_release();
}

TEST_F(EngineLists, NumberingWalksPassUncountedStatements) {
  test::ir_unit u = test::build_unit(R"(
    @out y = 0
    @a x = 1
    @l 10:
    @b y = 2
    @g goto 20
    @t 20:
    @k continue
    @if if (x) then
    @z z = 3
    @e endif
    @w w = 4
  )");
  stmt_fill_item_number(-1);
  std::vector<statement_record*> items = {u["a"], u["l"],  u["b"], u["g"], u["t"],
                                          u["k"], u["if"], u["z"], u["e"], u["w"]};
  for (std::size_t i = 0; i < items.size(); ++i) items[i]->item_number = static_cast<int32_t>(i) + 1;
  statement_record* const last = u["w"];
  // A label reached only by fall-through is passed; one reached by a GO TO counts.
  EXPECT_EQ(stmt_next_numbered(u["a"], last, false), u["b"]);
  EXPECT_EQ(stmt_next_numbered(u["g"], last, false), u["t"]);
  EXPECT_EQ(stmt_next_numbered(u["t"], last, false), u["if"]);  // CONTINUE passed
  EXPECT_EQ(stmt_next_numbered(u["z"], last, false), u["w"]);
  EXPECT_EQ(stmt_next_numbered(u["z"], last, true), u["e"]);
  EXPECT_EQ(stmt_next_numbered(last, last, false), nullptr);
  EXPECT_EQ(stmt_next_numbered(u["z"], u["e"], false), nullptr);  // the stop was passed
  // Walking back, the CONTINUE after a jump target answers for it; END IF counts.
  EXPECT_EQ(stmt_prev_numbered(u["if"], u["a"]), u["k"]);
  EXPECT_EQ(stmt_prev_numbered(u["b"], u["a"]), u["a"]);
  EXPECT_EQ(stmt_prev_numbered(u["w"], u["a"]), u["e"]);
  EXPECT_EQ(stmt_prev_numbered(u["a"], u["a"]), nullptr);
  EXPECT_EQ(stmt_prev_numbered(u["a"], nullptr), nullptr);  // the statement before is outside

  std::vector<dependence_item> table;
  for (statement_record* s : items) table.push_back(dependence_item{.item_statement = s});
  test::install_items(table);
  EXPECT_EQ(item_number_after(1, false), 3);
  EXPECT_EQ(item_number_after(8, true), 9);
  EXPECT_EQ(item_number_after(10, false), 11);  // the last item
  EXPECT_EQ(item_number_before(7), 6);
  EXPECT_EQ(item_number_before(1), 0);
  EXPECT_EQ(item_number_before(99), 0);
}

}  // namespace
}  // namespace lor
