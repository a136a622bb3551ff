// The kernel, run as lorckern runs it, writing out the assertions each derivation of assertions
// leaves: after every run of the derivation, each entry of the base level (its kind, symbol, block,
// property bits, value word and the value's tree), for comparing two builds of the kernel on the
// same files (bench/identity_check.sh). The kernel itself is unchanged: the entries are read through
// the call trace's observer at the first step noted after the derivation.
//
// The entries go to the file LOR_FACT_FILE names, one line each:
//   unit N derivation K
//   KIND SYMBOL BLOCK PROPS VALUE_WORD TREE
// where BLOCK is the block's place in a preorder walk of the unit's block tree (-1 none) and TREE
// the value's nodes in prefix order (operator, type, shape, and the payload of a leaf; an
// address as p).
// Usage: LOR_FACT_FILE=FILE fact_dump <lorckern arguments>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "control/call_trace.hpp"
#include "control/kernel_entry.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_preorder.hpp"
#include "ir/program_units.hpp"
#include "symbolic/assertion_db.hpp"

namespace {

using namespace lor;

struct dump_state {
  FILE* out = nullptr;
  int32_t unit = 0;
  int32_t derivation = 0;
  bool pending = false;
};
dump_state d;

void number_blocks(const block_record* b, std::map<const block_record*, int32_t>& numbers) {
  for (; b != nullptr; b = b->block_next) {
    const int32_t n = static_cast<int32_t>(numbers.size());
    numbers[b] = n;
    number_blocks(b->block_inner, numbers);
  }
}

// A payload word; one that holds an address (a cast's type node, a literal's record) differs from
// run to run and is only marked as one.
std::string payload(std::uint64_t w) { return w > 0xffffffffull ? std::string("p") : std::to_string(w); }

std::string tree_text(const expression_node* e) {
  std::string s;
  if (e == nullptr) return "-";
  expr_preorder(e, [&](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    s += "(" + std::to_string(op) + ":" + std::to_string(n->type) + ":" + std::to_string(n->shape);
    if (!op_has_left(op)) s += " l" + payload(n->left.raw());
    if (!op_has_right(op) && !op_has_left(op)) s += " r" + payload(n->right.raw());
    s += ")";
    return preorder_step::descend;
  });
  return s;
}

void dump_facts() {
  ++d.derivation;
  std::map<const block_record*, int32_t> blocks;
  number_blocks(current_unit_globals.root_block, blocks);
  std::fprintf(d.out, "unit %d derivation %d\n", d.unit, d.derivation);
  assertdb_set_scope(assertdb_base_level());
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 4, 0, nullptr, 0); !end; end = assertdb_next(it)) {
    int32_t symbol = 0;
    block_record* block = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, symbol, block, props);
    std::uint32_t bits = 0;
    const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_all);
    const auto b = blocks.find(block);
    const int32_t kind = assertdb_current_kind(it);
    std::fprintf(d.out, "%d %d %d %u %d %u %s\n", kind, symbol, b != blocks.end() ? b->second : -1, props,
                 kind == assertdb_kind_value ? assertdb_kind5_value(it) : 0, bits, tree_text(e).c_str());
  }
}

void observe(const std::string& name) {
  if (d.pending) {
    d.pending = false;
    dump_facts();
  }
  if (name == "newderiv_derive_assertions") d.pending = true;
  if (name == "phase_run_unit") ++d.unit, d.derivation = 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("LOR_FACT_FILE");
  d.out = path != nullptr ? std::fopen(path, "w") : nullptr;
  if (d.out == nullptr) {
    std::fprintf(stderr, "fact_dump: LOR_FACT_FILE must name a file that can be written\n");
    return 2;
  }
  std::atexit([] { std::fclose(d.out); });
  call_trace_set_observer(observe);
  call_trace_start();
  lor::kernel_main(argc, argv);
}
