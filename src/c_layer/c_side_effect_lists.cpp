// Csideeffects: side-effect lists into statements (see the header).
#include "c_layer/c_side_effect_lists.hpp"

#include <new>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_side_effects.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int32_t symbol_flag_temporary = 0x4;

struct csideeffects_state {
  bool initialised = false;
  int32_t cleared_word = 0;
};
csideeffects_state state;

bool is_placeholder(const expression_node* e) { return e != nullptr && e->type_of_operation == op_placeholder; }
bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
bool is_call(const expression_node* e) { return expr_is_call(e, call_meaning::function_or_builtin); }

// The parser's pending directives: the chains of earlier pragma lines in order, then the current
// line's chain.
expression_node* take_pending_directive() { return pragma_take_pending_chain(); }

statement_fragment* new_fragment() {
  void* memory = cparser_temp_alloc_n(static_cast<int32_t>(sizeof(statement_fragment)));
  return new (memory) statement_fragment{};
}

// Whether any variable of the tree has a volatile-qualified node in its C type: reading it is an
// effect that must stay.
bool reads_volatile(const expression_node* e) {
  return expr_preorder(e, [](const expression_node* n) {
           if (n->type_of_operation == op_placeholder) return preorder_step::skip;
           if (!is_reference(n)) return preorder_step::descend;
           const int32_t symbol = n->right_value();
           if (symbol < 1 || symbol > sym_count()) return preorder_step::skip;
           for (const c_type_node* t = sym_fetch(symbol)->ctype; t != nullptr; t = t->next)
             if ((t->qualifiers & ctype_qualifier_volatile) != 0) return preorder_step::stop;
           return preorder_step::skip;
         }) != nullptr;
}

// The first call or builtin call, depth-first, left before right.
const expression_node* first_call(const expression_node* e) {
  return expr_first_call(e, call_meaning::function_or_builtin);
}

// Whether the tree holds a call or builtin call anywhere.
bool contains_call(const expression_node* e) { return expr_holds_call(e, call_meaning::function_or_builtin); }

bool contains_node(const expression_node* e, const expression_node* wanted) {
  return expr_preorder(e, [wanted](const expression_node* n) {
           if (n == wanted) return preorder_step::stop;
           return n->type_of_operation == op_placeholder ? preorder_step::skip : preorder_step::descend;
         }) != nullptr;
}

bool has_effect(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  if (op == op_question || op == op_assign || is_call(e)) return true;
  // A call kept inside a read (a value of a type with a const member has no temporary: f().m).
  if (contains_call(e)) return true;
  for (const expression_node* n = e; n != nullptr && (n->type_of_operation == op_cast || n->type_of_operation == op_paren);
       n = n->right.node())
    if (is_call(n->right.node())) return true;
  return reads_volatile(e);
}

// A call whose result is saved in a temporary that nothing reads (any more) is the call alone: a
// temporary of a structure with a const member could not even be assigned.
void drop_unread_call_results(expression_node* list) {
  for (expression_node* cell = list; cell != nullptr; cell = cell->right.node()) {
    expression_node* e = cell->left.node();
    if (e == nullptr || e->type_of_operation != op_assign || !is_call(e->right.node())) continue;
    expression_node* target = e->left.node();
    if (target == nullptr || target->type_of_operation != op_placeholder || target->right.node() != nullptr ||
        target->scratch1.node() != nullptr)
      continue;
    cell->left.set_node(e->right.node());
    expr_free_node(target);
    expr_free_node(e);
  }
}

// Unlinks the cell that follows prev (the list's first cell when prev is null) and frees it;
// returns the cell after it.
expression_node* remove_cell(expression_node*& list, expression_node* prev, expression_node* cell) {
  expression_node* next = cell->right.node();
  if (prev != nullptr)
    prev->right.set_node(next);
  else
    list = next;
  expr_free_node(cell);
  return next;
}

// --- Pass 1: drop what has no effect. A kept element that is only a volatile read becomes the
// assignment of the read to a new temporary, so that a statement performs it.
void drop_effectless(expression_node*& list, bool keep_value) {
  expression_node* prev = nullptr;
  for (expression_node* cell = list; cell != nullptr;) {
    expression_node* next = cell->right.node();
    const bool last = next == nullptr;
    expression_node* e = cell->left.node();
    if (keep_value && last) break;
    const int32_t op = e != nullptr ? e->type_of_operation : 0;
    const bool only_read = e != nullptr && !(op == op_question || op == op_assign || is_call(e) ||
                                             ((op == op_cast || op == op_paren) && contains_call(e)));
    const bool kept = e != nullptr && has_effect(e);
    // A discarded read of a whole volatile structure or union is dropped: the host compiler reads
    // nothing for it either, and a temporary of a structure with a const member cannot be
    // assigned.
    c_type_node* read_type = kept && only_read ? ctype_of_expression(e, false) : nullptr;
    // A read cast to void ((void) b, b volatile) is the read of its operand: no temporary of type
    // void.
    while (read_type != nullptr && read_type->kind == ctype_void &&
           (e->type_of_operation == op_cast || e->type_of_operation == op_paren) && e->right.node() != nullptr) {
      expression_node* wrapper = e;
      e = e->right.node();
      expr_free_node(wrapper);
      cell->left.set_node(e);
      read_type = ctype_of_expression(e, false);
    }
    const bool aggregate_read = read_type != nullptr && !contains_call(e) &&
                                (read_type->kind == ctype_struct || read_type->kind == ctype_union);
    if (kept && !aggregate_read) {
      // A read holding a call, of a type with a const member, is evaluated as it stands.
      if (only_read && !cinit_has_const_member(read_type)) {
        // The temporary takes the read's C type, so that it is declared as what it holds.
        expression_node* target = cexpr_new_temp_ref(read_type, 0);
        target->type = e->type;
        target->shape = e->shape;
        cell->left.set_node(cexpr_make_assign(target, e));
      }
      prev = cell;
      cell = next;
      continue;
    }
    csideeffects_dispose(&e);
    cell = remove_cell(list, prev, cell);
  }
  drop_unread_call_results(list);
}

// Replaces the placeholder `old` by the chain run first..last (already renumbered).
void splice_run(expression_node* old, expression_node* first, expression_node* last) {
  expression_node* prev = old->scratch1.node();
  expression_node* next = old->right.node();
  first->scratch1.set_node(prev);
  if (prev != nullptr) prev->right.set_node(first);
  last->right.set_node(next);
  if (next != nullptr) next->scratch1.set_node(last);
  old->scratch1.clear();
  old->right.clear();
}

void simplify_elements(expression_node*& list);

expression_node* simplify_item(expression_node* e);

// One side of a conditional form: a list of elements or a single one.
void simplify_side(expression_node*& side) {
  if (side == nullptr) return;
  if (side->type_of_operation != op_list) {
    side = simplify_item(side);
    return;
  }
  drop_effectless(side, false);
  if (side != nullptr) simplify_elements(side);
}

// One element: its simplified replacement (null when it is gone).
expression_node* simplify_item(expression_node* e) {
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  if (op == op_question) {
    expression_node* colon = e->right.node();
    if (colon != nullptr) {
      expression_node* t = colon->left.node();
      expression_node* f = colon->right.node();
      // A side's elements go through the same first pass as a statement's: a discarded operand of
      // a comma that holds a call (c && (f() + 1, x)) keeps its call.
      simplify_side(t);
      simplify_side(f);
      colon->left.set_node(t);
      colon->right.set_node(f);
      if (t == nullptr && f == nullptr) {
        expr_free_node(colon);
        e->right.clear();
      }
    }
    if (e->right.node() == nullptr) {
      csideeffects_dispose(&e);
      return nullptr;
    }
    return e;
  }
  if (op != op_assign || !is_placeholder(e->left.node())) return e;
  expression_node* target = e->left.node();
  expression_node* value = e->right.node();
  // Groupings around a placeholder value go.
  if (value != nullptr && value->type_of_operation == op_paren) {
    expression_node* inner = value;
    while (inner != nullptr && inner->type_of_operation == op_paren) inner = inner->right.node();
    if (is_placeholder(inner)) {
      while (value->type_of_operation == op_paren) {
        expression_node* grouping = value;
        value = value->right.node();
        expr_free_node(grouping);
      }
      e->right.set_node(value);
      return simplify_item(e);
    }
  }
  // A temporary never read: only the call of its value remains.
  if (target->right.node() == nullptr && !reads_volatile(value)) {
    const expression_node* call = first_call(value);
    expression_node* kept = call != nullptr ? cexpr_copy_tree(call) : nullptr;
    csideeffects_dispose(&e);
    return kept;
  }
  // T = S with equal C types: S's placeholders up to this use join T's chain in T's place. Only
  // when this use is S's last, so that no later use of S is left without its assignment.
  if (is_placeholder(value) && value->right.node() == nullptr &&
      !cexpr_temp_types_differ(value->left.ctype(), target->left.ctype())) {
    expression_node* first = value;
    while (first->scratch1.node() != nullptr) first = first->scratch1.node();
    if (first != value) {
      expression_node* last = value->scratch1.node();
      last->right.clear();
      value->scratch1.clear();
      int32_t number = target->scratch0.value();
      if (first->scratch0.value() < 0 && number > 0) number = -number;
      if (number < 0) {
        for (expression_node* p = target->scratch1.node(); p != nullptr; p = p->scratch1.node())
          if (p->scratch0.value() > 0) p->scratch0.set_value(-p->scratch0.value());
        for (expression_node* p = target->right.node(); p != nullptr; p = p->right.node())
          if (p->scratch0.value() > 0) p->scratch0.set_value(-p->scratch0.value());
      }
      for (expression_node* p = first; p != nullptr; p = p->right.node()) p->scratch0.set_value(number);
      splice_run(target, first, last);
      expr_free_node(target);
      expr_free_node(value);
      expr_free_node(e);
      return nullptr;
    }
  }
  return e;
}

void simplify_elements(expression_node*& list) {
  expression_node* prev = nullptr;
  for (expression_node* cell = list; cell != nullptr;) {
    expression_node* e = simplify_item(cell->left.node());
    cell->left.set_node(e);
    if (e == nullptr) {
      cell = remove_cell(list, prev, cell);
      continue;
    }
    prev = cell;
    cell = cell->right.node();
  }
}

// Moves the value over the placeholder `use`, keeping the chains sound: the root's fields are
// written over the use, which so takes over its operands and, for a placeholder, its place in the
// chain. The value's own root record is left as it was (nothing reads it again). A copy here held
// a long statement's tree twice until the unit ended.
void substitute(expression_node* use, const expression_node* value) {
  expression_node* prev_of_use = use->scratch1.node();
  expression_node* next_of_use = use->right.node();
  if (prev_of_use != nullptr) prev_of_use->right.set_node(next_of_use);
  if (next_of_use != nullptr) next_of_use->scratch1.set_node(prev_of_use);
  *use = *value;
  if (use->type_of_operation == op_placeholder) {
    if (expression_node* p = use->scratch1.node()) p->right.set_node(use);
    if (expression_node* n = use->right.node()) n->scratch1.set_node(use);
  }
}

// Where an element reads the values of its earlier neighbour: a conditional form's condition is
// evaluated first, its sides later.
const expression_node* forwarding_scope(const expression_node* e) {
  return e->type_of_operation == op_question ? e->left.node() : e;
}

// A variable that no call can change: a compiler temporary, or an automatic, non-volatile scalar
// of the routine whose address is never taken.
bool unreachable_by_calls(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class != sym_class_variable) return false;
  if ((r->flags & symbol_flag_temporary) != 0) return true;
  if (r->level <= 0 || r->shape == shape_array || (r->cflags & (cflag_static | cflag_extern)) != 0) return false;
  if ((r->flags & flag_volatile) != 0 || ptr_symbol_noted_address_taken(symbol)) return false;
  for (const c_type_node* n = ctype_of_symbol(symbol, false); n != nullptr; n = n->next)
    if ((n->qualifiers & ctype_qualifier_volatile) != 0) return false;
  return true;
}

}  // namespace

bool cside_reads_call_changeable(const expression_node* root, int32_t except_symbol) {
  if (root == nullptr) return false;
  const expression_node* skip = nullptr;
  if (root->type_of_operation == op_assign && root->left.node() != nullptr) {
    const int32_t op = root->left.node()->type_of_operation;
    if (op_is_reference(op)) skip = root->left.node();
  }
  expr_walk_stack<const expression_node*> pending;
  pending.push(root);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    if (n == nullptr || n == skip) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_deref) return true;
    if (op_is_reference(op)) {
      const int32_t symbol = n->right_value();
      if (symbol != except_symbol && symbol >= 1 && symbol <= sym_count()) {
        const int32_t symbol_class = sym_fetch(symbol)->symbol_class;
        if ((symbol_class == sym_class_variable || symbol_class == sym_class_common_block) &&
            !unreachable_by_calls(symbol))
          return true;
      }
      continue;
    }
    if (op == op_placeholder) continue;
    if (op_has_right(op) && n->right.is_set()) pending.push(n->right.node());
    if (op_has_left(op) && n->left.is_set()) pending.push(n->left.node());
  }
  return false;
}

namespace {

void forward_temps(expression_node*& list) {
  // The cells from the last to the first. Only the cell looked at can leave the list, so the cell
  // before it is still its predecessor: each cell is found in constant time (a walk from the head
  // for each cell made long comma lists quadratic).
  std::vector<expression_node*> cells;
  for (expression_node* c = list; c != nullptr; c = c->right.node()) cells.push_back(c);
  for (std::size_t i = cells.size(); i-- > 0;) {
    expression_node* cell = cells[i];
    expression_node* e = cell->left.node();
    if (e != nullptr && e->type_of_operation == op_question && e->right.node() != nullptr) {
      expression_node* colon = e->right.node();
      expression_node* t = colon->left.node();
      expression_node* f = colon->right.node();
      if (t != nullptr && t->type_of_operation == op_list) forward_temps(t);
      if (f != nullptr && f->type_of_operation == op_list) forward_temps(f);
      colon->left.set_node(t);
      colon->right.set_node(f);
      continue;
    }
    expression_node* next_cell = cell->right.node();
    if (e == nullptr || next_cell == nullptr || e->type_of_operation != op_assign) continue;
    expression_node* target = e->left.node();
    if (!is_placeholder(target)) continue;
    expression_node* use = target->right.node();
    if (use == nullptr || use->right.node() != nullptr) continue;
    expression_node* value = e->right.node();
    const expression_node* following = next_cell->left.node();
    if (following == nullptr || !contains_node(forwarding_scope(following), use)) continue;
    // Moving a call into an element that calls something else would leave their order to the
    // printed expression; a volatile read keeps its own statement.
    if (contains_call(value) &&
        (contains_call(forwarding_scope(following)) || cside_reads_call_changeable(forwarding_scope(following), 0)))
      continue;
    if (reads_volatile(value)) continue;
    if (switch_block.inline_ipa_mode != 0) {
      const expression_node* call = first_call(value);
      if (call != nullptr && call->type_of_operation == op_call) {
        const expression_node* callee = call->left.node();
        // A call by name keeps its own statement, where expansion can find it. The host's
        // builtins are never expanded, and the host compiler folds them only where they stand:
        // `if (__builtin_constant_p(d)) f();` drops its branch even unoptimized, a temporary does not.
        if (callee != nullptr && callee->type_of_operation == op_ref_use &&
            !sym_name_string(callee->right_value()).starts_with("__builtin_"))
          continue;
      }
    }
    substitute(use, value);
    // The value's nodes are the use's now: only the temporary's target leaves its chain.
    e->right.clear();
    csideeffects_dispose(&e);
    if (i == 0) list = next_cell;
    else cells[i - 1]->right.set_node(next_cell);
    expr_free_node(cell);
  }
}

// --- Temporaries. ---

void make_temp(expression_node* placeholder) {
  symbol_record* s = sym_new(0, false);
  c_type_node* chain = csideeffects_remove_bit_field(placeholder->left.ctype());
  if (chain != nullptr) {
    ctype_unmark_tag_symbols(chain);
    if ((chain->qualifiers & ctype_qualifier_const) != 0) {
      c_type_node* first = ctype_new_node(false);
      *first = *chain;
      first->qualifiers &= ~ctype_qualifier_const;
      chain = first;
    }
  }
  s->symbol_class = sym_class_variable;
  s->flags |= symbol_flag_temporary;
  s->cflags |= cflag_register;
  s->type = placeholder->type;
  s->shape = placeholder->shape;
  s->ctype = chain;
  if (s->type == 27 && chain != nullptr) s->struct_def = chain->tag_or_count;
  const int32_t symbol = s->number;
  const bool address = placeholder->scratch0.value() < 0;
  sym_put(s);
  for (expression_node* p = placeholder; p != nullptr;) {
    expression_node* next = p->right.node();
    const int32_t type = p->type;
    const int32_t shape = p->shape;
    expression_node* prev = p->scratch1.node();
    if (prev != nullptr && prev->type_of_operation == op_placeholder) prev->right.clear();
    p->type_of_operation = op_ref_use;
    p->scratch0.clear();
    p->scratch1.clear();
    p->left.clear();
    p->set_right_value(symbol);
    p->type = type != 0 ? type : s->type;
    p->shape = shape;
    if (address && p == placeholder) cexpr_note_modified_base(p);
    p = next;
  }
}

void make_temps(expression_node* e) {
  expr_preorder(e, [](expression_node* n) {
    if (n->type_of_operation != op_placeholder) return preorder_step::descend;
    make_temp(n);
    return preorder_step::skip;
  });
}

// --- Marks on references. ---

void mark_reference(expression_node* ref, int32_t op) {
  if (ref == nullptr || !is_reference(ref)) return;
  if (ref->type_of_operation == op_ref_use || ref->type_of_operation == op_ref_list) ref->type_of_operation = op;
}

expression_node* assigned_base(expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_reference(e)) return e;
    if (op == op_cast || op == op_paren) e = e->right_node();
    else if (op == op_member || op == op_subscript) e = e->left_node();
    else return nullptr;
  }
  return nullptr;
}

int32_t ref_shape(const expression_node* ref) {
  const int32_t symbol = ref->right_value();
  if (symbol < 1 || symbol > sym_count()) return ref->shape;
  return sym_fetch(symbol)->shape;
}

void mark_call_args(expression_node* call) {
  const expression_node* callee = call->left.node();
  if (is_reference(callee)) {
    const int32_t symbol = callee->right_value();
    if (symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_builtin_routine) != 0) return;
  }
  for (expression_node* cell = call->right.node(); cell != nullptr; cell = cell->right.node()) {
    if (cell->type_of_operation != op_list) break;
    expression_node* a = cell->left.node();
    while (a != nullptr && (a->type_of_operation == op_cast || a->type_of_operation == op_paren)) a = a->right_node();
    if (a == nullptr) continue;
    if (is_reference(a)) {
      if (ref_shape(a) == expr_shape_array) mark_reference(a, op_ref_read);
    } else if (a->type_of_operation == op_address) {
      mark_reference(assigned_base(a->right_node()), op_ref_read);
    } else if (a->shape == expr_shape_array) {
      mark_reference(assigned_base(a), op_ref_read);
    }
  }
}

void mark_defs(expression_node* e) {
  expr_preorder(e, [](expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_assign) mark_reference(assigned_base(n->left.node()), op_ref_def);
    if (is_call(n)) mark_call_args(n);
    return op == op_placeholder ? preorder_step::skip : preorder_step::descend;
  });
}

void note_address_value(expression_node* assign) {
  const expression_node* target = assign->left.node();
  if (target == nullptr || target->type_of_operation != op_ref_def) return;
  const int32_t symbol = target->right_value();
  if (symbol < 1 || symbol > sym_count()) return;
  if ((sym_fetch(symbol)->flags & symbol_flag_temporary) == 0 || !ptr_symbol_in_address_valued_list(symbol)) return;
  cexpr_note_modified_base(assign->right.node());
}

void set_inline_flags(statement_record* stmt, const expression_node* call) {
  const expression_node* callee = call->left.node();
  if (!is_reference(callee)) return;
  const int32_t mark = static_cast<int32_t>(callee->left.raw());
  if (mark == cexpr_inline_mark) stmt->stmt_flags |= csideeffects_inline_flag;
  if (mark == cexpr_noinline_mark) stmt->stmt_flags |= csideeffects_noinline_flag;
}

// --- Building statements. ---

void fill_first_empty_successor(statement_record* stmt, statement_record* successor) {
  for (int32_t i = 0; i < stmt->flow_succ_count; ++i) {
    if (stmt->flow_succs[i] == nullptr) {
      stmt->flow_succs[i] = successor;
      return;
    }
  }
}

// Enters the statement into F's flow (after flow_last, or as its entry).
void link_into_flow(statement_fragment& f, statement_record* stmt) {
  if (f.flow_first == nullptr) {
    f.flow_first = stmt;
  } else {
    fill_first_empty_successor(f.flow_last, stmt);
    stmt->flow_preds[0] = f.flow_last;
  }
  f.flow_last = stmt;
}

statement_record* new_statement(statement_fragment& f, int32_t kind, expression_node* expr, int32_t preds, int32_t succs) {
  statement_record* stmt = nullptr;
  stmt_new_linked(stmt, kind, expr, nullptr, f.last, 0);
  if (preds > 0) {
    stmt->flow_pred_count = preds;
    stmt->flow_preds = flow_new_pred_array(preds);
  }
  if (succs > 0) {
    stmt->flow_succ_count = succs;
    stmt->flow_succs = flow_new_succ_array(succs);
  }
  if (f.first == nullptr) f.first = stmt;
  f.last = stmt;
  return stmt;
}

void emit_item(statement_fragment& f, expression_node* e);

void emit_side(statement_fragment& f, expression_node* side) {
  if (side == nullptr) return;
  if (side->type_of_operation != op_list) {
    emit_item(f, side);
    return;
  }
  while (side != nullptr) {
    expression_node* cell = side;
    side = cell->right.node();
    emit_item(f, cell->left.node());
    expr_free_node(cell);
  }
}

void emit_item(statement_fragment& f, expression_node* e) {
  while (e != nullptr && (e->type_of_operation == op_cast || e->type_of_operation == op_paren)) {
    expression_node* wrapper = e;
    e = e->right_node();
    expr_free_node(wrapper);
  }
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_assign || is_call(e)) {
    mark_defs(e);
    statement_record* stmt = nullptr;
    if (op == op_assign) {
      note_address_value(e);
      stmt = new_statement(f, stmt_kind_assignment, e, 1, 1);
    } else {
      stmt = new_statement(f, stmt_kind_call, e, 1, 1);
      set_inline_flags(stmt, e);
    }
    link_into_flow(f, stmt);
    return;
  }
  if (op == op_question) {
    expression_node* colon = e->right.node();
    expression_node* cond = e->left.node();
    expression_node* t = colon != nullptr ? colon->left.node() : nullptr;
    expression_node* fs = colon != nullptr ? colon->right.node() : nullptr;
    if (t == nullptr) {
      cond = expr_make_op(nullptr, op_not, cond);
      t = fs;
      fs = nullptr;
    }
    statement_record* if_stmt = new_statement(f, stmt_kind_block_if, cond, 1, 2);
    link_into_flow(f, if_stmt);
    statement_fragment s{if_stmt, if_stmt, if_stmt, if_stmt};
    emit_side(s, t);
    statement_record* end_if = nullptr;
    if (fs == nullptr) {
      f.last = s.last;
      end_if = new_statement(f, stmt_kind_end_if, nullptr, 2, 1);
      end_if->flow_preds[0] = if_stmt;
      if_stmt->flow_succs[1] = end_if;
      end_if->flow_preds[1] = s.flow_last;
      if (s.flow_last != if_stmt) fill_first_empty_successor(s.flow_last, end_if);
      else if_stmt->flow_succs[0] = end_if;
    } else {
      f.last = s.last;
      statement_record* else_stmt = new_statement(f, stmt_kind_else, nullptr, 1, 1);
      if_stmt->flow_succs[1] = else_stmt;
      else_stmt->flow_preds[0] = if_stmt;
      statement_fragment t2{else_stmt, else_stmt, else_stmt, else_stmt};
      emit_side(t2, fs);
      f.last = t2.last;
      end_if = new_statement(f, stmt_kind_end_if, nullptr, 2, 1);
      end_if->flow_preds[0] = s.flow_last;
      end_if->flow_preds[1] = t2.flow_last;
      if (s.flow_last == if_stmt) if_stmt->flow_succs[0] = end_if;
      else fill_first_empty_successor(s.flow_last, end_if);
      fill_first_empty_successor(t2.flow_last, end_if);
    }
    f.last = end_if;
    f.flow_last = end_if;
    if (colon != nullptr) expr_free_node(colon);
    expr_free_node(e);
    return;
  }
  csideeffects_dispose(&e);
}

void emit_directive(statement_fragment& f, expression_node* directive) {
  statement_record* stmt = new_statement(f, stmt_kind_directive, directive, 0, 0);
  stmt->stmt_flags |= csideeffects_directive_flag;
}

statement_fragment* build_fragment(expression_node* list, expression_node** value, bool keep_value) {
  statement_fragment* f = new_fragment();
  bool braced = false;
  // Every waiting directive chain, each its own statement, opens the fragment.
  while (expression_node* directive = take_pending_directive()) {
    emit_directive(*f, directive);
    braced = true;
  }
  if (!braced && list->right.node() != nullptr) {
    new_statement(*f, stmt_kind_bracket_open, nullptr, 0, 0);
    braced = true;
  }
  while (list != nullptr) {
    expression_node* cell = list;
    list = cell->right.node();
    if (list == nullptr && keep_value) {
      *value = cell->left.node();
      expr_free_node(cell);
      break;
    }
    emit_item(*f, cell->left.node());
    expr_free_node(cell);
  }
  if (!keep_value) *value = nullptr;
  if (braced) new_statement(*f, stmt_kind_bracket_close, nullptr, 0, 0);
  if (f->first == nullptr) f->first = f->flow_first;
  return f;
}

}  // namespace

statement_fragment* csideeffects_statement_fragment(expression_node* list, expression_node** value, bool keep_value) {
  if (!(list == nullptr && keep_value)) {
    list = cexpr_list_append(list, *value);
    *value = nullptr;
    drop_effectless(list, keep_value);
    if (list != nullptr) simplify_elements(list);
    if (list != nullptr) forward_temps(list);
    if (list != nullptr) {
      for (expression_node* c = list; c != nullptr; c = c->right.node()) make_temps(c->left.node());
      return build_fragment(list, value, keep_value);
    }
  }
  statement_fragment* f = new_fragment();
  while (expression_node* directive = take_pending_directive()) emit_directive(*f, directive);
  return f;
}

void csideeffects_flush_directives(statement_fragment* fragment) {
  if (fragment == nullptr) return;
  while (expression_node* directive = take_pending_directive()) emit_directive(*fragment, directive);
}

void csideeffects_dispose(expression_node** expr) {
  if (expr == nullptr || *expr == nullptr) return;
  expression_node* e = *expr;
  *expr = nullptr;
  // Each placeholder leaves its chain of pending temporaries. The nodes are not freed: a dropped
  // element can share nodes with trees that stay (a freed node there corrupted the free list);
  // their storage goes with the unit's expressions.
  expr_preorder(e, [](expression_node* n) {
    if (n->type_of_operation != op_placeholder) return preorder_step::descend;
    expression_node* prev = n->scratch1.node();
    expression_node* after = n->right.node();
    if (prev != nullptr) prev->right.set_node(after);
    if (after != nullptr) after->scratch1.set_node(prev);
    return preorder_step::skip;
  });
}

c_type_node* csideeffects_remove_bit_field(c_type_node* chain) {
  if (chain == nullptr) return nullptr;
  if (chain->kind == ctype_bit_field) return chain->next;
  for (c_type_node* n = chain; n->next != nullptr; n = n->next) {
    if (n->next->kind == ctype_bit_field) {
      n->next = n->next->next;
      break;
    }
  }
  return chain;
}

void csideeffects_module_init() {
  state.initialised = true;
  state.cleared_word = 0;
}
bool csideeffects_initialised() { return state.initialised; }
void csideeffects_module_reset() { state = csideeffects_state{}; }

}  // namespace lor
