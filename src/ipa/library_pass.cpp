#include "ipa/library_pass.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "c_layer/c_initializers.hpp"
#include "c_layer/c_tags.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ipa/expansion.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/exprutil.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

// Listing texts of the verdicts.
enum : int32_t {
  text_too_long = 32,
  text_static_variable = 33,
  text_alternate_return = 34,
  text_entry = 35,
  text_save_statement = 36,
  text_namelist = 37,
  text_io_whole_array = 38,
  text_nested_call = 39,
  text_undefined_tag = 40,
  text_saved = 41,
  text_formal_address = 306,
};

struct pass_state {
  bool creating = false;
  bool line_open = false;
};
pass_state st;

counted_string unit_name() {
  const scope_unit_state& u = sym_live_unit();
  return cs(u.unit_name.c, std::clamp(u.unit_name_length, int32_t{0}, unit_name_length_max));
}

// Appends " -- " and the listing text to the verdict line and ends it (when creating).
void report(int32_t text, counted_string parameter = cs("  ")) {
  if (!st.creating) return;
  unit_write_string(unit_output, " -- ", 4, 4);
  msg_write_listing_text(text, unit_output, parameter, cs("  "));
  LQQPLN(unit_output);
  st.line_open = false;
}

void register_reason(int32_t code) { name_registry_add(unit_name(), code, 0); }

// No verdict: the line is ended so that the next verdict starts its own; when not creating, the
// reason (if any, 0 or more) is registered.
void end_without_verdict(int32_t code) {
  if (st.creating && st.line_open) LQQPLN(unit_output);
  st.line_open = false;
  if (!st.creating && code >= 0) register_reason(code);
}

void mark(int32_t symbol, std::intptr_t value) {
  if (symbol < 1 || symbol > sym_count()) return;
  symbol_record* r = sym_fetch(symbol);
  r->pass_word_a |= value;
}
bool marked(int32_t symbol, std::intptr_t value) {
  return symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->pass_word_a & value) != 0;
}

int32_t symbol_of(const expression_node* ref) {
  return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref->right_value() : 0;
}

void mark_walk(expression_node* n, bool argument, bool in_subscripts) {
  for (; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      const int32_t s = n->right_value();
      mark(s, usage_used);
      if (!argument && (op == op_ref_def || op == op_ref_read) && !in_subscripts) mark(s, usage_stored);
      if (s >= 1 && s <= sym_count()) lib_mark_type(sym_fetch(s)->ctype);
      return;
    }
    if (op == op_address && op_is_reference(n->right_node() != nullptr ? n->right_node()->type_of_operation : 0)) {
      const int32_t s = n->right_node()->right_value();
      mark(s, usage_used | usage_stored);
      if (s >= 1 && s <= sym_count()) lib_mark_type(sym_fetch(s)->ctype);
      return;
    }
    if (op == op_substring) {
      const expression_node* base = n->left_node();
      while (base != nullptr && base->type_of_operation == op_subscript) base = base->left_node();
      mark(symbol_of(base), usage_substring_base);
    }
    if (op == op_call) {
      mark_walk(n->left_node(), argument, in_subscripts);
      n = n->right_node();
      argument = true;
      continue;
    }
    if (op == op_cast || op == op_placeholder) {
      lib_mark_type(n->left.ctype());  // the tags and typedefs its cells will name
      n = op_has_right(op) ? n->right_node() : nullptr;
      continue;
    }
    if (op_has_left(op)) mark_walk(n->left_node(), argument, in_subscripts);
    if (op == op_subscript) in_subscripts = true;
    n = op_has_right(op) ? n->right_node() : nullptr;
  }
}

// The symbol of the unit's own routine, and the first file-scope symbol the routine uses that has
// internal linkage (the routine itself first); 0 for none.
int32_t internal_linkage_symbol() {
  const int32_t own = sym_live_unit().unit_routine_symbol;
  if (own >= 1 && own <= sym_count() && (sym_fetch(own)->cflags & cflag_static) != 0) return own;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class != sym_class_dimension_record && r->level == 0 && (r->cflags & cflag_static) != 0 &&
        (r->pass_word_a & usage_used) != 0) {
      return s;
    }
  }
  return 0;
}

bool skipped_symbol(const symbol_record* r) {
  return r->symbol_class == sym_class_dimension_record ||
         (r->symbol_class == sym_class_default && (r->flags & flag_value_is_expression) != 0);
}

// A block-scope initializer that is still on its declaration, which becomes an assignment at the
// routine's entry.
bool initializer_left(const symbol_record* r) {
  return !skipped_symbol(r) && r->level > 0 && r->value_expr != nullptr && (r->cflags & cflag_const) == 0;
}

// The statement the assignments go after: the unit's first statement, or the heading after the
// entry's flow source (nothing can follow a source in the flow); null when there is none.
statement_record* initializer_anchor() {
  statement_record* first = current_unit_globals.first_statement;
  if (first == nullptr || first->type_of_statement != stmt_kind_flow_source) return first;
  for (statement_record* s = first->lexical_succ; s != nullptr; s = s->lexical_succ)
    if (stmt_kind_is_heading(s->type_of_statement)) return s;
  return nullptr;
}

// Whether a value may be computed at the routine's entry although the block of its declaration
// may never be entered (the C front end leaves a never-entered block's initializers on their
// declarations): no call, store, read through a pointer or division, so it cannot fail or change
// anything.
bool harmless_at_entry(const expression_node* e, int32_t depth = 0) {
  if (e == nullptr) return true;
  if (depth > 200) return false;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use: case op_ref_read: case op_constant:
      return true;
    case op_unary_plus: case op_negate: case op_cast: case op_add: case op_subtract: case op_multiply:
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and:
    case op_or: case op_left_shift: case op_right_shift: case op_bit_and: case op_bit_or: case op_bit_xor:
    case op_complement: case op_address: case op_paren: case op_member: case op_subscript:
    case op_question: case op_colon:
      break;
    default:
      return false;
  }
  // Members and elements are only named under an address: their values are not read.
  if ((op == op_member || op == op_subscript) && depth == 0) return false;
  const int32_t next = op == op_address || ((op == op_member || op == op_subscript) && depth > 0) ? depth + 1 : 0;
  if (op_has_left(op) && op != op_cast && !harmless_at_entry(e->left_node(), next)) return false;
  return !op_has_right(op) || harmless_at_entry(e->right_node(), op == op_address ? 1 : next);
}

// Whether the expression calls a routine whose meaning depends on the frame it runs in (its
// return address, its frame, its arguments as a block, a jump buffer, its stack): in the caller's
// frame it would mean another thing.
bool calls_frame_routine(const expression_node* tree) {
  static constexpr std::string_view names[] = {
      "__builtin_return_address", "__builtin_frame_address", "__builtin_apply_args", "__builtin_apply",
      "__builtin_setjmp",         "__builtin_longjmp",       "setjmp",               "_setjmp",
      "sigsetjmp",                "__sigsetjmp",             "__builtin_alloca",     "alloca"};
  return expr_preorder(tree, [](const expression_node* n) {
           if (n->type_of_operation != op_call) return preorder_step::descend;
           const int32_t s = symbol_of(n->left_node());
           if (s < 1 || s > sym_count()) return preorder_step::descend;
           const std::string name = sym_name_string(s);
           for (std::string_view f : names)
             if (name == f) return preorder_step::stop;
           return preorder_step::descend;
         }) != nullptr;
}

// Whether the routine's own name is one of the C library's functions that the host compiler takes
// as its built-in: a call of that name is compiled into the built-in, never into this body, so the
// body may stand for no call (inlined, it would change what cc's build does).
bool names_host_builtin(const std::string& name) {
  static constexpr std::string_view names[] = {
      "abs",     "labs",    "llabs",   "imaxabs", "fabs",    "fabsf",   "fabsl",   "sqrt",    "sqrtf",
      "sqrtl",   "exp",     "log",     "log10",   "pow",     "sin",     "cos",     "tan",     "asin",
      "acos",    "atan",    "atan2",   "sinh",    "cosh",    "tanh",    "floor",   "ceil",    "fmod",
      "frexp",   "ldexp",   "modf",    "fmin",    "fmax",    "copysign", "memcpy", "memmove", "memset",
      "memcmp",  "memchr",  "strlen",  "strcpy",  "strncpy", "strcat",  "strncat", "strcmp",  "strncmp",
      "strchr",  "strrchr", "strstr",  "strspn",  "strcspn", "strpbrk", "printf",  "fprintf", "sprintf",
      "snprintf", "puts",   "fputs",   "putchar", "fputc",   "putc",    "fwrite",  "malloc",  "calloc",
      "realloc", "free",    "exit",    "abort",   "isalnum", "isalpha", "isdigit", "islower", "isupper",
      "isspace", "isxdigit", "isprint", "tolower", "toupper", "ffs"};
  for (std::string_view f : names)
    if (name == f) return true;
  return false;
}

// Whether the chain holds an array of more than 2147483647 elements or a structure of more than
// 2147483647 bytes, as the host's LP64 model allows: the library's 32-bit words cannot carry them.
bool chain_is_wide(const c_type_node* t, int32_t depth) {
  for (int32_t steps = 0; t != nullptr && steps < 4096 && depth < 64; t = t->next, ++steps) {
    if (t->kind == ctype_array && t->tag_or_count > INT32_MAX) return true;
    if (t->kind == ctype_struct || t->kind == ctype_union) {
      const int64_t tag = t->tag_or_count;
      if (tag >= 1 && tag <= sym_count() && sym_structure_size(sym_fetch(static_cast<int32_t>(tag))) > INT32_MAX)
        return true;
    }
    if (t->kind == ctype_function && (t->node_flags & ctype_flag_prototype) != 0) {
      for (const c_type_node* p = t->params; p != nullptr; p = p->next)
        if (chain_is_wide(p->parameter_type, depth + 1)) return true;
    }
  }
  return false;
}

// Whether a symbol the library would save (the routine's own, one it uses, a routine) has such a
// type; a file-scope object the routine does not use does not count.
bool saved_type_is_wide() {
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    const bool saved = r->level != 0 || marked(s, usage_used) || r->symbol_class == sym_class_external_function ||
                       r->symbol_class == sym_class_function;
    if (saved && chain_is_wide(ctype_of_symbol(s, false), 0)) return true;
  }
  return false;
}

// Whether every initializer left on a declaration can become an assignment at the entry.
bool initializers_placeable() {
  const bool placeable = initializer_anchor() != nullptr;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    if (initializer_left(r) && (!placeable || !harmless_at_entry(r->value_expr))) return false;
  }
  return true;
}

}  // namespace

bool lib_has_formal_address(const expression_node* n) {
  for (; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op == op_address) {
      const expression_node* operand = n->right_node();
      if (operand != nullptr && op_is_reference(operand->type_of_operation)) {
        const int32_t s = operand->right_value();
        return s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_formal_parameter) != 0;
      }
      n = operand;
      continue;
    }
    if (op_has_left(op) && op_has_right(op)) {
      if (lib_has_formal_address(n->left_node())) return true;
      n = n->right_node();
    } else {
      n = op_has_left(op) ? n->left_node() : op_has_right(op) ? n->right_node() : nullptr;
    }
  }
  return false;
}


bool lib_has_io_whole_array(const expression_node* io) {
  for (const expression_node* item = io != nullptr && op_has_right(io->type_of_operation) ? io->right_node() : nullptr;
       item != nullptr; item = op_has_right(item->type_of_operation) ? item->right_node() : nullptr) {
    if (item->type_of_operation != op_list) continue;
    const expression_node* ref = item->left_node();
    if (ref == nullptr || (ref->type_of_operation != op_ref_use && ref->type_of_operation != op_ref_def)) continue;
    const int32_t s = ref->right_value();
    if (s >= 1 && s <= sym_count() && sym_fetch(s)->shape == shape_array &&
        (sym_fetch(s)->flags & flag_formal_parameter) != 0) {
      return true;
    }
  }
  return false;
}

bool lib_has_save_item(const expression_node* items) {
  if (items != nullptr) {
    for (const expression_node* item = items; item != nullptr;
         item = op_has_right(item->type_of_operation) ? item->right_node() : nullptr) {
      const expression_node* ref = item->type_of_operation == op_list ? item->left_node() : item;
      const int32_t s = symbol_of(ref);
      if (s >= 1 && s <= sym_count() && sym_fetch(s)->symbol_class != sym_class_common_block) return true;
    }
    return false;
  }
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_variable && (r->flags & (flag_formal_parameter | flag_call_visible)) == 0) return true;
  }
  return false;
}

void lib_mark_expression(expression_node* tree, bool argument) { mark_walk(tree, argument, false); }

void lib_mark_type(const c_type_node* t) {
  for (; t != nullptr; t = t->next) {
    if (t->typedef_symbol > 0 && !marked(t->typedef_symbol, usage_used)) {
      mark(t->typedef_symbol, usage_used);
      lib_mark_type(sym_fetch(t->typedef_symbol)->ctype);
    }
    const std::uint32_t kind = t->kind;
    if (kind <= ctype_long_double || kind == ctype_void) return;
    if (kind == ctype_bit_field || kind == ctype_array || kind == ctype_pointer) continue;
    if (kind >= ctype_struct && kind <= ctype_enum) {
      const int32_t tag = t->tag_or_count;
      if (tag >= 1 && tag <= sym_count() && !marked(tag, usage_used)) {
        mark(tag, usage_used);
        int32_t guard = sym_count();
        for (int32_t m = sym_fetch(tag)->dims; m >= 1 && m <= sym_count() && guard-- > 0; m = sym_fetch(m)->next_sym) {
          mark(m, usage_used);
          lib_mark_type(sym_fetch(m)->ctype);
        }
      }
      return;
    }
    if (kind == ctype_function) {
      if ((t->node_flags & ctype_flag_prototype) != 0) {
        for (const c_type_node* p = t->params; p != nullptr; p = p->next) lib_mark_type(p->parameter_type);
      }
      continue;
    }
    msg_report_p1(msg_internal_error, cs(" Do not understand type-node"));
    return;
  }
}

bool lib_check_symbols() {
  for (int32_t s = 1; s <= sym_count(); ++s) {
    symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_dimension_record) continue;
    if (r->symbol_class == sym_class_default && (r->pass_word_a & usage_used) != 0 && (r->flags & flag_value_is_expression) == 0) {
      report(text_undefined_tag);
      if (!st.creating) register_reason(saved_reason_undefined_tag);
      return false;
    }
    if (r->symbol_class == sym_class_structure_field && r->ctype != nullptr && r->ctype->kind == ctype_bit_field) {
      lib_mark_expression(r->value_expr, false);
    }
    if (r->symbol_class != sym_class_variable) continue;
    const bool plain_local = (r->flags & 0x43du) == 0;
    if (plain_local || (r->cflags & cflag_const) != 0) lib_mark_expression(r->value_expr, false);
    if (!plain_local || r->rank < 1) continue;
    // A file-scope array the routine does not use is not the caller's concern (its bounds may
    // hold no known value: a count past 32 bits).
    if (r->level == 0 && (r->pass_word_a & usage_used) == 0) continue;
    r = sym_fetch(s);
    bool variable = r->rank > bound_pairs_per_record;
    const int32_t record = r->dims;
    if (record >= 1 && record <= sym_count() && sym_fetch(record)->symbol_class == sym_class_dimension_record) {
      for (int32_t d = 0; d < std::min(r->rank, bound_pairs_per_record); ++d) {
        const int32_t upper = sym_fetch(record)->bounds[d].upper;
        if (upper < 1 || upper > sym_count() || (sym_fetch(upper)->flags & flag_value_known) == 0) variable = true;
      }
    }
    if (variable) mark(s, usage_variable_bound);
  }
  return true;
}

void lib_initializers_to_statements() {
  statement_record* first = initializer_anchor();
  for (int32_t s = 1; s <= sym_count(); ++s) {
    symbol_record* r = sym_fetch(s);
    if (skipped_symbol(r)) continue;
    if (r->level > 0) {
      if (initializer_left(r) && first != nullptr) {
        expression_node* value = r->value_expr;
        r->value_expr = nullptr;
        sym_put(r);
        statement_record* made = nullptr;
        stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(s, op_ref_def), op_assign, value),
                    first->line, 0, nullptr, first, false, nullptr, nullptr);
      }
      r = sym_fetch(s);
      if (r->symbol_class == sym_class_function || r->symbol_class == sym_class_external_function) lib_mark_type(r->ctype);
    } else {
      if (r->value_expr != nullptr) {
        r->value_expr = nullptr;  // file-level initialisers are not saved with the routine
        sym_put(r);
      }
      if (r->symbol_class == sym_class_function || r->symbol_class == sym_class_external_function) lib_mark_type(r->ctype);
    }
  }
}

void lib_save_routine_report() {
  const switch_block_type& sw = switch_block;
  const option_cells_type& c = option_cells;
  st.creating = sw.library_create != 0;
  const int32_t own = sym_live_unit().unit_routine_symbol;
  if (sw.inline_cpp_mode != 0 && !(own >= 1 && expansion_can_ignore_limits(own))) {
    register_reason(saved_reason_not_listed);
    return;
  }
  for (int32_t b = 1; b <= current_unit_globals.block_count; ++b) {
    if (block_record* r = block_num_to_ptr(b, true)) block_dispose_bounds(r, true);
  }
  const int32_t kind = sym_live_unit().unit_class;
  if (kind != sym_class_function && kind != sym_class_subroutine) return;
  const counted_string name = unit_name();
  if (st.creating) {
    const char* word = kind == sym_class_function ? "function " : "subroutine ";
    unit_write_string(unit_output, word, static_cast<int32_t>(std::char_traits<char>::length(word)), 0);
    unit_write_string(unit_output, name.addr, name.length(), name.length());
    st.line_open = true;
  }
  // The initializer of an object with a const member stays on its declaration: not saved.
  if (cinit_unit_keeps_const_member_initializer()) return end_without_verdict(saved_reason_unoptimizable);
  // A reference to a member past 32 bits of its structure is refused where the unit is compiled.
  if (cmember_unit_has_far_reference()) return end_without_verdict(saved_reason_unoptimizable);
  // A routine its own file marks noinline serves no caller, wherever the caller declares it.
  if (own >= 1 && own <= sym_count() && (sym_fetch(own)->cflags & cflag_noinline) != 0)
    return end_without_verdict(saved_reason_noinline);
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (calls_frame_routine(s->stmt_expression)) return end_without_verdict(saved_reason_unoptimizable);
  }
  if (names_host_builtin(std::string(name.addr, static_cast<std::size_t>(name.length()))))
    return end_without_verdict(saved_reason_unoptimizable);
  const bool too_long = current_unit_globals.statement_count > library_statement_limit;
  if (too_long) {
    if (st.creating) return report(text_too_long);
    if (c.flag[resolution_cells::flag_inline_manual] == 0 && c.flag[resolution_cells::flag_ipa_manual] == 0) {
      return register_reason(saved_reason_too_long);
    }
  }
  expansion_module_init();
  const auto refuse = [](int32_t text, int32_t code) {
    report(text);
    if (code >= 0) register_reason(code);
    expansion_module_clear();
  };
  // Static variables of the routine's own scope.
  std::vector<std::string> statics;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_dimension_record || r->level < 1) continue;
    if ((r->cflags & cflag_static) != 0 && (r->cflags & cflag_const) == 0) {
      const std::string n = sym_name_string(s);
      report(text_static_variable, cs(n.c_str(), static_cast<int32_t>(n.size())));
      statics.insert(statics.begin(), n);
    }
  }
  if (!statics.empty()) {
    expansion_module_clear();
    if (!st.creating) name_registry_add(name, saved_reason_static_variables, 0).names = statics;
    return;
  }
  const int32_t depth = c.int_value[resolution_cells::int_inline_depth];
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    expression_node* e = s->stmt_expression;
    if (lib_has_formal_address(e)) return refuse(text_formal_address, saved_reason_formal_address);
    if ((k == stmt_kind_assignment && depth == -1 && expr_holds_call(e, call_meaning::program_function)) ||
        (k == stmt_kind_call && depth == -1)) {
      return refuse(text_nested_call, -1);
    }
    if (k == stmt_kind_end_like) {
      end_without_verdict(-1);
      return expansion_module_clear();
    }
    if ((k == stmt_kind_print || k == stmt_kind_read || k == stmt_kind_write) && lib_has_io_whole_array(e)) {
      return refuse(text_io_whole_array, saved_reason_io_whole_array);
    }
    if (k == stmt_kind_entry_heading) return refuse(text_entry, st.creating ? -1 : saved_reason_entry);
    if (k == stmt_kind_subroutine_heading && e != nullptr && op_has_right(e->type_of_operation)) {
      for (const expression_node* a = e->right_node(); a != nullptr; a = op_has_right(a->type_of_operation) ? a->right_node() : nullptr) {
        const expression_node* item = op_has_left(a->type_of_operation) ? a->left_node() : nullptr;
        if (item != nullptr && item->type_of_operation == op_alt_return_label) {
          return refuse(text_alternate_return, st.creating ? -1 : saved_reason_alternate_return);
        }
      }
    }
    if (k == stmt_kind_save && lib_has_save_item(e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr)) {
      return refuse(text_save_statement, st.creating ? -1 : saved_reason_save_statement);
    }
    if (k == stmt_kind_namelist) return refuse(text_namelist, st.creating ? -1 : saved_reason_namelist);
  }
  sym_new_generation(0, 0, 0);
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k < stmt_kind_entry_heading || k == stmt_kind_data || k == stmt_kind_declaration ||
        k == stmt_kind_directive || k == stmt_kind_directive2) {
      lib_mark_expression(s->stmt_expression, false);
    }
  }
  if (!lib_check_symbols()) return expansion_module_clear();
  // The types of what is saved must fit the library's words.
  if (saved_type_is_wide()) {
    end_without_verdict(saved_reason_unoptimizable);
    return expansion_module_clear();
  }
  if (!initializers_placeable()) {
    end_without_verdict(saved_reason_unoptimizable);
    return expansion_module_clear();
  }
  lib_initializers_to_statements();
  const int32_t internal = internal_linkage_symbol();
  if (st.creating) {
    if (internal != 0) {
      // A library keeps no file name, so a routine bound to its file is not saved.
      const std::string n = sym_name_string(internal);
      report(text_static_variable, cs(n.c_str(), static_cast<int32_t>(n.size())));
      return expansion_module_clear();
    }
    lib_save_unit(name);
    report(text_saved);
  } else if (lib_spill_unit(name, too_long)) {
    lib_note_spill_origin(name, internal != 0);
  }
  expansion_module_clear();
}

void lib_save_file_routines() {
  st = pass_state{};
  const bool made = !unit_entries_initialised();
  if (made) unit_entries_module_init();
  // A unit of several entries is saved once per entry, each as a routine of its own.
  const int32_t count = unit_entries_count();
  if (count > 1) {
    unit_entry_table table = unit_entries_table(count);
    for (int32_t k = 1; k <= table.count; ++k) {
      unit_entries_select(table, k);
      lib_save_routine_report();
    }
    unit_entries_select(table, 0);
  } else {
    lib_save_routine_report();
  }
  if (made) unit_entries_module_clear();
}

}  // namespace lor
