/*
 * Turns one loop into a parallel region around a pfor, or makes it serial when the work estimate
 * or the loop check refuses it. Null statements placed around the loop serve as anchors.
 * Reductions and merged last values then get private copies, with start values ahead of the loop
 * and merges after it, and the symbols involved are entered on the parkit lists before the
 * directives are built. The file-level state carries the loop, anchors and control cells between
 * the helpers, so one conversion runs at a time. Several inserts use the same anchor, so the order
 * of the calls decides the final order of the statements.
 */
#include "parallel/parreorder.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/guarded_reductions.hpp"
#include "parallel/loop_classification.hpp"
#include "parallel/min_concurrent_evaluator.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pardir.hpp"
#include "parallel/serial_loops.hpp"
#include "parallel/stmtconv.hpp"
#include "restructure/doloop_kit.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

constexpr std::uint32_t flags2_private_array = 0x200000;  // the second flag word of a private array copy

// The six symbols of one variable's last-value merge, in order.
struct last_value_merge_record {
  // The original variable. It is entered as shared and receives the winning processor's copy in
  // the merge.
  int32_t variable = 0;
  int32_t private_copy = 0;
  int32_t private_flag = 0;   // this processor assigned the variable
  // Starts one step before the first iteration and is set from the loop index just before each
  // assignment to the variable.
  int32_t private_index = 0;  // the loop index at its last assignment
  // The loop index that belongs to the value now stored in the shared variable; the merge compares
  // a processor's own index with it.
  int32_t shared_index = 0;
  // False until the first processor has stored its copy; from then on the indices decide whether a
  // later one may overwrite it.
  int32_t shared_flag = 0;
};

// Filled by parreorder_convert_loop once the loop has passed the work estimate and the check, and
// read by the helpers below. The anchors stay null when the loop has neither reductions nor merged
// last values.
struct parreorder_state {
  bool initialised = false;
  // One conversion.
  block_record* loop = nullptr;
  statement_record* do_stmt = nullptr;
  statement_record* end_do = nullptr;
  // The region directive is later put directly before this statement, so whatever was inserted
  // before it runs once, ahead of the region, and whatever follows it runs on each processor.
  statement_record* head_anchor = nullptr;
  // Lies between the head anchor and the DO statement; the start values of whole-loop reduction
  // copies go before it, inside the region.
  statement_record* init_anchor = nullptr;
  // Lies after the END DO. Reduction merges go before it, last-value merges and the end of the
  // critical section after it.
  statement_record* tail_anchor = nullptr;
  // Set when something is merged at the end of the whole loop; insert_merges then encloses the
  // merges in an ordered critical section.
  bool critical_merge_needed = false;
  // Assignments "copy = function symbol", keyed by expression number with the source line as
  // value. They are collected while the reductions are converted and placed before the head anchor
  // afterwards.
  sparse_assoc_type* save_map = nullptr;
  // The opposite assignments, "function symbol = copy", placed after the tail anchor so that they
  // end up behind the region.
  sparse_assoc_type* restore_map = nullptr;
  int32_t index = 0;
  expression_node* initial = nullptr;  // the DO statement's cells (not owned)
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  std::vector<last_value_merge_record> merges;  // in the merged last-local list's order
};
parreorder_state st;

bool concurrency_on() { return switch_block.concurrent_mode != 0; }

expression_node* symref(int32_t symbol, int32_t op) { return expr_make_symref(symbol, op); }

// "target = value" right before (or after) the statement, with ordinary flow links.
statement_record* assignment_at(statement_record* at, bool before, expression_node* target, expression_node* value,
                                int32_t line) {
  // Exactly one of the two position arguments is set, so the new statement goes on the chosen side
  // of the given one. Repeated inserts before a statement keep their order; repeated inserts after
  // it come out reversed.
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, expr_make_op(target, op_assign, value), line, 0, before ? at : nullptr,
              before ? nullptr : at, false, nullptr, nullptr);
  return made;
}
statement_record* assignment_before(statement_record* at, expression_node* target, expression_node* value,
                                    int32_t line) {
  return assignment_at(at, true, target, value, line);
}
statement_record* assignment_after(statement_record* at, expression_node* target, expression_node* value,
                                   int32_t line) {
  return assignment_at(at, false, target, value, line);
}
statement_record* directive_after(statement_record* at, expression_node* chain, int32_t line) {
  return pardir_insert_directive(at, false, chain, line);
}
statement_record* null_statement(statement_record* before, statement_record* after, int32_t line) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_null, nullptr, line, 0, before, after, false, nullptr, nullptr);
  return made;
}

bool on_list(int32_t list, int32_t symbol) {
  parkit_entry* e = nullptr;
  return parkit_find_entry(symbol, e, list, nullptr, 0, nullptr);
}
// Looks the symbol up first, for variables that several reductions or an earlier scan may already
// have entered.
void add_unique(int32_t list, int32_t symbol) {
  if (!on_list(list, symbol)) parkit_add_entry(symbol, nullptr, list, nullptr, nullptr, 0, parkit_origin_scan);
}
// There is no lookup here, unlike in add_unique, which suits a temporary that was just created.
void add_local(int32_t symbol) { parkit_add_entry(symbol, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan); }
void add_shared(int32_t symbol) { parkit_add_entry(symbol, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_scan); }

int32_t new_temporary(int32_t type) { return sym_new_temp(type, false); }

// --- Making the loop serial. ---

void make_serial(block_record* loop) {
  // The check left compare-and-update reductions as calls for the parallel form: serially they
  // become their IF-guarded updates.
  for (parkit_entry* e = parkit_list(parkit_reduction); e != nullptr; e = e->next)
    for (parkit_statement_cell* c = e->statements; c != nullptr; c = c->next) guarded_reductions_convert_serial(c->statement);
  parkit_set_loop_concurrency(loop, 1, msg_too_little_concurrent_code, 0, 0, 1);
  loop->block_first->stmt_marks &= ~stmt_mark_concurrent;
  // The shadow entry keeps its own block kind, so it is changed along with the loop.
  if (block_shadow_entry* e = pardir_shadow_entry(loop); e != nullptr) e->kind = block_kind_wrapped_loop;
  parkit_reset_lists();
}

// --- Sharing, saving and private copies. ---

struct saved_variable {
  bool saved = false;
  int32_t copy = 0;
};

// The expression is stored under its number and the source line as the value;
// place_saved_assignments turns the number back into a pointer. Without a map the call does
// nothing.
void note_saved_assignment(sparse_assoc_type* map, expression_node* assignment, int32_t line) {
  if (map != nullptr) sparse_assoc_add(expr_ptr_to_num(assignment, false), map, line);
}

saved_variable share_or_save_variable(int32_t variable, const parkit_entry* cell) {
  saved_variable out;
  const symbol_record* r = sym_fetch(variable);
  if (r->symbol_class == sym_class_structure_field) {
    // A field cannot be listed by itself, so the variable at the base of the reference is shared
    // instead; a field reduction without such a base stops the run.
    const expression_node* base = cell->value != nullptr ? expr_base_variable_node(cell->value, false) : nullptr;
    if (base == nullptr) ir_internal_error("bad reduction expression");
    add_unique(parkit_shared, base->right_value());
    return out;
  }
  // A function symbol is replaced by a scalar shared copy: it is loaded ahead of the region, takes
  // part in the merges and is stored back after the region. With concurrency off the function
  // symbol itself is entered as shared.
  if (r->symbol_class == sym_class_function && concurrency_on()) {
    const int32_t copy = cell->value != nullptr ? sym_new_temp_like(cell->value, false) : parkit_copy_symbol(variable);
    // The copy takes over attributes of the function symbol, so its shape and class are set to
    // those of a scalar variable before it is used in an assignment.
    symbol_record* c = sym_fetch(copy);
    c->shape = shape_scalar;
    c->symbol_class = sym_class_variable;
    sym_put(c);
    add_shared(copy);
    const int32_t line = cell->statements != nullptr ? cell->statements->statement->line : 0;
    note_saved_assignment(st.save_map, expr_make_op(symref(copy, op_ref_def), op_assign, symref(variable, op_ref_use)),
                          line);
    note_saved_assignment(st.restore_map,
                          expr_make_op(symref(variable, op_ref_def), op_assign, symref(copy, op_ref_use)), line);
    out.saved = true;
    out.copy = copy;
    return out;
  }
  add_unique(parkit_shared, variable);
  return out;
}

bool symbol_has_rank(int32_t symbol, int32_t rank) { return sym_fetch(symbol)->rank == rank; }

// The other members of the variable's group get the private symbol and found loop of a record that
// keeps every dimension of the whole loop.
void share_private_array(parkit_entry* cell, reduction_shape_record* record) {
  for (parkit_entry* m = cell->group_head; m != nullptr; m = m->group_link) {
    // Skips the member that supplied the copy, members without a record and members that already
    // have a private symbol.
    if (m == cell || m->shape == nullptr || m->shape->private_symbol != 0) continue;
    m->shape->private_symbol = record->private_symbol;
    m->shape->false_loop = record->false_loop;
    m->shape->flags[0] = record->flags[0];
    // Tells privatize_reduction that the start value and the merge of this copy come from another
    // member; doing them again would merge the same partial result twice.
    m->shape->flags[1] = 1;
    // Entries are matched by loop, since the members may list their loops separately; entries
    // whose loop is not found keep their old dimension number.
    for (reduction_loop_entry& e : m->shape->entries)
      for (const reduction_loop_entry& f : record->entries)
        if (e.loop == f.loop) e.new_dimension = f.new_dimension;
  }
}

// The C type of a private array: the variable's chain with the array nodes of the kept dimensions
// only. Nil when the chain does not lead with the variable's array nodes.
c_type_node* private_array_type(int32_t variable, const std::vector<int32_t>& kept) {
  const c_type_node* chain = ctype_of_symbol(variable, true);
  const int32_t rank = sym_fetch(variable)->rank;
  std::vector<const c_type_node*> arrays;
  const c_type_node* element = chain;
  // Collects the leading array nodes, one per dimension; what is left after them is the element
  // type.
  for (int32_t k = 0; k < rank; ++k) {
    if (element == nullptr || element->kind != ctype_array) return nullptr;
    arrays.push_back(element);
    element = element->next;
  }
  c_type_node* head = nullptr;
  c_type_node* tail = nullptr;
  // For a rank 3 variable with kept dimensions 1 and 3, nodes 1 and 3 are copied and linked, and
  // the second is followed by the element type. The nodes are copied because relinking the
  // originals would change the variable's own type.
  for (const int32_t d : kept) {
    c_type_node* n = ctype_new_node(false);
    *n = *arrays[static_cast<std::size_t>(d - 1)];
    n->next = nullptr;
    if (tail == nullptr)
      head = n;
    else
      tail->next = n;
    tail = n;
  }
  // The element part is linked in, not copied, so the new chain shares it with the chain it was
  // taken from.
  if (tail != nullptr) tail->next = const_cast<c_type_node*>(element);
  return head;
}

// The private copy of a reduction with a shape record, and the reference that replaces the reduced
// element; false when the record allows none.
bool private_array(parkit_entry* cell, expression_node*& reference, int32_t& copy) {
  reduction_shape_record* record = cell->shape;
  const int32_t variable = cell->symbol;
  reference = nullptr;
  copy = 0;
  // A record filled in by share_private_array arrives here. Only the symbol in the target is
  // exchanged and the subscripts stay, which fits because a copy is shared only when it has the
  // full rank of the variable.
  if (record->private_symbol != 0) {
    copy = record->private_symbol;
    if (record->target != nullptr && !op_is_reference(record->target->type_of_operation)) {
      reference = expr_copy(record->target);
      expr_replace_symbol(reference, variable, copy, nullptr, nullptr);
    }
    return true;
  }
  std::vector<reduction_loop_entry>& entries = record->entries;
  int32_t start = -1;  // index into entries (innermost first) of the start point
  // Searches from the outermost loop inwards, so the outermost entry of kind 1 or 3 becomes the
  // start; entries outside it are ignored from here on.
  for (int32_t i = static_cast<int32_t>(entries.size()) - 1; i >= 0; --i)
    if (entries[static_cast<std::size_t>(i)].kind == 1 || entries[static_cast<std::size_t>(i)].kind == 3) {
      start = i;
      break;
    }
  std::vector<reduction_loop_entry*> counted;
  if (start >= 0) {
    record->false_loop = entries[static_cast<std::size_t>(start)].loop;
    for (int32_t i = start; i >= 0; --i) {
      reduction_loop_entry& e = entries[static_cast<std::size_t>(i)];
      // Kinds 2 and 3 contribute a dimension to the copy, kind 1 only marks a start. With kinds 2,
      // 3, 1 from the innermost loop outwards, the start is the third entry and the first two are
      // counted.
      if (e.kind == 2 || e.kind == 3) counted.push_back(&e);
    }
  }
  // Set when the copy lives for the whole converted loop; otherwise it is initialised and merged
  // around the inner loop held in false_loop.
  record->flags[0] = start >= 0 && record->false_loop == record->own_loop ? 1 : 0;
  // On a false return the copy number is still 0, and convert_reduction takes that as the sign to
  // leave the reduction without a private copy.
  if (start < 0 || (counted.empty() && record->flags[0] == 0)) return false;
  std::vector<int32_t> kept;
  for (const reduction_loop_entry* e : counted) {
    if (e->dimension == -1) ir_internal_error("give me a better subscript");
    // Two loops may run over the same dimension, which is kept once.
    if (std::find(kept.begin(), kept.end(), e->dimension) == kept.end()) kept.push_back(e->dimension);
  }
  // Sorting keeps the order of the variable's own dimensions. If the counted loops use dimensions
  // 3 and 1, kept becomes 1, 3, and their new dimension numbers are 2 and 1.
  std::sort(kept.begin(), kept.end());
  for (reduction_loop_entry* e : counted)
    e->new_dimension = static_cast<int32_t>(std::find(kept.begin(), kept.end(), e->dimension) - kept.begin()) + 1;
  // No counted dimension means that one scalar is enough, even when the reduced target is an array
  // element.
  if (kept.empty()) {
    const bool element = record->target != nullptr && !op_is_reference(record->target->type_of_operation);
    copy = element ? sym_new_temp_like(record->target, false) : parkit_copy_symbol(variable);
    symbol_record* c = sym_fetch(copy);
    c->symbol_class = sym_class_variable;
    c->shape = shape_scalar;
    sym_put(c);
  } else {
    // The type chain is built before the symbol is created, so a type that cannot be cut down
    // leaves no half-made symbol behind.
    c_type_node* chain = private_array_type(variable, kept);
    if (chain == nullptr) return false;
    symbol_record* c = sym_new(variable, false);
    c->symbol_class = sym_class_variable;
    c->shape = shape_array;
    c->flags2 = flags2_private_array;
    // The copy belongs to one processor and is not passed in by a caller, so it must not inherit
    // these two properties from the variable.
    c->flags &= ~(flag_volatile | flag_formal_parameter);
    copy = c->number;
    sym_put(c);
    // At least one slot is kept so that the bounds list has storage even for rank 0.
    std::vector<bound_pair> all(static_cast<std::size_t>(std::max(record->rank, int32_t{1})));
    bound_pair_list list{static_cast<int32_t>(all.size()), all.data()};
    int32_t rank = 0;
    sym_get_bounds(variable, list, rank);
    std::vector<bound_pair> pairs;
    // Dimension numbers start at 1 and the vector at 0. The copy gets the bounds of the kept
    // dimensions unchanged, so the loops' subscripts remain valid on it.
    for (const int32_t d : kept) pairs.push_back(all[static_cast<std::size_t>(d - 1)]);
    sym_set_rank(copy, static_cast<int32_t>(kept.size()));
    bound_pair_list kept_list{static_cast<int32_t>(pairs.size()), pairs.data()};
    sym_set_bounds(copy, kept_list, static_cast<int32_t>(kept.size()));
    ctype_set_for_symbol(copy, chain, true);
  }
  record->private_symbol = copy;
  // The copy subscripted in the order of its dimensions by the counted loops' subscripts.
  expression_node* r = symref(copy, op_ref_use);
  // Subscript nodes nest to the left, so the first dimension has to be added first. When two loops
  // share a dimension, the outer one supplies the subscript, because counted runs from the outside
  // inwards.
  for (std::size_t k = 1; k <= kept.size(); ++k)
    for (const reduction_loop_entry* e : counted)
      if (static_cast<std::size_t>(e->new_dimension) == k) {
        r = expr_make_op(r, op_subscript, expr_copy(e->last_subscript));
        break;
      }
  expr_retype_tree(r, true, 0, true);
  // The record keeps this tree; the caller gets a separate copy, which it frees itself.
  record->slot = r;
  reference = kept.empty() ? nullptr : expr_copy(r);
  // Other members can reuse the copy with their own subscripts only if no dimension was dropped
  // and the copy lives for the whole loop.
  if (symbol_has_rank(variable, static_cast<int32_t>(kept.size())) && record->flags[0] != 0)
    share_private_array(cell, record);
  return true;
}

// --- Reductions. ---

// An array-valued bound of a private copy's dimension as an expression.
expression_node* dimension_bound(int32_t bound) {
  // Bounds are symbol numbers, and number 0 stands for no symbol; the loop then uses 1.
  if (bound == 0) return expr_make_int_constant(1);
  const symbol_record* r = sym_fetch(bound);
  if ((r->flags & flag_value_known) != 0) return expr_make_int_constant(r->value);
  if ((r->flags & (flag_value_is_expression | flag_enumerator)) != 0 && r->value_expr != nullptr) {
    int32_t value = 0;
    // An expression that folds becomes a plain constant; otherwise it is copied, so that the loop
    // control does not share a tree with the symbol.
    if (expr_constant_value(r->value_expr, value, 0x7ffff)) return expr_make_int_constant(value);
    return expr_copy(r->value_expr);
  }
  return symref(bound, op_ref_use);
}

// The DO control list over index = lower, upper without a step.
expression_node* make_do_control(int32_t index, expression_node* lower, expression_node* upper) {
  return expr_make_op(symref(index, op_ref_def), op_do_index,
                      expr_make_op(lower, op_do_initial, expr_make_op(upper, op_do_limit, nullptr)));
}

// The subscript of the dimension in the reference (the n-th subscript node from the outermost one,
// n = rank - dimension + 1) becomes the replacement.
void replace_subscript(expression_node* reference, int32_t rank, int32_t dimension, int32_t index) {
  // The last dimension is the outermost node. With rank 3, dimension 3 gives n = 1, the reference
  // itself, while dimension 1 gives n = 3 and two steps to the left. A dimension above the rank
  // gives n below 1 and stops the run.
  const int32_t n = rank - dimension + 1;
  if (n < 1) ir_internal_error("give me a better subscript");
  expression_node* node = reference;
  for (int32_t k = 1; k < n && node != nullptr && node->type_of_operation == op_subscript; ++k) node = node->left_node();
  // A reference with fewer subscripts than the rank asks for is left as it is.
  if (node == nullptr || node->type_of_operation != op_subscript) return;
  expression_node* old = node->right_node();
  expr_dispose(old);
  node->set_right_node(symref(index, op_ref_use));
}

// The merge of an intrinsic reduction: a copy of the update's call whose argument that names the
// variable becomes the merge target (read), the others giving way to the private copy.
expression_node* replace_into_call(const expression_node* call, int32_t variable, const expression_node* target,
                                   const expression_node* private_reference) {
  // With variable s, a call f(x, s, y) becomes f(target, copy): the whole argument list is dropped
  // and rebuilt with two arguments, wherever s stood. The call must still name the variable, so
  // this has to run before the update statement is renamed to the copy.
  expression_node* result = expr_copy(call);
  expression_node* list = result->right_node();
  expression_node* own = nullptr;
  for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node())
    if (expr_references_symbol(variable, c->left_node())) {
      own = c;
      break;
    }
  if (own == nullptr) rt_report_missing_return("Parallelreo1onk_replaceintowsk9");
  expression_node* first = expr_copy_set_base_op(target, op_ref_use);
  expression_node* second = expr_copy_set_base_op(private_reference, op_ref_use);
  expr_dispose(list);
  result->set_right_node(expr_make_op(first, op_list, expr_make_op(second, op_list, nullptr)));
  expr_retype_tree(result, true, 0, true);
  return result;
}

// Wraps the statement in one DO loop per dimension of the copy, the last dimension's first.
void wrap_in_dimension_loops(statement_record* stmt, const std::vector<int32_t>& indices,
                             const std::vector<std::pair<int32_t, int32_t>>& bounds) {
  // Each wrap closes directly around the statement, so loops made later lie inside earlier ones.
  // For two dimensions the loop over the second is made first and ends up outside the loop over
  // the first. Without indices the statement stays unwrapped.
  for (std::size_t k = indices.size(); k-- > 0;) {
    block_record* made =
        doloop_wrap_range(make_do_control(indices[k], dimension_bound(bounds[k].first), dimension_bound(bounds[k].second)),
                          stmt, stmt, false, doloop_msg_inserted, false);
    if (made != nullptr) made->block_flags |= block_flag_ascending;  // from the lower bound up
  }
}

void substitute_saved(statement_record* stmt, int32_t variable, const saved_variable& saved) {
  if (saved.saved && concurrency_on()) expr_replace_symbol(stmt->stmt_expression, variable, saved.copy, nullptr, stmt);
}

enum class reduction_form { sum, product, all, any, intrinsic, guarded, unchanged };

// Writes the start value and the merge of one reduction copy. It takes over the initial
// expression, either as the right side of the start assignment or by freeing it; the update
// statement is read here and rewritten later by the caller.
void privatize_reduction(int32_t variable, int32_t copy, statement_record* stmt, expression_node* initial,
                         parkit_entry* cell, int32_t op, expression_node* private_reference) {
  reduction_shape_record* record = cell->shape;
  // A record another member of the group processed shares that member's initialisation and merge.
  if (record != nullptr && record->flags[1] != 0) {
    expr_dispose(initial);
    return;
  }
  // Without a record the copy is a scalar for the whole loop. Otherwise flags[0] decides between
  // the region's anchors and the inner loop that starts the reduction.
  const bool whole = record == nullptr || record->flags[0] != 0;
  saved_variable saved;
  if (whole) {
    saved = share_or_save_variable(variable, cell);
    // At the end of the whole loop several processors update the same variable, so those updates
    // need the critical section.
    st.critical_merge_needed = true;
  } else if (!(switch_block.assertions_on != 0 && asksym_has_property(variable, record->false_loop))) {
    saved = share_or_save_variable(variable, cell);
  }
  // The dimensions of an array copy: an index temporary each, local to the region.
  std::vector<int32_t> indices;
  // Runs parallel to indices: entry k holds the lower and upper bound symbols of dimension k + 1
  // of the copy.
  std::vector<std::pair<int32_t, int32_t>> bounds;
  expression_node* init_target = symref(copy, op_ref_def);
  if (sym_fetch(copy)->shape == shape_array) {
    const int32_t rank = sym_fetch(copy)->rank;
    std::vector<bound_pair> pairs(static_cast<std::size_t>(std::max(rank, int32_t{1})));
    bound_pair_list list{static_cast<int32_t>(pairs.size()), pairs.data()};
    int32_t got = 0;
    sym_get_bounds(copy, list, got);
    for (int32_t k = 0; k < got; ++k) {
      const int32_t t = new_temporary(type_int);
      // Must be private, because each processor runs its own start and merge loops over the copy.
      add_local(t);
      indices.push_back(t);
      bounds.emplace_back(pairs[static_cast<std::size_t>(k)].lower, pairs[static_cast<std::size_t>(k)].upper);
      init_target = expr_make_op(init_target, op_subscript, symref(t, op_ref_use));
    }
    expr_retype_tree(init_target, true, 0, true);
  }
  // Prefers the exact element that is reduced, first from the record, then from the list entry,
  // and falls back to the plain variable.
  expression_node* merge_target = record != nullptr && record->target != nullptr ? expr_copy(record->target)
                                  : cell->value != nullptr                          ? expr_copy(cell->value)
                                                                                    : symref(variable, op_ref_def);
  if (record != nullptr) {
    bool started = false;
    for (auto it = record->entries.rbegin(); it != record->entries.rend(); ++it) {
      if (it->kind == 1 || it->kind == 3) started = true;
      // Only loops from the start inwards that own a dimension of the copy take part, the same
      // choice as in private_array. For a target a(i, j, k) with kept dimensions 1 and 3, the
      // merge target becomes a(t1, j, t2).
      if (!started || (it->kind != 2 && it->kind != 3) || it->new_dimension < 1) continue;
      const int32_t t = indices[static_cast<std::size_t>(it->new_dimension - 1)];
      replace_subscript(merge_target, record->rank, it->dimension, t);
      // For an intrinsic the start value is a copy of the reduced element, so it needs the same
      // index temporaries; the other start values are constants without subscripts.
      if (op == op_intrinsic_call && initial != nullptr) replace_subscript(initial, record->rank, it->dimension, t);
    }
  }
  block_record* start = whole ? nullptr : record->false_loop;
  statement_record* init = whole ? assignment_before(st.init_anchor, init_target, initial, st.do_stmt->line)
                                 : assignment_before(start->block_first, init_target, initial, start->block_first->line);
  substitute_saved(init, variable, saved);
  wrap_in_dimension_loops(init, indices, bounds);
  expression_node* private_value = private_reference != nullptr ? expr_copy(private_reference) : symref(copy, op_ref_use);
  // The private reference uses subscripts of the original loops, whose indices do not run at the
  // place of the merge. An array copy is therefore addressed by the index temporaries of the merge
  // loops.
  if (!indices.empty()) {
    expr_dispose(private_value);
    private_value = symref(copy, op_ref_use);
    for (const int32_t t : indices) private_value = expr_make_op(private_value, op_subscript, symref(t, op_ref_use));
    expr_retype_tree(private_value, true, 0, true);
  }
  expression_node* value = nullptr;
  const expression_node* update = stmt->stmt_expression->right_node();
  if (op == op_intrinsic_call) {
    value = replace_into_call(update, variable, merge_target, private_value);
    expr_dispose(private_value);
  } else {
    // A "-" update accumulates the negated terms in the copy: the merge adds them.
    const int32_t merge_op = op == op_subtract ? op_add : op;
    // If s is 10 and two processors subtract 3 and 4, their copies end at -3 and -4, and the
    // merges give 10 - 3 - 4 = 3.
    value = expr_make_op(expr_copy_set_base_op(merge_target, op_ref_use), merge_op, private_value);
  }
  // insert_merges later opens the critical section directly after the END DO, so merges placed
  // before the tail anchor fall inside it. The merge of an inner start follows the end of that
  // loop instead.
  statement_record* merge = whole ? assignment_before(st.tail_anchor, merge_target, value, st.end_do->line)
                                  : assignment_after(start->block_last, merge_target, value, start->block_last->line);
  substitute_saved(merge, variable, saved);
  wrap_in_dimension_loops(merge, indices, bounds);
}

bool value_only_intrinsic(int32_t code) {
  return (code >= 28 && code <= 31) || code == 168 || code == 169 || (code >= 464 && code <= 466) ||
         (code >= 474 && code <= 476);
}
bool guarded_intrinsic(int32_t code) { return code >= 381 && code <= 392; }

// Converts one entry of the reduction list: chooses the private copy, picks its start value from
// the operator of the update, lets privatize_reduction write start and merge, and then renames the
// variable in the loop body.
void convert_reduction(parkit_entry* cell) {
  // Set before any early return, because convert_reductions repeats until no unmarked entry is
  // left.
  cell->mark = 1;
  if (cell->statements == nullptr) return;
  statement_record* stmt = cell->statements->statement;
  expression_node* assignment = stmt->stmt_expression;
  const int32_t variable = cell->symbol;
  int32_t copy = 0;
  expression_node* private_reference = nullptr;
  if (cell->shape != nullptr) {
    // The result is not needed, as a refusal is visible from the copy number staying 0.
    private_array(cell, private_reference, copy);
  } else if (cell->value != nullptr) {
    copy = sym_new_temp_like(cell->value, false);
  } else {
    copy = parkit_copy_symbol(variable);
    symbol_record* c = sym_fetch(copy);
    c->shape = shape_scalar;
    sym_put(c);
  }
  if (copy == 0) {
    // A variable that is already local to the region must not be listed as shared too.
    if (!on_list(parkit_local, variable)) add_unique(parkit_shared, variable);
    parkit_dispose_reduction_record(cell->shape);
    return;
  }
  add_local(copy);
  const expression_node* update = assignment != nullptr ? assignment->right_node() : nullptr;
  // An entry without an assignment gives operator 0, which ends in the internal error below.
  const int32_t op = update != nullptr ? update->type_of_operation : 0;
  expression_node* initial = nullptr;
  bool used = true;
  switch (op) {
    // The copy starts with the neutral value of the operator, and the variable's old value enters
    // once, in the merges. If two processors both started from s = 10 and added 3 and 4, merging
    // would count the 10 three times.
    case op_add: case op_subtract: initial = expr_make_sum_identity(sym_fetch(copy)->type); break;
    case op_multiply: initial = expr_make_int_constant(1); break;
    case op_and: initial = logical_make_true(); break;
    case op_or: initial = logical_make_false(); break;
    case op_intrinsic_call: {
      const int32_t code = update->left_value();
      if (value_only_intrinsic(code)) {
        // For these codes there is no neutral constant: the copy starts from the current value of
        // the reduced element, read before the loop changes it.
        initial = expr_copy_set_base_op(assignment->left_node(), op_ref_use);
      } else if (guarded_intrinsic(code)) {
        share_or_save_variable(variable, cell);
        // The guarded form has its own start and merge code, written at the three anchors, and is
        // used only for an entry that belongs to the loop being converted.
        if (cell->loop == st.loop) {
          guarded_reductions_convert_parallel(code, stmt, st.loop, copy, cell->statements->next,
                                 guarded_reductions_anchors{st.head_anchor, st.init_anchor, st.tail_anchor});
          st.critical_merge_needed = true;
        }
        // Skips the general start, merge and renaming below.
        used = false;
      } else {
        used = false;
      }
      break;
    }
    default:
      ir_internal_error("pregnkit: bad reduction");
  }
  if (used) {
    // Has to come before the renaming, since it takes the update's arguments from the first
    // statement while they still name the variable.
    privatize_reduction(variable, copy, stmt, initial, cell, op, private_reference);
    const bool element = cell->value != nullptr || (cell->shape != nullptr && cell->shape->target != nullptr &&
                                                    !op_is_reference(cell->shape->target->type_of_operation));
    for (parkit_statement_cell* c = cell->statements; c != nullptr; c = c->next) {
      statement_record* s = c->statement;
      if (s->stmt_expression == nullptr) continue;
      // A plain variable is renamed wherever it occurs. For an element only references equal to
      // the reduced one are exchanged, so other elements of the same variable are left alone.
      if (private_reference == nullptr && !element) {
        expr_replace_symbol(s->stmt_expression, variable, copy, nullptr, s);
        s->stmt_flags |= stmt_flag_restructured;
      } else {
        const expression_node* reduced = cell->value != nullptr ? cell->value : cell->shape->target;
        expression_node* replacement = private_reference != nullptr ? private_reference : symref(copy, op_ref_use);
        expr_retarget_if_equal(s->stmt_expression, reduced, replacement, s);
        // Frees only the reference made for this statement; the private reference serves the whole
        // list and is freed after it.
        if (private_reference == nullptr) expr_dispose(replacement);
      }
    }
  }
  expr_dispose(private_reference);
  parkit_dispose_reduction_record(cell->shape);
}

// Among the unmarked members with a record, takes the one with the largest partial_dimensions, so
// its copy can be offered to the others. With values 0, 2 and 1 the second is taken; on a tie the
// earlier member wins. Without such a member the given entry is used.
parkit_entry* pick_group_member(parkit_entry* cell) {
  parkit_entry* best = nullptr;
  for (parkit_entry* m = cell->group_head; m != nullptr; m = m->group_link) {
    if (m->mark != 0 || m->shape == nullptr) continue;
    if (best == nullptr || m->shape->partial_dimensions > best->shape->partial_dimensions) best = m;
  }
  return best != nullptr ? best : cell;
}

void convert_reductions() {
  // The maps are needed only for function symbols, which are saved only under concurrency;
  // otherwise they stay null.
  if (concurrency_on()) {
    sparse_assoc_create(st.save_map, cs("save_func_exprs"), 5, 0, true, 0);
    sparse_assoc_create(st.restore_map, cs("restore_func_exprs"), 5, 0, true, 0);
  }
  parkit_clear_entry_marks(parkit_reduction);
  for (;;) {
    // Starts from the head again in each round, because the member converted last may lie anywhere
    // in the group. An entry passed over stays unmarked and is found again.
    parkit_entry* first = parkit_list(parkit_reduction);
    while (first != nullptr && first->mark != 0) first = first->next;
    if (first == nullptr) break;
    convert_reduction(pick_group_member(first));
  }
}

// Assignments of the saved-expression map at the anchor (before it or after it), then the map goes.
void place_saved_assignments(sparse_assoc_type*& map, statement_record* anchor, bool before) {
  if (map == nullptr) return;
  // Before the anchor the assignments keep the map's order, after it they come out reversed.
  const int32_t count = sparse_assoc_iter_start(map);
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    const std::intptr_t line = sparse_assoc_iter_next(map, key);
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, expr_num_to_ptr(key, false), static_cast<int32_t>(line), 0,
                before ? anchor : nullptr, before ? nullptr : anchor, false, nullptr, nullptr);
  }
  sparse_assoc_destroy(map);
}

// True when one group holds both a copy for the whole loop and a copy for an inner loop. The marks
// are cleared first, since the conversion left the entries marked, and are used here to visit each
// group once.
bool reduction_forms_differ() {
  parkit_clear_entry_marks(parkit_reduction);
  for (parkit_entry* e = parkit_list(parkit_reduction); e != nullptr; e = e->next) {
    if (e->mark != 0) continue;
    bool has_record = false;
    for (parkit_entry* m = e->group_head; m != nullptr; m = m->group_link) has_record = has_record || m->shape != nullptr;
    if (!has_record) continue;
    // -1 means that no record has been seen yet. Flags 1 and 1 agree, while 1 followed by 0
    // returns true.
    int32_t whole = -1;
    for (parkit_entry* m = e->group_head; m != nullptr; m = m->group_link) {
      m->mark = 1;
      if (m->shape == nullptr) continue;
      const int32_t w = m->shape->flags[0];
      if (whole >= 0 && whole != w) return true;
      whole = w;
    }
  }
  return false;
}

// --- Last values. ---

bool expr_assigns_symbol(const expression_node* e, int32_t symbol) {
  return e != nullptr && e->type_of_operation == op_assign && e->left_node() != nullptr &&
         expr_base_reference_symbol(e->left_node()) == symbol;
}

// Gives the variable a private copy and a private flag and index that record the last assignment.
// The shared flag and index are what merge_last_value later compares them with.
void privatize_last_value(parkit_entry* element) {
  last_value_merge_record m;
  m.variable = element->symbol;
  m.private_copy = parkit_copy_symbol(m.variable);
  add_local(m.private_copy);
  m.private_flag = new_temporary(type_logical);
  add_local(m.private_flag);
  const int32_t index_type = expr_loop_index_type(st.loop);
  m.private_index = new_temporary(index_type);
  add_local(m.private_index);
  m.shared_flag = new_temporary(type_logical);
  add_shared(m.shared_flag);
  m.shared_index = new_temporary(index_type);
  add_shared(m.shared_index);
  add_unique(parkit_shared, m.variable);
  // A statement that assigns the variable notes that this processor did, and at which index; every
  // statement of the element then names the copy (the reads after an assignment read it too).
  for (parkit_statement_cell* c = element->statements; c != nullptr; c = c->next) {
    statement_record* s = c->statement;
    if (s->stmt_expression == nullptr || !expr_references_symbol(m.variable, s->stmt_expression)) continue;
    // Tested before the renaming below, after which the assignment would no longer name the
    // variable.
    if (expr_assigns_symbol(s->stmt_expression, m.variable)) {
      assignment_before(s, symref(m.private_flag, op_ref_def), logical_make_true(), s->line);
      assignment_before(s, symref(m.private_index, op_ref_def), symref(st.index, op_ref_use), s->line);
    }
    expr_replace_symbol(s->stmt_expression, m.variable, m.private_copy, nullptr, s);
    s->stmt_flags |= stmt_flag_restructured;
  }
  const int32_t line = st.do_stmt->line;
  // Placed before the head anchor and so ahead of the region: a processor that reset the shared
  // flag inside it could wipe out a store already made.
  assignment_before(st.head_anchor, symref(m.shared_flag, op_ref_def), logical_make_false(), line);
  // One step before the first iteration: for a start of 1 and a step of 2 this is -1, which no
  // iteration uses.
  expression_node* before_first =
      expr_make_op(expr_copy(st.initial), op_subtract, st.step != nullptr ? expr_copy(st.step) : expr_make_int_constant(1));
  assignment_before(st.head_anchor, symref(m.shared_index, op_ref_def), expr_copy(before_first), line);
  // Placed between the init anchor and the DO statement, so each processor sets its own flag
  // inside the region before the pfor begins.
  assignment_before(st.do_stmt, symref(m.private_flag, op_ref_def), logical_make_false(), line);
  // The merge reads the copy and its index only where the flag says this processor assigned
  // them; they start with values all the same, so that no path reads them unassigned.
  assignment_before(st.do_stmt, symref(m.private_index, op_ref_def), before_first, line);
  const int32_t type = sym_fetch(m.private_copy)->type;
  // Only types in this range get a zero; a copy of another type gets no start value.
  if (type >= type_logical_default && type <= type_long_double)
    assignment_before(st.do_stmt, symref(m.private_copy, op_ref_def), expr_make_int_constant(0), line);
  st.merges.push_back(m);
}

// True for an absent step and a constant of at least 1, by the step the loop check read. A step
// that is no constant is reported; the check keeps such loops serial, so the run stops.
bool is_positive_step() {
  int32_t value = 1;
  if (!parkit_loop_step_constant(value)) ir_internal_error("Too late for this");
  return value >= 1;
}

// Builds: if this processor assigned the variable, then, if a value is already stored, overwrite
// it only when the own index is later; otherwise store value and index and set the shared flag.
// With step 1 and indices 40 and 100, the value of 100 stays whichever processor comes first. The
// tests and stores must run as one unit, hence the critical section.
void merge_last_value(const last_value_merge_record& m, statement_record* anchor) {
  const int32_t line = anchor->line;
  // With a negative step later iterations have smaller indices: going down from 9 by 2, index 3
  // comes after 5 and must win.
  const int32_t relation = is_positive_step() ? op_gt : op_lt;
  // The five assignments are first laid out in a row, each after the one before; the first two
  // become the THEN part and the last three the ELSE part of the test on the shared flag.
  statement_record* a = assignment_after(anchor, symref(m.variable, op_ref_def), symref(m.private_copy, op_ref_use), line);
  statement_record* a_index =
      assignment_after(a, symref(m.shared_index, op_ref_def), symref(m.private_index, op_ref_use), line);
  statement_record* b =
      assignment_after(a_index, symref(m.variable, op_ref_def), symref(m.private_copy, op_ref_use), line);
  statement_record* b_index =
      assignment_after(b, symref(m.shared_index, op_ref_def), symref(m.private_index, op_ref_use), line);
  statement_record* b_flag = assignment_after(b_index, symref(m.shared_flag, op_ref_def), logical_make_true(), line);
  statement_record* later = nullptr;
  // The innermost test is made first, because the IF and END IF it creates mark the limits of the
  // THEN part for the next one.
  stmt_enclose_in_if(a, a_index,
                     expr_make_op(symref(m.private_index, op_ref_use), relation, symref(m.shared_index, op_ref_use)),
                     line, later);
  statement_record* stored = nullptr;
  statement_record* end_stored = nullptr;
  // The END IF of the later-iteration test closes the THEN part.
  statement_record* then_end = a_index->lexical_succ;
  stmt_enclose_in_if_else(later, b_flag, symref(m.shared_flag, op_ref_use), line, stored, then_end, end_stored);
  statement_record* assigned = nullptr;
  stmt_enclose_in_if(stored, end_stored, symref(m.private_flag, op_ref_use), line, assigned);
}

// Every insert goes directly after its anchor, so the calls run from back to front: end of the
// critical section, then the last-value merges, then the start of the critical section after the
// END DO. The last merge record therefore comes first in the program.
void insert_merges(statement_record* after) {
  if (st.critical_merge_needed)
    directive_after(after, parkit_new_clause_cell(dcode_end_critical_section, nullptr), after->line);
  for (const last_value_merge_record& m : st.merges) merge_last_value(m, after);
  if (st.critical_merge_needed)
    directive_after(st.end_do,
                    parkit_new_clause_cell(dcode_critical_section, parkit_new_clause_cell(dcode_ordered, nullptr)),
                    st.end_do->line);
}

}  // namespace

void parreorder_init() {
  // The reset overwrites the whole state, so the flag can be set only after it.
  parreorder_module_reset();
  st.initialised = true;
}
bool parreorder_initialised() { return st.initialised; }
void parreorder_clear_initialised() { st.initialised = false; }

// Converts the loop in place. A minimum_work of 0 skips the work estimate, and a check of 0 skips
// the loop check, so the parkit lists must then already describe this loop. A loop without first
// or last statement is left alone.
void parreorder_convert_loop(block_record* loop, int32_t minimum_work, int32_t check) {
  if (loop == nullptr || loop->block_first == nullptr || loop->block_last == nullptr) return;
  expression_node* condition = nullptr;
  bool enough = true;
  if (minimum_work != 0) enough = mincon_evaluate(loop, condition) != 0;
  // Done before either refusal, so that a loop made serial is an ordinary DO loop as well.
  stmtconv_forall_to_do(loop);
  if (!enough) {
    expr_dispose(condition);
    make_serial(loop);
    return;
  }
  if (check != 0 && !parkit_check_loop(loop, false)) {
    expr_dispose(condition);
    make_serial(loop);
    return;
  }
  // The region's own condition replaces the estimated one when the loop contains an inner block;
  // otherwise it is dropped. The reference is cleared in both cases, since the tree has been
  // handed over or freed.
  if (expression_node*& own = parkit_region_if_condition(); own != nullptr) {
    if (loop->block_inner != nullptr) {
      expr_dispose(condition);
      condition = own;
    } else {
      expr_dispose(own);
    }
    own = nullptr;
  }
  pardir_move_do_label(loop);
  st.loop = loop;
  st.do_stmt = loop->block_first;
  st.end_do = loop->block_last;
  st.critical_merge_needed = false;
  st.head_anchor = st.init_anchor = st.tail_anchor = nullptr;
  st.merges.clear();
  statement_record* before = st.do_stmt;
  statement_record* after = st.end_do;
  const bool has_reductions = parkit_list(parkit_reduction) != nullptr;
  const bool has_last_values = parkit_list(parkit_merged_last_local) != nullptr;
  if (has_reductions || has_last_values) {
    // The order is now head anchor, init anchor, DO, END DO, tail anchor, since each of the first
    // two goes directly before the DO statement.
    st.head_anchor = null_statement(st.do_stmt, nullptr, st.do_stmt->line);
    st.init_anchor = null_statement(st.do_stmt, nullptr, st.do_stmt->line);
    st.tail_anchor = null_statement(nullptr, st.end_do, st.end_do->line);
    before = st.head_anchor;
    after = st.tail_anchor;
  }
  int32_t index = 0;
  do_loop_control(st.do_stmt, index, st.initial, st.limit, st.step);
  st.index = index;
  if (has_reductions) {
    convert_reductions();
    // Both placements come before the region directives are inserted. The directives then go
    // directly at the anchors, which leaves the saves ahead of the region and the restores behind
    // it.
    place_saved_assignments(st.save_map, st.head_anchor, true);
    place_saved_assignments(st.restore_map, st.tail_anchor, false);
  }
  if (has_last_values) {
    // Needed even without reductions, because merge_last_value tests and changes shared variables.
    st.critical_merge_needed = true;
    // The merged last-local list holds the newest entry first; list order is that order.
    for (parkit_entry* e = parkit_list(parkit_merged_last_local); e != nullptr; e = e->next) privatize_last_value(e);
  }
  expression_node* region = nullptr;
  expression_node* pfor = nullptr;
  // Comes after the conversions, which have by now entered their copies and temporaries on the
  // local and shared lists.
  parkit_build_region_directives(loop, condition, region, pfor, has_reductions ? 1 : 0, false);
  statement_record* begin = pardir_insert_directive(before, true, region, st.do_stmt->line);
  // Goes directly before the DO statement, behind the start values, which each processor has to
  // execute itself.
  pardir_insert_directive(st.do_stmt, true, pfor, st.do_stmt->line);
  // Inserted before the merges are added at the same anchor, so that these land between the anchor
  // and the end of the region.
  statement_record* end = directive_after(after, parkit_new_clause_cell(dcode_end_parallel_region, nullptr),
                                          st.end_do->line);
  if (block_shadow_entry* e = pardir_shadow_entry(loop); e != nullptr) {
    e->region_begin = begin;
    e->region_end = end;
  }
  // From here on inserts at the END DO run backwards. The result after the loop is: end pfor,
  // barrier if needed, critical section, reduction merges, tail anchor, last-value merges, end of
  // the critical section, end of the region.
  if (has_reductions || has_last_values) insert_merges(after);
  if (reduction_forms_differ() && st.critical_merge_needed)
    directive_after(st.end_do, parkit_new_clause_cell(dcode_barrier, nullptr), st.end_do->line);
  // The end of the pfor does not wait; when the barrier was inserted, it follows directly and does
  // the waiting.
  directive_after(st.end_do, parkit_new_clause_cell(dcode_end_pfor, parkit_new_clause_cell(dcode_nowait, nullptr)),
                  st.end_do->line);
  // The lists describe only this loop and must not reach the next conversion.
  parkit_reset_lists();
  st.loop = nullptr;
}

bool parreorder_constant_trip_count(const expression_node* chain, int32_t& count) {
  // A false return leaves 65 in count.
  count = 65;
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_control_from_list(chain, index, lower, upper, step);
  int32_t l = 0, u = 0, s = 1;
  if (lower == nullptr || upper == nullptr || !expr_constant_value(lower, l, 0x7ffff) ||
      !expr_constant_value(upper, u, 0x7ffff))
    return false;
  // An absent step counts as 1; a step of 0 is refused because the span is divided by it.
  if (step != nullptr && (!expr_constant_value(step, s, 0x7ffff) || s == 0)) return false;
  const int64_t span = static_cast<int64_t>(u) - l + 1;
  count = static_cast<int32_t>(span / s);
  return true;
}

void parreorder_module_reset() {
  // Maps that were not yet placed are destroyed first, since overwriting the state would lose the
  // pointers to them.
  if (st.save_map != nullptr) sparse_assoc_destroy(st.save_map);
  if (st.restore_map != nullptr) sparse_assoc_destroy(st.restore_map);
  st = parreorder_state{};
}

}  // namespace lor
