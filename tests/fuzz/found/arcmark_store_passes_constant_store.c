/* arc marking put a write's element store after a later plain store of a constant to the same element (the copy stays on the element), so the element kept the overwritten value */
#include <stdio.h>
#define N2 12
unsigned int gb0[N2 + 1][N2], gb1[N2 + 1][N2];
int main(void) {
  int i, j;
  for (i = 0; i <= N2; i++)
    for (j = 0; j < N2; j++) {
      gb0[i][j] = 1u;
      gb1[i][j] = (unsigned)(i * 7 + j);
    }
  for (i = 0; i < N2; i++)
    for (j = 1; j < N2; j++) {
      gb0[j][i] = (unsigned int)i + gb1[N2 - 1 - i][j];
      gb0[j][i] = 12u;
      gb0[j + 1][i] = gb1[j + 1][i];
    }
  for (i = 0; i <= N2; i++)
    for (j = 0; j < N2; j++) printf("%u%c", gb0[i][j], j == N2 - 1 ? '\n' : ' ');
  return 0;
}
