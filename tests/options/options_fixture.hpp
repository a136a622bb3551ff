// Fixtures for the command-line tests: a kernel argument vector that outlives the call, the option
// machinery started clean, a command line processed in a child process (its messages, exit status
// and a report of chosen cells), and a compact report of cells:
//   "f30"  flag cell 30 as value/state        "i22"  integer cell 22 as value/state
//   "t:listing_name" a text cell as text|length (input, compile, listing, error, lpl, replace,
//                    stdio, arch, mls, lif, depfile, original, inline_library, ipa_library)
//   "l:inline_names" a name list as names joined by ',' and #count
//   "pairs"          the directive pairs as family:NAME:on, from the head
//   "inc"            the include directories joined by ','
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kernel_services.hpp"
#include "options/cmdline_processing.hpp"
#include "options/option_table.hpp"
#include "support/child_process.hpp"
#include "support/message_setup.hpp"

namespace lor::test {

// Keeps the strings and the argv array of one kernel command line (argv[0] is "lorckern").
class kernel_args {
 public:
  explicit kernel_args(std::vector<std::string> args) : args_(std::move(args)) {
    args_.insert(args_.begin(), "lorckern");
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    kernel_set_argv(static_cast<int>(args_.size()), argv_.data());
  }
  ~kernel_args() { kernel_set_argv(0, nullptr); }
  kernel_args(const kernel_args&) = delete;
  kernel_args& operator=(const kernel_args&) = delete;

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

inline std::string text_of(const option_text& t) {
  const int32_t n = std::max(0, std::min(t.length, option_text_length));
  return std::string(t.text.c, static_cast<size_t>(n)) + "|" + std::to_string(t.length);
}

inline const option_text* text_cell(const std::string& name) {
  option_cells_type& c = option_cells;
  const std::pair<const char*, const option_text*> cells[] = {
      {"input", &c.input_name},       {"compile", &c.compile_name},
      {"listing", &c.listing_name},   {"error", &c.error_name},
      {"lpl", &c.lpl_name},           {"replace", &c.replace_text},
      {"stdio", &c.stdio_text},       {"arch", &c.arch_text},
      {"mls", &c.mls_name},           {"lif", &c.lif_name},
      {"depfile", &c.depfile_name},   {"original", &c.original_filename},
      {"inline_library", &c.inline_library_name}, {"ipa_library", &c.ipa_library_name}};
  for (const auto& [n, cell] : cells)
    if (name == n) return cell;
  return nullptr;
}

inline const name_list* list_cell(const std::string& name) {
  option_cells_type& c = option_cells;
  const std::pair<const char*, const name_list*> lists[] = {
      {"inline_names", &c.inline_names},   {"inline_files", &c.inline_files},
      {"inline_libraries", &c.inline_libraries}, {"ipa_names", &c.ipa_names},
      {"ipa_files", &c.ipa_files},         {"ipa_libraries", &c.ipa_libraries},
      {"noinline_names", &c.noinline_names}, {"noipa_names", &c.noipa_names},
      {"inline_and_copy_names", &c.inline_and_copy_names}, {"define_names", &c.define_names},
      {"callconcurrent_names", &c.callconcurrent_names},
      {"conditional_include_names", &c.conditional_include_names}, {"enable_names", &c.enable_names},
      {"disable_names", &c.disable_names}, {"dirfile_names", &c.dirfile_names},
      {"hdir_names", &c.hdir_names}};
  for (const auto& [n, list] : lists)
    if (name == n) return list;
  return nullptr;
}

// One line per key, "key=value".
inline std::string cells_report(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) {
    std::string value = "?";
    if (key.size() > 1 && (key[0] == 'f' || key[0] == 'i') && key[1] >= '0' && key[1] <= '9') {
      const int n = std::stoi(key.substr(1));
      const option_cells_type& c = option_cells;
      value = key[0] == 'f' ? std::to_string(c.flag[n]) + "/" + std::to_string(c.flag_state[n])
                            : std::to_string(c.int_value[n]) + "/" + std::to_string(c.int_state[n]);
    } else if (key.rfind("t:", 0) == 0) {
      if (const option_text* t = text_cell(key.substr(2))) value = text_of(*t);
    } else if (key.rfind("l:", 0) == 0) {
      if (const name_list* l = list_cell(key.substr(2))) {
        value.clear();
        for (const name_entry* e = l->head; e != nullptr; e = e->next) {
          if (e->next != nullptr && e->next->prev != e) value += "<bad link>";
          value += std::string(e->name.c, static_cast<size_t>(e->length)) + (e->next != nullptr ? "," : "");
        }
        value += "#" + std::to_string(l->count);
      }
    } else if (key == "pairs") {
      value.clear();
      for (const directive_pair* p = option_cells.directive_pairs; p != nullptr; p = p->next)
        value += std::to_string(p->family) + ":" + std::string(p->name.c, static_cast<size_t>(p->length)) + ":" +
                 std::to_string(p->on) + " ";
    } else if (key == "inc") {
      value.clear();
      for (int32_t i = 0; i < option_cells.include_count; ++i) {
        const include_dir& d = option_cells.include_dirs[i];
        value += std::string(d.name.c, static_cast<size_t>(d.length)) + ",";
      }
    }
    out += key + "=" + value + "\n";
  }
  return out;
}

// Processes the command line in a child working in cwd; a run that returns writes the report of
// the keys to standard output.
inline child_result process_command_line(const std::vector<std::string>& args, const std::vector<std::string>& keys,
                                         const std::string& cwd) {
  return run_in_child(
      [&] {
        start_messages();
        kernel_args argv(args);
        opt_table_reset();
        opt_module_init();
        opt_process_command_line();
        std::fputs(cells_report(keys).c_str(), stdout);
      },
      cwd);
}

// The closing banner of a command-line error.
inline const char* command_line_banner() { return " LOR -- Command Line Syntax Error Detected\n"; }

// A command-line error line as the kernel prints it.
inline std::string error_line(const std::string& text) { return " Command line error -- " + text + "\n"; }

}  // namespace lor::test
