// Pointer analysis against what a run observes. Random small C functions (pointers set by '&',
// copies, array decay, arithmetic inside arrays, members holding pointers, a pointer to a pointer,
// calls, branches, loops) are analysed in process, and built by cc in a second form where every
// dereference goes through a probe that prints which variable the pointer designates. Every
// observed pair must be allowed by ptr_may_reference (a variable of the unit) or ptr_may_alias_pair
// (storage a formal designates) at alias levels 0 and 1.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "support/child_process.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

// A generated function in two forms: plain (analysed) and probed (run).
struct generated_unit {
  // The text handed to the parser. It holds no probe calls, so the analysis sees ordinary
  // dereferences.
  std::string plain;
  std::string probed;
  std::vector<std::string> probe_pointer;  // by probe id: the pointer dereferenced
};

// One call of make() builds both forms from one stream of draws. Nested calls of statement()
// return their plain text and leave the probed text in body_probed_, so any caller that nests has
// to save and restore that buffer.
class generator {
 public:
  explicit generator(unsigned seed) : random_(seed) {}

  generated_unit make() {
    unit_ = generated_unit{};
    const std::string head =
        "int g; int garr[4];\nstruct holder { int *m; };\nint *pick(int *u, int *v);\n"
        "int f(int *x, int *y, int k)\n{\n  int a, b, c, arr[4], *p, *q, *r, **pp, sink, i;\n"
        "  struct holder s;\n";
    // Each pointer, the member and pp get a valid target before the random body starts, so a
    // dereference drawn as the very first statement still reads real storage.
    const std::string start = "  a = 1; b = 2; c = 3; sink = 0; arr[0] = arr[1] = arr[2] = arr[3] = 4;\n"
                              "  p = &a; q = &b; r = &c; s.m = &a; pp = &p;\n";
    std::string body;
    for (int n = 0; n < 14; ++n) body += statement(1);
    unit_.plain = head + start + body + "  return sink;\n}\n";
    // The harness that defines these two functions is appended after f, so f needs their
    // prototypes first.
    const std::string probes = "void note_locals(int *, int *, int *, int *, int **, int **, int **);\n"
                               "int *probe(int, int *);\n";
    // The addresses are recorded before any probe can run. The call stands in the probed form
    // only: in the plain form, passing &a, &p and the rest to a call would itself change what the
    // analysis finds.
    unit_.probed = probes + head + "  note_locals(&a, &b, &c, arr, &p, &q, &r);\n" + start + body_probed_ + "  return sink;\n}\n";
    body_probed_.clear();
    return unit_;
  }

 private:
  // Gives 0 to n - 1 for a positive n. The standard fixes the output of mt19937 for a seed, and
  // the remainder keeps the draws equal with every library.
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  std::string pointer() {
    static const char* const names[] = {"p", "q", "r"};
    return names[pick(3)];
  }

  // Emits one statement into both forms (the probed form through body_probed_), returns the plain.
  std::string statement(int depth) {
    // Kinds 14 and 15 nest, and depth 3 draws only 0 to 12, which ends the recursion. An if at
    // depth 1 may hold a loop at depth 2, whose two statements at depth 3 are then simple.
    const int kind = pick(depth < 3 ? 16 : 13);
    std::string plain;
    std::string probed;
    auto same = [&](const std::string& s) {
      plain += s;
      probed += s;
    };
    const std::string p = pointer();
    const std::string q = pointer();
    switch (kind) {
      case 0: same("  " + p + " = &" + std::string(1, "abc"[pick(3)]) + ";\n"); break;
      case 1: same("  " + p + " = " + q + ";\n"); break;
      case 2: same("  " + p + " = " + (pick(2) ? "arr" : "garr") + ";\n"); break;
      case 3: same("  " + p + " = &arr[" + std::to_string(pick(4)) + "];\n"); break;
      // The sum starts at element 0, 1 or 2, so the increment ends at 1, 2 or 3, inside garr[4].
      // It follows a fresh assignment, so repeated passes of a loop can't move the pointer out of
      // the array.
      case 4: same("  " + p + " = garr + " + std::to_string(pick(3)) + "; " + p + " = " + p + " + 1;\n"); break;
      case 5: same("  s.m = " + p + ";\n"); break;
      case 6: same("  " + p + " = s.m;\n"); break;
      case 7: same("  pp = &" + p + ";\n"); break;
      // pp holds only &p, &q or &r, so this changes one of those three pointers without naming it.
      case 8: same("  *pp = &" + std::string(1, "abc"[pick(3)]) + ";\n"); break;
      case 9: same("  " + p + " = " + (pick(2) ? "x" : "y") + ";\n"); break;
      // The unit shows only the prototype of pick, so the analysis must allow for either argument
      // coming back. The run returns q when *q is odd and &g otherwise.
      case 10: same("  " + p + " = pick(" + q + ", &g);\n"); break;
      case 11: {
        const int id = probe(p);
        plain += "  sink += *" + p + ";\n";
        probed += "  sink += *probe(" + std::to_string(id) + ", " + p + ");\n";
        break;
      }
      case 12: {
        const int id = probe(p);
        plain += "  *" + p + " = k;\n";
        probed += "  *probe(" + std::to_string(id) + ", " + p + ") = k;\n";
        break;
      }
      // The pointer recorded is the structure s, since the queries take symbols and the member m
      // is asked about through the variable that holds it.
      case 13: {
        const int id = probe("s");
        plain += "  sink += *s.m;\n";
        probed += "  sink += *probe(" + std::to_string(id) + ", s.m);\n";
        break;
      }
      case 14: {
        // The text built so far is set aside while each branch fills the empty buffer. Otherwise
        // the branch statements would also appear in front of the if in the probed form.
        const std::string saved = body_probed_;
        body_probed_.clear();
        const std::string then_plain = statement(depth + 1);
        const std::string then_probed = body_probed_;
        body_probed_.clear();
        const std::string else_plain = statement(depth + 1);
        const std::string else_probed = body_probed_;
        body_probed_ = saved;
        plain += "  if (k > " + std::to_string(pick(5)) + ") {\n" + then_plain + "  } else {\n" + else_plain + "  }\n";
        probed += "  if (k > " + std::to_string(pick(5)) + ") {\n" + then_probed + "  } else {\n" + else_probed + "  }\n";
        // Both forms must test the same condition: take the plain one's.
        probed = plain_to_probed(plain, then_plain, then_probed, else_plain, else_probed);
        break;
      }
      default: {
        const std::string saved = body_probed_;
        body_probed_.clear();
        const std::string inner_plain = statement(depth + 1) + statement(depth + 1);
        const std::string inner_probed = body_probed_;
        body_probed_ = saved;
        // Nested loops share i and still end: an inner loop leaves i at 2, the outer increment
        // makes it 3, and the outer body has run once.
        plain += "  for (i = 0; i < 2; i++) {\n" + inner_plain + "  }\n";
        probed += "  for (i = 0; i < 2; i++) {\n" + inner_probed + "  }\n";
        break;
      }
    }
    body_probed_ += probed;
    return plain;
  }

  // The probed form of an IF whose condition is the plain form's.
  static std::string plain_to_probed(const std::string& plain, const std::string& then_plain,
                                     const std::string& then_probed, const std::string& else_plain,
                                     const std::string& else_probed) {
    // The first brace is the one that opens this if, as nested text comes after it. For "  if (k >
    // 3) {" it is found at 13, so the head is the first 15 characters, newline included.
    const std::size_t head_end = plain.find("{\n") + 2;
    std::string out = plain.substr(0, head_end) + then_probed + "  } else {\n" + else_probed + "  }\n";
    (void)then_plain;
    (void)else_plain;
    return out;
  }

  // Ids count from 0 in order of creation and index probe_pointer, so entries may only be
  // appended.
  int probe(const std::string& pointer) {
    unit_.probe_pointer.push_back(pointer);
    return static_cast<int>(unit_.probe_pointer.size()) - 1;
  }

  std::mt19937 random_;
  generated_unit unit_;
  std::string body_probed_;
};

// Appended to the probed unit, so it can name g, garr and f. Addresses are matched by range, so
// any element of an array reports the array's name. A leading "*" marks storage passed in as x or
// y, which has no symbol of its own in the unit. With k from 0 to 5 and limits from 0 to 4, an
// outermost if takes both branches.
const char* const harness_text = R"(
#include <stdio.h>
static int hx[4], hy[4];
static int *la, *lb, *lc, *larr, **lp, **lq, **lr;
void note_locals(int *a, int *b, int *c, int *arr, int **p, int **q, int **r) {
  la = a; lb = b; lc = c; larr = arr; lp = p; lq = q; lr = r;
}
int *pick(int *u, int *v) { return (*u & 1) ? u : v; }
static const char *which(const int *v) {
  if (v == la) return "a";
  if (v == lb) return "b";
  if (v == lc) return "c";
  if (v >= larr && v < larr + 4) return "arr";
  if (v == &g) return "g";
  if (v >= garr && v < garr + 4) return "garr";
  if (v >= hx && v < hx + 4) return "*x";
  if (v >= hy && v < hy + 4) return "*y";
  return "?";
}
int *probe(int id, int *v) { printf("%d %s\n", id, which(v)); return v; }
int main(void) {
  int k;
  for (k = 0; k < 6; k++) f(hx, hy, k);
  return 0;
}
)";

class pointer_oracle_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    switch_block.pointer_analysis_switch = 1;
    ptr_module_init();
  }
};

// The check goes one way: an observed designation that is refused fails, while an allowed one that
// no run shows passes.
TEST_F(pointer_oracle_test, EveryObservedDesignationIsAllowed) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    generator gen(seed);
    const generated_unit u = gen.make();
    // What a run observes.
    temp_dir work;
    write_file(work.file("probed.c"), u.probed + harness_text);
    const child_result built =
        run_program({"/usr/bin/cc", "-w", "-O0", "-o", work.file("probed"), work.file("probed.c")}, work.path());
    // A fatal assertion leaves the whole test, so the later seeds are not tried.
    ASSERT_EQ(built.status, 0) << built.err << u.probed;
    const child_result ran = run_program({work.file("probed")}, work.path());
    ASSERT_EQ(ran.status, 0) << u.probed;
    // What the analysis allows.
    ptr_module_init();
    parser_start_clean();
    parse_first_unit(u.plain);
    ASSERT_TRUE(errors().empty()) << errors() << u.plain;
    // The phase runs once per seed, and both alias levels below are asked of its one result.
    ptr_analysis_phase();
    std::istringstream lines(ran.out);
    int id = 0;
    std::string target;
    // Each line is an id and one word without blanks, so two extractions read it. A probe inside a
    // loop repeats its line, and the repeat is asked again.
    while (lines >> id >> target) {
      ASSERT_LT(static_cast<std::size_t>(id), u.probe_pointer.size());
      // An address outside the known variables has no symbol to ask about.
      ASSERT_NE(target, "?") << u.probed;
      const std::string& pointer = u.probe_pointer[static_cast<std::size_t>(id)];
      for (int32_t level : {0, 1}) {
        ptr_set_alias_level(level);
        const int32_t p = newest_symbol_named(pointer);
        bool allowed = false;
        // "*x" becomes a pair query between the pointer and the formal x; "arr" asks whether the
        // pointer may reference that variable.
        if (target[0] == '*') {
          allowed = ptr_may_alias_pair(p, newest_symbol_named(target.substr(1)));
        } else {
          allowed = ptr_may_reference(p, newest_symbol_named(target));
        }
        EXPECT_TRUE(allowed) << pointer << " designates " << target << " at level " << level << "\n" << u.plain;
      }
    }
  }
}

}  // namespace
}  // namespace lor::test
