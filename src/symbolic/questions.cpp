// Questions: the 300-record question table, its collection protocol and its release.
#include "symbolic/questions.hpp"

#include "ir/symutil.hpp"
#include "symbolic/question_texts.hpp"

namespace lor {
namespace {

// Keeps recorded questions in one fixed array whose records link to each other by number. A term
// maker checks its symbols, then record_term takes a record and links it into the current group,
// opening that group first if there is none. Numbers come from the free list before the high-water
// mark rises. The collection, the table and the release code all work on this single state, so
// questions_begin_nest has to run before the terms of a new pair of references are recorded.
struct questions_state {
  bool initialised = false;
  question_record table[questions_table_size + 1] = {};  // [0] unused
  int32_t high_water = 0;
  int32_t free_head = 0;
  // Set when no record is left and cleared by a reset. Giving records back does not clear it, so
  // terms stay refused even when the free list has entries again.
  bool table_full = false;
  int32_t level = -1;
  int32_t directions = 0;
  int32_t current_group = 0;  // -1 after a failed open
  int32_t group_list = 0;
};
questions_state st;

bool in_table(int32_t n) { return n >= 1 && n <= questions_table_size; }

// Records a term in the current group (steps 2 to 4 of every term maker).
void record_term(int32_t code, int32_t relation, int32_t first, int32_t second) {
  if (st.table_full) return;
  // The group is opened at its first term, so a direction set for which nothing is recorded leaves
  // no empty group in the list.
  if (st.current_group == 0) questions_open_group();
  if (!in_table(st.current_group)) return;
  const int32_t n = questions_new_record(0);
  if (n < 0) return;
  question_record& t = st.table[n];
  question_record& g = st.table[st.current_group];
  t = question_record{};
  t.kind = question_kind_term;
  t.code = code;
  t.relation = code == question_scalar_pair || code == question_scalar_const ? relation : 0;
  t.first = first;
  t.second = second;
  t.next = g.first;
  g.first = n;
}

// Walks a question: the term chain from a term, or each group's term chain from a group; true
// at the first term of the code.
bool has_term_of_code(int32_t question, int32_t code) {
  const question_record* q = question_fetch(question);
  if (q == nullptr) return false;
  if (q->kind == question_kind_group) {
    // The step count bounds the walk even if the links form a cycle. The recursion goes one level
    // deep, since a group's first is a term or 0, and 0 fetches nil.
    for (int32_t g = question, steps = 0; in_table(g) && steps < questions_table_size; g = st.table[g].next, ++steps)
      if (st.table[g].kind == question_kind_group && has_term_of_code(st.table[g].first, code)) return true;
    return false;
  }
  for (int32_t t = question, steps = 0; in_table(t) && steps < questions_table_size; t = st.table[t].next, ++steps)
    if (st.table[t].kind == question_kind_term && st.table[t].code == code) return true;
  return false;
}

void push_free(int32_t n) {
  st.table[n].next = st.free_head;
  st.free_head = n;
}

}  // namespace

question_record* question_fetch(int32_t number) { return in_table(number) ? &st.table[number] : nullptr; }

void questions_begin_nest(int32_t level) {
  st.level = level;
  st.group_list = 0;
  st.current_group = 0;
  st.directions = 0;
}

void questions_set_direction(int32_t directions) {
  st.directions = directions;
  // Only forgets the group; the next term opens a new one that takes these directions.
  st.current_group = 0;
}

// The group list survives this call, so it can still be taken afterwards.
void questions_end_nest() {
  st.level = -1;
  st.current_group = 0;
  st.directions = 0;
}

int32_t questions_group_list() { return st.group_list; }
void questions_clear_group_list() { st.group_list = 0; }

bool questions_symbol_askable(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r->name >= 0 || r->origin != 0;
}

void questions_add_scalar_pair(int32_t s, int32_t relation, int32_t t) {
  if (questions_symbol_askable(s) && questions_symbol_askable(t)) record_term(question_scalar_pair, relation, s, t);
}
void questions_add_scalar_const(int32_t s, int32_t relation, int32_t c) {
  if (questions_symbol_askable(s)) record_term(question_scalar_const, relation, s, c);
}
void questions_add_const_multiple(int32_t c, int32_t s) {
  // The operands are stored swapped, so that first is the symbol: a call with c = 12 records first
  // = s, second = 12.
  if (questions_symbol_askable(s)) record_term(question_const_multiple, 0, s, c);
}
void questions_add_scalar_multiple(int32_t s, int32_t c) {
  if (questions_symbol_askable(s)) record_term(question_scalar_multiple, 0, s, c);
}
void questions_add_pair_multiple(int32_t s, int32_t t) {
  if (questions_symbol_askable(s) && questions_symbol_askable(t)) record_term(question_pair_multiple, 0, s, t);
}
void questions_add_permutation(int32_t array) {
  if (questions_symbol_askable(array)) record_term(question_permutation, 0, array, 0);
}
void questions_add_distinctness() { record_term(question_distinctness, 0, 0, 0); }

// With source 0 a reused record still holds its old contents, so the caller must clear it.
int32_t questions_new_record(int32_t source) {
  int32_t n = 0;
  if (st.free_head != 0) {
    n = st.free_head;
    st.free_head = st.table[n].next;
  } else if (st.high_water < questions_table_size) {
    n = ++st.high_water;
  } else {
    // A list that lacks a term or group would state a different condition, so the whole collection
    // is dropped.
    st.group_list = 0;
    st.table_full = true;
    return -1;
  }
  // The copy includes next and first, so it shares the source's chains until the caller relinks
  // it.
  if (source > 0 && in_table(source)) st.table[n] = st.table[source];
  return n;
}

void questions_open_group() {
  st.current_group = questions_new_record(0);
  if (st.current_group < 0) return;
  question_record& g = st.table[st.current_group];
  g = question_record{};
  g.kind = question_kind_group;
  g.code = st.level;
  g.relation = st.directions;
  g.first = 0;
  g.next = st.group_list;
  st.group_list = st.current_group;
}

// Terms go back before their group. For group 1 with the chain 3, 2 the pushes are 3, 2, 1, and
// the next new records are 1, 2, 3.
void questions_free_terms(int32_t list) {
  for (int32_t n = list, steps = 0; in_table(n) && steps <= questions_table_size; ++steps) {
    question_record& r = st.table[n];
    // The next of a released record is a free-list link; following it would push free records a
    // second time.
    if (r.kind == question_kind_released) break;
    // Read before push_free overwrites the link.
    const int32_t next = r.next;
    if (r.kind == question_kind_group) {
      for (int32_t t = r.first, k = 0; in_table(t) && k <= questions_table_size; ++k) {
        question_record& term = st.table[t];
        if (term.kind == question_kind_released) break;
        const int32_t after = term.next;
        term.kind = question_kind_released;
        push_free(t);
        t = after;
      }
      r.kind = question_kind_released;
    }
    push_free(n);
    n = next;
  }
}

void questions_reset() {
  st.level = -1;
  st.directions = 0;
  // Must be cleared together with high_water, or a number could be handed out from both sources.
  st.free_head = 0;
  st.high_water = 0;
  st.table_full = false;
}

void questions_module_init() {
  st.initialised = true;
  st.group_list = 0;
  st.high_water = 0;
  question_texts_reset();
  questions_reset();
}

bool questions_initialised() { return st.initialised; }

// A number without a record, such as 0, has no such term and gives true.
bool questions_can_make_test(int32_t question) { return !has_term_of_code(question, question_permutation); }

bool questions_need_distinctness(int32_t question) { return has_term_of_code(question, question_distinctness); }

void questions_module_reset() {
  st = questions_state{};
  question_texts_reset();
}

}  // namespace lor
