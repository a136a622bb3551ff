// Statement queries and IF-construct linking.
#include "ir/stmt_queries.hpp"

#include <string>

#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// A null statement just before `part`, outside the default flow, leading to e.
statement_record* null_path_to(statement_record* part, statement_record* e) {
  statement_record* n = nullptr;
  stmt_create(n, stmt_kind_null, nullptr, part->line, 0, part, nullptr, true, nullptr, nullptr);
  // Only the successor side is set here; e gains the matching predecessor entry when
  // if_construct_link_endif stores the returned statement in its new array.
  n->flow_succs = flow_new_succ_array(1);
  n->flow_succs[0] = e;
  n->flow_succ_count = 1;
  return n;
}

// The entry that stands for the path from `from` into e.
statement_record* path_entry(statement_record* from, statement_record* part, statement_record* e) {
  // A nil `from`, or one without e among its successors, is replaced by a null statement, so the
  // path still gets its one entry in the END IF's predecessor array.
  return from != nullptr && stmt_is_flow_successor(e, from) ? from : null_path_to(part, e);
}

// The word a list cell of a passed-through pragma holds; empty for another cell.
std::string pragma_word_of(const expression_node* cell) {
  if (cell == nullptr || cell->type_of_operation != op_list) return {};
  const expression_node* word = cell->left_node();
  if (word == nullptr || word->type_of_operation != op_ref_list) return {};
  return sym_name_string(word->right_value());
}

// The cell of the chain's first own word (after "#" and "pragma"), and that word.
const expression_node* first_word(const expression_node* chain, std::string& tool) {
  const expression_node* c = chain;
  for (; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    tool = pragma_word_of(c);
    if (tool != "#" && tool != "pragma" && tool != "$pragma") break;
  }
  return c;
}

// Whether the pragma whose first own word `tool` stands in cell c is a loop pragma of the host
// compiler.
bool loop_pragma_words(const expression_node* c, const std::string& tool) {
  // These words decide alone, whereas GCC and clang need the word after them: "GCC unroll" counts,
  // "GCC diagnostic" does not.
  if (tool == "ivdep" || tool == "unroll" || tool == "nounroll" || tool == "unroll_and_jam" ||
      tool == "nounroll_and_jam" || tool == "loop")
    return true;
  const std::string next = pragma_word_of(c->right_node());
  if (tool == "GCC") return next == "ivdep" || next == "unroll" || next == "novector";
  if (tool == "clang") return next == "loop";
  return false;
}

// A pragma line the kernel did not know is kept as a chain of list cells, one word each
// ("#", "pragma", then the line's own words). Of those, only the ones that bind the statement
// after them for the host compiler (OpenMP, OpenACC, gcc's and clang's loop pragmas) shield it:
// a changed loop would leave them in front of something else. A marker of another tool
// (`scop`, `GCC diagnostic`, `message`) changes nothing.
bool passed_through_binds_next(const expression_node* chain) {
  std::string tool;
  const expression_node* c = first_word(chain, tool);
  if (c == nullptr) return false;
  return tool == "omp" || tool == "acc" || loop_pragma_words(c, tool);
}

}  // namespace

bool pragma_words_bind_loop(const expression_node* chain) {
  if (chain == nullptr || chain->type_of_operation != op_list || chain->left_node() == nullptr ||
      chain->left_node()->type_of_operation != op_ref_list)
    return false;
  std::string tool;
  const expression_node* c = first_word(chain, tool);
  return c != nullptr && loop_pragma_words(c, tool);
}

bool block_after_loop_pragma(const block_record* block) {
  if (block == nullptr || block->block_first == nullptr) return false;
  const statement_record* p = block->block_first->lexical_pred;
  return p != nullptr && (p->type_of_statement == stmt_kind_directive || p->type_of_statement == stmt_kind_directive2) &&
         pragma_words_bind_loop(p->stmt_expression);
}

bool stmt_is_shielding_directive(const statement_record* s) {
  if (s->type_of_statement != stmt_kind_directive && s->type_of_statement != stmt_kind_directive2) return false;
  const expression_node* chain = s->stmt_expression;
  if (chain == nullptr || chain->type_of_operation != op_list) return true;
  const expression_node* first = chain->left_node();
  if (first == nullptr || first->type_of_operation != op_ref_list) return true;  // not a pragma's words
  return passed_through_binds_next(chain);
}

bool stmt_is_passed_marker(const statement_record* s) {
  return (s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2) &&
         !stmt_is_shielding_directive(s);
}

bool block_under_directive(const block_record* block, bool markers_stay) {
  // Two searches follow: inside the block from block_first to block_last, where a directive counts
  // unless markers_stay excuses a marker, then outward through block_outer, where only shielding
  // directives in front of a block count.
  if (block != nullptr && block->block_first != nullptr)
    for (const statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
      if ((s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2) &&
          !(markers_stay && stmt_is_passed_marker(s)))
        return true;
      if (s == block->block_last) break;
    }
  for (const block_record* b = block; b != nullptr; b = b->block_outer) {
    if (b->block_first == nullptr) continue;
    const statement_record* p = b->block_first->lexical_pred;
    // Two statements back are examined, so a directive still counts with one other statement, such
    // as a second directive, between it and the block's first statement.
    for (int32_t back = 0; p != nullptr && back < 2; ++back, p = p->lexical_pred)
      if (stmt_is_shielding_directive(p)) return true;
  }
  return false;
}

bool stmt_reaches_lexically(const statement_record* a, const statement_record* b) {
  for (const statement_record* s = a; s != nullptr; s = s->lexical_succ)
    if (s == b) return true;
  return b == nullptr;
}

bool block_on_first_child_chain(const block_record* a, const block_record* b) {
  for (const block_record* x = a; x != nullptr; x = x->block_inner)
    if (x == b) return true;
  return false;
}

bool stmt_is_flow_successor(const statement_record* a, const statement_record* b) {
  if (b == nullptr) return false;
  for (int32_t i = 0; i < b->flow_succ_count; ++i)
    if (b->flow_succs[i] == a) return true;
  return false;
}

void stmt_if_to_block_form(statement_record* stmt) {
  const int32_t kind = stmt->type_of_statement;
  statement_record* closer = nullptr;
  if (kind == stmt_kind_logical_if) {
    // The END IF is taken from the second flow successor, so the links must still be those of a
    // logical IF when this runs; with fewer than two successors only the IF is changed.
    closer = stmt->flow_succ_count > 1 ? stmt->flow_succs[1] : nullptr;
    stmt->type_of_statement = stmt_kind_block_if;
    if (closer != nullptr) closer->type_of_statement = stmt_kind_end_if;
  } else {
    // For a WHERE the closer is found by position: the header, one body statement, then the
    // statement that becomes the END WHERE.
    closer = stmt->lexical_succ != nullptr ? stmt->lexical_succ->lexical_succ : nullptr;
    if (kind == stmt_kind_where) {
      stmt->type_of_statement = stmt_kind_where_block;
      if (closer != nullptr) closer->type_of_statement = stmt_kind_end_where;
    }
  }
  stmt->stmt_flags |= stmt_flag_restructured;
  if (closer != nullptr) closer->stmt_flags |= stmt_flag_restructured;
}

void stmt_add_to_enclosing_expansion(int32_t symbol, statement_record* stmt) {
  block_record* b = stmt->block;
  // Blocks of expanded routines are left first, so that the scan starts at the first statement of
  // the block around them and can meet BEGIN marks that stand before them.
  while (b != nullptr && (b->block_flags & block_flag_expanded_routine) != 0 && b->block_outer != nullptr)
    b = b->block_outer;
  if (b == nullptr) return;
  int32_t open = 0;
  statement_record* remembered = nullptr;
  // For BEGIN a, BEGIN b, END, stmt the depth goes 1, 2, 1 and a stays remembered; for BEGIN a,
  // END, BEGIN b, stmt the END at depth 1 forgets a, and b is taken.
  for (statement_record* s = b->block_first; s != nullptr && s != stmt; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_begin_expanded_reversible) {
      ++open;
      if (remembered == nullptr) remembered = s;
    } else if (s->type_of_statement == stmt_kind_end_expanded_reversible) {
      if (open == 1) remembered = nullptr;
      --open;
    }
  }
  if (remembered == nullptr) return;
  expression_node* cell = expr_new_node(true);
  cell->type_of_operation = op_list;
  cell->set_left_node(expr_make_symref(symbol, op_ref_list));
  cell->set_right_node(remembered->stmt_expression);
  remembered->stmt_expression = cell;
}

void stmt_drop_clauses(statement_record* stmt, int32_t code1, int32_t code2, int32_t code3) {
  // The cell kept last and the side through which the walk left it (nil: the statement itself).
  expression_node* kept = nullptr;
  bool via_left = false;
  expression_node* c = stmt->stmt_expression;
  // Head nodes are passed through and remembered as the place to relink from. An
  // op_pointer_declarator continues on its left side, so via_left records which link to overwrite.
  // Any other kind of node ends the walk.
  while (c != nullptr) {
    const int32_t op = c->type_of_operation;
    if (op == op_decl_group || op == op_decl_item || op == op_structure_head) {
      kept = c;
      via_left = false;
      c = c->right_node();
    } else if (op == op_pointer_declarator) {
      kept = c;
      via_left = true;
      c = c->left_node();
    } else if (op == op_decl_list) {
      expression_node* next = c->right_node();
      const expression_node* clause = c->left_node();
      const int32_t code = clause != nullptr && clause->type_of_operation == op_clause ? clause->left_value() : 0;
      // The test for op_clause is needed besides the codes: code is 0 for a cell without a clause,
      // and a caller's code of 0 would otherwise match it.
      if (clause != nullptr && clause->type_of_operation == op_clause &&
          (code == code1 || code == code2 || code == code3)) {
        // `kept` does not move after a removal, so a run of matches relinks from one place: with
        // cells 5, 5, 7 and code 5 to drop, the head becomes the second cell, then the third,
        // which stays.
        if (kept == nullptr)
          stmt->stmt_expression = next;
        else if (via_left)
          kept->set_left_node(next);
        else
          kept->set_right_node(next);
        // Detaching the tail keeps the disposal of this cell from reaching the cells after it,
        // which are already linked in again.
        c->right.clear();
        expr_dispose(c);
        stmt->stmt_flags |= stmt_flag_clauses_dropped;
      } else {
        kept = c;
        via_left = false;
      }
      c = next;
    } else {
      break;
    }
  }
}

void if_construct_link_endif(const if_frame* first) {
  // The base is two paths: the end of the IF part, and either the IF's false branch or the end of
  // the ELSE part. Each ELSE IF adds one, so IF, ELSE IF, END IF gives 3: the end of the IF part,
  // the ELSE IF's false branch and the end of the ELSE IF part.
  int32_t n = 2;
  const if_frame* end = nullptr;
  const if_frame* last_else_if = nullptr;
  bool has_else = false;
  for (const if_frame* f = first->next; f != nullptr; f = f->next) {
    if (f->part == 1) {
      ++n;
      last_else_if = f;
    }
    if (f->part == 2) has_else = true;
    if (f->part == 3) end = f;
  }
  if (end == nullptr) return;
  statement_record* e = end->stmt;
  // An END IF that already has n entries is left alone, so running the pass again creates no
  // further null statements for it.
  if (e->flow_pred_count == n) return;
  flow_link_array preds = flow_new_pred_array(n);
  int32_t k = 0;
  if (first->next == end) preds[k++] = first->stmt;
  for (const if_frame* f = first->next; f != nullptr && k < n; f = f->next) {
    if (f->part == 3 && !has_else && last_else_if != nullptr && k < n) {
      // The last ELSE IF's false branch goes straight to the END IF.
      preds[k++] = path_entry(last_else_if->stmt, e, e);
      if (k >= n) break;
    }
    // A frame carries the last executable statement before its part, which ends the preceding
    // part: in IF, ELSE, END IF the ELSE frame yields the end of the IF part and the END IF frame
    // the end of the ELSE part.
    if (f->part >= 1 && f->part <= 3) preds[k++] = path_entry(f->last_executable, f->stmt, e);
  }
  e->flow_pred_count = n;
  e->flow_preds = preds;
}

void stmt_link_if_constructs(statement_record* first, statement_record* last) {
  if (first == nullptr) first = current_unit_globals.first_statement;
  if (last == nullptr) last = current_unit_globals.last_statement;
  if (first == nullptr) return;
  Lqqmrk();
  const int32_t slots = current_unit_globals.statement_count + 2;
  if_frame** heads = nullptr;
  if_frame** tails = nullptr;
  heap_allocate(heads, static_cast<std::uint32_t>(sizeof(if_frame*)) * static_cast<std::uint32_t>(slots));
  heap_allocate(tails, static_cast<std::uint32_t>(sizeof(if_frame*)) * static_cast<std::uint32_t>(slots));
  int32_t depth = 0;
  statement_record* last_executable = nullptr;
  // The frame reads last_executable when it is made, so it has to be made before s itself is
  // recorded there.
  auto frame = [&](int32_t part, statement_record* s) {
    if_frame* f = nullptr;
    heap_allocate(f, sizeof(if_frame));
    *f = if_frame{part, nullptr, s, last_executable};
    return f;
  };
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (kind == stmt_kind_block_if && depth + 1 < slots) {
      ++depth;
      heads[depth] = tails[depth] = frame(0, s);
      last_executable = s;
    } else if ((kind == stmt_kind_else_if || kind == stmt_kind_else) && depth > 0) {
      if_frame* f = frame(kind == stmt_kind_else_if ? 1 : 2, s);
      tails[depth]->next = f;
      tails[depth] = f;
      last_executable = s;
    } else if (kind == stmt_kind_end_if && depth >= 1) {
      if_frame* f = frame(3, s);
      tails[depth]->next = f;
      tails[depth] = f;
      // An inner construct meets its END IF first and is linked before the one around it. New null
      // statements go in before parts already passed or before s itself, so the walk onward from s
      // does not meet them.
      if_construct_link_endif(heads[depth]);
      --depth;
    } else if (kind < stmt_kind_first_nonexecutable) {
      last_executable = s;
    }
    if (s == last) break;
  }
  heap_release();
}

}  // namespace lor
