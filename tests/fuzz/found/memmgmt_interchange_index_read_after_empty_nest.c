/* Memory management moved the time loop inside the nest it held (interchange, then unroll-and-jam), though t is read after the nest and the inner loops run no trip: t kept no value (found over the inlined seed 353 once the inliner's scalars lost their spurious pointer arcs). The order search's test that every index keeps its final value now also fixes the order of memory management's nests */
#include <stdio.h>
unsigned int gb0[1][1];
unsigned int gb2[1][1];
int main(void)
{
    int n = 1, i, j, t;
    for (i = 0; i < n; i++) {}
    goto mid;
    for (i = 0; i < n; i++) {
    mid: ;
    }
    n = 0;
    for (t = 0; t < 1; t++) {
        for (i = 1; i < n - 1; i++) {
            for (j = 1; j < n - 1; j++) {
                gb0[i][j] = (gb2[i][j] + gb2[i][j - 1] + gb2[i][j + 1] + gb2[i - 1][j] + gb2[i + 1][j]) * 0u;
            }
        }
    }
    printf("t %d\n", t);
    return 0;
}
