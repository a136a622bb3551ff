/*
 * Rewrites a reduction or recurrence loop so that its assignment works through an intrinsic call,
 * placed under a REDUCE node or, for recurrences, made the statement itself. modrecur_rewrite
 * collects the loops and the item list, checks that the statements fit before changing them, and
 * branches on the class code. Sums, products, ANY, ALL and recurrences have their right side
 * decomposed into the helper's terms and factors and rebuilt; the masked and vmax classes rework a
 * call that is already there. An IF's condition can become a mask, which waits in the shared state
 * until it is appended as the last argument. That state and the helper's tables serve one region
 * at a time.
 */
#include "restructure/modrecur.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/modrecurhelp.hpp"

namespace lor {
namespace {

// Size of the index array below; a 26th counted loop stops the run.
constexpr int32_t modrecur_max_loops = 25;
constexpr int32_t intrinsic_dotproduct = 174;
constexpr int32_t intrinsic_sum = 638;
constexpr int32_t intrinsic_product = 520;
constexpr int32_t intrinsic_any = 35;
constexpr int32_t intrinsic_all = 22;
constexpr int32_t intrinsic_masked_367 = 367;
constexpr int32_t intrinsic_vmax = 469;
constexpr int32_t intrinsic_vmin = 479;

// Work data of the region being rewritten, set up by modrecur_rewrite. The first index_count
// entries of indexes run parallel to loops, one per counted loop, and modrecur_factor_varies reads
// both.
struct modrecur_state {
  bool initialised = false;
  block_record* block = nullptr;
  statement_record* stmt = nullptr;
  expression_node* mask = nullptr;  // an argument cell over the mask node
  int32_t indexes[modrecur_max_loops] = {};
  int32_t index_count = 0;
  std::vector<block_record*> loops;
  fullmake_item_list* description = nullptr;
};
modrecur_state st;

bool is_loop_kind(int32_t k) {
  return k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_recurrence);
}
bool is_if_kind(int32_t k) { return k == stmt_kind_logical_if || k == stmt_kind_block_if; }
// Classes whose assignment, or annotated IF, must already hold an intrinsic call. 34 and 55 lie in
// the gaps and do not belong to them.
bool is_masked_class(int32_t c) {
  return (c >= 22 && c <= 33) || c == 35 || c == 36 || (c >= 45 && c <= 54) || c == 56 || c == 57;
}
bool is_vmax_class(int32_t c) { return c == 13 || c == 14 || c == 41 || c == 42; }
bool is_recurrence_class(int32_t c) { return c >= 66 && c <= 77; }
bool is_call(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_intrinsic_call || e->type_of_operation == op_intrinsic_call2);
}

// A result of 0 stands for a header without an index cell.
int32_t header_index_symbol(const block_record* b) {
  for (const expression_node* c = b->block_first != nullptr ? b->block_first->stmt_expression : nullptr; c != nullptr;
       c = c->right_node())
    if (c->type_of_operation == op_do_index) return c->left_node() != nullptr ? c->left_node()->right_value() : 0;
  return 0;
}

// The IF's closer (its second successor) when it is an END IF or an end logical IF.
statement_record* if_closer(const statement_record* if_stmt) {
  statement_record* c = if_stmt->flow_succ_count > 1 ? if_stmt->flow_succs[1] : nullptr;
  if (c == nullptr || (c->type_of_statement != stmt_kind_end_if && c->type_of_statement != stmt_kind_end_logical_if))
    return nullptr;
  return c;
}

// Whether x stands lexically between the IF and its closer inside the region's block: the IF
// governs x.
bool if_encloses(const statement_record* if_stmt, const statement_record* x) {
  const statement_record* closer = if_closer(if_stmt);
  // Neither the IF nor its closer counts as enclosed, and an IF without a recognised closer
  // encloses nothing.
  if (closer == nullptr || x == if_stmt || x == closer) return false;
  bool inside = false;
  for (const statement_record* s = if_stmt; s != nullptr; s = s->lexical_succ) {
    if (s == x) inside = true;
    if (s == closer) return inside;
    if (s == st.block->block_last) break;
  }
  return false;
}

// The value an assignment (operator 184) stores; nil for anything else.
const expression_node* assigned_value(const expression_node* assign) {
  return assign != nullptr && assign->type_of_operation == op_assign ? assign->right_node() : nullptr;
}

// An IF that IF-to-intrinsic conversion annotated (operator 79 over its condition and the new
// assignment) fits when its body runs from its first successor to its closer and the new
// assignment calls an intrinsic.
bool conditional_fits(const statement_record* s) {
  const statement_record* body = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
  return body != nullptr && if_encloses(s, body) && is_call(assigned_value(s->stmt_expression->right_node()));
}

// Whether the region's statements fit the rewrite, checked before anything is changed: the
// assignment the rewrite takes exists, and every IF whose condition becomes the mask governs it
// (a mask must never be lost, nor an IF taken whose statements do not belong to the reduction).
// Where the rewrite itself stops the run on a form, the check lets it go on to that stop.
bool region_fits(bool masked_class) {
  std::vector<statement_record*> ifs;
  statement_record* assignment = nullptr;
  for (statement_record* s = st.block->block_first; s != nullptr; s = s->lexical_succ) {
    if (is_if_kind(s->type_of_statement)) ifs.push_back(s);
    else if (s->type_of_statement == stmt_kind_assignment && assignment == nullptr) assignment = s;
    if (s == st.block->block_last) break;
  }
  auto conditional = [](const statement_record* s) {
    return s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_conditional_assignment;
  };
  if (masked_class) {
    // When the first IF is annotated, rewrite_masked takes its assignment from there and looks at
    // no later IF, so this one alone decides.
    if (!ifs.empty() && conditional(ifs[0])) return conditional_fits(ifs[0]);
    if (ifs.size() >= 2 && !conditional(ifs[1])) return true;  // stops with "special IF with mask"
    // A plain IF followed by an annotated one: the first gives the mask and the second the
    // assignment, so the first must enclose the second.
    if (ifs.size() >= 2) return if_encloses(ifs[0], ifs[1]) && conditional_fits(ifs[1]);
    if (assignment == nullptr || !is_call(assigned_value(assignment->stmt_expression))) return false;
    return ifs.empty() || if_encloses(ifs[0], assignment);
  }
  if (assignment == nullptr) return false;
  // find_statement takes a mask from each IF it meets ahead of the assignment, and a second would
  // overwrite the first. So at most one is allowed there, and it must govern the assignment.
  int32_t before = 0;
  for (statement_record* s : ifs) {
    if (!stmt_in_range(s, st.block->block_first, assignment)) continue;
    if (++before > 1 || !if_encloses(s, assignment)) return false;
  }
  return true;
}

// Finds the first assignment, turning an IF met on the way into the mask and removing it.
// keep_mask preserves a mask taken earlier, which rewrite_masked needs; otherwise the search
// starts with none.
statement_record* find_statement(bool keep_mask) {
  if (!keep_mask) st.mask = nullptr;
  st.stmt = nullptr;
  for (statement_record* s = st.block->block_first; s != nullptr;) {
    // The successor and the end test are read first, because taking the mask removes the IF from
    // the block.
    statement_record* next = s->lexical_succ;
    const bool last = s == st.block->block_last;
    if (is_if_kind(s->type_of_statement)) {
      modrecur_take_mask(s);
    } else if (s->type_of_statement == stmt_kind_assignment) {
      st.stmt = s;
      return s;
    }
    if (last) break;
    s = next;
  }
  return nullptr;
}

// Appends the mask cell, when there is one, to the end of the chain of right operands from the node.
void append_mask(expression_node* chain) {
  if (st.mask == nullptr || chain == nullptr) return;
  expression_node* tail = chain;
  while (op_has_right(tail->type_of_operation) && tail->right_node() != nullptr) tail = tail->right_node();
  tail->set_right_node(st.mask);
  // Cleared so that a later call cannot link the same cell into a second tree.
  st.mask = nullptr;
}

// A waiting mask becomes the argument after the value. The call's type is the larger of the
// requested type and the argument's.
expression_node* make_call(int32_t code, expression_node* argument, int32_t type) {
  expression_node* list = nullptr;
  modrecur_append_argument(list, argument);
  append_mask(list);
  expression_node* call = expr_make_call(code, list, false);
  call->type = int_max(type, argument != nullptr ? argument->type : type);
  call->shape = 2;
  return call;
}

// The operator table tells which side of a REDUCE node holds its operand.
void set_reduce_operand(expression_node* node, expression_node* operand) {
  if (op_has_right(op_reduction)) node->set_right_node(operand);
  else node->set_left_node(operand);
}

// Besides building the node, this turns the loops of the nest into reduction loops.
expression_node* reduce_over(expression_node* call) {
  expression_node* node = nullptr;
  modrecur_make_reduction_loop(st.block, node, st.stmt);
  set_reduce_operand(node, call);
  return node;
}

// A nil operand counts as type 0, so a node with a nil left side takes its type from the right
// side.
expression_node* typed_op(expression_node* left, int32_t op, expression_node* right) {
  expression_node* n = expr_make_op(left, op, right);
  n->type = int_max(left != nullptr ? left->type : 0, right != nullptr ? right->type : 0);
  n->shape = 2;
  return n;
}

// Takes the term's factors out of its operator nodes and frees those nodes; a term that is itself
// one factor has none.
void free_term_skeleton(int32_t term) {
  expression_node* root = modrecurhelp_term_at(term).expr;
  bool root_is_factor = false;
  for (int32_t f = modrecurhelp_term_at(term).first_factor; f != 0;) {
    // Read before the factor is taken out, so the walk does not depend on what that does to the
    // chain.
    const int32_t next = modrecurhelp_factor_at(f).next;
    if (modrecurhelp_factor_at(f).expr == root) root_is_factor = true;
    modrecurhelp_take_out_factor(f);
    f = next;
  }
  // A root that is itself a factor now belongs to the rebuilt expression and must not be freed.
  if (!root_is_factor) expr_dispose(root);
}

// Joins the band's variable with a REDUCE over a new call. A single term is split into factors
// that vary with the loops and factors that do not, and the latter move outside the reduction;
// several terms stay together as one SUM argument. For a single term k * a(i) * b(i), all of the
// band's type, REDUCE goes over a dot product of a(i) and b(i), and k is applied to its result.
void rewrite_sum(expression_node* assign, int32_t first, int32_t t) {
  if (first == 0) ir_internal_error("MODRECUR-empty sum");
  int32_t count = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) ++count;
  bool mismatch = false;
  expression_node* call = nullptr;
  bool negative = false;
  int32_t invariant = 0;
  int32_t invariant_count = 0;
  if (count == 1) {
    // Collected first because appending a factor to another chain relinks it, which would disturb
    // a walk along the next links.
    std::vector<int32_t> chain;
    for (int32_t f = modrecurhelp_term_at(first).first_factor; f != 0; f = modrecurhelp_factor_at(f).next)
      chain.push_back(f);
    // One factor of a type other than the band's rules out the dot product; the varying factors
    // are then multiplied, cast and summed.
    mismatch = !chain.empty() && std::any_of(chain.begin(), chain.end(), [&](int32_t f) {
      const expression_node* e = modrecurhelp_factor_at(f).expr;
      return e != nullptr && e->type != t;
    });
    int32_t varying = 0;
    int32_t varying_count = 0;
    bool root_taken = false;
    expression_node* root = modrecurhelp_term_at(first).expr;
    for (int32_t f : chain) {
      expression_node* e = modrecurhelp_factor_at(f).expr;
      if (e == nullptr) continue;
      int32_t v = 0;
      if (modrecur_factor_varies(e)) {
        modrecur_append_factor(f, varying, varying_count);
      } else if (e->type_of_operation == op_constant && expr_constant_value(e, v, 0) && v == 1) {
        continue;  // stays in the skeleton
      } else {
        modrecur_append_factor(f, invariant, invariant_count);
      }
      if (e == root) root_taken = true;
    }
    // The term's leftover operator nodes; a term that is itself a factor has none.
    if ((varying_count > 1 || invariant_count > 0) && !root_taken) expr_dispose(root);
    if (varying_count >= 2 && !mismatch) {
      negative = modrecurhelp_term_at(first).negated;
      expression_node* list = nullptr;
      expression_node* head = modrecurhelp_factor_at(varying).expr;
      // The call takes two vectors, so the first varying factor is one argument and the product of
      // the rest the other: a(i) * b(i) * c(i) gives a(i) and b(i) * c(i).
      modrecur_append_argument(list, head);
      modrecur_append_argument(list, modrecurhelp_product(modrecurhelp_factor_at(varying).next));
      append_mask(list);
      call = expr_make_call(intrinsic_dotproduct, list, false);
      call->type = int_max(t, head->type);
      call->shape = 2;
    } else {
      negative = modrecur_all_terms_negated(first);
      expression_node* argument = nullptr;
      // Nothing varies, so the reduction sums the constant 1 and thereby counts iterations. Adding
      // an invariant k over 10 unmasked iterations gives a count of 10, to which k is applied
      // outside the loop.
      if (varying_count == 0) {
        argument = expr_make_int_constant(1);
        argument->type = t;
      } else {
        argument = modrecurhelp_product(varying);
      }
      if (mismatch) modrecur_cast_to(argument, t);
      call = make_call(intrinsic_sum, argument, t);
    }
  } else {
    // Has to come before the sum is built, since it clears the signs when all terms are negated:
    // -a(i) - b(i) is then summed as a(i) + b(i) and the sign is applied once, to the whole. With
    // mixed signs each term keeps its own.
    negative = modrecur_all_terms_negated(first);
    expression_node* argument = modrecurhelp_sum(first);
    // The rebuilt sum holds the factors; the terms' operator nodes go.
    for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) free_term_skeleton(k);
    mismatch = argument != nullptr && argument->type != t;
    if (mismatch) modrecur_cast_to(argument, t);
    call = make_call(intrinsic_sum, argument, t);
  }
  expression_node* x = reduce_over(call);
  if (invariant_count > 0) x = typed_op(modrecurhelp_product(invariant), 13, x);
  const fullmake_band_entry& band = st.description->bands[0];
  expression_node* b = modrecurhelp_factor_at(band.factor_index).expr;
  // The band's own sign stays outside the reduction, on the variable itself.
  if (b != nullptr && modrecurhelp_term_at(band.term_index).negated) b = typed_op(nullptr, 9, b);
  // A sign taken off the terms comes back here as operator 12 in place of 11.
  assign->set_right_node(b == nullptr ? x : typed_op(b, negative ? 12 : 11, x));
}

// Shared by PRODUCT, ANY and ALL. The argument is rebuilt from the band's own term or from the
// first term on, as the caller asks, and the reduction variable is joined to the REDUCE node with
// the given operator. With no argument the run stops with the caller's text.
void rewrite_combination(expression_node* assign, int32_t first, int32_t code, int32_t op, bool from_band_term,
                         const char* empty_text) {
  const fullmake_band_entry& band = st.description->bands[0];
  expression_node* argument = modrecurhelp_sum(from_band_term ? band.term_index : first);
  if (argument == nullptr) ir_internal_error(empty_text);
  const int32_t t = band.band->type;
  expression_node* x = reduce_over(make_call(code, argument, t));
  assign->set_right_node(typed_op(expr_copy(modrecurhelp_factor_at(band.factor_index).expr), op, x));
}

// A DO-reduction loop over an assignment already in intrinsic form, the call wrapped in REDUCE.
void rewrite_masked(int32_t c) {
  expression_node* assign = nullptr;
  expression_node* node = nullptr;
  statement_record* stmt = nullptr;
  // Goes round once per IF: a plain one becomes the mask and is removed, so the next search finds
  // the one after it. The loop ends at an annotated IF or, with no IF left, at the plain
  // assignment.
  for (;;) {
    statement_record* found = nullptr;
    for (statement_record* s = st.block->block_first; s != nullptr; s = s->lexical_succ) {
      if (is_if_kind(s->type_of_statement)) {
        found = s;
        break;
      }
      if (s == st.block->block_last) break;
    }
    if (found == nullptr) {
      // true keeps the mask that an earlier round may have taken.
      stmt = find_statement(true);
      if (stmt == nullptr) return;
      modrecur_make_reduction_loop(st.block, node, stmt);
      assign = stmt->stmt_expression;
      // Detached so that the dispose near the end does not free the assignment, which is put back
      // afterwards.
      stmt->stmt_expression = nullptr;
      break;
    }
    if (found->stmt_expression != nullptr &&
        found->stmt_expression->type_of_operation == op_conditional_assignment) {
      // The IF that IF-to-intrinsic conversion annotated becomes its own governed assignment: its
      // body and closer go.
      assign = found->stmt_expression->right_node();
      // Unhooks the assignment from the annotation, whose remainder is freed near the end.
      found->stmt_expression->set_right_node(nullptr);
      statement_record* closer = if_closer(found);
      // The flow edge between the IF and its closer is cut from both sides before the closer is
      // deleted.
      flow_purge_pred(found, closer);
      flow_purge_succ(closer, found);
      for (statement_record* s = found->flow_succs[0]; s != nullptr;) {
        // The closer is the last statement to go, and the successor has to be read before its
        // statement is deleted.
        statement_record* next = s == closer ? nullptr : s->lexical_succ;
        expr_dispose(s->stmt_expression);
        delete_statement(s);
        s = next;
      }
      stmt = found;
      modrecur_make_reduction_loop(st.block, node, stmt);
      break;
    }
    // A second plain IF would overwrite the mask already held.
    if (st.mask != nullptr) ir_internal_error("MODRECU-special IF with mask");
    modrecur_take_mask(found);
  }
  st.stmt = stmt;
  // The chain of right operands runs from the assignment through the call to its argument cells,
  // so the mask lands as the last argument.
  append_mask(assign);
  expression_node* call = assign->right_node();
  // These two classes exchange the call's intrinsic for code 367, which then has to be marked as
  // used.
  if (c == 36 || c == 57) {
    call->set_left_value(intrinsic_masked_367);
    intrinsic_mark_used(intrinsic_masked_367);
  }
  set_reduce_operand(node, call);
  assign->set_right_node(node);
  expr_dispose(stmt->stmt_expression);
  stmt->stmt_expression = assign;
  // Needed when the statement was an annotated IF, whose kind and flag must now be those of an
  // ordinary assignment.
  stmt->type_of_statement = stmt_kind_assignment;
  stmt->stmt_flags &= ~stmt_flag_conditional_assignment;
}

// Compares node addresses, not contents: only the very node recorded in a band entry counts.
bool is_band_expression(const expression_node* e) {
  for (int32_t k = 0; k < st.description->count; ++k)
    if (e != nullptr && st.description->band(k).band == e) return true;
  return false;
}

// MAX-like and MIN-like calls: the arguments other than the reduction variable go into a REDUCE
// over a call of their own, which becomes the kept call's last argument.
void rewrite_vmax(int32_t c) {
  statement_record* stmt = find_statement(false);
  if (stmt == nullptr || stmt->stmt_expression == nullptr) return;
  expression_node* node = nullptr;
  modrecur_make_reduction_loop(st.block, node, stmt);
  expression_node* call = stmt->stmt_expression->right_node();
  if (call == nullptr || call->type_of_operation != op_intrinsic_call)
    ir_internal_error("MODRECUR-missing intrinsic call");
  // The argument cells are relinked, not copied, into two lists that keep their order. With s the
  // reduction variable, a call over s, x, y ends as the same call over s and a REDUCE of a new
  // call over x, y.
  expression_node* kept = nullptr;
  expression_node* kept_tail = nullptr;
  expression_node* moved = nullptr;
  expression_node* moved_tail = nullptr;
  for (expression_node* cell = call->right_node(); cell != nullptr;) {
    expression_node* next = cell->right_node();
    cell->set_right_node(nullptr);
    const bool keep = is_band_expression(cell->left_node());
    expression_node*& head = keep ? kept : moved;
    expression_node*& tail = keep ? kept_tail : moved_tail;
    if (head == nullptr) head = cell;
    else tail->set_right_node(cell);
    tail = cell;
    cell = next;
  }
  if (moved == nullptr) ir_internal_error("MODRECU-vmax missing param");
  const int32_t code = c == 13 || c == 41 ? intrinsic_vmax : intrinsic_vmin;
  // The first moved argument alone sets the type of both the inner call and the REDUCE node.
  const int32_t type = modrecur_argument_type(moved);
  append_mask(moved_tail);
  expression_node* inner = expr_make_call(code, moved, false);
  inner->type = type;
  inner->shape = 2;
  set_reduce_operand(node, inner);
  node->type = type;
  modrecur_append_argument(kept, node);
  call->set_right_node(kept);
}

}  // namespace

void modrecur_module_init() {
  st = modrecur_state{};
  st.initialised = true;
}
void modrecur_module_reset() { st = modrecur_state{}; }

// Wraps the argument, which may be nil, in a list cell with its type and shape and links it at the
// end. An empty list gets the cell as its head, which is why the list is passed by reference.
void modrecur_append_argument(expression_node*& list, expression_node* argument) {
  expression_node* cell = expr_make_op(argument, op_list, nullptr);
  if (argument != nullptr) {
    cell->type = argument->type;
    cell->shape = argument->shape;
  }
  if (list == nullptr) {
    list = cell;
    return;
  }
  expression_node* tail = list;
  while (tail->right_node() != nullptr) tail = tail->right_node();
  tail->set_right_node(cell);
}

// Builds the arguments in a fixed order: the target, the sum of the term chain or 0 when it is
// empty, then for each band its factor and, in classes with coefficients, its coefficient, and the
// mask last. Without a mask, two bands give six arguments in class 66 and four in class 68.
void modrecur_recurrence_call(int32_t& code, const fullmake_item_list* d, expression_node*& arguments,
                              expression_node* mask, int32_t first_term, expression_node* lhs) {
  switch (d->class_code) {
    // Each code serves two classes six apart, such as 66 and 72.
    case 66: case 72: code = 399; break;
    case 67: case 73: code = 400; break;
    case 68: case 74: code = 401; break;
    case 69: case 75: code = 398; break;
    case 70: case 76: code = 396; break;
    case 71: case 77: code = 397; break;
    default: ir_internal_error("modrecur-unkn intrin");
  }
  const bool coefficients = !(d->class_code == 68 || d->class_code == 74 || d->class_code == 71 || d->class_code == 77);
  arguments = nullptr;
  modrecur_append_argument(arguments, lhs);
  expression_node* sum = modrecurhelp_sum(first_term);
  modrecur_append_argument(arguments, sum != nullptr ? sum : expr_make_int_constant(0));
  for (int32_t k = 0; k < d->count; ++k) {
    const fullmake_band_entry& b = d->band(k);
    // A band without a factor still fills its places with zeros, so the positions of later
    // arguments do not shift.
    const bool has_factor = b.factor_index != 0;
    modrecur_append_argument(arguments,
                             has_factor ? modrecurhelp_factor_at(b.factor_index).expr : expr_make_int_constant(0));
    if (!coefficients) continue;
    expression_node* coefficient = nullptr;
    if (!has_factor || b.term_index == 0) {
      coefficient = expr_make_int_constant(0);
    } else {
      const modrecurhelp_term& term = modrecurhelp_term_at(b.term_index);
      expression_node* product = modrecurhelp_product(term.first_factor);
      // An empty product means a coefficient of 1, or -1 when the term is negated.
      if (product == nullptr) coefficient = expr_make_int_constant(term.negated ? -1 : 1);
      else coefficient = term.negated ? typed_op(nullptr, 9, product) : product;
    }
    modrecur_append_argument(arguments, coefficient);
  }
  if (mask != nullptr) {
    expression_node* tail = arguments;
    while (tail->right_node() != nullptr) tail = tail->right_node();
    tail->set_right_node(mask);
  }
}

// Marks the loop blocks from the given one inward, with their first and last statements, as
// DO-reduction loops; the first block of another kind ends the walk. The REDUCE node comes back
// without an operand, which the caller has to set.
void modrecur_make_reduction_loop(block_record* block, expression_node*& node, const statement_record* stmt) {
  node = expr_new_node(true);
  node->type_of_operation = op_reduction;
  // Read from the statement's expression, so a caller that detaches the assignment must do so
  // after this call; otherwise the type is 0.
  node->type = stmt != nullptr && stmt->stmt_expression != nullptr ? stmt->stmt_expression->type : 0;
  node->shape = 2;
  for (block_record* b = block; b != nullptr && is_loop_kind(b->block_kind); b = b->block_inner) {
    b->block_kind = block_kind_reduction;
    if (b->block_first != nullptr) b->block_first->type_of_statement = stmt_kind_do_reduction;
    if (b->block_last != nullptr) b->block_last->type_of_statement = stmt_kind_end_do_reduction;
  }
}

// Moves a factor from its term to the caller's chain, where a head of 0 means empty. Taking it out
// of the operator tree first lets the caller free the leftover nodes without it.
void modrecur_append_factor(int32_t factor, int32_t& head, int32_t& count) {
  modrecurhelp_take_out_factor(factor);
  head = modrecurhelp_link_factors(head, factor);
  ++count;
}

// A test with a side effect: on true the negations are cleared, and the caller has to apply one
// sign to the whole. With a mixed or empty chain nothing changes.
bool modrecur_all_terms_negated(int32_t first_term) {
  if (first_term == 0) return false;
  for (int32_t k = first_term; k != 0; k = modrecurhelp_term_at(k).next)
    if (!modrecurhelp_term_at(k).negated) return false;
  modrecurhelp_clear_negations(first_term);
  return true;
}

void modrecur_cast_to(expression_node*& expression, int32_t type) {
  if (expression == nullptr || expression->type == type) return;
  ctype_cast_expression(expression, ctype_standard_for_ir_type(type));
}

// Clears what hangs on the right of the last cell in an unbroken run of op_paren cells; a first
// node of another kind leaves the tree as it is.
void modrecur_cut_subscript_chain(expression_node* cell) {
  expression_node* last = nullptr;
  for (expression_node* n = cell; n != nullptr && n->type_of_operation == op_paren; n = n->right_node()) last = n;
  if (last != nullptr) last->right.clear();
}

// True when the tree mentions, at whatever depth, an index symbol or loop block recorded in the
// state, so the loops must have been collected first.
bool modrecur_factor_varies(const expression_node* expression) {
  std::vector<const expression_node*> stack{expression};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use &&
      std::find(st.indexes, st.indexes + st.index_count, n->right_value()) != st.indexes + st.index_count) return true;
    if (op == op_loop_index &&
        std::find(st.loops.begin(), st.loops.end(), n->left_block()) != st.loops.end()) return true;
    if (op_has_left(op)) stack.push_back(n->left_node());
    if (op_has_right(op)) stack.push_back(n->right_node());
  }
  return false;
}

// The condition is copied because the IF that holds it is removed. The result is an argument cell
// over a mask node, ready to be linked at the end of an argument list; it replaces a mask already
// held.
void modrecur_take_mask(statement_record* if_stmt) {
  expression_node* condition = expr_copy(if_stmt->stmt_expression);
  expression_node* mask = expr_make_op(nullptr, op_mask_item, condition);
  st.mask = expr_make_op(mask, op_list, nullptr);
  stmt_remove_if_and_closer(if_stmt);
}

statement_record* modrecur_find_statement() { return st.block != nullptr ? find_statement(false) : nullptr; }

int32_t modrecur_argument_type(const expression_node* cell) {
  return cell != nullptr && cell->left_node() != nullptr ? cell->left_node()->type : 0;
}

// Returns without changing the statements when there is no new block or item list, the statements
// do not fit, or the class is not handled here.
void modrecur_rewrite(fullmake_region_record* region) {
  if (region == nullptr || region->new_block == nullptr) return;
  modrecurhelp_reset_tables();
  st.block = region->new_block;
  st.stmt = nullptr;
  st.mask = nullptr;
  st.index_count = 0;
  st.loops.clear();
  for (block_record* b = st.block; b != nullptr; b = b->block_inner) {
    // Blocks of other kinds are passed over rather than ending the walk, so loops further in are
    // still counted.
    if (b->block_kind != block_kind_reduction && b->block_kind != block_kind_recurrence) continue;
    if (st.index_count == modrecur_max_loops) ir_internal_error("MODRECUR-too many nested loops in count_loops!");
    st.indexes[st.index_count++] = header_index_symbol(b);
    st.loops.push_back(b);
  }
  st.description = nullptr;
  // The item list may sit on an inner region: the first one found going down the first children is
  // used.
  for (fullmake_region_record* r = region; r != nullptr && st.description == nullptr; r = r->first_child)
    st.description = r->item_list;
  if (st.description == nullptr) return;
  const int32_t c = st.description->class_code;
  const bool sum = c == 11 || c == 39;
  const bool product = c == 12 || c == 40;
  const bool any = c == 15 || c == 43;
  const bool all = c == 16 || c == 44;
  const bool recurrence = is_recurrence_class(c);
  // Has to come before the paths below, which remove IFs and relabel loops, so that a misfit
  // leaves the statements as they were.
  if (!region_fits(is_masked_class(c))) return;
  if (is_masked_class(c)) {
    rewrite_masked(c);
    return;
  }
  if (is_vmax_class(c)) {
    rewrite_vmax(c);
    return;
  }
  if (!sum && !product && !any && !all && !recurrence) return;
  find_statement(false);
  if (st.stmt == nullptr || st.stmt->stmt_expression == nullptr) return;
  expression_node* assign = st.stmt->stmt_expression;
  expression_node* rhs = assign->right_node();
  // Detached first, since the decomposition works on this tree and its nodes are reused in the new
  // right side.
  assign->set_right_node(nullptr);
  const int32_t first = modrecurhelp_decompose(rhs, st.description, c);
  const fullmake_band_entry& band = st.description->bands[0];
  bool missing = st.description->count < 1 || band.band == nullptr;
  // Each band that names an expression must have been found by the decomposition, with both its
  // factor and its term, because the rewrites look up the reduction variable through these
  // indexes.
  for (int32_t k = 0; k < st.description->count; ++k) {
    const fullmake_band_entry& e = st.description->band(k);
    if (e.band != nullptr && (e.factor_index == 0 || e.term_index == 0)) missing = true;
  }
  if (missing) ir_internal_error("MODRECUR-missing band");
  const int32_t t = band.band->type;
  if (sum) rewrite_sum(assign, first, t);
  else if (product) rewrite_combination(assign, first, intrinsic_product, 13, true, "MODRECUR-null product reduction");
  else if (any) rewrite_combination(assign, first, intrinsic_any, 27, false, "null boolean reduction");
  else if (all) rewrite_combination(assign, first, intrinsic_all, 25, true, "null boolean reduction");
  else {
    // The assignment node itself becomes the call: its target moves into the argument list, and
    // its operands then take the intrinsic code and the arguments. No REDUCE node is made, and the
    // loops keep their kinds.
    int32_t code = 0;
    expression_node* arguments = nullptr;
    expression_node* lhs = assign->left_node();
    modrecur_recurrence_call(code, st.description, arguments, st.mask, first, lhs);
    // The mask now belongs to the argument list.
    st.mask = nullptr;
    assign->left.clear();
    assign->type_of_operation = op_intrinsic_call;
    assign->set_left_value(code);
    assign->set_right_node(arguments);
    assign->type = t;
    assign->shape = 2;
    intrinsic_mark_used(code);
    st.stmt->type_of_statement = stmt_kind_call;
  }
}

}  // namespace lor
