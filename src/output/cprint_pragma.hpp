// Cprintpragma: directive chains as C pragma lines. A directive statement (stmt_kind_directive,
// stmt_kind_directive2), or a directive among declarations, holds a chain of directive cells
// (op_clause, the directive code in `left`), list cells (op_list, one argument each) and plain
// expressions, linked through `right`. cprint_pragma writes the words and argument lists of the
// chain in its own order after the caller's "#pragma ", continuing a long line after a backslash at
// column 5, and says whether the construct opens a brace-delimited block. Codes without a C text
// are reported on the OUTPUT unit as "+++ invalid C pragma: " and the code.
#pragma once
#include <cstdint>

#include "output/cprint_output.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// Writes the chain's text on the current output line; true when the construct opens a block.
// A nested directive cell in an argument list is written by a nested call with flags of its own.
bool cprint_pragma(const expression_node* chain, const cprint_context& context = {});

// The directive-statement form of the statement printer (stmt_kind_directive, stmt_kind_directive2):
// the closing codes write "}" and their pragma on the next line; the trace-only codes write nothing
// in the C form; the others write the pragma at column 1 and, when it opens a block, "{" and one
// level deeper.
void cprint_directive_statement(statement_record* stmt);

// Whether the directive code closes a block (721, 723, 724, 732, 806, 807, 808): the statement
// printer lowers the indentation before the statement.
bool cprint_pragma_is_closing_code(int32_t code);

// The code table: the text a directive code writes, and its effects.
struct cprint_pragma_code {
  int32_t code;
  const char* text;      // the word written for the code ("" for the codes that write nothing)
  std::uint16_t effect;  // cprint_pragma_* bits
};
enum : std::uint16_t {
  cprint_pragma_opens = 0x1,              // sets the opens-block flag
  cprint_pragma_paren_added = 0x2,        // "(" follows the word when a list cell comes next
  cprint_pragma_sets_pfor = 0x4,          // sets the pfor flag (742)
  cprint_pragma_opens_unless_pfor = 0x8,  // opens unless the pfor flag is set (798)
  cprint_pragma_opens_if_first = 0x10,    // opens when no directive cell came before (800)
  cprint_pragma_no_close_paren = 0x20,    // argument lists at the chain's end stay open (816, 803)
  cprint_pragma_no_comma = 0x40,          // arguments are separated by two blanks (816)
  cprint_pragma_paren_if_more = 0x80,     // "(" after the word when any cell follows, else " "
  cprint_pragma_closing = 0x100,          // closes a block (the statement printer's closing codes)
};
// The entry of a code; nil for a code the table does not hold (an invalid C pragma).
const cprint_pragma_code* cprint_pragma_lookup(int32_t code);
// The table in code order, and the list of the codes reported as invalid.
const cprint_pragma_code* cprint_pragma_table(int32_t& count);
const int32_t* cprint_pragma_invalid_codes(int32_t& count);

}  // namespace lor
