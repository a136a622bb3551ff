// cl: the C compiler stand-in over the host compiler cc.
#include "platform/compiler_standin.hpp"

int main(int argc, char** argv) {
  const lor::platform::standin_config config{
      "cl",
      "cc",
      {"-E", "-P", "-std=gnu89", "-U__GNUC__"},
      {"c", "cc", "C", "i"},
      {},
      {"-lm"},
  };
  return lor::platform::standin_main(config, argc, argv);
}
