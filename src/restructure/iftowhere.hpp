// Iftowhere: inside a FORALL block, every logical IF and block IF whose condition varies with the
// loop index becomes the matching WHERE construct, with straight-line flow.
#pragma once

namespace lor {

struct block_record;
struct statement_record;

// The conversion for one FORALL block (a block without an index clause converts nothing). A DO
// index that is not a plain reference, a block IF without END IF, with ELSE IF or followed by an
// unknown statement are internal errors: the run stops.
void iftowhere_convert(block_record* block);
// The ELSE (nil when none) and the END IF of the block IF.
void iftowhere_find_parts(const statement_record* block_if, statement_record*& else_stmt, statement_record*& end_if);
// Makes the construct opener .. closer (with its ELSE, when not nil) flow straight: opener, THEN
// part, ELSE, ELSE part, closer.
void iftowhere_straighten(statement_record* opener, statement_record* closer, statement_record* else_stmt);

}  // namespace lor
