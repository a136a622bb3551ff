// The kernel, run as lorckern runs it, counting what the scalar clean-up phases did: every message
// reported, by number, with the distinct loops it was reported in, and the loops that code floating
// changed (it reports no message of its own). For the differential runner's census
// (scripts/differential.sh --census), which gives it to lorc as the kernel (-lor=); the kernel
// itself is unchanged: the counts come through the message delivery hook (every report passes it)
// and the call trace's observer (before and after the code-floating phase of each unit).
//
// The census is appended to the file LOR_CENSUS_FILE names when the run ends, one line each:
//   msg NUMBER REPORTS LOOPS
//   codefloat LOOPS
//   at NUMBER LINE       one per report: the source line it was reported on (0 when none), so that
//                        a census can tell the routine (tests/fuzz/census.py)
// Usage: LOR_CENSUS_FILE=FILE phase_census <lorckern arguments>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/call_trace.hpp"
#include "control/kernel_entry.hpp"
#include "foundation/virtual_lines.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_reporter.hpp"

namespace {

using namespace lor;

struct census {
  int32_t unit = 0;  // the units seen so far (a new one at each code-floating step)
  std::map<int32_t, int64_t> reports;
  std::map<int32_t, std::set<std::pair<int32_t, const void*>>> loops;  // number -> (unit, loop)
  // Before code floating: each statement in a loop, with that loop and the statement's text.
  std::map<const statement_record*, std::pair<const block_record*, std::uint64_t>> before;
  bool floating = false;
  int64_t floated_loops = 0;
  std::vector<std::pair<int32_t, int32_t>> lines;  // (number, source line) of each report
};
census c;

bool is_loop(const block_record* b) { return b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence; }

const block_record* loop_of(const statement_record* s) {
  for (const block_record* b = s != nullptr ? s->block : nullptr; b != nullptr; b = b->block_outer)
    if (is_loop(b)) return b;
  return nullptr;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

// A statement's kind and expression tree (operators and payloads).
std::uint64_t statement_text(const statement_record* s) {
  std::uint64_t h = mix(0xcbf29ce484222325ull, static_cast<std::uint64_t>(s->type_of_statement));
  expr_preorder(s->stmt_expression, [&](const expression_node* n) {
    h = mix(h, static_cast<std::uint64_t>(n->type_of_operation));
    if (!op_has_left(n->type_of_operation)) h = mix(h, n->left.raw());
    if (!op_has_right(n->type_of_operation)) h = mix(h, n->right.raw());
    return preorder_step::descend;
  });
  return h;
}

using loop_statement_map = std::map<const statement_record*, std::pair<const block_record*, std::uint64_t>>;

// Every statement of the unit that stands in a loop: its innermost loop and its text.
loop_statement_map loop_statements() {
  loop_statement_map out;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (const block_record* loop = loop_of(s)) out[s] = {loop, statement_text(s)};
  return out;
}

void counting_delivery(int32_t number, statement_record* stmt, int32_t line, int32_t column, counted_string p1,
                       counted_string p2, int32_t symbol) {
  ++c.reports[number];
  const statement_record* s = stmt != nullptr ? stmt : current_unit_globals.current_statement;
  if (const block_record* loop = loop_of(s)) c.loops[number].insert({c.unit, loop});
  int32_t virtual_line = line;
  if (s != nullptr) msg_line_of_statement(s, virtual_line);
  int32_t source_line = virtual_line;
  if (virtual_line > 0 && vln_hooks.line_map_lookup != nullptr) {
    char name[vln_name_field_length];
    int32_t length = 0;
    vln_hooks.line_map_lookup(virtual_line, source_line, name, vln_name_field_length, length);
  }
  c.lines.emplace_back(number, virtual_line > 0 ? source_line : 0);
  msg_deliver(number, stmt, line, column, p1, p2, symbol);
}

// A loop counts as changed when code floating changed or took away one of the statements that
// stood in it (not in a loop inside it), or moved it out; the statements it puts in front of a loop are new ones,
// so they do not count for the loop around.
void observe(const std::string& name) {
  msg_install_delivery(&counting_delivery);  // again after the kernel installed its own
  if (c.floating) {
    c.floating = false;
    const loop_statement_map after = loop_statements();
    std::set<const block_record*> changed;
    for (const auto& [s, was] : c.before) {
      const auto it = after.find(s);
      if (it == after.end() || it->second != was) changed.insert(was.first);
    }
    c.floated_loops += static_cast<int64_t>(changed.size());
  }
  if (name == "codefloat_phase") {
    ++c.unit;
    c.before = loop_statements();
    c.floating = true;
  }
}

void write_census() {
  const char* path = std::getenv("LOR_CENSUS_FILE");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    for (const auto& [number, n] : c.reports) {
      const auto it = c.loops.find(number);
      std::fprintf(f, "msg %d %lld %zu\n", number, static_cast<long long>(n), it != c.loops.end() ? it->second.size() : 0);
    }
    std::fprintf(f, "codefloat %lld\n", static_cast<long long>(c.floated_loops));
    for (const auto& [number, line] : c.lines) std::fprintf(f, "at %d %d\n", number, line);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(write_census);
  call_trace_set_observer(observe);
  call_trace_start();
  lor::kernel_main(argc, argv);
}
