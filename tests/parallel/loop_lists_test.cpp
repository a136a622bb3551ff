// The variable lists on DO clause chains: the exact cell order after each add and remove, the
// walk out to the enclosing concurrent loops and sections regions, the hoisting of an expression
// into a loop-local temporary, the intrinsic function symbols, and the internal errors.
#include "ir_analysis/loop_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/symutil.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

// Exercises the loop-list functions by printing a loop's clause chain as text after a call and
// comparing it with the exact chain expected. Symbols are created by name and remembered by
// number, so the printer can show a list cell as 172(x,y). The loops come from parsing small C
// functions; a test then edits the chain on the first statement of a loop's block and reads it
// back. Calls that end the run, or raise a message, are made in a child process, so the parent's
// IR stays as it was.
class loop_lists_test : public c_loop_fixture {
 protected:
  // The number comes back through n, and names_ keeps the spelling because a list cell holds only
  // the number. A symbol made elsewhere prints as an empty name until the test fills names_
  // itself.
  int32_t symbol(const char* name) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name), n, r, 0, ns_ordinary);
    names_[n] = name;
    return n;
  }
  // The chain as codes, a list cell with its symbols: "165 166 167 172(x,y)".
  std::string chain_text(const expression_node* chain) {
    std::string out;
    for (const expression_node* c = chain; c != nullptr; c = c->right_node()) {
      if (!out.empty()) out += ' ';
      out += std::to_string(c->type_of_operation);
      const int32_t op = c->type_of_operation;
      // Cells of other codes print as the bare code, so an added 174 shows as "174", while a 173
      // cell with no list shows as "173()".
      if (op != op_do_local && op != op_do_lastlocal) continue;
      out += '(';
      // The list hangs off the cell's left side: each op_list node holds an op_ref_list on its
      // left, whose right value is the symbol number, and links to the next node on its right. The
      // expectations inside the loop make every printed chain a check of this shape too.
      for (const expression_node* n = c->left_node(); n != nullptr; n = n->right_node()) {
        if (n != c->left_node()) out += ',';
        EXPECT_EQ(n->type_of_operation, op_list);
        EXPECT_EQ(n->left_node()->type_of_operation, op_ref_list);
        out += names_[n->left_node()->right_value()];
      }
      out += ')';
    }
    return out;
  }
  std::string chain_of(const block_record* loop) { return chain_text(loop->block_first->stmt_expression); }
  // A cell of the code appended at the chain's end.
  static void append_cell(block_record* loop, int32_t code) {
    // The chain must already have a cell, since the walk reads the right link of the first one
    // without a null test.
    expression_node* c = loop->block_first->stmt_expression;
    while (c->right_node() != nullptr) c = c->right_node();
    c->set_right_node(expr_make_op(nullptr, code, nullptr));
  }
  std::map<int32_t, std::string> names_;
};

// The step of 2 is what gives the chain its 168 cell; a loop that steps by 1 has only 165 166 167
// in front of its lists.
const char* const stepped_loop = "void f(int n, int *a) { int i; for (i = 0; i < n; i += 2) a[i] = 0; }\n";

// All steps act on one loop, so each expected chain is the starting point of the next step and the
// table's order matters. After one wrong step the later ones are likely to fail as well, so read
// the first failure.
TEST_F(loop_lists_test, CellOrderAfterEachAddAndRemove) {
  block_record* loop = parse_loop(stepped_loop);
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(chain_of(loop), "165 166 167 168") << ir_dump();
  const int32_t x = symbol("x");
  const int32_t y = symbol("y");
  const int32_t z = symbol("z");
  struct step {
    const char* what;
    void (*op)(int32_t, block_record*);
    int32_t symbol;
    const char* chain;
  };
  // Lambdas without captures convert to the two-argument function pointer in the table, which the
  // remove functions match directly.
  auto add_local = [](int32_t s, block_record* l) { looplist_add_local(s, l); };
  auto add_final = [](int32_t s, block_record* l) { looplist_add_final(s, l); };
  // Removal takes the first match only: from 172(x,z,x) removing x leaves 172(z,x). Removing y
  // from the local list must not touch the y on the final list.
  const step steps[] = {
      {"a final list after the step cell", add_final, y, "165 166 167 168 173(y)"},
      {"a local list before the 173 cell", add_local, x, "165 166 167 168 172(x) 173(y)"},
      {"a second local at the list's end", add_local, z, "165 166 167 168 172(x,z) 173(y)"},
      {"a symbol added twice is listed twice", add_local, x, "165 166 167 168 172(x,z,x) 173(y)"},
      {"removing it once leaves one", &looplist_remove_local, x, "165 166 167 168 172(z,x) 173(y)"},
      {"a middle node", &looplist_remove_local, z, "165 166 167 168 172(x) 173(y)"},
      {"a symbol on no list", &looplist_remove_local, y, "165 166 167 168 172(x) 173(y)"},
      {"the last local drops the 172 cell", &looplist_remove_local, x, "165 166 167 168 173(y)"},
      {"the last final drops the 173 cell", &looplist_remove_final, y, "165 166 167 168"},
      {"nothing left to remove", &looplist_remove_final, y, "165 166 167 168"},
  };
  for (const step& s : steps) {
    s.op(s.symbol, loop);
    EXPECT_EQ(chain_of(loop), s.chain) << s.what;
  }
}

// The symbols on a loop's local and final lists, in chain order; a header without its clause
// chain answers false.
TEST_F(loop_lists_test, ListedSymbolsReadBothLists) {
  block_record* loop = parse_loop(stepped_loop);
  ASSERT_NE(loop, nullptr);
  const int32_t x = symbol("x");
  const int32_t y = symbol("y");
  // The 7 is a marker put in beforehand; its survival shows that the function appends to the
  // vector instead of clearing it.
  std::vector<int32_t> listed{7};
  EXPECT_TRUE(looplist_listed_symbols(loop, listed));
  EXPECT_EQ(listed, std::vector<int32_t>{7});  // no lists: nothing appended
  // The final symbol is added first, yet x is expected before y, because the result follows the
  // chain (172 before 173) and not the order of the calls.
  looplist_add_final(y, loop);
  looplist_add_local(x, loop);
  listed.clear();
  EXPECT_TRUE(looplist_listed_symbols(loop, listed));
  EXPECT_EQ(listed, (std::vector<int32_t>{x, y}));
  loop->block_first->stmt_expression = nullptr;
  EXPECT_FALSE(looplist_listed_symbols(loop, listed));
}

TEST_F(loop_lists_test, NewCellsGoBeforeFurtherLists) {
  const int32_t x = symbol("x");
  const int32_t y = symbol("y");
  struct order_case {
    const char* what;
    std::vector<int32_t> cells;  // appended before the add
    // Picks both the function and the symbol: y goes on the final list, x on the local list.
    bool final_list;
    const char* chain;
  };
  const order_case cases[] = {
      {"local before a lone 174", {op_do_reduction}, false, "165 166 167 168 172(x) 174"},
      {"local before the 173 of 173 174", {op_do_lastlocal, op_do_reduction}, false, "165 166 167 168 172(x) 173() 174"},
      {"final before a 174", {op_do_reduction}, true, "165 166 167 168 173(y) 174"},
      {"local after a run-time condition", {op_do_if}, false, "165 166 167 168 171 172(x)"},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case parses a new loop, so cells appended for one case cannot show up in the next.
    block_record* loop = parse_loop(stepped_loop);
    ASSERT_NE(loop, nullptr);
    // For the second case this gives 165 166 167 168 173() 174, and the new 172(x) must then land
    // between 168 and 173. A 171 cell is not a list, so in the last case the local cell goes
    // behind it.
    for (int32_t code : c.cells) append_cell(loop, code);
    if (c.final_list)
      looplist_add_final(y, loop);
    else
      looplist_add_local(x, loop);
    EXPECT_EQ(chain_of(loop), c.chain);
  }
}

// Nested concurrent loops: only the innermost gets the local; a sections region on the way gets
// it too, its statement without a chain getting an empty 172 cell first. With the assertions
// switch on every loop block on the way records the membership.
TEST_F(loop_lists_test, LocalsWalkOutToConcurrentLoopsAndSections) {
  std::vector<block_record*> loops = parse_loops(
      "void f(int n, int *a) { int i, j, k; for (k = 0; k < n; k++) for (i = 0; i < n; i += 2) "
      "for (j = 0; j < n; j++) a[i + j] = 0; }\n");
  ASSERT_EQ(loops.size(), 3u) << ir_dump();
  // The loops come outermost first: k, then i with its step of 2, then j. The inner loop is never
  // made concurrent, so the walk has to pass it before it finds the middle one.
  block_record* outer = loops[0];
  block_record* middle = loops[1];
  block_record* inner = loops[2];
  outer->block_kind = block_kind_doall;
  middle->block_kind = block_kind_doall;
  statement_record* sections = nullptr;
  stmt_create(sections, stmt_kind_parallel_sections, nullptr, 1, 0, nullptr, nullptr, true, nullptr, nullptr);
  block_record* region = block_new_record();
  region->block_kind = block_kind_region;
  region->block_first = sections;
  // Must come before the next line. The other way round the region would become its own outer
  // block, and a walk outwards would never leave it.
  region->block_outer = outer->block_outer;
  outer->block_outer = region;
  assertdb_module_init();
  const std::string outer_chain = chain_of(outer);
  const int32_t t = symbol("t");
  looplist_add_local_to_loops(t, inner, 1);
  EXPECT_EQ(chain_of(middle), "165 166 167 168 172(t)");
  EXPECT_EQ(chain_of(outer), outer_chain) << "only the innermost concurrent loop";
  EXPECT_EQ(chain_text(sections->stmt_expression), "172(t)");
  // The inner and outer loops are included although neither got a list cell: the membership record
  // does not depend on the chain being changed.
  for (block_record* b : {inner, middle, outer}) {
    assertdb_iterator it;
    // A false answer goes with a usable iterator here, since the record is read from it just
    // below.
    ASSERT_FALSE(assertdb_first(it, 0, t, b, assertdb_walk_records_only));
    int32_t s = 0;
    block_record* where = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, s, where, props);
    EXPECT_EQ(props, assertdb_prop_loop_local | assertdb_prop_belongs_to_loop);
  }
  // t was the only symbol, so its 172 cell goes too, and as that cell was the whole chain the
  // statement is left with none. A DO chain that starts with its list stops the run instead.
  looplist_remove_local(t, region);
  EXPECT_EQ(sections->stmt_expression, nullptr) << "a sections chain may start with its list";
  const int32_t u = symbol("u");
  // The middle loop still has t, since the removal above touched only the region, and the final
  // cell goes behind the local one.
  looplist_add_final_to_loops(u, inner);
  EXPECT_EQ(chain_of(middle), "165 166 167 168 172(t) 173(u)");
}

TEST_F(loop_lists_test, ExpressionIntoALoopLocalTemporary) {
  std::vector<block_record*> loops = parse_loops(
      "void f(int n, int *a) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n + i; j++) a[j] = 0; }\n");
  ASSERT_EQ(loops.size(), 2u);
  loops[0]->block_kind = block_kind_doall;
  block_record* inner = loops[1];
  // The search for the limit cell has no null test; it relies on a parsed loop having one.
  expression_node* upper = inner->block_first->stmt_expression;
  while (upper->type_of_operation != op_do_limit) upper = upper->right_node();
  // Kept so that the test can show the node is rewritten in place: afterwards it is still the
  // limit's left operand, but it reads the temporary.
  expression_node* holder = upper->left_node();
  statement_record* made = nullptr;
  // The macro binds both operands by reference, so made is compared after the call has set it.
  EXPECT_EQ(looplist_expr_to_local_temp(inner, holder, upper, 0, made, nullptr), made);
  ASSERT_NE(made, nullptr);
  // The assignment has to stand directly in front of the inner DO, so that the temporary has its
  // value when the bound is read.
  EXPECT_EQ(made->lexical_succ, inner->block_first);
  EXPECT_EQ(made->line, inner->block_first->line);
  EXPECT_EQ(made->type_of_statement, stmt_kind_assignment);
  const expression_node* target = made->stmt_expression->left_node();
  const int32_t temp = target->right_value();
  EXPECT_EQ(target->type_of_operation, op_ref_def);
  EXPECT_EQ(holder, upper->left_node());
  EXPECT_EQ(holder->type_of_operation, op_ref_use);
  EXPECT_EQ(holder->right_value(), temp);
  EXPECT_EQ(sym_fetch(temp)->type, made->stmt_expression->right_node()->type);
  // The temporary was not created through symbol(), so its name is entered here for the chain
  // printer.
  names_[temp] = "temp";
  EXPECT_EQ(chain_of(loops[0]), "165 166 167 172(temp)") << "local to the enclosing concurrent loop";
}

TEST_F(loop_lists_test, IntrinsicFunctionSymbols) {
  parse_loop(stepped_loop);
  int32_t first = 0;
  ASSERT_TRUE(looplist_intrinsic_symbol(1, 14, first));
  const symbol_record* r = sym_fetch(first);
  EXPECT_EQ(r->symbol_class, sym_class_intrinsic);
  EXPECT_EQ(r->type, 14);
  EXPECT_EQ(r->shape, expr_shape_scalar);
  EXPECT_NE(r->flags & flag_generated, 0u);
  // Starting from 0 means that a match with first can only come from the second call finding the
  // same symbol.
  int32_t again = 0;
  EXPECT_TRUE(looplist_intrinsic_symbol(1, 14, again));
  EXPECT_EQ(again, first);
  // Another type under the same name: a name conflict (message 40104), false, the symbol kept.
  const child_result conflict = run_in_child([&] {
    int32_t other = 0;
    std::printf("%d %d\n", looplist_intrinsic_symbol(1, 17, other) ? 1 : 0, sym_fetch(first)->type);
  });
  // The 0 is the false answer printed as a number, and 14 is the type of the first symbol, not the
  // 17 asked for in the child.
  EXPECT_EQ(conflict.out, "0 14\n") << conflict.err;
}

TEST_F(loop_lists_test, ChainsWithoutBoundsStopTheRun) {
  block_record* loop = parse_loop(stepped_loop);
  ASSERT_NE(loop, nullptr);
  const int32_t x = symbol("x");
  struct stop_case {
    const char* what;
    std::function<void()> body;
    const char* text;
  };
  const stop_case cases[] = {
      {"add to a DO without a chain", [&] { loop->block_first->stmt_expression = nullptr; looplist_add_local(x, loop); },
       "No DO Bounds"},
      {"remove from a DO without a chain",
       [&] { loop->block_first->stmt_expression = nullptr; looplist_remove_local(x, loop); }, "No DO Bounds"},
      {"a DO chain that starts with its list",
       [&] {
         looplist_add_local(x, loop);
         // Four steps right from 165 pass 166, 167 and 168 and reach the 172 cell just added, so
         // the chain now begins with its list. The count fits only a loop that has the 168 cell.
         loop->block_first->stmt_expression = loop->block_first->stmt_expression->right_node()->right_node()->right_node()->right_node();
         looplist_remove_local(x, loop);
       },
       "Error in DO expr"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each body runs in its own child, so a chain set to null there is whole again for the next
    // case; the third case needs it, as its add would otherwise stop with the first message.
    const child_result r = run_in_child(c.body);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace lor::test
