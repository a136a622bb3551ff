/*
 * Works out the type and shape codes that expression nodes carry. Two tables assign each operator
 * code a typing rule and a shaping rule, and expr_set_type and expr_set_shape switch on them,
 * reading the operands' codes, the symbol table, C types or the intrinsic table. expr_retype_tree
 * applies both to a whole tree, children first, because most rules trust that the operands are
 * already done. The arithmetic result table and two mode flags live in one shared state:
 * expr_typing_module_init must fill the table before arithmetic nodes are typed, and
 * expr_retype_tree sets the flags.
 */
#include "ir/expr_typing.hpp"

#include <array>
#include <initializer_list>

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// The zero defaults matter: until expr_typing_module_init has run, each table entry is 0, which is
// also the code for no type.
struct expr_typing_state {
  int32_t result_type_table[type_code_count][type_code_count] = {};
  // While false, operators 1 to 4 and 71 keep the type and shape stored on the node; while true,
  // these are read again from the symbol table.
  bool refresh_symbol_types = false;
  // Read by expr_retype_tree_step to decide whether shapes are recomputed along with types.
  bool retype_shapes = false;
};
expr_typing_state state;

// --- The rule of each operator, from the lists of codes that share it. ---

enum class type_rule : std::uint8_t {
  // Given by build_rules to each code that no row lists, so an operator without a row stops with
  // an internal error when it is typed.
  unknown,          // no rule: "unknown operator"
  unused,           // 0 and 241
  symbol,           // references: the symbol's type while refreshing
  // The type already on the node stands, so whoever builds such a node has to supply it.
  unchanged,
  intrinsic_name,
  right_type,
  cast,
  arithmetic,
  address,          // 5
  relation,         // 14, the C int
  from_operands,
  left_type,
  ctype_of_node,
  pointer,          // 26
  default_integer,
  default_real,
  none,             // 0
  section,
  call,
  intrinsic_call,
  right_list_untyped,
  left_list_untyped,
  declaration_item,
  integer_when_untyped,
  assignment,
  reduction,
  real_when_untyped,
  right_or_integer,
  array_constructor,
  complex_constructor,
  // Differs from left_type when there is no left operand: this rule clears the type to 0, while
  // left_type leaves the old one in place.
  left_or_none,
  structure,        // 27
  function_call,
  character,        // 4
};

// Shape codes are 0 for none, 1 for array and 2 for scalar; a further code 3 appears in
// shape_combine, where it outranks only 0.
enum class shape_rule : std::uint8_t {
  unknown,
  unused,
  symbol,
  unchanged,
  none,             // 0
  scalar,           // 2
  right_shape,
  classify_left,
  from_operands,
  // Handled by the same branch of expr_set_shape as right_shape; only the table keeps operator 24
  // apart.
  right_always,
  classify_node,
  subscript,
  array,            // 1
  left_shape,
  call,
  intrinsic_call,
  right_list_none,
  left_list_none,
  scalar_when_none,
  assignment,
  reduction,
  right_or_scalar,
  left_or_none,
};

// An inclusive range of operator codes.
struct code_span {
  int32_t first;
  int32_t last;
  // Left implicit so that a bare number in a row converts to a range of one code.
  constexpr code_span(int32_t code) : first(code), last(code) {}  // NOLINT: a single code
  constexpr code_span(int32_t a, int32_t b) : first(a), last(b) {}
};

// Must stay an aggregate: the backing array of the codes list then lives as long as the static row
// that holds it.
template <class Rule> struct rule_row {
  Rule rule;
  std::initializer_list<code_span> codes;
};

// Watch the braces: {0, 241} lists two single codes, 0 and 241, while {{18, 30}} is one range
// covering 18 to 30. A code belongs in one row only, since a later row would overwrite an earlier
// one.
const rule_row<type_rule> type_rows[] = {
    {type_rule::unused, {0, 241}},
    {type_rule::symbol, {{1, 4}, 71}},
    {type_rule::unchanged, {5, 7, 81, 149, 156, {260, 262}, 265}},
    {type_rule::intrinsic_name, {6}},
    {type_rule::right_type, {8, 9, 40, 43, 46, 55, 207}},
    {type_rule::cast, {10}},
    {type_rule::arithmetic, {{11, 15}, 17, {36, 39}, 41, 42, 47, 264}},
    {type_rule::address, {16, 45, 63}},
    {type_rule::relation, {{18, 30}}},
    {type_rule::from_operands, {{31, 33}, 49, 79, 208, 209, 216, 218}},
    {type_rule::left_type, {34, 35, 67, {75, 78}, 80}},
    {type_rule::ctype_of_node, {44, 54}},
    {type_rule::pointer, {48, 50, 74}},
    {type_rule::default_integer, {51, 52, 56, 57, 59, 210, 211}},
    {type_rule::default_real, {53}},
    {type_rule::none, {58, 69, 70, 72, 73, {82, 148}, {150, 155}, {157, 159}, {161, 174}, {185, 189},
                       {195, 206}, {212, 215}, {224, 227}, 238, 240, {242, 253}, 256, 258, 259}},
    {type_rule::section, {{60, 62}}},
    {type_rule::call, {64}},
    {type_rule::intrinsic_call, {65}},
    {type_rule::right_list_untyped, {66}},
    {type_rule::left_list_untyped, {68}},
    {type_rule::declaration_item, {160}},
    {type_rule::integer_when_untyped, {{175, 183}, 263}},
    {type_rule::assignment, {184, 255, 257}},
    {type_rule::reduction, {{190, 194}, 217, 221}},
    {type_rule::real_when_untyped, {219}},
    {type_rule::right_or_integer, {220}},
    {type_rule::array_constructor, {222}},
    {type_rule::complex_constructor, {223}},
    {type_rule::left_or_none, {{228, 237}}},
    {type_rule::structure, {239}},
    {type_rule::function_call, {254}},
    {type_rule::character, {266}},
};

// Same notation as type_rows. The two tables group the operators differently, so a new operator
// needs an entry in both: the cast, 10, has its own typing rule but shares classify_left with 81
// here.
const rule_row<shape_rule> shape_rows[] = {
    {shape_rule::unused, {0, 241}},
    {shape_rule::symbol, {{1, 4}, 71}},
    {shape_rule::unchanged, {5, 72, 82, 84, 92, 102, 118, 122, 130, 131, 140, 145, {148, 157}, {260, 262}}},
    {shape_rule::none, {6, {56, 59}, 69, 70, 73, 83, {85, 91}, {93, 101}, {103, 117}, {119, 121}, {123, 129},
                        {132, 139}, {141, 144}, 146, 147, {158, 174}, {185, 189}, {195, 206}, 208, 209,
                        {212, 216}, 218, {224, 227}, 238, 240, {242, 253}, 256, 258, 259}},
    {shape_rule::scalar, {7, 45, 48, {50, 53}, 61, 62, 74, {175, 181}, 210, 211, 239, 266}},
    {shape_rule::right_shape, {8, 9, 33, 40, 46, 49, 55, 207}},
    {shape_rule::classify_left, {10, 81}},
    {shape_rule::from_operands, {{11, 23}, {25, 32}, {34, 39}, {41, 43}, 47, 79, 223, 264}},
    {shape_rule::right_always, {24}},
    {shape_rule::classify_node, {44}},
    {shape_rule::subscript, {54}},
    {shape_rule::array, {60, 222}},
    {shape_rule::left_shape, {63, 67, {75, 78}, 80, 254}},
    {shape_rule::call, {64}},
    {shape_rule::intrinsic_call, {65}},
    {shape_rule::right_list_none, {66}},
    {shape_rule::left_list_none, {68}},
    {shape_rule::scalar_when_none, {182, 183, 219, 263, 265}},
    {shape_rule::assignment, {184, 255, 257}},
    {shape_rule::reduction, {{190, 194}, 217, 221}},
    {shape_rule::right_or_scalar, {220}},
    {shape_rule::left_or_none, {{228, 237}}},
};

// Expands the rows into an array indexed by operator code, so the setters find a rule in one step.
// Each listed code must be below operator_code_count, as it is used as an index directly.
template <class Rule, std::size_t N>
std::array<Rule, operator_code_count> build_rules(const rule_row<Rule> (&rows)[N]) {
  std::array<Rule, operator_code_count> rules;
  rules.fill(Rule::unknown);
  for (const rule_row<Rule>& row : rows)
    for (const code_span& s : row.codes)
      for (int32_t code = s.first; code <= s.last; ++code) rules[static_cast<std::size_t>(code)] = row.rule;
  return rules;
}

// These two arrays must stay below the rows they read, because objects in one source file are
// initialized in the order of their definition.
const std::array<type_rule, operator_code_count> type_rules = build_rules(type_rows);
const std::array<shape_rule, operator_code_count> shape_rules = build_rules(shape_rows);

// --- Small helpers. ---

expression_node* left_operand(const expression_node* n) {
  // The left slot does not hold a node for every operator: it may be an intrinsic code, a C type
  // or a block. It is read as a node only when the operator table says so, and callers get nil
  // otherwise.
  return op_has_left(n->type_of_operation) ? n->left_node() : nullptr;
}
expression_node* right_operand(const expression_node* n) {
  // The same guard for the right slot, which in a symbol reference holds the symbol number.
  return op_has_right(n->type_of_operation) ? n->right_node() : nullptr;
}

bool is_logical(int32_t t) { return t >= 6 && t <= 10; }
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }
bool is_real(int32_t t) { return t >= 17 && t <= 19; }
// Complex codes lie exactly 3 above the real codes, 20 over 17 up to 22 over 19;
// set_intrinsic_call_type relies on that distance.
bool is_complex(int32_t t) { return t >= 20 && t <= 22; }

// Picks a result type by code order: logical codes lie below integer, integer below real and real
// below complex, so 12 with 18 gives 18.
int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// The symbol record of a reference, nil when the number names no symbol.
const symbol_record* referenced_symbol(const expression_node* n) {
  // Symbol numbers run from 1 to sym_count(); 0 and anything outside that range give nil instead
  // of reaching sym_fetch.
  const int32_t s = n->right_value();
  if (s < 1 || s > sym_count()) return nullptr;
  return sym_fetch(s);
}

// The first argument of a call: the first cell's element.
expression_node* first_argument(const expression_node* call) {
  const expression_node* cell = call->right_node();
  return cell != nullptr ? left_operand(cell) : nullptr;
}

bool any_argument_array(const expression_node* call) {
  // The walk ends at the first node that is not a list cell. Cells without an element are skipped,
  // and one array argument is enough.
  for (const expression_node* cell = call->right_node(); cell != nullptr && cell->type_of_operation == op_list;
       cell = cell->right_node()) {
    const expression_node* a = cell->left_node();
    if (a != nullptr && a->shape == expr_shape_array) return true;
  }
  return false;
}

// The C type kind a function call yields: a pointer is replaced by its target, then a function
// by its result. nil when the chain is missing.
const c_type_node* called_function_type(const c_type_node* t) {
  // Only a pointer is stepped over here. Going on from the function to its result is left to the
  // callers: the call rule does so if the kind is a function, while the function_call rule insists
  // that it is one.
  if (t != nullptr && t->kind == ctype_pointer) t = t->next;
  return t;
}

void set_intrinsic_call_type(expression_node* n) {
  const int32_t c = n->left_value();
  std::uint32_t f = 0;
  intrinsic_flags(c, f);
  expression_node* list = n->right_node();
  // A type already on the call is kept; the intrinsic table is asked only for an untyped call.
  if (n->type == type_none) {
    int32_t type = 0;
    intrinsic_result_type(c, type);
    // The result follows the first argument, or becomes 0 when there is none. With the
    // operator_259 flag set, the type from the table stays as it is.
    if ((f & intrinsic_flag_type_from_arg) != 0 || type == type_none) {
      if ((f & intrinsic_flag_operator_259) == 0) {
        const expression_node* a = first_argument(n);
        type = a != nullptr ? a->type : 0;
      }
    } else if ((f & intrinsic_flag_sized_result) != 0) {
      // The table names only a generic type here; it is replaced by the kind configured as
      // default, so the result follows the type options in force.
      switch (type) {
        case type_logical: type = typeoptions.default_logical_type; break;
        case type_int: type = typeoptions.default_integer_type; break;
        case type_double: type = typeoptions.double_precision_type; break;
        case type_complex_float: type = typeoptions.default_complex_type; break;
        case type_complex_double:
          type = type_code_with_size(type_complex_double, switch_block.double_complex_size);
          break;
        case type_float: {
          const int32_t g = intrinsic_generic_code(c);
          // For these three generics a complex argument yields the real type of matching
          // precision: 21 - 3 = 18. Any other argument gives the default real type, and a call
          // without arguments keeps type_float.
          if (g == 588 || g == 6 || g == 307) {
            const expression_node* a = first_argument(n);
            if (list != nullptr && a != nullptr)
              type = is_complex(a->type) ? a->type - 3 : typeoptions.default_real_type;
          } else {
            type = typeoptions.default_real_type;
          }
          break;
        }
        default: break;
      }
    }
    n->type = type;
  }
  // Has to come before the fallback below, which works from operand types: the first list cell is
  // the call's right node and gets its type only here.
  list_type_from_elements(list);
  if ((n->type == type_none || n->type == type_bit || n->type == type_byte) && list != nullptr)
    expr_type_from_operands(n);
}

void set_intrinsic_call_shape(expression_node* n) {
  const int32_t c = n->left_value();
  std::uint32_t f = 0;
  intrinsic_flags(c, f);
  // A scalar intrinsic that is also elemental gets 0 for now, meaning undecided; the last line of
  // the function settles it from the arguments. If none of the flags apply, the shape already on
  // the node stays.
  if ((f & intrinsic_flag_scalar) != 0)
    n->shape = (f & intrinsic_flag_elemental) != 0 ? 0 : 2;
  else if ((f & (intrinsic_flag_elemental | intrinsic_flag_array)) != 0)
    n->shape = 1;
  // Some intrinsics override the flags by code: one group can only be raised to array by its first
  // argument, one copies that argument's shape, and one starts as scalar and becomes array if it
  // is elemental and has an array argument.
  if ((f & intrinsic_flag_shape_rules) != 0) {
    const expression_node* a = first_argument(n);
    switch (c) {
      case 6: case 13: case 69: case 307:
        if ((f & intrinsic_flag_elemental) != 0 && a != nullptr && a->shape == expr_shape_array) n->shape = 1;
        break;
      case 97: case 279: case 280: case 317: case 488:
        if (a != nullptr) n->shape = a->shape;
        break;
      case 43: case 44: case 162: case 464: case 474: case 481: case 617:
        n->shape = 2;
        if ((f & intrinsic_flag_elemental) != 0 && any_argument_array(n)) n->shape = 1;
        break;
      case 518: n->shape = 2; break;
      default: break;
    }
  }
  // Settles what is still 0, including a 0 copied from the first argument: an elemental call is an
  // array as soon as one argument is, and a scalar otherwise.
  if (n->shape == 0) n->shape = any_argument_array(n) ? 1 : 2;
}

// Complex promotion: a complex node takes at least the precision of a real operand.
void promote_complex(expression_node* n) {
  // Needed because every complex code is larger than every real code, so the larger code alone
  // ignores the real operand's precision. A type_complex_float operand with a type_double one
  // comes in as type_complex_float and leaves as type_complex_double.
  if (!is_complex(n->type)) return;
  switch (n->type_of_operation) {
    // These operators keep the type their own rule gave them. An assignment of a double to a
    // complex float target, for example, must stay with the type of its left side.
    case op_complex: case op_subscript: case op_assign: case op_intrinsic_call: case op_call: case op_function_call:
    case op_pointer_assign: case op_member: return;
    default: break;
  }
  const expression_node* r = right_operand(n);
  if (r != nullptr && is_real(r->type)) n->type = larger(n->type, type_real_to_complex(r->type));
  const expression_node* l = left_operand(n);
  if (l != nullptr && is_real(l->type)) n->type = larger(n->type, type_real_to_complex(l->type));
}

void classify_into(const c_type_node* chain, expression_node* n) {
  // Class, rank and tag are required by the call but dropped. The node's own type and shape are
  // passed, so shaping a node by this route can also concern its type.
  int32_t symbol_class = 0, rank = 0, tag = 0;
  ctype_classify(chain, n->type, n->shape, symbol_class, rank, tag, false);
}

}  // namespace

int32_t expr_result_type(int32_t left_type, int32_t right_type) {
  // The bounds check keeps codes outside the table from indexing it; such a pair falls back to the
  // larger code.
  if (left_type < type_none || left_type >= type_code_count || right_type < type_none || right_type >= type_code_count)
    return larger(left_type, right_type);
  return state.result_type_table[left_type][right_type];
}

void expr_typing_module_init() {
  state = expr_typing_state{};
  for (int32_t i = 0; i < type_code_count; ++i)
    for (int32_t j = 0; j < type_code_count; ++j)
      state.result_type_table[i][j] = (i == 5 || j == 5) ? 5 : larger(i, j);
  // Two operands of code 5 give the integer code 14. This must follow the loop, which has just
  // stored 5 in that entry.
  state.result_type_table[5][5] = 14;
}

bool expr_refresh_symbol_types() { return state.refresh_symbol_types; }
void expr_set_refresh_symbol_types(bool value) { state.refresh_symbol_types = value; }
bool expr_retype_shapes() { return state.retype_shapes; }

// Precedence is 1, then 2, then 3, then 0, which is not numeric order: array with scalar is array,
// and scalar with 3 is scalar.
int32_t shape_combine(int32_t a, int32_t b) {
  if (a == 1 || b == 1) return 1;
  if (a == 2 || b == 2) return 2;
  if (a == 3 || b == 3) return 3;
  return 0;
}

// Both wider real types map to type_complex_double. A code that is not real ends in an internal
// error, and the function relies on that call not returning.
int32_t type_real_to_complex(int32_t real_type) {
  if (real_type == type_float) return type_complex_float;
  if (real_type == type_double || real_type == type_long_double) return type_complex_double;
  expr_internal_error("unknown real type");
}

int32_t type_logical_to_integer(int32_t logical_type) {
  // Each logical code has its integer counterpart 5 higher: 6 becomes 11 and 10 becomes 15.
  if (is_logical(logical_type)) return logical_type + 5;
  expr_internal_error("unknown logical type");
}

// Logical operands count as integers in arithmetic, so 8 with 12 is looked up as 13 with 12 and
// gives 13. A missing operand counts as type 0.
int32_t expr_arith_result_type(expression_node* n) {
  const expression_node* lo = left_operand(n);
  const expression_node* ro = right_operand(n);
  int32_t l = lo != nullptr ? lo->type : 0;
  int32_t r = ro != nullptr ? ro->type : 0;
  if (is_logical(l)) l = type_logical_to_integer(l);
  // With power_switch at 0, a power whose exponent is neither real nor complex takes the type of
  // its base alone, so a wider integer exponent does not widen the result.
  if (n->type_of_operation == op_power && switch_block.power_switch == 0 && !is_real(r) && !is_complex(r)) {
    n->type = l;
    return n->type;
  }
  if (is_logical(r)) r = type_logical_to_integer(r);
  n->type = expr_result_type(l, r);
  return n->type;
}

// Compares codes directly and not through the result table, so 5 gets no special treatment: 5 with
// 18 gives 18 here but 5 in expr_arith_result_type. With no operands the type becomes 0.
int32_t expr_type_from_operands(expression_node* n) {
  const expression_node* l = left_operand(n);
  const expression_node* r = right_operand(n);
  int32_t t = 0;
  if (l != nullptr) {
    t = l->type;
    if (r != nullptr) t = larger(t, r->type);
  } else if (r != nullptr) {
    t = r->type;
  }
  n->type = t;
  return t;
}

int32_t expr_shape_from_operands(expression_node* n) {
  const expression_node* l = left_operand(n);
  const expression_node* r = right_operand(n);
  int32_t s = 0;
  if (l != nullptr) {
    s = l->shape;
    if (r != nullptr) s = shape_combine(s, r->shape);
  } else if (r != nullptr) {
    s = r->shape;
  }
  n->shape = s;
  return s;
}

void list_set_type(expression_node* first, int32_t type) {
  for (expression_node* c = first; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) c->type = type;
}

// Returns the node at which the walk stopped: nil at the end of the list, or the first node that
// is not a list cell.
expression_node* list_set_shape(expression_node* first, int32_t shape) {
  expression_node* c = first;
  for (; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) c->shape = shape;
  return c;
}

void list_type_from_elements(expression_node* first) {
  for (expression_node* c = first; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    const expression_node* e = c->left_node();
    // A cell without an element keeps the type it had.
    if (e != nullptr) c->type = e->type;
  }
}

// Types one node from operands that must already be typed. It is not confined to that node: the
// call and list rules clear the types of list cells, and the reduction rule may change the right
// operand.
void expr_set_type(expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op < op_none || op >= operator_code_count) expr_internal_error("unknown operator");
  expression_node* l = left_operand(n);
  expression_node* r = right_operand(n);
  switch (type_rules[static_cast<std::size_t>(op)]) {
    case type_rule::unknown: expr_internal_error("unknown operator");
    case type_rule::unused: expr_internal_error("set type op_unused/unknown");
    case type_rule::symbol:
      if (state.refresh_symbol_types) {
        const symbol_record* s = referenced_symbol(n);
        // A symbol of type bit, byte or address does not replace the type on the reference, which
        // may be more specific there.
        if (s != nullptr && s->type != type_bit && s->type != type_byte && s->type != type_address) n->type = s->type;
      }
      break;
    case type_rule::unchanged: break;
    case type_rule::intrinsic_name:
      if (n->type == type_none) n->type = intrinsic_result_type_sized(n->left_value());
      break;
    case type_rule::right_type:
      if (r != nullptr) n->type = r->type;
      break;
    case type_rule::cast: {
      const c_type_node* t = n->left_ctype();
      // A cast takes its type from the C type in its left slot, not from its operand; without one
      // it gets code 5.
      n->type = t != nullptr ? ctype_kind_to_ir_type(static_cast<int32_t>(t->kind)) : 5;
      break;
    }
    case type_rule::arithmetic: expr_arith_result_type(n); break;
    case type_rule::address: n->type = type_address; break;
    case type_rule::relation: n->type = ctype_kind_to_ir_type(ctype_int); break;
    case type_rule::from_operands: expr_type_from_operands(n); break;
    case type_rule::left_type:
      if (l != nullptr) n->type = l->type;
      break;
    case type_rule::ctype_of_node: {
      const c_type_node* t = ctype_of_expression(n, false);
      if (t != nullptr) n->type = ctype_kind_to_ir_type(static_cast<int32_t>(t->kind));
      break;
    }
    case type_rule::pointer: n->type = type_pointer; break;
    case type_rule::default_integer: n->type = typeoptions.default_integer_type; break;
    case type_rule::default_real: n->type = typeoptions.default_real_type; break;
    case type_rule::none: n->type = type_none; break;
    case type_rule::section:
      n->type = l != nullptr ? l->type : r != nullptr ? r->type : typeoptions.default_integer_type;
      break;
    case type_rule::call:
      // Argument cells carry no type of their own, so they are cleared even when the call already
      // has a type and the lookup below is skipped.
      list_set_type(r, 0);
      if (n->type == type_none && l != nullptr) {
        const c_type_node* t = called_function_type(ctype_of_expression(l, false));
        if (t != nullptr && t->kind == ctype_function) t = t->next;
        if (t != nullptr) n->type = ctype_kind_to_ir_type(static_cast<int32_t>(t->kind));
      }
      break;
    case type_rule::intrinsic_call: set_intrinsic_call_type(n); break;
    case type_rule::right_list_untyped: list_set_type(r, 0); break;
    case type_rule::left_list_untyped: list_set_type(l, 0); break;
    case type_rule::declaration_item: {
      // Goes to the end of the declaration list, steps into a derived type head if one is there,
      // and takes the type of the base variable found under that node. If the chain breaks off,
      // the type is 0.
      const expression_node* p = n->right_node();
      while (p != nullptr && p->type_of_operation == op_decl_list) p = p->right_node();
      if (p != nullptr && p->type_of_operation == op_derived_type_head) p = p->left_node();
      if (p != nullptr) p = expr_base_variable_node(left_operand(p), false);
      n->type = p != nullptr ? p->type : 0;
      break;
    }
    case type_rule::integer_when_untyped:
      if (n->type == type_none) n->type = typeoptions.default_integer_type;
      break;
    case type_rule::assignment:
      if (l != nullptr)
        n->type = l->type;
      else if (r != nullptr)
        n->type = r->type;
      break;
    case type_rule::reduction:
      if (n->type == type_none) {
        expr_type_from_operands(n);
      } else if (r != nullptr) {
        // Here the node's type governs its operand: with the node at 12, a right operand of 11 is
        // raised to 12, while one of 14 stays and the node remains 12.
        r->type = r->type == type_none ? n->type : larger(n->type, r->type);
      }
      break;
    case type_rule::real_when_untyped:
      if (n->type == type_none) n->type = typeoptions.default_real_type;
      break;
    case type_rule::right_or_integer:
      n->type = r != nullptr ? r->type : typeoptions.default_integer_type;
      break;
    case type_rule::array_constructor: {
      const expression_node* p = n->right_node();
      // Descends on the left through nested lists to the first element, whose type stands for the
      // whole constructor. An empty constructor keeps its type.
      while (p != nullptr && (p->type_of_operation == op_list ||
             p->type_of_operation == op_list_holder)) p = p->left_node();
      if (p != nullptr) n->type = p->type;
      break;
    }
    case type_rule::complex_constructor: {
      // Finds the smallest real code that holds both parts. The code carries over between the two
      // rounds, so the wider part decides: for parts of 4 and 8 bytes it rises in the second round
      // until type_size reaches 8. A size of -1, not known, counts as 0 and raises nothing, and
      // the search stops at 19.
      int32_t c = 17;
      const int32_t sizes[2] = {expr_byte_size(l), expr_byte_size(r)};
      for (int32_t size : sizes) {
        if (size < 0) size = 0;
        while (c < 19 && type_size(c) < size) ++c;
      }
      n->type = type_real_to_complex(c);
      break;
    }
    case type_rule::left_or_none: n->type = l != nullptr ? l->type : 0; break;
    case type_rule::structure: n->type = type_structure; break;
    case type_rule::function_call:
      if (l != nullptr) {
        const c_type_node* t = called_function_type(ctype_of_expression(l, false));
        // Without any C type the call keeps its type; a C type that is no function is a fault.
        if (t != nullptr) {
          if (t->kind != ctype_function) expr_internal_error("Function call subject not a function type");
          n->type = t->next != nullptr ? ctype_kind_to_ir_type(static_cast<int32_t>(t->next->kind)) : 0;
        }
      }
      break;
    case type_rule::character: n->type = type_character; break;
  }
  // Runs after whichever rule applied, so the rules themselves need not care about the precision
  // of real operands.
  promote_complex(n);
}

// Shapes one node from operands that must already be shaped. Like expr_set_type it also reaches
// below the node: call and list rules clear the cells' shapes, and a reduction can alter its right
// operand.
void expr_set_shape(expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op < op_none || op >= operator_code_count) expr_internal_error("unknown operator");
  expression_node* l = left_operand(n);
  expression_node* r = right_operand(n);
  switch (shape_rules[static_cast<std::size_t>(op)]) {
    case shape_rule::unknown: expr_internal_error("unknown operator");
    case shape_rule::unused: expr_internal_error("set shape op_unused/unknown");
    case shape_rule::symbol:
      if (state.refresh_symbol_types) {
        const symbol_record* s = referenced_symbol(n);
        if (s != nullptr) n->shape = s->shape;
      }
      break;
    case shape_rule::unchanged: break;
    case shape_rule::none: n->shape = 0; break;
    case shape_rule::scalar: n->shape = 2; break;
    case shape_rule::right_shape:
    case shape_rule::right_always:
      if (r != nullptr) n->shape = r->shape;
      break;
    case shape_rule::classify_left: classify_into(n->left_ctype(), n); break;
    case shape_rule::from_operands: expr_shape_from_operands(n); break;
    case shape_rule::classify_node: classify_into(ctype_of_expression(n, false), n); break;
    case shape_rule::subscript: {
      // Without an index the result is an array. Otherwise the index decides: a scalar one selects
      // an element, while a section, star or array constructor selects several whatever its own
      // shape says.
      int32_t s = 1;
      if (r != nullptr) {
        s = r->shape;
        switch (r->type_of_operation) {
          case op_star_subscript: case op_minus_star_subscript: case op_bracket_subscript: case op_section:
          case op_section_upper: case op_section2: case op_array_constructor: s = 1; break;
          default: break;
        }
      }
      n->shape = s;
      if (l != nullptr) {
        if (l->type_of_operation == op_member) {
          const expression_node* structure = left_operand(l);
          // Subscripting a member of an array of structures still yields one value per structure,
          // so the result is an array even with a scalar index.
          if (structure != nullptr && structure->shape == expr_shape_array) n->shape = 1;
        } else if (l->type_of_operation == op_subscript && n->shape == 2) {
          // In a chain of subscripts, a scalar index does not undo an earlier section: if the
          // inner subscript has shape 1, the outer one keeps 1.
          n->shape = l->shape;
        }
      }
      break;
    }
    case shape_rule::array: n->shape = 1; break;
    case shape_rule::left_shape:
      if (l != nullptr) n->shape = l->shape;
      break;
    case shape_rule::call:
      list_set_shape(r, 0);
      if (l != nullptr) n->shape = l->shape;
      break;
    case shape_rule::intrinsic_call: set_intrinsic_call_shape(n); break;
    case shape_rule::right_list_none: list_set_shape(r, 0); break;
    case shape_rule::left_list_none: list_set_shape(l, 0); break;
    case shape_rule::scalar_when_none:
      if (n->shape == 0) n->shape = 2;
      break;
    case shape_rule::assignment:
      if (l != nullptr)
        n->shape = l->shape;
      else if (r != nullptr)
        n->shape = r->shape;
      break;
    case shape_rule::reduction:
      // Node and operand fill in each other's missing shape, and an array node makes its operand
      // an array. A scalar node with an array operand leaves both as they are.
      if (r != nullptr) {
        if (n->shape == 0)
          n->shape = r->shape;
        else if (r->shape == 0)
          r->shape = n->shape;
        else if (n->shape == 1)
          r->shape = 1;
      }
      break;
    case shape_rule::right_or_scalar: n->shape = r != nullptr ? r->shape : 2; break;
    case shape_rule::left_or_none: n->shape = l != nullptr ? l->shape : 0; break;
  }
}

void expr_retype_tree_step(expression_node* n) {
  expr_set_type(n);
  if (state.retype_shapes) expr_set_shape(n);
}

void expr_retype_tree(expression_node* tree, bool refresh_symbols, int32_t /*unused*/, bool also_shapes) {
  // Both flags are set before the nil check and stay set after the walk, so later direct calls of
  // expr_set_type, expr_set_shape or expr_retype_tree_step work under the modes of the latest
  // call.
  state.refresh_symbol_types = refresh_symbols;
  state.retype_shapes = also_shapes;
  if (tree == nullptr) return;
  // Post-order without recursion: a node is typed once its right and then its left subtree are.
  struct frame {
    expression_node* node;
    int32_t stage;  // 0: right next, 1: left next, 2: the node itself
  };
  expr_walk_stack<frame> stack;
  stack.push({tree, 0});
  while (!stack.empty()) {
    // This reference must not be used after a push, which may move the stack's storage. That is
    // why the node is copied out and the stage is advanced before each push.
    frame& f = stack.top();
    expression_node* n = f.node;
    if (f.stage == 0) {
      f.stage = 1;
      if (expression_node* r = right_operand(n)) stack.push({r, 0});
    } else if (f.stage == 1) {
      f.stage = 2;
      if (expression_node* l = left_operand(n)) stack.push({l, 0});
    } else {
      stack.pop();
      // Reached once both subtrees are finished: for a sum of a and b the order is b, a, then the
      // sum.
      expr_retype_tree_step(n);
    }
  }
}

int32_t expr_loop_index_type_of_loop(const original_loop_record* loop) {
  // An index type is never below code 14: a default integer type of 12 gives 14, and one of 16
  // stays 16.
  int32_t t = larger(typeoptions.default_integer_type, 14);
  if (loop == nullptr) return t;
  const int32_t index = loop->origloop_index;
  if (index > 0 && index <= sym_count()) {
    const int32_t type = sym_fetch(index)->type;
    // An integer index symbol keeps its type if that is at least 14; an index of any other type,
    // such as a real, gives 14 and not the default integer type.
    t = is_integer(type) ? larger(type, 14) : 14;
  }
  return t;
}

int32_t expr_loop_index_type(const block_record* /*block*/) {
  // The block's link to its original loop is not yet part of the block record; until it is, a
  // block's loop is not known and the default index type applies.
  return expr_loop_index_type_of_loop(nullptr);
}

expression_node* expr_make_loop_placeholder(int32_t op, block_record* loop) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->set_left_block(loop);
  // Set directly because the node is not passed through the rules here. The result is the default
  // integer type raised to at least 14, whichever block is given.
  n->type = expr_loop_index_type(loop);
  n->shape = expr_shape_scalar;
  return n;
}

// Clears the result table as well as the flags, so expr_typing_module_init has to run again before
// further arithmetic typing; until then each pair inside the table gives 0.
void expr_typing_module_reset() { state = expr_typing_state{}; }

}  // namespace lor
