#include "dependence/pointer_analysis.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// The per-pass marks of a symbol.
constexpr std::uint8_t bit_escaped = 1;     // its address may be reached through untracked pointers
constexpr std::uint8_t bit_untracked = 2;   // it may hold an address not on its list
constexpr std::uint8_t bit_unreliable = 4;  // its value flows where the pass does not follow it

// The codes of an abstract address value.
enum value_code : int32_t { value_known = 0, value_no_address = 1, value_undetermined = 2 };

struct address_value {
  int32_t code = value_undetermined;
  int32_t address_of = 0;  // known: the value is the address of this variable
  int32_t copied = 0;      // known: the value is the value of this tracked pointer
};

struct pointer_analysis_state {
  bool initialised = false;
  int32_t alias_level = 1;
  // The current unit's analysis.
  bool analysed = false;
  int32_t analysed_count = 0;       // symbols that existed when the phase ran
  int32_t file_level_boundary = 0;  // symbols up to it belong to the file level
  std::vector<bit_word> escaped;    // (analysed count / 32) + 1 words
  // The escaped set at the end of the previous unit of the file.
  bool saved_exists = false;
  std::vector<bit_word> saved;
  // While the phase runs: the per-pass marks of the unit's own symbols (symbol s at s - boundary
  // - 1). A file-level symbol's marks follow from the escaped set and its entry: an entry of a
  // file-level symbol starts untracked and unreliable, and its other marks are never read.
  bool running = false;
  std::vector<std::uint8_t> unit_marks;
  // Kept from unit to unit of a file, for the symbols 1 .. file_known (file-level symbols, which
  // a later unit does not change): their global-storage bits and the variables among them that
  // are no typedef names. So a phase looks at its unit's symbols, not at every symbol of the file.
  int32_t file_known = 0;
  std::vector<bit_word> file_global;
  std::vector<int32_t> file_variables;
  // The conservative sets handed out before the phase (rebuilt on each call).
  std::vector<bit_word> every_symbol;
};
pointer_analysis_state st;

int32_t words_for(int32_t count) { return count / 32 + 1; }

bool in_table(int32_t s) { return s >= 1 && s <= sym_count(); }

// Global storage: a variable (not a typedef name) that is static, extern or declared at file scope.
bool global_storage(int32_t s, bool typedef_excluded) {
  if (!in_table(s)) return false;
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != sym_class_variable) return false;
  if (typedef_excluded && (r->cflags & cflag_typedef) != 0) return false;
  return (r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0;
}

bool static_or_file_scope(int32_t s) {
  if (!in_table(s)) return true;
  const symbol_record* r = sym_fetch(s);
  return (r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0;
}

int32_t scope_level(int32_t s) { return in_table(s) ? sym_fetch(s)->level : -1; }

bool is_formal(int32_t s) { return in_table(s) && (sym_fetch(s)->flags & flag_formal_parameter) != 0; }

// Whether storage of the C type can hold an address: a pointer, an aggregate (its members may be
// pointers), or an integer as wide as a pointer. A missing type counts.
bool type_may_hold_address(const c_type_node* t) {
  while (t != nullptr && t->kind == ctype_array) t = t->next;
  if (t == nullptr) return true;
  switch (t->kind) {
    case ctype_pointer:
    case ctype_struct:
    case ctype_union: return true;
    case ctype_float:
    case ctype_double:
    case ctype_long_double:
    case ctype_function:
    case ctype_void: return false;
    default: return ctype_byte_size(t) >= switch_block.c_pointer_size;
  }
}

// Whether the variable itself is a pointer (its chain starts with a pointer node).
bool plain_pointer(int32_t s) {
  const c_type_node* t = ctype_of_symbol(s, true);
  return t != nullptr && t->kind == ctype_pointer;
}

bool in_pass(int32_t s) { return st.running && s >= 1 && s <= st.analysed_count; }
address_valued_entry* entry_in_pass(int32_t s) { return in_pass(s) ? ptr_find_address_valued_entry(s) : nullptr; }
bool tracked(int32_t s) { return entry_in_pass(s) != nullptr; }
bool file_level(int32_t s) { return s <= st.file_level_boundary; }

// The marks of a symbol in the pass (see the state).
std::uint8_t marks_of(int32_t s) {
  std::uint8_t m = bitset_test(st.escaped.data(), s, static_cast<int32_t>(st.escaped.size())) ? bit_escaped : 0;
  if (file_level(s)) return tracked(s) ? static_cast<std::uint8_t>(m | bit_untracked | bit_unreliable) : m;
  return static_cast<std::uint8_t>(m | st.unit_marks[static_cast<std::size_t>(s - st.file_level_boundary - 1)]);
}
// Sets the untracked and unreliable marks of a unit symbol (the escaped mark is the set itself).
void add_marks(int32_t s, std::uint8_t bits) {
  if (!file_level(s)) st.unit_marks[static_cast<std::size_t>(s - st.file_level_boundary - 1)] |= bits;
}

void mark_avv_unreliable(int32_t p);

void mark_escaped(int32_t x) {
  if (!in_pass(x) || (marks_of(x) & bit_escaped) != 0) return;
  bitset_add(st.escaped.data(), x);
  if (tracked(x)) {
    add_marks(x, bit_untracked);
    mark_avv_unreliable(x);
  }
}

void mark_untracked_value(int32_t p) {
  if (in_pass(p)) add_marks(p, bit_untracked);
}

void mark_avv_unreliable(int32_t p) {
  if (!in_pass(p) || (marks_of(p) & bit_unreliable) != 0) return;
  add_marks(p, bit_unreliable);
  // The list lives in the entry while the pass runs; a symbol without one has none.
  if (const address_valued_entry* e = entry_in_pass(p))
    for (const address_list_cell* c = e->address_list; c != nullptr; c = c->next) mark_escaped(c->symbol);
}

void escape_value(const address_value& v) {
  if (v.address_of > 0) mark_escaped(v.address_of);
  if (v.copied > 0) mark_avv_unreliable(v.copied);
}

void add_to_address_list(int32_t p, int32_t a) {
  address_valued_entry* e = entry_in_pass(p);
  if (e == nullptr) return;
  for (const address_list_cell* c = e->address_list; c != nullptr; c = c->next)
    if (c->symbol == a) return;
  address_list_cell* c = ptr_new_address_cell(a);
  c->next = e->address_list;
  e->address_list = c;
}

int32_t lhs_pointer(const expression_node* lhs);
void assign_value(int32_t p, const expression_node* rhs, const address_value& v, bool self_allowed);

address_value combine_sum(int32_t op, const address_value& l, const address_value& r) {
  const address_value undetermined{};
  const address_value no_address{value_no_address, 0, 0};
  if (l.code == value_known && r.code == value_known) {
    escape_value(l);
    escape_value(r);
    return undetermined;
  }
  if (l.code == value_known) {
    if (r.code == value_no_address) return l;
    escape_value(l);
    return undetermined;
  }
  if (l.code == value_no_address) {
    if (r.code == value_known) {
      if (op == op_add) return r;
      escape_value(r);
      return undetermined;
    }
    return r.code == value_no_address ? no_address : undetermined;
  }
  if (r.code == value_known) escape_value(r);
  return undetermined;
}

// The value of a symbol reference (no operand to analyse).
address_value reference_value(const expression_node* e) {
  const int32_t s = e->right_value();
  const symbol_record* r = in_table(s) ? sym_fetch(s) : nullptr;
  // An array's value is its address, not a pointer value: it is checked before the pointers.
  // (A pointer has the array shape too; the C type tells them apart.)
  const c_type_node* type = r != nullptr ? ctype_of_symbol(s, true) : nullptr;
  if (type != nullptr && type->kind == ctype_array) {
    if (!ptr_symbol_is_address_taken(s)) ptr_note_address_taken_symbol(s);
    return address_value{value_known, s, 0};
  }
  if (tracked(s)) {
    // A write reference read as a value is a store the pass does not see whole.
    if (e->type_of_operation == op_ref_def) mark_untracked_value(s);
    return address_value{value_known, 0, s};
  }
  if (r != nullptr && (r->flags & flag_value_known) != 0) return address_value{value_no_address, 0, 0};
  return address_value{};
}

// What the analysis of an operand is for: its value, its side effects with a known value
// escaping, or its side effects alone.
enum class intent : std::uint8_t { value, escaping, ignoring };

// The analysis of an expression tree, with the walk that finds the variable an address-of
// designates, without recursion: expressions nest as deep as the input makes them (a sum of 100,000 terms), so the operands wait on an explicit stack of frames, each a node
// and the step it has reached, and values on a stack of their own. Operands are analysed and
// marks made in the order of a recursive walk: left before right, subscripts from the outermost.
class expression_walk {
 public:
  address_value run(const expression_node* e) {
    frames_.clear();
    values_.clear();
    call(e, intent::value);
    while (!frames_.empty()) step();
    return pop();
  }

 private:
  struct frame {
    const expression_node* e;
    intent use;
    int stage = 0;
    const expression_node* cursor = nullptr;  // the selection or argument list being walked
    int32_t pointer = 0;                      // an assignment's tracked pointer
  };
  std::vector<frame> frames_;
  std::vector<address_value> values_;

  address_value pop() {
    const address_value v = values_.back();
    values_.pop_back();
    return v;
  }
  // An operand to analyse: a nil operand has no effects, and as a value holds no address.
  void call(const expression_node* e, intent use) {
    if (e == nullptr) {
      if (use == intent::value) values_.push_back(address_value{value_no_address, 0, 0});
      return;
    }
    frames_.push_back(frame{e, use});
  }
  // The top frame's node is done with this value.
  void finish(const address_value& v) {
    if (v.code < value_known || v.code > value_undetermined) rt_report_missing_return("Pointerana62uss_analyzeexpr");
    const intent use = frames_.back().use;
    frames_.pop_back();
    if (use == intent::value) values_.push_back(v);
    if (use == intent::escaping && v.code == value_known) escape_value(v);
  }
  // Walks down members and subscripts from the frame's cursor, a subscript list at a time (each
  // analysed for its side effects, a known value escaping); true while one is being analysed.
  bool walk_selection(frame& f) {
    while (f.cursor != nullptr &&
           (f.cursor->type_of_operation == op_member || f.cursor->type_of_operation == op_subscript)) {
      const expression_node* at = f.cursor;
      f.cursor = at->left.node();
      if (at->type_of_operation == op_subscript && at->right.node() != nullptr) {
        call(at->right.node(), intent::escaping);
        return true;
      }
    }
    return false;
  }

  void step() {
    // A call may move the stack: nothing uses the top frame after one.
    frame& top = frames_.back();
    const expression_node* e = top.e;
    const int32_t op = e->type_of_operation;
    const int stage = top.stage++;
    if (op_is_reference(op)) {
      finish(reference_value(e));
    } else if (op == op_constant) {
      finish(address_value{value_no_address, 0, 0});
    } else if (op == op_cast || op == op_paren) {
      if (stage == 0) {
        if (op == op_cast && e->right.node() == nullptr) return finish(address_value{value_no_address, 0, 0});
        return call(e->right.node(), intent::value);
      }
      finish(pop());
    } else if (op == op_add || op == op_subtract) {
      if (stage == 0) return call(e->left.node(), intent::value);
      if (stage == 1) return call(e->right.node(), intent::value);
      const address_value r = pop();
      const address_value l = pop();
      finish(combine_sum(op, l, r));
    } else if (op == op_address) {
      step_address(stage);
    } else if (op == op_deref) {
      if (stage == 0) return call(e->right.node(), intent::ignoring);
      finish(address_value{});
    } else if (op == op_member || op == op_subscript) {
      if (stage == 0) top.cursor = e;
      if (stage <= 1) {
        if (stage == 1) top.stage = 1;  // back to the walk after each subscript list
        if (walk_selection(frames_.back())) return;
        frames_.back().stage = 2;
        const expression_node* base = frames_.back().cursor;
        if (base != nullptr && !op_is_reference(base->type_of_operation)) return call(base, intent::ignoring);
      }
      finish(address_value{});
    } else if (op == op_assign) {
      // An assignment inside an expression: the store, then the value it leaves.
      const expression_node* lhs = e->left.node();
      if (stage == 0) {
        top.pointer = lhs_pointer(lhs);
        if (top.pointer == 0 && lhs != nullptr) return call(lhs, intent::ignoring);
        return;
      }
      if (stage == 1) return call(e->right.node(), intent::value);
      const int32_t p = top.pointer;
      assign_value(p, e->right.node(), pop(), false);
      finish(p > 0 ? address_value{value_known, 0, p} : address_value{});
    } else if (op == op_call || op == op_subroutine_call) {
      // Each argument (the cells' left operands, the last cell perhaps an argument itself)
      // escapes.
      if (stage == 0) top.cursor = e->right.node();
      const expression_node* cell = top.cursor;
      if (cell == nullptr) return finish(address_value{});
      if (cell->type_of_operation != op_list) {
        top.cursor = nullptr;
        return call(cell, intent::escaping);
      }
      top.cursor = cell->right.node();
      call(cell->left.node(), intent::escaping);
    } else {
      // Every operand the operator has is analysed, and a known value escapes.
      if (stage == 0 && op_has_left(op)) return call(e->left.node(), intent::escaping);
      if (stage <= 1 && op_has_right(op)) {
        frames_.back().stage = 2;
        return call(e->right.node(), intent::escaping);
      }
      finish(address_value{});
    }
  }

  // The address of the operand: the variable it designates, noted address-taken, is the value.
  void step_address(int stage) {
    frame& top = frames_.back();
    if (stage == 0) {
      const expression_node* a = top.e->right.node();
      while (a != nullptr && a->type_of_operation == op_paren) a = a->right.node();
      if (a == nullptr) return finish(address_value{});
      const int32_t op = a->type_of_operation;
      if (op_is_reference(op)) {
        ptr_note_address_taken_symbol(a->right_value());
        return finish(a->right_value() > 0 ? address_value{value_known, a->right_value(), 0} : address_value{});
      }
      if (op != op_member && op != op_subscript) {
        top.stage = 3;
        return call(a, intent::escaping);
      }
      top.cursor = a;
    }
    if (stage <= 1) {
      frames_.back().stage = 1;
      if (walk_selection(frames_.back())) return;
      frame& f = frames_.back();
      f.stage = 3;
      const expression_node* base = f.cursor;
      if (base != nullptr && base->type_of_operation == op_ref_use) {
        ptr_note_address_taken_symbol(base->right_value());
        return finish(base->right_value() > 0 ? address_value{value_known, base->right_value(), 0} : address_value{});
      }
      if (base != nullptr) return call(base, intent::escaping);
    }
    finish(address_value{});
  }
};

address_value analyze_expr(const expression_node* e) {
  static expression_walk walk;
  return walk.run(e);
}

void analyze_escaping(const expression_node* e) {
  const address_value v = analyze_expr(e);
  if (v.code == value_known) escape_value(v);
}

void analyze_ignoring(const expression_node* e) { (void)analyze_expr(e); }

// The tracked pointer that an assignment's left side assigns as a whole; 0 for any other target.
int32_t lhs_pointer(const expression_node* lhs) {
  if (lhs != nullptr && lhs->type_of_operation == op_ref_def && tracked(lhs->right_value())) return lhs->right_value();
  return 0;
}

bool is_integer_zero(const expression_node* e) {
  int32_t value = 1;
  return expr_constant_value(e, value, 0x7ffff) && value == 0;
}

// An assignment of the value v of rhs to the pointer p (0: not a tracked pointer); a copy of p
// itself is excluded unless `self_allowed`.
void assign_value(int32_t p, const expression_node* rhs, const address_value& v, bool self_allowed) {
  if (v.code == value_known) {
    if (p == 0) {
      escape_value(v);
      return;
    }
    if (v.copied > 0 && (v.copied != p || self_allowed)) {
      mark_untracked_value(p);
      mark_avv_unreliable(v.copied);
    }
    if (v.address_of > 0) {
      if ((marks_of(p) & bit_unreliable) != 0) mark_escaped(v.address_of);
      add_to_address_list(p, v.address_of);
    }
  } else if (v.code == value_no_address) {
    if (p > 0 && !is_integer_zero(rhs)) mark_untracked_value(p);
  } else if (p > 0) {
    mark_untracked_value(p);
  }
}

void assign(int32_t p, const expression_node* rhs, bool self_allowed) {
  assign_value(p, rhs, analyze_expr(rhs), self_allowed);
}

void analyze_statement(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  switch (s->type_of_statement) {
    case stmt_kind_assignment:
      if (e != nullptr && e->type_of_operation == op_assign) {
        // The target's subscripts and pointer operands are read.
        const expression_node* lhs = e->left.node();
        const int32_t p = lhs_pointer(lhs);
        if (p == 0 && lhs != nullptr) analyze_ignoring(lhs);
        assign(p, e->right.node(), false);
      } else {
        analyze_escaping(e);
      }
      return;
    case stmt_kind_do: {
      int32_t index = 0;
      expression_node* initial = nullptr;
      expression_node* limit = nullptr;
      expression_node* step = nullptr;
      do_loop_control(s, index, initial, limit, step);
      if (tracked(index)) {
        mark_avv_unreliable(index);
      } else {
        analyze_escaping(initial);
        analyze_escaping(limit);
        analyze_escaping(step);
      }
      return;
    }
    case stmt_kind_logical_if:
    case stmt_kind_block_if:
    case stmt_kind_call:
    case stmt_kind_switch: analyze_ignoring(e); return;
    case stmt_kind_goto:
    case stmt_kind_else:
    case stmt_kind_end_if:
    case stmt_kind_end:
    case stmt_kind_enddo:
    case stmt_kind_function_heading:
    case stmt_kind_bracket_open:
    case stmt_kind_bracket_close:
    case stmt_kind_deleted: return;
    default: analyze_escaping(e); return;
  }
}

bool escaped_by_set(int32_t s) {
  if (st.analysed && s >= 1 && s <= st.analysed_count) return bitset_test(st.escaped.data(), s, words_for(st.analysed_count));
  if (s <= st.file_level_boundary) return true;
  if (static_or_file_scope(s)) return true;
  // A symbol made after the phase: its address may have been taken since.
  if (ptr_symbol_noted_address_taken(s)) return true;
  const address_taken_entry* t = ptr_find_address_taken_entry(s);
  return t != nullptr && t->escaped != 0;
}

bool list_holds(const address_list_cell* c, int32_t s) {
  for (; c != nullptr; c = c->next)
    if (c->symbol == s) return true;
  return false;
}

bool list_holds_formal(const address_list_cell* c) {
  for (; c != nullptr; c = c->next)
    if (is_formal(c->symbol)) return true;
  return false;
}

// The scope-level rules of levels 3 and 2: true when they say the two never alias.
bool scope_rules_separate(int32_t a, int32_t b) {
  if (st.alias_level < 2) return false;  // no scope rule below level 2 (and no symbol fetched)
  const int32_t la = scope_level(a);
  const int32_t lb = scope_level(b);
  if (st.alias_level >= 3 && la != lb) return true;
  return st.alias_level >= 2 && la == 1 && lb == 1;
}

// A pointer that the current analysis has no facts for: one made after the phase, or any pointer
// before it.
bool unanalysed(int32_t p) { return !st.analysed || p > st.analysed_count; }

// Brings the kept file-level facts up to the boundary: symbols freed since they were kept are
// looked at again, and so are the file-level symbols that are new since the last phase.
void refresh_file_level(int32_t boundary) {
  const int32_t low = sym_take_low_water(sym_low_water_pointer_analysis);
  const int32_t keep = std::min({st.file_known, low, boundary});
  while (!st.file_variables.empty() && st.file_variables.back() > keep) st.file_variables.pop_back();
  st.file_global.resize(static_cast<std::size_t>(words_for(boundary)), 0);
  for (int32_t s = keep + 1; s < static_cast<int32_t>(st.file_global.size()) * 32; ++s)
    bitset_remove(st.file_global.data(), s);
  for (int32_t s = keep + 1; s <= boundary; ++s) {
    if (global_storage(s, true)) bitset_add(st.file_global.data(), s);
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_variable && (r->cflags & cflag_typedef) == 0) st.file_variables.push_back(s);
  }
  st.file_known = boundary;
}

}  // namespace

void ptr_module_init() {
  const int32_t level = st.alias_level;
  st = pointer_analysis_state{};
  st.alias_level = level;
  st.initialised = true;
}

bool ptr_initialised() { return st.initialised; }

void ptr_reset_address_lists() {
  ptr_address_lists_clear();
  st.saved_exists = false;
  st.saved.clear();
  st.file_known = 0;
  st.file_global.clear();
  st.file_variables.clear();
  st.analysed = false;
  st.escaped.clear();
}

bool ptr_lists_exist() {
  return st.analysed || ptr_address_valued_head() != nullptr || ptr_address_taken_head() != nullptr;
}

void ptr_release_lists() {
  ptr_release_address_valued();
  if (switch_block.pointer_analysis_switch != 0) {
    ptr_release_address_taken_above(st.file_level_boundary);
  } else {
    ptr_release_address_taken_above(0);
  }
  if (st.analysed) {
    st.saved = st.escaped;
    st.saved_exists = true;
  }
  st.escaped.clear();
  st.analysed = false;
}

void ptr_set_alias_level(int32_t level) { st.alias_level = level < 0 ? 0 : (level > 4 ? 4 : level); }
int32_t ptr_alias_level() { return st.alias_level; }

bool ptr_analysis_done() { return st.analysed; }

void ptr_analysis_phase() {
  const int32_t count = sym_count();
  int32_t boundary = symtab_cells().c_layer_marks[0];
  if (boundary < 0) boundary = 0;
  if (boundary > count) boundary = count;
  st.file_level_boundary = boundary;
  st.analysed_count = count;
  const int32_t words = words_for(count);
  st.escaped.assign(static_cast<std::size_t>(words), 0);
  st.unit_marks.assign(static_cast<std::size_t>(count - boundary), 0);
  st.running = true;
  refresh_file_level(boundary);

  // The file level: the escaped bits the previous unit saved, and every symbol of global storage
  // (file-level symbols beyond the saved set take that rule alone; nothing is read past its end).
  if (st.saved_exists && boundary >= 1) {
    const int32_t n = std::min<int32_t>(words_for(boundary), static_cast<int32_t>(st.saved.size()));
    for (int32_t w = 0; w < n; ++w) st.escaped[static_cast<std::size_t>(w)] = st.saved[static_cast<std::size_t>(w)];
    for (int32_t s = boundary + 1; s < n * 32 && s <= count; ++s) bitset_remove(st.escaped.data(), s);
  }
  st.saved_exists = false;
  st.saved.clear();
  for (std::size_t w = 0; w < st.file_global.size(); ++w) st.escaped[w] |= st.file_global[w];
  for (int32_t s = boundary + 1; s <= count; ++s) {
    if (global_storage(s, true)) {
      bitset_add(st.escaped.data(), s);
    } else {
      bitset_remove(st.escaped.data(), s);
    }
  }

  // Every variable is a tracked pointer, so that a pointer only read through has its facts.
  for (const int32_t s : st.file_variables) ptr_address_valued_entry(s);
  for (int32_t s = boundary + 1; s <= count; ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_variable && (r->cflags & cflag_typedef) == 0) ptr_address_valued_entry(s);
  }

  // The start marks of the tracked pointers; their lists start empty. A file-level symbol starts
  // untracked and unreliable (see marks_of).
  for (address_valued_entry* e = ptr_address_valued_head(); e != nullptr; e = e->next) {
    const int32_t s = e->symbol;
    if (!in_pass(s)) continue;
    e->address_list = nullptr;
    if (file_level(s)) continue;
    const symbol_record* r = sym_fetch(s);
    const c_type_node* type = ctype_of_symbol(s, true);
    if (global_storage(s, false)) {
      add_marks(s, bit_untracked);
      mark_avv_unreliable(s);
    } else if (r->level == 1 && (r->cflags & cflag_restrict) == 0) {
      add_marks(s, bit_untracked);
    }
    if (!type_may_hold_address(type)) continue;
    // An aggregate's members are stored without the pass seeing a whole assignment.
    if (!plain_pointer(s)) add_marks(s, bit_untracked);
    // A pointer whose address is taken can be changed and read through other pointers.
    if (ptr_symbol_noted_address_taken(s)) {
      add_marks(s, bit_untracked);
      mark_avv_unreliable(s);
    }
  }

  // Initial values, as assignments of the value to the symbol.
  for (int32_t s = boundary + 1; s <= count; ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class != sym_class_variable || r->value_expr == nullptr) continue;
    if ((r->flags & (flag_expansion | flag_enumerator | flag_value_is_expression)) != 0) continue;
    assign(tracked(s) ? s : 0, r->value_expr, true);
  }

  const current_unit_globals_type& unit = current_unit_globals;
  for (const statement_record* s = unit.first_statement; s != nullptr && s != unit.last_statement; s = s->lexical_succ)
    analyze_statement(s);

  // Publish (the lists are in the entries already).
  for (address_valued_entry* e = ptr_address_valued_head(); e != nullptr; e = e->next) {
    if (!in_pass(e->symbol)) continue;
    const std::uint8_t m = marks_of(e->symbol);
    e->untracked = (m & bit_untracked) != 0 ? 1 : 0;
    e->unreliable = (m & bit_unreliable) != 0 ? 1 : 0;
  }
  for (address_taken_entry* t = ptr_address_taken_head(); t != nullptr; t = t->next)
    if (in_pass(t->symbol)) t->escaped = (marks_of(t->symbol) & bit_escaped) != 0 ? 1 : 0;
  st.unit_marks.clear();
  st.running = false;
  st.analysed = true;
}

bool ptr_symbol_escaped(int32_t symbol) {
  if (!st.analysed) return ptr_symbol_is_address_taken(symbol);
  return escaped_by_set(symbol);
}

bool ptr_may_reference(int32_t p, int32_t s) {
  if (st.alias_level >= 4) return false;
  if (st.alias_level >= 1 && s == p) return false;
  if (unanalysed(p)) return ptr_symbol_is_address_taken(s) || (st.analysed && escaped_by_set(s));
  const address_valued_entry* e = ptr_find_address_valued_entry(p);
  if (e == nullptr) return false;
  // An array item of a pragma is written with empty brackets (the storage it designates); a
  // pointer's own storage is the variable itself.
  const c_type_node* s_type = in_table(s) ? ctype_of_symbol(s, true) : nullptr;
  const bool s_array = s_type != nullptr && s_type->kind == ctype_array;
  if (s_array) {
    if (ptr_pair_declared_distinct(p, s, true, true)) return false;
    if (s == p && ptr_pair_declared_distinct(p, p, true, false)) return false;
  } else if (ptr_pair_declared_distinct(p, s, true, false)) {
    return false;
  }
  if (scope_rules_separate(p, s)) return false;
  if (e->untracked != 0 && escaped_by_set(s)) return true;
  return list_holds(e->address_list, s);
}

bool ptr_may_alias_pair(int32_t p, int32_t q) {
  if (st.alias_level >= 4) return false;
  if (unanalysed(p) || unanalysed(q)) return !ptr_pair_declared_distinct(p, q, true, true);
  const address_valued_entry* a = ptr_find_address_valued_entry(p);
  const address_valued_entry* b = ptr_find_address_valued_entry(q);
  if (a == nullptr || b == nullptr) return false;
  if (ptr_pair_declared_distinct(p, q, true, true)) return false;
  if (scope_rules_separate(p, q)) return false;
  if (a->untracked != 0 && (b->unreliable != 0 || b->untracked != 0)) return true;
  if (a->unreliable != 0 && b->untracked != 0) return true;
  for (const address_list_cell* c = a->address_list; c != nullptr; c = c->next)
    if (list_holds(b->address_list, c->symbol)) return true;
  return st.alias_level <= 1 && list_holds_formal(a->address_list) && list_holds_formal(b->address_list);
}

void ptr_add_pointees_to_set(int32_t p, bit_word* set, int32_t words) {
  if (set == nullptr || words < 1) return;
  const int32_t last_fitting = words * 32 - 1;
  if (unanalysed(p)) {
    // No facts: every symbol that fits.
    const int32_t last = sym_count() < last_fitting ? sym_count() : last_fitting;
    for (int32_t v = 1; v <= last; ++v) bitset_add(set, v);
    return;
  }
  const address_valued_entry* e = ptr_find_address_valued_entry(p);
  if (e == nullptr) return;
  if (st.alias_level < 4 && e->untracked != 0 && !st.escaped.empty()) {
    const int32_t n = std::min<int32_t>(words, static_cast<int32_t>(st.escaped.size()));
    for (int32_t w = 0; w < n; ++w) set[w] |= st.escaped[static_cast<std::size_t>(w)];
  }
  for (const address_list_cell* c = e->address_list; c != nullptr; c = c->next)
    if (c->symbol >= 0 && c->symbol <= last_fitting) bitset_add(set, c->symbol);
}

const bit_word* ptr_unreliable_set(int32_t& words) {
  if (st.analysed) {
    words = static_cast<int32_t>(st.escaped.size());
    return st.escaped.data();
  }
  words = words_for(sym_count());
  st.every_symbol.assign(static_cast<std::size_t>(words), 0);
  for (int32_t v = 1; v <= sym_count(); ++v) bitset_add(st.every_symbol.data(), v);
  return st.every_symbol.data();
}

bool ptr_types_exclude_alias(const expression_node* a, const expression_node* b) {
  // The real and complex type codes.
  auto floating = [](const expression_node* e) { return e != nullptr && e->type >= type_float && e->type <= type_complex_long_double; };
  return floating(a) != floating(b);
}

void pointer_analysis_module_reset() { st = pointer_analysis_state{}; }

}  // namespace lor
