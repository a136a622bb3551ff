#include "scalar/codefloat.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/cdata.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "scalar/codefloat_loop.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// The marks of the symbols 1 .. upper (the symbols at the phase's start), each classified when
// it is first asked about: a unit pays for the symbols it uses, not for the file's. The rows are
// kept from unit to unit; a row is current when its stamp is the phase's.
struct phase_state {
  std::vector<std::uint32_t> marks;
  std::vector<std::uint32_t> marks_stamp;
  std::uint32_t stamp = 0;
  int32_t upper = 0;
  int32_t alias_level = 0;
  std::vector<int32_t> on_list;      // symbols on the last loop's lists
  // The records of the loops' modification trees, registered for the phase. Each loop's records
  // go back when the loop is done, so the registries hold one loop's trees at a time.
  typed_registry<cf_tree_node> tree_nodes;
  typed_registry<cf_name_dep_node> name_dep_nodes;
};
phase_state st;

std::uint32_t classify_symbol(int32_t s);

// The marks of symbol s (1 .. upper), classified on first use.
std::uint32_t& marks_of(int32_t s) {
  const auto i = static_cast<std::size_t>(s);
  if (st.marks.size() <= i) {
    st.marks.resize(i + 1, 0);
    st.marks_stamp.resize(i + 1, 0);
  }
  if (st.marks_stamp[i] != st.stamp) {
    st.marks_stamp[i] = st.stamp;
    st.marks[i] = classify_symbol(s);
  }
  return st.marks[i];
}

using node_fn = std::function<void(expression_node*, int32_t)>;
// The operand nodes of a node: left (position 0), then right (position 1).
void each_operand(expression_node* n, const node_fn& f) {
  if (op_has_left(n->type_of_operation) && n->left_node() != nullptr) f(n->left_node(), 0);
  if (op_has_right(n->type_of_operation) && n->right_node() != nullptr) f(n->right_node(), 1);
}
expression_node* parent_of(const expression_node* n) { return n->scratch0.node(); }
// Both on an explicit stack: a statement's tree can be as deep as the statement is long.
void thread_parents(expression_node* n, expression_node* parent) {
  if (n == nullptr) return;
  n->scratch0.set_node(parent);
  expr_preorder(n, [](expression_node* e) {
    each_operand(e, [e](expression_node* c, int32_t) { c->scratch0.set_node(e); });
    return preorder_step::descend;
  });
}
void clear_scratch0(expression_node* n) {
  expr_preorder(n, [](expression_node* e) {
    e->scratch0.clear();
    return preorder_step::descend;
  });
}
// The loop analysis and the hoisting recurse with the tree: a loop holding a deeper tree than this
// is left as it is.
constexpr int32_t deepest_tree = 2000;
bool deeper_than(const expression_node* root, int32_t limit) {
  std::vector<std::pair<const expression_node*, int32_t>> pending;
  if (root != nullptr) pending.emplace_back(root, 1);
  while (!pending.empty()) {
    const auto [e, depth] = pending.back();
    pending.pop_back();
    if (depth > limit) return true;
    const int32_t op = e->type_of_operation;
    if (op_has_left(op) && e->left_node() != nullptr) pending.emplace_back(e->left_node(), depth + 1);
    if (op_has_right(op) && e->right_node() != nullptr) pending.emplace_back(e->right_node(), depth + 1);
  }
  return false;
}
bool is_ref(const expression_node* n) {
  return n != nullptr && n->type_of_operation >= op_ref_use && n->type_of_operation <= op_ref_read;
}
bool block_within(const block_record* b, const block_record* outer) {
  for (; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}
// Whether b is the loop's parent or an ancestor of it.
bool encloses_loop(const block_record* b, const block_record* loop) {
  return b != nullptr && b != loop && block_within(loop, b);
}

symbol_record* symbol(int32_t s) { return s >= 1 && s <= sym_count() ? sym_fetch(s) : nullptr; }
bool is_struct(const expression_node* n) { return n->type == type_structure; }

// --- The modification records. ---
struct analysis {
  cf_loop& lp;
  bool io = false;

  // A hash that trees expr_match finds equal under the switches used here (references alike, a
  // reference equal to the integer constant it evaluates to, integer constants by value) share:
  // a reference hashes as the constant it evaluates to when read, else by its symbol; a constant
  // by its value; any other node by its operator, its type and shape (a type carrier only by its
  // operator) and its operands. The lookups below go through it and compare within one hash only,
  // so they find what the scan over every earlier tree found.
  std::unordered_map<const expression_node*, std::uint64_t> match_hashes{};
  static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
  }
  std::uint64_t match_hash(const expression_node* n) {
    if (n == nullptr) return 0x51ed27u;
    const auto known = match_hashes.find(n);
    if (known != match_hashes.end()) return known->second;
    const int32_t op = n->type_of_operation;
    std::uint64_t h = 0;
    if (op == op_constant) {
      h = mix(1, static_cast<std::uint32_t>(n->left_value()));
    } else if (op_is_reference(op)) {
      expression_node use = *n;
      use.type_of_operation = op_ref_use;
      int32_t v = 0;
      h = expr_constant_value(&use, v, 0x7ffff) ? mix(1, static_cast<std::uint32_t>(v))
                                                : mix(2, static_cast<std::uint32_t>(n->right_value()));
    } else {
      h = mix(3, static_cast<std::uint32_t>(op));
      if (op != op_type_carrier && op != op_type_carrier2)
        h = mix(mix(h, static_cast<std::uint32_t>(n->type)), static_cast<std::uint32_t>(n->shape));
      if (op_has_left(op)) h = mix(h, match_hash(n->left_node()));
      if (op_has_right(op)) h = mix(h, match_hash(n->right_node()));
    }
    match_hashes.emplace(n, h);
    return h;
  }
  // The forms of each record (by its thing number), by hash.
  std::unordered_map<int32_t, std::unordered_multimap<std::uint64_t, expression_node*>> form_index{};
  bool form_known(const cf_tree_node* r, expression_node* form) {
    const auto found = form_index.find(st.tree_nodes.number_of_pointer_checked(r));
    if (found == form_index.end()) return false;
    const auto [first, last] = found->second.equal_range(match_hash(form));
    for (auto it = first; it != last; ++it)
      if (expr_match(it->second, form, false, false, true, true, true, false) == 0) return true;
    return false;
  }

  void add(adt_header* tree, int32_t s, expression_node* form, int32_t kind, bool count) {
    cf_tree_node* r = cf_tree_find(tree, s);
    const bool made = r == nullptr;
    if (made) {
      r = new (st.tree_nodes.take()) cf_tree_node{};
      r->key = s;
      r->count = 1;
      r->store_kind = kind;
      adt_inttree_add(tree, r);
    } else if (count) {
      ++r->count;
    }
    if (form != nullptr) {
      if (!made && r->forms_head == nullptr) r->whole = true;
      if (!form_known(r, form)) {
        cf_name_dep_node* d = new (st.name_dep_nodes.take()) cf_name_dep_node{form, nullptr};
        (r->forms_tail != nullptr ? r->forms_tail->next : r->forms_head) = d;
        r->forms_tail = d;
        form_index[st.tree_nodes.number_of_pointer_checked(r)].emplace(match_hash(form), form);
      }
    } else if (!made && r->forms_head != nullptr) {
      r->whole = true;
    }
    const symbol_record* rec = symbol(s);
    if (rec != nullptr && rec->origin > 0 && rec->origin != s) add(tree, rec->origin, form, kind, count);
  }
  void modified(int32_t s, expression_node* form = nullptr, int32_t kind = 0) { add(lp.modified, s, form, kind, true); }
  void exposed(int32_t s, expression_node* form = nullptr) { add(lp.exposed, s, form, 0, false); }

  void address_taken_modified() {
    for (int32_t s : st.on_list)
      if (cf_symbol_marks(s) & cf_address_taken) modified(s);
  }
  void every_variable_modified(expression_node* e) {
    if (e == nullptr) return;
    if (is_ref(e)) modified(e->right_value());
    each_operand(e, [this](expression_node* c, int32_t) { every_variable_modified(c); });
  }

  // The exposure walk.
  void expose(expression_node* n, bool address) {
    if (n == nullptr) return;
    const int32_t op = n->type_of_operation;
    if (op == op_deref) {
      expose(n->right_node(), true);
    } else if (op == op_subscript) {
      expose(n->left_node(), expr_is_pointer_subscript(n) ? true : address);
      expose(n->right_node(), address);
    } else if (op == op_member) {
      expose(n->left_node(), address);
    } else if (op == op_call || op == op_subroutine_call || op == op_function_call || op == op_intrinsic_call2) {
      // A call through an expression may change what a named call may change.
      if (op != op_intrinsic_call2) lp.contains_call = true;
      // Any call may reach an address-taken local through a pointer kept in a global.
      address_taken_modified();
      each_operand(n, [this, address](expression_node* c, int32_t) { expose(c, address); });
    } else if (op == op_c_reduction || op == op_v_reduction || (op >= op_new_reduction && op <= op_a_reduction)) {
      expression_node* p = parent_of(n);
      if (p == nullptr) expr_internal_error("op_*_reduction has no parent");
      expression_node* target = op_has_left(p->type_of_operation) ? p->left_node() : nullptr;
      expression_node* base = target != nullptr ? expr_base_variable_node(target, false) : nullptr;
      if (base != nullptr) modified(base->right_value());
      if (op == op_c_reduction || op == op_v_reduction) {
        if (base == nullptr) every_variable_modified(n->right_node());
        expose(n->right_node(), false);
      } else {
        every_variable_modified(n->right_node());
      }
    } else if (op == op_ref_use) {
      const int32_t s = n->right_value();
      if (cf_symbol_marks(s) & cf_aliased) {
        modified(s, n->shape == shape_array || is_struct(n) ? cf_outermost(n) : nullptr);
        lp.no_aliased_ref = false;
      } else if (address && in_target(n)) {
        exposed(s, cf_outermost(n));
      }
    } else if (op == op_ref_def) {
      const int32_t s = n->right_value();
      exposed(s);
      if (cf_symbol_marks(s) & cf_aliased) {
        modified(s);
        lp.no_aliased_ref = false;
      }
      expression_node* p = parent_of(n);
      if (!is_struct(n)) {
        if (n->shape == shape_scalar)
          modified(s);
        else if (n->shape == shape_array && p != nullptr && p->type_of_operation == op_subscript)
          exposed(s, cf_outermost(n));
        else if (n->shape == shape_array)
          modified(s);
      } else if (p != nullptr && p->type_of_operation == op_member) {
        exposed(s, cf_outermost(n));
      } else {
        modified(s);
      }
    } else if (op == op_ref_read) {
      exposed(n->right_value());
      modified(n->right_value());
    } else {
      each_operand(n, [this, address](expression_node* c, int32_t) { expose(c, address); });
    }
  }
  // Whether the node lies in the target of an assignment, not inside a subscript's index.
  static bool in_target(const expression_node* n) {
    for (const expression_node* p = parent_of(n); p != nullptr; n = p, p = parent_of(p)) {
      if (p->type_of_operation == op_subscript && p->right_node() == n) return false;
      if (p->type_of_operation == op_assign) return p->left_node() == n;
    }
    return false;
  }

  // --- Reference forms. ---
  // The member and subscript chain of a reference form, outermost first, base last. The pair
  // tests below run for every pair of references to one symbol in the loop: the chains go into
  // fixed buffers, and a deeper chain than they hold counts as unknown.
  static constexpr std::size_t chain_room = 32;
  struct form_chain {
    expression_node* nodes[chain_room];
    std::size_t size = 0;
    bool complete = true;
  };
  static void chain(expression_node* form, form_chain& c) {
    for (expression_node* n = form; n != nullptr;) {
      if (c.size == chain_room) {
        c.complete = false;
        return;
      }
      c.nodes[c.size++] = n;
      const int32_t op = n->type_of_operation;
      n = op == op_member || op == op_subscript ? n->left_node() : nullptr;
    }
  }
  // 1 disjoint, 2 different members of a union, 0 neither.
  static int32_t disjoint(expression_node* a, expression_node* b) {
    form_chain x, y;
    chain(a, x);
    chain(b, y);
    if (!x.complete || !y.complete) return 0;
    for (std::size_t i = 0; i < x.size && i < y.size; ++i) {
      expression_node *p = x.nodes[x.size - 1 - i], *q = y.nodes[y.size - 1 - i];
      // The base of a store and of a read are references of two kinds to one variable.
      if (is_ref(p) != is_ref(q) || (!is_ref(p) && p->type_of_operation != q->type_of_operation)) return 0;
      if (is_ref(p) && p->right_value() != q->right_value()) return 0;
      if (p->type_of_operation == op_member) {
        const expression_node *m = p->right_node(), *k = q->right_node();
        if (is_ref(m) && is_ref(k) && m->right_value() != k->right_value()) {
          const symbol_record* r = symbol(m->right_value());
          return r != nullptr && (r->flags & flag_union_member) != 0 ? 2 : 1;
        }
      }
    }
    return 0;
  }
  // The value of an int constant subscript, found once per node for the loop's analysis (in
  // int_values, below).
  bool int_constant(const expression_node* n, int32_t& v) {
    auto [it, made] = int_values.try_emplace(n);
    if (made) {
      int32_t x = 0;
      it->second = {expr_constant_value(n, x, 0x7ffff), x};
    }
    v = it->second.second;
    return it->second.first;
  }
  bool unknown_relation(expression_node* a, expression_node* b) {
    form_chain ca, cb;
    chain(a, ca);
    chain(b, cb);
    if (!ca.complete || !cb.complete) return true;
    expression_node* x[chain_room];
    expression_node* y[chain_room];
    std::size_t nx = 0, ny = 0;
    for (std::size_t i = 0; i < ca.size; ++i)
      if (ca.nodes[i]->type_of_operation == op_subscript) x[nx++] = ca.nodes[i]->right_node();
    for (std::size_t i = 0; i < cb.size; ++i)
      if (cb.nodes[i]->type_of_operation == op_subscript) y[ny++] = cb.nodes[i]->right_node();
    if (nx != ny) return true;
    bool same_indices = true;
    for (std::size_t i = 0; i < nx; ++i) {
      const bool cx = x[i]->type_of_operation == op_constant, cy = y[i]->type_of_operation == op_constant;
      if (cx != cy) return true;
      if (expr_match(x[i], y[i], false, false, true, true, true, false) == 0) continue;
      same_indices = false;
      if (x[i]->type_of_operation == op_list || y[i]->type_of_operation == op_list) return true;
      // Two int constants: their difference is known without building and simplifying it (the
      // common case of fixed elements).
      int32_t vx = 0, vy = 0;
      if (cx && x[i]->type == type_int && y[i]->type == type_int && int_constant(x[i], vx) && int_constant(y[i], vy)) {
        const int64_t diff = int64_t{vx} - int64_t{vy};
        if (diff == 0) return true;
        if (diff >= INT32_MIN && diff <= INT32_MAX) continue;
      }
      expression_node* d = expr_make_op(expr_copy(x[i]), op_subtract, expr_copy(y[i]));
      clear_scratch0(d);
      d = expr_take_simplified(d);
      // Two spellings of one element count as unknown too: they would make two candidates.
      int32_t v = 0;
      const bool constant = d != nullptr && d->type_of_operation == op_constant && expr_constant_value(d, v, 0x7ffff) && v != 0;
      expr_dispose(d);
      if (!constant) return true;
    }
    // One element spelled two ways (an initialiser's stores give the row of a[1][1] another shape
    // than the source's reads do): the two would make two candidates, the read one not reading
    // the stored one's temporary.
    return same_indices && same_path(a, b) && expr_match(a, b, false, false, true, true, true, false) != 0;
  }
  // Whether the two forms name one base variable through the same members and as many subscripts.
  static bool same_path(expression_node* a, expression_node* b) {
    form_chain x, y;
    chain(a, x);
    chain(b, y);
    if (!x.complete || !y.complete || x.size != y.size) return false;
    for (std::size_t i = 0; i < x.size; ++i) {
      const expression_node *p = x.nodes[i], *q = y.nodes[i];
      if (is_ref(p) || is_ref(q)) {
        if (!is_ref(p) || !is_ref(q) || p->right_value() != q->right_value()) return false;
      } else if (p->type_of_operation != q->type_of_operation) {
        return false;
      } else if (p->type_of_operation == op_member) {
        const expression_node *m = p->right_node(), *k = q->right_node();
        if (!is_ref(m) || !is_ref(k) || m->right_value() != k->right_value()) return false;
      }
    }
    return true;
  }
  bool conflicts(int32_t s, expression_node* form) {
    const cf_tree_node* r = cf_tree_find(lp.exposed, s);
    if (r == nullptr) return false;
    for (const cf_name_dep_node* f = r->forms_head; f != nullptr; f = f->next) {
      const int32_t d = disjoint(f->form, form);
      if (d == 2 || (d == 0 && unknown_relation(f->form, form))) return true;
    }
    return false;
  }
  bool disjoint_from_all(const cf_tree_node* r, expression_node* form) {
    for (const cf_name_dep_node* f = r->forms_head; f != nullptr; f = f->next)
      if (disjoint(f->form, form) != 1) return false;
    return true;
  }
  bool is_modified(int32_t s) const { return cf_tree_find(lp.modified, s) != nullptr; }

  // --- The read walk. ---
  bool flagged(int32_t s, bool with_call) {
    const symbol_record* r = symbol(s);
    if (r == nullptr) return false;
    const bool ext = lp.conservative_calls && (cf_symbol_marks(s) & cf_external) != 0;
    std::uint32_t bits = flag_equivalenced | flag_ipa_copy;
    if (with_call) bits |= flag_call_visible;
    // A call may also reach a static local: through a recursive call of this routine.
    const bool persistent = (cf_symbol_marks(s) & cf_persistent) != 0;
    return (r->flags & bits) != 0 || ext ||
           (with_call && (r->level == 0 || persistent || (lp.conservative_calls && r->level == 1)));
  }
  // Whether a read of the reference counts as a read of a modified variable.
  bool read_test(expression_node* n, bool variant_index) {
    const int32_t s = n->right_value();
    const cf_tree_node* ex = cf_tree_find(lp.exposed, s);
    if (ex == nullptr) {
      if (flagged(s, lp.contains_call)) {
        exposed(s);
        modified(s, nullptr, 2);
        return true;
      }
      return is_modified(s);
    }
    expression_node* p = parent_of(n);
    if (n->shape == shape_array && !is_struct(n)) {
      if (p == nullptr || p->type_of_operation != op_subscript) {
        modified(s);
        return true;
      }
      expression_node* form = cf_outermost(n);
      if (!variant_index && !conflicts(s, form)) return is_modified(s);
      modified(s, form);
      return true;
    }
    if (!is_struct(n)) {
      cf_tree_node* m = cf_tree_find(lp.modified, s);
      if (m == nullptr) return false;
      if (m->store_kind == 0) m->store_kind = 2;
      return true;
    }
    expression_node* form = cf_outermost(n);
    if (conflicts(s, form)) {
      modified(s, form);
      return true;
    }
    return !disjoint_from_all(ex, form) || is_modified(s);
  }
  bool refers_inside(const expression_node* n) { return block_within(n->left_block(), lp.loop); }
  bool strictly_encloses_ref(const expression_node* n) {
    const block_record* b = n->left_block();
    if (b != nullptr && b->related_block != nullptr) b = b->related_block;
    return encloses_loop(b, lp.loop);
  }
  bool index_variant(expression_node* e) {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op == op_ref_use) return read_test(e, false);
    if (op >= op_star_subscript && op <= op_section2) return true;
    if (op == op_loop_sdi || op == op_loop_index || op == op_loop_li || op == op_loop_ei) return refers_inside(e);
    if (op == op_tripcount || op == op_loop_tt || op == op_raw_tripcount) return !strictly_encloses_ref(e);
    bool variant = false;
    each_operand(e, [&](expression_node* c, int32_t) { variant = index_variant(c) || variant; });
    return variant;
  }
  bool whole_structure(int32_t s) {
    const symbol_record* r = symbol(s);
    if (switch_block.assertions_on != 0 && lp.loop->block_kind >= block_kind_forall &&
        lp.loop->block_kind <= block_kind_recurrence && asksym_has_property(s, lp.loop))
      return true;
    if (r == nullptr) return false;
    if (lp.contains_call) return flagged(s, true);
    return !lp.no_aliased_ref || flagged(s, false);
  }
  void read_walk(expression_node* n) {
    if (n == nullptr) return;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use) {
      if (io) {
        exposed(n->right_value());
        modified(n->right_value());
      } else {
        read_test(n, false);
      }
    } else if (op == op_ref_def || op == op_ref_read) {
      if (n->shape == shape_scalar && !is_struct(n)) {
        cf_tree_node* m = cf_tree_find(lp.modified, n->right_value());
        if (m != nullptr && m->store_kind == 0) m->store_kind = op == op_ref_def ? 1 : 2;
      } else if (!lp.no_aliased_ref) {
        modified(n->right_value());
      }
    } else if (op == op_member) {
      expression_node* base = n->left_node();
      if (base != nullptr && base->type_of_operation == op_ref_def) {
        if (whole_structure(base->right_value())) modified(base->right_value());
      } else {
        read_walk(base);
      }
    } else if (op == op_subscript) {
      bool variant = io;
      expression_node* b = n;
      for (; b != nullptr && b->type_of_operation == op_subscript; b = b->left_node()) variant = index_variant(b->right_node()) || variant;
      if (!is_ref(b)) {
        read_walk(b);
      } else if (b->type_of_operation == op_ref_use) {
        read_test(b, variant);
      } else if (variant) {
        exposed(b->right_value(), n);
        modified(b->right_value(), n);
      } else if (b->type_of_operation == op_ref_def && whole_structure(b->right_value())) {
        modified(b->right_value());
      }
    } else {
      each_operand(n, [this](expression_node* c, int32_t) { read_walk(c); });
    }
  }

  // --- Candidates. ---
  std::map<const expression_node*, int32_t> cand_of{};  // registered node -> candidate index
  std::uint32_t context = 0;
  std::unordered_map<const expression_node*, std::pair<bool, int32_t>> int_values{};

  // The invariance test of a variable reference.
  bool ref_invariant(expression_node* n) {
    const int32_t s = n->right_value();
    const cf_tree_node* m = cf_tree_find(lp.modified, s);
    if (m != nullptr) return m->forms_head != nullptr && !m->whole && disjoint_from_all(m, cf_outermost(n));
    const symbol_record* r = symbol(s);
    if (r != nullptr && (r->flags & flag_expansion) != 0) return false;
    const cf_tree_node* e = cf_tree_find(lp.exposed, s);
    if (e != nullptr) {
      // A location stored in the loop is itself a candidate (its stores go through the temporary);
      // a form at a known distance from every stored one is another location.
      expression_node* form = cf_outermost(n);
      for (const cf_name_dep_node* d = e->forms_head; d != nullptr; d = d->next) {
        expression_node* f = d->form;
        const int32_t apart = disjoint(f, form);
        if (apart == 1) continue;
        if (apart == 2) return false;  // another member of a union: the same storage
        const bool element = f->type_of_operation == op_subscript || f->type_of_operation == op_member;
        if (!element || (expr_match(f, form, false, false, true, true, true, false) != 0 && unknown_relation(f, form)))
          return false;
      }
      return true;
    }
    if (n->shape != shape_array) return true;
    expression_node* p = parent_of(n);
    return p != nullptr && (p->type_of_operation == op_subscript || p->type_of_operation == op_deref ||
                            (p->type_of_operation == op_member && p->right_node() == n));
  }
  // The candidates by what finds them: a tree by its match hash (ascending indices), a constant
  // leaf by its type and value, a reference leaf by its symbol (the first such candidate).
  std::unordered_map<std::uint64_t, std::vector<int32_t>> tree_candidates{};
  std::map<std::pair<int32_t, int32_t>, int32_t> constant_candidates{};
  std::unordered_map<int32_t, int32_t> reference_candidates{};

  void enter(statement_record* stmt, expression_node* n, expression_node* parent, int32_t pos, bool leaf) {
    int32_t found = -1;
    if (!leaf) {
      const auto bucket = tree_candidates.find(match_hash(n));
      if (bucket != tree_candidates.end())
        for (const int32_t i : bucket->second)
          if (expr_match(lp.cands[static_cast<std::size_t>(i)].occs.front().node, n, false, false, true, true, true,
                         false) == 0) {
            found = i;
            break;
          }
    } else if (n->type_of_operation == op_constant) {
      const auto c = constant_candidates.find({n->type, n->left_value()});
      if (c != constant_candidates.end()) found = c->second;
    } else {
      const auto r = reference_candidates.find(n->right_value());
      if (r != reference_candidates.end()) found = r->second;
    }
    if (!leaf) {
      const std::function<void(expression_node*)> drop = [&](expression_node* o) {
        auto it = cand_of.find(o);
        if (it != cand_of.end()) --lp.cands[it->second].uses;
      };
      if (n->type_of_operation == op_intrinsic_call) {
        for (expression_node* a = n->right_node(); a != nullptr && a->type_of_operation == op_list; a = a->right_node())
          drop(a->left_node());
      } else {
        each_operand(n, [&](expression_node* c, int32_t) { drop(c); });
      }
    }
    if (found < 0) {
      lp.cands.emplace_back();
      lp.cands.back().leaf = leaf;
      found = static_cast<int32_t>(lp.cands.size()) - 1;
      if (!leaf) tree_candidates[match_hash(n)].push_back(found);
      else if (n->type_of_operation == op_constant) constant_candidates.emplace(std::make_pair(n->type, n->left_value()), found);
      else if (is_ref(n)) reference_candidates.emplace(n->right_value(), found);
    }
    cf_candidate& c = lp.cands[found];
    cf_occurrence o;
    o.stmt = stmt;
    o.node = n;
    o.parent = parent;
    o.position = pos;
    o.context = context;
    c.occs.push_back(o);
    c.occs.back().ordinal = static_cast<int32_t>(c.occs.size());
    ++c.uses;
    c.context |= context;
    cand_of[n] = found;
  }
  bool all_args_invariant(statement_record* s, expression_node* call, bool by_address) {
    bool all = true;
    for (expression_node* a = call->right_node(); a != nullptr && a->type_of_operation == op_list; a = a->right_node()) {
      expression_node* arg = a->left_node();
      if (arg == nullptr) continue;
      if (by_address) {
        expression_node* b = arg;
        while (b != nullptr && (b->type_of_operation == op_subscript || b->type_of_operation == op_member ||
                                b->type_of_operation == op_substring)) {
          if (b->type_of_operation == op_subscript && index_variant(b->right_node())) all = false;
          b = b->left_node();
        }
        const symbol_record* r = is_ref(b) ? symbol(b->right_value()) : nullptr;
        if (r == nullptr || (r->flags & flag_pointer_based) != 0 || (r->flags2 & flags2_length_temporary) != 0)
          all = false;
      } else {
        all = classify(s, arg, a, 0) && all;
      }
    }
    return all;
  }
  // Whether a store of the loop writes exactly this element or member.
  bool stored_location(expression_node* n) {
    expression_node* b = n;
    while (b != nullptr && (b->type_of_operation == op_subscript || b->type_of_operation == op_member)) b = b->left_node();
    if (!is_ref(b) || cf_outermost(b) != n) return false;
    const cf_tree_node* e = cf_tree_find(lp.exposed, b->right_value());
    if (e == nullptr) return false;
    return form_known(e, n);
  }
  // Classifies the node; registers the invariant ones as candidates.
  bool classify(statement_record* s, expression_node* n, expression_node* parent, int32_t pos) {
    if (n == nullptr) return true;
    const int32_t op = n->type_of_operation;
    bool inv = true;
    if (op != op_intrinsic_call && op != op_function_call) {
      // The right operand of && and || and the arms of ?: are evaluated only on some runs of
      // the statement.
      const std::uint32_t outer = context;
      if (op == op_and || op == op_or || op == op_question) context |= cf_ctx_some_runs;
      if (op_has_right(op) && n->right_node() != nullptr) inv = classify(s, n->right_node(), n, 1) && inv;
      context = outer;
      if (op_has_left(op) && n->left_node() != nullptr) inv = classify(s, n->left_node(), n, 0) && inv;
    }
    bool reg = true;
    if (op >= op_ref_use && op <= op_ref_read) {
      if (!ref_invariant(n)) return false;
      enter(s, n, parent, pos, true);
      return true;
    }
    if (op == op_constant) {
      enter(s, n, parent, pos, true);
      return true;
    }
    switch (op) {
      case op_unary_plus: case op_negate: case op_address: case op_paren:
      case op_add: case op_subtract: case op_multiply: case op_divide: case op_power:
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and:
      case op_or: case op_xor: case op_eqv: case op_neqv: case op_mod: case op_substring: case op_range:
        break;
      case op_member: case op_subscript:
        if (op == op_subscript && expr_is_pointer_subscript(n) && !lp.no_aliased_ref) inv = false;
        if (parent != nullptr && (parent->type_of_operation == op_member || parent->type_of_operation == op_substring))
          reg = false;
        if (parent != nullptr && parent->type_of_operation == op_subscript && pos != 1) reg = false;
        // A location the loop stores into is a candidate of its own (its stores go through the
        // temporary), but its value is not invariant.
        // A stored member is not one: its stores are not rewritten to the temporary (a loop that
        // counted `s.len` down would never end).
        if (inv && stored_location(n)) {
          if (reg && op == op_subscript) enter(s, n, parent, pos, false);
          return false;
        }
        break;
      case op_deref:
        inv = inv && lp.no_aliased_ref;
        break;
      case op_loop_sdi: case op_loop_index: case op_loop_li: case op_loop_ei:
        inv = !refers_inside(n);
        break;
      case op_tripcount: case op_loop_tt: case op_raw_tripcount:
        inv = strictly_encloses_ref(n);
        break;
      case op_intrinsic_call: {
        std::uint32_t flags = 0;
        intrinsic_flags(n->left_value(), flags);
        inv = all_args_invariant(s, n, false);
        // Calls with side effects, or whose value depends on the state, stay.
        if ((flags & (intrinsic_flag_side_effect | intrinsic_flag_side_effect2 | intrinsic_flag_side_effect3)) != 0 ||
            (parent != nullptr && parent->type_of_operation == op_reduction))
          inv = false;
        const int32_t code = n->left_value();
        if (code == 2 || code == 4 || code == 5) reg = false;
        break;
      }
      case op_function_call:
        // A function may read state the loop changes; it stays in the loop.
        all_args_invariant(s, n, false);
        if (op_has_left(op)) classify(s, n->left_node(), n, 0);
        return false;
      default:
        return false;
    }
    if (inv && reg) enter(s, n, parent, pos, false);
    return inv;
  }
};

// Whether a loop inside `loop` on the way up from b may run no iteration.
bool inside_zero_trip_loop(const block_record* b, const block_record* loop) {
  for (; b != nullptr && b != loop; b = b->block_outer)
    if (block_kind_is_do_loop(b->block_kind) || b->block_kind == block_kind_while)
      if (b->block_kind == block_kind_while || !do_loop_runs_once_or_more(b)) return true;
  return false;
}

// The exit scan; false when the loop must be left alone.
void exit_scan(cf_loop& lp) {
  block_record* loop = lp.loop;
  std::function<bool(const expression_node*)> effects = [&](const expression_node* e) -> bool {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op == op_ref_def || op == op_ref_read || op == op_call || op == op_function_call || op == op_subroutine_call)
      return true;
    bool any = false;
    if (op_has_left(op)) any = any || effects(e->left_node());
    if (op_has_right(op)) any = any || effects(e->right_node());
    return any;
  };
  if (loop->block_kind == block_kind_while && effects(loop->block_first->stmt_expression)) lp.exits = true;
  if ((loop->block_flags & block_flag_early_exit) != 0) lp.exits = true;
  for (statement_record* s = loop->block_first; s != nullptr && s != loop->block_last; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_goto && s->flow_succ_count > 0 && s->flow_succs[0] != nullptr &&
        encloses_loop(s->flow_succs[0]->block, loop))
      lp.exits = true;
    if (k == stmt_kind_return || k == stmt_kind_stop) lp.exits = true;
    if (k == stmt_kind_do || k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while)
      continue;
    if (s->flow_succ_count >= 2 && s != loop->block_first) {
      lp.internal_branching = true;
      for (int32_t i = 0; i < s->flow_succ_count; ++i)
        if (s->flow_succs[i] != nullptr && encloses_loop(s->flow_succs[i]->block, loop)) lp.exits = true;
    }
  }
}

void pointer_lists(cf_loop& lp) {
  for (int32_t s : st.on_list)
    if ((marks_of(s) & cf_volatile) == 0) marks_of(s) &= ~cf_aliased;
  st.on_list.clear();
  // The C data analysis mark says only that the loop's pointer references could be tested; the
  // storage that formal and global pointers reach is known distinct only in the version of a
  // two-version loop that runs under that test.
  if (cdata_under_disjointness_test(lp.loop)) lp.persistent_pointers = false;
  // The test covers the storage reached through formal and global pointers and the global
  // variables the loop names, not a local or formal variable whose address is taken.
  const auto tested = [&lp](std::uint32_t m) {
    return !lp.persistent_pointers && (m & (cf_external | cf_persistent)) != 0;
  };
  const auto tested_variable = [&lp](std::uint32_t m) {
    return !lp.persistent_pointers && (m & cf_persistent) != 0 && (m & cf_external) == 0;
  };
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> ptrs, taken;
  const std::function<void(expression_node*)> visit = [&](expression_node* e) {
    if (e == nullptr) return;
    if (e->type_of_operation >= op_ref_use && e->type_of_operation <= op_ref_list) {
      const int32_t s = e->right_value();
      if (s >= 1 && s <= st.upper && seen.insert(s).second) {
        const std::uint32_t m = marks_of(s);
        if (m & cf_address_taken) taken.push_back(s);
        if (m & cf_pointer) ptrs.push_back(s);
        if (m & (cf_address_taken | cf_pointer)) st.on_list.push_back(s);
      }
    }
    each_operand(e, [&](expression_node* c, int32_t) { visit(c); });
  };
  for (statement_record* s = lp.loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) visit(s->stmt_expression);
    if (s == lp.loop->block_last) break;
  }
  for (int32_t p : ptrs)
    for (int32_t x : taken)
      if (!(tested(marks_of(p)) && tested_variable(marks_of(x))) && ptr_may_reference(p, x))
        marks_of(p) |= cf_aliased, marks_of(x) |= cf_aliased;
  for (std::size_t i = 0; i < ptrs.size(); ++i)
    for (std::size_t j = i + 1; j < ptrs.size(); ++j)
      if (!(tested(marks_of(ptrs[i])) && tested(marks_of(ptrs[j]))) && ptr_may_alias_pair(ptrs[i], ptrs[j]))
        marks_of(ptrs[i]) |= cf_aliased, marks_of(ptrs[j]) |= cf_aliased;
}

int32_t level_of(std::uint32_t flags, std::uint32_t mask, int32_t shift) {
  return __builtin_popcount((flags & mask) >> shift);
}

bool follows_parallel(const block_record* b) {
  if (b->block_kind < block_kind_forall || b->block_kind > block_kind_box) return false;
  for (; b != nullptr; b = b->block_outer)
    if (b->block_prev != nullptr)
      return b->block_prev->block_kind >= block_kind_forall && b->block_prev->block_kind <= block_kind_box;
  return false;
}

void process_loop(block_record* loop) {
  if (block_under_directive(loop)) return;
  const std::uint32_t f = loop->feature_flags;
  const int32_t hli = level_of(f, feature_hli_levels, feature_hli_shift);
  if ((f & feature_scalaropt_1) == 0 || hli < 1) return;
  if ((loop->block_flags & block_flag_entered_from_outside) != 0) return;
  if (loop->block_first == nullptr || loop->block_last == nullptr) return;
  for (const statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (deeper_than(s->stmt_expression, deepest_tree)) return;
    if (s == loop->block_last) break;
  }
  cf_loop lp;
  lp.loop = loop;
  lp.hli = hli;
  lp.roundoff = (f & feature_roundoff_1) != 0;
  lp.follows_parallel = follows_parallel(loop);
  lp.symbols_at_start = sym_count();
  exit_scan(lp);
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    // In inline/IPA mode the statements of an expanded routine are left alone.
    if (switch_block.inline_ipa_mode != 0 && (s->stmt_flags & stmt_flag_expanded) != 0) return;
    if (s == loop->block_last) break;
  }
  lp.modified = adt_new_kind_0_1();
  lp.exposed = adt_new_kind_0_1();
  lp.conservative_calls = (loop->block_flags2 & block_flag2_option13) == 0;
  pointer_lists(lp);
  analysis an{lp};
  std::vector<statement_record*> range;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) {
      range.push_back(s);
      thread_parents(s->stmt_expression, nullptr);
    }
    if (s == loop->block_last) break;
  }
  for (statement_record* s : range) an.expose(s->stmt_expression, false);
  for (statement_record* s : range) {
    an.io = stmt_kind_is_io(s->type_of_statement);
    an.read_walk(s->stmt_expression);
  }
  an.io = false;
  // Enclosing reduction and recurrence loops would need the temporaries expanded over them.
  bool sticky = false;
  for (block_record* b = loop->block_outer; b != nullptr && b->block_kind != block_kind_unit; b = b->block_outer) {
    if (b->block_kind == block_kind_reduction || b->block_kind == block_kind_recurrence) sticky = true;
    if (sticky && b->block_kind >= block_kind_forall && b->block_kind <= block_kind_recurrence) lp.expansion.push_back(b);
  }
  // Control context and classification.
  int32_t depth = 0;
  std::uint32_t branch_bits = 0;
  for (statement_record* s : range) {
    const int32_t k = s->type_of_statement;
    const bool opener = k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
                        k == stmt_kind_where_block;
    if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
        k == stmt_kind_end_where) {
      if (depth > 0 && --depth == 0) an.context &= ~0x40u;
    }
    const std::uint32_t inner = inside_zero_trip_loop(s->block, loop) && s != loop->block_first ? 0x80u : 0u;
    an.context = (an.context & 0x40u) | branch_bits | inner;
    if (k == stmt_kind_computed_goto || k == stmt_kind_assigned_goto || k == stmt_kind_assigned_goto_list ||
        (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2)) {
      branch_bits |= 1u << (k == stmt_kind_computed_goto ? 0 : k <= stmt_kind_assigned_goto_list ? k - 9 : k - 11);
      continue;
    }
    if (k == stmt_kind_send_sync || k == stmt_kind_wait_sync || k == stmt_kind_target) continue;
    an.classify(s, s->stmt_expression, nullptr, 2);
    if (opener) {
      ++depth;
      an.context |= 0x40u;
    }
    // An ELSE IF's condition and the parts after it run conditionally too.
  }
  codefloat_hoist_loop(lp);
  for (cf_candidate& c : lp.cands) expr_dispose(c.saved);
}

// Visits the loops of the sibling chain and below, inner loops first. A region not to be optimized
// is not entered; its calls count for the loop around it through that loop's own walks.
void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if ((b->block_flags2 & block_flag2_not_optimized) == 0) {
      walk_blocks(b->block_inner);
      if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) {
        Lqqmrk();
        process_loop(b);
        // The loop's trees go with its mark; their records go back to the phase's registries.
        st.tree_nodes.reset();
        st.name_dep_nodes.reset();
        heap_release();
      }
    }
  }
}

// A variable's marks from its record and the pointer analysis.
std::uint32_t classify_symbol(int32_t s) {
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != 15) return 0;
  const int32_t level = st.alias_level;
  std::uint32_t m = 0;
  if (r->flags & flag_formal_parameter) m |= cf_external;
  if (sym_is_static_storage(s) || r->level == 0) m |= cf_persistent;
  const c_type_node* ct = ctype_of_symbol(s, true);
  // Only a variable of pointer type holds an address.
  if (ptr_symbol_in_address_valued_list(s) && ct != nullptr && ct->kind == ctype_pointer) {
    if (ctype_is_volatile(ct, true)) return m | cf_pointer | cf_aliased | cf_volatile;
    if (level < 4 && (!(m & cf_external) || level < 2)) m |= cf_pointer;
  }
  if (r->flags & flag_volatile) return m | cf_aliased | cf_volatile;
  if (r->shape == shape_array && (m & cf_external) && (r->cflags & cflag_restrict) == 0 && level < 2)
    return m | cf_aliased;
  if (ptr_symbol_is_address_taken(s) && level < 4) m |= cf_address_taken;
  return m;
}

// A new phase: every symbol's marks are made again when first asked about.
void classify_symbols() {
  st.upper = sym_count();
  st.on_list.clear();
  st.alias_level = ptr_alias_level();
  if (++st.stamp == 0) {
    std::fill(st.marks_stamp.begin(), st.marks_stamp.end(), 0);
    st.stamp = 1;
  }
}

}  // namespace

std::uint32_t cf_symbol_marks(int32_t s) { return s >= 1 && s <= st.upper ? marks_of(s) : 0; }

expression_node* cf_outermost(expression_node* node) {
  expression_node* n = node;
  for (expression_node* p = parent_of(n); p != nullptr; n = p, p = parent_of(p)) {
    if (p->type_of_operation == op_member) continue;
    if (p->type_of_operation == op_subscript && p->left_node() == n) continue;
    break;
  }
  return n;
}

bool cf_divides_by_zero(const expression_node* divisor) {
  int32_t v = 1;
  return divisor != nullptr && type_is_integer(divisor->type) && expr_constant_value(divisor, v, 0x7ffff) && v == 0;
}

bool cf_may_fault(const expression_node* e, bool& through_pointer) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  bool fault = false;
  if ((op == op_divide || op == op_mod) && e->right_node() != nullptr) {
    int32_t v = 0;
    const expression_node* d = e->right_node();
    const symbol_record* r = is_ref(d) ? symbol(d->right_value()) : nullptr;
    if (!(d->type_of_operation == op_constant || (r != nullptr && (r->flags & flag_value_known) != 0) ||
          (expr_constant_value(d, v, 0x7ffff) && v != 0)))
      fault = true;
    // A divisor known to be 0 (a routine's formal given 0 by inlining) traps wherever it is reached.
    if (cf_divides_by_zero(d)) fault = true;
  }
  if (op == op_deref || (op == op_subscript && expr_is_pointer_subscript(e))) fault = through_pointer = true;
  if (op == op_subscript && !fault) {
    std::function<bool(const expression_node*)> has_var = [&](const expression_node* x) -> bool {
      if (x == nullptr) return false;
      if (is_ref(x)) {
        const symbol_record* r = symbol(x->right_value());
        return r == nullptr || r->symbol_class != 16;
      }
      bool any = false;
      if (op_has_left(x->type_of_operation)) any = any || has_var(x->left_node());
      if (op_has_right(x->type_of_operation)) any = any || has_var(x->right_node());
      return any;
    };
    if (has_var(e->right_node())) fault = true;
    // A constant index outside the array's declared extent reads past the object: only a loop
    // that runs may do that.
    const c_type_node* base = ctype_of_expression_shared(e->left_node());
    int32_t v = 0;
    if (!fault && base != nullptr && base->kind == ctype_array && base->tag_or_count > 0 &&
        expr_constant_value(e->right_node(), v, 0x7ffff) && (v < 0 || v >= base->tag_or_count))
      fault = true;
  }
  bool inner = false;
  if (op_has_left(op)) inner = cf_may_fault(e->left_node(), through_pointer) || inner;
  if (op_has_right(op)) inner = cf_may_fault(e->right_node(), through_pointer) || inner;
  return fault || inner;
}

void codefloat_strided_fill(std::intptr_t* base, int32_t count, int32_t stride, std::intptr_t value) {
  for (int32_t i = 0; i < count; ++i) base[static_cast<std::ptrdiff_t>(i) * stride] = value;
}

void codefloat_phase() {
  if (sym_count() < 1) return;
  Lqqmrk();
  st.tree_nodes.register_type(cs("CF.tree nodes"), 100);
  st.name_dep_nodes.register_type(cs("CF.name dep nodes"), 100);
  block_sets_module_init();
  global_utilities_module_init();
  if (!ptr_initialised()) ptr_module_init();
  classify_symbols();
  sym_new_generation(0, 0, 0);
  const bool started_containers = !adt_initialised();
  if (started_containers) adt_module_init();
  temputil_module_init();
  temp_pool_init();
  if (!looplist_initialised()) looplist_init();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    clear_scratch0(s->stmt_expression);
  stmt_walk_assignment_targets(op_ref_use);
  walk_blocks(current_unit_globals.root_block);
  stmt_walk_assignment_targets(op_ref_def);
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    clear_scratch0(s->stmt_expression);
  looplist_clear_initialised();
  temputil_clear_initialised();
  temp_pool_clear_initialised();
  if (started_containers) adt_module_reset();
  st.upper = 0;  // the marks rows stay for the next unit
  st.on_list.clear();
  st.tree_nodes.deregister();
  st.name_dep_nodes.deregister();
  heap_release();
}

}  // namespace lor
