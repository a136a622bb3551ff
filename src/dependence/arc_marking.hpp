// Arc marking: within one iteration of an innermost loop, repeated accesses to one array element
// go through one scalar temporary.
//
// For every innermost loop whose body is plain assignments without calls, members, addresses or
// reductions into elements, the pass builds the dependence graph (flow, anti, output and input
// arcs), keeps the arcs that join two identical array references, and from their kinds decides
// per reference whether it reads or leaves its value in the temporary (served), whether the
// temporary is loaded from the element before the statements that need it, and whether it is
// stored back after them. A carried arc between two array references leaves the loop alone. The
// marked references become references to their temporaries, the loads (temporary = element) and
// stores (element = temporary) go at the earliest and latest places the arcs allow, and the
// temporaries become locals of the loops around. A write the rewrite leaves in memory (a copy that
// is no flow source) bounds the stores of the temporary it shares: they go before it. A loop whose
// temporaries could not be put on its loops' lists is left as it was.
//
// The switches are in the switch block: arcmark_phase_switch (the phase sequence runs the pass),
// arcmark_enable_switch, arcmark_reads_switch (reads are loaded into temporaries) and
// arcmark_writes_switch (writes are stored back from temporaries).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// What the pass decided for one reference; the reference node's scratch1 points to it while the
// pass runs, its scratch0 names the temporary.
struct reference_marking_record {
  bool load = false;    // the temporary is loaded from the element before the statement range
  bool store = false;   // it is stored into the element after the range
  bool served = false;  // the reference takes its value from, or leaves it in, the temporary alone
  expression_node* node = nullptr;           // the reference
  reference_marking_record* next = nullptr;  // the next replaced reference of the same statement
  bool flow_source = false;                  // the reference is the source of a flow arc
  int32_t store_item = 0;                    // the item up to which its store was placed; 0 none
};

// The pass over the current unit.
void dep_arc_marking_phase();

// Whether the loop block may be treated: a serial or DOALL loop, optimized, not marked by the
// srlcd treatment, at scalaroptimize 2 or more, whose statements are plain assignments (or
// CONTINUE, null, target and expansion borders) holding no call, member, address, structure or
// pointer-based symbol, and no reduction into an array element. A loop that a jump from outside
// enters is never treated: its temporaries would be loaded or first assigned above the label.
bool arcmark_loop_qualifies(const block_record* loop);

}  // namespace lor
