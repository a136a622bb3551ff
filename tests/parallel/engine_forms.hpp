// Loops of parsed C put into the forms the loop engines leave: concurrent loops (block kind 4,
// DOALL header and end with the DOALL flow, the concurrent marks), vector-form loops (kind 3,
// FORALL 43/44), vector loops with reduction nodes (kind 6, DO-reduction 51/52), and reductions as
// the engines write them: x = R(loop)<intrinsic(arguments)> for the concurrent forms and
// x = x op REDUCE(intrinsic(element)) in a kind-6 loop. A call REDUCE_nnn(arguments) in the C text
// stands for the reduction of intrinsic nnn over those arguments.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "scalar/reduction_form.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {

// The DO loops of the current unit, in lexical order.
inline std::vector<block_record*> unit_do_loops() {
  std::vector<block_record*> loops;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_do) loops.push_back(s->block);
  return loops;
}

// The statements directly in the loop (not in an inner loop), header and end left out.
inline std::vector<statement_record*> loop_body(const block_record* loop) {
  std::vector<statement_record*> body;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ)
    if (s->block == loop) body.push_back(s);
  return body;
}

inline void mark_body(block_record* loop, std::uint32_t marks) {
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    s->stmt_marks |= marks;
    if (s == loop->block_last) break;
  }
}

// As the full engine leaves a loop it made concurrent.
inline void engine_mark_concurrent(block_record* loop) {
  block_convert_to_doall(loop);
  loop->concurrency_flags |= block_concurrency_concurrent;
  mark_body(loop, stmt_mark_concurrent);
  if (loop->orig_loop != nullptr) loop->orig_loop->origloop_flags |= origloop_flag_concurrent;
}

// As the full engine leaves a loop in vector form.
inline void engine_mark_vector(block_record* loop) {
  block_convert_to_doall(loop);
  loop->block_kind = block_kind_forall;
  loop->block_first->type_of_statement = stmt_kind_forall2;
  loop->block_last->type_of_statement = stmt_kind_end_forall;
  loop->concurrency_flags |= block_concurrency_vector;
  loop->block_first->stmt_marks |= stmt_mark_vector;
  if (loop->orig_loop != nullptr) loop->orig_loop->origloop_flags |= origloop_flag_vector;
}

// A vector loop with reduction nodes: DO-reduction header and end, DO flow.
inline void engine_mark_reduction_loop(block_record* loop) {
  loop->block_kind = block_kind_reduction;
  loop->block_first->type_of_statement = stmt_kind_do_reduction;
  loop->block_last->type_of_statement = stmt_kind_end_do_reduction;
  loop->concurrency_flags |= block_concurrency_vector;
}

inline expression_node* reduction_node(int32_t op, block_record* loop, expression_node* call) {
  expression_node* n = expr_make_op(nullptr, op, call);
  if (op != op_reduction) n->set_left_block(loop);
  n->type = call->type;
  n->shape = expr_shape_scalar;
  return n;
}

inline expression_node* intrinsic(int32_t code, std::vector<expression_node*> arguments, int32_t type) {
  expression_node* list = nullptr;
  for (std::size_t k = arguments.size(); k-- > 0;) {
    list = expr_make_op(arguments[k], op_list, list);
    list->type = 0;
  }
  expression_node* call = expr_make_call(code, list, false);
  call->type = type;
  call->shape = expr_shape_scalar;
  return call;
}

// The code nnn of a call of REDUCE_nnn, 0 for anything else.
inline int32_t reduce_call_code(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_call) return 0;
  const expression_node* f = e->left_node();
  if (f == nullptr || !op_is_reference(f->type_of_operation)) return 0;
  char name[64];
  int32_t length = 0;
  sym_name(f->right_value(), name, 63, length);
  name[length] = 0;
  if (std::strncmp(name, "REDUCE_", 7) != 0) return 0;
  return std::atoi(name + 7);
}

// x = REDUCE_nnn(arguments) becomes x = R(loop)<nnn(arguments)> (op: the reduction node's operator);
// a nil argument is written as REDUCE_ABSENT. Whether the statement was one.
inline bool engine_reduce_call(statement_record* s, block_record* loop, int32_t op) {
  expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  expression_node* call = e->right_node();
  const int32_t code = reduce_call_code(call);
  if (code == 0) return false;
  std::vector<expression_node*> arguments;
  for (expression_node* c = call->right_node(); c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    expression_node* a = c->left_node();
    c->set_left_node(nullptr);
    char name[64];
    int32_t length = 0;
    if (a != nullptr && op_is_reference(a->type_of_operation)) {
      sym_name(a->right_value(), name, 63, length);
      name[length] = 0;
      if (std::strcmp(name, "REDUCE_ABSENT") == 0) expr_dispose(a);
    }
    arguments.push_back(a);
  }
  const int32_t type = e->left_node()->type;
  expr_dispose(call);
  e->set_right_node(reduction_node(op, loop, intrinsic(code, arguments, type)));
  return true;
}

// The loop's reductions in the engines' concurrent form: REDUCE_nnn calls, and updates that the
// scalar phase's reduction form accepts (sums, products, logical and/or, MAX and MIN).
inline void engine_concurrent_reductions(block_record* loop) {
  for (statement_record* s : loop_body(loop)) {
    if (s->type_of_statement != stmt_kind_assignment) continue;
    if (!engine_reduce_call(s, loop, op_c_reduction)) reduction_to_call_form(s, loop);
  }
}

// The name of the current unit's function.
inline std::string unit_function_name() {
  int32_t symbol = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && symbol == 0; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_function_heading) {
      bool found = false;
      stmt_header_symbol(s, found, symbol);
    }
  char name[64];
  int32_t length = 0;
  if (symbol > 0) sym_name(symbol, name, 63, length);
  return std::string(name, static_cast<std::size_t>(length));
}

// An expression in the dump's prefix form with every symbol #N written as its name (a literal's
// name is its text).
inline std::string named_expression(const expression_node* e) {
  const std::string dump = ir_dump_expression(e);
  std::string out;
  for (std::size_t at = 0; at < dump.size();) {
    if (dump[at] != '#') {
      out += dump[at++];
      continue;
    }
    std::size_t end = at + 1;
    while (end < dump.size() && dump[end] >= '0' && dump[end] <= '9') ++end;
    const int32_t number = std::atoi(dump.substr(at + 1, end - at - 1).c_str());
    char name[64];
    int32_t length = 0;
    if (number > 0 && number <= sym_count()) sym_name(number, name, 63, length);
    out += length > 0 ? std::string(name, static_cast<std::size_t>(length)) : dump.substr(at, end - at);
    at = end;
  }
  return out;
}

}  // namespace lor::test
