/*
 * Answers questions about C types held as chains of nodes, outermost first: whether two types
 * agree, their size and alignment, the IR type that stands for them, and the type of an
 * expression. Expression typing goes down first operands in a loop, stacks the generic operators
 * and combines types on the way back. Its results may be shared nodes, so code that alters a type
 * must copy it first. One static state holds the standard nodes, the structure pairs under
 * comparison and the alignment depth, which bound the recursion through members.
 */
#include "c_types/ctypeutil.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ir/intrinsic_table.hpp"
#include "c_types/ctype_conversions.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// Sizes the table by its last enumerator, so a new standard kind has to come before
// ctstd_long_double or this count must change with it.
constexpr int32_t standard_count = ctstd_long_double + 1;
// Structure pairs under comparison at once; deeper nesting compares as "not similar".
constexpr int32_t pair_stack_limit = 64;
// Nested structures followed by the alignment at most.
constexpr int32_t alignment_depth_limit = 64;

// One entry of the stack of comparisons now running. The flag keeps the two kinds of comparison
// apart, because they ask different questions and may give different answers for the same tags.
struct tag_pair {
  int32_t a;
  int32_t b;
  bool members;  // ctype_members_equal, else ctype_similar_structs
};

// The state shared by the whole module. The pair and depth counters are back at zero whenever no
// comparison or alignment query is running, since each entry is undone on the way out.
struct ctypeutil_state {
  bool initialised = false;
  c_type_node standard[standard_count];
  tag_pair pairs[pair_stack_limit] = {};
  int32_t pair_count = 0;
  int32_t alignment_depth = 0;
};
ctypeutil_state state;

void build_standard_nodes() {
  // Every node is cleared first, so a second call also removes anything left in the nodes from
  // earlier use.
  for (c_type_node& n : state.standard) n = c_type_node{};
  auto set = [](c_standard_kind k, std::uint32_t kind) { state.standard[k].kind = kind; };
  set(ctstd_void, ctype_void);
  set(ctstd_generic_pointer, ctype_pointer);
  set(ctstd_unsigned_long, ctype_long);
  state.standard[ctstd_unsigned_long].qualifiers = ctype_qualifier_unsigned;
  set(ctstd_char, ctype_char);
  set(ctstd_short, ctype_short);
  set(ctstd_int, ctype_int);
  set(ctstd_long, ctype_long);
  set(ctstd_long_long, ctype_long_long);
  set(ctstd_float, ctype_float);
  set(ctstd_double, ctype_double);
  set(ctstd_long_double, ctype_long);
  // Long double is held as two nodes, a long over a double. Code that looks only at the first node
  // sees a plain long, which is why kind_of and plain_size look at the next node too.
  state.standard[ctstd_long_double].next = &state.standard[ctstd_double];
  state.initialised = true;
}

c_type_node* std_node(c_standard_kind kind) {
  // Building on first use lets callers ask for a node before the module's init has run. The answer
  // points into the static table, so all users of a kind share one node and must not alter it.
  if (!state.initialised) build_standard_nodes();
  return &state.standard[kind];
}

// The kind of a type, the two-node specifier forms folded: long long (a long over a long), long
// double (a long over a double).
int32_t kind_of(const c_type_node* t) {
  // The -1 matches no kind, and ctype_kind_to_ir_type turns it into 0.
  if (t == nullptr) return -1;
  if (t->kind == ctype_long && t->next != nullptr) {
    if (t->next->kind == ctype_long) return ctype_long_long;
    if (t->next->kind == ctype_double) return ctype_long_double;
  }
  return static_cast<int32_t>(t->kind);
}

// Symbol numbers start at 1, so 0 serves as "no symbol" and fails here along with negative or too
// large numbers.
bool valid_symbol(int32_t symbol) { return symbol >= 1 && symbol <= sym_count(); }

// A type that carries neither mark answers false both here and in is_signed; the char comparison
// depends on telling that third case apart.
bool is_unsigned(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0; }
bool is_signed(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_signed) != 0; }
bool is_kind(const c_type_node* t, std::uint32_t kind) { return t != nullptr && t->kind == kind; }
bool is_pointer_or_array(const c_type_node* t) {
  return t != nullptr && (t->kind == ctype_pointer || t->kind == ctype_array);
}

// The members of a tag symbol: first field `dims`, chained by `next_sym`, ending after `last_sym`.
// The walk is bounded by the symbol count, so a broken chain cannot loop.
class member_walk {
 public:
  explicit member_walk(int32_t tag) {
    // An unusable tag leaves the walk empty: current() is then 0 from the start and the loops over
    // it do nothing.
    if (valid_symbol(tag)) {
      const symbol_record* r = sym_fetch(tag);
      current_ = r->dims;
      last_ = r->last_sym;
    }
    if (!valid_symbol(current_)) current_ = 0;
  }
  int32_t current() const { return current_; }
  void advance() {
    if (current_ == 0) return;
    // The last member is recognised before stepping, so it is still visited and its own next_sym,
    // which may lead to an unrelated symbol, is not followed. The step count ends a chain that
    // misses last_ and runs in a circle.
    if (current_ == last_ || ++steps_ > sym_count()) {
      current_ = 0;
      return;
    }
    const int32_t next = sym_fetch(current_)->next_sym;
    current_ = valid_symbol(next) ? next : 0;
  }

 private:
  int32_t current_ = 0;
  int32_t last_ = 0;
  int32_t steps_ = 0;
};

// Guards the comparisons of structure pairs that can come back to the same pair through pointer
// members: a pair already under comparison is taken as equal.
class pair_guard {
 public:
  pair_guard(int32_t a, int32_t b, bool members) {
    for (int32_t k = 0; k < state.pair_count; ++k) {
      const tag_pair& p = state.pairs[k];
      // The order of the two tags does not matter, so A against B also matches a running B against
      // A.
      if (p.members == members && ((p.a == a && p.b == b) || (p.a == b && p.b == a))) {
        status_ = in_progress;
        return;
      }
    }
    if (state.pair_count >= pair_stack_limit) {
      status_ = too_deep;
      return;
    }
    // The entry goes on only when the pair is new and there is room; the other two outcomes leave
    // the stack untouched.
    state.pairs[state.pair_count++] = tag_pair{a, b, members};
    status_ = entered;
  }
  ~pair_guard() {
    // Only a guard that pushed an entry takes one off. Guards are locals of nested calls and end
    // in reverse order, so lowering the count removes this guard's own pair.
    if (status_ == entered) --state.pair_count;
  }
  pair_guard(const pair_guard&) = delete;
  pair_guard& operator=(const pair_guard&) = delete;
  bool in_progress_already() const { return status_ == in_progress; }
  bool too_deep_to_compare() const { return status_ == too_deep; }

 private:
  enum { entered, in_progress, too_deep } status_ = entered;
};

bool member_names_equal(int32_t a, int32_t b) {
  // At least one character is reserved, so the name buffers are never of zero size.
  const int32_t size = std::max(sym_name_buffer_length(), int32_t{1});
  std::string na(static_cast<std::size_t>(size), ' ');
  std::string nb(static_cast<std::size_t>(size), ' ');
  int32_t la = 0, lb = 0;
  sym_name(a, na.data(), size, la);
  sym_name(b, nb.data(), size, lb);
  return str_compare(rel_equal, na.data(), la, nb.data(), lb);
}

int64_t tag_size(int32_t tag) {
  // Returns -1 for a tag that is out of range or not a structure symbol, which keeps "no size
  // known" apart from a true size of 0.
  if (!valid_symbol(tag)) return -1;
  const symbol_record* r = sym_fetch(tag);
  return r->symbol_class == sym_class_structure ? sym_structure_size(r) : -1;
}

int64_t saturating_product(int64_t count, int64_t element) {
  int64_t product = 0;
  // A product too large for 64 bits becomes the largest int64_t instead of wrapping: a count of
  // 2^62 with 4-byte elements would need 2^64, so the maximum is returned and the type still
  // counts as huge.
  if (__builtin_mul_overflow(count, element, &product)) return std::numeric_limits<int64_t>::max();
  return product;
}

// The size of the kinds whose size is the same as their alignment.
int64_t plain_size(const c_type_node* chain, const char* routine) {
  const switch_block_type& sw = switch_block;
  const c_type_node* next = chain->next;
  switch (chain->kind) {
    case ctype_char: return sw.c_char_size;
    case ctype_short: return sw.c_short_size;
    // Specifier pairs that have not been folded into one node are measured by looking one node
    // ahead: an int over a short has the size of a short, a long over a double that of a long
    // double.
    case ctype_int: return is_kind(next, ctype_short) ? sw.c_short_size : sw.c_int_size;
    case ctype_long:
      if (is_kind(next, ctype_float)) return sw.c_double_size;
      if (is_kind(next, ctype_double)) return sw.c_long_double_size;
      return sw.c_long_size;
    case ctype_long_long: return sw.c_long_long_size;
    case ctype_float: return is_kind(next, ctype_long) ? sw.c_double_size : sw.c_float_size;
    case ctype_double: return is_kind(next, ctype_long) ? sw.c_long_double_size : sw.c_double_size;
    case ctype_long_double: return sw.c_long_double_size;
    case ctype_void: return sw.c_void_size;
    case ctype_enum: return sw.c_enum_size;
    case ctype_function: return sw.c_function_size;
    case ctype_pointer: return sw.c_pointer_size;
    // Bit-fields, arrays, structs and unions are dealt with by both callers before they get here,
    // so only a kind outside the list reaches this report.
    default: rt_report_missing_return(routine);
  }
}

// --- Expression types. ---

bool promotes_single_operand(int32_t op) {
  switch (op) {
    case op_unary_plus: case op_negate: case op_add: case op_subtract: case op_multiply: case op_divide: case op_mod:
    case op_complement: case op_colon: return true;
    default: return false;
  }
}

bool is_integer_result(const c_type_node* t) {
  return t != nullptr && (t->kind <= ctype_long_long || t->kind == ctype_enum);
}

// The type of a binary operator of the generic rule from its operands' types.
c_type_node* binary_type(int32_t op, c_type_node* left, c_type_node* right) {
  const bool lp = is_pointer_or_array(left);
  const bool rp = is_pointer_or_array(right);
  if (lp || rp) {
    // Only pointer minus pointer gives an integer type. Otherwise the pointer side gives the
    // result, so both p + 1 and 1 + p have the type of p; an array operand is returned as the
    // array it is, not as a pointer.
    if (op == op_subtract && lp && rp) return ctype_ptrdiff_type();
    return lp ? left : right;
  }
  c_type_node* result = ctype_usual_binary_conversions(left, right);
  // Only a signed integer result can still need to become unsigned; floating, already unsigned and
  // missing results are final.
  if (result == nullptr || is_unsigned(result) || !is_integer_result(result)) return result;
  if (!is_unsigned(left) && !is_unsigned(right)) return result;
  // With value-preserving arithmetic, a signed result stands unless both operands have the same
  // kind of at least int: unsigned char + int stays int. Without it, any unsigned operand makes
  // the result unsigned, so the same sum becomes unsigned int.
  if (switch_block.value_preserving_arithmetic != 0 &&
      !(left != nullptr && right != nullptr && left->kind == right->kind && left->kind >= ctype_int))
    return result;
  // The result may be an operand's own node or a standard one, so the sign change is made on a
  // copy.
  c_type_node* copy = ctype_new_node(false);
  *copy = *result;
  copy->qualifiers = (copy->qualifiers & ~ctype_qualifier_signed) | ctype_qualifier_unsigned;
  return copy;
}

c_type_node* expression_type(const expression_node* expr);

// Starts a fresh descent for one operand, so native recursion deepens with nested right operands
// and not with long chains of left ones.
c_type_node* operand_type(const expression_node* e, bool left) {
  return expression_type(left ? e->left_node() : e->right_node());
}

c_type_node* intrinsic_call_type(const expression_node* e) {
  const int32_t code = e->left_value();
  if (code == intrinsic_alignof) return std_node(ctstd_int);
  // These codes take the type of their first argument, or int when there is none. The list has to
  // be opened by hand here, because expression_type gives a list the type of its last element.
  if (code >= 495 && code <= 509) {
    const expression_node* list = e->right_node();
    if (list == nullptr) return std_node(ctstd_int);
    if (list->type_of_operation == op_list) return expression_type(list->left_node());
    return expression_type(list);
  }
  // For the other intrinsics the argument side decides; when it is a list, that means its last
  // argument.
  return operand_type(e, false);
}

// Juxtaposed string literals ("ab" "cd") are one array: the elements of every literal but their
// terminators, and one terminator, of the first literal's element type. Without literal arrays
// underneath, the first operand's type stands.
c_type_node* concatenation_type(const expression_node* e) {
  // An explicit stack replaces recursion, so a long run of joined literals does not deepen the
  // call stack.
  expr_walk_stack<const expression_node*> pending;
  pending.push(e);
  int64_t elements = 0;
  c_type_node* element = nullptr;
  c_type_node* first = nullptr;
  bool literals = true;
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_concat) {
      // Right first, so that the leftmost literal comes off the stack first.
      pending.push(n->right_node());
      pending.push(n->left_node());
      continue;
    }
    c_type_node* t = expression_type(n);
    // The leftmost operand's type is kept as the answer for the case where some operand turns out
    // not to be a counted array.
    if (first == nullptr) first = t;
    // An array count below 1 has no terminator to take off, so it rules out the joined array just
    // as a non-array operand does.
    if (t == nullptr || t->kind != ctype_array || t->tag_or_count < 1) {
      literals = false;
      continue;
    }
    if (element == nullptr) element = t->next;
    // Each literal gives its count less the terminator, and one terminator is added at the end:
    // "ab" "cd" is 3 - 1 plus 3 - 1, then + 1, an array of 5.
    elements += t->tag_or_count - 1;
  }
  if (!literals || element == nullptr) return first;
  c_type_node* array = ctype_new_node(false);
  array->kind = ctype_array;
  array->tag_or_count = elements + 1;
  array->next = element;
  return array;
}

// __builtin_va_arg (ap, T) has the type it names, that of its second operand (a cast of nothing
// to T), not the builtin's declared result: a structure taken so initialises a structure whole.
c_type_node* va_arg_type(const expression_node* e) {
  const expression_node* callee = e->left_node();
  // Only a direct reference to a symbol has a name to compare; a call through any other expression
  // returns nullptr here, and the caller goes on with the ordinary call rule.
  if (callee == nullptr || !op_is_reference(callee->type_of_operation)) return nullptr;
  char name[24];
  int32_t length = 0;
  sym_name(callee->right_value(), name, static_cast<int32_t>(sizeof name), length);
  if (std::string_view(name, static_cast<std::size_t>(length)) != "__builtin_va_arg") return nullptr;
  const expression_node* args = e->right_node();
  // Arguments form a list whose left side is an element and whose right side is the rest. The
  // second argument is therefore the right side itself, or the left side of a further list found
  // there.
  const expression_node* second = args != nullptr && args->type_of_operation == op_list ? args->right_node() : nullptr;
  const expression_node* type = second != nullptr && second->type_of_operation == op_list ? second->left_node() : second;
  if (type == nullptr || type->type_of_operation != op_cast) return nullptr;
  return ctype_of_expression_shared(type);
}

// The type of every operator but the generic ones; `handled` false for those.
c_type_node* special_type(const expression_node* e, bool& handled) {
  // A null result with `handled` true is a final answer of "no type"; it ends the descent just as
  // a found type does.
  handled = true;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_cast: return e->left_ctype();
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list:
      return ctype_of_symbol(e->right_value(), true);
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or:
    case op_xor:
      return std_node(ctstd_int);
    case op_deref: {
      c_type_node* t = operand_type(e, false);
      // Dereferencing a function gives the function again, as in C, where *f and f call the same
      // thing; anything else yields the next node in its chain.
      return t != nullptr && t->kind != ctype_function ? t->next : t;
    }
    case op_address: {
      // The generic pointer is copied before its next is set; writing to the standard node itself
      // would change it for all its users. An operand without a type gives a pointer to void.
      c_type_node* p = ctype_new_node(false);
      *p = *std_node(ctstd_generic_pointer);
      c_type_node* target = operand_type(e, false);
      p->next = target != nullptr ? target : std_node(ctstd_void);
      return p;
    }
    case op_subscript: {
      c_type_node* t = operand_type(e, true);
      return t != nullptr ? t->next : nullptr;
    }
    case op_call:
    case op_function_call: {
      if (c_type_node* named = va_arg_type(e)) return named;
      c_type_node* t = operand_type(e, true);
      // A call through a pointer to a function has that function's result type.
      if (t != nullptr && t->kind == ctype_pointer && is_kind(t->next, ctype_function)) t = t->next;
      // A callee whose type is missing or is not a function counts as returning int, like an
      // undeclared function in older C.
      return t != nullptr && t->kind == ctype_function ? t->next : std_node(ctstd_int);
    }
    case op_intrinsic_call: return intrinsic_call_type(e);
    case op_concat: return concatenation_type(e);
    case op_placeholder: return e->left_ctype();
    case op_tripcount: case op_loop_index: case op_raw_tripcount: return std_node(ctstd_long);
    case op_constant:
      // A constant's own C type comes first; the IR type is the fallback and can only lead to a
      // standard node.
      if (c_type_node* t = e->constant_ctype()) return t;
      return ctype_standard_for_ir_type(e->type);
    case op_constant_leaf: case op_typed_literal: return ctype_standard_for_ir_type(e->type);
    default: handled = false; return nullptr;
  }
}

c_type_node* expression_type(const expression_node* expr) {
  // The generic operators on the way down a chain of first operands; their results are made on
  // the way back, so a left-deep sum of any length is typed in a loop.
  expr_walk_stack<const expression_node*> pending;
  c_type_node* t = nullptr;
  const expression_node* e = expr;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op == op_member || op == op_paren) {
      // A member access has the type of the member and a parenthesised expression that of its
      // content, both on the right, so these operators add nothing to the stack.
      e = e->right_node();
      continue;
    }
    if (op == op_list) {
      // A list has the type of its last element, as the comma operator does, so the descent goes
      // right and uses the left only when there is nothing more.
      e = e->right_node() != nullptr ? e->right_node() : e->left_node();
      continue;
    }
    bool handled = false;
    t = special_type(e, handled);
    // The first operator with a type rule of its own ends the descent; its type is the start value
    // for the operators stacked above it.
    if (handled) break;
    const bool has_left = op_has_left(op);
    const bool has_right = op_has_right(op);
    if (!has_left && !has_right) break;  // no operand: no type
    pending.push(e);
    // Only the first operand is followed here. The second is typed on the way back, when the type
    // of the first is known.
    e = has_left ? e->left_node() : e->right_node();
  }
  // For (a + b) + c the stack holds the outer sum under the inner one. The loop starts with the
  // type of a, combines it with b at the inner sum and then combines that result with c at the
  // outer one.
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    const int32_t op = n->type_of_operation;
    if (op_has_left(op) && op_has_right(op)) {
      t = binary_type(op, t, operand_type(n, false));
    } else if (promotes_single_operand(op)) {
      t = ctype_promote_arith(t);
    }
  }
  return t;
}

// --- Text form. ---

void put(const char* text) {
  unit_write_string(unit_output, text, static_cast<int32_t>(std::strlen(text)), 0);
}
void put_number(int64_t value) {
  // The longest 64-bit value, the most negative one, takes 20 characters and a terminator, so 32
  // bytes are enough.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  put(buffer);
}

void print_chain(const c_type_node* chain, int32_t depth) {
  // The index is the bit number within the qualifiers, so the order of the names must follow the
  // order of the bits, and 16 names match the 16-bit mask used below.
  static constexpr const char* qualifier_names[16] = {"c", "v", "s", "u", "r", "st", "e", "gd",
                                                      "gr", "gv", "n", "ro", "a", "vs", "vu", "re"};
  // Nodes print from the outside in and the text ends with a full stop, so an unqualified pointer
  // to int reads "pointer to int .".
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    if (n->typedef_symbol != 0) {
      put("( td sym ");
      put_number(n->typedef_symbol);
      put(") ");
    }
    // The field handle_or_psect serves two purposes; the flags tell which one applies, so it has
    // to be read under the matching flag only.
    if ((n->node_flags & ctype_flag_psect) != 0) {
      put("{ psect sym ");
      put_number(n->handle_or_psect);
      put(" } ");
    }
    if ((n->qualifiers & 0xFFFFu) != 0) {
      put("(");
      bool first = true;
      for (int32_t bit = 0; bit < 16; ++bit) {
        if ((n->qualifiers & (1u << bit)) == 0) continue;
        if (!first) put(",");
        put(qualifier_names[bit]);
        first = false;
      }
      put(") ");
    }
    switch (n->kind) {
      case ctype_char: put("char "); break;
      case ctype_short: put("short "); break;
      case ctype_int: put("int "); break;
      case ctype_long: put("long "); break;
      case ctype_long_long: put("long long "); break;
      case ctype_float: put("float "); break;
      case ctype_double: put("double "); break;
      case ctype_long_double: put("long double "); break;
      case ctype_bit_field:
        put("bit field(");
        put_number(n->tag_or_count);
        put(") of ");
        break;
      case ctype_void: put("void "); break;
      case ctype_struct:
      case ctype_union:
      case ctype_enum:
        put(n->kind == ctype_struct ? "struct<" : n->kind == ctype_union ? "union<" : "enum<");
        put_number(n->tag_or_count);
        put("> ");
        if ((n->node_flags & ctype_flag_tag_only) == 0) put("{...} ");
        break;
      case ctype_array:
        put("array[");
        put_number(n->tag_or_count);
        put("] of ");
        break;
      case ctype_function:
        put("function");
        // A handle takes precedence over a prototype: when both flags are set, only the handle is
        // printed.
        if ((n->node_flags & ctype_flag_handle) != 0) {
          put("( handle ");
          put_number(n->handle_or_psect);
          put(") ");
        } else if ((n->node_flags & ctype_flag_prototype) != 0) {
          put("(");
          for (const c_type_node* p = n->params; p != nullptr; p = p->next) {
            if (p != n->params) put(", ");
            // Parameter types print recursively, and the depth limit of 16 stops a type that leads
            // back to itself through its parameters. Deeper parameters leave only their commas.
            if (depth < 16) print_chain(p->parameter_type, depth + 1);
          }
          put(")");
        }
        put(" returning ");
        break;
      case ctype_pointer: put("pointer to "); break;
      default:
        put("kind ");
        put_number(n->kind);
        put(" ");
        break;
    }
  }
  put(".");
}

}  // namespace

// --- Standard nodes. ---

c_type_node* ctype_standard_node(c_standard_kind kind) {
  // A kind outside the table falls back to void, so the index stays within the array. Like every
  // standard node, the result is shared and must be copied before it is changed.
  if (kind < ctstd_void || kind > ctstd_long_double) return std_node(ctstd_void);
  return std_node(kind);
}

int32_t ctype_integer_kind_for_ir_type(int32_t ir_type) {
  if (ir_type == type_long_long) return ctype_long_long;
  // Anything but a logical or a code from char to long answers -1, "not an integer". Long long has
  // been answered before this, so it keeps its own kind even where long has the same size.
  if (ir_type != type_logical && (ir_type < type_char || ir_type > type_long)) return -1;
  const switch_block_type& sw = switch_block;
  // The kind is chosen by the width of the code and not by its name. Where int has 4 bytes and
  // long 8, a code of 8 bytes gives long, because long is tried before long long.
  const int32_t size = type_size(ir_type);
  // Of two kinds of one size the plain one: int before short, long before long long.
  const struct {
    int32_t kind;
    int32_t size;
  } order[] = {{ctype_int, sw.c_int_size},   {ctype_long, sw.c_long_size}, {ctype_short, sw.c_short_size},
               {ctype_char, sw.c_char_size}, {ctype_long_long, sw.c_long_long_size}};
  for (const auto& o : order)
    if (o.size == size) return o.kind;
  // No kind of that size: the codes' own kinds.
  switch (ir_type) {
    case type_char: return ctype_char;
    case type_short: return sw.c_short_size == sw.c_int_size ? ctype_int : ctype_short;
    case type_int: return ctype_int;
    case type_long: return sw.c_long_long_size == sw.c_long_size ? ctype_long : ctype_long_long;
    default: return ctype_long;
  }
}

// Integer codes go through the search by size first; its -1 for other codes falls through to the
// floating types. A code in neither group, such as a structure, gets void.
c_type_node* ctype_standard_for_ir_type(int32_t ir_type) {
  switch (ctype_integer_kind_for_ir_type(ir_type)) {
    case ctype_char: return std_node(ctstd_char);
    case ctype_short: return std_node(ctstd_short);
    case ctype_int: return std_node(ctstd_int);
    case ctype_long: return std_node(ctstd_long);
    case ctype_long_long: return std_node(ctstd_long_long);
    default: break;
  }
  switch (ir_type) {
    case type_float: return std_node(ctstd_float);
    case type_double: return std_node(ctstd_double);
    case type_long_double: return std_node(ctstd_long_double);
    default: return std_node(ctstd_void);
  }
}

// Sets the nodes and clears both counters, so a run starts clean even if the one before it stopped
// within a comparison.
void ctypeutil_module_init() {
  build_standard_nodes();
  state.pair_count = 0;
  state.alignment_depth = 0;
}

// Clears the nodes and marks them as not built, so the next request builds them again. They keep
// their addresses, and a pointer taken earlier then refers to the rebuilt node.
void ctypeutil_module_reset() { state = ctypeutil_state{}; }

// --- Comparisons. ---

bool ctype_types_compatible(const c_type_node* a, const c_type_node* b, bool convert) {
  // A missing type is compatible with everything, so the lack of type information does not count
  // as a mismatch.
  if (a == nullptr || b == nullptr || a == b) return true;
  if (a->kind == b->kind) {
    switch (a->kind) {
      case ctype_char:
        // Plain char carries neither mark. Where it is unsigned, it must match unsigned char, so
        // only the signed mark separates two types; where it is signed, only the unsigned mark
        // does.
        if (switch_block.plain_char_unsigned != 0 ? is_signed(a) == is_signed(b) : is_unsigned(a) == is_unsigned(b))
          return true;
        break;
      case ctype_short:
      case ctype_int:
      case ctype_long:
      case ctype_long_long:
      case ctype_float:
      case ctype_double:
      case ctype_long_double:
        if (is_unsigned(a) == is_unsigned(b)) return true;
        break;
      // Two bit-fields are left to the rules at the end: compatible when conversion is allowed,
      // otherwise not.
      case ctype_bit_field: break;
      case ctype_struct:
      case ctype_union:
      case ctype_enum:
        if (a->tag_or_count == b->tag_or_count) return true;
        // Different tags can still match when equal-size structures count as similar. Enums are
        // excluded, as they have no members or size to compare this way.
        return switch_block.equal_size_structs_similar != 0 && a->kind != ctype_enum &&
               ctype_similar_structs(a->tag_or_count, b->tag_or_count);
      case ctype_array:
        // A count of 0 stands for an array of unstated length and matches any count, so int[]
        // agrees with int[10], while int[5] does not.
        if (a->tag_or_count == b->tag_or_count || a->tag_or_count == 0 || b->tag_or_count == 0)
          return ctype_types_compatible(a->next, b->next, convert);
        return false;
      // Functions are compared by their result types alone; the parameter lists are not looked at.
      case ctype_function: return ctype_types_compatible(a->next, b->next, convert);
      case ctype_pointer:
        // This switch lets pointers to structs with different tags match when the structs are
        // similar. If they are not, the ordinary comparison of the pointees still decides.
        if (switch_block.similar_struct_pointers_compatible != 0 && is_kind(a->next, ctype_struct) &&
            is_kind(b->next, ctype_struct) && a->next->tag_or_count != b->next->tag_or_count &&
            ctype_similar_structs(a->next->tag_or_count, b->next->tag_or_count))
          return true;
        return ctype_pointees_compatible(a->next, b->next);
      default: return true;
    }
  } else {
    const bool a_pointer = a->kind == ctype_pointer, b_pointer = b->kind == ctype_pointer;
    if ((a->kind == ctype_array && b_pointer) || (a_pointer && b->kind == ctype_array))
      return ctype_pointees_compatible(a->next, b->next);
    // A function against a pointer is compared with what the pointer points to: void accepts any
    // function, and a pointer to a function needs a compatible result type, found two nodes down.
    if (a->kind == ctype_function && b_pointer) {
      if (is_kind(b->next, ctype_void)) return true;
      if (is_kind(b->next, ctype_function)) return ctype_types_compatible(a->next, b->next->next, convert);
    }
    if (a_pointer && b->kind == ctype_function) {
      if (is_kind(a->next, ctype_void)) return true;
      if (is_kind(a->next, ctype_function)) return ctype_types_compatible(a->next->next, b->next, convert);
    }
  }
  const auto arithmetic = [](std::uint32_t k) { return k <= ctype_bit_field || k == ctype_enum; };
  // Reached by types that did not match exactly. With conversion allowed, any two arithmetic types
  // agree, such as int and double; a pointer or struct against an arithmetic type does not.
  if (convert) return arithmetic(a->kind) && arithmetic(b->kind);
  // Without conversion, an enum still matches an int that is not unsigned, in either order.
  if (a->kind == ctype_int && b->kind == ctype_enum) return !is_unsigned(a);
  if (a->kind == ctype_enum && b->kind == ctype_int) return !is_unsigned(b);
  return false;
}

bool ctype_pointees_compatible(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr || a->kind == ctype_void || b->kind == ctype_void) return true;
  // Conversion is switched off for what pointers point to: an int may convert to a double, but a
  // pointer to int is not a pointer to double.
  return ctype_types_compatible(a, b, false);
}

bool ctype_similar_structs(int32_t tag_a, int32_t tag_b) {
  if (!valid_symbol(tag_a) || !valid_symbol(tag_b)) return false;
  if (sym_fetch(tag_a)->rank != sym_fetch(tag_b)->rank) return false;
  // With the equal-size switch on, agreement of the two ranks is enough and no member is visited.
  if (switch_block.equal_size_structs_similar != 0 || tag_a == tag_b) return true;
  // The pair stays on the stack until this function returns, which covers the whole member loop. A
  // struct holding a pointer to its own type comes back here for the same pair and is answered at
  // once.
  const pair_guard guard(tag_a, tag_b, false);
  if (guard.in_progress_already()) return true;
  if (guard.too_deep_to_compare()) return false;
  member_walk ma(tag_a), mb(tag_b);
  for (; ma.current() != 0 && mb.current() != 0; ma.advance(), mb.advance()) {
    if (!member_names_equal(ma.current(), mb.current())) return false;
    if (!ctype_types_compatible(ctype_of_symbol(ma.current(), true), ctype_of_symbol(mb.current(), true), false))
      return false;
  }
  // Both walks must have run out together; otherwise one struct has members beyond the end of the
  // other.
  return ma.current() == 0 && mb.current() == 0;
}

bool ctype_differs(const c_type_node* a, const c_type_node* b, bool deep) {
  for (; a != nullptr || b != nullptr; a = a->next, b = b->next) {
    // One chain ended before the other. Returning here also keeps the loop's step from reading
    // next through a null pointer.
    if (a == nullptr || b == nullptr) return true;
    if (a->kind != b->kind) return true;
    // Only the tags of structs are compared; with `deep`, different tags still count as the same
    // type if their members are equal. Signedness and other qualifiers are not looked at, so int
    // and unsigned int do not differ here.
    if (a->kind == ctype_struct && a->tag_or_count != b->tag_or_count &&
        !(deep && ctype_members_equal(a->tag_or_count, b->tag_or_count)))
      return true;
    if (a->kind == ctype_array && a->tag_or_count != b->tag_or_count && a->tag_or_count != 0 &&
        b->tag_or_count != 0)
      return true;
  }
  return false;
}

bool ctype_arithmetic_differs(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr || a->kind != b->kind) return true;
  constexpr std::uint32_t signedness = ctype_qualifier_signed | ctype_qualifier_unsigned;
  // The XOR leaves the marks that only one side carries. Plain char and signed char therefore
  // differ, since just one of them has the signed mark. For kinds past long long, equal kinds are
  // enough.
  return a->kind <= ctype_long_long && ((a->qualifiers ^ b->qualifiers) & signedness) != 0;
}

bool ctype_members_equal(int32_t tag_a, int32_t tag_b) {
  if (tag_a == 0 || tag_b == 0) return false;
  // Entered under the `members` flag, so a running similarity check of the same two tags does not
  // answer for this one. Unlike that check, this one compares types only and ignores member names.
  const pair_guard guard(tag_a, tag_b, true);
  if (guard.in_progress_already()) return true;
  if (guard.too_deep_to_compare()) return false;
  member_walk ma(tag_a), mb(tag_b);
  for (; ma.current() != 0 && mb.current() != 0; ma.advance(), mb.advance())
    if (ctype_differs(ctype_of_symbol(ma.current(), true), ctype_of_symbol(mb.current(), true), true)) return false;
  return ma.current() == 0 && mb.current() == 0;
}

bool ctype_lists_match(const c_type_node* a, const c_type_node* b, bool full, bool compare_handles) {
  // The full mask adds bits 0, 1 and 15 to bits 2, 3, 13 and 14 of the narrower one. Differences
  // in the other qualifier bits do not count in either mode.
  const std::uint32_t mask = full ? 0xE00Fu : 0x600Cu;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->kind != b->kind || (a->qualifiers & mask) != (b->qualifiers & mask)) return false;
    switch (a->kind) {
      case ctype_struct:
      case ctype_union:
      case ctype_enum:
      case ctype_array:
        if (a->tag_or_count != b->tag_or_count) return false;
        break;
      case ctype_function:
        if (compare_handles) {
          // Either both function nodes carry the same handle or neither has one; a handle on one
          // side alone is a mismatch.
          const std::uint32_t ha = a->node_flags & ctype_flag_handle, hb = b->node_flags & ctype_flag_handle;
          if (ha != hb || (ha != 0 && a->handle_or_psect != b->handle_or_psect)) return false;
        }
        break;
      default: break;
    }
  }
  return a == nullptr && b == nullptr;
}

bool ctype_is_const(const c_type_node* chain) {
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    if ((n->qualifiers & ctype_qualifier_const) != 0) return true;
    // The walk ends after the first pointer, whose own mark has been tested by then. A const
    // pointer is const, a pointer to const data is not, and an array is const when its elements
    // are.
    if (n->kind == ctype_pointer) return false;
  }
  return false;
}

bool ctype_is_volatile(const c_type_node* chain, bool through_pointers) {
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    if ((n->qualifiers & ctype_qualifier_volatile) != 0) return true;
    // With through_pointers the search also covers what is pointed to, so a pointer to volatile
    // data answers true; without it, only the object itself counts.
    if (n->kind == ctype_pointer && !through_pointers) return false;
  }
  return false;
}

// Looks at every level of the chain, so an array of pointers or a function returning a pointer
// also answers true.
bool ctype_symbol_has_pointer(int32_t symbol) {
  for (const c_type_node* n = ctype_of_symbol(symbol, true); n != nullptr; n = n->next)
    if (n->kind == ctype_pointer) return true;
  return false;
}

bool ctype_symbol_has_function(int32_t symbol) {
  for (const c_type_node* n = ctype_of_symbol(symbol, true); n != nullptr; n = n->next)
    if (n->kind == ctype_function) return true;
  return false;
}

bool ctype_symbol_type_complete(const expression_node* expr) {
  // Only an expression without a right operand holds a symbol number in that place, so right_value
  // may be read only after this test. Other expressions are taken as complete.
  if (expr == nullptr || op_has_right(expr->type_of_operation)) return true;
  const c_type_node* t = ctype_of_symbol(expr->right_value(), true);
  if (t == nullptr) return false;
  // For a function, the type it returns is the one that has to be complete.
  if (t->kind == ctype_function) t = t->next;
  if (t == nullptr || (t->kind != ctype_struct && t->kind != ctype_union)) return true;
  const int32_t tag = t->tag_or_count;
  if (!valid_symbol(tag)) return false;
  const symbol_record* r = sym_fetch(tag);
  // Both ends of the member chain and a rank that is not negative are needed; a tag that lacks any
  // of them counts as incomplete.
  return r->dims != 0 && r->last_sym != 0 && r->rank >= 0;
}

// --- Sizes and alignment. ---

int64_t ctype_byte_size(const c_type_node* chain) {
  int64_t factor = 1;  // the product of the array counts passed so far
  for (const c_type_node* n = chain;; n = n->next) {
    // A chain that runs out before a type with a size counts as 4 bytes, and so does a null chain.
    // The array counts passed on the way still multiply it.
    if (n == nullptr) return saturating_product(factor, 4);
    switch (n->kind) {
      case ctype_bit_field: continue;
      case ctype_array:
        if (n->tag_or_count < 0) return 0;
        // Counts multiply on the way down and the element size comes last: for int[3][5] with a
        // 4-byte int the factor goes 1, 3, 15 and the answer is 60. A zero count makes the whole
        // size 0.
        factor = saturating_product(factor, n->tag_or_count);
        continue;
      case ctype_struct:
      case ctype_union: {
        const int64_t size = tag_size(n->tag_or_count);
        // The -1 of a tag without a known size is passed on as it is, not multiplied by the array
        // counts.
        return size < 0 ? -1 : saturating_product(factor, size);
      }
      default: return saturating_product(factor, plain_size(n, "Ctypeutil_sizeoftype"));
    }
  }
}

// Compares with 0 alone, so the -1 for a tag of unknown size also answers true.
bool ctype_has_size(const c_type_node* chain) { return ctype_byte_size(chain) != 0; }

int64_t ctype_alignment(const c_type_node* chain) {
  for (const c_type_node* n = chain;; n = n->next) {
    if (n == nullptr) return 4;
    switch (n->kind) {
      case ctype_bit_field: continue;
      case ctype_array:
        if (n->tag_or_count < 0) return 0;
        // An array is aligned like its element, so the count plays no part, and a bit-field like
        // its base type.
        continue;
      case ctype_struct:
      case ctype_union: {
        const int32_t tag = n->tag_or_count;
        if (!valid_symbol(tag)) return 1;
        const int64_t tag_alignment = sym_fetch(tag)->length;
        if (tag_alignment == 1) return 1;
        if (state.alignment_depth >= alignment_depth_limit) return 1;
        // Counts the nesting of structures by value, since each member's alignment may call this
        // function again. No path returns between this line and the matching decrement, which
        // keeps the counter balanced.
        ++state.alignment_depth;
        int64_t largest = 0;
        for (member_walk m(tag); m.current() != 0; m.advance()) {
          const int64_t a = ctype_alignment(ctype_of_symbol(m.current(), true));
          // The tag's length acts as an upper limit. With a limit of 4, a member aligned to 8
          // settles the answer at 4 and ends the search; with a limit of 0 or less, the largest
          // member alignment is the answer.
          if (tag_alignment > 0 && a >= tag_alignment) {
            largest = tag_alignment;
            break;
          }
          largest = std::max(largest, a);
        }
        --state.alignment_depth;
        return largest;
      }
      default: return plain_size(n, "Ctypeutil_sizeoflargmqjz6");
    }
  }
}

// --- IR mapping. ---

int32_t ctype_kind_to_ir_type(int32_t kind) {
  switch (kind) {
    case ctype_char: return 12;
    case ctype_short: return 13;
    case ctype_int:
    case ctype_enum: return 14;
    case ctype_long: return 15;
    // Where long long is no wider than long, both share the code 15, so the IR sees one type and
    // not two of the same size.
    case ctype_long_long: return switch_block.c_long_long_size == switch_block.c_long_size ? 15 : 16;
    case ctype_float: return 17;
    case ctype_double: return 18;
    case ctype_long_double: return 19;
    case ctype_struct:
    case ctype_union: return 27;
    case ctype_bit_field:
    case ctype_void:
    case ctype_array:
    case ctype_function:
    case ctype_pointer: return 5;
    default: return 0;
  }
}

void ctype_classify(const c_type_node* chain, int32_t& ir_type, int32_t& shape, int32_t& symbol_class,
                    int32_t& rank, int32_t& tag, bool with_initializer) {
  symbol_class = sym_class_variable;
  rank = 0;
  // A null chain sets only the type, class and rank. Shape and tag keep what the caller put there,
  // so callers must set them beforehand.
  if (chain == nullptr) {
    ir_type = 0;
    return;
  }
  ir_type = ctype_kind_to_ir_type(static_cast<int32_t>(chain->kind));
  if (ir_type == type_structure) tag = chain->tag_or_count;
  if (chain->kind == ctype_function) {
    symbol_class = sym_class_external_function;
    shape = shape_scalar;
  } else if (chain->kind <= ctype_enum) {
    shape = shape_scalar;
  } else if (chain->kind == ctype_pointer) {
    shape = shape_array;
  } else if (chain->kind == ctype_array) {
    shape = shape_array;
    // An array of unstated length keeps rank 0 unless an initializer is there to supply its
    // length.
    if (chain->tag_or_count == 0 && !with_initializer) return;
    rank = 1;
    // Counts the array nodes that directly follow each other, so int[2][3] gives rank 2. The count
    // stops at 7, and a pointer in between ends it.
    for (const c_type_node* n = chain->next; n != nullptr && n->kind == ctype_array && rank < 7; n = n->next) ++rank;
  }
}

void cexpr_set_type_from_chain(expression_node* node, const c_type_node* chain) {
  if (node == nullptr || chain == nullptr) return;
  int32_t ir_type = 0;
  // Starts from the node's present shape, because ctype_classify does not set a shape for every
  // kind; an unset one thus stays as it was.
  int32_t shape = node->shape;
  int32_t symbol_class = 0;
  int32_t rank = 0;
  int32_t tag = 0;
  ctype_classify(chain, ir_type, shape, symbol_class, rank, tag, false);
  node->type = ir_type;
  node->shape = shape;
}

// --- Building and adjusting chains. ---

void ctype_combine_specifiers(c_type_node*& chain) {
  // Looks at neighbouring pairs and folds the first one that fits, then stops. A long over a long
  // is not folded; that pair remains the two-node form that kind_of reads as long long.
  for (c_type_node* n = chain; n != nullptr && n->next != nullptr; n = n->next) {
    const std::uint32_t k = n->kind, next = n->next->kind;
    int32_t folded = -1;
    if ((k == ctype_short && next == ctype_int) || (k == ctype_int && next == ctype_short)) folded = ctype_short;
    else if (k == ctype_long_long && next == ctype_int) folded = ctype_long_long;
    else if ((k == ctype_int && next == ctype_long) || (k == ctype_long && next == ctype_int)) folded = ctype_long;
    else if ((k == ctype_long && next == ctype_float) || (k == ctype_float && next == ctype_long)) folded = ctype_double;
    else if ((k == ctype_long && next == ctype_double) || (k == ctype_double && next == ctype_long))
      folded = ctype_long_double;
    if (folded < 0) continue;
    if (folded == ctype_double) n->node_flags |= ctype_flag_long_float;
    n->kind = static_cast<std::uint32_t>(folded);
    // Marks may sit on either specifier, so they are merged before the second node is dropped: a
    // long over an unsigned int becomes one unsigned long node.
    n->qualifiers |= n->next->qualifiers;
    // Everything after the first node of the pair is cut off, so the specifiers must be the end of
    // the chain.
    n->next = nullptr;
    return;
  }
}

void ctype_adjust_parameter(c_type_node*& chain) {
  if (chain == nullptr) return;
  switch (chain->kind) {
    // The bit-field node is left alone and a fresh node takes its place, with the kind that new
    // nodes start with. The array below is changed in place instead, so the caller must own the
    // chain it passes.
    case ctype_bit_field: chain = ctype_new_node(false); break;
    case ctype_array:
      chain->kind = ctype_pointer;
      chain->tag_or_count = 0;
      break;
    case ctype_function: {
      // A function is passed as a pointer to it: the function node stays under a new pointer.
      c_type_node* pointer = ctype_new_node(false);
      pointer->kind = ctype_pointer;
      pointer->next = chain;
      chain = pointer;
      break;
    }
    default: break;
  }
  // The new variable is not const itself; what a pointer points to keeps its qualifiers.
  for (c_type_node* n = chain; n != nullptr; n = n->next) {
    n->qualifiers &= ~ctype_qualifier_const;
    // Stops after the first pointer's own mark is cleared, so a const pointer to const char
    // becomes a plain pointer to const char.
    if (n->kind == ctype_pointer) break;
  }
}

c_type_node* ctype_promote(c_type_node* chain) {
  if (chain == nullptr) return nullptr;
  switch (chain->kind) {
    case ctype_char:
    case ctype_short:
    case ctype_bit_field:
    case ctype_enum: return ctype_new_node(false);
    // Float becomes double without asking the float_to_double switch, as for an argument without a
    // prototype in C. The chain passed in is not modified.
    case ctype_float: {
      c_type_node* d = ctype_new_node(false);
      d->kind = ctype_double;
      return d;
    }
    default: return chain;
  }
}

// Takes over the lengths known from an earlier declaration, level by level: int[] after int[10]
// gets the count 10, while a larger new count stays. Writes to new_chain, so that chain must not
// be shared.
void ctype_widen_array_counts(const c_type_node* old_chain, c_type_node* new_chain) {
  for (; old_chain != nullptr && new_chain != nullptr; old_chain = old_chain->next, new_chain = new_chain->next)
    if (old_chain->kind == ctype_array && new_chain->kind == ctype_array && new_chain->tag_or_count < old_chain->tag_or_count)
      new_chain->tag_or_count = old_chain->tag_or_count;
}

c_type_node* ctype_of_typedef_name(counted_string name) {
  // Starts at 0, which is no valid symbol, so a lookup that leaves the number alone ends in
  // nullptr.
  int32_t number = 0;
  sym_lookup_text(name, number, 0, ns_ordinary);
  // The flag test is needed because ordinary names share one name space: a variable of that name
  // is found as well, but is not a type.
  if (!valid_symbol(number) || (sym_fetch(number)->cflags & cflag_typedef) == 0) return nullptr;
  return ctype_of_symbol(number, true);
}

c_type_node* ctype_size_t() {
  if (switch_block.ansi_mode != 0) {
    if (c_type_node* t = ctype_of_typedef_name(cs("size_t"))) return t;
  }
  c_type_node* n = ctype_new_node(false);
  // The switch picks unsigned, long or unsigned long for 1, 2 and 3; case 1 leaves the kind that a
  // new node starts with, as does any other value.
  switch (switch_block.size_t_kind) {
    case 1: n->qualifiers = ctype_qualifier_unsigned; break;
    case 2: n->kind = ctype_long; break;
    case 3:
      n->kind = ctype_long;
      n->qualifiers = ctype_qualifier_unsigned;
      break;
    default: break;
  }
  return n;
}

// --- Types of expressions. ---

c_type_node* ctype_of_expression_shared(const expression_node* expr) { return expression_type(expr); }

namespace {
// Calls visit(symbol) for each typedef and tag that a node of the chain, or of a parameter list's
// chains, names; stops when a visit answers true and answers it.
template <typename Visit>
bool visit_named_types(const c_type_node* chain, Visit visit) {
  // Parameter chains wait in this vector instead of being visited by recursion, so nested
  // prototypes do not deepen the call stack.
  std::vector<const c_type_node*> pending{chain};
  while (!pending.empty()) {
    const c_type_node* n = pending.back();
    pending.pop_back();
    for (; n != nullptr; n = n->next) {
      // Numbers outside the symbol table are skipped before the visit, because the visitor fetches
      // the symbol without checking.
      if (n->typedef_symbol > 0 && n->typedef_symbol <= sym_count() && visit(n->typedef_symbol)) return true;
      if ((n->kind == ctype_struct || n->kind == ctype_union || n->kind == ctype_enum) && n->tag_or_count > 0 &&
          n->tag_or_count <= sym_count() && visit(static_cast<int32_t>(n->tag_or_count)))
        return true;
      if ((n->node_flags & ctype_flag_prototype) != 0)
        for (const c_type_node* p = n->params; p != nullptr; p = p->next) pending.push_back(p->parameter_type);
    }
  }
  return false;
}
}  // namespace

bool ctype_statements_use_local_type_names(const statement_record* first, const statement_record* end) {
  // A tag or typedef declared inside a routine (level above 0) has no name outside it.
  const auto local_type = [](const c_type_node* type) {
    return visit_named_types(type, [](int32_t symbol) { return sym_fetch(symbol)->level > 0; });
  };
  // The range leaves out `end` itself; with a null `end` the walk goes on to the last statement.
  for (const statement_record* s = first; s != nullptr && s != end; s = s->lexical_succ) {
    const expression_node* hit = expr_preorder(s->stmt_expression, [&](const expression_node* e) {
      const int32_t op = e->type_of_operation;
      const c_type_node* type = nullptr;
      if (op_is_reference(op) && e->right_value() > 0 && e->right_value() <= sym_count())
        type = ctype_of_symbol(e->right_value(), true);
      else if (op == op_cast)
        type = e->left_ctype();
      // Most operators leave the type null; the visit then finds no names and the walk goes on to
      // the operands. The first hit stops the walk, and the node it stopped at is the sign of
      // success.
      return local_type(type) ? preorder_step::stop : preorder_step::descend;
    });
    if (hit != nullptr) return true;
  }
  return false;
}

c_type_node* ctype_of_expression(const expression_node* expr, bool keep_arrays) {
  const c_type_node* shared = ctype_of_expression_shared(expr);
  // The caller gets a chain of its own, since the shared one may belong to a symbol or to the
  // standard table and is altered below.
  c_type_node* copy = ctype_copy_chain(shared, false);
  ctype_clear_typedef_marks(shared, copy);
  // Without keep_arrays the type is that of a value: the mark in bit 0 goes from the first node,
  // and an array turns into a pointer to its element, so int[10] becomes a pointer to int.
  if (!keep_arrays && copy != nullptr) {
    ctype_clear_qualifier_bit(copy, 0);
    if (copy->kind == ctype_array) {
      copy->kind = ctype_pointer;
      copy->tag_or_count = 0;
    }
  }
  return copy;
}

bool ctype_expr_is_function(const expression_node* expr) {
  if (expr == nullptr) return false;
  const int32_t op = expr->type_of_operation;
  // The operator is tested first, so only these three forms are typed at all.
  if (op != op_ref_use && op != op_deref && op != op_paren) return false;
  const c_type_node* t = ctype_of_expression_shared(expr);
  return t != nullptr && t->kind == ctype_function;
}

bool expr_is_pointer_subscript(const expression_node* expr) {
  if (expr == nullptr || expr->type_of_operation != op_subscript) return false;
  // Tells p[i] with a pointer p from a[i] with an array a. The shared type is used because the
  // copying form would turn the array into a pointer and hide the difference.
  const c_type_node* base = ctype_of_expression_shared(expr->left_node());
  return base != nullptr && base->kind == ctype_pointer;
}

void ctype_cast_expression(expression_node*& slot, c_type_node* target) {
  expression_node* e = slot;
  if (e == nullptr) return;
  c_type_node* type = ctype_of_expression(e, false);
  // The slot stays as it is when the types agree in kind, structure and array length. As
  // ctype_differs ignores signedness, int to unsigned int adds no cast.
  if (!ctype_differs(type, target, false)) return;
  if (e->type_of_operation == op_constant) {
    int32_t number = 0;
    // A constant is replaced by a symbol of the same value instead of being wrapped in a cast. The
    // symbol found for the value is used directly if its type already fits.
    sym_constant_from_int(e->left_value(), number);
    if (ctype_differs(ctype_of_symbol(number, true), target, false)) {
      const int32_t template_symbol = number;
      const symbol_record* t = sym_fetch(template_symbol);
      const int32_t name = t->name;
      const int32_t value = e->left_value();
      // A symbol of another type may be in use elsewhere, so it is left alone and serves as the
      // pattern for a new one with the same name and value and the target type.
      symbol_record* r = sym_new(template_symbol, false);
      r->name = name;
      r->flags |= flag_value_known;
      r->value = value;
      number = r->number;
      sym_put(r);
      ctype_set_for_symbol(number, target, true);
    }
    // The value has been read by now; after this call `e` must not be used, because it names the
    // expression just disposed of.
    expr_dispose(slot);
    slot = expr_make_symref(number, op_ref_use);
    return;
  }
  // The cast gets its own copy of the target, so later changes to either chain do not reach the
  // other.
  c_type_node* copy = ctype_copy_chain(target, false);
  expression_node* cast = expr_make_op(nullptr, op_cast, e);
  cast->set_left_ctype(copy);
  // Folding the two-node forms first matters here: a long over a double gives the code 19 of long
  // double, where the first node alone would give 15.
  cast->type = copy != nullptr ? ctype_kind_to_ir_type(kind_of(copy)) : 0;
  slot = cast;
}

void ctype_print_text(const c_type_node* chain) { print_chain(chain, 0); }

}  // namespace lor
