// Cshim: the statement shims (see the header).
#include "c_layer/c_statement_shims.hpp"

#include "c_layer/c_actions.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_for_loops.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "ir/stmt_queries.hpp"

namespace lor {
namespace {

// Passes the parts of a reduced C statement from its tokens to the IR builders and leaves the
// resulting fragment in a token, where the enclosing statement picks it up. The if, loop and
// switch shims share one path: take the leading directives off the keyword, hold back the pending
// ones, build, restore, and put the leading ones in front. A fragment counts as executable when it
// has a flow_first, so a branch of directives alone is treated as one with nothing to run. Gotos
// and labels are resolved when cshim_finish_function hands over the whole body.
bool has_entry(const token_record* t) { return t != nullptr && t->extra().fragment.flow_first != nullptr; }
// A fragment of directives alone is not empty here, though has_entry is false for it; cshim_join
// relies on that to keep it.
bool is_empty(const statement_fragment& f) { return f.first == nullptr && f.flow_first == nullptr; }

const statement_fragment no_fragment{};
const statement_fragment& fragment_of(const token_record* t) { return t != nullptr ? t->extra().fragment : no_fragment; }
expression_node* ir_of(const token_record* t) { return t != nullptr ? t->exp.exp : nullptr; }
expression_node* effects_of(const token_record* t) { return t != nullptr ? t->side_effects : nullptr; }

// The symbol a parameter token of a function declarator names: the token's own, else its
// declarator's.
int32_t parameter_symbol(const token_record* t) {
  for (const token_record* d = t; d != nullptr; d = d->left)
    if (d->symbol > 0) return d->symbol;
  return 0;
}

// The leading directives the keyword's token holds, taken off it.
statement_fragment take_leading(token_record* keyword) {
  statement_fragment lead = keyword->extra().fragment;
  // Cleared so that the builder does not find the directives in the fragment it fills and
  // put_leading does not add them twice.
  keyword->extra().fragment = statement_fragment{};
  return lead;
}

// The statement built into the keyword's token, after its leading directives.
void put_leading(token_record* keyword, statement_fragment lead) {
  if (lead.first == nullptr) return;
  fragment_append(lead, keyword->extra().fragment);
  keyword->extra().fragment = lead;
}

// Whether the leading directives are all loop pragmas of the host compiler, which must stand
// right in front of the loop.
bool only_loop_pragmas(const statement_fragment& lead) {
  if (lead.first == nullptr) return false;
  for (const statement_record* s = lead.first; s != nullptr; s = s->lexical_succ) {
    if ((s->type_of_statement != stmt_kind_directive && s->type_of_statement != stmt_kind_directive2) ||
        !pragma_words_bind_loop(s->stmt_expression))
      return false;
    if (s == lead.last) break;
  }
  return true;
}

void build_if(token_record* if_token, token_record* condition, token_record* then_part) {
  if (has_entry(then_part)) {
    cstmt_set_current_line(condition->line);
    cstmt_if(if_token->extra().fragment, condition->exp.exp, condition->side_effects, then_part->extra().fragment);
    return;
  }
  // A branch that executes nothing: only the condition's effects remain.
  token_record* slot = condition;
  cshim_expression_statement(&slot);
  // The statement was built in the condition's token, so its fragment moves to the keyword's. For
  // if (i++) { } just the increment is left.
  if_token->extra().fragment = slot->extra().fragment;
}

}  // namespace

void cshim_take_leading_directives(token_record* keyword) {
  keyword->extra().fragment = statement_fragment{};
  cside_emit_pending_directives(keyword);
}

void cshim_empty_statement(token_record** slot) {
  if (*slot == nullptr) *slot = token_make(';', "empty");
  cstmt_set_current_line((*slot)->line);
  cstmt_empty_statement((*slot)->extra().fragment);
}

void cshim_expression_statement(token_record** slot) {
  if (*slot == nullptr) {
    cshim_empty_statement(slot);
    return;
  }
  token_record* t = *slot;
  cstmt_set_current_line(t->line);
  t->extra().fragment = cstmt_expression_statement(t->exp.exp, t->side_effects);
  // Comes last, as the fragment is built from the token's expression and side effects; t itself
  // stays in use as the holder of the fragment.
  token_release_operands(t);
}

void cshim_if(token_record* if_token, token_record* condition, token_record* then_part) {
  const statement_fragment lead = take_leading(if_token);
  // A builder that emits pending directives, as cstmt_empty_statement does, would draw the ones
  // pending now into this statement, so they are set aside during the build.
  const pragma_held_directives after = pragma_hold_directives();
  build_if(if_token, condition, then_part);
  pragma_restore_directives(after);
  put_leading(if_token, lead);
}

void cshim_if_else(token_record* if_token, token_record* condition, token_record* then_part,
                   token_record* else_part) {
  const statement_fragment lead = take_leading(if_token);
  const pragma_held_directives after = pragma_hold_directives();
  // An else that runs nothing is dropped, which leaves a plain if; when neither branch runs
  // anything, build_if keeps the condition's effects alone.
  if (!has_entry(else_part)) {
    build_if(if_token, condition, then_part);
  } else if (has_entry(then_part)) {
    cstmt_set_current_line(condition->line);
    cstmt_if_else(if_token->extra().fragment, condition->exp.exp, condition->side_effects, then_part->extra().fragment,
                  else_part->extra().fragment);
  } else {
    // Just the else runs something, so it becomes the then branch of the negated condition: if (a)
    // { } else b = 1; is built as if (!a) b = 1;. The operator can change the type through its
    // last argument, so the type is written back with the expression.
    c_type_node* type = condition->exp.exp_type;
    condition->exp.exp = cexpr_build_operator(nullptr, cop_not, condition->exp.exp, &type);
    condition->exp.exp_type = type;
    build_if(if_token, condition, else_part);
  }
  pragma_restore_directives(after);
  put_leading(if_token, lead);
}

void cshim_while(token_record* while_token, token_record* condition, token_record* body) {
  const statement_fragment lead = take_leading(while_token);
  cstmt_set_current_line(condition->line);
  const pragma_held_directives after = pragma_hold_directives();
  while_build(while_token->extra().fragment, condition->exp.exp, condition->side_effects, fragment_of(body), nullptr,
              body != nullptr ? body->line : 0);
  pragma_restore_directives(after);
  put_leading(while_token, lead);
}

void cshim_do_while(token_record* do_token, token_record* body, token_record* condition) {
  const statement_fragment lead = take_leading(do_token);
  // New statements get the line of the condition, which stands after the body in the source.
  cstmt_set_current_line(condition->line);
  const pragma_held_directives after = pragma_hold_directives();
  do_while_build(do_token->extra().fragment, condition->exp.exp, condition->side_effects, fragment_of(body));
  pragma_restore_directives(after);
  put_leading(do_token, lead);
}

void cshim_switch(token_record* switch_token, token_record* expression, token_record* body) {
  const statement_fragment lead = take_leading(switch_token);
  // Set before the build, so that an error reported from switch_build can point at the expression.
  c_set_diagnostic_token(expression);
  cstmt_set_current_line(expression->line);
  const pragma_held_directives after = pragma_hold_directives();
  switch_build(switch_token->extra().fragment, expression->exp.exp, expression->side_effects, fragment_of(body));
  pragma_restore_directives(after);
  put_leading(switch_token, lead);
}

void cshim_for(std::uint8_t pfor, token_record* for_token, token_record* init, token_record* condition,
               token_record* step, token_record* body) {
  // A pfor's token holds its directive, which the loop builder reads: it has no leading ones.
  statement_fragment lead = pfor == 0 ? take_leading(for_token) : statement_fragment{};
  const pragma_held_directives after = pragma_hold_directives();
  // A null token for a part left out, as in for (;;), is passed on as a null expression and null
  // effects. The builder gets lead just when all of it binds to the loop.
  c_for_loops_to_do_loop(pfor != 0, for_token->extra().fragment, ir_of(init), effects_of(init), ir_of(condition),
                     effects_of(condition), ir_of(step), effects_of(step), fragment_of(body),
                     body != nullptr ? body->line : 0, only_loop_pragmas(lead) ? &lead : nullptr);
  pragma_restore_directives(after);
  put_leading(for_token, lead);
}

void cshim_join(token_record* a, token_record* b) {
  if (b == nullptr || is_empty(b->extra().fragment)) return;
  if (a->extra().fragment.last == nullptr) {
    a->extra().fragment = b->extra().fragment;
    return;
  }
  cstmt_list_append(a->extra().fragment, b->extra().fragment);
}

void cshim_compound(token_record* brace, token_record* statements) {
  // The '{' token holds the list already (joined with the directives pending before the brace).
  if (has_entry(statements)) {
    if (brace->extra().fragment.first == nullptr) brace->extra().fragment = statements->extra().fragment;
    // Directives pending before the '}' end the list, in their place (not among the declarations).
    statement_fragment tail{};
    csideeffects_flush_directives(&tail);
    fragment_append(brace->extra().fragment, tail);
    cstmt_finish_compound(brace->extra().fragment);
    return;
  }
  // These two are what is_empty and has_entry test, so the block now counts as empty for the
  // enclosing statement.
  brace->extra().fragment.first = nullptr;
  brace->extra().fragment.flow_first = nullptr;
}

void cshim_label(token_record* result, token_record* label, token_record* statement) {
  statement_fragment fragment = statement->extra().fragment;
  // A label needs a statement that control can enter. For done: { } the fragment is empty and an
  // empty statement takes its place; directives alone get one behind them.
  if (fragment.flow_first == nullptr) {
    statement_fragment empty;
    cstmt_set_current_line(label->line);
    cstmt_empty_statement(empty);
    fragment_append(fragment, empty);
    if (fragment.flow_first == nullptr) fragment = empty;
  }
  cstmt_set_current_line(label->line);
  c_set_diagnostic_token(label);
  cstmt_label(label->symbol, fragment, label);
  result->extra().fragment = fragment;
}

void cshim_goto(token_record* goto_token, token_record* label) {
  cstmt_set_current_line(label->line);
  statement_record* g = cstmt_goto(label->symbol, label);
  // flow_last is null because control does not run on from a goto; an ordinary flow statement
  // appended behind it gets a null statement as its predecessor.
  goto_token->extra().fragment = statement_fragment{g, g, g, nullptr};
}

void cshim_return(token_record* return_token, token_record* expression) {
  token_record* function = cparse_state().current_function;
  if (function != nullptr && expression != nullptr) {
    // The check sees the function's return type: the chain after its function node.
    c_type_node* chain = function->exp.exp_type;
    // Swapped in just for the check; the diagnostics below run while it is in place, and the full
    // chain must be back before the function token is used again.
    if (chain != nullptr) function->exp.exp_type = chain->next;
    if (!cexpr_types_assignable(function, expression)) {
      // Without a strict-return switch (the switch block has none) the lenient form holds.
      if (ctype_is_void(function->exp.exp_type)) {
        c_report_error(69, function);
      } else if (expression->exp.exp_type == nullptr || ctype_is_void(expression->exp.exp_type)) {
        c_report_error(69, expression);
      } else {
        c_report_warning(69, expression);
      }
    }
    function->exp.exp_type = chain;
  }
  cstmt_set_current_line(expression != nullptr ? expression->line : return_token->line);
  return_token->extra().fragment = cstmt_return(ir_of(expression), effects_of(expression));
}

void cshim_break(token_record* break_token) {
  cstmt_set_current_line(break_token->line);
  break_build(break_token->extra().fragment);
}

void cshim_continue(token_record* continue_token) {
  cstmt_set_current_line(continue_token->line);
  continue_build(continue_token->extra().fragment);
}

void cshim_case(token_record* case_token, token_record* value, token_record* statement) {
  cstmt_set_current_line(case_token->line);
  case_label_build(case_token->extra().fragment, ir_of(value), effects_of(value), fragment_of(statement));
}

void cshim_finish_function(token_record* declarator, token_record* body) {
  statement_fragment fragment = fragment_of(body);
  const int32_t body_line = body != nullptr ? body->line : 0;
  // Read before the build, which adds the entry and end statements; afterwards an empty body could
  // look executable.
  cparse_state().optimisable = fragment.flow_first != nullptr ? 1 : 0;
  statement_record* entry = nullptr;
  cstmt_function_body(declarator->symbol, fragment, entry, declarator->line, body_line);
  // entry stays null when the declarator's symbol is not positive, and there is then nothing to
  // attach parameters to.
  if (entry == nullptr || declarator->exp.exp_type == nullptr) return;
  const c_type_node* function = declarator->exp.exp_type;
  if (function->kind != ctype_function) return;
  for (const token_record* p = function->parameter_tokens; p != nullptr; p = p->right) {
    const int32_t symbol = parameter_symbol(p);
    if (symbol > 0) cstmt_add_parameter(entry, symbol);
  }
}

void cshim_copy_fragment(token_record* destination, const token_record* source) {
  // Copies the four pointers, not the statements: both tokens name the same run, so joining one
  // onward relinks the other's statements too.
  destination->extra().fragment = source->extra().fragment;
}

}  // namespace lor
