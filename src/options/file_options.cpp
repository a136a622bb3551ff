/*
 * Carries out one option that names a file or directory, lists names, accumulates text or is a
 * plain switch. The entry function sorts the current option into three paths: a NO-form, a form
 * without "=", and a form with a value. The paths share option_cells, where they write text cells,
 * name lists and flags, and they read current_option and option_tokens, which must be set before
 * the call. Duplicates are recognised from what those cells already hold, so the result depends on
 * the order in which the options arrive.
 */
#include "options/file_options.hpp"

#include <algorithm>

namespace lor {
namespace {

option_cells_type& cells() { return option_cells; }

counted_string token_value() {
  return cs(option_tokens.token_value.c, std::clamp(option_tokens.token_value_length, int32_t{0}, option_text_length));
}

// 200502 "#1 previously defined: "#2"." for the option's description.
void duplicate(const char* description) { opt_message(200502, cs(description), opt_token_text(), true); }

// A text cell that has been given already is a duplicate; answers whether the option may go on.
bool not_given_before(const option_text& cell, const char* description) {
  // The length alone decides whether a cell was given; its text is not looked at.
  if (cell.length == 0) return true;
  duplicate(description);
  return false;
}

// The options that name one file, with the text cell and the description of their duplicates.
struct named_file {
  int32_t option_number;
  option_text option_cells_type::*text;
  const char* description;
};
constexpr named_file named_files[] = {
    {optno_error, &option_cells_type::error_name, "error file"},
    {optno_cmp, &option_cells_type::compile_name, "compilation file"},
    {optno_input, &option_cells_type::input_name, "input file"},
    {optno_list, &option_cells_type::listing_name, "listing file"},
    {optno_multi_language_support, &option_cells_type::mls_name, "multi-language support"},
    {optno_useh, &option_cells_type::lif_name, "lif file"},
    {optno_depfile, &option_cells_type::depfile_name, "dependence graph file"},
    {optno_lpl, &option_cells_type::lpl_name, "lpl file"},
    {optno_inline_create, &option_cells_type::inline_library_name, "inline library"},
    {optno_ipa_create, &option_cells_type::ipa_library_name, "IPA library"},
};

// Null sends apply_with_value on to its own switch.
const named_file* named_file_of(int32_t option_number) {
  for (const named_file& f : named_files)
    if (f.option_number == option_number) return &f;
  return nullptr;
}

// The length is tested first, so an empty value is never indexed; "00" is an ordinary name.
bool is_zero(counted_string value) { return value.length() == 1 && value.addr[0] == '0'; }

int32_t flag_state(int32_t cell) { return option_cells.flag_state[cell]; }

// Appends the value to a comma-separated accumulated text; a text longer than its field is refused.
bool accumulate(option_text& cell, counted_string value, const char* what) {
  // The new text is built here and stored at the end, so a refusal leaves the cell as it was.
  char text[option_text_length];
  int32_t used = 0;
  // Text that opt_text_is_zero recognises is dropped instead of joined, so the value starts
  // afresh.
  if (!opt_text_is_zero(cell)) {
    used = std::clamp(cell.length, int32_t{0}, option_text_length);
    std::copy(cell.text.c, cell.text.c + used, text);
  }
  // No second comma after a text that ends in one: "ab" and "cd" need 2 + 1 + 2 = 5 characters,
  // "ab," and "cd" need 3 + 0 + 2 = 5, and both give "ab,cd".
  const bool comma = used > 0 && text[used - 1] != ',';
  const int32_t total = used + (comma ? 1 : 0) + value.length();
  // Tested before either append below, so neither can pass the end of the buffer; a total of
  // exactly option_text_length still fits.
  if (total > option_text_length) {
    // 200531 "The number of "#1" exceeds: "#2"."
    opt_message(200531, cs(what), cs("256"), true);
    return false;
  }
  if (comma) text[used++] = ',';
  std::copy(value.addr, value.addr + value.length(), text + used);
  used += value.length();
  opt_set_text(cell, cs(text, used));
  return true;
}

// The name list and its description for the options that only collect names.
name_list* collecting_list(int32_t option_number) {
  option_cells_type& c = cells();
  switch (option_number) {
    case optno_inline_from_files: return &c.inline_files;
    case optno_inline_from_libraries: return &c.inline_libraries;
    case optno_ipa_from_files: return &c.ipa_files;
    case optno_ipa_from_libraries: return &c.ipa_libraries;
    case optno_define: return &c.define_names;
    case optno_callconcurrent: return &c.callconcurrent_names;
    case optno_conditional_include: return &c.conditional_include_names;
    case optno_enable: return &c.enable_names;
    case optno_disable: return &c.disable_names;
    case optno_dirfile: return &c.dirfile_names;
    case optno_hdir: return &c.hdir_names;
    default: return nullptr;
  }
}

// The count grows by what was really added, so a repeated option extends the same list and the
// HDIR test can rely on it.
void append_names(name_list& list, counted_string value) { list.count += opt_append_name_list(value, list.head); }

// The six NO-forms.
void apply_no_form(int32_t number) {
  option_cells_type& c = cells();
  if (option_tokens.token_has_equal != 0) {
    opt_message(200526, cs("the"), opt_token_text(), true);  // "No equal sign needed in #1 switch: "#2"."
    return;
  }
  // The stored "0" is not empty, so naming a file after its NO-form is a duplicate, as is the
  // reverse. REPLACE with a value is the exception, because it goes through accumulate without
  // this test.
  auto set_none = [&](option_text& cell, const char* description) {
    if (!not_given_before(cell, description)) return false;
    opt_set_text(cell, cs("0"));
    return true;
  };
  const int32_t cell = current_option.cell;
  switch (number) {
    case optno_nocmp:
      if (!set_none(c.compile_name, "compilation file")) return;
      break;
    case optno_nolist:
      if (!set_none(c.listing_name, "list file")) return;
      break;
    case optno_noinput:
      if (!set_none(c.input_name, "input file")) return;
      break;
    case optno_noreplace:
      if (!set_none(c.replace_text, "replace")) return;
      break;
    case optno_nouseh:
      if (!set_none(c.lif_name, "lif file")) return;
      break;
    default:  // NOSTDIO makes no duplicate check
      break;
  }
  opt_mark_flag(cell);
  // Emptying the text and leaving the state cell_no_form is what makes a later STDIO with a value
  // fall through both branches in apply_with_value.
  if (number == optno_nostdio) {
    opt_set_flag(flag_stdio, 0, cell_no_form);
    c.stdio_text = option_text{};
  } else if (number == optno_nouseh) {
    c.flag[flag_useh] = 0;
  } else if (number == optno_nolist) {
    // Both ends count, so nine cells go off, and then the d cell; they are marked cell_implicit
    // because the user did not name them.
    for (int32_t letter = 6; letter <= 14; ++letter) opt_set_flag(letter, 0, cell_implicit);
    opt_set_flag(flag_listoptions_d, 0, cell_implicit);
  }
}

// A text cell that stands for a file given without a name: blank with given length 1.
void set_unnamed(option_text& cell) {
  // The length must not be 0, or not_given_before would take a second use of the option for the
  // first.
  cell.text = fixed_string<option_text_length>{};
  cell.length = 1;
}

void apply_without_value(int32_t number) {
  option_cells_type& c = cells();
  const int32_t cell = current_option.cell;
  switch (number) {
    case optno_cmp:
    case optno_list:
    case optno_input:
    case optno_multi_language_support:
    case optno_useh: {
      // Each of these five cases has a row in named_files, so the pointer is used untested; a case
      // added here needs a row there.
      const named_file* f = named_file_of(number);
      option_text& text = c.*(f->text);
      if (!not_given_before(text, f->description)) return;
      set_unnamed(text);
      if (number == optno_cmp) {
        opt_set_flag(flag_compile_to_stdout, 1, cell_given);
        opt_set_flag(flag_no_compile, 0, cell_given);
      } else if (number == optno_list) {
        opt_set_flag(flag_listing_to_stdout, 1, cell_given);
        opt_set_flag(flag_no_listing, 0, cell_given);
      } else if (number == optno_input) {
        opt_set_flag(flag_input_from_stdin, 1, cell_given);
      } else {
        opt_mark_flag(cell);
      }
      return;
    }
    case optno_include:
      // No duplicate test and no change to include_count: the bare form may be repeated and takes
      // up no directory slot.
      c.flag[flag_include_given] = 1;
      c.flag[flag_include_without_dir] = 1;
      c.flag_state[flag_include_given] = cell_given;
      return;
    case optno_inline_and_remove:
    case optno_inline:
    case optno_ipa:
    case optno_inline_and_copy:
    case optno_stdio: {
      int32_t target = cell;
      if (number == optno_inline_and_remove) {
        opt_message(200762, opt_no_text(), opt_no_text(), false);  // "Obsolete option inline_and_remove, ..."
        target = flag_inline_and_copy;
      }
      // These switches leave no text behind in their bare form, so the state of the flag is what
      // remembers an earlier use.
      if (flag_state(target) == cell_given) {
        duplicate(number == optno_ipa ? "routine IPA" : number == optno_stdio ? "stdio functions" : "routine inline");
        return;
      }
      opt_mark_flag(target);
      return;
    }
    case optno_inline_create:
    case optno_ipa_create:
    case optno_inline_manual:
    case optno_ipa_manual:
      // The state is tested and not the name cell, since the bare form leaves the name empty.
      if (flag_state(cell) == cell_given) {
        duplicate(number == optno_inline_create   ? "creation of inline library"
                  : number == optno_ipa_create    ? "IPA library"
                  : number == optno_inline_manual ? "manual inline"
                                                  : "manual IPA");
        return;
      }
      if (number == optno_inline_create) c.inline_library_name = option_text{};
      if (number == optno_ipa_create) c.ipa_library_name = option_text{};
      opt_mark_flag(cell);
      return;
    default:
      // "#1 missing in switch: "#2"."; only a warning for NOINLINE.
      opt_message(200499, cs("equal sign"), opt_token_text(), number != optno_noinline);
      return;
  }
}

void apply_inline_names(int32_t number, counted_string value) {
  option_cells_type& c = cells();
  const bool and_copy = number != optno_inline;
  if (number == optno_inline_and_remove) opt_message(200762, opt_no_text(), opt_no_text(), false);
  const int32_t cell = and_copy ? int32_t{flag_inline_and_copy} : int32_t{flag_inline};
  // Given, yet with no names listed, means that the bare switch came first and asked for all
  // routines. INLINE=a followed by INLINE=b passes, because the list is then not empty.
  if (flag_state(cell) == cell_given && c.inline_names.head == nullptr) {
    duplicate(and_copy ? "inline_and_copy" : "inline");
    return;
  }
  if (flag_state(flag_noinline) == cell_given) {
    duplicate("noinline");
    return;
  }
  // Inlining of all routines, asked for already by the other of the two options, stays.
  const bool all_routines = c.inline_names.head == nullptr &&
                            ((and_copy && flag_state(flag_inline) == cell_given) ||
                             (!and_copy && flag_state(flag_inline_and_copy) == cell_given));
  // An empty inline_names list stands for all routines. After a bare INLINE, INLINE_AND_COPY=a
  // must therefore put a into inline_and_copy_names alone; without the bare INLINE, a goes into
  // both lists.
  if (!all_routines) {
    append_names(c.inline_names, value);
    opt_mark_flag(cell);
  }
  // The value is split a second time because entries carry their own links and cannot stand in two
  // lists.
  if (and_copy) {
    append_names(c.inline_and_copy_names, value);
    opt_mark_flag(cell);
  }
}

void apply_with_value(int32_t number, counted_string value) {
  option_cells_type& c = cells();
  const int32_t cell = current_option.cell;
  if (const named_file* f = named_file_of(number)) {
    option_text& text = c.*(f->text);
    if (!not_given_before(text, f->description)) return;
    opt_set_text(text, value);
    // The sense of the cell differs: CMP=0 stores 1 and CMP=x stores 0, while USEH=0 stores 0 and
    // USEH=x stores 1.
    switch (number) {
      case optno_error: return;  // ERROR has no flag cell
      case optno_cmp:
      case optno_list: opt_set_flag(cell, is_zero(value) ? 1 : 0, cell_given); return;  // "0": none
      case optno_multi_language_support:
      case optno_useh: opt_set_flag(cell, is_zero(value) ? 0 : 1, cell_given); return;  // "0": off
      case optno_input:
        if (is_zero(value)) opt_mark_flag(cell);
        return;
      default: opt_mark_flag(cell); return;
    }
  }
  switch (number) {
    case optno_original_filename:
      opt_set_text(c.original_filename, value);
      opt_mark_flag(cell);
      return;
    case optno_inlinecomment:
      // A blank means that no designator has been given yet. Only the first character of the value
      // is kept.
      if (c.inline_comment_char != ' ') {
        duplicate("inline comment designator");
        return;
      }
      c.inline_comment_char = value.addr[0];
      opt_mark_flag(cell);
      return;
    case optno_include:
      // Tested before the slot is written, so the index stays below option_include_limit.
      if (c.include_count >= option_include_limit) {
        opt_message(200531, cs("INCLUDE files"), c.include_limit_text.view(), true);
        return;
      }
      opt_mark_flag(cell);
      c.include_dirs[c.include_count].name.assign(value);
      c.include_dirs[c.include_count].length = value.length();
      ++c.include_count;
      return;
    case optno_replace:
      if (accumulate(c.replace_text, value, "characters in replace")) opt_mark_flag(cell);
      return;
    case optno_stdio:
      // The first STDIO, or one that follows collected names, accumulates; one that follows the
      // bare switch finds the cell given without text and is a duplicate.
      if (flag_state(cell) == cell_untouched || c.stdio_text.length != 0) {
        if (accumulate(c.stdio_text, value, "characters in stdio")) opt_mark_flag(cell);
      } else if (flag_state(cell) == cell_given) {
        duplicate("stdio");
      }
      return;  // after NOSTDIO the value is ignored
    case optno_ipa:
      if (c.ipa_names.head == nullptr && flag_state(cell) == cell_given) {
        duplicate("IPA");
        return;
      }
      if (flag_state(flag_noipa) == cell_given) {
        duplicate("noipa");
        return;
      }
      append_names(c.ipa_names, value);
      opt_mark_flag(cell);
      return;
    case optno_noinline:
    case optno_noipa: {
      const bool inl = number == optno_noinline;
      const name_list& other = inl ? c.inline_names : c.ipa_names;
      // Names on both sides exclude each other, but a bare INLINE followed by NOINLINE=a is
      // accepted, as its list is empty.
      if (flag_state(inl ? flag_inline : flag_ipa) == cell_given && other.head != nullptr) {
        duplicate(inl ? "inline" : "IPA");
        return;
      }
      append_names(inl ? c.noinline_names : c.noipa_names, value);
      opt_mark_flag(cell);
      return;
    }
    case optno_inline:
    case optno_inline_and_copy:
    case optno_inline_and_remove:
      apply_inline_names(number, value);
      return;
    case optno_inline_manual:
    case optno_ipa_manual:
      opt_message(200533, opt_token_text(), opt_no_text(), true);  // "Unknown file switch: "#1"."
      return;
    default:
      break;
  }
  if (name_list* list = collecting_list(number)) {
    append_names(*list, value);
    opt_mark_flag(cell);
    // The append came first, so the second directory is already in the list when this message is
    // given.
    if (number == optno_hdir && list->count >= 2)
      opt_message(200531, cs("H directories"), c.include_limit_text.view(), false);
  }
}

}  // namespace

// The NO-forms go first because they refuse an "=" themselves; the value is looked at only when
// neither they nor the form without "=" applies.
void opt_apply_file_option() {
  if (!opt_handler_may_go_on(200525, "file")) return;  // "No "#1" switch found."
  const int32_t number = current_option.option_number;
  switch (number) {
    case optno_nocmp:
    case optno_nolist:
    case optno_noinput:
    case optno_noreplace:
    case optno_nostdio:
    case optno_nouseh:
      apply_no_form(number);
      return;
    default:
      break;
  }
  if (option_tokens.token_has_equal == 0) {
    apply_without_value(number);
    return;
  }
  const counted_string value = token_value();
  // This also secures the precondition of apply_with_value, which reads the first character of the
  // value without a test.
  if (value.length() == 0 || opt_trimmed_length(value) == 0) {
    // "Invalid character after equal sign for switch: "#1"."
    opt_message(200520, opt_token_text(), opt_no_text(), true);
    return;
  }
  apply_with_value(number, value);
}

int32_t opt_append_name_list(counted_string value, name_entry*& head) {
  // New names go behind the existing ones, so order is kept across repeated options; head changes
  // only when the list was empty.
  name_entry* tail = head;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;
  const int32_t n = opt_trimmed_length(value);
  int32_t appended = 0;
  int32_t start = 0;
  // The extra step at i == n closes the last name, and the i < n test keeps it from reading past
  // the value. For "a,,bc", i = 1 ends "a", i = 2 finds an empty name and i = 5 ends "bc", so 2 is
  // returned.
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && !opt_is_list_separator(value.addr[i])) continue;
    if (i > start) {
      name_entry* e = opt_new_name_entry(cs(value.addr + start, i - start));
      e->prev = tail;
      if (tail != nullptr) {
        tail->next = e;
      } else {
        head = e;
      }
      tail = e;
      ++appended;
    }
    start = i + 1;
  }
  return appended;
}

}  // namespace lor
