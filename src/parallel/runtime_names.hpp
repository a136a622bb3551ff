// Runtime names: the symbols of the parallel runtime's routines that the lowering writes into a unit.
//
// Each routine's symbol is made on its first request in a lowering run (one run per unit; runtime_names_init
// starts a run): an external function (class 10, scalar) whose C type, from the run's C type pool,
// is a function returning void, or int for __lmp_enter_onepsec and __lmp_fork_active. A user
// symbol of the same name is taken over as the routine, with message 40104 (40309 for __lmp_end);
// for __lmp_enter_onepsec and __lmp_fork_active, whose results the generated code reads, such a
// clash is the internal error "Unresolvable name clash with "name"", which stops the run.
#pragma once
#include <cstdint>

namespace lor {

enum class runtime_names_routine : int32_t {
  post_seq,
  variable_sync,
  wait_seq,
  def_seq,
  enter_csec,
  exit_csec,
  enter_onepsec,
  exit_onepsec,
  barrier,
  fork,
  fork_active,
  end,
  count
};

// Forgets every symbol made: the next request in the unit makes it again.
void runtime_names_init();
// The routine's symbol number, made on the first request of the run.
int32_t runtime_names_symbol(runtime_names_routine routine);
// The routine's name as the generated code spells it.
const char* runtime_names_name(runtime_names_routine routine);
// A call of the routine over the arguments (operator-72 cells, nil for none): operator 64 with a
// reference of mode 4 to the routine's symbol.
struct expression_node;
expression_node* runtime_names_call(runtime_names_routine routine, expression_node* arguments);
// A C type chain "function returning void" (int when asked) from the run's pool, for the routines
// that generated code calls.
struct c_type_node;
c_type_node* runtime_names_function_type(bool returns_int);
// Makes the symbol a routine of the runtime that the printer declares with the unit: an external
// function (scalar, type code 14 when it had none) of the function type above.
struct symbol_record;
void runtime_names_declare_routine(int32_t number, symbol_record* record, bool returns_int);

}  // namespace lor
