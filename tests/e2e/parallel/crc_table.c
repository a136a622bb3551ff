#include <stdio.h>
#include <stdint.h>

static uint32_t crc32_tab[256];

/* The table of a CRC: an inner loop whose IF construct fills the body, the outer loop concurrent. */
static void crc32_gentab(void)
{
    uint32_t crc;
    const uint32_t poly = 0xEDB88320UL;
    int i, j;
    for (i = 0; i < 256; i++) {
        crc = i;
        for (j = 8; j > 0; j--) {
            if (crc & 1) {
                crc = (crc >> 1) ^ poly;
            } else {
                crc >>= 1;
            }
        }
        crc32_tab[i] = crc;
    }
}

int main(void)
{
    uint32_t check = 0;
    int i;
    crc32_gentab();
    for (i = 0; i < 256; i++)
        check = check * 31 + crc32_tab[i];
    printf("crc table %u %u\n", check, crc32_tab[255]);
    return 0;
}
