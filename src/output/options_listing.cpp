/*
 * Prints the option rows of a unit in one straight pass: list_options picks the cell, kernel value
 * or switch for each row and hands it to the row writer that fits its form. The writers start a
 * row through list_options_row_begin, which checks the page first, and leave the line open so that
 * a caller can still append a second value, a file name or a list. The only state kept between
 * calls is the group flag, set when a row begins and consumed by options_group_break. Row names
 * are looked up by number, so their order and the calls in list_options belong together.
 */
#include "output/options_listing.hpp"

#include <cstring>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "options/list_options.hpp"
#include "options/option_table.hpp"
#include "options/resolve_files.hpp"
#include "output/listing_page.hpp"

namespace lor {
namespace {

// Lets options_group_break tell a group that printed rows from one whose rows were all left out.
struct options_listing_state {
  bool group_open = false;  // a row was begun since the last group break
};
options_listing_state st;

// The rows' names in order, cut out of one packed text that begins with the page check's subtitle.
constexpr const char* row_names[options_row_count] = {
    "addressresolution", "architecture", "arclimit", "cache_prefetch_line_count", "cacheline", "cachesize",
    "chunk", "cmp", "cmpoptions", "concurrentize", "dpregisters", "eiifg", "fpregisters", "fuse", "fuselevel",
    "heaplimit", "hli", "inline", "inline_and_copy", "inline_create", "inline_depth", "inline_from_files",
    "inline_from_libraries", "inline_looplevel", "inline_manual", "inline_optimize", "input", "interchange",
    "ipa", "ipa_create", "ipa_depth", "ipa_from_files", "ipa_from_libraries", "ipa_looplevel", "ipa_manual",
    "ipa_optimize", "limit", "lines", "list", "listingwidth", "listoptions", "machine", "miifg",
    "minconcurrent", "namepartitioning", "natural", "optimize", "processors", "recursion", "roundoff",
    "scalaroptimize", "scheduling", "setassociativity", "signed", "skip", "srlcd", "stdio", "suppress",
    "syntax", "unroll", "unroll2", "unroll3"};

constexpr int32_t subtitle_length = 6;  // "--no--"

// Subtitle and names lie end to end without separators, so a name can only be found by its offset
// and length. With six bytes of subtitle, row 1 (17 letters) gets offset 6 and row 2 offset 23.
// Index 0 stays unused because rows count from 1. Names added to row_names must still fit in text,
// and options_row_count must grow with them.
struct packed_names {
  char text[1024] = {};
  int32_t offset[options_row_count + 1] = {};
  int32_t length[options_row_count + 1] = {};
  packed_names() {
    std::memcpy(text, "--no--", subtitle_length);
    int32_t used = subtitle_length;
    for (int32_t n = 1; n <= options_row_count; ++n) {
      const int32_t k = static_cast<int32_t>(std::strlen(row_names[n - 1]));
      std::memcpy(text + used, row_names[n - 1], static_cast<std::size_t>(k));
      offset[n] = used;
      length[n] = k;
      used += k;
    }
  }
};
// Packed once at first use; the static keeps the characters in place for the rest of the run, as
// subtitle and options_row_name pass on addresses inside them.
const packed_names& names() {
  static const packed_names packed;
  return packed;
}

counted_string subtitle() { return cs(names().text, subtitle_length); }

void put(int32_t unit, counted_string text) {
  // An empty text, such as the name of a row number out of range, causes no write at all.
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}
void put(int32_t unit, const char* text) { put(unit, cs(text)); }
void put_number(int32_t unit, int32_t value) { unit_write_integer(unit, value, 0); }

// Row begin, then the move to the row column.
void start_row(int32_t& unit) {
  // The page check has to come before the tab: on a new page it writes the heading, which ends
  // lines and would lose the column.
  list_options_row_begin(unit);
  unit_tab_to_column(unit, options_row_column);
}

// The three blanks are as wide as the "no " of no_form, so names line up at column 12 in both
// forms.
void yes_form(int32_t unit, counted_string name) {
  put(unit, "   ");
  put(unit, name);
}
void no_form(int32_t unit, counted_string name) {
  put(unit, "no ");
  put(unit, name);
}

const option_cells_type& cells() { return option_cells; }
bool flag_cell(int32_t slot) { return cells().flag[slot] != 0; }
int32_t int_cell(int32_t slot) { return cells().int_value[slot]; }
int32_t file_value(int32_t number) { return kernel_option_values.file_value[number]; }

// A letter row: the yes-form, "=" and the letters that are on, else the no-form.
void letter_row(int32_t& unit, counted_string name, const char* letters, const bool* on, int32_t count,
                bool row_on) {
  // row_on is separate from the letters because list_machine can have a row that is on with no
  // letter set; it then ends in a bare "=".
  start_row(unit);
  if (!row_on) {
    no_form(unit, name);
    return;
  }
  yes_form(unit, name);
  put(unit, "=");
  // Letters and flags are paired by position, so the output follows the order of the letters
  // string and not the order in which options were given.
  for (int32_t i = 0; i < count; ++i)
    if (on[i]) unit_write_char(unit, letters[i], 1);
}

bool any(const bool* on, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (on[i]) return true;
  return false;
}

// A value with its optional second value (shown when above 0).
void int_pair_row(int32_t& unit, int32_t slot, int32_t second_slot, counted_string name) {
  // Relies on the value row leaving its line open. First value 4 and second value 2 give "=4,2";
  // with a second value of 0 only "=4" appears.
  list_int_cell_option(unit, slot, name);
  if (int_cell(second_slot) > 0) {
    put(unit, ",");
    put_number(unit, int_cell(second_slot));
  }
}

// A file option: standard stream, switched off, or its file name.
void file_row(int32_t& unit, counted_string name, int32_t stdio_slot, const char* stream, int32_t off_slot,
              const option_text& file) {
  start_row(unit);
  // The standard stream flag is tested first, so it wins when the off flag is set too; the file
  // name is printed only when neither is set.
  if (flag_cell(stdio_slot)) {
    yes_form(unit, name);
    put(unit, "=");
    put(unit, stream);
  } else if (flag_cell(off_slot)) {
    no_form(unit, name);
  } else {
    yes_form(unit, name);
    put(unit, "=");
    put(unit, opt_text_view(file));
  }
}

// The inline and ipa rows: the option's routine list, else its NO-form's list, else the no-form.
void routine_list_row(int32_t& unit, counted_string name, int32_t on_slot, const name_list& on_list,
                      int32_t off_slot, const name_list& off_list) {
  start_row(unit);
  // The on flag wins over the off flag. With only the off flag set and names a and b in its list
  // the row reads "no inline=a,b"; with neither flag it is just "no inline". An empty list adds no
  // "=" in either form.
  if (flag_cell(on_slot)) {
    yes_form(unit, name);
    list_name_list(unit, on_list.head, true);
  } else {
    no_form(unit, name);
    if (flag_cell(off_slot)) list_name_list(unit, off_list.head, true);
  }
}

// A boolean cell with the name of the file it creates.
void create_row(int32_t& unit, int32_t slot, const option_text& file, counted_string name) {
  list_bool_cell_option(unit, slot, name);
  // The file name is shown only with the flag on, so the no-form never carries one.
  if (flag_cell(slot)) {
    put(unit, "=");
    put(unit, opt_text_view(file));
  }
}

// The list is written whatever the flag says; an empty one adds nothing to the row.
void bool_list_row(int32_t& unit, int32_t slot, const name_list& list, counted_string name) {
  list_bool_cell_option(unit, slot, name);
  list_name_list(unit, list.head, true);
}

}  // namespace

// Rows count from 1; a number outside the range yields an empty name and does not index the
// tables.
counted_string options_row_name(int32_t n) {
  if (n < 1 || n > options_row_count) return cs("", 0);
  return cs(names().text + names().offset[n], names().length[n]);
}

// Does no page check of its own, since list_options_row_begin calls it in answer to that check.
void list_options_heading(int32_t& unit) {
  unit_tab_to_column(unit, 1);
  put(unit, "Options Used for this Program Unit");
  LQQPLN(unit);
  LQQPLN(unit);
}

void list_options_row_begin(int32_t& unit) {
  st.group_open = true;
  if (Checkforfullpage(unit, false, false, subtitle())) list_options_heading(unit);
}

void options_group_break(int32_t& unit) {
  // Without a row since the last break nothing is written, so a group whose rows were all skipped
  // leaves no extra empty lines. Callers may therefore break after optional rows without testing
  // them.
  if (!st.group_open) return;
  LQQPLN(unit);
  LQQPLN(unit);
  st.group_open = false;
}

void list_file_option(int32_t& unit, bool flag, counted_string name) {
  start_row(unit);
  if (flag)
    yes_form(unit, name);
  else
    no_form(unit, name);
}

void list_bool_cell_option(int32_t& unit, int32_t slot, counted_string name) {
  list_file_option(unit, flag_cell(slot), name);
}

void list_kernel_option_or_no(int32_t& unit, int32_t number, counted_string name) {
  // Only the value 1 counts as yes; 0, a negative value or 2 all give the no-form.
  list_file_option(unit, file_value(number) == 1, name);
}

void list_value_row(int32_t& unit, int32_t value, counted_string name) {
  start_row(unit);
  yes_form(unit, name);
  put(unit, "=");
  put_number(unit, value);
}

void list_kernel_option(int32_t& unit, int32_t number, counted_string name) {
  list_value_row(unit, file_value(number), name);
}

void list_int_cell_option(int32_t& unit, int32_t slot, counted_string name) {
  list_value_row(unit, int_cell(slot), name);
}

void list_listoptions(int32_t& unit, counted_string name) {
  const switch_block_type& sw = switch_block;
  // The flags follow the order of the letters "cdeklnps". The third is fixed at false, so e is
  // never listed. With only the c and s switches set the row reads "listoptions=cs".
  const bool on[] = {sw.listoptions_c != 0, flag_cell(listoptions_d), false, sw.listoptions_k != 0,
                     sw.listoptions_l != 0, sw.listoptions_n != 0, sw.listoptions_p != 0,
                     sw.listoptions_s != 0};
  letter_row(unit, name, "cdeklnps", on, 8, any(on, 8));
}

void list_cmpoptions(int32_t& unit, counted_string name) {
  const bool on[] = {switch_block.cmpoptions_i != 0};
  letter_row(unit, name, "i", on, 1, any(on, 1));
}

void list_machine(int32_t& unit, counted_string name) {
  constexpr int32_t machine_o_cell = 48;
  const bool n_switch = switch_block.machine_n_allowed != 0;
  const int32_t stride = file_value(55);
  // The letter n needs both its switch and a stride of 0, while s needs only a stride of 1, so the
  // two never appear together.
  const bool on[] = {n_switch && stride == 0, flag_cell(machine_o_cell), stride == 1};
  // The switch alone turns the row on: with it set, a stride of 2 and the o cell clear, the row is
  // "machine=" with no letters.
  letter_row(unit, name, "nos", on, 3, n_switch || on[1] || on[2]);
}

void list_suppress(int32_t& unit, counted_string name) {
  bool on[7];
  // The sense is inverted here: a cell of 0 turns its letter on. Seven zero cells print
  // "suppress=deinqsw", seven nonzero ones "no suppress".
  for (int32_t i = 0; i < 7; ++i) on[i] = switch_block.suppress_cells[i] == 0;
  letter_row(unit, name, "deinqsw", on, 7, any(on, 7));
}

void list_syntax(int32_t& unit, counted_string name) {
  constexpr int32_t syntax_cells[] = {27, 167, 72, 71, 44};  // a d k t v
  bool on[5];
  // The slots are listed in letter order, not by number; reordering them would attach flags to the
  // wrong letters.
  for (int32_t i = 0; i < 5; ++i) on[i] = flag_cell(syntax_cells[i]);
  letter_row(unit, name, "adktv", on, 5, any(on, 5));
}

void list_directives(int32_t& /*unit*/, counted_string /*name*/) {}

// Continues the row already begun and does no page check, so a long list stays with its row. Two
// names a and b give "=a,b".
void list_name_list(int32_t unit, const name_entry* head, bool equals) {
  bool first = true;
  for (const name_entry* e = head; e != nullptr; e = e->next) {
    if (first) {
      if (equals) put(unit, "=");
    } else {
      put(unit, ",");
    }
    first = false;
    put(unit, cs(e->name.c, e->length));
  }
}

void list_options(int32_t& unit) {
  const option_cells_type& c = cells();
  const switch_block_type& sw = switch_block;
  auto row = [](int32_t n) { return options_row_name(n); };
  // The result is not needed, because the heading is written below in any case.
  Checkforfullpage(unit, true, false, subtitle());
  LQQPLN(unit);
  LQQPLN(unit);
  list_options_heading(unit);
  st.group_open = false;

  list_kernel_option(unit, 101, row(1));
  start_row(unit);
  yes_form(unit, row(2));
  put(unit, "=");
  put(unit, opt_text_view(c.arch_text));
  // A value of -1 stands for no limit value and prints "no arclimit"; any other, 0 included, is
  // printed as a number.
  if (file_value(64) != -1)
    list_kernel_option(unit, 64, row(3));
  else
    list_file_option(unit, false, row(3));
  options_group_break(unit);

  int_pair_row(unit, 44, 45, row(4));
  int_pair_row(unit, 23, 39, row(5));
  int_pair_row(unit, 22, 38, row(6));
  list_int_cell_option(unit, 18, row(7));
  file_row(unit, row(8), flag_compile_to_stdout, "<stdout>", flag_no_compile, c.compile_name);
  list_cmpoptions(unit, row(9));
  list_kernel_option_or_no(unit, 16, row(10));
  options_group_break(unit);

  list_int_cell_option(unit, 25, row(11));
  options_group_break(unit);
  list_int_cell_option(unit, 36, row(12));
  options_group_break(unit);

  list_int_cell_option(unit, 24, row(13));
  list_bool_cell_option(unit, 179, row(14));
  list_int_cell_option(unit, 50, row(15));
  options_group_break(unit);

  list_int_cell_option(unit, 48, row(16));
  list_kernel_option(unit, 107, row(17));
  options_group_break(unit);

  routine_list_row(unit, row(18), flag_inline, c.inline_names, flag_noinline, c.noinline_names);
  bool_list_row(unit, flag_inline_and_copy, c.inline_and_copy_names, row(19));
  create_row(unit, flag_inline_create, c.inline_library_name, row(20));
  list_int_cell_option(unit, 20, row(21));
  bool_list_row(unit, 79, c.inline_files, row(22));
  bool_list_row(unit, 80, c.inline_libraries, row(23));
  list_int_cell_option(unit, 19, row(24));
  list_bool_cell_option(unit, 87, row(25));
  list_int_cell_option(unit, 52, row(26));
  file_row(unit, row(27), flag_input_from_stdin, "<stdin>", flag_no_input, c.input_name);
  list_bool_cell_option(unit, 210, row(28));
  routine_list_row(unit, row(29), flag_ipa, c.ipa_names, flag_noipa, c.noipa_names);
  create_row(unit, flag_ipa_create, c.ipa_library_name, row(30));
  list_int_cell_option(unit, 51, row(31));
  bool_list_row(unit, 83, c.ipa_files, row(32));
  bool_list_row(unit, 84, c.ipa_libraries, row(33));
  list_int_cell_option(unit, 21, row(34));
  list_bool_cell_option(unit, 88, row(35));
  list_int_cell_option(unit, 53, row(36));
  options_group_break(unit);

  list_kernel_option(unit, 36, row(37));
  list_int_cell_option(unit, 4, row(38));
  file_row(unit, row(39), flag_listing_to_stdout, "<stdout>", flag_no_listing, c.listing_name);
  list_int_cell_option(unit, 2, row(40));
  list_listoptions(unit, row(41));
  options_group_break(unit);

  list_machine(unit, row(42));
  list_int_cell_option(unit, 37, row(43));
  list_kernel_option(unit, 57, row(44));
  options_group_break(unit);

  start_row(unit);
  // Unlike int_pair_row, the second number is always shown once the first is above 0: 8 and 0
  // print "namepartitioning=8,0". A first value of 0 or less gives the no-form.
  if (int_cell(int_namepartitioning) > 0) {
    yes_form(unit, row(45));
    put(unit, "=");
    put_number(unit, int_cell(int_namepartitioning));
    put(unit, ",");
    put_number(unit, int_cell(int_namepartitioning_second));
  } else {
    no_form(unit, row(45));
  }
  start_row(unit);
  if (flag_cell(flag_natural_given)) {
    yes_form(unit, row(46));
    // The p flag is looked at only when the option was given, so it cannot alter the no-form.
    if (flag_cell(flag_natural_p)) put(unit, "=p");
  } else {
    no_form(unit, row(46));
  }
  options_group_break(unit);

  list_kernel_option(unit, 17, row(47));
  options_group_break(unit);
  // This row is dropped entirely, not shown in the no-form, when the switch is off; the break
  // after it then does nothing.
  if (sw.processors_allowed != 0) list_value_row(unit, listing_processors(), row(48));
  options_group_break(unit);

  list_kernel_option_or_no(unit, 91, row(49));
  list_kernel_option(unit, 18, row(50));
  options_group_break(unit);

  list_kernel_option(unit, 72, row(51));
  {
    constexpr int32_t scheduling_cells[] = {67, 65, 68, 66, 64, 69};  // d e g i s t
    bool on[6];
    for (int32_t i = 0; i < 6; ++i) on[i] = flag_cell(scheduling_cells[i]);
    letter_row(unit, row(52), "degist", on, 6, any(on, 6));
  }
  int_pair_row(unit, 26, 40, row(53));
  list_bool_cell_option(unit, 155, row(54));
  list_kernel_option_or_no(unit, 100, row(55));
  list_bool_cell_option(unit, 200, row(56));
  bool_list_row(unit, flag_stdio, opt_stdio_chain(), row(57));
  list_suppress(unit, row(58));
  list_syntax(unit, row(59));
  options_group_break(unit);

  // Each of the three unroll rows is tested on its own: a negative value drops that row, while 0
  // is still printed as "=0".
  if (file_value(38) >= 0) list_kernel_option(unit, 38, row(60));
  if (file_value(65) >= 0) list_kernel_option(unit, 65, row(61));
  if (file_value(102) >= 0) list_kernel_option(unit, 102, row(62));
  options_group_break(unit);
  // Runs even when no unroll row was printed and the break before it had nothing to close.
  LQQPLN(unit);
}

void options_listing_module_reset() { st = options_listing_state{}; }

}  // namespace lor
