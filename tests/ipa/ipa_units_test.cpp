// The queries over the call graph: unknown effects with propagation, aggregate nests, the inline
// pre-check and the calling-tree listing; and a chain of 20,000 routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ipa/ipa_unit_data.hpp"
#include "ipa_test_support.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "options/option_table.hpp"
#include "output/printer_test_support.hpp"

namespace lor::test {
namespace {

// Checks the answers that are computed by walking the call graph, as opposed to the counters kept
// in its records. Graphs come either from C text run through analyse, where queries go by symbol
// number, or from routine and call, which link records by hand. Walks leave their results in the
// records as flags and maxima, so the order of recording, walking and asking matters, and several
// tests add facts after a walk to see whether an answer moves. Some tests also set global switches
// and option cells, which they put back at the end because these outlive the fixture.
class ipa_units_test : public ipa_fixture {
 protected:
  // Symbols are numbered from 1 and the first match wins. An unknown name records a failure and
  // gives 0 instead of stopping, so the test runs on.
  static int32_t sym(const std::string& name) {
    for (int32_t n = 1; n <= sym_count(); ++n) {
      char buffer[64];
      int32_t length = 0;
      sym_name(n, buffer, sizeof buffer, length);
      if (std::string(buffer, static_cast<std::size_t>(length)) == name) return n;
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  // An analysed routine (not external) of that name.
  static ipa_procedure_record* routine(const std::string& name, std::uint32_t kind = ipa_flag_function) {
    // Creation sets the external bit, and an external routine counts as having unknown effects, so
    // it must be cleared for the graph walks to look at the routine's own calls. For an existing
    // name the kind is ORed into the same record.
    ipa_procedure_record* p = ipa_procedure_for_name(cs(name.c_str()), true, kind);
    ipa_clear_external(p);
    return p;
  }
  static ipa_call_site_record* call(ipa_procedure_record* a, ipa_procedure_record* b, int32_t line = 1,
                                    int32_t depth = 0) {
    return ipa_record_call_site(a, b, line, depth, 1, 0);
  }
  // The listing sections, written to a file unit without page breaks.
  std::string listing() {
    // With no page check the listing has no page breaks, which lets a test compare the text as a
    // whole.
    ipa_units_hooks.page_check = nullptr;
    const std::string path = dir_.file("listing.txt");
    // The listing goes to the global output unit, so that is swapped for the file and restored.
    // The file is closed before it is read back, so that everything written has reached it.
    const int32_t kept = unit_output;
    unit_output = open_file_unit(path);
    ipa_list_units();
    unit_close(unit_output);
    unit_output = kept;
    return read_file(path);
  }
};

TEST_F(ipa_units_test, callee_is_marked) {
  ASSERT_TRUE(analyse("int printf(const char *, ...);\n"
                      "int leaf(int a) { return a + 1; }\n"
                      "int mid(int a) { return leaf(a) + leaf(2); }\n"
                      "void io(void) { printf(\"x\"); }\n"
                      "void top(void) { io(); }\n"
                      "void upper(void) { top(); }\n"
                      "int unknown_callee(int);\n"
                      "int caller_of_unknown(int a) { return unknown_callee(a); }\n"))
      << errors();
  const struct {
    const char* name;
    bool marked;
  } cases[] = {
      {"leaf", false}, {"mid", false},           {"io", true},
      {"upper", true}, {"unknown_callee", true}, {"caller_of_unknown", true},
  };
  // Marks travel from callee to caller: printf marks io, io marks top, top marks upper. A routine
  // declared without a body counts as marked as well, and passes that to its caller.
  for (const auto& c : cases) EXPECT_EQ(ipa_callee_is_marked(sym(c.name), 1, 1), c.marked) << c.name;
  EXPECT_TRUE(unknown("top"));  // reached on the way to upper
  EXPECT_TRUE(ipa_callee_is_marked(sym("printf")));
}

// A calls B, then an external routine; B calls A. Whichever is asked first, both answer true.
TEST_F(ipa_units_test, cycles_do_not_hide_marks) {
  const char* text =
      "void report(int);\n"
      "int b(int);\n"
      "int a(int n) { int r; r = b(n); report(r); return r; }\n"
      "int b(int n) { return n > 0 ? a(n - 1) : 0; }\n";
  for (const char* first : {"a", "b"}) {
    // The query writes its result into the records, so the second order needs a fresh start;
    // otherwise it would find the marks left by the first.
    SetUp();
    ASSERT_TRUE(analyse(text)) << errors();
    // Neither is marked by analysis alone, so the marks seen below come from the query.
    ASSERT_FALSE(unknown("a"));
    ASSERT_FALSE(unknown("b"));
    // Asked from a, the walk enters b while a is unfinished, and b's only call leads back to a.
    // Settling b as unmarked at that moment would be wrong, because a's call to report comes
    // later.
    EXPECT_TRUE(ipa_callee_is_marked(sym(first))) << first;
    EXPECT_TRUE(unknown("a")) << first;
    EXPECT_TRUE(unknown("b")) << first;
    EXPECT_TRUE(ipa_callee_is_marked(sym(std::string(first) == "a" ? "b" : "a")));
  }
}

TEST_F(ipa_units_test, later_marks_reach_propagated_callers) {
  ipa_procedure_record* a = routine("a");
  ipa_procedure_record* b = routine("b");
  ipa_procedure_record* c = routine("c");
  call(a, b);
  call(b, c);
  // Walks a, b and c and finds nothing unknown, so all answers at this point are negative and
  // could be taken as settled.
  ipa_propagate_flags(a, ipa_flag_propagated);
  EXPECT_FALSE(unknown("a"));
  // A later collection marks c directly.
  ipa_procedure_for_name(cs("c"), true, ipa_flag_unknown);
  // No new propagation is asked for: setting the flag on c through the look-up carries it up the
  // incoming sites to b and a.
  EXPECT_TRUE(unknown("b"));
  EXPECT_TRUE(unknown("a"));
  // A new site of a propagated routine to an external callee.
  ipa_procedure_record* d = routine("d");
  ipa_propagate_flags(d, ipa_flag_propagated);
  EXPECT_FALSE(unknown("d"));
  // Recording the site is enough to mark d, since d was already propagated and would otherwise
  // keep its old answer.
  call(d, ipa_procedure_for_name(cs("ext"), true, 0));
  EXPECT_TRUE(unknown("d"));
  (void)c;
}

TEST_F(ipa_units_test, aggregate_nests) {
  ipa_procedure_record* main = routine("main", ipa_flag_program);
  ipa_procedure_record* a = routine("a");
  ipa_procedure_record* b = routine("b");
  // A routine's nest is its caller's nest plus the depth of the site: a gets 0 + 2 and b gets 2 +
  // 1.
  call(main, a, 3, 2);
  call(a, b, 4, 1);
  EXPECT_EQ(ipa_max_aggregate_nest(a), 2);
  EXPECT_EQ(ipa_max_aggregate_nest(b), 3);
  EXPECT_EQ(ipa_max_aggregate_nest(nullptr), 0);
  EXPECT_EQ(ipa_overall_max_nest(), 3);
  // The deepest nest in the graph is 3 and a already lies at 2, which leaves 1. A null record
  // gives 0.
  EXPECT_EQ(ipa_min_inline_looplevel(a, 1), 1);
  EXPECT_EQ(ipa_min_inline_looplevel(nullptr, 1), 0);
  EXPECT_EQ(main->max_aggregate_nest, 0);
  // Computed once per run: facts collected later do not change the answers.
  call(b, routine("c"), 5, 4);
  EXPECT_EQ(ipa_overall_max_nest(), 3);
  // Until the nest mode is forgotten the stored 3 is returned. Afterwards the walk runs again and
  // includes the new site: b's 3 plus 4 is 7.
  ipa_forget_walk_modes(ipa_mode_nests);
  EXPECT_EQ(ipa_overall_max_nest(), 7);
}

// Four layers of two routines, each calling both of the next layer twice (depth 1 each): the
// maxima of every path, and a cycle that ends at the walk path.
TEST_F(ipa_units_test, aggregate_nests_over_layers_and_cycles) {
  std::vector<std::vector<ipa_procedure_record*>> layers(4);
  for (int l = 0; l < 4; ++l)
    for (int r = 0; r < 2; ++r) layers[l].push_back(routine("l" + std::to_string(l) + "r" + std::to_string(r)));
  ipa_procedure_record* root = routine("root", ipa_flag_program);
  for (ipa_procedure_record* p : layers[0]) call(root, p, 1, 0);
  for (int l = 0; l + 1 < 4; ++l)
    for (ipa_procedure_record* p : layers[l])
      for (ipa_procedure_record* q : layers[l + 1]) {
        // Each pair has two sites, of depth 1 and trip 10 and of depth 2 and trip 3. The maxima
        // are taken separately, so a layer adds 2 to the nest from one site and a factor of 10 to
        // the trip from the other.
        ipa_record_call_site(p, q, 1, 1, 10, 0);
        ipa_record_call_site(p, q, 2, 2, 3, 0);
      }
  call(layers[3][0], layers[1][1], 9, 1);  // a cycle back up
  for (int l = 0; l < 4; ++l)
    for (ipa_procedure_record* p : layers[l]) EXPECT_GE(ipa_max_aggregate_nest(p), 2 * l) << l;
  // The cycle adds: l1r1 is reached from l3r0 at 2*3 + 1.
  EXPECT_EQ(ipa_max_aggregate_nest(layers[1][1]), 7);
  // The path is l1r0 at 2, l2r1 at 4, l3r0 at 6, the cycle to l1r1 at 7, then l2r0 at 9. Stopping
  // at any routine seen before, and not just at those on the current path, would lose it.
  EXPECT_EQ(ipa_max_aggregate_nest(layers[2][0]), 9);
  EXPECT_EQ(layers[1][0]->max_aggregate_trip, 10);
}

TEST_F(ipa_units_test, name_is_referenced) {
  ipa_procedure_record* a = routine("a");
  ipa_procedure_record* b = routine("b");
  call(a, b);
  // A name with no record answers true: nothing is known about it, so it cannot be taken as
  // unreferenced.
  EXPECT_TRUE(ipa_name_is_referenced(cs("nobody"), true));
  EXPECT_TRUE(ipa_name_is_referenced(cs("b"), true));
  EXPECT_FALSE(ipa_name_is_referenced(cs("a"), false));
  // The record of b remains after its last call is removed, and with no live reference left the
  // answer is now false, unlike that for an unrecorded name.
  ipa_remove_call_sites(a, true, true);
  EXPECT_FALSE(ipa_name_is_referenced(cs("b"), true));
  EXPECT_FALSE(ipa_name_is_referenced(cs("b"), false));
}

TEST_F(ipa_units_test, precheck) {
  struct precheck_case {
    const char* what;
    bool remove_mode, copy_mode;
    int32_t unit_class;
    const char* unit_name;
    const char* listed;  // a name on the routine list, or none
    bool answer;
  };
  // True needs one of the two modes, a unit that is not the main program, a record without live
  // references and, if a routine list is given, the name on it. An absent list restricts nothing,
  // and a unit without a record is refused.
  const precheck_case cases[] = {
      {"remove, unreferenced", true, false, 2, "gone", nullptr, true},
      {"remove, still called", true, false, 2, "used", nullptr, false},
      {"remove, main program", true, false, 4, "gone", nullptr, false},
      {"remove, not listed", true, false, 2, "gone", "other", false},
      {"remove, listed", true, false, 2, "gone", "gone", true},
      {"remove, no record", true, false, 2, "fresh", nullptr, false},
      {"copy, unreferenced", false, true, 2, "gone", nullptr, true},
      {"copy, not listed", false, true, 2, "gone", "other", false},
      {"copy, listed", false, true, 2, "gone", "gone", true},
      {"copy, still called", false, true, 2, "used", nullptr, false},
      {"copy, main program", false, true, 4, "gone", nullptr, false},
      {"neither", false, false, 2, "gone", nullptr, false},
  };
  ipa_procedure_record* top = routine("top", ipa_flag_program);
  ipa_procedure_record* gone = routine("gone");
  call(top, routine("used"));
  call(top, gone);
  // Releases both callees; calling used again restores its reference. That leaves gone as a
  // routine that was once called and has no live reference now, the state in which the check can
  // say yes.
  ipa_remove_call_sites(top, true, true);
  call(top, routine("used"));
  // Declared outside the loop because the option cell keeps its address. The cell is set to null
  // after the loop so that it does not point at a dead local in later tests.
  routine_name_record entry;
  for (const precheck_case& c : cases) {
    switch_block.inline_and_remove_mode = c.remove_mode ? 1 : 0;
    switch_block.inline_and_copy_mode = c.copy_mode ? 1 : 0;
    scope_unit_state& unit = sym_live_unit();
    unit.unit_class = c.unit_class;
    unit.unit_name = fixed_string<unit_name_length_max>{cs(c.unit_name)};
    unit.unit_name_length = static_cast<int32_t>(std::string(c.unit_name).size());
    if (c.listed != nullptr) {
      entry.name = fixed_string<routine_name_length>{cs(c.listed)};
      kernel_option_values.global_inline_and_copy = &entry;
    } else {
      kernel_option_values.global_inline_and_copy = nullptr;
    }
    EXPECT_EQ(ipa_unit_precheck(), c.answer) << c.what;
  }
  kernel_option_values.global_inline_and_copy = nullptr;
}

TEST_F(ipa_units_test, routine_table_and_calling_tree) {
  ipa_procedure_record* main = routine("main", ipa_flag_program);
  ipa_procedure_record* solve = routine("solve");
  ipa_procedure_record* step = routine("step", ipa_flag_subroutine);
  call(main, solve, 12, 2);
  call(solve, step, 20, 1);
  // Entering solve again from step at nest 3 raises solve's maximum from 2 to 3, and the walk
  // stops there because solve is on the path.
  call(step, solve, 30, 0);  // a cycle
  call(main, step, 14, 1);   // step on two paths
  call(main, ipa_procedure_for_name(cs("printf"), true, 0), 15, 0);
  routine("lonely");
  routine("init", ipa_flag_block_data);
  // In the tree the second number is the caller's maximum plus the site's nest: step under solve
  // is 3 + 1 = 4, the largest of all. The third is that largest minus the second, so solve under
  // main has 4 - 2 = 2. A branch ends where a routine would repeat on its own path. The block data
  // unit and the external kind appear in the table, while the tree starts from main and from
  // lonely, which nobody calls.
  const std::string expected =
      "\n"
      "\n"
      "                                             Calling Tree\n"
      "\n"
      "\n"
      "             routines                       max. aggregate nest  min. inline_looplevel\n"
      "\n"
      "             program main\n"
      "             function solve                          3                    1\n"
      "             subroutine step                         3                    1\n"
      "             (external) printf\n"
      "             function lonely                         0                    4\n"
      "             block data init\n"
      "\n"
      "\n"
      "   Calling Tree\n"
      "\n"
      "\n"
      "routines [line#]\n"
      "(at nest, max. aggregate nest, min. inline_looplevel)\n"
      "\n"
      "main\n"
      "    solve [12]\n"
      "    (2, 2, 2)\n"
      "        step [20]\n"
      "        (1, 4, 0)\n"
      "            solve [30]\n"
      "            (0, 3, 1)\n"
      "    step [14]\n"
      "    (1, 1, 3)\n"
      "        solve [30]\n"
      "        (0, 3, 1)\n"
      "            step [20]\n"
      "            (1, 4, 0)\n"
      "    printf [15]\n"
      "    (0, 0, 4)\n"
      "lonely\n";
  EXPECT_EQ(listing(), expected);
}

// 20,000 routines, each calling the next: propagated, walked, listed and released without deep
// recursion.
TEST_F(ipa_units_test, long_chain) {
  constexpr int count = 20000;
  std::vector<ipa_procedure_record*> chain;
  for (int i = 0; i < count; ++i) chain.push_back(routine("r" + std::to_string(i)));
  for (int i = 0; i + 1 < count; ++i) call(chain[i], chain[i + 1], i + 1, 1);
  // The mark sits at the far end, so it has to come back over 19,999 calls to reach r0.
  ipa_procedure_for_name(cs("r19999"), true, ipa_flag_unknown);
  ipa_propagate_flags(chain[0], ipa_flag_propagated);
  EXPECT_TRUE(unknown("r0"));
  EXPECT_EQ(ipa_max_aggregate_nest(chain.back()), count - 1);
  const std::string text = listing();
  EXPECT_NE(text.find("r19999 [19999]"), std::string::npos);
  // Dropping the one call into r1 releases the rest of the chain link by link; the call from extra
  // restores it and its removal releases it again. ASSERT stops at the first wrong link instead of
  // reporting thousands.
  ipa_remove_call_sites(chain[0], true, true);
  ipa_procedure_record* extra = routine("extra");
  call(extra, chain[1]);
  for (int i = 1; i < count; ++i) ASSERT_EQ(chain[i]->live_references, 1) << i;
  ipa_remove_call_sites(extra, true, true);
  for (int i = 1; i < count; ++i) ASSERT_EQ(chain[i]->live_references, 0) << i;
}

// Values go along a site only when propagation is ready (here by aggressive externals in
// inline/IPA mode); then constant formals are substituted in the unit.
TEST_F(ipa_units_test, value_propagation_and_substitution) {
  // The unit stays current after parsing, which the substitution at the end relies on, since it
  // changes the code of the current unit.
  ASSERT_EQ(parse_first_unit("int k2(int a, int b) { int r; r = a + b; return r; }\n").syntax_errors, 0) << errors();
  ipa_populate_formal_maps(0, 0);
  ipa_procedure_record* k2 = find("k2");
  ASSERT_EQ(k2->argument_count, 2);
  ipa_procedure_record* c2 = routine("c2");
  ipa_call_site_record* s = ipa_record_call_site(c2, k2, 1, 0, 1, 2);
  ipa_set_actual_kind(s, 1, false, false, 0, 0);
  ipa_set_actual_kind(s, 2, false, false, 0, 0);
  bool conflict = false;
  ipa_add_actual_value(s, 1, 0, 1, conflict, true, 9, 0, cs(""), 0, true);
  // Closing the second actual says that no constant can be given for b. This has to reach the
  // formal too, so that b is left alone when a is replaced.
  ipa_site_slot(s, 2).kind |= ipa_slot_closed;
  ipa_propagate_site_values(c2, s, k2);
  EXPECT_EQ(k2->arguments[0].values, nullptr);  // not ready outside inline/IPA mode
  EXPECT_EQ(ipa_substitute_constants(), 0);
  switch_block.inline_ipa_mode = 1;
  // The mode alone is not enough; the option set next is what makes propagation ready in this
  // test.
  EXPECT_FALSE(ipa_propagation_ready());
  option_cells.flag[211] = 1;  // aggressive=d
  EXPECT_TRUE(ipa_aggressive_externals());
  // Runs the value walk over the graph and carries the site's facts to k2: the 9 arrives as bytes
  // 0 to 3, its length of 1 element scaled by the formal's size of 4, and the second formal
  // becomes closed.
  ipa_compute_call_graph_info(ipa_mode_values);
  const ipa_value_record* v = k2->arguments[0].values;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->integer, 9);
  EXPECT_EQ(v->offset, 0);
  EXPECT_EQ(v->length, 4);
  EXPECT_EQ(k2->arguments[1].flags & ipa_formal_closed, ipa_formal_closed);
  EXPECT_EQ(ipa_substitute_constants(), 1);  // a in a + b
  option_cells.flag[211] = 0;
  switch_block.inline_ipa_mode = 0;
}

TEST_F(ipa_units_test, externals_are_harmless_under_aggressive_externals) {
  ASSERT_TRUE(analyse("void ext(int);\nvoid user(int a) { ext(a); }\n")) << errors();
  EXPECT_TRUE(ipa_callee_is_marked(sym("ext")));
  switch_block.inline_ipa_mode = 1;
  option_cells.flag[211] = 1;
  // The same graph is asked again with the switches on, and the true given before does not stick.
  EXPECT_FALSE(ipa_callee_is_marked(sym("ext")));
  EXPECT_FALSE(ipa_callee_is_marked(sym("user")));
  option_cells.flag[211] = 0;
  switch_block.inline_ipa_mode = 0;
}

TEST_F(ipa_units_test, queries_by_symbol) {
  ASSERT_TRUE(analyse("void leaf(int);\n"
                      "void outer(int n) { int i; for (i = 0; i < n; i++) leaf(i); }\n"))
      << errors();
  EXPECT_EQ(ipa_max_aggregate_nest_of_symbol(sym("leaf")), 1);
  // The loop bound n is not a constant, so the trip count of 8 is an estimate and not a number
  // read from the text.
  EXPECT_EQ(ipa_aggregate_trip_of_symbol(sym("leaf")), 8);
  EXPECT_EQ(ipa_min_inline_looplevel_of_symbol(sym("outer"), 0), 2);
  // leaf has a call from outer, whereas nothing in the text calls outer.
  EXPECT_TRUE(ipa_symbol_is_referenced(sym("leaf"), true));
  EXPECT_FALSE(ipa_symbol_is_referenced(sym("outer"), false));
}

TEST_F(ipa_units_test, flag_clearing) {
  ipa_procedure_record* a = routine("a");
  ipa_procedure_record* b = routine("b");
  ipa_procedure_record* c = routine("c");
  call(a, b);
  call(b, a);
  ipa_propagate_flags(a, ipa_flag_propagated);
  ipa_propagate_flags(c, ipa_flag_propagated);
  ipa_clear_flag(a, ipa_flag_unknown);  // only 0x80 may be cleared
  // From b the walk reaches a and comes back to b, so it must end at the cycle. c is not reachable
  // and keeps its flag until the clearing over all routines.
  ipa_clear_flag_reachable(b, ipa_flag_propagated);
  EXPECT_EQ(a->flags & ipa_flag_propagated, 0u);
  EXPECT_EQ(b->flags & ipa_flag_propagated, 0u);
  EXPECT_NE(c->flags & ipa_flag_propagated, 0u);
  ipa_clear_flag_all(ipa_flag_propagated);
  EXPECT_EQ(c->flags & ipa_flag_propagated, 0u);
  // No routine here is a program, so the answer falls back to the first one recorded.
  EXPECT_EQ(ipa_main_or_first_procedure(), a);
  EXPECT_EQ(ipa_propagated_procedure("b", 1), b);
}

}  // namespace
}  // namespace lor::test
