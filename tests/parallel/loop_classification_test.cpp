// The loop check over parsed C loops marked concurrent as the engine marks them: the lists it
// fills (local, shared, reduction, with the copies it makes for the index and the last values),
// the final index value, the last-value copies under the last-iteration test, the reduction
// entries and their verdict, the safe answers where a copy would be unsound, the region and pfor
// clause chains, and the internal errors.
#include "parallel/loop_classification.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "loops/temputil.hpp"
#include "parallel/engine_forms.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "parallel/stmtconv.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

class loop_classification_test : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    temputil_module_init();
  }
  // The loops of the text, the first `concurrent` of them marked concurrent; `prepare` then runs
  // (local lists, reduction forms) and the first loop is checked.
  bool check(const std::string& text, const std::function<void(std::vector<block_record*>&)>& prepare = {},
             std::size_t concurrent = 1) {
    loops_ = parse_loops(text);
    if (loops_.empty()) {
      ADD_FAILURE() << "no loop";
      return false;
    }
    for (std::size_t k = 0; k < concurrent && k < loops_.size(); ++k) region_mark_concurrent(loops_[k]);
    if (prepare) prepare(loops_);
    parkit_module_init();
    stmtconv_forall_to_do(loops_[0]);
    return parkit_check_loop(loops_[0], false);
  }
  // A list's symbols in the order the clauses print them (oldest entry first). A bound that is not
  // constant goes into a temporary before the loop when the final index value reads the trip count;
  // the temporary is shared.
  static std::string names(int32_t list) {
    std::string out;
    for (const parkit_entry* e = parkit_list(list); e != nullptr; e = e->next) {
      char buffer[64];
      int32_t length = 0;
      sym_name(e->symbol, buffer, 63, length);
      // Unnamed: a copy the check made, or a temporary that holds a bound.
      const std::string name = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : "#new";
      out = out.empty() ? name : name + " " + out;
    }
    return out;
  }
  static const parkit_entry* entry_of(int32_t list, const std::string& name) {
    for (const parkit_entry* e = parkit_list(list); e != nullptr; e = e->next)
      if (e->symbol == region_symbol(name)) return e;
    return nullptr;
  }
  static int32_t count_statements(const parkit_entry* e) {
    int32_t n = 0;
    for (const parkit_statement_cell* c = e != nullptr ? e->statements : nullptr; c != nullptr; c = c->next) ++n;
    return n;
  }
  // The statement lexically after the loop's END DO.
  statement_record* after_loop() const { return loops_[0]->block_last->lexical_succ; }
  std::vector<block_record*> loops_;
};

const char* const globals = "int a[16], b[16], s[16]; enum { K = 3 };\n";

TEST_F(loop_classification_test, VariablesSortedIntoTheLists) {
  struct list_case {
    const char* name;
    const char* body;
    std::vector<const char*> locals;  // names the engine put on the loop's local list
    std::vector<const char*> not_live;
    bool answer;
    const char* shared;
    const char* local;
    std::vector<const char*> temporaries = {};  // names made compiler temporaries (the parsed
                                                // unit's symbols all lie above its base symbol)
  };
  const list_case cases[] = {
      {"unlisted variables are shared, the index local, constants nowhere",
       "void f(int n) { int i; for (i = 0; i < n; i++) a[i] = b[i] + n + 5 + K; }", {}, {}, true, "n #new a b", "i"},
      {"a listed scalar not live after the loop is local",
       "void f(int n) { int i, t; for (i = 0; i < n; i++) { t = b[i]; a[i] = t * t; } }", {"t"}, {"t"}, true,
       "n #new b a", "t i"},
      {"a listed scalar live after the loop gets a copy, and is shared with it",
       "int f(int n) { int i, t = 0; for (i = 0; i < n; i++) { t = b[i]; a[i] = t; } return t; }", {"t"}, {}, true,
       "n #new b a t", "i #new"},
      {"a listed scalar assigned only under an IF is merged, not copied, so it is on neither list",
       "int f(int n) { int i, t = 0; for (i = 0; i < n; i++) if (b[i]) { t = b[i]; a[i] = t; } return t; }", {"t"},
       {}, true, "n #new b a", "i"},
      {"a listed scalar the loop only reads is shared: a private copy would start unassigned",
       "int f(int n) { int i, t = n * 2; for (i = 0; i < n; i++) a[i] = b[i] + t; return t; }", {"t"}, {}, true,
       "n #new a b t", "i"},
      {"a listed scalar assigned in an inner loop stays the loop's own",
       "int f(int n) { int i, j, t = 0; for (i = 0; i < n; i++) for (j = 0; j < 2; j++) { t = b[j]; a[i] = t; }"
       " return t; }", {"t"}, {"t"}, true, "n #new b a j", "t i #new"},
      {"a listed scalar whose address the body takes stays the loop's own",
       "void g(int *); void f(int n) { int i, t = 0; for (i = 0; i < n; i++) { g(&t); a[i] = t; } }", {"t"},
       {"t"}, true, "n #new a", "t i"},
      {"a compiler temporary that no statement outside the loop reads takes no last value, under an IF too",
       "void f(int n) { int i, t; for (i = 0; i < n; i++) if (b[i]) { t = b[i]; a[i] = t; } }", {"t"}, {}, true,
       "n #new b a", "t i", {"t"}},
      {"a compiler temporary read after the loop keeps its last value (merged under the IF)",
       "int f(int n) { int i, t = 0; for (i = 0; i < n; i++) if (b[i]) { t = b[i]; a[i] = t; } return t; }", {"t"},
       {}, true, "n #new b a", "i", {"t"}},
      {"a listed array live after the loop cannot be copied in C",
       "int f(int n) { int i, w[2]; for (i = 0; i < n; i++) { w[0] = b[i]; a[i] = w[0]; } return w[0]; }", {"w"},
       {}, false, "n #new b a", "i"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool answer = check(std::string(globals) + c.body, [&](std::vector<block_record*>& l) {
      for (const char* v : c.locals) region_make_local(l[0], v);
      for (const char* v : c.not_live) region_not_live(v);
      for (const char* v : c.temporaries) {
        symbol_record* r = sym_fetch(region_symbol(v));
        r->flags |= flag_generated;
        sym_put(r);
      }
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(names(parkit_shared), c.shared);
    EXPECT_EQ(names(parkit_local), c.local);
  }
}

TEST_F(loop_classification_test, LiveLastValueCopiedBackUnderTheLastIterationTest) {
  ASSERT_TRUE(check(std::string(globals) + "int f(int n) { int i, t = 0; for (i = 0; i < n; i++) { t = b[i]; a[i] = t; } return t; }",
                    [](std::vector<block_record*>& l) { region_make_local(l[0], "t"); }));
  const parkit_entry* shared_t = entry_of(parkit_shared, "t");
  ASSERT_NE(shared_t, nullptr);
  const int32_t copy = shared_t->value_symbol;
  EXPECT_GT(copy, 0);
  // The body writes the copy; before the enddo, IF (i == upper) t = copy.
  statement_record* end = loops_[0]->block_last;
  statement_record* end_if = end->lexical_pred;
  statement_record* back = end_if->lexical_pred;
  statement_record* guard = back->lexical_pred;
  EXPECT_EQ(end_if->type_of_statement, stmt_kind_end_logical_if);
  ASSERT_EQ(guard->type_of_statement, stmt_kind_logical_if);
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(loops_[0]->block_first, index, lower, upper, step);
  EXPECT_EQ(ir_dump_expression(guard->stmt_expression),
            "(20 #" + std::to_string(region_symbol("i")) + " " + ir_dump_expression(upper) + ")");
  EXPECT_EQ(ir_dump_expression(back->stmt_expression),
            "(184 #" + std::to_string(region_symbol("t")) + "= #" + std::to_string(copy) + ")");
  EXPECT_EQ(parkit_range_end(), guard);
  const statement_record* body = loops_[0]->block_first->lexical_succ;
  EXPECT_TRUE(expr_references_symbol(copy, body->stmt_expression));
  EXPECT_FALSE(expr_references_symbol(region_symbol("t"), body->stmt_expression));
}

TEST_F(loop_classification_test, FinalIndexValueAndGuardsByTheStep) {
  struct step_case {
    const char* name;
    const char* loop;
    const char* guard_right;  // the last value the guard compares the index with
  };
  // Without a step the final value is lower + tc#; the guard compares with the upper bound for
  // steps 1 and -1, and with (ut# - 1) * step + lower otherwise.
  const step_case cases[] = {
      {"no step", "for (i = 0; i < n; i++)", "upper"},
      {"step -1", "for (i = n - 1; i >= 0; i--)", "upper"},
      {"step 2", "for (i = 0; i < n; i += 2)", "general"},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(globals) + "int f(int n) { int i, t = 0; " + c.loop +
                             " { t = b[i]; a[i] = t; } return t + i; }";
    ASSERT_TRUE(check(text, [](std::vector<block_record*>& l) { region_make_local(l[0], "t"); }));
    statement_record* final_index = parkit_final_index_statement();
    ASSERT_NE(final_index, nullptr);
    EXPECT_EQ(final_index, after_loop());
    EXPECT_EQ(expr_base_reference_symbol(final_index->stmt_expression->left_node()), region_symbol("i"));
    int32_t index = 0;
    expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
    do_loop_control(loops_[0]->block_first, index, lower, upper, step);
    const expression_node* test = parkit_last_iteration_test(loops_[0]);
    if (std::string(c.guard_right) == "upper") {
      EXPECT_EQ(ir_dump_expression(test->right_node()), ir_dump_expression(upper));
    } else {
      EXPECT_EQ(test->right_node()->type_of_operation, op_add);
      EXPECT_EQ(test->right_node()->left_node()->type_of_operation, op_multiply);
    }
  }
}

TEST_F(loop_classification_test, BoundsThatReadTheIndexGetAFreshIndex) {
  ASSERT_TRUE(check(std::string(globals) + "void f(int i, int n) { for (i = 0; i < n; i++) a[i] = b[i] + i; }",
                    [](std::vector<block_record*>& l) {
                      // The lower bound i + 1 (the front end would have put it into a temporary).
                      for (expression_node* c = l[0]->block_first->stmt_expression; c != nullptr; c = c->right_node())
                        if (c->type_of_operation == op_do_initial)
                          c->set_left_node(expr_make_op(expr_make_symref(region_symbol("i"), op_ref_use), op_add,
                                                        expr_make_int_constant(1)));
                    }));
  const int32_t old_index = region_symbol("i");
  const parkit_entry* shared_i = entry_of(parkit_shared, "i");
  ASSERT_NE(shared_i, nullptr);
  const int32_t fresh = shared_i->value_symbol;
  EXPECT_GT(fresh, 0);
  EXPECT_EQ(parkit_loop_index(), fresh);
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(loops_[0]->block_first, index, lower, upper, step);
  EXPECT_EQ(index, fresh);
  // The bound still reads the old index, through the temporary that now holds it.
  EXPECT_TRUE(op_is_reference(lower->type_of_operation));
  statement_record* body = loops_[0]->block_first->lexical_succ;
  EXPECT_FALSE(expr_references_symbol(old_index, body->stmt_expression));
  EXPECT_TRUE(expr_references_symbol(fresh, body->stmt_expression));
  EXPECT_NE(body->stmt_flags & stmt_flag_restructured, 0u);
}

TEST_F(loop_classification_test, ReductionEntriesGroupsAndVerdict) {
  // Two updates of one element with one shape: one entry, two statements; another element: a
  // second entry of the same group.
  ASSERT_TRUE(check(std::string(globals) +
                        "void f(int n, int k) { int i; for (i = 0; i < n; i++) { s[k] = s[k] + a[i]; "
                        "s[k] = s[k] + b[i]; s[k + 1] = s[k + 1] + a[i]; } }",
                    [](std::vector<block_record*>& l) {
                      for (statement_record* st : loop_body(l[0])) {
                        reduction_to_call_form(st, l[0]);
                        st->stmt_expression->right_node()->type_of_operation = op_new_reduction;
                      }
                    }));
  int32_t entries = 0;
  const parkit_entry* first = nullptr;
  for (const parkit_entry* e = parkit_list(parkit_reduction); e != nullptr; e = e->next) {
    ++entries;
    first = e;  // the oldest
  }
  ASSERT_EQ(entries, 2);
  EXPECT_EQ(count_statements(first), 2);
  EXPECT_EQ(first->group_head, first);
  ASSERT_NE(first->group_link, nullptr);
  EXPECT_EQ(first->group_link->group_head, first);
  EXPECT_EQ(count_statements(first->group_link), 1);
  EXPECT_EQ(first->op, 638);
  ASSERT_NE(first->shape, nullptr);
  EXPECT_EQ(first->shape->partial_dimensions, 0);
  EXPECT_EQ(names(parkit_shared), "n #new k a b");
  EXPECT_EQ(names(parkit_reduction), "s s");
}

TEST_F(loop_classification_test, EveryReductionsDimensionCheckCounts) {
  // The first reduction names the inner loop for a subscript that does not use its index (a
  // dimension of -1): the verdict is false even though the second reduction passes.
  const bool answer = check(
      std::string(globals) +
          "void f(int n, int k) { int i, j, u = 0; for (i = 0; i < n; i++) { for (j = 0; j < n; j++) s[k] = s[k] + a[j]; "
          "u = u + b[i]; } }",
      [](std::vector<block_record*>& l) {
        region_wrap_reduction(l[1], "s", {{op_new_reduction, l[0]}, {op_reflexive_assign, l[1]}});
        region_wrap_reduction(l[0], "u", {{op_new_reduction, l[0]}});
        region_not_live("j");
      });
  EXPECT_FALSE(answer);
  const parkit_entry* s_entry = entry_of(parkit_reduction, "s");
  ASSERT_NE(s_entry, nullptr);
  EXPECT_EQ(s_entry->shape->partial_dimensions, -1);
  EXPECT_EQ(entry_of(parkit_reduction, "u")->shape->partial_dimensions, 0);
}

TEST_F(loop_classification_test, ALocationReductionNeedsAConstantStep) {
  // The locations merge by the step's direction: with a step that is no constant the loop stays
  // serial; with a constant one it may run concurrently.
  const char* const loops[] = {"for (i = 0; i < 16; i += d)", "for (i = 0; i < 16; i += 2)"};
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    const bool answer = check(std::string(globals) + "int REDUCE_385(); void f(int d) { int i, m = -100, k = -1; " +
                                  loop + " m = REDUCE_385(m, a[i], k, i); b[0] = m + k; }",
                              [](std::vector<block_record*>& l) {
                                engine_concurrent_reductions(l[0]);
                                region_not_live("i");
                              });
    EXPECT_EQ(answer, std::string(loop).find("+= 2") != std::string::npos);
    EXPECT_NE(entry_of(parkit_reduction, "m"), nullptr);
  }
}

TEST_F(loop_classification_test, AnEndDoallClosesItsLoopOnTheNestingStack) {
  // The reduction after the inner concurrent loop has one enclosing loop, the checked one.
  ASSERT_TRUE(check(std::string(globals) +
                        "void f(int n) { int i, j, u = 0; for (i = 0; i < n; i++) { for (j = 0; j < n; j++) a[j] = j; "
                        "u = u + b[i]; } }",
                    [](std::vector<block_record*>& l) {
                      region_mark_concurrent(l[1]);
                      region_wrap_reduction(l[0], "u", {{op_new_reduction, l[0]}});
                      region_not_live("j");
                    }));
  const parkit_entry* u = entry_of(parkit_reduction, "u");
  ASSERT_NE(u, nullptr);
  ASSERT_NE(u->shape, nullptr);
  EXPECT_EQ(u->shape->loops, 1);
  EXPECT_EQ(parkit_do_stack_depth(), 0);
}

TEST_F(loop_classification_test, RegionAndPforChains) {
  ASSERT_TRUE(check(std::string(globals) + "void f(int n) { int i; for (i = 0; i < n; i++) a[i] = b[i]; }"));
  // An empty list gives no clause.
  expression_node* tail = parkit_new_clause_cell(786, nullptr);
  EXPECT_EQ(parkit_build_clause(tail, parkit_first_local, dcode_first_local, false, false), tail);
  expression_node* region = nullptr;
  expression_node* pfor = nullptr;
  expression_node* condition = expr_make_op(expr_make_symref(region_symbol("n"), op_ref_use), op_gt,
                                            expr_make_int_constant(20));
  parkit_build_region_directives(loops_[0], condition, region, pfor, 0, false);
  std::vector<int32_t> codes;
  for (const expression_node* c = region; c != nullptr; c = c->right_node())
    if (c->type_of_operation == op_clause) codes.push_back(c->left_value());
  EXPECT_EQ(codes, (std::vector<int32_t>{738, 751, 758, 754}));
  EXPECT_EQ(region->right_node()->right_node()->left_node(), condition);
  ASSERT_EQ(pfor->type_of_operation, op_clause);
  EXPECT_EQ(pfor->left_value(), 742);
  EXPECT_EQ(pfor->right_node(), nullptr);
  // With ordered-section locks made: 776, 762 and the constant 1 between 742 and 768.
  const parkit_entry* any = parkit_list(parkit_shared);
  parkit_add_entry(any->symbol, nullptr, parkit_first_local, nullptr, nullptr, 0, parkit_origin_scan);
  parkit_level_add(0, any->symbol, loops_[0]->block_first->lexical_succ);
  parkit_flush_level(0);
  ASSERT_GT(parkit_lock_count(), 0);
  parkit_build_region_directives(loops_[0], nullptr, region, pfor, 0, true);
  std::vector<int32_t> pfor_codes;
  for (const expression_node* c = pfor; c != nullptr; c = c->right_node())
    pfor_codes.push_back(c->type_of_operation == op_clause ? c->left_value() : -c->type_of_operation);
  EXPECT_EQ(pfor_codes, (std::vector<int32_t>{742, 776, 762, -op_list, 768, -op_list}));
  EXPECT_EQ(parkit_list(parkit_shared), nullptr);  // reset
}

TEST_F(loop_classification_test, InternalErrorsStopTheRun) {
  struct stop_case {
    const char* text;
    std::function<void()> body;
  };
  const stop_case cases[] = {
      {"underflow", [] { parkit_pop_do(); }},
      {"ill-formed expr",
       [this] {
         check(std::string(globals) + "void f(int n) { int i, u = 0; for (i = 0; i < n; i++) u = u + b[i]; }",
               [](std::vector<block_record*>& l) {
                 // A wrapper over something that is no intrinsic call.
                 statement_record* st = loop_body(l[0]).front();
                 expression_node* value = st->stmt_expression->right_node();
                 st->stmt_expression->set_right_node(reduction_node(op_new_reduction, l[0], value));
               });
       }},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.text);
    const child_result r = run_in_child(c.body);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace lor::test
