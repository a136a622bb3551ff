/*
 * Fuses neighbouring IFs that have no ELSE, going down the unit's statements in lexical order. The
 * phase gathers two IFs in a pair and compares their conditions; body_keeps_condition then
 * collects what the second condition reads and holds the statements of the first body against it.
 * make_if_else or make_if rebuilds the code around the two bodies and keeps the first IF's
 * condition. The checks come before the edits, so a refused pair stays as it was.
 */
#include "scalar/semanticifmerge.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/joinprep.hpp"

namespace lor {
namespace {

constexpr int32_t msg_single_if = 70871;  // "Two consecutive identical IFs converted to a single IF-THEN-ENDIF block."
constexpr int32_t msg_if_else = 70181;    // "Two consecutive IFs converted to a single IF-THEN-ELSE block."
constexpr std::uint32_t loop_flag_unlinked = 0x100;
// A relational operator and its complement lie mirrored in this range, so their numbers add up to
// 41: 18 with 23, 19 with 22, 20 with 21.
constexpr int32_t rel_first = 18, rel_last = 23;

// What the second condition reads.
struct condition_reads {
  std::vector<int32_t> symbols;
  std::vector<int32_t> groups;
  bool shared = false;          // formals or storage calls may reach
  bool aliased = false;         // storage based on a pointer
  bool through_pointer = false; // a dereference, an arrow or a subscript of a pointer
  bool address_taken = false;   // a variable whose address is taken
};

bool is_kind(const statement_record* s, int32_t k) { return s != nullptr && s->type_of_statement == k; }
bool is_if(const statement_record* s) { return is_kind(s, stmt_kind_logical_if) || is_kind(s, stmt_kind_block_if); }
bool is_if_end(const statement_record* s) {
  return is_kind(s, stmt_kind_end_logical_if) || is_kind(s, stmt_kind_end_if);
}
// Gives nil for a nil statement or a missing successor, so calls can be chained without tests.
// Successor 0 of an IF leads into its body, successor 1 round it.
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && s->flow_succ_count > i ? s->flow_succs[i] : nullptr;
}

bool match(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, false, true, false, false) == 0;
}

bool floating_type(int32_t t) { return t >= 17 && t <= 22; }

// Whether the node reads memory through a pointer: a dereference, or a subscript whose base is a
// pointer (an arrow is a member of a dereference).
bool reads_through_pointer(const expression_node* e) {
  if (e->type_of_operation == op_deref) return true;
  if (e->type_of_operation != op_subscript) return false;
  const c_type_node* t = ctype_of_expression(e->left_node(), true);
  return t == nullptr || t->kind != ctype_array;
}

bool volatile_node(const expression_node* e) {
  // Named variables are left to scan_condition, which tests the symbol's flag_volatile. An unknown
  // type counts as volatile.
  if (!reads_through_pointer(e)) return false;
  const c_type_node* t = ctype_of_expression(e, true);
  return t == nullptr || (t->qualifiers & ctype_qualifier_volatile) != 0;
}

// Scans the condition; false when it may not be merged at all (a call, a store, a volatile read,
// a descriptor or aliased-list symbol).
bool scan_condition(const expression_node* e, bool link, condition_reads& reads) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_call || op == op_assign || op == op_ref_def) return false;
  if (reads_through_pointer(e)) {
    if (volatile_node(e)) return false;
    reads.through_pointer = true;
  }
  if (op_is_reference(op)) {
    const int32_t symbol = e->right_value();
    if (symbol < 1 || symbol > sym_count()) return true;
    const symbol_record* r = sym_fetch(symbol);
    if ((r->flags2 & (flags2_descriptor | flags2_aliased)) != 0 || (r->flags & flag_volatile) != 0) return false;
    // With link false, formals and call-visible storage do not set shared, so symbol_conflicts no
    // longer takes two different ones for possibly the same storage.
    if (link && (r->flags & (flag_formal_parameter | flag_call_visible)) != 0) reads.shared = true;
    if ((r->flags & flag_pointer_based) != 0) reads.aliased = true;
    if ((r->flags & flag_equivalenced) != 0) reads.groups.push_back(r->last_sym);
    if (ptr_symbol_is_address_taken(symbol)) reads.address_taken = true;
    reads.symbols.push_back(symbol);
    return true;
  }
  if (op_has_right(op) && e->right.is_set() && !scan_condition(e->right_node(), link, reads)) return false;
  return !(op_has_left(op) && e->left.is_set()) || scan_condition(e->left_node(), link, reads);
}

bool contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// A local automatic variable whose address is never taken: no pointer reaches it.
bool unaliased_local(int32_t symbol) {
  const symbol_record* r = sym_fetch(symbol);
  return r->level > 0 && (r->cflags & (cflag_extern | cflag_static)) == 0 &&
         (r->flags & (flag_formal_parameter | flag_pointer_based)) == 0 && !ptr_symbol_is_address_taken(symbol);
}

bool symbol_conflicts(int32_t symbol, const condition_reads& reads) {
  if (symbol < 1 || symbol > sym_count()) return true;
  const symbol_record* r = sym_fetch(symbol);
  // Two formals may name one location, so a store to one counts as a change of the other. The next
  // line does the same for pointer-based storage.
  if (reads.shared && (r->flags & (flag_formal_parameter | flag_call_visible)) != 0) return true;
  if (reads.aliased && (r->flags & flag_pointer_based) != 0) return true;
  if ((r->flags & flag_equivalenced) != 0) return contains(reads.groups, r->last_sym);
  if ((r->flags & flag_union_member) != 0 || contains(reads.symbols, symbol)) return true;
  // For a condition such as *p > 0, a store to a global may change *p, while a store to an
  // automatic local whose address is never taken cannot.
  return reads.through_pointer && !unaliased_local(symbol);
}

// Whether a body expression may change what the condition reads.
bool body_expr_conflicts(const expression_node* e, const condition_reads& reads) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_call) return true;
  if (op == op_assign) {
    // A store through a pointer may reach anything a pointer or an address-taken variable reads.
    const expression_node* base = expr_base_variable_node(e->left_node(), true);
    // With no named variable at its base, the store has an unknown target. It conflicts as soon as
    // the condition reads something a pointer could reach; a condition on plain unaliased locals
    // still passes.
    if ((base == nullptr || !op_is_reference(base->type_of_operation)) &&
        (reads.through_pointer || reads.address_taken || reads.aliased || reads.shared))
      return true;
  }
  if (op == op_ref_def || op == op_ref_read) {
    if (symbol_conflicts(e->right_value(), reads)) return true;
    return false;
  }
  if (op_is_reference(op)) return false;
  if (op_has_right(op) && e->right.is_set() && body_expr_conflicts(e->right_node(), reads)) return true;
  return op_has_left(op) && e->left.is_set() && body_expr_conflicts(e->left_node(), reads);
}

// The two IFs with their closers (e1, e2) and the first statements of their bodies (f1, f2). The
// pointers to the IFs and closers must not be used once make_if or make_if_else has removed them.
struct pair {
  statement_record* if1 = nullptr;
  statement_record* e1 = nullptr;
  statement_record* f1 = nullptr;
  statement_record* if2 = nullptr;
  statement_record* e2 = nullptr;
  statement_record* f2 = nullptr;
};

bool adjacent_ifs(statement_record* if1, pair& p) {
  p.if1 = if1;
  p.e1 = succ(if1, 1);
  // The untaken way must lead straight to the closer, which rules out an ELSE part.
  if (!is_if_end(p.e1)) return false;
  p.if2 = succ(p.e1, 0);
  if (!is_if(p.if2)) return false;
  p.f1 = succ(if1, 0);
  p.f2 = succ(p.if2, 0);
  p.e2 = succ(p.if2, 1);
  if (!is_if_end(p.e2) || p.f1 == p.e1 || p.f2 == p.e2 || p.f1 == nullptr || p.f2 == nullptr) return false;
  // The merged IF takes this flag from the first IF alone, so both must agree on it.
  return ((if1->stmt_flags ^ p.if2->stmt_flags) & stmt_flag_expanded) == 0;
}

bool complementary(const expression_node* a, const expression_node* b, const statement_record* if1) {
  if (a == nullptr || b == nullptr) return false;
  const int32_t oa = a->type_of_operation, ob = b->type_of_operation;
  if (oa >= rel_first && oa <= rel_last && ob >= rel_first && ob <= rel_last && (oa - rel_first) + (ob - rel_first) == 5) {
    if (!match(a->left_node(), b->left_node()) || !match(a->right_node(), b->right_node())) return false;
    // The order pairs are complements only without NaNs: ordered floating folds must be allowed.
    const bool equality = oa == op_eq || oa == op_ne;
    const bool floating = floating_type(a->left_node()->type) || floating_type(a->right_node()->type);
    // When x is a NaN, x < y and x >= y are both false and neither body runs, but as an
    // IF-THEN-ELSE the second body would. The tests == and != stay exact opposites even then. An
    // IF without a block gets no allowance for the floating order pairs.
    return equality || !floating ||
           (if1->block != nullptr && (if1->block->feature_flags & feature_roundoff_2) != 0);
  }
  if (oa == op_not) return match(a->right_node(), b);
  if (ob == op_not) return match(a, b->right_node());
  return false;
}

bool body_keeps_condition(const pair& p) {
  const bool link = p.if1->block == nullptr || (p.if1->block->block_flags2 & loop_flag_unlinked) == 0;
  condition_reads reads;
  if (!scan_condition(p.if2->stmt_expression, link, reads)) return false;
  // Following successor 0 covers the whole body, because the kinds let through are assignments and
  // I/O statements. A nested IF, a loop or a jump gives false.
  for (statement_record* s = p.f1; s != p.e1; s = succ(s, 0)) {
    if (s == nullptr) return false;
    const int32_t k = s->type_of_statement;
    if (k != stmt_kind_assignment && k != stmt_kind_print && k != stmt_kind_read && k != stmt_kind_write) return false;
    if (body_expr_conflicts(s->stmt_expression, reads)) return false;
  }
  return true;
}

// The placeholder stands behind the second closer and outlives both IFs, so the enclosing calls
// have a last statement to work to. The callers delete it afterwards.
statement_record* placeholder_after(statement_record* e2) {
  statement_record* ph = nullptr;
  stmt_create(ph, stmt_kind_null, nullptr, e2->line, 0, nullptr, e2, false, nullptr, nullptr);
  return ph;
}

// IF1's body, then IF2's body as the ELSE part. Gives the new IF.
statement_record* make_if_else(const pair& p) {
  // The condition is taken off the first IF so that it survives that IF's removal and can be
  // handed to the new one.
  expression_node* condition = p.if1->stmt_expression;
  p.if1->stmt_expression = nullptr;
  msg_report_stmt(msg_if_else, p.if1);
  msg_report_stmt(msg_if_else, p.if2);
  flow_prepare_join(p.e1);
  flow_prepare_join(p.e2);
  const int32_t line1 = p.if1->line, line2 = p.if2->line, line_end = p.e2->line;
  statement_record* first = p.f1;
  statement_record* last_then = p.e1->lexical_pred;
  statement_record* ph = placeholder_after(p.e2);
  const bool carried = (p.if1->stmt_flags & stmt_flag_expanded) != 0;
  stmt_remove_if_and_closer(p.if1);
  stmt_remove_if_and_closer(p.if2);
  statement_record* new_if = nullptr;
  statement_record* end_if = nullptr;
  stmt_enclose_in_if_else(first, ph, condition, line1, new_if, last_then, end_if);
  statement_record* else_stmt = last_then->lexical_succ;
  if (is_kind(else_stmt, stmt_kind_else)) else_stmt->line = line2;
  if (end_if != nullptr) end_if->line = line_end;
  delete_statement(ph);
  if (carried) {
    new_if->stmt_flags |= stmt_flag_expanded;
    if (is_kind(else_stmt, stmt_kind_else)) else_stmt->stmt_flags |= stmt_flag_expanded;
    if (end_if != nullptr) end_if->stmt_flags |= stmt_flag_expanded;
  }
  msg_report_stmt(msg_if_else, new_if);
  if (is_kind(else_stmt, stmt_kind_else)) msg_report_stmt(msg_if_else, else_stmt);
  return new_if;
}

// Both bodies in one block IF. Gives the new IF.
statement_record* make_if(const pair& p) {
  expression_node* condition = p.if1->stmt_expression;
  p.if1->stmt_expression = nullptr;
  msg_report_stmt(msg_single_if, p.if1);
  msg_report_stmt(msg_single_if, p.if2);
  flow_prepare_join(p.e2);
  const int32_t line1 = p.if1->line, line_end = p.e2->line;
  statement_record* first = p.f1;
  const bool carried = (p.if1->stmt_flags & stmt_flag_expanded) != 0;
  statement_record* ph = placeholder_after(p.e2);
  stmt_remove_if_and_closer(p.if1);
  stmt_remove_if_and_closer(p.if2);
  statement_record* new_if = nullptr;
  // With the old IFs and closers gone, the second body directly follows the first, so the range up
  // to the placeholder takes in both.
  stmt_enclose_in_if(first, ph, condition, line1, new_if);
  // The new closer is found as the placeholder's successor, so this must come before the
  // placeholder is deleted.
  statement_record* end_if = ph->lexical_succ;
  if (is_kind(end_if, stmt_kind_end_if)) end_if->line = line_end;
  if (carried) {
    new_if->stmt_flags |= stmt_flag_expanded;
    if (is_kind(end_if, stmt_kind_end_if)) end_if->stmt_flags |= stmt_flag_expanded;
  }
  delete_statement(ph);
  msg_report_stmt(msg_single_if, new_if);
  return new_if;
}

}  // namespace

bool semanticifmerge_expr_identical(const expression_node* a, const expression_node* b) { return match(a, b); }

void semanticifmerge_phase(int32_t every_if) {
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    const bool considered = is_if(s) && (s->stmt_flags & stmt_flag_protected) == 0 &&
                            (every_if != 0 || (s->block != nullptr && (s->block->feature_flags & feature_optimize_1) != 0));
    pair p;
    if (considered && adjacent_ifs(s, p)) {
      const expression_node* c1 = s->stmt_expression;
      const expression_node* c2 = p.if2->stmt_expression;
      statement_record* merged = nullptr;
      if (complementary(c1, c2, s)) {
        if (body_keeps_condition(p)) merged = make_if_else(p);
      } else if (semanticifmerge_expr_identical(c1, c2) && body_keeps_condition(p)) {
        merged = make_if(p);
      }
      if (merged != nullptr) {
        // The merged IF is looked at again, so a third IF with the same condition can join it too.
        // A merge turns two IFs into one, which bounds the repeats.
        s = merged;
        continue;
      }
    }
    s = s->lexical_succ;
  }
}

}  // namespace lor
