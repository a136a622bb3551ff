/*
 * Appends the two runtime include directives, flushing and starting a fresh line around each one
 * so that neither shares a physical line with other text.
 */
#include "output/cprint_lio_includes.hpp"

#include "output/cprint_output.hpp"

namespace lor {

namespace {

void include_line(const char* text) {
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  cprint_flush_line();
  cprint_append(cs(text));
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  cprint_flush_line();
}

}  // namespace

void cprint_lio_includes() {
  include_line("#include <lor/lorio.h>");
  include_line("#include <lor/lorio.internal.h>");
}

}  // namespace lor
