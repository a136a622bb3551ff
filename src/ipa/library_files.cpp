#include "ipa/library_files.hpp"

namespace lor {

void lib_read_files() {}
void lib_write_file() {}

}  // namespace lor
