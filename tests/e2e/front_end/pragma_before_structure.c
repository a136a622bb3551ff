/* A pragma the kernel passes through, between structure definitions (gcc's sso-8): it must stand
   where it stood, before the structure it applies to, not after it. gcc's scalar_storage_order
   shows its place at run time: the bytes of each structure's int. */
#include <stdio.h>
#include <string.h>

struct native1 { int i; };
#pragma scalar_storage_order big-endian
struct big { int i; };
#pragma scalar_storage_order default
struct native2 { int i; } n2 = { 0x12345678 };
#pragma scalar_storage_order big-endian
typedef struct { unsigned short h; } big_anonymous;
#pragma scalar_storage_order default
enum colour { red, green };

struct native1 n1 = { 0x12345678 };
struct big b = { 0x12345678 };
big_anonymous a = { 0x1234 };

static void bytes(const char *name, const void *p, size_t n)
{
    const unsigned char *c = p;
    size_t k;
    printf("%s", name);
    for (k = 0; k < n; k++)
        printf(" %02x", c[k]);
    printf("\n");
}

int main(void)
{
    bytes("native1", &n1, sizeof n1);
    bytes("big", (const void *) &b, sizeof b);
    bytes("native2", &n2, sizeof n2);
    bytes("anonymous", (const void *) &a, sizeof a);
    printf("%d\n", (int) green);
    return 0;
}
