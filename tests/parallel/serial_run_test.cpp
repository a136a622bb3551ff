// Loops of parsed C marked concurrent, vector or vector with reduction nodes as the loop engines
// mark them, their reductions in the engines' forms, made serial again by the serialization pass
// (or the back end's conversion of kind-6 loops), printed, compiled and run: the program prints
// what the source (or the reference program the reduction form stands for) prints with cc.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/switch_block.hpp"
#include "parallel/engine_forms.hpp"
#include "parallel/serial.hpp"
#include "parallel/serial_loops.hpp"
#include "parallel/stmtconv.hpp"
#include "restructure/finish_run_support.hpp"
#include "scalar/iftointrinsic.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

// The form steers a case end to end: it chooses the function's name prefix, unit_form reads it
// back from that prefix during parsing, and it selects both how the loops are marked and which
// conversion makes them serial again.
enum class engine_form { concurrent, vector, reduction_loop };

// One row gives one function in each of the two programs. The name is also pasted into a printf
// string literal of the generated main, so it must not hold a quote or a backslash.
struct run_case {
  const char* name;
  engine_form form;
  const char* body;       // the function work(), over the prelude's data
  // Needed where the body calls a REDUCE_ function: the prelude only declares those, so the
  // reference spells the same update out as an IF with assignments.
  const char* reference;  // the program the reduction form stands for; nil: the body itself
};

// The extremes repeat on purpose of the location cases: 9 stands at indices 2, 4, 7 and 12 of a,
// and -7 at 1, 5, 9 and 15. A strict comparison going up therefore keeps location 2, while one
// that accepts equality ends at 12, so mixing up the first and last forms changes the output.
const char* const run_prelude =
    "int printf(const char *, ...);\n"
    "int REDUCE_385(); int REDUCE_386(); int REDUCE_391(); int REDUCE_392(); int REDUCE_367(); int REDUCE_ABSENT;\n"
    "int a[16] = {3, -7, 9, 2, 9, -7, 0, 9, 4, -7, 5, 1, 9, -2, 8, -7};\n"
    "int b[16] = {1, 0, 2, 1, 0, 0, 1, 3, 0, 1, 1, 0, 2, 0, 1, 1};\n"
    "double d[16] = {0.5, 1.5, 2.0, 1.0, 0.25, 3.0, 1.0, 0.5, 2.0, 1.0, 1.0, 0.5, 4.0, 1.0, 1.0, 2.0};\n";

// A row's position gives its function's number, counted from 1. The text must have "work(" first
// in the definition, because only the first occurrence is renamed. The first words of the last
// row's name are searched for in the output at the end of the test.
const run_case run_cases[] = {
    {"sum, product and a real product", engine_form::concurrent,
     "void work(int n) { int i, s = 0, p = 1; double q = 1.0;\n"
     "  for (i = 0; i < n; i++) { s = s + a[i]; p = p * (b[i] + 1); q = q * d[i]; }\n"
     "  printf(\"%d %d %g\\n\", s, p, q); }\n",
     nullptr},
    {"logical and, logical or", engine_form::concurrent,
     "void work(int n) { int i, all = 1, any = 0;\n"
     "  for (i = 0; i < n; i++) { all = all && a[i] < 10; any = any || a[i] == 8; }\n"
     "  printf(\"%d %d\\n\", all, any); }\n",
     nullptr},
    {"MAX and MIN from guarded updates", engine_form::concurrent,
     "void work(int n) { int i, hi = -100, lo = 100;\n"
     "  for (i = 0; i < n; i++) { if (a[i] > hi) hi = a[i]; if (a[i] < lo) lo = a[i]; }\n"
     "  printf(\"%d %d\\n\", hi, lo); }\n",
     nullptr},
    {"maximum with its first location, step 1", engine_form::concurrent,
     "void work(int n) { int i, m = -100, k = -1;\n"
     "  for (i = 0; i < n; i++) m = REDUCE_385(m, a[i], k, i);\n"
     "  printf(\"%d %d\\n\", m, k); }\n",
     "void work(int n) { int i, m = -100, k = -1;\n"
     "  for (i = 0; i < n; i++) if (m < a[i]) { m = a[i]; k = i; }\n"
     "  printf(\"%d %d\\n\", m, k); }\n"},
    {"maximum with its last location, step 1", engine_form::concurrent,
     "void work(int n) { int i, m = -100, k = -1;\n"
     "  for (i = 0; i < n; i++) m = REDUCE_386(m, a[i], k, i);\n"
     "  printf(\"%d %d\\n\", m, k); }\n",
     "void work(int n) { int i, m = -100, k = -1;\n"
     "  for (i = 0; i < n; i++) if (m <= a[i]) { m = a[i]; k = i; }\n"
     "  printf(\"%d %d\\n\", m, k); }\n"},
    {"minimum with its first and last location, step -1", engine_form::concurrent,
     "void work(int n) { int i, m = 100, k = -1, m2 = 100, k2 = -1;\n"
     "  for (i = n - 1; i >= 0; i--) { m = REDUCE_391(m, a[i], k, i); m2 = REDUCE_392(m2, a[i], k2, i); }\n"
     "  printf(\"%d %d %d %d\\n\", m, k, m2, k2); }\n",
     "void work(int n) { int i, m = 100, k = -1, m2 = 100, k2 = -1;\n"
     "  for (i = n - 1; i >= 0; i--) { if (m > a[i]) { m = a[i]; k = i; } if (m2 >= a[i]) { m2 = a[i]; k2 = i; } }\n"
     "  printf(\"%d %d %d %d\\n\", m, k, m2, k2); }\n"},
    {"maximum by location only: the current value is the element at the location", engine_form::concurrent,
     "void work(int n) { int i, k = 0;\n"
     "  for (i = 0; i < n; i++) k = REDUCE_385(REDUCE_ABSENT, a[i], k, i);\n"
     "  printf(\"%d\\n\", k); }\n",
     "void work(int n) { int i, k = 0;\n"
     "  for (i = 0; i < n; i++) if (a[k] < a[i]) k = i;\n"
     "  printf(\"%d\\n\", k); }\n"},
    {"a conditional assignment of two values", engine_form::concurrent,
     "void work(int n) { int i, x = 0, y = 0;\n"
     "  for (i = 0; i < n; i++) x = REDUCE_367(b[i] > 1, x, a[i], y, i);\n"
     "  printf(\"%d %d\\n\", x, y); }\n",
     "void work(int n) { int i, x = 0, y = 0;\n"
     "  for (i = 0; i < n; i++) if (b[i] > 1) { x = a[i]; y = i; }\n"
     "  printf(\"%d %d\\n\", x, y); }\n"},
    {"a nest of concurrent loops with an inner sum and an IF", engine_form::concurrent,
     "void work(int n) { int i, j, t, c[4][4];\n"
     "  for (i = 0; i < 4; i++) { t = 0; for (j = 0; j < 4; j++) { t = t + a[4 * i + j]; if (b[4 * i + j] > 0) c[i][j] = t; else c[i][j] = -t; } }\n"
     "  for (i = 0; i < 4; i++) printf(\"%d %d %d %d\\n\", c[i][0], c[i][1], c[i][2], c[i][3]); }\n",
     nullptr},
    {"vector-form loops", engine_form::vector,
     "void work(int n) { int i, c[16];\n"
     "  for (i = 0; i < n; i++) c[i] = a[i] * 2 + b[i];\n"
     "  for (i = n - 1; i >= 0; i = i - 2) c[i] = c[i] - 1;\n"
     "  for (i = 0; i < n; i++) c[0] = c[0] + a[i];\n"
     "  for (i = 0; i < n; i++) printf(\"%d \", c[i]); printf(\"\\n\"); }\n",
     nullptr},
    {"vector loops with reduction nodes: sum, product, dot, logical or and and, maximum", engine_form::reduction_loop,
     "void work(int n) { int i, s = 0, p = 1, t = 0, any = 0, all = 1, m = -100;\n"
     "  for (i = 0; i < n; i++) s = s + a[i];\n"
     "  for (i = 0; i < n; i++) p = p * (b[i] + 1);\n"
     "  for (i = 0; i < n; i++) t = t + a[i] * b[i];\n"
     "  for (i = 0; i < n; i++) any = any || a[i] == 4;\n"
     "  for (i = 0; i < n; i++) all = all && a[i] != 0;\n"
     "  for (i = 0; i < n; i++) if (a[i] > m) m = a[i];\n"
     "  printf(\"%d %d %d %d %d %d\\n\", s, p, t, any, all, m); }\n",
     nullptr},
};

// In a kind-6 loop: x = x op e becomes x = x op REDUCE(intrinsic(e)), MAX(m, e) becomes
// MAX(m, REDUCE(469(e))); a product term a * b of a sum becomes a dot product.
void kind6_reductions(block_record* loop) {
  for (statement_record* s : loop_body(loop)) {
    expression_node* e = s->stmt_expression;
    // Other statements, such as an IF or the loop's own bounds, carry no update to rewrite.
    if (s->type_of_statement != stmt_kind_assignment || e == nullptr || e->type_of_operation != op_assign) continue;
    expression_node* v = e->right_node();
    // The reduction's result takes the type of the variable it is assigned to.
    const int32_t type = e->left_node()->type;
    switch (v->type_of_operation) {
      case op_add: {
        // The accumulator is taken to be the left operand, as in s = s + a[i]; the right operand
        // is the contribution that gets wrapped.
        expression_node* r = v->right_node();
        if (r->type_of_operation == op_multiply) {
          expression_node* x = r->left_node();
          expression_node* y = r->right_node();
          // Both factors live on as arguments of the new call, so they are unlinked before the
          // product node is disposed of.
          r->set_left_node(nullptr);
          r->set_right_node(nullptr);
          expr_dispose(r);
          // For t = t + a[i] * b[i] the value becomes t + REDUCE(174(a[i], b[i])): the
          // multiplication is now part of the intrinsic.
          v->set_right_node(reduction_node(op_reduction, loop, intrinsic(174, {x, y}, type)));
        } else {
          v->set_right_node(reduction_node(op_reduction, loop, intrinsic(638, {r}, type)));
        }
        break;
      }
      // For p = p * (b[i] + 1) the whole factor b[i] + 1 becomes the single argument, and the
      // outer multiplication by p stays.
      case op_multiply: v->set_right_node(reduction_node(op_reduction, loop, intrinsic(520, {v->right_node()}, type))); break;
      case op_or: v->set_right_node(reduction_node(op_reduction, loop, intrinsic(35, {v->right_node()}, type))); break;
      case op_and: v->set_right_node(reduction_node(op_reduction, loop, intrinsic(22, {v->right_node()}, type))); break;
      // The arguments hang on a chain of cells, each with its value on the left and the next cell
      // on the right. For MAX(m, a[i]) the second cell holds a[i]; only its left side is replaced,
      // so the chain and the first argument m stay intact.
      case op_intrinsic_call: {
        expression_node* second = v->right_node()->right_node();
        second->set_left_node(reduction_node(op_reduction, loop, intrinsic(469, {second->left_node()}, type)));
        break;
      }
      // An assignment with another kind of value is left as it was parsed.
      default: break;
    }
  }
}

// The function of the case: work() renamed after the case's form and number.
std::string case_function(const std::string& body, engine_form form, int k) {
  // These prefixes must match the ones unit_form tests for.
  const char* prefix = form == engine_form::concurrent ? "conc_" : form == engine_form::vector ? "vect_" : "redl_";
  std::string name = prefix + std::to_string(k);
  std::string out = body;
  const std::size_t at = out.find("work(");
  // Four characters are replaced, so the parenthesis stays: "work(int n)" of the eleventh case
  // becomes "redl_11(int n)", and the call "work(16);" becomes "redl_11(16);".
  out.replace(at, 4, name);
  return out;
}

// The form of the unit being parsed, from its function's name.
engine_form unit_form(bool& marked) {
  const std::string unit = unit_function_name();
  marked = true;
  if (unit.rfind("vect_", 0) == 0) return engine_form::vector;
  if (unit.rfind("redl_", 0) == 0) return engine_form::reduction_loop;
  // A function without one of the three prefixes, such as main, sets marked to false, and the form
  // returned for it has no meaning.
  marked = unit.rfind("conc_", 0) == 0;
  return engine_form::concurrent;
}

// The fixture supplies the parse and print round trip and the directory for the compiled programs;
// this class adds the marking and the serialization in between.
class serial_run_test : public parse_print_fixture {
 protected:
  std::string serialized(const std::string& text) {
    return parse_pass_print(text, [] {
      bool marked = false;
      const engine_form form = unit_form(marked);
      // The generated main is printed without being marked or converted.
      if (!marked) return;
      // Runs before the loops are marked, so that a guarded update such as if (a[i] > m) m = a[i]
      // is already a MAX call when the reductions are looked for.
      iftointrinsic_phase();
      std::vector<block_record*> loops = unit_do_loops();
      for (block_record* loop : loops) {
        if (form == engine_form::reduction_loop) {
          engine_mark_reduction_loop(loop);
          kind6_reductions(loop);
        } else {
          // The reductions are put into call form first, and the loop is marked afterwards; the
          // vector form then only changes the operation code of those nodes.
          engine_concurrent_reductions(loop);
          // The vector form's reductions are vector reduction nodes (217).
          if (form == engine_form::vector)
            for (statement_record* s : loop_body(loop))
              if (s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_assign &&
                  s->stmt_expression->right_node()->type_of_operation == op_c_reduction)
                s->stmt_expression->right_node()->type_of_operation = op_v_reduction;
          if (form == engine_form::concurrent)
            engine_mark_concurrent(loop);
          else
            engine_mark_vector(loop);
        }
      }
      // Kind-6 loops take the back end's path, which needs serial_init once before the first
      // conversion. The other two forms go through the pass.
      if (form == engine_form::reduction_loop) {
        serial_init();
        for (block_record* loop : loops) serial_convert_vector_block(loop);
      } else {
        // Argument 1 is needed for the concurrent cases, since with 0 the pass leaves concurrent
        // loops as they are.
        par_serialize_loop_forms(1);
      }
      EXPECT_IR_CONSISTENT();
      // Walks the whole unit and not just the collected loops, so a parallel loop statement left
      // anywhere in it fails the test.
      for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
        EXPECT_TRUE(s->type_of_statement != stmt_kind_doall && s->type_of_statement != stmt_kind_forall2 &&
                    s->type_of_statement != stmt_kind_do_reduction) << ir_dump();
    });
  }
};

// One program holds every case (one compile for the serialized program, one for the reference).
TEST_F(serial_run_test, SerializedLoopsPrintWhatTheSourcePrints) {
  // Both programs start from the same prelude and end with the same main, so their outputs can be
  // compared as whole strings.
  std::string source = run_prelude;
  std::string reference = run_prelude;
  std::string calls;
  int k = 0;
  for (const run_case& c : run_cases) {
    ++k;
    source += case_function(c.body, c.form, k);
    // The reference function gets the same prefix and number as the serialized one, which lets one
    // list of calls serve both programs.
    reference += case_function(c.reference != nullptr ? c.reference : c.body, c.form, k);
    // Each result line starts with its case's name, so a difference in the output points to the
    // case.
    calls += "  printf(\"%s: \", \"" + std::string(c.name) + "\"); " +
             case_function("work(16);", c.form, k) + "\n";
  }
  const std::string main_text = "int main(void) {\n" + calls + "  return 0; }\n";
  const std::string printed = serialized(source + main_text);
  // The search is case-sensitive, so the lower-case "reduction" in the case names printed by main
  // does not match.
  EXPECT_EQ(printed.find("REDUCTION"), std::string::npos) << printed;
  // The declaration of a follows the REDUCE_ declarations in the prelude, so its position divides
  // those permitted mentions from the functions after it.
  const std::size_t work_at = printed.find("a[16]");
  ASSERT_NE(work_at, std::string::npos) << printed;
  EXPECT_EQ(printed.find("REDUCE_", printed.find("int main")), std::string::npos) << printed;
  // Visits each remaining mention in turn: the prelude's declarations lie before the array, and a
  // call left in a work function would lie after it.
  for (std::size_t at = printed.find("REDUCE_"); at != std::string::npos; at = printed.find("REDUCE_", at + 1))
    EXPECT_LT(at, work_at) << "a reduction call is left in\n" << printed;
  // The reference text is compiled as written, without passing through the parser and printer, so
  // it gives an independent result.
  const child_result expected = compile_and_run_c(dir_, "reference", reference + main_text);
  const child_result got = compile_and_run_c(dir_, "serialized", printed);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, expected.out) << printed;
  // Equal outputs would prove nothing if both were empty; finding the last case's name shows that
  // the reference program ran as far as that case.
  EXPECT_NE(expected.out.find("vector loops with reduction nodes"), std::string::npos) << expected.out;
}

}  // namespace
}  // namespace lor::test
