/*
 * Turns the inline and IPA options into settled switches, limits and name lists. Directories in
 * the four universe lists are replaced by the files they yield, after which duplicates and names
 * shared between lists are reported. An optimisation level sets its on/off switch and, from 2 up,
 * forces a bundle of limits; a switch still not given can be implied by a loop level, a depth or a
 * non-empty universe. Switches set in either way are marked cell_given in the shared option_cells,
 * so later steps cannot tell them from the user's own.
 */
#include "options/resolve_inline_ipa.hpp"

#include <string>

#include "foundation/rt_defaults.hpp"
#include "options/file_options.hpp"
#include "options/option_resolution.hpp"

namespace lor {
namespace {

using namespace resolution_cells;

using R = resolution_switches_type;

enum : int32_t {
  i_inline_optimize = 52,
  i_ipa_optimize = 53,
};

// A universe list: its flag cell, the CKFILE kind letter, its label and the label of its universe.
struct universe_kind {
  int32_t cell;
  char kind;
  const char* label;
  const char* universe;
};
constexpr universe_kind universe_kinds[] = {
    {flag_inline_from_files, 'c', "inline universe file", "inline universe"},
    {flag_inline_from_libraries, 'b', "inline universe library", "inline universe"},
    {flag_ipa_from_files, 'c', "IPA universe file", "IPA universe"},
    {flag_ipa_from_libraries, 'b', "IPA universe library", "IPA universe"},
};

// A cell outside the table yields the inline file row; universe_list likewise falls back to
// inline_files, so the two defaults describe the same universe.
const universe_kind& universe_of(int32_t cell) {
  for (const universe_kind& u : universe_kinds)
    if (u.cell == cell) return u;
  return universe_kinds[0];
}

name_list& universe_list(int32_t cell) {
  option_cells_type& c = option_cells;
  switch (cell) {
    case flag_inline_from_libraries: return c.inline_libraries;
    case flag_ipa_from_files: return c.ipa_files;
    case flag_ipa_from_libraries: return c.ipa_libraries;
    default: return c.inline_files;
  }
}

int32_t flag_state(int32_t cell) { return option_cells.flag_state[cell]; }
bool flag_given(int32_t cell) { return flag_state(cell) == cell_given; }
bool int_given(int32_t cell) { return option_cells.int_state[cell] == cell_given; }

// Leaves list.count alone, so the caller must adjust it. The entry must belong to this list, since
// one without prev is taken for the head. The caller's own pointer is stale afterwards.
void unlink_entry(name_list& list, name_entry* e) {
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    list.head = e->next;
  }
  if (e->next != nullptr) e->next->prev = e->prev;
  opt_free_name_entry(e);
}

// The names a directory yielded, each prefixed with the directory and a '/', at the end of the list.
int32_t append_directory_names(name_list& list, counted_string directory, const char* names) {
  name_list found;
  const int32_t n = opt_append_name_list(cs(names, opt_trimmed_length(cs(names, ckfile_list_length))), found.head);
  std::string prefix(directory.addr, static_cast<std::size_t>(directory.length()));
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  name_entry* e = found.head;
  while (e != nullptr) {
    // Read first, because opt_list_append relinks e into the target list.
    name_entry* next = e->next;
    const std::string full = prefix + std::string(e->name.c, static_cast<std::size_t>(e->length));
    e->name.assign(cs(full.data(), static_cast<int32_t>(full.size())));
    // The length is held to the field: a path of 300 characters is recorded as 256.
    e->length = static_cast<int32_t>(full.size()) < option_text_length ? static_cast<int32_t>(full.size())
                                                                       : option_text_length;
    opt_list_append(list, e);
    e = next;
  }
  return n;
}

// Every pair of names, one from each list, equal over the whole field.
void check_shared_names(const name_list& a, const name_list& b, int32_t number, const char* t1, const char* t2,
                        bool report) {
  if (a.head == nullptr || b.head == nullptr) return;
  // Each matching pair is raised separately, so a name that stands twice in a and once in b is
  // raised twice.
  for (const name_entry* x = a.head; x != nullptr; x = x->next)
    for (const name_entry* y = b.head; y != nullptr; y = y->next)
      if (x->name.equals(y->name.view())) opt_check_message(report, number, cs(t1), cs(t2), true);
}

void conflict(bool report, const char* a, const char* b) {
  opt_check_message(report, 200507, cs(a), cs(b), true);  // "Cannot have both "#1" and "#2"."
}

// A member of the bundle of a level of 2 or more: the forced value wins over a value the user gave.
void force_member(bool report, int32_t cell, int32_t value, int32_t state, bool user_conflicts, const char* text,
                  const char* level_text) {
  // The caller works out user_conflicts from the old value, which the writes below destroy. A
  // value that was not given is replaced without a message.
  if (int_given(cell) && user_conflicts) conflict(report, text, level_text);
  option_cells.int_value[cell] = value;
  option_cells.int_state[cell] = state;
}

// One row per family lets apply_level serve both. The level, loop level and depth cells index the
// integer cells, switch_cell the flag cells; the heap and arc limits have no field because both
// families share them.
struct level_texts {
  int32_t level_cell;
  int32_t switch_cell;
  const char* on_name;       // "inline"
  const char* off_name;      // "no inline"
  const char* level0;        // "inline_optimze=0"
  const char* level1;        // "inline_optimze=1"
  const char* level2;        // "inline_optimze>1"
  int32_t looplevel_cell;
  const char* looplevel_text;
  int32_t depth_cell;
  const char* depth_text;
};
constexpr level_texts inline_level = {i_inline_optimize, flag_inline, "inline", "no inline", "inline_optimze=0",
                                      "inline_optimze=1", "inline_optimze>1", int_inline_looplevel,
                                      "inline_loop_level", int_inline_depth, "inline_depth"};
constexpr level_texts ipa_level = {i_ipa_optimize, flag_ipa, "ipa", "no ipa", "ipa_optimze=0", "ipa_optimze=1",
                                   "ipa_optimze>1", int_ipa_looplevel, "ipa_loop_level", int_ipa_depth, "ipa_depth"};

// Does nothing unless the level was given. Level 0 turns the switch off, any other turns it on,
// and an opposite setting already given is reported and overridden. Level 2 forces loop level 3,
// higher levels force 10; both force depth 10, heap limit 500 and arc limit -1.
void apply_level(const level_texts& t, bool report) {
  option_cells_type& c = option_cells;
  if (!int_given(t.level_cell)) return;
  const int32_t level = c.int_value[t.level_cell];
  const bool switch_given = flag_given(t.switch_cell);
  const bool switch_on = c.flag[t.switch_cell] != 0;
  if (level == 0) {
    if (switch_given && switch_on) conflict(report, t.on_name, t.level0);
    c.flag[t.switch_cell] = 0;
  } else {
    if (switch_given && !switch_on) conflict(report, t.off_name, level == 1 ? t.level1 : t.level2);
    c.flag[t.switch_cell] = 1;
  }
  if (level >= 2) {
    const int32_t looplevel = level == 2 ? 3 : 10;
    const int32_t* v = c.int_value;
    force_member(report, t.looplevel_cell, looplevel, cell_given, v[t.looplevel_cell] != looplevel, t.looplevel_text,
                 t.level2);
    force_member(report, t.depth_cell, 10, cell_given, v[t.depth_cell] != 10, t.depth_text, t.level2);
    // Both families write this cell and the arc limit. If the inline level has already forced
    // them, the IPA level finds an equal heap limit and an arc limit no longer marked given, so
    // neither raises a conflict.
    force_member(report, int_heaplimit, 500, cell_given, v[int_heaplimit] != 500, "heaplimit", t.level2);
    force_member(report, int_arclimit, -1, cell_no_form, v[int_arclimit] >= 0, "arclimit", t.level2);
  }
  // Marked given even for level 0, so that imply leaves the switch alone: inline level 0 together
  // with a given inline depth stays off.
  c.flag_state[t.switch_cell] = cell_given;
}

// Inlining (or IPA) is implied by its loop level, its depth or a non-empty universe.
void imply(int32_t switch_cell, int32_t looplevel_cell, int32_t depth_cell, const name_list& libraries,
           const name_list& files) {
  if (flag_given(switch_cell)) return;
  if (int_given(looplevel_cell) || int_given(depth_cell) || libraries.head != nullptr || files.head != nullptr)
    opt_set_flag(switch_cell, 1, cell_given);
}

void off_unless_given(int32_t cell) {
  if (!flag_given(cell)) opt_set_flag_value(cell, 0);
}

}  // namespace

// CKFILE judges each name by the kind letter of its universe. A directory that yields names is
// replaced by them, one without a match is dropped, and a name that fails stays in the list with
// its message. A lone directory without a match takes the count from 1 to 0, which switches the
// option off with a non-fatal message.
void opt_build_universe_list(name_list& list, int32_t cell, bool report) {
  if (list.count < 1) return;
  const universe_kind& u = universe_of(cell);
  char names[ckfile_list_length];
  name_entry* e = list.head;
  while (e != nullptr) {
    const counted_string name = opt_entry_name(*e);
    int32_t length = name.length();
    const int32_t result = CKFILE(name.addr, length, u.kind, names);
    if (result == ckfile_list_made) {
      // The directory's own entry goes, hence the minus one: three names found add 2 here.
      list.count += append_directory_names(list, name, names) - 1;
    } else if (result == ckfile_not_found) {
      // "#1 does not exist or is not readable: "#2"."
      opt_check_message(report, 200497, cs(u.label), name, true);
    } else if (result == ckfile_list_full) {
      // "Too many files under the  #1 directory."
      opt_check_message(report, 200532, cs(u.universe), opt_no_text(), true);
    } else if (result == ckfile_no_match) {
      list.count -= 1;
    }
    // Must be read after the append and before the unlink. If the directory was the last entry,
    // next is now the first name it yielded, and the appended names go through CKFILE in turn.
    name_entry* next = e->next;
    if (result == ckfile_list_made || result == ckfile_no_match) unlink_entry(list, e);
    e = next;
  }
  if (list.count == 0) {
    opt_set_flag(cell, 0, cell_untouched);
    // "No file in the "#1" directory.  It is ignored."
    opt_check_message(report, 200544, cs(u.universe), opt_no_text(), false);
  }
}

// All four lists are expanded before any comparison, so files found in a directory also count
// against names given directly. Between inline and IPA, files are compared with files and
// libraries with libraries.
void opt_check_universe_lists(bool report) {
  for (const universe_kind& u : universe_kinds) opt_build_universe_list(universe_list(u.cell), u.cell, report);
  for (const universe_kind& u : universe_kinds)
    if (universe_list(u.cell).count > 1) opt_check_duplicate_names(universe_list(u.cell), u.label, report);
  const option_cells_type& c = option_cells;
  check_shared_names(c.inline_files, c.ipa_files, 200515, "inline", "IPA universe", report);
  check_shared_names(c.inline_libraries, c.ipa_libraries, 200515, "inline", "IPA universe", report);
  // These tests read states, which apply_level and imply also set to cell_given; if
  // opt_check_inline_ipa ran earlier, a switch it had settled would conflict here too.
  if (flag_given(flag_inline_create) && flag_given(flag_inline)) conflict(report, "inline_create", "inline");
  if (flag_given(flag_ipa_create) && flag_given(flag_ipa)) conflict(report, "IPA_create", "IPA");
  if (flag_given(flag_ipa_create) && flag_given(flag_inline_create)) conflict(report, "IPA_create", "inline_create");
}

void opt_check_routine_list(const name_list& list, int32_t kind, bool report) {
  // Indexed by kind, so the order of the labels must follow the routine_list_ constants; a kind
  // outside their range is ignored.
  constexpr const char* labels[] = {"inline routine", "noinline routine", "IPA routine", "noipa routine"};
  if (kind < routine_list_inline || kind > routine_list_noipa) return;
  if (list.head == nullptr || list.head->next == nullptr) return;
  opt_check_duplicate_names(list, labels[kind], report);
}

void opt_check_inline_ipa(bool report) {
  option_cells_type& c = option_cells;
  opt_check_routine_list(c.inline_names, routine_list_inline, report);
  opt_check_routine_list(c.ipa_names, routine_list_ipa, report);
  opt_check_routine_list(c.noinline_names, routine_list_noinline, report);
  opt_check_routine_list(c.noipa_names, routine_list_noipa, report);
  // "Routine name appears in both "#1" and "#2"."
  check_shared_names(c.inline_names, c.ipa_names, 200528, "inline", "IPA", report);
  // Levels come before implication because a level settles its switch; both come before the two
  // checks below, which read the resulting states.
  apply_level(inline_level, report);
  apply_level(ipa_level, report);
  imply(flag_inline, int_inline_looplevel, int_inline_depth, c.inline_libraries, c.inline_files);
  imply(flag_ipa, int_ipa_looplevel, int_ipa_depth, c.ipa_libraries, c.ipa_files);
  // "Cannot "#1" and "#2" the same routine."
  if (c.inline_names.head == nullptr && flag_given(flag_inline) && flag_given(flag_ipa))
    opt_check_message(report, 200506, cs("inline"), cs("IPA"), true);
  // Needs a non-empty inline list where the check above needs an empty one, so at most one of the
  // two reports.
  if (c.ipa_names.head == nullptr && flag_given(flag_ipa) && c.inline_names.head != nullptr)
    opt_check_message(report, 200506, cs("inline"), cs("IPA"), true);
}

// No default is consulted for these six: without a given state they are off. That includes a
// universe emptied by opt_build_universe_list, whose state went back to untouched.
void opt_resolve_library_create() {
  for (int32_t cell :
       {int32_t{flag_inline_create}, int32_t{flag_ipa_create}, int32_t{flag_inline_from_files},
        int32_t{flag_inline_from_libraries}, int32_t{flag_ipa_from_files}, int32_t{flag_ipa_from_libraries}})
    off_unless_given(cell);
}

void opt_resolve_inline_ipa() {
  constexpr flag_rule defaults[] = {
      {flag_ipa, rule_defaulted, "", &R::default_ipa, 0},
      {flag_inline, rule_defaulted, "", &R::default_inline, 0},
      {flag_inline_and_remove, rule_defaulted, "", &R::default_inline_and_remove, 0},
      {flag_inline_and_copy, rule_defaulted, "", &R::default_inline_and_copy, 0},
      {flag_inline_manual, rule_defaulted, "", &R::default_inline_manual, 0},
      {flag_ipa_manual, rule_defaulted, "", &R::default_ipa_manual, 0},
  };
  opt_apply_rules(defaults);
  // These two have no row in the table above, so they are simply off unless given.
  off_unless_given(flag_noipa);
  off_unless_given(flag_noinline);
}

}  // namespace lor
