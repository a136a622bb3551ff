// Unit entry separation on IR-built units (a C unit has one heading): the dispatch layout, the
// entry table, each entry selected and run by the IR interpreter against what the original does
// when entered there, the restoring of all entries, the compatibility of argument lists, and a
// labelled ENTRY that a GO TO of the unit jumps to.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "ipa/name_registry.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_interpreter.hpp"

namespace lor::test {
namespace {

class unit_entries_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    name_registry_seam_reset();
  }

  // The statement tagged @tag (a "kind 128/129/132" line) becomes the heading of `name` with these
  // arguments; an ENTRY statement is also a successor of the flow source.
  void make_heading(const std::string& tag, const std::string& name, const std::vector<std::string>& arguments) {
    statement_record* s = unit_[tag];
    expression_node* list = nullptr;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
      list = expr_make_op(expr_make_symref(ir_variable(unit_, *it), op_ref_list), op_list, list);
    }
    const int32_t symbol = ir_variable(unit_, name);
    s->stmt_expression = expr_make_op(expr_make_op(nullptr, op_heading_name, expr_make_symref(symbol, op_ref_list)),
                                      op_heading, list);
    if (s->type_of_statement == stmt_kind_entry_heading) flow_add_edge(unit_.source, s);
  }

  // Every statement the flow reaches from the source.
  static std::set<const statement_record*> reached() {
    std::set<const statement_record*> seen;
    std::vector<const statement_record*> pending{current_unit_globals.flow_source};
    while (!pending.empty()) {
      const statement_record* s = pending.back();
      pending.pop_back();
      if (s == nullptr || !seen.insert(s).second) continue;
      for (int32_t i = 0; i < s->flow_succ_count; ++i) pending.push_back(s->flow_succs[i]);
    }
    return seen;
  }

  static int32_t count_kind(int32_t kind) {
    int32_t n = 0;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      n += s->type_of_statement == kind ? 1 : 0;
    }
    return n;
  }

  static std::string unit_name() {
    const scope_unit_state& u = sym_live_unit();
    return std::string(u.unit_name.c, static_cast<size_t>(u.unit_name_length));
  }

  // Runs the unit from its flow source; the final value of the variable.
  int64_t run(const std::map<std::string, int64_t>& inputs, const std::string& result) {
    interp_inputs in;
    for (const auto& [name, value] : inputs) in.scalars[unit_.symbol(name)] = value;
    const interp_result r = ir_interpret(in);
    EXPECT_EQ(r.end, interp_end::returned) << r.why;
    const auto it = r.scalars.find(unit_.symbol(result));
    return it != r.scalars.end() ? it->second : -999;
  }

  ir_unit unit_;
};

// A subroutine with a heading and two ENTRY statements of equal argument lists: three entries,
// each selected in turn runs what the original runs from that entry, and the last call restores
// them all in the dispatch layout.
TEST_F(unit_entries_test, SubroutineEntriesAreSeparatedSelectedAndRestored) {
  unit_ = build_unit(
      "@h kind 132\n"
      "x = a + 1\n"
      "@e1 kind 128\n"
      "x = x * 2\n"
      "@e2 kind 128\n"
      "x = x + 3\n"
      "return\n");
  make_heading("h", "s", {"a"});
  make_heading("e1", "t", {"a"});
  make_heading("e2", "u", {"a"});
  sym_live_unit().unit_class = sym_class_subroutine;
  ASSERT_EQ(unit_entries_count(), 3);
  EXPECT_IR_CONSISTENT();
  // Heading, dispatch GO TO, each moved ENTRY with its GO TO (the one moved last first), then the
  // code, with a target and a labelled CONTINUE at every entry's old place.
  const std::string layout = ir_kinds();
  EXPECT_EQ(layout,
            "source kind 132 goto kind 128 goto kind 128 goto target continue assign target continue assign target "
            "continue assign return sink");
  EXPECT_EQ(reached().size(), 18u);  // every statement, from the source's three entries

  unit_entry_table table = unit_entries_table(3);
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.unit_kind, stmt_kind_subroutine_heading);
  const statement_record* order[] = {unit_["h"], unit_["e2"], unit_["e1"]};
  const char* names[] = {"s", "u", "t"};
  for (int i = 0; i < 3; ++i) {
    const unit_entry_record& e = table.entries[static_cast<size_t>(i)];
    EXPECT_EQ(e.heading, order[i]) << i;
    EXPECT_EQ(e.symbol, unit_.symbol(names[i])) << i;
    ASSERT_NE(e.go_to, nullptr) << i;
    EXPECT_EQ(e.target->type_of_statement, stmt_kind_target) << i;
    EXPECT_NE(e.target->label, 0) << i;
  }

  // From each entry, with a = 5 and x = 7 on entry: s runs all three assignments, t the last two,
  // u the last.
  const int64_t expected[] = {15, 10, 17};
  for (int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    unit_entries_select(table, k);
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(unit_name(), names[k - 1]);
    EXPECT_EQ(count_kind(stmt_kind_subroutine_heading), 1);
    EXPECT_EQ(count_kind(stmt_kind_entry_heading), 0);
    EXPECT_EQ(count_kind(stmt_kind_null), 2);
    EXPECT_EQ(unit_entry_symbol(unit_["h"]->stmt_expression), unit_.symbol(names[k - 1]));
    ASSERT_EQ(current_unit_globals.flow_source->flow_succ_count, 1);
    EXPECT_EQ(current_unit_globals.flow_source->flow_succs[0], unit_["h"]);
    EXPECT_EQ(run({{"a", 5}, {"x", 7}}, "x"), expected[k - 1]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sym_fetch(unit_.symbol(names[i]))->symbol_class,
                i == k - 1 ? sym_class_subroutine : sym_class_subroutine_entry);
    }
  }

  unit_entries_select(table, 0);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(ir_kinds(), layout);
  EXPECT_EQ(unit_name(), "s");
  const statement_record* source = current_unit_globals.flow_source;
  ASSERT_EQ(source->flow_succ_count, 3);
  for (int i = 0; i < 3; ++i) {
    const unit_entry_record& e = table.entries[static_cast<size_t>(i)];
    EXPECT_EQ(source->flow_succs[i], e.heading) << i;
    EXPECT_EQ(e.heading->stmt_expression, e.expression) << i;
    EXPECT_EQ(e.go_to->flow_succs[0], e.target) << i;
    EXPECT_EQ(sym_fetch(e.symbol)->symbol_class, i == 0 ? sym_class_subroutine : sym_class_subroutine_entry) << i;
  }
  EXPECT_EQ(run({{"a", 5}, {"x", 7}}, "x"), 15);
}

// In a function unit the entries' names are its result variables: selecting an entry renames them
// all to the selected entry's symbol, whose class is FUNCTION; the others become variables.
TEST_F(unit_entries_test, FunctionEntriesShareTheSelectedResultVariable) {
  unit_ = build_unit(
      "@h kind 129\n"
      "x = a + 1\n"
      "f = x\n"
      "@e kind 128\n"
      "g = f * 2\n"
      "return\n");
  make_heading("h", "f", {"a"});
  make_heading("e", "g", {"a"});
  ASSERT_EQ(unit_entries_count(), 2);
  unit_entry_table table = unit_entries_table(2);
  const int32_t f = unit_.symbol("f");
  const int32_t g = unit_.symbol("g");
  struct { int32_t k; int32_t result; int32_t other; int64_t value; } rows[] = {{1, f, g, 12}, {2, g, f, 14}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.k);
    unit_entries_select(table, r.k);
    EXPECT_IR_CONSISTENT();
    // No statement but the heading names the other entry any more.
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement == stmt_kind_assignment) {
        EXPECT_FALSE(expr_has_symbol_reference(s->stmt_expression, r.other));
      }
    }
    EXPECT_EQ(sym_fetch(r.result)->symbol_class, sym_class_function);
    EXPECT_EQ(sym_fetch(r.other)->symbol_class, sym_class_variable);
    // f entered with a = 5: f = 6, then the shared result doubles; g entered with f = 7 (its result).
    EXPECT_EQ(run({{"a", 5}, {"f", 7}, {"g", 7}, {"x", 0}}, sym_name_string(r.result)), r.value);
  }
  unit_entries_select(table, 0);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(sym_fetch(f)->symbol_class, sym_class_function);
  EXPECT_EQ(sym_fetch(g)->symbol_class, sym_class_function_entry);
}

// Entries are separated when every argument list is equal or no argument is unsafe; otherwise the
// count is 0 and the unit stays as it was.
TEST_F(unit_entries_test, ArgumentListsDecideWhetherEntriesAreSeparated) {
  static c_type_node no_size;  // a struct without a tag: its size is not known
  no_size.kind = ctype_struct;
  no_size.tag_or_count = 0;
  struct row {
    const char* name;
    std::vector<std::string> heading, entry;
    int32_t unsafe_class;  // the class given to b, 0: b's C type has no size, -1: b stays safe
    int32_t count;
  };
  const row rows[] = {
      {"equal, safe", {"a", "b"}, {"a", "b"}, -1, 2},
      {"different, safe", {"a", "b"}, {"b"}, -1, 2},
      {"equal, unsafe", {"a", "b"}, {"a", "b"}, 0, 2},
      {"different, no size", {"a"}, {"a", "b"}, 0, 0},
      {"different, dummy procedure", {"a", "b"}, {"a"}, sym_class_dummy_procedure, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start_ir();
    unit_ = build_unit(
        "@h kind 132\n"
        "x = a + b\n"
        "@e kind 128\n"
        "x = x + 1\n"
        "return\n");
    make_heading("h", "s", r.heading);
    make_heading("e", "t", r.entry);
    if (r.unsafe_class >= 0) {
      symbol_record* b = sym_fetch(unit_.symbol("b"));
      if (r.unsafe_class == 0) b->ctype = &no_size;
      else b->symbol_class = r.unsafe_class;
      sym_put(b);
    }
    const std::string before = ir_kinds();
    EXPECT_EQ(unit_entries_compatible(), r.count != 0);
    EXPECT_EQ(unit_entries_count(), r.count);
    if (r.count == 0) {
      EXPECT_EQ(ir_kinds(), before);
    }
    EXPECT_IR_CONSISTENT();
  }
}

// An ENTRY that carries a label a GO TO jumps to: the label stays at the entry's old place (on
// the target and the CONTINUE), so the loop through it keeps running, and every statement stays
// reachable; each entry runs as the original does.
TEST_F(unit_entries_test, LabelledEntryKeepsItsLabelForTheJumpsToIt) {
  unit_ = build_unit(
      "@h kind 129\n"
      "n = 0\n"
      "@e 10 kind 128\n"
      "n = n + 1\n"
      "if (n < a) then\n"
      "@j goto 10\n"
      "endif\n"
      "f = n\n"
      "return\n");
  make_heading("h", "f", {"a"});
  make_heading("e", "g", {"a"});
  const int32_t label = unit_.label("10");
  ASSERT_EQ(unit_entries_count(), 2);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(unit_["e"]->label, 0);
  const statement_record* to = unit_["j"]->flow_succs[0];
  EXPECT_EQ(to->type_of_statement, stmt_kind_target);
  EXPECT_EQ(to->label, label);
  EXPECT_EQ(to->flow_succs[0]->type_of_statement, stmt_kind_continue);
  EXPECT_EQ(to->flow_succs[0]->label, label);
  std::set<const statement_record*> seen = reached();
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) {
      EXPECT_EQ(seen.count(s), 1u) << ir_kind_name(s->type_of_statement);
    }
  }
  unit_entry_table table = unit_entries_table(2);
  // f counts n up to a; g goes on from the n it is given (at least one step).
  unit_entries_select(table, 1);
  EXPECT_EQ(run({{"a", 5}}, "f"), 5);
  unit_entries_select(table, 2);
  EXPECT_EQ(run({{"a", 5}, {"n", 2}}, "g"), 5);
  EXPECT_EQ(run({{"a", 5}, {"n", 7}}, "g"), 8);
  unit_entries_select(table, 0);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(unit_["j"]->flow_succs[0], to);
}

}  // namespace
}  // namespace lor::test
