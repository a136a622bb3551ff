#include "loops/unrolled_reductions.hpp"

// The word mixer is inline in the header; the rest of the module comes with loop unrolling.
