/*
 * Rewrites expression trees so that operands have the type their operator needs, by retyping
 * nodes, narrowing constants or wrapping operands in conversion calls. typecasting_module_init
 * must fill the lookup tables before a conversion is asked for. A tree request runs
 * typecast_begin, a bottom-up walk that applies one rule per node, and typecast_end; the rules
 * hand operand cells to typecast_insert_conversions, which follows the conversion table step by
 * step. Tables, outcome flags and mode live in one static state.
 */
#include "ir/typecasting.hpp"


#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// The tables last until the next initialisation or reset, while failed and changed restart at
// typecast_begin. The two began flags tell typecast_end which helper modules to switch off.
struct typecasting_state {
  bool initialised = false;
  conversion_tables_type tables{};
  bool failed = false;
  bool changed = false;
  int32_t mode = 0;
  bool began_expressions = false;
  bool began_intrinsics = false;
};
typecasting_state state;

bool valid_type(int32_t t) { return t >= 0 && t < type_code_count; }
bool logical_or_integer(int32_t t) { return t >= 6 && t <= 16; }
bool is_integer(int32_t t) { return t >= 11 && t <= 16; }
bool is_complex(int32_t t) { return t >= 20 && t <= 22; }

int32_t& conversion(int32_t source, int32_t target) { return state.tables.conversion_table[source][target]; }

// Getting the generic code back means that no specific form is known; callers compare the result
// with the code they passed.
int32_t specific_entry(int32_t generic, int32_t type) {
  if (generic < 0 || generic >= intrinsic_code_count || !valid_type(type)) return generic;
  return state.tables.specific_table[generic][type];
}

// The operand fields of a node, nil when the operator has no such operand or it is absent.
expr_word* left_field(expression_node* n) {
  return op_has_left(n->type_of_operation) && n->left.is_set() ? n->left_slot() : nullptr;
}
expr_word* right_field(expression_node* n) {
  return op_has_right(n->type_of_operation) && n->right.is_set() ? n->right_slot() : nullptr;
}

void convert_field(expr_word* field, int32_t type) {
  if (field != nullptr) typecast_insert_conversions(*field, type);
}
void convert_field_if_differs(expr_word* field, int32_t type) {
  if (field != nullptr && field->node()->type != type) typecast_insert_conversions(*field, type);
}
void convert_field_unless_integral(expr_word* field, int32_t type) {
  if (field != nullptr && !logical_or_integer(field->node()->type)) typecast_insert_conversions(*field, type);
}

// The value narrowed to the width of an integer type.
int32_t narrow_to(int32_t value, int32_t type) {
  // The low bytes survive and their top bit becomes the sign: at size 1, 300 gives 44 and 200
  // gives -56.
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  switch (type_size(type)) {
    case 1: return static_cast<int32_t>(static_cast<std::int8_t>(static_cast<std::uint8_t>(bits & 0xFFu)));
    case 2: return static_cast<int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFu)));
    default: return value;
  }
}

int32_t argument_count(const expression_node* list) {
  int32_t n = 0;
  for (const expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) ++n;
  return n;
}

void select_specific(expression_node* call) {
  expression_node* list = call->right_node();
  if (list == nullptr) return;
  const int32_t k = call->left_value();
  const int32_t t = call->type;
  const expression_node* first = list->type_of_operation == op_list ? list->left_node() : nullptr;
  int32_t s = 0;
  switch (k) {
    case 6: case 28: case 30: case 140: case 154: case 211: case 307: case 317: case 488: case 549: case 551:
    case 588:
      s = first != nullptr ? specific_entry(k, first->type) : k;
      break;
    case 29: case 31: case 168: case 169: case 174: case 464: case 474: case 520: case 563: case 564: case 638:
      s = specific_entry(k, t);
      typecast_argument_list(list, t, -1);
      break;
    case 57: case 60: case 61: case 69:
      // Logical codes 6..10 pair with integer codes 11..15, so a call of type 9 gets arguments of
      // type 14. The specific form is still looked up under t.
      if (t >= 6 && t <= 10)
        typecast_argument_list(list, t + 5, -1);
      else if (is_integer(t))
        typecast_argument_list(list, t, -1);
      s = specific_entry(k, t);
      break;
    case 95: case 143: case 538: case 662: {
      s = specific_entry(k, t);
      // A single complex argument is left as it is. Otherwise up to two arguments take the real
      // type of the parts: a call of type 21 gets arguments of type 18. Outside 20..22, real is 0
      // and nothing is converted.
      const bool one_complex = argument_count(list) == 1 && first != nullptr && is_complex(first->type);
      if (!one_complex) {
        const int32_t real = t == 20 ? 17 : t == 21 ? 18 : t == 22 ? 19 : 0;
        if (real != 0) typecast_argument_list(list, real, 2);
      }
      break;
    }
    case 272: case 273: case 274: case 289: case 290: case 291: case 330: case 331: case 342: case 343: case 344:
    case 411: case 412: case 413: case 458: case 599:
      s = k;
      break;
    default: s = specific_entry(k, t); break;
  }
  if (s == k) return;
  intrinsic_mark_used(s);
  const int32_t old_code = k;
  const int32_t old_type = call->type;
  call->set_left_value(s);
  expr_set_type(call);
  // The new code is kept only if expr_set_type derives the same type as before; otherwise both
  // fields go back, so the parent never sees another type.
  if (call->type == old_type) {
    state.changed = true;
  } else {
    call->set_left_value(old_code);
    call->type = old_type;
  }
}

// Runs after the operands have had their own rules applied. Conversions go in through the operand
// fields of n, so n itself stays the same node.
void apply_rule(expression_node* n) {
  expr_word* l = left_field(n);
  expr_word* r = right_field(n);
  switch (n->type_of_operation) {
    case op_power:
      if (r == nullptr) break;
      // An exponent outside codes 6 to 16 brings base and exponent to a common type, which the
      // power takes as well. An integer exponent keeps its type and the power takes that of the
      // base; a logical exponent becomes an integer first, 9 turning into 14.
      if (!logical_or_integer(r->node()->type)) {
        const int32_t t = typecast_common_operand_type(n);
        n->type = t;
        convert_field(l, t);
        convert_field(r, t);
      } else {
        if (l != nullptr) n->type = l->node()->type;
        const int32_t rt = r->node()->type;
        if (rt >= 6 && rt <= 10) typecast_insert_conversions(*r, rt + 5);
      }
      break;
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: {
      // Operands are compared in their common type, while the node's own type is left alone. A
      // common type of 0 gives nothing to convert to.
      const int32_t t = typecast_common_operand_type(n);
      if (t != 0) {
        convert_field_if_differs(l, t);
        convert_field_if_differs(r, t);
      }
      break;
    }
    case op_subscript: convert_field_unless_integral(r, typeoptions.size_type); break;
    case op_section: case op_section_upper: case op_range:
      convert_field_unless_integral(l, typeoptions.size_type);
      convert_field_unless_integral(right_field(n), typeoptions.size_type);
      break;
    case op_intrinsic_call: select_specific(n); break;
    case op_complex: {
      const int32_t real = typecast_select_real_type(n->type);
      convert_field_if_differs(l, real);
      convert_field_if_differs(r, real);
      break;
    }
    // Operands of these operators keep their types. They have to be listed, because the default
    // would convert them to the type of the node.
    case op_bit_and: case op_bit_or: case op_bit_xor: case op_complement: case op_bit_eqv: case op_bit_neqv:
    case op_member: case op_substring: case op_call: case op_subroutine_call: case op_list: case op_clause:
    case op_vstart: case op_vstride: case op_vref: case op_array_constructor: case op_function_call:
      break;
    default:
      convert_field(l, n->type);
      convert_field(right_field(n), n->type);
      break;
  }
}

}  // namespace

const conversion_tables_type& conversion_tables() { return state.tables; }

bool typecast_failed() { return state.failed; }
bool typecast_changed() { return state.changed; }
int32_t typecast_mode() { return state.mode; }

int32_t typecast_select_real_type(int32_t type) {
  if (type == type_complex_long_double) return type_long_double;
  if (type == type_complex_double) return type_double;
  return 17;
}

void conversion_register(int32_t source_type, int32_t code) {
  const int32_t r = intrinsic_result_type_sized(code);
  std::uint32_t mask = 0, usage = 0;
  intrinsic_arg_signature(code, 1, mask, usage);
  // The source type is checked before the shift, which keeps the shift count in range. A code that
  // does not accept the source type leaves the table unchanged.
  if (r != 0 && valid_type(r) && valid_type(source_type) && (mask & (std::uint32_t{1} << source_type)) != 0)
    conversion(source_type, r) = code;
}

void specific_register(int32_t generic, int32_t result_type, int32_t specific, int32_t argument_type) {
  const int32_t r = intrinsic_result_type_sized(specific);
  std::uint32_t mask = 0, usage = 0;
  intrinsic_arg_signature(specific, 1, mask, usage);
  if (generic < 0 || generic >= intrinsic_code_count) return;
  // With an argument type the entry is filed under that type, which the specific must accept; with
  // type_none it is filed under the result type, which the specific must deliver. A mismatch
  // registers nothing.
  if (argument_type != type_none) {
    if (valid_type(argument_type) && (mask & (std::uint32_t{1} << argument_type)) != 0 &&
        (result_type == type_none || r == result_type))
      state.tables.specific_table[generic][argument_type] = specific;
  } else if (result_type != type_none && r == result_type && valid_type(result_type)) {
    state.tables.specific_table[generic][result_type] = specific;
  }
}

void typecasting_module_init() {
  state.initialised = true;
  // 1. No conversion known; every generic its own specific.
  for (int32_t i = 0; i < type_code_count; ++i)
    for (int32_t j = 0; j < type_code_count; ++j) conversion(i, j) = intrinsic_none;
  for (int32_t g = 0; g < intrinsic_code_count; ++g)
    for (int32_t t = 0; t < type_code_count; ++t) state.tables.specific_table[g][t] = g;
  // 2. The specific intrinsics.
  specific_register(intrinsic_max, 14, intrinsic_max0, 0);
  specific_register(intrinsic_min, 14, intrinsic_min0, 0);
  // 3. To the 4-byte integer, when that is the default integer.
  if (typeoptions.default_integer_type == 14) {
    // Later steps copy column 14, so it has to be filled before them. With another default integer
    // it stays intrinsic_none here, and the copies record no conversion either.
    conversion(0, 14) = intrinsic_int;
    for (int32_t row = 6; row <= 16; ++row) conversion(row, 14) = intrinsic_int;
    conversion(14, 14) = intrinsic_none;
    for (int32_t row = 17; row <= 22; ++row) conversion_register(row, intrinsic_int);
  }
  // 4. To character.
  for (int32_t row = 11; row <= 16; ++row) conversion(row, 4) = 91;
  // An entry names only the first step. With the 4-byte default integer, a logical 9 going to 4
  // gets INT here, and the next lookup, from 14, finds code 91.
  for (int32_t row : {0, 2, 5, 6, 7, 8, 9, 10, 17, 18, 19, 20, 21, 22}) conversion(row, 4) = conversion(row, 14);
  // 5 to 7. To the reals: the rows without a real conversion of their own go through INT.
  for (int32_t row : {0, 2, 4, 5, 6, 7, 8, 9, 10}) conversion(row, 17) = conversion(row, 14);
  for (int32_t row : {0, 2, 4, 5, 6, 7, 8, 9, 10}) conversion(row, 18) = conversion(row, 14);
  for (int32_t row = 17; row <= 19; ++row) conversion_register(row, intrinsic_dble);
  conversion(18, 18) = intrinsic_none;
  for (int32_t row = 11; row <= 16; ++row) conversion_register(row, intrinsic_dble);
  for (int32_t row = 20; row <= 22; ++row) conversion_register(row, intrinsic_dble);
  for (int32_t row : {0, 2, 4, 5, 6, 7, 8, 9, 10}) conversion(row, 19) = conversion(row, 14);
  // 8. To single complex.
  for (int32_t row = 0; row < type_code_count; ++row) {
    if (row >= 20 && row <= 22)
      conversion_register(row, intrinsic_cmplx);
    else
      conversion(row, 20) = conversion(row, 17);
  }
  // This has to follow the loop, which overwrites row 17 of column 20 with the entry for 17 to 17.
  conversion_register(17, intrinsic_cmplx);
  // 9, 10. To double and quad complex.
  for (int32_t row = 0; row < type_code_count; ++row) {
    // Going to a complex type starts with the same step as going to its real type, so column 21
    // copies column 18 and column 22 copies column 19.
    if (row != 18 && !(row >= 20 && row <= 22)) conversion(row, 21) = conversion(row, 18);
    if (!(row >= 19 && row <= 22)) conversion(row, 22) = conversion(row, 19);
  }
  // 11. Pointers convert as the integer of the pointer size, and to it by a retyping.
  const int32_t pit = typeoptions.pointer_integer_type;
  if (valid_type(pit)) {
    // This comes last because the row of the pointer integer must be complete. The entry for the
    // pointer integer itself is written after the copy, which would overwrite it.
    for (int32_t col = 0; col < type_code_count; ++col) conversion(26, col) = conversion(pit, col);
    conversion(26, pit) = retype_only_code;
  }
}

bool typecasting_initialised() { return state.initialised; }

void typecast_begin(expression_node* expression, bool retype) {
  // Helper modules are started only if they are not running, and that is remembered so that
  // typecast_end leaves the others alone.
  state.began_expressions = !exprutil_initialised();
  if (state.began_expressions) exprutil_module_init();
  state.began_intrinsics = !intrinsicnames_initialised();
  if (state.began_intrinsics) intrinsicnames_module_init();
  state.failed = false;
  state.changed = false;
  if (retype) expr_retype_tree(expression, false, 1, false);
}

void typecast_end(expression_node* /*expression*/) {
  if (state.began_expressions) exprutil_set_initialised(false);
  if (state.began_intrinsics) intrinsicnames_set_initialised(false);
}

void typecast_insert_conversions(expr_word& cell, int32_t target) {
  expression_node* e = cell.node();
  if (e == nullptr) return;
  // For an integer target, a use of a symbol with a known value first becomes a constant in place,
  // even if the types already agree. The constant can then be retyped without a call.
  if (is_integer(target)) {
    if (e->type_of_operation == op_ref_use) {
      const int32_t s = e->right_value();
      if (s >= 1 && s <= sym_count()) {
        const symbol_record* r = sym_fetch(s);
        if ((r->flags & flag_value_known) != 0) {
          e->type_of_operation = op_constant;
          e->set_left_value(r->value);
        }
      }
    }
    // The constant is rewritten directly: 300 going to a 1-byte integer becomes 44. No call is
    // made, so changed is not set.
    if (e->type_of_operation == op_constant && e->type != target) {
      e->type = target;
      e->set_left_value(narrow_to(e->left_value(), target));
    }
  }
  // Bounds the chain in case the table leads round in circles. Three steps may succeed; a fourth
  // counts as a failure even if it reaches the target.
  int32_t budget = 4;
  bool fail = false;
  while (e->type != target && !fail) {
    --budget;
    if (budget == 0) fail = true;  // this step is still made
    if (target == 0) break;
    // An address takes on the target type in place, before the table is consulted.
    if (e->type == type_address) {
      e->type = target;
      break;
    }
    const int32_t c = valid_type(e->type) && valid_type(target) ? conversion(e->type, target) : intrinsic_none;
    if (c == retype_only_code) {
      e->type = target;
      break;
    }
    if (c == intrinsic_none) {
      fail = true;
      break;
    }
    state.changed = true;
    const int32_t type = e->type;
    const int32_t shape = e->shape;
    // The expression goes into an argument cell bearing its type, and the call goes round that.
    // Writing the call back at each step keeps the cell on the outermost conversion, even when a
    // later step fails.
    expression_node* cell72 = expr_make_op(e, op_list, nullptr);
    cell72->type = type;
    expression_node* call = expr_make_call(c, cell72, true);
    call->shape = shape;
    cell.set_node(call);
    e = call;
  }
  state.failed = state.failed || fail;
}

void typecast_operand(expr_word& cell, int32_t target_type, std::uint8_t& changed, std::uint8_t& failed,
                      int32_t mode) {
  changed = 0;
  failed = 0;
  state.mode = mode;
  if (!cell.is_set()) return;
  expression_node* e = cell.node();
  typecast_begin(e, false);
  typecast_insert_conversions(cell, target_type);
  failed = state.failed ? 1 : 0;
  changed = state.changed ? 1 : 0;
  typecast_end(e);
}

void typecast_operand(expression_node*& cell, int32_t target_type, std::uint8_t& changed, std::uint8_t& failed,
                      int32_t mode) {
  expr_word w;
  w.set_node(cell);
  typecast_operand(w, target_type, changed, failed, mode);
  // The conversion may have put a new node into the wrapper, so the caller's pointer is updated
  // from it.
  cell = w.node();
}

int32_t typecast_common_operand_type(expression_node* node) {
  expr_word* l = left_field(node);
  expr_word* r = right_field(node);
  if (l != nullptr) {
    if (r == nullptr) return l->node()->type;
    // A scratch subtraction lets the ordinary typing rules decide, so no promotion table is needed
    // here. It is freed once its type has been read.
    expression_node* scratch = expr_make_op(l->node(), op_subtract, r->node());
    const int32_t t = scratch->type;
    expr_free_node(scratch);
    return t;
  }
  return r != nullptr ? r->node()->type : 0;
}

void typecast_argument_list(expression_node* first_cell, int32_t type, int32_t count) {
  int32_t done = 0;
  for (expression_node* c = first_cell; c != nullptr && (count < 0 || done < count); c = c->right_node(), ++done) {
    // The type of a cell stands for that of its argument, so a matching cell is skipped together
    // with its argument.
    if (c->type == type) continue;
    c->type = type;
    if (c->left.is_set()) {
      std::uint8_t changed = 0, failed = 0;
      typecast_operand(*c->left_slot(), type, changed, failed, state.mode);
    }
  }
}

void typecast_tree_walk(expression_node* node) {
  if (node == nullptr) return;
  // Post-order without recursion: the left operand, then the right one, then the node's rule.
  struct frame {
    expression_node* node;
    int32_t stage;
  };
  expr_walk_stack<frame> stack;
  stack.push({node, 0});
  while (!stack.empty()) {
    // The stage moves on before a child is pushed, so the frame resumes with its next part when it
    // is on top again. For a - b the rules run for a, for b and then for the subtraction.
    frame& f = stack.top();
    expression_node* n = f.node;
    if (f.stage == 0) {
      f.stage = 1;
      if (expr_word* l = left_field(n)) stack.push({l->node(), 0});
    } else if (f.stage == 1) {
      f.stage = 2;
      if (expr_word* r = right_field(n)) stack.push({r->node(), 0});
    } else {
      stack.pop();
      apply_rule(n);
    }
  }
}

void typecast_tree(expr_word& cell, bool retype, std::uint8_t& changed, std::uint8_t& failed, int32_t mode) {
  changed = 0;
  failed = 0;
  state.mode = mode;
  if (!cell.is_set()) return;
  expression_node* e = cell.node();
  typecast_begin(e, retype);
  typecast_tree_walk(e);
  failed = state.failed ? 1 : 0;
  changed = state.changed ? 1 : 0;
  typecast_end(e);
}

void typecast_tree(expression_node*& cell, bool retype, std::uint8_t& changed, std::uint8_t& failed, int32_t mode) {
  expr_word w;
  w.set_node(cell);
  typecast_tree(w, retype, changed, failed, mode);
  cell = w.node();
}

bool typecast_select_specific(expression_node* call, int32_t type) {
  if (call == nullptr || call->type_of_operation != op_intrinsic_call)
    expr_internal_error("not an intrinsic function call ");
  const int32_t code = call->left_value();
  const int32_t s = specific_entry(code, type);
  // The caller vouches for the type: it is stored as given, without being derived again as in
  // select_specific.
  if (s == code || s == 0) return false;
  call->set_left_value(s);
  call->type = type;
  return true;
}

// This clears the tables too, so typecasting_module_init has to run again before the next
// conversion.
void typecasting_module_reset() { state = typecasting_state{}; }

}  // namespace lor
