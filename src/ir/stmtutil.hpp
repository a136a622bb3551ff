// Statements of the current program unit (module Stmtutil).
//
// Until the statements themselves are built, this header holds the statement record and the
// number conversion that the message system reads: no registry exists yet, so no record has a
// number, and the conversion answers as a quiet failure does.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The flow arrays: statement references.
using flow_link_array = statement_record**;

struct statement_record {
  int32_t type_of_statement = 0;  // statement_kind 0..197
  int32_t line = 0;               // source line
  int32_t line_extra = 0;         // first line x 10000 + number of lines; 0 when not known
  statement_record* lexical_pred = nullptr;
  statement_record* lexical_succ = nullptr;
  int32_t flow_pred_count = 0;
  int32_t flow_succ_count = 0;
  flow_link_array flow_preds = nullptr;
  flow_link_array flow_succs = nullptr;
  block_record* block = nullptr;
  std::uint32_t stmt_flags = 0;
  expression_node* stmt_expression = nullptr;
  std::intptr_t aux_word1 = 0;
  std::uint32_t stmt_marks = 0;
  int32_t label = 0;
  std::intptr_t aux_word2 = 0;
  std::intptr_t scratch1 = 0;
  std::intptr_t scratch2 = 0;
  std::intptr_t scratch3 = 0;
  std::intptr_t scratch4 = 0;
};

// Bits of stmt_flags read by the message system.
constexpr std::uint32_t stmt_flag_keep = 0x4000;          // kept although of a phantom kind
constexpr std::uint32_t stmt_flag_expanded = 0x8000000;   // came from an expanded routine

// The statement's number; 0 for nil. A record the registry does not know gives -1 when quiet.
int32_t Stmtutil_stmtptrtonum(const statement_record* stmt, bool quiet);

}  // namespace lor
