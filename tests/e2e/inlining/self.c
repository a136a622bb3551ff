/* A program that inlines its own routines (through its preprocessed copy, as the wider run does):
   the standard headers' declarations, a static routine, an object with a const member and an
   initializer, a block that is never entered with initializers, unsigned actuals of int formals,
   a const formal, a structure with a const member passed by value, a caller's local that hides a
   global the routine uses, a routine that asks for its own frame, a return value that converts,
   empty loops whose unsigned char or short index wraps on its way to the final value, unsigned
   constants of a routine that is inlined in turn (~0U converts to float as 4294967295), a call
   whose value the left operand of a comma discards (its side effect stays), a builtin whose
   test the compiler folds where it stands (link_error exists nowhere). */
#include <stdio.h>
struct limits { const int low; int high; };
static int flt(int x, int y) { if (x < y) return 13; else return 140; }
static int width(int v) {
  struct limits l = {-5, 5};
  return v < l.low ? l.low : v > l.high ? l.high : v;
}
static int never(int n) {
  int g = 0;
  for (g = 0; g == -15; g--) {
    long k = -9L;
    int m = 4;
  }
  return n + g;
}
static int keep(const int x) {
  int y = x * 2;
  { const int *p = &x; y += *p; }
  return y;
}
static int low_of(struct limits l) { return l.low + l.high; }
int ctr[2];
static int bump(void) { int ctr[3]; ctr[0] = 1; return ctr[0] + 0; }
static int outer(void) { return ctr[1]++; }
static unsigned char low8(int v) { return v; }  /* the value converts to the result's type */
static int framed(void) { return __builtin_frame_address(0) != 0; }  /* its own frame: kept */
unsigned char g_5;
static void wrap8(void) { for (g_5 = 9; g_5 >= 4; g_5 -= 5) ; }  /* 9, 4, 255, ..., 5, 0 */
static int wrap16(void) { unsigned short k; for (k = 10; k >= 4; k -= 6) ; return k; }  /* 10, 4, 65534, ..., 8, 2 */
static int fnear(float x, float y) { float t = x - y; return t == 0 || x / t > 1000000.0; }
static int unsigned_consts(void) { return fnear((float)~0U, 4294967295.0f) + ((float)~0U > 0) * 2 + (~0U >> 31) * 4; }
int added;
static int add(int v) { added += v; return v; }
extern void link_error(void);
static int folded(unsigned int d) { int t; for (t = 0; t < 9; t += 3) if (__builtin_constant_p(d)) link_error(); return t; }
unsigned int args[4] = {0u, 1u, 0x80000000u, 0xffffffffu};
int main(void) {
  int i, j, s = 0;
  for (i = 0; i < 4; i++) {
    unsigned int a0 = args[i];
    for (j = 0; j < 4; j++) {
      unsigned int a1 = args[j];
      struct limits l = {-3, 3};
      int ctr = i - j;  /* hides the global ctr that outer uses */
      s = s * 3 + (flt(a0, a1) == 13) + width(i * 4 - j * 3) + never(j) + keep(j) + low_of(l) + bump();
      s += outer() + ctr + framed() + (low8(i * 150 + j) == (unsigned char)(i * 150 + j));
      g_5 = i;
      wrap8();
      s += g_5 * 7 + wrap16() + unsigned_consts();
      s += (((add(j) > 1) != (i == 0)), 0) + added;
      s += folded(a1);
    }
  }
  printf("%d\n", s);
  return s & 7;
}
