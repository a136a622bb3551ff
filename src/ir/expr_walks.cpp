/*
 * Answers questions about expression trees and rewrites them in place. The yes-or-no tests hand a
 * small per-node function to one shared read-only walk, while most substitutions run their own
 * stack over nodes, or over the fields that point to nodes when a whole subtree may be exchanged.
 * Questions about a single reference follow one path downwards, steered by tables of operators.
 * The substitutions that compare whole references first use such a base walk to learn which symbol
 * a member or subscript rests on, then rewrite it. Symbol records and the current unit's
 * statements are read from shared state; everything else comes in through the arguments.
 */
#include "ir/expr_walks.hpp"

#include <initializer_list>

#include "c_types/ctypeutil.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

bool is_reference(int32_t op) { return op_is_reference(op); }

// The record of a symbol number, nil when it names none.
const symbol_record* symbol_of(int32_t s) { return s >= 1 && s <= sym_count() ? sym_fetch(s) : nullptr; }

// Visits the tree depth first, left operand before right, while visit returns true for a node
// (false ends that path; the rest of the tree is still visited).
template <class Visit> void walk_tree(const expression_node* tree, bool right_first, Visit visit) {
  if (tree == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    const expression_node* n = stack.pop();
    if (!visit(n)) continue;
    // The same word of a node holds a pointer under one operator and a plain number under another,
    // such as the symbol of a reference, so the operator tables are asked before it is read as a
    // node.
    const int32_t op = n->type_of_operation;
    const expression_node* l = op_has_left(op) ? n->left_node() : nullptr;
    const expression_node* r = op_has_right(op) ? n->right_node() : nullptr;
    // The stack gives back the last pushed first.
    if (right_first) {
      if (l != nullptr) stack.push(l);
      if (r != nullptr) stack.push(r);
    } else {
      if (r != nullptr) stack.push(r);
      if (l != nullptr) stack.push(l);
    }
  }
}

// A search: true at the first node for which test gives 1; a result of -1 ends that path.
template <class Test> bool search_tree(const expression_node* tree, bool right_first, Test test) {
  bool found = false;
  walk_tree(tree, right_first, [&](const expression_node* n) {
    // Once the answer is known, the nodes still waiting are popped and refused without being
    // tested, so the walk just drains its stack.
    if (found) return false;
    const int32_t t = test(n);
    if (t == 1) found = true;
    return t == 0;
  });
  return found;
}

// The operand fields of a node that a mutating walk descends into: left first, then right.
void push_operands(expr_walk_stack<expr_word*>& stack, expression_node* n) {
  // Pushes the addresses of the fields rather than the nodes, so that a caller can hang a
  // different subtree in the same place. Right goes on first because the stack returns the last
  // entry first. The addresses stay good only while n itself is neither freed nor reused.
  const int32_t op = n->type_of_operation;
  if (op_has_right(op) && n->right.is_set()) stack.push(n->right_slot());
  if (op_has_left(op) && n->left.is_set()) stack.push(n->left_slot());
}

// Frees both operand subtrees but keeps the node, so its parent's link stays valid and the caller
// can give it a new operator.
void dispose_operands(expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op_has_left(op)) {
    expression_node* l = n->left_node();
    expr_dispose(l);
    // expr_dispose has set only the local pointer to nil; without this the field would still lead
    // to freed nodes.
    n->left.clear();
  }
  if (op_has_right(op)) {
    expression_node* r = n->right_node();
    expr_dispose(r);
    n->right.clear();
  }
}

void mark_changed(statement_record* stmt) {
  if (stmt != nullptr) stmt->stmt_flags |= stmt_flag_restructured;
}

}  // namespace

// --- Base walks. ---

namespace {

// The operators at which a base walk stops with the node, and those it passes through `right`
// or through `left`; any other operator ends it with nil.
struct base_walk {
  std::initializer_list<int32_t> stop;
  std::initializer_list<int32_t> through_right;
  std::initializer_list<int32_t> through_left;
};

// The four tables differ in small but deliberate-looking ways that change the result, so they
// can't be merged. At a node 43, for example, deep_walk and variable_walk go on to the left
// operand, member_walk stops with the node itself, and reference_walk takes the right operand.
const base_walk deep_walk{{1, 2, 3, 4, 71}, {10, 44, 55}, {43, 54, 63, 64, 67}};
const base_walk variable_walk{{1, 2, 3, 4}, {10, 55}, {43, 54, 63}};
const base_walk member_walk{{1, 2, 3, 4, 43, 44}, {10, 55}, {54, 63}};
const base_walk reference_walk{{1, 2, 3, 4}, {10, 43, 55}, {54, 63}};

bool listed(std::initializer_list<int32_t> ops, int32_t op) {
  for (int32_t o : ops)
    if (o == op) return true;
  return false;
}

// Takes one step per node, with no stack, since each listed operator leads to a single operand.
// The const is cast away on return because callers such as expr_copy_set_base_op change the base
// they get; a caller that passes a shared tree must treat the result as read-only.
expression_node* walk_to_base(const expression_node* node, const base_walk& walk, bool stop_at_pointer_subscripts) {
  for (const expression_node* n = node; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (listed(walk.stop, op)) return const_cast<expression_node*>(n);
    if (listed(walk.through_right, op)) {
      n = n->right_node();
    } else if (listed(walk.through_left, op)) {
      // The flag matters only here: a subscript applied to a pointer reaches storage other than
      // the pointer variable's own, so the walk gives nil instead of naming that variable.
      if (stop_at_pointer_subscripts && op == op_subscript && expr_is_pointer_subscript(n)) return nullptr;
      n = n->left_node();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// A base keeps its symbol number in the right word; 0 stands for no base, which symbol_of in turn
// maps to nil.
int32_t symbol_of_base(const expression_node* base) { return base != nullptr ? base->right_value() : 0; }

}  // namespace

expression_node* expr_base_node_deep(const expression_node* node) { return walk_to_base(node, deep_walk, false); }

int32_t expr_base_symbol_deep(const expression_node* node) { return symbol_of_base(expr_base_node_deep(node)); }

expression_node* expr_base_variable_node(const expression_node* node, bool stop_at_pointer_subscripts) {
  return walk_to_base(node, variable_walk, stop_at_pointer_subscripts);
}

expression_node* expr_base_or_member_node(const expression_node* node) {
  return walk_to_base(node, member_walk, false);
}

expression_node* expr_base_reference_node(const expression_node* node) {
  return walk_to_base(node, reference_walk, false);
}

int32_t expr_base_reference_symbol(const expression_node* node) {
  return symbol_of_base(expr_base_reference_node(node));
}

expression_node* expr_copy_set_base_op(const expression_node* tree, int32_t op) {
  expression_node* copy = expr_copy(tree);
  // The base is looked up in the copy, not in the argument, so the caller's tree keeps its
  // operator.
  expression_node* base = expr_base_variable_node(copy, false);
  if (base == nullptr) expr_internal_error("missing op_symbol");
  base->type_of_operation = op;
  return copy;
}

expression_node* expr_copy_retag_base(const expression_node* tree, int32_t op) {
  expression_node* copy = expr_copy(tree);
  expression_node* base = expr_base_variable_node(copy, false);
  if (base != nullptr) base->type_of_operation = op;
  return copy;
}

// --- Reference tests. ---

bool expr_references_symbol_direct(int32_t symbol, const expression_node* tree) {
  // The operator is tested before the number is compared, because in other nodes the right word
  // may be an operand pointer.
  return search_tree(tree, false, [symbol](const expression_node* n) {
    return is_reference(n->type_of_operation) && n->right_value() == symbol ? 1 : 0;
  });
}

bool expr_has_symbol_reference(const expression_node* tree, int32_t symbol) {
  return expr_references_symbol_direct(symbol, tree);
}

bool expr_reads_symbol(int32_t symbol, const expression_node* tree) {
  return search_tree(tree, false, [symbol](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    // Relies on the codes from op_ref_use to op_ref_read being consecutive.
    return op >= op_ref_use && op <= op_ref_read && n->right_value() == symbol ? 1 : 0;
  });
}

bool expr_declares_symbol(const expression_node* tree, int32_t symbol) {
  return search_tree(tree, false, [symbol](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_list) return n->right_value() == symbol ? 1 : -1;
    // A subscript is decided by its base alone. The walk does not go on into its index, so a
    // symbol that appears only as the index of another array is not found.
    if (op == op_subscript) return expr_base_reference_symbol(n) == symbol ? 1 : -1;
    return 0;
  });
}

bool expr_has_clause_code(const expression_node* tree, int32_t code) {
  return search_tree(tree, true, [code](const expression_node* n) {
    return n->type_of_operation == op_clause && n->left_value() == code ? 1 : 0;
  });
}

bool expr_refs_only(const expression_node* tree, const block_record* block, int32_t symbol) {
  // Searches for a counterexample: a reference to another symbol, or a loop-index node of another
  // block, ends the search with 1. An empty tree has no counterexample and so gives true.
  const bool other = search_tree(tree, false, [block, symbol](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    if (is_reference(op)) return n->right_value() != symbol ? 1 : -1;
    if (op == op_loop_index) return n->left_block() != block ? 1 : -1;
    return 0;
  });
  return !other;
}

namespace {

// What one step from a child to its parent says: 1 the child is the stored side of an
// assignment, -1 it is a subscript (read even under a stored element), 0 the parent decides.
int32_t assignment_target_step(const expression_node* child, const expression_node* parent) {
  // In a[i] = x, the step from i to the subscript gives -1, so i is read. The step from a to the
  // subscript gives 0, and the next step, from the subscript to the assignment, gives 1, so a is
  // stored.
  if (parent->type_of_operation == op_subscript && parent->right_node() == child) return -1;
  if (parent->type_of_operation == op_assign && parent->left_node() == child) return 1;
  return 0;
}

}  // namespace

bool expr_is_assignment_target(const expression_node* node, const expression_node* parent) {
  const expression_node* child = node;
  // The caller must have set scratch0 in every ancestor before the call, with nil at the top; a
  // stale link would send the climb into the wrong tree. The nearest deciding ancestor wins.
  for (const expression_node* p = parent; p != nullptr; p = p->scratch0.node()) {
    if (const int32_t step = assignment_target_step(child, p); step != 0) return step > 0;
    child = p;
  }
  return false;
}

bool expr_child_is_assignment_target(const expression_node* child, const expression_node* parent,
                                     bool parent_target) {
  if (parent == nullptr) return false;
  // A step of 0 passes the parent's own answer on, which gives the same result as climbing,
  // provided parent_target was computed in the same way from the root down.
  const int32_t step = assignment_target_step(child, parent);
  return step != 0 ? step > 0 : parent_target;
}

int32_t expr_structure_type(const expression_node* tree) {
  const expression_node* n = tree;
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    switch (op) {
      case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: {
        const symbol_record* s = symbol_of(n->right_value());
        return s != nullptr && s->type == type_structure ? s->struct_def : 0;
      }
      // The member's own type counts here, not that of the structure it is selected from, so the
      // walk goes right; subscripts and calls take their type from what is subscripted or called,
      // on the left.
      case op_member: n = n->right_node(); continue;
      case op_subscript: case op_call: case op_function_call: n = n->left_node(); continue;
      case op_intrinsic_call: {
        // The arguments are cells linked through right, with each value in the cell's left. The
        // first group of codes takes its structure from the first argument, 649 from the second;
        // either missing cell makes n nil and the result 0.
        const expression_node* first = n->right_node();
        switch (n->left_value()) {
          case 114: case 190: case 473: case 512: case 593: case 635: case 651: case 657:
            n = first != nullptr ? first->left_node() : nullptr;
            continue;
          case 649: {
            const expression_node* second = first != nullptr ? first->right_node() : nullptr;
            n = second != nullptr ? second->left_node() : nullptr;
            continue;
          }
          default: return 0;
        }
      }
      case op_struct_value: return n->left_value();
      default: {
        if (op_has_left(op)) {
          // Only the left side uses a nested call; the right side continues in the loop, so long
          // right-linked chains do not deepen the call stack. The left result wins when both sides
          // have a structure.
          const int32_t s = expr_structure_type(n->left_node());
          if (s != 0) return s;
        }
        n = op_has_right(op) ? n->right_node() : nullptr;
        continue;
      }
    }
  }
  return 0;
}

// --- Substitutions. ---

void expr_replace_symbol_by_expr(int32_t symbol, expression_node* tree, const expression_node* replacement) {
  if (tree == nullptr) return;
  expr_walk_stack<expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    if (is_reference(op)) {
      if (n->right_value() != symbol) continue;
      *n = *replacement;
      // The assignment above also copied the replacement's operand links. Each place gets its own
      // copies of those subtrees, since sharing them would free the same nodes twice when the
      // trees are disposed of.
      const int32_t rop = replacement->type_of_operation;
      if (op_has_left(rop) && replacement->left.is_set()) n->set_left_node(expr_copy(replacement->left_node()));
      if (op_has_right(rop) && replacement->right.is_set()) n->set_right_node(expr_copy(replacement->right_node()));
      // The inserted operands are not walked, so a replacement may mention the symbol itself:
      // putting i + 1 for i turns i * 2 into (i + 1) * 2 and stops there.
      continue;
    }
    if (op_has_right(op) && n->right.is_set()) stack.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) stack.push(n->left_node());
  }
}

void expr_replace_symbol(expression_node*& node, int32_t old_symbol, int32_t new_symbol,
                         const expression_node* target, statement_record* stmt) {
  expr_walk_stack<expr_word*> stack;
  // A local word stands in for the field that holds the root, so the root is handled like any
  // operand; it is written back to node at the end.
  expr_word top;
  top.set_node(node);
  stack.push(&top);
  while (!stack.empty()) {
    expression_node* n = stack.pop()->node();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (is_reference(op)) {
      if (n->right_value() == old_symbol) {
        // With a target, a bare reference to the old symbol is left as it is, though the statement
        // is still marked.
        if (target == nullptr) n->set_right_value(new_symbol);
        mark_changed(stmt);
      }
      continue;
    }
    if (op == op_member || op == op_subscript) {
      const expression_node* b = expr_base_reference_node(n);
      if (b != nullptr && b->right_value() == old_symbol) {
        mark_changed(stmt);
        if (expr_match(target, n, false, true, true, true, false, false) == 0) {
          // Must be read before dispose_operands, because b lies inside the subtree that is freed.
          // No field of that subtree is on the stack yet, as push_operands runs only for nodes
          // that are kept.
          const int32_t base_op = b->type_of_operation;
          dispose_operands(n);
          n->type_of_operation = base_op;
          n->set_right_value(new_symbol);
          // The node held an element or member and now names a plain variable, so it is scalar;
          // its type code is left unchanged.
          n->shape = expr_shape_scalar;
          continue;
        }
      }
    }
    push_operands(stack, n);
  }
  node = top.node();
}

void expr_retarget_if_equal(expression_node*& node, const expression_node* target,
                            const expression_node* replacement, statement_record* stmt) {
  expr_walk_stack<expr_word*> stack;
  expr_word top;
  top.set_node(node);
  stack.push(&top);
  while (!stack.empty()) {
    expr_word* field = stack.pop();
    expression_node* n = field->node();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (is_reference(op) || op == op_member || op == op_subscript) {
      const expression_node* b = expr_base_reference_node(n);
      if (b == nullptr) continue;
      if (expr_match(target, n, false, true, true, true, false, false) == 0) {
        // Saved first, since b is n itself or a node below it and is freed with it. A stored
        // reference thus stays a stored one after the exchange.
        const int32_t base_op = b->type_of_operation;
        mark_changed(stmt);
        expr_dispose(n);
        // The copy is made after the old subtree is freed, so neither replacement nor target may
        // share nodes with the tree being walked. The new subtree is not pushed, so a replacement
        // that contains the target is not expanded again.
        field->set_node(expr_copy_set_base_op(replacement, base_op));
        continue;
      }
    }
    push_operands(stack, n);
  }
  node = top.node();
}

void expr_mark_indirect_target(expression_node* node, int32_t op) {
  bool indirect = false;
  for (expression_node* n = node; n != nullptr;) {
    switch (n->type_of_operation) {
      case op_ref_use: case op_ref_def:
        // For *p = x the walk passes the dereference, sets indirect and retags p. For a plain v =
        // x it reaches v with indirect still false and changes nothing.
        if (indirect) n->type_of_operation = op;
        return;
      case op_cast: case op_paren: n = n->right_node(); break;
      case op_member: n = n->left_node(); break;
      case op_deref:
        indirect = true;
        n = n->right_node();
        break;
      case op_subscript:
        if (expr_is_pointer_subscript(n)) indirect = true;
        n = n->left_node();
        break;
      default: return;
    }
  }
}

void stmt_walk_assignment_targets(int32_t op) {
  const block_record* root = current_unit_globals.root_block;
  if (root == nullptr) return;
  for (statement_record* s = root->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_assignment) continue;
    expression_node* e = s->stmt_expression;
    // The target is the left operand of the assignment; the operator check ensures that left is a
    // node before it is walked.
    if (e != nullptr && op_has_left(e->type_of_operation)) expr_mark_indirect_target(e->left_node(), op);
  }
}

void expr_substitute_named_constants(expression_node* tree) {
  if (tree == nullptr) return;
  expr_walk_stack<expression_node*> stack;
  stack.push(tree);
  while (!stack.empty()) {
    expression_node* n = stack.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_list) {
      const symbol_record* s = symbol_of(n->right_value());
      if (s != nullptr) {
        if ((s->flags & flag_value_known) != 0) {
          // A known logical value keeps its reference, and the enumerator case below is not tried
          // for it either, since it belongs to the outer test.
          if (s->type < type_logical_default || s->type > type_logical8) {
            n->type_of_operation = op_constant;
            n->set_left_value(s->value);
          }
        } else if ((s->flags & flag_enumerator) != 0 && s->shape == expr_shape_scalar && s->value_expr != nullptr) {
          expression_node* copy = expr_copy(s->value_expr);
          *n = *copy;
          // Frees only the top node of the copy; its operands now belong to n and must survive.
          expr_free_node(copy);
        }
      }
    }
    // The operator is read again because n may have just become a constant or an enumerator's
    // expression. Walking the new operands also resolves named constants used inside that
    // expression.
    const int32_t now = n->type_of_operation;
    if (op_has_right(now) && n->right.is_set()) stack.push(n->right_node());
    if (op_has_left(now) && n->left.is_set()) stack.push(n->left_node());
  }
}

}  // namespace lor
