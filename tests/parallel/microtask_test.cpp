// Parallel regions lowered onto liblmp: regions made by the back end from loops marked concurrent
// (region_conversion_fixture.hpp), then the end-of-unit lowering. The printed microtasks and fork
// calls are checked where their text matters; every program is compiled with -fopenmp against
// liblmp and run on 1, 2, 4 and 7 processors, plain and in the reverse and shuffled test orders,
// and must print what the serial original prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "options/option_table.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pfor_lowering.hpp"
#include "parallel/pfor_schedules.hpp"
#include "parallel/reduction_updates.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "parallel/unit_end_phase.hpp"

namespace lor::test {
namespace {

// The elements repeat on purpose of the maximum case: 9 stands at indices 2, 4, 7 and 12, so a
// merge that does not keep the first location shows in the output. The elements add up to 29.
// REDUCE_385 is only declared here, so a body that calls it needs a serial reference of its own.
const char* const prelude =
    "int printf(const char *, ...);\n"
    "int REDUCE_385();\n"
    "int a[16] = {3, -7, 9, 2, 9, -7, 0, 9, 4, -7, 5, 1, 9, -2, 8, -7};\n"
    "int b[16];\n"
    "double m2[4][5];\n";

using marking = std::function<void(std::vector<block_record*>&)>;

// One program whose loops are marked by the engine's own calls. The text is parsed once, `mark`
// turns loops into concurrent ones, and the lowered print is checked against `lines` and then run.
struct lowering_case {
  const char* name;
  const char* body;  // after the prelude
  // Receives the loop blocks of a unit; l[0] is the first or outer loop and l[1] the next one. It
  // has to mark a loop concurrent before it makes variables local or wraps reductions on it.
  marking mark;
  // Gaps between these lines are allowed, so they never show that something is absent. An empty
  // list leaves only the check for a fork and the comparison of the runs.
  std::vector<std::string> lines;  // printed lines (trimmed) that must appear, in this order
  const char* reference;           // the serial program the engine's form stands for; nil: the body
};

// The printed lines, trimmed, empty ones left out.
std::vector<std::string> trimmed_lines(const std::string& printed) {
  std::vector<std::string> lines;
  std::istringstream in(printed);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    // A line of blanks has no first character to cut from, so it must be skipped before the substr
    // below.
    if (first == std::string::npos) continue;
    // The length runs from the first to the last character that is not a space: "  int i; " has
    // them at 2 and 7, so six characters, "int i;", are kept. Only spaces are cut; doubled spaces
    // inside a line stay and must be written in the wanted lines.
    lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
  }
  return lines;
}

// Whether the wanted lines appear in the printed ones in their order.
bool appear_in_order(const std::vector<std::string>& printed, const std::vector<std::string>& wanted) {
  // k counts the wanted lines found so far. Taking each at its earliest match is enough, since
  // that leaves the most printed lines for the rest. One printed line serves one wanted line, so
  // "} else {" wanted twice must be printed twice.
  size_t k = 0;
  for (const std::string& line : printed)
    if (k < wanted.size() && line == wanted[k]) ++k;
  // With nothing wanted, k is 0 from the start and the answer is true.
  return k == wanted.size();
}

// In the plain loop _Lii1 is 15, so _Li1 is 16. On 7 processors the block is (16 + 7 - 1) / 7 = 3:
// processor 5 gets 15 to 15, and processor 6 would start at 18, past _Li4 = 15, so its count of -2
// is raised to 0 and neither loop runs. No block here exceeds 16 iterations, so & (-32) gives 0
// and the second loop does all the work; the vector part gets its own longer loops further down.
const lowering_case lowering_cases[] = {
    {"a plain loop in main: the fork alone in main, the block schedule in the microtask",
     "int main(void) { int i, n = 16; int c[16]; for (i = 0; i < n; i++) c[i] = a[i] + 1;\n"
     "  printf(\"%d %d %d\\n\", c[0], c[15], i); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
     {"__lmp_fork( PLmain_, 3, n, _Lii1, c );", "void PLmain_( _mppid_, _mppnpr_, n, _Lii1, c )", "int _mppid_;",
      "int _mppnpr_;", "int n;", "int _Lii1;", "int c[16];", "int i;", "_Li1 = _Lii1 - 0 + 1;",
      "_Li2 = (_Li1 + _mppnpr_ - 1) / _mppnpr_;", "_Li3 = 0 + _mppid_ * _Li2;",
      "_Li4 = ((_Lii1)<(_Li3 + (_Li2 - 1)) ? (_Lii1) : (_Li3 + (_Li2 - 1)));", "_Li5 = _Li4;",
      "_Li5 = _Li5 - _Li3 + 1;", "_Li5 = ((_Li5)>(0) ? (_Li5) : (0)) & (-32);", "for ( _Li6 = 0; _Li6<_Li5; _Li6++ ) {",
      "c[_Li3+_Li6] = a[_Li3+_Li6] + 1;", "for ( i = _Li3 + _Li5; i<=_Li4; i++ ) {", "c[i] = a[i] + 1;"},
     nullptr},
    {"a sum and a product merged in processor order, a last value: shared scalars by address",
     "int main(void) { int i, s = 0, p = 1, t = 0;\n"
     "  for (i = 0; i < 16; i++) { t = a[i] * 2; b[i] = t; s = s + a[i]; p = p * (a[i] % 3 + 2); }\n"
     "  printf(\"%d %d %d %d %d\\n\", s, p, t, i, b[7]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // t is private to each processor, yet the program prints it after the loop, so the
       // processor of the last iteration has to store it back; that is why the fork passes &t.
       // Both merges share one wait and post pair: processor 2 waits for 2, which processor 1
       // posts after its own merge.
       region_mark_concurrent(l[0]);
       region_make_local(l[0], "t");
       region_wrap_reduction(l[0], "s", {{op_new_reduction, l[0]}});
       // p is wrapped after s but merged before it in the expected text, and the argument list has
       // the same order.
       region_wrap_reduction(l[0], "p", {{op_new_reduction, l[0]}});
     },
     {"__lmp_fork( PLmain_, 3, &t, &p, &s );", "void PLmain_( _mppid_, _mppnpr_, t, p, s )", "int  *t;", "int  *p;",
      "int  *s;", "__lmp_def_seq( 0, 0, 1 );", "__lmp_wait_seq( 0, _mppid_ );", "*p *=  _Lp1;", "*s +=  _Ls1;",
      "__lmp_post_seq( 0, _mppid_ + 1 );"},
     nullptr},
    {"a local structure of a file-scope typedef shared by address: the parameter names the typedef, "
     "which is not declared again among the parameters",
     "typedef struct { int r[16]; } vec;\n"
     "int main(void) { vec v; int i; for (i = 0; i < 16; i++) v.r[i] = a[i] * 3;\n"
     "  printf(\"%d %d\\n\", v.r[0], v.r[15]); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
     {"vec  *v;"},
     nullptr},
    {"a sum whose private copy the back end updates under the lock: the lock goes",
     "int main(void) { int i, s = 0; for (i = 0; i < 16; i++) s = s + a[i];\n"
     "  printf(\"%d\\n\", s); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // With false as the second argument the expected loop starts at _Li3 itself, with no vector
       // part in front. That the lock is gone is not visible in the wanted lines; the search for
       // "m_lock (" in the test shows it.
       region_mark_concurrent(l[0], false);
       region_wrap_reduction(l[0], "s", {{op_new_reduction, l[0]}});
     },
     {"for ( i = _Li3; i<=_Li4; i++ ) {", "_Ls1 +=  a[i];", "}", "__lmp_wait_seq( 0, _mppid_ );"},
     nullptr},
    {"a maximum with its location",
     "int main(void) { int i, m = -100, k = -1; for (i = 0; i < 16; i++) m = REDUCE_385(m, a[i], k, i);\n"
     "  printf(\"%d %d\\n\", m, k); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The value and its location have to be merged as a pair. The reference compares with a
       // strict <, so of the equal maxima 9 the first one wins and it prints "9 2"; every team and
       // arrival order must end with that same index.
       region_mark_concurrent(l[0]);
       engine_concurrent_reductions(l[0]);
     },
     {},
     "int main(void) { int i, m = -100, k = -1; for (i = 0; i < 16; i++) if (m < a[i]) { m = a[i]; k = i; }\n"
     "  printf(\"%d %d\\n\", m, k); return 0; }\n"},
    {"nested loops: the outer one concurrent, the inner index's last value",
     "int main(void) { int i, j; for (i = 0; i < 4; i++) for (j = 0; j < 5; j++) m2[i][j] = i * 10 + j;\n"
     "  printf(\"%g %g %d %d\\n\", m2[1][2], m2[3][4], i, j); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); },
     {},
     nullptr},
    {"outside main: the fork guarded, the serial copy in the ELSE; down by one and up by two over "
     "symbolic bounds, on more processors than iterations",
     "void work(int n) { int i, t = 0, u = 0; for (i = n - 1; i >= 0; i--) { t = a[i] + i; b[i] = t; }\n"
     "  for (i = 1; i < n; i += 2) { u = a[i] * 3; b[i] = u; }\n"
     "  printf(\"%d %d %d %d %d\\n\", t, u, i, b[0], b[15]); }\n"
     "int main(void) { work(16); work(7); work(1); work(0); return 0; }\n",
     [](std::vector<block_record*>& l) {
       // The two loops of work are marked separately, each with its own last value. work(1) runs
       // the first loop once and the second not at all, so u must stay 0; work(0) runs neither, so
       // t and u both stay 0 although idle processors pass through the microtasks.
       region_mark_concurrent(l[0]);
       region_make_local(l[0], "t");
       region_mark_concurrent(l[1]);
       region_make_local(l[1], "u");
     },
     {"if (__lmp_fork_active(  ) == 0) {", "} else {", "void PLwork_( _mppid_, _mppnpr_, n, _Lii1, _Lii2, _Lii3, t )", "int  *t;"},
     nullptr},
};

// Regions written with the C layer's pragmas: their printed runtime calls, then the same runs.
struct pragma_case {
  const char* name;
  const char* body;  // after the prelude
  std::vector<std::string> lines;
  // Compared with whether a fork call occurs at all in the printed text, so a false here would
  // also fail a region that is lowered by mistake.
  bool forks;                  // false: the region stays serial
  void (*prepare)() = nullptr;  // runs on each unit before the lowering
};

// Declared ahead of its definition because the two helpers below use it and the table after them
// takes their addresses. It returns nil for a unit without the directive, and as the helpers run
// on each unit, they test for that first.
statement_record* directive_of(int32_t code);

// The end of the ordered section: after the first executable statement that follows its begin.
void end_ordered_section() {
  // The walk starts on the directive itself, so it relies on directives being of a nonexecutable
  // kind; otherwise it would stop at once. In the ordered case it reaches the printf call, and the
  // assignment to b[i] in front stays outside the section and can run in parallel.
  statement_record* s = directive_of(737);
  if (s == nullptr) return;
  while (s->type_of_statement >= stmt_kind_first_nonexecutable) s = s->lexical_succ;
  // Receives the new statement and is not used afterwards; the last argument, s, is the statement
  // the directive follows.
  statement_record* d = nullptr;
  stmt_create(d, stmt_kind_directive, expr_make_pair(723, nullptr), s->line, 0, nullptr, nullptr, true, nullptr, s);
}

// WAIT SYNC (v, i - 1) before the pfor loop's first assignment and SEND SYNC (v, i) after it, as
// the loop engine synchronizes a carried dependence.
void synchronize_first_assignment() {
  // Without the wait, a processor could read b[i - 1] before the processor of the previous
  // iteration has stored it. In the printed calls iteration 5 waits for (5 - 1) - 1 + 1 = 4 and
  // posts 5, which iteration 6 waits for; the first iteration, i = 1, waits for 0.
  statement_record* s = directive_of(742);
  if (s == nullptr) return;
  while (s->type_of_statement != stmt_kind_do) s = s->lexical_succ;
  // do_loop_control fills all four from the DO statement; only the index is needed, to write the
  // iteration numbers in terms of the loop's own variable.
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(s, index, lower, upper, step);
  while (s->type_of_statement != stmt_kind_assignment) s = s->lexical_succ;
  // v serves as the name of the sequence and is not read or written by the loop, so it makes no
  // difference to the result whether a clause lists it.
  const int32_t v = region_symbol("v");
  // Builds the two-element list (v, iteration) that both statements take. Each call makes a fresh
  // reference to v, so the two statements share no expression nodes.
  auto sync = [&](expression_node* iteration) {
    return expr_make_op(expr_make_symref(v, op_ref_use), op_list, expr_make_op(iteration, op_list, nullptr));
  };
  statement_record* made = nullptr;
  // The statement passed in the sixth argument is the one the new statement goes in front of.
  stmt_create(made, stmt_kind_wait_sync,
              sync(expr_make_op(expr_make_symref(index, op_ref_use), op_subtract, expr_make_int_constant(1))), s->line,
              0, s, nullptr, false, nullptr, nullptr);
  // Here s moves to the seventh argument, which puts the new statement behind it. The post has to
  // follow the store, or the next iteration could be let through too early.
  stmt_create(made, stmt_kind_send_sync, sync(expr_make_symref(index, op_ref_use)), s->line, 0, nullptr, s, false,
              nullptr, nullptr);
}

// In the main example n is 10: on 4 processors the block is (10 + 3) / 4 = 3, giving 0-2, 3-5, 6-8
// and 9. A loop that reads its index outside a subscript, as c[i] = i * 3 does, starts at _Li3;
// one that only subscripts arrays with it starts at _Li3 + _Li5, after the vector part. A shared
// scalar goes by address when the region assigns it (&s in the critical case) and by value when it
// does not (s where the section's end is missing).
const pragma_case pragma_cases[] = {
    {"the main example: a and n shared, i local, the default block schedule",
     "int main(void) { int c[10]; int i, n = 10;\n"
     "#pragma _LOR parallel shared(c, n) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) c[i] = i * 3;\n"
     "  }\n"
     "  printf(\"%d %d\\n\", c[0], c[9]); return 0; }\n",
     {"void PLmain_( );", "__lmp_fork( PLmain_, 2, c, n );", "void PLmain_( _mppid_, _mppnpr_, c, n )",
      "int _mppid_;", "int _mppnpr_;", "int c[10];", "int n;", "int i;", "_Li1 = n - 1 - 0 + 1;",
      "_Li2 = (_Li1 + _mppnpr_ - 1) / _mppnpr_;", "_Li3 = 0 + _mppid_ * _Li2;",
      "_Li4 = ((n - 1)<(_Li3 + (_Li2 - 1)) ? (n - 1) : (_Li3 + (_Li2 - 1)));", "for ( i = _Li3; i<=_Li4; i++ ) {",
      "c[i] = i * 3;"},
     true},
    {"no shared variable of the unit: n = 0 and the two runtime parameters alone",
     "int main(void) { int i;\n"
     "#pragma _LOR parallel local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; 16; 1)\n"
     "  for (i = 0; i < 16; i++) b[i] = a[i] * 2;\n"
     "  }\n"
     "  printf(\"%d %d\\n\", b[0], b[15]); return 0; }\n",
     {"__lmp_fork( PLmain_, 0 );", "void PLmain_( _mppid_, _mppnpr_ )"},
     true},
    {"a shared int the region assigns goes by address; one processor assigns it, then every one reads it",
     "int main(void) { int i, n = 3, m = 0;\n"
     "#pragma _LOR parallel shared(n, m) local(i)\n"
     "  {\n"
     "#pragma _LOR one processor section\n"
     "  n = 16;\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) b[i] = a[i] + m;\n"
     "  }\n"
     "  printf(\"%d %d %d\\n\", n, b[0], b[15]); return 0; }\n",
     {"__lmp_fork( PLmain_, 2, &n, m );", "void PLmain_( _mppid_, _mppnpr_, n, m )", "int  *n;", "int m;",
      "if (__lmp_enter_onepsec( 0 ) == 0) {", "*n = 16;", "__lmp_exit_onepsec( 0 );", "for ( i = _Li3 + _Li5; i<=_Li4; i++ ) {",
      "b[i] = a[i] + m;"},
     true},
    {"a shared pointer the region stores through but never assigns goes by value; one it steps or "
     "moves by a compound assignment goes by address",
     "int main(void) { int i, n = 16; int *p = b, *q = b, *r = b;\n"
     "#pragma _LOR parallel shared(n, p, q, r) local(i)\n"
     "  {\n"
     "#pragma _LOR one processor section\n"
     "  { q++; r += 2; }\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) { p[i] = a[i] * 2; *(p + i) += 1; }\n"
     "  }\n"
     "  printf(\"%d %d %d %d\\n\", b[0], b[15], (int)(q - b), (int)(r - b)); return 0; }\n",
     {"void PLmain_( _mppid_, _mppnpr_, n, p, q, r )", "int  *p;", "int  * *q;", "int  * *r;"},
     true},
    {"two regions in one routine outside main: two names, each fork guarded, the serial copy kept",
     "void twice(int n) { int i;\n"
     "#pragma _LOR parallel shared(n) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) b[i] = a[i] - 1;\n"
     "  }\n"
     "#pragma _LOR parallel shared(n) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) b[i] = b[i] * 2;\n"
     "  }\n"
     "  printf(\"%d %d %d\\n\", b[0], b[n / 2], b[n - 1]); }\n"
     "int main(void) { twice(16); twice(5); twice(1); return 0; }\n",
     {"if (__lmp_fork_active(  ) == 0) {", "__lmp_fork( PLtwice_, 1, n );", "} else {",
      "for ( i = 0; i<n; i++ ) {", "b[i] = a[i] - 1;", "if (__lmp_fork_active(  ) == 0) {",
      "__lmp_fork( PLtwice_1, 1, n );", "} else {", "void PLtwice_( _mppid_, _mppnpr_, n )",
      "void PLtwice_1( _mppid_, _mppnpr_, n )"},
     true},
    {"a critical section inside the region: every processor adds under the lock",
     "int main(void) { int i, s = 0;\n"
     "#pragma _LOR parallel shared(s) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; 16; 1)\n"
     "  for (i = 0; i < 16; i++) {\n"
     "#pragma _LOR critical section\n"
     "    s = s + a[i];\n"
     "  }\n"
     "  }\n"
     "  printf(\"%d\\n\", s); return 0; }\n",
     {"__lmp_fork( PLmain_, 1, &s );", "__lmp_enter_csec( 0 );", "*s +=  a[i];", "__lmp_exit_csec( 0 );"},
     true},
    {"an ordered section keeps the iteration order, which a lock alone does not",
     "int main(void) { int i, n = 13;\n"
     "#pragma _LOR parallel shared(n) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) {\n"
     "    b[i] = a[i] * 2;\n"
     "#pragma _LOR ordered section\n"
     "    printf(\"%d \", b[i]);\n"
     "  }\n"
     "  }\n"
     "  printf(\"\\n\"); return 0; }\n",
     {"__lmp_def_seq( 0, 0, 1 );", "__lmp_wait_seq( 0, i - 0 + 1 - 1 );", "__lmp_post_seq( 0, i - 0 + 1 );"},
     true, &end_ordered_section},
    {"a carried dependence under WAIT and SEND: interleaved, post and wait by iteration number",
     "int main(void) { int i, v, n = 16; b[0] = 1;\n"
     "#pragma _LOR parallel shared(n) local(i, v)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 1; n; 1)\n"
     "  for (i = 1; i < n; i++) b[i] = b[i - 1] * 2 + a[i];\n"
     "  }\n"
     "  printf(\"%d %d\\n\", b[7], b[15]); return 0; }\n",
     {"__lmp_def_seq( 0, 1, 1 );", "for ( i = _Li1; i<n; i+=_Li2 ) {", "__lmp_wait_seq( 0, (i - 1) - 1 + 1 );",
      "b[i] = b[i-1] * 2 + a[i];", "__lmp_post_seq( 0, i - 1 + 1 );"},
     true, &synchronize_first_assignment},
    {"a sync variable that no clause names only names its sequence: it is no argument of the fork",
     "int main(void) { int i, v, n = 16; b[0] = 1;\n"
     "#pragma _LOR parallel shared(n) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 1; n; 1)\n"
     "  for (i = 1; i < n; i++) b[i] = b[i - 1] * 2 + a[i];\n"
     "  }\n"
     "  printf(\"%d %d\\n\", b[7], b[15]); return 0; }\n",
     {"__lmp_fork( PLmain_, 1, n );", "void PLmain_( _mppid_, _mppnpr_, n )", "__lmp_def_seq( 0, 1, 1 );",
      "__lmp_wait_seq( 0, (i - 1) - 1 + 1 );", "__lmp_post_seq( 0, i - 1 + 1 );"},
     true, &synchronize_first_assignment},
    {"a section whose end is missing is not lowered: no lock is left taken",
     "int main(void) { int i, n = 13, s = 0;\n"
     "#pragma _LOR parallel shared(n, s) local(i)\n"
     "  {\n"
     "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
     "  for (i = 0; i < n; i++) {\n"
     "#pragma _LOR critical section\n"
     "    b[i] = a[i] * 2;\n"
     "  }\n"
     "  }\n"
     "  printf(\"%d\\n\", b[12]); return 0; }\n",
     {"__lmp_fork( PLmain_, 2, n, s );"},
     true},
    {"an empty one-processor section disappears with both directives",
     "int main(void) { int i;\n"
     "#pragma _LOR parallel local(i)\n"
     "  {\n"
     "#pragma _LOR one processor section\n"
     "  ;\n"
     "#pragma _LOR pfor iterate(i = 0; 16; 1)\n"
     "  for (i = 0; i < 16; i++) b[i] = 1;\n"
     "  }\n"
     "  printf(\"%d\\n\", b[3]); return 0; }\n",
     {"__lmp_fork( PLmain_, 0 );"},
     true},
};

// Adds to the conversion fixture the lowering of marked loops and the runs of the result. Sources
// and programs go into the fixture's directory under fixed names, so each case replaces the files
// of the one before.
class microtask_test : public region_conversion_fixture {
 protected:
  // The marking comes first and the end-of-unit phase is handed in as the later step, because it
  // can only lower regions that the conversion has already made.
  std::string lowered(const std::string& text, const marking& mark) {
    return converted(text, mark, [](std::vector<block_record*>&) { unit_end_phase_run(current_unit_globals.root_block); });
  }
  // The printed program built against liblmp.
  std::string build_with_runtime(const std::string& name, const std::string& text) {
    write_file(dir_.file(name + ".c"), text);
    // -w silences warnings about the generated C. -fwrapv makes signed overflow wrap, which the
    // running checksum of the vector cases needs: it multiplies by 3 for each of 300 elements and
    // soon leaves the range of int. The archive stands after the source file so that the linker
    // finds the runtime calls in it.
    const child_result built =
        run_program({"/usr/bin/cc", "-w", "-fwrapv", "-fopenmp", name + ".c",
                     std::string(LOR_BIN_DIR) + "/../lib/liblmp.a", "-o", name},
                    dir_.path());
    // A failed build is recorded with the program text, but the path is still returned and the
    // caller goes on.
    EXPECT_EQ(built.status, 0) << text << built.err;
    return dir_.file(name);
  }
  // The printed program, built against liblmp, prints what the serial program prints on 1, 2, 4
  // and 7 processors, plain and in both test orders: by default a spread of four of the twelve
  // runs, every one with LOR_LOWERING_RUNS=all.
  void expect_runs_as(const std::string& serial, const std::string& printed) {
    // The serial program runs once, and its output and status are the measure for all the parallel
    // runs.
    const child_result expected = run_c("original", serial);
    const std::string program = build_with_runtime("lowered", printed);
    const char* const all = std::getenv("LOR_LOWERING_RUNS");
    const bool every = all != nullptr && std::string(all) == "all";
    for (const char* threads : {"1", "2", "4", "7"}) {
      for (const char* order : {"", "reverse", "shuffle"}) {
        const std::string run = std::string(threads) + order;
        // The name joins team size and order, as in "4shuffle". The default four take each team
        // size once and each order at least once, with the single processor in the plain order.
        if (!every && run != "1" && run != "2reverse" && run != "4shuffle" && run != "7reverse") continue;
        // The variables are set through env, so they reach only the child and the test process
        // keeps its own environment. The seed is fixed, and the plain order is passed as an empty
        // value, not left unset.
        const child_result got =
            run_program({"/usr/bin/env", std::string("OMP_NUM_THREADS=") + threads,
                         std::string("LMP_TEST_ORDER=") + order, "LMP_TEST_SEED=3", "LMP_TEST_TIMEOUT=20", program});
        // Only standard output is compared; what the program writes to standard error is just
        // shown with a failure.
        EXPECT_EQ(got.out, expected.out) << threads << " processors, order '" << order << "'\n" << printed << got.err;
        EXPECT_EQ(got.status, expected.status);
      }
    }
  }
};

// Each case first checks the text and then runs it. The runs alone would not do, since a loop that
// stayed serial prints the right result as well.
TEST_F(microtask_test, LoweredRegionsRunAsTheSerialProgramOnEveryTeamAndOrder) {
  for (const lowering_case& c : lowering_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(prelude) + c.body;
    const std::string printed = lowered(text, c.mark);
    EXPECT_EQ(errors(), "");
    // Catches a region that was silently left serial, which the comparison of outputs could not
    // tell from a lowered one.
    EXPECT_NE(printed.find("__lmp_fork("), std::string::npos) << printed;
    EXPECT_TRUE(appear_in_order(trimmed_lines(printed), c.lines)) << printed;
    // No lock call is left (the routine may stay declared).
    EXPECT_EQ(printed.find("m_lock ("), std::string::npos) << printed;
    // A body that already is a complete serial program is its own reference; a body in the
    // engine's form, such as the maximum, is compared with the program it stands for.
    expect_runs_as(c.reference != nullptr ? std::string(prelude) + c.reference : text, printed);
  }
}

// A floating sum whose value depends on the order of its partial sums: four processors' parts
// 1e16, 1, -1e16 and 1 give 1 merged in processor order and 0 in the reverse order. The merge
// follows the processor ids, so every run on four processors prints 1, whatever order they arrive in.
TEST_F(microtask_test, FloatingMergesFollowTheProcessorOrder) {
  // Near 1e16 neighbouring doubles are 2 apart, so adding 1 there is lost. In processor order 1e16
  // + 1 stays 1e16, minus 1e16 gives 0, and the last 1 remains. In reverse 1 - 1e16 rounds to
  // -1e16, the next 1 is lost too, and adding 1e16 gives 0.
  const std::string text = std::string(prelude) +
                           "double d[16] = {1e16, 0, 0, 0, 1, 0, 0, 0, -1e16, 0, 0, 0, 1, 0, 0, 0};\n"
                           "int main(void) { int i; double s = 0; for (i = 0; i < 16; i++) s = s + d[i];\n"
                           "  printf(\"%g\\n\", s); return 0; }\n";
  const std::string printed = lowered(text, [](std::vector<block_record*>& l) {
    region_mark_concurrent(l[0]);
    region_wrap_reduction(l[0], "s", {{op_new_reduction, l[0]}});
  });
  EXPECT_EQ(errors(), "");
  // Built and run directly, not through expect_runs_as, because the expected value holds for a
  // split into four parts. Two processors would have the parts 1e16 and -1e16, each having lost
  // its 1, and would print 0.
  const std::string program = build_with_runtime("merged", printed);
  for (const char* order : {"", "reverse", "shuffle"}) {
    // Every order is run with three seeds, nine runs in all, so that the merge meets different
    // shuffled arrivals.
    for (const char* seed : {"1", "2", "3"}) {
      const child_result got = run_program({"/usr/bin/env", "OMP_NUM_THREADS=4", std::string("LMP_TEST_ORDER=") + order,
                                            std::string("LMP_TEST_SEED=") + seed, "LMP_TEST_TIMEOUT=20", program});
      EXPECT_EQ(got.out, "1\n") << "order '" << order << "', seed " << seed << "\n" << printed << got.err;
    }
  }
}

TEST_F(microtask_test, PragmaRegionsPrintTheRuntimeCallsAndRunAsTheSerialProgram) {
  for (const pragma_case& c : pragma_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(prelude) + c.body;
    // The pass is called for each unit. `prepare` has to come before the end-of-unit phase, since
    // the directives and statements it inserts are part of what that phase lowers.
    const std::string printed = parse_pass_print(text, [&c] {
      if (c.prepare != nullptr) c.prepare();
      unit_end_phase_run(current_unit_globals.root_block);
      // Comes after the lowering so that it also covers the symbols which the lowering has
      // created.
      sym_name_unnamed();
    });
    EXPECT_EQ(errors(), "");
    // Compares both ways: a missing fork fails where one is expected, and a fork fails where the
    // region should stay serial.
    EXPECT_EQ(printed.find("__lmp_fork(") != std::string::npos, c.forks) << printed;
    EXPECT_TRUE(appear_in_order(trimmed_lines(printed), c.lines)) << printed;
    expect_runs_as(text, printed);
  }
}

// The first directive statement of the code.
statement_record* directive_of(int32_t code) {
  // Goes through the current unit in lexical order and stops at the first match, so with two
  // regions in a routine only the first can be reached. The expression is tested for nil before
  // its code is read.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_directive && e != nullptr && e->type_of_operation == op_clause &&
        e->left_value() == code)
      return s;
  }
  return nullptr;
}

// A clause of the code over the named variable right after the directive's own cell.
void add_clause_over(statement_record* d, int32_t code, expression_node* argument) {
  if (d == nullptr) return;  // a unit without the directive
  expression_node* cell = d->stmt_expression;
  expression_node* rest = cell->right.is_set() ? cell->right_node() : nullptr;
  // Without an argument the new cell is followed directly by the old rest, as for a clause that is
  // just its code.
  expression_node* list = argument != nullptr ? expr_make_op(argument, op_list, rest) : rest;
  cell->set_right_node(parkit_new_clause_cell(code, list));
}
void add_clause(statement_record* d, int32_t code, const char* name) {
  // This check is needed besides the one in add_clause_over: the name is looked up while the
  // arguments are formed, and a unit without the directive, such as main in the schedule cases,
  // need not have a variable of that name.
  if (d == nullptr) return;
  add_clause_over(d, code, name != nullptr ? expr_make_symref(region_symbol(name), op_ref_list) : nullptr);
}

// "end pfor" after the END DO of the first pfor's loop (without "nowait").
void add_end_pfor() {
  // Takes the first END DO after the directive, so it fits only a pfor loop with no other loop
  // inside; with a nest it would find the inner loop's end.
  statement_record* s = directive_of(742);
  if (s == nullptr) return;
  while (s != nullptr && s->type_of_statement != stmt_kind_enddo) s = s->lexical_succ;
  statement_record* d = nullptr;
  stmt_create(d, stmt_kind_directive, parkit_new_clause_cell(728, nullptr), s->line, 0, nullptr, nullptr, true, nullptr, s);
}

// One pfor loop with a last-local variable t under each schedule, over bounds that leave
// processors idle, split unevenly and step by more than 1: t must end as the last iteration set it,
// on every team.
struct schedule_case {
  const char* name;
  const char* loop;  // for header over i and n
  // The interleaved copy-out test reads i after the loop. For n = 5 on 4 processors, processor 0
  // runs 0 and 4 and leaves i = 8; 8 - 4 + 1 = 5 > 4, so it stores t. For n = 0 processor 3 still
  // has i = _Li1 = 3, and 3 - 4 + 1 = 0 > -1 would hold, so i != _Li1 must keep it from storing.
  bool interleaved_option;  // -scheduling=s
  // With chunks of 3 and n = 10 on 2 processors the last iteration lies in chunk (10 - 1) / 3 = 3,
  // and 3 % 2 = 1 makes processor 1 store t. With no iterations (0 - 1) / 3 is 0 in C, which would
  // pick processor 0, hence the test _Li1 > 0 in front.
  int32_t chunk_clause;     // a "blocked" clause of this chunk; 0 none
  int32_t chunk_option;     // -chunk; 1 the default
  // The schedule that pfor_last_schedule must report for the lowered loop; it is checked also
  // where no printed lines are given.
  int32_t schedule;
  std::vector<std::string> lines;
};

// For the block schedule with n = 5 on 4 processors the blocks are 0-1, 2-3 and 4, and processor 3
// would start at 6. Its _Li4 is cut to 4 as well, so _Li4 + 1 > n - 1 holds for it too; only _Li3
// <= n - 1 keeps the idle processor from overwriting t with a value it never computed.
const schedule_case schedule_cases[] = {
    {"block, counting up by one", "for (i = 0; i < n; i++)", false, 0, 1, pfor_block, {"if (_Li3 <= n - 1 && _Li4 + 1 > n - 1)", "*t = _Lt1;"}},
    {"block, up by three", "for (i = 1; i < n; i += 3)", false, 0, 1, pfor_block, {}},
    {"block, down by two", "for (i = n - 1; i >= 0; i -= 2)", false, 0, 1, pfor_block, {}},
    {"interleaved (-scheduling=s), counting up by one", "for (i = 0; i < n; i++)", true, 0, 1, pfor_interleaved,
     {"_Li1 = 0 + _mppid_;", "_Li2 = _mppnpr_;", "for ( i = _Li1; i<n; i+=_Li2 ) {",
      "if (i != _Li1 && i - _Li2 + 1 > n - 1)"}},
    {"interleaved, up by three", "for (i = 1; i < n; i += 3)", true, 0, 1, pfor_interleaved, {}},
    {"interleaved, down by two", "for (i = n - 1; i >= 0; i -= 2)", true, 0, 1, pfor_interleaved, {}},
    {"a chunk clause alone: chunked interleaved, chunks of 3", "for (i = 0; i < n; i++)", false, 3, 1, pfor_chunked,
     {"_Li2 = 3;", "_Li3 = _Li2 * 1;", "for ( _Li4 = 0 + _Li3 * _mppid_; _Li4<n; _Li4+=_Li3 * _mppnpr_ ) {",
      "_Li5 = ((n - 1)<(_Li4 + (_Li2 - 1) * 1) ? (n - 1) : (_Li4 + (_Li2 - 1) * 1));", "for ( i = _Li4; i<=_Li5; i++ ) {",
      "if (_Li1 > 0 && (_Li1 - 1) / _Li2 % _mppnpr_ == _mppid_)"}},
    {"chunked interleaved down by two, chunks of 2", "for (i = n - 1; i >= 0; i -= 2)", false, 2, 1, pfor_chunked, {}},
    {"-scheduling=s with -chunk=4: chunked interleaved, up by three", "for (i = 1; i < n; i += 3)", true, 0, 4,
     pfor_chunked, {}},
};

TEST_F(microtask_test, LastLocalsCopyOutFromTheProcessorThatRanTheLastIteration) {
  for (const schedule_case& c : schedule_cases) {
    SCOPED_TRACE(c.name);
    // t starts at -1 and depends on i, so the printed value tells which iteration stored it.
    // work(0) must leave the -1 alone, and work(1) and work(2) leave processors idle on the larger
    // teams.
    const std::string text = std::string(prelude) +
                             "void work(int n) { int i, t = -1;\n"
                             "#pragma _LOR parallel shared(n, t) local(i)\n  {\n"
                             "#pragma _LOR pfor iterate(i = 0; n; 1)\n  " +
                             c.loop + " { t = a[i] * 10 + i; b[i] = t; }\n  }\n"
                             "  printf(\"%d %d\\n\", t, b[0]); }\n"
                             "int main(void) { work(16); work(10); work(5); work(2); work(1); work(0); return 0; }\n";
    // Stays -1 if no unit reports a schedule, which then fails the comparison below.
    int32_t schedule = -1;
    const std::string printed = parse_pass_print(text, [&] {
      // The options are global cells, so they are set just before the unit is lowered and put back
      // afterwards; otherwise later cases would run with this one's schedule.
      option_cells.flag[64] = c.interleaved_option ? 1 : 0;
      option_cells.int_value[18] = c.chunk_option;
      // t is already listed as shared, and this clause makes it a last local as well: each
      // processor works on its own _Lt1 and one of them stores it through t.
      add_clause(directive_of(742), 775, "t");
      if (c.chunk_clause != 0 && directive_of(742) != nullptr)
        add_clause_over(directive_of(742), 760, expr_make_int_constant(c.chunk_clause));
      unit_end_phase_run(current_unit_globals.root_block);
      option_cells.flag[64] = 0;
      option_cells.int_value[18] = 1;
      // main is passed as a unit too and has no pfor loop; a negative answer is ignored so that
      // the value found for work is kept.
      if (pfor_last_schedule() >= 0) schedule = pfor_last_schedule();
      sym_name_unnamed();
    });
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(schedule, c.schedule);
    EXPECT_TRUE(appear_in_order(trimmed_lines(printed), c.lines)) << printed;
    expect_runs_as(text, printed);
  }
}

// A block loop of step 1 whose index only subscripts arrays runs a vector part first (a long count
// rounded down to 32, then the rest): on every team and split (n = 299 gives both parts on 1 to 7
// processors, n = 2 one iteration and idle processors) every iteration runs once (the bodies
// accumulate), and the last locals (the index and t) come from the processor of the last iteration.
TEST_F(microtask_test, ABlockLoopOverArraySubscriptsRunsAVectorPartThenTheRest) {
  struct vector_case {
    const char* name;
    const char* body;
    // Whether the rounding to 32 must appear in the print. It is checked both ways, so a loop that
    // wrongly gains a vector part fails as well.
    bool vector_part;
  };
  // For n = 299 there are 298 iterations. One processor runs 288 in the vector part and 10 after
  // it; seven get blocks of (298 + 6) / 7 = 43, each 32 and 11, and the last one has 40, which is
  // 32 and 8.
  const vector_case cases[] = {
      {"reads around the index, a scalar between", "{ t = w[i - 1]; v[i] = v[i] + t + 2 * w[i] + w[1 + i]; }", true},
      {"a two-dimensional array", "{ t = g[i - 1][1]; v[i] = v[i] * 3 + t + g[i][0]; }", true},
      {"a pointer subscripted by the index: the loop as it was", "{ t = p[i - 1]; v[i] = t + p[i]; }", false},
      {"an element of an array of pointers subscripted by the index: the loop as it was",
       "{ t = rows[0][i - 1]; v[i] = t + 1; }", false},
      {"the index read outside a subscript: the loop as it was", "{ t = w[i] + i; v[i] = t; }", false},
  };
  for (const vector_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checksum weights each element by its position, so an iteration that is skipped, repeated
    // or stored in the wrong place changes it. v is not cleared between the calls of work, and i
    // starts at -5, so a last value that is not stored shows too.
    const std::string text = std::string(prelude) +
                             "int w[300], v[300], g[300][2]; int *p = w; int *rows[2] = {w, w};\n"
                             "void work(int n) { int i = -5, t = -1, k, sum = 0;\n"
                             "#pragma _LOR parallel shared(n, t, i)\n  {\n"
                             "#pragma _LOR pfor iterate(i = 1; n - 1; 1)\n"
                             "  for (i = 1; i < n; i++) " +
                             c.body +
                             "\n  }\n"
                             "  for (k = 0; k < 300; k++) sum = sum * 3 + v[k];\n"
                             "  printf(\"%d %d %d %d\\n\", n, t, i, sum); }\n"
                             "int main(void) { int k; for (k = 0; k < 300; k++) { w[k] = k * 7 % 13; g[k][0] = k % 5; g[k][1] = k; }\n"
                             "  work(299); work(230); work(100); work(34); work(33); work(2); return 0; }\n";
    const std::string printed = parse_pass_print(text, [] {
      // The clause for i is added last and so stands first in the chain, and the expected text
      // stores *i before *t.
      add_clause(directive_of(742), 775, "t");
      add_clause(directive_of(742), 775, "i");
      unit_end_phase_run(current_unit_globals.root_block);
      sym_name_unnamed();
    });
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(printed.find("& (-32);") != std::string::npos, c.vector_part) << printed;
    // Of the cases with a vector part only the first reads w, and the full text below belongs to
    // that body; the two-dimensional one is checked by the rounding and by its runs. Since i is a
    // last local its private copy is _Li1, which the second loop counts with. For n = 33 on one
    // processor no iteration is left for that loop, but its start, 1 + 32 = 33, already is the
    // right final i.
    if (c.vector_part && std::string(c.body).find("w[") != std::string::npos) {
      EXPECT_TRUE(appear_in_order(trimmed_lines(printed),
                                  {"long _Li6;", "long _Li7;", "_Li6 = _Li5;", "_Li6 = _Li6 - _Li4 + 1;",
                                   "_Li6 = ((_Li6)>(0) ? (_Li6) : (0)) & (-32);", "for ( _Li7 = 0; _Li7<_Li6; _Li7++ ) {",
                                   "_Lt1 = w[_Li4+_Li7-1];", "v[_Li4+_Li7] = v[_Li4+_Li7] + _Lt1 + 2 * w[_Li4+_Li7] + w[1+(_Li4+_Li7)];",
                                   "for ( _Li1 = _Li4 + _Li6; _Li1<=_Li5; _Li1++ ) {", "_Lt1 = w[_Li1-1];",
                                   "if (_Li4 <= n - 1 && _Li5 + 1 > n - 1) {", "*i = _Li1;", "*t = _Lt1;"}))
          << printed;
    }
    // The loops left as they were run in the other tests.
    if (c.vector_part) expect_runs_as(text, printed);
  }
}

TEST_F(microtask_test, EndPforWithoutNowaitIsABarrierAndClausesWithoutLoweringNeverStopTheRun) {
  // The section reads b[15] and b[1], which other processors may compute, and overwrites b[0].
  // Entered too early it would use old elements; after the barrier b[0] is -6 + -6 = -12 on every
  // team.
  const std::string text = std::string(prelude) +
                           "int main(void) { int i, n = 16;\n"
                           "#pragma _LOR parallel shared(n) local(i)\n  {\n"
                           "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
                           "  for (i = 0; i < n; i++) b[i] = a[i] + 1;\n"
                           "#pragma _LOR one processor section\n"
                           "  b[0] = b[15] + b[1];\n"
                           "  }\n"
                           "  printf(\"%d %d\\n\", b[0], b[15]); return 0; }\n";
  // The barrier keeps the one-processor section after every processor's part of the loop.
  const std::string with_barrier = parse_pass_print(text, [] {
    add_end_pfor();
    // Added to the parallel directive without an argument; the fork is expected to look the same
    // as without the clause.
    add_clause(directive_of(738), 830, nullptr);  // numthreads: the team is the runtime's
    unit_end_phase_run(current_unit_globals.root_block);
    sym_name_unnamed();
  });
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(appear_in_order(trimmed_lines(with_barrier),
                              {"__lmp_fork( PLmain_, 1, n );", "b[i] = a[i] + 1;", "__lmp_barrier( 0 );",
                               "if (__lmp_enter_onepsec( 0 ) == 0) {"}))
      << with_barrier;
  expect_runs_as(text, with_barrier);
  // A reduction clause (831) or initialize local (752): the region stays as it stands.
  for (const int32_t code : {831, 752}) {
    // Each code is tried on a fresh parse of the text, since the pass changes the unit it works
    // on. The print must contain no fork and still give the serial result.
    const std::string serial = parse_pass_print(text, [code] {
      add_clause(directive_of(738), code, "n");
      unit_end_phase_run(current_unit_globals.root_block);
    });
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(serial.find("__lmp_fork"), std::string::npos) << serial;
    expect_runs_as(text, serial);
  }
}

TEST_F(microtask_test, LockDirectivesPrintAsCallsOfTheRuntime) {
  const std::string text = std::string(prelude) +
                           "int main(void) { int i, s = 0; for (i = 0; i < 16; i++) s = s + a[i];\n"
                           "  printf(\"%d\\n\", s); return 0; }\n";
  // The end-of-unit phase is not run here, so the calls stay in the print as they were inserted.
  const std::string printed = parse_pass_print(text, [] {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      // The block must begin with a DO statement, which picks the sum inside the loop and passes
      // over assignments outside it.
      if (s->type_of_statement == stmt_kind_assignment && s->block != nullptr &&
          s->block->block_first->type_of_statement == stmt_kind_do) {
        par_insert_lock_calls(s);
        // Leaves the walk right after the insertion, so it does not go on through the list that
        // was just changed and only one statement is locked.
        break;
      }
    }
  });
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(appear_in_order(trimmed_lines(printed), {"m_lock ();", "s +=  a[i];", "m_unlock ();"})) << printed;
  // The program declares the lock routines it calls: a C99 compiler takes no call of an undeclared one.
  write_file(dir_.file("declared.c"), printed);
  // Needed besides the normal build, which uses -w and so says nothing about an undeclared
  // routine. Checking the syntax is enough, as only the declarations matter.
  const child_result checked =
      run_program({"/usr/bin/cc", "-std=c99", "-fsyntax-only", "-Werror=implicit-function-declaration", "declared.c"},
                  dir_.path());
  EXPECT_EQ(checked.status, 0) << printed << checked.err;
  expect_runs_as(text, printed);
}

TEST_F(microtask_test, ARegionIfConditionGuardsTheForkAndKeepsTheSerialCopy) {
  // work(n) forks when n > 8, else runs its serial copy; main's region forks under its condition alone.
  const std::string text = std::string(prelude) +
                           "void work(int n) { int i;\n"
                           "#pragma _LOR parallel shared(n) local(i)\n  {\n"
                           "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
                           "  for (i = 0; i < n; i++) b[i] = a[i] * n;\n  }\n"
                           "  printf(\"%d %d\\n\", b[0], b[n - 1]); }\n"
                           "int main(void) { int i, n = 16; work(16); work(4);\n"
                           "#pragma _LOR parallel shared(n) local(i)\n  {\n"
                           "#pragma _LOR pfor iterate(i = 0; n; 1)\n"
                           "  for (i = 0; i < n; i++) b[i] = b[i] + 1;\n  }\n"
                           "  printf(\"%d %d\\n\", b[0], b[15]); return 0; }\n";
  const std::string printed = parse_pass_print(text, [] {
    // The pass runs on both work and main, and each has its own n, so the condition is added to
    // the region of each. The operand is looked up in the unit at hand, not shared between them.
    add_clause_over(directive_of(738), 751,
                    expr_make_op(expr_make_symref(region_symbol("n"), op_ref_use), op_gt, expr_make_int_constant(8)));
    unit_end_phase_run(current_unit_globals.root_block);
    sym_name_unnamed();
  });
  EXPECT_EQ(errors(), "");
  // Only work also asks whether a fork is active, as main's region needs just its condition.
  // work(4) fails n > 8 and takes the copy in the ELSE, setting b[0] to 3 * 4 = 12; main's region
  // then forks and makes it 13.
  EXPECT_TRUE(appear_in_order(trimmed_lines(printed),
                              {"if (n > 8 && __lmp_fork_active(  ) == 0) {", "__lmp_fork( PLwork_, 1, n );", "} else {",
                               "b[i] = a[i] * n;", "if (n > 8) {", "__lmp_fork( PLmain_, 1, n );", "} else {",
                               "b[i] +=  1;"}))
      << printed;
  expect_runs_as(text, printed);
}

}  // namespace
}  // namespace lor::test
