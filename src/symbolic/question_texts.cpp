// Question texts and run-time tests: the dump's line parts, the messages to the user and the
// two-version loop's test expression.
#include "symbolic/question_texts.hpp"

#include <string>
#include <vector>

#include "dependence/cdata.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// Turns recorded questions into three forms: text on the output unit, messages tied to a
// statement, and an expression that decides at run time between loop versions. Each form walks the
// same structure, groups joined by "or" and the terms of a group joined by "and", with the step
// count bounded by the table size. Messages are put together in one shared buffer that is
// restarted for each term. In the run-time test true means that the dependence may exist, so terms
// that cannot be tested must push the result towards true.
constexpr int32_t msg_question_holds = 150159;
constexpr int32_t msg_question_permutation = 150286;

struct question_texts_state {
  // The text is not kept terminated, and characters of an earlier, longer message stay behind the
  // current one; it must be read together with qtext_count.
  char text[qtext_length] = {};
  int32_t count = 0;
  bool distinctness_made = false;
};
question_texts_state st;

// Both tables are indexed by relation - op_lt, so their order must follow the relation codes: <,
// <=, =, <>, >, >=. Each message entry is 6 characters long, the length questions_term_message
// passes.
const char* const listing_relations[6] = {"<", "<=", "=", "<>", ">", ">="};
const char* const message_relations[6] = {" .LT. ", " .LE. ", " .EQ. ", " .NE. ", " .GT. ", " .GE. "};


void put(const std::string& text) {
  if (!text.empty()) unit_write_string(unit_output, text.data(), static_cast<int32_t>(text.size()), 0);
}
void put_int(int32_t value) { put(std::to_string(value)); }

// Nil for a group as well as for a missing record, which is what ends the walks along a chain of
// terms.
const question_record* term_record(int32_t n) {
  const question_record* r = question_fetch(n);
  return r != nullptr && r->kind == question_kind_term ? r : nullptr;
}

// The term's relation for the listing.
void put_relation(int32_t relation) {
  if (op_is_relational(relation)) {
    put(listing_relations[relation - op_lt]);
  } else {
    put(".");
    put_int(relation);
    put(".");
  }
}

// Sets the type on the node itself and hands it back, so that calls can be nested while a test is
// built.
expression_node* typed_logical(expression_node* e) {
  e->type = type_logical;
  e->shape = expr_shape_scalar;
  return e;
}

expression_node* ref(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }

// (value .EQ. c), of the logical type.
expression_node* equals(expression_node* value, int32_t c) {
  return typed_logical(expr_make_op(value, op_eq, expr_make_int_constant(c)));
}

// The divisibility test (dividend % divisor) .EQ. 0. The remainder of a division by 0, and of
// INT_MIN by -1, traps on this host: a divisor of 0 or -1 makes the term true instead,
// (t .EQ. 0) .OR. (t .EQ. -1) .OR. ((s % t) .EQ. 0), so that the loop as written runs.
expression_node* divisible_by_symbol(expression_node* dividend, int32_t divisor) {
  expression_node* guard =
      typed_logical(expr_make_op(equals(ref(divisor), 0), op_or, equals(ref(divisor), -1)));
  expression_node* test = equals(expr_make_op(dividend, op_mod, ref(divisor)), 0);
  return typed_logical(expr_make_op(guard, op_or, test));
}

expression_node* divisible_by_constant(int32_t symbol, int32_t divisor) {
  // The divisor is known here, so the two special values are settled while the test is built
  // instead of by a guard in it: the term is simply true.
  if (divisor == 0 || divisor == -1) return logical_make_true();
  return equals(expr_make_op(ref(symbol), op_mod, expr_make_int_constant(divisor)), 0);
}

// The test of one term; nil when it has none.
expression_node* term_test(const question_record* t) {
  switch (t->code) {
    case question_scalar_pair:
      return typed_logical(expr_make_op(ref(t->first), t->relation, ref(t->second)));
    case question_scalar_const:
      return typed_logical(expr_make_op(ref(t->first), t->relation, expr_make_int_constant(t->second)));
    case question_const_multiple:
      // The operands are reversed against the other divisibility terms: the constant in second is
      // the dividend and the symbol in first the divisor, as in 24 % n.
      return divisible_by_symbol(expr_make_int_constant(t->second), t->first);
    case question_scalar_multiple:
      return divisible_by_constant(t->first, t->second);
    case question_pair_multiple:
      return divisible_by_symbol(ref(t->first), t->second);
    case question_permutation:
      msg_report_p1(msg_internal_error, cs("CANNOT MAKE PERMUTATION TEST"));
      return nullptr;
    case question_distinctness: {
      if (switch_block.distinctness_switch == 0) {
        msg_report_p1(msg_internal_error, cs("CANNOT MAKE DISTINCTNESS TEST"));
        return nullptr;
      }
      // One distinctness test is enough for a whole run-time test; a further term of this kind
      // gives nil and adds nothing to its group.
      if (st.distinctness_made) return nullptr;
      expression_node* x = cdata_analyze_region(dep_graph().region, 0, 0);
      if (x == nullptr) return nullptr;
      expression_node* test = expr_make_not(x);
      int32_t value = 0;
      int32_t type = 0;
      logical_true_value(value, type);
      test->type = type;
      test->shape = expr_shape_scalar;
      // Set only once the test exists, so that a failed analysis does not make later terms look as
      // if they were already tested.
      st.distinctness_made = true;
      return test;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// A group at level 1 with directions 5 and the term N <= 10 prints as "At nest 1 for
// DV(5)(N<=10)", and " .or. " follows only when another group comes next. A single term is printed
// without the nest part.
void questions_print(int32_t question, bool negate) {
  if (question == 0) {
    put("<< No Question >>");
    return;
  }
  const question_record* q = question_fetch(question);
  if (q == nullptr) return;
  if (q->kind != question_kind_group) {
    questions_print_terms(question, negate);
    return;
  }
  for (int32_t g = question, steps = 0; g != 0 && steps < questions_table_size; ++steps) {
    const question_record* r = question_fetch(g);
    if (r == nullptr || r->kind != question_kind_group) break;
    put("At nest ");
    put_int(r->level());
    put(" for DV");
    put("(");
    put_int(r->directions());
    put(")");
    put("(");
    questions_print_terms(r->first, negate);
    put(")");
    g = r->next;
    const question_record* after = question_fetch(g);
    if (after != nullptr && after->kind == question_kind_group) put(" .or. ");
  }
}

void questions_print_terms(int32_t term, bool negate) {
  for (int32_t n = term, steps = 0; n != 0 && steps < questions_table_size; ++steps) {
    const question_record* t = term_record(n);
    if (t == nullptr) break;
    // Negation changes the printed relation, and each term also gets the suffix: N < 10 prints as
    // "N>=10 (negative)". Terms without a relation show it by the suffix alone.
    const int32_t relation = negate ? 41 - t->relation : t->relation;
    switch (t->code) {
      case question_scalar_pair:
        put(sym_name_string(t->first));
        put_relation(relation);
        put(sym_name_string(t->second));
        break;
      case question_scalar_const:
        put(sym_name_string(t->first));
        put_relation(relation);
        put_int(t->second);
        break;
      case question_const_multiple:
        put_int(t->second);
        put(" mod ");
        put(sym_name_string(t->first));
        put(" = 0");
        break;
      case question_scalar_multiple:
        put(sym_name_string(t->first));
        put(" mod ");
        put_int(t->second);
        put(" = 0");
        break;
      case question_pair_multiple:
        put(sym_name_string(t->first));
        put(" mod ");
        put(sym_name_string(t->second));
        put(" = 0");
        break;
      case question_permutation:
        put("Is ");
        put(sym_name_string(t->first));
        put(" a permutation?");
        break;
      case question_distinctness:
        put("Are Formals and Globals distinct?");
        break;
      default:
        break;
    }
    if (negate) put(" (negative)");
    n = t->next;
    if (term_record(n) != nullptr) put(" .and. ");
  }
}

void questions_format_text(int32_t question, statement_record* stmt) {
  const question_record* q = question_fetch(question);
  if (q == nullptr) return;
  if (q->kind == question_kind_term) {
    questions_term_message(question, stmt);
    return;
  }
  if (q->kind != question_kind_group) return;
  // Only the terms of this one group are reported, one message each; the groups linked after it
  // need calls of their own.
  for (int32_t n = q->first, steps = 0; n != 0 && steps < questions_table_size; ++steps) {
    const question_record* t = term_record(n);
    if (t == nullptr) break;
    questions_term_message(n, stmt);
    n = t->next;
  }
}

void questions_term_message(int32_t term, statement_record* stmt) {
  const question_record* t = term_record(term);
  if (t == nullptr) return;
  // Without this restart the text would follow that of the previous message.
  st.count = 0;
  const auto relation = [&] {
    // The length 6 is that of each table entry. A code that is no relation is left out, as it
    // would index outside the table.
    if (op_is_relational(t->relation)) qtext_put(message_relations[t->relation - op_lt], 6);
  };
  int32_t message = msg_question_holds;
  switch (t->code) {
    case question_scalar_pair:
      qtext_put_name(t->first);
      relation();
      qtext_put_name(t->second);
      break;
    case question_scalar_const:
      qtext_put_name(t->first);
      relation();
      qtext_put_int(t->second);
      break;
    case question_const_multiple:
      qtext_put_int(t->second);
      qtext_put(" MOD ", 5);
      qtext_put_name(t->first);
      qtext_put(" = 0", 4);
      break;
    case question_scalar_multiple:
      qtext_put_name(t->first);
      qtext_put(" MOD ", 5);
      qtext_put_int(t->second);
      qtext_put(" = 0", 4);
      break;
    case question_pair_multiple:
      qtext_put_name(t->first);
      qtext_put(" MOD ", 5);
      qtext_put_name(t->second);
      qtext_put(" = 0", 4);
      break;
    case question_permutation:
      qtext_put_name(t->first);
      message = msg_question_permutation;
      break;
    default:
      // A distinctness term, or one of an unknown code, gives no message at all.
      return;
  }
  msg_report_stmt_p1(message, stmt, cs(st.text, qtext_count()));
}

void qtext_put(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    // Characters beyond the buffer are dropped but still counted. With 3 places left, a name of 5
    // characters stores 3 and leaves the count 2 past the end, which qtext_count cuts back to the
    // buffer length. The count stops at its largest value instead of overflowing.
    if (st.count < qtext_length) st.text[st.count] = text[i];
    if (st.count < INT32_MAX) ++st.count;
  }
}

void qtext_put_name(int32_t symbol) {
  const std::string name = sym_name_string(symbol);
  qtext_put(name.data(), static_cast<int32_t>(name.size()));
}

void qtext_put_int(int32_t value) {
  // A number that would start past the end is skipped whole and not counted; one that starts
  // inside the buffer can still be cut.
  if (st.count >= qtext_length) return;
  const std::string digits = std::to_string(static_cast<int64_t>(value));
  qtext_put(digits.data(), static_cast<int32_t>(digits.size()));
}

int32_t qtext_count() { return st.count < qtext_length ? st.count : qtext_length; }
// Points into the shared buffer, so the next message overwrites it.
const char* qtext_text() { return st.text; }

expression_node* questions_runtime_test(int32_t question) {
  // The flag must be cleared for each new test; otherwise a second test would go without its
  // distinctness term because the first one had it.
  st.distinctness_made = false;
  const question_record* q = question_fetch(question);
  if (q == nullptr) return nullptr;
  if (q->kind != question_kind_group) return questions_make_term_test(question);
  expression_node* result = nullptr;
  for (int32_t g = question, steps = 0; g != 0 && steps < questions_table_size; ++steps) {
    const question_record* r = question_fetch(g);
    if (r == nullptr || r->kind != question_kind_group) break;
    expression_node* t = questions_make_term_test(r->first);
    if (t == nullptr) {
      // A group without a test stands for a dependence that may always exist: no test can
      // leave it out of the disjunction.
      expr_dispose(result);
      return nullptr;
    }
    // The groups are joined by .OR.: one group whose condition holds is enough for the dependence
    // to exist.
    result = result == nullptr ? t : typed_logical(expr_make_op(result, op_or, t));
    g = r->next;
  }
  return result;
}

// Joins the terms by .AND.; nil means that no term gave a test. The distinctness flag is not
// cleared here, so a direct call still sees the state left by earlier ones.
expression_node* questions_make_term_test(int32_t term) {
  expression_node* result = nullptr;
  for (int32_t n = term, steps = 0; n != 0 && steps < questions_table_size; ++steps) {
    const question_record* t = term_record(n);
    if (t == nullptr) break;
    // A term without a test is left out of the conjunction. That can only make the group true more
    // often: x < 5 with a permutation question is tested as x < 5 alone, which errs towards the
    // dependence.
    if (expression_node* test = term_test(t))
      result = result == nullptr ? test : typed_logical(expr_make_op(result, op_and, test));
    n = t->next;
  }
  return result;
}

void question_texts_reset() { st = question_texts_state{}; }

}  // namespace lor
