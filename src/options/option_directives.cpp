/*
 * Applies inline and ipa directives, and their NO-forms, to the routine name lists and marker
 * options. opt_apply_directive turns the code into a list kind, which serves both as the index
 * into the list arrays and as the offset of the marker option. Names bound for a unit or global
 * list first leave the three other lists of that family, so a later directive overrides an earlier
 * one. The lists own their records, and the chain of an accepted directive becomes part of them.
 */
#include "options/option_directives.hpp"

#include "foundation/heap.hpp"
#include "ir/directive_codes.hpp"

namespace lor {
namespace {

// The marker option and the list kind of each directive code; -1 for a code without a meaning.
int32_t kind_of(int32_t code) {
  switch (code) {
    case directive_inline: return list_inline;
    case directive_noinline: return list_noinline;
    case directive_ipa: return list_ipa;
    case directive_noipa: return list_noipa;
    default: return -1;
  }
}

constexpr int32_t marker_option(int32_t kind) { return 41 + kind; }

bool among(const routine_name_record& r, const routine_name_record* names) {
  for (const routine_name_record* n = names; n != nullptr; n = n->next)
    if (r.name.equals(n->name.view())) return true;
  return false;
}

// The names leave the three rival lists of the kind in the family.
void remove_from_rivals(int32_t kind, const routine_name_record* names, bool unit_family) {
  switch (kind) {
    case list_inline: opt_remove_from_inline_rivals(names, unit_family, true); return;
    case list_noinline: opt_remove_from_inline_rivals(names, unit_family, false); return;
    case list_ipa: opt_remove_from_ipa_rivals(names, unit_family, true); return;
    default: opt_remove_from_ipa_rivals(names, unit_family, false); return;
  }
}

routine_name_record** family_lists(bool unit_family) {
  return unit_family ? kernel_option_values.unit_lists : kernel_option_values.global_lists;
}

// Used for a directive without names: its own marker becomes 1 and the others 0, so one kind is in
// force at that scope.
void set_markers(int32_t own_kind, int32_t scope) {
  for (int32_t kind = 0; kind < routine_list_kinds; ++kind)
    opt_set_value(marker_option(kind), kind == own_kind ? 1 : 0, scope, false);
}

}  // namespace

// The names chain must not share records with the list, since a freed record would then be
// compared again.
void opt_remove_named_routines(routine_name_record*& head, const routine_name_record* names) {
  routine_name_record* previous = nullptr;
  routine_name_record* r = head;
  while (r != nullptr) {
    routine_name_record* next = r->next;
    if (among(*r, names)) {
      if (previous != nullptr) {
        previous->next = next;
      } else {
        head = next;
      }
      heap_free(r);
    } else {
      // previous moves only past a record that stays, because its link must skip every match that
      // follows. Removing b and c from a, b, c leaves previous at a, whose link ends as null.
      previous = r;
    }
    r = next;
  }
}

void opt_remove_named_routines_if_any(routine_name_record*& head, const routine_name_record* names) {
  if (head != nullptr) opt_remove_named_routines(head, names);
}

// noinline_side tells which list loses the names, not which side the directive is on: an inline
// directive passes true, which edits noinline, ipa and noipa and leaves the inline list alone.
void opt_remove_from_inline_rivals(const routine_name_record* names, bool unit_family, bool noinline_side) {
  routine_name_record** lists = family_lists(unit_family);
  opt_remove_named_routines_if_any(lists[noinline_side ? list_noinline : list_inline], names);
  opt_remove_named_routines_if_any(lists[list_ipa], names);
  opt_remove_named_routines_if_any(lists[list_noipa], names);
}

void opt_remove_from_ipa_rivals(const routine_name_record* names, bool unit_family, bool noipa_side) {
  routine_name_record** lists = family_lists(unit_family);
  opt_remove_named_routines_if_any(lists[noipa_side ? list_noipa : list_ipa], names);
  opt_remove_named_routines_if_any(lists[list_noinline], names);
  opt_remove_named_routines_if_any(lists[list_inline], names);
}

void opt_prepend_chain(routine_name_record* chain, routine_name_record*& head) {
  if (chain == nullptr) return;
  routine_name_record* last = chain;
  while (last->next != nullptr) last = last->next;
  last->next = head;
  head = chain;
}

// Each new record goes in front of the copy, so the order is reversed: a, b becomes b, a.
routine_name_record* opt_copy_chain(const routine_name_record* chain) {
  routine_name_record* copy = nullptr;
  for (const routine_name_record* r = chain; r != nullptr; r = r->next) {
    routine_name_record* c = opt_new_routine_name(r->name.view());
    c->next = copy;
    copy = c;
  }
  return copy;
}

void opt_apply_directive(int32_t code, routine_name_record* names, int32_t mode) {
  const int32_t list = kind_of(code);
  if (list < 0 || mode < scope_next_construct || mode > scope_global) return;
  kernel_option_values_type& k = kernel_option_values;

  if (names == nullptr) {
    // For the next construct no list is freed and only the markers change.
    if (mode == scope_file || mode == scope_global) {
      opt_free_inline_lists(true);
      opt_free_ipa_lists(true);
    }
    if (mode == scope_global) {
      opt_free_inline_lists(false);
      opt_free_ipa_lists(false);
    }
    set_markers(list, mode);
    return;
  }

  // The other markers keep their values here, since their lists may still hold other names.
  opt_set_value(marker_option(list), 1, mode, false);
  switch (mode) {
    case scope_next_construct:
      // A pending list that no construct took is replaced; it is freed so that it does not linger.
      opt_free_name_list(k.next_construct_lists[list]);
      k.next_construct_lists[list] = names;
      return;
    // The rival lists are edited before the chain is linked into a list: once linked, the chain
    // runs on into the names that were already there.
    case scope_file:
      remove_from_rivals(list, names, true);
      opt_prepend_chain(names, k.unit_lists[list]);
      return;
    default:
      remove_from_rivals(list, names, false);
      remove_from_rivals(list, names, true);
      // The unit list gets its own copy so that no record belongs to two lists. The copy is made
      // before names joins the global list; afterwards the chain would run on into the older
      // global names and those would be copied too.
      opt_prepend_chain(opt_copy_chain(names), k.unit_lists[list]);
      opt_prepend_chain(names, k.global_lists[list]);
      return;
  }
}

}  // namespace lor
