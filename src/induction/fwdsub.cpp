/*
 * Replaces uses of variables by the values last assigned to them, where such an assignment reaches
 * the use on every path. The phase numbers basic blocks and candidate assignments, solves a
 * forward availability problem over bit sets of candidates, and then walks the statements twice.
 * The first walk wraps a replaceable use in a pending node that holds both the old reference and
 * the value; the second keeps the value, keeps both, or puts the reference back. The steps share
 * one state object and the statements' scratch1 (candidate index, -1 for none) and scratch3 (block
 * number, 0 outside the run), so their order is fixed.
 */
#include "induction/fwdsub.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {
namespace {

// A pending substitution: left the old reference, right the value; scratch0 the candidate. It
// lives only between the substitution walk and the resolution walk of one run.
constexpr int32_t op_pending = op_unmatched;

constexpr int32_t class_scalar_optimization = 16;  // message 160001
// Bounds how deeply fwdsub_make_substitution may re-enter itself through the values it has just
// inserted.
constexpr int32_t max_nesting = 100;
// Depth counts values nested inside values, existing substituted pairs included; a use at depth 0
// to 5 may be replaced, one at depth 6 stays.
constexpr int32_t max_depth = 6;
// From this alias level on, a store through a pointer no longer takes the class_p candidates out
// of GEN or the available set.
constexpr int32_t alias_level_keeps_pointer_class = 4;

// The copy of the symbol's flag word marks storage exposed inside some candidate (never the symbol).
constexpr std::uint32_t facts_exposed = 0x20000000;
// Symbol flag bits the phase tests, by the meaning the tests give them.
constexpr std::uint32_t flag_class_g = flag_ipa_copy;          // 0x08000000
constexpr std::uint32_t stmt_flag_lets_class_g = stmt_flag_expanded;  // 0x08000000
constexpr std::uint32_t intrinsic_exposes_arguments = 0x20000;
constexpr std::uint32_t intrinsic_defines_arguments = 0x10000;
constexpr std::uint32_t intrinsic_other_effects = 0x40000;
constexpr std::uint32_t intrinsic_pure_value = 0x80000;

constexpr int32_t type_character = 4;
constexpr int32_t type_address = 5;
constexpr int32_t type_pointer = 26;

// A symbol record's fields copied once, plus what the phase learns about the symbol. The flags
// copy can also carry facts_exposed, which must not reach the real symbol.
struct symbol_facts {
  int32_t symbol = 0;
  bool filled = false;
  int32_t symbol_class = 0;
  int32_t type = 0;
  int32_t shape = 0;
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint32_t storage = 0;
  bool static_storage = false;
  bool address_taken = false;
  std::vector<int32_t> candidates;  // candidates whose expression references the symbol, in order
  std::vector<int32_t> targeting;   // candidates that assign the symbol, in order
};

// Indexed by the number stored in the statement's scratch1, starting at 0.
struct candidate_record {
  statement_record* stmt = nullptr;
  int32_t block = 0;  // basic-block index (1-based)
  int32_t target = 0;
  expression_node* value = nullptr;
  bool plain_block = false;
  // Cleared when the target also turns up elsewhere in the assignment, or when the expression
  // holds an op_ref_list; such a candidate still takes part in the kills.
  bool substitutable = true;
  bool retype = false;  // its value is converted to the target's C type where it is substituted
  // Uses found by the substitution walk. The resolution treats a count of exactly 1 more
  // generously, as the value is then not computed in several places.
  int32_t use_count = 0;
};

// A bit set over the candidates, carved from the run's one arena.
using set_ptr = std::uint32_t*;

// The four sets point into the run's arena and are not owned here. The block's statements run
// lexically from first to last_exec.
struct basic_block {
  statement_record* first = nullptr;
  statement_record* last_exec = nullptr;
  // Set when control can come in from outside the numbered run; nothing is available on entry
  // then.
  bool open_entry = true;
  int32_t next = 0;  // iteration order: 0 not visited, -1 the last
  set_ptr gen = nullptr, kill = nullptr, in = nullptr, out = nullptr;
};

// Each class is a set of candidates that go stale together, by the kind of storage they read: a
// call or a store through a pointer kills whole classes instead of single symbols. class_count
// sizes the array and must stay last.
enum class_index { class_a, class_s, class_p, class_d, class_v, class_g, class_count };

// What one statement may change: the references it defines directly, and the events that make
// class_kills drop whole classes.
struct def_scan {
  bool call = false;
  bool through_pointer = false;
  bool defines_v = false;
  bool defines_exposed = false;
  bool defines_address_taken = false;
  std::vector<std::pair<const expression_node*, int32_t>> defs;  // node and symbol
};

// Rebuilt for every run. The facts sit in a deque so that a reference returned by facts_of stays
// valid when facts of further symbols are added.
struct fwdsub_state {
  int32_t mode = 0;
  statement_record* current = nullptr;
  int32_t nesting = 0;
  int32_t table_size = 0;  // symbols 0 .. table_size - 1 may have facts
  std::deque<symbol_facts> facts;  // the facts of the symbols the unit meets, in meeting order (0 unused)
  std::vector<candidate_record> candidates;
  std::vector<basic_block> blocks;  // index 0 unused
  statement_record* start = nullptr;
  int32_t block_count = 0;
  int32_t candidate_count = 0;
  std::size_t words = 0;
  std::uint32_t* arena = nullptr;
  set_ptr classes[class_count] = {};
  set_ptr available = nullptr;
  // Two sets long: class_kills needs a KILL and a GEN part at once, and the second starts at
  // scratch + words.
  set_ptr scratch = nullptr;
  int32_t first_order = 0;
  // Screen state of one statement.
  bool qualifying = false;
  bool rejecting = false;
  bool store_met = false;
  int32_t screen_target = 0;
  bool needs_retype = false;
  std::vector<bool> retype;  // by candidate: its substituted values are converted
};
fwdsub_state st;
// By symbol: its index in st.facts, 0 for none. Kept between units and cleared only where a unit
// set it, so that a unit costs what it meets and not the symbols of the whole file.
std::vector<int32_t> fact_slot;

// --- Small set operations over st.words words. ---
void set_clear(set_ptr a) { for (std::size_t k = 0; k < st.words; ++k) a[k] = 0; }
// The unused high bits of the last word stay 0, so that whole words can be compared. With 40
// candidates there are 2 words and 24 extra bits, and the last word becomes ~0u >> 24, that is
// 0xFF.
void set_fill(set_ptr a) {
  for (std::size_t k = 0; k < st.words; ++k) a[k] = ~0u;
  const int32_t extra = static_cast<int32_t>(st.words * 32) - st.candidate_count;
  if (st.words > 0 && extra > 0) a[st.words - 1] = ~0u >> extra;
}
void set_copy(set_ptr a, const std::uint32_t* b) { for (std::size_t k = 0; k < st.words; ++k) a[k] = b[k]; }
void set_or(set_ptr a, const std::uint32_t* b) { for (std::size_t k = 0; k < st.words; ++k) a[k] |= b[k]; }
void set_minus(set_ptr a, const std::uint32_t* b) { for (std::size_t k = 0; k < st.words; ++k) a[k] &= ~b[k]; }
void set_and(set_ptr a, const std::uint32_t* b) { for (std::size_t k = 0; k < st.words; ++k) a[k] &= b[k]; }
bool set_equal(const std::uint32_t* a, const std::uint32_t* b) {
  for (std::size_t k = 0; k < st.words; ++k)
    if (a[k] != b[k]) return false;
  return true;
}
bool set_empty(const std::uint32_t* a) {
  for (std::size_t k = 0; k < st.words; ++k)
    if (a[k] != 0) return false;
  return true;
}
// The index must lie between 0 and candidate_count - 1. Callers test scratch1 for -1 first, as the
// cast to size_t would turn -1 into a huge word index.
void bit_add(set_ptr a, int32_t i) { a[static_cast<std::size_t>(i) / 32] |= 1u << (i % 32); }
void bit_remove(set_ptr a, int32_t i) { a[static_cast<std::size_t>(i) / 32] &= ~(1u << (i % 32)); }
bool bit_test(const std::uint32_t* a, int32_t i) { return (a[static_cast<std::size_t>(i) / 32] >> (i % 32) & 1u) != 0; }
void remove_list(set_ptr a, const std::vector<int32_t>& list) { for (int32_t c : list) bit_remove(a, c); }

// --- Symbols, blocks and nodes. ---

bool in_table(int32_t symbol) { return symbol >= 0 && symbol < st.table_size; }

// The facts of a symbol met before, or an empty record.
const symbol_facts& known_facts(int32_t symbol) {
  // One shared record with filled false and empty lists, so asking about an unmet symbol creates
  // no facts. The caller must have checked in_table, since fact_slot is indexed without a test.
  static const symbol_facts none;
  const int32_t k = fact_slot[static_cast<std::size_t>(symbol)];
  return k > 0 ? st.facts[static_cast<std::size_t>(k)] : none;
}

symbol_facts& facts_of(int32_t symbol) {
  int32_t& k = fact_slot[static_cast<std::size_t>(symbol)];
  // Slot 0 means none; the phase puts a dummy at st.facts[0], so the first real record gets index
  // 1.
  if (k == 0) {
    k = static_cast<int32_t>(st.facts.size());
    st.facts.emplace_back().symbol = symbol;
  }
  symbol_facts& f = st.facts[static_cast<std::size_t>(k)];
  // The copy is made once. Filling it again would wipe a facts_exposed mark that screening had
  // already put into the flags.
  if (!f.filled) {
    f.filled = true;
    if (symbol >= 1) {
      const symbol_record* r = sym_fetch(symbol);
      f.symbol_class = r->symbol_class;
      f.type = r->type;
      f.shape = r->shape;
      f.flags = r->flags;
      f.flags2 = r->flags2;
      f.storage = r->cflags;
      // File-scope variables live as long as statics do: calls reach them.
      f.static_storage = (r->cflags & (cflag_extern | cflag_static)) != 0 || r->level == 0;
      f.address_taken = ptr_symbol_is_address_taken(symbol);
    }
  }
  return f;
}

// True once facts_of has run for the symbol; a symbol never met there has no candidate lists to
// look at.
bool filled(int32_t symbol) { return in_table(symbol) && known_facts(symbol).filled; }

// A statement without a block is refused, here and in reassociation_allowed.
bool scalar_allowed(const block_record* b) {
  return b != nullptr && (b->feature_flags & feature_scalaropt_1) != 0 && (b->block_flags2 & block_flag2_not_optimized) == 0;
}
bool reassociation_allowed(const block_record* b) { return b != nullptr && (b->feature_flags & feature_roundoff_1) != 0; }
bool loop_block(const block_record* b) { return b != nullptr && block_kind_is_do_loop(b->block_kind); }
// A block encloses itself; strictly_within leaves that case out.
bool encloses(const block_record* outer, const block_record* inner) {
  for (const block_record* b = inner; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}
bool strictly_within(const block_record* inner, const block_record* outer) {
  return inner != nullptr && inner != outer && encloses(outer, inner);
}

bool integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool pointer_type(int32_t t) { return t == type_address || t == type_pointer; }
bool constant_op(int32_t op) { return op == op_constant || op == op_constant_leaf || op == op_typed_literal; }
bool call_op(int32_t op) {
  return op == op_call || op == op_subroutine_call || op == op_function_call || op == op_paren_call;
}
// The flags start at 0, so an intrinsic for which no attribute is delivered lacks
// intrinsic_pure_value and is rejected in screening.
std::uint32_t intrinsic_attributes(const expression_node* call) {
  std::uint32_t flags = 0;
  intrinsic_flags(call->left_value(), flags);
  return flags;
}
expression_node* left_of(const expression_node* e) {
  return op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}
// Gives -1 for null or for a node that is no reference; that value fails both in_table and the s
// >= 1 tests of the callers.
int32_t ref_symbol(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation) ? e->right_value() : -1;
}

// --- Screening (the candidate test). ---

void fwdsub_screen_value(const expression_node* e, bool exposed);

// Taking an address marks the variable at the bottom of a member chain as exposed. The mark goes
// into the shared facts and outlives this statement, so it also affects other candidates that use
// the variable.
void screen_address_operand(const expression_node* e) {
  if (e == nullptr) {
    st.rejecting = true;
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    st.qualifying = true;
    const int32_t s = e->right_value();
    if (in_table(s)) facts_of(s).flags |= facts_exposed;
    return;
  }
  if (op == op_member) {
    screen_address_operand(e->left_node());
    return;
  }
  st.rejecting = true;
}

// A square is the one power that screening lets through. The 2 may stand in the constant node
// itself or in a constant symbol whose value is known.
bool exponent_is_two(const expression_node* x) {
  if (x == nullptr || !integer_type(x->type)) return false;
  if (x->type_of_operation == op_constant) return x->left_value() == 2;
  if (x->type_of_operation != op_ref_use) return false;
  const int32_t s = x->right_value();
  if (s < 1 || s > sym_count()) return false;
  const symbol_record* r = sym_fetch(s);
  return r->symbol_class == sym_class_constant && (r->flags & flag_value_known) != 0 && r->value == 2;
}

// The first op_ref_def met is taken as the assignment's target; a second one rejects the
// statement. A later reference to the target rejects it too: in x = x + 1 the value would mean the
// new x once the assignment is done.
void screen_reference(const expression_node* e, bool exposed) {
  const int32_t op = e->type_of_operation;
  const int32_t s = e->right_value();
  if (op == op_ref_def) {
    if (st.store_met) st.rejecting = true;
    else {
      st.store_met = true;
      st.screen_target = s;
    }
  } else if (st.store_met && s == st.screen_target) {
    st.rejecting = true;
  }
  if (e->type == type_character) st.rejecting = true;
  if (!in_table(s)) {
    st.qualifying = true;
    return;
  }
  symbol_facts& f = facts_of(s);
  if (exposed) f.flags |= facts_exposed;
  // A reference typed differently from its symbol views the storage another way, so the statement
  // is no candidate. When the types agree, a plain use qualifies it.
  if (e->type == f.type) {
    if (op == op_ref_use) st.qualifying = true;
  } else {
    st.rejecting = true;
  }
  if ((f.symbol_class != sym_class_variable && f.symbol_class != sym_class_constant) || (f.flags & flag_volatile) != 0)
    st.rejecting = true;
}

// Two verdicts build up over the whole tree: qualifying needs one good leaf, while a rejection is
// final. `exposed` tells whether the surrounding operator lets the operand's storage be reached
// from elsewhere.
void fwdsub_screen_value(const expression_node* e, bool exposed) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use:
    case op_ref_def:
      screen_reference(e, exposed);
      return;
    case op_ref_read:
    case op_ref_list: {
      st.rejecting = true;
      const int32_t s = e->right_value();
      if (exposed && in_table(s)) facts_of(s).flags |= facts_exposed;
      return;
    }
    case op_divide:
      // The operands are still walked after a rejection, because exposure marks set deeper in the
      // tree count for other candidates as well.
      st.rejecting = true;
      fwdsub_screen_value(e->left_node(), false);
      fwdsub_screen_value(e->right_node(), false);
      return;
    case op_power:
      if (!exponent_is_two(e->right_node())) st.rejecting = true;
      fwdsub_screen_value(e->left_node(), false);
      fwdsub_screen_value(e->right_node(), false);
      return;
    case op_member:
      fwdsub_screen_value(e->left_node(), false);
      fwdsub_screen_value(e->right_node(), false);
      return;
    case op_list:
      fwdsub_screen_value(e->left_node(), exposed);
      fwdsub_screen_value(e->right_node(), exposed);
      return;
    case op_address:
      st.qualifying = true;
      screen_address_operand(e->right_node());
      return;
    case op_subscript:
    case op_substring: {
      // Under a pointer subscript the storage exposed is what the pointer points to, not the
      // pointer variable, so the base is not marked.
      const bool base_exposed = exposed && !(op == op_subscript && expr_is_pointer_subscript(e));
      fwdsub_screen_value(e->left_node(), base_exposed);
      // Whatever qualifies inside the subscript is forgotten: the base has to qualify the value by
      // itself. Rejections found in the subscript remain.
      const bool saved = st.qualifying;
      fwdsub_screen_value(e->right_node(), false);
      st.qualifying = saved;
      return;
    }
    case op_paren:
      fwdsub_screen_value(e->right_node(), exposed);
      return;
    case op_call:
    case op_subroutine_call:
    case op_paren_call:
      fwdsub_screen_value(right_of(e), false);
      st.rejecting = true;
      return;
    case op_intrinsic_call: {
      const std::uint32_t a = intrinsic_attributes(e);
      // Arguments count as exposed by attribute. Whatever they hold, the call passes just when the
      // intrinsic has a pure value and does not define its arguments.
      fwdsub_screen_value(e->right_node(), (a & intrinsic_exposes_arguments) != 0);
      if ((a & intrinsic_pure_value) == 0 || (a & intrinsic_defines_arguments) != 0) st.rejecting = true;
      return;
    }
    case op_substituted_pair: {
      fwdsub_screen_value(e->right_node(), false);
      const expression_node* old = e->left_node();
      const statement_record* pred = st.current != nullptr ? st.current->lexical_pred : nullptr;
      bool skip_old = false;
      // Right after a reversible expansion the pair's old half may be the call that was expanded.
      // Walking a call always rejects, so a call to an external function is left out and the value
      // half alone decides.
      if (pred != nullptr && pred->type_of_statement == stmt_kind_end_expanded_reversible && old != nullptr &&
          old->type_of_operation == op_call) {
        const expression_node* callee = old->left_node();
        const int32_t s = ref_symbol(callee);
        skip_old = callee != nullptr && callee->type_of_operation == op_ref_use && s >= 1 && s <= sym_count() &&
                   sym_fetch(s)->symbol_class == sym_class_external_function;
      }
      if (!skip_old) fwdsub_screen_value(old, false);
      return;
    }
    case op_constant:
    case op_typed_literal:
      st.qualifying = true;
      return;
    case op_unused:
      st.rejecting = true;
      return;
    case op_function_call: {
      fwdsub_screen_value(e->right_node(), false);
      const int32_t s = ref_symbol(e->left_node());
      // A built-in routine is the one kind of function call that does not reject the statement.
      if (!(s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0)) st.rejecting = true;
      return;
    }
    case op_pointer_assign:
      // The right side is screened as exposed, since its storage can be reached through the
      // pointer from now on.
      fwdsub_screen_value(e->right_node(), true);
      return;
    default:
      // The left operand goes first. For an assignment that records the target before the value is
      // walked, which the self-reference test in screen_reference depends on.
      if (op_has_left(op)) fwdsub_screen_value(e->left_node(), false);
      if (op_has_right(op)) fwdsub_screen_value(e->right_node(), false);
      return;
  }
}

bool value_form_passes(const expression_node* value, const statement_record* s) {
  const int32_t op = value->type_of_operation;
  if (op == op_member || op == op_subscript || constant_op(op)) return true;
  if (op == op_ref_use) {
    const int32_t v = value->right_value();
    // A symbol made after the phase started has no facts: it is not taken.
    return in_table(v) && (facts_of(v).flags2 & flags2_volatile_like) == 0;
  }
  // Computed values of non-integral type pass just where the block allows reassociation: with t =
  // a + b, an integral sum is taken anywhere, a floating-point sum is not.
  return type_is_integral(value->type) || reassociation_allowed(s->block);
}

// --- Definition scan of one statement. ---

// On an explicit stack (a statement's tree can be as deep as the statement is long); the nodes are
// taken in preorder, left operand first, so the definitions are listed in the tree's order.
void fwdsub_scan_statement_defs(const expression_node* root, bool root_modified, int32_t kind, def_scan& out) {
  // The flag next to each node says that the context may write it, as for an argument of a routine
  // that is not built in; a plain use under such a context is then listed as a definition.
  std::vector<std::pair<const expression_node*, bool>> pending;
  pending.emplace_back(root, root_modified);
  while (!pending.empty()) {
    const auto [e, modified] = pending.back();
    pending.pop_back();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (op == op_ref_use || op == op_ref_def || op == op_ref_read) {
      // A bare use changes nothing; op_ref_def and op_ref_read are listed in any context.
      if (op == op_ref_use && !modified) continue;
      const int32_t s = e->right_value();
      if (in_table(s)) {
        const symbol_facts& f = facts_of(s);
        if ((f.flags & flag_pointer_based) != 0 || (f.flags2 & flags2_aliased) != 0) out.defines_v = true;
        if ((f.flags & facts_exposed) != 0) out.defines_exposed = true;
        // The address_taken fact is kept apart from exposure because it kills fewer classes:
        // class_d and class_v, but not class_p.
        if (f.address_taken) out.defines_address_taken = true;
      }
      out.defs.emplace_back(e, s);
      continue;
    }
    if (op == op_ref_list) continue;
    if (op == op_deref || (op == op_subscript && expr_is_pointer_subscript(e))) out.through_pointer = true;
    // A call through a function-typed expression may change what a direct call may change.
    if (call_op(op) && kind != stmt_kind_ipa_call) out.call = true;
    if (op == op_intrinsic_call) {
      const std::uint32_t a = intrinsic_attributes(e);
      pending.emplace_back(e->right_node(), (a & (intrinsic_defines_arguments | intrinsic_exposes_arguments)) != 0);
      continue;
    }
    if (op == op_function_call) {
      const int32_t s = ref_symbol(e->left_node());
      const bool builtin = s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0;
      // Pushed before the callee, so the callee comes off the stack first. Arguments of a routine
      // that is not built in count as modified.
      pending.emplace_back(e->right_node(), !builtin);
      pending.emplace_back(e->left_node(), modified);
      continue;
    }
    if (op == op_substituted_pair) {
      // The old half is not scanned: the value half stands for the pair here.
      pending.emplace_back(e->right_node(), modified);
      continue;
    }
    if (op_has_right(op)) pending.emplace_back(e->right_node(), modified);
    if (op_has_left(op)) pending.emplace_back(e->left_node(), modified);
  }
}

// These statements are skipped altogether by the kill logic: neither their single definitions nor
// their class kills are applied.
bool no_class_kills(int32_t kind) {
  return kind == stmt_kind_ipa_call || kind == stmt_kind_begin_expanded_reversible ||
         kind == stmt_kind_end_expanded_reversible;
}

// The classes a statement kills: `kill` gets what joins KILL, `gen` what leaves GEN (and the
// available set).
void class_kills(const statement_record* s, const def_scan& d, set_ptr kill, set_ptr gen) {
  // Both results are cleared first, and callers pass the two halves of st.scratch, so nothing else
  // may keep a value there across this call.
  set_clear(kill);
  set_clear(gen);
  auto both = [&](class_index c) {
    set_or(kill, st.classes[c]);
    set_or(gen, st.classes[c]);
  };
  if (d.call)
    for (class_index c : {class_d, class_v, class_p, class_a, class_s}) both(c);
  if (d.through_pointer) {
    for (class_index c : {class_s, class_d, class_v}) both(c);
    set_or(kill, st.classes[class_p]);
    // Below the alias level the class leaves GEN as well. At or above it the class joins KILL
    // alone, so a class_p candidate generated earlier in the same block survives the store.
    if (ptr_alias_level() < alias_level_keeps_pointer_class) set_or(gen, st.classes[class_p]);
  }
  if (d.defines_exposed || d.defines_v)
    for (class_index c : {class_d, class_v, class_p}) both(c);
  // A variable whose address is taken may be what a value read through a pointer reads.
  if (d.defines_address_taken)
    for (class_index c : {class_d, class_v}) both(c);
  // Done for each scanned statement, so a class_a candidate outlives just the kinds named in
  // no_class_kills. class_g goes the same way unless the statement carries the flag tested below.
  both(class_a);
  if ((s->stmt_flags & stmt_flag_lets_class_g) == 0) both(class_g);
}

// --- Numbering and the blocks of the run. ---

[[noreturn]] void no_previous_statement() {
  msg_report_p1(msg_internal_error, cs("No previous statement"));
  rt_report_missing_return("Forwardsubb1w6u_previousexsp2nx");
}

bool is_unit_entry(int32_t kind) { return kind >= stmt_kind_entry_heading && kind <= stmt_kind_module_heading; }

// Relies on block numbers rising in lexical order, so a change of number starts a new block.
// last_exec falls back to the first statement when the block holds none of the executable kinds.
void map_blocks() {
  int32_t current = 0;
  for (statement_record* s = st.start; s != nullptr; s = s->lexical_succ) {
    const int32_t b = static_cast<int32_t>(s->scratch3);
    if (b != current) {
      current = b;
      st.blocks[static_cast<std::size_t>(b)].first = s;
      st.blocks[static_cast<std::size_t>(b)].last_exec = s;
    }
    if (s->type_of_statement >= stmt_kind_none && s->type_of_statement <= stmt_kind_module_heading)
      st.blocks[static_cast<std::size_t>(b)].last_exec = s;
  }
  for (int32_t b = 1; b <= st.block_count; ++b) {
    basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
    const statement_record* f = bb.first;
    // A block is also open when one of its flow predecessors lies outside the run: no OUT set
    // exists for that path, so nothing may be assumed along it.
    bool open = f == nullptr || f->flow_pred_count < 1 || is_unit_entry(f->type_of_statement) || f->lexical_pred == nullptr;
    for (int32_t k = 0; !open && k < f->flow_pred_count; ++k)
      if (fwdsub_basic_block_of(f->flow_preds[k]) == 0) open = true;
    bb.open_entry = open;
  }
}

// Depth-first preorder from the open-entry blocks; block number order when some block is left.
void iteration_order() {
  // Links the blocks through their next fields. If block 1 leads to 2 and 3, and 2 leads to 4, the
  // chain is 1, 2, 4, 3 and ends with -1.
  int32_t previous = 0;
  std::vector<int32_t> stack;
  int32_t visited_count = 0;
  for (int32_t root = 1; root <= st.block_count; ++root) {
    basic_block& r = st.blocks[static_cast<std::size_t>(root)];
    if (!r.open_entry || r.next != 0) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const int32_t b = stack.back();
      stack.pop_back();
      basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
      // A block can be pushed by several predecessors before it is taken; the later copies are
      // dropped here.
      if (bb.next != 0) continue;
      bb.next = -1;
      if (previous == 0) st.first_order = b;
      else st.blocks[static_cast<std::size_t>(previous)].next = b;
      previous = b;
      ++visited_count;
      const statement_record* last = bb.last_exec;
      // Successors are pushed in reverse, so that the first one is taken first.
      for (int32_t k = last->flow_succ_count - 1; k >= 0; --k) {
        const int32_t t = fwdsub_basic_block_of(last->flow_succs[k]);
        if (t != 0 && st.blocks[static_cast<std::size_t>(t)].next == 0) stack.push_back(t);
      }
    }
  }
  if (visited_count < st.block_count) {
    // Blocks not reached from an open entry would be missing from the chain and never be solved,
    // so the whole chain is rebuilt in number order.
    st.first_order = st.block_count > 0 ? 1 : 0;
    for (int32_t b = 1; b <= st.block_count; ++b) st.blocks[static_cast<std::size_t>(b)].next = b < st.block_count ? b + 1 : -1;
  }
}

// --- Candidate records and class sets. ---

void classify_reference(int32_t c, const expression_node* e, const expression_node* target_node) {
  candidate_record& cand = st.candidates[static_cast<std::size_t>(c)];
  const int32_t s = e->right_value();
  if (!in_table(s)) return;
  symbol_facts& f = facts_of(s);
  // Candidates are classified in rising order, so comparing with the last entry is enough to keep
  // duplicates out.
  if (f.candidates.empty() || f.candidates.back() != c) f.candidates.push_back(c);
  if (e->type_of_operation == op_ref_list || (s == cand.target && e != target_node)) cand.substitutable = false;
  const block_record* b = cand.stmt->block;
  // class_a takes formal parameters used outside a marked block; as class_kills drops this class
  // at each scanned statement, such values hardly travel.
  if ((f.flags & flag_formal_parameter) != 0 && (b == nullptr || (b->block_flags & block_flag_formal_marked) == 0))
    bit_add(st.classes[class_a], c);
  if (f.static_storage) bit_add(st.classes[class_s], c);
  if (f.address_taken || (f.flags & facts_exposed) != 0) bit_add(st.classes[class_p], c);
  if ((f.flags2 & flags2_descriptor) != 0 && (f.flags & flag_pointer_based) == 0) bit_add(st.classes[class_d], c);
  if ((f.flags & flag_pointer_based) != 0 || ((f.flags2 & flags2_aliased) != 0 && (f.flags2 & flags2_descriptor) == 0))
    bit_add(st.classes[class_v], c);
  // The target is left out here: just reading a symbol with this flag puts the candidate into
  // class_g.
  if (s != cand.target && (f.flags & flag_class_g) != 0) bit_add(st.classes[class_g], c);
}

void classify_walk(int32_t c, const expression_node* e, const expression_node* target_node) {
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      classify_reference(c, n, target_node);
      continue;
    }
    // A value read through a pointer has no symbol to watch, so it joins class_d, which calls,
    // pointer stores and definitions of exposed or address-taken variables all kill.
    if (op == op_deref || (op == op_subscript && expr_is_pointer_subscript(n))) bit_add(st.classes[class_d], c);
    if (op == op_substituted_pair) {
      stack.push_back(n->right_node());
      // The old half counts as well, since the resolution may bring it back; a call there is
      // passed over.
      const expression_node* old = n->left_node();
      if (old != nullptr && old->type_of_operation != op_call) stack.push_back(old);
      continue;
    }
    if (op_has_right(op)) stack.push_back(n->right_node());
    if (op_has_left(op)) stack.push_back(n->left_node());
  }
}

// Must run after the whole unit is screened: exposure marks can come from a later statement than
// the candidate, and the classes are built from the finished marks.
void fill_candidates() {
  st.candidates.assign(static_cast<std::size_t>(st.candidate_count), candidate_record{});
  for (statement_record* s = st.start; s != nullptr; s = s->lexical_succ) {
    const int32_t c = static_cast<int32_t>(s->scratch1);
    if (c < 0) continue;
    candidate_record& cand = st.candidates[static_cast<std::size_t>(c)];
    expression_node* asg = s->stmt_expression;
    cand.stmt = s;
    cand.block = static_cast<int32_t>(s->scratch3);
    // fwdsub_is_candidate has already checked that the tree is an op_assign with an op_ref_def on
    // its left, so no test is needed.
    cand.target = asg->left_node()->right_value();
    cand.value = asg->right_node();
    cand.plain_block = !reassociation_allowed(s->block);
    facts_of(cand.target).targeting.push_back(c);
    cand.retype = st.retype[static_cast<std::size_t>(c)];
    classify_walk(c, asg, asg->left_node());
  }
}

// Plays each block through in statement order. For t = a + b (candidate 0) followed by a = 1
// (candidate 1), with no class involved, the second statement moves 0 from GEN to KILL and then
// adds itself: KILL is {0} and GEN is {1}.
void local_sets() {
  def_scan d;
  for (int32_t b = 1; b <= st.block_count; ++b) {
    basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
    set_clear(bb.gen);
    set_clear(bb.kill);
    for (statement_record* s = bb.first; s != nullptr; s = s->lexical_succ) {
      const int32_t kind = s->type_of_statement;
      if (!no_class_kills(kind)) {
        d = def_scan{};
        fwdsub_scan_statement_defs(s->stmt_expression, false, kind, d);
        for (const auto& [node, sym] : d.defs) {
          if (!filled(sym)) continue;
          const symbol_facts& f = known_facts(sym);
          for (int32_t c : f.candidates) {
            bit_add(bb.kill, c);
            bit_remove(bb.gen, c);
          }
        }
        set_ptr kill = st.scratch;
        set_ptr gen = st.scratch + st.words;
        class_kills(s, d, kill, gen);
        set_or(bb.kill, kill);
        set_minus(bb.gen, gen);
      }
      // Comes after the statement's own kills: defining the target has just killed this candidate
      // too, as its expression names the target.
      const int32_t c = static_cast<int32_t>(s->scratch1);
      if (c >= 0) {
        bit_remove(bb.kill, c);
        bit_add(bb.gen, c);
      }
      // Statements after the last executable one are not scanned.
      if (s == bb.last_exec) break;
    }
  }
}

// Availability to its fixed point: IN only shrinks from "everything", so the iteration ends, and
// no value is taken where it does not reach on every path.
void fwdsub_solve_availability() {
  // Every block starts with all candidates available except those it kills. Starting from empty
  // sets would lose values carried around a loop, as the back edge would never offer them.
  for (int32_t b = 1; b <= st.block_count; ++b) {
    basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
    set_fill(bb.in);
    set_copy(bb.out, bb.in);
    set_minus(bb.out, bb.kill);
  }
  // Borrows the first half of st.scratch; class_kills is not called while the solver runs.
  set_ptr fresh = st.scratch;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t b = st.first_order; b > 0; b = st.blocks[static_cast<std::size_t>(b)].next) {
      basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
      const statement_record* f = bb.first;
      // An open entry has nothing available, whatever its known predecessors offer.
      if (bb.open_entry || f->flow_pred_count < 1) {
        set_clear(fresh);
      } else {
        set_fill(fresh);
        // Intersection over the predecessors: a value set on just one arm of a branch is gone at
        // the join. A predecessor in block 0 cannot occur, because map_blocks has marked such a
        // block open.
        for (int32_t k = 0; k < f->flow_pred_count; ++k)
          set_and(fresh, st.blocks[static_cast<std::size_t>(fwdsub_basic_block_of(f->flow_preds[k]))].out);
        const int32_t kind = f->type_of_statement;
        // For these loop headers the block holding the loop's last statement counts as a
        // predecessor too, so a value killed in the body is not taken at the header.
        if ((kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall) && f->block != nullptr) {
          const int32_t closing = fwdsub_basic_block_of(f->block->block_last);
          if (closing != 0) set_and(fresh, st.blocks[static_cast<std::size_t>(closing)].out);
        }
      }
      // OUT is (IN minus KILL) plus GEN; GEN comes last because a candidate may stand in both
      // sets.
      set_copy(bb.out, fresh);
      set_minus(bb.out, bb.kill);
      set_or(bb.out, bb.gen);
      if (!set_equal(fresh, bb.in)) {
        set_copy(bb.in, fresh);
        changed = true;
      }
    }
  }
}

// --- The substitution walk. ---

int32_t fwdsub_reaching_candidate(int32_t symbol, int32_t op) {
  // Returns the first candidate of the symbol that is available here, or -1. A new assignment of
  // the symbol removes the older ones, so the first match is enough. The search also counts the
  // use, except for a definition.
  const block_record* here = st.current->block;
  for (int32_t c : known_facts(symbol).targeting) {
    candidate_record& cand = st.candidates[static_cast<std::size_t>(c)];
    // Around a loop a candidate can reach its own statement; it is not put into itself.
    if (cand.stmt == st.current || !cand.substitutable) continue;
    if (bit_test(st.available, c)) {
      if (op != op_ref_def) ++cand.use_count;
      return c;
    }
    const block_record* cb = cand.stmt->block;
    // The value does not reach this use, but the use lies in the candidate's loop and still needs
    // the variable. Counting it keeps the candidate from looking single-use: one reached and one
    // unreached use give 2.
    if (op != op_ref_def && loop_block(cb) && (here == cb || strictly_within(here, cb))) ++cand.use_count;
  }
  return -1;
}

// The value looking through conversions and parentheses is a plain reference, member, subscript or
// constant.
bool plain_reference(const expression_node* v) {
  while (v != nullptr && (v->type_of_operation == op_cast || v->type_of_operation == op_paren)) v = v->right_node();
  if (v == nullptr) return false;
  const int32_t op = v->type_of_operation;
  return op == op_ref_use || op == op_member || op == op_subscript || constant_op(op);
}

// A copy of the value in which every pending substitution is its old reference again.
expression_node* fwdsub_copy_value(const expression_node* v) {
  // The candidate's statement may already hold pending nodes from its own visit. They are undone
  // in the copy, so that each nested use is judged again by what is available at the new place.
  expression_node* copy = expr_copy(v);
  std::vector<expr_word*> stack;
  expr_word top;
  // A local slot stands above the root, so a pending root can be replaced like any inner node.
  top.set_node(copy);
  stack.push_back(&top);
  while (!stack.empty()) {
    expr_word* slot = stack.back();
    stack.pop_back();
    expression_node* n = slot->node();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_pending) {
      expression_node* old = n->left_node();
      // Detaches the old reference, so that disposing the pending node frees just the node and its
      // value.
      n->left.clear();
      slot->set_node(old);
      expr_dispose(n);
      // The restored operand is looked at again, as it may be or hold a further pending node.
      stack.push_back(slot);
      continue;
    }
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_slot());
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_slot());
  }
  return top.node();
}

void fwdsub_substitute_walk(expr_word* slot, expression_node* parent, bool allowed, int32_t depth);

// The value converted C-wise as the assignment of the candidate converts it.
expression_node* converted_as_target(const statement_record* candidate, expression_node* value) {
  // Builds a throwaway assignment to a copy of the target, lets the C conversion rules work on it,
  // and takes the right side out before the rest is disposed.
  expression_node* asg = expr_make_op(expr_copy(candidate->stmt_expression->left_node()), op_assign, value);
  c_type_node* result = nullptr;
  ctype_convert_expression(asg, result);
  expression_node* converted = asg->right_node();
  asg->right.clear();
  expr_dispose(asg);
  return converted;
}

void fwdsub_make_substitution(int32_t c, expr_word* slot, const expression_node* ref, int32_t depth) {
  // Returns before the counter is raised; past this point the function runs to its end, where the
  // counter is lowered again.
  if (st.nesting >= max_nesting) return;
  ++st.nesting;
  candidate_record& cand = st.candidates[static_cast<std::size_t>(c)];
  statement_record* s = st.current;
  // Read from the statement and not from the record, since the candidate's tree may have been
  // rewritten since the record was filled; for substituted pairs the innermost value is used.
  const expression_node* v = cand.stmt->stmt_expression->right_node();
  while (v != nullptr && v->type_of_operation == op_substituted_pair) v = v->right_node();
  expression_node* node = slot->node();
  // Any failed test leaves the use as it is, and the statement is not marked as written.
  bool ok = v != nullptr && scalar_allowed(s->block) && (s->stmt_flags & stmt_flag_protected) == 0 && depth < max_depth &&
            s->type_of_statement != stmt_kind_assigned_goto && s->type_of_statement != stmt_kind_assigned_goto_list;
  const int32_t sym = ref_symbol(ref);
  if (ok && in_table(sym)) {
    const symbol_facts& f = facts_of(sym);
    // A variable whose address is taken anywhere may change through it: its uses stay.
    if (node->type != f.type || (f.flags & facts_exposed) != 0 || f.address_taken) ok = false;
  }
  // Non-integral values are moved when they are plain operands. A computed one such as a + b is
  // moved just from a loop block that allows reassociation, and to a use inside that same loop.
  if (ok && !type_is_integral(node->type)) {
    const int32_t vop = v->type_of_operation;
    if (!(vop == op_ref_use || vop == op_member || vop == op_subscript || constant_op(vop))) {
      const block_record* cb = cand.stmt->block;
      ok = plain_reference(v) ||
           (reassociation_allowed(cb) && loop_block(cb) && encloses(cb, s->block));
    }
  }
  if (ok) {
    // The resolution walk visits just statements with this flag; without it a pending node would
    // be left in the tree.
    s->stmt_flags |= stmt_flag_fwdsub_written;
    expression_node* value = fwdsub_copy_value(v);
    if (cand.retype) value = converted_as_target(cand.stmt, value);
    // Unless both blocks allow reassociation, parentheses keep the grouping: with t = a + b, the
    // expression c + t becomes c + (a + b).
    if (!(reassociation_allowed(cand.stmt->block) && reassociation_allowed(s->block)))
      value = expr_make_op(nullptr, op_paren, value);
    // The old node moves under the pending node instead of being copied, so it can be put back
    // unchanged.
    expression_node* pending = expr_make_op(node, op_pending, value);
    pending->type = node->type;
    pending->shape = node->shape;
    pending->scratch0.set_value(c);
    slot->set_node(pending);
    // The inserted value is walked in turn, one level deeper, so that chains of assignments
    // collapse in a single visit.
    fwdsub_substitute_walk(pending->right_slot(), pending, true, depth + 1);
  }
  --st.nesting;
}

bool operand_is_reference(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_paren) e = e->right_node();
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// When `allowed` is false the walk still goes down, because the uses it meets must be counted even
// though they may not be replaced.
void fwdsub_substitute_walk(expr_word* slot, expression_node* parent, bool allowed, int32_t depth) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use: {
      const int32_t s = e->right_value();
      if (filled(s)) {
        const int32_t c = fwdsub_reaching_candidate(s, op);
        if (c >= 0 && allowed) fwdsub_make_substitution(c, slot, e, depth);
      }
      return;
    }
    case op_ref_def:
    case op_ref_read:
    case op_ref_list: {
      const int32_t s = e->right_value();
      // Called for its counting alone: op_ref_read and op_ref_list count as uses, op_ref_def does
      // not.
      if (filled(s)) fwdsub_reaching_candidate(s, op);
      return;
    }
    case op_deref:
      // The operand of a dereference is just read, so it may be replaced even where the
      // surrounding context forbids it.
      fwdsub_substitute_walk(e->right_slot(), e, true, depth);
      return;
    case op_address:
    case op_pointer_assign:
      // The address of a plain variable has to stay that variable's address; its value would be
      // something else.
      fwdsub_substitute_walk(e->right_slot(), e, allowed && !operand_is_reference(e->right_node()), depth);
      return;
    case op_subscript:
      // Subscript expressions are just read and may be replaced in any context, while the base
      // follows the context.
      fwdsub_substitute_walk(e->right_slot(), e, true, depth);
      fwdsub_substitute_walk(e->left_slot(), e, allowed, depth);
      return;
    case op_substring:
      fwdsub_substitute_walk(e->right_slot(), e, allowed, depth);
      // The base of a substring stays a variable, but its uses are counted.
      fwdsub_substitute_walk(e->left_slot(), e, false, depth);
      return;
    case op_call: {
      const expression_node* base = expr_base_variable_node(e->left_node(), false);
      const int32_t s = ref_symbol(base);
      const statement_record* pred = st.current->lexical_pred;
      // Right after a reversible expansion the old half of a pair can be a call whose base symbol
      // has a reaching value; the whole call is then replaced, not just the reference.
      if (filled(s) && pred != nullptr && pred->type_of_statement == stmt_kind_end_expanded_reversible &&
          parent != nullptr && parent->type_of_operation == op_substituted_pair &&
          (known_facts(s).flags & flag_class_g) != 0) {
        const int32_t c = fwdsub_reaching_candidate(s, op);
        if (c >= 0 && allowed) {
          fwdsub_make_substitution(c, slot, base, depth);
          return;
        }
      }
      // Just the right operand is walked; the callee is left alone.
      fwdsub_substitute_walk(e->right_slot(), e, allowed, depth);
      return;
    }
    case op_intrinsic_call: {
      const std::uint32_t a = intrinsic_attributes(e);
      const bool clear = (a & (intrinsic_defines_arguments | intrinsic_exposes_arguments | intrinsic_other_effects)) != 0;
      // An argument that the intrinsic may define or expose has to remain a variable, so nothing
      // in it is replaced.
      fwdsub_substitute_walk(e->right_slot(), e, allowed && !clear, depth);
      return;
    }
    case op_subroutine_call:
      fwdsub_substitute_walk(e->right_slot(), e, allowed, depth);
      return;
    case op_substituted_pair:
      // An existing pair uses up one level of depth, and just its value half is walked.
      fwdsub_substitute_walk(e->right_slot(), e, allowed, depth + 1);
      return;
    case op_pending:
    case op_io_silent:
    case op_io_silent2:
      return;
    case op_function_call: {
      const int32_t s = ref_symbol(e->left_node());
      const bool builtin = s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_builtin_routine) != 0;
      // A routine that is not built in may write its arguments, so they are kept as variables and
      // counted.
      fwdsub_substitute_walk(e->right_slot(), e, allowed && builtin, depth);
      return;
    }
    default:
      if (op_has_right(op)) fwdsub_substitute_walk(e->right_slot(), e, allowed, depth);
      if (op_has_left(op)) fwdsub_substitute_walk(e->left_slot(), e, allowed, depth);
      return;
  }
}

bool is_loop_header_with_index(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall ||
         kind == stmt_kind_cloop || kind == stmt_kind_doacross || kind == stmt_kind_do_reduction ||
         kind == stmt_kind_do_recurrence;
}

// Returns the left operand of the first DO index cell met, left operands first, or null when the
// tree has none.
const expression_node* do_index_reference(const expression_node* e) {
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_do_index) return n->left_node();
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
  }
  return nullptr;
}

// The kills before S: every candidate that a definition of S other than its own target (and a
// loop header's index) makes stale, and S's class kills. Returns S's target reference, noted only
// when the kills ran.
const expression_node* fwdsub_kill_before_statement(statement_record* s, const basic_block& bb, bool& noted) {
  const int32_t kind = s->type_of_statement;
  noted = false;
  // A block with an empty KILL set has nothing to take away, so the scan is saved; `noted` tells
  // the caller that no target was worked out.
  if (set_empty(bb.kill) || no_class_kills(kind)) return nullptr;
  noted = true;
  const expression_node* target = nullptr;
  if (kind == stmt_kind_assignment && s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_assign)
    target = expr_base_variable_node(s->stmt_expression->left_node(), false);
  const expression_node* index = is_loop_header_with_index(kind) ? do_index_reference(s->stmt_expression) : nullptr;
  def_scan d;
  fwdsub_scan_statement_defs(s->stmt_expression, false, kind, d);
  // The target is held back until the uses are done: in x = x + y the x on the right may still
  // take an earlier value of x.
  for (const auto& [node, sym] : d.defs)
    if (node != target && node != index && in_table(sym) && filled(sym))
      remove_list(st.available, known_facts(sym).candidates);
  set_ptr kill = st.scratch;
  set_ptr gen = st.scratch + st.words;
  class_kills(s, d, kill, gen);
  // The GEN part is taken away, not the KILL part, so the exception for class_p at higher alias
  // levels also holds inside the block.
  set_minus(st.available, gen);
  return target;
}

// The values S uses are taken before its own definitions take effect.
void work_on(statement_record* s, const basic_block& bb) {
  st.current = s;
  bool noted = false;
  const expression_node* target = fwdsub_kill_before_statement(s, bb, noted);
  if (s->stmt_expression != nullptr) {
    // A temporary slot stands for the root, so that a substitution can replace the whole
    // expression.
    expr_word top;
    top.set_node(s->stmt_expression);
    fwdsub_substitute_walk(&top, nullptr, true, 0);
    s->stmt_expression = top.node();
  }
  if (s->type_of_statement == stmt_kind_assignment) {
    const int32_t t = ref_symbol(target);
    // Now the old values that mention the target go. The statement's own candidate is on that list
    // too, so it is added only afterwards.
    if (noted && filled(t)) remove_list(st.available, known_facts(t).candidates);
    const int32_t c = static_cast<int32_t>(s->scratch1);
    if (c >= 0) bit_add(st.available, c);
  }
}

void substitution_walk() {
  for (int32_t b = 1; b <= st.block_count; ++b) {
    const basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
    // Starts from the solved IN set; work_on then keeps the available set up to date from
    // statement to statement.
    set_copy(st.available, bb.in);
    for (statement_record* s = bb.first; s != nullptr;) {
      statement_record* next = s->lexical_succ;
      const bool last = s == bb.last_exec;
      const int32_t kind = s->type_of_statement;
      if (static_cast<int32_t>(s->scratch3) != b) break;
      if (kind == stmt_kind_end_expanded_reversible ||
          (kind >= stmt_kind_none && kind <= stmt_kind_module_heading && s->block != nullptr))
        work_on(s, bb);
      if (last) break;
      s = next;
    }
  }
}

// --- Resolution. ---

int32_t value_size(const expression_node* e) {
  int32_t n = 0;
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* x = stack.back();
    stack.pop_back();
    if (x == nullptr) continue;
    const int32_t op = x->type_of_operation;
    if (op == op_substituted_pair) {
      stack.push_back(x->left_node());
      continue;
    }
    if (op != op_cast && op != op_paren) ++n;
    if (op_has_left(op)) stack.push_back(x->left_node());
    if (op_has_right(op)) stack.push_back(x->right_node());
  }
  return n;
}

// Substituted pairs are not looked into, so a pointer inside one does not count.
bool holds_pointer_value(const expression_node* e) {
  if (e == nullptr || e->type_of_operation == op_substituted_pair) return false;
  if (pointer_type(e->type)) return true;
  return holds_pointer_value(left_of(e)) || holds_pointer_value(right_of(e));
}

// Below casts, parentheses and address operators these forms are single operands, so size and
// number of uses do not matter for them.
bool accepted_at_once(const expression_node* e) {
  while (e != nullptr && (e->type_of_operation == op_cast || e->type_of_operation == op_paren ||
                          e->type_of_operation == op_address))
    e = e->right_node();
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  return op_is_reference(op) || op == op_member || op == op_subscript || constant_op(op);
}

bool use_without_expression_value(const expression_node* u) {
  if (u == nullptr || u->type_of_operation != op_ref_use) return false;
  const int32_t s = u->right_value();
  return s >= 1 && s <= sym_count() && (sym_fetch(s)->flags & flag_value_is_expression) == 0;
}

// One node of the resolution, after its operands: `changed` tells whether an operand's tree changed.
// Returns whether the node's own tree changed.
bool resolve_node(expr_word* slot, expression_node* e, bool in_subscript, bool changed) {
  const int32_t op = e->type_of_operation;
  statement_record* s = st.current;
  // The walk cleared this flag before it came here; a statement that keeps a pair gets it back.
  if (op == op_substituted_pair) s->stmt_flags |= stmt_flag_fwdsub_written;
  if (op != op_pending) return changed;

  const int32_t c = e->scratch0.value();
  candidate_record& cand = st.candidates[static_cast<std::size_t>(c)];
  expression_node* u = e->left_node();
  // An operand was replaced below, so the value is simplified first; the size tests should see its
  // final form.
  if (changed) {
    expression_node* v = e->right_node();
    e->right.clear();
    e->set_right_node(expr_take_simplified(v));
  }
  expression_node* value = e->right_node();
  const int32_t limit_value = switch_block.fwdsub_value_size_limit;
  const int32_t limit_keep = switch_block.fwdsub_keep_size_limit;
  const int32_t size = value_size(value);
  const block_record* cb = cand.stmt->block;
  bool accept = accepted_at_once(value);
  bool pointer_value = false;
  if (!accept) {
    // Integer values within the size limit are taken, with one exception: a value that holds a
    // pointer needs a single use in the candidate's own block.
    if (integer_type(u->type) && size <= limit_value) {
      if (s->block == cb && cand.use_count == 1) accept = true;
      else if (holds_pointer_value(value)) pointer_value = true;
      else accept = true;
    } else if (cand.use_count != 1) {
      // With several uses a larger or non-integer value is taken into blocks nested in the
      // candidate's loop; elsewhere just pointer-typed uses with a small value pass.
      if (strictly_within(s->block, cb) && loop_block(cb))
        accept = st.mode != 0 || use_without_expression_value(u);
      else
        accept = pointer_type(u->type) && size <= limit_value;
    } else {
      // With one use the value still stays out when the candidate is in one of these classes, that
      // is, when it depends on storage that can change indirectly.
      bool in_classes = false;
      for (class_index k : {class_v, class_a, class_p, class_s})
        if (bit_test(st.classes[k], c)) in_classes = true;
      accept = !in_classes && (st.mode != 0 || use_without_expression_value(u));
    }
  }
  if (accept) {
    // Both operands are detached first: the value moves into the slot, and the pending node and
    // the old reference are disposed separately.
    e->right.clear();
    e->left.clear();
    slot->set_node(value);
    expr_dispose(e);
    expr_dispose(u);
    msg_report_class_stmt(class_scalar_optimization, s);
    s->stmt_flags |= stmt_flag_fwdsub_written;
    // Marks the assignment as one whose value was used elsewhere.
    cand.stmt->stmt_flags |= stmt_flag_fwdsub_definition;
    return true;
  }
  // Inside a subscript a refused value is kept next to the reference as a substituted pair, unless
  // it is over the keep limit, not integer-typed and not held back for a pointer. The returned
  // flag stays as it was, since the reference is still there.
  if (!(size > limit_keep && !integer_type(u->type) && !pointer_value) && in_subscript) {
    e->type_of_operation = op_substituted_pair;
    // The candidate index means nothing after this run, so it is not left in the tree.
    e->scratch0.clear();
    s->stmt_flags |= stmt_flag_fwdsub_written;
    cand.stmt->stmt_flags |= stmt_flag_fwdsub_definition;
    return changed;
  }
  // Refused: the reference goes back into its slot, and the value is disposed together with the
  // pending node.
  e->left.clear();
  slot->set_node(u);
  expr_dispose(e);
  return changed;
}

// Resolves the pending substitutions of a tree, operands before their node, on an explicit stack
// (a statement's tree can be as deep as its longest chain of operators).
bool fwdsub_resolve_substitutions(expr_word* slot, bool in_subscript) {
  struct frame {
    expr_word* slot;
    expression_node* node;
    bool in_subscript;
    bool changed;
    std::uint8_t state;  // 0: left operand next, 1: right operand next, 2: the node itself
  };
  std::vector<frame> stack;
  const auto enter = [&stack](expr_word* w, bool sub) {
    if (w->node() != nullptr) stack.push_back(frame{w, w->node(), sub, false, 0});
  };
  enter(slot, in_subscript);
  bool result = false;
  while (!stack.empty()) {
    frame& f = stack.back();
    const int32_t op = f.node->type_of_operation;
    if (f.state == 0) {
      // The state is advanced before enter is called: a push may move the vector's storage, after
      // which f no longer refers to a live frame.
      f.state = 1;
      if (op_has_left(op)) enter(f.node->left_slot(), f.in_subscript);
      continue;
    }
    if (f.state == 1) {
      f.state = 2;
      // The subscript side turns the flag on for everything below it; the base on the left just
      // inherits it.
      if (op_has_right(op)) enter(f.node->right_slot(), f.in_subscript || op == op_subscript);
      continue;
    }
    // Copied out, because the frame is gone after the pop.
    const frame done = f;
    stack.pop_back();
    result = resolve_node(done.slot, done.node, done.in_subscript, done.changed);
    // A change below is passed to the parent, so that each pending node above simplifies its value
    // again.
    if (!stack.empty() && result) stack.back().changed = true;
  }
  return result;
}

void resolution_walk() {
  const statement_record* end = st.block_count > 0 ? st.blocks[static_cast<std::size_t>(st.block_count)].last_exec : nullptr;
  for (statement_record* s = st.block_count > 0 ? st.blocks[1].first : nullptr; s != nullptr; s = s->lexical_succ) {
    if (s->stmt_expression != nullptr && (s->stmt_flags & stmt_flag_fwdsub_written) != 0) {
      st.current = s;
      // Until now the flag meant that the statement holds pending nodes; from here on it is set
      // again just where a value or a pair is kept.
      s->stmt_flags &= ~stmt_flag_fwdsub_written;
      expr_word top;
      top.set_node(s->stmt_expression);
      const bool changed = fwdsub_resolve_substitutions(&top, false);
      s->stmt_expression = top.node();
      if (changed) {
        expression_node* taken = s->stmt_expression;
        // Whole-statement simplification is skipped when no value was accepted.
        s->stmt_expression = expr_take_simplified(taken);
      }
    }
    if (s == end) break;
  }
}

// Four sets for each block, one for each class, the available set and the double scratch set. For
// 40 candidates and 10 blocks that is 2 * (40 + 6 + 3) = 98 words. The 64-bit arithmetic keeps
// large units from wrapping before the limit test.
std::uint64_t set_words(int32_t candidates, int32_t blocks) {
  const std::uint64_t words = (static_cast<std::uint64_t>(candidates < 0 ? 0 : candidates) + 31) / 32;
  return words * (4 * static_cast<std::uint64_t>(blocks < 0 ? 0 : blocks) + class_count + 3);
}

// The sets of the run in one allocation; false when it cannot be had or is over the limit (no
// substitution then).
bool allocate_sets() {
  if (!fwdsub_sets_fit(st.candidate_count, st.block_count)) return false;
  const std::uint64_t words = (static_cast<std::uint64_t>(st.candidate_count) + 31) / 32;
  const std::uint64_t count = set_words(st.candidate_count, st.block_count);
  st.words = static_cast<std::size_t>(words);
  st.arena = new (std::nothrow) std::uint32_t[static_cast<std::size_t>(count)];
  if (st.arena == nullptr) return false;
  set_ptr next = st.arena;
  // The number of calls to take must match set_words, or sets would run past the arena.
  auto take = [&] {
    set_ptr p = next;
    next += st.words;
    return p;
  };
  for (int32_t b = 1; b <= st.block_count; ++b) {
    basic_block& bb = st.blocks[static_cast<std::size_t>(b)];
    bb.gen = take();
    bb.kill = take();
    bb.in = take();
    bb.out = take();
  }
  for (set_ptr& c : st.classes) {
    c = take();
    // The arena comes uninitialised. The class sets are built up bit by bit and need clearing
    // here; the other sets are written before they are first read.
    set_clear(c);
  }
  st.available = take();
  st.scratch = take();
  take();  // the scratch set's second half
  return true;
}

}  // namespace

// --- The pieces. ---

statement_record* fwdsub_previous_executable(statement_record* stmt) {
  for (statement_record* p = stmt != nullptr ? stmt->lexical_pred : nullptr; p != nullptr; p = p->lexical_pred)
    if (p->type_of_statement >= stmt_kind_none && p->type_of_statement <= stmt_kind_module_heading) return p;
  return nullptr;
}

// Some kinds always start a block and some never do. Any other statement continues the current
// block just when it and the previous executable statement are each other's sole flow neighbour,
// so the fall-through after a two-way branch starts a new block.
bool fwdsub_starts_basic_block(statement_record* stmt) {
  const int32_t kind = stmt->type_of_statement;
  if (kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall ||
      kind == stmt_kind_flow_source || (kind >= stmt_kind_entry_heading && kind <= stmt_kind_subroutine_heading))
    return true;
  if (kind == stmt_kind_flow_sink || kind >= stmt_kind_unused) return false;
  if (stmt->flow_pred_count != 1) return true;
  statement_record* previous = fwdsub_previous_executable(stmt);
  // A statement with one flow predecessor but nothing executable before it contradicts the flow
  // graph, so the run stops with an internal error.
  if (previous == nullptr) no_previous_statement();
  if (stmt->flow_preds[0] != previous || previous->flow_succ_count > 1) return true;
  return previous->flow_succ_count < 1 || previous->flow_succs[0] != stmt;
}

// Gives 0 for null and for numbers outside this run, which callers read as not part of it.
int32_t fwdsub_basic_block_of(const statement_record* stmt) {
  if (stmt == nullptr) return 0;
  const intptr_t b = stmt->scratch3;
  return b >= 1 && b <= st.block_count ? static_cast<int32_t>(b) : 0;
}

bool fwdsub_is_candidate(statement_record* stmt) {
  if (stmt->type_of_statement != stmt_kind_assignment || !scalar_allowed(stmt->block) ||
      (stmt->stmt_flags & stmt_flag_protected) != 0)
    return false;
  // Screening looks at the statement lexically before this one, so the current statement must be
  // set first.
  st.current = stmt;
  st.qualifying = st.rejecting = st.store_met = false;
  st.screen_target = 0;
  // Runs before the shape tests below, so exposure marks are recorded even for an assignment that
  // is then refused.
  fwdsub_screen_value(stmt->stmt_expression, false);
  if (!st.qualifying || st.rejecting) return false;
  const expression_node* asg = stmt->stmt_expression;
  if (asg == nullptr || asg->type_of_operation != op_assign || asg->left_node() == nullptr || asg->right_node() == nullptr)
    return false;
  const expression_node* target = asg->left_node();
  if (target->type_of_operation != op_ref_def || !in_table(target->right_value())) return false;
  const symbol_facts& f = facts_of(target->right_value());
  // Targets that share storage with other names, or are volatile, could change without an
  // assignment to their own symbol.
  if (f.symbol_class != sym_class_variable || (f.flags & (flag_pointer_based | flag_equivalenced)) != 0 ||
      (f.flags2 & (flags2_aliased | flags2_volatile_like)) != 0 || (f.flags & flag_volatile) != 0)
    return false;
  if (!value_form_passes(asg->right_node(), stmt)) return false;
  // A value whose C type differs from the target's is converted C-wise in each copy that is
  // substituted; the candidate itself stays as written.
  c_type_node* tt = ctype_of_expression(target, false);
  c_type_node* vt = ctype_of_expression(asg->right_node(), false);
  // Pointer targets are compared more strictly: their type lists must match, while for other types
  // compatibility is enough.
  st.needs_retype = tt != nullptr && vt != nullptr &&
                    ((tt->kind == ctype_pointer && !ctype_lists_match(tt, vt, false, false)) ||
                     !ctype_types_compatible(tt, vt, false));
  return true;
}

void fwdsub_number_statements() {
  statement_record* s = current_unit_globals.root_block->block_first;
  st.block_count = 0;
  st.candidate_count = 0;
  // The unit's heading stays outside the run: it gets block 0, and numbering starts at its first
  // flow successor.
  if (s != nullptr && is_unit_entry(s->type_of_statement)) {
    s->scratch1 = -1;
    s->scratch3 = 0;
    s = s->flow_succ_count > 0 ? s->flow_succs[0] : s->lexical_succ;
  }
  st.start = s;
  // Block numbers other phases left in statements outside the run must not be read as this run's.
  for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ) x->scratch3 = 0;
  for (statement_record* x = s; x != nullptr; x = x->lexical_succ) {
    st.needs_retype = false;
    // Candidates get rising numbers in lexical order, and st.retype grows in step with them, so
    // the same index fits both.
    x->scratch1 = fwdsub_is_candidate(x) ? st.candidate_count++ : -1;
    if (x->scratch1 >= 0) st.retype.push_back(st.needs_retype);
    // The first statement opens block 1 whatever its kind, so no statement of the run is left with
    // number 0.
    if (x == s || fwdsub_starts_basic_block(x)) ++st.block_count;
    x->scratch3 = st.block_count;
  }
}

// Also usable on its own to ask whether a run would fit; a total exactly at the limit still does.
bool fwdsub_sets_fit(int32_t candidates, int32_t blocks) {
  return set_words(candidates, blocks) * sizeof(std::uint32_t) <= fwdsub_set_bytes_limit;
}

int32_t fwdsub_block_count() { return st.block_count; }
int32_t fwdsub_candidate_count() { return st.candidate_count; }

// Clears the symbol slots the last run set (also after a run that stopped early).
void clear_fact_slots() {
  for (const symbol_facts& f : st.facts)
    if (f.symbol >= 0 && static_cast<std::size_t>(f.symbol) < fact_slot.size()) fact_slot[static_cast<std::size_t>(f.symbol)] = 0;
  st.facts.clear();
}

void fwdsub_phase(int32_t /*unit_flag*/, int32_t mode) {
  // Must come before the state is replaced: the slots to clear are found through the old facts
  // list.
  clear_fact_slots();
  st = fwdsub_state{};
  st.mode = mode;
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & feature_scalaropt_1) == 0 || sym_count() < 1 ||
      root->block_first == nullptr)
    return;
  Lqqmrk();
  stmt_walk_assignment_targets(op_ref_use);
  if (!globalutil_initialised()) globalutil_module_init();
  block_dispose_bounds(root, false);
  // One more than the symbol count, because symbols are numbered from 1. The size is fixed here,
  // so symbols made during the run fall outside in_table and get no facts.
  st.table_size = sym_count() + 1;
  // The slot table just grows; entries of earlier units have been cleared back to 0.
  if (fact_slot.size() < static_cast<std::size_t>(st.table_size)) fact_slot.resize(static_cast<std::size_t>(st.table_size), 0);
  st.facts.assign(1, symbol_facts{});
  fwdsub_number_statements();
  // Without candidates, or when the sets cannot be had, no substitution is made and the cleanup
  // below still runs.
  if (st.candidate_count > 0) {
    st.blocks.assign(static_cast<std::size_t>(st.block_count) + 1, basic_block{});
    if (allocate_sets()) {
      // Each step uses the one before it: the order needs the open entries, the local sets need
      // the candidate lists and classes, the solver needs GEN and KILL, and the substitution walk
      // needs the IN sets.
      map_blocks();
      iteration_order();
      fill_candidates();
      local_sets();
      fwdsub_solve_availability();
      substitution_walk();
      resolution_walk();
    }
  }
  // Deleting a null arena does nothing, so this line also serves the runs that allocated no sets.
  delete[] st.arena;
  st.arena = nullptr;
  stmt_walk_assignment_targets(op_ref_def);
  heap_release();
  st.current = nullptr;
  clear_fact_slots();
}

void fwdsub_module_reset() {
  // Freed before the state is replaced, as the arena pointer would otherwise be lost; the slot
  // table is emptied whole, so its entries need no separate clearing.
  delete[] st.arena;
  st = fwdsub_state{};
  fact_slot.clear();
}

}  // namespace lor
