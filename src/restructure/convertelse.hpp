// Convertelse: rewrites IF constructs with ELSE IF parts into nested block IFs, each level with its
// own END IF; the label of the construct's END IF moves to the outermost END IF.
#pragma once

namespace lor {

struct block_record;
struct statement_record;

// Clears the state, records E and the flag, then walks the blocks (the whole tree with convert_all,
// else B or the root).
void convertelse_entry(block_record* b, statement_record* e, bool convert_all);
// Whether the ELSE IF chain of E's construct holds a constant condition.
bool convertelse_chain_has_constant(statement_record* e);
// The end of the part before L: the last executable statement before it, P at the latest.
statement_record* convertelse_end_of_part_before(statement_record* l, statement_record* p);
// The first target-statement predecessor of X; its absence is reported and stops the run.
statement_record* convertelse_target_predecessor(statement_record* x);
void convertelse_module_init();
bool convertelse_initialised();
void convertelse_finish();
void convertelse_module_reset();

}  // namespace lor
