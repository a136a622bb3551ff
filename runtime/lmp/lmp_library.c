/* liblmp, the parallel runtime of generated programs. Its __lmp_ entries are added with the
   parallelization subsystem; until then the library holds only its name, so that it builds and links. */
const char lmp_library_name[] = "liblmp";
