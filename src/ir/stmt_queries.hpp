// Statement queries and IF-construct linking (module Globalutilities).
//
// Small statement-level services: lexical and flow-successor queries, a logical IF or WHERE
// turned into block form, a symbol registered with the routine expansion that encloses a
// statement, directive clauses dropped from a statement, and the pass that links every block IF
// with its ELSE IF, ELSE and END IF parts and rebuilds the END IF's flow predecessors: one entry
// per path into the END IF (the IF's false branch when it has no other part, the end of each part,
// and the last ELSE IF's false branch when there is no ELSE). A path whose last statement does not
// lead to the END IF (a part ending in a jump) is stood for by a new null statement placed just
// before the part's own ELSE IF, ELSE or END IF, with the END IF as its one successor.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Following lexical_succ from a (a included) reaches b; true for a nil b.
bool stmt_reaches_lexically(const statement_record* a, const statement_record* b);
// Following block_inner from a (a included) reaches b.
bool block_on_first_child_chain(const block_record* a, const block_record* b);
// Whether a directive statement stands inside the block (any directive: the loop phases would
// not keep a statement of the body in its place), or a shielding one (below: the system's own,
// or a passed-through pragma that binds its statement, such as an OpenMP one) stands in front
// of the block or of a block around it. Such a directive may share
// every variable of the routine among threads and parallelizes the loop in front of which it
// stands: a phase that would give such a loop a temporary, or change its form or its place in
// the nest, leaves it alone.
// With `markers_stay`, a passed-through pragma inside that binds nothing (a marker) does not count:
// for a phase that keeps every statement of the body in its place between the same statements.
bool block_under_directive(const block_record* block, bool markers_stay = false);
// Whether a directive statement decides what the loop after it or around it may become: one of the
// system's own, or a pragma passed through as text that binds the statement after it for the host
// compiler (OpenMP, OpenACC, gcc's and clang's loop pragmas). Another passed-through pragma (a
// marker such as `#pragma scop`) changes nothing; false for a statement of another kind.
bool stmt_is_shielding_directive(const statement_record* s);
// Whether a pragma passed through as text (its chain of word cells) is a loop pragma of the host
// compiler (gcc's ivdep, unroll and novector, clang's loop, the bare ivdep and unroll family):
// it must stand right in front of its loop.
bool pragma_words_bind_loop(const expression_node* chain);
// Whether the block's first statement (a loop header) comes right after such a loop pragma.
bool block_after_loop_pragma(const block_record* block);
// A directive statement that is not shielding: a passed-through pragma that binds nothing.
bool stmt_is_passed_marker(const statement_record* s);
// Whether a is one of b's flow successors; false for nil b.
bool stmt_is_flow_successor(const statement_record* a, const statement_record* b);
// A logical IF becomes a block IF with an END IF, a logical WHERE a block WHERE with an END
// WHERE; both statements get stmt_flags 0x2.
void stmt_if_to_block_form(statement_record* stmt);
// Puts the symbol on the list of the outermost routine expansion open at the statement.
void stmt_add_to_enclosing_expansion(int32_t symbol, statement_record* stmt);
// Removes the directive clauses with one of the codes from the statement's clause chain (the
// first cell of the chain included) and marks the statement (stmt_flags 0x1) when it did.
void stmt_drop_clauses(statement_record* stmt, int32_t code1, int32_t code2, int32_t code3);
// Links the IF constructs of first..last (nil: the unit's ends).
void stmt_link_if_constructs(statement_record* first, statement_record* last);

// One part of an IF construct, as the linking collects it.
struct if_frame {
  int32_t part = 0;  // 0 IF, 1 ELSE IF, 2 ELSE, 3 END IF
  if_frame* next = nullptr;
  statement_record* stmt = nullptr;
  statement_record* last_executable = nullptr;  // the last executable statement before the part
};
// Rebuilds the END IF's predecessors from the construct's frames.
void if_construct_link_endif(const if_frame* first);

}  // namespace lor
