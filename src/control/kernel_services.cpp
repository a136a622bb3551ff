/*
 * Holds the command line for later readers; only the pointer is kept, so the strings must outlive
 * them.
 */
#include "control/kernel_services.hpp"

namespace lor {
namespace {
struct kernel_args {
  int argc = 0;
  char** argv = nullptr;
};
kernel_args args;
}  // namespace

void kernel_set_argv(int argc, char** argv) {
  args.argc = argc;
  args.argv = argv;
}
char** kernel_argv() { return args.argv; }
int kernel_argc() { return args.argc; }

}  // namespace lor
