// cl: the C compiler stand-in over the host compiler cc.
#include "platform/compiler_standin.hpp"

int main(int argc, char** argv) { return lor::platform::standin_main(lor::platform::cl_standin_config(), argc, argv); }
