/* The call stubs of kcall.h, linked into guest programs: each jumps to its vector (0xA0, 0xB0, 0xC0) with the
   function number in t1, so the kernel's function returns straight to the program's caller with the arguments
   untouched. Also the two critical-section system calls and a call by number. Guest code. */
    .set noreorder
    .text

.macro KCALL vector, number, name
    .globl \name
    .type \name, @function
\name:
    addiu $t2, $zero, \vector
    jr    $t2
    addiu $t1, $zero, \number
    .size \name, . - \name
.endm

    KCALL 0xA0, 0x00, open
    KCALL 0xA0, 0x01, lseek
    KCALL 0xA0, 0x02, read
    KCALL 0xA0, 0x03, write
    KCALL 0xA0, 0x04, close
    KCALL 0xA0, 0x05, ioctl
    KCALL 0xA0, 0x06, exit
    KCALL 0xA0, 0x07, isatty
    KCALL 0xA0, 0x08, getc
    KCALL 0xA0, 0x09, putc
    KCALL 0xA0, 0x0C, strtoul
    KCALL 0xA0, 0x0D, strtol
    KCALL 0xA0, 0x0E, abs
    KCALL 0xA0, 0x0F, labs
    KCALL 0xA0, 0x10, atoi
    KCALL 0xA0, 0x11, atol
    KCALL 0xA0, 0x13, setjmp
    KCALL 0xA0, 0x14, longjmp
    KCALL 0xA0, 0x15, strcat
    KCALL 0xA0, 0x16, strncat
    KCALL 0xA0, 0x17, strcmp
    KCALL 0xA0, 0x18, strncmp
    KCALL 0xA0, 0x19, strcpy
    KCALL 0xA0, 0x1A, strncpy
    KCALL 0xA0, 0x1B, strlen
    KCALL 0xA0, 0x1C, index
    KCALL 0xA0, 0x1D, rindex
    KCALL 0xA0, 0x1E, strchr
    KCALL 0xA0, 0x1F, strrchr
    KCALL 0xA0, 0x20, strpbrk
    KCALL 0xA0, 0x21, strspn
    KCALL 0xA0, 0x22, strcspn
    KCALL 0xA0, 0x24, strstr
    KCALL 0xA0, 0x25, toupper
    KCALL 0xA0, 0x26, tolower
    KCALL 0xA0, 0x27, bcopy
    KCALL 0xA0, 0x28, bzero
    KCALL 0xA0, 0x29, bcmp
    KCALL 0xA0, 0x2A, memcpy
    KCALL 0xA0, 0x2B, memset
    KCALL 0xA0, 0x2C, memmove
    KCALL 0xA0, 0x2D, memcmp
    KCALL 0xA0, 0x2E, memchr
    KCALL 0xA0, 0x2F, rand
    KCALL 0xA0, 0x30, srand
    KCALL 0xA0, 0x33, malloc
    KCALL 0xA0, 0x34, free
    KCALL 0xA0, 0x37, calloc
    KCALL 0xA0, 0x38, realloc
    KCALL 0xA0, 0x39, InitHeap
    KCALL 0xA0, 0x3B, getchar
    KCALL 0xA0, 0x3C, putchar
    KCALL 0xA0, 0x3D, gets
    KCALL 0xA0, 0x3E, puts
    KCALL 0xA0, 0x3F, printf
    KCALL 0xA0, 0x43, Exec
    KCALL 0xA0, 0x44, FlushCache
    KCALL 0xA0, 0x54, CdInit
    KCALL 0xA0, 0x56, CdRemove
    KCALL 0xA0, 0xAB, _card_info

    KCALL 0xB0, 0x02, SetRCnt
    KCALL 0xB0, 0x03, GetRCnt
    KCALL 0xB0, 0x04, StartRCnt
    KCALL 0xB0, 0x05, StopRCnt
    KCALL 0xB0, 0x06, ResetRCnt
    KCALL 0xB0, 0x07, DeliverEvent
    KCALL 0xB0, 0x08, OpenEvent
    KCALL 0xB0, 0x09, CloseEvent
    KCALL 0xB0, 0x0A, WaitEvent
    KCALL 0xB0, 0x0B, TestEvent
    KCALL 0xB0, 0x0C, EnableEvent
    KCALL 0xB0, 0x0D, DisableEvent
    KCALL 0xB0, 0x0E, OpenThread
    KCALL 0xB0, 0x0F, CloseThread
    KCALL 0xB0, 0x10, ChangeThread
    KCALL 0xB0, 0x12, InitPAD
    KCALL 0xB0, 0x13, StartPAD
    KCALL 0xB0, 0x14, StopPAD
    KCALL 0xB0, 0x17, ReturnFromException
    KCALL 0xB0, 0x18, SetDefaultExitFromException
    KCALL 0xB0, 0x19, SetCustomExitFromException
    KCALL 0xB0, 0x41, format
    KCALL 0xB0, 0x42, firstfile
    KCALL 0xB0, 0x43, nextfile
    KCALL 0xB0, 0x45, erase
    KCALL 0xB0, 0x47, AddDrv
    KCALL 0xB0, 0x48, DelDrv
    KCALL 0xB0, 0x49, PrintInstalledDevices
    KCALL 0xB0, 0x4A, InitCard
    KCALL 0xB0, 0x4B, StartCard
    KCALL 0xB0, 0x4C, StopCard
    KCALL 0xB0, 0x4E, _card_write
    KCALL 0xB0, 0x4F, _card_read
    KCALL 0xB0, 0x50, _new_card
    KCALL 0xB0, 0x56, GetC0Table
    KCALL 0xB0, 0x57, GetB0Table
    KCALL 0xB0, 0x5B, ChangeClearPAD

    KCALL 0xC0, 0x02, SysEnqIntRP
    KCALL 0xC0, 0x03, SysDeqIntRP
    KCALL 0xC0, 0x0A, ChangeClearRCnt

/* SYSCALL with a0 1 and 2: the runtime takes both natively (v0 of EnterCriticalSection: IEc before). */
    .globl EnterCriticalSection
    .type EnterCriticalSection, @function
EnterCriticalSection:
    addiu $a0, $zero, 1
    syscall
    jr    $ra
    nop
    .size EnterCriticalSection, . - EnterCriticalSection

    .globl ExitCriticalSection
    .type ExitCriticalSection, @function
ExitCriticalSection:
    addiu $a0, $zero, 2
    syscall
    jr    $ra
    nop
    .size ExitCriticalSection, . - ExitCriticalSection

/* kcall(vector, number, arg0, arg1). */
    .globl kcall
    .type kcall, @function
kcall:
    move  $t2, $a0
    move  $t1, $a1
    move  $a0, $a2
    jr    $t2
    move  $a1, $a3
    .size kcall, . - kcall
