/*
 * Runs one driver invocation from the command line to the exit status, with C and Fortran sharing
 * a single routine told apart by a language value. The request is settled first, then the
 * arguments are expanded and read into two records, options and tools, which the later steps
 * share. One flag, good, carries success from step to step and decides both whether the compiler
 * runs and what status is returned. Once the scratch directory step is reached, control always
 * falls through to the removal at the end.
 */
#include "drivers/driver_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "drivers/driver_options.hpp"
#include "drivers/driver_steps.hpp"
#include "drivers/preoptimize.hpp"

namespace lor {
namespace {

// A new-handler that returned would make operator new try again, so this one has to end the
// process.
[[noreturn]] void out_of_memory() {
  std::fputs("out of memory\n", stderr);
  std::exit(1);
}

int run_driver(driver_language language, int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  // With argc 0 the range is empty instead of starting past its end, and the empty list then
  // counts as a usage request.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (drv_request_of(args)) {
    case driver_request::usage:
      std::cerr << drv_usage_text(language);
      return 1;
    case driver_request::help:
      std::cout << drv_usage_text(language);
      return 0;
    case driver_request::version:
      std::cout << drv_version_text(language);
      return 0;
    case driver_request::run:
      break;
  }
  std::vector<std::string> expanded;
  if (!drv_expand_arguments(args, expanded)) {
    std::cout << "Out of range exception occurred\n";
    return 1;
  }
  tool_settings tools;
  driver_options options;
  drv_read_arguments(expanded, language, options, tools);
  if (!options.error.empty()) {
    std::cerr << drv_program_name(language) << ": " << options.error << "\n";
    return 1;
  }

  // Nothing is compiled after a failed preprocessor or kernel run: its output is not this run's.
  bool good = drv_make_scratch_directory(options, language);
  // Preprocessing only (-E) is the compiler's alone: nothing of the kernel's is in that text.
  if (good && options.optimize && !options.preprocess_only) {
    if (language == driver_language::c)
      for (size_t i = 0; i < options.other_files.size(); ++i)
        if (options.other_languages[i] == "c") std::cerr << drv_unnamed_c_source_warning(options.other_files[i]) << "\n";
    std::vector<bool> ready(options.sources.size(), true);
    if (language == driver_language::c) {
      ready = drv_preoptimize_sources(options, tools);
      good = drv_preoptimize_routine_files(options, tools);
      // The call stands left of && so that warnings are still checked after a routine file failed;
      // the kernel call below does the same.
      good = drv_check_warnings(options, tools, ready) && good;
    }
    good = drv_run_kernel(options, tools, language, ready) && good;
  }
  if (!options.no_compile && good) good = drv_compile_and_link(options, tools, language);
  if (options.cleanup) {
    if (language == driver_language::c) {
      drv_remove_temporaries(options, tools);
    } else {
      drv_remove_temporaries_fortran(options, tools);
    }
  }
  drv_remove_scratch_directory();
  std::cout.flush();
  return good ? 0 : 1;
}

}  // namespace

int drv_main(int argc, char** argv) { return run_driver(driver_language::c, argc, argv); }
int drv_main_fortran(int argc, char** argv) { return run_driver(driver_language::fortran, argc, argv); }

}  // namespace lor
