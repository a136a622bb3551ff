/* inline (torture 20021127-1): a file that defines llabs, a C library name: cc calls its built-in llabs, the inliner put the file's body (an abort) in its place */
#include <stdlib.h>
long long a = -1;
long long llabs(long long);
int main(void)
{
  if (llabs(a) != 1)
    abort();
  return 0;
}
long long llabs(long long b)
{
  abort();
}
