// Arcreport: message 140201 for the arcs of a dependence region, and their questions.
#include "ir_analysis/arc_report.hpp"

#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "symbolic/question_texts.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

constexpr int32_t msg_data_dependence = 140201;
constexpr int32_t max_chain = 1 << 20;

// The symbol an arc on s is reported with; 0 for none.
int32_t reported_symbol(int32_t s) {
  if (s <= 0) return 0;
  const symbol_record* r = sym_fetch(s);
  if ((r->flags & (flag_value_is_expression | flag_generated)) == 0) return s;
  // The root of the origin chain (bounded: a chain never holds more symbols than the table).
  int32_t root = s;
  for (int32_t steps = 0; steps <= sym_count() && r->origin > 0 && r->origin != root; ++steps) {
    root = r->origin;
    r = sym_fetch(root);
  }
  return (r->flags & (flag_value_is_expression | flag_generated)) != 0 ? 0 : root;
}

void report_on(const dependence_item* item, int32_t symbol) {
  if (item == nullptr || item->item_statement == nullptr) return;
  current_unit_globals.current_statement = item->item_statement;
  msg_report_int(msg_data_dependence, symbol);
}

}  // namespace

void dep_arcs_in_range(int32_t first_item, int32_t last_item, arc_question_target* target) {
  const bool questions = switch_block.question_switch != 0;
  bool every_arc_asked = true;
  std::vector<int32_t> chains;  // the heads of the collected question chains, in order
  for (int32_t i = first_item; i <= last_item; ++i) {
    const dependence_item* item = dep_item(i);
    if (item == nullptr) continue;
    for (const dependence_arc* arc = item->dependences_from; arc != nullptr; arc = arc->next_out) {
      const int32_t k = arc->sink_item;
      if ((dep_arc_state(arc) & 0x7Fu) != 0 || k < first_item || k > i) continue;
      if (const int32_t symbol = reported_symbol(dep_reference_base_symbol(arc->source_ref))) {
        report_on(item, symbol);
        if (k != i) report_on(dep_item(k), symbol);
      }
      if (questions && every_arc_asked) {
        if (arc->question != 0)
          chains.push_back(arc->question);
        else
          every_arc_asked = false;
      }
    }
  }
  if (!questions || !every_arc_asked || target == nullptr) return;
  const bool testable_left_out = switch_block.question_test_switch != 0;
  for (int32_t head : chains) {
    // A record that is not in the table ends a chain; so does a loop back to its head, or a
    // length no table holds.
    int32_t steps = 0;
    for (int32_t q = head; q != 0 && steps < max_chain; ++steps) {
      const question_record* r = question_fetch(q);
      if (!(testable_left_out && questions_can_make_test(q))) questions_format_text(q, target->statement);
      if (r == nullptr) break;
      q = r->next;
      if (q == head) break;
    }
  }
}

}  // namespace lor
