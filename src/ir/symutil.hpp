// Symutil: the symbol table. One symbol_record for every name the IR knows (variables, constants,
// labels, routines, common blocks, structures and their fields, enumeration tags, temporaries)
// and for the dimension extension records that carry array bounds. A symbol's number is its thing
// number in the registry "symbol table"; every phase holds symbols by number and reaches the
// record with sym_fetch (fetch, read or change fields, sym_put).
//
// Symbols are numbered 1..sym_count() without gaps: new ones take the next number and
// sym_release_above frees from the top. A name lives in one of the nine name tables (its
// name space); the name's value there is the number of the symbol that currently holds it (its
// binding). A symbol that takes a name an outer symbol holds remembers that symbol in
// prev_binding and gives the name back when it unbinds.
//
// Per-pass marks and scratch words are reset lazily: sym_new_generation begins a generation in
// constant time, and a record is reset the first time it is fetched in the new generation.
//
// Scopes and implicit typing are in sym_scopes.hpp, type sizes in type_sizes.hpp, generated names,
// labels and dimension records in sym_names.hpp, constant symbols in sym_constants.hpp.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/name_table.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;
struct expression_node;

// symbol_class codes (word class).
enum : int32_t {
  sym_class_default = 0,          // a symbol that only carries an expression
  sym_class_common_block = 1,
  sym_class_function = 2,
  sym_class_subroutine = 3,
  sym_class_main_program = 4,
  sym_class_block_data = 5,
  sym_class_function_entry = 6,
  sym_class_subroutine_entry = 7,
  sym_class_bank = 8,
  sym_class_statement_function = 9,
  sym_class_external_function = 10,
  sym_class_intrinsic = 11,
  sym_class_dummy_procedure = 12,
  sym_class_operand = 13,
  sym_class_storage = 14,
  sym_class_variable = 15,
  sym_class_constant = 16,         // a literal or an enumerator
  sym_class_name_list = 17,
  sym_class_label = 18,
  sym_class_dimension_record = 19, // a dimension extension record
  sym_class_program_file = 20,
  sym_class_structure = 21,
  sym_class_structure_field = 22,
  sym_class_enum_tag = 23,
};
constexpr int32_t sym_class_count = 24;

// The label the listing prints for a class ("Default", "Comm Blk" ...); class 19 and codes
// outside 0..23 have none (empty text). An array prints as "Array" when the listing asks.
counted_string symbol_class_label(int32_t symbol_class);
inline counted_string symbol_array_label() { return cs("Array"); }

// Name spaces: the name table a name lives in.
enum : int32_t {
  ns_ordinary = 0,
  ns_common_blocks = 1,
  ns_tags = 2,        // structure, union and enumeration tags
  ns_fields = 3,      // structure fields
  ns_labels = 5,
  ns_constants = 6,   // literal texts, and other names of the outermost scope
};  // 4, 7 and 8 are free for the C layer

// Shapes.
enum : int32_t { shape_unknown = 0, shape_array = 1, shape_scalar = 2 };

// --- flags (word 5). Bits 21, 24 and 25 and the value-expression bits are the C layer's
// specifier words (auto, signed, volatile); the others belong to the modules named
// beside them. ---
constexpr std::uint32_t flag_formal_parameter = 0x1;      // a formal parameter: its storage is the
                                                          // caller's (shared storage)
constexpr std::uint32_t flag_union_member = 0x2;          // a structure field inside a union
constexpr std::uint32_t flag_value_is_expression = 0x4;   // the value is the expression in value_expr
                                                          // (class 0: a directive holder; compiler
                                                          // temporaries and bound symbols)
constexpr std::uint32_t flag_generated = 0x8;             // made from a template symbol, or a compiler
                                                          // temporary whose declaration is pending;
                                                          // sym_clear_flag8 clears it
constexpr std::uint32_t flag_expansion = 0x10;            // an expansion of its origin (or of value_expr's
                                                          // base): it stands for an expression
constexpr std::uint32_t flag_enumerator = 0x20;           // an enumerator or named constant given by
                                                          // its value_expr
constexpr std::uint32_t flag_value_known = 0x40;          // value holds the integer value
constexpr std::uint32_t flag_call_visible = 0x80;         // calls may reach it (a COMMON member); the
                                                          // head of its equivalence group on ties
constexpr std::uint32_t flag_equivalenced = 0x200;
constexpr std::uint32_t flag_class_kept = 0x400;          // the declarations step leaves a class-0
                                                          // symbol as it is; on a routine with 0x800 too
                                                          // it goes to the keyword-28 list
constexpr std::uint32_t flag_keyword28 = 0x800;           // see flag_class_kept
constexpr std::uint32_t flag_label_used = 0x1000;         // a label that is referenced
constexpr std::uint32_t flag_typed_intrinsic = 0x2000;    // an intrinsic that gets a type statement
constexpr std::uint32_t flag_row_major = 0x4000;          // shape 1: the array is stored in C order
constexpr std::uint32_t flag_localizable = 0x10000;       // a copy that localizing may rename
constexpr std::uint32_t flag_iteration_local = 0x20000;  // its effects stay within one loop
                                                          // iteration: a dependence through it, or
                                                          // through a call of it, is never carried
constexpr std::uint32_t flag_builtin_routine = 0x40000;   // bound to a builtin, or treated specially:
                                                          // a routine without side effects
constexpr std::uint32_t flag_volatile_exempt = 0x100000;  // cancels flags2_volatile_like
constexpr std::uint32_t flag_signed = 0x200000;           // C "signed"
constexpr std::uint32_t flag_open_upper_bound = 0x400000;  // a dimension without an upper bound is
                                                           // declared open (no assumed-size node);
                                                           // the stride order leaves it out
constexpr std::uint32_t flag_pointer_based = 0x800000;    // based on a pointer: counts as aliased
constexpr std::uint32_t flag_volatile = 0x1000000;        // C "volatile": stores are never removed
constexpr std::uint32_t flag_auto = 0x2000000;            // C "auto" (the keyword-8 declaration list)
constexpr std::uint32_t flag_attribute_form = 0x4000000;  // a structure or field in the attribute
                                                          // form; on the generated I/O runtime
                                                          // symbols, their mark
constexpr std::uint32_t flag_ipa_copy = 0x08000000;       // made or matched by an expansion for IPA;
                                                          // the CMFILE leaves it out, the printers
                                                          // do not declare it
constexpr std::uint32_t pass_marks = 0xE0000000;          // bits 29..31, per-pass marks, cleared by
                                                          // generations; a structure tag keeps its
                                                          // largest member alignment there while
                                                          // the C layer lays it out
// --- flags2 (word 6). Bits 0 to 8 are the C layer's VMS specifiers. ---
constexpr std::uint32_t flags2_globaldef = 0x1;
constexpr std::uint32_t flags2_length_temporary = 0x2;   // its length is held in a temporary
constexpr std::uint32_t flags2_globalref = 0x4;
constexpr std::uint32_t flags2_globalvalue = 0x8;
constexpr std::uint32_t flags2_noshare = 0x10;
constexpr std::uint32_t flags2_readonly = 0x20;          // also: a length symbol whose length stays
                                                         // symbolic; kept from dead-assignment removal
constexpr std::uint32_t flags2_align = 0x40;
constexpr std::uint32_t flags2_variant_struct = 0x80;
constexpr std::uint32_t flags2_variant_union = 0x100;
constexpr std::uint32_t flags2_derived_form = 0x1000;    // a structure declared in the derived-type form
constexpr std::uint32_t flags2_type_marker = 0x2000;     // the derived-type form writes its marker
constexpr std::uint32_t flags2_typed_elsewhere = 0x4000;  // implicit typing and default shape leave it
constexpr std::uint32_t flags2_internal_procedure = 0x8000;
constexpr std::uint32_t flags2_not_external = 0x10000;    // a routine with it goes to no external list
constexpr std::uint32_t flags2_descriptor = 0x20000;      // a descriptor field (keyword-120 list)
constexpr std::uint32_t flags2_aliased = 0x40000;         // its address is taken (keyword-147 list)
constexpr std::uint32_t flags2_volatile_like = 0x80000;   // without flag_volatile_exempt it counts
                                                          // as volatile in the symbol-range sets
constexpr std::uint32_t flags2_assumed_size = 0x100000;   // a dimension without bounds is assumed-size
constexpr std::uint32_t flags2_array_field = 0x200000;    // a field that is an array
constexpr std::uint32_t flags2_implicit_length = 0x400000;  // assumed length, from implicit typing
constexpr std::uint32_t flags2_retired = 0x8000000;       // an optimiser-made symbol that no statement
                                                          // refers to (class 0): not declared
constexpr std::uint32_t flags2_not_evaluable = 0x20000000;  // the constant evaluator gave up on it
constexpr std::uint32_t flags2_has_descriptor = 0x80000000u;  // some field is a descriptor field or
                                                              // of a structure type with this bit
// --- cflags (word 7, the C storage word `c_storage`), written by the C declarations. The IR's
// static-storage tests take 0x2 and 0x10 both. ---
constexpr std::uint32_t cflag_restrict = 0x1;
constexpr std::uint32_t cflag_extern = 0x2;
constexpr std::uint32_t cflag_typedef = 0x4;
constexpr std::uint32_t cflag_string_literal = 0x8;
constexpr std::uint32_t cflag_static = 0x10;
constexpr std::uint32_t cflag_register = 0x20;
constexpr std::uint32_t cflag_unsigned = 0x40;
constexpr std::uint32_t cflag_const = 0x80;
constexpr std::uint32_t cflag_tag_unnamed = 0x100;     // made implicitly: an unnamed tag, or a
                                                       // temporary whose assignments were removed
constexpr std::uint32_t cflag_union_begins = 0x1000;   // structure fields: a union begins here,
constexpr std::uint32_t cflag_union_ends = 0x2000;     // ends after it,
constexpr std::uint32_t cflag_map_begins = 0x4000;     // a map begins here,
constexpr std::uint32_t cflag_map_ends = 0x8000;       // ends after it
constexpr std::uint32_t cflag_noinline = 0x20000;      // a routine the source marks noinline
                                                       // (__attribute__((noinline))): never
                                                       // expanded at its calls

// Name handles below 0.
constexpr int32_t name_none = -1;
constexpr int32_t name_marked = -2;  // unnamed and marked for naming before output

// One bound pair of a dimension: symbol numbers of the lower and upper bound, 0 none.
struct bound_pair {
  int32_t lower = 0;
  int32_t upper = 0;
};
constexpr int32_t bound_pairs_per_record = 7;

// The record. The comments give the word each field stands for; several fields mean different
// things by class. Fields that can hold an address are pointer-sized.
struct alignas(8) symbol_record {
  int32_t symbol_class;     // 0  symbol_class code
  int32_t number;           // 1  its own number
  int32_t scope_next;       // 2  next symbol of the same scope chain; 0 ends it
  int32_t type;             // 3  type_code; class 18 the label's value; class 19 the next extension record
  int32_t shape;            // 4
  std::uint32_t flags;      // 5
  std::uint32_t flags2;     // 6
  std::uint32_t cflags;     // 7  C storage and declaration flags of the C layer
  int32_t name;             // 8  name handle (entry number); name_none, name_marked
  int32_t origin;           // 9  the root of the copy chain this symbol was copied from; 0 none
  expression_node* value_expr;  // 10 the expression that defines the value
  int32_t value;            // 11 the integer value (flag_value_known); a constant's literal kind;
                            //    class 22: the structure it belongs to
  int32_t next_common;      // 12 class 1: the next common-block symbol
  int32_t length;           // 13 character or byte length; class 21: alignment in bytes
  int32_t prev_binding;     // 14 the symbol the name was bound to before; 0 none; -1 detached
  int32_t level;            // 15 scope level; 0 outermost
  int32_t struct_def;       // 16 type 27: the structure's definition symbol (class 21)
  std::intptr_t decl_link;  // 17 declaration scratch of the output step; the C layer's declaration node
  c_type_node* ctype;       // 18 the C type chain kept in the record (the C layer's C type field)
  int32_t reserved19;       // 19 nonzero counts as stored statically (symbol-range property sets)
  int32_t reserved20;       // 20 class 21: the member-alignment cap of its layout; class 22: a bit-field's first bit
  int32_t reserved21;       // 21 read as word 19 is
  int32_t reserved22;       // 22 always 0
  std::intptr_t pass_word_a;  // 23 per-pass scratch; while naming, the count of names made from it
  std::intptr_t pass_word_b;  // 24 per-pass scratch; while parsing, the C layer's C type node
  int32_t rank;             // 25 arrays: dimensions; class 21: size in bytes; class 23: first enumerator
  int32_t dims;             // 26 arrays: first extension record; class 21: first field; class 23: last enumerator
  int32_t last_sym;         // 27 class 21: last field; class 22: size; equivalence group; enumerators: next
  int32_t offset;           // 28 offset in the equivalence group or structure; enumerators: their tag
  int32_t next_sym;         // 29 class 22: next field
  int32_t stamp;            // 30 the generation in which the record was last reset
  // Class 21: its size in bytes; class 22: the member's size and offset in bytes; in 64 bits, as
  // the host's LP64 model allows (rank, last_sym and offset hold them saturated at INT32_MAX).
  // Read through sym_structure_size, sym_member_size and sym_member_offset.
  int64_t wide_size;
  int64_t wide_offset;
  // Class 19 (dimension extension record): the bound pairs, one per dimension in order.
  bound_pair bounds[bound_pairs_per_record];
};

// The 64-bit size of a structure (class 21) and size and offset of a member (class 22): the word
// of the record, or the wide one where the word is saturated.
int64_t sym_structure_size(const symbol_record* r);
int64_t sym_member_size(const symbol_record* r);
int64_t sym_member_offset(const symbol_record* r);

// --- Record access. ---

// The record of a symbol; resets its per-pass words when its stamp is older than the generation.
// A number outside 1..sym_count() has no record: the internal error "thing_number has no storage
// assigned" stops the run.
symbol_record* sym_fetch(int32_t number);
// Ends an update; records live in memory, so nothing is written back.
void sym_put(symbol_record* record);
// A new record linked at the head of the current scope's chain (its number is sym_count()).
// With a template (1 or more) it takes the template's class, type, shape, structure definition
// (type 27 only) and origin root, and flag_generated. A unit symbol becomes unit_base_symbol.
symbol_record* sym_new(int32_t template_symbol, bool is_unit_symbol);
// Begins a generation: fetching stores the defaults into the pass words and clears the pass
// marks that keep does not hold.
void sym_new_generation(std::intptr_t default_a, std::intptr_t default_b, std::uint32_t keep);
// Copies the name into the buffer (at most buffer_size characters) and gives the length copied;
// an unnamed symbol gives length 0.
void sym_name(int32_t number, char* buffer, int32_t buffer_size, int32_t& length);
// The name as a string; empty for an unnamed symbol or a number outside the table.
std::string sym_name_string(int32_t number);
void sym_clear_flag8(int32_t number);
// The target gets a copy of the source's C type chain; a chain headed by a pointer makes the
// target's shape 1. Returns what the C layer recorded.
c_type_node* sym_copy_ctype(int32_t source, int32_t target);
// Whether the symbol's C type (without one, its type code) is a char or short, signed or not: a
// loop index whose values, and their differences, C computes in int.
bool sym_is_narrow_integer(int32_t number);
// Whether the symbol's C type is an unsigned char or unsigned short (a plain char where chars are
// unsigned): an index whose temporaries, made with its width but no sign, would turn negative.
bool sym_is_unsigned_narrow_integer(int32_t number);
// A counter made like such an index (a new symbol, not a pooled temporary) becomes an int; true
// when it did.
bool sym_widen_narrow_integer(int32_t number);
// The symbol becomes a plain integer of the type code and C kind (type_int and ctype_int,
// type_long and ctype_long ...): a new symbol's type, not a pooled temporary's.
void sym_set_integer_type(int32_t number, int32_t type_code, std::uint32_t ctype_kind);

// --- Lookup, creation and binding. Texts are blank-padded descriptors. ---

// Finds the symbol bound to the name as seen from the current scope, or creates it; true when it
// created one. Length 0 means the text less its trailing blanks (a text of blanks only keeps its
// full length). The record variable receives the fetched or new record.
bool sym_find_or_create(counted_string name, int32_t& number, symbol_record*& record, int32_t length,
                        int32_t name_space);
// The symbol bound to the name in the name space, 0 when none or when the text is empty; no scope
// rule. Length 0: the whole text.
int32_t sym_lookup_text(counted_string name, int32_t& number, int32_t length, int32_t name_space);
// A hit counts when scoped lookup is off, in name spaces 5 and 6, or at the current level; then
// the name spaces visible from the given one are tried and the variable receives the one where
// the name was found. The number is 0 when nothing counts.
int32_t sym_lookup_scoped(counted_string name, int32_t& number, int32_t& name_space);
// The lookup half of sym_find_or_create (the text's own length is used); with report set, a name
// taken at the current level in a visible name space is message 10206.
void sym_lookup_visible(counted_string name, int32_t& number, symbol_record*& record, int32_t name_space,
                        bool report);
// The creation half: record is, on entry, an outer symbol that holds the name, or nil.
void sym_create_named(counted_string name, int32_t& number, symbol_record*& record, int32_t name_space);
// The symbol gives up its name binding; an outer symbol of the name becomes visible again.
void sym_unbind_name(int32_t number);
// Frees every symbol above the mark from the top down (a class-8 symbol on top goes even at or
// below it), unbinding names when asked. Scope chains and the common-block lists drop the freed
// symbols, and the scopes' saved symbol counts are lowered to the new count.
void sym_release_above(int32_t mark, bool unbind);
// The same for a caller that has already taken the symbols above the mark off every open scope's
// chain (the C layer at a unit's start): the chains are not walked, so the cost is that of the
// symbols freed.
void sym_release_above_unchained(int32_t mark, bool unbind);
bool sym_text_has_mixed_case(counted_string text);

// Reports the internal error 190156 with the text; the run stops.
[[noreturn]] void sym_internal_error(const char* text);

// --- State. ---

// Cells of the table that other layers set or read.
struct symtab_cells_type {
  int32_t unit_base_symbol = 0;   // the current unit's own symbol
  int32_t kept_symbol_count = 0;  // symbols up to it belong to the file level (set by the C layer)
  int32_t c_layer_marks[2] = {};  // two further markers of the C layer
  // Per name space: bit t set means names of name space t are also looked up for it. All zero
  // after start-up and set by nothing, so each lookup stays in its own name space.
  std::uint32_t visibility_mask[nt_table_count] = {};
};
symtab_cells_type& symtab_cells();

int32_t sym_count();
// The lowest symbol count since the last call (a reset of the table counts as 0), and from now on
// the count as it stands: the numbers above it may have been freed and given to new symbols. Each
// reader has its own mark; the call without one is the range sets' (ir/equivalence).
enum sym_low_water_reader : int32_t {
  sym_low_water_range_sets = 0,
  sym_low_water_pointer_analysis = 1,
  sym_low_water_dead_assertions = 2,
  sym_low_water_dependence_atoms = 3,
  sym_low_water_readers = 4,
};
int32_t sym_take_low_water(sym_low_water_reader reader);
int32_t sym_take_low_water();

// The symbols a per-unit scan picks among the file-level ones (below the unit-start mark), kept
// from unit to unit: phases never change those, so a scan need look at them only once.
struct sym_picked_file_level {
  int32_t limit = 0;             // the file-level symbols 1..limit have been looked at
  std::vector<int32_t> symbols;  // those of them that were picked, in ascending order
};

// Calls visit(s) for every symbol s of the table, in ascending order, for which pick(s) holds:
// the file-level symbols looked at before from the kept list, the others by pick. The reader's
// low water mark drops what was freed since the last scan.
template <class Pick, class Visit>
void sym_visit_picked(sym_low_water_reader reader, sym_picked_file_level& kept, Pick pick, Visit visit) {
  const int32_t count = sym_count();
  kept.limit = std::min(kept.limit, sym_take_low_water(reader));
  while (!kept.symbols.empty() && kept.symbols.back() > kept.limit) kept.symbols.pop_back();
  for (const int32_t s : kept.symbols) visit(s);
  const int32_t file_level = std::clamp(symtab_cells().c_layer_marks[0] - 1, 0, count);
  for (int32_t s = kept.limit + 1; s <= count; ++s) {
    if (!pick(s)) continue;
    visit(s);
    if (s <= file_level) kept.symbols.push_back(s);
  }
  kept.limit = std::max(kept.limit, file_level);
}
int32_t sym_generation();
// The longest name entered, at least 63: callers size their name buffers by it.
int32_t sym_name_buffer_length();
void sym_note_name_length(int32_t length);
bool sym_scoped_lookup_on();
char sym_to_lower(char c);
char sym_to_upper(char c);

struct symtab_statistics_type {
  int32_t reads = 0;        // records read from a backing file: none, the records live in memory
  int32_t writes = 0;       // sym_put calls
  int32_t references = 0;   // sym_fetch calls
  int32_t generations = 0;  // generations begun while statistics are on ("clear extra fields")
};
const symtab_statistics_type& symtab_statistics();

// --- Set-up and reports. ---

// The table's global state: no scope, no symbol, the name buffer length 63, both case maps.
void symtab_globals_init();
// Empties the table for a new input file: unit "_MAIN", the name tables emptied, the implicit
// types at their defaults, the registry registered or reset, generation 0, a first scope record.
void symtab_init();
// The module's initialiser: zeroes the statistics when the statistics switch is on, runs
// symtab_init, then copies the scoped-lookup switch.
void symutil_module_init();
bool symutil_initialised();
// Prints the statistics to the current output unit.
void symtab_print_statistics();

// Forgets the whole module (registry, scopes, counters) so that a test starts clean after
// heap_init and the storage managers' initialisers.
void symtab_forget_for_tests();

}  // namespace lor
