/* -kconc: the last-iteration guard of an unrolled concurrent loop read a private copy of the trip count it had itself asked for before the loop, never assigned */
int printf(const char *, ...);
#define N3 12
#define S3 (N3 + 0)
unsigned int gc1[S3][S3][S3];
static unsigned long n3_2(void)
{
    int i;
    int j;
    int k;
    for (i = 0; i < N3; i += 2) {
        for (j = 0; j < i; j++) {
            for (k = 1; k < N3; k++) {
                gc1[k][j][i] = (gc1[i][j][k] + gc1[i][j][k]);
            }
        }
    }
    return gc1[1][1][1];
}
int main(void)
{
    int i;
    for (i = 0; i < S3 * S3 * S3; i++) gc1[i / (S3 * S3)][i / S3 % S3][i % S3] = i % 7;
    i = (int)(n3_2() % 100);
    printf("%d\n", i);
    return 0;
}
