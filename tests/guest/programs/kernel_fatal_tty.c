/* Guest program run by our kernel: prints a line, then jumps to an address that holds no code at all (unmapped
   space past the I/O ports), which the runtime stops at. Results: the line on the TTY, and the stop. */
#include "kprog.h"

int main(void) {
    printf("the line before the stop\n");
    ((void (*)(void))0x1FA00000u)();
    printf("not reached\n");
    return 0;
}
