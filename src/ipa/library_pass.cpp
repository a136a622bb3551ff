#include "ipa/library_pass.hpp"

namespace lor {

void lib_save_file_routines() {}

}  // namespace lor
