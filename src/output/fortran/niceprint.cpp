/*
 * Prints a program unit as Fortran text to a listing, a compile output or both. fprint_unit runs
 * the module initialisers still missing, then calls print_one_unit for the unit and again for
 * nested units noted on the way. Mode 1 goes through the source record store; modes 2 to 4 walk
 * the statement list and either echo a statement's stored source lines or print it from the IR.
 * The helpers take the statement, its line and its notation from the shared object st, so the walk
 * sets st.current and reads the notation before it echoes, prints or fills the margin.
 */
#include "output/fortran/niceprint.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/symbol_cache.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "messages/message_writer.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_decl.hpp"
#include "output/fortran/niceprint_directives.hpp"
#include "output/fortran/niceprint_expr.hpp"
#include "output/fortran/niceprint_stmt.hpp"
#include "output/listing_page.hpp"
#include "output/unit_messages.hpp"

namespace lor {
namespace {

constexpr int32_t source_width = 80;
constexpr int32_t loop_levels = 10;

// Which module initialisers one call of fprint_unit ran.
enum : int32_t {
  // These values index st.ran. fprint_unit clears at its end just the modules marked there, so a
  // module that was already initialised before the call stays so.
  ran_output = 0,
  ran_line = 1,
  ran_expr = 2,
  ran_messages = 3,
  ran_stmt = 4,
  ran_decl = 5,
  ran_directives = 6,
  ran_driver = 7,
};

// State shared by the walk, the margin and the source echo. niceprint_module_init replaces it as a
// whole and carries over only the compile unit, the ran flags and the print mode, so a new field
// that must outlive the initialiser has to be saved there too.
struct niceprint_state {
  bool initialised = false;
  int32_t print_mode = 0;
  const statement_record* current = nullptr;
  int32_t current_line = 0;
  bool nested_pass = false;
  // Nested units met but not yet printed; the walk lowers it at the end of each one it prints.
  int32_t nested_depth = 0;
  const statement_record* nested_start = nullptr;
  int32_t nested_header_kind = 66;
  int32_t nested_end_kind = 67;
  // Line of the statement handled last, -1 when its line still has to be echoed. Comparing with it
  // keeps the comments of a line from being repeated for a second statement on that line.
  int32_t last_printed_line = -1;
  // Line last passed to fprint_source_lines with set_last; marker statements and the type
  // declarations read it.
  int32_t last_echoed_line = -1;
  // Lines that marker statements have already dealt with, so that several markers on one line
  // cause one echo at most.
  std::vector<int32_t> printed_lines;
  bool declarations_printed = false;
  // Set from the notation of the current statement: unchanged statements may be echoed from the
  // source, others print from the IR.
  bool unchanged = true;
  bool print_as_generated = false;
  bool star = false;
  bool copy_statement = false;
  char source[source_width] = {};
  char column_line[niceprint_column_line_length] = {};
  notation_line_note note;
  bool loop_message = false;
  bool ran[8] = {};
  // Margin and DO-loop column.
  char margin[fprint_margin_width] = {};
  // Tells the next margin fill that the margin holds marks which must be blanked first.
  bool margin_written = false;
  // Number of open loops. It keeps counting past ten, while marks and margin columns exist for ten
  // levels only.
  int32_t depth = 0;
  // Indexed by level from 1: the label of the statement that closes the loop, negated for a
  // concurrent or vector loop, or -1 for the other loop kinds.
  int32_t marks[loop_levels + 1] = {};
  // Loop columns for lines that neither open nor close a loop, rebuilt at each loop start and end.
  char pattern[loop_levels + 1] = {};
  bool pattern_in_use = false;
  bool remembered_star = false;
  bool pending_assertion = false;
  // #line lines of the compile output.
  bool line_pending = false;
  // The output line count and the source line number at the last "#" line written; -1 means none
  // yet.
  int32_t last_line_count = -1;
  int32_t last_line_number = -1;
  int32_t compile_unit = 0;
  char source_file_name[switch_file_name_length] = {};
  // Type declarations.
  int32_t list_head[28] = {};
  int32_t list_tail[28] = {};
  std::vector<int32_t> list_link;  // by symbol number
  bool any_declaration = false;
};
niceprint_state st;

// Output 1 carries the listing in modes 1, 3 and 4. The compile output is output 1 in mode 2 and
// output 2 in mode 4, so code that picks an output by index has to look at the mode first.
bool listing_mode() { return st.print_mode == 1 || st.print_mode == 3 || st.print_mode == 4; }
bool margin_mode() { return st.print_mode == 3 || st.print_mode == 4; }
bool compile_mode() { return st.print_mode == 2 || st.print_mode == 4; }

// The page and message routines take the unit by reference, so a static copy is handed out,
// refreshed from the output table at each call. Writing to the reference does not change the
// table.
int32_t& output1() {
  static int32_t unit = 0;
  unit = fprint_line_unit(1);
  return unit;
}

void page_check(bool force, bool source) { Checkforfullpage(output1(), force, source, cs("--no--")); }

// Counting is left to the caller because the line counts feed the test in fprint_line_directive.
void move_outputs_to_column_one(bool count) {
  for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
    unit_tab_to_column(fprint_line_unit(i), 1);
    if (count) fprint_line_count_line(i);
  }
}

void write_margin_on_output1() { unit_write_string(output1(), st.margin, fprint_margin_width, 0); }

// Callers ask this before SORRD, so that a number without a record is skipped and the previous
// content of st.source is not taken for its text.
bool store_holds(int32_t n) { return n >= 1 && sor_find(sor_first_record(), n) != nullptr; }

void blank_source() { std::memset(st.source, ' ', sizeof st.source); }

// Turns a listing-wide line number into the line number within its own file and optionally returns
// that file, which may be null.
int32_t real_line_of(int32_t n, const file_name_buffer** file = nullptr) {
  int32_t real = n;
  const file_name_buffer* record = nullptr;
  vln_lookup(n, real, record);
  if (file != nullptr) *file = record;
  return real;
}

// The switch holds the name padded with blanks, so these are dropped before lengths and characters
// are compared. A missing file or name counts as not being the main input.
bool is_main_input(const file_name_buffer* file) {
  if (file == nullptr || file->text == nullptr) return false;
  const counted_string main = switch_block.input_file_name.view();
  int32_t n = main.length();
  while (n > 0 && main.addr[n - 1] == ' ') --n;
  return n == file->length && std::memcmp(main.addr, file->text, static_cast<std::size_t>(n)) == 0;
}

// Too long a number keeps its low digits: 1234567 in six columns becomes 234567. A short one
// leaves the columns to its left untouched, so the caller blanks the field.
void write_right_aligned(char* field, int32_t width, int32_t value) {
  std::string text = std::to_string(value);
  if (static_cast<int32_t>(text.size()) > width) text = text.substr(text.size() - static_cast<std::size_t>(width));
  std::memcpy(field + width - static_cast<int32_t>(text.size()), text.data(), text.size());
}

void flush_line() { fprint_line_flush(0); }

void free_notation_buffers() {
  std::memset(st.column_line, ' ', sizeof st.column_line);
}

const statement_record* next_not_deleted(const statement_record* s) {
  const statement_record* t = s != nullptr ? s->lexical_succ : nullptr;
  while (t != nullptr && t->type_of_statement == stmt_kind_deleted) t = t->lexical_succ;
  return t;
}

bool line_printed(int32_t line) {
  return std::find(st.printed_lines.begin(), st.printed_lines.end(), line) != st.printed_lines.end();
}

// Declarations have to precede the first executable statement, so the callers ask here before they
// print one. The flag makes the declarations appear once.
void print_declarations_if_needed(const statement_record* s) {
  if (!st.declarations_printed && fprint_is_first_executable(s)) {
    fprint_type_declarations();
    st.declarations_printed = true;
  }
}

// The printed-lines step of the marker kinds: a line not yet in the list is added and its source
// lines echoed (after the declarations when the next statement needs them).
void marker_echo(const statement_record* s, bool recompute) {
  if (line_printed(s->line)) return;
  st.printed_lines.push_back(s->line);
  if (s->line == 0) return;
  if (const statement_record* next = next_not_deleted(s)) print_declarations_if_needed(next);
  if (!st.copy_statement && s->line != st.last_echoed_line) fprint_source_lines(true, true, false, recompute, false, false);
}

// Chooses between source text and IR. Unchanged statements are echoed, unless they are copies or
// indenting is on, which both need the IR text. For changed or inserted statements at most the
// comments and directives around them come from the source, and the statement itself is generated.
void echo_and_print(const statement_record* s, bool whole) {
  const int32_t line = s->line;
  const bool has_source = (s->stmt_flags & stmt_flag_keep) != 0;
  if (st.unchanged && !st.print_as_generated) {
    if (st.copy_statement) {
      fprint_generated_statement(st.star);
    } else if (switch_block.fortran_indenting != 0) {
      // print_statement_lines is false here, so only the comments and directives are echoed and
      // the statement itself follows in its indented form.
      fprint_source_lines(line != st.last_printed_line, false, false, true, st.star, whole);
      fprint_generated_statement(st.star);
    } else if (fprint_source_lines(true, true, false, true, st.star, whole) == 0) {
      // The record store does not hold the statement's text: it prints from the IR, as a
      // generated statement does.
      if (switch_block.cmpoptions_i != 0) st.line_pending = true;
      fprint_generated_statement(st.star);
    }
    return;
  }
  if (has_source && !st.copy_statement && line != st.last_printed_line)
    fprint_source_lines(true, false, false, true, st.star, whole);
  fprint_generated_statement(st.star);
  // Generated text need not take as many lines as its source, so the compile output may need a new
  // "#" line before the next generated statement.
  if (switch_block.cmpoptions_i != 0) st.line_pending = true;
}

void star_mark(const statement_record* s) {
  // The star marks a statement in vector or parallel form in the margin. It starts out true unless
  // the innermost open loop has mark -1, and the early return below leaves that value in place.
  st.star = !(st.depth >= 1 && st.depth <= loop_levels && st.marks[st.depth] == -1);
  if ((s->stmt_marks & stmt_mark_vector) != 0 || (st.star && (s->stmt_flags & stmt_flag_parallel_form) != 0)) return;
  const int32_t k = s->type_of_statement;
  // These statements carry their action in the statement that follows, so the form of that one
  // decides.
  if (k == stmt_kind_where || k == stmt_kind_forall || k == stmt_kind_logical_if) {
    const statement_record* next = s->lexical_succ;
    st.star = next != nullptr &&
              ((next->stmt_flags & stmt_flag_parallel_form) != 0 || (next->stmt_marks & stmt_mark_vector) != 0);
  } else {
    st.star = false;
  }
}

void ordinary_statement(const statement_record* s) {
  // Passed on as print_directive_lines: directive records are echoed only for a statement that
  // keeps its source and was not restructured.
  const bool whole = (s->stmt_flags & stmt_flag_keep) != 0 && (s->stmt_flags & stmt_flag_restructured) == 0;
  if (switch_block.assert_do_vector != 0) st.pending_assertion = false;
  print_declarations_if_needed(s);
  // The notation must be read before the tests below, since it sets print_as_generated, unchanged
  // and the note that the margin fill prints.
  fprint_statement_notation(s);
  const int32_t line = s->line;
  if (st.print_as_generated && line != st.last_printed_line && line > 0) {
    if (switch_block.cmpoptions_i != 0) st.line_pending = true;
    // An inserted statement may have no source of its own, so a statement on the same line lends
    // its comments. The first search wants one that keeps its source and is not a copy; the second
    // accepts one that has source records at all.
    const statement_record* found = nullptr;
    for (const statement_record* t = s; t != nullptr && t->line == line && found == nullptr; t = t->lexical_succ)
      if ((t->stmt_flags & stmt_flag_keep) != 0 && (t->stmt_flags & stmt_flag_force_free) == 0) found = t;
    for (const statement_record* t = s; t != nullptr && t->line == line && found == nullptr; t = t->lexical_succ)
      if (t->line_extra > 0) found = t;
    // fprint_source_lines works on st.current, so the lender is put there for the call and the
    // statement being printed is restored afterwards.
    const statement_record* saved = st.current;
    st.current = found != nullptr ? found : s;
    fprint_source_lines(found != nullptr, false, false, true, false, whole);
    st.current = saved;
  }
  star_mark(s);
  echo_and_print(s, whole);
}

void list_statement_messages() {
  // The walk zeroes both counts before each statement, so one whose notation was not read lists no
  // messages here.
  if (!listing_mode() || st.note.footnote_count + st.note.letter_count <= 0) return;
  // The statement text has to leave the buffer first, or the messages would appear above it.
  flush_line();
  // The bound is the most letters and footnotes a line can hold; normally an empty record, with
  // identifier 0, ends the loop earlier.
  for (int32_t guard = 0; guard < notation_letter_limit + notation_footnote_limit; ++guard) {
    message_record rec;
    notation_skip_hidden(rec);
    if (rec.identifier == 0) break;
    page_check(false, false);
    msg_write(rec, nullptr, 0, msg_mode_listing);
  }
}

// Steps over the statements the statement printer wrote with this one; returns the last of them.
const statement_record* step_over(const statement_record* s) {
  const statement_record* t = s;
  // A logical IF or a WHERE is printed together with the statement it governs, and such statements
  // can be chained, so the loop goes on to the last one.
  while (t != nullptr && (t->type_of_statement == stmt_kind_logical_if || t->type_of_statement == stmt_kind_where) &&
         t->lexical_succ != nullptr)
    t = t->lexical_succ;
  if (t == nullptr || t->type_of_statement != stmt_kind_forall) return t;
  // Counts open FORALL constructs so that an inner END FORALL does not end the outer one. At the
  // matching end the loop stops without advancing, and that statement is returned. If the list
  // runs out first the result is null, which ends the walk.
  int32_t open = 1;
  const statement_record* u = t->lexical_succ;
  for (; u != nullptr && open > 0; u = open > 0 ? u->lexical_succ : u) {
    const int32_t k = u->type_of_statement;
    if (k == stmt_kind_forall) {
      ++open;
    } else if (k == stmt_kind_end_forall) {
      --open;
    } else if (k == stmt_kind_where_block) {
      fprint_problem("block where inside forall", u);
    } else if (!(k == stmt_kind_assignment || k == stmt_kind_where || k == stmt_kind_end_logical_where ||
                 k == stmt_kind_assignment2 || k == stmt_kind_deleted)) {
      fprint_problem("niceprint-unclosed forall", u);
    }
  }
  if (u == nullptr) fprint_problem("niceprint-unclosed forall", t);
  return u;
}

// Two-way expressions (op_substituted_pair) replaced for one pass of the in-place nested units.
struct replaced_expression {
  statement_record* stmt = nullptr;
  expression_node* saved = nullptr;
};

// In place, one statement can stand for both the calling unit and the routine. The left operand is
// the calling unit's form and the right one the routine's. The IR itself is changed, so the old
// expression is recorded and must be restored once the statement is printed.
void replace_two_way(statement_record* s, bool take_right, std::vector<replaced_expression>& replaced) {
  if (s == nullptr || s->stmt_expression == nullptr || s->stmt_expression->type_of_operation != op_substituted_pair)
    return;
  replaced.push_back({s, s->stmt_expression});
  s->stmt_expression = take_right ? s->stmt_expression->right.node() : s->stmt_expression->left.node();
}

// Restoring in reverse order gives a statement its original expression back even when it was
// replaced twice.
void put_back(std::vector<replaced_expression>& replaced) {
  for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) it->stmt->stmt_expression = it->saved;
  replaced.clear();
}

// The statement walk of modes 2 to 4; returns true when a nested unit ended the printed unit.
void statement_walk() {
  // A nested pass starts at the header noted earlier, the first pass at the unit's first
  // statement. The const is cast away because two-way expressions are swapped while a statement
  // prints.
  statement_record* s = const_cast<statement_record*>(st.nested_pass ? st.nested_start : current_unit_globals.first_statement);
  st.current = s;
  if (switch_block.cmpoptions_i != 0) fprint_directive_file_name();
  blank_source();
  std::vector<replaced_expression> replaced;
  // Bounds the walk if the chain never reaches its end: a unit of 50 statements allows 1200 steps.
  const int64_t limit = int64_t{current_unit_globals.statement_count} * 4 + 1000;
  for (int64_t guard = 0; s != nullptr && s->type_of_statement != stmt_kind_flow_sink && guard < limit; ++guard) {
    st.current = s;
    // During the first pass a nested unit is noted and stepped over; its own pass then prints it
    // from this header on.
    if (s->type_of_statement == stmt_kind_unit_header && !st.nested_pass) {
      s = const_cast<statement_record*>(fprint_skip_nested_unit(stmt_kind_unit_end));
      continue;
    }
    if (switch_block.nested_units_in_place != 0) {
      // With nested units in place, routine and calling unit share one statement list and the
      // flags tell them apart. The first pass prints statements without the routine flag and those
      // with both flags; the nested pass prints those with the routine flag.
      const bool b28 = (s->stmt_flags & stmt_flag_region_routine) != 0;
      const bool b29 = (s->stmt_flags & stmt_flag_calling_unit) != 0;
      bool print = false;
      if (!st.nested_pass) {
        print = !b28 || b29;
        if (b28 && b29) replace_two_way(s, false, replaced);
      } else {
        print = b28;
        if (b28) replace_two_way(s, true, replaced);
      }
      if (!print) {
        s = s->lexical_succ;
        continue;
      }
      // The statement after this one is printed together with it, so its two-way expression must
      // be swapped now as well.
      if ((s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_where_block) &&
          s->lexical_succ != nullptr)
        replace_two_way(s->lexical_succ, st.nested_pass, replaced);
    }
    st.current_line = s->line;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_begin_copy) {
      if (!st.declarations_printed) {
        fprint_type_declarations();
        st.declarations_printed = true;
      }
      flush_line();
      move_outputs_to_column_one(false);
      fprint_source_lines(true, true, false, true, false, false);
      const block_record* b = s->block;
      const statement_record* last = b != nullptr ? b->block_last : nullptr;
      if (last != nullptr) {
        const int32_t end = last->line + std::max(last->line_extra % 10000, 1) - 1;
        for (int32_t n = st.current_line; n <= end && n - st.current_line < 100000; ++n) {
          if (!store_holds(n)) continue;
          int32_t data = 0, kind = 0, level = 0;
          SORRD(n, data, kind, level, st.source);
          if (kind == 39 || data != 1) continue;
          if (margin_mode()) {
            fprint_margin_fill(5, n, false, false);
            write_margin_on_output1();
          }
        }
      }
      // Ends the line on the compile output. Mode 3 has no second output, so the unit is 0 there
      // and nothing is called.
      const int32_t end_on = st.print_mode == 2 ? 1 : 2;
      if (fprint_line_unit(end_on) != 0) LQQPLN(fprint_line_unit(end_on));
      // The whole block has been dealt with, so the walk goes on behind its last statement.
      s = last != nullptr ? last->lexical_succ : s->lexical_succ;
      put_back(replaced);
      continue;
    }
    st.copy_statement = (s->stmt_flags & stmt_flag_force_free) != 0;
    // Cleared for every statement, because the marker kinds below do not read a notation and would
    // otherwise show the one of the statement before.
    st.note.footnote_count = 0;
    st.note.letter_count = 0;
    switch (k) {
      case stmt_kind_end_logical_if: case stmt_kind_end_logical_where: case stmt_kind_enddo:
      case stmt_kind_begin_box: case stmt_kind_end_box: case stmt_kind_null: case stmt_kind_target:
      case stmt_kind_start_temporaries: case stmt_kind_stop_temporaries: case stmt_kind_assert:
      case stmt_kind_ipa_call: case stmt_kind_end_include: case stmt_kind_begin_expanded:
      case stmt_kind_end_expanded:
        // The ENDDO is not printed by this case, so the indentation of its loop is taken back
        // here; the floor of 0 covers an end without a matching start.
        if (k == stmt_kind_enddo && switch_block.fortran_indenting != 0) {
          int32_t& indentation = fprint_line_settings().indentation;
          indentation = std::max(indentation - 1, 0);
        }
        if ((s->stmt_flags & stmt_flag_keep) != 0) marker_echo(s, k == stmt_kind_end_include);
        if (st.current_line != st.last_printed_line) st.current_line = -1;
        break;
      case stmt_kind_include:
        fprint_statement_notation(s);
        // An INCLUDE from the source is left out, or, with cmpoptions_i set, written as a comment.
        // An inserted one has no source line and prints from the IR.
        if ((s->stmt_marks & stmt_mark_inserted) == 0) {
          if (switch_block.cmpoptions_i == 0) {
            if (st.current_line != st.last_printed_line) st.current_line = -1;
          } else {
            fprint_source_lines(true, true, true, true, false, false);
          }
        } else {
          fprint_generated_statement(false);
        }
        break;
      case stmt_kind_switch_cmp_file: case stmt_kind_restore_cmp_file:
        break;
      case stmt_kind_deleted:
        // The source lines of a deleted statement are missing from the output, so the line numbers
        // after it no longer follow on.
        if (switch_block.cmpoptions_i != 0) st.line_pending = true;
        marker_echo(s, false);
        break;
      default:
        ordinary_statement(s);
        break;
    }
    // End of the nested unit being printed. If more are waiting, the next header of the same kind
    // becomes the start of the next pass; when none is found nested_start is null and fprint_unit
    // stops.
    if (k == st.nested_end_kind && st.nested_pass) {
      flush_line();
      --st.nested_depth;
      if (st.nested_depth > 0) {
        const statement_record* t = s->lexical_succ;
        while (t != nullptr && t->type_of_statement != st.nested_header_kind) t = t->lexical_succ;
        st.nested_start = t;
      }
      put_back(replaced);
      fprint_free_printed_lines();
      return;
    }
    // Must come after the statement is handled, as the code above compares with the line of the
    // previous one.
    st.last_printed_line = st.current_line;
    list_statement_messages();
    const statement_record* last = step_over(s);
    s = last != nullptr ? last->lexical_succ : nullptr;
    put_back(replaced);
  }
  put_back(replaced);
}

// The source listing of mode 1: every record of the store with its margin.
void source_listing() {
  blank_source();
  int32_t last_number = 0;
  for (sor_record* r = sor_first_record(); r != nullptr; r = r->next) {
    // Numbers have to rise, so a record that repeats a number or goes back is skipped.
    if (r->number <= last_number) continue;
    last_number = r->number;
    const int32_t n = r->number;
    int32_t data = 0, kind = 0, level = 0;
    SORRD(n, data, kind, level, st.source);
    if (kind == 39) continue;
    const file_name_buffer* file = nullptr;
    const int32_t real = real_line_of(n, &file);
    bool loop_message = false;
    // A record of kind 0 gets an empty note; otherwise the footnotes of the line before would show
    // in its margin.
    if (kind == 0) {
      st.note = notation_line_note{};
    } else {
      std::memset(st.column_line, ' ', sizeof st.column_line);
      notation_for_line(st.note, n, st.column_line, niceprint_column_line_length, loop_message);
    }
    fprint_margin_fill(kind, n, false, loop_message);
    // The check comes before the margin is written, so that a page change cannot fall between the
    // margin and its source text.
    page_check(false, true);
    unit_tab_to_column(output1(), 1);
    write_margin_on_output1();
    // The width is a user switch, so it is limited to the 80 columns that the buffer holds.
    unit_write_string(output1(), st.source, std::clamp(switch_block.source_line_width, 0, source_width), 0);
    LQQPLN(output1());
    // A line with messages is followed by one naming the file and its line number, with the column
    // markers from column 51, and then by the messages themselves.
    if (st.note.footnote_count + st.note.letter_count > 0) {
      page_check(false, true);
      unit_write_string(output1(), " ### \"", 6, 0);
      if (file != nullptr && file->text != nullptr) unit_write_string(output1(), file->text, file->length, 0);
      unit_write_string(output1(), "\" line(", 7, 0);
      unit_write_integer(output1(), real, 0);
      unit_write_string(output1(), ") ", 2, 0);
      unit_tab_to_column(output1(), 51);
      unit_write_string(output1(), st.column_line, niceprint_column_line_length, 0);
      LQQPLN(output1());
      std::memset(st.column_line, ' ', sizeof st.column_line);
      for (int32_t guard = 0; guard < notation_letter_limit + notation_footnote_limit; ++guard) {
        message_record rec;
        notation_skip_hidden(rec);
        if (rec.identifier == 0) break;
        page_check(false, true);
        msg_write(rec, nullptr, 0, msg_mode_listing);
      }
    }
  }
}

void heading_line() {
  int32_t& unit = output1();
  page_check(true, st.print_mode == 1);
  const struct {
    // The first three columns are the margin offsets 1, 15 and 30 counted from 1, where
    // fprint_margin_fill puts the footnotes, the action marks and the loop columns. A change to
    // that layout needs a change here.
    int32_t column;
    int32_t text;
  } heads[] = {{2, 61}, {16, 62}, {31, 63}, {43, 64}};
  for (const auto& h : heads) {
    unit_tab_to_column(unit, h.column);
    msg_write_listing_text(h.text, unit, cs("  "), cs("  "));
  }
  LQQPLN(unit);
  LQQPLN(unit);
}

void identification_line() {
  char text[50];
  std::memset(text, ' ', sizeof text);
  // Title and version are cut to 22 and 20 characters so that they fill columns 1 to 42 and the
  // option letters start at a fixed place.
  const counted_string title = listing_title();
  std::memcpy(text, title.addr, static_cast<std::size_t>(std::min(title.length(), 22)));
  const counted_string version = listing_version();
  std::memcpy(text + 22, version.addr, static_cast<std::size_t>(std::min(version.length(), 20)));
  // Yields a digit for option values 0 to 9: a value of 3 gives '3'.
  auto digit = [](int32_t option) {
    return static_cast<char>(kernel_option_values.current_value[option] + '0');
  };
  text[42] = 'o';
  text[43] = digit(17);
  text[44] = 'r';
  text[45] = digit(18);
  text[46] = 's';
  text[47] = 'o';
  text[48] = digit(72);
  text[49] = ' ';
  fprint_line_comment_line(cs(text, 50), listing_date(), listing_time(), st.print_mode == 2 ? 1 : 2);
}

void print_one_unit(int32_t& unit) {
  st.printed_lines.clear();
  if (listing_mode()) {
    // The heading is written to output 1 before fprint_unit_start runs, so the listing unit has to
    // be selected already.
    if (fprint_line_unit_count() == 0 || fprint_line_unit(1) != unit) fprint_line_select_output(unit, st.print_mode);
    heading_line();
  }
  // Later passes for nested units keep the outputs and the notation already prepared, unless the
  // nested units are printed in place.
  if (switch_block.nested_units_in_place != 0 || !st.nested_pass) fprint_unit_start(unit);
  // Loop levels belong to one pass; an open level left over from the pass before would draw loop
  // columns beside this one.
  st.depth = 0;
  std::memset(st.pattern, ' ', sizeof st.pattern);
  st.pattern_in_use = false;
  if (compile_mode() && switch_block.prefix_line != 0) identification_line();
  st.last_printed_line = -1;
  st.last_echoed_line = -1;
  if (st.print_mode == 1)
    source_listing();
  else if (st.print_mode >= 2 && st.print_mode <= 4)
    statement_walk();
  else
    msg_report_p1(msg_internal_error, cs("niceprint:bad print mode"));
  fprint_line_fields& f = fprint_line_settings();
  // put_line makes the last flush end the line on each output. It is taken back at once, because
  // with it set the flushes within a statement would end lines too.
  f.put_line = true;
  flush_line();
  f.put_line = false;
  for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
    int32_t u = fprint_line_unit(i);
    unit_flush_pending_line(u);
  }
  if (st.print_mode != 2) fprint_unit_footnotes();
}

}  // namespace

void fprint_set_compile_unit(int32_t unit) { st.compile_unit = unit; }

void fprint_unit(int32_t& unit, int32_t mode, bool quiet) {
  fprint_set_quiet(quiet);
  // The initialisers run in this order and each is noted in st.ran. niceprint_module_init comes
  // last and carries the notes over, so those made before it are not lost.
  for (bool& r : st.ran) r = false;
  st.nested_pass = false;
  st.nested_depth = 0;
  st.nested_start = nullptr;
  st.declarations_printed = false;
  if (!fprint_line_output_initialised()) {
    fprint_line_output_init();
    st.ran[ran_output] = true;
  }
  if (!fprint_line_initialised()) {
    fprint_line_init();
    st.ran[ran_line] = true;
  }
  if (!niceprintexpr_initialised()) {
    niceprintexpr_module_init();
    st.ran[ran_expr] = true;
  }
  if (!list_messages_initialised()) {
    list_messages_init();
    st.ran[ran_messages] = true;
  }
  // Mode 1 copies source records and never prints a statement, so the statement, declaration and
  // directive printers stay untouched.
  if (mode != 1) {
    if (!niceprintstmt_initialised()) {
      niceprintstmt_module_init();
      st.ran[ran_stmt] = true;
    }
    if (!niceprintdecl_initialised()) {
      niceprintdecl_module_init();
      st.ran[ran_decl] = true;
    }
    if (!niceprintdirectives_initialised()) {
      niceprintdirectives_module_init();
      st.ran[ran_directives] = true;
    }
  }
  if (!st.initialised) {
    niceprint_module_init();
    st.ran[ran_driver] = true;
  }
  st.print_mode = mode;
  fprint_line_settings().print_mode = mode;
  if (mode < 1 || mode > 4) msg_report_p1(msg_internal_error, cs("niceprint:bad print mode"));
  // The first pass prints the unit itself. Each further pass prints one nested unit, as long as
  // the walk leaves a count of at least 1 and a start statement; the bound of 100000 guards
  // against a count that never falls.
  for (int32_t pass = 0; pass < 100000; ++pass) {
    print_one_unit(unit);
    if (st.nested_depth < 1 || st.nested_start == nullptr) break;
    notation_clear_count();
    const expression_node* e = st.nested_start->stmt_expression;
    if (e != nullptr && e->type_of_operation == op_heading) {
      // The heading expression holds the symbol on its left side, for a subroutine one node
      // further down. The symbol's name becomes the live unit's name before the nested unit
      // prints, and a number outside the symbol table leaves the name alone.
      const expression_node* l = e->left.node();
      if (l != nullptr && l->type_of_operation == op_heading_subroutine) l = l->right.node();
      if (l != nullptr) {
        char name[unit_name_length_max];
        int32_t length = 0;
        const int32_t symbol = l->right.value();
        if (symbol >= 1 && symbol <= sym_count()) sym_name(symbol, name, sizeof name, length);
        if (length > 0) {
          sym_live_unit().unit_name.assign(cs(name, length));
          sym_live_unit().unit_name_length = length;
        }
      }
    }
    st.nested_pass = true;
  }
  notation_free();
  const fprint_line_fields& f = fprint_line_settings();
  fprint_set_quiet(false);
  const bool report = !quiet && mode != 1 && f.illegal_count > 0;
  // One message stands for all constructs that could not be printed, and it names the first kind
  // found in the order declarations, expressions, statements.
  const char* text = f.illegal_decls ? "niceprint-illegal decls"
                     : f.illegal_exprs ? "niceprint-illegal exprs"
                     : f.illegal_stmts ? "niceprint-illegal stmts"
                                       : "niceprint-illegal constructs";
  if (st.ran[ran_driver]) {
    niceprint_free_buffers();
    st.initialised = false;
  }
  if (report) msg_report_p1(msg_internal_error, cs(text));
  if (st.ran[ran_output]) fprint_line_output_clear_initialised();
  if (st.ran[ran_line]) fprint_line_clear_initialised();
  if (st.ran[ran_expr]) niceprintexpr_clear_initialised();
  if (st.ran[ran_messages]) list_messages_clear_initialised();
  if (st.ran[ran_stmt]) niceprintstmt_clear_initialised();
  if (st.ran[ran_decl]) niceprintdecl_clear_initialised();
  if (st.ran[ran_directives]) niceprintdirectives_clear_initialised();
}

void fprint_unit_start(int32_t& unit) {
  // Selecting the output clears the prefix, the line and the illegal-construct counts. The columns
  // go back to 7 and 9, as the source echo may have moved them in the unit before.
  fprint_line_select_output(unit, st.print_mode);
  fprint_line_fields& f = fprint_line_settings();
  f.statement_column = 7;
  f.continuation_column = 9;
  // The compile unit has to be added after the selection, which sets the table back to one unit;
  // it thereby becomes output 2.
  if (st.print_mode == 4 && st.compile_unit != 0) fprint_line_add_output(st.compile_unit);
  notation_prepare(st.print_mode);
  if (!listing_mode()) return;
  // Messages without a place in the source are listed ahead of the unit's text, until an empty
  // record comes back.
  for (int32_t guard = 0; guard < notation_message_capacity; ++guard) {
    message_record rec;
    notation_next_unplaced(rec);
    if (rec.identifier == 0) break;
    page_check(false, st.print_mode == 1);
    const int32_t c = rec.message_class;
    // Messages of these classes also go to the error unit, where a line with the unit and file
    // name precedes each one.
    const bool error_stream = c == 0 || c == 1 || c == 2 || c == 4 || c == 19 || c == 20 || c == 25 || c == 31;
    if (error_stream) {
      LQQPLN(unit_error);
      unit_tab_to_column(unit_error, 5);
      unit_write_string(unit_error, " ### ", 5, 0);
      const counted_string name = listing_unit_name();
      msg_write_listing_text(60, unit_error, name, switch_block.input_file_name.view());
      unit_write_string(unit_error, " ### ", 5, 0);
      LQQPLN(unit_error);
    }
    msg_write(rec, nullptr, 0, error_stream ? msg_mode_both : msg_mode_listing);
  }
}

const statement_record* fprint_skip_nested_unit(int32_t end_kind) {
  const statement_record* s = st.current;
  // Within a nested pass nothing is noted; the result is simply the next statement.
  if (st.nested_pass || s == nullptr) return s != nullptr ? s->lexical_succ : nullptr;
  ++st.nested_depth;
  // Only the first nested unit is remembered as the start. With three of them the depth becomes 3,
  // and the walk finds the second and third itself by looking for the next header of the same
  // kind.
  if (st.nested_depth == 1) {
    st.nested_start = s;
    st.nested_header_kind = s->type_of_statement;
    st.nested_end_kind = end_kind;
  }
  // In place, the routine's statements lie among the calling unit's, so only the header is stepped
  // over and the walk sorts them by their flags.
  if (switch_block.nested_units_in_place != 0) return s->lexical_succ;
  const statement_record* t = s->lexical_succ;
  while (t != nullptr && t->type_of_statement != end_kind) t = t->lexical_succ;
  // A nested unit without an end statement gives null, which ends the walk.
  return t != nullptr ? t->lexical_succ : nullptr;
}

bool fprint_is_first_executable(const statement_record* stmt) {
  if (stmt == nullptr) return false;
  const int32_t k = stmt->type_of_statement;
  // A directive belongs to the statement after it. Looking past directives and deleted statements
  // puts the declarations above a directive that precedes the first executable statement, not
  // between the two.
  if (k == stmt_kind_directive || k == stmt_kind_directive2) {
    const statement_record* t = stmt->lexical_succ;
    while (t != nullptr &&
           (t->type_of_statement == stmt_kind_directive || t->type_of_statement == stmt_kind_directive2 ||
            t->type_of_statement == stmt_kind_deleted))
      t = t->lexical_succ;
    return t != nullptr && t->type_of_statement < stmt_kind_entry_heading;
  }
  return k < stmt_kind_entry_heading || k == stmt_kind_expression || k == stmt_kind_data;
}

void fprint_free_printed_lines() { st.printed_lines.clear(); }

void niceprint_module_init() {
  // The compile-output unit and what the current call of fprint_unit set up outlive the reset.
  const int32_t compile_unit = st.compile_unit;
  bool ran[8];
  std::copy(std::begin(st.ran), std::end(st.ran), ran);
  const int32_t mode = st.print_mode;
  st = niceprint_state{};
  st.initialised = true;
  st.compile_unit = compile_unit;
  std::copy(std::begin(ran), std::end(ran), st.ran);
  st.print_mode = mode;
  std::memset(st.column_line, ' ', sizeof st.column_line);
  std::memset(st.margin, ' ', sizeof st.margin);
  std::memset(st.pattern, ' ', sizeof st.pattern);
  blank_source();
  // Both flags start set, so the first fill blanks the margin and copies the blank pattern.
  st.margin_written = true;
  st.pattern_in_use = true;
  st.pending_assertion = false;
  st.depth = 0;
  st.last_line_count = -1;
  st.last_line_number = -1;
}

bool niceprint_initialised() { return st.initialised; }
void niceprint_clear_initialised() { st.initialised = false; }

void niceprint_free_buffers() {
  blank_source();
  std::memset(st.margin, ' ', sizeof st.margin);
  free_notation_buffers();
}

// --- Margin. ---

void fprint_margin_push_loop() {
  ++st.depth;
  // Deeper loops are counted, so that their ends match up, but get no mark.
  if (st.depth > loop_levels) return;
  const statement_record* s = st.current;
  int32_t mark = -1;
  if (s != nullptr && (s->type_of_statement == stmt_kind_do || s->type_of_statement == stmt_kind_do_while)) {
    const statement_record* closing = nullptr;
    // The closing statement is found through the flow graph: the second predecessor of the loop
    // head when there are exactly two, otherwise the first.
    if (s->flow_pred_count == 2 && s->flow_preds != nullptr)
      closing = s->flow_preds[1];
    else if (s->flow_pred_count >= 1 && s->flow_preds != nullptr)
      closing = s->flow_preds[0];
    if (closing == nullptr) return;
    // The label identifies the loop's end to fprint_margin_fill, and the sign carries the loop's
    // form: label value 10 is stored as 10 for a serial loop and as -10 for a concurrent or vector
    // one.
    mark = closing->label;
    if ((s->stmt_marks & (stmt_mark_concurrent | stmt_mark_vector)) != 0) mark = -mark;
  }
  st.marks[st.depth] = mark;
}

namespace {

char mark_char(int32_t level) { return st.marks[level] < 0 ? '*' : '!'; }

void rebuild_pattern() {
  std::memset(st.pattern, ' ', sizeof st.pattern);
  st.pattern_in_use = false;
  for (int32_t n = 1; n <= std::min(st.depth, loop_levels); ++n) {
    st.pattern[n - 1] = mark_char(n);
    st.pattern_in_use = true;
  }
}

}  // namespace

void fprint_margin_loop_start() {
  st.margin_written = true;
  // Offsets 30 to 39 are the ten loop columns. Opening level 2 inside a serial loop gives '!', '+'
  // and eight '-'. The pattern for the lines that follow is built afterwards, with the new level
  // shown by its own mark.
  for (int32_t n = 1; n <= std::min(st.depth - 1, loop_levels); ++n) st.margin[30 + n - 1] = mark_char(n);
  if (st.depth >= 1 && st.depth <= loop_levels) st.margin[30 + st.depth - 1] = '+';
  for (int32_t n = std::max(st.depth + 1, 1); n <= loop_levels; ++n) st.margin[30 + n - 1] = '-';
  rebuild_pattern();
}

void fprint_margin_loop_end(int32_t closed, bool star) {
  st.margin_written = true;
  // depth is already lowered here, but the marks of the closed levels still stand, so they are
  // drawn once more on the closing line. Closing one loop at remaining depth 1 gives two marks and
  // eight '_'; the rebuilt pattern then has one mark.
  const int32_t top = std::min(st.depth + closed, loop_levels);
  for (int32_t n = 1; n <= top; ++n) st.margin[30 + n - 1] = mark_char(n);
  for (int32_t n = std::max(st.depth + closed + 1, 1); n <= loop_levels; ++n) st.margin[30 + n - 1] = '_';
  if (star) st.margin[30 + top] = '*';
  rebuild_pattern();
}

void fprint_margin_loop_continue(bool star) {
  if (st.pattern_in_use) std::memcpy(st.margin + 30, st.pattern, sizeof st.pattern);
  // The star replaces the mark of the innermost level: at depth 3 it goes to offset 32, and levels
  // beyond ten share the last column.
  if (star) st.margin[30 + std::min(st.depth, loop_levels) - 1] = '*';
}

void fprint_margin_fill(int32_t record_kind, int32_t line, bool star, bool loop_message) {
  (void)loop_message;  // the source-loop tree is not kept here: mode 1 opens no levels
  int32_t real = 0;
  const file_name_buffer* file = nullptr;
  if (line != 0) real = real_line_of(line, &file);
  // The margin is kept between lines and blanked only when something was marked since the last
  // fill.
  if (st.margin_written) {
    std::memset(st.margin, ' ', sizeof st.margin);
    st.margin_written = false;
  }
  // Loop levels change only on these record kinds. On other lines, such as continuation lines, the
  // current pattern is repeated, so that a statement of several lines opens its loop once.
  const bool first_line = record_kind == 1 || record_kind == 4;
  if (margin_mode()) {
    if (first_line && st.current != nullptr) {
      const statement_record* s = st.current;
      const int32_t k = s->type_of_statement;
      // For these kinds the loop columns stay as they are, even if the statement carries a label.
      if (k == stmt_kind_end_logical_if || k == stmt_kind_enddo || k == stmt_kind_null || k == stmt_kind_target ||
          k == stmt_kind_start_temporaries || k == stmt_kind_stop_temporaries || k == stmt_kind_program_unit ||
          k == stmt_kind_expression_list) {
      } else if (k == stmt_kind_do || k == stmt_kind_do_header2 || k == stmt_kind_forall2 || k == stmt_kind_doall ||
                 k == stmt_kind_doacross || k == stmt_kind_do_while) {
        // The level has to be pushed first, since the drawing uses the new depth.
        fprint_margin_push_loop();
        fprint_margin_loop_start();
      } else {
        int32_t closed = 0;
        const int32_t bkind = s->block != nullptr ? s->block->block_kind : -1;
        if (k == stmt_kind_end_forall || k == stmt_kind_end_doall || k == stmt_kind_end_doacross ||
            (k == stmt_kind_end_do && (bkind == block_kind_wrapped_loop || bkind == block_kind_while))) {
          // A structured end closes exactly one loop, whatever label that loop was marked with.
          st.depth = std::max(st.depth - 1, 0);
          closed = 1;
        }
        if (s->label != 0) {
          // One labelled statement can close several loops: two nested loops that end at label 10
          // both hold 10 or -10, so the loop runs twice and closed becomes 2. The sign is ignored,
          // as it only tells the loop's form.
          while (st.depth > 0) {
            const int32_t level = std::min(st.depth, loop_levels);
            if (std::abs(st.marks[level]) != s->label) break;
            --st.depth;
            ++closed;
          }
        }
        if (closed > 0)
          fprint_margin_loop_end(closed, star);
        else
          fprint_margin_loop_continue(star);
      }
    } else if (st.pattern_in_use) {
      std::memcpy(st.margin + 30, st.pattern, sizeof st.pattern);
    }
  } else if (st.print_mode == 1 && st.depth > 0) {
    fprint_margin_loop_continue(star);
  }
  if (line != 0) {
    std::memset(st.margin + 41, ' ', 6);
    write_right_aligned(st.margin + 41, 6, real);
    if (file == nullptr) {
      st.margin[48] = '?';
      st.margin_written = true;
    } else if (!is_main_input(file)) {
      st.margin[48] = '+';
      st.margin_written = true;
    }
  }
  if (first_line) fprint_line_settings().sequence_number = real;
  if (st.print_mode == 1 || first_line || (record_kind >= 9 && record_kind <= 46)) {
    bool action = false;
    for (int32_t i = 0; i < notation_mark_length; ++i) action = action || st.note.mark.c[i] != ' ';
    if (action) std::memcpy(st.margin + 15, st.note.mark.c, notation_mark_length);
    int32_t position = 1;
    for (int32_t i = 0; i < std::min(st.note.footnote_count, notation_footnote_limit); ++i) {
      const int32_t f = st.note.footnotes[i];
      // The width includes one blank in front of the number: footnote 7 takes two columns,
      // footnote 12 three.
      const int32_t width = f < 10 ? 2 : f < 100 ? 3 : f < 1000 ? 4 : 5;
      // Footnotes may use offsets 1 to 14. Four of width 4 take positions 1, 5 and 9, then 4 + 13
      // = 17 exceeds 14, so the first 15 margin columns are written as a line of their own and the
      // fourth starts again at 1.
      if (width + position > 14) {
        page_check(false, st.print_mode == 1);
        flush_line();
        unit_tab_to_column(output1(), 1);
        unit_write_string(output1(), st.margin, 15, fprint_margin_width);
        LQQPLN(output1());
        std::memset(st.margin + 1, ' ', 14);
        position = 1;
      }
      write_right_aligned(st.margin + position, width, f);
      position += width;
      st.margin_written = true;
    }
  }
}

// Points into the live state: the next fill changes the text, and it is blank-filled to
// fprint_margin_width without a terminator.
const char* fprint_margin() { return st.margin; }
void fprint_margin_set_context(int32_t mode, const statement_record* current) {
  st.print_mode = mode;
  st.current = current;
}
int32_t fprint_do_loop_depth() { return st.depth; }

// --- Source echo and statement lines. ---

int32_t fprint_source_lines(bool set_last, bool print_statement_lines, bool comment_out, bool recompute_columns,
                            bool star, bool print_directive_lines) {
  const statement_record* s = st.current;
  if (s == nullptr) return 0;
  st.remembered_star = star;
  if (set_last) st.last_echoed_line = st.current_line;
  // line_extra packs two numbers, the first record times 10000 plus the record count: 1200003
  // means records 120 to 122. A count of 0 makes last smaller than first, and nothing is read.
  const int32_t first = s->line_extra / 10000;
  const int32_t last = first + s->line_extra % 10000 - 1;
  bool after_comment = false;
  bool printing = print_statement_lines;
  int32_t written = 0;
  for (int32_t n = std::max(first, 1); n <= last; ++n) {
    if (!store_holds(n)) continue;  // a record the store does not hold is not echoed
    int32_t data = 0, kind = 0, level = 0;
    SORRD(n, data, kind, level, st.source);
    if (kind == 39) continue;
    // From a record of kind 36 on, statement lines are printed even when the caller did not ask
    // for them.
    if (kind == 36) printing = true;
    const int32_t real = real_line_of(n);
    fprint_line_fields& f = fprint_line_settings();
    // Generated lines follow the indentation of the source: a statement whose text begins in
    // column 10 sets the statement column to 10 and the continuation column to 12. A record of
    // kind 5 then replaces the latter with its own column. Text not found by column 20 counts as
    // column 7.
    if (recompute_columns && (kind == 1 || kind == 5)) {
      int32_t start = 7;
      bool tab = false;
      if (switch_block.source_tabs != 0)
        for (int32_t c = 0; c < 6 && !tab; ++c)
          if (st.source[c] == '\t') {
            start = c + 2;
            tab = true;
          }
      int32_t column = 7;
      if (start <= 20) {
        for (int32_t c = start; c <= 20; ++c)
          if (st.source[c - 1] != ' ') {
            column = c;
            break;
          }
      }
      // A tab within the first six columns stands for the jump to column 7. With the tab in column
      // 3, text directly after it is in column 4, and 4 + 7 - 4 = 7; two blanks more give 9.
      if (tab) column = std::min(column + 7 - start, 20);
      if (kind == 1) {
        f.statement_column = column;
        f.continuation_column = column + 2;
      } else {
        f.continuation_column = column;
      }
    }
    if (kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 8) {
      // A kind 3 record directly after one of kind 0 is left out along with it.
      if (kind == 3 && after_comment) continue;
      after_comment = false;
      if (printing) {
        if (comment_out) st.source[0] = 'C';
        if (kind == 1 && switch_block.assert_do_vector != 0) fprint_assert_do_vector();
        fprint_source_line(kind != 3, real, kind == 3);
        // Counts statement lines alone. echo_and_print takes a result of 0 as the sign that the
        // source text is not there and prints from the IR.
        ++written;
      }
    } else if (kind >= 9 && kind <= 46) {
      after_comment = false;
      if (kind == 36 || print_directive_lines) {
        if (comment_out) st.source[0] = 'C';
        fprint_source_line(true, real, false);
      }
    } else {
      after_comment = kind == 0;
      // Tied to set_last so that comments appear for the first statement of a line and not again
      // for the next.
      if (set_last) fprint_source_line(true, real, false);
    }
  }
  return written;
}

// Writes the record in st.source, so SORRD must have filled it just before. A pending generated
// line is flushed first to keep the order.
void fprint_source_line(bool not_continuation, int32_t line, bool continuation) {
  flush_line();
  if (margin_mode()) page_check(false, false);
  for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
    unit_tab_to_column(fprint_line_unit(i), 1);
    const bool compile_output = (st.print_mode == 2 && i == 1) || (st.print_mode == 4 && i == 2);
    if (!(compile_output && continuation)) fprint_line_count_line(i);
  }
  // The margin goes to output 1 alone; in mode 4 the compile output gets the bare source text.
  if (margin_mode()) {
    fprint_margin_fill(not_continuation ? 1 : 3, line, st.remembered_star, false);
    write_margin_on_output1();
  }
  const fprint_line_fields& f = fprint_line_settings();
  for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
    const int32_t unit = fprint_line_unit(i);
    // With sequence numbers the text is held to 72 columns, because the sequence field starts
    // right behind it; otherwise the width switch decides, up to 80.
    if (!f.sequence_numbering) {
      unit_write_string(unit, st.source, std::clamp(switch_block.source_line_width, 0, source_width), 0);
    } else {
      unit_write_string(unit, st.source, fprint_line_width, 0);
      fprint_line_write_sequence(unit);
    }
    LQQPLN(unit);
    fprint_line_count_line(i);
  }
}

void fprint_generated_statement(bool star) {
  const statement_record* s = st.current;
  if (s == nullptr || s->type_of_statement == stmt_kind_program_unit) return;
  flush_line();
  if (switch_block.assert_do_vector != 0) fprint_assert_do_vector();
  if (margin_mode()) page_check(false, false);
  move_outputs_to_column_one(false);
  // The "#" line is written before the margin, as it must stand on a line of its own ahead of the
  // statement.
  if (switch_block.cmpoptions_i != 0) fprint_line_directive(st.current_line);
  fprint_line_fields& f = fprint_line_settings();
  if (margin_mode()) {
    // The margin is filled twice. The first fill has the line number, opens or closes loops and
    // goes out at once; the second, without a number and of a kind that leaves the levels alone,
    // becomes the prefix that fprint_line_continue writes before continuation lines.
    fprint_margin_fill(1, st.current_line, star, false);
    write_margin_on_output1();
    fprint_margin_fill(5, 0, star, false);
    std::memcpy(f.prefix, st.margin, fprint_margin_width);
    f.prefix_length = fprint_margin_width;
  }
  fprint_statement(s, true);
}

void fprint_line_directive(int32_t line) {
  // Several callers may ask for the same place; without a pending request or a compile output
  // nothing happens.
  if (line == 0 || !st.line_pending || !compile_mode()) return;
  const int32_t index = st.print_mode == 2 ? 1 : 2;
  const int32_t unit = fprint_line_unit(index);
  if (unit == 0) return;
  flush_line();
  int32_t real = 0;
  const file_name_buffer* file = nullptr;
  bool changed = false;
  vln_lookup_note_file(line, real, file, changed);
  if (real == 0) return;
  if (!changed && st.last_line_count >= 0 &&
      real == st.last_line_number + (fprint_line_unit_lines(index) - st.last_line_count))
    return;
  st.last_line_number = real;
  unit_tab_to_column(unit, 1);
  unit_write_string(unit, "# ", 2, 0);
  unit_write_integer(unit, real, 0);
  unit_write_string(unit, " \"", 2, 0);
  if (file != nullptr && file->text != nullptr) unit_write_string(unit, file->text, file->length, 0);
  unit_write_string(unit, "\"", 1, 0);
  LQQPLN(unit);
  // Remembered together with last_line_number as the base from which the next call counts on.
  st.last_line_count = fprint_line_unit_lines(index);
  st.line_pending = false;
}

bool fprint_directive_file_name() {
  const statement_record* s = st.current;
  if (s == nullptr || (s->type_of_statement != stmt_kind_directive && s->type_of_statement != stmt_kind_directive2))
    return false;
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_clause || e->left.value() != 548) return false;
  st.line_pending = false;
  const expression_node* arg = e->right.node();
  if (arg != nullptr && arg->type_of_operation == op_list) arg = arg->left.node();
  if (arg != nullptr) {
    // The first and last characters of the symbol's name, its quotes, are dropped: 'x.f' with
    // length 5 gives the three characters between them. A length of 2 or less leaves the name
    // blank.
    const int32_t symbol = arg->right.value();
    char name[switch_file_name_length];
    int32_t length = 0;
    if (symbol >= 1 && symbol <= sym_count()) sym_name(symbol, name, sizeof name, length);
    std::memset(st.source_file_name, ' ', sizeof st.source_file_name);
    if (length > 2) std::memcpy(st.source_file_name, name + 1, static_cast<std::size_t>(length - 2));
  }
  return true;
}

void fprint_unit_footnotes() {
  int32_t& unit = output1();
  if (unit == 0) return;
  // Starts a new page when the legend would not fit: with 60 lines a page and a legend of 12, a
  // count of 48 or more does it.
  if (listing_page_length() - notation_legend_size() <= list_page_line_count(unit)) page_check(true, st.print_mode == 1);
  notation_write_legend(unit);
  int32_t count = 0;
  notation_message_count(count);
  if (count <= 0) return;
  // With three lines or fewer left, the heading below would stand at the foot of the page without
  // its messages.
  if (margin_mode() && listing_page_length() - list_page_line_count(unit) <= 3) page_check(true, false);
  LQQPLN(unit);
  LQQPLN(unit);
  unit_write_string(unit, " ", 1, 0);
  msg_write_listing_text(67, unit, cs("  "), cs("  "));
  LQQPLN(unit);
  for (int32_t i = 0; i < count; ++i) {
    int32_t footnote = 0;
    message_record rec;
    notation_next_message(footnote, rec);
    page_check(false, false);
    msg_write(rec, nullptr, footnote, msg_mode_listing);
  }
}

void fprint_assert_do_vector() {
  if (!st.pending_assertion) return;
  if (margin_mode()) page_check(false, false);
  flush_line();
  move_outputs_to_column_one(true);
  if (switch_block.cmpoptions_i != 0) fprint_line_directive(st.current_line);
  if (margin_mode()) {
    fprint_margin_fill(5, st.current_line, false, false);
    std::memcpy(st.margin + 15, "I ", 2);
    notation_use_class(18);
    write_margin_on_output1();
  }
  fprint_line_append(cs("*$*ASSERT DO VECTOR"));
  flush_line();
  st.pending_assertion = false;
}

void fprint_statement_notation(const statement_record* stmt) {
  std::memset(st.column_line, ' ', sizeof st.column_line);
  st.loop_message = false;
  // Statements without a positive number are looked up as number 0.
  const int32_t number = stmt_ptr_to_num(stmt, true);
  notation_for_line(st.note, number > 0 ? number : 0, st.column_line, niceprint_column_line_length,
                    st.loop_message);
  // echo_and_print, ordinary_statement and the margin all rely on these results, so this runs
  // before them for each ordinary statement.
  st.unchanged = !st.note.transformed;
  st.print_as_generated = st.note.inserted;
}

const notation_line_note& fprint_notation_record() { return st.note; }
// Changes made through this reference show in the next margin fill, which prints the marks and
// footnotes from this record.
notation_line_note& fprint_notation_record_ref() { return st.note; }
int32_t fprint_notation_message_count() { return st.note.letter_count + st.note.footnote_count; }
bool fprint_statement_unchanged() { return st.unchanged; }
bool fprint_statement_print_as_generated() { return st.print_as_generated; }
bool fprint_loop_message_flag() { return st.loop_message; }

// --- Type declarations. ---

void fprint_collect_typed_symbols() {
  // Sorts the symbols of the current scope into one list per type code. Number 0 is no symbol, so
  // it serves as both the empty list and the end of a list.
  for (int32_t t = 0; t < 28; ++t) st.list_head[t] = st.list_tail[t] = 0;
  // One element more than there are symbols, because symbol numbers start at 1.
  st.list_link.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
  const scope_record* scope = current_scope();
  int32_t n = scope != nullptr ? scope->chain_head : 0;
  for (int32_t guard = 0; n >= 1 && n <= sym_count() && guard <= sym_count(); ++guard) {
    symbol_record* s = sym_fetch(n);
    // The successor is read before the record is handed back with sym_put, after which the pointer
    // must not be used.
    const int32_t next = s->scope_next;
    // Symbols that stand for an expression are left out; they are not declared as variables.
    const bool substitute = (s->flags & flag_value_is_expression) != 0 && s->value_expr != nullptr;
    if (s->symbol_class != sym_class_dimension_record && (s->flags & flag_generated) != 0 && !substitute &&
        s->type >= type_none && s->type < type_code_rows) {
      const int32_t t = s->type;
      // Appending at the tail keeps the order of the scope chain: symbols 5, 9 and 12 give head 5,
      // link 5 to 9, link 9 to 12 and tail 12.
      if (st.list_head[t] == 0)
        st.list_head[t] = n;
      else
        st.list_link[static_cast<std::size_t>(st.list_tail[t])] = n;
      st.list_tail[t] = n;
    }
    sym_put(s);
    n = next;
  }
}

void fprint_type_statement(int32_t type_code, int32_t required, int32_t second_mask, bool array_pass, bool derived) {
  const char* keyword = "** bad type **";
  // Stays 0 for types whose keyword never takes a length, such as DOUBLE PRECISION.
  int32_t default_size = 0;
  switch (type_code) {
    case type_none: keyword = "DIMENSION"; break;
    case type_bit: keyword = "BIT"; break;
    case type_byte: keyword = "BYTE"; break;
    case type_boolean: keyword = "BOOLEAN"; break;
    case type_character: keyword = "CHARACTER"; break;
    case type_double: keyword = "DOUBLE PRECISION"; break;
    case type_structure: keyword = derived ? "TYPE" : "RECORD"; break;
    default:
      if (type_is_logical(type_code)) {
        keyword = "LOGICAL";
        default_size = switch_block.logical_size;
      } else if (type_is_integer(type_code)) {
        keyword = "INTEGER";
        default_size = switch_block.integer_size;
      } else if (type_code == type_float || type_code == type_long_double) {
        keyword = "REAL";
        default_size = switch_block.real_size;
      } else if (type_is_complex(type_code)) {
        keyword = "COMPLEX";
        default_size = switch_block.complex_size;
      }
      break;
  }
  int32_t size = 0;
  if (default_size > 0) {
    // type_size depends on the autodouble modes, so they are fixed for this one call and restored
    // directly after it; other code must not see the changed switches.
    const int32_t saved_real = switch_block.autodouble_real_mode;
    const int32_t saved_complex = switch_block.autodouble_complex_mode;
    switch_block.autodouble_real_mode = 3;
    switch_block.autodouble_complex_mode = 3;
    const int32_t actual = type_size(type_code);
    switch_block.autodouble_real_mode = saved_real;
    switch_block.autodouble_complex_mode = saved_complex;
    // A length is written only when it differs from the default: with integer_size 4, an 8-byte
    // type prints as INTEGER*8 and a 4-byte one as INTEGER.
    if (actual != default_size) size = actual;
  }
  fprint_type_statement_names(keyword, type_code, required, second_mask, array_pass, size, derived);
}

void fprint_type_statement_names(const char* keyword, int32_t type_code, int32_t required, int32_t /*second_mask*/,
                                 bool array_pass, int32_t size, bool derived) {
  if (type_code < type_none || type_code >= type_code_rows) return;
  if (st.list_head[type_code] != 0 && switch_block.cmpoptions_i != 0) {
    st.line_pending = true;
    // Declarations count as the line after the last one echoed. If nothing was echoed this is -1 +
    // 1 = 0, which fprint_line_directive ignores.
    fprint_line_directive(st.last_echoed_line + 1);
  }
  int32_t count = 0;
  int32_t previous_structure = -1;
  bool previous_pointer = false;
  fprint_line_fields& f = fprint_line_settings();
  for (int32_t n = st.list_head[type_code]; n != 0; n = st.list_link[static_cast<std::size_t>(n)]) {
    const symbol_record* s = sym_fetch(n);
    if (s->symbol_class == sym_class_constant) continue;
    // All the required flag bits must be set, not just one of them.
    if ((s->flags & static_cast<std::uint32_t>(required)) != static_cast<std::uint32_t>(required)) continue;
    // Scalars and arrays are declared in separate passes; a symbol of the other sort waits for its
    // own pass.
    if ((s->shape == shape_array) != array_pass) continue;
    int32_t structure = 0;
    bool pointer = false;
    if (type_code == type_structure) {
      structure = s->struct_def;
      pointer = (s->flags2 & flags2_descriptor) != 0;
      const bool is_derived = structure >= 1 && structure <= sym_count() &&
                              (sym_fetch(structure)->flags2 & flags2_derived_form) != 0;
      if (is_derived != derived) continue;
    }
    // A statement holds at most 40 names, so 85 names make statements of 40, 40 and 5. For a
    // derived type the keyword part names the type and the pointer attribute, so a change of
    // either needs a new statement too.
    const bool new_statement = count == 0 || count == 40 ||
                               (derived && (pointer != previous_pointer || structure != previous_structure));
    count = count == 40 || new_statement ? 1 : count + 1;
    if (new_statement) {
      st.any_declaration = true;
      flush_line();
      f.sequence_number = 0;
      if (margin_mode()) page_check(false, false);
      move_outputs_to_column_one(true);
      if (margin_mode()) write_margin_on_output1();
      fprint_line_start_statement(cs(" "), false);
      // Continuation lines of the declaration get a blank margin of full width, so that the text
      // stays aligned and the mark appears on the first line only.
      if (margin_mode()) {
        std::memset(f.prefix, ' ', sizeof f.prefix);
        f.prefix_length = fprint_margin_width;
      }
      fprint_line_append(cs(keyword));
      if (size != 0) {
        fprint_line_append(cs("*"));
        fprint_line_append_integer(size);
      }
      fprint_line_append(cs(" "));
      if (type_code == type_structure && !derived) {
        fprint_line_append(cs("/"));
        fprint_symbol(structure);
        fprint_line_append(cs("/ "));
      } else if (type_code == type_structure) {
        fprint_line_append(cs(" ( "));
        fprint_symbol(structure);
        fprint_line_append(cs(" ) "));
        if (pointer) fprint_line_append(cs(",POINTER::"));
      }
    } else {
      fprint_line_append(cs(", "));
      // A RECORD statement can switch structures in the middle, so the new name is put between
      // slashes and the statement goes on.
      if (type_code == type_structure && !derived && structure != previous_structure) {
        fprint_line_append(cs("/"));
        fprint_symbol(structure);
        fprint_line_append(cs("/ "));
      }
    }
    fprint_decl_entity(n, array_pass, type_code == type_character);
    // Kept for the next symbol printed; symbols skipped above do not count as previous.
    previous_structure = structure;
    previous_pointer = pointer;
  }
}

void fprint_type_declarations() {
  if (st.margin_written)
    std::memset(st.margin, ' ', sizeof st.margin);
  else
    st.margin_written = true;
  // Puts the action mark "I " at offset 15 for the declaration lines written below.
  std::memcpy(st.margin + 15, "I ", 2);
  fprint_collect_typed_symbols();
  st.any_declaration = false;
  static const int32_t order[] = {
      type_character, type_byte,     type_integer_default, type_char,     type_short,   type_int,
      type_long,      type_float,    type_double,          type_logical_default, type_logical1, type_logical2,
      type_logical,   type_logical8, type_complex_float,   type_complex_double};
  constexpr int32_t required = static_cast<int32_t>(flag_generated);
  constexpr int32_t second = static_cast<int32_t>(flag_row_major);
  // The first pass declares the scalars of each type in the order above, the second the arrays.
  // Structures are asked for twice in each pass, as RECORD and then as TYPE.
  for (int32_t pass = 0; pass < 2; ++pass) {
    const bool arrays = pass == 1;
    for (int32_t t : order) fprint_type_statement(t, required, second, arrays, false);
    if (switch_block.quad_precision != 0) {
      fprint_type_statement(type_long_double, required, second, arrays, false);
      fprint_type_statement(type_complex_long_double, required, second, arrays, false);
    }
    fprint_type_statement(type_structure, required, second, arrays, false);
    fprint_type_statement(type_structure, required, second, arrays, true);
  }
  // The last declaration is still in the buffer and must be out before the statement that follows.
  flush_line();
  // The class of the mark is noted as used only if at least one declaration was written.
  if (st.any_declaration) notation_use_class(18);
}

// Unlike the initialiser this drops everything, the compile unit included, so
// fprint_set_compile_unit has to be called again before mode 4 is used.
void niceprint_module_reset() { st = niceprint_state{}; }

}  // namespace lor
