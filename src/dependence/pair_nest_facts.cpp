#include "dependence/pair_nest_facts.hpp"

namespace lor {

block_record* dep_pair_stop_block() { return nullptr; }

}  // namespace lor
