/*
 * Turns symbol table entries into C declarations on the printer's current line, writing what a
 * symbol needs before the symbol itself. A scope or parameter list yields symbols to
 * cprint_declare_symbol, which walks the types they use and then calls cprint_declaration; that
 * declares the symbols named in the initializer and picks the written form by symbol class. Mark
 * bits in each symbol's decl_link record what is printed or in progress, which ends recursion
 * through types and initializers that refer to each other. One declarator list may stay open
 * between calls, so code that writes anything else must first call cprint_end_declaration_list.
 * File-scope symbols printed without all their parts wait in a list and are declared again once a
 * later unit completes them.
 */
#include "output/cprint_declarations.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "output/c_printer.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_pragma.hpp"
#include "output/cprint_types.hpp"

namespace lor {

namespace {

// Elements of an initializer line before the next element starts a new line.
constexpr int32_t initializer_elements_per_line = 16;
// Nested declarations (a tag, typedef or initializer symbol declared before the symbol that needs
// it) go at most this deep; past it a symbol is declared without declaring its needs first (at
// file scope an initializer's symbol is then declared without its initializer, which C allows).
constexpr int32_t nesting_limit = 400;

// Cleared as one set when a symbol must be declared afresh: for a local symbol by the marking
// pass, for a file-scope symbol when it has been completed.
constexpr std::intptr_t all_printer_marks = cprint_mark_trace_printed | cprint_mark_no_initializer |
                                            cprint_mark_dependencies | cprint_mark_forward |
                                            cprint_mark_in_progress | cprint_mark_printed |
                                            cprint_mark_completion_bits | cprint_mark_awaits_completion;

// Working state shared by the functions below, so they are not reentrant across two outputs.
// cprint_decl_module_init clears most of it and cprint_decl_module_reset replaces the whole
// object.
struct decl_state {
  bool initialised = false;
  // The open declarator list: its first declarator's chain, auto bit and storage bits.
  bool list_open = false;
  const c_type_node* list_base = nullptr;
  std::uint32_t list_auto = 0;
  std::uint32_t list_storage = 0;
  int32_t last_packing = 0;
  // On while routine parameters are declared: "static" is then left out, and a tag that is named
  // only through a pointer is not declared on its own.
  bool parameter_mode = false;
  // Lets symbols with a printed mark be declared again, within the limits that forced() sets.
  bool force = false;
  // The marking pass: the seen table and the depth of nested marking calls.
  std::vector<std::uint8_t> seen;
  // Only the call that finds zero here creates and frees the seen table; calls made inside it
  // share the table.
  int32_t marking_depth = 0;
  // Counted by both cprint_declare_symbol and cprint_declaration, so a step through a type adds
  // one and a step through an initializer adds two towards nesting_limit.
  int32_t nesting = 0;
  // The symbol whose own declaration its dependency walk wrote (a typedef its tag's body needs).
  int32_t self_declared = 0;
};
decl_state st;

// Kept for the whole output file (the printed marks live with the symbols): the file-scope
// symbols printed only declared, in the order they were printed.
struct file_state {
  // An entry can outlive its awaits-completion mark, because note_printed_state clears the mark
  // without searching this list; reopen_completed drops such entries.
  std::vector<int32_t> awaiting;
};
file_state fst;

// Symbol numbers start at 1, so 0 and negative links mean "no symbol" and end the chain walks
// below.
bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

void put(const char* text) { cprint_append(cs(text)); }
void put(const char* text, int32_t length) { cprint_append(cs(text, length)); }

// Gives a reference into the symbol's record, so a change through it is seen by the next fetch of
// that symbol.
std::intptr_t& marks(int32_t s) { return sym_fetch(s)->decl_link; }
bool has_mark(int32_t s, std::intptr_t bit) { return (sym_fetch(s)->decl_link & bit) != 0; }
void set_mark(int32_t s, std::intptr_t bit) { marks(s) |= bit; }
void clear_mark(int32_t s, std::intptr_t bit) { marks(s) &= ~bit; }

// Trace output has its own bit, so printing a symbol in a trace does not keep it out of the real
// output.
std::intptr_t printed_bit() { return cprint_trace_mode() ? cprint_mark_trace_printed : cprint_mark_printed; }

// cprint_force_declarations declares printed symbols again, but not the structure and enumeration
// tags of the file scope: a second body would make a new type in the routine, unlike the one the
// file's other declarations use; nor the file scope's typedefs, which a parameter's type names and
// which cannot be declared among a routine's parameters.
bool forced(const symbol_record* r) {
  return st.force && !(r->level == 0 && (r->symbol_class == sym_class_structure || r->symbol_class == sym_class_enum_tag ||
                                         (r->cflags & cflag_typedef) != 0));
}
// The bare mark, whatever the force switch says. cprint_symbol_printed is the test that also takes
// forcing into account.
bool raw_printed(int32_t s) { return has_mark(s, printed_bit()); }

// Symbols numbered above it were made after parsing.
int32_t parse_time_count() { return symtab_cells().kept_symbol_count; }
// The symbol count when the current unit began.
int32_t unit_begin_count() { return symtab_cells().c_layer_marks[1]; }

// The buffer has at least 64 characters even when the reported name length is smaller, and a
// negative length becomes an empty string.
std::string name_of(int32_t s) {
  std::vector<char> buffer(static_cast<std::size_t>(std::max(sym_name_buffer_length(), int32_t{64})));
  int32_t length = 0;
  sym_name(s, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  return std::string(buffer.data(), static_cast<std::size_t>(std::max(length, int32_t{0})));
}

bool has_name(int32_t s) { return sym_fetch(s)->name >= 0; }

bool is_tag_kind(std::uint32_t kind) { return kind == ctype_struct || kind == ctype_union || kind == ctype_enum; }
bool is_reference(const expression_node* e) {
  return e != nullptr && e->type_of_operation >= op_ref_use && e->type_of_operation <= op_ref_list;
}

// The host compiler's predefined names, which the output uses but never declares: its va_list type
// and tag, and its builtin functions (`__builtin_abort`, `__builtin_va_start` ...): a declaration
// of a builtin, as an implicitly declared function gets one, makes the host compiler call an
// external function of that name, which does not exist.
bool is_host_predefined(const symbol_record* r) {
  // Unnamed symbols cannot match. For the others 32 characters are enough, since the longest name
  // compared, __builtin_va_list, has 17 and the function test looks only at a prefix.
  if (r->name < 0) return false;
  char buffer[32];
  int32_t length = 0;
  sym_name(r->number, buffer, static_cast<int32_t>(sizeof buffer), length);
  const std::string_view name(buffer, static_cast<std::size_t>(std::clamp(length, int32_t{0}, int32_t{32})));
  if (name.starts_with("__builtin_") && r->symbol_class != sym_class_structure && (r->cflags & cflag_typedef) == 0)
    return r->symbol_class == sym_class_external_function || r->symbol_class == sym_class_function;
  if (r->symbol_class != sym_class_structure && (r->cflags & cflag_typedef) == 0) return false;
  if (r->symbol_class == sym_class_structure) return name == "__va_list_tag";
  return name == "__builtin_va_list";
}

// The initializer of a variable: its value expression, unless that stands for the symbol's value
// (a substitute, an expansion, an enumerator's expression).
const expression_node* initializer_of(const symbol_record* r) {
  // For tags and text symbols value_expr is not an initializer: a text symbol keeps there the
  // expression that declare_text_symbol writes out.
  if (r->symbol_class == sym_class_structure || r->symbol_class == sym_class_enum_tag ||
      r->symbol_class == sym_class_default)
    return nullptr;
  if ((r->flags & (flag_value_is_expression | flag_expansion | flag_enumerator)) != 0) return nullptr;
  return r->value_expr;
}

// The symbol's C type chain. A variable made during the parse without one (a compiler temporary)
// takes the chain its IR type stands for, so that its declaration is C.
c_type_node* chain_of(int32_t s) {
  // Returns null for a bad number, and for a symbol without a chain that is not a typed,
  // non-typedef variable. Callers must test the result.
  if (!valid_symbol(s)) return nullptr;
  c_type_node* chain = ctype_of_symbol(s, true);
  if (chain != nullptr) return chain;
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != sym_class_variable || r->type == type_none || (r->cflags & cflag_typedef) != 0) return nullptr;
  return ctype_build_for_symbol(s);
}

// Structures and unions share one symbol class; only this flag tells them apart.
bool is_struct_symbol(const symbol_record* r) { return (r->cflags & cflag_tag_is_union) == 0; }
bool has_variant_bits(const symbol_record* r) {
  return (r->flags2 & (flags2_variant_struct | flags2_variant_union)) != 0;
}

void decl_new_line() { cprint_decl_new_line(); }

bool line_is_blank() {
  const char* line = cprint_line();
  for (int32_t i = 0; i < cprint_line_length(); ++i)
    if (line[i] != ' ') return false;
  return true;
}

// --- Expression walks (explicit stacks). ---

// Calls visit(node) for every node of the tree; visit returns false to stop the walk.
template <class Visit> void walk_expression(const expression_node* root, Visit visit) {
  // Visits a node before its operands, and the left operand before the right one, because the
  // right is pushed first. The explicit stack keeps a long list or deep expression from using up
  // the call stack.
  if (root == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(root);
  while (!stack.empty()) {
    const expression_node* e = stack.pop();
    if (e == nullptr) continue;
    if (!visit(e)) return;
    const int32_t op = e->type_of_operation;
    if (op_has_right(op) && e->right.is_set()) stack.push(e->right.node());
    if (op_has_left(op) && e->left.is_set()) stack.push(e->left.node());
  }
}

// --- Completion of file-scope declarations printed only declared. ---

bool persists_at_file_scope(const symbol_record* r) {
  // Routine-local symbols and those numbered above the start mark are left out, so they are never
  // put on the waiting list.
  return r->level == 0 && r->number <= cunit_start_mark() &&
         (r->symbol_class == sym_class_variable || r->symbol_class == sym_class_structure ||
          r->symbol_class == sym_class_enum_tag);
}

// What the symbol's declaration holds now: the completion bits.
std::intptr_t completion_state(int32_t s, bool with_initializer) {
  const symbol_record* r = sym_fetch(s);
  std::intptr_t bits = 0;
  switch (r->symbol_class) {
    case sym_class_structure:
      // dims is the first member's symbol number, so zero means the structure was named but has no
      // body.
      if (r->dims != 0) bits |= cprint_mark_had_body;
      break;
    case sym_class_enum_tag:
      // For an enumeration tag, rank holds the first enumerator's number; zero means no body.
      if (r->rank != 0) bits |= cprint_mark_had_body;
      break;
    default: {
      if (with_initializer && initializer_of(r) != nullptr) bits |= cprint_mark_had_initializer;
      if ((r->cflags & cflag_extern) == 0) bits |= cprint_mark_was_definition;
      // Only an array without a bound counts as incomplete: "extern int a[];" has a count of 0 and
      // does not get the bit, while "int a[4];" does.
      const c_type_node* chain = chain_of(s);
      if (chain == nullptr || chain->kind != ctype_array || chain->tag_or_count != 0) bits |= cprint_mark_was_complete;
      break;
    }
  }
  return bits;
}

// The bits after which nothing more can be added. A variable needs all three, so "int x;" still
// waits, because a later "int x = 3;" may supply the initializer.
std::intptr_t complete_state(const symbol_record* r) {
  if (r->symbol_class == sym_class_structure || r->symbol_class == sym_class_enum_tag) return cprint_mark_had_body;
  return cprint_mark_had_initializer | cprint_mark_was_definition | cprint_mark_was_complete;
}

// Records what the declaration just printed held; one printed only declared waits for completion.
void note_printed_state(int32_t s, bool with_initializer) {
  const symbol_record* r = sym_fetch(s);
  if (!persists_at_file_scope(r) || (r->cflags & cflag_typedef) != 0) return;
  const std::intptr_t bits = completion_state(s, with_initializer);
  std::intptr_t& m = marks(s);
  // The old completion bits are replaced, not added to, so the marks describe the latest printed
  // form. Comparing against them later shows what is new.
  m = (m & ~cprint_mark_completion_bits) | bits;
  if ((bits & complete_state(r)) != complete_state(r)) {
    // The mark keeps a symbol that is printed incomplete twice from entering the list twice.
    if ((m & cprint_mark_awaits_completion) == 0) fst.awaiting.push_back(s);
    m |= cprint_mark_awaits_completion;
  } else {
    m &= ~cprint_mark_awaits_completion;
  }
}

// The waiting symbols that have been completed since they were printed lose their printed and
// dependency marks, so that they are declared again; they are returned in printing order.
std::vector<int32_t> reopen_completed() {
  std::vector<int32_t> reopened;
  std::vector<int32_t> still;
  for (int32_t s : fst.awaiting) {
    if (!valid_symbol(s)) continue;
    const symbol_record* r = sym_fetch(s);
    if ((r->decl_link & cprint_mark_awaits_completion) == 0 || !persists_at_file_scope(r)) continue;
    const std::intptr_t was = r->decl_link & cprint_mark_completion_bits;
    const std::intptr_t now = completion_state(s, true);
    // Only gained bits count. "extern int a[];" is recorded with no bits; after "int a[4];" the
    // state has the definition and completeness bits, so the symbol is reopened. A symbol with no
    // gain stays waiting.
    if ((now & ~was) != 0) {
      // The awaits-completion mark goes as well, so the symbol can enter the list again if its new
      // declaration is still incomplete.
      marks(s) &= ~all_printer_marks;
      reopened.push_back(s);
    } else {
      still.push_back(s);
    }
  }
  fst.awaiting = std::move(still);
  return reopened;
}

// --- Line directives. ---

void write_directive_line(int32_t source_line, const char* name, int32_t length) {
  // The directive goes straight to the output unit, not through the printer's line. Text still
  // held in that line would come out after it, which is why a caller with an open list breaks the
  // line first.
  const int32_t unit = cprint_output_unit(1);
  std::string text = switch_block.ansi_mode != 0 ? "#line " : "# ";
  text += std::to_string(source_line);
  text += " \"";
  text.append(name, static_cast<std::size_t>(std::max(length, int32_t{0})));
  text += "\"";
  unit_tab_to_column(unit, 1);
  unit_write_string(unit, text.data(), static_cast<int32_t>(text.size()), 0);
  LQQPLN(unit);
}

// Compares as if both names were padded with blanks, so "a.c" equals "a.c" followed by blanks and
// the two lengths need not agree.
bool same_file_name(const char* name, int32_t length) {
  const counted_string last = cprint_last_file_name();
  const int32_t last_length = last.length();
  const int32_t n = std::max(std::max(length, last_length), cprint_file_name_length);
  for (int32_t i = 0; i < n; ++i) {
    const char a = i < length ? name[i] : ' ';
    const char b = i < last_length ? last.addr[i] : ' ';
    if (a != b) return false;
  }
  return true;
}

// --- Storage classes, packing. ---

// The member-alignment cap the structure was laid out under, written as the host's
// "#pragma pack(n)" so that the host compiler lays it out the same way; a structure without a
// body takes the start value.
int32_t packing_value_of(int32_t structure) {
  // A cap of zero or less means none was recorded. The clamp keeps the result within 1 to 16,
  // which also keeps it apart from the zero start value of last_packing.
  const int32_t cap = cstruct_packing(structure);
  return std::clamp(cap > 0 ? cap : member_alignment_start_value(), int32_t{1}, int32_t{16});
}

// The widest alignment flag wins when several are set, and BYTE stands for none or for a null
// chain. Each word carries its closing parenthesis, giving for example "_align( PAGE ) ".
void align_words(const c_type_node* chain) {
  const std::uint32_t f = chain != nullptr ? chain->node_flags : 0;
  const char* word = "BYTE ) ";
  if ((f & ctype_flag_align_page) != 0)
    word = "PAGE ) ";
  else if ((f & ctype_flag_align_octaword) != 0)
    word = "OCTAWORD ) ";
  else if ((f & ctype_flag_align_quadword) != 0)
    word = "QUADWORD ) ";
  else if ((f & ctype_flag_align_longword) != 0)
    word = "LONGWORD ) ";
  else if ((f & ctype_flag_align_word) != 0)
    word = "WORD ) ";
  put("_align( ");
  put(word);
}

// --- The open declarator list. ---

bool chain_link_skippable(const c_type_node* l) {
  // A link that carries a typedef is not skipped, since the typedef's name is itself the base that
  // the declarator is written with.
  return l != nullptr && l->typedef_symbol == 0 &&
         (l->kind == ctype_array || l->kind == ctype_function || l->kind == ctype_pointer);
}

// Leads to the part that declarators of one list have in common: for "struct { int x; } *a[2]" it
// passes the array and pointer links and returns the struct link. Null comes back when the links
// run out.
const c_type_node* skip_leading(const c_type_node* chain) {
  while (chain_link_skippable(chain)) chain = chain->next;
  return chain;
}

// Called after the first declarator is written without its semicolon. The chain pointer is kept,
// not copied, so the chain must stay alive until the list ends.
void open_list_with(int32_t s, const c_type_node* chain) {
  const symbol_record* r = sym_fetch(s);
  st.list_open = true;
  st.list_base = chain;
  st.list_auto = r->flags & flag_auto;
  st.list_storage = r->cflags & (cflag_extern | cflag_typedef | cflag_static | cflag_register);
}

// The prefix of a declarator that joins the open list: without base words, and without the
// qualifiers of the shared base (the list's first declarator wrote them with the base words).
void joined_prefix(const c_type_node* chain) {
  // The links are shared with other symbols, so the qualifiers are removed only for the one
  // cprint_type call and then put back. Leading array and pointer links are not touched: the const
  // in "* const b" belongs to this declarator.
  std::vector<std::pair<c_type_node*, std::uint32_t>> saved;
  for (c_type_node* l = const_cast<c_type_node*>(skip_leading(chain)); l != nullptr; l = l->next) {
    saved.emplace_back(l, l->qualifiers);
    l->qualifiers &= ~(ctype_qualifier_const | ctype_qualifier_volatile | ctype_qualifier_signed |
                       ctype_qualifier_unsigned);
  }
  cprint_type(chain, cprint_type_prefix, true, false);
  for (auto& [link, bits] : saved) link->qualifiers = bits;
}

// --- Declarations. ---

void declare_text_symbol(const symbol_record* r) {
  const expression_node* e = r->value_expr;
  if (e == nullptr || cprint_expr_has_hidden_annotation(e)) return;
  cprint_end_declaration_list();
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
  // Drops the indentation that the new line began with, so the text starts in the first column.
  cprint_set_line_length(0);
  if (e->type_of_operation == op_call) {
    cprint_expression(e);
    put(";");
    decl_new_line();
  } else if (e->type_of_operation == op_list) {
    cprint_pragma_mode() = true;
    for (const expression_node* cell = e; cell != nullptr && cell->type_of_operation == op_list;
         cell = cell->right.is_set() ? cell->right_node() : nullptr) {
      const expression_node* item = cell->left.is_set() ? cell->left_node() : nullptr;
      if (item == nullptr) break;
      if (item->type_of_operation == op_ref_list)
        cprint_symbol_name(item->right_value());
      else
        cprint_expression(item);
      put(" ");
    }
    cprint_pragma_mode() = false;
    decl_new_line();
  } else {
    put("#pragma ");
    cprint_pragma_mode() = true;
    cprint_pragma(e);
    cprint_pragma_mode() = false;
    decl_new_line();
  }
}

// The variant forms return before the name is written, even when with_name is true.
void structure_keyword(const symbol_record* r, bool with_name) {
  if (is_struct_symbol(r)) {
    if ((r->flags2 & flags2_variant_struct) != 0) {
      put("variant_struct ");
      return;
    }
    put("struct ");
  } else {
    if ((r->flags2 & flags2_variant_union) != 0) {
      put("variant_union ");
      return;
    }
    put("union ");
  }
  if (with_name) put(name_of(r->number).c_str());
}

void declare_structure(int32_t s) {
  cprint_end_declaration_list();
  if (switch_block.vax_packing != 0) cprint_pack_pragma(s);
  cprint_symbol_line_directive(s);
  const symbol_record* r = sym_fetch(s);
  if (r->name < 0 && !has_variant_bits(r)) return;  // an unnamed body goes with its declarator
  cprint_storage_class(s, false);
  structure_keyword(r, true);
  put(" ");
  // Without members this writes nothing, so the result is an incomplete declaration such as
  // "struct node ;".
  cprint_struct_body(s);
  if (!has_variant_bits(sym_fetch(s))) put(";");
  decl_new_line();
}

void declare_enumeration(int32_t s) {
  cprint_end_declaration_list();
  cprint_symbol_line_directive(s);
  cprint_storage_class(s, false);
  put("enum ");
  if (has_name(s)) put(name_of(s).c_str());
  cprint_enum_body(s);
  put(";");
  decl_new_line();
}

// Writes the header without a semicolon or body. The return type is split around the name: its
// prefix comes before, the parameters follow the name, and its suffix comes after them, as a
// function returning a pointer to an array needs.
void declare_function_header(int32_t s, const c_type_node* chain, const expression_node* parameters) {
  cprint_end_declaration_list();
  cprint_symbol_line_directive(s);
  // The source's noinline mark stays for the host compiler: what __builtin_return_address and
  // __builtin_frame_address give depends on it. noclone with it: a clone of the routine (gcc's
  // constant propagation and argument removal at -O3) changes its frames as inlining does.
  if ((sym_fetch(s)->cflags & cflag_noinline) != 0) put("__attribute__((__noinline__, __noclone__)) ");
  cprint_storage_class(s, false);
  cprint_type(chain, cprint_type_prefix, true, true);
  cprint_symbol_name(s);
  const bool is_function = chain != nullptr && chain->kind == ctype_function;
  // When the type is a typedef, the typedef already holds the parameters, so no parentheses are
  // written here.
  if (chain != nullptr && chain->typedef_symbol == 0) {
    // With prototypes switched off, the old form is written: just the parameter names in
    // parentheses, or empty parentheses.
    if (switch_block.print_prototypes == 0) {
      if (parameters != nullptr) {
        put("( ");
        cprint_expression(parameters);
        put(" )");
      } else {
        put("( )");
      }
    } else if (is_function) {
      cprint_parameter_list(chain, true, parameters);
    }
  }
  if (switch_block.main_detection != 0 && cunit_main_program_flag() &&
      sym_fetch(s)->symbol_class == sym_class_main_program) {
    decl_new_line();
    put("main_program");
  }
  if (is_function) cprint_type(chain->next, cprint_type_suffix, true, true);
  if (is_function && (chain->node_flags & ctype_flag_handle) != 0 && parameters != nullptr &&
      switch_block.print_prototypes != 0) {
    // A function whose record shows no prototype in the source has its parameters declared between
    // the header and the body, in the old style, indented one level.
    const c_prototype_record* record = cproto_of_function_node(chain);
    if (record != nullptr && !cproto_prototype_seen(record, false)) {
      ++cprint_indent_level();
      decl_new_line();
      cprint_declare_list_symbols(parameters);
      --cprint_indent_level();
    }
  }
  // A line that holds only the indentation of the level just left is begun again, not written.
  if (line_is_blank())
    cprint_new_line(cs(" "), false);
  else
    decl_new_line();
}

void declare_other(int32_t s, c_type_node* chain, const expression_node* initializer, bool declare_tags) {
  if (!declare_tags) {
    // Marks the first structure or union of the chain as named by tag only. The search ends at a
    // typedef, because the tag behind it belongs to the typedef's own declaration.
    for (c_type_node* l = chain; l != nullptr; l = l->next) {
      if (l->kind == ctype_struct || l->kind == ctype_union) {
        l->node_flags |= ctype_flag_tag_only;
        break;
      }
      if (l->typedef_symbol != 0) break;
    }
  }
  bool joined = false;
  // The open list is tested before anything is written. For "struct { int x; } a, *b;" the second
  // symbol adds only ", *b" and leaves the list open for more.
  if (st.list_open && cprint_joins_declaration_list(s)) {
    cprint_symbol_line_directive(s);
    put(", ");
    joined_prefix(chain);
    joined = true;
  } else {
    cprint_end_declaration_list();
    cprint_symbol_line_directive(s);
    cprint_storage_class(s, initializer != nullptr);
    cprint_type(chain, cprint_type_prefix, true, true);
  }
  cprint_symbol_name(s);
  cprint_type(chain, cprint_type_suffix, true, true);
  if (initializer != nullptr) {
    put(" = ");
    cprint_initializer(initializer);
  }
  if (joined) return;
  // With an unnamed tag the list is left open without a semicolon. Writing the body again for the
  // next variable would create a second, different type in C, so later variables of the type have
  // to join this declaration.
  if (cprint_anonymous_tag_base(chain)) {
    open_list_with(s, chain);
  } else {
    put(";");
    decl_new_line();
  }
}

// The unnamed enumeration tags used as the base of a declarator in the list: their bodies are
// written with that declarator's type, so they are not declared on their own.
std::vector<std::uint8_t> enum_bases_of(const std::vector<int32_t>& list) {
  // Indexed by symbol number, with slot 0 unused. Only the first enumeration reached through
  // arrays, functions, pointers and bit-fields is taken, and a typedef ends the search.
  std::vector<std::uint8_t> used(static_cast<std::size_t>(sym_count()) + 1, 0);
  for (int32_t s : list) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class != sym_class_variable && r->symbol_class != sym_class_external_function) continue;
    for (const c_type_node* l = ctype_of_symbol(s, false); l != nullptr; l = l->next) {
      if (l->typedef_symbol != 0) break;
      if (l->kind == ctype_enum) {
        if (valid_symbol(l->tag_or_count) && sym_fetch(l->tag_or_count)->name < 0)
          used[static_cast<std::size_t>(l->tag_or_count)] = 1;
        break;
      }
      if (!chain_link_skippable(l) && l->kind != ctype_bit_field) break;
    }
  }
  return used;
}

// Counts on entry and exit of a function, so an early return cannot leave the depth too high.
struct nesting_guard {
  nesting_guard() { ++st.nesting; }
  ~nesting_guard() { --st.nesting; }
  nesting_guard(const nesting_guard&) = delete;
  nesting_guard& operator=(const nesting_guard&) = delete;
};
bool too_deep() { return st.nesting > nesting_limit; }

// --- The marking pass. ---

void mark_one(int32_t n, cprint_mark_mode mode) {
  // The seen entry is set even if nothing else changes, which is what stops a type that contains a
  // pointer to itself from being walked forever.
  if (!valid_symbol(n)) return;
  if (static_cast<std::size_t>(n) < st.seen.size()) st.seen[static_cast<std::size_t>(n)] = 1;
  symbol_record* r = sym_fetch(n);
  const bool after_parse = n > parse_time_count();
  if (mode == cprint_mark_mode_mark) {
    // Local symbols lose their marks so that this output declares them again. File-scope symbols
    // keep theirs, because their declarations stand for the whole output file.
    if (r->level > 0) r->decl_link &= ~all_printer_marks;
    // A symbol made after the parse is declarable only with this flag, so marking the symbols in
    // use is what brings compiler temporaries into the declarations.
    if (after_parse) r->flags |= flag_generated;
  } else if (after_parse && r->symbol_class != sym_class_external_function) {
    // The other mode takes the flag away again once the symbols are no longer wanted, but leaves
    // it on external functions.
    r->flags &= ~flag_generated;
  }
  sym_put(r);
}

// A number outside the table counts as not seen, which covers symbols created after the table was
// sized.
bool seen(int32_t n) {
  return n >= 1 && static_cast<std::size_t>(n) < st.seen.size() && st.seen[static_cast<std::size_t>(n)] != 0;
}

// Walks types with a work list instead of recursion. Each typedef target and member type is
// queued, and the seen table makes every typedef and tag be expanded once, so "struct node {
// struct node *next; }" ends after one pass.
void mark_type(const c_type_node* start, cprint_mark_mode mode) {
  std::vector<const c_type_node*> work;
  work.push_back(start);
  while (!work.empty()) {
    const c_type_node* chain = work.back();
    work.pop_back();
    for (const c_type_node* l = chain; l != nullptr; l = l->next) {
      if (l->typedef_symbol != 0 && valid_symbol(l->typedef_symbol) && !seen(l->typedef_symbol)) {
        const int32_t td = l->typedef_symbol;
        if (sym_fetch(td)->level > 0)
          mark_one(td, mode);
        else if (static_cast<std::size_t>(td) < st.seen.size())
          st.seen[static_cast<std::size_t>(td)] = 1;
        work.push_back(ctype_of_symbol(td, false));
      }
      if (!is_tag_kind(l->kind)) continue;
      const int32_t tag = l->tag_or_count;
      if (!valid_symbol(tag) || seen(tag)) continue;
      mark_one(tag, mode);
      const symbol_record* t = sym_fetch(tag);
      if (t->symbol_class == sym_class_structure) {
        // Members are linked by next_sym. The guard bounds the walk by the symbol count, so a
        // chain that loops cannot hang it.
        for (int32_t m = t->dims, guard = 0; valid_symbol(m) && guard <= sym_count(); ++guard) {
          mark_one(m, mode);
          work.push_back(ctype_of_symbol(m, false));
          m = sym_fetch(m)->next_sym;
        }
      } else if (t->symbol_class == sym_class_enum_tag) {
        // Enumerators are linked by last_sym, starting from rank, not by next_sym as structure
        // members are.
        for (int32_t m = t->rank, guard = 0; valid_symbol(m) && guard <= sym_count(); ++guard) {
          mark_one(m, mode);
          m = sym_fetch(m)->last_sym;
        }
      }
    }
  }
}

}  // namespace

// --- Deciding. ---

bool cprint_symbol_is_declarable(const symbol_record* r) {
  // Says whether a symbol should get a declaration of its own now. Classes written elsewhere are
  // refused, such as members inside their structure and functions through their header, yet
  // cprint_declare_symbol still writes them when it is called directly.
  if (r == nullptr) return false;
  switch (r->symbol_class) {
    case sym_class_default: return (r->flags & flag_value_is_expression) != 0;
    case sym_class_function:
    case sym_class_main_program:
    case sym_class_constant:
    case sym_class_label:
    case sym_class_dimension_record:
    case sym_class_structure_field: return false;
    default: break;
  }
  // Structure tags are let through without an IR type; other symbols without one have nothing to
  // declare.
  if (r->type == type_none && r->symbol_class != sym_class_structure) return false;
  if (r->number > parse_time_count() && (r->flags & flag_generated) == 0 && !st.force) return false;
  if ((r->decl_link & printed_bit()) != 0 && !forced(r)) return false;
  if ((r->flags & flag_ipa_copy) != 0 || (r->cflags & cflag_string_literal) != 0) return false;
  // A variant structure is written together with the symbol that uses it, in cprint_declaration,
  // so it gets no separate declaration.
  if (r->symbol_class == sym_class_structure && has_variant_bits(r)) return false;
  if (is_host_predefined(r)) return false;
  // A function the source called without declaring it stays undeclared: the host compiler then
  // gives it its own type when it knows the name (malloc returns a pointer); an explicit
  // "int malloc( );" would cut the pointer to an int.
  if (r->symbol_class == sym_class_external_function && (r->cflags & cflag_tag_unnamed) != 0) return false;
  return true;
}

bool cprint_symbol_is_declarable(int32_t symbol) {
  return valid_symbol(symbol) && cprint_symbol_is_declarable(sym_fetch(symbol));
}

bool cprint_symbol_printed(int32_t s) { return valid_symbol(s) && raw_printed(s) && !forced(sym_fetch(s)); }

bool& cprint_force_declarations() { return st.force; }

// --- Declaring. ---

void cprint_declare_symbol(int32_t s, const expression_node* parameters, bool no_initializer, int32_t context,
                           bool declare_tags) {
  if (!valid_symbol(s)) return;
  const nesting_guard guard;
  // The walk below may write this very symbol, which it reports through self_declared. The outer
  // value is saved and put back because nested calls run the same check for their own symbols.
  const int32_t outer_self = st.self_declared;
  st.self_declared = 0;
  if (!too_deep()) cprint_declare_dependencies(s, context, declare_tags);
  const bool written = st.self_declared == s;
  st.self_declared = outer_self;
  // The second test matters as well, since a dependency may lead back here and print the symbol
  // before this point.
  if (!written && !cprint_symbol_printed(s)) cprint_declaration(s, parameters, no_initializer, declare_tags);
}

void cprint_declare_dependencies(int32_t s, int32_t context, bool declare_tags) {
  // The mark is set before the walk, not after it, so two structures that refer to each other do
  // not send the walk round in circles.
  if (!valid_symbol(s) || has_mark(s, cprint_mark_dependencies)) return;
  set_mark(s, cprint_mark_dependencies);
  const symbol_record* r = sym_fetch(s);
  const int32_t symbol_class = r->symbol_class;
  const bool is_typedef = (r->cflags & cflag_typedef) != 0;
  if (symbol_class == sym_class_variable || symbol_class == sym_class_structure_field) {
    const c_type_node* chain = chain_of(s);
    if (chain != nullptr) cprint_declare_type_dependencies(chain, s, is_typedef, context, true, declare_tags);
  } else if (symbol_class == sym_class_structure) {
    std::vector<int32_t> members;
    // The numbers are copied out before any member is handled, so the chain is not being followed
    // while nested calls declare things.
    for (int32_t m = r->dims; valid_symbol(m) && members.size() <= static_cast<std::size_t>(sym_count());
         m = sym_fetch(m)->next_sym)
      members.push_back(m);
    for (int32_t m : members) {
      const c_type_node* chain = chain_of(m);
      if (chain == nullptr) continue;
      if (chain->typedef_symbol != 0 && valid_symbol(chain->typedef_symbol)) {
        // Only the first link of the typedef's chain is adjusted: the tag-only flag is removed
        // when full tags are wanted and set when the name is enough.
        c_type_node* first = ctype_of_symbol(chain->typedef_symbol, false);
        if (first != nullptr) {
          if (declare_tags) {
            if (first->kind != ctype_pointer) first->node_flags &= ~ctype_flag_tag_only;
          } else if (first->kind == ctype_struct || first->kind == ctype_union) {
            first->node_flags |= ctype_flag_tag_only;
          }
        }
      }
      // The context is the structure whose body needs these types. It is passed down unchanged so
      // that a member leading back to it does not try to declare it inside its own dependencies.
      cprint_declare_type_dependencies(chain, m, false, context != 0 ? context : s, true, declare_tags);
    }
  } else if (symbol_class == sym_class_external_function) {
    const c_type_node* chain = chain_of(s);
    // Only a prototype has parameter types that must exist first; an old-style function depends on
    // nothing here.
    if (chain != nullptr && chain->kind == ctype_function && (chain->node_flags & ctype_flag_prototype) != 0) {
      for (const c_type_node* p = chain->params; p != nullptr; p = p->next)
        if (p->parameter_type != nullptr)
          cprint_declare_type_dependencies(p->parameter_type, s, false, s, true, declare_tags);
    }
  }
}

// Follows one type chain from the declarator to its base. While tags is true the base needs its
// full body. After a pointer link, when through_pointer is set, the tag name is enough, so "struct
// s *p" does not pull in the body of s.
void cprint_declare_type_dependencies(const c_type_node* chain, int32_t s, bool s_is_typedef, int32_t context,
                                      bool through_pointer, bool declare_tags) {
  bool tags = declare_tags;
  bool through = declare_tags;
  for (const c_type_node* l = chain; l != nullptr; l = l->next) {
    if (l->typedef_symbol != 0) {
      const int32_t td = l->typedef_symbol;
      // A typedef ends the walk, because declaring it takes care of what lies behind it.
      if (!valid_symbol(td)) return;
      if (cprint_symbol_printed(td)) {
        // The typedef may be out while its structure is still incomplete. After "typedef struct s
        // T;" a variable "T x;" needs the body of s, so the tag is declared here; "T *p;" does
        // not, as the pointer link has cleared the switch.
        if (through) {
          const c_type_node* tc = ctype_of_symbol(td, false);
          if (tc != nullptr && (tc->kind == ctype_struct || tc->kind == ctype_union) &&
              valid_symbol(tc->tag_or_count) && !cprint_symbol_printed(tc->tag_or_count) &&
              cprint_symbol_is_declarable(tc->tag_or_count))
            cprint_declare_symbol(tc->tag_or_count, nullptr, false, context, tags);
        }
      } else if (cprint_symbol_is_declarable(td)) {
        cprint_declare_symbol(td, nullptr, false, context, tags);
      }
      return;
    }
    switch (l->kind) {
      case ctype_function:
        if ((l->node_flags & ctype_flag_handle) != 0) {
          // Parameter types of a function with a prototype record are walked too, using the
          // switches reached so far in the chain.
          const c_prototype_record* record = cproto_of_function_node(l);
          const prototype_param_node* cursor = nullptr;
          const char* name = nullptr;
          int32_t length = 0;
          c_type_node* type = nullptr;
          while (record != nullptr && cproto_next_param(name, length, type, record, cursor))
            if (type != nullptr) cprint_declare_type_dependencies(type, s, false, context, through_pointer, tags);
        }
        break;
      case ctype_struct:
      case ctype_union: {
        const int32_t tag = l->tag_or_count;
        if (!valid_symbol(tag)) break;
        if (!tags) {
          const_cast<c_type_node*>(l)->node_flags |= ctype_flag_tag_only;
          // Among parameter declarations only the parameters may stand: a tag first named there
          // (struct rule *rulep) is declared by its use.
          if (cprint_symbol_is_declarable(tag) && sym_fetch(tag)->level == 1 && !st.parameter_mode)
            cprint_declare_symbol(tag, nullptr, false, context, tags);
        } else {
          // The typedef goes out before the body, because the body may use it. For "typedef struct
          // s T; struct s { T *next; };" T is written here, then s is declared below, and
          // self_declared tells cprint_declare_symbol not to write T again.
          if (s_is_typedef && (l->node_flags & ctype_flag_tag_only) != 0 && !cprint_symbol_printed(s) &&
              st.self_declared != s) {
            cprint_declaration(s, nullptr, false, true);
            st.self_declared = s;
          }
          if (cprint_symbol_is_declarable(tag) && tag != context)
            cprint_declare_symbol(tag, nullptr, false, context, tags);
        }
        break;
      }
      case ctype_enum: {
        // An unnamed enumeration's body is written with the declarator's type.
        const int32_t tag = l->tag_or_count;
        if (valid_symbol(tag) && has_name(tag) && cprint_symbol_is_declarable(tag))
          cprint_declare_symbol(tag, nullptr, false, context, tags);
        break;
      }
      case ctype_pointer:
        // A pointer needs only the tag's name, so the links after it are treated as name-only.
        if (through_pointer) tags = through = false;
        break;
      default: break;
    }
  }
}

// Declares the symbols that an initializer refers to, such as b in "int *a = &b;", before the
// declaration that uses them. It must run before any text of that declaration is written.
void cprint_declare_initializer_symbols(int32_t s) {
  if (!valid_symbol(s)) return;
  set_mark(s, cprint_mark_in_progress);
  const symbol_record* r = sym_fetch(s);
  const int32_t level = r->level;
  std::vector<int32_t> refs;
  // References are gathered first and declared afterwards, so the expression tree is not being
  // walked while nested declarations run.
  walk_expression(initializer_of(r), [&](const expression_node* e) {
    if (is_reference(e)) refs.push_back(e->right_value());
    return true;
  });
  for (int32_t t : refs) {
    if (t == s || !valid_symbol(t)) continue;
    const symbol_record* rt = sym_fetch(t);
    // Symbols of other levels are left to their own scope, and one that was already declared
    // without its initializer needs nothing more here.
    if (rt->level != level || !cprint_symbol_is_declarable(rt) ||
        (rt->decl_link & cprint_mark_no_initializer) != 0)
      continue;
    const expression_node* its_initializer = initializer_of(rt);
    // Breaks a cycle at file scope. With a = {&b} and b = {&a}, declaring a finds that b mentions
    // a, which is in progress, so b is first declared without its initializer. Its full
    // declaration follows later.
    bool without = rt->level == 0 && its_initializer != nullptr && cprint_expr_mentions_pending(its_initializer);
    if (too_deep()) {
      if (rt->level != 0) continue;  // it follows in scope order
      without = true;
    }
    cprint_declare_symbol(t, nullptr, without, 0, true);
  }
  clear_mark(s, cprint_mark_in_progress);
}

// Writes one symbol, choosing the form by class, with no test of whether it was already printed;
// callers check that. It may first write other symbols, since an initializer's references are
// declared before the symbol's own text.
void cprint_declaration(int32_t s, const expression_node* parameters, bool no_initializer, bool declare_tags) {
  if (!valid_symbol(s)) return;
  const nesting_guard guard;
  const symbol_record* r = sym_fetch(s);
  const bool text_symbol = r->symbol_class == sym_class_default && (r->flags & flag_value_is_expression) != 0;

  // 1. The initializer.
  const expression_node* initializer = nullptr;
  if (no_initializer) {
    // The printed mark is deliberately not set here, so the full declaration with the initializer
    // still follows.
    set_mark(s, cprint_mark_no_initializer);
  } else {
    if (!text_symbol) {
      if (initializer_of(r) != nullptr) cprint_declare_initializer_symbols(s);
      // Set after the initializer's symbols are declared but before this symbol's own text, so
      // references met from here on take it as done.
      set_mark(s, printed_bit());
      clear_mark(s, cprint_mark_no_initializer);
    }
    r = sym_fetch(s);
    initializer = initializer_of(r);
  }
  // The final form is recorded only for a full declaration; one without its initializer is about
  // to be followed by another anyway.
  if (!text_symbol && !no_initializer && r->symbol_class != sym_class_default)
    note_printed_state(s, initializer != nullptr);
  r = sym_fetch(s);

  // 2. Text symbols.
  if (r->symbol_class == sym_class_default) {
    if (text_symbol) declare_text_symbol(r);
    return;
  }
  // 3., 4. Structures and enumerations.
  if (r->symbol_class == sym_class_structure) {
    declare_structure(s);
    return;
  }
  if (r->symbol_class == sym_class_enum_tag) {
    declare_enumeration(s);
    return;
  }
  c_type_node* chain = chain_of(s);
  // 5. A symbol of a variant type.
  if (has_variant_bits(r)) {
    // The first structure or union in the chain is written with its body, and declare_structure
    // leaves out its semicolon for a variant, so the name and semicolon below finish the same
    // declaration.
    for (const c_type_node* l = chain; l != nullptr; l = l->next) {
      if (l->kind == ctype_struct || l->kind == ctype_union) {
        if (valid_symbol(l->tag_or_count)) cprint_declaration(l->tag_or_count, nullptr, false, true);
        break;
      }
    }
    cprint_symbol_name(s);
    put(";");
    decl_new_line();
    return;
  }
  // 6. No C type.
  if (chain == nullptr) {
    cprint_end_declaration_list();
    cprint_symbol_line_directive(s);
    cprint_symbol_name(s);
    decl_new_line();
    return;
  }
  // 7. A function header.
  if (parameters != nullptr || r->symbol_class == sym_class_function || r->symbol_class == sym_class_main_program) {
    // A parameter list makes this a header whatever the class is, and a function or main program
    // takes this path even without parameters.
    declare_function_header(s, chain, parameters);
    return;
  }
  // 8. Any other symbol.
  declare_other(s, chain, initializer, declare_tags);
}

// --- Scopes and lists. ---

void cprint_declare_scope_symbols(int32_t first) {
  // Symbols up to this number existed before the current unit, so they may already be in the
  // output file.
  const int32_t begin = unit_begin_count();
  std::vector<std::uint8_t> met(static_cast<std::size_t>(sym_count()) + 1, 0);
  std::vector<int32_t> list;
  for (int32_t n = first; valid_symbol(n);) {
    if (met[static_cast<std::size_t>(n)] != 0) break;  // a chain that turns back on itself ends here
    met[static_cast<std::size_t>(n)] = 1;
    const symbol_record* r = sym_fetch(n);
    const int32_t next = r->scope_next;
    if (r->symbol_class != sym_class_dimension_record) {
      // An older symbol that is already printed ends the walk, as the rest of the chain was
      // handled by an earlier unit. One that still awaits completion does not, because older
      // symbols behind it may need work.
      if (n <= begin && raw_printed(n) && (r->decl_link & cprint_mark_awaits_completion) == 0) break;
      list.push_back(n);
    }
    n = next;
  }
  // The chain is followed from its head, so the list is turned round to declare the symbols at its
  // far end first.
  std::reverse(list.begin(), list.end());
  bool unnamed_enums = false;
  for (int32_t s : list) {
    const symbol_record* r = sym_fetch(s);
    unnamed_enums = unnamed_enums || (r->symbol_class == sym_class_enum_tag && r->name < 0);
  }
  // The table costs a walk over the types of the whole list, so it is built only if an unnamed
  // enumeration is present.
  const std::vector<std::uint8_t> enum_bases = unnamed_enums ? enum_bases_of(list) : std::vector<std::uint8_t>();
  for (int32_t s : list) {
    if (!valid_symbol(s)) continue;
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_enum_tag && r->name < 0 && static_cast<std::size_t>(s) < enum_bases.size() &&
        enum_bases[static_cast<std::size_t>(s)] != 0)
      continue;
    // Tested here and not when the list was built, because declaring an earlier symbol may have
    // printed this one as a dependency.
    if (cprint_symbol_is_declarable(r) && !cprint_symbol_printed(s))
      cprint_declare_symbol(s, nullptr, false, 0, true);
  }
}

void cprint_declare_scope(const scope_record* scope) {
  // A null scope declares nothing, but the open list is still ended.
  if (scope != nullptr) cprint_declare_scope_symbols(scope->chain_head);
  cprint_end_declaration_list();
}

void cprint_declare_file_scope() {
  // Must come before the scope walk, which skips symbols that still have their printed mark.
  const std::vector<int32_t> reopened = reopen_completed();
  cprint_declare_scope(outermost_scope());
  // The scope walk can stop at an older printed symbol before it reaches a reopened one, so those
  // left over are declared here.
  for (int32_t s : reopened) {
    if (valid_symbol(s) && cprint_symbol_is_declarable(s) && !cprint_symbol_printed(s))
      cprint_declare_symbol(s, nullptr, false, 0, true);
  }
  cprint_end_declaration_list();
}

void cprint_declare_list_symbols(const expression_node* list) {
  st.parameter_mode = true;
  for (const expression_node* cell = list; cell != nullptr && cell->type_of_operation == op_list;
       cell = cell->right.is_set() ? cell->right_node() : nullptr) {
    if (!cell->left.is_set()) break;
    const expression_node* item = cell->left_node();
    // Items that are not symbol references are passed over, whereas a cell without an item ends
    // the list.
    if (!is_reference(item)) continue;
    const int32_t s = item->right_value();
    if (cprint_symbol_is_declarable(s)) cprint_declare_symbol(s, nullptr, false, 0, true);
  }
  // The list is ended while parameter mode is still on, so no declarator stays open into the
  // routine body.
  cprint_end_declaration_list();
  st.parameter_mode = false;
}

void cprint_end_declaration_list() {
  // Harmless when no list is open, so any writer can call it before starting something new.
  if (!st.list_open) return;
  st.list_open = false;
  st.list_base = nullptr;
  put(";");
  decl_new_line();
}

void cprint_decl_new_line() {
  // Flushing comes first because the new line replaces the contents of the current one.
  cprint_flush_line();
  cprint_new_line(cs(" "), true);
}

// --- Names, bodies, storage classes, initializers, packing, line directives. ---

void cprint_symbol_name(int32_t s) {
  // An unnamed tag has no name to write, so its body is written in place; other unnamed symbols
  // write nothing.
  if (!valid_symbol(s)) return;
  const symbol_record* r = sym_fetch(s);
  if (r->name >= 0) {
    const std::string name = name_of(s);
    put(name.data(), static_cast<int32_t>(name.size()));
  } else if (r->symbol_class == sym_class_structure) {
    cprint_struct_body(s);
  } else if (r->symbol_class == sym_class_enum_tag) {
    cprint_enum_body(s);
  }
}

void cprint_struct_body(int32_t s) {
  if (!valid_symbol(s)) return;
  // Without members nothing is written, not even braces, which leaves the declaration incomplete.
  if (sym_fetch(s)->dims == 0) return;
  put("{ ");
  ++cprint_indent_level();
  decl_new_line();
  // Marked before the members are written, so a member that points back to this structure uses its
  // name and does not start the body again.
  set_mark(s, printed_bit());
  std::vector<int32_t> members;
  for (int32_t m = sym_fetch(s)->dims; valid_symbol(m) && members.size() <= static_cast<std::size_t>(sym_count());
       m = sym_fetch(m)->next_sym) {
    members.push_back(m);
    // The walk ends at the structure's recorded last member, even if that member's link goes on;
    // the size test in the loop bounds a damaged chain.
    if (m == sym_fetch(s)->last_sym) break;
  }
  for (int32_t m : members) {
    // An anonymous structure or union member (struct { int x; union { int b; }; }) is written as
    // it was, its body in place: a member naming its tag would declare nothing.
    const c_type_node* chain = ctype_of_symbol(m, false);
    if (sym_fetch(m)->name < 0 && chain != nullptr && chain->typedef_symbol == 0 && is_tag_kind(chain->kind) &&
        valid_symbol(chain->tag_or_count) && chain->tag_or_count != s) {
      cprint_end_declaration_list();
      cprint_symbol_line_directive(m);
      put(chain->kind == ctype_struct ? "struct " : "union ");
      // The members are written again even where the tag's own definition wrote them.
      const bool was_forced = st.force;
      // The old value is restored, not simply cleared, since the caller may itself be forcing
      // declarations.
      st.force = true;
      cprint_struct_body(chain->tag_or_count);
      st.force = was_forced;
      put(";");
      decl_new_line();
      continue;
    }
    // Each member is declared like any symbol, with its own dependencies and line directive.
    // Members that are already marked printed are left out unless forcing is on.
    cprint_declare_symbol(m, nullptr, false, 0, true);
  }
  // Members of an unnamed type may have left a list open, and its semicolon has to come before the
  // closing brace.
  cprint_end_declaration_list();
  --cprint_indent_level();
  put("} ");
}

void cprint_enum_body(int32_t s) {
  if (!valid_symbol(s)) return;
  put(" { ");
  ++cprint_indent_level();
  set_mark(s, printed_bit());
  // The value C would give the next enumerator, so only differing values are written. For 0, 5, 6
  // the output is "A, B = 5, C": A matches 0, B differs from 1, and C matches 6. The 64-bit type
  // leaves room for one more than the largest 32-bit value.
  int64_t expected = 0;
  bool first = true;
  for (int32_t e = sym_fetch(s)->rank, guard = 0; valid_symbol(e) && guard <= sym_count(); ++guard) {
    const symbol_record* r = sym_fetch(e);
    if (!first) put(", ");
    first = false;
    cprint_symbol_name(e);
    if ((r->flags & flag_value_known) != 0) {
      if (static_cast<int64_t>(r->value) != expected) {
        put(" = ");
        cprint_append_integer(r->value);
      }
      expected = static_cast<int64_t>(r->value) + 1;
    } else if (r->value_expr != nullptr) {
      put(" = ");
      cprint_expression(r->value_expr);
      expected = INT64_MIN;  // the next integer value is written whatever it is
    }
    const int32_t next = sym_fetch(e)->last_sym;
    // dims holds the last enumerator of the tag, so the walk ends there even if the link goes on.
    if (e == sym_fetch(s)->dims) break;
    e = next;
  }
  --cprint_indent_level();
  put(" }");
}

// Writes the words in front of the type, each with a trailing blank. A typedef takes precedence
// over the storage classes, and without the extern flag static is tried before auto and register.
void cprint_storage_class(int32_t s, bool has_initializer) {
  if (!valid_symbol(s)) return;
  const symbol_record* r = sym_fetch(s);
  const bool vax = switch_block.vax_extensions != 0;
  if (vax) {
    if ((r->flags2 & flags2_noshare) != 0) put("noshare ");
    if ((r->flags2 & flags2_readonly) != 0) put("readonly ");
    if ((r->flags2 & flags2_align) != 0) align_words(chain_of(s));
    r = sym_fetch(s);
  }
  if ((r->cflags & cflag_typedef) != 0) {
    put("typedef ");
  } else if ((r->cflags & cflag_extern) == 0) {
    if ((r->cflags & cflag_static) != 0) {
      // C allows no "static" on a parameter declaration.
      if (!st.parameter_mode) put("static ");
    } else if ((r->flags & flag_auto) != 0) {
      put("auto ");
    } else if ((r->cflags & cflag_register) != 0) {
      put("register ");
    }
  } else if (!vax) {
    // With an initializer the declaration is a definition, so "extern int x = 1;" is written as
    // "int x = 1;", which means the same at file scope.
    if (!has_initializer) put("extern ");
  } else if ((r->flags2 & flags2_globaldef) != 0) {
    put("globaldef ");
    // The program section, when the type chain has one, follows the keyword in braces.
    const int32_t psect = cdecl_psect_of_chain(chain_of(s));
    if (valid_symbol(psect)) {
      put("{ ");
      cprint_symbol_name(psect);
      put(" } ");
    }
  } else if ((r->flags2 & flags2_globalref) != 0) {
    put("globalref ");
  } else if ((r->flags2 & flags2_globalvalue) != 0) {
    put("globalvalue ");
  } else if (!has_initializer) {
    put("extern ");
  }
}

void cprint_initializer(const expression_node* initializer) {
  if (initializer == nullptr) return;
  if (initializer->type_of_operation != op_list) {
    cprint_expression(initializer);
    return;
  }
  // One frame per open list: the next cell to write and the elements on the current line.
  struct frame {
    const expression_node* cell;
    int32_t count;
    bool first;
  };
  std::vector<frame> stack;
  put("{ ");
  ++cprint_indent_level();
  stack.push_back({initializer, 0, true});
  while (!stack.empty()) {
    // This reference is invalid after the push_back further down, so the cell, count and first
    // flag of the outer list must be updated before the nested list is pushed.
    frame& f = stack.back();
    const expression_node* cell = f.cell;
    if (cell == nullptr || cell->type_of_operation != op_list || !cell->left.is_set()) {
      // The list ends (a trailing non-list word is its last element).
      if (cell != nullptr && cell->type_of_operation != op_list) {
        if (!f.first) put(", ");
        if (f.count >= initializer_elements_per_line) decl_new_line();
        cprint_expression(cell);
      }
      // Closes this list only; the outer frame already points to its next cell, so the loop
      // carries on there.
      put(" }");
      --cprint_indent_level();
      stack.pop_back();
      continue;
    }
    const expression_node* item = cell->left_node();
    f.cell = cell->right.is_set() ? cell->right_node() : nullptr;
    if (!f.first) put(", ");
    f.first = false;
    const bool nested = item != nullptr && item->type_of_operation == op_list;
    // A nested list starts on a new line, as does the element after a full one: 40 plain values
    // come out as lines of 16, 16 and 8. The comma is written before the break, so it ends the old
    // line.
    if (nested || f.count >= initializer_elements_per_line) {
      decl_new_line();
      f.count = 0;
    }
    ++f.count;
    if (nested) {
      put("{ ");
      ++cprint_indent_level();
      stack.push_back({item, 0, true});
    } else {
      cprint_expression(item);
    }
  }
}

void cprint_pack_pragma(int32_t s) {
  if (!valid_symbol(s)) return;
  const int32_t value = packing_value_of(s);
  if (value == st.last_packing) return;
  const int32_t length = cprint_line_length();
  if (st.list_open) cprint_break_line();
  cprint_set_line_length(0);
  put("#pragma pack( ");
  cprint_append_integer(value);
  put(" )");
  decl_new_line();
  cprint_set_line_length(length);
  st.last_packing = value;
}

// Keeps the output's line numbering in step with the source by writing nothing, an empty line, or
// a directive. It changes the line count and last file name, so it has to be called just before
// the declaration's first text.
void cprint_symbol_line_directive(int32_t s) {
  if (switch_block.cmpoptions_i == 0 || !valid_symbol(s)) return;
  const int32_t physical = symbol_decl_line(s);
  // A negative line means that the symbol has no place in the source, so the numbering is left as
  // it is.
  if (physical < 0) return;
  char name[srcline_name_field_length];
  int32_t source_line = 0;
  int32_t length = 0;
  srcline_lookup(physical, source_line, name, srcline_name_field_length, length);
  length = std::clamp(length, int32_t{0}, srcline_name_field_length);
  cprint_set_source_line(source_line);
  const int32_t count = cprint_output_line_count();
  if (same_file_name(name, length) && static_cast<int64_t>(source_line) == static_cast<int64_t>(count) + 1) {
    // In step.
  } else if (same_file_name(name, length) && static_cast<int64_t>(source_line) == static_cast<int64_t>(count) + 2) {
    if (st.list_open) {
      const int32_t held = cprint_line_length();
      cprint_flush_line();
      cprint_new_line(cs(" "), true);
      cprint_set_line_length(held);
    } else {
      put("  ");
      decl_new_line();
    }
  } else {
    if (st.list_open) cprint_break_line();
    write_directive_line(source_line, name, length);
  }
  cprint_output_line_count() = source_line - 1;
  cprint_set_last_file_name(cs(name, length));
}

// A symbol joins only if its storage bits equal those of the first declarator and the types match
// once leading arrays, functions and pointers are passed. So a and *b[2] of one unnamed structure
// join, while a static and an automatic variable do not.
bool cprint_joins_declaration_list(int32_t s) {
  if (!st.list_open || !valid_symbol(s)) return false;
  const symbol_record* r = sym_fetch(s);
  if ((r->flags & flag_auto) != st.list_auto) return false;
  if ((r->cflags & (cflag_extern | cflag_typedef | cflag_static | cflag_register)) != st.list_storage) return false;
  const c_type_node* a = skip_leading(ctype_of_symbol(s, false));
  const c_type_node* b = skip_leading(st.list_base);
  while (a != nullptr && b != nullptr) {
    // Beyond the declarator's own part the qualifiers must match too, because joined_prefix leaves
    // them out and relies on the first declarator's words.
    if (a->kind != b->kind || a->qualifiers != b->qualifiers || a->typedef_symbol != 0 || b->typedef_symbol != 0)
      return false;
    if (is_tag_kind(a->kind) && a->tag_or_count != b->tag_or_count) return false;
    a = a->next;
    b = b->next;
  }
  // Both chains must end together; a longer one describes a different type.
  return a == nullptr && b == nullptr;
}

// Looks for the first tag behind the declarator's own links and tells whether it is unnamed. A
// typedef gives false, since its name can be repeated in separate declarations.
bool cprint_anonymous_tag_base(const c_type_node* chain) {
  for (const c_type_node* l = chain; l != nullptr; l = l->next) {
    if (l->typedef_symbol != 0) return false;
    if (is_tag_kind(l->kind)) return valid_symbol(l->tag_or_count) && sym_fetch(l->tag_or_count)->name < 0;
    if (!chain_link_skippable(l) && l->kind != ctype_bit_field) return false;
  }
  return false;
}

// Tells whether an expression refers to a symbol whose initializer is being prepared right now,
// which is how a cycle between initializers is noticed.
bool cprint_expr_mentions_pending(const expression_node* expression) {
  bool found = false;
  walk_expression(expression, [&](const expression_node* e) {
    if (is_reference(e) && valid_symbol(e->right_value()) && has_mark(e->right_value(), cprint_mark_in_progress))
      found = true;
    return !found;
  });
  return found;
}

bool cprint_expr_has_hidden_annotation(const expression_node* expression) {
  bool found = false;
  walk_expression(expression, [&](const expression_node* e) {
    if (e->type_of_operation == op_clause) {
      const int32_t code = e->left.value();
      if (code == dcode_no_side_effects || code == 890) found = true;
    }
    return !found;
  });
  return found;
}

void cprint_mark_referenced_symbols(const expression_node* expression, cprint_mark_mode mode) {
  const bool outermost = st.marking_depth == 0;
  // Sized once for the symbols that exist now, with one extra slot because numbering starts at 1.
  if (outermost) st.seen.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
  ++st.marking_depth;
  walk_expression(expression, [&](const expression_node* e) {
    if (is_reference(e)) {
      const int32_t n = e->right_value();
      if (valid_symbol(n) && !seen(n)) {
        mark_one(n, mode);
        mark_type(ctype_of_symbol(n, false), mode);
      }
    }
    return true;
  });
  --st.marking_depth;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  if (outermost) std::vector<std::uint8_t>().swap(st.seen);
}

void cprint_forward_tag(int32_t s) {
  if (!valid_symbol(s)) return;
  // Tests two marks at once: either a printed tag or an earlier forward declaration makes this one
  // needless. An unnamed tag has nothing to declare ahead.
  if (has_mark(s, printed_bit() | cprint_mark_forward) || !has_name(s)) return;
  set_mark(s, cprint_mark_forward);
  cprint_end_declaration_list();
  cprint_symbol_line_directive(s);
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class == sym_class_structure)
    structure_keyword(r, false);
  else
    put("struct ");
  const std::string name = name_of(s);
  put(name.data(), static_cast<int32_t>(name.size()));
  put(" ;");
  decl_new_line();
}

void unit_seek_column(int32_t unit, int32_t column) {
  unit_record* u = unit_find(unit);
  if (u == nullptr || unit < 1) return;
  if ((u->flags & UNIT_LINE_LOADED) == 0) unit_read_line(unit);
  // Columns count from 1 and positions from 0, and the position is held at the end of the line. On
  // a 10-character line, column 15 gives position 10 and sets the end-of-line flag below; a column
  // of zero or less leaves the position unchanged.
  if (column > 0) u->position = std::min(column - 1, std::max(u->line_length, int32_t{0}));
  if (static_cast<int64_t>(column) - 1 > u->line_length) u->flags |= UNIT_EOLN;
}

// --- Life. ---

void cprint_decl_module_init() {
  // Leaves the waiting list in fst alone, since it must last from unit to unit for the whole
  // output file.
  st.list_open = false;
  st.list_base = nullptr;
  st.list_auto = 0;
  st.list_storage = 0;
  st.last_packing = 0;
  std::vector<std::uint8_t>().swap(st.seen);
  st.marking_depth = 0;
  st.nesting = 0;
  st.parameter_mode = false;
  st.force = false;
  st.initialised = true;
}

bool cprint_decl_initialised() { return st.initialised; }
void cprint_decl_set_initialised(bool value) { st.initialised = value; }

void cprint_decl_module_reset() {
  // Also empties the waiting list, unlike the initialiser, but does not touch the marks stored in
  // the symbols.
  st = decl_state{};
  fst = file_state{};
}

}  // namespace lor
