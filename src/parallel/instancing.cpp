/*
 * Walks a unit's statement list, checks its parallel directives and completes the variable clauses
 * on its region directives. inst_process_unit drives the pass: it reports misplaced declarations
 * and hands a region directive to process_region, which gathers clauses, walks the statements,
 * places unlisted variables and then rewrites last-local loops. The functions work together
 * through the module state `st`, whose header, remembered clause cells and symbol sets belong to
 * the region in hand. Clauses must be gathered before the references they cover, and a pfor's
 * index must be recorded before that directive's clauses are read. A statement's scratch1 holds
 * its region number, 0 outside a region, and the transfer check compares these numbers along flow
 * edges.
 */
#include "parallel/instancing.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/bitset.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "restructure/doloop_kit.hpp"
#include "parallel/expr_simplified.hpp"

namespace lor {

namespace {

enum : int32_t {
  msg_not_declaration = 10459,    // "The #1 directive is not used as a declaration."
  msg_region_outside = 11037,     // "Parallel region directive should be inside of a compilation unit."
  msg_invalid_clause = 10965,     // "Invalid #1 clause in the parallel region/section/do directive."
  msg_both_lists = 10882,         // '"#1" cannot appear in both the LOCAL and #2 LOCAL lists.'
  msg_must_be = 10928,            // "#1 statement must be a #2."
  msg_instance_common = 11012,    // "#1 common blocks or their members are not allowed here."
  msg_placed_on_list = 679,       // "The variable "#1" was placed on the #2 list."
  msg_shared_by_default = 978,    // "Assigned scalar variable "#1" is SHARED by default."
  msg_transfer_into = 10924,      // "Transfer into PARALLEL REGION is prohibited."
  msg_transfer_out = 10925,       // "Transfer out of PARALLEL REGION is prohibited."
  msg_empty_construct = 971,      // "The parallel construct is empty."
};

// The common-block flags of the instancing declarations.
constexpr std::uint32_t instance_parallel = 0x1;
constexpr std::uint32_t instance_task = 0x2;

// Ties the index symbol to the pfor directive that lists it as last local. Requests wait until the
// region has been walked, so the walk and the default placement still see the loop with its source
// index.
struct last_local_request {
  statement_record* directive = nullptr;
  int32_t symbol = 0;
};

// A symbol set over the unit's symbols as the pass found them; symbols made during the pass lie
// outside it and are never members.
struct symbol_set {
  std::vector<bit_word> words;
  int32_t limit = 0;  // symbols 1..limit
  void allocate(int32_t symbols) {
    limit = symbols;
    // The extra word leaves room for symbol numbers up to and including `symbols`: 64 symbols get
    // 64 / 32 + 1 = 3 words.
    words.assign(static_cast<std::size_t>(symbols / 32 + 1), 0);
  }
  void clear() { words.assign(words.size(), 0); }
  void release() {
    words.clear();
    limit = 0;
  }
  // Symbol 0 and numbers above `limit` answer false, and add and remove ignore them, so callers
  // can pass the 0 of item_symbol or do_index_symbol without testing it first.
  bool has(int32_t s) const { return s >= 1 && s <= limit && bitset_test(words.data(), s, n()); }
  void add(int32_t s) {
    if (s >= 1 && s <= limit) bitset_add(words.data(), s);
  }
  void remove(int32_t s) {
    if (s >= 1 && s <= limit) bitset_remove(words.data(), s);
  }
  bool empty() const { return words.empty() || bitset_is_empty(words.data(), n()); }
  // Start with -1 to get the first member; a negative result ends the iteration. A released set
  // answers -1 at once.
  int32_t next(int32_t s) const { return words.empty() ? -1 : bitset_next(words.data(), s, n()); }
  int32_t n() const { return static_cast<int32_t>(words.size()); }
};

// State of the pass with three lifetimes: the sets are sized per unit and emptied per region, the
// header and clause pointers are valid for one region, and region_count runs on until inst_init or
// inst_module_reset.
struct inst_state {
  bool initialised = false;
  statement_record* header = nullptr;
  // The local clause cell met or made last, kept so that inst_add_to_clause need not search the
  // header. It points into the region's expression chain, so it has to be null again before
  // another region starts; shared_clause works the same way.
  expression_node* local_clause = nullptr;
  expression_node* shared_clause = nullptr;
  symbol_set listed;
  // Symbols that no clause had listed when their reference was met. inst_classify_defaults empties
  // this set as it places them.
  symbol_set referenced;
  // Filled for listed symbols too; membership separates an assigned scalar from one that is merely
  // read.
  symbol_set defined;
  symbol_set pfor_indices;         // the index of the pfor loop met last
  symbol_set region_pfor_indices;  // the indices of every pfor loop of the region
  std::vector<last_local_request> requests;  // oldest first
  // Raised before a region uses it, so region numbers start at 1 and 0 stays free for statements
  // outside a region.
  int32_t region_count = 0;
  // Shared by the unit walk and the region walk. process_region clears it, because declarations
  // may again stand at the start of a region.
  bool executable_seen = false;
  bool declaration_seen = false;
  bool region_has_code = false;
  bool region_has_new = false;
  statement_record* first_executable = nullptr;
};
inst_state st;

// The operator must be asked before the operand is read as a node, since a field can hold a plain
// number instead: a clause cell, for one, keeps its code in `left`.
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}

// The right field of a cell as the place of the rest of its chain.
expression_node** slot_of(expression_node* e) { return reinterpret_cast<expression_node**>(e->right_slot()); }

bool is_clause(const expression_node* e) { return e != nullptr && e->type_of_operation == op_clause; }
bool is_list(const expression_node* e) { return e != nullptr && e->type_of_operation == op_list; }
int32_t clause_code(const expression_node* e) { return is_clause(e) ? e->left.value() : 0; }

// The directive code of the statement's first cell; 0 when its expression is not a clause cell.
int32_t first_code(const statement_record* s) { return clause_code(s->stmt_expression); }

bool is_local_code(int32_t c) { return c == inst_code_local || c == inst_code_local2 || c == inst_code_local3; }
bool is_shared_code(int32_t c) { return c == inst_code_shared_757 || c == inst_code_shared || c == inst_code_shared3; }
// The middle test depends on the numeric order of the codes: whatever lies from inst_code_local to
// inst_code_shared counts as a variable clause, so a code added in that range is moved to the
// region header as well.
bool is_variable_clause(int32_t c) {
  return c == inst_code_initialize_local || (c >= inst_code_local && c <= inst_code_shared) ||
         c == inst_code_byvalue || c == inst_code_local3 || c == inst_code_reduction2 || c == inst_code_shared3;
}
bool is_region_code(int32_t c) { return c == inst_code_region || c == inst_code_region2 || c == inst_code_if; }
bool may_follow_always(int32_t c) {
  return (c >= 762 && c <= 766) || (c >= 769 && c <= 772) || c == 776 || (c >= 779 && c <= 785);
}

// The symbol a list item names: a variable reference, the block of a common-block item, or the
// base variable of a subscripted or member reference; 0 for anything else.
int32_t item_symbol(const expression_node* item) {
  const expression_node* e = item;
  if (e != nullptr && e->type_of_operation == op_decl_group) e = left_of(e);
  // Walks down to the base variable. For a member of a subscripted variable the loop goes left
  // twice and returns the variable itself, so listing one element lists the whole variable.
  // Parentheses and casts carry their operand on the right.
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    if (op == op_subscript || op == op_member) {
      e = left_of(e);
    } else if (op == op_paren || op == op_cast) {
      e = right_of(e);
    } else {
      return 0;
    }
  }
  return 0;
}
bool is_common_item(const expression_node* item) { return item != nullptr && item->type_of_operation == op_decl_group; }

// The instancing flags of a common block. The symbol table keeps no instance byte (C has no
// instancing declarations), so no block has either flag.
std::uint32_t common_instance_flags(int32_t /*block*/) { return 0; }

// Passes 0 as the symbol, so messages that name a variable call report_to_user directly. Null
// parameters are replaced by msg_no_param.
void report_error(int32_t number, statement_record* s, std::uint8_t& error, const char* p1 = nullptr,
                  const char* p2 = nullptr) {
  report_to_user(number, s, -1, -1, p1 != nullptr ? cs(p1) : msg_no_param(), p2 != nullptr ? cs(p2) : msg_no_param(), 0);
  error = 1;
}

// The last cell of a chain, following right operands.
expression_node* chain_end(expression_node* chain) {
  expression_node* e = chain;
  while (right_of(e) != nullptr) e = right_of(e);
  return e;
}

// Hangs a ready chain of cells behind the header's last cell. `cells` must already be cut off from
// its old chain, or the old followers would come along to the header.
void append_to_header(expression_node* cells) {
  if (st.header == nullptr || cells == nullptr) return;
  if (st.header->stmt_expression == nullptr) {
    st.header->stmt_expression = cells;
  } else {
    chain_end(st.header->stmt_expression)->set_right_node(cells);
  }
}

// The DO statement's index symbol (the first cell's reference), or 0.
int32_t do_index_symbol(const statement_record* d) {
  const expression_node* c = d->stmt_expression;
  if (c == nullptr || c->type_of_operation != op_do_index) return 0;
  const expression_node* ref = left_of(c);
  return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref->right_value() : 0;
}

// A new generated statement before `before` (lexically), flowing into the next executable
// statement from there, with the region's number.
statement_record* insert_before(statement_record* before, int32_t kind, expression_node* e, int32_t line) {
  statement_record* made = nullptr;
  statement_record* flow_before = before;
  while (flow_before != nullptr && !kind_is_executable(flow_before->type_of_statement)) flow_before = flow_before->lexical_succ;
  // A kind from stmt_kind_first_nonexecutable upward gets no flow edge, and neither does a
  // statement with no executable one after it. The edge goes to the next executable statement
  // because `before` is often a directive.
  const bool flows = kind < stmt_kind_first_nonexecutable && flow_before != nullptr;
  stmt_create(made, kind, e, line, 0, flows ? flow_before : nullptr, nullptr, !flows, before, nullptr);
  made->stmt_marks |= stmt_mark_inserted;
  // Taking over the number makes the new statement part of the same region, so
  // inst_check_transfers does not see a jump between it and its neighbours.
  made->scratch1 = before->scratch1;
  return made;
}
// Made without a flow successor, which suits the directive it is used for. Like insert_before, it
// takes the region number from its neighbour.
statement_record* insert_after(statement_record* after, int32_t kind, expression_node* e, int32_t line) {
  statement_record* made = nullptr;
  stmt_create(made, kind, e, line, 0, nullptr, nullptr, true, nullptr, after);
  made->stmt_marks |= stmt_mark_inserted;
  made->scratch1 = after->scratch1;
  return made;
}

void turn_dead(statement_record* s) {
  // The record is changed in place and stays linked. inst_process_unit still reads lexical_succ of
  // a region's end directive after it has been turned dead.
  s->type_of_statement = stmt_kind_deleted;
  s->stmt_flags |= stmt_flag_keep;
  expr_dispose(s->stmt_expression);
}

// The region's statements after its header, up to its end directive (or the unit's end);
// returns the last statement walked.
statement_record* walk_region(statement_record* header, std::uint8_t& error, statement_record*& end) {
  end = nullptr;
  statement_record* last = header;
  statement_record* next = nullptr;
  for (statement_record* s = header->lexical_succ; s != nullptr; s = next) {
    // Taken before the statement is handled, since a directive whose clauses have moved to the
    // header is deleted below.
    next = s->lexical_succ;
    last = s;
    // Stamps directives as well as code, up to and including the end directive; statements
    // inserted later copy their number from these.
    s->scratch1 = st.region_count;
    const int32_t kind = s->type_of_statement;
    if (kind >= stmt_kind_none && kind <= stmt_kind_module_heading) {
      if (kind_is_source_or_sink(kind)) continue;
      st.executable_seen = true;
      st.region_has_code = true;
      if (st.first_executable == nullptr) st.first_executable = s;
      // Clauses met so far decide what counts as listed here, which is why the header's own
      // clauses are gathered before this walk starts.
      inst_collect_references(s->stmt_expression);
      continue;
    }
    if (kind != stmt_kind_directive || !is_clause(s->stmt_expression)) continue;
    const int32_t code = first_code(s);
    switch (code) {
      case inst_code_copy_new:
      case inst_code_new:
        st.region_has_new = true;
        if (st.executable_seen) report_error(msg_not_declaration, s, error, code == inst_code_new ? "NEW" : "COPY NEW");
        break;
      case inst_code_end_region:
      case inst_code_end_region2:
        st.executable_seen = true;
        // Default placement waits for the end directive because only then are the region's
        // references, assignments and pfor indices complete.
        if (!st.referenced.empty()) inst_classify_defaults(error);
        end = s;
        return s;
      case inst_code_end_pfor:
        st.executable_seen = true;
        inst_check_prev_end_do(s, error);
        break;
      case 733: case 734: case 735:
        if (st.executable_seen) report_error(msg_not_declaration, s, error, "INSTANCE");
        break;
      case inst_code_pfor:
        st.executable_seen = true;
        // These three steps depend on their order: the set is emptied, inst_find_next_do puts this
        // loop's index into it, and inst_collect_clauses tests last-local names against it.
        // Without the clearing, the index of an earlier loop could raise a request for this
        // directive.
        st.pfor_indices.clear();
        inst_find_next_do(s, error, true);
        inst_collect_clauses(s, error);
        break;
      case inst_code_local: case inst_code_local2: case inst_code_reduction: case inst_code_shared_757:
      case inst_code_shared:
        inst_collect_clauses(s, error);
        // inst_collect_clauses has moved the variable clauses to the header, so a directive that
        // held nothing else is now an empty shell.
        if (s->stmt_expression == nullptr) delete_statement(s);
        break;
      default:
        st.executable_seen = true;
        break;
    }
  }
  return last;
}

// A region without executable statements: a placeholder keeps it where optimization is off or a
// NEW directive was seen; otherwise its directives die.
void empty_region(statement_record* header, statement_record* end) {
  // Without an end directive there is no place for the placeholder and nothing to remove.
  if (end == nullptr) return;
  const block_record* b = header->block;
  // A header without a block counts as not optimized, so its region is kept.
  const bool enabled = b != nullptr && (b->feature_flags & feature_optimize_1) != 0;
  if (!enabled || st.region_has_new) {
    insert_before(end, stmt_kind_null, nullptr, end->line);
    return;
  }
  const bool header_too = header->lexical_succ == end;
  turn_dead(end);
  if (header_too) turn_dead(header);
  msg_report_stmt(msg_empty_construct, header);
}

// Runs one region in a fixed order. Header clauses come first so that listed names are known
// before references are collected. Last-local requests follow the walk, since they create symbols
// and statements. The transfer check comes last and therefore also sees the inserted statements.
// `last` tells the caller where the region ended.
void process_region(statement_record* header, std::uint8_t& error, statement_record*& last) {
  st.executable_seen = false;
  st.region_has_code = false;
  st.region_has_new = false;
  st.first_executable = nullptr;
  st.listed.clear();
  st.referenced.clear();
  st.defined.clear();
  st.pfor_indices.clear();
  st.region_pfor_indices.clear();
  // Forgetting the cells of the previous region matters: inst_add_to_clause would otherwise add
  // this region's variables to the old header's clause.
  st.local_clause = nullptr;
  st.shared_clause = nullptr;
  st.requests.clear();
  ++st.region_count;
  st.header = header;
  // pfor_indices is still empty here, so a last-local name on the region directive itself raises
  // no request.
  inst_collect_clauses(header, error);
  statement_record* end = nullptr;
  last = walk_region(header, error, end);
  if (!st.region_has_code) empty_region(header, end);
  inst_apply_last_locals();
  inst_check_transfers(header, end, error);
}

}  // namespace

void inst_init() {
  st = inst_state{};
  st.initialised = true;
}

void inst_module_reset() { st = inst_state{}; }

void inst_process_unit(std::uint8_t& syntax_errors) {
  // Cleared once here; the functions below only ever set it, so an early error survives to the end
  // of the unit.
  syntax_errors = 0;
  const int32_t symbols = sym_count();
  for (symbol_set* set : {&st.listed, &st.referenced, &st.defined, &st.pfor_indices, &st.region_pfor_indices})
    set->allocate(symbols);
  // Gives statements outside regions the number 0. Region numbers are not restarted per unit, so
  // numbers left over from elsewhere must not remain.
  stmt_fill_scratch1(0);
  st.executable_seen = false;
  st.declaration_seen = false;
  statement_record* next = nullptr;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = next) {
    next = s->lexical_succ;
    const int32_t kind = s->type_of_statement;
    if (kind >= stmt_kind_none && kind <= stmt_kind_assignment2) {
      if (!kind_is_source_or_sink(kind)) st.executable_seen = true;
      continue;
    }
    if (kind >= stmt_kind_entry_heading && kind <= stmt_kind_module_heading) {
      st.declaration_seen = true;
      continue;
    }
    // A directive2 statement is looked at until the first heading has been met. The one thing
    // tested on it is whether it opens a region, which is reported as standing outside a unit.
    const bool declaration_directive = kind == stmt_kind_directive2 && !st.declaration_seen;
    if ((!declaration_directive && kind != stmt_kind_directive) || s->stmt_expression == nullptr) continue;
    const int32_t code = first_code(s);
    if (kind == stmt_kind_directive2) {
      if (is_region_code(code)) report_error(msg_region_outside, s, syntax_errors);
      continue;
    }
    switch (code) {
      case inst_code_copy_new:
        if (st.executable_seen) {
          report_error(msg_not_declaration, s, syntax_errors, "COPY NEW");
        } else {
          for (const expression_node* c = right_of(s->stmt_expression); is_list(c); c = right_of(c)) {
            const expression_node* item = left_of(c);
            if (is_common_item(item) && (common_instance_flags(item_symbol(item)) & instance_task) != 0)
              report_error(msg_not_declaration, s, syntax_errors, "COPY NEW");
          }
        }
        break;
      case 733: case 734: case 735:
        if (st.executable_seen) report_error(msg_not_declaration, s, syntax_errors, "INSTANCE");
        break;
      case inst_code_new:
        if (st.executable_seen) report_error(msg_not_declaration, s, syntax_errors, "NEW");
        break;
      case inst_code_region: case inst_code_region2: case inst_code_if: {
        statement_record* last = s;
        process_region(s, syntax_errors, last);
        // `next` was read before the region was processed and points into it. Resuming after the
        // region's last statement keeps its directives from being handled a second time by this
        // loop.
        next = last != nullptr ? last->lexical_succ : nullptr;
        break;
      }
      default:
        st.executable_seen = true;
        break;
    }
  }
  for (symbol_set* set : {&st.listed, &st.referenced, &st.defined, &st.pfor_indices, &st.region_pfor_indices})
    set->release();
  // The requests and the pointers below refer to statements and expressions of this unit, so they
  // are dropped together with the sets.
  st.requests.clear();
  st.header = nullptr;
  st.local_clause = nullptr;
  st.shared_clause = nullptr;
}

void inst_collect_clauses(statement_record* directive, std::uint8_t& error) {
  // `link` is the place that holds the current cell, either the directive's expression field or
  // the right field of the cell before. Writing through it unhooks cells without a special case
  // for the first one.
  expression_node** link = &directive->stmt_expression;
  while (*link != nullptr) {
    expression_node* cell = *link;
    if (!is_clause(cell)) {
      // An argument of a clause that stays where it is.
      if (!op_has_right(cell->type_of_operation)) break;
      link = slot_of(cell);
      continue;
    }
    const int32_t code = cell->left.value();
    if (is_region_code(code)) {
      st.header = directive;
      link = slot_of(cell);
      continue;
    }
    if (is_variable_clause(code)) {
      // The cell is the same node after it moves to the header, so the remembered pointer stays
      // good.
      if (is_local_code(code)) st.local_clause = cell;
      if (is_shared_code(code)) st.shared_clause = cell;
      expression_node* last = cell;
      for (expression_node* c = right_of(cell); is_list(c); c = right_of(c)) {
        st.listed.add(item_symbol(left_of(c)));
        last = c;
      }
      // Cuts out the run from the clause cell to its last item and hangs it on the header. With
      // LOCAL a, b followed by SHARED c, `last` is the cell of b, *link becomes the SHARED cell,
      // and the loop goes on there without advancing. An emptied directive is left with a null
      // expression.
      if (st.header != nullptr && directive != st.header) {
        *link = right_of(last);
        last->set_right_node(nullptr);
        append_to_header(cell);
        continue;
      }
      link = slot_of(last);
      continue;
    }
    if (code == inst_code_always) {
      const expression_node* following = right_of(cell);
      // The cell directly behind ALWAYS has to be a clause with a code that may_follow_always
      // accepts. At the end of the chain `following` is null, which is reported too.
      if (!is_clause(following) || !may_follow_always(clause_code(following))) {
        report_to_user(msg_invalid_clause, directive, -1, -1, cs("ALWAYS"), msg_no_param(), 0);
      }
      link = slot_of(cell);
      continue;
    }
    if (code == inst_code_first_local || code == inst_code_last_local) {
      expression_node* last = cell;
      // Names are compared with the local clause gathered last. With none so far `locals` is null
      // and inst_list_has_symbol finds nothing. FIRST and LAST lists stay on their directive
      // instead of moving to the header.
      const expression_node* locals = st.local_clause != nullptr ? right_of(st.local_clause) : nullptr;
      for (expression_node* c = right_of(cell); is_list(c); c = right_of(c)) {
        const int32_t symbol = item_symbol(left_of(c));
        st.listed.add(symbol);
        if (symbol != 0 && inst_list_has_symbol(locals, symbol)) {
          report_to_user(msg_both_lists, directive, -1, -1, msg_no_param(),
                         cs(code == inst_code_first_local ? "FIRST" : "LAST"), symbol);
          error = 1;
        }
        // Only the index of the loop this directive stands on needs the rewrite in
        // inst_apply_last_locals; other last-local names are merely recorded as listed.
        if (code == inst_code_last_local && st.pfor_indices.has(symbol)) inst_request_last_local(symbol, directive);
        last = c;
      }
      link = slot_of(last);
      continue;
    }
    link = slot_of(cell);
  }
}

void inst_collect_references(const expression_node* e) {
  // An explicit stack replaces recursion, so deeply nested expressions do not use up the call
  // stack. The visiting order has no effect on the resulting sets.
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* n = pending.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_def || op == op_ref_read) {
      const int32_t symbol = n->right_value();
      if (op == op_ref_def) st.defined.add(symbol);
      if (!st.listed.has(symbol)) st.referenced.add(symbol);
      continue;
    }
    if (op == op_call || op == op_subroutine_call) {
      // The left operand of a call is passed over, so a symbol that stands there, such as the name
      // of the called function, is not put up for a place on a list.
      if (const expression_node* args = right_of(n)) pending.push(args);
      continue;
    }
    if (const expression_node* r = right_of(n)) pending.push(r);
    if (const expression_node* l = left_of(n)) pending.push(l);
  }
}

// Places referenced symbols in ascending number order. Take a pfor loop over i that does s = s +
// a(i), with nothing listed: the array a goes shared, i goes local with a message because it is an
// assigned scalar and a pfor index, and s goes shared with a message. The tests are ordered:
// automatic and generated variables go local before shape or assignment is considered.
void inst_classify_defaults(std::uint8_t& error) {
  statement_record* header = st.header;
  int32_t last = -1;
  // The highest member is found beforehand because the loop below removes members as it goes.
  for (int32_t s = st.referenced.next(-1); s >= 0; s = st.referenced.next(s)) last = s;
  for (int32_t symbol = 1; symbol <= last; ++symbol) {
    const symbol_record* y = sym_fetch(symbol);
    if (st.listed.has(symbol)) {
      std::uint32_t flags = common_instance_flags(y->symbol_class == sym_class_common_block ? symbol : 0);
      if ((y->flags & flag_call_visible) != 0) flags |= common_instance_flags(y->value);
      if ((flags & instance_parallel) != 0) report_error(msg_instance_common, header, error, "Instance parallel");
      if ((flags & instance_task) != 0) report_error(msg_instance_common, header, error, "Instance task");
    }
    if (!st.referenced.has(symbol)) continue;
    st.referenced.remove(symbol);
    if (y->symbol_class != sym_class_variable) continue;
    // String literals take no default place.
    if ((y->cflags & cflag_string_literal) != 0) continue;
    if ((y->flags & flag_auto) != 0) {
      inst_add_to_clause(symbol, st.local_clause, inst_code_local);
      continue;
    }
    // Symbols numbered above the limit of the C type table are treated like generated ones: local,
    // without a message.
    const bool made_later = ctype_table_has_array() && symbol > ctype_table_limit();
    if ((y->flags & flag_generated) != 0 || made_later) {
      inst_add_to_clause(symbol, st.local_clause, inst_code_local);
    } else if (y->shape != shape_scalar || !st.defined.has(symbol)) {
      inst_add_to_clause(symbol, st.shared_clause, inst_code_shared);
    } else if (st.region_pfor_indices.has(symbol)) {
      inst_add_to_clause(symbol, st.local_clause, inst_code_local);
      report_to_user(msg_placed_on_list, header, -1, -1, msg_no_param(), cs("LOCAL"), symbol);
    } else {
      inst_add_to_clause(symbol, st.shared_clause, inst_code_shared);
      report_to_user(msg_shared_by_default, header, -1, -1, msg_no_param(), msg_no_param(), symbol);
    }
  }
}

void inst_check_transfers(statement_record* header, statement_record* end, std::uint8_t& error) {
  (void)header;
  statement_record* first = st.first_executable;
  if (first == nullptr) return;
  // The comparison number comes from the first executable statement; a region without one has
  // returned above.
  const std::intptr_t region = first->scratch1;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    // Flow edges are examined from both ends. An edge to or from a statement with another number
    // is an error unless it is the plain fall-through from one statement to the next. The loops
    // stop at their first offending edge, so a statement is reported at most once for each
    // direction.
    if (kind_is_executable(s->type_of_statement) && s->scratch1 == region) {
      for (int32_t i = 0; i < s->flow_pred_count; ++i) {
        statement_record* p = s->flow_preds[i];
        // The unit's flow source only falls through into the unit.
        if (p == nullptr || p->scratch1 == region || p->type_of_statement == stmt_kind_flow_source ||
            flow_is_default_succ(p, s))
          continue;
        msg_report_stmt(msg_transfer_into, p);
        msg_report_stmt(msg_transfer_into, s);
        error = 1;
        break;
      }
      for (int32_t i = 0; i < s->flow_succ_count; ++i) {
        const statement_record* t = s->flow_succs[i];
        if (t == nullptr || t->scratch1 == region || flow_is_default_succ(s, t)) continue;
        msg_report_stmt(msg_transfer_out, s);
        error = 1;
        break;
      }
    }
    if (s == end) break;
  }
}

// Gives the loop a private index y in place of x and computes the value x has after the loop ahead
// of time. In front of the pfor directive the order becomes: assignments of bounds to temporaries,
// the one-processor directive, the assignment to x, the end of the one-processor section.
void inst_apply_last_locals() {
  // The requests in the list's order, newest first.
  for (auto it = st.requests.rbegin(); it != st.requests.rend(); ++it) {
    statement_record* s = it->directive;
    const int32_t x = it->symbol;
    const symbol_record* xr = sym_fetch(x);
    const int32_t y = temp_new_symbol(xr->type, 0);
    {
      symbol_record* yr = sym_fetch(y);
      const symbol_record* from = sym_fetch(x);
      // The private copy needs the class, shape and structure of x as well as its type, since
      // temp_new_symbol is given the type alone.
      yr->symbol_class = from->symbol_class;
      yr->shape = from->shape;
      yr->struct_def = from->struct_def;
      sym_put(yr);
    }
    ctype_copy_symbol_type(x, y);
    inst_remove_from_clause(x, s->stmt_expression, inst_code_last_local, inst_code_last_local, inst_code_last_local,
                            false);
    // References met after the directive did not put x up for default placement, because the
    // last-local clause had listed it. Once it leaves that clause it has to be placed on the
    // shared list here.
    inst_add_to_clause(x, st.shared_clause, inst_code_shared);
    // Default placement is over and y is too new for the symbol sets, so it must be put on the
    // local list explicitly.
    inst_add_to_clause(y, st.local_clause, inst_code_local);
    std::uint8_t ignored = 0;
    statement_record* d = inst_find_next_do(s, ignored, false);
    if (d == nullptr || d->block == nullptr) continue;
    doloop_replace_index(d->block, y, false);
    // Has to come before the bounds are read below. The assignment to x will run ahead of the
    // loop, so a bound that mentions x would otherwise see the final value; a call in a bound
    // would be copied into the assignment and run again.
    inst_bounds_to_temporaries(d, s, x);
    int32_t index = 0;
    expression_node* lower = nullptr;
    expression_node* upper = nullptr;
    expression_node* step = nullptr;
    do_loop_control(d, index, lower, upper, step);
    if (lower == nullptr || upper == nullptr) continue;
    // A loop that runs no iteration leaves its index at the lower bound.
    expression_node* trips = inst_trip_count(lower, upper, step);
    trips = expr_make_call_n(intrinsic_max, 2, trips, expr_make_int_constant(0));
    // Final value is trips * step + lower. For 1 to 10 by 3, trips is (10 - 1 + 3) / 3 = 4 and x
    // becomes 4 * 3 + 1 = 13, the first index past 10. For 5 to 1 without a step the count is -3,
    // the maximum with 0 makes it 0, and x becomes 5.
    expression_node* value = step != nullptr ? expr_make_op(trips, op_multiply, expr_copy(step)) : trips;
    value = expr_make_op(value, op_add, expr_copy(lower));
    value = expr_take_simplified(value);
    expression_node* assignment = expr_make_op(expr_make_symref(x, op_ref_def), op_assign, value);
    statement_record* copy = insert_before(s, stmt_kind_assignment, assignment, d->line);
    insert_before(copy, stmt_kind_directive, expr_make_pair(inst_code_one_processor, nullptr), d->line);
    insert_after(copy, stmt_kind_directive, expr_make_pair(inst_code_end_one_processor, nullptr), d->line);
  }
  st.requests.clear();
}

// Besides finding the loop, this records its index in both index sets, which inst_collect_clauses
// and inst_classify_defaults rely on. An unrecognised index comes back as 0 and is ignored by the
// sets.
statement_record* inst_find_next_do(statement_record* directive, std::uint8_t& error, bool report) {
  for (statement_record* t = directive->lexical_succ; t != nullptr; t = t->lexical_succ) {
    const int32_t kind = t->type_of_statement;
    if (kind == stmt_kind_do) {
      const int32_t index = do_index_symbol(t);
      st.pfor_indices.add(index);
      st.region_pfor_indices.add(index);
      return t;
    }
    // Placeholders, deleted statements, labelled targets and other directives may stand between
    // the directive and its loop; other statements end the search.
    if (kind == stmt_kind_null || kind == stmt_kind_deleted) continue;
    if (kind == stmt_kind_target && t->label != 0) continue;
    if (kind == stmt_kind_directive && is_clause(t->stmt_expression)) {
      if (first_code(t) == inst_code_loop_directive) return t->lexical_succ;
      continue;
    }
    break;
  }
  if (report) {
    report_to_user(msg_must_be, directive, -1, -1, cs("next"), cs("DO"), 0);
    error = 1;
  }
  return nullptr;
}

void inst_check_prev_end_do(statement_record* end_pfor, std::uint8_t& error) {
  statement_record* t = end_pfor->lexical_pred;
  while (t != nullptr && (t->type_of_statement == stmt_kind_null || t->type_of_statement == stmt_kind_deleted))
    t = t->lexical_pred;
  if (t != nullptr && kind_is_loop_end(t->type_of_statement)) return;
  // A target directly behind the loop end is accepted too, so a label there does not separate the
  // loop from its end pfor.
  if (t != nullptr && t->type_of_statement == stmt_kind_target && t->lexical_pred != nullptr &&
      kind_is_loop_end(t->lexical_pred->type_of_statement))
    return;
  report_to_user(msg_must_be, end_pfor, -1, -1, cs("prev"), cs("END DO"), 0);
  error = 1;
}

void inst_add_to_clause(int32_t symbol, expression_node*& clause, int32_t code) {
  // Without a region header there is no list to extend, and `clause` stays as it is.
  if (st.header == nullptr) return;
  if (clause == nullptr) {
    // A null `clause` may just mean that the cell was not remembered, so the header is searched
    // before a new clause is made. The first clause with the code is taken.
    for (expression_node* c = st.header->stmt_expression; c != nullptr; c = right_of(c)) {
      if (clause_code(c) == code) {
        clause = c;
        break;
      }
    }
  }
  if (clause == nullptr) {
    clause = expr_make_pair(code, nullptr);
    append_to_header(clause);
  }
  // The new item takes over the old list as its right operand, so additions appear in reverse
  // order: adding a and then b gives b, a.
  expression_node* cell = expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, right_of(clause));
  clause->set_right_node(cell);
}

bool inst_remove_from_clause(int32_t symbol, expression_node*& chain, int32_t code_a, int32_t code_b, int32_t code_c,
                             bool quiet) {
  expression_node** link = &chain;
  // `link` moves together with `c` and stays the place that holds it, so the clause itself can be
  // unhooked once its last item is gone. List cells have code 0 and are stepped over.
  for (expression_node* c = chain; c != nullptr; link = slot_of(c), c = *link) {
    const int32_t code = clause_code(c);
    if (code == 0 || (code != code_a && code != code_b && code != code_c)) continue;
    expression_node** item_link = slot_of(c);
    for (expression_node* item = *item_link; is_list(item);
         item_link = slot_of(item), item = *item_link) {
      if (item_symbol(left_of(item)) != symbol) continue;
      *item_link = right_of(item);
      // The item is cut off before it is disposed of, so the remaining items are not part of the
      // disposed tree. The clause cell is treated the same way below.
      item->set_right_node(nullptr);
      expr_dispose(item);
      if (!is_list(right_of(c))) {
        *link = right_of(c);
        c->set_right_node(nullptr);
        expr_dispose(c);
      }
      return true;
    }
    // Only the first clause with a matching code is searched; a later one with the same code is
    // not tried.
    break;
  }
  if (!quiet) msg_report_p1(msg_internal_error, cs("Can't find sym"));
  return false;
}

void inst_request_last_local(int32_t symbol, statement_record* directive) {
  st.requests.push_back(last_local_request{directive, symbol});
}

bool inst_list_has_symbol(const expression_node* list, int32_t symbol) {
  for (const expression_node* c = list; is_list(c); c = right_of(c)) {
    if (item_symbol(left_of(c)) == symbol) return true;
  }
  return false;
}

bool inst_expr_uses_symbol(const expression_node* e, int32_t symbol) { return expr_references_symbol(symbol, e); }

// Operands are copied, so the loop keeps its own bounds. The formula also holds for a negative
// step: 10 to 1 by -3 gives (1 - 10 - 3) / -3 = 4. An empty loop can give zero or less, which the
// caller has to clamp.
expression_node* inst_trip_count(const expression_node* lower, const expression_node* upper,
                                 const expression_node* step) {
  expression_node* span = expr_make_op(expr_copy(upper), op_subtract, expr_copy(lower));
  expression_node* count = nullptr;
  if (step != nullptr) {
    count = expr_make_op(expr_make_op(span, op_add, expr_copy(step)), op_divide, expr_copy(step));
  } else {
    count = expr_make_op(span, op_add, expr_make_int_constant(1));
  }
  return expr_take_simplified(count);
}

void inst_bound_to_temporary(expression_node*& bound, int32_t index, statement_record* do_stmt,
                             statement_record* directive) {
  (void)do_stmt;
  if (bound == nullptr) return;
  // Constants and plain expressions stay in the DO, since evaluating them once more after x has
  // been assigned gives the same result.
  if (!inst_expr_uses_symbol(bound, index) && !expr_holds_call(bound, call_meaning::function)) return;
  const int32_t temp = temp_new_symbol(bound->type, 0);
  sym_take_ctype_of_expr(bound, temp);
  // The temporary was made after the symbol sets were sized, so default placement cannot find it
  // and it is listed here.
  inst_add_to_clause(temp, st.local_clause, inst_code_local);
  // The old bound moves into the assignment instead of being copied, so it is evaluated in one
  // place. The caller receives a fresh reference to the temporary in its stead.
  expression_node* assignment = expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, bound);
  insert_before(directive, stmt_kind_assignment, assignment, directive->line);
  bound = expr_make_symref(temp, op_ref_use);
}

void inst_bounds_to_temporaries(statement_record* do_stmt, statement_record* directive, int32_t index) {
  for (expression_node* c = do_stmt->stmt_expression; c != nullptr; c = right_of(c)) {
    const int32_t op = c->type_of_operation;
    if (op != op_do_initial && op != op_do_limit && op != op_do_step) continue;
    expression_node* bound = left_of(c);
    inst_bound_to_temporary(bound, index, do_stmt, directive);
    // The bound may have been replaced, so it is written back into its cell; an unchanged bound is
    // simply stored again. Temporaries are assigned in the order in which the cells stand in the
    // DO.
    c->set_left_node(bound);
  }
}

}  // namespace lor
