/*
 * Keeps two things for routine expansion: a list of routine names with reason codes, searched from
 * the newest entry back, and the rewriting of a unit with several entry points into single-entry
 * form. For the rewriting, unit_entries_count first tests the argument lists, then inserts a
 * dispatch GO TO and moves the ENTRY statements behind it. unit_entries_table records the
 * resulting headings, their GO TOs and targets, and unit_entries_select uses that table to leave
 * one entry or to restore them. The table must therefore be made after the count and before the
 * first selection. The rewriting works directly on the current unit's statement list, flow edges
 * and symbols, while the name list and two initialised flags live in one state object.
 */
#include "ipa/name_registry.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ir/adjust_flow_links.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "restructure/afterdo.hpp"

namespace lor {
namespace {

struct name_registry_state {
  bool initialised = false;
  // Held through pointers so that a reference handed out by namereg_add stays good while the
  // vector grows; clearing the list ends it.
  std::vector<std::unique_ptr<namereg_entry>> entries;  // the newest last
  bool entries_initialised = false;
};
name_registry_state st;

std::string trimmed(counted_string s) {
  // Positions count from 1, so a string with lo 3 is copied from addr + 2. A null address or a
  // negative length gives an empty string.
  std::string t = s.addr == nullptr ? std::string() : std::string(s.addr + s.lo - 1, static_cast<size_t>(std::max(0, s.length())));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

constexpr int32_t label_type_code = 14;

// The headings that count as entries, and the unit headings among them.
bool is_unit_heading(int32_t kind) {
  return kind == stmt_kind_function_heading || kind == stmt_kind_program_heading || kind == stmt_kind_subroutine_heading;
}
bool is_entry_heading(int32_t kind) { return kind == stmt_kind_entry_heading || is_unit_heading(kind); }

// Sets the flag but never clears it, so one variable can gather the result over several arguments
// and headings.
void unit_entries_unsafe_argument(const expression_node* e, bool& unsafe) {
  expr_preorder(e, [&](const expression_node* n) {
    // Operators that are not references are only passed through; the test applies to the outermost
    // reference on each path, and what lies below it is skipped.
    if (!op_is_reference(n->type_of_operation)) return preorder_step::descend;
    const int32_t s = n->right_value();
    // A symbol number outside 1..sym_count() gives null here and does not count as unsafe.
    const symbol_record* r = s >= 1 && s <= sym_count() ? sym_fetch(s) : nullptr;
    if (r != nullptr && ((r->flags & 0x400000u) != 0 || r->symbol_class == sym_class_dummy_procedure ||
                         static_cast<std::uint32_t>(ctype_size_of_symbol(s)) == 0xFFFFFFFFu)) {
      unsafe = true;
      return preorder_step::stop;
    }
    return preorder_step::skip;
  });
}

// Whether the heading's argument list equals the previous heading's; marks unsafe arguments.
bool unit_entries_same_arguments(const statement_record* previous, const statement_record* heading, bool& unsafe) {
  // The list hangs on the right operand of the heading expression; an expression without a right
  // operand counts as having no arguments.
  const auto arguments = [](const statement_record* s) {
    const expression_node* e = s->stmt_expression;
    return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
  };
  // Only the new heading is scanned for unsafe arguments, since the previous one was scanned on
  // its own turn. The scan comes before the comparison so that the flag is set even when the lists
  // differ early.
  for (const expression_node* c = arguments(heading); c != nullptr;
       c = c->type_of_operation == op_list ? c->right_node() : nullptr) {
    if (c->type_of_operation == op_list) unit_entries_unsafe_argument(c->left_node(), unsafe);
  }
  // The first heading has nothing to differ from, so it counts as equal.
  if (previous == nullptr) return true;
  const expression_node* a = arguments(previous);
  const expression_node* b = arguments(heading);
  for (;;) {
    // Lists are equal only if they run out together: (A, B) against (A) leaves a non-null and b
    // null after one step, which answers false.
    if (a == nullptr || b == nullptr) return a == b;
    const bool cells = a->type_of_operation == op_list && b->type_of_operation == op_list;
    if (cells && expr_match(a->left_node(), b->left_node(), false, false, false, false, false, false) != 0) return false;  // 0: equal
    a = op_has_right(a->type_of_operation) ? a->right_node() : nullptr;
    b = op_has_right(b->type_of_operation) ? b->right_node() : nullptr;
  }
}

// After the unit heading (and its declarations): GO TO, target, CONTINUE, both labelled with a
// new label, in front of the heading's first executable statement. False without a unit heading
// that leads anywhere (nothing is made).
bool unit_entries_make_dispatch() {
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr && !is_unit_heading(s->type_of_statement)) s = s->lexical_succ;
  // Tested before a label or a statement is made, so a false answer leaves the unit unchanged.
  if (s == nullptr || s->flow_succ_count < 1 || s->flow_succs[0] == nullptr) return false;
  const int32_t label = sym_new_label(label_type_code);
  statement_record* continue_stmt = nullptr;
  statement_record* target = nullptr;
  statement_record* go_to = nullptr;
  // The three are made back to front, because the target is placed against the CONTINUE and the GO
  // TO against the target.
  stmt_create(continue_stmt, stmt_kind_continue, nullptr, s->line, label, nullptr, s, false, nullptr, nullptr);
  stmt_create(target, stmt_kind_target, nullptr, s->line, label, continue_stmt, nullptr, false, nullptr, nullptr);
  stmt_create(go_to, stmt_kind_goto, nullptr, s->line, 0, target, nullptr, false, nullptr, nullptr);
  return true;
}

// Moves the ENTRY statement E behind the dispatch GO TO: a target and a CONTINUE take its place
// (labelled with E's own label, or a new one), E is followed by a GO TO to that target, and
// whatever reached E from the code (its fall-through, jumps to its label) reaches the target.
// The flow source keeps its edges to E. Answers the target, where the walk goes on; E itself when
// the unit has no GO TO (E stays).
statement_record* unit_entries_move_entry(statement_record* e) {
  // Takes the first GO TO in statement order as the dispatch one, so unit_entries_make_dispatch
  // must have run before, and no other GO TO may stand ahead of its own.
  statement_record* g = current_unit_globals.first_statement;
  while (g != nullptr && g->type_of_statement != stmt_kind_goto) g = g->lexical_succ;
  if (g == nullptr) return e;
  statement_record* source = current_unit_globals.flow_source;
  // A labelled entry keeps its label at its place: a GO TO naming it still reaches that code.
  const int32_t label = e->label != 0 ? e->label : sym_new_label(label_type_code);
  // The label now belongs to the CONTINUE and the target made below; leaving it on the entry as
  // well would carry it to the new place behind the dispatch.
  e->label = 0;
  statement_record* continue_stmt = nullptr;
  statement_record* target = nullptr;
  stmt_create(continue_stmt, stmt_kind_continue, nullptr, e->line, label, nullptr, nullptr, true, e, nullptr);
  stmt_create(target, stmt_kind_target, nullptr, e->line, label, nullptr, nullptr, true, continue_stmt, nullptr);
  // Splits the predecessors into real code and the flow source. With predecessors P1, source, P2
  // the target ends up with P1 and P2, and the entry keeps one edge from the source.
  std::vector<statement_record*> from_code;
  int32_t from_source = 0;
  for (int32_t i = 0; i < e->flow_pred_count; ++i) {
    statement_record* p = e->flow_preds[i];
    if (p == nullptr) continue;
    if (p == source) {
      ++from_source;
    } else {
      from_code.push_back(p);
    }
  }
  for (statement_record* p : from_code) flow_replace_succ(p, e, target);
  if (!from_code.empty()) {
    // The edges were redirected on the predecessors' side just above; this fills in the matching
    // predecessor list so that both ends agree.
    target->flow_preds = flow_new_pred_array(static_cast<int32_t>(from_code.size()));
    target->flow_pred_count = static_cast<int32_t>(from_code.size());
    std::copy(from_code.begin(), from_code.end(), target->flow_preds);
  }
  // Empties the list by its count and then puts back only the source, as often as it was there
  // before.
  e->flow_pred_count = 0;
  for (int32_t i = 0; i < from_source; ++i) flow_append_pred(e, source);
  // Links target, CONTINUE and entry in a row first, so that the unlinking below has an edge into
  // the entry to lead past it.
  flow_add_edge(target, continue_stmt);
  flow_add_edge(continue_stmt, e);
  // CONTINUE -> E -> its successor becomes CONTINUE -> that successor; E leaves its place.
  statement_record* next = e->flow_succ_count > 0 ? e->flow_succs[0] : nullptr;
  // next is null when the entry leads nowhere, which is why the purge on its side is guarded.
  stmt_unlink_bypass(continue_stmt, next, e, e, e);
  // Clears what is left of the old edges on both sides of the entry before it gets its new
  // successor.
  flow_purge_pred(continue_stmt, e);
  if (next != nullptr) flow_purge_succ(next, e);
  // Entries are all inserted against the same dispatch GO TO, so their later order is that of the
  // moved statements and need not be the order in the source.
  stmt_insert(e, nullptr, g, true);
  statement_record* back = nullptr;
  stmt_create(back, stmt_kind_goto, nullptr, e->line, 0, nullptr, nullptr, true, nullptr, e);
  flow_add_edge(e, back);
  flow_add_edge(back, target);
  // The caller's walk has to resume at the old place. Going on from the entry would lead it
  // through statements behind the dispatch again, where it could count moved entries twice.
  return target;
}

enum class entry_role { main_heading, kept_entry, dropped_entry };

// Sets the symbol class that fits the entry's present role; a heading without a valid symbol is
// left alone.
void unit_entries_set_class(const unit_entry_table& table, std::size_t i, entry_role role) {
  const int32_t s = unit_entry_symbol(table.entries[i].expression);
  if (s < 1 || s > sym_count()) return;
  const bool function = table.unit_kind == stmt_kind_function_heading;
  int32_t cls = 0;
  switch (role) {
    case entry_role::main_heading: cls = function ? sym_class_function : sym_class_subroutine; break;
    case entry_role::kept_entry: cls = function ? sym_class_function_entry : sym_class_subroutine_entry; break;
    // In a function the name of an entry not selected is just a result variable; in a subroutine
    // it has no value to hold and stays an entry.
    case entry_role::dropped_entry: cls = function ? sym_class_variable : sym_class_subroutine_entry; break;
  }
  symbol_record* r = sym_fetch(s);
  r->symbol_class = cls;
  sym_put(r);
}

// The unit takes the name (and routine symbol) of its first heading statement's symbol.
void unit_entries_set_unit_name() {
  // Reads the name from the heading statement, not from the table, so unit_entries_select must
  // have put the selected expression there first.
  const statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr && !is_unit_heading(s->type_of_statement)) s = s->lexical_succ;
  const int32_t symbol = s != nullptr ? unit_entry_symbol(s->stmt_expression) : 0;
  if (symbol < 1 || symbol > sym_count()) return;
  scope_unit_state& unit = sym_live_unit();
  char buffer[unit_name_length_max + 1];
  int32_t length = 0;
  sym_name(symbol, buffer, unit_name_length_max, length);
  // Name, length and routine symbol are set together, since they describe the same symbol.
  unit.unit_name.assign(cs(buffer, length));
  unit.unit_name_length = length;
  unit.unit_routine_symbol = symbol;
}

// In a function unit every use of an entry's name (its result variable) becomes the selected
// entry's symbol.
void unit_entries_rename_results(const unit_entry_table& table, int32_t k) {
  if (table.unit_kind != stmt_kind_function_heading || table.entries.empty()) return;
  // k counts from 1, so k = 2 picks index 1. A k out of range, which means restoring, picks the
  // first entry.
  const std::size_t selected = k >= 1 && k <= static_cast<int32_t>(table.entries.size()) ? static_cast<std::size_t>(k - 1) : 0;
  const int32_t result = unit_entry_symbol(table.entries[selected].expression);
  if (result < 1 || result > sym_count()) return;
  const int32_t type = sym_fetch(result)->type;
  // Holds the names of all entries, so a later selection still finds uses that an earlier one
  // renamed. Restoring does not bring back the separate names: the uses then carry the first
  // entry's symbol.
  std::vector<int32_t> names;
  for (const unit_entry_record& e : table.entries) names.push_back(unit_entry_symbol(e.expression));
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    // The function heading and ENTRY statements are passed over because their expressions must
    // keep their own names for the table.
    if (kind < stmt_kind_none || kind > stmt_kind_module_heading || kind == stmt_kind_entry_heading ||
        kind == stmt_kind_function_heading) {
      continue;
    }
    expr_preorder(s->stmt_expression, [&](expression_node* n) {
      const int32_t op = n->type_of_operation;
      if (op != op_ref_use && op != op_ref_def) return preorder_step::descend;
      if (std::find(names.begin(), names.end(), n->right_value()) != names.end()) {
        n->right.set_value(result);
        // Entries of one function can have different result types, so the type must change along
        // with the symbol.
        n->type = type;
      }
      return preorder_step::skip;
    });
  }
}

// GO TO leads to the target again (its first edge replaced) when it leads elsewhere.
void lead_go_to(statement_record* go_to, statement_record* target) {
  if (go_to == nullptr || target == nullptr) return;
  // Already right, so nothing is done; adding the edge again would double it.
  if (go_to->flow_succ_count > 0 && go_to->flow_succs[0] == target) return;
  if (go_to->flow_succ_count > 0 && go_to->flow_succs[0] != nullptr) flow_remove_edge(go_to, go_to->flow_succs[0], false);
  flow_add_edge(go_to, target);
}

// The flow source's successors become these statements, in order.
void lead_source_to(const std::vector<statement_record*>& entries) {
  statement_record* source = current_unit_globals.flow_source;
  if (source == nullptr || entries.empty()) return;
  // The source is taken out of its old successors' predecessor lists first. A heading that stays
  // an entry would otherwise list it twice after the loop below.
  for (int32_t i = 0; i < source->flow_succ_count; ++i) {
    if (source->flow_succs[i] != nullptr) flow_purge_pred(source, source->flow_succs[i]);
  }
  source->flow_succs = flow_new_succ_array(static_cast<int32_t>(entries.size()));
  source->flow_succ_count = static_cast<int32_t>(entries.size());
  // Writes both ends of each edge: the successor slot here and a new predecessor slot in the
  // heading.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    source->flow_succs[i] = entries[i];
    *flow_pred_slot(entries[i]->flow_preds, entries[i]->flow_pred_count) = source;
  }
}

}  // namespace

// Drops the entries as well, so references and pointers from namereg_add and namereg_find end
// here.
void namereg_module_init() {
  st.entries.clear();
  st.initialised = true;
}
bool namereg_initialised() { return st.initialised; }

// Names are not checked for duplicates; a second entry with the same name hides the older one from
// namereg_find. The caller may go on filling in the entry through the returned reference.
namereg_entry& namereg_add(counted_string name, int32_t code, int32_t value) {
  if (!st.initialised) namereg_module_init();
  auto entry = std::make_unique<namereg_entry>();
  entry->code = code;
  entry->value = value;
  entry->name = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  st.entries.push_back(std::move(entry));
  return *st.entries.back();
}

const namereg_entry* namereg_find(counted_string name) {
  const std::string wanted = trimmed(name);
  for (auto it = st.entries.rbegin(); it != st.entries.rend(); ++it) {
    // Both sides lose their trailing blanks before the comparison, so "SUB  " finds "SUB". The
    // stored name itself keeps its blanks.
    if (trimmed(cs((*it)->name.c_str(), static_cast<int32_t>((*it)->name.size()))) == wanted) return it->get();
  }
  return nullptr;
}

// Also puts back the unit entries flag, which namereg_module_init leaves as it is.
void name_registry_seam_reset() { st = name_registry_state{}; }

void unit_entries_module_init() { st.entries_initialised = true; }
bool unit_entries_initialised() { return st.entries_initialised; }
void unit_entries_module_clear() { st.entries_initialised = false; }

// Callers treat 0 as no symbol and test the range before they fetch.
int32_t unit_entry_symbol(const expression_node* heading) {
  if (heading == nullptr || heading->type_of_operation != op_heading) return 0;
  const expression_node* name = heading->left_node();
  if (name == nullptr) return 0;
  // The two shapes differ by one level: here the symbol number is the name node's own right value,
  // below it is that of the reference under its right operand.
  if (name->type_of_operation == op_ref_list) return name->right_value();
  if (name->type_of_operation == op_heading_name && name->right_node() != nullptr) return name->right_node()->right_value();
  return 0;
}

// Changes nothing in the unit, so it can be asked before any rewriting.
bool unit_entries_compatible() {
  bool all_equal = true;
  bool unsafe = false;
  const statement_record* previous = nullptr;
  // Stops once an unsafe argument and a difference have both been seen, since neither flag can
  // change back and the answer is then false.
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr && (!unsafe || all_equal);
       s = s->lexical_succ) {
    if (!stmt_kind_is_heading(s->type_of_statement)) continue;
    if (!unit_entries_same_arguments(previous, s, unsafe)) all_equal = false;
    previous = s;
  }
  // Lists (A, B) and (B) pass when no argument is unsafe, and lists with an unsafe argument pass
  // when they are all equal; only both together fail.
  return all_equal || !unsafe;
}

// A subroutine with two ENTRY statements answers 3 and is rewritten; one without ENTRY statements
// answers 1 and is left as it was.
int32_t unit_entries_count() {
  if (!unit_entries_compatible()) return 0;
  int32_t count = 0;
  bool dispatch_made = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (!is_entry_heading(k)) continue;
    if (k == stmt_kind_entry_heading) {
      // An ENTRY needs a unit heading before it to dispatch from; without one nothing has been
      // changed yet, and the unit is kept whole.
      if (!dispatch_made && (count == 0 || !unit_entries_make_dispatch())) return 0;
      // One dispatch GO TO serves the whole unit, so later ENTRY statements only move behind it.
      dispatch_made = true;
      s = unit_entries_move_entry(s);
    }
    ++count;
  }
  return count;
}

// n must be the number that unit_entries_count answered, because it decides where the walk may
// stop.
unit_entry_table unit_entries_table(int32_t n) {
  unit_entry_table table;
  bool after_go_to = false;
  // Reaching n entries is not enough: the walk goes on to the next GO TO so that the last entry
  // gets its go_to and target too.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && !(table.count >= n && after_go_to);
       s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    after_go_to = false;
    if (is_entry_heading(k)) {
      table.entries.push_back(unit_entry_record{s, s->stmt_expression, nullptr, nullptr, unit_entry_symbol(s->stmt_expression)});
      ++table.count;
      if (k != stmt_kind_entry_heading) table.unit_kind = k;
    } else if (k == stmt_kind_goto) {
      after_go_to = true;
      // A GO TO belongs to the entry before it, which works because the rewriting puts one behind
      // each entry.
      if (!table.entries.empty()) {
        table.entries.back().go_to = s;
        table.entries.back().target = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
      }
    }
  }
  return table;
}

// Works from the statements, expressions and targets stored in the table, so the same table can
// serve for entry 1, then 2, and then 0 to restore.
void unit_entries_select(unit_entry_table& table, int32_t k) {
  const int32_t n = static_cast<int32_t>(table.entries.size());
  if (n < 1) return;
  unit_entry_record& first = table.entries[0];
  std::vector<statement_record*> entries;
  if (k < 1 || k > n) {
    for (int32_t i = 0; i < n; ++i) {
      unit_entry_record& e = table.entries[static_cast<std::size_t>(i)];
      // An earlier selection may have turned these statements into null statements, so kind and
      // expression are both set again.
      e.heading->type_of_statement = i == 0 ? table.unit_kind : stmt_kind_entry_heading;
      e.heading->stmt_expression = e.expression;
      lead_go_to(e.go_to, e.target);
      unit_entries_set_class(table, static_cast<std::size_t>(i), i == 0 ? entry_role::main_heading : entry_role::kept_entry);
      entries.push_back(e.heading);
    }
  } else {
    const unit_entry_record& selected = table.entries[static_cast<std::size_t>(k - 1)];
    // The first heading statement is always the one that remains. With k = 2 of 3 it takes the
    // second entry's expression, its GO TO leads to the second target, and the other two headings
    // become null statements.
    first.heading->type_of_statement = table.unit_kind;
    first.heading->stmt_expression = selected.expression;
    lead_go_to(first.go_to, selected.target);
    for (int32_t i = 1; i < n; ++i) {
      statement_record* h = table.entries[static_cast<std::size_t>(i)].heading;
      // The statement stays in the list without an expression, so that restoring can bring it back
      // from the table.
      h->type_of_statement = stmt_kind_null;
      h->stmt_expression = nullptr;
    }
    // The selected entry is the routine; the other entries' names are its result variables.
    for (int32_t i = 0; i < n; ++i) {
      unit_entries_set_class(table, static_cast<std::size_t>(i), i == k - 1 ? entry_role::main_heading : entry_role::dropped_entry);
    }
    entries.push_back(first.heading);
  }
  // Comes after the headings are settled; with one entry selected, the source loses its edges to
  // the others.
  lead_source_to(entries);
  unit_entries_set_unit_name();
  unit_entries_rename_results(table, k);
}

}  // namespace lor
