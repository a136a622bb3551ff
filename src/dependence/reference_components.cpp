// Reference components: the storage layout of one reference.
#include "dependence/reference_components.hpp"

#include <algorithm>
#include <limits>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/index_kit.hpp"

namespace lor {

int64_t reference_components_mul(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (a != 0 && b > std::numeric_limits<int64_t>::max() / a) return -1;
  return a * b;
}

int64_t reference_components_add(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (b > std::numeric_limits<int64_t>::max() - a) return -1;
  return a + b;
}

int64_t reference_layout::total_size() const {
  if (components.empty()) return element_size;
  const reference_component& last = components.back();
  if ((last.kind & reference_components_member) != 0) return last.extent;
  return reference_components_mul(last.extent, last.stride);
}

void reference_components_reverse(std::vector<reference_component>& components, int32_t first, int32_t last) {
  if (first < 1 || last > static_cast<int32_t>(components.size()) || first >= last) return;
  std::reverse(components.begin() + (first - 1), components.begin() + last);
}

namespace {

// The array object that the next subscripts select from: its dimensions and element size.
struct array_object {
  std::vector<bound_pair> dims;     // bounds of the symbol table's dimensions
  std::vector<int64_t> c_extents;   // or the counts of its C array type, outermost first
  int64_t element_size = -1;
  bool row_major = true;
  std::size_t rank() const { return c_extents.empty() ? dims.size() : c_extents.size(); }
};

int64_t structure_size(const symbol_record* r) {
  if (r->struct_def < 1 || r->struct_def > sym_count()) return -1;
  const int32_t size = sym_fetch(r->struct_def)->rank;
  return size > 0 ? size : -1;
}

// Bytes of one element of the symbol (an array's element, a scalar itself): the host layout of
// its C type where the C layer recorded one, else the size of its type code.
int64_t element_size_of(const symbol_record* r) {
  const c_type_node* t = r->ctype;
  while (t != nullptr && t->kind == ctype_array) t = t->next;
  if (t != nullptr) {
    const int64_t size = ctype_byte_size(t);
    return size > 0 ? size : -1;
  }
  if (r->type == type_structure) return structure_size(r);
  const int32_t size = type_size(r->type);
  return size > 0 ? size : -1;
}

array_object object_of(int32_t symbol) {
  array_object o;
  const symbol_record* r = sym_fetch(symbol);
  o.element_size = element_size_of(r);
  o.row_major = (r->flags & flag_row_major) != 0;
  if (r->ctype != nullptr) {
    // The C layer's array nodes, outermost first: extents from their counts, lower bounds 0.
    for (const c_type_node* t = r->ctype; t != nullptr && t->kind == ctype_array; t = t->next)
      o.c_extents.push_back(t->tag_or_count > 0 ? t->tag_or_count : -1);
    o.row_major = true;
    return o;
  }
  if (r->rank > 0) {
    std::vector<bound_pair> pairs(static_cast<std::size_t>(r->rank));
    bound_pair_list list{r->rank, pairs.data()};
    int32_t rank = 0;
    sym_get_bounds(symbol, list, rank);
    pairs.resize(static_cast<std::size_t>(std::min(rank, r->rank)));
    o.dims = pairs;
  }
  return o;
}

// A constant bound value of a dimension; false when the bound is not a known constant.
bool constant_bound(int32_t bound_symbol, bool default_one, int64_t& value) {
  int32_t v = 0;
  expression_node* e = nullptr;
  if (!index_kit_bound_value(bound_symbol, v, e, default_one)) return false;
  if (e != nullptr) {
    expr_dispose(e);
    return false;
  }
  value = v;
  return true;
}

void dimension_of(const bound_pair& pair, int64_t& extent, int64_t& lower) {
  int64_t u = 0;
  lower = 1;
  extent = -1;
  if (pair.lower == 0) {
    if (constant_bound(pair.upper, false, u)) extent = u >= 1 ? u : -1;
    return;
  }
  int64_t l = 0;
  if (!constant_bound(pair.lower, true, l)) return;
  lower = l;
  if (constant_bound(pair.upper, false, u) && u >= l) extent = u - l + 1;
}

// The components of the subscripts applied to one array object, in source order: a subscript
// with a form spans the folded positions before it.
void subscript_components(const array_object& o, const std::vector<const expression_node*>& subs,
                          std::vector<reference_component>& out, int64_t& object_size) {
  const std::size_t n = o.rank();
  std::vector<int64_t> extent(n), lower(n), stride(n);
  for (std::size_t d = 0; d < n; ++d) {
    if (o.c_extents.empty()) {
      dimension_of(o.dims[d], extent[d], lower[d]);
    } else {
      extent[d] = o.c_extents[d];
      lower[d] = 0;
    }
  }
  int64_t running = o.element_size;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t d = o.row_major ? n - 1 - k : k;
    stride[d] = running;
    running = reference_components_mul(running, extent[d]);
  }
  const int64_t whole = running;
  std::vector<reference_component> group;
  std::size_t span_start = 0;
  for (std::size_t k = 0; k < subs.size(); ++k) {
    Index_Expression* form = indexexpr_of_subscript(subs[k]);
    if (!indexexpr_valid(form)) continue;  // folded into the subscript after it
    reference_component c;
    c.kind = reference_components_subscript;
    c.offset = 0;
    c.index = form;
    if (k < n) {
      if (span_start == k) {
        c.extent = extent[k];
        c.lower = lower[k];
      } else {
        c.extent = 1;
        for (std::size_t d = span_start; d <= k; ++d) c.extent = reference_components_mul(c.extent, extent[d]);
        c.lower = 0;
      }
      c.stride = stride[k];
    } else {
      // A subscript past the declared dimensions (through a pointer): its layout is not known.
      c.extent = -1;
      c.lower = 0;
      c.stride = n == 0 && k == 0 ? o.element_size : -1;
    }
    group.push_back(c);
    span_start = k + 1;
  }
  // Storage order within the group is restored by the final reversal of the whole list: the
  // subscripts of a column-ordered array are turned round here so that they come out with the
  // smallest stride first too.
  if (!o.row_major) std::reverse(group.begin(), group.end());
  out.insert(out.end(), group.begin(), group.end());
  if (subs.size() >= n) {
    object_size = o.element_size;
  } else {
    object_size = o.element_size;
    for (std::size_t d = subs.size(); d < n; ++d) object_size = reference_components_mul(object_size, extent[d]);
  }
  if (subs.empty()) object_size = n == 0 ? o.element_size : whole;
}

}  // namespace

reference_layout reference_components_decompose(const expression_node* reference) {
  reference_layout layout;
  // The walk from the reference down its left operands, in walk order (last subscript first).
  std::vector<const expression_node*> steps;
  const expression_node* n = reference;
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      layout.base_symbol = n->right_value();
      break;
    }
    if (op == op_subscript || op == op_member) {
      steps.push_back(n);
      n = n->left_node();
      continue;
    }
    // A cast, a parenthesis, a dereference (p->a[i] of a structure reached through a pointer)
    // or any other operator: the steps met so far keep their components, with no layout of
    // their base.
    break;
  }
  std::reverse(steps.begin(), steps.end());  // source order, from the base out
  if (n != nullptr && !op_is_reference(n->type_of_operation)) {
    const expression_node* v = n;
    while (v != nullptr && (v->type_of_operation == op_paren || v->type_of_operation == op_cast ||
                            v->type_of_operation == op_deref))
      v = v->right_node();
    layout.base_selects = v == nullptr || !op_is_reference(v->type_of_operation);
  }
  int32_t count = 0;  // components so far, from the base
  bool folded = false;
  for (const expression_node* s : steps) {
    if (s->type_of_operation != op_subscript) {
      ++count;
      continue;
    }
    const expression_node* left = s->left_node();
    while (left != nullptr && left->type_of_operation == op_paren) left = left->right_node();
    if (expr_is_pointer_subscript(s) && (left == nullptr || !op_is_reference(left->type_of_operation)))
      layout.selector_components = count;
    if (indexexpr_valid(indexexpr_of_subscript(s))) {
      ++count;
    } else {
      folded = true;
    }
  }
  // A subscript without a form joins a neighbour's component, so the positions no longer follow
  // the subscripts one by one.
  layout.selectors_folded = layout.selector_components >= 0 && folded;
  const bool known_base = layout.base_symbol >= 1 && layout.base_symbol <= sym_count();
  array_object object;
  if (known_base) object = object_of(layout.base_symbol);
  int64_t object_size = known_base ? (object.rank() == 0 ? object.element_size : -1) : -1;
  int64_t carried = 0;  // the offset of the members so far from the outermost structure
  std::vector<const expression_node*> subs;
  std::vector<reference_component> source_order;
  auto flush = [&] {
    if (!subs.empty() || object.rank() != 0) subscript_components(object, subs, source_order, object_size);
    subs.clear();
  };
  for (const expression_node* s : steps) {
    if (s->type_of_operation == op_subscript) {
      subs.push_back(s);
      continue;
    }
    flush();
    reference_component c;
    c.kind = reference_components_member;
    const expression_node* m = s->right_node();
    const int32_t member = m != nullptr && op_is_reference(m->type_of_operation) ? m->right_value() : 0;
    c.member = member;
    c.lower = 0;
    c.stride = 0;
    if (member >= 1 && member <= sym_count()) {
      const symbol_record* r = sym_fetch(member);
      carried = reference_components_add(carried, r->offset);
      c.offset = carried;
      c.extent = r->last_sym > 0 ? r->last_sym : -1;
      if (r->type == type_structure) c.kind |= reference_components_member_structure;
      if (r->rank > 0 && (r->flags & flag_row_major) != 0) c.kind |= reference_components_member_row_major;
      object = object_of(member);
      object_size = c.extent;
    } else {
      c.offset = -1;
      object = array_object{};
      object_size = -1;
    }
    source_order.push_back(c);
  }
  if (!subs.empty()) flush();
  std::reverse(source_order.begin(), source_order.end());
  layout.components = std::move(source_order);
  layout.element_size = object_size;
  return layout;
}

}  // namespace lor
