/* An old-style definition whose parameter declaration first names a structure tag (struct rule
   *rulep, as gcc's torture test 930510-1 has it): the printed parameter declarations hold only the
   parameters, no declaration of the tag, nor the packing pragma the first structure of a unit
   brings, which gcc refuses there. No header: this is the unit's first structure. */
int printf(const char *, ...);

static const int lengths[2][3] = { { 31, 28, 31 }, { 31, 29, 31 } };

static long f(first, year, rulep, offset)
    const long first;
    const int year;
    register const struct rule *const rulep;
    const long offset;
{
    long value = first;
    int i;
    for (i = 0; i < 3; i++)
        value += lengths[year % 4 == 0][i] * 86400L;
    return rulep == 0 ? value + offset : -1;
}

int main(void)
{
    printf("%ld %ld\n", f(0L, 2024, 0, 5L), f(7L, 2023, 0, 0L));
    return 0;
}
