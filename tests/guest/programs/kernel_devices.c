/* Guest program run by our kernel: the device calls (A0h 00h-09h, 3Bh, 3Dh), the TTY behind fds 0 and 1 and as
   "tty:", a device of its own added by AddDrv and removed by DelDrv, the errors of each call, an unfilled slot,
   and exit (A0h 06h), which ends the program with 7. Results: its TTY. */
#include "kprog.h"

/* ---- A device of the program's: "mem", a 32-byte file whatever the name ------------------------------------ */
static char s_mem[32] = "0123456789abcdefghijklmnopqrstuv";
static int s_mem_inits, s_mem_closes;

static int mem_init(void) {
    ++s_mem_inits;
    return 0;
}

static int mem_open(void* fcb, const char* path, uint32_t mode) {
    KFile* f = (KFile*)fcb;
    (void)mode;
    if (path[0] == '!') return -1; /* a name the device refuses */
    /* mem_inout takes this as the end of the file. The bytes are in s_mem, shared by every open,
       so what is written stays after a close. */
    f->size = sizeof s_mem;
    return 0;
}

/* Moves up to f->length bytes between the caller's buffer and s_mem at f->position: command 1
   copies out to the buffer, any other value copies in. The count is clipped to what is left, so
   position 30 of 32 with length 10 moves 2 bytes. */
static int mem_inout(void* fcb, int command) {
    KFile* f = (KFile*)fcb;
    uint32_t n = f->length;
    /* Tested first, so that size minus position below is at least 1 and can't wrap. */
    if (f->position >= f->size) return 0;
    if (n > f->size - f->position) n = f->size - f->position;
    if (command == 1)
        memcpy((void*)f->buffer, s_mem + f->position, n);
    else
        memcpy(s_mem + f->position, (const void*)f->buffer, n);
    /* The device advances the position itself, so the next transfer goes on where this one ended. */
    f->position += n;
    return (int)n;
}

static int mem_close(void* fcb) {
    (void)fcb;
    ++s_mem_closes;
    return 0;
}

static int mem_ioctl(void* fcb, uint32_t command, uint32_t arg) {
    (void)fcb;
    /* Both arguments show in the result: command 3 with arg 4 gives 304, swapped they would give
       403. */
    return (int)(command * 100 + arg);
}

static KDevice s_mem_device = {"mem", 0x04, 1, "the program's memory file", mem_init, mem_open, mem_inout, mem_close,
                               mem_ioctl, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

static void tty(void) {
    const int n = write(1, "written to fd 1\n", 16);
    char in[4] = {0};
    const int r = read(0, in, 4);
    printf("write %d, read fd 0 %d, isatty %d %d %d\n", n, r, isatty(0), isatty(1), isatty(9));
    const int pc = putc('!', 1);
    printf(" putc %d\n", pc);
    const int gc = getc(0), gch = getchar();
    printf("getc %d getchar %d gets %u\n", gc, gch, (uint32_t)gets(in));
    const int fd = open("tty:", K_O_WRONLY);
    printf("open tty: %d\n", fd);
    write(fd, "through tty:\n", 13);
    /* Declarators run in order, while printf's arguments may be evaluated in any order; the second
       close has to meet a closed descriptor. */
    const int c1 = close(fd), c2 = close(fd);
    printf("close %d, again %d\n", c1, c2);
}

static void errors(void) {
    char b[4];
    const int o1 = open("nodev:file", K_O_RDONLY), o2 = open("plain", K_O_RDONLY), o3 = open(0, K_O_RDONLY);
    printf("open nodev %d, no colon %d, null %d\n", o1, o2, o3);
    const int e1 = read(9, b, 4), e2 = write(9, b, 4), e3 = lseek(9, 0, 0), e4 = ioctl(9, 1, 2), e5 = close(9);
    printf("read closed %d, write closed %d, lseek closed %d, ioctl closed %d, close closed %d\n", e1, e2, e3, e4, e5);
    const int f1 = read(1, b, 4), f2 = write(0, b, 4), f3 = read(-1, b, 4), f4 = read(99, b, 4);
    printf("read fd 1 %d, write fd 0 %d, fd -1 %d, fd 99 %d\n", f1, f2, f3, f4);
}

static void own_device(void) {
    /* inits is read between the two calls, so it tells whether the first one ran mem_init,
       whatever the second does. */
    const int added = AddDrv(&s_mem_device), inits = s_mem_inits, again = AddDrv(&s_mem_device);
    printf("AddDrv %d (init ran %d), again %d\n", added, inits, again);
    const int fd = open("mem:anything", K_O_RDWR);
    char buf[40];
    memset(buf, 0, sizeof buf);
    const int n1 = read(fd, buf, 5);
    printf("open mem: %d, read %d '%s'\n", fd, n1, buf);
    /* The targets are 10, then 10 + 6 = 16, then 32 - 2 = 30, then 30 - 100, before the start. The
       reads below count on position 30, where 2 bytes are left. */
    const int s1 = lseek(fd, 10, 0), s2 = lseek(fd, 6, 1), s3 = lseek(fd, -2, 2), s4 = lseek(fd, -100, 1);
    printf("lseek set %d, cur %d, end %d, before the start %d\n", s1, s2, s3, s4);
    memset(buf, 0, sizeof buf);
    /* buf + 20 keeps the second read off the first one's string, which the zeros in buf end. */
    const int tail = read(fd, buf, 10), after = read(fd, buf + 20, 10);
    printf("read at the end %d '%s', then %d\n", tail, buf, after);
    lseek(fd, 0, 0);
    const int w = write(fd, "WXYZ", 4);
    printf("write %d, ioctl %d\n", w, ioctl(fd, 3, 4));
    lseek(fd, 0, 0);
    memset(buf, 0, sizeof buf);
    /* The 4 bytes just written and the 4 old ones after them: WXYZ4567. */
    read(fd, buf, 8);
    printf("reads back '%s'\n", buf);
    printf("refused name %d\n", open("mem:!no", K_O_RDONLY));
    const int closed = close(fd);
    printf("close %d (device closes %d)\n", closed, s_mem_closes);
    const int fd2 = open("MEM:upper", K_O_RDONLY);
    printf("names ignore case %d\n", fd2 >= 0);
    close(fd2);
    const int del = DelDrv("mem"), opened = open("mem:x", K_O_RDONLY), del2 = DelDrv("mem");
    printf("DelDrv %d, open after %d, DelDrv again %d\n", del, opened, del2);
}

static void files_fill(void) {
    int fds[20], n = 0;
    while (n < 20 && (fds[n] = open("tty:", K_O_WRONLY)) >= 0) ++n;
    /* The + 2 stands for fds 0 and 1, open already. The count holds only if the functions run
       before closed what they opened. */
    printf("descriptors open at once %d\n", n + 2);
    for (int i = 0; i < n; ++i) close(fds[i]);
}

int main(void) {
    tty();
    errors();
    own_device();
    files_fill();
    printf("unfilled %u\n", kcall(0xA0, 0x0B, 1, 2));
    printf("unfilled again %u\n", kcall(0xA0, 0x0B, 1, 2));
    printf("B0h unfilled %u\n", kcall(0xB0, 0x00, 1, 2));
    exit(7);
    printf("not reached\n");
    return 0;
}
