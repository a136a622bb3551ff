#include <stdio.h>

int x[64], y[64], z[64], m[16][16];

/* One IF over two loops. */
void versioned(int flag, int n) {
  int i;
  for (i = 0; i < n; i++) {
    if (flag) x[i] = y[i] * 2; else x[i] = z[i];
  }
}

/* Out of both loops. */
void nested(int flag, int n) {
  int i, j;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      if (flag > 0) m[i][j] = i + j; else m[i][j] = i - j;
    }
}

/* The outer loop's index: the IF stays in the outer loop. */
void outer_index(int n) {
  int i, j;
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) {
      if (i > 2) m[i][j] = m[i][j] + 1;
    }
}

/* Statements before and after the IF run in both versions. */
int before_after(int flag, int n) {
  int i, s = 0, t = 0;
  for (i = 0; i < n; i++) {
    s = s + y[i];
    if (flag == 2) x[i] = s; else t = t + z[i];
    t = t + 1;
  }
  return s + t + i;
}

/* A remainder that would trap: the loop may run no trip. */
int remainder_guard(int len, int w, int n) {
  int i, c = 0;
  for (i = 0; i < n; i++) {
    if (len % w == 0) c = c + 1;
  }
  return c;
}

/* Out of two loops, a remainder that would trap when either loop runs no trip; the indices'
   final values are read. */
int nested_remainder(int len, int w, int n, int m2) {
  int i, j = -1, c = 0;
  for (i = 0; i < n; i++)
    for (j = 0; j < m2; j++) {
      if (len % w == 0) c = c + i + j; else c = c - 1;
    }
  return c + i * 100 + j;
}

/* A WHILE loop versioned: the statements around the IF run in both versions. */
int while_versioned(int flag, int n) {
  int k = 0, s = 0;
  while (k < n && y[k] != 99) {
    s = s + k;
    if (flag == 1) x[k] = s; else x[k] = -s;
    k = k + 2;
  }
  return s + k;
}

/* A remainder in a WHILE loop: tested only after the WHILE condition. */
int while_remainder(int len, int w, int n) {
  int k = 0, c = 0;
  while (k < n && z[k] != 99) {
    if (len % w == 0) c = c + 1;
    k++;
  }
  return c + k;
}

/* A store through a pointer to the condition's variable: the IF stays. */
int pointer_store(int n) {
  int limit = 1, c = 0, i;
  int *q = &limit;
  for (i = 0; i < n; i++) {
    if (limit > 0) c = c + 1;
    *q = i - 3;
  }
  return c;
}

int check(void) {
  int i, j, s = 0;
  for (i = 0; i < 64; i++) s = s * 3 + x[i];
  for (i = 0; i < 16; i++)
    for (j = 0; j < 16; j++) s = s * 7 + m[i][j];
  return s;
}

int main(void) {
  int mode, k, i, r1, r2, r3, r4, r5, r6;
  int sizes[4] = {0, 5, 16, 60};
  for (i = 0; i < 64; i++) {
    y[i] = i * 5 - 7;
    z[i] = 11 - i;
  }
  for (mode = 0; mode < 3; mode++)
    for (k = 0; k < 4; k++) {
      int n = sizes[k], n2 = n > 16 ? 16 : n;
      versioned(mode, n);
      nested(mode - 1, n2);
      outer_index(n2);
      r1 = before_after(mode, n);
      r2 = check();
      r3 = remainder_guard(mode + 4, mode - 1, n == 0 ? 0 : n * (mode != 1));
      r4 = pointer_store(n);
      r5 = nested_remainder(mode + 4, mode - 1, n, mode == 1 ? 0 : n) +
           nested_remainder(mode + 4, mode - 1, mode == 1 ? 0 : n, n);
      r6 = while_versioned(mode, n) + while_remainder(mode + 4, mode - 1, mode == 1 ? 0 : n) + check();
      printf("%d %d: %d %d %d %d %d %d\n", mode, n, r1, r2, r3, r4, r5, r6);
    }
  return 0;
}
