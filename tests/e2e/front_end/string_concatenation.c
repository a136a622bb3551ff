/* Juxtaposed string literals are one array: sizes, initializers and copies count every literal. */
#include <stdio.h>
#include <string.h>

char file_scope[] = "ab" "cd" "ef";
/* "longer" and its terminator take 7 of a row's 8 bytes; two rows give sizeof 16. */
static const char table[][8] = { "x" "y", "long" "er" };
struct holder { char name[10]; int n; };
struct holder held = { "hel" "lo", 3 };

int main(void)
{
  char s[] = "ab" "cd";
  /* The empty literal adds no byte: "abcd" and its terminator give 5. */
  char three[] = "a" "" "bc" "d";
  static char kept[] = "st" "at" "ic";
  const char *p = "poin" "ter";
  struct holder local = { "lo" "cal", 2 };
  char wide[12] = "ab" "cd";
  printf("%d %d %s %d\n", (int)sizeof(s), (int)sizeof("ab" "cd"), s, (int)strlen(s));
  printf("%d %s %d %s %d %s\n", (int)sizeof(three), three, (int)sizeof(kept), kept, (int)sizeof(file_scope),
         file_scope);
  printf("%s %s %s %d %s %s %d\n", table[0], table[1], p, (int)sizeof(table), held.name, local.name,
         (int)sizeof(wide));
  /* Literals join before either operator applies: index 3 of "xyzw" is w, and sizeof "12345" is 6,
     less 1. */
  printf("%c %d\n", ("xy" "zw")[3], (int)(sizeof "12" "345" - 1));
  return 0;
}
