/* Library functions that the host compiler knows as builtins, called without their headers: the
   host gives them their builtin types (a pointer from alloca, malloc and strcpy; size_t from
   strlen), so a result the kernel keeps in a temporary must not become an int. */
int printf(const char *, ...);

static void check(void *x, int y) { printf("%s %d\n", (char *)x, y); }

int main(void)
{
  char *p;
  check(strcpy(alloca(100), "abc"), 1234);
  p = malloc(32);
  check(strcpy(p, "malloc"), (int)strlen(strcpy(p, "malloc")));
  check(memset(p, 'z', 3), 3);
  printf("%g\n", fabs(-1.5) + 1.0);
  return 0;
}
