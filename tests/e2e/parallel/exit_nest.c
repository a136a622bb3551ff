#include <stdio.h>
#include <stdlib.h>

#define N 100
static int grid[N][N];

/* exit() from inside a loop nest: the output so far and the status are kept. */
int main(void)
{
    int i, j;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            grid[i][j] = i * j;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            if (grid[i][j] == 2021) {
                printf("found %d %d\n", i, j);
                fflush(stdout);
                exit(3);
            }
    printf("not found\n");
    return 0;
}
