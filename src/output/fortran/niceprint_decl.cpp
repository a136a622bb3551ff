/*
 * Writes one declared symbol of a type statement to the output line. The name goes out first, then
 * the array bounds and the CHARACTER length as the two pass flags ask. Bounds are held as symbol
 * numbers and a negative length as a negated one, so these print through the symbol and expression
 * printers.
 */
#include "output/fortran/niceprint_decl.hpp"

#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_expr.hpp"

namespace lor {
namespace {

struct niceprint_decl_state {
  bool initialised = false;
};
niceprint_decl_state st;

void write_text(const char* text) { fprint_line_append(cs(text)); }

bool valid_symbol(int32_t n) { return n >= 1 && n <= sym_count(); }

void dimensions(const symbol_record* s) {
  write_text(" (");
  int32_t record = s->dims;
  int32_t slot = 0;
  for (int32_t d = 0; d < s->rank; ++d) {
    // A missing or wrong record ends the bounds early; the closing parenthesis is still written.
    if (!valid_symbol(record) || sym_fetch(record)->symbol_class != sym_class_dimension_record) break;
    const symbol_record* ext = sym_fetch(record);
    const bound_pair bounds = ext->bounds[slot];
    if (d > 0) write_text(",");
    if (bounds.lower > 0) {
      fprint_symbol(bounds.lower);
      write_text(":");
    }
    if (bounds.upper > 0) {
      fprint_symbol(bounds.upper);
    } else if ((s->flags2 & flags2_assumed_size) != 0) {
      write_text("*");
    } else if (bounds.lower <= 0) {
      write_text(":");
      fprint_count_illegal_declaration();
    }
    // The dimension just written used the record's last pair, so the next one starts at slot 0 of
    // the following record.
    if (++slot == bound_pairs_per_record) {
      slot = 0;
      record = ext->type;  // the next extension record
    }
  }
  write_text(")");
}

}  // namespace

void fprint_decl_entity(int32_t symbol, bool array_pass, bool character_pass) {
  fprint_symbol(symbol);
  // An invalid number has already printed as "<n>" and been counted by fprint_symbol; it must not
  // reach sym_fetch.
  if (!valid_symbol(symbol)) return;
  const symbol_record* s = sym_fetch(symbol);
  if (array_pass && s->shape == shape_array) dimensions(s);
  if (character_pass && s->type == type_character && s->length != 1) {
    write_text("*");
    if (s->length > 0) {
      fprint_line_append_integer(s->length);
    } else if (s->length == 0) {
      write_text((s->flags2 & flags2_implicit_length) != 0 ? "(*)" : "(0)");
    } else {
      write_text("(");
      // Length -12 means that symbol 12 holds the length: its value expression prints if it has
      // one, otherwise the symbol itself.
      const int32_t holder = -s->length;
      if (valid_symbol(holder) && sym_fetch(holder)->value_expr != nullptr)
        fprint_expression(sym_fetch(holder)->value_expr);
      else
        fprint_symbol(holder);
      write_text(")");
    }
  }
}

void niceprintdecl_module_init() { st.initialised = true; }
bool niceprintdecl_initialised() { return st.initialised; }
void niceprintdecl_clear_initialised() { st.initialised = false; }

void niceprint_decl_module_reset() { st = niceprint_decl_state{}; }

}  // namespace lor
