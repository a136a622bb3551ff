// Substitution of the front end's compiler temporaries, on small C functions parsed in-process:
// the statements of the function before and after the pass, as C-like text, with the IR checker
// after the pass. Where the C front end makes no temporary of the form a case needs, a local
// variable of the function is marked as one (the temporaries' flag bit), which is exactly what
// makes a symbol a candidate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/temp_substitution.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "parser_test_support.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

std::string spelling_of(int32_t symbol) {
  char buffer[256];
  int32_t length = 0;
  sym_name(symbol, buffer, static_cast<int32_t>(sizeof buffer), length);
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

int32_t symbol_spelled(const std::string& name) {
  for (int32_t n = sym_count(); n >= 1; --n)
    if (spelling_of(n) == name) return n;
  return 0;
}

std::string type_text(const c_type_node* chain) {
  static const char* const kinds[] = {"char",  "short",  "int",  "long", "long long", "float",
                                      "double", "long double", "bitfield", "void", "struct", "union",
                                      "enum", "array", "function", "pointer"};
  if (chain == nullptr) return "?";
  std::string out = (chain->qualifiers & ctype_qualifier_unsigned) != 0 ? "unsigned " : "";
  return out + (chain->kind < 16 ? kinds[chain->kind] : "?");
}

std::string text_of(const expression_node* e) {
  if (e == nullptr) return "nil";
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return spelling_of(e->right.value());
  if (op == op_constant) return std::to_string(e->left.value());
  auto binary = [&](const char* sign) {
    return "(" + text_of(e->left.node()) + " " + sign + " " + text_of(e->right.node()) + ")";
  };
  switch (op) {
    case op_cast: return "(" + type_text(e->left.ctype()) + ")" + text_of(e->right.node());
    case op_add: return binary("+");
    case op_subtract: return binary("-");
    case op_multiply: return binary("*");
    case op_divide: return binary("/");
    case op_eq: return binary("==");
    case op_gt: return binary(">");
    case op_deref: return "*" + text_of(e->right.node());
    case op_address: return "&" + text_of(e->right.node());
    case op_paren: return "(" + text_of(e->right.node()) + ")";
    case op_member: return text_of(e->left.node()) + "." + text_of(e->right.node());
    case op_subscript: return text_of(e->left.node()) + "[" + text_of(e->right.node()) + "]";
    case op_list: {
      std::string out = text_of(e->left.node());
      for (const expression_node* c = e->right.node(); c != nullptr && c->type_of_operation == op_list;
           c = c->right.node())
        out += ", " + text_of(c->left.node());
      return out;
    }
    case op_call:
    case op_function_call: return text_of(e->left.node()) + "(" + (e->right.is_set() ? text_of(e->right.node()) : "") + ")";
    case op_assign: return text_of(e->left.node()) + " = " + text_of(e->right.node());
    default: return "(op " + std::to_string(op) + ")";
  }
}

// The function's statements between its heading and its end, one a line.
std::string statements_text() {
  std::string out;
  bool inside = false;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (kind == stmt_kind_function_heading) {
      inside = true;
      continue;
    }
    if (kind == stmt_kind_end) break;
    if (!inside) continue;
    switch (kind) {
      case stmt_kind_assignment: out += text_of(s->stmt_expression); break;
      case stmt_kind_call: out += "call " + text_of(s->stmt_expression); break;
      case stmt_kind_block_if: out += "if " + text_of(s->stmt_expression); break;
      case stmt_kind_end_if: out += "endif"; break;
      case stmt_kind_bracket_open: out += "{"; break;
      case stmt_kind_bracket_close: out += "}"; break;
      default: out += ir_kind_name(kind); break;
    }
    out += "\n";
  }
  return out;
}

class temp_substitution_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
  }

  // Parses the function, marks the named locals as temporaries and returns the statements.
  std::string parse(const std::string& text, const std::vector<std::string>& temporaries = {}) {
    parser_start_clean();
    SetUp();
    parse_first_unit(text);
    EXPECT_EQ(errors(), "") << text;
    for (const std::string& name : temporaries) {
      const int32_t symbol = symbol_spelled(name);
      EXPECT_NE(symbol, 0) << name;
      if (symbol != 0) sym_fetch(symbol)->flags |= flag_value_is_expression;
    }
    EXPECT_IR_CONSISTENT();
    return statements_text();
  }

  // Runs the pass; the IR checker must pass after it.
  std::string substitute() {
    temp_substitution_analyze_unit();
    EXPECT_IR_CONSISTENT();
    return statements_text();
  }

  // Takes the bracket statements (kinds 188 and 189, outside the flow graph) out of the unit.
  static void drop_brackets() {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr;) {
      statement_record* next = s->lexical_succ;
      if (s->type_of_statement == stmt_kind_bracket_open ||
          s->type_of_statement == stmt_kind_bracket_close) delete_statement(s);
      s = next;
    }
    EXPECT_IR_CONSISTENT();
  }

  static bool eliminated(const std::string& name) {
    const int32_t symbol = symbol_spelled(name);
    return symbol != 0 && (sym_fetch(symbol)->cflags & cflag_tag_unnamed) != 0;
  }
};

struct substitution_case {
  const char* what;
  const char* body;        // the body of void g(int a, int b, int c) after the declarations
  const char* temporaries;  // the locals marked as temporaries, blank-separated
  const char* after;        // the statements after the pass
};

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

TEST_F(temp_substitution_test, TemporariesAreSubstitutedWhereTheirValueArrivesUnchanged) {
  const substitution_case cases[] = {
      {"a single use", "t = a + b; x = t * 2;", "t", "x = ((a + b) * 2)\n"},
      {"a call read twice stays", "t = f(a); x = t + t;", "t", "t = f(a)\nx = (t + t)\n"},
      {"a variable read twice goes", "t = a; x = t + t;", "t", "x = (a + a)\n"},
      {"a call read by two statements stays", "t = f(a); x = t; y = t;", "t", "t = f(a)\nx = t\ny = t\n"},
      {"a variable read by two statements goes", "t = a; x = t; y = t;", "t", "x = a\ny = a\n"},
      // The middle statement conflicts with the definition but not with the use: it moves after it.
      {"the move case", "t = a; a = 0; x = t;", "t", "x = a\na = 0\n"},
      {"a statement that cannot pass the use", "t = a; a = 0; x = t + a;", "t", "t = a\na = 0\nx = (t + a)\n"},
      {"read outside its run", "t = a; x = t; if (b) y = t;", "t", "t = a\nx = t\nif b\ny = t\nendif\n"},
      {"assigned twice", "t = a; t = b; x = t;", "t", "t = a\nt = b\nx = t\n"},
      {"a run of one", "t = a; if (b) x = t;", "t", "t = a\nif b\nx = t\nendif\n"},
      {"never read", "t = a + b; x = c;", "t", "x = c\n"},
      {"a chain of temporaries", "t = a; u = t + 1; x = u * 2;", "t u", "x = ((a + 1) * 2)\n"},
      // The reader also assigns what the value reads: substituted, a would be read after it changed.
      {"a reader that assigns the value's variable", "t = a; a = t + 1; x = t;", "t",
       "t = a\na = (t + 1)\nx = t\n"},
      // The value reaches y through u, so a = 5 must go after y as well.
      {"a value that travels through a second temporary", "t = a; u = t; x = t; a = 5; y = u;", "t u",
       "x = a\ny = a\na = 5\n"},
      // a = 5 cannot pass y, which reads u, whose value becomes t's value: t stays.
      {"a statement that would have to pass a changing reader", "t = a; u = t; a = 5; y = u + a; x = t;",
       "t u", "t = a\na = 5\ny = (t + a)\nx = t\n"},
      {"a reader in the way", "t = a; a = 5; y = t + a; x = t;", "t", "t = a\na = 5\ny = (t + a)\nx = t\n"},
      // Calls keep their order: f(a) may not pass g(b); x, whose address is never taken, moves up.
      {"two calls", "t = f(a); y = g(b); x = t;", "t", "x = f(a)\ny = g(b)\n"},
      {"a temporary whose storage is assigned through a member", "s = r; s.m = a; x = s.m;", "s",
       "s = r\ns.m = a\nx = s.m\n"},
  };
  for (const substitution_case& c : cases) {
    SCOPED_TRACE(c.what);
    parse(std::string("struct S { int m; } r; int f(int); int g(int);\n"
                      "void h(int a, int b, int c) { int t, u, x, y; struct S s; ") +
              c.body + " }\n",
          words(c.temporaries));
    EXPECT_EQ(substitute(), c.after);
  }
}

TEST_F(temp_substitution_test, SubstitutedTemporariesAreMarkedAndTheirAssignmentsDeleted) {
  parse("void h(int a, int b) { int t, u, x; t = a + b; u = a; x = t * 2; x = u + u; u = b; }\n", {"t", "u"});
  const int32_t statements = current_unit_globals.statement_count;
  EXPECT_EQ(substitute(), "u = a\nx = ((a + b) * 2)\nx = (u + u)\nu = b\n");
  EXPECT_TRUE(eliminated("t"));
  EXPECT_FALSE(eliminated("u"));  // assigned twice
  EXPECT_EQ(current_unit_globals.statement_count, statements);
}

TEST_F(temp_substitution_test, TheMovedStatementFollowsTheUseInTheFlowGraph) {
  parse("void h(int a) { int t, x; t = a; a = 0; x = t; }\n", {"t"});
  EXPECT_EQ(substitute(), "x = a\na = 0\n");
  const statement_record* use = nullptr;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment && use == nullptr) use = s;
  ASSERT_NE(use, nullptr);
  ASSERT_EQ(use->flow_succ_count, 1);
  const statement_record* moved = use->flow_succs[0];
  EXPECT_EQ(moved, use->lexical_succ);
  EXPECT_EQ(text_of(moved->stmt_expression), "a = 0");
  ASSERT_EQ(moved->flow_succ_count, 1);
  EXPECT_EQ(moved->flow_succs[0]->type_of_statement, stmt_kind_end);
}

TEST_F(temp_substitution_test, TheFrontEndsOwnTemporaries) {
  const substitution_case cases[] = {
      {"a call saved before another call", "x = f(a) + f(b);", "", "{\nx = (f(a) + f(b))\n}\n"},
      {"calls inside calls", "x = f(f(a));", "", "{\nx = f(f(a))\n}\n"},
      // p's address is never taken, so no store through p changes p: the read moves before the
      // increment.
      {"a post-increment through a pointer", "x = *p++;", "", "{\nx = *p\np = (p + 1)\n}\n"},
      {"a volatile read", "x = v + v;", "", "{\nx = (v + v)\n}\n"},
      // The call may change what the statement reads through p: the call stays first.
      {"a call beside a read it may change", "*p += f(a);", "", "{\n_Lii1 = f(a)\n*p = (*p + _Lii1)\n}\n"},
  };
  for (const substitution_case& c : cases) {
    SCOPED_TRACE(c.what);
    parse(std::string("int f(int); volatile int v; void h(int a, int b, int *p) { int x; ") + c.body + " }\n");
    EXPECT_EQ(substitute(), c.after);
  }
}

TEST_F(temp_substitution_test, ACastToTheTemporarysTypeKeepsItsConversion) {
  const substitution_case cases[] = {
      // The value is an int; the temporary keeps only its low eight bits.
      {"unsigned char from int", "t = a + b; x = t + 1;", "t", "x = ((unsigned char)(a + b) + 1)\n"},
      // A long temporary of an int value in a long context: the conversion happens anyway.
      {"long from int in a long sum", "l = a + b; m = l + m;", "l", "m = ((a + b) + m)\n"},
      // Signedness differs: no shortcut even where the sizes would allow it.
      {"unsigned long from int", "ul = a; m = ul / 2;", "ul", "m = ((unsigned long)a / 2)\n"},
  };
  for (const substitution_case& c : cases) {
    SCOPED_TRACE(c.what);
    parse(std::string("void h(int a, int b) { unsigned char t; long l, m; unsigned long ul; int x; ") + c.body +
              " }\n",
          words(c.temporaries));
    EXPECT_EQ(substitute(), c.after);
  }
}

// Values that read a volatile object, call a builtin or name a string literal count as calls.
TEST_F(temp_substitution_test, VolatileReadsBuiltinCallsAndStringsAreNeitherCopiedNorReordered) {
  const substitution_case cases[] = {
      // The front end reads v into its own temporary first: _Lii1 = v; t = _Lii1. A value that
      // reads a volatile object does not travel through a second temporary; t's value does.
      {"a volatile read used twice", "t = v; x = t + t;", "t", "_Lii1 = v\nx = (_Lii1 + _Lii1)\n"},
      {"a volatile read used once", "t = v; x = t;", "t", "_Lii1 = v\nx = _Lii1\n"},
      // The two reads keep their order; t, whose address is never taken, is substituted.
      {"two volatile reads", "t = v; y = w; x = t;", "t", "_Lii1 = v\ny = w\nx = _Lii1\n"},
      {"a builtin call used twice", "t = __builtin_va_arg(ap, int); x = t + t;", "t",
       "t = __builtin_va_arg(ap, (int)nil)\nx = (t + t)\n"},
      // The two calls keep their order: x takes the first value.
      {"two builtin calls", "t = __builtin_va_arg(ap, int); y = __builtin_va_arg(ap, int); x = t;", "t",
       "x = __builtin_va_arg(ap, (int)nil)\ny = __builtin_va_arg(ap, (int)nil)\n"},
      {"a string used twice", "s = \"abc\"; x = s == s;", "s", "s = \"abc\"\nx = (s == s)\n"},
      {"a string used once", "s = \"abc\"; p = s;", "s", "p = \"abc\"\n"},
  };
  for (const substitution_case& c : cases) {
    SCOPED_TRACE(c.what);
    parse(std::string("volatile int v, w; void h(int n, ...) { __builtin_va_list ap; int t, x, y; char *s, *p; ") +
              c.body + " }\n",
          words(c.temporaries));
    // The front end brackets a statement that reads a volatile object; without the brackets the
    // statements form one run.
    drop_brackets();
    EXPECT_EQ(substitute(), c.after);
  }
}

TEST_F(temp_substitution_test, TheBuiltinCallFormCountsAsACall) {
  parse("int g(int); void h(int a) { int t, x; t = g(a); x = t + t; }\n", {"t"});
  // Turn the call into the builtin call form.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression->right.node()->type_of_operation == op_call)
      s->stmt_expression->right.node()->type_of_operation = op_function_call;
  EXPECT_EQ(substitute(), "t = g(a)\nx = (t + t)\n");
}

// A labelled statement may be reached from elsewhere: no value travels into it, and a labelled
// definition is not deleted.
TEST_F(temp_substitution_test, LabelledStatementsKeepTheirPlace) {
  for (int labelled : {0, 1}) {
    SCOPED_TRACE(labelled);
    parse("void h(int a) { int t, x; t = a; x = t; }\n", {"t"});
    int seen = 0;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment && seen++ == labelled) s->label = symbol_spelled("h");
    EXPECT_EQ(substitute(), "t = a\nx = t\n");
  }
}

TEST_F(temp_substitution_test, AUnitWithoutCandidatesIsLeftUntouched) {
  const std::string before = parse("int f(int); void h(int a) { int t, x; t = a; x = t; x = f(a) + 1; }\n");
  const std::string dump = ir_dump();
  EXPECT_EQ(substitute(), before);
  EXPECT_EQ(ir_dump(), dump);
}

TEST_F(temp_substitution_test, TheQuestionsOutsideARunAnswerConservatively) {
  parse("void h(int a) { int t, x; t = a; x = t; }\n", {"t"});
  EXPECT_TRUE(temp_substitution_statement_blocked(1, 2, false));
  EXPECT_FALSE(temp_substitution_value_substitutable(symbol_spelled("t"), 1));
}

TEST_F(temp_substitution_test, ARunStatementThatIsNotAnAssignmentStopsTheRun) {
  parse("void h(int a) { int t, x; t = a; x = t; }\n", {"t"});
  // The definition becomes a statement of another kind that still holds the assignment.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment) {
      s->type_of_statement = stmt_kind_call;
      break;
    }
  }
  const child_result r = run_in_child([] { temp_substitution_analyze_unit(); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("statement type not handled."), std::string::npos) << r.err;
}

// A long run of temporaries and a long chain of statements to move: no deep recursion.
TEST_F(temp_substitution_test, LongRunsNeedNoDeepRecursion) {
  constexpr int count = 3000;
  std::string decls = "int x";
  std::string body = "t0 = a; ";
  std::vector<std::string> temporaries{"t0"};
  for (int i = 1; i < count; ++i) {
    decls += ", t" + std::to_string(i);
    body += "t" + std::to_string(i) + " = t" + std::to_string(i - 1) + "; ";
    temporaries.push_back("t" + std::to_string(i));
  }
  parse("void h(int a) { " + decls + ", t0; " + body + "x = t" + std::to_string(count - 1) + "; }\n", temporaries);
  EXPECT_EQ(substitute(), "x = a\n");
}

TEST_F(temp_substitution_test, ALongChainOfStatementsToMoveNeedsNoDeepRecursion) {
  constexpr int count = 2000;
  std::string decls = "int t, x, b0";
  std::string body = "t = a; a = 1; b0 = a; ";
  std::string expected = "x = a\na = 1\nb0 = a\n";
  for (int i = 1; i < count; ++i) {
    const std::string b = "b" + std::to_string(i);
    const std::string before = "b" + std::to_string(i - 1);
    decls += ", " + b;
    body += b + " = " + before + "; ";
    expected += b + " = " + before + "\n";
  }
  parse("void h(int a) { " + decls + "; " + body + "x = t; }\n", {"t"});
  EXPECT_EQ(substitute(), expected);
}

}  // namespace
}  // namespace lor::test
