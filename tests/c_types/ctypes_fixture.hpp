// C type chains over a fresh symbol table and expression modules, with a small text form for the
// cases: nodes from the first inward, blank-separated; a node is [qualifiers.]kind, the qualifiers
// c (const), v (volatile), u (unsigned), s (signed); kinds char short int long llong float double
// ldouble bitfield void function pointer, array[N], struct#T, union#T, enum#T where T names a tag
// made with make_tag (or is a number).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_fixture.hpp"

namespace lor::test {

class ctypes_test : public expr_test {
 protected:
  void SetUp() override {
    expr_test::SetUp();
    cpdata_symbol_types_module_init();
    ctypeutil_module_init();
  }

  // A chain in the unit's pool from its text form; "" gives nil.
  c_type_node* chain(const std::string& text) const {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    c_type_node* head = nullptr;
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
      c_type_node* n = parse_node(*it);
      n->next = head;
      head = n;
    }
    return head;
  }

  // The text form of a chain (qualifiers c, v, u, s only); nil gives "".
  std::string text(const c_type_node* chain) const {
    std::string out;
    for (const c_type_node* n = chain; n != nullptr; n = n->next) {
      if (!out.empty()) out += ' ';
      std::string q;
      if (n->qualifiers & ctype_qualifier_const) q += 'c';
      if (n->qualifiers & ctype_qualifier_volatile) q += 'v';
      if (n->qualifiers & ctype_qualifier_unsigned) q += 'u';
      if (n->qualifiers & ctype_qualifier_signed) q += 's';
      if (!q.empty()) out += q + ".";
      static const char* const names[] = {"char",     "short", "int",  "long",   "llong",  "float",
                                          "double",   "ldouble", "bitfield", "void", "struct", "union",
                                          "enum",     "array", "function", "pointer"};
      out += n->kind < 16 ? names[n->kind] : "?";
      if (n->kind == ctype_array) out += "[" + std::to_string(n->tag_or_count) + "]";
      if (n->kind == ctype_struct || n->kind == ctype_union || n->kind == ctype_enum)
        out += "#" + tag_name(n->tag_or_count);
    }
    return out;
  }

  // A structure tag (class 21) of the size and member alignment, with fields of the given chains.
  int32_t make_tag(const std::string& name, int32_t size, int32_t alignment,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    const int32_t tag = symbol(name, ns_tags);
    std::vector<int32_t> numbers;
    for (const auto& [field_name, field_type] : fields) {
      // Each tag its own field symbols under the plain member names: a name met before is
      // shared by its handle.
      int32_t f = 0;
      symbol_record* r = nullptr;
      if (const auto seen = field_names_.find(field_name); seen != field_names_.end()) {
        r = sym_new(0, false);
        r->name = seen->second;
        f = r->number;
      } else {
        f = symbol(field_name, ns_fields);
        r = sym_fetch(f);
        field_names_[field_name] = r->name;
      }
      r->symbol_class = sym_class_structure_field;
      r->value = tag;
      numbers.push_back(f);
    }
    tags_[name] = tag;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      symbol_record* r = sym_fetch(numbers[k]);
      r->next_sym = k + 1 < numbers.size() ? numbers[k + 1] : 0;
      r->ctype = chain(fields[k].second);
    }
    symbol_record* t = sym_fetch(tag);
    t->symbol_class = sym_class_structure;
    t->rank = size;
    t->length = alignment;
    t->dims = numbers.empty() ? 0 : numbers.front();
    t->last_sym = numbers.empty() ? 0 : numbers.back();
    return tag;
  }

  // A variable with the chain in its record.
  int32_t c_var(const std::string& name, const std::string& type, int32_t ir_type = 14, int32_t shape = 2) {
    const int32_t s = var(name, ir_type, shape);
    sym_fetch(s)->ctype = chain(type);
    return s;
  }

  // A bare node of the operator with the operands (nil where the operator has none).
  static expression_node* node(int32_t op, expression_node* left = nullptr, expression_node* right = nullptr,
                               int32_t type = 14) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->type = type;
    n->shape = 2;
    if (op_has_left(op)) n->set_left_node(left);
    if (op_has_right(op)) n->set_right_node(right);
    return n;
  }

 private:
  c_type_node* parse_node(const std::string& word) const {
    c_type_node* n = ctype_new_node(false);
    std::string w = word;
    if (const auto dot = w.find('.'); dot != std::string::npos) {
      for (char q : w.substr(0, dot)) {
        if (q == 'c') n->qualifiers |= ctype_qualifier_const;
        if (q == 'v') n->qualifiers |= ctype_qualifier_volatile;
        if (q == 'u') n->qualifiers |= ctype_qualifier_unsigned;
        if (q == 's') n->qualifiers |= ctype_qualifier_signed;
      }
      w = w.substr(dot + 1);
    }
    if (const auto hash = w.find('#'); hash != std::string::npos) {
      const std::string tag = w.substr(hash + 1);
      const auto found = tags_.find(tag);
      n->tag_or_count = found != tags_.end() ? found->second : std::stoi(tag);
      w = w.substr(0, hash);
    }
    if (const auto bracket = w.find('['); bracket != std::string::npos) {
      n->tag_or_count = std::stoi(w.substr(bracket + 1));
      w = w.substr(0, bracket);
    }
    static const std::map<std::string, std::uint32_t> kinds = {
        {"char", ctype_char},         {"short", ctype_short},     {"int", ctype_int},
        {"long", ctype_long},         {"llong", ctype_long_long}, {"float", ctype_float},
        {"double", ctype_double},     {"ldouble", ctype_long_double}, {"bitfield", ctype_bit_field},
        {"void", ctype_void},         {"struct", ctype_struct},   {"union", ctype_union},
        {"enum", ctype_enum},         {"array", ctype_array},     {"function", ctype_function},
        {"pointer", ctype_pointer}};
    const auto k = kinds.find(w);
    EXPECT_NE(k, kinds.end()) << word;
    if (k != kinds.end()) n->kind = k->second;
    return n;
  }
  std::string tag_name(int32_t tag) const {
    for (const auto& [name, number] : tags_)
      if (number == tag) return name;
    return std::to_string(tag);
  }

  std::map<std::string, int32_t> tags_;
  std::map<std::string, int32_t> field_names_;
};

}  // namespace lor::test
