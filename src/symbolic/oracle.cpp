// Oracle: relation and property queries for the two blocks of a reference pair.
#include "symbolic/oracle.hpp"

#include "dependence/reference_atoms.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

// Answers relation and property queries about symbols at two blocks held in one file-wide state,
// which oracle_set_pair_blocks fills before the queries that depend on it. Relation queries ask at
// both blocks, merge the two answers and give false only when the relation is ruled out; an
// undecided answer may also be recorded as a question. Property queries need a yes at both blocks.
// With the assertions switch off, relation queries give true, property queries false, and the copy
// and drop calls do nothing.
struct oracle_state {
  bool initialised = false;
  block_record* b1 = nullptr;
  block_record* b2 = nullptr;
};
oracle_state st;

bool assertions_on() { return switch_block.assertions_on != 0; }
// Either switch alone is enough to have undecided relations recorded.
bool recording_on() { return switch_block.question_switch != 0 || switch_block.two_version_switch != 0; }

// The two answers of a question, asked at the first block (or the caller's) and at the second.
template <class Ask> int32_t combined_answer(block_record* block, Ask&& ask) {
  // The caller's block is used when the first block is unset, and also when both blocks are the
  // same, so a shared pair block does not override the argument. With b1 null and b2 set, the
  // caller's block and b2 are asked.
  const int32_t a1 = st.b1 == nullptr || st.b2 == st.b1 ? ask(block) : ask(st.b1);
  // With no distinct second block nothing more is asked, and asksym_holds takes the place of the
  // second answer.
  const int32_t a2 = st.b2 == nullptr || st.b2 == st.b1 ? asksym_holds : ask(st.b2);
  return asksym_combine_answers(a1, a2);
}

// The safe yes or no of a relation query; `record_two` lets answer 2 record too.
template <class Ask, class Record>
bool relation_query(const char* routine, block_record* block, bool record, bool record_two, Ask&& ask,
                    Record&& add_question) {
  // True here means "may hold", so having no assertions must not rule anything out. This exit also
  // skips the recording.
  if (!assertions_on()) return true;
  const int32_t a = combined_answer(block, ask);
  switch (a) {
    case asksym_fails:
      return false;
    case asksym_nothing_known:
    case asksym_possible:
      // A question needs the caller's consent and a recording switch. For example, asksym_possible
      // is recorded by oracle_canscalar_const, which passes record_two true, but not by
      // oracle_canscalar_pair, which passes false.
      if ((a == asksym_nothing_known || record_two) && record && recording_on()) add_question();
      return true;
    case asksym_not_applicable:
    case asksym_holds:
      return true;
    default:
      rt_report_missing_return(routine);
  }
}

bool property_query(int32_t symbol, std::uint32_t bit, block_record* block) {
  // The default is the reverse of relation_query: a property counts only when it is known, so
  // without assertions the answer is no.
  if (!assertions_on()) return false;
  block_record* first = st.b1 == nullptr || st.b2 == st.b1 ? block : st.b1;
  const bool p1 = asksym_query_property(symbol, bit, first, true, 1);
  const bool p2 = st.b2 == nullptr || st.b2 == st.b1 ? true : asksym_query_property(symbol, bit, st.b2, true, 1);
  return p1 && p2;
}

}  // namespace

// Keeps the block pointers without copying the blocks, until the next call or oracle_module_reset.
// A null atom clears its side; two nulls make queries use the caller's block alone.
void oracle_set_pair_blocks(const reference_atom* r1, const reference_atom* r2) {
  st.b1 = r1 != nullptr ? r1->atom_item_block : nullptr;
  st.b2 = r2 != nullptr ? r2->atom_item_block : nullptr;
}

block_record* oracle_pair_block1() { return st.b1; }
block_record* oracle_pair_block2() { return st.b2; }

bool oracle_canscalar_const(int32_t x, int32_t relation, int32_t c, block_record* block, bool record) {
  return relation_query(
      "Oracle_canscalarq9c16s", block, record, true,
      [&](block_record* b) { return asksym_canscalar_const(x, relation, c, b); },
      [&] { questions_add_scalar_const(x, relation, c); });
}

bool oracle_canscalar_pair(int32_t x, int32_t relation, int32_t y, block_record* block, bool record) {
  return relation_query(
      "Oracle_canscalarqq9cal", block, record, false,
      [&](block_record* b) { return asksym_canscalar_pair(x, relation, y, b); },
      [&] { questions_add_scalar_pair(x, relation, y); });
}

bool oracle_canarray_repeat(int32_t array, block_record* block, bool record) {
  return relation_query(
      "Oracle_canarrayel70era", block, record, true, [&](block_record* b) { return asksym_canarray_repeat(array, b); },
      [&] { questions_add_permutation(array); });
}

bool oracle_is_scalar_multiple(int32_t x, int32_t c, block_record* block, bool record) {
  return relation_query(
      "Oracle_isscalarmowc16i", block, record, false,
      [&](block_record* b) { return asksym_scalar_multiple(x, c, b); },
      [&] { questions_add_scalar_multiple(x, c); });
}

bool oracle_is_const_multiple(int32_t c, int32_t x, block_record* block, bool record) {
  return relation_query(
      "Oracle_isconstantmzd92", block, record, false,
      [&](block_record* b) { return asksym_const_multiple(c, x, b); },
      [&] { questions_add_const_multiple(c, x); });
}

bool oracle_is_pair_multiple(int32_t x, int32_t y, block_record* block, bool record) {
  return relation_query(
      "Oracle_isscalarmod92al", block, record, false, [&](block_record* b) { return asksym_pair_multiple(x, y, b); },
      [&] { questions_add_pair_multiple(x, y); });
}

bool oracle_has_dependence_mark8(int32_t symbol, block_record* block) {
  return property_query(symbol, assertdb_prop_dependence_mark8, block);
}
bool oracle_has_dependence_mark16(int32_t symbol, block_record* block) {
  return property_query(symbol, assertdb_prop_dependence_mark16, block);
}
bool oracle_has_dependence_mark32(int32_t symbol, block_record* block) {
  return property_query(symbol, assertdb_prop_dependence_mark32, block);
}
bool oracle_ignores_dependence(int32_t symbol, block_record* block) {
  return property_query(symbol, assertdb_prop_ignore_dependence, block);
}

// Asks only at the given block; the pair blocks play no part, and nothing is recorded.
int32_t oracle_whatrel_pair(int32_t x, int32_t y, block_record* block) {
  return assertions_on() ? asksym_whatrel_pair(x, y, block) : oracle_no_relation;
}

int32_t oracle_whatrel_const(int32_t x, int32_t c, block_record* block) {
  return assertions_on() ? asksym_whatrel_const(x, c, block) : oracle_no_relation;
}

void oracle_copy_block_assertions(block_record* from, block_record* to) {
  if (assertions_on()) assertdb_copy_assertions(from, to, 0, false);
}

void oracle_drop_block_assertions(block_record* block) {
  if (assertions_on()) assertdb_drop_block_assertions(block, false);
}

// Only raises the flag: the pair blocks stay as they are, and no query here tests it.
void oracle_module_init() { st.initialised = true; }
bool oracle_initialised() { return st.initialised; }
// Clears the pair blocks as well as the flag, so later queries fall back to the caller's block.
void oracle_module_reset() { st = oracle_state{}; }

}  // namespace lor
