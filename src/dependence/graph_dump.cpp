/*
 * Prints the built dependence graph as text on unit_output. dep_dump_graph drives it: a heading
 * for the region, the directions per loop, then a walk over the items that prints each one with
 * its outgoing arcs, and last the atoms by symbol and the flow-order groups. The small put
 * functions write the pieces, and dep_dump_position names the places for all sections that need
 * one. Everything is read from dep_graph(), dep_arcs() and the live question switch, so a dump
 * belongs between a successful build and dep_free_graph, which drops the graph and restores the
 * switches.
 */
#include "dependence/graph_dump.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/question_texts.hpp"

namespace lor {
namespace {

// Stands for "no line given". dep_dump_position compares for this exact value, so a line of 0 or a
// small negative one is still printed as a number.
constexpr int32_t no_line = -1000000;

void put(const char* text, int32_t width = 0) {
  unit_write_string(unit_output, text, static_cast<int32_t>(std::strlen(text)), width);
}
void put(const std::string& text, int32_t width = 0) {
  unit_write_string(unit_output, text.data(), static_cast<int32_t>(text.size()), width);
}
void put_int(int32_t value, int32_t width = 0) { unit_write_integer(unit_output, value, width); }
void new_line() { unit_tab_to_column(unit_output, 1); }
void end_line() { LQQPLN(unit_output); }
void empty_line() {
  new_line();
  end_line();
}
void column(int32_t c) { unit_tab_to_column(unit_output, c); }


// The symbol's name, or for one without a name "<" the nearest named parent "/" its number ">".
void put_symbol_name(int32_t symbol) {
  // For example, a nameless symbol 57 whose origin 12 is called X prints as <X/57>, and as <57>
  // when no parent has a name.
  const std::string name = sym_name_string(symbol);
  if (!name.empty()) {
    put(name);
    return;
  }
  put("<");
  // The symbol can be 0, which the callers pass when the base of an atom is no reference; the
  // range check keeps such a number away from sym_fetch.
  const symbol_record* r = symbol >= 1 && symbol <= sym_count() ? sym_fetch(symbol) : nullptr;
  // The limit of 1000 steps ends the walk should the origin links form a circle.
  for (int32_t p = r != nullptr ? r->origin : 0, steps = 0; p > 0 && p <= sym_count() && steps < 1000; ++steps) {
    const std::string parent = sym_name_string(p);
    if (!parent.empty()) {
      put(parent);
      put("/");
      break;
    }
    p = sym_fetch(p)->origin;
  }
  put_int(symbol);
  put(">");
}

// The reference at the base of an atom: through casts, dereferences and parentheses by their
// operand, members and subscripts by their left.
const expression_node* atom_reference(const expression_node* e) {
  // A cast over a subscript over a member is followed right, left, left. The result can be null,
  // or a node that is no reference, so callers test both before they read its symbol.
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op == op_cast || op == op_deref || op == op_paren)
      e = e->right_node();
    else if (op == op_member || op == op_subscript)
      e = e->left_node();
    else
      break;
  }
  return e;
}

// Null both for a number without an item and for an item without a statement.
statement_record* item_statement(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

// Writes one arc as its kind, its cause if names are wanted, its two ends, its state tags and its
// question. The caller ends the line.
void put_arc(const dependence_arc* arc, const dep_dump_sections& s) {
  new_line();
  const std::uint32_t kind = arc->kind_state & dep_kind_mask;
  const std::uint32_t state = dep_arc_state(arc);
  const bool assumed = (kind & dep_kind_assumed) != 0;
  if (assumed) put("(A)");
  // The same bit means different things in the kind and the state, so of_kind picks the word to
  // test. The first match wins and the kinds come first: kind 4 with state 2 prints "Output", kind
  // 0 with state 2 "IF-Constraint". With no match only "Dependence" appears.
  static const struct {
    bool of_kind;
    std::uint32_t bit;
    const char* name;
  } names[] = {{true, 1, "Flow"},        {true, 2, "Anti"},          {true, 4, "Output"},
               {true, 8, "Input"},       {true, 16, "Control"},      {false, 1, "V-Constraint"},
               {false, 2, "IF-Constraint"}, {false, 4, "GOTO-Constraint"}, {false, 32, "LV-Constraint"}};
  for (const auto& n : names)
    if (((n.of_kind ? kind : state) & n.bit) != 0) {
      // A width of 4 after the three characters of "(A)" equals the 7 used without it, which keeps
      // the columns aligned.
      put(n.name, assumed ? 4 : 7);
      break;
    }
  put(" Dependence");
  if (s.names) {
    const dependence_arc_state& g = dep_arcs();
    // The pseudo references are recognised by address. The null test is needed because a pseudo
    // reference that is itself null would otherwise match an arc without a source reference.
    if (arc->source_ref != nullptr && arc->source_ref == g.io_pseudo_reference)
      put(" due to IO");
    else if (arc->source_ref != nullptr && arc->source_ref == g.call_pseudo_reference)
      put(" due to SUBROUTINE calls");
    else if (arc->source_ref != nullptr && arc->source_ref == g.control_pseudo_reference)
      put(" due to Control");
    else if (arc->source_ref != nullptr) {
      put(" due to variable ");
      const expression_node* r = atom_reference(arc->source_ref);
      put_symbol_name(r != nullptr && op_is_reference(r->type_of_operation) ? r->right_value() : 0);
    }
  }
  put(" from ");
  dep_dump_position(arc->source_item, item_statement(arc->source_item), no_line, s.statement_numbering);
  put(" to ");
  dep_dump_position(arc->sink_item, item_statement(arc->sink_item), no_line, s.statement_numbering);
  // These tags are independent of each other: a state of 72 (64 + 8) prints both
  // <BROKEN-BY-QUESTION> and <REDUCTION>.
  if ((state & 16) != 0) put(" <BROKEN>");
  if ((state & 8) != 0) put(" <BROKEN-BY-QUESTION>");
  if ((state & 64) != 0) put(" <REDUCTION>");
  if (switch_block.question_switch != 0 && arc->question > 0) {
    new_line();
    column(10);
    questions_print(arc->question, false);
  }
}

const char* const numbering_block[] = {
    " ::: ",
    " ::: In the dump below the number after the string 'stmt' is the STATEMENT_NUMBER,",
    " ::: and the number which follows it in parentheses is the ITEM NUMBER of the item",
    " ::: being referred to.",
    " ::: ",
};

const char* const question_block[] = {
    " ::: ",
    " ::: If a line appears after a dependence arc starting \"At nest\", it is a QUESTION",
    " ::: which has been generated.  The form is a conjunction of disjunctions, and ",
    " ::: questions are asked in such a way that falsifiability implies the arc is broken.",
    " ::: The nest level at which the question applies is listed, and the directions which",
    " ::: are broken are listed.",
    " ::: ",
    " ::: Example:",
    " ::: ",
    " ::: (A)Flow Dependence due to variable XFORCE from stmt **(4) to stmt **(5) with direction (<=,==)",
    " :::        At nest 1 for DV(<=)(I>=JBEG) .or. At nest 1 for DV(<=>)(I>=JBEG)",
    " :::        ^ First question                   ^ Second question ",
    " ::: ",
    " :::    The first question applies at nest level 1 (which is the only level involved), and if the",
    " :::    condition is FALSE, the directions (<=) may be removed from the arc (meaning in this",
    " :::    case the arc may be removed).",
    " ::: ",
    " ::: In some cases the inequalities may overlap (as they do above), and some direction",
    " ::: vectors may be mentioned which are not actually in the arc (as in the second case).",
    " ::: This is a consequence of the method of generating questions.",
    " ::: ",
};

void put_lines(const char* const* lines, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    new_line();
    put(lines[k]);
    end_line();
  }
}

// The summary is indexed by block number and starts to count at 1. An entry of 0 has no
// directions, and blocks above the region's level are left out.
void put_loop_directions(const dep_dump_sections& s) {
  empty_line();
  empty_line();
  new_line();
  put("Directions in Loops:");
  const std::vector<std::uint32_t>& summary = dep_arcs().loop_direction_summary;
  // Bounded by both the unit's blocks and the summary's size; an empty summary gives -1 and the
  // loop does not run.
  const int32_t last = std::min<int32_t>(current_unit_globals.block_count, static_cast<int32_t>(summary.size()) - 1);
  for (int32_t b = 1; b <= last; ++b) {
    const std::uint32_t entry = summary[static_cast<std::size_t>(b)];
    const block_record* block = entry != 0 ? block_num_to_ptr(b, true) : nullptr;
    if (block == nullptr || block->block_depth < dep_arcs().region_level) continue;
    new_line();
    put("in block ");
    put_int(b, 10);
    put(" from ");
    dep_dump_position(0, block->block_first, no_line, s.statement_numbering);
    put(" to ");
    dep_dump_position(0, block->block_last, no_line, s.statement_numbering);
    put(" directions=(");
    // An entry of 3 prints as "<=", one of 7 as "<=>".
    if ((entry & 1) != 0) put("<");
    if ((entry & 2) != 0) put("=");
    if ((entry & 4) != 0) put(">");
    put(")");
    end_line();
  }
  empty_line();
  empty_line();
}

// A missing block or statement prints as 0. The "stmt link" is the item number stored in the
// statement, which can be compared with the item's own number.
void put_item(int32_t i, const dependence_item& d) {
  new_line();
  put("ITEM[");
  put_int(i, 1);
  put("]");
  column(20);
  put("Block ");
  put_int(d.item_block != nullptr ? block_ptr_to_num(d.item_block, true) : 0, 10);
  put(", Statement ");
  put_int(d.item_statement != nullptr ? stmt_ptr_to_num(d.item_statement, true) : 0, 10);
  put("  stmt link to item ");
  put_int(d.item_statement != nullptr ? d.item_statement->item_number : 0);
  new_line();
  column(20);
  put("Group# = ");
  put_int(d.group, 3);
  put(" (Next=");
  put_int(d.group_next, 1);
  put(",Number=");
  put_int(d.group_position, 1);
  put(")");
  new_line();
  column(20);
  put("Dependences_From = ");
  put_int(dep_arc_number(d.dependences_from));
  put(", Dependences_To ");
  put_int(dep_arc_number(d.dependences_to));
  end_line();
}

// Prints two lines for each group: its items, then the groups it reaches. Group numbers start at 1
// while the tables start at 0, hence the g - 1 and h - 1.
void put_groups() {
  empty_line();
  empty_line();
  const dependence_flow_tables& f = dep_graph().flow;
  const int32_t count = f.group_count;
  for (int32_t g = 1; g <= count; ++g) {
    new_line();
    put("Group ");
    put_int(g, 3);
    put(" is Items ");
    int32_t first = 0;
    // The lowest-numbered item of the group is taken as the head of its chain; only items that
    // follow it through group_next are listed after it.
    for (int32_t i = 1; i <= dep_item_count() && first == 0; ++i)
      if (dep_item(i)->group == g) first = i;
    put_int(first, 1);
    // The step count stops the walk after as many steps as there are items, should the chain loop.
    for (int32_t i = first != 0 ? dep_item(first)->group_next : 0, steps = 0; i > 0 && steps < dep_item_count();
         ++steps) {
      put(", ");
      put_int(i, 1);
      const dependence_item* d = dep_item(i);
      i = d != nullptr ? d->group_next : 0;
    }
    new_line();
    put("Group ");
    put_int(g, 3);
    put(" goes to ");
    const std::uint32_t own = f.forward[static_cast<std::size_t>(g - 1)];
    // All three forms take seven columns as long as the number fits its width of 4, so the lists
    // of reached groups start at the same place.
    if (own == dep_order_reached) {
      put("(self) ");
    } else if (own == dep_order_unreached) {
      put("       ");
    } else {
      put("(");
      put_int(static_cast<int32_t>(own), 4);
      put(") ");
    }
    for (int32_t h = 1; h <= count; ++h) {
      // The row is the group reached and the column the group it starts from: with 5 groups, from
      // 2 to 4 is entry 3 * 5 + 1 = 16.
      const std::uint32_t e = f.reach[static_cast<std::size_t>(h - 1) * static_cast<std::size_t>(count) +
                                      static_cast<std::size_t>(g - 1)];
      if (e == dep_order_unreached) continue;
      put_int(h, 1);
      if (e == dep_order_reached) {
        put(" ");
      } else {
        put("(");
        put_int(static_cast<int32_t>(e), 1);
        put(")");
      }
    }
  }
}

}  // namespace

void dep_dump_graph_if_requested(const block_record* region) {
  if (region != nullptr && (region->block_flags3 & block_flag3_graph_s) != 0) dep_dump_graph({.names = true});
}

// The item's statement comes first, then stmt, then the line. An item without a statement falls
// through to the other two. Item 4 at statement 12 prints as "stmt 12(4)"; without statement
// numbering the item number is not shown.
void dep_dump_position(int32_t item, const statement_record* stmt, int32_t line, bool statement_numbering) {
  const statement_record* s = item > 0 ? item_statement(item) : stmt;
  if (item > 0 && s != nullptr) {
    if (statement_numbering) {
      put("stmt ");
      put_int(stmt_ptr_to_num(s, true));
      put("(");
      put_int(item);
      put(")");
    } else {
      put("line ");
      put_int(s->line);
    }
    return;
  }
  if (stmt != nullptr) {
    put(statement_numbering ? "stmt " : "line ");
    put_int(statement_numbering ? stmt_ptr_to_num(stmt, true) : stmt->line);
    return;
  }
  if (line == no_line) {
    put("line ????");
    return;
  }
  put("line ");
  put_int(line);
}

// The atom must not be null. Its scratch1 holds the item number and its scratch0 the next atom of
// the same list, so neither field may be reused while the graph is still to be dumped.
void dep_dump_atom(const expression_node* atom, const char* direction) {
  const expression_node* r = atom_reference(atom);
  const int32_t symbol = r != nullptr && op_is_reference(r->type_of_operation) ? r->right_value() : 0;
  new_line();
  put("", 13);
  put(direction, 6);
  put(" - ");
  put_int(symbol);
  put(" = ");
  put_symbol_name(symbol);
  put(", from Item ");
  put_int(atom->scratch1.value(), 4);
  put(", from Tree ");
  put_int(expr_ptr_to_num(atom, true), 6);
  put(", next = ");
  put_int(atom->scratch0.is_set() ? expr_ptr_to_num(atom->scratch0.node(), true) : 0);
  end_line();
}

// Looks at the same outgoing lists that dep_dump_graph prints, so the explanation of questions
// appears only if an arc has one.
bool dep_graph_has_questions() {
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if (a->question > 0) return true;
  return false;
}

void dep_dump_graph(const dep_dump_sections& sections) {
  dep_dump_sections s = sections;
  // A request that names no section means all four; the names and numbering options are left as
  // given.
  if (!s.items && !s.atoms && !s.groups && !s.arcs) s.items = s.atoms = s.groups = s.arcs = true;
  const block_record* region = dep_graph().region;
  new_line();
  put("Dependence information for ");
  if (region == nullptr || region == current_unit_globals.root_block || region->block_kind == block_kind_unit) {
    put("the entire program");
  } else {
    put(region->block_kind == block_kind_wrapped_loop ? "DO loop" : "block");
    const block_record* fused = dep_graph().fused_block;
    if (fused != nullptr) {
      put(", fused to block ");
      put_int(block_ptr_to_num(fused, true));
    }
    put(" from ");
    dep_dump_position(0, region->block_first, no_line, s.statement_numbering);
    put(" to ");
    // With a fused block the printed range runs on to that block's last statement, not the
    // region's own.
    dep_dump_position(0, fused != nullptr ? fused->block_last : region->block_last, no_line, s.statement_numbering);
  }
  end_line();
  if (s.arcs) {
    if (s.statement_numbering) put_lines(numbering_block, std::size(numbering_block));
    // The same switch is tested in put_arc, so the explanation is not printed when the questions
    // themselves are suppressed.
    if (switch_block.question_switch != 0 && dep_graph_has_questions()) {
      put_lines(question_block, std::size(question_block));
      empty_line();
    }
    put_loop_directions(s);
  }
  // Items are numbered from 1, and each number up to the count must have an item, since the result
  // is dereferenced unchecked. An item's arcs follow it directly when both sections are on.
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    const dependence_item& d = *dep_item(i);
    if (s.items) put_item(i, d);
    if (s.arcs && d.dependences_from != nullptr) {
      empty_line();
      for (const dependence_arc* a = d.dependences_from; a != nullptr; a = a->next_out) {
        put_arc(a, s);
        end_line();
      }
    }
  }
  if (s.atoms)
    for (const dependence_atom_symbol& e : dep_graph().atom_symbols) {
      new_line();
      put("SYMBOl[");
      put_int(e.symbol, 1);
      put("].ATOMS ");
      end_line();
      // Reads and writes are two separate lists, both linked through scratch0. Both labels have
      // six characters, which matches the width in dep_dump_atom.
      for (const expression_node* a = e.reads; a != nullptr; a = a->scratch0.node()) dep_dump_atom(a, "input ");
      for (const expression_node* a = e.writes; a != nullptr; a = a->scratch0.node()) dep_dump_atom(a, "output");
    }
  if (s.groups) put_groups();
  new_line();
}

}  // namespace lor
