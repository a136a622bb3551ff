/*
 * Walks the call graph to find which routines have effects the analysis cannot follow, how deep
 * loops nest and how far trip counts multiply across calls, and which constants reach the formals.
 * Results live in the procedure, argument and call-site records; the state here remembers which
 * walks were run and whether values may flow yet. Constants move from a call's slots into the
 * callee's formals, from there into the slots of the callee's own calls, and at last into the
 * current unit's expressions. A walk that was run is not repeated until its mode bit is forgotten.
 */
#include "ipa/ipa_unit_data.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

constexpr int32_t aggressive_d_cell = 211;  // the resolved "aggressive=d" flag

struct ipa_unitdata_state {
  bool initialised = false;
  // Mode bits whose walk has been run and not forgotten since.
  int32_t computed_modes = 0;
  int32_t overall_max_nest = 0;
  bool propagation_ready = false;  // once true, true for the rest of the run
};
ipa_unitdata_state st;

bool is_external(const ipa_procedure_record* p) { return (p->flags & ipa_flag_external) != 0; }

// Routines that lie on a call cycle (a strongly connected set of two or more, or a self call),
// by an iterative Tarjan walk over the procedure list; indexed by record number.
std::vector<bool> routines_on_cycles() {
  // Record numbers start at 1, so the tables take n + 1 entries and entry 0 stays unused. An index
  // of -1 means not yet visited.
  const int32_t n = ipa_procedure_count();
  std::vector<int32_t> index(static_cast<std::size_t>(n + 1), -1);
  std::vector<int32_t> low(static_cast<std::size_t>(n + 1), 0);
  std::vector<bool> on_stack(static_cast<std::size_t>(n + 1), false);
  std::vector<bool> cyclic(static_cast<std::size_t>(n + 1), false);
  std::vector<ipa_procedure_record*> scc_stack;
  struct frame {
    ipa_procedure_record* p;
    ipa_call_site_record* site;
  };
  std::vector<frame> frames;
  int32_t counter = 0;
  for (ipa_procedure_record* root = ipa_first_procedure(); root != nullptr; root = root->next) {
    if (index[static_cast<std::size_t>(root->number)] >= 0) continue;
    auto enter = [&](ipa_procedure_record* p) {
      const auto k = static_cast<std::size_t>(p->number);
      index[k] = low[k] = counter++;
      scc_stack.push_back(p);
      on_stack[k] = true;
      frames.push_back({p, p->outgoing_first});
    };
    enter(root);
    while (!frames.empty()) {
      frame& f = frames.back();
      const auto k = static_cast<std::size_t>(f.p->number);
      if (f.site != nullptr) {
        ipa_call_site_record* s = f.site;
        // The frame moves on to its next site before enter can push, because a push may reallocate
        // frames and leave f dangling.
        f.site = s->next_outgoing;
        ipa_procedure_record* c = s->callee;
        if (c == nullptr) continue;
        const auto ck = static_cast<std::size_t>(c->number);
        // A self call alone gives a component of one member, which the size test below does not
        // count, so it is marked here.
        if (c == f.p) cyclic[k] = true;
        if (index[ck] < 0) {
          enter(c);
        } else if (on_stack[ck]) {
          // A visited callee that has left the stack belongs to a finished component and must not
          // lower this one.
          low[k] = std::min(low[k], index[ck]);
        }
        continue;
      }
      ipa_procedure_record* p = f.p;
      frames.pop_back();
      if (!frames.empty()) {
        const auto pk = static_cast<std::size_t>(frames.back().p->number);
        low[pk] = std::min(low[pk], low[k]);
      }
      // Low equal to index means p was the first routine entered in its component, whose members
      // are all above it on the stack. With A calling B and B calling A, A has index 0 and B index
      // 1; B sees A on the stack and takes low 0, A keeps low 0, so the pop at A takes both and
      // marks both.
      if (low[k] == index[k]) {
        std::vector<ipa_procedure_record*> members;
        ipa_procedure_record* m = nullptr;
        do {
          m = scc_stack.back();
          scc_stack.pop_back();
          on_stack[static_cast<std::size_t>(m->number)] = false;
          members.push_back(m);
        } while (m != p);
        if (members.size() > 1)
          for (ipa_procedure_record* x : members) cyclic[static_cast<std::size_t>(x->number)] = true;
      }
    }
  }
  return cyclic;
}

}  // namespace

void ipa_unitdata_module_init() {
  st = ipa_unitdata_state{};
  st.initialised = true;
}

bool ipa_aggressive_externals() {
  return switch_block.inline_ipa_mode != 0 && !cdecl_library_pass() && option_cells.flag[aggressive_d_cell] != 0;
}

bool ipa_callee_taints(const ipa_procedure_record* callee) {
  if (callee == nullptr) return false;
  if ((callee->flags & ipa_flag_unknown) != 0) return true;
  return is_external(callee) && !ipa_aggressive_externals();
}

// Works upwards through the incoming sites with a work list. Callers without 0x80 are passed over:
// their own propagation walk has still to look at this routine and will pick the mark up then.
void ipa_mark_unknown(ipa_procedure_record* p) {
  std::vector<ipa_procedure_record*> work;
  if (p != nullptr) work.push_back(p);
  while (!work.empty()) {
    ipa_procedure_record* q = work.back();
    work.pop_back();
    // A routine can be queued by several of its sites before it is handled. This test drops the
    // repeats and also ends the walk on a call cycle.
    if ((q->flags & ipa_flag_unknown) != 0) continue;
    q->flags |= ipa_flag_unknown;
    for (ipa_call_site_record* s = q->incoming_first; s != nullptr; s = s->next_incoming) {
      ipa_procedure_record* caller = s->caller;
      if (caller != nullptr && (caller->flags & ipa_flag_propagated) != 0 && (caller->flags & ipa_flag_unknown) == 0)
        work.push_back(caller);
    }
  }
}

// Depth-first walk that judges each callee after its own calls have been walked. For A calling B
// calling C, with C unknown, all three get 0x80 on the way down; back in B, C taints it, and
// ipa_mark_unknown carries the mark on to A at once, since A already has 0x80. An external routine
// is not entered without aggressive externals and stays without 0x80.
void ipa_propagate_flags(ipa_procedure_record* p, std::uint32_t bits) {
  if (bits != ipa_flag_propagated) return;
  const bool aggressive = ipa_aggressive_externals();
  auto can_enter = [&](const ipa_procedure_record* q) {
    return q != nullptr && (!is_external(q) || aggressive) && (q->flags & bits) != bits;
  };
  struct frame {
    ipa_procedure_record* p;
    ipa_call_site_record* site;  // the site whose callee is being visited, or the next one
    bool visiting;
  };
  std::vector<frame> frames;
  if (!can_enter(p)) return;
  // The bit is set on entry, not on leaving, so a cycle back to p finds it set and does not enter
  // again.
  p->flags |= bits;
  frames.push_back({p, p->outgoing_first, false});
  while (!frames.empty()) {
    frame& f = frames.back();
    if (f.site == nullptr) {
      frames.pop_back();
      continue;
    }
    ipa_procedure_record* c = f.site->callee;
    if (c == nullptr) {
      f.site = f.site->next_outgoing;
      continue;
    }
    if (!f.visiting) {
      // Each site is looked at twice when its callee is entered: once to push the callee, and
      // again, with visiting set, when the callee's frame is gone. The flag must be set before the
      // push, which may move the frame.
      f.visiting = true;
      if (can_enter(c)) {
        c->flags |= bits;
        frames.push_back({c, c->outgoing_first, false});
        continue;
      }
    }
    // Back from the callee: inherit its state as it stands now.
    if (ipa_callee_taints(c)) ipa_mark_unknown(f.p);
    f.site = f.site->next_outgoing;
    f.visiting = false;
  }
}

// A caller without 0x80 needs nothing now, because its later walk will meet the new site. For a
// propagated caller the callee is walked first, so that the taint test sees what the callee's own
// calls have brought it.
void ipa_note_new_site(ipa_call_site_record* site) {
  if (site == nullptr || site->caller == nullptr || site->callee == nullptr) return;
  ipa_procedure_record* caller = site->caller;
  if ((caller->flags & ipa_flag_propagated) == 0) return;
  // Keep the callees of a propagated routine propagated, so that their marks reach it.
  ipa_propagate_flags(site->callee, ipa_flag_propagated);
  if (ipa_callee_taints(site->callee)) ipa_mark_unknown(caller);
}

// A leftover 0x400 would make a walk take the routine for one on its current path and skip it, so
// walks that use the mark start from a clean list.
void ipa_clear_visit_marks() {
  for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next) p->flags &= ~ipa_flag_on_path;
}

// Ignores a request with unknown bits, and one whose modes have all been run. If one of two
// requested modes is still open, both are walked again.
void ipa_compute_call_graph_info(int32_t mode) {
  if ((mode & ~(ipa_mode_nests | ipa_mode_values)) != 0 || (mode & ~st.computed_modes) == 0) return;
  st.computed_modes |= mode;
  ipa_clear_visit_marks();
  const bool nests = (mode & ipa_mode_nests) != 0;
  const bool values = (mode & ipa_mode_values) != 0;
  // The overall maximum starts again and is rebuilt from the records. The maxima in the records
  // are only raised by the walk.
  if (nests) st.overall_max_nest = 0;
  const bool aggressive = ipa_aggressive_externals();
  const std::vector<bool> cyclic = routines_on_cycles();
  // The highest level each routine on no cycle has been walked from.
  std::vector<int32_t> walked_level(cyclic.size(), -1);
  struct frame {
    ipa_procedure_record* p;
    ipa_call_site_record* site;
    int32_t level;
    int32_t product;
  };
  std::vector<frame> frames;
  // The path mark stops recursion. A routine on no cycle is walked again only from a higher level
  // than before, which keeps shared callees from being walked once per path. Routines on a cycle
  // get no such cut, because what can be reached from them depends on which routines are already
  // on the path.
  auto enter = [&](ipa_procedure_record* p, int32_t level, int32_t product) {
    if (p == nullptr || (p->flags & ipa_flag_on_path) != 0 || (is_external(p) && !aggressive)) return;
    const auto k = static_cast<std::size_t>(p->number);
    if (!cyclic[k]) {
      if (walked_level[k] >= level) return;
      walked_level[k] = level;
    }
    p->flags |= ipa_flag_on_path;
    frames.push_back({p, p->outgoing_first, level, product});
  };
  for (ipa_procedure_record* root = ipa_first_procedure(); root != nullptr; root = root->next) {
    // Walks start from routines without recorded callers, at level 0 with product 1.
    if (root->distinct_callers != 0) continue;
    enter(root, 0, 1);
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
      int32_t level = 0;
      int32_t product = 0;
      if (nests) {
        // A call at depth 2 with trip product 10 from a root gives its callee nest 2 and trip 10;
        // a call there at depth 1 with product 5 gives the next callee 3 and 50. The sums and
        // products are formed unsigned so that a large value wraps instead of being undefined
        // signed overflow.
        level = static_cast<int32_t>(static_cast<std::uint32_t>(f.level) + static_cast<std::uint32_t>(s->nest_depth));
        product = static_cast<int32_t>(static_cast<std::uint32_t>(s->trip_product) *
                                       static_cast<std::uint32_t>(f.product));
        c->max_aggregate_nest = std::max(c->max_aggregate_nest, level);
        st.overall_max_nest = std::max(st.overall_max_nest, c->max_aggregate_nest);
        c->max_aggregate_trip = std::max(c->max_aggregate_trip, product);
      }
      // The callee's formals must receive the values before its own sites are walked, because
      // slots there that pass on a formal read them.
      if (values) ipa_propagate_site_values(f.p, s, c);
      enter(c, level, product);  // may grow frames: f is not used after this
    }
  }
}

int32_t ipa_overall_max_nest_value() { return st.overall_max_nest; }

void ipa_clear_flag(ipa_procedure_record* p, std::uint32_t bit) {
  if (p != nullptr && bit == ipa_flag_propagated) p->flags &= ~bit;
}

// Visited routines are tracked by number and not by the flag itself: a routine without the bit may
// still have callees that carry it.
void ipa_clear_flag_reachable(ipa_procedure_record* p, std::uint32_t bit) {
  if (p == nullptr || bit != ipa_flag_propagated) return;
  std::vector<bool> seen(static_cast<std::size_t>(ipa_procedure_count() + 1), false);
  std::vector<ipa_procedure_record*> work{p};
  seen[static_cast<std::size_t>(p->number)] = true;
  while (!work.empty()) {
    ipa_procedure_record* q = work.back();
    work.pop_back();
    q->flags &= ~bit;
    for (ipa_call_site_record* s = q->outgoing_first; s != nullptr; s = s->next_outgoing)
      if (s->callee != nullptr && !seen[static_cast<std::size_t>(s->callee->number)]) {
        seen[static_cast<std::size_t>(s->callee->number)] = true;
        work.push_back(s->callee);
      }
  }
}

void ipa_clear_flag_all(std::uint32_t bit) {
  if (bit != ipa_flag_propagated) return;
  for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next) p->flags &= ~bit;
}

// The next ipa_compute_call_graph_info call for these modes walks the graph again.
void ipa_forget_walk_modes(int32_t mode) { st.computed_modes &= ~mode; }

// Values may flow under aggressive externals, or once a main program record exists and no
// procedure is external any more. An external routine is known only as a callee, so the values it
// passes on in its own calls are not recorded. The first positive answer is kept even if an
// external routine turns up later, until it is reset.
bool ipa_propagation_ready() {
  if (st.propagation_ready) return true;
  if (switch_block.inline_ipa_mode == 0 || cdecl_library_pass()) return false;
  bool ready = ipa_aggressive_externals();
  if (!ready && ipa_main_program_record() != nullptr) {
    ready = true;
    for (ipa_procedure_record* p = ipa_first_procedure(); p != nullptr; p = p->next)
      if (is_external(p)) {
        ready = false;
        break;
      }
  }
  st.propagation_ready = ready;
  return ready;
}

void ipa_reset_propagation_ready() { st.propagation_ready = false; }

void ipa_propagate_site_values(ipa_procedure_record* caller, ipa_call_site_record* site,
                               ipa_procedure_record* callee) {
  if (site == nullptr || callee == nullptr || is_external(callee) || !ipa_propagation_ready()) return;
  // Actuals without a matching formal, and formals without a matching actual, are left alone.
  const int32_t count = std::min(site->actual_count, callee->argument_count);
  for (int32_t i = 1; i <= count; ++i) {
    ipa_actual_slot& slot = ipa_site_slot(site, i);
    ipa_argument_record& formal = callee->arguments[i - 1];
    // Closing marks the value as not known at both ends. A closed formal gives no constant to
    // ipa_substitute_constants and closes the slots that pass it on.
    auto close_both = [&] {
      slot.kind |= ipa_slot_closed;
      formal.flags |= ipa_formal_closed;
    };
    // The slot was closed earlier, so its formal can only be closed as well.
    if ((slot.kind & ipa_slot_closed) != 0) {
      formal.flags |= ipa_formal_closed;
      continue;
    }
    // The actual is a formal of the caller, so its values are those of that formal. A number
    // outside the caller's arguments, a closed formal or one without values leaves nothing to pass
    // on.
    if ((slot.kind & ipa_slot_caller_formal) != 0) {
      ipa_argument_record* source = caller != nullptr && slot.formal_number >= 1 &&
                                            slot.formal_number <= caller->argument_count
                                        ? &caller->arguments[slot.formal_number - 1]
                                        : nullptr;
      if (source == nullptr || (source->flags & ipa_formal_closed) != 0 || source->values == nullptr) {
        close_both();
        continue;
      }
      bool conflict = false;
      // Records hold bytes, and the range arguments take negative numbers as bytes and positive
      // ones as elements. So a value at offset 8 with length 4 is passed as -8 and -4.
      for (ipa_value_record* v = source->values; v != nullptr && !conflict; v = v->next)
        ipa_add_actual_value(site, i, -v->offset, -v->length, conflict, (v->flags & ipa_value_integer) != 0,
                             v->integer, v->text_length, cs(v->text == nullptr ? "" : v->text, v->text_length),
                             v->extra, false);
      if (conflict) {
        close_both();
        continue;
      }
    } else if ((slot.kind & ipa_slot_other) != 0) {
      close_both();
      continue;
    }
    // Reached with the values recorded for the slot itself or those just copied from the caller's
    // formal. The length handed over is the formal's element size in bytes, not the length of the
    // value.
    for (ipa_value_record* v = slot.values; v != nullptr; v = v->next) {
      if ((formal.flags & ipa_formal_closed) != 0) break;
      bool conflict = false;
      ipa_add_formal_value(callee, i, -v->offset, -formal.element_size, conflict, (v->flags & ipa_value_integer) != 0,
                           v->integer, v->text_length, cs(v->text == nullptr ? "" : v->text, v->text_length),
                           v->extra, false);
      if (conflict) break;
    }
  }
}

ipa_procedure_record* ipa_propagated_procedure(const char* name, int32_t length) {
  return ipa_procedure_for_name(cs(name, length), true, 0);
}

// Rewrites known integer formals into constants in place, so parent expressions keep their
// pointers. The flow source must have exactly one successor, the heading, because the formals and
// their positions are read from that heading alone.
int32_t ipa_substitute_constants() {
  if (!ipa_propagation_ready()) return 0;
  statement_record* source = current_unit_globals.flow_source;
  if (source == nullptr || source->flow_succ_count != 1 || source->flow_succs[0] == nullptr) return 0;
  statement_record* heading = source->flow_succs[0];
  const int32_t kind = heading->type_of_statement;
  ipa_procedure_record* p = nullptr;
  std::vector<std::pair<int32_t, int32_t>> formals;  // symbol, position
  if (kind == stmt_kind_entry_heading || kind == stmt_kind_function_heading || kind == stmt_kind_subroutine_heading) {
    p = ipa_procedure_of_symbol(ipa_heading_symbol(heading), false, 0);
    const expression_node* h = heading->stmt_expression;
    const expression_node* list = h != nullptr && op_has_right(h->type_of_operation) ? h->right_node() : nullptr;
    // Positions count every list cell, including those that hold no reference, so they match the
    // argument records. If the second of three cells holds none, the other two symbols get
    // positions 1 and 3.
    int32_t position = 1;
    for (const expression_node* cell = list; cell != nullptr && cell->type_of_operation == op_list;
         cell = cell->right_node(), ++position) {
      const expression_node* f = cell->left_node();
      if (f != nullptr && op_is_reference(f->type_of_operation))
        formals.emplace_back(f->right_value(), position);
    }
  }
  int32_t replaced = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    // Together the tests leave the kinds from stmt_kind_none to just below
    // stmt_kind_entry_heading, so the formal list in a heading is not itself rewritten.
    if (k >= stmt_kind_none && k < stmt_kind_first_nonexecutable &&
        (k < stmt_kind_entry_heading || k >= stmt_kind_first_nonexecutable) && s->stmt_expression != nullptr) {
      expr_walk_stack<expression_node*> stack;
      stack.push(s->stmt_expression);
      while (!stack.empty()) {
        expression_node* e = stack.pop();
        if (e == nullptr) continue;
        const int32_t op = e->type_of_operation;
        // A scalar use ends the descent whether or not it is replaced: its right word is a symbol
        // number, not a child node.
        if (op == op_ref_use && e->shape == shape_scalar) {
          const int32_t symbol = e->right_value();
          ipa_value_record* v = nullptr;
          for (const auto& [formal, position] : formals)
            if (formal == symbol && p != nullptr) {
              int32_t owner = 0;
              // Offset 0 and length 1 are in elements, which covers the whole of a scalar formal.
              v = ipa_formal_value_at(p, position, 0, 1, owner);
              if ((owner & ipa_formal_closed) != 0) v = nullptr;
            }
          // Character values and values marked 0x8 are left as references.
          if (v != nullptr && (v->flags & ipa_value_integer) != 0 && (v->flags & ipa_value_met_twice) == 0) {
            // The type is carried over the rewrite so that the constant has the type of the
            // reference it replaces.
            const int32_t type = e->type;
            e->type_of_operation = op_constant;
            e->right.clear();
            e->set_left_value(v->integer);
            e->type = type;
            ++replaced;
          }
          continue;
        }
        if (op_has_right(op)) stack.push(e->right_node());
        if (op_has_left(op)) stack.push(e->left_node());
      }
    }
    // The lexical chain is followed no further than the unit's last statement, which is itself
    // still handled.
    if (s == current_unit_globals.last_statement) break;
  }
  return replaced;
}

void ipa_unit_data_reset() { st = ipa_unitdata_state{}; }

}  // namespace lor
