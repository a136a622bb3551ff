/* an interchanged, unroll-and-jammed triangular nest: the unrolled inner loop's remainder start was assigned before the placement loop from a trip count assigned only inside it */
#include <stdio.h>
int A[8][8], B[8][8], C[24][8];
void tri(void) {
  int i, j, k;
  for (i = 1; i <= 6; i += 2)
    for (j = 1; j <= i; j++)
      for (k = 1; k <= 19; k++)
        A[j][j] = A[j][j] + C[k][j] + B[j][i];
}
int main(void) {
  int i, j; long h = 0;
  for (i = 0; i < 8; i++) for (j = 0; j < 8; j++) { A[i][j] = i + j; B[i][j] = (i * 3 + j) % 5; }
  for (i = 0; i < 24; i++) for (j = 0; j < 8; j++) C[i][j] = (i + 2 * j) % 7;
  tri();
  for (i = 0; i < 8; i++) for (j = 0; j < 8; j++) h = h * 31 + A[i][j];
  printf("%ld\n", h);
  return 0;
}
