// The IR builder: parses the compact unit text and builds the unit through the IR's operations.
#include "support/ir_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>
#include <stdexcept>

#include "foundation/type_code_names.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symtab_fixture.hpp"
#include "ir/symutil.hpp"
#include "foundation/switch_block.hpp"
#include "messages/notation.hpp"
#include "restructure/doloop_kit.hpp"
#include "support/child_process.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

[[noreturn]] void fail(int32_t line, const std::string& what) {
  throw std::invalid_argument("ir_builder, line " + std::to_string(line) + ": " + what);
}

// Where a comment begins: a '#' at the start or after a character that is no part of a name
// (ci#tag and intrinsic#N keep theirs).
std::size_t comment_start(const std::string& s) {
  // In "x = ci#L # note" the first '#' follows a letter and stays, while the second follows a
  // blank and starts the comment. Without a comment npos comes back, and substr(0, npos) in the
  // callers takes the whole line.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '#' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_')))
      return i;
  return std::string::npos;
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// --- Symbols. ---

int32_t make_symbol(const std::string& name, int32_t name_space) {
  // Gives the number of the symbol of that name in the name space, made if need be. Class, type
  // and shape are left for the caller to set.
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(name.c_str()), n, r, 0, name_space);
  return n;
}

// Fields are kept by name alone, so p->x and q.x share one field symbol whatever structures p and
// q are. A new field is a scalar integer.
int32_t field_symbol(ir_unit& unit, const std::string& name) {
  auto it = unit.fields.find(name);
  if (it != unit.fields.end()) return it->second;
  const int32_t n = make_symbol(name, ns_fields);
  symbol_record* r = sym_fetch(n);
  r->symbol_class = sym_class_structure_field;
  r->type = type_int;
  r->shape = shape_scalar;
  sym_put(r);
  unit.fields[name] = n;
  return n;
}

// Intrinsics the builder names that the IR's table does not define.
int32_t builder_intrinsic_alias(const std::string& name) {
  static const struct {
    const char* name;
    int32_t code;
  } aliases[] = {{"ABS", 6}, {"DIM", 162}, {"SIGN", 332}, {"LEN", 440}, {"SQRT", 636}};
  // intrinsic_code_of asks this table before the IR's own, so an alias wins over an entry of the
  // same name there.
  for (const auto& a : aliases)
    if (name == a.name) return a.code;
  return 0;
}

// The intrinsic code of an upper-case name, 0 when it names none. The table is filled on first
// use (without the system builtins, which need the C type pools).
int32_t intrinsic_code_of(const std::string& name) {
  if (name.empty()) return 0;
  // A lower-case letter rules a name out, so "f" or "Max" is not taken for an intrinsic, while
  // "SQRT" gives 636 through the alias table.
  for (char c : name)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return 0;
  if (const int32_t alias = builder_intrinsic_alias(name)) return alias;
  // An empty name pool means that the table is not filled yet. The switch is cleared just for the
  // filling and then put back, so other code finds it as it was.
  if (intrinsic_name_pool_count() == 0) {
    const std::uint8_t keep = switch_block.system_builtins;
    switch_block.system_builtins = 0;
    intrinsic_table_init();
    switch_block.system_builtins = keep;
  }
  // The lookup takes the name with a blank in front, so "MAX" is looked up as " MAX".
  const std::string stored = " " + name;
  return intrinsic_lookup(cs(stored.c_str()));
}

bool is_function_symbol(int32_t sym) {
  // The range test turns away the 0 that ir_unit::symbol gives for an unknown name, before
  // sym_fetch is called with it.
  if (sym < 1 || sym > sym_count()) return false;
  const int32_t c = sym_fetch(sym)->symbol_class;
  return c == sym_class_function || c == sym_class_external_function || c == sym_class_subroutine;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// --- Expressions. ---

// A loop-iteration node (177) whose block is filled in once the loop blocks exist.
struct pending_loop {
  expression_node* node;
  std::string tag;
  int32_t line;
};

// A recursive-descent parser: expression is the loosest level and primary the tightest, and a
// level parses its operands with the next tighter one before it looks for its own operators. From
// loose to tight the order is .EQV. and its kin, .OR., .AND., .NOT., |, ^, &, relations, sums,
// products, signs, powers and selections. The methods leave pos behind what they read; leftover
// text is found by whole, or by the caller after target.
struct expr_parser {
  ir_unit& unit;
  std::string text;
  std::size_t pos = 0;
  int32_t line = 0;
  std::vector<pending_loop>* pending = nullptr;  // nil: loops are resolved at once

  void skip() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  // Compares a prefix and consumes nothing but blanks. Where one operator begins another, the
  // longer one must therefore be tried first.
  bool at(const std::string& t) {
    skip();
    return text.compare(pos, t.size(), t) == 0;
  }
  bool eat(const std::string& t) {
    if (!at(t)) return false;
    pos += t.size();
    return true;
  }
  // A word operator such as ".AND.".
  bool eat_word(const char* t) { return eat(t); }
  // The result is empty when no name character follows, and the callers test for that. A name may
  // start with a digit here, which lets intrinsic# read its code this way.
  std::string name() {
    skip();
    const std::size_t b = pos;
    while (pos < text.size() && ident_char(text[pos])) ++pos;
    return text.substr(b, pos - b);
  }
  [[noreturn]] void error(const std::string& what) { fail(line, what + " in \"" + text + "\""); }
  void expect(const char* t) {
    if (!eat(t)) error(std::string("'") + t + "' expected");
  }

  // Argument cells (operator 72) of "(a, b, ...)" after the opening parenthesis; nil for "()".
  expression_node* arguments() {
    std::vector<expression_node*> args;
    if (!eat(")")) {
      do args.push_back(expression());
      while (eat(","));
      expect(")");
    }
    expression_node* list = nullptr;
    // Building from the last argument back puts the first at the head: "(a, b)" becomes a cell of
    // a whose right side is the cell of b.
    for (std::size_t i = args.size(); i-- > 0;) list = expr_make_op(args[i], op_list, list);
    return list;
  }

  expression_node* reference(const std::string& n) {
    std::vector<expression_node*> subscripts;
    if (eat("(")) {
      do subscripts.push_back(expression());
      while (eat(","));
      expect(")");
    }
    // A new name becomes an integer variable whose rank is the number of subscripts at this first
    // use, so a(i, j) makes a of rank 2. A name already known keeps its rank, whatever the count
    // here.
    const int32_t sym = ir_variable(unit, n, static_cast<int32_t>(subscripts.size()));
    if (subscripts.empty()) return expr_make_symref(sym, op_ref_use);
    // One subscript stands alone; several form a chain of list cells.
    expression_node* index = subscripts.size() == 1 ? subscripts[0] : nullptr;
    for (std::size_t i = subscripts.size(); subscripts.size() > 1 && i-- > 0;)
      index = expr_make_op(subscripts[i], op_list, index);
    return expr_make_op(expr_make_symref(sym, op_ref_use), op_subscript, index);
  }

  // The sign is kept as the left value: -1 for "-inf", 1 for "+inf" and 0 for a plain "inf".
  expression_node* infinity(int32_t sign) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_infinity;
    n->set_left_value(sign);
    n->type = type_int;
    n->shape = expr_shape_scalar;
    return n;
  }

  expression_node* loop_iteration() {
    const std::string tag = name();
    if (tag.empty()) error("loop tag expected after ci#");
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_loop_index;
    n->type = expr_loop_index_type(nullptr);
    n->shape = expr_shape_scalar;
    // While a unit is being built the loop blocks do not exist yet, and the DO line may even come
    // later in the text, so the node is noted for build_unit to complete. Without a list the tag
    // must already be in unit.loops.
    if (pending != nullptr) {
      pending->push_back({n, tag, line});
    } else {
      auto it = unit.loops.find(tag);
      if (it == unit.loops.end()) error("no DO line tagged @" + tag);
      n->set_left_block(it->second);
    }
    return n;
  }

  // Returns nil with nothing consumed when the name is no intrinsic, so that primary can go on and
  // try it as a function or an array.
  expression_node* call(const std::string& n) {
    const int32_t code = intrinsic_code_of(n);
    if (code != 0 && eat("(")) {
      expression_node* list = arguments();
      expression_node* c = expr_make_call(code, list, false);
      // A call that comes back untyped takes the type of its first argument, if it has one, and a
      // call without a shape becomes a scalar.
      if (c->type == type_none && list != nullptr && list->left_node() != nullptr) c->type = list->left_node()->type;
      if (c->shape == 0) c->shape = expr_shape_scalar;
      return c;
    }
    return nullptr;
  }

  // The order of the tests settles what a word means: inf, ci# and intrinsic# come before other
  // names, intrinsic calls before known functions, and the rest is a variable. So g(1) is a call
  // when g was declared a function earlier in the text, and a subscripted array otherwise.
  expression_node* primary() {
    skip();
    if (eat("(")) {
      expression_node* e = expression();
      expect(")");
      // The parentheses stay in the tree as a node of their own, so "(a + b) + c" and "a + b + c"
      // give different trees.
      return expr_make_op(nullptr, op_paren, e);
    }
    if (eat("[")) {
      expression_node* lo = expression();
      expect(":");
      expression_node* hi = expression();
      expect("]");
      return expr_make_op(lo, op_interval, hi);
    }
    if (eat(".TRUE.")) return logical_make_true();
    if (eat(".FALSE.")) return logical_make_false();
    if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      int64_t v = 0;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        v = v * 10 + (text[pos++] - '0');
        // The test follows each digit, so v stays far below the int64 limit. 2147483647 is the
        // largest constant; a minus sign is parsed apart from it, so -2147483648 is out of range
        // as well.
        if (v > INT32_MAX) error("integer constant out of range");
      }
      return expr_make_int_constant(static_cast<int32_t>(v));
    }
    const std::string n = name();
    if (n.empty()) error("operand expected");
    if (n == "inf") return infinity(0);
    if (n == "ci" && eat("#")) return loop_iteration();
    if (n == "intrinsic" && eat("#")) {
      const std::string digits = name();
      if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) error("intrinsic code expected");
      expect("(");
      expression_node* c = expr_make_call(std::stoi(digits), arguments(), false);
      if (c->shape == 0) c->shape = expr_shape_scalar;
      return c;
    }
    if (at("(")) {
      if (expression_node* c = call(n)) return c;
      const int32_t sym = unit.symbol(n);
      if (is_function_symbol(sym)) {
        expect("(");
        return expr_make_op(expr_make_symref(sym, op_ref_use), op_call, arguments());
      }
    }
    // A new name in front of a member selection is made a structure here, before reference would
    // make it an integer. A name already known keeps its type.
    if (at(".") && !at_word_operator()) {
      auto it = unit.variables.find(n);
      if (it == unit.variables.end()) ir_typed_variable(unit, n, type_structure);
    }
    return reference(n);
  }

  // ".AND." and the like, as opposed to a member selection.
  bool at_word_operator() {
    // Without this test "a.AND.b" would be read as the selection of a field AND from a.
    static const char* const words[] = {".AND.", ".OR.",  ".NOT.", ".XOR.", ".EQV.", ".NEQV.", ".TRUE.", ".FALSE.",
                                        ".LT.",  ".LE.",  ".GT.",  ".GE.",  ".EQ.",  ".NE."};
    for (const char* w : words)
      if (at(w)) return true;
    return false;
  }

  expression_node* member(expression_node* base) {
    const std::string f = name();
    if (f.empty()) error("field name expected");
    return expr_make_op(base, op_member, expr_make_symref(field_symbol(unit, f), op_ref_use));
  }
  // Selections apply from left to right, and "->" is a dereference followed by a member: p->a.b
  // selects b from the member a of what p points to.
  expression_node* postfix() {
    expression_node* e = primary();
    for (;;) {
      if (eat("->")) {
        e = member(expr_make_op(nullptr, op_deref, e));
      } else if (at(".") && !at_word_operator()) {
        ++pos;
        e = member(e);
      } else {
        return e;
      }
    }
  }
  bool at_signed_infinity(char sign) {
    skip();
    // The word must end behind "inf", so that "-info" is still the negation of a variable named
    // info.
    return pos + 4 <= text.size() && text[pos] == sign && text.compare(pos + 1, 3, "inf") == 0 &&
           (pos + 4 == text.size() || !ident_char(text[pos + 4]));
  }
  expression_node* power() {
    expression_node* base = nullptr;
    if (at_signed_infinity('-') || at_signed_infinity('+')) {
      // at_signed_infinity has skipped the blanks, so pos stands on the sign; the 4 characters
      // passed over are the sign and "inf".
      base = infinity(text[pos] == '-' ? -1 : 1);
      pos += 4;
    } else {
      base = postfix();
    }
    // The exponent goes through unary, which leads back here, so powers group to the right and an
    // exponent may have a sign: a ** b ** c is a ** (b ** c). As unary takes a sign before the
    // base, -a ** 2 negates the power.
    if (eat("**")) return expr_make_op(base, op_power, unary());
    return base;
  }
  expression_node* unary() {
    if (at_signed_infinity('-') || at_signed_infinity('+')) return power();
    if (eat("-")) return expr_make_op(nullptr, op_negate, unary());
    if (eat("~")) return expr_make_op(nullptr, op_complement, unary());
    if (at("*") && !at("**")) {
      ++pos;
      expression_node* p = unary();
      expression_node* d = expr_make_op(nullptr, op_deref, p);
      // A dereference that comes back without a type is taken for an integer, so that the
      // operators above it find a typed operand.
      if (d->type == type_none) d->type = type_int;
      return d;
    }
    return power();
  }
  // Operators of this level group to the left: a / b * c is (a / b) * c. A "**" cannot be taken
  // for "*" here, because power has already consumed those that follow an operand.
  expression_node* product() {
    expression_node* e = unary();
    for (;;) {
      if (eat("*"))
        e = expr_make_op(e, op_multiply, unary());
      else if (eat("/"))
        e = expr_make_op(e, op_divide, unary());
      else if (eat("%"))
        e = expr_make_op(e, op_mod, unary());
      else
        return e;
    }
  }
  expression_node* sum() {
    expression_node* e = product();
    for (;;) {
      // Keeps the '-' of a "->" from being read as a subtraction.
      if (at("->")) return e;
      if (eat("+"))
        e = expr_make_op(e, op_add, product());
      else if (eat("-"))
        e = expr_make_op(e, op_subtract, product());
      else
        return e;
    }
  }
  expression_node* relation() {
    expression_node* e = sum();
    // The two-character forms come before "<" and ">" because eat matches prefixes; otherwise "a
    // <= b" would leave "= b" behind. One relation is taken at most, so whole rejects "a < b < c"
    // for its leftover text.
    static const struct {
      const char* text;
      int32_t op;
    } relops[] = {{"<=", 19}, {">=", 23}, {"==", 20}, {"!=", 21}, {"<", 18},     {">", 22},
                  {".LT.", 18}, {".LE.", 19}, {".EQ.", 20}, {".NE.", 21}, {".GT.", 22}, {".GE.", 23}};
    for (const auto& r : relops)
      if (eat(r.text)) return expr_make_op(e, r.op, sum());
    return e;
  }
  // Binds looser than the relations, as in C: "a & b == c" is a & (b == c).
  expression_node* bit_and() {
    expression_node* e = relation();
    while (eat("&")) e = expr_make_op(e, op_bit_and, relation());
    return e;
  }
  expression_node* bit_xor() {
    expression_node* e = bit_and();
    while (eat("^")) e = expr_make_op(e, op_bit_xor, bit_and());
    return e;
  }
  expression_node* bit_or() {
    expression_node* e = bit_xor();
    while (eat("|")) e = expr_make_op(e, op_bit_or, bit_xor());
    return e;
  }
  expression_node* logical_not() {
    // Applies to a whole relation, so ".NOT. a == b" negates the comparison; the recursion admits
    // repeated .NOT. words.
    if (eat_word(".NOT.")) return expr_make_not(logical_not());
    return bit_or();
  }
  expression_node* logical_and() {
    expression_node* e = logical_not();
    while (eat_word(".AND.")) e = expr_make_op(e, op_and, logical_not());
    return e;
  }
  expression_node* logical_or() {
    expression_node* e = logical_and();
    while (eat_word(".OR.")) e = expr_make_op(e, op_or, logical_and());
    return e;
  }
  // The three operators share the loosest level and group from left to right.
  expression_node* expression() {
    expression_node* e = logical_or();
    for (;;) {
      if (eat_word(".EQV."))
        e = expr_make_op(e, op_eqv, logical_or());
      else if (eat_word(".NEQV."))
        e = expr_make_op(e, op_neqv, logical_or());
      else if (eat_word(".XOR."))
        e = expr_make_op(e, op_xor, logical_or());
      else
        return e;
    }
  }
  expression_node* whole() {
    expression_node* e = expression();
    skip();
    if (pos != text.size()) error("unexpected \"" + text.substr(pos) + "\"");
    return e;
  }
  // A reference as the target of a definition: its base variable takes operator 2.
  expression_node* target() {
    // Parsing starts at unary, so in "x + 1 = 2" the target ends after x and the caller reports
    // the "+ 1" left over.
    expression_node* e = unary();
    expression_node* base = expr_base_variable_node(e, false);
    if (base != nullptr) base->type_of_operation = op_ref_def;
    return e;
  }
};

expression_node* parse_expression(ir_unit& unit, const std::string& text, int32_t line,
                                  std::vector<pending_loop>* pending) {
  expr_parser p{unit, text, 0, line, pending};
  return p.whole();
}

// An assignment "target = value": operator 184 over the target reference and the value.
expression_node* parse_assignment(ir_unit& unit, const std::string& text, int32_t line,
                                  std::vector<pending_loop>* pending) {
  // The first '=' that is not part of a relation.
  std::size_t eq = std::string::npos;
  // In "x = a <= b" the first '=' is the one taken. In "a == b" the first is followed by '=' and
  // the second preceded by it, so both are passed over and the line is reported as no statement.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    const char before = i > 0 ? text[i - 1] : ' ';
    const char after = i + 1 < text.size() ? text[i + 1] : ' ';
    if (before == '<' || before == '>' || before == '!' || before == '=' || after == '=') continue;
    eq = i;
    break;
  }
  if (eq == std::string::npos) fail(line, "not a statement: \"" + text + "\"");
  expr_parser target{unit, trim(text.substr(0, eq)), 0, line, pending};
  if (target.text.empty()) fail(line, "assignment target expected in \"" + text + "\"");
  expression_node* left = target.target();
  target.skip();
  if (target.pos != target.text.size()) fail(line, "bad assignment target in \"" + text + "\"");
  return expr_make_op(left, op_assign, parse_expression(unit, trim(text.substr(eq + 1)), line, pending));
}

// "f(x, y)", "f()" or "f" as the call of a CALL statement.
expression_node* parse_call(ir_unit& unit, const std::string& text, int32_t line, std::vector<pending_loop>* pending) {
  expr_parser p{unit, text, 0, line, pending};
  const std::string n = p.name();
  if (n.empty()) fail(line, "CALL f(...) expected");
  int32_t sym = unit.symbol(n);
  // An unknown name is made a function symbol. A known one is used as it stands, so a function
  // declared pure before keeps that flag.
  if (sym == 0) sym = ir_function(unit, n);
  expression_node* args = p.eat("(") ? p.arguments() : nullptr;
  p.skip();
  if (p.pos != p.text.size()) fail(line, "unexpected \"" + p.text.substr(p.pos) + "\"");
  return expr_make_op(expr_make_symref(sym, op_ref_use), op_call, args);
}

// The comma-separated parts of s at parenthesis depth 0.
std::vector<std::string> split_top(const std::string& s) {
  // Commas within parentheses or brackets do not split: "a(i, j), b" gives "a(i, j)" and "b".
  // Blank text gives no parts, but a trailing comma gives an empty last one.
  std::vector<std::string> parts;
  int32_t depth = 0;
  std::string cur;
  for (char ch : s) {
    if (ch == '(' || ch == '[') ++depth;
    if (ch == ')' || ch == ']') --depth;
    if (ch == ',' && depth == 0) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!trim(cur).empty() || !parts.empty()) parts.push_back(trim(cur));
  return parts;
}

// "READ a, b" / "WRITE(6) x": operator 72 of shape 0 over the control list and the item list.
expression_node* parse_io(ir_unit& unit, const std::string& rest, bool read, int32_t line,
                          std::vector<pending_loop>* pending) {
  std::string items = trim(rest);
  // The customary Fortran units, 5 for input and 6 for output, hold unless the text names a unit
  // in parentheses. Such a unit must begin with a number, since std::stoi reads it.
  int32_t io_unit = read ? 5 : 6;
  if (!items.empty() && items[0] == '(') {
    const std::size_t close = items.find(')');
    if (close == std::string::npos) fail(line, "')' expected after the unit");
    io_unit = std::stoi(items.substr(1, close - 1));
    items = trim(items.substr(close + 1));
  }
  expression_node* list = nullptr;
  const std::vector<std::string> parts = split_top(items);
  for (std::size_t i = parts.size(); i-- > 0;) {
    expr_parser p{unit, parts[i], 0, line, pending};
    // READ items are parsed as targets, which marks their base variables as defined; WRITE items
    // are plain expressions. target does not look at what follows it, hence the leftover test for
    // READ below.
    expression_node* item = read ? p.target() : p.whole();
    if (read) {
      p.skip();
      if (p.pos != p.text.size()) fail(line, "bad READ item \"" + parts[i] + "\"");
    }
    list = expr_make_op(item, op_list, list);
  }
  expression_node* control = expr_make_op(expr_make_int_constant(io_unit), op_list, nullptr);
  expression_node* io = expr_make_op(control, op_list, list);
  io->shape = expr_shape_none;
  return io;
}

// "name" or "name(*, *)": the name and the rank the parentheses give.
std::pair<std::string, int32_t> declared_name(const std::string& item, int32_t line) {
  const std::size_t open = item.find('(');
  if (open == std::string::npos) return {trim(item), 0};
  // The items come trimmed from split_top, so the closing parenthesis has to be the last
  // character.
  if (item.back() != ')') fail(line, "bad declared name \"" + item + "\"");
  const std::string inside = item.substr(open + 1, item.size() - open - 2);
  // The rank is the number of commas plus one, so "b(*, *)" has rank 2; what stands between the
  // commas does not matter.
  int32_t rank = 1;
  for (char c : inside)
    if (c == ',') ++rank;
  return {trim(item.substr(0, open)), rank};
}

// Sets the operator and the two operand links directly, with no type or shape filled in here.
// Label references and clauses then store a number on a side that was passed as nil.
expression_node* cell(int32_t op, expression_node* left, expression_node* right) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->left.set_node(left);
  n->right.set_node(right);
  return n;
}

// The text inside the first balanced parentheses from the start of s, and what follows.
bool parenthesised(const std::string& s, std::string& inside, std::string& rest) {
  // "(a(i) > 0) then" gives "a(i) > 0" inside and "then" as the rest. When s does not begin with
  // '(' or the parentheses do not close, the result is false and both outputs keep their values.
  if (s.empty() || s[0] != '(') return false;
  int32_t depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) {
      inside = s.substr(1, i - 1);
      rest = trim(s.substr(i + 1));
      return true;
    }
  }
  return false;
}

// --- Statements. ---

struct item {
  int32_t kind = 0;
  int32_t line = 0;
  std::string label;     // label carried by the statement
  std::string target;    // GO TO target label
  std::vector<std::string> targets;  // arithmetic IF: the negative, zero and positive targets;
                                     // kinds 14 and 16: their two targets
  bool falls_through = false;        // a jump kind (108, 109) whose successor is the next statement
  expression_node* expression = nullptr;
  statement_record* stmt = nullptr;
  // Structure: the matching opener / closer, the next branch of an IF chain, the END IF.
  int32_t partner = -1;
  // Links between items are indices into builder::items, not pointers, because the vector moves
  // its items as it grows; -1 means no link.
  int32_t next_branch = -1;
  int32_t end_if = -1;
  int32_t weight = 0;  // IF statements: the branch probability, 0 none
};

int32_t label_symbol(ir_unit& unit, const std::string& text) {
  // A label is asked for at its uses as well as at its statement. A GO TO ahead of its target thus
  // makes the symbol, and the labelled statement finds the same one later.
  auto it = unit.labels.find(text);
  if (it != unit.labels.end()) return it->second;
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(text.c_str()), n, r, 0, ns_labels);
  r = sym_fetch(n);
  r->symbol_class = sym_class_label;
  sym_put(r);
  unit.labels[text] = n;
  return n;
}

// Turns the text lines into items in lexical order; build_unit makes the statement records once
// the whole text is read. open works as a stack whose top must match the next closer, so
// constructs nest properly, and pending collects the ci# nodes whose loops are filled in at the
// end.
struct builder {
  ir_unit& unit;
  std::vector<item> items;
  std::vector<int32_t> open;  // indices of open IFs, DOs and boxes
  std::vector<pending_loop> pending;

  void add(item it) { items.push_back(std::move(it)); }

  // Declaration lines; true when the body was one.
  bool declaration(const std::string& body, int32_t line) {
    static const struct {
      const char* keyword;
      int32_t type;
    } typed[] = {{"logical ", type_logical}, {"real ", type_float}, {"pointer ", type_address}};
    for (const auto& t : typed) {
      // A line with '=' is no declaration, which leaves "real = x" to be an assignment to a
      // variable named real.
      if (!starts_with(body, t.keyword) || body.find('=') != std::string::npos) continue;
      for (const std::string& item : split_top(body.substr(std::string(t.keyword).size()))) {
        const auto [n, rank] = declared_name(item, line);
        ir_typed_variable(unit, n, t.type, rank);
      }
      return true;
    }
    const bool pure = starts_with(body, "pure function ");
    if ((pure || starts_with(body, "function ")) && body.find('=') == std::string::npos) {
      // 14 and 9 are the lengths of "pure function " and "function ".
      for (const std::string& item : split_top(body.substr(pure ? 14 : 9))) ir_function(unit, trim(item), pure);
      return true;
    }
    if (starts_with(body, "common ")) {
      std::string rest = trim(body.substr(7));
      std::string block_name;
      if (!rest.empty() && rest[0] == '/') {
        const std::size_t close = rest.find('/', 1);
        if (close == std::string::npos) fail(line, "COMMON /name/ expected");
        block_name = trim(rest.substr(1, close - 1));
        rest = trim(rest.substr(close + 1));
      }
      const int32_t block = make_symbol(block_name, ns_common_blocks);
      // A named block is entered with its slashes, as "/c/", so it cannot clash with a variable c.
      // Blank COMMON has an empty name and is not entered.
      if (!block_name.empty()) unit.variables["/" + block_name + "/"] = block;
      int32_t previous = 0;
      for (const std::string& item : split_top(rest)) {
        const auto [n, rank] = declared_name(item, line);
        // The type is read back from the symbol and set again, so a member declared REAL on an
        // earlier line stays REAL, while a new name gets the integer type of ir_variable.
        const int32_t member = ir_typed_variable(unit, n, sym_fetch(ir_variable(unit, n, rank))->type, rank);
        symbol_record* r = sym_fetch(member);
        r->flags |= flag_call_visible;
        // Cleared before the member is linked, so that it ends the chain.
        r->next_sym = 0;
        sym_put(r);
        // The members form a chain through next_sym, with its head in the block's rank field. The
        // first member of a line either becomes the head or goes behind the last one there:
        // "common /c/ a, b" and then "common /c/ d" give a, b, d.
        if (previous == 0) {
          symbol_record* b = sym_fetch(block);
          if (b->rank == 0) {
            b->rank = member;
          } else {
            int32_t last = b->rank;
            while (sym_fetch(last)->next_sym != 0) last = sym_fetch(last)->next_sym;
            sym_fetch(last)->next_sym = member;
          }
          sym_put(b);
        } else {
          sym_fetch(previous)->next_sym = member;
        }
        previous = member;
      }
      return true;
    }
    if (starts_with(body, "parameter ") && body.find('=') == std::string::npos) {
      for (const std::string& item : split_top(body.substr(10))) {
        symbol_record* r = sym_fetch(ir_variable(unit, trim(item)));
        r->symbol_class = sym_class_constant;
        sym_put(r);
      }
      return true;
    }
    return starts_with(body, "global ");  // made before the other lines (build_unit)
  }

  // Tries the keyword forms first, then a declaration, and takes what remains as an assignment.
  // base brings the line number and the label, which the first item made here carries.
  // in_logical_if is set for the statement behind a one-line IF.
  void statement(const std::string& body, item base, bool in_logical_if) {
    const int32_t line = base.line;
    item it = base;
    auto simple = [&](int32_t kind) {
      it.kind = kind;
      add(it);
    };
    if (body == "continue") return simple(stmt_kind_continue);
    if (body == "null") return simple(stmt_kind_null);
    if (body == "return") return simple(stmt_kind_return);
    if (body == "stop") return simple(stmt_kind_stop);
    if (starts_with(body, "goto ")) {
      it.kind = stmt_kind_goto;
      it.target = trim(body.substr(5));
      // The expression holds the label's symbol, while the flow successor is found from it.target
      // in build_unit, when the labels of the whole text are known.
      it.expression = cell(op_label_ref, nullptr, nullptr);
      it.expression->right.set_value(label_symbol(unit, it.target));
      return add(it);
    }
    if (starts_with(body, "assign ") && body.find(" to ") != std::string::npos) {
      // ASSIGN (2): operator 184 over the variable and the label operand (70).
      const std::size_t to = body.find(" to ");
      expression_node* label = cell(op_label_ref, nullptr, nullptr);
      label->right.set_value(label_symbol(unit, trim(body.substr(7, to - 7))));
      it.kind = 2;
      it.expression = cell(op_assign, expr_make_symref(ir_variable(unit, trim(body.substr(to + 4))), op_ref_def), label);
      return add(it);
    }
    if (starts_with(body, "assigned goto ")) {
      it.kind = stmt_kind_assigned_goto;
      it.expression = expr_make_symref(ir_variable(unit, trim(body.substr(14))), op_ref_use);
      return add(it);
    }
    if (body == "format") return simple(stmt_kind_format);
    if (starts_with(body, "ipacall ")) {
      it.kind = 125;
      it.expression = parse_call(unit, trim(body.substr(8)), line, &pending);
      return add(it);
    }
    if (starts_with(body, "call ")) {
      it.kind = stmt_kind_call;
      it.expression = parse_call(unit, trim(body.substr(5)), line, &pending);
      return add(it);
    }
    // Behind a one-line IF, whatever is not one of the forms above must be an assignment. READ,
    // WRITE, DO, declarations and further IFs are not tried, so the inner statement makes exactly
    // one item.
    if (in_logical_if) {
      it.kind = stmt_kind_assignment;
      it.expression = parse_assignment(unit, body, line, &pending);
      return add(it);
    }
    if (starts_with(body, "read ") || starts_with(body, "read(") || starts_with(body, "write ") ||
        starts_with(body, "write(")) {
      const bool read = body[0] == 'r';
      it.kind = read ? stmt_kind_read : stmt_kind_write;
      // 4 and 5 are the lengths of "read" and "write"; a parenthesis right behind the word is kept
      // for parse_io, which reads the unit from it.
      it.expression = parse_io(unit, body.substr(read ? 4 : 5), read, line, &pending);
      return add(it);
    }
    if (starts_with(body, "if14 ") || starts_with(body, "if16 ")) {
      // Kinds 14 and 16: a condition or selector and two jump targets, taken in that order.
      std::string expr, rest;
      if (!parenthesised(trim(body.substr(5)), expr, rest)) fail(line, "IF condition expected");
      const std::vector<std::string> two = split_top(rest);
      if (two.size() != 2) fail(line, "two target labels expected");
      it.kind = body[3] == '4' ? 14 : 16;
      it.expression = parse_expression(unit, expr, line, &pending);
      for (const std::string& t : two) it.targets.push_back(trim(t));
      return add(it);
    }
    if (body == "effects known" || body == "effects unknown") {
      it.kind = body == "effects known" ? 108 : 109;
      it.falls_through = true;
      return add(it);
    }
    if (starts_with(body, "directive ")) {
      // A directive statement (173) whose expression is the clause (operator 195) of the code.
      it.kind = stmt_kind_directive;
      it.expression = cell(op_clause, nullptr, nullptr);
      it.expression->left.set_value(std::stoi(body.substr(10)));
      return add(it);
    }
    if (starts_with(body, "if ") || starts_with(body, "if(") || starts_with(body, "if:")) {
      // A weight may follow after a colon: "if:30 (x > 0) then" gives weight 30 and leaves "(x >
      // 0) then". A weight of 0 is the same as none.
      std::string after_if = trim(body.substr(2));
      if (!after_if.empty() && after_if[0] == ':') {
        std::size_t d = 1;
        while (d < after_if.size() && std::isdigit(static_cast<unsigned char>(after_if[d]))) ++d;
        if (d == 1) fail(line, "IF weight expected after \"if:\"");
        it.weight = std::stoi(after_if.substr(1, d - 1));
        after_if = trim(after_if.substr(d));
      }
      std::string cond, rest;
      if (!parenthesised(after_if, cond, rest)) fail(line, "IF condition expected");
      expression_node* c = parse_expression(unit, cond, line, &pending);
      // Three parts made of digits alone, as in "if (k) 10, 20, 30", are the targets of an
      // arithmetic IF. This is tested first because any rest but "then" would otherwise be parsed
      // as the inner statement.
      if (const std::vector<std::string> three = split_top(rest);
          three.size() == 3 && std::all_of(three.begin(), three.end(), [](const std::string& t) {
            const std::string l = trim(t);
            return !l.empty() && std::all_of(l.begin(), l.end(), [](char ch) { return std::isdigit(ch) != 0; });
          })) {
        it.kind = 15;  // arithmetic IF
        it.expression = c;
        for (const std::string& t : three) it.targets.push_back(trim(t));
        return add(it);
      }
      if (rest == "then") {
        it.kind = stmt_kind_block_if;
        it.expression = c;
        // The index is taken before add, so it is that of the item about to be appended.
        open.push_back(static_cast<int32_t>(items.size()));
        return add(it);
      }
      it.kind = stmt_kind_logical_if;
      it.expression = c;
      // A one-line IF becomes three items with one line number: the IF, the inner statement and
      // the end marker. build_unit relies on the inner statement standing right behind the IF. The
      // opener is kept as an index because the items may move when others are appended.
      const int32_t opener = static_cast<int32_t>(items.size());
      add(it);
      item inner;
      inner.line = line;
      statement(rest, inner, true);
      item closer;
      closer.kind = stmt_kind_end_logical_if;
      closer.line = line;
      closer.partner = opener;
      items[static_cast<std::size_t>(opener)].partner = static_cast<int32_t>(items.size());
      return add(closer);
    }
    if (starts_with(body, "elseif") || body == "else") {
      if (open.empty() || items[static_cast<std::size_t>(open.back())].kind != stmt_kind_block_if)
        fail(line, "ELSE without IF");
      // The branches of an IF are linked in text order through next_branch. The walk goes to the
      // last one, which gets the new branch as its successor and must not be an ELSE.
      int32_t prev = open.back();
      while (items[static_cast<std::size_t>(prev)].next_branch >= 0)
        prev = items[static_cast<std::size_t>(prev)].next_branch;
      if (items[static_cast<std::size_t>(prev)].kind == stmt_kind_else) fail(line, "branch after ELSE");
      items[static_cast<std::size_t>(prev)].next_branch = static_cast<int32_t>(items.size());
      if (body == "else") return simple(stmt_kind_else);
      std::string cond, rest;
      if (!parenthesised(trim(body.substr(6)), cond, rest) || rest != "then") fail(line, "ELSE IF (c) THEN expected");
      it.kind = stmt_kind_else_if;
      it.expression = parse_expression(unit, cond, line, &pending);
      return add(it);
    }
    if (body == "endif") {
      if (open.empty() || items[static_cast<std::size_t>(open.back())].kind != stmt_kind_block_if)
        fail(line, "END IF without IF");
      const int32_t opener = open.back();
      open.pop_back();
      const int32_t here = static_cast<int32_t>(items.size());
      // The whole chain of branches learns the index of the END IF, because resolve_from sends a
      // finished branch there from the next ELSE or ELSE IF.
      for (int32_t b = opener; b >= 0; b = items[static_cast<std::size_t>(b)].next_branch)
        items[static_cast<std::size_t>(b)].end_if = here;
      items[static_cast<std::size_t>(opener)].partner = here;
      it.partner = opener;
      return simple(stmt_kind_end_if);
    }
    if (starts_with(body, "do ")) {
      const std::string form = body.substr(3);
      const std::size_t eq = form.find('=');
      if (eq == std::string::npos) fail(line, "DO i = a, b expected");
      std::vector<std::string> parts;
      std::string rest = form.substr(eq + 1);
      int32_t depth = 0;
      std::string cur;
      // Splits at commas outside parentheses, so "do i = 1, max(n, m)" has two parts, the initial
      // value and the limit.
      for (char ch : rest) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ',' && depth == 0) {
          parts.push_back(trim(cur));
          cur.clear();
        } else {
          cur += ch;
        }
      }
      parts.push_back(trim(cur));
      if (parts.size() < 2 || parts.size() > 3) fail(line, "DO i = a, b [, s] expected");
      const int32_t index = ir_variable(unit, trim(form.substr(0, eq)));
      expression_node* chain = nullptr;
      // The chain is built from its end, so that from the top it reads index, initial value, limit
      // and step. Without a step the limit's right side is nil.
      if (parts.size() == 3) chain = cell(op_do_step, parse_expression(unit, parts[2], line, &pending), nullptr);
      chain = cell(op_do_limit, parse_expression(unit, parts[1], line, &pending), chain);
      chain = cell(op_do_initial, parse_expression(unit, parts[0], line, &pending), chain);
      it.kind = stmt_kind_do;
      it.expression = cell(op_do_index, expr_make_symref(index, op_ref_def), chain);
      open.push_back(static_cast<int32_t>(items.size()));
      return add(it);
    }
    if (body == "enddo" || body == "endbox") {
      const int32_t want = body == "enddo" ? stmt_kind_do : 68;
      if (open.empty() || items[static_cast<std::size_t>(open.back())].kind != want)
        fail(line, body + " without its opener");
      // Opener and closer point at each other through partner. build_unit takes from it the exit
      // of a DO, the way back from its ENDDO and the last statement of a block.
      it.partner = open.back();
      items[static_cast<std::size_t>(open.back())].partner = static_cast<int32_t>(items.size());
      open.pop_back();
      return simple(body == "enddo" ? stmt_kind_enddo : 69);
    }
    if (body == "box") {
      open.push_back(static_cast<int32_t>(items.size()));
      return simple(68);
    }
    if (starts_with(body, "subroutine ")) return simple(stmt_kind_program_unit);
    // Places a statement whose kind is given by number. It has no expression, and build_unit picks
    // its successors from the kind.
    if (starts_with(body, "kind ")) {
      it.kind = std::stoi(body.substr(5));
      return add(it);
    }
    // Declarations make or change symbols and add no item.
    if (declaration(body, line)) return;
    it.kind = stmt_kind_assignment;
    it.expression = parse_assignment(unit, body, line, &pending);
    add(it);
  }

  void line(const std::string& raw, int32_t number) {
    // A line is taken apart in the order comment, tag, label, statement: "@L 10 do i = 1, n" has
    // the tag L and the label 10. Blank and comment lines add nothing, but build_unit still counts
    // them in the line numbers.
    std::string text = trim(raw.substr(0, comment_start(raw)));
    if (text.empty()) return;
    item base;
    base.line = number;
    std::string tag;
    if (text[0] == '@') {
      const std::size_t sp = text.find(' ');
      tag = text.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
      text = sp == std::string::npos ? "" : trim(text.substr(sp));
    }
    std::size_t d = 0;
    while (d < text.size() && std::isdigit(static_cast<unsigned char>(text[d]))) ++d;
    // Digits are a label when a blank, a colon or the end follows. "10:" alone leaves just the
    // colon and makes a target statement, while "10" alone ends in the "statement expected" error.
    if (d > 0 && (d == text.size() || text[d] == ' ' || text[d] == ':')) {
      base.label = text.substr(0, d);
      text = trim(text.substr(d));
      if (text == ":") {
        base.kind = stmt_kind_target;
        text.clear();
      }
    }
    const std::size_t first = items.size();
    if (base.kind == stmt_kind_target) {
      add(base);
    } else {
      if (text.empty()) fail(number, "statement expected");
      statement(text, base, false);
    }
    // The tag belongs to the first item of the line, which for a one-line IF is the IF and not the
    // inner statement. After a declaration there is no new item, and the tag is dropped.
    if (!tag.empty() && items.size() > first) tag_of[tag] = static_cast<int32_t>(first);
  }

  std::map<std::string, int32_t> tag_of;
};

bool is_flow_kind(int32_t kind) { return !kind_is_nonflow(kind); }

// "global a, b(*)" lines: file-scope variables, made first.
void make_file_scope_symbols(ir_unit& unit, const std::string& text) {
  // A pass of its own ahead of the builder's, so a "global" line may stand anywhere in the text
  // and its symbols are still counted in kept_symbol_count, while symbols made by the other lines
  // come after that count.
  std::istringstream in(text);
  std::string raw;
  int32_t number = 0;
  bool any = false;
  while (std::getline(in, raw)) {
    ++number;
    std::string body = trim(raw.substr(0, comment_start(raw)));
    if (!starts_with(body, "global ")) continue;
    for (const std::string& item : split_top(body.substr(7))) {
      const auto [n, rank] = declared_name(item, number);
      const int32_t sym = ir_variable(unit, n, rank);
      symbol_record* r = sym_fetch(sym);
      r->cflags |= cflag_extern;
      r->flags |= flag_call_visible;
      sym_put(r);
      any = true;
    }
  }
  // Without a "global" line the count is left as it was.
  if (any) symtab_cells().kept_symbol_count = sym_count();
}

}  // namespace

// To be called before a unit is built: build_unit fills current_unit_globals and takes its
// statements and expressions from the pools that are reset here. Pointers into an earlier unit are
// not to be used afterwards.
void start_ir() {
  start_symbol_table();
  expr_operator_tables_init();
  expression_nodes_module_init();
  loop_cloning_module_init();
  unit_globals_init();
  stmtutil_module_init();
  program_units_module_init();
  stmtinit_module_init();
  block_sets_module_init();
  adjust_flow_links_module_init();
  current_unit_globals = current_unit_globals_type{};
  // The per-unit reset.
  stmtutil_pools_reset();
  notation_reset();
  expr_pool_reset();
  loop_cloning_pool_init();
}

statement_record* ir_unit::operator[](const std::string& tag) const {
  auto it = tags.find(tag);
  if (it == tags.end() || it->second == nullptr) {
    // ADD_FAILURE does not stop the test, so the caller goes on with a null pointer.
    ADD_FAILURE() << "no statement tagged @" << tag;
    return nullptr;
  }
  return it->second;
}

statement_record* ir_unit::at_line(int32_t line) const {
  // Null for a line outside the text and for one that made no statement. Where a line made
  // several, build_unit has kept the first.
  return line >= 0 && static_cast<std::size_t>(line) < lines.size() ? lines[static_cast<std::size_t>(line)] : nullptr;
}

int32_t ir_unit::symbol(const std::string& name) const {
  auto it = variables.find(name);
  return it != variables.end() ? it->second : 0;
}

int32_t ir_unit::label(const std::string& text) const {
  auto it = labels.find(text);
  return it != labels.end() ? it->second : 0;
}

int32_t ir_variable(ir_unit& unit, const std::string& name, int32_t rank) {
  auto it = unit.variables.find(name);
  // rank counts for a new name alone; a known symbol comes back with the class, type and rank it
  // already has.
  if (it != unit.variables.end()) return it->second;
  int32_t n = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs(name.c_str()), n, r, 0, ns_ordinary);
  r = sym_fetch(n);
  r->symbol_class = sym_class_variable;
  r->type = type_int;
  r->shape = rank > 0 ? shape_array : shape_scalar;
  r->rank = rank;
  sym_put(r);
  unit.variables[name] = n;
  return n;
}

expression_node* build_expression(ir_unit& unit, const std::string& text) {
  return parse_expression(unit, text, 0, nullptr);
}

int32_t ir_typed_variable(ir_unit& unit, const std::string& name, int32_t type, int32_t rank) {
  // Unlike ir_variable this also changes a symbol that exists. Rank 0 leaves rank and shape alone,
  // so "real a" after a use of a(i) makes a REAL array.
  const int32_t n = ir_variable(unit, name, rank);
  symbol_record* r = sym_fetch(n);
  r->type = type;
  if (rank > 0) {
    r->rank = rank;
    r->shape = shape_array;
  }
  sym_put(r);
  return n;
}

int32_t ir_function(ir_unit& unit, const std::string& name, bool pure) {
  auto it = unit.variables.find(name);
  // A known name is turned into a function under the same symbol number. pure adds its flag, and a
  // later call without it does not take the flag away.
  const int32_t n = it != unit.variables.end() ? it->second : make_symbol(name, ns_ordinary);
  symbol_record* r = sym_fetch(n);
  r->symbol_class = sym_class_function;
  r->type = type_int;
  r->shape = shape_scalar;
  if (pure) r->flags |= flag_builtin_routine;
  sym_put(r);
  unit.variables[name] = n;
  return n;
}

// Works in passes that build on each other: file-scope symbols, lines to items, items to
// statements, successors, predecessors, blocks, and last the loops of the ci# nodes. Bad text
// throws std::invalid_argument, possibly with the global unit state already partly filled.
ir_unit build_unit(const std::string& text, const builder_options& options) {
  ir_unit unit;
  make_file_scope_symbols(unit, text);
  builder b{unit, {}, {}, {}, {}};
  std::istringstream in(text);
  std::string raw;
  int32_t number = 0;
  int32_t last_line = 0;
  while (std::getline(in, raw)) {
    ++number;
    b.line(raw, number);
    last_line = number;
  }
  // The top of the stack is the innermost construct still open, so its line is the one reported.
  if (!b.open.empty()) fail(b.items[static_cast<std::size_t>(b.open.back())].line, "construct not closed");
  std::vector<item>& items = b.items;

  current_unit_globals_type& u = current_unit_globals;
  u.unit_first_line = 1;
  u.unit_last_line = last_line;
  // The lexical list: the flow source, the statements, the flow sink.
  statement_record* source = nullptr;
  stmt_create(source, stmt_kind_flow_source, nullptr, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
  // The source has no statement before it, so the ends of the lexical list are set by hand here;
  // the statements that follow are created behind prev.
  u.first_statement = u.last_statement = source;
  u.flow_source = source;
  statement_record* prev = source;
  unit.lines.assign(static_cast<std::size_t>(last_line) + 2, nullptr);
  for (item& it : items) {
    const int32_t label = it.label.empty() ? 0 : label_symbol(unit, it.label);
    stmt_create(it.stmt, it.kind, it.expression, it.line, label, nullptr, nullptr, true, nullptr, prev);
    if (it.weight != 0) it.stmt->aux_word2 = it.weight;
    if (unit.lines[static_cast<std::size_t>(it.line)] == nullptr)
      unit.lines[static_cast<std::size_t>(it.line)] = it.stmt;
    prev = it.stmt;
  }
  statement_record* sink = nullptr;
  stmt_create(sink, stmt_kind_flow_sink, nullptr, last_line + 1, 0, nullptr, nullptr, true, nullptr, prev);
  u.flow_sink = sink;
  unit.source = source;
  unit.sink = sink;
  for (auto& [tag, index] : b.tag_of) unit.tags[tag] = items[static_cast<std::size_t>(index)].stmt;
  // The tags turned round, for the DO items alone, because the block pass below goes by item
  // index.
  std::map<int32_t, std::string> do_tags;
  for (auto& [tag, index] : b.tag_of)
    if (items[static_cast<std::size_t>(index)].kind == stmt_kind_do) do_tags[index] = tag;

  // Labels to their statements.
  std::map<std::string, statement_record*> labelled;
  for (const item& it : items)
    if (!it.label.empty()) labelled[it.label] = it.stmt;

  // The next flow statement after item i (the sink after the last), with ELSE and ELSE IF
  // standing for their END IF.
  const int32_t count = static_cast<int32_t>(items.size());
  // Running into an ELSE or ELSE IF means that the branch above it has ended. In "if, x, else, y,
  // endif" the successor of x is therefore the END IF, not the ELSE.
  auto resolve_from = [&](int32_t i) -> statement_record* {
    for (int32_t j = i; j < count; ++j) {
      const item& it = items[static_cast<std::size_t>(j)];
      if (!is_flow_kind(it.kind)) continue;
      if (it.kind == stmt_kind_else || it.kind == stmt_kind_else_if) {
        j = it.end_if;
        return items[static_cast<std::size_t>(j)].stmt;
      }
      return it.stmt;
    }
    return sink;
  };
  std::vector<std::vector<statement_record*>> succs(items.size());
  for (int32_t i = 0; i < count; ++i) {
    const item& it = items[static_cast<std::size_t>(i)];
    std::vector<statement_record*>& s = succs[static_cast<std::size_t>(i)];
    const int32_t k = it.kind;
    if (!is_flow_kind(k)) continue;
    if (k == stmt_kind_goto) {
      auto t = labelled.find(it.target);
      if (t == labelled.end()) fail(it.line, "no statement carries label " + it.target);
      s.push_back(t->second);
    } else if ((k == 14 || k == 15 || k == 16) && !it.targets.empty()) {
      for (const std::string& target : it.targets) {
        auto t = labelled.find(target);
        if (t == labelled.end()) fail(it.line, "no statement carries label " + target);
        s.push_back(t->second);
      }
    } else if (k == stmt_kind_block_if || k == stmt_kind_else_if) {
      // The true successor comes first, then the false one: the next branch, or the END IF when
      // there is none. An ELSE thus gets its control from the condition before it, not from the
      // statement above it.
      s.push_back(resolve_from(i + 1));
      const int32_t f = it.next_branch >= 0 ? it.next_branch : it.end_if;
      s.push_back(items[static_cast<std::size_t>(f)].stmt);
    } else if (k == stmt_kind_else) {
      s.push_back(resolve_from(i + 1));
    } else if (k == stmt_kind_logical_if) {
      // The layout made by statement is used directly: the inner statement is the next item and
      // the end marker is the partner. The true successor comes first here too.
      s.push_back(items[static_cast<std::size_t>(i) + 1].stmt);
      s.push_back(items[static_cast<std::size_t>(it.partner)].stmt);
    } else if (k == stmt_kind_do) {
      // The first successor enters the body and the second leaves the loop. In "do, x, enddo, y"
      // the DO leads to x and y, and the ENDDO leads back to the DO, where the exit is taken.
      s.push_back(resolve_from(i + 1));
      s.push_back(resolve_from(it.partner + 1));
    } else if (k == stmt_kind_enddo) {
      s.push_back(items[static_cast<std::size_t>(it.partner)].stmt);
    } else if (it.falls_through) {
      // This has to come before the test for jump kinds, which would send these statements to the
      // sink.
      s.push_back(resolve_from(i + 1));
    } else if (kind_is_terminal(k) || kind_is_jump(k)) {
      // Statements that end the unit, and jumps for which the text gives no targets, lead to the
      // sink.
      s.push_back(sink);
    } else {
      s.push_back(resolve_from(i + 1));
    }
  }
  // Successor arrays, then predecessor arrays in lexical order of their statements.
  std::map<statement_record*, std::vector<statement_record*>> preds;
  std::vector<statement_record*> order;
  order.push_back(source);
  std::vector<std::vector<statement_record*>*> order_succs;
  // The source has no item, so its one successor is worked out apart: the first flow statement, or
  // the sink when the text has none.
  std::vector<statement_record*> source_succs{resolve_from(0)};
  order_succs.push_back(&source_succs);
  for (int32_t i = 0; i < count; ++i) {
    order.push_back(items[static_cast<std::size_t>(i)].stmt);
    order_succs.push_back(&succs[static_cast<std::size_t>(i)]);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    statement_record* s = order[i];
    const std::vector<statement_record*>& list = *order_succs[i];
    if (list.empty()) continue;
    s->flow_succs = flow_new_succ_array(static_cast<int32_t>(list.size()));
    s->flow_succ_count = static_cast<int32_t>(list.size());
    for (std::size_t j = 0; j < list.size(); ++j) {
      s->flow_succs[j] = list[j];
      // A statement is entered once per link, so an arithmetic IF with the targets 10, 10, 20
      // stands twice among the predecessors of the statement labelled 10.
      preds[list[j]].push_back(s);
    }
  }
  order.push_back(sink);
  for (statement_record* s : order) {
    auto p = preds.find(s);
    // A statement that no link leads to has no entry in the map and gets no predecessor array.
    if (p == preds.end()) continue;
    s->flow_preds = flow_new_pred_array(static_cast<int32_t>(p->second.size()));
    s->flow_pred_count = static_cast<int32_t>(p->second.size());
    for (std::size_t j = 0; j < p->second.size(); ++j) s->flow_preds[j] = p->second[j];
  }
  // Parsed statements carry no marks.
  for (statement_record* s : order) s->stmt_marks = 0;

  // Blocks: the unit, then loops and boxes outside in.
  unit.unit_block = add_block(block_kind_unit, source, sink);
  unit.unit_block->feature_flags = options.feature_flags;
  // Item order meets an outer construct before those inside it, so the enclosing block is already
  // there when an inner one is added.
  for (int32_t i = 0; i < count; ++i) {
    const item& it = items[static_cast<std::size_t>(i)];
    if (it.kind == stmt_kind_do) {
      block_record* loop = add_block(options.loop_block_kind, it.stmt, items[static_cast<std::size_t>(it.partner)].stmt);
      loop->feature_flags = options.feature_flags;
      if (options.loop_block_kind == block_kind_wrapped_loop) origloop_record_create(loop, false, true);
      auto tag = do_tags.find(i);
      if (tag != do_tags.end()) unit.loops[tag->second] = loop;
    } else if (it.kind == 68) {
      add_block(block_kind_box, it.stmt, items[static_cast<std::size_t>(it.partner)].stmt);
    }
  }
  // Comes last because a ci# node may name a loop from a line after its own, and the tagged blocks
  // are complete just now.
  for (const pending_loop& p : b.pending) {
    auto it = unit.loops.find(p.tag);
    if (it == unit.loops.end()) fail(p.line, "no DO line tagged @" + p.tag);
    p.node->set_left_block(it->second);
  }
  return unit;
}

std::string expect_internal_error_in_ir(const std::string& text, const std::function<void()>& body) {
  // The body runs in a child process, since the internal error ends the process that meets it.
  // Exit status 3 and the exact message line on standard error are expected; the child's standard
  // output is returned for further checks.
  const child_result r = run_in_child(body);
  EXPECT_EQ(r.status, 3) << text << "\n" << r.out << r.err;
  const std::string line = " ### Internal Error : " + text + "\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << "expected \"" << line << "\" in: " << r.err;
  return r.out;
}

std::string ir_kinds() {
  std::string out;
  // The step count ends the walk even if the lexical list is linked into a ring: at most
  // statement_count + 1 statements are listed.
  int32_t steps = 0;
  for (const statement_record* s = current_unit_globals.first_statement;
       s != nullptr && steps <= current_unit_globals.statement_count; s = s->lexical_succ, ++steps) {
    if (!out.empty()) out += " ";
    out += ir_kind_name(s->type_of_statement);
  }
  return out;
}

}  // namespace lor::test
