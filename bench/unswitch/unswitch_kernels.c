/* Kernels with a mode flag or a threshold tested in an inner loop: the IF cannot change while the
   loops run. Each prints its name, its seconds and a checksum. The mode comes from the command
   line, so the compiler cannot settle the test. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define N 1024
#define REPS 400

double a[N][N / 4], b[N][N / 4], c[N / 4];
int v[N * 64], w[N * 64];

double seconds(clock_t t0) { return (double)(clock() - t0) / CLOCKS_PER_SEC; }

/* A mode flag chooses between two updates of a matrix row by row. */
double mode_update(int mode) {
  int r, i, j;
  double s = 0;
  for (r = 0; r < REPS; r++)
    for (i = 0; i < N; i++)
      for (j = 0; j < N / 4; j++) {
        if (mode) a[i][j] = a[i][j] * 0.5 + b[i][j]; else a[i][j] = a[i][j] + c[j];
      }
  for (i = 0; i < N; i++)
    for (j = 0; j < N / 4; j++) s = s + a[i][j];
  return s;
}

/* A threshold switches a clamp on and off in the inner loop. */
long threshold_clamp(int limit) {
  int r, i;
  long s = 0;
  for (r = 0; r < REPS * 4; r++) {
    for (i = 0; i < N * 64; i++) {
      int t = v[i] ^ r;
      if (limit > 0) w[i] = t > limit ? limit : t; else w[i] = t;
    }
    s = s + w[r];
  }
  return s;
}

/* A scale factor tested against 1 before every multiply. */
long scaled_sum(int scale) {
  int r, i;
  long s = 0;
  for (r = 0; r < REPS; r++)
    for (i = 0; i < N * 64; i++) {
      if (scale != 1) s = s + (v[i] ^ r) * scale; else s = s + (v[i] ^ r);
    }
  return s;
}

int main(int argc, char **argv) {
  int mode = argc > 1 ? atoi(argv[1]) : 1;
  int i, j;
  clock_t t0;
  double d;
  long l;
  for (i = 0; i < N; i++)
    for (j = 0; j < N / 4; j++) {
      a[i][j] = (i % 7) * 0.25;
      b[i][j] = (j % 5) * 0.125;
    }
  for (j = 0; j < N / 4; j++) c[j] = j * 0.001;
  for (i = 0; i < N * 64; i++) v[i] = (i * 37) % 1001 - 500;
  t0 = clock();
  d = mode_update(mode);
  printf("mode_update %.3f %.6e\n", seconds(t0), d);
  t0 = clock();
  l = threshold_clamp(mode * 200);
  printf("threshold_clamp %.3f %ld\n", seconds(t0), l);
  t0 = clock();
  l = scaled_sum(mode + 1);
  printf("scaled_sum %.3f %ld\n", seconds(t0), l);
  return 0;
}
