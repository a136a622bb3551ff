/* Old-style definitions after prototypes whose parameters are bare `unsigned` pointers (as zlib's
   inflate.c declares syncsearch): each parameter keeps the type the definition gives it. */
#include <stdio.h>

struct state { unsigned have; unsigned char *window; };
struct state2 { unsigned have; unsigned bits; unsigned char *window; };

static unsigned syncsearch(unsigned *have, const unsigned char *buf, unsigned len);
static unsigned syncsearch2(unsigned *have, unsigned *bits, const unsigned char *buf, unsigned len);

static unsigned syncsearch(have, buf, len)
unsigned *have;
const unsigned char *buf;
unsigned len;
{
  unsigned got = *have, next = 0;
  while (next < len && got < 4) {
    if ((int)buf[next] == (got < 2 ? 0 : 0xff)) got++;
    else if (buf[next]) got = 0;
    else got = 4 - got;
    next++;
  }
  *have = got;
  return next;
}

static unsigned syncsearch2(have, bits, buf, len)
unsigned *have;
unsigned *bits;
const unsigned char *buf;
unsigned len;
{
  unsigned n = syncsearch(have, buf, len);
  *bits = *have > 2 ? 0xFFFFFFF0u : 1u;
  /* Unsigned comparisons through the pointers: wrong when a parameter became int *. */
  return n + (*bits > 5 ? 100 : 0) + (*have > 2 ? 1000 : 0);
}

int main(void)
{
  static const unsigned char data[] = {7, 0, 0, 0xff, 0xff, 9};
  struct state s;
  struct state2 t;
  unsigned n;
  s.have = 0;
  n = syncsearch(&s.have, data, sizeof data);
  printf("%u %u\n", n, s.have);
  t.have = 0;
  t.bits = 0;
  n = syncsearch2(&t.have, &t.bits, data, sizeof data);
  printf("%u %u %u %d\n", n, t.have, t.bits, t.bits > 5);
  return 0;
}
