// Builtinnames: the names of the system's builtin routines in a balanced tree keyed by name
// (blank-padded comparison). When the C layer meets a call whose routine symbol has a builtin's
// name it binds the symbol to the builtin once per unit: the symbol takes the builtin's result
// C type and flag bits. Nodes live in the permanent heap for the run; the per-unit marks are
// cleared by the per-unit reset.
//
// Besides the 29 system builtins, the host compiler's builtins that survive preprocessing are
// known: the type name __builtin_va_list and the calls __builtin_va_start, __builtin_va_end,
// __builtin_va_arg and __builtin_va_copy, which the output prints back unchanged.
#pragma once
#include <cstdint>

#include "foundation/avl_tree.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;

struct builtin_node : avl_node {
  int32_t user_symbol = 0;              // the current unit's symbol first bound to it; 0 none
  c_type_node* result_ctype = nullptr;  // the C type the bound symbol's calls take
  std::uint8_t call_flag = 0;           // a call sets a flag of the C layer
  std::uint8_t type_name = 0;           // a predefined type name of the host, not a routine
  std::uint32_t flags_or = 0;           // ORed into the bound symbol's flags
  std::uint32_t flags2_or = 0;          // ORed into the bound symbol's flags2
};

// Enters a builtin unless a node of that name exists (then nothing changes).
void builtin_define(counted_string name, c_type_node* result_ctype, std::uint8_t call_flag, std::uint32_t flags_or,
                    std::uint32_t flags2_or);
bool builtin_lookup_text(counted_string name, builtin_node*& node);
// Looks up the symbol's name; an unnamed symbol finds nothing.
bool builtin_lookup_symbol(int32_t symbol, builtin_node*& node);
// user_symbol := 0 in every node.
void builtin_marks_reset();
// Sets the module flag and empties the tree.
void builtin_module_init();
bool builtin_initialised();

// The system builtins, in the order the intrinsic table's set-up enters them.
constexpr int32_t builtin_system_name_count = 29;
struct builtin_system_name {
  const char* name;
  std::uint8_t call_flag;
};
extern const builtin_system_name builtin_system_names[builtin_system_name_count];
// Enters the 29 system names with the result C type, their call flags, flags 0x40000, flags2 0.
void builtin_define_system_names(c_type_node* result_ctype);

// The host builtins: the four calls (flags 0x40000, call flag 0) and the type name.
constexpr int32_t builtin_host_name_count = 5;
extern const char* const builtin_host_names[builtin_host_name_count];
void builtin_define_host_names(c_type_node* result_ctype);

// Back to the start state, as before any initialiser ran (tests start each case clean).
void builtin_module_reset();

}  // namespace lor
