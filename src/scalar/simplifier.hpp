// The scalar optimizer's expression simplifier: every expression tree the kernel builds or changes
// goes through simplify_expr, which rewrites it in place into an equivalent, simpler tree.
//
// The engine turns each subexpression into a linear form, an integer constant plus a list of
// terms (an integer coefficient times an opaque expression). Unary plus and minus, sums,
// differences, products and exact quotients by constants fold into the form; every other node is
// rebuilt from its simplified operands, passed through the node rewrite rules
// (simplify_rules.hpp) and becomes an opaque term of its parent's form; relations, .AND./.OR. and
// intrinsic calls fold by the rules of simplify_folding.hpp. Only integer values are computed,
// with arithmetic that refuses on overflow; real and complex expressions are rearranged only
// where the permission mask allows it.
//
// The engine walks the tree with an explicit stack, so a sum or an argument list of any length
// is simplified without deep recursion.
#pragma once
#include <cstdint>

namespace lor {

class expr_word;
struct c_type_node;
struct expression_node;
struct form_index;

// Permission bits of the mask (the feature_flags word of a statement's block, 0x7ffff outside
// statements).
constexpr int32_t simplify_allow_float_algebra = 0x40;    // reassociate real and complex sums
constexpr int32_t simplify_allow_float_relations = 0x80;  // fold non-integer <, <=, >, >=
constexpr int32_t simplify_allow_float_division = 0x100;  // division rewrites, all non-integer folds
constexpr int32_t simplify_all_permissions = 0x7ffff;

// One term of a linear form: coefficient times expression (no expression: a pure number).
// Records of the registry "simplify.product_rec".
struct product_rec {
  product_rec* next = nullptr;
  product_rec* prev = nullptr;        // the list is doubly linked so that a merged-away term
                                      // leaves a long sum at once
  expression_node* expression = nullptr;  // owned
  int32_t coefficient = 1;
  int32_t coefficient_type = 0;       // 0: the coefficient carries no type of its own
  std::uint64_t hash = 0;             // structural hash of the expression, when hashed
  std::uint8_t side_effects = 0;      // made from an expression with side effects
  std::uint8_t hashed = 0;
  std::uint8_t pad[6] = {};
};

// A constant plus a list of terms; lives in the caller's frame. Forms own their terms: a form is
// cleared (form_clear) or handed on (form_move) exactly once.
struct linear_form {
  std::uint8_t empty = 0;              // the expression was absent
  std::uint8_t quiet_change = 0;       // a change that is no rewrite (a substitution, a constant)
  std::uint8_t reportable_change = 0;  // a real rewrite
  std::uint8_t compound = 1;           // cleared when the expression was a primary
  int32_t result_type = 0;             // IR type of the expression the form stands for
  product_rec* terms = nullptr;
  int32_t constant = 0;
  int32_t constant_type = 0;           // 0 until a typed constant entered the form
  int32_t count = 0;                   // terms in the list
  int32_t pointer_count = 0;           // terms whose expression is a C pointer
  std::uint8_t zero_terms = 0;         // a term may have coefficient 0 (a product by 0)
  form_index* index = nullptr;         // lookup of the terms by structure, built for long sums
};

// --- The simplifier's entries. ---

// Simplifies the expression in the cell in place. move_target_first (nonzero) lets the rules move
// an assigned variable to the front of its right-hand side (the statement pass's last call only);
// mask is the permission mask. True when anything was touched (a reportable or a quiet change):
// every expression that holds a constant answers true. An empty cell answers false.
bool simplify_expr(expression_node*& cell, int32_t move_target_first, int32_t mask);
// The same with tree-height reduction of floating sums when the switch asks for it.
bool simplify_expr_optioned(expression_node*& cell, int32_t move_target_first, int32_t mask);
// Whether the last simplify_expr call made a reportable change.
bool simplify_reportable_change();

// A constant of the value and IR type (0: as expr_make_int_constant types it); the smallest int
// as -2147483647 - 1, since the literal -2147483648 would be a long.
expression_node* simplify_make_constant(int32_t value, int32_t type);
// An operator-182 constant of value 0.
bool simplify_is_zero_constant(const expression_node* e);
// Whether evaluating the expression may have a side effect: a call of a routine not marked free
// of side effects, an intrinsic with side effects, operator 66, or a read of a volatile object.
bool simplify_has_side_effects(const expression_node* e);
// Whether the node itself (not its operands) may have a side effect; ctype is the node's own C
// type when the caller knows it (nil: looked up).
bool simplify_node_has_side_effects(const expression_node* e, const c_type_node* ctype);

// Whether the value lies in the type: logical 0 or 1, integer within its range, any real or
// complex value; any other type does not fit.
bool value_fits_type(int32_t type, int32_t value);
// Whether a named constant of the type may be replaced by its value.
bool const_subst_allowed(int32_t type);

// --- The engine, as the rules and the folding use it. ---

void form_init(linear_form& form);
// Frees the terms; with reinit the form starts again, else only its list is emptied.
void form_clear(linear_form& form, bool reinit);
// to := from (to must be empty or cleared); from is left initialised.
void form_move(linear_form& to, linear_form& from);
// A deep copy: every term with a copy of its expression.
void form_copy(linear_form& to, const linear_form& from);
// A form without terms.
inline bool form_is_number(const linear_form& form) { return form.terms == nullptr && form.empty == 0; }
// Drops the terms whose coefficient is 0.
void form_drop_zero_terms(linear_form& form);
// Whether a term of the form was made from an expression with side effects.
bool form_has_side_effects(const linear_form& form);
// A new term at the front of the form's list.
product_rec* form_push_term(linear_form& form, expression_node* expression, int32_t coefficient,
                            int32_t coefficient_type, bool side_effects);
// Takes the term out of the form's list (not freed).
void form_unlink(linear_form& form, product_rec* term);
void term_free(product_rec*& term);

// The form of the expression in the cell (which is emptied); member is set only for the member
// name under operator 43.
void simplify_to_form(expression_node*& cell, linear_form& form, bool member);
// The sum (op 11) or difference (op 12) of L and R into result; the node in the cell is disposed.
void form_add(int32_t op, expression_node*& cell, linear_form& result, linear_form& left, linear_form& right);
// Multiplies form by the pure number factor into result; false (nothing changed) when a product
// overflows or a zero product would drop a term with side effects.
bool form_multiply(linear_form& result, linear_form& factor, linear_form& form, expression_node*& cell);
// Turns the form back into one expression, left as its only term.
void form_to_expr(expression_node*& cell, linear_form& form);
// form_to_expr, then the expression is taken out of the form, which is cleared.
expression_node* form_take_expr(linear_form& form);
// The form becomes the constant value with the type (result type and constant type), reportable.
void form_set_constant(linear_form& form, int32_t value, int32_t type);
// The node's generic rebuild from its operand forms: the operands come back from their forms, the
// rules run on the node, and the form holds it as its one term.
void form_rebuild_node(expression_node*& node, linear_form& form, linear_form& left, linear_form& right,
                       const c_type_node* node_ctype);

// --- Module state. ---

// The permission mask and the move-target-first flag of the running call.
int32_t simplify_mask();
bool simplify_move_target_first();
// The module's change flags of the running call.
std::uint8_t& simplify_reportable_flag();
std::uint8_t& simplify_quiet_flag();
// The pairwise flag: floating sums are built pairwise (tree-height reduction).
bool simplify_pairwise();
void simplify_set_pairwise(bool value);
// The registry "simplify.product_rec", registered by simplify_module_init.
void simplify_register_terms();
bool simplify_terms_registered();

// Back to the start state (tests start each case clean).
void simplifier_module_reset();

}  // namespace lor
