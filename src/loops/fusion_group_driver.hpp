// Fusion group driver: a second fusion driver over fusion groups (fusion_groups.hpp). It works
// in sweeps over nesting depths: each sweep screens the unit's loops at its depth, recording why
// a loop cannot take part (reason codes), gathers the candidates into one group, splits it by
// pairwise constraints (structure, trip counts, options), and for each group left orders its
// region by block flow (blob_ordering.hpp) and processes it (forloop.hpp), which runs the fusion
// pass on the group's loops alone. The loops' fuse bits are saved and given back each sweep.
// No phase runs this driver; the phase sequence's fusion is fusion_phase (checkblocks.hpp).
#pragma once
#include <cstdint>

namespace lor {

// mode 2 also asks for block_flag_varying_self_output on every candidate.
void fusion_group_driver(int32_t mode, bool reverse, bool align);
// Makes the accepted (active) and the rejected group and records the reason codes; true when
// loops deeper than the sweep's depth wait for another sweep.
bool fusion_candidates_screen(int32_t mode, int32_t sweep);
// Splits the active groups by the pairwise constraints; groups left with one member go inactive.
void fusion_group_constraints(bool align);

}  // namespace lor
