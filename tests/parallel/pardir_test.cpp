// The back end's region directives: the block shadow table (filled from the tree, growing for
// blocks made later), the decoding and cutting of region clauses, the list operations, moving
// variables into a region's local clause (made when the region has none), the DO label repair, the
// dissolving of boxes, the renaming of each region's private variables, and the operations nothing
// calls yet.
#include "parallel/pardir.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "options/option_resolution.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

// The fixture builds directive clause chains by hand over parsed C loops, hands them to the pardir
// operations, and turns the result back into text to compare. Names go in through `symbol`, which
// records each one in `names_`; `list` and `clause` link the nodes, and `directive` puts the
// finished chain on a statement. `chain_text` and `list_text` look symbol numbers up in `names_`,
// so a symbol that never went through `symbol` would print as an empty name. The tests parse
// before they build nodes, because the symbols belong to the parsed unit.
class pardir_test : public c_loop_fixture {
 protected:
  // Finds the symbol or creates it. Only a record whose class is still 0 is filled in as a scalar
  // variable, so names declared in the parsed source, such as the array a, keep the type and shape
  // the parser gave them.
  int32_t symbol(const char* name) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name), n, r, 0, ns_ordinary);
    if (r->symbol_class == 0) {
      r->symbol_class = sym_class_variable;
      r->type = 14;
      r->shape = shape_scalar;
    }
    names_[n] = name;
    return n;
  }
  // Links from the last item to the first, so the items keep their written order. The last one
  // points at `tail`, which lets a following clause hang directly off the list: list({"a", "n"},
  // clause(754, ...)) gives a, n, then 754.
  expression_node* list(std::vector<const char*> items, expression_node* tail = nullptr) {
    expression_node* l = tail;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      l = expr_make_op(expr_make_symref(symbol(*it), op_ref_list), op_list, l);
    return l;
  }
  static expression_node* clause(int32_t code, expression_node* next) { return expr_make_pair(code, next); }
  // The chain as text: codes and the names of list items, "738 758(a,b) 754(i)".
  std::string chain_text(const expression_node* c) {
    // A parenthesis opens at the first list node after a code and closes at the next code or at
    // the end of the chain, so a clause without items prints as its bare code. The walk ends at a
    // node whose operation has no right operand.
    std::string out;
    bool in_list = false;
    for (; c != nullptr; c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
      if (c->type_of_operation == op_clause) {
        if (in_list) out += ')';
        in_list = false;
        if (!out.empty()) out += ' ';
        out += std::to_string(c->left_value());
      } else if (c->type_of_operation == op_list) {
        out += in_list ? "," : "(";
        in_list = true;
        const expression_node* item = c->left_node();
        out += item != nullptr && op_is_reference(item->type_of_operation) ? names_[item->right_value()] : "?";
      }
    }
    if (in_list) out += ')';
    return out;
  }
  // Stops at the first node that is not a list node, so a list still linked to a following clause
  // yields its own items only.
  std::string list_text(const expression_node* l) {
    std::string out;
    for (; l != nullptr && l->type_of_operation == op_list; l = l->right_node()) {
      if (!out.empty()) out += ',';
      out += names_[l->left_node()->right_value()];
    }
    return out;
  }
  static statement_record* directive(expression_node* chain) {
    statement_record* s = nullptr;
    stmt_create(s, stmt_kind_directive, chain, 1, 0, nullptr, nullptr, true, nullptr, nullptr);
    return s;
  }
  // Symbol number to name, filled only by `symbol`.
  std::map<int32_t, std::string> names_;
};

// Gives three loops: the outer i loop is loops[0], the j loop inside it loops[1], and the second i
// loop, a sibling of the first, loops[2].
const char* const nest_text =
    "int a[10]; void f(int n) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[j] = i; "
    "for (i = 0; i < n; i++) a[i] = 0; }\n";

TEST_F(pardir_test, ShadowTableMirrorsTheTreeAndGrowsForBlocksMadeLater) {
  std::vector<block_record*> loops = parse_loops(nest_text);
  ASSERT_EQ(loops.size(), 3u);
  pardir_init();
  EXPECT_EQ(pardir_shadow_entry(loops[0]), nullptr);  // no table yet
  pardir_build_block_table();
  EXPECT_EQ(pardir_table_capacity(), 2 * current_unit_globals.block_count);
  const block_shadow_entry* outer = pardir_shadow_entry(loops[0]);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->kind, block_kind_wrapped_loop);
  EXPECT_EQ(outer->first_child, loops[1]);
  EXPECT_EQ(outer->next, loops[2]);
  EXPECT_EQ(outer->parent, current_unit_globals.root_block);
  EXPECT_EQ(outer->end_needs_barrier, 1);
  EXPECT_EQ(pardir_shadow_entry(loops[1])->parent, loops[0]);
  EXPECT_EQ(pardir_shadow_entry(loops[2])->previous, loops[0]);
  EXPECT_FALSE(pardir_entry_is_region(outer));
  // Blocks made after the table was built, past twice the blocks of the unit, still get entries.
  block_record* late = nullptr;
  // The count is taken once, before any block is made. The table starts with room for twice the
  // unit's blocks, so three times as many new ones must run past its end and make it grow.
  const int32_t more = 3 * current_unit_globals.block_count;
  for (int32_t k = 0; k < more; ++k) late = block_new_record();
  block_shadow_entry* e = pardir_shadow_entry(late);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, 0);
  EXPECT_GE(pardir_table_capacity(), block_ptr_to_num(late, true));
  EXPECT_EQ(pardir_shadow_entry(loops[0]), outer);  // entries stay where they were
  pardir_release_block_table();
  EXPECT_EQ(pardir_table_capacity(), 0);
}

TEST_F(pardir_test, RegionClausesDecodedKeptOrCut) {
  parse_loops(nest_text);
  // The lambda below captures this variable by reference and puts the node itself into the chain,
  // whereas the lists and clauses are built anew on each call.
  expression_node* condition = expr_make_symref(symbol("q"), op_ref_use);
  auto region = [&] {
    return directive(clause(738, clause(751, expr_make_op(condition, op_list,
                                                          clause(758, list({"a", "n"}, clause(754, list({"i"}))))))));
  };
  statement_record* kept = region();
  expression_node *c = nullptr, *shared = nullptr, *local = nullptr;
  pardir_decode_region_clauses(kept, c, shared, local, true);
  EXPECT_EQ(c, condition);
  EXPECT_EQ(list_text(shared), "a,n");
  EXPECT_EQ(list_text(local), "i");
  EXPECT_EQ(shared->right_node()->right_node()->type_of_operation, op_clause);  // runs on into 754
  EXPECT_EQ(chain_text(kept->stmt_expression), "738 751(q) 758(a,n) 754(i)");
  // A new node, so that the second chain does not share its condition with the first one, which
  // still holds the old node.
  condition = expr_make_symref(symbol("q"), op_ref_use);
  statement_record* cut = region();
  // With false the clauses are cut off the statement, leaving 738 alone, and each list ends in
  // null instead of running on into the next clause.
  pardir_decode_region_clauses(cut, c, shared, local, false);
  EXPECT_EQ(chain_text(cut->stmt_expression), "738");
  EXPECT_EQ(c, condition);
  EXPECT_EQ(list_text(shared), "a,n");
  EXPECT_EQ(shared->right_node()->right_node(), nullptr);
  EXPECT_EQ(list_text(local), "i");
  // A code that no region clause has stops the run.
  const child_result bad = run_in_child([&] {
    pardir_decode_region_clauses(directive(clause(738, clause(742, nullptr))), c, shared, local, true);
  });
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("Bad directive expression"), std::string::npos) << bad.err;
}

TEST_F(pardir_test, ListOperations) {
  parse_loops(nest_text);
  symbol_record* k = sym_fetch(symbol("k"));
  // Set by hand after `symbol` made it a variable; later calls of `symbol` leave the class alone
  // because it is no longer 0.
  k->symbol_class = sym_class_constant;
  expression_node* l = nullptr;
  for (const char* name : {"a", "b", "a", "k", "c"})
    pardir_list_add_unique(l, expr_make_op(expr_make_symref(symbol(name), op_ref_list), op_list, nullptr));
  EXPECT_EQ(list_text(l), "a,b,c");  // the duplicate and the constant freed
  EXPECT_TRUE(pardir_list_contains(l, symbol("b")));
  // Removes the head of the list, so `l` itself has to move on to b.
  pardir_list_remove(l, symbol("a"));
  EXPECT_EQ(list_text(l), "b,c");
  EXPECT_FALSE(pardir_list_contains(l, symbol("a")));
  // From c, d, b, e only d and e are new to b, c; they are appended in their own order.
  EXPECT_EQ(list_text(pardir_list_merge(l, list({"c", "d", "b", "e"}))), "b,c,d,e");
  EXPECT_EQ(list_text(pardir_list_merge(nullptr, list({"x"}))), "x");
  expression_node* only = list({"y"});
  EXPECT_EQ(pardir_list_merge(only, nullptr), only);
  // Inside a chain a list keeps what follows it.
  expression_node* tail = clause(754, nullptr);
  expression_node* in_chain = list({"p"}, tail);
  pardir_list_add_unique(in_chain, expr_make_op(expr_make_symref(symbol("r"), op_ref_list), op_list, nullptr));
  EXPECT_EQ(list_text(in_chain), "p,r");
  // The new item went between p and the clause: p, r, then the same 754 node as before.
  EXPECT_EQ(in_chain->right_node()->right_node(), tail);
  std::set<int32_t> set;
  statement_record* region = directive(clause(738, clause(758, list({"a", "b"}, clause(754, list({"i"}))))));
  // Only the items under 758 arrive in the set. The i stands under 754, which is neither of the
  // two codes passed.
  pardir_clause_symbols_to_set(region, set, 757, 758);
  EXPECT_EQ(set, (std::set<int32_t>{symbol("a"), symbol("b")}));
  EXPECT_TRUE(pardir_is_directive(region, 738));
  EXPECT_FALSE(pardir_is_directive(region, 742));
}

TEST_F(pardir_test, VariablesMovedIntoTheLocalClause) {
  parse_loops(nest_text);
  struct move_case {
    const char* name;
    // A function rather than a finished chain, so each case builds its nodes just before it is
    // used, and the move can change them freely.
    std::function<expression_node*()> chain;
    const char* after;
  };
  const move_case cases[] = {
      {"in front of the local clause's list",
       [&] { return clause(738, clause(758, list({"a", "t", "n"}, clause(754, list({"i"}))))); },
       "738 758(a,n) 754(t,i)"},
      {"a region without a local clause gets one",
       [&] { return clause(738, clause(758, list({"a", "t"}))); }, "738 758(a) 754(t)"},
      {"a shared clause left empty goes",
       [&] { return clause(738, clause(758, list({"t"}, clause(754, list({"i"}))))); }, "738 754(t,i)"},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    statement_record* region = directive(c.chain());
    // This list is built separately from the region's, so the t in the shared clause has to be
    // found by its symbol, not by its node.
    pardir_move_to_local_clause(list({"t"}), region);
    EXPECT_EQ(chain_text(region->stmt_expression), c.after);
  }
}

TEST_F(pardir_test, PrivateSymbolsKeepTypeShapeAndBounds) {
  parse_loops("int a[10][20]; double x; void f(void) { int i; for (i = 0; i < 10; i++) a[i][0] = x; }\n");
  const int32_t array = region_symbol("a");
  const int32_t fresh_array = pardir_new_private_symbol(expr_make_symref(array, op_ref_use));
  const symbol_record* r = sym_fetch(fresh_array);
  EXPECT_EQ(r->shape, shape_array);
  EXPECT_EQ(r->rank, 2);
  EXPECT_EQ(r->type, sym_fetch(array)->type);
  std::vector<bound_pair> want(2), got(2);
  // The lists only point at the vectors' storage, so both vectors must keep their two elements
  // while the bounds are read.
  bound_pair_list want_list{2, want.data()}, got_list{2, got.data()};
  int32_t rank = 0;
  sym_get_bounds(array, want_list, rank);
  sym_get_bounds(fresh_array, got_list, rank);
  EXPECT_EQ(got[1].upper, want[1].upper);
  EXPECT_EQ(got[0].upper, want[0].upper);
  const int32_t fresh_scalar = pardir_new_private_symbol(expr_make_symref(region_symbol("x"), op_ref_use));
  EXPECT_EQ(sym_fetch(fresh_scalar)->type, sym_fetch(region_symbol("x"))->type);
  EXPECT_EQ(sym_fetch(fresh_scalar)->shape, shape_scalar);
  EXPECT_EQ(sym_fetch(fresh_scalar)->symbol_class, sym_class_variable);
}

TEST_F(pardir_test, DoLabelMovesOntoAContinueBeforeTheLoop) {
  std::vector<block_record*> loops = parse_loops(nest_text);
  statement_record* d = loops[2]->block_first;
  // A target statement leading to a labelled DO statement.
  statement_record* target = nullptr;
  // Placed directly before the DO; this predecessor is what makes the label move.
  stmt_create(target, stmt_kind_target, nullptr, d->line, 0, d, nullptr, false, nullptr, nullptr);
  const int32_t label = sym_new_label(7);
  d->label = label;
  pardir_move_do_label(loops[2]);
  EXPECT_EQ(d->label, 0);
  EXPECT_EQ(d->lexical_pred->type_of_statement, stmt_kind_continue);
  EXPECT_EQ(d->lexical_pred->label, label);
  EXPECT_NE(d->stmt_flags & stmt_flag_restructured, 0u);
  // Without a target before it the DO keeps its label, and is still marked.
  statement_record* first = loops[0]->block_first;
  first->label = label;
  pardir_move_do_label(loops[0]);
  EXPECT_EQ(first->label, label);
  EXPECT_NE(first->stmt_flags & stmt_flag_restructured, 0u);
}

TEST_F(pardir_test, BoxesDissolveIntoTheirParents) {
  std::vector<block_record*> loops = parse_loops(nest_text);
  block_record* outer = loops[0];
  // A box around the inner loop.
  statement_record* begin = nullptr;
  statement_record* end = nullptr;
  // The begin marker goes before the inner loop's first statement and the end marker after its
  // last, so the box made from them encloses just that loop.
  stmt_create(begin, stmt_kind_begin_box, nullptr, 1, 0, loops[1]->block_first, nullptr, false, nullptr, nullptr);
  stmt_create(end, stmt_kind_end_box, nullptr, 1, 0, nullptr, loops[1]->block_last, false, nullptr, nullptr);
  block_record* box = add_block(block_kind_box, begin, end);
  ASSERT_EQ(loops[1]->block_outer, box);
  pardir_init();
  // Built after the box joined the tree, so the shadow table knows it too; dissolving has to
  // repair the shadow links as well as the block links.
  pardir_build_block_table();
  pardir_dissolve_boxes(current_unit_globals.root_block);
  EXPECT_EQ(loops[1]->block_outer, outer);
  EXPECT_EQ(outer->block_inner, loops[1]);
  EXPECT_EQ(pardir_shadow_entry(outer)->first_child, loops[1]);
  EXPECT_EQ(pardir_shadow_entry(loops[1])->parent, outer);
  // No marker may remain in the statement list, and no statement may still name the dissolved box
  // as its block.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    EXPECT_NE(s->type_of_statement, stmt_kind_begin_box);
    EXPECT_NE(s->type_of_statement, stmt_kind_end_box);
    EXPECT_NE(s->block, box);
  }
}

TEST_F(pardir_test, LastLocalsOfAPforMoveIntoTheRegion) {
  parse_loops(nest_text);
  statement_record* region = directive(clause(738, clause(758, list({"a", "t"}))));
  statement_record* pfor = nullptr;
  // Created right after the region directive, so the pfor has its region in front of it. The t in
  // its 775 list then leaves the region's shared list and lands in a new 754 clause.
  stmt_create(pfor, stmt_kind_directive, clause(742, clause(775, list({"t"}))), 1, 0, nullptr, region, true, nullptr,
              nullptr);
  pardir_move_last_locals_to_region(pfor);
  EXPECT_EQ(chain_text(region->stmt_expression), "738 758(a) 754(t)");
  EXPECT_TRUE(pardir_expr_meets_listed_symbol(expr_make_symref(symbol("t"), op_ref_use), list({"t"})));
  // The same symbol as a definition does not count as a meeting; only the use above does.
  EXPECT_FALSE(pardir_expr_meets_listed_symbol(expr_make_symref(symbol("t"), op_ref_def), list({"t"})));
  symbol_record* f = sym_fetch(symbol("g"));
  // The call names only h, yet it meets g, because a symbol with this flag counts as touched by a
  // call. The t has no such flag and is not met.
  f->flags |= flag_call_visible;
  expression_node* call = expr_make_op(expr_make_symref(symbol("h"), op_ref_use), op_call, nullptr);
  EXPECT_TRUE(pardir_expr_meets_listed_symbol(call, list({"g"})));
  EXPECT_FALSE(pardir_expr_meets_listed_symbol(call, list({"t"})));
}

// Two regions of one unit that both privatize i get two fresh symbols, and the loops use them. A
// serial loop stands between them, so that they are not merged into one.
class pardir_region_test : public region_conversion_fixture {};

// The middle loop reads a[j - 1], written one iteration earlier, and is left unmarked; only loops
// 0 and 2 are marked concurrent.
const char* const two_regions_text =
    "int a[10]; void f(int n) { int i, j; for (i = 0; i < n; i++) a[i] = i; "
    "for (j = 1; j < n; j++) a[j] = a[j - 1] + 1; for (i = 0; i < n; i++) a[i] = 0; }\n";

TEST_F(pardir_region_test, EachRegionGetsFreshPrivateSymbols) {
  // The option cell is shared state that outlives this test, so its value is saved here and put
  // back below.
  const std::uint8_t concurrentize = option_cells.flag[resolution_cells::flag_concurrentize];
  option_cells.flag[resolution_cells::flag_concurrentize] = 1;
  std::vector<int32_t> locals;
  std::vector<int32_t> loop_indices;
  int32_t old_index = 0;
  converted(
      two_regions_text,
      [&](std::vector<block_record*>& l) {
        region_mark_concurrent(l[0]);
        region_mark_concurrent(l[2]);
        // Read before the conversion, while the loops still use the source's i, to compare with
        // the fresh symbols later.
        old_index = region_symbol("i");
      },
      [&](std::vector<block_record*>&) {
        // Each region's first local variable, and the index of the DO statement after its pfor.
        for (statement_record* st = current_unit_globals.first_statement; st != nullptr; st = st->lexical_succ) {
          if (pardir_is_directive(st, dcode_parallel_region)) {
            expression_node *c = nullptr, *shared = nullptr, *local = nullptr;
            // Decoded with true, so that looking at the clauses does not cut them off the region.
            pardir_decode_region_clauses(st, c, shared, local, true);
            ASSERT_NE(local, nullptr);
            locals.push_back(local->left_node()->right_value());
          }
          // Requiring a pfor directly in front picks the converted loops and passes over the
          // serial j loop.
          if (st->type_of_statement == stmt_kind_do && st->lexical_pred != nullptr &&
              pardir_is_directive(st->lexical_pred, dcode_pfor)) {
            int32_t index = 0;
            expression_node *lo = nullptr, *up = nullptr, *step = nullptr;
            do_loop_control(st, index, lo, up, step);
            loop_indices.push_back(index);
          }
        }
      });
  // Both vectors are filled in statement order, so equality means that each loop runs on the
  // private symbol of its own region.
  EXPECT_EQ(loop_indices, locals);
  // Restored before the assertion below, which would leave the test at once on failure and skip
  // this line.
  option_cells.flag[resolution_cells::flag_concurrentize] = concurrentize;
  ASSERT_EQ(locals.size(), 2u);
  EXPECT_NE(locals[0], locals[1]);
  EXPECT_NE(locals[0], old_index);
  EXPECT_NE(locals[1], old_index);
}

}  // namespace
}  // namespace lor::test
