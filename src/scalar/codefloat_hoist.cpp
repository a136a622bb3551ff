// Code floating, second step: which candidates are hoisted, their temporaries, the rewriting of
// their occurrences, the statements in front of and after the loop, the zero-trip guard and the
// whole-statement moves.
#include <algorithm>
#include <functional>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "scalar/codefloat_loop.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

constexpr int32_t msg_not_hoisted = 230901;
constexpr std::uint32_t ctx_conditional = 0x7f;  // branch bits and inside-a-conditional
constexpr std::uint32_t ctx_inner_zero_trip = 0x80;

bool is_ref(const expression_node* n) {
  return n != nullptr && n->type_of_operation >= op_ref_use && n->type_of_operation <= op_ref_read;
}
bool simple_term(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_ref_use || e->type_of_operation == op_constant);
}
bool simple_expression(const expression_node* e) {
  if (simple_term(e)) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_unary_plus || op == op_negate || op == op_paren) return simple_term(e->right_node());
  return (op == op_add || op == op_subtract || op == op_multiply) && simple_term(e->left_node()) &&
         simple_term(e->right_node());
}
bool constant_valued(const expression_node* e) {
  int32_t v = 0;
  return e != nullptr && expr_constant_value(e, v, 0x7ffff);
}
bool simple_integer_offset(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  if ((op != op_add && op != op_subtract) || !type_is_integer(e->type)) return false;
  const expression_node *l = e->left_node(), *r = e->right_node();
  auto ok = [](const expression_node* x, bool iteration) {
    return x != nullptr && (x->type_of_operation == op_ref_use || x->type_of_operation == op_constant ||
                            (iteration && x->type_of_operation == op_loop_index) || constant_valued(x));
  };
  if (l == nullptr) return false;
  if (l->type_of_operation == op_ref_use) return ok(r, true);
  if (l->type_of_operation == op_loop_index) return ok(r, false);
  if (l->type_of_operation == op_constant) return ok(r, true);
  return constant_valued(l) && ok(r, false);
}
bool is_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while;
}
int32_t line_into(const block_record* loop) {
  const statement_record* h = loop->block_first;
  return h->flow_pred_count > 0 && h->flow_preds[0] != nullptr ? h->flow_preds[0]->line : h->line;
}

bool block_within(const block_record* b, const block_record* outer) {
  for (; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}
// The loop-state operators the temporaries utility rewrites in a header's value.
bool has_rewritable_loop_state(const expression_node* e) {
  bool found = false;
  expr_preorder(e, [&found](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op >= op_loop_sdi && op <= op_raw_tripcount && op != op_loop_index) found = true;
    return found ? preorder_step::stop : preorder_step::descend;
  });
  return found;
}
// Whether the statements of the block, header and end included (less the skipped ones), may change
// the value of the tree read in front of it: the tree must be of constants and scalar variables
// whose address is not taken, none of which the block assigns, and the block must hold no call. A
// tree of other forms (loads, calls, loop placeholders) counts as changed.
bool changed_in(const expression_node* tree, const block_record* b,
                const std::vector<statement_record*>& skipped = {}) {
  std::vector<int32_t> reads;
  bool other = false;
  expr_preorder(tree, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_constant: break;
      case op_ref_use:
        if (n->shape != shape_scalar || n->type == type_structure ||
            (cf_symbol_marks(n->right_value()) & (cf_address_taken | cf_aliased)) != 0)
          other = true;
        reads.push_back(n->right_value());
        break;
      case op_unary_plus: case op_negate: case op_paren: case op_add: case op_subtract: case op_multiply:
      case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or:
      case op_list:
        break;
      case op_intrinsic_call: {  // MAX and MIN of the trip-count computations, and the like
        std::uint32_t flags = 0;
        intrinsic_flags(n->left_value(), flags);
        other = (flags & (intrinsic_flag_side_effect | intrinsic_flag_side_effect2 | intrinsic_flag_side_effect3)) != 0;
        break;
      }
      default: other = true;
    }
    return other ? preorder_step::stop : preorder_step::descend;
  });
  if (other) return true;
  for (const statement_record* s = b->block_first; s != nullptr; s = s->lexical_succ) {
    if (std::find(skipped.begin(), skipped.end(), s) != skipped.end()) continue;
    expr_preorder(static_cast<const expression_node*>(s->stmt_expression), [&](const expression_node* n) {
      const int32_t op = n->type_of_operation;
      if (op == op_call || op == op_function_call || op == op_subroutine_call || op == op_intrinsic_call2) other = true;
      if (op == op_ref_def || op == op_ref_read || op == op_ref_list)
        for (int32_t r : reads) other = other || r == n->right_value();
      return other ? preorder_step::stop : preorder_step::descend;
    });
    if (other || s == b->block_last) break;
  }
  return other;
}
// Whether the node is part of the tree (compared by address).
bool holds_node(const expression_node* tree, const expression_node* node) {
  bool found = false;
  expr_preorder(tree, [&](const expression_node* n) {
    found = found || n == node;
    return found ? preorder_step::stop : preorder_step::descend;
  });
  return found;
}
// Whether the tree reads the symbol.
bool reads_symbol(const expression_node* tree, int32_t symbol) {
  bool found = false;
  expr_preorder(tree, [&](const expression_node* n) {
    found = found || (is_ref(n) && n->right_value() == symbol);
    return found ? preorder_step::stop : preorder_step::descend;
  });
  return found;
}
// The constant trip count of a DO loop block.
bool constant_trip(const block_record* b, int32_t& count) {
  if (!block_kind_is_do_loop(b->block_kind) || b->block_first == nullptr) return false;
  int32_t index = 0;
  expression_node *init = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(b->block_first, index, init, limit, step);
  return do_trip_count(init, limit, step, count);
}
// The most elements an expanded temporary may have: it is a local array of the routine.
constexpr int64_t largest_expansion = 1 << 16;

struct hoister {
  cf_loop& lp;
  std::vector<statement_record*> bounds_made;  // the statements that computed the trip count, newest first

  // A reference to the temporary; an expanded one is subscripted by the iteration numbers of its
  // expansion loops plus 1, outermost first.
  expression_node* temp_ref(const cf_candidate& c, int32_t op) {
    expression_node* r = expr_make_symref(c.temp, op);
    for (block_record* e : c.expand) {
      expression_node* i = expr_make_loop_placeholder(op_loop_index, e);
      expression_node* one = expr_make_int_constant(1);
      one->type = i->type;
      r = expr_make_op(r, op_subscript, expr_make_op(i, op_add, one));
    }
    return r;
  }
  // Declares the expanded temporary to cover its subscripts: one more element than each
  // expansion loop's trip count (C89 has no arrays of variable length).
  void expand_temp(const cf_candidate& c) {
    c_type_node* element = ctype_of_symbol(c.temp, true);
    c_type_node* chain = element;
    const int32_t rank = static_cast<int32_t>(c.expand.size());
    std::vector<bound_pair> bounds(c.expand.size());
    for (int32_t d = rank - 1; d >= 0; --d) {
      int32_t count = 0;
      constant_trip(c.expand[d], count);
      const int32_t extent = std::max(count, 0) + 1;
      c_type_node* a = ctype_new_node(false);
      a->kind = ctype_array;
      a->tag_or_count = extent;
      a->next = chain;
      chain = a;
      sym_constant_from_int(extent, bounds[d].upper);
    }
    if (element != nullptr) ctype_set_for_symbol(c.temp, chain, true);
    symbol_record* r = sym_fetch(c.temp);
    r->shape = shape_array;
    r->flags |= flag_expansion;
    sym_put(r);
    sym_set_rank(c.temp, rank);
    bound_pair_list list;
    list.pairs = bounds.data();
    list.count = rank;
    sym_set_bounds(c.temp, list, rank);
  }
  void make_temp(cf_candidate& c) {
    if (c.temp != 0) return;
    c.saved = expr_copy(c.occs.front().node);
    c.temp = sym_new_temp_like(c.saved, false);
    symbol_record* r = sym_fetch(c.temp);
    r->pass_word_a = 1;
    sym_put(r);
    if (!c.expand.empty()) expand_temp(c);
  }
  void set_state(int32_t s, int32_t v) {
    symbol_record* r = sym_fetch(s);
    r->pass_word_a = v;
    sym_put(r);
  }
  // Puts the new node in the occurrence's place.
  void put(cf_occurrence& o, expression_node* fresh) {
    fresh->scratch0.set_node(o.parent);
    if (o.position == 2)
      o.stmt->stmt_expression = fresh;
    else if (o.position == 0)
      o.parent->set_left_node(fresh);
    else
      o.parent->set_right_node(fresh);
    expr_dispose(o.node);
    o.node = fresh;
  }
  // Whether the assignment holding the occurrence may move in front of the loop as a whole.
  bool whole_move(cf_candidate& c, cf_occurrence& o) {
    if (c.stores > 0 || o.parent == nullptr || o.parent->type_of_operation != op_assign || o.stmt->label != 0 ||
        o.context != 0 ||
        o.stmt->type_of_statement != stmt_kind_assignment || o.stmt->stmt_expression != o.parent)
      return false;
    expression_node* base = expr_base_variable_node(o.parent->left_node(), false);
    if (base == nullptr) return false;
    const int32_t t = base->right_value();
    if (t > lp.symbols_at_start) return false;
    const cf_tree_node* m = cf_tree_find(lp.modified, t);
    const symbol_record* r = sym_fetch(t);
    if (r->pass_word_a == 0) {
      if (o.ordinal != 1 || (cf_symbol_marks(t) & cf_aliased) != 0) return false;
      if (m != nullptr) {
        if (!(base->shape == shape_scalar && base == o.parent->left_node() && m->count == 1 &&
              m->store_kind == 1))
          return false;
      } else {
        return false;  // stores into elements go through the write-back
      }
    } else if (base->shape != shape_scalar && m != nullptr) {
      return false;
    }
    // A value that may fault runs before the loop only when the loop runs (a temporary that an
    // inner loop's floating assigned may hold a read through a pointer).
    bool through_pointer = false;
    const bool fault = cf_may_fault(o.node, through_pointer);
    if (r->pass_word_a == 0 || r->pass_word_a == 2 || through_pointer || (fault && lp.hli < 2) || divides(o.node))
      lp.guard_needed = true;
    o.move_before_loop = true;
    for (cf_occurrence& later : c.occs)
      if (later.ordinal >= o.ordinal) --later.ordinal;
    return true;
  }
  void replace(cf_candidate& c, cf_occurrence& o) {
    o.stmt->stmt_flags |= stmt_flag_restructured;
    if (o.position == 0) {
      make_temp(c);
      const int32_t pop = o.parent->type_of_operation;
      if (pop == op_assign) {
        put(o, temp_ref(c, op_ref_def));
        set_state(c.temp, 2);
      } else if (pop == op_list) {
        const expression_node* b = expr_base_variable_node(o.node, false);
        const bool write = b != nullptr && b->type_of_operation == op_ref_def;
        put(o, temp_ref(c, write ? op_ref_def : op_ref_use));
        if (write) set_state(c.temp, 2);
      } else {
        put(o, temp_ref(c, op_ref_use));
      }
    } else if (o.position == 1) {
      if (!lp.exits && !lp.internal_branching && whole_move(c, o)) return;
      make_temp(c);
      put(o, temp_ref(c, op_ref_use));
      ++c.reads;
    } else {
      make_temp(c);
      put(o, temp_ref(c, op_ref_use));
      ++c.reads;
    }
  }

  // Selection of one candidate; false rejects it.
  bool select(cf_candidate& c) {
    const expression_node* e = c.occs.front().node;
    const int32_t op = e->type_of_operation;
    if (e->type == type_address && op != op_address) return false;
    if (e->type == type_structure) return false;
    for (const cf_occurrence& o : c.occs)
      if ((o.stmt->stmt_flags & (stmt_flag_no_serialization | stmt_flag_protected)) != 0) return false;
    bool through_pointer = false;
    const bool fault = cf_may_fault(e, through_pointer);
    if ((c.context & ctx_conditional) != 0 && (lp.hli < 3 || fault)) {
      msg_report_stmt(msg_not_hoisted, c.occs.front().stmt);
      return false;
    }
    // A value that may fault stays where only some runs of the loop reach it: after an exit, after
    // a call (which may not return: exit, longjmp), inside an inner loop that may run no trip, in
    // an operand its statement evaluates on some runs only.
    if (fault && (lp.exits || lp.contains_call || (c.context & (ctx_inner_zero_trip | cf_ctx_some_runs)) != 0))
      return false;
    if (op == op_unary_plus || op == op_negate || op == op_paren) {
      const expression_node* x = e->right_node();
      while (x != nullptr && (x->type_of_operation == op_unary_plus || x->type_of_operation == op_negate ||
                              x->type_of_operation == op_paren))
        x = x->right_node();
      if (x == nullptr || x->type_of_operation == op_constant ||
          (is_ref(x) && sym_fetch(x->right_value())->symbol_class == 16))
        return false;
      if (lp.follows_parallel && simple_expression(e)) return false;
      if (!lp.roundoff && !type_is_integer(e->type)) return false;
      return true;
    }
    if (e->type == type_character) return false;  // character values
    if (op == op_subscript) return true;
    if (op == op_range || (op >= op_loop_sdi && op <= op_raw_tripcount)) return false;
    return !(lp.follows_parallel && simple_expression(e));
  }
  // Occurrence filtering; false rejects the candidate.
  bool filter(cf_candidate& c) {
    const expression_node* e = c.occs.front().node;
    // Under expansion, values inside a subscript or a member access stay: there an element of the
    // expanded array would stand for an index.
    if (!lp.expansion.empty()) {
      int32_t inside = 0;
      for (cf_occurrence& o : c.occs)
        for (const expression_node* p = o.parent; p != nullptr; p = p->scratch0.node())
          if (p->type_of_operation == op_subscript || p->type_of_operation == op_member) {
            o.enabled = false, ++inside;
            break;
          }
      if (c.uses <= inside) return false;
    }
    if (simple_integer_offset(e)) {
      int32_t off = 0;
      for (cf_occurrence& o : c.occs)
        if (o.parent != nullptr && (o.parent->type_of_operation == op_subscript || o.parent->type_of_operation == op_member))
          o.enabled = false, ++off;
      if (c.uses <= off) return false;
    }
    if (c.occs.size() == 1 && c.occs.front().stmt == lp.loop->block_first) return false;
    // The landing block: for a value of a loop header, the loop over which that header's bounds
    // are invariant, when it lies around this loop.
    c.landing = lp.loop;
    for (cf_occurrence& o : c.occs)
      if (is_loop_header(o.stmt->type_of_statement)) {
        c.from_header = true;
        block_record* link = o.stmt->block != nullptr ? o.stmt->block->related_block : nullptr;
        if (link != nullptr && link != lp.loop && block_within(lp.loop, link)) c.landing = link;
        break;
      }
    for (cf_occurrence& o : c.occs) {
      if (!is_loop_header(o.stmt->type_of_statement) || o.parent == nullptr) continue;
      const int32_t pop = o.parent->type_of_operation;
      if (pop == op_do_initial || pop == op_do_limit) {
        if (!simple_integer_offset(o.node)) break;
        o.enabled = false;
      } else if (pop == op_do_if) {
        o.enabled = false;
      }
    }
    for (cf_occurrence& o : c.occs) {
      if (!o.enabled) continue;
      const int32_t pop = o.parent != nullptr ? o.parent->type_of_operation : 0;
      if (o.position == 0 && pop == op_assign) {
        ++c.stores, o.reads_value = false;
      } else if (o.position == 0 && pop == op_list) {
        const expression_node* b = expr_base_variable_node(o.node, false);
        if (b != nullptr && b->type_of_operation == op_ref_def)
          ++c.stores, o.reads_value = false;
        else
          ++c.reads;
      } else {
        ++c.reads;
      }
    }
    // A store kept in a temporary would be lost by an exit that skips the write-back.
    if (c.stores > 0 && lp.exits) return false;
    if (c.reads + c.stores == 0) return false;
    // The loops between this one and an outer landing block were not analysed: the value lands
    // there only when none of them can change it, and it cannot fault.
    bool through_pointer = false;
    if (c.landing != lp.loop && (c.stores > 0 || cf_may_fault(e, through_pointer) || divides(e) ||
                                 changed_in(e, c.landing)))
      c.landing = lp.loop;
    // A value of a header of a loop inside this one, which may fault, is treated as any other
    // value: that header may never run.
    if (c.from_header && c.occs.front().stmt != lp.loop->block_first && (cf_may_fault(e, through_pointer) || divides(e)))
      c.from_header = false;
    // The expansion loops around the landing block; each needs a constant trip count to declare
    // the temporary.
    c.expand.clear();
    int64_t elements = 1;
    for (auto it = lp.expansion.rbegin(); it != lp.expansion.rend(); ++it) {
      if (!block_within(c.landing->block_outer, *it)) continue;
      int32_t count = 0;
      if (!constant_trip(*it, count)) return false;
      elements *= std::max(count, 0) + 1;
      if (elements > largest_expansion) return false;
      c.expand.push_back(*it);
    }
    return true;
  }

  // The statement `temp = value` (or `location = temp`) in its place.
  statement_record* emit(expression_node* target, expression_node* value, statement_record* before,
                         statement_record* after, int32_t line, int32_t temp) {
    statement_record* s = nullptr;
    stmt_create(s, stmt_kind_assignment, expr_make_op(target, op_assign, value), line, 0, before, after, false,
                nullptr, nullptr);
    looplist_add_local_to_loops(temp, s->block, 0);
    return s;
  }
  void emit_in_front(cf_candidate& c) {
    block_record* loop = lp.loop;
    statement_record* before = loop->block_first;
    int32_t line = line_into(loop);
    if (c.landing != loop) {
      before = c.landing->block_first;
      line = before->line;
    } else if (c.from_header && lp.first_before != nullptr) {
      before = lp.first_before;
    }
    if (!c.from_header) {
      bool through_pointer = false;
      const bool fault = cf_may_fault(c.saved, through_pointer);
      if (through_pointer || (fault && lp.hli < 2) || divides(c.saved)) lp.guard_needed = true;
    }
    statement_record* s =
        emit(temp_ref(c, op_ref_def), expr_copy_retag_base(c.saved, op_ref_use), before, nullptr, line, c.temp);
    if (!c.from_header) {
      if (lp.first_before == nullptr) lp.first_before = s;
      return;
    }
    // Loop counts and iteration numbers in a header's value become the values they stand for;
    // statements that computes them go in front of the assignment.
    if (has_rewritable_loop_state(s->stmt_expression)) {
      statement_record* chain = nullptr;
      temputil_rewrite_statement(s, chain);
      if (s->lexical_succ != before) {
        expression_node* e = s->stmt_expression;
        s->stmt_expression = nullptr;
        statement_record* fresh = nullptr;
        stmt_create(fresh, stmt_kind_assignment, e, line, 0, before, nullptr, false, nullptr, nullptr);
        delete_statement(s);
        s = fresh;
      }
    }
    clone_headers(c, s);
  }
  // The other loops of the loop's clone group read the value in their headers too: there they
  // read the temporary, assigned by a copy of the assignment in front of them. A WHILE header
  // reads its value at every trip, so a clone that may change the value keeps reading it (the
  // clone's own body is hoisted, with a temporary of its own, when its turn comes).
  void clone_headers(const cf_candidate& c, const statement_record* assignment) {
    if (!loop_cloning_initialised() || !c.expand.empty()) return;
    const loop_clone_member* m = loop_cloning_find(lp.loop->block_first);
    if (m == nullptr) return;
    while (m->previous != nullptr) m = m->previous;
    for (; m != nullptr; m = m->next) {
      statement_record* h = m->loop_id;
      if (h == nullptr || h == lp.loop->block_first || h->block == nullptr || h->block->block_first != h) continue;
      if (h->type_of_statement == stmt_kind_do_while && changed_in(c.saved, h->block)) continue;
      if (!replace_equal(h, c)) continue;
      block_record* target = h->block;
      block_record* link = target->related_block;
      if (link != nullptr && link != target && block_within(target, link) && !changed_in(c.saved, link)) target = link;
      emit(expr_copy(assignment->stmt_expression->left_node()), expr_copy(assignment->stmt_expression->right_node()),
           target->block_first, nullptr, target->block_first->line, c.temp);
    }
  }
  // Replaces each subtree of the statement's expression that equals the candidate's value by a
  // read of its temporary; whether anything was replaced.
  bool replace_equal(statement_record* stmt, const cf_candidate& c) {
    struct slot {
      expression_node* parent;
      int32_t side;  // 0 left, 1 right, 2 the statement's expression
    };
    std::vector<slot> pending{{nullptr, 2}};
    bool replaced = false;
    while (!pending.empty()) {
      const slot at = pending.back();
      pending.pop_back();
      expression_node* n = at.side == 2 ? stmt->stmt_expression
                           : at.side == 0 ? at.parent->left_node()
                                          : at.parent->right_node();
      if (n == nullptr) continue;
      if (expr_match(n, c.saved, false, false, true, true, true, false) == 0) {
        expression_node* fresh = temp_ref(c, op_ref_use);
        if (at.side == 2)
          stmt->stmt_expression = fresh;
        else if (at.side == 0)
          at.parent->set_left_node(fresh);
        else
          at.parent->set_right_node(fresh);
        expr_dispose(n);
        replaced = true;
        continue;
      }
      if (op_has_left(n->type_of_operation)) pending.push_back({n, 0});
      if (op_has_right(n->type_of_operation)) pending.push_back({n, 1});
    }
    if (replaced) stmt->stmt_flags |= stmt_flag_restructured;
    return replaced;
  }
  // A division by a divisor that is neither an integer constant nor a symbol of known value.
  static bool divides(const expression_node* e) {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op == op_divide || op == op_mod) {
      const expression_node* d = e->right_node();
      const bool constant = d != nullptr && (d->type_of_operation == op_constant ||
                                             (is_ref(d) && (sym_fetch(d->right_value())->flags & flag_value_known) != 0));
      return !constant || cf_divides_by_zero(d) || divides(e->left_node());
    }
    return (op_has_left(op) && divides(e->left_node())) || (op_has_right(op) && divides(e->right_node()));
  }

  // The zero-trip test: nil when no guard is needed, `impossible` when none can be made.
  expression_node* guard_test(bool& impossible) {
    impossible = false;
    block_record* loop = lp.loop;
    if ((loop->block_flags2 & block_flag2_zero_trip) == 0 || !lp.may_run_zero) return nullptr;
    if (loop->block_kind == block_kind_while) {
      const expression_node* cond = loop->block_first->stmt_expression;
      if (cond == nullptr) impossible = true;
      return cond != nullptr ? expr_copy(cond) : nullptr;
    }
    if (loop->bound_expressions[block_bound_tripcount] == 0) {
      std::intptr_t chain = 0;
      bounds_normalise_loop(loop, chain, 0);
      for (auto* m = reinterpret_cast<statement_record*>(chain); m != nullptr;
           m = reinterpret_cast<statement_record*>(m->scratch4))
        bounds_made.push_back(m);
    }
    const int32_t w = loop->bound_expressions[block_bound_tripcount];
    expression_node* operand = nullptr;
    if (w > 0) {
      const symbol_record* r = sym_fetch(w);
      if (r->symbol_class == 16 && (r->flags & flag_value_known) != 0 && r->value > 0) return nullptr;
      operand = expr_make_symref(w, op_ref_use);
    } else if (w < 0) {
      const expression_node* e = expr_num_to_ptr(-w, true);
      int32_t v = 0;
      if (e != nullptr && e->type_of_operation == op_constant && expr_constant_value(e, v, 0x7ffff) && v > 0)
        return nullptr;
      operand = e != nullptr ? expr_copy(e) : nullptr;
    }
    if (operand == nullptr) {
      impossible = true;
      return nullptr;
    }
    expression_node* zero = expr_make_int_constant(0);
    zero->type = operand->type;
    expression_node* test = expr_make_op(operand, op_gt, zero);
    test->type = 9;
    return test;
  }
  // Whether nothing but removable IF openers, CONTINUE and null statements and labels reached
  // from one place only stand from a up to b (both excluded), besides the statements that
  // computed the trip count, which go in front of the guard.
  bool only_trivial_between(const statement_record* a, const statement_record* b) const {
    for (const statement_record* s = a->lexical_succ; s != nullptr && s != b; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (std::find(bounds_made.begin(), bounds_made.end(), s) != bounds_made.end()) continue;
      const bool opener = k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
                          k == stmt_kind_where_block;
      if (opener && (s->stmt_flags & stmt_flag_if_unconditional) != 0) continue;
      if (k == stmt_kind_continue || k == stmt_kind_null) continue;
      if (k == stmt_kind_target && s->flow_pred_count <= 1) continue;
      return false;
    }
    return true;
  }
  // Widens the guarded range over the loops around it that hold nothing else, up to the loop over
  // which this loop's bounds are invariant. A loop taken in must leave the guard's test unchanged
  // and must not need the final value of its own index, which a loop that is skipped leaves as it
  // was.
  void widen(statement_record*& first, statement_record*& last, const expression_node* test) {
    const block_record* limit = lp.loop->related_block != nullptr ? lp.loop->related_block : lp.loop;
    for (block_record* b = lp.loop->block_outer; b != nullptr; b = b->block_outer) {
      const int32_t k = b->block_kind;
      if (!block_within(b, limit) || !(k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_recurrence)))
        return;
      if (b->block_first == nullptr || b->block_last == nullptr || !only_trivial_between(b->block_first, first) ||
          !only_trivial_between(last, b->block_last))
        return;
      int32_t index = 0;
      expression_node *init = nullptr, *limit_value = nullptr, *step = nullptr;
      do_loop_control(b->block_first, index, init, limit_value, step);
      if (index <= 0 || reads_symbol(test, index) || changed_in(test, b, bounds_made)) return;
      for (const statement_record* m : bounds_made)
        if (m->stmt_expression == nullptr || m->stmt_expression->type_of_operation != op_assign ||
            changed_in(m->stmt_expression->right_node(), b, bounds_made))
          return;
      if ((b->block_flags2 & block_flag2_no_final_index) == 0 && block_set_contains(index, b)) return;
      first = b->block_first;
      last = b->block_last;
    }
  }
  void guard(expression_node* test) {
    block_record* loop = lp.loop;
    statement_record* first = lp.first_before != nullptr ? lp.first_before : loop->block_first;
    statement_record* header = loop->block_first;
    int32_t index = 0;
    expression_node *init = nullptr, *limit = nullptr, *step = nullptr;
    if (loop->block_kind != block_kind_while) do_loop_control(header, index, init, limit, step);
    const bool final_value = index > 0 && init != nullptr && (loop->block_flags2 & block_flag2_no_final_index) == 0 &&
                             block_set_contains(index, loop);
    statement_record* if_stmt = nullptr;
    if (!final_value) {
      statement_record* last = lp.last_after;
      const statement_record* range_first = first;
      if (loop->block_kind != block_kind_while) widen(first, last, test);
      // The trip count's computations that the widened range takes in run in front of the guard,
      // which tests their result.
      std::vector<statement_record*> moving;
      for (statement_record* m = first; m != nullptr && m != range_first; m = m->lexical_succ)
        if (std::find(bounds_made.begin(), bounds_made.end(), m) != bounds_made.end()) moving.push_back(m);
      stmt_enclose_in_if(first, last, test, header->line, if_stmt);
      for (statement_record* m : moving) {
        expression_node* e = m->stmt_expression;
        m->stmt_expression = nullptr;
        statement_record* fresh = nullptr;
        stmt_create(fresh, m->type_of_statement, e, m->line, 0, if_stmt, nullptr, false, nullptr, nullptr);
        delete_statement(m);
      }
      return;
    }
    // A loop that ran leaves its own index value, whatever way it was left; one that did not run
    // leaves the initial value.
    statement_record* end_if = nullptr;
    stmt_enclose_in_if_else(first, lp.last_after, test, header->line, if_stmt, lp.last_after, end_if);
    statement_record* else_stmt = if_stmt->flow_succs[1];
    statement_record* s = nullptr;
    stmt_create(s, stmt_kind_assignment,
                expr_make_op(expr_make_symref(index, op_ref_def), op_assign, expr_copy(init)), header->line, 0,
                nullptr, else_stmt, false, nullptr, nullptr);
  }

  void run() {
    block_record* loop = lp.loop;
    lp.guard_needed = false;
    lp.may_run_zero = !do_loop_runs_once_or_more(loop);
    lp.last_after = loop->block_last;
    std::vector<cf_candidate*> chosen;
    for (cf_candidate& c : lp.cands) {
      if (c.uses <= 0) continue;
      if (c.leaf || !select(c) || !filter(c)) {
        c.selected = false;
        continue;
      }
      chosen.push_back(&c);
    }
    if (chosen.empty()) return;
    // The guard's test is settled first: the trip count computed now is evaluated before anything
    // the hoisting puts in front of the loop. Without a test, nothing that needs one is hoisted.
    bool impossible = false, wanted = false;
    for (cf_candidate* c : chosen) {
      bool through_pointer = false;
      const bool fault = cf_may_fault(c->occs.front().node, through_pointer);
      wanted = wanted || through_pointer || (fault && lp.hli < 2) || divides(c->occs.front().node);
      for (const cf_occurrence& o : c->occs)
        wanted = wanted || (o.position == 1 && o.parent != nullptr && o.parent->type_of_operation == op_assign);
    }
    expression_node* test = wanted ? guard_test(impossible) : nullptr;
    // Normalising the bounds for the guard moves a bound's tree out of the header into an
    // assignment in front of the loop (and of the temporaries): an occurrence found in that tree is
    // no longer in the loop, and reading the temporary there would read it before it is assigned.
    if (!bounds_made.empty())
      for (cf_candidate* c : chosen)
        for (cf_occurrence& o : c->occs)
          if (o.enabled && !holds_node(o.stmt->stmt_expression, o.node)) o.enabled = false;
    if (impossible) {
      std::vector<cf_candidate*> safe;
      for (cf_candidate* c : chosen) {
        bool through_pointer = false;
        if (!cf_may_fault(c->occs.front().node, through_pointer) && !divides(c->occs.front().node)) safe.push_back(c);
      }
      chosen.swap(safe);
      lp.internal_branching = true;  // no whole-statement moves either
    }
    for (cf_candidate* c : chosen)
      for (cf_occurrence& o : c->occs)
        if (o.enabled) replace(*c, o);
    for (cf_candidate* c : chosen) {
      if (c->temp == 0 || c->reads + c->stores == 0) continue;
      if (c->stores > 0) {
        statement_record* s = emit(expr_copy_set_base_op(c->saved, op_ref_def), temp_ref(*c, op_ref_use), nullptr,
                                   lp.last_after, lp.last_after->line, c->temp);
        lp.last_after = s;
        if (c->occs.front().reads_value || c->context != 0 || lp.may_run_zero) emit_in_front(*c);
      } else {
        emit_in_front(*c);
      }
    }
    if (test != nullptr && lp.guard_needed)
      guard(test);
    else
      expr_dispose(test);
    for (cf_candidate* c : chosen)
      for (cf_occurrence& o : c->occs) {
        if (!o.move_before_loop) continue;
        expression_node* e = o.stmt->stmt_expression;
        o.stmt->stmt_expression = nullptr;
        statement_record* s = nullptr;
        stmt_create(s, stmt_kind_assignment, e, line_into(loop), 0, loop->block_first, nullptr, false, nullptr,
                    nullptr);
        delete_statement(o.stmt);
        const expression_node* b = expr_base_variable_node(e->left_node(), false);
        if (b != nullptr) {
          if (loop->block_kind == block_kind_doall || loop->block_kind == block_kind_doall_group)
            looplist_remove_local(b->right_value(), loop);
          else if (switch_block.assertions_on != 0)
            // The variable is no longer assigned in the loop: it is not local to it any more (the
            // loops inside would take it for local and leave it unset there).
            assertdb_clear_property(b->right_value(), assertdb_prop_loop_local, loop, 0);
        }
      }
    for (cf_candidate& c : lp.cands) c.selected = c.selected && c.temp != 0;
  }
};

}  // namespace

void codefloat_hoist_loop(cf_loop& lp) { hoister{lp, {}}.run(); }

}  // namespace lor
