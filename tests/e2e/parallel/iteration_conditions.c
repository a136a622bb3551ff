#include <stdio.h>
#include <stdlib.h>

#define N 6
int n = 5, m = 4;
static int a[N][N];

/* An IF whose condition varies from one iteration to the next and which governs a statement
   through a nested conditional: the engine stores the condition per iteration. Loops with a
   constant and with a run-time trip count, alone and nested. */
int main(void)
{
    int i, j, x = 45, y = 7, s = 0;
    for (i = 0; i < 2; i++) {
        if (i != 0) x = (i > 0) ? i : 0;
    }
    for (i = 0; i < n; i++) {
        if (i != 0) y = (i > 2) ? i : -i;
    }
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            if (i != j) a[i][j] = (j > i) ? i + j : i - j;
        }
    for (i = 0; i < n; i++)
        for (j = 1; j < m; j++) {
            if (i != j) s = (j > i) ? s + i * j : s - j;
        }
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) s += a[i][j];
    printf("%d %d %d\n", x, y, s);
    if (x != 1) abort();
    return 0;
}
