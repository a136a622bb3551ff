// Statement numbers. No statement registry exists yet, so every record is unknown to it.
#include "ir/stmtutil.hpp"

namespace lor {

int32_t Stmtutil_stmtptrtonum(const statement_record* stmt, bool /*quiet*/) { return stmt == nullptr ? 0 : -1; }

}  // namespace lor
