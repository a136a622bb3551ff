#include "symbolic/questions.hpp"

namespace lor {

const question_record* question_fetch(int32_t /*number*/) { return nullptr; }
bool questions_can_make_test(int32_t /*number*/) { return false; }
void questions_format_text(int32_t /*number*/, void* /*text_buffer*/) {}

}  // namespace lor
