// Reference atoms: two walks over the items from the last to the first, writes before reads.
#include "dependence/reference_atoms.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/pointer_analysis.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// Per-symbol flags of the atom table.
constexpr std::uint32_t atom_flag_common_marked = 2;  // a flagged common block (or member of one)
constexpr std::uint32_t atom_flag_tied = 16;          // tied to a flagged block or associated symbol
constexpr std::uint32_t atom_flag_associated = 32;    // the symbol stands behind another's expansion
// Symbol flag bits read here.
constexpr std::uint32_t common_block_flagged = 0x20000;  // flags2 of a common block
constexpr std::uint32_t read_needs_atoms = flag_formal_parameter | flag_equivalenced;
// An intrinsic that acts like a call (its attribute word).
constexpr std::uint32_t intrinsic_acts_as_call = 0x10000;

enum : int32_t { read_undecided = 0, read_no_atoms = 1, read_takes_atoms = 2 };
enum : int32_t { atom_read = 1, atom_write = 2, atom_read_write = 3 };

struct symbol_atoms {
  std::uint32_t flags = 0;
  expression_node* reads = nullptr;
  expression_node* writes = nullptr;
  int32_t read_state = read_undecided;
  int32_t list_link = 0;  // next symbol of the list of symbols with atoms; 0: not on it
  // Scratch of the walks.
  expression_node* read_write = nullptr;  // the kind-3 chain
  expression_node* read_last = nullptr;
  expression_node* write_last = nullptr;
};

constexpr int32_t list_end = -99;

struct atom_state {
  bool built = false;
  int32_t count = 0;  // the symbol count of the build: symbols -2 .. count have entries
  int32_t list_head = list_end;
  std::unordered_set<const expression_node*> in_chain;
  std::vector<expression_node*> proxies;
  std::vector<int32_t> pointer_targets;  // candidates of stores through pointers, in list order
  bool walk_option = true;
  bool input = false;
};
atom_state st;

// The entries of the symbols a build meets, in the order met, found through an open-addressing
// index on the symbol number. Both are kept between builds and emptied of only what the last build
// touched, so a build costs the symbols it meets and the table stays the size of the largest unit,
// not of every symbol of the file.
struct atom_table {
  std::vector<symbol_atoms> entries;
  std::vector<int32_t> symbols;  // the symbol of each entry
  std::vector<int32_t> slots;    // index slot -> entry + 1; 0 empty
  std::size_t mask = 0;          // index size - 1 (a power of two), or 0 before the first build
};
atom_table table;

std::size_t home_slot(int32_t symbol) {
  return (static_cast<std::uint32_t>(symbol) * 0x9E3779B1u) & table.mask;
}

// The index slot that holds the symbol, or the empty slot where it would go.
std::size_t find_slot(int32_t symbol) {
  std::size_t k = home_slot(symbol);
  while (table.slots[k] != 0 && table.symbols[static_cast<std::size_t>(table.slots[k] - 1)] != symbol)
    k = (k + 1) & table.mask;
  return k;
}

void grow_index() {
  const std::size_t size = table.slots.empty() ? 64 : table.slots.size() * 2;
  table.slots.assign(size, 0);
  table.mask = size - 1;
  for (std::size_t i = 0; i < table.symbols.size(); ++i)
    table.slots[find_slot(table.symbols[i])] = static_cast<int32_t>(i + 1);
}

void new_table(int32_t count) {
  st.count = count;
  if (table.slots.empty()) grow_index();
  // Newest first: every probe run then still holds the entries made before the one it ends at.
  for (std::size_t i = table.symbols.size(); i-- > 0;) table.slots[find_slot(table.symbols[i])] = 0;
  table.entries.clear();
  table.symbols.clear();
}

bool in_table_range(int32_t symbol) { return symbol >= -2 && symbol <= st.count; }

// The symbol's entry, made fresh when the build meets it first; nil outside the symbols -2 ..
// count. A new entry may move the others: callers fetch again after making one.
symbol_atoms* entry(int32_t symbol) {
  if (!in_table_range(symbol)) return nullptr;
  std::size_t k = find_slot(symbol);
  if (table.slots[k] == 0) {
    if ((table.entries.size() + 1) * 2 > table.slots.size()) {
      grow_index();
      k = find_slot(symbol);
    }
    symbol_atoms e;
    e.flags = symbol >= 1 ? 0 : 1;
    table.entries.push_back(e);
    table.symbols.push_back(symbol);
    table.slots[k] = static_cast<int32_t>(table.entries.size());
  }
  return &table.entries[static_cast<std::size_t>(table.slots[k] - 1)];
}

// The symbol's entry as the build left it, without making one: an untouched symbol of the range
// reads as a fresh entry.
const symbol_atoms* lookup(int32_t symbol) {
  static const symbol_atoms untouched{};
  if (!st.built || !in_table_range(symbol)) return nullptr;
  const int32_t slot = table.slots[find_slot(symbol)];
  return slot != 0 ? &table.entries[static_cast<std::size_t>(slot - 1)] : &untouched;
}

void add_atom(expression_node* atom, int32_t symbol, int32_t item, int32_t kind) {
  symbol_atoms* e = entry(symbol);
  if (e == nullptr) return;
  st.in_chain.insert(atom);
  atom->scratch1.set_value(item);
  if (kind == atom_read || kind == atom_write) {
    expression_node*& head = kind == atom_read ? e->reads : e->writes;
    expression_node*& last = kind == atom_read ? e->read_last : e->write_last;
    atom->scratch0.set_node(head);
    head = atom;
    if (last == nullptr) last = atom;
  } else {
    atom->scratch0.set_node(e->read_write);
    e->read_write = atom;
  }
  if (e->list_link == 0) {
    e->list_link = st.list_head;
    st.list_head = symbol;
  }
}

bool type_all_array(int32_t symbol) {
  for (const c_type_node* t = sym_fetch(symbol)->ctype; t != nullptr && t->kind > ctype_enum; t = t->next)
    if (t->kind != ctype_array) return false;
  return true;
}

bool may_be_aliased(int32_t symbol) {
  if (ptr_alias_level() >= 4) return false;
  return ptr_symbol_in_address_valued_list(symbol) || ptr_symbol_noted_address_taken(symbol);
}

// A store through the pointer s: a write of every symbol it may reference.
void note_pointer_store(expression_node* atom, int32_t s, int32_t item) {
  if (type_all_array(s)) {
    add_atom(atom, s, item, atom_write);
    return;
  }
  bool first = true;
  for (int32_t t : st.pointer_targets) {
    if (t == s || entry(t) == nullptr || !ptr_may_reference(s, t)) continue;
    entry(t)->read_state = read_takes_atoms;
    if (first) {
      add_atom(atom, t, item, atom_write);
      first = false;
    } else {
      expression_node* proxy = expr_copy(atom);
      st.proxies.push_back(proxy);
      add_atom(proxy, t, item, atom_write);
    }
  }
  // No named symbol may be reached: the store stays a write of the pointer, so it is not lost.
  if (first) add_atom(atom, s, item, atom_write);
}

void note_reference(expression_node* ref, expression_node* atom, int32_t item, bool first_walk, bool defining,
                    bool through_pointer) {
  const int32_t s = ref->right_value();
  symbol_atoms* e = entry(s);
  if (e == nullptr || s < 1) return;
  switch (ref->type_of_operation) {
    case op_ref_use: {
      if (first_walk && defining && through_pointer) {
        note_pointer_store(atom, s, item);
        e = entry(s);
      }
      if (st.in_chain.count(atom) != 0) return;
      if (first_walk && (e->flags & atom_flag_associated) == 0 && !st.input) return;
      if ((e->flags & atom_flag_associated) != 0 || e->read_write != nullptr || e->writes != nullptr || st.input) {
        add_atom(atom, s, item, atom_read);
        return;
      }
      if (e->read_state == read_undecided) {
        if ((sym_fetch(s)->flags & read_needs_atoms) != 0 || may_be_aliased(s)) {
          e->read_state = read_takes_atoms;
        } else {
          e->read_state = read_no_atoms;
        }
      }
      if (e->read_state == read_takes_atoms) add_atom(atom, s, item, atom_read);
      return;
    }
    case op_ref_def:
      if (first_walk) add_atom(atom, s, item, atom_write);
      return;
    case op_ref_read:
      if (first_walk) add_atom(atom, s, item, atom_read_write);
      return;
    default: return;  // neither a use nor a definition
  }
}

void walk(expression_node* n, int32_t item, bool first_walk, bool defining, bool through_pointer);

// The base reference of a member or subscript reference.
void compound_reference(expression_node* compound, int32_t item, bool first_walk, bool defining, bool through_pointer) {
  bool pointer_mark = false;
  for (expression_node* n = compound; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_use:
      case op_ref_def:
      case op_ref_read:
      case op_ref_list:
        if (dep_arcs().status == dep_status_complete)
          note_reference(n, compound, item, first_walk, defining, through_pointer || pointer_mark);
        return;
      case op_cast:
      case op_paren: n = n->right_node(); break;
      case op_deref:
        pointer_mark = true;
        n = n->right_node();
        break;
      case op_member: n = n->left_node(); break;
      case op_subscript:
        walk(n->right_node(), item, first_walk, false, false);
        n = n->left_node();
        break;
      default:
        if (dep_arcs().status == dep_status_complete) dep_arcs().status = dep_status_unexpected_operator;
        return;
    }
    if (dep_arcs().status != dep_status_complete) return;
  }
}

void to_io_list(int32_t item);
void to_call_list(int32_t item);

bool symbol_has_flag(const expression_node* ref, std::uint32_t bit) {
  if (ref == nullptr) return false;
  const int32_t op = ref->type_of_operation;
  if (op < op_ref_use || op > op_ref_list) return false;
  const int32_t s = ref->right_value();
  return s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & bit) != 0;
}

// The walk's pending subtrees, shared by the nested walks of subscripts: each walk takes only the
// entries above the ones it found.
struct walk_entry {
  expression_node* node;
  bool defining;
  bool through_pointer;
};
std::vector<walk_entry> walk_stack;

// The references of a tree in source order, on an explicit stack (a tree can be as deep as its
// longest chain of operators). Operands are pushed right first so that the left one comes first.
void walk(expression_node* root, int32_t item, bool first_walk, bool defining, bool through_pointer) {
  const std::size_t base = walk_stack.size();
  const auto push = [](expression_node* n, bool def, bool ptr) {
    if (n != nullptr) walk_stack.push_back(walk_entry{n, def, ptr});
  };
  push(root, defining, through_pointer);
  while (walk_stack.size() > base) {
    if (dep_arcs().status != dep_status_complete) {
      walk_stack.resize(base);
      return;
    }
    const walk_entry w = walk_stack.back();
    walk_stack.pop_back();
    expression_node* n = w.node;
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_use:
      case op_ref_def:
      case op_ref_read:
      case op_ref_list: note_reference(n, n, item, first_walk, w.defining, w.through_pointer); break;
      case op_member:
      case op_subscript: compound_reference(n, item, first_walk, w.defining, w.through_pointer); break;
      case op_deref: push(n->right_node(), w.defining, true); break;
      case op_call:
      case op_subroutine_call:
        if (first_walk) {
          const expression_node* callee = expr_base_variable_node(n->left_node(), false);
          if (callee == nullptr || !symbol_has_flag(callee, flag_builtin_routine)) {
            to_io_list(item);
            to_call_list(item);
          }
        }
        push(n->right_node(), false, false);
        break;
      case op_intrinsic_call:
        if (first_walk) {
          std::uint32_t flags = 0;
          intrinsic_flags(n->left_value(), flags);
          if ((flags & intrinsic_acts_as_call) != 0) to_call_list(item);
        }
        push(n->right_node(), false, false);
        break;
      case op_argument_holder:
      case op_intrinsic_call2:
        if (first_walk) {
          to_io_list(item);
          to_call_list(item);
        }
        push(n->right_node(), false, false);
        break;
      case op_function_call:
        if (first_walk && !symbol_has_flag(n->left_node(), flag_builtin_routine)) to_call_list(item);
        push(n->right_node(), false, false);
        break;
      case op_substituted_pair:
        push(st.walk_option ? n->right_node() : n->left_node(), w.defining, w.through_pointer);
        break;
      case op_conditional_assignment:
        // The condition is read whenever the governed assignment may run: both operands count, also
        // when the IF is collapsed into one item with its assignment.
        if (dep_graph().collapse_ifs) push(n->right_node(), false, false);
        push(n->left_node(), false, false);
        break;
      case op_transparent_typed: push(n->right_node(), w.defining, w.through_pointer); break;
      case op_do_initial:
      case op_do_limit:
      case op_do_step:
      case op_do_hic: {
        expression_node* bound = n->left_node();
        if (bound != nullptr && bound->type_of_operation == op_substituted_pair) bound = bound->right_node();
        push(n->right_node(), false, false);
        push(bound, false, false);
        break;
      }
      case op_assign:
        push(n->right_node(), false, false);
        push(n->left_node(), true, false);
        break;
      default:
        if (op_has_right(op)) push(n->right_node(), false, false);
        if (op_has_left(op)) push(n->left_node(), false, false);
        break;
    }
  }
}

void to_io_list(int32_t item) {
  dependence_item* d = dep_item(item);
  if (d == nullptr || d->next_io != 0) return;
  d->next_io = dep_graph().io_items;
  dep_graph().io_items = item;
}

void to_call_list(int32_t item) {
  dependence_item* d = dep_item(item);
  if (d == nullptr || d->next_call != 0) return;
  d->next_call = dep_graph().call_items;
  dep_graph().call_items = item;
}

void mark_symbols(int32_t count) {
  // Common blocks and expansion variables; the file-level ones are picked once for the file.
  static sym_picked_file_level marked;
  const auto marks = [](int32_t s) {
    const symbol_record* r = sym_fetch(s);
    return r->symbol_class == sym_class_common_block ||
           (r->symbol_class == sym_class_variable && (r->flags & flag_expansion) != 0);
  };
  sym_visit_picked(sym_low_water_dependence_atoms, marked, marks, [&](int32_t s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_common_block) {
      if ((r->flags2 & common_block_flagged) != 0) entry(s)->flags |= atom_flag_common_marked;
    } else if (r->symbol_class == sym_class_variable && (r->flags & flag_expansion) != 0) {
      // The symbol the expansion stands for is read behind the variable's back.
      int32_t associated = r->value_expr != nullptr ? expr_base_symbol_deep(r->value_expr) : 0;
      if (associated < 1) associated = r->origin;
      symbol_atoms* a = associated >= 1 && associated <= count ? entry(associated) : nullptr;
      if (a != nullptr) {
        a->flags |= atom_flag_associated;
        if ((a->flags & atom_flag_tied) != 0) entry(s)->flags |= atom_flag_tied;
      }
    }
  });
}

bool skipped_sibling_header(const statement_record* s) {
  const dependence_graph_globals& g = dep_graph();
  const int32_t kind = s->type_of_statement;
  if (kind != stmt_kind_do && kind != stmt_kind_forall && kind != stmt_kind_forall2 && kind != stmt_kind_doall)
    return false;
  return g.end_block != nullptr && s->block != nullptr && s->block->block_depth == g.region_level &&
         s->block != g.region;
}

void walk_items(bool first_walk) {
  for (int32_t i = dep_item_count(); i >= 1 && dep_arcs().status == dep_status_complete; --i) {
    statement_record* s = dep_item(i)->item_statement;
    if (first_walk) {
      const int32_t kind = s->type_of_statement;
      if (kind == stmt_kind_pause || kind == stmt_kind_stop || (kind >= stmt_kind_punch && kind <= stmt_kind_define_file))
        to_io_list(i);
      if (kind == stmt_kind_unknown_side_effects) {
        to_io_list(i);
        to_call_list(i);
      }
    }
    if (skipped_sibling_header(s)) continue;
    walk(s->stmt_expression, i, first_walk, false, false);
  }
}

}  // namespace

void dep_collect_atoms(bool walk_option, bool input) {
  dep_release_atoms();
  dependence_graph_globals& g = dep_graph();
  const int32_t count = sym_count();
  new_table(count);
  st.built = true;
  st.walk_option = walk_option;
  st.input = input;
  g.io_items = -1;
  g.call_items = -1;
  g.atom_symbols.clear();
  mark_symbols(count);
  // The candidates of a store through a pointer: the tracked pointers' and the address-taken lists.
  std::unordered_set<int32_t> seen;
  for (const std::vector<int32_t>& list : {ptr_address_valued_list(), ptr_address_taken_list()})
    for (int32_t t : list)
      if (t >= 1 && t <= count && seen.insert(t).second) st.pointer_targets.push_back(t);

  walk_items(true);
  walk_items(false);
  for (int32_t s = st.list_head; s > 0 && dep_arcs().status == dep_status_complete; s = entry(s)->list_link) {
    symbol_atoms& e = *entry(s);
    if (e.read_write == nullptr) continue;
    if (e.read_last != nullptr)
      e.read_last->scratch0.set_node(e.read_write);
    else
      e.reads = e.read_write;
    if (e.write_last != nullptr)
      e.write_last->scratch0.set_node(e.read_write);
    else
      e.writes = e.read_write;
  }
  for (int32_t s = st.list_head; s > 0; s = entry(s)->list_link) {
    symbol_atoms& e = *entry(s);
    g.atom_symbols.push_back({s, e.flags, e.reads, e.writes});
    e.read_write = e.read_last = e.write_last = nullptr;
  }
  st.in_chain.clear();
  st.pointer_targets.clear();
}

void dep_release_atoms() {
  for (expression_node*& p : st.proxies) expr_dispose(p);
  st = atom_state{};
}

void reference_atoms_reset() {
  st = atom_state{};
  table = atom_table{};
}

expression_node* dep_symbol_read_atoms(int32_t symbol) {
  const symbol_atoms* e = lookup(symbol);
  return e != nullptr ? e->reads : nullptr;
}

expression_node* dep_symbol_write_atoms(int32_t symbol) {
  const symbol_atoms* e = lookup(symbol);
  return e != nullptr ? e->writes : nullptr;
}

bool dep_symbol_has_atoms(int32_t symbol) {
  return dep_symbol_read_atoms(symbol) != nullptr || dep_symbol_write_atoms(symbol) != nullptr;
}

expression_node* dep_atom_next(const expression_node* atom) { return atom != nullptr ? atom->scratch0.node() : nullptr; }

int32_t dep_atom_item(const expression_node* atom) { return atom != nullptr ? atom->scratch1.value() : 0; }

bool dep_symbol_changed_only_by_own_stores(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_atoms* e = lookup(symbol);
  if (e == nullptr || (e->flags & (atom_flag_associated | atom_flag_tied | atom_flag_common_marked)) != 0) return false;
  const symbol_record* r = sym_fetch(symbol);
  constexpr std::uint32_t shared = flag_union_member | flag_value_is_expression | flag_expansion | flag_call_visible |
                                   flag_equivalenced | flag_pointer_based | flag_volatile | flag_ipa_copy;
  if (r->symbol_class != sym_class_variable || r->shape != shape_scalar || (r->flags & shared) != 0) return false;
  if ((r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0) return false;
  return !ptr_symbol_is_address_taken(symbol);
}

bool dep_symbol_unwritten_in_graph(int32_t symbol) {
  if (symbol < 1) return false;
  const symbol_atoms* e = lookup(symbol);
  return e != nullptr && e->writes == nullptr;
}

}  // namespace lor
