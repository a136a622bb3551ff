// IPA records: the interprocedural facts kept for the whole run. One procedure record per routine
// name, one call-site record per recorded call (with one slot per actual argument), one argument
// record per formal, and value lists of known constants for byte ranges of formals, actual slots
// and variables. The records come from registries and pools made once by ipa_records_module_init and
// are never freed, only recycled through free lists kept in ascending order of capacity.
//
// Live references count the distinct callers of a routine that are not released. A routine whose
// live references fall to 0 by a release is released: it gives up one reference on each distinct
// callee, and takes them back when its own count rises from 0 again. While a routine is released,
// removing or recording its calls leaves its callees' live references alone. So every count stays
// equal to the number of its distinct callers that are not released.
#pragma once
#include <cstdint>

#include "foundation/hash_table.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
struct ipa_call_site_record;
struct ipa_value_record;

// Procedure flags.
constexpr std::uint32_t ipa_flag_program = 0x1;       // heading kinds 130, 131
constexpr std::uint32_t ipa_flag_subroutine = 0x2;    // heading kind 132
constexpr std::uint32_t ipa_flag_function = 0x4;      // heading kind 129
constexpr std::uint32_t ipa_flag_entry = 0x8;         // heading kind 128
constexpr std::uint32_t ipa_flag_module = 0x10;       // heading kind 134
constexpr std::uint32_t ipa_flag_block_data = 0x20;   // heading kind 133
constexpr std::uint32_t ipa_flag_propagated = 0x80;   // unknown-effects propagation done
constexpr std::uint32_t ipa_flag_external = 0x100;    // known only as a callee so far
constexpr std::uint32_t ipa_flag_unknown = 0x200;     // does what the analysis cannot follow
constexpr std::uint32_t ipa_flag_on_path = 0x400;     // on the current walk path

// Actual-slot kinds.
constexpr int32_t ipa_slot_ordinary = 0x1;
constexpr int32_t ipa_slot_caller_formal = 0x2;
constexpr int32_t ipa_slot_other = 0x4;
constexpr int32_t ipa_slot_closed = 0x8;

// Value flags.
constexpr int32_t ipa_value_integer = 0x1;
constexpr int32_t ipa_value_character = 0x2;
constexpr int32_t ipa_value_met = 0x4;
constexpr int32_t ipa_value_met_twice = 0x8;

constexpr int32_t ipa_formal_closed = 0x1;  // argument and variable records

struct ipa_value_record {
  ipa_value_record* next = nullptr;  // ascending offsets, ranges do not overlap; the free-list link
  int32_t flags = 0;
  int32_t offset = 0;  // bytes
  int32_t length = 0;  // bytes
  int32_t integer = 0;
  int32_t text_length = 0;
  int32_t capacity = 0;  // size of the text buffer
  char* text = nullptr;  // from "ipa procedure strings"; kept when the record is recycled
  int32_t extra = 0;
};

struct ipa_actual_slot {
  int32_t auxiliary = 0;
  int32_t formal_number = 0;  // the caller's formal, for kind 0x2
  ipa_value_record* values = nullptr;
  int32_t kind = 0;
};

// The records are kept for the whole file (one procedure record per routine named, one argument
// record per formal, one call-site record per call): their fields are ordered so that no padding
// comes between them.
struct ipa_argument_record {
  ipa_value_record* values = nullptr;
  int32_t shape = 0;
  int32_t type = 0;
  int32_t element_size = 0;  // bytes; 0 when not constant
  int32_t flags = 0;
};

struct ipa_procedure_record {
  ipa_call_site_record* outgoing_first = nullptr;
  ipa_call_site_record* outgoing_last = nullptr;
  ipa_call_site_record* incoming_first = nullptr;
  ipa_call_site_record* incoming_last = nullptr;
  ipa_argument_record* arguments = nullptr;  // none until the argument count is first stored
  hash_entry* name_entry = nullptr;  // its value word points back to this record
  ipa_procedure_record* next = nullptr;
  int32_t outgoing_count = 0;
  int32_t incoming_count = 0;
  int32_t argument_count = 0;
  int32_t distinct_callers = 0;
  int32_t live_references = 0;
  std::uint32_t flags = ipa_flag_external;
  int32_t max_aggregate_nest = 0;
  int32_t max_aggregate_trip = 1;
  int32_t number = 0;     // creation order, from 1
  bool released = false;  // gave up its references on its callees (live references fell to 0)
};

struct ipa_call_site_record {
  ipa_call_site_record* next_outgoing = nullptr;  // also the free-list link
  ipa_call_site_record* next_incoming = nullptr;
  ipa_call_site_record* prev_incoming = nullptr;  // makes unlinking from a long incoming list cheap
  ipa_procedure_record* callee = nullptr;
  ipa_procedure_record* caller = nullptr;
  int32_t line = 0;
  int32_t nest_depth = 0;
  int32_t trip_product = 1;
  int32_t actual_count = 0;
  int32_t capacity = 0;
  ipa_actual_slot* slots = nullptr;  // from "ipa procedure actuals"; slots[0] is position 1
};

// A variable of the current unit (used only by operations that no phase calls).
struct ipa_variable_record {
  int32_t type = 0;
  int32_t shape = 0;
  int32_t symbol_word = 0;
  int32_t total_size = 0;
  int32_t element_size = 0;
  int32_t rank = 0;
  int32_t flags = 0;
  ipa_value_record* values = nullptr;
};

// --- Set-up and per unit. ---
void ipa_records_module_init();
bool ipa_records_initialised();
void ipa_maps_init();
void ipa_maps_destroy();
void ipa_file_end_hook();

// --- Procedures. ---
ipa_procedure_record* ipa_procedure_for_name(counted_string name, bool create, std::uint32_t flags);
// Symbol 0: the current unit's own name text.
ipa_procedure_record* ipa_procedure_of_symbol(int32_t symbol, bool create, std::uint32_t flags);
int32_t ipa_procedure_name_length(const ipa_procedure_record* p);
// The name as a view of the hash entry's key.
counted_string ipa_procedure_name(const ipa_procedure_record* p);
ipa_procedure_record* ipa_first_procedure();
ipa_procedure_record* ipa_next_procedure(const ipa_procedure_record* p);
void ipa_clear_external(ipa_procedure_record* p);
int32_t ipa_procedure_count();
// The C constant evaluator with IPA's arguments (2, 0, 524287).
bool ipa_integer_constant(const expression_node* expression, int32_t& value);

// --- Arguments. ---
// False after storing n fresh argument records; else whether n differs from the stored count.
bool ipa_store_arguments(ipa_procedure_record* p, int32_t n);
void ipa_store_formal(ipa_procedure_record* p, int32_t position, int32_t formal, bool missing);

// --- Call sites. ---
ipa_call_site_record* ipa_call_site_new(int32_t n);
void ipa_call_site_free(ipa_call_site_record*& site);
ipa_call_site_record* ipa_record_call_site(ipa_procedure_record* caller, ipa_procedure_record* callee, int32_t line,
                                           int32_t depth, int32_t trip_product, int32_t n);
void ipa_set_actual_kind(ipa_call_site_record* site, int32_t position, bool is_caller_formal, bool is_other,
                         int32_t formal_number, int32_t auxiliary);
ipa_actual_slot& ipa_site_slot(ipa_call_site_record* site, int32_t position);
void ipa_unlink_incoming_site(ipa_call_site_record* site);
// Lowers the live references by 1 (nothing at 0); at 0 the routine is released (above).
void ipa_release_reference(ipa_procedure_record* p);
void ipa_remove_call_sites(ipa_procedure_record* p, bool per_callee, bool transitive);
void ipa_reset_procedure_calls(ipa_procedure_record* p, bool transitive);
// Length of the free lists (tests).
int32_t ipa_free_site_count();
int32_t ipa_free_value_count();

// --- Values. ---
// Scales a range by the owner's unit: positive numbers are elements, negative ones bytes. False when
// the scaling fails (a byte amount not a multiple of the unit, a unit below 1 for bytes, a length
// of 0, a result outside 32 bits).
bool ipa_scale_range(int32_t& offset, int32_t& length, int32_t unit);
// The covering value of offset (or none), the last value starting at or before offset, and whether
// the covering value's range differs from (offset, length) when length is at least 1.
struct ipa_range_lookup {
  ipa_value_record* covering = nullptr;
  ipa_value_record* predecessor = nullptr;
  bool mismatch = false;
};
ipa_range_lookup ipa_find_value_range(ipa_value_record* list, int32_t offset, int32_t length);
void ipa_add_formal_value(ipa_procedure_record* p, int32_t position, int32_t offset, int32_t length, bool& conflict,
                          bool is_integer, int32_t integer, int32_t text_length, counted_string text, int32_t extra,
                          bool mark);
void ipa_add_actual_value(ipa_call_site_record* site, int32_t position, int32_t offset, int32_t length,
                          bool& conflict, bool is_integer, int32_t integer, int32_t text_length, counted_string text,
                          int32_t extra, bool mark);
ipa_value_record* ipa_value_new(int32_t n);
void ipa_value_free(ipa_value_record*& value);
// Merges value with its successor when both carry the same marks and equal integers, or equal
// texts with equal extra words; true when merged.
bool ipa_merge_adjacent_values(ipa_value_record* value);

// --- Variables of the current unit (no phase calls these). ---
ipa_variable_record* ipa_variable_of_symbol(int32_t symbol);
void ipa_add_variable_value(ipa_variable_record* v, int32_t offset, int32_t length, bool& conflict,
                            bool is_integer, int32_t integer, int32_t text_length, counted_string text,
                            int32_t extra, bool mark);
// The covering value of a variable's range, none on a mismatch.
ipa_value_record* ipa_covering_value(ipa_variable_record* v, int32_t offset, int32_t length, bool& mismatch);
ipa_value_record* ipa_formal_value_at(ipa_procedure_record* p, int32_t position, int32_t offset, int32_t length,
                                      int32_t& owner_flags);
ipa_value_record* ipa_actual_value_at(ipa_call_site_record* site, int32_t position, int32_t offset, int32_t length,
                                      int32_t& owner_kind);
// Whether the byte range of the variable is covered without gaps by values that hold an integer
// or a character and carry no 0x8.
bool ipa_variable_range_known(ipa_variable_record* v, int32_t offset, int32_t length);
// Clears the marks 0x4 and 0x8 on every value of every variable record of the unit.
void ipa_clear_variable_marks();

// --- Accessors over a site and its callee. ---
ipa_procedure_record* ipa_site_caller(const ipa_call_site_record* site);
int32_t ipa_procedure_trip_product(const ipa_procedure_record* p);
int32_t ipa_site_aggregate_nest(const ipa_call_site_record* site, const ipa_procedure_record* p);
int32_t ipa_site_aggregate_trip(const ipa_call_site_record* site, const ipa_procedure_record* p);

// Back to the start values (tests start each case clean).
void ipa_records_seam_reset();

}  // namespace lor
