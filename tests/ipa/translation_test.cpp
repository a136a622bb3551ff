// Expansion in line, the middle part: routines of C fixtures spilled by the library pass, reloaded
// into caller units parsed from C, their symbols and expressions translated, their tags matched or
// copied, their formals bound; the IR checker runs on the caller after each case.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/c_expansion.hpp"
#include "ipa/data_structure.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/library_pass.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/symbol_translation.hpp"
#include "ipa/type_cells.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ipa/ipa_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// The first node of the tree (left before right) that the test accepts.
expression_node* find_node(expression_node* n, const std::function<bool(const expression_node*)>& want) {
  if (n == nullptr) return nullptr;
  if (want(n)) return n;
  const int32_t op = n->type_of_operation;
  if (op_has_left(op)) {
    if (expression_node* f = find_node(n->left.node(), want)) return f;
  }
  return op_has_right(op) ? find_node(n->right.node(), want) : nullptr;
}

int32_t symbol_named(const std::string& name, int32_t from = 1) {
  for (int32_t s = sym_count(); s >= from; --s) {
    if (sym_name_string(s) == name) return s;
  }
  return 0;
}

class translation_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    expansion_modules_init();
  }
  void TearDown() override {
    switch_block.inline_ipa_mode = 0;
    tmpfile_module_reset();
  }

  // Spills the callee's routines (file a.c), parses the caller (the given file), points the
  // expansion at the caller's call of the routine and reloads it. Answers whether it loaded.
  bool load(const std::string& callee, const std::string& name, const std::string& caller,
            const std::string& caller_file = "a.c") {
    call_ = nullptr;
    statement_ = nullptr;
    EXPECT_EQ(parse_first_unit(callee, "a.c").syntax_errors, 0) << errors();
    switch_block.input_file_name.assign(cs("a.c"));
    lib_save_file_routines();
    parser_start_clean();
    EXPECT_EQ(parse_first_unit(caller, caller_file).syntax_errors, 0) << errors();
    switch_block.input_file_name.assign(cs(caller_file.c_str()));
    callee_ = symbol_named(name);
    caller_symbols_ = sym_count();
    expansion_state& e = expansion();
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr && call_ == nullptr;
         s = s->lexical_succ) {
      call_ = find_node(s->stmt_expression, [&](const expression_node* n) {
        return n->type_of_operation == op_call && n->left.node()->type_of_operation == op_ref_use &&
               n->left.node()->right.value() == callee_;
      });
      if (call_ != nullptr) statement_ = s;
    }
    EXPECT_NE(call_, nullptr) << name;
    e.call_statement = statement_;
    e.callee_symbol = callee_;
    std::snprintf(e.routine_name, sizeof e.routine_name, "%s", name.c_str());
    e.name_length = static_cast<int32_t>(name.size());
    e.mode = 2;
    e.call_node = call_;
    e.block = statement_ != nullptr ? statement_->block : nullptr;
    ::testing::internal::CaptureStderr();
    const bool loaded = lib_reload_unit(cs(name.c_str()), false);
    messages_ = ::testing::internal::GetCapturedStderr();
    return loaded;
  }

  // Translates every saved statement into the new statement list; false on failure.
  bool translate_body() {
    const auto& saved = expansion().saved;
    for (int32_t s = 1; s <= saved.statement_count && !expansion().failure; ++s) {
      const int32_t* w = &saved.statements[static_cast<size_t>(s - 1) * saved_statement_words];
      symbol_translation_new_statement(w[0], translate_expression(w[11]), s);
    }
    return !expansion().failure;
  }

  // The saved header statement (a heading expression).
  static int32_t saved_header() {
    const auto& saved = expansion().saved;
    for (int32_t s = 1; s <= saved.statement_count; ++s) {
      const int32_t* w = symbol_translation_saved_expression(saved.statements[static_cast<size_t>(s - 1) * saved_statement_words + 11]);
      if (w != nullptr && w[3] == op_heading) return s;
    }
    return 0;
  }

  // The saved symbol of the name, and its translation.
  static int32_t saved_named(const std::string& name) {
    for (int32_t s = 1; s <= expansion().saved.symbol_count; ++s) {
      if (expansion().saved.names[static_cast<size_t>(s)] == name) return s;
    }
    return 0;
  }
  static int32_t translation(const std::string& name) {
    const symbol_record* r = symbol_translation_saved_symbol(saved_named(name));
    return r != nullptr ? static_cast<int32_t>(r->pass_word_b) : -1;
  }

  // Every symbol made for the failed expansion is a plain undeclared integer variable no name
  // finds.
  void expect_neutralised(const std::string& name) {
    for (int32_t s = caller_symbols_ + 1; s <= sym_count(); ++s) {
      const symbol_record* r = sym_fetch(s);
      if (r->symbol_class == sym_class_constant || r->symbol_class == sym_class_dimension_record ||
          r->symbol_class == sym_class_label || (r->flags & flag_generated) == 0) {
        continue;
      }
      ADD_FAILURE() << name << ": symbol " << s << " " << sym_name_string(s) << " class " << r->symbol_class;
    }
    EXPECT_TRUE(expansion().new_symbols.empty()) << name;
  }

  static bool queued(int32_t message) {
    for (const int32_t m : queued_messages()) {
      if (m == message) return true;
    }
    return false;
  }

  int32_t callee_ = 0;
  int32_t caller_symbols_ = 0;
  expression_node* call_ = nullptr;
  statement_record* statement_ = nullptr;
  std::string messages_;
};

constexpr const char* plain_caller = "int f(int);\nint h(int x) { return f(x); }\n";

// Globals, the recursive call, a label, a 3-D local array, a struct cast; then conflicts.
TEST_F(translation_test, SymbolsOfABodyBecomeTheCallers) {
  ASSERT_TRUE(load("int g(int);\nint f(int a) { return g(a) + 1; }\n", "f", "int g(int);\n" + std::string(plain_caller)));
  const int32_t g = symbol_named("g");
  EXPECT_EQ(translation("g"), g);
  ASSERT_TRUE(translate_body()) << messages_;
  EXPECT_IR_CONSISTENT();
  // Two references to one saved local name one caller symbol; the saved formal is a new local.
  const int32_t a = translation("a");
  EXPECT_GT(a, caller_symbols_);
  EXPECT_EQ(sym_fetch(a)->flags & flag_formal_parameter, 0u);
  // Matched by name: another type in the caller is 280333.
  const int32_t saved_g = saved_named("g");
  symbol_translation_saved_symbol(saved_g)->pass_word_b = 0;
  EXPECT_EQ(symbol_translation_match_global(saved_g), g);
  symbol_translation_saved_symbol(saved_g)->pass_word_b = 0;
  symbol_translation_saved_symbol(saved_g)->type += 1;
  EXPECT_EQ(symbol_translation_match_global(saved_g), 0);
  EXPECT_TRUE(queued(msg_not_inlined_name_conflict));
  EXPECT_TRUE(expansion().failure);

  // A recursive call becomes a call of the caller's symbol of the routine.
  parser_start_clean();
  ASSERT_TRUE(load("int fact(int n) { if (n < 2) return 1; return n * fact(n - 1); }\n", "fact",
                   "int fact(int);\nint h(int x) { return fact(x); }\n"))
      << messages_;
  ASSERT_TRUE(translate_body());
  int calls = 0;
  for (statement_record* s = expansion().new_list_head; s != nullptr; s = s->lexical_succ) {
    calls += find_node(s->stmt_expression, [&](const expression_node* n) {
               return n->type_of_operation == op_call && n->left.node()->right.value() == callee_;
             }) != nullptr;
  }
  EXPECT_EQ(calls, 1);
  EXPECT_GE(expansion().return_count, 2);
  EXPECT_IR_CONSISTENT();

  // A label: a new label symbol whose statement is the copied labelled statement.
  parser_start_clean();
  ASSERT_TRUE(load("int f(int a) { if (a) goto done; a = 3;\ndone: return a; }\n", "f", plain_caller)) << messages_;
  ASSERT_TRUE(translate_body());
  int labelled = 0;
  for (statement_record* s = expansion().new_list_head; s != nullptr; s = s->lexical_succ) {
    if (s->label == 0) continue;
    ++labelled;
    EXPECT_EQ(sym_fetch(s->label)->symbol_class, sym_class_label);
    EXPECT_EQ(reinterpret_cast<statement_record*>(sym_fetch(s->label)->value_expr), s);
  }
  EXPECT_EQ(labelled, 1);
  EXPECT_IR_CONSISTENT();

  // A 3-D local array keeps its rank and its bound pairs, translated.
  parser_start_clean();
  ASSERT_TRUE(load("int f(int a) { int t[2][3][4]; t[1][2][3] = a; return t[1][2][3]; }\n", "f", plain_caller))
      << messages_;
  ASSERT_TRUE(translate_body());
  const int32_t t = translation("t");
  ASSERT_GT(t, caller_symbols_);
  bound_pair pairs[3];
  bound_pair_list list{3, pairs};
  int32_t rank = 0;
  sym_get_bounds(t, list, rank);
  EXPECT_EQ(rank, 3);
  bound_pair saved_pairs[3];
  bound_pair_list saved_list{3, saved_pairs};
  int32_t count = 0;
  ASSERT_TRUE(symbol_translation_collect_bounds(saved_named("t"), saved_list, count));
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pairs[i].upper, saved_pairs[i].upper == 0 ? 0 : symbol_translation_saved_symbol(saved_pairs[i].upper)->pass_word_b);
    EXPECT_EQ(pairs[i].lower, saved_pairs[i].lower == 0 ? 0 : symbol_translation_saved_symbol(saved_pairs[i].lower)->pass_word_b);
  }
  EXPECT_IR_CONSISTENT();

  // A cast to a struct pointer rebuilds its chain with the caller's tag.
  parser_start_clean();
  const char* point = "struct P { int x; int y; };\n";
  ASSERT_TRUE(load(std::string(point) + "int f(void* v) { return ((struct P*)v)->y; }\n", "f",
                   std::string(point) + "int f(void*);\nint h(struct P* p) { return f(p); }\n"))
      << messages_;
  ASSERT_TRUE(translate_body());
  const expression_node* cast = nullptr;
  for (statement_record* s = expansion().new_list_head; s != nullptr && cast == nullptr; s = s->lexical_succ) {
    cast = find_node(s->stmt_expression, [](const expression_node* n) { return n->type_of_operation == op_cast; });
  }
  ASSERT_NE(cast, nullptr);
  const c_type_node* chain = cast->left.ctype();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_pointer);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->tag_or_count, symbol_named("P"));
  EXPECT_IR_CONSISTENT();
}

// A saved operand of operator 153 that is a negative constant becomes unary minus over its
// absolute value (0 too); saved tables built by hand.
TEST_F(translation_test, NegativeConstantUnder153BecomesUnaryMinus) {
  for (const int32_t v : {-5, 0, 7}) {
    expandstate_init();
    auto& x = expansion().saved.expressions;
    x.assign(2 * saved_expression_words, 0);
    x[3] = 153;
    x[4] = 14;
    x[5] = shape_scalar;
    x[7] = 2;
    x[saved_expression_words + 3] = op_constant;
    x[saved_expression_words + 7] = v;
    const expression_node* n = translate_expression(1);
    ASSERT_NE(n, nullptr) << v;
    const expression_node* l = n->left.node();
    if (v >= 1) {
      EXPECT_EQ(l->type_of_operation, op_constant);
      EXPECT_EQ(l->left.value(), v);
    } else {
      ASSERT_EQ(l->type_of_operation, op_negate) << v;
      EXPECT_EQ(l->right.node()->left.value(), -v);
    }
  }
}

// An intrinsic whose name the caller holds as another symbol is 280333 with the 15-character
// field.
TEST_F(translation_test, IntrinsicNameConflict) {
  ASSERT_TRUE(load("int f(int a) { return a; }\n", "f", plain_caller)) << messages_;
  const int32_t code = 7;
  char field[16] = {};
  intrinsic_name_text(code, field, 15);
  int32_t length = 15;
  while (length > 0 && field[length - 1] == ' ') --length;
  EXPECT_TRUE(symbol_translation_intrinsic_copyable(code));
  int32_t number = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(field, length), number, r, length, ns_ordinary);
  r->symbol_class = sym_class_external_function;
  EXPECT_FALSE(symbol_translation_intrinsic_copyable(code));
  EXPECT_TRUE(queued(msg_not_inlined_name_conflict));
  EXPECT_TRUE(expansion().failure);
}

// Tags: equal definitions pair, different or nested-different ones give a new copy, enums with
// other values pair.
TEST_F(translation_test, TagsMatchOrAreCopied) {
  struct row {
    const char* callee_tag;  // defined inside the routine
    const char* caller_tag;  // at the caller's file level
    const char* tag;
    bool shared;
  };
  const row rows[] = {
      {"struct S { int a; float b; } s; s.a = a; return s.a;", "struct S { int a; float b; };", "S", true},
      {"struct S { int a; float b; } s; s.a = a; return s.a;", "struct S { float b; int a; };", "S", false},
      {"struct S { int a; float b; } s; s.a = a; return s.a;", "struct S { int a; float b; int c; };", "S", false},
      {"struct S { int a[10]; } s; s.a[0] = a; return s.a[0];", "struct S { int a[10]; };", "S", true},
      {"struct S { int a[10]; } s; s.a[0] = a; return s.a[0];", "struct S { int a[11]; };", "S", false},
      {"struct T { int q; }; struct S { struct T t; int a; } s; s.a = a; return s.a;",
       "struct T { int q; }; struct S { struct T t; int a; };", "S", true},
      {"struct T { int q; }; struct S { struct T t; int a; } s; s.a = a; return s.a;",
       "struct T { long q; }; struct S { struct T t; int a; };", "S", false},
      {"enum E { A1, B1 } e; e = B1; return e + a;", "enum E { A1 = 5, B1 };", "E", true},
      {"enum E { A1, B1 } e; e = B1; return e + a;", "enum E { B1, A1 };", "E", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.callee_tag) + " / " + r.caller_tag);
    parser_start_clean();
    ASSERT_TRUE(load(std::string("int f(int a) { ") + r.callee_tag + " }\n", "f",
                     std::string(r.caller_tag) + "\n" + plain_caller))
        << messages_;
    ASSERT_TRUE(translate_body()) << messages_;
    const int32_t caller_tag = symbol_named(r.tag, 1);
    const int32_t copy = translation(r.tag);
    if (r.shared) {
      EXPECT_EQ(copy, caller_tag);
    } else {
      EXPECT_GT(copy, caller_symbols_);
      EXPECT_EQ(sym_fetch(copy)->symbol_class, r.tag[0] == 'E' ? sym_class_enum_tag : sym_class_structure);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// Binding: copy, cast refusal, substitution, the counts, and the result temporary.
TEST_F(translation_test, FormalsAreBoundByCopyOrSubstitution) {
  enum binding { copied, substituted, refused, counts_differ, unbound };
  struct row {
    const char* callee;
    const char* caller;
    const char* formal;
    binding expect;
  };
  const row rows[] = {
      {"double f(double d) { return d / 2; }\n", "double f(double);\ndouble h(void) { int x = 3; return f(x); }\n", "d", copied},
      {"int f(int a) { return a + 1; }\n", "int f(int);\nint h(void) { int v = 1; int* p = &v; return f(v) + *p; }\n", "a", refused},
      {"int f(int* p) { return p[0]; }\n", "int f(int*);\nint h(void) { int arr[4]; arr[0] = 2; return f(arr); }\n", "p", substituted},
      {"int f(int v) { v = v + 1; return v; }\n", "int f(int);\nint h(void) { int y = 1; return f(y); }\n", "v", copied},
      {"int f(int v) { return v + 1; }\n", "int f(int);\nint h(void) { int y = 1; return f(y); }\n", "v", substituted},
      // The caller's global may change while the body runs: it must read the old value.
      {"int total;\nint f(int v) { total = 9; return v + total; }\n", "int total;\nint f(int);\nint h(void) { return f(total); }\n", "v", copied},
      {"int f(int v) { return v + 1; }\n", "int f(int);\nint h(void) { int y = 1; int* p = &y; *p = 2; return f(y); }\n", "v", copied},
      {"int f(int v) { return v + 1; }\n", "int f(int);\nint h(void) { int y = 1; return f(y); }\n", "v", counts_differ},
      {"int f(int v, int w) { return v + 1; }\n", "int f();\nint h(void) { int y = 1; return f(y); }\n", "w", unbound},
  };
  int index = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.callee) + r.caller);
    // A routine name of its own per row: prototypes live for the run.
    const std::string name = "f" + std::to_string(++index);
    const auto renamed = [&](std::string text) {
      for (size_t at = text.find("f("); at != std::string::npos; at = text.find("f(", at + name.size())) {
        text.replace(at, 1, name);
      }
      return text;
    };
    parser_start_clean();
    ASSERT_TRUE(load(renamed(r.callee), name, renamed(r.caller))) << messages_;
    // The front end converts the arguments of a call: the refused forms are built by hand.
    if (r.expect == refused) {
      call_->right.node()->left.set_node(expr_make_symref(symbol_named("p"), op_ref_use));
    } else if (r.expect == counts_differ) {
      call_->right.node()->right.set_node(expr_make_op(expr_make_symref(symbol_named("y"), op_ref_use), op_list, nullptr));
    }
    const expression_node* before = expr_copy(call_);
    ::testing::internal::CaptureStderr();
    statement_->scratch4 = 1;
    cexp_bind_formals(saved_header(), statement_);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto& e = expansion();
    const int32_t formal = translation(r.formal);
    switch (r.expect) {
      case copied:
        EXPECT_FALSE(e.failure);
        EXPECT_GT(formal, caller_symbols_);
        EXPECT_EQ(e.binding_assignments.size(), 1u);
        break;
      case substituted:
        EXPECT_FALSE(e.failure);
        EXPECT_LE(formal, caller_symbols_);
        EXPECT_EQ(formal, call_->right.node()->left.node()->right.value());
        EXPECT_TRUE(e.binding_assignments.empty());
        break;
      case refused:
        EXPECT_TRUE(e.failure);
        EXPECT_TRUE(said.empty()) << said;
        cexp_fail();
        expect_neutralised(r.caller);
        EXPECT_EQ(expr_match(before, call_, false, false, false, false, false, false), 0);
        break;
      case counts_differ:
        EXPECT_TRUE(e.failure);
        EXPECT_TRUE(queued(msg_not_inlined_counts_differ));
        break;
      case unbound:
        EXPECT_FALSE(e.failure);
        EXPECT_GT(formal, caller_symbols_);
        break;
    }
    if (!e.failure) {
      EXPECT_GT(e.result_temporary, 0);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// File-scope rules: internal linkage serves only the routine's own file; variable arguments are
// refused; a caller's local that hides a global the routine uses gives its name up.
TEST_F(translation_test, LinkageVariableArgumentsAndRenamedLocals) {
  const char* bump = "static int counter;\nint bump(void) { return ++counter; }\n";
  const char* caller = "static int counter;\nint bump(void);\nint h(void) { return bump(); }\n";
  ASSERT_TRUE(load(bump, "bump", caller, "a.c")) << messages_;
  EXPECT_EQ(translation("counter"), symbol_named("counter"));
  parser_start_clean();
  EXPECT_FALSE(load(bump, "bump", caller, "b.c"));
  EXPECT_TRUE(queued(msg_not_inlined_name_conflict));
  expect_neutralised("b.c");
  EXPECT_IR_CONSISTENT();

  for (const char* callee : {"int f(int n, ...) { return n; }\n",
                             "int f(int n, ...) { __builtin_va_list ap; int r; __builtin_va_start(ap, n); r = "
                             "__builtin_va_arg(ap, int); __builtin_va_end(ap); return r; }\n"}) {
    parser_start_clean();
    EXPECT_FALSE(load(callee, "f", "int f(int, ...);\nint h(void) { return f(1, 2); }\n")) << callee;
    EXPECT_TRUE(queued(msg_not_inlined_variable_arguments)) << callee;
    EXPECT_IR_CONSISTENT();
  }

  switch_block.inline_ipa_mode = 1;
  parser_start_clean();
  ASSERT_TRUE(load("int total;\nint f(int v) { return v + total; }\n", "f",
                   "int total;\nint f(int);\nint h(void) { int total = 4; return f(total); }\n"))
      << messages_;
  const int32_t global = symbol_named("total");
  EXPECT_EQ(sym_fetch(global)->level, 0);
  EXPECT_EQ(translation("total"), global);
  // A local of the caller that holds the name when the global is translated gives it up, stays
  // the same symbol, and is named afresh at once (the naming after the passes does not reach a
  // symbol as old as the unit's parse).
  int32_t local = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs("total"), local, r, 5, ns_ordinary);
  ASSERT_NE(local, global);
  r->level = 2;
  r->symbol_class = sym_class_variable;
  int32_t k = 0;
  ASSERT_EQ(sym_lookup_text(cs("total"), k, 5, ns_ordinary), local);
  symbol_translation_saved_symbol(saved_named("total"))->pass_word_b = 0;
  switch_block.inline_ipa_mode = 1;
  int32_t visible = 0;
  EXPECT_EQ(cexp_address_status(saved_named("total"), visible), 2);
  EXPECT_EQ(visible, global);
  EXPECT_TRUE(expansion().names_changed);
  EXPECT_FALSE(sym_name_string(local).empty());
  EXPECT_NE(sym_name_string(local), "total");
  EXPECT_EQ(sym_lookup_text(cs("total"), k, 5, ns_ordinary), global);
  EXPECT_EQ(sym_fetch(local)->symbol_class, sym_class_variable);
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor::test
