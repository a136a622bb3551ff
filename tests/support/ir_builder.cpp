// The IR builder: parses the compact unit text and builds the unit through the IR's operations.
#include "support/ir_builder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symtab_fixture.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "support/child_process.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

constexpr int32_t loop_block_kind = 4;
constexpr int32_t op_do_index = 165;
constexpr int32_t op_do_initial = 166;
constexpr int32_t op_do_limit = 167;
constexpr int32_t op_do_step = 168;
constexpr int32_t op_label_ref = 70;
constexpr int32_t type_int = 14;

[[noreturn]] void fail(int32_t line, const std::string& what) {
  throw std::invalid_argument("ir_builder, line " + std::to_string(line) + ": " + what);
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// --- Expressions. ---

struct expr_parser {
  ir_unit& unit;
  std::string text;
  std::size_t pos = 0;
  int32_t line = 0;

  void skip() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool eat(const std::string& t) {
    skip();
    if (text.compare(pos, t.size(), t) != 0) return false;
    pos += t.size();
    return true;
  }
  std::string name() {
    skip();
    const std::size_t b = pos;
    while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) ++pos;
    return text.substr(b, pos - b);
  }

  expression_node* reference(const std::string& n, bool defining) {
    std::vector<expression_node*> subscripts;
    if (eat("(")) {
      do subscripts.push_back(relation());
      while (eat(","));
      if (!eat(")")) fail(line, "')' expected in \"" + text + "\"");
    }
    const int32_t sym = ir_variable(unit, n, static_cast<int32_t>(subscripts.size()));
    if (subscripts.empty()) return expr_make_symref(sym, defining ? op_ref_def : op_ref_use);
    // One subscript stands alone; several form a chain of list cells.
    expression_node* index = subscripts.size() == 1 ? subscripts[0] : nullptr;
    for (std::size_t i = subscripts.size(); subscripts.size() > 1 && i-- > 0;)
      index = expr_make_op(subscripts[i], op_list, index);
    return expr_make_op(expr_make_symref(sym, defining ? op_ref_def : op_ref_use), op_subscript, index);
  }

  expression_node* primary() {
    skip();
    if (eat("(")) {
      expression_node* e = relation();
      if (!eat(")")) fail(line, "')' expected in \"" + text + "\"");
      return expr_make_op(nullptr, op_paren, e);
    }
    if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      int32_t v = 0;
      while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        v = v * 10 + (text[pos++] - '0');
      return expr_make_int_constant(v);
    }
    const std::string n = name();
    if (n.empty()) fail(line, "operand expected in \"" + text + "\"");
    return reference(n, false);
  }
  expression_node* unary() {
    if (eat("-")) return expr_make_op(nullptr, op_negate, unary());
    return primary();
  }
  expression_node* product() {
    expression_node* e = unary();
    for (;;) {
      if (eat("*"))
        e = expr_make_op(e, op_multiply, unary());
      else if (eat("/"))
        e = expr_make_op(e, op_divide, unary());
      else
        return e;
    }
  }
  expression_node* sum() {
    expression_node* e = product();
    for (;;) {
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
    static const struct {
      const char* text;
      int32_t op;
    } relops[] = {{"<=", 19}, {">=", 23}, {"==", 20}, {"!=", 21}, {"<", 18}, {">", 22}};
    for (const auto& r : relops)
      if (eat(r.text)) return expr_make_op(e, r.op, sum());
    return e;
  }
  expression_node* whole() {
    expression_node* e = relation();
    skip();
    if (pos != text.size()) fail(line, "unexpected \"" + text.substr(pos) + "\"");
    return e;
  }
};

expression_node* parse_expression(ir_unit& unit, const std::string& text, int32_t line) {
  expr_parser p{unit, text, 0, line};
  return p.whole();
}

// An assignment "target = value": operator 184 over a defining reference and the value.
expression_node* parse_assignment(ir_unit& unit, const std::string& text, int32_t line) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) fail(line, "not a statement: \"" + text + "\"");
  expr_parser target{unit, trim(text.substr(0, eq)), 0, line};
  const std::string n = target.name();
  if (n.empty()) fail(line, "assignment target expected in \"" + text + "\"");
  expression_node* left = target.reference(n, true);
  target.skip();
  if (target.pos != target.text.size()) fail(line, "bad assignment target in \"" + text + "\"");
  return expr_make_op(left, op_assign, parse_expression(unit, trim(text.substr(eq + 1)), line));
}

expression_node* cell(int32_t op, expression_node* left, expression_node* right) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  n->left.set_node(left);
  n->right.set_node(right);
  return n;
}

// The text inside the first balanced parentheses from the start of s, and what follows.
bool parenthesised(const std::string& s, std::string& inside, std::string& rest) {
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
  expression_node* expression = nullptr;
  statement_record* stmt = nullptr;
  // Structure: the matching opener / closer, the next branch of an IF chain, the END IF.
  int32_t partner = -1;
  int32_t next_branch = -1;
  int32_t end_if = -1;
};

int32_t label_symbol(ir_unit& unit, const std::string& text) {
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

struct builder {
  ir_unit& unit;
  std::vector<item> items;
  std::vector<int32_t> open;  // indices of open IFs, DOs and boxes

  void add(item it) { items.push_back(std::move(it)); }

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
      it.expression = cell(op_label_ref, nullptr, nullptr);
      it.expression->right.set_value(label_symbol(unit, it.target));
      return add(it);
    }
    if (in_logical_if) {
      it.kind = stmt_kind_assignment;
      it.expression = parse_assignment(unit, body, line);
      return add(it);
    }
    if (starts_with(body, "if ") || starts_with(body, "if(")) {
      std::string cond, rest;
      if (!parenthesised(trim(body.substr(2)), cond, rest)) fail(line, "IF condition expected");
      expression_node* c = parse_expression(unit, cond, line);
      if (rest == "then") {
        it.kind = stmt_kind_block_if;
        it.expression = c;
        open.push_back(static_cast<int32_t>(items.size()));
        return add(it);
      }
      it.kind = stmt_kind_logical_if;
      it.expression = c;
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
      int32_t prev = open.back();
      while (items[static_cast<std::size_t>(prev)].next_branch >= 0)
        prev = items[static_cast<std::size_t>(prev)].next_branch;
      if (items[static_cast<std::size_t>(prev)].kind == stmt_kind_else) fail(line, "branch after ELSE");
      items[static_cast<std::size_t>(prev)].next_branch = static_cast<int32_t>(items.size());
      if (body == "else") return simple(stmt_kind_else);
      std::string cond, rest;
      if (!parenthesised(trim(body.substr(6)), cond, rest) || rest != "then") fail(line, "ELSE IF (c) THEN expected");
      it.kind = stmt_kind_else_if;
      it.expression = parse_expression(unit, cond, line);
      return add(it);
    }
    if (body == "endif") {
      if (open.empty() || items[static_cast<std::size_t>(open.back())].kind != stmt_kind_block_if)
        fail(line, "END IF without IF");
      const int32_t opener = open.back();
      open.pop_back();
      const int32_t here = static_cast<int32_t>(items.size());
      for (int32_t b = opener; b >= 0; b = items[static_cast<std::size_t>(b)].next_branch)
        items[static_cast<std::size_t>(b)].end_if = here;
      items[static_cast<std::size_t>(opener)].partner = here;
      it.partner = opener;
      return simple(stmt_kind_end_if);
    }
    if (starts_with(body, "do ")) {
      const std::string spec = body.substr(3);
      const std::size_t eq = spec.find('=');
      if (eq == std::string::npos) fail(line, "DO i = a, b expected");
      std::vector<std::string> parts;
      std::string rest = spec.substr(eq + 1);
      int32_t depth = 0;
      std::string cur;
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
      const int32_t index = ir_variable(unit, trim(spec.substr(0, eq)));
      expression_node* chain = nullptr;
      if (parts.size() == 3) chain = cell(op_do_step, parse_expression(unit, parts[2], line), nullptr);
      chain = cell(op_do_limit, parse_expression(unit, parts[1], line), chain);
      chain = cell(op_do_initial, parse_expression(unit, parts[0], line), chain);
      it.kind = stmt_kind_do;
      it.expression = cell(op_do_index, expr_make_symref(index, op_ref_def), chain);
      open.push_back(static_cast<int32_t>(items.size()));
      return add(it);
    }
    if (body == "enddo" || body == "endbox") {
      const int32_t want = body == "enddo" ? stmt_kind_do : 68;
      if (open.empty() || items[static_cast<std::size_t>(open.back())].kind != want)
        fail(line, body + " without its opener");
      it.partner = open.back();
      items[static_cast<std::size_t>(open.back())].partner = static_cast<int32_t>(items.size());
      open.pop_back();
      return simple(body == "enddo" ? stmt_kind_enddo : 69);
    }
    if (body == "box") {
      open.push_back(static_cast<int32_t>(items.size()));
      return simple(68);
    }
    if (starts_with(body, "subroutine ")) return simple(stmt_kind_subroutine);
    if (starts_with(body, "kind ")) {
      it.kind = std::stoi(body.substr(5));
      return add(it);
    }
    it.kind = stmt_kind_assignment;
    it.expression = parse_assignment(unit, body, line);
    add(it);
  }

  void line(const std::string& raw, int32_t number) {
    std::string text = trim(raw.substr(0, raw.find('#')));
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
    if (!tag.empty() && items.size() > first) tag_of[tag] = static_cast<int32_t>(first);
  }

  std::map<std::string, int32_t> tag_of;
};

bool is_flow_kind(int32_t kind) { return !kind_is_nonflow(kind); }

}  // namespace

void start_ir() {
  start_symbol_table();
  expr_operator_tables_init();
  exprutil_module_init();
  loopclone_module_init();
  unit_globals_init();
  stmtutil_module_init();
  pgmunit_module_init();
  stmtinit_module_init();
  blockset_module_init();
  adjustflowlinks_module_init();
  current_unit_globals = current_unit_globals_type{};
  // The per-unit reset.
  stmtutil_pools_reset();
  notation_reset();
  expr_pool_reset();
  loopclone_pool_init();
}

statement_record* ir_unit::operator[](const std::string& tag) const {
  auto it = tags.find(tag);
  if (it == tags.end() || it->second == nullptr) {
    ADD_FAILURE() << "no statement tagged @" << tag;
    return nullptr;
  }
  return it->second;
}

statement_record* ir_unit::at_line(int32_t line) const {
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

expression_node* build_expression(ir_unit& unit, const std::string& text) { return parse_expression(unit, text, 0); }

ir_unit build_unit(const std::string& text) {
  ir_unit unit;
  builder b{unit, {}, {}, {}};
  std::istringstream in(text);
  std::string raw;
  int32_t number = 0;
  int32_t last_line = 0;
  while (std::getline(in, raw)) {
    ++number;
    b.line(raw, number);
    last_line = number;
  }
  if (!b.open.empty()) fail(b.items[static_cast<std::size_t>(b.open.back())].line, "construct not closed");
  std::vector<item>& items = b.items;

  current_unit_globals_type& u = current_unit_globals;
  u.unit_first_line = 1;
  u.unit_last_line = last_line;
  // The lexical list: the flow source, the statements, the flow sink.
  statement_record* source = nullptr;
  stmt_create(source, stmt_kind_flow_source, nullptr, 0, 0, nullptr, nullptr, true, nullptr, nullptr);
  u.first_statement = u.last_statement = source;
  u.flow_source = source;
  statement_record* prev = source;
  unit.lines.assign(static_cast<std::size_t>(last_line) + 2, nullptr);
  for (item& it : items) {
    const int32_t label = it.label.empty() ? 0 : label_symbol(unit, it.label);
    stmt_create(it.stmt, it.kind, it.expression, it.line, label, nullptr, nullptr, true, nullptr, prev);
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

  // Labels to their statements.
  std::map<std::string, statement_record*> labelled;
  for (const item& it : items)
    if (!it.label.empty()) labelled[it.label] = it.stmt;

  // The next flow statement after item i (the sink after the last), with ELSE and ELSE IF
  // standing for their END IF.
  const int32_t count = static_cast<int32_t>(items.size());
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
    } else if (k == stmt_kind_block_if || k == stmt_kind_else_if) {
      s.push_back(resolve_from(i + 1));
      const int32_t f = it.next_branch >= 0 ? it.next_branch : it.end_if;
      s.push_back(items[static_cast<std::size_t>(f)].stmt);
    } else if (k == stmt_kind_else) {
      s.push_back(resolve_from(i + 1));
    } else if (k == stmt_kind_logical_if) {
      s.push_back(items[static_cast<std::size_t>(i) + 1].stmt);
      s.push_back(items[static_cast<std::size_t>(it.partner)].stmt);
    } else if (k == stmt_kind_do) {
      s.push_back(resolve_from(i + 1));
      s.push_back(resolve_from(it.partner + 1));
    } else if (k == stmt_kind_enddo) {
      s.push_back(items[static_cast<std::size_t>(it.partner)].stmt);
    } else if (kind_is_terminal(k) || kind_is_jump(k)) {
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
      preds[list[j]].push_back(s);
    }
  }
  order.push_back(sink);
  for (statement_record* s : order) {
    auto p = preds.find(s);
    if (p == preds.end()) continue;
    s->flow_preds = flow_new_pred_array(static_cast<int32_t>(p->second.size()));
    s->flow_pred_count = static_cast<int32_t>(p->second.size());
    for (std::size_t j = 0; j < p->second.size(); ++j) s->flow_preds[j] = p->second[j];
  }
  // Parsed statements carry no marks.
  for (statement_record* s : order) s->stmt_marks = 0;

  // Blocks: the unit, then loops and boxes outside in.
  unit.unit_block = add_block(block_kind_unit, source, sink);
  for (const item& it : items) {
    if (it.kind == stmt_kind_do)
      add_block(loop_block_kind, it.stmt, items[static_cast<std::size_t>(it.partner)].stmt);
    else if (it.kind == 68)
      add_block(block_kind_box, it.stmt, items[static_cast<std::size_t>(it.partner)].stmt);
  }
  return unit;
}

std::string expect_internal_error_in_ir(const std::string& text, const std::function<void()>& body) {
  const child_result r = run_in_child(body);
  EXPECT_EQ(r.status, 3) << text << "\n" << r.out << r.err;
  const std::string line = " ### Internal Error : " + text + "\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << "expected \"" << line << "\" in: " << r.err;
  return r.out;
}

std::string ir_kinds() {
  std::string out;
  int32_t steps = 0;
  for (const statement_record* s = current_unit_globals.first_statement;
       s != nullptr && steps <= current_unit_globals.statement_count; s = s->lexical_succ, ++steps) {
    if (!out.empty()) out += " ";
    out += ir_kind_name(s->type_of_statement);
  }
  return out;
}

}  // namespace lor::test
