// Indvar: induction-variable recognition and substitution (see the header).
#include "induction/indvar.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/algebra_sum.hpp"

namespace lor {
namespace {

// DO nesting that numbering accepts: below this many levels, L's own DO counting as 1.
constexpr int32_t max_do_levels = 8;

// Record flags.
constexpr std::uint32_t rec_initial_search_open = 1;
constexpr std::uint32_t rec_substituted = 2;
constexpr std::uint32_t rec_direct_ok = 4;
constexpr std::uint32_t rec_general_form = 8;
constexpr std::uint32_t rec_visited = 16;

// Update forms of the form check (a mask).
constexpr int32_t form_additive = 1;
constexpr int32_t form_multiplicative = 2;

struct step_term {
  expression_node* expr = nullptr;  // shared with the update's right-hand side
  bool negated = false;
  bool needs_cast = false;
};

struct update_entry {
  statement_record* stmt = nullptr;
  std::vector<step_term> terms;
  expression_node* amount = nullptr;  // general form: one execution's increment over iteration numbers
};

// General form: for a DO block B of the nest, the increment over B's iterations before the
// current one (a polynomial in i#(B)) and over one complete execution of B.
struct loop_amount {
  block_record* loop = nullptr;
  expression_node* before = nullptr;
  expression_node* complete = nullptr;
};

struct induction_record {
  int32_t symbol = 0;
  bool candidate = true;  // the candidate mark
  int32_t definition_count = 0;
  int32_t update_count = 0;  // negated when a pointer may reach the variable
  std::vector<int32_t> dependencies;
  expression_node* initial_expr = nullptr;
  int32_t initial_symbol = 0;
  statement_record* initial_statement = nullptr;
  std::uint32_t flags = 0;
  std::vector<update_entry> updates;
  expression_node* total_increment = nullptr;  // general form: the increment over all of L
  std::vector<loop_amount> loop_amounts;
};

struct indvar_state {
  bool initialised = false;
  std::vector<induction_record> records;
  block_record* current_loop = nullptr;
  std::vector<int32_t> index_stack;
  std::vector<block_record*> loop_stack;
  int32_t number_counter = 0;
  int32_t first_number = 0;
  int32_t default_int_type = 14;
  bool has_linear_inner_bounds = false;
  bool sets_held = false;  // definition sets of the current loop are present
};
indvar_state st;

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

int32_t number_of(const statement_record* s) { return static_cast<int32_t>(s->scratch1); }
int32_t magnitude(const statement_record* s) { return std::abs(number_of(s)); }
void make_negative(statement_record* s) {
  if (s->scratch1 > 0) s->scratch1 = -s->scratch1;
}

induction_record* record_of(int32_t symbol) {
  for (induction_record& r : st.records)
    if (r.symbol == symbol) return &r;
  return nullptr;
}
bool is_candidate(int32_t symbol) {
  const induction_record* r = record_of(symbol);
  return r != nullptr && r->candidate;
}

bool is_integer_type(int32_t type) { return type_is_integer(type); }

// A volatile variable: flag 0x1000000 of its flag word, or a volatile C type. A variable declared
// through a volatile typedef has the qualifier in its C type only (the typedef's name does not
// pass the flag on), and each of its stores must stay where the program makes it.
bool symbol_is_volatile(int32_t symbol) {
  if ((sym_fetch(symbol)->flags & flag_volatile) != 0) return true;
  return ctype_is_volatile(ctype_of_symbol(symbol, true), false);
}

int32_t type_bytes(int32_t type) {
  if (type < type_none || type >= type_code_rows) return -1;
  return type_code_info(type).default_bytes;
}

// --- Definition sets and invariance. ---

bool symbol_defined_in_loop(int32_t symbol) {
  if (!st.sets_held) return true;
  const bit_word* set = dataflow_symbol_gen_set(symbol);
  if (set == nullptr) return true;
  for (int32_t w = 0; w < dataflow_state.stmt_set_words; ++w)
    if (set[w] != 0) return true;
  return false;
}

int32_t definition_count_of(int32_t symbol) {
  const bit_word* set = dataflow_symbol_gen_set(symbol);
  if (set == nullptr) return -1;
  int32_t n = 0;
  for (int32_t w = 0; w < dataflow_state.stmt_set_words; ++w) n += __builtin_popcount(set[w]);
  return n;
}

expression_node* left_of(const expression_node* e) {
  return op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

// The answers expr_invariant has given for the nodes of one tree, while the data-flow sets stay
// as they are: a walk that asks again at every level of a deep tree then costs the tree once.
using invariance_memo = std::unordered_map<const expression_node*, bool>;

// Whether the value of the expression cannot change during the loop. Reads through pointers,
// subscripts of pointers and calls are never invariant: data flow does not follow what they
// reach.
bool expr_invariant(const expression_node* e, invariance_memo* memo = nullptr);

bool expr_invariant_of(const expression_node* e, invariance_memo* memo) {
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use:
    case op_ref_def:
    case op_ref_read: {
      const int32_t symbol = e->right_value();
      if (symbol <= 0) return false;
      if (symbol_is_volatile(symbol)) return false;
      const symbol_record* s = sym_fetch(symbol);
      if (s->symbol_class == sym_class_constant) return true;
      return !symbol_defined_in_loop(symbol);
    }
    case op_constant:
      return true;
    case op_call:
    case op_intrinsic_call:
    case op_deref:
    case op_address:
    case op_member:
    case op_tripcount:
    case op_loop_index:
    case op_raw_tripcount:
      return false;
    case op_subscript: {
      const expression_node* base = e->left_node();
      if (base == nullptr || (base->type_of_operation != op_ref_use && base->type_of_operation != op_ref_read))
        return false;
      if (sym_fetch(base->right_value())->shape != expr_shape_array) return false;
      return expr_invariant(base, memo) && expr_invariant(e->right_node(), memo);
    }
    default:
      break;
  }
  // Assignments and the statement-level operators above them are not values.
  if (op >= op_assign) return false;
  if (op == op_substituted_pair) return expr_invariant(e->right_node(), memo);
  return expr_invariant(left_of(e), memo) && expr_invariant(right_of(e), memo);
}

bool expr_invariant(const expression_node* e, invariance_memo* memo) {
  if (e == nullptr) return true;
  if (memo == nullptr) return expr_invariant_of(e, nullptr);
  if (const auto known = memo->find(e); known != memo->end()) return known->second;
  const bool answer = expr_invariant_of(e, memo);
  memo->emplace(e, answer);
  return answer;
}

// --- The right-hand-side test. ---

bool is_arithmetic_group(int32_t op) { return (op >= op_unary_plus && op <= op_power) || op == op_paren; }

}  // namespace

bool indvar_expr_ok(const expression_node* e, int32_t lhs_type, bool allow_narrower) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) {
    const int32_t symbol = e->right_value();
    if (symbol <= 0) return false;
    const symbol_record* s = sym_fetch(symbol);
    if (s->shape != expr_shape_scalar) return false;
    if (s->type == st.default_int_type) return true;
    return allow_narrower && is_integer_type(s->type) && s->type <= lhs_type;
  }
  if (is_arithmetic_group(op)) {
    const bool has_l = op_has_left(op) && e->left.is_set();
    const bool has_r = op_has_right(op) && e->right.is_set();
    if (!has_l && !has_r) {
      internal_error("op has no sons");
      rt_report_missing_return("Indexsetge1vrat_exprok");
    }
    if (op == op_cast) return has_r && indvar_expr_ok(e->right_node(), lhs_type, allow_narrower);
    return (!has_l || indvar_expr_ok(e->left_node(), lhs_type, allow_narrower)) &&
           (!has_r || indvar_expr_ok(e->right_node(), lhs_type, allow_narrower));
  }
  if (op == op_substituted_pair) return indvar_expr_ok(e->right_node(), lhs_type, allow_narrower);
  return op == op_constant;
}

namespace {

// --- Statement numbering and the jump check. ---

bool number_statements(block_record* loop) {
  int32_t depth = 0;
  int32_t deepest = 0;
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    s->scratch1 = ++st.number_counter;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_do) {
      if (s->block != nullptr && (s->block->block_flags2 & block_flag2_not_optimized) != 0) return false;
      ++depth;
      if (depth > deepest) deepest = depth;
    } else if (k == stmt_kind_enddo || (k == stmt_kind_end_do && s->block != nullptr &&
                                         s->block->block_kind == block_kind_wrapped_loop)) {
      --depth;
    } else if (kind_is_do_header(k)) {
      // Other loop forms inside a serial loop are not analysed.
      return false;
    }
    if (s == loop->block_last) break;
  }
  return deepest < max_do_levels;
}

bool check_jumps(block_record* loop) {
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    const bool skip = k == stmt_kind_do || k == stmt_kind_enddo || k == stmt_kind_end_do ||
                      k >= stmt_kind_first_nonexecutable;
    if (!skip) {
      for (int32_t i = 0; i < s->flow_succ_count; ++i) {
        statement_record* t = s->flow_succs[i];
        if (t == nullptr) continue;
        const int32_t n = magnitude(t);
        if (n < st.first_number || n > st.number_counter) return false;
        const int32_t ns = magnitude(s);
        if (n > ns) {
          for (statement_record* x = s->lexical_succ; x != nullptr && x != t; x = x->lexical_succ) make_negative(x);
        } else if (n < ns) {
          for (statement_record* x = t; x != nullptr && x != s; x = x->lexical_succ) make_negative(x);
        }
      }
    }
    if (s == loop->block_last) break;
  }
  return true;
}

// --- Inner-loop classification. ---

bool on_index_stack(int32_t symbol) {
  for (int32_t x : st.index_stack)
    if (x == symbol) return true;
  return false;
}
bool on_loop_stack(const block_record* b) {
  for (const block_record* x : st.loop_stack)
    if (x == b) return true;
  return false;
}

bool expr_linear_in_indices(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) return on_index_stack(e->right_value());
  if (op == op_loop_index) return on_loop_stack(e->left_block());
  if (op == op_add || op == op_subtract) {
    const expression_node* a = e->left_node();
    const expression_node* b = e->right_node();
    const bool la = expr_linear_in_indices(a), lb = expr_linear_in_indices(b);
    return (la && lb) || (la && expr_invariant(b)) || (lb && expr_invariant(a));
  }
  if (op == op_multiply) {
    const expression_node* a = e->left_node();
    const expression_node* b = e->right_node();
    return (expr_invariant(a) && expr_linear_in_indices(b)) || (expr_invariant(b) && expr_linear_in_indices(a));
  }
  return false;
}

const expression_node* clause_value(const expression_node* cell) {
  return op_has_left(cell->type_of_operation) ? cell->left_node() : nullptr;
}

void negate_block_body(block_record* b) {
  for (statement_record* s = b->block_first; s != nullptr && s != b->block_last; s = s->lexical_succ) make_negative(s);
}

void classify_inner(block_record* first, bool acceptable) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    bool ok = acceptable;
    const bool is_do = b->block_kind == block_kind_wrapped_loop;
    if (is_do) {
      ok = true;
      bool all_invariant = true;
      const expression_node* cells = b->block_first->stmt_expression;
      for (const expression_node* c = cells; c != nullptr; c = right_of(c)) {
        if (c->type_of_operation == op_do_index) continue;
        if (!expr_invariant(clause_value(c))) all_invariant = false;
      }
      if (number_of(b->block_first) < 0 || number_of(b->block_last) < 0) {
        ok = false;
      } else if (!all_invariant) {
        int32_t index = 0;
        expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
        do_loop_control(b->block_first, index, lo, hi, step);
        const bool linear = expr_invariant(step) && (expr_invariant(lo) || expr_linear_in_indices(lo)) &&
                            (expr_invariant(hi) || expr_linear_in_indices(hi));
        if (linear)
          st.has_linear_inner_bounds = true;
        else
          ok = false;
      }
      if (!ok && acceptable) negate_block_body(b);
      if (all_invariant && (b->related_block == nullptr || b->related_block == b)) b->related_block = st.current_loop;
    } else if (b->block_kind == block_kind_while) {
      ok = false;
      negate_block_body(b);
    }
    if (is_do) {
      int32_t index = 0;
      expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
      do_loop_control(b->block_first, index, lo, hi, step);
      st.index_stack.push_back(index);
      st.loop_stack.push_back(b);
    }
    classify_inner(b->block_inner, acceptable && ok);
    if (is_do) {
      st.index_stack.pop_back();
      st.loop_stack.pop_back();
    }
  }
}

// The bound-invariance bits of the loop and of every DO block below it.
void set_invariance_bits(block_record* b) {
  if (block_kind_is_do_loop(b->block_kind)) {
    b->block_flags |= block_flag_step_invariant;
    for (const expression_node* c = b->block_first->stmt_expression; c != nullptr; c = right_of(c)) {
      const int32_t op = c->type_of_operation;
      if (op == op_do_initial && expr_invariant(clause_value(c))) b->block_flags |= block_flag_lower_invariant;
      if (op == op_do_limit && expr_invariant(clause_value(c))) b->block_flags |= block_flag_upper_invariant;
      if (op == op_do_step && !expr_invariant(clause_value(c))) b->block_flags &= ~block_flag_step_invariant;
    }
  }
  for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) set_invariance_bits(c);
}

// --- Update collection. ---

// A step that varies in the loop: reads of inner-loop indices, iteration numbers of inner loops,
// reads of other variables (each a dependency: sound only if that variable is an induction
// variable of the loop too), sums and differences of such steps and invariants, and products of
// one with an invariant. L's own index is not on the stack: a step that reads it makes a
// dependency that no record answers, and the variable is dropped.
bool linear_step(const expression_node* e, std::vector<int32_t>& deps, invariance_memo& memo) {
  if (e == nullptr) return false;
  if (expr_invariant(e, &memo)) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) {
    const int32_t symbol = e->right_value();
    if (symbol <= 0) return false;
    if (!on_index_stack(symbol)) deps.push_back(symbol);
    return true;
  }
  if (op == op_loop_index) return on_loop_stack(e->left_block());
  if (op == op_add || op == op_subtract)
    return linear_step(e->left_node(), deps, memo) && linear_step(e->right_node(), deps, memo);
  if (op == op_multiply) {
    const expression_node* a = e->left_node();
    const expression_node* b = e->right_node();
    if (expr_invariant(a, &memo)) return linear_step(b, deps, memo);
    if (expr_invariant(b, &memo)) return linear_step(a, deps, memo);
    return false;
  }
  if (op == op_paren) return linear_step(e->right_node(), deps, memo);
  return false;
}

// The update-form check: whether e is an update of v; the step terms go to `terms`.
bool check_update(const expression_node* e, int32_t v, bool nested, std::vector<step_term>& terms,
                  std::vector<int32_t>& deps, int32_t& form, bool& depends) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use && e->right_value() == v) {
    if (!nested) return false;
    form = form_additive | form_multiplicative;
    return true;
  }
  if (op == op_add || op == op_subtract) {
    const expression_node* a = e->left_node();
    const expression_node* b = e->right_node();
    int32_t fa = 0;
    const expression_node* step = nullptr;
    bool negated = false;
    if (check_update(a, v, true, terms, deps, fa, depends) && (fa & form_additive) != 0) {
      step = b;
      negated = op == op_subtract;
    } else if (op == op_add) {
      int32_t fb = 0;
      if (!check_update(b, v, true, terms, deps, fb, depends) || (fb & form_additive) == 0) return false;
      step = a;
    } else {
      return false;
    }
    invariance_memo memo;
    if (!expr_invariant(step, &memo)) {
      // A step that varies must be linear in inner indices and other variables; those other
      // variables must be induction variables themselves (the dependencies).
      if (!linear_step(step, deps, memo)) return false;
      depends = true;
    }
    terms.insert(terms.begin(), step_term{const_cast<expression_node*>(step), negated,
                                          step != nullptr && step->type != sym_fetch(v)->type});
    form = form_additive;
    return true;
  }
  if (op == op_multiply) {
    int32_t f = 0;
    const expression_node* a = e->left_node();
    const expression_node* b = e->right_node();
    std::vector<step_term> scratch;
    std::vector<int32_t> scratch_deps;
    bool d = false;
    if ((check_update(a, v, true, scratch, scratch_deps, f, d) && (f & form_multiplicative) != 0 && expr_invariant(b)) ||
        (check_update(b, v, true, scratch, scratch_deps, f, d) && (f & form_multiplicative) != 0 && expr_invariant(a))) {
      form = form_multiplicative;
      return true;
    }
    return false;
  }
  if (op == op_paren || op == op_substituted_pair) return check_update(e->right_node(), v, nested, terms, deps, form, depends);
  return false;
}

expression_node* assignment_of(const statement_record* s) {
  if (s->type_of_statement != stmt_kind_assignment) return nullptr;
  expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return nullptr;
  return e;
}

// The scalar variable an assignment stores directly, 0 when it stores anything else.
int32_t direct_store_symbol(const expression_node* asg) {
  const expression_node* lhs = asg->left_node();
  if (lhs == nullptr || lhs->type_of_operation != op_ref_def) return 0;
  return lhs->right_value();
}

bool statement_is_candidate(const statement_record* s) {
  const expression_node* asg = assignment_of(s);
  if (asg == nullptr) return false;
  const int32_t v = direct_store_symbol(asg);
  if (v <= 0) return false;
  const symbol_record* sym = sym_fetch(v);
  if (symbol_is_volatile(v) || sym->shape != expr_shape_scalar) return false;
  const int32_t type = asg->left_node()->type;
  if (!is_integer_type(type)) return false;
  const bool roundoff3 = s->block != nullptr && (s->block->feature_flags & feature_roundoff_3) != 0;
  if (type != st.default_int_type && !roundoff3) return false;
  return indvar_expr_ok(asg->right_node(), type, roundoff3);
}

void record_update(statement_record* s, bool conditional) {
  const expression_node* asg = assignment_of(s);
  const int32_t v = direct_store_symbol(asg);
  std::vector<step_term> terms;
  std::vector<int32_t> deps;
  int32_t form = 0;
  bool depends = false;
  if (!check_update(asg->right_node(), v, false, terms, deps, form, depends)) return;
  if (form == form_multiplicative) return;
  induction_record* r = record_of(v);
  if (r != nullptr) {
    if (!r->candidate) return;
  } else {
    induction_record fresh;
    fresh.symbol = v;
    fresh.definition_count = definition_count_of(v);
    if (st.has_linear_inner_bounds) fresh.flags |= rec_general_form;
    st.records.insert(st.records.begin(), fresh);
    r = &st.records.front();
  }
  if (conditional) return;
  ++r->update_count;
  update_entry u;
  u.stmt = s;
  u.terms = terms;
  r->updates.push_back(u);
  r->dependencies.insert(r->dependencies.end(), deps.begin(), deps.end());
  if (depends) r->flags |= rec_general_form;
}

void collect_updates(block_record* loop) {
  int32_t open_conditionals = 0;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_do && s->block != nullptr && s->block->block_first == s) {
      int32_t index = 0;
      expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
      do_loop_control(s, index, lo, hi, step);
      st.index_stack.push_back(index);
      st.loop_stack.push_back(s->block);
    } else if (k == stmt_kind_enddo || (k == stmt_kind_end_do && s->block != nullptr &&
                                         s->block->block_kind == block_kind_wrapped_loop)) {
      if (!st.index_stack.empty()) {
        st.index_stack.pop_back();
        st.loop_stack.pop_back();
      }
    } else if (k == stmt_kind_assignment) {
      if ((s->stmt_flags & stmt_flag_protected) == 0 && number_of(s) > 0 && statement_is_candidate(s))
        record_update(s, open_conditionals >= 1);
    } else if (k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
               k == stmt_kind_where_block) {
      ++open_conditionals;
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
               k == stmt_kind_end_where) {
      --open_conditionals;
    }
  }
}

// Variables that some statement of the loop may reach through a pointer lose their records.
void drop_pointer_accessed(block_record* loop) {
  bool built = false;
  std::vector<bit_word> reached;
  for (induction_record& r : st.records) {
    if (r.definition_count != r.update_count) continue;
    if (!built) {
      built = true;
      if (!dataflow_number_blocks(loop) || !dataflow_stmt_use_sets(loop)) {
        // Without use sets nothing can be shown unreachable: drop every candidate.
        for (induction_record& x : st.records) x.update_count = -x.update_count - 1;
        return;
      }
      reached.assign(static_cast<std::size_t>(dataflow_state.symbol_set_words), 0);
      for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
        const int32_t n = stmt_ptr_to_num(s, true);
        if (const bit_word* row = dataflow_use_set(n)) {
          for (int32_t w = 0; w < dataflow_state.symbol_set_words; ++w) reached[static_cast<std::size_t>(w)] |= row[w];
        }
        if (s == loop->block_last) break;
      }
    }
    const int32_t w = r.symbol / 32;
    if (w < static_cast<int32_t>(reached.size()) && (reached[static_cast<std::size_t>(w)] >> (r.symbol % 32) & 1u) != 0)
      r.update_count = -r.update_count - 1;
  }
}

bool dependencies_ok(induction_record& r, std::vector<int32_t>& in_progress) {
  if (!r.candidate) return false;
  for (int32_t x : in_progress)
    if (x == r.symbol) return false;
  in_progress.push_back(r.symbol);
  bool ok = true;
  for (int32_t d : r.dependencies) {
    induction_record* dr = record_of(d);
    if (dr == nullptr || !dependencies_ok(*dr, in_progress)) {
      if (dr != nullptr) dr->candidate = false;
      ok = false;
      break;
    }
  }
  in_progress.pop_back();
  return ok;
}

// --- Substitution. ---

expression_node* operate(expression_node* a, expression_node* b, int32_t op) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return expr_make_op(a, op, b);
}

expression_node* loop_node(int32_t op, block_record* loop) { return expr_make_loop_placeholder(op, loop); }

// The initial-value side of a closed form: the constant found, else a read of the copy variable.
expression_node* initial_value(induction_record& r) {
  if (r.initial_expr != nullptr) return expr_copy(r.initial_expr);
  if (r.initial_symbol == 0) {
    symbol_record* s = sym_new(r.symbol, false);
    s->symbol_class = sym_class_variable;
    s->origin = 0;
    s->flags &= ~(flag_volatile | flag_formal_parameter);
    r.initial_symbol = s->number;
    sym_copy_ctype(r.symbol, r.initial_symbol);
    sym_put(s);
  }
  return expr_make_symref(r.initial_symbol, op_ref_use);
}

bool block_contains(const block_record* b, const statement_record* s) {
  return stmt_in_range(s, b->block_first, b->block_last);
}

// The executions of update u before statement s (final: s is where the final value is computed).
expression_node* execution_count(const update_entry& u, const statement_record* s, bool final) {
  block_record* loop = st.current_loop;
  block_record* p = u.stmt->block;
  expression_node* inner = nullptr;
  while (p != nullptr && p != loop && !block_contains(p, s)) {
    if (block_kind_is_do_loop(p->block_kind)) inner = operate(inner, loop_node(op_tripcount, p), op_multiply);
    p = p->block_outer;
  }
  expression_node* count = nullptr;
  for (block_record* c = p; c != nullptr; c = c->block_outer) {
    if (block_kind_is_do_loop(c->block_kind)) {
      expression_node* n = loop_node(op_loop_index, c);
      if (c == p && magnitude(s) > magnitude(u.stmt)) n = expr_make_op(n, op_add, expr_make_int_constant(1));
      count = operate(count, operate(inner != nullptr ? expr_copy(inner) : nullptr, n, op_multiply), op_add);
      if (c != loop) {
        const int32_t trip_op = final ? op_tripcount : op_raw_tripcount;
        inner = operate(inner, loop_node(trip_op, c), op_multiply);
      }
    }
    if (c == loop) break;
  }
  expr_dispose(inner);
  return count;
}

// The sum of an update's step terms (copies), a negated term subtracted; with casts, a term whose
// C type differs from the variable's is cast to it.
expression_node* terms_sum(const update_entry& u, int32_t symbol, bool casts) {
  expression_node* amount = nullptr;
  for (const step_term& t : u.terms) {
    expression_node* term = expr_copy(t.expr);
    if (casts && t.needs_cast) ctype_cast_to_symbol_type(term, symbol);
    if (!t.negated)
      amount = operate(amount, term, op_add);
    else if (amount != nullptr)
      amount = expr_make_op(amount, op_subtract, term);
    else
      amount = expr_make_op(nullptr, op_negate, term);
  }
  return amount;
}

expression_node* value_simple(induction_record& r, const statement_record* s, bool final) {
  expression_node* value = initial_value(r);
  const int32_t v_type = sym_fetch(r.symbol)->type;
  const int32_t bytes = type_bytes(v_type);
  const bool wide = bytes > 4;
  for (const update_entry& u : r.updates) {
    expression_node* amount = terms_sum(u, r.symbol, true);
    expression_node* count = execution_count(u, s, final);
    int32_t c = 0;
    if (count != nullptr && count->type_of_operation == op_constant && expr_constant_value(count, c, 0) && c == 1) {
      expr_dispose(count);
      value = operate(value, amount, op_add);
    } else {
      // The count is computed in the variable's type when that is wider than the counts', so
      // that a long variable does not wrap where the original did not.
      if (wide && count != nullptr) ctype_cast_to_symbol_type(count, r.symbol);
      value = operate(value, operate(amount, count, op_multiply), op_add);
    }
  }
  return expr_take_simplified(value);
}

// --- The general form. ---
//
// A step that reads inner indices or other induction variables, or a nest whose inner bounds
// depend on enclosing indices, gives closed forms that are sums over iterations. For every DO
// block B of the nest that holds updates, `before` is the increment over B's iterations before
// the current one (the sum over iterations of what one iteration adds, a polynomial in i#(B)) and
// `complete` the increment over one execution of B (i#(B) replaced by B's count). The sums are
// evaluated in 64 bits and converted to the variable's type; a sum whose division needs more
// than two iteration factors (degree 3 and up) leaves the variable unsubstituted, since its
// numerator may leave 64 bits where the loop's own running sum does not.

// Iteration factors of a sum's numerator above which it is refused.
constexpr int32_t max_division_degree = 2;
// The type code of the 64-bit integer the general form computes in.
constexpr int32_t wide_type = 15;

struct loop_bounds {
  int32_t index = 0;
  expression_node* lo = nullptr;
  expression_node* hi = nullptr;
  expression_node* step = nullptr;
};
loop_bounds bounds_of(block_record* b) {
  loop_bounds c;
  do_loop_control(b->block_first, c.index, c.lo, c.hi, c.step);
  return c;
}

bool is_loop_placeholder(int32_t op) {
  return op == op_tripcount || op == op_loop_index || op == op_raw_tripcount || op == op_loop_tt;
}

// Every node of the tree that matches `hit` is replaced by a copy of `value`.
void replace_nodes(expr_word* slot, const std::function<bool(const expression_node*)>& hit,
                   const expression_node* value) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  if (hit(e)) {
    expr_dispose(e);
    slot->set_node(expr_copy(value));
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_has_left(op) && e->left.is_set() && !is_loop_placeholder(op)) replace_nodes(e->left_slot(), hit, value);
  if (op_has_right(op) && e->right.is_set()) replace_nodes(e->right_slot(), hit, value);
}
void replace_reads(expr_word* slot, int32_t symbol, const expression_node* value) {
  replace_nodes(
      slot,
      [symbol](const expression_node* x) {
        return (x->type_of_operation == op_ref_use || x->type_of_operation == op_ref_read) && x->right_value() == symbol;
      },
      value);
}
void replace_iterations(expr_word* slot, const block_record* b, const expression_node* value) {
  replace_nodes(
      slot, [b](const expression_node* x) { return x->type_of_operation == op_loop_index && x->left_block() == b; },
      value);
}

// Reads of the index of `from` and of every DO block above it up to L become i#(C) * step +
// lower, innermost first, so that a lower bound that reads an enclosing index is rewritten too.
void indices_to_iterations(expr_word* slot, block_record* from) {
  for (block_record* c = from; c != nullptr; c = c->block_outer) {
    if (block_kind_is_do_loop(c->block_kind)) {
      const loop_bounds k = bounds_of(c);
      if (k.index > 0) {
        expression_node* v = loop_node(op_loop_index, c);
        if (k.step != nullptr) v = expr_make_op(v, op_multiply, expr_copy(k.step));
        if (k.lo != nullptr) v = expr_make_op(v, op_add, expr_copy(k.lo));
        replace_reads(slot, k.index, v);
        expr_dispose(v);
      }
    }
    if (c == st.current_loop) break;
  }
}

bool bounds_invariant(const block_record* b) {
  const std::uint32_t all = block_flag_lower_invariant | block_flag_upper_invariant | block_flag_step_invariant;
  return (b->block_flags & all) == all;
}

// The count of an inner DO block B: tc#(B) when its bounds do not change in L; else the count
// over the enclosing iteration numbers, which must be shown never negative.
expression_node* inner_count(block_record* b) {
  if (bounds_invariant(b)) return loop_node(op_tripcount, b);
  const loop_bounds k = bounds_of(b);
  if (k.lo == nullptr || k.hi == nullptr) return nullptr;
  expression_node* count = nullptr;
  if (k.step == nullptr) {
    count = expr_make_op(expr_make_op(expr_copy(k.hi), op_subtract, expr_copy(k.lo)), op_add, expr_make_int_constant(1));
  } else {
    count = expr_make_op(expr_make_op(expr_make_op(expr_copy(k.hi), op_subtract, expr_copy(k.lo)), op_add,
                                      expr_copy(k.step)),
                         op_divide, expr_copy(k.step));
  }
  expr_word slot;
  slot.set_node(count);
  indices_to_iterations(&slot, b->block_outer);
  count = slot.node();
  alg_simplify_ir_expr(count, static_cast<int32_t>(b->feature_flags));
  const sign_class_code sign = algquery_sign_class(count, b->block_outer, static_cast<int32_t>(b->feature_flags), false);
  if (sign != sign_positive && sign != sign_zero && sign != sign_nonnegative) {
    expr_dispose(count);
    return nullptr;
  }
  return count;
}

// The iteration factors of a product (i#, tc#, ut# nodes), for the degree test.
int32_t loop_degree(const expression_node* e) {
  if (e == nullptr) return 0;
  const int32_t op = e->type_of_operation;
  if (is_loop_placeholder(op)) return 1;
  if (op == op_multiply) return loop_degree(e->left_node()) + loop_degree(e->right_node());
  if (op == op_power) {
    int32_t n = 0;
    if (!expr_constant_value(e->right_node(), n, 0) || n < 0) return 1000;
    return loop_degree(e->left_node()) * n;
  }
  if (op == op_divide) return loop_degree(e->left_node());
  int32_t d = 0;
  if (op_has_left(op) && e->left.is_set()) d = std::max(d, loop_degree(e->left_node()));
  if (op_has_right(op) && e->right.is_set()) d = std::max(d, loop_degree(e->right_node()));
  return d;
}
bool division_too_deep(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (is_loop_placeholder(op)) return false;
  if (op == op_divide && loop_degree(e->left_node()) > max_division_degree) return true;
  return (op_has_left(op) && e->left.is_set() && division_too_deep(e->left_node())) ||
         (op_has_right(op) && e->right.is_set() && division_too_deep(e->right_node()));
}

bool holds_iteration_of(const expression_node* e, const block_record* b) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_loop_index) return e->left_block() == b;
  if (is_loop_placeholder(op)) return false;
  return (op_has_left(op) && e->left.is_set() && holds_iteration_of(e->left_node(), b)) ||
         (op_has_right(op) && e->right.is_set() && holds_iteration_of(e->right_node(), b));
}

// The addends of a sum built by `operate`, in order.
void addends_of(expression_node* e, std::vector<expression_node*>& out) {
  if (e != nullptr && e->type_of_operation == op_add) {
    addends_of(e->left_node(), out);
    addends_of(e->right_node(), out);
    e->left.clear();
    e->right.clear();
    expr_free_node(e);
    return;
  }
  if (e != nullptr) out.push_back(e);
}

// Sum over B's iterations before the current one of t, a polynomial in i#(B); nil without one.
// Addends that do not change over B's iterations are multiplied by i#(B) as they are, so that a
// division in them (an inner loop's triangular sum) stays a division of its own factors.
expression_node* sum_before(expression_node* t, block_record* b) {
  const loop_bounds k = bounds_of(b);
  if (k.index <= 0) {
    expr_dispose(t);
    return nullptr;
  }
  std::vector<expression_node*> addends;
  addends_of(t, addends);
  expression_node* fixed = nullptr;
  expression_node* varying = nullptr;
  for (expression_node* a : addends) {
    if (holds_iteration_of(a, b))
      varying = operate(varying, a, op_add);
    else
      fixed = operate(fixed, a, op_add);
  }
  expression_node* fixed_sum = fixed != nullptr ? expr_make_op(loop_node(op_loop_index, b), op_multiply, fixed) : nullptr;
  if (varying == nullptr) return fixed_sum;
  t = varying;
  expr_word slot;
  slot.set_node(t);
  expression_node* read = expr_make_symref(k.index, op_ref_use);
  replace_iterations(&slot, b, read);
  expr_dispose(read);
  expression_node* e = slot.node();
  expression_node* sum = alg_sum_over_iterations(e, k.index, b);
  if (sum == nullptr) {
    expr_dispose(fixed_sum);
    return nullptr;
  }
  algir_to_ir(sum, static_cast<int32_t>(b->feature_flags));
  if (division_too_deep(sum) || expr_references_symbol(k.index, sum)) {
    expr_dispose(sum);
    expr_dispose(fixed_sum);
    return nullptr;
  }
  return operate(fixed_sum, sum, op_add);
}

loop_amount* amount_of(induction_record& r, const block_record* b) {
  for (loop_amount& a : r.loop_amounts)
    if (a.loop == b) return &a;
  return nullptr;
}

expression_node* value_general(induction_record& r, const statement_record* s);

// The value of another induction variable d at statement s, for a step that reads it; nil when
// d is wider-wrapping than r (a narrower d wraps where r's sum would not).
expression_node* dependency_value(induction_record& r, int32_t d, const statement_record* s) {
  induction_record* dr = record_of(d);
  if (dr == nullptr || !dr->candidate) return nullptr;
  if (type_bytes(sym_fetch(d)->type) < type_bytes(sym_fetch(r.symbol)->type)) return nullptr;
  if ((dr->flags & rec_general_form) != 0) return value_general(*dr, s);
  return value_simple(*dr, s, true);
}

// Reads of other candidates in the tree become their closed forms at s; false when one has none.
bool dependencies_to_values(expr_word* slot, induction_record& r, const statement_record* s) {
  expression_node* e = slot->node();
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use && e->right_value() != r.symbol && is_candidate(e->right_value())) {
    expression_node* v = dependency_value(r, e->right_value(), s);
    if (v == nullptr) return false;
    expr_dispose(e);
    slot->set_node(v);
    return true;
  }
  if (is_loop_placeholder(op)) return true;
  if (op_has_left(op) && e->left.is_set() && !dependencies_to_values(e->left_slot(), r, s)) return false;
  return !(op_has_right(op) && e->right.is_set() && !dependencies_to_values(e->right_slot(), r, s));
}

// What update u adds in one execution, over iteration numbers; nil when it has no closed form.
expression_node* update_amount(induction_record& r, const update_entry& u) {
  // No casts: the general form sums in 64 bits and converts once, to the variable's type.
  expression_node* amount = terms_sum(u, r.symbol, false);
  expr_word slot;
  slot.set_node(amount);
  if (!dependencies_to_values(&slot, r, u.stmt)) {
    expression_node* dropped = slot.node();
    expr_dispose(dropped);
    return nullptr;
  }
  indices_to_iterations(&slot, u.stmt->block);
  return slot.node();
}

bool is_inner_do(const statement_record* s, const block_record* b) {
  return s->type_of_statement == stmt_kind_do && s->block != nullptr && s->block != b && s->block->block_first == s;
}

// The increment over one complete execution of B (B = L: of the whole loop) in `out`; false
// when some sum has no closed form.
bool loop_total(induction_record& r, block_record* b, std::size_t& cursor, expression_node*& out) {
  out = nullptr;
  block_record* loop = st.current_loop;
  if (b == loop) {
    if ((r.flags & rec_visited) != 0) {
      out = r.total_increment != nullptr ? expr_copy(r.total_increment) : nullptr;
      return true;
    }
    for (int32_t d : r.dependencies) {
      induction_record* dr = record_of(d);
      if (dr == nullptr || !dr->candidate) return false;
      if ((dr->flags & rec_general_form) != 0 && (dr->flags & rec_visited) == 0) {
        std::size_t c = 0;
        expression_node* t = nullptr;
        if (!loop_total(*dr, loop, c, t)) {
          dr->candidate = false;
          return false;
        }
        expr_dispose(t);
      }
    }
  }
  expression_node* sum = nullptr;
  for (statement_record* s = b->block_first->lexical_succ; s != nullptr && s != b->block_last && cursor < r.updates.size();
       s = s->lexical_succ) {
    if (is_inner_do(s, b)) {
      block_record* m = s->block;
      expression_node* t = nullptr;
      if (!loop_total(r, m, cursor, t)) {
        expr_dispose(sum);
        return false;
      }
      sum = operate(sum, t, op_add);
      s = m->block_last;
      continue;
    }
    update_entry& u = r.updates[cursor];
    if (s == u.stmt) {
      expression_node* a = update_amount(r, u);
      if (a == nullptr) {
        expr_dispose(sum);
        return false;
      }
      u.amount = expr_copy(a);
      sum = operate(sum, a, op_add);
      ++cursor;
    }
  }
  if (sum == nullptr) {
    if (b == loop) r.flags |= rec_visited;
    return true;
  }
  expression_node* before = sum_before(sum, b);
  if (before == nullptr) return false;
  expression_node* count = b == loop ? loop_node(op_tripcount, b) : inner_count(b);
  if (count == nullptr) {
    expr_dispose(before);
    return false;
  }
  expr_word slot;
  slot.set_node(expr_copy(before));
  replace_iterations(&slot, b, count);
  expr_dispose(count);
  loop_amount entry;
  entry.loop = b;
  entry.before = before;
  entry.complete = slot.node();
  r.loop_amounts.push_back(entry);
  out = expr_copy(entry.complete);
  if (b == loop) {
    r.flags |= rec_visited;
    r.total_increment = expr_copy(entry.complete);
  }
  return true;
}

// The increment of the variable before statement s from the iterations of B before the current
// one and the updates of the current one that precede s.
expression_node* increment_before(induction_record& r, const statement_record* s, block_record* b, std::size_t& cursor) {
  const loop_amount* own = amount_of(r, b);
  expression_node* inc = own != nullptr ? expr_copy(own->before) : nullptr;
  for (statement_record* x = b->block_first->lexical_succ;
       x != nullptr && x != b->block_last && cursor < r.updates.size() && magnitude(x) < magnitude(s);
       x = x->lexical_succ) {
    if (is_inner_do(x, b)) {
      block_record* m = x->block;
      if (block_contains(m, s)) {
        inc = operate(inc, increment_before(r, s, m, cursor), op_add);
        break;
      }
      while (cursor < r.updates.size() && block_contains(m, r.updates[cursor].stmt)) ++cursor;
      const loop_amount* inner = amount_of(r, m);
      if (inner != nullptr) inc = operate(inc, expr_copy(inner->complete), op_add);
      x = m->block_last;
      continue;
    }
    if (x == r.updates[cursor].stmt) {
      if (r.updates[cursor].amount != nullptr) inc = operate(inc, expr_copy(r.updates[cursor].amount), op_add);
      ++cursor;
    }
  }
  return inc;
}

// Every count, iteration number and variable read of the tree cast to the 64-bit type.
void widen_leaves(expr_word* slot) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (is_loop_placeholder(op) || op == op_ref_use) {
    // An explicit cast also for the counts, which are typed long here but become reads of int
    // temporaries when they are written.
    expression_node* cast = expr_make_op(nullptr, op_cast, e);
    cast->set_left_ctype(ctype_copy_chain(ctype_standard_for_ir_type(wide_type), false));
    cast->type = wide_type;
    cast->shape = expr_shape_scalar;
    slot->set_node(cast);
    return;
  }
  if (op == op_cast) return;
  if (op_has_left(op) && e->left.is_set()) widen_leaves(e->left_slot());
  if (op_has_right(op) && e->right.is_set()) widen_leaves(e->right_slot());
}

expression_node* general_value_of(induction_record& r, expression_node* increment) {
  expression_node* value = operate(initial_value(r), increment, op_add);
  alg_simplify_ir_expr(value, static_cast<int32_t>(st.current_loop->feature_flags));
  expr_word slot;
  slot.set_node(value);
  widen_leaves(&slot);
  return slot.node();
}

expression_node* value_general(induction_record& r, const statement_record* s) {
  std::size_t cursor = 0;
  return general_value_of(r, increment_before(r, s, st.current_loop, cursor));
}

// The loop totals of the general-form records; a record without one stops being a candidate,
// and so does every record whose step reads it.
void compute_totals() {
  for (induction_record& r : st.records) {
    if (!r.candidate || (r.flags & rec_general_form) == 0) continue;
    std::size_t cursor = 0;
    expression_node* t = nullptr;
    if (!loop_total(r, st.current_loop, cursor, t)) r.candidate = false;
    expr_dispose(t);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (induction_record& r : st.records) {
      if (!r.candidate) continue;
      for (int32_t d : r.dependencies)
        if (!is_candidate(d)) {
          r.candidate = false;
          changed = true;
          break;
        }
    }
  }
}

void release_general(induction_record& r) {
  expr_dispose(r.total_increment);
  r.total_increment = nullptr;
  for (loop_amount& a : r.loop_amounts) {
    expr_dispose(a.before);
    expr_dispose(a.complete);
  }
  r.loop_amounts.clear();
  for (update_entry& u : r.updates) {
    expr_dispose(u.amount);
    u.amount = nullptr;
  }
}

bool holds_loop_product(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  auto loopish = [](const expression_node* x) {
    if (x == nullptr) return false;
    const int32_t o = x->type_of_operation;
    return o == op_tripcount || o == op_loop_index || o == op_loop_tt || o == op_raw_tripcount;
  };
  if (op == op_multiply || op == op_power) {
    if (loopish(e->left_node()) || loopish(e->right_node())) return true;
  }
  return holds_loop_product(left_of(e)) || holds_loop_product(right_of(e));
}

// The value converted to the variable's C type, as an assignment to it would convert it.
expression_node* typed_as_variable(expression_node* value, induction_record& r) {
  expression_node* asg = expr_make_op(expr_make_symref(r.symbol, op_ref_def), op_assign, value);
  c_type_node* result = nullptr;
  ctype_convert_expression(asg, result);
  value = asg->right_node();
  asg->right.clear();
  expr_dispose(asg);
  return value;
}

void substitute_use(expr_word* slot, statement_record* s, induction_record& r, bool final) {
  expression_node* value = (r.flags & rec_general_form) != 0 && !final ? value_general(r, s) : value_simple(r, s, final);
  bool direct = (r.flags & rec_direct_ok) != 0 || final;
  if (holds_loop_product(value)) direct = false;
  if (final) direct = true;
  value = typed_as_variable(value, r);
  expression_node* old = slot->node();
  if (direct) {
    expr_dispose(old);
    slot->set_node(value);
    s->stmt_flags |= stmt_flag_restructured;
  } else {
    slot->set_node(expr_make_op(old, op_substituted_pair, value));
  }
  r.flags |= rec_substituted;
  s->stmt_flags |= stmt_flag_induction_use;
}

void substitute_reads_in(expr_word* slot, statement_record* s);

// The operand of an address-of names an object: the variable it names stays (its closed form is a
// value, not an lvalue), and only the values inside it (subscripts, a dereferenced pointer) are
// substituted.
void substitute_in_lvalue(expr_word* slot, statement_record* s) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) return;
  if (op == op_paren && e->right.is_set()) {
    substitute_in_lvalue(e->right_slot(), s);
  } else if (op == op_subscript) {
    if (e->left.is_set()) substitute_in_lvalue(e->left_slot(), s);
    if (e->right.is_set()) substitute_reads_in(e->right_slot(), s);
  } else if (op == op_member) {
    if (e->left.is_set()) substitute_in_lvalue(e->left_slot(), s);
  } else {
    substitute_reads_in(slot, s);
  }
}

void substitute_reads_in(expr_word* slot, statement_record* s) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_address) {
    if (e->right.is_set()) substitute_in_lvalue(e->right_slot(), s);
    return;
  }
  if (op == op_ref_use) {
    induction_record* r = record_of(e->right_value());
    if (r != nullptr && r->candidate) substitute_use(slot, s, *r, false);
    return;
  }
  if (op == op_substituted_pair) {
    substitute_reads_in(e->right_slot(), s);
    return;
  }
  if (op_has_left(op) && e->left.is_set()) substitute_reads_in(e->left_slot(), s);
  if (op_has_right(op) && e->right.is_set()) substitute_reads_in(e->right_slot(), s);
}

// Whether the statement may change variables other than through its own direct store: the
// backward search for an initial value stops there.
bool may_change_otherwise(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  if (k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_target) return false;
  if (k >= stmt_kind_first_nonexecutable) return false;
  if (k != stmt_kind_assignment) return true;
  const expression_node* asg = s->stmt_expression;
  if (asg == nullptr || asg->type_of_operation != op_assign) return true;
  std::vector<const expression_node*> stack{asg->right_node()};
  while (!stack.empty()) {
    const expression_node* e = stack.back();
    stack.pop_back();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (op == op_call || op == op_subroutine_call || op == op_assign || op == op_function_call) return true;
    if (op_has_left(op)) stack.push_back(e->left_node());
    if (op_has_right(op)) stack.push_back(e->right_node());
  }
  const expression_node* lhs = asg->left_node();
  if (lhs == nullptr) return true;
  if (lhs->type_of_operation == op_ref_def) {
    return (sym_fetch(lhs->right_value())->flags & (flag_equivalenced | flag_pointer_based)) != 0;
  }
  if (lhs->type_of_operation == op_subscript) {
    const expression_node* base = lhs->left_node();
    if (base == nullptr || (base->type_of_operation != op_ref_def && base->type_of_operation != op_ref_use &&
                            base->type_of_operation != op_ref_read))
      return true;
    const symbol_record* a = sym_fetch(base->right_value());
    return a->shape != expr_shape_array || (a->flags & (flag_equivalenced | flag_pointer_based)) != 0;
  }
  return true;
}

// The classification of a right-hand side: (reads the variable or calls, built from constants).
void classify_rhs(const expression_node* e, int32_t v, bool& reads_itself, bool& constant) {
  reads_itself = false;
  constant = true;
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op >= op_ref_use && op <= op_ref_list) {
    const int32_t sym = e->right_value();
    if (sym == v) {
      reads_itself = true;
      constant = false;
    } else {
      reads_itself = false;
      constant = sym > 0 && sym_fetch(sym)->symbol_class == sym_class_constant;
    }
    return;
  }
  if (op == op_call || op == op_intrinsic_call || op == op_function_call) {
    reads_itself = true;
    constant = false;
    return;
  }
  if (op == op_substituted_pair) {
    classify_rhs(e->right_node(), v, reads_itself, constant);
    return;
  }
  if (op == op_constant) return;
  bool r1 = false, c1 = true, r2 = false, c2 = true;
  if (op_has_left(op)) classify_rhs(e->left_node(), v, r1, c1);
  if (op_has_right(op)) classify_rhs(e->right_node(), v, r2, c2);
  if (op == op_deref || op == op_member || op == op_subscript || op == op_address) c1 = false;
  reads_itself = r1 || r2;
  constant = c1 && c2;
}

void search_initial_values(block_record* loop) {
  statement_record* head = loop->block_first;
  if (head->flow_pred_count >= 3 || head->flow_pred_count < 1) return;
  for (statement_record* s = head->flow_preds[0]; s != nullptr;) {
    if (may_change_otherwise(s)) break;
    expression_node* asg = assignment_of(s);
    const int32_t v = asg != nullptr ? direct_store_symbol(asg) : 0;
    if (v > 0 && is_candidate(v)) {
      induction_record* r = record_of(v);
      if (r->initial_statement == nullptr && (r->flags & rec_initial_search_open) != 0) {
        bool reads_itself = false, constant = false;
        classify_rhs(asg->right_node(), v, reads_itself, constant);
        if (reads_itself) {
          r->flags &= ~rec_initial_search_open;
        } else {
          r->initial_statement = s;
          if (constant) {
            expression_node* rhs = asg->right_node();
            asg->set_right_node(expr_take_simplified(rhs));
            s->stmt_flags |= stmt_flag_restructured;
            r->initial_expr = asg->right_node();
          }
        }
      }
    }
    const int32_t k = s->type_of_statement;
    if (s->flow_pred_count != 1 || k == stmt_kind_target || k == stmt_kind_enddo || k == stmt_kind_end_do) break;
    s = s->flow_preds[0];
  }
}

bool update_block_has_unit_step(const block_record* b) {
  if (!block_kind_is_do_loop(b->block_kind)) return true;
  for (const expression_node* c = b->block_first->stmt_expression; c != nullptr; c = right_of(c)) {
    if (c->type_of_operation != op_do_step) continue;
    int32_t value = 0;
    const expression_node* x = clause_value(c);
    return x == nullptr || (x->type_of_operation == op_constant && expr_constant_value(x, value, 0) && value == 1);
  }
  return true;
}

void set_direct_replacement() {
  for (induction_record& r : st.records) {
    if (!r.candidate || (r.flags & rec_general_form) != 0) continue;
    bool ok = true;
    for (const update_entry& u : r.updates)
      if (u.stmt->block == nullptr || !update_block_has_unit_step(u.stmt->block)) ok = false;
    if (ok) r.flags |= rec_direct_ok;
  }
}

void substitute_reads(block_record* loop) {
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr; s = s->lexical_succ) {
    // The bounds of inner loops keep their reads: the trip counts computed from them must not
    // see closed forms of the enclosing loop's iteration.
    if ((s->stmt_flags & stmt_flag_protected) == 0 && s->stmt_expression != nullptr &&
        s->type_of_statement < stmt_kind_first_nonexecutable && !kind_is_do_header(s->type_of_statement)) {
      expr_word slot;
      slot.set_node(s->stmt_expression);
      substitute_reads_in(&slot, s);
      s->stmt_expression = slot.node();
    }
    if (s == loop->block_last) break;
  }
}

bool reads_equivalenced_of(const expression_node* e, int32_t v) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op >= op_ref_use && op <= op_ref_list) {
    const int32_t sym = e->right_value();
    if (sym == v) return true;
    const symbol_record* a = sym_fetch(v);
    if ((a->flags & flag_equivalenced) == 0 || sym <= 0) return false;
    const symbol_record* b = sym_fetch(sym);
    return (b->flags & flag_equivalenced) != 0 && a->last_sym / 1000000 == b->last_sym / 1000000;
  }
  return (op_has_left(op) && reads_equivalenced_of(e->left_node(), v)) ||
         (op_has_right(op) && reads_equivalenced_of(e->right_node(), v));
}

void block_set_add_below(int32_t symbol, const block_record* b) {
  block_set_add(symbol, b);
  for (const block_record* c = b->block_inner; c != nullptr; c = c->block_next) block_set_add_below(symbol, c);
}

// Replaces every i#(C) of the tree by tc#(C) - 1.
void iterations_to_final(expr_word* slot) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  if (e->type_of_operation == op_loop_index) {
    e->type_of_operation = op_tripcount;
    slot->set_node(expr_make_op(e, op_subtract, expr_make_int_constant(1)));
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_has_left(op) && e->left.is_set()) iterations_to_final(e->left_slot());
  if (op_has_right(op) && e->right.is_set()) iterations_to_final(e->right_slot());
}

bool holds_placeholder(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_tripcount || op == op_loop_index || op == op_raw_tripcount || op == op_loop_tt) return true;
  return holds_placeholder(left_of(e)) || holds_placeholder(right_of(e));
}

// The DO blocks whose counts the tree reads, other than `loop`.
void inner_placeholder_blocks(const expression_node* e, const block_record* loop, std::vector<block_record*>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if ((op == op_tripcount || op == op_loop_index || op == op_raw_tripcount || op == op_loop_tt) &&
      e->left_block() != loop) {
    block_record* b = e->left_block();
    bool known = false;
    for (const block_record* x : out) known = known || x == b;
    if (!known) out.push_back(b);
  }
  inner_placeholder_blocks(left_of(e), loop, out);
  inner_placeholder_blocks(right_of(e), loop, out);
}

// The count of a loop M inside L is held in a temporary assigned in M's enclosing loop, right
// before M's DO statement: it is assigned only when every loop from L down to M's enclosing one
// runs an iteration. A final value that reads such a count is therefore guarded by
// IF (tc#(L) > 0 && ... && tc#(P) > 0), outermost first, over every DO block P that encloses a
// counted inner loop, so that each count is read only once its own guard holds (&& stops at the
// first false). When the guard fails, an update nested in those loops never ran and the variable
// keeps its value at entry, which is then its final value. Returns the IF (nil without a guard).
statement_record* guard_final_value(statement_record* made, block_record* loop, bool general) {
  std::vector<block_record*> inner;
  inner_placeholder_blocks(made->stmt_expression, loop, inner);
  if (inner.empty() && !general) return nullptr;
  // Every DO block from L down to the enclosing loops of the counted ones, outermost first; a
  // general-form final value is assigned only when L ran (its sums are over L's iterations).
  std::vector<block_record*> guards;
  if (general) guards.push_back(loop);
  for (block_record* m : inner) {
    std::vector<block_record*> chain;
    for (block_record* p = m->block_outer; p != nullptr; p = p->block_outer) {
      if (block_kind_is_do_loop(p->block_kind)) chain.insert(chain.begin(), p);
      if (p == loop) break;
    }
    for (block_record* p : chain) {
      bool known = false;
      for (const block_record* x : guards) known = known || x == p;
      if (!known) guards.push_back(p);
    }
  }
  // Outer blocks before the blocks they enclose.
  std::stable_sort(guards.begin(), guards.end(),
                   [](const block_record* a, const block_record* b) { return a->block_depth < b->block_depth; });
  expression_node* condition = nullptr;
  for (block_record* p : guards) {
    expression_node* test = expr_make_op(loop_node(op_tripcount, p), op_gt, expr_make_int_constant(0));
    condition = condition == nullptr ? test : expr_make_op(condition, op_and, test);
  }
  statement_record* guard = nullptr;
  stmt_enclose_in_if(made, made, condition, made->line, guard);
  return guard;
}

void insert_statements(block_record* loop) {
  for (induction_record& r : st.records) {
    if ((r.flags & rec_substituted) == 0) continue;
    for (const update_entry& u : r.updates) u.stmt->stmt_flags |= stmt_flag_induction_update;
    block_set_add_below(r.symbol, loop);
    if (r.initial_symbol != 0 && r.initial_expr == nullptr) {
      const int32_t line = r.updates.empty() ? loop->block_first->line : r.updates.front().stmt->line;
      expression_node* x = nullptr;
      statement_record* made = nullptr;
      if (r.initial_statement != nullptr) {
        const expression_node* rhs = assignment_of(r.initial_statement)->right_node();
        x = reads_equivalenced_of(rhs, r.symbol) ? expr_make_symref(r.symbol, op_ref_use) : expr_copy(rhs);
        stmt_create(made, stmt_kind_assignment,
                    expr_make_op(expr_make_symref(r.initial_symbol, op_ref_def), op_assign, x), line, 0, nullptr,
                    r.initial_statement, false, nullptr, nullptr);
      } else {
        x = expr_make_symref(r.symbol, op_ref_use);
        stmt_create(made, stmt_kind_assignment,
                    expr_make_op(expr_make_symref(r.initial_symbol, op_ref_def), op_assign, x), line, 0,
                    loop->block_first, nullptr, false, nullptr, nullptr);
      }
      c_type_node* t = nullptr;
      ctype_convert_expression(made->stmt_expression, t);
      made->stmt_flags |= stmt_flag_induction_initial;
    }
    // The final value after the loop.
    const update_entry& last = r.updates.back();
    statement_record* at = last.stmt->flow_succ_count > 0 ? last.stmt->flow_succs[0] : loop->block_last;
    // A statement this phase put after the update (a count temporary before an inner loop) has no
    // number, and the count of executions would take it for one before the update: the value is
    // read at the first numbered statement after it, which the update precedes just the same.
    while (at != loop->block_last && number_of(at) == 0 && at->lexical_succ != nullptr) at = at->lexical_succ;
    expression_node* lhs = last.stmt->stmt_expression->left_node();
    expression_node* target = expr_copy(lhs);
    expr_word value;
    value.set_node(expr_make_symref(r.symbol, op_ref_use));
    const bool general = (r.flags & rec_general_form) != 0;
    if (general) {
      // The value at entry plus the increment over the whole loop, typed as the variable.
      expression_node* v = general_value_of(r, r.total_increment);
      r.total_increment = nullptr;
      expression_node* read = value.node();
      expr_dispose(read);
      value.set_node(typed_as_variable(v, r));
    } else {
      substitute_use(&value, at, r, true);
    }
    iterations_to_final(&value);
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, expr_make_op(target, op_assign, value.node()),
                loop->block_last->line, 0, nullptr, loop->block_last, false, nullptr, nullptr);
    statement_record* guard = guard_final_value(made, loop, general);
    statement_record* chain = nullptr;
    temputil_rewrite_statement(made, chain);
    if (guard != nullptr) temputil_rewrite_statement(guard, chain);
    if (holds_placeholder(made->stmt_expression) ||
        (guard != nullptr && holds_placeholder(guard->stmt_expression))) {
      // A count that cannot be written stays out of the program: the updates in the loop leave
      // the variable with its final value as long as the loop runs serially.
      if (guard != nullptr) stmt_remove_if_and_closer(guard);
      delete_statement(made);
    }
  }
}

bool analyse_loop(block_record* loop) {
  st.current_loop = loop;
  st.records.clear();
  ++st.number_counter;
  st.first_number = st.number_counter + 1;
  if (!number_statements(loop)) return false;
  set_invariance_bits(loop);
  if (!check_jumps(loop)) return false;
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, lo, hi, step);
  st.index_stack.push_back(index);
  st.loop_stack.push_back(loop);
  st.has_linear_inner_bounds = false;
  classify_inner(loop->block_inner, true);
  st.index_stack.pop_back();
  st.loop_stack.pop_back();
  collect_updates(loop);
  drop_pointer_accessed(loop);
  for (induction_record& r : st.records) {
    if (r.definition_count == r.update_count && r.update_count > 0) {
      r.initial_expr = nullptr;
      r.initial_symbol = 0;
      r.initial_statement = nullptr;
      r.flags |= rec_initial_search_open;
    } else {
      r.candidate = false;
    }
  }
  int32_t survivors = 0;
  for (induction_record& r : st.records) {
    std::vector<int32_t> in_progress;
    if (!dependencies_ok(r, in_progress)) r.candidate = false;
  }
  for (const induction_record& r : st.records)
    if (r.candidate) ++survivors;
  if (survivors == 0) return false;
  search_initial_values(loop);
  set_direct_replacement();
  compute_totals();
  survivors = 0;
  for (const induction_record& r : st.records)
    if (r.candidate) ++survivors;
  if (survivors > 0) {
    substitute_reads(loop);
    insert_statements(loop);
  }
  for (induction_record& r : st.records) release_general(r);
  return survivors > 0;
}

bool loop_index_is_integer(const block_record* loop) {
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, lo, hi, step);
  return index > 0 && is_integer_type(sym_fetch(index)->type);
}

bool loop_qualifies(const block_record* b) {
  if (b->block_kind != block_kind_wrapped_loop) return false;
  if (b->block_first == nullptr || b->block_first->type_of_statement != stmt_kind_do) return false;
  if ((b->block_flags & block_flag_entered_from_outside) != 0) return false;
  if ((b->block_flags2 & block_flag2_not_optimized) != 0) return false;
  // A loop guarded by an unsigned trip-count test has counts that temputil writes from the
  // guard's value, which need not be the iterations the loop runs.
  if ((b->block_flags & block_flag_guarded) != 0) return false;
  const std::uint32_t f = b->feature_flags;
  if ((f & feature_scalaropt_2) != 0) return true;
  return (f & feature_optimize_1) != 0 && (b->block_flags & block_flags_parallel_candidates) != 0;
}

void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (loop_qualifies(b) && loop_index_is_integer(b)) {
      Lqqmrk();
      dataflow_module_init();
      if (dataflow_compute_gen(b, nullptr, nullptr)) {
        st.sets_held = true;
        analyse_loop(b);
        st.sets_held = false;
      }
      st.records.clear();
      heap_release();
    }
    if ((b->block_flags2 & block_flag2_not_optimized) == 0 && b->block_inner != nullptr) walk_blocks(b->block_inner);
  }
}

}  // namespace

void indvar_phase() {
  st.records.clear();
  st.current_loop = nullptr;
  st.index_stack.clear();
  st.loop_stack.clear();
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  const bool ran_temputil = !temputil_initialised();
  if (ran_temputil) temputil_module_init();
  const bool ran_looplist = !looplist_initialised();
  if (ran_looplist) looplist_init();
  const bool ran_temp_pool = !temp_pool_initialised();
  if (ran_temp_pool) temp_pool_init();
  stmt_fill_scratch1(0);
  st.number_counter = 0;
  const int32_t size = switch_block.integer_size;
  st.default_int_type = size == 1 ? 12 : size == 2 ? 13 : size == 8 ? 15 : 14;
  walk_blocks(root);
  dataflow_clear_initialised();
  if (ran_looplist) looplist_clear_initialised();
  if (ran_temp_pool) temp_pool_clear_initialised();
  if (ran_temputil) temputil_clear_initialised();
  st.records.clear();
  st.current_loop = nullptr;
}

void indvar_module_reset() { st = indvar_state{}; }

}  // namespace lor
