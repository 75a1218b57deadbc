// The C library's strings, characters, numbers, memory functions, rand and setjmp/longjmp (A0h 0Ch-30h)
// as the kernel_strings guest program prints them, byte-equal in every mode.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

// The text starts right behind the opening parenthesis and ends with a line feed, because the TTY
// is compared byte for byte. Results out of range saturate: strtol turns 2147483648 into
// 2147483647, strtoul turns 4294967296 into 4294967295. A minus sign makes strtoul wrap instead:
// -123 gives 4294967296 - 123 = 4294967173, and -2147483649 gives 2147483647. Base 36 counts z as
// 35, so 'zz' is 35 * 36 + 35 = 1295.
const char kExpected[] = R"(strlen 5 0 0
strcat abcdef
strncat abcdefgh
strcmp -1 1 0 -1
strncmp 0 -1
strncpy 78 79 00 00 00 23 23
strchr .b.c strrchr .c index b.c rindex a.b.c
strchr nul at 5, missing null
strstr stack null abc
strspn 4 strcspn 3 strpbrk ;d
toupper A! tolower q5
null strcpy 0 strcat 0 strcmp -1 0
strtol '  -123abc' 10: -123 rest 'abc'; strtoul 4294967173 rest 'abc'
strtol '0x1F' 0: 31 rest ''; strtoul 31 rest ''
strtol '0x1f' 16: 31 rest ''; strtoul 31 rest ''
strtol '077' 0: 63 rest ''; strtoul 63 rest ''
strtol '77' 8: 63 rest ''; strtoul 63 rest ''
strtol 'zz' 36: 1295 rest ''; strtoul 1295 rest ''
strtol '+42' 10: 42 rest ''; strtoul 42 rest ''
strtol '0xg' 0: 0 rest 'xg'; strtoul 0 rest 'xg'
strtol 'x' 10: 0 rest 'x'; strtoul 0 rest 'x'
strtol '2147483647' 10: 2147483647 rest ''; strtoul 2147483647 rest ''
strtol '2147483648' 10: 2147483647 rest ''; strtoul 2147483648 rest ''
strtol '-2147483648' 10: -2147483648 rest ''; strtoul 2147483648 rest ''
strtol '-2147483649' 10: -2147483648 rest ''; strtoul 2147483647 rest ''
strtol '4294967295' 10: 2147483647 rest ''; strtoul 4294967295 rest ''
strtol '4294967296' 10: 2147483647 rest ''; strtoul 4294967295 rest ''
strtol '-1' 10: -1 rest ''; strtoul 4294967295 rest ''
atoi 56 -7 0 atol 123456789
abs 5 5 labs 2147483647
memcpy 0
memmove up 00 01 00 01 02 03 04 05 06 07 0a 0b
memmove down 02 03 04 05 06 07 0a 0b 06 07 0a 0b
memset ab ab ab ab ab 07
memcmp -1 0
memchr llo null
bcopy bzero 77 78 00 00 04
bcmp 0 1
memcpy words 0, odd offsets 0
rand 16838 5758 10113 again 16838
setjmp 7 after 2 passes
)";

// The 0 is the v0 the program must return to Exec, checked in each mode along with the text.
TEST(KernelStrings, PrintsTheSameLinesInEveryMode) { expect_in_every_mode(kExpected, 0); }

}  // namespace
