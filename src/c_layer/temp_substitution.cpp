// Performcco: substitution of the C front end's compiler temporaries (see the header).
//
// Statements are numbered in lexical order from the root block's first statement. Every candidate
// gets the sorted lists of the statements that define and read it. Within each run of consecutive
// assignments, the statements that define a candidate are examined from the last but one back to
// the first; a statement whose value may travel to its readers is selected, moving out of the way
// (after the last statement its value reaches) the statements in between that must stay after
// it. The selected statements are then substituted, newest first.
//
// Soundness rules beyond the plain conflict test, each guarding a way the value could otherwise
// arrive changed:
//   - the target of a definition is the furthest statement its value reaches: the readers, and for
//     a reader that is itself selected, the statements its own value reaches;
//   - a statement that reads a candidate still to be substituted (selected, being examined or not
//     yet examined) is never moved: its expression is about to change, and its conflicts were
//     computed for the expression it has now;
//   - the region between a definition and its target is walked lexically, so statements moved
//     into it earlier are seen too; a statement moved earlier counts as blocked unless it already
//     stands after the target;
//   - a reader whose conflict with the definition is more than the read itself (it also assigns
//     something the value reads, say) must move, and so blocks the definition;
//   - calls, builtin calls and volatile reads conflict with one another, so they keep their order;
//     their values and string literals are never copied into two uses.
#include "c_layer/temp_substitution.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/bitset.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// The candidates' flag bits: temporaries of the side-effect pass and of block-scope initializers.
constexpr std::uint32_t candidate_flags = flag_value_is_expression | flag_generated;

// Directive codes whose clause chain is walked past its name list.
constexpr int32_t walked_directive_codes[] = {827, 829, 831, 832};

// Statement entry state bits.
constexpr std::uint32_t entry_created = 0x1;
constexpr std::uint32_t entry_selected = 0x4;
constexpr std::uint32_t entry_moved = 0x8;

// What the conflict rules need to know of one statement of a run, computed on first use.
struct statement_facts {
  bool ready = false;
  int32_t target_base = 0;          // the base variable of the assignment's target, 0 none
  bool holds_call = false;          // a call, a builtin call or a volatile read
  bool value_subscript_or_indirection = false;
  bool pointer_access = false;      // a subscript, an indirection, a call or a builtin call
  bool refers_address_taken = false;
  std::vector<int32_t> refs;          // the symbols referred to, sorted, once each
  std::vector<int32_t> address_args;  // v of call arguments of the form &v, sorted
};

struct temp_substitution_statement_entry {
  std::uint32_t state = 0;
  statement_record* statement = nullptr;
  // The candidate this statement assigns (0 none); cleared when it will not be substituted.
  int32_t defined_symbol = 0;
  // The single-definition candidate it assigns, as found by the set-up (never cleared).
  int32_t defined_candidate = 0;
  int32_t moved_after = 0;    // bit 3: the number of the statement it was moved after
  int32_t final_target = 0;   // bit 2: the furthest statement its value reaches
  std::vector<int32_t> candidate_reads;  // the candidates it reads, sorted, once each
  statement_facts facts;
};

struct temp_substitution_symbol_entry {
  bool candidate = false;
  bool excluded = false;        // its address is taken, or it is the base of a target (T.f = v):
                                // never substituted
  std::vector<int32_t> defs;    // statement numbers, increasing, once each
  std::vector<int32_t> uses;
  int8_t volatile_state = 0;    // 0 not known yet, 1 not volatile, 2 volatile
};

// One level of the walk that decides whether a statement is blocked.
struct blocked_frame {
  int32_t x = 0;
  bool nested = false;
  statement_record* cursor = nullptr;  // the last statement examined that stays in place
};

struct temp_substitution_state {
  bool initialised = false;
  bool running = false;  // the tables describe the current unit
  std::vector<temp_substitution_statement_entry> statements;  // by number; 0 unused
  int32_t last_number = 0;
  std::vector<int32_t> number_of_record;  // statement registry number -> statement number
  // By symbol number from symbol_base on: only the unit's own symbols can be candidates, so the
  // file's older symbols get no entry (a table of the whole file per unit made every file
  // quadratic).
  std::vector<temp_substitution_symbol_entry> symbols;
  int32_t symbol_base = 1;
  std::vector<bit_word> single_def_statements;
  int32_t single_def_words = 0;
  int32_t single_def_count = 0;
  std::vector<int32_t> move_list;  // selected statements, oldest first
  int32_t run_first = 0;
  int32_t run_last = 0;
  std::vector<blocked_frame> frames;
};
temp_substitution_state state;

bool is_reference_op(int32_t op) { return op_is_reference(op) || op == op_ref_other; }
bool is_plain_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

bool sorted_holds(const std::vector<int32_t>& v, int32_t value) { return std::binary_search(v.begin(), v.end(), value); }
void sorted_insert(std::vector<int32_t>& v, int32_t value) {
  auto it = std::lower_bound(v.begin(), v.end(), value);
  if (it == v.end() || *it != value) v.insert(it, value);
}
// Appends a statement number to a list kept increasing (statements are visited in order).
void append_number(std::vector<int32_t>& v, int32_t number) {
  if (v.empty() || v.back() != number) v.push_back(number);
}

temp_substitution_statement_entry& entry(int32_t number) { return state.statements[static_cast<std::size_t>(number)]; }
statement_record* stmt_of(int32_t number) { return entry(number).statement; }

int32_t number_of(const statement_record* s) {
  const int32_t record = stmt_ptr_to_num(s, true);
  if (record < 1 || record >= static_cast<int32_t>(state.number_of_record.size())) return 0;
  return state.number_of_record[static_cast<std::size_t>(record)];
}

temp_substitution_symbol_entry* symbol_entry(int32_t symbol) {
  const int64_t index = int64_t{symbol} - state.symbol_base;
  if (symbol < 1 || index < 0 || index >= static_cast<int64_t>(state.symbols.size())) return nullptr;
  return &state.symbols[static_cast<std::size_t>(index)];
}
bool is_candidate(int32_t symbol) {
  const temp_substitution_symbol_entry* e = symbol_entry(symbol);
  return e != nullptr && e->candidate;
}

bool symbol_is_volatile(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  temp_substitution_symbol_entry* e = symbol_entry(symbol);
  if (e != nullptr && e->volatile_state != 0) return e->volatile_state == 2;
  bool found = (sym_fetch(symbol)->flags & flag_volatile) != 0;
  for (const c_type_node* n = ctype_of_symbol(symbol, false); n != nullptr && !found; n = n->next)
    if ((n->qualifiers & ctype_qualifier_volatile) != 0) found = true;
  if (e != nullptr) e->volatile_state = found ? 2 : 1;
  return found;
}

// A string constant, or a reference to a string literal's symbol (whatever the reference's type:
// a copy would make a second literal, with an address of its own).
bool is_string_literal(const expression_node* e) {
  if (e->type_of_operation == op_string_constant) return true;
  if (!is_plain_reference(e)) return false;
  const int32_t symbol = e->right_value();
  return symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->cflags & cflag_string_literal) != 0;
}

// The variable reference at the bottom of an assignment target: through casts and groupings to
// their operand, through member selections to the structure; an element or an indirection has none.
const expression_node* target_base_node(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_plain_reference(e)) return e;
    if (op == op_cast || op == op_paren) e = e->right_node();
    else if (op == op_member) e = e->left_node();
    else return nullptr;
  }
  return nullptr;
}

// The variable of an address-of operand, through casts, groupings, members and subscripts.
const expression_node* address_base_node(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_plain_reference(e)) return e;
    if (op == op_cast || op == op_paren) e = e->right_node();
    else if (op == op_member || op == op_subscript) e = e->left_node();
    else return nullptr;
  }
  return nullptr;
}

// Visits the nodes of a tree, each once, parents before children, without recursion.
template <class F> void for_each_node(const expression_node* root, F visit) {
  if (root == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(root);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    visit(n);
    const int32_t op = n->type_of_operation;
    if (op_has_right(op) && n->right.is_set()) stack.push(n->right.node());
    if (op_has_left(op) && n->left.is_set()) stack.push(n->left.node());
  }
}

bool tree_holds_call_or_string(const expression_node* root) {
  bool found = false;
  for_each_node(root, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_call || op == op_function_call || is_string_literal(n) ||
        (is_plain_reference(n) && symbol_is_volatile(n->right_value())))
      found = true;
  });
  return found;
}

// --- Set-up: definitions and uses of the candidates. ---

void note_use(int32_t number, int32_t symbol) {
  temp_substitution_symbol_entry* s = symbol_entry(symbol);
  if (s == nullptr || !s->candidate) return;
  append_number(s->uses, number);
  sorted_insert(entry(number).candidate_reads, symbol);
}

void note_definition(int32_t number, int32_t symbol) {
  temp_substitution_symbol_entry* s = symbol_entry(symbol);
  if (s == nullptr || !s->candidate) return;
  append_number(s->defs, number);
  entry(number).defined_symbol = symbol;
}

// A candidate whose storage is reached otherwise than through its value stays.
void exclude_base(const expression_node* base) {
  if (base == nullptr) return;
  temp_substitution_symbol_entry* s = symbol_entry(base->right.value());
  if (s != nullptr && s->candidate) s->excluded = true;
}

// Walks one statement's expression: candidate references are uses, the plain variable target of
// an assignment is a definition, directive chains are skipped but for the clauses whose walk goes
// on past their name list.
void walk_statement(int32_t number, const expression_node* root) {
  if (root == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(root);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    if (is_reference_op(op)) {
      note_use(number, n->right.value());
      continue;
    }
    if (op == op_clause) {
      const int32_t code = n->left.value();
      if (std::find(std::begin(walked_directive_codes), std::end(walked_directive_codes), code) ==
          std::end(walked_directive_codes))
        continue;
      const expression_node* next = n->right.node();
      while (next != nullptr && next->type_of_operation == op_list) next = next->right.node();
      if (next != nullptr) stack.push(next);
      continue;
    }
    if (op == op_address) exclude_base(address_base_node(n->right.node()));
    if (op == op_assign) {
      const expression_node* target = n->left.node();
      if (n->right.is_set()) stack.push(n->right.node());
      if (is_plain_reference(target)) {
        note_definition(number, target->right.value());
      } else if (target != nullptr) {
        exclude_base(target_base_node(target));
        stack.push(target);
      }
      continue;
    }
    if (op_has_right(op) && n->right.is_set()) stack.push(n->right.node());
    if (op_has_left(op) && n->left.is_set()) stack.push(n->left.node());
  }
}

bool single_def_test(int32_t number) {
  return number >= 0 && bitset_test(state.single_def_statements.data(), number, state.single_def_words);
}
void single_def_remove(int32_t number) {
  if (!single_def_test(number)) return;
  bitset_remove(state.single_def_statements.data(), number);
  --state.single_def_count;
}
void single_def_add(int32_t number) {
  if (single_def_test(number)) return;
  bitset_add(state.single_def_statements.data(), number);
  ++state.single_def_count;
}

// Steps 1 to 4 of the set-up; false when the unit has no candidate.
bool set_up() {
  const int32_t symbols = sym_count();
  const int32_t first_own = std::max(cunit_start_mark() + 1, 1);
  state.symbol_base = first_own;
  state.symbols.assign(static_cast<std::size_t>(std::max(symbols - first_own + 1, 0)), temp_substitution_symbol_entry{});
  bool any = false;
  for (int32_t n = first_own; n <= symbols; ++n) {
    const symbol_record* r = sym_fetch(n);
    if (r->symbol_class == sym_class_variable && (r->flags & candidate_flags) != 0) {
      symbol_entry(n)->candidate = true;
      any = true;
    }
  }
  if (!any) return false;

  const current_unit_globals_type& unit = current_unit_globals;
  const int32_t records = std::max(unit.statement_count, 0);
  state.statements.assign(static_cast<std::size_t>(records) + 1, temp_substitution_statement_entry{});
  state.number_of_record.assign(static_cast<std::size_t>(records) + 1, 0);
  statement_record* first = unit.root_block != nullptr ? unit.root_block->block_first : unit.first_statement;
  int32_t number = 0;
  for (statement_record* s = first; s != nullptr && number < records; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_begin_expanded || s->type_of_statement == stmt_kind_end_expanded) continue;
    ++number;
    temp_substitution_statement_entry& e = entry(number);
    e.state = entry_created;
    e.statement = s;
    const int32_t record = stmt_ptr_to_num(s, true);
    if (record >= 1 && record <= records) state.number_of_record[static_cast<std::size_t>(record)] = number;
  }
  state.last_number = number;
  for (int32_t k = 1; k <= number; ++k) walk_statement(k, stmt_of(k)->stmt_expression);

  state.single_def_words = (records + 1 + 31) / 32;
  state.single_def_statements.assign(static_cast<std::size_t>(state.single_def_words), 0);
  state.single_def_count = 0;
  for (int32_t n = symbols; n >= first_own; --n) {
    temp_substitution_symbol_entry& s = *symbol_entry(n);
    if (!s.candidate) continue;
    // A candidate whose storage is reached otherwise stops being one: its statements then
    // conflict as those of any other variable do.
    if (s.defs.size() < 2 && !s.excluded) {
      for (int32_t d : s.defs) single_def_add(d);
    } else {
      s.candidate = false;
    }
  }
  // The statements' own record of what they define follows the candidates that stay.
  for (int32_t k = 1; k <= number; ++k) {
    temp_substitution_statement_entry& e = entry(k);
    if (e.defined_symbol != 0 && !is_candidate(e.defined_symbol)) e.defined_symbol = 0;
    e.defined_candidate = e.defined_symbol;
  }
  return true;
}

// --- Conflicts. ---

const statement_facts& facts_of(int32_t number) {
  temp_substitution_statement_entry& e = entry(number);
  statement_facts& f = e.facts;
  if (f.ready) return f;
  f.ready = true;
  const expression_node* root = e.statement->stmt_expression;
  const expression_node* target = root != nullptr && root->type_of_operation == op_assign ? root->left.node() : nullptr;
  const expression_node* value = root != nullptr && root->type_of_operation == op_assign ? root->right.node() : root;
  if (const expression_node* base = target_base_node(target)) f.target_base = base->right_value();
  for_each_node(root, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (is_reference_op(op)) {
      const int32_t symbol = n->right.value();
      sorted_insert(f.refs, symbol);
      if (symbol_is_volatile(symbol)) f.holds_call = true;
    }
    if (op == op_call || op == op_function_call) {
      f.holds_call = true;
      f.pointer_access = true;
      for (const expression_node* cell = n->right.node(); cell != nullptr && cell->type_of_operation == op_list;
           cell = cell->right.node()) {
        const expression_node* a = cell->left.node();
        while (a != nullptr && (a->type_of_operation == op_cast || a->type_of_operation == op_paren))
          a = a->right_node();
        if (a == nullptr || a->type_of_operation != op_address) continue;
        const expression_node* v = a->right_node();
        while (v != nullptr && (v->type_of_operation == op_cast || v->type_of_operation == op_paren))
          v = v->right_node();
        if (is_plain_reference(v)) sorted_insert(f.address_args, v->right_value());
      }
    }
    if (op == op_subscript || op == op_deref) f.pointer_access = true;
  });
  for_each_node(value, [&](const expression_node* n) {
    if (n->type_of_operation == op_subscript || n->type_of_operation == op_deref)
      f.value_subscript_or_indirection = true;
  });
  for (int32_t symbol : f.refs)
    if (symbol >= 1 && symbol <= sym_count() && ptr_symbol_is_address_taken(symbol)) f.refers_address_taken = true;
  return f;
}

// Whether b's expression may access the variable v.
bool may_access(const statement_facts& b, int32_t v) {
  return sorted_holds(b.refs, v) || (b.pointer_access && ptr_symbol_is_address_taken(v));
}

// Neither calls nor touches storage that a call, an element or an indirection may reach.
bool plain_statement(const statement_facts& b) {
  return b.target_base != 0 && !b.value_subscript_or_indirection && !b.refers_address_taken && !b.pointer_access &&
         !b.holds_call;
}

// The conflicts of a with b other than b's use of the candidate a defines (one direction).
bool hard_conflict_directed(int32_t a, int32_t b) {
  const statement_facts& fa = facts_of(a);
  const statement_facts& fb = facts_of(b);
  if (entry(a).defined_candidate == 0 && fa.target_base != 0 && may_access(fb, fa.target_base)) return true;
  if ((fa.target_base == 0 || fa.holds_call) && !plain_statement(fb)) return true;
  for (int32_t v : fa.address_args)
    if (sorted_holds(fb.refs, v)) return true;
  return false;
}

bool hard_conflict(int32_t a, int32_t b) { return hard_conflict_directed(a, b) || hard_conflict_directed(b, a); }

bool touches_candidate(int32_t b, int32_t candidate) {
  const temp_substitution_statement_entry& e = entry(b);
  return sorted_holds(e.candidate_reads, candidate) || e.defined_candidate == candidate;
}

// Whether two statements of the run must keep their order.
bool conflict(int32_t a, int32_t b) {
  const int32_t ca = entry(a).defined_candidate;
  const int32_t cb = entry(b).defined_candidate;
  if (ca != 0 && touches_candidate(b, ca)) return true;
  if (cb != 0 && touches_candidate(a, cb)) return true;
  return hard_conflict(a, b);
}

bool reads_candidate(int32_t number, int32_t candidate) {
  return candidate != 0 && sorted_holds(entry(number).candidate_reads, candidate);
}

// Whether the statement reads a candidate of the run that may still be substituted.
bool reads_pending_candidate(int32_t number) {
  for (int32_t candidate : entry(number).candidate_reads) {
    const temp_substitution_symbol_entry* s = symbol_entry(candidate);
    if (s == nullptr || !s->candidate || s->defs.size() != 1) continue;
    const int32_t d = s->defs.front();
    if (d >= state.run_first && d <= state.run_last && entry(d).defined_symbol == candidate) return true;
  }
  return false;
}

// Whether x can be moved to just after t at all: one flow neighbour each way, in t's block, and
// neither at the edge of its block.
bool movable_shape(int32_t x, int32_t t) {
  const statement_record* s = stmt_of(x);
  const statement_record* target = stmt_of(t);
  if (s->label != 0 || s->flow_pred_count != 1 || s->flow_succ_count != 1 || target->flow_succ_count != 1)
    return false;
  if (s->flow_preds[0] == nullptr || s->flow_succs[0] == nullptr || target->flow_succs[0] == nullptr) return false;
  if (s->block != target->block || s->block == nullptr) return false;
  return s->block->block_first != s && s->block->block_last != s && s->block->block_last != target;
}

void replace_entry(flow_link_array links, int32_t count, const statement_record* old_stmt, statement_record* with) {
  for (int32_t i = 0; i < count; ++i) {
    if (links[i] == old_stmt) {
      links[i] = with;
      return;
    }
  }
}

// Moves statement x to just after statement t, lexically and in the flow graph.
void move_after(int32_t x, int32_t t) {
  statement_record* s = stmt_of(x);
  statement_record* target = stmt_of(t);
  statement_record* pred = s->flow_preds[0];
  statement_record* succ = s->flow_succs[0];
  replace_entry(pred->flow_succs, pred->flow_succ_count, s, succ);
  replace_entry(succ->flow_preds, succ->flow_pred_count, s, pred);
  statement_record* next = target->flow_succs[0];
  target->flow_succs[0] = s;
  s->flow_preds[0] = target;
  s->flow_succs[0] = next;
  replace_entry(next->flow_preds, next->flow_pred_count, target, s);

  current_unit_globals_type& unit = current_unit_globals;
  statement_record* before = s->lexical_pred;
  statement_record* after = s->lexical_succ;
  if (before != nullptr) before->lexical_succ = after; else unit.first_statement = after;
  if (after != nullptr) after->lexical_pred = before; else unit.last_statement = before;
  statement_record* following = target->lexical_succ;
  s->lexical_pred = target;
  s->lexical_succ = following;
  target->lexical_succ = s;
  if (following != nullptr) following->lexical_pred = s; else unit.last_statement = s;

  temp_substitution_statement_entry& e = entry(x);
  e.state |= entry_moved;
  e.moved_after = t;
}

// The furthest statement the value of candidate T, defined at x, reaches within the run.
int32_t target_statement(int32_t candidate, int32_t x) {
  int32_t t = x;
  const temp_substitution_symbol_entry* s = symbol_entry(candidate);
  if (s == nullptr) return t;
  for (int32_t r : s->uses) {
    if (r <= x || r > state.run_last) continue;
    const temp_substitution_statement_entry& e = entry(r);
    t = std::max(t, (e.state & entry_selected) != 0 ? e.final_target : r);
  }
  return t;
}

// Opens the examination of x: 1 blocked at once, 0 not blocked at once, -1 a frame was pushed.
int32_t open_frame(int32_t x, int32_t t, bool nested) {
  const temp_substitution_statement_entry& e = entry(x);
  if ((e.state & entry_moved) != 0) return e.moved_after < t ? 1 : 0;
  if (nested && (reads_pending_candidate(x) || !movable_shape(x, t))) return 1;
  state.frames.push_back(blocked_frame{x, nested, e.statement});
  return -1;
}

// The examination of the frame on top is over and x was not blocked.
void finish_frame(int32_t t) {
  const blocked_frame f = state.frames.back();
  state.frames.pop_back();
  temp_substitution_statement_entry& e = entry(f.x);
  if (f.nested) {
    move_after(f.x, t);
  } else {
    e.state |= entry_selected;
    e.final_target = t;
    state.move_list.push_back(f.x);
  }
}

bool blocked_walk(int32_t x0, int32_t t, bool nested0) {
  state.frames.clear();
  const int32_t opened = open_frame(x0, t, nested0);
  if (opened >= 0) return opened == 1;
  const statement_record* target = stmt_of(t);
  while (!state.frames.empty()) {
    blocked_frame& f = state.frames.back();
    if (f.cursor == target) {
      finish_frame(t);
      continue;
    }
    statement_record* y = f.cursor->lexical_succ;
    const int32_t yn = y != nullptr ? number_of(y) : 0;
    if (yn < state.run_first || yn > state.run_last) {  // t is not ahead: keep everything in place
      state.frames.clear();
      return true;
    }
    if (!conflict(f.x, yn)) {
      f.cursor = y;
      continue;
    }
    if (y == target) {
      if (f.nested) {
        state.frames.clear();
        return true;
      }
      f.cursor = y;
      continue;
    }
    const int32_t candidate = entry(f.x).defined_symbol;
    if (!f.nested && reads_candidate(yn, candidate)) {
      if (tree_holds_call_or_string(stmt_of(f.x)->stmt_expression)) {
        state.frames.clear();
        return true;
      }
      if (!hard_conflict(f.x, yn)) {
        f.cursor = y;
        continue;
      }
    }
    const int32_t child = open_frame(yn, t, true);
    if (child == 1) {
      state.frames.clear();
      return true;
    }
    if (child == 0) f.cursor = y;
    // A pushed frame is examined next; when it ends unblocked, y has moved after t and this
    // frame goes on from its cursor.
  }
  return false;
}

// --- Substitution. ---

bool unsigned_bit(const c_type_node* chain) { return chain != nullptr && (chain->qualifiers & ctype_qualifier_unsigned) != 0; }

struct use_site {
  expr_word* slot;
  expression_node* parent;
};

void collect_uses(statement_record* s, int32_t candidate, std::vector<use_site>& uses) {
  if (s->stmt_expression == nullptr) return;
  const expression_node* root = s->stmt_expression;
  if (is_reference_op(root->type_of_operation) && root->right.value() == candidate)
    msg_report_p1(msg_internal_error, cs(" nil parent expression# "));
  expr_walk_stack<expression_node*> stack;
  stack.push(s->stmt_expression);
  while (!stack.empty()) {
    expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    for (expr_word* slot : {op_has_right(op) ? &n->right : nullptr, op_has_left(op) ? &n->left : nullptr}) {
      if (slot == nullptr || !slot->is_set()) continue;
      expression_node* child = slot->node();
      if (is_reference_op(child->type_of_operation)) {
        if (child->right.value() == candidate) uses.push_back(use_site{slot, n});
        continue;
      }
      stack.push(child);
    }
  }
}

// The statement that currently ends the run: the noted predecessor of the noted successor.
statement_record* current_run_end(const statement_record* successor, int32_t slot) {
  if (successor == nullptr || slot < 0 || slot >= successor->flow_pred_count) return nullptr;
  return successor->flow_preds[slot];
}

void substitute(int32_t x, statement_record* run_end) {
  temp_substitution_statement_entry& e = entry(x);
  statement_record* s = e.statement;
  const int32_t candidate = e.defined_symbol;
  expression_node* assign = s->stmt_expression;
  if (candidate == 0 || run_end == nullptr || assign == nullptr || assign->type_of_operation != op_assign) return;
  const expression_node* reference = assign->left.node();
  const expression_node* value = assign->right.node();
  if (reference == nullptr || value == nullptr) return;

  std::vector<use_site> uses;
  for (statement_record* u = s->lexical_succ; u != nullptr; u = u->lexical_succ) {
    collect_uses(u, candidate, uses);
    if (u == run_end) break;
  }
  // A value that calls or reads a volatile is evaluated once: not twice in two uses, and not
  // dropped with its statement when no use is left (the discarded left operand of a comma).
  if (uses.size() != 1 && tree_holds_call_or_string(value)) return;

  c_type_node* own_type = ctype_of_symbol(candidate, false);
  const c_type_node* value_type = ctype_of_expression_shared(value);
  const bool unsigned_differs = unsigned_bit(value_type) != unsigned_bit(own_type);
  const bool cast_needed = value->type != reference->type || unsigned_differs ||
                           !ctype_types_compatible(own_type, value_type, false);
  for (const use_site& use : uses) {
    expression_node* old_use = use.slot->node();
    expression_node* replacement = nullptr;
    const int32_t parent_type = use.parent->type;
    const bool numeric_parent = parent_type >= type_integer_default && parent_type <= type_complex_long_double;
    if (!cast_needed || (numeric_parent && !unsigned_differs && reference->type >= value->type &&
                         reference->type >= parent_type)) {
      replacement = expr_copy(value);
    } else {
      replacement = expr_new_node(true);
      replacement->type_of_operation = op_cast;
      replacement->set_left_ctype(own_type);
      replacement->type = reference->type;
      replacement->shape = reference->shape;
      replacement->set_right_node(expr_copy(value));
    }
    use.slot->set_node(replacement);
    expr_free_node(old_use);
  }
  expr_dispose(s->stmt_expression);
  delete_statement(s);
  e.statement = nullptr;
  symbol_record* r = sym_fetch(candidate);
  r->cflags |= cflag_tag_unnamed;
  sym_put(r);
}

// One run starting at statement s; the number the walk goes on from.
int32_t run_from(int32_t s) {
  int32_t e = s;
  while (e < state.last_number) {
    const statement_record* next = stmt_of(e + 1);
    // A labelled statement or a join begins a run of its own: values must not travel into it.
    if (next->type_of_statement != stmt_kind_assignment || next->label != 0 || next->flow_pred_count != 1) break;
    ++e;
  }
  if (e == s) {
    single_def_remove(s);
    return s + 1;
  }
  state.run_first = s;
  state.run_last = e;
  const statement_record* last = stmt_of(e);
  statement_record* successor = last->flow_succ_count > 0 ? last->flow_succs[0] : nullptr;
  int32_t slot = 0;
  if (successor != nullptr) {
    for (int32_t i = 0; i < successor->flow_pred_count; ++i) {
      if (successor->flow_preds[i] == last) {
        slot = i;
        break;
      }
    }
  }
  for (int32_t k = s; k <= e; ++k) {
    const statement_record* stmt = stmt_of(k);
    if (stmt->type_of_statement != stmt_kind_assignment || stmt->stmt_expression == nullptr ||
        stmt->stmt_expression->type_of_operation != op_assign)
      msg_report_p1(msg_internal_error, cs("statement type not handled."));
  }
  state.move_list.clear();
  for (int32_t x = e - 1; x >= s; --x) {
    temp_substitution_statement_entry& entry_x = entry(x);
    const int32_t candidate = entry_x.defined_symbol;
    if (candidate == 0) continue;
    const temp_substitution_symbol_entry& sym = *symbol_entry(candidate);
    // A labelled statement or a join keeps its place: it cannot be deleted.
    const statement_record* stmt = entry_x.statement;
    bool inside = sym.defs.size() == 1 && stmt->label == 0 && stmt->flow_pred_count == 1 &&
                  stmt->flow_succ_count == 1;
    for (int32_t d : sym.defs) inside = inside && d >= s && d <= e;
    // Every read comes after the definition, inside the run.
    for (int32_t u : sym.uses) inside = inside && u > x && u <= e;
    if (inside && stmt->stmt_expression != nullptr && tree_holds_call_or_string(stmt->stmt_expression->right.node())) {
      for (int32_t u : sym.uses)
        inside = inside && !cside_reads_call_changeable(stmt_of(u)->stmt_expression, candidate);
    }
    if (!inside || !temp_substitution_value_substitutable(candidate, s) ||
        temp_substitution_statement_blocked(x, target_statement(candidate, x), false)) {
      entry_x.defined_symbol = 0;
    }
    single_def_remove(x);
  }
  if (!state.move_list.empty()) {
    for (auto it = state.move_list.rbegin(); it != state.move_list.rend(); ++it)
      substitute(*it, current_run_end(successor, slot));
    state.move_list.clear();
  }
  return e;
}

void release_tables() {
  state.running = false;
  state.statements = {};
  state.number_of_record = {};
  state.symbols = {};
  state.symbol_base = 1;
  state.single_def_statements = {};
  state.move_list = {};
  state.frames = {};
  state.single_def_words = state.single_def_count = state.last_number = 0;
  state.run_first = state.run_last = 0;
}

}  // namespace

void temp_substitution_analyze_unit() {
  release_tables();
  state.initialised = true;
  state.running = true;
  if (!set_up()) {
    release_tables();
    return;
  }
  int32_t n = 1;
  while (n <= state.last_number && state.single_def_count > 0) {
    if (single_def_test(n)) {
      const int32_t next = run_from(n);
      n = next > n ? next : n + 1;
    } else {
      ++n;
    }
  }
  release_tables();
}

bool temp_substitution_statement_blocked(int32_t x, int32_t t, bool nested) {
  if (!state.running || x < state.run_first || t > state.run_last || x > t || stmt_of(x) == nullptr ||
      stmt_of(t) == nullptr)
    return true;
  return blocked_walk(x, t, nested);
}

bool temp_substitution_value_substitutable(int32_t symbol, int32_t start) {
  if (!state.running) return false;
  const temp_substitution_symbol_entry* s = symbol_entry(symbol);
  if (s == nullptr) return false;
  if (s->uses.size() == 1) return true;
  for (int32_t d : s->defs) {
    if (d < start) continue;
    const statement_record* stmt = stmt_of(d);
    return stmt != nullptr && !tree_holds_call_or_string(stmt->stmt_expression);
  }
  return false;
}

void temp_substitution_module_reset() {
  release_tables();
  state.initialised = false;
}
bool temp_substitution_initialised() { return state.initialised; }

}  // namespace lor
