/* under -kconc -kfuse two concurrent loops (from distributing one) were fused back into one concurrent loop although an iteration read ga3[i + 1], which the next iteration overwrites: a dependence the fused loop carries */
#include <stdio.h>
unsigned int ga0[164];
unsigned int ga1[164];
unsigned int ga2[164];
unsigned int ga3[164];
static void fu1(void)
{
    int i;
    for (i = 0; i < 82; i++) {
        ga1[i] = (ga3[i + 1] ^ ga0[i]) - (ga0[1] + ga0[81 - i]);
        ga3[i] = ga1[i] * 1u + (ga0[81 - i] / (0u | 1u));
    }
}
static unsigned long fp2(int n)
{
    int i;
    double d[164];
    double s = 0.0;
    for (i = 0; i < 164; i++)
        d[i] = (double)(ga1[i] & 1u);
    for (i = 0; i < n; i++)
        s = s + d[i] * (double)(ga2[i] & 1u);
    return (unsigned long)s;
}
int main(void)
{
    int i;
    unsigned long h = 0;
    for (i = 0; i < 164; i++) {
        ga2[i] = 1u;
        ga3[i] = (unsigned int)(i % 2);
    }
    fu1();
    printf("fp2 %lu\n", fp2(25));
    for (i = 0; i < 164; i++)
        h = h * 31ul + ga1[i] * 7u + ga3[i];
    printf("%lu\n", h);
    return 0;
}
