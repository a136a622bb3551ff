/*
 * Builds calls to the parallel runtime's routines, creating the symbol for a routine only when a
 * call first needs it. A request goes from the routine's enum value to a cached symbol number; on
 * a miss, the row table supplies the name, result kind and type code, and the new symbol is
 * declared as an external function. The cache is shared by all callers and holds until
 * runtime_names_init clears it.
 */
#include "parallel/runtime_names.hpp"

#include <string>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t message_runtime_name_conflict = 40104;
constexpr int32_t message_cannot_be_renamed = 40309;
constexpr std::uint32_t flag_onepsec_routine = 0x400;

enum class clash_answer { report_40104, report_40309, internal_error };

struct routine_row {
  const char* name;
  std::uint32_t result_kind;  // ctype_void or ctype_int
  int32_t type_code;          // -1: left as the symbol table gave it
  clash_answer clash;
};

constexpr routine_row rows[] = {
    {"__lmp_post_seq", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_variable_sync", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_wait_seq", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_def_seq", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_enter_csec", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_exit_csec", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_enter_onepsec", ctype_int, 14, clash_answer::internal_error},
    {"__lmp_exit_onepsec", ctype_void, -1, clash_answer::report_40104},
    {"__lmp_barrier", ctype_void, -1, clash_answer::report_40104},
    {"__lmp_fork", ctype_void, 0, clash_answer::report_40104},
    {"__lmp_fork_active", ctype_int, 14, clash_answer::internal_error},
    {"__lmp_end", ctype_void, 14, clash_answer::report_40309},
};
// Rows are indexed by the enum value, so their order must follow runtime_names_routine. This check
// catches a missing or surplus row, but not two swapped ones.
static_assert(sizeof rows / sizeof rows[0] == static_cast<size_t>(runtime_names_routine::count));

// Symbol number by routine; 0 means not requested since the last runtime_names_init.
int32_t symbols[static_cast<size_t>(runtime_names_routine::count)] = {};

int32_t make_symbol(runtime_names_routine routine) {
  const routine_row& row = rows[static_cast<size_t>(routine)];
  int32_t number = 0;
  symbol_record* record = nullptr;
  const bool made = sym_find_or_create(cs(row.name), number, record, 0, ns_ordinary);
  // At file scope, so that the declaration comes before the caller and every microtask.
  if (made) sym_move_newest_to_outermost(number);
  // The name was already in the symbol table. The row picks the message, and if reporting returns,
  // the existing symbol is still declared as the runtime routine, so the caller gets a number
  // either way.
  if (!made) {
    switch (row.clash) {
      case clash_answer::internal_error: {
        const std::string text = std::string("Unresolvable name clash with \"") + row.name + "\"";
        msg_report_p1(msg_internal_error, cs(text.c_str()));
        break;
      }
      case clash_answer::report_40309:
        msg_report_int(message_cannot_be_renamed, number);
        break;
      case clash_answer::report_40104:
        msg_report_int(message_runtime_name_conflict, number);
        break;
    }
    record = sym_fetch(number);
  }
  // A code of -1 skips this store: __lmp_barrier keeps the type it has, and the declaration below
  // turns it into type_int only if that is type_none. __lmp_enter_onepsec gets 14 and an int
  // result, which the lowering compares with 0.
  if (row.type_code >= 0) record->type = row.type_code;
  if (routine == runtime_names_routine::enter_onepsec) record->flags |= flag_onepsec_routine;
  runtime_names_declare_routine(number, record, row.result_kind == ctype_int);
  return number;
}

}  // namespace

void runtime_names_declare_routine(int32_t number, symbol_record* record, bool returns_int) {
  record->symbol_class = sym_class_external_function;
  record->shape = shape_scalar;
  // A routine without a type code gets the integer code all the same, so the printer declares it.
  if (record->type == type_none) record->type = type_int;
  // Made by the kernel: the printer declares it with the unit.
  record->flags |= flag_generated;
  sym_put(record);
  ctype_set_for_symbol(number, runtime_names_function_type(returns_int), true);
}

// Numbers left from another symbol table would refer to unrelated symbols, so the cache must be
// cleared before such a table is used.
void runtime_names_init() {
  for (int32_t& symbol : symbols) symbol = 0;
}

int32_t runtime_names_symbol(runtime_names_routine routine) {
  int32_t& symbol = symbols[static_cast<size_t>(routine)];
  if (symbol == 0) symbol = make_symbol(routine);
  return symbol;
}

// The result type hangs on the function node's next link; parameters are not described.
c_type_node* runtime_names_function_type(bool returns_int) {
  // Both nodes in the run's pool: the chain outlives the unit.
  c_type_node* function = ctype_new_node(true);
  function->kind = ctype_function;
  c_type_node* result = ctype_new_node(true);
  result->kind = returns_int ? ctype_int : ctype_void;
  function->next = result;
  return function;
}

const char* runtime_names_name(runtime_names_routine routine) { return rows[static_cast<size_t>(routine)].name; }

// The arguments become the call's right operand as passed, normally an op_list chain.
expression_node* runtime_names_call(runtime_names_routine routine, expression_node* arguments) {
  return expr_make_op(expr_make_symref(runtime_names_symbol(routine), op_ref_list), op_call, arguments);
}

}  // namespace lor
