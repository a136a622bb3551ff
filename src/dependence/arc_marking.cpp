#include "dependence/arc_marking.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"

namespace lor {
namespace {

using record = reference_marking_record;

// The temporaries of one loop. A reference's scratch0 holds the number of its temporary slot
// (0: none); a slot gets its symbol when the first reference is replaced, so a temporary that no
// reference ends up using is never made.
struct temp_slot {
  const expression_node* like = nullptr;  // the reference whose type the temporary takes
  int32_t symbol = 0;
};

struct arcmark_state {
  std::deque<record> records;
  std::vector<temp_slot> slots;  // index slot - 1
  std::vector<expression_node*> replaced;  // freed once the graph is gone
};
arcmark_state st;

bool reads_switch() { return switch_block.arcmark_reads_switch != 0; }
bool writes_switch() { return switch_block.arcmark_writes_switch != 0; }

record* rec(const expression_node* n) { return n != nullptr ? n->scratch1.pointer<record>() : nullptr; }
int32_t slot_of(const expression_node* n) { return n != nullptr ? n->scratch0.value() : 0; }
void set_slot(expression_node* n, int32_t slot) { n->scratch0.set_value(slot); }
int32_t new_slot(const expression_node* like) {
  st.slots.push_back(temp_slot{like, 0});
  return static_cast<int32_t>(st.slots.size());
}
int32_t temp_symbol(int32_t slot) {
  temp_slot& t = st.slots[static_cast<std::size_t>(slot - 1)];
  if (t.symbol == 0) t.symbol = sym_new_temp_like(t.like, false);
  return t.symbol;
}

record* new_record(expression_node* n) {
  st.records.emplace_back();
  record* r = &st.records.back();
  r->node = n;
  n->scratch1.set_pointer(r);
  return r;
}

void clear_words(expression_node* tree) {
  expr_preorder(tree, [](expression_node* n) {
    n->scratch0.clear();
    n->scratch1.clear();
    return preorder_step::descend;
  });
}

// The base reference node of an array reference, nil for a pseudo reference or none.
const expression_node* base_reference(const expression_node* atom) {
  if (atom == nullptr || dep_reference_base_symbol(atom) == 0) return nullptr;
  return expr_base_variable_node(atom, false);
}
int32_t base_kind(const expression_node* atom) {
  const expression_node* b = base_reference(atom);
  return b != nullptr ? b->type_of_operation : 0;
}

// The symbol of the reference under `arcmark_base_symbol`: 0 for pseudo references and nodes
// without a variable at the base.
int32_t arcmark_base_symbol(const expression_node* atom) {
  const expression_node* b = base_reference(atom);
  return b != nullptr ? b->right_value() : 0;
}

// A call the pass cannot see through.
bool arcmark_expr_has_call(const expression_node* e) {
  return expr_preorder(e, [](const expression_node* n) {
           switch (n->type_of_operation) {
             case op_intrinsic_name:
             case op_call:
             case op_argument_holder:
             case op_subroutine_call: return preorder_step::stop;
             case op_intrinsic_call:
             case op_intrinsic_call2: {
               std::uint32_t flags = 0;
               intrinsic_flags(n->left_value(), flags);
               return (flags & intrinsic_flag_arc_marking_safe) == 0 ? preorder_step::stop : preorder_step::descend;
             }
             case op_function_call: {
               const int32_t s = expr_base_symbol_deep(n->left_node());
               return s < 1 || (sym_fetch(s)->flags & flag_builtin_routine) == 0 ? preorder_step::stop
                                                                                 : preorder_step::descend;
             }
             default: return preorder_step::descend;
           }
         }) != nullptr;
}

// A structure value, a member, an address, or a symbol the graph does not model plainly.
bool arcmark_expr_unanalysable(const expression_node* e) {
  return expr_preorder(e, [](const expression_node* n) {
           const int32_t op = n->type_of_operation;
           if (n->type == type_character || n->type == type_structure || op == op_member || op == op_address) return preorder_step::stop;
           if (!op_is_reference(op)) return preorder_step::descend;
           const int32_t s = n->right_value();
           if (s < 1) return preorder_step::skip;
           const symbol_record* r = sym_fetch(s);
           // A volatile element must be read and written as often as the program says.
           if (r->symbol_class == sym_class_structure_field || (r->flags & flag_pointer_based) != 0 ||
               (r->flags2 & flags2_descriptor) != 0 || r->type == type_structure || (r->flags & flag_volatile) != 0)
             return preorder_step::stop;
           return preorder_step::skip;
         }) != nullptr;
}

bool is_reduction_wrapper(int32_t op) { return (op >= op_reduction && op <= op_a_reduction) || op == op_v_reduction; }

bool is_carried(const dependence_arc* a, std::uint32_t carried_mask) { return (a->directions & carried_mask) != 0; }

// Screens the arcs; false when a carried arc joins two array references.
bool arcmark_screen_arcs(int32_t level) {
  const std::uint32_t carried = dep_level_bits(level, dep_dir_less | dep_dir_greater);
  for (int32_t n = 1; n <= dep_arcs().arc_count; ++n) {
    dependence_arc* a = dep_arc_of_number(n);
    if (a == nullptr || a->kind_state == 0) continue;
    if (a->source_ref == nullptr || a->sink_ref == nullptr ||
        expr_match(a->source_ref, a->sink_ref, false, true, true, true, true, false) != 0)
      a->kind_state |= dep_kind_assumed;
    const int32_t from = arcmark_base_symbol(a->source_ref);
    const int32_t to = arcmark_base_symbol(a->sink_ref);
    if (from == 0 || to == 0) continue;
    const symbol_record* rf = sym_fetch(from);
    const symbol_record* rt = sym_fetch(to);
    if ((rt->flags & flag_expansion) != 0) {
      a->kind_state = 0;
      continue;
    }
    const bool arrays = rf->shape == shape_array && rt->shape == shape_array;
    if (arrays && (a->kind_state & dep_kind_input) == 0) {
      if (is_carried(a, carried)) return false;
    } else if (is_carried(a, carried) && a->source_item == a->sink_item) {
      a->kind_state = 0;
    } else if (!arrays) {
      a->kind_state |= dep_state_broken;
    }
  }
  return true;
}

void arcmark_attach_records() {
  for (int32_t i = 2; i <= dep_item_count(); ++i)
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      if (a->kind_state == 0 || (a->kind_state & dep_state_broken) != 0) continue;
      if (rec(a->source_ref) == nullptr) new_record(a->source_ref);
      if (rec(a->sink_ref) == nullptr) new_record(a->sink_ref);
      if ((a->kind_state & dep_kind_flow) != 0) rec(a->source_ref)->flow_source = true;
    }
}

bool arcmark_arc_usable(const dependence_arc* a) {
  return a->kind_state != 0 && (a->kind_state & (dep_kind_assumed | dep_state_broken)) == 0;
}

void set_unless_served(record* r, bool record::*flag) {
  if (!r->served) r->*flag = true;
}
void serve_from(expression_node* atom, int32_t slot) {
  record* r = rec(atom);
  r->served = true;
  r->load = false;
  set_slot(atom, slot);
}

// Every usable flow arc leaving the item from the atom serves its sink from the slot.
void serve_flow_sinks(int32_t item, const expression_node* atom, int32_t slot, bool& any) {
  for (dependence_arc* f = dep_item(item)->dependences_from; f != nullptr; f = f->next_out)
    if (f->source_ref == atom && (f->kind_state & dep_kind_flow) != 0 && arcmark_arc_usable(f)) {
      serve_from(f->sink_ref, slot);
      any = true;
    }
}

void arcmark_treat_flow(record* f, record* t) {
  if (!reads_switch() && !writes_switch()) return;
  set_unless_served(f, &record::store);
  t->served = true;
}

void arcmark_treat_anti(const dependence_arc* a, record* f, record* t) {
  if (reads_switch()) set_unless_served(f, &record::load);
  if (!writes_switch()) return;
  const int32_t k = base_kind(a->sink_ref);
  if (k == op_ref_read) set_unless_served(f, &record::store);
  if (a->sink_ref->type_of_operation == op_subscript && k == op_ref_def) set_unless_served(t, &record::store);
}

void arcmark_treat_output(const dependence_arc* a, record* f, record* t) {
  f->store = false;
  f->served = true;
  set_unless_served(t, &record::store);
  bool any = false;
  serve_flow_sinks(a->sink_item, a->sink_ref, slot_of(a->sink_ref), any);
  if (!writes_switch() && !any) {
    t->served = false;
    t->store = false;
  }
  bool ignored = false;
  serve_flow_sinks(a->source_item, a->source_ref, slot_of(a->source_ref), ignored);
}

void arcmark_treat_input(const dependence_arc* a, record* f, record* t) {
  if (!reads_switch()) return;
  set_unless_served(f, &record::load);
  t->served = true;
  if (writes_switch()) return;
  const bool source_first = a->source_item <= a->sink_item;
  const int32_t earlier = source_first ? a->source_item : a->sink_item;
  const int32_t later = source_first ? a->sink_item : a->source_item;
  expression_node* e = source_first ? a->source_ref : a->sink_ref;
  expression_node* z = source_first ? a->sink_ref : a->source_ref;
  for (int32_t k = later - 1; k >= earlier; --k)
    for (dependence_arc* g = dep_item(k)->dependences_from; g != nullptr; g = g->next_out) {
      if (g->sink_ref != z || (g->kind_state & dep_kind_flow) == 0 || !arcmark_arc_usable(g)) continue;
      set_unless_served(rec(e), &record::load);
      set_unless_served(rec(g->source_ref), &record::store);
      serve_from(z, slot_of(z));
      set_slot(g->source_ref, slot_of(z));
    }
  for (int32_t k = earlier - 1; k >= 2; --k)
    for (dependence_arc* g = dep_item(k)->dependences_from; g != nullptr; g = g->next_out) {
      if (g->sink_ref != e || (g->kind_state & dep_kind_flow) == 0 || !arcmark_arc_usable(g)) continue;
      set_unless_served(rec(g->source_ref), &record::store);
      serve_from(e, slot_of(e));
      serve_from(z, slot_of(e));
      set_slot(g->source_ref, slot_of(e));
    }
}

void arcmark_apply_treatments() {
  for (int32_t i = 2; i <= dep_item_count(); ++i)
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      if (!arcmark_arc_usable(a)) continue;
      record* f = rec(a->source_ref);
      record* t = rec(a->sink_ref);
      if (slot_of(a->source_ref) == 0) {
        set_slot(a->source_ref, slot_of(a->sink_ref) != 0 ? slot_of(a->sink_ref) : new_slot(a->source_ref));
        f->load = false;
        f->store = false;
      }
      set_slot(a->sink_ref, slot_of(a->source_ref));
      const std::uint32_t kind = a->kind_state;
      if ((kind & dep_kind_flow) != 0) arcmark_treat_flow(f, t);
      if ((kind & dep_kind_anti) != 0) arcmark_treat_anti(a, f, t);
      if ((kind & dep_kind_output) != 0) arcmark_treat_output(a, f, t);
      if ((kind & dep_kind_input) != 0) arcmark_treat_input(a, f, t);
    }
}

bool allows_equal(const dependence_arc* a, int32_t level) {
  return (a->directions & dep_level_bits(level, dep_dir_equal)) != 0;
}
bool marked_apart(const dependence_arc* a) { return (a->kind_state & (dep_state_broken | dep_kind_assumed)) != 0; }

// The latest earlier source of a same-iteration flow or input arc into the item.
int32_t arcmark_latest_source(int32_t item, int32_t level) {
  int32_t latest = 0;
  for (const dependence_arc* a = dep_item(item)->dependences_to; a != nullptr; a = a->next_in)
    if (a->source_item < item && allows_equal(a, level) && (a->kind_state & (dep_kind_flow | dep_kind_input)) != 0)
      latest = std::max(latest, a->source_item);
  return latest;
}

// The nearest later sink of a same-iteration flow, anti or output arc marked apart.
int32_t arcmark_nearest_sink(int32_t item, int32_t level) {
  int32_t nearest = 0;
  for (const dependence_arc* a = dep_item(item)->dependences_from; a != nullptr; a = a->next_out)
    if (a->sink_item > item && allows_equal(a, level) && marked_apart(a) &&
        (a->kind_state & (dep_kind_flow | dep_kind_anti | dep_kind_output)) != 0)
      nearest = nearest == 0 ? a->sink_item : std::min(nearest, a->sink_item);
  return nearest;
}

bool arcmark_expr_contains(const expression_node* tree, const expression_node* node) {
  return expr_preorder(tree, [node](const expression_node* n) {
           return n == node ? preorder_step::stop : preorder_step::descend;
         }) != nullptr;
}

void load_when_served(const expression_node* atom) {
  if (record* r = rec(atom); r != nullptr && r->served) r->load = true;
}
void store_when_served(const expression_node* atom) {
  if (record* r = rec(atom); r != nullptr && r->served) r->store = true;
}

void arcmark_placement_bounds(int32_t i, int32_t level, int32_t& first, int32_t& last) {
  first = 1;
  last = dep_item_count();
  const int32_t latest = arcmark_latest_source(i, level);
  for (const dependence_arc* a = dep_item(i)->dependences_to; a != nullptr; a = a->next_in) {
    if (a->source_item >= i || !allows_equal(a, level)) continue;
    const bool flow = (a->kind_state & dep_kind_flow) != 0;
    if (!flow && (a->kind_state & dep_kind_input) == 0) continue;
    if (flow) {
      const record* r = rec(a->source_ref);
      if (r != nullptr && r->store_item >= 1 && r->store_item <= i) first = std::max(first, r->store_item);
    }
    if (!marked_apart(a) || a->source_item != latest) continue;
    first = std::max(first, a->source_item);
    // A read changes no element: the temporary of the reference it may touch needs no reload
    // (and one that holds a value not yet stored back must take none).
    if (!flow) continue;
    for (const dependence_arc* b = dep_item(i)->dependences_to; b != nullptr; b = b->next_in) {
      const int32_t k = base_kind(b->sink_ref);
      if ((k == op_ref_use || k == op_ref_read) && arcmark_expr_contains(b->sink_ref, a->sink_ref))
        load_when_served(b->sink_ref);
    }
  }
  const int32_t nearest = arcmark_nearest_sink(i, level);
  for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
    if (a->sink_item <= i || !allows_equal(a, level) || !marked_apart(a) || a->sink_item != nearest) continue;
    if ((a->kind_state & (dep_kind_flow | dep_kind_anti | dep_kind_output)) == 0) continue;
    last = std::min(last, a->sink_item);
    if ((a->kind_state & dep_kind_output) != 0) {
      store_when_served(a->source_ref);
      continue;
    }
    for (const dependence_arc* b = dep_item(i)->dependences_from; b != nullptr; b = b->next_out) {
      const int32_t k = base_kind(b->source_ref);
      if ((k == op_ref_def || k == op_ref_read) && arcmark_expr_contains(b->source_ref, a->source_ref))
        store_when_served(b->source_ref);
    }
  }
}

// Whether a statement of items from..to reads the symbol.
bool arcmark_expr_accesses(const expression_node* tree, int32_t symbol) {
  return expr_preorder(tree, [symbol](const expression_node* n) {
           const int32_t op = n->type_of_operation;
           return (op == op_ref_use || op == op_ref_read) && n->right_value() == symbol ? preorder_step::stop
                                                                                        : preorder_step::descend;
         }) != nullptr;
}
bool arcmark_later_access(int32_t symbol, int32_t from, int32_t to) {
  for (int32_t k = from; k <= to; ++k) {
    const statement_record* s = dep_item(k)->item_statement;
    if (s != nullptr && arcmark_expr_accesses(s->stmt_expression, symbol)) return true;
  }
  return false;
}

// The value of an assignment that makes it a copy: a plain scalar or a constant. Under a copy the
// rewrite replaces only references that are flow sources.
bool is_copy_value(const expression_node* value) {
  const int32_t v = value != nullptr ? value->type_of_operation : 0;
  return (v >= 1 && v <= 5) || v == op_constant || v == op_constant_leaf;
}

// Whether the rewrite leaves the reference in memory because it stands under a copy and is no flow
// source.
bool left_by_copy(const record* r, bool copy) { return writes_switch() && copy && (r == nullptr || !r->flow_source); }

// Whether the node stands under a copy within the statement's expression (the copy flag the rewrite
// walk carries down to it).
bool arcmark_under_copy(const expression_node* root, const expression_node* target) {
  struct frame {
    const expression_node* node;
    bool copy;
  };
  std::vector<frame> stack{{root, false}};
  while (!stack.empty()) {
    const frame f = stack.back();
    stack.pop_back();
    const expression_node* n = f.node;
    if (n == nullptr) continue;
    if (n == target) return f.copy;
    const int32_t op = n->type_of_operation;
    const bool copy = f.copy || (op == op_assign && is_copy_value(n->right_node()));
    if (op_has_left(op)) stack.push_back({n->left_node(), copy});
    if (op_has_right(op)) stack.push_back({n->right_node(), copy});
  }
  return false;
}

// A flow or output arc whose sink the rewrite leaves in memory (under a copy, no flow source) ends
// the temporary's hold on the element there: the store of the value an earlier reference leaves in
// the temporary must come before that statement, which writes or reads the element itself. Such an
// arc bounds the placement as an arc with an end outside the treatment does.
void arcmark_mark_sinks_left_in_memory() {
  if (!writes_switch()) return;
  for (int32_t n = 1; n <= dep_arcs().arc_count; ++n) {
    dependence_arc* a = dep_arc_of_number(n);
    if (a == nullptr || !arcmark_arc_usable(a) || (a->kind_state & (dep_kind_flow | dep_kind_output)) == 0) continue;
    if (a->sink_item <= a->source_item || a->sink_ref == nullptr) continue;
    const statement_record* s = dep_item(a->sink_item)->item_statement;
    if (s == nullptr || s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) continue;
    if (left_by_copy(rec(a->sink_ref), arcmark_under_copy(s->stmt_expression, a->sink_ref)))
      a->kind_state |= dep_state_broken;
  }
}

// The level the rewrite places item i's loads and stores at: the depth of its statement's block.
int32_t item_level(int32_t i) {
  const statement_record* s = dep_item(i)->item_statement;
  return s != nullptr && s->block != nullptr ? s->block->block_depth : 0;
}

bool is_write(const expression_node* atom) {
  const int32_t k = base_kind(atom);
  return k == op_ref_def || k == op_ref_read;
}

// Whether the placement of item w's references stores the write `w_atom` back, and before which
// item: the nearest later sink of a same-iteration arc marked apart bounds every store of the item,
// and only the references those nearest arcs join are stored when served.
bool stored_by_placement(const expression_node* w_atom, int32_t w, int32_t& bound) {
  const int32_t level = item_level(w);
  const int32_t nearest = arcmark_nearest_sink(w, level);
  bound = nearest != 0 ? nearest : dep_item_count();
  const record* r = rec(w_atom);
  if (r != nullptr && r->store) return true;
  if (nearest == 0) return false;
  for (const dependence_arc* a = dep_item(w)->dependences_from; a != nullptr; a = a->next_out) {
    if (a->sink_item != nearest || !allows_equal(a, level) || !marked_apart(a)) continue;
    if ((a->kind_state & dep_kind_output) != 0) {
      if (a->source_ref == w_atom) return true;
    } else if ((a->kind_state & (dep_kind_flow | dep_kind_anti)) != 0 && arcmark_expr_contains(w_atom, a->source_ref)) {
      return true;
    }
  }
  return false;
}

// Whether the value the write `w_atom` of item w leaves in its temporary is in memory before item
// `limit`: the write itself is stored before it, or a later write of the same element (a usable
// output arc) that overwrites it there is.
bool value_stored_before(const expression_node* w_atom, int32_t w, int32_t limit) {
  int32_t bound = 0;
  if (stored_by_placement(w_atom, w, bound) && bound <= limit) return true;
  for (const dependence_arc* a = dep_item(w)->dependences_from; a != nullptr; a = a->next_out) {
    if (a->source_ref != w_atom || (a->kind_state & dep_kind_output) == 0 || !arcmark_arc_usable(a) ||
        a->sink_item <= w || a->sink_item >= limit)
      continue;
    if (stored_by_placement(a->sink_ref, a->sink_item, bound) && bound <= limit) return true;
  }
  return false;
}

// Whether the rewrite would lose a value that a temporary alone holds. The placement stores an
// item's writes only for the arcs to its nearest sink marked apart and reloads a read only after its
// latest such source; a write that a farther statement may touch (a store that may reach the
// element or a scalar of its subscript), or whose value flows to a read reloaded before the write
// is stored, would then never reach memory. Such a loop is left as it is.
bool arcmark_placement_loses_value() {
  if (!writes_switch()) return false;
  for (int32_t w = 2; w <= dep_item_count(); ++w) {
    const int32_t level = item_level(w);
    for (const dependence_arc* a = dep_item(w)->dependences_from; a != nullptr; a = a->next_out) {
      if (a->sink_item <= w || !allows_equal(a, level) || !marked_apart(a)) continue;
      if ((a->kind_state & (dep_kind_flow | dep_kind_anti | dep_kind_output)) == 0) continue;
      for (const dependence_arc* b = dep_item(w)->dependences_from; b != nullptr; b = b->next_out) {
        const record* r = rec(b->source_ref);
        if (r == nullptr || !r->served || !is_write(b->source_ref)) continue;
        if (!arcmark_expr_contains(b->source_ref, a->source_ref)) continue;
        if (!value_stored_before(b->source_ref, w, a->sink_item)) return true;
      }
    }
  }
  for (int32_t i = 2; i <= dep_item_count(); ++i) {
    const int32_t level = item_level(i);
    const int32_t latest = arcmark_latest_source(i, level);
    for (const dependence_arc* a = dep_item(i)->dependences_to; a != nullptr; a = a->next_in) {
      if (a->source_item >= i || a->source_item != latest || !allows_equal(a, level) || !marked_apart(a) ||
          (a->kind_state & dep_kind_flow) == 0)
        continue;
      for (const dependence_arc* b = dep_item(i)->dependences_to; b != nullptr; b = b->next_in) {
        const int32_t k = base_kind(b->sink_ref);
        const record* r = rec(b->sink_ref);
        if ((k != op_ref_use && k != op_ref_read) || r == nullptr || !r->served ||
            !arcmark_expr_contains(b->sink_ref, a->sink_ref))
          continue;
        // The reload comes after item `latest`; the value each write leaves for the read in the
        // temporary must be in memory by then.
        for (const dependence_arc* f = dep_item(i)->dependences_to; f != nullptr; f = f->next_in)
          if (f->sink_ref == b->sink_ref && f->source_item < i && (f->kind_state & dep_kind_flow) != 0 &&
              arcmark_arc_usable(f) && !value_stored_before(f->source_ref, f->source_item, latest))
            return true;
      }
    }
  }
  return false;
}

struct replace_walk {
  int32_t item = 0;
  record* list = nullptr;
  bool changed = false;

  // The decision for one array element reference; true when it was replaced in its parent.
  bool element(expression_node* node, expression_node* parent, bool copy) {
    const expression_node* base = base_reference(node);
    if (base == nullptr) return false;
    const int32_t s = base->right_value();
    const int32_t k = base->type_of_operation;
    record* r = rec(node);
    if (!reads_switch() && k == op_ref_use && (r == nullptr || (!r->served && !r->load))) return false;
    if (left_by_copy(r, copy)) return false;
    if (!writes_switch() && k == op_ref_def && (r == nullptr || (!r->served && !r->store))) return false;
    if (slot_of(node) == 0) {
      if ((sym_fetch(s)->flags & flag_expansion) != 0) return false;
      const bool fresh = r == nullptr;
      bool load = false, store = false;
      if (writes_switch() && k == op_ref_def && !(r != nullptr && r->served) &&
          arcmark_later_access(s, item + 1, dep_item_count()))
        store = true;
      if (reads_switch() && k == op_ref_use && !(r != nullptr && r->served)) load = true;
      if (!load && !store) {
        if (r != nullptr) r->load = r->store = r->served = false;
        return false;
      }
      if (fresh) r = new_record(node);
      r->load = load;
      r->store = store;
      r->served = false;
      set_slot(node, new_slot(node));
    }
    if (r == nullptr || (!r->load && !r->store && !r->served)) return false;
    bool listed = false;
    for (record* m = list; m != nullptr && !listed; m = m->next) listed = m == r;
    if (!listed) {
      r->next = list;
      list = r;
    }
    changed = true;
    expression_node* temp = expr_make_symref(temp_symbol(slot_of(node)), k);
    if (op_has_left(parent->type_of_operation) && parent->left.node() == node) {
      parent->set_left_node(temp);
    } else if (op_has_right(parent->type_of_operation) && parent->right.node() == node) {
      parent->set_right_node(temp);
    } else {
      expr_free_node(temp);
      ir_internal_error("e neither left nor right");
    }
    return true;
  }

  void run(expression_node* root, expression_node* parent_of_root) {
    struct frame {
      expression_node* node;
      expression_node* parent;
      bool copy;
    };
    std::vector<frame> stack{{root, parent_of_root, false}};
    while (!stack.empty()) {
      const frame f = stack.back();
      stack.pop_back();
      expression_node* n = f.node;
      if (n == nullptr) continue;
      const int32_t op = n->type_of_operation;
      if (op == op_assign) {
        const bool copy = f.copy || is_copy_value(n->right_node());
        stack.push_back({n->left_node(), n, copy});
        stack.push_back({n->right_node(), n, copy});
        continue;
      }
      if (op == op_subscript) {
        if (f.parent != nullptr) element(n, f.parent, f.copy);
        // The subscripts of the chain, each with its own subscript node as parent.
        std::vector<frame> subscripts;
        for (expression_node* c = n; c != nullptr && c->type_of_operation == op_subscript; c = c->left_node())
          subscripts.push_back({c->right_node(), c, f.copy});
        for (auto it = subscripts.rbegin(); it != subscripts.rend(); ++it) stack.push_back(*it);
        continue;
      }
      if (op_has_left(op)) stack.push_back({n->left_node(), n, f.copy});
      if (op_has_right(op)) stack.push_back({n->right_node(), n, f.copy});
    }
  }
};

// Whether the temporaries of the loop's statements can go on the lists of the loops around it:
// each loop that would take them has a header with its clause chain.
bool lists_can_take(const block_record* block) {
  for (const block_record* b = block; b != nullptr; b = b->block_outer) {
    const int32_t kind = b->block_kind;
    if (kind != block_kind_doall && kind != block_kind_doall_group && kind != block_kind_region) continue;
    const statement_record* head = b->block_first;
    if (head == nullptr || (head->stmt_expression == nullptr && head->type_of_statement != stmt_kind_parallel_sections))
      return false;
    if (kind != block_kind_region) break;
  }
  return true;
}

expression_node* plain_copy(const expression_node* reference, int32_t op) {
  expression_node* copy = expr_copy_retag_base(reference, op);
  clear_words(copy);
  return copy;
}

void arcmark_insert_loads_stores(int32_t i, int32_t first, int32_t last, record* list) {
  statement_record* s = dep_item(i)->item_statement;
  for (record* r = list; r != nullptr; r = r->next) {
    if (!r->load && !r->store) continue;
    const int32_t temp = temp_symbol(slot_of(r->node));
    // The temporary belongs to its loop: it holds no value the program reads after the loop.
    looplist_add_local_to_loops(temp, s->block, 1);
    if (r->load) {
      statement_record* before = dep_item(first == i ? first : first + 1)->item_statement;
      expression_node* e = expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, plain_copy(r->node, op_ref_use));
      statement_record* made = nullptr;
      stmt_create(made, stmt_kind_assignment, e, before->line, 0, before, nullptr, false, nullptr, nullptr);
    }
    if (r->store) {
      statement_record* after = dep_item(last - 1)->item_statement;
      expression_node* e = expr_make_op(plain_copy(r->node, op_ref_def), op_assign, expr_make_symref(temp, op_ref_use));
      statement_record* made = nullptr;
      stmt_create(made, stmt_kind_assignment, e, after->line, 0, nullptr, after, false, nullptr, nullptr);
      r->store_item = last;
    }
  }
}

void arcmark_rewrite_loop() {
  for (int32_t i = 2; i <= dep_item_count(); ++i) {
    dependence_item* item = dep_item(i);
    statement_record* s = item->item_statement;
    if (s == nullptr || s->block == nullptr) continue;
    int32_t first = 1, last = dep_item_count();
    arcmark_placement_bounds(i, s->block->block_depth, first, last);
    replace_walk w;
    w.item = i;
    if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr) w.run(s->stmt_expression, nullptr);
    if (w.changed) {
      s->stmt_marks |= stmt_mark_arc_rewritten;
      s->stmt_flags |= stmt_flag_restructured;
    }
    arcmark_insert_loads_stores(i, first, last, w.list);
    item->record_word = w.list;
  }
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    for (record* r = static_cast<record*>(dep_item(i)->record_word); r != nullptr; r = r->next)
      if (r->load || r->store || r->served) st.replaced.push_back(r->node);
}

// Marks and rewrites the loop whose graph is built; false when it is left alone.
bool arcmark_process_loop(block_record* loop) {
  if (!arcmark_screen_arcs(loop->block_depth) || !lists_can_take(loop)) return false;
  const auto clear_loop_words = [] {
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (const statement_record* s = dep_item(i)->item_statement; s != nullptr) clear_words(s->stmt_expression);
    for (int32_t n = 1; n <= dep_arcs().arc_count; ++n)
      if (dependence_arc* a = dep_arc_of_number(n); a != nullptr) {
        if (a->source_ref != nullptr) clear_words(a->source_ref);
        if (a->sink_ref != nullptr) clear_words(a->sink_ref);
      }
  };
  clear_loop_words();
  arcmark_attach_records();
  arcmark_apply_treatments();
  arcmark_mark_sinks_left_in_memory();
  if (arcmark_placement_loses_value()) {
    // The records go with the loop: no node keeps a word that names one.
    clear_loop_words();
    return false;
  }
  arcmark_rewrite_loop();
  return true;
}

void arcmark_build_graph_and_treat(block_record* loop) {
  bool ok = false;
  dep_build_graph(ok, loop, true, true, true, true, false, true, false, true, false, false, false, true, true, true,
                  nullptr, true);
  if (!ok) return;
  st = arcmark_state{};
  arcmark_process_loop(loop);
  dep_free_graph();
  // The references the temporaries replaced stand in no statement any more.
  for (expression_node*& n : st.replaced) expr_dispose(n);
  st = arcmark_state{};
}

void arcmark_walk_blocks(block_record* first) {
  std::vector<block_record*> pending;
  for (block_record* b = first; b != nullptr || !pending.empty();) {
    if (b == nullptr) {
      b = pending.back();
      pending.pop_back();
    }
    block_record* next = b->block_next;
    if (b->block_inner != nullptr) {
      if (next != nullptr) pending.push_back(next);
      b = b->block_inner;
      continue;
    }
    if (arcmark_loop_qualifies(b)) arcmark_build_graph_and_treat(b);
    b = next;
  }
}

}  // namespace

bool arcmark_loop_qualifies(const block_record* loop) {
  if (loop == nullptr || (loop->block_kind != block_kind_wrapped_loop && loop->block_kind != block_kind_doall))
    return false;
  if ((loop->block_flags2 & block_flag2_not_optimized) != 0 || (loop->block_flags & block_flag_srlcd_single) != 0 ||
      (loop->feature_flags & feature_scalaropt_2) == 0)
    return false;
  // Entered through a label in its body, an iteration may start below the statement that loads or
  // first assigns a temporary.
  if ((loop->block_flags & block_flag_entered_from_outside) != 0) return false;
  if (loop->block_first == nullptr || loop->block_last == nullptr) return false;
  // A loop that an OpenMP or another binding pragma runs in parallel shares the routine's
  // variables among its threads: a temporary of the body would be one for all of them. A
  // directive in the body (a passed-through pragma) stays between the same statements: a store
  // moved to the end of the body would cross it.
  if (block_under_directive(loop)) return false;
  for (const statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (kind >= stmt_kind_first_nonexecutable) continue;
    if ((s->stmt_flags & stmt_flag_protected) != 0) return false;
    switch (kind) {
      case stmt_kind_continue:
      case stmt_kind_null:
      case stmt_kind_target:
      case stmt_kind_begin_expanded:
      case stmt_kind_end_expanded: continue;
      case stmt_kind_assignment: break;
      default: return false;
    }
    const expression_node* e = s->stmt_expression;
    if (arcmark_expr_has_call(e) || arcmark_expr_unanalysable(e)) return false;
    if (e != nullptr && e->type_of_operation == op_assign && e->left_node() != nullptr &&
        e->left_node()->type_of_operation == op_subscript && e->right_node() != nullptr &&
        is_reduction_wrapper(e->right_node()->type_of_operation))
      return false;
  }
  return true;
}

void dep_arc_marking_phase() {
  const block_record* root = current_unit_globals.root_block;
  if (root == nullptr || root->block_inner == nullptr) return;
  if (switch_block.arcmark_enable_switch == 0 && !reads_switch() && !writes_switch()) return;
  dep_graph_module_init();
  global_utilities_module_init();
  looplist_init();
  arcmark_walk_blocks(root->block_inner);
  looplist_clear_initialised();
  global_utilities_module_reset();
}

}  // namespace lor
