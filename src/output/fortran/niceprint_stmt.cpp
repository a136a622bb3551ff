#include "output/fortran/niceprint_stmt.hpp"

#include <algorithm>
#include <string>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_directives.hpp"
#include "output/fortran/niceprint_expr.hpp"

namespace lor {
namespace {

struct niceprint_stmt_state {
  bool initialised = false;
  int32_t spare_word = 0;  // cleared by the initialiser, read by nothing
};
niceprint_stmt_state st;

using node_t = const expression_node*;

node_t L(node_t n) { return n != nullptr ? n->left.node() : nullptr; }
node_t R(node_t n) { return n != nullptr ? n->right.node() : nullptr; }
int32_t op_of(node_t n) { return n != nullptr ? n->type_of_operation : -1; }

void W(const char* text) { fprint_line_append(cs(text)); }
void E(node_t n) { fprint_expression(n); }

int32_t print_mode() { return fprint_line_settings().print_mode; }

void label_of(const statement_record* s) {
  std::string text;
  int32_t length = 0;
  cprint_label_text(s, text, length);
  fprint_line_append(cs(text.c_str(), std::min<int32_t>(length, static_cast<int32_t>(text.size()))));
}

bool lowers_before(int32_t k) {
  switch (k) {
    case 18: case 19: case 20: case 24: case 25: case 32: case 33: case 34: case 35: case 36: case 37:
    case 38: case 41: case 44: case 46: case 52: case 54: case 61: case 128: case 140: case 141: case 142:
    case 161:
      return true;
    default:
      return false;
  }
}

bool raises_after(int32_t k) {
  switch (k) {
    case 17: case 18: case 19: case 23: case 24: case 39: case 40: case 42: case 43: case 45: case 51:
    case 53: case 58: case 60: case 147: case 150: case 151: case 160:
      return true;
    default:
      return k >= 128 && k <= 134;
  }
}

const char* fixed_text(int32_t k) {
  switch (k) {
    case 0: return "unknown statement type";
    case 5: return "FREE";
    case 13: return "end logical IF";
    case 19: return "ELSE";
    case 20: return "END IF";
    case 24: return "OTHERWISE";
    case 25: return "END WHERE";
    case 32: return "END";
    case 41: return "enddo statement";
    case 44: return "END FORALL";
    case 46: return "END DOALL";
    case 47: return "CLOOP";
    case 48: return "ENDCLOOP";
    case 50: return "END DOACROSS";
    case 52: return "END DO reduction";
    case 54: return "END DO recurrence";
    case 61: return "END DO";
    case 62: return "PARALLEL SECTIONS";
    case 63: return "END PARALLEL SECTIONS";
    case 64: return "BEGIN SECTION";
    case 65: return "END SECTION";
    case 67: return "END";
    case 68: return "begin box";
    case 69: return "end box";
    case 70: return "begin copy from original";
    case 71: return "end copy from original";
    case 74: return "begin sequential";
    case 75: return "end sequential";
    case 76: return "begin critical";
    case 77: return "end critical";
    case 78: return "CONTINUE";
    case 80: return "target statement";
    case 106: return "flow source";
    case 107: return "flow sink";
    case 108: return "known side effects";
    case 109: return "unknown side effects";
    case 110: return "PARALLEL";
    case 111: return "END PARALLEL";
    case 112: return "BARRIER BEGIN";
    case 113: return "END BARRIER";
    case 114: return "CRITICAL SECTION";
    case 115: return "END CRITICAL SECTION";
    case 135: return "unused statement";
    case 136: return "** non-executable ** ";
    case 140: return "END MAP";
    case 141: return "END STRUCTURE";
    case 142: return "END UNION";
    case 147: return "MAP";
    case 151: return "UNION";
    case 158: return "OVERLAY";
    case 159: return "LEVEL";
    case 169: return "END INTERFACE";
    case 170: return "INTERNALINTERFACE";
    case 180: return "User assertion";
    case 181: return "Derived assertion ";
    case 188: return "{ ";
    case 189: return " }";
    case 190: return "EJECT";
    case 192: return "restore_cmp_file_name ";
    case 193: return "** Deleted **";
    default: return nullptr;
  }
}

const char* keyword_and_expression(int32_t k) {
  switch (k) {
    case 1: case 127: case 137: return "";
    case 2: return "ASSIGN ";
    case 26: case 27: return "CALL ";
    case 102: return "BEGIN USING TEMPORARY ";
    case 103: return "END USING TEMPORARY ";
    case 104: return "start using temporaries ";
    case 105: return "stop using temporaries ";
    case 116: return "DISCARD ";
    case 29: return "PAUSE ";
    case 30: return "RETURN ";
    case 31: return "STOP ";
    case 124: return "ASSERT ";
    case 155: return "PARAMETER ";
    case 162: return "USE ";
    case 165: return "BIT ";
    case 166: return "BYTE ";
    case 182: return "EVENT ";
    case 183: return "PRIVATE ";
    case 191: return "switch_cmp_file_name ";
    case 196: return "LIST ";
    default: return nullptr;
  }
}

const char* io_keyword(int32_t k) {
  switch (k) {
    case 81: return "PUNCH";
    case 82: return "PRINT";
    case 83: return "READ";
    case 84: return "WRITE";
    case 85: return "ACCEPT";
    case 86: return "REWRITE";
    case 87: return "TYPE";
    case 88: return "UNLOCK";
    case 89: return "DELETE";
    case 90: return "DECODE";
    case 91: return "ENCODE";
    case 94: return "OPEN";
    case 95: return "CLOSE";
    case 96: return "INQUIRE";
    case 97: return "BACKSPACE";
    case 98: return "ENDFILE";
    case 99: return "REWIND";
    case 100: return "FIND";
    case 101: return "DEFINE FILE";
    default: return nullptr;
  }
}

bool writes_nothing(int32_t k) {
  return k == 28 || (k >= 33 && k <= 38) || k == 40 || (k >= 55 && k <= 59) || (k >= 118 && k <= 123) ||
         k == 163 || k == 164 || k == 179 || k == 194;
}

bool illegal_kind(int32_t k) { return k == 0 || k == 13 || k == 79 || k == 135 || k == 136 || k == 193; }

void loop_label(const statement_record* s, bool report) {
  if (s->flow_pred_count == 2 && s->flow_preds != nullptr) {
    label_of(s->flow_preds[1]);
  } else if (s->flow_pred_count == 1 && s->flow_preds != nullptr) {
    label_of(s->flow_preds[0]);
  } else if (report && print_mode() != 5) {
    msg_report_p1(msg_internal_error, cs("DO stmt with wrong #predecessors"));
  } else {
    W("<missing>");
  }
}

void forall_fold(const statement_record* s) {
  int32_t open = 1;
  for (const statement_record* t = s->lexical_succ; t != nullptr && open > 0; t = t->lexical_succ) {
    const int32_t k = t->type_of_statement;
    if (k == 42) {
      W(", ");
      fprint_forall_triplets(t->stmt_expression);
      ++open;
    } else if (k == 21) {
      W(", ");
      E(t->stmt_expression);
    } else if (k == 1) {
      W(") ");
      E(t->stmt_expression);
    } else if (k == 22 || k == 193) {
    } else if (k == 44) {
      --open;
    } else {
      break;
    }
  }
}

void letter_ranges(node_t chain) {
  for (node_t c = chain; c != nullptr; c = R(c)) {
    node_t r = L(c);
    if (r != nullptr) {
      const std::uintptr_t word = r->right.raw();
      const char first = static_cast<char>(word & 0xFF);
      const char last = static_cast<char>((word >> 8) & 0xFF);
      if (first != ' ') {
        fprint_line_append_char(first);
        W("-");
      }
      fprint_line_append_char(last);
    }
    if (c->right.is_set()) W(",");
  }
}

bool comma_rule(node_t e) {
  if (op_of(e) != 160) return false;
  const int32_t code = e->left.value();
  return code != 122 && code != 141 && code != 142 && code != 155;
}

void type_declaration(node_t e) {
  if (e == nullptr) {
    W("TYPE <nil>");
    return;
  }
  fprint_type_spec(e);
  W(" ");
  node_t chain = nullptr;
  if (e->type_of_operation == 161)
    chain = L(e) != nullptr ? R(L(e)) : nullptr;
  else if (e->type_of_operation == 160)
    chain = R(e);
  const bool commas = comma_rule(e);
  for (node_t c = chain; c != nullptr; c = R(c)) {
    node_t next = R(c);
    const int32_t op = c->type_of_operation;
    if (op == 158) {
      W("/");
      if (c->left.is_set()) E(L(c));
      W("/");
      if (next != nullptr && commas) W(", ");
    } else if (op == 252) {
      W("( ");
      E(L(c));
      W(" ) ");
    } else if (op == 253) {
      W(",");
      if (c->left.is_set()) E(L(c));
    } else {
      if (op == 226) W("::");
      if (c->left.is_set()) E(L(c));
      if (next != nullptr && (next->type_of_operation != 158 || commas)) W(", ");
    }
  }
}

void attribute_statement(const char* keyword, node_t e) {
  W(keyword);
  for (node_t c = e; c != nullptr; c = R(c)) {
    if (c->type_of_operation == 158) {
      W("/");
      E(L(c));
      W("/");
    } else {
      E(L(c));
    }
    if (c->right.is_set()) W(", ");
  }
}

void implicit_statement(node_t e) {
  W("IMPLICIT ");
  for (node_t c = e; c != nullptr; c = R(c)) {
    node_t t = L(c);
    if (t == nullptr) {
      W("<null type>");
      W(")");
    } else {
      if (t->type_of_operation == 160 && t->left.value() == 86)
        W("UNDEFINED ");
      else
        fprint_type_spec(t);
      if (R(t) != nullptr && R(t)->type_of_operation == 252) {
        t = R(t);
        W("( ");
        E(L(t));
        W(" ) ");
      }
      W(" (");
      if (t->type_of_operation == 161) t = L(t);
      letter_ranges(R(t));
      W(")");
    }
    if (c->right.is_set()) W(", ");
  }
}

void pointer_statement(node_t e) {
  if (op_of(e) == 72) {
    W("POINTER");
    E(e);
    return;
  }
  if (op_of(e) != 74) return;
  W("POINTER");
  bool first_name = true;
  for (node_t c = e; c != nullptr; c = R(c)) {
    if (c->type_of_operation == 72) {
      if (!first_name) W(",");
      first_name = false;
      if (c->left.is_set()) E(L(c));
    } else if (c->type_of_operation == 74) {
      W("/");
      if (c->left.is_set()) E(L(c));
      W("/");
      first_name = true;
    } else {
      msg_report_p1(msg_internal_error, cs("POINTER: unexpected type"));
    }
  }
}

void flush_all() { fprint_line_flush(0); }

void set_continuation(const char* text) {
  fprint_line_fields& f = fprint_line_settings();
  const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(text));
  std::fill(f.continuation_text, f.continuation_text + fprint_line_width, ' ');
  std::copy(text, text + n, f.continuation_text);
  f.continuation_length = n;
}

bool in_range(int32_t c, int32_t lo, int32_t hi) { return c >= lo && c <= hi; }

void directive_arguments(node_t e, int32_t c) {
  int32_t code = c;
  for (node_t cell = e; cell != nullptr; cell = R(cell)) {
    const int32_t op = cell->type_of_operation;
    if (op == 195) {
      code = cell->left.value();
      if (code > 0) W("  ");  // a blank and the annotation text (one blank: the table holds none)
    } else if (op == 55) {
      E(L(cell));
    } else if (op == 72) {
      if (in_range(code, 226, 276) && op_of(L(cell)) == 182) W("=");
      W(" ");
      E(L(cell));
    } else {
      return;
    }
    node_t next = R(cell);
    if ((in_range(code, 226, 276) || in_range(code, 1075, 1080)) && next != nullptr && next->type_of_operation == 195)
      W(", ");
  }
}

void directive_statement(const statement_record* s) {
  fprint_line_set_column(0);
  node_t e = s->stmt_expression;
  if (e == nullptr) {
    flush_all();
    return;
  }
  fprint_line_fields& f = fprint_line_settings();
  const int32_t c = e->type_of_operation == 195 ? e->left.value() : 0;
  if (c == 548) {
    for (int32_t i = 1; i <= fprint_line_unit_count(); ++i) {
      int32_t unit = fprint_line_unit(i);
      unit_clear_newline_flag(unit);
      fprint_expression(e, fprint_context{unit, 0});
      unit_set_newline_flag(unit);
      fprint_line_flush(unit);
    }
    f.continuation_style = false;
  } else if (c == 1123 || in_range(c, 550, 641) || c == 864 || in_range(c, 866, 877) || c == 879 ||
             in_range(c, 881, 975) || in_range(c, 1030, 1043) || in_range(c, 1046, 1055) || c == 1057 ||
             c == 1058) {
  } else if (c == 0) {
    W("C  compiler directive");
  } else if (in_range(c, 310, 414)) {
    W("C*$* ");
    set_continuation("C*$*& ");
    f.continuation_style = true;
    fprint_assertion_clauses(e, 0, fprint_line_width);
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 483, 508)) {
    f.continuation_style = true;
    W("$ ");
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 511, 524) || c == 526) {
    W("C compiler directive");
  } else if (in_range(c, 434, 472) || in_range(c, 672, 715) || in_range(c, 528, 545) || c == 1122 ||
             in_range(c, 644, 669) || c == 1106) {
    W("C  compiler directive");
  } else if (in_range(c, 718, 795)) {
    f.continuation_style = true;
    if (c == 793) {
      W("C!!!! ");
      set_continuation("C!!!!& ");
    } else {
      W("C$PAR ");
      set_continuation("C$PAR& ");
    }
    fprint_par_directive_clauses(e, 0, fprint_line_width);
    flush_all();
    f.continuation_style = false;
  } else if (in_range(c, 1060, 1062)) {
    f.continuation_style = true;
    set_continuation("!HPF$&");
    W("!HPF$ ");
    E(R(e));
    flush_all();
    f.continuation_style = false;
  } else {
    const char* head = c < 226                  ? "C  compiler directive"
                       : in_range(c, 226, 276)  ? "CDIR$"
                       : in_range(c, 277, 309)  ? "CVD$ "
                       : in_range(c, 474, 481)  ? "CFPP$ "
                       : in_range(c, 978, 1027) ? "@PROCESS "
                       : in_range(c, 1075, 1080) ? "*VOCL "
                                                 : "C  compiler directive";
    W(head);
    directive_arguments(e, c);
  }
  flush_all();
}

void unit_header(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  node_t e = s->stmt_expression;
  const bool function_head = op_of(L(e)) == 225;
  if (k == 130) W("PROGRAM ");
  else if (k == 131 && print_mode() == 5) W("anonymous program ");
  else if ((k == 66 || k == 132 || k == 171) && !function_head) W("SUBROUTINE ");
  else if (k == 133) W("BLOCK DATA ");
  else if (k == 128) W("ENTRY ");
  if (e == nullptr) return;
  E(L(e));
  // An argument operand that is no list is left out.
  if (R(e) != nullptr && R(e)->type_of_operation == 72) {
    W(" ( ");
    E(R(e));
    W(" )");
  }
}

// Writes the form of one statement; returns the statement a logical IF or WHERE controls when it
// goes on the same line.
const statement_record* statement_form(const statement_record* s) {
  const int32_t k = s->type_of_statement;
  node_t e = s->stmt_expression;
  if (illegal_kind(k)) {
    fprint_line_fields& f = fprint_line_settings();
    ++f.illegal_count;
    f.illegal_stmts = true;
  }
  if (k < 0 || k > 197) {
    W("** statement type ");
    fprint_line_append_integer(k);
    W(" not implemented");
    return nullptr;
  }
  if (const char* text = fixed_text(k)) {
    W(text);
    return nullptr;
  }
  if (writes_nothing(k)) return nullptr;
  if (const char* text = keyword_and_expression(k)) {
    W(text);
    E(e);
    return nullptr;
  }
  if (const char* text = io_keyword(k)) {
    W(text);
    if (e != nullptr) fprint_io_control(e);
    return nullptr;
  }
  switch (k) {
    case 3: case 4:
      W("ASSIGN ");
      E(L(e));
      W(", ");
      E(R(e));
      return nullptr;
    case 6: case 7:
      E(e);
      W("( ");
      E(R(e));
      W(" )");
      return nullptr;
    case 45: W("DOALL ("); E(e); W(")"); return nullptr;
    case 49: W("DOACROSS ("); E(e); W(")"); return nullptr;
    case 51: W("DO-reduction("); E(e); W(")"); return nullptr;
    case 53: W("DO-recurrence("); E(e); W(")"); return nullptr;
    case 72: case 73:
      W(k == 72 ? "SEND SYNC" : "WAIT SYNC");
      if (e != nullptr) {
        W(" ( ");
        E(e);
        W(" )");
      }
      return nullptr;
    case 79:
      W("null statement");
      if (e != nullptr) {
        W(" <");
        E(e);
        W(">");
      }
      return nullptr;
    case 117:
      E(e);
      E(R(e));
      return nullptr;
    case 125: W("IPA CALL ("); E(e); W(")"); return nullptr;
    case 126: W("NULLIFY( "); E(e); W(" )"); return nullptr;
    case 161:
      W("END TYPE ");
      if (R(e) != nullptr) E(R(e));
      return nullptr;
    case 177: W("ASSERT "); W("("); E(e); W(")"); return nullptr;
    case 178:
      for (node_t c = e; c != nullptr; c = R(c)) E(c->type_of_operation == 72 ? L(c) : c);
      return nullptr;
    case 8:
      W("GO TO ");
      if (s->flow_succ_count <= 0 || s->flow_succs == nullptr)
        W("<missing label>");
      else
        label_of(s->flow_succs[0]);
      return nullptr;
    case 9:
      W("GO TO (");
      fprint_successor_labels(s, 1);
      W("), ");
      E(e);
      return nullptr;
    case 10:
      W("GO TO ");
      E(e);
      W(", (");
      fprint_successor_labels(s, 0);
      W(")");
      return nullptr;
    case 11: W("GO TO "); E(e); return nullptr;
    case 12:
      W("IF (");
      E(e);
      W(") ");
      return print_mode() != 5 ? s->lexical_succ : nullptr;
    case 14: case 15: case 16:
      W("IF (");
      E(e);
      W(") ");
      fprint_successor_labels(s, 0);
      return nullptr;
    case 17: W("IF ("); E(e); W(") THEN"); return nullptr;
    case 18: W("ELSE IF ("); E(e); W(") THEN"); return nullptr;
    case 21:
      W("WHERE (");
      E(e);
      W(") ");
      if (print_mode() == 5) {
        W(" [logical]");
        return nullptr;
      }
      return s->lexical_succ;
    case 22:
      if (print_mode() == 5) W("END logical WHERE");
      return nullptr;
    case 23:
      W("WHERE (");
      E(e);
      W(")");
      if (print_mode() == 5) W(" [block]");
      return nullptr;
    case 39:
      W("DO ");
      loop_label(s, true);
      W(" ");
      E(e);
      return nullptr;
    case 42:
      W("FORALL (");
      fprint_forall_triplets(e);
      if (print_mode() == 5)
        W(")");
      else
        forall_fold(s);
      return nullptr;
    case 43:
      W("FORALL (");
      fprint_forall_triplets(e);
      W(")");
      return nullptr;
    case 60:
      W("DO ");
      loop_label(s, false);
      W(" WHILE ( ");
      E(e);
      W(" )");
      return nullptr;
    case 92: case 93:
      W(k == 92 ? "BUFFER IN (" : "BUFFER OUT (");
      fprint_item_list(L(e));
      W(") (");
      fprint_item_list(R(e));
      W(")");
      return nullptr;
    case 66: case 128: case 129: case 130: case 131: case 132: case 133: case 134: case 171: case 172:
      unit_header(s);
      return nullptr;
    case 138: case 148: case 150: case 156: case 160:
      type_declaration(e);
      return nullptr;
    case 149: attribute_statement("SAVE ", e); return nullptr;
    case 152: attribute_statement("EXTERNAL ", e); return nullptr;
    case 153: attribute_statement("INTRINSIC ", e); return nullptr;
    case 154: attribute_statement("SYSTEM INTRINSIC ", e); return nullptr;
    case 195: attribute_statement("MODULE PROCEDURE ", e); return nullptr;
    case 197: attribute_statement("CEXTERNAL ", e); return nullptr;
    case 139:
      W("DATA ");
      fprint_data_body(e);
      return nullptr;
    case 143:
      W("EQUIVALENCE ");
      for (node_t c = e; c != nullptr; c = R(c)) {
        W("(");
        fprint_item_list(L(c));
        W(c->right.is_set() ? "), " : ")");
      }
      return nullptr;
    case 144:
      W("FORMAT(");
      if (e != nullptr) fprint_format_items(e);
      W(")");
      return nullptr;
    case 145:
      implicit_statement(e);
      return nullptr;
    case 146:
      if (e == nullptr) {
        W("IMPLICIT NONE");
        return nullptr;
      }
      E(e);
      if (R(e) != nullptr) {
        W("(");
        letter_ranges(R(e));
        W(")");
      }
      return nullptr;
    case 157:
      W("NAMELIST");
      fprint_namelist_groups(e);
      return nullptr;
    case 167:
      pointer_statement(e);
      return nullptr;
    case 168:
      W("INTERFACE");
      if (op_of(e) == 4) {
        W(" ");
        E(e);
      } else if (op_of(e) == 195) {
        if (e->left.value() == 1072) {
          W(" ASSIGNMENT ( = ) ");
        } else {
          W(" OPERATOR ( ");
          E(R(e));
          W(" )");
        }
      }
      return nullptr;
    case 175:
      if ((s->stmt_marks & (1u << 18)) != 0) {
        W("include ");
        E(e);
      } else {
        fprint_line_set_column(0);
        W("C     include");
      }
      return nullptr;
    case 176:
      fprint_line_set_column(0);
      W("C     end-include");
      return nullptr;
    case 184: case 185: case 186: case 187: {
      static const char* const texts[] = {"c     begin expanded routine", "c     end expanded routine",
                                          "c     begin reversible expanded routine",
                                          "c     end reversible expanded routine"};
      fprint_line_set_column(0);
      W(texts[k - 184]);
      return nullptr;
    }
    case 173: case 174:
      directive_statement(s);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

void fprint_statement(const statement_record* stmt, bool new_line) {
  if (stmt == nullptr) {
    const int32_t unit = fprint_line_unit(1);
    if (unit != 0) {
      unit_write_string(unit, "** invalid statement_number ", 28, 0);
      unit_write_integer(unit, 0, 0);
      LQQPLN(unit);
    }
    return;
  }
  // A logical IF or WHERE continues the line with the statement it controls; that chain is walked
  // here rather than by a call per statement.
  const statement_record* s = stmt;
  bool fresh = new_line;
  for (int32_t guard = 0; s != nullptr && guard < 1000000; ++guard) {
    fprint_line_fields& f = fprint_line_settings();
    const int32_t k = s->type_of_statement;
    const bool steps = switch_block.fortran_indenting != 0 || f.prefix_length == 0;
    if (steps && lowers_before(k)) f.indentation = std::max(f.indentation - 1, 0);
    if (fresh) {
      std::string text;
      int32_t length = 0;
      cprint_label_text(s, text, length);
      fprint_line_start_statement(cs(text.c_str(), std::min<int32_t>(length, static_cast<int32_t>(text.size()))),
                                  f.prefix_length == 0);
    }
    const statement_record* controlled = statement_form(s);
    if (steps && raises_after(k)) ++fprint_line_settings().indentation;
    s = controlled;
    fresh = false;
  }
}

void fprint_successor_labels(const statement_record* stmt, int32_t skip) {
  if (stmt == nullptr || stmt->flow_succs == nullptr) return;
  for (int32_t i = skip; i < stmt->flow_succ_count; ++i) {
    if (i > skip) W(", ");
    label_of(stmt->flow_succs[i]);
  }
}

void fprint_value_expressions() {
  int32_t number = sym_live_counts().list_heads[list_head_common_blocks];
  for (int32_t guard = 0; number >= 1 && number <= sym_count() && guard < sym_count(); ++guard) {
    const symbol_record* s = sym_fetch(number);
    fprint_line_start_statement(cs(" "), true);
    E(s->value_expr);
    number = s->next_common;
  }
}

void fprint_item_list(const expression_node* chain) {
  for (node_t c = chain; c != nullptr;) {
    node_t item = L(c);
    if (item != nullptr) {
      if (item->type_of_operation == 68) {
        W("(");
        fprint_item_list(L(item));
        W(", ");
        E(R(item));
        W(")");
      } else {
        E(item);
      }
    }
    node_t d = R(c);
    if (d == nullptr) return;
    if (d->type_of_operation == 72) {
      node_t di = L(d);
      const bool quiet = di != nullptr && ((di->type_of_operation == 130 && di->shape == 3) ||
                                           di->type_of_operation == 146 || di->type_of_operation == 147);
      if (!quiet) fprint_keyword(c->type_of_operation);
      c = d;
      continue;
    }
    fprint_keyword(c->type_of_operation);
    E(d);
    return;
  }
}

void fprint_io_control(const expression_node* node) {
  if (node == nullptr) return;
  if (node->shape == 0) {
    W(" (");
    fprint_item_list(L(node));
    W(") ");
  } else {
    W(" ");
    node_t l = L(node);
    if (op_of(l) == 72 && L(l) != nullptr && L(l)->type_of_operation == 92) l = R(l);
    fprint_item_list(l);
    if (node->right.is_set()) W(", ");
  }
  fprint_item_list(R(node));
}

void fprint_type_spec(const expression_node* node) {
  if (node == nullptr) return;
  node_t base = node;
  node_t length = nullptr;
  if (node->type_of_operation == 161) {
    base = L(node);
    length = R(node);
  }
  if (base == nullptr) return;
  if (base->type_of_operation == 160) {
    E(base);
  } else if (print_mode() == 5) {
    W("<invalid type name>");
  } else {
    msg_report_p1(msg_internal_error, cs("invalid type tree"));
    return;
  }
  if (length != nullptr) {
    W("*");
    if (length->type_of_operation == 182) {
      fprint_line_append_integer(length->left.value());
    } else {
      W("(");
      E(length);
      W(")");
    }
  }
}

void fprint_data_body(const expression_node* node) {
  if (node == nullptr) {
    W(" ** no expression **");
  } else if (node->type_of_operation != 214) {
    W(" ** incoherent **");
  } else {
    fprint_data_sets(R(node));
  }
}

void fprint_data_sets(const expression_node* chain) {
  if (chain == nullptr) {
    W("/ <?\?\?> /");
    return;
  }
  for (node_t c = chain; c != nullptr; c = R(c)) {
    node_t set = L(c);
    fprint_item_list(L(set));
    W("/");
    for (node_t v = R(set); v != nullptr; v = R(v)) {
      node_t item = L(v);
      if (op_of(item) == 213) {
        E(L(item));
        W("*");
        if (op_of(R(item)) == 72) {
          W("(");
          fprint_item_list(R(item));
          W(")");
        } else {
          fprint_data_value(R(item));
        }
      } else {
        fprint_data_value(item);
      }
      if (v->right.is_set()) W(",");
    }
    W("/ ");
  }
}

void fprint_data_value(const expression_node* node) {
  if (node == nullptr) return;
  if (node->type_of_operation == 182 && node->type >= 11 && node->type <= 16) {
    fprint_line_append_integer(node->left.value());
  } else if (node->type_of_operation == 65 && node->left.value() == 95) {
    W("(");
    E(R(node));
    W(")");
  } else {
    E(node);
  }
}

void fprint_namelist_groups(const expression_node* chain) {
  if (chain == nullptr) {
    W("** not valid **");
    return;
  }
  for (node_t c = chain; c != nullptr; c = R(c)) {
    if (c->type_of_operation == 159) {
      W(" /");
      E(L(c));
      W("/");
    } else {
      E(L(c));
      if (R(c) != nullptr && R(c)->type_of_operation == 72) W(",");
    }
  }
}

void fprint_format_number(const expression_node* expression, bool variable) {
  if (variable) W("<");
  E(expression);
  if (variable) W(">");
}

namespace {

void number_cell(node_t cell) { fprint_format_number(L(cell), cell->shape != 0); }

void edit_descriptor(node_t n) {
  const int32_t code = n->shape;
  node_t w = L(n);
  node_t d = R(w);
  node_t e = R(d);
  auto letters_then_w = [&](const char* letters) {
    W(letters);
    if (w != nullptr) number_cell(w);
  };
  auto with_decimals = [&](const char* letters) {
    letters_then_w(letters);
    if (w != nullptr && d != nullptr) {
      W(".");
      number_cell(d);
    }
  };
  switch (code) {
    case 0: letters_then_w("A"); break;
    case 12: letters_then_w("L"); break;
    case 19: letters_then_w("R"); break;
    case 24: letters_then_w("T"); break;
    case 25: letters_then_w("TL"); break;
    case 26: letters_then_w("TR"); break;
    case 2: W("BN"); break;
    case 3: W("BZ"); break;
    case 14: W("NL"); break;
    case 15: W("NN"); break;
    case 20: W("S"); break;
    case 21: W("SP"); break;
    case 22: W("SS"); break;
    case 23: W("SU"); break;
    case 8: with_decimals("F"); break;
    case 4:
      letters_then_w("D");
      if (w != nullptr) {
        W(".");
        if (d != nullptr) number_cell(d);
      }
      break;
    case 1: with_decimals("B"); break;
    case 10: with_decimals("I"); break;
    case 16: with_decimals("O"); break;
    case 28: with_decimals("Z"); break;
    case 11: with_decimals("K"); break;
    case 13: with_decimals("M"); break;
    case 35: with_decimals("@"); break;
    case 36: with_decimals("N"); break;
    case 5: case 6: case 7: case 9: case 17: {
      static const char* const letters[] = {"E", "EN", "ES", "", "G"};
      with_decimals(code == 17 ? "Q" : letters[code - 5]);
      if (w != nullptr && d != nullptr && e != nullptr) {
        const int32_t which = e->left.value();
        if (which == 0) W("D");
        else if (which == 1) W("E");
        else if (which == 2) W("Q");
        fprint_format_number(R(e), e->shape != 0);
      }
      break;
    }
    case 18:
      if (w != nullptr) {
        if (w->shape == 0)
          fprint_data_value(L(w));
        else
          fprint_format_number(L(w), true);
      }
      W("P");
      break;
    case 27:
      if (w != nullptr) number_cell(w);
      W("X");
      break;
    case 29: W(":"); break;
    case 30: W("/"); break;
    case 33: W("$"); break;
    case 34: W("\\"); break;
    case 31: case 32: E(L(n)); break;
    default: break;
  }
}

}  // namespace

void fprint_format_items(const expression_node* chain) {
  node_t n = chain;
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op == 156) {
      fprint_format_items(L(n));
      if (n->type != 0) W(",");
      n = R(n);
    } else if (op == 55) {
      W("(");
      fprint_format_items(R(n));
      W(")");
      return;
    } else if (op == 157) {
      node_t count = L(n);
      if (n->shape == 3) {
        W("<");
        E(count);
        W(">");
      } else if (!(op_of(count) == 182 && count->left.value() == -1)) {
        E(count);
      }
      fprint_format_items(R(n));
      return;
    } else if (op == 149) {
      edit_descriptor(n);
      if (n->type != 0) W(",");
      n = R(n);
    } else {
      return;
    }
  }
}

void fprint_forall_triplets(const expression_node* chain) {
  for (node_t c = chain; c != nullptr; c = R(c)) {
    const int32_t op = c->type_of_operation;
    if (op == 165) {
      E(L(c));
      W("=");
    } else if (op >= 166 && op <= 168) {
      E(L(c));
      if (c->right.is_set()) W(":");
    } else {
      E(c);
      return;
    }
  }
}

int32_t* array_fill_words(int32_t* words, const int32_t& count, const int32_t& value) {
  if (words == nullptr) return words;
  for (int32_t i = 0; i < count; ++i) words[i] = value;
  return words + std::max(count, 0);
}

void niceprintstmt_module_init() {
  st.initialised = true;
  st.spare_word = 0;
}
bool niceprintstmt_initialised() { return st.initialised; }
void niceprintstmt_clear_initialised() { st.initialised = false; }

void niceprint_stmt_module_reset() { st = niceprint_stmt_state{}; }

}  // namespace lor
