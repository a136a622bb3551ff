// Memory-management reference data (see the header).
#include "loops/memory_management_data.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

#include "dependence/graph_build.hpp"
#include "foundation/abstract_data.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "loops/perfect_nesting.hpp"
#include "options/option_resolution.hpp"
#include "parallel/expr_simplified.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// One reduction statement. scalar holds the target's symbol, or 0 for a subscripted target;
// reduced is the record of the operand that repeats the target, and others chains the statement's
// remaining records through next_in_reduction. loop_counts reads both to tell along which loops
// the statement reduces.
struct mem_reduction {
  const statement_record* stmt = nullptr;
  expression_node* reduction_ref = nullptr;
  mem_reference* reduced = nullptr;
  int32_t scalar = 0;
  mem_reference* others = nullptr;
};

struct memdata_private {
  memdata_state pub;
  // A deque, because order, the maps and the chains hold plain pointers to the records, and adding
  // at the end of a deque leaves its elements where they are. The expansions need the same.
  std::deque<mem_reference> references;
  std::vector<mem_reference*> order;
  std::deque<mem_expansion_data> expansions;
  std::vector<mem_reduction> reductions;
  // Points into the reductions vector, which may move its elements when it grows, so it is taken
  // afresh for each statement and cleared after it.
  mem_reduction* current = nullptr;  // the reduction of the statement being collected
  // From index symbol to loop number; filled by memdata_setup before the first subscript is
  // scanned.
  sparse_assoc_type* loop_lookup = nullptr;
  // From symbol to the chain of its references that differ from one another; repeats go to
  // duplicate_list, so the counts see each distinct reference once.
  sparse_assoc_type* reference_list = nullptr;
  sparse_assoc_type* duplicate_list = nullptr;
  // Outlives memdata_setup, unlike the other three maps, because memdata_long_index_loops still
  // asks for expansion data; memdata_teardown drops it.
  sparse_assoc_type* expansion_map = nullptr;
};
memdata_private md;
memdata_state& ps = md.pub;

// A failure is sticky: the walks test the flag and stop, and only memdata_reset_loops or a new
// module state sets it back.
void fail() { ps.mem_data_collection_successful = false; }

// An absent map and an absent key both give nil, so a lookup after the map was dropped finds
// nothing.
template <class T> T* map_get(const sparse_assoc_type* map, int32_t key) {
  std::intptr_t v = 0;
  return map != nullptr && sparse_assoc_find(key, map, v) ? reinterpret_cast<T*>(v) : nullptr;
}
void map_set(sparse_assoc_type* map, int32_t key, const void* value) {
  // The old entry goes first, so a key carries one value; the callers link the old chain head
  // behind the new record before they come here.
  sparse_assoc_remove(key, map);
  sparse_assoc_add(key, map, reinterpret_cast<std::intptr_t>(value));
}
void make_map(sparse_assoc_type*& map, const char* name) {
  if (map == nullptr) sparse_assoc_create(map, cs(name), mem_max_loops, 0, true, 0);
}
void drop_map(sparse_assoc_type*& map) {
  if (map != nullptr) sparse_assoc_destroy(map);
  map = nullptr;
}

bool is_ref(const expression_node* e) { return e != nullptr && op_is_reference(e->type_of_operation); }
// Of a substituted pair only the right side counts, here and in the walks that collect references.
expression_node* strip76(expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_substituted_pair) e = e->right_node();
  return e;
}

// --- References. ---

// The base reference under members, dereferences, parentheses and subscripts (nil when the walk
// meets another operator); count receives the subscripts passed.
const expression_node* reference_base(const expression_node* e, int32_t& count) {
  count = 0;
  while (e != nullptr && !is_ref(e)) {
    const int32_t o = e->type_of_operation;
    if (o == op_subscript) ++count;
    // For a[i][j] the walk passes the subscript j, then i, and ends at a with count 2.
    e = o == op_member || o == op_subscript ? e->left_node()
        : (o == op_deref || o == op_paren) ? e->right_node() : nullptr;
  }
  return e;
}

mem_reference* new_reference(expression_node* e) {
  md.references.emplace_back();
  mem_reference* r = &md.references.back();
  r->expression = e;
  md.order.push_back(r);
  return r;
}

// Enters the record in the maps (or as the statement's reduced record).
void enter_reference(mem_reference* r, bool may_be_reduced) {
  // The operand that repeats the target is recognised by its node, not by its form. It stays out
  // of both lists, so it adds nothing to the vector, stride or missing counts.
  if (md.current != nullptr && may_be_reduced && md.current->reduction_ref == r->expression) {
    md.current->reduced = r;
    return;
  }
  mem_reference* chain = map_get<mem_reference>(md.reference_list, r->symbol);
  bool duplicate = false;
  // The chain in reference_list holds only distinct references, so one exact match is enough to
  // make the new record a duplicate.
  for (mem_reference* x = chain; x != nullptr && !duplicate; x = x->next_same_symbol) {
    int32_t position = 0;
    duplicate = memdata_compare_references(x->expression, r->expression, position, 0, false);
  }
  sparse_assoc_type* map = duplicate ? md.duplicate_list : md.reference_list;
  r->next_same_symbol = map_get<mem_reference>(map, r->symbol);
  map_set(map, r->symbol, r);
  if (md.current != nullptr) {
    r->next_in_reduction = md.current->others;
    md.current->others = r;
  }
}

// Declared ahead because a subscript may itself hold an array reference: scan_subscript and
// array_reference call each other.
void scan_subscript(mem_reference* r, expression_node* s, expression_node* node, int32_t p, bool unit_path);

mem_reference* array_reference(expression_node* e) {
  int32_t count = 0;
  const expression_node* x = reference_base(e, count);
  if (x == nullptr) {
    fail();
    return nullptr;
  }
  mem_reference* r = new_reference(e);
  r->symbol = x->right_value();
  r->subscripts = count;
  // Entered before its subscripts are scanned, so for a[b[i]] the record of a precedes that of b;
  // the index data is filled in later through the same pointer.
  enter_reference(r, true);
  // Here position 1 is the subscript applied last: in a[i][j] j has position 1 and i position 2.
  // memdata_compare_references and memdata_extract_subscript number the other way round, with j at
  // 2.
  int32_t p = 1;
  for (expression_node* y = e; y != nullptr && ps.mem_data_collection_successful;) {
    const int32_t o = y->type_of_operation;
    if (o == op_member) {
      y = y->left_node();
    } else if (o == op_deref || o == op_paren) {
      y = y->right_node();
    } else if (o == op_subscript) {
      scan_subscript(r, y->right_node(), y->right_node(), p++, true);
      y = y->left_node();
    } else {
      break;
    }
  }
  return r;
}

// The constant offset c of a subscript i + c, c + i or i - c (c given back negated for the last).
bool constant_offset(const expression_node* s, int32_t& offset) {
  // Works on a simplified copy, which is disposed of at the end, so the statement's own expression
  // is untouched.
  expression_node* held = expr_copy(strip76(const_cast<expression_node*>(s)));
  expression_node* e = expr_take_simplified(held);
  bool found = false;
  int32_t c = 0;
  if (e != nullptr && (e->type_of_operation == op_add || e->type_of_operation == op_subtract)) {
    const expression_node* l = strip76(e->left_node());
    const expression_node* r = strip76(e->right_node());
    auto index_like = [](const expression_node* n) {
      return n != nullptr && (is_ref(n) || n->type_of_operation == op_loop_index);
    };
    // i + 3 gives 3, i - 3 gives -3 and 3 + i gives 3. 3 - i and 2 * i + 1 are refused, and offset
    // is then left as it was.
    if (index_like(l) && expr_constant_value(r, c, 0)) {
      offset = e->type_of_operation == op_add ? c : -c;
      found = true;
    } else if (e->type_of_operation == op_add && index_like(r) && expr_constant_value(l, c, 0)) {
      offset = c;
      found = true;
    }
  }
  expr_dispose(e);
  return found;
}

void found_loop(mem_reference* r, int32_t k, expression_node* s, expression_node* node, int32_t p, bool unit_path) {
  mem_index_info& info = r->index_info[k];
  if (p == 1) {
    // The subscript is the bare index, so the stride is 1 and the offset 0 without further tests.
    if (node == s) {
      info.sub1_unit_stride = true;
      r->sub1_has_const_offset = true;
      r->offset = 0;
      r->offset_loop = k;
    } else {
      // A second occurrence of the same index, as in i + i, takes unit stride away again, since
      // the index then advances the subscript by more than one step.
      info.sub1_unit_stride = info.in_sub1 ? false : unit_path;
      int32_t offset = 0;
      r->sub1_has_const_offset = constant_offset(s, offset);
      r->offset = r->sub1_has_const_offset ? offset : 0;
      // offset_loop ties the offset to its loop, so group_cache_lines does not put a[i + 1] and
      // a[j + 1] on one line.
      if (r->sub1_has_const_offset) r->offset_loop = k;
    }
    info.in_sub1 = true;
  } else {
    info.in_other_sub = true;
  }
  // Keeps the smallest position the index occurs at; has_index takes a value of 11 or more as no
  // occurrence.
  if (p < info.first_sub_occur) info.first_sub_occur = p;
}

void scan_subscript(mem_reference* r, expression_node* s, expression_node* node, int32_t p, bool unit_path) {
  // s remains the whole subscript during the descent while node moves down; found_loop needs both
  // to tell a bare index from one inside an expression.
  if (node == nullptr || !ps.mem_data_collection_successful) return;
  const int32_t o = node->type_of_operation;
  if (is_ref(node)) {
    std::intptr_t k = 0;
    // A scalar that is no loop index of the nest is passed over here and gets no record.
    if (sparse_assoc_find(node->right_value(), md.loop_lookup, k)) found_loop(r, static_cast<int32_t>(k), s, node, p, unit_path);
    return;
  }
  if (o == op_loop_index) {
    const int32_t k = memdata_loop_of_block(node->left_block());
    if (k > 0) {
      r->index_info[k].current_iter = true;
      found_loop(r, k, s, node, p, unit_path);
    }
    return;
  }
  if (o == op_subscript) {
    // An index inside another array's subscript, as in a[b[i]], gives b a record of its own and
    // marks loop i as used by a at this position, but never as unit stride.
    mem_reference* inner = array_reference(node);
    if (inner == nullptr) return;
    for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k) {
      const mem_index_info& in = inner->index_info[k];
      mem_index_info& out = r->index_info[k];
      if (in.in_sub1 || in.in_other_sub) {
        (p == 1 ? out.in_sub1 : out.in_other_sub) = true;
        if (p < out.first_sub_occur) out.first_sub_occur = p;
      }
      out.current_iter = in.current_iter;
    }
    return;
  }
  // Sums, differences and parentheses keep the step of the index at one element either way, so 3 -
  // i still has unit stride; a product such as 2 * i ends the unit path.
  const bool keeps = o == op_add || o == op_subtract || o == op_paren;
  if (op_has_left(o) && o != op_substituted_pair) scan_subscript(r, s, node->left_node(), p, unit_path && keeps);
  if (op_has_right(o)) scan_subscript(r, s, node->right_node(), p, unit_path && (keeps || o == op_substituted_pair));
}

void scalar_reference(expression_node* e) {
  const int32_t sym = e->right_value();
  mem_expansion_data* data = map_get<mem_expansion_data>(md.expansion_map, sym);
  if (data == nullptr) {
    md.expansions.emplace_back();
    data = &md.expansions.back();
    map_set(md.expansion_map, sym, data);
  }
  // The properties are asked for again until the scalar has its first record; from then on the
  // answers stand.
  if (!data->first_entered) {
    data->ED_atleast_one_dim_expanded = false;
    for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k) {
      data->local[k] = switch_block.assertions_on != 0 && asksym_has_property(sym, ps.loops[k].mem_loop_block_number);
      data->ED_atleast_one_dim_expanded |= data->local[k];
    }
  }
  // An ordinary scalar gets no record. Only one that is local to some loop of the nest is treated
  // as the array it would be expanded to.
  if (!data->ED_atleast_one_dim_expanded) return;
  mem_reference* r = new_reference(e);
  r->symbol = sym;
  r->sub1_has_const_offset = true;
  r->offset = 1;
  // Each loop the scalar is local in becomes one subscript, innermost first. A scalar local in
  // loops 1 and 3 gets subscripts 2, with loop 3 at position 1 and loop 1 at position 2.
  bool innermost = true;
  for (int32_t k = ps.mem_number_of_loops; k >= 1; --k) {
    if (!data->local[k]) continue;
    mem_index_info& info = r->index_info[k];
    info.sub1_unit_stride = info.current_iter = true;
    info.first_sub_occur = ++r->subscripts;
    (innermost ? info.in_sub1 : info.in_other_sub) = true;
    if (innermost) r->offset_loop = k;
    innermost = false;
  }
  if (md.current != nullptr && md.current->reduction_ref == e) {
    md.current->reduced = r;
    return;
  }
  // All uses of one scalar name the same place, so the first goes to reference_list and the rest
  // are duplicates without a comparison.
  sparse_assoc_type* map = data->first_entered ? md.duplicate_list : md.reference_list;
  data->first_entered = true;
  r->next_same_symbol = map_get<mem_reference>(map, sym);
  map_set(map, sym, r);
  if (md.current != nullptr) {
    r->next_in_reduction = md.current->others;
    md.current->others = r;
  }
}

bool generic_in(int32_t code, std::initializer_list<int32_t> codes) {
  // The code is first mapped to its generic one, so the lists name generic codes and cover their
  // specific forms.
  const int32_t g = intrinsic_generic_code(code);
  for (int32_t c : codes)
    if (g == c) return true;
  return false;
}

void collect_references(expression_node* e) {
  if (e == nullptr || !ps.mem_data_collection_successful) return;
  const int32_t o = e->type_of_operation;
  switch (o) {
    // A bare dereference or a call ends the collection for the whole nest. A dereference below a
    // subscript, as in (*p)[i], does not come here, since op_subscript hands the whole reference
    // to array_reference.
    case op_intrinsic_name: case op_deref: case op_substring: case op_call: case op_argument_holder:
    case op_subroutine_call: case op_function_call: case op_intrinsic_call2:
      fail();
      return;
    case op_subscript: array_reference(e); return;
    case op_intrinsic_call: {
      const int32_t code = e->left_value();
      std::uint32_t flags = 0;
      intrinsic_flags(code, flags);
      if (!generic_in(code, {28, 30, 464, 466, 474, 476, 520, 638}) && (flags & 0xb0000u) != 0x80000u) {
        fail();
        return;
      }
      // Only the arguments are walked; the intrinsic itself is no memory reference.
      collect_references(e->right_node());
      return;
    }
    default: break;
  }
  if (is_ref(e)) {
    scalar_reference(e);
    return;
  }
  if (o == op_reflexive_assign || o == op_a_reduction) ps.special_operator = true;
  if (op_has_left(o) && o != op_substituted_pair) collect_references(e->left_node());
  if (op_has_right(o)) collect_references(e->right_node());
}

// --- Counts. ---

bool has_index(const mem_reference* r, int32_t k) { return r->index_info[k].first_sub_occur < 11; }

template <class Visit> void each_first_occurrence(Visit&& visit) {
  // The chains are gathered before the first visit, so the visits run outside the map's iteration;
  // loop_counts looks up the same map during a visit.
  std::vector<std::pair<int32_t, mem_reference*>> chains;
  int32_t key = 0;
  sparse_assoc_iter_start(md.reference_list);
  for (std::intptr_t v = sparse_assoc_iter_next(md.reference_list, key); v != 0;
       v = sparse_assoc_iter_next(md.reference_list, key))
    chains.emplace_back(key, reinterpret_cast<mem_reference*>(v));
  for (auto& [symbol, chain] : chains) visit(symbol, chain);
}

void group_cache_lines() {
  int32_t group = 0;
  each_first_occurrence([&](int32_t, mem_reference* chain) {
    for (mem_reference* r = chain; r != nullptr; r = r->next_same_symbol) {
      // Without a constant offset nothing is known about neighbours, so the reference forms a
      // group of its own.
      if (!r->sub1_has_const_offset) {
        r->group_number = ++group;
        continue;
      }
      if (r->group_number != 0) continue;
      std::vector<mem_reference*> line{r};
      // Looking further along the chain is enough: an earlier member of the same line would
      // already have given r its group number.
      for (mem_reference* x = r->next_same_symbol; x != nullptr; x = x->next_same_symbol) {
        int32_t position = 0;
        // The offsets lie in the subscript applied last (the reference's position 1): that one is
        // the position the comparison ignores.
        if (x->sub1_has_const_offset && x->group_number == 0 && x->offset_loop == r->offset_loop &&
            memdata_compare_references(r->expression, x->expression, position, r->subscripts, false))
          line.push_back(x);
      }
      std::stable_sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
      int32_t open = 0;
      for (std::size_t n = 0; n < line.size(); ++n) {
        // A new group opens once the offset is a full line beyond the group's first. With 8
        // elements per line, offsets 0, 1 and 9 get groups 1, -1 and 2. The negative sign marks a
        // follower, which the vector and stride counts skip.
        if (n == 0 || line[n]->offset >= open + ps.elements_per_line) {
          line[n]->group_number = ++group;
          open = line[n]->offset;
        } else {
          line[n]->group_number = -group;
        }
      }
    }
  });
}

// References to these symbols are left out of the vector, stride and depth counts, but loop_counts
// can still count them as missing an index.
bool excluded_symbol(int32_t symbol) {
  const mem_expansion_data* d = memdata_expansion_of(symbol);
  return (sym_fetch(symbol)->flags & flag_expansion) != 0 || (d != nullptr && d->ED_atleast_one_dim_expanded);
}

void reuse_distances(int32_t k) {
  std::vector<char> seen(static_cast<std::size_t>(sym_count()) + 1, 0);
  for (const expression_node* v : ps.loops[k].mem_vector_ref_list) {
    const mem_reference* owner = nullptr;
    for (const mem_reference* r : md.order)
      if (r->expression == v) owner = r;
    // Each symbol is handled once per loop, however many of its references are in the vector list,
    // because the pair loops below already cover its whole chain.
    if (owner == nullptr || seen[owner->symbol] != 0) continue;
    seen[owner->symbol] = 1;
    for (mem_reference* r = map_get<mem_reference>(md.reference_list, owner->symbol); r != nullptr; r = r->next_same_symbol)
      for (mem_reference* s = r->next_same_symbol; s != nullptr; s = s->next_same_symbol) {
        if (s->subscripts != r->subscripts || r->subscripts == 0) continue;
        int32_t d = 0;
        // The comparison leaves in d the position of the first difference, seen from the subscript
        // applied last. Equal references have no distance, and d stays 0 if no subscript was
        // reached.
        if (memdata_compare_references(r->expression, s->expression, d, 0, false) || d < 1) continue;
        expression_node* a = memdata_extract_subscript(r->expression, r->subscripts, d);
        expression_node* b = memdata_extract_subscript(s->expression, s->subscripts, d);
        int32_t ignored = 0;
        // The differing subscript must use this loop's index, and the second comparison, which
        // ignores position d, makes sure it is the only difference.
        if (!expr_mentions_symbol(a, ps.loops[k].mem_loop_index_symbol, ps.loops[k].mem_loop_block_number) ||
            !memdata_compare_references(r->expression, s->expression, ignored, d, false))
          continue;
        // For a[i + 2] and a[i] the difference is 2. It is built from copies because the extracted
        // subscripts still belong to the statement, and the largest absolute value is kept.
        expression_node* held = expr_make_op(expr_copy(a), op_subtract, expr_copy(b));
        expression_node* diff = expr_take_simplified(held);
        int32_t c = 0;
        if (expr_constant_value(diff, c, 0) && std::abs(c) > ps.loops[k].mem_max_temporal_reuse_distance)
          ps.loops[k].mem_max_temporal_reuse_distance = std::abs(c);
        expr_dispose(diff);
      }
  }
}

void loop_counts() {
  const int32_t n = ps.mem_number_of_loops;
  for (mem_reduction& red : md.reductions) {
    // A subscripted reduction must have met its own operand during the collection; otherwise the
    // tests on red.reduced below would have nothing to read.
    if (red.scalar == 0 && red.reduced == nullptr) ir_internal_error("reduction reference not found.");
    for (int32_t k = 1; k <= n; ++k) {
      // A statement reduces along loop k when its target does not use k but another reference of
      // the statement does: c[i] = c[i] + a[i][j] counts for j and not for i.
      if (red.scalar == 0 && has_index(red.reduced, k)) continue;
      bool counts = false;
      for (const mem_reference* o = red.others; o != nullptr && !counts; o = o->next_in_reduction) {
        const mem_expansion_data* d = memdata_expansion_of(o->symbol);
        counts = has_index(o, k) || (o->subscripts == 0 && d != nullptr && d->local[k]);
      }
      if (!counts) continue;
      ++ps.loops[k].mem_reductions;
      ps.loops[k].mem_reduction_statement_list.push_back(const_cast<statement_record*>(red.stmt));
    }
  }
  each_first_occurrence([&](int32_t symbol, mem_reference* chain) {
    const bool excluded = excluded_symbol(symbol);
    for (mem_reference* r = chain; r != nullptr; r = r->next_same_symbol)
      for (int32_t k = 1; k <= n; ++k) {
        mem_loop_counts& lc = ps.loops[k];
        const mem_index_info& info = r->index_info[k];
        // Followers of a cache-line group have a negative number and are not counted again. When
        // grouping was skipped the numbers are 0, and each distinct reference counts.
        if (!excluded && (info.in_sub1 || info.in_other_sub) && r->group_number >= 0) {
          ++lc.mem_vectors;
          lc.mem_vector_ref_list.push_back(r->expression);
        }
        // Needs at least two subscripts and the index in the last-applied one alone: a[j][i]
        // counts for i, while a[i] counts as a vector only.
        if (!excluded && info.in_sub1 && info.sub1_unit_stride && !info.in_other_sub && r->subscripts >= 2 &&
            r->group_number >= 0) {
          ++lc.mem_stride_1_refs;
          lc.mem_stride_1_ref_list.push_back(r->expression);
        }
        // A reference without index k counts as missing it unless two things hold together:
        // another distinct reference to the symbol may name the same element, and some occurrence
        // of the symbol has a base of kind op_ref_def or op_ref_read.
        if (!has_index(r, k)) {
          bool matched = false, indirect = false;
          for (sparse_assoc_type* map : {md.duplicate_list, md.reference_list})
            for (mem_reference* x = map_get<mem_reference>(map, symbol); x != nullptr && !(matched && indirect);
                 x = x->next_same_symbol) {
              const expression_node* base = expr_base_variable_node(x->expression, false);
              // The last argument lets differing subscripts pass as possibly equal, unless they
              // are shown to differ and the outermost block's flag permits using that.
              int32_t position = 0;
              if (base == nullptr || (x != r && map == md.reference_list &&
                                      memdata_compare_references(x->expression, r->expression, position, 0, true)))
                matched = true;
              if (base == nullptr || base->type_of_operation == op_ref_def || base->type_of_operation == op_ref_read)
                indirect = true;
            }
          if (!(matched && indirect)) {
            ++lc.mem_missing_index_refs;
            lc.mem_missing_index_ref_list.push_back(r->expression);
          }
        }
        if (!excluded && has_index(r, k) && info.first_sub_occur > lc.mem_max_deepest)
          lc.mem_max_deepest = info.first_sub_occur;
      }
  });
  // Comes last because the distances start from the vector lists filled above.
  for (int32_t k = 1; k <= n; ++k) reuse_distances(k);
}

void dependences() {
  bool built = false;
  block_record* outer = ps.outermost;
  dep_build_graph(built, outer, true, true, true, false, false, false, false, true, false, false, true, false, false,
                  false, nullptr, true);
  // If no graph is built, the directions keep their reset value and the collection still counts as
  // successful.
  if (built) {
    // In the version under the C data analysis' disjointness test the graph holds no arc between
    // two different tested items (arc creation leaves them out).
    std::array<int32_t, mem_max_loops + 1> directions{};
    block_record* b = outer;
    for (int32_t k = 1; k <= ps.mem_number_of_loops && b != nullptr; ++k, b = b->block_inner)
      directions[k] = dep_loop_composite_direction(b);
    memdata_apply_directions(directions);
  }
  dep_free_graph();  // which also resets the modules the build started
}

// Sorts loop numbers by falling count: each round puts the smallest of places 1 to m at place m.
// The order is not stable: counts 3, 5, 3 for loops 1 to 3 give 2, 3, 1, so callers that care
// about ties must settle them, as memorder_best_stride_1 does.
void rank(int32_t which, int32_t mem_loop_counts::*field) {
  std::array<int32_t, mem_max_loops + 1>& perm = ps.rankings[which];
  const int32_t n = ps.mem_number_of_loops;
  for (int32_t k = 1; k <= n; ++k) perm[k] = k;
  for (int32_t m = n; m >= 2; --m) {
    int32_t at = 1;
    for (int32_t p = 2; p <= m; ++p)
      if (ps.loops[perm[p]].*field < ps.loops[perm[at]].*field) at = p;
    std::swap(perm[at], perm[m]);
  }
}

}  // namespace

const memdata_state& memdata() { return ps; }
const std::vector<mem_reference*>& memdata_references() { return md.order; }
const mem_expansion_data* memdata_expansion_of(int32_t symbol) {
  return map_get<mem_expansion_data>(md.expansion_map, symbol);
}

// Frees what an earlier nest left, so pointers taken from memdata_references or
// memdata_expansion_of before this call are no longer valid.
void memdata_module_init() {
  drop_map(md.loop_lookup);
  drop_map(md.reference_list);
  drop_map(md.duplicate_list);
  drop_map(md.expansion_map);
  md.references.clear();
  md.order.clear();
  md.expansions.clear();
  md.reductions.clear();
  md.current = nullptr;
  ps = memdata_state{};
  ps.initialised = true;
}
bool memdata_initialised() { return ps.initialised; }
void memdata_clear_initialised() { ps.initialised = false; }

// Also sets the success flag back to true, so it has to run before the first step that can fail.
void memdata_reset_loops() {
  for (mem_loop_counts& l : ps.loops) l = mem_loop_counts{};
  ps.mem_number_of_loops = 0;
  ps.mem_number_of_statements = 0;
  ps.all_equal = true;
  ps.mem_data_collection_successful = true;
}

// Collects one nest in a fixed order: loops, then statements and their references, then cache-line
// groups, counts and directions. innermost must lie inside outermost or be the same block, since
// the climb goes from it through block_outer. A call is closed by memdata_teardown, which frees
// the expansion map.
bool memdata_setup(block_record* outermost, block_record* innermost, bool with_directions) {
  if (!adt_initialised()) ir_internal_error("Please allocate abstract_data_structures.");
  memdata_module_init();
  ps.outermost = outermost;
  memdata_reset_loops();
  // Offsets are counted in elements of 4, so a line size of 32 gives 8. Sizes below 8 give 1,
  // which turns the grouping off.
  ps.elements_per_line = std::max(1, option_cells.int_value[resolution_cells::int_cacheline] / 4);
  make_map(md.loop_lookup, "Loop Lookup");
  make_map(md.reference_list, "Reference List");
  make_map(md.duplicate_list, "Duplicate Reference List");
  make_map(md.expansion_map, "Expansion Data");
  int32_t n = 0;
  for (block_record* b = innermost; b != nullptr; b = b == outermost ? nullptr : b->block_outer)
    if (b->block_kind != block_kind_box) ++n;
  // Tested before the loop table is filled, because it has no room beyond mem_max_loops.
  if (n > mem_max_loops) fail();
  ps.mem_number_of_loops = ps.mem_data_collection_successful ? n : 0;
  // The climb goes outwards, so numbers are given from n down and loop 1 ends up outermost.
  int32_t k = n;
  for (block_record* b = innermost; b != nullptr && ps.mem_data_collection_successful;
       b = b == outermost ? nullptr : b->block_outer) {
    if (b->block_kind == block_kind_box) continue;
    mem_loop_counts& lc = ps.loops[k];
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(b->block_first, index, initial, limit, step);
    lc.mem_loop_block_number = b;
    lc.mem_loop_index_symbol = index;
    int32_t v = 1;
    // A missing step means 1; a step that is not constant is recorded as 0.
    lc.mem_loop_increment = step == nullptr ? 1 : expr_constant_value(step, v, 0) ? v : 0;
    const int32_t type = index > 0 ? sym_fetch(index)->type : 0;
    // Only an index with a type code from type_integer_default to type_long_long is accepted;
    // anything else gives up the nest.
    if (type < type_integer_default || type > type_long_long) {
      fail();
      break;
    }
    int32_t trips = 0;
    // A trip count that cannot be computed leaves the initial value in place, which
    // memdata_long_index_loops tests as negative.
    if (do_trip_count(initial, limit, step, trips)) lc.mem_block_trip_count = trips;
    switch (b->block_kind) {
      case block_kind_wrapped_loop: lc.mem_type_of_block = mem_block_serial; break;
      case block_kind_forall: lc.mem_type_of_block = mem_block_vector; break;
      case block_kind_doall: lc.mem_type_of_block = mem_block_concur; break;
      case block_kind_doall_group: lc.mem_type_of_block = mem_block_con_vec; break;
      default: ir_internal_error("Unexpected block type.");
    }
    sparse_assoc_add(index, md.loop_lookup, k);
    --k;
  }
  if (ps.mem_data_collection_successful) {
    statement_record* first = innermost->block_first->lexical_succ;
    if (first == innermost->block_last) ir_internal_error("Inner loop is unexpectedly empty.");
    // Only the statements of the innermost block are read, between its first and last statement.
    for (statement_record* s = first; s != nullptr && s != innermost->block_last && ps.mem_data_collection_successful;
         s = s->lexical_succ) {
      const int32_t kind = s->type_of_statement;
      if (kind >= stmt_kind_first_nonexecutable || s->stmt_expression == nullptr) continue;
      auto in = [kind](std::initializer_list<int32_t> kinds) {
        for (int32_t x : kinds)
          if (x == kind) return true;
        return false;
      };
      if (!in({stmt_kind_assignment, stmt_kind_continue, stmt_kind_null, stmt_kind_target, stmt_kind_deleted}))
        ps.other_statements = true;
      // Jumps, branch ends and empty statements hold no work of their own and are left out of the
      // count, though the jumps and branch ends have already set other_statements.
      if (in({stmt_kind_goto, stmt_kind_assigned_goto, stmt_kind_assigned_goto_list, stmt_kind_end_logical_if,
              stmt_kind_else, stmt_kind_end_if, stmt_kind_end_logical_where, stmt_kind_otherwise, stmt_kind_end_where,
              stmt_kind_continue, stmt_kind_null, stmt_kind_target, stmt_kind_deleted}))
        continue;
      // memorder_all_reductions compares this count with each loop's reductions, so both must
      // cover the same statements.
      ++ps.mem_number_of_statements;
      bool is_scalar = false;
      expression_node* ref = nullptr;
      md.current = nullptr;
      // Must precede the collection: enter_reference and scalar_reference need the current
      // reduction to set its operand aside and chain the others.
      if (memdata_test_for_reduction(s, is_scalar, ref)) {
        md.reductions.push_back({s, ref, nullptr, 0, nullptr});
        md.current = &md.reductions.back();
        if (is_scalar) md.current->scalar = strip76(ref)->right_value();
      }
      collect_references(s->stmt_expression);
      md.current = nullptr;
    }
  }
  // Must come before loop_counts, which reads the sign of the group numbers.
  if (ps.mem_data_collection_successful && ps.elements_per_line > 1) group_cache_lines();
  if (ps.mem_data_collection_successful) {
    loop_counts();
    if (ps.mem_data_collection_successful && with_directions) dependences();
  }
  // The records themselves stay, so the lists of expressions in the loop counts can still be
  // matched to them after the setup.
  drop_map(md.loop_lookup);
  drop_map(md.reference_list);
  drop_map(md.duplicate_list);
  return ps.mem_data_collection_successful;
}

bool memdata_teardown() {
  drop_map(md.expansion_map);
  // The flag may have been cleared after memdata_setup returned true, for example by
  // memdata_any_vector_loop, so this result is the final one.
  return ps.mem_data_collection_successful;
}

int32_t memdata_loop_of_block(const block_record* block) {
  for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k)
    if (ps.loops[k].mem_loop_block_number == block) return k;
  return 0;
}

// For callers whose block must belong to the nest: where memdata_loop_of_block just answers 0,
// this one reports an internal error.
int32_t memdata_get_loop_number(const block_record* block) {
  const int32_t k = memdata_loop_of_block(block);
  if (k == 0) {
    msg_report_p1(msg_internal_error, cs("block number not in range"));
    rt_report_missing_return("Memorymanazhmxn_getloopnum2f2tq");
  }
  return k;
}

// Walks both references together from the subscript applied last. position is set to the number of
// the subscript being compared, so after a mismatch it tells where: a[i][j] against a[i][j + 1]
// gives 2. Position q is not compared, and q = 0 compares them all.
bool memdata_compare_references(const expression_node* a, const expression_node* b, int32_t& position, int32_t q,
                                bool allow) {
  int32_t p = 0, pb = 0;
  const expression_node* base_a = reference_base(a, p);
  const expression_node* base_b = reference_base(b, pb);
  if (!ps.mem_data_collection_successful || base_a == nullptr || base_b == nullptr ||
      base_a->right_value() != base_b->right_value() || p != pb)
    return false;
  const expression_node *x = a, *y = b;
  while (p >= 1) {
    position = p;
    // Tested before each step, so both walks stay on nodes of the same kind and reach the base
    // together.
    if (x->type_of_operation != y->type_of_operation) return false;
    const int32_t o = x->type_of_operation;
    if (o == op_member) {
      if (expr_match(x->right_node(), y->right_node(), false, false, false, false, false, false) != 0) return false;
      x = x->left_node();
      y = y->left_node();
    } else if (o == op_deref || o == op_paren) {
      x = x->right_node();
      y = y->right_node();
    } else if (o == op_subscript) {
      if (p != q && expr_match(x->right_node(), y->right_node(), false, false, false, false, false, false) != 0) {
        if (!allow) return false;
        const expression_node* sa = x->right_node();
        const expression_node* sb = y->right_node();
        int32_t ca = 0, cb = 0;
        // Two different constants, or two scalars that the assertions show to be unequal, prove
        // distinct elements. Even so, the references count as different only when the outermost
        // block carries the flag tested below; otherwise the subscript is let through.
        const bool constants = expr_constant_value(sa, ca, 0) && expr_constant_value(sb, cb, 0) && ca != cb;
        const bool unequal_scalars = sa->type_of_operation == op_ref_use && sb->type_of_operation == op_ref_use &&
                                     switch_block.assertions_on != 0 &&
                                     asksym_canscalar_pair(sa->right_value(), op_eq, sb->right_value(),
                                                           ps.loops[ps.mem_number_of_loops].mem_loop_block_number) == 4;
        if ((constants || unequal_scalars) && ps.outermost != nullptr &&
            (ps.outermost->block_flags2 & block_flag2_estimate_usable) != 0)
          return false;
      }
      x = x->left_node();
      y = y->left_node();
      --p;
    } else {
      fail();
      return false;
    }
  }
  // What remains lies below the subscript applied first: the base and any members on it.
  return expr_match(x, y, false, false, true, false, false, false) == 0;
}

bool memdata_test_for_reduction(const statement_record* stmt, bool& is_scalar, expression_node*& reduction_ref) {
  reduction_ref = nullptr;
  is_scalar = false;
  if (stmt->type_of_statement != stmt_kind_assignment) return false;
  const expression_node* e = stmt->stmt_expression;
  // The C layer's expression statements (a call, a comma expression) are kind 1 too: they are no
  // reduction, and the collection then judges their operators, so valid input never stops here.
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  expression_node* lhs = e->left_node();
  const int32_t lo = lhs->type_of_operation;
  if (op_is_reference(lo)) {
    is_scalar = true;
  } else if (!(lo == op_member || lo == op_deref || lo == op_subscript || lo == op_paren || lo == op_substring)) {
    ir_internal_error("Unrecognized LHS of assignment.");
  }
  expression_node* r = strip76(e->right_node());
  if (r == nullptr) return false;
  const int32_t ro = r->type_of_operation;
  if (ro >= op_add && ro <= op_divide) {
    std::vector<expression_node*> candidates;
    expression_node* x = r;
    while (x != nullptr) {
      // Follows the left operands down to the first possible target, so s is found in s + a + b.
      // An array target accepts only operators of the same kind as the top one; a scalar accepts a
      // wider range, so s = s * 31 + e passes here and is held back later by the reorderable test
      // in memorder.cpp.
      const int32_t o = x->type_of_operation;
      if (is_scalar ? is_ref(x) : o == op_subscript) break;
      if (o == op_substituted_pair) x = x->right_node();
      else if (is_scalar
                   ? (o >= op_no_form && o <= op_eqv && op_has_left(o))
                   : ((ro <= op_subtract) ? (o == op_add || o == op_subtract) : (o == op_multiply || o == op_divide)))
        x = x->left_node();
      else x = nullptr;
    }
    if (x != nullptr) candidates.push_back(x);
    // The right operand can be the target only under + or *: s = e + s is a reduction, s = e - s
    // is not.
    if (ro == op_add || ro == op_multiply) {
      expression_node* second = strip76(r->right_node());
      if (second != nullptr && (is_scalar ? is_ref(second) : second->type_of_operation == op_subscript))
        candidates.push_back(second);
    }
    const int32_t target = is_scalar ? lhs->right_value() : expr_base_symbol_deep(lhs);
    int32_t uses = 0;
    std::vector<const expression_node*> pending{r};
    while (!pending.empty()) {
      const expression_node* n = pending.back();
      pending.pop_back();
      if (n == nullptr) continue;
      if (n->type_of_operation == op_ref_use && n->right_value() == target) ++uses;
      if (op_has_left(n->type_of_operation)) pending.push_back(n->left_node());
      if (op_has_right(n->type_of_operation)) pending.push_back(n->right_node());
    }
    // A second use of the target on the right side, as in s = s + s * x, makes each step depend on
    // the running value in more than one way, so it is no reduction.
    if (uses > 1) return false;
    for (expression_node* c : candidates) {
      int32_t position = 0;
      // A scalar needs only the same symbol; an array element must match in each subscript, so
      // a[i] = a[i - 1] + x is refused.
      const bool equal = is_scalar ? c->right_value() == lhs->right_value()
                                   : expr_base_variable_node(lhs, false) != nullptr &&
                                         memdata_compare_references(c, lhs, position, 0, false);
      if (equal) {
        reduction_ref = c;
        return true;
      }
    }
    return false;
  }
  if (ro >= op_c_reduction && ro <= op_a_reduction) {
    // Set even if the intrinsic is refused below. memdata_apply_directions then no longer marks
    // concurrent loops as having all directions equal.
    ps.intrinsic_reduction = true;
    expression_node* x = r->right_node();
    // Reduction operators may be nested around the call; the walk goes through them to the
    // intrinsic, whose first argument becomes the reduction reference.
    while (x != nullptr && x->type_of_operation >= op_new_reduction && x->type_of_operation <= op_a_reduction)
      x = x->right_node();
    if (x == nullptr || x->type_of_operation != op_intrinsic_call) ir_internal_error("op_intrinsic expected.");
    if (!generic_in(x->left_value(), {22, 28, 30, 35, 464, 466, 474, 476, 520, 638})) return false;
    expression_node* list = x->right_node();
    if (list == nullptr) return false;
    reduction_ref = list->left_node();
    return true;
  }
  return false;
}

// Uses the numbering of memdata_compare_references: for a[i][j] with 2 subscripts, position 2
// gives j and position 1 gives i. The node still belongs to the reference, so a caller that builds
// with it must copy it.
expression_node* memdata_extract_subscript(const expression_node* reference, int32_t subscripts, int32_t position) {
  int32_t p = subscripts;
  for (const expression_node* x = reference; x != nullptr;) {
    const int32_t o = x->type_of_operation;
    if (o == op_subscript) {
      if (p == position) return x->right_node();
      --p;
      if (p < 1) break;
      x = x->left_node();
    } else if (o == op_member) {
      x = x->left_node();
    } else if (o == op_deref || o == op_paren) {
      x = x->right_node();
    } else {
      ir_internal_error("need a magician here");
    }
  }
  rt_report_missing_return("Memorymanazhmxn_extractsubr7mca");
}

// Counts the different loops a reference depends on whose trip count exceeds e or is not constant.
// With trips 100 and 4 and e = 10 the result is 1.
int32_t memdata_long_index_loops(const expression_node* reference, int32_t e, bool counting, bool single) {
  std::array<bool, mem_max_loops + 1> visited{};
  int32_t last = 0, long_loops = 0;
  auto found = [&](int32_t k) {
    // Each loop counts once per reference, however often its index occurs in it.
    if (k < 1 || visited[k]) return;
    visited[k] = true;
    last = k;
    if (counting) {
      ++ps.loops[k].mem_appearances_in_mi_refs;
      ++ps.loops[k].mem_appearances_in_non_1d_mi;
    }
    const int32_t trips = ps.loops[k].mem_block_trip_count;  // -1: not constant
    if (trips > e || trips < 0) ++long_loops;
  };
  std::vector<const expression_node*> pending{reference};
  while (!pending.empty()) {
    const expression_node* x = pending.back();
    pending.pop_back();
    if (x == nullptr) continue;
    const int32_t o = x->type_of_operation;
    if (is_ref(x)) {
      const mem_expansion_data* d = memdata_expansion_of(x->right_value());
      if (d != nullptr) {
        // An expanded scalar stands for an array over the loops it is local in, so it counts for
        // each of them.
        if (d->ED_atleast_one_dim_expanded)
          for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k)
            if (d->local[k]) found(k);
      } else if (o == op_ref_use) {
        for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k)
          if (ps.loops[k].mem_loop_index_symbol == x->right_value()) found(k);
      }
      continue;
    }
    if (o == op_loop_index) {
      found(memdata_loop_of_block(x->left_block()));
      continue;
    }
    if (op_has_left(o)) pending.push_back(x->left_node());
    if (op_has_right(o)) pending.push_back(x->right_node());
  }
  // Takes back an increment made above, so single belongs together with counting. Only the loop
  // found last is corrected.
  if (single && long_loops < 2 && last > 0) --ps.loops[last].mem_appearances_in_non_1d_mi;
  return long_loops;
}

// Adds to the appearance counts of the loops found in the references, so a second call for the
// same k after one setup would count them twice.
void memdata_non_1d_counts(int32_t k, int32_t e) {
  mem_loop_counts& lc = ps.loops[k];
  lc.mem_non_1d_missing_index_refs = lc.mem_missing_index_refs;
  auto ref_of = [](const expression_node* x) -> const mem_reference* {
    for (const mem_reference* r : memdata_references())
      if (r->expression == x) return r;
    return nullptr;
  };
  for (expression_node* m : lc.mem_missing_index_ref_list) {
    const mem_reference* r = ref_of(m);
    // A reference stops being single when it has at least two subscripts and its symbol also
    // occurs in a vector reference of loop k.
    bool single = true;
    if (r != nullptr && r->subscripts >= 2)
      for (expression_node* v : lc.mem_vector_ref_list)
        if (const mem_reference* w = ref_of(v); w != nullptr && w->symbol == r->symbol) single = false;
    const int32_t c = memdata_long_index_loops(m, e, true, single);
    // For a loop k absent from a[j], with j the only long loop, c is 1 and the reference is taken
    // off; a[i][j] with two long loops stays.
    if (single && c <= 1) --lc.mem_non_1d_missing_index_refs;
  }
}

void memdata_apply_directions(const std::array<int32_t, mem_max_loops + 1>& directions) {
  bool less_outside = false;
  for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k) {
    // A loop without any recorded direction is treated as equal only.
    const int32_t d = directions[k] == 0 ? 2 : directions[k];
    mem_loop_counts& lc = ps.loops[k];
    lc.mem_composite_direction = d;
    if ((d & 5) != 0) ps.all_equal = false;
    // A backward direction is valid only inside a loop with a forward one: directions 1, 4 pass
    // and 2, 4 fail. The loop's own forward bit does not help, because less_outside is updated
    // after the test.
    if ((d & 4) != 0 && !less_outside) fail();
    const int32_t kind = lc.mem_loop_block_number->block_kind;
    const bool concurrent = kind == block_kind_doall || kind == block_kind_doall_group;
    // The iterations of a concurrent loop have no order among themselves, so a direction other
    // than equal contradicts its kind.
    if (concurrent && d != 2) fail();
    if ((d & 1) != 0) less_outside = true;
  }
  // A second pass, so that no block is marked when a later loop makes the data fail. The mark is
  // on the block itself and is still there after the teardown.
  for (int32_t k = 1; k <= ps.mem_number_of_loops && ps.mem_data_collection_successful; ++k) {
    block_record* b = ps.loops[k].mem_loop_block_number;
    const bool concurrent = b->block_kind == block_kind_doall || b->block_kind == block_kind_doall_group;
    if (ps.loops[k].mem_composite_direction == 2 && (!concurrent || !ps.intrinsic_reduction))
      b->mem_all_directions_equal = true;
  }
}

void memdata_rank_by_reductions() { rank(mem_rank_reductions, &mem_loop_counts::mem_reductions); }
void memdata_rank_by_stride_1() { rank(mem_rank_stride_1, &mem_loop_counts::mem_stride_1_refs); }
void memdata_rank_by_missing() { rank(mem_rank_missing, &mem_loop_counts::mem_missing_index_refs); }
void memdata_rank_by_non_1d_missing() { rank(mem_rank_non_1d_missing, &mem_loop_counts::mem_non_1d_missing_index_refs); }
void memdata_rank_by_appearances() { rank(mem_rank_appearances, &mem_loop_counts::mem_appearances_in_mi_refs); }
void memdata_rank_by_non_1d_appearances() {
  rank(mem_rank_non_1d_appearances, &mem_loop_counts::mem_appearances_in_non_1d_mi);
}

bool memdata_any_vector_loop() {
  for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k)
    if (ps.loops[k].mem_missing_index_refs > 0 && ps.loops[k].mem_vectors > 0) return true;
  // Finding no loop with both a vector and a missing index marks the whole collection as failed,
  // which memdata_teardown then returns.
  fail();
  return false;
}

int32_t memdata_count_subscripts() {
  int32_t most = 0;
  // Goes through all records, including duplicates and the operands set aside for reductions;
  // without records the result is 0.
  for (const mem_reference* r : md.order) most = std::max(most, r->subscripts);
  return most;
}

std::string memdata_dump_reference(const mem_reference& r) {
  std::string out = "reference of symbol " + std::to_string(r.symbol) + ", subscripts " + std::to_string(r.subscripts) +
                    ", group " + std::to_string(r.group_number);
  if (r.sub1_has_const_offset) out += ", offset " + std::to_string(r.offset) + " along loop " + std::to_string(r.offset_loop);
  out += "\n";
  for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k) {
    const mem_index_info& i = r.index_info[k];
    out += "  loop " + std::to_string(k) + ": in_sub1 " + std::to_string(i.in_sub1) + " sub1_unit_stride " +
           std::to_string(i.sub1_unit_stride) + " in_other_sub " + std::to_string(i.in_other_sub) +
           " first_sub_occur " + std::to_string(i.first_sub_occur) + " current_iter " + std::to_string(i.current_iter) +
           "\n";
  }
  return out;
}

std::string memdata_dump_private() {
  std::string out = "Dump of private memory management data\n";
  out += "loops " + std::to_string(ps.mem_number_of_loops) + ", statements " + std::to_string(ps.mem_number_of_statements) +
         ", successful " + std::to_string(ps.mem_data_collection_successful) + ", elements per line " +
         std::to_string(ps.elements_per_line) + "\n";
  for (const mem_reference* r : md.order) out += memdata_dump_reference(*r);
  return out + "End dump of private memory management data\n";
}

std::string memdata_dump_loop_counts() {
  // Indexed by mem_type_of_block, so the names must stay in the order of its codes.
  static const char* const kinds[] = {"default", "concur", "con_st", "con_bl", "con_un", "con_st_un", "serial",
                                      "ser_st", "ser_bl", "ser_un", "ser_st_un", "vector", "vec_st", "con_vec"};
  std::string out = "Dump of mem_loop_counts[ ] - memory management data\n";
  for (int32_t k = 1; k <= ps.mem_number_of_loops; ++k) {
    const mem_loop_counts& l = ps.loops[k];
    auto line = [&](const char* name, int64_t v) { out += "  " + std::string(name) + " = " + std::to_string(v) + "\n"; };
    out += "loop " + std::to_string(k) + " (" + kinds[l.mem_type_of_block] + ")\n";
    line("mem_composite_direction", l.mem_composite_direction);
    line("mem_#_reductions", l.mem_reductions);
    line("mem_#_missing_index_refs", l.mem_missing_index_refs);
    line("mem_#_non_1d_missing_index_refs", l.mem_non_1d_missing_index_refs);
    line("mem_#_vectors", l.mem_vectors);
    line("mem_#_stride_1_refs", l.mem_stride_1_refs);
    line("mem_#_appearances_in_mi_refs", l.mem_appearances_in_mi_refs);
    line("mem_#_appearances_in_non_1d_mi", l.mem_appearances_in_non_1d_mi);
    line("mem_loop_index_symbol", l.mem_loop_index_symbol);
    line("mem_loop_increment", l.mem_loop_increment);
    line("mem_max_deepest", l.mem_max_deepest);
    line("mem_block_trip_count", l.mem_block_trip_count);
    line("mem_max_temporal_reuse_distance", l.mem_max_temporal_reuse_distance);
  }
  return out + "End dump of mem_loop_counts[ ] - memory management data\n";
}

}  // namespace lor
