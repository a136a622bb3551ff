/* Type punning through a union in a loop (gcc's ieee mul-subnormal-single-1, through inlining):
   code floating compared a stored member and a read one of the same union as two places,
   hoisted the read of w.u out of the loop and the stores to w.f went as dead (the default
   options printed one value four times). Members of a union share their storage. */
#include <stdio.h>

union uf { unsigned int u; float f; };
struct holder { int tag; union uf v; };

float in[8] = { 1.5f, -2.0f, 0.25f, 3.0f, 1e-3f, -7.5f, 65536.0f, 0.0f };
unsigned out[8], out2[8], out3[8];
union uf cells[8];

static unsigned bits_of(float x)
{
    union uf t;
    t.f = x;
    return t.u;
}

int main(void)
{
    int i;
    union uf w;
    struct holder h;
    unsigned sum = 0;
    for (i = 0; i < 8; i++) {
        w.f = in[i] * 2.0f;
        out[i] = w.u;
    }
    for (i = 0; i < 8; i++) {
        h.v.u = 0x3f800000u + (unsigned) i;
        h.tag = i;
        out2[i] = (unsigned) (h.v.f * 1024.0f) + (unsigned) h.tag;
    }
    for (i = 0; i < 8; i++)
        cells[i].f = in[i];
    for (i = 0; i < 8; i++)
        out3[i] = cells[i].u ^ bits_of(in[i] + 1.0f);
    for (i = 0; i < 8; i++)
        sum = sum * 31u + out[i] + out2[i] * 7u + out3[i];
    for (i = 0; i < 8; i++)
        printf("%x %x %x\n", out[i], out2[i], out3[i]);
    printf("%x\n", sum);
    return 0;
}
