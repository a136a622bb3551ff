// Inline/IPA library in memory: the saved routines of a kernel run, each a library_routine_record
// (the 180-byte header, byte for byte the image library files hold) that owns its tables in
// numbered form (every pointer between records replaced by the record's number in its pool).
//
// The record and the tables are built by one codec per record kind: each table is a byte image in
// the file layout (little-endian 32-bit words), with addresses written as numbers or 0 and every
// scratch and padding byte 0.
//
// Built: the header record, the symbol codec (120 bytes), the names table, the type cells and the
// cell index; the lookup, the load of those tables into expansion_state, the call search and the
// dump. Seam: the statement, flow-link, expression, block and original-loop tables are not saved
// yet (their counts are written as 0), so a saved routine carries no body.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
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

// One saved routine: the header and its tables as byte images in the file layout.
struct library_routine {
  library_routine_record header;
  std::vector<std::uint8_t> symbols;  // 120 bytes per symbol
  std::vector<std::uint8_t> names;    // the packed names
  std::vector<std::int32_t> cells;    // 7 words per type cell
  std::vector<std::int32_t> index;    // one word per symbol
};

// The word codec of every table and of the record: a signed 32-bit word, little-endian.
void lib_put_word(std::uint8_t* at, int32_t word);
int32_t lib_get_word(const std::uint8_t* at);

// The symbol codec: the 120-byte image of a record (class 19: the bound pairs in words 4-17),
// with the value word as an expression number, the C type pointer and the declaration link as 0.
void lib_encode_symbol(const symbol_record& record, std::uint8_t* image);
void lib_decode_symbol(const std::uint8_t* image, symbol_record& record);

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
int32_t lib_format_setting();

// Saves the current unit under the name.
void lib_save_unit(counted_string name);
// A record matches when its 8 characters and the full name of its routine's own saved symbol both
// equal the name; a longer name stays unfound.
bool lib_find_routine(counted_string name);
bool lib_load_routine(counted_string name);
bool lib_find_and_load_call(expression_node* tree);
// The text of the library for the listing (no phase calls it): the names, from level 2 the
// counts with their labels, from level 4 the symbols and the names table. The levels 3 and 5
// (first and last statements and expressions, every statement) add nothing while the statement
// and expression tables are not saved.
std::string lib_dump(int32_t level);

}  // namespace lor
