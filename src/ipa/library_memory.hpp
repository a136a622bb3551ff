// Inline/IPA library in memory: the saved routines of a kernel run, each a library_routine_record
// (the 180-byte header, byte for byte the image library files hold) that owns its tables in
// numbered form (every pointer between records replaced by the record's number in its pool).
//
// The record and the tables are built by one codec per record kind: each table is a byte image in
// the file layout (little-endian 32-bit words), with addresses written as numbers or 0 and every
// scratch and padding byte 0.
//
// The body codecs (statements, flow links, expressions, blocks, original loops) are shared with
// the routine spill files. Pointer payloads that no table numbers (a literal's constant record, a
// string constant's record, a freed node's free link) are written as 0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct original_loop_record;
struct statement_record;
struct symbol_record;

// A table's place: address (0 in memory and in files: the table travels beside the record), lower
// and upper bound.
struct table_reference {
  int32_t address = 0;
  int32_t lower = 0;
  int32_t upper = 0;
};
static_assert(sizeof(table_reference) == 12);

struct library_routine_record {
  int32_t next = 0;              // meaningless in a file; 0
  char name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  int32_t unit_kind = 0;         // 2 function, 3 subroutine
  std::uint8_t ipa_only = 0;
  std::uint8_t padding1[3] = {};
  int32_t equivalences = 0;
  int32_t symbols = 0;
  table_reference symtab;
  int32_t first_common_block = 0;
  int32_t stmts = 0;
  table_reference stmtab;
  int32_t lexically_first_statement = 0;
  int32_t links = 0;
  table_reference link_table;
  int32_t exprs = 0;
  table_reference expr_table;
  int32_t blocks = 0;
  table_reference block_table;
  int32_t first_block = 0;
  int32_t original_blocks = 0;
  table_reference original_loops;
  int32_t names_array_length = 1;
  table_reference names;
  int32_t type_node_cells = 0;   // words: 7 per cell
  table_reference cell_table;
  table_reference cell_index;
  std::uint8_t rev_inlined = 0;
  std::uint8_t padding2[3] = {};
};
static_assert(sizeof(library_routine_record) == 180);
static_assert(offsetof(library_routine_record, name) == 4);
static_assert(offsetof(library_routine_record, ipa_only) == 16);
static_assert(offsetof(library_routine_record, symtab) == 28);
static_assert(offsetof(library_routine_record, stmtab) == 48);
static_assert(offsetof(library_routine_record, link_table) == 68);
static_assert(offsetof(library_routine_record, expr_table) == 84);
static_assert(offsetof(library_routine_record, block_table) == 100);
static_assert(offsetof(library_routine_record, original_loops) == 120);
static_assert(offsetof(library_routine_record, names) == 136);
static_assert(offsetof(library_routine_record, cell_table) == 152);
static_assert(offsetof(library_routine_record, cell_index) == 164);
static_assert(offsetof(library_routine_record, rev_inlined) == 176);

constexpr int32_t saved_symbol_bytes = 120;
constexpr int32_t name_locator_scale = 10000;
// Words of the numbered records: statements 80 bytes, expression nodes 32, blocks 144, original
// loops 80.
constexpr int32_t saved_statement_words = 20;
constexpr int32_t saved_expression_words = 8;
constexpr int32_t saved_block_words = 36;
constexpr int32_t saved_loop_words = 20;

// The numbered body of a unit: statements 1..stmts, the two flow-link halves of L words each
// (successor arrays, then predecessor arrays, packed in statement order, the tails zero),
// expression nodes 1..exprs, blocks first_block..blocks, original loops 1..loops.
struct lib_body_tables {
  int32_t stmts = 0;
  int32_t links = 0;
  int32_t exprs = 0;
  int32_t first_block = 0;
  int32_t blocks = 0;
  int32_t loops = 0;
  int32_t first_statement = 0;
  std::vector<int32_t> statements;
  std::vector<int32_t> succ_links;
  std::vector<int32_t> pred_links;
  std::vector<int32_t> expressions;
  std::vector<int32_t> block_words;
  std::vector<int32_t> loop_words;
};

// One saved routine: the header and its tables in the file layout.
struct library_routine {
  library_routine_record header;
  std::vector<std::uint8_t> symbols;  // 120 bytes per symbol
  std::vector<std::uint8_t> names;    // the packed names
  std::vector<std::int32_t> cells;    // 7 words per type cell
  std::vector<std::int32_t> index;    // one word per symbol
  lib_body_tables body;               // links: succ_links then pred_links hold the 2L words
};

// The record codecs: each writes the record's words with every pointer as the number of its record
// (0 for none), scratch words 0. The statement's flow positions are the caller's (0 here).
void lib_statement_to_numbers(const statement_record& stmt, int32_t* words);
void lib_expression_to_numbers(const expression_node& node, int32_t* words);
void lib_block_to_numbers(const block_record& block, int32_t* words);
void lib_loop_to_numbers(const original_loop_record& loop, int32_t* words);
// The current unit's body in numbered form; the C types of casts are flattened into the type-cell
// module (after the symbols' cells) as the expressions are converted.
void lib_body_to_numbers(lib_body_tables& body);
// The stored numbers of a body checked against its counts: statement, expression, block, loop and
// cell numbers, flow positions plus counts within L, statement kinds and operator codes; the
// lexical chain, expression trees and block and loop trees acyclic.
bool lib_body_ok(const lib_body_tables& body, int32_t symbols, int32_t cells);

// The current unit as a saved routine under the name (the record filled but not listed), and the
// checks a loaded routine must pass: classes, symbol numbers, name locators, value words, cell
// index and cell chains (in range, acyclic) and the body.
std::unique_ptr<library_routine> lib_routine_of_unit(counted_string name);
bool lib_routine_ok(const library_routine& routine);
// Copies a routine's tables into the saved-routine part of expansion_state and rebuilds its C
// types; false when the rebuild failed.
bool lib_load_tables(const library_routine& routine);
// Whether every file-scope name the routine uses (its variables, routines and tags) is known to
// the caller; otherwise 280333 with the name and false. Loading such a routine would give the
// caller file-scope symbols in the middle of a unit.
bool lib_file_names_visible(const library_routine& routine);
// A saved symbol's name from the names table by its locator ("" when unnamed or out of range),
// and the routine's own saved symbol (the first function or subroutine).
std::string lib_saved_name(const library_routine& routine, int32_t symbol);
int32_t lib_own_symbol(const library_routine& routine);
// The call search of lib_find_and_load_call with a loader of its own; plain_references_only
// passes over calls whose callee is not a reference of operator 1 or 4.
bool lib_search_call(expression_node* tree, bool (*load)(counted_string), bool plain_references_only);

// The word codec of every table and of the record: a signed 32-bit word, little-endian.
void lib_put_word(std::uint8_t* at, int32_t word);
int32_t lib_get_word(const std::uint8_t* at);

// The symbol codec: the 120-byte image of a record (class 19: the bound pairs in words 4-17),
// with the value word as an expression number, the C type pointer and the declaration link as 0.
void lib_encode_symbol(const symbol_record& record, std::uint8_t* image);
void lib_decode_symbol(const std::uint8_t* image, symbol_record& record);
// A decoded record's value word: the saved number of its definition expression, 0 none.
int32_t lib_saved_value_expression(const symbol_record& saved);

// Messages of the call search.
constexpr int32_t msg_not_inlined_formal = 280472;
constexpr int32_t msg_not_inlined_by_request = 280473;

void lib_module_init();
bool lib_initialised();
// Back to the start values (tests start each case clean).
void library_memory_seam_reset();

// The saved routines, the last saved first.
std::vector<std::unique_ptr<library_routine>>& lib_routines();
int32_t& lib_routine_count();
// The three 45-character header texts of library files (lib_header_reject, lib_header_version1,
// lib_header_version2; no terminator counts) and the format setting.
constexpr int32_t lib_header_length = 45;
enum lib_header_kind : int32_t { lib_header_reject = 0, lib_header_version1 = 1, lib_header_version2 = 2 };
const char* lib_header_text(int32_t which);
// The format setting (0..3) that selects the header written and the files accepted; the module's
// start sets 3, the setter serves tests of the other settings.
int32_t lib_format_setting();
void lib_set_format_setting(int32_t setting);

// Saves the current unit under the name.
void lib_save_unit(counted_string name);
// A record matches when its 8 characters and the full name of its routine's own saved symbol both
// equal the name; a longer name stays unfound.
bool lib_find_routine(counted_string name);
bool lib_load_routine(counted_string name);
bool lib_find_and_load_call(expression_node* tree);
// The text of the library for the listing (no phase calls it): the names, from level 2 the
// counts with their labels, from level 3 the first and last symbol, statement and expression, from
// level 4 the symbols and the names table, from level 5 every statement.
std::string lib_dump(int32_t level);

}  // namespace lor
