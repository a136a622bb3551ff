// Parsing speed of the C front end (scanner and parser, with the actions as they stand): lines per
// second over a generated file of plain C, at two sizes, so that the rates show the parse staying
// linear in the length of the input.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"

namespace {

using namespace lor;

void start_once() {
  if (!bench::start_storage_once()) return;
  // The actions work on the symbol table and build symbol references with their C types.
  bench::start_symbols_and_expressions();
  cscan_reset();
  c_tokens_reset();
  srcline_clear();
  cparse_reset();
  cpdata_module_init();
}

// One group of declarations and two functions: 25 lines, numbered by k.
std::string group(int32_t k) {
  const std::string n = std::to_string(k);
  return "typedef struct item" + n + " { int key; double value; struct item" + n + " *next; } item" + n + ";\n" +
         "static item" + n + " pool" + n + "[16];\n" +
         "enum colour" + n + " { RED" + n + ", GREEN" + n + " = 4, BLUE" + n + " };\n" +
         "\n" +
         "static int find" + n + "(item" + n + " *list, int key)\n" +
         "{\n" +
         "  int steps = 0;\n" +
         "  while (list != 0 && list->key != key) {\n" +
         "    list = list->next;\n" +
         "    steps++;\n" +
         "  }\n" +
         "  return list != 0 ? steps : -1;\n" +
         "}\n" +
         "\n" +
         "double total" + n + "(int count)\n" +
         "{\n" +
         "  double sum = 0.0;\n" +
         "  int i;\n" +
         "  for (i = 0; i < count && i < 16; i++) {\n" +
         "    pool" + n + "[i].value = (double) i * 0.5 + sizeof(item" + n + ");\n" +
         "    sum += pool" + n + "[i].value;\n" +
         "  }\n" +
         "  switch (count) { case RED" + n + ": sum = 0; break; default: sum *= 2; }\n" +
         "  return sum + find" + n + "(pool" + n + ", count);\n" +
         "}\n";
}

constexpr int32_t group_lines = 25;

// The generated files, by size, in private temporary files that go when the program ends.
struct generated_files {
  std::map<int32_t, std::string> paths;
  ~generated_files() {
    for (const auto& made : paths) std::remove(made.second.c_str());
  }
};

// The generated file of about that many lines, made once per size.
const std::string& source_file(int32_t lines) {
  static generated_files files;
  std::string& path = files.paths[lines];
  if (!path.empty()) return path;
  char name[] = "/tmp/lor_parser_bench_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  std::string text;
  for (int32_t k = 0; k < lines / group_lines; ++k) text += group(k);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  path = name;
  return path;
}

// Parses the whole file unit by unit, as the per-file driver does; false on any error.
bool parse_file(const std::string& path) {
  symtab_init();
  c_actions_module_init();
  cdecl_reset();
  if (Lexinit(path.c_str()) != 0) return false;
  cscan_set_more_input(1);
  std::uint8_t syntax_errors = 0;
  std::uint8_t optimisable = 0;
  while (cscan_more_input() != 0) {
    if (cparse_unit(syntax_errors, optimisable) != cparse_accepted || syntax_errors != 0) return false;
  }
  Lexclose(path.c_str());
  return true;
}

void BM_ParseGeneratedFile(benchmark::State& state) {
  start_once();
  const auto lines = static_cast<int32_t>(state.range(0));
  const std::string& path = source_file(lines);
  for (auto _ : state) {
    if (!parse_file(path)) {
      state.SkipWithError("the generated file did not parse cleanly");
      break;
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseGeneratedFile)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
