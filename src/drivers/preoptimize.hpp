// Pre-optimization of C sources (lorc only): the compiler's preprocessor writes the "LPREP_" file,
// which is copied line by line into the "LPREO_" file, the kernel's input, with the compiler-specific
// keywords that the kernel's grammar lacks turned into text of exactly the same length.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "drivers/driver_options.hpp"
#include "drivers/driver_steps.hpp"

namespace lor {

// The preprocess command: compiler, preprocess switch, source, compiler arguments (with the
// dependency file and target of drv_dependency_arguments), and the
// "LPREP_" file as its standard output (printed as " > " and the name).
driver_command drv_preprocess_command(const std::string& source, const driver_options& options,
                                      const tool_settings& tools);

// Rewrites one line in place; its length never changes. First the host compiler's keywords that
// survive preprocessing, matched as whole identifiers outside literals (with restrict_keyword,
// the C99 dialects' `restrict` too, which becomes a comment: the kernel loses a promise it does
// not use); then the keyword table ("__cdecl", "_cdecl", "__stdcall", "__declspec(dllimport)",
// "__inline"), plain substrings.
void drv_preoptimize_line(std::string& line, bool restrict_keyword = false);

// What the host compiler's dialect means for the pre-optimization: whether `restrict` is a
// keyword (C99 and later, the host's default gnu17) and whether an extern inline definition is
// inline-only without the gnu_inline attribute (the C90 dialects, or -fgnu89-inline).
struct c_dialect {
  bool c99 = true;
  bool gnu89_inline = false;
};
// The dialect of the compiler arguments: their last -std= (or -ansi), and -f[no-]gnu89-inline.
c_dialect drv_c_dialect(const std::vector<std::string>& arguments);

// Copies from into to, a line at a time, whatever the line's length; a CR before the line end is
// dropped and every line ends with LF. Returns false with error set when a file cannot be read or
// written. verbose_line, when not empty, is printed once both files are open. The note (the
// given one, then the typedefs of drv_float_type_note, then a "#pragma redefine_extname NAME
// SYMBOL" for each asm label on a file-scope declaration, which becomes a comment of its length;
// the bodies of inline-only definitions, which the host compiler never emits, are blanked to
// leave declarations),
// when not empty, stands on lines of its own after the first line when that is a line marker,
// which is written again after it (the source's lines keep their numbers), else before the first
// line.
bool drv_copy_preoptimized(const std::string& from, const std::string& to, const std::string& verbose_line,
                           std::string& error, const std::string& given_note = "", const c_dialect& dialect = {});

// The routines that the text's file-scope declarations mark noinline (an attribute list holding
// noinline or __noinline__): every routine a marked declaration declares, in order, each once.
// The preprocessing for the kernel drops attributes; the scan reads the host compiler's own.
std::vector<std::string> drv_noinline_routines(const std::string& text);
// The kernel's note of them, "/*@noinline a b */" (the scanner's cscan_noinline_comment); empty
// for none.
std::string drv_noinline_note(const std::vector<std::string>& routines);

// The pre-optimization turns attributes into comments. The first attribute of the text (a whole
// preprocessed source) whose loss changes the layout or the meaning of the program, as it is
// written there ("packed", "__aligned__"); empty when there is none. Attributes are searched as
// whole identifiers outside literals and comments, and a group may span lines.
std::string drv_layout_attribute(const std::string& text);

// The kernel has no complex types, and the pre-optimization turns _Complex into a comment (for the
// declarations of the host's headers). The first use of complex arithmetic in the text, as it is
// written there: the keyword _Complex, __complex__ or _Imaginary, or an imaginary constant
// ("1.0iF", which complex.h's I expands to); empty when there is none. Searched outside literals
// and comments.
std::string drv_complex_use(const std::string& text);
// The names that the headers' text declares at file scope with a complex type, sorted: routines
// that take or return one (the name before a declarator's parameter list), typedefs, variables and
// structure tags (the last name of a declarator). The pre-optimization's comment in place of
// _Complex gives them another type, so a use of one in the user's lines is complex arithmetic too.
std::vector<std::string> drv_complex_declared_names(const std::string& headers);
// The first of those names, or __builtin_complex (CMPLX), that the text uses; empty for none.
std::string drv_complex_name_use(const std::string& text, const std::vector<std::string>& names);
// "Warning: complex arithmetic (<use>) in <source> is not taken by the kernel; compiled without
// optimization": the line on standard error for such a source, compiled without the kernel.
std::string drv_complex_use_warning(const std::string& source, const std::string& use);

// The kernel has no GNU statement expressions (which glibc's macros expand to under __OPTIMIZE__,
// tolower for one): the first "({" in the text, as written there, outside literals and comments;
// empty when there is none.
std::string drv_statement_expression_use(const std::string& text);
// "Warning: a GNU statement expression in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_statement_expression_warning(const std::string& source);

// The kernel has no flexible array members (glibc's __flexarr is [] under __GNUC__, in
// <sys/socket.h>'s struct cmsghdr): the first member "name []" of a structure or union in the
// text, as written there; empty when there is none.
std::string drv_flexible_array_use(const std::string& text);
// "Warning: a flexible array member (<use>) in <source> is not taken by the kernel; compiled
// without optimization".
std::string drv_flexible_array_warning(const std::string& source, const std::string& use);

// A program's own OpenMP or OpenACC directives make statements run in threads that the kernel does
// not see: its forms of the code (declarations of a loop body moved to the routine, where a thread
// no longer has its own copy, compound statements opened into their parent, temporaries) would
// share what each thread had alone. The first "#pragma omp" or "#pragma acc" line of the text,
// trimmed; empty when there is none.
std::string drv_thread_directive_use(const std::string& text);
// "Warning: the directive <use> in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_thread_directive_warning(const std::string& source, const std::string& use);
// gcc's option pragmas (`#pragma GCC optimize`, `target`, `push_options`, `pop_options`,
// `reset_options`) change the predefined macros (__FAST_MATH__, __AVX2__ ...) for the lines after
// them when gcc compiles, but not in its separate preprocessing, which the kernel reads: the kernel
// would take the other branch of an #ifdef on one. The first such line of the text, trimmed
// (with the warning above); empty when there is none.
std::string drv_option_directive_use(const std::string& text);
// The preprocessing for the kernel turns a source of another input charset (-finput-charset=)
// into UTF-8, which the compile of the kernel's output, under the same option, would convert
// again: the last such option of the arguments (not UTF-8) when the kernel's text holds a byte
// beyond ASCII; empty otherwise.
std::string drv_charset_option_use(const std::vector<std::string>& arguments, const std::string& text);
// "Warning: the option <option> for <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_charset_option_warning(const std::string& source, const std::string& option);

// The kernel has no _Bool (a type whose conversions give 0 or 1): "_Bool" when the text uses it
// (<stdbool.h>'s bool expands to it), outside literals and comments; empty when it does not.
std::string drv_bool_use(const std::string& text);
// "Warning: the type _Bool in <source> is not taken by the kernel; compiled without optimization".
std::string drv_bool_use_warning(const std::string& source);

// __func__, __FUNCTION__ and __PRETTY_FUNCTION__ in the body of a routine that the text's
// file-scope definition names become `__lor_func` (blank-padded to the word's length where
// shorter), declared after the body's '{' as C declares __func__ there: `static const char
// __lor_func[] = "name";`, an array of its own (no string literal, which may share its storage
// with another). Returns a use it leaves (one outside a routine the walk can name: file scope, an
// old-style definition), or "".
inline constexpr std::string_view function_name_array = "__lor_func";
std::string drv_function_name_arrays(std::string& text);
// glibc's assert under GNU C, `((void) sizeof ((E) ? 1 : 0), __extension__ ({ if (E) ; else
// __assert_fail (A); }))`, becomes the form it has in strict C, `((void) sizeof ((E) ? 1 : 0),
// ((E) ? (void) 0 : __assert_fail (A)))`: the statement expression, which the kernel has not,
// goes; the lines stay as they are but for the edited pieces.
void drv_assert_statements_as_conditionals(std::string& text);

// The kernel has no 128-bit floating type: the first "_Float128" or "__float128" in the text,
// outside literals and comments; empty when there is none.
std::string drv_float128_use(const std::string& text);
// "Warning: the 128-bit floating type (<use>) in <source> is not taken by the kernel; compiled
// without optimization".
std::string drv_float128_use_warning(const std::string& source, const std::string& use);
// The kernel has no 128-bit integer type: the first "__int128", "__int128_t" or "__uint128_t" in
// the user's own lines, else the first "__int128" keyword in the whole text (a header's inline
// routine that computes with it); empty when there is none. The headers' typedef names alone, in
// structures, are renamed (drv_float_type_note).
std::string drv_int128_use(const std::string& user, const std::string& text);
// "Warning: the 128-bit integer type (<use>) in <source> is not taken by the kernel; compiled
// without optimization".
std::string drv_int128_use_warning(const std::string& source, const std::string& use);
// Inline assembly with operands (asm, __asm__ or __asm, then a group with a ':' at its own level)
// or with a qualifier (volatile, inline, goto), which the kernel does not take: the keyword of the
// first; empty when there is none. Asm labels and plain asm ("nop") pass.
std::string drv_asm_operands_use(const std::string& text);
// "Warning: inline assembly with operands or qualifiers in <source> is not taken by the kernel;
// compiled without optimization".
std::string drv_asm_operands_warning(const std::string& source);
// The kernel has no predefined identifier for the routine's name: the first "__func__",
// "__FUNCTION__" or "__PRETTY_FUNCTION__" in the text (glibc's assert names the routine so under
// gcc), outside literals and comments; empty when there is none.
std::string drv_function_name_use(const std::string& text);
// "Warning: the predefined identifier <use> in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_function_name_use_warning(const std::string& source, const std::string& use);
// The builtins whose meaning belongs to the routine they are written in: __builtin_FUNCTION (its
// name), __builtin_va_arg_pack and __builtin_va_arg_pack_len (the arguments of an always-inline
// routine, valid only in its body as written). The kernel moves code into other routines (a
// microtask, an inlined copy) and out of the forms gcc takes them in. The first in the text,
// outside literals and comments; empty when there is none.
std::string drv_routine_builtin_use(const std::string& text);
// "Warning: the builtin <use> in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_routine_builtin_use_warning(const std::string& source, const std::string& use);
// The host compiler's type-generic builtins whose result takes the type of what their first argument
// points to (__atomic_load_n, __sync_fetch_and_add, ...): the kernel would type the call as an
// implicit int and keep a pointer or a long it returns in an int; and the overflow predicates
// (__builtin_add_overflow_p ...), whose answer follows the type of their third operand, which
// constant folding loses. The first in the text, outside literals and comments; empty when there
// is none.
std::string drv_generic_builtin_use(const std::string& text);
// "Warning: the type-generic builtin <use> in <source> is not taken by the kernel; compiled without
// optimization".
std::string drv_generic_builtin_use_warning(const std::string& source, const std::string& use);
// The pre-optimization renames gcc's _FloatN types (_Float32 becomes __lorf32, ...) and its 128-bit
// integer typedef names (__int128_t becomes __lor_i128, __uint128_t __lor_ui128): the typedefs
// of the new names that the text needs, one a line ("typedef float __lorf32;"), for each type the
// text uses but does not define itself; empty for none.
std::string drv_float_type_note(const std::string& text);

// The kernel has no typeof: GNU typeof in its input would read as a call of an undeclared function
// (the kernel refuses that). The first "typeof", "__typeof__" or "__typeof" before a '(' in the
// text, outside literals and comments; empty when there is none.
std::string drv_typeof_use(const std::string& text);
// "Warning: GNU typeof (<use>) in <source> is not taken by the kernel; compiled without
// optimization": the line on standard error for such a source, compiled without the kernel.
std::string drv_typeof_use_warning(const std::string& source, const std::string& use);

// The lines of a preprocessed text (the host compiler's normal mode, with its line markers) that
// come from the user's own files: a marker whose flags hold 3 (a system header) or whose name is
// "<built-in>" or "<command-line>" starts lines that are left out, any other marker lines that are
// kept. The markers themselves are left out; a text without markers is kept whole.
std::string drv_user_lines(const std::string& text);

// The attribute scan's command: compiler, "-E" (the host compiler's own preprocessing, with line
// markers), source, compiler arguments, and the "LPREA_" file as its standard output.
driver_command drv_attribute_scan_command(const std::string& source, const driver_options& options,
                                          const tool_settings& tools);

// "Warning: attribute <attribute> in <source> changes layout or meaning; compiled without
// optimization": the line on standard error for a source compiled without the kernel.
std::string drv_layout_attribute_warning(const std::string& source, const std::string& attribute);

// The outcome of pre-optimizing one source.
enum class preoptimize_result {
  ready,     // the "LPREO_" file is the kernel's input
  direct,    // the source uses a layout attribute: it is compiled as it is, without the kernel
  failed,    // reported; nothing is compiled
};

// Preprocesses and copies one source; a failure is reported. The attribute scan reads what the
// host compiler would compile, after #if and macro expansion: the source preprocessed in the
// compiler's normal mode (where the host's headers keep __attribute__), without the lines of
// system headers. A source whose own lines there hold a layout attribute gets the warning and is
// not copied, unless its layout attributes are all `aligned` and `visibility` ones and the host
// compiler makes the same object of that preprocessed unit with and without them (compiled twice
// with the source's compiler arguments, in a private directory): then they change nothing in the
// unit, neither a layout its code depends on, the alignment of an object it defines nor the
// visibility of a symbol, and the kernel, which drops them, takes the source.
preoptimize_result drv_preoptimize_file(const std::string& source, const driver_options& options,
                                        const tool_settings& tools);

// The kernel options that name files of routines (-inline_from_files=, -ipa_from_files=, their
// short names and unambiguous prefixes) name the kernel's copies of those files: a source's own
// "LPREO_" file, or, for a file that is no source, one made as a source's is (the same
// preprocessing with the sources' compiler arguments, less the dependency switches; the same
// attribute and complex scan), whose scratch files go to options.scratch_files; a file that is a
// preprocessed text already (its first line a line marker) is named as it is. A file the kernel
// would not take is left out with a warning (drv_routine_file_warning); an option left with no file
// is dropped. Call after drv_preoptimize_sources. False when a preprocessing failed (reported).
bool drv_preoptimize_routine_files(driver_options& options, const tool_settings& tools);
// "Warning: <reason> in <file> is not taken by the kernel; its routines stay calls", or with no
// reason (a source compiled without the kernel) "Warning: <file> is compiled without optimization;
// its routines stay calls".
std::string drv_routine_file_warning(const std::string& file, const std::string& reason);

// drv_preoptimize_file for each source in order; the result tells, per source, whether it is ready
// for the kernel (a source compiled directly counts as ready, and is added to
// options.direct_sources).
std::vector<bool> drv_preoptimize_sources(driver_options& options, const tool_settings& tools);

}  // namespace lor
