// The device calls as the kernel_devices guest program prints them: the TTY behind fds 0 and 1 and "tty:",
// the errors of every call, a device added by AddDrv and removed by DelDrv, an unfilled slot told once, exit(7);
// byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(written to fd 1
write 16, read fd 0 0, isatty 1 1 0
! putc 33
getc -1 getchar -1 gets 0
open tty: 2
through tty:
close 2, again -1
open nodev -1, no colon -1, null -1
read closed -1, write closed -1, lseek closed -1, ioctl closed -1, close closed -1
read fd 1 -1, write fd 0 -1, fd -1 -1, fd 99 -1
AddDrv 1 (init ran 1), again 0
open mem: 2, read 5 '01234'
lseek set 10, cur 16, end 30, before the start -1
read at the end 2 'uv', then 0
write 4, ioctl 304
reads back 'WXYZ4567'
refused name -1
close 2 (device closes 1)
names ignore case 1
DelDrv 1, open after -1, DelDrv again 0
descriptors open at once 16
kernel: A0h call 0x0B not implemented
unfilled 0
unfilled again 0
kernel: B0h call 0x00 not implemented
B0h unfilled 0
)";

TEST(KernelDevices, PrintsTheSameLinesInEveryMode) { expect_in_every_mode(kExpected, 7); }

}  // namespace
