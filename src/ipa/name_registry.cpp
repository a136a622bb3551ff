#include "ipa/name_registry.hpp"

#include <cstdint>
#include <memory>

#include "ir/expr_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct name_registry_state {
  bool initialised = false;
  std::vector<std::unique_ptr<namereg_entry>> entries;  // the newest last
  bool entries_initialised = false;
};
name_registry_state st;

std::string trimmed(counted_string s) {
  std::string t = s.addr == nullptr ? std::string() : std::string(s.addr + s.lo - 1, static_cast<size_t>(std::max(0, s.length())));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

void mark_unsafe(const expression_node* e, bool& unsafe) {
  for (; e != nullptr && !unsafe;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      const int32_t s = e->right_value();
      const symbol_record* r = s >= 1 && s <= sym_count() ? sym_fetch(s) : nullptr;
      if (r != nullptr && ((r->flags & 0x400000u) != 0 || r->symbol_class == sym_class_dummy_procedure ||
                           static_cast<std::uint32_t>(ctype_size_of_symbol(s)) == 0xFFFFFFFFu)) {
        unsafe = true;
      }
      return;
    }
    if (op_has_left(op)) mark_unsafe(e->left_node(), unsafe);
    e = op_has_right(op) ? e->right_node() : nullptr;
  }
}

// Whether the heading's argument list equals the previous heading's; marks unsafe arguments.
bool same_arguments(const statement_record* previous, const statement_record* heading, bool& unsafe) {
  const auto arguments = [](const statement_record* s) {
    const expression_node* e = s->stmt_expression;
    return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
  };
  for (const expression_node* c = arguments(heading); c != nullptr;
       c = c->type_of_operation == op_list ? c->right_node() : nullptr) {
    if (c->type_of_operation == op_list) mark_unsafe(c->left_node(), unsafe);
  }
  if (previous == nullptr) return true;
  const expression_node* a = arguments(previous);
  const expression_node* b = arguments(heading);
  for (;;) {
    if (a == nullptr || b == nullptr) return a == b;
    const bool cells = a->type_of_operation == op_list && b->type_of_operation == op_list;
    if (cells && expr_match(a->left_node(), b->left_node(), false, false, false, false, false, false) == 0) return false;
    a = op_has_right(a->type_of_operation) ? a->right_node() : nullptr;
    b = op_has_right(b->type_of_operation) ? b->right_node() : nullptr;
  }
}

}  // namespace

void namereg_module_init() {
  st.entries.clear();
  st.initialised = true;
}
bool namereg_initialised() { return st.initialised; }

namereg_entry& namereg_add(counted_string name, int32_t code, int32_t value) {
  if (!st.initialised) namereg_module_init();
  auto entry = std::make_unique<namereg_entry>();
  entry->code = code;
  entry->value = value;
  entry->name = name.addr == nullptr ? std::string() : std::string(name.addr + name.lo - 1, static_cast<size_t>(std::max(0, name.length())));
  st.entries.push_back(std::move(entry));
  return *st.entries.back();
}

const namereg_entry* namereg_find(counted_string name) {
  const std::string wanted = trimmed(name);
  for (auto it = st.entries.rbegin(); it != st.entries.rend(); ++it) {
    if (trimmed(cs((*it)->name.c_str(), static_cast<int32_t>((*it)->name.size()))) == wanted) return it->get();
  }
  return nullptr;
}

void name_registry_seam_reset() { st = name_registry_state{}; }

void unit_entries_module_init() { st.entries_initialised = true; }
bool unit_entries_initialised() { return st.entries_initialised; }
void unit_entries_module_clear() { st.entries_initialised = false; }

int32_t unit_entry_symbol(const expression_node* heading) {
  if (heading == nullptr || heading->type_of_operation != op_heading) return 0;
  const expression_node* name = heading->left_node();
  if (name == nullptr) return 0;
  if (name->type_of_operation == op_ref_list) return name->right_value();
  if (name->type_of_operation == op_heading_name && name->right_node() != nullptr) return name->right_node()->right_value();
  return 0;
}

bool unit_entries_compatible() {
  bool all_equal = true;
  bool unsafe = false;
  const statement_record* previous = nullptr;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr && (!unsafe || all_equal);
       s = s->lexical_succ) {
    if (!stmt_kind_is_heading(s->type_of_statement)) continue;
    if (!same_arguments(previous, s, unsafe)) all_equal = false;
    previous = s;
  }
  return all_equal || !unsafe;
}

int32_t unit_entries_count() {
  if (!unit_entries_compatible()) return 0;
  int32_t count = 0;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_entry_heading) return 0;  // separating entries is not built (see the header)
    if (k == stmt_kind_function_heading || k == stmt_kind_program_heading || k == stmt_kind_subroutine_heading) ++count;
  }
  return count;
}

}  // namespace lor
