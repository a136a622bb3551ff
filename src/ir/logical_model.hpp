// Logicalmodel: how the target represents logical values. The truth model (0..8) says which bit
// patterns count as true, the true-value and false-value models which patterns .TRUE. and .FALSE.
// have; all three are switches of the switch block, read on every call.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// Truth results.
enum : int32_t { truth_true = 0, truth_false = 1, truth_undecided = 2 };

int32_t logical_truth_of_value(int32_t value, int32_t type_code);
// The test bit by the type's byte size: size 1 bit 0, 2 bit 8, 4 bit 24; 0 when set, 1 when
// clear, 2 for any other size.
int32_t logical_bit_of_value(int32_t value, int32_t type_code);
// The value and type of .TRUE. and .FALSE.; false (and nothing stored) for a model without one.
// The true value reads the byte size of logicals from kernel option 70 (except under model 0).
bool logical_true_value(int32_t& value, int32_t& type_code);
bool logical_false_value(int32_t& value, int32_t& type_code);
// A new integer constant node holding the value of .TRUE. (.FALSE.), typed with its type; under a
// model without one the node stays as made (0, type 14).
expression_node* logical_make_true();
expression_node* logical_make_false();
// The pattern of .TRUE. under a true-value model for a logical size; false for a model without one.
bool logical_true_pattern(int32_t true_value_model, int32_t logical_size, int32_t& value);

void logical_module_init();
bool logical_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void logical_module_reset();

}  // namespace lor
