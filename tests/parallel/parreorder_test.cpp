// The conversion of one concurrent loop into a parallel region, case by case over parsed C: the
// anchors' layout, the identities and merges of reductions (a "-" update merged with "+"), the
// scalar private copy of an invariant array element, the six-symbol merge of a conditionally
// assigned last value (less-than for a negative step), the saved and restored function result, a
// reduction whose subscript no dimension names left serial with 270321, the barrier of groups that
// mix whole-loop and partial copies, and the trip count of constant bounds. The programs run as
// the source runs.
#include "parallel/parreorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/region_conversion_fixture.hpp"

namespace lor::test {
namespace {

const char* const conversion_prelude =
    "int printf(const char *, ...);\n"
    "int a[16] = {3, -7, 9, 2, 9, -7, 0, 9, 4, -7, 5, 1, 9, -2, 8, -7};\n"
    "int b[16], s[4];\n";

class parreorder_test : public region_conversion_fixture {
 protected:
  // The kinds of the unit's statements from the region's begin to its end: 'R' region, 'E' end of
  // region, 'P' pfor, 'p' end pfor, 'C' and 'c' critical section begin and end, 'B' barrier, 'D'
  // DO, 'd' enddo, 'N' null, 'A' assignment, 'I' IF, 'i' END IF, 'L' ELSE, '.' anything else.
  static std::string layout() {
    std::string out;
    bool inside = false;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t kind = s->type_of_statement;
      const expression_node* e = s->stmt_expression;
      const int32_t code = kind == stmt_kind_directive && e != nullptr && e->type_of_operation == op_clause
                               ? e->left_value()
                               : 0;
      if (code == 738) inside = true;
      if (!inside) continue;
      switch (kind) {
        case stmt_kind_directive:
          out += code == 738 ? 'R' : code == 724 ? 'E' : code == 742 ? 'P' : code == 728 ? 'p'
               : code == 720 ? 'C' : code == 721 ? 'c' : code == 718 ? 'B' : '.';
          break;
        case stmt_kind_do: out += 'D'; break;
        case stmt_kind_enddo: out += 'd'; break;
        case stmt_kind_null: out += 'N'; break;
        case stmt_kind_assignment: out += 'A'; break;
        case stmt_kind_block_if: case stmt_kind_logical_if: out += 'I'; break;
        case stmt_kind_end_if: case stmt_kind_end_logical_if: out += 'i'; break;
        case stmt_kind_else: out += 'L'; break;
        default: out += '.'; break;
      }
      if (code == 724) inside = false;
    }
    return out;
  }
  // The first assignment of the loop's body whose target names the symbol.
  static statement_record* assignment_of(block_record* loop, const std::string& name) {
    for (statement_record* s : loop_body(loop))
      if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr &&
          expr_base_reference_symbol(s->stmt_expression->left_node()) == region_symbol(name))
        return s;
    return nullptr;
  }
  void run_both(const std::string& text, const std::string& printed) {
    const child_result expected = run_c("original", text);
    const child_result got = run_c("converted", printed);
    EXPECT_EQ(got.out, expected.out) << printed;
    EXPECT_EQ(got.status, expected.status);
  }
};

TEST_F(parreorder_test, APlainLoopGetsFourDirectivesAndNoNullStatement) {
  std::string seen;
  const std::string text = std::string(conversion_prelude) +
                           "int main(void) { int i; for (i = 0; i < 16; i++) b[i] = a[i]; printf(\"%d\\n\", b[5]); return 0; }\n";
  const std::string printed =
      converted(text, [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
                [&seen](std::vector<block_record*>&) { seen = layout(); });
  EXPECT_EQ(seen, "RPDAdpE");
  run_both(text, printed);
}

TEST_F(parreorder_test, ReductionsMergeInTheCriticalSection) {
  struct reduction_case {
    const char* name;
    const char* body;
    const char* variable;
    bool engine_form;         // the update as the engine writes it (192 over its call form)
    const char* layout;
    const char* merge;        // a printed merge statement
  };
  const reduction_case cases[] = {
      // A "-" update accumulates the negated terms in the copy: the merge adds the copy.
      {"a difference", "int main(void) { int i, d = 100; for (i = 0; i < 16; i++) d = d - a[i]; printf(\"%d\\n\", d); return 0; }\n",
       "d", false, "RNANPDAdpCANcE", "d +=  _Ld1;"},
      // The invariant element s[2] gets a scalar private copy.
      {"an invariant element", "int main(void) { int i; for (i = 0; i < 16; i++) s[2] = s[2] + a[i]; printf(\"%d\\n\", s[2]); return 0; }\n",
       "s", true, "RNANPDAdpCANcE", "s[2] +=  _Lii1;"},
  };
  for (const reduction_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    const std::string text = std::string(conversion_prelude) + c.body;
    const std::string printed = converted(
        text,
        [&c](std::vector<block_record*>& l) {
          region_mark_concurrent(l[0]);
          if (c.engine_form) {
            region_wrap_reduction(l[0], c.variable, {{op_new_reduction, l[0]}});
          } else {
            // The reduction entry as the engine's recognition leaves it for a plain update.
            parkit_add_entry(region_symbol(c.variable), nullptr, parkit_reduction, assignment_of(l[0], c.variable), l[0],
                             638, parkit_origin_scan);
          }
        },
        [&seen](std::vector<block_record*>&) { seen = layout(); });
    EXPECT_EQ(seen, c.layout);
    EXPECT_NE(printed.find(c.merge), std::string::npos) << printed;
    run_both(text, printed);
  }
}

TEST_F(parreorder_test, ConditionalLastValueMergesBySixSymbols) {
  // Assigned under an IF, the last value goes to the merged last-local list (as the value-before-
  // loop analysis hands it over): per processor the copy, a flag and the index of its last
  // assignment (the three set before the loop); shared a flag and an index; the merge keeps the
  // latest assignment in the loop's order, which for a step of -1 is the smallest index.
  struct merge_case {
    const char* name;
    const char* loop;
    int32_t relation;
  };
  const merge_case cases[] = {
      {"step 1", "for (i = 0; i < 16; i++)", op_gt},
      {"step -1", "for (i = 15; i >= 0; i--)", op_lt},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(conversion_prelude) + "int main(void) { int i, t = -1; " + c.loop +
                             " if (a[i] > 4) { t = a[i] * 100 + i; b[i] = t; }\n printf(\"%d %d\\n\", t, b[4]); return 0; }\n";
    std::string seen;
    int32_t relation = 0;
    const std::string printed = converted(
        text,
        [](std::vector<block_record*>& l) {
          region_mark_concurrent(l[0]);
          parkit_entry* e = nullptr;
          for (statement_record* st : loop_body(l[0])) {
            if (st->stmt_expression == nullptr || !expr_references_symbol(region_symbol("t"), st->stmt_expression)) continue;
            if (e == nullptr)
              e = parkit_add_entry(region_symbol("t"), nullptr, parkit_merged_last_local, st, nullptr, 0, parkit_origin_scan);
            else
              parkit_add_statement(e, st);
          }
        },
        [&](std::vector<block_record*>&) {
          seen = layout();
          for (const statement_record* st = current_unit_globals.first_statement; st != nullptr; st = st->lexical_succ)
            if (st->type_of_statement == stmt_kind_block_if || st->type_of_statement == stmt_kind_logical_if) {
              const expression_node* cond = st->stmt_expression;
              if (cond != nullptr && (cond->type_of_operation == op_gt || cond->type_of_operation == op_lt) &&
                  op_is_reference(cond->left_node()->type_of_operation) &&
                  op_is_reference(cond->right_node()->type_of_operation))
                relation = cond->type_of_operation;
            }
        });
    EXPECT_EQ(seen, "RNNAAAPDIAAAAidpCNIIIAAiLAAAiicE") << printed;
    EXPECT_EQ(relation, c.relation);
    run_both(text, printed);
  }
}

TEST_F(parreorder_test, AFunctionResultIsSavedBeforeTheRegionAndRestoredAfterIt) {
  std::vector<std::string> around;
  const std::string text = std::string(conversion_prelude) +
                           "int main(void) { int i, r = 5; for (i = 0; i < 16; i++) r = r + a[i]; printf(\"%d\\n\", r); return 0; }\n";
  const std::string printed = converted(
      text,
      [](std::vector<block_record*>& l) {
        region_mark_concurrent(l[0]);
        region_wrap_reduction(l[0], "r", {{op_new_reduction, l[0]}});
        sym_fetch(region_symbol("r"))->symbol_class = sym_class_function;  // the unit's result variable
      },
      [&around](std::vector<block_record*>&) {
        const int32_t r = region_symbol("r");
        sym_fetch(r)->symbol_class = sym_class_variable;  // a C variable again for the printer
        for (const statement_record* st = current_unit_globals.first_statement; st != nullptr; st = st->lexical_succ) {
          const expression_node* e = st->stmt_expression;
          if (st->type_of_statement == stmt_kind_directive && e != nullptr && e->type_of_operation == op_clause &&
              (e->left_value() == 738 || e->left_value() == 724))
            around.push_back(e->left_value() == 738 ? "region" : "end region");
          if (st->type_of_statement != stmt_kind_assignment || e == nullptr) continue;
          // Copies between r and another variable (not a constant).
          const expression_node* value = e->right_node();
          if (!op_is_reference(value->type_of_operation) ||
              sym_fetch(value->right_value())->symbol_class == sym_class_constant)
            continue;
          const bool writes_r = expr_base_reference_symbol(e->left_node()) == r;
          const bool reads_r = value->right_value() == r;
          if (writes_r && !reads_r) around.push_back("restore");
          if (!writes_r && reads_r) around.push_back("save");
        }
      });
  EXPECT_EQ(around, (std::vector<std::string>{"save", "region", "end region", "restore"})) << printed;
  run_both(text, printed);
}

TEST_F(parreorder_test, AReductionSubscriptNoDimensionNamesLeavesTheLoopSerial) {
  bool serial = false;
  const std::string text = std::string(conversion_prelude) +
                           "int main(void) { int i, j, k = 1; for (i = 0; i < 4; i++) for (j = 0; j < 4; j++) "
                           "s[k] = s[k] + a[i * 4 + j]; printf(\"%d\\n\", s[1]); return 0; }\n";
  const std::string printed = converted(
      text,
      [](std::vector<block_record*>& l) {
        region_mark_concurrent(l[0]);
        l[1]->concurrency_flags |= block_concurrency_no_locks;
        region_wrap_reduction(l[1], "s", {{op_new_reduction, l[0]}, {op_reflexive_assign, l[1]}});
      },
      [&serial](std::vector<block_record*>& l) {
        serial = l[0]->block_kind == block_kind_wrapped_loop &&
                 (l[0]->block_first->stmt_marks & stmt_mark_made_serial) != 0 && l[0]->orig_loop != nullptr &&
                 l[0]->orig_loop->concurrent_reason == 31;
      });
  EXPECT_TRUE(serial);
  EXPECT_EQ(printed.find("#pragma parallel"), std::string::npos) << printed;
  run_both(text, printed);
}

TEST_F(parreorder_test, GroupsMixingWholeLoopAndPartialCopiesGetABarrier) {
  std::string seen;
  const std::string text = std::string(conversion_prelude) +
                           "int main(void) { int i, j; for (i = 0; i < 4; i++) { s[0] = s[0] + a[i];\n"
                           "  for (j = 1; j < 4; j++) s[j] = s[j] + b[j] + i; } printf(\"%d %d\\n\", s[0], s[3]); return 0; }\n";
  converted(
      text,
      [](std::vector<block_record*>& l) {
        region_mark_concurrent(l[0]);
        l[1]->concurrency_flags |= block_concurrency_no_locks;
        region_not_live("j");
        region_wrap_reduction(l[0], "s", {{op_new_reduction, l[0]}});
        region_wrap_reduction(l[1], "s", {{op_reflexive_assign, l[0]}, {op_a_reduction, l[1]}});
      },
      [&seen](std::vector<block_record*>&) { seen = layout(); });
  const std::size_t end_pfor = seen.find('p');
  ASSERT_NE(end_pfor, std::string::npos) << seen;
  EXPECT_EQ(seen.substr(end_pfor, 3), "pBC") << seen;
}

TEST_F(parreorder_test, TripCountOfConstantBounds) {
  struct trip_case {
    const char* loop;
    bool constant;
    int32_t count;
  };
  const trip_case cases[] = {
      {"for (i = 0; i < 10; i++)", true, 10},
      {"for (i = 1; i < 10; i += 3)", true, 3},
      {"for (i = 0; i < n; i++)", false, 65},
  };
  for (const trip_case& c : cases) {
    SCOPED_TRACE(c.loop);
    bool constant = false;
    int32_t count = 0;
    parse_pass_print(std::string("int b[20];\nvoid f(int n) { int i; ") + c.loop + " b[i] = 0; }\n", [&] {
      constant = parreorder_constant_trip_count(unit_do_loops().front()->block_first->stmt_expression, count);
    });
    EXPECT_EQ(constant, c.constant);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
}  // namespace lor::test
