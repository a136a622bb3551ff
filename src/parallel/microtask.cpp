#include "parallel/microtask.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parallel/pardir.hpp"
#include "parallel/pfor_lowering.hpp"
#include "parallel/region_syncs.hpp"
#include "parallel/runtime_names.hpp"

namespace lor {
namespace {

constexpr int32_t message_runtime_name_conflict = 40104;
constexpr int32_t max_fork_arguments = 64;
constexpr std::uint32_t flag_runtime_variable = 0x1;

struct parameter {
  int32_t symbol = 0;
  int32_t copy = 0;
  bool by_address = false;
};

struct microtask_state {
  int32_t microtasks = 0;  // kept across units
  int32_t mppid = 0;
  int32_t mppnpr = 0;
  // The region being lowered.
  int32_t routine = 0;
  std::vector<int32_t> shared;  // list 0
  std::vector<int32_t> locals;  // list 1, without _mppid_ and _mppnpr_
  std::vector<parameter> parameters;
  std::unordered_map<int32_t, size_t> parameter_of;  // symbol -> index in parameters
  std::unordered_map<int32_t, int32_t> local_copies;
  expression_node* if_condition = nullptr;
};

microtask_state st;

bool contains(const std::vector<int32_t>& list, int32_t s) {
  for (int32_t x : list)
    if (x == s) return true;
  return false;
}

int32_t clause_code(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_clause) return -1;
  return e->left_value();
}

bool is_directive(const statement_record* s) {
  return s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2;
}

c_type_node* int_type() {
  c_type_node* t = ctype_new_node(true);
  t->kind = ctype_int;
  return t;
}

// _mppid_ or _mppnpr_: an int variable of the unit, taken over with 40104 when the user has one.
int32_t runtime_variable(const char* name) {
  int32_t number = 0;
  symbol_record* r = nullptr;
  if (!sym_find_or_create(cs(name), number, r, 0, ns_ordinary)) {
    msg_report_int(message_runtime_name_conflict, number);
    r = sym_fetch(number);
  }
  r->symbol_class = sym_class_variable;
  r->shape = shape_scalar;
  r->type = 14;
  r->flags |= flag_runtime_variable;
  r->flags &= ~flag_generated;  // declared by the microtask's header alone
  sym_put(r);
  ctype_set_for_symbol(number, int_type(), true);
  return number;
}

void walk_references(expression_node* e, const auto& visit) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      visit(e);
      return;
    }
    if (op_has_left(op) && e->left.is_set()) walk_references(e->left_node(), visit);
    if (!op_has_right(op) || !e->right.is_set()) return;
    e = e->right_node();
  }
}

// Whether the region's statements may change the variable: a defining reference, its address
// taken, or an increment, decrement or compound assignment of it. A store through a pointer
// (an element or a dereference of it) changes the storage the pointer designates, not the
// pointer.
bool assigned_in(int32_t symbol, statement_record* first, const statement_record* end) {
  struct finder {
    int32_t symbol;
    bool found = false;
    // element: e computes the address of an element that is stored or read, not a variable.
    void walk(const expression_node* e, bool defining, bool element) {
      while (e != nullptr && !found) {
        const int32_t op = e->type_of_operation;
        if (op_is_reference(op)) {
          if (e->right_value() == symbol && !element && (defining || op == op_ref_def)) found = true;
          return;
        }
        bool left_defines = defining;
        bool left_element = element;
        if (op == op_assign) left_defines = true, left_element = false;
        if (op == op_address) defining = true;
        if (op == op_intrinsic_call) {
          const int32_t code = e->left_value();
          if (code >= intrinsic_op_postinc && code <= intrinsic_op_notequals) defining = true;
        }
        if (op == op_subscript) left_element = true, defining = false, element = false;
        if (op == op_deref) element = true;
        if (op_has_left(op) && e->left.is_set()) walk(e->left_node(), left_defines, left_element);
        if (op == op_assign) defining = false;
        if (!op_has_right(op) || !e->right.is_set()) return;
        e = e->right_node();
      }
    }
  } f{symbol};
  for (statement_record* s = first; s != nullptr && s != end; s = s->lexical_succ) {
    if (s->stmt_expression != nullptr) f.walk(s->stmt_expression, false, false);
    if (f.found) return true;
  }
  return false;
}

void add_shared(int32_t s) {
  if (s <= 0 || contains(st.shared, s) || contains(st.locals, s)) return;
  st.shared.push_back(s);
}

// The symbols of a clause's list elements: references, and the base symbol of a subscript.
void clause_symbols(const expression_node* cell, std::vector<int32_t>& out) {
  for (const expression_node* c = cell; c != nullptr && c->type_of_operation == op_list;
       c = c->right.is_set() ? c->right_node() : nullptr) {
    const expression_node* item = c->left.is_set() ? c->left_node() : nullptr;
    if (item == nullptr) continue;
    if (item->type_of_operation == op_subscript) {
      const int32_t s = expr_base_reference_symbol(item);
      if (s > 0) out.push_back(s);
    } else if (op_is_reference(item->type_of_operation)) {
      out.push_back(item->right_value());
    }
  }
}

// Reads the region's clauses into the lists; false for a clause the lowering does not take.
bool classify_region_clauses(statement_record* r) {
  expression_node* cell = r->stmt_expression->right.is_set() ? r->stmt_expression->right_node() : nullptr;
  while (cell != nullptr) {
    if (cell->type_of_operation != op_clause) {
      cell = cell->right.is_set() ? cell->right_node() : nullptr;
      continue;
    }
    const int32_t code = cell->left_value();
    expression_node* argument = cell->right.is_set() ? cell->right_node() : nullptr;
    std::vector<int32_t> symbols;
    switch (code) {
      case dcode_if:
      case dcode_if_828:
        if (argument != nullptr && argument->type_of_operation == op_list && argument->left.is_set())
          st.if_condition = expr_copy(argument->left_node());
        break;
      case dcode_local:
      case dcode_local_755:
      case dcode_local_829:
        clause_symbols(argument, symbols);
        for (int32_t s : symbols)
          if (!contains(st.locals, s)) st.locals.push_back(s);
        break;
      case dcode_shared:
      case dcode_shared_757:
      case dcode_byvalue:
      case dcode_shared_832:
        clause_symbols(argument, symbols);
        for (int32_t s : symbols) add_shared(s);
        break;
      case dcode_numthreads:
        break;  // the team is the runtime's
      default:
        return false;  // reduction, initialize local, ...: the region runs serially
    }
    while (argument != nullptr && argument->type_of_operation == op_list)
      argument = argument->right.is_set() ? argument->right_node() : nullptr;
    cell = argument;
  }
  // A shared variable named as local too is local.
  std::vector<int32_t> kept;
  for (int32_t s : st.shared)
    if (!contains(st.locals, s)) kept.push_back(s);
  st.shared = kept;
  return true;
}

// The variables of the unit that the region reads or writes without naming them in a clause are
// shared too: the microtask must reach them. File-scope variables it reaches directly. A SEND or
// WAIT SYNC's variable only names its sequence (the lowering numbers it; nothing assigns or reads
// it), so only its iteration counts.
void collect_unlisted(statement_record* r, const statement_record* end) {
  for (statement_record* s = r->lexical_succ; s != nullptr && s != end; s = s->lexical_succ) {
    if (is_directive(s) || s->stmt_expression == nullptr || s->type_of_statement >= stmt_kind_first_nonexecutable)
      continue;
    expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_send_sync || s->type_of_statement == stmt_kind_wait_sync) {
      if (!e->right.is_set()) continue;
      e = e->right_node();
    }
    walk_references(e, [](expression_node* x) {
      const int32_t n = x->right_value();
      if (n <= 0 || n > sym_count()) return;
      const symbol_record* rec = sym_fetch(n);
      if (rec->symbol_class != sym_class_variable || rec->level == 0) return;
      if ((rec->flags & flag_runtime_variable) != 0) return;
      add_shared(n);
    });
  }
}

bool passes_by_value(int32_t symbol, statement_record* r, const statement_record* end) {
  const c_type_node* t = ctype_of_symbol(symbol, true);
  if (t == nullptr) return false;
  if (t->kind == ctype_array || t->kind == ctype_function) return true;
  if (t->kind != ctype_int && t->kind != ctype_long && t->kind != ctype_pointer) return false;
  return !assigned_in(symbol, r->lexical_succ, end);
}

// Whether the variable's name hid a typedef where it was declared (`s *p; unsigned char s;`).
bool hides_typedef(const symbol_record* r) {
  int32_t b = r->prev_binding;
  for (int32_t steps = 0; b > 0 && b <= sym_count() && steps < 64; ++steps) {
    const symbol_record* hidden = sym_fetch(b);
    if ((hidden->cflags & cflag_typedef) != 0) return true;
    b = hidden->prev_binding;
  }
  return false;
}

// The microtask's parameter that stands for the shared variable: the same name, its type or a
// pointer to it. Not declared in the caller. A variable that hides a typedef gets a name of its
// own (the printer makes one, as for a local copy): among the microtask's parameters, declared
// side by side, its name would hide the type from the others.
int32_t parameter_copy(int32_t symbol, bool by_address) {
  const symbol_record* p = sym_ensure_name(symbol);
  const int32_t name = hides_typedef(p) ? name_none : p->name, rank = p->rank, dims = p->dims, length = p->length;
  const std::uint32_t cflags = p->cflags;
  symbol_record* c = sym_new(symbol, false);
  c->symbol_class = sym_class_variable;
  c->name = name;
  c->rank = rank;
  c->dims = dims;
  c->length = length;
  c->cflags = cflags;
  c->flags &= ~flag_generated;
  c->value_expr = nullptr;
  const int32_t number = c->number;
  sym_put(c);
  c_type_node* type = ctype_of_symbol(symbol, true);
  if (by_address) {
    c_type_node* pointer = ctype_new_node(false);
    pointer->kind = ctype_pointer;
    pointer->next = type;
    type = pointer;
  }
  ctype_set_for_symbol(number, type, true);
  return number;
}

bool make_parameters(statement_record* r, const statement_record* end) {
  for (int32_t s : st.shared) {
    const symbol_record* rec = sym_fetch(s);
    if (rec->symbol_class != sym_class_variable) continue;
    if (rec->level == 0 && ctype_of_symbol(s, true) != nullptr) {
      // A file-scope variable: the microtask, printed in the same file, reaches it by its name.
      continue;
    }
    parameter p;
    p.symbol = s;
    p.by_address = !passes_by_value(s, r, end);
    p.copy = parameter_copy(s, p.by_address);
    st.parameter_of[s] = st.parameters.size();
    st.parameters.push_back(p);
  }
  return static_cast<int32_t>(st.parameters.size()) <= max_fork_arguments;
}

// The microtask's routine symbol: PL<unit>_, or a free name made from it.
int32_t make_routine_symbol() {
  const scope_unit_state& unit = sym_live_unit();
  std::string base = "PL";
  base.append(unit.unit_name.view().addr, static_cast<size_t>(std::min<int32_t>(unit.unit_name_length, 68)));
  base += "_";
  symbol_record* r = nullptr;
  sym_create_unique(cs(base.c_str()), r, ns_ordinary, 72);
  r->symbol_class = sym_class_external_function;
  r->type = 14;
  r->shape = shape_scalar;
  r->flags |= flag_generated;
  const int32_t number = r->number;
  sym_put(r);
  sym_move_newest_to_outermost(number);
  ctype_set_for_symbol(number, runtime_names_function_type(false), true);
  return number;
}

expression_node* list_of(const std::vector<expression_node*>& items) {
  expression_node* list = nullptr;
  for (auto it = items.rbegin(); it != items.rend(); ++it) list = expr_make_op(*it, op_list, list);
  return list;
}

// The generic rewrite of a region statement.
void rewrite_statement(statement_record* s) {
  const bool caller = (s->stmt_flags & microtask_flag_caller) != 0;
  const bool microtask = (s->stmt_flags & microtask_flag_microtask) != 0;
  expression_node*& e = s->stmt_expression;
  if (!caller && !microtask) {
    s->stmt_flags |= microtask_flag_microtask | microtask_flag_caller | microtask_flag_lowered;
    if (e == nullptr) return;
    expression_node* copy = expr_copy(e);
    if (microtask_remap_symbols(copy)) {
      e = expr_make_op(e, op_substituted_pair, copy);
    } else {
      expr_dispose(copy);
    }
    return;
  }
  if (e == nullptr) return;
  if (e->type_of_operation == op_substituted_pair) {
    expression_node* side = e->right_node();
    microtask_remap_symbols(side);
    e->set_right_node(side);
  } else if (microtask && !caller) {
    microtask_remap_symbols(e);
  }
}

// Whether a directive inside the region is one the lowering takes (or may leave alone).
bool lowerable_directive(int32_t code) {
  if (code < 680 || code > 800) return true;
  switch (code) {
    case dcode_barrier: case dcode_critical_section: case dcode_end_critical_section: case dcode_ordered_section:
    case dcode_end_ordered_section: case dcode_one_processor_section: case dcode_end_one_processor_section:
    case dcode_pfor: case dcode_end_pfor: case dcode_variable_sync: case dcode_end_parallel_region:
      return true;
    default:
      return false;
  }
}

statement_record* region_end(statement_record* r) {
  for (statement_record* s = r->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (!is_directive(s)) continue;
    const int32_t code = clause_code(s);
    if (code == dcode_parallel_region) return nullptr;  // nested regions: not lowered
    if (code == dcode_end_parallel_region) return s;
  }
  return nullptr;
}

bool region_is_lowerable(statement_record* r, statement_record* end) {
  for (statement_record* s = r->lexical_succ; s != end; s = s->lexical_succ) {
    if (is_directive(s) && s->stmt_expression != nullptr && !lowerable_directive(clause_code(s))) return false;
  }
  // The microtask is a routine of its own: it cannot write a type declared in this one.
  if (ctype_statements_use_local_type_names(r->lexical_succ, end)) return false;
  return pfor_region_is_lowerable(r, end);
}

void reset_region() {
  st.routine = 0;
  st.shared.clear();
  st.locals.clear();
  st.parameters.clear();
  st.parameter_of.clear();
  st.local_copies.clear();
  if (st.if_condition != nullptr) expr_dispose(st.if_condition);
  st.if_condition = nullptr;
}

bool unit_is_main() {
  const scope_unit_state& unit = sym_live_unit();
  return unit.unit_name_length == 4 && str_compare(rel_equal, cs(unit.unit_name.view().addr, 4), cs("main"));
}

// The statement before `s` that has flow successors.
statement_record* flow_statement_before(statement_record* s) {
  statement_record* b = s->lexical_pred;
  while (b != nullptr && b->flow_succ_count == 0) b = b->lexical_pred;
  return b;
}

void insert_header_and_declarations(statement_record* r, statement_record* end) {
  // Locals: the region's local list, then what the lowering made.
  std::vector<expression_node*> declared;
  for (int32_t s : st.locals) declared.push_back(expr_make_symref(s, op_ref_list));
  if (!declared.empty()) {
    statement_record* d = nullptr;
    stmt_create(d, stmt_kind_declaration, expr_make_op(nullptr, op_decl_item, list_of(declared)), 0, 0, nullptr,
                nullptr, true, nullptr, r);
    d->stmt_flags |= microtask_flag_microtask;
  }
  std::vector<expression_node*> arguments = {expr_make_symref(st.mppid, op_ref_read),
                                             expr_make_symref(st.mppnpr, op_ref_read)};
  for (const parameter& p : st.parameters) arguments.push_back(expr_make_symref(p.copy, op_ref_read));
  expression_node* name = expr_make_op(nullptr, op_heading_name, expr_make_symref(st.routine, op_ref_list));
  statement_record* header = nullptr;
  stmt_create(header, stmt_kind_unit_header, expr_make_op(name, op_heading, list_of(arguments)), r->line, 0, nullptr,
              nullptr, true, r, nullptr);
  header->stmt_flags |= microtask_flag_microtask;
  statement_record* finish = nullptr;
  stmt_create(finish, stmt_kind_unit_end, nullptr, end->line, 0, nullptr, nullptr, true, nullptr, end);
  finish->stmt_flags |= microtask_flag_microtask;
}

void insert_fork(statement_record* r, statement_record* end) {
  std::vector<expression_node*> arguments = {expr_make_symref(st.routine, op_ref_read),
                                             expr_make_int_constant(static_cast<int32_t>(st.parameters.size()))};
  for (const parameter& p : st.parameters) {
    expression_node* a = expr_make_symref(p.symbol, op_ref_read);
    if (p.by_address) {
      a = expr_make_op(nullptr, op_address, a);
      // A register variable has no address in C: the shared one loses the storage class.
      sym_fetch(p.symbol)->cflags &= ~cflag_register;
    }
    arguments.push_back(a);
  }
  expression_node* call = runtime_names_call(runtime_names_routine::fork, list_of(arguments));
  statement_record* first_exec = r->lexical_succ;
  while (first_exec != end && first_exec->type_of_statement >= stmt_kind_first_nonexecutable)
    first_exec = first_exec->lexical_succ;
  statement_record* fork = nullptr;
  statement_record* from = flow_statement_before(r);
  stmt_create(fork, stmt_kind_call, call, r->line, 0, nullptr, from, false, r, nullptr);

  expression_node* guard = nullptr;
  if (!unit_is_main()) {
    guard = expr_make_op(runtime_names_call(runtime_names_routine::fork_active, nullptr), op_eq, expr_make_int_constant(0));
  }
  if (st.if_condition != nullptr) {
    guard = guard != nullptr ? expr_make_op(st.if_condition, op_and, guard) : st.if_condition;
    st.if_condition = nullptr;
  }
  if (guard == nullptr) {
    for (statement_record* s = fork->lexical_succ; s != nullptr && s != end; s = s->lexical_succ)
      s->stmt_flags &= ~microtask_flag_caller;
    return;
  }
  statement_record* last = end->lexical_pred;
  while (last != fork && last->type_of_statement >= stmt_kind_first_nonexecutable) last = last->lexical_pred;
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  stmt_enclose_in_if_else(fork, last, guard, r->line, if_stmt, fork, end_if);
  // The IF, its ELSE and END IF belong to the caller alone.
  for (statement_record* s = if_stmt; s != nullptr; s = s->lexical_succ) {
    if (s == if_stmt || s == end_if || (s->type_of_statement == stmt_kind_else && s->lexical_pred == fork))
      s->stmt_flags &= ~(microtask_flag_microtask | microtask_flag_caller);
    if (s == end_if) break;
  }
}

void delete_directive(statement_record* d) {
  expr_dispose(d->stmt_expression);
  d->stmt_expression = nullptr;
  delete_statement(d);
}

// The routine named by a lock directive (code 0 over a call of m_lock or m_unlock), 0 otherwise.
int32_t lock_routine_of(const statement_record* s) {
  const expression_node* e = s != nullptr ? s->stmt_expression : nullptr;
  if (!is_directive(s) || e == nullptr || e->type_of_operation != op_clause || e->left_value() != 0) return 0;
  const expression_node* holder = e->right.is_set() ? e->right_node() : nullptr;
  if (holder == nullptr || holder->type_of_operation != op_list || !holder->left.is_set()) return 0;
  const expression_node* call = holder->left_node();
  if (call->type_of_operation != op_subroutine_call || !call->left.is_set()) return 0;
  return call->left_node()->right_value();
}

bool named(int32_t symbol, const char* name) {
  int32_t n = 0;
  sym_lookup_text(cs(name), n, 0, ns_ordinary);
  return n != 0 && n == symbol;
}

bool private_target(const statement_record* update) {
  if (update == nullptr || update->type_of_statement != stmt_kind_assignment || update->stmt_expression == nullptr ||
      update->stmt_expression->type_of_operation != op_assign)
    return false;
  const int32_t target = expr_base_reference_symbol(update->stmt_expression->left_node());
  return target > 0 && contains(st.locals, target) && !contains(st.shared, target);
}

// The last statement of an update: the assignment itself, or the END IF of a block IF (an
// extreme kept with its locations) whose statements are assignments of private variables only.
statement_record* private_update_end(statement_record* update) {
  if (update != nullptr && update->type_of_statement == stmt_kind_block_if) {
    for (statement_record* x = update->lexical_succ; x != nullptr; x = x->lexical_succ) {
      if (x->type_of_statement == stmt_kind_end_if) return x;
      if (!private_target(x)) return nullptr;
    }
    return nullptr;
  }
  return private_target(update) ? update : nullptr;
}

// A lock around an update of variables private to the microtask protects nothing: the m_lock and
// m_unlock directives around such an update go. Returns the update's first statement when they
// went, else nil.
statement_record* drop_private_lock(statement_record* lock) {
  if (!named(lock_routine_of(lock), "m_lock")) return nullptr;
  statement_record* update = lock->lexical_succ;
  statement_record* end = private_update_end(update);
  if (end == nullptr) return nullptr;
  statement_record* unlock = end->lexical_succ;
  if (unlock == nullptr || !named(lock_routine_of(unlock), "m_unlock")) return nullptr;
  delete_directive(lock);
  delete_directive(unlock);
  return update;
}

}  // namespace

void microtask_run_init() {
  st.mppid = 0;
  st.mppnpr = 0;
  reset_region();
}

int32_t microtask_count() { return st.microtasks; }

// The expressions of a previous test belong to pools that are gone: nothing is disposed.
void microtask_module_reset() { st = microtask_state{}; }
int32_t microtask_mppid() { return st.mppid; }
int32_t microtask_mppnpr() { return st.mppnpr; }

void microtask_add_local(int32_t symbol) {
  if (!contains(st.locals, symbol)) st.locals.push_back(symbol);
}

int32_t microtask_local_copy(int32_t symbol) {
  auto it = st.local_copies.find(symbol);
  return it == st.local_copies.end() ? 0 : it->second;
}

void microtask_set_local_copy(int32_t symbol, int32_t copy) { st.local_copies[symbol] = copy; }

namespace {
bool remap(expression_node*& tree, bool with_local_copies) {
  bool changed = false;
  walk_references(tree, [&changed, with_local_copies](expression_node* x) {
    const int32_t s = x->right_value();
    auto local = st.local_copies.find(s);
    if (with_local_copies && local != st.local_copies.end()) {
      x->set_right_value(local->second);
      changed = true;
      return;
    }
    auto it = st.parameter_of.find(s);
    if (it == st.parameter_of.end() || contains(st.locals, s)) return;
    const parameter& p = st.parameters[it->second];
    changed = true;
    if (!p.by_address) {
      x->set_right_value(p.copy);
      return;
    }
    expression_node* inner = expr_make_symref(p.copy, op_ref_use);
    const int32_t type = x->type, shape = x->shape;
    x->type_of_operation = op_deref;
    x->left.clear();
    x->set_right_node(inner);
    x->type = type;
    x->shape = shape;
  });
  return changed;
}
}  // namespace

bool microtask_remap_symbols(expression_node*& tree) { return remap(tree, true); }
bool microtask_remap_shared(expression_node*& tree) { return remap(tree, false); }

bool microtask_lower_region(statement_record* r, statement_record*& after) {
  statement_record* end = region_end(r);
  after = r->lexical_succ;
  if (end == nullptr) return false;
  after = end->lexical_succ;
  reset_region();
  pfor_region_reset();
  region_syncs_region_reset();
  if (!classify_region_clauses(r) || !region_is_lowerable(r, end)) {
    reset_region();
    return false;
  }
  collect_unlisted(r, end);
  if (!make_parameters(r, end)) {
    reset_region();
    return false;
  }
  if (st.mppid == 0) st.mppid = runtime_variable("_mppid_");
  if (st.mppnpr == 0) st.mppnpr = runtime_variable("_mppnpr_");
  st.routine = make_routine_symbol();
  ++st.microtasks;

  // The walk over the region's statements.
  const size_t open_before = region_syncs_open_count();
  for (statement_record* s = r->lexical_succ; s != nullptr && s != end;) {
    statement_record* next = s->lexical_succ;
    const int32_t kind = s->type_of_statement;
    if (kind == stmt_kind_do && pfor_pending()) {
      pfor_lower_loop(s);
    } else if (kind == stmt_kind_do || kind == stmt_kind_do_while) {
      pfor_enter_inner_loop();
      rewrite_statement(s);
    } else if (kind == stmt_kind_enddo || kind == stmt_kind_end_do) {
      pfor_end_loop(s);
    } else if (statement_record* update = drop_private_lock(s)) {
      next = update;  // the update's statements are rewritten as any others
    } else if (is_directive(s) && s->stmt_expression != nullptr) {
      region_syncs_lower_directive(s, r);
    } else if (kind == stmt_kind_send_sync || kind == stmt_kind_wait_sync) {
      region_syncs_lower_sync_statement(s);
    } else if (kind < stmt_kind_first_nonexecutable) {
      rewrite_statement(s);
    }
    s = next;
  }
  region_syncs_drop_open_sections(open_before);
  insert_header_and_declarations(r, end);
  insert_fork(r, end);
  delete_directive(r);
  delete_directive(end);
  reset_region();
  return true;
}

}  // namespace lor
