/* -kconc: sums into elements of one array at a symbolic stride, a[i*step + k] = a[i*step + k] + c for k = 0..3, form one reduction group, whose arcs between its statements were dropped although the loop takes no parallel form of such sums; the run-time test only asked step == 0, and at step 1, 2, -1 or -2 processors updated one element at once (lost updates show as a difference now and then, not in every run) */
/* lorc flags: -kconc -kminconcurrent=1 */
#include <stdio.h>
#include <string.h>
#define N 87
#define M 6
void test(signed char *a, int step)
{
    int i;
    for (i = 0; i < N; ++i) {
        a[i * step + 0] = a[i * step + 0] + 1;
        a[i * step + 1] = a[i * step + 1] + 2;
        a[i * step + 2] = a[i * step + 2] + 4;
        a[i * step + 3] = a[i * step + 3] + 8;
    }
}
int main(void)
{
    int i, j, r, bad = 0;
    for (r = 0; r < 20; r++)
        for (j = -M; j <= M; ++j) {
            signed char a[N * M], b[N * M];
            int offset = (j < 0 ? N * M - 4 : 0);
            for (i = 0; i < N * M; ++i)
                a[i] = b[i] = (signed char) (i * 5 / 2);
            test(a + offset, j);
            for (i = 0; i < N; ++i) {
                b[offset + i * j + 0] += 1;
                b[offset + i * j + 1] += 2;
                b[offset + i * j + 2] += 4;
                b[offset + i * j + 3] += 8;
            }
            if (memcmp(a, b, sizeof a) != 0)
                bad++;
        }
    printf("%d\n", bad);
    return 0;
}
