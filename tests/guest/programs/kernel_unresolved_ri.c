/* Guest program run by our kernel: a reserved instruction with no handler of the program's own, which the
   kernel's unresolved-exception path reports before it ends the run. Results: its TTY. */
#include "console_ops.h"

int main(void) {
    printf("before the reserved instruction\n");
    op_reserved();
    printf("not reached\n");
    return 0;
}
