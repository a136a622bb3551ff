// Joinprep: readies a statement that is about to become the join point of an IF merge: a separate
// label holder, a predecessor shape the merge relies on, ELSE IF chains sent to ELSE conversion.
#pragma once

namespace lor {

struct statement_record;

void flow_prepare_join(statement_record* s);
void joinprep_module_init();
bool joinprep_initialised();
void joinprep_module_reset();

}  // namespace lor
