// Data structure: whether a saved structure, union or enumeration tag is the same type as the
// caller's tag of its name, and the mapping of the saved tag, its members and their bound symbols
// onto the caller's. The array conformance of actual arrays to formals of another shape, and the
// statement groups it uses, are reached by no caller and are not built.
#pragma once
#include <cstdint>

namespace lor {

void data_structure_init();
bool data_structure_initialised();
void data_structure_clear_initialised();

// The same members in the same order: names, classes, types, shapes, ranks and bounds, nested
// structures recursively (saved tag, caller tag).
bool data_structure_struct_inlinable(int32_t saved_tag, int32_t caller_tag);
// The same constants in the same order, by name, class, type and shape; values are not compared.
bool data_structure_enum_inlinable(int32_t saved_tag, int32_t caller_tag);
// After a successful test: the caller's tag and members become the translations of the saved ones.
void data_structure_map_struct(int32_t saved_tag, int32_t caller_tag);
void data_structure_map_enum(int32_t saved_tag, int32_t caller_tag);
// A missing bound stands for the constant 1; given bounds compare by their integer values.
bool data_structure_same_bound(int32_t saved_bound, int32_t caller_bound);
bool data_structure_same_bounds(int32_t saved_field, int32_t caller_field);
void data_structure_map_field_bounds(int32_t saved_field, int32_t caller_field);

}  // namespace lor
