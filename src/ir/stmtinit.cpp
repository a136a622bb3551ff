// Stmtinit: strided fills of one scratch word over every record of a registry.
#include "ir/stmtinit.hpp"

#include "foundation/kernel_services.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

struct stmtinit_state {
  bool initialised = false;
  int32_t debug_flag = 0;
};
stmtinit_state state;

// Every record of every chunk that has handed out records gets the value in the chosen word.
template <class T, class W> void fill(const typed_registry<T>& registry, W T::*word, int32_t value) {
  if (registry.id() == nullptr) return;
  thing_iterator it;
  registry.iter_start(it);
  int32_t count = 0;
  for (T* first = registry.iter_next(it, count); first != nullptr; first = registry.iter_next(it, count))
    for (int32_t i = 0; i < count; ++i) first[i].*word = value;
}

// Expression nodes are reached by number: every node taken from the registry in this unit has
// one, free nodes included.
void fill_expression_word(expr_word expression_node::*word, int32_t value) {
  const int32_t count = expr_node_count();
  for (int32_t n = 1; n <= count; ++n) {
    expression_node* e = expr_num_to_ptr(n, true);
    if (e != nullptr) (e->*word).set_value(value);
  }
}

}  // namespace

void stmt_fill_scratch1(int32_t value) { fill(statement_registry(), &statement_record::scratch1, value); }
void stmt_fill_scratch2(int32_t value) { fill(statement_registry(), &statement_record::scratch2, value); }
void stmt_fill_scratch3(int32_t value) { fill(statement_registry(), &statement_record::scratch3, value); }
void stmt_fill_scratch4(int32_t value) { fill(statement_registry(), &statement_record::scratch4, value); }
void stmt_fill_item_number(int32_t value) { fill(statement_registry(), &statement_record::item_number, value); }
void block_fill_scratch1(int32_t value) { fill(block_registry(), &block_record::scratch1, value); }
void block_fill_scratch2(int32_t value) { fill(block_registry(), &block_record::scratch2, value); }
void origloop_fill_scratch1(int32_t value) { fill(origloop_registry(), &original_loop_record::scratch1, value); }

void expr_fill_scratch1(int32_t value) { fill_expression_word(&expression_node::scratch0, value); }
void expr_fill_scratch2(int32_t value) { fill_expression_word(&expression_node::scratch1, value); }

void stmtinit_module_init() {
  state.initialised = true;
  state.debug_flag = debug_flag_value(cs("stmtinit"), 0, 0, 0);
}
bool stmtinit_initialised() { return state.initialised; }
int32_t stmtinit_debug_flag() { return state.debug_flag; }

void stmtinit_module_reset() { state = stmtinit_state{}; }

}  // namespace lor
