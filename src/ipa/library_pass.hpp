// Library pass (Savelibrary): decides, routine by routine, whether a unit of the files named by
// -inline_from_files or -ipa_from_files can be kept for expansion in line, marks the symbols and
// C types it needs (the usage word, symbol word 23), and keeps it: in the in-memory library when
// a library is being created (with one verdict line per routine in the listing), otherwise in a
// spill file of its own. A refused routine is registered with its reason code when no library is
// being created.
//
// Internal linkage: a routine that has internal linkage, or uses a file-scope symbol that has, is
// never saved into a library (which keeps no file name; verdict text 33 with the symbol's name);
// a spilled one is noted with its input file, so that only units of that file may expand it.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;
struct statement_record;

// Reason codes of the name registry.
enum saved_routine_reason : int32_t {
  saved_reason_not_listed = 0,
  saved_reason_unoptimizable = 3,
  saved_reason_too_long = 4,
  saved_reason_static_variables = 5,
  saved_reason_save_statement = 6,
  saved_reason_alternate_return = 7,
  saved_reason_entry = 8,
  saved_reason_namelist = 9,
  saved_reason_undefined_tag = 10,
  saved_reason_io_whole_array = 15,
  saved_reason_formal_address = 16,
  saved_reason_noinline = 18,  // the source marks the routine noinline
};

// Values of the usage word.
constexpr std::intptr_t usage_used = 1;
constexpr std::intptr_t usage_stored = 4;
constexpr std::intptr_t usage_substring_base = 8;
constexpr std::intptr_t usage_variable_bound = 0x20;

// A routine of more statement numbers than this is too long.
constexpr int32_t library_statement_limit = 3000;

void lib_save_file_routines();
void lib_save_routine_report();

bool lib_has_formal_address(const expression_node* tree);
bool lib_has_io_whole_array(const expression_node* io_expression);
bool lib_has_save_item(const expression_node* items);
void lib_mark_expression(expression_node* tree, bool argument);
void lib_mark_type(const c_type_node* chain);
bool lib_check_symbols();
void lib_initializers_to_statements();

}  // namespace lor
