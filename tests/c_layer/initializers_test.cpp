// Initializers of block-scope variables parsed into the IR: the statements that stand in their
// place at the start of the block, the DO loops asked for and made at the end of the unit, and the
// side effects taken out of the initializer expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "c_layer/c_initializers.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "parser_test_support.hpp"
#include "restructure/doloop_kit.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// --- A C-like text of the statements, with the symbols' names. ---

std::string name_of(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return "?";
  std::string buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1, '\0');
  int32_t n = 0;
  sym_name(symbol, buffer.data(), static_cast<int32_t>(buffer.size()), n);
  if (n <= 0) return "#" + std::to_string(symbol);
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// Temporaries are named t1, t2 ... in the order they appear in the text.
class text_printer {
 public:
  // Trees deeper than 50 print as "..." (the long-expression case).
  std::string expr(const expression_node* e) {
    if (e == nullptr) return "<nil>";
    if (depth_ > 50) return "...";
    ++depth_;
    std::string out = node(e);
    --depth_;
    return out;
  }
  std::string node(const expression_node* e) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return symbol(e->right.value());
    switch (op) {
      case op_constant:
        return std::to_string(e->left.value());
      case op_cast:
        return "(cast)" + expr(e->right.node());
      case op_add:
        return expr(e->left.node()) + " + " + expr(e->right.node());
      case op_subtract:
        return expr(e->left.node()) + " - " + expr(e->right.node());
      case op_multiply:
        return expr(e->left.node()) + " * " + expr(e->right.node());
      case op_ne:
        return expr(e->left.node()) + " != " + expr(e->right.node());
      case op_gt:
        return expr(e->left.node()) + " > " + expr(e->right.node());
      case op_not:
        return "!" + expr(e->right.node());
      case op_member:
        return expr(e->left.node()) + "." + expr(e->right.node());
      case op_subscript:
        return expr(e->left.node()) + "[" + expr(e->right.node()) + "]";
      case op_paren:
        return "(" + expr(e->right.node()) + ")";
      case op_call: {
        std::string out = expr(e->left.node()) + "(";
        for (const expression_node* c = e->right.node(); c != nullptr; c = c->right.node())
          out += (c != e->right.node() ? ", " : "") + expr(c->left.node());
        return out + ")";
      }
      case op_list: {
        std::string out;
        for (const expression_node* c = e; c != nullptr; c = c->right.node())
          out += (c != e ? ", " : "") + expr(c->left.node());
        return "{" + out + "}";
      }
      case op_assign:
        return expr(e->left.node()) + " = " + expr(e->right.node());
      default:
        return ir_dump_expression(e);
    }
  }
  std::string symbol(int32_t s) {
    if ((sym_fetch(s)->flags & flag_generated) == 0 || sym_fetch(s)->symbol_class != sym_class_variable)
      return name_of(s);
    for (std::size_t i = 0; i < temps_.size(); ++i)
      if (temps_[i] == s) return "t" + std::to_string(i + 1);
    temps_.push_back(s);
    return "t" + std::to_string(temps_.size());
  }
  // One line per statement between the routine's entry and its END; null statements are left out.
  std::vector<std::string> statements() {
    std::vector<std::string> out;
    bool inside = false;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (k == stmt_kind_function_heading) {
        inside = true;
        continue;
      }
      if (k == stmt_kind_end) break;
      if (!inside || k == stmt_kind_null) continue;
      const expression_node* e = s->stmt_expression;
      switch (k) {
        case stmt_kind_assignment:
          out.push_back(expr(e));
          break;
        case stmt_kind_call:
          out.push_back("call " + expr(e));
          break;
        case stmt_kind_do:
          out.push_back("DO " + expr(e->left.node()) + " = " + expr(e->right.node()->left.node()) + ", " +
                        expr(e->right.node()->right.node()->left.node()));
          break;
        case stmt_kind_enddo:
          out.push_back("ENDDO");
          break;
        case stmt_kind_block_if:
          out.push_back("IF (" + expr(e) + ")");
          break;
        case stmt_kind_logical_if:
          out.push_back("IF1 (" + expr(e) + ")");
          break;
        case stmt_kind_else:
          out.push_back("ELSE");
          break;
        case stmt_kind_end_if:
          out.push_back("ENDIF");
          break;
        case stmt_kind_end_logical_if:
          out.push_back("ENDIF1");
          break;
        default:
          out.push_back(ir_kind_name(k));
          break;
      }
    }
    return out;
  }

 private:
  std::vector<int32_t> temps_;
  int32_t depth_ = 0;
};

int32_t symbol_named(const std::string& name) {
  for (int32_t n = 1; n <= sym_count(); ++n)
    if (name_of(n) == name && sym_fetch(n)->symbol_class == sym_class_variable) return n;
  return 0;
}

class initializers_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
  }
  // Parses the text (one function last); the IR checker must pass. The statements' text.
  std::vector<std::string> lowered(const std::string& text) {
    parse_first_unit(text);
    EXPECT_EQ(errors(), "") << text;
    const std::string check = ir_check();
    EXPECT_EQ(check, "") << text << ir_dump();
    text_printer printer;
    return printer.statements();
  }
};

using lines = std::vector<std::string>;

constexpr const char* prelude =
    "int f(void); void x(void); int j, c, n, *q;\n"
    "struct P { int x, y; };\n"
    "struct P p;\n";

struct block_row {
  const char* body;  // the function's body
  lines expected;    // the statements, x() standing for the block's own
};

TEST_F(initializers_test, BlockInitializersBecomeStatementsAtTheStartOfTheBlock) {
  const block_row rows[] = {
      {"int a = f(), b = a + 1; x();", {"a = f()", "b = a + 1", "call x()"}},
      // Static variables and const ones with a constant keep their initializers.
      {"static int s = 1; x();", {"call x()"}},
      {"const int k = 3; x();", {"call x()"}},
      {"int a[8] = {1, 2}; x();", {"a[0] = 1", "a[1] = 2", "DO t1 = 2, 7", "a[t1] = 0", "ENDDO", "call x()"}},
      // The literal with its terminating zero, then zeros.
      {"char s[10] = \"abc\"; x();",
       {"DO t1 = 0, 3", "s[t1] = #lit[t1]", "ENDDO", "DO t2 = 4, 9", "s[t2] = 0", "ENDDO", "call x()"}},
      // No room for the terminating zero; no zero fill.
      {"char s[3] = \"abc\"; x();", {"DO t1 = 0, 2", "s[t1] = #lit[t1]", "ENDDO", "call x()"}},
      // Room for exactly the terminating zero: the zero-fill range is empty and makes no loop.
      {"char s[4] = \"abc\"; x();", {"DO t1 = 0, 3", "s[t1] = #lit[t1]", "ENDDO", "call x()"}},
      {"char s[] = \"abc\"; int b[] = {1, 2}; x();",
       {"DO t1 = 0, 3", "s[t1] = #lit[t1]", "ENDDO", "b[0] = 1", "b[1] = 2", "call x()"}},
      {"int w[4] = L\"ab\"; x();",
       {"DO t1 = 0, 2", "w[t1] = L#lit[t1]", "ENDDO", "DO t2 = 3, 3", "w[t2] = 0", "ENDDO", "call x()"}},
      {"char s[6] = {\"ab\"}; x();",
       {"DO t1 = 0, 2", "s[t1] = #lit[t1]", "ENDDO", "DO t2 = 3, 5", "s[t2] = 0", "ENDDO", "call x()"}},
      // A partial structure: the rest of its fields zero-filled.
      {"struct P p2 = {1}; x();", {"p2.x = 1", "p2.y = 0", "call x()"}},
      {"struct P p2 = p; x();", {"p2 = p", "call x()"}},
      {"union U { int i; char ch; } u = {5}; x();", {"u.i = 5", "call x()"}},
      {"struct P ps[3] = {{1, 2}}; x();",
       {"ps[0].x = 1", "ps[0].y = 2", "DO t1 = 1, 2", "ps[t1].x = 0", "ps[t1].y = 0", "ENDDO", "call x()"}},
      {"int m[2][3] = {{1, 2}, {3}}; x();",
       {"m[0][0] = 1", "m[0][1] = 2", "DO t1 = 2, 2", "m[0][t1] = 0", "ENDDO", "m[1][0] = 3", "DO t2 = 1, 2",
        "m[1][t2] = 0", "ENDDO", "call x()"}},
      // Without inner braces the elements run on into the next row.
      {"int m[2][2] = {1, 2, 3}; x();",
       {"m[0][0] = 1", "m[0][1] = 2", "m[1][0] = 3", "DO t1 = 1, 1", "m[1][t1] = 0", "ENDDO", "call x()"}},
      // Zero fill of a whole nested array: the loops nest.
      {"int z[2][3] = {0}; x();",
       {"z[0][0] = 0", "DO t1 = 1, 2", "z[0][t1] = 0", "ENDDO", "DO t2 = 1, 1", "DO t3 = 0, 2", "z[t2][t3] = 0",
        "ENDDO", "ENDDO", "call x()"}},
      {"int *ptrs[3] = {q}; x();", {"ptrs[0] = q", "DO t1 = 1, 2", "ptrs[t1] = (cast)0", "ENDDO", "call x()"}},
      {"int scalar = {7}; x();", {"scalar = 7", "call x()"}},
      {"long long big = 5; x();", {"big = 5", "call x()"}},
  };
  for (const block_row& row : rows) {
    SCOPED_TRACE(row.body);
    parser_start_clean();
    SetUp();
    lines got = lowered(std::string(prelude) + "void g(void) { " + row.body + " }\n");
    // String literals by a placeholder name.
    for (std::string& l : got) {
      const std::size_t quote = l.find('"');
      if (quote == std::string::npos) continue;
      const std::size_t end = l.find('"', quote + 1);
      l.replace(quote, end - quote + 1, "#lit");
    }
    EXPECT_EQ(got, row.expected);
  }
}

TEST_F(initializers_test, SideEffectsInInitializersBecomeStatementsInTheirOrder) {
  const block_row rows[] = {
      {"int i = j++; x();", {"t1 = j", "j = j + 1", "i = t1", "call x()"}},
      {"int i = --j; x();", {"j = j - 1", "i = j", "call x()"}},
      {"int i = (j += 2); x();", {"j = j + 2", "i = (j)", "call x()"}},
      {"int i = (j = 3); x();", {"j = 3", "i = (j)", "call x()"}},
      {"int m = c ? f() : 2; x();", {"IF (c)", "t1 = f()", "ELSE", "t1 = 2", "ENDIF", "m = t1", "call x()"}},
      // A structure from ?: is assigned whole, through a temporary of its type.
      {"struct P r = c ? p : p; x();", {"IF (c)", "t1 = p", "ELSE", "t1 = p", "ENDIF", "r = t1", "call x()"}},
      // A comma expression: each element but the last into a temporary.
      {"int k = (j = 3, j + 1); x();", {"j = 3", "t1 = j", "k = (j + 1)", "call x()"}},
      // Arguments keep their place; their side effects go first.
      {"int r = f() + q[j++]; x();", {"t1 = j", "j = j + 1", "r = f() + q[t1]", "call x()"}},
      // Side effects in the right operand of && run only when the left one holds.
      {"int v = n > 0 && (j = n); x();",
       {"t1 = n > 0 != 0", "IF (t1)", "j = n", "t1 = (j) != 0", "ENDIF", "v = t1", "call x()"}},
      {"int v = n || j++; x();",
       {"t1 = n != 0", "IF (!t1)", "t2 = j", "j = j + 1", "t1 = t2 != 0", "ENDIF", "v = t1", "call x()"}},
      // Without side effects on its right the operator stays.
      {"int v = n && j; x();", {"v = ir(25)", "call x()"}},
      // The value of an assignment to an element is the stored value, not a re-read of the element
      // (a[a[0]] = 5 may store into a[0]).
      {"int a[4]; int i = (a[a[0]] = 5); x();", {"t1 = 5", "a[a[0]] = t1", "i = (t1)", "call x()"}},
      // A conditional inside a conditional.
      {"int m = c ? (n ? 1 : 2) : 3; x();",
       {"IF (c)", "IF (n)", "t1 = 1", "ELSE", "t1 = 2", "ENDIF", "t2 = (t1)", "ELSE", "t2 = 3", "ENDIF", "m = t2",
        "call x()"}},
      // A void conditional: only the calls of its sides remain, and a void comma element becomes
      // an expression statement.
      {"int k = (c ? x() : x(), 3); x();",
       {"IF (c)", "call x()", "ELSE", "call x()", "ENDIF", "call (cast)0", "k = (3)", "call x()"}},
      {"int k = (c ? x() : (void)0, 3); x();",
       {"IF1 (c)", "call x()", "ENDIF1", "call (cast)0", "k = (3)", "call x()"}},
      // The element of an array initializer with a side effect.
      {"int a[2] = {j++, 4}; x();", {"t1 = j", "j = j + 1", "a[0] = t1", "a[1] = 4", "call x()"}},
  };
  for (const block_row& row : rows) {
    SCOPED_TRACE(row.body);
    parser_start_clean();
    SetUp();
    lines got = lowered(std::string(prelude) + "void g(void) { " + row.body + " }\n");
    for (std::string& l : got) {
      const std::size_t at = l.find("(25 ");
      if (at != std::string::npos) l = l.substr(0, at) + "ir(25)";
    }
    EXPECT_EQ(got, row.expected);
  }
}

TEST_F(initializers_test, TheSymbolsLoseTheirInitializersOnlyWhenLowered) {
  lowered(std::string(prelude) + "void g(void) { int a = 1; static int s = 2; const int k = 3; x(); }\n");
  EXPECT_EQ(sym_fetch(symbol_named("a"))->value_expr, nullptr);
  EXPECT_NE(sym_fetch(symbol_named("s"))->value_expr, nullptr);
  EXPECT_NE(sym_fetch(symbol_named("k"))->value_expr, nullptr);
}

TEST_F(initializers_test, ABlockWithoutStatementsKeepsItsInitializersUnlessTheyHaveEffects) {
  const lines got = lowered(std::string(prelude) + "void g(void) { while (n) { int a[4] = {0}; } }\n");
  EXPECT_EQ(std::count(got.begin(), got.end(), "a[0] = 0"), 0);
  EXPECT_NE(sym_fetch(symbol_named("a"))->value_expr, nullptr);
  // A call or a side effect in the initializer runs each time the block is entered: lowered.
  parser_start_clean();
  SetUp();
  const lines effects = lowered(std::string(prelude) + "void g(void) { while (n) { int a = f(), b = 1; } }\n");
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "a = f()"), 1);
  EXPECT_EQ(std::count(effects.begin(), effects.end(), "b = 1"), 0);
  EXPECT_NE(sym_fetch(symbol_named("b"))->value_expr, nullptr);
}

TEST_F(initializers_test, NestedBlocksInitializeAtTheirOwnStart) {
  const lines got = lowered(std::string(prelude) +
                            "void g(void) { int a = 1; x(); { int b = a; x(); } while (n) { int d = n--; x(); } }\n");
  const lines expected = {"a = 1",  "call x()",  "b = a",  "call x()", "kind 60",
                          "t1 = n", "n = n - 1", "d = t1", "call x()", "kind 61"};
  EXPECT_EQ(got, expected);
}

TEST_F(initializers_test, AConstVariableWithAValueThatIsNotConstantIsLowered) {
  // Its declaration is printed with the routine's declarations, where j would be read too early.
  const lines got =
      lowered(std::string(prelude) + "void g(void) { for (n = 0; n < 3; n++) { const int k = j; x(); } }\n");
  EXPECT_NE(std::find(got.begin(), got.end(), "k = j"), got.end());
  const int32_t k = symbol_named("k");
  EXPECT_EQ(sym_fetch(k)->value_expr, nullptr);
  EXPECT_FALSE(ctype_is_const(ctype_of_symbol(k, true)));
}

TEST_F(initializers_test, AnAggregateWithAConstMemberKeepsItsInitializerOnItsDeclaration) {
  const std::string types = "struct C { const int a; int b; };\nstruct D { int x; struct C c[2]; };\n";
  // In the routine's own block (entered once): nothing assigned, the initializer stays.
  const lines once = lowered(std::string(prelude) + types + "void g(void) { struct D d = {1, {{2, 3}}}; x(); }\n");
  EXPECT_EQ(once, (lines{"call x()"}));
  EXPECT_NE(sym_fetch(symbol_named("d"))->value_expr, nullptr);
  // In a block entered again: only the mutable members are assigned again; the const members
  // keep their qualifier.
  parser_start_clean();
  SetUp();
  const lines again =
      lowered(std::string(prelude) + types + "void g(void) { while (n) { struct D d = {1, {{2, 3}}}; x(); } }\n");
  lines assigned;
  for (const std::string& t : again)
    if (t.find(" = ") != std::string::npos) assigned.push_back(t);
  EXPECT_EQ(assigned, (lines{"d.x = 1", "d.c[0].b = 3", "DO t1 = 1, 1", "d.c[t1].b = 0"}));
  const int32_t d = symbol_named("d");
  EXPECT_NE(sym_fetch(d)->value_expr, nullptr);
  // A value that is not constant can neither stay nor be assigned member by member: an error.
  parser_start_clean();
  SetUp();
  parse_first_unit(std::string(prelude) + types + "void g(void) { while (n) { struct C c = {j, 1}; x(); } }\n");
  EXPECT_NE(errors().find("a structure or union with a const member would have to be assigned"), std::string::npos);
}

TEST_F(initializers_test, AConstMemberValueThatHoldsAtTheRoutinesEntryStaysOnItsDeclaration) {
  // The declaration is printed before the routine's statements: a value that is not constant stays
  // there only where it is the same at the routine's entry; anywhere else it is an error.
  const std::string types = "struct C { const int a; int b; };\nstruct C mk(int);\n";
  const struct {
    const char* routine;
    bool kept;
  } rows[] = {
      {"void g(int v) { struct C w = mk(7); x(); }", true},
      {"void g(int v) { int i, t = 0; struct C w = mk(v + j); struct C d = {v, n}; x(); }", true},
      {"void g(int v) { static int s; struct C w = mk(s); x(); }", true},
      // Reads a local, which is assigned after the declarations.
      {"void g(int v) { int k = 3; struct C w = mk(k); x(); }", false},
      // An earlier initializer that calls: the two calls would change places.
      {"void g(int v) { int a = f(); struct C w = mk(7); x(); }", false},
      // A block entered again, and a declaration after statements.
      {"void g(int v) { while (n) { struct C w = mk(v); x(); } }", false},
      {"void g(int v) { x(); struct C w = mk(v); x(); }", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.routine);
    parser_start_clean();
    SetUp();
    parse_first_unit(std::string(prelude) + types + row.routine + "\n");
    const bool refused =
        errors().find("a structure or union with a const member would have to be assigned") != std::string::npos;
    EXPECT_EQ(refused, !row.kept);
    if (row.kept) {
      EXPECT_NE(sym_fetch(symbol_named("w"))->value_expr, nullptr);
    }
  }
}

TEST_F(initializers_test, AStructureIsAssignedWholeOnlyFromOneOfTheSameTag) {
  // struct W has the size of struct P, which counts as similar: assigned whole, w = p would mix
  // two structure types; its member of type struct P takes p.
  ASSERT_NE(switch_block.equal_size_structs_similar, 0);
  EXPECT_EQ(lowered(std::string(prelude) + "struct W { struct P in; };\nvoid g(void) { struct W w = {p}; x(); }\n"),
            (lines{"w.in = p", "call x()"}));
  parser_start_clean();
  SetUp();
  EXPECT_EQ(lowered(std::string(prelude) + "struct V { int a, b; };\nvoid g(void) { struct V v = {p.x}; x(); }\n"),
            (lines{"v.a = p.x", "v.b = 0", "call x()"}));
}

TEST_F(initializers_test, PendingLoopsBecomeAscendingDoLoopsWithTheirMessagesAndRecords) {
  lowered(std::string(prelude) + "void g(void) { int a[8] = {1, 2}; char s[5] = \"ab\"; x(); }\n");
  EXPECT_EQ(cinit_pending_loops().size(), 0u);
  std::vector<const statement_record*> dos;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_do) dos.push_back(s);
  ASSERT_EQ(dos.size(), 3u);
  std::vector<std::pair<int32_t, int32_t>> messages;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    messages.emplace_back(m->message_class * 10000 + m->identifier, notation_occurrence_statement(k));
  }
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (const statement_record* d : dos) {
    const int32_t number = stmt_ptr_to_num(d, true);
    // 290001 marks the statement (its class bit); 180101 is kept for the listing.
    EXPECT_NE(d->stmt_marks & (1u << 29), 0u);
    expected.emplace_back(180101, number);
    const block_record* b = d->block;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->block_first, d);
    EXPECT_EQ(b->block_kind, block_kind_wrapped_loop);
    EXPECT_NE(b->block_flags & block_flag_ascending, 0u);
    ASSERT_NE(b->orig_loop, nullptr);
    EXPECT_EQ(b->orig_loop->origloop_index, d->stmt_expression->left.node()->right.value());
    EXPECT_EQ(b->orig_loop->origloop_depth, 1);
  }
  std::sort(messages.begin(), messages.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(messages, expected);
  // The three top-level records in lexical order, the first the unit's head.
  EXPECT_EQ(current_unit_globals.origloop_root, dos[0]->block->orig_loop);
  EXPECT_EQ(dos[0]->block->orig_loop->origloop_next, dos[1]->block->orig_loop);
  EXPECT_EQ(dos[1]->block->orig_loop->origloop_next, dos[2]->block->orig_loop);
  EXPECT_EQ(dos[2]->block->orig_loop->origloop_next, nullptr);
}

TEST_F(initializers_test, NestedZeroFillLoopsNestInTheLoopTree) {
  lowered(std::string(prelude) + "void g(void) { for (n = 0; n < 2; n++) { int z[2][2] = {{0}}; x(); } }\n");
  std::vector<const statement_record*> dos;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_do) dos.push_back(s);
  // The for loop, the rest of row 0, then row 1 with its inner loop.
  ASSERT_EQ(dos.size(), 4u);
  const original_loop_record* outer = dos[0]->block->orig_loop;
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(dos[1]->block->orig_loop->origloop_outer, outer);
  EXPECT_EQ(dos[1]->block->orig_loop->origloop_depth, 2);
  EXPECT_EQ(dos[2]->block->orig_loop->origloop_outer, outer);
  EXPECT_EQ(dos[3]->block->orig_loop->origloop_outer, dos[2]->block->orig_loop);
  EXPECT_EQ(dos[3]->block->orig_loop->origloop_depth, 3);
  EXPECT_EQ(dos[3]->block->block_depth, 3);
  EXPECT_EQ(current_unit_globals.max_loop_depth, 3);
  EXPECT_EQ(outer->origloop_inner, dos[1]->block->orig_loop);
  EXPECT_EQ(dos[1]->block->orig_loop->origloop_next, dos[2]->block->orig_loop);
}

TEST_F(initializers_test, StringLiteralTest) {
  parse_first_unit(std::string(prelude) + "void g(void) { char s[8] = \"a\\tb\\101\\x41\"; x(); }\n");
  const lines got = text_printer().statements();
  ASSERT_FALSE(got.empty());
  // 5 characters and the terminating zero: a copy over 0 .. 5, zeros over 6 .. 7.
  EXPECT_EQ(got[0], "DO t1 = 0, 5");
  bool is_literal = true;
  int32_t length = -1;
  cstring_literal_length(expr_make_symref(symbol_named("j"), op_ref_use), is_literal, length);
  EXPECT_FALSE(is_literal);
}

TEST_F(initializers_test, LongInitializersLowerWithoutDeepRecursion) {
  // A left-deep sum of 100,000 terms with a side effect at its bottom, and a list of 20,000
  // elements.
  std::string sum = "j++";
  sum.reserve(400000);
  for (int i = 0; i < 100000; ++i) sum += " + n";
  std::string list = "1";
  for (int i = 1; i < 20000; ++i) list += ", 1";
  const lines got =
      lowered(std::string(prelude) + "void g(void) { int v = " + sum + "; int a[20001] = {" + list + "}; x(); }\n");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "t1 = j");
  EXPECT_EQ(got[1], "j = j + 1");
  EXPECT_EQ(got.size(), 3u + 20000u + 3u + 1u);
  EXPECT_EQ(got[got.size() - 4], "DO t2 = 20000, 20000");
}

// --- Running the lowered statements: the function printed back as C by a small printer of the
// forms lowering makes, compiled with the host compiler beside the original. ---

namespace lowered_c {

std::string type_prefix(const c_type_node* t) {
  std::string out = (t->qualifiers & ctype_qualifier_unsigned) != 0 ? "unsigned " : "";
  switch (t->kind) {
    case ctype_char:
      return out + "char";
    case ctype_short:
      return out + "short";
    case ctype_long:
      return out + "long";
    case ctype_long_long:
      return out + "long long";
    case ctype_struct:
      return "struct " + name_of(t->tag_or_count);
    case ctype_union:
      return "union " + name_of(t->tag_or_count);
    default:
      return out + "int";
  }
}

// A declaration of the symbol: base type, pointer stars, array counts.
std::string declaration(int32_t symbol, const std::string& name) {
  const c_type_node* t = ctype_of_symbol(symbol, true);
  std::string dims;
  std::string stars;
  for (int32_t guard = 0; t != nullptr && guard < 16; ++guard) {
    if (t->kind == ctype_array) {
      dims += "[" + std::to_string(t->tag_or_count) + "]";
    } else if (t->kind == ctype_pointer) {
      stars += "*";
    } else {
      break;
    }
    t = t->next;
  }
  return (t != nullptr ? type_prefix(t) : std::string("int")) + " " + stars + name + dims + ";";
}

const char* binary_operator(int32_t op) {
  switch (op) {
    case op_add:
      return "+";
    case op_subtract:
      return "-";
    case op_multiply:
      return "*";
    case op_divide:
      return "/";
    case op_mod:
      return "%";
    case op_left_shift:
      return "<<";
    case op_right_shift:
      return ">>";
    case op_bit_and:
      return "&";
    case op_bit_or:
      return "|";
    case op_bit_xor:
      return "^";
    case op_lt:
      return "<";
    case op_le:
      return "<=";
    case op_eq:
      return "==";
    case op_ne:
      return "!=";
    case op_gt:
      return ">";
    case op_ge:
      return ">=";
    case op_and:
      return "&&";
    case op_or:
      return "||";
    default:
      return nullptr;
  }
}

class printer {
 public:
  std::string name(int32_t symbol) {
    const std::string n = name_of(symbol);
    return n[0] == '#' ? "T" + std::to_string(symbol) : n;
  }
  std::string expr(const expression_node* e) {
    if (e == nullptr) return "0";
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return name(e->right.value());
    if (const char* b = binary_operator(op))
      return "(" + expr(e->left.node()) + " " + b + " " + expr(e->right.node()) + ")";
    switch (op) {
      case op_constant:
        return std::to_string(e->left.value());
      case op_cast:
        return "(" + expr(e->right.node()) + ")";
      case op_negate:
        return "(-" + expr(e->right.node()) + ")";
      case op_not:
        return "(!" + expr(e->right.node()) + ")";
      case op_deref:
        return "(*" + expr(e->right.node()) + ")";
      case op_address:
        return "(&" + expr(e->right.node()) + ")";
      case op_member:
        return expr(e->left.node()) + "." + expr(e->right.node());
      case op_subscript:
        return expr(e->left.node()) + "[" + expr(e->right.node()) + "]";
      case op_paren:
        return "(" + expr(e->right.node()) + ")";
      case op_concat:
        return expr(e->left.node()) + " " + expr(e->right.node());
      case op_assign:
        return expr(e->left.node()) + " = " + expr(e->right.node());
      case op_call: {
        std::string out = expr(e->left.node()) + "(";
        for (const expression_node* c = e->right.node(); c != nullptr; c = c->right.node())
          out += (c != e->right.node() ? ", " : "") + expr(c->left.node());
        return out + ")";
      }
      case op_list: {
        std::string out;
        for (const expression_node* c = e; c != nullptr; c = c->right.node())
          out += (c != e ? ", " : "") + expr(c->left.node());
        return "(" + out + ")";
      }
      default:
        ADD_FAILURE() << "no C form for " << ir_dump_expression(e);
        return "0";
    }
  }
  // The routine's locals (not its parameters, statics or literals) and its statements.
  std::string body() {
    std::string out;
    for (int32_t n = cunit_start_mark() + 1; n <= sym_count(); ++n) {
      const symbol_record* r = sym_fetch(n);
      if (r->symbol_class != sym_class_variable || (r->flags & flag_formal_parameter) != 0 ||
          (r->cflags & (cflag_static | cflag_extern | cflag_string_literal | cflag_typedef)) != 0 || r->level < 2)
        continue;
      out += "  " + declaration(n, name(n)) + "\n";
    }
    bool inside = false;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      const expression_node* e = s->stmt_expression;
      if (k == stmt_kind_function_heading) {
        inside = true;
        continue;
      }
      if (!inside) continue;
      if (k == stmt_kind_end) break;
      switch (k) {
        case stmt_kind_assignment:
        case stmt_kind_call:
          out += "  " + expr(e) + ";\n";
          break;
        case stmt_kind_do: {
          const expression_node* lower = e->right.node();
          const expression_node* upper = lower->right.node();
          const expression_node* step = upper->right.node();
          const std::string index = expr(e->left.node());
          const bool up = (s->block->block_flags & block_flag_ascending) != 0;
          out += "  for (" + index + " = " + expr(lower->left.node()) + "; " + index + (up ? " <= " : " >= ") +
                 expr(upper->left.node()) + "; " + index + " += " + (step != nullptr ? expr(step->left.node()) : "1") +
                 ") {\n";
          break;
        }
        case stmt_kind_block_if:
        case stmt_kind_logical_if:
          out += "  if (" + expr(e) + ") {\n";
          break;
        case stmt_kind_else:
          out += "  } else {\n";
          break;
        case stmt_kind_enddo:
        case stmt_kind_end_if:
        case stmt_kind_end_logical_if:
          out += "  }\n";
          break;
        case stmt_kind_null:
        case stmt_kind_continue:
          break;
        default:
          ADD_FAILURE() << "no C form for statement kind " << k;
      }
    }
    return out;
  }
};

}  // namespace lowered_c

TEST_F(initializers_test, LoweredInitializersRunLikeTheOriginal) {
  const std::string declarations =
      "struct P { int x, y; };\n"
      "int f(void);\n"
      "int *cell(void);\n";
  const std::string function_body =
      "  int j = 5, n = 3, k;\n"
      "  int a[6] = {1, 2};\n"
      "  char s[8] = \"hi\\101\";\n"
      "  struct P p = {7};\n"
      "  struct P q = p;\n"
      "  int i = j++;\n"
      "  int m = n > 2 ? f() : 2;\n"
      "  int c = (j = 9, j + 1);\n"
      "  int v = n > 5 && (j = 100);\n"
      "  int w = n || j++;\n"
      "  int idx[4] = {0};\n"
      "  int t = (idx[idx[0]] = 2);\n"
      "  int z[2][3] = {{1}, {4, 5}};\n"
      "  int e = (j += 3, j *= 2);\n"
      "  struct P r = n > 2 ? q : p;\n"
      "  double d = n > 2 ? 1 : 2.5;\n"
      "  int u = (*cell())++ + (*cell() += 5);\n"
      "  for (k = 0; k < 2; k++) {\n"
      "    int inner = k * 10 + f();\n"
      "    int once[2] = {inner};\n"
      "    out[20 + k] = once[0] + once[1];\n"
      "  }\n"
      "  out[0] = a[0]; out[1] = a[1]; out[2] = a[5]; out[3] = s[0] + s[1] + s[2] + s[3] + s[7];\n"
      "  out[4] = p.x; out[5] = p.y; out[6] = q.x; out[7] = i; out[8] = j; out[9] = m; out[10] = c;\n"
      "  out[11] = v; out[12] = w; out[13] = t; out[14] = idx[0] + idx[2]; out[15] = z[0][0] + z[0][2];\n"
      "  out[16] = z[1][0] + z[1][1] + z[1][2]; out[17] = e; out[18] = r.x + r.y; out[19] = d * 2;\n"
      "  out[19] += 1000 * u;\n";
  const std::string source = declarations + "void compute(int *out) {\n" + function_body + "}\n";
  parse_first_unit(source);
  ASSERT_EQ(errors(), "");
  EXPECT_IR_CONSISTENT();
  lowered_c::printer printer;
  const std::string lowered = declarations + "void compute(int *out) {\n" + printer.body() + "}\n";

  temp_dir dir;
  write_file(dir.file("main.c"),
             "#include <stdio.h>\n"
             "static int calls;\n"
             "int f(void) { return ++calls * 100; }\n"
             "static int cells[2], next_cell;\n"
             "int *cell(void) { return &cells[next_cell++]; }\n"
             "void compute(int *out);\n"
             "int main(void) {\n"
             "  int out[22] = {0}, k;\n"
             "  compute(out);\n"
             "  for (k = 0; k < 22; k++) printf(\"%d%c\", out[k], k == 21 ? '\\n' : ' ');\n"
             "  return 0;\n"
             "}\n");
  write_file(dir.file("original.c"), source);
  write_file(dir.file("lowered.c"), lowered);
  const std::string expected = "1 2 0 274 7 0 7 5 24 100 10 0 1 2 2 1 9 24 7 5002 200 310\n";
  for (const char* version : {"original", "lowered"}) {
    SCOPED_TRACE(version);
    const std::string exe = dir.file(std::string(version) + ".out");
    const child_result compile = run_program(
        {"/usr/bin/cc", "-std=gnu89", "-w", "-o", exe, dir.file("main.c"), dir.file(std::string(version) + ".c")});
    ASSERT_EQ(compile.status, 0) << compile.err << lowered;
    const child_result run = run_program({exe});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected) << lowered;
  }
}

}  // namespace
}  // namespace lor::test
