/*
 * Two jobs on subscripts and pointers live here. The first lowers the count of parallel levels of
 * a statement when a loop of its nest drives a subscript that picks a pointer out of an array. The
 * second takes the selected loops from the inside out, folds copy idioms in those without inner
 * blocks, then walks the statements and records pointer accesses and steps in the shared state ar.
 * After the walk each recorded pointer is finished: its dereferences become subscripts, its steps
 * move into the index, and its total advance is added behind the loop. If the walk aborts,
 * finishing still runs, to turn back the subscripts it had opened.
 */
#include "induction/arrayref.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_records.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

using loop_list = std::vector<const block_record*>;

// Gathers the loops whose index nodes occur in x, each once however often it occurs. A subtree
// that is not a valid index expression adds nothing, but loops found beside it stay in the list.
void collect_index_loops(const expression_node* x, loop_list& loops) {
  if (!indexexpr_valid(x)) return;
  const int32_t op = x->type_of_operation;
  if (op == op_loop_sdi || op == op_loop_index) {
    const block_record* loop = x->left_block();
    if (std::find(loops.begin(), loops.end(), loop) == loops.end()) loops.push_back(loop);
    return;
  }
  if (op_has_left(op)) collect_index_loops(x->left_node(), loops);
  if (op_has_right(op)) collect_index_loops(x->right_node(), loops);
}

// The first entry (1..n, innermost subscript first) of those that select a pointer; n + 1 when
// none does. Entries start + 1 .. n are then the subscripts above a pointer.
int32_t select_subscripts(int32_t base, int32_t n) {
  // The type chain is read from the outside in, so it starts at entry n, the first subscript
  // written. For an array of pointers used as a[i][j], entry 1 is j and entry 2 is i: the array
  // level passes at p = 2, the pointer level sets start = 1, and entry 2 (i) is left as the
  // subscript above a pointer. With several pointer levels the last one met wins, which is the
  // lowest entry.
  int32_t start = n + 1;
  int32_t p = n;
  for (const c_type_node* t = ctype_of_symbol(base, false); t != nullptr; t = t->next, --p) {
    if (t->kind == ctype_array) continue;
    if (t->kind == ctype_pointer) {
      start = p;
      continue;
    }
    break;
  }
  return start;
}

// The loops of the pointer subscripts of the reference at a subscript node.
void reference_subscripts(const expression_node* subscript, loop_list& loops) {
  // Descends from the last subscript written to the base symbol, so the indexes come out in the
  // reverse of their written order. Only a reference found at the bottom gives a type to judge
  // them by; any other bottom leaves loops unchanged.
  std::vector<const expression_node*> indexes;  // entry n at position n - 1
  int32_t base = 0;
  for (const expression_node* e = subscript; e != nullptr && base == 0;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      base = e->right_value();
    } else if (op == op_member) {
      e = e->left_node();
    } else if (op == op_deref || op == op_paren) {
      e = e->right_node();
    } else if (op == op_subscript) {
      indexes.push_back(indexexpr_of_subscript(e));
      e = e->left_node();
    } else {
      return;  // a cast, a call ...: the reference settles nothing
    }
  }
  if (base == 0) return;
  const int32_t n = static_cast<int32_t>(indexes.size());
  const int32_t start = select_subscripts(base, n);
  // A type with more pointer levels than there are subscripts drives start below 0, and the clamp
  // then takes all entries from 1. With no pointer in the type start is n + 1, so the loop below
  // does not run.
  const int32_t from = start >= 0 ? start + 1 : 1;
  for (int32_t k = from; k <= n; ++k) collect_index_loops(indexes[static_cast<std::size_t>(k - 1)], loops);
}

// Uses an explicit stack instead of recursion. A subscript node is handed over whole and not
// entered, so references nested in its subscripts are not looked at on their own.
void walk(const expression_node* e, loop_list& loops) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) continue;
    if (op == op_subscript) {
      reference_subscripts(x, loops);
      continue;
    }
    if (op_has_left(op) && x->left_node() != nullptr) pending.push(x->left_node());
    if (op_has_right(op) && x->right_node() != nullptr) pending.push(x->right_node());
  }
}

// Climbs from the statement's own loop record towards the root, with k as the level of the record
// at hand. A collected loop at level 1 costs one level, so 3 becomes 2 and the code stays; a
// collected loop at a deeper level clears the count and makes the statement pending. Records
// marked to be skipped still use up a level, which keeps k in step with the nest.
void resolve_statement(full_stmt_state& s, const order_statement_owner& owner, const loop_list& loops) {
  int32_t k = s.parallel_levels;
  const loop_nest_tree* tree = owner.tree;
  // Until the statement is settled: a pending count never goes below 0.
  for (int32_t e = owner.entry; tree != nullptr && tree->has_entry(e) && k > 0 && s.parallel_levels > 0;) {
    const full_loop_record& r = tree->entry(e);
    if ((r.flags & loop_record_flag_skip) == 0 && std::find(loops.begin(), loops.end(), r.loop) != loops.end()) {
      if (k == 1) {
        if (--s.parallel_levels <= 0) s.code = stmt_state_pending;
      } else {
        s.parallel_levels = 0;
        s.code = stmt_state_pending;
      }
    }
    --k;
    // A record that is its own parent ends the climb, or it would be counted again at the next
    // level.
    if (r.parent == e) break;
    e = r.parent;
  }
}

}  // namespace

// Both ends of the item range are included. Statements whose code is already pending or lower are
// passed over, so this can only lower a result and never raise one.
void arrayref_collect_subscripts(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                 int32_t last) {
  loop_list loops;
  for (int32_t item = first; item <= last; ++item) {
    if (!states.holds(item) || states[item].code <= stmt_state_pending) continue;
    const dependence_item* it = dep_item(item);
    if (it == nullptr || it->item_statement == nullptr) continue;
    loops.clear();
    walk(it->item_statement->stmt_expression, loops);
    if (!loops.empty() && owners.holds(item)) resolve_statement(states[item], owners[item], loops);
  }
}

}  // namespace lor

// --- The normalisation of pointer walks. ---

namespace lor {
namespace {

// Deeper expressions leave their loop as written (the walk recurses over the tree).
constexpr int32_t deepest_walk = 2000;

// One step p = p + c made directly in the loop's block. The notes of one pointer form a chain
// through older, in statement order, and summing that chain gives the advance up to a point in the
// iteration.
struct pointer_note {
  int32_t symbol = 0;
  statement_record* statement = nullptr;
  int32_t step = 0;  // in elements
  int32_t is_step = 0;
  pointer_note* older = nullptr;  // the previous step note of the same pointer
  pointer_note* newer = nullptr;
};

// A dereference waiting for the end of the walk. The node pointers lead into the statement's live
// tree and own nothing, so the tree around them must keep these nodes until finish_pointer has
// rewritten them.
struct access_record {
  expression_node* node = nullptr;         // the dereference (44)
  expression_node* offset_node = nullptr;  // the + or - under it, or nil for a plain *p
  statement_record* statement = nullptr;
  bool is_write = false;
  bool from_subscript = false;  // the walk made this dereference out of p[e]
  pointer_note* step_note = nullptr;  // the pointer's newest step note when recorded
};

// A pointer that has an entry has no plain use: a plain use seen first prevents the entry, and one
// seen later aborts the loop. That is what allows its steps to be taken out of the loop body.
struct pointer_entry {
  int32_t symbol = 0;
  std::vector<access_record> accesses;  // in the order recorded
};

// The state of the loop being rewritten, shared by the whole walk. rewrite_loop sets it up afresh
// for each loop, so nothing carries over from an inner loop to the one around it.
struct arrayref_state {
  block_record* loop = nullptr;
  bool abort = false;
  bool normal = false;
  int32_t index = 0;
  expression_node* limit = nullptr;
  statement_record* current = nullptr;
  int32_t depth = 0;
  std::vector<pointer_entry> entries;          // the newest first when finishing
  // Pointers read, copied or set other than by a dereference or a recorded step. Their accesses
  // become subscripts at once and their steps stay in place.
  std::vector<int32_t> plain_uses;
  // Held by unique_ptr because the older links and the step_note of the accesses keep raw
  // addresses, which must survive the growth of the vector.
  std::vector<std::unique_ptr<pointer_note>> notes;  // every step note, oldest first
};
arrayref_state ar;

// Accepts a literal as well as a symbol whose value is known. A nil expression is false, so a
// caller that lets a missing operand stand for a default has to test for it first.
bool is_constant_of(const expression_node* e, int32_t wanted) {
  int32_t v = 0;
  if (e == nullptr) return false;
  if (e->type_of_operation == op_constant) return e->left_value() == wanted;
  if (op_is_reference(e->type_of_operation) && (sym_fetch(e->right_value())->flags & flag_value_known) != 0)
    return expr_constant_value(e, v, 0) && v == wanted;
  return false;
}

// The result points into ar.entries and holds only until the next entry is added.
pointer_entry* entry_of(int32_t symbol) {
  for (pointer_entry& e : ar.entries)
    if (e.symbol == symbol) return &e;
  return nullptr;
}

bool has_plain_use(int32_t symbol) {
  return std::find(ar.plain_uses.begin(), ar.plain_uses.end(), symbol) != ar.plain_uses.end();
}

void note_plain_use(int32_t symbol) {
  if (!has_plain_use(symbol)) ar.plain_uses.push_back(symbol);
}

// Notes are appended in statement order, so the first match from the back is the pointer's latest
// step; nil means that it has not been stepped so far.
pointer_note* newest_step(int32_t symbol) {
  for (auto it = ar.notes.rbegin(); it != ar.notes.rend(); ++it)
    if ((*it)->symbol == symbol) return it->get();
  return nullptr;
}

void add_step_note(int32_t symbol, int32_t step) {
  auto n = std::make_unique<pointer_note>();
  n->symbol = symbol;
  n->statement = ar.current;
  n->step = step;
  n->is_step = 1;
  // Looked up before the new note is appended; afterwards the search would find the new note and
  // link it to itself.
  n->older = newest_step(symbol);
  if (n->older != nullptr) n->older->newer = n.get();
  ar.notes.push_back(std::move(n));
}

// The pointer may be walked by subscripts: a local variable whose address is not taken, so no
// call and no store through another pointer changes it behind the walk.
bool walkable_pointer(int32_t symbol) {
  // The same test serves for the scalars in a loop limit and for the temporaries of the copy
  // idioms, not for pointers alone.
  const symbol_record* r = sym_fetch(symbol);
  if (r->level == 0 || (r->cflags & (cflag_static | cflag_extern)) != 0) return false;
  if ((r->flags2 & flags2_aliased) != 0 || (r->flags & flag_volatile) != 0) return false;
  return true;
}

// 1 a pointer or array, 0 a pointer to a function (left alone), -1 anything else.
int32_t screen_ctype(const c_type_node* t) {
  if (t == nullptr) return -1;
  if (t->kind == ctype_pointer) return t->next != nullptr && t->next->kind == ctype_function ? 0 : 1;
  return t->kind == ctype_array ? 1 : -1;
}

bool is_integer_type_code(int32_t type) { return type_is_integer(type); }

expression_node* negated(expression_node* e) {
  expression_node* n = expr_make_op(nullptr, op_negate, e);
  return n;
}

// p[e] from a dereference node in place: with an offset node its operands, else p[0].
void deref_to_subscript(expression_node* node, expression_node* offset) {
  // Rewrites at once, without an entry, so the steps of the pointer are not touched. *(p + i)
  // becomes p[i], *(p - i) becomes p[-i] and *p becomes p[0]. An operand that is neither pointer
  // nor array aborts the whole loop, while a pointer to a function just keeps its dereference.
  const expression_node* operand = node->right_node();
  const int32_t verdict = screen_ctype(ctype_of_expression_shared(operand));
  if (verdict < 0) {
    ar.abort = true;
    return;
  }
  if (verdict == 0) return;
  node->type_of_operation = op_subscript;
  if (offset != nullptr) {
    expression_node* left = offset->left_node();
    expression_node* right = offset->right_node();
    if (offset->type_of_operation == op_subtract) right = negated(right);
    // The operands live on under the subscript, so they are detached before their old parent is
    // freed.
    offset->set_left_node(nullptr);
    offset->set_right_node(nullptr);
    expr_free_node(offset);
    node->set_left_node(left);
    node->set_right_node(right);
  } else {
    // The operand has to move to the left before the zero takes its place on the right.
    node->set_left_node(node->right_node());
    node->set_right_node(expr_make_int_constant(0));
  }
}

// Decides the fate of a dereference of a symbol. A pointer with an entry gets one more access; one
// with a plain use, or one that is not walkable, is turned into a subscript here, which also gives
// p[e] back its form after walk_subscript opened it. Otherwise the first access makes the entry,
// provided the type is a pointer or array.
void note_access(expression_node* node, expression_node* offset, int32_t symbol, bool write, bool from_subscript) {
  if (pointer_entry* e = entry_of(symbol)) {
    e->accesses.push_back({node, offset, ar.current, write, from_subscript, newest_step(symbol)});
    return;
  }
  if (has_plain_use(symbol) || !walkable_pointer(symbol)) {
    deref_to_subscript(node, offset);
    return;
  }
  const int32_t verdict = screen_ctype(ctype_of_symbol(symbol, true));
  if (verdict == 0) return;
  if (verdict < 0) {
    ar.abort = true;
    return;
  }
  pointer_entry e;
  e.symbol = symbol;
  // The step note matters only in a normal loop, where access_index adds the steps made before the
  // access. With counters, the counter already holds them at that point.
  e.accesses.push_back({node, offset, ar.current, write, from_subscript, ar.normal ? newest_step(symbol) : nullptr});
  ar.entries.push_back(std::move(e));
}

}  // namespace

namespace {
bool step_form(int32_t v, const expression_node* e, bool& contains, int32_t& constant, int32_t depth);
}

// Reads e as v + constant when contains comes back true, and as a plain constant when it is false.
// For v = p, the value p + 3 - 1 gives contains true and constant 2. The outputs mean something
// only when the result is true.
bool arrayref_linear_form(int32_t v, const expression_node* e, bool& contains, int32_t& constant) {
  return step_form(v, e, contains, constant, 0);
}

namespace {

// v may occur once and with a plus sign: -v, v + v, 5 - v and v * 2 are all refused. Other symbols
// count only when their value is known, and operations not listed, casts among them, end the
// attempt.
bool step_form(int32_t v, const expression_node* e, bool& contains, int32_t& constant, int32_t depth) {
  contains = false;
  constant = 0;
  // Deeper forms are not taken (the walk recurses over the tree).
  if (e == nullptr || depth > deepest_walk) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t s = e->right_value();
    if (s == v) return contains = true;
    const symbol_record* r = sym_fetch(s);
    if ((r->flags & flag_value_known) == 0) return false;
    constant = r->value;
    return true;
  }
  bool lc = false, rc = false;
  int32_t lk = 0, rk = 0;
  switch (op) {
    case op_unary_plus:
    case op_paren:
      return step_form(v, e->right_node(), contains, constant, depth + 1);
    case op_negate:
      if (!step_form(v, e->right_node(), rc, rk, depth + 1) || rc) return false;
      // Negated as unsigned, so the lowest 32-bit value wraps to itself instead of overflowing a
      // signed type.
      constant = static_cast<int32_t>(0u - static_cast<uint32_t>(rk));
      return true;
    case op_add:
    case op_subtract:
    case op_multiply: {
      if (!step_form(v, e->left_node(), lc, lk, depth + 1) || !step_form(v, e->right_node(), rc, rk, depth + 1))
        return false;
      // Two 32-bit operands cannot overflow a 64-bit sum, difference or product, so the range test
      // below sees the true value. 2000000000 + 2000000000 gives 4000000000 and is refused.
      const int64_t a = lk, b = rk;
      int64_t c = 0;
      if (op == op_add) {
        if (lc && rc) return false;
        c = a + b;
        contains = lc || rc;
      } else if (op == op_subtract) {
        if (rc) return false;
        c = a - b;
        contains = lc;
      } else {
        if (lc || rc) return false;
        c = a * b;
      }
      if (c < INT32_MIN || c > INT32_MAX) return false;
      constant = static_cast<int32_t>(c);
      return true;
    }
    case op_constant:
      if (!is_integer_type_code(e->type)) return false;
      constant = e->left_value();
      return true;
    default:
      return false;
  }
}

void walk_expr(expr_word* slot, bool write, bool from_subscript);

void walk_node(expression_node* e, bool write) {
  const int32_t op = e->type_of_operation;
  if (op_has_left(op) && e->left.node() != nullptr) walk_expr(e->left_slot(), write, false);
  if (!ar.abort && op_has_right(op) && e->right.node() != nullptr) walk_expr(e->right_slot(), write, false);
}

// (p + a) - b becomes p + (a - b) when p is a pointer; the chain's top otherwise stays.
void regroup_offset(expr_word* slot) {
  // Brings the offsets together so that the pointer is alone on the left, where walk_deref looks
  // for the base. For ((p + a) - b) + c the chain holds the nodes of c, b and a in that order, and
  // the result is p + ((a - b) + c). A right operand that is not an integer leaves everything as
  // it was.
  expression_node* top = slot->node();
  std::vector<expression_node*> chain;
  for (expression_node* x = top; x->type_of_operation == op_add || x->type_of_operation == op_subtract;
       x = x->left_node()) {
    if (x->right_node() == nullptr || !is_integer_type_code(x->right_node()->type)) return;
    chain.push_back(x);
  }
  if (chain.size() < 2) return;
  expression_node* bottom = chain.back();
  const c_type_node* t = ctype_of_expression_shared(bottom->left_node());
  // The lowest node must be an addition: from (p - a) - b, putting a in the place of p would give
  // a - b and lose its minus sign.
  if (t == nullptr || t->kind != ctype_pointer || bottom->type_of_operation != op_add) return;
  // bottom = p + a; above it the rest of the chain over (p + a). The rest takes a in p's place.
  expression_node* p = bottom->left_node();
  expression_node* above = chain[chain.size() - 2];
  above->set_left_node(bottom->right_node());
  bottom->set_right_node(top);
  bottom->set_left_node(p);
  slot->set_node(bottom);
  // The nodes moved to the right held addresses and now hold integer offsets, so the types are
  // worked out again.
  expr_retype_tree(bottom, false, 0, true);
}

// Sorts the operand after taking off its parentheses. A bare reference or a base with an offset
// goes to note_access. A sum without a base reference is walked but stays a dereference, and any
// other operand is walked and then written as operand[0].
void walk_deref(expr_word* slot, bool write, bool from_subscript) {
  expression_node* e = slot->node();
  while (e->right.node() != nullptr && e->right_node()->type_of_operation == op_paren) {
    expression_node* paren = e->right_node();
    e->set_right_node(paren->right_node());
    paren->set_right_node(nullptr);
    expr_free_node(paren);
  }
  expression_node* operand = e->right_node();
  if (operand == nullptr) return;
  const int32_t op = operand->type_of_operation;
  if (op_is_reference(op)) {
    note_access(e, nullptr, operand->right_value(), write, from_subscript);
    return;
  }
  if (op == op_add || op == op_subtract) {
    regroup_offset(e->right_slot());
    operand = e->right_node();
    const expression_node* base = expr_base_reference_node(operand->left_node());
    if (base == nullptr) {
      walk_expr(e->right_slot(), false, false);
      return;
    }
    // The offset is walked too, also under a plain base: a stepped pointer read there must be
    // rewritten with the others.
    if (operand->left_node() != base) walk_expr(operand->left_slot(), false, false);
    if (!ar.abort) walk_expr(operand->right_slot(), false, false);
    if (ar.abort) return;
    // Recorded after the offset has been walked. If this is the first access and the offset itself
    // uses p bare, p then has a plain use and the access becomes a subscript at once; recorded
    // before, the same offset would abort the loop.
    note_access(e, operand, base->right_value(), write, from_subscript);
    return;
  }
  walk_expr(e->right_slot(), false, false);
  if (!ar.abort) deref_to_subscript(e, nullptr);
}

// p[e] becomes *(p + e) (p[0] becomes *p), walked with the from-subscript mark.
void walk_subscript(expr_word* slot, bool write) {
  // Opens a pointer subscript so that p[e] and *(p + e) are collected in one form. Subscripts on
  // top of a dereference or another subscript, and those that do not index a pointer, keep their
  // form and only have their operands walked.
  expression_node* e = slot->node();
  const int32_t left_op = e->left_node() != nullptr ? e->left_node()->type_of_operation : op_none;
  if (left_op == op_deref || left_op == op_subscript || !expr_is_pointer_subscript(e)) {
    walk_expr(e->left_slot(), write, false);
    if (!ar.abort) walk_expr(e->right_slot(), false, false);
    return;
  }
  if (is_constant_of(e->right_node(), 0)) {
    expression_node* zero = e->right_node();
    expression_node* p = e->left_node();
    expr_dispose(zero);
    e->type_of_operation = op_deref;
    e->left.clear();
    e->set_right_node(p);
    walk_expr(slot, write, true);
    return;
  }
  // The old subscript node becomes the addition and a new dereference goes on top of it. When the
  // base is neither a member nor a reference, the simplifier may fold the result back into a
  // subscript; if that one has a plain reference as its base it is opened in a second round,
  // otherwise its operands are walked and it stays.
  for (int32_t round = 0; round < 2; ++round) {
    const int32_t base_op = e->left_node()->type_of_operation;
    expression_node* deref = expr_new_node(true);
    deref->type_of_operation = op_deref;
    deref->type = e->type;
    deref->shape = e->shape;
    e->type_of_operation = op_add;
    e->type = 5;
    e->shape = expr_shape_array;
    deref->set_right_node(e);
    slot->set_node(deref);
    if (base_op == op_member || op_is_reference(base_op)) break;
    expression_node* before = deref;
    simplify_expr(before, 0, 0x7ffff);
    slot->set_node(before);
    if (before->type_of_operation != op_subscript) break;
    e = before;
    const int32_t new_left = e->left_node() != nullptr ? e->left_node()->type_of_operation : op_none;
    if (new_left < op_ref_use || new_left > op_ref_read) {
      walk_expr(e->left_slot(), write, false);
      if (!ar.abort) walk_expr(e->right_slot(), false, false);
      return;
    }
  }
  // The mark records that the source had a subscript here, so that an abort can restore it while
  // leaving written dereferences alone.
  walk_expr(slot, write, true);
}

// Picks out the steps p = p + c before the general walk. The right side of a step is not walked,
// as the read of p in it would count as a plain use. Any other assignment to a pointer is noted as
// a plain use, and the walk of its target then aborts the loop if the pointer has an entry.
void walk_assignment(expr_word* slot) {
  expression_node* e = slot->node();
  const expression_node* target = e->left_node();
  if (target != nullptr && target->type_of_operation == op_ref_def) {
    const int32_t symbol = target->right_value();
    if (sym_fetch(symbol)->shape == shape_array) {
      bool contains = false;
      int32_t constant = 0;
      if (arrayref_linear_form(symbol, e->right_node(), contains, constant) && contains) {
        // A step directly in the loop's block is counted once per iteration. One in an inner block
        // may run any number of times, so it cannot be summed: it aborts the loop when p already
        // has an entry and otherwise counts as a plain use.
        if (ar.current->block == ar.loop) {
          add_step_note(symbol, constant);
        } else if (entry_of(symbol) != nullptr) {
          ar.abort = true;
        } else {
          note_plain_use(symbol);
        }
        return;
      }
      note_plain_use(symbol);
    }
  }
  walk_expr(e->left_slot(), true, false);
  if (!ar.abort) walk_expr(e->right_slot(), false, false);
}

// Takes a slot rather than a node because a subscript may be replaced by a new node. Once abort is
// set each further call returns at once, leaving the tree linked and half converted for
// finish_pointer to restore.
void walk_expr(expr_word* slot, bool write, bool from_subscript) {
  expression_node* e = slot->node();
  if (e == nullptr || ar.abort) return;
  if (++ar.depth > deepest_walk) {
    ar.abort = true;
    --ar.depth;
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t symbol = e->right_value();
    // A bare use of a pointer that has recorded accesses, such as q = p after x = *p, needs the
    // stepped value, which p would no longer hold inside the loop. If the bare use comes first, it
    // is p that is left with its steps.
    if (symbol > 0 && sym_fetch(symbol)->shape == shape_array) {
      if (entry_of(symbol) != nullptr)
        ar.abort = true;
      else
        note_plain_use(symbol);
    }
  } else if (op == op_deref) {
    walk_deref(slot, write, from_subscript);
  } else if (op == op_subscript) {
    walk_subscript(slot, write);
  } else if (op == op_assign) {
    walk_assignment(slot);
  } else {
    walk_node(e, write);
  }
  --ar.depth;
}

// The sum of the steps of a step note's chain (the steps made earlier in the iteration).
int64_t earlier_steps(const pointer_note* n) {
  // Includes the note passed in. With steps of 1 and then 2, the newest note gives 3, the full
  // step S of an iteration; an access between the two gives 1, and one before both has no note and
  // gives 0.
  int64_t s = 0;
  for (; n != nullptr; n = n->older) s += static_cast<int64_t>(n->step) * n->is_step;
  return s;
}

expression_node* constant_like(int64_t v) { return expr_make_int_constant(static_cast<int32_t>(v)); }

// The index of an access: offset x S + earlier steps in a normal stepped loop, else the offset.
expression_node* access_index(const access_record& a, const expression_node* offset, bool stepped, int64_t total) {
  // With S = 3 and one earlier step of 1, the index is i * 3 + 1. A counter is used as it stands,
  // because it is raised where the steps were. The offset is copied for each access, as each tree
  // needs nodes of its own.
  if (offset == nullptr) return nullptr;
  expression_node* x = expr_copy(offset);
  if (ar.normal && stepped) {
    if (total != 1) x = expr_make_op(x, op_multiply, constant_like(total));
    const int64_t before = earlier_steps(a.step_note);
    if (before != 0) x = expr_make_op(x, op_add, constant_like(before));
  }
  return x;
}

// Gives each recorded access its final form. Without steps the index is nil and *(p + e) simply
// becomes p[e]. In an undo only the accesses that came from subscripts are changed, so
// dereferences written as such stay.
void rewrite_accesses(pointer_entry& e, const expression_node* offset, bool undo, bool stepped, int64_t total) {
  for (access_record& a : e.accesses) {
    if (undo && !a.from_subscript) continue;
    expression_node* node = a.node;
    node->type_of_operation = op_subscript;
    expression_node* index = access_index(a, offset, stepped, total);
    if (a.offset_node != nullptr) {
      expression_node* o = a.offset_node;
      expression_node* left = o->left_node();
      expression_node* right = o->right_node();
      if (o->type_of_operation == op_subtract) right = negated(right);
      o->set_left_node(nullptr);
      o->set_right_node(nullptr);
      expr_free_node(o);
      node->set_left_node(left);
      if (index != nullptr) {
        right = expr_make_op(index, op_add, right);
        simplify_expr(right, 0, 0x7ffff);
      }
      node->set_right_node(right);
    } else {
      node->set_left_node(node->right_node());
      if (index != nullptr) {
        simplify_expr(index, 0, 0x7ffff);
        node->set_right_node(index);
      } else {
        node->set_right_node(expr_make_int_constant(0));
      }
    }
    // The base reference of a written element is marked as a definition, whatever kind it had
    // under the dereference.
    if (a.is_write) {
      expression_node* base = expr_base_reference_node(node);
      if (base != nullptr) base->type_of_operation = op_ref_def;
    }
  }
}

// The counter that stands for the pointer's advance in a loop that is not normal.
int32_t new_counter(const statement_record* do_stmt) {
  // The loop index serves only as a pattern for the type and is disposed of again. The counter is
  // set to 0 ahead of the loop, so a loop that runs no iteration adds 0 to the pointer. An index
  // above 0 is needed here, and rewrite_loop ensures it by aborting without one.
  expression_node* like = expr_make_symref(ar.index, op_ref_use);
  const int32_t counter = sym_new_temp_like(like, true);
  expr_dispose(like);
  symbol_record* r = sym_fetch(counter);
  r->flags |= flag_generated;
  sym_put(r);
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment,
              expr_make_op(expr_make_symref(counter, op_ref_def), op_assign, expr_make_int_constant(0)),
              do_stmt->line, 0, const_cast<statement_record*>(do_stmt), nullptr, false, nullptr, nullptr);
  return counter;
}

// Works only on pointers with an entry; a pointer that was stepped but never dereferenced keeps
// its steps. In a stepped loop p stays at its starting value throughout the body, and one
// assignment behind the loop brings it to the value the steps would have given.
void finish_pointer(pointer_entry& e, bool undo) {
  pointer_note* newest = newest_step(e.symbol);
  expression_node* offset = nullptr;
  const bool stepped = !undo && newest != nullptr;
  const int64_t total = stepped ? earlier_steps(newest) : 0;
  if (stepped) {
    block_record* loop = ar.loop;
    statement_record* do_stmt = loop->block_first;
    expression_node* advance = nullptr;
    if (ar.normal) {
      // max(limit + 1, 0) x S: a loop that runs no iteration leaves the pointer alone.
      for (pointer_note* n = newest; n != nullptr;) {
        pointer_note* older = n->older;
        delete_statement(n->statement);
        n = older;
      }
      // With limit 9 and S = 2 the loop runs 10 times and p moves on by 20; with limit -1 the
      // maximum is 0 and p stays.
      expression_node* trips = expr_make_op(expr_copy(ar.limit), op_add, expr_make_int_constant(1));
      expression_node* args =
          expr_make_op(trips, op_list, expr_make_op(expr_make_int_constant(0), op_list, nullptr));
      expression_node* count = expr_make_call(intrinsic_max, args, false);
      count->type = trips->type;
      count->shape = expr_shape_scalar;
      advance = total != 1 ? expr_make_op(count, op_multiply, constant_like(total)) : count;
      offset = expr_make_symref(ar.index, op_ref_use);
    } else {
      const int32_t counter = new_counter(do_stmt);
      // Each step p = p + c becomes counter = counter + c in the same place, so the counter equals
      // the distance p would have moved at every point of the body.
      for (pointer_note* n = newest; n != nullptr; n = n->older) {
        expr_dispose(n->statement->stmt_expression);
        n->statement->stmt_expression =
            expr_make_op(expr_make_symref(counter, op_ref_def), op_assign,
                         expr_make_op(expr_make_symref(counter, op_ref_use), op_add, constant_like(n->step)));
      }
      advance = expr_make_symref(counter, op_ref_use);
      offset = expr_make_symref(counter, op_ref_use);
    }
    simplify_expr(advance, 0, 0x7ffff);
    const int32_t line = e.accesses.empty() ? do_stmt->line : e.accesses.back().statement->line;
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment,
                expr_make_op(expr_make_symref(e.symbol, op_ref_def), op_assign,
                             expr_make_op(expr_make_symref(e.symbol, op_ref_use), op_add, advance)),
                line, 0, nullptr, loop->block_last, false, nullptr, nullptr);
  }
  rewrite_accesses(e, offset, undo, stepped, total);
  expr_dispose(offset);
}

// Whether the loop's limit reads nothing the body may change: constants and local scalars whose
// address is not taken and which no statement of the loop assigns.
bool limit_is_invariant(const block_record* loop, const expression_node* limit) {
  // The limit is evaluated once more behind the loop to find the advance, so it must still have
  // the value it had on entry. Operations outside the short list, such as calls and memory reads,
  // are refused outright. The body is then searched for a definition of one of the scalars, inner
  // blocks included.
  std::vector<int32_t> symbols;
  expr_walk_stack<const expression_node*> pending;
  pending.push(limit);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) {
      const int32_t s = x->right_value();
      const symbol_record* r = sym_fetch(s);
      if ((r->flags & flag_value_known) != 0) continue;
      if (r->shape != shape_scalar || !walkable_pointer(s)) return false;
      symbols.push_back(s);
      continue;
    }
    if (op == op_constant) continue;
    if (op != op_add && op != op_subtract && op != op_multiply && op != op_negate && op != op_paren &&
        op != op_cast && op != op_substituted_pair)
      return false;
    if (op_has_left(op)) pending.push(x->left_node());
    if (op_has_right(op)) pending.push(x->right_node());
  }
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    expr_walk_stack<const expression_node*> refs;
    refs.push(s->stmt_expression);
    while (!refs.empty()) {
      const expression_node* x = refs.pop();
      if (x == nullptr) continue;
      const int32_t op = x->type_of_operation;
      if (op == op_ref_def &&
          std::find(symbols.begin(), symbols.end(), x->right_value()) != symbols.end())
        return false;
      if (op_is_reference(op) || op == op_constant) continue;
      if (op_has_left(op)) refs.push(x->left_node());
      if (op_has_right(op)) refs.push(x->right_node());
    }
  }
  return true;
}

// Normal means an index that runs from 0 in steps of 1, a missing step counting as 1, so that the
// index equals the number of finished iterations. It stores the index and limit in ar even when
// the answer is false, as the counter is modelled on the index.
bool loop_is_normal(const block_record* loop) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  ar.index = index;
  ar.limit = limit;
  return index > 0 && limit != nullptr && is_constant_of(initial, 0) && (step == nullptr || is_constant_of(step, 1)) &&
         limit_is_invariant(loop, limit);
}

bool within(const block_record* b, const block_record* loop) {
  for (; b != nullptr; b = b->block_outer)
    if (b == loop) return true;
  return false;
}

// Walks one loop and finishes its pointers. Statements are taken in lexical order, which is also
// the order in which steps and accesses are compared.
void rewrite_loop(block_record* loop) {
  Lqqmrk();
  ar.entries.clear();
  ar.plain_uses.clear();
  ar.notes.clear();
  ar.abort = false;
  ar.depth = 0;
  ar.loop = loop;
  // Needed before the walk: note_access reads ar.normal, and a loop without an index is given up
  // at once.
  ar.normal = loop_is_normal(loop);
  if (ar.index <= 0) ar.abort = true;
  // Starts at the DO statement itself, so pointers read in the loop control are seen as well.
  for (statement_record* s = loop->block_first; s != nullptr && s != loop->block_last && !ar.abort;
       s = s->lexical_succ) {
    ar.current = s;
    switch (s->type_of_statement) {
      case stmt_kind_assignment:
      case stmt_kind_do: {
        expr_word top;
        top.set_node(s->stmt_expression);
        walk_expr(&top, false, false);
        // Stored back after an abort too, since the top node may have been replaced by then.
        s->stmt_expression = top.node();
        break;
      }
      case stmt_kind_enddo:
      case stmt_kind_end_do:
      case stmt_kind_bracket_open:
      case stmt_kind_bracket_close:
      case stmt_kind_deleted:
        break;
      case stmt_kind_target:
        // Steps can be summed in lexical order only if control reaches this point in one way, from
        // within the loop. A target with several predecessors, or with one outside, aborts.
        if (s->flow_pred_count != 1 || !within(s->flow_preds[0]->block, loop)) ar.abort = true;
        break;
      default:
        ar.abort = true;
        break;
    }
  }
  const bool undo = ar.abort;
  // Runs after an abort as well, because the subscripts opened by the walk have to be closed
  // again.
  for (auto it = ar.entries.rbegin(); it != ar.entries.rend(); ++it) finish_pointer(*it, undo);
  ar.entries.clear();
  ar.plain_uses.clear();
  ar.notes.clear();
  heap_release();
}

// --- The copy idioms of post-increment reads. ---

const expression_node* unwrapped(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_paren) e = e->right_node();
  return e;
}

bool is_pointer_read(const expression_node* e) {
  return e != nullptr && e->type_of_operation == op_ref_use && e->type == type_address && e->shape == expr_shape_array;
}

bool is_assignment(const statement_record* s) {
  return s != nullptr && s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr &&
         s->stmt_expression->type_of_operation == op_assign;
}

// Accepts nil and passes it on, so that two successors can be fetched in a row and tested
// together.
statement_record* first_successor(const statement_record* s) {
  return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
}

// T assigns p a value p + c with c above 0.
bool advances(const statement_record* t, int32_t p) {
  if (!is_assignment(t)) return false;
  const expression_node* target = t->stmt_expression->left_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || target->right_value() != p) return false;
  bool contains = false;
  int32_t c = 0;
  return arrayref_linear_form(p, t->stmt_expression->right_node(), contains, c) && contains && c > 0;
}

// The dereference of a read of t in U's value (through parentheses), or nil. The C front end
// writes the read of a post-increment as t[0], which is the same.
expression_node* deref_of(statement_record* u, int32_t t) {
  // Returns the dereference or subscript node, not the read of t below it. It has to be the whole
  // value: x = *t qualifies, x = *t + 1 does not.
  if (!is_assignment(u)) return nullptr;
  expression_node* v = u->stmt_expression->right_node();
  while (v != nullptr && v->type_of_operation == op_paren) v = v->right_node();
  if (v == nullptr) return nullptr;
  const expression_node* r = nullptr;
  if (v->type_of_operation == op_deref)
    r = unwrapped(v->right_node());
  else if (v->type_of_operation == op_subscript && is_constant_of(v->right_node(), 0))
    r = unwrapped(v->left_node());
  return r != nullptr && r->type_of_operation == op_ref_use && r->right_value() == t ? v : nullptr;
}

// Whether the copy is a local variable (the front end's temporary) that no statement but the two
// reads or writes, so that it may go.
bool temporary_only_in(int32_t t, const statement_record* a, const statement_record* b) {
  // Searches the whole unit and not just the loop, because a read of t behind the loop would need
  // the copy too.
  if (!walkable_pointer(t)) return false;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s != a && s != b && s->stmt_expression != nullptr && expr_references_symbol(t, s->stmt_expression))
      return false;
  return true;
}

// S takes U's expression with the dereferenced read of t made a read of p; U goes.
void fold_into(statement_record* s, statement_record* u, expression_node* deref, int32_t p) {
  // The read node is changed in place from t to p. U's expression is taken over and its pointer
  // cleared before U is deleted, so that the deletion does not take the expression along.
  expression_node* r = deref->type_of_operation == op_deref ? deref->right_node() : deref->left_node();
  while (r->type_of_operation == op_paren) r = r->right_node();
  r->set_right_value(p);
  expr_dispose(s->stmt_expression);
  s->stmt_expression = u->stmt_expression;
  u->stmt_expression = nullptr;
  delete_statement(u);
  s->stmt_flags |= stmt_flag_restructured;
}

// Handles t = p; p = p + 1; x = *t and the order t = p; x = *t; p = p + 1. Both end as x = *p; p =
// p + 1, which leaves p without a plain use and open to the pointer walk. The three statements
// must follow each other in the flow and share one block.
bool form_a(statement_record* s) {
  const expression_node* e = s->stmt_expression;
  const expression_node* target = e->left_node();
  const expression_node* value = e->right_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || target->type != type_address ||
      target->shape != expr_shape_array || !is_pointer_read(value))
    return false;
  const int32_t t = target->right_value();
  const int32_t p = value->right_value();
  statement_record* tt = first_successor(s);
  statement_record* u = first_successor(tt);
  if (tt == nullptr || u == nullptr || tt->block != s->block || u->block != s->block) return false;
  if (advances(tt, p)) {
    // In this order the store to x moves above the step, so its target must not mention p: *p = *t
    // would otherwise write through the old p instead of the new one.
    expression_node* d = deref_of(u, t);
    if (d == nullptr || !temporary_only_in(t, s, u) || expr_references_symbol(p, u->stmt_expression->left_node()))
      return false;
    // x = *t after p's step reads the old p: it moves before the step.
    fold_into(s, u, d, p);
    return true;
  }
  expression_node* d = deref_of(tt, t);
  if (d != nullptr && advances(u, p) && temporary_only_in(t, s, tt)) {
    fold_into(s, tt, d, p);
    return true;
  }
  return false;
}

// The same idea for an array element: t = a[i]; a[i] = a[i] + c; x = t becomes x = a[i]; a[i] =
// a[i] + c. The subscript must be the loop index itself and c a known constant of either sign.
bool form_b(statement_record* s, int32_t index) {
  if (index <= 0) return false;
  expression_node* e = s->stmt_expression;
  const expression_node* target = e->left_node();
  const expression_node* element = e->right_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || element == nullptr ||
      element->type_of_operation != op_subscript)
    return false;
  const expression_node* base = element->left_node();
  const expression_node* sub = element->right_node();
  if (base == nullptr || !op_is_reference(base->type_of_operation) || sub == nullptr ||
      sub->type_of_operation != op_ref_use || sub->right_value() != index)
    return false;
  const int32_t t = target->right_value();
  statement_record* tt = first_successor(s);
  statement_record* u = first_successor(tt);
  if (!is_assignment(tt) || !is_assignment(u) || tt->block != s->block || u->block != s->block) return false;
  const expression_node* te = tt->stmt_expression;
  const expression_node* sum = te->right_node();
  if (expr_match(te->left_node(), element, false, false, true, false, false, false) != 0 || sum == nullptr ||
      (sum->type_of_operation != op_add && sum->type_of_operation != op_subtract) ||
      expr_match(sum->left_node(), element, false, false, true, false, false, false) != 0)
    return false;
  int32_t c = 0;
  const expression_node* k = sum->right_node();
  if (!(k->type_of_operation == op_constant ||
        (op_is_reference(k->type_of_operation) && (sym_fetch(k->right_value())->flags & flag_value_known) != 0)) ||
      !expr_constant_value(k, c, 0))
    return false;
  const expression_node* ue = u->stmt_expression;
  const expression_node* x = ue->left_node();
  const expression_node* read = unwrapped(ue->right_node());
  if (x == nullptr || x->type_of_operation != op_ref_def || read == nullptr || read->type_of_operation != op_ref_use ||
      read->right_value() != t || !temporary_only_in(t, s, u))
    return false;
  expression_node* old = e->left_node();
  // Copied, because x belongs to the expression of U, which is deleted below.
  e->set_left_node(expr_copy(x));
  expr_dispose(old);
  s->stmt_flags |= stmt_flag_restructured;
  delete_statement(u);
  return true;
}

void fold_idioms(block_record* loop) {
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  for (statement_record* s = loop->block_first; s != nullptr && s != loop->block_last;) {
    // A fold may delete the statement that next points to, so next is fetched again afterwards.
    // The scan must not jump over block_last, as meeting it is what ends the loop.
    statement_record* next = s->lexical_succ;
    // After a fold the step statement follows S; the scan goes on after it.
    if (is_assignment(s) && (form_a(s) || form_b(s, index)))
      next = s->lexical_succ != nullptr && s->lexical_succ != loop->block_last ? s->lexical_succ->lexical_succ
                                                                                 : s->lexical_succ;
    s = next;
  }
}

// Either of the two feature flags is enough, but the mark against optimizing the block overrides
// both.
bool loop_selected(const block_record* b) {
  if (b->block_kind != block_kind_wrapped_loop || b->block_first == nullptr ||
      b->block_first->type_of_statement != stmt_kind_do || b->block_last == nullptr)
    return false;
  if ((b->block_flags2 & block_flag2_not_optimized) != 0) return false;
  return (b->feature_flags & (feature_scalaropt_1 | feature_optimize_1)) != 0;
}

// Postorder means that an outer loop is walked with the statements its inner loops left behind,
// including the advance of their pointers. Such an advance is a step for the outer loop only when
// it reduces to a known constant.
void walk_blocks(block_record* first) {
  blocks_walk_postorder(first, [](block_record* b) {
    if (!loop_selected(b)) return;
    // Folding comes first, since an unfolded copy t = p is a plain use of p and would keep its
    // accesses out of the walk.
    if (b->block_inner == nullptr) fold_idioms(b);
    rewrite_loop(b);
  });
}

}  // namespace

// The state is cleared on the way out too, so no pointers into the unit's trees outlast the phase.
void arrayref_normalize_phase() {
  ar = arrayref_state{};
  if (current_unit_globals.root_block == nullptr) return;
  global_utilities_module_init();
  walk_blocks(current_unit_globals.root_block);
  ar = arrayref_state{};
}

}  // namespace lor
