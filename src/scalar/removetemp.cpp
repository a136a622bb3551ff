#include "scalar/removetemp.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

constexpr int32_t msg_pointer_removed = 160900;  // "use of pointer variable removed."
constexpr int32_t every_permission = 0x7ffff;
constexpr int32_t disqualified = 3;

enum walk_mode : int32_t { mode_collect = 0, mode_substitute = 1, mode_drop = 2 };

struct candidate {
  int32_t symbol = 0;
  int32_t definitions = 0;             // 3 or more: disqualified
  expression_node* address = nullptr;  // the initialising address (borrowed); nil: none
};

struct removetemp_state {
  std::vector<candidate> list;
  walk_mode mode = mode_collect;
  char name[64] = {};
};

removetemp_state& st() {
  static removetemp_state s;
  return s;
}

bool kind_is(const c_type_node* t, std::uint32_t kind) { return t != nullptr && t->kind == kind; }

// A pointer of the routine in automatic storage: declared inside it (scope level above 0),
// neither extern nor static, not a formal parameter and not volatile.
bool qualifies(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  if (r->level <= 0 || (r->cflags & (cflag_extern | cflag_static)) != 0) return false;
  if ((r->flags & (flag_formal_parameter | flag_volatile)) != 0) return false;
  const c_type_node* t = ctype_of_symbol(symbol, false);
  return kind_is(t, ctype_pointer) && (t->qualifiers & ctype_qualifier_volatile) == 0;
}

candidate* lookup(int32_t symbol) {
  removetemp_state& s = st();
  if (s.mode != mode_collect && s.mode != mode_substitute) rt_report_missing_return("Removetemp7m04h_lookup");
  if (!qualifies(symbol)) return nullptr;
  for (candidate& c : s.list)
    if (c.symbol == symbol) return &c;
  if (s.mode != mode_collect) return nullptr;
  s.list.push_back(candidate{symbol, 0, nullptr});
  return &s.list.back();
}

void disqualify(candidate* c) {
  c->definitions = disqualified;
  c->address = nullptr;
}

// Scans for uses. Collect: a pointer under an address-of, or one that is stored into inside an
// expression (other than as the base of a store through it), is disqualified. Substitute: a
// reference to a pointer with an address becomes a copy of that address cast to the pointer's
// type. True when something was replaced.
bool scan_uses(expression_node* e, bool address_of) {
  bool replaced = false;
  bool pointer_base = false;  // e is the pointer a subscript or a dereference goes through
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      candidate* c = lookup(e->right_value());
      if (c == nullptr) return replaced;
      if (st().mode == mode_collect) {
        const bool stored = op == op_ref_def || op == op_ref_read;
        if (address_of || (stored && !pointer_base)) disqualify(c);
      } else if (c->address != nullptr) {
        expression_node* copy = expr_copy(c->address);
        ctype_cast_to_symbol_type(copy, c->symbol);
        *e = *copy;
        expr_free_node(copy);
        replaced = true;
      }
      return replaced;
    }
    if (op == op_address) {
      address_of = true;
      pointer_base = false;
      e = e->right_node();
      continue;
    }
    if (op == op_deref) {
      address_of = false;
      pointer_base = true;
      e = e->right_node();
      continue;
    }
    if (op == op_subscript) {
      replaced = scan_uses(e->right_node(), false) || replaced;
      address_of = false;
      pointer_base = true;
      e = e->left_node();
      continue;
    }
    pointer_base = false;
    const bool has_left = op_has_left(op) && e->left.is_set();
    const bool has_right = op_has_right(op) && e->right.is_set();
    if (has_left && has_right) {
      replaced = scan_uses(e->right_node(), address_of) || replaced;
      e = e->left_node();
    } else if (has_left) {
      e = e->left_node();
    } else if (has_right) {
      e = e->right_node();
    } else {
      return replaced;
    }
  }
  return replaced;
}

bool array_typed(const expression_node* e) { return kind_is(ctype_of_expression(e, true), ctype_array); }

// Counts one definition of the candidate by `value`; true when the value is a fixed address.
bool record_definition(candidate* c, expression_node* value) {
  expression_node* previous = c->address;
  c->definitions += 1;
  c->address = nullptr;
  bool acceptable = false;
  if (value != nullptr) {
    const int32_t op = value->type_of_operation;
    if (op == op_ref_use || op == op_subscript) {
      acceptable = array_typed(value) && removetemp_is_fixed_address(value);
    } else if (op == op_address) {
      acceptable = removetemp_is_fixed_address(value->right_node());
      if (acceptable) scan_uses(value->right_node(), true);
    }
  }
  if (!acceptable || c->definitions >= disqualified) return acceptable;
  if (c->definitions == 1) {
    c->address = value;
  } else if (previous != nullptr && expr_match(value, previous, false, false, false, false, false, false) == 0) {
    c->definitions = 1;
    c->address = value;
  }
  return acceptable;
}

// Deletes the statement when the candidate has an initialising address.
bool delete_init(const candidate* c, statement_record* s) {
  if (c->address == nullptr) return false;
  msg_report_stmt(msg_pointer_removed, s);
  delete_statement(s);
  return true;
}

void walk() {
  removetemp_state& state = st();
  statement_record* next = nullptr;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = next) {
    next = s->lexical_succ;
    expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
        e->left_node() != nullptr && e->left_node()->type_of_operation == op_ref_def) {
      if (candidate* c = lookup(e->left_node()->right_value()); c != nullptr) {
        if (state.mode == mode_collect) {
          if ((s->stmt_flags & stmt_flag_protected) != 0) {
            disqualify(c);
          } else if (record_definition(c, e->right_node())) {
            continue;
          }
        } else if (delete_init(c, s)) {
          continue;
        }
      }
    }
    if (e == nullptr || s->type_of_statement >= stmt_kind_first_nonexecutable) continue;
    if (!scan_uses(e, false) || state.mode != mode_substitute) continue;
    // The address put in place of a pointer the target stores through makes the target a store
    // to that variable, whether or not the simplifier then changes the expression.
    simplify_expr(s->stmt_expression, 0, every_permission);
    if (s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_assign) {
      expression_node* base = expr_base_variable_node(s->stmt_expression->left_node(), true);
      if (base != nullptr && base->type_of_operation == op_ref_use) base->type_of_operation = op_ref_def;
    }
  }
}

}  // namespace

bool removetemp_is_fixed_address(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t symbol = e->right_value();
    return symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->cflags & cflag_string_literal) == 0;
  }
  if (op == op_member) return removetemp_is_fixed_address(e->left_node());
  if (op == op_subscript) {
    int32_t value = 0;
    return expr_constant_value(e->right_node(), value, every_permission) &&
           removetemp_is_fixed_address(e->left_node()) && array_typed(e->left_node());
  }
  return false;
}

void removetemp_phase() {
  removetemp_state& s = st();
  s.list.clear();
  for (;;) {
    s.mode = mode_collect;
    walk();
    const bool done = std::none_of(s.list.begin(), s.list.end(), [](const candidate& c) { return c.address != nullptr; });
    if (!done) {
      s.mode = mode_substitute;
      walk();
    }
    s.mode = mode_drop;
    s.list.clear();
    if (done) break;
  }
  s.mode = mode_collect;
}

void removetemp_copy_name(const char* text, int32_t length) {
  removetemp_state& s = st();
  const int32_t n = std::clamp<int32_t>(length, 0, static_cast<int32_t>(sizeof s.name) - 1);
  std::copy(text, text + n, s.name);
  s.name[n] = '\0';
  rt_set_traceback_version(s.name);
}

const char* removetemp_name() { return st().name; }

}  // namespace lor
