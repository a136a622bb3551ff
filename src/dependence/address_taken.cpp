#include "dependence/address_taken.hpp"

#include <algorithm>
#include <unordered_set>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// A list in the order its symbols were noted, with a set for the membership test.
struct symbol_list {
  std::vector<int32_t> order;
  std::unordered_set<int32_t> members;
};

struct address_taken_state {
  symbol_list address_taken;
  symbol_list address_valued;
  std::vector<ptr_distinct_pair> pairs;  // the list's top is the back
};
address_taken_state state;

void note(symbol_list& list, int32_t symbol) {
  if (symbol < 1) return;
  if (list.members.insert(symbol).second) list.order.push_back(symbol);
}

bool holds(const symbol_list& list, int32_t symbol) { return list.members.count(symbol) != 0; }

bool valid_symbol(int32_t symbol) { return symbol >= 1 && symbol <= sym_count(); }

bool is_reference(const expression_node* e) {
  return e != nullptr && e->type_of_operation >= op_ref_use && e->type_of_operation <= op_ref_list;
}

// The variable whose storage an array-valued operand designates: through casts and parentheses,
// member selections and subscripts of arrays; nil through a pointer (its target is no variable).
const expression_node* array_base(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_reference(e)) return e;
    if (op == op_cast || op == op_paren) {
      e = e->right_node();
    } else if (op == op_member) {
      e = e->left_node();
    } else if (op == op_subscript) {
      if (expr_is_pointer_subscript(e)) return nullptr;
      e = e->left_node();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

bool array_valued(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  if (!is_reference(e) && op != op_member && op != op_subscript) return false;
  const c_type_node* t = ctype_of_expression_shared(e);
  return t != nullptr && t->kind == ctype_array;
}

// Notes the base of every array-valued operand of the tree that is not the array of a subscript
// or the structure of a member selection (there the storage is reached directly, not through an
// address that could be kept).
void note_decays(const expression_node* root) {
  struct item {
    const expression_node* node;
    bool accessed;
  };
  std::vector<item> stack;
  if (root != nullptr) stack.push_back({root, false});
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    const expression_node* e = it.node;
    const int32_t op = e->type_of_operation;
    if (!it.accessed && array_valued(e)) {
      if (const expression_node* base = array_base(e)) ptr_note_address_taken_symbol(base->right_value());
    }
    const bool left_accessed = op == op_subscript || op == op_member;
    if (op_has_left(op) && e->left.node() != nullptr) stack.push_back({e->left.node(), left_accessed});
    if (op_has_right(op) && e->right.node() != nullptr) stack.push_back({e->right.node(), false});
  }
}

}  // namespace

bool ptr_symbol_is_address_taken(int32_t symbol) {
  if (!valid_symbol(symbol)) return true;
  const symbol_record* r = sym_fetch(symbol);
  if (switch_block.pointer_analysis_switch != 0) {
    if ((r->cflags & (cflag_extern | cflag_static)) != 0) return true;
    if (r->symbol_class == sym_class_variable && r->level == 0) return true;
  }
  if (holds(state.address_taken, symbol)) return true;
  // A symbol that stands for an expression shares the storage of that expression's base.
  if ((r->flags & flag_expansion) != 0 && r->value_expr != nullptr) {
    const int32_t base = expr_base_symbol_deep(r->value_expr);
    if (base != symbol && (!valid_symbol(base) || holds(state.address_taken, base))) return base != 0;
  }
  return false;
}

bool ptr_may_reference(int32_t /*pointer*/, int32_t symbol) { return ptr_symbol_is_address_taken(symbol); }

void ptr_note_address_taken_symbol(int32_t symbol) {
  if (valid_symbol(symbol)) {
    const symbol_record* r = sym_fetch(symbol);
    if ((r->cflags & cflag_typedef) != 0) return;
    switch (r->symbol_class) {
      case sym_class_function:
      case sym_class_external_function:
      case sym_class_intrinsic:
      case sym_class_label:
      case sym_class_structure:
      case sym_class_enum_tag: return;
      default: break;
    }
  }
  note(state.address_taken, symbol);
}

void ptr_note_decayed_arrays(const statement_record* first, const statement_record* last) {
  for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    note_decays(s->stmt_expression);
    if (s == last) break;
  }
}

void ptr_address_valued_entry(int32_t symbol) { note(state.address_valued, symbol); }

bool ptr_symbol_in_address_valued_list(int32_t symbol) { return holds(state.address_valued, symbol); }

bool ptr_symbol_noted_address_taken(int32_t symbol) { return holds(state.address_taken, symbol); }

const std::vector<int32_t>& ptr_address_taken_list() { return state.address_taken.order; }
const std::vector<int32_t>& ptr_address_valued_list() { return state.address_valued.order; }

void ptr_address_lists_clear() {
  state.address_taken = symbol_list{};
  state.address_valued = symbol_list{};
}

void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect) {
  if (a == b && a_indirect == b_indirect) return;
  state.pairs.push_back(ptr_distinct_pair{a, b, a_indirect, b_indirect});
}

void ptr_prune_pairs(int32_t mark) {
  std::erase_if(state.pairs, [mark](const ptr_distinct_pair& p) { return p.a > mark || p.b > mark; });
  symbol_list& taken = state.address_taken;
  std::erase_if(taken.order, [mark](int32_t symbol) { return symbol > mark; });
  std::erase_if(taken.members, [mark](int32_t symbol) { return symbol > mark; });
}

const std::vector<ptr_distinct_pair>& ptr_pair_list() { return state.pairs; }

void address_taken_module_reset() { state = address_taken_state{}; }

}  // namespace lor
