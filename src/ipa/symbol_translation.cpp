#include "ipa/symbol_translation.hpp"

#include "ipa/expansion_state.hpp"

namespace lor {

namespace {
symbol_translator installed_symbols = nullptr;
expression_translator installed_expressions = nullptr;
}  // namespace

void translation_install(symbol_translator symbols, expression_translator expressions) {
  installed_symbols = symbols;
  installed_expressions = expressions;
}

int32_t get_new_symbol(int32_t saved_symbol) {
  if (installed_symbols != nullptr) return installed_symbols(saved_symbol);
  expansion().failure = true;
  return 0;
}

expression_node* translate_expression(int32_t saved_expression) {
  if (installed_expressions != nullptr) return installed_expressions(saved_expression);
  expansion().failure = true;
  return nullptr;
}

}  // namespace lor
