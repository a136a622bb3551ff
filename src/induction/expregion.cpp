// Expregion: the copies in expanded-routine regions (see the header).
#include "induction/expregion.hpp"

#include <deque>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// One matching bit is enough to exclude a symbol.
constexpr std::uint32_t excluded_flags = 0x1901280;

// One copy of an open region inside DO loops.
struct copy_record {
  copy_record* next = nullptr;
  int32_t symbol = 0;
  bool defined = false;
  // The code tests just whether this list is empty: its first entry marks the moment the
  // loop-local property was given.
  std::vector<const expression_node*> references;  // met while not yet defined
  std::vector<block_record*> loops;                // the enclosing DO loops, innermost first
};

// The records are linked through raw pointers (next, head, saved), so they live in a deque, whose
// emplace_back leaves earlier elements where they are; a vector would move them as it grows.
struct expregion_state {
  std::deque<copy_record> records;
  copy_record* head = nullptr;         // the region list, newest first
  std::vector<copy_record*> saved;     // the region stack: the heads at each open begin
};
expregion_state st;

bool assertions() { return switch_block.assertions_on != 0; }

// The newest record wins: when an inner region lists the same symbol again, its record hides the
// outer one until that region closes.
copy_record* find(int32_t symbol) {
  for (copy_record* r = st.head; r != nullptr; r = r->next)
    if (r->symbol == symbol) return r;
  return nullptr;
}

// The range test comes first, so that sym_fetch is given just numbers from 1 to sym_count().
bool reference_excluded(const expression_node* n) {
  const int32_t s = n->right_value();
  return s < 1 || s > sym_count() || expregion_symbol_excluded(sym_fetch(s));
}

}  // namespace

void expregion_copy_scan() {
  st = expregion_state{};
  expregion_walk_statements();
  // The state is dropped again because its records hold raw pointers to nodes and blocks of the
  // unit just scanned.
  st = expregion_state{};
}

// Statements are taken in lexical order, and that order decides whether a copy is referenced
// before it is defined; control flow is not followed.
void expregion_walk_statements() {
  st.head = nullptr;
  st.saved.clear();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_begin_expanded || k == stmt_kind_begin_expanded_reversible)
      expregion_open_region(s);
    else if (k == stmt_kind_end_expanded || k == stmt_kind_end_expanded_reversible)
      expregion_close_region(s);
    else
      expregion_walk_expression(s, s->stmt_expression, false);
  }
}

void expregion_open_region(statement_record* begin) {
  // The head is saved even for a region outside any loop, which makes no records; otherwise its
  // end statement would pop the head that belongs to an outer region.
  st.saved.push_back(st.head);
  if (expregion_count_enclosing_loops(begin) == 0) return;
  std::vector<block_record*> loops;
  for (block_record* b = begin->block; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_wrapped_loop) loops.push_back(b);
  // A cell without a usable reference is passed over and the chain goes on; it ends at a null or
  // at a cell whose operator has no right operand.
  for (const expression_node* c = begin->stmt_expression; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
    const expression_node* ref = op_has_left(c->type_of_operation) ? c->left_node() : nullptr;
    if (ref == nullptr || !op_is_reference(ref->type_of_operation)) continue;
    const int32_t s = ref->right_value();
    if (s < 1 || s > sym_count()) continue;
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class != sym_class_variable || expregion_symbol_excluded(r)) continue;
    st.records.emplace_back();
    copy_record* x = &st.records.back();
    x->symbol = s;
    x->loops = loops;
    if (assertions())
      for (block_record* loop : loops) assertdb_add_property(s, assertdb_prop_belongs_to_loop, loop);
    x->next = st.head;
    st.head = x;
  }
}

void expregion_close_region(statement_record* /*end*/) {
  // An end with no open region (a malformed expansion) is passed over.
  if (st.saved.empty()) return;
  // Putting back the old head hides the records made since the begin; they stay in the deque until
  // the state is reset.
  st.head = st.saved.back();
  st.saved.pop_back();
}

int32_t expregion_count_enclosing_loops(const statement_record* stmt) {
  int32_t n = 0;
  for (const block_record* b = stmt != nullptr ? stmt->block : nullptr; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_wrapped_loop) ++n;
  return n;
}

bool expregion_symbol_excluded(const symbol_record* symbol) {
  return (symbol->flags & excluded_flags) != 0 || symbol->type == type_pointer || symbol->type == type_address;
}

void expregion_walk_expression(statement_record* stmt, expression_node* node, bool defining) {
  struct item {
    expression_node* node;
    bool defining;
  };
  std::vector<item> work;
  if (node != nullptr) work.push_back({node, defining});
  while (!work.empty()) {
    const item it = work.back();
    work.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    // The position decides, not the reference operator: an op_ref_def outside a defining position
    // is still noted as a reference.
    if (op == op_ref_use || op == op_ref_def || op == op_ref_read) {
      if (reference_excluded(n)) continue;
      if (it.defining)
        expregion_note_definition(n);
      else
        expregion_note_reference(n);
      continue;
    }
    expression_node* l = op_has_left(op) ? n->left_node() : nullptr;
    expression_node* r = op_has_right(op) ? n->right_node() : nullptr;
    // The stack takes the second walk first: the left operand after the right one here.
    if (op == op_do_index || op == op_assign_to) {
      work.push_back({r, false});
      work.push_back({l, true});
    } else {
      work.push_back({l, false});
      work.push_back({r, false});
    }
  }
  (void)stmt;
}

void expregion_note_definition(const expression_node* reference) {
  copy_record* r = find(reference->right_value());
  // Later definitions change nothing. For a copy in two nested loops that was referenced first,
  // the property is cleared at both loops; a copy defined first never got it, so there is nothing
  // to clear.
  if (r == nullptr || r->defined) return;
  r->defined = true;
  if (!r->references.empty() && assertions())
    for (block_record* loop : r->loops) assertdb_clear_property(r->symbol, assertdb_prop_loop_local, loop, 1);
}

void expregion_note_reference(expression_node* reference) {
  copy_record* r = find(reference->right_value());
  if (r == nullptr || r->defined) return;
  // The property is given once, at the first reference, for each loop around the region; further
  // references just join the list. Once the copy is defined, references are ignored.
  if (r->references.empty() && assertions())
    for (block_record* loop : r->loops) assertdb_add_property(r->symbol, assertdb_prop_loop_local, loop);
  r->references.push_back(reference);
}

void expregion_module_reset() { st = expregion_state{}; }

}  // namespace lor
