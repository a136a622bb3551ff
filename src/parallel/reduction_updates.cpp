#include "parallel/reduction_updates.hpp"

namespace lor {

int32_t par_reduction_to_update(statement_record* /*statement*/, int32_t /*lock_flag*/, int32_t /*skip*/) { return 0; }
int32_t par_insert_lock_calls(statement_record* /*statement*/) { return 0; }

}  // namespace lor
