// Resolution of integer options: every integer cell takes its final value (the user's value, its
// default, a clipped value, or an error for the options this kernel rejects), in a fixed order that
// is also the order of the messages; FUSELEVEL, PROCESSORS, UNROLL and the growth limits have
// rules of their own, and an unroll option needs SCALAROPT at 2 or more.
#pragma once

namespace lor {

void opt_resolve_integers();

}  // namespace lor
