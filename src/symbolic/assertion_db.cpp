// The assertion database: records per (symbol, block) on two chains, entries with shared
// expressions, levels of two sparse maps, and the walks over them.
#include "symbolic/assertion_db.hpp"

#include <vector>

#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// Both the size of the array allocated at module init and the bound checked before each write to
// it, so a longer expression cannot write past the array.
constexpr int32_t distinct_symbol_limit = 20;

// All state of the database. `current` points at the level whose two maps the functions below work
// on, and that level object belongs to the caller unless it is `base`, so it has to stay alive
// while it is current.
struct assertdb_state {
  bool initialised = false;
  typed_registry<assertdb_toplevel_expr_record> toplevel_records;
  typed_registry<assertdb_list_record> list_records;
  typed_registry<assertdb_record> records;
  pool_id symbol_pool = nullptr;
  int32_t* distinct_symbols = nullptr;  // the distinct-symbol list of the expression being entered
  int32_t distinct_count = 0;
  // Counts pushed scopes. The number goes into the map names, so successive levels get different
  // names.
  int32_t level_counter = 0;
  assertdb_level base;
  assertdb_level* current = nullptr;
  // Union of the property bits entered in the current level. Deleting facts or clearing bits does
  // not narrow it, so a clear bit means no fact here has that property, while a set bit may be
  // left over from a fact since removed.
  std::uint32_t global_mask = 0;
  expression_node* scratch_pair = nullptr;   // reference .LT. reference
  expression_node* scratch_const = nullptr;  // reference .LT. 0
};
assertdb_state st;

bool is_symref(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}
bool is_relation(int32_t op) { return op_is_relational(op); }
// The relation with its operands swapped; 0 for a code outside 18..23.
int32_t reversed(int32_t r) {
  // This swaps operands, it does not negate: `5 .LE. n` says the same as `n .GE. 5`, so le becomes
  // ge, whereas its negation would be gt. Equality and inequality are symmetric and map to
  // themselves.
  switch (r) {
    case op_lt: return op_gt;
    case op_le: return op_ge;
    case op_eq: return op_eq;
    case op_ne: return op_ne;
    case op_gt: return op_lt;
    case op_ge: return op_le;
    default: return op_none;
  }
}

sparse_assoc_type* symbol_map() { return st.current != nullptr ? st.current->symbol_map : nullptr; }
sparse_assoc_type* block_map() { return st.current != nullptr ? st.current->block_map : nullptr; }
// The gate tested before the maps are touched. It fails before module init and also after a scope
// is popped, because popping leaves `current` on a level whose map pointers are null.
bool usable() { return st.initialised && symbol_map() != nullptr && block_map() != nullptr; }

// --- Symbols. ---

struct symbol_facts {
  bool strict = false;          // an integer scalar variable, or a named constant with its value
  bool named_constant = false;
  bool valid = false;           // a symbol number the table holds (or 0)
};

// Sorts a symbol number into the three facts that `enterable`, `walkable` and
// `named_constant_value` combine. A number outside 0 to `sym_count()` leaves all three false.
symbol_facts classify(int32_t s) {
  symbol_facts f;
  // Symbol 0 is answered before the table is consulted. It counts as strict and not as a named
  // constant, so it can be entered and walked like an integer variable.
  if (s == 0) {
    f.strict = true;
    f.valid = true;
    return f;
  }
  if (s < 0 || s > sym_count()) return f;
  const symbol_record* r = sym_fetch(s);
  f.valid = true;
  // Either sign is enough: a known value or the constant class. A symbol of the constant class
  // without a known value is therefore a named constant that is not strict, so it can neither be
  // entered nor replaced by a number.
  f.named_constant = (r->flags & flag_value_known) != 0 || r->symbol_class == sym_class_constant;
  const bool integer_scalar = r->shape == shape_scalar && type_is_integer(r->type);
  // A named constant whose value is not known cannot stand for a value.
  f.strict = integer_scalar && (f.named_constant ? (r->flags & flag_value_known) != 0
                                                 : r->symbol_class == sym_class_variable);
  return f;
}

// Relations and expressions are entered only for these.
bool enterable(int32_t s) {
  const symbol_facts f = classify(s);
  return f.strict && !f.named_constant;
}
// Property bits and walks by symbol need a symbol that is no named constant.
bool walkable(int32_t s) {
  // Weaker than `enterable`: the type and shape are not looked at, so a real variable or an array
  // can carry property bits although it cannot take part in a stored relation.
  const symbol_facts f = classify(s);
  return f.valid && !f.named_constant;
}
bool named_constant_value(int32_t s, int32_t& value) {
  // Leaves `value` untouched when it returns false. Strict and named constant together imply that
  // the value is known, which makes reading it meaningful.
  const symbol_facts f = classify(s);
  if (!f.strict || !f.named_constant) return false;
  value = sym_fetch(s)->value;
  return true;
}

// Maps the nil block, which stands for the top level, to key 0. Records are compared by this key,
// not by their block pointer.
int32_t block_key_of(const block_record* b) { return b == nullptr ? 0 : block_ptr_to_num(b, true); }

// --- Map heads. ---

assertdb_record* symbol_head(int32_t s) {
  return reinterpret_cast<assertdb_record*>(sparse_assoc_find_or_default(s, symbol_map()));
}
assertdb_record* block_head(int32_t key) {
  return reinterpret_cast<assertdb_record*>(sparse_assoc_find_or_default(key, block_map()));
}
void set_head(sparse_assoc_type* map, int32_t key, assertdb_record* head) {
  // The old pair is removed first and a nil head is not added back, so a key is present in the map
  // just while its chain has a record. `assertdb_has_symbol` and the slot walks rely on that.
  sparse_assoc_remove(key, map);
  if (head != nullptr) sparse_assoc_add(key, map, reinterpret_cast<std::intptr_t>(head));
}

// --- Records and entries. ---

assertdb_list_record* new_entry(int32_t kind, int32_t owner) {
  assertdb_list_record* e = st.list_records.take();
  *e = assertdb_list_record{};
  e->kind = kind;
  e->owner = owner;
  return e;
}

void release_toplevel(assertdb_toplevel_expr_record* top) {
  if (top == nullptr) return;
  // The expression is disposed only on the step from 1 to 0. With three entries sharing it, the
  // first two releases merely count down 3, 2, 1 and the third frees the tree and its record.
  const bool was_positive = top->reference_count > 0;
  --top->reference_count;
  if (was_positive && top->reference_count == 0) {
    expr_dispose(top->expression);
    st.toplevel_records.free(top);
  }
}

void free_entry(assertdb_list_record* e) {
  // Pair and constant relations keep their operands as plain numbers in the entry, so they hold no
  // share of an expression to give back.
  if (e->kind == assertdb_kind_expression || e->kind == assertdb_kind_property || e->kind == assertdb_kind_value)
    release_toplevel(e->expression);
  st.list_records.free(e);
}

void free_record(assertdb_record* r) {
  for (assertdb_list_record* e = r->entries; e != nullptr;) {
    // The successor is read before the entry goes back to the registry. The record must already be
    // unlinked from both chains, since nothing here repairs them.
    assertdb_list_record* next = e->next;
    free_entry(e);
    e = next;
  }
  st.records.free(r);
}

assertdb_record* find_record(int32_t s, int32_t key) {
  for (assertdb_record* r = symbol_head(s); r != nullptr; r = r->next_of_symbol)
    if (r->block_key == key) return r;
  return nullptr;
}

assertdb_record* find_or_add_record(int32_t s, block_record* block) {
  // Each (symbol, block) pair has at most one record, which is why the whole symbol chain is
  // searched before a new one is taken.
  const int32_t key = block_key_of(block);
  assertdb_record* head = symbol_head(s);
  for (assertdb_record* r = head; r != nullptr; r = r->next_of_symbol)
    if (r->block_key == key) return r;
  assertdb_record* r = st.records.take();
  *r = assertdb_record{};
  r->symbol = s;
  r->block_key = key;
  r->block = block;
  // New records go to the front of the symbol chain, so that chain is in reverse order of
  // creation, unlike the block chain.
  r->next_of_symbol = head;
  set_head(symbol_map(), s, r);
  // The block chain stays in ascending symbol order.
  assertdb_record* first = block_head(key);
  if (first == nullptr || first->symbol >= s) {
    r->next_of_block = first;
    set_head(block_map(), key, r);
  } else {
    // Stops at the last record with a smaller symbol. Inserting symbol 8 into 3, 7, 9 stops at 7,
    // since 9 is not below 8, and gives 3, 7, 8, 9.
    assertdb_record* after = first;
    while (after->next_of_block != nullptr && after->next_of_block->symbol < s) after = after->next_of_block;
    r->next_of_block = after->next_of_block;
    after->next_of_block = r;
  }
  return r;
}

void push_entry(assertdb_record* r, assertdb_list_record* e) {
  // Entries go in at the front, so a walk meets the newest first, and an entry pushed during a
  // walk of the same record lies behind the walk's position.
  e->next = r->entries;
  r->entries = e;
}

// The record's predecessor in its symbol chain and in its block chain (nil for a chain head).
// They are searched from the map heads: a walk's own previous record may have been deleted by
// the removal of dependents since it was passed.
assertdb_record* symbol_chain_pred(const assertdb_record* r) {
  assertdb_record* p = symbol_head(r->symbol);
  if (p == r) return nullptr;
  while (p != nullptr && p->next_of_symbol != r) p = p->next_of_symbol;
  return p;
}
assertdb_record* block_chain_pred(const assertdb_record* r) {
  assertdb_record* p = block_head(r->block_key);
  if (p == r) return nullptr;
  while (p != nullptr && p->next_of_block != r) p = p->next_of_block;
  return p;
}

void unlink_from_symbol_chain(assertdb_record* r) {
  // A head is referenced from the map and not from another record, so removing it means storing
  // its successor there. If it was the last record, the successor is nil and the key disappears.
  if (symbol_head(r->symbol) == r) {
    set_head(symbol_map(), r->symbol, r->next_of_symbol);
  } else if (assertdb_record* prev = symbol_chain_pred(r)) {
    prev->next_of_symbol = r->next_of_symbol;
  }
}

void unlink_from_block_chain(assertdb_record* r) {
  // Same scheme as for the symbol chain. A record is on both chains, so both unlink steps are
  // needed before it is freed, unless the whole chain is being discarded.
  if (block_head(r->block_key) == r) {
    set_head(block_map(), r->block_key, r->next_of_block);
  } else if (assertdb_record* prev = block_chain_pred(r)) {
    prev->next_of_block = r->next_of_block;
  }
}

// --- Expressions. ---

// The symbols of the references of the tree, left operand before right, in order of meeting.
template <class F> void for_each_reference(expression_node* tree, F&& visit) {
  if (tree == nullptr) return;
  // An explicit stack replaces recursion. The right operand is pushed first so that the left one
  // is popped first: `a .LT. b + c` is visited as a, b, c. The visitor may rewrite the symbol
  // number of the node it is given.
  expr_walk_stack<expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) visit(n);
    if (op_has_right(op) && n->right.node() != nullptr) stack.push(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) stack.push(n->left.node());
  }
}

bool in_distinct_list(int32_t s) {
  for (int32_t i = 0; i < st.distinct_count; ++i)
    if (st.distinct_symbols[i] == s) return true;
  return false;
}

void make_scratch_nodes() {
  // The first `ref` becomes part of the pair node and the other three operands are copies or new
  // nodes, so the two trees share nothing and can be refilled and disposed independently.
  expression_node* ref = expr_make_symref_typed(0, op_ref_use, 14, shape_scalar);
  st.scratch_pair = expr_make_op(ref, op_lt, expr_copy(ref));
  st.scratch_const = expr_make_op(expr_copy(ref), op_lt, expr_make_int_constant(0));
}

// The value of an entry as a relation or expression (kinds 2 and 3 through the scratch nodes).
expression_node* entry_expression(const assertdb_list_record* e) {
  // For pair and constant entries the result is a shared scratch tree that the next call for the
  // same kind overwrites. A caller that wants to keep it must copy it, as `copy_of_current` does,
  // and must not dispose it. For the other kinds the result is the stored tree itself.
  switch (e->kind) {
    case assertdb_kind_expression:
    case assertdb_kind_property:
    case assertdb_kind_value:
      return e->expression != nullptr ? e->expression->expression : nullptr;
    case assertdb_kind_pair:
      if (st.scratch_pair == nullptr) make_scratch_nodes();
      st.scratch_pair->type_of_operation = e->relation;
      st.scratch_pair->left.node()->set_right_value(e->first_symbol);
      st.scratch_pair->right.node()->set_right_value(e->second);
      return st.scratch_pair;
    case assertdb_kind_constant:
      if (st.scratch_const == nullptr) make_scratch_nodes();
      st.scratch_const->type_of_operation = e->relation;
      st.scratch_const->left.node()->set_right_value(e->first_symbol);
      // A constant node keeps its number in the left operand word, whereas a reference keeps its
      // symbol in the right one, hence the different setter.
      st.scratch_const->right.node()->set_left_value(e->second);
      return st.scratch_const;
    default:
      return nullptr;
  }
}

// --- Walks. ---

bool entry_counts(const assertdb_iterator& it, const assertdb_record* r, const assertdb_list_record* e) {
  const int32_t k = e->kind;
  if ((it.flags & assertdb_walk_skip_relations) != 0 && k >= assertdb_kind_expression && k <= assertdb_kind_constant) return false;
  if ((it.flags & assertdb_walk_skip_properties) != 0 && k == assertdb_kind_property) return false;
  if ((it.flags & assertdb_walk_skip_values) != 0 && k == assertdb_kind_value) return false;
  // A relation or expression is filed under each symbol it mentions but names one owner. Walks
  // that go by block take just the copy in the owner's record, so `a .LT. b` is met once there,
  // under a. Walks by symbol see every copy.
  if ((it.mode == assertdb_mode_block || it.mode == assertdb_mode_level_blocks) && e->owner != r->symbol) return false;
  return true;
}

bool records_only(const assertdb_iterator& it) { return (it.flags & assertdb_walk_records_only) != 0; }

// Whether a record's block is the top level or lies on the parent chain of the key block.
bool seen_from(const assertdb_record* r, const block_record* key) {
  // With a nil key the loop does not run, so only top-level records are seen. Otherwise facts are
  // inherited from outside in: one recorded at an enclosing block is visible from a nested block,
  // but not the reverse.
  if (r->block == nullptr) return true;
  for (const block_record* b = key; b != nullptr; b = b->block_outer)
    if (b == r->block) return true;
  return false;
}

sparse_assoc_type* slot_map(const assertdb_iterator& it) { return it.mode == assertdb_mode_level_blocks ? block_map() : symbol_map(); }

// The head of the next occupied slot's chain in modes 4 and 5; nil when the keys are used up.
assertdb_record* next_slot_chain(assertdb_iterator& it) {
  sparse_assoc_type* map = slot_map(it);
  if (map == nullptr) return nullptr;
  // `remaining_keys` starts as the number of keys in the map, so the scan can stop after the last
  // occupied slot instead of running through the rest of the table.
  while (it.remaining_keys > 0) {
    ++it.slot;
    if (it.slot >= map->size) break;
    const sparse_assoc_slot& s = map->table[it.slot];
    if (s.home == sparse_assoc_empty_home) continue;
    --it.remaining_keys;
    if (s.value != 0) return reinterpret_cast<assertdb_record*>(s.value);
  }
  it.remaining_keys = 0;
  return nullptr;
}

assertdb_record* chain_next(const assertdb_iterator& it, const assertdb_record* r) {
  return it.mode == assertdb_mode_block || it.mode == assertdb_mode_level_blocks ? r->next_of_block : r->next_of_symbol;
}

// Moves from `candidate` (with `prev` before it in its chain) to the first record the mode
// accepts; at a chain's end, modes 4 and 5 go on with the next slot.
void settle_record(assertdb_iterator& it, assertdb_record* candidate, assertdb_record* prev) {
  for (;;) {
    // Only the symbol-chain mode filters by visibility; plain symbol mode passes records of every
    // block.
    while (candidate != nullptr && it.mode == assertdb_mode_symbol_chain && !seen_from(candidate, it.block_key)) {
      prev = candidate;
      candidate = candidate->next_of_symbol;
    }
    if (candidate != nullptr || (it.mode != assertdb_mode_level_blocks && it.mode != assertdb_mode_level_symbols)) break;
    candidate = next_slot_chain(it);
    prev = nullptr;
    if (candidate == nullptr) break;
  }
  it.record = candidate;
  it.prev_record = prev;
  // A newly settled record has no current entry yet. Entry walks choose one through
  // `settle_on_entries`, while record walks leave it nil.
  it.entry = nullptr;
  it.prev_entry = nullptr;
}

void advance_record(assertdb_iterator& it) {
  // After a deletion the successor was saved in `resume`, and `record` holds the predecessor,
  // which may be nil. This test therefore has to come before the nil test below, or deleting a
  // chain's head would end the walk.
  if (it.resumed) {
    it.resumed = false;
    settle_record(it, it.resume, it.record);
    it.resume = nullptr;
    return;
  }
  if (it.record == nullptr) return;
  // This mode addresses a single (symbol, block) record, so there is nothing after it, even if the
  // chain goes on.
  if (it.mode == assertdb_mode_record) {
    settle_record(it, nullptr, nullptr);
    return;
  }
  settle_record(it, chain_next(it, it.record), it.record);
}

// From the entry `from` on (with `prev` before it), the first entry that counts in this record;
// false when the record has none left.
bool settle_entry(assertdb_iterator& it, assertdb_list_record* from, assertdb_list_record* prev) {
  // `prev` follows the raw entry list, including entries that do not count, because it is what an
  // unlink must patch.
  for (assertdb_list_record* e = from; e != nullptr; prev = e, e = e->next) {
    if (entry_counts(it, it.record, e)) {
      it.entry = e;
      it.prev_entry = prev;
      return true;
    }
  }
  it.entry = nullptr;
  it.prev_entry = nullptr;
  return false;
}

// Goes on to the first record (from the current one) with an entry that counts.
bool settle_on_entries(assertdb_iterator& it) {
  // Returns true at the end of the walk, the opposite sense of `settle_entry`, matching what
  // `assertdb_first` and `assertdb_next` report to their callers.
  while (it.record != nullptr) {
    if (settle_entry(it, it.record->entries, nullptr)) return false;
    advance_record(it);
  }
  return true;
}

void start_walk(assertdb_iterator& it) {
  switch (it.mode) {
    case assertdb_mode_record: {
      assertdb_record* prev = nullptr;
      assertdb_record* r = symbol_head(it.symbol_key);
      const int32_t key = block_key_of(it.block_key);
      // The predecessor is tracked during the search so that the iterator starts with a correct
      // `prev_record`.
      while (r != nullptr && r->block_key != key) {
        prev = r;
        r = r->next_of_symbol;
      }
      settle_record(it, r, prev);
      break;
    }
    case assertdb_mode_symbol_chain:
    case assertdb_mode_symbol:
      settle_record(it, symbol_head(it.symbol_key), nullptr);
      break;
    case assertdb_mode_block:
      settle_record(it, block_head(block_key_of(it.block_key)), nullptr);
      break;
    case assertdb_mode_level_blocks:
    case assertdb_mode_level_symbols:
      it.remaining_keys = slot_map(it)->count;
      // `next_slot_chain` advances before it reads, so starting at -1 makes slot 0 the first one
      // examined. Settling on a nil candidate then fetches the first chain.
      it.slot = -1;
      settle_record(it, nullptr, nullptr);
      break;
    default:
      settle_record(it, nullptr, nullptr);
      break;
  }
}

// Deletes the iterator's current record; the walk goes on with the record after it.
void delete_current_record(assertdb_iterator& it) {
  assertdb_record* r = it.record;
  // The successor must be read while the record is still linked. Deleting 7 from the block chain
  // 3, 7, 9 leaves `record` at 3 and `resume` at 9, and the next advance settles on 9.
  assertdb_record* resume = it.mode == assertdb_mode_record ? nullptr : chain_next(it, r);
  // The predecessor belongs to the chain this walk follows. Walks by level do not get here, since
  // `assertdb_delete_current` refuses them.
  assertdb_record* prev = it.mode == assertdb_mode_block ? block_chain_pred(r) : symbol_chain_pred(r);
  unlink_from_symbol_chain(r);
  unlink_from_block_chain(r);
  free_record(r);
  it.record = prev;
  it.prev_record = nullptr;
  it.entry = nullptr;
  it.prev_entry = nullptr;
  it.resume = resume;
  it.resumed = true;
}

// Deletes the entries of record (t, block) that are copies of the entry.
void delete_copies(int32_t t, block_record* block, const assertdb_list_record* entry) {
  assertdb_iterator it;
  // Walks the one record of `t` at this block, using the iterator so that a record emptied by the
  // deletions is removed as well.
  for (bool end = assertdb_first(it, assertdb_mode_record, t, block, 0); !end; end = assertdb_next(it)) {
    const assertdb_list_record* e = it.entry;
    bool copy = false;
    switch (entry->kind) {
      case assertdb_kind_expression:
      case assertdb_kind_value:
      case assertdb_kind_property:
        // Entries made from one expression share its top-level record, so comparing that pointer
        // finds the copies without comparing trees. An equal expression entered separately is not
        // a copy.
        copy = e->kind == entry->kind && e->expression == entry->expression;
        break;
      case assertdb_kind_pair:
        copy = e->kind == assertdb_kind_pair && e->owner == entry->owner && e->first_symbol == entry->first_symbol &&
               e->relation == entry->relation && e->second == entry->second;
        break;
      // A relation with a constant mentions one symbol and is filed once, so it has no copies
      // elsewhere.
      default:
        break;
    }
    // False keeps the deletion from looking for dependents again, which would recurse between the
    // records.
    if (copy) assertdb_delete_current(it, false);
  }
}

// Enters a copy of an entry's value at the block, as the copying operations do.
struct fact_copy {
  int32_t kind = 0;
  expression_node* value = nullptr;  // a copy, handed over on entering
  std::uint32_t props = 0;
  int32_t value_word = 0;
  block_record* block = nullptr;
};

fact_copy copy_of_current(const assertdb_iterator& it) {
  fact_copy f;
  f.kind = it.entry->kind;
  // Copying the tree detaches the fact from both the scratch nodes and the shared expression, so
  // it stays valid while other facts are entered or another level is made current.
  f.value = expr_copy(entry_expression(it.entry));
  f.props = it.entry->props;
  f.value_word = it.entry->value_word;
  f.block = it.record->block;
  return f;
}

}  // namespace

// --- Entering facts. ---

void assertdb_add_const_relation(int32_t symbol, int32_t relation, int32_t constant, block_record* block) {
  // No search for an equal relation is made: asserting the same fact twice gives two entries.
  if (!usable() || !is_relation(relation) || !enterable(symbol)) return;
  assertdb_record* r = find_or_add_record(symbol, block);
  assertdb_list_record* e = new_entry(assertdb_kind_constant, symbol);
  e->first_symbol = symbol;
  e->relation = relation;
  e->second = constant;
  push_entry(r, e);
}

void assertdb_add_pair_relation(int32_t a, int32_t relation, int32_t b, block_record* block) {
  // A symbol related to itself is not stored. Such a pair can arise by substitution, for example
  // when `a .LT. b` is copied with a replaced by b.
  if (!usable() || a == b || !is_relation(relation)) return;
  const symbol_facts fa = classify(a);
  const symbol_facts fb = classify(b);
  if (!fa.strict || !fb.strict || (fa.named_constant && fb.named_constant)) return;
  int32_t k = 0;
  // A named constant is replaced by its number. If a stands for 5, then `a .LT. b` is filed as `b
  // .GT. 5`, with the relation swapped because b moves to the left. Two named constants were
  // already rejected above, so the other operand can be entered.
  if (named_constant_value(a, k)) {
    assertdb_add_const_relation(b, reversed(relation), k, block);
    return;
  }
  if (named_constant_value(b, k)) {
    assertdb_add_const_relation(a, relation, k, block);
    return;
  }
  // Both symbols get an entry, and both entries keep a as owner and first operand. The record of b
  // thus still reads `a .LT. b`, and a walk by block reports the relation once.
  for (int32_t s : {a, b}) {
    assertdb_list_record* e = new_entry(assertdb_kind_pair, a);
    e->first_symbol = a;
    e->relation = relation;
    e->second = b;
    push_entry(find_or_add_record(s, block), e);
  }
}

void assertdb_add_expression(expression_node* expression, block_record* block, int32_t from, int32_t to,
                             std::uint32_t props, int32_t value, bool value_flag) {
  // Takes over the expression: it ends up shared by the new entries or is disposed here, so the
  // caller must not use it afterwards.
  if (expression == nullptr) return;
  if (!usable()) {
    expr_dispose(expression);
    return;
  }
  st.distinct_count = 0;
  assertdb_toplevel_expr_record* top = st.toplevel_records.take();
  *top = assertdb_toplevel_expr_record{};
  top->expression = expression;
  // The value flag outranks property bits. A call with both gives a value entry, and its bits are
  // dropped.
  const int32_t kind = value_flag ? assertdb_kind_value : props != 0 ? assertdb_kind_property : assertdb_kind_expression;
  int32_t owner = 0;
  for_each_reference(expression, [&](expression_node* ref) {
    int32_t s = ref->right_value();
    // Tested on the symbol as written, before substitution, so a reference that cannot be entered
    // stays in the tree without being filed or replaced.
    if (!enterable(s)) return;
    // Substitution comes before the duplicate test so that every occurrence is rewritten, not just
    // the first. In `i + i .LT. n` with i replaced by j, the second reference also becomes j and
    // is then recognised as already filed.
    if (from > 0 && s == from) {
      ref->set_right_value(to);
      s = to;
    }
    if (in_distinct_list(s)) return;
    // The first symbol filed, after substitution, owns all copies; block walks report the
    // expression in that symbol's record.
    if (owner == 0) owner = s;
    assertdb_record* r = find_or_add_record(s, block);
    assertdb_list_record* e = new_entry(kind, owner);
    e->expression = top;
    e->props = kind == assertdb_kind_property ? props : 0;
    e->value_word = kind == assertdb_kind_value ? value : 0;
    // One count for each entry holds the shared expression; `release_toplevel` takes them back one
    // by one as the entries are freed.
    ++top->reference_count;
    push_entry(r, e);
    if (st.distinct_count < distinct_symbol_limit) st.distinct_symbols[st.distinct_count++] = s;
  });
  // No reference could be entered, for instance in an expression made only of literals, so nothing
  // would ever release the tree later.
  if (top->reference_count == 0) {
    expr_dispose(top->expression);
    st.toplevel_records.free(top);
    return;
  }
  if (kind == assertdb_kind_property) st.global_mask |= props;
}

void assertdb_assert_relation(expression_node* expression, block_record* block, int32_t from, int32_t to) {
  if (expression == nullptr) return;
  const int32_t op = expression->type_of_operation;
  // Tested first because an interval on the right needs the value kind; treated as an ordinary
  // relation it would lose that kind.
  if (assertdb_is_range_equality(expression)) {
    assertdb_add_equality_value(expression, block, 0, from, to);
    return;
  }
  const auto substituted = [&](const expression_node* ref) {
    const int32_t s = ref->right_value();
    return from > 0 && s == from ? to : s;
  };
  if (is_relation(op) && op_has_left(op) && op_has_right(op)) {
    const expression_node* left = expression->left.node();
    const expression_node* right = expression->right.node();
    // The compact forms need a reference on the left. `n .LT. 5` becomes a constant relation, but
    // `5 .LT. n` with a literal 5 falls through and is kept as a general expression.
    if (is_symref(left) && right != nullptr) {
      const int32_t a = substituted(left);
      if (is_symref(right)) {
        assertdb_add_pair_relation(a, op, substituted(right), block);
        // The numbers have been taken out of the tree, so it is disposed here even if the relation
        // was rejected as not enterable.
        expr_dispose(expression);
        return;
      }
      if (right->type_of_operation == op_constant) {
        assertdb_add_const_relation(a, op, right->left_value(), block);
        expr_dispose(expression);
        return;
      }
    }
  }
  assertdb_add_expression(expression, block, from, to, 0, 0, false);
}

void assertdb_add_equality_value(expression_node* expression, block_record* block, int32_t value, int32_t from,
                                 int32_t to) {
  if (expression == nullptr) return;
  const int32_t op = expression->type_of_operation;
  if (op != op_eq && op != op_ne) return;
  assertdb_add_expression(expression, block, from, to, 0, value, true);
}

void assertdb_add_property(int32_t symbol, std::uint32_t props, block_record* block) {
  if (!usable() || props == 0 || !walkable(symbol)) return;
  // Bits of a plain symbol are merged into its record instead of forming an entry, so repeating
  // the call changes nothing. Bits of a larger expression are kept in entries.
  find_or_add_record(symbol, block)->props |= props;
  st.global_mask |= props;
}

void assertdb_add_expr_property(expression_node* expression, std::uint32_t props, block_record* block,
                                int32_t from, int32_t to) {
  if (expression == nullptr || props == 0) return;
  if (is_symref(expression)) {
    int32_t s = expression->right_value();
    // Here the substitution is done on the number, as the node is about to be disposed and no tree
    // is stored.
    if (from > 0 && s == from) s = to;
    assertdb_add_property(s, props, block);
    expr_dispose(expression);
    return;
  }
  assertdb_add_expression(expression, block, from, to, props, 0, false);
}

// --- Walks. ---

bool assertdb_first(assertdb_iterator& it, int32_t mode, int32_t symbol_key, block_record* block_key, int32_t flags) {
  it = assertdb_iterator{};
  it.mode = mode;
  it.flags = flags;
  it.symbol_key = symbol_key;
  it.block_key = block_key;
  if (!usable() || mode < assertdb_mode_record || mode > assertdb_mode_level_symbols) return true;
  // The modes up to plain symbol mode look up a symbol key, so it must be valid and no named
  // constant. The block and level modes ignore the key.
  if (mode <= assertdb_mode_symbol && !walkable(symbol_key)) return true;
  start_walk(it);
  if (records_only(it)) return it.record == nullptr;
  return settle_on_entries(it);
}

bool assertdb_first_with_property(assertdb_iterator& it, int32_t mode, int32_t symbol_key, block_record* block_key,
                                  std::uint32_t bits, bool any) {
  if (usable() && (mode == assertdb_mode_record || mode == assertdb_mode_symbol_chain) && walkable(symbol_key)) {
    const assertdb_record* head = symbol_head(symbol_key);
    // Shortcut for a symbol with exactly one record: if that record lacks the bits, the search is
    // over without checking blocks. For bits 6, a record with 2 passes when `any` is set and fails
    // otherwise.
    if (head != nullptr && head->next_of_symbol == nullptr) {
      const bool has = any ? (head->props & bits) != 0 : (head->props & bits) == bits;
      if (!has) {
        it = assertdb_iterator{};
        return true;
      }
    }
  }
  // The walk itself does not filter by the bits, so the caller still has to test the properties of
  // each record it is given.
  return assertdb_first(it, mode, symbol_key, block_key, assertdb_walk_records_only);
}

bool assertdb_next(assertdb_iterator& it) {
  if (!usable()) return true;
  if (records_only(it)) {
    advance_record(it);
    return it.record == nullptr;
  }
  // After a deletion `record` is the predecessor, already visited or nil, so the walk has to go to
  // the saved successor instead of reading more entries here.
  if (it.resumed) {
    advance_record(it);
    return settle_on_entries(it);
  }
  if (it.record == nullptr) return true;
  // A nil entry within a record means that its first counting entry was deleted, so the scan
  // starts again from the list head.
  const bool more = it.entry != nullptr ? settle_entry(it, it.entry->next, it.entry)
                                        : settle_entry(it, it.record->entries, nullptr);
  if (more) return false;
  advance_record(it);
  return settle_on_entries(it);
}

expression_node* assertdb_entry_value(const assertdb_iterator& it, std::uint32_t& bits, int32_t mask) {
  bits = 0;
  if (it.entry == nullptr || records_only(it)) return nullptr;
  const int32_t k = it.entry->kind;
  // Bit k of the mask admits kind k: a mask of 6 admits kinds 1 and 2, and a mask of 0 admits
  // none.
  if (k < 1 || k > 5 || (mask & (1 << k)) == 0) return nullptr;
  if (k == assertdb_kind_property) bits = it.entry->props;
  return entry_expression(it.entry);
}

void assertdb_record_props(const assertdb_iterator& it, int32_t& symbol, block_record*& block, std::uint32_t& props) {
  symbol = 0;
  block = nullptr;
  props = 0;
  if (it.record == nullptr) return;
  symbol = it.record->symbol;
  block = it.record->block;
  props = it.record->props;
}

int32_t assertdb_kind5_value(const assertdb_iterator& it) {
  return it.entry != nullptr && it.entry->kind == assertdb_kind_value ? it.entry->value_word : 0;
}

int32_t assertdb_current_kind(const assertdb_iterator& it) {
  return it.entry != nullptr && !records_only(it) ? it.entry->kind : assertdb_kind_none;
}

void assertdb_set_record_props(assertdb_iterator& it, std::uint32_t props) {
  if (it.record == nullptr) return;
  // Replaces the record's bits instead of merging them; the level mask can only grow here.
  it.record->props = props;
  st.global_mask |= props;
}

void assertdb_delete_current(assertdb_iterator& it, bool with_dependents) {
  // Walks over a whole level are refused because deleting a record may remove and re-add map keys
  // while such a walk counts slots. A record just deleted leaves `resumed` set, which keeps its
  // predecessor from being deleted by a second call.
  if (!usable() || it.mode == assertdb_mode_level_blocks || it.mode == assertdb_mode_level_symbols || it.record == nullptr || it.resumed) return;
  if (records_only(it)) {
    delete_current_record(it);
    return;
  }
  assertdb_list_record* e = it.entry;
  if (e == nullptr) return;
  assertdb_record* r = it.record;
  // Done before the unlinking, while this entry still holds its share of the expression. Removing
  // the other copies therefore cannot free the tree being read.
  if (with_dependents && e->kind != assertdb_kind_pair && e->kind != assertdb_kind_constant)
    assertdb_remove_dependents(entry_expression(e), r->symbol, r->block, e);
  // Unlink it (the previous-entry word is checked: a walk may have been left anywhere).
  assertdb_list_record* prev = it.prev_entry != nullptr && it.prev_entry->next == e ? it.prev_entry : nullptr;
  if (prev == nullptr && r->entries != e)
    for (assertdb_list_record* p = r->entries; p != nullptr && prev == nullptr; p = p->next)
      if (p->next == e) prev = p;
  if (prev != nullptr)
    prev->next = e->next;
  else
    r->entries = e->next;
  free_entry(e);
  // Stepping back to the predecessor makes `assertdb_next` continue with the entry after the
  // deleted one. With entries e1, e2, e3, deleting e2 leaves the walk at e1, whose successor is
  // now e3.
  it.entry = prev;
  it.prev_entry = nullptr;
  if (prev != nullptr)
    for (assertdb_list_record* p = r->entries; p != nullptr && p != prev; p = p->next)
      if (p->next == prev) it.prev_entry = p;
  // A record with neither entries nor property bits says nothing and is removed. One that still
  // has bits stays.
  if (r->entries == nullptr && r->props == 0) delete_current_record(it);
}

// --- Removing and copying. ---

void assertdb_remove_dependents(const expression_node* expression, int32_t symbol, block_record* block,
                                const assertdb_list_record* entry) {
  if (!usable() || expression == nullptr || entry == nullptr) return;
  // Symbols are gathered once each and before any deletion, so the tree is no longer being read
  // when entries start to go. The given symbol is left out because the caller deals with its
  // record itself.
  std::vector<int32_t> others;
  for_each_reference(const_cast<expression_node*>(expression), [&](expression_node* ref) {
    const int32_t t = ref->right_value();
    if (t == symbol) return;
    for (int32_t o : others)
      if (o == t) return;
    others.push_back(t);
  });
  const assertdb_list_record copy_of_entry = *entry;  // the walks below may refill the scratch nodes
  for (int32_t t : others) delete_copies(t, block, &copy_of_entry);
}

void assertdb_remove_record_with_dependents(int32_t symbol, block_record* block) {
  if (!usable() || !walkable(symbol)) return;
  assertdb_record* r = find_record(symbol, block_key_of(block));
  if (r == nullptr) return;
  // The dependents lie in records of other symbols, so this record's own list does not change
  // during the loop.
  for (assertdb_list_record* e = r->entries; e != nullptr; e = e->next)
    assertdb_remove_dependents(entry_expression(e), symbol, r->block, e);
  unlink_from_symbol_chain(r);
  unlink_from_block_chain(r);
  free_record(r);
}

void assertdb_kill_symbol(int32_t symbol) {
  if (!usable() || !walkable(symbol)) return;
  assertdb_iterator it;
  // Two passes: first the copies under other symbols are removed while this symbol's entries are
  // intact to compare with, then the records themselves are freed.
  for (bool end = assertdb_first(it, assertdb_mode_symbol, symbol, nullptr, 0); !end; end = assertdb_next(it))
    assertdb_remove_dependents(entry_expression(it.entry), symbol, it.record->block, it.entry);
  for (assertdb_record* r = symbol_head(symbol); r != nullptr;) {
    assertdb_record* next = r->next_of_symbol;
    // Only the block chains need repair. The symbol chain is discarded whole, and its map key is
    // removed after the loop.
    unlink_from_block_chain(r);
    free_record(r);
    r = next;
  }
  sparse_assoc_remove(symbol, symbol_map());
}

bool assertdb_has_symbol(int32_t symbol) {
  std::intptr_t value = 0;
  // Tests for the key alone, which is enough because `set_head` drops the key of an empty chain.
  return usable() && walkable(symbol) && sparse_assoc_find(symbol, symbol_map(), value);
}

void assertdb_filed_symbols(std::vector<int32_t>& symbols) {
  if (!usable()) return;
  // Appends to the vector without clearing it. A symbol appears once however many blocks hold
  // facts about it, and the order is that of the map.
  sparse_assoc_type* map = symbol_map();
  const int32_t count = sparse_assoc_iter_start(map);
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    sparse_assoc_iter_next(map, key);
    symbols.push_back(key);
  }
}

void assertdb_clear_property(int32_t symbol, std::uint32_t props, block_record* block, int32_t mode) {
  assertdb_iterator it;
  // Affects bits held by records, not those of property entries. The record stays in place even if
  // it is now empty, and the level mask is not narrowed.
  for (bool end = assertdb_first(it, mode, symbol, block, assertdb_walk_records_only); !end; end = assertdb_next(it))
    if (it.record->props != 0) it.record->props &= ~props;
}

namespace {

// Drops or moves the records of a block (see assertdb_drop_block_assertions and _move_).
void drop_or_move(block_record* block, block_record* target, bool move, bool keep) {
  if (!usable()) return;
  const int32_t key = block_key_of(block);
  // Moving a block's facts onto itself would append to the chain being emptied and then remove its
  // key, so it is ruled out by key.
  if (move && block_key_of(target) == key) return;
  assertdb_record* last_kept = nullptr;
  for (assertdb_record* r = block_head(key); r != nullptr;) {
    assertdb_record* next = r->next_of_block;
    // A record with property bits is kept whole, entries included; keeping drops just the records
    // without bits.
    if (keep && r->props != 0) {
      last_kept = r;
      r = next;
      continue;
    }
    unlink_from_symbol_chain(r);
    if (keep) {
      // The chain is repaired as the loop goes, because kept records remain on it. If nothing has
      // been kept so far, the successor becomes the head, and a nil successor removes the key.
      if (last_kept != nullptr)
        last_kept->next_of_block = next;
      else
        set_head(block_map(), key, next);
      free_record(r);
    } else if (move) {
      // The entries are hung behind those the target record already has, so their order is kept
      // and no expression is copied or counted again.
      assertdb_record* t = find_or_add_record(r->symbol, target);
      assertdb_list_record** tail = &t->entries;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = r->entries;
      t->props |= r->props;
      st.global_mask |= r->props;
      // Just the record itself is returned, as its entries now belong to the target; `free_record`
      // would free them too.
      st.records.free(r);
    } else {
      free_record(r);
    }
    r = next;
  }
  // The freed records were not taken off the block chain one by one, so the key has to go before
  // anyone follows the old head.
  if (!keep) sparse_assoc_remove(key, block_map());
}

// Enters a copied fact at its block.
void enter_copy(fact_copy& f, block_record* block, int32_t from, int32_t to, std::uint32_t props) {
  // Hands `f.value` on to the entering function, so a fact can be entered once only. Relations go
  // through `assertdb_assert_relation` again, since a substitution may turn a pair into a constant
  // relation.
  switch (f.kind) {
    case assertdb_kind_property:
      assertdb_add_expr_property(f.value, props, block, from, to);
      break;
    case assertdb_kind_value:
      assertdb_add_equality_value(f.value, block, f.value_word, from, to);
      break;
    default:
      assertdb_assert_relation(f.value, block, from, to);
      break;
  }
}

}  // namespace

void assertdb_drop_block_assertions(block_record* block, bool keep_props) { drop_or_move(block, nullptr, false, keep_props); }

void assertdb_move_block_assertions(block_record* block, block_record* target) { drop_or_move(block, target, true, false); }

void assertdb_copy_symbol_assertions(int32_t from, int32_t to, block_record* block) {
  if (!usable() || from == to) return;
  assertdb_iterator it;
  // Covers facts visible from the block, and enters each at the block where it was found, not at
  // the given one. Because `from` is replaced, the chain being walked gets no new records.
  for (bool end = assertdb_first(it, assertdb_mode_symbol_chain, from, block, 0); !end; end = assertdb_next(it)) {
    fact_copy f = copy_of_current(it);
    enter_copy(f, f.block, from, to, f.props);
  }
  // Record bits are not entries, so the walk above does not see them and they need a second one.
  for (bool end = assertdb_first(it, assertdb_mode_symbol_chain, from, block, assertdb_walk_records_only); !end; end = assertdb_next(it))
    if (it.record->props != 0) assertdb_add_property(to, it.record->props, it.record->block);
}

void assertdb_copy_assertions(block_record* from, block_record* to, std::uint32_t mask, bool relations_only) {
  if (!usable() || from == to) return;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, assertdb_mode_block, 0, from, 0); !end; end = assertdb_next(it)) {
    const int32_t kind = it.entry->kind;
    std::uint32_t props = 0;
    if (kind == assertdb_kind_property) {
      if (relations_only) continue;
      // With mask 6, an entry with bits 3 is copied with bits 2 and one with bits 8 is skipped. A
      // nonzero mask also leaves out relations, expressions and values.
      props = mask == 0 ? it.entry->props : it.entry->props & mask;
      if (props == 0) continue;
    } else if (mask != 0) {
      continue;
    }
    fact_copy f = copy_of_current(it);
    enter_copy(f, to, 0, 0, props);
  }
  if (relations_only) return;
  for (bool end = assertdb_first(it, assertdb_mode_block, 0, from, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    const std::uint32_t props = mask == 0 ? it.record->props : it.record->props & mask;
    if (props != 0) assertdb_add_property(it.record->symbol, props, to);
  }
}

void assertdb_clear_all() {
  if (!usable()) return;
  assertdb_iterator it;
  bool end = assertdb_first(it, assertdb_mode_level_blocks, 0, nullptr, assertdb_walk_records_only);
  while (!end) {
    assertdb_record* r = it.record;
    // The walk has to step on before the record is freed, since it reads the link to the next
    // record from it. Each record is on one block chain, so going by blocks frees it exactly once.
    end = assertdb_next(it);
    free_record(r);
  }
  // The symbol chains now point at freed records, so both maps are emptied together and without
  // following them.
  sparse_assoc_clear(symbol_map());
  sparse_assoc_clear(block_map());
  st.global_mask = 0;
}

// --- Levels. ---

void assertdb_push_scope(assertdb_level& level, int32_t symbol_keys, int32_t block_keys) {
  if (!st.initialised) return;
  ++st.level_counter;
  char name[sparse_assoc_name_length + 1] = "s_assertdb_000000000";
  int32_t n = st.level_counter;
  for (int32_t i = sparse_assoc_name_length - 1; i >= sparse_assoc_name_length - 9; --i) {
    // Writes the counter as nine digits from the right, so 12 becomes 000000012. The remainder of
    // a negative number is not positive in C++, hence the sign change.
    const int32_t digit = n % 10;
    name[i] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    n /= 10;
  }
  level = assertdb_level{};
  sparse_assoc_create(level.symbol_map, cs(name, sparse_assoc_name_length), symbol_keys, 0, true, 0);
  name[0] = 'b';
  sparse_assoc_create(level.block_map, cs(name, sparse_assoc_name_length), block_keys, 0, true, 0);
  assertdb_set_scope(level);
}

void assertdb_pop_scope(assertdb_level& level) {
  if (!st.initialised) return;
  // The level is made current because clearing works on the current one. It stays current with
  // null maps, so the database does nothing until another scope is set, and the level object must
  // live until then because `assertdb_set_scope` still writes its mask.
  assertdb_set_scope(level);
  assertdb_clear_all();
  sparse_assoc_destroy(level.symbol_map);
  sparse_assoc_destroy(level.block_map);
  level.symbol_map = nullptr;
  level.block_map = nullptr;
}

void assertdb_set_scope(assertdb_level& level) {
  // The mask of the old level is saved before the new one is loaded. This order also makes setting
  // the level that is already current harmless.
  if (st.current != nullptr) st.current->saved_mask = st.global_mask;
  st.global_mask = level.saved_mask;
  st.current = &level;
}

bool assertdb_is_current_scope(const assertdb_level& level) {
  return st.current != nullptr && st.current->symbol_map == level.symbol_map;
}

void assertdb_merge_scope(assertdb_level& from, assertdb_level& to) {
  if (!st.initialised) return;
  assertdb_set_scope(from);
  if (!usable()) return;
  std::vector<fact_copy> facts;
  struct bits_of {
    int32_t symbol;
    block_record* block;
    std::uint32_t props;
  };
  std::vector<bits_of> bits;
  assertdb_iterator it;
  // Facts are collected first because just one level can be read or written at a time. The source
  // keeps its own facts, as these are copies.
  for (bool end = assertdb_first(it, assertdb_mode_level_blocks, 0, nullptr, 0); !end; end = assertdb_next(it)) facts.push_back(copy_of_current(it));
  for (bool end = assertdb_first(it, assertdb_mode_level_blocks, 0, nullptr, assertdb_walk_records_only); !end; end = assertdb_next(it))
    if (it.record->props != 0) bits.push_back({it.record->symbol, it.record->block, it.record->props});
  const std::uint32_t from_mask = st.global_mask;
  assertdb_set_scope(to);
  for (fact_copy& f : facts) enter_copy(f, f.block, 0, 0, f.props);
  for (const bits_of& b : bits) assertdb_add_property(b.symbol, b.props, b.block);
  // Carries over the whole source mask, including bits left from removed facts; the mask may be
  // too wide but not too narrow.
  st.global_mask |= from_mask;
  // Ends with the source level current, whichever was current before, and this also saves the
  // widened mask into the target.
  assertdb_set_scope(from);
}

assertdb_level& assertdb_base_level() { return st.base; }
assertdb_level* assertdb_current_level() { return st.current; }
std::uint32_t assertdb_global_mask() { return st.global_mask; }

bool assertdb_is_range_equality(const expression_node* expression) {
  if (expression == nullptr) return false;
  const int32_t op = expression->type_of_operation;
  if (op != op_eq && op != op_ne) return false;
  // Only the right operand is examined, so an interval on the left does not count.
  const expression_node* right = expression->right.node();
  return right != nullptr && right->type_of_operation == op_interval;
}

// --- Module and unit life. ---

void assertdb_module_init() {
  st = assertdb_state{};
  // Must be set before the scope is pushed, since `assertdb_push_scope` returns at once otherwise
  // and `current` would stay nil.
  st.initialised = true;
  st.toplevel_records.register_type(cs("assertdb_toplevel_expr_records"), 100);
  st.list_records.register_type(cs("assertdb_list_records"), 100);
  st.records.register_type(cs("assertdb_records"), 100);
  st.level_counter = 0;
  assertdb_push_scope(st.base, 100, 20);
  st.symbol_pool = pool_register(cs("assertdb_expr_sym_array"), 4096);
  st.distinct_symbols = pool_new_objects<int32_t>(st.symbol_pool, distinct_symbol_limit);
  st.distinct_count = 0;
}

bool assertdb_set_up() { return st.initialised; }

void assertdb_unit_start() {
  if (!st.initialised) return;
  make_scratch_nodes();
}

void assertdb_unit_end() {
  if (!st.initialised) return;
  // Clears the current level only; facts in other levels are left as they are.
  assertdb_clear_all();
  expr_dispose(st.scratch_pair);
  expr_dispose(st.scratch_const);
}

// With `initialised` false and `current` nil, `usable()` fails until the module is initialised
// again.
void assertdb_module_reset() { st = assertdb_state{}; }

}  // namespace lor
