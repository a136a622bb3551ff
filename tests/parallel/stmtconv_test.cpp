// The statement conversion for serialization: WHERE constructs into IF constructs with the flow of
// the IF, vector statements rewritten, kind-6 loops into DO loops, and the uncalled directions
// (a kind-6 loop into vector form, collapsing nested vector loops). The WHERE forms are made from
// IF constructs of parsed C by taking the IF's false-branch links away, as a WHERE has none.
#include "parallel/stmtconv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallel/engine_forms.hpp"
#include "parallel/serial.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

class stmtconv_test : public c_loop_fixture {
 protected:
  static std::string function_with(const std::string& body) {
    return "int a[100], b[100];\nvoid g(int n)\n{\n    int i, j, s;\n    " + body + "\n}\n";
  }
  // Every statement's flow links, in lexical order.
  static std::vector<std::string> flows() {
    std::vector<std::string> out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      std::string line = ir_kind_name(s->type_of_statement) + " <";
      for (int32_t n : flow_pred_numbers(s)) line += " " + std::to_string(n);
      line += " >";
      for (int32_t n : flow_succ_numbers(s)) line += " " + std::to_string(n);
      out.push_back(line);
    }
    return out;
  }
  static void drop_link(statement_record* from, statement_record* to) {
    flow_purge_succ(to, from);
    flow_purge_pred(from, to);
  }
  // The IF constructs of the text as WHERE constructs: an IF becomes a WHERE without its branch to
  // the END IF or ELSE, an ELSE an OTHERWISE entered from the end of the true part.
  static void as_where(bool logical) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (k == stmt_kind_block_if || k == stmt_kind_logical_if) {
        statement_record* false_branch = s->flow_succs[1];
        drop_link(s, false_branch);
        s->type_of_statement = logical ? stmt_kind_where : stmt_kind_where_block;
        if (false_branch->type_of_statement == stmt_kind_else) {
          // The end of the true part leads into the OTHERWISE.
          statement_record* end_if = nullptr;
          for (statement_record* x = false_branch; x != nullptr; x = x->lexical_succ)
            if (x->type_of_statement == stmt_kind_end_if) {
              end_if = x;
              break;
            }
          statement_record* then_end = end_if->flow_preds[0];
          flow_replace_edge(false_branch, end_if, then_end);
          flow_purge_pred(false_branch, end_if);
          stmtconv_add_flow_pred(false_branch, then_end, true);
          false_branch->type_of_statement = stmt_kind_otherwise;
        }
      } else if (k == stmt_kind_end_if) {
        s->type_of_statement = stmt_kind_end_where;
      } else if (k == stmt_kind_end_logical_if) {
        s->type_of_statement = stmt_kind_end_logical_where;
      }
    }
  }
};

// WHERE, WHERE ... OTHERWISE and the logical WHERE become IF constructs with the flow the IF
// constructs of the source have.
TEST_F(stmtconv_test, WhereConstructsBecomeIfConstructs) {
  struct where_case {
    const char* name;
    const char* body;
    bool logical;
  };
  const where_case cases[] = {
      {"WHERE", "for (i = 0; i < n; i++) if (b[i] > 0) { a[i] = 1; a[i] = a[i] + 2; }", false},
      {"WHERE and OTHERWISE", "for (i = 0; i < n; i++) if (b[i] > 0) { a[i] = 1; s = 2; } else { a[i] = 3; s = 4; }", false},
      {"nested", "for (i = 0; i < n; i++) if (b[i] > 0) { if (a[i] > 1) a[i] = 1; else s = 1; } else s = 4;", false},
      {"logical WHERE", "for (i = 0; i < n; i++) s = a[i];", true},
  };
  for (const where_case& c : cases) {
    SCOPED_TRACE(c.name);
    block_record* loop = parse_loop(function_with(c.body));
    ASSERT_NE(loop, nullptr);
    if (c.logical) {
      statement_record* s = loop_body(loop).front();
      statement_record* if_stmt = nullptr;
      stmt_enclose_in_if(s, s, expr_make_op(expr_make_int_constant(1), op_gt, expr_make_int_constant(0)), s->line,
                         if_stmt);
    }
    const std::vector<std::string> source = flows();
    as_where(c.logical);
    EXPECT_NE(flows(), source);
    stmtconv_serialize_vector_statements(0, loop);
    EXPECT_EQ(flows(), source);
    EXPECT_IR_CONSISTENT();
  }
}

// The WHERE stack grows with the nesting; an end or an OTHERWISE with no open WHERE stops the run.
TEST_F(stmtconv_test, WhereStack) {
  std::string body = "for (i = 0; i < n; i++) ";
  for (int d = 0; d < 30; ++d) body += "if (b[i] > " + std::to_string(d) + ") { s = " + std::to_string(d) + "; ";
  for (int d = 0; d < 30; ++d) body += "} ";
  block_record* loop = parse_loop(function_with(body));
  ASSERT_NE(loop, nullptr);
  const std::vector<std::string> source = flows();
  as_where(false);
  stmtconv_serialize_vector_statements(0, loop);
  EXPECT_EQ(flows(), source);
  struct stop_case {
    const char* name;
    int32_t kind;
  };
  for (const stop_case& c : {stop_case{"END WHERE", stmt_kind_end_where}, stop_case{"OTHERWISE", stmt_kind_otherwise},
                             stop_case{"end of a logical WHERE", stmt_kind_end_logical_where}}) {
    SCOPED_TRACE(c.name);
    block_record* l = parse_loop(function_with("for (i = 0; i < n; i++) { a[i] = 1; s = 2; }"));
    ASSERT_NE(l, nullptr);
    const child_result r = run_in_child([&] {
      loop_body(l)[1]->type_of_statement = c.kind;
      stmtconv_serialize_vector_statements(0, l);
    });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("End where with no Where"), std::string::npos) << r.err;
  }
}

// With the rewrite flag, statements that are rewritten or new are simplified; others stay.
TEST_F(stmtconv_test, RewrittenStatementsAreSimplified) {
  block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) { s = i + 0; a[i] = i + 0; }"));
  ASSERT_NE(loop, nullptr);
  std::vector<statement_record*> body = loop_body(loop);
  body[0]->stmt_flags |= stmt_flag_restructured;
  const std::string untouched = named_expression(body[1]->stmt_expression);
  stmtconv_serialize_vector_statements(1, loop);
  EXPECT_EQ(named_expression(body[0]->stmt_expression), "(184 s= i)");
  EXPECT_EQ(named_expression(body[1]->stmt_expression), untouched);
}

// A kind-6 loop: a serial DO loop by the back end's conversion (only with the serializer set up),
// or a vector-form loop by the uncalled opposite conversion.
TEST_F(stmtconv_test, ReductionLoops) {
  for (const bool to_vector : {false, true}) {
    SCOPED_TRACE(to_vector ? "into vector form" : "into a DO loop");
    block_record* loop = parse_loop(function_with("for (i = 0; i < n; i++) s = s + a[i];\n    s = 1;"));
    ASSERT_NE(loop, nullptr);
    engine_mark_reduction_loop(loop);
    statement_record* st = loop_body(loop).front();
    expression_node* v = st->stmt_expression->right_node();
    v->set_right_node(reduction_node(op_reduction, loop, intrinsic(serial_code_sum, {v->right_node()}, 14)));
    const child_result unset = run_in_child([&] {
      serial_clear_initialised();
      if (to_vector)
        stmtconv_do_to_forall(loop, 0);
      else
        serial_convert_vector_block(loop);
    });
    EXPECT_NE(unset.err.find("serialize_utilities is not all"), std::string::npos) << unset.err;
    serial_init();
    const std::vector<int32_t> header_succs = flow_succ_numbers(loop->block_first);
    if (to_vector) {
      stmtconv_do_to_forall(loop, 0);
      EXPECT_EQ(loop->block_kind, block_kind_forall);
      EXPECT_EQ(loop->block_first->type_of_statement, stmt_kind_forall2);
      EXPECT_EQ(loop->block_last->type_of_statement, stmt_kind_end_forall);
      EXPECT_EQ(flow_succ_numbers(loop->block_first), std::vector<int32_t>{header_succs[0]});
      EXPECT_EQ(flow_succ_numbers(loop->block_last), std::vector<int32_t>{header_succs[1]});
      // Back to a DO loop with the DO flow.
      stmtconv_forall_to_do(loop);
    } else {
      serial_convert_vector_block(loop);
    }
    EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
    EXPECT_EQ(loop->block_first->type_of_statement, stmt_kind_do);
    EXPECT_EQ(flow_succ_numbers(loop->block_first), header_succs);
    EXPECT_EQ(named_expression(st->stmt_expression), "(184 s= (11 s (54 a i)))");
    EXPECT_IR_CONSISTENT();
  }
}

// Collapsing (no caller in the kernel): two tightly nested vector loops become one vector-form
// loop over both indices.
TEST_F(stmtconv_test, CollapsingNestedVectorLoops) {
  std::vector<block_record*> loops =
      parse_loops(function_with("for (i = 0; i < n; i++) for (j = 0; j < 10; j++) a[i * 10 + j] = i + j;"));
  ASSERT_EQ(loops.size(), 2u);
  engine_mark_vector(loops[1]);
  engine_mark_vector(loops[0]);
  EXPECT_EQ(stmtconv_find_collapsible_chain(loops[0]), loops[1]);
  EXPECT_TRUE(stmtconv_chain_has_vector_form(loops[0], loops[1]));
  serial_init();
  stmtconv_collapse_loops(loops[0], loops[1], current_unit_globals.root_block, 0);
  EXPECT_EQ(loops[0]->block_inner, nullptr);
  EXPECT_EQ(loops[0]->block_kind, block_kind_forall);
  int32_t indices = 0;
  for (const expression_node* c = loops[0]->block_first->stmt_expression; c != nullptr; c = c->right_node())
    indices += c->type_of_operation == op_do_index ? 1 : 0;
  EXPECT_EQ(indices, 2);
  EXPECT_EQ(loop_body(loops[0]).size(), 1u) << ir_dump();
  EXPECT_IR_CONSISTENT();
}

// The loop-end repair (no caller in the kernel): every serial DO loop's end gets a label; without
// the module set up the run stops.
TEST_F(stmtconv_test, LoopEndsGetLabels) {
  std::vector<block_record*> loops =
      parse_loops(function_with("for (i = 0; i < n; i++) for (j = 0; j < 10; j++) a[j] = i;"));
  ASSERT_EQ(loops.size(), 2u);
  const child_result unset = run_in_child([] { stmtconv_parloop_pass(); });
  EXPECT_NE(unset.err.find("statement_conversion is not al"), std::string::npos) << unset.err;
  stmtconv_init();
  stmtconv_parloop_pass();
  for (block_record* loop : loops) {
    EXPECT_NE(loop->block_last->label, 0);
    EXPECT_EQ(sym_fetch(loop->block_last->label)->symbol_class, sym_class_label);
  }
}

}  // namespace
}  // namespace lor::test
