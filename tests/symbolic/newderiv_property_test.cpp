// The derivation of assertions against real runs: random units are derived, then run by the IR
// interpreter on random inputs. Every range fact left at a block must hold whenever a statement
// inside that block runs, every folded IF must go the folded way, and every trip count a DO loop
// shows must carry its bit (512 none, 1024 one, 2048 more).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"
#include "support/ir_interpreter.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/newderiv.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t ndprop_trip_bits = assertdb_prop_zero_trips | assertdb_prop_one_trip | assertdb_prop_more_trips;

// --- Random units. ---

// Inputs that the unit never assigns, scalars that it assigns, and the loop indexes.
const char* const ndprop_inputs[] = {"n", "m"};
const char* const ndprop_scalars[] = {"x", "y", "z"};
const char* const ndprop_indexes[] = {"i", "j", "k"};

struct ndprop_generator {
  std::mt19937_64 rng;
  std::ostringstream out;
  int32_t next_label = 10;
  int32_t statements = 0;
  std::vector<std::string> open_indexes;  // loops around the current point
  std::vector<int32_t> labels;            // labels ending an enclosing body, reachable forward

  explicit ndprop_generator(uint64_t seed) : rng(seed) {}

  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  bool chance(int32_t percent) { return pick(1, 100) <= percent; }

  // A scalar to read: an input, an assigned scalar or the index of a loop around.
  std::string operand() {
    const int32_t r = pick(0, 9);
    if (r < 3) return ndprop_inputs[pick(0, 1)];
    if (r < 6) return ndprop_scalars[pick(0, 2)];
    // Mostly the index of a loop around; any index now and then (after its loop it keeps its
    // last value).
    if (open_indexes.empty() || r == 9) return ndprop_indexes[pick(0, 2)];
    return open_indexes[static_cast<std::size_t>(pick(0, static_cast<int32_t>(open_indexes.size()) - 1))];
  }
  std::string constant(int32_t lo, int32_t hi) { return std::to_string(pick(lo, hi)); }
  std::string small_sum() {
    switch (pick(0, 3)) {
      case 0: return constant(0, 9);
      case 1: return operand();
      case 2: return operand() + " + " + constant(1, 3);
      default: return operand() + " - " + constant(1, 3);
    }
  }
  std::string simple_relation() {
    static const char* const ops[] = {"<", "<=", ">", ">=", "==", "!="};
    return operand() + " " + ops[pick(0, 5)] + " " + (chance(50) ? constant(-1, 6) : small_sum());
  }
  // A relation, now and then two joined by .AND. or .OR., or one under .NOT.
  std::string relation() {
    const int32_t r = pick(0, 19);
    if (r == 0) return simple_relation() + " .AND. " + simple_relation();
    if (r == 1) return simple_relation() + " .OR. " + simple_relation();
    if (r == 2) return ".NOT. " + simple_relation();
    return simple_relation();
  }
  std::string assignment() {
    const std::string x = ndprop_scalars[pick(0, 2)];
    switch (pick(0, 4)) {
      case 0: return x + " = " + constant(-2, 9);
      case 1: return x + " = " + operand() + " + " + constant(0, 4);
      case 2: return x + " = " + operand() + " + " + operand();
      case 3: return x + " = " + x + " + " + constant(1, 3);
      default: return x + " = " + x + " - " + constant(1, 3);
    }
  }
  void line(int32_t depth, const std::string& text) { out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << text << "\n"; }

  // A body of one to four statements, possibly ending in a label that statements inside jump to.
  void body(int32_t depth) {
    const bool labelled = chance(30);
    const int32_t label = labelled ? next_label++ : 0;
    if (labelled) labels.push_back(label);
    const int32_t count = pick(1, 4);
    for (int32_t s = 0; s < count && statements < 40; ++s) statement(depth);
    if (labelled) {
      labels.pop_back();
      line(depth, std::to_string(label) + " continue");
    }
  }

  void statement(int32_t depth) {
    ++statements;
    const int32_t r = pick(0, 99);
    if (r < 35 || depth >= 4) return line(depth, assignment());
    if (r < 55 && open_indexes.size() < 3) return do_loop(depth);
    if (r < 75) return block_if(depth);
    if (r < 83) return line(depth, "if (" + relation() + ") " + assignment());
    if (r < 92 && !labels.empty()) {
      const std::string target = std::to_string(labels[static_cast<std::size_t>(pick(0, static_cast<int32_t>(labels.size()) - 1))]);
      return line(depth, chance(70) ? "if (" + relation() + ") goto " + target : "goto " + target);
    }
    if (r < 97) return line(depth, "if (" + relation() + ") return");
    return line(depth, assignment());
  }

  void do_loop(int32_t depth) {
    std::string index;
    for (const char* c : ndprop_indexes)
      if (std::find(open_indexes.begin(), open_indexes.end(), c) == open_indexes.end()) {
        index = c;
        break;
      }
    // Bounds over the loop's own index are left out: C loops never become such DO loops.
    std::string first, limit;
    do {
      first = chance(60) ? constant(-1, 3) : operand();
      limit = chance(40) ? constant(-1, 6) : small_sum();
    } while ((first + limit).find(index) != std::string::npos);
    std::string head = "do " + index + " = " + first + ", " + limit;
    const int32_t step = pick(0, 9);
    if (step == 0) head = "do " + index + " = " + limit + ", " + first + ", -1";
    if (step == 1) head += ", 2";
    line(depth, head);
    open_indexes.push_back(index);
    body(depth + 1);
    open_indexes.pop_back();
    line(depth, "enddo");
  }

  void block_if(int32_t depth) {
    line(depth, "if (" + relation() + ") then");
    body(depth + 1);
    if (chance(20)) {
      line(depth, "elseif (" + relation() + ") then");
      body(depth + 1);
    }
    if (chance(50)) {
      line(depth, "else");
      if (chance(25))
        line(depth + 1, "return");
      else
        body(depth + 1);
    }
    line(depth, "endif");
  }

  std::string unit() {
    body(0);
    return out.str();
  }
};

// --- What the pass claims. ---

struct ndprop_fact {
  int32_t symbol = 0;
  const block_record* block = nullptr;  // nil: the unit's top level
  const expression_node* fact = nullptr;
  std::string text;
};

struct ndprop_claims {
  std::vector<ndprop_fact> facts;
  std::map<const block_record*, std::uint32_t> trips;   // loop block -> bits 512 / 1024 / 2048
  std::map<const statement_record*, int32_t> folds;     // IF -> 0 folded true, 1 folded false
  bool unit_changed = false;  // the pass changed more than IF conditions
};

// The kind-5 entries and trip bits the base level holds after the pass.
void ndprop_read_claims(ndprop_claims& claims) {
  assertdb_set_scope(assertdb_base_level());
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 4, 0, nullptr, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    int32_t symbol = 0;
    block_record* block = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, symbol, block, props);
    if (symbol == 0 && (props & ndprop_trip_bits) != 0) claims.trips[block] |= props & ndprop_trip_bits;
  }
  for (bool end = assertdb_first(it, 4, 0, nullptr, assertdb_walk_skip_relations | assertdb_walk_skip_properties);
       !end; end = assertdb_next(it)) {
    if (assertdb_current_kind(it) != assertdb_kind_value) continue;
    int32_t symbol = 0;
    block_record* block = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, symbol, block, props);
    std::uint32_t bits = 0;
    const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_value);
    if (e != nullptr) claims.facts.push_back({symbol, block, e, ir_dump_expression(e)});
  }
}

// --- Checking a run. ---

// Whether a bound holds: 1 yes, 0 no, -1 not known (no value, or outside 32 bits).
int32_t ndprop_within(const expression_node* bound, int64_t v, bool lower, const int_eval_values& values) {
  if (bound == nullptr) return -1;
  if (bound->type_of_operation == op_infinity) return 1;
  const int_eval_result r = ir_int_evaluate(bound, values);
  if (!r.ok || r.left_32_bits) return -1;
  return (lower ? r.value <= v : v <= r.value) ? 1 : 0;
}

// Whether the fact holds at the values: 1 yes, 0 no, -1 not known.
int32_t ndprop_holds(const ndprop_fact& f, const int_eval_values& values) {
  const expression_node* e = f.fact;
  const expression_node* x = e->left.node();
  const expression_node* v = e->right.node();
  if (x == nullptr || v == nullptr || x->type_of_operation < op_ref_use ||
      x->type_of_operation > op_ref_list) return -1;
  auto xv = values.symbols.find(x->right.value());
  if (xv == values.symbols.end()) return -1;
  if (v->type_of_operation == op_interval) {
    if (e->type_of_operation != op_eq) return -1;
    const int32_t lo = ndprop_within(v->left.node(), xv->second, true, values);
    const int32_t hi = ndprop_within(v->right.node(), xv->second, false, values);
    if (lo == 0 || hi == 0) return 0;
    return lo == 1 && hi == 1 ? 1 : -1;
  }
  const int_eval_result r = ir_int_evaluate(v, values);
  if (!r.ok || r.left_32_bits) return -1;
  if (e->type_of_operation == op_eq) return r.value == xv->second ? 1 : 0;
  if (e->type_of_operation == op_ne) return r.value != xv->second ? 1 : 0;
  return -1;
}

bool ndprop_encloses(const block_record* outer, const block_record* b) {
  if (outer == nullptr) return true;
  for (; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}

// Statements that compute nothing: a run's trailing stretch of them (on its way to a RETURN or
// the end) reads no fact. A fact drawn from an IF that leaves the unit on one side holds after
// the IF, not on that side's way out.
bool ndprop_effectless(int32_t kind) {
  switch (kind) {
    case stmt_kind_logical_if: case stmt_kind_end_logical_if: case stmt_kind_block_if: case stmt_kind_else_if:
    case stmt_kind_else: case stmt_kind_end_if: case stmt_kind_goto: case stmt_kind_return: case stmt_kind_stop:
    case stmt_kind_continue: case stmt_kind_null: case stmt_kind_target: case stmt_kind_flow_source:
    case stmt_kind_flow_sink:
      return true;
    default:
      return false;
  }
}

struct ndprop_failure {
  int64_t step = 0;
  std::string what;
};

// The failures of one run; empty when it holds or cannot be used.
std::vector<std::string> ndprop_check_run(const ndprop_claims& claims, const interp_inputs& inputs,
                                          bool& usable) {
  std::vector<ndprop_failure> fact_failures;
  std::vector<std::string> failures;
  int64_t step_number = 0;
  interp_options options;
  options.max_steps = 4000;  // a prefix of a longer run is checked as far as it goes
  std::vector<int32_t> kinds;  // of the steps, in order
  options.on_step = [&](const interp_step& s) {
    const int64_t at = step_number++;
    kinds.push_back(s.stmt->type_of_statement);
    auto where = [&]() {
      return "step " + std::to_string(at) + ", line " + std::to_string(s.stmt->line) + " (" +
             ir_kind_name(s.stmt->type_of_statement) + ")";
    };
    auto fold = claims.folds.find(s.stmt);
    if (fold != claims.folds.end() && s.branch != fold->second)
      failures.push_back(where() + ": folded " + (fold->second == 0 ? "true" : "false") + " but went the other way");
    if (s.trips >= 0) {
      const block_record* loop = nullptr;
      for (const block_record* b = s.block; b != nullptr; b = b->block_outer)
        if (b->block_first == s.stmt) loop = b;
      auto bits = claims.trips.find(loop);
      if (bits != claims.trips.end()) {
        const std::uint32_t need = s.trips == 0   ? assertdb_prop_zero_trips
                                   : s.trips == 1 ? assertdb_prop_one_trip
                                                  : assertdb_prop_more_trips;
        if ((bits->second & need) == 0)
          failures.push_back(where() + ": " + std::to_string(s.trips) + " trips, bits " + std::to_string(bits->second));
      }
    }
    if (claims.facts.empty()) return;
    const int_eval_values& values = *s.values;
    for (const ndprop_fact& f : claims.facts) {
      if (!ndprop_encloses(f.block, s.block)) continue;
      if (f.block != nullptr && f.block->block_first == s.stmt && s.stmt->type_of_statement == stmt_kind_do) continue;
      if (ndprop_holds(f, values) == 0) {
        std::string vals;
        for (const auto& [sym, v] : *s.scalars) vals += " #" + std::to_string(sym) + "=" + std::to_string(v);
        fact_failures.push_back({at, where() + ": " + f.text + " at block " +
                                         std::to_string(f.block != nullptr ? block_ptr_to_num(f.block, true) : 0) +
                                         " fails with" + vals});
      }
    }
  };
  const interp_result r = ir_interpret(inputs, options);
  usable = r.end != interp_end::unusable;
  if (!usable) return {};
  // The effectless tail of a finished run.
  int64_t tail = static_cast<int64_t>(kinds.size());
  if (r.end != interp_end::step_limit)
    while (tail > 0 && ndprop_effectless(kinds[static_cast<std::size_t>(tail - 1)])) --tail;
  for (const ndprop_failure& f : fact_failures)
    if (f.step < tail) failures.push_back(f.what);
  return failures;
}

// --- The pass over one unit. ---

void ndprop_start_modules() {
  assertdb_module_init();
  assertdb_unit_start();
  asksym_module_init();
  start_algebra_modules();
  algebra_module_init();
  algebra_query_module_init();
  newderiv_module_init();
}

// Builds the unit, runs the pass, reads its claims and puts the original IF conditions back.
ir_unit ndprop_derive(const std::string& text, ndprop_claims& claims) {
  clean_state();
  start_ir();
  builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;  // the C front end's loops
  options.feature_flags = feature_optimize_1;
  ir_unit unit = build_unit(text, options);
  // The unit's own variables (file-scope ones are never trusted).
  for (const auto& [name, sym] : unit.variables) {
    symbol_record* r = sym_fetch(sym);
    r->level = 1;
    sym_put(r);
  }
  ndprop_start_modules();
  std::map<statement_record*, expression_node*> conditions;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (kind_is_if_opener(s->type_of_statement)) conditions[s] = expr_copy(s->stmt_expression);
  const std::string before = ir_dump();
  newderiv_derive_assertions();
  for (auto& [s, original] : conditions) {
    const expression_node* now = s->stmt_expression;
    if (now != nullptr && now->type_of_operation == op_constant) {
      const int32_t t = logical_truth_of_value(now->left.value(), now->type);
      if (t != truth_undecided) claims.folds[s] = t == truth_true ? 0 : 1;
    }
    s->stmt_expression = original;
  }
  claims.unit_changed = ir_dump() != before;
  ndprop_read_claims(claims);
  return unit;
}

interp_inputs ndprop_random_inputs(const ir_unit& unit, std::mt19937_64& rng) {
  interp_inputs in;
  std::uniform_int_distribution<int32_t> small(-3, 9);
  for (const auto& [name, sym] : unit.variables) in.scalars[sym] = small(rng);
  return in;
}

// The loop of a block, by the line of its DO, for reports.
std::string ndprop_block_name(const block_record* b) {
  if (b == nullptr) return "the top level";
  std::string name = "block " + std::to_string(block_ptr_to_num(b, true));
  if (b->block_first != nullptr && b->block_first->type_of_statement == stmt_kind_do)
    name += " (the DO of line " + std::to_string(b->block_first->line) + ")";
  return name;
}

// What a failing unit needs for a reproducer.
std::string ndprop_report(const std::string& text, const ir_unit& unit, const interp_inputs& in,
                          const ndprop_claims& claims, const std::vector<std::string>& failures) {
  std::ostringstream o;
  o << "unit:\n" << text << "inputs:";
  for (const auto& [name, sym] : unit.variables) {
    auto v = in.scalars.find(sym);
    if (v != in.scalars.end()) o << " " << name << "(#" << sym << ")=" << v->second;
  }
  o << "\nclaims:";
  for (const ndprop_fact& f : claims.facts) o << "\n  " << f.text << " at " << ndprop_block_name(f.block);
  for (const auto& [b, bits] : claims.trips) o << "\n  trips " << bits << " at " << ndprop_block_name(b);
  for (const auto& [s, way] : claims.folds) o << "\n  IF of line " << s->line << " folded " << (way == 0 ? "true" : "false");
  o << "\nfailures:";
  for (std::size_t k = 0; k < failures.size() && k < 5; ++k) o << "\n  " << failures[k];
  o << "\n";
  return o.str();
}

// Derives the unit and runs it on random inputs: the report of the first failing run, or "".
std::string ndprop_check_unit(const std::string& text, std::mt19937_64& rng, int32_t runs) {
  ndprop_claims claims;
  const ir_unit unit = ndprop_derive(text, claims);
  if (claims.unit_changed) return ndprop_report(text, unit, {}, claims, {"the pass changed more than IF conditions"});
  for (int32_t r = 0; r < runs; ++r) {
    const interp_inputs in = ndprop_random_inputs(unit, rng);
    bool usable = false;
    const std::vector<std::string> failures = ndprop_check_run(claims, in, usable);
    if (!failures.empty()) return ndprop_report(text, unit, in, claims, failures);
  }
  return "";
}

// --- Shrinking a failing unit. ---

std::vector<std::string> ndprop_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string ndprop_join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string ndprop_trimmed(const std::string& l) {
  const std::size_t b = l.find_first_not_of(' ');
  return b == std::string::npos ? "" : l.substr(b);
}

bool ndprop_opens(const std::string& l) {
  const std::string t = ndprop_trimmed(l);
  return t.rfind("do ", 0) == 0 || (t.rfind("if ", 0) == 0 && t.size() > 5 && t.compare(t.size() - 5, 5, " then") == 0);
}
bool ndprop_closes(const std::string& l) {
  const std::string t = ndprop_trimmed(l);
  return t == "enddo" || t == "endif";
}

// The line that closes the construct opened at line i, or -1.
int32_t ndprop_closer(const std::vector<std::string>& lines, std::size_t i) {
  int32_t depth = 0;
  for (std::size_t j = i; j < lines.size(); ++j) {
    if (ndprop_opens(lines[j])) ++depth;
    if (ndprop_closes(lines[j]) && --depth == 0) return static_cast<int32_t>(j);
  }
  return -1;
}

// Whether the unit still gives a wrong claim on the inputs of a fixed seed; a text the builder
// refuses does not.
bool ndprop_still_fails(const std::string& text, uint64_t seed, std::string& report) {
  try {
    std::mt19937_64 rng(seed);
    report = ndprop_check_unit(text, rng, 40);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return !report.empty();
}

// Greedy shrinking while the unit still fails: for each line in turn, drop the DO or IF construct
// it opens, or only its opener and closer (the body stays), or the line itself. Returns the
// report of the smallest failing unit.
std::string ndprop_shrink(std::string text, uint64_t seed, std::string report) {
  for (bool progress = true; progress;) {
    progress = false;
    const std::vector<std::string> lines = ndprop_lines(text);
    for (std::size_t i = 0; i < lines.size() && !progress; ++i) {
      std::vector<std::vector<std::string>> candidates;
      const int32_t close = ndprop_opens(lines[i]) ? ndprop_closer(lines, i) : -1;
      if (close > 0) {
        std::vector<std::string> without(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
        without.insert(without.end(), lines.begin() + close + 1, lines.end());
        candidates.push_back(without);
        std::vector<std::string> unwrapped = lines;
        unwrapped.erase(unwrapped.begin() + close);
        unwrapped.erase(unwrapped.begin() + static_cast<std::ptrdiff_t>(i));
        candidates.push_back(unwrapped);
      } else if (!ndprop_closes(lines[i])) {
        std::vector<std::string> without = lines;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
        candidates.push_back(without);
      }
      for (const std::vector<std::string>& c : candidates) {
        std::string r;
        if (!c.empty() && ndprop_still_fails(ndprop_join(c), seed, r)) {
          text = ndprop_join(c);
          report = r;
          progress = true;
          break;
        }
      }
    }
  }
  return report;
}

TEST(newderiv_property, facts_folds_and_trip_bits_hold_in_runs) {
  const uint64_t seed = property_test_seed(20261216);
  std::mt19937_64 rng(seed);
  int32_t reported = 0;
  for (int32_t u = 0; u < 200 && reported < 3; ++u) {
    ndprop_generator g(rng());
    const std::string text = g.unit();
    const uint64_t input_seed = rng();
    std::string failure;
    if (!ndprop_still_fails(text, input_seed, failure)) continue;
    ADD_FAILURE() << "seed " << seed << ", unit " << u << ", shrunk:\n" << ndprop_shrink(text, input_seed, failure);
    ++reported;
  }
}

// The checker itself: claims planted by hand over a unit whose runs are known; a wrong one must be
// flagged, a true one not.
TEST(newderiv_property, checker_flags_wrong_claims_only) {
  struct planted {
    const char* fact;   // "" for none
    const char* where;  // the tag of a statement whose block holds the fact, "" for the top level
    std::uint32_t trips;  // bits planted on the loop, 0 none
    int32_t fold;         // the way planted on the IF tagged @if: -1 none, 0 true, 1 false
    bool wrong;
  };
  const planted cases[] = {
      {"i == [1 : n]", "x", 0, -1, false},
      {"i == [1 : 2]", "x", 0, -1, true},
      {"i != 3", "x", 0, -1, true},
      {"n == [1 : +inf]", "", 0, -1, false},  // the inputs below give n = 4
      {"n == 4", "x", 0, -1, false},
      {"x == [-inf : 0]", "", 0, -1, true},
      {"", "", assertdb_prop_more_trips, -1, false},
      {"", "", assertdb_prop_zero_trips | assertdb_prop_one_trip, -1, true},
      {"", "", 0, 0, false},
      {"", "", 0, 1, true},
      // Fails only on the way out at the RETURN: read by nothing.
      {"y == 0", "", 0, -1, false},
  };
  const char* text =
      "@do do i = 1, n\n"
      "@x    x = i\n"
      "   enddo\n"
      "@if if (x >= 4) y = 1\n"
      "   return\n";
  for (const planted& p : cases) {
    start_ir();
    ir_unit unit = build_unit(text);
    ndprop_claims claims;
    if (*p.fact != '\0') {
      const expression_node* f = build_expression(unit, p.fact);
      const block_record* b = *p.where != '\0' ? unit[p.where]->block : nullptr;
      claims.facts.push_back({f->left.node()->right.value(), b, f, p.fact});
    }
    if (p.trips != 0) claims.trips[unit["x"]->block] = p.trips;
    if (p.fold >= 0) claims.folds[unit["if"]] = p.fold;
    interp_inputs in;
    for (const auto& [name, sym] : unit.variables) in.scalars[sym] = 0;
    in.scalars[unit.symbol("n")] = 4;
    bool usable = false;
    const std::vector<std::string> failures = ndprop_check_run(claims, in, usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(!failures.empty(), p.wrong) << p.fact << " trips " << p.trips << " fold " << p.fold << "\n"
                                           << (failures.empty() ? "" : failures[0]);
  }
}

// Units that once gave a wrong claim.
struct ndprop_known_unit {
  const char* name;
  const char* text;
};

const ndprop_known_unit ndprop_known_units[] = {
    // Joining x .EQ. -2 (THEN) with x .NE. i - 1 (the way around it) keeps only what holds on both.
    {"join_keeps_the_weaker_fact",
     "do i = 2, 3\n  if (x == i - 1) then\n    x = -2\n  endif\n  do k = x, 2\n  enddo\nenddo\n"},
    // y changes in the outer loop: a fact of y carried into the inner loop holds on the first
    // outer iteration only.
    {"outer_loop_changes_fact_of_inner",
     "if (y >= 2) then\n  do i = 1, 2\n    do j = 1, 1\n      x = y\n    enddo\n    y = 0\n  enddo\nendif\n"},
    // The ELSE side leaves; the THEN side changes x, so x == y - 2 no longer holds after the IF.
    {"then_side_changes_condition_symbol",
     "if (x == y - 2) then\n  x = n + y\nelse\n  return\nendif\ndo i = x, y, -1\n  z = i\nenddo\n"},
    // The loop's bounds say z >= 0, not z > 2.
    {"loop_bounds_do_not_decide_if",
     "do i = 3, z + 3\n  if (z > 2) x = 1\nenddo\n"},
    {"later_fact_does_not_decide_earlier_if",
     "do i = 3, z + 3\n  if (z > 2) return\n  if (m <= 0) x = y + 1\nenddo\nif (z != 3) return\n"},
    // The GO TO skips the test of z < k: nothing learned from it holds after the label.
    {"goto_around_a_test_reaches_the_label",
     "do i = -1, 0, 2\n  if (m != 4) then\n    goto 10\n  endif\n  if (z < k) return\n  10 continue\nenddo\n"
     "do i = 0, z - 3\nenddo\n"},
    // x changes in the outer loop; the inner loop's m <= x + 1 must not become m <= k + 3.
    {"outer_loop_changes_symbol_simplified_away",
     "do i = k + 2, x, -1\n  do j = m, x + 1, 2\n  enddo\n  x = 7\nenddo\n"},
    // x falls by 1 and rises by 3 in each outer iteration: x <= 5 does not hold in the inner loop.
    {"updates_of_both_directions_in_one_loop",
     "x = 5\ndo i = 1, 7\n  x = x - 1\n  do j = 1, 6\n  enddo\n  x = x + 3\nenddo\n"},
    // The limit is read once, with the index's value before the loop.
    {"bound_names_the_loop_index", "do i = 0, i - 2\n  x = i\nenddo\n"},
    {"assignment_does_not_decide_if", "do j = 2, m - 2\n  z = m + m\n  if (m != 6) then\n  endif\nenddo\n"},
    {"index_sum_does_not_decide_if", "do i = 0, m\n  z = i + 2\n  if (m != 0) return\nenddo\n"},
    {"falling_loop_does_not_decide_if", "do i = k, 1, -1\n  x = i + 3\n  if (k < 4) then\n  endif\nenddo\n"},
    {"inner_loop_may_not_run", "do j = 3, i + 2\n  do k = 3, i\n  enddo\nenddo\n"},
    {"fact_after_loop_does_not_decide_if",
     "if (m > 6) then\n  do i = 2, m - 3\n    z = m + i\n  enddo\n  if (m >= 8) return\nendif\n"},
    // x is assigned in the second loop: no fact of x holds throughout it.
    {"label_target_keeps_modification_marks",
     "do k = 2, i - 1\n  goto 11\nenddo\n11 continue\ndo i = y, 0, -1\n  x = k + i\nenddo\n"},
};

TEST(newderiv_property, known_units_hold_in_runs) {
  std::mt19937_64 rng(property_test_seed(7));
  for (const ndprop_known_unit& k : ndprop_known_units) {
    const std::string failure = ndprop_check_unit(k.text, rng, 60);
    EXPECT_EQ(failure, "") << k.name;
  }
}

}  // namespace
}  // namespace lor::test
