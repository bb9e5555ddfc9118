/* Built against an installed libovkcore, once through CMake and once through pkg-config. */
#include <ovkcore.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    const char* name;
    if (!ovk_init_library(NULL))
        return 1;
    name = ovk_pixelformat_tostring(0x01080001u);
    ovk_exit_library();
    if (name == NULL || strcmp(name, "Mono8") != 0)
        return 2;
    puts("consumer: ok");
    return 0;
}
