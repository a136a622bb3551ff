/* a pragma's text piece of 64 characters or more was cut to the longest name the symbol table had seen (63), losing a message's closing quote, and gcc refused the printed C; pieces are printed whole */
#include <stdio.h>
#pragma message("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
int main(void)
{
    int i, s = 0;
#pragma message("inside main: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
    for (i = 0; i < 10; i++) s += i;
    printf("%d\n", s);
    return 0;
}
