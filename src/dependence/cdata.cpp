/*
 * Builds a run-time test that tells whether the storage items a loop nest touches are disjoint, or
 * marks the loops for which such a test can be made. A scan of the statements records references
 * by loop and flags by symbol; then loop directions are settled, subscripts become monotonic
 * forms, and the forms become lowest and highest addresses that are compared pair by pair. That
 * order matters, since the forms read the directions and the addresses read the forms. The steps
 * share one module state, which the region entry point fills and clears again, so analyses cannot
 * overlap. At the end stand queries on tested references and helpers that build descriptor stores
 * and mark blocks.
 */
#include "dependence/cdata.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"

namespace lor {
namespace {

// Direction flags of a loop record.
constexpr int32_t dir_unchecked = 1;
constexpr int32_t dir_none = 2;  // the direction check failed for the loop
constexpr int32_t dir_increasing = 4;
constexpr int32_t dir_decreasing = 8;
constexpr int32_t dir_index_increasing = 16;  // read on a loop whose step is another loop's index
constexpr int32_t dir_index_decreasing = 32;

// Shapes of a special DO index or counter inside a form.
constexpr int32_t form_increasing = 3;
constexpr int32_t form_decreasing = 2;

constexpr int32_t constant_mask = 0x7ffff;

// One symbol's references within one loop record. Cells are kept by loop because a subscript is
// later resolved from the loop that holds the reference outwards.
struct symbol_cell {
  int32_t symbol = 0;
  std::vector<expression_node*> references;  // in scan order
};

// One loop, or one enclosing block, of the analysis. The parent and children pointers only link
// records, which st.records owns; the five expression trees belong to the record and are freed in
// release_all().
struct loop_record {
  block_record* block = nullptr;
  std::vector<symbol_cell> cells;
  int32_t index = 0;
  expression_node* initial = nullptr;  // copies of the DO control, owned
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  int32_t direction = dir_unchecked;
  std::vector<loop_record*> children;
  loop_record* parent = nullptr;
  // Bounds that read the indices of outer loops of the analysed nest (j <= i of a triangular
  // nest): their monotonic forms in those indices, owned; the index's extremes over the nest are
  // the extremes of these.
  expression_node* initial_form = nullptr;
  expression_node* limit_form = nullptr;
};

// What one table knows of a symbol. The flags only ever go from false to true, and merge_table()
// ORs them into the next table out; storage_class 0 means not classified yet.
struct symbol_entry {
  int32_t storage_class = 0;
  bool written = false;
  bool dereferenced = false;
  bool stored_through = false;
  bool address_taken = false;
  bool indirect_pointer = false;
};
using symbol_table = std::unordered_map<int32_t, symbol_entry>;

// The forms of one symbol's references in the analysed loop.
struct address_record {
  // The first reference fixes the shape: either a plain use with no positions, or a fixed number
  // of positions with one list of forms each. A later reference of another shape fails the
  // analysis, so the lists stay equally long.
  bool plain_use = false;
  int32_t positions = 0;
  std::vector<std::vector<expression_node*>> forms;  // per position, oldest first (read newest first)
};

// The working state of one region analysis. analyze_loop() resets failed, global_seen and
// indirect_store for each loop it enters, and in nested mode it ORs the inner loop's values back
// into the outer ones.
struct cdata_state {
  bool initialised = false;
  bool nested = false;
  bool failed = false;
  bool global_seen = false;
  bool indirect_store = false;  // the loop stores through a pointer or calls
  loop_record* current = nullptr;
  loop_record* top = nullptr;
  std::vector<loop_record*> enclosing;  // innermost first
  block_record* noted_loop = nullptr;   // the deepest enclosing loop the forms read
  std::vector<symbol_table> tables;
  expression_node* result = nullptr;
  std::vector<std::unique_ptr<loop_record>> records;
  std::unordered_map<const block_record*, loop_record*> record_of_block;
  std::unordered_map<const expression_node*, const statement_record*> statement_of_reference;
  std::unordered_map<const statement_record*, loop_record*> record_of_statement;
  std::unordered_map<const expression_node*, loop_record*> record_of_form_node;
  std::vector<loop_record*> record_stack;
  std::unordered_map<int32_t, address_record> addresses;  // by symbol
  std::vector<int32_t> address_order;                     // symbols in the order first seen
};
cdata_state st;

[[noreturn]] void internal_error(const char* text) { ir_internal_error(text); }

bool in_table(int32_t s) { return s >= 1 && s <= sym_count(); }

// Creates an empty entry on first access, so even asking about a symbol adds it to the innermost
// table. A table must be open, which holds only while analyze_loop() runs.
symbol_entry& entry_of(int32_t s) {
  if (st.tables.empty()) internal_error("Error on free");
  return st.tables.back()[s];
}

// The order of the checks matters: the formal test comes before the level and storage tests, so a
// formal parameter is not taken for a global whatever its level.
int32_t classify_uncached(int32_t s) {
  if (!in_table(s)) return cdata_class_other;
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != sym_class_variable) return cdata_class_other;
  if ((r->cflags & (cflag_typedef | cflag_string_literal)) != 0) return cdata_class_other;
  if ((r->flags & flag_formal_parameter) != 0) return cdata_class_formal;
  if ((r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0) return cdata_class_global;
  return cdata_class_local;
}

// Caches the class in the innermost table. Asking also has an effect: a global sets
// st.global_seen, on a cached answer too, and analyze_loop() then will not take the items as
// distinct without a test. With no table open the function only classifies.
int32_t symbol_class(int32_t s) {
  if (st.tables.empty()) return classify_uncached(s);
  symbol_entry& e = entry_of(s);
  if (e.storage_class == 0) e.storage_class = classify_uncached(s);
  if (e.storage_class == cdata_class_global) st.global_seen = true;
  return e.storage_class;
}

// The shape of the symbol's C type: 0 a single-level pointer, an array or a scalar; 1 a pointer
// below the first level (`indirect` set) or a function; 2 a formal without a pointer in its type.
int32_t type_contiguity(int32_t s, bool formal, bool& indirect) {
  // Walks the type from the outside in, and only the outermost node may be a pointer. `int *p`
  // gives 0, `int **p` meets a pointer at the second node and gives 1 with `indirect` set, and so
  // does an array of pointers. A formal `int n` ends the walk with no pointer met and gives 2.
  bool pointer_met = false;
  bool first = true;
  for (const c_type_node* t = ctype_of_symbol(s, true); t != nullptr; t = t->next, first = false) {
    if (t->kind == ctype_pointer) {
      if (!first) {
        indirect = true;
        return 1;
      }
      pointer_met = true;
    } else if (t->kind == ctype_function) {
      return 1;
    }
  }
  return formal && !pointer_met ? 2 : 0;
}

int32_t contiguity(int32_t s, bool formal) {
  bool indirect = false;
  const int32_t shape = type_contiguity(s, formal, indirect);
  if (indirect) entry_of(s).indirect_pointer = true;
  return shape;
}

void note_reference(int32_t s, expression_node* node) {
  if (st.current == nullptr) internal_error("unallocated block_record");
  st.statement_of_reference[node] = current_unit_globals.current_statement;
  for (symbol_cell& c : st.current->cells) {
    if (c.symbol == s) {
      c.references.push_back(node);
      return;
    }
  }
  st.current->cells.push_back(symbol_cell{s, {node}});
}

// Decides which references become storage items. Globals and formals of one storage level are
// recorded, and a deeper pointer or a function type fails the analysis. A formal without a pointer
// (shape 2) is passed over, because it is the routine's own copy, and locals are passed over too.
void symbol_reference(int32_t s, expression_node* node) {
  switch (symbol_class(s)) {
    case cdata_class_global:
      if (contiguity(s, false) == 0) {
        note_reference(s, node);
      } else {
        st.failed = true;
      }
      return;
    case cdata_class_formal: {
      const int32_t c = contiguity(s, true);
      if (c == 0) note_reference(s, node);
      if (c == 1) st.failed = true;
      return;
    }
    case cdata_class_local: (void)contiguity(s, false); return;
    default: return;
  }
}

// The variable node at the base of a selection, or nil. The path from the node down must be one
// the address forms describe: no cast (it changes the element the subscripts count in), and no
// dereference or pointer subscript above a member (the pointer it follows is stored in the
// structure, not the storage the item's address names).
expression_node* selection_base(expression_node* e, bool& usable) {
  // A null result means that no variable stands at the base. With a base found, `usable` may still
  // be false, so callers have to check both.
  usable = true;
  std::vector<const expression_node*> path;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) break;
    path.push_back(e);
    if (op == op_member || op == op_subscript) {
      e = e->left.node();
    } else if (op == op_deref || op == op_paren) {
      e = e->right.node();
    } else if (op == op_cast) {
      usable = false;
      e = e->right.node();
    } else {
      usable = false;
      return nullptr;
    }
  }
  if (e == nullptr) {
    usable = false;
    return nullptr;
  }
  bool member_below = false;
  // Goes from the base outwards, since the node nearest the base was pushed last. In `p->x[i]`
  // with an array x the dereference comes before the member, and the path stays usable; in
  // `s.p[i]` with a pointer p the member comes first, and the pointer subscript then makes it
  // unusable.
  for (std::size_t k = path.size(); k-- > 0;) {
    const expression_node* n = path[k];
    if (n->type_of_operation == op_member) member_below = true;
    const bool follows_pointer =
        n->type_of_operation == op_deref || (n->type_of_operation == op_subscript && expr_is_pointer_subscript(n));
    if (follows_pointer && member_below) usable = false;
  }
  return e;
}

void scan(expression_node* e, bool target);

// Scans only the subscript expressions along a selection, as reads. The selection itself is
// recorded by the caller as one reference, so its base must not be recorded a second time here.
void scan_subscripts(expression_node* e) {
  for (expression_node* n = e; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op == op_subscript) {
      scan(n->right.node(), false);
      n = n->left.node();
    } else if (op == op_member) {
      n = n->left.node();
    } else if (op == op_deref || op == op_paren) {
      n = n->right.node();
    } else {
      break;
    }
  }
}

void scan(expression_node* e, bool target) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    if (op == op_ref_list) return;
    // A bare reference counts as written only by its own operator; `target` has no effect on it.
    // Increments rely on an extra step below for this reason.
    if (op == op_ref_def) entry_of(e->right_value()).written = true;
    symbol_reference(e->right_value(), e);
    return;
  }
  switch (op) {
    case op_member:
    case op_subscript:
    case op_deref: {
      bool usable = true;
      expression_node* base = selection_base(e, usable);
      if (base == nullptr) {
        // Storage reached through a computed address: the items cannot be described.
        st.failed = true;
        return;
      }
      const int32_t s = base->right_value();
      // An unusable path matters only for symbols that could become items. For a local or an
      // unclassified symbol the scan goes on, since symbol_reference() records nothing for them.
      if (!usable && symbol_class(s) != cdata_class_local && symbol_class(s) != cdata_class_other) {
        st.failed = true;
        return;
      }
      if (base->type_of_operation == op_ref_def || target) entry_of(s).written = true;
      // A store whose outermost step is a subscript or a dereference counts here, an array element
      // included. From then on invariant() refuses to read variables whose address is taken.
      if (target && e->type_of_operation != op_member) st.indirect_store = true;
      if (op == op_deref) {
        entry_of(s).dereferenced = true;
        if (target) entry_of(s).stored_through = true;
      }
      symbol_reference(s, e);
      scan_subscripts(e);
      return;
    }
    case op_address: {
      bool usable = true;
      expression_node* base = selection_base(e->right.node(), usable);
      // The operand of the address operator is not a selection of a variable, so it is scanned as
      // an ordinary read.
      if (base == nullptr) {
        scan(e->right.node(), false);
        return;
      }
      const int32_t s = base->right_value();
      entry_of(s).address_taken = true;
      const int32_t c = symbol_class(s);
      // Taking the address of a global or formal inside the loop ends the analysis, while a local
      // only gets its flag. The subscripts under the operator are still scanned as reads.
      if (c == cdata_class_global || c == cdata_class_formal) st.failed = true;
      scan_subscripts(e->right.node());
      return;
    }
    case op_assign:
      scan(e->left.node(), true);
      scan(e->right.node(), target);
      return;
    case op_call:
    case op_subroutine_call:
      // A call may change what the loop's subscripts and bounds read.
      st.failed = true;
      return;
    case op_intrinsic_call:
      if (e->left_value() >= intrinsic_op_postinc && e->left_value() <= intrinsic_op_notequals) {
        // C's increments and compound assignments: the first argument is written.
        const expression_node* list = e->right.node();
        if (list != nullptr && list->type_of_operation == op_list) {
          scan(list->left.node(), true);
          // The remaining arguments are reads. A list cell holds an argument on its left and the
          // rest on its right, and the last right operand may be a bare argument instead of a
          // cell.
          for (const expression_node* c = list->right.node(); c != nullptr;) {
            if (c->type_of_operation != op_list) {
              scan(const_cast<expression_node*>(c), false);
              break;
            }
            scan(c->left.node(), false);
            c = c->right.node();
          }
          // Needed for a plain `i++`: its argument may be a use node, which scan() does not mark
          // as written even as a target. Without this, invariant() would take the variable as
          // unchanged in the loop.
          const expression_node* base = expr_base_variable_node(list->left.node(), false);
          if (base != nullptr) entry_of(base->right_value()).written = true;
          return;
        }
      }
      break;
    default: break;
  }
  if (op_has_left(op)) scan(e->left.node(), false);
  if (op_has_right(op)) scan(e->right.node(), false);
}

// Records are held through unique_ptr, so the raw pointers in the tree and the maps stay valid
// when the vector grows. A block that is not a DO loop keeps index 0 and null bounds, which
// check_directions() turns into an unknown direction.
loop_record* new_record(block_record* b) {
  st.records.push_back(std::make_unique<loop_record>());
  loop_record* r = st.records.back().get();
  r->block = b;
  if (b != nullptr && block_kind_is_do_loop(b->block_kind) && b->block_first != nullptr) {
    expression_node* initial = nullptr;
    expression_node* limit = nullptr;
    expression_node* step = nullptr;
    int32_t index = 0;
    do_loop_control(b->block_first, index, initial, limit, step);
    r->index = index;
    r->initial = expr_copy(initial);
    r->limit = expr_copy(limit);
    r->step = expr_copy(step);
  }
  st.record_of_block[b] = r;
  return r;
}

bool is_loop_head(int32_t kind) { return kind_is_any_loop_header(kind) || kind == stmt_kind_do_while; }


// --- Loop directions. ---

bool uses_outer_loop(const expression_node* e, std::size_t level) {
  // Levels count from 1 and a loop sits at record_stack[level - 1], so `k + 1 < level` covers only
  // the loops strictly outside it. At level 3 slots 0 and 1 are tested; at level 1 none is, and
  // the top loop's bounds therefore do not count as reading an outer loop.
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    for (std::size_t k = 0; k + 1 < level; ++k)
      if (st.record_stack[k]->index != 0 && st.record_stack[k]->index == e->right_value()) return true;
    return false;
  }
  if (op == op_loop_sdi || op == op_loop_index || op == op_tripcount || op == op_raw_tripcount) {
    for (std::size_t k = 0; k + 1 < level; ++k)
      if (st.record_stack[k]->block == e->left_block()) return true;
    return false;
  }
  return (op_has_left(op) && uses_outer_loop(e->left.node(), level)) ||
         (op_has_right(op) && uses_outer_loop(e->right.node(), level));
}

bool make_form(const expression_node* e, loop_record* at, expression_node*& form);

// Settles the directions from the outside in, because the bounds of an inner loop may need a form
// in an outer index. The stack holds the path from the analysed loop to r; entries beyond `level`
// may be left from a sibling and are not read.
bool check_directions(loop_record* r, std::size_t level) {
  if (st.record_stack.size() < level) st.record_stack.resize(level);
  st.record_stack[level - 1] = r;
  // Such a step has no single direction. The children are not visited, and the false result
  // travels up so that the nest gets no test.
  if (uses_outer_loop(r->step, level)) return false;
  const bool outer_bounds = uses_outer_loop(r->initial, level) || uses_outer_loop(r->limit, level);
  if (outer_bounds) {
    // The bounds as monotonic forms in the outer indices, whose directions are known by now; a
    // step that is not a constant leaves the direction unknown.
    int32_t c = 0;
    expr_dispose(r->initial_form);
    expr_dispose(r->limit_form);
    // The forms are built from the parent record, so the loop's own index is not matched as an
    // index of itself. If only the second form fails, the first one stays with the record and is
    // freed in release_all().
    r->initial_form = r->limit_form = nullptr;
    if (r->parent == nullptr || (r->step != nullptr && !expr_constant_value(r->step, c, constant_mask)) ||
        !make_form(r->initial, r->parent, r->initial_form) || !make_form(r->limit, r->parent, r->limit_form))
      return false;
  }
  r->direction &= ~dir_unchecked;
  int32_t c = 0;
  if (r->block == nullptr || !block_kind_is_do_loop(r->block->block_kind) || r->initial == nullptr ||
      r->limit == nullptr) {
    // The bounds stand in for the index in the address ranges.
    r->direction = dir_none;
  } else if (r->step == nullptr) {
    // A missing step counts as 1.
    r->direction |= dir_increasing;
  } else if (expr_constant_value(r->step, c, constant_mask)) {
    if (c < 0) r->direction |= dir_decreasing;
    if (c > 0) r->direction |= dir_increasing;
    if (c == 0) r->direction = dir_none;
  } else if (op_is_reference(r->step->type_of_operation)) {
    for (std::size_t k = 0; k < level; ++k) {
      const loop_record* o = st.record_stack[k];
      if (o->index == 0 || o->index != r->step->right_value()) continue;
      if ((o->direction & dir_index_increasing) != 0) r->direction |= dir_increasing;
      if ((o->direction & dir_index_decreasing) != 0) r->direction |= dir_decreasing;
    }
  } else {
    int32_t a = 0;
    int32_t b = 0;
    // With a computed step of unknown sign, constant bounds still decide the direction: from 1 to
    // 10 the loop can repeat only by counting up. Equal bounds are taken as increasing, where both
    // extremes are the same value.
    if (expr_constant_value(r->initial, a, constant_mask) && expr_constant_value(r->limit, b, constant_mask)) {
      r->direction |= a <= b ? dir_increasing : dir_decreasing;
    } else {
      r->direction = dir_none;
    }
  }
  bool ok = (r->direction & dir_none) == 0;
  // The call stands to the left of `&&`, so each child is visited even after a failure. One loop
  // without a direction is enough to refuse the whole nest.
  for (loop_record* child : r->children) ok = check_directions(child, level + 1) && ok;
  return ok;
}

// --- Monotonic forms. ---

bool record_in_tree(const loop_record* r, const loop_record* tree) {
  if (tree == nullptr) return false;
  if (tree == r) return true;
  for (const loop_record* c : tree->children)
    if (record_in_tree(r, c)) return true;
  return false;
}

// Reads the innermost open table, so it must be called before merge_table() drops or merges that
// table. A symbol without an entry counts as not written.
bool written(int32_t s) {
  const auto it = st.tables.back().find(s);
  return it != st.tables.back().end() && (it->second.written || it->second.stored_through);
}

// Invariant in the analysed loop: nothing it reads is written there (directly, or through a
// pointer or a call when its address is taken).
bool invariant(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use:
    case op_ref_read: {
      const int32_t s = e->right_value();
      if (written(s)) return false;
      // A store through a pointer may reach a variable whose address is taken, although its own
      // written flag is clear.
      return !(st.indirect_store && ptr_symbol_is_address_taken(s));
    }
    case op_negate:
    case op_cast:
    case op_paren: return invariant(e->right.node());
    case op_add:
    case op_subtract:
    case op_multiply:
    case op_divide: return invariant(e->right.node()) && invariant(e->left.node());
    case op_loop_index: {
      const auto it = st.record_of_block.find(e->left_block());
      return it == st.record_of_block.end() || !record_in_tree(it->second, st.top);
    }
    case op_constant: return true;
    // Other operators, such as a subscript or a dereference, are not followed and count as
    // varying. An array element is therefore not invariant even if nothing writes the array.
    default: return false;
  }
}

// Keeps the deepest loop noted so far: b replaces it only when the noted loop is found among the
// blocks around b. placement_block() then keeps the test inside that loop, where the index it
// reads has its value.
void note_outer_loop(block_record* b) {
  if (b == nullptr) return;
  if (st.noted_loop == nullptr) {
    st.noted_loop = b;
    return;
  }
  // The deeper loop decides.
  for (const block_record* o = b->block_outer; o != nullptr; o = o->block_outer)
    if (o == st.noted_loop) {
      st.noted_loop = b;
      return;
    }
}

void note_index_loop(int32_t s) {
  // The list is innermost first, so if two enclosing loops use the same index variable, the inner
  // one is noted.
  for (loop_record* r : st.enclosing)
    if (r->index != 0 && r->index == s) {
      note_outer_loop(r->block);
      return;
    }
}

void note_loops_in(const expression_node* e) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    note_index_loop(e->right_value());
    return;
  }
  if (op == op_loop_index || op == op_loop_sdi) {
    for (loop_record* r : st.enclosing)
      if (r->block == e->left_block()) note_outer_loop(r->block);
    return;
  }
  if (op_has_left(op)) note_loops_in(e->left.node());
  if (op_has_right(op)) note_loops_in(e->right.node());
}

// Turns the direction of the loop nodes of a form around, in place, for an operand that is
// subtracted or multiplied by a negative constant. For `10 - i` with i from 0 to 5 the index
// becomes decreasing, so the highest value takes the initial bound, 10 - 0 = 10, and the lowest
// takes the limit, 10 - 5 = 5.
void flip(expression_node* f) {
  if (f == nullptr) return;
  const int32_t op = f->type_of_operation;
  if (op == op_loop_sdi || op == op_loop_index) {
    if (f->shape == form_increasing) {
      f->shape = form_decreasing;
    } else if (f->shape == form_decreasing) {
      f->shape = form_increasing;
    }
    return;
  }
  if (op == op_constant) return;
  if (op_has_left(op)) flip(f->left.node());
  if (op_has_right(op)) flip(f->right.node());
}

expression_node* loop_node(int32_t op, block_record* loop, int32_t shape) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->set_left_block(loop);
  n->type = expr_loop_index_type(loop);
  n->shape = shape;
  return n;
}

// The record whose index the symbol is, from the reference's record up to the analysed top.
loop_record* index_record(int32_t s, loop_record* from) {
  // The search ends at the analysed top loop. An index of a loop further out is not matched here
  // and is judged by invariant() like another variable.
  for (loop_record* r = from; r != nullptr; r = r->parent) {
    if (r->index != 0 && r->index == s) return r;
    if (r == st.top) break;
  }
  return nullptr;
}

// The value is meaningful only when is_constant comes back true; an invariant that is not constant
// also returns true.
bool constant_or_invariant(const expression_node* e, bool& is_constant, int32_t& value) {
  is_constant = expr_constant_value(e, value, constant_mask);
  return is_constant || invariant(e);
}

// Whether the loop's step is a nonzero constant with both bounds known (its last iteration
// number is then (limit - initial) / step).
bool constant_step(const loop_record* r, int32_t& step) {
  // The step may be used only when the result is true. Zero is refused because callers divide by
  // the step.
  step = 0;
  if (r->initial == nullptr || r->limit == nullptr) return false;
  if (r->step == nullptr) {
    step = 1;
    return true;
  }
  return expr_constant_value(r->step, step, constant_mask) && step != 0 && step != INT32_MIN;
}

// Both operands must have a form. If only the right one fails, the finished left one is freed
// here; on success the new node takes over both trees.
bool binary_form(const expression_node* e, loop_record* at, expression_node*& form, bool flip_right) {
  expression_node* l = nullptr;
  expression_node* r = nullptr;
  if (!make_form(e->left.node(), at, l)) return false;
  if (!make_form(e->right.node(), at, r)) {
    expr_dispose(l);
    return false;
  }
  if (flip_right) flip(r);
  form = expr_make_op(l, e->type_of_operation, r);
  return true;
}

// The monotonic form of a subscript: loop indices become special DO indices that carry their
// loop's direction; false when the subscript is not monotonic in the analysed loops.
bool make_form(const expression_node* e, loop_record* at, expression_node*& form) {
  // The caller owns the form it gets. A false result leaves `form` null, with partial trees
  // already freed; a null expression is accepted and gives a null form.
  form = nullptr;
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use:
    case op_ref_read: {
      const int32_t s = e->right_value();
      if (loop_record* r = index_record(s, at)) {
        if ((r->direction & (dir_unchecked | dir_none)) != 0) return false;
        const bool up = (r->direction & dir_increasing) != 0;
        const bool down = (r->direction & dir_decreasing) != 0;
        // Neither flag is set when the step is a plain variable whose sign is not known. The index
        // then has no usable extreme, and the subscript is refused.
        if (up == down) return false;
        form = loop_node(op_loop_sdi, r->block, up ? form_increasing : form_decreasing);
        st.record_of_form_node[form] = r;
        return true;
      }
      // Not an index of the nest: the value must stay the same throughout the nest. If it is the
      // index of an enclosing loop, that loop is noted so the test is not placed outside it.
      if (!invariant(e)) return false;
      note_index_loop(s);
      form = expr_copy(e);
      return true;
    }
    case op_cast: {
      expression_node* inner = nullptr;
      if (!make_form(e->right.node(), at, inner)) return false;
      form = expr_copy(e);
      // Copying the whole cast keeps its type. The copied operand is then replaced by the form and
      // has to be freed here.
      expression_node* old = form->right.node();
      expr_dispose(old);
      form->set_right_node(inner);
      return true;
    }
    case op_add: return binary_form(e, at, form, false);
    case op_subtract: return binary_form(e, at, form, true);
    case op_multiply: {
      bool lc = false;
      bool rc = false;
      int32_t lv = 0;
      int32_t rv = 0;
      const bool li = constant_or_invariant(e->left.node(), lc, lv);
      const bool ri = constant_or_invariant(e->right.node(), rc, rv);
      // Both factors stay the same in the nest, so the product does too: two constants are
      // multiplied at once, and a product such as `n * m` is copied as it stands.
      if (li && ri) {
        if (lc && rc) {
          form = expr_make_int_constant(lv * rv);
        } else {
          note_loops_in(e);
          form = expr_copy(e);
        }
        return true;
      }
      const bool left_constant = li && lc;
      const bool right_constant = ri && rc;
      // Exactly one factor must be a constant. In `n * i` with an invariant n the sign of n is
      // unknown, so it cannot be told which bound of i gives the highest value.
      if (left_constant == right_constant) return false;
      const int32_t c = left_constant ? lv : rv;
      expression_node* other = nullptr;
      if (!make_form(left_constant ? e->right.node() : e->left.node(), at, other)) return false;
      // A negative factor reverses the order. For `-2 * i` with i from 0 to 5 the flipped index
      // takes its initial bound for the highest value, 0, and its limit for the lowest, -10.
      if (c < 0) flip(other);
      form = expr_make_op(other, op_multiply, expr_make_int_constant(c));
      return true;
    }
    case op_deref:
      // A dereference counts as subscript 0.
      form = expr_make_int_constant(0);
      st.record_of_form_node[form] = at;
      return true;
    case op_paren: {
      expression_node* inner = nullptr;
      if (!make_form(e->right.node(), at, inner)) return false;
      form = expr_make_op(nullptr, op_paren, inner);
      return true;
    }
    case op_substituted_pair:
      // An induction variable's read with its closed form (`j` paired with `2*i`): the form is
      // the one of its value, as the dependence tests take it.
      return make_form(e->right.node(), at, form);
    case op_tripcount:
    case op_raw_tripcount:
      note_loops_in(e);
      rt_report_missing_return("Cloopanalyussve_createmonom04k3");
    case op_loop_index: {
      const auto it = st.record_of_block.find(e->left_block());
      if (it == st.record_of_block.end() || !record_in_tree(it->second, st.top)) {
        // An iteration number of a loop outside the nest is fixed while the nest runs, so it is
        // copied, and its loop is noted for the placement of the test.
        note_outer_loop(e->left_block());
        form = expr_copy(e);
        return true;
      }
      int32_t step = 0;
      if (!constant_step(it->second, step)) return false;
      // An iteration number whose span reads outer indices has no extreme here.
      if (it->second->initial_form != nullptr || it->second->limit_form != nullptr) return false;
      // The iteration number counts up from 0 even when the loop's step is negative, so the shape
      // does not depend on the loop's direction.
      form = loop_node(op_loop_index, e->left_block(), form_increasing);
      st.record_of_form_node[form] = it->second;
      return true;
    }
    case op_constant: form = expr_copy(e); return true;
    default: return false;
  }
}

void dispose_newest_first(std::vector<expression_node*>& list) {
  for (auto at = list.rbegin(); at != list.rend(); ++at) expr_dispose(*at);
}

// The forms of one recorded reference, pushed on its symbol's address record.
bool reference_forms(expression_node* node, loop_record* at) {
  // Works in two passes: the first finds the base symbol and counts the steps that select an
  // element, the second collects the subscripts by position. The outermost subscript belongs to
  // the last position, so in `a[i][j]` j goes to slot 1 and i to slot 0.
  int32_t count = 0;
  int32_t s = 0;
  for (const expression_node* e = node; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      s = e->right_value();
      break;
    }
    if (op == op_cast || op == op_paren) {
      e = e->right.node();
    } else if (op == op_member) {
      // Only the steps between the base and the member nearest to it count. For `p[i].x[j]` the
      // count is 1, for i alone, and the element is later sized as the whole structure, which
      // covers the different j.
      count = 0;
      e = e->left.node();
    } else if (op == op_deref) {
      ++count;
      e = e->right.node();
    } else if (op == op_subscript) {
      ++count;
      e = e->left.node();
    } else {
      return false;
    }
  }
  if (s == 0) return false;
  // The first reference of a symbol sets the shape that the later ones must match, since
  // address_range() handles the positions of all forms together.
  auto [it, fresh] = st.addresses.try_emplace(s);
  address_record& a = it->second;
  if (fresh) {
    st.address_order.push_back(s);
    a.plain_use = count == 0;
    a.positions = count;
    a.forms.resize(static_cast<std::size_t>(count));
  }
  if (count == 0) return a.plain_use;
  if (a.plain_use || a.positions != count) return false;
  std::vector<const expression_node*> subscripts(static_cast<std::size_t>(count), nullptr);
  int32_t position = count;
  for (const expression_node* e = node; e != nullptr && !op_is_reference(e->type_of_operation);) {
    const int32_t op = e->type_of_operation;
    if (op == op_cast || op == op_paren) {
      e = e->right.node();
    } else if (op == op_member) {
      // Starts the positions again, as the first pass did with the count. In `p[i].x[j]` j is put
      // into slot 0 first and is then overwritten by i.
      position = count;
      e = e->left.node();
    } else if (op == op_deref) {
      // Stores the dereference node itself, not its operand, so that make_form() sees it and
      // answers with subscript 0.
      if (position >= 1) subscripts[static_cast<std::size_t>(position - 1)] = e;
      --position;
      e = e->right.node();
    } else {
      if (position >= 1) subscripts[static_cast<std::size_t>(position - 1)] = e->right.node();
      --position;
      e = e->left.node();
    }
  }
  std::vector<expression_node*> made;
  for (int32_t k = 0; k < count; ++k) {
    expression_node* f = nullptr;
    const expression_node* x = subscripts[static_cast<std::size_t>(k)];
    // A missing subscript or a list of several is refused. The forms are gathered in a separate
    // list first, so a failure at a later position leaves the symbol's record without a half-added
    // reference.
    if (x == nullptr || (x->type_of_operation == op_list) || !make_form(x, at, f)) {
      for (expression_node*& m : made) expr_dispose(m);
      return false;
    }
    made.push_back(f);
  }
  for (int32_t k = 0; k < count; ++k) a.forms[static_cast<std::size_t>(k)].push_back(made[static_cast<std::size_t>(k)]);
  return true;
}

bool collect_forms(loop_record* r) {
  bool ok = true;
  for (symbol_cell& c : r->cells)
    for (std::size_t k = c.references.size(); k-- > 0;)
      if (!reference_forms(c.references[k], r)) ok = false;
  // The children are collected even after a failure. The failure is also kept in st.failed, which
  // in nested mode carries it from an inner loop to the loops around it.
  for (loop_record* child : r->children) ok = collect_forms(child) && ok;
  if (!ok) st.failed = true;
  return ok;
}

// --- Address ranges and the test. ---

expression_node* bound_copy(const expression_node* f, bool high) {
  // Builds the lowest or highest value of a form as a new tree and leaves the form as it is.
  // `high` goes unchanged to both operands of a subtraction, since flip() has already turned the
  // right one around. For `2 * i + 1` with i from 0 to n - 1 the results are 2 * 0 + 1 and 2 * (n
  // - 1) + 1.
  if (f == nullptr) return nullptr;
  const int32_t op = f->type_of_operation;
  if (op_is_reference(op)) return expr_make_symref(f->right_value(), op_ref_use);
  switch (op) {
    case op_cast: {
      expression_node* c = expr_make_op(nullptr, op_cast, bound_copy(f->right.node(), high));
      c->set_left_ctype(f->left_ctype());
      c->type = f->type;
      c->shape = f->shape;
      return c;
    }
    case op_add:
    case op_subtract:
    case op_multiply:
    case op_divide: return expr_make_op(bound_copy(f->left.node(), high), op, bound_copy(f->right.node(), high));
    case op_paren: return expr_make_op(nullptr, op_paren, bound_copy(f->right.node(), high));
    case op_loop_sdi: {
      const auto it = st.record_of_block.find(f->left_block());
      if (it == st.record_of_block.end()) internal_error("Unexpected pattern");
      // The highest value of an increasing index is its limit, and that of a decreasing one its
      // initial bound. For i from 9 down to 0 the highest is therefore the initial 9, and the
      // lowest is the limit 0.
      const bool take_limit = high == (f->shape == form_increasing);
      // For `j <= i` inside i from 0 to n, the highest j goes through the limit form to the
      // highest i, which gives n. The recursion ends because a bound's form reads only loops
      // further out.
      const loop_record* r = it->second;
      // A bound over outer indices: its own extreme over them.
      if (const expression_node* bound = take_limit ? r->limit_form : r->initial_form) return bound_copy(bound, high);
      return expr_copy(take_limit ? r->limit : r->initial);
    }
    case op_loop_index: {
      const bool take_last = high == (f->shape == form_increasing);
      if (!take_last) return expr_make_int_constant(0);
      // The last iteration number, (limit - initial) / step, from the loop's own bounds: the test
      // stands before the loop, where no trip-count temporary of the loop is assigned yet.
      const auto it = st.record_of_block.find(f->left_block());
      int32_t step = 0;
      if (it == st.record_of_block.end() || !constant_step(it->second, step)) internal_error("Unexpected pattern");
      // With i from 10 down to 0 in steps of -2 this gives (0 - 10) / -2 = 5, so the iteration
      // numbers run from 0 to 5. A step of 1 needs no division.
      expression_node* span = expr_make_op(expr_copy(it->second->limit), op_subtract, expr_copy(it->second->initial));
      return step == 1 ? span : expr_make_op(span, op_divide, expr_make_int_constant(step));
    }
    case op_constant: return expr_copy(f);
    default: internal_error("Unexpected pattern");
  }
}

// Takes over the tree and returns either the same tree or a constant in its place, so the caller
// must go on with the result and drop the old pointer.
expression_node* fold_constant(expression_node* e) {
  int32_t v = 0;
  if (e != nullptr && e->type_of_operation != op_constant && expr_constant_value(e, v, constant_mask)) {
    expr_dispose(e);
    return expr_make_int_constant(v);
  }
  return e;
}

// Takes over both trees and returns one that the caller owns. Two constants are compared at once.
expression_node* make_extreme(expression_node* a, expression_node* b, bool maximum) {
  int32_t va = 0;
  int32_t vb = 0;
  if (expr_constant_value(a, va, constant_mask) && expr_constant_value(b, vb, constant_mask)) {
    expr_dispose(a);
    expr_dispose(b);
    return expr_make_int_constant(maximum ? (va > vb ? va : vb) : (va < vb ? va : vb));
  }
  // Tries to order the two by their difference, taken on copies because simplifying changes the
  // tree. For a = n + 1 and b = n - 1 the difference is 2, so the maximum keeps a and the minimum
  // keeps b, with no call in the test.
  expression_node* d = expr_make_op(expr_copy(a), op_subtract, expr_copy(b));
  upcall::simplify_expr(d, 0, constant_mask);
  int32_t vd = 0;
  const bool known = expr_constant_value(d, vd, constant_mask);
  expr_dispose(d);
  if (known) {
    const bool keep_b = maximum ? vd <= 0 : vd >= 0;
    if (keep_b) {
      expr_dispose(a);
      return b;
    }
    expr_dispose(b);
    return a;
  }
  // The order is not known before the program runs, so both trees become arguments of a maximum or
  // minimum call.
  return expr_make_call_n(maximum ? intrinsic_max : intrinsic_min, 2, a, b);
}

bool too_many_extremes(const expression_node* e, int32_t depth) {
  if (e == nullptr || e->type_of_operation != op_intrinsic_call) return false;
  const int32_t code = e->left_value();
  if (code != intrinsic_max && code != intrinsic_max0 && code != intrinsic_min && code != intrinsic_min0) return false;
  // Two nested levels are accepted and a third is refused. make_extreme() adds a level for each
  // bound it cannot order against the result so far, so three unordered bounds pass as max(max(a,
  // b), c) and a fourth makes the item unusable.
  if (depth + 1 > 2) return true;
  for (const expression_node* c = e->right.node(); c != nullptr; c = c->right.node()) {
    if (c->type_of_operation != op_list) return too_many_extremes(c, depth + 1);
    if (too_many_extremes(c->left.node(), depth + 1)) return true;
  }
  return false;
}

c_type_node* pointer_to(c_standard_kind kind) {
  c_type_node* p = ctype_new_node(false);
  p->kind = ctype_pointer;
  p->next = ctype_copy_chain(ctype_standard_node(kind), false);
  return p;
}

expression_node* cast_to(expression_node* e, c_type_node* chain) {
  expression_node* c = expr_make_op(nullptr, op_cast, e);
  c->set_left_ctype(chain);
  cexpr_set_type_from_chain(c, chain);
  c->shape = expr_shape_scalar;
  return c;
}

// The address range of one symbol. The item does not free its two trees; make_distinctness_test()
// does so after the comparisons, which work on copies.
struct storage_item {
  int32_t symbol = 0;
  expression_node* low = nullptr;   // (char *) of the lowest element's address
  expression_node* high = nullptr;  // (char *) of the highest element's address
  int64_t size = 0;                 // bytes of the element the references touch
  bool written = false;
};

// The bytes of the element a reference with `levels` subscripts or dereferences touches; 0 when
// the size is not known.
int64_t element_size(int32_t s, int32_t levels) {
  // Each level steps through one pointer or array. For `int a[4][5]` one level leaves a row of
  // five ints, two levels leave one int, and a third gives 0 because an int cannot be stepped
  // through.
  const c_type_node* t = ctype_of_symbol(s, true);
  for (int32_t k = 0; k < levels && t != nullptr; ++k) {
    if (t->kind != ctype_pointer && t->kind != ctype_array) return 0;
    t = t->next;
  }
  if (t == nullptr || !ctype_has_size(t)) return 0;
  return ctype_byte_size(t);
}

// Builds `&s[lo]...` and `&s[hi]...` with the extremes found separately for each position. For
// `p[i]` with i from 0 to n - 1 these are `&p[0]` and `&p[n - 1]`; a plain use gives the symbol's
// own address for both. Both trees are set in the item even when the result is false, so the
// caller has to free them in either case.
bool address_range(int32_t s, storage_item& item) {
  const address_record& a = st.addresses[s];
  expression_node* low = expr_make_symref(s, op_ref_use);
  expression_node* high = expr_make_symref(s, op_ref_use);
  bool ok = true;
  for (int32_t k = 0; ok && !a.plain_use && k < a.positions; ++k) {
    expression_node* lo = nullptr;
    expression_node* hi = nullptr;
    const auto& list = a.forms[static_cast<std::size_t>(k)];
    // Each further reference can only widen the range: the lowest of the low values and the
    // highest of the high values are kept.
    for (auto at = list.rbegin(); at != list.rend(); ++at) {
      const expression_node* f = *at;
      expression_node* l = fold_constant(bound_copy(f, false));
      expression_node* h = fold_constant(bound_copy(f, true));
      lo = lo == nullptr ? l : make_extreme(lo, l, false);
      hi = hi == nullptr ? h : make_extreme(hi, h, true);
    }
    if (lo == nullptr || too_many_extremes(lo, 0) || too_many_extremes(hi, 0)) ok = false;
    low = expr_make_op(low, op_subscript, lo);
    high = expr_make_op(high, op_subscript, hi);
  }
  item.symbol = s;
  item.size = element_size(s, a.plain_use ? 0 : a.positions);
  if (item.size <= 0) ok = false;
  item.low = cast_to(expr_make_op(nullptr, op_address, low), pointer_to(ctstd_char));
  item.high = cast_to(expr_make_op(nullptr, op_address, high), pointer_to(ctstd_char));
  return ok;
}

// (char *) high + size - 1: the item's last byte.
expression_node* last_byte(const storage_item& item) {
  // The pointer has been cast to a character pointer, so the addition counts bytes. With 4-byte
  // elements and `&a[9]` as the highest address, adding 3 reaches the last byte of a[9]. The
  // offset is capped at the largest 32-bit value.
  expression_node* e = expr_copy(item.high);
  if (item.size > 1) {
    const int64_t extra = item.size - 1;
    expression_node* n = expr_make_int_constant(static_cast<int32_t>(extra > 0x7fffffff ? 0x7fffffff : extra));
    expression_node* sum = expr_make_op(e, op_add, n);
    sum->type = e->type;
    sum->shape = expr_shape_scalar;
    e = sum;
  }
  return e;
}

// A logical operator or relation over the two, typed as the logical model's truth values.
expression_node* logical_op(expression_node* a, int32_t op, expression_node* b) {
  expression_node* e = expr_make_op(a, op, b);
  int32_t value = 0;
  int32_t type = 0;
  logical_true_value(value, type);
  e->type = type;
  e->shape = expr_shape_scalar;
  return e;
}

// That the loop and each loop inside it run a trip at the extremes of their bounds: one term per
// loop, a term alike to an earlier one left out. The address ranges are those of the first and
// last iterations: a loop that runs no trip has none, and its "last" index lies before its first
// (`a[n - 1]` at n = 0, an element outside the array). Under these terms the ranges are computed
// only where the loops run; where they do not, the test is false and the nest runs as written.
void collect_trip_terms(const loop_record* r, std::vector<expression_node*>& terms) {
  int32_t step = 0;
  if (constant_step(r, step)) {
    const bool up = step > 0;
    // For a rising loop the lowest initial value is compared with the highest limit, for a falling
    // one the highest with the lowest. With j from 0 to i inside i from 0 to n the inner term is 0
    // <= n, which is alike to the outer loop's term and so is not added twice.
    expression_node* first = fold_constant(r->initial_form != nullptr ? bound_copy(r->initial_form, !up)
                                                                      : expr_copy(r->initial));
    expression_node* last = fold_constant(r->limit_form != nullptr ? bound_copy(r->limit_form, up)
                                                                   : expr_copy(r->limit));
    int32_t a = 0, b = 0;
    expression_node* runs = nullptr;
    if (expr_constant_value(first, a, constant_mask) && expr_constant_value(last, b, constant_mask)) {
      expr_dispose(first);
      expr_dispose(last);
      // Constant bounds decide at once. Rising from 5 to 3 runs no trip and makes the term, and
      // with it the whole test, false.
      if (up ? a > b : a < b) runs = logical_make_false();  // else it surely runs: no term
    } else {
      runs = logical_op(first, up ? op_le : op_ge, last);
    }
    const auto alike = [runs](const expression_node* t) {
      return expr_match(t, runs, false, false, false, false, false, false) == 0;
    };
    if (runs != nullptr) {
      if (std::any_of(terms.begin(), terms.end(), alike)) {
        expr_dispose(runs);
      } else {
        terms.push_back(runs);
      }
    }
  }
  for (const loop_record* c : r->children) collect_trip_terms(c, terms);
}

// Where the test can be computed: the loop itself, or an outer block over which everything the
// test reads is invariant.
block_record* placement_block(block_record* b, bool siblings) {
  // Works in two ways. With siblings set it only looks for the widest related block in a chain of
  // blocks and below it; the outer call, for the loop itself, then checks that block against the
  // loops the test depends on.
  if (b == nullptr) internal_error("BLK_NIL");
  block_record* r = b->related_block != nullptr ? b->related_block : b;
  auto encloses = [](const block_record* outer, const block_record* inner) {
    for (const block_record* o = inner != nullptr ? inner->block_outer : nullptr; o != nullptr; o = o->block_outer)
      if (o == outer) return true;
    return false;
  };
  for (block_record* s = b; s != nullptr; s = siblings ? s->block_next : nullptr) {
    // A related block is taken only if it lies around the current choice, so the choice can only
    // move outwards.
    if (s->related_block != nullptr && encloses(r, s->related_block)) r = s->related_block;
    if (s->block_inner != nullptr) {
      block_record* inner = placement_block(s->block_inner, true);
      if (encloses(r, inner)) r = inner;
    }
    if (!siblings) break;
  }
  if (siblings) return r;
  // The test must stay inside the loops whose indices it reads, and around the loop.
  if (r != b && !encloses(r, b)) return b;
  const block_record* outer = st.noted_loop;
  if (outer == nullptr) return r;
  // The chosen block is, or contains, the loop whose index the test reads. Climbing from b to the
  // block directly inside that loop gives the widest place where the index already has its value.
  if (outer == r || encloses(r, outer)) {
    for (block_record* p = b; p != nullptr; p = p->block_outer)
      if (p->block_outer == outer) return p;
  }
  return r;
}

// What a statement's expression may change: the variables it writes, and whether it calls or
// stores through a pointer (then every address-taken variable).
void collect_writes(const expression_node* e, std::vector<int32_t>& out, bool& anything, bool target) {
  // Only adds to `out` and only sets `anything`, so the caller starts both off and can gather
  // several statements. A variable may be listed more than once.
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    if (op == op_ref_def || target) out.push_back(e->right_value());
    return;
  }
  if (op == op_call || op == op_subroutine_call) anything = true;
  if (target && (op == op_deref || op == op_subscript || op == op_member)) {
    // A store through a selection counts twice: as a write of the base variable, and as a possible
    // write of variables whose address is taken.
    anything = true;
    const expression_node* base = expr_base_variable_node(e, false);
    if (base != nullptr) out.push_back(base->right_value());
  }
  if (op == op_assign) {
    collect_writes(e->left.node(), out, anything, true);
    collect_writes(e->right.node(), out, anything, false);
    return;
  }
  if (op == op_intrinsic_call && e->left_value() >= intrinsic_op_postinc && e->left_value() <= intrinsic_op_notequals) {
    const expression_node* list = e->right.node();
    if (list != nullptr && list->type_of_operation == op_list) collect_writes(list->left.node(), out, anything, true);
  }
  if (op_has_left(op)) collect_writes(e->left.node(), out, anything, false);
  if (op_has_right(op)) collect_writes(e->right.node(), out, anything, false);
}

void collect_reads(const expression_node* e, std::vector<int32_t>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    out.push_back(e->right_value());
    return;
  }
  // These operators are followed on the right only; a cast, for one, keeps its type on the left.
  // Under an address operator the base variable still counts as read, although only its address is
  // used.
  if (op == op_cast || op == op_address || op == op_deref || op == op_paren || op == op_not) {
    collect_reads(e->right.node(), out);
    return;
  }
  if (op_has_left(op)) collect_reads(e->left.node(), out);
  if (op_has_right(op)) collect_reads(e->right.node(), out);
}

// Whether the statements of the outer block around the loop leave every variable the test reads
// unchanged, so that the test can be computed before the outer block.
bool test_invariant_in(const block_record* outer, const block_record* loop, const expression_node* test) {
  std::vector<int32_t> reads;
  collect_reads(test, reads);
  std::vector<int32_t> writes;
  bool anything = false;
  for (const statement_record* s = outer->block_first; s != nullptr; s = s->lexical_succ) {
    // The loop's own statements are stepped over by jumping to its last one. If the outer block
    // ends there as well, the walk is finished.
    if (s == loop->block_first) {
      s = loop->block_last;
      if (s == outer->block_last || s == nullptr) break;
      continue;
    }
    // For the header of another DO loop only the index is taken as written, as do_loop_control()
    // reports it.
    if (s->block != nullptr && block_kind_is_do_loop(s->block->block_kind) && s->block->block_first == s) {
      int32_t index = 0;
      expression_node* initial = nullptr;
      expression_node* limit = nullptr;
      expression_node* step = nullptr;
      do_loop_control(s, index, initial, limit, step);
      if (index > 0) writes.push_back(index);
    } else {
      collect_writes(s->stmt_expression, writes, anything, false);
    }
    if (s == outer->block_last) break;
  }
  // Errs towards refusing: the array names in the address expressions are among the reads, so a
  // store to one of these arrays elsewhere in the outer block also keeps the test at the loop.
  for (int32_t r : reads) {
    if (std::find(writes.begin(), writes.end(), r) != writes.end()) return false;
    if (anything && ptr_symbol_is_address_taken(r)) return false;
  }
  return true;
}

void make_distinctness_test(block_record* loop) {
  // The symbols are sorted by number, so the order of the terms does not depend on the order in
  // which references were met.
  std::vector<int32_t> symbols;
  for (int32_t s : st.address_order) symbols.push_back(s);
  std::sort(symbols.begin(), symbols.end());
  // With one item or none there is no pair that could overlap, so the answer is a constant true.
  if (symbols.size() <= 1) {
    st.result = logical_make_true();
    return;
  }
  block_record* place = placement_block(loop, false);
  std::vector<storage_item> items;
  bool ok = true;
  for (int32_t s : symbols) {
    storage_item item;
    if (!address_range(s, item)) ok = false;
    item.written = written(s);
    // The item is stored before the loop stops on a failure, because its trees must still be freed
    // with the others.
    items.push_back(item);
    if (!ok) break;
  }
  auto dispose_items = [&items] {
    for (storage_item& i : items) {
      expr_dispose(i.low);
      expr_dispose(i.high);
    }
  };
  // An item without a usable range, or more items than the limit, gives a constant false.
  if (!ok || static_cast<int32_t>(items.size()) > cdata_item_limit) {
    dispose_items();
    st.result = logical_make_false();
    return;
  }
  expression_node* test = nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only pairs with at least one written item need a term. With A and B written and C only read,
    // the terms are A-B, A-C and B-C: the pair B-A is left out as the mirror of A-B, and two items
    // that are only read are not compared.
    if (!items[i].written) continue;
    for (std::size_t j = 0; j < items.size(); ++j) {
      if (j == i || (j < i && items[j].written)) continue;
      // Two ranges are apart if one ends before the other begins. If a covers bytes 0 to 39 and b
      // begins at byte 40, 39 < 40 holds; if b began at byte 39 neither side would hold, and the
      // term would be false.
      expression_node* below = logical_op(last_byte(items[i]), op_lt, expr_copy(items[j].low));
      expression_node* above = logical_op(last_byte(items[j]), op_lt, expr_copy(items[i].low));
      expression_node* term = logical_op(below, op_or, above);
      test = test == nullptr ? term : logical_op(test, op_and, term);
    }
  }
  dispose_items();
  // Nothing is written, so there is nothing to compare, and st.result stays as it was.
  if (test == nullptr) return;
  std::vector<expression_node*> trips;
  collect_trip_terms(st.top, trips);
  // Going backwards puts the term collected first, that of the outermost loop having one, on the
  // outside: t0 and (t1 and pairs).
  for (auto t = trips.rbegin(); t != trips.rend(); ++t) test = logical_op(*t, op_and, test);
  // If the outer block changes something the test reads, the test goes back to the loop itself.
  if (place != loop && !test_invariant_in(place, loop, test)) place = loop;
  if (place == loop) {
    st.result = test;
    return;
  }
  // Computed once before the outer block, into a temporary the loop's test reads.
  const int32_t temporary = temp_new_symbol(14, 0);
  statement_record* made = nullptr;
  expression_node* store = expr_make_op(expr_make_symref(temporary, op_ref_def), op_assign, test);
  stmt_create(made, stmt_kind_assignment, store, place->block_first->line, 0, place->block_first, nullptr, false,
              place->block_first, nullptr);
  st.result = expr_make_symref(temporary, op_ref_use);
}

// --- The driver. ---

void analyze_loop(block_record* block, loop_record* record);

void merge_table() {
  if (st.tables.empty()) internal_error("Error on free");
  // The outermost table has nothing to be merged into and is dropped.
  if (st.tables.size() == 1) {
    st.tables.pop_back();
    return;
  }
  symbol_table inner = std::move(st.tables.back());
  st.tables.pop_back();
  symbol_table& below = st.tables.back();
  for (const auto& [s, e] : inner) {
    // An entry new to the outer table is copied whole; otherwise the flags are ORed, so a write in
    // an inner loop is seen when the outer loop is judged. Class 0 gives way to a known class,
    // while two different known classes are an internal error.
    auto [it, fresh] = below.try_emplace(s, e);
    if (fresh) continue;
    symbol_entry& b = it->second;
    if (b.storage_class != 0 && e.storage_class != 0 && b.storage_class != e.storage_class)
      internal_error("Differing classifications");
    if (b.storage_class == 0) b.storage_class = e.storage_class;
    b.written |= e.written;
    b.dereferenced |= e.dereferenced;
    b.stored_through |= e.stored_through;
    b.address_taken |= e.address_taken;
    b.indirect_pointer |= e.indirect_pointer;
  }
}

// Scans one loop, inner loops included, and then settles directions, forms and test for it. The
// table opened here stays open until the closing merge_table(), because written() reads it while
// the test is built. A null record means the loop has no record yet and one is made.
void analyze_loop(block_record* block, loop_record* record) {
  st.failed = false;
  st.global_seen = false;
  st.indirect_store = false;
  st.tables.emplace_back();
  if (record == nullptr) record = new_record(block);
  st.current = record;
  st.top = record;
  statement_record* last = block->block_last;
  for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    st.record_of_statement[s] = st.current;
    current_unit_globals.current_statement = s;
    if (block_kind_is_do_loop(s->block != nullptr ? s->block->block_kind : 0) && s->block->block_first == s) {
      // A DO header: the bounds are read, the index written.
      int32_t index = 0;
      expression_node* initial = nullptr;
      expression_node* limit = nullptr;
      expression_node* step = nullptr;
      do_loop_control(s, index, initial, limit, step);
      scan(initial, false);
      scan(limit, false);
      scan(step, false);
      // An index that is not a local variable fails the analysis. The write is noted in the table
      // so that invariant() refuses the index wherever it is not matched as a loop index.
      if (index > 0) {
        entry_of(index).written = true;
        if (symbol_class(index) != cdata_class_local) st.failed = true;
      }
    } else {
      scan(s->stmt_expression, false);
    }
    // The header of an inner loop, not of the loop being analysed. It was scanned above while the
    // outer record was still current, so the references in its bounds are filed with the outer
    // loop.
    if (is_loop_head(s->type_of_statement) && s != block->block_first && s->block != nullptr &&
        s->block->block_first == s) {
      loop_record* child = new_record(s->block);
      child->parent = st.current;
      st.current->children.push_back(child);
      st.current = child;
      // In nested mode the inner loop gets a complete analysis of its own, which resets the flags
      // and changes st.top and st.current. The flags are therefore saved and ORed back, both
      // pointers are set again, and the scan goes on after the inner loop's last statement.
      if (st.nested) {
        const bool failed = st.failed;
        const bool global_seen = st.global_seen;
        const bool indirect_store = st.indirect_store;
        analyze_loop(s->block, child);
        st.top = record;
        st.failed = st.failed || failed;
        st.global_seen = st.global_seen || global_seen;
        st.indirect_store = st.indirect_store || indirect_store;
        st.current = record;
        s = s->block->block_last;
        if (s == last) break;
        continue;
      }
    } else if (kind_is_any_loop_end(s->type_of_statement)) {
      // Leaving an inner loop makes its parent current again. A top loop without a parent stays
      // current, so later statements still have a record.
      if (st.current->parent != nullptr) st.current = st.current->parent;
    }
    if (s == last) break;
  }
  // No test is built when pointer analysis is on, the alias level is at least 2 and no global was
  // seen; st.result is then left as it was.
  const bool assumed_distinct =
      switch_block.pointer_analysis_switch != 0 && ptr_alias_level() >= 2 && !st.global_seen;
  if (!assumed_distinct && !st.failed) {
    // Forms left from a loop analysed earlier are freed first, since an old address record would
    // impose its shape on the new references.
    st.record_stack.clear();
    for (auto& [s, a] : st.addresses)
      for (auto& list : a.forms) dispose_newest_first(list);
    st.addresses.clear();
    st.address_order.clear();
    // The two failures differ: without directions st.result stays as it was, while a reference
    // without a form gives a constant false.
    if (check_directions(record, 1)) {
      if (collect_forms(record)) {
        // Nested mode builds no expression. It only flags the block, and
        // cdata_under_disjointness_test() reads that flag later.
        if (st.nested) {
          block->block_flags3 |= block_flag3_cdata_testable;
        } else {
          make_distinctness_test(block);
        }
      } else {
        st.result = logical_make_false();
      }
    }
  }
  merge_table();
}

void walk_blocks(block_record* b, bool siblings) {
  // Analyses the outermost DO loops it meets and leaves the loops inside them to analyze_loop().
  // With siblings false only b itself is looked at, though blocks inside a non-loop block are
  // walked in full.
  for (; b != nullptr; b = siblings ? b->block_next : nullptr) {
    const int32_t kind = b->block_kind;
    if (block_kind_is_do_loop(kind)) {
      analyze_loop(b, nullptr);
    } else if (kind == block_kind_none || kind == block_kind_while || (kind >= block_kind_box && kind <= block_kind_region)) {
      walk_blocks(b->block_inner, true);
    }
    if (!siblings) return;
  }
}

void release_all() {
  for (auto& [s, a] : st.addresses)
    for (auto& list : a.forms) dispose_newest_first(list);
  for (auto& r : st.records) {
    expr_dispose(r->initial);
    expr_dispose(r->limit);
    expr_dispose(r->step);
    expr_dispose(r->initial_form);
    expr_dispose(r->limit_form);
  }
  // The result survives the reset. It was built from copies, so freeing the forms and the loop
  // bounds above does not touch it.
  expression_node* result = st.result;
  st = cdata_state{};
  st.result = result;
}

}  // namespace

int32_t cdata_classify_symbol(int32_t symbol) { return symbol_class(symbol); }

bool cdata_under_disjointness_test(const block_record* block) {
  // Both flags must be set on the same block; one flag on an inner block and the other on an outer
  // one do not count.
  for (const block_record* b = block; b != nullptr; b = b->block_outer)
    if ((b->block_flags & block_flag_distinct_formals) != 0 && (b->block_flags3 & block_flag3_cdata_testable) != 0)
      return true;
  return false;
}

// Returns the symbol number of the item a reference belongs to, or 0 when the test says nothing
// about it. It classifies without the cache, so it needs no open table and leaves the analysis
// state alone. For a formal `int *p`, `p[i]` gives p and a bare `p` gives 0.
int32_t cdata_tested_item(const expression_node* reference) {
  if (reference == nullptr) return 0;
  bool usable = true;
  const expression_node* base = selection_base(const_cast<expression_node*>(reference), usable);
  if (base == nullptr || !usable) return 0;
  const int32_t s = base->right_value();
  const int32_t c = classify_uncached(s);
  if (c != cdata_class_global && c != cdata_class_formal) return 0;
  // The analysis records a global of one level of storage and a formal pointer of one level; a
  // formal that holds no pointer is no item (its own storage is the routine's).
  bool indirect = false;
  if (type_contiguity(s, c == cdata_class_formal, indirect) != 0) return 0;
  // A pointer's own storage is not its item: the test describes the storage it points to.
  const c_type_node* t = ctype_of_symbol(s, true);
  if (base == reference && t != nullptr && t->kind == ctype_pointer) return 0;
  return s;
}

// Two references to the same item, or one that is no item, give false. It does not look at blocks,
// so the answer holds only where the caller knows that the references run under the test.
bool cdata_disjoint_under_test(const expression_node* x, const expression_node* y) {
  const int32_t a = cdata_tested_item(x);
  const int32_t b = a != 0 ? cdata_tested_item(y) : 0;
  return b != 0 && a != b;
}

void cdata_module_init() {
  st = cdata_state{};
  st.initialised = true;
}

// Returns the test, which then belongs to the caller, or null if none was built, as in nested
// mode. A null region stands for the whole unit from its root block. The module state is cleared
// on entry and again after the analysis.
expression_node* cdata_analyze_region(block_record* region, int32_t /*flag*/, int32_t nested) {
  if (switch_block.pointer_analysis_switch != 0 && ptr_alias_level() >= 3) return nullptr;
  cdata_module_init();
  block_record* start = region;
  if (start == nullptr) start = current_unit_globals.root_block;
  if (start == nullptr) return nullptr;
  if (region != nullptr) {
    loop_record* inner = nullptr;
    // Records the blocks around the region, innermost first and linked by parent, so that a
    // subscript reading one of their indices can be traced to its loop. They are not analysed
    // themselves.
    for (block_record* o = region->block_outer; o != nullptr && o != current_unit_globals.root_block; o = o->block_outer) {
      loop_record* r = new_record(o);
      if (inner != nullptr) inner->parent = r;
      inner = r;
      st.enclosing.push_back(r);
    }
  }
  st.nested = nested != 0;
  st.result = nullptr;
  // The scan overwrites the current statement, so the caller's one is kept here and put back
  // afterwards.
  statement_record* const saved_statement = current_unit_globals.current_statement;
  walk_blocks(start, false);
  current_unit_globals.current_statement = saved_statement;
  expression_node* result = st.result;
  release_all();
  st = cdata_state{};
  return result;
}

// Builds the statement `descriptor[element].member = value`. The value is put into the tree
// without a copy, so the caller must not use the same tree in a second statement.
statement_record* formal_store_descriptor_field(int32_t descriptor, int32_t element, int32_t member,
                                                expression_node* value) {
  expression_node* item = expr_make_op(expr_make_symref(descriptor, op_ref_def), op_subscript,
                                       expr_make_int_constant(element));
  expression_node* field = expr_make_op(item, op_member, expr_make_symref(member, op_ref_use));
  expression_node* assignment = expr_make_op(field, op_assign, value);
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_assignment, assignment, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
  return s;
}

std::array<statement_record*, 4> formal_fill_descriptor(int32_t descriptor, int32_t element,
                                                        const std::array<int32_t, 4>& members, expression_node* value,
                                                        expression_node* low, expression_node* high, int32_t constant) {
  // The elements of a braced list are evaluated from left to right, so the four statements are
  // created in the order of `members`: value, low, high, constant.
  return {formal_store_descriptor_field(descriptor, element, members[0], value),
          formal_store_descriptor_field(descriptor, element, members[1], low),
          formal_store_descriptor_field(descriptor, element, members[2], high),
          formal_store_descriptor_field(descriptor, element, members[3], expr_make_int_constant(constant))};
}

void formal_mark_blocks(block_record* block, bool set) {
  if (block == nullptr) return;
  // An explicit stack: nests may be deep.
  std::vector<block_record*> todo{block};
  while (!todo.empty()) {
    block_record* b = todo.back();
    todo.pop_back();
    if (set)
      b->block_flags |= block_flag_formal_marked;
    else
      b->block_flags &= ~block_flag_formal_marked;
    // Only blocks inside the given one are added, each with its siblings; the siblings of the
    // given block itself are left alone.
    for (block_record* inner = b->block_inner; inner != nullptr; inner = inner->block_next) todo.push_back(inner);
  }
}

}  // namespace lor
