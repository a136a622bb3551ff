/*
 * Answers questions about routines in the call graph, such as whether one is still referenced or
 * how deep its loops nest across calls, and prints the calling tree listing. Nest and trip queries
 * first request the nest walk, which returns at once when already done, and then read the maxima
 * from the procedure records. The listing runs the same walk, prints a table of routines and then
 * a tree for each routine without callers. Tree printing shares the on-path mark with the graph
 * walks, so the mark has to be clear before it starts.
 */
#include "ipa/ipa_units.hpp"

#include <algorithm>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/sym_scopes.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"

namespace lor {

ipa_units_hooks_type ipa_units_hooks;

namespace {

constexpr int32_t unit_class_main_program = 4;
constexpr int32_t text_calling_tree = 286;
constexpr int32_t text_line_number = 287;
constexpr int32_t text_routines = 288;
constexpr int32_t text_at_nest = 289;
constexpr int32_t text_max_nest = 290;
constexpr int32_t text_min_looplevel = 305;
constexpr int32_t listing_line_width = 80;

struct ipa_units_state {
  bool initialised = false;
};
ipa_units_state st;

// A heap mark for the length of one query.
struct query_mark {
  query_mark() { Lqqmrk(); }
  ~query_mark() { heap_release(); }
  query_mark(const query_mark&) = delete;
  query_mark& operator=(const query_mark&) = delete;
};

bool routine_list_names_unit(const routine_name_record* list, counted_string unit_name) {
  for (const routine_name_record* r = list; r != nullptr; r = r->next)
    if (r->name.equals(unit_name)) return true;
  return false;
}

// The stored length is clamped to 0 through unit_name_length_max, so the text stays within those
// bounds.
counted_string unit_name_text() {
  const scope_unit_state& unit = sym_live_unit();
  const int32_t length = std::clamp(unit.unit_name_length, int32_t{0}, unit_name_length_max);
  return cs(unit.unit_name.c, length);
}

void put(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}
void put_text(int32_t unit, int32_t identifier) { msg_write_listing_text(identifier, unit, cs("  "), cs("  ")); }
void put_at(int32_t unit, int32_t column, int32_t identifier) {
  unit_tab_to_column(unit, column);
  put_text(unit, identifier);
}
void put_integer(int32_t unit, int32_t value) { unit_write_integer(unit, value, 0); }
void line_ends(int32_t unit, int32_t count) {
  for (int32_t i = 0; i < count; ++i) LQQPLN(unit);
}
// Without an installed hook the listing runs on with no page control.
void page_check(int32_t& unit, bool force) {
  if (ipa_units_hooks.page_check != nullptr) ipa_units_hooks.page_check(unit, force, cs("Calling Tree"));
}

// The order decides when several bits are set: a routine still external is shown as such whatever
// else it carries. Null means no kind is known, and ipa_list_procedures then prints no line for
// it.
const char* kind_word(std::uint32_t flags) {
  if ((flags & ipa_flag_external) != 0) return "(external) ";
  if ((flags & ipa_flag_program) != 0) return "program ";
  if ((flags & ipa_flag_subroutine) != 0) return "subroutine ";
  if ((flags & ipa_flag_function) != 0) return "function ";
  if ((flags & ipa_flag_entry) != 0) return "entry ";
  if ((flags & ipa_flag_block_data) != 0) return "block data ";
  if ((flags & ipa_flag_module) != 0) return "module ";
  return nullptr;
}

}  // namespace

void ipa_units_module_init() { st.initialised = true; }

// For a routine that is not external the answer is its unknown mark after propagation. If it was
// propagated before, the walk ends at once and the mark is already current, because
// ipa_mark_unknown keeps it so. A symbol without a record, or an external routine, counts as
// marked unless externals are treated aggressively.
bool ipa_callee_is_marked(int32_t symbol, int32_t /*option1*/, int32_t /*option2*/) {
  query_mark mark;
  ipa_procedure_record* p = ipa_procedure_of_symbol(symbol, false, 0);
  if (p != nullptr && (p->flags & ipa_flag_external) == 0) {
    ipa_clear_visit_marks();
    ipa_propagate_flags(p, ipa_flag_propagated);
    return (p->flags & ipa_flag_unknown) != 0;
  }
  return !ipa_aggressive_externals();
}

int32_t ipa_max_aggregate_nest(ipa_procedure_record* p) {
  query_mark mark;
  ipa_compute_call_graph_info(ipa_mode_nests);
  return p == nullptr ? 0 : p->max_aggregate_nest;
}

int32_t ipa_overall_max_nest() {
  query_mark mark;
  ipa_compute_call_graph_info(ipa_mode_nests);
  return ipa_overall_max_nest_value();
}

// With an overall nest of 5, a level of 1 and a routine nest of 2, the result is 5 - (1 + 2) + 1 =
// 3. The sum is formed in 64 bits and clamped, so extreme levels cannot overflow. No record gives
// 0.
int32_t ipa_min_inline_looplevel(ipa_procedure_record* p, int32_t level) {
  if (p == nullptr) return 0;
  const int64_t overall = ipa_overall_max_nest();
  const int64_t result = overall - (int64_t{level} + ipa_max_aggregate_nest(p)) + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

int32_t ipa_min_inline_looplevel_of_symbol(int32_t symbol, int32_t level) {
  return ipa_min_inline_looplevel(ipa_procedure_of_symbol(symbol, false, 0), level);
}

// A name without a record counts as referenced, so ipa_unit_precheck does not return true for a
// unit about which nothing is known. With live set, callers that have been released do not count.
bool ipa_name_is_referenced(counted_string name, bool live) {
  query_mark mark;
  const ipa_procedure_record* p = ipa_procedure_for_name(name, false, 0);
  if (p == nullptr) return true;
  return live ? p->live_references > 0 : p->distinct_callers > 0;
}

bool ipa_symbol_is_referenced(int32_t symbol, bool live) {
  const ipa_procedure_record* p = ipa_procedure_of_symbol(symbol, false, 0);
  if (p == nullptr) return true;
  return live ? p->live_references > 0 : p->distinct_callers > 0;
}

int32_t ipa_max_aggregate_nest_of_symbol(int32_t symbol) {
  return ipa_max_aggregate_nest(ipa_procedure_of_symbol(symbol, false, 0));
}

// Gives 0 for a symbol without a record, which differs from the 1 that a record starts with.
int32_t ipa_aggregate_trip_of_symbol(int32_t symbol) {
  ipa_procedure_record* p = ipa_procedure_of_symbol(symbol, false, 0);
  if (p == nullptr) return 0;
  ipa_compute_call_graph_info(ipa_mode_nests);
  return p->max_aggregate_trip;
}

ipa_procedure_record* ipa_main_or_first_procedure() {
  ipa_procedure_record* main = ipa_main_program_record();
  return main != nullptr ? main : ipa_first_procedure();
}

// True for a unit that has no live references under either inline mode, when the name list is
// empty or names the unit. The main program gives false in both modes, since it runs without being
// called.
bool ipa_unit_precheck() {
  const scope_unit_state& unit = sym_live_unit();
  const bool main = unit.unit_class == unit_class_main_program;
  const counted_string name = unit_name_text();
  // The names given to -inline_and_remove arrive in the copy option's list (the option acts as
  // -inline_and_copy).
  const routine_name_record* names = kernel_option_values.global_inline_and_copy;
  if (switch_block.inline_and_remove_mode != 0 && !main && !ipa_name_is_referenced(name, true))
    if (names == nullptr || routine_list_names_unit(names, name)) return true;
  if (switch_block.inline_and_copy_mode == 0 || main) return false;
  if (ipa_name_is_referenced(name, true)) return false;
  return names == nullptr || routine_list_names_unit(names, name);
}

// The nest column is read straight from the record, so the nest walk must have run before;
// ipa_list_units sees to that. Only subroutines and functions get the two numbers.
void ipa_list_procedures(int32_t& unit) {
  page_check(unit, true);
  line_ends(unit, 2);
  put_at(unit, 46, text_calling_tree);
  line_ends(unit, 3);
  put_at(unit, 14, text_routines);
  put_at(unit, 45, text_max_nest);
  put_at(unit, 66, text_min_looplevel);
  line_ends(unit, 1);
  for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next) {
    page_check(unit, false);
    const char* word = kind_word(p->flags);
    if (word == nullptr) continue;
    line_ends(unit, 1);
    unit_tab_to_column(unit, 14);
    put(unit, cs(word));
    put(unit, ipa_procedure_name(p));
    if ((p->flags & (ipa_flag_subroutine | ipa_flag_function)) != 0) {
      unit_tab_to_column(unit, 54);
      put_integer(unit, p->max_aggregate_nest);
      unit_tab_to_column(unit, 75);
      put_integer(unit, ipa_min_inline_looplevel(p, 0));
    }
  }
}

// Prints a line pair for each call before trying to enter the callee. So external and recursive
// callees still appear at the call, but are not expanded. The path mark is cleared on leaving, so
// a routine called from two places is expanded under both.
void ipa_list_calling_tree(int32_t& unit, ipa_procedure_record* root) {
  constexpr std::uint32_t hidden = ipa_flag_on_path | ipa_flag_external | ipa_flag_block_data | ipa_flag_module;
  struct frame {
    ipa_procedure_record* p;
    ipa_call_site_record* site;
    int32_t child_column;
  };
  std::vector<frame> frames;
  auto enter = [&](ipa_procedure_record* p, int32_t column) {
    if (p == nullptr || (p->flags & hidden) != 0) return;
    p->flags |= ipa_flag_on_path;
    page_check(unit, false);
    // Only the root has column 1; other routines were already named by the line of the call that
    // led to them.
    if (column == 1) {
      line_ends(unit, 1);
      unit_tab_to_column(unit, 1);
      put(unit, ipa_procedure_name(p));
    }
    // Columns go 1, 5, 9 and so on up to 73, where the indentation stops growing: 69 is below 72
    // and gives 73, and 73 stays.
    const int32_t child = column < listing_line_width - 8 ? column + 4 : column;
    frames.push_back({p, p->outgoing_first, child});
  };
  enter(root, 1);
  while (!frames.empty()) {
    frame& f = frames.back();
    ipa_call_site_record* s = f.site;
    if (s == nullptr) {
      f.p->flags &= ~ipa_flag_on_path;
      frames.pop_back();
      continue;
    }
    f.site = s->next_outgoing;
    ipa_procedure_record* c = s->callee;
    if (c == nullptr) continue;
    ipa_procedure_record* p = f.p;
    const int32_t column = f.child_column;
    line_ends(unit, 1);
    unit_tab_to_column(unit, column);
    put(unit, ipa_procedure_name(c));
    put(unit, cs(" ["));
    put_integer(unit, s->line);
    put(unit, cs("]"));
    line_ends(unit, 1);
    unit_tab_to_column(unit, column);
    put(unit, cs("("));
    put_integer(unit, s->nest_depth);
    put(unit, cs(", "));
    // For a call at depth 2 in a routine of nest 1, with an overall nest of 4, the line reads (2,
    // 3, 2): the depth, the depth plus the caller's nest, and 4 - (2 + 1) + 1.
    put_integer(unit, static_cast<int32_t>(static_cast<std::uint32_t>(s->nest_depth) +
                                           static_cast<std::uint32_t>(p->max_aggregate_nest)));
    put(unit, cs(", "));
    put_integer(unit, ipa_min_inline_looplevel(p, s->nest_depth));
    put(unit, cs(")"));
    enter(c, column);  // may grow frames: f is not used after this
  }
}

void ipa_list_units() {
  query_mark mark;
  int32_t unit = unit_output;
  ipa_compute_call_graph_info(ipa_mode_nests);
  ipa_list_procedures(unit);
  // A mark left on a routine would hide it and all calls below it from the tree.
  ipa_clear_visit_marks();
  line_ends(unit, 3);
  put_at(unit, 4, text_calling_tree);
  line_ends(unit, 3);
  // The legend has the same shape as the line pairs of the tree: name and line number first, then
  // the three numbers in brackets.
  unit_tab_to_column(unit, 1);
  put_text(unit, text_routines);
  put(unit, cs(" ["));
  put_text(unit, text_line_number);
  put(unit, cs("]"));
  line_ends(unit, 1);
  put(unit, cs("("));
  put_text(unit, text_at_nest);
  put(unit, cs(", "));
  put_text(unit, text_max_nest);
  put(unit, cs(", "));
  put_text(unit, text_min_looplevel);
  put(unit, cs(")"));
  line_ends(unit, 1);
  for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next)
    if (p->distinct_callers == 0) ipa_list_calling_tree(unit, p);
  line_ends(unit, 1);
}

// The walk state is reset too, so the next nest query walks the graph again. The procedure records
// are not touched here.
void ipa_units_seam_reset() {
  st = ipa_units_state{};
  ipa_unit_data_reset();
}

}  // namespace lor
