/* Loops that screening keeps from running concurrently, one reason each; the loop table names it. */
int f(int);
int a[100], b[100];

void calls(int n) {
  int i;
  for (i = 0; i < n; i++) a[i] = f(i);
}

int leaves(int n) {
  int i;
  for (i = 0; i < n; i++) {
    if (a[i] < 0) goto out;
    b[i] = a[i];
  }
  return 0;
out:
  return 1;
}

void returns(int n) {
  int i;
  for (i = 0; i < n; i++) {
    if (a[i] == 7) return;
    b[i] = 2;
  }
}

void plain(int n) {
  int i;
  for (i = 0; i < n; i++) b[i] = a[i] + 1;
}

void real_index(void) {
  double x;
  for (x = 0.0; x < 10.0; x += 1.0) a[(int)x] = 1;
}
