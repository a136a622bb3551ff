/*
 * Builds a nest in two versions chosen at run time: an IF whose true branch is a copy of the nest
 * as written and whose ELSE branch is the nest itself, rebuilt in its transformed form. The test
 * comes from the question in the loop tree's first entry, and if no test or no copy can be made,
 * the nest stays and its loops lose their vector and concurrent marks. In between, expanded
 * symbols in the copy are replaced by fresh ones and each statement is paired with its copy. The
 * pairs and the symbol map live in module state, so a lookup of a twin answers for the latest
 * creation only.
 */
#include "parallel/two_version.hpp"

#include <unordered_map>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/condsimplify.hpp"
#include "parallel/version_choice.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/question_texts.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// The twins lead from a statement of the nest to its copy, not the other way round. The symbol map
// is indexed by symbol number, with slot 0 unused.
struct two_version_state {
  std::unordered_map<const statement_record*, statement_record*> twins;
  std::vector<int32_t> symbol_map;  // 1..count: 0 not examined, -1 kept, else the replacement
  std::vector<int32_t> replacements;
};
two_version_state st;

constexpr std::uint32_t origloop_marks =
    origloop_flag_partly_vector | origloop_flag_vector | origloop_flag_concurrent | origloop_flag_vector_concurrent;
// The copy takes these bits from the nest and keeps its own value in the others.
constexpr std::uint32_t copy_flags2_mask = 0x1f4004;
constexpr std::uint32_t copy_flags_mask = 0x47;
// The marks that a copied statement keeps. The rest are cleared before it is marked as inserted.
constexpr std::uint32_t copy_marks_kept = 0x24000800;

// Zero and negative numbers fall outside the table, so this test also recognises the end of a
// question list.
bool in_table(int32_t q) { return q >= 1 && q <= questions_table_size; }

template <class F>
void each_block(block_record* top, F&& visit) {
  blocks_walk_tree(top, visit);
}

bool is_loop_head(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence;
}

// The symbol at the base of a subscripted reference (operator 54, through 43 and 54), 0 none.
expression_node* base_term(expression_node* reference) {
  expression_node* n = reference;
  // The step limit ends the descent on a malformed chain, and a reference nested deeper than that
  // counts as having no base.
  for (int32_t steps = 0; n != nullptr && steps < 1000; ++steps) {
    const int32_t op = n->type_of_operation;
    if (op == op_subscript || op == op_member) {
      n = n->left_node();
    } else {
      return op >= op_ref_use && op <= op_ref_read ? n : nullptr;
    }
  }
  return nullptr;
}

// Each symbol is decided once, at the first subscripted reference met, and the verdict is reused
// for the rest of the copy. A replacement needs both the expansion flag and a subscript that uses
// the copy's loop index.
void replace_in_expression(expression_node* root, const block_record* copy) {
  std::vector<expression_node*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    if (op == op_subscript) {
      if (expression_node* base = base_term(n)) {
        const int32_t s = base->right_value();
        // Numbers beyond the map are skipped. With 50 symbols beforehand the map has 51 slots, so
        // a base already changed to symbol 51 is not examined again when an inner subscript of the
        // same reference comes up.
        if (s >= 1 && s < static_cast<int32_t>(st.symbol_map.size())) {
          // The reference stays valid through the call below, which creates a symbol but does not
          // touch the map.
          int32_t& m = st.symbol_map[static_cast<std::size_t>(s)];
          if (m == 0) {
            const symbol_record* r = sym_fetch(s);
            m = (r->flags & flag_expansion) != 0 && two_version_subscripts_mention_block(n, copy) ? two_version_new_symbol_copy(s)
                                                                                            : -1;
            if (m > 0) st.replacements.push_back(m);
          }
          if (m > 0) base->set_right_value(m);
        }
      }
    }
    // The left operand of these loop nodes is not followed, since it can hold a block and not an
    // expression.
    if (op_has_left(op) && n->left_node() != nullptr && !(op >= op_loop_sdi && op <= op_raw_tripcount))
      pending.push_back(n->left_node());
    if (op_has_right(op) && n->right_node() != nullptr) pending.push_back(n->right_node());
  }
}

// The new symbols as temporaries of the copy: a name-only reference in front of the list of the
// nearest start-using statement before the copy and of the first stop-using statement after it.
void declare_replacements(statement_record* first, statement_record* last) {
  if (st.replacements.empty()) return;
  // The two searches are independent, so either statement may be missing, and then only the other
  // list is extended.
  statement_record* start = nullptr;
  for (statement_record* x = first; x != nullptr && start == nullptr; x = x->lexical_pred)
    if (x->type_of_statement == stmt_kind_start_temporaries) start = x;
  statement_record* stop = nullptr;
  for (statement_record* x = last; x != nullptr && stop == nullptr; x = x->lexical_succ)
    if (x->type_of_statement == stmt_kind_stop_temporaries) stop = x;
  for (statement_record* t : {start, stop}) {
    if (t == nullptr) continue;
    // Each symbol goes to the front, so symbols 51 and 52 give 52, 51 and then the old list, in
    // the same order at both statements.
    for (int32_t s : st.replacements)
      t->stmt_expression = expr_make_op(expr_make_symref(s, op_ref_list), op_list, t->stmt_expression);
  }
}

}  // namespace

// Unlinks questions whose use count is 0 by changing the stored links, and returns the first one
// still in use. With 4, 7, 9 and 7 unused, 4 is linked to 9. If none is in use, the result lies
// outside the table.
int32_t two_version_prune_questions(int32_t head) {
  int32_t h = head;
  while (in_table(h) && question_fetch(h)->use_count == 0) h = question_fetch(h)->next;
  // The step limit keeps a list that loops back on itself from holding this walk forever.
  for (int32_t q = h, steps = 0; in_table(q) && steps < questions_table_size; ++steps) {
    question_record* r = question_fetch(q);
    while (in_table(r->next) && question_fetch(r->next)->use_count == 0) r->next = question_fetch(r->next)->next;
    q = r->next;
  }
  return h;
}

// The nearest enclosing box may share its original-loop record with blocks of the nest. That
// record keeps its marks, since clearing them would change the box as well.
void two_version_unmark_loops(block_record* outer) {
  const original_loop_record* shared = nullptr;
  for (const block_record* a = outer->block_outer; a != nullptr; a = a->block_outer)
    if (a->block_kind == block_kind_box) {
      shared = a->orig_loop;
      break;
    }
  each_block(outer, [&](block_record* b) {
    if (b->orig_loop != nullptr && b->orig_loop != shared) b->orig_loop->origloop_flags &= ~origloop_marks;
  });
}

bool two_version_expr_mentions_block(const expression_node* e, const block_record* block) {
  std::vector<const expression_node*> pending;
  if (e != nullptr) pending.push_back(e);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    // Only a loop-index node counts as a mention. The other loop nodes are passed over with all
    // their operands, even when they name the block.
    if (op == op_loop_index) {
      if (n->left_block() == block) return true;
      continue;
    }
    if (op >= op_loop_sdi && op <= op_raw_tripcount) continue;
    if (op_has_left(op) && n->left_node() != nullptr) pending.push_back(n->left_node());
    if (op_has_right(op) && n->right_node() != nullptr) pending.push_back(n->right_node());
  }
  return false;
}

// Follows the left operands from the outermost subscript down to the base and tests the right
// operand at each subscript level. Member steps are passed through untested.
bool two_version_subscripts_mention_block(const expression_node* reference, const block_record* block) {
  for (const expression_node* n = reference; n != nullptr && (n->type_of_operation == op_subscript ||
                                                               n->type_of_operation == op_member);
       n = n->left_node())
    if (n->type_of_operation == op_subscript && two_version_expr_mentions_block(n->right_node(), block)) return true;
  return false;
}

int32_t two_version_new_symbol_copy(int32_t s) {
  // Taken by value, so the old contents stay readable whatever creating a symbol does to the
  // table.
  const symbol_record old = *sym_fetch(s);
  symbol_record* r = sym_new(0, false);
  const int32_t number = r->number;
  const int32_t scope_next = r->scope_next;
  const int32_t level = r->level;
  *r = old;
  // The whole-record assignment overwrote these three, and the new symbol needs its own values
  // back to keep its identity and its place in the scope's list. Everything else, flags included,
  // comes from the old symbol.
  r->number = number;
  r->scope_next = scope_next;
  r->level = level;
  r->name = name_none;
  return number;
}

void two_version_replace_symbols(block_record* copy, int32_t first_symbol_count) {
  // Sized by the symbol count from before the copy, so symbols created later have no slot and are
  // left alone.
  st.symbol_map.assign(static_cast<std::size_t>(first_symbol_count) + 1, 0);
  st.replacements.clear();
  for (statement_record* x = copy->block_first; x != nullptr; x = x->lexical_succ) {
    if (x->type_of_statement < stmt_kind_first_nonexecutable) replace_in_expression(x->stmt_expression, copy);
    if (x == copy->block_last) break;
  }
  declare_replacements(copy->block_first, copy->block_last);
}

// Gives null for a statement that was not copied.
statement_record* two_version_twin(const statement_record* source) {
  auto it = st.twins.find(source);
  return it != st.twins.end() ? it->second : nullptr;
}

void two_version_create_loop(block_record* outer, loop_nest_tree* tree, full_stmt_states& states, block_record*& made) {
  // Set first, so that each early return reports that nothing was made.
  made = nullptr;
  st.twins.clear();
  // 1. The question and its test. A question outside the table, one with a permutation term or
  // one for which no test is built leaves the nest as written.
  int32_t q = tree->entry(1).question;
  // The question's number is the magnitude. A negative sign asks for unused questions to be pruned
  // before the test is built.
  const int32_t magnitude = q < 0 ? -q : q;
  if (!in_table(magnitude) || !questions_can_make_test(magnitude)) {
    two_version_unmark_loops(outer);
    return;
  }
  // 2.
  const bool distinct = switch_block.distinctness_switch != 0 && questions_need_distinctness(magnitude);
  // 6 (built first: without a test nothing is copied).
  if (q < 0) q = two_version_prune_questions(magnitude);
  expression_node* test = questions_runtime_test(magnitude);
  if (test == nullptr) {
    two_version_unmark_loops(outer);
    return;
  }
  // The test is not handed to the algebra's simplifier: over the address comparisons of the
  // distinctness test it turns a sum of a character pointer and a constant into an int, so the
  // comparison would read a truncated address.
  if (test != nullptr && (test->type_of_operation == op_and || test->type_of_operation == op_or))
    test = cond_simplify(test);
  // 3. The copy, the version as written, right before the nest.
  statement_record* head = outer->block_first;
  statement_record* entry = head->flow_pred_count > 0 ? head->flow_preds[0] : nullptr;
  // Must be read before the copying, which may create symbols of its own.
  const int32_t symbols_before = sym_count();
  statement_record* first_copy = nullptr;
  stmt_range_copy(head, outer->block_last, nullptr, head, entry, first_copy, false, true);
  if (first_copy == nullptr) {
    // Nothing has taken over the test yet, so it is disposed of here. On the normal path it goes
    // into the IF.
    expr_dispose(test);
    two_version_unmark_loops(outer);
    return;
  }
  // The nest's header is copied first, so its block is the copy's outermost loop.
  block_record* copy = first_copy->block;
  if (switch_block.assertions_on != 0) assertdb_copy_assertions(outer, copy, 0xFFFFFFFFu, false);
  // 4.
  copy->block_flags2 = (copy->block_flags2 & ~copy_flags2_mask) | (outer->block_flags2 & copy_flags2_mask);
  copy->block_flags = (copy->block_flags & ~copy_flags_mask) | (outer->block_flags & copy_flags_mask);
  if (distinct) {
    // The distinctness mark goes only to the nest, which runs where the test fails. The copy in
    // the other branch does not get it.
    each_block(outer, [](block_record* b) { b->block_flags |= block_flag_distinct_formals; });
    each_block(copy, [](block_record* b) { b->block_flags3 &= ~block_flag3_cdata_testable; });
  }
  // 5.
  two_version_replace_symbols(copy, symbols_before);
  // 8. The pairs: each source statement and its copy (linked through scratch1 by the copy).
  each_block(outer, [](block_record* b) { b->scratch2 = 0; });
  each_block(copy, [](block_record* b) { b->scratch2 = 0; });
  // The copies stand before the head, so this walk meets only statements of the nest. It must run
  // before the IF is built and the nest is rebuilt, while the links from the copying still match.
  for (statement_record* s = head; s != nullptr; s = s->lexical_succ) {
    statement_record* c = reinterpret_cast<statement_record*>(s->scratch1);
    if (c != nullptr) {
      st.twins[s] = c;
      c->stmt_marks = (c->stmt_marks & copy_marks_kept) | stmt_mark_inserted;
      c->aux_word1 = 0;
      c->scratch1 = 0;
      c->item_number = -1;
      if (is_loop_head(s->type_of_statement) && is_loop_head(c->type_of_statement) && s->block != nullptr &&
          c->block != nullptr) {
        // The two blocks point at each other, so the partner can be found from either version.
        s->block->scratch2 = reinterpret_cast<std::intptr_t>(c->block);
        c->block->scratch2 = reinterpret_cast<std::intptr_t>(s->block);
        loop_cloning_add_pair(s, c);
      }
    }
    // Cleared for statements without a copy too, so no pointer stays behind in the scratch field.
    s->scratch1 = 0;
    if (s == outer->block_last) break;
  }
  // 7. IF (test) copy ELSE nest END IF.
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  // The copy and the nest are adjacent and form one range. The copy's last statement marks where
  // the true branch ends.
  stmt_enclose_in_if_else(first_copy, outer->block_last, test, head->line, if_stmt, copy->block_last, end_if);
  outer->block_flags |= block_flag_two_version;
  copy->block_flags |= block_flag_two_version;
  if_stmt->stmt_flags |= stmt_flag_branches_comparable;
  msg_report_stmt(two_version_msg_created, if_stmt);
  // 13. The nest rebuilt in place as the transformed version.
  made = full_rebuild_in_place(outer, tree, states, false);
}

// The twins are keyed by statement address, so they must be dropped before those records are
// reused for something else.
void two_version_module_reset() { st = two_version_state{}; }

}  // namespace lor
