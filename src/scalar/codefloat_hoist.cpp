// Code floating, second step: which candidates are hoisted, their temporaries, the rewriting of
// their occurrences, the statements in front of and after the loop, the zero-trip guard and the
// whole-statement moves.
#include <functional>

#include "foundation/report_to_user.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/symutil.hpp"
#include "loops/bounds_normalise.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/loop_lists.hpp"
#include "scalar/codefloat_loop.hpp"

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
  if ((op != op_add && op != op_subtract) || e->type < 11 || e->type > 16) return false;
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
bool has_loop_state(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op >= op_loop_sdi && op <= op_raw_tripcount) return true;
  return (op_has_left(op) && has_loop_state(e->left_node())) || (op_has_right(op) && has_loop_state(e->right_node()));
}
bool is_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence || k == stmt_kind_do_while;
}
int32_t line_into(const block_record* loop) {
  const statement_record* h = loop->block_first;
  return h->flow_pred_count > 0 && h->flow_preds[0] != nullptr ? h->flow_preds[0]->line : h->line;
}

struct hoister {
  cf_loop& lp;

  expression_node* temp_ref(const cf_candidate& c, int32_t op) {
    expression_node* r = expr_make_symref(c.temp, op);
    return r;
  }
  void make_temp(cf_candidate& c) {
    if (c.temp != 0) return;
    c.saved = expr_copy(c.occs.front().node);
    c.temp = sym_new_temp_like(c.saved, false);
    symbol_record* r = sym_fetch(c.temp);
    r->pass_word_a = 1;
    sym_put(r);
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
    auto m = lp.modified.find(t);
    const symbol_record* r = sym_fetch(t);
    if (r->pass_word_a == 0) {
      if (o.ordinal != 1 || (cf_symbol_marks(t) & cf_aliased) != 0) return false;
      if (m != lp.modified.end()) {
        if (!(base->shape == shape_scalar && base == o.parent->left_node() && m->second.count == 1 &&
              m->second.store_kind == 1))
          return false;
      } else {
        return false;  // stores into elements go through the write-back
      }
    } else if (base->shape != shape_scalar && m != lp.modified.end()) {
      return false;
    }
    if (r->pass_word_a == 0 || r->pass_word_a == 2) lp.guard_needed = true;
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
    if (e->type == 5 && op != op_address) return false;
    if (e->type == 27) return false;
    for (const cf_occurrence& o : c.occs)
      if ((o.stmt->stmt_flags & (stmt_flag_no_serialization | stmt_flag_protected)) != 0) return false;
    bool through_pointer = false;
    const bool fault = cf_may_fault(e, through_pointer);
    if ((c.context & ctx_conditional) != 0 && (lp.hli < 3 || fault)) {
      msg_report_stmt(msg_not_hoisted, c.occs.front().stmt);
      return false;
    }
    // A value that may fault stays where only some runs of the loop reach it: after an exit, after
    // a call (which may not return: exit, longjmp), inside an inner loop that may run no trip.
    if (fault && (lp.exits || lp.contains_call || (c.context & ctx_inner_zero_trip) != 0)) return false;
    // Temporaries expanded over enclosing parallel-form loops are not made.
    if (!lp.expansion.empty() || has_loop_state(e)) return false;
    if (op == op_unary_plus || op == op_negate || op == op_paren) {
      const expression_node* x = e->right_node();
      while (x != nullptr && (x->type_of_operation == op_unary_plus || x->type_of_operation == op_negate ||
                              x->type_of_operation == op_paren))
        x = x->right_node();
      if (x == nullptr || x->type_of_operation == op_constant ||
          (is_ref(x) && sym_fetch(x->right_value())->symbol_class == 16))
        return false;
      if (lp.follows_parallel && simple_expression(e)) return false;
      if (!lp.roundoff && (e->type < 11 || e->type > 16)) return false;
      return true;
    }
    if (e->type == 4) return false;  // character values
    if (op == op_subscript) return true;
    if (op == op_range) return false;
    return !(lp.follows_parallel && simple_expression(e));
  }
  // Occurrence filtering; false rejects the candidate.
  bool filter(cf_candidate& c) {
    const expression_node* e = c.occs.front().node;
    if (simple_integer_offset(e)) {
      int32_t off = 0;
      for (cf_occurrence& o : c.occs)
        if (o.parent != nullptr && (o.parent->type_of_operation == op_subscript || o.parent->type_of_operation == op_member))
          o.enabled = false, ++off;
      if (c.uses <= off) return false;
    }
    if (c.occs.size() == 1 && c.occs.front().stmt == lp.loop->block_first) return false;
    for (cf_occurrence& o : c.occs)
      if (is_loop_header(o.stmt->type_of_statement)) {
        c.from_header = true;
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
    return c.reads + c.stores > 0;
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
    bool through_pointer = false;
    const bool fault = cf_may_fault(c.saved, through_pointer);
    const bool own_header = c.occs.front().stmt == lp.loop->block_first;
    if (!own_header && (through_pointer || (fault && lp.hli < 2) || divides(c.saved))) lp.guard_needed = true;
    statement_record* s = emit(temp_ref(c, op_ref_def), expr_copy_retag_base(c.saved, op_ref_use),
                               lp.loop->block_first, nullptr, line_into(lp.loop), c.temp);
    if (lp.first_before == nullptr) lp.first_before = s;
  }
  // A division by a divisor that is neither an integer constant nor a symbol of known value.
  static bool divides(const expression_node* e) {
    if (e == nullptr) return false;
    const int32_t op = e->type_of_operation;
    if (op == op_divide || op == op_mod) {
      const expression_node* d = e->right_node();
      const bool constant = d != nullptr && (d->type_of_operation == op_constant ||
                                             (is_ref(d) && (sym_fetch(d->right_value())->flags & flag_value_known) != 0));
      return !constant || divides(e->left_node());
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
      stmt_enclose_in_if(first, lp.last_after, test, header->line, if_stmt);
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
        if (loop->block_kind == block_kind_doall || loop->block_kind == block_kind_doall_group) {
          const expression_node* b = expr_base_variable_node(e->left_node(), false);
          if (b != nullptr) looplist_remove_local(b->right_value(), loop);
        }
      }
    for (cf_candidate& c : lp.cands) c.selected = c.selected && c.temp != 0;
  }
};

}  // namespace

void codefloat_hoist_loop(cf_loop& lp) { hoister{lp}.run(); }

}  // namespace lor
