#include "dependence/arc_builder.hpp"

#include <unordered_map>
#include <vector>

#include "dependence/arc_creation.hpp"
#include "dependence/atom_piles.hpp"
#include "dependence/cdata.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/exclusive_ifs.hpp"
#include "dependence/exec_order.hpp"
#include "dependence/graph_dump.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/pointer_analysis.hpp"
#include "dependence/range_disjointness.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/trip_multiples.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

enum : int32_t { mode_flow = 0, mode_anti = 1, mode_output = 2, mode_input = 3 };

// The statement flags that spare a statement its self output arc.
constexpr std::uint32_t stmt_flags_no_self_output = stmt_flag_unconditional_def | stmt_flag_wraparound_peeled |
                                                    stmt_flag_induction_update | stmt_flag_fwdsub_definition;
// Atom-entry flags read by the private-level rule.
constexpr std::uint32_t atom_flag_private_control = 8;
constexpr std::uint32_t atom_flag_tied = 16;

struct group_member {
  int32_t symbol = 0;
  int32_t offset = -1;  // -1: no fixed offset
};
struct storage_group {
  int32_t number = 0;
  std::vector<group_member> members;  // newest first
};

struct builder_state {
  dep_arc_request options;
  std::vector<int32_t> loop_index;    // per block number 0..block count
  std::vector<storage_group> groups;  // newest first
};
builder_state st;
dep_arc_switches switches;

bool questions_on() { return switch_block.question_switch != 0 || switch_block.two_version_switch != 0; }
bool arc_limit_hit() { return dep_arcs().status == dep_status_arc_limit; }


bool is_loop_header(const statement_record* s) {
  switch (s->type_of_statement) {
    case stmt_kind_do:
    case stmt_kind_forall:
    case stmt_kind_forall2:
    case stmt_kind_doall:
    case stmt_kind_cloop:
    case stmt_kind_doacross:
    case stmt_kind_do_reduction:
    case stmt_kind_do_recurrence: return true;
    default: return false;
  }
}

statement_record* statement_of(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}
block_record* block_of(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_block : nullptr;
}

int32_t loop_index_entry(const block_record* block) {
  const int32_t n = block_ptr_to_num(block, true);
  if (n < 0 || n >= static_cast<int32_t>(st.loop_index.size())) return -1;
  return st.loop_index[static_cast<std::size_t>(n)];
}

void collect_loop_indices() {
  const int32_t count = current_unit_globals.block_count;
  st.loop_index.assign(static_cast<std::size_t>(count) + 1, -1);
  for (int32_t n = 1; n <= count; ++n) {
    const block_record* b = block_num_to_ptr(n, true);
    if (b == nullptr) continue;
    switch (b->block_kind) {
      case block_kind_none:
      case block_kind_while:
      case block_kind_box:
      case block_kind_unit_header:
      case block_kind_unit:
      case block_kind_copy_region: continue;
      default: break;
    }
    const statement_record* first = b->block_first;
    if (first == nullptr) continue;
    for (const expression_node* e = first->stmt_expression; e != nullptr;) {
      if (e->type_of_operation == op_do_index) {
        const expression_node* r = e->left_node();
        if (r != nullptr && op_is_reference(r->type_of_operation)) st.loop_index[static_cast<std::size_t>(n)] = r->right_value();
        break;
      }
      if (!op_has_right(e->type_of_operation)) break;
      e = e->right_node();
    }
  }
}

// The symbol at the base of a reference below its subscripts; 0 when it is no variable reference.
int32_t base_below_subscripts(const expression_node* atom) {
  const expression_node* e = atom;
  while (e != nullptr && e->type_of_operation == op_subscript) e = e->left_node();
  if (e == nullptr) return 0;
  const int32_t op = e->type_of_operation;
  return op == op_ref_use || op == op_ref_def || op == op_ref_read ? e->right_value() : 0;
}

// The common pair step: the pair's nest and its execution-order directions.
std::uint32_t pair_step(int32_t a, int32_t b, bool anti) {
  if (questions_on()) questions_clear_group_list();
  dep_pair_nest_setup(block_of(a), block_of(b));
  return exec_order_directions(a, b, anti);
}

const dependence_atom_symbol* atom_entry(int32_t symbol) {
  for (const dependence_atom_symbol& e : dep_graph().atom_symbols)
    if (e.symbol == symbol) return &e;
  return nullptr;
}

void clear_private_levels(int32_t symbol, std::uint32_t& directions) {
  if (symbol < 1 || symbol > sym_count()) return;
  const dependence_atom_symbol* e = atom_entry(symbol);
  if (e == nullptr || (e->flags & atom_flag_tied) == 0) return;
  const dependence_pair_nest& nest = dep_graph().pair;
  for (int32_t k = 1; k <= nest.common && k <= dep_max_levels; ++k) {
    const block_record* loop = nest.loops[k];
    if (loop == nullptr || loop->orig_loop == nullptr) continue;
    const dependence_atom_symbol* c = atom_entry(loop->orig_loop->origloop_index);
    if (c != nullptr && (c->flags & atom_flag_private_control) != 0)
      directions &= ~dep_level_bits(k, dep_dir_less | dep_dir_greater);
  }
}

// The arcs of one tested pair: the pair test's answer, normalised, each word an arc.
void test_and_make(int32_t symbol, expression_node* x, expression_node* y, int32_t a, int32_t b,
                   std::uint32_t directions, std::uint32_t kind, int64_t offset1, int64_t offset2) {
  std::uint32_t mask_a = dep_kind_assumed;
  std::uint32_t mask_b = dep_kind_assumed;
  bool exact = false;
  const reference_atom ra{x, block_of(a), nullptr};
  const reference_atom rb{y, block_of(b), nullptr};
  const int32_t n = dep_test_atom_pair(symbol, &ra, &rb, directions, mask_a, mask_b, offset1, offset2, exact);
  if (n == 1) {
    if (directions == 0) return;
    dep_normalize_directions(directions, mask_a, exact);
    if (directions != 0) dep_create_arc(symbol, x, y, a, b, directions, kind, mask_a);
    return;
  }
  for (int32_t k = 1; k <= n && !arc_limit_hit(); ++k) {
    const std::vector<std::uint32_t>& answers = dep_pair_answer_vectors();
    if (k > static_cast<int32_t>(answers.size())) break;
    std::uint32_t word = answers[static_cast<std::size_t>(k - 1)];
    std::uint32_t mask = mask_a;
    if (word == 0) continue;
    dep_normalize_directions(word, mask, exact);
    if (word != 0) dep_create_arc(symbol, x, y, a, b, word, kind, mask);
  }
}

// Whether the statement filters keep the pair; `equal_only` out: only "=" directions remain.
bool filters_keep(int32_t mode, const statement_record* sa, const statement_record* sb, int32_t base,
                  bool& equal_only) {
  equal_only = false;
  const bool ha = is_loop_header(sa);
  const bool hb = is_loop_header(sb);
  if (mode == mode_output) {
    if (ha) return false;
    if (hb && dep_symbol_indexes_enclosing_loop(sa, base)) return false;
  } else if (mode == mode_anti && hb) {
    if (ha) {
      if (sa != sb && (dep_block_within(sa->block, sb->block) ||
                       dep_symbol_indexes_enclosing_loop(sa, loop_index_entry(sb->block))))
        return false;
    } else if (dep_symbol_indexes_enclosing_loop(sa, base)) {
      return false;
    }
  } else if (mode == mode_flow && ha) {
    if (hb) {
      if (sa != sb) {
        if (!dep_block_within(sb->block, sa->block)) {
          if (dep_symbol_indexes_enclosing_loop(sb, loop_index_entry(sa->block))) return false;
        } else {
          equal_only = true;
        }
      }
    } else if (dep_symbol_indexes_enclosing_loop(sb, base)) {
      return false;
    }
  }
  if (mode == mode_anti && (sa->stmt_flags & stmt_flag_unconditional_def) != 0 &&
      (sb->stmt_flags & stmt_flag_unconditional_def) != 0)
    return false;
  if (mode == mode_output) {
    if (sa != sb && (sa->stmt_flags & stmt_flag_induction_update) != 0 &&
        (sb->stmt_flags & stmt_flag_induction_update) != 0)
      return false;
    if (sa == sb && (sa->stmt_flags & stmt_flags_no_self_output) != 0) return false;
  }
  return true;
}

// Whether the symbol is an array of its own (not a pointer, nor a formal that stands for one).
bool own_array(int32_t s) {
  if (s < 1 || s > sym_count()) return false;
  const symbol_record* r = sym_fetch(s);
  if ((r->flags & flag_formal_parameter) != 0) return false;
  const c_type_node* t = ctype_of_symbol(s, true);
  return t != nullptr ? t->kind == ctype_array : r->shape == shape_array;
}

// The element an atom names as s[c], with one constant subscript c; false for any other form.
bool constant_element(const expression_node* atom, int32_t s, int64_t& c) {
  if (atom == nullptr || atom->type_of_operation != op_subscript) return false;
  const expression_node* array = atom->left_node();
  if (array == nullptr || !op_is_reference(array->type_of_operation) || array->right_value() != s) return false;
  const expression_node* subscript = atom->right_node();
  if (subscript != nullptr && subscript->type_of_operation == op_list) {
    if (subscript->right_node() != nullptr) return false;
    subscript = subscript->left_node();
  }
  if (subscript == nullptr || subscript->type_of_operation != op_constant) return false;
  c = subscript->left_value();
  return true;
}

// The atoms of chain_b that an atom of chain_a is paired with, in chain order. Two elements of
// one array named by different constant subscripts are different storage on every iteration,
// so such a pair is never tested: a long initializer of a local array in a loop is otherwise
// every pair of its element assignments.
class pair_candidates {
 public:
  pair_candidates(int32_t s, expression_node* chain_b, bool by_element) {
    for (expression_node* y = chain_b; y != nullptr; y = dep_atom_next(y)) atoms_.push_back(y);
    if (!by_element || !own_array(s)) return;
    for (std::size_t k = 0; k < atoms_.size(); ++k) {
      int64_t c = 0;
      if (constant_element(atoms_[k], s, c)) elements_[c].push_back(k);
      else others_.push_back(k);
    }
    by_element_ = true;
    symbol_ = s;
  }
  // Calls f(y) for the atoms paired with x; f returns false to stop.
  template <class F> bool each(const expression_node* x, F&& f) const {
    int64_t c = 0;
    if (!by_element_ || !constant_element(x, symbol_, c)) {
      for (expression_node* y : atoms_)
        if (!f(y)) return false;
      return true;
    }
    static const std::vector<std::size_t> none;
    const auto found = elements_.find(c);
    const std::vector<std::size_t>& same = found != elements_.end() ? found->second : none;
    std::size_t i = 0, j = 0;
    while (i < same.size() || j < others_.size()) {
      const bool from_same = j >= others_.size() || (i < same.size() && same[i] < others_[j]);
      const std::size_t k = from_same ? same[i++] : others_[j++];
      if (!f(atoms_[k])) return false;
    }
    return true;
  }

 private:
  std::vector<expression_node*> atoms_;
  bool by_element_ = false;
  int32_t symbol_ = 0;
  std::unordered_map<int64_t, std::vector<std::size_t>> elements_;
  std::vector<std::size_t> others_;
};

void intersect_symbol_atoms(int32_t s, expression_node* chain_a, expression_node* chain_b, int32_t mode) {
  if (chain_a == nullptr || chain_b == nullptr) return;
  const int32_t base = base_below_subscripts(chain_a);
  const std::uint32_t kind = 1u << mode;
  // Without the pair tests (option 8) every pair gets its arcs from the execution order alone.
  const pair_candidates candidates(s, chain_b, !st.options.option8);
  for (expression_node* x = chain_a; x != nullptr; x = dep_atom_next(x)) {
    const int32_t a = dep_atom_item(x);
    const statement_record* sa = statement_of(a);
    if (sa == nullptr) continue;
    if (st.options.option9 && mode == mode_output && is_loop_header(sa)) continue;
    const bool went_on = candidates.each(x, [&](expression_node* y) {
      if (arc_limit_hit()) return false;
      const int32_t b = dep_atom_item(y);
      const statement_record* sb = statement_of(b);
      if (sb == nullptr) return true;
      bool equal_only = false;
      if (st.options.option9 && !filters_keep(mode, sa, sb, base, equal_only)) return true;
      std::uint32_t directions = pair_step(a, b, mode == mode_anti);
      clear_private_levels(s, directions);
      if (a == b && x != y && mode == mode_input) {
        directions |= dep_dir_same_iteration;
        for (int32_t k = 1; k <= dep_graph().pair.common && k <= dep_max_levels; ++k)
          directions |= dep_level_bits(k, dep_dir_equal);
      }
      if (equal_only) directions &= dep_dir_equal_bits;
      if (directions == 0) return true;
      if (st.options.option8) {
        dep_create_arc(s, x, y, a, b, directions, kind, 0);
        return true;
      }
      test_and_make(s, x, y, a, b, directions, kind, 0, 0);
      return true;
    });
    if (!went_on) return;
  }
}

// Restores the storage-model switch on every way out of the group phase.
struct storage_model_on {
  std::uint8_t saved = switch_block.dep_storage_model_switch;
  storage_model_on() { switch_block.dep_storage_model_switch = 1; }
  ~storage_model_on() { switch_block.dep_storage_model_switch = saved; }
  storage_model_on(const storage_model_on&) = delete;
  storage_model_on& operator=(const storage_model_on&) = delete;
};

void intersect_equivalent_pair(int32_t symbol, expression_node* chain_a, expression_node* chain_b, int32_t mode,
                               int32_t offset_a, int32_t offset_b) {
  const std::uint32_t kind = 1u << mode;
  for (expression_node* x = chain_a; x != nullptr; x = dep_atom_next(x)) {
    const int32_t a = dep_atom_item(x);
    for (expression_node* y = chain_b; y != nullptr; y = dep_atom_next(y)) {
      if (arc_limit_hit()) return;
      const int32_t b = dep_atom_item(y);
      std::uint32_t directions = pair_step(a, b, mode == mode_anti);
      clear_private_levels(symbol, directions);
      if (directions == 0) continue;
      if (offset_a >= 0 && offset_b >= 0 && !st.options.option8) {
        test_and_make(0, x, y, a, b, directions, kind, offset_a, offset_b);
      } else {
        // No fixed offsets: the execution order alone, assumed.
        std::uint32_t mask = dep_kind_assumed;
        dep_normalize_directions(directions, mask, false);
        if (directions != 0) dep_create_arc(0, x, y, a, b, directions, kind, mask);
      }
    }
  }
}

void intersect_equivalences() {
  storage_model_on model;
  const dep_arc_request& o = st.options;
  for (const storage_group& g : st.groups) {
    for (const group_member& m1 : g.members) {
      for (const group_member& m2 : g.members) {
        if (&m1 == &m2 || m1.symbol == m2.symbol) continue;
        expression_node* r1 = dep_symbol_read_atoms(m1.symbol);
        expression_node* w1 = dep_symbol_write_atoms(m1.symbol);
        expression_node* r2 = dep_symbol_read_atoms(m2.symbol);
        expression_node* w2 = dep_symbol_write_atoms(m2.symbol);
        if (o.flow && w1 != nullptr && r2 != nullptr) intersect_equivalent_pair(m1.symbol, w1, r2, mode_flow, m1.offset, m2.offset);
        if (o.anti && r1 != nullptr && w2 != nullptr) intersect_equivalent_pair(m1.symbol, r1, w2, mode_anti, m1.offset, m2.offset);
        if (o.output && w1 != nullptr && w2 != nullptr)
          intersect_equivalent_pair(m1.symbol, w1, w2, mode_output, m1.offset, m2.offset);
        if (o.input && r1 != nullptr && r2 != nullptr) intersect_equivalent_pair(m1.symbol, r1, r2, mode_input, m1.offset, m2.offset);
        if (arc_limit_hit()) return;
      }
    }
  }
}

void join_group(int32_t number, int32_t symbol, int32_t offset) {
  for (storage_group& g : st.groups) {
    if (g.number == number) {
      g.members.insert(g.members.begin(), group_member{symbol, offset});
      return;
    }
  }
  st.groups.insert(st.groups.begin(), storage_group{number, {group_member{symbol, offset}}});
}

void note_storage_group(int32_t s) {
  const symbol_record* r = sym_fetch(s);
  // A C formal parameter is passed by value: its own storage is the routine's, distinct from every
  // other variable's, and the storage reached through a pointer formal is paired by the pointer
  // pairs. So only the call-visible variables form the group.
  if (switches.formals_and_globals && (r->flags & flag_call_visible) != 0) {
    join_group(0, s, -1);
    return;
  }
  if (switches.storage_groups && (r->flags & flag_equivalenced) != 0 && r->last_sym != 0)
    join_group(r->last_sym, s, r->type == type_structure ? -1 : r->offset);
}

void link_pointer_pair(int32_t p, int32_t s, expression_node* chain_a, expression_node* chain_b, int32_t mode,
                       bool both) {
  const std::uint32_t kind = 1u << mode;
  for (expression_node* x = chain_a; x != nullptr; x = dep_atom_next(x)) {
    const int32_t a = dep_atom_item(x);
    for (expression_node* y = chain_b; y != nullptr; y = dep_atom_next(y)) {
      if (arc_limit_hit()) return;
      const int32_t b = dep_atom_item(y);
      if (switch_block.pointer_analysis_switch != 0 && switches.flow_exclusion && mode == mode_flow &&
          ptr_types_exclude_alias(x, y))
        continue;
      std::uint32_t directions = pair_step(a, b, mode == mode_anti);
      clear_private_levels(p, directions);
      clear_private_levels(s, directions);
      if (directions == 0) continue;
      if (switch_block.two_version_switch != 0 && switch_block.distinctness_switch != 0 && both) {
        questions_begin_nest(dep_arcs().region_level);
        questions_set_direction(7);
        questions_add_distinctness();
        questions_end_nest();
      }
      dep_create_arc(0, x, y, a, b, directions, kind, dep_kind_assumed);
    }
  }
}

void link_pointer_chains(int32_t p, int32_t s, bool both) {
  const dep_arc_request& o = st.options;
  expression_node* rp = dep_symbol_read_atoms(p);
  expression_node* wp = dep_symbol_write_atoms(p);
  expression_node* rs = dep_symbol_read_atoms(s);
  expression_node* ws = dep_symbol_write_atoms(s);
  if (o.flow) link_pointer_pair(p, s, wp, rs, mode_flow, both);
  if (o.anti) link_pointer_pair(p, s, rp, ws, mode_anti, both);
  if (o.output) link_pointer_pair(p, s, wp, ws, mode_output, both);
  if (o.input) link_pointer_pair(p, s, rp, rs, mode_input, both);
}

// The deepest structure nesting whose members are looked at; a deeper one may hold an address.
constexpr int32_t max_member_depth = 8;

// Whether storage of the C type holds no address: arrays of (or a single) arithmetic or
// enumeration value, or a structure or union whose every member is such storage.
bool type_holds_no_address(const c_type_node* t, int32_t depth) {
  while (t != nullptr && t->kind == ctype_array) t = t->next;
  if (t == nullptr) return false;
  if (t->kind != ctype_struct && t->kind != ctype_union) return t->kind <= ctype_enum && t->kind != ctype_void;
  // The tag's members run from its first (dims) to its last (last_sym) along next_sym; an
  // incomplete tag may hold anything.
  if (depth >= max_member_depth || t->tag_or_count < 1 || t->tag_or_count > sym_count()) return false;
  const symbol_record* tag = sym_fetch(static_cast<int32_t>(t->tag_or_count));
  const int32_t last = tag->last_sym;
  int32_t m = tag->dims;
  for (int32_t steps = 0; steps <= sym_count(); ++steps) {
    if (m < 1 || m > sym_count() || !type_holds_no_address(sym_fetch(m)->ctype, depth + 1)) return false;
    if (m == last) return true;
    m = sym_fetch(m)->next_sym;
  }
  return false;
}

// Whether the symbol's storage holds no address. Its references then touch its own storage only,
// which the symbol pairs and the storage groups already cover: a structure of numbers is no more
// a pointer than a number is.
bool holds_no_address(int32_t s) {
  if (s < 1 || s > sym_count()) return false;
  const symbol_record* r = sym_fetch(s);
  // The kernel's own scalars (the inliner's copies of locals, the input translation's temporaries)
  // carry no C type; their type code says what they hold.
  if (r->ctype == nullptr)
    return r->shape == shape_scalar && r->type >= type_logical_default && r->type <= type_complex_long_double;
  return type_holds_no_address(r->ctype, 0);
}

void intersect_pointers() {
  const bool classing = switch_block.two_version_switch != 0 && switch_block.distinctness_switch != 0 &&
                        dep_arcs().region != nullptr &&
                        (dep_arcs().region->block_flags3 & block_flag3_cdata_testable) != 0;
  const bool analysed = switch_block.pointer_analysis_switch != 0;
  const auto formal_or_global = [](int32_t s) {
    const int32_t c = cdata_classify_symbol(s);
    return c == cdata_class_global || c == cdata_class_formal;
  };
  const std::vector<int32_t> pointers = ptr_address_valued_list();
  const std::vector<int32_t> taken = ptr_address_taken_list();
  // A symbol whose storage holds no address pairs with another such symbol never, and with any
  // symbol only when its address is taken (those pairs are the address-taken ones below). The
  // partners each kind of pointer can have, in the list's order, are picked once, not for every p.
  std::vector<std::uint8_t> plain(pointers.size());
  std::vector<int32_t> partners_of_plain;  // for a plain p whose address is taken
  std::vector<int32_t> partners_of_other;  // for a p that may hold an address
  for (std::size_t k = 0; k < pointers.size(); ++k) {
    const int32_t q = pointers[k];
    plain[k] = holds_no_address(q) ? 1 : 0;
    if (plain[k] == 0) partners_of_plain.push_back(q);
    if (plain[k] == 0 || ptr_symbol_is_address_taken(q)) partners_of_other.push_back(q);
  }
  const std::vector<int32_t> none;
  for (std::size_t k = 0; k < pointers.size(); ++k) {
    const int32_t p = pointers[k];
    if (arc_limit_hit()) return;
    const bool p_class = classing && formal_or_global(p);
    const bool p_plain = plain[k] != 0;
    if (!p_plain) {
      for (int32_t s : taken) {
        if (s == p) continue;
        if (analysed && !ptr_may_reference(p, s)) continue;
        // Both orders: the arcs from s's references to p's come from s's own partners only when
        // s may hold an address, and an array that holds none (the storage p points into) has none.
        link_pointer_chains(p, s, p_class && formal_or_global(s));
        link_pointer_chains(s, p, p_class && formal_or_global(s));
        if (arc_limit_hit()) return;
      }
    }
    const std::vector<int32_t>& partners =
        !p_plain ? partners_of_other : (ptr_symbol_is_address_taken(p) ? partners_of_plain : none);
    for (int32_t q : partners) {
      if (q != p) {
        if (analysed && !ptr_may_alias_pair(p, q)) continue;
      } else if (analysed && ptr_alias_level() >= 1) {
        continue;
      }
      link_pointer_chains(p, q, q != p && p_class && formal_or_global(q));
      if (arc_limit_hit()) return;
    }
  }
}

// Every ordered pair of the list, self pairs included: ordering arcs (kind output) on the pseudo
// reference.
void link_list_items(int32_t first, bool io, expression_node* pseudo) {
  std::vector<int32_t> list;
  for (int32_t i = first; i > 0;) {
    list.push_back(i);
    const dependence_item* d = dep_item(i);
    if (d == nullptr) break;
    i = io ? d->next_io : d->next_call;
  }
  for (int32_t i : list) {
    for (int32_t j : list) {
      if (arc_limit_hit()) return;
      std::uint32_t directions = pair_step(i, j, false);
      if (directions != 0) dep_create_arc(0, pseudo, pseudo, i, j, directions, dep_kind_output, 0);
    }
  }
}

void link_control() {
  std::vector<int32_t> stack;
  expression_node* pseudo = dep_control_pseudo_reference();
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    if (arc_limit_hit()) return;
    const statement_record* s = statement_of(i);
    if (!stack.empty()) {
      const int32_t c = stack.back();
      std::uint32_t directions = pair_step(c, i, false) & dep_dir_equal_bits;
      if (directions != 0) {
        std::uint32_t back = directions;
        dep_create_arc(0, pseudo, pseudo, c, i, directions, dep_kind_control, 0);
        if (switches.reverse_control && !arc_limit_hit()) {
          back = directions;
          dep_create_arc(0, pseudo, pseudo, i, c, back, dep_kind_control, 0);
        }
      }
    }
    if (s == nullptr) continue;
    switch (s->type_of_statement) {
      case stmt_kind_logical_if:
      case stmt_kind_block_if:
      case stmt_kind_where:
      case stmt_kind_where_block: stack.push_back(i); break;
      case stmt_kind_end_logical_if:
      case stmt_kind_end_if:
      case stmt_kind_end_logical_where:
      case stmt_kind_end_where:
        if (!stack.empty()) stack.pop_back();
        break;
      case stmt_kind_else_if:
      case stmt_kind_else:
      case stmt_kind_otherwise:
        if (!stack.empty()) stack.back() = i;
        break;
      default: break;
    }
  }
}

void main_intersect() {
  const dep_arc_request& o = st.options;
  for (const dependence_atom_symbol& e : dep_graph().atom_symbols) {
    const int32_t s = e.symbol;
    expression_node* r = e.reads;
    expression_node* w = e.writes;
    if ((w != nullptr && r != nullptr) || (w != nullptr && o.output) || (r != nullptr && o.input)) {
      bool array_only_skip = false;
      if (o.input && o.option13 && s > 0 && s <= sym_count()) array_only_skip = sym_fetch(s)->shape != shape_array;
      if (o.flow) intersect_symbol_atoms(s, w, r, mode_flow);
      if (o.anti) intersect_symbol_atoms(s, r, w, mode_anti);
      if (o.output && w != nullptr) intersect_symbol_atoms(s, w, w, mode_output);
      if (o.input && r != nullptr && !array_only_skip) intersect_symbol_atoms(s, r, r, mode_input);
    }
    if (s > 0 && s <= sym_count() && (r != nullptr || w != nullptr)) note_storage_group(s);
    if (arc_limit_hit()) return;
  }
}

}  // namespace

dep_arc_switches& dep_arc_builder_switches() { return switches; }

bool dep_region_has_unexpected_block(const block_record* block, bool top) {
  for (const block_record* b = block; b != nullptr; b = top ? nullptr : b->block_next) {
    const int32_t kind = b->block_kind;
    if (kind == block_kind_none || kind == block_kind_while || (kind >= block_kind_unit_header && kind <= block_kind_region))
      return true;
    if (dep_region_has_unexpected_block(b->block_inner, false)) return true;
  }
  return false;
}

bool dep_block_within(const block_record* a, const block_record* b) {
  for (const block_record* x = a; x != nullptr; x = x->block_outer)
    if (x == b) return true;
  return false;
}

bool dep_symbol_indexes_enclosing_loop(const statement_record* stmt, int32_t symbol) {
  if (stmt == nullptr || symbol <= 0) return false;
  const block_record* b = stmt->block;
  if (b != nullptr && is_loop_header(stmt) && b->block_first == stmt) b = b->block_outer;
  for (; b != nullptr; b = b->block_outer) {
    if (loop_index_entry(b) == symbol) return true;
    if (b == current_unit_globals.root_block) break;
  }
  return false;
}

int32_t dep_loop_index_of_block(const block_record* block) { return loop_index_entry(block); }

bool dep_build_arcs(const dep_arc_request& request) {
  dependence_arc_state& arcs = dep_arcs();
  dependence_graph_globals& g = dep_graph();
  st = builder_state{};
  st.options = request;
  // The whole unit: its root is no region block of its own; its children are looked at.
  const block_record* region = arcs.region;
  const bool unexpected = region != nullptr ? dep_region_has_unexpected_block(region, true)
                                            : current_unit_globals.root_block != nullptr &&
                                                  dep_region_has_unexpected_block(current_unit_globals.root_block->block_inner, false);
  if (unexpected) {
    arcs.status = dep_status_unexpected_block;
    return true;
  }
  if (questions_on()) questions_reset();
  dep_io_pseudo_reference();
  dep_call_pseudo_reference();
  if (request.control) dep_control_pseudo_reference();
  g.flow.self_order.assign(static_cast<std::size_t>(g.count), request.self_reach ? dep_order_reached : dep_order_unreached);
  for (dependence_item& d : g.items) d.dependences_from = d.dependences_to = nullptr;
  collect_loop_indices();
  arcs.arc_count = 0;
  arcs.loop_direction_summary.assign(static_cast<std::size_t>(current_unit_globals.block_count) + 1, 0);
  if (switches.trip_multiples) tripmult_module_init();
  if (switches.range_test) atompile_module_init();

  arcs.origin = dep_origin_main_intersect;
  main_intersect();
  if (!arc_limit_hit() && !st.groups.empty()) {
    arcs.origin = dep_origin_eq_intersect;
    intersect_equivalences();
  }
  if (!arc_limit_hit() && ptr_address_valued_head() != nullptr) {
    arcs.origin = dep_origin_ptr_intersect;
    intersect_pointers();
  }
  if (!arc_limit_hit()) {
    arcs.origin = dep_origin_io_links;
    link_list_items(g.io_items, true, dep_io_pseudo_reference());
  }
  if (!arc_limit_hit()) {
    arcs.origin = dep_origin_subroutine_links;
    link_list_items(g.call_items, false, dep_call_pseudo_reference());
  }
  if (!arc_limit_hit() && request.control) {
    arcs.origin = dep_origin_control_links;
    link_control();
  }
  if (arcs.status == dep_status_complete && request.if_pruning) {
    exclusive_ifs_setup(arcs.region);
    exclusive_ifs_prune_arcs();
  }
  dep_pair_nest_clear();
  st.loop_index.clear();
  st.groups.clear();
  if (switches.range_test) dep_free_atom_piles();
  g.flow.self_order.clear();
  if (arcs.status == dep_status_complete) dep_dump_graph_if_requested(arcs.region);
  return true;
}

void arc_builder_reset() {
  st = builder_state{};
  switches = dep_arc_switches{};
}

}  // namespace lor
