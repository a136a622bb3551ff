// Stmtinit: per-record scratch words. Each filler stores one value into one scratch word of every
// record of its registry, free records included, walking the registry's chunks directly. A pass
// fills its word at its start (0 to clear, -1 for "not yet numbered") and relies on nothing
// another pass left there; a record taken afterwards is zeroed by its constructor.
#pragma once
#include <cstdint>

namespace lor {

void stmt_fill_scratch1(int32_t value);
void stmt_fill_scratch2(int32_t value);
void stmt_fill_scratch3(int32_t value);
void stmt_fill_scratch4(int32_t value);
// The dependence item number word of every statement.
void stmt_fill_item_number(int32_t value);
void block_fill_scratch1(int32_t value);
void block_fill_scratch2(int32_t value);
void origloop_fill_scratch1(int32_t value);
// The first and second word of every expression node.
void expr_fill_scratch1(int32_t value);
void expr_fill_scratch2(int32_t value);

// Sets the module flag and reads the developer debug flag "stmtinit".
void stmtinit_module_init();
bool stmtinit_initialised();
int32_t stmtinit_debug_flag();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void stmtinit_module_reset();

}  // namespace lor
