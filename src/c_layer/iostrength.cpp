/*
 * Breaks formatted stdio calls into calls that write or read one item each, so that a format need
 * not be interpreted at run time. iostrength_phase picks the threshold, finds the FILE type and
 * starts a walk over the unit's statements; each call of an enabled routine goes to
 * iostrength_rewrite_call, which checks that it can be taken apart and hands it to the rewriter
 * for its routine. The rewriters share the state st: they read the literal and the call from it
 * and append statements through emit. They decide before emitting anything, so a refusal leaves
 * the call in place with nothing generated beside it.
 */
#include "c_layer/iostrength.hpp"

#include <string>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "c_layer/lio_format.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "options/option_table.hpp"
#include "options/resolve_files.hpp"

namespace lor {

namespace {

// The position of a name is its stdio_ index, which also selects its slot in st.enabled and
// st.symbols, so the order here has to follow those constants.
constexpr const char* names[stdio_name_count] = {"printf", "fprintf", "sprintf", "fputs", "puts", "putc",
                                                 "stdout", "stdin",   "fscanf",  "scanf", "sscanf", ""};

// Both ends are inclusive: iostrength_has_side_effect treats an intrinsic call with code 495, 509
// or anything between as an assignment.
constexpr int32_t first_c_assignment_intrinsic = 495;
constexpr int32_t last_c_assignment_intrinsic = 509;

// Three lifetimes share this record. The type nodes and the threshold are set before the walk, the
// enabled names, symbols and temporaries for one unit, and the routine, text, format argument,
// current and last for one call. iostrength_rewrite_call has to set the last group before a
// rewriter runs, because the rewriters take no arguments for it.
struct iostrength_state {
  bool initialised = false;
  bool names_initialised = false;
  bool enabled[stdio_name_count] = {};
  // Symbol number per name, 0 while the name is not enabled; test enabled() before building a
  // reference from it.
  int32_t symbols[stdio_name_count] = {};
  c_type_node double_node;
  // A pointer node whose target is filled in by iostrength_find_file_type; until then it points at
  // nothing.
  c_type_node file_pointer_node;
  // Tag of the FILE structure. 0 means not found, and iostrength_is_file_pointer then matches no
  // type.
  int32_t file_tag = 0;
  int32_t routine = stdio_none;
  std::string text;  // the format (or string) literal with its quotes
  expression_node* format_argument = nullptr;
  statement_record* current = nullptr;
  int32_t int_temp = 0;
  int32_t char_temp = 0;
  // Made at the first sprintf rewritten in a unit and shared by the later ones; 0 means not made
  // yet.
  int32_t sprintf_temp = 0;
  // Upper limit on the putc calls that may replace one string; iostrength_phase overwrites this
  // initial value.
  int32_t threshold = 5;
  // Generated statements of the call being rewritten.
  statement_record* last = nullptr;
  // Casts added by iostrength_stream_argument whose message is still to be reported. The cast is
  // built before the statement that contains it exists, so the count waits here until emit has a
  // statement to report at.
  int32_t pending_file_casts = 0;
};
iostrength_state st;

int32_t text_length() { return static_cast<int32_t>(st.text.size()); }

// An operand word does not hold a node for every operator (an intrinsic call keeps its code in the
// left one), so the operator is asked before the word is read as a node.
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}

// The trimmed text of a name-list entry.
counted_string entry_name(const name_entry* e) {
  // A positive recorded length wins over the length of the text; trailing blanks are then dropped,
  // so "puts  " with length 6 compares as the four characters "puts".
  counted_string v = e->name.view();
  int32_t n = e->length > 0 ? e->length : v.length();
  while (n > 0 && v.addr[n - 1] == ' ') --n;
  return cs(v.addr, n);
}

// A call of the symbol over the arguments.
expression_node* make_call(int32_t symbol, std::initializer_list<expression_node*> args) {
  // The arguments become the new call's own operands. Callers therefore pass copies of the
  // original arguments, since the original expression is disposed of after a successful rewrite.
  expression_node* list = nullptr;
  for (expression_node* a : args) list = cexpr_list_append(list, a);
  return expr_make_op(expr_make_symref(symbol, op_ref_use), op_call, list);
}

// Places a generated statement after the previous one, with the call's line; messages that
// concern it are reported at it (the call itself is deleted after the rewrite).
void emit(int32_t kind, expression_node* expr) {
  statement_record* s = nullptr;
  stmt_create(s, kind, expr, st.current->line, 0, nullptr, st.last, false, nullptr, nullptr);
  s->line_extra = st.current->line_extra;
  // st.last starts at the original call, so the first statement lands right behind it and each
  // further one behind its predecessor. This keeps the output in format order and gives
  // iostrength_rewrite_call its result.
  st.last = s;
  for (; st.pending_file_casts > 0; --st.pending_file_casts) msg_report_stmt(230605, s);
}

void emit_call(int32_t symbol, std::initializer_list<expression_node*> args) {
  emit(stmt_kind_call, make_call(symbol, args));
}

void emit_assign(int32_t target, expression_node* value) {
  emit(stmt_kind_assignment, expr_make_op(expr_make_symref(target, op_ref_def), op_assign, value));
}

// fputs calls are typed as the front end types a call.
void emit_typed_call(int32_t symbol, std::initializer_list<expression_node*> args) {
  expression_node* call = make_call(symbol, args);
  c_type_node* result = nullptr;
  ctype_convert_expression(call, result);
  emit(stmt_kind_call, call);
}

// Builds a new tree at each use, so no two generated calls share a stream node. For fprintf this
// can also add a cast and raise st.pending_file_casts, which the emit that follows settles.
expression_node* stream() { return iostrength_stream_expr(st.routine, st.current->stmt_expression); }

int32_t args_in(const expression_node* call) {
  if (call == nullptr) {
    msg_report_p1(msg_internal_error, cs("nil expression passed to how_many_args"));
  }
  // Counts the list cells along the right operands, the format and stream included: fprintf(f,
  // "%d", x) gives 3.
  int32_t n = 0;
  for (const expression_node* cell = right_of(call); cell != nullptr; cell = right_of(cell)) {
    if (cell->type_of_operation != op_list) {
      msg_report_p1(msg_internal_error, cs("expecting op_list"));
    }
    ++n;
  }
  return n;
}

// Tolerates an index outside the table, for which it answers false.
bool enabled(int32_t index) { return index >= 0 && index < stdio_name_count && st.enabled[index]; }

// --- Runtime mode. ---

bool rewrite_put_string() {
  // Replaces fputs or puts of a literal by one putc per piece of the string, or leaves the call
  // when that would take too many.
  if (st.routine != stdio_fputs && st.routine != stdio_puts) {
    msg_report_p1(msg_internal_error, cs("unexpected function"));
  }
  const char* text = st.text.data();
  if (!lio_split_pieces(text, text_length(), true)) return false;
  const format_piece_table_type& pieces = format_piece_table();
  // The library stops writing at a NUL, whereas separate putc calls would carry on past it, so a
  // string with such a piece keeps its call.
  for (int32_t k = 1; k <= pieces.count; ++k)
    if (lio_piece_is_nul(text, pieces.pieces[k])) return false;
  // puts also writes a newline, which counts as one more piece. With a threshold of 5, four pieces
  // under puts make 5 calls and are rewritten; five pieces make 6 and the call stays.
  const int32_t count = pieces.count + (st.routine == stdio_puts ? 1 : 0);
  if (count > st.threshold) return false;
  const int32_t putc = st.symbols[stdio_putc];
  for (int32_t k = 1; k <= count; ++k) emit_call(putc, {lio_piece_char_constant(text, k), stream()});
  return true;
}

// Works on a copy, because the original argument still belongs to the call being replaced. The
// cast is left out when lio_float_kind already answers 2.
expression_node* as_double(const expression_node* argument) {
  expression_node* copy = expr_copy(argument);
  if (lio_float_kind(argument) != 2) ctype_cast_expression(copy, &st.double_node);
  return copy;
}

// Turns printf or fprintf into one output step per format item, in format order. Both checks come
// before the first emit, since a false result after it would leave the call and part of its
// replacement in the program together.
bool rewrite_printf() {
  const char* text = st.text.data();
  expression_node* call = st.current->stmt_expression;
  // The count passed is that of the format and what follows it: printf("%d", x) has 2 arguments
  // and gives 2, fprintf(f, "%d", x) has 3 and also gives 2.
  if (!lio_scan_printf(text, text_length(), call, st.routine, args_in(call) - (st.routine == stdio_printf ? 0 : 1)))
    return false;
  if (!lio_printf_items_rewritable(text, switch_block.lio_floating != 0)) return false;
  const printf_item_table_type& items = printf_item_table();
  const int32_t putc = st.symbols[stdio_putc];
  const int32_t fputs = st.symbols[stdio_fputs];
  for (int32_t i = 1; i <= items.count; ++i) {
    const printf_item& item = items.items[i];
    switch (item.code) {
      case pcode_c: emit_call(putc, {expr_copy(item.argument), stream()}); break;
      case pcode_s: emit_typed_call(fputs, {expr_copy(item.argument), stream()}); break;
      case pcode_literal:
        // Short literal text goes out by putc, longer text by a single fputs. With a threshold of
        // 5, five pieces become five putc calls and six become one fputs.
        if (item.pieces <= st.threshold) {
          // The split has to come right before the loop, which asks for the pieces of this item by
          // number from 1.
          lio_split_range(text, item.start, item.end, false);
          for (int32_t k = 1; k <= item.pieces; ++k) emit_call(putc, {lio_piece_char_constant(text, k), stream()});
        } else {
          emit_typed_call(fputs, {lio_item_string_literal(text, item), stream()});
        }
        break;
      case pcode_f:
      case pcode_e:
      case pcode_E:
      case pcode_g:
      case pcode_G: {
        // Floating items pass no zero flag and no width to the slot choice; slot 16 serves when
        // the choice yields none.
        const int32_t slot = lio_printf_slot(item.code, false, -1, item.argument);
        const int32_t entry = lio_routine_symbol(slot == lio_slot_none ? 16 : slot);
        if (item.code == pcode_f) {
          emit_call(entry, {as_double(item.argument), stream()});
        } else {
          // The lower and upper case forms are told apart by a last argument: %e and %g pass 0, %E
          // and %G pass 1. The %f entry takes no such argument.
          const int32_t upper = item.code == pcode_E || item.code == pcode_G ? 1 : 0;
          emit_call(entry, {as_double(item.argument), stream(), expr_make_int_constant(upper)});
        }
        break;
      }
      default: {
        const bool zero = (item.flags & pflag_zero) != 0;
        const int32_t slot = lio_printf_slot(item.code, zero, item.width, item.argument);
        const int32_t entry = lio_routine_symbol(slot);
        // A negative width stands for no width. An item of width 5 gets the constant 5 as third
        // argument, and one without a width gets only the value and the stream.
        if (item.width >= 0)
          emit_call(entry, {expr_copy(item.argument), stream(), expr_make_int_constant(item.width)});
        else
          emit_call(entry, {expr_copy(item.argument), stream()});
        break;
      }
    }
  }
  return true;
}

// Writes the items through a running pointer. For sprintf(buf, "x%d", n) the result is p = buf,
// then the lio_sputc call with 'x' and p, then p = the lio_sputd call with n and p, and last
// lio_sfinish with p. The assignment has to lead and lio_sfinish has to end the sequence.
bool rewrite_sprintf() {
  const char* text = st.text.data();
  expression_node* call = st.current->stmt_expression;
  if (!lio_scan_printf(text, text_length(), call, st.routine, args_in(call) - 1)) return false;
  if (!lio_sprintf_items_rewritable(text)) return false;
  // Created only once the format is accepted, so a unit whose sprintf calls all stay gets no such
  // temporary.
  if (st.sprintf_temp == 0) st.sprintf_temp = iostrength_new_temp(true);
  const int32_t p = st.sprintf_temp;
  const int32_t i_temp = st.int_temp;
  const int32_t c_temp = st.char_temp;
  auto ref = [](int32_t s) { return expr_make_symref(s, op_ref_use); };
  // For sprintf, stream() is a copy of the first argument, the destination buffer.
  emit_assign(p, stream());
  const printf_item_table_type& items = printf_item_table();
  for (int32_t i = 1; i <= items.count; ++i) {
    const printf_item& item = items.items[i];
    switch (item.code) {
      case pcode_c: emit_call(lio_routine_symbol(lio_sputc), {expr_copy(item.argument), ref(p)}); break;
      case pcode_s: emit_call(lio_routine_symbol(lio_sputs), {expr_copy(item.argument), ref(p), ref(i_temp)}); break;
      case pcode_literal:
        if (item.pieces == 1) {
          lio_split_range(text, item.start, item.end, false);
          emit_call(lio_routine_symbol(lio_sputc), {lio_piece_char_constant(text, 1), ref(p)});
        } else {
          // The literal is first assigned to the character pointer temporary, so lio_sputs
          // receives a variable and not the literal itself.
          emit_assign(c_temp, lio_item_string_literal(text, item));
          emit_call(lio_routine_symbol(lio_sputs), {ref(c_temp), ref(p), ref(i_temp)});
        }
        break;
      default: emit_assign(p, make_call(lio_routine_symbol(lio_sputd), {expr_copy(item.argument), ref(p)})); break;
    }
  }
  emit_call(lio_routine_symbol(lio_sfinish), {ref(p)});
  return true;
}

// Runs even when the call may not be replaced: with generate false it still examines the format,
// reports what it finds and may correct the format in place. True means that calls were generated
// and the original is to be deleted; a corrected format returns false, because that call remains.
bool rewrite_scanf(bool generate) {
  const char* text = st.text.data();
  expression_node* call = st.current->stmt_expression;
  const int32_t count = args_in(call) - (st.routine == stdio_scanf ? 0 : 1);
  if (!lio_scan_scanf(text, text_length(), call, st.routine, count)) {
    lio_report_scanf_status(st.current);
    return false;
  }
  if (generate && lio_scanf_rows_rewritable(st.routine)) {
    // A NUL escape ends the format; the entries would not know it.
    bool nul = false;
    if (lio_split_pieces(text, text_length(), false)) {
      const format_piece_table_type& pieces = format_piece_table();
      for (int32_t k = 1; k <= pieces.count; ++k) nul = nul || lio_piece_is_nul(text, pieces.pieces[k]);
    }
    if (!nul) {
      const what_to_do_table_type& rows = what_to_do_table();
      for (int32_t i = 1; i <= rows.count; ++i) {
        const scanf_row& row = rows.rows[i];
        // Literal text in the format produces no call of its own.
        if (row.item_class == sclass_literal) continue;
        bool mismatch = false;
        const int32_t slot = lio_scanf_slot(row, mismatch);
        // Only a string item passes its width on, as a third argument.
        if (row.item_class == sclass_s && row.width >= 0)
          emit_call(lio_routine_symbol(slot), {stream(), expr_copy(row.argument), expr_make_int_constant(row.width)});
        else
          emit_call(lio_routine_symbol(slot), {stream(), expr_copy(row.argument)});
        // Reported at st.last, the call just generated for this row, as the original is about to
        // go.
        if (mismatch) msg_report_stmt(230585, st.last);
      }
      return true;
    }
  }
  int32_t symbol = 0;
  if (lio_correct_scanf_format(text, text_length(), st.current, symbol)) {
    msg_report_stmt(230586, st.current);
    // Only the symbol in the format node changes, so the call keeps its shape and its other
    // arguments.
    st.format_argument->set_right_value(symbol);
  }
  return false;
}

// --- Plain mode. ---

bool rewrite_plain() {
  expression_node* call = st.current->stmt_expression;
  // Arguments behind the format: printf("%s", s) has 2 - 1 = 1, and fprintf(f, "%s", s) has 3 - 2
  // = 1.
  const int32_t after = args_in(call) - (st.routine == stdio_printf ? 1 : 2);
  const int32_t form = iostrength_plain_format_action(st.text.data(), text_length(), after);
  const bool by_putc = form == plain_format_putc_argument || form == plain_format_putc_constant;
  const int32_t target = by_putc ? stdio_putc : stdio_fputs;
  // The generated call must not use a name that was not enabled, and for printf it also names
  // stdout.
  if (form == plain_format_stays || !enabled(target) || (st.routine == stdio_printf && !enabled(stdio_stdout)))
    return false;
  // The argument behind the format; the two forms without arguments below do not use it.
  expression_node* argument = lio_call_argument(call, st.routine == stdio_printf ? 2 : 3, false);
  switch (form) {
    case plain_format_putc_argument:
    case plain_format_fputs_argument: emit_call(st.symbols[target], {expr_copy(argument), stream()}); break;
    case plain_format_putc_constant: {
      // Turns the string literal into a character constant by changing its quotes: "a" becomes 'a'
      // and "\n" becomes '\n'. A lone apostrophe needs a backslash, or it would close the
      // constant.
      std::string constant = "'";
      const std::string content = st.text.substr(1, st.text.size() - 2);
      constant += content == "'" ? "\\'" : content;
      constant += "'";
      expression_node* ref = nullptr;
      c_type_node* chain = nullptr;
      cprimary_symbol(cs(constant.data(), static_cast<int32_t>(constant.size())), ns_constants, false, ref, chain);
      emit_call(st.symbols[target], {ref, stream()});
      break;
    }
    default: emit_call(st.symbols[target], {expr_copy(st.format_argument), stream()}); break;
  }
  return true;
}

}  // namespace

// --- Names. ---

const char* stdio_routine_name(int32_t index) {
  return index >= 0 && index < stdio_name_count ? names[index] : "";
}
bool stdio_enabled(int32_t index) { return enabled(index); }
int32_t stdio_symbol(int32_t index) {
  return index >= 0 && index < stdio_name_count ? st.symbols[index] : 0;
}

// Rebuilds both type nodes, which drops the FILE target from the pointer node;
// iostrength_find_file_type has to run afterwards.
void stdio_names_module_init() {
  for (const char* n : names) {
    if (std::char_traits<char>::length(n) > static_cast<std::size_t>(stdio_name_limit)) {
      msg_report_p1(msg_internal_error, cs("stdio function name too big"));
    }
  }
  st.double_node = c_type_node{};
  st.double_node.kind = ctype_double;
  st.file_pointer_node = c_type_node{};
  st.file_pointer_node.kind = ctype_pointer;
  st.names_initialised = true;
}

void iostrength_module_init() {
  stdio_names_module_init();
  lio_format_module_init();
  lio_file_flags_reset();  // a new file: no runtime calls and no include lines yet
  st.initialised = true;
}
bool iostrength_initialised() { return st.initialised; }
// Returns the whole state to its initial values, the threshold to 5 included.
void iostrength_module_reset() { st = iostrength_state{}; }

c_type_node* iostrength_file_pointer_node() { return &st.file_pointer_node; }
c_type_node* iostrength_double_node() { return &st.double_node; }
int32_t iostrength_threshold() { return st.threshold; }
void iostrength_set_threshold(int32_t value) { st.threshold = value; }

// Starts from a clean table for each unit, then enables the names found in the option list. The
// result counts the entries listed, recognised or not, so a list holding only unknown names gives
// a positive count with nothing enabled.
int32_t iostrength_enable_names() {
  for (int32_t i = 0; i < stdio_name_count; ++i) {
    st.enabled[i] = false;
    st.symbols[i] = 0;
  }
  const name_list& list = opt_stdio_chain();
  int32_t listed = 0;
  for (const name_entry* e = list.head; e != nullptr; e = e->next) {
    ++listed;
    const counted_string name = entry_name(e);
    // Stops before stdio_none, so the empty name at the end of the table cannot be enabled by a
    // blank entry.
    for (int32_t i = 0; i < stdio_none; ++i) {
      if (!str_compare(rel_equal, name, cs(names[i]))) continue;
      st.enabled[i] = true;
      int32_t number = 0;
      symbol_record* r = nullptr;
      if (sym_find_or_create(cs(names[i]), number, r, 0, ns_ordinary)) {
        // stdout and stdin are objects and get the default class; the other names are functions.
        r->symbol_class = i == stdio_stdout || i == stdio_stdin ? sym_class_default : sym_class_external_function;
        r->shape = shape_scalar;
        r->type = 14;
        r->flags |= flag_attribute_form;
        sym_put(r);
        ctype_set_for_symbol(number, ctype_build_for_symbol(number), false);
      }
      st.symbols[i] = number;
      break;
    }
  }
  return listed;
}

// The threshold for the architecture named in the options, such as 10 for "ibm". -1 means that the
// target sets none, either because it is unknown or because it is listed so, and iostrength_phase
// then takes the value from the switches.
int32_t iostrength_target_threshold() {
  const option_text& arch = option_cells.arch_text;
  if (arch.length <= 0) return -1;
  const counted_string value = cs(arch.text.view().addr, arch.length);
  struct target {
    const char* name;
    int32_t threshold;
  };
  static constexpr target targets[] = {{"ibm", 10}, {"sequent", 15}, {"next", -1}, {"hpsnake", -1}, {"sun", 5}};
  for (const target& t : targets)
    if (str_compare(rel_equal, value, cs(t.name))) return t.threshold;
  return -1;
}

bool iostrength_find_file_type() {
  int32_t number = 0;
  const c_type_node* t = nullptr;
  // Two ways lead to the structure: the symbol FILE, with one array or pointer level removed if
  // there is one, or else the element type of the array _iob. Any other shape returns false.
  if (sym_lookup_text(cs("FILE"), number, 0, ns_ordinary) > 0 || number > 0) {
    t = ctype_of_symbol(number, true);
    if (t != nullptr && (t->kind == ctype_array || t->kind == ctype_pointer)) t = t->next;
  } else {
    number = 0;
    if (sym_lookup_text(cs("_iob"), number, 0, ns_ordinary) <= 0 && number <= 0) return false;
    t = ctype_of_symbol(number, true);
    if (t == nullptr || t->kind != ctype_array) return false;
    t = t->next;
  }
  if (t == nullptr || t->kind != ctype_struct) return false;
  // The node is copied because its chain is cut on the next step; cutting the original would
  // change the type of the symbol it came from.
  c_type_node* copy = ctype_new_node(false);
  *copy = *t;
  copy->next = nullptr;
  st.file_pointer_node.next = copy;
  st.file_tag = t->tag_or_count;
  return true;
}

// Compares structure tags, not nodes, so separately built copies of the type match. One further
// pointer level is accepted: FILE * and FILE ** both pass.
bool iostrength_is_file_pointer(const c_type_node* type) {
  if (type == nullptr || type->kind != ctype_pointer) return false;
  const c_type_node* n = type->next;
  if (n != nullptr && n->kind == ctype_pointer) n = n->next;
  return n != nullptr && n->kind == ctype_struct && st.file_tag != 0 && n->tag_or_count == st.file_tag;
}

expression_node* iostrength_stream_argument(const expression_node* arg) {
  if (iostrength_is_file_pointer(ctype_of_expression_shared(arg))) return expr_copy(arg);
  // Counted here and reported by emit at the statement that will hold this cast.
  ++st.pending_file_casts;
  expression_node* cast = expr_make_op(nullptr, op_cast, expr_copy(arg));
  cast->set_left_ctype(ctype_copy_chain(&st.file_pointer_node, false));
  cast->type = 0;
  return cast;
}

// Where a routine finds its stream: implied for printf, puts and scanf, second argument for fputs,
// first for the rest. For sprintf and sscanf that first argument is the character buffer. The type
// check and the possible cast apply to fprintf alone.
expression_node* iostrength_stream_expr(int32_t routine, const expression_node* call) {
  switch (routine) {
    case stdio_printf:
    case stdio_puts: return expr_make_symref(st.symbols[stdio_stdout], op_ref_use);
    case stdio_scanf: return expr_make_symref(st.symbols[stdio_stdin], op_ref_use);
    case stdio_fputs: return expr_copy(lio_call_argument(call, 2, false));
    case stdio_fprintf: return iostrength_stream_argument(lio_call_argument(call, 1, false));
    default: return expr_copy(lio_call_argument(call, 1, false));
  }
}

// Recognises a call by the name of the symbol it calls directly; a callee that is any other
// expression gives stdio_none. A known name that is not enabled gives stdio_none as well.
int32_t iostrength_call_routine(const statement_record* stmt) {
  const expression_node* e = stmt == nullptr ? nullptr : stmt->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_call) return stdio_none;
  const expression_node* callee = e->left.node();
  if (callee == nullptr || (callee->type_of_operation != op_ref_read && callee->type_of_operation != op_ref_use))
    return stdio_none;
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1);
  int32_t length = 0;
  sym_name(callee->right_value(), buffer.data(), static_cast<int32_t>(buffer.size()), length);
  const counted_string name = cs(buffer.data(), length);
  for (int32_t i = 0; i < stdio_name_count; ++i)
    if (str_compare(rel_equal, name, cs(names[i]))) return enabled(i) ? i : stdio_none;
  // The host's headers name the C99 scanf family through these aliases.
  constexpr const char* host_prefix = "__isoc99_";
  // Has to equal the length of host_prefix. "__isoc99_sscanf" has 15 characters, which leaves the
  // 6 of "sscanf" to compare.
  constexpr int32_t prefix_length = 9;
  if (length > prefix_length && std::char_traits<char>::compare(buffer.data(), host_prefix, prefix_length) == 0) {
    const counted_string rest = cs(buffer.data() + prefix_length, length - prefix_length);
    for (int32_t i : {stdio_fscanf, stdio_scanf, stdio_sscanf})
      if (str_compare(rel_equal, rest, cs(names[i]))) return enabled(i) ? i : stdio_none;
  }
  return stdio_none;
}

// In plain mode only printf and fprintf qualify. A routine added to the table needs its own case,
// because an index without one is treated as an internal error.
bool iostrength_routine_rewritten(int32_t routine, bool runtime_mode) {
  switch (routine) {
    case stdio_printf:
    case stdio_fprintf: return true;
    case stdio_sprintf:
    case stdio_fputs:
    case stdio_puts:
    case stdio_fscanf:
    case stdio_scanf:
    case stdio_sscanf: return runtime_mode;
    case stdio_putc:
    case stdio_stdout:
    case stdio_stdin:
    case stdio_none: return false;
    default: {
      const counted_string text = cs("missing stdio function");
      unit_write_string(unit_output, text.addr, text.length(), text.length());
      rt_report_missing_return("Iostrengthd1m3i_optimizablxn80c");
    }
  }
}

// Searches the whole tree with its own stack, so a deep expression does not deepen the call stack.
// Any call or assignment found at any depth answers true, and a nil expression answers false.
bool iostrength_has_side_effect(const expression_node* expr) {
  std::vector<const expression_node*> stack;
  if (expr != nullptr) stack.push_back(expr);
  while (!stack.empty()) {
    const expression_node* e = stack.back();
    stack.pop_back();
    const int32_t op = e->type_of_operation;
    if (op == op_call || op == op_subroutine_call || op == op_function_call || op == op_assign) return true;
    if (op == op_intrinsic_call) {
      // For this operator the left word is the intrinsic's code, a number and not an operand.
      const int32_t code = e->left.value();
      if (code >= first_c_assignment_intrinsic && code <= last_c_assignment_intrinsic) return true;
    }
    if (expression_node* l = left_of(e)) stack.push_back(l);
    if (expression_node* r = right_of(e)) stack.push_back(r);
  }
  return false;
}

// Picks the single call that can stand for the whole format, working on the source spelling, where
// an escape is still several characters. "%c" with one argument gives putc of it, "a" or "\n"
// without arguments putc of a constant, and "hi" fputs of the format; whatever does not fit stays.
int32_t iostrength_plain_format_action(const char* text, int32_t length, int32_t args_after_format) {
  const std::string content(text + 1, static_cast<std::size_t>(length > 2 ? length - 2 : 0));
  if (args_after_format == 1) {
    if (content == "%c") return plain_format_putc_argument;
    if (content == "%s") return plain_format_fputs_argument;
    return plain_format_stays;
  }
  if (args_after_format != 0 || content.empty() || content[0] == '%') return plain_format_stays;
  const std::size_t n = content.size();
  if (n == 1) return plain_format_putc_constant;
  if (content[0] == '\\') {
    const char c = content[1];
    if (n == 2 && (c == '\'' || c == '\\' || c == 't' || c == 'f' || c == '"' || c == 'n' || c == 'r' || c == 'b'))
      return plain_format_putc_constant;
    // A backslash and one to three octal digits: "\12" has 3 characters and is one constant, while
    // "\0" has only zeros and stays.
    bool octal = n >= 2 && n <= 4;
    for (std::size_t i = 1; i < n && octal; ++i) octal = lio_is_octal_digit(content[i]);
    // A NUL escape stops printf; it stays a call.
    if (octal)
      return content.find_first_not_of('0', 1) == std::string::npos ? plain_format_stays : plain_format_putc_constant;
    // A backslash, x and one to four hex digits, so "\x41" with 4 characters is one constant.
    bool hex = c == 'x' && n >= 3 && n <= 6;
    for (std::size_t i = 2; i < n && hex; ++i) hex = lio_is_hex_digit(content[i]);
    if (hex)
      return content.find_first_not_of('0', 2) == std::string::npos ? plain_format_stays : plain_format_putc_constant;
  }
  // fputs would print a percent sign as it stands, while printf interprets it.
  if (iostrength_has_percent(text, length)) return plain_format_stays;
  return plain_format_fputs_format;
}

// Looks between the quotes only. A doubled percent also counts, so such a format stays a printf.
bool iostrength_has_percent(const char* text, int32_t length) {
  for (int32_t i = 1; i < length - 1; ++i)
    if (text[i] == '%') return true;
  return false;
}

int32_t iostrength_new_temp(bool char_pointer) {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->type = char_pointer ? 5 : 14;
  r->shape = char_pointer ? shape_array : shape_scalar;
  r->flags |= flag_generated;
  r->origin = 0;
  // The number is taken before sym_put; from there on the symbol is addressed by number and the
  // record is no longer touched.
  const int32_t number = r->number;
  sym_put(r);
  sym_ensure_name(number);
  c_type_node* chain = ctype_new_node(false);
  if (char_pointer) {
    chain->kind = ctype_pointer;
    chain->next = ctype_new_node(false);
    chain->next->kind = ctype_char;
  }
  ctype_set_for_symbol(number, chain, false);
  return number;
}

// Returns the last generated statement, with the call deleted, or nil when the call stays. The
// tests run from cheap to costly: kind of statement, number of arguments, a literal format, then
// enabled names and movable arguments.
statement_record* iostrength_rewrite_call(statement_record* call, int32_t routine, bool runtime_mode) {
  if (!runtime_mode && (routine == stdio_fputs || routine == stdio_puts)) return nullptr;
  if (call == nullptr || call->type_of_statement != stmt_kind_call) return nullptr;
  expression_node* expr = call->stmt_expression;
  if (expr == nullptr) {
    msg_report_p1(msg_internal_error, cs("nil expression passed to how_many_args"));
  }
  int32_t count = args_in(expr);
  const bool two_before = routine == stdio_fprintf || routine == stdio_sprintf || routine == stdio_fscanf ||
                          routine == stdio_sscanf;
  bool count_ok = false;
  switch (routine) {
    case stdio_fputs: count_ok = count == 2; break;
    case stdio_puts: count_ok = count == 1; break;
    case stdio_printf:
    case stdio_scanf: count_ok = count >= 1; break;
    default: count_ok = two_before && count >= 2; break;
  }
  if (!count_ok) return nullptr;
  expression_node* format = lio_call_argument(expr, two_before ? 2 : 1, false);
  if (format == nullptr) return nullptr;
  const int32_t fop = format->type_of_operation;
  // A literal is a reference to a symbol whose name is its spelling with the quotes, so the format
  // has to be a plain reference.
  if (fop != op_ref_read && fop != op_ref_use && fop != op_ref_def) return nullptr;
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1);
  int32_t length = 0;
  sym_name(format->right_value(), buffer.data(), static_cast<int32_t>(buffer.size()), length);
  // A name without quotes is a variable, whose content is not known here. Length 2 is the empty
  // literal and is refused too.
  if (length <= 2 || buffer[0] != '"' || buffer[static_cast<std::size_t>(length - 1)] != '"') return nullptr;
  st.routine = routine;
  st.text.assign(buffer.data(), static_cast<std::size_t>(length));
  st.format_argument = format;
  st.current = call;
  // Makes the call the anchor behind which emit places the first statement.
  st.last = call;
  st.pending_file_casts = 0;
  const bool scanf_family = routine == stdio_scanf || routine == stdio_fscanf || routine == stdio_sscanf;
  // Every name the generated calls use must be enabled.
  bool names_ok = enabled(stdio_putc) && enabled(stdio_fputs);
  if (routine == stdio_printf || routine == stdio_puts) names_ok = names_ok && enabled(stdio_stdout);
  // The scanf rewriting generates no putc or fputs, so scanf depends on stdin alone, and the two
  // forms with an explicit source depend on no further name.
  if (routine == stdio_scanf) names_ok = enabled(stdio_stdin);
  if (routine == stdio_fscanf || routine == stdio_sscanf) names_ok = true;
  // The stream is copied into every generated call and the arguments move into their own calls: a
  // call or a side effect in any of them keeps the call, and so do flow links the deletion of the
  // call could not bypass.
  bool movable = call->label == 0 && call->flow_pred_count <= 1 && call->flow_succ_count <= 1;
  // Visits each argument, the stream and the format included, and stops at the first side effect.
  for (const expression_node* cell = right_of(expr); cell != nullptr && movable; cell = right_of(cell))
    movable = !iostrength_has_side_effect(left_of(cell));
  bool rewritten = false;
  if (runtime_mode) {
    if (scanf_family) {
      // Called whether or not the call may be replaced, so that its format is still examined.
      rewritten = rewrite_scanf(names_ok && movable);
    } else if (names_ok && movable) {
      if (routine == stdio_fputs || routine == stdio_puts) rewritten = rewrite_put_string();
      else if (routine == stdio_sprintf) rewritten = rewrite_sprintf();
      else rewritten = rewrite_printf();
    }
  } else if (movable && (routine == stdio_printf || routine == stdio_fprintf)) {
    rewritten = rewrite_plain();
  }
  statement_record* last = rewritten ? st.last : nullptr;
  if (last != nullptr) {
    // Possible only now: the rewriters copied what they needed out of this expression, and
    // st.format_argument pointed into it until the reset below.
    expr_dispose(call->stmt_expression);
    delete_statement(call);
  }
  st.text.clear();
  st.format_argument = nullptr;
  st.pending_file_casts = 0;
  return last;
}

void iostrength_rewrite_unit(bool runtime_mode) {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & feature_scalaropt_1) == 0) return;
  // An empty option list switches the rewriting off for the unit, before any temporary is made.
  if (iostrength_enable_names() < 1) return;
  if (runtime_mode) {
    // Entry symbols and temporaries have to exist before the first call is rewritten, since the
    // rewriters refer to them.
    lio_runtime_symbols_init();
    st.sprintf_temp = 0;
    st.int_temp = iostrength_new_temp(false);
    st.char_temp = iostrength_new_temp(true);
  }
  statement_record* last = current_unit_globals.last_statement;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr;) {
    // Decided before the rewrite, because the rewrite may delete the last statement and put new
    // ones behind it; a later comparison could miss the end.
    const bool at_end = s == last;
    st.current = s;
    const int32_t routine = iostrength_call_routine(s);
    statement_record* next = s->lexical_succ;
    if (iostrength_routine_rewritten(routine, runtime_mode)) {
      statement_record* made = iostrength_rewrite_call(s, routine, runtime_mode);
      if (made != nullptr) {
        lio_set_calls_generated(true);
        // Continues behind the generated statements. They may contain fputs calls, which the walk
        // would otherwise take up as candidates again.
        next = made->lexical_succ;
      }
    }
    if (at_end) break;
    s = next;
  }
  st.current = nullptr;
}

void iostrength_phase() {
  // The standard type nodes are set up only if no one did so before, and only in that case is
  // their flag cleared at the end, so a caller that had them ready finds them unchanged.
  const bool ran_ctype = !ctype_std_nodes_initialised();
  if (ran_ctype) ctype_std_nodes_init();
  if (!st.names_initialised) stdio_names_module_init();
  const int32_t target = iostrength_target_threshold();
  st.threshold = target == -1 ? switch_block.lio_threshold : target;
  if (!iostrength_find_file_type()) {
    // At the unit's first statement that can carry a message (the flow source cannot); a unit
    // without statements has nothing to report it at.
    statement_record* first = current_unit_globals.first_statement;
    while (first != nullptr && msg_is_phantom_statement(first) && first != current_unit_globals.last_statement)
      first = first->lexical_succ;
    if (first != nullptr) msg_report_stmt(230604, first);
  } else {
    iostrength_rewrite_unit(true);
    // Set after the walk, so the count takes in the names, runtime symbols and temporaries made
    // during it.
    symtab_cells().unit_base_symbol = sym_count();
  }
  if (ran_ctype) ctype_std_nodes_clear_initialised();
}

}  // namespace lor
