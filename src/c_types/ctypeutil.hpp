// Ctypeutil: what the C front end and the later phases ask of C type chains: compatibility and
// equality, size and alignment (switch-block sizes, structures from their tag symbols), the IR
// type, shape, class and rank a declared chain gives a symbol, the building and adjusting of
// chains, and the C type of an IR expression. Besides the standard nodes these are pure functions
// of their arguments and the switch block, except where an operation says it allocates nodes
// (always from the unit's pool). nil chains are accepted everywhere: comparisons count a nil side
// as compatible, sizes and alignments give 4, classification gives type 0 and class 15.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;
struct expression_node;
struct statement_record;

// --- Standard nodes: static complete chains, built on first use (and again by the initialiser).
// They are shared: callers must not change them.
enum c_standard_kind {
  ctstd_void,
  ctstd_generic_pointer,  // pointer, no next
  ctstd_unsigned_long,
  ctstd_char,
  ctstd_short,
  ctstd_int,
  ctstd_long,
  ctstd_long_long,
  ctstd_float,
  ctstd_double,
  ctstd_long_double,  // long whose next is the double node
};
c_type_node* ctype_standard_node(c_standard_kind kind);
// The standard node of an IR type code: 12 char; 13 short (int when short and int have one size);
// 14 int; 15 long (long long when it is longer than long); 16 long long; 9 the integer kind of
// its host size; 17 float; 18 double; 19 long double; any other code void.
c_type_node* ctype_standard_for_ir_type(int32_t ir_type);
// The integer kind (char to long long) of the IR integer code (9, 12 to 16) on this host: the
// first kind whose switch-block size is the code's size; -1 when the code is not one of them.
int32_t ctype_integer_kind_for_ir_type(int32_t ir_type);
// Builds the standard nodes afresh.
void ctypeutil_module_init();
// Forgets them (tests).
void ctypeutil_module_reset();

// --- Comparisons.

// Whether chain b may be used where chain a is expected; convert allows the arithmetic
// conversions (assignment compatibility).
bool ctype_types_compatible(const c_type_node* a, const c_type_node* b, bool convert);
// Compatibility of two pointed-to chains: true when either is nil or void, else
// ctype_types_compatible(a, b, false).
bool ctype_pointees_compatible(const c_type_node* a, const c_type_node* b);
// Two tag symbols of the same size whose member lists, unless equal_size_structs_similar is on,
// pair up with equal names and compatible types. A pair already being compared counts as similar
// (recursive structures through pointers).
bool ctype_similar_structs(int32_t tag_a, int32_t tag_b);
// Whether the chains differ in structure: nil against non-nil, different kinds at one position,
// struct nodes with different tags (equal with deep when ctype_members_equal says so), arrays with
// different nonzero counts.
bool ctype_differs(const c_type_node* a, const c_type_node* b, bool deep);
// Whether converting a value of type a to the arithmetic type b may change it: another kind, or
// the other signedness of an integer (which ctype_differs does not see); a nil a may differ.
bool ctype_arithmetic_differs(const c_type_node* a, const c_type_node* b);
// Whether two tag symbols' member lists pair up without ctype_differs(deep); false for tag 0.
bool ctype_members_equal(int32_t tag_a, int32_t tag_b);
// Node-by-node equality: kind, qualifiers under a mask (0xE00F full, else 0x600C), tag_or_count of
// struct, union, enum and array nodes, with compare_handles the function nodes' handles.
bool ctype_lists_match(const c_type_node* a, const c_type_node* b, bool full, bool compare_handles);
// const on a node before the first pointer node or on that pointer node.
bool ctype_is_const(const c_type_node* chain);
// The same for volatile; with through_pointers the whole chain.
bool ctype_is_volatile(const c_type_node* chain, bool through_pointers);
bool ctype_symbol_has_pointer(int32_t symbol);
bool ctype_symbol_has_function(int32_t symbol);
// For the symbol the expression references (its right word): its type, past a leading function
// node, is complete (a struct or union needs a tag with first and last member and a size not
// negative). True for nil and for expressions that reference no symbol.
bool ctype_symbol_type_complete(const expression_node* expr);

// --- Sizes and alignment, in 64 bits.

// The largest size of a type the C layer takes, in bytes: structure layout counts in bits, in 64
// bits, so a size stays below 2^60 bytes (the host's own limit, PTRDIFF_MAX, lies far above any
// object a program can have). A larger array type or structure is error 179.
constexpr int64_t ctype_size_limit = (int64_t{1} << 60) - 1;

// The size in bytes: switch-block sizes, the two-node specifier forms, a struct or union the size
// recorded in its tag (-1 while incomplete), an array count times its element (0 for a negative
// count, -1 for an element of unknown size, saturated at INT64_MAX). nil gives 4. A kind outside
// 0..15 stops the run as a case error of "Ctypeutil_sizeoftype".
int64_t ctype_byte_size(const c_type_node* chain);
bool ctype_has_size(const c_type_node* chain);
// The alignment: as the size, but a struct or union takes its tag's member alignment (the first
// member that reaches it, else the largest member alignment), an array its element's. nil gives
// 4; a bad kind is a case error of "Ctypeutil_sizeoflargmqjz6".
int64_t ctype_alignment(const c_type_node* chain);

// --- IR mapping.

// char 12, short 13, int and enum 14, long 15, long long 16 (15 when long long and long have one
// size), float 17, double 18, long double 19, struct and union 27, bit-field, void, array,
// function and pointer 5; any other value 0.
int32_t ctype_kind_to_ir_type(int32_t kind);
// What a declared chain gives a symbol: IR type, shape (2 scalar, 1 array or pointer), class
// (15 variable, 10 function), array rank (1 plus the directly following array nodes, at most 7; 0
// for a first count of 0 unless with_initializer) and structure tag (IR type 27). A nil chain
// gives type 0, shape untouched, class 15, rank 0.
void ctype_classify(const c_type_node* chain, int32_t& ir_type, int32_t& shape, int32_t& symbol_class,
                    int32_t& rank, int32_t& tag, bool with_initializer);
// The node's IR type and shape from a C type chain (ctype_classify); nothing for a null node or chain.
void cexpr_set_type_from_chain(expression_node* node, const c_type_node* chain);

// --- Building and adjusting chains.

// Folds the first pair of specifier nodes as written (short int, int long, long double ...) into
// its first node and cuts the chain after it. long float becomes a double node marked
// ctype_flag_long_float, so that the declaration checks still see what was written.
void ctype_combine_specifiers(c_type_node*& chain);
// Makes a declared type fit for a new variable: a bit-field becomes a new int, an array a pointer
// to its element (in place), a function gets a new pointer node in front; then const is cleared
// up to and including the first pointer node.
void ctype_adjust_parameter(c_type_node*& chain);
// Default argument promotion: char, short, bit-field and enum give a new int, float a new double;
// any other chain itself; nil nil.
c_type_node* ctype_promote(c_type_node* chain);
// Walks two chains in parallel: where both are arrays and the new count is below the old one, the
// new node takes the old count.
void ctype_widen_array_counts(const c_type_node* old_chain, c_type_node* new_chain);
// The chain of the ordinary identifier when it names a typedef; nil otherwise.
c_type_node* ctype_of_typedef_name(counted_string name);
// With ansi_mode the typedef "size_t" when declared; otherwise a new node by size_t_kind.
c_type_node* ctype_size_t();

// --- Types of expressions.

// The C type of an IR expression, shared, not copied. An integer constant (182) answers its
// constant_ctype when set. A left-deep chain of operators is typed without deep recursion.
c_type_node* ctype_of_expression_shared(const expression_node* expr);
// A copy in the unit's pool of the expression's type; the leading nodes lose the typedef mark of
// the shared chain's first node; unless keep_arrays, const is cleared on every node and a leading
// array becomes a pointer.
c_type_node* ctype_of_expression(const expression_node* expr, bool keep_arrays);
// Whether the statements from first up to end (not included, in lexical order) use a type that a
// routine of their own (a microtask made of a parallel region) could not write: a variable or cast
// of a type that names a structure, union, enumeration or typedef declared inside a routine.
bool ctype_statements_use_local_type_names(const statement_record* first, const statement_record* end);
// Operator 1, 44 or 55 whose type begins with a function node.
bool ctype_expr_is_function(const expression_node* expr);
// A subscript (54) whose base has a type beginning with a pointer node (p[i], not a[i]).
bool expr_is_pointer_subscript(const expression_node* expr);
// Makes the expression's C type the target: an integer constant becomes a reference to a constant
// symbol of that C type, anything else gets a cast node over it holding a copy of the target
// (unit's pool). Nothing changes when the expression's type is already alike to the target.
void ctype_cast_expression(expression_node*& slot, c_type_node* target);

// Writes the diagnostic text form of the chain to the current output unit.
void ctype_print_text(const c_type_node* chain);

}  // namespace lor
