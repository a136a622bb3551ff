// C prototypes: one record per function name for the whole run, holding the parameter list in
// force, the function's type and the kinds of declaration seen. Every function declarator the
// parser reduces is registered here: a new declaration is checked against the earlier ones
// (redefinition, return type, parameter types and counts, "..." placement, void lists, prototype
// against old-style forms), a call's arguments are checked against the prototype, and the printer
// and the typing of calls walk the parameters.
//
// Records come from the registry "C prototype record" and the name table lives for the run: a
// prototype seen in one unit checks declarations and calls of every later unit. The parameter and
// argument nodes live in the parser's permanent pool ("C parser: perm stuff").
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/abstract_data.hpp"

namespace lor {

// One parameter of a declarator, or one argument of a call.
// (The parameter nodes of a record live for the run: the two numbers share a word.)
struct prototype_param_node {
  prototype_param_node* next = nullptr;
  const char* name = nullptr;      // not NUL-terminated; "..." for the ellipsis
  token_record* token = nullptr;   // the token messages name (the declaration's own checks)
  c_type_node* type = nullptr;     // null: no type given (identifier list, ellipsis, null constant)
  int32_t symbol = 0;              // the parameter's symbol, 0 none (arguments: 0)
  int32_t name_length = 0;
};

// Declaration kinds seen (c_prototype_record::flags).
constexpr int32_t cproto_defined_with_prototype = 1;
constexpr int32_t cproto_declared_with_prototype = 2;
constexpr int32_t cproto_defined_old_style = 4;
constexpr int32_t cproto_declared_old_style = 8;

// The record starts with its node of the name table, whose key is the record's name.
struct c_prototype_record {
  adt_str_node table_node;
  const char* name = nullptr;  // shared with the declaration's copy
  int32_t name_length = 0;
  int32_t flags = 0;
  token_record* token = nullptr;  // the declaration that made the record
  prototype_param_node* parameters = nullptr;
  c_type_node* function_type = nullptr;  // a copy in the run's type pool
};

constexpr int32_t cproto_records_per_chunk = 100;

// Registers the record registry and makes the empty name table (once per run).
void cproto_module_init();
bool cproto_initialised();

// Registers one function declarator (a declaration or a definition, named or not; a null name or
// length 0 gives a record of its own that no later declaration finds). On success the function
// node gets ctype_flag_handle and the record in handle_or_psect.
void cproto_declare(prototype_param_node* parameters, const char* name, int32_t name_length,
                    token_record* const& token, c_type_node* function_node, bool is_definition);
// Checks one parameter list (void alone, "..." last and not first, the declaration-type check of
// each typed parameter); has_types tells whether it is a prototype. True when nothing was reported.
bool cproto_check_params(prototype_param_node* parameters, bool is_definition, bool& has_types);
// Whether each typed parameter is its own default promotion, as needed where the other form of
// declaration was seen (157 about the token against a declaration, else 92 about the parameter).
bool cproto_check_promoted(prototype_param_node* parameters, token_record* token, bool against_declaration);
// Checks a new list against the list in force.
bool cproto_check_against(prototype_param_node* old_parameters, prototype_param_node* new_parameters,
                          c_prototype_record* record, bool has_types, bool is_definition, token_record* token);
void cproto_set_flag(c_prototype_record* record, bool is_definition, bool has_types);
// Checks a call's arguments against the named function's prototype; all reports are warnings.
void cproto_check_call(prototype_param_node* arguments, const char* name, int32_t name_length,
                       token_record* const& token);

// With definition_only, whether the function was defined with a prototype; otherwise whether any
// prototype was seen.
bool cproto_prototype_seen(const c_prototype_record* record, bool definition_only);
// Parameter iterator: a null cursor starts at the record's first parameter, otherwise it moves on;
// false at the end.
bool cproto_next_param(const char*& name, int32_t& name_length, c_type_node*& type,
                       const c_prototype_record* record, const prototype_param_node*& cursor);

// The record of a named function, null when none (tests and the typing of calls).
c_prototype_record* cproto_find(const char* name, int32_t name_length);
// The record a function node holds, null when it has no handle.
c_prototype_record* cproto_of_function_node(const c_type_node* function_node);

// Back to the start state, before any run (tests).
void cproto_module_reset();

}  // namespace lor
