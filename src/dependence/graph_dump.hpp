// The dependence graph dump: the current graph's items, arcs, reference atoms, flow groups and
// loop directions as text on the listing unit, for people who debug the dependence analysis.
// Storage references are written as record numbers (blocks, statements, arcs, expression nodes),
// so a dump reads the same on every run.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

struct dep_dump_sections {
  bool items = false;
  bool atoms = false;
  bool groups = false;
  bool arcs = false;                 // the explanations, the arcs and the loop directions
  bool names = false;                // the cause of every arc (" due to ...")
  bool statement_numbering = false;  // positions as statement and item numbers, not lines
};

// With none of the first four sections set, all four are written.
void dep_dump_graph(const dep_dump_sections& sections);
// Under the loop's -dependencegraph option (block_flag3_graph_s) the dump of every section with
// the arcs' causes; the graph builder calls it after each successful build of the loop's graph.
void dep_dump_graph_if_requested(const block_record* region);
// One position: "stmt N(item)" / "stmt N" with statement numbering, else "line L"; "line ????"
// for neither an item nor a statement and the line -1000000.
void dep_dump_position(int32_t item, const statement_record* stmt, int32_t line, bool statement_numbering);
// One atom line with the direction text ("input " or "output").
void dep_dump_atom(const expression_node* atom, const char* direction);
// Whether some arc of the graph carries a question.
bool dep_graph_has_questions();

}  // namespace lor
