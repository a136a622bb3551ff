// Code floating over parsed C loops: what is hoisted into a temporary in front of the loop, what
// goes through a temporary with a write-back, what moves out whole, what gets a zero-trip guard,
// and what stays in the loop (conditional code by level, stores and faulting values in loops with
// exits, calls that may reach address-taken locals, volatile pointers); the IR checker after the
// phase. Whole programs built from the result are run by tests/e2e/code_floating.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dependence/pointer_analysis.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expr_typing.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "scalar/codefloat.hpp"
#include "scalar/codefloat_loop.hpp"
#include "loops/temputil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace {

struct hoist_case {
  const char* name;
  const char* source;
  int32_t hli;
  std::vector<const char*> present;  // texts the printed unit holds, in this order
  std::vector<const char*> absent;   // texts it must not hold
};

class codefloat_fixture : public parse_print_fixture {
 protected:
  // The printed unit holds the present texts in their order and none of the absent ones.
  static void expect_texts(const std::string& out, const std::vector<const char*>& present,
                           const std::vector<const char*>& absent) {
    std::size_t at = 0;
    for (const char* t : present) {
      at = out.find(t, at);
      EXPECT_NE(at, std::string::npos) << t << "\n" << out;
      if (at == std::string::npos) break;
    }
    for (const char* t : absent) EXPECT_EQ(out.find(t), std::string::npos) << t << "\n" << out;
  }
  // The loop blocks of the unit, in the order of their headers.
  static std::vector<block_record*> loops() {
    std::vector<block_record*> out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr && s->block->block_first == s && s->block->block_kind >= block_kind_wrapped_loop &&
        s->block->block_kind <= block_kind_recurrence)
        out.push_back(s->block);
    return out;
  }
  // The unit's blocks at the given hoisting level, as the kernel's defaults leave the rest.
  static void set_levels(int32_t hli) {
    const std::uint32_t levels = feature_scalaropt_1 | feature_roundoff_1 | feature_roundoff_2 |
                                 ((0x7u >> (3 - hli)) << feature_hli_shift);
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      for (block_record* b = s->block; b != nullptr; b = b->block_outer) {
        b->feature_flags = (b->feature_flags & ~(feature_hli_levels | feature_scalaropt_levels)) | levels;
        // Loops may run no trip, calls are not assumed to reach formal parameters.
        b->block_flags2 |= block_flag2_zero_trip | block_flag2_option13;
      }
  }
  // `adjust` changes the parsed unit's blocks before the phase runs.
  // With `rewrite`, the loop placeholders are then put in their values' places, as the back end does.
  std::string floated(const std::string& text, int32_t hli, const std::function<void()>& adjust = {},
                      bool rewrite = false) {
    return parse_pass_print(text, [hli, &adjust, rewrite] {
      set_levels(hli);
      if (adjust) adjust();
      ptr_analysis_phase();
      codefloat_phase();
      EXPECT_EQ(ir_check(), "") << "after code floating";
      if (rewrite) {
        temp_pool_init();
        temputil_module_init();
        temputil_rewrite_unit();
        temputil_clear_initialised();
        temp_pool_clear_initialised();
        EXPECT_EQ(ir_check(), "") << "after the placeholders' rewriting";
      }
      sym_name_unnamed();
    });
  }
};

constexpr const char* globals =
    "double out[100], in[100], acc[10], v[100]; double p, q, r; int w[100], g_v; int *g_ptr;\n"
    "void touch(void); volatile int *vp;\n";

TEST_F(codefloat_fixture, EdgeCases) {
  const hoist_case cases[] = {
      {"invariant product hoisted", "void f(int n) { int i; for (i = 0; i < n; i++) out[i] = in[i] * (p * q + r); }", 1,
       {"_Ldd1 = (p * q + r);", "in[i] * _Ldd1"}, {"if ("}},
      {"fixed element through a temporary", "void f(int n, int j) { int i; for (i = 0; i < n; i++) acc[j] = acc[j] + v[i]; }",
       1, {"> 0)", "_Ldd1 = acc[j];", "_Ldd1 +=", "acc[j] = _Ldd1;"}, {}},
      {"constant trip count needs no guard", "void f(int j) { int i; for (i = 0; i < 10; i++) acc[j] = acc[j] + v[i]; }", 1,
       {"_Ldd1 = acc[j];", "acc[j] = _Ldd1;"}, {"if ("}},
      {"a store never read: only the write-back", "void f(int j) { int i; for (i = 0; i < 10; i++) acc[j] = v[i]; }", 1,
       {"_Ldd1 = v[i];", "acc[j] = _Ldd1;"}, {"= acc[j];"}},
      {"the value of a stored element is not invariant",
       "void f(int n, int j) { int i; for (i = 0; i < n; i++) { acc[j] = acc[j] + v[i]; v[i] = acc[j] * 2.0; } }", 2,
       {"_Ldd1 = acc[j];", "v[i] = _Ldd1 * 2.0;", "acc[j] = _Ldd1;"}, {"_Ldd2"}},
      {"an IF's own condition is unconditional, its ELSE part is not",
       "int f(int n, int a, int b) { int i, s = 0; for (i = 0; i < n; i++) { if (a > b) s += i; else s -= a * b; } return s; }",
       2, {"_Lii1 = a > b;", "a * b"}, {"= a * b;"}},
      {"an invariant assignment moves out under the guard",
       "int f(int n, int a) { int i, x = 0, s = 0; for (i = 0; i < n; i++) { x = a * 7; s += i; } return x + s; }", 1,
       {"> 0) {", "x = a * 7;", "for ("}, {}},
      {"no guard at level 2 for an element load",
       "void f(int n, int j) { int i; for (i = 0; i < n; i++) acc[j] = acc[j] + v[i]; }", 2,
       {"_Ldd1 = acc[j];", "acc[j] = _Ldd1;"}, {"if ("}},
      {"conditional invariant stays below level 3",
       "int f(int n, int a, int b, int c) { int i, s = 0; for (i = 0; i < n; i++) { if (c) s += a * b; } return s; }", 2,
       {"a * b"}, {"= a * b;"}},
      {"conditional invariant hoisted at level 3",
       "int f(int n, int a, int b, int c) { int i, s = 0; for (i = 0; i < n; i++) { if (c) s += a * b; } return s; }", 3,
       {"= a * b;"}, {}},
      {"conditional division stays at level 3",
       "int f(int n, int a, int d) { int i, x = 0, s = 0; for (i = 0; i < n; i++) { if (d != 0) x = a / d; s += x; } return s; }",
       3, {"x = a / d;"}, {"= a / d;\n    for"}},
      {"read through a pointer is guarded at every level",
       "int f(int n, int *p0) { int i, s = 0, *p1 = p0; for (i = 0; i < n; i++) s += *p1 + i; return s; }", 3,
       {"> 0) {", "_Lii3 = *p1;", "for (", "} else {", "i = 0;"}, {}},
      {"stores stay in a loop with an exit",
       "void f(int n, int j, int *stop) { int i; for (i = 0; i < n; i++) { if (stop[i]) break; acc[j] += v[i]; } }", 3,
       {"acc[j]"}, {"= acc[j];"}},
      {"a call reaches an address-taken local",
       "int f(int n) { int i, t = 0, x = 5; g_ptr = &x; for (i = 0; i < n; i++) { t += x * 3; touch(); } return t; }", 3,
       {"x * 3"}, {"= x * 3;"}},
      {"a division after a call that may not return stays",
       "int f(int a, int d) { int i, s = 0; for (i = 0; i < 10; i++) { touch(); s += a % d; } return s; }", 3,
       {"a % d"}, {"= a % d;"}},
      {"a call may reach a static local",
       "int f(int n) { static int cnt = 2; int i, t = 0; for (i = 0; i < n; i++) { t += cnt * 3; touch(); } return t; }",
       3, {"cnt * 3"}, {"= cnt * 3;"}},
      {"simple offset in an inner header stays",
       "void f(int n) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n - 1; j++) w[j] = i; }", 1, {"n - 1"}, {}},
      {"a sum inside a larger invariant gets no temporary of its own",
       "void f(int n, int a, int b, int c) { int i; for (i = 0; i < n; i++) w[i] = (a * b + c) * i; }", 1,
       {"_Lii1 = (a * b + c);", "_Lii1 * i"}, {"_Lii2"}},
      // The inner loop's floating reads the element in front of that loop; the outer loop's
      // temporary for the stored element must feed that read.
      {"an element stored by an assignment and read in an inner loop goes through its temporary",
       "void f(int n) { int i, j, a[2][2]; for (i = 0; i < n; i++) { a[1][1] = i;"
       " for (j = 0; j < n; j++) w[j] += a[1][1]; } }",
       1, {"_Lii4 = i;", "_Lii1 = _Lii4;", "a[1][1] = _Lii4;"}, {}},
      // The guard's trip count moves the header's bound n / 4 - 1 in front of the loop and of the
      // temporaries: there it keeps reading n / 4, not the temporary assigned after it.
      {"a bound moved out for the guard's trip count keeps its own value",
       "int ns[4];\n"
       "void f(int m) { int i, k; for (k = 0; k < m; k++) for (i = 0; i < ns[k] / 4; i++) w[i] = w[i + ns[k] / 4 - 1] + 1; }", 1,
       {"_Lii1 = ns[k] / 4 - 1;", "_Lii3 = ns[k] / 4;", "i<=_Lii1", "w[i+_Lii3-1]"}, {"= _Lii3 - 1;"}},
  };
  for (const hoist_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = floated(std::string(globals) + c.source + "\n", c.hli);
    EXPECT_EQ(errors(), "");
    expect_texts(out, c.present, c.absent);
  }
}

// Two loops polling one volatile pointer: the pointer stays aliased in the second loop too, so
// the read through it is never hoisted.
TEST_F(codefloat_fixture, VolatilePointerStaysAliased) {
  const std::string out = floated(std::string(globals) +
                                      "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) s += *vp;\n"
                                      "  for (i = 0; i < n; i++) s += *vp; return s; }\n",
                                  3);
  EXPECT_EQ(out.find("= *vp;"), std::string::npos) << out;
  EXPECT_EQ(out.find("= vp[0];"), std::string::npos) << out;
}

// What the phase's record registries held, seen from the constant evaluator while the phase ran.
struct registry_watch {
  bool (*evaluate)(const expression_node*, std::uint8_t&, int32_t&, int32_t, std::uint8_t, int32_t) = nullptr;
  int32_t looks = 0;         // evaluations during the phase
  int32_t registered = 0;    // of those, the ones that found both registries, as registered
  int32_t most_trees = 0;    // the most tree records in use at once
  int32_t most_forms = 0;    // the most reference-form records in use at once
};
registry_watch watch;

// The records in use: handed out from the chunks and not given back.
int32_t in_use(thing_id id) {
  int32_t total = -id->free_count;
  for (const thing_chunk* c = id->first_chunk; c != nullptr; c = c->next_chunk) total += c->next_fresh - c->first_number;
  return total;
}

bool watching_evaluate(const expression_node* e, std::uint8_t& is_constant, int32_t& value, int32_t level,
                       std::uint8_t address_mode, int32_t mask) {
  ++watch.looks;
  const thing_id trees = thing_find_registry(cs("CF.tree nodes"));
  const thing_id forms = thing_find_registry(cs("CF.name dep nodes"));
  if (trees != nullptr && forms != nullptr && trees->per_chunk == 100 && forms->per_chunk == 100 &&
      trees->element_bytes() == static_cast<int32_t>(sizeof(cf_tree_node)) &&
      forms->element_bytes() == static_cast<int32_t>(sizeof(cf_name_dep_node))) {
    ++watch.registered;
    watch.most_trees = std::max(watch.most_trees, in_use(trees));
    watch.most_forms = std::max(watch.most_forms, in_use(forms));
  }
  return watch.evaluate(e, is_constant, value, level, address_mode, mask);
}

// The modification trees are records of the two registries the phase registers at its start and
// deregisters at its end; each loop's records go back when the loop is done, so three loops in a
// row never hold more records at once than one of them.
TEST_F(codefloat_fixture, TreeRecordsLiveInThePhasesRegistries) {
  const char* loop = "for (i = 0; i < n; i++) acc[j] = acc[j] + v[i];";
  registry_watch seen[2];
  for (int32_t loops_in_unit : {1, 3}) {
    std::string text = std::string(globals) + "void f(int n, int j) { int i;";
    for (int32_t k = 0; k < loops_in_unit; ++k) text += std::string(" ") + loop;
    text += " }\n";
    watch = registry_watch{};
    watch.evaluate = ir_hooks.cexpr_eval_constant;
    const std::string out = parse_pass_print(text, [] {
      set_levels(1);
      ptr_analysis_phase();
      EXPECT_EQ(thing_find_registry(cs("CF.tree nodes")), nullptr);
      ir_hooks.cexpr_eval_constant = &watching_evaluate;
      codefloat_phase();
      ir_hooks.cexpr_eval_constant = watch.evaluate;
      EXPECT_EQ(thing_find_registry(cs("CF.tree nodes")), nullptr);
      EXPECT_EQ(thing_find_registry(cs("CF.name dep nodes")), nullptr);
      sym_name_unnamed();
    });
    EXPECT_EQ(errors(), "");
    expect_texts(out, {"_Ldd1 = acc[j];", "acc[j] = _Ldd1;"}, {});
    EXPECT_GT(watch.looks, 0);
    EXPECT_EQ(watch.registered, watch.looks);
    EXPECT_GT(watch.most_trees, 0);
    EXPECT_GT(watch.most_forms, 0);
    seen[loops_in_unit == 1 ? 0 : 1] = watch;
  }
  EXPECT_EQ(seen[1].most_trees, seen[0].most_trees);
  EXPECT_EQ(seen[1].most_forms, seen[0].most_forms);
}

// The C data analysis marks a loop whose pointer references could be tested at run time; only the
// version of a two-version loop that runs under that test may take formal and global pointers as
// distinct from the globals the loop names, and never from a local whose address is taken.
TEST_F(codefloat_fixture, StoresThroughPointersOfATestableLoop) {
  const char* through_formal =
      "int f(int n, int *p) { int i, s = 0, lim = 1; if (p == 0) p = &lim;\n"
      "  for (i = 0; i < n; i++) { if (lim > 0) s += 10; else s += 1; *p = i - 2; } return s; }\n";
  const char* through_global =
      "static int g1; static int *gp;\n"
      "int f(int n) { int i, s = 0; gp = &g1; for (i = 0; i < n; i++) { g1 = i; s += *gp; } return s; }\n";
  struct testable_case {
    const char* name;
    const char* source;
    std::uint32_t flags;  // block_flags added to every block besides the C data analysis mark
    const char* stays;    // a text that must stay in the loop, or nil
    const char* hoisted;  // a text hoisted in front of the loop, or nil
  };
  const testable_case cases[] = {
      {"a store through a formal pointer to a local, only testable", through_formal, 0, "if (lim > 0)", nullptr},
      {"a read through a global pointer to a stored global, only testable", through_global, 0, "+=  *gp", nullptr},
      {"a store through a formal pointer to a local, under the test", through_formal, block_flag_distinct_formals,
       "if (lim > 0)", nullptr},
      {"a read through a global pointer to a stored global, under the test", through_global,
       block_flag_distinct_formals, nullptr, "= *gp;"},
  };
  for (const testable_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t flags = c.flags;
    const std::string out = floated(c.source, 3, [flags] {
      for (block_record* b : loops()) {
        b->block_flags3 |= block_flag3_cdata_testable;
        b->block_flags |= flags;
      }
    });
    EXPECT_EQ(errors(), "");
    const std::size_t loop = out.find("for (");
    ASSERT_NE(loop, std::string::npos) << out;
    if (c.stays != nullptr) {
      const std::size_t at = out.find(c.stays);
      EXPECT_TRUE(at != std::string::npos && at > loop) << out;
    }
    if (c.hoisted != nullptr) {
      EXPECT_LT(out.find(c.hoisted), loop) << out;
    }
  }
}

// Floated out of a loop nested in reduction and recurrence loops (kinds 6 and 7), a temporary is
// expanded over them into an array declared with one element more than each trip count, and
// subscripted by their iteration numbers plus 1; without a constant trip count the value stays.
TEST_F(codefloat_fixture, ExpandedTemporaries) {
  struct row {
    const char* name;
    const char* source;
    int32_t outer_kind;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } const rows[] = {
      {"over a reduction loop", "void f(int n, int a, int b) { int i, j; for (i = 0; i < 10; i++) for (j = 0; j < n; j++) w[j] += a * b + i; }",
       block_kind_reduction, {"_Lii1[11];", "] = _Lii2 + i;", "for ( j", "+=  _Lii1["}, {"#"}},
      {"over a recurrence loop", "void f(int n, int a, int b) { int i, j; for (i = 0; i < 10; i++) for (j = 0; j < n; j++) w[j] += a * b + i; }",
       block_kind_recurrence, {"_Lii1[11];", "] = _Lii2 + i;"}, {}},
      {"no constant trip count", "void f(int n, int a, int b) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n; j++) w[j] += a * b + i; }",
       block_kind_reduction, {"+=  _Lii1 + i;"}, {"_Lii1["}},
      {"a serial loop needs no expansion", "void f(int n, int a, int b) { int i, j; for (i = 0; i < 10; i++) for (j = 0; j < n; j++) w[j] += a * b + i; }",
       block_kind_wrapped_loop, {"_Lii1 = _Lii2 + i;"}, {"_Lii1["}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = floated(std::string(globals) + r.source + "\n", 1, [&r] { loops().front()->block_kind = r.outer_kind; },
                                    true);
    EXPECT_EQ(errors(), "");
    expect_texts(out, r.present, r.absent);
  }
}

// A value of an inner loop's header lands in front of the loop over which that header's bounds are
// invariant (the block's loop link) when nothing in between can change it. The zero-trip guard
// widens over the loops around that hold nothing else, up to the loop link, when they need no
// final index value and leave the guard's test alone.
TEST_F(codefloat_fixture, LandingBlockAndWidenedGuard) {
  // The outer loop is not floated itself, so that only the inner loop's processing moves code.
  const auto inner_only = [] { loops()[0]->feature_flags &= ~feature_hli_levels; };
  const auto link_inner = [inner_only] {
    inner_only();
    std::vector<block_record*> l = loops();
    l[1]->related_block = l[0];
  };
  const auto link_and_no_final = [link_inner] {
    link_inner();
    for (block_record* b : loops()) b->block_flags2 |= block_flag2_no_final_index;
  };
  constexpr const char* header = "void f(int n, int m) { int i, j; for (i = 0; i < n; i++) for (j = 0; j < n * m; j++) w[j] = n * m + j; }";
  constexpr const char* changes_m =
      "void f(int n, int m) { int i, j; for (i = 0; i < n; i++) { m = m + w[i]; for (j = 0; j < n * m; j++) w[j] = n * m + j; } }";
  constexpr const char* deref =
      "int f(int n, int m, int *p0) { int i, j, s = 0, *p = p0; for (i = 0; i < m; i++) for (j = 0; j < n; j++) s += *p + j; return s; }";
  constexpr const char* changes_n =
      "int f(int n, int m, int *p0) { int i, j, s = 0, *p = p0; for (i = 0; i < m; i++) for (j = 0; j < n; j++) { s += *p + j; n = n - s; } return s; }";
  struct row {
    const char* name;
    const char* source;
    std::function<void()> adjust;
    std::vector<const char*> present;
  } const rows[] = {
      {"in front of the loop link", header, link_inner, {"_Lii1 = n * m;", "for ( i = 0", "for ( j = 0", "_Lii1 + j"}},
      {"without a link, in front of the loop", header, inner_only, {"for ( i = 0", "_Lii1 = n * m;", "for ( j = 0", "_Lii1 + j"}},
      {"the loop link changes the value", changes_m, link_inner, {"for ( i = 0", "_Lii1 = n * m;", "for ( j = 0"}},
      {"guard widened over the loop link", deref, link_and_no_final,
       {"_Lii2 = ", "if (_Lii2 > 0) {", "for ( i = 0", "= *p;", "for ( j = 0"}},
      {"guard kept on the loop without a link", deref, inner_only, {"for ( i = 0", "> 0) {", "= *p;", "for ( j = 0"}},
      {"the outer index is needed after its loop", deref, link_inner, {"for ( i = 0", "> 0) {", "= *p;", "for ( j = 0"}},
      {"the loop link changes the test", changes_n, link_and_no_final, {"for ( i = 0", "> 0) {", "= *p;", "for ( j = 0"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = floated(std::string(globals) + r.source + "\n", 3, r.adjust);
    EXPECT_EQ(errors(), "");
    expect_texts(out, r.present, {});
  }
}

// Two WHILE loops of one clone group (as versioning on an invariant IF leaves them): a value the
// first loop's header reads goes into the other headers only where that loop leaves it alone; a
// clone that steps the value itself tests the temporary it steps.
TEST_F(codefloat_fixture, CloneHeadersReadTheTemporaryOnlyOfAnUnchangedValue) {
  const auto pair_whiles = [] {
    loop_cloning_module_init();
    loop_cloning_pool_init();
    std::vector<statement_record*> headers;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do_while) headers.push_back(s);
    ASSERT_EQ(headers.size(), 2u);
    loop_cloning_add_pair(headers[0], headers[1]);
  };
  const struct row {
    const char* name;
    const char* source;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } rows[] = {
      {"the clone steps the element",
       "int g[1], k; void f(int a) { if (a) { while (g[0] != 14) { k++; g[0]++; } }"
       " else { while (g[0] != 14) { g[0]++; } } }",
       {"_Lii1 = g[0];", "while ( _Lii1 != 14 )", "_Lii1++;", "g[0] = _Lii1;", "_Lii2 = g[0];",
        "while ( _Lii2 != 14 )", "_Lii2++;", "g[0] = _Lii2;"},
       {}},
      {"the clone leaves the bound alone",
       "int k; void f(int a, int n, int i) { if (a) { while (i < n * 2) { k += n * 2; i++; } }"
       " else { while (i < n * 2) { i++; } } }",
       {"_Lii1 = n * 2;", "while ( i < _Lii1 )", "k +=  _Lii1;", "_Lii1 = n * 2;", "while ( i < _Lii1 )"},
       {"n * 2 )"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = floated(r.source, 2, pair_whiles);
    EXPECT_EQ(errors(), "");
    expect_texts(out, r.present, r.absent);
  }
}

// A serial nest `do i = 1, 10; do j = 1, limit; s = value` on a fresh IR, floated at level 3.
ir_unit built_nest(const std::string& limit, const std::string& value) {
  start_ir();
  const std::uint32_t levels = feature_scalaropt_1 | feature_roundoff_1 | (0x7u << feature_hli_shift);
  return build_unit("@o do i = 1, 10\n@in do j = 1, " + limit + "\n@s s = " + value + "\nenddo\nenddo\n",
                    builder_options{block_kind_wrapped_loop, levels});
}

// On built nests: a value holding the iteration number of the enclosing loop is invariant in the
// inner loop and floats in front of it; when the enclosing loop is a reduction loop, the
// temporary is an array over that loop's iterations (the element its iteration number plus 1).
TEST(codefloat_built, IterationNumbersAndExpansion) {
  for (const int32_t outer_kind : {block_kind_wrapped_loop, block_kind_reduction}) {
    SCOPED_TRACE(outer_kind);
    ir_unit u = built_nest("n", "s + ci#o * k");
    u.loops.at("o")->block_kind = outer_kind;
    codefloat_phase();
    EXPECT_EQ(ir_check(), "");
    const statement_record* made = u["in"]->lexical_pred;
    ASSERT_EQ(made->type_of_statement, stmt_kind_assignment) << ir_dump();
    const expression_node* target = made->stmt_expression->left_node();
    const expression_node* value = made->stmt_expression->right_node();
    EXPECT_EQ(ir_dump_expression(value), ir_dump_expression(build_expression(u, "ci#o * k")));
    const expression_node* ref = target;
    if (outer_kind == block_kind_reduction) {
      ASSERT_EQ(target->type_of_operation, op_subscript) << ir_dump_expression(target);
      EXPECT_EQ(ir_dump_expression(target->right_node()), ir_dump_expression(build_expression(u, "ci#o + 1")));
      ref = target->left_node();
    }
    ASSERT_EQ(ref->type_of_operation, op_ref_def) << ir_dump_expression(target);
    const symbol_record* t = sym_fetch(ref->right_value());
    EXPECT_EQ(t->rank, outer_kind == block_kind_reduction ? 1 : 0);
    EXPECT_EQ((t->flags & flag_expansion) != 0, outer_kind == block_kind_reduction);
    EXPECT_NE(ir_dump_expression(u["s"]->stmt_expression).find("#" + std::to_string(ref->right_value())), std::string::npos)
        << ir_dump_expression(u["s"]->stmt_expression);
  }
}

// A value of a loop's own header that holds the trip count of the enclosing loop (operator 176)
// floats in front of the loop, where the trip count is put in its placeholder's place; the header
// and the body read the temporary.
TEST(codefloat_built, TripCountInAHeaderValue) {
  ir_unit u = built_nest("m", "s + m");
  block_record* outer = u.loops.at("o");
  outer->feature_flags &= ~feature_hli_levels;  // only the inner loop floats
  const int32_t k = ir_variable(u, "k");
  const auto count_times_k = [&] {
    return expr_make_op(expr_make_loop_placeholder(op_tripcount, outer), op_multiply, expr_make_symref(k, op_ref_use));
  };
  for (expression_node* c = u["in"]->stmt_expression; c != nullptr && op_has_right(c->type_of_operation); c = c->right_node())
    if (c->type_of_operation == op_do_limit) {
      expression_node* old = c->left_node();
      expr_dispose(old);
      c->set_left_node(count_times_k());
    }
  expression_node* sum = u["s"]->stmt_expression->right_node();
  expression_node* old = sum->right_node();
  expr_dispose(old);
  sum->set_right_node(count_times_k());
  codefloat_phase();
  EXPECT_EQ(ir_check(), "");
  const statement_record* made = u["in"]->lexical_pred;
  ASSERT_EQ(made->type_of_statement, stmt_kind_assignment) << ir_dump();
  const expression_node* target = made->stmt_expression->left_node();
  ASSERT_EQ(target->type_of_operation, op_ref_def) << ir_dump();
  EXPECT_EQ(expr_preorder(made->stmt_expression, [](const expression_node* n) {
              return n->type_of_operation == op_tripcount ? preorder_step::stop : preorder_step::descend;
            }),
            nullptr)
      << ir_dump_expression(made->stmt_expression);
  const std::string temp = "#" + std::to_string(target->right_value());
  EXPECT_NE(ir_dump_expression(u["in"]->stmt_expression).find(temp), std::string::npos) << ir_dump();
  EXPECT_NE(ir_dump_expression(u["s"]->stmt_expression).find(temp), std::string::npos) << ir_dump();
}

TEST(codefloat_fill, StridedFill) {
  std::intptr_t words[7] = {};
  codefloat_strided_fill(words, 3, 3, 9);
  const std::intptr_t expected[7] = {9, 0, 0, 9, 0, 0, 9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], expected[i]) << i;
}

}  // namespace
}  // namespace lor::test
