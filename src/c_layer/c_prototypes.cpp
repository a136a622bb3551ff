// Functionprototype: the run's prototype records and the checks of declarations and calls.
#include "c_layer/c_prototypes.hpp"

#include <cstring>

#include "c_layer/c_declare_checks.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {
namespace {

// Filled by cproto_module_init, which cproto_declare runs on first use; until then a lookup finds
// nothing, so a call check passes without a message.
struct cproto_state {
  bool initialised = false;
  thing_id registry = nullptr;
  adt_header table{};  // name -> record; lives for the run
};
cproto_state st;

// The ellipsis has no mark of its own in the node and is known by its text. The length is tested
// before the bytes because names are not NUL-terminated, so a shorter name is not read past its
// end.
bool is_ellipsis(const prototype_param_node* p) {
  return p->name != nullptr && p->name_length == 3 && std::memcmp(p->name, "...", 3) == 0;
}
bool is_void(const c_type_node* type) { return type != nullptr && type->kind == ctype_void; }
bool ansi() { return switch_block.ansi_mode != 0; }

// A mismatch that is an error under ansi_mode, else a warning.
void report_mismatch(int32_t number, token_record* token) {
  if (ansi()) {
    c_report_error(number, token);
  } else {
    c_report_warning(number, token);
  }
}

bool is_int_or_long(const c_type_node* t) { return t->kind == ctype_int || t->kind == ctype_long; }

// Old and new parameter types agree; an enum against int or long, either way round, counts.
bool parameter_types_agree(const c_type_node* old_type, const c_type_node* new_type) {
  // The pair is first compared as it stands, missing types included; after a no, a missing type on
  // either side still counts as agreement. Only then are the kinds read, since is_int_or_long
  // needs non-null nodes.
  if (ctype_types_compatible(old_type, new_type, false)) return true;
  if (old_type == nullptr || new_type == nullptr) return true;
  return (old_type->kind == ctype_enum && is_int_or_long(new_type)) ||
         (new_type->kind == ctype_enum && is_int_or_long(old_type));
}

// The value-initialised record matters: flags must start at 0 because cproto_set_flag only adds
// bits.
c_prototype_record* new_record() {
  if (!st.initialised) cproto_module_init();
  void* memory = thing_new(st.registry);
  return new (memory) c_prototype_record{};
}

}  // namespace

void cproto_module_init() {
  // A second call must not replace the table, or the prototypes of earlier units would be lost.
  if (st.initialised) return;
  st.registry = thing_register(cs("C prototype record"), static_cast<int32_t>(sizeof(c_prototype_record)),
                                           cproto_records_per_chunk);
  st.table = adt_header{};
  st.table.kind = adt_kind_strtree;
  st.initialised = true;
}

bool cproto_initialised() { return st.initialised; }

c_prototype_record* cproto_find(const char* name, int32_t name_length) {
  if (!st.initialised || name == nullptr || name_length <= 0) return nullptr;
  adt_str_node* node = adt_strtree_find(&st.table, name, name_length);
  // The tree hands back the embedded node; the cast holds only while table_node stays the first
  // member of the record.
  return reinterpret_cast<c_prototype_record*>(node);
}

c_prototype_record* cproto_of_function_node(const c_type_node* function_node) {
  // handle_or_psect counts as a record pointer only while ctype_flag_handle is set, so the flag is
  // tested before the cast.
  if (function_node == nullptr || (function_node->node_flags & ctype_flag_handle) == 0) return nullptr;
  return reinterpret_cast<c_prototype_record*>(function_node->handle_or_psect);
}

// Walks on after an error so that one bad list can yield several messages; ok only remembers that
// one occurred. has_types turns true at the first node that came with a type, even a rejected one,
// so (void) counts as a prototype.
bool cproto_check_params(prototype_param_node* parameters, bool is_definition, bool& has_types) {
  (void)is_definition;
  has_types = false;
  bool ok = true;
  int32_t index = 1;
  for (prototype_param_node* p = parameters; p != nullptr; p = p->next, ++index) {
    if (p->type != nullptr) {
      if (!is_void(p->type)) {
        if (!cdecl_check_type(p->type, 0, 0, false, false, true, true)) {
          c_report_error(100, p->token);
          ok = false;
        }
        ctype_combine_specifiers(p->type);
      } else if (index != 1 || p->next != nullptr) {
        // Reached for void anywhere but alone: in (int, void) it stands at index 2, and in (void,
        // int) it has a next node. Plain (void) passes.
        c_report_error(94, p->token);
        ok = false;
      }
      has_types = true;
    } else if (p->symbol != 0) {
      // The node of an identifier list gets a copy of its symbol's type so that later checks can
      // compare it. has_types stays untouched, so the list remains old-style although its nodes
      // now have types.
      p->type = ctype_copy_chain(ctype_of_symbol(p->symbol, false), true);
    }
    // An ellipsis in first place gets 95 alone, even when more parameters follow; 96 is for one
    // that stands later but not last.
    if (is_ellipsis(p)) {
      if (index == 1) {
        c_report_error(95, p->token);
        ok = false;
      } else if (p->next != nullptr) {
        c_report_error(96, p->token);
        ok = false;
      }
    }
  }
  return ok;
}

// An ellipsis fails in either mode, but a type that changes under promotion fails only under
// ansi_mode; otherwise each such parameter gets a warning and the list still passes. For instance
// float promotes to double, so f(float) does not fit beside f().
bool cproto_check_promoted(prototype_param_node* parameters, token_record* token, bool against_declaration) {
  for (prototype_param_node* p = parameters; p != nullptr; p = p->next) {
    if (is_ellipsis(p)) {
      if (against_declaration) {
        c_report_warning(157, token);
      } else {
        c_report_error(93, p->token);
      }
      return false;
    }
    if (p->type == nullptr) continue;
    if (!ctype_types_compatible(p->type, ctype_promote(p->type), false)) {
      report_mismatch(against_declaration ? 157 : 92, against_declaration ? token : p->token);
      if (ansi()) return false;
    }
  }
  return true;
}

bool cproto_check_against(prototype_param_node* old_parameters, prototype_param_node* new_parameters,
                          c_prototype_record* record, bool has_types, bool is_definition, token_record* token) {
  // An absent list matches one whose first node is untyped or void, so f() and f(void) agree here;
  // a typed first parameter makes it an error in both modes. Two absent lists skip the loop and
  // pass.
  if (old_parameters != nullptr && new_parameters == nullptr) {
    if (old_parameters->type == nullptr || is_void(old_parameters->type)) return true;
    c_report_error(157, token);
    return false;
  }
  if (old_parameters == nullptr && new_parameters != nullptr) {
    if (new_parameters->type == nullptr || is_void(new_parameters->type)) return true;
    c_report_error(92, new_parameters->token);
    return false;
  }
  const bool old_style_definition = is_definition && !has_types;
  const bool record_has_prototype =
      (record->flags & (cproto_defined_with_prototype | cproto_declared_with_prototype)) != 0;
  prototype_param_node* o = old_parameters;
  prototype_param_node* n = new_parameters;
  for (; o != nullptr && n != nullptr; o = o->next, n = n->next) {
    // An untyped node, the ellipsis among them, matches whatever stands opposite, but it still
    // takes up a position for the length tests below.
    if (o->type == nullptr || n->type == nullptr) continue;
    c_type_node* old_type = o->type;
    c_type_node* new_type = n->type;
    // At most one side is promoted. For an old-style definition it is the new one: a prototype
    // f(double) agrees with a definition whose x is declared float, because float becomes double.
    // If the record has no prototype, its own list is the one promoted.
    if (old_style_definition) {
      new_type = ctype_promote(new_type);
    } else if (!record_has_prototype) {
      old_type = ctype_promote(old_type);
    }
    if (!parameter_types_agree(old_type, new_type)) {
      report_mismatch(92, n->token);
      if (ansi()) return false;
    }
  }
  // Lists of different length fail in both modes. A surplus new parameter is named by its own
  // token; when the old list is longer, as (int, int) against (int), there is none to point at and
  // the declaration's token serves.
  if (o == nullptr && n != nullptr) {
    c_report_error(93, n->token);
    return false;
  }
  if (o != nullptr && n == nullptr) {
    c_report_error(93, token);
    return false;
  }
  return true;
}

// Bits only accumulate: a prototype declaration followed by a prototyped definition leaves 2 | 1 =
// 3. cproto_declare reads them as the history of the name.
void cproto_set_flag(c_prototype_record* record, bool is_definition, bool has_types) {
  if (is_definition) {
    record->flags |= has_types ? cproto_defined_with_prototype : cproto_defined_old_style;
  } else {
    record->flags |= has_types ? cproto_declared_with_prototype : cproto_declared_old_style;
  }
}

void cproto_declare(prototype_param_node* parameters, const char* name, int32_t name_length,
                    token_record* const& token, c_type_node* function_node, bool is_definition) {
  if (function_node == nullptr) return;
  if (!st.initialised) cproto_module_init();
  // The handle is dropped before the checks, so each early return below leaves the node without a
  // record and cproto_of_function_node gives null for it.
  function_node->node_flags &= ~ctype_flag_handle;
  function_node->handle_or_psect = 0;
  const bool named = name != nullptr && name_length > 0;
  c_prototype_record* record = named ? cproto_find(name, name_length) : nullptr;

  if (is_definition && record != nullptr) {
    if ((record->flags & (cproto_defined_with_prototype | cproto_defined_old_style)) != 0) {
      c_report_error(89, token);
      return;
    }
    const c_type_node* old_result = record->function_type != nullptr ? record->function_type->next : nullptr;
    // The result type is the node after the function node in the type chain; a definition has to
    // repeat the recorded one.
    if (ctype_differs(old_result, function_node->next, false)) {
      c_report_error(68, token);
      return;
    }
  }

  bool has_types = false;
  if (!cproto_check_params(parameters, is_definition, has_types)) return;

  if (record != nullptr) {
    const int32_t prototype_bits = cproto_defined_with_prototype | cproto_declared_with_prototype;
    const int32_t old_style_bits = cproto_defined_old_style | cproto_declared_old_style;
    const bool had_prototype = (record->flags & prototype_bits) != 0;
    const bool had_old_style = (record->flags & old_style_bits) != 0;
    // A prototype arriving after nothing but old-style forms must have parameters that survive
    // promotion: int f(); then int f(float x) draws 92 at x.
    if (has_types && had_old_style && !had_prototype) {
      if (!cproto_check_promoted(parameters, token, false)) return;
    }
    // The reverse order: an untyped declaration after a prototype tests the list already in force,
    // and 157 names the new declaration.
    if (!has_types && !is_definition && (had_prototype || !had_old_style)) {
      if (!cproto_check_promoted(record->parameters, token, true)) return;
    }
    // An untyped declaration adds only its flag; the list in force stays, so f() after f(int) does
    // not lose the prototype.
    if (has_types || is_definition) {
      const bool declared_with_prototype = (record->flags & cproto_declared_with_prototype) != 0;
      if (declared_with_prototype &&
          !cproto_check_against(record->parameters, parameters, record, has_types, is_definition, token)) {
        return;
      }
      // An old-style definition of a function declared with a prototype keeps the prototype's list.
      if (!(is_definition && !has_types && declared_with_prototype)) record->parameters = parameters;
    }
    // The flag comes last: the tests above need the history without this declaration, and a failed
    // check has to leave the record's flags and list as they were.
    cproto_set_flag(record, is_definition, has_types);
  } else {
    record = new_record();
    // The pointer is stored, not the text, and it also serves as the tree key, so the characters
    // have to outlive the unit.
    record->name = name;
    record->name_length = named ? name_length : 0;
    record->token = token;
    record->parameters = parameters;
    record->function_type = ctype_chain_to_global(ctype_copy_chain(function_node, true));
    // The copy names its record as the declaration's node does, so that the routine's symbol can
    // share it after the unit.
    if (record->function_type != nullptr) {
      record->function_type->node_flags |= ctype_flag_handle;
      record->function_type->handle_or_psect = reinterpret_cast<std::intptr_t>(record);
    }
    cproto_set_flag(record, is_definition, has_types);
    if (named) {
      record->table_node.key = name;
      record->table_node.length = name_length;
      adt_strtree_add(&st.table, &record->table_node);
    }
  }
  function_node->node_flags |= ctype_flag_handle;
  function_node->handle_or_psect = reinterpret_cast<std::intptr_t>(record);
}

void cproto_check_call(prototype_param_node* arguments, const char* name, int32_t name_length,
                       token_record* const& token) {
  c_prototype_record* record = cproto_find(name, name_length);
  // Without a prototype there is nothing to check against, so calls of undeclared or purely
  // old-style functions pass.
  if (record == nullptr || !cproto_prototype_seen(record, false)) return;
  int32_t argument_count = 0;
  for (const prototype_param_node* a = arguments; a != nullptr; a = a->next) ++argument_count;
  int32_t parameter_count = 0;
  const prototype_param_node* last = nullptr;
  for (const prototype_param_node* p = record->parameters; p != nullptr; p = p->next) {
    ++parameter_count;
    last = p;
  }
  if (last == nullptr) {
    if (argument_count > 0) c_report_warning(93, token);
    return;
  }
  if (is_ellipsis(last)) {
    // The ellipsis node is part of parameter_count and is taken off: (fmt, ...) counts 2 and needs
    // at least 1 argument.
    if (argument_count < parameter_count - 1) {
      c_report_warning(93, token);
      return;
    }
  } else if (is_void(last->type)) {
    if (argument_count > 0) c_report_warning(93, token);
    return;
  } else if (argument_count != parameter_count) {
    c_report_warning(93, token);
    return;
  }
  const prototype_param_node* a = arguments;
  const prototype_param_node* p = record->parameters;
  // With an ellipsis a call may have more arguments than the list has nodes; the loop ends with
  // the list and leaves the surplus unchecked. The first mismatch ends the check, so a call yields
  // at most one warning.
  for (; a != nullptr && p != nullptr; a = a->next, p = p->next) {
    if (p->type == nullptr) continue;
    if (a->type != nullptr) {
      // The argument is compared after default promotion, so a char argument is matched as an int.
      if (!ctype_types_compatible(p->type, ctype_promote(a->type), true)) {
        c_report_warning(92, a->token);
        return;
      }
    } else {
      // An argument without a type is a null constant. It fits the kinds up to ctype_long_double,
      // enums and pointers; a parameter of another kind draws the warning.
      const uint32_t kind = p->type->kind;
      if (!(kind <= ctype_long_double || kind == ctype_enum || kind == ctype_pointer)) {
        c_report_warning(92, a->token);
        return;
      }
    }
  }
}

bool cproto_prototype_seen(const c_prototype_record* record, bool definition_only) {
  if (record == nullptr) return false;
  if (definition_only) return (record->flags & cproto_defined_with_prototype) != 0;
  return (record->flags & (cproto_defined_with_prototype | cproto_declared_with_prototype)) != 0;
}

bool cproto_next_param(const char*& name, int32_t& name_length, c_type_node*& type,
                       const c_prototype_record* record, const prototype_param_node*& cursor) {
  // The cursor is the whole state of the walk. At the end it is null again, so a further call
  // would start over at the first parameter; callers have to stop at the first false, which leaves
  // the three outputs unchanged.
  if (cursor == nullptr) {
    cursor = record != nullptr ? record->parameters : nullptr;
  } else {
    cursor = cursor->next;
  }
  if (cursor == nullptr) return false;
  name = cursor->name;
  name_length = cursor->name_length;
  type = cursor->type;
  return true;
}

void cproto_module_reset() { st = cproto_state{}; }

}  // namespace lor
