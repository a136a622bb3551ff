/*
 * Builds the expressions, temporaries and statements needed to describe loops and array bounds:
 * trip counts, subscript lists, array declarations, a MALLOC assignment and a loop wrapped around
 * existing statements. Loops, arrays with their bounds, and dimensions are collected in three
 * lists kept in one shared state. Callers fill a list, hand its records to the routines that build
 * from them, and then free it. Records own their expressions, so the builders work on copies and a
 * list can be used repeatedly before it is freed.
 */
#include "c_layer/inputtrans.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/doloop_kit.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {

namespace {

constexpr int32_t intrinsic_lower_bound = 438;
constexpr int32_t intrinsic_upper_bound = 655;
constexpr int32_t constant_eval_mask = 0x7ffff;
constexpr std::uint32_t flags2_structure_temporary = 0x1000;
constexpr int32_t declaration_word_type = 5;
constexpr int32_t declaration_word_dimension = 30;

// Each list keeps a head and a tail that are nil together. append relies on this, since it takes a
// nil tail to mean an empty list, and free_list restores it.
struct inputtrans_state {
  bool initialised = false;
  std::intptr_t word = 0;
  inputtrans_loop_record* loops_head = nullptr;
  inputtrans_loop_record* loops_tail = nullptr;
  inputtrans_subfield_record* subfields_head = nullptr;
  inputtrans_subfield_record* subfields_tail = nullptr;
  inputtrans_dimension_record* dimensions_head = nullptr;
  inputtrans_dimension_record* dimensions_tail = nullptr;
};
inputtrans_state st;

// Asks the operator table before reading the word as a node, because the same word holds other
// things under other operators: an intrinsic code in a call, a block in the loop operators. Tree
// walks here go through left_of and right_of for that reason; both also accept nil and pass it on.
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}
bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

expression_node* small_constant(int32_t value) {
  expression_node* c = expr_make_int_constant(value);
  c->type = inputtrans_small_int_type_code();
  return c;
}

// Every constant test in these routines goes through here, so they all evaluate with the same
// mask. A nil expression counts as not constant.
bool folds(const expression_node* e, int32_t& value) {
  return e != nullptr && expr_constant_value(e, value, constant_eval_mask);
}

// Recognises only the form that max_with_zero builds, with the zero as second argument: max(n, 0)
// is found, max(0, n) is not. The callers use it to avoid wrapping a count twice, as in max(max(n,
// 0), 0).
bool is_max_with_zero(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_intrinsic_call || e->left.value() != intrinsic_max) return false;
  const expression_node* first = right_of(e);
  const expression_node* second = first != nullptr && first->type_of_operation == op_list ? right_of(first) : nullptr;
  int32_t value = -1;
  return second != nullptr && folds(left_of(second), value) && value == 0;
}

expression_node* simplified(expression_node* e) { return expr_take_simplified(e); }

expression_node* max_with_zero(expression_node* count) {
  return simplified(expr_make_call_n(intrinsic_max, 2, count, small_constant(0)));
}

// (upper - lower + step) / step, or upper - lower + 1 without a step; copies of the bounds.
expression_node* raw_count(const expression_node* lower, const expression_node* upper, const expression_node* step) {
  expression_node* difference = expr_make_op(expr_copy(upper), op_subtract, expr_copy(lower));
  if (step == nullptr) return expr_make_op(difference, op_add, small_constant(1));
  return expr_make_op(expr_make_op(difference, op_add, expr_copy(step)), op_divide, expr_copy(step));
}

// The record owns all four expressions, so they go with it. The loop block is only referred to and
// stays.
void free_loop_record(inputtrans_loop_record* r) {
  expr_dispose(r->trip_count);
  expr_dispose(r->lower);
  expr_dispose(r->upper);
  expr_dispose(r->step);
  delete r;
}

// Frees the bound pairs and the base but not array_node, which points into the base and would
// otherwise be disposed twice.
void free_subfield_record(inputtrans_subfield_record* r) {
  for (inputtrans_bound_pair* p = r->pairs; p != nullptr;) {
    inputtrans_bound_pair* next = p->next;
    expr_dispose(p->lower);
    expr_dispose(p->upper);
    delete p;
    p = next;
  }
  expr_dispose(r->base);
  delete r;
}

void free_dimension_record(inputtrans_dimension_record* r) {
  expr_dispose(r->index);
  expr_dispose(r->lower);
  expr_dispose(r->upper);
  delete r;
}

// The successor is read before free_one runs, because free_one deletes the record. Passing the
// routine in lets the normal free dispose of the expressions while the module reset deletes the
// records alone.
template <class Record> void free_list(Record*& head, Record*& tail, void (*free_one)(Record*)) {
  for (Record* r = head; r != nullptr;) {
    Record* next = r->next;
    free_one(r);
    r = next;
  }
  head = tail = nullptr;
}

template <class Record> void append(Record*& head, Record*& tail, Record* r) {
  if (tail == nullptr)
    head = r;
  else
    tail->next = r;
  tail = r;
}

bool in_kinds(int32_t kind, int32_t a, int32_t b) { return kind >= a && kind <= b; }

}  // namespace

// A zero option means that no default integer type was chosen; code 14 then stands in.
int32_t inputtrans_default_int_type_code() {
  const int32_t t = typeoptions.default_integer_type;
  return t != 0 ? t : 14;
}

// Keeps the default integer type while it takes at most 4 bytes. With an 8-byte default the result
// is code 14, so the constants and temporaries made here do not widen with the option.
int32_t inputtrans_small_int_type_code() {
  const int32_t t = inputtrans_default_int_type_code();
  return type_size(t) > 4 ? 14 : t;
}

// Works out the count as (limit - initial + step) / step. From 1 to 10 by 3 this is (10 - 1 + 3) /
// 3 = 4; from 5 to 1 without a step it is 1 - 5 + 1 = -3, which becomes 0. A count that does not
// fold is simplified and wrapped in max(count, 0), so the same lower limit holds at run time. The
// result is a new tree that the caller owns.
expression_node* inputtrans_trip_count_expr(const expression_node* control) {
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  do_control_from_list(control, index, initial, limit, step);
  expression_node* count = raw_count(initial, limit, step);
  int32_t value = 0;
  if (folds(count, value)) {
    // A trip count is never negative.
    expr_dispose(count);
    return small_constant(value >= 1 ? value : 0);
  }
  count = simplified(count);
  if (is_max_with_zero(count)) return count;
  return max_with_zero(count);
}

// Gives the value of a bound symbol in the simplest form available: a known value first, then a
// value expression that folds, then a copy of that expression, and last a plain reference to the
// symbol. Symbol 0 gives the constant 1, the same default that declare_before uses for an absent
// lower bound. The copy is needed because the symbol keeps its own expression.
expression_node* inputtrans_symbol_value_expr(int32_t symbol) {
  if (symbol == 0) return small_constant(1);
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_value_known) != 0) return small_constant(r->value);
  if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr) {
    int32_t value = 0;
    if (folds(r->value_expr, value)) return small_constant(value);
    return expr_copy(r->value_expr);
  }
  return expr_make_symref(symbol, op_ref_use);
}

// Walks down the left side of the declarator until it meets a reference, whose right word is the
// symbol number. Subscripts and pointers are one step deep. Returns 0 when the chain ends without
// a reference.
int32_t inputtrans_declarator_symbol(const expression_node* declarator) {
  const expression_node* e = declarator;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_reference(e) || op == op_ref_other) return e->right.value();
    if (op == op_subscript || op == op_pointer_declarator) {
      e = left_of(e);
    } else if (op == op_function_declarator) {
      // Under a function declarator the declared name hangs one node deeper, so two left steps are
      // needed.
      e = left_of(left_of(e));
    } else {
      msg_report_p1(msg_internal_error, cs("Unknown node in declarator"));
      // Stepping on after the report keeps the loop moving toward its end if the message system
      // returns.
      e = left_of(e);
    }
  }
  return 0;
}

// When an expression is given, the temporary is modelled on it and type_code is ignored. The rank
// decides the shape: 0 makes a scalar, anything else an array. The changed record must be written
// back with sym_put.
int32_t inputtrans_new_temp_symbol(int32_t rank, int32_t type_code, const expression_node* expression) {
  const int32_t number = expression != nullptr ? sym_new_temp_like(expression, false) : sym_new_temp(type_code, false);
  symbol_record* r = sym_fetch(number);
  r->rank = rank;
  r->shape = rank != 0 ? shape_array : shape_scalar;
  if (r->type == type_structure) r->flags2 |= flags2_structure_temporary;
  sym_put(r);
  return number;
}

// Replaces one operand of the node (slot 0 the left, slot 1 the right) or, for another slot or a
// nil node, the whole expression of the statement. The old tree is disposed of before the new one
// is stored, so the new expression must not be part of the old one; copy it first if it is. The
// new tree belongs to the statement afterwards, and the statement is flagged as restructured in
// every case.
void inputtrans_set_bound_expr(statement_record* stmt, expression_node* expression, expression_node* node,
                               int32_t slot) {
  if (slot == 0 && node != nullptr) {
    expression_node* old = node->left.node();
    expr_dispose(old);
    node->left.set_node(expression);
  } else if (slot == 1 && node != nullptr) {
    expression_node* old = node->right.node();
    expr_dispose(old);
    node->right.set_node(expression);
  } else {
    expr_dispose(stmt->stmt_expression);
    stmt->stmt_expression = expression;
  }
  stmt->stmt_flags |= stmt_flag_restructured;
}

// Leaves the three record lists as they are; the free routines or the module reset empty them.
void inputtrans_module_init() {
  st.initialised = true;
  st.word = 0;
}

bool inputtrans_initialised() { return st.initialised; }

// --- Routines that nothing in the kernel calls. ---

statement_record* inputtrans_matching_closer(statement_record* from) {
  int32_t depth = 0;
  bool opened = false;
  // The start statement is counted too, so the search should begin at the opening WHERE. For
  // WHERE, WHERE, END, END the depth runs 1, 2, 1, 0 and the second END is returned.
  for (statement_record* s = from; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_where || k == stmt_kind_where_block) {
      ++depth;
      opened = true;
    } else if (k == stmt_kind_end_logical_where || k == stmt_kind_end_where) {
      --depth;
      if (opened && depth == 0) return s;
    }
  }
  return nullptr;
}

void inputtrans_mark_block_range(statement_record* first) {
  if (first == nullptr) return;
  // A statement without a block forms a range of its own. With a block, the range runs from this
  // statement to the block's last one, and the end test after the marking includes that last
  // statement.
  const statement_record* end = first->block != nullptr ? first->block->block_last : first;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (in_kinds(s->type_of_statement, 0, stmt_kind_module_heading)) s->stmt_flags |= stmt_flag_no_serialization;
    if (s == end) break;
  }
}

// Marks from a to b inclusive and returns the statement after b, where a caller can continue. With
// a nil b the marking runs to the end of the lexical chain and the result is nil.
statement_record* inputtrans_mark_range(statement_record* a, statement_record* b) {
  for (statement_record* s = a; s != nullptr; s = s->lexical_succ) {
    if (in_kinds(s->type_of_statement, 0, stmt_kind_assignment2)) s->stmt_flags |= stmt_flag_no_serialization;
    if (s == b) break;
  }
  return b != nullptr ? b->lexical_succ : nullptr;
}

// Appends one record for each DO statement in the vector and returns the first new one, or nil
// when there was none. Nil entries and other statement kinds are skipped and use up no key. The
// lower, upper and step expressions are copied, so freeing the records leaves the statement's own
// control expression alone.
inputtrans_loop_record* inputtrans_loop_records_build(const std::vector<statement_record*>& do_statements,
                                                      bool without_max) {
  inputtrans_loop_record* first = nullptr;
  int32_t key = 0;
  // Numbering goes on from the last record in the list: after key 3 the next loops get 4 and 5.
  // Once the list has been freed it starts again at 1.
  for (inputtrans_loop_record* r = st.loops_head; r != nullptr; r = r->next) key = r->key;
  for (statement_record* s : do_statements) {
    if (s == nullptr || s->type_of_statement != stmt_kind_do) continue;
    int32_t index = 0;
    expression_node* lower = nullptr;
    expression_node* upper = nullptr;
    expression_node* step = nullptr;
    do_control_from_list(s->stmt_expression, index, lower, upper, step);
    auto* r = new inputtrans_loop_record;
    r->key = ++key;
    r->lower = expr_copy(lower);
    r->upper = expr_copy(upper);
    r->step = expr_copy(step);
    r->loop = s->block;
    expression_node* one = small_constant(1);
    // A loop without a step is counted with step 1, giving (upper - lower + 1) / 1. raw_count
    // copies its operands, so the constant is still ours and has to be disposed of afterwards.
    expression_node* count = raw_count(lower, upper, step != nullptr ? step : one);
    expr_dispose(one);
    int32_t value = 0;
    if (folds(count, value)) {
      expr_dispose(count);
      r->trip_count = small_constant(value > 0 ? value : 0);
    } else {
      count = simplified(count);
      // With without_max set, a count that does not fold stays bare and can be negative at run
      // time. Constant counts are cut off at 0 whatever the flag says.
      r->trip_count = without_max || is_max_with_zero(count) ? count : max_with_zero(count);
    }
    append(st.loops_head, st.loops_tail, r);
    if (first == nullptr) first = r;
  }
  return first;
}

inputtrans_loop_record* inputtrans_loop_records_first() { return st.loops_head; }
inputtrans_loop_record* inputtrans_loop_records_last() {
  inputtrans_loop_record* last = st.loops_head;
  while (last != nullptr && last->next != nullptr) last = last->next;
  return last;
}

void inputtrans_loop_records_free() { free_list(st.loops_head, st.loops_tail, &free_loop_record); }

// Finds the node in a structure reference that stands for the given array. For a%b%c the tree is
// member(member(a, b), c): asking for c gives the outer node, b the inner one, and a the plain
// reference at the bottom. The node returned is part of the tree passed in, not a copy. A symbol
// that is not in the chain is an internal error.
expression_node* inputtrans_subfield_array_node(expression_node* expression, int32_t symbol) {
  for (expression_node* e = expression; e != nullptr;) {
    if (is_reference(e)) {
      if (e->right.value() == symbol) return e;
      break;
    }
    if (e->type_of_operation != op_member) break;
    const expression_node* member = right_of(e);
    if (is_reference(member) && member->right.value() == symbol) return e;
    e = left_of(e);
  }
  msg_report_p1(msg_internal_error, cs("can not find array-symbol in subfield expression."));
  rt_report_missing_return("Inputtrans6dkuh_findarraye56vcr");
}

inputtrans_subfield_record* inputtrans_subfield_find(int32_t symbol, const expression_node* base) {
  for (inputtrans_subfield_record* r = st.subfields_head; r != nullptr; r = r->next) {
    if (r->symbol != symbol) continue;
    // A nil base matches only a record without a base, so a plain array and a structure component
    // with the same symbol stay apart. Two bases count as the same when expr_match returns 0.
    if (base == nullptr ? r->base == nullptr
                        : r->base != nullptr && expr_match(r->base, base, false, false, false, false, false, false) == 0)
      return r;
  }
  return nullptr;
}

namespace {

inputtrans_subfield_record* new_subfield(int32_t symbol, const expression_node* base) {
  auto* r = new inputtrans_subfield_record;
  r->symbol = symbol;
  r->rank = sym_fetch(symbol)->rank;
  r->base = expr_copy(base);
  // The search runs in the record's own copy of the base, so array_node stays valid for as long as
  // the record does, whatever happens to the caller's tree.
  r->array_node = r->base != nullptr ? inputtrans_subfield_array_node(r->base, symbol) : nullptr;
  append(st.subfields_head, st.subfields_tail, r);
  return r;
}

// Builds a bound intrinsic call with the dimension as first argument and the array as second. The
// array is a copy of the base, or a plain reference when the record has none. The type and the
// scalar shape are set by hand on the finished call.
expression_node* bound_call(int32_t code, int32_t dimension, const inputtrans_subfield_record* r) {
  expression_node* base = r->base != nullptr ? expr_copy(r->base) : expr_make_symref(r->symbol, op_ref_list);
  expression_node* dim = expr_make_int_constant(dimension);
  dim->type = inputtrans_default_int_type_code();
  expression_node* call = expr_make_call_n(code, 2, dim, base);
  call->type = inputtrans_default_int_type_code();
  call->shape = shape_scalar;
  return call;
}

}  // namespace

// Reuses the record for this symbol and base when there is one, so repeated requests share it. A
// record made here has no bound pairs.
inputtrans_subfield_record* inputtrans_subfield_get(int32_t symbol, const expression_node* base) {
  if (inputtrans_subfield_record* r = inputtrans_subfield_find(symbol, base)) return r;
  return new_subfield(symbol, base);
}

// Makes a new record without looking for an existing one, so the list can then hold two for the
// same array; inputtrans_subfield_find returns the earlier.
inputtrans_subfield_record* inputtrans_subfield_with_bounds(int32_t symbol, const expression_node* base) {
  inputtrans_subfield_record* r = new_subfield(symbol, base);
  inputtrans_bound_pair** tail = &r->pairs;
  // Pairs are chained from the last dimension to the first: for rank 3 the list reads 3, 2, 1.
  // Code that walks it should go by each pair's dimension field, not by position. Rank 0 leaves
  // the chain empty.
  for (int32_t d = r->rank; d >= 1; --d) {
    auto* p = new inputtrans_bound_pair;
    p->dimension = d;
    p->lower = bound_call(intrinsic_lower_bound, d, r);
    p->upper = bound_call(intrinsic_upper_bound, d, r);
    *tail = p;
    tail = &p->next;
  }
  return r;
}

void inputtrans_subfields_free() { free_list(st.subfields_head, st.subfields_tail, &free_subfield_record); }

// Takes over the three expressions, which are disposed of when the list is freed, so pass copies
// of anything still in use. The dimension number is the position in the list: the third record
// added gets 3.
inputtrans_dimension_record* inputtrans_dimension_add(expression_node* index, expression_node* lower,
                                                      expression_node* upper) {
  auto* r = new inputtrans_dimension_record;
  r->index = index;
  r->lower = lower;
  r->upper = upper;
  int32_t n = 1;
  for (inputtrans_dimension_record* d = st.dimensions_head; d != nullptr; d = d->next) ++n;
  r->dimension = n;
  append(st.dimensions_head, st.dimensions_tail, r);
  return r;
}

inputtrans_dimension_record* inputtrans_dimensions_first() { return st.dimensions_head; }
void inputtrans_dimensions_free() { free_list(st.dimensions_head, st.dimensions_tail, &free_dimension_record); }

// Wraps the expression in one subscript node per record, the first dimension innermost. A record
// with an index gives that index; one without gives the section lower:upper. So an index i
// followed by bounds 1 and n turns a into a(i, 1:n). The expression passed in becomes part of the
// result, while the records are only copied from.
expression_node* inputtrans_append_subscripts(expression_node* expression, const inputtrans_dimension_record* first) {
  expression_node* e = expression;
  for (const inputtrans_dimension_record* d = first; d != nullptr; d = d->next) {
    expression_node* subscript =
        d->index != nullptr
            ? expr_copy(d->index)
            : expr_make_op(expr_copy(d->lower), op_section, expr_make_op(expr_copy(d->upper), op_section_upper, nullptr));
    e = expr_make_op(e, op_subscript, subscript);
  }
  return e;
}

// Fixes the symbol's bounds when every bound folds and there are exactly as many records as the
// symbol has dimensions. Otherwise it tries to turn the symbol's own value expression into a known
// value. Returns true when either was done, false when the symbol is unchanged.
bool inputtrans_dimensions_from_bounds(int32_t symbol, const inputtrans_dimension_record* first) {
  int32_t count = 0;
  bool constant = true;
  for (const inputtrans_dimension_record* d = first; d != nullptr; d = d->next) {
    int32_t value = 0;
    if (!folds(d->lower, value) || !folds(d->upper, value)) constant = false;
    ++count;
  }
  const int32_t rank = sym_fetch(symbol)->rank;
  if (constant && count > 0 && count == rank) {
    if (sym_fetch(symbol)->dims == 0) sym_set_rank(symbol, rank);
    std::vector<bound_pair> pairs;
    for (const inputtrans_dimension_record* d = first; d != nullptr; d = d->next) {
      bound_pair p;
      for (int side = 0; side < 2; ++side) {
        const expression_node* bound = side == 0 ? d->lower : d->upper;
        // The bound list holds symbol numbers, not expressions, so each bound needs a temporary
        // carrying its value. Bounds 0:9 give two temporaries, with the known values 0 and 9. Each
        // temporary owns its copy of the bound expression.
        const int32_t t = sym_new_temp(inputtrans_small_int_type_code(), false);
        symbol_record* r = sym_fetch(t);
        int32_t value = 0;
        folds(bound, value);
        r->value_expr = expr_copy(bound);
        r->value = value;
        r->flags |= flag_value_is_expression | flag_value_known;
        sym_put(r);
        (side == 0 ? p.lower : p.upper) = t;
      }
      pairs.push_back(p);
    }
    bound_pair_list list;
    list.count = count;
    list.pairs = pairs.data();
    sym_set_bounds(symbol, list, rank);
    return true;
  }
  symbol_record* r = sym_fetch(symbol);
  int32_t value = 0;
  if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr && folds(r->value_expr, value)) {
    expr_dispose(r->value_expr);
    r->flags &= ~flag_value_is_expression;
    r->flags |= flag_value_known;
    r->value = value;
    sym_put(r);
    return true;
  }
  return false;
}

namespace {

expression_node* declaration_node(int32_t word, expression_node* operand) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_decl_item;
  n->set_left_value(word);
  n->set_right_node(operand);
  return n;
}

// Creates a type declaration and then a dimension declaration for the symbol, both placed by the
// same statement and taking its line number.
void declare_before(int32_t symbol, statement_record* before) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_type_bracket,
              declaration_node(declaration_word_type, expr_make_symref(symbol, op_ref_list)), before->line, 0, before,
              nullptr, true, nullptr, nullptr);
  // sym_get_bounds is handed this array to work with, so it is sized to the rank beforehand. The
  // max with 0 keeps a negative rank from turning into a huge unsigned size.
  std::vector<bound_pair> pairs(static_cast<std::size_t>(std::max(sym_fetch(symbol)->rank, 0)));
  bound_pair_list list;
  list.count = static_cast<int32_t>(pairs.size());
  list.pairs = pairs.data();
  int32_t rank = 0;
  sym_get_bounds(symbol, list, rank);
  expression_node* dimensioned = expr_make_symref(symbol, op_ref_list);
  for (int32_t d = 0; d < list.count; ++d) {
    const bound_pair& p = list.pairs[d];
    // Symbol number 0 means that no bound was recorded: a lower bound then defaults to 1, and an
    // upper bound is left empty, giving a section such as 1: with an open end.
    expression_node* lower = p.lower != 0 ? expr_make_symref(p.lower, op_ref_use) : small_constant(1);
    expression_node* upper = p.upper != 0 ? expr_make_symref(p.upper, op_ref_use) : nullptr;
    dimensioned = expr_make_op(dimensioned, op_subscript,
                               expr_make_op(lower, op_section, expr_make_op(upper, op_section_upper, nullptr)));
  }
  stmt_create(s, stmt_kind_dimension_bracket, declaration_node(declaration_word_dimension, dimensioned),
              before->line, 0, before, nullptr, true, nullptr, nullptr);
}

}  // namespace

void inputtrans_declare_array(int32_t symbol, statement_record* at, bool each_successor) {
  if (at == nullptr) return;
  if (!each_successor) {
    declare_before(symbol, at);
    return;
  }
  // Several flow edges can lead to the same statement, as when two branches join at once. The list
  // of finished statements keeps the array from being declared twice there.
  std::vector<statement_record*> done;
  for (int32_t i = 0; i < at->flow_succ_count; ++i) {
    statement_record* next = at->flow_succs[i];
    if (next == nullptr) continue;
    bool seen = false;
    for (statement_record* d : done) seen = seen || d == next;
    if (seen) continue;
    done.push_back(next);
    declare_before(symbol, next);
  }
}

// Builds target = MALLOC(size), creating the function symbol on first use. The target and the size
// become part of the new statement, unless nil is returned: then neither has been used and both
// still belong to the caller.
statement_record* inputtrans_malloc_assignment(expression_node* target, expression_node* size,
                                               statement_record* before) {
  int32_t number = 0;
  symbol_record* r = nullptr;
  static const char name[] = "MALLOC";
  if (sym_find_or_create(cs(name), number, r, 0, ns_ordinary)) {
    r->symbol_class = sym_class_external_function;
    r->type = inputtrans_default_int_type_code();
    r->shape = shape_scalar;
    r->flags |= flag_generated;
    sym_put(r);
  } else if (r->symbol_class != sym_class_default && r->symbol_class != sym_class_external_function &&
             r->symbol_class != sym_class_intrinsic) {
    // The program already uses the name MALLOC for something that cannot be called as the library
    // function, so no call is built.
    return nullptr;
  }
  expression_node* call = expr_make_op(expr_make_symref(number, op_ref_use), op_call,
                                       expr_make_op(size, op_list, nullptr));
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_assignment, expr_make_op(target, op_assign, call), before->line, 0, before, nullptr,
              false, nullptr, nullptr);
  return s;
}

// Subscripts the symbol with one loop index plus 1 for each record from `first` on. With records
// for loops L1 and L2 the result is symbol(index of L1 + 1, index of L2 + 1). With a nil `first`
// it is the bare reference.
expression_node* inputtrans_tripcount_reference(int32_t symbol, const inputtrans_loop_record* first) {
  expression_node* e = expr_make_symref(symbol, op_ref_use);
  for (const inputtrans_loop_record* r = first; r != nullptr; r = r->next) {
    expression_node* iteration = expr_new_node(true);
    iteration->type_of_operation = op_loop_index;
    iteration->set_left_block(r->loop);
    iteration->type = inputtrans_small_int_type_code();
    iteration->shape = shape_scalar;
    e = expr_make_op(e, op_subscript, expr_make_op(iteration, op_add, small_constant(1)));
  }
  return e;
}

// Puts the statements from first to last into a new loop that runs index from 1 to the record's
// trip count. Without a record or a count the limit is 1, so the body runs once. The limit is a
// copy, because the record keeps its own.
block_record* inputtrans_wrap_loop(statement_record* first, statement_record* last, int32_t index,
                                   const inputtrans_loop_record* record) {
  expression_node* limit = record != nullptr && record->trip_count != nullptr ? expr_copy(record->trip_count)
                                                                              : small_constant(1);
  expression_node* control =
      expr_make_op(expr_make_symref(index, op_ref_def), op_do_index,
                   expr_make_op(small_constant(1), op_do_initial, expr_make_op(limit, op_do_limit, nullptr)));
  block_record* loop = doloop_wrap_range(control, first, last, false, doloop_msg_inserted, false);
  origloop_record_create(loop, false, true);
  if (switch_block.assertions_on != 0 && record != nullptr && record->trip_count != nullptr) {
    // The body is entered only when the loop runs at least once, so a zero count is ruled out
    // inside it.
    assertdb_assert_relation(expr_make_op(expr_copy(record->trip_count), op_ne, small_constant(0)), loop, 0, 0);
    if (record->lower != nullptr && record->upper != nullptr)
      assertdb_assert_relation(expr_make_op(expr_copy(record->lower), op_le, expr_copy(record->upper)), loop, 0, 0);
    assertdb_add_property(index, assertdb_prop_belongs_to_loop, loop);
  }
  return loop;
}

// Redirects the loop operators in a tree from one block to another by their block numbers. The
// walk uses its own stack, so a very deep tree needs no deep recursion.
void inputtrans_map_keys(expression_node* tree, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  std::vector<expression_node*> stack;
  if (tree != nullptr) stack.push_back(tree);
  while (!stack.empty()) {
    expression_node* e = stack.back();
    stack.pop_back();
    const int32_t op = e->type_of_operation;
    if ((op >= op_loop_sdi && op <= op_raw_tripcount) || (op >= op_c_reduction && op <= op_a_reduction) ||
        op == op_v_reduction || op == op_c_array_reduction) {
      // The number is read once, before any change, so pairs do not chain: with 3 to 5 and 5 to 7,
      // a node of block 3 ends at 5. If a number is listed twice, the first pair wins.
      const int32_t key = block_ptr_to_num(e->left.block(), true);
      for (const auto& [from, to] : pairs) {
        if (from == key) {
          e->set_left_block(block_num_to_ptr(to, true));
          break;
        }
      }
    }
    if (expression_node* l = left_of(e)) stack.push_back(l);
    if (expression_node* r = right_of(e)) stack.push_back(r);
  }
}

// Covers first to last inclusive; a nil last, or one that does not follow first, makes the walk
// run to the end of the lexical chain.
void inputtrans_map_keys_range(statement_record* first, statement_record* last,
                               const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    inputtrans_map_keys(s->stmt_expression, pairs);
    if (s == last) break;
  }
}

void inputtrans_error_text(int32_t index) {
  static const char* const texts[] = {"", "Invalid error message number in the C support code.", ""};
  // Only index 1 has a text. Indexes 0 and 2, and those out of range, give an empty one, for which
  // the write is skipped and just the LQQPLN call remains.
  const char* text = index >= 0 && index <= 2 ? texts[index] : "";
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length > 0) unit_write_string(unit_error, text, length, length);
  LQQPLN(unit_error);
}

void inputtrans_module_reset() {
  // The expressions belong to the expression registry, which a clean start resets first: only the
  // records go.
  free_list(st.loops_head, st.loops_tail, +[](inputtrans_loop_record* r) { delete r; });
  // Bound pairs are plain allocations owned by the record, not part of the expression registry, so
  // they must still be deleted here.
  free_list(st.subfields_head, st.subfields_tail, +[](inputtrans_subfield_record* r) {
    for (inputtrans_bound_pair* p = r->pairs; p != nullptr;) {
      inputtrans_bound_pair* next = p->next;
      delete p;
      p = next;
    }
    delete r;
  });
  free_list(st.dimensions_head, st.dimensions_tail, +[](inputtrans_dimension_record* r) { delete r; });
  st = inputtrans_state{};
}

}  // namespace lor
