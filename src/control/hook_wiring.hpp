// The layer wiring: every call that a lower layer makes into a higher one goes through a hook that
// the lower layer owns. kernel_install_hooks fills them all with the routines of the layers above;
// the kernel's main routine calls it before anything else, and the tests' main does the same.
#pragma once

namespace lor {

void kernel_install_hooks();

}  // namespace lor
