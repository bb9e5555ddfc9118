/* Compiled as C: proves the public header is valid C and the library links. */
#include <ovkcore.h>
#include <stdio.h>

int main(void)
{
    puts("ovkcore C smoke test");
    return 0;
}
