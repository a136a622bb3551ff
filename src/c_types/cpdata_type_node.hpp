// C type node: the exact C type of a symbol or an expression is a chain of these nodes,
// read from its first node inward: pointer, array of 10, int is a pointer to an array of ten ints.
// Nodes come from two pools: the run's ("cpdata.global_types") and the unit's
// ("cpdata.local_types"), which is emptied at the start of every unit's parse; a chain that must
// outlive its unit is copied into the run's pool.
#pragma once
#include <cstdint>

namespace lor {

struct token_record;

// ctype_kind codes; 0 to 12 are base kinds, which end a complete chain.
enum ctype_kind : std::uint32_t {
  ctype_char = 0,
  ctype_short = 1,
  ctype_int = 2,
  ctype_long = 3,
  ctype_long_long = 4,
  ctype_float = 5,
  ctype_double = 6,
  ctype_long_double = 7,
  ctype_bit_field = 8,
  ctype_void = 9,
  ctype_struct = 10,
  ctype_union = 11,
  ctype_enum = 12,
  ctype_array = 13,
  ctype_function = 14,
  ctype_pointer = 15,
};
constexpr std::uint32_t ctype_kind_count = 16;

// ctype_qualifier_bits: storage classes and qualifiers sit on the node they were written with;
// signed and unsigned are bits of the integer node. Only the low 16 bits are used.
constexpr std::uint32_t ctype_qualifier_const = 0x1;
constexpr std::uint32_t ctype_qualifier_volatile = 0x2;
constexpr std::uint32_t ctype_qualifier_signed = 0x4;
constexpr std::uint32_t ctype_qualifier_unsigned = 0x8;
constexpr std::uint32_t ctype_qualifier_register = 0x10;
constexpr std::uint32_t ctype_qualifier_static = 0x20;
constexpr std::uint32_t ctype_qualifier_extern = 0x40;
constexpr std::uint32_t ctype_qualifier_globaldef = 0x80;
constexpr std::uint32_t ctype_qualifier_globalref = 0x100;
constexpr std::uint32_t ctype_qualifier_globalvalue = 0x200;
constexpr std::uint32_t ctype_qualifier_noshare = 0x400;
constexpr std::uint32_t ctype_qualifier_readonly = 0x800;
constexpr std::uint32_t ctype_qualifier_align = 0x1000;
constexpr std::uint32_t ctype_qualifier_variantstruct = 0x2000;
constexpr std::uint32_t ctype_qualifier_variantunion = 0x4000;
constexpr std::uint32_t ctype_qualifier_restrict = 0x8000;

// node_flags bits.
constexpr std::uint32_t ctype_flag_tag_only = 0x1;         // struct/union/enum node without its member list
constexpr std::uint32_t ctype_flag_handle = 0x4;           // function node: handle holds a handle
constexpr std::uint32_t ctype_flag_prototype = 0x8;        // function node: params holds the parameter list
constexpr std::uint32_t ctype_flag_psect = 0x10;           // handle holds a psect number
constexpr std::uint32_t ctype_flag_align_byte = 0x20;      // _align given: handle holds its operand, the bit
constexpr std::uint32_t ctype_flag_align_word = 0x40;      // names the unit
constexpr std::uint32_t ctype_flag_align_longword = 0x80;
constexpr std::uint32_t ctype_flag_align_quadword = 0x100;
constexpr std::uint32_t ctype_flag_align_octaword = 0x200;
constexpr std::uint32_t ctype_flag_align_page = 0x400;
constexpr std::uint32_t ctype_flag_align_any = 0x7E0;
// Array node of a structure or union member written with the size 0 (`unsigned char d[0];`): a
// count of 0 that was given, not left out. The host compiler takes such a member with size 0.
constexpr std::uint32_t ctype_flag_zero_length = 0x800;
// Double node folded from `long float`: the declaration checks still see the combination (it is
// accepted only with extra_type_combinations), the printer writes the node as double.
constexpr std::uint32_t ctype_flag_long_float = 0x1000;
// Function node of a typedef declaration: its parameter tokens are a copy that lives for the run,
// since a later unit declares functions with the type (`F f;`) and reads them again. The tokens
// of any other function node live with its unit (only its own declaration reads them), and a
// copy of such a node in the run's pool has none.
constexpr std::uint32_t ctype_flag_kept_parameter_tokens = 0x2000;

// One link of a type chain. The words that hold an address are typed pointers.
struct c_type_node {
  std::uint32_t kind = ctype_int;
  std::uint32_t qualifiers = 0;
  // struct, union, enum: the tag symbol's number; array: the element count (0 when not given), in
  // 64 bits as the host's LP64 model allows; bit-field: its width.
  int64_t tag_or_count = 0;
  // The typedef symbol through which this node was named; 0 none.
  int32_t typedef_symbol = 0;
  // A function node with ctype_flag_prototype: the first node of its parameter list.
  c_type_node* params = nullptr;
  // With ctype_flag_handle a handle, with ctype_flag_psect a psect number, with an align bit the
  // _align operand; otherwise 0.
  std::intptr_t handle_or_psect = 0;
  std::uint32_t node_flags = 0;
  // A node of a parameter list: that parameter's type chain (shared, not copied with the list).
  c_type_node* parameter_type = nullptr;
  // A function node: its declarator's parameter tokens (a copy in the parser's pools, see
  // ctype_flag_kept_parameter_tokens), null when the declarator had no parameter list.
  token_record* parameter_tokens = nullptr;
  // The node this one applies to; null ends the chain.
  c_type_node* next = nullptr;
};

// A new node (kind int, every other word zero) from the run's pool when global is true, else from
// the unit's pool. The pools are registered on first use when the module initialiser has not run.
c_type_node* ctype_new_node(bool global);

// A copy of every node of the chain in the chosen pool, in the same order; the words are copied as
// they are except `next`, which links the copies, and the parameter tokens of a function node
// without ctype_flag_kept_parameter_tokens, which a copy in the run's pool does not keep. A function node with ctype_flag_prototype gets
// its own copy of the parameter list (same pool); the parameters' chains (parameter_type) are
// shared. nil gives nil.
c_type_node* ctype_copy_chain(const c_type_node* chain, bool global);

// The parameter tokens a copy of the node keeps in the chosen pool.
token_record* ctype_parameter_tokens_kept(const c_type_node* node, bool global);

// Whether the node lives in the unit's pool ("cpdata.local_types"); false for nil, for nodes of the
// run's pool and for static nodes.
bool ctype_node_is_local(const c_type_node* node);
// Whether any node reachable from the chain (its nodes, parameter lists and parameter chains)
// lives in the unit's pool.
bool ctype_chain_has_local_node(const c_type_node* chain);

// True when the chains hold the same nodes word for word, wherever they live: `next` and the
// parameter lists are compared the same way, every other word (parameter chains included) as it is.
bool ctype_chains_identical(const c_type_node* a, const c_type_node* b);
// The chain itself when no node of it is in the unit's pool, else a copy made of nodes of the
// run's pool only (parameter tokens as for ctype_copy_chain): parameter lists are copied, and so is every parameter chain that reaches a
// node of the unit's pool (the others stay shared).
c_type_node* ctype_chain_to_global(c_type_node* chain);

// Registers the two node pools; when they were registered on first use already, the unit's pool
// is emptied and the run's pool kept.
void ctype_pools_init();
// Empties the unit's pool: "cpdata.local_types" is deregistered and registered again.
void ctype_local_pool_reset();
// Forgets both pools without touching the registries (tests, after the thing manager's reset).
void ctype_pools_forget();

}  // namespace lor
