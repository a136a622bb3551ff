// C tags: struct, union and enum tags, their members and enumerators, and the host's structure
// layout.
//
// The parser's struct, union and enum specifiers call these routines: tags are found or made in
// the tag name space, a body opens a member list (cstruct_open), every member is laid out as it is
// added (cstruct_add_member), and cstruct_close finishes the tag. Member lookups for "." and "->"
// and offsetof read the finished tags.
//
// Layout is the host's (x86-64 System V, as the host C compiler lays structures out):
// - a member is aligned to its natural alignment (at most 16), capped by the tag's member
//   alignment (the member-alignment stack's entry when the tag was opened);
// - a bit-field takes the next free bits unless they would cross an aligned unit of its declared
//   type, in which case it starts at the next such unit; a zero-width bit-field moves to the next
//   unit of its type's alignment; a named bit-field gives the structure its type's alignment, an
//   unnamed one does not;
// - a member alignment cap below 16 acts as the host's "#pragma pack(n)": every alignment above it
//   becomes it, and bit-fields no longer keep inside aligned units (they pack across them);
// - the size is padded to the structure's alignment; a union's members all sit at offset 0.
// A member alignment below 1 counts as 1.
//
// Words of the symbol records (symutil.hpp):
// - structure tag (class 21): type 27 once closed; rank the size in bytes (-1 while no body was
//   given); length the alignment in bytes (while the body is open the member-alignment cap, after
//   closing the structure's own alignment); dims the first member, last_sym the last member;
//   flags2 variant_struct / variant_union; cflags_tag_is_union in cflags tells a union from a
//   struct; reserved20 the member-alignment cap its body was laid out under (cstruct_packing).
// - structure field (class 22): last_sym its size in bytes (a bit-field: the size of its
//   declared type), offset the byte offset of the unit that holds it, value the owning tag,
//   next_sym the next member; flag_union_member inside a union. A bit-field also keeps its first
//   bit, counted from the structure's start, in reserved20 (cstruct_member_bit_offset).
// - enum tag (class 23): rank the first enumerator, dims the last.
// - enumerator (class 16): value with flag_value_known, or value_expr with flag_enumerator;
//   last_sym the next enumerator, offset the enum tag.
//
// A bit-field's chain begins with a bit-field node whose tag_or_count holds its width in bits
// (negative or missing: not constant, counted as 0); the node after it is the declared type.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// cflags bit of a class-21 tag: a union (clear: a struct).
constexpr std::uint32_t cflag_tag_is_union = 0x10000;

// --- Names and tags. ---

// Finds or makes the name in the name space (cactions_space_*): a new label gets class 18; a new
// ordinary name at scope level 2 that hides a parameter (level 1) is error 87; a member name that
// some structure already holds gets a new symbol sharing its name handle (every structure has its
// own members).
void ctag_declare_name(counted_string name, int32_t& symbol, int32_t space);
// The tag of that name, found at any scope level or made at the current one: class 21 with the
// struct / union mark, or class 23.
void ctag_struct_tag(counted_string name, int32_t& symbol, int32_t space, bool is_struct);
void ctag_enum_tag(counted_string name, int32_t& symbol, int32_t space);
// A new unnamed symbol (a tag written without a name).
void ctag_new_anonymous(int32_t& symbol);
// Before a tag gets a body: a tag of an outer scope is replaced by a new one of the current scope;
// a struct or union of this scope that already has a body is error 4; an enum of this scope that
// already has enumerators is error 18.
void ctag_check_struct_redefinition(counted_string name, int32_t& symbol);
void ctag_check_enum_redefinition(counted_string name, int32_t& symbol);
// "struct s;" in a scope other than the tag's: a new incomplete tag of the current scope hides
// the outer one; the node's tag becomes the new tag.
void ctag_forward_declare(c_type_node* tag_type);

// --- Member lists and layout. ---

// Opens a member list (a new anonymous tag when tag is 0): class 21, size and offsets 0, no
// members, member alignment the current member-alignment entry (at least 1); the declaration line
// when line is positive; with vax_extensions and is_variant the variant flag.
void cstruct_open(int32_t& tag, bool is_struct, int32_t line, bool is_variant);
// Lays the member out in the open tag and appends it. An array member of count 0 is error 10 (the
// member is still laid out, with size 0).
void cstruct_add_member(int32_t tag, int32_t member);
// Finishes a struct, union or enum body: the size is padded to the alignment and the tag gets
// type 27. A tag of an outer scope gets a copy in the current scope, whose number tag receives.
void cstruct_close(int32_t& tag);
// Rounds the tag's size up to a multiple of its alignment.
void ctype_struct_pad_size(int32_t tag);

// The first bit of a bit-field member counted from the start of its structure; -1 for a member
// that is not a bit-field.
int32_t cstruct_member_bit_offset(int32_t member);
// The member-alignment cap (1..16) a structure's body was laid out under, which the printed
// "#pragma pack" before it must restore; 0 for a structure without a body.
int32_t cstruct_packing(int32_t tag);
// A bit-field member's width in bits; -1 for a member that is not a bit-field.
int32_t cstruct_member_bit_width(int32_t member);
// The host's alignment of a chain in bytes: natural, structures their own recorded alignment.
int32_t cstruct_alignment_of(const c_type_node* chain);

// --- Enumerations. ---

// Opens an enum (a new tag when tag is 0): class 23, no enumerators; node receives a new enum node
// naming the tag; with global the globalref flag and extern.
void cenum_open(int32_t& tag, c_type_node*& node, int32_t line, bool global);
// Makes the symbol an enumerator: class 16, type 14, shape 2, flag_enumerator; with known the
// value (flag_value_known), else expr becomes its value expression.
void cenum_enumerator(int32_t symbol, int32_t value, expression_node*& expr, bool known);
// For an enum tag: every enumerator from first on gets the tag as owner, and the tag records the
// first and the last. For an enumerator: its next enumerator becomes first.
void cenum_link(int32_t tag_or_enumerator, int32_t first);
// Evaluates an enumerator's "=" expression; true when it is constant (value set).
bool cenum_value(expression_node* expr, int32_t& value);

// The enumerator counter the parser's actions share: each enum list starts at 0; an enumerator
// without "=" takes the next value when known; one with a constant "=" restarts the count from
// its value; a non-constant one keeps its expression, and the next ones get no value until the
// next constant "=".
void cenum_list_start();
// Declares the enumerator with the counter: expr is its "=" expression or null.
void cenum_declare_next(int32_t symbol, expression_node* expr);

// --- Members of finished tags. ---

// Finds the member of that name in the tag (with vax_extensions also inside unnamed variant
// members): expr receives a reference to it, chain its chain; returns the member's symbol. Not
// found: error 5 (at the outermost search), null expression and chain, 0. A member without a chain
// is error 42.
int32_t cmember_lookup(int32_t tag, counted_string name, expression_node*& expr, c_type_node*& chain,
                       bool nested);
// The integer constant of the member's byte offset, typed size_t (unsigned long); null when the
// tag has no such member; a bit-field member is warning 108.
expression_node* cmember_offsetof(counted_string name, int32_t tag);
// A reference in the statements from first to last to a member whose offset the IR cannot hold
// (2147483647 bytes or more into its structure) is error 177 at its statement's line; in the
// library pass it marks the unit instead (cmember_unit_has_far_reference), which is not saved.
// c_tags_unit_reset clears the mark.
void cmember_check_far_references(statement_record* first, statement_record* last);
bool cmember_unit_has_far_reference();
// One step of a member designator (`u.b`, `argv[2]`): the member of that name in the tag, its
// offset added to offset and its chain in chain; 0 when the tag has no such member.
int32_t cmember_offsetof_step(int32_t tag, counted_string name, int64_t& offset, const c_type_node*& chain);

// --- Predefined names. ---

// The host's "__builtin_va_list": an array of one structure "__va_list_tag" (24 bytes, alignment
// 8). Makes the tag (in the run's type pool) when it does not exist and returns the chain (array
// node in front of the struct node, both in the run's pool).
c_type_node* ctag_builtin_va_list_chain();

// --- Life. ---

// Start of a unit's parse: no open member list, no far member reference, the enumerator counter
// at 0.
void c_tags_unit_reset();
// Back to the start state (tests start each case clean).
void c_tags_module_reset();

}  // namespace lor
