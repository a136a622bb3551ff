/* kernels.c as the parallel lowering prints it: each concurrent loop a microtask started by
   __lmp_fork, its iterations split in blocks from _mppid_ and _mppnpr_ (N, C, T_L, T_U), the
   stencil's time loop inside one region with a barrier after each loop, the dot product's partial
   sums added under m_lock. Also measures one fork and join of an empty microtask, and of one whose
   processors pass in turn through an ordered section (a sum's or a last value's ordered commit). */
#include <stdio.h>
#include <time.h>

#define MN 1100
#define SN 2000000
#define STEPS 350
#define DN 4000000
#define DREPEAT 250
#define FORKS 20000

void __lmp_fork();
void __lmp_barrier();
void __lmp_def_seq();
void __lmp_wait_seq();
void __lmp_post_seq();
void m_lock();
void m_unlock();

static double a[MN][MN], b[MN][MN], c[MN][MN];
static double u[SN + 2], v[SN + 2];
static double x[DN], y[DN];

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int min(int p, int q) { return p < q ? p : q; }

static void PLmatmul_(int _mppid_, int _mppnpr_)
{
    int N, C, T_L, T_U, i, j, k;
    double s;
    N = (MN - 1) - 0 + 1;
    C = (N + _mppnpr_ - 1) / _mppnpr_;
    T_L = 0 + _mppid_ * C;
    T_U = min(MN - 1, T_L + (C - 1));
    for (i = T_L; i <= T_U; i++)
        for (j = 0; j < MN; j++) {
            s = 0.0;
            for (k = 0; k < MN; k++)
                s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
}

static void PLstencil_(int _mppid_, int _mppnpr_)
{
    int N, C, T_L, T_U, i, t;
    N = SN - 1 + 1;
    C = (N + _mppnpr_ - 1) / _mppnpr_;
    T_L = 1 + _mppid_ * C;
    T_U = min(SN, T_L + (C - 1));
    for (t = 0; t < STEPS; t++) {
        for (i = T_L; i <= T_U; i++)
            v[i] = (u[i - 1] + 2.0 * u[i] + u[i + 1]) * 0.25;
        __lmp_barrier(0);
        for (i = T_L; i <= T_U; i++)
            u[i] = (v[i - 1] + 2.0 * v[i] + v[i + 1]) * 0.25;
        __lmp_barrier(1);
    }
}

static void PLdot_(int _mppid_, int _mppnpr_, double *dot)
{
    int N, C, T_L, T_U, i, r;
    double partial = 0.0;
    N = (DN - 1) - 0 + 1;
    C = (N + _mppnpr_ - 1) / _mppnpr_;
    T_L = 0 + _mppid_ * C;
    T_U = min(DN - 1, T_L + (C - 1));
    for (r = 0; r < DREPEAT; r++)
        for (i = T_L; i <= T_U; i++)
            partial += x[i] * y[i];
    m_lock();
    *dot += partial;
    m_unlock();
}

static void PLempty_(int _mppid_, int _mppnpr_)
{
    (void)_mppid_;
    (void)_mppnpr_;
}

static void PLordered_(int _mppid_, int _mppnpr_, int *count)
{
    (void)_mppnpr_;
    __lmp_def_seq(0, 0, 1);
    __lmp_wait_seq(0, _mppid_);
    count[0] += 1;
    __lmp_post_seq(0, _mppid_ + 1);
}

int main(void)
{
    int i, j, f, passes = 0;
    double start, dot = 0.0, check = 0.0;
    for (i = 0; i < MN; i++)
        for (j = 0; j < MN; j++) {
            a[i][j] = (i * 7 + j * 3) % 11 - 5;
            b[i][j] = (i * 5 + j * 2) % 13 - 6;
        }
    for (i = 0; i < SN + 2; i++)
        u[i] = (i * 37) % 101;
    for (i = 0; i < DN; i++) {
        x[i] = i % 17 - 8;
        y[i] = (i * 3) % 23 - 11;
    }

    start = now();
    __lmp_fork(PLmatmul_, 0);
    printf("matmul %.3f s", now() - start);
    for (i = 0; i < MN; i++)
        check += c[i][(i * 3) % MN];
    printf(" check %.1f\n", check);

    start = now();
    __lmp_fork(PLstencil_, 0);
    printf("stencil %.3f s check %.6f\n", now() - start, u[SN / 2] + u[17]);

    start = now();
    __lmp_fork(PLdot_, 1, &dot);
    printf("dot %.3f s check %.1f\n", now() - start, dot);

    __lmp_fork(PLempty_, 0);
    start = now();
    for (f = 0; f < FORKS; f++)
        __lmp_fork(PLempty_, 0);
    printf("fork %.3f us\n", (now() - start) / FORKS * 1e6);
    start = now();
    for (f = 0; f < FORKS; f++)
        __lmp_fork(PLordered_, 1, &passes);
    printf("ordered %.3f us passes %d\n", (now() - start) / FORKS * 1e6, passes);
    return 0;
}
