/*
 * Decides whether two nested loops may swap by splitting their bound trees into linear forms,
 * matching triangular pairs against a few shapes, and walking the dependence arcs of the outer
 * loop's body. full_test_order_legal drives this: decompose yields four forms, the shapes fill the
 * output bounds, and arc_test has the last word, so outputs can be filled although the answer is
 * no. The provisional flag of the latest test stays in shared state and decides whether
 * full_tests_dispose_outputs frees trees, so one result must be disposed of before a test with the
 * other setting runs.
 */
#include "parallel/full_tests.hpp"

#include <cstdlib>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_classify.hpp"

namespace lor {

namespace {

struct full_tests_state {
  bool initialised = false;
  bool provisional = false;
  block_record* current_outer = nullptr;
  full_tests_switches switches;
  full_reduction_classifier classifier = nullptr;
};
// The state is built on first use, so a switch or classifier can be set before
// full_tests_module_init has run.
full_tests_state& ft() {
  static full_tests_state s;
  return s;
}

constexpr int64_t constant_limit = 1000000000;

// --- Tree building. ---

condition_node* constant_node(int64_t v) {
  condition_node* n = cond_node_new(cond_kind_constant);
  n->operand1 = static_cast<std::intptr_t>(v);
  return n;
}
// The operands become part of the new node; callers must not dispose of them separately
// afterwards.
condition_node* binary_node(int32_t kind, condition_node* a, condition_node* b) {
  condition_node* n = cond_node_new(kind);
  n->set_first(a);
  n->set_second(b);
  return n;
}
// The loop is held by address, and both decompose and full_cond_equal recognise an index by
// comparing that address.
condition_node* loop_index_node(block_record* loop) {
  condition_node* n = cond_node_new(cond_kind_loop_value);
  n->operand1 = reinterpret_cast<std::intptr_t>(loop);
  return n;
}
// The negation of a tree, as the difference 0 - t (the bounds' readers need no nil operand).
condition_node* negation(condition_node* t) { return binary_node(cond_kind_difference, constant_node(0), t); }
// r + k: the constant when r is nil, r alone when k is 0, else a sum, or a difference with |k|.
condition_node* plus_constant(condition_node* r, int64_t k) {
  if (r == nullptr) return constant_node(k);
  if (k == 0) return r;
  if (k > 0) return binary_node(cond_kind_sum, r, constant_node(k));
  return binary_node(cond_kind_difference, r, constant_node(-k));
}
condition_node* copy_of(const condition_node* t) { return t == nullptr ? nullptr : cond_tree_copy(t); }
void dispose(condition_node*& t) { cond_tree_dispose(t); }

// --- Linear decomposition with respect to a loop (nil: every loop index is residual). ---

struct linear_form {
  condition_node* residual = nullptr;
  int64_t constant = 0;
  int64_t coefficient = 0;
};

bool too_large(int64_t v) { return v > constant_limit || v < -constant_limit; }

// Takes over r: the result is either r itself or a product that contains it, so the caller drops
// its own pointer.
condition_node* scaled(condition_node* r, int64_t k) {
  if (r == nullptr || k == 1) return r;
  return binary_node(cond_kind_product, r, constant_node(k));
}

bool decompose(const condition_node* t, const block_record* x, linear_form& out);

// Both operands of a two-operand node; nothing is left over when either fails.
bool decompose_operands(const condition_node* t, const block_record* x, linear_form& a, linear_form& b) {
  if (!decompose(t->first(), x, a)) return false;
  if (decompose(t->second(), x, b)) return true;
  dispose(a.residual);
  return false;
}

// Splits t recursively into a linear form in the index of x. On success the residual is a fresh
// tree, never a part of t; on failure nothing is left in it to free.
bool decompose(const condition_node* t, const block_record* x, linear_form& out) {
  out = linear_form{};
  if (t == nullptr) return false;
  switch (t->kind) {
    case cond_kind_constant:
      out.constant = static_cast<int64_t>(t->operand1);
      return true;
    case cond_kind_variable: {
      const int32_t s = static_cast<int32_t>(t->operand1);
      // The symbol number is range-checked before the fetch. A symbol with a known value folds
      // into the constant, so a bound n known to be 10 matches the shapes exactly like a literal
      // 10.
      if (s >= 1 && s <= sym_count()) {
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_value_known) != 0) {
          out.constant = r->value;
          return true;
        }
      }
      out.residual = copy_of(t);
      return true;
    }
    case cond_kind_sum:
    case cond_kind_difference: {
      linear_form a;
      linear_form b;
      if (!decompose_operands(t, x, a, b)) return false;
      const bool sum = t->kind == cond_kind_sum;
      out.constant = sum ? a.constant + b.constant : a.constant - b.constant;
      out.coefficient = sum ? a.coefficient + b.coefficient : a.coefficient - b.coefficient;
      // The operands' residuals move into the result, so they are not disposed of here. With only
      // the right one present a difference must keep its sign: 5 - n gives constant 5 and residual
      // 0 - n.
      if (a.residual != nullptr && b.residual != nullptr) out.residual = binary_node(t->kind, a.residual, b.residual);
      else if (a.residual != nullptr) out.residual = a.residual;
      else if (b.residual != nullptr) out.residual = sum ? b.residual : negation(b.residual);
      // Checked at each sum and product, so growing values are refused on the way up rather than
      // only at the root.
      if (too_large(out.constant) || too_large(out.coefficient)) {
        dispose(out.residual);
        return false;
      }
      return true;
    }
    case cond_kind_product: {
      linear_form a;
      linear_form b;
      if (!decompose_operands(t, x, a, b)) return false;
      bool ok = true;
      // A factor that moves with the index may only be multiplied by a plain constant, or the
      // result would not be linear with a constant coefficient. (i + 2) * 3 gives coefficient 3
      // and constant 6, while i * n and i * i are refused.
      if (a.coefficient != 0) {
        if (b.residual != nullptr || b.coefficient != 0) {
          ok = false;
        } else {
          out.coefficient = a.coefficient * b.constant;
          out.constant = a.constant * b.constant;
          out.residual = scaled(a.residual, b.constant);
          a.residual = nullptr;
        }
      } else if (b.coefficient != 0) {
        if (a.residual != nullptr) {
          ok = false;
        } else {
          out.coefficient = b.coefficient * a.constant;
          out.constant = b.constant * a.constant;
          out.residual = scaled(b.residual, a.constant);
          b.residual = nullptr;
        }
      } else if ((a.residual == nullptr && a.constant == 0) || (b.residual == nullptr && b.constant == 0)) {
        out.residual = nullptr;  // a factor is zero
      } else {
        // Neither factor moves with the index, so each is rebuilt whole and the product becomes
        // residual: (n + 1) * 4 is kept as one tree, with constant 0.
        out.residual = binary_node(cond_kind_product, plus_constant(a.residual, a.constant),
                                   plus_constant(b.residual, b.constant));
        a.residual = b.residual = nullptr;
      }
      // Frees what was not moved into the result; the branches above set moved residuals to nil so
      // that they are not freed here.
      dispose(a.residual);
      dispose(b.residual);
      if (!ok || too_large(out.constant) || too_large(out.coefficient)) {
        dispose(out.residual);
        return false;
      }
      return true;
    }
    case cond_kind_min:
    case cond_kind_max:
    case cond_kind_expression:
      // These trees are not split further, so one that mentions the loop is refused; otherwise the
      // whole tree serves as a symbolic term.
      if (x != nullptr && full_cond_mentions_loop(t, x)) return false;
      out.residual = copy_of(t);
      return true;
    case cond_kind_loop_value:
      // With x nil this yields a residual even for the loop's own index, which is how the outer
      // bounds are split.
      if (x != nullptr && t->block() == x) out.coefficient = 1;
      else out.residual = copy_of(t);
      return true;
    default:
      return false;
  }
}

void free_forms(std::initializer_list<linear_form*> forms) {
  for (linear_form* f : forms) dispose(f->residual);
}

// --- The arc test. ---

bool same_reference(const expression_node* a, const expression_node* b) {
  return a == b || (a != nullptr && b != nullptr && expr_match(a, b, false, true, false, false, false, false) == 0);
}

// Whether a subscript of the reference's chain has an index expression that names either loop;
// a subscript without one counts as naming them.
bool subscripts_mention(const expression_node* ref, const block_record* o, const block_record* i) {
  // Walks from the last subscript or member towards the base, so an index inside an inner part of
  // the reference is found too.
  for (const expression_node* e = ref; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op == op_subscript) {
      const expression_node* ie = indexexpr_of_subscript(e);
      if (ie == nullptr || !indexexpr_valid(ie)) return true;
      if (full_ie_mentions_loop(ie, o) || full_ie_mentions_loop(ie, i)) return true;
      e = e->left_node();
    } else if (op == op_member) {
      e = e->left_node();
    } else {
      break;
    }
  }
  return false;
}

bool reduction_class_passes(int32_t c) { return (c >= 11 && c <= 14) || (c >= 26 && c <= 28); }

// Looks at each arc that starts and ends in the outer loop's body. One statement's blocking arcs
// may be excused together, but only if they agree on a single written and a single read reference
// that form an accepted reduction.
bool arc_test(const loop_nest_tree* tree, int32_t outer, const block_record* o, const block_record* i) {
  const full_loop_record& e = tree->entry(outer);
  const int32_t lo = o->block_depth;
  const int32_t li = i->block_depth;
  const bool reductions = ft().switches.order_reductions;
  for (int32_t s = e.first_stmt; s <= e.last_stmt; ++s) {
    const dependence_item* item = dep_item(s);
    if (item == nullptr) continue;
    const expression_node* written = nullptr;
    const expression_node* read = nullptr;
    bool mattered = false;
    for (const dependence_arc* a = item->dependences_from; a != nullptr; a = a->next_out) {
      if (a->sink_item < e.first_stmt || a->sink_item > e.last_stmt) continue;
      // Take a source at (outer 1, inner 2) and a sink at (outer 2, inner 1). After the exchange
      // inner index 1 runs before 2, so the sink would come first. Only arcs allowing both "<"
      // outside and ">" inside can be reversed this way.
      if ((dep_level_dirs(a->directions, lo) & dep_dir_less) == 0) continue;
      if ((dep_level_dirs(a->directions, li) & dep_dir_greater) == 0) continue;
      // A dependence carried by an enclosing loop joins different iterations of that loop, and
      // their order does not change when the two inner loops swap.
      if (full_find_outer_free_level(tree, outer, a->directions) != 0) continue;
      if (!reductions) return false;
      mattered = true;
      // A reduction excuses only a statement's dependence on itself; a blocking arc to another
      // statement refuses at once.
      if (a->source_item != s || a->sink_item != s) return false;
      // The kind bits are compared as a whole below, so an arc with two of them set matches no
      // case and refuses.
      const std::uint32_t kind = a->kind_state & (dep_kind_flow | dep_kind_anti | dep_kind_output | dep_kind_input |
                                                  dep_kind_control);
      const expression_node* w = nullptr;
      const expression_node* r = nullptr;
      if (kind == dep_kind_flow) {
        w = a->source_ref;
        r = a->sink_ref;
      } else if (kind == dep_kind_anti) {
        w = a->sink_ref;
        r = a->source_ref;
      } else if (kind == dep_kind_output) {
        if (!same_reference(a->source_ref, a->sink_ref)) return false;
        w = a->source_ref;
      } else {
        return false;
      }
      if (w != nullptr) {
        if (written != nullptr && !same_reference(written, w)) return false;
        written = w;
      }
      if (r != nullptr) {
        if (read != nullptr && !same_reference(read, r)) return false;
        read = r;
      }
    }
    if (!mattered) continue;
    // Output arcs alone supply no read, so such a statement refuses here.
    if (written == nullptr || read == nullptr) return false;
    // The accepted form is an accumulation such as s = s + a(i,j), where read and write are both
    // s. If s had a subscript moving with either loop, the next check would refuse it.
    if (!same_reference(written, read)) return false;
    if (subscripts_mention(read, o, i)) return false;
    const full_reduction_classifier classify = ft().classifier;
    const int32_t c = classify != nullptr ? classify(item->item_statement, const_cast<expression_node*>(read))
                      : item->item_statement != nullptr
                          ? reduction_classify(item->item_statement->stmt_expression, read, false)
                          : reduction_class_unexamined;
    if (!reduction_class_passes(c)) return false;
  }
  return true;
}

}  // namespace

full_tests_switches& full_tests_settings() { return ft().switches; }

void full_tests_set_reduction_classifier(full_reduction_classifier classifier) { ft().classifier = classifier; }

condition_node* full_tests_provisional_copy(condition_node* tree) {
  return ft().provisional ? copy_of(tree) : tree;
}

void full_tests_dispose_outputs(full_exchange_bounds& out) {
  if (ft().provisional) {
    dispose(out.outer_lower);
    dispose(out.outer_upper);
    dispose(out.inner_lower);
    dispose(out.inner_upper);
  }
  out.outer_lower = out.outer_upper = out.inner_lower = out.inner_upper = nullptr;
}

bool full_cond_equal(const condition_node* a, const condition_node* b) {
  // Two nil trees are equal. The shape table relies on this, since a purely constant bound has a
  // nil residual.
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case cond_kind_constant:
    case cond_kind_variable:
    case cond_kind_loop_value: return a->operand1 == b->operand1;
    // Operands are compared position by position, so n + m and m + n differ. A triangular pair
    // written that way is refused, not rewritten.
    case cond_kind_sum:
    case cond_kind_difference:
    case cond_kind_product:
    case cond_kind_min:
    case cond_kind_max: return full_cond_equal(a->first(), b->first()) && full_cond_equal(a->second(), b->second());
    case cond_kind_expression: return expr_order_compare(a->expression(), b->expression()) == 0;
    case cond_kind_unanalysable: return false;
    default: return true;
  }
}

int32_t full_find_outer_free_level(const loop_nest_tree* tree, int32_t entry, std::uint32_t directions) {
  int32_t found = 0;
  if (tree == nullptr || !tree->has_entry(entry)) return 0;
  // The walk goes outward and overwrites the result on each hit, so the outermost match remains.
  // Loops whose depth has no direction bits are skipped.
  for (int32_t p = tree->entry(entry).parent; p != 0 && tree->has_entry(p); p = tree->entry(p).parent) {
    const full_loop_record& r = tree->entry(p);
    if (r.loop == nullptr) continue;
    const int32_t depth = r.loop->block_depth;
    if (depth < 1 || depth > dep_max_levels) continue;
    if ((dep_level_dirs(directions, depth) & (dep_dir_equal | dep_dir_greater)) == 0) found = r.level;
  }
  return found;
}

bool full_test_order_legal(loop_nest_tree* tree, int32_t outer, block_record* inner_loop, condition_node* inner_lower,
                           condition_node* inner_upper, full_exchange_bounds& out, bool provisional) {
  full_tests_state& st = ft();
  st.provisional = provisional;
  out = full_exchange_bounds{};
  if (tree == nullptr || !tree->has_entry(outer) || inner_loop == nullptr) return false;
  full_loop_record& oe = tree->entry(outer);
  block_record* o = oe.loop;
  st.current_outer = o;

  // Steps: an invalid step, or an inner step that moves with the outer index, refuses.
  const expression_node* so = full_loop_step(o);
  const expression_node* si = full_loop_step(inner_loop);
  // A valid non-nil step is still acceptable for a rectangular pair; only the triangular shapes
  // demand nil steps.
  if ((so != nullptr && !indexexpr_valid(so)) || (si != nullptr && !indexexpr_valid(si))) return false;
  if (si != nullptr && full_ie_mentions_loop(si, o)) return false;
  if (full_bounds_use_index(o) || full_bounds_use_index(inner_loop)) return false;

  linear_form lo_form, uo_form, li_form, ui_form;
  // Indexes of enclosing loops count as symbolic terms in the outer bounds, whereas the inner
  // bounds are split on the outer index itself. Until finish exists, each failure must free the
  // forms already built.
  if (!decompose(oe.lower_bound, nullptr, lo_form)) return false;
  if (!decompose(oe.upper_bound, nullptr, uo_form)) {
    free_forms({&lo_form});
    return false;
  }
  if (!decompose(inner_lower, o, li_form)) {
    free_forms({&lo_form, &uo_form});
    return false;
  }
  if (!decompose(inner_upper, o, ui_form)) {
    free_forms({&lo_form, &uo_form, &li_form});
    return false;
  }
  // Every later exit goes through here, so the forms are freed exactly once. The output trees
  // survive because they are copies, new nodes or the input bounds, never the residuals
  // themselves.
  auto finish = [&](bool pass) {
    free_forms({&lo_form, &uo_form, &li_form, &ui_form});
    return pass && arc_test(tree, outer, o, inner_loop);
  };

  const int64_t clI = li_form.coefficient;
  const int64_t cuI = ui_form.coefficient;
  // Neither inner bound moves with the outer index, so the iteration space is a rectangle and only
  // the arcs can still refuse.
  if (clI == 0 && cuI == 0) {
    out.outer_lower = full_tests_provisional_copy(oe.lower_bound);
    out.outer_upper = full_tests_provisional_copy(oe.upper_bound);
    out.inner_lower = full_tests_provisional_copy(inner_lower);
    out.inner_upper = full_tests_provisional_copy(inner_upper);
    return finish(true);
  }

  // A triangular pair: unit steps, and one of the shapes below.
  if (!st.switches.triangular_interchange || so != nullptr || si != nullptr ||
      (std::llabs(cuI) > 1 && std::llabs(clI) > 1))
    return finish(false);
  const condition_node* rlo = lo_form.residual;
  const condition_node* ruo = uo_form.residual;
  const condition_node* rli = li_form.residual;
  const condition_node* rui = ui_form.residual;
  const int64_t klo = lo_form.constant, kuo = uo_form.constant, kli = li_form.constant, kui = ui_form.constant;
  // R: the one residual of the outer bounds (nil when neither has one); undefined with both.
  const bool r_defined = rlo == nullptr || ruo == nullptr;
  const condition_node* r = rlo != nullptr ? rlo : ruo;
  auto j_plus = [&](int64_t d) { return plus_constant(loop_index_node(inner_loop), d); };
  // Builds r + k - j. With no r and k = 0 it yields 0 - j, so the difference never has a nil
  // operand.
  auto r_minus_j = [&](int64_t k) {
    condition_node* base = r != nullptr ? plus_constant(copy_of(r), k) : (k != 0 ? constant_node(k) : nullptr);
    return base == nullptr ? negation(loop_index_node(inner_loop))
                           : binary_node(cond_kind_difference, base, loop_index_node(inner_loop));
  };
  auto take = [&](condition_node* il, condition_node* iu, condition_node* ol, condition_node* ou) {
    out.inner_lower = il;
    out.inner_upper = iu;
    out.outer_lower = ol;
    out.outer_upper = ou;
    out.bounds_rewritten = 1;
    return finish(true);
  };

  // Here the inner upper bound is fixed and shares its symbolic part with the outer upper bound;
  // the lower bound moves with the outer index.
  if (cuI == 0 && full_cond_equal(rui, ruo)) {
    if (clI == 1 && rli == nullptr) {
      // Example: i = 1..n-1, j = i+1..n has kLI 1, kUI 0 and kUO -1, so 0 - 1 matches. It becomes
      // j = 2..n, i = 1..j-1.
      if (kui - kli == kuo)  // the inner loop starts right after the outer index
        return take(plus_constant(copy_of(rlo), kli + klo), full_tests_provisional_copy(inner_upper),
                    full_tests_provisional_copy(oe.lower_bound), j_plus(-kli));
      // Accepts an outer loop running one further, whose last iteration has an empty inner range:
      // with i = 1..n and j = i+1..n, i = n gives j = n+1..n.
      if (kui - kli + 1 == kuo)
        return take(plus_constant(copy_of(rlo), kli + klo - 1), full_tests_provisional_copy(inner_upper),
                    full_tests_provisional_copy(oe.lower_bound), j_plus(-kli));
    }
    if (clI == -1 && r_defined && full_cond_equal(rli, r)) {
      // The lower bound falls as the outer index grows. For i = 1..n, j = n-i+1..n, kLI - kUI = 1
      // equals kLO, and the result is j = 1..n, i = n+1-j..n.
      if (kli - kui == klo)
        return take(plus_constant(copy_of(rlo), kli - kuo), full_tests_provisional_copy(inner_upper), r_minus_j(kli),
                    full_tests_provisional_copy(oe.upper_bound));
      if (kli - kui - 1 == klo)
        return take(plus_constant(copy_of(rlo), kli - kuo - 1), full_tests_provisional_copy(inner_upper),
                    r_minus_j(kli), full_tests_provisional_copy(oe.upper_bound));
    }
  }
  // From here the lower bound must be fixed, with the symbolic part of the outer lower bound, and
  // the upper one moves.
  if (clI != 0 || !full_cond_equal(rli, rlo)) return finish(false);
  // For i = 1..n, j = 1..i the result is j = 1..n, i = j..n. The second alternative takes j =
  // 1..i-1, empty at i = 1, and gives j = 1..n-1, i = j+1..n.
  if (cuI == 1 && rui == nullptr && (kli - kui == klo || kli - kui - 1 == klo))
    return take(full_tests_provisional_copy(inner_lower), plus_constant(copy_of(ruo), kui + kuo), j_plus(-kui),
                full_tests_provisional_copy(oe.upper_bound));
  // The new outer upper bound is the largest inner index the nest reaches: rUO + (kUI - kLO), at the
  // outer loop's first iteration (the row's own sum would drop the last one or run none).
  if (cuI == -1 && r_defined && full_cond_equal(rui, r) && (kui - kli == kuo || kui - kli + 1 == kuo))
    return take(full_tests_provisional_copy(inner_lower), plus_constant(copy_of(ruo), kui - klo),
                full_tests_provisional_copy(oe.lower_bound), r_minus_j(kui));
  return finish(false);
}

void full_tests_module_init() {
  // Switches, classifier and the provisional flag keep their values here; only
  // full_tests_module_reset restores them.
  ft().initialised = true;
  ft().current_outer = nullptr;
}
void full_tests_module_reset() { ft() = full_tests_state{}; }

}  // namespace lor
