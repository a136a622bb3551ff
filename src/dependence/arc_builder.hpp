// The arc builder: step 5 of the dependence graph build, which tests the reference pairs of the
// graph and makes the arcs of the kinds asked for (dep_create_arc).
//
// Not built yet: dep_build_arcs makes no arc and answers false, so the graph build fails without a
// status and every loop stays serial. (A graph without arcs would claim that nothing depends on
// anything.)
#pragma once

namespace lor {

struct dep_arc_request {
  bool flow = true;
  bool anti = true;
  bool output = true;
  bool input = false;
  bool control = false;
  bool option8 = false;   // passed to the pair intersection
  bool option13 = false;  // kept by the builder
  bool option9 = true;    // passed to the pair intersection
  bool self_reach = false;  // an item reaches itself in the execution-order test
  bool if_pruning = true;   // arcs between exclusive IF branches are pruned
};

// Fills the arc table and the items' arc lists; a failure sets the graph status (2 arc limit, 4
// unexpected block). False when no arcs could be made at all.
bool dep_build_arcs(const dep_arc_request& request);

}  // namespace lor
